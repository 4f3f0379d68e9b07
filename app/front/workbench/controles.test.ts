import { describe, expect, test } from 'vitest';
import {
  banda,
  durDeMinimo,
  escribirLargo,
  escribirValor,
  histograma,
  maximoMostrado,
  migrarControles,
  minimoMostrado,
  PALABRAS,
  ponerMaximo,
  ponerMinimo,
  ponerParada,
  posicionEnEscala,
  presetActivo,
  PRESETS,
  RECOMENDADO,
  resumenLargos,
  textoLargo,
  umbral,
  valorEscribible,
  asaDelArrastre,
  paradaEnPista,
} from './controles.ts';

const R = RECOMENDADO;

describe('migración de controles', () => {
  test('nit se parte en foc y luz, cont 1 por defecto, dur hasta 0.5; lo presente gana', () => {
    expect(migrarControles({ mov: 0.5, nit: 0.4, exi: 0.5, dur: 0.7, frag: 3 })).toEqual({ mov: 0.5, foc: 0.4, luz: 0.4, exi: 0.5, dur: 0.5, frag: 3, cont: 1 });
    expect(migrarControles({ nit: 0.4, foc: 0.2, cont: -12 })).toEqual({ foc: 0.2, luz: 0.4, cont: -12 });
  });
});

describe('largos mínimo y máximo', () => {
  test.each([
    [2, 0.5, 2],
    [2, 0, 4],
    [2, -1.953, 60],
    [1.5, 0.5, 2],
  ])('durMin %d y dur %d muestran %d s', (durMin, dur, s) => {
    expect(textoLargo(minimoMostrado({ ...R, dur }, durMin), 'es')).toBe(String(s));
  });

  test('poner el mínimo: 60 s con durMin 2, 1 s con durMin 1.5 y el tope del motor con durMin 1.5', () => {
    expect(ponerMinimo(R, 60, 2).dur).toBe(-1.953);
    expect(ponerMinimo(R, 1, 1.5).dur).toBe(0.292);
    const tope = ponerMinimo(R, 60, 1.5);
    expect(tope.dur).toBe(-2);
    expect(textoLargo(minimoMostrado(tope, 1.5), 'es')).toBe('48');
    expect(durDeMinimo(1000, 2)).toBeGreaterThanOrEqual(-2);
  });

  test('el mínimo empuja el máximo y el máximo tira del mínimo', () => {
    expect(ponerMinimo({ ...R, cont: -10 }, 20, 2).cont).toBe(-20);
    const seis = ponerMinimo(R, 6, 2);
    const r = ponerMaximo(seis, 4, 2);
    expect(r.cont).toBe(-4);
    expect(textoLargo(minimoMostrado(r, 2), 'es')).toBe('4');
  });

  test('máximo escrito: 3600 s o más sin límite, 1,2 s queda en 2 s; un solo largo fija ambos', () => {
    expect(escribirLargo(R, 'max', '3600', 2)!.cont).toBe(1);
    expect(escribirLargo(R, 'max', '1,2', 2)!.cont).toBe(-2);
    expect(escribirLargo(R, 'max', 'abc', 2)).toBeUndefined();
    expect(escribirLargo(R, 'min', '0', 2)).toBeUndefined();
    const uno = ponerMaximo(ponerMinimo(R, 5, 2), 5, 2);
    expect(resumenLargos(uno, 2)).toEqual({ tipo: 'uno', largo: 5 });
    const ocho = escribirLargo(uno, 'max', '8', 2)!;
    expect(resumenLargos(ocho, 2)).toEqual({ tipo: 'uno', largo: 8 });
    expect(resumenLargos(R, 2)).toEqual({ tipo: 'abierto', min: 2 });
    expect(maximoMostrado({ ...R, cont: 2 }, 2)).toBe(10);
  });

  test('posiciones en la escala', () => {
    expect(posicionEnEscala(7)).toBe(4.5);
    expect(posicionEnEscala(90)).toBe(11.5);
    expect(posicionEnEscala(1)).toBe(0);
    expect(posicionEnEscala(Infinity)).toBe(12);
    expect(paradaEnPista(8, 216)).toBe(0);
    expect(paradaEnPista(216 - 8, 216)).toBe(12);
    expect(ponerParada(R, 'min', 12, 2).dur).toBe(ponerMinimo(R, 60, 2).dur);
    expect(asaDelArrastre(3, 3, 3, 0)).toBeUndefined();
    expect(asaDelArrastre(3, 3, 3, -2)).toBe('min');
    expect(asaDelArrastre(3, 3, 3, 1)).toBe('max');
    expect(asaDelArrastre(10, 0, 12)).toBe('max');
  });
});

describe('valores junto a los deslizadores', () => {
  test('palabras de banda y umbral', () => {
    expect([0.19, 0.2, 0.46, 0.54, 0.8, 0.81].map(banda)).toEqual([0, 1, 2, 2, 3, 4]);
    expect(PALABRAS.es.mov[banda(0.5)]).toBe('Recomendado');
    expect(umbral(0.5)).toBe(100);
    expect(umbral(0)).toBe(50);
    expect(umbral(1)).toBe(200);
  });

  test('valores escritos: fragmentos 4 sin límite, 0 uno por video; calidad en %; lo que no cambia nada', () => {
    expect(escribirValor('frag', { ...R, frag: 0 }, '4')!.frag).toBe(3);
    expect(escribirValor('frag', R, '4')).toBeUndefined();
    expect(escribirValor('frag', { ...R, frag: 1 }, '0')!.frag).toBe(0);
    expect(escribirValor('mov', R, '35 %')!.mov).toBe(0.35);
    expect(escribirValor('mov', R, '150')!.mov).toBe(1);
    expect(escribirValor('mov', R, '50,04')).toBeUndefined();
    expect(escribirValor('mov', R, 'x')).toBeUndefined();
    expect(valorEscribible('frag', R)).toBe('');
    expect(valorEscribible('frag', { ...R, frag: 1 })).toBe('2');
    expect(valorEscribible('foc', { ...R, foc: 0.351 })).toBe('35');
  });

  test('el preset activo admite 0.001 de diferencia', () => {
    expect(presetActivo({ ...PRESETS.permisivo, mov: 0.6009 })).toBe('permisivo');
    expect(presetActivo({ ...PRESETS.permisivo, mov: 0.602 })).toBeUndefined();
    expect(presetActivo(R)).toBe('recomendado');
  });
});

describe('histograma de largos', () => {
  test('tolerancia en las paradas y marcas corto, dentro y largo', () => {
    const b = histograma([1.985, 1.97, 59.99, 7, 100], { ...R, dur: 0, cont: -20 }, 2);
    expect(b.map((x) => x.n)).toEqual([1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 2]);
    expect(b.map((x) => x.marca)).toEqual([
      'corto', 'corto', 'dentro', 'dentro', 'dentro', 'dentro', 'dentro', 'dentro', 'largo', 'largo', 'largo', 'largo',
    ]);
  });
});
