// The four steps of a project and the screen state of the page.
import type { GestorTrabajos } from './trabajos.ts';

export type Paso = 'material' | 'mesa' | 'revision' | 'exportar';

export type Pantalla =
  | { tipo: 'inicio' }
  | { tipo: 'nuevo'; borrador?: unknown; carpetas?: string[]; enCarpeta?: string; otra?: string; intro?: boolean }
  | { tipo: 'prefs' }
  | { tipo: 'ayuda'; inicial?: { seccion?: string; tipo?: string; proyecto?: string; error?: string; buscar?: boolean }; vez?: number }
  | { tipo: 'proyecto'; dir: string; paso?: Paso };

export const PASOS: Paso[] = ['material', 'mesa', 'revision', 'exportar'];

export interface EstadoPaso {
  estado: 'hecho' | 'actual' | 'falta';
  vivo: boolean;
  puede: boolean;
  sub: string;
}

/** The steps of a project: every step may be entered and the workbench is where a project opens, for now. */
export function pasosProyecto(_dir: string, _g: GestorTrabajos): { pasos: Record<Paso, EstadoPaso>; natural: Paso } {
  const paso = (estado: EstadoPaso['estado']): EstadoPaso => ({ estado, vivo: false, puede: true, sub: '' });
  return { pasos: { material: paso('hecho'), mesa: paso('actual'), revision: paso('falta'), exportar: paso('falta') }, natural: 'mesa' };
}
