// The workbench screen's small rules: the resize edges and the details button's width, the tips of the summary
// and export buttons, the help menu's place, the new-speeches strip and the area under the pointer.
import type { Fase } from './pildora.ts';
import type { AreaMesa } from './contexto.tsx';

export type Borde = 'bordeClips' | 'bordePanel' | 'divisor';

export interface Medidas {
  anchoClips: number;
  anchoPanel: number;
  altoTl: number;
}

export const INICIALES: Medidas = { anchoClips: 260, anchoPanel: 340, altoTl: 410 };

export const CAMPO: Record<Borde, keyof Medidas> = { bordeClips: 'anchoClips', bordePanel: 'anchoPanel', divisor: 'altoTl' };

/** The bounds of an edge's size in a window, given the current sizes. */
export function limites(b: Borde, ventana: { ancho: number; alto: number }, m: Medidas): { min: number; max: number } {
  if (b === 'bordeClips') return { min: 0, max: ventana.ancho - 250 - m.anchoPanel - 10 };
  if (b === 'bordePanel') return { min: 260, max: 0.4 * ventana.ancho };
  return { min: 200, max: ventana.alto - 200 };
}

/** The new size while dragging: the start plus the travel times the edge's sign, clamped (the minimum wins). */
export function arrastrarBorde(b: Borde, inicio: number, recorrido: { dx: number; dy: number }, ventana: { ancho: number; alto: number }, m: Medidas): number {
  const v = b === 'bordeClips' ? inicio + recorrido.dx : b === 'bordePanel' ? inicio - recorrido.dx : inicio - recorrido.dy;
  const { min, max } = limites(b, ventana, m);
  return Math.max(min, Math.min(max, v));
}

/** The clips panel's details button: back to 260 px from a wide list, else as wide as allowed up to 1000 px. */
export function anchoDetalles(ventana: { ancho: number; alto: number }, m: Medidas): number {
  if (m.anchoClips >= 330) return 260;
  const { min, max } = limites('bordeClips', ventana, m);
  return Math.max(min, Math.min(max, 1000));
}

export type Bloqueo = 'cola' | 'espera' | 'corte';

/** Which tip the summary or export button carries. */
export function varianteTip(listo: boolean, razon: Bloqueo | undefined, fase: Fase): 'Listo' | 'Cola' | 'SinCorte' | 'Espera' | 'Tip' {
  if (listo) return razon === 'cola' ? 'Cola' : razon === 'corte' ? 'SinCorte' : razon ? 'Espera' : 'Listo';
  return fase === 'fin' ? 'Espera' : 'Tip';
}

/** The help menu: 6 px under its button, its left edge kept inside the window. */
export function lugarMenuAyuda(ventanaAncho: number, boton: { right: number; bottom: number }): { left: number; top: number } {
  return { left: Math.min(ventanaAncho - 262, boton.right - 250), top: boton.bottom + 6 };
}

/** The speeches awaiting review that the strip still announces (none while the panel is open). */
export function franjaPendientes(esperan: readonly string[], descartados: ReadonlySet<string>, panelAbierto: boolean): string[] {
  return panelAbierto ? [] : esperan.filter((id) => !descartados.has(id));
}

/** The area nearest a point: inside one, that one; else the one whose box lies closest. */
export function areaCercana(x: number, y: number, cajas: readonly { area: AreaMesa; left: number; top: number; right: number; bottom: number }[]): AreaMesa | undefined {
  let mejor: AreaMesa | undefined;
  let dist = Infinity;
  for (const c of cajas) {
    if (c.right <= c.left || c.bottom <= c.top) continue;
    const dx = x < c.left ? c.left - x : x > c.right ? x - c.right : 0;
    const dy = y < c.top ? c.top - y : y > c.bottom ? y - c.bottom : 0;
    const d = Math.hypot(dx, dy);
    if (d < dist) {
      dist = d;
      mejor = c.area;
    }
  }
  return mejor;
}
