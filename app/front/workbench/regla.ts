// The timeline's ruler: its ticks and labels (time code, or the hour of the day in the clock view) and the
// playhead's mark on it.
import { aX, CABECERA, codigoTiempo, horaDelDia, pasoRegla, REGLA, textoTiempo } from './geometria.ts';
import type { ModeloMesa } from './modelo.ts';
import { PALETA } from './trazos.ts';

export function pintarRegla(ctx: CanvasRenderingContext2D, m: ModeloMesa, W: number, xc: number | undefined): void {
  ctx.fillStyle = PALETA.regla;
  ctx.fillRect(CABECERA, 0, W - CABECERA, REGLA);
  ctx.fillStyle = PALETA.lineaRegla;
  ctx.fillRect(CABECERA, REGLA - 1, W - CABECERA, 1);
  ctx.font = '11px ui-monospace, monospace';
  for (const k of marcasRegla(m, W, (texto) => ctx.measureText(texto).width)) {
    ctx.fillStyle = PALETA.secundario;
    ctx.fillRect(Math.round(k.x), REGLA - (k.rotulo !== undefined ? 8 : 4), 1, k.rotulo !== undefined ? 8 : 4);
    if (k.rotulo) ctx.fillText(k.rotulo, k.x + 4, 14);
  }
  if (xc !== undefined) {
    ctx.fillStyle = PALETA.oro;
    ctx.beginPath();
    ctx.moveTo(xc - 6, 16);
    ctx.lineTo(xc + 6, 16);
    ctx.lineTo(xc + 6, 23);
    ctx.lineTo(xc, 28);
    ctx.lineTo(xc - 6, 23);
    ctx.closePath();
    ctx.fill();
  }
}

/**
 * The ruler's ticks over the visible span: five to a major step, each at an exact multiple of its step (counted,
 * never added up, so that a long span does not drift below a whole second and read one second early); a major
 * tick carries its label from 0 on (an empty one before 0, and at the right end where its text, `ancho` wide,
 * would run past the canvas: no label cut in half).
 */
export function marcasRegla(m: ModeloMesa, W: number, ancho: (texto: string) => number): { x: number; v: number; rotulo?: string }[] {
  const paso = pasoRegla(m.pxs);
  const menor = paso / 5;
  const hasta = m.t0 + (W - CABECERA) / m.pxs;
  const salida: { x: number; v: number; rotulo?: string }[] = [];
  for (let k = Math.floor(m.t0 / menor); k * menor <= hasta; k++) {
    const x = aX(m, k * menor);
    if (x < 136) continue;
    if (k % 5 !== 0) {
      salida.push({ x, v: k * menor });
      continue;
    }
    const v = (k / 5) * paso;
    const rotulo = v >= 0 ? rotuloRegla(m, v, paso) : '';
    salida.push({ x, v, rotulo: x + 4 + ancho(rotulo) <= W ? rotulo : '' });
  }
  return salida;
}

function rotuloRegla(m: ModeloMesa, v: number, paso: number): string {
  if (m.vista !== 'hora') return codigoTiempo(v, 25, false);
  const segs = m.orden.segs;
  let s = segs[0];
  for (const x of segs) if (x.d0 <= v) s = x;
  if (!s) return '';
  const real = s.r0 + (v - s.d0);
  if (m.reglaTrans) return `+${textoTiempo(real - (segs[0]?.r0 ?? 0))}`;
  return horaDelDia(real, m.idioma, paso < 60);
}
