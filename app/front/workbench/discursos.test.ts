import { describe, expect, test, vi } from 'vitest';
import { RECOMENDADO } from './controles.ts';
import { angulosDe, cambiarADiscurso, coberturaParcial, colorDe, confirmarSugeridos, decidirDiscurso, permisoDiscurso, quitarDeDiscursos, quitarPieza, sinDecidir, teclaPanel } from './discursos.ts';
import { leerMesa } from './leer.ts';
import { ModeloMesa } from './modelo.ts';
import type { Discurso } from './tipos.ts';

function tabla(rev: number, discursos: unknown[]) {
  return leerMesa({
    version: 2,
    rev,
    archivos: [
      { n: 'a.mp4', ruta: '/a.mp4', c: 0, t: 10, d: 60, estado: 'listo' },
      { n: 'b.mp4', ruta: '/b.mp4', c: 1, t: 20, d: 30, estado: 'listo' },
      { n: 'c.mp4', ruta: '/c.mp4', c: 0, t: 5, d: 40, estado: 'listo' },
    ],
    camaras: [{}, {}],
    planos: [],
    discursos,
    ajustes: RECOMENDADO,
    durMin: 2,
  })!;
}

const dos = { id: 'd1', estado: 'sugerido', archivos: [0, 1], vfs: ['/a.mp4', '/b.mp4'], mic: 'verde', inicio: 10 };
const duda = { id: 'd2', estado: 'dudoso', strong: false, archivos: [2], vfs: ['/c.mp4'], mic: 'gris', inicio: 5 };

function modelo() {
  const m = new ModeloMesa(tabla(1, [dos, duda]), 'es', () => {});
  const alDiscurso = vi.fn();
  m.alDiscurso = alDiscurso;
  return { m, alDiscurso };
}

describe('discursos en la mesa', () => {
  test('decidir sí una fila de dos archivos manda las dos rutas en verdadero en un solo mapa; deshacer las deja indecisas', () => {
    const { m, alDiscurso } = modelo();
    decidirDiscurso(m, 'd1', true);
    expect(alDiscurso).toHaveBeenCalledWith({ '/a.mp4': true, '/b.mp4': true });
    expect(m.datos.discursos.find((d) => d.id === 'd1')!.estado).toBe('si');
    expect((m.discBase as Discurso[]).find((d) => d.id === 'd1')!.estado).toBe('sugerido');
    m.deshacer();
    expect(alDiscurso).toHaveBeenLastCalledWith({ '/a.mp4': null, '/b.mp4': null });
    expect(sinDecidir(m)).toBe(2);
  });

  test('indeciso sobre un dudoso no fuerte deja dudoso y no anota nada', () => {
    const { m, alDiscurso } = modelo();
    expect(decidirDiscurso(m, 'd2', null)).toBeUndefined();
    expect(m.hist).toHaveLength(0);
    expect(alDiscurso).not.toHaveBeenCalled();
    expect(confirmarSugeridos(m)).toHaveLength(1);
  });

  test('una revisión olvida la decisión local igual a la del motor, o ambas indecisas; otra queda encima', () => {
    const { m } = modelo();
    decidirDiscurso(m, 'd1', true);
    decidirDiscurso(m, 'd2', false);
    m.reemplazarDatos(tabla(2, [{ ...dos, estado: 'si' }, duda]));
    expect([...m.discTocados.keys()]).toEqual(['d2']);
    expect(m.datos.discursos.map((d) => [d.id, d.estado])).toEqual([['d2', 'no'], ['d1', 'si']]);
    decidirDiscurso(m, 'd2', null);
    m.reemplazarDatos(tabla(3, [{ ...dos, estado: 'si' }, { ...duda, estado: 'sugerido' }]));
    expect(m.discTocados.size).toBe(0);
  });

  test('un rechazo de decisiones devuelve el estado del motor a los discursos con esas rutas', () => {
    const { m } = modelo();
    decidirDiscurso(m, 'd1', false);
    decidirDiscurso(m, 'd2', true);
    m.revertir('discursos', { '/b.mp4': false });
    expect(m.datos.discursos.map((d) => [d.id, d.estado])).toEqual([['d2', 'si'], ['d1', 'sugerido']]);
  });

  test('colores: pieza con micrófono, mics, ámbar de uno a mano, el del discurso; cobertura 2 de 3', () => {
    const d = { id: 'x', estado: 'si', strong: true, mic: 'gris', mics: { '/b': 'ambar' }, vfs: ['/a', '/b', '/c'], piezas: [{ v: '/a', mic: true }] } as unknown as Discurso;
    expect(['/a', '/b', '/c'].map((r) => colorDe(d, r))).toEqual(['verde', 'ambar', 'gris']);
    expect(colorDe({ ...d, manual: true, mic: 'verde' } as Discurso, '/c')).toBe('ambar');
    expect(coberturaParcial({ ...d, mics: { '/b': 'verde' } } as Discurso)).toEqual({ verdes: 2, total: 3 });
  });

  test('marcar como discurso: la fila del motor cede ante la marcada a mano; un fallo avisa y no cambia nada', async () => {
    const { m } = modelo();
    const toast = vi.fn();
    m.toast = toast;
    // The engine lists every record as id and pieces: the one just marked shows, with its file.
    m.alManual = vi.fn(async () => ({ tipo: 'resultado', cambiados: ['m1'], manuales: [{ id: 'm0', piezas: [{ video_file: '/z.mp4' }] }, { id: 'm1', piezas: [{ video_file: '/b.mp4', por: 'usuario' }] }], sumados: [] }));
    expect(await cambiarADiscurso(m, [1])).toBe(true);
    expect(m.datos.discursos.map((d) => d.id)).toEqual(['d2', 'm1']);
    expect(m.datos.discursos.find((d) => d.id === 'm1')?.archivos).toEqual([1]);
    expect(toast).toHaveBeenLastCalledWith('discursoManual', 'b.mp4', 0);
    const { m: n } = modelo();
    n.toast = toast;
    n.alManual = () => Promise.reject(new Error('interno'));
    expect(await cambiarADiscurso(n, [1])).toBe(false);
    expect(toast).toHaveBeenLastCalledWith('discursoNoMarcado');
    expect(n.datos.discursos).toHaveLength(2);
    expect(n.hist).toHaveLength(0);
  });

  test('teclas del panel: izquierda no decide una fila marcada a mano', () => {
    const fila = { id: 'd1', manual: false } as unknown as Discurso;
    expect(teclaPanel({ key: 'ArrowRight', shift: false, comando: false }, fila)).toEqual({ tipo: 'decidir', id: 'd1', valor: true });
    expect(teclaPanel({ key: 'ArrowLeft', shift: false, comando: false }, { ...fila, manual: true } as Discurso)).toBeUndefined();
    expect(teclaPanel({ key: 'z', shift: false, comando: true }, fila)).toEqual({ tipo: 'deshacer' });
    expect(teclaPanel({ key: 'ArrowLeft', shift: false, comando: false }, fila, true)).toBeUndefined();
  });
});

describe('quitar de discurso', () => {
  test('uno marcado a mano y uno del motor en una entrada; deshacer devuelve los dos', async () => {
    const { quitarDiscursosDe } = await import('./discursos.ts');
    const m = new ModeloMesa(
      tabla(1, [dos, { id: 'm1', estado: 'si', manual: true, archivos: [2], vfs: ['/c.mp4'], mic: 'gris', inicio: 5, piezas: [{ v: '/c.mp4', n: 'c.mp4', por: 'usuario' }] }]),
      'es',
      () => {},
    );
    const toast = vi.fn();
    m.toast = toast;
    m.alDiscurso = vi.fn();
    m.alManual = vi.fn(async () => undefined);
    const e = quitarDiscursosDe(m, [0, 2])!;
    expect(e.map((c) => c.tipo)).toEqual(['manual', 'discurso']);
    expect(m.hist).toHaveLength(1);
    expect(toast).toHaveBeenLastCalledWith('discursoQuitado', 2);
    expect(m.alDiscurso).toHaveBeenCalledWith({ '/a.mp4': false, '/b.mp4': false });
    expect(m.alManual).toHaveBeenCalledWith({ poner: [{ id: 'm1', piezas: [] }] });
    expect(m.datos.discursos.map((d) => [d.id, d.estado])).toEqual([['d1', 'no']]);
    m.deshacer();
    expect(m.datos.discursos.map((d) => [d.id, d.estado]).sort()).toEqual([['d1', 'sugerido'], ['m1', 'si']]);
  });
});

describe('quitar piezas y discursos marcados a mano; ángulos; lo que permite la selección', () => {
  const aMano = {
    id: 'm1', estado: 'si', manual: true, archivos: [1, 2], vfs: ['/b.mp4', '/c.mp4'], mic: 'gris', inicio: 5,
    piezas: [{ v: '/c.mp4', n: 'c.mp4', por: 'usuario' }, { v: '/b.mp4', n: 'b.mp4', por: 'continua', regla: 'voz', hueco_s: 1.5 }],
  };
  const conPlanos = (discursos: unknown[], estados: string[] = ['listo', 'listo', 'listo']) =>
    new ModeloMesa(
      leerMesa({
        version: 2, rev: 1,
        archivos: ['a', 'b', 'c'].map((n, k) => ({ n: `${n}.mp4`, ruta: `/${n}.mp4`, c: k % 2, t: k * 100, d: 60, estado: estados[k] })),
        camaras: [{}, {}],
        planos: [
          { id: 'pa', a: 0, i: 0, f: 10, e: true, r: { mov: 0.9, foc: 0.9, luz: 0.9, exi: 0.9 } },
          { id: 'pb', a: 1, i: 0, f: 10, e: false, r: { mov: 3, foc: 0.9, luz: 0.9, exi: 0.9 } },
          { id: 'pc', a: 2, i: 0, f: 10, e: true, h: true, prot: true, r: null },
        ],
        discursos, ajustes: RECOMENDADO, durMin: 2,
      })!,
      'es',
      () => {},
    );

  test('quitarPieza deja la lista más corta en una entrada y manda poner; la respuesta del motor reemplaza la lista si no cambió', async () => {
    const m = conPlanos([aMano]);
    let responder!: (r: unknown) => void;
    m.alManual = vi.fn(() => new Promise((r) => (responder = r))) as never;
    const e = quitarPieza(m, 'm1', '/b.mp4')!;
    expect(e).toHaveLength(1);
    expect(m.hist).toHaveLength(1);
    expect(m.alManual).toHaveBeenCalledWith({ poner: [{ id: 'm1', piezas: [{ video_file: '/c.mp4', por: 'usuario' }] }] });
    expect(m.datos.discursos[0].archivos).toEqual([2]);
    responder({ tipo: 'resultado', manuales: [{ id: 'm1', piezas: [{ video_file: '/c.mp4', por: 'usuario', regla: 'pegado' }] }] });
    await Promise.resolve();
    await Promise.resolve();
    expect((m.datos.discursos[0].piezas ?? []).map((p) => p.regla)).toEqual(['pegado']);
    expect(quitarPieza(m, 'm1', '/nada.mp4')).toBeUndefined();
    m.deshacer();
    expect(m.datos.discursos[0].archivos).toEqual([2, 1]);
    expect(m.alManual).toHaveBeenLastCalledWith({ poner: [{ id: 'm1', piezas: [{ video_file: '/c.mp4', por: 'usuario' }, { video_file: '/b.mp4', por: 'continua', regla: 'voz', hueco_s: 1.5 }] }] });
  });

  test('quitarDeDiscursos vacía los marcados a mano nombrados, en una entrada; una respuesta tardía no pisa un cambio posterior', async () => {
    const m = conPlanos([aMano, dos]);
    const respuestas: ((r: unknown) => void)[] = [];
    m.alManual = vi.fn(() => new Promise((r) => respuestas.push(r))) as never;
    expect(quitarDeDiscursos(m, ['d1'])).toBeUndefined();
    quitarDeDiscursos(m, ['m1']);
    expect(m.hist).toHaveLength(1);
    expect(m.datos.discursos.map((d) => d.id)).toEqual(['d1']);
    m.deshacer();
    respuestas[0]({ tipo: 'resultado', manuales: { m1: [] } });
    await Promise.resolve();
    await Promise.resolve();
    expect(m.datos.discursos.map((d) => d.id)).toContain('m1');
  });

  test('ángulos: apilado, traído y fuera; los de un archivo que no está o sin piezas conocidas no se muestran', () => {
    const m = conPlanos([]);
    const d = {
      id: 'x', estado: 'si', strong: true, mic: 'gris',
      angulos: [
        { a: 0, ids: ['pa'], dentro: true, metodo: 'audio', confianza: 0.9 },
        { a: 2, ids: ['pc'], dentro: false },
        { a: 1, ids: ['pb'], dentro: true },
        { a: 9, ids: ['pa'], dentro: true },
        { a: 1, ids: ['desconocida'], dentro: true },
      ],
    } as unknown as Discurso;
    const r = angulosDe(m, d);
    expect(r.lista.map((x) => [x.a, x.estado])).toEqual([[0, 'apilado'], [2, 'traido'], [1, 'fuera']]);
    expect(r.cuenta).toBe(2);
    expect(angulosDe(m, { ...d, angulos: [] }).cuenta).toBe(0);
  });

  test('ángulos: la cuenta es de cámaras, como la del resumen y el informe de confianza', () => {
    // A speech on Canon A (its take goes on in a second file), with Sony B, Close C (one take in two files) and a
    // phone stacked over it: four cameras, "Ángulos: 4", whatever the files.
    const archivos = [['canon1', 0], ['canon2', 0], ['sony', 1], ['close1', 2], ['close2', 2], ['phone', 3]] as const;
    const m = new ModeloMesa(
      leerMesa({
        version: 2, rev: 1,
        archivos: archivos.map(([n, c], k) => ({ n: `${n}.mp4`, ruta: `/${n}.mp4`, c, t: k * 10, d: 60, estado: 'listo' })),
        camaras: [{}, {}, {}, {}],
        planos: archivos.map(([n], a) => ({ id: n, a, i: 0, f: 10, e: true, h: true, r: null, sobre: a > 0 ? 'canon1' : null })),
        discursos: [], ajustes: RECOMENDADO, durMin: 2,
      })!,
      'es',
      () => {},
    );
    const d = {
      id: 'x', estado: 'si', strong: true, mic: 'gris', archivos: [0],
      angulos: archivos.slice(1).map(([n], k) => ({ a: k + 1, ids: [n], dentro: true, metodo: 'audio' })),
    } as unknown as Discurso;
    expect(angulosDe(m, d)).toMatchObject({ cuenta: 4 });
    expect(angulosDe(m, d).lista).toHaveLength(5);
    // As the engine lists them, one row per other camera: Close C's take is one row over both files, so the list
    // under "Ángulos: 4" holds the three other cameras, and removing that row takes the whole take out as one angle.
    const toast = vi.fn();
    m.toast = toast;
    const porCamara = {
      ...d,
      angulos: [
        { a: 2, ids: ['sony'], dentro: true, metodo: 'audio' },
        { a: 3, ids: ['close1', 'close2'], dentro: true, metodo: 'reloj' },
        { a: 5, ids: ['phone'], dentro: true, metodo: 'audio' },
      ],
    } as unknown as Discurso;
    const r = angulosDe(m, porCamara);
    expect(r.cuenta).toBe(4);
    expect(r.lista.map((x) => [x.a, x.estado])).toEqual([[2, 'apilado'], [3, 'apilado'], [5, 'apilado']]);
    m.aplicar(r.lista[1].ids, false);
    expect(toast).toHaveBeenLastCalledWith('anguloQuitado', 1);
    expect([m.dec.el.get('close1'), m.dec.el.get('close2')]).toEqual([false, false]);
    expect(angulosDe(m, porCamara)).toMatchObject({ cuenta: 3, lista: [{ estado: 'apilado' }, { a: 3, estado: 'fuera' }, { estado: 'apilado' }] });
    // Two cameras removed at once are two angles.
    m.aplicar(['sony', 'phone'], false);
    expect(toast).toHaveBeenLastCalledWith('anguloQuitado', 2);
  });

  test('ángulos: las cámaras de los archivos propios del discurso cuentan, como en el resumen', () => {
    // Two toasts found on Canon A's split take, Sony B's and Close C's files, gathered under one speech; a phone
    // stacked over it. Its rows name Sony B, Canon A, Close C and the phone: "Ángulos: 4", not 2.
    const archivos = [['canon1', 0], ['canon2', 0], ['sony1', 1], ['sony2', 1], ['close1', 2], ['close2', 2], ['phone', 3]] as const;
    const m = new ModeloMesa(
      leerMesa({
        version: 2, rev: 1,
        archivos: archivos.map(([n, c], k) => ({ n: `${n}.mp4`, ruta: `/${n}.mp4`, c, t: k * 10, d: 60, estado: 'listo' })),
        camaras: [{}, {}, {}, {}],
        planos: archivos.map(([n], a) => ({ id: n, a, i: 0, f: 10, e: true, h: true, r: null, sobre: a !== 1 ? 'canon2' : null })),
        discursos: [], ajustes: RECOMENDADO, durMin: 2,
      })!,
      'es',
      () => {},
    );
    const d = {
      id: 'x', estado: 'si', strong: true, mic: 'verde', archivos: [1, 3, 2, 4, 5, 0],
      angulos: [
        { a: 2, ids: ['sony1'], dentro: true, metodo: 'microfono' },
        { a: 0, ids: ['canon1'], dentro: true, metodo: 'microfono' },
        { a: 4, ids: ['close1'], dentro: true, metodo: 'microfono' },
        { a: 6, ids: ['phone'], dentro: true, metodo: 'audio' },
      ],
    } as unknown as Discurso;
    expect(angulosDe(m, d)).toMatchObject({ cuenta: 4 });
    expect(angulosDe(m, d).lista).toHaveLength(4);
    m.aplicar(['phone'], false);
    expect(angulosDe(m, d).cuenta).toBe(3);
    // A camera whose own files have all left the cut is no angle any more.
    m.aplicar(['sony1', 'sony2'], false);
    expect(angulosDe(m, d).cuenta).toBe(2);
  });

  test.each([
    ['un archivo fuera de discurso y listo', { piezas: ['pa'] }, [], { cambiar: { n: 1, activa: true } }],
    ['un archivo en un discurso que cuenta', { piezas: ['pc'] }, [{ id: 'd', estado: 'si', archivos: [2], vfs: ['/c.mp4'], mic: 'gris' }], { quitar: { n: 1, activa: true } }],
    ['uno en discurso y otro no', { piezas: ['pa', 'pc'] }, [{ id: 'd', estado: 'sugerido', archivos: [2], vfs: ['/c.mp4'], mic: 'gris' }], { cambiar: { n: 1, activa: true }, quitar: { n: 1, activa: true } }],
    ['una pieza de discurso suelta (su fila dice no) impide cambiar', { piezas: ['pa', 'pc'] }, [{ id: 'd', estado: 'no', archivos: [2], vfs: ['/c.mp4'], mic: 'gris' }], { cambiar: { n: 2, activa: false } }],
    ['un archivo por archivo', { archivo: 1 }, [], { cambiar: { n: 1, activa: true } }],
    ['nada elegido', { piezas: [] }, [], {}],
  ])('lo que permite la selección: %s', (_, sel, filas, esperado) => {
    const m = conPlanos(filas);
    const { marcables: _m, ...r } = permisoDiscurso(m, sel);
    expect(r).toEqual(esperado);
  });

  test('un archivo analizándose no se marca; una fila con un archivo analizándose no se quita; todo apagado en vuelo', () => {
    const m = conPlanos([{ id: 'd', estado: 'si', archivos: [0, 2], vfs: ['/a.mp4', '/c.mp4'], mic: 'gris' }], ['analizando', 'analizando', 'listo']);
    expect(permisoDiscurso(m, { piezas: ['pb'] }).cambiar).toEqual({ n: 0, activa: false });
    expect(permisoDiscurso(m, { piezas: ['pc'] }).quitar).toEqual({ n: 1, activa: false });
    const n = conPlanos([]);
    n.marcando = true;
    expect(permisoDiscurso(n, { piezas: ['pa'] }).cambiar).toEqual({ n: 1, activa: false });
  });
});
