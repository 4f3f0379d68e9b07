// A project's disk space: the summary kept from the engine's `espacio` answer, and the labels other screens show of
// it (menu entry, home suffix, tooltips). The free-space dialog reads the full record.
import type { Textos } from '../texts/index.ts';
import { textoTamano, type Idioma } from '../texts/formatos.ts';

/** The engine's `espacio` answer (bytes). */
export interface RegistroEspacio {
  ocupa?: number;
  visor?: number;
  vistas?: number;
  empaquetar?: number;
  huerfanos?: number;
  huerfanos_n?: number;
  en_pausa?: boolean;
  disco?: string;
  audio?: number;
  volver?: number | null;
  libre?: number;
}

/** What the page keeps of a measure, per project, under the preference `espacio`. */
export interface ResumenEspacio {
  ocupa: number;
  liberable: number;
  pausa: boolean;
  disco: string;
  volver: number | null;
  cuando: number;
}

const n = (x: unknown) => (typeof x === 'number' && Number.isFinite(x) ? x : 0);

/** Freeable bytes: viewer copies, previews and repacking, and the orphaned microphone audio when asked. */
export function liberable(r: RegistroEspacio, conHuerfanos = false): number {
  return n(r.visor) + n(r.vistas) + n(r.empaquetar) + (conHuerfanos ? n(r.huerfanos) : 0);
}

export function resumenEspacio(r: RegistroEspacio, cuando: number): ResumenEspacio {
  return {
    ocupa: n(r.ocupa),
    liberable: liberable(r),
    pausa: !!r.en_pausa,
    disco: typeof r.disco === 'string' ? r.disco : '',
    volver: typeof r.volver === 'number' ? r.volver : null,
    cuando,
  };
}

/** A stored summary, when the value read back has the shape of one. */
export function resumenGuardado(v: unknown): ResumenEspacio | undefined {
  if (!v || typeof v !== 'object') return undefined;
  const r = v as Partial<ResumenEspacio>;
  if (typeof r.ocupa !== 'number' || typeof r.liberable !== 'number') return undefined;
  return { ocupa: r.ocupa, liberable: r.liberable, pausa: !!r.pausa, disco: r.disco ?? '', volver: r.volver ?? null, cuando: r.cuando ?? 0 };
}

export const MINIMO_FILA = 1_000_000;
export const MINIMO_OFERTA = 200_000_000;
export const MINIMO_AUDIO = 50_000_000;

/** The project menu's free-space entry: prepare again while paused, else free up, with the size when it is worth it. */
export function textoMenuLiberar(t: Textos, idioma: Idioma, pausado: boolean, resumen: ResumenEspacio | undefined): string {
  if (pausado) return t.liberar.menuPausa;
  if (resumen && resumen.liberable >= MINIMO_FILA) return t.liberar.menuCon(textoTamano(resumen.liberable, idioma));
  return t.liberar.menu;
}

/** The space link of a project with a cut: its text and tooltip. */
export function etiquetaEspacio(t: Textos, idioma: Idioma, r: ResumenEspacio): { texto: string; tip: string } {
  const tamano = textoTamano(r.ocupa, idioma);
  if (r.pausa) return { texto: t.liberar.ocupaPausa(tamano), tip: t.liberar.tipPausa };
  const extra = r.liberable >= MINIMO_OFERTA ? textoTamano(r.liberable, idioma) : undefined;
  return { texto: t.liberar.ocupa(tamano), tip: t.liberar.tipOcupa(tamano, r.disco, extra) };
}

/** The home row's suffix after " · ": the paused viewer, or the size the project uses. */
export function sufijoEspacio(t: Textos, idioma: Idioma, pausado: boolean, r: ResumenEspacio | undefined): string | undefined {
  if (pausado) return t.liberar.enPausa;
  return r ? textoTamano(r.ocupa, idioma) : undefined;
}

/** Whether the export step offers to free space: enough to free, no job, no pause, never offered before. */
export function ofrecerLiberar(r: ResumenEspacio, trabajando: boolean, yaOfrecido: boolean): boolean {
  return !yaOfrecido && !trabajando && !r.pausa && r.liberable >= MINIMO_OFERTA;
}
