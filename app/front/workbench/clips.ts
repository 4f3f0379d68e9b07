// The clips list's logic: its columns as data, the grid they make, frame rates as the editors name them and the
// project's common one, the cells, filtering and sorting, the row's status line and the virtual window.
import { ajustarFps } from '../nucleo/soltado.ts';
import { textosPara } from '../texts/index.ts';
import type { Idioma } from '../texts/formatos.ts';
import { vaASinUsar } from './ajustes.ts';
import { horaDelDia, textoTiempo } from './geometria.ts';
import type { ModeloMesa } from './modelo.ts';
import type { Archivo } from './tipos.ts';

export type ClaveColumna = 'dur' | 'fps' | 'res' | 'cam' | 'codec' | 'hora' | 'mbps' | 'audio' | 'mb' | 'modelo';
export type ClaveOrden = ClaveColumna | 'nombre';

export interface Tec {
  fps?: number | null;
  w?: number | null;
  h?: number | null;
  codec?: string | null;
  bits?: number | null;
  perfil?: string | null;
  mbps?: number | null;
  audio?: string | null;
  mb?: number | null;
  modelo?: string | null;
  vfr?: boolean | null;
  lenta?: number | null;
}

export const tecDe = (a: Archivo): Tec | undefined => (a.tec && typeof a.tec === 'object' ? (a.tec as Tec) : undefined);

export interface Columna {
  k: ClaveColumna;
  ancho: string;
  desde: number;
  tec: boolean;
  valor: (a: Archivo, k: number, m: ModeloMesa) => number | string | undefined;
}

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);
const txt = (v: unknown) => (typeof v === 'string' ? v : undefined);

export const columnasClips: readonly Columna[] = [
  { k: 'dur', ancho: '58px', desde: 330, tec: false, valor: (a) => a.d },
  { k: 'fps', ancho: '74px', desde: 410, tec: true, valor: (a) => num(tecDe(a)?.fps) },
  {
    k: 'res',
    ancho: '86px',
    desde: 500,
    tec: true,
    valor: (a) => {
      const t = tecDe(a);
      const w = num(t?.w);
      const h = num(t?.h);
      return w !== undefined && h !== undefined ? w * h : undefined;
    },
  },
  { k: 'cam', ancho: 'minmax(90px, 150px)', desde: 590, tec: false, valor: (a) => a.c ?? undefined },
  { k: 'codec', ancho: '118px', desde: 720, tec: true, valor: (a) => txt(tecDe(a)?.codec) },
  { k: 'hora', ancho: '64px', desde: 790, tec: false, valor: (a, k, m) => m.orden.t[k] ?? a.t },
  { k: 'mbps', ancho: '48px', desde: 840, tec: true, valor: (a) => num(tecDe(a)?.mbps) },
  { k: 'audio', ancho: '150px', desde: 990, tec: true, valor: (a) => txt(tecDe(a)?.audio) },
  { k: 'mb', ancho: '64px', desde: 1060, tec: true, valor: (a) => num(tecDe(a)?.mb) },
  { k: 'modelo', ancho: 'minmax(90px, 130px)', desde: 1150, tec: true, valor: (a) => txt(tecDe(a)?.modelo) },
];

/** The columns a panel this wide shows. */
export const columnasVisibles = (ancho: number) => columnasClips.filter((c) => ancho >= c.desde);

/** The grid of a row: thumbnail, name, then the shown columns. */
export const plantillaColumnas = (cols: readonly Columna[]) => ['58px', 'minmax(120px, 1fr)', ...cols.map((c) => c.ancho)].join(' ');

// Frame rates.

/** A rate within 0.01 of an NTSC rate is exactly that; any other is kept to three decimals. */
export const normalizarFps = ajustarFps;

/** The normalised rate most files share (ties: the first counted), or nothing without rates. */
export function fpsComun(archivos: readonly Archivo[]): number | undefined {
  const cuentas = new Map<number, number>();
  for (const a of archivos) {
    const f = num(tecDe(a)?.fps);
    if (f === undefined || f <= 0) continue;
    const n = normalizarFps(f);
    cuentas.set(n, (cuentas.get(n) ?? 0) + 1);
  }
  let mejor: number | undefined;
  let max = 0;
  for (const [f, n] of cuentas) {
    if (n > max) {
      mejor = f;
      max = n;
    }
  }
  return mejor;
}

/** A number with up to three decimals, trailing zeros dropped, with the language's decimal mark. */
export function textoDecimal(n: number, idioma: Idioma, decimales = 3): string {
  const t = String(Math.round(n * 10 ** decimales) / 10 ** decimales);
  return t.replace('.', textosPara(idioma).mesa.clips.dec);
}

export const textoFps = (r: number, idioma: Idioma) => textoDecimal(normalizarFps(r), idioma);

// Cells.

/** A PCM sample format reads as its bit depth. */
export function textoAudio(audio: string): string {
  return audio.replace(/PCM_S(\d+)(?:BE|LE)/g, 'PCM $1 bit');
}

/** Megabytes below 1000, else gigabytes with one decimal. */
export function textoMb(mb: number, idioma: Idioma): string {
  const t = textosPara(idioma).mesa.clips;
  if (mb < 1000) return `${Math.round(mb)} ${t.mb}`;
  return `${(Math.round(mb / 100) / 10).toFixed(1).replace('.', t.dec)} ${t.gb}`;
}

export function textoCodec(t: Tec): string {
  const partes = [t.codec ?? '', num(t.bits) !== undefined ? `${t.bits} bit` : '', t.perfil ?? ''].filter((x) => x);
  return partes.join(' · ');
}

/** What a cell shows (the camera and rate cells have their own marks, drawn by the panel). */
export function textoCelda(m: ModeloMesa, a: Archivo, k: number, col: ClaveColumna): string {
  const t = tecDe(a);
  if (col === 'dur') return textoTiempo(a.d);
  if (col === 'hora') return horaDelDia(m.orden.t[k] ?? a.t, m.idioma, true);
  if (col === 'cam') return '';
  if (!t) return '';
  switch (col) {
    case 'fps':
      return num(t.fps) !== undefined ? textoFps(t.fps as number, m.idioma) : '';
    case 'res':
      return num(t.w) !== undefined && num(t.h) !== undefined ? `${t.w}×${t.h}` : '';
    case 'codec':
      return textoCodec(t);
    case 'mbps':
      return num(t.mbps) !== undefined ? textoDecimal(t.mbps as number, m.idioma, 1) : '';
    case 'audio':
      return t.audio ? textoAudio(t.audio) : '';
    case 'mb':
      return num(t.mb) !== undefined ? textoMb(t.mb as number, m.idioma) : '';
    case 'modelo':
      return t.modelo ?? '';
  }
  return '';
}

// Filtering and order.

export interface Orden {
  k: ClaveOrden;
  desc: boolean;
}

export const ORDEN_INICIAL: Orden = { k: 'hora', desc: false };

/** Pressing a header: the sorted column flips, another sorts ascending. */
export const ordenTras = (o: Orden, k: ClaveOrden): Orden => (o.k === k ? { k, desc: !o.desc } : { k, desc: false });

const comparar = (x: number | string | undefined, y: number | string | undefined, locale: string): number => {
  if (x === undefined || y === undefined) return x === y ? 0 : x === undefined ? 1 : -1;
  if (typeof x === 'number' && typeof y === 'number') return x - y;
  return String(x).localeCompare(String(y), locale);
};

/** The files of the selected cameras (all when none) whose name holds the text, in the chosen order. */
export function filasClips(m: ModeloMesa, camaras: ReadonlySet<number>, texto: string, orden: Orden): number[] {
  const q = texto.trim().toLocaleLowerCase();
  const archivos = m.datos.archivos;
  let filas = m.orden.ordenT.filter((k) => {
    const a = archivos[k];
    if (camaras.size && !(typeof a.c === 'number' && camaras.has(a.c))) return false;
    return !q || a.n.toLocaleLowerCase().includes(q);
  });
  const locale = m.idioma === 'es' ? 'es' : 'en';
  if (orden.k === 'nombre') {
    filas = [...filas].sort((x, y) => archivos[x].n.localeCompare(archivos[y].n, locale));
  } else if (orden.k !== 'hora') {
    // Files without the value stay last either way, so that "largest first" starts with a size.
    const col = columnasClips.find((c) => c.k === orden.k)!;
    const t = m.orden.t;
    const signo = orden.desc ? -1 : 1;
    return [...filas].sort((x, y) => {
      const vx = col.valor(archivos[x], x, m);
      const vy = col.valor(archivos[y], y, m);
      if (vx === undefined || vy === undefined) return comparar(vx, vy, locale) || (t[x] ?? 0) - (t[y] ?? 0);
      return signo * (comparar(vx, vy, locale) || (t[x] ?? 0) - (t[y] ?? 0));
    });
  }
  return orden.desc ? filas.reverse() : filas;
}

// The row.

export interface Cuentas {
  elegidos: number[];
  rechazados: number[];
  sinUsar: number[];
}

/** Per file, its pieces in the cut and its shown pieces out, these split as the panel's Rejected and Unused are. */
export function cuentasPorArchivo(m: ModeloMesa): Cuentas {
  const n = m.datos.archivos.length;
  const cero = () => new Array<number>(n).fill(0);
  const r: Cuentas = { elegidos: cero(), rechazados: cero(), sinUsar: cero() };
  for (const p of m.datos.planos) {
    if (!(p.a >= 0 && p.a < n)) continue;
    if (m.dec.el.get(p.id)) r.elegidos[p.a]++;
    else if (m.visible(p)) (vaASinUsar(m, p) ? r.sinUsar : r.rechazados)[p.a]++;
  }
  return r;
}

/** The status line: the state, or the counts (the first one in bold) with "provisorio" for a provisional file. */
export function lineaEstado(m: ModeloMesa, k: number, cuentas: Cuentas): { fuerte?: string; resto: string } {
  const t = textosPara(m.idioma).mesa.clips.estado;
  const a = m.datos.archivos[k];
  if (a.estado === 'falta') return { resto: t.desconectado };
  if (a.estado === 'cola') return { resto: t.cola };
  if (a.estado === 'analizando') return { resto: t.analizando(Math.round((typeof a.pct === 'number' ? a.pct : 0) * 100)) };
  // A file the engine could not read is never "ready"; one cut short says so before its counts.
  if (a.falla === 'ilegible') return { resto: t.ilegible };
  if (a.falla === 'sin_imagen') return { resto: t.sinImagen };
  const el = cuentas.elegidos[k] ?? 0;
  const re = cuentas.rechazados[k] ?? 0;
  const su = cuentas.sinUsar?.[k] ?? 0;
  const prov = a.estado === 'provisorio' ? ` · ${t.provisorio}` : '';
  const fuera = `${t.rechazados(re)}${su ? ` · ${t.sinUsar(su)}` : ''}`;
  if (a.falla === 'incompleto') return { fuerte: t.incompleto, resto: el || re || su ? ` · ${t.elegidos(el)} · ${fuera}${prov}` : prov };
  if (!el && !re && !su) return { resto: `${t.listo}${prov}` };
  return { fuerte: t.elegidos(el), resto: ` · ${fuera}${prov}` };
}

/** The first piece thumbnail of every file. */
export function miniaturas(m: ModeloMesa): (string | undefined)[] {
  const r = new Array<string | undefined>(m.datos.archivos.length).fill(undefined);
  for (const p of m.datos.planos) if (p.m && r[p.a] === undefined) r[p.a] = p.m;
  // A rebuild's table names no thumbnail until the new ones are made: each file keeps the last one it showed.
  let vistas = miniaturasVistas.get(m);
  if (!vistas) miniaturasVistas.set(m, (vistas = new Map()));
  m.datos.archivos.forEach((a, k) => {
    if (r[k] !== undefined) vistas.set(a.ruta, r[k]);
    else r[k] = vistas.get(a.ruta);
  });
  return r;
}

const miniaturasVistas = new WeakMap<ModeloMesa, Map<string, string>>();

// The virtual window.

export const ALTO_FILA = 43;
export const SOBRANTE = 6;

/** The rows to build for a scroll position: the visible ones plus six each side. */
export function ventana(total: number, scroll: number, alto: number): { desde: number; hasta: number } {
  const desde = Math.max(0, Math.floor(scroll / ALTO_FILA) - SOBRANTE);
  const hasta = Math.min(total, Math.ceil((scroll + alto) / ALTO_FILA) + SOBRANTE);
  return { desde, hasta: Math.max(desde, hasta) };
}

// The camera tabs' stroke.

/** A press on a tab toggles it and starts a stroke that gives every tab swept the same state. */
export class TrazoCamaras {
  private objetivo: boolean | undefined;

  pulsar(sel: ReadonlySet<number>, c: number): Set<number> {
    this.objetivo = !sel.has(c);
    return this.poner(sel, c);
  }

  pasar(sel: ReadonlySet<number>, c: number): Set<number> | undefined {
    if (this.objetivo === undefined || sel.has(c) === this.objetivo) return undefined;
    return this.poner(sel, c);
  }

  soltar(): void {
    this.objetivo = undefined;
  }

  get activo(): boolean {
    return this.objetivo !== undefined;
  }

  private poner(sel: ReadonlySet<number>, c: number): Set<number> {
    const r = new Set(sel);
    if (this.objetivo) r.add(c);
    else r.delete(c);
    return r;
  }
}
