// The preferences screen, the interface size steps and the sound mute toggle.
import { useEffect, useRef, useState } from 'react';
import { POTENCIAS, cambiarPrefs, potenciaDe, prefs, type Prefs } from '../../nucleo/preferencias.ts';
import { carpetaEscribible, consultar } from '../../nucleo/puente.ts';
import { elegirCarpetas, ponerZoom } from '../../nucleo/shell.ts';
import { sonar } from '../../nucleo/sonidos.ts';
import { numeroTexto } from '../../texts/formatos.ts';
import { useTextos } from '../../texts/contexto.ts';
import { CampoRuta } from '../../comun/campoRuta.tsx';

export const TAMANOS = [0.9, 1, 1.15, 1.3] as const;

/** The interface size after a step (+1, −1, or 0 for the actual size); from an unknown size the step starts at 1. */
export function pasoTamano(actual: number, paso: -1 | 0 | 1): number {
  if (paso === 0) return 1;
  const i = TAMANOS.indexOf(actual as (typeof TAMANOS)[number]);
  const desde = i < 0 ? 1 : i;
  return TAMANOS[Math.max(0, Math.min(TAMANOS.length - 1, desde + paso))];
}

let recordado = { volClic: 0.5, volAvisos: 0.8 };

/** Mute toggle: both volumes at 0 restore the remembered pair; otherwise remember the pair and silence both. */
export function alternarSonido(p: Pick<Prefs, 'volClic' | 'volAvisos'> = prefs()): Pick<Prefs, 'volClic' | 'volAvisos'> {
  if (p.volClic === 0 && p.volAvisos === 0) return { ...recordado };
  recordado = { volClic: p.volClic, volAvisos: p.volAvisos };
  return { volClic: 0, volAvisos: 0 };
}

/** A long folder as "…" and its last 43 characters. */
export function carpetaCorta(ruta: string): string {
  return ruta.length > 44 ? `…${ruta.slice(-43)}` : ruta;
}

/** Applies the size to the web view; the popup menus use the same factor once it took. */
export async function aplicarTamano(tamano: number): Promise<boolean> {
  try {
    await ponerZoom(tamano);
    return true;
  } catch {
    return false;
  }
}

interface Diagnostico {
  nucleos?: number;
  ram_gb?: number;
  disco_libre_gb?: number;
  /** Whether a project folder can be made in the folder asked about. */
  escribible?: boolean;
}


export function PantallaPrefs({ p }: { p: Prefs }) {
  const t = useTextos();
  const [diag, setDiag] = useState<Diagnostico>();
  const idioma = p.idioma === 'en' ? 'en' : 'es';
  useEffect(() => {
    let vigente = true;
    const args = ['diagnostico', ...(p.carpetaProyectos ? ['--proyecto', p.carpetaProyectos] : [])];
    consultar(args)
      .then((r) => vigente && setDiag(r ? (r as Diagnostico) : undefined))
      .catch(() => vigente && setDiag(undefined));
    return () => {
      vigente = false;
    };
  }, [p.carpetaProyectos]);
  const potencia = potenciaDe(p.potencia);
  // A picked folder and a typed one take the same way: one nothing can be written into is refused, named, in view,
  // with another choice.
  const [soloLectura, setSoloLectura] = useState<string>();
  const aviso = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (diag?.escribible === false && p.carpetaProyectos) setSoloLectura(p.carpetaProyectos);
  }, [diag, p.carpetaProyectos]);
  useEffect(() => {
    if (soloLectura) aviso.current?.scrollIntoView({ block: 'nearest' });
  }, [soloLectura]);
  const ponerCarpeta = async (ruta: string | undefined) => {
    if (!ruta) return;
    if (!(await carpetaEscribible(ruta))) {
      sonar('error');
      setSoloLectura(ruta);
      return;
    }
    setSoloLectura(undefined);
    cambiarPrefs({ carpetaProyectos: ruta });
  };
  const elegirCarpeta = async () => {
    let ruta: string | undefined;
    try {
      [ruta] = await elegirCarpetas(t.sinCarpetaProyectos, false, undefined, true);
    } catch {
      // the picker was closed
    }
    await ponerCarpeta(ruta);
  };
  const volumen = (clave: 'volAvisos' | 'volClic', sonido: 'listo' | 'tecla') => (
    <input
      className="volumen"
      type="range"
      min={0}
      max={1}
      step={0.05}
      value={p[clave]}
      aria-label={t[clave]}
      onChange={(e) => cambiarPrefs({ [clave]: Number(e.target.value) })}
      onPointerUp={(e) => sonar(sonido, Number((e.target as HTMLInputElement).value))}
      onKeyUp={(e) => sonar(sonido, Number((e.target as HTMLInputElement).value))}
    />
  );
  return (
    <section className="pantalla prefs">
      <div className="cabeza">
        <div>
          <h1>{t.preferencias}</h1>
        </div>
      </div>
      <div className="seccion">
        <div className="titulo">{t.general}</div>
        <div className="tarjeta lista">
          <label className="fila">
            <span className="crece">{t.idiomaApp}</span>
            <select value={idioma} onChange={(e) => cambiarPrefs({ idioma: e.target.value as 'es' | 'en' })}>
              <option value="es">Español</option>
              <option value="en">English</option>
            </select>
          </label>
          <label className="fila">
            <span className="crece">{t.tamano}</span>
            <select
              value={String(TAMANOS.includes(p.tamano as (typeof TAMANOS)[number]) ? p.tamano : 1)}
              onChange={(e) => cambiarPrefs({ tamano: Number(e.target.value) })}
            >
              {TAMANOS.map((v, i) => (
                <option key={v} value={String(v)}>
                  {t.tamanos[i]}
                </option>
              ))}
            </select>
          </label>
          <label className="fila">
            <span className="crece">{t.avisar}</span>
            <span className="interruptor">
              <input type="checkbox" role="switch" checked={p.avisar} onChange={(e) => cambiarPrefs({ avisar: e.target.checked })} />
              <span className="pista" />
            </span>
          </label>
          <div className="fila">
            <span className="crece">{t.volAvisos}</span>
            {volumen('volAvisos', 'listo')}
          </div>
          <div className="fila">
            <span className="crece">{t.volClic}</span>
            {volumen('volClic', 'tecla')}
          </div>
          <div className="fila">
            <span className="crece">{t.carpetaProyectos}</span>
            {p.carpetaProyectos && (
              <span className="t2 carpeta" title={p.carpetaProyectos}>
                {carpetaCorta(p.carpetaProyectos)}
              </span>
            )}
            <button className="boton gris chico" onClick={() => void elegirCarpeta()}>
              {t.cambiar}
            </button>
          </div>
          <div className="fila fila-ruta">
            <CampoRuta clase="crece" crear ejemplo={t.ruta.ejemploProyectos} usar={([r]) => void ponerCarpeta(r)} />
          </div>
          {soloLectura && (
            <div className="fila problema solo-lectura" role="alert" ref={aviso}>
              <div className="crece">
                <b>{t.carpetaSoloLectura(soloLectura)}</b>
                <div className="ayuda">{t.carpetaSoloLecturaAyuda}</div>
              </div>
              <button className="boton gris chico" onClick={() => void elegirCarpeta()}>
                {t.elegirOtroLugar}
              </button>
            </div>
          )}
        </div>
      </div>
      <div className="seccion">
        <div className="titulo">{t.rendimiento}</div>
        <div className="tarjeta lista">
          <div className="fila">
            <div className="crece">
              <div data-tip={t.potenciaTip.replace('\n', '|')}>{t.potenciaRotulo}</div>
              <div className="ayuda">{t.potenciaExp}</div>
            </div>
            <div className="potencia">
              <input
                type="range"
                min={0}
                max={2}
                step={1}
                value={POTENCIAS.indexOf(potencia)}
                aria-label={t.potenciaRotulo}
                onChange={(e) => cambiarPrefs({ potencia: POTENCIAS[Number(e.target.value)] })}
              />
              <div className="marcas">
                {POTENCIAS.map((v, i) => (
                  <button key={v} className={v === potencia ? 'actual' : ''} onClick={() => cambiarPrefs({ potencia: v })}>
                    {t.potencias[i]}
                  </button>
                ))}
              </div>
            </div>
          </div>
          <div className="fila">
            <div className="crece">
              <div className="t2 descripcion-potencia">{t.potenciaDesc[POTENCIAS.indexOf(potencia)]}</div>
              <div className="ayuda">{t.potenciaProximo}</div>
            </div>
          </div>
        </div>
      </div>
      {diag && (
        <div className="seccion maquina">
          <div className="titulo">{t.estaMac}</div>
          <div className="tarjeta lista">
            <div className="fila">
              <span className="crece">{t.procesadorRotulo}</span>
              <span className="t2">{t.procesador(diag.nucleos ?? 0, Math.round(diag.ram_gb ?? 0))}</span>
            </div>
            <div className="fila">
              <span className="crece">{t.espacioLibre}</span>
              <span className="t2">{numeroTexto(diag.disco_libre_gb ?? 0, idioma)} GB</span>
            </div>
          </div>
        </div>
      )}
    </section>
  );
}
