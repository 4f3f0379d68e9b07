// The rules of the cut-ready screen: the contact sheet's items and tabs, the reason and excess texts, the left-out
// chips, the whole-footage bars, and the page-wide registry of each project's thumbnail job.
import { fraseExceso } from './exceso.ts';
import { leer, textoDe, type Textos } from '../../texts/index.ts';
import { textoDuracion, type Idioma } from '../../texts/formatos.ts';
import type { EventoMotor } from '../../nucleo/puente.ts';

/** One shot of the contact sheet, as `hoja` lists it. */
export interface ItemHoja {
  clave: string;
  camara: string;
  ruta: string;
  archivo: string;
  cuando?: number | null;
  inicio: number;
  fin: number;
  giro?: number;
  miniatura?: string | null;
  elegido: boolean;
  orden?: number;
  discurso?: boolean;
  rescatado_usuario?: boolean;
  /** Of an angle stacked over a speech: the path of the block's head. */
  apilado_en?: string;
  grupo?: string;
  motivo?: string | null;
  exceso?: { medida?: string; valor?: number; limite?: number; sentido?: string } | null;
}

export type Pestana = 'todos' | 'elegidos' | 'afuera';
export const PESTANAS: Pestana[] = ['todos', 'elegidos', 'afuera'];

/** The list `planos` of an answer of `hoja`; anything else is an empty sheet. The chosen shots are numbered 1 to n
 * in cut order (the plan's `order`, the order the exported sequence lays them out), whatever gaps the plan's
 * numbers have: its `order` already counts from 1, and one more on top of it showed 8 shots as 2 to 9. An angle
 * stacked over a speech is no shot of its own: it takes the number of the block it plays in (its head, the nearest
 * chosen shot of the file it names), so that one speech filmed twice reads as one shot, not as the speech twice. */
export function itemsDe(r: EventoMotor | undefined): ItemHoja[] {
  const planos = r?.planos;
  if (!Array.isArray(planos)) return [];
  const items = planos.filter((x): x is ItemHoja => !!x && typeof x === 'object' && typeof (x as ItemHoja).clave === 'string');
  const elegidos = items
    .map((x, i) => ({ x, i }))
    .filter(({ x }) => x.elegido)
    .sort((a, b) => (a.x.orden ?? Infinity) - (b.x.orden ?? Infinity) || a.i - b.i);
  // The head of an angle: the nearest chosen shot, in cut order, of the file it stacks on; none makes it a shot.
  const cabezaDe = (k: number): number | undefined => {
    const ref = elegidos[k].x.apilado_en;
    if (typeof ref !== 'string') return undefined;
    let mejor: number | undefined;
    elegidos.forEach(({ x }, h) => {
      if (typeof x.apilado_en !== 'string' && x.ruta === ref && (mejor === undefined || Math.abs(h - k) < Math.abs(mejor - k))) mejor = h;
    });
    return mejor;
  };
  const cabezas = elegidos.map((_, k) => cabezaDe(k));
  const numero = new Map<number, number>();
  let n = 0;
  elegidos.forEach(({ i }, k) => cabezas[k] === undefined && numero.set(i, ++n));
  elegidos.forEach(({ i }, k) => {
    const h = cabezas[k];
    if (h !== undefined) numero.set(i, numero.get(elegidos[h].i)!);
  });
  return items.map((x, i) => (numero.has(i) ? { ...x, orden: numero.get(i) } : x));
}

/** The angles of each numbered shot: the cameras its chosen tiles show (a stacked speech's angles share their
 * block's number; one camera's file stacked in several pieces, or its take split over two files, is one angle, as
 * the speeches panel and the trust report count them). A tile of no camera counts by its file. */
export function angulosPorOrden(items: readonly ItemHoja[]): Map<number, number> {
  const r = new Map<number, Set<string>>();
  for (const x of items) {
    if (!x.elegido || x.orden === undefined) continue;
    let s = r.get(x.orden);
    if (!s) r.set(x.orden, (s = new Set()));
    s.add(typeof x.camara === 'string' && x.camara ? `c:${x.camara}` : `f:${x.ruta}`);
  }
  return new Map([...r].map(([k, s]) => [k, s.size]));
}

/** The cameras of the cut in cut order: its shots' and its stacked angles', each once. */
export function camarasDelCorte(items: readonly ItemHoja[], tramos: readonly { camara?: string | null }[]): string[] {
  const r: string[] = [];
  const poner = (c: unknown) => {
    if (typeof c === 'string' && c && !r.includes(c)) r.push(c);
  };
  for (const x of tramos) poner(x.camara);
  for (const x of [...items].filter((x) => x.elegido).sort((a, b) => (a.orden ?? 0) - (b.orden ?? 0))) poner(x.camara);
  return r;
}

/** Why a discarded shot is out: its reason translated, an unlisted code falling back to its group's text. */
export function textoMotivo(it: Pick<ItemHoja, 'motivo' | 'grupo'>, t: Textos): string {
  const m = typeof it.motivo === 'string' ? it.motivo : '';
  if (m) {
    const listado = leer(t, 'motivos');
    const tr = listado && typeof listado === 'object' ? (listado as Record<string, unknown>)[m] : undefined;
    if (typeof tr === 'string') return tr;
    if (!m.includes('_')) return m;
  }
  const g = it.grupo ? (t.grupos as Record<string, string>)[it.grupo] : undefined;
  return g ?? '';
}

/** How far a discarded shot missed its limit, as the workbench says it; empty when it does not apply. */
export function textoExcesoItem(it: Pick<ItemHoja, 'exceso'>, idioma: Idioma): string {
  const e = it.exceso;
  if (!e) return '';
  return fraseExceso({ medida: e.medida, valor: e.valor, limite: e.limite, direccion: e.sentido }, idioma) ?? '';
}

export interface Chip {
  grupo: string;
  cuenta: number;
  pct: number;
  corto: string;
}

/**
 * The left-out groups with their shares by the largest remainder (equal remainders: the first listed gets the
 * point), then listed by count and, between equals, by share.
 */
export function chipsAfuera(afuera: Record<string, unknown> | undefined, t: Textos): Chip[] {
  const filas = Object.entries(afuera ?? {})
    .map(([grupo, v]) => ({ grupo, cuenta: typeof v === 'number' && Number.isFinite(v) ? v : 0 }))
    .filter((x) => x.cuenta > 0);
  const total = filas.reduce((s, x) => s + x.cuenta, 0);
  if (!total) return [];
  const base = filas.map((x, i) => {
    const exacto = (x.cuenta / total) * 100;
    return { ...x, i, pct: Math.floor(exacto), resto: exacto - Math.floor(exacto) };
  });
  let falta = 100 - base.reduce((s, x) => s + x.pct, 0);
  for (const x of [...base].sort((a, b) => b.resto - a.resto || a.i - b.i)) {
    if (falta <= 0) break;
    x.pct++;
    falta--;
  }
  const cortos = t.afuera.cortos as Record<string, string>;
  const grupos = t.grupos as Record<string, string>;
  return base
    .sort((a, b) => b.cuenta - a.cuenta || b.pct - a.pct || a.i - b.i)
    .map(({ grupo, cuenta, pct }) => ({ grupo, cuenta, pct, corto: cortos[grupo] ?? grupos[grupo] ?? grupo }));
}

const porRutaInicio = (a: ItemHoja, b: ItemHoja) => (a.ruta < b.ruta ? -1 : a.ruta > b.ruta ? 1 : 0) || a.inicio - b.inicio;
const cuandoDe = (x: ItemHoja) => (typeof x.cuando === 'number' && Number.isFinite(x.cuando) ? x.cuando : 0);

export interface GrupoLista {
  titulo?: string;
  items: ItemHoja[];
}

/**
 * The items of a tab under the camera filter: all by recording time, the chosen by their place, the discarded
 * (of the group filter) in groups by reason text, largest group first.
 */
export function listaPestana(items: readonly ItemHoja[], tab: Pestana, camara: string, grupo: string, t: Textos): GrupoLista[] {
  const enCam = items.filter((x) => !camara || x.camara === camara);
  if (tab === 'todos') return [{ items: [...enCam].sort((a, b) => cuandoDe(a) - cuandoDe(b) || porRutaInicio(a, b)) }];
  // A block's angles follow its head.
  const angulo = (x: ItemHoja) => Number(typeof x.apilado_en === 'string');
  if (tab === 'elegidos') return [{ items: enCam.filter((x) => x.elegido).sort((a, b) => (a.orden ?? 0) - (b.orden ?? 0) || angulo(a) - angulo(b)) }];
  const fuera = enCam.filter((x) => !x.elegido && (!grupo || x.grupo === grupo));
  const grupos = new Map<string, ItemHoja[]>();
  for (const x of fuera) {
    const k = textoMotivo(x, t);
    let l = grupos.get(k);
    if (!l) grupos.set(k, (l = []));
    l.push(x);
  }
  return [...grupos]
    .map(([k, l]) => ({ titulo: `${k.charAt(0).toUpperCase()}${k.slice(1)}`, items: l.sort(porRutaInicio) }))
    .sort((a, b) => b.items.length - a.items.length);
}

/** The count shown on each tab, within the camera filter. */
export function cuentasPestanas(items: readonly ItemHoja[], camara: string): Record<Pestana, number> {
  const enCam = items.filter((x) => !camara || x.camara === camara);
  const elegidos = enCam.filter((x) => x.elegido).length;
  return { todos: enCam.length, elegidos, afuera: enCam.length - elegidos };
}

/** The next item from `clave` through a shown list, wrapping round. */
export function vecino(lista: readonly ItemHoja[], clave: string, paso: 1 | -1): ItemHoja | undefined {
  if (!lista.length) return undefined;
  const i = lista.findIndex((x) => x.clave === clave);
  return lista[(((i < 0 ? 0 : i + paso) % lista.length) + lista.length) % lista.length];
}

export interface Segmento {
  item: ItemHoja;
  x: number;
  ancho: number;
}

/**
 * The whole-footage bars, one per camera in order of first appearance: on one common time line when every item has
 * a recording time, else each camera's items laid end to end in proportion to their lengths.
 */
export function barrasMaterial(items: readonly ItemHoja[]): { camara: string; segmentos: Segmento[] }[] {
  const orden = [...items].sort((a, b) => cuandoDe(a) - cuandoDe(b) || porRutaInicio(a, b));
  const camaras: string[] = [];
  for (const x of orden) if (!camaras.includes(x.camara)) camaras.push(x.camara);
  const largo = (x: ItemHoja) => Math.max(0, x.fin - x.inicio);
  const comun = items.length > 0 && items.every((x) => typeof x.cuando === 'number' && Number.isFinite(x.cuando));
  if (comun) {
    const t0 = Math.min(...orden.map((x) => x.cuando as number));
    const t1 = Math.max(...orden.map((x) => (x.cuando as number) + largo(x)));
    const span = t1 - t0 > 0 ? t1 - t0 : 1;
    const fr = (v: number) => Math.min(1, Math.max(0, v));
    return camaras.map((camara) => ({
      camara,
      segmentos: orden
        .filter((x) => x.camara === camara)
        .map((item) => {
          const x = fr(((item.cuando as number) - t0) / span);
          return { item, x, ancho: fr(((item.cuando as number) + largo(item) - t0) / span) - x };
        }),
    }));
  }
  return camaras.map((camara) => {
    const propios = orden.filter((x) => x.camara === camara);
    const total = propios.reduce((s, x) => s + largo(x), 0) || 1;
    let acum = 0;
    return {
      camara,
      segmentos: propios.map((item) => {
        const s = { item, x: acum / total, ancho: largo(item) / total };
        acum += largo(item);
        return s;
      }),
    };
  });
}

/** The line of what Corvelle did, its parts joined by " · ". */
export function lineaHizo(e: Record<string, unknown> | undefined, t: Textos): string {
  const hizo = (e?.hizo ?? {}) as Record<string, unknown>;
  const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
  const partes: string[] = [];
  if (num(hizo.microfonos) > 0) partes.push(t.hizo.microfonos(num(hizo.microfonos)));
  if (num(hizo.discursos) > 0) partes.push(t.hizo.discursos(num(hizo.discursos)));
  if (num(hizo.camaras) > 1) partes.push(t.hizo.camaras(num(hizo.camaras)));
  const ajuste = typeof e?.ajuste === 'string' ? e.ajuste : '';
  if (ajuste && ajuste !== 'recomendado') partes.push(t.hizo.ajuste((t.afuera.ajustes as Record<string, string>)[ajuste] ?? ajuste));
  if (num(e?.rescates) > 0) partes.push(t.hizo.rescates(num(e?.rescates)));
  partes.push(t.hizo.local);
  return partes.join(' · ');
}

export interface OyenteMiniaturas {
  miniatura(clave: string, imagen: string): void;
  progreso(hecho: number, total: number): void;
  fin(): void;
}

/**
 * Per project, whether its thumbnail job runs and the one screen that receives its events; the job's end is handled
 * here with or without a screen, so a later load can start another.
 */
export class RegistroMiniaturas {
  private readonly corriendo = new Set<string>();
  private readonly oyentes = new Map<string, OyenteMiniaturas>();

  /** Makes `o` the project's listener; the returned function drops it only while it still is. */
  escuchar(dir: string, o: OyenteMiniaturas): () => void {
    this.oyentes.set(dir, o);
    return () => {
      if (this.oyentes.get(dir) === o) this.oyentes.delete(dir);
    };
  }

  corre(dir: string): boolean {
    return this.corriendo.has(dir);
  }

  /** Marks the project; false when a job already runs for it. */
  marcar(dir: string): boolean {
    if (this.corriendo.has(dir)) return false;
    this.corriendo.add(dir);
    return true;
  }

  desmarcar(dir: string): void {
    this.corriendo.delete(dir);
  }

  /** An event of the project's job, for its current listener; the end unmarks it. Answers whether it was the end. */
  evento(dir: string, e: EventoMotor): boolean {
    const o = this.oyentes.get(dir);
    if (e.tipo === 'miniatura' && typeof e.clave === 'string' && typeof e.imagen === 'string') o?.miniatura(e.clave, e.imagen);
    else if (e.tipo === 'progreso' && typeof e.hecho === 'number' && typeof e.total === 'number') o?.progreso(e.hecho, e.total);
    else if (e.tipo === 'fin') {
      this.corriendo.delete(dir);
      o?.fin();
      return true;
    }
    return false;
  }
}

export const miniaturas = new RegistroMiniaturas();

/** The item's thumbnail as a path for the media server: a project-relative reference joined to the folder. */
/** Whether some item of the sheet still lacks its thumbnail. */
export function faltanMiniaturas(items: readonly ItemHoja[] | null): boolean {
  return !!items && items.some((x) => !x.miniatura);
}

/** The items with the thumbnails a later read of the sheet has for those still without one; nothing else changes. */
export function completarMiniaturas(items: ItemHoja[], leidos: readonly ItemHoja[]): ItemHoja[] {
  const por = new Map(leidos.filter((x) => x.miniatura).map((x) => [x.clave, x.miniatura]));
  return items.map((x) => (x.miniatura || !por.has(x.clave) ? x : { ...x, miniatura: por.get(x.clave) }));
}

export function rutaMiniatura(dir: string, ref: string | null | undefined): string | undefined {
  if (!ref) return undefined;
  return ref.startsWith('/') || /^[A-Za-z]:[\\/]/.test(ref) ? ref : `${dir.replace(/[\\/]+$/, '')}/${ref}`;
}

export interface OtroTramo {
  clave: string;
  inicio: number;
  fin: number;
  elegido: boolean;
  rescatado: boolean;
}

/** The file's other shots, by start, end and chosen first, without repeats, and none matching the shown one. */
export function otrosDelArchivo(items: readonly ItemHoja[], item: ItemHoja): OtroTramo[] {
  const mismos = items
    .filter((x) => x.ruta === item.ruta)
    .sort((a, b) => a.inicio - b.inicio || a.fin - b.fin || Number(b.elegido) - Number(a.elegido));
  const r: OtroTramo[] = [];
  for (const x of mismos) {
    if (r.some((o) => o.inicio === x.inicio && o.fin === x.fin)) continue;
    if (Math.abs(x.inicio - item.inicio) <= 0.05 && Math.abs(x.fin - item.fin) <= 0.05) continue;
    r.push({ clave: x.clave, inicio: x.inicio, fin: x.fin, elegido: x.elegido, rescatado: !!x.rescatado_usuario });
  }
  return r;
}

/** One reason a clip measured one by one kept the camera audio, as the engine codes it with its figures. */
export interface FallaClip {
  c?: string;
  n?: number;
  min?: number;
  de?: number;
  ms?: number;
  tramo?: number;
}

/** One entry of the status's microphone review list; a clip's carries its reasons as codes (`fallas`) beside the
 * engine's own words (`motivo`, Spanish, the run log's language). */
export interface AvisoMic {
  nombre?: string;
  c?: string;
  motivo?: string;
  clip?: string;
  fallas?: FallaClip[];
  /** How far the recorder's clock runs off the cameras', where that is why it was not placed. */
  ppm?: number;
}

/** What the project status says of the measured microphones: the synced recordings, once there is a cut which of
 * them some shot of it plays, and the review list (where a recording placed only on its clips measured one by one
 * comes with the code `mic_por_clip`). */
export interface MicSincronizados {
  sincronizados?: string[];
  en_corte?: string[];
  /** How long each recording the cut plays sounds in its shots, by name. */
  segundos?: Record<string, number>;
  mudos?: string[];
  revisar?: AvisoMic[];
}

const cifra = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);

/** Why a clip kept the camera audio, in the page's language from the engine's codes: a reason it has no words for
 * (or a list without codes) reads as not confirmed, never in the engine's words. */
export function textoFallasClip(fallas: readonly FallaClip[] | undefined, t: Textos): string {
  const f = t.fallasClip;
  const una = (x: FallaClip): string => {
    const texto =
      x.c === 'pocas_ventanas' && cifra(x.n) !== undefined && cifra(x.min) !== undefined
        ? f.pocas_ventanas(x.n!, x.min!)
        : x.c === 'ventanas_sueltas' && cifra(x.n) !== undefined && cifra(x.de) !== undefined
          ? f.ventanas_sueltas(x.n!, x.de!)
          : x.c === 'envolvente'
            ? f.envolvente(cifra(x.ms))
            : x.c === 'audio_ilegible' || x.c === 'ningun_tramo' || x.c === 'voz_dispersa' || x.c === 'perdio_audio' || x.c === 'parte_corrida' || x.c === 'sin_medir'
              ? f[x.c]
              : f.otro;
    return cifra(x.tramo) !== undefined ? f.tramo(x.tramo!, texto) : texto;
  };
  const lista = Array.isArray(fallas) ? fallas.filter((x) => !!x && typeof x === 'object') : [];
  return (lista.length ? lista : [{ c: 'otro' }]).map(una).join('; ');
}

/** A review entry that names a recording placed only on its clips measured one by one: placed, not unconfirmed. */
export const esPorClip = (r: { c?: string; clip?: string }): boolean => r.c === 'mic_por_clip' && !r.clip;

/**
 * One recording of the microphones' review list, in the page's language: the review list's title for its code
 * (the engine's reason is Spanish, the run log's language), else the reason as the engine gave it. A clip left with
 * the camera's sound is named, with its reasons said from their codes.
 */
export function avisoMicrofono(r: AvisoMic, t: Textos): string {
  const nombre = r.nombre ?? '';
  if (r.clip) return `${nombre} · ${r.clip}: ${textoFallasClip(r.fallas, t)}`;
  if (r.c) {
    const a = leer(t, `mesa.revisar.avisos.${r.c}`);
    const titulo = a && typeof a === 'object' ? (a as { t?: unknown }).t : a;
    if (typeof titulo === 'function') {
      const x = (titulo as (n: string, ppm?: number) => unknown)(nombre, cifra(r.ppm));
      if (typeof x === 'string') return x;
    }
    if (typeof titulo === 'string') return `${nombre}: ${titulo}`;
  }
  return `${nombre}: ${r.motivo ?? ''}`;
}

/**
 * The measured-microphones card's review part: the recordings with voice that no method confirmed, and, apart, each
 * placed recording's shots that kept the camera's sound, under the review list's title for it (a shot left so is
 * no unconfirmed recording). A recording placed only on its clips measured one by one has its own line already.
 */
export function revisarMicrofonos(
  revisar: readonly AvisoMic[],
  t: Textos,
): { sinConfirmar: string[]; planos: { titulo: string; clips: string[] }[] } {
  const sinConfirmar: string[] = [];
  const planos = new Map<string, string[]>();
  for (const r of revisar) {
    if (esPorClip(r)) continue;
    if (!r.clip) {
      sinConfirmar.push(avisoMicrofono(r, t));
      continue;
    }
    const nombre = r.nombre ?? '';
    planos.set(nombre, [...(planos.get(nombre) ?? []), `${r.clip}: ${textoFallasClip(r.fallas, t)}`]);
  }
  return {
    sinConfirmar,
    planos: [...planos].map(([nombre, clips]) => ({ titulo: textoDe(t, 'mesa.revisar.avisos.mic_plano_sin_medir.t', nombre), clips })),
  };
}

/**
 * The synced line of the measured-microphones card, the line of the recordings placed only on their clips measured
 * one by one, the line of those the cut lays muted beside the one that plays, and the placed recordings no shot of
 * the cut uses, in the review list's words. Only a recording the cut plays is said to replace the camera audio (the
 * trust report and the speeches panel read the same placement); before a cut every placed one is.
 */
export function lineasMicrofonos(
  m: MicSincronizados,
  t: Textos,
): { linea?: { texto: string; resaltado: boolean }; porClip?: string; mudos?: string; sinUsar: string[] } {
  const sinc = m.sincronizados ?? [];
  const porClip = (m.revisar ?? []).filter(esPorClip).map((r) => r.nombre ?? '');
  const enCorte = Array.isArray(m.en_corte) ? new Set(m.en_corte) : undefined;
  const mudosDelCorte = new Set(enCorte && Array.isArray(m.mudos) ? m.mudos : []);
  const suenan = enCorte ? sinc.filter((n) => enCorte.has(n)) : sinc;
  const suenanPorClip = enCorte ? porClip.filter((n) => enCorte.has(n)) : porClip;
  const mudos = [...sinc, ...porClip].filter((n) => mudosDelCorte.has(n));
  const sinUsar = [...sinc.filter((n) => !suenan.includes(n)), ...porClip.filter((n) => !suenanPorClip.includes(n))]
    .filter((n) => !mudosDelCorte.has(n))
    .map((n) => textoDe(t, 'mesa.revisar.avisos.mic_sin_usar.t', n));
  // Which plays where: each recording the cut plays with how long it sounds there.
  const conSegundos = (n: string) => {
    const s = enCorte ? m.segundos?.[n] : undefined;
    return typeof s === 'number' ? `${n} ${textoDuracion(s)}` : n;
  };
  const lineaPorClip =
    suenanPorClip.length > 0 ? `${t.microfonosPorClip(suenanPorClip.length)} ${suenanPorClip.map(conSegundos).join(' · ')}` : undefined;
  const lineaMudos = mudos.length > 0 ? `${t.microfonosMudos(mudos.length)} ${mudos.join(' · ')}` : undefined;
  // Placed yet unused, muted, or played only on its clips, is neither "replaces the camera audio in speeches" nor
  // "nothing could be synced".
  const resto = { ...(lineaPorClip ? { porClip: lineaPorClip } : {}), ...(lineaMudos ? { mudos: lineaMudos } : {}), sinUsar };
  if (suenan.length === 0 && (sinUsar.length > 0 || lineaPorClip || lineaMudos)) return resto;
  const texto = t.microfonosSincronizados(suenan.length) + (suenan.length > 0 ? ` ${suenan.map(conSegundos).join(' · ')}` : '');
  return { linea: { texto, resaltado: suenan.length > 0 }, ...resto };
}
