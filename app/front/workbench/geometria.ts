// Where everything is on the timeline: each piece's place in the five views, the lanes and their heights, time to
// pixels and back, fit, zoom, what lies under a time, view changes and where the playhead lands, camera visibility,
// and the time labels of the ruler.
import { LOCALES, type Idioma } from '../texts/formatos.ts';
import type { EstadoMesa, Plano, Vista } from './tipos.ts';
import { codigoTiempo, textoTiempo } from './tiempo.ts';
import { letra, letraCamara, letraDelNombre, letrasCamaras, nombreCamara } from './lecturas.ts';

export { codigoTiempo, textoTiempo, letra, letraCamara, letraDelNombre, letrasCamaras };

export const CABECERA = 186;
export const REGLA = 28;
export const BARRA = 12;
export const PLEGADA = 14;
export const SEPARACION = 3;

const LISTOS = new Set(['provisorio', 'listo']);

/** A piece is ready when its file is provisional or done. */
export const lista = (m: EstadoMesa, p: Plano) => LISTOS.has(m.datos.archivos[p.a]?.estado as string);

/** The cameras shown, in index order. */
export function camarasMostradas(m: EstadoMesa): number[] {
  return [...m.datos.camaras.keys()].filter((c) => !m.ocultas.has(c));
}

/** Whether the piece is shown in the current view. */
export function mostrada(m: EstadoMesa, p: Plano): boolean {
  if (!lista(m, p) || !m.camVisible(m.datos.archivos[p.a]?.c)) return false;
  const dentro = m.dec.el.get(p.id) === true;
  switch (m.vista) {
    case 'seleccionados':
      return dentro;
    case 'rechazados':
      return !dentro;
    case 'cambios':
      return m.manual.has(p.id);
    default:
      return true;
  }
}

/** A piece's start on the current view's axis, in seconds. */
export function posicion(m: EstadoMesa, p: Plano, vista: Vista = m.vista): number {
  const d = m.dec;
  switch (vista) {
    case 'seleccionados':
      return d.selX.get(p.id) ?? 0;
    case 'rechazados':
      return d.recX.get(p.id) ?? 0;
    case 'cambios':
      return d.camX.get(p.id) ?? 0;
    case 'hora':
      return (m.orden.xr[p.a] ?? 0) + p.i;
    default:
      return (m.orden.xp[p.a] ?? 0) + p.i;
  }
}

/**
 * The pieces as the timeline draws them: pieces of one file pinned the same way by hand that follow each other (at
 * most half a second apart in the file, end to end on the view's axis) are one block, the first standing for the
 * stretch; one removal or rescue that a rebuild cut in two is still one block. Each entry: what to draw, and the
 * ids it stands for.
 */
export function bloquesAMano(m: EstadoMesa, planos: readonly Plano[]): { p: Plano; ids: string[] }[] {
  const salida: { p: Plano; ids: string[] }[] = [];
  const orden = [...planos].sort((x, y) => x.a - y.a || x.i - y.i);
  let previo: { p: Plano; ids: string[]; ultimo: Plano } | undefined;
  for (const q of orden) {
    const pin = m.manual.get(q.id);
    const u = previo?.ultimo;
    // On the axis the next one starts where the last ends, or as far after it as in the file.
    const hueco = u ? posicion(m, q) - (posicion(m, u) + (u.f - u.i)) : 0;
    const sigue = u && pin !== undefined && u.a === q.a && m.manual.get(u.id) === pin && q.i - u.f <= 0.5 && hueco > -0.01 && hueco < q.i - u.f + 0.01;
    if (previo && sigue) {
      // As long as the stretch lasts on the axis.
      previo.p = { ...previo.p, f: previo.p.i + posicion(m, q) + (q.f - q.i) - posicion(m, previo.p) };
      previo.ids.push(q.id);
      previo.ultimo = q;
      continue;
    }
    previo = { p: q, ids: [q.id], ultimo: q };
    salida.push(previo);
  }
  return salida;
}

/** The piece's track in the exported sequence: a stacked angle's, else 0. */
export const pistaDe = (p: Plano): number => (typeof p.pista === 'number' && Number.isFinite(p.pista) ? p.pista : 0);

/** Pieces in the order they are drawn: in the cut's view the higher tracks last, so that what the sequence plays where
 * angles overlap is what shows; elsewhere as they come. */
export function enOrdenDeDibujo<T>(m: EstadoMesa, xs: readonly T[], plano: (x: T) => Plano = (x) => x as Plano): T[] {
  if (m.vista !== 'seleccionados') return [...xs];
  return xs.map((x, k) => ({ x, k, n: pistaDe(plano(x)) })).sort((a, b) => a.n - b.n || a.k - b.k).map((a) => a.x);
}

/** Whether the `cambios` view has nothing to show. */
export const cambiosVacio = (m: EstadoMesa) => m.dec.camX.size === 0;

export type Clase = 'dentro' | 'fuera' | 'ambos';

export interface Pista {
  id: string;
  nombre: string;
  cam: number | undefined;
  tipo: Clase;
  plegada: boolean;
  y: number;
  alto: number;
}

export interface Pistas {
  lista: Pista[];
  total: number;
  desborde: number;
}

interface Base {
  cam: number | undefined;
  tipo: Clase;
}

/** The lanes of a view, bottom to top. */
function bases(m: EstadoMesa, vista: Vista): Base[] {
  if (vista === 'seleccionados') return [{ cam: undefined, tipo: 'dentro' }];
  if (vista === 'rechazados') return [{ cam: undefined, tipo: 'fuera' }];
  if (vista !== 'hora') return [{ cam: undefined, tipo: 'fuera' }, { cam: undefined, tipo: 'dentro' }];
  const cams = camarasMostradas(m);
  if (cams.length > 3) return cams.map((cam) => ({ cam, tipo: 'ambos' as const }));
  return cams.flatMap((cam) => [{ cam, tipo: 'fuera' as const }, { cam, tipo: 'dentro' as const }]);
}

/** The height of an unfolded lane: the view's set height, else what makes the lanes fill the canvas. */
export function altoPista(m: EstadoMesa, H = m.ui.alto, vista: Vista = m.vista): number {
  const fijado = m.altos[vista];
  if (fijado !== undefined) return fijado;
  const b = bases(m, vista);
  const N = b.length;
  const F = vista === 'hora' ? b.filter((x) => x.cam !== undefined && m.plegadas.has(x.cam)).length : 0;
  const libres = N - F || 1;
  return Math.max(30, Math.min(110, (H - REGLA - 16 - 17 * F) / libres - SEPARACION));
}

/** The lanes top to bottom with their place, the stack's total and its overflow. */
export function pistas(m: EstadoMesa, H = m.ui.alto, vista: Vista = m.vista): Pistas {
  const b = bases(m, vista);
  const alto = altoPista(m, H, vista);
  const arriba = b
    .map((x, k) => {
      const plegada = vista === 'hora' && x.cam !== undefined && m.plegadas.has(x.cam);
      return { ...x, nombre: `V${k + 1}`, plegada, alto: plegada ? PLEGADA : alto, id: `${vista}:${x.cam ?? '-'}:${x.tipo}`, y: 0 };
    })
    .reverse();
  const total = arriba.reduce((s, x) => s + x.alto + SEPARACION, 0);
  const cabe = total <= H - 40;
  const desborde = cabe ? 0 : total - (H - 40);
  let y = cabe ? 34 : H - 9 - (total - SEPARACION) + Math.min(desborde, Math.max(0, m.scrollY));
  for (const p of arriba) {
    p.y = y;
    y += p.alto + SEPARACION;
  }
  return { lista: arriba, total, desborde };
}

/**
 * A new canvas height: the stack keeps its top where it stood (its scroll, counted from the bottom, moves by the
 * change of its overflow). Kept from the bottom, a shorter timeline (115 %, the divider dragged down, the window made
 * lower) slid the top lane under the ruler while the bottom one kept its whole height.
 */
export function cambiarAlto(m: EstadoMesa, H: number): void {
  if (H === m.ui.alto) return;
  const antes = pistas(m, m.ui.alto).desborde;
  const ahora = pistas(m, H).desborde;
  m.scrollY = Math.min(ahora, Math.max(0, Math.min(antes, Math.max(0, m.scrollY)) + ahora - antes));
  m.ui.alto = H;
}

/** The lane index (top to bottom) of a piece in the current view, or nothing for a hidden camera. */
export function carril(m: EstadoMesa, p: Plano, vista: Vista = m.vista): number | undefined {
  const dentro = m.dec.el.get(p.id) === true;
  if (vista === 'seleccionados' || vista === 'rechazados') return 0;
  if (vista !== 'hora') return dentro ? 0 : 1;
  const cams = camarasMostradas(m);
  const k = cams.indexOf(m.datos.archivos[p.a]?.c as number);
  if (k < 0) return undefined;
  const N = cams.length > 3 ? cams.length : cams.length * 2;
  return cams.length > 3 ? N - 1 - k : N - 1 - 2 * k - (dentro ? 1 : 0);
}

/** Where every piece moves to: its place on the axis, its lane and whether it is shown. */
export function objetivos(m: EstadoMesa): Map<string, { x: number; y: number; aa: number }> {
  const r = new Map<string, { x: number; y: number; aa: number }>();
  for (const p of m.datos.planos) {
    const y = carril(m, p);
    r.set(p.id, { x: posicion(m, p), y: y ?? 0, aa: y !== undefined && mostrada(m, p) ? 1 : 0 });
  }
  return r;
}

// Time and pixels.

export const utilDe = (W: number) => Math.max(1, W - CABECERA - BARRA - 8);
export const aX = (m: EstadoMesa, t: number) => CABECERA + (t - m.t0) * m.pxs;
export const deX = (m: EstadoMesa, x: number) => m.t0 + (x - CABECERA) / m.pxs;

/** Fits the whole axis with a 1 % margin each side, as a target the frame loop eases to; nothing in an empty `cambios`. */
export function ajustar(m: EstadoMesa, W = m.ui.ancho): void {
  if (m.vista === 'cambios' && cambiosVacio(m)) return;
  const total = m.largoTotal();
  m.cam = { t0: -total * 0.01, pxs: utilDe(W) / (total * 1.02) };
  m.ui.largoAjustado = total;
}

/** Jumps to the camera target at once (what the frame loop reaches by easing). */
export function llegar(m: EstadoMesa): void {
  if (!m.cam) return;
  m.t0 = m.cam.t0;
  m.pxs = m.cam.pxs;
  m.cam = undefined;
}

/** The scale's bounds: 400 px/s at most, the axis at least 0.9/1.05 of the width. */
export const pxsMinimo = (m: EstadoMesa, W = m.ui.ancho) => (0.9 * utilDe(W)) / (m.largoTotal() * 1.05);
const enZoom = (m: EstadoMesa, pxs: number, W = m.ui.ancho) => Math.max(pxsMinimo(m, W), Math.min(pxs, 400));

/**
 * A start held to the axis: never before the fit's 1 % margin (the view never opens on empty time before
 * 00:00:00), and at least half the visible span over the axis at its end.
 */
export function t0EnLimites(m: EstadoMesa, t0: number, pxs = m.pxs, W = m.ui.ancho): number {
  const s = utilDe(W) / pxs;
  const total = m.largoTotal();
  return Math.max(-0.01 * total, Math.min(total - s / 2, t0));
}

/** Keeps `t0` within the axis (`t0EnLimites`). */
export function enLimites(m: EstadoMesa, W = m.ui.ancho): void {
  m.t0 = t0EnLimites(m, m.t0, m.pxs, W);
}

/** A view target within the zoom's bounds and the axis. */
export function vistaEnLimites(m: EstadoMesa, t0: number, pxs: number, W = m.ui.ancho): { t0: number; pxs: number } {
  const p = enZoom(m, pxs, W);
  return { t0: t0EnLimites(m, t0, p, W), pxs: p };
}

/** Zooms by a factor around x, keeping the time under x, within the zoom's bounds (`pxsMinimo`, 400 px/s). */
export function zoom(m: EstadoMesa, k: number, x: number, W = m.ui.ancho): void {
  llegar(m);
  const t = deX(m, x);
  m.pxs = enZoom(m, m.pxs * k, W);
  m.t0 = t - (x - CABECERA) / m.pxs;
  enLimites(m, W);
}

/**
 * Zooms by a factor around the playhead: where it is on screen it stays at its place; off screen it comes to the
 * middle, so the piece being worked on stays in sight.
 */
export function zoomCabezal(m: EstadoMesa, k: number, W = m.ui.ancho): void {
  llegar(m);
  const x = aX(m, m.cabezal);
  const util = utilDe(W);
  const enPantalla = x >= CABECERA && x <= CABECERA + util;
  m.pxs = enZoom(m, m.pxs * k, W);
  m.t0 = m.cabezal - (enPantalla ? x - CABECERA : util / 2) / m.pxs;
  enLimites(m, W);
}

// Lane heights.

const entre = (v: number, a: number, b: number) => Math.min(b, Math.max(a, v));

/** A height set by keyboard: ×1.2 or ÷1.2, 18 to 160 px. */
export function altoTeclado(m: EstadoMesa, mas: boolean): void {
  const h = altoPista(m);
  m.altos[m.vista] = entre(mas ? h * 1.2 : h / 1.2, 18, 160);
}

/** A height set by dragging a header's edge or the wheel over the headers: 20 to 140 px. */
export function altoArrastre(m: EstadoMesa, h: number): void {
  m.altos[m.vista] = entre(h, 20, 140);
}

/** Back to automatic heights: the view's height removed, every camera unfolded, scrolled to the top. */
export function ajustarPistas(m: EstadoMesa, desdeBorde = false): void {
  delete m.altos[m.vista];
  m.plegadas.clear();
  m.scrollY = pistas(m).desborde;
  if (desdeBorde) m.toast('altoAuto');
  m.avisar();
}

// What lies under a time.

export interface Bajo {
  a: number;
  off: number;
  ini: number;
  fin: number;
  clave: string;
}

export function sobreTiempo(m: EstadoMesa, t: number, camPreferida?: number): Bajo | undefined {
  if (m.vista === 'completa' || m.vista === 'hora') {
    const xs = m.vista === 'hora' ? m.orden.xr : m.orden.xp;
    let mejor: { a: number; c: number } | undefined;
    // As for pieces: a file holds its start, and its end only where no file of the view goes on from there.
    for (const hastaElFin of [false, true]) {
      m.datos.archivos.forEach((f, a) => {
        if (!LISTOS.has(f.estado as string) || !m.camVisible(f.c)) return;
        const ini = xs[a] ?? 0;
        const fin = ini + (f.d ?? 0);
        if (t < ini || t > fin || (!hastaElFin && t === fin && fin > ini)) return;
        const c = f.c as number;
        if (!mejor || (mejor.c !== camPreferida && (c === camPreferida || c < mejor.c))) mejor = { a, c };
      });
      if (mejor) break;
    }
    if (!mejor) return undefined;
    const { a } = mejor;
    const ini = xs[a] ?? 0;
    return { a, off: t - ini, ini, fin: ini + (m.datos.archivos[a].d ?? 0), clave: `${m.vista}:${a}` };
  }
  // A piece holds its start, not its end: where two meet, the time is the next one's first frame (as the sequence
  // shows it), and only where nothing follows is a piece's end its own. Where stacked angles overlap, the one on the
  // highest track is under the playhead, as the sequence plays it, until a higher one starts.
  let alFinal: Plano | undefined;
  let arriba: { p: Plano; x: number } | undefined;
  const mostradas = m.datos.planos.filter((p) => mostrada(m, p));
  for (const p of mostradas) {
    const x = posicion(m, p);
    if (t >= x && t < x + (p.f - p.i)) {
      if (!arriba || pistaDe(p) > pistaDe(arriba.p)) arriba = { p, x };
      continue;
    }
    if (!alFinal && Math.abs(t - (x + (p.f - p.i))) < 1e-6) alFinal = p;
  }
  if (arriba) {
    const { p, x } = arriba;
    let fin = x + (p.f - p.i);
    for (const q of mostradas) {
      const xq = posicion(m, q);
      if (pistaDe(q) > pistaDe(p) && xq > t && xq < fin) fin = xq;
    }
    return { a: p.a, off: p.i + t - x, ini: x - p.i, fin, clave: p.id };
  }
  if (!alFinal) return undefined;
  const x = posicion(m, alFinal);
  return { a: alFinal.a, off: alFinal.f, ini: x - alFinal.i, fin: x + (alFinal.f - alFinal.i), clave: alFinal.id };
}

// Views.

type Recuerdo = { a: number; off: number } | undefined;

/** Changes the view: remembers what is under the playhead, lays the new view out and places the playhead there. */
export function cambiarVista(m: EstadoMesa, w: Vista, W = m.ui.ancho, ahora = Date.now()): void {
  if (w === m.vista) return;
  const dejaVacia = m.vista === 'cambios' && cambiosVacio(m);
  const bajo = sobreTiempo(m, m.cabezal);
  const recuerdo: Recuerdo = dejaVacia ? (m.refVacia as Recuerdo) : bajo && { a: bajo.a, off: bajo.off };
  if (m.vista === 'hora') m.relojesAbierto = false;
  m.vista = w;
  // The top lane shows first: the stack is drawn from its bottom, a scroll of its whole overflow brings the top in.
  m.scrollY = pistas(m).desborde;
  m.ui.vistaTocada = false;
  m.ui.largoAjustado = m.largoTotal();
  if (w === 'cambios' && cambiosVacio(m)) {
    m.refVacia = recuerdo;
    m.avisar();
    return;
  }
  const orden = [...m.dec.selX.entries()].sort((a, b) => a[1] - b[1]);
  orden.forEach(([id], n) => {
    const pos = m.pos.get(id);
    if (pos) pos.delay = ahora + Math.min(3 * n, 420);
  });
  ponerCabezal(m, recuerdo, W);
  m.avisar();
}

/** Places the playhead for a remembered file position, then fits or centres it. */
export function ponerCabezal(m: EstadoMesa, r: Recuerdo, W = m.ui.ancho): void {
  if (!r) m.cabezal = 0;
  else {
    const dentro = m.datos.planos.find((p) => p.a === r.a && mostrada(m, p) && r.off >= p.i - 0.001 && r.off <= p.f + 0.001);
    if (dentro) m.cabezal = posicion(m, dentro) + (r.off - dentro.i);
    else if (m.vista === 'completa' || m.vista === 'hora') {
      m.cabezal = (m.vista === 'hora' ? m.orden.xr[r.a] : m.orden.xp[r.a]) + r.off;
    } else {
      const momento = (m.orden.t[r.a] ?? 0) + r.off;
      let mejor: Plano | undefined;
      for (const p of m.datos.planos) {
        if (!mostrada(m, p)) continue;
        if (!mejor || Math.abs(m.tiempo(p) - momento) < Math.abs(m.tiempo(mejor) - momento)) mejor = p;
      }
      m.cabezal = mejor ? posicion(m, mejor) : 0;
      if (mejor) m.foco = { id: mejor.id, cam: m.datos.archivos[mejor.a]?.c ?? 0 };
    }
  }
  llegar(m);
  const total = m.largoTotal();
  const s = utilDe(W) / m.pxs;
  if (s > total * 1.05) {
    ajustar(m, W);
    return;
  }
  m.t0 = Math.min(1.01 * total - s, Math.max(-0.01 * total, m.cabezal - s / 2));
}

/** Brings a piece into sight: to `completa` when the view does not show it, scrolled to centre it. */
export function revelar(m: EstadoMesa, id: string, W = m.ui.ancho, H = m.ui.alto): void {
  const p = m.datos.planos.find((x) => x.id === id);
  if (!p || !m.camVisible(m.datos.archivos[p.a]?.c)) return;
  if (!mostrada(m, p)) {
    if (m.vista === 'completa') return;
    cambiarVista(m, 'completa', W);
  }
  llegar(m);
  const s = utilDe(W) / m.pxs;
  const x = posicion(m, p);
  const largo = p.f - p.i;
  if (x < m.t0 || x + largo > m.t0 + s) m.t0 = largo > s ? x : x + largo / 2 - s / 2;
  const ps = pistas(m, H);
  const k = carril(m, p);
  if (ps.desborde > 0 && k !== undefined) {
    const pista = ps.lista[k];
    const sinScroll = pista.y - Math.min(ps.desborde, Math.max(0, m.scrollY));
    const centro = (REGLA + H) / 2;
    m.scrollY = Math.min(ps.desborde, Math.max(0, centro - (sinScroll + pista.alto / 2)));
  }
  m.ui.vistaTocada = true;
  m.avisar();
}

/** Shows or hides a camera (with Alt: only it, or all again), then lays out, fits and tells. */
export function alternarCamara(m: EstadoMesa, c: number, alt = false): void {
  const n = m.datos.camaras.length;
  if (c < 0 || c >= n) return;
  const mostradas = camarasMostradas(m);
  if (alt) {
    if (mostradas.length === 1 && mostradas[0] === c) {
      m.ocultas.clear();
      m.toast('todasVisibles');
    } else {
      m.ocultas = new Set([...Array(n).keys()].filter((x) => x !== c));
      m.toast('camaraSola', nombreCamara(m, c));
    }
  } else if (m.ocultas.has(c)) {
    m.ocultas.delete(c);
    m.toast('camaraVisible', nombreCamara(m, c));
  } else {
    if (mostradas.length <= 1) return m.toast('unaCamara');
    m.ocultas.add(c);
    m.toast('camaraOculta', nombreCamara(m, c));
  }
  m.recalcular();
  ajustar(m);
}

/** Sets a camera shown or hidden without a notice (the sweep across the toggles). */
export function ponerCamara(m: EstadoMesa, c: number, visible: boolean): void {
  if (visible !== m.ocultas.has(c)) return;
  if (!visible) {
    if (camarasMostradas(m).length <= 1) return m.toast('unaCamara');
    m.ocultas.add(c);
  } else m.ocultas.delete(c);
  m.recalcular();
  ajustar(m);
}

// Labels.

/** HH:MM:SS:FF at the file's rate (25 when unknown). */
/** The strip's timecode: the playhead as HH:MM:SS:FF at 25 fps, or in view `hora` its wall-clock time. The viewer
 * shows the same, so that the two never disagree about where the playhead is. */
export function codigoCabezal(m: EstadoMesa): string {
  if (m.vista !== 'hora') return codigoTiempo(m.cabezal, 25);
  const s = m.orden.segs.find((x) => m.cabezal >= x.d0 && m.cabezal <= x.d0 + (x.r1 - x.r0));
  return s ? horaDelDia(s.r0 + (m.cabezal - s.d0), m.idioma, true) : '--:--:--';
}


const horas = new Map<string, Intl.DateTimeFormat>();

/** The local time of day of an epoch second, hour and minute and optionally seconds. */
export function horaDelDia(epoch: number, idioma: Idioma, conSegundos = false): string {
  const clave = `${idioma}${conSegundos}`;
  let f = horas.get(clave);
  if (!f) {
    f = new Intl.DateTimeFormat(LOCALES[idioma], {
      hour: '2-digit',
      minute: '2-digit',
      hourCycle: idioma === 'es' ? 'h23' : 'h12',
      ...(conSegundos ? { second: '2-digit' } : {}),
    });
    horas.set(clave, f);
  }
  return f.format(new Date(epoch * 1000));
}

/**
 * A search result's meta line: the name, the offset in the clip as m:ss and the time of day. The clock time moves with the
 * offset's rounding (the offset shows the nearest second, a clock truncates), so that the two name the same second.
 */
export function lineaMeta(nombre: string, off: number, abs: number | undefined, idioma: Idioma): string {
  const redondeo = Math.round(Math.max(0, off)) - Math.max(0, off);
  return [nombre, textoTiempo(off), abs !== undefined ? horaDelDia(abs + redondeo, idioma, true) : ''].filter(Boolean).join(' · ');
}

/** Seconds with " s": one decimal below 10 (decimal comma in Spanish), whole above. */
export function textoSegundos(s: number, idioma: Idioma): string {
  const t = Math.abs(s) < 10 ? (Math.round(s * 10) / 10).toFixed(1) : String(Math.round(s));
  return `${idioma === 'es' ? t.replace('.', ',') : t} s`;
}

/** A pause: hours and minutes from an hour, minutes from a minute, else seconds. */
export function textoHueco(s: number): string {
  if (s >= 3600) {
    const min = Math.round(s / 60);
    const h = Math.floor(min / 60);
    const resto = min % 60;
    return resto ? `${h} h ${resto} min` : `${h} h`;
  }
  if (s >= 60) return `${Math.round(s / 60)} min`;
  return `${Math.round(s)} s`;
}

const PASOS = [1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600];

/** The ruler's step: the first that takes at least 80 px. */
export function pasoRegla(pxs: number): number {
  return PASOS.find((p) => p * pxs >= 80) ?? 3600;
}

/** The views in the order of view cycling. */
export const VISTAS_ORDEN: Vista[] = ['hora', 'completa', 'seleccionados', 'rechazados', 'cambios'];
