// The free-space dialog: one for the whole application, held by the root with its project, record and phase.
import { useEffect, useRef } from 'react';
import type { RegistroEspacio } from '../../nucleo/espacio.ts';
import { contenidoLiberar, type BotonLiberar, type FaseLiberar } from './liberar.ts';
import { useIdioma, useTextos } from '../../texts/contexto.ts';

export interface EstadoLiberar {
  dir: string;
  nombre: string;
  registro: RegistroEspacio;
  fase: FaseLiberar;
  huerfanos: boolean;
}

export function DialogoLiberar({
  e,
  huerfanos,
  boton,
  cerrar,
}: {
  e: EstadoLiberar;
  huerfanos: (si: boolean) => void;
  boton: (b: BotonLiberar) => void;
  cerrar: () => void;
}) {
  const t = useTextos();
  const idioma = useIdioma();
  const c = contenidoLiberar(t, idioma, e.nombre, e.registro, e.fase, e.huerfanos);
  const ocupado = e.fase === 'liberando';
  const foco = useRef<HTMLButtonElement>(null);
  useEffect(() => foco.current?.focus(), [e.fase]);
  useEffect(() => {
    const tecla = (k: KeyboardEvent) => {
      if (k.key !== 'Escape') return;
      k.stopPropagation();
      if (!ocupado) cerrar();
    };
    window.addEventListener('keydown', tecla, true);
    return () => window.removeEventListener('keydown', tecla, true);
  }, [ocupado, cerrar]);
  const filas = (titulo: string, lista: { nombre: string; sub?: string; valor: string }[], clase: string) => (
    <div className={`liberar-bloque ${clase}`}>
      <div className="rotulo">{titulo}</div>
      {lista.map((f) => (
        <div className="liberar-fila" key={f.nombre}>
          <div className="liberar-nombre crece">
            <div>{f.nombre}</div>
            {f.sub && <div className="t3">{f.sub}</div>}
          </div>
          <div className="t2">{f.valor}</div>
        </div>
      ))}
    </div>
  );
  return (
    <div className="velo-modal" onMouseDown={(m) => m.target === m.currentTarget && !ocupado && cerrar()}>
      <div className="modal modal-liberar" role="dialog" aria-modal="true" aria-labelledby="liberar-titulo" aria-busy={ocupado} data-fase={typeof e.fase === 'string' ? e.fase : 'sinLugar' in e.fase ? 'sinLugar' : 'listo'}>
        <h2 id="liberar-titulo">{c.titulo}</h2>
        <div className="modal-textos">
          {c.parrafos.map((p, i) => (
            <p key={i} className={i ? 't3' : 't2'}>
              {p}
            </p>
          ))}
        </div>
        {c.libera && c.libera.length > 0 && filas(t.liberar.seLibera, c.libera, 'libera')}
        {c.queda && filas(t.liberar.seQueda, c.queda, 'queda')}
        {c.pie && <p className="t3">{c.pie}</p>}
        {c.huerfanos && (
          <label className="interruptor huerfanos">
            <input type="checkbox" checked={e.huerfanos} disabled={ocupado} onChange={(x) => huerfanos(x.target.checked)} />
            <span className="pista" />
            <span className="t2">{c.huerfanos}</span>
          </label>
        )}
        <div className="botones">
          {c.botones.map((b) => (
            <button key={b.id} ref={b.foco ? foco : undefined} className={`boton ${b.oro ? 'oro' : 'gris'}`} disabled={ocupado} data-boton={b.id} onClick={() => boton(b.id)}>
              {b.id === 'si' && ocupado && <span className="girando" />} {b.texto}
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}
