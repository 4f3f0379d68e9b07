// The base installation screen: the engine's runtime base is downloaded once, followed by `base:avance`, before
// anything else shows.
import { useEffect, useRef, useState } from 'react';
import { Marca } from '../../comun/marca.tsx';
import { puerta } from '../../nucleo/shell.ts';
import { sonar } from '../../nucleo/sonidos.ts';
import { LOCALES, type Idioma } from '../../texts/formatos.ts';
import { useIdioma, useTextos } from '../../texts/contexto.ts';

let enCurso: Promise<unknown> | undefined;

/** One installation at a time: a request while one runs shares its outcome. */
export function instalarBase(): Promise<unknown> {
  enCurso ??= puerta()
    .invocar('base_instalar', {})
    .finally(() => (enCurso = undefined));
  return enCurso;
}

/** Gigabytes with at most one decimal, in the language's number format. */
export function gb(bytes: number, idioma: Idioma): string {
  return new Intl.NumberFormat(LOCALES[idioma], { maximumFractionDigits: 1 }).format(bytes / 1_000_000_000);
}

export function porcentajeBase(a: { hecho: number; total: number } | undefined): number {
  if (!a || !(a.total > 0)) return 0;
  return Math.min(100, (a.hecho / a.total) * 100);
}

/** The bytes an "espacio:" failure says are needed, or nothing for any other failure. */
export function espacioNecesario(error: string): number | undefined {
  if (!error.startsWith('espacio:')) return undefined;
  const n = Number(error.slice(8).trim());
  return Number.isFinite(n) ? n : undefined;
}

export function PantallaBase({ listo }: { listo: () => void }) {
  const t = useTextos();
  const idioma = useIdioma();
  const [avance, setAvance] = useState<{ hecho: number; total: number }>();
  const [error, setError] = useState<string>();
  const [vuelta, setVuelta] = useState(0);
  const listoRef = useRef(listo);
  listoRef.current = listo;
  useEffect(() => {
    let vivo = true;
    let quitar: (() => void) | undefined;
    setError(undefined);
    void (async () => {
      quitar = await puerta()
        .escuchar('base:avance', (c) => {
          const a = c as { hecho?: unknown; total?: unknown };
          if (vivo && typeof a?.hecho === 'number' && typeof a?.total === 'number') setAvance({ hecho: a.hecho, total: a.total });
        })
        .catch(() => undefined);
      if (!vivo) return quitar?.();
      try {
        await instalarBase();
        if (vivo) listoRef.current();
      } catch (e) {
        if (!vivo) return;
        setError(e instanceof Error ? e.message : String(e));
        sonar('error');
      }
    })();
    return () => {
      vivo = false;
      quitar?.();
    };
  }, [vuelta]);
  const pct = porcentajeBase(avance);
  const necesario = error !== undefined ? espacioNecesario(error) : undefined;
  return (
    <div className="bienvenida base-instalar">
      <div className="bienvenida-caja">
        <div className="marca-grande">
          <Marca /> Corvelle
        </div>
        <h1>{t.preparandoTitulo}</h1>
        {error !== undefined ? (
          <>
            <p className="problema" role="alert">
              {necesario !== undefined ? t.preparandoEspacio(gb(necesario, idioma)) : t.preparandoError}
            </p>
            <div>
              <button className="boton oro" onClick={() => setVuelta((n) => n + 1)}>
                {t.reintentar}
              </button>
            </div>
          </>
        ) : (
          <>
            <p className="t2">{t.preparandoSub}</p>
            <div className="barra-progreso" style={{ width: 360 }} role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(pct)}>
              <span className="relleno" style={{ width: `${pct}%` }} />
            </div>
            <p className="t3 estado-base">
              {!avance ? (
                <>
                  <span className="girando" /> {t.preparandoInicio}
                </>
              ) : avance.hecho < avance.total ? (
                t.preparandoBajado(gb(avance.hecho, idioma), gb(avance.total, idioma))
              ) : (
                <>
                  <span className="girando" /> {t.preparandoArmando}
                </>
              )}
            </p>
          </>
        )}
      </div>
    </div>
  );
}
