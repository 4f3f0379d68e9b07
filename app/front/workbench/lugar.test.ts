import { describe, expect, test, vi } from 'vitest';
import { RECOMENDADO } from './controles.ts';
import { leerMesa } from './leer.ts';
import { ModeloMesa } from './modelo.ts';
import { textoLugar } from './lugar.ts';
import type { Mesa } from './tipos.ts';

const bien = { mov: 0.9, foc: 0.9, luz: 0.9, exi: 0.9 };
const mal = { ...bien, mov: 3 };

// Camera A's clip, out of the cut, and camera B's, with 40 s in: the user adds A's piece; the build that follows
// takes 39.5 s of B out to make room.
function tabla(rev: number, armado: number, planos: Record<string, unknown>[]): Mesa {
  return leerMesa({
    version: 2,
    rev,
    armado_de: [armado, 1],
    archivos: [
      { n: 'A001.MP4', ruta: '/a/A001.MP4', c: 0, t: 0, d: 60, estado: 'listo' },
      { n: 'C0001.MP4', ruta: '/b/C0001.MP4', c: 1, t: 0, d: 60, estado: 'listo' },
    ],
    camaras: [{}, {}],
    planos,
    ajustes: RECOMENDADO,
    durMin: 2,
  })!;
}

const antes = [
  { id: 'a1', a: 0, i: 0, f: 28, r: mal },
  { id: 'b1', a: 1, i: 0, f: 40, r: bien, e: true },
];
const despues = [
  { id: 'a1', a: 0, i: 0, f: 28, r: mal, e: true, fijado: 'dentro' },
  { id: 'b1', a: 1, i: 0, f: 0.5, r: bien, e: true },
  { id: 'b2', a: 1, i: 0.5, f: 40, r: mal, g: 'fuera_de_tramo' },
];

function modelo(idioma: 'es' | 'en' = 'es') {
  const m = new ModeloMesa(tabla(1, 1, antes), idioma, () => {});
  const toast = vi.fn();
  m.toast = toast;
  m.alFijar = () => {};
  return { m, toast };
}

describe('lo que un cambio a mano sacó para hacerle lugar', () => {
  test('la reconstrucción de una suma dice qué sacó de un clip que no tocaste, y cuánto', () => {
    const { m, toast } = modelo();
    m.aplicar(['a1'], true);
    expect(toast).toHaveBeenLastCalledWith('sumaste', 1);
    // A publication of the same build (the media, a clock) changes nothing yet.
    m.reemplazarDatos(tabla(2, 1, antes));
    expect(toast).toHaveBeenLastCalledWith('sumaste', 1);
    m.reemplazarDatos(tabla(3, 2, despues));
    expect(m.hizoLugar).toEqual([{ ruta: '/b/C0001.MP4', archivo: 'C0001.MP4', segundos: 39.5, grupo: 'fuera_de_tramo' }]);
    expect(toast).toHaveBeenLastCalledWith('hizoLugar', '39,5 s de C0001.MP4 (No era el mejor fragmento)');
    expect(textoLugar(m.hizoLugar, 'en')).toBe('39.5 s of C0001.MP4 (Not the best fragment)');
  });

  test('una reconstrucción sin cambio a mano, o un clip que tocaste, no se dice', () => {
    const { m, toast } = modelo();
    m.reemplazarDatos(tabla(2, 2, despues));
    expect(m.hizoLugar).toEqual([]);
    expect(toast).not.toHaveBeenCalled();
    const otro = modelo().m;
    otro.aplicar(['b1'], true);
    otro.reemplazarDatos(tabla(2, 2, despues.map((p) => (p.id === 'b1' ? { ...p, fijado: 'dentro' } : p))));
    expect(otro.hizoLugar).toEqual([]);
  });

  test('varios clips, el que más perdió primero', () => {
    expect(
      textoLugar(
        [
          { ruta: '/b', archivo: 'B.MP4', segundos: 12, grupo: 'limite_por_clip' },
          { ruta: '/c', archivo: 'C.MP4', segundos: 3.25 },
        ],
        'es',
      ),
    ).toBe('12 s de B.MP4 (Límite por video) y 3,3 s de C.MP4');
  });
});
