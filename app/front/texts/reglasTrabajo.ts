// Rules two screens share about a job's texts (the analysis screen and the workbench's notice line): each answers
// key paths of the catalogue and their values, never a rendered string.
import type { Boton, Comando, RegistroTrabajo } from '../nucleo/trabajos.ts';

export interface Clave {
  clave: string;
  valores?: unknown[];
}

const ROTULOS: Record<Boton, string> = {
  seguir: 'fallo.seguir',
  rearmar: 'fallo.rearmar',
  reintentar: 'reintentar',
  mostrar: 'fallo.mostrar',
  informar: 'ayuda.informar',
  conectado: 'fallo.conectado',
  sinCamara: 'fallo.sinCamara',
};

/** The label of a failed job's button; an unknown id shows as itself. */
export function rotuloFallo(boton: string): Clave {
  return { clave: (ROTULOS as Record<string, string>)[boton] ?? boton };
}

/** The notes of a job resumed at start-up: its command's note, then the intact cut's when there is one. */
export function notaRetomado(comando: Comando, conCorte: boolean): Clave[] {
  const notas: Clave[] = [{ clave: `fallo.retomado.${comando}` }];
  if (conCorte) notas.push({ clave: 'fallo.intactoHasta' });
  return notas;
}

/** The note under a job's progress: the memory pause, else that the window may close; after it, paused or canceled. */
export function notaProgreso(r: Pick<RegistroTrabajo, 'memoria' | 'fin'>): Clave | undefined {
  if (!r.fin) return { clave: r.memoria ? 'memoriaPausa' : 'podesCerrar' };
  if (r.fin === 'pausado') return { clave: 'pausado' };
  if (r.fin === 'cancelado') return { clave: 'cancelado' };
  return undefined;
}
