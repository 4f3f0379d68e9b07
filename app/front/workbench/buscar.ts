// Searching what was said: the transcript index as the engine answers it, its normalised form with a map back to
// the phrases, where a moment of a source falls in the footage, the search itself with the merge of one moment heard
// by several sources, the other cameras filming an instant, and the quote and copy lines of a result.
import type { Idioma } from '../texts/formatos.ts';
import { codigoTiempo } from './tiempo.ts';
import { revisarCamara } from './lecturas.ts';
import type { Archivo, EstadoBuscar, EstadoMesa } from './tipos.ts';

export type { EstadoBuscar };

export interface Fuente {
  k: 'cam' | 'mic';
  ruta: string;
  n: string;
  /** For a microphone: [video path, start of the microphone within that video, s]. */
  clips?: [string, number][] | null;
  ubicado?: boolean | null;
  epoch?: number | null;
}

/** [source index, start s, end s, text, doubtful, the start of each word of the text when the transcript timed them]. */
export type Frase = [number, number, number, string, boolean?, number[]?];

/**
 * When the word at `pos` of a phrase's text is said: its own start where the phrase carries one per word, else the
 * phrase's start.
 */
export function horaEnFrase(f: Frase, pos: number): number {
  const inicios = f[5];
  if (!Array.isArray(inicios)) return f[1];
  const palabras = [...f[3].matchAll(/\S+/g)];
  if (palabras.length !== inicios.length) return f[1];
  let k = 0;
  while (k + 1 < palabras.length && palabras[k + 1].index! <= pos) k++;
  return Number.isFinite(inicios[k]) ? inicios[k] : f[1];
}

export interface Dicho {
  fuentes: Fuente[];
  frases: Frase[];
  camaras?: 'si' | 'no' | null;
  videos_transcritos?: number | null;
  incompleto?: boolean | null;
  /** The project's language when this machine has no recogniser for it: nothing of it was transcribed. */
  sin_reconocedor?: string | null;
}

/** Reads the engine's answer; nothing when it is not an index. */
export function leerDicho(r: unknown): Dicho | undefined {
  const d = r as Partial<Dicho> | undefined;
  if (!d || !Array.isArray(d.fuentes) || !Array.isArray(d.frases)) return undefined;
  const fuentes = d.fuentes.filter((f) => f && typeof f.ruta === 'string').map((f) => ({ ...f, n: typeof f.n === 'string' ? f.n : (f.ruta.split('/').pop() ?? f.ruta) }));
  if (fuentes.length !== d.fuentes.length) return undefined;
  const frases = d.frases
    .filter(
      (x): x is Frase =>
        Array.isArray(x) && Number.isInteger(x[0]) && x[0] >= 0 && x[0] < fuentes.length && Number.isFinite(x[1]) && Number.isFinite(x[2]) && typeof x[3] === 'string',
    )
    .map((x) => (x.length > 5 && !(Array.isArray(x[5]) && x[5].every((t) => Number.isFinite(t))) ? (x.slice(0, 5) as Frase) : x));
  return { ...d, fuentes, frases } as Dicho;
}

// Normalisation.

const MARCA = /\p{M}/gu;
const LETRA_O_CIFRA = /[\p{L}\p{N}]/u;

/**
 * Lower case without accents, letters and digits of any script kept, everything else one space between words;
 * `mapa[i]` is the position in the source of output character i, `fin[i]` the position just after that source
 * character.
 */
export function normalizarDicho(fuente: string): { texto: string; mapa: number[]; fin: number[] } {
  let texto = '';
  const mapa: number[] = [];
  const fin: number[] = [];
  let i = 0;
  for (const ch of fuente) {
    const siguiente = i + ch.length;
    const limpio = ch.normalize('NFD').replace(MARCA, '').toLowerCase().replace(MARCA, '');
    for (const c of limpio) {
      if (LETRA_O_CIFRA.test(c)) {
        texto += c;
        mapa.push(i);
        fin.push(siguiente);
      } else if (texto && !texto.endsWith(' ')) {
        texto += ' ';
        mapa.push(i);
        fin.push(siguiente);
      }
    }
    i = siguiente;
  }
  if (texto.endsWith(' ')) {
    texto = texto.slice(0, -1);
    mapa.pop();
    fin.pop();
  }
  return { texto, mapa, fin };
}

// The prepared index.

export interface Colocacion {
  a: number;
  inicio: number;
}

export interface FuentePreparada {
  fuente: Fuente;
  /** For a camera source: its file. */
  archivo?: number;
  /** For a microphone: the placements whose video exists, by camera. */
  colocaciones: Colocacion[];
  texto: string;
  /** The phrases (indexes into `frases`) in text order, and where each starts in the text. */
  frases: number[];
  inicios: number[];
  /** Per text character: the phrase (position in `frases`, −1 on a separator), and its span in that phrase's text. */
  frase: Int32Array;
  desde: Int32Array;
  hasta: Int32Array;
}

export interface DichoPreparado {
  dicho: Dicho;
  fuentes: FuentePreparada[];
}

function preparar(dicho: Dicho, archivos: readonly Archivo[]): DichoPreparado {
  const porRuta = new Map<string, number>();
  archivos.forEach((a, k) => {
    if (!porRuta.has(a.ruta)) porRuta.set(a.ruta, k);
  });
  const porFuente = dicho.fuentes.map(() => [] as number[]);
  dicho.frases.forEach((f, k) => porFuente[f[0]]?.push(k));
  const fuentes = dicho.fuentes.map((fuente, s): FuentePreparada => {
    const colocaciones: Colocacion[] = [];
    if (fuente.k === 'mic') {
      for (const c of Array.isArray(fuente.clips) ? fuente.clips : []) {
        const a = Array.isArray(c) ? porRuta.get(c[0]) : undefined;
        if (a !== undefined && Number.isFinite(c[1])) colocaciones.push({ a, inicio: c[1] });
      }
      colocaciones.sort((x, y) => (archivos[x.a].c ?? Infinity) - (archivos[y.a].c ?? Infinity));
    }
    const partes: string[] = [];
    const frases: number[] = [];
    const inicios: number[] = [];
    const fr: number[] = [];
    const de: number[] = [];
    const ha: number[] = [];
    let largo = 0;
    for (const k of porFuente[s]) {
      const n = normalizarDicho(dicho.frases[k][3]);
      if (!n.texto) continue;
      if (partes.length) {
        fr.push(-1);
        de.push(0);
        ha.push(0);
        largo++;
      }
      const local = frases.length;
      frases.push(k);
      inicios.push(largo);
      partes.push(n.texto);
      for (let i = 0; i < n.texto.length; i++) {
        fr.push(local);
        de.push(n.mapa[i]);
        ha.push(n.fin[i]);
      }
      largo += n.texto.length;
    }
    return {
      fuente,
      archivo: fuente.k === 'cam' ? porRuta.get(fuente.ruta) : undefined,
      colocaciones,
      texto: partes.join(' '),
      frases,
      inicios,
      frase: Int32Array.from(fr),
      desde: Int32Array.from(de),
      hasta: Int32Array.from(ha),
    };
  });
  return { dicho, fuentes };
}

const preparados = new WeakMap<Dicho, { archivos: readonly Archivo[]; p: DichoPreparado }>();

/** The prepared index, kept while neither the index nor the project's media files change. */
export function prepararDicho(dicho: Dicho, archivos: readonly Archivo[]): DichoPreparado {
  const hecho = preparados.get(dicho);
  if (hecho && hecho.archivos === archivos) return hecho.p;
  const p = preparar(dicho, archivos);
  preparados.set(dicho, { archivos, p });
  return p;
}

// Places.

export interface Lugar {
  /** The file and the offset in it; a placed microphone sounding when no camera recorded has no file. */
  a?: number;
  off?: number;
  /** The absolute time when there is no file. */
  abs?: number;
  exacto: boolean;
}

/** Where moment t of a source falls: a file and offset, a bare absolute time, or nowhere. */
export function destino(p: DichoPreparado, s: number, t: number, archivos: readonly Archivo[]): Lugar | undefined {
  const f = p.fuentes[s];
  if (!f) return undefined;
  if (f.fuente.k === 'cam') return f.archivo === undefined ? undefined : { a: f.archivo, off: t, exacto: true };
  for (const c of f.colocaciones) {
    const d = archivos[c.a]?.d ?? 0;
    if (t >= c.inicio && t <= c.inicio + d) return { a: c.a, off: t - c.inicio, exacto: true };
  }
  const epoch = f.fuente.epoch;
  if (!f.fuente.ubicado || typeof epoch !== 'number' || !Number.isFinite(epoch)) return undefined;
  const abs = epoch + t;
  let mejor: number | undefined;
  archivos.forEach((x, k) => {
    if (x.estado === 'cola' || typeof x.t !== 'number' || !(abs >= x.t && abs <= x.t + (x.d ?? 0))) return;
    if (mejor === undefined) mejor = k;
    else {
      const y = archivos[mejor];
      const cx = x.c ?? Infinity;
      const cy = y.c ?? Infinity;
      if (cx < cy || (cx === cy && x.t < y.t)) mejor = k;
    }
  });
  return mejor === undefined ? { abs, exacto: false } : { a: mejor, off: abs - archivos[mejor].t, exacto: false };
}

/** The absolute time of a place: its file's start plus the offset, or the bare time. */
export function absolutoDe(l: Lugar | undefined, archivos: readonly Archivo[]): number | undefined {
  if (!l) return undefined;
  if (l.a !== undefined) {
    const t = archivos[l.a]?.t;
    return typeof t === 'number' ? t + (l.off ?? 0) : undefined;
  }
  return l.abs;
}

// Searching.

export interface Coincidencia {
  /** The source. */
  s: number;
  /** The first and last phrase it spans (indexes into `frases`). */
  desde: number;
  hasta: number;
  /** Its text (the phrases joined by spaces) and where the match lies in it. */
  texto: string;
  marca: [number, number];
  ini: number;
  fin: number;
  lugar: Lugar | undefined;
  abs: number | undefined;
  borde: boolean;
  dudosa: boolean;
}

export interface Resultado {
  rep: Coincidencia;
  miembros: Coincidencia[];
  lugar: Lugar | undefined;
  borde: boolean;
  /** The sources that said it, the representative's first. */
  fuentes: number[];
}

export interface Busqueda {
  corta: boolean;
  resultados: Resultado[];
  total: number;
  clips: number;
}

export const MAXIMO = 200;

function coincidencias(p: DichoPreparado, q: string, archivos: readonly Archivo[]): Coincidencia[] {
  const salida: Coincidencia[] = [];
  const frases = p.dicho.frases;
  p.fuentes.forEach((f, s) => {
    let desde = 0;
    for (;;) {
      const i = f.texto.indexOf(q, desde);
      if (i < 0) break;
      const k = f.frase[i];
      if (k < 0) {
        desde = i + 1;
        continue;
      }
      const j = i + q.length - 1;
      let kf = f.frase[j];
      let finEnFrase = f.hasta[j];
      if (kf < 0) {
        // A query never ends on a separator, but keep the span sound if it did.
        kf = f.frase[j - 1];
        finEnFrase = f.hasta[j - 1];
      }
      const partes = f.frases.slice(k, kf + 1).map((x) => frases[x][3]);
      const texto = partes.join(' ');
      const antes = partes.slice(0, -1).reduce((n, x) => n + x.length + 1, 0);
      const primera = frases[f.frases[k]];
      const ultima = frases[f.frases[kf]];
      // The moment of the word that holds the match, where the transcript timed its words.
      const dicho = horaEnFrase(primera, f.desde[i]);
      const lugar = destino(p, s, dicho, archivos);
      salida.push({
        s,
        desde: f.frases[k],
        hasta: f.frases[kf],
        texto,
        marca: [f.desde[i], antes + finEnFrase],
        ini: dicho,
        fin: ultima[2],
        lugar,
        abs: absolutoDe(lugar, archivos),
        borde: i === 0 || f.texto[i - 1] === ' ',
        dudosa: !!primera[4],
      });
      // At most one match per phrase: go on from the next phrase.
      desde = k + 1 < f.inicios.length ? Math.max(i + 1, f.inicios[k + 1]) : f.texto.length;
    }
  });
  return salida;
}

const conArchivo = (l: Lugar | undefined) => l !== undefined && l.a !== undefined;

function agrupar(p: DichoPreparado, lista: Coincidencia[]): Resultado[] {
  const conTiempo = lista.filter((c) => c.abs !== undefined).sort((x, y) => x.abs! - y.abs!);
  const grupos: Coincidencia[][] = [];
  for (const c of conTiempo) {
    const g = grupos.find((g) => Math.abs(g[0].abs! - c.abs!) <= 2 && !g.some((x) => x.s === c.s));
    if (g) g.push(c);
    else grupos.push([c]);
  }
  for (const c of lista) if (c.abs === undefined) grupos.push([c]);
  const mic = (c: Coincidencia) => p.fuentes[c.s]?.fuente.k === 'mic';
  const valor = (c: Coincidencia) => (c.dudosa ? 0 : 2) + (mic(c) ? 1 : 0);
  return grupos.map((g) => {
    let rep = g[0];
    for (const c of g) if (valor(c) > valor(rep)) rep = c;
    const lugar = conArchivo(rep.lugar) ? rep.lugar : (g.find((c) => conArchivo(c.lugar))?.lugar ?? rep.lugar);
    return {
      rep,
      miembros: g,
      lugar,
      borde: g.some((c) => c.borde),
      fuentes: [rep.s, ...g.filter((c) => c !== rep).map((c) => c.s)],
    };
  });
}

/** Every place the query was said, one moment heard by several sources as one result, the best first. */
export function buscarDicho(p: DichoPreparado, consulta: string, archivos: readonly Archivo[]): Busqueda {
  const q = normalizarDicho(consulta).texto;
  if (q.length < 2) return { corta: true, resultados: [], total: 0, clips: 0 };
  const grupos = agrupar(p, coincidencias(p, q, archivos));
  const abs = (r: Resultado) => absolutoDe(r.lugar, archivos) ?? r.rep.abs;
  grupos.sort((x, y) => {
    if (x.borde !== y.borde) return x.borde ? -1 : 1;
    if (x.rep.dudosa !== y.rep.dudosa) return x.rep.dudosa ? 1 : -1;
    const ax = abs(x);
    const ay = abs(y);
    if (ax !== ay) return ax === undefined ? 1 : ay === undefined ? -1 : ax - ay;
    return x.rep.s - y.rep.s || x.rep.ini - y.rep.ini;
  });
  const clips = new Set(grupos.map((r) => (r.lugar?.a !== undefined ? `a${r.lugar.a}` : `s${r.rep.s}`)));
  return { corta: false, resultados: grupos.slice(0, MAXIMO), total: grupos.length, clips: clips.size };
}

// What a result shows.

const VISIBLES = new Set(['provisorio', 'listo', 'falta']);

export interface OtraCamara {
  c: number;
  a: number;
  off: number;
  dudosa: boolean;
}

/**
 * The other cameras filming the place's instant, by camera: its own camera and the cameras `nombradas` (those the
 * result already names as having said it) excluded.
 */
export function otrasCamaras(m: EstadoMesa, l: Lugar | undefined, nombradas: Iterable<number> = []): OtraCamara[] {
  if (l?.a === undefined) return [];
  const propia = m.datos.archivos[l.a];
  if (!propia) return [];
  const T = (m.orden.t[l.a] ?? 0) + (l.off ?? 0);
  const vistas = new Set<number>(nombradas);
  if (typeof propia.c === 'number') vistas.add(propia.c);
  const salida: OtraCamara[] = [];
  for (const k of m.orden.ordenT) {
    const f = m.datos.archivos[k];
    if (typeof f.c !== 'number' || vistas.has(f.c) || !VISIBLES.has(f.estado)) continue;
    const t0 = m.orden.t[k] ?? 0;
    if (T < t0 || T > t0 + (f.d ?? 0)) continue;
    vistas.add(f.c);
    salida.push({ c: f.c, a: k, off: T - t0, dudosa: revisarCamara(m, f.c) });
  }
  return salida.sort((x, y) => x.c - y.c);
}

/** The cameras of a result's camera sources (the sources line names them). */
export function camarasDeFuentes(p: DichoPreparado, r: Resultado, archivos: readonly Archivo[]): number[] {
  const salida: number[] = [];
  for (const s of r.fuentes) {
    const x = p.fuentes[s];
    if (!x || x.fuente.k !== 'cam' || x.archivo === undefined) continue;
    const c = archivos[x.archivo]?.c;
    if (typeof c === 'number' && !salida.includes(c)) salida.push(c);
  }
  return salida;
}

/** The quote of a match: up to 60 characters each side, cut at a space inside the window, "…" where cut. */
export function cita(texto: string, marca: [number, number], ancho = 60): { antes: string; marca: string; despues: string } {
  const [i, j] = marca;
  let antes = texto.slice(Math.max(0, i - ancho), i);
  if (i - ancho > 0) {
    const s = antes.indexOf(' ');
    antes = `…${s >= 0 ? antes.slice(s + 1) : antes}`;
  }
  let despues = texto.slice(j, j + ancho);
  if (j + ancho < texto.length) {
    const s = despues.lastIndexOf(' ');
    despues = `${s >= 0 ? despues.slice(0, s) : despues}…`;
  }
  return { antes, marca: texto.slice(i, j), despues };
}

/** The name and the offset a result shows: its place's file, else the source and the phrase start. */
export function nombreYTiempo(p: DichoPreparado, r: Resultado, archivos: readonly Archivo[]): { nombre: string; off: number } {
  const a = r.lugar?.a;
  if (a !== undefined && archivos[a]) return { nombre: archivos[a].n, off: r.lugar?.off ?? 0 };
  return { nombre: p.fuentes[r.rep.s]?.fuente.n ?? '', off: r.rep.ini };
}

/** One line per result: name, the offset as HH:MM:SS and the text in the language's quotes. */
export function lineasCopia(p: DichoPreparado, rs: readonly Resultado[], archivos: readonly Archivo[], idioma: Idioma): string {
  const [abre, cierra] = idioma === 'en' ? ['\u201c', '\u201d'] : ['«', '»'];
  return rs
    .map((r) => {
      const { nombre, off } = nombreYTiempo(p, r, archivos);
      return `${nombre}  ${codigoTiempo(off, 25, false)}  ${abre}${r.rep.texto}${cierra}`;
    })
    .join('\n');
}

// Loading.


/**
 * Whether the panel asks for the index: always without one; a complete index is reused while no analysis runs (or
 * it was fetched at the table's revision) and no analysis ended since it was fetched.
 */
export function hayQueCargar(b: EstadoBuscar, rev: number, corre: boolean, ultimoFin: string | undefined): boolean {
  const d = b.dicho as Dicho | undefined;
  if (!d) return true;
  if (d.incompleto) return true;
  if (b.fin !== ultimoFin) return true;
  return corre && b.rev !== rev;
}

const finales = new Map<string, string>();

/**
 * The project's last ended analysis the page has seen, kept past the record that showed it (a later rebuild's
 * record takes its place); and whether one runs now.
 */
export function analisisDe(dir: string, r: { id: string; comando: string; fin?: unknown } | undefined): { corre: boolean; ultimoFin?: string } {
  if (r?.comando === 'analizar' && r.fin) finales.set(dir, r.id);
  return { corre: r?.comando === 'analizar' && !r.fin, ultimoFin: finales.get(dir) };
}

/** The project has no transcript at all: camera sound not transcribed and no microphone source. */
export const sinTranscripcion = (d: Dicho) => (d.camaras === 'no' || !!d.sin_reconocedor) && !d.fuentes.some((f) => f.k === 'mic');

/** Opens or closes the search panel (toggles without a value); opening by the header or ⌘F also focuses the field. */
export function verBuscar(m: EstadoMesa, abierto = !m.buscarAbierto): void {
  m.buscarAbierto = abierto;
  m.avisar();
}

/** The rows a list of n results builds: all up to 60, else the visible window and 6 rows each side. */
export function filasVisibles(n: number, arriba: number, alto: number, fila = 112, margen = 6): [number, number] {
  if (n <= 60) return [0, n];
  return [Math.max(0, Math.floor(arriba / fila) - margen), Math.min(n, Math.ceil((arriba + alto) / fila) + margen)];
}
