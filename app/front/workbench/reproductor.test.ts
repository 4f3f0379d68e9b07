import { describe, expect, test, vi } from 'vitest';
import { RECOMENDADO } from './controles.ts';
import { codigoCabezal } from './geometria.ts';
import { leerMesa } from './leer.ts';
import { ModeloMesa } from './modelo.ts';
import { pieDe } from './pie.ts';
import { cambiarAngulo, cuadroAngulo, mismoMomento, ReproductorVisor, SeguidorMic, type Medio } from './reproductor.ts';
import { textosPara } from '../texts/index.ts';
import type { Microfono } from './tipos.ts';

/** A media element that does what it is told at once; metadata and readiness are the test's to give. */
class Falso implements Medio {
  readyState = 0;
  seeking = false;
  paused = true;
  currentTime = 0;
  muted = false;
  videoWidth = 320;
  dataset: Record<string, string | undefined> = {};
  clases = new Set<string>();
  cargas: string[] = [];
  private actual = '';
  classList = {
    toggle: (c: string, f?: boolean) => {
      const on = f ?? !this.clases.has(c);
      if (on) this.clases.add(c);
      else this.clases.delete(c);
      return on;
    },
  };
  get src() {
    return this.actual;
  }
  set src(u: string) {
    this.actual = u;
    this.cargas.push(u);
    this.readyState = 0;
  }
  play() {
    this.paused = false;
  }
  pause() {
    this.paused = true;
  }
  load() {}
  removeAttribute(n: string) {
    if (n === 'src') this.actual = '';
  }
}

const bien = { mov: 0.9, foc: 0.9, luz: 0.9, exi: 0.9 };

function armar(archivos: Record<string, unknown>[], planos: Record<string, unknown>[] = [], extra: Record<string, unknown> = {}) {
  const m = new ModeloMesa(
    leerMesa({
      version: 2,
      rev: 1,
      archivos: archivos.map((a, k) => ({ n: `f${k}.mp4`, ruta: `/m/f${k}.mp4`, c: 0, t: 0, d: 10, estado: 'listo', ...a })),
      camaras: [{}, {}, {}],
      planos: planos.map((p) => ({ a: 0, e: true, r: bien, ...p })),
      ajustes: RECOMENDADO,
      durMin: 0.5,
      ...extra,
    })!,
    'es',
    () => {},
  );
  m.ui.carpeta = '/p';
  m.ui.url = (r) => `u:${r}`;
  const e = { videos: [new Falso(), new Falso()] as [Falso, Falso], mic: new Falso(), miniatura: { mostrar: vi.fn(), ocultar: vi.fn() } };
  const v = new ReproductorVisor(m, e);
  return { m, v, e };
}

const h264 = { tec: { codec: 'H.264', fps: 25 } };

describe('fuente de un archivo', () => {
  test.each([
    ['copia relativa a la carpeta del proyecto', { proxy: 'proxies/a.mp4', ...h264 }, 'u:/p/proxies/a.mp4'],
    ['copia absoluta', { proxy: '/otra/a.mp4', tec: { codec: 'H.265' } }, 'u:/otra/a.mp4'],
    ['H.264 sin copia: el propio archivo', h264, 'u:/m/f0.mp4'],
    ['H.265 sin copia: el propio archivo', { tec: { codec: 'H.265' } }, 'u:/m/f0.mp4'],
    ['MPEG-2 sin copia: nada', { tec: { codec: 'MPEG-2' } }, undefined],
    ['disco desconectado: ni el propio', { estado: 'falta', ...h264 }, undefined],
  ])('%s', (_n, archivo, url) => {
    const { v } = armar([archivo]);
    expect(v.fuente(0)).toBe(url);
  });

  test('una URL fallida se salta: de la copia al propio archivo, después nada', () => {
    const { v } = armar([{ proxy: 'c.mp4', ...h264 }]);
    v.fallidas.add('u:/p/c.mp4');
    expect(v.fuente(0)).toBe('u:/m/f0.mp4');
    v.fallidas.add('u:/m/f0.mp4');
    expect(v.fuente(0)).toBeUndefined();
  });
});

describe('fallas del video y la miniatura', () => {
  const planos = [{ id: 'p', i: 1, f: 6, m: 'miniaturas/pack.bin#100-20' }];

  test('una copia de ancho 0 cuenta como fallida y se prueba el propio archivo al mismo punto', () => {
    const { m, v, e } = armar([{ proxy: 'c.mp4', ...h264 }], planos);
    v.paso(0);
    expect(e.videos[0].dataset.src).toBe('u:/p/c.mp4');
    e.videos[0].videoWidth = 0;
    v.metadatos(0);
    expect(v.fallidas.has('u:/p/c.mp4')).toBe(true);
    expect(e.videos[0].cargas).toEqual(['u:/p/c.mp4', 'u:/m/f0.mp4']);
    e.videos[0].videoWidth = 320;
    v.metadatos(0);
    expect(e.videos[0].clases.has('ver')).toBe(true);
    expect(m.ui.aviso).toBeUndefined();
    expect(m.ui.vacio).toBe(false);
  });

  test.each([
    [2, false],
    [3, true],
    [4, true],
  ])('error de código %i: ¿a las fallidas? %s', (codigo, fallida) => {
    const { v, e } = armar([h264], planos);
    v.paso(0);
    v.falla(0, codigo);
    expect(v.fallidas.has('u:/m/f0.mp4')).toBe(fallida);
    expect(e.videos[0].dataset.src).toBeUndefined();
  });

  test.each([
    ['propio H.264 que no decodifica y sin copia', h264, 'copia'],
    ['códec que no se reproduce', { tec: { codec: 'MPEG-2' } }, 'sinVideo'],
    ['copia que falla y propio que no hay', { proxy: 'c.mp4', tec: { codec: 'ProRes' } }, 'sinVideo'],
  ])('%s: miniatura con aviso %s', (_n, archivo, razon) => {
    const { m, v, e } = armar([archivo], planos);
    v.paso(0);
    if (e.videos[0].dataset.src) v.falla(0, 4);
    expect(m.ui.aviso).toBe(razon);
    expect(e.miniatura.mostrar).toHaveBeenLastCalledWith('u:/p/miniaturas/pack.bin#100-20');
    expect(e.videos[0].clases.has('ver')).toBe(false);
  });

  test('pasando sobre una pieza de un disco desconectado: miniatura con falta y esa pieza como info', () => {
    const { m, v, e } = armar([h264, { estado: 'falta', ...h264, t: 20 }], [...planos, { id: 'q', a: 1, i: 0, f: 5, m: 'mq#1-2' }]);
    v.skimEn(12, 0, 'q');
    expect(m.ui.aviso).toBe('falta');
    expect(m.ui.info).toEqual({ a: 1, id: 'q' });
    expect(e.miniatura.mostrar).toHaveBeenLastCalledWith('u:/p/mq#1-2');
  });
});

describe('reproducir', () => {
  /** Two H.264 files of camera A end to end in `completa`: 0..10 and 10..20. */
  const dos = () => armar([h264, { ...h264, t: 10 }]);
  const listo = (x: Falso, t: number) => {
    x.readyState = 4;
    x.currentTime = t;
  };

  test('carga el tramo, sigue al video, precarga el siguiente, salta el final y cambia de elemento sin buscar', () => {
    const { m, v, e } = dos();
    const [a, b] = e.videos;
    m.cabezal = 7;
    v.play();
    v.paso(0.02);
    expect(a.dataset).toMatchObject({ src: 'u:/m/f0.mp4', clave: 'completa:0', off: '7' });
    expect(m.cabezal).toBe(7);
    listo(a, 0);
    v.metadatos(0);
    expect(a.currentTime).toBe(7);
    expect(a.paused).toBe(false);
    a.currentTime = 7.7;
    v.paso(0.02);
    expect(m.cabezal).toBeCloseTo(7.7);
    expect(b.dataset.src).toBeUndefined();
    a.currentTime = 7.6;
    v.paso(0.02);
    expect(m.cabezal).toBeCloseTo(7.7);
    a.currentTime = 9.6;
    v.paso(0.02);
    expect(b.dataset).toMatchObject({ src: 'u:/m/f1.mp4', clave: 'completa:1' });
    expect(Number(b.dataset.off)).toBeCloseTo(0.02);
    listo(b, 0);
    v.metadatos(1);
    expect(b.paused).toBe(true);
    expect(b.currentTime).toBeCloseTo(0.02);
    expect(a.clases.has('ver')).toBe(true);
    a.currentTime = 9.98;
    v.paso(0.02);
    expect(m.cabezal).toBeCloseTo(10.02);
    v.paso(0.02);
    expect(v.activo).toBe(1);
    expect(b.paused).toBe(false);
    expect(a.paused).toBe(true);
    expect(b.clases.has('ver')).toBe(true);
    expect(b.cargas).toHaveLength(1);
  });

  test('lejos de lo que tiene el otro elemento, el tramo se carga en el visible', () => {
    const { m, v, e } = dos();
    e.videos[1].dataset = { src: 'u:/m/f1.mp4', clave: 'completa:1', a: '1' };
    e.videos[1].currentTime = 5;
    m.cabezal = 10.5;
    v.play();
    v.paso(0.02);
    expect(v.activo).toBe(0);
    expect(e.videos[0].dataset.clave).toBe('completa:1');
  });

  test('un video que no llega: el cabezal espera 2 s y después sigue solo', () => {
    const { m, v } = dos();
    m.cabezal = 2;
    v.play();
    for (let k = 0; k < 39; k++) v.paso(0.05);
    expect(m.cabezal).toBe(2);
    for (let k = 0; k < 10; k++) v.paso(0.05);
    expect(m.cabezal).toBeCloseTo(2.5);
  });

  test('un archivo sin fuente: el tiempo corre en seguida y se ve su miniatura', () => {
    const { m, v } = armar([{ tec: { codec: 'MPEG-2' } }]);
    v.play();
    v.paso(0.05);
    v.paso(0.05);
    expect(m.cabezal).toBeCloseTo(0.1);
    expect(m.ui.aviso).toBe('sinVideo');
  });

  test('L dos veces: velocidad 2 a cuadros, los videos en pausa; al final se detiene', () => {
    const { m, v, e } = dos();
    v.jkl('l');
    v.jkl('l');
    expect(m.ui.vel).toBe(2);
    m.cabezal = 3;
    v.paso(0.05);
    expect(m.cabezal).toBeCloseTo(3.1);
    expect(e.videos[0].dataset.off).toBe(String(m.cabezal - 0));
    expect(e.videos.every((x) => x.paused)).toBe(true);
    m.cabezal = 19.95;
    v.paso(0.05);
    expect(m.cabezal).toBe(20);
    expect(m.ui.vel).toBe(0);
  });

  test('el código de tiempo es el del cabezal, el mismo que muestra la tira sobre la línea de tiempo', () => {
    const textos: [string, boolean][] = [];
    const { m, v } = dos();
    (v.e as { codigo?: (t: string, x: boolean) => void }).codigo = (t, x) => void textos.push([t, x]);
    m.cabezal = 13.299;
    v.paso(0);
    expect(textos.at(-1)).toEqual(['00:00:13:07', false]);
    expect(textos.at(-1)?.[0]).toBe(codigoCabezal(m));
  });

  // The fine pass and the build after an analysis replace the pieces under a playhead that does not move.
  test.each([
    ['la pieza mostrada cambia de id', [h264], [{ id: 'previa', i: 0, f: 6 }]],
    ['no había pieza bajo el cabezal', [h264], []],
    // The workbench opened on an analysis that had read no clip yet: the viewer had nothing to name.
    ['no había ningún archivo', [], []],
  ])('una revisión nueva con el cabezal quieto: el pie nombra la pieza que ahora está debajo (%s)', (_n, archivos, antes) => {
    const { m, v } = armar(archivos, antes);
    m.cabezal = 0;
    v.paso(0);
    m.reemplazarDatos(armar([h264], [{ id: 'fina', i: 0, f: 6 }], { rev: 2 }).m.datos);
    v.paso(0);
    expect(m.ui.info).toEqual({ a: 0, id: 'fina' });
    const pie = pieDe(m);
    expect(pie.chip?.texto).toBe(textosPara('es').mesa.visor.elegido);
    expect(pie.quitar?.activo).toBe(true);
  });
});

describe('sonido al pasar el mouse', () => {
  test('suena tras 0,12 s quieto sobre el mismo cuadro, se corta al silenciar y al final del tramo', () => {
    const { m, v, e } = armar([h264], [{ id: 'p', i: 0, f: 4 }]);
    const a = e.videos[0];
    v.paso(0);
    v.skimEn(3, 0, 'p');
    a.readyState = 2;
    v.metadatos(0);
    v.paso(0.1);
    expect(a.paused).toBe(true);
    v.paso(0.05);
    expect(a.paused).toBe(false);
    v.mudo(true);
    expect(a.paused).toBe(true);
    expect(v.previa).toBeUndefined();

    v.mudo(false);
    v.skimEn(3.5, 0, 'p');
    v.paso(0.2);
    expect(a.paused).toBe(false);
    a.currentTime = 9.98;
    v.paso(0.02);
    expect(a.paused).toBe(true);
    expect(m.ui.vel).toBe(0);
  });

  test('con el visor en silencio no suena', () => {
    const { v, e } = armar([h264], [{ id: 'p', i: 0, f: 4 }]);
    v.mudo(true);
    v.paso(0);
    v.skimEn(3, 0, 'p');
    e.videos[0].readyState = 2;
    v.paso(0.5);
    expect(e.videos[0].paused).toBe(true);
  });
});

describe('seguidorMic', () => {
  const pieza: Microfono = { a: 0, i: 0, f: 100, o: 5, ruta: '/g/z.wav' };
  const tol = 3 / 25;

  /** Runs a follower over a microphone that keeps `desfase` seconds off the expected time. */
  function correr(s: SeguidorMic, mic: Falso, desde: number, pasos: number, desfase: number, c = 0.04) {
    const sinc: number[] = [];
    for (let k = 0; k < pasos; k++) {
      const t = desde + k * c;
      const antes = s.desdeSinc;
      mic.currentTime = t + desfase;
      s.paso(c, mic, true, t, pieza, 'u:z', tol);
      if (s.desdeSinc < antes) sinc.push(t);
    }
    return sinc;
  }

  test('URL nueva: carga; en pausa: callado; 3 cuadros corrido medio segundo: salto, no antes de 2 s del anterior', () => {
    const s = new SeguidorMic();
    const mic = new Falso();
    s.paso(0.04, mic, true, 10, pieza, 'u:z', tol);
    expect(s.ultima).toBe('carga');
    expect(mic.currentTime).toBeCloseTo(10.8);
    expect(mic.paused).toBe(false);
    mic.readyState = 4;
    mic.pause();
    s.paso(0.04, mic, true, 10.04, pieza, 'u:z', tol);
    expect(s.ultima).toBe('callado');
    // In step for 1 s (settling), then 0.2 s late: a re-sync only once 2 s have passed since the last one.
    expect(correr(s, mic, 10.08, 25, -0.03)).toEqual([]);
    const sinc = correr(s, mic, 11.08, 40, 0.2);
    expect(sinc).toHaveLength(1);
    expect(sinc[0]).toBeGreaterThanOrEqual(10.04 + 2 - 1e-9);
    expect(s.ultima).toBe('salto');
  });

  test('aprende el adelanto de la razón tras asentarse, dentro de 0..1,5', () => {
    const s = new SeguidorMic();
    const mic = new Falso();
    s.paso(0.04, mic, true, 0, pieza, 'u:z', tol);
    mic.readyState = 4;
    correr(s, mic, 0.04, 30, 0.1);
    expect(s.adelanto.carga).toBeCloseTo(0.8 - 0.13 / 2);
    expect(s.aprendiendo).toBeUndefined();
  });

  test('sin seguir (video quieto) el micrófono se pausa; un salto del video re-sincroniza', () => {
    const s = new SeguidorMic();
    const mic = new Falso();
    mic.readyState = 4;
    s.paso(0.04, mic, true, 0, pieza, 'u:z', tol);
    s.paso(0.04, mic, false, 0.04, pieza, 'u:z', tol);
    expect(mic.paused).toBe(true);
    s.paso(0.04, mic, true, 0.08, pieza, 'u:z', tol);
    expect(s.ultima).toBe('callado');
    s.paso(0.04, mic, true, 5, pieza, 'u:z', tol);
    expect(s.ultima).toBe('salto');
  });
});

describe('oído del visor', () => {
  test('con micrófono suena el micrófono y el video calla; un micrófono que falla deja la cámara', () => {
    const { m, v, e } = armar([h264], [], { microfonos: [{ a: 0, i: 0, f: 10, o: 2, ruta: '/g/z.wav' }] });
    v.paso(0);
    const a = e.videos[0];
    a.readyState = 4;
    v.metadatos(0);
    v.play();
    v.paso(0.02);
    v.paso(0.02);
    expect(m.ui.oido).toBe('mic');
    expect(a.muted).toBe(true);
    expect(e.mic.dataset.src).toBe('u:/g/z.wav');
    expect(e.mic.paused).toBe(false);
    v.fallaMic();
    v.paso(0.02);
    expect(m.ui.oido).toBe('camara');
    expect(a.muted).toBe(false);
    expect(e.mic.paused).toBe(true);
  });
});

describe('mismo momento', () => {
  const tres = () =>
    armar(
      [
        { c: 0, t: 100 },
        { c: 1, t: 100 },
        { c: 1, t: 104 },
        { c: 2, t: 108.7 },
      ],
      [
        { id: 'p', a: 0, i: 0, f: 9 },
        { id: 'b1', a: 1, i: 2, f: 5 },
        { id: 'b2', a: 2, i: 0, f: 6 },
        { id: 'c1', a: 3, i: 0, f: 3 },
      ],
    );

  test('la pieza de más solape por cámara, con 0,5 s al menos; una cámara oculta no cuenta', () => {
    const { m } = tres();
    const p = m.datos.planos[0];
    m.cabezal = -50; // off the piece: its span decides
    expect(mismoMomento(m, p).map((q) => q.id)).toEqual(['b2']);
    m.ocultas.add(1);
    expect(mismoMomento(m, p)).toEqual([]);
    const b1 = m.datos.planos[1];
    expect(cuadroAngulo(m, b1, p)).toEqual({ a: 0, off: 2, d0: 0, fin: 9, clave: 'alt:p' });
  });

  test('con el cabezal sobre la pieza, sólo las cámaras que filman en ese instante', () => {
    // Camera 1 rolls 95-105 and camera 2 100-120; the piece p is 100-109 of camera 0.
    const { m } = armar(
      [
        { c: 0, t: 100 },
        { c: 1, t: 95 },
        { c: 2, t: 100, d: 20 },
      ],
      [
        { id: 'p', a: 0, i: 0, f: 9 },
        { id: 'b', a: 1, i: 0, f: 10 },
        { id: 'c', a: 2, i: 0, f: 20 },
      ],
    );
    const [p, , c] = m.datos.planos;
    const en = (t: number) => (m.cabezal = m.orden.xp[0] + t - 100);
    en(103);
    expect(mismoMomento(m, p).map((q) => q.id)).toEqual(['b', 'c']);
    expect(cuadroAngulo(m, p, c)).toMatchObject({ a: 2, off: 3 });
    en(108); // camera 1's clip ended at 105
    expect(mismoMomento(m, p).map((q) => q.id)).toEqual(['c']);
    expect(cuadroAngulo(m, p, c)).toMatchObject({ a: 2, off: 8 });
    en(130); // off the piece: the piece's span decides, as before
    expect(mismoMomento(m, p).map((q) => q.id)).toEqual(['b', 'c']);
  });

  test('cambiar de ángulo: una entrada con las dos piezas, q seleccionada y su aviso', () => {
    const { m } = tres();
    const toast = vi.fn();
    m.toast = toast;
    const enviados: unknown[] = [];
    m.alFijar = (c) => void enviados.push(c);
    const [p, , b2] = m.datos.planos;
    cambiarAngulo(m, p, b2);
    expect(m.hist).toHaveLength(1);
    expect(m.hist[0].map((c) => (c.tipo === 'pin' ? [c.id, c.despues] : c.tipo))).toEqual([
      ['b2', true],
      ['p', false],
    ]);
    expect(enviados).toHaveLength(1);
    expect([...m.sel]).toEqual(['b2']);
    expect(m.foco).toEqual({ id: 'b2', cam: 1 });
    expect(toast).toHaveBeenCalledWith('angulo', 'Cámara B', 'Cámara A');
  });
});
