import { describe, expect, test } from 'vitest';
import { RECOMENDADO } from './controles.ts';
import { leerMesa } from './leer.ts';
import { ModeloMesa } from './modelo.ts';
import {
  buscarDicho,
  cita,
  destino,
  filasVisibles,
  analisisDe,
  hayQueCargar,
  leerDicho,
  lineasCopia,
  normalizarDicho,
  otrasCamaras,
  camarasDeFuentes,
  prepararDicho,
  sinTranscripcion,
  type Dicho,
  type Fuente,
  type Frase,
} from './buscar.ts';
import type { Archivo } from './tipos.ts';

const T0 = 1_700_000_000;

/** Two cameras: A with files at T0 (60 s) and T0 + 100 (60 s), B with one at T0 + 10 (100 s). */
const archivos: Archivo[] = [
  { n: 'a1.mp4', ruta: '/a1.mp4', c: 0, t: T0, d: 60, estado: 'listo' },
  { n: 'a2.mp4', ruta: '/a2.mp4', c: 0, t: T0 + 100, d: 60, estado: 'listo' },
  { n: 'b1.mp4', ruta: '/b1.mp4', c: 1, t: T0 + 10, d: 100, estado: 'listo' },
  { n: 'cola.mp4', ruta: '/cola.mp4', c: 0, t: T0 + 300, d: 60, estado: 'cola' },
];

const cam = (ruta: string): Fuente => ({ k: 'cam', ruta, n: ruta.slice(1) });
const mic = (n: string, o: Partial<Fuente> = {}): Fuente => ({ k: 'mic', ruta: `/mic/${n}`, n, ...o });

function indice(fuentes: Fuente[], frases: Frase[], o: Partial<Dicho> = {}): Dicho {
  return { fuentes, frases, camaras: 'si', ...o };
}

const buscar = (d: Dicho, q: string, fs: Archivo[] = archivos) => buscarDicho(prepararDicho(d, fs), q, fs);

describe('normalizarDicho', () => {
  test('accents, capitals and punctuation go, each character keeps its place in the source', () => {
    const n = normalizarDicho('¡Sí, SEÑOR!');
    expect(n.texto).toBe('si senor');
    // s í , ␠ S E Ñ O R: the space stands for ", " and maps to the comma.
    expect(n.mapa).toEqual([1, 2, 3, 5, 6, 7, 8, 9]);
    expect(n.fin[n.fin.length - 1]).toBe(10);
  });

  test.each([
    ['Привет, Мир 2024', 'привет мир 2024'],
    ['  «Hola»   —  ¿qué?  ', 'hola que'],
    ['Ærø straße', 'ærø straße'],
    ['😀 a', 'a'],
  ])('«%s» → «%s»', (fuente, texto) => expect(normalizarDicho(fuente).texto).toBe(texto));
});

describe('buscarDicho', () => {
  const d = indice(
    [cam('/a1.mp4'), cam('/b1.mp4')],
    [
      [0, 5, 8, '¡Sí, señor! Qué noche.', false],
      [0, 20, 23, 'Le dijo que sí', false],
      [1, 40, 42, 'Brindamos por los novios', true],
      [1, 50, 52, 'y por la', false],
      [1, 53, 55, 'familia entera.', false],
    ],
  );

  test('accents, capitals and punctuation in the query find the same places', () => {
    const plano = buscar(d, 'si');
    expect(buscar(d, 'Sí').resultados).toEqual(plano.resultados);
    expect(buscar(d, 'SÍ!!').resultados).toEqual(plano.resultados);
    expect(plano.total).toBe(2);
  });

  test('a query under two characters is too short, not a miss', () => {
    expect(buscar(d, 'S')).toMatchObject({ corta: true, total: 0 });
    expect(buscar(d, '¡!')).toMatchObject({ corta: true });
    expect(buscar(d, 'zz')).toMatchObject({ corta: false, total: 0 });
  });

  test('a match across two phrases takes both texts, the first start and the last end', () => {
    const r = buscar(d, 'por la familia');
    expect(r.total).toBe(1);
    const c = r.resultados[0].rep;
    expect(c.texto).toBe('y por la familia entera.');
    expect(c.texto.slice(...c.marca)).toBe('por la familia');
    expect([c.ini, c.fin]).toEqual([50, 55]);
    expect(r.resultados[0].lugar).toEqual({ a: 2, off: 50, exacto: true });
  });

  test('word starts first, then clear phrases, then by time', () => {
    const e = indice([cam('/a1.mp4')], [
      [0, 1, 2, 'dudoso amor', true],
      [0, 3, 4, 'el desamor', false],
      [0, 5, 6, 'su amor', false],
    ]);
    expect(buscar(e, 'amor').resultados.map((r) => r.rep.ini)).toEqual([5, 1, 3]);
  });

  test('one match per phrase, and the clip count', () => {
    const e = indice([cam('/a1.mp4'), cam('/a2.mp4')], [
      [0, 1, 2, 'hola hola hola', false],
      [0, 9, 10, 'hola', false],
      [1, 1, 2, 'hola', false],
    ]);
    const r = buscar(e, 'hola');
    expect([r.total, r.clips]).toEqual([3, 2]);
  });

  test('the same sentence on a camera and a microphone: one result within 2 s, placed on the video', () => {
    const con = (desfase: number) =>
      buscar(
        indice(
          [cam('/b1.mp4'), mic('novia.wav', { clips: [['/b1.mp4', 4]] })],
          [
            [0, 30, 32, 'Gracias a todos', false],
            [1, 34 + desfase, 36, 'gracias a todos', false],
          ],
        ),
        'gracias',
      );
    const uno = con(1.5);
    expect(uno.total).toBe(1);
    expect(uno.resultados[0].fuentes).toEqual([1, 0]);
    expect(uno.resultados[0].lugar).toMatchObject({ a: 2, exacto: true });
    expect(con(3).total).toBe(2);
  });

  test('with word times a result lands on its word, inside or across phrases; without them, or when they do not fit the words, on the phrase', () => {
    const texto = 'I remember the first time we met, on a bicycle near the river';
    const inicios = [4, 4.4, 5, 5.2, 5.6, 6, 6.2, 6.5, 6.8, 17.6, 18.1, 18.3, 18.5];
    const fuentes = [mic('grabadora.wav', { clips: [['/b1.mp4', 2]] }), cam('/a1.mp4')];
    const casos: [Frase, string, number][] = [
      [[0, 4, 29, texto, false, inicios], 'bicycle', 17.6 - 2],
      [[0, 4, 29, texto, false, inicios], 'cycle near', 17.6 - 2],
      [[0, 4, 29, texto, false, inicios], 'remember', 4.4 - 2],
      [[0, 4, 29, texto, false], 'bicycle', 4 - 2],
      [[0, 4, 29, texto, false, inicios.slice(1)], 'bicycle', 4 - 2],
      [[1, 30, 55, 'a coffee at the little place', false, [50, 54.2, 54.6, 54.8, 55, 55.3]], 'coffee at', 54.2],
    ];
    for (const [frase, q, off] of casos) {
      const r = buscar(leerDicho(indice(fuentes, [frase]))!, q);
      expect(r.resultados[0]?.lugar?.off, `${q} ${frase.length}`).toBeCloseTo(off, 6);
    }
    // An index of an older engine with something else in the word place is read as one without word times.
    expect(leerDicho(indice(fuentes, [[0, 4, 29, texto, false, ['x'] as never]]))!.frases[0]).toHaveLength(5);
  });

  test('rows are built virtually above 60 results: the visible window and 6 each side', () => {
    expect(filasVisibles(60, 5000, 600)).toEqual([0, 60]);
    expect(filasVisibles(200, 0, 600)).toEqual([0, 12]);
    expect(filasVisibles(200, 112 * 50, 600)).toEqual([44, 62]);
    expect(filasVisibles(200, 112 * 199, 600)).toEqual([193, 200]);
  });

  test('250 matches: 200 rows and the total', () => {
    const frases: Frase[] = Array.from({ length: 250 }, (_, k) => [0, k * 0.2, k * 0.2 + 0.1, 'otra vez', false]);
    const r = buscar(indice([cam('/a1.mp4')], frases), 'vez');
    expect(r.resultados).toHaveLength(200);
    expect(r.total).toBe(250);
  });
});

describe('destino', () => {
  const d = indice(
    [
      cam('/a1.mp4'),
      cam('/falta.mp4'),
      mic('m1', { clips: [['/b1.mp4', 20], ['/a1.mp4', 5], ['/no.mp4', 0]], ubicado: true, epoch: T0 - 50 }),
      mic('m2', { ubicado: false, epoch: T0 }),
    ],
    [],
  );
  const p = prepararDicho(d, archivos);
  test.each([
    ['a camera: its file, exact', 0, 12, { a: 0, off: 12, exacto: true }],
    ['a camera without file: none', 1, 12, undefined],
    ['a microphone inside a placement, lowest camera first', 2, 30, { a: 0, off: 25, exacto: true }],
    ['a microphone inside its second placement', 2, 70, { a: 2, off: 50, exacto: true }],
    ['a placed microphone by its epoch: lowest camera, then earliest', 2, 165, { a: 1, off: 15, exacto: false }],
    ['a placed microphone with no video then', 2, 500, { abs: T0 + 450, exacto: false }],
    ['an unplaced microphone has no place', 3, 5, undefined],
  ])('%s', (_, s, t, lugar) => expect(destino(p, s, t, archivos)).toEqual(lugar));

  test('a queued file is no place for a placed microphone', () => {
    expect(destino(p, 2, 355, archivos)).toEqual({ abs: T0 + 305, exacto: false });
  });
});

describe('what a result shows', () => {
  test('the quote is cut at a space with "…", the match kept whole', () => {
    const texto = `${'palabra '.repeat(12)}AQUI${' fin de la frase'.repeat(6)}`;
    const i = texto.indexOf('AQUI');
    const c = cita(texto, [i, i + 4]);
    expect(c.marca).toBe('AQUI');
    expect(c.antes.startsWith('…palabra')).toBe(true);
    expect(c.antes.length).toBeLessThanOrEqual(61);
    expect(c.despues.endsWith('…')).toBe(true);
    expect(c.despues.endsWith(' …')).toBe(false);
    expect(cita('corto AQUI corto', [6, 10])).toEqual({ antes: 'corto ', marca: 'AQUI', despues: ' corto' });
  });

  test('copy lines: name, HH:MM:SS and the text in the language quotes', () => {
    const d = indice([cam('/a1.mp4'), mic('voz.wav')], [
      [0, 3725, 3727, 'hola a todos', false],
      [1, 61, 62, 'hola otra vez', false],
    ]);
    const p = prepararDicho(d, archivos);
    const r = buscarDicho(p, 'hola', archivos).resultados;
    expect(lineasCopia(p, r, archivos, 'es')).toBe('a1.mp4  01:02:05  «hola a todos»\nvoz.wav  00:01:01  «hola otra vez»');
    expect(lineasCopia(p, r.slice(0, 1), archivos, 'en')).toBe('a1.mp4  01:02:05  \u201chola a todos\u201d');
  });

  test('the other cameras filming the instant, with the doubtful clock flagged', () => {
    const m = new ModeloMesa(
      leerMesa({
        version: 2,
        rev: 1,
        archivos: [...archivos, { n: 'c1.mp4', ruta: '/c1.mp4', c: 2, t: T0, d: 30, estado: 'falta' }],
        camaras: [{}, { reloj: { metodo: 'audio', revisar: true } }, {}],
        planos: [],
        ajustes: RECOMENDADO,
        durMin: 2,
      })!,
      'es',
      () => {},
    );
    expect(otrasCamaras(m, { a: 0, off: 20, exacto: true })).toEqual([
      { c: 1, a: 2, off: 10, dudosa: true },
      { c: 2, a: 4, off: 20, dudosa: false },
    ]);
    expect(otrasCamaras(m, { a: 1, off: 30, exacto: true })).toEqual([]);
    expect(otrasCamaras(m, { abs: T0, exacto: false })).toEqual([]);
  });

  test('a camera that said it is named once: among the sources, not again as also covering it', () => {
    const m = new ModeloMesa(leerMesa({ version: 2, rev: 1, archivos, camaras: [{}, {}], planos: [], ajustes: RECOMENDADO, durMin: 2 })!, 'es', () => {});
    // The microphone placed in a1 and camera B's own sound both heard "brindis" at T0 + 20.
    const d = indice([mic('voz.wav', { clips: [['/a1.mp4', 0]], ubicado: true }), cam('/b1.mp4')], [
      [0, 20, 21, 'un brindis por los novios', false],
      [1, 10, 11, 'un brindis por los novios', false],
    ]);
    const p = prepararDicho(d, archivos);
    const [r] = buscarDicho(p, 'brindis', archivos).resultados;
    expect(r.fuentes).toEqual([0, 1]);
    expect(r.lugar?.a).toBe(0);
    expect(camarasDeFuentes(p, r, archivos)).toEqual([1]);
    expect(otrasCamaras(m, r.lugar).map((o) => o.c)).toEqual([1]);
    expect(otrasCamaras(m, r.lugar, camarasDeFuentes(p, r, archivos))).toEqual([]);
  });
});

test.each([
  ['cameras not transcribed, no microphone', { camaras: 'no' }, [], true],
  ['cameras not transcribed, a microphone to search', { camaras: 'no' }, [mic('voz.wav')], false],
  ['no recogniser for the project language', { camaras: 'si', sin_reconocedor: 'es' }, [], true],
  ['transcribed, nothing said', { camaras: 'si' }, [], false],
] as const)('no transcript to search: %s', (_, o, fuentes, vacio) => {
  expect(sinTranscripcion(indice([...fuentes], [], o as Partial<Dicho>))).toBe(vacio);
});

describe('loading the index', () => {
  const completo = { fuentes: [], frases: [] };
  test.each([
    ['no index yet', {}, false, undefined, true],
    ['complete, nothing runs', { dicho: completo, rev: 3 }, false, undefined, false],
    ['incomplete', { dicho: { ...completo, incompleto: true }, rev: 3 }, false, undefined, true],
    ['an analysis runs, same revision', { dicho: completo, rev: 5 }, true, undefined, false],
    ['an analysis runs, older revision', { dicho: completo, rev: 3 }, true, undefined, true],
    ['an analysis ended since it was fetched', { dicho: completo, rev: 5 }, false, 'job-2', true],
    ['fetched after that analysis ended', { dicho: completo, rev: 5, fin: 'job-2' }, false, 'job-2', false],
  ])('%s', (_, b, corre, fin, esperado) => expect(hayQueCargar({ q: '', activo: 0, ...b }, 5, corre, fin)).toBe(esperado));

  test('an answer that is no index is refused; phrases of unknown sources are dropped', () => {
    expect(leerDicho({ fuentes: 3 })).toBeUndefined();
    expect(leerDicho({ fuentes: [cam('/a1.mp4')], frases: [[0, 1, 2, 'sí'], [4, 1, 2, 'no'], 'x'] })?.frases).toEqual([[0, 1, 2, 'sí']]);
  });

  test('the last ended analysis outlives its record', () => {
    expect(analisisDe('/p', { id: 't1', comando: 'analizar' })).toEqual({ corre: true, ultimoFin: undefined });
    expect(analisisDe('/p', { id: 't1', comando: 'analizar', fin: 'ok' })).toEqual({ corre: false, ultimoFin: 't1' });
    expect(analisisDe('/p', { id: 't2', comando: 'armar', fin: 'ok' })).toEqual({ corre: false, ultimoFin: 't1' });
    expect(analisisDe('/otro', undefined)).toEqual({ corre: false, ultimoFin: undefined });
  });
});
