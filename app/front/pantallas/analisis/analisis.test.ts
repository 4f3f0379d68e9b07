import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test } from 'vitest';
import { avanceTarjeta, barraEtapas, lineaCuenta, listaEtapas, textosDetencion } from './analisis.tsx';
import { textosPara } from '../../texts/index.ts';

const es = textosPara('es', 'linux');
const en = textosPara('en', 'linux');

test('etapas, su barra y la línea de cuenta', () => {
  const etapas = [{ id: 'a' }, { id: 'b' }, { id: 'c' }];
  expect(listaEtapas(etapas, 'b')).toEqual(['hecho', 'actual', 'falta']);
  expect(listaEtapas(etapas, 'x')).toEqual(['falta', 'falta', 'falta']);
  expect(barraEtapas([{ peso: 1 }, { peso: 3 }, { peso: 1 }], 0.5).map((s) => [s.ancho, Math.round(s.lleno * 1000) / 1000])).toEqual([
    [0.2, 1],
    [0.6, 0.5],
    [0.2, 0],
  ]);
  expect(barraEtapas([], 0.3)).toEqual([{ ancho: 1, lleno: 0.3 }]);
  expect(lineaCuenta(12345, 40000, 'escenas', 'es')).toBe('12.345 / 40.000 escenas');
  expect(lineaCuenta(12345, 40000, 'escenas', 'en')).toBe('12,345 / 40,000 scenes');
  expect(lineaCuenta(3, 8, 'candidatos', 'en')).toBe('3 / 8 candidates');
  expect(lineaCuenta(3, undefined, 'x', 'es')).toBe('');
});

test.each([
  ['pasos', '140 / 1.000 pasos', '140 / 1,000 steps'],
  ['tramos', '2 / 9 tramos', '2 / 9 stretches'],
  ['fotogramas', '2 / 9 fotogramas', '2 / 9 frames'],
  ['miniaturas', '2 / 9 miniaturas', '2 / 9 thumbnails'],
  ['videos', '2 / 9 videos', '2 / 9 videos'],
])('la unidad %s en los dos idiomas', (unidad, es, en) => {
  const [h, t] = unidad === 'pasos' ? [140, 1000] : [2, 9];
  expect(lineaCuenta(h, t, unidad, 'es')).toBe(es);
  expect(lineaCuenta(h, t, unidad, 'en')).toBe(en);
});

// The units are words of the engine's sources: every one its progress events carry reads in English on the English
// page (the same word only where English spells it alike).
test('cada unidad que el motor manda tiene su palabra en inglés', () => {
  const motor = join(import.meta.dirname, '..', '..', '..', '..', 'engine');
  const unidades = new Set<string>();
  const llamadas = [
    /eventos::progreso(?:_por)?\(([^;]*)\);/g,
    /\{"unidad", ("[^"]*")\}/g,
    /en_orden_por_largo\(([\s\S]*?), op\);/g,
  ];
  for (const f of readdirSync(motor, { recursive: true, encoding: 'utf8' })) {
    if (!f.endsWith('.cpp')) continue;
    const fuente = readFileSync(join(motor, f), 'utf8');
    for (const re of llamadas)
      for (const [, args] of fuente.matchAll(re)) {
        const literales = [...args.matchAll(/"([^"]*)"/g)].map((m) => m[1]);
        if (literales.length) unidades.add(literales[literales.length - 1]);
      }
  }
  expect([...unidades]).toEqual(expect.arrayContaining(['pasos', 'videos', 'escenas', 'candidatos', 'planos', 'miniaturas']));
  const iguales = new Set(['videos', 'clips']);
  expect([...unidades].filter((u) => !iguales.has(u) && lineaCuenta(1, 2, u, 'en') === `1 / 2 ${u}`).sort()).toEqual([]);
});

test('detener un trabajo suelto: textos por estado y respuesta', () => {
  expect(textosDetencion(es, 'es', 'deteniendo', undefined, true)).toEqual({ boton: 'Deteniendo…', activo: false, nota: undefined });
  expect(textosDetencion(es, 'es', 'forzar', undefined, true)).toMatchObject({ boton: 'Forzar el cierre', activo: true, nota: es.fallo.noSeDetuvo.intacto });
  expect(textosDetencion(es, 'es', 'rechazado', 'no_confirmado', false).nota).toBe(es.fallo.noConfirmado);
  expect(textosDetencion(en, 'en', 'rechazado', true, false)).toMatchObject({ boton: 'Stop it', nota: en.motorNoArranca });
  expect(textosDetencion(es, 'es', 'rechazado', { es: 'no', en: 'no (en)' }, false).nota).toBe('no');
  expect([es.discursosListos(1), es.discursosListos(2)]).toEqual(['1 posible discurso listo para revisar', '2 posibles discursos listos para revisar']);
});

test('la tarjeta sin trabajo: los clips analizados, o donde quedó un trabajo en pausa o interrumpido', () => {
  // analysed, total, last state, its figure → the bar
  const casos: [number, number, Parameters<typeof avanceTarjeta>[2], number | undefined, number][] = [
    [0, 1, 'pausado', 0.43, 0.43],
    [0, 3, 'interrumpido', 0.2, 0.2],
    [2, 3, 'pausado', 0.1, 2 / 3],
    [1, 4, 'error', 0.9, 0.25],
    [1, 4, undefined, undefined, 0.25],
    [0, 0, 'pausado', undefined, 0],
    [0, 2, 'pausado', Number.NaN, 0],
  ];
  for (const [a, v, fin, g, esperado] of casos) expect(avanceTarjeta(a, v, fin, g)).toBeCloseTo(esperado, 9);
});
