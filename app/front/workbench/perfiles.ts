// Control profiles: named sets of the seven controls kept on this computer under `vion.perfiles` (an older single
// set under `vion.misAjustes` is taken over once, never written), one of them the default for new projects.
import { lineaAjustes } from '../nucleo/cola.ts';
import { escribirClave, leerClave, type Almacen } from '../nucleo/preferencias.ts';
import { LOCALES, type Idioma } from '../texts/formatos.ts';
import { igualesControles, migrarControles, ORDEN_PRESETS, PRESETS, sonControles, type Controles } from './controles.ts';

export const CLAVE_PERFILES = 'vion.perfiles';
export const CLAVE_MIS_AJUSTES = 'vion.misAjustes';
export const LARGO_NOMBRE = 40;

export interface Perfil {
  nombre: string;
  aj: Controles;
}

export interface Perfiles {
  lista: Perfil[];
  pred: string | null;
}

export type ErrorNombre = 'vacio' | 'largo' | 'repetido';

const MIOS: Record<Idioma, string> = { es: 'Míos', en: 'Mine' };

function almacenDeLaPagina(): Almacen | undefined {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
}

const esObjeto = (x: unknown): x is Record<string, unknown> => !!x && typeof x === 'object' && !Array.isArray(x);

function perfilValido(x: unknown): Perfil | undefined {
  if (!esObjeto(x) || typeof x.nombre !== 'string') return undefined;
  const nombre = x.nombre.trim();
  if (!nombre || nombre.length > LARGO_NOMBRE) return undefined;
  const aj = migrarControles(x.aj);
  if (!sonControles(aj)) return undefined;
  const c = aj as Controles;
  return { nombre, aj: { mov: c.mov, foc: c.foc, luz: c.luz, exi: c.exi, dur: c.dur, frag: c.frag, cont: c.cont } };
}

/** Two names are one when equal after trimming and lowering their case in the interface's locale. */
export function mismoNombre(a: string, b: string, idioma: Idioma): boolean {
  const l = LOCALES[idioma];
  return a.trim().toLocaleLowerCase(l) === b.trim().toLocaleLowerCase(l);
}

/** The store: valid profiles only, a default only when it names one; anything unreadable reads empty. */
export function cargarPerfiles(idioma: Idioma, almacen = almacenDeLaPagina()): Perfiles {
  try {
    const guardado = leerClave<unknown>(CLAVE_PERFILES, undefined, almacen);
    if (guardado !== undefined) {
      if (!esObjeto(guardado)) return { lista: [], pred: null };
      const lista = (Array.isArray(guardado.lista) ? guardado.lista : []).map(perfilValido).filter((p): p is Perfil => !!p);
      const pred = typeof guardado.pred === 'string' && lista.some((p) => p.nombre === guardado.pred) ? guardado.pred : null;
      return { lista, pred };
    }
    const viejo = leerClave<unknown>(CLAVE_MIS_AJUSTES, undefined, almacen);
    const p = esObjeto(viejo) ? perfilValido({ nombre: MIOS[idioma], aj: viejo.aj }) : undefined;
    return { lista: p ? [p] : [], pred: null };
  } catch {
    return { lista: [], pred: null };
  }
}

export function guardarPerfiles(s: Perfiles, almacen = almacenDeLaPagina()): void {
  escribirClave(CLAVE_PERFILES, s, almacen);
}

/** Whether a name may be used (when renaming, `actual` is the profile's own name). */
export function validarNombre(s: Perfiles, nombre: string, idioma: Idioma, actual?: string): ErrorNombre | undefined {
  const n = nombre.trim();
  if (!n) return 'vacio';
  if (n.length > LARGO_NOMBRE) return 'largo';
  const otro = s.lista.some((p) => (actual === undefined || p.nombre !== actual) && mismoNombre(p.nombre, n, idioma));
  return otro ? 'repetido' : undefined;
}

export type Resultado = { ok: true; perfiles: Perfiles } | { ok: false; error: ErrorNombre };

export function agregarPerfil(s: Perfiles, nombre: string, aj: Controles, idioma: Idioma): Resultado {
  const error = validarNombre(s, nombre, idioma);
  if (error) return { ok: false, error };
  return { ok: true, perfiles: { ...s, lista: [...s.lista, { nombre: nombre.trim(), aj: { ...aj } }] } };
}

export function renombrarPerfil(s: Perfiles, viejo: string, nuevo: string, idioma: Idioma): Resultado {
  const error = validarNombre(s, nuevo, idioma, viejo);
  if (error) return { ok: false, error };
  const n = nuevo.trim();
  return {
    ok: true,
    perfiles: {
      lista: s.lista.map((p) => (p.nombre === viejo ? { ...p, nombre: n } : p)),
      pred: s.pred === viejo ? n : s.pred,
    },
  };
}

export function borrarPerfil(s: Perfiles, nombre: string): Perfiles {
  return { lista: s.lista.filter((p) => p.nombre !== nombre), pred: s.pred === nombre ? null : s.pred };
}

export function ponerPredeterminado(s: Perfiles, nombre: string | null): Perfiles {
  return { ...s, pred: nombre !== null && s.lista.some((p) => p.nombre === nombre) ? nombre : null };
}

/** The first profile whose controls equal these, or nothing. */
export function perfilDe(s: Perfiles, aj: Controles): string | undefined {
  return s.lista.find((p) => igualesControles(p.aj, aj))?.nombre;
}

/** Whether the panel offers to save the controls on screen: they equal no preset and no profile. */
export function ofrecerGuardar(s: Perfiles, aj: Controles): boolean {
  return !ORDEN_PRESETS.some((k) => igualesControles(PRESETS[k], aj)) && perfilDe(s, aj) === undefined;
}

export function controlesPredeterminados(s: Perfiles): Controles | undefined {
  const p = s.pred === null ? undefined : s.lista.find((x) => x.nombre === s.pred);
  return p ? { ...p.aj } : undefined;
}

/** The engine command that gives a new project the default profile's controls, or nothing without a default. */
export function comandoNuevoProyecto(s: Perfiles, dir: string): string[] | undefined {
  const c = controlesPredeterminados(s);
  if (!c) return undefined;
  return lineaAjustes(dir, c);
}
