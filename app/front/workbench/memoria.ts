// What the workbench remembers per project folder in local storage: the pieces seen in the viewer (`vion.vistos`),
// where the user left the timeline (`vion.recuerdo`), the active time worked (`vion.tiempoMesa`) and whether the
// notice that no speech was found was dismissed (`vion.sinDiscursos`).
import { escribirClave, leerClave, type Almacen } from '../nucleo/preferencias.ts';
import { cambiosVacio, ponerCabezal, sobreTiempo, utilDe, VISTAS_ORDEN } from './geometria.ts';
import type { ModeloMesa, Vista } from './modelo.ts';

export const CLAVE_VISTOS = 'vion.vistos';
export const CLAVE_RECUERDO = 'vion.recuerdo';
export const CLAVE_TIEMPO = 'vion.tiempoMesa';
export const CLAVE_SIN_DISCURSOS = 'vion.sinDiscursos';

function almacenDeLaPagina(): Almacen | undefined {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
}

const esObjeto = (x: unknown): x is Record<string, unknown> => !!x && typeof x === 'object' && !Array.isArray(x);
const leerTodo = (clave: string, a: Almacen | undefined): Record<string, unknown> => {
  const v = leerClave<unknown>(clave, {}, a);
  return esObjeto(v) ? v : {};
};
const escribirUno = (clave: string, dir: string, valor: unknown, a: Almacen | undefined) =>
  escribirClave(clave, { ...leerTodo(clave, a), [dir]: valor }, a);

// The notice that no speech was found, said once per project.

export const sinDiscursosVisto = (dir: string, a = almacenDeLaPagina()): boolean => leerTodo(CLAVE_SIN_DISCURSOS, a)[dir] === true;

export function marcarSinDiscursos(dir: string, a = almacenDeLaPagina()): void {
  escribirUno(CLAVE_SIN_DISCURSOS, dir, true, a);
}

// Seen pieces.

/** A piece is seen once watched for min(1 s, half its length). */
export function esVisto(m: ModeloMesa, id: string): boolean {
  const p = m.datos.planos.find((x) => x.id === id);
  const visto = m.vistos.get(id) ?? 0;
  return !!p && visto >= Math.min(1, (p.f - p.i) / 2);
}

/** Adds a frame of watching to a piece; the model is told when it becomes seen. */
export function mirar(m: ModeloMesa, id: string, segundos: number, velocidad: number): void {
  const antes = esVisto(m, id);
  m.vistos.set(id, (m.vistos.get(id) ?? 0) + segundos * Math.abs(velocidad));
  if (!antes && esVisto(m, id)) m.avisar();
}

/** The ids of the pieces seen. */
export const vistosDe = (m: ModeloMesa) => [...m.vistos.keys()].filter((id) => esVisto(m, id) || m.vistos.get(id) === Infinity);

/** Seen pieces in out of all pieces in. */
export function revisados(m: ModeloMesa): { vistos: number; total: number } {
  const dentro = m.datos.planos.filter((p) => m.dec.el.get(p.id));
  return { vistos: dentro.filter((p) => m.vistos.get(p.id) === Infinity || esVisto(m, p.id)).length, total: dentro.length };
}

export function cargarVistos(m: ModeloMesa, dir: string, a = almacenDeLaPagina()): void {
  const lista = leerTodo(CLAVE_VISTOS, a)[dir];
  if (Array.isArray(lista)) for (const id of lista) if (typeof id === 'string') m.vistos.set(id, Infinity);
}

export function guardarVistos(dir: string, ids: string[], a = almacenDeLaPagina()): void {
  escribirUno(CLAVE_VISTOS, dir, ids, a);
}

// Where the user left the timeline.

export interface Recuerdo {
  v: Vista;
  ruta: string | null;
  off: number;
  vis: number;
  sel: string[];
  foco: { id: string; cam: number } | null;
}

export function recordar(m: ModeloMesa, W = m.ui.ancho): Recuerdo {
  let ruta: string | null = null;
  let off = 0;
  if (m.vista === 'cambios' && cambiosVacio(m)) {
    const r = m.refVacia as { a: number; off: number } | undefined;
    if (r) {
      ruta = m.datos.archivos[r.a]?.ruta ?? null;
      off = r.off;
    }
  } else {
    const b = sobreTiempo(m, m.cabezal);
    if (b) {
      ruta = m.datos.archivos[b.a]?.ruta ?? null;
      off = b.off;
    }
  }
  return { v: m.vista, ruta, off, vis: utilDe(W) / m.pxs, sel: [...m.sel].slice(0, 500), foco: m.foco ? { ...m.foco } : null };
}

export function leerRecuerdo(dir: string, a = almacenDeLaPagina()): unknown {
  return leerTodo(CLAVE_RECUERDO, a)[dir];
}

export function guardarRecuerdo(dir: string, r: Recuerdo, a = almacenDeLaPagina()): void {
  escribirUno(CLAVE_RECUERDO, dir, r, a);
}

/** Puts the model where a saved entry says; answers whether anything was restored. */
export function restaurar(m: ModeloMesa, guardado: unknown, W = m.ui.ancho): boolean {
  if (!esObjeto(guardado)) return false;
  let algo = false;
  const v = VISTAS_ORDEN.includes(guardado.v as Vista) ? (guardado.v as Vista) : 'completa';
  m.vista = v;
  if (v !== 'completa') algo = true;
  m.recalcular();
  const ids = new Set(m.datos.planos.map((p) => p.id));
  const sel = Array.isArray(guardado.sel) ? guardado.sel.filter((x): x is string => typeof x === 'string' && ids.has(x)) : [];
  m.sel = new Set(sel);
  if (sel.length) algo = true;
  const total = m.largoTotal();
  if (typeof guardado.vis === 'number' && guardado.vis > 0 && guardado.vis < total) {
    m.cam = undefined;
    m.pxs = utilDe(W) / guardado.vis;
    algo = true;
  }
  const a = m.datos.archivos.findIndex((f) => f.ruta === guardado.ruta);
  const off = typeof guardado.off === 'number' ? guardado.off : 0;
  if (a >= 0) {
    if (v === 'cambios' && cambiosVacio(m)) {
      m.refVacia = { a, off };
      algo = true;
    } else {
      ponerCabezal(m, { a, off }, W);
      if (m.cam) {
        m.t0 = m.cam.t0;
        m.pxs = m.cam.pxs;
        m.cam = undefined;
      }
      if (m.cabezal > 1) algo = true;
    }
  }
  const foco = guardado.foco;
  if (esObjeto(foco) && typeof foco.id === 'string' && ids.has(foco.id)) m.foco = { id: foco.id, cam: Number(foco.cam) || 0 };
  else if (foco === null) m.foco = undefined;
  m.avisar();
  return algo;
}

// Time worked.

/** Adds worked seconds to a project's entry, when the entry exists. */
export function sumarTiempo(dir: string, segundos: number, material: number, a = almacenDeLaPagina()): void {
  const todo = leerTodo(CLAVE_TIEMPO, a);
  const e = todo[dir];
  if (!esObjeto(e)) return;
  const s = (typeof e.s === 'number' ? e.s : 0) + segundos;
  escribirClave(CLAVE_TIEMPO, { ...todo, [dir]: { ...e, s, mat: material ? material : e.mat } }, a);
}

export interface Reloj {
  ahora(): number;
  cada(ms: number, f: () => void): () => void;
  /** Whether the page is visible and focused. */
  activa(): boolean;
}

/**
 * The workbench's memory while it is shown: the position and seen list written every 3 s when they changed, and
 * active time counted every 5 s and added each 60 s. Answers the activity marker and the closing function.
 */
export function memoriaMesa(m: ModeloMesa, dir: string, reloj: Reloj, material: () => number, a = almacenDeLaPagina()) {
  let ultimoRecuerdo = '';
  let ultimosVistos = -1;
  let actividad = -Infinity;
  let contado = 0;
  const escribir = () => {
    const r = JSON.stringify(recordar(m));
    if (r !== ultimoRecuerdo) {
      ultimoRecuerdo = r;
      guardarRecuerdo(dir, JSON.parse(r) as Recuerdo, a);
    }
    const vistos = vistosDe(m);
    if (vistos.length !== ultimosVistos) {
      ultimosVistos = vistos.length;
      guardarVistos(dir, vistos, a);
    }
  };
  const volcarTiempo = () => {
    if (contado > 0) sumarTiempo(dir, contado, material(), a);
    contado = 0;
  };
  const paraEscribir = reloj.cada(3000, escribir);
  const paraContar = reloj.cada(5000, () => {
    if (!reloj.activa()) return;
    if (m.ui.vel === 0 && reloj.ahora() - actividad >= 120_000) return;
    contado += 5;
    if (contado >= 60) volcarTiempo();
  });
  return {
    actividad: () => {
      actividad = reloj.ahora();
    },
    cerrar: () => {
      paraEscribir();
      paraContar();
      escribir();
      volcarTiempo();
    },
  };
}
