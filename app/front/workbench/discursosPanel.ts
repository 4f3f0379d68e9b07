// What the speeches panel derives from a speech row: the active row, the sound line, the waveform bars, the clip
// it plays, and the time of day it started.
import { horaDelDia, textoTiempo } from './geometria.ts';
import { nombreCamara } from './trazos.ts';
import type { ModeloMesa } from './modelo.ts';
import { archivosDeLasPalabras, coberturaParcial, decidirDiscurso, largoEnCorte, porArmar, type Angulo, type OperacionPanel } from './discursos.ts';
import { textosPara } from '../texts/index.ts';
import { decisionCompleta } from './ajustes.ts';
import { irAClip } from './ir.ts';
import type { ColorMic, Discurso } from './tipos.ts';

const aRevisar = (d: Discurso) => d.estado === 'sugerido' || d.estado === 'dudoso';

/** The camera a speech was filmed by, as the timeline names it (the user's own name when given); none unknown. */
export function camaraDeDiscurso(m: ModeloMesa, d: Discurso): string {
  const c = m.datos.archivos[d.archivos?.[0] ?? -1]?.c;
  return typeof c === 'number' ? nombreCamara(m, c) : '';
}

/** The active speech: the chosen one while it is listed, else the first awaiting review, else the first. */
export function filaActiva(lista: readonly Discurso[], elegido: string | undefined): Discurso | undefined {
  return lista.find((d) => d.id === elegido) ?? lista.find(aRevisar) ?? lista[0];
}

export type Sonido = { tipo: 'parcial'; n: number; total: number; clips: boolean } | { tipo: 'color'; color: ColorMic };

/** The sound line: a partial microphone over the pieces (or the files without pieces), else the speech's colour. */
export function sonidoDe(d: Discurso): Sonido {
  const piezas = Array.isArray(d.piezas) ? d.piezas : [];
  if (piezas.length) {
    const n = piezas.filter((p) => p.mic).length;
    // A synced microphone that no piece plays is not "Mic synced": the line says how many pieces it plays on.
    if (n < piezas.length && (n > 0 || d.mic === 'verde')) return { tipo: 'parcial', n, total: piezas.length, clips: false };
  } else {
    const c = coberturaParcial(d);
    if (c) return { tipo: 'parcial', n: c.verdes, total: c.total, clips: true };
  }
  return { tipo: 'color', color: d.mic };
}

export const COLOR_BARRA: Record<ColorMic, string> = { verde: '#8FD6A5', ambar: '#E0B25C', gris: '#7d8a80' };

/**
 * The waveform of the speech's main file in 100 bars: its bytes (one per 0.1 s) over the file's duration averaged
 * per bar, 0..255; nothing without bytes.
 */
export function barrasDiscurso(bytes: Uint8Array | undefined, duracion: number, n = 100): number[] | undefined {
  if (!bytes || !bytes.length) return undefined;
  const total = Math.min(bytes.length, Math.max(1, Math.round(duracion * 10)));
  const barras: number[] = [];
  for (let k = 0; k < n; k++) {
    const desde = Math.floor((k * total) / n);
    const hasta = Math.max(desde + 1, Math.floor(((k + 1) * total) / n));
    let s = 0;
    let c = 0;
    for (let i = desde; i < hasta && i < bytes.length; i++) {
      s += bytes[i];
      c++;
    }
    barras.push(c ? s / c : 0);
  }
  return barras;
}

/** The bars as SVG rectangles on a 300 × 22 box, each at least one unit high and centred. */
export function rectangulos(barras: readonly number[]): { x: number; y: number; h: number }[] {
  return barras.map((v, k) => {
    const h = Math.max(1, (v / 255) * 20);
    return { x: 3 * k + 0.5, y: (22 - h) / 2, h };
  });
}

/**
 * How an angle of the speech stands, as its row says: left out, brought back, synced by the clocks, tied through a
 * recorder's line (with the camera whose clock alone places one end of the tie), or matched by the cameras' sound (with the points that confirm it, where counted).
 */
export function estadoDeAngulo(m: ModeloMesa, x: Angulo): string {
  const t = textosPara(m.idioma).mesa.discursos;
  if (x.estado === 'fuera') return t.enSinUsar;
  if (x.estado === 'traido') return t.traido;
  if (x.metodo === 'reloj') return t.sincReloj;
  if (x.metodo === 'microfono' && x.grabadora) {
    const c = typeof x.reloj === 'number' ? m.datos.archivos[x.reloj]?.c : undefined;
    return t.sincGrabadora(x.grabadora, typeof c === 'number' ? nombreCamara(m, c) : null);
  }
  // The camera's confirmed points where the engine counted them: the trust report's own figure and words.
  const k = x.puntos;
  if (Array.isArray(k) && k.length === 2 && k.every((n) => typeof n === 'number') && k[1] > 0) return t.sincPuntos(k[0], k[1]);
  return t.sincAudio(Number(x.confianza ?? 0));
}

/** The duration the waveform spans: the main file's, else the speech's. */
export function duracionOnda(m: ModeloMesa, d: Discurso): number {
  const a = d.archivos?.[0];
  const f = a === undefined ? undefined : m.datos.archivos[a];
  return typeof f?.d === 'number' && f.d > 0 ? f.d : Number(d.dur ?? 0);
}

/** The file a speech plays: that of a piece linked to it, else its main file; none when it does not exist. */
export function archivoDeEscucha(m: ModeloMesa, d: Discurso): number | undefined {
  const p = m.datos.planos.find((x) => x.dc === d.id);
  const a = p?.a ?? d.archivos?.[0];
  return a !== undefined && m.datos.archivos[a] ? a : undefined;
}

/** When a speech started: its `inicio` (0 when the engine could not place it), else its main file's start. */
export function horaDe(m: ModeloMesa, d: Discurso): string {
  const inicio = typeof d.inicio === 'number' && d.inicio > 0 ? d.inicio : m.datos.archivos[d.archivos?.[0] ?? -1]?.t;
  return typeof inicio === 'number' ? horaDelDia(inicio, m.idioma) : '';
}

/** Waveform bytes by URL: one fetch per URL, none again for 30 s after a failure; listeners hear each answer. */
export class CacheOndas {
  private hechas = new Map<string, Uint8Array>();
  private enCurso = new Set<string>();
  private fallidas = new Map<string, number>();
  private oyentes = new Set<() => void>();

  constructor(
    private readonly traer: (url: string) => Promise<Uint8Array>,
    private readonly ahora: () => number = Date.now,
  ) {}

  /** The bytes when known; otherwise asks for them (unless in flight or failed under 30 s ago). */
  pedir(url: string | undefined): Uint8Array | undefined {
    if (!url) return undefined;
    const b = this.hechas.get(url);
    if (b) return b;
    const fallo = this.fallidas.get(url);
    if (this.enCurso.has(url) || (fallo !== undefined && this.ahora() - fallo < 30_000)) return undefined;
    this.enCurso.add(url);
    this.traer(url).then(
      (bytes) => {
        this.enCurso.delete(url);
        this.fallidas.delete(url);
        this.hechas.set(url, bytes);
        for (const o of [...this.oyentes]) o();
      },
      () => {
        this.enCurso.delete(url);
        this.fallidas.set(url, this.ahora());
        for (const o of [...this.oyentes]) o();
      },
    );
    return undefined;
  }

  oir(o: () => void): () => void {
    this.oyentes.add(o);
    return () => this.oyentes.delete(o);
  }
}

/** Takes the timeline to the speech's clip and plays it. */
export function escucharDiscurso(m: ModeloMesa, d: Discurso): void {
  const a = archivoDeEscucha(m, d);
  if (a === undefined) return;
  irAClip(m, a);
  m.ui.vel = 1;
  m.avisar();
}

/**
 * Runs one of the panel's key operations from the active row: a decision keeps that row active, a move stops at
 * the ends and plays the new row, Space stops when playing and plays otherwise. Answers the row to make active.
 */
export function operarPanel(m: ModeloMesa, op: OperacionPanel, activa: string | undefined): string | undefined {
  const filas = m.datos.discursos;
  switch (op.tipo) {
    case 'decidir':
      decidirDiscurso(m, op.id, op.valor);
      return op.id;
    case 'mover': {
      const k = filas.findIndex((d) => d.id === activa);
      const otra = filas[Math.max(0, Math.min(filas.length - 1, k + op.paso))];
      if (otra) escucharDiscurso(m, otra);
      return otra?.id ?? activa;
    }
    case 'escuchar': {
      if (m.ui.vel !== 0) {
        m.ui.vel = 0;
        m.avisar();
      } else {
        const d = filas.find((x) => x.id === op.id);
        if (d) escucharDiscurso(m, d);
      }
      return activa;
    }
    default:
      m.deshacer();
      return activa;
  }
}

/** Opens or closes the speeches panel (toggles without a value); a closed panel no longer takes the keys. */
export function verDiscursos(m: ModeloMesa, abierto = !m.discursosAbierto): void {
  m.discursosAbierto = abierto;
  if (!abierto) m.discursosActivo = false;
  m.avisar();
}

/**
 * A speech's length as the panel shows it, the one the timeline, the cut's length and the exported sequence give,
 * and the line under it with the speech's own figures: its span from its first word to its last and its voice, and,
 * when the cut lays it out longer or shorter than its words (its clip whole, an angle filmed before or after, a part
 * of it), what the cut holds.
 */
export function largoDeFila(m: ModeloMesa, d: Discurso): { largo?: number; nota?: string; armando?: true } {
  const tx = textosPara(m.idioma).mesa.discursos;
  const propio = Number(d.dur) > 0 ? Number(d.dur) : undefined;
  const voz = Number(d.voz) > 0 ? textoTiempo(Number(d.voz)) : undefined;
  // Answered, and its cut not built yet: the cut in hand is the one before the answer, so no length of it.
  if (porArmar(m, d.id)) return { nota: tx.armando(propio !== undefined ? textoTiempo(propio) : undefined, voz), armando: true };
  const l = largoEnCorte(m, d, decisionCompleta(m));
  // A length the cut gives that is not the words': the line says both; the same, the line gives the voice. A
  // hand-marked speech's length is its files', not a span of words: the cut lays them out as they are.
  const palabrasDe = d.manual ? undefined : propio;
  const fila = (largo: number) => {
    if (palabrasDe !== undefined && largo > palabrasDe + 0.5) return { largo, nota: tx.conClip(textoTiempo(palabrasDe), textoTiempo(largo), voz) };
    if (palabrasDe !== undefined && largo < palabrasDe - 0.5) return { largo, nota: tx.enParte(textoTiempo(palabrasDe), textoTiempo(largo), voz) };
    return voz ? { largo, nota: tx.deVoz(voz) } : { largo };
  };
  // A suggested speech goes into the cut whole, once confirmed or as exported: its length there is its files',
  // not the stretch the cut holds of it until then.
  if (d.estado === 'sugerido' && !d.manual) {
    const enteros = archivosDeLasPalabras(d).reduce((s, a) => s + Math.max(0, m.datos.archivos[a]?.d ?? 0), 0);
    if (enteros > l.largo) return fila(enteros);
  }
  // A speech awaiting its answer or refused is not in the cut as a speech: what the cut holds of its file is b-roll,
  // and its row gives the speech's own length.
  if ((d.estado === 'dudoso' || d.estado === 'no') && !d.manual && propio !== undefined) return fila(propio);
  if (!(l.largo > l.palabras + 0.5) || !l.camaras.length) return fila(l.largo);
  const nombres = l.camaras.map((c) => nombreCamara(m, c));
  const y = m.idioma === 'es' ? ' y ' : ' and ';
  const camaras = nombres.length > 1 ? `${nombres.slice(0, -1).join(', ')}${y}${nombres.at(-1)}` : nombres[0];
  const tramo = (s: number) => (s >= 0.5 ? textoTiempo(s) : undefined);
  // The words are the speech's own length, whatever of them the cut holds; a clip that enters whole around them is
  // said beside them.
  const palabras = propio ?? l.palabras;
  const clip = l.palabras > palabras + 0.5 ? textoTiempo(l.palabras) : undefined;
  return { largo: l.largo, nota: tx.masLargo(textoTiempo(palabras), camaras, tramo(l.antes), tramo(l.despues), clip, voz) };
}
