import { expect, test } from 'vitest';
import { RECOMENDADO } from './controles.ts';
import { leerMesa } from './leer.ts';
import { ModeloMesa } from './modelo.ts';
import { REANALIZAR, destinoAviso, iconoAviso } from './revisar.ts';

const m = new ModeloMesa(
  leerMesa({
    version: 2,
    rev: 1,
    archivos: [
      { n: 'b2.mp4', ruta: '/b2.mp4', c: 1, t: 500, d: 10, estado: 'listo' },
      { n: 'a.mp4', ruta: '/a.mp4', c: 0, t: 100, d: 10, estado: 'listo' },
      { n: 'b1.mp4', ruta: '/b1.mp4', c: 1, t: 200, d: 10, estado: 'listo' },
    ],
    camaras: [{}, {}],
    planos: [],
    ajustes: RECOMENDADO,
    durMin: 2,
  })!,
  'es',
  () => {},
);

test.each([
  ['its file', { c: 'video_ilegible', n: 'a.mp4', a: 1 }, { a: 1, por: 'archivo' }],
  ['a camera only: its earliest clip', { c: 'hora_dudosa', n: 'B', cam: 1 }, { a: 2, por: 'camara' }],
  ['a vanished file with its camera', { c: 'angulo_sin_sincronia', a: 9, cam: 0 }, { a: 1, por: 'camara' }],
  ['a vanished file and no camera: nowhere', { c: 'video_ilegible', n: 'x', a: 9 }, undefined],
  ['a camera without files: nowhere', { c: 'hora_dudosa', cam: 4 }, undefined],
])('a notice leads to %s', (_, aviso, destino) => expect(destinoAviso(m, aviso)).toEqual(destino));

test('icons by code, and the notices a new analysis fixes', () => {
  expect(['mic_sin_voz', 'hora_dudosa', 'video_ilegible'].map(iconoAviso)).toEqual(['micNo', 'reloj', 'alerta']);
  expect([...REANALIZAR].sort()).toEqual(['mic_copia_fallida', 'mic_plano_reanalizar', 'mic_sin_espacio', 'mic_volver_a_analizar', 'video_cambiado']);
  expect(REANALIZAR.has('mic_sin_voz')).toBe(false);
});
