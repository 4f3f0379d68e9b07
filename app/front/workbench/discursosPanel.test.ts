import { describe, expect, test } from 'vitest';
import { RECOMENDADO } from './controles.ts';
import { leerMesa } from './leer.ts';
import { ModeloMesa } from './modelo.ts';
import { teclaPanel } from './discursos.ts';
import { CacheOndas, archivoDeEscucha, operarPanel, barrasDiscurso, duracionOnda, estadoDeAngulo, filaActiva, rectangulos, sonidoDe } from './discursosPanel.ts';
import type { Discurso } from './tipos.ts';

const fila = (o: Partial<Discurso>): Discurso => ({ id: 'd', estado: 'si', strong: true, mic: 'verde', ...o }) as Discurso;

describe('speech rows in the panel', () => {
  test.each([
    ['2 of 3 pieces on the microphone', { piezas: [{ v: '/a', mic: true }, { v: '/b', mic: true }, { v: '/c' }] }, { tipo: 'parcial', n: 2, total: 3, clips: false }],
    ['files only, 1 of 2 green', { vfs: ['/a', '/b'], mics: { '/a': 'verde', '/b': 'gris' } }, { tipo: 'parcial', n: 1, total: 2, clips: true }],
    ['every piece on the microphone', { piezas: [{ v: '/a', mic: true }] }, { tipo: 'color', color: 'verde' }],
    ['synced, yet no piece plays it', { piezas: [{ v: '/a' }] }, { tipo: 'parcial', n: 0, total: 1, clips: false }],
    ['not exactly synced, on the camera audio', { mic: 'ambar', piezas: [{ v: '/a' }] }, { tipo: 'color', color: 'ambar' }],
    ['no microphone at all', { mic: 'gris', vfs: ['/a'], mics: { '/a': 'gris' } }, { tipo: 'color', color: 'gris' }],
  ] as [string, Record<string, unknown>, unknown][])('%s', (_, o, sonido) => expect(sonidoDe(fila(o as Partial<Discurso>))).toEqual(sonido));

  // An angle tied through a recorder's line says so, not that the cameras' audio matched it by 100 %.
  test.each([
    ['es', { metodo: 'microfono', confianza: 1, grabadora: 'ZOOM0001.WAV', reloj: 0 }, 'sincronía por ZOOM0001.WAV: por su sonido y por el reloj de Cámara A, al segundo'],
    ['en', { metodo: 'microfono', confianza: 1, grabadora: 'ZOOM0001.WAV', reloj: 0 }, 'synced through ZOOM0001.WAV: by its sound and by Camera A’s clock, to the second'],
    ['en', { metodo: 'microfono', confianza: 1, grabadora: 'ZOOM0001.WAV' }, 'synced through ZOOM0001.WAV’s sound'],
    ['es', { metodo: 'microfono', confianza: 1, grabadora: 'ZOOM0001.WAV' }, 'sincronía por el sonido de ZOOM0001.WAV'],
    // One of two recorders that write the same file names, as the engine names it: its folder with it, whole.
    ['en', { metodo: 'microfono', confianza: 1, grabadora: 'TASCAM_0001.WAV [Lav 1 (best man)]' }, 'synced through TASCAM_0001.WAV [Lav 1 (best man)]’s sound'],
    ['es', { metodo: 'microfono', confianza: 1, grabadora: 'TASCAM_0001.WAV [Lav 2 (maid of honour)]', reloj: 0 }, 'sincronía por TASCAM_0001.WAV [Lav 2 (maid of honour)]: por su sonido y por el reloj de Cámara A, al segundo'],
    ['en', { metodo: 'audio', confianza: 0.875 }, 'synced by audio, confidence 88%'],
    // The camera's confirmed points, as the trust report gives them, over the clip's own score.
    ['en', { metodo: 'audio', confianza: 0.5, puntos: [43, 43] }, 'synced by audio, confirmed at 43 of 43 points'],
    ['es', { metodo: 'audio', confianza: 0.5, puntos: [26, 43] }, 'sincronía por audio, confirmada en 26 de 43 puntos'],
    ['en', { metodo: 'reloj' }, 'synced by clock'],
  ] as const)('an angle row (%s): %j', (idioma, x, texto) => {
    const m = new ModeloMesa(
      leerMesa({
        version: 2,
        rev: 1,
        archivos: [
          { n: 'A001.MP4', ruta: '/A001.MP4', c: 0, t: 0, d: 56, estado: 'listo' },
          { n: 'B001.MP4', ruta: '/B001.MP4', c: 1, t: 35, d: 21, estado: 'listo' },
        ],
        camaras: [{}, {}],
        planos: [],
        discursos: [],
        ajustes: RECOMENDADO,
        durMin: 2,
      })!,
      idioma,
      () => {},
    );
    expect(estadoDeAngulo(m, { a: 1, ids: [], estado: 'apilado', ...x })).toBe(texto);
  });

  test('the active row: the chosen one, else the first awaiting review, else the first', () => {
    const lista = [fila({ id: 'a' }), fila({ id: 'b', estado: 'dudoso' }), fila({ id: 'c', estado: 'sugerido' })];
    expect(filaActiva(lista, 'c')?.id).toBe('c');
    expect(filaActiva(lista, 'gone')?.id).toBe('b');
    expect(filaActiva(lista.slice(0, 1), undefined)?.id).toBe('a');
    expect(filaActiva([], 'a')).toBeUndefined();
  });

  test('the bars average the file bytes (one per 0.1 s) over the file duration, at least one unit high', () => {
    const bytes = Uint8Array.from({ length: 200 }, (_, i) => (i < 100 ? 255 : 0));
    const b = barrasDiscurso(bytes, 20)!;
    expect(b).toHaveLength(100);
    expect([b[0], b[49], b[50], b[99]]).toEqual([255, 255, 0, 0]);
    // A shorter span reads only its own bytes.
    expect(barrasDiscurso(bytes, 10)!.every((v) => v === 255)).toBe(true);
    expect(barrasDiscurso(undefined, 10)).toBeUndefined();
    expect(barrasDiscurso(new Uint8Array(), 10)).toBeUndefined();
    const r = rectangulos([255, 0]);
    expect(r).toEqual([
      { x: 0.5, y: 1, h: 20 },
      { x: 3.5, y: 10.5, h: 1 },
    ]);
  });

  test('the waveform spans the file duration, else the speech; the clip it plays is the linked piece, else the main file', () => {
    const m = new ModeloMesa(
      leerMesa({
        version: 2,
        rev: 1,
        archivos: [
          { n: 'a.mp4', ruta: '/a.mp4', c: 0, t: 0, d: 42, estado: 'listo' },
          { n: 'b.mp4', ruta: '/b.mp4', c: 1, t: 0, estado: 'listo' },
        ],
        camaras: [{}, {}],
        planos: [{ id: 'p', a: 1, i: 0, f: 5, dc: 'd2' }],
        discursos: [],
        ajustes: RECOMENDADO,
        durMin: 2,
      })!,
      'es',
      () => {},
    );
    expect(duracionOnda(m, fila({ archivos: [0], dur: 9 }))).toBe(42);
    m.datos.archivos[1].d = 0;
    expect(duracionOnda(m, fila({ archivos: [1], dur: 9 }))).toBe(9);
    expect(archivoDeEscucha(m, fila({ id: 'd2', archivos: [0] }))).toBe(1);
    expect(archivoDeEscucha(m, fila({ id: 'd3', archivos: [0] }))).toBe(0);
    expect(archivoDeEscucha(m, fila({ id: 'd4', archivos: [7] }))).toBeUndefined();
  });

  test('a waveform that failed is not asked for again for 30 s', async () => {
    let ahora = 0;
    const pedidos: string[] = [];
    const c = new CacheOndas(async (url) => {
      pedidos.push(url);
      throw new Error('404');
    }, () => ahora);
    expect(c.pedir('/o')).toBeUndefined();
    expect(c.pedir('/o')).toBeUndefined();
    await new Promise((r) => setTimeout(r, 0));
    ahora = 29_000;
    c.pedir('/o');
    expect(pedidos).toEqual(['/o']);
    ahora = 31_000;
    c.pedir('/o');
    expect(pedidos).toEqual(['/o', '/o']);
  });

  test('the keys: ← says No and keeps the row, ↑ on the first stays, ↓ plays the next, Space toggles, → on a hand-marked row passes', () => {
    const decisiones: Record<string, boolean | null>[] = [];
    const m = new ModeloMesa(
      leerMesa({
        version: 2,
        rev: 1,
        archivos: [
          { n: 'a.mp4', ruta: '/a.mp4', c: 0, t: 0, d: 30, estado: 'listo' },
          { n: 'b.mp4', ruta: '/b.mp4', c: 0, t: 40, d: 30, estado: 'listo' },
        ],
        camaras: [{}],
        planos: [
          { id: 'p1', a: 0, i: 0, f: 30 },
          { id: 'p2', a: 1, i: 0, f: 30 },
        ],
        discursos: [
          { id: 'd1', estado: 'sugerido', strong: true, archivos: [0], vfs: ['/a.mp4'], mic: 'gris', inicio: 0 },
          { id: 'd2', estado: 'dudoso', strong: false, archivos: [1], vfs: ['/b.mp4'], mic: 'gris', inicio: 40 },
        ],
        ajustes: RECOMENDADO,
        durMin: 2,
      })!,
      'es',
      () => {},
    );
    m.alDiscurso = (d) => void decisiones.push(d);
    const tecla = (key: string, activa: string) => {
      const op = teclaPanel({ key, shift: false, comando: false }, m.datos.discursos.find((d) => d.id === activa));
      return op && operarPanel(m, op, activa);
    };
    expect(tecla('ArrowLeft', 'd1')).toBe('d1');
    expect(m.datos.discursos.find((d) => d.id === 'd1')?.estado).toBe('no');
    expect(decisiones).toEqual([{ '/a.mp4': false }]);
    expect(tecla('ArrowUp', 'd1')).toBe('d1');
    expect(m.ui.vel).toBe(1);
    expect(tecla('ArrowDown', 'd1')).toBe('d2');
    expect(m.sel).toEqual(new Set(['p2']));
    expect(tecla(' ', 'd2')).toBe('d2');
    expect(m.ui.vel).toBe(0);
    expect(tecla(' ', 'd2')).toBe('d2');
    expect(m.ui.vel).toBe(1);
    expect(teclaPanel({ key: 'ArrowRight', shift: false, comando: false }, { ...m.datos.discursos[1], manual: true })).toBeUndefined();
  });
});
