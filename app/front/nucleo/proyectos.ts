// The project list of the home screen and the sidebar, without the page: a project's one-line state, the time saved,
// the sidebar folders and the drag of a project onto a folder.
import type { Textos } from '../texts/index.ts';
import type { Idioma } from '../texts/formatos.ts';
import type { Carpeta } from './preferencias.ts';
import type { EstadoProyecto, RegistroTrabajo } from './trabajos.ts';
import { trabajoExterno } from './trabajos.ts';
import type { ResumenError } from './puente.ts';
import { claveErrorProyecto } from './errorProyecto.ts';
import { sufijoEspacio, type ResumenEspacio } from './espacio.ts';

export type Tono = 'trabajando' | 'mal' | 'listo';

export interface EstadoFila {
  texto: string;
  tono?: Tono;
  vivo: boolean;
}

export interface DatosFila {
  registro?: RegistroTrabajo;
  estado?: EstadoProyecto;
  error?: ResumenError;
  enviado: boolean;
  /** Speeches still to review as the loaded workbench model counts them; the status's count otherwise. */
  discursosModelo?: number;
}

/** Speeches still to review in a loaded workbench table (proposed or doubtful, the user's decisions merged in). */
export function discursosPorRevisar(discursos: readonly { estado: string }[] | undefined): number | undefined {
  return discursos?.filter((d) => d.estado === 'sugerido' || d.estado === 'dudoso').length;
}

const pct = (t: Textos, global: number | undefined) => t.recorrido.pct(String(Math.round(Math.max(0, Math.min(1, global ?? 0)) * 100)));

/** A project's state line: the first rule that applies. */
export function estadoFila(t: Textos, d: DatosFila): EstadoFila {
  const { registro: r, estado: e } = d;
  if (r && !r.fin && r.enCola) return { texto: t.estados.enCola, vivo: false };
  if (r && !r.fin && !r.fondo) {
    const nombre = r.comando === 'armar' ? t.estados.armando : t.estados.analizando;
    return { texto: `${nombre} ${pct(t, r.global)}`, tono: 'trabajando', vivo: true };
  }
  if (r && !r.fondo && r.fin === 'error') return { texto: t.estados.error, tono: 'mal', vivo: false };
  if (!e) {
    if (d.error) return { texto: t.errorProyecto.sub[claveErrorProyecto(d.error.codigo) as keyof Textos['errorProyecto']['sub']], tono: 'mal', vivo: false };
    return { texto: '', vivo: false };
  }
  if (trabajoExterno(r, e)) {
    const nombre = e.trabajo?.comando === 'armar' ? t.estados.armando : t.estados.analizando;
    return { texto: `${nombre} ${pct(t, e.trabajo?.global)}`, tono: 'trabajando', vivo: true };
  }
  const estadoTrabajo = e.trabajo?.estado;
  if (estadoTrabajo === 'error') return { texto: t.estados.error, tono: 'mal', vivo: false };
  if (estadoTrabajo === 'interrumpido') return { texto: t.estados.interrumpido, tono: 'mal', vivo: false };
  if (estadoTrabajo === 'pausado') return { texto: t.estados.pausado, vivo: false };
  const pendientes = d.discursosModelo ?? (typeof e.discursos_pendientes === 'number' ? e.discursos_pendientes : 0);
  if ((e.corte || e.analisis === 'listo') && pendientes > 0) return { texto: t.estados.discursos, vivo: false };
  if (e.corte) return { texto: d.enviado ? t.recorrido.enviado : t.estados.listo, tono: 'listo', vivo: false };
  return { texto: t.estados.falta, vivo: false };
}

/** The home row's text: the state, then " · " and the space of a project with a cut, unless live or failing. */
export function textoFilaInicio(t: Textos, idioma: Idioma, f: EstadoFila, estado: EstadoProyecto | undefined, resumen: ResumenEspacio | undefined): string {
  if (!estado?.corte || f.vivo || f.tono === 'mal') return f.texto;
  const extra = sufijoEspacio(t, idioma, !!estado.visor_en_pausa, resumen);
  return extra ? `${f.texto} · ${extra}` : f.texto;
}

// Time saved

export interface TiempoMesa {
  s?: number;
  mat?: number;
}

/** One project's saving in seconds, unrounded: reviewing by hand takes 1.5 times the material. */
export function ahorroProyecto(e: TiempoMesa | undefined): number {
  const s = e?.s ?? 0;
  const mat = e?.mat ?? 0;
  if (!e || s < 60 || !(mat > 0)) return 0;
  return Math.max(0, 1.5 * mat - s);
}

/** Rounded down: to half hours from an hour, to five minutes from five minutes, else nothing. */
export function redondearAhorro(segundos: number): number {
  if (segundos >= 3600) return Math.floor(segundos / 1800) * 1800;
  if (segundos >= 300) return Math.floor(segundos / 300) * 300;
  return 0;
}

/** The saving of several projects: their amounts summed, then rounded. */
export function ahorroTotal(entradas: (TiempoMesa | undefined)[]): number {
  return redondearAhorro(entradas.reduce((a, e) => a + ahorroProyecto(e), 0));
}

/** "3 h 30 min", "3 h", "40 min". */
export function textoAhorro(segundos: number): string {
  if (segundos < 3600) return `${Math.round(segundos / 60)} min`;
  const horas = Math.floor(segundos / 3600);
  const minutos = Math.round((segundos - horas * 3600) / 60);
  return minutos ? `${horas} h ${minutos} min` : `${horas} h`;
}

// Sidebar folders

/** The first free name: the base, then the base with 2, 3, … */
export function nombreLibre(carpetas: Carpeta[], base: string): string {
  const usados = new Set(carpetas.map((c) => c.nombre));
  if (!usados.has(base)) return base;
  for (let i = 2; ; i++) if (!usados.has(`${base} ${i}`)) return `${base} ${i}`;
}

/** A project out of every folder, then into the target (none: out of all). */
export function moverProyecto(carpetas: Carpeta[], dir: string, destino: string | null): Carpeta[] {
  return carpetas.map((c) => {
    const sin = c.proyectos.filter((p) => p !== dir);
    return c.id === destino ? { ...c, proyectos: [...sin, dir] } : sin.length === c.proyectos.length ? c : { ...c, proyectos: sin };
  });
}

export function nuevaCarpeta(carpetas: Carpeta[], nombreBase: string, id: string, con?: string): Carpeta[] {
  const nueva: Carpeta = { id, nombre: nombreLibre(carpetas, nombreBase), proyectos: [], abierta: true };
  const todas = [...carpetas, nueva];
  return con ? moverProyecto(todas, con, id) : todas;
}

/** A rename keeps the old name when the new one is blank. */
export function renombrarCarpeta(carpetas: Carpeta[], id: string, texto: string): Carpeta[] {
  const nombre = texto.trim();
  if (!nombre) return carpetas;
  return carpetas.map((c) => (c.id === id ? { ...c, nombre } : c));
}

/** The folder goes; its projects stay in the list, outside any folder. */
export function eliminarCarpeta(carpetas: Carpeta[], id: string): Carpeta[] {
  return carpetas.filter((c) => c.id !== id);
}

export function carpetaDe(carpetas: Carpeta[], dir: string): Carpeta | undefined {
  return carpetas.find((c) => c.proyectos.includes(dir));
}

// Dragging a project onto a folder: a press records the start; from 5 pixels away the drag begins.

export const UMBRAL_ARRASTRE = 5;

export interface Arrastre {
  dir: string;
  x0: number;
  y0: number;
  activo: boolean;
}

export function presionar(dir: string, x: number, y: number): Arrastre {
  return { dir, x0: x, y0: y, activo: false };
}

export function moverArrastre(a: Arrastre, x: number, y: number): Arrastre {
  if (a.activo || Math.hypot(x - a.x0, y - a.y0) < UMBRAL_ARRASTRE) return a;
  return { ...a, activo: true };
}

/** The release: over a folder header (its id, "" for none) moves the project; a drag never counts as a click. */
export function soltarArrastre(a: Arrastre, destino: string | undefined): { mover?: string | null; clic: boolean } {
  if (!a.activo) return { clic: true };
  if (destino === undefined) return { clic: false };
  return { mover: destino === '' ? null : destino, clic: false };
}

/**
 * What tells apart projects listed under the same name: the end of each one's folder path, from the folder up,
 * as far as needed for no two of them to read the same ("Boda 2", "2024 › Boda"). None for a name that is alone.
 */
export function distintivos(nombres: ReadonlyMap<string, string>): Map<string, string> {
  const r = new Map<string, string>();
  const porNombre = new Map<string, string[]>();
  for (const [dir, n] of nombres) porNombre.set(n, [...(porNombre.get(n) ?? []), dir]);
  for (const [nombre, dirs] of porNombre) {
    if (dirs.length < 2) continue;
    const partes = dirs.map((d) => d.split('/').filter(Boolean));
    const hondo = Math.max(...partes.map((p) => p.length));
    for (let k = 1; k <= hondo; k++) {
      const colas = partes.map((p) => p.slice(-k).join(' › '));
      if (new Set(colas).size < colas.length && k < hondo) continue;
      dirs.forEach((d, i) => {
        // The folder's own name says nothing more when it is the project's name.
        const c = k === 1 && colas[i] === nombre ? partes[i].slice(-2).join(' › ') : colas[i];
        r.set(d, c);
      });
      break;
    }
  }
  return r;
}
