// Small pieces the root takes from the bridge, kept apart so the root's own file holds only components.
import { ErrorEvento } from '../nucleo/puente.ts';
import type { TextoDoble } from '../nucleo/puente.ts';
export { cargarBaseMedios, consultar, enParalelo, ponerResolutor } from '../nucleo/puente.ts';

export function dobleEnIdioma(t: TextoDoble, idioma: 'es' | 'en'): string {
  return (idioma === 'en' ? t.en : t.es) ?? '';
}

/** The engine's message and action of a refused change in the interface language, or the failure's own text. */
export function resumenErrorTexto(e: unknown, idioma: 'es' | 'en'): string {
  if (e instanceof ErrorEvento) {
    return [dobleEnIdioma(e.evento.mensaje, idioma), dobleEnIdioma(e.evento.accion, idioma)].filter(Boolean).join(' ');
  }
  return e instanceof Error ? e.message : String(e);
}
