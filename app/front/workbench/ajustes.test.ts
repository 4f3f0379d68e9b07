import { describe, expect, test, vi } from 'vitest';
import { animarControles, buscarFuera, CicloCambio, cifras, listasFuera, queNecesita, suavizar, terminarAnimacion, type Cuadros } from './ajustes.ts';
import { PRESETS, RECOMENDADO } from './controles.ts';
import { leerMesa } from './leer.ts';
import { ModeloMesa } from './modelo.ts';
import type { Plano } from './tipos.ts';

const bien = { mov: 0.5, foc: 0.5, luz: 0.5, exi: 0.5 };

function modelo(planos: Partial<Plano>[], archivos = 3): ModeloMesa {
  const m = leerMesa({
    version: 2,
    rev: 1,
    archivos: Array.from({ length: archivos }, (_, k) => ({ n: `v${k}.mp4`, ruta: `/v${k}.mp4`, c: 0, t: k * 100, d: 60, estado: 'listo' })),
    camaras: [{}],
    planos: planos.map((p, k) => ({ id: `p${k}`, a: 0, i: k * 5, f: k * 5 + 4, e: false, r: bien, ...p })),
    ajustes: RECOMENDADO,
    durMin: 2,
  })!;
  return new ModeloMesa(m, 'es', () => {});
}

/** Timers and frames the test runs by hand. */
function reloj() {
  const timers = new Map<number, () => void>();
  let n = 0;
  return {
    poner: (f: () => void) => (timers.set(++n, f), n),
    quitar: (id: unknown) => void timers.delete(id as number),
    correr: () => [...timers.entries()].forEach(([id, f]) => (timers.delete(id), f())),
    cuantos: () => timers.size,
  };
}
function cuadros() {
  let ahora = 0;
  let cola: (() => void)[] = [];
  const c: Cuadros & { a: (t: number) => void } = {
    ahora: () => ahora,
    pedir: (f) => (cola.push(f), cola.length),
    cancelar: () => void (cola = []),
    a: (t) => {
      ahora = t;
      const f = cola;
      cola = [];
      f.forEach((x) => x());
    },
  };
  return c;
}

describe('ciclo de un cambio', () => {
  test('tres entran y uno sale en vivo; al soltar se anota y asienta, y el delta se va tras la demora', () => {
    const m = modelo([{ r: { ...bien, luz: 1.2 } }, { r: { ...bien, luz: 1.3 } }, { r: { ...bien, luz: 1.4 } }, { r: { ...bien, mov: 0.95 } }]);
    const asentar = vi.fn();
    m.alAjustes = asentar;
    const r = reloj();
    const ciclo = new CicloCambio(m, asentar, () => {}, r);
    ciclo.empezar();
    expect(ciclo.visible).toBe(true);
    m.moverAjustes({ ...m.aj, luz: 0.75, mov: 0.45 });
    expect(ciclo.delta()).toEqual({ entran: 3, salen: 1 });
    ciclo.terminar(1800);
    expect(m.hist).toHaveLength(1);
    expect(asentar).toHaveBeenCalledTimes(1);
    expect(ciclo.visible).toBe(true);
    r.correr();
    expect(ciclo.visible).toBe(false);

    // Without movement nothing is settled, unless the last save failed.
    ciclo.empezar();
    ciclo.terminar(1800);
    expect(asentar).toHaveBeenCalledTimes(1);
    m.ui.sinAsentar = true;
    ciclo.empezar();
    ciclo.terminar(1800);
    expect(asentar).toHaveBeenCalledTimes(2);
    expect(m.hist).toHaveLength(1);
  });

  test('una revisión nueva durante el cambio congela el delta', () => {
    const m = modelo([{ r: { ...bien, luz: 1.2 } }, { r: { ...bien, luz: 1.3 } }]);
    const ciclo = new CicloCambio(m, () => {}, () => {}, reloj());
    ciclo.empezar();
    m.moverAjustes({ ...m.aj, luz: 0.65 });
    expect(ciclo.delta()).toEqual({ entran: 1, salen: 0 });
    m.reemplazarDatos({ ...m.datos, rev: 2 });
    m.moverAjustes({ ...m.aj, luz: 0.8 });
    expect(ciclo.delta()).toEqual({ entran: 1, salen: 0 });
  });
});

describe('animarControles', () => {
  test('suaviza los continuos, los escalonados saltan al final; otra animación sigue desde donde quedó', () => {
    const m = modelo([{}]);
    const c = cuadros();
    const fin = vi.fn();
    const destino = { ...RECOMENDADO, mov: 0.9, frag: 1, cont: -12 };
    animarControles(m, destino, 400, fin, c);
    c.a(100);
    expect(suavizar(0.25)).toBeCloseTo(0.125);
    expect(m.aj.mov).toBeCloseTo(0.5 + 0.125 * 0.4);
    c.a(300);
    expect(m.aj.mov).toBeCloseTo(0.5 + 0.875 * 0.4);
    expect([m.aj.frag, m.aj.cont]).toEqual([3, 1]);
    expect(fin).not.toHaveBeenCalled();

    // "Recomendado" while the first runs: the first stops where it is and never completes.
    const fin2 = vi.fn();
    const desde = m.aj.mov;
    animarControles(m, PRESETS.recomendado, 400, fin2, c);
    c.a(400);
    expect(m.aj.mov).toBeCloseTo(desde + 0.125 * (0.5 - desde));
    c.a(600);
    c.a(700);
    expect(m.aj).toEqual(PRESETS.recomendado);
    expect(fin).not.toHaveBeenCalled();
    expect(fin2).toHaveBeenCalledTimes(1);

    // Leaving the panel mid-way finishes at once.
    animarControles(m, destino, 400, fin, c);
    c.a(900);
    terminarAnimacion(m);
    expect(m.aj).toEqual(destino);
    expect(fin).toHaveBeenCalledTimes(1);
  });
});

describe('lo que necesita un fragmento', () => {
  test('sólo más luz lo trae: marca en luz; uno que ningún control trae pide más de 1; dentro o fijado: nada', () => {
    const m = modelo([{ r: { ...bien, luz: 1.5 } }, { r: { ...bien, luz: 3 } }, {}, { r: { ...bien, luz: 1.5 }, fijado: 'fuera' }]);
    const luz = queNecesita(m, 'p0');
    expect(Object.keys(luz)).toEqual(['luz']);
    expect(luz.luz!).toBeGreaterThan(0.5);
    expect(luz.luz!).toBeLessThanOrEqual(1);
    expect(queNecesita(m, 'p1').luz!).toBeGreaterThan(1);
    expect(queNecesita(m, 'p2')).toEqual({});
    expect(queNecesita(m, 'p3')).toEqual({});
  });
});

describe('listasFuera', () => {
  const fuera = { ...bien, mov: 3 };
  const m = modelo(
    [
      { r: fuera, g: 'movido', distancia: 0.3, carpeta: 'rechazados', frase: 'el brindis' },
      { r: fuera, g: 'movido', distancia: 0.1 },
      { r: fuera, g: 'luz' },
      { r: fuera, corto: true, distancia: 0.2 },
      { r: bien, fijado: 'fuera', frase: 'los novios' },
      { a: 3, r: fuera, g: 'quitado' },
      { r: fuera, g: 'sin_gente', carpeta: 'sin_usar' },
      { r: fuera },
      { a: 1, sc: 2 },
      { a: 1, sc: 1, frase: 'Señor', frase_en: 'Sir' },
      { a: 2, r: fuera },
    ],
    4,
  );
  m.datos.archivos[2].estado = 'cola';
  m.moverAjustes({ ...m.aj, frag: 0 });

  test('orden por distancia (sin ella al final), grupos por tamaño y los cinco motivos', () => {
    const l = listasFuera(m);
    expect(l.rechazados.map((g) => [g.motivo, g.items.map((i) => i.id)])).toEqual([
      ['movido', ['p1', 'p0']],
      ['corto', ['p3']],
      ['luz', ['p2']],
      ['menos_interesante', ['p7']],
      ['limite_por_clip', ['p9']],
    ]);
    expect(l.sinUsar.map((g) => [g.motivo, g.items.map((i) => i.id)])).toEqual([
      ['solo_mano', ['p4']],
      ['quitado', ['p5']],
      ['sin_gente', ['p6']],
    ]);
    expect([l.nRechazados, l.nSinUsar]).toEqual([6, 3]);
    expect(l.rechazados[4].items[0]).toEqual({ id: 'p9', motivo: 'limite_por_clip', frase: 'Señor', archivo: 'v1.mp4' });
  });

  test.each([
    ['  V1.MP4 ', ['p9']],
    ['senor', ['p9']],
    ['brindis', ['p0']],
    // The reason's label counts only for items without a phrase.
    ['movid', ['p1']],
    ['nada de esto', []],
  ])('buscar «%s»', (q, ids) => {
    const g = buscarFuera(m, listasFuera(m).rechazados, q);
    expect(g.flatMap((x) => x.items.map((i) => i.id))).toEqual(ids);
  });

  test('las cifras del resumen', () => {
    expect(cifras(m)).toEqual({ elegidos: 1, segundos: 4, porciento: Math.round((4 / 240) * 100) });
  });
});
