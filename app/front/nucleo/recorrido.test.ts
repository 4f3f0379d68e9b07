import { describe, expect, test } from 'vitest';
import { marcoFoco, PASOS_APP, PASOS_MESA, pasoSiguiente, posicionGlobo, recorteVelo } from './recorrido.ts';
import { tablaTextos, textoDe } from '../texts/index.ts';

describe('globo', () => {
  test.each([
    ['debajo, centrado en el ancla', { left: 100, top: 100, width: 200, height: 40 }, 150, [1280, 800], { left: 25, top: 156 }],
    ['arriba cuando abajo no entra', { left: 500, top: 700, width: 100, height: 40 }, 150, [1280, 800], { left: 375, top: 534 }],
    ['a la derecha, centrado en alto', { left: 20, top: 100, width: 100, height: 500 }, 150, [640, 640], { left: 136, top: 275 }],
    // The send button of a window too small for the balloon below, above or beside it: left, clamped 12 px in.
    ['a la izquierda, sujeto a 12 px', { left: 300, top: 20, width: 80, height: 260 }, 200, [400, 300], { left: 12, top: 50 }],
    ['sujeto también en alto', { left: 300, top: 0, width: 80, height: 300 }, 290, [400, 300], { left: 12, top: 12 }],
    ['sin ancla, en el centro', undefined, 200, [1280, 800], { left: 465, top: 300 }],
  ])('%s', (_, ancla, h, [w, alto], esperado) => {
    expect(posicionGlobo(ancla, h, w, alto)).toEqual(esperado);
  });

  test('el marco rodea el ancla por 6 px sin salir de la ventana', () => {
    expect(marcoFoco({ left: 100, top: 50, width: 40, height: 20 }, 800, 600)).toEqual({ left: 94, top: 44, width: 52, height: 32 });
    expect(marcoFoco({ left: 1, top: 3, width: 900, height: 700 }, 800, 600)).toEqual({ left: 2, top: 2, width: 796, height: 596 });
  });

  test('el velo deja un hueco del marco, o un punto vacío en el centro', () => {
    expect(recorteVelo({ left: 10, top: 20, width: 30, height: 40 }, 800, 600)).toBe('path(evenodd, "M0 0H800V600H0ZM10 20h30v40h-30Z")');
    expect(recorteVelo(undefined, 800, 600)).toBe('path(evenodd, "M0 0H800V600H0ZM400 300h0v0Z")');
  });
});

test('← en el primero se queda, → pasado el último termina', () => {
  expect(pasoSiguiente(0, 8, 'atras')).toBe(0);
  expect(pasoSiguiente(3, 8, 'atras')).toBe(2);
  expect(pasoSiguiente(6, 8, 'siguiente')).toBe(7);
  expect(pasoSiguiente(7, 8, 'siguiente')).toBe('fin');
});

test('cada paso de los dos recorridos tiene título y texto en los dos idiomas', () => {
  expect(PASOS_APP.map((p) => p.clave)).toEqual(['intro', 'camaras', 'hora', 'discursos', 'mic', 'orientacion', 'analisis', 'analizar']);
  expect(PASOS_MESA.map((p) => p.ancla ?? '')).toEqual(['', '#pildora', '#tabs', '#tl', '#herr', '#visor', '#panel', '#clips', '#enviar', '#ayudaBtn']);
  for (const t of [tablaTextos.es, tablaTextos.en])
    for (const p of [...PASOS_APP, ...PASOS_MESA])
      for (const k of p.sustituto ? ['t', 'd', 'dSin'] : ['t', 'd']) expect(textoDe(t, `mesa.guia.${p.grupo}.${p.clave}.${k}`)).not.toMatch(/^mesa\.guia\./);
  expect(textoDe(tablaTextos.es, 'mesa.guia.app.hora.t')).toBe('La hora correcta');
  expect(tablaTextos.en.mesa.guia.paso(2, 10)).toBe('Step 2 of 10');
});
