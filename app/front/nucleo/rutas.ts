// Paths of the user's disks as plain text: names, joins, parents, volumes and safe file names. Windows rules when the
// page runs on Windows; elsewhere "/" paths. Volume roots are recognised on every system, so that paths written on
// another machine are still understood.
import { plataforma, type Plataforma } from './teclas.ts';

const esWin = (p: Plataforma) => p === 'windows';
const SEP_WIN = /[\\/]/;

function ultimoSeparador(ruta: string, p: Plataforma): number {
  return esWin(p) ? Math.max(ruta.lastIndexOf('\\'), ruta.lastIndexOf('/')) : ruta.lastIndexOf('/');
}

/** The text after the last separator. */
/** The folder in the home offered for the projects: one name whatever the page's language, so one user keeps one
 * folder however the page speaks. */
export const CARPETA_PROYECTOS = 'Corvelle';

export function nombreBase(ruta: string, p: Plataforma = plataforma()): string {
  return ruta.slice(ultimoSeparador(ruta, p) + 1);
}

/** Every trailing separator removed. */
export function sinSeparadorFinal(ruta: string, p: Plataforma = plataforma()): string {
  return ruta.replace(esWin(p) ? /[\\/]+$/ : /\/+$/, '');
}

/** The last part of the path without its trailing separators; the path itself when nothing is left. */
export function ultimoComponente(ruta: string, p: Plataforma = plataforma()): string {
  const sin = sinSeparadorFinal(ruta, p);
  if (sin === '') return ruta;
  return nombreBase(sin, p);
}

/** The text before the last separator; a bare drive gets its backslash; an empty parent is "/". */
export function padre(ruta: string, p: Plataforma = plataforma()): string {
  const i = ultimoSeparador(ruta, p);
  if (i < 0) return '/';
  const antes = ruta.slice(0, i);
  if (esWin(p) && /^[A-Za-z]:$/.test(antes)) return `${antes}\\`;
  return antes === '' ? '/' : antes;
}

export function barrasNormales(ruta: string): string {
  return ruta.replace(/\\/g, '/');
}

/** Equal, or below the base; on Windows after turning "\" into "/"; letter case counts. */
export function dentroDe(ruta: string, base: string, p: Plataforma = plataforma()): boolean {
  const r = esWin(p) ? barrasNormales(ruta) : ruta;
  const b = esWin(p) ? barrasNormales(base) : base;
  if (r === b) return true;
  return r.startsWith(b.endsWith('/') ? b : `${b}/`);
}

export function unir(base: string, nombre: string, p: Plataforma = plataforma()): string {
  if (esWin(p)) return SEP_WIN.test(base.slice(-1)) ? base + nombre : `${base}\\${nombre}`;
  return `${base}/${nombre}`;
}

/** Paths inside the base lose the base and its separator; the others stay as they are. */
export function relativas(base: string, rutas: string[], p: Plataforma = plataforma()): string[] {
  const b = sinSeparadorFinal(base, p);
  return rutas.map((r) => (r.length > b.length + 1 && dentroDe(r, b, p) ? r.slice(b.length + 1) : r));
}

export function unirPartes(partes: string[], p: Plataforma = plataforma()): string {
  return partes.join(esWin(p) ? '\\' : '/');
}

export function esAbsoluta(ruta: string, p: Plataforma = plataforma()): boolean {
  if (esWin(p)) return /^[A-Za-z]:[\\/]/.test(ruta) || /^[\\/]{2}/.test(ruta) || ruta.startsWith('/');
  return ruta.startsWith('/');
}

/**
 * A name safe for a file. Windows and Linux take the Windows set: footage and projects often sit on exFAT and NTFS
 * drives, whose drivers refuse these characters and trailing dots; elsewhere "/" and ":".
 */
export function nombreSeguro(nombre: string, p: Plataforma = plataforma()): string {
  if (p === 'mac') return nombre.replace(/[/:]/g, '-');
  return nombre.replace(/[\\/:*?"<>|]/g, '-').replace(/[. ]+$/, '');
}

/** The root of the volume a path lies on (drive, network share, /Volumes, /media, /run/media, /mnt), or nothing. */
export function raizDeVolumen(ruta: string): string | undefined {
  const n = barrasNormales(ruta);
  let m = /^([A-Za-z]:)(\/|$)/.exec(n);
  if (m) return m[1];
  m = /^\/\/\?\/UNC\/([^/]+)\/([^/]+)/.exec(n) ?? /^\/\/(?!\?)([^/]+)\/([^/]+)/.exec(n);
  if (m) return ruta.slice(0, m[0].length);
  m = /^\/(?:Volumes|mnt)\/[^/]+/.exec(n) ?? /^\/(?:media|run\/media)\/[^/]+\/[^/]+/.exec(n);
  if (m) return m[0];
  return undefined;
}

/** Whether the path (without trailing separators) is itself a volume root. */
export function esRaizDeVolumen(ruta: string, p: Plataforma = plataforma()): boolean {
  const sin = sinSeparadorFinal(ruta, p);
  if (!esWin(p) && sin === '') return true;
  const r = raizDeVolumen(sin);
  return r !== undefined && sinSeparadorFinal(r, 'windows') === sin;
}

/** On a camera card: on a volume root, whose first folder there is DCIM, M4ROOT or PRIVATE. */
export function enTarjeta(ruta: string): boolean {
  const r = raizDeVolumen(ruta);
  if (r === undefined) return false;
  const resto = barrasNormales(ruta.slice(r.length)).replace(/^\/+/, '');
  return /^(DCIM|M4ROOT|PRIVATE)(\/|$)/i.test(resto);
}

/** A folder as the open dialogs take it: no trailing separators, a bare drive with its backslash. */
export function normalizarCarpeta(ruta: string, p: Plataforma = plataforma()): string {
  const sin = sinSeparadorFinal(ruta, p);
  if (esWin(p) && /^[A-Za-z]:$/.test(sin)) return `${sin}\\`;
  return sin === '' ? '/' : sin;
}

function esRaiz(ruta: string, p: Plataforma): boolean {
  return ruta === '/' || (esWin(p) && /^[A-Za-z]:\\$/.test(ruta));
}

/** The parent, grandparent and great-grandparent of a folder, roots excluded, each once. */
export function ancestros(ruta: string, p: Plataforma = plataforma()): string[] {
  const salida: string[] = [];
  let actual = normalizarCarpeta(ruta, p);
  for (let i = 0; i < 3; i++) {
    const arriba = normalizarCarpeta(padre(actual, p), p);
    if (arriba === actual || esRaiz(arriba, p)) break;
    if (!salida.includes(arriba)) salida.push(arriba);
    actual = arriba;
  }
  return salida;
}

/**
 * Paths typed or pasted into a path field: one a line, each trimmed of blanks and of the quotes a copied path may
 * carry; a file manager's `file://` address becomes its path. `relativa` when one is not a whole path (nothing tells
 * what it would be relative to), `undefined` for no path at all.
 */
export function rutasEscritas(texto: string, p: Plataforma = plataforma()): string[] | 'relativa' | undefined {
  const rutas = texto
    .split(/\r?\n/)
    .map((l) => l.trim().replace(/^(['"])(.*)\1$/, '$2').trim())
    .filter(Boolean)
    .map((l) => {
      if (!/^file:\/\//i.test(l)) return l;
      try {
        return decodeURIComponent(new URL(l).pathname);
      } catch {
        return l;
      }
    });
  if (!rutas.length) return undefined;
  if (rutas.some((r) => !esAbsoluta(r, p))) return 'relativa';
  return [...new Set(rutas.map((r) => normalizarCarpeta(r, p)))];
}
