// The camera clocks panel of the real-time view: how each camera and each recorder was placed, which camera gives the
// shifting a camera's clock by steps, by typing or by dragging its field.
import { useLayoutEffect, useRef, useState, type KeyboardEvent, type PointerEvent } from 'react';
import { textosPara } from '../texts/index.ts';
import { Icono, tip, usarModelo } from './lado.tsx';
import type { ModeloMesa } from './modelo.ts';
import { colorCamara, nombreCamara } from './pintar.ts';
import { camaraHoraMostrada, elegirHora, explicacion, explicacionGrabadora, grabadoras, horaAutomatica, pasoReloj } from './relojes.ts';
import {
  aplicarCampo,
  campoFijo,
  campoNuevo,
  enfocarCampo,
  escribirCampo,
  flechaCampo,
  moverCampo,
  pulsarCampo,
  restaurarCampo,
  seguirCampo,
  soltarCampo,
  textoCampo,
  type CampoReloj,
} from './relojesCampo.ts';
import { rectEnPagina, ventanaEnPagina } from '../nucleo/shell.ts';
import { conCifras } from '../comun/cifras.tsx';

type Paso = '-60' | '-1' | '-c' | 'c' | '1' | '60';
const ANTES: Paso[] = ['-60', '-1', '-c'];
const DESPUES: Paso[] = ['c', '1', '60'];
const PASO: Record<Paso, 1 | -1 | 60 | -60 | 'cuadro+' | 'cuadro-'> = { '-60': -60, '-1': -1, '-c': 'cuadro-', c: 'cuadro+', '1': 1, '60': 60 };

/** Over the timeline canvas, kept inside the window. */
function colocar(panel: HTMLElement): void {
  const lienzo = document.getElementById('tl') ?? document.querySelector('.m-lienzo');
  if (!lienzo) return;
  const r = rectEnPagina(lienzo.getBoundingClientRect());
  const w = panel.offsetWidth;
  const h = panel.offsetHeight;
  panel.style.left = `${Math.max(8, Math.min(r.left + 8, ventanaEnPagina().ancho - w - 8))}px`;
  panel.style.top = `${Math.max(60, r.top - h + 40)}px`;
  panel.style.transform = 'none';
}

export function PanelRelojes({ modelo: m }: { modelo: ModeloMesa }) {
  usarModelo(m);
  const raiz = useRef<HTMLDivElement>(null);
  const campos = useRef(new Map<number, CampoReloj>());
  const [, redibujar] = useState(0);
  const abierto = m.relojesAbierto && m.vista === 'hora';
  useLayoutEffect(() => {
    if (abierto && raiz.current) colocar(raiz.current);
  });

  const t = textosPara(m.idioma).mesa.relojes;
  const hora = camaraHoraMostrada(m);
  const elegida = m.refCam !== undefined || m.datos.motivo === 'elegida';
  const campo = (c: number) => {
    let f = campos.current.get(c);
    if (!f) campos.current.set(c, (f = campoNuevo()));
    return f;
  };
  const tocar = () => redibujar((n) => n + 1);
  const cerrar = () => {
    m.relojesAbierto = false;
    m.avisar();
  };

  return (
    <div id="relojes" ref={raiz} className={abierto ? 'ver' : undefined} role="region" aria-label={t.titulo} aria-hidden={!abierto}>
      {abierto && (
        <>
          <div className="dc-tit">
            <span className="titulo-r">{t.titulo}</span>
            <span style={{ flex: 1 }} />
            <button type="button" className="m-cerrar" {...tip(t.cerrar)} onClick={cerrar}>
              <Icono nombre="cruz" />
            </button>
          </div>
          <p className="notas">
            {t.nota(nombreCamara(m, hora))}{' '}
            {elegida && (
              <button type="button" className="m-auto" {...tip(t.autoTip)} disabled={m.horaAuto || (m.refCam === undefined && m.datos.motivo !== 'elegida')} onClick={() => horaAutomatica(m)}>
                {t.auto}
              </button>
            )}
          </p>
          {m.datos.camaras.map((cam, c) => {
            const f = campo(c);
            // Named as the user named it, as the timeline names it (its model once).
            const nombre = nombreCamara(m, c);
            const enfocado = document.activeElement?.getAttribute('data-campo') === String(c);
            seguirCampo(m, c, f, enfocado);
            const fijo = campoFijo(m, c);
            const ex = explicacion(m, c);
            const paso = (k: Paso) => (
              <button key={k} type="button" disabled={fijo} {...tip(fijo ? t.horaFija : t.pasos[k])} onClick={() => pasoReloj(m, c, PASO[k])}>
                {t.rot[k]}
              </button>
            );
            const soltar = (e: PointerEvent<HTMLInputElement>) => {
              const r = soltarCampo(m, c, f);
              if (r === 'enfocar') {
                e.currentTarget.focus();
                e.currentTarget.select();
              }
              tocar();
            };
            const teclas = (e: KeyboardEvent<HTMLInputElement>) => {
              if (e.key === 'Enter') {
                aplicarCampo(m, c, f);
                e.preventDefault();
              } else if (e.key === 'Escape') {
                restaurarCampo(f);
                e.preventDefault();
                e.stopPropagation();
                e.currentTarget.blur();
              } else if ((e.key === 'ArrowUp' || e.key === 'ArrowDown') && flechaCampo(m, c, f, e.key === 'ArrowUp', e.shiftKey)) {
                e.preventDefault();
              }
              tocar();
            };
            return (
              <div key={c} className="fila-r" data-camara={c}>
                <span className="m-punto" style={{ ['--tono' as string]: colorCamara(c) }} />
                <div>
                  <div className="nombre">
                    {nombre}
                    {cam.modelo && !nombre.includes(cam.modelo) ? <span className="notas"> {cam.modelo}</span> : null}
                  </div>
                  {f.mal ? (
                    <div className="notas mal">{t.campoMal}</div>
                  ) : (
                    <div className={`notas${ex.marcar ? ' ojo' : ''}`}>{conCifras(ex.texto)}</div>
                  )}
                </div>
                <div className="nudge">
                  <button type="button" className={`ref${c === hora ? ' m-on' : ''}`} {...tip(t.horaTip)} onClick={() => elegirHora(m, c)}>
                    <Icono nombre="reloj" lado={12} />
                  </button>
                  {ANTES.map(paso)}
                  <input
                    className={`arr${f.mal ? ' mal' : ''}`}
                    data-campo={c}
                    spellCheck={false}
                    disabled={fijo}
                    {...tip(fijo ? t.horaFija : t.campo)}
                    value={textoCampo(m, c, f)}
                    onPointerDown={(e) => {
                      if (e.button !== 0) return;
                      if (pulsarCampo(m, c, f, e.clientX, document.activeElement === e.currentTarget)) {
                        e.preventDefault();
                        e.currentTarget.setPointerCapture(e.pointerId);
                      }
                    }}
                    onPointerMove={(e) => moverCampo(m, c, f, e.clientX, e.shiftKey)}
                    onPointerUp={soltar}
                    onPointerCancel={soltar}
                    onFocus={() => enfocarCampo(m, c, f)}
                    onBlur={() => {
                      aplicarCampo(m, c, f);
                      tocar();
                    }}
                    onChange={(e) => {
                      escribirCampo(f, e.currentTarget.value);
                      tocar();
                    }}
                    onKeyDown={teclas}
                  />
                  {DESPUES.map(paso)}
                </div>
              </div>
            );
          })}
          {grabadoras(m.datos).map((g) => {
            const ex = explicacionGrabadora(m, g);
            return (
              <div key={`g:${g.aparato}`} className="fila-r grabadora" data-grabadora={g.aparato}>
                <span className="m-punto" />
                <div>
                  <div className="nombre">{t.grabadora(g.aparato)}</div>
                  <div className={`notas${ex.marcar ? ' ojo' : ''}`}>{conCifras(ex.texto)}</div>
                </div>
                <span />
              </div>
            );
          })}
          <div className="fila-r">
            <span />
            <div>
              <div className="nombre">{t.ninguna}</div>
              <div className="notas">{t.ningunaSub}</div>
            </div>
            <label className={`interruptor${m.reglaTrans ? ' m-on' : ''}`}>
              <input
                type="checkbox"
                role="switch"
                aria-label={t.ninguna}
                checked={m.reglaTrans}
                onChange={() => {
                  m.reglaTrans = !m.reglaTrans;
                  m.avisar();
                }}
              />
              <span className="pista" />
            </label>
          </div>
        </>
      )}
    </div>
  );
}
