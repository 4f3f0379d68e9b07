// The wizard's rules without the page: the engine's `crear` call of a record, the clock camera, the media kinds and
// durations asked of the shell, and what counts as a whole drive.
import { consultar, conValor } from '../../nucleo/puente.ts';
import { dentroDe, relativas } from '../../nucleo/rutas.ts';
import type { TiposMedio } from '../../nucleo/soltado.ts';
import { fuenteDeBorrador, type Borrador } from '../../nucleo/borrador.ts';

/** The `crear` call of a record: the base options in their order, then the options newer engines know. */
export function argumentosCrear(b: Borrador, dir: string): { base: string[]; extras: string[] } {
  const base = ['crear', '--proyecto', dir, conValor('--nombre', b.nombre), '--idioma', b.idioma, '--secuencia', b.secuencia];
  if (b.discursos !== true) {
    base.push('--sin-discursos');
    if (!b.transcribir) base.push('--sin-transcribir');
  }
  base.push('--editor', 'premiere');
  for (const c of b.camaras) base.push(conValor('--camara', `${c.nombre}=${c.carpeta}`));
  const solo = Object.fromEntries(b.camaras.filter((c) => b.sueltos[c.carpeta]).map((c) => [c.carpeta, relativas(c.carpeta, b.sueltos[c.carpeta])]));
  if (Object.keys(solo).length) base.push('--solo', JSON.stringify(solo));
  const f = fuenteDeBorrador(b);
  if (f) {
    base.push(conValor('--audio', f.carpeta));
    if (f.archivos) base.push('--audio-archivos', JSON.stringify(relativas(f.carpeta, f.archivos)));
    base.push(conValor('--frases', b.frases ?? ''));
  }
  const extras = ['--precision', b.precision];
  if (b.previa) extras.push('--previa');
  if (b.foco) extras.push('--foco-personas');
  if (b.audioCamara) extras.push('--audio-camara');
  return { base, extras };
}

/** The camera whose clock gives the time of day, by index among the cameras in use; none unless two or more. */
export function indiceHora(b: Borrador): number | undefined {
  if (b.camaras.length < 2 || !b.hora) return undefined;
  const i = b.camaras.findIndex((c) => c.carpeta === b.hora);
  return i < 0 ? undefined : i;
}

// Media kinds: asked once per page; a failure is not kept.
let tiposPedidos: Promise<TiposMedio | undefined> | undefined;
export function tiposDeMedio(): Promise<TiposMedio | undefined> {
  tiposPedidos ??= consultar(['extensiones'])
    .then((r) => (r && Array.isArray(r.video) ? (r as unknown as TiposMedio) : undefined))
    .catch(() => undefined)
    .then((t) => {
      if (!t) tiposPedidos = undefined;
      return t;
    });
  return tiposPedidos;
}

/** Durations of the paths not known yet, asked in batches of 24; an answer that came after its inputs changed is dropped. */
export async function medirDuraciones(
  rutas: string[],
  cache: Map<string, number | null>,
  pedir: (lote: string[]) => Promise<unknown>,
  vigente: () => boolean,
  avance: () => void,
): Promise<void> {
  const faltan = [...new Set(rutas)].filter((x) => !cache.has(x));
  for (let i = 0; i < faltan.length && vigente(); i += 24) {
    const lote = faltan.slice(i, i + 24);
    const r = await pedir(lote);
    if (!vigente()) return;
    lote.forEach((x, j) => cache.set(x, Array.isArray(r) && typeof r[j] === 'number' ? r[j] : null));
    avance();
  }
}

let token = Date.now();
export const nuevoToken = () => ++token;

export interface Inspeccion {
  carpetas?: { carpeta: string; archivos?: number; fotos?: number; advertencia?: string; modelo?: string; resolucion?: string; fps?: number }[];
  [k: string]: unknown;
}

export interface CreadoNuevo {
  dir: string;
  borrador: Borrador;
  grupo?: string;
  videos: number;
  segundos: number;
}

/** A refusal of what was added, worded for a drop or for the folder chooser. */
export type Banner = { tipo: 'disco' | 'demasiado' | 'noSeLeyo'; elegido: boolean } | { tipo: 'noExiste' | 'vacias'; elegido: boolean; rutas: string[] };

/**
 * The folders of a drop that hold nothing the project takes (no camera, recorder or audio file in or around them),
 * when something else of the same drop is taken: they are left out, and the wizard says which.
 */
export function carpetasVacias(rep: { camaras: { carpeta: string }[]; micros: { carpeta: string }[]; bases: string[]; audios: string[] }): string[] {
  if (!rep.camaras.length && !rep.micros.length) return [];
  const cerca = (a: string, b: string) => dentroDe(a, b, 'linux') || dentroDe(b, a, 'linux');
  return rep.bases.filter((b) => !rep.camaras.some((g) => cerca(g.carpeta, b)) && !rep.micros.some((m) => cerca(m.carpeta, b)) && !rep.audios.some((a) => dentroDe(a, b, 'linux')));
}

/** A folder with photos and no video: it joins as a camera all the same, and its row says so. */
export const soloFotos = (i: { archivos?: number; fotos?: number; advertencia?: string } | undefined): boolean => !!i && !i.advertencia && !i.archivos && (i.fotos ?? 0) > 0;

/** A whole drive: "/", a drive letter, or a network share root (a card's mount folder is not one). */
export function esDiscoEntero(ruta: string): boolean {
  return /^\/+$/.test(ruta) || /^[A-Za-z]:[\\/]*$/.test(ruta) || /^\\\\[^\\/]+[\\/][^\\/]+[\\/]*$/.test(ruta);
}
