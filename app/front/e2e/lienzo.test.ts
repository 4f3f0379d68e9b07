// The timeline painters in Chromium over fixture models: what is drawn (texts, dashes, alphas) and where (pixels).
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { abrirNavegador } from './navegador.ts';

let navegador: Browser;
let guion: string;

beforeAll(async () => {
  const salida = mkdtempSync(join(tmpdir(), 'corvelle-lienzo-'));
  try {
    await build({
      configFile: false,
      logLevel: 'warn',
      build: {
        outDir: salida,
        minify: false,
        lib: { entry: join(import.meta.dirname, 'muestras', 'lienzo.ts'), formats: ['iife'], name: 'Lienzo', fileName: () => 'lienzo.js' },
      },
    });
    guion = readFileSync(join(salida, 'lienzo.js'), 'utf8');
  } finally {
    rmSync(salida, { recursive: true, force: true });
  }
  navegador = await abrirNavegador();
});
afterAll(async () => navegador?.close());

interface Llamada {
  f: string;
  a: unknown[];
  estilo: string;
  alfa: number;
}

/** A bare page with both canvases, every 2D call of interest recorded. */
async function pagina(): Promise<Page> {
  const p = await navegador.newPage({ viewport: { width: 1280, height: 800 } });
  const instalar = () => {
    const registro: { f: string; a: unknown[]; estilo: string; alfa: number }[] = [];
    (window as never as { registro: typeof registro }).registro = registro;
    const proto = CanvasRenderingContext2D.prototype as unknown as Record<string, (...a: unknown[]) => unknown>;
    for (const f of ['fillText', 'setLineDash', 'fillRect', 'fill', 'stroke', 'drawImage']) {
      const original = proto[f];
      proto[f] = function (this: CanvasRenderingContext2D, ...a: unknown[]) {
        const estilo = f === 'stroke' || f === 'setLineDash' ? this.strokeStyle : this.fillStyle;
        registro.push({ f, a: f === 'drawImage' ? [] : a.map((x) => (Array.isArray(x) ? JSON.stringify(x) : x)).filter((x) => typeof x !== 'object'), estilo: String(estilo), alfa: this.globalAlpha });
        return original.apply(this, a);
      };
    }
  };
  await p.setContent('<body style="margin:0;background:#000"><canvas id="principal"></canvas><canvas id="vista"></canvas></body>');
  await p.evaluate(instalar);
  await p.addScriptTag({ content: guion });
  return p;
}

type Pintado = { piezas: Record<string, { x: number; w: number; y: number; h: number }>; pistas: { nombre: string; y: number; alto: number }[]; escala: number };

async function pintar(p: Page, doc: unknown, vista = 'completa', preparar?: string): Promise<{ r: Pintado; llamadas: Llamada[] }> {
  const r = await p.evaluate(
    ([d, v, prep]) => {
      (window as never as { registro: unknown[] }).registro.length = 0;
      const l = (window as never as { lienzo: { pintar: (...a: unknown[]) => unknown } }).lienzo;
      return l.pintar(d, v, 1200, 410, prep ? (new Function('m', prep) as (m: unknown) => void) : undefined);
    },
    [doc, vista, preparar] as const,
  );
  const llamadas = await p.evaluate(() => (window as never as { registro: Llamada[] }).registro);
  return { r: r as Pintado, llamadas };
}

const pixel = (p: Page, sel: string, x: number, y: number) =>
  p.evaluate(([s, px, py]) => [...document.querySelector<HTMLCanvasElement>(s as string)!.getContext('2d')!.getImageData(px as number, py as number, 1, 1).data].slice(0, 3), [sel, Math.round(x), Math.round(y)] as const);

const bien = { mov: 0.9, foc: 0.9, luz: 0.9, exi: 0.9 };
const archivo = (k: number, extra: Record<string, unknown> = {}) => ({ n: `clip${k}.mp4`, ruta: `/v/clip${k}.mp4`, c: 0, t: k * 100, d: 60, estado: 'listo', ...extra });

describe('pintura de la línea de tiempo', () => {
  test('una pieza provisoria se pinta a media opacidad hasta que se fija', async () => {
    const p = await pagina();
    const doc = {
      archivos: [archivo(0, { estado: 'provisorio' })],
      camaras: [{}],
      planos: [{ id: 'a', a: 0, i: 0, f: 40, e: true, r: bien }],
    };
    const { r } = await pintar(p, doc);
    const a = r.piezas.a;
    const medio = await pixel(p, '#principal', a.x + a.w / 2, a.y + a.h - 4);
    // Camera A's #5BB8F0 at half over the chosen lane's #1a1711.
    expect(medio.map((c, k) => Math.abs(c - Math.round((0x5b * 0.5 + 0x1a * 0.5) * [1, 0, 0][k] + (0xb8 * 0.5 + 0x17 * 0.5) * [0, 1, 0][k] + (0xf0 * 0.5 + 0x11 * 0.5) * [0, 0, 1][k])) <= 3)).toEqual([true, true, true]);
    await pintar(p, doc, 'completa', "m.manual.set('a', true); m.recalcular();");
    const fijada = await pixel(p, '#principal', a.x + a.w / 2, a.y + a.h / 2);
    expect(fijada).toEqual([0xd8, 0xa3, 0x5d]);
    await p.close();
  });

  test('una pieza quitada a mano: su rótulo, contorno de guiones dorado y la marca del pin', async () => {
    const p = await pagina();
    const { r, llamadas } = await pintar(p, {
      archivos: [archivo(0)],
      camaras: [{}],
      planos: [{ id: 'q', a: 0, i: 0, f: 40, e: true, r: bien, fijado: 'fuera' }],
    });
    expect(llamadas.some((l) => l.f === 'fillText' && l.a[0] === 'Quitado a mano')).toBe(true);
    const guiones = llamadas.findIndex((l) => l.f === 'setLineDash' && l.a[0] === '[4,3]');
    expect(guiones).toBeGreaterThan(0);
    expect(llamadas.slice(guiones).find((l) => l.f === 'stroke')?.estilo).toBe('#d8a35d');
    const q = r.piezas.q;
    expect(await pixel(p, '#principal', q.x + q.w - 8, q.y + 8)).toEqual([0xd8, 0xa3, 0x5d]);
    await p.close();
  });

  // One removal a rebuild cut in two (q1, q2 touch), a second removal after a piece left to Corvelle, and a rescue
  // right after q2: one block each, whatever the view, and the two removals are not one.
  test.each(['completa', 'cambios', 'rechazados'])('en %s una quita partida en dos piezas se pinta como un bloque', async (vista) => {
    const p = await pagina();
    const { llamadas } = await pintar(p, {
      archivos: [archivo(0)],
      camaras: [{}],
      planos: [
        { id: 'q1', a: 0, i: 0, f: 12, e: true, r: bien, fijado: 'fuera' },
        { id: 'q2', a: 0, i: 12, f: 26.5, e: true, r: bien, fijado: 'fuera' },
        { id: 's', a: 0, i: 26.5, f: 30, e: false, r: { ...bien, mov: 3 }, fijado: 'dentro' },
        { id: 'libre', a: 0, i: 30, f: 40, e: true, r: bien },
        { id: 'q3', a: 0, i: 40, f: 52, e: true, r: bien, fijado: 'fuera' },
      ],
    }, vista);
    expect(llamadas.filter((l) => l.f === 'fillText' && l.a[0] === 'Quitado a mano')).toHaveLength(2);
    // Dashed gold outlines: one per removal.
    expect(llamadas.filter((l) => l.f === 'setLineDash' && l.a[0] === '[4,3]')).toHaveLength(2);
    await p.close();
  });

  test('hora: banda del hueco con ⋯ y la pausa; insignias de pista; ¿DISCURSO?; una cámara plegada', async () => {
    const p = await pagina();
    const doc = {
      archivos: [archivo(0, { t: 0, d: 8 }), archivo(1, { t: 138, d: 8 }), archivo(2, { t: 300, d: 9, c: 1 })],
      camaras: [{}, {}],
      planos: [
        { id: 'a', a: 0, i: 0, f: 8, e: true, r: bien },
        { id: 'b', a: 1, i: 0, f: 8, e: true, r: bien },
        { id: 'h', a: 2, i: 0, f: 9, e: true, prot: true, r: null, h: true, dc: 'd' },
      ],
      discursos: [{ id: 'd', estado: 'sugerido', mic: 'verde', archivos: [2], vfs: ['/v/clip2.mp4'] }],
    };
    const { llamadas } = await pintar(p, doc, 'hora');
    const textos = llamadas.filter((l) => l.f === 'fillText').map((l) => l.a[0]);
    expect(textos).toContain('⋯');
    expect(textos).toContain('2 min');
    expect(textos).toContain('¿DISCURSO?');
    expect(textos).toEqual(expect.arrayContaining(['V1', 'V2', 'V3', 'V4', 'RELOJES DE CÁMARA ▾']));
    const { llamadas: plegada } = await pintar(p, doc, 'hora', 'm.plegadas.add(1);');
    expect(plegada.some((l) => l.f === 'fillText' && String(l.a[0]).endsWith('(plegada)'))).toBe(true);
    await p.close();
  });

  test('la vista general: elegidas arriba en su color, rechazadas abajo, la ventana visible', async () => {
    const p = await pagina();
    const { r } = await pintar(p, {
      archivos: [archivo(0)],
      camaras: [{}],
      planos: [
        { id: 'in', a: 0, i: 0, f: 20, e: true, r: bien },
        { id: 'out', a: 0, i: 30, f: 50, r: { ...bien, mov: 3 } },
      ],
    });
    const x = (t: number) => 186 + t * r.escala;
    // Under the visible window's 7 % light fill.
    const bajoVentana = (c: number[]) => c.map((v, k) => Math.round(v * 0.93 + [0xe4, 0xda, 0xca][k] * 0.07));
    const cerca = (a: number[], b: number[]) => a.every((v, k) => Math.abs(v - b[k]) <= 3);
    expect(cerca(await pixel(p, '#vista', x(10), 5), bajoVentana([0x5b, 0xb8, 0xf0]))).toBe(true);
    expect(cerca(await pixel(p, '#vista', x(40), 16), bajoVentana([0x3e, 0x3a, 0x33]))).toBe(true);
    expect(cerca(await pixel(p, '#vista', x(40), 5), bajoVentana([0x0b, 0x0a, 0x08]))).toBe(true);
    expect(await pixel(p, '#vista', 20, 5)).toEqual([0x0b, 0x0a, 0x08]);
    await p.close();
  });
});

describe('puntero sobre la línea de tiempo', () => {
  const cinco = {
    archivos: [archivo(0)],
    camaras: [{}],
    planos: [0, 1, 2, 3, 4].map((k) => ({ id: `p${k}`, a: 0, i: k * 10, f: k * 10 + 8, e: true, r: bien })).concat([
      { id: 'fuera', a: 0, i: 52, f: 58, e: false, r: { ...bien, mov: 3 } },
    ]),
  };
  type Vivo = { m: { herr: string; hist: unknown[]; t0: number; pxs: number; dec: { el: Map<string, boolean> } }; fijados: unknown[][]; avisos: unknown[][]; geometria: { aX: (m: unknown, t: number) => number; deX: (m: unknown, x: number) => number; pistas: (m: unknown) => { lista: { y: number; alto: number }[] } } };

  async function vivo(p: Page, doc: unknown) {
    await p.evaluate((d) => {
      (window as never as { vivoActual: unknown }).vivoActual = (window as never as { lienzo: { vivo: (d: unknown) => unknown } }).lienzo.vivo(d);
    }, doc);
    const punto = (t: number, fila: number) =>
      p.evaluate(
        ([tt, f]) => {
          const v = (window as never as { vivoActual: Vivo }).vivoActual;
          const l = v.geometria.pistas(v.m).lista[f];
          return { x: v.geometria.aX(v.m, tt), y: l.y + l.alto / 2 };
        },
        [t, fila] as const,
      );
    return { punto };
  }

  test('el pincel que quita sobre cinco piezas: una entrada y un solo fijar de cinco fuera', async () => {
    const p = await pagina();
    const { punto } = await vivo(p, cinco);
    await p.evaluate(() => ((window as never as { vivoActual: Vivo }).vivoActual.m.herr = 'quitar'));
    const a = await punto(1, 0);
    const b = await punto(47, 0);
    await p.mouse.move(a.x, a.y);
    await p.mouse.down();
    await p.mouse.move(b.x, b.y, { steps: 40 });
    await p.mouse.up();
    const r = await p.evaluate(() => {
      const v = (window as never as { vivoActual: Vivo }).vivoActual;
      return { hist: v.m.hist.length, fijados: v.fijados, avisos: v.avisos };
    });
    expect(r.hist).toBe(1);
    expect(r.fijados).toHaveLength(1);
    expect((r.fijados[0] as { estado: string }[]).map((c) => c.estado)).toEqual(['fuera', 'fuera', 'fuera', 'fuera', 'fuera']);
    expect(r.avisos.at(-1)).toEqual(['pincel', 0, 5]);
    await p.close();
  });

  test('Ctrl+rueda deja fijo el tiempo bajo el puntero y no cambia el zoom de la página', async () => {
    const p = await pagina();
    const { punto } = await vivo(p, cinco);
    const crudo = await punto(23, 0);
    const a = { x: Math.round(crudo.x), y: Math.round(crudo.y) };
    const antes = await p.evaluate((x) => {
      const v = (window as never as { vivoActual: Vivo }).vivoActual;
      return { t: v.geometria.deX(v.m, x), pxs: v.m.pxs, zoom: window.visualViewport?.scale ?? 1, ancho: window.innerWidth };
    }, a.x);
    await p.mouse.move(a.x, a.y);
    await p.keyboard.down('Control');
    await p.mouse.wheel(0, -100);
    await p.keyboard.up('Control');
    await expect
      .poll(() => p.evaluate(() => (window as never as { vivoActual: Vivo }).vivoActual.m.pxs))
      .toBeGreaterThan(antes.pxs * 2);
    const despues = await p.evaluate((x) => {
      const v = (window as never as { vivoActual: Vivo }).vivoActual;
      return { t: v.geometria.deX(v.m, x), zoom: window.visualViewport?.scale ?? 1, ancho: window.innerWidth };
    }, a.x);
    expect(despues.t).toBeCloseTo(antes.t, 6);
    expect([despues.zoom, despues.ancho]).toEqual([antes.zoom, antes.ancho]);
    await p.close();
  });

  test('el tip de una pieza rechazada termina en su grupo; el de una elegida en «Elegido por Corvelle.»', async () => {
    const p = await pagina();
    const { punto } = await vivo(p, cinco);
    const fuera = await punto(55, 1);
    await p.mouse.move(fuera.x, fuera.y);
    const tip = p.locator('.m-tip-pieza');
    await expect.poll(() => tip.evaluate((e) => e.lastElementChild?.textContent)).toBe('Movido');
    const dentro = await punto(3, 0);
    await p.mouse.move(dentro.x, dentro.y);
    await expect.poll(() => tip.evaluate((e) => e.lastElementChild?.textContent)).toBe('Elegido por Corvelle.');
    await p.close();
  });

  test('un menú contextual sobre una pieza se lleva su tarjeta, y moverse por el menú no la vuelve a mostrar debajo', async () => {
    const p = await pagina();
    const { punto } = await vivo(p, cinco);
    const tip = p.locator('.m-tip-pieza');
    const a = await punto(3, 0);
    await p.mouse.move(a.x, a.y);
    await tip.waitFor({ state: 'visible' });
    await p.mouse.click(a.x, a.y, { button: 'right' });
    await p.locator('.menu-prueba').waitFor();
    await tip.waitFor({ state: 'hidden' });
    // Across the menu, which lies over the canvas and its pieces.
    for (const d of [20, 60, 100, 140]) {
      await p.mouse.move(a.x + d, a.y + d / 2);
      expect(await p.evaluate(([x, y]) => !!document.elementFromPoint(x, y)?.closest('.menu-prueba'), [a.x + d, a.y + d / 2])).toBe(true);
      expect(await tip.isVisible()).toBe(false);
    }
    await p.close();
  });
});

describe('arrastre del reloj en hora real', () => {
  test('Alt-arrastrar la pista de B la corre en vivo con su tip y al soltar anota el corrimiento; en A sólo avisa relojDeHora', async () => {
    const p = await pagina();
    const doc = {
      archivos: [archivo(0, { t: 0, d: 30, c: 0 }), archivo(1, { t: 0, d: 30, c: 1 })],
      camaras: [{ reloj: { metodo: 'referencia', corr: 0 } }, { reloj: { metodo: 'audio', corr: 0 } }],
      camara_hora: 0,
      planos: [
        { id: 'a', a: 0, i: 0, f: 10, e: true, r: bien },
        { id: 'b', a: 1, i: 0, f: 10, e: true, r: bien },
      ],
    };
    await p.evaluate((d) => {
      (window as never as { vivoActual: unknown }).vivoActual = (window as never as { lienzo: { vivo: (d: unknown, v: string) => unknown } }).lienzo.vivo(d, 'hora');
    }, doc);
    const lane = (k: number) =>
      p.evaluate((i) => {
        const v = (window as never as { vivoActual: { m: unknown; geometria: { pistas: (m: unknown) => { lista: { y: number; alto: number }[] } } } }).vivoActual;
        const l = v.geometria.pistas(v.m).lista[i];
        return l.y + l.alto / 2;
      }, k);
    const yB = await lane(0);
    const yA = await lane(3);
    await p.keyboard.down('Alt');
    await p.mouse.move(400, yB);
    await p.mouse.down();
    await p.mouse.move(500, yB, { steps: 10 });
    await expect.poll(() => p.locator('.m-tip-pieza').textContent()).toMatch(/^Cámara B, reloj \+\d+:\d\d,\d\d$/);
    await p.mouse.up();
    await p.mouse.move(400, yA);
    await p.mouse.down();
    await p.mouse.up();
    await p.keyboard.up('Alt');
    const r = await p.evaluate(() => {
      const v = (window as never as { vivoActual: { m: { hist: { tipo: string; c: number; despues: number }[][]; pxs: number; ajusteCam: Map<number, number> }; avisos: unknown[][] } }).vivoActual;
      return { hist: v.m.hist.map((e) => e[0]), pxs: v.m.pxs, a: v.m.ajusteCam.get(0), avisos: v.avisos.map((x) => x.slice(0, 2)) };
    });
    expect(r.hist).toHaveLength(1);
    expect(r.hist[0]).toMatchObject({ tipo: 'reloj', c: 1 });
    expect(r.hist[0].despues).toBeCloseTo(Math.round((100 / r.pxs) * 25) / 25, 6);
    expect(r.a).toBe(0);
    expect(r.avisos).toEqual([['relojCorrido', 'Cámara B'], ['relojDeHora', 'Cámara A']]);
    await p.close();
  });
});
