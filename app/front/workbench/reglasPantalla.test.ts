import { describe, expect, test } from 'vitest';
import { anchoDetalles, areaCercana, arrastrarBorde, franjaPendientes, INICIALES, lugarMenuAyuda, varianteTip } from './reglasPantalla.ts';
import { aprenderAlMostrar, atributosTip, CLAVE_ATAJOS, contarClic, leerTip, lugarInfo, lugarTip } from './tips.ts';

const grande = { ancho: 1280, alto: 800 };
const chica = { ancho: 500, alto: 800 };

describe('los bordes de la mesa', () => {
  test.each([
    ['clips a lo más 680 px en 1280', 'bordeClips', 260, { dx: 900, dy: 0 }, grande, 680],
    ['clips hasta 0', 'bordeClips', 260, { dx: -400, dy: 0 }, grande, 0],
    ['el panel crece hacia la izquierda', 'bordePanel', 340, { dx: -100, dy: 0 }, grande, 440],
    ['el panel a lo más 0,4 de la ventana', 'bordePanel', 340, { dx: -900, dy: 0 }, grande, 512],
    ['el panel no baja de 260', 'bordePanel', 340, { dx: 300, dy: 0 }, grande, 260],
    ['el divisor a lo más 600 px en 800', 'divisor', 410, { dx: 0, dy: -900 }, grande, 600],
    ['el divisor no baja de 200', 'divisor', 410, { dx: 0, dy: 400 }, grande, 200],
    // In a narrow window the maximum falls under the minimum: the minimum wins.
    ['clips en 500 px', 'bordeClips', 260, { dx: 50, dy: 0 }, chica, 0],
    ['panel en 500 px', 'bordePanel', 340, { dx: -50, dy: 0 }, chica, 260],
  ] as const)('%s', (_, borde, inicio, recorrido, ventana, esperado) => {
    expect(arrastrarBorde(borde, inicio, recorrido, ventana, INICIALES)).toBeCloseTo(esperado, 6);
  });

  test('el botón de detalles: a 260 desde una lista ancha; si no, tan ancha como se pueda hasta 1000', () => {
    expect(anchoDetalles(grande, { ...INICIALES, anchoClips: 330 })).toBe(260);
    expect(anchoDetalles(grande, INICIALES)).toBe(680);
    expect(anchoDetalles({ ancho: 2400, alto: 1200 }, INICIALES)).toBe(1000);
    expect(anchoDetalles(chica, INICIALES)).toBe(0);
  });
});

describe('la cabecera', () => {
  test.each([
    [true, undefined, 'fin', 'Listo'],
    [true, 'cola', 'fin', 'Cola'],
    [true, 'corte', 'fin', 'SinCorte'],
    [true, 'espera', 'fin', 'Espera'],
    // Not ready: a job still runs over finished clips, or the analysis is not done.
    [false, undefined, 'fin', 'Espera'],
    [false, 'cola', 'fina', 'Tip'],
  ] as const)('listo %s, razón %s, fase %s: %s', (listo, razon, fase, v) => {
    expect(varianteTip(listo, razon, fase)).toBe(v);
  });

  test('el menú de ayuda: 6 px debajo del botón, dentro de la ventana', () => {
    expect(lugarMenuAyuda(1280, { right: 900, bottom: 40 })).toEqual({ left: 650, top: 46 });
    expect(lugarMenuAyuda(1280, { right: 1270, bottom: 40 })).toEqual({ left: 1018, top: 46 });
  });

  test('la franja de discursos: sin los descartados, nada con el panel abierto; vuelve con uno nuevo', () => {
    const fuera = new Set(['a', 'b']);
    expect(franjaPendientes(['a', 'b'], fuera, false)).toEqual([]);
    expect(franjaPendientes(['a', 'b', 'c'], fuera, false)).toEqual(['c']);
    expect(franjaPendientes(['c'], new Set(), true)).toEqual([]);
  });

  test('el área bajo el puntero, o la más cercana', () => {
    const cajas = [
      { area: 'clips' as const, left: 0, top: 52, right: 260, bottom: 400 },
      { area: 'visor' as const, left: 265, top: 52, right: 900, bottom: 400 },
      { area: 'abajo' as const, left: 0, top: 407, right: 1280, bottom: 800 },
      { area: 'panel' as const, left: 0, top: 0, right: 0, bottom: 0 },
    ];
    expect(areaCercana(500, 200, cajas)).toBe('visor');
    expect(areaCercana(262, 200, cajas)).toBe('clips');
    expect(areaCercana(600, 405, cajas)).toBe('abajo');
    expect(areaCercana(500, 200, [])).toBeUndefined();
  });
});

class Memoria {
  v = new Map<string, string>();
  getItem = (k: string) => this.v.get(k) ?? null;
  setItem = (k: string, x: string) => void this.v.set(k, x);
}

describe('los tips', () => {
  test('forma "título|descripción|teclas" y su etiqueta', () => {
    expect(leerTip('Quitar|Sale del corte.\nQueda fijo.|Supr, ⌫')).toEqual({ titulo: 'Quitar', lineas: ['Sale del corte.', 'Queda fijo.'], teclas: ['Supr', '⌫'] });
    expect(leerTip('Ayuda')).toEqual({ titulo: 'Ayuda', lineas: [], teclas: [] });
    expect(atributosTip('Volver||`, esc')).toEqual({ 'data-tip': 'Volver||`, esc', 'aria-label': 'Volver' });
  });

  test('tras el tercer clic, la siguiente vez que se muestra marca la tecla aprendida, una sola vez', () => {
    const a = new Memoria();
    for (let i = 0; i < 2; i++) contarClic('⌥B', a);
    expect(aprenderAlMostrar('⌥B', a)).toBe(false);
    contarClic('⌥B', a);
    expect(aprenderAlMostrar('⌥B', a)).toBe(true);
    expect(aprenderAlMostrar('⌥B', a)).toBe(false);
    contarClic('⌥B', a);
    expect(JSON.parse(a.getItem(CLAVE_ATAJOS)!)).toEqual({ '⌥B': -1 });
  });

  test('un almacén ilegible cuenta como vacío y uno que rechaza no rompe', () => {
    const a = new Memoria();
    a.setItem(CLAVE_ATAJOS, '{roto');
    contarClic('V', a);
    expect(JSON.parse(a.getItem(CLAVE_ATAJOS)!)).toEqual({ V: 1 });
    const rechaza = { getItem: () => null, setItem: () => { throw new Error('lleno'); } };
    expect(() => contarClic('V', rechaza)).not.toThrow();
  });

  test('dónde se ponen: la información arriba o abajo; el tip de herramientas a la derecha', () => {
    const el = { left: 100, top: 300, right: 140, bottom: 320, width: 40 };
    expect(lugarInfo(el, 200, 50, { ancho: 1280 })).toEqual({ left: 20, top: 240 });
    expect(lugarInfo({ ...el, top: 20, bottom: 40 }, 200, 50, { ancho: 1280 })).toEqual({ left: 20, top: 50 });
    expect(lugarTip(el, 100, 60, { ancho: 1280, alto: 800 }, true)).toEqual({ left: 150, top: 300 });
    expect(lugarTip({ ...el, top: 770, bottom: 790 }, 100, 60, { ancho: 1280, alto: 800 }, true)).toEqual({ left: 150, top: 732 });
    expect(lugarTip(el, 100, 60, { ancho: 1280, alto: 800 }, false)).toEqual({ left: 70, top: 328 });
    expect(lugarTip({ ...el, top: 760, bottom: 780 }, 100, 60, { ancho: 1280, alto: 800 }, false)).toEqual({ left: 70, top: 692 });
    // An open side panel under it sends it to the panel's left; one that it does not reach leaves it in place.
    const panel = { left: 900, right: 1280, top: 90, bottom: 800, width: 380 };
    expect(lugarTip({ ...el, left: 1000, right: 1100, top: 40, bottom: 70 }, 200, 60, { ancho: 1280, alto: 800 }, false, panel)).toEqual({ left: 692, top: 78 });
    expect(lugarTip(el, 100, 60, { ancho: 1280, alto: 800 }, false, panel)).toEqual({ left: 70, top: 328 });
  });
});
