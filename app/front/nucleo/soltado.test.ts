import { describe, expect, test } from 'vitest';
import { asentarNombreCamara, cambioAudio, candidatasCarpeta, descripcionCamara, esDron, estimarMinutos, fuenteAudio, nombreSugerido, nombreUnico, repartirSoltado, textoFps, type TiposMedio } from './soltado.ts';

const tipos: TiposMedio = {
  video: ['.mp4', '.mov', '.MTS'],
  foto: ['.jpg'],
  audio: ['.wav', '.mp3'],
  carpetas_programa: ['Vionworks'],
  carpetas_ajenas: ['Final Cut Backups'],
  salida: 'Vionworks',
};
const carpetas = (r: ReturnType<typeof repartirSoltado>) => r.camaras.map((c) => `${c.carpeta}${c.archivos ? ` [${c.archivos.length}]` : ''}`);

describe('repartirSoltado', () => {
  test('una tarjeta con DCIM y PRIVATE es una cámara', () => {
    const r = repartirSoltado(['/d/SD/DCIM/100MEDIA/a.mp4', '/d/SD/PRIVATE/M4ROOT/CLIP/b.mp4'], ['/d/SD'], tipos);
    expect(carpetas(r)).toEqual(['/d/SD']);
    expect(r.camaras[0].videos.length).toBe(2);
  });

  test('tres cámaras y dos clips sueltos en la raíz: cuatro cámaras y sueltosRaiz 2; un envoltorio se atraviesa', () => {
    const archivos = ['/e/Boda/A/1.mp4', '/e/Boda/B/1.mp4', '/e/Boda/C/x/1.mov', '/e/Boda/s1.mp4', '/e/Boda/s2.mp4'];
    const r = repartirSoltado(archivos, ['/e/Boda'], tipos);
    expect(carpetas(r)).toEqual(['/e/Boda [2]', '/e/Boda/A', '/e/Boda/B', '/e/Boda/C/x']);
    expect(r.sueltosRaiz).toBe(2);
    const envuelto = repartirSoltado(['/e/Todo/Boda/A/1.mp4', '/e/Todo/Boda/B/1.mp4'], ['/e/Todo'], tipos);
    expect(carpetas(envuelto)).toEqual(['/e/Todo/Boda/A', '/e/Todo/Boda/B']);
  });

  test('proxies, archivos ocultos, la carpeta de salida y las carpetas ajenas no son material; archivos soltados son una selección', () => {
    const r = repartirSoltado(
      ['/f/A/clip_proxy.mp4', '/f/A/.x.mp4', '/f/A/Vionworks/v.mp4', '/f/A/Final Cut Backups/b.mp4', '/f/A/bien.mp4', '/g/c1.mp4', '/g/c2.MTS'],
      ['/f/A', '/g/c1.mp4', '/g/c2.MTS'],
      tipos,
    );
    expect(r.camaras).toEqual([
      { carpeta: '/f/A', videos: ['/f/A/bien.mp4'] },
      { carpeta: '/g', videos: ['/g/c1.mp4', '/g/c2.MTS'], archivos: ['/g/c1.mp4', '/g/c2.MTS'] },
    ]);
    expect(r.bases).toEqual(['/f/A']);
  });

  test('cuatro carpetas pegadas a la vez quedan en el orden en que se pegaron, no por su nombre', () => {
    const pegadas = ['/e/Canon A', '/e/Sony B', '/e/Close C', '/e/Phone'];
    const archivos = ['/e/Canon A/MVI_0102.MP4', '/e/Close C/C0001.MP4', '/e/Phone/IMG_1.MOV', '/e/Sony B/C0001.MP4'];
    expect(carpetas(repartirSoltado(archivos, pegadas, tipos))).toEqual(pegadas);
    // Within one folder given, its camera folders by name; loose files after the folder they were given after.
    const r = repartirSoltado(['/e/Boda/B/1.mp4', '/e/Boda/A/1.mp4', '/g/c1.mp4'], ['/g/c1.mp4', '/e/Boda'], tipos);
    expect(carpetas(r)).toEqual(['/g [1]', '/e/Boda/A', '/e/Boda/B']);
  });

  test('FOLDER01 agrupa bajo su grabadora, salvo que tenga un video', () => {
    const r = repartirSoltado(['/z/ZOOM0001/FOLDER01/a.wav', '/z/ZOOM0001/FOLDER01/b.wav', '/z/Otra/FOLDER01/c.wav', '/z/Otra/FOLDER01/v.mp4'], ['/z'], tipos);
    expect(r.micros).toEqual([
      { carpeta: '/z/Otra/FOLDER01', archivos: ['/z/Otra/FOLDER01/c.wav'] },
      { carpeta: '/z/ZOOM0001', archivos: ['/z/ZOOM0001/FOLDER01/a.wav', '/z/ZOOM0001/FOLDER01/b.wav'] },
    ]);
  });
});

test('fuenteAudio: la carpeta común dentro de lo soltado, con o sin audio suelto; lugares sueltos, la carpeta mayor con los archivos de todos', () => {
  const micros = [
    { carpeta: '/b/Mic/A', archivos: ['/b/Mic/A/1.wav'] },
    { carpeta: '/b/Mic/B', archivos: ['/b/Mic/B/1.wav', '/b/Mic/B/2.wav'] },
  ];
  const todos = micros.flatMap((m) => m.archivos);
  const lav1 = { carpeta: '/boda/Lav 1 (best man)', archivos: ['/boda/Lav 1 (best man)/TASCAM_0001.WAV'] };
  const lav2 = { carpeta: '/boda/Lav 2 (maid of honour)', archivos: ['/boda/Lav 2 (maid of honour)/TASCAM_0001.WAV'] };
  const sala = { carpeta: '/boda/Sala', archivos: ['/boda/Sala/R1.WAV', '/boda/Sala/R2.WAV'] };
  const casos: [typeof micros, string[], string[], ReturnType<typeof fuenteAudio>][] = [
    [micros, ['/b'], todos, { carpeta: '/b/Mic' }],
    [micros, ['/b'], [...todos, '/b/Mic/ruido.wav'], { carpeta: '/b/Mic', archivos: todos }],
    [[{ carpeta: '/x/A', archivos: ['/x/A/1.wav'] }, { carpeta: '/y/B', archivos: ['/y/B/1.wav', '/y/B/2.wav'] }], [], [], { carpeta: '/y/B', archivos: ['/x/A/1.wav', '/y/B/1.wav', '/y/B/2.wav'] }],
    // Each recorder dropped as its own folder, beside the cameras: none is left out, the same file names included.
    [[lav1, lav2, sala], [lav1.carpeta, lav2.carpeta, sala.carpeta, '/boda/Cam A'], [], { carpeta: sala.carpeta, archivos: [...lav1.archivos, ...lav2.archivos, ...sala.archivos] }],
    [[lav1, lav2], [lav1.carpeta, lav2.carpeta], [], { carpeta: lav1.carpeta, archivos: [...lav1.archivos, ...lav2.archivos] }],
    [[lav1], [lav1.carpeta], [], { carpeta: lav1.carpeta }],
    [[], ['/b'], [], undefined],
  ];
  for (const [grupos, bases, audios, esperada] of casos) expect(fuenteAudio(grupos, bases, audios), JSON.stringify(grupos.map((g) => g.carpeta))).toEqual(esperada);
});

test('cambioAudio', () => {
  expect(cambioAudio({ carpeta: '/m' }, { carpeta: '/m' }, 'hola', 'hola')).toEqual([]);
  expect(cambioAudio(undefined, { carpeta: '/m', archivos: ['/m/a/1.wav'] }, null, null)).toEqual(['--carpeta=/m', '--archivos', '["a/1.wav"]', '--frases=']);
  expect(cambioAudio({ carpeta: '/m', archivos: ['/m/1.wav'] }, { carpeta: '/n' }, null, 'sí')).toEqual(['--carpeta=/n', '--archivos', '[]', '--frases=sí']);
  expect(cambioAudio({ carpeta: '/m' }, undefined, null, null)).toEqual(['--quitar']);
  expect(cambioAudio(undefined, undefined, null, null)).toEqual([]);
});

test.each([
  [['/home/ana/Bodas/CamA'], 'Bodas'],
  [['/media/ana/CARD/DCIM/100MEDIA'], 'CARD'],
  [['/run/media/ana/SD/DCIM'], 'SD'],
  [['/mnt/DCIM/100MEDIA'], ''],
  [['C:\\Users\\ana\\Bodas\\CamA'], 'Bodas'],
  [['/home/ana/Boda/Cam 1', '/home/ana/Boda/camara_2'], 'Boda'],
  [['/home/ana/Boda/A', '/home/ana/Fiesta/B'], ''],
])('nombreSugerido %j → %s', (c, n) => {
  expect(nombreSugerido(c)).toBe(n);
});

test('nombres, drones, descripción y cuadros por segundo', () => {
  expect([nombreUnico('A', ['A', 'A 2']), nombreUnico('B', ['A'])]).toEqual(['A 3', 'B']);
  expect([esDron('DJI FC3582'), esDron('DJI Osmo Pocket'), esDron('DJI Mini 3'), esDron('Sony Mini')]).toEqual([true, false, true, false]);
  expect([textoFps(29.97003, 'es'), textoFps(29.97003, 'en'), textoFps(25, 'es'), textoFps(23.9761, 'en'), textoFps(12.3456, 'en'), textoFps(10, 'es'), textoFps(5, 'en'), textoFps(1, 'en'), textoFps(59.94, 'en'), textoFps(119.88, 'en')]).toEqual(['29,97', '29.97', '25', '23.976', '12.346', '10', '5', '1', '59.94', '119.88']);
  expect(descripcionCamara({ modelo: 'Sony A7', resolucion: '3840x2160', fps: 25 }, 'es')).toBe('Sony A7 · 2160p · 25 fps');
  expect(descripcionCamara({ resolucion: '1080x1920', fps: 59.94 }, 'en')).toBe('1080p · 59.94 fps');
  expect(descripcionCamara({ modelo: 'X' }, 'es')).toBe('');
});

describe('estimarMinutos', () => {
  const inspeccion = {
    estimado: { lectura_s: [60, 120], transcripcion_s: [30, 60], discursos_s: [30, 30], foco_s: [600, 600], microfonos_s_por_min: [6, 12], precision: { fina: 2 } },
  };
  const base = { precision: 'normal', escuchar: false, discursos: false, foco: false, mic: { tipo: 'ninguno' as const } };
  test.each([
    ['sin inspección', undefined, base, undefined],
    ['sólo estimado_min', { estimado_min: [3, 7] }, base, [3, 7]],
    ['sólo la lectura', inspeccion, base, [1, 2]],
    ['fina, con discursos y foco', inspeccion, { ...base, precision: 'fina', discursos: true, foco: true }, [13, 16]],
    ['grupos sin duración', inspeccion, { ...base, mic: { tipo: 'grupos' as const } }, undefined],
    ['grupos de 10 min', inspeccion, { ...base, mic: { tipo: 'grupos' as const, segundos: 600 } }, [2, 4]],
    ['una carpeta de una cifra', inspeccion, { ...base, mic: { tipo: 'carpeta' as const, estimado_s: 90 } }, [2, 4]],
    ['una carpeta sin cuenta', inspeccion, { ...base, mic: { tipo: 'carpeta' as const, estimado_s: null } }, undefined],
  ])('%s', (_, ins, o, r) => {
    expect(estimarMinutos(ins as Record<string, unknown> | undefined, o)).toEqual(r);
  });
});

test('carpetas de proyecto: sufijos, nombres de puntos y caracteres prohibidos', () => {
  const primeras = (n: string) => {
    const g = candidatasCarpeta('/p', n);
    return [g.next().value, g.next().value, g.next().value];
  };
  expect(primeras('Boda')).toEqual(['/p/Boda', '/p/Boda 2', '/p/Boda 3']);
  expect(primeras('..')[0]).toBe('/p/--');
  expect(primeras('...')[0]).toBe('/p/---');
  expect(primeras('a:b?')[0]).toBe('/p/a-b-');
  expect(primeras('Boda: ¿Ana?. ')[0]).toBe('/p/Boda- ¿Ana-');
});

test('el nombre de una cámara al dejar su campo: vacío toma el de su carpeta, uno repetido sigue con " 2"', () => {
  const lista = [{ carpeta: '/m/A', nombre: 'Boda' }, { carpeta: '/m/B', nombre: '  ' }, { carpeta: '/m/C', nombre: 'Boda' }];
  expect(asentarNombreCamara(lista, '/m/B').map((x) => x.nombre)).toEqual(['Boda', 'B', 'Boda']);
  expect(asentarNombreCamara(lista, '/m/C').map((x) => x.nombre)).toEqual(['Boda', '  ', 'Boda 2']);
});
