import { describe, expect, test, vi } from 'vitest';
import { RECOMENDADO } from './controles.ts';
import { posicion, utilDe } from './geometria.ts';
import { irAClip, irAMomento } from './ir.ts';
import { leerMesa } from './leer.ts';
import { ModeloMesa } from './modelo.ts';
import type { Archivo } from './tipos.ts';

const bien = { mov: 0.9, foc: 0.9, luz: 0.9, exi: 0.9 };
const movido = { ...bien, mov: 3 };

/** Two cameras; v2 has only a rejected piece, v3 is missing and v4 queued. */
function modelo(camaras = 2) {
  const archivos: Partial<Archivo>[] = [
    { c: 0, t: 0, d: 60 },
    { c: 1, t: 100, d: 60 },
    { c: 0, t: 200, d: 30 },
    { c: 1, t: 300, d: 60, estado: 'falta' },
    { c: 0, t: 400, d: 60, estado: 'cola' },
  ];
  const m = leerMesa({
    version: 2,
    rev: 1,
    archivos: archivos.map((a, k) => ({ n: `v${k}.mp4`, ruta: `/v${k}.mp4`, estado: 'listo', ...a, c: Math.min(a.c ?? 0, camaras - 1) })),
    camaras: Array.from({ length: camaras }, () => ({})),
    planos: [
      { id: 'p0', a: 0, i: 0, f: 5, r: bien },
      { id: 'p1', a: 0, i: 10, f: 20, r: movido },
      { id: 'q0', a: 1, i: 5, f: 15, r: bien },
      { id: 'r0', a: 2, i: 2, f: 8, r: movido },
      { id: 'f0', a: 3, i: 0, f: 5, r: bien },
    ].map((p) => ({ e: false, ...p })),
    ajustes: RECOMENDADO,
    durMin: 2,
  })!;
  const mm = new ModeloMesa(m, 'es', () => {});
  mm.toast = vi.fn();
  return mm;
}

const W = 1200;
const util = utilDe(W);

describe('irAClip', () => {
  test('en completa: muestra la cámara oculta, cabezal en su primer fragmento, selección, vista y parada', () => {
    const m = modelo();
    m.ocultas.add(1);
    m.recalcular();
    m.ui.vel = 2;
    irAClip(m, 1, W);
    expect(m.ocultas.size).toBe(0);
    expect(m.cabezal).toBeCloseTo(m.orden.xp[1] + 5);
    expect([...m.sel]).toEqual(['q0']);
    expect(m.foco).toEqual({ id: 'q0', cam: 1 });
    expect(m.ui.vel).toBe(0);
    expect(m.ui.vistaTocada).toBe(true);
    expect(m.toast).not.toHaveBeenCalled();
  });

  // The axis is 270 s long (the zoom shows 315 s at most); v2 (30 s) starts its piece at 122 s, v0 (60 s) at 0.
  test.each([
    // clip, span on screen before, span after, start of the view
    [2, 250, 250, 122 - 0.35 * 250], // more than six clip lengths: the scale stays
    [2, 100, 180, 122 - 0.35 * 180], // fewer: the clip fills a sixth
    // Six clip lengths past the zoom's widest: its widest; a clip at 00:00:00: the view starts at the fit's margin,
    // not a third of the span before it.
    [0, 100, 315, -2.7],
  ])('a v%d con %d s a la vista: %d s desde %f', (clip, antes, despues, t0) => {
    const m = modelo();
    m.pxs = util / antes;
    irAClip(m, clip, W);
    expect(util / m.cam!.pxs).toBeCloseTo(despues);
    expect(m.cam!.t0).toBeCloseTo(t0);
  });

  test('en seleccionados va al fragmento elegido; un clip sin fragmentos lleva a completa con el aviso', () => {
    const m = modelo();
    m.vista = 'seleccionados';
    m.recalcular();
    irAClip(m, 0, W);
    expect(m.cabezal).toBe(posicion(m, m.datos.planos[0]));
    expect([...m.sel]).toEqual(['p0']);

    irAClip(m, 2, W);
    expect(m.toast).toHaveBeenCalledWith('sinFragmentos', 'v2.mp4');
    expect(m.vista).toBe('completa');
    expect(m.cabezal).toBe(m.orden.xp[2]);
    expect([...m.sel]).toEqual(['r0']);
    expect(m.ui.vistaTocada).toBe(true);
  });
});

describe('irAMomento', () => {
  test('a un archivo de cámara oculta: la muestra, un segundo antes, lo selecciona y reproduce', () => {
    const m = modelo();
    m.vista = 'seleccionados';
    m.ocultas.add(1);
    m.recalcular();
    irAMomento(m, 1, 10, W, true);
    expect(m.ocultas.size).toBe(0);
    expect(m.vista).toBe('seleccionados');
    const q0 = m.datos.planos[2];
    expect(m.cabezal).toBeCloseTo(posicion(m, q0) + 4);
    expect([...m.sel]).toEqual(['q0']);
    expect(m.foco).toEqual({ id: 'q0', cam: 1 });
    expect(m.ui.vel).toBe(1);
    // The second before falls ahead of the piece: held to the piece's start in a view of pieces end to end.
    irAMomento(m, 1, 5.5, W);
    expect(m.cabezal).toBeCloseTo(posicion(m, q0));
    expect(m.ui.vel).toBe(0);
  });

  test.each([
    [2, 'hora', ['aHoraReal']],
    [1, 'completa', ['sinFragmentos', 'v0.mp4']],
  ])('un momento que la vista no muestra, con %d cámaras, pasa a %s', (camaras, vista, toast) => {
    const m = modelo(camaras);
    m.vista = 'rechazados';
    m.recalcular();
    irAMomento(m, 0, 3, W);
    expect(m.vista).toBe(vista);
    expect(m.toast).toHaveBeenCalledWith(...toast);
    const xs = vista === 'hora' ? m.orden.xr : m.orden.xp;
    expect(m.cabezal).toBeCloseTo(xs[0] + 2);
    expect([...m.sel]).toEqual(['p0']);
  });

  test('en completa: no baja de 0, sin fragmento vacía la selección; un archivo que falta o en cola no hace nada', () => {
    const m = modelo();
    m.sel = new Set(['q0']);
    irAMomento(m, 0, 0.4, W);
    expect(m.cabezal).toBe(m.orden.xp[0]);
    expect([...m.sel]).toEqual(['p0']);
    irAMomento(m, 0, 40, W);
    expect(m.cabezal).toBeCloseTo(m.orden.xp[0] + 39);
    expect(m.sel.size).toBe(0);
    expect(m.foco).toBeUndefined();

    m.vista = 'seleccionados';
    m.recalcular();
    const antes = m.cabezal;
    for (const a of [3, 4]) irAMomento(m, a, 2, W, true);
    expect(m.vista).toBe('seleccionados');
    expect(m.cabezal).toBe(antes);
    expect(m.ui.vel).toBe(0);
  });
});
