import { describe, expect, test, vi } from 'vitest';
import { RECOMENDADO } from './controles.ts';
import {
  ajustar,
  alternarCamara,
  aX,
  enLimites,
  altoPista,
  cambiarAlto,
  cambiarVista,
  carril,
  codigoTiempo,
  enOrdenDeDibujo,
  horaDelDia,
  lineaMeta,
  llegar,
  pasoRegla,
  pistas,
  ponerCabezal,
  sobreTiempo,
  textoHueco,
  textoSegundos,
  textoTiempo,
  utilDe,
  zoom,
  zoomCabezal,
} from './geometria.ts';
import { pulsarVista } from './gestos.ts';
import { leerMesa } from './leer.ts';
import { ModeloMesa } from './modelo.ts';
import { ordenTiempo } from './tiempo.ts';
import type { Archivo } from './tipos.ts';

const bien = { mov: 0.9, foc: 0.9, luz: 0.9, exi: 0.9 };

function modelo(archivos: Partial<Archivo>[], planos: Record<string, unknown>[], camaras = 2): ModeloMesa {
  const m = leerMesa({
    version: 2,
    rev: 1,
    archivos: archivos.map((a, k) => ({ n: `v${k}.mp4`, ruta: `/v${k}.mp4`, c: 0, t: 0, d: 60, estado: 'listo', ...a })),
    camaras: Array.from({ length: camaras }, () => ({})),
    planos: planos.map((p) => ({ e: false, r: bien, ...p })),
    ajustes: RECOMENDADO,
    durMin: 2,
  })!;
  return new ModeloMesa(m, 'es', () => {});
}

describe('orden en el tiempo', () => {
  test.each([
    [100, 1, 0],
    [190, 2, 16],
  ])('dos archivos de 60 s que empiezan %d s aparte: %d segmentos', (aparte, segmentos, hueco) => {
    const o = ordenTiempo(
      [
        { n: 'a', ruta: '/a', c: 0, t: 0, d: 60, estado: 'listo' },
        { n: 'b', ruta: '/b', c: 0, t: aparte, d: 60, estado: 'listo' },
      ],
      () => 0,
      () => true,
    );
    expect(o.segs).toHaveLength(segmentos);
    expect(o.totalPack).toBe(120);
    if (segmentos === 2) expect(o.segs[1].d0 - (o.segs[0].d0 + 60)).toBe(hueco);
    expect(o.xr[1]).toBe(segmentos === 1 ? aparte : 60 + hueco);
  });
});

describe('pistas', () => {
  test('dos pistas en 410 px miden 110; 4 cámaras en hora son 4 pistas, ocultar una da 6', () => {
    const m = modelo([{ c: 0 }, { c: 1 }, { c: 2 }, { c: 3 }], [], 4);
    expect(altoPista(m, 410, 'completa')).toBe(110);
    expect(pistas(m, 410, 'hora').lista).toHaveLength(4);
    m.ocultas.add(3);
    expect(pistas(m, 410, 'hora').lista).toHaveLength(6);
  });

  test('12 cámaras en hora: 30 px, desborde de 26 px que se corre con scrollY', () => {
    const m = modelo([{ c: 0 }], [], 12);
    const p = pistas(m, 410, 'hora');
    expect(p.lista.every((x) => x.alto === 30)).toBe(true);
    expect(p.desborde).toBe(26);
    expect(p.lista[11].y + 30).toBe(410 - 9);
    m.scrollY = 26;
    expect(pistas(m, 410, 'hora').lista[0].y).toBe(34);
  });

  test('un lienzo más bajo deja la pista de arriba donde estaba', () => {
    const m = modelo([{ c: 0 }], []);
    m.ui.alto = 410;
    const arriba = () => pistas(m).lista[0].y;
    expect(arriba()).toBe(34);
    // Shorter than the two lanes at their least: the stack overflows, its top stays under the ruler, not beneath it.
    for (const H of [90, 60, 90, 410]) {
      cambiarAlto(m, H);
      expect([H, arriba()]).toEqual([H, 34]);
    }
    // Scrolled down by hand (the top lane partly out of sight), a lower canvas keeps that place.
    cambiarAlto(m, 60);
    m.scrollY = 10;
    const antes = arriba();
    cambiarAlto(m, 70);
    expect(arriba()).toBe(antes);
    expect(pistas(m).lista[1].y + pistas(m).lista[1].alto).toBeLessThanOrEqual(70);
  });

  test('carriles: completa dentro arriba, hora de dos pistas por cámara', () => {
    const m = modelo([{ c: 0 }, { c: 1 }], [
      { id: 'a', a: 0, i: 0, f: 5 },
      { id: 'b', a: 1, i: 0, f: 5, r: { ...bien, mov: 3 } },
    ]);
    const [a, b] = m.datos.planos;
    expect([carril(m, a), carril(m, b)]).toEqual([0, 1]);
    m.vista = 'hora';
    expect([carril(m, a), carril(m, b)]).toEqual([2, 1]);
  });
});

describe('encuadre y zoom', () => {
  test('ajustar, y los dos topes del zoom', () => {
    const m = modelo([{ d: 100 }], []);
    ajustar(m, 1206);
    llegar(m);
    expect(m.pxs).toBeCloseTo(1000 / 102, 9);
    expect(m.t0).toBe(-1);
    expect(m.ui.largoAjustado).toBe(100);
    for (let k = 0; k < 40; k++) zoom(m, 1.5, 600, 1206);
    expect(m.pxs).toBe(400);
    for (let k = 0; k < 40; k++) zoom(m, 1 / 1.5, 600, 1206);
    expect(m.pxs).toBeCloseTo((0.9 * utilDe(1206)) / (100 * 1.05), 9);
  });

  // A 100 s axis on 1206 px (1000 px of it): the fit starts at -1 s. Every way of moving the view stops there,
  // never half a span before 00:00:00 with the left of the canvas empty.
  test.each([
    ['una vista llevada a la izquierda', (m: ModeloMesa) => ((m.t0 = -80), enLimites(m, 1206))],
    ['alejarse con el puntero en el borde derecho', (m: ModeloMesa) => zoom(m, 1 / 1.5, 1190, 1206)],
    ['pulsar el comienzo de la tira con la vista acercada', (m: ModeloMesa) => (zoom(m, 4, 600, 1206), pulsarVista(m, 190, 1206))],
  ])('%s: la vista empieza en el margen del encuadre', (_, mover) => {
    const m = modelo([{ d: 100 }], []);
    m.ui.ancho = 1206;
    ajustar(m, 1206);
    llegar(m);
    mover(m);
    expect(m.t0).toBeCloseTo(-1, 9);
  });

  test('con las teclas el zoom gira sobre el cabezal: en pantalla se queda en su sitio, fuera de ella viene al medio', () => {
    const m = modelo([{ d: 100 }], []);
    m.ui.ancho = 1206;
    ajustar(m, 1206);
    llegar(m);
    m.cabezal = 70;
    const x = aX(m, 70);
    zoomCabezal(m, 1.5, 1206);
    expect(aX(m, 70)).toBeCloseTo(x, 6);
    for (let k = 0; k < 4; k++) zoomCabezal(m, 1.5, 1206);
    expect(aX(m, 70)).toBeCloseTo(x, 6);
    // The playhead out of sight (the view moved away): the next step brings it to the middle of the axis.
    m.t0 = 0;
    zoomCabezal(m, 1.5, 1206);
    expect(aX(m, 70)).toBeCloseTo(186 + utilDe(1206) / 2, 6);
  });

  test('pasos de la regla', () => {
    expect(pasoRegla(30)).toBe(5);
    expect(pasoRegla(400)).toBe(1);
    expect(pasoRegla(0.001)).toBe(3600);
  });
});

describe('lo que hay bajo un tiempo y los cambios de vista', () => {
  test('sobreTiempo prefiere la cámara pedida; si no, la de menor índice', () => {
    const m = modelo([{ c: 1, t: 0 }, { c: 0, t: 0 }], []);
    m.vista = 'hora';
    m.recalcular();
    expect(sobreTiempo(m, 10)?.a).toBe(1);
    expect(sobreTiempo(m, 10, 1)).toEqual({ a: 0, off: 10, ini: 0, fin: 60, clave: 'hora:0' });
    expect(sobreTiempo(m, 61)).toBeUndefined();
    // Two clips of one camera, one after the other: where they meet is the second's first frame.
    const seguidos = modelo([{ c: 0, t: 0, d: 10 }, { c: 0, t: 10, d: 10 }], []);
    seguidos.vista = 'hora';
    seguidos.recalcular();
    expect(sobreTiempo(seguidos, 10)).toMatchObject({ a: 1, off: 0 });
    expect(sobreTiempo(seguidos, 20)).toMatchObject({ a: 1, off: 10 });
  });

  test('sobreTiempo en Seleccionados: donde dos piezas se tocan es el primer cuadro de la siguiente; el final es de la última', () => {
    const m = modelo([{}], [
      { id: 'uno', a: 0, i: 0, f: 5 },
      { id: 'dos', a: 0, i: 30, f: 35 },
    ]);
    m.vista = 'seleccionados';
    m.recalcular();
    expect(sobreTiempo(m, 0)?.clave).toBe('uno');
    expect(sobreTiempo(m, 5)).toMatchObject({ clave: 'dos', off: 30 });
    expect(sobreTiempo(m, 10)).toMatchObject({ clave: 'dos', off: 35 });
    expect(sobreTiempo(m, 10.5)).toBeUndefined();
  });

  // Four angles of one speech as the sequence stacks them: the head on V1 and each angle on its track, B highest.
  test('sobreTiempo en Seleccionados con ángulos apilados: la pista más alta que tiene imagen, como la secuencia', () => {
    const m = modelo([{ c: 0, d: 58 }, { c: 1, d: 27 }, { c: 2, d: 35 }, { c: 3, d: 45 }], [
      { id: 'A', a: 0, i: 0, f: 58, e: true, h: true, o: 1, en_bloque: 0 },
      { id: 'B', a: 1, i: 0, f: 27, e: true, h: true, o: 2, sobre: 'A', en_bloque: 1, pista: 3 },
      { id: 'D', a: 3, i: 0, f: 45, e: true, h: true, o: 3, sobre: 'A', en_bloque: 5, pista: 1 },
      { id: 'C', a: 2, i: 0, f: 35, e: true, h: true, o: 4, sobre: 'A', en_bloque: 10, pista: 2 },
    ], 4);
    m.vista = 'seleccionados';
    m.recalcular();
    const arriba = [0.5, 2, 27.5, 28.5, 44.9, 46, 51].map((t) => sobreTiempo(m, t)?.clave);
    expect(arriba).toEqual(['A', 'B', 'B', 'C', 'C', 'D', 'A']);
    // The head plays until the first angle above it starts, the angle from its own frame.
    expect(sobreTiempo(m, 0.5)).toMatchObject({ off: 0.5, fin: 1 });
    expect(sobreTiempo(m, 28.5)).toMatchObject({ clave: 'C', off: 18.5, fin: 45 });
    // Drawn lowest track first, so that the top one covers the others; elsewhere in the table's order.
    expect(enOrdenDeDibujo(m, m.datos.planos).map((p) => p.id)).toEqual(['A', 'D', 'C', 'B']);
    m.vista = 'completa';
    expect(enOrdenDeDibujo(m, m.datos.planos).map((p) => p.id)).toEqual(['A', 'B', 'D', 'C']);
  });

  test('a seleccionados con el cabezal en una rechazada: al comienzo de la elegida más cercana, que toma el foco', () => {
    const m = modelo([{}], [
      { id: 'in1', a: 0, i: 0, f: 5 },
      { id: 'out', a: 0, i: 20, f: 25, r: { ...bien, mov: 3 } },
      { id: 'in2', a: 0, i: 30, f: 35 },
    ]);
    ajustar(m);
    llegar(m);
    m.cabezal = 22;
    cambiarVista(m, 'seleccionados');
    expect(m.cabezal).toBe(5);
    expect(m.foco?.id).toBe('in2');
  });

  test('una posición recordada se pone en completa aunque ninguna pieza la contenga', () => {
    const m = modelo([{}, { t: 100 }], [{ id: 'a', a: 1, i: 0, f: 5 }]);
    ponerCabezal(m, { a: 1, off: 30 });
    expect(m.cabezal).toBe(90);
  });

  test('cámaras: ocultar la única visible se rechaza; con Alt una sola y luego todas; cada aviso la nombra como el usuario', () => {
    const m = modelo([{ c: 0 }, { c: 1 }], [], 2);
    m.datos.camaras[1].nombre = 'Close C';
    const toast = vi.fn();
    m.toast = toast;
    alternarCamara(m, 0);
    expect(toast).toHaveBeenLastCalledWith('camaraOculta', 'Cámara A');
    alternarCamara(m, 1);
    expect(toast).toHaveBeenLastCalledWith('unaCamara');
    expect([...m.ocultas]).toEqual([0]);
    alternarCamara(m, 1, true);
    expect(toast).toHaveBeenLastCalledWith('todasVisibles');
    alternarCamara(m, 1, true);
    expect(toast).toHaveBeenLastCalledWith('camaraSola', 'Close C');
    expect([...m.ocultas]).toEqual([0]);
  });
});

describe('m:ss: la misma cifra en cada pantalla, al segundo más cercano', () => {
  test.each([
    [0, true, '0:00'],
    [-3, true, '0:00'],
    [59.4, true, '0:59'],
    [59.5, true, '1:00'],
    [59.6, true, '1:00'],
    [79.4, true, '1:19'],
    [79.5, true, '1:20'],
    [79.6, true, '1:20'],
    [119.7, true, '2:00'],
    [3599.4, true, '59:59'],
    [3599.5, true, '1:00:00'],
    [3599.6, true, '1:00:00'],
    [3725, true, '1:02:05'],
    // The minutes going on, as the speeches and the live analysis show them.
    [65.9, false, '1:06'],
    [3599.6, false, '60:00'],
    [75 * 60, false, '75:00'],
    [3 * 3600 + 5, false, '180:05'],
  ])('%s s (horas %s) → %s', (s, horas, texto) => {
    expect(textoTiempo(s, horas)).toBe(texto);
  });
});

describe('rótulos de tiempo', () => {
  test.each([
    [codigoTiempo(3661.52, 25), '01:01:01:13'],
    [codigoTiempo(3661.52, 25, false), '01:01:01'],
    [textoSegundos(9.5, 'es'), '9,5 s'],
    [textoSegundos(9.5, 'en'), '9.5 s'],
    [textoSegundos(12.4, 'es'), '12 s'],
    [textoHueco(5400), '1 h 30 min'],
    [textoHueco(130), '2 min'],
    [textoHueco(45), '45 s'],
  ])('%s', (texto, esperado) => expect(texto).toBe(esperado));

  test('la hora del día es local', () => {
    const t = new Date(2024, 4, 4, 18, 5, 9).getTime() / 1000;
    expect(horaDelDia(t, 'es')).toBe('18:05');
    expect(horaDelDia(t, 'es', true)).toBe('18:05:09');
    expect(horaDelDia(t, 'en')).toMatch(/^06:05\sPM$/);
  });
});

// A phrase 47.6 s into a clip that started at 17:00:00: the clip time rounds to 0:48, so the clock says 17:00:48
// too (it read 05:00:47 PM beside 0:48); a phrase 47.4 s in says 0:47 and 17:00:47.
test.each([
  [47.6, 'es', 'C0001 · 0:48 · 17:00:48'],
  [47.6, 'en', /^C0001 · 0:48 · 05:00:48\sPM$/],
  [47.4, 'es', 'C0001 · 0:47 · 17:00:47'],
  [0.2, 'es', 'C0001 · 0:00 · 17:00:00'],
] as const)('the meta line at %s s (%s): clip time and clock time name one second', (off, idioma, esperado) => {
  const inicio = new Date(2024, 4, 4, 17, 0, 0).getTime() / 1000;
  const linea = lineaMeta('C0001', off, inicio + off, idioma);
  if (typeof esperado === 'string') expect(linea).toBe(esperado);
  else expect(linea).toMatch(esperado);
  expect(lineaMeta('voz.wav', off, undefined, idioma)).toBe(`voz.wav · ${linea.split(' · ')[1]}`);
});
