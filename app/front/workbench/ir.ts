// Taking the timeline to a clip or to a moment of a clip: what the clips, speeches, notices and search panels and
// the hand alignment call when the user picks a file or a place in it.
import { cambiarVista, mostrada, ponerCabezal, posicion, utilDe, vistaEnLimites } from './geometria.ts';
import type { ModeloMesa } from './modelo.ts';
import type { Plano } from './tipos.ts';

/** The view's closest zoom; as far as the timeline's own zoom goes. */
const PXS_MAXIMO = 400;

function mostrarCamara(m: ModeloMesa, c: number | null | undefined): void {
  if (typeof c !== 'number' || !m.ocultas.has(c)) return;
  m.ocultas.delete(c);
  m.recalcular();
}

/** The file's pieces the current view shows, in the order of its axis. */
function piezasVistas(m: ModeloMesa, a: number): Plano[] {
  return m.datos.planos.filter((p) => p.a === a && mostrada(m, p)).sort((x, y) => posicion(m, x) - posicion(m, y));
}

const lineal = (m: ModeloMesa) => m.vista === 'completa' || m.vista === 'hora';

/** Where the file starts on the current axis (only meaningful in the two views that lay whole files out). */
const inicioArchivo = (m: ModeloMesa, a: number) => (m.vista === 'hora' ? m.orden.xr[a] : m.orden.xp[a]) ?? 0;

/**
 * Takes the timeline to a file: its camera shown, the playhead on its first piece the view shows (to `completa`
 * with a notice when it shows none), its pieces selected, the view easing to it, playback stopped.
 */
export function irAClip(m: ModeloMesa, a: number, W = m.ui.ancho): void {
  const archivo = m.datos.archivos[a];
  if (!archivo) return;
  mostrarCamara(m, archivo.c);
  let piezas = piezasVistas(m, a);
  if (lineal(m)) {
    m.cabezal = inicioArchivo(m, a) + (piezas[0]?.i ?? 0);
  } else if (piezas.length) {
    m.cabezal = posicion(m, piezas[0]);
  } else {
    m.toast('sinFragmentos', archivo.n);
    cambiarVista(m, 'completa', W);
    piezas = piezasVistas(m, a);
    m.cabezal = inicioArchivo(m, a);
  }
  m.sel = new Set(piezas.map((p) => p.id));
  m.foco = piezas[0] ? { id: piezas[0].id, cam: archivo.c ?? 0 } : undefined;

  // Ease towards the clip: 35 % of the span before the playhead, a span of six clip lengths when it shows fewer;
  // held to the axis and the zoom's bounds (a clip at 00:00:00 does not open the view on a minute before it).
  const util = utilDe(W);
  const pxsAhora = m.cam?.pxs ?? m.pxs;
  const d = archivo.d > 0 ? archivo.d : 0;
  let pxs = pxsAhora;
  if (d > 0 && util / pxsAhora <= 6 * d) pxs = Math.min(PXS_MAXIMO, util / (6 * d));
  m.cam = vistaEnLimites(m, m.cabezal - 0.35 * (util / pxs), pxs, W);
  m.ui.vistaTocada = true;
  m.ui.vel = 0;
  m.avisar();
}

/**
 * Takes the timeline to a moment of a file (an offset into it, s): the view changed when it cannot show that
 * moment, the playhead a second before it so the sentence is heard from its start, the piece there selected, and
 * playback started or stopped as asked. A missing or queued file has no moment to go to.
 */
export function irAMomento(m: ModeloMesa, a: number, offset: number, W = m.ui.ancho, reproducir = false): void {
  const archivo = m.datos.archivos[a];
  if (!archivo || archivo.estado === 'falta' || archivo.estado === 'cola') return;
  mostrarCamara(m, archivo.c);
  const cubre = () => m.datos.planos.find((p) => p.a === a && mostrada(m, p) && offset >= p.i && offset <= p.f);
  if (!lineal(m) && !cubre()) {
    if (m.datos.camaras.length > 1) {
      cambiarVista(m, 'hora', W);
      m.toast('aHoraReal');
    } else {
      cambiarVista(m, 'completa', W);
      m.toast('sinFragmentos', archivo.n);
    }
  }
  const pieza = cubre();
  let off = Math.max(0, offset - 1);
  // In the views that lay pieces end to end the second before may lie outside the piece: hold it to its start.
  if (pieza && !lineal(m)) off = Math.max(off, pieza.i);
  ponerCabezal(m, { a, off }, W);
  m.sel = new Set(pieza ? [pieza.id] : []);
  m.foco = pieza ? { id: pieza.id, cam: archivo.c ?? 0 } : undefined;
  m.ui.vistaTocada = true;
  m.ui.vel = reproducir ? 1 : 0;
  m.avisar();
}
