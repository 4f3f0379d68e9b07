// A project's long job as the pages read it: the record of its run (command, stages, progress, end, error), the
// project's status, which failure shows where, the buttons of a failed job, the job line, and the stop's states.
import type { EventoMotor, TextoDoble } from './puente.ts';

export type Comando = 'analizar' | 'armar';

export type Fin = 'ok' | 'error' | 'cancelado' | 'pausado' | 'interrumpido';

export type Tipo = Comando | 'rapido';

export interface ErrorTrabajo {
  codigo?: string;
  mensaje: TextoDoble;
  accion: TextoDoble;
  mitad: boolean;
  del_proyecto?: boolean;
}

export interface Etapa {
  id: string;
  nombre?: TextoDoble;
  peso?: number;
}

export interface EventoVista extends Record<string, unknown> {
  marca?: 'si' | 'no';
  motivo?: unknown;
  llego?: number;
}

export interface RegistroTrabajo {
  id: string;
  comando: Comando;
  etapas: Etapa[];
  etapa?: Etapa;
  global: number;
  restante?: [number, number];
  /** When `restante` arrived (ms): the time left counts down from it until the next estimate. */
  restanteEn?: number;
  /** The progress `restante` was made at: a later estimate at the same progress is not taken. */
  restanteGlobal?: number;
  hecho?: number;
  total?: number;
  unidad?: string;
  detalle?: string;
  camaras: Record<string, { hecho: number; total: number }>;
  memoria: boolean;
  error?: ErrorTrabajo;
  resultado?: EventoMotor;
  vista?: EventoVista;
  mosaico: Record<string, EventoVista>;
  hoja: EventoVista[];
  /** Video paths the page's player could not decode: the live view shows their still pictures from then on. */
  fallidos?: Set<string>;
  enCola: boolean;
  fondo: boolean;
  asentado: boolean;
  quedarse: boolean;
  rapido: boolean;
  retomado: boolean;
  reencolar: boolean;
  inicio?: number;
  fin?: Fin;
  cerrado: boolean;
  final: Promise<Fin>;
  mesaLeida?: Promise<boolean>;
  /** Order of creation of the project's entry, for the queue. */
  orden: number;
}

/** The project status as `estado` gives it; only the keys the page reads are named. */
export interface EstadoProyecto {
  nombre?: string;
  analisis?: string;
  corte?: boolean;
  discursos_pendientes?: number;
  visor_en_pausa?: boolean;
  medios?: Record<string, unknown>;
  miniaturas?: unknown;
  roomtone?: unknown;
  trabajo?: { comando?: string; estado?: string; global?: number; rapido?: boolean; error?: ErrorTrabajo };
  [clave: string]: unknown;
}

export interface Detencion {
  desde: number;
  forzando?: boolean;
  forzado?: boolean;
  rechazo?: true | string | null;
}

/** The view of a project's last job: its record, or what the status says of it. */
export function vistaTrabajo(
  r: RegistroTrabajo | undefined,
  estado: EstadoProyecto | undefined,
): Pick<RegistroTrabajo, 'comando' | 'quedarse' | 'rapido'> & Partial<RegistroTrabajo> | undefined {
  if (r) return r;
  const t = estado?.trabajo;
  if (!t || (t.comando !== 'analizar' && t.comando !== 'armar')) return undefined;
  return {
    comando: t.comando,
    fin: t.estado as Fin,
    quedarse: !!t.rapido,
    rapido: !!t.rapido,
    ...(t.error ? { error: t.error } : {}),
  };
}

type Vista = ReturnType<typeof vistaTrabajo>;

export const fallaBloqueaMesa = (v: Vista) => !!v && v.fin === 'error' && !v.quedarse && !!v.error;

export const fallaUltimoArmado = (v: Vista) => !!v && v.comando === 'armar' && v.fin === 'error';

export const fallaEnCabecera = (v: Vista) => !!v && !v.fondo && v.quedarse && v.fin === 'error';

/** A job of another process: the status says it runs and the page has no live record for it. */
export function trabajoExterno(r: RegistroTrabajo | undefined, estado: EstadoProyecto | undefined): boolean {
  return estado?.trabajo?.estado === 'corriendo' && (!r || r.cerrado);
}

export type Boton = 'conectado' | 'sinCamara' | 'seguir' | 'rearmar' | 'reintentar' | 'mostrar' | 'informar';

export interface Botones {
  botones: Boton[];
  accion: boolean;
  nota?: 'intacto' | 'guardado';
}

/** The buttons of a failed or interrupted job, whether its action text shows, and the note of a cut job. */
export function botonesDeFallo(comando: string, fin: Fin | undefined, error: ErrorTrabajo | undefined, conCorte: boolean): Botones {
  const seguir: Boton = comando === 'armar' ? 'rearmar' : 'seguir';
  if (error) {
    if (error.codigo === 'disco_desconectado') return { botones: ['conectado', 'sinCamara'], accion: !error.mitad };
    // A build that ran and found nothing to put in the cut: building again changes nothing, its action says what does.
    if (error.codigo === 'clips_cortos' || error.codigo === 'corte_vacio') return { botones: [], accion: true };
    if (error.codigo === 'sin_espacio') {
      const b: Boton[] = [error.mitad ? seguir : 'reintentar'];
      if (error.del_proyecto === true) b.push('mostrar');
      return { botones: b, accion: !error.mitad };
    }
    return { botones: ['informar', 'reintentar'], accion: true };
  }
  if (fin === 'interrumpido') return { botones: [seguir], accion: false, nota: conCorte ? 'intacto' : 'guardado' };
  return { botones: [], accion: false };
}

export type Linea =
  | { tipo: 'corre'; comando: Comando; global: number; etapa?: TextoDoble; restante?: number }
  | { tipo: 'pausado' | 'parado'; comando: Comando; global?: number };

/** The summary of the project's job that the workbench header shows. */
export function lineaTrabajo(estado: EstadoProyecto | undefined, r: RegistroTrabajo | undefined, ahora = Date.now()): Linea | undefined {
  if (r) {
    if (r.enCola || r.fondo) return undefined;
    if (!r.fin) return { tipo: 'corre', comando: r.comando, global: r.global, etapa: r.etapa?.nombre, restante: restanteAhora(r, ahora) };
    if (r.fin === 'pausado') return { tipo: 'pausado', comando: r.comando, global: r.global };
    if (r.fin === 'interrumpido' || (r.fin === 'error' && r.quedarse)) return { tipo: 'parado', comando: r.comando, global: r.global };
    return undefined;
  }
  const t = estado?.trabajo;
  if (!t || (t.comando !== 'analizar' && t.comando !== 'armar')) return undefined;
  if (t.estado === 'pausado') return { tipo: 'pausado', comando: t.comando };
  if (t.estado === 'interrumpido' || (t.estado === 'error' && t.comando === 'analizar')) return { tipo: 'parado', comando: t.comando };
  return undefined;
}

/**
 * The estimate of the time left (low and high, seconds), counted down since it arrived: between two estimates it
 * does not stand still. Once the high end has run out with the job still running the estimate was wrong, and none
 * is given until progress brings a new one.
 */
export function rangoAhora(r: RegistroTrabajo, ahora: number): [number, number] | undefined {
  if (!r.restante) return undefined;
  const pasado = r.restanteEn === undefined ? 0 : Math.max(0, ahora - r.restanteEn) / 1000;
  const [bajo, alto] = r.restante;
  if (alto - pasado < 1) return undefined;
  return [Math.max(1, bajo - pasado), alto - pasado];
}

/** The high end of the time left now (see `rangoAhora`). */
export const restanteAhora = (r: RegistroTrabajo, ahora: number): number | undefined => rangoAhora(r, ahora)?.[1];

export type EstadoDetencion = 'detener' | 'deteniendo' | 'forzar' | 'forzando' | 'rechazado';

export const ESPERA_FORZAR = 25_000;

/** Where a stop of another process's job stands, for its button. */
export function estadoDetencion(d: Detencion | undefined, ahora: number): EstadoDetencion {
  if (!d) return 'detener';
  if (d.forzando) return 'forzando';
  if (d.forzado) return 'forzar';
  if (d.rechazo === undefined || d.rechazo === null) return ahora - d.desde >= ESPERA_FORZAR ? 'forzar' : 'deteniendo';
  return 'rechazado';
}

/** The next polling delay of other processes' jobs. */
export function esperaSondeo(anterior: number, todosBien: boolean): number {
  return todosBien ? 3_000 : Math.min(anterior * 2, 15_000);
}
