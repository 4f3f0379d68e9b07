// The other angles of a piece in the viewer: the pieces of other shown cameras filmed at the same moment, the frame
// a hover over one shows, and the swap to one of them.
import { sobreTiempo } from './geometria.ts';
import type { Objetivo } from './medio.ts';
import { nombreCamara } from './lecturas.ts';
import type { ModeloMesa } from './modelo.ts';
import type { Plano } from './tipos.ts';

/** The timeline time of the playhead when it lies on p (nothing when it lies elsewhere). */
function momentoEn(m: ModeloMesa, p: Plano): number | undefined {
  const b = sobreTiempo(m, m.cabezal, m.datos.archivos[p.a]?.c ?? undefined);
  if (!b || b.a !== p.a || b.off < p.i - 0.001 || b.off > p.f + 0.001) return undefined;
  return (m.orden.t[p.a] ?? 0) + b.off;
}

/**
 * The pieces of other shown cameras filmed at the same moment as p (0.5 s of overlap), the best per camera. With
 * the playhead on p, the moment is the playhead's: only a camera whose clip is rolling then is offered (one whose
 * clip overlaps the piece but ended before the playhead has nothing to show there).
 */
export function mismoMomento(m: ModeloMesa, p: Plano): Plano[] {
  const c = m.datos.archivos[p.a]?.c;
  const t0 = m.tiempo(p);
  const t1 = t0 + (p.f - p.i);
  const ahora = momentoEn(m, p);
  const mejor = new Map<number, { q: Plano; s: number }>();
  for (const q of m.datos.planos) {
    const f = m.datos.archivos[q.a];
    if (!f || typeof f.c !== 'number' || f.c === c || !m.camVisible(f.c)) continue;
    if (f.estado !== 'provisorio' && f.estado !== 'listo') continue;
    if (ahora !== undefined) {
      const ini = m.orden.t[q.a] ?? 0;
      if (ahora < ini || ahora > ini + (f.d ?? 0)) continue;
    }
    const q0 = m.tiempo(q);
    const s = Math.min(t1, q0 + (q.f - q.i)) - Math.max(t0, q0);
    if (s < 0.5) continue;
    const hay = mejor.get(f.c);
    if (!hay || s > hay.s) mejor.set(f.c, { q, s });
  }
  return [...mejor.entries()].sort((x, y) => x[0] - y[0]).map(([, v]) => v.q);
}

/** The frame of q shown when hovering its same-moment button over p: at the playhead when it lies on p. */
export function cuadroAngulo(m: ModeloMesa, p: Plano, q: Plano): Objetivo {
  const ahora = momentoEn(m, p);
  const off = ahora !== undefined ? ahora - (m.orden.t[q.a] ?? 0) : q.i + Math.max(0, m.tiempo(p) - m.tiempo(q));
  return { a: q.a, off, d0: 0, fin: Math.max(q.f, off), clave: `alt:${q.id}` };
}

/** Swaps to another angle: q pinned in and, when p is in and no speech, p pinned out, as one entry; q selected. */
export function cambiarAngulo(m: ModeloMesa, p: Plano, q: Plano): void {
  const pDentro = m.dec.el.get(p.id) === true;
  m.cambiarAngulo(q.id, p.id);
  m.sel = new Set([q.id]);
  m.foco = { id: q.id, cam: m.datos.archivos[q.a]?.c ?? 0 };
  const nombre = (c: number | null | undefined) => (typeof c === 'number' ? nombreCamara(m, c) : undefined);
  m.toast('angulo', nombre(m.datos.archivos[q.a]?.c), pDentro ? nombre(m.datos.archivos[p.a]?.c) : undefined);
  m.avisar();
}
