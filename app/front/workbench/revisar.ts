// The notices of the review table as the notices panel shows them: where each one leads, its icon, and which ones
// a new analysis fixes.
import type { ModeloMesa } from './modelo.ts';
import type { Aviso } from './tipos.ts';

/** The notices a new analysis fixes. */
export const REANALIZAR = new Set(['video_cambiado', 'mic_volver_a_analizar', 'mic_plano_reanalizar', 'mic_sin_espacio', 'mic_copia_fallida']);

/** Where a notice leads: its file when it exists, else its camera's earliest file, else nowhere. */
export function destinoAviso(m: ModeloMesa, v: Aviso): { a: number; por: 'archivo' | 'camara' } | undefined {
  const archivos = m.datos.archivos;
  if (typeof v.a === 'number' && archivos[v.a]) return { a: v.a, por: 'archivo' };
  if (typeof v.cam !== 'number') return undefined;
  let mejor: number | undefined;
  archivos.forEach((f, k) => {
    if (f.c === v.cam && (mejor === undefined || (f.t ?? 0) < (archivos[mejor].t ?? 0))) mejor = k;
  });
  return mejor === undefined ? undefined : { a: mejor, por: 'camara' };
}

export const iconoAviso = (codigo: string) => (codigo.startsWith('mic') ? 'micNo' : codigo === 'hora_dudosa' ? 'reloj' : 'alerta');

/** Opens or closes the notices panel (toggles without a value). */
export function verRevisar(m: ModeloMesa, abierto = !m.revisarAbierto): void {
  m.revisarAbierto = abierto;
  m.avisar();
}
