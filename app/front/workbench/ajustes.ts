// The cut panel's logic apart from its drawing: the change cycle with its before/after delta, the animated move of
// the controls to a preset or profile, the marks of what a hovered piece needs, the lists of what stayed out with
// their search, and the figures of the summary.
import { textosPara } from '../texts/index.ts';
import { limiteFragmentos, type Controles } from './controles.ts';
import { decidirPlanos, queFalta } from './decidir.ts';
import type { ModeloMesa } from './modelo.ts';
import type { Decision, Plano } from './tipos.ts';

// The change cycle.

export interface Delta {
  entran: number;
  salen: number;
}

export interface Reloj {
  poner(f: () => void, ms: number): unknown;
  quitar(id: unknown): void;
}

const relojDeLaPagina: Reloj = {
  poner: (f, ms) => setTimeout(f, ms),
  quitar: (id) => clearTimeout(id as ReturnType<typeof setTimeout>),
};

/** How long the delta stays after a change: a released slider or typed value, and an animated one. */
export const TRAS_SOLTAR = 1800;
export const TRAS_ANIMAR = 2200;

/**
 * One change of the controls at a time: it starts with a snapshot of what is chosen, follows the delta while the
 * table's revision is the snapshot's (a new revision freezes it), and at its end records the change and settles.
 */
export class CicloCambio {
  visible = false;
  arrastrando = false;
  private foto: { ids: Set<string>; rev: number } | undefined;
  private ultimo: Delta = { entran: 0, salen: 0 };
  private temporizador: unknown;

  constructor(
    private readonly m: ModeloMesa,
    private readonly asentar: () => void,
    private readonly alCambiar: () => void = () => {},
    private readonly reloj: Reloj = relojDeLaPagina,
  ) {}

  empezar(): void {
    this.quitarTemporizador();
    const ids = new Set<string>();
    for (const [id, dentro] of this.m.dec.el) if (dentro) ids.add(id);
    this.foto = { ids, rev: this.m.datos.rev };
    this.ultimo = { entran: 0, salen: 0 };
    this.visible = true;
    this.alCambiar();
  }

  /** What entered and left since the start; the last value once the table moved on. */
  delta(): Delta {
    const f = this.foto;
    if (!f || this.m.datos.rev !== f.rev) return this.ultimo;
    let entran = 0;
    let salen = 0;
    for (const [id, dentro] of this.m.dec.el) if (dentro && !f.ids.has(id)) entran++;
    for (const id of f.ids) if (this.m.dec.el.get(id) !== true) salen++;
    this.ultimo = { entran, salen };
    return this.ultimo;
  }

  /** The end: recorded and settled now; only the delta's hiding waits. */
  terminar(demora: number): void {
    this.arrastrando = false;
    this.quitarTemporizador();
    this.temporizador = this.reloj.poner(() => {
      this.temporizador = undefined;
      this.visible = false;
      this.alCambiar();
    }, demora);
    // A change that moved nothing needs no rebuild, unless an earlier save failed: a release retries it.
    if (!this.m.anotarAjustes() && this.m.ui.sinAsentar) this.asentar();
  }

  soltar(): void {
    this.quitarTemporizador();
  }

  private quitarTemporizador(): void {
    if (this.temporizador !== undefined) this.reloj.quitar(this.temporizador);
    this.temporizador = undefined;
  }
}

// The animation of the controls.

export interface Cuadros {
  ahora(): number;
  pedir(f: () => void): unknown;
  cancelar(id: unknown): void;
}

const cuadrosDeLaPagina: Cuadros = {
  ahora: () => performance.now(),
  pedir: (f) => requestAnimationFrame(() => f()),
  cancelar: (id) => cancelAnimationFrame(id as number),
};

const CONTINUOS = ['mov', 'foc', 'luz', 'exi', 'dur'] as const;

interface Animacion {
  id: unknown;
  terminar: () => void;
  cuadros: Cuadros;
}
const animaciones = new WeakMap<ModeloMesa, Animacion>();

/** Ease in and out: 2t² to the middle, then its mirror. */
export const suavizar = (t: number) => (t < 0.5 ? 2 * t * t : 1 - (2 - 2 * t) ** 2 / 2);

/**
 * Moves the model's controls to a target over `ms`: the continuous ones eased, the stepped `frag` and `cont` at the
 * end; every frame recomputes the cut. A new animation on the same model cancels the running one where it stands.
 */
export function animarControles(m: ModeloMesa, destino: Controles, ms = 450, fin: () => void = () => {}, cuadros: Cuadros = cuadrosDeLaPagina): void {
  cancelarAnimacion(m);
  const inicio = { ...m.aj };
  const t0 = cuadros.ahora();
  const a: Animacion = { id: undefined, cuadros, terminar: () => {} };
  const paso = (final: boolean) => {
    const t = final ? 1 : Math.min(1, (cuadros.ahora() - t0) / Math.max(1, ms));
    if (t >= 1) {
      animaciones.delete(m);
      m.moverAjustes({ ...destino });
      fin();
      return;
    }
    const e = suavizar(t);
    const aj = { ...inicio };
    for (const k of CONTINUOS) aj[k] = inicio[k] + e * (destino[k] - inicio[k]);
    m.moverAjustes(aj);
    a.id = cuadros.pedir(() => paso(false));
  };
  a.terminar = () => paso(true);
  animaciones.set(m, a);
  a.id = cuadros.pedir(() => paso(false));
}

/** Stops the running animation where it is (its completion is not called). */
function cancelarAnimacion(m: ModeloMesa): void {
  const a = animaciones.get(m);
  if (!a) return;
  a.cuadros.cancelar(a.id);
  animaciones.delete(m);
}

/** Leaving the panel: the running animation jumps to its end, completion included. */
export function terminarAnimacion(m: ModeloMesa): void {
  const a = animaciones.get(m);
  if (!a) return;
  a.cuadros.cancelar(a.id);
  a.terminar();
}

export const animando = (m: ModeloMesa) => animaciones.has(m);

// What a hovered piece needs.

export type Necesarios = Partial<Record<'mov' | 'foc' | 'luz' | 'exi' | 'dur' | 'frag', number>>;

/** For a piece under the pointer that is out, not pinned and shown: the value each control needs (above 1: none). */
export function queNecesita(m: ModeloMesa, id: string | undefined): Necesarios {
  if (id === undefined) return {};
  const p = m.datos.planos.find((x) => x.id === id);
  if (!p || !m.visible(p) || m.dec.el.get(id) || m.manual.has(id)) return {};
  const dur = typeof m.datos.ajustes?.dur === 'number' ? m.datos.ajustes.dur : 0.5;
  const r: Necesarios = {};
  for (const n of queFalta(p, p.f - p.i, m.aj, m.datos.durMin, m.dec.rango.get(id), dur)) if (n.k) r[n.k] = n.necesita;
  return r;
}

/** Where a mark at value v (0..1) sits on a slider's track, as CSS: the knob's travel is 16 px shorter. */
export const izquierdaMarca = (v: number, medio = 7) => `calc(${v * 100}% - ${16 * v - medio}px)`;

// What stayed out.

export type Motivo = 'solo_mano' | 'corto' | 'limite_por_clip' | 'menos_interesante' | (string & {});

export interface ItemFuera {
  id: string;
  motivo: Motivo;
  frase: string | undefined;
  archivo: string;
}

export interface GrupoFuera {
  motivo: Motivo;
  items: ItemFuera[];
}

export interface ListasFuera {
  rechazados: GrupoFuera[];
  sinUsar: GrupoFuera[];
  nRechazados: number;
  nSinUsar: number;
}

function motivoDe(m: ModeloMesa, p: Plano): Motivo {
  if (m.manual.has(p.id)) return 'solo_mano';
  if (p.corto) return 'corto';
  const rango = m.dec.rango.get(p.id);
  if (rango !== undefined && rango >= limiteFragmentos(m.aj.frag)) return 'limite_por_clip';
  if (typeof p.g === 'string' && p.g) return p.g;
  return 'menos_interesante';
}

/** Groups by reason, largest group first; equal sizes keep the order their first item came in. */
function agrupar(items: ItemFuera[]): GrupoFuera[] {
  const grupos = new Map<string, GrupoFuera>();
  for (const it of items) {
    let g = grupos.get(it.motivo);
    if (!g) grupos.set(it.motivo, (g = { motivo: it.motivo, items: [] }));
    g.items.push(it);
  }
  return [...grupos.values()].map((g, k) => ({ g, k })).sort((a, b) => b.g.items.length - a.g.items.length || a.k - b.k).map((x) => x.g);
}

/** Whether a piece out of the cut is set aside (Unused: removed or pinned out by hand, or far from entering) rather
 * than rejected (Rejected: close to entering). The clip list counts by the same rule as the panel's folders. */
export function vaASinUsar(m: Pick<ModeloMesa, 'manual'>, p: Plano): boolean {
  return m.manual.has(p.id) || p.g === 'quitado' || p.carpeta === 'sin_usar';
}

/** The rejected pieces (closest to entering first) and the ones set aside, both grouped by reason. */
export function listasFuera(m: ModeloMesa): ListasFuera {
  const rech: { it: ItemFuera; d: number; k: number }[] = [];
  const sin: ItemFuera[] = [];
  const en = m.idioma === 'en';
  m.datos.planos.forEach((p, k) => {
    if (!m.visible(p) || m.dec.el.get(p.id)) return;
    const frase = (en ? p.frase_en : undefined) ?? p.frase ?? undefined;
    const it: ItemFuera = { id: p.id, motivo: motivoDe(m, p), frase: frase || undefined, archivo: m.datos.archivos[p.a]?.n ?? '' };
    if (vaASinUsar(m, p)) sin.push(it);
    else rech.push({ it, d: typeof p.distancia === 'number' ? p.distancia : Infinity, k });
  });
  rech.sort((a, b) => (a.d === b.d ? a.k - b.k : a.d - b.d));
  const r = rech.map((x) => x.it);
  return { rechazados: agrupar(r), sinUsar: agrupar(sin), nRechazados: r.length, nSinUsar: sin.length };
}

/** A group's label: pieces removed by hand have their own, the rest read as the timeline's groups. */
export function etiquetaMotivo(m: ModeloMesa, motivo: Motivo): string {
  const t = textosPara(m.idioma).mesa;
  if (motivo === 'solo_mano') return t.panel.aMano;
  return (t.lienzo.grupos as Record<string, string>)[motivo] ?? motivo;
}

/** Text for searching: trimmed, without accents, lower case. */
export const plegarTexto = (s: string) =>
  s
    .trim()
    .normalize('NFD')
    .replace(/\p{M}/gu, '')
    .toLowerCase();

/** The groups with only the items whose file name, or phrase (or, without one, reason label), hold the text. */
export function buscarFuera(m: ModeloMesa, grupos: GrupoFuera[], texto: string): GrupoFuera[] {
  const q = plegarTexto(texto);
  if (!q) return grupos;
  const salida: GrupoFuera[] = [];
  for (const g of grupos) {
    const etiqueta = plegarTexto(etiquetaMotivo(m, g.motivo));
    const items = g.items.filter((it) => plegarTexto(it.archivo).includes(q) || (it.frase !== undefined ? plegarTexto(it.frase).includes(q) : etiqueta.includes(q)));
    if (items.length) salida.push({ motivo: g.motivo, items });
  }
  return salida;
}

// The summary.

export interface Cifras {
  elegidos: number;
  segundos: number;
  porciento: number;
}

// The decision with every camera counted, per decision: worked out again only when the decision changes.
const completas = new WeakMap<Decision, Decision>();

/** The decision as the export lays it out, every camera counted however many the timeline hides. */
export function decisionCompleta(m: ModeloMesa): Decision {
  let d = completas.get(m.dec);
  if (d === undefined) {
    const todas = m.datos.archivos.every((a) => typeof a.c === 'number') && m.ocultas.size === 0;
    d = todas ? m.dec : decidirPlanos(m.datos, m.aj, m.manual, (x) => m.tiempo(x), () => true, (x) => m.visible(x));
    completas.set(m.dec, d);
  }
  return d;
}

/** The cut's length as the export lays it out: the angles of one speech stacked, every camera counted, its stills in. */
const largoCorte = (m: ModeloMesa): number => decisionCompleta(m).corteSecuencia;

export function cifras(m: ModeloMesa): Cifras {
  const segundos = largoCorte(m);
  const total = m.datos.archivos.reduce((s, a) => s + (a.d > 0 ? a.d : 0), 0);
  return { elegidos: m.dec.conteoSecuencia, segundos, porciento: total > 0 ? Math.round((segundos / total) * 100) : 0 };
}

/** The pins by hand: how many pieces of the table are pinned in and out. */
export function fijos(m: ModeloMesa): { sumados: number; quitados: number; ids: string[] } {
  // Pieces of the table, as the buttons, the toasts and the clip list count them.
  const n = (v: boolean) => m.datos.planos.filter((p) => m.manual.get(p.id) === v).length;
  return { sumados: n(true), quitados: n(false), ids: [...m.manual.keys()] };
}
