import { expect, test } from 'vitest';
import { alternarSonido, carpetaCorta, pasoTamano } from './prefs.tsx';
import { potenciaDe } from '../../nucleo/preferencias.ts';
import { iniciarTrabajo } from '../../nucleo/puente.ts';
import { ponerPuerta } from '../../nucleo/shell.ts';
import { cambiarPrefs, recargarPrefs } from '../../nucleo/preferencias.ts';

test('pasos de tamaño', () => {
  expect(pasoTamano(1.3, 1)).toBe(1.3);
  expect(pasoTamano(1.05, 1)).toBe(1.15);
  expect(pasoTamano(0.9, -1)).toBe(0.9);
  expect(pasoTamano(1.15, -1)).toBe(1);
  expect(pasoTamano(1.3, 0)).toBe(1);
  let t = 1;
  for (let i = 0; i < 3; i++) t = pasoTamano(t, 1);
  expect(t).toBe(1.3);
});

test('el silencio recuerda el par y lo devuelve; con un volumen movido a 0 a mano también vuelve el recordado', () => {
  expect(alternarSonido({ volClic: 0.4, volAvisos: 0.7 })).toEqual({ volClic: 0, volAvisos: 0 });
  expect(alternarSonido({ volClic: 0, volAvisos: 0 })).toEqual({ volClic: 0.4, volAvisos: 0.7 });
  expect(alternarSonido({ volClic: 0.25, volAvisos: 0.7 })).toEqual({ volClic: 0, volAvisos: 0 });
  expect(alternarSonido({ volClic: 0, volAvisos: 0 })).toEqual({ volClic: 0.25, volAvisos: 0.7 });
});

test('carpetas de 44 y 45 caracteres', () => {
  const c44 = '/' + 'a'.repeat(43);
  const c45 = '/' + 'b'.repeat(44);
  expect(carpetaCorta(c44)).toBe(c44);
  expect(carpetaCorta(c45)).toBe('…' + 'b'.repeat(43));
});

test('una potencia desconocida se muestra y se envía como liviana', async () => {
  expect(potenciaDe('turbo')).toBe('liviana');
  expect(potenciaDe(undefined)).toBe('liviana');
  expect(potenciaDe('toda')).toBe('toda');
  recargarPrefs({ getItem: () => '{"potencia":"turbo"}', setItem: () => {} });
  const enviados: unknown[] = [];
  ponerPuerta({
    invocar: async (c, a) => {
      if (c === 'motor_iniciar') enviados.push(a.potencia);
      return null;
    },
    facilidad: async () => null,
    escuchar: async () => () => {},
  });
  await iniciarTrabajo('t1', ['analizar'], () => {});
  cambiarPrefs({ potencia: 'equilibrada' }, { getItem: () => null, setItem: () => {} });
  await iniciarTrabajo('t2', ['analizar'], () => {});
  expect(enviados).toEqual(['liviana', 'equilibrada']);
  ponerPuerta(undefined);
});
