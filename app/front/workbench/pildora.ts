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
  etiqueta?: 'analizando' | 'armando';
}

export function estadoPildora(fase: Fase, hechos: number, archivos: number, trabajo: Linea | undefined, sinRazones: boolean): EstadoPildora {
  const corre = trabajo?.tipo === 'corre';
  const detenido = trabajo?.tipo === 'pausado' || trabajo?.tipo === 'parado';
  const estado = trabajo && fase === 'fin' ? 'trabajo' : trabajo && fase === 'previa' && hechos >= archivos ? 'previaLista' : undefined;
  const boton: BotonPildora | undefined = corre ? 'pausa' : detenido ? 'seguir' : fase === 'fin' ? (sinRazones ? 'rearmar' : 'volver') : undefined;
  const global = trabajo?.global;
  const progreso = estado ? (global ?? 0) : fase === 'fin' ? 1 : fase === 'espera' ? (global ?? 0) : hechos / Math.max(1, archivos);
  return {
    fase,
    hechos,
    ...(estado ? { estado } : {}),
    ...(boton ? { boton } : {}),
    progreso,
    listo: fase === 'fin' && !corre,
    gira: corre,
    ...(estado === 'previaLista' ? { etiqueta: trabajo?.comando === 'armar' ? ('armando' as const) : ('analizando' as const) } : {}),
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
  /** The fine pass's estimate of time left, in seconds, when there is one. */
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
  const quedan = trabajo?.tipo === 'corre' && typeof trabajo.restante === 'number' ? duracionLarga(trabajo.restante) : undefined;
  if (p.estado === 'trabajo') {
    const etapa = trabajo?.tipo === 'corre' && trabajo.etapa ? trabajo.etapa[e.idioma] : trabajo?.comando === 'analizar' ? x.analizando : x.armando;
    return conCola(x.trabajo(prefijo, etapa, N, quedan), x.trabajo(prefijo, etapa, N, undefined));
  }
  if (p.estado === 'previaLista') return conCola(x.trabajo(prefijo, x[p.etiqueta ?? 'analizando'], N, quedan), x.trabajo(prefijo, x[p.etiqueta ?? 'analizando'], N, undefined));
  if (p.fase === 'espera') return { texto: prefijo + x.preparando(N, quedan, e.archivos, T) };
  if (p.fase === 'fin' && e.confirmando) return { texto: x.confirmando(e.archivos, T) };
  if (p.boton === 'rearmar') return { texto: x.anterior(e.archivos, T) };
  if (e.sello) return { texto: x.corteListo, marca: true };
  if (p.fase === 'fin') return { texto: e.pendientes > 0 ? x.esperan(e.pendientes) : x.listo(e.archivos, T), marca: true };
  const pct = String(Math.round(p.progreso * 100));
  const est = e.estimacion !== undefined ? duracionLarga(e.estimacion) : undefined;
  return { texto: x.avance(prefijo, p.fase === 'previa' ? x.previa : x.fina, pct, p.hechos, e.archivos, est) };
}

/**
 * The fine pass's estimate: a counter from 0 when the phase becomes `fina`, growing 0.3 every 300 ms while no
 * paused or stopped job shows (held while one does); past 1 it gives counter ÷ progress × (1 − progress) seconds.
 */
export class Estimacion {
  private contador = 0;
  private fase: Fase | undefined;

  /** One 300 ms tick. */
  tic(fase: Fase, detenido: boolean): void {
    if (fase === 'fina' && this.fase !== 'fina') this.contador = 0;
    this.fase = fase;
    if (fase === 'fina' && !detenido) this.contador += 0.3;
  }

  valor(progreso: number, detenido: boolean): number | undefined {
    if (this.fase !== 'fina' || detenido || this.contador <= 1) return undefined;
    return (this.contador / Math.max(progreso, 0.01)) * (1 - progreso);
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
