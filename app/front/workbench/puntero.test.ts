import { describe, expect, test, vi } from 'vitest';
import { RECOMENDADO } from './controles.ts';
import { ajustar, aX, llegar, objetivos, pistas } from './geometria.ts';
import { leerMesa } from './leer.ts';
import { ModeloMesa } from './modelo.ts';
import { cerrarTrazo, chipPincel, ejeRueda, lineasTip, pincelar, piezaEn, rueda, ruedaNueva, type Trazo } from './puntero.ts';

const bien = { mov: 0.9, foc: 0.9, luz: 0.9, exi: 0.9 };

function modelo() {
  const m = new ModeloMesa(
    leerMesa({
      version: 2,
      rev: 1,
      archivos: [{ n: 'a.mp4', ruta: '/a.mp4', c: 0, t: 0, d: 60, estado: 'listo' }],
      camaras: [{}],
      planos: [
        { id: 'p1', a: 0, i: 0, f: 5, r: bien },
        { id: 'p2', a: 0, i: 10, f: 15, r: bien },
        { id: 'x', a: 0, i: 20, f: 25, r: { ...bien, mov: 3 }, ex: { medida: 'temblor', valor: 3, limite: 1, sentido: 'mayor' } },
        { id: 'p3', a: 0, i: 30, f: 35, r: bien },
        { id: 'h', a: 0, i: 40, f: 45, r: null, e: true, prot: true, h: true },
      ],
      ajustes: RECOMENDADO,
      durMin: 2,
    })!,
    'es',
    () => {},
  );
  ajustar(m);
  llegar(m);
  for (const [id, o] of objetivos(m)) m.pos.set(id, { ...o, delay: 0 });
  return m;
}

describe('puntero', () => {
  test('la pieza bajo un punto: fuera de la zona nada; dentro la del carril', () => {
    const m = modelo();
    const [v2, v1] = pistas(m).lista;
    expect(piezaEn(m, aX(m, 2), v2.y + 5)?.id).toBe('p1');
    expect(piezaEn(m, aX(m, 22), v1.y + 5)?.id).toBe('x');
    expect(piezaEn(m, aX(m, 22), v2.y + 5)).toBeUndefined();
    expect(piezaEn(m, 100, v2.y + 5)).toBeUndefined();
    expect(piezaEn(m, aX(m, 2), 10)).toBeUndefined();
  });

  test('un trazo maestro que empieza en una elegida quita las elegidas y deja las rechazadas; una entrada, un aviso, deshacer en un paso', () => {
    const m = modelo();
    const toast = vi.fn();
    const fijar = vi.fn();
    m.toast = toast;
    m.alFijar = fijar;
    const trazo: Trazo = { valor: undefined, cambios: [] };
    expect(chipPincel(m, 'maestro', trazo)).toBe('Pincel maestro');
    for (const id of ['p1', 'p2', 'x', 'p3', 'h']) pincelar(m, trazo, m.datos.planos.find((p) => p.id === id)!, 'maestro');
    expect(chipPincel(m, 'maestro', trazo)).toBe('Pincel maestro: quita');
    expect(trazo.cambios.map((c) => (c.tipo === 'pin' ? c.id : ''))).toEqual(['p1', 'p2', 'p3', 'h']);
    cerrarTrazo(m, trazo);
    expect(m.hist).toHaveLength(1);
    expect(fijar).toHaveBeenCalledTimes(1);
    expect(toast).toHaveBeenCalledWith('pincel', 0, 4);
    expect(m.dec.el.get('x')).toBe(false);
    m.deshacer();
    expect(['p1', 'p2', 'p3', 'h'].map((id) => m.dec.el.get(id))).toEqual([true, true, true, true]);
    expect(m.manual.size).toBe(0);
  });

  test('la rueda: un gesto vertical sigue vertical con poco bamboleo; cambia de eje sólo con el doble y 4 unidades', () => {
    const r = ruedaNueva();
    expect(ejeRueda(r, 1, 1, 0)).toBeUndefined();
    expect(ejeRueda(r, 1, 10, 0)).toBe('y');
    expect(ejeRueda(r, 6, 3, 50)).toBe('y');
    expect(ejeRueda(r, 25, 0, 100)).toBe('x');
    expect(ejeRueda(r, 0, 10, 400)).toBe('y');
  });

  test('la rueda horizontal no lleva la vista antes de 00:00:00; una vista que ya empieza antes no retrocede más', () => {
    const sin = { ctrl: false, meta: false, alt: false, shift: false };
    const m = modelo();
    m.pxs = 40;
    m.t0 = 3;
    let ahora = 0;
    for (const dx of [-50, -50, -50, -50, -50]) rueda(m, ruedaNueva(), 400, dx, 0, sin, (ahora += 1000));
    expect(m.t0).toBe(0);
    rueda(m, ruedaNueva(), 400, 80, 0, sin, (ahora += 1000));
    expect(m.t0).toBeCloseTo(2);
    // The fit's own start, 1 % of the axis before 00:00:00.
    const margen = -0.01 * m.largoTotal();
    m.t0 = margen;
    rueda(m, ruedaNueva(), 400, -200, 0, sin, (ahora += 1000));
    expect(m.t0).toBe(margen);
    rueda(m, ruedaNueva(), 400, 0, -200, { ...sin, shift: true }, (ahora += 1000));
    expect(m.t0).toBe(margen);
  });

  test('la última línea del tip: discurso, fijada a mano, fuera con su exceso', () => {
    const m = modelo();
    expect(lineasTip(m, m.datos.planos[4]).ultima).toBe('Discurso: entra entero, ningún control lo saca.');
    m.aplicar(['x'], true);
    expect(lineasTip(m, m.datos.planos[2]).ultima).toBe('Sumado a mano: queda fijo.');
    m.deshacer();
    expect(lineasTip(m, m.datos.planos[2], () => 'Temblor 3 veces más de lo permitido').ultima).toBe('Movido: Temblor 3 veces más de lo permitido');
    const l = lineasTip(m, m.datos.planos[0]);
    expect(l.duracion).toBe('Duración 5,0 s');
    expect(l.ultima).toBe('Elegido por Corvelle.');
    // Removed by hand: never "picked by Corvelle", whatever the measures say.
    m.aplicar([m.datos.planos[0].id], false);
    expect(lineasTip(m, m.datos.planos[0]).ultima).toBe('Quitado a mano');
  });
});
