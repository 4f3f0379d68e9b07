// The workbench groups of the catalogue: both trees of the same shape (keys, kinds, plantilla arity) and each
// group landed so far at its size.
import { describe, expect, test } from 'vitest';
import { tablaTextos } from './index.ts';

type Hoja = { ruta: string; tipo: string; aridad?: number };

function hojas(nodo: unknown, ruta = ''): Hoja[] {
  if (typeof nodo === 'function') return [{ ruta, tipo: 'plantilla', aridad: nodo.length }];
  if (typeof nodo === 'string') return [{ ruta, tipo: 'texto' }];
  if (Array.isArray(nodo)) return [{ ruta, tipo: 'lista' }];
  if (nodo instanceof RegExp) return [{ ruta, tipo: 'patron' }];
  if (nodo && typeof nodo === 'object') return Object.entries(nodo).flatMap(([k, v]) => hojas(v, ruta ? `${ruta}.${k}` : k));
  return [{ ruta, tipo: typeof nodo }];
}

const TAMANOS: Record<string, number> = { pantalla: 71, lienzo: 37, interaccion: 16, toast: 38, relojes: 39, clips: 32, panel: 74, discursos: 42, revisar: 40, buscar: 35, visor: 69 };

describe('forma de los grupos de la mesa', () => {
  test.each(Object.entries(TAMANOS))('mesa.%s: %i entradas, la misma forma en los dos idiomas', (grupo, n) => {
    const es = hojas((tablaTextos.es.mesa as Record<string, unknown>)[grupo]);
    const en = hojas((tablaTextos.en.mesa as Record<string, unknown>)[grupo]);
    expect(es).toHaveLength(n);
    expect(en).toEqual(es);
  });
});
