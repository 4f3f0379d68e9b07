// What the update state shows: the dialog, the waiting strip at the top of the main area, the sidebar button.
import { useEffect, useRef } from 'react';
import { Marca } from '../../comun/marca.tsx';
import { MotivoFallo, tituloFallo } from '../../comun/motivoFallo.tsx';
import { notasVersion, reintentable, type ComprobadorActualizacion } from '../../nucleo/actualizacion.ts';
import { useIdioma, useTextos } from '../../texts/contexto.ts';
import { conCifras } from '../../comun/cifras.tsx';

export function DialogoActualizacion({ c }: { c: ComprobadorActualizacion }) {
  const t = useTextos();
  const idioma = useIdioma();
  const ultimo = useRef<HTMLButtonElement>(null);
  const n = c.nueva;
  const trabajos = c.hayTrabajos();
  const visible = !!n && c.fase !== 'despues' && c.fase !== 'seguir' && !(c.fase === 'esperando' && trabajos);
  useEffect(() => {
    if (visible) ultimo.current?.focus();
  }, [visible, c.fase]);
  if (!n) return null;
  if (c.fase === 'esperando' && trabajos) {
    return (
      <div className="actualizacion espera-actualizacion" role="status">
        <Marca />
        <div className="crece">
          <div className="actualizacion-rotulo">{t.actualizacionRotulo}</div>
          <h2>{t.actualizacionTitulo(n.version)}</h2>
          <p>{t.actualizacionEspera}</p>
        </div>
      </div>
    );
  }
  if (!visible) return null;
  const a = t.actualizacion;
  const fallo = c.fase === 'fallo';
  const motivo = c.fallo ?? { motivo: 'conexion' as const, detalle: '' };
  const ocupado = c.fase === 'pausando' || c.fase === 'instalando';
  const notas = notasVersion(n.body, idioma);
  const textoEstado =
    c.fase === 'pausando' ? a.pausando : c.progreso === 100 ? a.instalando : a.descargando(c.progreso);
  return (
    <div className="velo-modal velo-actualizacion">
      <div className="modal modal-actualizacion" role="dialog" aria-modal="true" aria-labelledby="act-titulo" aria-describedby="act-texto">
        <Marca />
        <h2 id="act-titulo">{fallo ? tituloFallo(t, motivo.motivo) : a.titulo}</h2>
        <div id="act-texto" className="t2">
          {fallo ? (
            <MotivoFallo fallo={motivo} />
          ) : (
            <>
              <p>{a.version(n.version)}</p>
              <p style={{ whiteSpace: 'pre-line' }}>{notas || t.actualizacionSub}</p>
              <p>{trabajos && c.fase === 'ofrece' ? a.trabajando : a.reinicio}</p>
            </>
          )}
        </div>
        {ocupado ? (
          <div className="actualizacion-progreso">
            <div className="nota">
              <span className="girando" /> {conCifras(textoEstado)}
            </div>
            <div className="actualizacion-barra">
              <i style={{ width: `${c.fase === 'instalando' ? (c.progreso ?? 0) : 0}%` }} />
            </div>
          </div>
        ) : (
          <div className="botones">
            {fallo && reintentable(motivo.motivo) ? (
              <>
                <button className="boton gris" onClick={() => c.poner('seguir')}>
                  {a.seguir}
                </button>
                <button ref={ultimo} className="boton oro" onClick={() => void c.instalar()}>
                  {a.reintentar}
                </button>
              </>
            ) : fallo ? (
              // Trying again would fetch the same refusal: only keeping on.
              <button ref={ultimo} className="boton oro" onClick={() => c.poner('seguir')}>
                {a.seguir}
              </button>
            ) : (
              <>
                <button className="boton leve" onClick={() => c.poner('despues')}>
                  {a.despues}
                </button>
                {trabajos && (
                  <button className="boton gris" onClick={() => c.poner('esperando')}>
                    {a.alTerminar}
                  </button>
                )}
                <button ref={ultimo} className="boton oro" onClick={() => void c.instalar()}>
                  {a.ahora}
                </button>
              </>
            )}
          </div>
        )}
      </div>
    </div>
  );
}

/** The sidebar's new-version button, while the user postponed the update or kept working after a failure. */
export function BotonNuevaVersion({ c }: { c: ComprobadorActualizacion }) {
  const t = useTextos();
  if (!c.nueva || (c.fase !== 'despues' && c.fase !== 'seguir')) return null;
  return (
    <button className="accion nueva-version" onClick={() => c.poner('ofrece')}>
      <span className="latido" />
      <span className="crece">
        {t.actualizacionRotulo}
        <span className="sub">Corvelle {c.nueva.version}</span>
      </span>
    </button>
  );
}
