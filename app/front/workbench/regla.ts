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
  const paso = pasoRegla(m.pxs);
  const menor = paso / 5;
  ctx.font = '11px ui-monospace, monospace';
  const desde = Math.floor(m.t0 / menor) * menor;
  const hasta = m.t0 + (W - CABECERA) / m.pxs;
  for (let v = desde; v <= hasta; v += menor) {
    const x = aX(m, v);
    if (x < 136) continue;
    const mayor = Math.abs(v / paso - Math.round(v / paso)) < 1e-6;
    ctx.fillStyle = PALETA.secundario;
    ctx.fillRect(Math.round(x), REGLA - (mayor ? 8 : 4), 1, mayor ? 8 : 4);
    if (mayor && v >= 0) ctx.fillText(rotuloRegla(m, v, paso), x + 4, 14);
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
