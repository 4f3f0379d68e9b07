// The thin layer through which the page reaches the engine and the application: one-shot engine calls, long jobs
// and their events, the small commands with what their failure means, and the media server's URLs.
import { puerta } from './shell.ts';
import { potenciaDe, prefs } from './preferencias.ts';

export interface TextoDoble {
  es: string;
  en: string;
}

/** An engine event: contract `v` and `tipo`, the rest as the engine printed it. */
export interface EventoMotor {
  v?: number;
  tipo: string;
  [campo: string]: unknown;
}

export interface EventoError extends EventoMotor {
  tipo: 'error';
  codigo: string;
  mensaje: TextoDoble;
  accion: TextoDoble;
  mitad?: boolean;
  del_proyecto?: boolean;
}

/** A failure carrying the engine's error event; its message is the event's code. */
export class ErrorEvento extends Error {
  readonly evento: EventoError;

  constructor(evento: EventoError) {
    super(String(evento.codigo));
    this.name = 'ErrorEvento';
    this.evento = evento;
  }
}

export interface ResumenError {
  codigo: string;
  mensaje?: TextoDoble;
  accion?: TextoDoble;
}

/** What screens store of a failed engine call. */
export function resumenError(e: unknown): ResumenError {
  if (e instanceof ErrorEvento) return { codigo: e.evento.codigo, mensaje: e.evento.mensaje, accion: e.evento.accion };
  return { codigo: 'motor' };
}

function eventos(respuesta: unknown): EventoMotor[] {
  if (!Array.isArray(respuesta)) return [];
  return respuesta.filter((e): e is EventoMotor => !!e && typeof e === 'object' && typeof e.tipo === 'string');
}

/**
 * An option and a value the user named, as one argument (`--nombre=-Boda-`): the engine reads a word after an option
 * that begins with a dash as another option, so a name, a phrase or a folder given apart would never reach it.
 */
export const conValor = (opcion: string, valor: string): string => `${opcion}=${valor}`;

/** Runs an engine command to its end: its first `resultado`, or nothing; any `error` event fails the call. */
export async function consultar(args: string[]): Promise<EventoMotor | undefined> {
  const lista = eventos(await puerta().invocar('motor_consultar', { args }));
  const error = lista.find((e) => e.tipo === 'error');
  if (error) throw new ErrorEvento(error as EventoError);
  return lista.find((e) => e.tipo === 'resultado');
}

/** As `consultar` with newer options; an engine that refused them before starting is asked again without them. */
export async function consultarConExtras(base: string[], extras: string[]): Promise<EventoMotor | undefined> {
  const lista = eventos(await puerta().invocar('motor_consultar', { args: [...base, ...extras] }));
  if (!lista.some((e) => e.tipo === 'inicio')) return consultar(base);
  const error = lista.find((e) => e.tipo === 'error');
  if (error) throw new ErrorEvento(error as EventoError);
  return lista.find((e) => e.tipo === 'resultado');
}

/** A text no other page of this run is likely to hold: eight random bytes in hex. */
function marcaAlAzar(): string {
  const b = new Uint8Array(8);
  globalThis.crypto.getRandomValues(b);
  return Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
}

const MARCA_PAGINA = marcaAlAzar();
let trabajosDeLaPagina = 0;

/**
 * A job id of this page: the prefix, a page-wide number and the page's own mark. The application keeps one job per
 * id and sends each job's events, by its id, to every page it serves: two tabs (or a page reloaded while its job
 * runs) that numbered their jobs alike heard each other's events (a foreign `fin` ended a job here before its
 * table was read) and could pause or cancel each other's jobs.
 */
export function idDeTrabajo(prefijo: string): string {
  return `${prefijo}${++trabajosDeLaPagina}-${MARCA_PAGINA}`;
}

/**
 * Follows the jobs that other pages of the application run (another tab): each of their events reaches `alEvento`
 * with the project their start named. A table another tab's job publishes is otherwise never heard here, and this
 * page would go on showing the one before it. Resolves, once listening, with the function that stops it.
 */
export async function seguirTrabajosAjenos(alEvento: (dir: string, e: EventoMotor) => void): Promise<() => void> {
  const p = puerta();
  if (!p.escucharTodos) return () => {};
  const proyectos = new Map<string, string>();
  return p.escucharTodos((evento, carga) => {
    if (!evento.startsWith('motor:') || evento.endsWith(`-${MARCA_PAGINA}`)) return;
    const e = carga as EventoMotor | null;
    if (!e || typeof e !== 'object' || typeof e.tipo !== 'string') return;
    const id = evento.slice('motor:'.length);
    if (e.tipo === 'inicio' && typeof e.proyecto === 'string') proyectos.set(id, e.proyecto);
    const dir = proyectos.get(id);
    if (e.tipo === 'fin') proyectos.delete(id);
    if (dir !== undefined) alEvento(dir, e);
  });
}

/** Starts a long job under `id`: its events reach `manejador` in order; returns the function that stops listening. */
export async function iniciarTrabajo(
  id: string,
  args: string[],
  manejador: (e: EventoMotor) => void,
): Promise<() => void> {
  const dejar = await puerta().escuchar(`motor:${id}`, (carga) => manejador(carga as EventoMotor));
  try {
    await puerta().invocar('motor_iniciar', { id, args, potencia: potenciaDe(prefs().potencia) });
  } catch (e) {
    dejar();
    throw e;
  }
  return dejar;
}

export async function controlarTrabajo(id: string, orden: 'pausar' | 'cancelar'): Promise<void> {
  await puerta().invocar('motor_control', { id, orden });
}

/** One flag per path; a failed check counts every path as present. */
export async function existenRutas(rutas: string[]): Promise<boolean[]> {
  try {
    const r = await puerta().invocar('existen', { rutas });
    if (Array.isArray(r) && r.length === rutas.length) return r.map((x) => x !== false);
  } catch {
    // a broken check must not report media as missing
  }
  return rutas.map(() => true);
}

/** Each path's real form (links resolved), or null where it cannot be resolved; nothing when the check failed. */
export async function rutasReales(rutas: string[]): Promise<(string | null)[] | undefined> {
  if (!rutas.length) return [];
  try {
    const r = await puerta().invocar('rutas_reales', { rutas });
    if (Array.isArray(r) && r.length === rutas.length) return r.map((x) => (typeof x === 'string' ? x : null));
  } catch {
    // an older application without the check: the paths count as they are written
  }
  return undefined;
}

/** Makes a folder (and the ones above it) the user asked for; a refusal comes back as an ErrorPuerta. */
export async function crearCarpeta(ruta: string): Promise<void> {
  await puerta().invocar('crear_carpeta', { ruta });
}

/** The user's home folder, or nothing where the application cannot tell. */
export async function carpetaPersonal(): Promise<string | undefined> {
  try {
    const r = await puerta().invocar('carpeta_personal', {});
    return typeof r === 'string' && r.startsWith('/') ? r : undefined;
  } catch {
    return undefined;
  }
}

/** Whether the editor's connector is installed; a failed check counts as installed. */
export async function conectorInstalado(): Promise<boolean> {
  try {
    return (await puerta().invocar('conector_instalado', {})) !== false;
  } catch {
    return true;
  }
}

export async function abrirConector(): Promise<void> {
  try {
    await puerta().invocar('conector_abrir', {});
  } catch {
    // ignored
  }
}

// The media base: fetched once for the life of the page; empty when the command failed.
let baseMedios = '';
let pedidaBase: Promise<string> | undefined;
let resolutor: ((ruta: string) => string) | undefined;

export function cargarBaseMedios(): Promise<string> {
  return (pedidaBase ??= (async () => {
    try {
      const r = await puerta().invocar('videos_base', {});
      baseMedios = typeof r === 'string' ? r.replace(/\/+$/, '') : '';
    } catch {
      baseMedios = '';
    }
    return baseMedios;
  })());
}

/** Joins paths relative to the open project to its folder (the root sets it for the project on screen). */
export function ponerResolutor(r: ((ruta: string) => string) | undefined): void {
  resolutor = r;
}

/**
 * Percent-encoding that keeps ASCII letters, digits and - _ . ! ~ * ' ( ) and escapes everything else as UTF-8. A
 * lone surrogate U+DC80..U+DCFF is a byte of a file name that is not UTF-8, as the engine's events carry it: it
 * becomes that byte (%XX), so the media server opens that very file. Any other lone surrogate, which
 * `encodeURIComponent` refuses ("URI malformed"), becomes U+FFFD.
 */
export function codificar(texto: string): string {
  let r = '';
  let desde = 0;
  for (let i = 0; i < texto.length; i++) {
    const c = texto.charCodeAt(i);
    if (c < 0xd800 || c > 0xdfff) continue;
    if (c <= 0xdbff && i + 1 < texto.length) {
      const d = texto.charCodeAt(i + 1);
      if (d >= 0xdc00 && d <= 0xdfff) {
        i++;
        continue;
      }
    }
    r += encodeURIComponent(texto.slice(desde, i));
    r += c >= 0xdc80 && c <= 0xdcff ? `%${(c & 0xff).toString(16).toUpperCase()}` : '%EF%BF%BD';
    desde = i + 1;
  }
  return r + encodeURIComponent(texto.slice(desde));
}

const REBANADA = /^(.*)#(\d+)-(\d+)$/s;

function armarUrl(base: string, ruta: string): string {
  const completa = resolutor ? resolutor(ruta) : ruta;
  const m = REBANADA.exec(completa);
  if (m) return `${base}/${codificar(m[1])}?r=${m[2]}-${m[3]}`;
  return `${base}/${codificar(completa)}`;
}

/** The media server's URL of a path or a slice reference (`path#start-length`); empty while there is no base. */
export function urlMedio(ruta: string): string {
  return baseMedios ? armarUrl(baseMedios, ruta) : '';
}

/** As `urlMedio`, once the media base has arrived. */
export async function urlMedioCuandoListo(ruta: string): Promise<string> {
  const base = await cargarBaseMedios();
  return base ? `${base}/${codificar(resolutor ? resolutor(ruta) : ruta)}` : '';
}

/** Forgets the media base (tests). */
export function olvidarBaseMedios(): void {
  baseMedios = '';
  pedidaBase = undefined;
}

const contadores = new Map<string, number>();

/** Per-key latest-request guard: the returned test is true while no later call for the key was made. */
export function ultimaPeticion(clave: string): () => boolean {
  const n = (contadores.get(clave) ?? 0) + 1;
  contadores.set(clave, n);
  return () => contadores.get(clave) === n;
}

/** Runs `operacion` on every item with at most `n` at once, ignoring failures; ends when all have run. */
export async function enParalelo<T>(items: readonly T[], n: number, operacion: (item: T) => Promise<unknown>): Promise<void> {
  let siguiente = 0;
  const obrero = async () => {
    while (siguiente < items.length) {
      const item = items[siguiente++];
      try {
        await operacion(item);
      } catch {
        // one item's failure does not stop the others
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(n, items.length) }, obrero));
}

/** Whether projects can be made in a folder: false only when the engine says so; a failed question does not refuse. */
export async function carpetaEscribible(ruta: string, preguntar: typeof consultar = consultar): Promise<boolean> {
  try {
    const r = await preguntar(['diagnostico', '--proyecto', ruta]);
    return r?.escribible !== false;
  } catch {
    return true;
  }
}
