// Speeches on the workbench: the rows shown (the engine's, overlaid by the user's decisions and hand-marked piece
// lists), their colours and counts, the decisions and what they send, marking files as speech, and the keys of the
// speeches panel as a pure map.
import type { Bloque, Cambio, Decision, Discurso, Entrada, EstadoDiscurso, EstadoMesa, Mesa } from './tipos.ts';
import { colorDe } from './lecturas.ts';

export { colorDe };

export interface PiezaManual {
  a?: number;
  v: string;
  n: string;
  por: 'usuario' | 'continua' | (string & {});
  regla?: string;
  hueco_s?: number;
  antes?: boolean;
  falta?: boolean;
  mic?: boolean;
}

const indefinido = (e: string | undefined) => e === 'sugerido' || e === 'dudoso';

/** Counts as speech: hand-marked, or `si` or `sugerido`. */
export const cuentaComoDiscurso = (d: Discurso) => !!d.manual || d.estado === 'si' || d.estado === 'sugerido';

/** The rows shown: the engine's less the hand-marked ones with a local list, plus rows of the local lists. */
export function manuales(m: EstadoMesa): Discurso[] {
  const base = m.discBase as Discurso[];
  const locales = m.manTocados as Map<string, PiezaManual[]>;
  const rutas = new Map(m.datos.archivos.map((f, k) => [f.ruta, k]));
  const filas: Discurso[] = base.filter((d) => !(d.manual && locales.has(d.id)));
  for (const [id, piezas] of locales) {
    if (!piezas.length) continue;
    const motor = base.find((d) => d.id === id);
    const archivos = piezas.map((p) => rutas.get(p.v)).filter((a): a is number => a !== undefined);
    const inicios = archivos.map((a) => m.datos.archivos[a].t);
    filas.push({
      id,
      estado: 'si',
      strong: true,
      manual: true,
      archivos,
      vfs: archivos.map((a) => m.datos.archivos[a].ruta),
      mic: motor?.mic ?? 'gris',
      mics: motor?.mics ?? {},
      inicio: inicios.length ? Math.min(...inicios) : 0,
      dur: archivos.reduce((s, a) => s + (m.datos.archivos[a].d ?? 0), 0),
      piezas: piezas.map((p) => ({ ...p, a: rutas.get(p.v), falta: !rutas.has(p.v) || m.datos.archivos[rutas.get(p.v)!]?.estado === 'falta', mic: !!motor?.piezas?.some((x) => x.v === p.v && x.mic) })),
    });
  }
  const aMano = new Set(filas.filter((d) => d.manual).flatMap((d) => d.archivos ?? []));
  return filas
    .filter((d) => d.manual || !(d.archivos ?? []).some((a) => aMano.has(a)))
    .map((d) => (!d.manual && m.discTocados.has(d.id) ? { ...d, estado: m.discTocados.get(d.id) as EstadoDiscurso } : d))
    .sort((x, y) => ((x.inicio as number) ?? 0) - ((y.inicio as number) ?? 0));
}

/** A piece list as the sequence of its paths, to tell two lists apart. */
export const rutasDe = (lista: unknown) => (Array.isArray(lista) ? (lista as { v?: string }[]) : []).map((p) => p.v ?? '').join('\n');

/** The pieces a hand-marked speech has on screen now, as `rutasDe` gives them. */
export const rutasManual = (m: EstadoMesa, id: string) =>
  rutasDe(m.manTocados.get(id) ?? (m.datos.discursos.find((d) => d.id === id && d.manual)?.piezas ?? []));

/** Installs the merged rows as the document's speeches. */
export function fundir(m: EstadoMesa): void {
  m.datos.discursos = manuales(m);
}


/** The rows still undecided (none when there are none). */
export const sinDecidir = (m: EstadoMesa) => m.datos.discursos.filter((d) => indefinido(d.estado)).length;

/** Whether a file belongs to a hand-marked row. */
export const esManual = (m: EstadoMesa, a: number) => m.datos.discursos.some((d) => d.manual && (d.archivos ?? []).includes(a));

/** Some but not all of a speech's files green: the count and the total. */
export function coberturaParcial(d: Discurso): { verdes: number; total: number } | undefined {
  const rutas = d.vfs ?? [];
  const verdes = rutas.filter((r) => colorDe(d, r) === 'verde').length;
  return verdes > 0 && verdes < rutas.length ? { verdes, total: rutas.length } : undefined;
}

/** The states a decision asks for: yes, no, or undecided by the row's strength. */
export function estadoPedido(d: Discurso, valor: boolean | null): EstadoDiscurso {
  return valor === true ? 'si' : valor === false ? 'no' : d.strong ? 'sugerido' : 'dudoso';
}

/** Decides one row: one history entry when its state changes. */
export function decidirDiscurso(m: EstadoMesa, id: string, valor: boolean | null): Entrada | undefined {
  const d = m.datos.discursos.find((x) => x.id === id);
  if (!d || d.manual) return undefined;
  const nuevo = estadoPedido(d, valor);
  if (nuevo === d.estado) return undefined;
  const e: Entrada = [{ tipo: 'discurso', id, antes: d.estado, despues: nuevo }];
  m.nuevaEntrada(e);
  aplicarDecisiones(m, e, 'despues');
  return e;
}

/** Every proposed row becomes yes, as one entry. */
export function confirmarSugeridos(m: EstadoMesa): Entrada | undefined {
  const e: Entrada = m.datos.discursos
    .filter((d) => !d.manual && d.estado === 'sugerido')
    .map((d) => ({ tipo: 'discurso' as const, id: d.id, antes: d.estado, despues: 'si' }));
  if (!e.length) return undefined;
  m.nuevaEntrada(e);
  aplicarDecisiones(m, e, 'despues');
  return e;
}

const valorDe = (estado: unknown): boolean | null => (estado === 'si' ? true : estado === 'no' ? false : null);

/** Sets rows to one side of an entry and sends the decisions of all their files as one map. */
export function aplicarDecisiones(m: EstadoMesa, e: Entrada, lado: 'antes' | 'despues'): void {
  const mapa: Record<string, boolean | null> = {};
  for (const c of e) {
    if (c.tipo !== 'discurso') continue;
    const estado = c[lado] as EstadoDiscurso;
    m.discTocados.set(c.id, estado);
    porArmarDe(m).set(c.id, selloDelCorte(m.datos));
    const d = m.datos.discursos.find((x) => x.id === c.id);
    if (!d) continue;
    for (const ruta of d.vfs ?? (d.archivos ?? []).map((a) => m.datos.archivos[a]?.ruta).filter(Boolean)) mapa[ruta] = valorDe(estado);
  }
  fundir(m);
  if (Object.keys(mapa).length) m.alDiscurso(mapa);
  m.recalcular();
}

/** Which build of the cut a table shows. */
export const selloDelCorte = (x: Mesa): string => JSON.stringify(x.armado_de ?? null);

// Per model, the speeches answered here whose cut is not built yet, each with the seal of the cut answered over.
const porArmarDeModelo = new WeakMap<EstadoMesa, Map<string, string>>();
function porArmarDe(m: EstadoMesa): Map<string, string> {
  let r = porArmarDeModelo.get(m);
  if (!r) porArmarDeModelo.set(m, (r = new Map()));
  return r;
}

/**
 * A speech answered here whose new cut is not built yet: until then its figures in the cut are the old cut's (or
 * a table written halfway), so its row gives none of them. A settle that failed leaves the cut as it was.
 */
export function porArmar(m: EstadoMesa, id: string): boolean {
  const s = porArmarDe(m).get(id);
  if (s === undefined || s !== selloDelCorte(m.datos)) return false;
  return !(m.ui.sinAsentar && !m.ui.confirmando && !m.ui.porAsentar);
}

/** A newer revision: local decisions the engine now shows (or both undecided) are forgotten, as are vanished ids. */
export function olvidarDecisiones(m: EstadoMesa, nueva: Mesa): void {
  // A table of a new build, or one read once the settle is over, holds the answers' cut.
  const libre = !m.ui.confirmando && !m.ui.porAsentar;
  const pendientes = porArmarDe(m);
  for (const [id, s] of [...pendientes]) if (libre || s !== selloDelCorte(nueva)) pendientes.delete(id);
  const motor = new Map(nueva.discursos.map((d) => [d.id, d.estado]));
  for (const [id, estado] of [...m.discTocados]) {
    const e = motor.get(id);
    if (e === undefined || e === estado || (indefinido(e) && indefinido(estado as string))) m.discTocados.delete(id);
  }
}

/** A newer revision: local piece lists equal (as path sequences) to the engine's hand-marked rows are forgotten. */
export function olvidarManuales(m: EstadoMesa, nueva: Mesa): void {
  const locales = m.manTocados as Map<string, PiezaManual[]>;
  for (const [id, lista] of [...locales]) {
    const d = nueva.discursos.find((x) => x.id === id && x.manual);
    const suya = (d?.piezas ?? []).map((p) => p.v).join('\n');
    const mia = lista.map((p) => p.v).join('\n');
    if ((d && suya === mia) || (!d && !lista.length)) locales.delete(id);
  }
}

/** A refused decision batch: every speech holding a refused path takes the engine's state again. */
export function revertirDecisiones(m: EstadoMesa, refusadas: Record<string, unknown>): void {
  const rutas = new Set(Object.keys(refusadas ?? {}));
  for (const d of m.discBase as Discurso[]) {
    if (!(d.vfs ?? []).some((r) => rutas.has(r))) continue;
    m.discTocados.delete(d.id);
  }
  fundir(m);
  m.recalcular();
}

/** The stored form of a piece list, as `--poner` takes it. */
export const formaGuardada = (piezas: PiezaManual[]) =>
  piezas.map((p) => ({
    video_file: p.v,
    por: p.por,
    ...(p.regla !== undefined ? { regla: p.regla } : {}),
    ...(p.hueco_s !== undefined ? { hueco_s: p.hueco_s } : {}),
    ...(p.antes !== undefined ? { antes: p.antes } : {}),
  }));

interface PiezaGuardada {
  video_file: string;
  por?: string;
  regla?: string;
  hueco_s?: number;
  antes?: boolean;
}

/** A piece list as the engine answers it, in the form the workbench keeps. */
const desdeMotor = (lista: PiezaGuardada[] | undefined): PiezaManual[] =>
  (Array.isArray(lista) ? lista : []).map((p) => ({
    v: p.video_file,
    n: p.video_file.split('/').pop() ?? p.video_file,
    por: p.por ?? 'usuario',
    ...(p.regla !== undefined && p.regla !== null ? { regla: p.regla } : {}),
    ...(typeof p.hueco_s === 'number' ? { hueco_s: p.hueco_s } : {}),
    ...(typeof p.antes === 'boolean' ? { antes: p.antes } : {}),
  }));

/**
 * The stored pieces of one hand-marked speech in the engine's answer: its `manuales` lists every record as `id` and
 * `piezas` (a map of id to pieces is read too). Nothing when the answer has no record of that id. Read as a map,
 * the list gave no pieces: the speech just marked vanished from the panel the toast sent the user to.
 */
export function piezasDe(manuales: unknown, id: string): PiezaGuardada[] | undefined {
  if (Array.isArray(manuales)) {
    const r = manuales.find((x): x is { id: string; piezas?: unknown } => !!x && typeof x === 'object' && (x as { id?: unknown }).id === id);
    return r ? (Array.isArray(r.piezas) ? (r.piezas as PiezaGuardada[]) : []) : undefined;
  }
  if (manuales && typeof manuales === 'object' && id in manuales) {
    const l = (manuales as Record<string, unknown>)[id];
    return Array.isArray(l) ? (l as PiezaGuardada[]) : [];
  }
  return undefined;
}

/**
 * Sets hand-marked lists to one side of their changes and sends them as one `poner`; when the engine answers, each
 * list still unchanged here takes the engine's list for its id. A failed save keeps the local lists.
 */
export function ponerManuales(m: EstadoMesa, cambios: Entrada, lado: 'antes' | 'despues'): Promise<void> {
  const enviadas = new Map<string, PiezaManual[]>();
  for (const c of cambios) {
    if (c.tipo !== 'manual') continue;
    const lista = c[lado] as PiezaManual[];
    m.manTocados.set(c.id, lista);
    enviadas.set(c.id, lista);
  }
  fundir(m);
  m.recalcular();
  if (!enviadas.size) return Promise.resolve();
  const p = m.alManual({ poner: [...enviadas].map(([id, piezas]) => ({ id, piezas: formaGuardada(piezas) })) });
  if (!p) return Promise.resolve();
  return p.then(
    (r) => {
      const listas = r?.manuales;
      if (!listas || typeof listas !== 'object') return;
      let cambio = false;
      for (const [id, lista] of enviadas) {
        const suya = piezasDe(listas, id);
        // A record emptied here is gone from the engine's list: nothing to take.
        if (m.manTocados.get(id) !== lista || suya === undefined) continue;
        m.manTocados.set(id, desdeMotor(suya));
        cambio = true;
      }
      if (cambio) {
        fundir(m);
        m.recalcular();
      }
    },
    () => {},
  );
}

/** Removes hand-marked speeches by id: each loses all its pieces; one entry. */
export function quitarDeDiscursos(m: EstadoMesa, ids: string[]): Entrada | undefined {
  const e: Entrada = [];
  for (const id of ids) {
    const d = m.datos.discursos.find((x) => x.id === id && x.manual);
    const antes = (m.manTocados.get(id) as PiezaManual[] | undefined) ?? (d?.piezas as PiezaManual[] | undefined);
    if (!d || !antes?.length) continue;
    e.push({ tipo: 'manual', id, antes, despues: [] });
  }
  if (!e.length) return undefined;
  m.nuevaEntrada(e);
  void ponerManuales(m, e, 'despues');
  return e;
}

/** Removes one piece (by path) from a hand-marked speech: its list one shorter; one entry. */
export function quitarPieza(m: EstadoMesa, id: string, ruta: string): Entrada | undefined {
  const d = m.datos.discursos.find((x) => x.id === id && x.manual);
  const antes = (m.manTocados.get(id) as PiezaManual[] | undefined) ?? (d?.piezas as PiezaManual[] | undefined);
  if (!d || !antes?.some((p) => p.v === ruta)) return undefined;
  const e: Entrada = [{ tipo: 'manual', id, antes, despues: antes.filter((p) => p.v !== ruta) }];
  m.nuevaEntrada(e);
  void ponerManuales(m, e, 'despues');
  return e;
}

/**
 * The files that hold a speech's words: a hand-marked speech's pieces; for a found one, the file the speech is filed
 * under, its other files being the angles of the same moment, which may run before or after the words.
 */
export function archivosDeLasPalabras(d: Discurso): number[] {
  const archivos = d.archivos ?? [];
  if (d.manual) return archivos;
  const k = (d.vfs ?? []).indexOf(d.id);
  return k >= 0 && k < archivos.length ? [archivos[k]] : archivos;
}

/** A speech's length in the cut, and how much of it is an angle filmed before or after its words. */
export interface LargoEnCorte {
  largo: number;
  palabras: number;
  antes: number;
  despues: number;
  /** The cameras of the angles that run past the words. */
  camaras: number[];
}

/**
 * How long a speech lasts in the cut (under `dec`, the decision that counts every camera): its blocks as the cut lays them out (its angles stacked, from the earliest start
 * to the latest end), as the timeline, the cut's length and the exported sequence have it; its words' length when
 * none of it is in.
 */
/** A speech's pieces in the cut under `dec`: those the table links to it, else the speech pieces of its files. */
function piezasEnCorte(m: EstadoMesa, d: Discurso, dec: Decision) {
  const archivos = new Set(d.archivos ?? []);
  const dentro = m.datos.planos.filter((p) => dec.el.get(p.id));
  const ligadas = dentro.filter((p) => (p.dm as unknown) === d.id || p.dc === d.id);
  return ligadas.length ? ligadas : dentro.filter((p) => archivos.has(p.a) && (p.h || p.dm));
}

/** Where the moment `w` (on the files' clock) falls on the cut's axis, through the piece of block `b` that holds it. */
function lugarEnBloque(m: EstadoMesa, dec: Decision, b: Bloque, w: number): number | undefined {
  const porId = new Map(m.datos.planos.map((p) => [p.id, p]));
  for (const id of b.ids) {
    const p = porId.get(id);
    const t = p ? m.datos.archivos[p.a]?.t : undefined;
    if (!p || typeof t !== 'number' || w < t + p.i - 0.001 || w > t + p.f + 0.001) continue;
    const x = (dec.selX.get(id) ?? b.x0) + (w - t - p.i);
    return Math.min(b.x0 + b.largo, Math.max(b.x0, x));
  }
  return undefined;
}

/**
 * The stretch of block `b` that is speech `d`'s own where other counting speeches' words lie in it too (two toasts
 * in one take): from its words' start (the block's start for the first) to the next speech's words; undefined when
 * the block is its own or a speech's place in it is unknown.
 */
function parteDelBloque(m: EstadoMesa, d: Discurso, dec: Decision, b: Bloque): number | undefined {
  const otros = m.datos.discursos.filter(
    (o) => o.id !== d.id && cuentaComoDiscurso(o) && piezasEnCorte(m, o, dec).some((p) => dec.bloques.get(p.id) === b),
  );
  if (!otros.length) return undefined;
  const lugares: { id: string; x: number }[] = [];
  for (const o of [d, ...otros]) {
    const x = typeof o.inicio === 'number' && o.inicio > 0 ? lugarEnBloque(m, dec, b, o.inicio) : undefined;
    if (x === undefined) return undefined;
    lugares.push({ id: o.id, x });
  }
  lugares.sort((a, c) => a.x - c.x || (a.id < c.id ? -1 : 1));
  const k = lugares.findIndex((x) => x.id === d.id);
  const desde = k === 0 ? b.x0 : lugares[k].x;
  const hasta = k === lugares.length - 1 ? b.x0 + b.largo : lugares[k + 1].x;
  return Math.max(0, hasta - desde);
}

export function largoEnCorte(m: EstadoMesa, d: Discurso, dec: Decision = m.dec): LargoEnCorte {
  const suyos = new Set(archivosDeLasPalabras(d));
  const piezas = piezasEnCorte(m, d, dec);
  const palabrasDe = Number(d.dur ?? 0);
  const nada = { largo: palabrasDe, palabras: palabrasDe, antes: 0, despues: 0, camaras: [] };
  if (!piezas.length) return nada;
  const porId = new Map(m.datos.planos.map((p) => [p.id, p]));
  const bloques = new Set(piezas.map((p) => dec.bloques.get(p.id)));
  let largo = 0;
  let palabras = 0;
  let antes = 0;
  let despues = 0;
  const camaras = new Set<number>();
  for (const b of bloques) {
    if (!b) continue;
    // A block that holds other speeches' words too: each counts its own share, the stretch never twice.
    const parte = parteDelBloque(m, d, dec, b);
    if (parte !== undefined) {
      largo += parte;
      palabras += parte;
      continue;
    }
    largo += b.largo;
    const lugar = b.ids.map((id) => ({ p: porId.get(id)!, x: dec.selX.get(id) ?? b.x0 })).filter((x) => x.p);
    const habla = lugar.filter((x) => suyos.has(x.p.a));
    if (!habla.length) {
      palabras += b.largo;
      continue;
    }
    const desde = Math.min(...habla.map((x) => x.x));
    const hasta = Math.max(...habla.map((x) => x.x + x.p.f - x.p.i));
    palabras += hasta - desde;
    antes += desde - b.x0;
    despues += b.x0 + b.largo - hasta;
    for (const x of lugar) {
      const c = m.datos.archivos[x.p.a]?.c;
      if (!suyos.has(x.p.a) && typeof c === 'number' && (x.x < desde - 0.5 || x.x + x.p.f - x.p.i > hasta + 0.5)) camaras.add(c);
    }
  }
  // Pieces of the speech outside any block count as they are.
  for (const p of piezas) if (!dec.bloques.get(p.id)) {
    largo += p.f - p.i;
    palabras += p.f - p.i;
  }
  return { largo, palabras, antes, despues, camaras: [...camaras].sort((a, b) => a - b) };
}

export type EstadoAngulo = 'apilado' | 'traido' | 'fuera';
export interface Angulo {
  a: number;
  ids: string[];
  estado: EstadoAngulo;
  metodo?: string | null;
  confianza?: number | null;
  /** Synced by its camera's sound: the points that confirm that camera, [confirmed, measured], as the trust report counts them. */
  puntos?: readonly [number, number] | null;
  /** Tied by a recorder's line (`metodo` "microfono"): the recording, and the file of the two only its clock places. */
  grabadora?: string | null;
  reloj?: number | null;
}

/**
 * The angles of a speech for the panel: those whose file exists and one of whose pieces the decision knows;
 * `apilado` when a piece is in and the engine stacked it, `traido` when in otherwise, `fuera` when none is in.
 * The count shown is 1 plus the cameras stacked, 0 without angles: an angle is a camera, so a take split over two
 * files is one angle and the speech's own camera filming on in its next file is the speech (a file of no camera
 * counts as its own).
 */
export function angulosDe(m: EstadoMesa, d: Discurso): { lista: Angulo[]; cuenta: number } {
  const lista: Angulo[] = [];
  for (const x of Array.isArray(d.angulos) ? (d.angulos as { a?: number | null; ids?: string[]; dentro?: boolean; metodo?: string | null; confianza?: number | null; puntos?: [number, number] | null; grabadora?: string | null; reloj?: number | null }[]) : []) {
    if (typeof x.a !== 'number' || !m.datos.archivos[x.a]) continue;
    const ids = Array.isArray(x.ids) ? x.ids : [];
    if (!ids.some((id) => m.dec.el.has(id))) continue;
    const dentro = ids.some((id) => m.dec.el.get(id) === true);
    lista.push({ a: x.a, ids, estado: dentro ? (x.dentro ? 'apilado' : 'traido') : 'fuera', metodo: x.metodo, confianza: x.confianza, puntos: x.puntos, grabadora: x.grabadora, reloj: x.reloj });
  }
  const camara = (a: number) => {
    const c = m.datos.archivos[a]?.c;
    return typeof c === 'number' ? `c${c}` : `a${a}`;
  };
  // The speech's own files may come from several cameras (the same words found on each): each of those cameras
  // with a piece in the cut is an angle too, as the summary and the trust report count them. Without one known,
  // the speech's own shot still counts once.
  const enCorte = new Set(m.datos.planos.filter((p) => m.dec.el.get(p.id) === true).map((p) => p.a));
  const propias = [...new Set((d.archivos ?? []).filter((a) => enCorte.has(a)).map(camara))];
  const camaras = new Set([...(propias.length ? propias : ['propia']), ...lista.filter((x) => x.estado === 'apilado').map((x) => camara(x.a))]);
  return { lista, cuenta: lista.length ? camaras.size : 0 };
}

/** What a selection allows about speech: change its files to speech, or remove them from speech. */
export interface PermisoDiscurso {
  cambiar?: { n: number; activa: boolean };
  quitar?: { n: number; activa: boolean };
  marcables: number[];
}

/**
 * The selected pieces (or one file) split into files already in a counting speech and the others; the others
 * whose file is `listo` or `falta` can be marked.
 */
export function permisoDiscurso(m: EstadoMesa, sel: { piezas?: Iterable<string>; archivo?: number }): PermisoDiscurso {
  const porId = new Map(m.datos.planos.map((p) => [p.id, p]));
  const piezas = [...(sel.piezas ?? [])].map((id) => porId.get(id)).filter((p): p is NonNullable<typeof p> => !!p);
  const archivos = [...new Set(sel.archivo !== undefined ? [sel.archivo] : piezas.map((p) => p.a))].filter((a) => m.datos.archivos[a]);
  const contando = m.datos.discursos.filter(cuentaComoDiscurso);
  const enDiscurso = new Set(contando.flatMap((d) => d.archivos ?? []));
  const dentro = archivos.filter((a) => enDiscurso.has(a));
  const otros = archivos.filter((a) => !enDiscurso.has(a));
  const usable = (a: number) => ['listo', 'falta'].includes(m.datos.archivos[a].estado);
  const marcables = otros.filter(usable);
  const ocupado = m.marcando || m.quitando;
  const suelta = piezas.some((p) => (p.h || p.dm) && !enDiscurso.has(p.a));
  const r: PermisoDiscurso = { marcables };
  if (!archivos.length) return r;
  if (otros.length || !dentro.length) r.cambiar = { n: marcables.length, activa: !ocupado && marcables.length > 0 && !suelta };
  if (dentro.length) {
    const filas = contando.filter((d) => (d.archivos ?? []).some((a) => dentro.includes(a)));
    r.quitar = { n: filas.length, activa: !ocupado && filas.every((d) => (d.archivos ?? []).every(usable)) };
  }
  return r;
}

/** Marks files as speech through the engine; a failure says so and changes nothing. */
export async function cambiarADiscurso(m: EstadoMesa, archivos: number[]): Promise<boolean> {
  if (m.marcando || m.quitando || !archivos.length) return false;
  m.marcando = true;
  m.avisar();
  // A speech goes in whole: the pins on its files' pieces are released first, in the same save as the marking, or
  // a piece pinned out took the whole marked file out of the cut. They come back with the marking's undo.
  const marcados = new Set(archivos);
  const sueltos: Extract<Cambio, { tipo: 'pin' }>[] = m.datos.planos
    .filter((p) => marcados.has(p.a) && m.manual.has(p.id))
    .map((p) => ({ tipo: 'pin' as const, id: p.id, antes: m.manual.get(p.id), despues: undefined, v: m.datos.archivos[p.a].ruta, i: p.i, f: p.f }));
  for (const c of sueltos) m.manual.delete(c.id);
  if (sueltos.length) {
    m.fijar(sueltos, 'despues');
    m.recalcular();
  }
  try {
    const r = await m.alManual({ marcar: archivos.map((a) => m.datos.archivos[a].ruta) });
    if (!r) throw new Error('sin respuesta');
    const cambiados = (r.cambiados as string[] | undefined) ?? [];
    const e: Entrada = [...sueltos];
    for (const id of cambiados) {
      const antes = (m.manTocados.get(id) as PiezaManual[] | undefined) ?? m.datos.discursos.find((d) => d.id === id)?.piezas ?? [];
      const despues = desdeMotor(piezasDe(r.manuales, id));
      e.push({ tipo: 'manual', id, antes, despues });
      m.manTocados.set(id, despues);
    }
    if (e.length) m.nuevaEntrada(e);
    fundir(m);
    if (cambiados[0]) {
      m.discursosAbierto = true;
      m.discursoElegido = cambiados[0];
      m.piezasAbiertas.add(cambiados[0]);
    }
    const sumados = Array.isArray(r.sumados) ? r.sumados.length : Number(r.sumados ?? 0);
    m.toast('discursoManual', archivos.map((a) => m.datos.archivos[a].n).join('|'), sumados);
    m.recalcular();
    return true;
  } catch {
    // Nothing was marked: the pins go back as they were.
    for (const c of sueltos) if (c.antes !== undefined) m.manual.set(c.id, c.antes);
    if (sueltos.length) {
      m.fijar(sueltos, 'antes');
      m.recalcular();
    }
    m.toast('discursoNoMarcado');
    return false;
  } finally {
    m.marcando = false;
    m.avisar();
  }
}

export type OperacionPanel = { tipo: 'decidir'; id: string; valor: boolean } | { tipo: 'mover'; paso: 1 | -1 } | { tipo: 'escuchar'; id: string } | { tipo: 'deshacer' };

/** The speeches panel's keys as a pure map from a key and the current row to an operation. */
export function teclaPanel(
  t: { key: string; shift: boolean; comando: boolean },
  fila: Discurso | undefined,
  escribiendo = false,
): OperacionPanel | undefined {
  if (escribiendo) return undefined;
  if (t.comando && !t.shift && t.key.toLowerCase() === 'z') return { tipo: 'deshacer' };
  if (t.key === 'ArrowUp') return { tipo: 'mover', paso: -1 };
  if (t.key === 'ArrowDown') return { tipo: 'mover', paso: 1 };
  if (!fila) return undefined;
  if (t.key === ' ') return { tipo: 'escuchar', id: fila.id };
  if (fila.manual) return undefined;
  if (t.key === 'ArrowLeft') return { tipo: 'decidir', id: fila.id, valor: false };
  if (t.key === 'ArrowRight') return { tipo: 'decidir', id: fila.id, valor: true };
  return undefined;
}

/** Removes files from speech: hand-marked speeches among them lose all pieces, engine ones become `no`; one entry. */
export function quitarDiscursosDe(m: EstadoMesa, archivos: number[]): Entrada | undefined {
  if (m.marcando || m.quitando) return undefined;
  const filas = m.datos.discursos.filter((d) => cuentaComoDiscurso(d) && (d.archivos ?? []).some((a) => archivos.includes(a)));
  if (!filas.length) return undefined;
  const e: Entrada = filas.map((d) =>
    d.manual
      ? { tipo: 'manual' as const, id: d.id, antes: (m.manTocados.get(d.id) as PiezaManual[] | undefined) ?? d.piezas ?? [], despues: [] }
      : { tipo: 'discurso' as const, id: d.id, antes: d.estado, despues: 'no' },
  );
  m.nuevaEntrada(e);
  m.quitando = true;
  aplicarDecisiones(m, e, 'despues');
  const manuales = e.filter((c) => c.tipo === 'manual');
  for (const c of manuales) m.manTocados.set(c.id, []);
  fundir(m);
  const p = manuales.length ? m.alManual({ poner: manuales.map((c) => ({ id: c.id, piezas: [] })) }) : undefined;
  const fin = () => {
    m.quitando = false;
    m.avisar();
  };
  if (p) p.then(fin, fin);
  else fin();
  m.toast('discursoQuitado', filas.length);
  m.recalcular();
  return e;
}
