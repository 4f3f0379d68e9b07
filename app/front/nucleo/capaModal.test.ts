import { describe, expect, test } from 'vitest';
import { CAPAS_MODALES, capaMostrada, hayCapaModal, type ElementoCapa } from './capaModal.ts';

const el = (o: { conectado?: boolean; visible?: boolean; cajas?: number }): ElementoCapa => ({
  isConnected: o.conectado ?? true,
  ...(o.visible === undefined ? {} : { checkVisibility: (x?: { visibilityProperty?: boolean }) => (x?.visibilityProperty ? o.visible! : true) }),
  getClientRects: () => ({ length: o.cajas ?? 0 }),
});

describe('las capas que paran las teclas de la mesa', () => {
  test.each([
    ['mostrada', el({ visible: true }), true],
    // visibility: hidden counts only when asked for: a list not yet placed leaves the keys.
    ['oculta o sin caja', el({ visible: false, cajas: 1 }), false],
    ['fuera del documento', el({ conectado: false, visible: true }), false],
    ['sin checkVisibility, con cajas', el({ cajas: 2 }), true],
    ['sin checkVisibility, sin cajas', el({}), false],
  ])('%s', (_n, x, esperado) => {
    expect(capaMostrada(x)).toBe(esperado);
  });

  test('basta una capa mostrada entre las que coinciden', () => {
    const raiz = (xs: ElementoCapa[]) => ({ querySelectorAll: (s: string) => (s === CAPAS_MODALES ? xs : []) });
    expect(hayCapaModal(raiz([el({ visible: false }), el({ conectado: false, visible: true })]))).toBe(false);
    expect(hayCapaModal(raiz([el({ visible: false }), el({ visible: true })]))).toBe(true);
    expect(hayCapaModal(raiz([]))).toBe(false);
  });
});
