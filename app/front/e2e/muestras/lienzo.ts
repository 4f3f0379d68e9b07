// The painters and the model for the painting tests, as one script on a bare page.
import { RECOMENDADO } from '../../workbench/controles.ts';
import * as geometria from '../../workbench/geometria.ts';
import { leerMesa } from '../../workbench/leer.ts';
import { ModeloMesa } from '../../workbench/modelo.ts';
import { Pintor } from '../../workbench/pintar.ts';
import { conectarPuntero } from '../../workbench/puntero.ts';

const bien = { mov: 0.9, foc: 0.9, luz: 0.9, exi: 0.9 };

/** A model of a fixture table, fitted to a canvas of W × H with every piece at its target. */
function modelo(doc: Record<string, unknown>, vista: string, W: number, H: number, programar: (f: () => void) => void = () => {}) {
  const m = new ModeloMesa(leerMesa({ version: 2, rev: 1, ajustes: RECOMENDADO, durMin: 2, discursos: [], ...doc })!, 'es', programar);
  m.ui.ancho = W;
  m.ui.alto = H;
  m.vista = vista as never;
  m.recalcular(true);
  geometria.ajustar(m, W);
  geometria.llegar(m);
  for (const [id, o] of geometria.objetivos(m)) m.pos.set(id, { ...o, delay: 0 });
  return m;
}

function pintar(doc: Record<string, unknown>, vista = 'completa', W = 1200, H = 410, preparar?: (m: ModeloMesa) => void) {
  const m = modelo(doc, vista, W, H);
  preparar?.(m);
  for (const [id, o] of geometria.objetivos(m)) m.pos.set(id, { ...o, delay: 0 });
  const lienzo = document.querySelector<HTMLCanvasElement>('#principal')!;
  lienzo.width = W;
  lienzo.height = H;
  const vistaGeneral = document.querySelector<HTMLCanvasElement>('#vista')!;
  vistaGeneral.width = W;
  vistaGeneral.height = 22;
  const p = new Pintor({
    imagen: (url, listo) => {
      const i = new Image();
      i.onload = listo;
      i.src = url;
      return i;
    },
    bytes: async () => new Uint8Array(),
    ahora: () => performance.now(),
    repintar: () => {},
  });
  p.pintar(lienzo.getContext('2d')!, m, W, H);
  p.pintarVista(vistaGeneral.getContext('2d')!, m, W, 22);
  const piezas = Object.fromEntries(
    m.datos.planos.map((x) => {
      const k = geometria.carril(m, x) ?? 0;
      const l = geometria.pistas(m, H).lista[k];
      return [x.id, { x: geometria.aX(m, geometria.posicion(m, x)), w: (x.f - x.i) * m.pxs, y: l.y + 3, h: l.alto - 6 }];
    }),
  );
  return { piezas, pistas: geometria.pistas(m, H).lista, escala: (W - 20 - 186) / m.largoTotal() };
}

/** A live model on the page: painted after every change, the pointer attached; its pin saves are recorded. */
function vivo(doc: Record<string, unknown>, vista = 'completa', W = 1200, H = 410) {
  const m = modelo(doc, vista, W, H, (f) => requestAnimationFrame(() => f()));
  const lienzo = document.querySelector<HTMLCanvasElement>('#principal')!;
  const vistaGeneral = document.querySelector<HTMLCanvasElement>('#vista')!;
  lienzo.width = W;
  lienzo.height = H;
  vistaGeneral.width = W;
  vistaGeneral.height = 22;
  const p = new Pintor({ imagen: () => new Image(), bytes: async () => new Uint8Array(), ahora: () => performance.now(), repintar: () => {} });
  const fijados: unknown[][] = [];
  const avisos: unknown[][] = [];
  m.alFijar = (c) => fijados.push(c);
  m.toast = (...a) => avisos.push(a);
  const pintarYa = () => {
    geometria.llegar(m);
    for (const [id, o] of geometria.objetivos(m)) m.pos.set(id, { ...o, delay: 0 });
    p.pintar(lienzo.getContext('2d')!, m, W, H);
    p.pintarVista(vistaGeneral.getContext('2d')!, m, W, 22);
  };
  m.suscribir(pintarYa);
  pintarYa();
  // A context menu as the page draws one: a box at the pointer, above the canvas.
  const menu = (_p: unknown, x: number, y: number) => {
    const caja = Object.assign(document.createElement('div'), { className: 'menu-prueba' });
    caja.style.cssText = `position:fixed;left:${x}px;top:${y}px;width:220px;height:160px;background:#222;z-index:60`;
    document.body.append(caja);
  };
  conectarPuntero(lienzo, vistaGeneral, m, { ctrlEsComando: true, menu });
  return { m, fijados, avisos, geometria };
}

Object.assign(window, { lienzo: { pintar, bien, vivo } });

/** The painting benchmark: a fitted table of `n` visible pieces over four cameras, painted `veces` times; and the
 * floor it is read against, clearing the canvas and filling `n` rectangles. Both answer milliseconds per round. */
function banco(n: number) {
  const W = 1200;
  const H = 410;
  const archivos = Array.from({ length: 40 }, (_, k) => ({ n: `v${k}.mp4`, ruta: `/v/v${k}.mp4`, c: k % 4, t: Math.floor(k / 4) * 300, d: 290, estado: 'listo' }));
  const planos = Array.from({ length: n }, (_, k) => {
    const a = k % 40;
    const i = Math.floor(k / 40) * 5;
    return { id: `p${k}`, a, i, f: i + 4, e: k % 3 !== 0, r: bien, ...(k % 97 === 0 ? { h: true, prot: true } : {}) };
  });
  const m = modelo({ archivos, camaras: [{}, {}, {}, {}], planos }, 'completa', W, H);
  const lienzo = document.querySelector<HTMLCanvasElement>('#principal')!;
  lienzo.width = W;
  lienzo.height = H;
  const ctx = lienzo.getContext('2d')!;
  const p = new Pintor({ imagen: () => new Image(), bytes: async () => new Uint8Array(), ahora: () => performance.now(), repintar: () => {} });
  const visibles = planos.filter((x) => {
    const ax = geometria.aX(m, geometria.posicion(m, x as never));
    return ax >= 186 && ax <= W;
  }).length;
  const medir = (veces: number, f: () => void) => {
    const t = performance.now();
    for (let k = 0; k < veces; k++) f();
    ctx.getImageData(0, 0, 1, 1);
    return (performance.now() - t) / veces;
  };
  return {
    visibles,
    pintar: (veces: number) => medir(veces, () => p.pintar(ctx, m, W, H)),
    rectangulos: (veces: number) =>
      medir(veces, () => {
        ctx.clearRect(0, 0, W, H);
        for (let k = 0; k < n; k++) {
          ctx.fillStyle = COLORES[k % 4];
          ctx.fillRect(186 + (k % 500) * 2, 30 + (k % 4) * 90, 2, 80);
        }
      }),
  };
}
const COLORES = ['#5BB8F0', '#3D63D6', '#D45AB0', '#4F9E5E'];

Object.assign(window, { banco });
