import { describe, expect, test } from 'vitest';
import { RECOMENDADO } from './controles.ts';
import { leerMesa } from './leer.ts';
import { ModeloMesa } from './modelo.ts';
import { pasoReloj } from './relojes.ts';
import {
  aplicarCampo,
  campoNuevo,
  enfocarCampo,
  escribirCampo,
  flechaCampo,
  moverCampo,
  pulsarCampo,
  restaurarCampo,
  seguirCampo,
  soltarCampo,
  textoCampo,
} from './relojesCampo.ts';

/** Camera A gives the time of day; B runs at the given rate. */
function modelo(fpsB?: number) {
  const toasts: string[] = [];
  const m = new ModeloMesa(
    leerMesa({
      version: 2,
      rev: 1,
      archivos: [
        { n: 'a.mp4', ruta: '/a.mp4', c: 0, t: 0, d: 60, estado: 'listo' },
        { n: 'b.mp4', ruta: '/b.mp4', c: 1, t: 0, d: 60, estado: 'listo', tec: fpsB ? { fps: fpsB } : null },
        { n: 'b2.mp4', ruta: '/b2.mp4', c: 1, t: 60, d: 60, estado: 'listo', tec: fpsB ? { fps: fpsB } : null },
      ],
      camaras: [{ reloj: { metodo: 'referencia', corr: 0 } }, { reloj: { metodo: 'audio', corr: 0 } }],
      camara_hora: 0,
      planos: [],
      ajustes: RECOMENDADO,
      durMin: 2,
    })!,
    'es',
    () => {},
  );
  m.toast = (k) => void toasts.push(k);
  return { m, toasts, b: () => m.ajusteCam.get(1) ?? 0 };
}

describe('clock steps and the correction field', () => {
  test.each([
    [29.97, 1001 / 30000],
    [29.97003, 1001 / 30000],
    [25, 0.04],
    [undefined, 0.04],
  ])('a frame step at %s frames/s moves %f s', (fps, s) => {
    const { m, b, toasts } = modelo(fps);
    pasoReloj(m, 1, 'cuadro+');
    expect(b()).toBeCloseTo(s, 3);
    pasoReloj(m, 1, 'cuadro-');
    expect(b()).toBeCloseTo(0, 6);
    expect(toasts).toEqual(['relojCorrido', 'relojCorrido']);
  });

  test('dragging 10 px moves ten frames, ten seconds with Shift, as one recorded change', () => {
    for (const [shift, s] of [[false, 0.4], [true, 10]] as const) {
      const { m, b, toasts } = modelo(25);
      const f = campoNuevo();
      expect(pulsarCampo(m, 1, f, 100, false)).toBe(true);
      moverCampo(m, 1, f, 103, shift);
      expect(b()).toBe(0);
      moverCampo(m, 1, f, 110, shift);
      expect(b()).toBeCloseTo(s, 6);
      expect(soltarCampo(m, 1, f)).toBe('corrido');
      expect(toasts).toEqual(['relojCorrido']);
      expect(m.hist).toHaveLength(1);
    }
  });

  test('a press without a move asks to focus; a focused field does not drag', () => {
    const { m, b } = modelo();
    const f = campoNuevo();
    pulsarCampo(m, 1, f, 100, false);
    moverCampo(m, 1, f, 102, false);
    expect(soltarCampo(m, 1, f)).toBe('enfocar');
    expect(b()).toBe(0);
    expect(pulsarCampo(m, 1, f, 100, true)).toBe(false);
  });

  test('the time-of-day camera neither drags nor takes typing', () => {
    const { m } = modelo();
    const f = campoNuevo();
    expect(pulsarCampo(m, 0, f, 100, false)).toBe(false);
    enfocarCampo(m, 0, f);
    escribirCampo(f, '2,5');
    aplicarCampo(m, 0, f);
    expect(m.ajusteCam.get(0)).toBe(0);
    expect(m.hist).toHaveLength(0);
  });

  test('typing: a valid entry lands on a whole frame; an invalid one marks its row only, Escape restores', () => {
    const { m, b } = modelo(25);
    const f = campoNuevo();
    enfocarCampo(m, 1, f);
    escribirCampo(f, '−1:08,519');
    aplicarCampo(m, 1, f);
    expect(b()).toBeCloseTo(-68.52, 6);
    expect(textoCampo(m, 1, f)).toBe('−1:08,52');

    escribirCampo(f, 'abc');
    aplicarCampo(m, 1, f);
    expect(f.mal).toBe(true);
    expect(textoCampo(m, 1, f)).toBe('abc');
    expect(b()).toBeCloseTo(-68.52, 6);
    restaurarCampo(f);
    expect([f.mal, textoCampo(m, 1, f)]).toEqual([false, '−1:08,52']);
  });

  test('the arrows step while the text is untouched, and not after editing', () => {
    const { m, b } = modelo();
    const f = campoNuevo();
    enfocarCampo(m, 1, f);
    expect(flechaCampo(m, 1, f, true, false)).toBe(true);
    expect(flechaCampo(m, 1, f, false, true)).toBe(true);
    expect(b()).toBe(-59);
    escribirCampo(f, '3');
    expect(flechaCampo(m, 1, f, true, false)).toBe(false);
    expect(b()).toBe(-59);
  });

  test('a change from elsewhere drops typing and the mark of an unfocused field', () => {
    const { m } = modelo();
    const f = campoNuevo();
    seguirCampo(m, 1, f, false);
    enfocarCampo(m, 1, f);
    escribirCampo(f, 'xyz');
    aplicarCampo(m, 1, f);
    pasoReloj(m, 1, 1);
    seguirCampo(m, 1, f, true);
    expect(f.mal).toBe(true);
    pasoReloj(m, 1, 1);
    seguirCampo(m, 1, f, false);
    expect([f.mal, textoCampo(m, 1, f)]).toEqual([false, '+0:02,00']);
  });
});
