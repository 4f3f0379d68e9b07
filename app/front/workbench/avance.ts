// A clip's progress as the workbench shows it: it never goes back during a run. The engine sends a clip back to
// "cola" once a pass ends (it waits for the next), and a pass's own figure may be revised down; a table read may
// carry a state older than the events already seen. What the page shows keeps the furthest seen.
import type { Archivo } from './tipos.ts';

const EMPEZADO = new Set(['analizando']);

/**
 * A clip event applied to its file: a started clip stays started at its furthest figure until a later state, and one
 * with a provisional result keeps it (and its pieces) while its fine pass waits or runs.
 */
export function avanzarClip(a: Archivo, estado: unknown, pct: unknown): void {
  const empezado = EMPEZADO.has(a.estado);
  const antes = typeof a.pct === 'number' ? a.pct : 0;
  const atras = (empezado && estado === 'cola') || (a.estado === 'provisorio' && (estado === 'cola' || estado === 'analizando'));
  if (typeof estado === 'string' && !atras) a.estado = estado;
  if (a.estado !== 'analizando') {
    if (typeof pct === 'number') a.pct = pct;
    return;
  }
  // A queued state says nothing of how far the clip went.
  const nuevo = estado !== 'cola' && typeof pct === 'number' && Number.isFinite(pct) ? pct : antes;
  a.pct = empezado ? Math.max(antes, nuevo) : nuevo;
}

/** A new table's files take what the page already showed of the same file where the table is behind it. */
export function llevarAvance(anteriores: readonly Archivo[], nuevos: Archivo[]): void {
  const por = new Map(anteriores.map((a) => [a.ruta, a]));
  for (const a of nuevos) {
    const v = por.get(a.ruta);
    if (!v || !(EMPEZADO.has(v.estado) || v.estado === 'provisorio') || (a.estado !== 'cola' && a.estado !== 'analizando')) continue;
    const estado = a.estado;
    const pct = a.pct;
    a.estado = v.estado;
    a.pct = v.pct;
    avanzarClip(a, estado, pct);
  }
}

/**
 * The clips' share of the pill's phase, 0 to 1: a clip done for the phase counts whole, one under way by its figure.
 * `previa` counts preview results as done, `fina` only finished ones; before either, only the figures count. Each
 * clip weighs its length (one of unknown length the mean of the known ones), so that a long take under way moves the
 * figure as it is worked through and a one-second clip does not fill as much of it as an hour.
 */
export function progresoClips(archivos: readonly (Pick<Archivo, 'estado' | 'pct'> & { d?: number })[], fase: 'espera' | 'previa' | 'fina' | 'fin'): number {
  if (!archivos.length) return 0;
  const largo = (a: { d?: number }) => (typeof a.d === 'number' && Number.isFinite(a.d) && a.d > 0 ? a.d : undefined);
  const conocidos = archivos.map(largo).filter((d): d is number => d !== undefined);
  const media = conocidos.length ? conocidos.reduce((x, y) => x + y, 0) / conocidos.length : 1;
  let s = 0;
  let total = 0;
  for (const a of archivos) {
    const peso = largo(a) ?? media;
    total += peso;
    const hecho = a.estado === 'listo' || a.estado === 'falta' || (fase === 'previa' && a.estado === 'provisorio');
    if (hecho || fase === 'fin') s += peso;
    else if (a.estado === 'analizando') s += peso * Math.max(0, Math.min(1, typeof a.pct === 'number' ? a.pct : 0));
  }
  return s / total;
}
