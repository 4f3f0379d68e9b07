import { expect, test } from 'vitest';
import { argumentosCrear, carpetasVacias, esDiscoEntero, indiceHora, medirDuraciones, soloFotos } from './nuevo.ts';
import { repartirSoltado, type TiposMedio } from '../../nucleo/soltado.ts';
import { borradorNuevo, sinIgual, type Borrador } from '../../nucleo/borrador.ts';
import { textosPara } from '../../texts/index.ts';

const b = (x: Partial<Borrador>): Borrador => ({ ...borradorNuevo('es'), nombre: 'Boda', camaras: [{ nombre: 'A', carpeta: '/v/A' }], ...x });

test('argumentos de crear: base en orden, extras después; discursos no sin escuchar lleva las dos banderas', () => {
  const { base, extras } = argumentosCrear(b({ discursos: false, transcribir: false, foco: true }), '/p/Boda');
  expect(base).toEqual(['crear', '--proyecto', '/p/Boda', '--nombre=Boda', '--idioma', 'es', '--secuencia', 'auto', '--sin-discursos', '--sin-transcribir', '--editor', 'premiere', '--camara=A=/v/A']);
  expect(extras).toEqual(['--precision', 'normal', '--previa', '--foco-personas']);
  expect(argumentosCrear(b({ discursos: true, transcribir: false }), '/p/Boda').base).not.toContain('--sin-transcribir');
  expect(argumentosCrear(b({ discursos: true }), '/p/Boda').base).not.toContain('--sin-discursos');
});

test('argumentos de crear: selección de sueltos, grabadoras y una carpeta de micrófonos', () => {
  const r = argumentosCrear(
    b({
      discursos: true,
      camaras: [
        { nombre: 'A', carpeta: '/v/A' },
        { nombre: 'Sueltos', carpeta: '/v' },
      ],
      sueltos: { '/v': ['/v/s1.mp4', '/v/s2.mp4'] },
      grabadoras: [{ carpeta: '/v/ZOOM0001', archivos: ['/v/ZOOM0001/FOLDER01/a.wav'] }],
      bases: ['/v'],
      audios: ['/v/ZOOM0001/FOLDER01/a.wav'],
      frases: 'sí, acepto',
      audioCamara: true,
      previa: false,
    }),
    '/p/Boda',
  );
  const i = r.base.indexOf('--solo');
  expect(JSON.parse(r.base[i + 1])).toEqual({ '/v': ['s1.mp4', 's2.mp4'] });
  expect(r.base.slice(r.base.indexOf('--audio=/v/ZOOM0001'))).toEqual(['--audio=/v/ZOOM0001', '--frases=sí, acepto']);
  expect(r.extras).toEqual(['--precision', 'normal', '--audio-camara']);
  const mic = argumentosCrear(b({ microfonos: '/m' }), '/p/X').base;
  expect(mic.slice(mic.indexOf('--audio=/m'))).toEqual(['--audio=/m', '--frases=']);
});

test('la cámara de la hora: su índice con dos o más, nada si se quitó', () => {
  const dos = [
    { nombre: 'A', carpeta: '/v/A' },
    { nombre: 'B', carpeta: '/v/B' },
  ];
  expect(indiceHora(b({ camaras: dos, hora: '/v/B' }))).toBe(1);
  expect(indiceHora(b({ camaras: dos, hora: '/v/C' }))).toBeUndefined();
  expect(indiceHora(b({ hora: '/v/A' }))).toBeUndefined();
});

test('nombres de cámara sin "=", discos enteros, y los textos del asistente', () => {
  expect(sinIgual('a=b==c')).toBe('abc');
  expect(['/', 'C:\\', 'D:', '\\\\srv\\share\\', '/media/ana/CARD', '/home/ana'].map(esDiscoEntero)).toEqual([true, true, true, true, false, false]);
  const t = textosPara('es', 'linux');
  expect([t.gruposSoltados(2, 0, 1), t.gruposSoltados(0, 0, 0), t.gruposSoltados(4, 1)]).toEqual(['2 cámaras, 1 drone', '', '4 cámaras, 1 micrófono']);
  expect(textosPara('en', 'linux').gruposSoltados(1, 2, 1)).toBe('1 camera, 1 drone, 2 microphones');
  expect([t.microfonosHay(5, ['Zoom']), t.microfonosHay(5, ['Grabadora 1', 'Grabadora 2'])]).toEqual(['5 audios', '5 audios de 2 aparatos (Grabadora 1, Grabadora 2)']);
  expect(t.advertencias.sin_permiso).toBe('Linux no deja leer esta carpeta');
  expect(t.material(12, 3900)).toBe('12 clips · 1 h 5 min de material');
  // One clip of 90 s is a minute and a half in both languages, not "2 min".
  const en = textosPara('en', 'linux');
  expect([t.totalVideo(1, 90), en.totalVideo(1, 90), t.totalAudio(2, 84), en.analizarMaterial(90)]).toEqual([
    '1 video · 1 min 30 s de video',
    '1 video · 1 min 30 s of video',
    '2 archivos · 1 min 24 s de audio',
    'Analyze 1 min 30 s of footage',
  ]);
});

test('duraciones: lotes de 24, lo ya medido no se vuelve a pedir, y lo que llega tras un cambio se descarta', async () => {
  const rutas = Array.from({ length: 60 }, (_, i) => `/v/A/${i}.mp4`);
  const cache = new Map<string, number | null>(rutas.slice(0, 10).map((r) => [r, 1]));
  const lotes: string[][] = [];
  let vigente = true;
  const pedir = async (lote: string[]) => {
    lotes.push(lote);
    return lote.map((r) => (r.endsWith('/59.mp4') ? null : 2));
  };
  await medirDuraciones([...rutas, rutas[20]], cache, pedir, () => vigente, () => {});
  expect(lotes.map((l) => l.length)).toEqual([24, 24, 2]);
  expect(lotes.flat()).not.toContain(rutas[0]);
  expect([cache.get(rutas[0]), cache.get(rutas[30]), cache.get(rutas[59])]).toEqual([1, 2, null]);
  // The inputs change while a batch is out: its answer is not kept and no further batch is asked.
  const otras = Array.from({ length: 30 }, (_, i) => `/v/B/${i}.mp4`);
  lotes.length = 0;
  await medirDuraciones(otras, cache, async (lote) => ((vigente = false), lotes.push(lote), lote.map(() => 3)), () => vigente, () => {});
  expect(lotes).toHaveLength(1);
  expect(cache.has(otras[0])).toBe(false);
});

test('una carpeta con una foto y ningún video entra como cámara, y su fila lo dice', () => {
  expect([soloFotos({ archivos: 0, fotos: 1 }), soloFotos({ fotos: 3 }), soloFotos({ archivos: 2, fotos: 1 }), soloFotos({ fotos: 1, advertencia: 'sin_videos' }), soloFotos(undefined)]).toEqual([true, true, false, false, false]);
  expect(textosPara('es').soloFotos(1)).toBe('Sin videos: su foto entra como una cámara de fotos fijas');
  expect(textosPara('en').soloFotos(2)).toBe('No videos: its photos join as a camera of stills');
});

test('carpetas soltadas sin nada que sumar, junto a otras que sí: se dicen; sola, la fila lo dice', () => {
  const tipos: TiposMedio = { video: ['.mp4'], foto: ['.jpg'], audio: ['.wav'], carpetas_ajenas: [], carpetas_programa: [], salida: 'Corvelle' };
  const vacias = (archivos: string[], soltadas: string[]) => carpetasVacias(repartirSoltado(archivos, soltadas, tipos));
  expect(vacias(['/e/A/1.mp4', '/e/Mic/1.wav'], ['/e/A', '/e/Vacia', '/e/Mic', '/e/Otra'])).toEqual(['/e/Vacia', '/e/Otra']);
  // A folder holding the cameras, or one inside a camera's, is not empty.
  expect(vacias(['/e/A/1.mp4', '/e/B/1.mp4'], ['/e', '/e/A/sub'])).toEqual([]);
  expect(vacias([], ['/e/Vacia'])).toEqual([]);
});
