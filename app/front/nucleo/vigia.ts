// The media watcher: while a project is open, checks that every video of its workbench still exists, tells a
// disconnected volume from files that were moved or deleted, and words the banner that says which disks to connect.
// Volume roots are asked first, so a missing card or drive costs one question however many clips it held.
import { existenRutas } from './puente.ts';
import type { Textos } from '../texts/index.ts';

export interface Volumen {
  nombre: string;
  raiz: string;
  /** A mount point that outlives its disk (/mnt) or a camera card: its root says nothing of the disk. */
  dudoso: boolean;
}

/** The volume of a path: drives, network shares, /Volumes, and the Linux mount folders /media, /run/media, /mnt. */
export function volumenDe(ruta: string): Volumen | undefined {
  let m = /^\/Volumes\/([^/]+)/.exec(ruta);
  if (m) return { nombre: m[1], raiz: `/Volumes/${m[1]}`, dudoso: esTarjeta(ruta, m[0]) };
  m = /^\/(?:media|run\/media)\/[^/]+\/([^/]+)/.exec(ruta);
  if (m) return { nombre: m[1], raiz: m[0], dudoso: esTarjeta(ruta, m[0]) };
  m = /^\/mnt\/([^/]+)/.exec(ruta);
  if (m) return { nombre: m[1], raiz: m[0], dudoso: true };
  let r = ruta;
  if (r.startsWith('\\\\?\\UNC\\')) r = `\\\\${r.slice(8)}`;
  else if (r.startsWith('\\\\?\\')) r = r.slice(4);
  m = /^\\\\([^\\/]+)[\\/]([^\\/]+)/.exec(r);
  if (m) {
    const nombre = `\\\\${m[1]}\\${m[2]}`;
    return { nombre, raiz: `${nombre}\\`, dudoso: false };
  }
  m = /^([A-Za-z]):[\\/]/.exec(r);
  if (m) {
    const nombre = `${m[1].toUpperCase()}:`;
    return { nombre, raiz: `${nombre}\\`, dudoso: esTarjeta(r, r.slice(0, 2)) };
  }
  return undefined;
}

function esTarjeta(ruta: string, raiz: string): boolean {
  return /^[\\/](DCIM|M4ROOT|PRIVATE)([\\/]|$)/i.test(ruta.slice(raiz.length));
}

export interface Falta {
  disco?: string;
  conectado: boolean;
  n: number;
}

export interface Revision {
  total: number;
  faltan: Falta[];
  ausentes: number[];
  raices: string[];
}

type Existen = (rutas: string[]) => Promise<boolean[]>;

/** One full check of a list of paths. */
export async function revisar(rutas: string[], existen: Existen = existenRutas): Promise<Revision> {
  const vols = rutas.map(volumenDe);
  const raices = [...new Set(vols.filter((v): v is Volumen => !!v).map((v) => v.raiz))].sort();
  const hay = raices.length ? await existen(raices) : [];
  const ausenteRaiz = new Set(raices.filter((_, i) => hay[i] === false));
  const preguntar = rutas.map((_, i) => i).filter((i) => !vols[i] || !ausenteRaiz.has(vols[i]!.raiz));
  const respuesta = preguntar.length ? await existen(preguntar.map((i) => rutas[i])) : [];
  const falta = new Set<number>();
  rutas.forEach((_, i) => vols[i] && ausenteRaiz.has(vols[i]!.raiz) && falta.add(i));
  preguntar.forEach((i, k) => respuesta[k] === false && falta.add(i));
  // A /mnt mount point or a card's root may stay after the disk went: all of its files missing means not connected.
  for (const raiz of raices) {
    if (ausenteRaiz.has(raiz)) continue;
    const suyos = rutas.map((_, i) => i).filter((i) => vols[i]?.raiz === raiz);
    if (suyos.length && suyos.every((i) => vols[i]!.dudoso) && suyos.every((i) => falta.has(i))) ausenteRaiz.add(raiz);
  }
  const grupos = new Map<string, Falta>();
  for (const i of [...falta].sort((a, b) => a - b)) {
    const v = vols[i];
    const conectado = !v || !ausenteRaiz.has(v.raiz);
    const clave = `${v?.nombre ?? ''}\u0000${conectado}`;
    const g = grupos.get(clave) ?? { ...(v ? { disco: v.nombre } : {}), conectado, n: 0 };
    g.n++;
    grupos.set(clave, g);
  }
  const faltan = [...grupos.values()].sort((a, b) => Number(a.conectado) - Number(b.conectado) || b.n - a.n);
  return { total: rutas.length, faltan, ausentes: [...falta].sort((a, b) => a - b), raices: [...ausenteRaiz].sort() };
}

const mismo = (a: readonly unknown[], b: readonly unknown[]) => a.length === b.length && a.every((x, i) => x === b[i]);

/** Whether a new result differs from the last reported one (the order of `faltan` alone does not count). */
export function cambio(a: Revision | undefined, b: Revision): boolean {
  return !a || a.total !== b.total || !mismo(a.ausentes, b.ausentes) || !mismo(a.raices, b.raices);
}

export function vigiaMedios(fuente: () => string[], existen: Existen, alCambiar: (r: Revision) => void) {
  let ultima: Revision | undefined;
  let corriendo: Promise<void> | undefined;
  let otra: Promise<void> | undefined;
  let vivo = true;
  const completa = (): Promise<void> => {
    // A check asked for while one runs may come after a change that one has already missed: one more follows it.
    if (corriendo)
      return (otra ??= corriendo.then(() => {
        otra = undefined;
        return completa();
      }));
    return (corriendo = (async () => {
      try {
        const r = await revisar(fuente(), existen);
        if (vivo && cambio(ultima, r)) {
          ultima = r;
          alCambiar(r);
        }
      } catch {
        // the last report stays
      } finally {
        corriendo = undefined;
      }
    })());
  };
  const liviana = async (): Promise<void> => {
    const rutas = fuente();
    if (!ultima || rutas.length !== ultima.total) return completa();
    const raices = [...new Set(rutas.map(volumenDe).filter((v): v is Volumen => !!v).map((v) => v.raiz))].sort();
    try {
      const hay = raices.length ? await existen(raices) : [];
      const ausentes = raices.filter((_, i) => hay[i] === false);
      // A root kept by the rule of missing files is asked through one of its files.
      const mantenidas = ultima.raices.filter((r) => !ausentes.includes(r) && raices.includes(r));
      const muestra = mantenidas.map((r) => rutas.find((x) => volumenDe(x)?.raiz === r)!);
      // Files missing off any absent root (a folder renamed or taken away, a drive the paths do not name): one of
      // each folder is asked, so a folder that comes back is seen without the full check.
      const raizAusente = new Set(ultima.raices);
      const porCarpeta = new Map<string, string>();
      for (const i of ultima.ausentes) {
        const r = rutas[i];
        const v = volumenDe(r);
        if (r === undefined || (v && raizAusente.has(v.raiz))) continue;
        const carpeta = r.replace(/[\\/][^\\/]*$/, '');
        if (!porCarpeta.has(carpeta)) porCarpeta.set(carpeta, r);
      }
      const sueltas = [...porCarpeta.values()];
      const vuelven = muestra.length || sueltas.length ? await existen([...muestra, ...sueltas]) : [];
      const siguen = mantenidas.filter((_, i) => vuelven[i] === false);
      if (vuelven.slice(muestra.length).some((x) => x === true)) return completa();
      if (!mismo([...ausentes, ...siguen].sort(), ultima.raices)) return completa();
    } catch {
      // taken as unchanged
    }
  };
  return {
    completa,
    liviana,
    parar: () => {
      vivo = false;
    },
  };
}

/** The model and the result disagree about which files are missing. */
export function desacuerdo(estados: ('falta' | string)[], r: Revision): boolean {
  if (r.total !== estados.length) return false;
  const ausentes = new Set(r.ausentes);
  return estados.some((e, i) => (e === 'falta') !== ausentes.has(i));
}

/** The missing-disk banner, or nothing when every file is there. */
export function cartelSinDisco(r: Revision, t: Textos): { titulo: string; sub: string } | undefined {
  const faltan = r.faltan.reduce((s, g) => s + g.n, 0);
  if (faltan === 0) return undefined;
  const desconectados = r.faltan.filter((g) => !g.conectado);
  const enDesconectados = desconectados.reduce((s, g) => s + g.n, 0);
  const movidos = faltan - enDesconectados;
  const d = t.sinDisco;
  const textoMovidos = movidos > 0 ? d.movidos(movidos, desconectados.length > 0) : '';
  if (desconectados.length === 0) return { titulo: textoMovidos, sub: d.ponerlos(movidos) };
  let titulo: string;
  if (desconectados.length === 1) {
    titulo = d.uno(desconectados[0].disco ?? '');
    if (enDesconectados < r.total) titulo += `: ${d.faltan(enDesconectados, r.total)}`;
  } else {
    const items = desconectados.map((g) => d.deCuantos(g.disco ?? '', g.n));
    const lista = `${items.slice(0, -1).join(', ')} ${d.y} ${items[items.length - 1]}`;
    titulo = d.varios(lista);
  }
  titulo += '.';
  const sub = d.conectar(desconectados.length, enDesconectados === r.total) + (textoMovidos ? ` ${textoMovidos}` : '');
  return { titulo, sub };
}

export interface EntornoVigilancia {
  /** The files of the project's workbench model, in model order; none while no model is loaded. */
  rutas(): string[];
  /** The files' states in the model, when one is loaded. */
  estados(): string[] | undefined;
  existen: Existen;
  /** Runs `f` every `ms`; answers the function that stops it. */
  cada(ms: number, f: () => void): () => void;
  /** Runs `f` whenever the window gains focus; answers the function that stops it. */
  alFoco(f: () => void): () => void;
  /** Every report of the watcher, for the project's stored result. */
  informe(r: Revision): void;
  /** The model's file states disagree with the disk: the model is read again. */
  recargar(): void;
}

/** The watcher of the open project: a full check at once, a light one every 5 s, a full one on focus. */
export function vigilarProyecto(e: EntornoVigilancia): { completa: () => Promise<void>; parar: () => void } {
  const v = vigiaMedios(e.rutas, e.existen, (r) => {
    e.informe(r);
    const estados = e.estados();
    if (estados && desacuerdo(estados, r)) e.recargar();
  });
  void v.completa();
  const sinTiempo = e.cada(5000, () => void v.liviana());
  const sinFoco = e.alFoco(() => void v.completa());
  return {
    completa: v.completa,
    parar: () => {
      v.parar();
      sinTiempo();
      sinFoco();
    },
  };
}
