// Small readings of the table that several workbench features share: a speech's microphone colour for a file, and
// whether a camera's clock asks for review.
import type { ColorMic, Discurso, EstadoMesa } from './tipos.ts';

/** The microphone colour of a file path in a speech. */
export function colorDe(d: Discurso, ruta: string): ColorMic {
  const pieza = d.piezas?.find((p) => p.v === ruta);
  if (pieza?.mic) return 'verde';
  const c = d.mics?.[ruta];
  if (c) return c;
  if (d.manual && d.mic !== 'gris') return 'ambar';
  return d.mic;
}

/** Needs review: doubted (or by time zone), not corrected by hand and not shifted by the user. */
export function revisarCamara(mm: EstadoMesa, c: number): boolean {
  const r = mm.datos.camaras[c]?.reloj;
  return (!!r?.revisar || r?.metodo === 'zona') && r?.metodo !== 'manual' && !(mm.ajusteCam.get(c) ?? 0);
}
