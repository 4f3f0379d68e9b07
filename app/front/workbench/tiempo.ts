// The time layout of the files: real starts with each camera's clock shift, the files end to end in shooting order,
// and the real-time axis whose long pauses shrink to a fixed gap.
import type { Archivo, OrdenTiempo, Segmento } from './tipos.ts';

/** A pause of this many seconds or more between shots becomes a gap of `HUECO` seconds on the real-time axis. */
export const PAUSA_LARGA = 120;
export const HUECO = 16;

/** The layout of the files under the per-camera shifts and the shown cameras. */
export function ordenTiempo(
  archivos: readonly Archivo[],
  corrimiento: (c: number | null) => number,
  camVisible: (c: number | null) => boolean,
  clave = '',
): OrdenTiempo {
  const t = archivos.map((a) => (a.t ?? 0) + corrimiento(a.c));
  const ordenT = archivos.map((_, k) => k).sort((x, y) => t[x] - t[y] || x - y);
  const xp = new Array<number>(archivos.length).fill(0);
  const xr = new Array<number>(archivos.length).fill(0);
  const segs: Segmento[] = [];
  let pack = 0;
  let d = 0;
  for (const k of ordenT) {
    const a = archivos[k];
    if (!camVisible(a.c)) continue;
    const dur = a.d ?? 0;
    xp[k] = pack;
    pack += dur;
    const fin = t[k] + dur;
    const ultimo = segs[segs.length - 1];
    if (ultimo && t[k] < ultimo.r1 + PAUSA_LARGA) {
      ultimo.r1 = Math.max(ultimo.r1, fin);
    } else {
      const d0 = ultimo ? ultimo.d0 + (ultimo.r1 - ultimo.r0) + HUECO : 0;
      segs.push({ r0: t[k], r1: fin, d0 });
    }
  }
  for (let k = 0; k < archivos.length; k++) xr[k] = enEjeReal(segs, t[k]);
  const ultimo = segs[segs.length - 1];
  d = ultimo ? ultimo.d0 + (ultimo.r1 - ultimo.r0) : 0;
  return { t, ordenT, xp, segs, xr, totalPack: Math.max(1, pack), totalReal: Math.max(1, d), clave };
}

/** A real moment on the real-time axis: into the last segment not after it, held to that segment. */
export function enEjeReal(segs: readonly Segmento[], real: number): number {
  let s: Segmento | undefined;
  for (const x of segs) {
    if (x.r0 <= real) s = x;
    else break;
  }
  if (!s) s = segs[0];
  if (!s) return 0;
  return s.d0 + Math.min(s.r1 - s.r0, Math.max(0, real - s.r0));
}

const dos = (n: number) => String(n).padStart(2, '0');

/** A time as HH:MM:SS:FF at `fps`, or HH:MM:SS without frames. */
export function codigoTiempo(s: number, fps = 25, conCuadros = true): string {
  const t = Math.max(0, s);
  const entero = Math.floor(t);
  const base = `${dos(Math.floor(entero / 3600))}:${dos(Math.floor((entero % 3600) / 60))}:${dos(entero % 60)}`;
  return conCuadros ? `${base}:${dos(Math.floor((t - entero) * fps + 1e-6))}` : base;
}

/** A length or a time rounded to the whole second, as m:ss, from an hour h:mm:ss (or, with `horas` false, the
 * minutes going on: 75:00). Every m:ss of the page is made here, so a clip reads the same on every screen. */
export function textoTiempo(s: number, horas = true): string {
  const t = Math.round(Math.max(0, s));
  const h = horas ? Math.floor(t / 3600) : 0;
  const mi = Math.floor((t - h * 3600) / 60);
  const se = t % 60;
  return h ? `${h}:${dos(mi)}:${dos(se)}` : `${mi}:${dos(se)}`;
}
