import { describe, expect, test } from 'vitest';
import { RECOMENDADO } from './controles.ts';
import { ajustar, llegar } from './geometria.ts';
import { leerMesa } from './leer.ts';
import {
  cargarVistos,
  esVisto,
  marcarSinDiscursos,
  memoriaMesa,
  mirar,
  recordar,
  restaurar,
  revisados,
  sinDiscursosVisto,
  sumarTiempo,
  type Reloj,
} from './memoria.ts';
import { ModeloMesa } from './modelo.ts';

const bien = { mov: 0.9, foc: 0.9, luz: 0.9, exi: 0.9 };

function almacen(inicial: Record<string, string> = {}) {
  const m = new Map(Object.entries(inicial));
  return { getItem: (k: string) => m.get(k) ?? null, setItem: (k: string, v: string) => void m.set(k, v), m };
}

function modelo(pines = false) {
  const m = new ModeloMesa(
    leerMesa({
      version: 2,
      rev: 1,
      archivos: [
        { n: 'a.mp4', ruta: '/p/a.mp4', c: 0, t: 0, d: 60, estado: 'listo' },
        { n: 'b.mp4', ruta: '/p/b.mp4', c: 0, t: 100, d: 60, estado: 'listo' },
      ],
      camaras: [{}],
      planos: [
        { id: 'corta', a: 0, i: 0, f: 1.5, r: bien },
        { id: 'b1', a: 1, i: 10, f: 20, r: bien, fijado: pines ? 'dentro' : null },
      ],
      ajustes: RECOMENDADO,
      durMin: 2,
    })!,
    'es',
    () => {},
  );
  ajustar(m);
  llegar(m);
  return m;
}

describe('memoria de la mesa', () => {
  test('una pieza de 1,5 s es vista a los 0,75 s a velocidad normal y a los 0,375 s al doble', () => {
    const m = modelo();
    mirar(m, 'corta', 0.7, 1);
    expect(esVisto(m, 'corta')).toBe(false);
    mirar(m, 'corta', 0.05, 1);
    expect(esVisto(m, 'corta')).toBe(true);
    const n = modelo();
    mirar(n, 'corta', 0.375, 2);
    expect(esVisto(n, 'corta')).toBe(true);
    expect(revisados(n)).toEqual({ vistos: 1, total: 2 });
  });

  test('los vistos guardados cuentan como vistos', () => {
    const a = almacen({ 'vion.vistos': JSON.stringify({ '/p': ['b1'], '/otro': ['x'] }) });
    const m = modelo();
    cargarVistos(m, '/p', a);
    expect(revisados(m).vistos).toBe(1);
  });

  test('recordar y restaurar: vista, archivo y desplazamiento, zoom y selección que aún existe', () => {
    const m = modelo();
    m.vista = 'completa';
    m.cabezal = 75;
    m.sel = new Set(['b1']);
    m.pxs *= 3;
    const r = recordar(m);
    expect(r).toMatchObject({ v: 'completa', ruta: '/p/b.mp4', off: 15, sel: ['b1'] });
    const n = modelo();
    expect(restaurar(n, JSON.parse(JSON.stringify(r)))).toBe(true);
    expect(n.cabezal).toBeCloseTo(75, 6);
    expect(n.pxs).toBeCloseTo(m.pxs, 6);
    expect([...n.sel]).toEqual(['b1']);
    const o = modelo();
    expect(restaurar(o, { v: 'rara', sel: ['no-esta'], ruta: null, off: 0, vis: 0 })).toBe(false);
    expect(o.vista).toBe('completa');
    expect(o.sel.size).toBe(0);
  });

  test('una posición guardada en cambios sin pines se queda recordada para cuando vuelvan', () => {
    const m = modelo();
    expect(restaurar(m, { v: 'cambios', ruta: '/p/b.mp4', off: 12, vis: 0, sel: [], foco: null })).toBe(true);
    expect(m.vista).toBe('cambios');
    expect(m.refVacia).toEqual({ a: 1, off: 12 });
  });

  test('el tiempo trabajado sólo suma a una entrada que existe; una escritura que falla no rompe nada', () => {
    const a = almacen({ 'vion.tiempoMesa': JSON.stringify({ '/p': { s: 10, mat: 0 } }) });
    sumarTiempo('/p', 60, 3600, a);
    sumarTiempo('/nuevo', 60, 3600, a);
    expect(JSON.parse(a.m.get('vion.tiempoMesa')!)).toEqual({ '/p': { s: 70, mat: 3600 } });
    const roto = { getItem: () => null, setItem: () => { throw new Error('lleno'); } };
    expect(() => sumarTiempo('/p', 5, 1, roto)).not.toThrow();
  });

  test('el escritor de 3 s y la cuenta de 5 s sobre un reloj inyectado', () => {
    let ahora = 0;
    const tareas: { ms: number; f: () => void; prox: number; viva: boolean }[] = [];
    let activa = true;
    const reloj: Reloj = {
      ahora: () => ahora,
      cada: (ms, f) => {
        const t = { ms, f, prox: ahora + ms, viva: true };
        tareas.push(t);
        return () => void (t.viva = false);
      },
      activa: () => activa,
    };
    const avanzar = (ms: number) => {
      const fin = ahora + ms;
      for (;;) {
        const t = tareas.filter((x) => x.viva && x.prox <= fin).sort((x, y) => x.prox - y.prox)[0];
        if (!t) break;
        ahora = t.prox;
        t.prox += t.ms;
        t.f();
      }
      ahora = fin;
    };
    const a = almacen({ 'vion.tiempoMesa': JSON.stringify({ '/p': { s: 0, mat: 0 } }) });
    const m = modelo();
    const escrituras = () => [...a.m.keys()];
    const mem = memoriaMesa(m, '/p', reloj, () => 120, a);
    avanzar(3000);
    expect(escrituras()).toEqual(expect.arrayContaining(['vion.recuerdo', 'vion.vistos']));
    const recuerdo = a.m.get('vion.recuerdo');
    avanzar(3000);
    expect(a.m.get('vion.recuerdo')).toBe(recuerdo);
    mem.actividad();
    avanzar(60_000);
    expect(JSON.parse(a.m.get('vion.tiempoMesa')!)['/p']).toEqual({ s: 60, mat: 120 });
    avanzar(200_000);
    expect(JSON.parse(a.m.get('vion.tiempoMesa')!)['/p'].s).toBe(120);
    mem.actividad();
    activa = false;
    avanzar(10_000);
    activa = true;
    avanzar(10_000);
    mem.cerrar();
    expect(JSON.parse(a.m.get('vion.tiempoMesa')!)['/p'].s).toBe(130);
  });
});

describe('el aviso de que no se halló ningún discurso', () => {
  test('se dice hasta que se cierra, por proyecto; lo demás guardado queda', () => {
    const a = almacen({ 'vion.sinDiscursos': JSON.stringify({ '/otro': true }) });
    expect(sinDiscursosVisto('/p', a)).toBe(false);
    marcarSinDiscursos('/p', a);
    expect(sinDiscursosVisto('/p', a)).toBe(true);
    expect(JSON.parse(a.m.get('vion.sinDiscursos')!)).toEqual({ '/otro': true, '/p': true });
    expect(sinDiscursosVisto('/p', almacen({ 'vion.sinDiscursos': '[true]' }))).toBe(false);
  });
});
