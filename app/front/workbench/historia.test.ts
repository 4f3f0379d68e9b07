import { describe, expect, test, vi } from 'vitest';
import { RECOMENDADO } from './controles.ts';
import { leerMesa } from './leer.ts';
import { ModeloMesa } from './modelo.ts';
import { fijos } from './ajustes.ts';

const bien = { mov: 0.9, foc: 0.9, luz: 0.9, exi: 0.9 };

function modelo() {
  const m = leerMesa({
    version: 2,
    rev: 1,
    archivos: [
      { n: 'a.mp4', ruta: '/a.mp4', c: 0, t: 0, d: 60, estado: 'listo' },
      { n: 'b.mp4', ruta: '/b.mp4', c: 1, t: 0, d: 60, estado: 'listo' },
    ],
    camaras: [{}, {}],
    planos: [
      { id: 'p1', a: 0, i: 0, f: 5, r: bien },
      { id: 'p2', a: 0, i: 10, f: 15, r: bien },
      { id: 'p3', a: 0, i: 20, f: 25, r: { ...bien, mov: 3 } },
      { id: 'p4', a: 1, i: 0, f: 5, r: bien },
      { id: 'p5', a: 1, i: 10, f: 15, r: bien },
      { id: 's1', a: 1, i: 20, f: 25, r: bien, h: true },
      { id: 's2', a: 1, i: 30, f: 35, r: bien, h: true },
    ],
    ajustes: RECOMENDADO,
    durMin: 2,
  })!;
  const modelo = new ModeloMesa(m, 'es', () => {});
  const toast = vi.fn();
  const fijar = vi.fn();
  modelo.toast = toast;
  modelo.alFijar = fijar;
  return { m: modelo, toast, fijar };
}

describe('pines e historia', () => {
  test('fijar fuera una pieza ya fuera crea el pin; soltar sin pines no hace nada', () => {
    const { m, toast, fijar } = modelo();
    expect(m.dec.el.get('p3')).toBe(false);
    m.aplicar(['p3'], false);
    expect(m.manual.get('p3')).toBe(false);
    expect(toast).toHaveBeenLastCalledWith('quitaste', 1);
    expect(fijar).toHaveBeenLastCalledWith([{ video_file: '/a.mp4', start: 20, end: 25, estado: 'fuera' }]);
    toast.mockClear();
    expect(m.aplicar(['p1', 'p2'], undefined)).toBeUndefined();
    expect(toast).not.toHaveBeenCalled();
    expect(m.hist).toHaveLength(1);
  });

  // Two pieces of one speech are one speech; an angle stacked over a speech is no speech of its own.
  test('quitar dos piezas de un discurso y una más da protegidoQuitado (1, 1); quitar un ángulo, anguloQuitado', () => {
    const { m, toast } = modelo();
    m.aplicar(['s1', 's2', 'p4'], false);
    expect(toast).toHaveBeenLastCalledWith('protegidoQuitado', 1, 1);
    const s2 = m.datos.planos.find((p) => p.id === 's2')!;
    s2.dc = 'm1';
    m.aplicar(['s1', 's2'], undefined);
    m.aplicar(['s1', 's2'], false);
    expect(toast).toHaveBeenLastCalledWith('protegidoQuitado', 2, 0);
    m.aplicar(['s2'], undefined);
    s2.sobre = 's1';
    m.aplicar(['s2'], false);
    expect(toast).toHaveBeenLastCalledWith('anguloQuitado', 1);
  });

  test('un trazo de cinco piezas es una entrada y una lista; deshacer manda el antes al revés, rehacer el después sin aviso', () => {
    const { m, toast, fijar } = modelo();
    m.aplicar(['p3'], true);
    fijar.mockClear();
    m.aplicar(['p1', 'p2', 'p3', 'p4', 'p5'], false);
    expect(m.hist).toHaveLength(2);
    expect(fijar).toHaveBeenCalledTimes(1);
    expect(fijar.mock.calls[0][0]).toHaveLength(5);
    expect(m.tocados).toEqual(new Set(['p1', 'p2', 'p3', 'p4', 'p5']));
    m.deshacer();
    expect(toast).toHaveBeenLastCalledWith('deshecho');
    const antes = fijar.mock.calls[1][0] as { start: number; video_file: string; estado: string }[];
    expect(antes.map((c) => [c.video_file, c.start, c.estado])).toEqual([
      ['/b.mp4', 10, 'libre'],
      ['/b.mp4', 0, 'libre'],
      ['/a.mp4', 20, 'dentro'],
      ['/a.mp4', 10, 'libre'],
      ['/a.mp4', 0, 'libre'],
    ]);
    expect(m.manual).toEqual(new Map([['p3', true]]));
    toast.mockClear();
    // The status line says the redo, never the last undo's "nothing to undo" any more.
    m.rehacer();
    expect(toast).toHaveBeenCalledWith('rehecho');
    expect((fijar.mock.calls[2][0] as { estado: string }[]).every((c) => c.estado === 'fuera')).toBe(true);
    expect(m.dec.el.get('p1')).toBe(false);
  });

  test('un lote de fijar rechazado deja ver los pines del motor en lo que cubría; otros archivos siguen como los puso el usuario', () => {
    const { m } = modelo();
    m.aplicar(['p1', 'p4'], false);
    m.revertir('fijar', [{ video_file: '/a.mp4', start: 0, end: 5, estado: 'fuera' }]);
    expect(m.manual.has('p1')).toBe(false);
    expect(m.manual.get('p4')).toBe(false);
    expect(m.tocados).toEqual(new Set(['p4']));
  });

  test('el cambio de ángulo fija la otra pieza dentro y la actual fuera, en una entrada', () => {
    const { m, fijar } = modelo();
    m.aplicar(['p3'], false);
    m.cambiarAngulo('p3', 'p4');
    expect(m.hist.at(-1)).toHaveLength(2);
    expect(fijar.mock.calls.at(-1)![0].map((c: { estado: string }) => c.estado)).toEqual(['dentro', 'fuera']);
    m.cambiarAngulo('p2', 's1');
    expect(m.hist.at(-1)).toHaveLength(1);
  });
  // One thing under one name: the buttons ("Quitar 2"), the toast, the pinned list and the clip list all count the
  // table's pieces, also after a rebuild cut one in two.
  test('una quita sobre dos piezas que se tocan cuenta dos, como el botón; la tabla nueva cuenta sus piezas', () => {
    const { m, toast } = modelo();
    m.datos.planos.find((p) => p.id === 'p2')!.i = 5;
    m.aplicar(['p1', 'p2'], false);
    expect(toast).toHaveBeenLastCalledWith('quitaste', 2);
    expect(fijos(m)).toMatchObject({ sumados: 0, quitados: 2 });
    const planos = m.datos.planos.flatMap((p) => (p.id === 'p1' ? [{ ...p, id: 'p1a', f: 2.5, fijado: 'fuera' }, { ...p, id: 'p1b', i: 2.5, fijado: 'fuera' }] : [{ ...p, fijado: p.id === 'p2' ? 'fuera' : undefined }]));
    m.reemplazarDatos(leerMesa({ ...m.datos, version: 2, rev: 2, planos, discursos: [] })!);
    expect(fijos(m)).toMatchObject({ sumados: 0, quitados: 3 });
    m.aplicar(['p4'], false);
    expect(fijos(m)).toMatchObject({ sumados: 0, quitados: 4 });
  });

  // A rebuild between edits cuts the pieces again (a marked speech splits its file's pieces at its edges): every edit
  // still undoes, newest first, on the pieces that now cover it.
  test.each([
    { nombre: 'quitar, rehacer la tabla, mover', pasos: ['quitar', 'rehacer', 'mover'] },
    { nombre: 'marcar, rehacer, desmarcar, rehacer, quitar, rehacer, mover', pasos: ['marcar', 'rehacer', 'desmarcar', 'rehacer', 'quitar', 'rehacer', 'mover'] },
    { nombre: 'quitar, mover, rehacer', pasos: ['quitar', 'mover', 'rehacer'] },
    { nombre: 'marcar, quitar, rehacer, desmarcar', pasos: ['marcar', 'quitar', 'rehacer', 'desmarcar'] },
  ])('deshacer en orden inverso con reconstrucciones entre medio: $nombre', ({ pasos }) => {
    const { m, fijar } = modelo();
    m.alManual = () => undefined;
    const piezas = [{ v: '/a.mp4', n: 'a.mp4', por: 'usuario' }];
    let rev = 1;
    let cortes = 1;
    const hechos: string[] = [];
    for (const paso of pasos) {
      if (paso === 'rehacer') {
        // The same files, the pieces of a.mp4 cut in two each time, the engine's pins on the new pieces.
        cortes *= 2;
        const fuera = new Set([...m.manual].filter(([, v]) => v === false).map(([id]) => id));
        const planos = m.datos.planos.flatMap((p) => {
          const fijado = fuera.has(p.id) ? 'fuera' : undefined;
          if (p.a !== 0) return [{ ...p, fijado }];
          const mitad = (p.i + p.f) / 2;
          return [
            { ...p, id: `${p.id}.${cortes}a`, f: mitad, fijado },
            { ...p, id: `${p.id}.${cortes}b`, i: mitad, fijado },
          ];
        });
        m.reemplazarDatos(leerMesa({ ...m.datos, version: 2, rev: ++rev, planos, discursos: [] })!);
        continue;
      }
      if (paso === 'quitar') m.aplicar(m.datos.planos.filter((p) => p.a === 0 && p.f <= 5).map((p) => p.id), false);
      else if (paso === 'mover') {
        m.moverAjustes({ ...m.aj, mov: 0.2 });
        m.anotarAjustes();
      } else m.nuevaEntrada([{ tipo: 'manual', id: 'h1', antes: paso === 'marcar' ? [] : piezas, despues: paso === 'marcar' ? piezas : [] }]);
      hechos.push(paso);
    }
    expect(m.hist).toHaveLength(hechos.length);
    for (const paso of [...hechos].reverse()) {
      fijar.mockClear();
      const e = m.hist.at(-1)!;
      expect(m.deshacer()).toBe(true);
      if (paso === 'quitar') {
        expect(e.every((c) => c.tipo === 'pin')).toBe(true);
        const a = m.datos.planos.filter((p) => p.a === 0 && p.f <= 5);
        expect(a.every((p) => !m.manual.has(p.id))).toBe(true);
        expect(fijar.mock.calls.flat(2).map((x) => (x as { estado: string }).estado)).toEqual(a.map(() => 'libre'));
      } else if (paso === 'mover') expect(m.aj.mov).toBe(RECOMENDADO.mov);
      else expect(e).toMatchObject([{ tipo: 'manual', despues: paso === 'marcar' ? piezas : [] }]);
    }
    expect(m.deshacer()).toBe(false);
  });
});

describe('direcciones de las miniaturas', () => {
  test('una rebanada del paquete, una JPEG suelta, nada', async () => {
    const { ponerPuerta } = await import('../nucleo/shell.ts');
    const { cargarBaseMedios, ponerResolutor, urlMedio } = await import('../nucleo/puente.ts');
    ponerPuerta({ invocar: async () => 'http://127.0.0.1:9/tok', facilidad: async () => undefined, escuchar: async () => () => {} });
    ponerResolutor(undefined);
    await cargarBaseMedios();
    const { m } = modelo();
    m.ui.carpeta = '/p/Boda';
    m.ui.url = urlMedio;
    expect(m.urlDe('miniaturas/hoja-1.mjpeg#100-20')).toBe(`http://127.0.0.1:9/tok/${encodeURIComponent('/p/Boda/miniaturas/hoja-1.mjpeg')}?r=100-20`);
    expect(m.urlDe('miniaturas/k-360.jpg')).toBe(`http://127.0.0.1:9/tok/${encodeURIComponent('/p/Boda/miniaturas/k-360.jpg')}`);
    expect(m.urlDe(null)).toBeUndefined();
    ponerPuerta(undefined);
  });
});
