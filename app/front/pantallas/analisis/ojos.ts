// What the live view of a running analysis decides without the page: which record the main picture shows, how
// the live video follows the analysis, the turned frame, the measure words, picture addresses, the mosaic and the
// clip bar.
import type { EventoVista } from '../../nucleo/trabajos.ts';
import type { Textos } from '../../texts/index.ts';
import { porCodigo } from '../../texts/index.ts';
import { urlMedio } from '../../nucleo/puente.ts';
import { textoTiempo } from '../../workbench/tiempo.ts';

export type ModoVista = 'apagada' | 'uno' | 'varios' | 'ambos';
export const MODOS_VISTA: ModoVista[] = ['apagada', 'uno', 'varios', 'ambos'];

/** A record older than this gives way to one of another file, so that parallel reads do not flicker. */
export const QUIETO_MS = 2500;
/** Mosaic pictures older than this leave it. */
export const MOSAICO_MS = 8000;

const num = (x: unknown): number | undefined => (typeof x === 'number' && Number.isFinite(x) ? x : undefined);
const texto = (x: unknown): string | undefined => (typeof x === 'string' && x ? x : undefined);

export interface Mostrado {
  v: EventoVista;
  /** When it was taken, ms. */
  desde: number;
}

/** The record the main picture shows after a new one arrives. */
export function elegirMostrado(actual: Mostrado | undefined, nuevo: EventoVista, ahora: number): Mostrado {
  if (!actual) return { v: nuevo, desde: ahora };
  const mismo = nuevo.ruta === actual.v.ruta && nuevo.archivo === actual.v.archivo;
  const mismaEtapa = nuevo.etapa === actual.v.etapa;
  if ((mismo && mismaEtapa) || !mismaEtapa || ahora - actual.desde > QUIETO_MS) return { v: nuevo, desde: ahora };
  return actual;
}

/** Where the live video stands: the last record it followed and its speed. */
export interface Seguimiento {
  ruta?: string;
  t?: number;
  /** When that record came, ms. */
  cuando?: number;
  velocidad: number;
}

export interface PasoVideo {
  sig: Seguimiento;
  /** A new source: seek to this point once its metadata arrives. */
  nuevo?: { inicio: number };
  /** Seek now. */
  buscar?: number;
}

/** The start point of a record: its chosen span, else its position. */
export function inicioDe(v: EventoVista): number {
  return num(v.entra) ?? num(v.t) ?? 0;
}

const tieneTramo = (v: EventoVista) => num(v.entra) !== undefined && num(v.sale) !== undefined;

/**
 * One record for the live video. `posicion` is the video's current time. The scene pass reads a clip straight
 * through, so there the video is sped up or slowed to keep pace instead of seeking at every record.
 */
export function seguirVideo(s: Seguimiento, v: EventoVista, ahora: number, posicion: number): PasoVideo {
  const ruta = texto(v.ruta);
  const t = num(v.t);
  const sig: Seguimiento = { ruta, t, cuando: ahora, velocidad: s.velocidad };
  if (ruta !== s.ruta) return { sig: { ...sig, velocidad: 1 }, nuevo: { inicio: inicioDe(v) } };
  if (!tieneTramo(v) && t !== undefined && s.t !== undefined && t > s.t && v.etapa === 'escenas') {
    const pasado = s.cuando !== undefined ? (ahora - s.cuando) / 1000 : 0;
    const ritmo = Math.min(8, Math.max(0.5, (t - s.t) / Math.max(0.05, pasado)));
    sig.velocidad = 0.6 * s.velocidad + 0.4 * ritmo;
    return Math.abs(posicion - t) > 2.5 ? { sig, buscar: t } : { sig };
  }
  const inicio = inicioDe(v);
  return Math.abs(posicion - inicio) > 3 ? { sig, buscar: inicio } : { sig };
}

/** The frame of a clip turned by `rot`: the video box inside it and the frame's aspect. */
export function cajaGirada(rot: unknown, aspecto: number): { girado: boolean; ancho: number; alto: number; ar: number } {
  const g = ((Math.round(num(rot) ?? 0) % 360) + 360) % 360;
  if (g !== 90 && g !== 270) return { girado: false, ancho: 100, alto: 100, ar: aspecto };
  // The frame takes the turned shape; the video, before its turn, spans the frame's height and width.
  const ar = 1 / aspecto;
  return { girado: true, ancho: 100 / ar, alto: 100 * ar, ar };
}

/** The motion word's index (3 is shown as bad). */
export function nivelMovimiento(m: number): number {
  return m < 5 ? 0 : m < 25 ? 1 : m < 60 ? 2 : 3;
}

/** The light word's index (anything but 1 is shown as bad). */
export function nivelLuz(b: number): number {
  return b < 20 ? 0 : b > 240 ? 2 : 1;
}

/** The media server's address of a record's picture, made unique by its counter (the engine reuses the names). */
export function urlVista(v: EventoVista): string {
  const imagen = texto(v.imagen);
  if (!imagen) return '';
  const u = urlMedio(imagen);
  if (!u) return '';
  return `${u}${u.includes('?') ? '&' : '?'}n=${String(v.n ?? '')}`;
}

/** The mosaic's recent records, by path, without the excluded one, at most `max`. */
export function recientes(mosaico: Record<string, EventoVista>, ahora: number, max: number, excluir?: string): EventoVista[] {
  return Object.keys(mosaico)
    .sort()
    .filter((ruta) => ruta !== excluir && ahora - (mosaico[ruta].llego ?? 0) < MOSAICO_MS)
    .slice(0, max)
    .map((ruta) => mosaico[ruta]);
}

/** The column count that gives the mosaic's pictures the largest area; ties keep fewer columns. */
export function columnasMosaico(cuenta: number, ancho = 16, alto = 9, aspecto = 16 / 9): number {
  let mejor = 1;
  let area = -1;
  for (let c = 1; c <= Math.max(1, cuenta); c++) {
    const w = ancho / c;
    const h = alto / Math.ceil(cuenta / c);
    const a = Math.min(w, h * aspecto) * Math.min(h, w / aspecto);
    if (a > area + 1e-9) {
      area = a;
      mejor = c;
    }
  }
  return mejor;
}

/** The length of the corner marks of a box of that width (0..100 units). */
export function largoCorchete(ancho: number): number {
  return Math.min(6, ancho / 3);
}

/** A reason's text: the entry of its code or phrase, else as it came. */
export function textoMotivo(t: Textos, motivo: unknown): string {
  return motivo === undefined || motivo === null ? '' : porCodigo(t.motivos, String(motivo));
}

/** The verdict line of a judged record, or nothing for a record that judges nothing. */
export function veredicto(t: Textos, v: EventoVista): { si: boolean; texto: string } | undefined {
  if (v.decision === 'elegido') return { si: true, texto: t.ojos.elegido };
  if (v.decision !== undefined) return { si: false, texto: [t.ojos.afuera, textoMotivo(t, v.motivo)].filter(Boolean).join(' · ') };
  if (v.calidad === undefined) return undefined;
  const c = String(v.calidad);
  if (Object.hasOwn(t.motivos, c)) return { si: false, texto: `${t.ojos.noSirve} · ${t.motivos[c]}` };
  return { si: true, texto: t.ojos.sirve };
}

export interface Base {
  archivo: string;
  barra?: {
    afuera: { desde: number; ancho: number }[];
    tramo?: { desde: number; ancho: number };
    cortes: number[];
    cabezal?: number;
  };
  tiempo: string;
}

/** The clip bar under the picture: where the spans, cuts and position fall (percent) and the time text. */
export function baseClip(t: Textos, v: EventoVista): Base {
  const archivo = (texto(v.archivo) ?? '').replace(/\.[^.]*$/, '');
  const desde = num(v.desde) ?? 0;
  const hasta = num(v.hasta);
  const largo = hasta !== undefined && num(v.desde) !== undefined ? hasta - desde : (num(v.duracion) ?? 0);
  const entra = num(v.entra);
  const sale = num(v.sale);
  const pos = num(v.t);
  const tramo = entra !== undefined && sale !== undefined;
  const tiempo = tramo ? t.ojos.tramo(textoTiempo(entra, false), textoTiempo(sale, false)) : pos !== undefined && largo > 0 ? `${textoTiempo(pos, false)} / ${textoTiempo(largo, false)}` : '';
  if (!(largo > 0)) return { archivo, tiempo };
  const x = (s: number) => ((s - desde) / Math.max(largo, 0.01)) * 100;
  const spans = (Array.isArray(v.afuera) ? v.afuera : []).filter(
    (p): p is [number, number] => Array.isArray(p) && typeof p[0] === 'number' && typeof p[1] === 'number',
  );
  return {
    archivo,
    tiempo,
    barra: {
      afuera: spans.map(([a, b]) => ({ desde: x(a), ancho: x(b) - x(a) })),
      tramo: tramo ? { desde: x(entra), ancho: x(sale) - x(entra) } : undefined,
      cortes: (Array.isArray(v.marcas) ? v.marcas : []).filter((m): m is number => typeof m === 'number').map(x),
      cabezal: !tramo && pos !== undefined ? x(pos) : undefined,
    },
  };
}

/** The boxes of a record (people or faces), kept when they hold four numbers. */
export function cajas(x: unknown): [number, number, number, number][] {
  if (!Array.isArray(x)) return [];
  return x.filter((c): c is [number, number, number, number] => Array.isArray(c) && c.length >= 4 && c.slice(0, 4).every((n) => typeof n === 'number'));
}
