// The seven review controls: their migration from older forms, presets, the duration scale and its two-handled
// range, the words and numbers shown beside the sliders, typed values and the length histogram.
import type { Controles } from '../nucleo/cola.ts';
import type { Idioma } from '../texts/formatos.ts';

export type { Controles } from '../nucleo/cola.ts';

export const CLAVES: (keyof Controles)[] = ['mov', 'foc', 'luz', 'exi', 'dur', 'frag', 'cont'];
export const CALIDAD = ['mov', 'foc', 'luz', 'exi'] as const;
export type Calidad = (typeof CALIDAD)[number];

/** The engine refuses a `dur` below this; the longest minimum is therefore 32 × `durMin`. */
export const DUR_MAS_BAJO = -2;

type Objeto = Record<string, unknown>;
const esObjeto = (x: unknown): x is Objeto => !!x && typeof x === 'object' && !Array.isArray(x);

/** An older `nit` stands for both `foc` and `luz` (keys already present win); the result is a new object. */
function partirNit(o: Objeto): Objeto {
  if (!('nit' in o)) return { ...o };
  const { nit, ...resto } = o;
  return { foc: nit, luz: nit, ...resto };
}

/** Controls as stored or published, in today's form: `nit` split, `cont` 1 by default, `dur` at most 0.5. */
export function migrarControles<T = Objeto>(c: unknown): T {
  if (!esObjeto(c)) return c as T;
  const r = partirNit(c);
  if (!('cont' in r) || r.cont === undefined || r.cont === null) r.cont = 1;
  if (typeof r.dur === 'number' && r.dur > 0.5) r.dur = 0.5;
  return r as T;
}

/** A piece's quality ratios in today's form (`nit` split into `foc` and `luz`). */
export function migrarRazones<T>(r: T): T {
  return (esObjeto(r) && 'nit' in r ? partirNit(r) : r) as T;
}

/** Whether every key of the first differs from the second by less than 0.001. */
export function igualesControles(a: Controles, b: Controles): boolean {
  return CLAVES.every((k) => Math.abs(a[k] - b[k]) < 0.001);
}

export const RECOMENDADO: Controles = { mov: 0.5, foc: 0.5, luz: 0.5, exi: 0.5, dur: 0.5, frag: 3, cont: 1 };

export type Preset = 'estricto' | 'recomendado' | 'permisivo';
export const PRESETS: Record<Preset, Controles> = {
  estricto: { mov: 0.35, foc: 0.35, luz: 0.35, exi: 0.35, dur: 0.5, frag: 3, cont: 1 },
  recomendado: { ...RECOMENDADO },
  permisivo: { mov: 0.6, foc: 0.6, luz: 0.6, exi: 0.6, dur: 0.5, frag: 3, cont: 1 },
};
export const ORDEN_PRESETS: Preset[] = ['estricto', 'recomendado', 'permisivo'];

/** The controls as they stand on a page, before and after a change, and as the engine holds them as far as it knows. */
export interface AjustesDePagina {
  aj: Controles;
  ajBase: Controles;
  ajGuardados: Controles;
}

/** The controls the page changed from those stored, taken as stored now (the queue sends them); nothing when none. */
export function porGuardar(p: AjustesDePagina): Partial<Controles> | undefined {
  const r: Partial<Controles> = {};
  for (const k of CLAVES) if (p.aj[k] !== p.ajGuardados[k]) r[k] = p.aj[k];
  if (!Object.keys(r).length) return undefined;
  Object.assign(p.ajGuardados, r);
  return r;
}

/**
 * The controls a newer revision was built with, where they moved from the one before (another window, a terminal,
 * or the page's own save): stored, and shown where the page has no change of its own waiting (which stays, and goes).
 */
export function tomarPublicados(p: AjustesDePagina, antes: Controles, ahora: Controles): void {
  for (const k of CLAVES) {
    if (ahora[k] === antes[k]) continue;
    const propio = p.aj[k] !== p.ajGuardados[k];
    p.ajGuardados[k] = ahora[k];
    if (propio) continue;
    p.aj[k] = ahora[k];
    p.ajBase[k] = ahora[k];
  }
}

/** One side of a change of the controls, on the controls only it changed: what another window set since stays. */
export function ladoDe(aj: Controles, antes: Controles, despues: Controles, lado: Controles): Controles {
  const r = { ...aj };
  for (const k of CLAVES) if (antes[k] !== despues[k]) r[k] = lado[k];
  return r;
}

/** The first preset equal to the controls, or nothing. */
export function presetActivo(c: Controles): Preset | undefined {
  return ORDEN_PRESETS.find((p) => igualesControles(PRESETS[p], c));
}

/** Whether an object holds the seven controls as finite numbers. */
export function sonControles(c: unknown): c is Controles {
  return esObjeto(c) && CLAVES.every((k) => typeof c[k] === 'number' && Number.isFinite(c[k]));
}

// Limits.

/** The limit on a quality ratio at slider value v (0.5 is the recommended limit, 1). */
export const limite = (v: number) => 0.5 * 4 ** v;

/** The minimum shot length at duration value d. */
export const minimoDe = (durMin: number, d: number) => durMin * 2 ** ((0.5 - d) * 2);

/** The per-file limit of fragments: 1, 2, 3 or none for `frag` 0..3. */
export function limiteFragmentos(frag: number): number {
  const n = Math.round(frag);
  return n <= 0 ? 1 : n === 1 ? 2 : n === 2 ? 3 : Infinity;
}

// The duration scale and lengths.

export const escalaDuracion: readonly number[] = [2, 3, 4, 5, 6, 8, 10, 15, 20, 30, 45, 60, Infinity];

/** The seconds a `cont` code stands for (Infinity: no limit). */
export function segundosCont(cont: number): number {
  if (cont < 0) return -cont;
  if (cont === 0) return 25;
  if (cont === 1) return Infinity;
  if (cont === 2) return 10;
  if (cont === 3) return 60;
  return cont;
}

/** The `cont` code of a number of seconds. */
export function codigoCont(s: number): number {
  if (!Number.isFinite(s) || s >= 3600) return 1;
  return -Math.max(2, Math.round(s));
}

const redondear3 = (x: number) => Math.round(x * 1000) / 1000;

function limitesMinimo(durMin: number): [number, number] {
  return [Math.max(2, durMin), Math.min(60, 32 * durMin)];
}

/** The minimum length the controls show, in seconds (unrounded). */
export function minimoMostrado(aj: Controles, durMin: number): number {
  const [bajo, alto] = limitesMinimo(durMin);
  return Math.min(alto, Math.max(bajo, minimoDe(durMin, aj.dur)));
}

/** The maximum length shown: the larger of `cont`'s seconds and the shown minimum (Infinity: no limit). */
export function maximoMostrado(aj: Controles, durMin: number): number {
  return Math.max(segundosCont(aj.cont), minimoMostrado(aj, durMin));
}

/** A length as shown beside the controls: the nearest whole number within 0.5 %, else one decimal. */
export function largoRedondeado(s: number): number {
  const n = Math.round(s);
  if (n !== 0 && Math.abs(s - n) <= 0.005 * n) return n;
  return Math.round(s * 10) / 10;
}

/** A length as text: whole numbers bare, else one decimal with the language's mark. */
export function textoLargo(s: number, idioma: Idioma): string {
  const r = largoRedondeado(s);
  const t = Number.isInteger(r) ? String(r) : r.toFixed(1);
  return idioma === 'es' ? t.replace('.', ',') : t;
}

/** The `dur` whose minimum is s seconds, within what the engine takes. */
export function durDeMinimo(s: number, durMin: number): number {
  const [bajo, alto] = limitesMinimo(durMin);
  const c = Math.min(alto, Math.max(bajo, s));
  return Math.max(DUR_MAS_BAJO, redondear3(0.5 - Math.log2(c / durMin) / 2));
}

/** Sets the minimum to s seconds; a minimum above the maximum pushes the maximum up. */
export function ponerMinimo(aj: Controles, s: number, durMin: number): Controles {
  const r = { ...aj, dur: durDeMinimo(s, durMin) };
  const m = minimoMostrado(r, durMin);
  if (m > segundosCont(r.cont)) r.cont = codigoCont(largoRedondeado(m));
  return r;
}

/** Sets the maximum to s seconds; a maximum below the minimum pulls the minimum down. */
export function ponerMaximo(aj: Controles, s: number, durMin: number): Controles {
  const r = { ...aj, cont: codigoCont(Math.max(2, s)) };
  const max = segundosCont(r.cont);
  if (max < minimoMostrado(r, durMin)) r.dur = durDeMinimo(max, durMin);
  return r;
}

/** Where s seconds lie on the duration scale (0 to 12, fractional between stops). */
export function posicionEnEscala(s: number): number {
  if (!Number.isFinite(s)) return 12;
  if (s <= 2) return 0;
  if (s > 60) return 11.5;
  for (let k = 0; k < 11; k++) {
    const a = escalaDuracion[k];
    const b = escalaDuracion[k + 1];
    if (s <= b) return k + (s - a) / (b - a);
  }
  return 11;
}

/** The stop of a position: rounded and held to 0..12. */
export const paradaDe = (pos: number) => Math.min(12, Math.max(0, Math.round(pos)));

/** The stop under the pointer at x px of a track `ancho` px wide (8 px in from each end). */
export function paradaEnPista(x: number, ancho: number): number {
  const util = Math.max(1, ancho - 16);
  return paradaDe(((x - 8) / util) * 12);
}

export type Asa = 'min' | 'max';

/**
 * The handle a drag on the track moves: the nearer one to the press; at equal distance the first movement's
 * direction (left the minimum, right the maximum), which is nothing yet while it has not moved.
 */
export function asaDelArrastre(pos: number, posMin: number, posMax: number, movimiento = 0): Asa | undefined {
  const dMin = Math.abs(pos - posMin);
  const dMax = Math.abs(pos - posMax);
  if (Math.abs(dMin - dMax) > 1e-6) return dMin < dMax ? 'min' : 'max';
  if (movimiento === 0) return undefined;
  return movimiento < 0 ? 'min' : 'max';
}

/** A handle set to a stop: the minimum over stops 0..11, the maximum over 0..12. */
export function ponerParada(aj: Controles, asa: Asa, parada: number, durMin: number): Controles {
  if (asa === 'min') return ponerMinimo(aj, escalaDuracion[Math.min(11, paradaDe(parada))], durMin);
  return ponerMaximo(aj, escalaDuracion[paradaDe(parada)], durMin);
}

/** Reads a typed number, decimal comma accepted; anything else is nothing. */
export function numeroEscrito(texto: string): number | undefined {
  const t = texto.trim().replace(',', '.');
  if (!/^[-+]?(\d+\.?\d*|\.\d+)$/.test(t)) return undefined;
  const n = Number(t);
  return Number.isFinite(n) ? n : undefined;
}

export type Resumen = { tipo: 'uno'; largo: number } | { tipo: 'abierto'; min: number } | { tipo: 'rango'; min: number; max: number };

/** What the range control reads as: one length, from a minimum on, or a range. */
export function resumenLargos(aj: Controles, durMin: number): Resumen {
  const min = largoRedondeado(minimoMostrado(aj, durMin));
  const maxBruto = maximoMostrado(aj, durMin);
  if (!Number.isFinite(maxBruto)) return { tipo: 'abierto', min };
  const max = largoRedondeado(maxBruto);
  return max - min < 0.05 ? { tipo: 'uno', largo: min } : { tipo: 'rango', min, max };
}

/** A typed minimum, maximum or (while the control reads as one length) single length; nothing for bad text. */
export function escribirLargo(aj: Controles, asa: Asa, texto: string, durMin: number): Controles | undefined {
  const n = numeroEscrito(texto);
  if (n === undefined || !(n > 0)) return undefined;
  if (resumenLargos(aj, durMin).tipo === 'uno') {
    const r = ponerMinimo(aj, Math.min(60, n), durMin);
    return ponerMaximo(r, Math.min(60, Math.max(2, n)), durMin);
  }
  return asa === 'min' ? ponerMinimo(aj, Math.min(60, n), durMin) : ponerMaximo(aj, n, durMin);
}

// Values beside the sliders.

/** The band of a quality control's value: 0..4, the third being "Recomendado". */
export function banda(v: number): number {
  if (v < 0.2) return 0;
  if (v < 0.46) return 1;
  if (v <= 0.54) return 2;
  if (v <= 0.8) return 3;
  return 4;
}

export const PALABRAS: Record<Idioma, Record<Calidad, readonly string[]>> = {
  es: {
    mov: ['Muy firme', 'Firme', 'Recomendado', 'Libre', 'Muy libre'],
    foc: ['Muy exigente', 'Exigente', 'Recomendado', 'Tolerante', 'Muy tolerante'],
    luz: ['Muy exigente', 'Exigente', 'Recomendado', 'Tolerante', 'Muy tolerante'],
    exi: ['Muy selectivo', 'Selectivo', 'Recomendado', 'Variado', 'Muy variado'],
  },
  en: {
    mov: ['Very steady', 'Steady', 'Recommended', 'Loose', 'Very loose'],
    foc: ['Very strict', 'Strict', 'Recommended', 'Tolerant', 'Very tolerant'],
    luz: ['Very strict', 'Strict', 'Recommended', 'Tolerant', 'Very tolerant'],
    exi: ['Very selective', 'Selective', 'Recommended', 'Varied', 'Very varied'],
  },
};

/** The threshold of a quality control as a percentage of the recommended limit. */
export const umbral = (v: number) => Math.round(limite(v) * 100);

/** The fragment control's per-file number, or nothing for no limit. */
export const fragmentosPorVideo = (frag: number): number | undefined => {
  const l = limiteFragmentos(frag);
  return Number.isFinite(l) ? l : undefined;
};

/** What the exact-value field starts with for a slider. */
export function valorEscribible(k: Calidad | 'frag', aj: Controles): string {
  if (k === 'frag') {
    const n = fragmentosPorVideo(aj.frag);
    return n === undefined ? '' : String(n);
  }
  return String(Math.round(aj[k] * 100));
}

/** A value typed for a slider: the new controls, or nothing when it is not a number or changes nothing. */
export function escribirValor(k: Calidad | 'frag', aj: Controles, texto: string): Controles | undefined {
  const n = numeroEscrito(texto.replace('%', ''));
  if (n === undefined) return undefined;
  const v = k === 'frag' ? Math.min(3, Math.max(1, Math.round(n)) - 1) : Math.min(100, Math.max(0, n)) / 100;
  if (Math.abs(v - aj[k]) < 0.001) return undefined;
  return { ...aj, [k]: v };
}

/** A double-click: that one control back to its recommended value. */
export const aRecomendado = (k: Calidad | 'frag', aj: Controles): Controles => ({ ...aj, [k]: RECOMENDADO[k] });

// The length histogram.

export type Marca = 'corto' | 'largo' | 'dentro';
export interface Barra {
  n: number;
  marca: Marca;
}

const TOLERANCIA = 0.02;

/** The useful lengths counted into 12 bars from stop k to k + 1, each marked against the minimum and maximum. */
export function histograma(largos: readonly number[], aj: Controles, durMin: number): Barra[] {
  const cuentas = new Array<number>(12).fill(0);
  for (const l of largos) {
    if (l < 2 - TOLERANCIA) continue;
    let k = 0;
    while (k < 11 && l >= escalaDuracion[k + 1] - TOLERANCIA) k++;
    cuentas[k]++;
  }
  const min = minimoMostrado(aj, durMin);
  const max = maximoMostrado(aj, durMin);
  return cuentas.map((n, k) => {
    const s = escalaDuracion[k];
    let marca: Marca = 'dentro';
    if (s < min - TOLERANCIA) marca = 'corto';
    else if (Number.isFinite(max) && s >= max - TOLERANCIA && s > min + TOLERANCIA) marca = 'largo';
    return { n, marca };
  });
}
