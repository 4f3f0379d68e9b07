// The workbench's analysis pill as pure rules: the clips' phase, the pill's state (button, progress, readiness),
// its one line of text, the fine-pass estimate and the one-time "cut ready" stamp.
import type { Linea } from '../nucleo/trabajos.ts';
import type { Textos } from '../texts/index.ts';
import type { Idioma } from '../texts/formatos.ts';
import type { Archivo } from './tipos.ts';

export type Fase = 'fin' | 'fina' | 'previa' | 'espera';

/** The clips' phase from every file's state, and how many count as done for it. */
export function fasePildora(archivos: readonly Pick<Archivo, 'estado'>[]): { fase: Fase; hechos: number } {
  const n = archivos.length;
  let r = 0;
  let p = 0;
  for (const a of archivos) {
    if (a.estado === 'listo' || a.estado === 'falta') r++;
    else if (a.estado === 'provisorio') p++;
  }
  if (n > 0 && r === n) return { fase: 'fin', hechos: n };
  if (r > 0) return { fase: 'fina', hechos: r };
  if (r + p > 0) return { fase: 'previa', hechos: r + p };
  return { fase: 'espera', hechos: 0 };
}

export type BotonPildora = 'pausa' | 'seguir' | 'rearmar' | 'volver';

export interface EstadoPildora {
  fase: Fase;
  hechos: number;
  /** `trabajo`: a job over a finished table; `previaLista`: a job over a complete preview. */
  estado?: 'trabajo' | 'previaLista';
  boton?: BotonPildora;
  progreso: number;
  /** The readiness the header uses: the clips are done and no job runs. */
  listo: boolean;
  gira: boolean;
  /** Over a complete preview: the full analysis that follows it, or the cut being prepared. */
  etiqueta?: 'completo' | 'armando';
  /** Before any result, some clip is under way: the pill says the preview runs, by the clips' figure. */
  empezado?: boolean;
}

/**
 * `clips`, the clips' share of the phase (`progresoClips`): the figure of the phases the clips tell, so that the pill
 * follows them; without it, results over files.
 */
export function estadoPildora(fase: Fase, hechos: number, archivos: number, trabajo: Linea | undefined, sinRazones: boolean, clips?: number): EstadoPildora {
  const corre = trabajo?.tipo === 'corre';
  const detenido = trabajo?.tipo === 'pausado' || trabajo?.tipo === 'parado';
  const estado = trabajo && fase === 'fin' ? 'trabajo' : trabajo && fase === 'previa' && hechos >= archivos ? 'previaLista' : undefined;
  const boton: BotonPildora | undefined = corre ? 'pausa' : detenido ? 'seguir' : fase === 'fin' ? (sinRazones ? 'rearmar' : 'volver') : undefined;
  const global = trabajo?.global;
  const empezado = !estado && fase === 'espera' && clips !== undefined && clips > 0;
  const progreso = estado ? (global ?? 0) : fase === 'fin' ? 1 : fase === 'espera' ? (empezado ? clips : (global ?? 0)) : (clips ?? hechos / Math.max(1, archivos));
  return {
    fase,
    hechos,
    ...(empezado ? { empezado } : {}),
    ...(estado ? { estado } : {}),
    ...(boton ? { boton } : {}),
    progreso,
    listo: fase === 'fin' && !corre,
    gira: corre,
    ...(estado === 'previaLista' ? { etiqueta: trabajo?.comando === 'armar' ? ('armando' as const) : ('completo' as const) } : {}),
  };
}

/** A length in the pill's long form: "1 h 0 min", "12 min", "42 s", the unit chosen on the rounded figure. */
export function duracionLarga(segundos: number): string {
  const s = Math.max(0, Math.round(segundos));
  if (s < 60) return `${s} s`;
  const min = Math.round(segundos / 60);
  if (min < 60) return `${min} min`;
  return `${Math.floor(min / 60)} h ${min % 60} min`;
}

export interface EntradaTexto {
  p: EstadoPildora;
  archivos: number;
  trabajo: Linea | undefined;
  /** Total material in seconds. */
  material: number;
  confirmando: boolean;
  sello: boolean;
  /** Speeches awaiting review. */
  pendientes: number;
  /** The time left measured from the pill's own figure, in seconds, once it is stable (`Estimacion`). */
  estimacion?: number;
  idioma: Idioma;
}

/** A line whose end is the time left: that end as `cola`, which the pill keeps whole while the rest gives way. */
function conCola(texto: string, sinQuedan: string): { texto: string; cola?: string } {
  return texto !== sinQuedan && texto.startsWith(sinQuedan) ? { texto, cola: texto.slice(sinQuedan.length) } : { texto };
}

/** The pill's line, by the first rule that applies; `marca` puts a check mark in front. */
export function textoPildora(t: Textos, e: EntradaTexto): { texto: string; marca?: boolean; cola?: string } {
  const x = t.mesa.pantalla.pildora;
  const { p, trabajo } = e;
  const T = duracionLarga(e.material);
  const prefijo = trabajo?.tipo === 'pausado' ? x.enPausa : trabajo?.tipo === 'parado' ? x.detenido : '';
  const N = trabajo?.global !== undefined && Number.isFinite(trabajo.global) ? String(Math.round(trabajo.global * 100)) : undefined;
  // The time left is the pill's own measure: the engine's first guesses run far from the end.
  const quedan = trabajo?.tipo === 'corre' && e.estimacion !== undefined ? duracionLarga(e.estimacion) : undefined;
  if (p.estado === 'trabajo') {
    const etapa = trabajo?.tipo === 'corre' && trabajo.etapa ? trabajo.etapa[e.idioma] : trabajo?.comando === 'analizar' ? x.analizando : x.armando;
    return conCola(x.trabajo(prefijo, etapa, N, quedan), x.trabajo(prefijo, etapa, N, undefined));
  }
  if (p.estado === 'previaLista') return conCola(x.trabajo(prefijo, x[p.etiqueta ?? 'completo'], N, quedan), x.trabajo(prefijo, x[p.etiqueta ?? 'completo'], N, undefined));
  // The clips' first pass is the preview: it is called so from its first figure, the same words it keeps once
  // results come, so that the full analysis after it has words of its own.
  if (p.fase === 'espera' && p.empezado)
    return conCola(x.avance(prefijo, x.previa, String(Math.floor(p.progreso * 100)), 0, e.archivos, quedan), x.avance(prefijo, x.previa, String(Math.floor(p.progreso * 100)), 0, e.archivos, undefined));
  if (p.fase === 'espera') return { texto: prefijo + x.preparando(N, quedan, e.archivos, T) };
  if (p.fase === 'fin' && e.confirmando) return { texto: x.confirmando(e.archivos, T) };
  if (p.boton === 'rearmar') return { texto: x.anterior(e.archivos, T) };
  if (e.sello) return { texto: x.corteListo, marca: true };
  if (p.fase === 'fin') return { texto: e.pendientes > 0 ? x.esperan(e.pendientes) : x.listo(e.archivos, T), marca: true };
  // A complete preview with no job (between the analysis and the cut): said ready, not the preview at 100 % again.
  if (p.fase === 'previa' && p.hechos >= e.archivos) return { texto: prefijo + x.previaHecha(e.archivos, T) };
  // Rounded down: 100 % is said only when it is.
  const pct = String(Math.floor(p.progreso * 100));
  const est = !prefijo && e.estimacion !== undefined ? duracionLarga(e.estimacion) : undefined;
  const fase = p.fase === 'previa' ? x.previa : x.fina;
  return conCola(x.avance(prefijo, fase, pct, p.hechos, e.archivos, est), x.avance(prefijo, fase, pct, p.hechos, e.archivos, undefined));
}

/**
 * The time left from the measured rate of the pill's figure: samples of one stretch (the same phase and job, not
 * paused) over the last minute give a rate; an estimate is given once ten seconds and two points of progress were
 * seen and the last three estimates lie within a quarter of each other. A new stretch, a pause or a figure that
 * went back starts the measure again.
 */
export class Estimacion {
  private clave: string | undefined;
  private muestras: { t: number; p: number }[] = [];
  private ultimas: number[] = [];
  private en = 0;

  /**
   * A sample at `t` milliseconds of the figure `p` (0 to 1) of the stretch `clave`. A figure that stands is no
   * sample: measured over a longer time at the same figure the time left would only climb; the time of the stand
   * counts in the rate once the figure moves.
   */
  muestra(t: number, clave: string, p: number, detenido: boolean): void {
    const ultima = this.muestras.at(-1);
    if (detenido || clave !== this.clave || (ultima && p < ultima.p)) {
      this.clave = detenido ? undefined : clave;
      this.muestras = [];
      this.ultimas = [];
      if (detenido) return;
    }
    if (ultima && this.muestras.length && (t - ultima.t < 900 || p <= ultima.p)) return;
    this.muestras.push({ t, p });
    while (this.muestras.length > 2 && t - this.muestras[1].t >= 60_000) this.muestras.shift();
    const primera = this.muestras[0];
    const dt = (t - primera.t) / 1000;
    const dp = p - primera.p;
    if (dt < 10 || dp < 0.02) return;
    this.ultimas.push(((1 - p) * dt) / dp);
    this.en = t;
    if (this.ultimas.length > 3) this.ultimas.shift();
  }

  /**
   * Seconds left at `t` when the measure is stable, counted down from the last one; none once that has run out
   * with the figure still standing.
   */
  valor(t = this.en): number | undefined {
    if (this.ultimas.length < 3) return undefined;
    const media = this.ultimas.reduce((a, b) => a + b, 0) / this.ultimas.length;
    if (this.ultimas.some((x) => Math.abs(x - media) > media * 0.25)) return undefined;
    const queda = this.ultimas.at(-1)! - Math.max(0, t - this.en) / 1000;
    return queda >= 1 ? queda : undefined;
  }
}

// The one-time stamp, `vion.sello`: project folder → `pendiente` or `hecho`.

export const CLAVE_SELLO = 'vion.sello';

type Almacen = Pick<Storage, 'getItem' | 'setItem'>;
const almacenDeLaPagina = (): Almacen | undefined => (typeof localStorage === 'undefined' ? undefined : localStorage);

function leerSellos(a: Almacen | undefined): Record<string, string> {
  try {
    const v = JSON.parse(a?.getItem(CLAVE_SELLO) ?? '{}') as unknown;
    return v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, string>) : {};
  } catch {
    return {};
  }
}

function escribirSellos(a: Almacen | undefined, v: Record<string, string>): void {
  try {
    a?.setItem(CLAVE_SELLO, JSON.stringify(v));
  } catch {
    // a full or refused store only loses the stamp
  }
}

/** A project's first send: the stamp waits for its cut, unless the project has an entry already. */
export function armarSello(dir: string, a: Almacen | undefined = almacenDeLaPagina()): void {
  const v = leerSellos(a);
  if (dir in v) return;
  escribirSellos(a, { ...v, [dir]: 'pendiente' });
}

/** Takes a waiting stamp (it becomes `hecho`): answers whether it should show now. */
export function tomarSello(dir: string, a: Almacen | undefined = almacenDeLaPagina()): boolean {
  const v = leerSellos(a);
  if (v[dir] !== 'pendiente') return false;
  escribirSellos(a, { ...v, [dir]: 'hecho' });
  return true;
}

/** The timeline's empty state, from the pieces, the phase, the job and the pill's button. */
export function vacioMesa(piezas: number, fase: Fase, trabajo: Linea | undefined, boton: BotonPildora | undefined): 'espera' | 'rearmar' | 'nada' | undefined {
  if (piezas > 0) return undefined;
  if (trabajo || fase !== 'fin') return 'espera';
  if (boton === 'rearmar') return 'rearmar';
  return 'nada';
}
