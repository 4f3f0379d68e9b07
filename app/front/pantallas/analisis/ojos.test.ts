import { afterEach, describe, expect, test } from 'vitest';
import {
  baseClip,
  cajaGirada,
  columnasMosaico,
  elegirMostrado,
  largoCorchete,
  nivelLuz,
  nivelMovimiento,
  recientes,
  seguirVideo,
  urlVista,
  veredicto,
} from './ojos.ts';
import { cargarBaseMedios, olvidarBaseMedios } from '../../nucleo/puente.ts';
import { OyentesParaPruebas, ponerPuerta } from '../../nucleo/shell.ts';
import { tablaTextos } from '../../texts/index.ts';
import type { EventoVista } from '../../nucleo/trabajos.ts';

const es = tablaTextos.es;
const en = tablaTextos.en;

describe('registro mostrado', () => {
  const a: EventoVista = { ruta: '/a.mp4', archivo: 'a.mp4', etapa: 'escenas', n: 1 };
  const b: EventoVista = { ruta: '/b.mp4', archivo: 'b.mp4', etapa: 'escenas', n: 2 };
  test.each([
    ['el mismo archivo lo reemplaza enseguida', { ...a, n: 3 }, 100, 3],
    ['otro archivo a los 2.500 ms no', b, 2500, 1],
    ['otro archivo a los 2.501 ms sí', b, 2501, 2],
    ['otra etapa enseguida', { ...b, etapa: 'calidad' }, 10, 2],
  ])('%s', (_, nuevo, ms, n) => {
    const m = elegirMostrado({ v: a, desde: 0 }, nuevo, ms);
    expect(m.v.n).toBe(n);
  });

  test('sin nada mostrado toma el primero, y el reemplazo reinicia la espera', () => {
    const m = elegirMostrado(undefined, a, 50);
    expect(m).toEqual({ v: a, desde: 50 });
    const m2 = elegirMostrado(m, { ...a, n: 9 }, 2000);
    expect(elegirMostrado(m2, b, 4000).v.n).toBe(9);
  });
});

describe('video que sigue al análisis', () => {
  const v = (t: number, extra: EventoVista = {}): EventoVista => ({ ruta: '/a.mp4', etapa: 'escenas', t, ...extra });

  test('archivo nuevo: velocidad 1 y buscar el comienzo (el tramo, si hay) al cargar', () => {
    expect(seguirVideo({ velocidad: 3 }, v(7), 0, 0)).toEqual({ sig: { ruta: '/a.mp4', t: 7, cuando: 0, velocidad: 1 }, nuevo: { inicio: 7 } });
    expect(seguirVideo({ velocidad: 1 }, v(7, { entra: 4, sale: 9 }), 0, 0).nuevo).toEqual({ inicio: 4 });
  });

  test('10 → 12 s en 0,5 s: ritmo 4 y velocidad 2,2; a 0,01 s el ritmo se topa en 8', () => {
    const s = { ruta: '/a.mp4', t: 10, cuando: 1000, velocidad: 1 };
    const p = seguirVideo(s, v(12), 1500, 11);
    expect(p.sig.velocidad).toBeCloseTo(2.2);
    expect(p.buscar).toBeUndefined();
    expect(seguirVideo(s, v(12), 1010, 11).sig.velocidad).toBeCloseTo(0.6 + 0.4 * 8);
  });

  test('un salto de más de 2,5 s busca; fuera de la pasada de escenas busca sólo a más de 3 s', () => {
    const s = { ruta: '/a.mp4', t: 10, cuando: 0, velocidad: 1 };
    expect(seguirVideo(s, v(14), 1000, 11.4).buscar).toBe(14);
    expect(seguirVideo(s, v(14), 1000, 11.6).buscar).toBeUndefined();
    const calidad = { etapa: 'calidad' };
    expect(seguirVideo(s, v(20, calidad), 1000, 17.5).buscar).toBeUndefined();
    expect(seguirVideo(s, v(20, calidad), 1000, 16.9).buscar).toBe(20);
    expect(seguirVideo(s, v(20, calidad), 1000, 16.9).sig.velocidad).toBe(1);
  });
});

test.each([
  [90, 16 / 9, { girado: true, ancho: 177.78, alto: 56.25, ar: 0.5625 }],
  [270, 16 / 9, { girado: true, ancho: 177.78, alto: 56.25, ar: 0.5625 }],
  [-90, 4 / 3, { girado: true, ancho: 133.33, alto: 75, ar: 0.75 }],
  [180, 16 / 9, { girado: false, ancho: 100, alto: 100, ar: 1.7778 }],
  [undefined, 16 / 9, { girado: false, ancho: 100, alto: 100, ar: 1.7778 }],
])('girado %s: el cuadro toma la forma girada y el video lo llena entero', (rot, aspecto, esperado) => {
  const c = cajaGirada(rot, aspecto);
  expect({ ...c, ancho: +c.ancho.toFixed(2), alto: +c.alto.toFixed(2), ar: +c.ar.toFixed(4) }).toEqual(esperado);
});

test('palabras de las medidas en sus bordes', () => {
  const mov = (m: number) => es.ojos.mov[nivelMovimiento(m)];
  const luz = (b: number) => es.ojos.luz[nivelLuz(b)];
  expect([4.9, 5, 24.9, 25, 59.9, 60].map(mov)).toEqual(['quieta', 'suave', 'suave', 'movida', 'movida', 'muy movida']);
  expect([19.9, 20, 240, 241].map(luz)).toEqual(['oscura', 'bien', 'bien', 'quemada']);
  expect(en.ojos.luz[nivelLuz(241)]).toBe('blown out');
});

describe('dirección de la imagen', () => {
  afterEach(() => {
    ponerPuerta(undefined);
    olvidarBaseMedios();
  });

  test('con el contador n, tras la consulta de una rebanada o sola; sin servidor, nada', async () => {
    expect(urlVista({ imagen: '/p/vista/vista-1.jpg', n: 3 })).toBe('');
    const oyentes = new OyentesParaPruebas();
    ponerPuerta({
      invocar: async () => 'http://127.0.0.1:9/k',
      facilidad: async () => null,
      escuchar: async (e, m) => oyentes.agregar(e, m),
    });
    await cargarBaseMedios();
    expect(urlVista({ imagen: '/p/a.pack#100-20', n: 7 })).toBe('http://127.0.0.1:9/k/%2Fp%2Fa.pack?r=100-20&n=7');
    expect(urlVista({ imagen: '/p/vista/vista-1.jpg', n: 3 })).toBe('http://127.0.0.1:9/k/%2Fp%2Fvista%2Fvista-1.jpg?n=3');
    expect(urlVista({ n: 3 })).toBe('');
  });
});

describe('mosaico', () => {
  const mosaico: Record<string, EventoVista> = {};
  for (let i = 0; i < 12; i++) mosaico[`/v${String(i).padStart(2, '0')}.mp4`] = { ruta: `/v${String(i).padStart(2, '0')}.mp4`, llego: 10_000 };
  mosaico['/viejo.mp4'] = { ruta: '/viejo.mp4', llego: 10_000 - 8001 };

  test('12 videos recientes: 9 en varios, 6 sin el mostrado en ambos; los de más de 8 s se van', () => {
    const varios = recientes(mosaico, 10_000, 9);
    expect(varios.map((v) => v.ruta)).toEqual(Object.keys(mosaico).sort().filter((r) => r !== '/viejo.mp4').slice(0, 9));
    const ambos = recientes(mosaico, 10_000, 6, '/v00.mp4');
    expect(ambos.map((v) => v.ruta)).toEqual(['/v01.mp4', '/v02.mp4', '/v03.mp4', '/v04.mp4', '/v05.mp4', '/v06.mp4']);
    expect(recientes(mosaico, 17_999, 20)).toHaveLength(12);
    expect(recientes(mosaico, 18_000, 20)).toHaveLength(0);
  });

  test.each([
    [1, 1],
    [2, 1],
    [4, 2],
    [9, 3],
  ])('%i imágenes en 16 × 9: %i columnas (los empates toman menos)', (n, c) => {
    expect(columnasMosaico(n)).toBe(c);
  });

  test('un contenedor alto con imágenes verticales pone una columna', () => {
    expect(columnasMosaico(3, 100, 900, 9 / 16)).toBe(1);
    expect(columnasMosaico(3, 900, 100, 9 / 16)).toBe(3);
  });
});

test('corchetes: un tercio del ancho, hasta 6', () => {
  expect([3, 18, 30].map(largoCorchete)).toEqual([1, 6, 6]);
});

describe('veredicto', () => {
  test.each([
    [{ decision: 'elegido' }, es, { si: true, texto: 'Elegido' }],
    [{ decision: 'afuera', motivo: 'todo negro' }, es, { si: false, texto: 'Queda afuera · todo negro' }],
    [{ decision: 'afuera', motivo: 'todo negro' }, en, { si: false, texto: 'Left out · all black' }],
    [{ decision: 'afuera', motivo: 'razon_nueva' }, en, { si: false, texto: 'Left out · razon_nueva' }],
    [{ calidad: 'too_dark' }, es, { si: false, texto: 'No sirve · oscuro' }],
    [{ calidad: 'no_frames' }, en, { si: false, texto: 'Not usable · unreadable' }],
    [{ calidad: 'ok' }, es, { si: true, texto: 'Sirve' }],
    [{ calidad: 'constructor' }, es, { si: true, texto: 'Sirve' }],
    [{}, es, undefined],
  ])('%j', (v, t, esperado) => {
    expect(veredicto(t, v)).toEqual(esperado);
  });
});

describe('barra del clip', () => {
  test('tramo, partes afuera y cortes en su lugar dentro de la ventana', () => {
    const b = baseClip(es, { archivo: 'boda.final.mp4', desde: 10, hasta: 30, entra: 15, sale: 20, afuera: [[10, 12]], marcas: [25], t: 16 });
    expect(b.archivo).toBe('boda.final');
    expect(b.tiempo).toBe('Entra 0:15 · sale 0:20');
    expect(b.barra).toEqual({ afuera: [{ desde: 0, ancho: 10 }], tramo: { desde: 25, ancho: 25 }, cortes: [75], cabezal: undefined });
  });

  test('sin tramo: el cabezal en la posición y la duración como largo; sin largo, sin barra', () => {
    const b = baseClip(en, { archivo: 'a.mov', duracion: 4500, t: 900 });
    expect(b.barra?.cabezal).toBeCloseTo(20);
    expect(b.tiempo).toBe('15:00 / 75:00');
    // The clip's length reads as on the workbench and the cut-ready screen: to the nearest second.
    expect(baseClip(es, { archivo: 'a.mov', duracion: 79.6, t: 0.4 }).tiempo).toBe('0:00 / 1:20');
    expect(baseClip(es, { archivo: 'a.mov', t: 3 })).toEqual({ archivo: 'a', tiempo: '' });
  });
});

test('textos de la vista: plurales, signo del giro y frases del motor', () => {
  expect([es.ojos.caras(1), es.ojos.caras(2), en.ojos.personas(1), en.ojos.personas(3)]).toEqual(['1 cara', '2 caras', '1 person', '3 people']);
  expect([es.ojos.giro(90), es.ojos.giro(-90), en.ojos.giro(0)]).toEqual(['Lo endereza +90°', 'Lo endereza -90°', 'Straightens it 0°']);
  expect([Object.keys(es.motivos).length, Object.keys(en.motivos).length]).toEqual([7, 17]);
  expect(Object.keys(en.ojos)).toEqual(Object.keys(es.ojos));
  expect(Object.keys(es.ojos).length + Object.keys(es.ojos.modos).length + Object.keys(es.ojos.costo).length - 2).toBe(30);
});
