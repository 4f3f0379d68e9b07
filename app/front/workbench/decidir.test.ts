import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, test } from 'vitest';
import { migrarControles, RECOMENDADO, type Controles } from './controles.ts';
import { decidirPlanos, fijadosDe, grupoDescarte, ordenEdicion, queFalta } from './decidir.ts';
import type { Mesa, Plano } from './tipos.ts';

interface Caso {
  nombre: string;
  mesa: { durMin: number; ajustes?: unknown; planos: Plano[]; archivos?: { estado: string; c: number | null }[] };
  controles: unknown;
  fijados: { id: string; estado?: string }[];
  dentro?: string[];
  dentro_mesa?: string[];
  error?: string;
  solo_motor?: boolean;
}

const casos = (
  JSON.parse(readFileSync(join(import.meta.dirname, '..', '..', '..', 'tests', 'review', 'decidir_casos.json'), 'utf8')) as {
    casos: Caso[];
  }
).casos;

/** A case's table as the workbench holds it: every file shown unless the case says otherwise. */
function mesaDe(c: Caso['mesa']): Mesa {
  const n = Math.max(0, ...c.planos.map((p) => p.a + 1), c.archivos?.length ?? 0);
  const archivos = Array.from({ length: n }, (_, k) => ({
    n: `v${k}.mp4`,
    ruta: `/v${k}.mp4`,
    c: 0 as number | null,
    t: 0,
    d: 60,
    estado: 'listo',
    ...(c.archivos?.[k] ?? {}),
  }));
  return {
    version: 2,
    rev: 1,
    archivos,
    camaras: [{}, {}],
    planos: c.planos,
    discursos: [],
    microfonos: [],
    enlazados: [],
    revisar: [],
    ajustes: migrarControles(c.ajustes ?? {}),
    durMin: c.durMin,
  };
}

function decidir(m: Mesa, aj: Controles, pines = new Map<string, boolean>(), ocultas = new Set<number>()) {
  return decidirPlanos(
    m,
    aj,
    pines,
    (p) => p.i,
    (c) => typeof c === 'number' && !ocultas.has(c),
    (p) => ['provisorio', 'listo', 'falta'].includes(m.archivos[p.a].estado),
  );
}

const dentro = (d: ReturnType<typeof decidir>) => [...d.el].filter(([, v]) => v).map(([id]) => id).sort();

describe('la regla sobre los casos que comparte con el motor', () => {
  const usados = casos.filter((c) => !c.error && !c.solo_motor);
  test('quedan casos para comparar', () => expect(usados.length).toBeGreaterThan(25));
  test.each(usados.map((c) => [c.nombre, c] as const))('%s', (_n, c) => {
    const m = mesaDe(c.mesa);
    const pines = new Map<string, boolean>();
    for (const f of c.fijados) if (f.estado === 'dentro' || f.estado === 'fuera') pines.set(f.id, f.estado === 'dentro');
    const d = decidir(m, migrarControles<Controles>(c.controles), pines);
    expect(dentro(d)).toEqual(c.dentro_mesa ?? c.dentro);
  });
});

const base = (planos: Plano[], archivos = 1): Mesa => mesaDe({ durMin: 2, ajustes: RECOMENDADO, planos, archivos: Array.from({ length: archivos }, () => ({ estado: 'listo', c: 0 })) });
const bien = { mov: 0.9, foc: 0.9, luz: 0.9, exi: 0.9 };

describe('secuencias, orden y lecturas de la regla', () => {
  test('los ángulos de un discurso marcado a mano comparten su tramo en Seleccionados, como los apila la exportación', () => {
    // Three cameras film one speech from 100 s to 160 s of real time, each angle a little offset; then a shot.
    const m = base(
      [
        { id: 'a', a: 0, i: 100, f: 160, r: bien, o: 1, dm: true },
        { id: 'b', a: 1, i: 102, f: 158, r: bien, o: 2, dm: true },
        { id: 'c', a: 2, i: 98, f: 161, r: bien, o: 3, dm: true },
        { id: 'd', a: 0, i: 200, f: 205, r: bien, o: 4 },
      ],
      3,
    );
    const d = decidir(m, RECOMENDADO);
    expect(dentro(d)).toEqual(['a', 'b', 'c', 'd']);
    expect(d.corteTotal).toBe(63 + 5);
    expect(d.selX).toEqual(new Map([['a', 2], ['b', 4], ['c', 0], ['d', 63]]));
  });

  test('un ángulo que el plan apila sobre un discurso va en el bloque, donde lo pone la secuencia, aunque los relojes no coincidan', () => {
    // The close-up (b) marked as a speech, stacked by the plan over the street's piece (a) 3 s into the block; by
    // the clocks it is an hour away and the street is no speech: laid end to end it made the cut 80 s, not 43.
    const planos: Plano[] = [
      { id: 'x', a: 0, i: 0, f: 5, r: bien, o: 1 },
      { id: 'a', a: 0, i: 10, f: 50, r: bien, o: 2, en_bloque: 0 },
      { id: 'b', a: 1, i: 3600, f: 3640, r: bien, o: 3, dm: true, sobre: 'a', en_bloque: 3 },
      { id: 'd', a: 0, i: 60, f: 65, r: bien, o: 4 },
    ];
    const d = decidir(base(planos, 2), RECOMENDADO);
    expect(d.selX).toEqual(new Map([['x', 0], ['a', 5], ['b', 8], ['d', 48]]));
    expect(d.corteTotal).toBe(5 + 43 + 5);
    // Without its main piece in the cut, the angle is a shot of its own again.
    const sin = decidir(base(planos, 2), RECOMENDADO, new Map([['a', false]]));
    expect(sin.selX).toEqual(new Map([['x', 0], ['b', 5], ['d', 45]]));
    expect(sin.corteTotal).toBe(50);
    // An angle whose place in the edit order comes after other shots still stands in its block.
    const lejos = decidir(base(planos.map((q) => (q.id === 'b' ? { ...q, o: 9 } : q)), 2), RECOMENDADO);
    expect(lejos.selX).toEqual(new Map([['x', 0], ['a', 5], ['b', 8], ['d', 48]]));
    expect(lejos.corteTotal).toBe(53);
  });

  test('lo que duran y cuántos son los Seleccionados cuenta las fotos que el corte pasa, sin fila en la tabla', () => {
    // Selects of 3:14.7 with a 4 s photo read 3:10.7 on the workbench and in the export dialog; 7 chosen fragments
    // on the workbench where the summary, photo in, says 8.
    const planos: Plano[] = [{ id: 'a', a: 0, i: 0, f: 190.7, r: bien, o: 1 }];
    const con = decidir({ ...base(planos), fotos_s: 4, fotos_n: 1 }, RECOMENDADO);
    expect(con.corteSecuencia).toBeCloseTo(194.7, 6);
    expect([con.conteo, con.conteoSecuencia]).toEqual([1, 2]);
    for (const [fotos_s, fotos_n] of [[undefined, undefined], [0, 0], [-3, -1], [Number.NaN, Number.NaN], [0, 1.5]]) {
      const d = decidir({ ...base(planos), fotos_s, fotos_n }, RECOMENDADO);
      expect([d.corteTotal, d.corteSecuencia, d.conteoSecuencia]).toEqual([190.7, 190.7, 1]);
    }
  });

  test('selX, recX y camX tienden las piezas de las cámaras visibles; una cámara oculta no entra pero cuenta', () => {
    const m = base(
      [
        { id: 'a', a: 0, i: 0, f: 4, r: bien, o: 2 },
        { id: 'b', a: 0, i: 10, f: 13, r: bien, o: 1 },
        { id: 'c', a: 1, i: 5, f: 7, r: { ...bien, mov: 3 } },
        { id: 'd', a: 1, i: 20, f: 22, r: bien },
      ],
      2,
    );
    m.archivos[1].c = 1;
    const d = decidir(m, RECOMENDADO, new Map([['c', false], ['a', true]]));
    expect(d.selX).toEqual(new Map([['b', 0], ['d', 3], ['a', 5]]));
    expect(d.corteTotal).toBe(9);
    expect(d.recX).toEqual(new Map([['c', 0]]));
    expect(d.camX).toEqual(new Map([['a', 0], ['c', 4]]));
    const oculta = decidir(m, RECOMENDADO, new Map([['c', false]]), new Set([1]));
    expect([...oculta.selX.keys()]).toEqual(['b', 'a']);
    expect(oculta.recX.size).toBe(0);
    expect(oculta.conteo).toBe(3);
    expect(oculta.nFuera).toBe(1);
  });

  test('dos piezas sin posición entre la 3 y la 4 van justo después de 3.5, en orden de tiempo', () => {
    const m = base([
      { id: 'p3', a: 0, i: 0, f: 1, o: 3 },
      { id: 'x', a: 0, i: 2, f: 3, o: null },
      { id: 'y', a: 0, i: 4, f: 5 },
      { id: 'p4', a: 0, i: 6, f: 7, o: 4 },
    ]);
    const o = ordenEdicion(m, (p) => p.i);
    expect(o.get('x')!).toBeGreaterThan(3.5);
    expect(o.get('y')!).toBeGreaterThan(o.get('x')!);
    expect(o.get('y')!).toBeLessThan(3.501);
  });

  test('queFalta: foco, movimiento fuera de alcance, sólo a mano, fragmentos por rango', () => {
    const p = (r: Plano['r']): Plano => ({ id: 'p', a: 0, i: 0, f: 5, r });
    const [foc] = queFalta(p({ ...bien, foc: 1.3 }), 5, RECOMENDADO, 2, 0);
    expect(foc.k).toBe('foc');
    expect(foc.necesita).toBeCloseTo(0.693, 3);
    const [mov] = queFalta(p({ ...bien, mov: 2.1 }), 5, RECOMENDADO, 2, 0);
    expect(mov.necesita).toBeCloseTo(1.039, 3);
    expect(mov.necesita).toBeGreaterThan(1);
    expect(queFalta(p({ ...bien, exi: 9 }), 5, RECOMENDADO, 2, 0)).toEqual([{ k: undefined, necesita: 1 }]);
    expect(queFalta(p(null), 5, RECOMENDADO, 2, 0)).toEqual([{ k: undefined, necesita: 1 }]);
    expect(queFalta(p(bien), 5, { ...RECOMENDADO, frag: 0 }, 2, 1)).toEqual([{ k: 'frag', necesita: 1 / 3 }]);
    const [dur] = queFalta(p(bien), 3, { ...RECOMENDADO, dur: 0 }, 2, 0);
    expect(dur.k).toBe('dur');
    expect(dur.necesita).toBeCloseTo(0.5 - Math.log2(1.5) / 2 + 0.004, 6);
  });

  test('grupoDescarte: el grupo guardado, si no el primer control que falla', () => {
    const p = (x: Partial<Plano>): Plano => ({ id: 'p', a: 0, i: 0, f: 5, ...x });
    expect(grupoDescarte(p({ g: 'quitado', r: { ...bien, mov: 3 } }), RECOMENDADO)).toBe('quitado');
    expect(grupoDescarte(p({ r: { ...bien, luz: 3, exi: 3 } }), RECOMENDADO)).toBe('luz');
    expect(grupoDescarte(p({ r: { ...bien, exi: 3 } }), RECOMENDADO)).toBe('menos_interesante');
    expect(grupoDescarte(p({ r: null, corto: true }), RECOMENDADO)).toBeUndefined();
  });

  test('fijadosDe lee dentro y fuera y toma null por ausente', () => {
    const m = base([
      { id: 'a', a: 0, i: 0, f: 1, fijado: 'dentro' },
      { id: 'b', a: 0, i: 1, f: 2, fijado: 'fuera' },
      { id: 'c', a: 0, i: 2, f: 3, fijado: null },
    ]);
    expect(fijadosDe(m)).toEqual(new Map([['a', true], ['b', false]]));
  });

  test('una pieza con o null cuenta como sin posición', () => {
    const m = base([
      { id: 'a', a: 0, i: 0, f: 1, o: 3, r: bien },
      { id: 'b', a: 0, i: 5, f: 6, o: null, r: bien },
      { id: 'c', a: 0, i: 9, f: 10, o: 4, r: bien },
    ]);
    expect([...decidir(m, RECOMENDADO).selX.keys()]).toEqual(['a', 'b', 'c']);
  });
});
