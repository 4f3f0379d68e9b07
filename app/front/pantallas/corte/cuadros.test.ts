import { describe, expect, test } from 'vitest';
import { AlmacenCuadros, cajaGirada, cortarJpeg, type Medios } from './cuadros.ts';

/** A strip of `n` tiny JPEG-like pictures, each FF D8 FF, its number and FF D9. */
const tira = (n: number) => new Uint8Array(Array.from({ length: n }, (_, i) => [0xff, 0xd8, 0xff, i, 0xff, 0xd9]).flat());

test('doce imágenes anunciadas de 100 a 110 dan los cuadros 100 a 109', () => {
  const r = cortarJpeg(tira(12), 100, 110);
  expect(r.map((x) => x.indice)).toEqual([100, 101, 102, 103, 104, 105, 106, 107, 108, 109]);
  expect([...r[3].datos]).toEqual([0xff, 0xd8, 0xff, 3, 0xff, 0xd9]);
  expect(cortarJpeg(new Uint8Array([1, 2, 3]), 0, 5)).toEqual([]);
});

function almacen(centro = 0) {
  const decodificados: number[] = [];
  const medios: Medios<number> = {
    traer: async () => tira(0),
    imagen: async (d) => d[3],
    decodificar: async (img) => {
      decodificados.push(img);
    },
    soltar: () => {},
  };
  const a = new AlmacenCuadros<number>(centro, medios);
  a.fps = 25;
  a.listas = new Uint8Array(2001);
  a.abiertas = new Uint8Array(2001);
  return { a, decodificados };
}

describe('el cuadro para un tiempo a 25 cuadros/s', () => {
  test('decodificados a o − 3 y o + 3: gana o − 3; sólo cargado a 20: ése; a 26: ninguno', () => {
    const { a } = almacen();
    const o = 250;
    for (const i of [o - 3, o + 3]) {
      a.imgs.set(i, i);
      a.listas[i] = 1;
      a.abiertas[i] = 2;
    }
    expect(a.cuadro(o / 25)).toBe(o - 3);
    const b = almacen().a;
    b.imgs.set(o + 20, o + 20);
    b.listas[o + 20] = 1;
    expect(b.cuadro(o / 25)).toBe(o + 20);
    const c = almacen().a;
    c.imgs.set(o + 26, o + 26);
    c.listas[o + 26] = 1;
    expect(c.cuadro(o / 25)).toBeUndefined();
    expect(new AlmacenCuadros(0, {} as Medios<number>).cuadro(3)).toBeUndefined();
  });
});

test('preparar: un salto de 2 decodifica de 6 atrás a 12 adelante; uno de 40, 90 adelante; hacia atrás en espejo', () => {
  const { a } = almacen();
  for (let i = 0; i <= 2000; i++) {
    a.imgs.set(i, i);
    a.listas[i] = 1;
  }
  a.cerca = 500;
  const r = a.preparar(502 / 25);
  expect([r[0], r[r.length - 1], r.length]).toEqual([496, 514, 19]);
  expect(a.preparar(502 / 25)).toEqual([]);
  const lejos = a.preparar(542 / 25);
  expect([lejos[0], lejos[lejos.length - 1]]).toEqual([536, 632]);
  a.cerca = 1500;
  const atras = a.preparar(1460 / 25);
  expect([atras[0], atras[atras.length - 1]]).toEqual([1370, 1466]);
});

test('las tiras se traen de a dos, la más cercana a donde se mira primero, y el primer anuncio fija el almacén', async () => {
  const pedidas: string[] = [];
  const pendientes: (() => void)[] = [];
  const medios: Medios<number> = {
    traer: (archivo) => {
      pedidas.push(archivo);
      return new Promise((listo) => pendientes.push(() => listo(tira(2))));
    },
    imagen: async (d) => d[3],
    decodificar: async () => {},
    soltar: () => {},
  };
  const a = new AlmacenCuadros<number>(10, medios);
  for (const [archivo, desde] of [
    ['t0', 0],
    ['t1', 48],
    ['t2', 240],
    ['t3', 264],
  ] as const) {
    a.evento({ tipo: 'cuadros', archivo, desde, hasta: desde + 24, fps: 24, total: 480 });
  }
  expect([a.fps, a.cerca, a.listas.length]).toEqual([24, 240, 481]);
  expect(pedidas).toEqual(['t0', 't1']);
  pendientes.shift()!();
  await new Promise((r) => setTimeout(r, 0));
  expect(pedidas).toEqual(['t0', 't1', 't2']);
  expect([a.listas[0], a.listas[1], a.listas[2]]).toEqual([1, 1, 0]);
  a.cerrar();
  expect(a.imgs.size).toBe(0);
});

test.each([
  [90, true],
  [-90, true],
  [270, true],
  [180, false],
  [0, false],
])('un giro de %i cambia la caja: %s', (giro, cambia) => {
  const c = cajaGirada(1920, 1080, giro);
  expect(c.alto > c.ancho).toBe(cambia);
});
