// The preference record `vion.prefs` and the other `vion.*` keys of the local storage: every value is one JSON
// text, read with a fallback and written whole, with failures ignored.

export type Potencia = 'liviana' | 'equilibrada' | 'toda';

export interface Carpeta {
  id: string;
  nombre: string;
  proyectos: string[];
  abierta: boolean;
}

export interface Prefs {
  idioma: 'es' | 'en';
  bienvenida: boolean;
  avisar: boolean;
  volAvisos: number;
  volClic: number;
  carpetaProyectos?: string;
  carpetaAbrir?: string;
  proyectos: string[];
  reanudar: Record<string, 'analizar' | 'armar' | 'rapido'>;
  vista: 'apagada' | 'uno' | 'varios' | 'ambos';
  enviados: string[];
  reenviar: string[];
  introOculta: boolean;
  barraOculta: boolean;
  carpetas: Carpeta[];
  tamano: number;
  recorridoApp: boolean;
  recorridoMesa: boolean;
  borradores: Record<string, unknown>;
  potencia: Potencia;
  visorMudo: boolean;
  espacio: Record<string, unknown>;
  ofrecidaLiberar: string[];
  [otro: string]: unknown;
}

export const CLAVE_PREFS = 'vion.prefs';

export type Almacen = Pick<Storage, 'getItem' | 'setItem'>;

function almacenDeLaPagina(): Almacen | undefined {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
}

export function idiomaInicial(idiomaNavegador: string | undefined): 'es' | 'en' {
  return (idiomaNavegador ?? '').toLowerCase().startsWith('es') ? 'es' : 'en';
}

export function prefsPorDefecto(idiomaNavegador = globalThis.navigator?.language): Prefs {
  return {
    idioma: idiomaInicial(idiomaNavegador),
    bienvenida: false,
    avisar: true,
    volAvisos: 0.8,
    volClic: 0.5,
    proyectos: [],
    reanudar: {},
    vista: 'varios',
    enviados: [],
    reenviar: [],
    introOculta: false,
    barraOculta: false,
    carpetas: [],
    tamano: 1,
    recorridoApp: false,
    recorridoMesa: false,
    borradores: {},
    potencia: 'toda',
    visorMudo: false,
    espacio: {},
    ofrecidaLiberar: [],
  };
}

/** One `vion.*` value: the stored JSON, or the fallback when it is absent or unreadable. */
export function leerClave<T>(clave: string, defecto: T, almacen = almacenDeLaPagina()): T {
  try {
    const texto = almacen?.getItem(clave);
    return texto == null ? defecto : (JSON.parse(texto) as T);
  } catch {
    return defecto;
  }
}

/** Writes one value whole; a storage that refuses is ignored. */
export function escribirClave(clave: string, valor: unknown, almacen = almacenDeLaPagina()): void {
  try {
    almacen?.setItem(clave, JSON.stringify(valor));
  } catch {
    // full or unavailable storage: the page goes on
  }
}

/** The stored record laid over the defaults; stored fields the table does not list are carried along. */
export function leerPrefs(almacen = almacenDeLaPagina(), idiomaNavegador?: string): Prefs {
  const defecto = prefsPorDefecto(idiomaNavegador);
  const guardado = leerClave<unknown>(CLAVE_PREFS, {}, almacen);
  if (!guardado || typeof guardado !== 'object' || Array.isArray(guardado)) return defecto;
  return { ...defecto, ...(guardado as Partial<Prefs>) };
}

type Oyente = (p: Prefs) => void;
let actuales: Prefs | undefined;
const oyentes = new Set<Oyente>();

/** The current record, where asynchronous work reads it at the moment it needs it. */
export function prefs(): Prefs {
  return (actuales ??= leerPrefs());
}

/** Lays the fields over the current record, stores it whole and tells the screens. */
/** A project changed after its last send: no longer "sent", and its next send says it updates the cut. */
export function cambiadoDesdeEnvio(dir: string): void {
  const p = prefs();
  if (!p.enviados.includes(dir)) return;
  cambiarPrefs({ enviados: p.enviados.filter((x) => x !== dir), reenviar: [...p.reenviar.filter((x) => x !== dir), dir] });
}

export function cambiarPrefs(cambios: Partial<Prefs>, almacen = almacenDeLaPagina()): Prefs {
  actuales = { ...prefs(), ...cambios };
  escribirClave(CLAVE_PREFS, actuales, almacen);
  for (const o of [...oyentes]) o(actuales);
  return actuales;
}

export function alCambiarPrefs(o: Oyente): () => void {
  oyentes.add(o);
  return () => oyentes.delete(o);
}

/** Forgets the record held in memory (tests, and a storage changed underneath). */
export function recargarPrefs(almacen = almacenDeLaPagina()): Prefs {
  actuales = leerPrefs(almacen);
  return actuales;
}

export const POTENCIAS: Potencia[] = ['liviana', 'equilibrada', 'toda'];

/** A stored power that is none of the three reads as the first, for the screen and for the job start alike. */
export function potenciaDe(valor: unknown): Potencia {
  return POTENCIAS.includes(valor as Potencia) ? (valor as Potencia) : 'liviana';
}
