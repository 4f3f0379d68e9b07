// The shared formats of durations, time ranges, sizes and numbers, in each interface language.
export type Idioma = 'es' | 'en';

export const LOCALES: Record<Idioma, string> = { es: 'es-AR', en: 'en-US' };

const enteros = new Map<Idioma, Intl.NumberFormat>();
const conDecimal = new Map<Idioma, Intl.NumberFormat>();

function formatoEntero(idioma: Idioma): Intl.NumberFormat {
  let f = enteros.get(idioma);
  if (!f) enteros.set(idioma, (f = new Intl.NumberFormat(LOCALES[idioma], { useGrouping: 'always', maximumFractionDigits: 3 })));
  return f;
}

/** A number in the language's grouping (12.345 / 12,345); no decimals added. */
export function numeroTexto(n: number, idioma: Idioma = 'es'): string {
  return formatoEntero(idioma).format(n);
}

/**
 * Seconds as "42 s", "1 min 30 s", "12 min", "1 h 5 min" (the same in both languages): under ten minutes the
 * seconds are said, where a whole minute would be off by a good part of it; from there the nearest minute.
 */
export function textoDuracion(segundos: number, _idioma: Idioma = 'es'): string {
  if (segundos < 59.5) return `${Math.max(0, Math.round(segundos))} s`;
  if (segundos < 599.5) {
    const t = Math.round(segundos);
    return t % 60 ? `${Math.floor(t / 60)} min ${t % 60} s` : `${t / 60} min`;
  }
  const minutos = Math.round(segundos / 60);
  if (minutos < 60) return `${minutos} min`;
  const horas = Math.floor(minutos / 60);
  const resto = minutos % 60;
  return resto ? `${horas} h ${resto} min` : `${horas} h`;
}

/** Seconds as a clock, "1:53", "1:02:05", as the workbench and the export dialog show a cut's length. */
export function textoReloj(segundos: number): string {
  const t = Math.round(Math.max(0, segundos));
  const h = Math.floor(t / 3600);
  const m = Math.floor((t % 3600) / 60);
  const s = String(t % 60).padStart(2, '0');
  return h ? `${h}:${String(m).padStart(2, '0')}:${s}` : `${m}:${s}`;
}

/** A range of whole minutes: "3 a 7 min", "45 min a 1 h 30", "1 h to 2 h 05". */
export function textoRango(bajo: number, alto: number, idioma: Idioma = 'es'): string {
  const y = idioma === 'es' ? 'a' : 'to';
  if (alto < 60) {
    const a = Math.max(bajo, 1);
    const b = Math.max(alto, 1);
    return a === b ? `${a} min` : `${a} ${y} ${b} min`;
  }
  const parte = (n: number) => {
    if (n < 60) return String(n);
    const resto = n % 60;
    return `${Math.floor(n / 60)} h${resto ? ` ${String(resto).padStart(2, '0')}` : ''}`;
  };
  return `${parte(bajo)}${bajo < 60 ? ' min' : ''} ${y} ${parte(alto)}`;
}

/** Bytes in decimal units: whole megabytes below a gigabyte, else gigabytes with one decimal. */
export function textoTamano(bytes: number, idioma: Idioma = 'es'): string {
  if (bytes < 1_000_000_000) return `${numeroTexto(Math.round(bytes / 1_000_000), idioma)} MB`;
  let f = conDecimal.get(idioma);
  if (!f) {
    f = new Intl.NumberFormat(LOCALES[idioma], { minimumFractionDigits: 1, maximumFractionDigits: 1, useGrouping: 'always' });
    conDecimal.set(idioma, f);
  }
  return `${f.format(bytes / 1_000_000_000)} GB`;
}

// Every unit the engine's progress events carry (a check of the app's tests finds them in the engine's sources).
const UNIDADES_EN: Record<string, string> = {
  escenas: 'scenes',
  videos: 'videos',
  archivos: 'files',
  carpetas: 'folders',
  planos: 'shots',
  clips: 'clips',
  cuadros: 'frames',
  fotogramas: 'frames',
  pasos: 'steps',
  tramos: 'stretches',
  candidatos: 'candidates',
  miniaturas: 'thumbnails',
};

/** The engine's Spanish progress unit in the interface language (a unit it does not know, as it comes). */
export function unidadesEn(unidad: string, idioma: Idioma): string {
  return idioma === 'en' ? (UNIDADES_EN[unidad] ?? unidad) : unidad;
}
