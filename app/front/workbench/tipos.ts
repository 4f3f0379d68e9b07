// The review table as the workbench reads it. Fields it does not list are carried along untouched; the engine
// writes null where a field is absent, and every reader here takes null as absent.
import type { Controles } from '../nucleo/cola.ts';

export type EstadoArchivo = 'cola' | 'analizando' | 'provisorio' | 'listo' | 'falta';

export interface Archivo {
  n: string;
  ruta: string;
  /** Camera index; null for a file under no project camera (it has no lane). */
  c: number | null;
  t: number;
  d: number;
  estado: EstadoArchivo | (string & {});
  pct?: number;
  proxy?: string | null;
  onda?: string | null;
  tec?: { fps?: number | null; codec?: string | null; [k: string]: unknown } | null;
  [k: string]: unknown;
}

export interface Reloj {
  metodo?: string;
  corr?: number;
  auto_corr?: number;
  confianza?: number;
  revisar?: boolean;
  [k: string]: unknown;
}

export interface Camara {
  nombre?: string;
  modelo?: string | null;
  carpeta?: string;
  reloj?: Reloj | null;
  [k: string]: unknown;
}

export interface Plano {
  id: string;
  a: number;
  i: number;
  f: number;
  e?: boolean;
  prot?: boolean;
  r?: Partial<Record<'mov' | 'foc' | 'luz' | 'exi' | 'nit', number>> | null;
  rs?: number[][] | null;
  sc?: number | null;
  o?: number | null;
  h?: boolean;
  dm?: boolean;
  dc?: string | null;
  g?: string | null;
  ex?: { medida?: string; valor?: number; limite?: number; sentido?: string } | null;
  corto?: boolean;
  exento?: boolean;
  provisorio?: boolean;
  fijado?: 'dentro' | 'fuera' | null;
  m?: string | null;
  carpeta?: string | null;
  frase?: string | null;
  frase_en?: string | null;
  distancia?: number | null;
  [k: string]: unknown;
}

export type EstadoDiscurso = 'sugerido' | 'dudoso' | 'si' | 'no';
export type ColorMic = 'verde' | 'ambar' | 'gris';

export interface Discurso {
  id: string;
  estado: EstadoDiscurso;
  strong: boolean;
  archivos?: number[];
  vfs?: string[];
  mic: ColorMic;
  mics?: Record<string, ColorMic>;
  manual?: boolean;
  piezas?: { v?: string; [k: string]: unknown }[];
  [k: string]: unknown;
}

export interface Microfono {
  a: number;
  i: number;
  f: number;
  o: number;
  ruta: string;
  [k: string]: unknown;
}

export interface Enlazado {
  a: number;
  modo: 'auto' | 'a mano';
  ruta: string;
  [k: string]: unknown;
}

export interface Aviso {
  c: string;
  n?: string;
  a?: number;
  cam?: number;
  [k: string]: unknown;
}

export interface Mesa {
  version: 2;
  rev: number;
  proyecto?: string;
  archivos: Archivo[];
  camaras: Camara[];
  planos: Plano[];
  discursos: Discurso[];
  microfonos: Microfono[];
  enlazados: Enlazado[];
  revisar: Aviso[];
  mic?: { carpeta?: string } | null;
  sin_razones?: boolean;
  /** The user said there are speeches and their search ran: without rows, none was found. */
  discursos_buscados?: boolean;
  ajustes: Controles;
  durMin: number;
  camara_hora?: number | null;
  motivo?: string | null;
  [k: string]: unknown;
}
