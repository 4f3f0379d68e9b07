import { describe, expect, test } from 'vitest';
import { angulosPorOrden, avisoMicrofono, barrasMaterial, revisarMicrofonos, camarasDelCorte, chipsAfuera, completarMiniaturas, faltanMiniaturas, itemsDe, lineaHizo, lineasMicrofonos, listaPestana, otrosDelArchivo, RegistroMiniaturas, textoMotivo, vecino, type ItemHoja } from './corte.ts';
import { textosPara } from '../../texts/index.ts';

const es = textosPara('es', 'mac');
const en = textosPara('en', 'mac');

const item = (clave: string, x: Partial<ItemHoja> = {}): ItemHoja => ({ clave, camara: 'A', ruta: `/v/${clave}.mp4`, archivo: `${clave}.mp4`, inicio: 0, fin: 2, elegido: true, ...x });

describe('las fichas de lo que quedó afuera', () => {
  test('1, 1 y 1: 34, 33 y 33 en el orden del mapa, sumando 100', () => {
    const c = chipsAfuera({ movido: 1, luz: 1, sin_gente: 1, vacio: 0 }, es);
    expect(c.map((x) => [x.grupo, x.pct])).toEqual([
      ['movido', 34],
      ['luz', 33],
      ['sin_gente', 33],
    ]);
  });

  test('de mayor a menor cuenta; el nombre corto, el de grupo o el código', () => {
    const c = chipsAfuera({ imagen: 1, movido: 5, raro: 2 }, es);
    expect(c.map((x) => [x.corto, x.cuenta, x.pct])).toEqual([
      ['Movido', 5, 62],
      ['raro', 2, 25],
      ['Desenfocados, oscuros o quemados', 1, 13],
    ]);
    expect(chipsAfuera(undefined, es)).toEqual([]);
  });

  // Every group the build can give has its name in both languages: a code never shows as a name.
  test.each([
    ['quitado', 'Quitado a mano', 'Removed by you'],
    ['calidad', 'Calidad de la escena', 'Scene quality'],
  ])('el grupo %s por su nombre', (grupo, castellano, ingles) => {
    expect(chipsAfuera({ [grupo]: 2 }, es)[0].corto).toBe(castellano);
    expect(chipsAfuera({ [grupo]: 2 }, en)[0].corto).toBe(ingles);
    expect(textoMotivo({ grupo }, en)).not.toBe('');
  });
});

test.each([
  ['un motivo sin traducción y sin "_" queda como viene', { motivo: 'muy oscuro', grupo: 'luz' }, 'muy oscuro'],
  ['un código sin traducción muestra su grupo', { motivo: 'poca_luz', grupo: 'luz' }, 'Mala luz: quemados u oscuros'],
  ['sin motivo, el grupo', { grupo: 'movido' }, 'Movidos o con un golpe de cámara'],
  ['un grupo desconocido, vacío', { motivo: 'x_y', grupo: 'otro' }, ''],
])('el motivo: %s', (_n, it, esperado) => {
  expect(textoMotivo(it, es)).toBe(esperado);
});

test('las pestañas: todos por hora, elegidos por orden, afuera agrupados por motivo y el más grande primero', () => {
  const items = [
    item('b', { cuando: 20, orden: 1 }),
    item('a', { cuando: 10, orden: 2 }),
    item('c', { elegido: false, grupo: 'luz', cuando: 5, camara: 'B' }),
    item('d', { elegido: false, grupo: 'movido' }),
    item('e', { elegido: false, grupo: 'movido', ruta: '/v/0.mp4' }),
  ];
  expect(listaPestana(items, 'todos', '', '', es)[0].items.map((x) => x.clave)).toEqual(['e', 'd', 'c', 'a', 'b']);
  expect(listaPestana(items, 'elegidos', '', '', es)[0].items.map((x) => x.clave)).toEqual(['b', 'a']);
  const fuera = listaPestana(items, 'afuera', '', '', es);
  expect(fuera.map((g) => [g.titulo, g.items.map((x) => x.clave)])).toEqual([
    ['Movidos o con un golpe de cámara', ['e', 'd']],
    ['Mala luz: quemados u oscuros', ['c']],
  ]);
  expect(listaPestana(items, 'afuera', 'B', '', es).flatMap((g) => g.items.map((x) => x.clave))).toEqual(['c']);
  expect(listaPestana(items, 'afuera', '', 'luz', es).flatMap((g) => g.items.map((x) => x.clave))).toEqual(['c']);
  const l = listaPestana(items, 'elegidos', '', '', es)[0].items;
  expect([vecino(l, 'a', 1)?.clave, vecino(l, 'b', -1)?.clave]).toEqual(['b', 'a']);
});

test('las barras del material: una línea común con horas; sin ellas, uno tras otro por cámara', () => {
  const conHora = barrasMaterial([item('a', { cuando: 0, fin: 10 }), item('b', { cuando: 30, fin: 10, camara: 'B' }), item('c', { cuando: 20, fin: 0, inicio: 0 })]);
  expect(conHora.map((b) => b.camara)).toEqual(['A', 'B']);
  expect(conHora[0].segmentos.map((s) => [s.item.clave, s.x, s.ancho])).toEqual([
    ['a', 0, 0.25],
    ['c', 0.5, 0],
  ]);
  expect(conHora[1].segmentos[0]).toMatchObject({ x: 0.75, ancho: 0.25 });
  const sinHora = barrasMaterial([item('a', { fin: 3 }), item('b', { cuando: 5, fin: 1 })]);
  expect(sinHora[0].segmentos.map((s) => [s.item.clave, s.x, s.ancho])).toEqual([
    ['a', 0, 0.75],
    ['b', 0.75, 0.25],
  ]);
  const cero = barrasMaterial([item('a', { cuando: 4, fin: 0 })]);
  expect(cero[0].segmentos[0]).toMatchObject({ x: 0, ancho: 0 });
});

test('lo que hizo: sólo lo que aplica, el ajuste por su nombre, y siempre lo local', () => {
  expect(lineaHizo({ hizo: { microfonos: 2, discursos: 0, camaras: 1 }, ajuste: 'recomendado' }, es)).toBe('sincronizó 2 micrófonos · nada salió de tu Mac');
  expect(lineaHizo({ hizo: { discursos: 1, camaras: 3 }, ajuste: 'estricto', rescates: 1 }, en)).toBe(
    'protected 1 speech · alternated 3 cameras · Stricter setting · 1 of your rescue · nothing left your Mac',
  );
  expect(lineaHizo(undefined, textosPara('es', 'linux'))).toBe('nada salió de tu computadora');
});

test('el registro de miniaturas: la pantalla reabierta recibe los eventos, un fin sin oyente desmarca', () => {
  const r = new RegistroMiniaturas();
  const recibidas: string[] = [];
  const oyente = (n: string) => ({ miniatura: (c: string) => recibidas.push(`${n}:${c}`), progreso: () => {}, fin: () => recibidas.push(`${n}:fin`) });
  const soltar1 = r.escuchar('/p', oyente('1'));
  expect(r.marcar('/p')).toBe(true);
  expect(r.marcar('/p')).toBe(false);
  r.evento('/p', { tipo: 'miniatura', clave: 'a', imagen: 'x#0-1' });
  const soltar2 = r.escuchar('/p', oyente('2'));
  soltar1();
  r.evento('/p', { tipo: 'miniatura', clave: 'b', imagen: 'x#1-1' });
  soltar2();
  expect(r.evento('/p', { tipo: 'fin' })).toBe(true);
  expect(recibidas).toEqual(['1:a', '2:b']);
  expect(r.corre('/p')).toBe(false);
  expect(r.marcar('/p')).toBe(true);
});

test('miniaturas que hizo otro trabajo: sólo las que faltaban se toman de la hoja leída otra vez', () => {
  const item = (clave: string, miniatura?: string) => ({ clave, miniatura }) as ItemHoja;
  const antes = [item('a', 'p#0-1'), item('b'), item('c')];
  expect(faltanMiniaturas(antes)).toBe(true);
  expect(faltanMiniaturas([item('a', 'p#0-1')])).toBe(false);
  expect(faltanMiniaturas(null)).toBe(false);
  const despues = completarMiniaturas(antes, [item('a', 'q#9-9'), item('b', 'p#1-1'), item('d', 'p#2-1')]);
  expect(despues.map((x) => x.miniatura)).toEqual(['p#0-1', 'p#1-1', undefined]);
  expect(despues[0]).toBe(antes[0]);
});

test('los textos del corte: el resumen, el tiempo de afuera y el porcentaje al actualizar', () => {
  // The length as the workbench and the export dialog give it; the fragments, angles counted, where they differ.
  for (const [texto, esperado] of [
    [es.hoja.resumen(1234, 3570, 0), '1.234 planos · 59:30'],
    [en.hoja.resumen(1234, 3600, 1, 1234), '1,234 shots · 1:00:00 · 1 whole speech'],
    [es.hoja.resumen(3, 89, 2), '3 planos · 1:29 · 2 discursos enteros'],
    [en.hoja.resumen(1, 90, 1), '1 shot · 1:30 · 1 whole speech'],
    [es.hoja.resumen(5, 84, 0), '5 planos · 1:24'],
    [es.hoja.resumen(5, 113, 1, 7), '5 planos · 7 fragmentos con los ángulos apilados · 1:53 · 1 discurso entero'],
    [en.hoja.resumen(5, 113, 1, 7), '5 shots · 7 fragments with the stacked angles · 1:53 · 1 whole speech'],
    [en.hoja.resumen(1, 113, 1, 1), '1 shot · 1:53 · 1 whole speech'],
  ])
    expect(texto).toBe(esperado);
  // To the second, as the trust report gives both figures ("The analysis took 5 min 27 s", never "5 min").
  for (const [texto, esperado] of [
    [es.afuera.tiempo(59, 3570), '59 s de material revisados en 59 min 30 s'],
    [en.afuera.tiempo(7500, 30), '2 h 5 min of footage reviewed in 30 s'],
    [en.afuera.tiempo(480.4, 327.04), '8 min 0 s of footage reviewed in 5 min 27 s'],
    [es.afuera.tiempo(3600, 59.6), '1 h 0 min de material revisados en 1 min 0 s'],
  ])
    expect(texto).toBe(esperado);
  expect([es.ajustar.actualizando(42), en.ajustar.actualizando(42)]).toEqual(['Actualizando el corte… 42 %', 'Updating the cut… 42%']);
});

test('los otros planos del archivo: por inicio, fin y elegido primero, sin repetir, sin el que se muestra', () => {
  const ruta = '/v/a.mp4';
  const items = [
    item('x', { ruta, inicio: 10, fin: 12 }),
    item('y', { ruta, inicio: 2, fin: 4, elegido: false }),
    item('z', { ruta, inicio: 2, fin: 4, rescatado_usuario: true }),
    item('w', { ruta, inicio: 10.04, fin: 11.96, elegido: false }),
    item('otro', { inicio: 2, fin: 4 }),
  ];
  expect(otrosDelArchivo(items, items[0])).toEqual([{ clave: 'z', inicio: 2, fin: 4, elegido: true, rescatado: true }]);
});

describe('la numeración de los elegidos', () => {
  test('de 1 a n en el orden del corte, saltos y descartes aparte', () => {
    const planos = [
      item('c', { orden: 3 }),
      item('x', { elegido: false }),
      item('a', { orden: 1 }),
      item('d', { orden: 7 }),
      item('b', { orden: 2 }),
    ];
    const r = itemsDe({ tipo: 'resultado', planos } as never);
    expect(r.map((x) => [x.clave, x.orden])).toEqual([
      ['c', 3],
      ['x', undefined],
      ['a', 1],
      ['d', 4],
      ['b', 2],
    ]);
  });
});

describe('la tarjeta de micrófonos dice el uso que el corte hace de ellos', () => {
  const reemplaza = (n: string) => `1 audio file synced frame-accurately: it replaces the camera audio in speeches ${n}`;
  const sinUsar = (n: string) => `${n} is synced, but no shot in the cut uses it`;
  test.each([
    ['antes del corte, todo lo sincronizado', { sincronizados: ['ZOOM0001.WAV'] }, { texto: reemplaza('ZOOM0001.WAV'), resaltado: true }, []],
    ['el corte lo toca', { sincronizados: ['ZOOM0001.WAV'], en_corte: ['ZOOM0001.WAV'] }, { texto: reemplaza('ZOOM0001.WAV'), resaltado: true }, []],
    // The hand-marked speech that kept the camera sound: never "replaces" in green.
    ['sincronizado y sin usar', { sincronizados: ['ZOOM0001.WAV'], en_corte: [] }, undefined, [sinUsar('ZOOM0001.WAV')]],
    ['uno de dos', { sincronizados: ['A.WAV', 'B.WAV'], en_corte: ['B.WAV', 'otro.wav'] }, { texto: reemplaza('B.WAV'), resaltado: true }, [sinUsar('A.WAV')]],
    ['nada sincronizado', { sincronizados: [], en_corte: [] }, { texto: 'No audio could be synced frame-accurately: speeches keep the camera audio', resaltado: false }, []],
  ])('%s', (_caso, m, linea, avisos) => {
    expect(lineasMicrofonos(m, en)).toEqual({ linea, sinUsar: avisos });
  });

  // A recorder whose line fell short yet whose clip measured on its own placed it (the review list's mic_por_clip):
  // placed, on its own line, never "nothing could be synced"; a clip left with the camera's sound is no such line.
  const porClip = (n: string) => `1 audio file placed only on the shots measured one by one: it replaces the camera audio there ${n}`;
  const zoom2 = { nombre: 'ZOOM0002.WAV', c: 'mic_por_clip', motivo: 'ninguna cámara cerró la recta' };
  test.each([
    ['sólo por clip, el corte lo toca', { sincronizados: [], en_corte: ['LAV.WAV'], revisar: [{ ...zoom2, nombre: 'LAV.WAV' }] }, { porClip: porClip('LAV.WAV'), sinUsar: [] }],
    ['uno al cuadro y otro por clip', { sincronizados: ['ZOOM0001.WAV'], en_corte: ['ZOOM0001.WAV', 'ZOOM0002.WAV'], revisar: [zoom2] }, { linea: { texto: reemplaza('ZOOM0001.WAV'), resaltado: true }, porClip: porClip('ZOOM0002.WAV'), sinUsar: [] }],
    ['antes del corte', { sincronizados: [], revisar: [zoom2] }, { porClip: porClip('ZOOM0002.WAV'), sinUsar: [] }],
    ['por clip y sin usar', { sincronizados: [], en_corte: [], revisar: [zoom2] }, { sinUsar: [sinUsar('ZOOM0002.WAV')] }],
    ['sin confirmar no se coloca', { sincronizados: [], en_corte: [], revisar: [{ nombre: 'B.WAV', c: 'mic_sin_confirmar' }, { nombre: 'C.WAV', c: 'mic_por_clip', clip: 'A001.MP4', motivo: 'poca voz' }] }, { linea: { texto: 'No audio could be synced frame-accurately: speeches keep the camera audio', resaltado: false }, sinUsar: [] }],
  ])('%s', (_caso, m, esperado) => {
    expect(lineasMicrofonos(m, en)).toEqual(esperado);
  });
  // The cut lays a room recorder muted beside the lavalier that plays: said as muted, neither "replaces" nor unused.
  test.each([
    ['uno suena, dos mudos', { sincronizados: ['LAV.WAV', 'SALA1.WAV', 'SALA2.WAV'], en_corte: ['LAV.WAV'], mudos: ['SALA1.WAV', 'SALA2.WAV'] },
      { linea: { texto: reemplaza('LAV.WAV'), resaltado: true }, mudos: '2 synced audio files lie muted in the cut, beside the one that plays: SALA1.WAV · SALA2.WAV', sinUsar: [] }],
    ['sólo mudo', { sincronizados: ['SALA1.WAV'], en_corte: [], mudos: ['SALA1.WAV'] },
      { mudos: '1 synced audio file lies muted in the cut, beside the one that plays: SALA1.WAV', sinUsar: [] }],
  ])('%s', (_caso, m, esperado) => {
    expect(lineasMicrofonos(m, en)).toEqual(esperado);
  });
  // Which plays where: a lavalier over the speech, the room recorder over the second it lost.
  test('cuánto suena cada uno', () => {
    const m = { sincronizados: ['LAV.WAV', 'SALA.WAV'], en_corte: ['LAV.WAV', 'SALA.WAV'], segundos: { 'LAV.WAV': 35.4, 'SALA.WAV': 1.0 } };
    expect(lineasMicrofonos(m, en).linea?.texto).toBe(
      '2 audio files synced frame-accurately: they replace the camera audio in speeches LAV.WAV 35 s · SALA.WAV 1 s',
    );
    expect(lineasMicrofonos(m, es).linea?.texto).toBe(
      '2 audios sincronizados al cuadro: reemplazan el audio de cámara en los discursos LAV.WAV 35 s · SALA.WAV 1 s',
    );
  });
  // Two lavaliers whose recorders write the same file name, as the engine names them by their folders: each keeps
  // its own seconds (the status keyed them apart).
  test('dos grabadoras con el mismo nombre de archivo', () => {
    const n1 = 'TASCAM_0001.WAV [Lav 1 (best man)]';
    const n2 = 'TASCAM_0001.WAV [Lav 2 (maid of honour)]';
    const m = { sincronizados: [n1, n2], en_corte: [n1, n2], segundos: { [n1]: 77.5, [n2]: 8 } };
    expect(lineasMicrofonos(m, en).linea?.texto).toBe(
      `2 audio files synced frame-accurately: they replace the camera audio in speeches ${n1} 1 min 18 s · ${n2} 8 s`,
    );
    expect(lineasMicrofonos(m, es).linea?.texto).toBe(
      `2 audios sincronizados al cuadro: reemplazan el audio de cámara en los discursos ${n1} 1 min 18 s · ${n2} 8 s`,
    );
  });
  test('en castellano', () => {
    expect(lineasMicrofonos({ sincronizados: ['SALA1.WAV'], en_corte: [], mudos: ['SALA1.WAV'] }, es).mudos).toBe(
      '1 audio sincronizado queda mudo en el corte, junto al que suena: SALA1.WAV',
    );
    expect(lineasMicrofonos({ sincronizados: [], revisar: [zoom2, { ...zoom2, nombre: 'LAV.WAV' }] }, es).porClip).toBe(
      '2 audios colocados sólo en los planos medidos uno por uno: ahí reemplazan el audio de cámara ZOOM0002.WAV · LAV.WAV',
    );
  });
});

// A toast filmed close (CAM1, 90 s, heading the block) and far (CAM2, 75 s, stacked over it), then a b-roll shot
// (CAM3): two shots of the cut, the far angle numbered with the block it plays in and listed after its head, and
// every camera of the cut in the legend even where the top angle covers the head.
test('un discurso apilado es un plano: su ángulo lleva el número del bloque y la leyenda nombra cada cámara', () => {
  const planos = [
    item('lejos', { camara: 'CAM2', ruta: '/v/MVI_0001.MP4', orden: 1, discurso: true, apilado_en: '/v/C0001.MP4' }),
    item('cerca', { camara: 'CAM1', ruta: '/v/C0001.MP4', orden: 2, discurso: true }),
    item('broll', { camara: 'CAM3', orden: 3 }),
    // An angle whose head is not in the cut is a shot of its own.
    item('suelto', { camara: 'CAM2', orden: 4, apilado_en: '/v/otro.MP4' }),
    item('fuera', { elegido: false, grupo: 'luz' }),
    // The far camera's file again, in a second piece over the same speech: one more fragment, no more angles.
    item('lejos2', { camara: 'CAM2', ruta: '/v/MVI_0001.MP4', inicio: 40, fin: 60, orden: 5, discurso: true, apilado_en: '/v/C0001.MP4' }),
  ];
  const l = itemsDe({ tipo: 'resultado', planos } as never);
  expect(l.map((x) => [x.clave, x.orden])).toEqual([
    ['lejos', 1],
    ['cerca', 1],
    ['broll', 2],
    ['suelto', 3],
    ['fuera', undefined],
    ['lejos2', 1],
  ]);
  expect(angulosPorOrden(l)).toEqual(new Map([[1, 2], [2, 1], [3, 1]]));
  // An angle is a camera: the far camera's take split into its next file, and the close camera filming on in its
  // next file, add fragments, not angles (the speeches panel and the trust report count the same two).
  const partidos = itemsDe({
    tipo: 'resultado',
    planos: [
      ...planos,
      item('lejosB', { camara: 'CAM2', ruta: '/v/MVI_0002.MP4', orden: 6, discurso: true, apilado_en: '/v/C0001.MP4' }),
      item('cercaB', { camara: 'CAM1', ruta: '/v/C0002.MP4', orden: 7, discurso: true, apilado_en: '/v/C0001.MP4' }),
    ],
  } as never);
  expect(partidos.filter((x) => x.orden === 1)).toHaveLength(5);
  expect(angulosPorOrden(partidos).get(1)).toBe(2);
  expect(listaPestana(l, 'elegidos', '', '', es)[0].items.map((x) => x.clave)).toEqual(['cerca', 'lejos', 'lejos2', 'broll', 'suelto']);
  expect(camarasDelCorte(l, [{ camara: 'CAM2' }, { camara: 'CAM3' }])).toEqual(['CAM2', 'CAM3', 'CAM1']);
});

test.each([
  ['el título de su código, en el idioma de la página', { nombre: 'ZOOM0002.WAV', c: 'mic_sin_confirmar', motivo: 'ninguna cámara cerró la recta' }, "ZOOM0002.WAV doesn't match the video to the frame", 'ZOOM0002.WAV no coincide al cuadro con el video'],
  [
    'un reloj desviado: su cifra, en el idioma de la página',
    { nombre: 'TASCAM_0001.WAV', c: 'mic_reloj_desviado', ppm: 1498.6, motivo: 'El reloj de TASCAM_0001.WAV corre +1.499 ppm' },
    "TASCAM_0001.WAV's clock runs +1,499 ppm off: its clock or its sample rate is set wrong",
    'El reloj de TASCAM_0001.WAV corre +1.499 ppm: su reloj o su frecuencia de muestreo está mal',
  ],
  ['un código sin texto: el motivo del motor', { nombre: 'Z.WAV', c: 'otro_codigo', motivo: 'algo' }, 'Z.WAV: algo', 'Z.WAV: algo'],
  [
    'un clip que quedó con el audio de cámara se nombra, con su motivo dicho por su código',
    { nombre: 'Z.WAV', c: 'mic_por_clip', clip: 'C0001.MP4', motivo: 'sólo 1 ventanas con pico claro, hacen falta 5', fallas: [{ c: 'pocas_ventanas', n: 1, min: 5 }] },
    'Z.WAV · C0001.MP4: only 1 window with clear voice, 5 are needed',
    'Z.WAV · C0001.MP4: sólo 1 ventana con la voz clara, hacen falta 5',
  ],
])('la lista de micrófonos para revisar: %s', (_n, r, ingles, castellano) => {
  expect(avisoMicrofono(r, en)).toBe(ingles);
  expect(avisoMicrofono(r, es)).toBe(castellano);
});

// A camera in another room leaves a placed recorder's clips of it with the camera's sound: those are shots of a
// placed recording, said under its own title, never a recording "that couldn't be confirmed".
// The clips' reasons come in the engine's Spanish words and as codes: each page says them from the codes, in its own
// language.
test('la tarjeta separa lo que no se confirmó de los planos que quedaron con el audio de cámara', () => {
  const revisar = [
    { nombre: 'ZOOM0002.WAV', c: 'mic_por_clip', motivo: 'ninguna cámara cerró la recta' },
    { nombre: 'ZOOM0001.WAV', c: 'mic_plano_sin_medir', clip: 'T0001.MP4', motivo: 'sólo 1 ventanas con pico claro, hacen falta 5', fallas: [{ c: 'pocas_ventanas', n: 1, min: 5 }] },
    {
      nombre: 'ZOOM0002.WAV',
      c: 'mic_plano_sin_medir',
      clip: 'T0001.MP4',
      motivo: 'sólo 1 de 5 ventanas caen a menos de medio cuadro; la envolvente de la voz no confirma la posición (+42 ms)',
      fallas: [{ c: 'ventanas_sueltas', n: 1, de: 5 }, { c: 'envolvente', ms: 42 }],
    },
    { nombre: 'ZOOM0001.WAV', c: 'mic_plano_sin_medir', clip: 'T0002.MP4', motivo: 'sin medir', fallas: [{ c: 'sin_medir' }] },
    { nombre: 'ZOOM0001.WAV', c: 'mic_plano_sin_medir', clip: 'T0003.MP4', motivo: 'tramo 2: ffmpeg no pudo leer el audio', fallas: [{ c: 'audio_ilegible', tramo: 2 }] },
    // A reason of another version, and an entry from an engine without codes: never the engine's words.
    { nombre: 'ZOOM0001.WAV', c: 'mic_plano_sin_medir', clip: 'T0004.MP4', motivo: 'algo nuevo', fallas: [{ c: 'algo_nuevo' }] },
    { nombre: 'ZOOM0001.WAV', c: 'mic_plano_sin_medir', clip: 'T0005.MP4', motivo: 'algo viejo' },
    { nombre: 'SALA.WAV', c: 'mic_sin_confirmar', motivo: 'sólo texto' },
  ];
  expect(revisarMicrofonos(revisar, en)).toEqual({
    sinConfirmar: ["SALA.WAV doesn't match the video to the frame"],
    planos: [
      {
        titulo: "ZOOM0001.WAV couldn't be synced with some speech shots",
        clips: [
          'T0001.MP4: only 1 window with clear voice, 5 are needed',
          'T0002.MP4: not measured',
          "T0003.MP4: stretch 2: its audio couldn't be read",
          "T0004.MP4: couldn't be confirmed to the frame",
          "T0005.MP4: couldn't be confirmed to the frame",
        ],
      },
      {
        titulo: "ZOOM0002.WAV couldn't be synced with some speech shots",
        clips: ["T0001.MP4: only 1 of 5 windows agree within half a frame; the shape of the voice doesn't confirm the position (+42 ms)"],
      },
    ],
  });
  expect(revisarMicrofonos(revisar.slice(1, 3), es)).toEqual({
    sinConfirmar: [],
    planos: [
      { titulo: 'ZOOM0001.WAV no se pudo sincronizar con algunos planos de discurso', clips: ['T0001.MP4: sólo 1 ventana con la voz clara, hacen falta 5'] },
      {
        titulo: 'ZOOM0002.WAV no se pudo sincronizar con algunos planos de discurso',
        clips: ['T0001.MP4: sólo 1 de 5 ventanas coinciden a menos de medio cuadro; la forma de la voz no confirma la posición (+42 ms)'],
      },
    ],
  });
});
