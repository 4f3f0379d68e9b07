// Dropped material without the page: the sorter of listed files into cameras and microphone groups, the single
// microphone source the engine takes, the arguments of an audio change, names, drones, camera descriptions, the
// analysis estimate and the project folder of a new project.
import { padre, nombreSeguro, unir, dentroDe, ultimoComponente } from './rutas.ts';
import { conValor } from './puente.ts';
import type { Idioma } from '../texts/formatos.ts';

export interface TiposMedio {
  video: string[];
  foto: string[];
  audio: string[];
  carpetas_programa: string[];
  carpetas_ajenas: string[];
  salida: string;
}

export interface GrupoCamara {
  carpeta: string;
  videos: string[];
  /** Only for a selection of loose files: all its media files. */
  archivos?: string[];
}

export interface GrupoMicro {
  carpeta: string;
  archivos: string[];
}

export interface Reparto {
  camaras: GrupoCamara[];
  micros: GrupoMicro[];
  bases: string[];
  sueltosRaiz: number;
  audios: string[];
}

const partes = (ruta: string) => ruta.split(/[\\/]/).filter(Boolean);
const nombreDe = (ruta: string) => partes(ruta).at(-1) ?? ruta;
const extension = (ruta: string) => {
  const n = nombreDe(ruta);
  const i = n.lastIndexOf('.');
  return i > 0 ? n.slice(i).toLowerCase() : '';
};
const padreDe = (ruta: string) => padre(ruta, 'linux');
const bajo = (ruta: string, carpeta: string) => dentroDe(ruta, carpeta, 'linux') && ruta !== carpeta;

const TARJETA = /^(dcim|private|m4root|clip|avchd|bdmv|stream|\d{3}[a-z_]{2,}\w*)$/i;
const PROXY = /^(proxy|proxies)$/i;
const GRABADORA = /^((zoom|folder)\d+|\d{3}[a-z_]*)$/i;

/** Sorts the listed files of a drop into camera groups and microphone groups. */
export function repartirSoltado(archivos: string[], soltadas: string[], tipos: TiposMedio): Reparto {
  const ext = (l: string[]) => new Set(l.map((x) => x.toLowerCase()));
  const [video, foto, audio] = [ext(tipos.video), ext(tipos.foto), ext(tipos.audio)];
  const ajenas = new Set(tipos.carpetas_ajenas.map((x) => x.toLowerCase()));
  const programa = new Set(tipos.carpetas_programa);
  const vale = archivos.filter((a) => {
    const n = nombreDe(a);
    if (n.startsWith('.')) return false;
    if (partes(a).slice(0, -1).some((c) => ajenas.has(c.toLowerCase()))) return false;
    return !/_proxy\.[^.]+$/i.test(n);
  });
  const conSalida = (a: string) => partes(a).includes(tipos.salida);
  const videos = vale.filter((a) => video.has(extension(a)) && !conSalida(a));
  const medios = [...videos, ...vale.filter((a) => foto.has(extension(a)) && !conSalida(a))];
  const esVideo = new Set(videos);
  const audios = vale.filter((a) => audio.has(extension(a)) && !partes(a).some((c) => programa.has(c)));
  const listados = new Set(archivos);
  const deMedios = new Set(medios);

  const enteras: GrupoCamara[] = [];
  const sueltos = new Map<string, string[]>();
  let sueltosRaiz = 0;
  const sumarSueltos = (carpeta: string, lista: string[]) => sueltos.set(carpeta, [...(sueltos.get(carpeta) ?? []), ...lista]);

  for (const s of soltadas) if (deMedios.has(s)) sumarSueltos(padreDe(s), [s]);
  const bases = soltadas.filter((s) => !listados.has(s));

  const recorrer = (carpeta: string, debajo: string[], raiz: boolean): void => {
    const directos = debajo.filter((m) => padreDe(m) === carpeta);
    const subs = [...new Set(debajo.filter((m) => padreDe(m) !== carpeta).map((m) => partes(m.slice(carpeta.length))[0]))];
    const entera = subs.length === 0 || subs.every((s) => TARJETA.test(s) || PROXY.test(s)) || (directos.length > 0 && !raiz);
    if (entera) {
      enteras.push({ carpeta, videos: debajo.filter((m) => esVideo.has(m)) });
      return;
    }
    if (directos.length) {
      sumarSueltos(carpeta, directos);
      sueltosRaiz += directos.length;
    } else if (subs.length === 1) {
      const sub = unir(carpeta, subs[0], 'linux');
      recorrer(sub, debajo.filter((m) => bajo(m, sub)), raiz);
      return;
    }
    for (const s of subs) {
      const sub = unir(carpeta, s, 'linux');
      recorrer(sub, debajo.filter((m) => bajo(m, sub)), false);
    }
  };
  for (const b of bases) {
    const debajo = medios.filter((m) => bajo(m, b));
    if (debajo.length) recorrer(b.replace(/\/+$/, '') || '/', debajo, true);
  }

  const sinAnidar = enteras.filter((e) => !enteras.some((o) => o !== e && bajo(e.carpeta, o.carpeta)));
  const porCarpeta = new Map<string, GrupoCamara>();
  for (const e of sinAnidar) {
    const ya = porCarpeta.get(e.carpeta);
    porCarpeta.set(e.carpeta, ya ? { carpeta: e.carpeta, videos: [...new Set([...ya.videos, ...e.videos])] } : e);
  }
  for (const [carpeta, lista] of sueltos) {
    if (sinAnidar.some((e) => bajo(carpeta, e.carpeta))) continue;
    const ya = porCarpeta.get(carpeta);
    const vids = lista.filter((m) => esVideo.has(m));
    if (!ya) porCarpeta.set(carpeta, { carpeta, videos: [...new Set(vids)], archivos: [...new Set(lista)] });
    else porCarpeta.set(carpeta, { ...ya, videos: [...new Set([...ya.videos, ...vids])], ...(ya.archivos ? { archivos: [...new Set([...ya.archivos, ...lista])] } : {}) });
  }
  // In the order the user gave the folders (typed, pasted or dropped), each one's own folders by name: the cameras'
  // letters follow the names as they were typed, not their alphabet.
  const suOrden = (carpeta: string) => {
    const i = soltadas.findIndex((s) => s === carpeta || bajo(carpeta, s) || bajo(s, carpeta));
    return i < 0 ? soltadas.length : i;
  };
  const camaras = [...porCarpeta.values()].sort((a, b) => suOrden(a.carpeta) - suOrden(b.carpeta) || (a.carpeta < b.carpeta ? -1 : a.carpeta > b.carpeta ? 1 : 0));

  const conMediosDirectos = new Set(medios.map(padreDe));
  const micros = new Map<string, string[]>();
  for (const a of audios) {
    const p = padreDe(a);
    const carpeta = GRABADORA.test(nombreDe(p)) && !conMediosDirectos.has(p) ? padreDe(p) : p;
    micros.set(carpeta, [...(micros.get(carpeta) ?? []), a]);
  }
  return {
    camaras,
    micros: [...micros.entries()].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)).map(([carpeta, archivos]) => ({ carpeta, archivos })),
    bases,
    sueltosRaiz,
    audios,
  };
}

export interface FuenteAudio {
  carpeta: string;
  archivos?: string[];
}

/**
 * The single microphone source of some groups: their common folder when it lies in a drop; else the largest group's
 * folder with the files of every group, so that recorders dropped side by side are all heard.
 */
export function fuenteAudio(micros: GrupoMicro[], bases: string[], audios: string[]): FuenteAudio | undefined {
  if (!micros.length) return undefined;
  const listas = micros.map((m) => partes(m.carpeta));
  const comun: string[] = [];
  for (let i = 0; listas.every((l) => i < l.length && l[i] === listas[0][i]); i++) comun.push(listas[0][i]);
  const absoluta = micros[0].carpeta.startsWith('/');
  const carpeta = (absoluta ? '/' : '') + comun.join('/');
  if (comun.length && bases.some((b) => dentroDe(carpeta, b.replace(/\/+$/, ''), 'linux'))) {
    const enGrupos = new Set(micros.flatMap((m) => m.archivos));
    if (audios.some((a) => bajo(a, carpeta) && !enGrupos.has(a))) return { carpeta, archivos: micros.flatMap((m) => m.archivos) };
    return { carpeta };
  }
  const mayor = micros.reduce((a, m) => (m.archivos.length > a.archivos.length ? m : a));
  return { carpeta: mayor.carpeta, archivos: micros.flatMap((m) => m.archivos) };
}

const relativasA = (carpeta: string, archivos: string[]) => archivos.map((a) => (bajo(a, carpeta) ? a.slice(carpeta.replace(/\/+$/, '').length + 1) : a));

/** The arguments of the engine's `audio` for a change of source or phrases; nothing when nothing changed. */
export function cambioAudio(viejo: FuenteAudio | undefined, nuevo: FuenteAudio | undefined, frasesViejas: string | null, frasesNuevas: string | null): string[] {
  if (!nuevo) return viejo ? ['--quitar'] : [];
  const mismos = (a?: string[], b?: string[]) => JSON.stringify(a ?? null) === JSON.stringify(b ?? null);
  if (viejo && viejo.carpeta === nuevo.carpeta && mismos(viejo.archivos, nuevo.archivos) && (frasesViejas ?? '') === (frasesNuevas ?? '')) return [];
  const args = [conValor('--carpeta', nuevo.carpeta)];
  if (viejo?.archivos || nuevo.archivos) args.push('--archivos', JSON.stringify(relativasA(nuevo.carpeta, nuevo.archivos ?? [])));
  args.push(conValor('--frases', frasesNuevas ?? ''));
  return args;
}

const GENERICO = /^(video|videos|clip|clips|bandeja|footage|material|raw|crudo|crudos|dcim|private|m4root|avchd|bdmv|stream|\d+\w*|(cam|camara|camera)[\s_-]*\w?\d*)$/i;

/** A project name from the camera folders: the deepest shared, telling component above the user's own folders. */
export function nombreSugerido(carpetas: string[]): string {
  if (!carpetas.length) return '';
  const comps = (c: string) => (c.startsWith('/') ? ['', ...partes(c)] : partes(c));
  const listas = carpetas.map(comps);
  const primera = listas[0];
  const segunda = (primera[1] ?? '').toLowerCase();
  let minimo = 0;
  if (segunda === 'users' || segunda === 'home' || segunda === 'media') minimo = 2;
  else if (segunda === 'run' && (primera[2] ?? '').toLowerCase() === 'media') minimo = 3;
  else if (segunda === 'mnt') minimo = 1;
  for (let i = primera.length - 1; i > minimo; i--) {
    const c = primera[i];
    if (!c || GENERICO.test(c)) continue;
    if (listas.every((l) => l[i] === c)) return c;
  }
  return '';
}

/** The name itself when free, else with " 2", " 3", … */
export function nombreUnico(nombre: string, usados: string[]): string {
  const u = new Set(usados);
  if (!u.has(nombre)) return nombre;
  for (let i = 2; ; i++) if (!u.has(`${nombre} ${i}`)) return `${nombre} ${i}`;
}

/** The list once a camera's name field is left: a blank name is its folder's, a taken one gets " 2", " 3", … */
export function asentarNombreCamara<T extends { carpeta: string; nombre: string }>(lista: T[], carpeta: string): T[] {
  return lista.map((x) =>
    x.carpeta === carpeta
      ? { ...x, nombre: nombreUnico(x.nombre.trim() || ultimoComponente(x.carpeta), lista.filter((o) => o !== x).map((o) => o.nombre)) }
      : x,
  );
}

export function esDron(modelo: string | undefined): boolean {
  if (!modelo || !/dji/i.test(modelo)) return false;
  return /\b(fc\d+|mavic|mini|air|avata|phantom|inspire|neo)\b/i.test(modelo);
}

/** The whole rates whose NTSC forms (×1000/1001) cameras record: 23.976, 29.97, 47.952, 59.94, 119.88, 239.76. */
const BASES_NTSC = new Set([24, 30, 48, 60, 120, 240]);

/**
 * A frame rate snapped: exactly an NTSC rate within 0.01 of it, else rounded to 3 decimals. Only the real NTSC
 * rates: below 10 every whole rate lies within 0.01 of its ×1000/1001, and 10 fps read as 9.99.
 */
export function ajustarFps(fps: number): number {
  const n = Math.round(fps * 1.001);
  const ntsc = (n * 1000) / 1001;
  return BASES_NTSC.has(n) && Math.abs(fps - ntsc) <= 0.01 ? ntsc : Math.round(fps * 1000) / 1000;
}

/** A frame rate snapped to the NTSC rates, with at most 3 decimals in the language's separator. */
export function textoFps(fps: number, idioma: Idioma): string {
  const t = String(Math.round(ajustarFps(fps) * 1000) / 1000);
  return idioma === 'es' ? t.replace('.', ',') : t;
}

/** Model, height class and frame rate of a camera, " · " between them. */
export function descripcionCamara(info: { modelo?: string; resolucion?: string; fps?: number } | undefined, idioma: Idioma): string {
  if (!info?.resolucion) return '';
  const [w, h] = info.resolucion.split('x').map(Number);
  const partesTexto = [info.modelo ?? '', Number.isFinite(w) && Number.isFinite(h) ? `${Math.min(w, h)}p` : '', typeof info.fps === 'number' && info.fps > 0 ? `${textoFps(info.fps, idioma)} fps` : ''];
  return partesTexto.filter(Boolean).join(' · ');
}

export type Par = [number, number];

export interface OpcionesEstimado {
  precision: string;
  escuchar: boolean;
  discursos: boolean;
  foco: boolean;
  /** The microphone part: none, groups (their audio seconds, once every duration answered), or the card's folder. */
  mic: { tipo: 'ninguno' } | { tipo: 'grupos'; segundos?: number } | { tipo: 'carpeta'; estimado_s?: number | Par | null };
}

const par = (x: unknown): Par | undefined => (Array.isArray(x) && x.length === 2 && x.every((n) => typeof n === 'number') ? (x as Par) : typeof x === 'number' ? [x, x] : undefined);

/** The analysis estimate in whole minutes [low, high], or none. */
export function estimarMinutos(inspeccion: Record<string, unknown> | undefined, o: OpcionesEstimado): Par | undefined {
  if (!inspeccion) return undefined;
  const e = inspeccion.estimado as Record<string, unknown> | undefined;
  if (!e) return par(inspeccion.estimado_min);
  let mic: Par = [0, 0];
  if (o.mic.tipo === 'grupos') {
    const por = par(e.microfonos_s_por_min);
    if (o.mic.segundos === undefined || !por) return undefined;
    mic = [(o.mic.segundos / 60) * por[0], (o.mic.segundos / 60) * por[1]];
  } else if (o.mic.tipo === 'carpeta') {
    const p = par(o.mic.estimado_s);
    if (!p) return undefined;
    mic = p;
  }
  const mult = typeof (e.precision as Record<string, unknown> | undefined)?.[o.precision] === 'number' ? ((e.precision as Record<string, number>)[o.precision]) : 1;
  const cero: Par = [0, 0];
  const lectura = par(e.lectura_s) ?? cero;
  const suma: Par = [lectura[0] * mult + mic[0], lectura[1] * mult + mic[1]];
  const mas = (x: unknown, si: boolean) => {
    const p = par(x);
    if (si && p) {
      suma[0] += p[0];
      suma[1] += p[1];
    }
  };
  mas(e.transcripcion_s, o.escuchar || o.discursos);
  mas(e.discursos_s, o.discursos);
  mas(e.foco_s, o.foco);
  return [Math.floor(suma[0] / 60), Math.ceil(suma[1] / 60)];
}

/** The folder name of a new project: safe for a file name; a name of dots only keeps them as hyphens. */
export function nombreDeCarpeta(nombre: string): string {
  const seguro = nombreSeguro(nombre.trim(), 'windows');
  return seguro || nombre.trim().replace(/\./g, '-');
}

/** The candidate folders of a new project: the name, then " 2", " 3", … */
export function* candidatasCarpeta(carpetaProyectos: string, nombre: string): Generator<string> {
  const base = unir(carpetaProyectos, nombreDeCarpeta(nombre));
  yield base;
  for (let i = 2; ; i++) yield `${base} ${i}`;
}
