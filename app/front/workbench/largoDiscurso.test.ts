// A hand-marked speech is one length wherever it shows: the speeches panel, the label on its lanes and the cut's
// length give the block the cut lays out (a 28 s toast with a street camera's 80 s angle stacked under it, as the
// build writes it), and the panel says why it is longer than the words; with the angle trimmed to the words, all
// say the words' length.
import { describe, expect, test } from 'vitest';
import { RECOMENDADO } from './controles.ts';
import { cifras } from './ajustes.ts';
import { camaraDeDiscurso, largoDeFila } from './discursosPanel.ts';
import { leerMesa } from './leer.ts';
import { ModeloMesa } from './modelo.ts';
import { textoTiempo } from './tiempo.ts';
import { decidirDiscurso } from './discursos.ts';
import { textosPara } from '../texts/index.ts';

const bien = { mov: 0.9, foc: 0.9, luz: 0.9, exi: 0.9 };

/** The workbench's model over the table the engine writes with these files (one camera each), shots and speeches. */
function modelo(archivos: object[], planos: object[], discursos: object[], idioma: 'es' | 'en' = 'en', camaras: object[] = archivos.map(() => ({}))) {
  const mesa = leerMesa({ version: 2, rev: 1, archivos, camaras, planos, discursos, ajustes: RECOMENDADO, durMin: 2 })!;
  return new ModeloMesa(mesa, idioma, () => {});
}

/** A close-up of 1:25 from 0:03 on the clock and a far camera of 1:16 from 0:00. */
const CERCA_Y_LEJOS = [
  { n: 'A001.mp4', ruta: '/A/A001.mp4', c: 0, t: 3, d: 85, estado: 'listo' },
  { n: 'B001.mp4', ruta: '/B/B001.mp4', c: 1, t: 0, d: 76, estado: 'listo' },
];

/** The toast A (28 s, 40 s into B's clock) marked by hand; B's angle `desde`-`hasta` in its file, the block it heads. */
function brindis(desde: number, hasta: number, idioma: 'es' | 'en', camaras?: object[]) {
  return modelo(
    [
      { n: 'A001_closeup.mp4', ruta: '/A/A001_closeup.mp4', c: 0, t: 40, d: 28, estado: 'listo' },
      { n: 'B001_street.mp4', ruta: '/B/B001_street.mp4', c: 1, t: 0, d: 79.5, estado: 'listo' },
    ],
    [
      { id: 'b', a: 1, i: desde, f: hasta, e: true, r: bien, h: true, dm: 'm1', o: 0, en_bloque: 0 },
      { id: 'a', a: 0, i: 0, f: 28, e: true, r: bien, h: true, dm: 'm1', o: 1, sobre: 'b', en_bloque: 40 - desde },
    ],
    [{ id: 'm1', estado: 'si', strong: true, manual: true, archivos: [0], vfs: ['/A/A001_closeup.mp4'], mic: 'verde', inicio: 40, dur: 28, piezas: [{ v: '/A/A001_closeup.mp4', n: 'A001_closeup.mp4', por: 'usuario' }] }],
    idioma,
    camaras,
  );
}

describe('el largo de un discurso marcado a mano', () => {
  test.each([
    { idioma: 'es' as const, nota: 'Las palabras duran 0:28; Cámara B filmó 0:40 antes y 0:12 después, y en el corte entra con el discurso' },
    { idioma: 'en' as const, nota: 'The words last 0:28; Camera B filmed 0:40 before and 0:12 after, and that goes into the cut with the speech' },
  ])('el ángulo de B de todo su archivo: panel, carriles y corte dicen 1:20 y el panel dice por qué ($idioma)', ({ idioma, nota }) => {
    const m = brindis(0, 79.5, idioma);
    const fila = largoDeFila(m, m.datos.discursos[0]);
    expect(textoTiempo(fila.largo ?? Number.NaN)).toBe(textoTiempo(79.5));
    expect(fila.nota).toBe(nota);
    // Both lanes' labels name the block, as the cut's length does.
    expect(['a', 'b'].map((id) => m.dec.bloques.get(id)?.largo)).toEqual([79.5, 79.5]);
    expect(cifras(m).segundos).toBe(79.5);
    // With B's lane hidden, the panel still gives what the cut holds.
    m.ocultas.add(1);
    m.recalcular();
    expect(largoDeFila(m, m.datos.discursos[0])).toEqual(fila);
  });

  test('el ángulo recortado a las palabras: todo dice 0:28, sin nota', () => {
    const m = brindis(40, 68, 'en');
    const fila = largoDeFila(m, m.datos.discursos[0]);
    expect(fila).toEqual({ largo: 28 });
    expect(m.dec.bloques.get('b')?.largo).toBe(28);
    expect(cifras(m).segundos).toBe(28);
  });

  test('fuera del corte, el panel da el largo de las palabras', () => {
    const m = brindis(0, 79.5, 'en');
    m.aplicar(['a', 'b'], false);
    expect(largoDeFila(m, m.datos.discursos[0])).toEqual({ largo: 28 });
  });
});

// A suggested toast of 90 s whose words run from 0:06 to 1:15: until confirmed the cut holds 1:09 of it, and once
// confirmed (or exported as it is) the whole clip; its row says 1:30 from the start. Decided yes, the row gives what
// the cut then holds.
describe('el largo de un discurso sugerido', () => {
  const mesa = (estado: 'sugerido' | 'si' | 'no' | 'dudoso') =>
    modelo(
      [{ n: 'C0001.MP4', ruta: '/A/C0001.MP4', c: 0, t: 0, d: 90, estado: 'listo' }],
      [{ id: 'p', a: 0, i: 6, f: 75, e: true, r: bien, h: true, o: 0 }],
      [{ id: 'd1', estado, archivos: [0], vfs: ['/A/C0001.MP4'], mic: 'verde', inicio: 6, dur: 69 }],
    );
  test.each([
    ['sugerido', 90],
    ['si', 69],
    ['dudoso', 69],
  ] as const)('%s: %s s', (estado, largo) => {
    const m = mesa(estado);
    expect(largoDeFila(m, m.datos.discursos[0]).largo).toBe(largo);
  });
});

// An accepted toast whose close-up (1:25) enters whole around words of 0:52, with the far camera stacked from 0:03
// before it: the panel's line gives the words' length, and the clip's beside it, not the clip's as the words'. The
// same whether the speech's record names its own file only or, as the engine files a speech found by several cameras,
// every angle of it under the close-up's path: the far camera's file is an angle, not the words.
const DE_TODOS = { id: '/A/A001.mp4', archivos: [0, 1], vfs: ['/A/A001.mp4', '/B/B001.mp4'] };
describe('las palabras de un discurso que entra con su clip entero', () => {
  test.each([
    { idioma: 'es' as const, registro: {}, nota: 'Las palabras duran 0:52 y su clip 1:25; Cámara B filmó 0:03 antes, y en el corte entra con el discurso' },
    { idioma: 'en' as const, registro: {}, nota: 'The words last 0:52 and their clip 1:25; Camera B filmed 0:03 before, and that goes into the cut with the speech' },
    { idioma: 'en' as const, registro: DE_TODOS, nota: 'The words last 0:52 and their clip 1:25; Camera B filmed 0:03 before, and that goes into the cut with the speech' },
  ])('$idioma $registro.id', ({ idioma, registro, nota }) => {
    const m = modelo(
      CERCA_Y_LEJOS,
      [
        { id: 'a', a: 0, i: 0, f: 85, e: true, r: bien, h: true, dm: 'd1', o: 0, en_bloque: 3 },
        { id: 'b', a: 1, i: 0, f: 76, e: true, r: bien, h: true, dm: 'd1', o: 1, sobre: 'a', en_bloque: 0 },
      ],
      [{ id: 'd1', estado: 'si', strong: true, archivos: [0], vfs: ['/A/A001.mp4'], mic: 'gris', inicio: 11, dur: 52, ...registro }],
      idioma,
    );
    const fila = largoDeFila(m, m.datos.discursos[0]);
    expect(fila).toEqual({ largo: 88, nota });
    expect(cifras(m).segundos).toBe(88);
  });

  // Suggested and not yet in the cut, it goes in whole with its own clip: its row gives that clip's length, not its
  // angles' lengths added up (1:25 + 1:16).
  test('sugerido, con sus ángulos en el registro', () => {
    const m = modelo(CERCA_Y_LEJOS, [{ id: 'a', a: 0, i: 8, f: 60, e: true, r: bien, h: true, o: 0 }], [
      { estado: 'sugerido', strong: true, mic: 'gris', inicio: 11, dur: 52, ...DE_TODOS },
    ]);
    expect(largoDeFila(m, m.datos.discursos[0]).largo).toBe(85);
  });
});

// A toast whose words run 84.5 s, of which the cut holds 47.1 s of its own camera under a far camera's angle: the
// panel's line gives the words' own length, not the part of them the cut holds.
describe('las palabras de un discurso del que el corte tiene una parte', () => {
  test.each([
    { idioma: 'es' as const, palabras: 'Las palabras duran 1:25;' },
    { idioma: 'en' as const, palabras: 'The words last 1:25;' },
  ])('$idioma', ({ idioma, palabras }) => {
    const m = modelo(
      CERCA_Y_LEJOS,
      [
        { id: 'a', a: 0, i: 0, f: 47.1, e: true, r: bien, h: true, dm: 'd1', o: 0, en_bloque: 3 },
        { id: 'b', a: 1, i: 0, f: 76, e: true, r: bien, h: true, dm: 'd1', o: 1, sobre: 'a', en_bloque: 0 },
      ],
      [{ id: 'd1', estado: 'si', strong: true, archivos: [0], vfs: ['/A/A001.mp4'], mic: 'gris', inicio: 3, dur: 84.5 }],
      idioma,
    );
    const fila = largoDeFila(m, m.datos.discursos[0]);
    expect(fila.nota?.startsWith(palabras)).toBe(true);
    expect(fila.nota).not.toContain('0:47');
  });
});

// A doubtful toast of 0:37 in a clip of 0:55, of which the cut holds only 2.8 s near the clip's end as b-roll: awaiting
// its answer or refused, the row gives the speech's own length, not the b-roll's.
describe('un discurso dudoso del que el corte tiene un plano de b-roll', () => {
  test.each([
    ['dudoso', 37.2],
    ['no', 37.2],
  ] as const)('%s: %s s', (estado, largo) => {
    const m = modelo(
      [{ n: 'C0002.MP4', ruta: '/A/C0002.MP4', c: 0, t: 20, d: 55, estado: 'listo' }],
      [{ id: 'p', a: 0, i: 52, f: 54.8, e: true, r: bien, h: true, o: 0 }],
      [{ id: 'd1', estado, archivos: [0], vfs: ['/A/C0002.MP4'], mic: 'verde', inicio: 24, dur: 37.2 }],
    );
    expect(largoDeFila(m, m.datos.discursos[0])).toEqual({ largo });
  });

  // The cameras the user named are named so in the panel, as on the timeline; a camera left unnamed keeps its letter.
  test.each([
    { idioma: 'es' as const, fila: 'Close-up Ana', nota: 'Las palabras duran 0:28; Wide Back filmó 0:40 antes y 0:12 después, y en el corte entra con el discurso', sinNombre: 'Cámara A' },
    { idioma: 'en' as const, fila: 'Close-up Ana', nota: 'The words last 0:28; Wide Back filmed 0:40 before and 0:12 after, and that goes into the cut with the speech', sinNombre: 'Camera A' },
  ])('las cámaras con nombre se llaman así en el panel ($idioma)', ({ idioma, fila, nota, sinNombre }) => {
    const m = brindis(0, 79.5, idioma, [{ nombre: 'Close-up Ana' }, { nombre: 'Wide Back' }]);
    expect(camaraDeDiscurso(m, m.datos.discursos[0])).toBe(fila);
    expect(largoDeFila(m, m.datos.discursos[0]).nota).toBe(nota);
    expect(camaraDeDiscurso(brindis(0, 79.5, idioma), m.datos.discursos[0])).toBe(sinNombre);
  });
});

// A toast whose words span 1:25 with 1:15 of voice, in a close-up of 1:30: the line under the row's length gives the
// toast's own span and voice whatever the cut lays out for it (nothing yet, its whole clip as suggested or accepted, a
// part of it, its clip with a far camera stacked from before it).
describe('la línea del discurso: su lapso y su voz junto al largo que le da el corte', () => {
  const CERCA = { n: 'A001.mp4', ruta: '/A/A001.mp4', c: 0, t: 3, d: 90, estado: 'listo' };
  const LEJOS = { n: 'B001.mp4', ruta: '/B/B001.mp4', c: 1, t: 0, d: 95, estado: 'listo' };
  const discurso = (estado: string) => ({ id: 'd1', estado, archivos: [0], vfs: ['/A/A001.mp4'], mic: 'gris', inicio: 5, dur: 84.5, voz: 75.3 });
  const casos = [
    { caso: 'dudoso', estado: 'dudoso', planos: [{ id: 'p', a: 0, i: 80, f: 84, e: true, r: bien, h: true, o: 0 }], largo: 84.5, es: '1:15 de voz', en: '1:15 of voice' },
    {
      caso: 'sugerido',
      estado: 'sugerido',
      planos: [{ id: 'p', a: 0, i: 80, f: 84, e: true, r: bien, h: true, o: 0 }],
      largo: 90,
      es: 'Las palabras duran 1:25 (1:15 de voz) y en el corte entra su clip, de 1:30',
      en: 'The words last 1:25 (1:15 of voice), and the cut takes their clip, 1:30',
    },
    {
      caso: 'su clip entero',
      estado: 'si',
      planos: [{ id: 'a', a: 0, i: 0, f: 90, e: true, r: bien, h: true, dm: 'd1', o: 0 }],
      largo: 90,
      es: 'Las palabras duran 1:25 (1:15 de voz) y en el corte entra su clip, de 1:30',
      en: 'The words last 1:25 (1:15 of voice), and the cut takes their clip, 1:30',
    },
    {
      caso: 'una parte',
      estado: 'si',
      planos: [{ id: 'a', a: 0, i: 2, f: 35, e: true, r: bien, h: true, dm: 'd1', o: 0 }],
      largo: 33,
      es: 'Las palabras duran 1:25 (1:15 de voz); el corte tiene 0:33 de ellas',
      en: 'The words last 1:25 (1:15 of voice); the cut holds 0:33 of them',
    },
    {
      caso: 'con la cámara lejana',
      estado: 'si',
      planos: [
        { id: 'a', a: 0, i: 0, f: 90, e: true, r: bien, h: true, dm: 'd1', o: 0, en_bloque: 3 },
        { id: 'b', a: 1, i: 0, f: 95, e: true, r: bien, h: true, dm: 'd1', o: 1, sobre: 'a', en_bloque: 0 },
      ],
      largo: 95,
      es: 'Las palabras duran 1:25 (1:15 de voz) y su clip 1:30; Cámara B filmó 0:03 antes y 0:02 después, y en el corte entra con el discurso',
      en: 'The words last 1:25 (1:15 of voice) and their clip 1:30; Camera B filmed 0:03 before and 0:02 after, and that goes into the cut with the speech',
    },
  ];
  test.each(casos.flatMap((c) => (['es', 'en'] as const).map((idioma) => ({ ...c, idioma }))))('$caso ($idioma)', (c) => {
    const m = modelo(c.planos.some((p) => p.a === 1) ? [CERCA, LEJOS] : [CERCA], c.planos, [discurso(c.estado)], c.idioma);
    expect(largoDeFila(m, m.datos.discursos[0])).toEqual({ largo: c.largo, nota: c[c.idioma] });
  });

  // A row of an older table, without its voice: the span alone, and no line where the cut gives the span.
  test('sin la voz en el registro', () => {
    const m = modelo([CERCA], [{ id: 'p', a: 0, i: 80, f: 84, e: true, r: bien, h: true, o: 0 }], [{ ...discurso('dudoso'), voz: undefined }]);
    expect(largoDeFila(m, m.datos.discursos[0])).toEqual({ largo: 84.5 });
  });

  // Answered yes over a cut that held 0:04 of the speech as b-roll: until the cut with the answer is built, the row
  // gives the speech's own figures and no length of the cut (a table the engine writes halfway, with the answer and
  // the old cut, included); the new cut gives its figure.
  test.each(['es', 'en'] as const)('respondido, mientras se arma su corte ni la cifra vieja ni una a medias (%s)', (idioma) => {
    const mesa = (estado: string, sello: number, planos: object[]) =>
      leerMesa({ version: 2, rev: sello, archivos: [CERCA], camaras: [{}], planos, discursos: [discurso(estado)], ajustes: RECOMENDADO, durMin: 2, armado_de: [sello, 100] })!;
    const viejo = [{ id: 'p', a: 0, i: 80, f: 84, e: true, r: bien, h: true, o: 0 }];
    const m = new ModeloMesa(mesa('dudoso', 1, viejo), idioma, () => {});
    const tx = textosPara(idioma).mesa.discursos;
    const armando = { nota: tx.armando('1:25', '1:15'), armando: true };
    m.ui.confirmando = true;
    decidirDiscurso(m, 'd1', true);
    expect(largoDeFila(m, m.datos.discursos[0])).toEqual(armando);
    m.reemplazarDatos(mesa('si', 1, viejo));
    expect(largoDeFila(m, m.datos.discursos[0])).toEqual(armando);
    m.ui.confirmando = false;
    m.reemplazarDatos(mesa('si', 2, [{ id: 'a', a: 0, i: 0, f: 90, e: true, r: bien, h: true, dm: 'd1', o: 0 }]));
    expect(largoDeFila(m, m.datos.discursos[0])).toEqual({ largo: 90, nota: tx.conClip('1:25', '1:30', '1:15') });
    // A settle that failed leaves the old cut, which is then the cut there is.
    decidirDiscurso(m, 'd1', false);
    expect(largoDeFila(m, m.datos.discursos[0]).armando).toBe(true);
    m.ui.sinAsentar = true;
    expect(largoDeFila(m, m.datos.discursos[0]).armando).toBeUndefined();
    expect(tx.armando(undefined, undefined)).toBe(idioma === 'es' ? 'El corte se está armando con tu respuesta' : 'The cut is being rebuilt with your answer');
  });
});

// Two toasts in one take: the cut lays the take once, as one block, and each speech's card gives its own stretch of
// it (from its words to the next speech's), where both said the whole block ("2:21" each, one stretch twice).
describe('dos discursos en un mismo bloque', () => {
  const m = modelo(
    [{ n: 'C0001.MP4', ruta: '/A/C0001.MP4', c: 0, t: 1000, d: 141, estado: 'listo' }],
    [{ id: 'a', a: 0, i: 0, f: 141, e: true, r: bien, h: true, o: 0 }],
    [
      { id: 'd1', estado: 'si', strong: true, archivos: [0], vfs: ['/A/C0001.MP4'], mic: 'verde', inicio: 1010, dur: 60 },
      { id: 'd2', estado: 'si', strong: true, archivos: [0], vfs: ['/A/C0001.MP4'], mic: 'verde', inicio: 1090, dur: 45 },
    ],
  );
  test('cada uno su parte, y las partes suman el bloque que el corte cuenta una vez', () => {
    const [d1, d2] = m.datos.discursos;
    expect([largoDeFila(m, d1).largo, largoDeFila(m, d2).largo]).toEqual([90, 51]);
    expect(cifras(m).segundos).toBe(141);
  });
  test('con el otro rechazado, el bloque es todo suyo', () => {
    const solo = modelo(
      [{ n: 'C0001.MP4', ruta: '/A/C0001.MP4', c: 0, t: 1000, d: 141, estado: 'listo' }],
      [{ id: 'a', a: 0, i: 0, f: 141, e: true, r: bien, h: true, o: 0 }],
      [
        { id: 'd1', estado: 'si', strong: true, archivos: [0], vfs: ['/A/C0001.MP4'], mic: 'verde', inicio: 1010, dur: 60 },
        { id: 'd2', estado: 'no', strong: true, archivos: [0], vfs: ['/A/C0001.MP4'], mic: 'verde', inicio: 1090, dur: 45 },
      ],
    );
    expect(largoDeFila(solo, solo.datos.discursos[0]).largo).toBe(141);
  });
});
