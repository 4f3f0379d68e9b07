// The clocks panel's correction field as a small state machine per camera: dragging sideways, typing with Enter or
// leaving to apply, Escape to restore, the arrows while the text is untouched, and changes from elsewhere.
import type { ModeloMesa } from './modelo.ts';
import { anotarReloj, camaraHoraMostrada, correrReloj, escribirReloj, fpsDe, pasoReloj, textoCorrimiento } from './relojes.ts';

export interface CampoReloj {
  /** The text typed, while the user is typing. */
  texto?: string;
  /** The text shown when the field took the focus. */
  alEnfocar?: string;
  mal: boolean;
  arrastre?: { x0: number; inicio: number; movido: boolean };
  /** The correction last seen, to tell a change from elsewhere. */
  visto?: number;
}

export const campoNuevo = (): CampoReloj => ({ mal: false });

/** The time-of-day camera's clock is the reference: its field is fixed. */
export const campoFijo = (m: ModeloMesa, c: number) => c === camaraHoraMostrada(m);

const mostrado = (m: ModeloMesa, c: number) => textoCorrimiento(m.ajusteCam.get(c) ?? 0, m.idioma);

/** The field's text: what is typed, else the formatted correction. */
export const textoCampo = (m: ModeloMesa, c: number, f: CampoReloj) => f.texto ?? mostrado(m, c);

/** A press on the field while it has no focus starts a drag (answers true: the press must not focus it). */
export function pulsarCampo(m: ModeloMesa, c: number, f: CampoReloj, x: number, enfocado: boolean): boolean {
  if (enfocado || campoFijo(m, c)) return false;
  f.arrastre = { x0: x, inicio: m.ajusteCam.get(c) ?? 0, movido: false };
  return true;
}

/** Past 3 px the correction follows the travel: a frame per pixel, a second with Shift. */
export function moverCampo(m: ModeloMesa, c: number, f: CampoReloj, x: number, shift: boolean): void {
  const a = f.arrastre;
  if (!a) return;
  const dx = x - a.x0;
  if (!a.movido && Math.abs(dx) <= 3) return;
  a.movido = true;
  correrReloj(m, c, a.inicio + dx * (shift ? 1 : 1 / fpsDe(m, c)));
}

/** The release: a drag becomes one recorded change; a press that did not move asks to focus and select. */
export function soltarCampo(m: ModeloMesa, c: number, f: CampoReloj): 'enfocar' | 'corrido' | undefined {
  const a = f.arrastre;
  if (!a) return undefined;
  f.arrastre = undefined;
  if (!a.movido) return 'enfocar';
  anotarReloj(m, c, a.inicio);
  f.visto = m.ajusteCam.get(c) ?? 0;
  return 'corrido';
}

export function enfocarCampo(m: ModeloMesa, c: number, f: CampoReloj): void {
  f.alEnfocar = textoCampo(m, c, f);
}

export function escribirCampo(f: CampoReloj, texto: string): void {
  f.texto = texto;
}

/** Enter or leaving: a changed text is applied through the parser, or kept and marked when it does not read. */
export function aplicarCampo(m: ModeloMesa, c: number, f: CampoReloj): void {
  if (f.texto === undefined) return;
  if (f.texto === f.alEnfocar || campoFijo(m, c)) {
    if (!f.mal) f.texto = undefined;
    return;
  }
  if (escribirReloj(m, c, f.texto)) {
    f.texto = undefined;
    f.mal = false;
    f.visto = m.ajusteCam.get(c) ?? 0;
    f.alEnfocar = mostrado(m, c);
  } else {
    f.mal = true;
  }
}

/** Escape: the text shown at focus comes back, unmarked. */
export function restaurarCampo(f: CampoReloj): void {
  f.texto = undefined;
  f.mal = false;
}

/** ↑ and ↓ move by a second (a minute with Shift) while the text is untouched; answers whether they did. */
export function flechaCampo(m: ModeloMesa, c: number, f: CampoReloj, arriba: boolean, shift: boolean): boolean {
  if (f.texto !== undefined && f.texto !== f.alEnfocar) return false;
  const paso = (arriba ? 1 : -1) * (shift ? 60 : 1);
  if (!pasoReloj(m, c, paso as 1 | -1 | 60 | -60)) return false;
  f.texto = undefined;
  f.mal = false;
  f.visto = m.ajusteCam.get(c) ?? 0;
  f.alEnfocar = mostrado(m, c);
  return true;
}

/** A correction changed from elsewhere while the field has no focus: typing and the mark are dropped. */
export function seguirCampo(m: ModeloMesa, c: number, f: CampoReloj, enfocado: boolean): void {
  const v = m.ajusteCam.get(c) ?? 0;
  if (f.visto === undefined) f.visto = v;
  if (v === f.visto) return;
  f.visto = v;
  if (!enfocado) restaurarCampo(f);
}
