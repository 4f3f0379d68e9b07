// The other angles of a piece in the viewer: the pieces of other shown cameras filmed at the same moment, the frame
// a hover over one shows, and the swap to one of them.
import type { Objetivo } from './medio.ts';
import type { ModeloMesa } from './modelo.ts';
import type { Plano } from './tipos.ts';

/** The pieces of other shown cameras filmed at the same moment as p (0.5 s of overlap), the best per camera. */
export function mismoMomento(m: ModeloMesa, p: Plano): Plano[] {
  const c = m.datos.archivos[p.a]?.c;
  const t0 = m.tiempo(p);
  const t1 = t0 + (p.f - p.i);
  const mejor = new Map<number, { q: Plano; s: number }>();
  for (const q of m.datos.planos) {
    const f = m.datos.archivos[q.a];
    if (!f || typeof f.c !== 'number' || f.c === c || !m.camVisible(f.c)) continue;
    if (f.estado !== 'provisorio' && f.estado !== 'listo') continue;
    const q0 = m.tiempo(q);
    const s = Math.min(t1, q0 + (q.f - q.i)) - Math.max(t0, q0);
    if (s < 0.5) continue;
    const hay = mejor.get(f.c);
    if (!hay || s > hay.s) mejor.set(f.c, { q, s });
  }
  return [...mejor.entries()].sort((x, y) => x[0] - y[0]).map(([, v]) => v.q);
}

/** The frame of q shown when hovering its same-moment button over p. */
export function cuadroAngulo(m: ModeloMesa, p: Plano, q: Plano): Objetivo {
  return { a: q.a, off: q.i + Math.max(0, m.tiempo(p) - m.tiempo(q)), d0: 0, fin: q.f, clave: `alt:${q.id}` };
}

/** Swaps to another angle: q pinned in and, when p is in and no speech, p pinned out, as one entry; q selected. */
export function cambiarAngulo(m: ModeloMesa, p: Plano, q: Plano): void {
  const pDentro = m.dec.el.get(p.id) === true;
  m.cambiarAngulo(q.id, p.id);
  m.sel = new Set([q.id]);
  m.foco = { id: q.id, cam: m.datos.archivos[q.a]?.c ?? 0 };
  const letra = (c: number | null | undefined) => (typeof c === 'number' ? String.fromCharCode(65 + c) : undefined);
  m.toast('angulo', letra(m.datos.archivos[q.a]?.c), pDentro ? letra(m.datos.archivos[p.a]?.c) : undefined);
  m.avisar();
}
