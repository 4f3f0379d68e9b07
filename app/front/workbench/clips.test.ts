import { describe, expect, test } from 'vitest';
import {
  columnasVisibles,
  cuentasPorArchivo,
  filasClips,
  fpsComun,
  lineaEstado,
  normalizarFps,
  ordenTras,
  ORDEN_INICIAL,
  plantillaColumnas,
  textoAudio,
  textoFps,
  textoMb,
  TrazoCamaras,
  ventana,
} from './clips.ts';
import { listasFuera } from './ajustes.ts';
import { RECOMENDADO } from './controles.ts';
import { leerMesa } from './leer.ts';
import { ModeloMesa } from './modelo.ts';
import type { Archivo } from './tipos.ts';

const bien = { mov: 0.5, foc: 0.5, luz: 0.5, exi: 0.5 };

function modelo(archivos: Partial<Archivo>[], planos: Record<string, unknown>[] = []): ModeloMesa {
  const m = leerMesa({
    version: 2,
    rev: 1,
    archivos: archivos.map((a, k) => ({ n: `v${k}.mp4`, ruta: `/v${k}.mp4`, c: 0, t: k * 100, d: 60, estado: 'listo', ...a })),
    camaras: [{}, {}],
    planos: planos.map((p, k) => ({ id: `p${k}`, a: 0, i: k * 5, f: k * 5 + 4, e: false, r: bien, ...p })),
    ajustes: RECOMENDADO,
    durMin: 2,
  })!;
  return new ModeloMesa(m, 'es', () => {});
}

describe('columnas', () => {
  test.each([
    [260, []],
    [400, ['dur']],
    [1150, ['dur', 'fps', 'res', 'cam', 'codec', 'hora', 'mbps', 'audio', 'mb', 'modelo']],
  ])('a %i px', (ancho, claves) => expect(columnasVisibles(ancho).map((c) => c.k)).toEqual(claves));

  test('la grilla: miniatura, nombre y las columnas que se ven', () => {
    expect(plantillaColumnas(columnasVisibles(600))).toBe('58px minmax(120px, 1fr) 58px 74px 86px minmax(90px, 150px)');
  });
});

describe('cuadros por segundo', () => {
  test.each([
    [29.97, 30000 / 1001],
    [29.976, 30000 / 1001],
    [23.976, 24000 / 1001],
    [25, 25],
    [10, 10],
    [6, 6],
    [59.94, 60000 / 1001],
    [29.5, 29.5],
    [12.3456, 12.346],
  ])('%f → %f', (r, n) => expect(normalizarFps(r)).toBe(n));

  test('la común es la de más archivos y 29,97 cuenta con 30000/1001', () => {
    const m = modelo([{ tec: { fps: 29.97 } }, { tec: { fps: 30000 / 1001 } }, { tec: { fps: 25 } }, {}]);
    expect(fpsComun(m.datos.archivos)).toBe(30000 / 1001);
    expect(fpsComun(modelo([{ tec: { fps: 25 } }, { tec: { fps: 50 } }]).datos.archivos)).toBe(25);
    expect(textoFps(29.97, 'es')).toBe('29,97');
    expect(textoFps(23.976, 'en')).toBe('23.976');
  });
});

describe('celdas', () => {
  test.each([
    ['PCM_S24LE', 'PCM 24 bit'],
    ['PCM_S16BE · 2 canales', 'PCM 16 bit · 2 canales'],
    ['AAC 48 kHz', 'AAC 48 kHz'],
  ])('audio %s', (a, t) => expect(textoAudio(a)).toBe(t));

  test('tamaños', () => {
    expect(textoMb(1234, 'es')).toBe('1,2 GB');
    expect(textoMb(1234, 'en')).toBe('1.2 GB');
    expect(textoMb(999.4, 'es')).toBe('999 MB');
  });
});

describe('filtro, orden y estado', () => {
  const m = modelo(
    [
      { n: 'B.mp4', c: 0, tec: { mb: 50 } },
      { n: 'a.mp4', c: 1, tec: { mb: 900 } },
      { n: 'c.mp4', c: 0, tec: { mb: 300 } },
      { n: 'd.mp4', c: 1, estado: 'analizando', pct: 0.426 },
      { n: 'e.mp4', c: 1, estado: 'provisorio' },
    ],
    [{ a: 0 }, { a: 0, r: { ...bien, mov: 3 } }, { a: 0, r: { ...bien, mov: 3 } }, { a: 3 }],
  );

  test('por cámara y nombre; por tamaño dos veces, el más grande primero; por nombre con el idioma', () => {
    expect(filasClips(m, new Set([1]), '', ORDEN_INICIAL)).toEqual([1, 3, 4]);
    expect(filasClips(m, new Set(), 'C.MP', ORDEN_INICIAL)).toEqual([2]);
    let o = ordenTras(ORDEN_INICIAL, 'mb');
    expect(filasClips(m, new Set(), '', o).slice(0, 3)).toEqual([0, 2, 1]);
    o = ordenTras(o, 'mb');
    expect(o).toEqual({ k: 'mb', desc: true });
    expect(filasClips(m, new Set(), '', o)).toEqual([1, 2, 0, 3, 4]);
    expect(filasClips(m, new Set(), '', { k: 'nombre', desc: false })).toEqual([1, 0, 2, 3, 4]);
  });

  test('línea de estado', () => {
    const c = cuentasPorArchivo(m);
    expect(lineaEstado(m, 0, c)).toEqual({ fuerte: '1 elegido', resto: ' · 2 rechazados' });
    expect(lineaEstado(m, 3, c)).toEqual({ resto: 'Analizando 43 %' });
    expect(lineaEstado(m, 4, c)).toEqual({ resto: 'Listo · provisorio' });
    m.datos.archivos[2].estado = 'falta';
    expect(lineaEstado(m, 2, c)).toEqual({ resto: 'Desconectado' });
    // A file the engine could not read is never ready; one cut short says so before its counts.
    m.datos.archivos[1].falla = 'ilegible';
    expect(lineaEstado(m, 1, c)).toEqual({ resto: 'No se puede leer' });
    // A sound file under a video's name is whole: it says it has no picture.
    m.datos.archivos[1].falla = 'sin_imagen';
    expect(lineaEstado(m, 1, c)).toEqual({ resto: 'Sin imagen' });
    m.datos.archivos[0].falla = 'incompleto';
    expect(lineaEstado(m, 0, c)).toEqual({ fuerte: 'Puede estar incompleto', resto: ' · 1 elegido · 2 rechazados' });
    m.datos.archivos[4].falla = 'incompleto';
    expect(lineaEstado(m, 4, c)).toEqual({ fuerte: 'Puede estar incompleto', resto: ' · provisorio' });
  });

  // The pieces out split as the panel's folders: close to entering in Rejected, the rest in Unused; one file's counts
  // add up to its pieces, and the panel's folders hold the same numbers.
  test('la línea de un clip cuenta rechazados y sin usar como el panel', () => {
    const x = modelo([{ n: 'c.mp4' }], [
      { e: true },
      { r: { ...bien, mov: 3 } },
      { r: { ...bien, mov: 3 }, carpeta: 'sin_usar' },
      { g: 'quitado', r: { ...bien, mov: 3 } },
      { r: { ...bien, mov: 3 } },
    ]);
    x.manual.set('p4', false);
    x.recalcular();
    const c = cuentasPorArchivo(x);
    expect(lineaEstado(x, 0, c)).toEqual({ fuerte: '1 elegido', resto: ' · 1 rechazado · 3 sin usar' });
    const f = listasFuera(x);
    expect([f.nRechazados, f.nSinUsar]).toEqual([1, 3]);
    x.idioma = 'en';
    expect(lineaEstado(x, 0, c).resto).toBe(' · 1 rejected · 3 unused');
  });
});

test('ventana virtual: las visibles y seis de cada lado', () => {
  expect(ventana(1000, 0, 600)).toEqual({ desde: 0, hasta: 20 });
  expect(ventana(1000, 43 * 100, 600)).toEqual({ desde: 94, hasta: 120 });
  expect(ventana(10, 0, 600)).toEqual({ desde: 0, hasta: 10 });
});

test('el trazo por las pestañas lleva a todas al estado de la primera', () => {
  const t = new TrazoCamaras();
  let sel: Set<number> = new Set([2]);
  sel = t.pulsar(sel, 0);
  sel = t.pasar(sel, 1) ?? sel;
  expect(t.pasar(sel, 2)).toBeUndefined();
  expect([...sel].sort()).toEqual([0, 1, 2]);
  t.soltar();
  expect(t.pasar(sel, 3)).toBeUndefined();
  sel = t.pulsar(sel, 1);
  sel = t.pasar(sel, 2) ?? sel;
  expect([...sel]).toEqual([0]);
});

describe('miniaturas de la lista', () => {
  test('cada archivo toma la de su primer plano y la conserva cuando una tabla nueva aún no la trae', async () => {
    const { miniaturas } = await import('./clips.ts');
    const m = modelo([{}, {}], [{ a: 0, m: 'mini/a.jpg' }, { a: 1 }, { a: 1, m: 'mini/b.jpg' }]);
    expect(miniaturas(m)).toEqual(['mini/a.jpg', 'mini/b.jpg']);
    // The rebuild after an edit: same files, new pieces, no thumbnails yet for the first.
    const nueva = modelo([{}, {}], [{ a: 0 }, { a: 1, m: 'mini/b2.jpg' }]);
    m.reemplazarDatos(nueva.datos);
    expect(miniaturas(m)).toEqual(['mini/a.jpg', 'mini/b2.jpg']);
  });
});
