// The notices panel: what the engine could not settle by itself, each notice explained, leading to its clip or
// camera, and offering a new analysis where that is the fix.
import type { KeyboardEvent } from 'react';
import { textosPara } from '../texts/index.ts';
import { irAClip } from './ir.ts';
import { Icono, tip, usarModelo } from './lado.tsx';
import type { ModeloMesa } from './modelo.ts';
import { REANALIZAR, destinoAviso, iconoAviso, verRevisar } from './revisar.ts';

interface Props {
  modelo: ModeloMesa;
  /** The screen's re-analysis, when it offers one. */
  reanalizar?: () => void;
}

type Aviso = { t: (nombre: string) => string; d: string };

export function PanelRevisar({ modelo: m, reanalizar }: Props) {
  usarModelo(m);
  const t = textosPara(m.idioma).mesa.revisar;
  const avisos = m.datos.revisar;
  const titulo = t.titulo(avisos.length);
  const base = t.titulo(0);
  const cerrar = () => verRevisar(m, false);
  return (
    <aside id="revisarPanel" className={m.revisarAbierto ? 'ver' : undefined} aria-hidden={!m.revisarAbierto}>
      {m.revisarAbierto && (
        <>
          <div className="dc-tit">
            <span className="titulo">
              {base}
              {titulo.length > base.length && <span className="dc-cnt m-cnt">{titulo.slice(base.length)}</span>}
            </span>
            <span style={{ flex: 1 }} />
            <button type="button" className="m-cerrar" {...tip(t.cerrar)} onClick={cerrar}>
              <Icono nombre="cruz" />
            </button>
          </div>
          <div className="dc-lista">
            {avisos.length === 0 && <div className="dc-vacio" style={{ padding: '12px 16px' }}>{t.vacio}</div>}
            {avisos.map((v, k) => {
              const textos = (t.avisos as Record<string, Aviso>)[v.c];
              if (!textos) return null;
              const destino = destinoAviso(m, v);
              const ir = () => destino && irAClip(m, destino.a);
              const teclas = (e: KeyboardEvent) => {
                if (e.target !== e.currentTarget || (e.key !== 'Enter' && e.key !== ' ')) return;
                e.preventDefault();
                ir();
              };
              const analizar = REANALIZAR.has(v.c) && reanalizar;
              return (
                <div
                  key={`${v.c}|${v.n ?? ''}|${k}`}
                  className={`rv-fila${destino ? ' rv-ir' : ''}`}
                  data-codigo={v.c}
                  {...(destino ? { role: 'button', tabIndex: 0, onClick: ir, onKeyDown: teclas, ...tip(destino.por === 'archivo' ? t.ir : t.irCam) } : {})}
                >
                  <Icono nombre={iconoAviso(v.c)} lado={16} />
                  <div>
                    <div className="titulo">{textos.t(v.n ?? '')}</div>
                    <div className="texto">{textos.d}</div>
                    {analizar && (
                      <button
                        type="button"
                        {...tip(t.analizar)}
                        onClick={(e) => {
                          e.stopPropagation();
                          reanalizar();
                        }}
                        onKeyDown={(e) => e.stopPropagation()}
                      >
                        {t.analizar.split('|')[0]}
                      </button>
                    )}
                  </div>
                </div>
              );
            })}
          </div>
        </>
      )}
    </aside>
  );
}
