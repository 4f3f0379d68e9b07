import { describe, expect, test } from 'vitest';
import { RECOMENDADO } from './controles.ts';
import { BucleMesa, type PintorBucle } from './bucle.ts';
import { leerMesa } from './leer.ts';
import { ModeloMesa } from './modelo.ts';

const bien = { mov: 0.9, foc: 0.9, luz: 0.9, exi: 0.9 };

function armar(archivos: Record<string, unknown>[], planos: Record<string, unknown>[] = []) {
  const m = new ModeloMesa(leerMesa({ version: 2, rev: 1, archivos, camaras: [{}], planos, discursos: [], ajustes: RECOMENDADO, durMin: 2 })!, 'es', () => {});
  let reloj = 1_000_000;
  const pintor: PintorBucle = { pintar: () => {}, pintarVista: () => {}, soltar: () => {} };
  const b = new BucleMesa(m, null, null, { pintor, ahora: () => reloj });
  let ts = 0;
  /** n frames of `ms` each. */
  const cuadros = (n: number, ms: number) => {
    for (let k = 0; k < n; k++) {
      ts += ms;
      reloj += ms;
      b.paso(ts);
    }
  };
  return { m, b, cuadros, avanzar: (ms: number) => (reloj += ms), reloj: () => reloj };
}

const listo = (k: number, estado = 'listo') => ({ n: `v${k}.mp4`, ruta: `/v${k}.mp4`, c: 0, t: k * 10, d: 8, estado });

describe('el bucle de cuadros', () => {
  test('un cuadro de 2 s avanza 50 ms: la vista se acerca lo que se acerca en 50 ms', () => {
    const a = armar([listo(0)]);
    const b = armar([listo(0)]);
    for (const x of [a, b]) {
      x.m.t0 = 0;
      x.m.pxs = 10;
      x.cuadros(1, 16);
      x.m.cam = { t0: 100, pxs: 10 };
    }
    a.cuadros(1, 2000);
    b.cuadros(1, 50);
    expect(a.m.t0).toBeCloseTo(b.m.t0, 9);
    expect(a.m.t0).toBeCloseTo(100 * (1 - Math.exp(-0.05 / 0.12)), 6);
  });

  test('veinte archivos listos en un cuadro aparecen cada 75 ms en orden de posición; uno ya listo al abrir, de una vez', () => {
    const archivos = [listo(0), ...Array.from({ length: 20 }, (_, k) => ({ ...listo(20 - k, 'cola'), d: 0 }))];
    const x = armar(archivos);
    x.cuadros(1, 16);
    expect(x.m.listoEn.has(0)).toBe(false);
    const t = x.reloj();
    for (const f of x.m.datos.archivos.slice(1)) Object.assign(f, { estado: 'listo', d: 8 });
    x.cuadros(1, 16);
    const orden = [...x.m.datos.archivos.keys()].slice(1).sort((p, q) => x.m.orden.xp[p] - x.m.orden.xp[q]);
    const tiempos = orden.map((a) => x.m.listoEn.get(a)! - t - 16);
    expect(tiempos).toEqual(Array.from({ length: 20 }, (_, k) => k * 75));
  });

  test('la suavidad no depende de los cuadros por segundo', () => {
    const piezas = [{ id: 'p', a: 0, i: 0, f: 4, e: true, r: bien }];
    const r = [30, 144].map((fps) => {
      const x = armar([listo(0), listo(1)], piezas);
      x.cuadros(1, 1000 / fps);
      x.m.pos.get('p')!.x = -20;
      x.m.t0 = 0;
      x.m.cam = { t0: 50, pxs: 3 };
      x.cuadros(fps / 2, 1000 / fps);
      return { x: x.m.pos.get('p')!.x, t0: x.m.t0, pxs: x.m.pxs };
    });
    expect(r[0].x).toBeCloseTo(r[1].x, 6);
    expect(r[0].t0).toBeCloseTo(r[1].t0, 6);
    expect(r[0].pxs).toBeCloseTo(r[1].pxs, 6);
  });

  test('seguir el análisis espera 2,5 s tras un paneo y mientras el visor reproduce', () => {
    const archivos = Array.from({ length: 30 }, (_, k) => listo(k, k < 29 ? 'listo' : 'analizando')).map((f, k) => ({ ...f, t: k * 8, pct: 1 }));
    const x = armar(archivos);
    x.m.t0 = 0;
    x.m.pxs = 5;
    x.m.ui.seguir = true;
    x.m.ui.vistaTocada = true;
    x.m.ui.ultimoPaneo = x.reloj();
    x.cuadros(10, 100);
    expect(x.m.cam).toBeUndefined();
    x.m.ui.vel = 1;
    x.cuadros(20, 100);
    expect(x.m.cam).toBeUndefined();
    x.m.ui.vel = 0;
    x.cuadros(1, 16);
    expect(x.m.cam).toBeDefined();
    expect(x.m.cam!.pxs).toBe(5);
  });

  test('cien cuadros quietos no pintan nada; un aviso del modelo pinta uno', () => {
    const x = armar([listo(0)], [{ id: 'p', a: 0, i: 0, f: 4, e: true, r: bien }]);
    x.cuadros(60, 16);
    const n = x.b.cuadros;
    x.cuadros(100, 16);
    expect(x.b.cuadros).toBe(n);
    x.m.avisar();
    x.cuadros(2, 16);
    expect(x.b.cuadros).toBe(n + 1);
  });

  test('con movimiento reducido la fila bajo el puntero se enciende en un cuadro', () => {
    const x = armar([listo(0)]);
    const reducido = new BucleMesa(x.m, null, null, { pintor: { pintar: () => {}, pintarVista: () => {}, soltar: () => {} }, movimientoReducido: () => true });
    x.m.ui.filaBajo = 1;
    reducido.paso(0);
    expect(reducido.filas.get(1)).toBe(1);
    x.b.paso(16);
    expect(x.b.filas.get(1)).toBeLessThan(1);
  });
});
