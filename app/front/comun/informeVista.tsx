// The trust report dialog: the engine's rows in the interface language, and the same report saved as a page in
// the project folder or opened in the browser.
import { useCallback, useEffect, useRef, useState } from 'react';
import { consultar, ErrorEvento } from '../nucleo/puente.ts';
import { revelar } from '../nucleo/shell.ts';
import { dobleEn, type Textos } from '../texts/index.ts';
import type { Idioma } from '../texts/formatos.ts';
import { useIdioma, useTextos } from '../texts/contexto.ts';
import { capaMostrada } from '../nucleo/capaModal.ts';

type Doble = { es?: string; en?: string };

export interface FilaInforme {
  estado?: 'ok' | 'atento' | 'neutro';
  texto?: Doble;
  detalle?: Doble;
}

export interface Informe {
  sin_corte?: boolean;
  cabecera?: Doble;
  local?: Doble;
  en_curso?: Doble;
  titular?: FilaInforme[];
  secciones?: { id?: string; titulo?: Doble; filas?: FilaInforme[] }[];
}

/** The engine's message of a failure in the interface language, else the dialog's own text. */
export function textoFalloInforme(t: Textos, idioma: Idioma, e: unknown): string {
  if (e instanceof ErrorEvento) return dobleEn(e.evento.mensaje, idioma) || t.informe.fallo;
  return t.informe.fallo;
}

export function DialogoInforme({ dir, cerrar }: { dir: string; cerrar: () => void }) {
  const t = useTextos();
  const idioma = useIdioma();
  const [informe, setInforme] = useState<Informe>();
  const [error, setError] = useState<string>();
  const [vuelta, setVuelta] = useState(0);
  const [nota, setNota] = useState<string>();
  const [ocupado, setOcupado] = useState(false);
  const abierto = useRef(true);
  useEffect(
    () => () => {
      abierto.current = false;
    },
    [],
  );
  useEffect(() => {
    setError(undefined);
    setInforme(undefined);
    void consultar(['confianza', '--proyecto', dir])
      .then((r) => {
        if (!abierto.current) return;
        if (!r) throw new Error('');
        setInforme(r as Informe);
      })
      .catch((e) => abierto.current && setError(textoFalloInforme(t, idioma, e)));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [dir, vuelta]);
  // Escape is the dialog's before any other handler of the page (a dialog beneath stays open); a dialog shown over
  // it (the saved page's path where no file manager opens) closes first.
  const caja = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const tecla = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      const propia = caja.current;
      const encima = [...document.querySelectorAll('[aria-modal="true"]')].some(
        (x) => x !== propia && !!propia && !!(propia.compareDocumentPosition(x) & Node.DOCUMENT_POSITION_FOLLOWING) && capaMostrada(x),
      );
      if (encima) return;
      e.stopImmediatePropagation();
      e.preventDefault();
      cerrar();
    };
    window.addEventListener('keydown', tecla, true);
    return () => window.removeEventListener('keydown', tecla, true);
  }, [cerrar]);
  const pedir = useCallback(
    async (que: '--abrir' | '--guardar') => {
      setOcupado(true);
      setNota(undefined);
      try {
        const r = await consultar(['confianza', '--proyecto', dir, que, '--idioma', idioma]);
        if (!abierto.current) return;
        setNota(t.informe.guardado);
        if (que === '--guardar' && typeof r?.archivo === 'string') await revelar(r.archivo).catch(() => {});
      } catch (e) {
        if (abierto.current) setNota(textoFalloInforme(t, idioma, e));
      } finally {
        if (abierto.current) setOcupado(false);
      }
    },
    [dir, idioma, t],
  );
  const fila = (f: FilaInforme, i: number) => {
    const estado = f.estado ?? 'neutro';
    const nombre = t.informe.estado[estado] ?? estado;
    return (
      <li key={i} className={`informe-fila ${estado}`}>
        <span className="informe-icono" title={nombre} aria-label={nombre} role="img" />
        <div className="crece">
          <span>{dobleEn(f.texto, idioma)}</span>
          {f.detalle && (
            <details>
              <summary>{t.informe.detalle}</summary>
              <p className="t3">{dobleEn(f.detalle, idioma)}</p>
            </details>
          )}
        </div>
      </li>
    );
  };
  const conCorte = !!informe && !informe.sin_corte;
  return (
    <div className="velo-modal" onMouseDown={(e) => e.target === e.currentTarget && cerrar()}>
      <div ref={caja} className="modal modal-informe" role="dialog" aria-modal="true" aria-labelledby="informe-titulo">
        <h2 id="informe-titulo">{t.informe.titulo}</h2>
        {error ? (
          <div role="alert">
            <p>{error}</p>
            <button className="boton oro" onClick={() => setVuelta((n) => n + 1)}>
              {t.informe.reintentar}
            </button>
          </div>
        ) : !informe ? (
          <p className="t2">
            <span className="girando" /> {t.informe.leyendo}
          </p>
        ) : informe.sin_corte ? (
          <p className="t2">{t.informe.sinCorte}</p>
        ) : (
          <div className="informe-cuerpo">
            {informe.cabecera && <p className="t2">{dobleEn(informe.cabecera, idioma)}</p>}
            {informe.local && <p className="t3">{dobleEn(informe.local, idioma)}</p>}
            {informe.en_curso && <p className="aviso-nota">{dobleEn(informe.en_curso, idioma)}</p>}
            {informe.titular && informe.titular.length > 0 && (
              <div className="tarjeta">
                <ul className="informe-filas">{informe.titular.map(fila)}</ul>
              </div>
            )}
            {(informe.secciones ?? []).map((s, i) => (
              <section key={s.id ?? i} className="informe-seccion">
                <h3>{dobleEn(s.titulo, idioma)}</h3>
                <ul className="informe-filas">{(s.filas ?? []).map(fila)}</ul>
              </section>
            ))}
          </div>
        )}
        <div className="botones">
          {conCorte && nota && <span className="t3 nota-informe">{nota}</span>}
          {conCorte && (
            <>
              <button className="boton gris" disabled={ocupado} onClick={() => void pedir('--abrir')}>
                {t.informe.abrir}
              </button>
              <button className="boton gris" disabled={ocupado} title={t.informe.guardarTip.split('|')[1]} onClick={() => void pedir('--guardar')}>
                {ocupado && <span className="girando" />} {t.informe.guardar}
              </button>
            </>
          )}
          <button className="boton gris" onClick={cerrar}>
            {t.informe.cerrar}
          </button>
        </div>
      </div>
    </div>
  );
}
