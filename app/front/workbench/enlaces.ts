// Linked audio on the workbench: a file's link (local change over the table's), searching clips in an audio file
// and linking them, unlinking, hand alignment with its waveforms, history and what the engine answers.
import type { Entrada, EstadoMesa, Mesa } from './tipos.ts';
import { colorDe } from './lecturas.ts';

export interface Enlace {
  clip: string;
  audio: string;
  pos_s: number;
  modo: string;
}

export interface Fallido {
  audio: string;
  clips?: { a: number; motivo: string; sugerida?: number }[];
  error?: boolean;
  archivos?: number[];
}

export interface Alineacion {
  a: number;
  audio: string;
  pos: number;
  inicial: number;
  ondas?: unknown;
  sinOndas?: boolean;
}

const local = (m: EstadoMesa) => m.enlTocados as Map<string, string | null>;

/** The link mode of a file: the local one when set (none when removed locally), else the table's. */
export function enlaceDe(m: EstadoMesa, a: number): string | undefined {
  const ruta = m.datos.archivos[a]?.ruta;
  if (ruta !== undefined && local(m).has(ruta)) return local(m).get(ruta) ?? undefined;
  return m.datos.enlazados.find((e) => e.a === a)?.modo;
}

export const pendiente = (m: EstadoMesa, a: number) => local(m).has(m.datos.archivos[a]?.ruta ?? '');

/** Among the files, those that can be linked (ready, unlinked, in a speech without good mic sound) and unlinked. */
export function enlazables(m: EstadoMesa, archivos: number[]): { enlazar: number[]; quitar: number[] } {
  const enlazar: number[] = [];
  const quitar: number[] = [];
  for (const a of archivos) {
    const f = m.datos.archivos[a];
    if (!f) continue;
    if (enlaceDe(m, a)) {
      quitar.push(a);
      continue;
    }
    if (f.estado !== 'listo') continue;
    const d = m.datos.discursos.find((x) => (x.archivos ?? []).includes(a));
    const color = d ? colorDe(d, f.ruta) : undefined;
    if (color === 'ambar' || color === 'gris') enlazar.push(a);
  }
  return { enlazar, quitar };
}

/** Searches the files' clips in an audio file and links those found; the others are offered for hand alignment. */
export async function buscarYEnlazar(m: EstadoMesa, archivos: number[], audio: string): Promise<boolean> {
  if (m.enlazando || !archivos.length) return false;
  m.enlazando = true;
  m.ui.enlazandoArchivos = archivos;
  m.avisar();
  const clips = archivos.map((a) => m.datos.archivos[a].ruta);
  try {
    const r = await m.alEnlace({ buscar: { archivo: audio, clips } });
    if (!r) throw new Error('sin respuesta');
    const resultados = (r.resultados as { clip: string; ok: boolean; motivo?: string; sugerida?: number }[] | undefined) ?? [];
    const bien = new Set(resultados.filter((x) => x.ok).map((x) => x.clip));
    const enlaces = ((r.enlaces as Enlace[] | undefined) ?? []).filter((e) => bien.has(e.clip));
    const antes = ((r.antes as Enlace[] | undefined) ?? []).filter((e) => bien.has(e.clip));
    if (enlaces.length) {
      m.nuevaEntrada([{ tipo: 'enlace', antes, puestos: enlaces, clips: [...bien] }]);
      for (const e of enlaces) local(m).set(e.clip, e.modo);
      m.toast('audioEnlazado', enlaces.length, audio.split('/').pop() ?? audio);
    }
    const fallidos = resultados
      .filter((x) => !x.ok)
      .map((x) => ({ a: m.datos.archivos.findIndex((f) => f.ruta === x.clip), motivo: x.motivo || 'no_esta', sugerida: x.sugerida }))
      .filter((x) => x.a >= 0);
    m.enlaceFallido = fallidos.length ? ({ audio, clips: fallidos } satisfies Fallido) : undefined;
  } catch {
    m.enlaceFallido = { audio, error: true, archivos } satisfies Fallido;
  } finally {
    m.enlazando = false;
    m.ui.enlazandoArchivos = undefined;
    m.recalcular();
  }
  return true;
}

/** Unlinks the linked files among these: at once on screen, one entry when the engine reports what they had. */
export async function quitarEnlaces(m: EstadoMesa, archivos: number[]): Promise<void> {
  const clips = archivos.filter((a) => enlaceDe(m, a)).map((a) => m.datos.archivos[a].ruta);
  if (!clips.length) return;
  for (const c of clips) local(m).set(c, null);
  m.recalcular();
  try {
    const r = await m.alEnlace({ poner: [], quitar: clips });
    const antes = (r?.antes as Enlace[] | undefined) ?? [];
    if (antes.length) {
      m.nuevaEntrada([{ tipo: 'enlace', antes, puestos: [], clips }]);
      m.toast('enlaceQuitado', antes.length);
    }
  } catch {
    // the local state stays as set; the next revision shows what the engine holds
  }
}

/** Undo or redo of a link entry: the side's links on screen and sent, the entry's other clips removed. */
export function aplicarEnlace(m: EstadoMesa, e: Entrada, lado: 'antes' | 'despues'): void {
  for (const c of e) {
    if (c.tipo !== 'enlace') continue;
    const lista = ((lado === 'antes' ? c.antes : c.puestos) as Enlace[]) ?? [];
    const puestos = new Set(lista.map((x) => x.clip));
    for (const clip of c.clips) local(m).set(clip, lista.find((x) => x.clip === clip)?.modo ?? null);
    void m.alEnlace({ poner: lista, quitar: c.clips.filter((x) => !puestos.has(x)) })?.catch(() => {});
  }
  m.recalcular();
}

/** A newer revision: local modes the table now shows (or both none) are forgotten. */
export function olvidarEnlaces(m: EstadoMesa, nueva: Mesa): void {
  for (const [clip, modo] of [...local(m)]) {
    const a = nueva.archivos.findIndex((f) => f.ruta === clip);
    const suyo = nueva.enlazados.find((e) => e.a === a)?.modo ?? null;
    if (suyo === modo) local(m).delete(clip);
  }
}

/** A refused link operation: the local modes of its clips are forgotten (a search is not taken back). */
export function revertirEnlace(m: EstadoMesa, op: unknown): void {
  const o = op as { poner?: Enlace[]; quitar?: string[]; buscar?: unknown };
  if (!o || o.buscar) return;
  for (const e of o.poner ?? []) local(m).delete(e.clip);
  for (const c of o.quitar ?? []) local(m).delete(c);
  m.recalcular();
}

/** Starts aligning the first failed clip by hand and asks for the waveforms. */
export function alinearAMano(m: EstadoMesa): Alineacion | undefined {
  const f = m.enlaceFallido as Fallido | undefined;
  const primero = f?.clips?.[0];
  if (!f || !primero) return undefined;
  const pos = primero.sugerida ?? 0;
  const al: Alineacion = { a: primero.a, audio: f.audio, pos, inicial: pos };
  m.alinear = al;
  m.alOndas({ clip: m.datos.archivos[primero.a].ruta, audio: f.audio, pos_s: pos }).then(
    (r) => {
      if ((m.alinear as Alineacion | undefined)?.a === al.a) {
        al.ondas = r;
        m.avisar();
      }
    },
    () => {
      if ((m.alinear as Alineacion | undefined)?.a === al.a) {
        al.sinOndas = true;
        m.avisar();
      }
    },
  );
  m.avisar();
  return al;
}

/** Nudges the alignment by n frames of the clip (30 fps when unknown). */
export function empujar(m: EstadoMesa, n: number): void {
  const al = m.alinear as Alineacion | undefined;
  if (!al) return;
  const fps = m.datos.archivos[al.a]?.tec?.fps;
  al.pos = Math.round((al.pos + n / (typeof fps === 'number' && fps > 0 ? fps : 30)) * 1e6) / 1e6;
  m.avisar();
}

/** Closes the alignment; its clip leaves the failed list. */
export function cerrarAlineacion(m: EstadoMesa): void {
  const al = m.alinear as Alineacion | undefined;
  m.alinear = undefined;
  const f = m.enlaceFallido as Fallido | undefined;
  if (al && f?.clips) {
    f.clips = f.clips.filter((x) => x.a !== al.a);
    if (!f.clips.length) m.enlaceFallido = undefined;
  }
  m.avisar();
}

/** Links the clip at the aligned position by hand; one entry and the notice on the engine's answer. */
export async function usarAlineacion(m: EstadoMesa): Promise<void> {
  const al = m.alinear as Alineacion | undefined;
  if (!al) return;
  const clip = m.datos.archivos[al.a].ruta;
  const enlace: Enlace = { clip, audio: al.audio, pos_s: al.pos, modo: 'a mano' };
  local(m).set(clip, 'a mano');
  m.recalcular();
  try {
    const r = await m.alEnlace({ poner: [enlace], quitar: [] });
    const vuelto = ((r?.enlaces as Enlace[] | undefined) ?? []).find((e) => e.clip === clip) ?? enlace;
    m.nuevaEntrada([{ tipo: 'enlace', antes: ((r?.antes as Enlace[] | undefined) ?? []).filter((e) => e.clip === clip), puestos: [vuelto], clips: [clip] }]);
    m.toast('alineadoAMano', m.datos.archivos[al.a].n);
  } catch {
    // the local mode stays; the next revision shows what the engine holds
  }
  cerrarAlineacion(m);
}
