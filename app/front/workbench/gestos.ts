// What the mouse means on the timeline, without the listeners: the piece and lane under a point, the tools, zoom and
// edge jumps, the brush's stroke and chip, the hover tip's lines, the wheel with its axis lock, and a press on the
// overview strip.
import { textosPara, porCodigo } from '../texts/index.ts';
import { grupoDescarte } from './decidir.ts';
import {
  ajustarPistas,
  altoArrastre,
  altoPista,
  aX,
  BARRA,
  CABECERA,
  enOrdenDeDibujo,
  enLimites,
  horaDelDia,
  letra,
  lista,
  llegar,
  pistas,
  REGLA,
  utilDe,
  zoom,
  type Pista,
} from './geometria.ts';
import type { Entrada, ModeloMesa } from './modelo.ts';
import { nombreCamara } from './pintar.ts';
import type { Plano } from './tipos.ts';

export type Herramienta = 'sel' | 'maestro' | 'sumar' | 'quitar' | 'mano' | 'zoom';

export interface Caja {
  p: Plano;
  x: number;
  w: number;
  y: number;
  h: number;
}

/** The blocks of the shown pieces as painted: opacity at least `minimo`, file appeared. */
export function cajas(m: ModeloMesa, H: number, minimo: number, anchoMin: number, ahora = performance.now()): Caja[] {
  const ps = pistas(m, H).lista;
  const r: Caja[] = [];
  for (const p of enOrdenDeDibujo(m, m.datos.planos)) {
    const pos = m.pos.get(p.id);
    if (!pos || pos.aa < minimo) continue;
    const aparece = m.listoEn.get(p.a);
    if (aparece !== undefined && aparece > ahora) continue;
    const l = ps[Math.max(0, Math.min(ps.length - 1, Math.round(pos.y)))];
    if (!l) continue;
    r.push({ p, x: aX(m, pos.x), w: Math.max(anchoMin, (p.f - p.i) * m.pxs), y: l.y, h: l.alto });
  }
  return r;
}

/** The piece under a point: the last one in that contains it, else the first one out. */
export function piezaEn(m: ModeloMesa, x: number, y: number, W = m.ui.ancho, H = m.ui.alto): Plano | undefined {
  if (x < CABECERA || x > W - BARRA || y < REGLA) return undefined;
  let fuera: Plano | undefined;
  let dentro: Plano | undefined;
  for (const c of cajas(m, H, 0.5, 4)) {
    if (x < c.x - 1 || x > c.x + c.w + 1 || y < c.y || y > c.y + c.h) continue;
    if (m.dec.el.get(c.p.id)) dentro = c.p;
    else fuera ??= c.p;
  }
  return dentro ?? fuera;
}

/** The lane under a height. */
export function pistaEn(m: ModeloMesa, y: number, H = m.ui.alto): { pista: Pista; k: number } | undefined {
  const ps = pistas(m, H).lista;
  const k = ps.findIndex((l) => y >= l.y && y < l.y + l.alto + 3);
  return k < 0 ? undefined : { pista: ps[k], k };
}

/** Chooses a tool: `seguir` toggles following the analysis, `ajustarPistas` resets heights, the rest become the tool. */
export function elegirHerramienta(m: ModeloMesa, h: Herramienta | 'seguir' | 'ajustarPistas'): void {
  if (h === 'seguir') {
    m.ui.seguir = !m.ui.seguir;
    m.toast(m.ui.seguir ? 'seguirOn' : 'seguirOff');
  } else if (h === 'ajustarPistas') ajustarPistas(m);
  else m.herr = h;
  m.avisar();
}

/** Zoom at a point, the camera target dropped and the view marked as touched. */
export function zoomEn(m: ModeloMesa, k: number, x: number): void {
  zoom(m, k, x);
  m.cam = undefined;
  m.ui.ultimoPaneo = Date.now();
  m.ui.vistaTocada = true;
  m.avisar();
}

/** The playhead to the next (or previous) edge of a shown piece, scrolled into sight when outside. */
export function saltarBorde(m: ModeloMesa, adelante: boolean, W = m.ui.ancho): void {
  const bordes: number[] = [];
  for (const p of m.datos.planos) {
    const pos = m.pos.get(p.id);
    if (!pos || pos.aa <= 0.5) continue;
    bordes.push(pos.x, pos.x + (p.f - p.i));
  }
  bordes.sort((a, b) => a - b);
  const t = adelante ? bordes.find((b) => b > m.cabezal + 0.001) : [...bordes].reverse().find((b) => b < m.cabezal - 0.001);
  if (t === undefined) return;
  m.cabezal = t;
  llegar(m);
  const x = aX(m, t);
  if (x < CABECERA || x > W - 40) m.t0 = t - (0.3 * utilDe(W)) / m.pxs;
  m.avisar();
}

// The brush.

export interface Trazo {
  valor: boolean | undefined;
  cambios: Entrada;
  silencioso?: boolean;
}

/** Applies the stroke to a piece: ready pieces only; the master brush's value is fixed by its first piece. */
export function pincelar(m: ModeloMesa, trazo: Trazo, p: Plano, herr: Herramienta): void {
  if (!lista(m, p)) return;
  const dentro = m.dec.el.get(p.id) === true;
  if (herr === 'maestro' && trazo.valor === undefined) trazo.valor = !dentro;
  const objetivo = herr === 'sumar' ? true : herr === 'quitar' ? false : trazo.valor;
  if (objetivo === undefined || dentro === objetivo) return;
  if (trazo.cambios.some((c) => c.tipo === 'pin' && c.id === p.id)) return;
  trazo.cambios.push({ tipo: 'pin', id: p.id, antes: m.manual.get(p.id), despues: objetivo });
  m.manual.set(p.id, objetivo);
  m.recalcular();
}

/** Commits a stroke: one history entry, the pins saved, the notice unless silent. */
export function cerrarTrazo(m: ModeloMesa, trazo: Trazo, silencioso = false): void {
  if (!trazo.cambios.length) return;
  m.nuevaEntrada(trazo.cambios);
  m.fijar(trazo.cambios, 'despues');
  if (!silencioso) {
    const s = trazo.cambios.filter((c) => c.tipo === 'pin' && c.despues === true).length;
    m.toast('pincel', s, trazo.cambios.length - s);
  }
  trazo.cambios = [];
}

/** The chip under the pointer while a brush is active. */
export function chipPincel(m: ModeloMesa, herr: Herramienta, trazo: Trazo | undefined): string | undefined {
  const t = textosPara(m.idioma).mesa.interaccion.chip;
  if (herr === 'quitar') return t.quita;
  if (herr === 'sumar') return t.suma;
  if (herr !== 'maestro') return undefined;
  if (trazo?.valor === undefined) return t.maestro;
  return trazo.valor ? t.maestroSuma : t.maestroQuita;
}

// The hover tip.

/** The excess phrase of a piece left out by a measure, in the interface language; nothing when there is none. */
export type Exceso = (p: Plano) => string | undefined;

/** The lines of the tip of a piece: name, camera, time of day, duration and the verdict. */
export function lineasTip(m: ModeloMesa, p: Plano, exceso: Exceso = () => undefined): { nombre: string; camara: string; hora: string; duracion: string; ultima: string } {
  const t = textosPara(m.idioma).mesa;
  const f = m.datos.archivos[p.a];
  const c = f?.c ?? 0;
  const real = (m.orden.t[p.a] ?? 0) + p.i;
  const seg = Math.round((p.f - p.i) * 10) / 10;
  const dur = `${m.idioma === 'es' ? seg.toFixed(1).replace('.', ',') : seg.toFixed(1)} s${f?.estado !== 'listo' ? t.interaccion.tip.provisorio : ''}`;
  let ultima: string;
  if (m.manual.get(p.id) === false) {
    ultima = t.lienzo.quitadoAMano;
  } else if (m.dec.el.get(p.id)) {
    ultima = p.h || p.dm ? t.interaccion.tip.discurso : m.manual.get(p.id) === true ? t.interaccion.tip.aMano : t.interaccion.tip.elegido;
  } else {
    const g = grupoDescarte(p, m.aj);
    const grupo = g ? porCodigo(t.lienzo.grupos, g) : p.corto ? t.lienzo.muyCorto : t.lienzo.rechazado;
    const e = exceso(p);
    ultima = e ? `${grupo}: ${e}` : grupo;
  }
  return {
    nombre: f?.n ?? '',
    camara: camaraTip(`${t.interaccion.tip.camara} ${letra(c)}`, nombreCamara(m, c)),
    hora: `${t.interaccion.tip.hora} ${horaDelDia(real, m.idioma, true)}`,
    duracion: `${t.interaccion.tip.duracion} ${dur}`,
    ultima,
  };
}

// The wheel.

export interface Rueda {
  eje: 'x' | 'y' | undefined;
  ultima: number;
  primera: number;
}

export const ruedaNueva = (): Rueda => ({ eje: undefined, ultima: -Infinity, primera: 0 });

/** The axis a wheel event scrolls, locked for a gesture (120 ms between events). */
export function ejeRueda(r: Rueda, dx: number, dy: number, ahora: number): 'x' | 'y' | undefined {
  const ax = Math.abs(dx);
  const ay = Math.abs(dy);
  if (r.eje && ahora - r.ultima <= 120) {
    r.ultima = ahora;
    const otro = r.eje === 'y' ? ax : ay;
    if (otro > 2 * r.primera && otro >= 4) {
      r.eje = r.eje === 'y' ? 'x' : 'y';
      r.primera = otro;
    }
    return r.eje;
  }
  if (ax < 2 && ay < 2) return undefined;
  r.eje = ay >= ax ? 'y' : 'x';
  r.primera = Math.max(ax, ay);
  r.ultima = ahora;
  return r.eje;
}

export interface Tecla {
  ctrl: boolean;
  meta: boolean;
  alt: boolean;
  shift: boolean;
}

/** One wheel event over the canvas at (x, y): lane heights, zoom, or a scroll locked to one axis. */
export function rueda(m: ModeloMesa, r: Rueda, x: number, dx: number, dy: number, k: Tecla, ahora: number, H = m.ui.alto): void {
  if (x < CABECERA && (k.alt || k.shift)) {
    altoArrastre(m, altoPista(m, H) - 0.15 * (dy || dx));
    m.avisar();
    return;
  }
  if (k.ctrl || k.meta || k.alt) {
    if (x >= CABECERA) zoomEn(m, Math.exp((k.ctrl ? -0.012 : -0.0025) * (dy || (k.shift ? dx : 0))), x);
    return;
  }
  // Chromium on Linux turns Shift+wheel into a horizontal delta.
  let h = dx;
  let v = dy;
  if (k.shift && !dx) {
    h = dy;
    v = 0;
  }
  const eje = ejeRueda(r, h, v, ahora);
  if (!eje) return;
  llegar(m);
  const ps = pistas(m, H);
  if (eje === 'y' && ps.desborde > 0) m.scrollY = Math.min(ps.desborde, Math.max(0, m.scrollY - v));
  else {
    const antes = m.t0;
    m.t0 += (eje === 'y' ? v : h) / m.pxs;
    // Scrolling back stops at 00:00:00 (a view that already starts before it goes no further back): the wheel
    // never leaves the canvas half empty before the start.
    if (m.t0 < antes) m.t0 = Math.max(m.t0, Math.min(antes, 0));
    enLimites(m);
  }
  m.ui.vistaTocada = true;
  m.avisar();
}

// The overview strip.

/** What a press at x on the strip does: resize an edge, move the window or jump to the time. */
export function pulsarVista(m: ModeloMesa, x: number, W = m.ui.ancho): 'izq' | 'der' | 'mover' | undefined {
  llegar(m);
  const total = m.largoTotal();
  const escala = Math.max(1, W - 20 - CABECERA) / total;
  const x0 = CABECERA + m.t0 * escala;
  const x1 = x0 + Math.max(6, (utilDe(W) / m.pxs) * escala);
  if (Math.abs(x - x0) <= 7) return 'izq';
  if (Math.abs(x - x1) <= 7) return 'der';
  if (x > x0 && x < x1) return 'mover';
  const s = utilDe(W) / m.pxs;
  m.t0 = (x - CABECERA) / escala - s / 2;
  enLimites(m, W);
  m.ui.vistaTocada = true;
  m.avisar();
  return undefined;
}

// The listeners.

/** The camera line of a clip's tooltip: its letter, then its name unless the name is only that letter again. */
export function camaraTip(base: string, nombre: string): string {
  return nombre.toLowerCase() === base.toLowerCase() ? base : `${base} · ${nombre}`;
}
