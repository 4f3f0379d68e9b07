// The edit history's pin changes across rebuilds: which pieces a change acts on now, whether setting one side of an
// entry still changes anything, and the pins an undo or redo set on pieces the table does not have at that moment.
import type { Controles } from './controles.ts';
import * as discursos from './discursos.ts';
import * as relojes from './relojes.ts';
import type { Cambio, Entrada, EstadoMesa, Mesa, Plano } from './tipos.ts';

export type CambioPin = Extract<Cambio, { tipo: 'pin' }>;

/** A pin waiting for its piece: its file and stretch and the value (none releases it). */
export interface PinAusente {
  v: string;
  i: number;
  f: number;
  valor: boolean | undefined;
}

export interface EstadoHistoria extends EstadoMesa {
  hist: Entrada[];
  fut: Entrada[];
  ausentes: Map<string, PinAusente>;
}

const CERCA = 0.01;

/**
 * The pieces a pin change acts on now: its own piece, else the pieces of its file that lie within its stretch (a
 * rebuild cut it in parts). A piece that only holds the stretch (the file marked as one speech) is not one: pinning
 * it pinned the whole file for one piece of it.
 */
export function piezasDe(m: EstadoMesa, c: CambioPin): Plano[] {
  const propia = m.datos.planos.find((p) => p.id === c.id);
  if (propia) return [propia];
  const { v, i, f } = c;
  if (v === undefined || i === undefined || f === undefined) return [];
  const a = m.datos.archivos.findIndex((x) => x.ruta === v);
  if (a < 0) return [];
  return m.datos.planos.filter((p) => p.a === a && p.i >= i - CERCA && p.f <= f + CERCA && p.f > p.i);
}

/** Whether setting one side of an entry changes the model. */
export function cambiaAlgo(m: EstadoHistoria, e: Entrada, lado: 'antes' | 'despues'): boolean {
  return e.some((c) => {
    switch (c.tipo) {
      case 'pin': {
        const v = c[lado];
        const piezas = piezasDe(m, c);
        if (piezas.length) return piezas.some((p) => m.manual.get(p.id) !== v);
        // Not on the table now: a change all the same while its file is, unless it already waits with that value.
        const espera = m.ausentes.get(c.id);
        return c.v !== undefined && m.datos.archivos.some((x) => x.ruta === c.v) && !(espera && espera.valor === v);
      }
      case 'ajustes':
        return (Object.keys(c[lado]) as (keyof Controles)[]).some((k) => c.antes[k] !== c.despues[k] && m.aj[k] !== c[lado][k]);
      case 'reloj':
        return c.c !== relojes.camaraHoraMostrada(m) && (m.ajusteCam.get(c.c) ?? 0) !== (c[lado] ?? 0);
      case 'discurso': {
        const d = m.datos.discursos.find((x) => x.id === c.id);
        return !!d && !d.manual && d.estado !== c[lado];
      }
      case 'manual':
        return discursos.rutasManual(m, c.id) !== discursos.rutasDe(c[lado]);
      default:
        return true;
    }
  });
}

/** Sets one pin change to one side: on its pieces, or waiting for its piece when the table has none of them. */
export function ponerPin(m: EstadoHistoria, c: CambioPin, lado: 'antes' | 'despues'): void {
  const v = c[lado];
  const piezas = piezasDe(m, c);
  for (const p of piezas) {
    if (v === undefined) m.manual.delete(p.id);
    else m.manual.set(p.id, v);
  }
  if (!piezas.length && c.v !== undefined && c.i !== undefined && c.f !== undefined) m.ausentes.set(c.id, { v: c.v, i: c.i, f: c.f, valor: v });
  else m.ausentes.delete(c.id);
}

/** The pin changes of one side as the engine's `fijar` takes them; the pieces sent are marked touched. */
export function pinesDe(m: EstadoHistoria, e: Entrada, lado: 'antes' | 'despues', tocados: Set<string>): unknown[] {
  const salida: unknown[] = [];
  for (const c of e) {
    if (c.tipo !== 'pin') continue;
    const v = c[lado];
    const estado = v === undefined ? 'libre' : v ? 'dentro' : 'fuera';
    const piezas = piezasDe(m, c);
    for (const p of piezas) {
      tocados.add(p.id);
      salida.push({ video_file: m.datos.archivos[p.a]?.ruta, start: p.i, end: p.f, estado });
    }
    if (!piezas.length && m.ausentes.has(c.id)) salida.push({ video_file: c.v, start: c.i, end: c.f, estado });
  }
  return salida;
}

/**
 * A newer revision: a history pin keeps its own piece and stretch, so that an undo or redo finds what covers it then
 * (the pieces a rebuild cut it in, or the piece itself once a later rebuild has it again); moving it to whatever
 * covered it at one rebuild pinned a whole file for one piece of it. It goes when no piece of its file lies over its
 * stretch any more, a speech decision with its speech. Waiting pins whose piece is back are shown on it, touched until the engine shows them.
 */
export function llevarHistoria(m: EstadoHistoria, nueva: Mesa, tocados: Set<string>): void {
  const ids = new Set(nueva.planos.map((p) => p.id));
  const rutas = new Set(nueva.archivos.map((a) => a.ruta));
  const habla = new Set(nueva.discursos.map((d) => d.id));
  // Still on the table: its piece, or a piece of its file over some of its stretch.
  const cubierto = (c: CambioPin) =>
    ids.has(c.id) ||
    (c.v !== undefined && nueva.planos.some((p) => nueva.archivos[p.a]?.ruta === c.v && p.i < c.f! - CERCA && p.f > c.i! + CERCA));
  const llevar = (e: Entrada): Entrada => e.filter((c) => (c.tipo === 'pin' ? cubierto(c) : c.tipo !== 'discurso' || habla.has(c.id)));
  const limpiar = (pila: Entrada[]) => pila.map(llevar).filter((e) => e.length > 0);
  m.hist = limpiar(m.hist);
  m.fut = limpiar(m.fut);
  for (const [id, x] of [...m.ausentes]) {
    if (!rutas.has(x.v)) {
      m.ausentes.delete(id);
      continue;
    }
    const a = nueva.archivos.findIndex((f) => f.ruta === x.v);
    const p = nueva.planos.find((q) => q.id === id || (q.a === a && Math.abs(q.i - x.i) < CERCA && Math.abs(q.f - x.f) < CERCA));
    if (!p) continue;
    m.ausentes.delete(id);
    if (x.valor === undefined) m.manual.delete(p.id);
    else m.manual.set(p.id, x.valor);
    tocados.add(p.id);
  }
}
