// The sheet that tells what an opened folder is: reading, part of a project, videos to start one, or nothing.
import { useEffect, useRef } from 'react';
import { useTextos } from '../../texts/contexto.ts';

export type EstadoHoja =
  | { tipo: 'leyendo' }
  | { tipo: 'parte'; dir: string; nombre: string }
  | { tipo: 'videos'; carpetas: string[]; total: number }
  | { tipo: 'nada'; titulo: string; mensaje: string; accion: string; codigo?: string };

export interface AccionesHoja {
  cerrar(): void;
  abrirEse(dir: string): void;
  crear(carpetas: string[]): void;
  otra(): void;
  informar(mensaje: string): void;
  actualizar(): void;
}

export function HojaAbrir({ h, a }: { h: EstadoHoja; a: AccionesHoja }) {
  const t = useTextos();
  const principal = useRef<HTMLButtonElement>(null);
  useEffect(() => principal.current?.focus(), [h]);
  useEffect(() => {
    const tecla = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.stopPropagation();
        a.cerrar();
      }
    };
    window.addEventListener('keydown', tecla, true);
    return () => window.removeEventListener('keydown', tecla, true);
  }, [a]);
  let cuerpo;
  if (h.tipo === 'leyendo') {
    cuerpo = (
      <>
        <p className="leyendo-carpeta">
          <span className="girando" /> {t.abrir.leyendo}
        </p>
        <div className="botones">
          <button className="boton gris" onClick={a.cerrar}>
            {t.abrir.cancelar}
          </button>
        </div>
      </>
    );
  } else if (h.tipo === 'parte') {
    cuerpo = (
      <>
        <h2 id="hoja-titulo">{t.abrir.parteTitulo}</h2>
        <p className="t2">{t.abrir.parte(h.nombre)}</p>
        <div className="botones">
          <button className="boton gris" onClick={a.cerrar}>
            {t.abrir.cancelar}
          </button>
          <button ref={principal} className="boton oro" onClick={() => a.abrirEse(h.dir)}>
            {t.abrir.abrirEse(h.nombre)}
          </button>
        </div>
      </>
    );
  } else if (h.tipo === 'videos') {
    cuerpo = (
      <>
        <h2 id="hoja-titulo">{t.abrir.videosTitulo(h.carpetas.length)}</h2>
        <p className="t2">{t.abrir.videosMensaje(h.total, h.carpetas.length)}</p>
        <div className="botones">
          <button className="boton gris" onClick={a.cerrar}>
            {t.abrir.cancelar}
          </button>
          <button ref={principal} className="boton oro" onClick={() => a.crear(h.carpetas)}>
            {t.abrir.crear}
          </button>
        </div>
      </>
    );
  } else {
    cuerpo = (
      <>
        <h2 id="hoja-titulo">{h.titulo}</h2>
        <div className="abrir-texto">
          <p className="t2 mensaje">{h.mensaje}</p>
          {h.accion && <p className="t3 linea-accion">{h.accion}</p>}
        </div>
        {h.codigo && <p className="t3 codigo">{h.codigo}</p>}
        <div className="botones">
          <button className="boton gris" onClick={a.cerrar}>
            {t.abrir.cerrar}
          </button>
          {h.codigo && (
            <button className="boton gris" onClick={() => a.informar(h.mensaje)}>
              {t.ayuda.informar}
            </button>
          )}
          {h.codigo === 'proyecto_nuevo' ? (
            <button ref={principal} className="boton oro" onClick={a.actualizar}>
              {t.errorProyecto.actualizar}
            </button>
          ) : (
            <button ref={principal} className="boton oro" onClick={a.otra}>
              {t.abrir.otra}
            </button>
          )}
        </div>
      </>
    );
  }
  return (
    <div className="velo-modal" onMouseDown={(e) => e.target === e.currentTarget && a.cerrar()}>
      <div
        className="modal abrir-hoja"
        role={h.tipo === 'nada' ? 'alertdialog' : 'dialog'}
        aria-modal="true"
        aria-busy={h.tipo === 'leyendo'}
        aria-labelledby={h.tipo === 'leyendo' ? undefined : 'hoja-titulo'}
        data-estado={h.tipo}
      >
        {cuerpo}
      </div>
    </div>
  );
}
