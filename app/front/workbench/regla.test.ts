import { describe, expect, test } from 'vitest';
import { marcasRegla } from './regla.ts';
import type { ModeloMesa } from './modelo.ts';

const segundos = (r: string) => r.split(':').reduce((s, x) => s * 60 + Number(x), 0);
/** 11 px monospace: about 6.6 px a character. */
const ancho = (r: string) => r.length * 6.6;

describe('la regla', () => {
  // Three zooms (2 s, 10 s and 1 min between labels) over long spans that start off a tick: every label is its step
  // after the one before, however far from the start.
  test.each([
    { pxs: 45, t0: 3.7, ancho: 20_000, paso: 2 },
    { pxs: 9, t0: 1234.567, ancho: 30_000, paso: 10 },
    { pxs: 1.5, t0: 0.1, ancho: 40_000, paso: 60 },
  ])('rótulos regulares a $pxs px/s', ({ pxs, t0, ancho: anchoLienzo, paso }) => {
    const m = { t0, pxs, vista: 'completa' } as unknown as ModeloMesa;
    const rotulos = marcasRegla(m, anchoLienzo, ancho).filter((k) => k.rotulo);
    expect(rotulos.length).toBeGreaterThan(50);
    rotulos.forEach((k, i) => {
      expect(segundos(k.rotulo!)).toBe(Math.round(k.v));
      if (i) expect(segundos(k.rotulo!) - segundos(rotulos[i - 1].rotulo!)).toBe(paso);
    });
    const marcas = marcasRegla(m, anchoLienzo, ancho);
    for (let i = 1; i < marcas.length; i++) expect(marcas[i].x - marcas[i - 1].x).toBeCloseTo((paso / 5) * pxs, 6);
  });

  test('el último rótulo que no cabe entero antes del borde del lienzo no se escribe; su marca queda', () => {
    // 10 s between labels at 9 px/s: the label of 2:30 sits at 186 + 150 × 9 = 1536 px, 53 px of text after 4.
    const m = { t0: 0, pxs: 9, vista: 'completa' } as unknown as ModeloMesa;
    for (const [W, ultimo] of [[1600, '00:02:30'], [1590, '00:02:20']] as const) {
      const mayores = marcasRegla(m, W, ancho).filter((k) => k.rotulo !== undefined);
      const escritos = mayores.filter((k) => k.rotulo);
      expect(escritos.at(-1)?.rotulo).toBe(ultimo);
      for (const k of escritos) expect(k.x + 4 + ancho(k.rotulo!)).toBeLessThanOrEqual(W);
      expect(mayores.at(-1)!.v).toBe(150);
    }
  });

  test('antes de 0 las marcas mayores no llevan rótulo', () => {
    const m = { t0: -30, pxs: 9, vista: 'completa' } as unknown as ModeloMesa;
    const mayores = marcasRegla(m, 1000, ancho).filter((k) => k.rotulo !== undefined);
    expect(mayores.filter((k) => k.v < 0).every((k) => k.rotulo === '')).toBe(true);
    expect(mayores.find((k) => k.v === 0)?.rotulo).toBe('00:00:00');
  });
});
