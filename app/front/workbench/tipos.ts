// The review table as the workbench reads it. Fields it does not list are carried along untouched; the engine
// writes null where a field is absent, and every reader here takes null as absent.
import type { Controles } from '../nucleo/cola.ts';
import type { EventoMotor } from '../nucleo/puente.ts';
import type { Idioma } from '../texts/formatos.ts';

export type EstadoArchivo = 'cola' | 'analizando' | 'provisorio' | 'listo' | 'falta';

export interface Archivo {
  n: string;
  ruta: string;
  /** Camera index; null for a file under no project camera (it has no lane). */
  c: number | null;
  t: number;
  d: number;
  estado: EstadoArchivo | (string & {});
  /** What is wrong with the file itself: none of it reads, or its frames end before its header says. */
  falla?: 'ilegible' | 'incompleto' | 'sin_imagen' | null;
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
  /** Its date is far from every other camera's, which agree: its clock was reset. */
  fecha_reiniciada?: boolean;
  [k: string]: unknown;
}

export interface Camara {
  nombre?: string;
  modelo?: string | null;
  carpeta?: string;
  reloj?: Reloj | null;
  /** None of its files has a recording time: they are timed by their file dates. */
  sin_hora?: boolean;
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
  /** An angle the plan stacks over a speech: the id of the piece it stands over. */
  sobre?: string | null;
  /** Where the piece starts in its speech block (seconds), the stacked angles' and the main piece's. */
  en_bloque?: number | null;
  /** A stacked angle's track in the exported sequence (the main piece's is 0): where pieces overlap, the highest plays. */
  pista?: number | null;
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

/** How one recorder sits against the cameras' clock (`corr` seconds to add to its own; null when not known). */
export interface RelojGrabadora {
  aparato: string;
  archivos: number;
  voz: number;
  finos: number;
  /** Files placed only on the clips measured one by one (their sync as a whole not confirmed). */
  por_clip?: number;
  corr: number | null;
  deriva_ppm: number | null;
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
  mic?: { carpeta?: string; aparatos?: string[]; relojes?: RelojGrabadora[] } | null;
  sin_razones?: boolean;
  /** The user said there are speeches and their search ran: without rows, none was found. */
  discursos_buscados?: boolean;
  /** The project's language when nothing could be transcribed in it on this computer (no recogniser for it). */
  discursos_sin_reconocedor?: string | null;
  ajustes: Controles;
  durMin: number;
  /** The seconds the cut's stills play (the table has no row for them); absent without any. */
  fotos_s?: number;
  /** How many stills the cut lays, stacked ones too; absent without any. */
  fotos_n?: number;
  camara_hora?: number | null;
  motivo?: string | null;
  /** The engine's word beside the table: a hand edit on disk is newer than the built cut. */
  corte_vencido?: boolean;
  [k: string]: unknown;
}

// The model's state as the workbench features see it. The features (buscar, discursos, enlaces, geometria, relojes)
// act on an `EstadoMesa` and never import the model, which imports them and hands itself over.

/** The decision of the controls over the pieces: in or out, their ranks and places on the packed axes, the totals. */
export interface Decision {
  el: Map<string, boolean>;
  rango: Map<string, number>;
  selX: Map<string, number>;
  recX: Map<string, number>;
  camX: Map<string, number>;
  corteTotal: number;
  /** What the exported Selects last: the cut's pieces and the stills the cut plays, which have no row in the table. */
  corteSecuencia: number;
  recTotal: number;
  camTotal: number;
  conteo: number;
  /** The chosen fragments the exported Selects lay: the cut's pieces and its stills, as the summary counts them. */
  conteoSecuencia: number;
  nFuera: number;
  /** The speech blocks of the cut, by the ids of the pieces in them: where each starts on the cut's axis and how long it lasts. */
  bloques: Map<string, Bloque>;
}

/** A speech's stretch of the cut: its angles stacked, from the earliest start to the latest end. */
export interface Bloque {
  x0: number;
  largo: number;
  ids: string[];
}

export interface Segmento {
  r0: number;
  r1: number;
  d0: number;
}

export interface OrdenTiempo {
  t: number[];
  ordenT: number[];
  xp: number[];
  segs: Segmento[];
  xr: number[];
  totalPack: number;
  totalReal: number;
  /** What the layout was computed from, to tell when it is stale. */
  clave: string;
}

export type Vista = 'hora' | 'completa' | 'seleccionados' | 'rechazados' | 'cambios';

/** One change of a history entry; the later forms are filled by the clocks, speeches and links. */
export type Cambio =
  /** `v`, `i` and `f`: the piece's file and stretch when the edit was made, which outlive a rebuild that cuts it otherwise. */
  | { tipo: 'pin'; id: string; antes: boolean | undefined; despues: boolean | undefined; v?: string; i?: number; f?: number }
  | { tipo: 'ajustes'; antes: Controles; despues: Controles }
  | { tipo: 'reloj'; c: number; antes: number | undefined; despues: number | undefined }
  | { tipo: 'discurso'; id: string; antes: unknown; despues: unknown }
  | { tipo: 'manual'; id: string; antes: unknown; despues: unknown }
  | { tipo: 'enlace'; antes: unknown; puestos: unknown; clips: string[] };
export type Entrada = Cambio[];

export interface Posicion {
  x: number;
  y: number;
  aa: number;
  delay: number;
}

/** The engine's refusals by the kind of change they take back. */
export type TipoRevertir = 'ajustes' | 'fijar' | 'hora' | 'reloj' | 'discursos' | 'manual' | 'enlace';

export interface EstadoUi {
  marquesina?: unknown;
  arrastre?: unknown;
  pincel?: unknown;
  seguir: boolean;
  vel: number;
  skim: boolean;
  ang: boolean;
  vistaTocada: boolean;
  largoAjustado: number;
  ancho: number;
  alto: number;
  sinAsentar: boolean;
  retenido: boolean;
  confirmando: boolean;
  /** A settle asked for and waiting out its delay (the change is not in the cut yet): its end. */
  porAsentar?: Promise<void>;
  maxi: boolean;
  info?: unknown;
  aviso?: unknown;
  vacio?: unknown;
  oido?: unknown;
  carpeta?: string;
  url?: (ruta: string) => string;
  visor?: { mostrar?: () => void; [k: string]: unknown };
  [k: string]: unknown;
}

/** The search panel's query, its fetched index and the revision and analysis it was fetched at. */
export interface EstadoBuscar {
  dicho?: unknown;
  rev?: number;
  /** The project's last ended analysis when the index was fetched. */
  fin?: string;
  q: string;
  activo: number;
}

/** The members of the workbench model the features read and write. */
export interface EstadoMesa {
  datos: Mesa;
  aj: Controles;
  manual: Map<string, boolean>;
  dec: Decision;
  orden: OrdenTiempo;
  baseCam: Map<number, number>;
  ajusteCam: Map<number, number>;
  autoCam: Map<number, number>;
  relojPendiente: Set<number>;
  refCam: number | undefined;
  horaAuto: boolean;
  vista: Vista;
  ocultas: Set<number>;
  plegadas: Set<number>;
  altos: Partial<Record<Vista, number>>;
  cabezal: number;
  t0: number;
  pxs: number;
  scrollY: number;
  cam: { t0: number; pxs: number } | undefined;
  refVacia: unknown;
  foco: { id: string; cam: number } | undefined;
  pos: Map<string, Posicion>;
  idioma: Idioma;
  discBase: unknown[];
  discTocados: Map<string, unknown>;
  manTocados: Map<string, unknown>;
  piezasAbiertas: Set<string>;
  discursoElegido: string | undefined;
  marcando: boolean;
  quitando: boolean;
  enlTocados: Map<string, unknown>;
  enlazando: boolean;
  enlaceFallido: unknown;
  alinear: unknown;
  relojesAbierto: boolean;
  discursosAbierto: boolean;
  buscarAbierto: boolean;
  ui: EstadoUi;
  toast: (clave: string, ...valores: (number | string | undefined)[]) => void;
  alDiscurso: (d: Record<string, boolean | null>) => void;
  alManual: (op: unknown) => Promise<EventoMotor | undefined> | undefined;
  alEnlace: (op: unknown) => Promise<EventoMotor | undefined> | undefined;
  alOndas: (pedido: unknown) => Promise<EventoMotor>;
  avisar(): void;
  recalcular(forzar?: boolean): void;
  nuevaEntrada(e: Entrada): void;
  fijar(e: Entrada, lado: 'antes' | 'despues'): void;
  camVisible(c: number | null | undefined): boolean;
  tiempo(p: Plano): number;
  largoTotal(): number;
}
