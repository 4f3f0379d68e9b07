// Above the timeline: the strip (timecode, the five view tabs, the camera toggles, the area's maximise button) and,
// at its left, the tool bar.
import { forwardRef, useEffect, useRef } from 'react';
import type { ModeloMesa, Vista } from './modelo.ts';
import { cambiarVista, codigoCabezal, ponerCamara, alternarCamara, VISTAS_ORDEN, camarasMostradas } from './geometria.ts';
import { elegirHerramienta } from './puntero.ts';
import { colorCamara, nombreCamara } from './pintar.ts';
import { revisados } from './memoria.ts';
import { BotonMaxi, useMesa, usarModelo } from './contexto.tsx';
import { atributosTip } from './tips.ts';
import { Icono } from './icono.tsx';

export { codigoCabezal };

/** The small drawing of each view. */
function DibujoVista({ v }: { v: Vista }) {
  const gris = '#77705f';
  const oro = 'var(--oro)';
  const b = (x: number, y: number, w: number, c: string, k: string) => <rect key={k} x={x} y={y} width={w} height="5" rx="1.5" fill={c} />;
  const cuerpo =
    v === 'completa'
      ? [b(2, 4, 22, '#5BB8F0', 'a'), b(2, 11, 22, gris, 'b')]
      : v === 'seleccionados'
        ? [b(2, 8, 6, '#5BB8F0', 'a'), b(10, 8, 6, '#D45AB0', 'b'), b(18, 8, 6, '#4F9E5E', 'c')]
        : v === 'rechazados'
          ? [b(2, 8, 6, gris, 'a'), b(10, 8, 6, gris, 'b'), b(18, 8, 6, gris, 'c')]
          : v === 'hora'
            ? [b(2, 4, 12, '#5BB8F0', 'a'), b(10, 11, 14, '#D45AB0', 'b')]
            : [b(2, 4, 8, oro, 'a'), b(14, 11, 10, oro, 'b')];
  return (
    <svg viewBox="0 0 26 20" aria-hidden="true">
      {cuerpo}
    </svg>
  );
}

/** An information button: the text in `data-info` and as its accessible description. */
export function Info({ texto, etiqueta }: { texto: string; etiqueta: string }) {
  return <button type="button" className="info" data-info={texto} aria-label={etiqueta} aria-description={texto} />;
}

function Camaras({ m }: { m: ModeloMesa }) {
  const { t } = useMesa();
  const tp = t.mesa.pantalla;
  const caja = useRef<HTMLDivElement>(null);
  const trazo = useRef<boolean | undefined>(undefined);
  const n = m.datos.camaras.length;

  // The toggle stroke ends on release anywhere, telling which cameras stay visible.
  useEffect(() => {
    const soltar = () => {
      if (trazo.current === undefined) return;
      trazo.current = undefined;
      m.toast('visibles', camarasMostradas(m).map((c) => nombreCamara(m, c)).join(', '));
      m.avisar();
    };
    window.addEventListener('mouseup', soltar);
    return () => window.removeEventListener('mouseup', soltar);
  }, [m]);

  // Chips too many for the room the strip leaves them (a side panel open at 115 %) go compact, in two rows: the
  // room is the box's own width and the free space its auto margin takes; the chips' width in a row is measured
  // whenever they stand in one. What still overflows scrolls, with its cut edges, and the vertical wheel as a
  // sideways scroll.
  useEffect(() => {
    const el = caja.current;
    if (!el) return;
    let enFila = 0;
    el.classList.remove('apretadas');
    const bordes = () => {
      const apretadas = el.classList.contains('apretadas');
      if (!apretadas) enFila = el.scrollWidth;
      const sitio = el.clientWidth + (parseFloat(getComputedStyle(el).marginLeft) || 0);
      if (enFila > sitio + 1 !== apretadas) {
        el.classList.toggle('apretadas', !apretadas);
        if (apretadas) enFila = el.scrollWidth;
      }
      el.classList.toggle('fin-izq', el.scrollLeft > 1);
      el.classList.toggle('fin-der', el.scrollWidth - el.clientWidth - el.scrollLeft > 1);
    };
    const rueda = (e: WheelEvent) => {
      if (el.scrollWidth <= el.clientWidth || Math.abs(e.deltaY) <= Math.abs(e.deltaX)) return;
      e.preventDefault();
      el.scrollLeft += e.deltaY;
      bordes();
    };
    bordes();
    const medida = new ResizeObserver(bordes);
    medida.observe(el);
    // The box keeps its width while the strip around it grows: the strip says when there is more room.
    if (el.parentElement) medida.observe(el.parentElement);
    el.addEventListener('scroll', bordes, { passive: true });
    el.addEventListener('wheel', rueda, { passive: false });
    return () => {
      medida.disconnect();
      el.removeEventListener('scroll', bordes);
      el.removeEventListener('wheel', rueda);
    };
  }, [n]);

  if (n <= 1) return null;
  return (
    <>
      {n <= 4 && (
        <span className="rotulo-m m-etq-camaras">
          {tp.camaras}
          <Info texto={tp.camarasInfo(Math.min(9, n))} etiqueta={tp.masInfo} />
        </span>
      )}
      <div id="camaras" ref={caja}>
        {m.datos.camaras.map((_, c) => {
          const oculta = m.ocultas.has(c);
          return (
            <button
              key={c}
              type="button"
              className={oculta ? 'oculta' : undefined}
              data-c={c}
              style={{ '--tono': colorCamara(c) } as React.CSSProperties}
              {...atributosTip(tp.camaraTip(nombreCamara(m, c), c < 9 ? String(c + 1) : ''))}
              onMouseDown={(e) => {
                if (e.button !== 0) return;
                e.preventDefault();
                if (e.altKey) {
                  alternarCamara(m, c, true);
                  return;
                }
                trazo.current = oculta;
                ponerCamara(m, c, oculta);
              }}
              onMouseEnter={(e) => {
                if (trazo.current === undefined || !(e.buttons & 1)) return;
                ponerCamara(m, c, trazo.current);
              }}
            >
              <Icono nombre={oculta ? 'ojoNo' : 'ojo'} lado={14} />
              {/* The name the user typed, cut short by the style when long; the tip holds it whole. */}
              <span className="m-nombre">{nombreCamara(m, c)}</span>
            </button>
          );
        })}
      </div>
    </>
  );
}

export const Tira = forwardRef<HTMLSpanElement>(function Tira(_, tc) {
  const { t } = useMesa();
  const m = usarModelo();
  const tp = t.mesa.pantalla;
  const r = revisados(m);
  return (
    <div id="tira">
      <span id="tc" ref={tc}>
        {codigoCabezal(m)}
      </span>
      <span className="rotulo-m">
        {tp.secuencias} <Info texto={tp.secuenciasInfo} etiqueta={tp.masInfo} />
      </span>
      <div id="tabs" data-guia="tabs" role="tablist">
        {VISTAS_ORDEN.map((v) => {
          const x = tp.vistas[v];
          const revision = v === 'seleccionados' && r.vistos > 0 && r.total > 0;
          return (
            <button
              key={v}
              type="button"
              role="tab"
              aria-selected={m.vista === v}
              className={m.vista === v ? 'tab m-on' : 'tab'}
              data-v={v}
              data-info={revision ? `${x.info} ${tp.revisaste(r.vistos, r.total)}` : x.info}
              onClick={() => cambiarVista(m, v)}
            >
              <DibujoVista v={v} />
              <span className="m-txt">
                <span className="m-nom">{x.nom}</span>
                <span className="m-sub">{x.sub}</span>
              </span>
              {revision && (
                <span className="m-revision">
                  <span style={{ display: 'block', transform: `scaleX(${Math.min(1, r.vistos / r.total)})` }} />
                </span>
              )}
            </button>
          );
        })}
      </div>
      <Camaras m={m} />
      <BotonMaxi area="abajo" className="ico" />
    </div>
  );
});

/** Tool drawings that the canvas's path table does not have (24-unit square, stroked). */
const DIBUJOS: Record<string, string> = {
  sel: 'M5 3l14 8-6 1.5L10 19z',
  maestro: 'M4 20c2 0 4-1 5-3l9-9-3-3-9 9c-2 1-2 4-2 6zM14 6l4 4',
  sumar: 'M4 20c2 0 4-1 5-3l7-7-3-3-7 7c-2 1-2 4-2 6zM18 3v6M15 6h6',
  quitar: 'M4 20c2 0 4-1 5-3l7-7-3-3-7 7c-2 1-2 4-2 6zM15 6h6',
  seguir: 'M3 12h12M11 8l4 4-4 4M19 5v14',
};

export function Herramientas() {
  const { t } = useMesa();
  const m = usarModelo();
  const ti = t.mesa.interaccion;
  return (
    <div id="herr" data-guia="herr">
      {ti.herramientas.map((x) => {
        const on = x.h === 'seguir' ? m.ui.seguir : m.herr === x.h;
        const desc = x.h === 'seguir' ? (m.ui.seguir ? ti.seguirOn : ti.seguirOff) : x.d;
        const camino = DIBUJOS[x.h];
        return (
          <span key={x.h} style={{ display: 'contents' }}>
            <button
              type="button"
              data-h={x.h}
              className={on ? 'm-on' : undefined}
              {...atributosTip(`${x.n}|${desc}|${x.k}`)}
              onClick={() => elegirHerramienta(m, x.h as Parameters<typeof elegirHerramienta>[1])}
            >
              {camino ? (
                <svg viewBox="0 0 24 24" width="19" height="19" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
                  <path d={camino} />
                </svg>
              ) : (
                <Icono nombre={x.h === 'zoom' ? 'lupa' : x.h} lado={19} />
              )}
            </button>
            {(x.h === 'quitar' || x.h === 'zoom') && <span className="m-sep" aria-hidden="true" />}
          </span>
        );
      })}
    </div>
  );
}
