import { describe, expect, test } from 'vitest';
import { AVISOS, ErrorMesa, leerMesa } from './leer.ts';
import { textosPara } from '../texts/index.ts';

const tabla = (extra: Record<string, unknown> = {}) => ({
  version: 2,
  rev: 3,
  archivos: [
    { n: 'a.mp4', ruta: '/a.mp4', c: 0, t: 1000, d: 8, estado: 'listo', proxy: null, onda: null, tec: null },
    { n: 'b.mp4', ruta: '/b.mp4', c: 0, t: null, d: null, estado: 'listo' },
    { n: 'c.mp4', ruta: '/c.mp4', c: null, t: 900, estado: 'cola' },
  ],
  camaras: [{ nombre: 'A', modelo: null, reloj: { metodo: 'propio' } }],
  planos: [{ id: 'p', a: 0, i: 0, f: 4, e: true, r: { mov: 1, nit: 0.4, exi: 0.5 }, o: null, g: null, fijado: null }],
  ajustes: { mov: 0.5, nit: 0.4, exi: 0.5, dur: 0.7, frag: 3 },
  durMin: 2,
  ...extra,
});

const error = (f: () => unknown) => {
  try {
    f();
  } catch (e) {
    return e instanceof ErrorMesa ? [e.codigo, e.message] : ['otro', String(e)];
  }
  return undefined;
};

describe('leerMesa', () => {
  test.each([
    ['no es un objeto', [1], ['formato', 'mesa.json no es un objeto']],
    ['versión 3', { ...tabla(), version: 3 }, ['version', 'versión 3 desconocida']],
    ['rev "7"', { ...tabla(), rev: '7' }, ['version', 'mesa.json sin rev']],
    ['sin planos', { ...tabla(), planos: undefined }, ['formato', 'mesa.json sin planos']],
    ['sin archivos', { ...tabla(), archivos: {} }, ['formato', 'mesa.json sin archivos']],
    ['un discurso de estado desconocido', tabla({ discursos: [{ id: 'd', estado: 'quizas' }] }), ['formato', 'discurso con estado desconocido']],
  ])('%s se rechaza', (_n, doc, esperado) => expect(error(() => leerMesa(doc))).toEqual(esperado));

  test('rev 0 no se muestra en la primera carga; una rev no mayor a la mostrada no es nueva', () => {
    expect(leerMesa(tabla({ rev: 0 }))).toBeUndefined();
    expect(leerMesa(tabla({ rev: 7 }), 7)).toBeUndefined();
    expect(leerMesa(tabla({ rev: 8 }), 7)?.rev).toBe(8);
  });

  test('migra controles y razones, completa inicios y duraciones, filtra avisos, micrófonos y enlaces', () => {
    const m = leerMesa(
      tabla({
        revisar: [{ c: 'hora_dudosa', n: 'A' }, { c: 'nuevo_codigo' }, { c: 'discursos_sin_reconocedor', n: 'es' }, { c: 'ediciones_sin_clip', n: '2' }],
        microfonos: [
          { a: 0, i: 0, f: 4, o: 1.5, ruta: '/mic.wav' },
          { a: 0, i: 0, f: 4, o: null, ruta: '/mic.wav' },
          { a: 0, i: 0, f: 4, o: 1, ruta: '' },
        ],
        enlazados: [
          { a: 0, modo: 'auto', ruta: '/x.wav' },
          { a: 9, modo: 'auto', ruta: '/x.wav' },
          { a: 1, modo: 'manual', ruta: '/x.wav' },
          { a: 1, modo: 'a mano', ruta: '/y.wav' },
        ],
        discursos: [
          { id: 's', estado: 'sugerido', mic: 'rojo', mics: { '/a': 'verde', '/b': 'rojo' } },
          { id: 'd', estado: 'dudoso', mic: 'ambar' },
          { id: 'k', estado: 'si', strong: false, mic: 'verde' },
        ],
      }),
    )!;
    expect(m.ajustes).toEqual({ mov: 0.5, foc: 0.4, luz: 0.4, exi: 0.5, dur: 0.5, frag: 3, cont: 1 });
    expect(m.planos[0].r).toEqual({ mov: 1, foc: 0.4, luz: 0.4, exi: 0.5 });
    expect(m.archivos.map((a) => [a.t, a.d])).toEqual([[1000, 8], [900, 0], [900, 0]]);
    expect(m.revisar).toEqual([{ c: 'hora_dudosa', n: 'A' }, { c: 'discursos_sin_reconocedor', n: 'es' }, { c: 'ediciones_sin_clip', n: '2' }]);
    expect(m.microfonos).toHaveLength(1);
    expect(m.enlazados.map((e) => e.ruta)).toEqual(['/x.wav', '/y.wav']);
    expect(m.discursos.map((d) => [d.strong, d.mic])).toEqual([[true, 'gris'], [false, 'ambar'], [false, 'verde']]);
    expect(m.discursos[0].mics).toEqual({ '/a': 'verde' });
    expect(m.camaras[0].modelo).toBeNull();
  });

  test('sin discursos es una lista vacía; sin inicio en ningún archivo, 0', () => {
    const m = leerMesa(tabla({ archivos: [{ n: 'a', ruta: '/a', c: 0, estado: 'listo' }] }))!;
    expect(m.discursos).toEqual([]);
    expect(m.archivos[0].t).toBe(0);
  });
});

// The Review button counts every notice the table keeps, and the list shows each with its words: a kept code without
// them would be counted and not shown.
test('cada aviso que la mesa guarda tiene sus palabras en los dos idiomas', () => {
  for (const idioma of ['es', 'en'] as const) {
    const avisos = textosPara(idioma).mesa.revisar.avisos as Record<string, { t: (n: string) => string; d: string } | undefined>;
    for (const c of AVISOS) {
      expect(avisos[c]?.t('ZOOM0001.WAV'), `${idioma} ${c}`).toBeTruthy();
      expect(avisos[c]?.d, `${idioma} ${c}`).toBeTruthy();
    }
  }
  expect(textosPara('en').mesa.revisar.avisos.mic_corrido.t('LAV.WAV')).toBe('LAV.WAV sounds off the picture in the cut');
  expect(textosPara('es').mesa.revisar.avisos.mic_corrido.t('LAV.WAV')).toBe('LAV.WAV suena corrido de la imagen en el corte');
});
