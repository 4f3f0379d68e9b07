import { describe, expect, test, vi } from 'vitest';
import { RECOMENDADO } from './controles.ts';
import { ajustar, cambiarVista, llegar } from './geometria.ts';
import { leerMesa } from './leer.ts';
import { ModeloMesa } from './modelo.ts';
import { colorCamara, nombreCamara, Pintor, textoSobreCamara, type Servicios } from './pintar.ts';

/** A 2D context that records the texts it is asked to draw and ignores the rest. */
function contexto() {
  const textos: string[] = [];
  const ctx = new Proxy({} as Record<string | symbol, unknown>, {
    get(o, k) {
      if (k in o) return o[k];
      if (k === 'fillText') return (t: string) => textos.push(t);
      if (k === 'measureText') return (t: string) => ({ width: t.length * 6 });
      if (k === 'createLinearGradient') return () => ({ addColorStop() {} });
      return () => {};
    },
    set(o, k, v) {
      o[k] = v;
      return true;
    },
  });
  return { ctx: ctx as unknown as CanvasRenderingContext2D, textos };
}

function modelo(onda: string | null) {
  const m = leerMesa({
    version: 2,
    rev: 1,
    archivos: [{ n: 'a.mp4', ruta: '/p/a.mp4', c: 0, t: 0, d: 60, estado: 'listo', onda }],
    camaras: [{ nombre: 'Cámara A' }],
    planos: [{ id: 'h', a: 0, i: 0, f: 30, e: true, prot: true, h: true, r: null }],
    ajustes: RECOMENDADO,
    durMin: 2,
  })!;
  const x = new ModeloMesa(m, 'es', () => {});
  x.ui.carpeta = '/p';
  x.ui.url = (r) => `http://m/${r}`;
  ajustar(x);
  llegar(x);
  return x;
}

describe('pintores', () => {
  test('colores de cámara por índice módulo 10 y el texto encima', () => {
    expect(colorCamara(11)).toBe('#3D63D6');
    expect(colorCamara(0)).toBe('#5BB8F0');
    expect([textoSobreCamara(1), textoSobreCamara(17), textoSobreCamara(2)]).toEqual(['#FFFFFF', '#FFFFFF', '#141006']);
  });

  test('una onda que falla dibuja la línea plana y no se vuelve a pedir hasta 30 s después', async () => {
    let ahora = 1000;
    const bytes = vi.fn(() => Promise.reject(new Error('404')));
    const s: Servicios = { imagen: () => ({ complete: false, naturalWidth: 0, naturalHeight: 0 }), bytes, ahora: () => ahora, repintar: () => {} };
    const p = new Pintor(s);
    const m = modelo('ondas/a.bin#0-600');
    const { ctx, textos } = contexto();
    p.pintar(ctx, m, 1200, 410);
    await Promise.resolve();
    await Promise.resolve();
    p.pintar(ctx, m, 1200, 410);
    ahora += 29_000;
    p.pintar(ctx, m, 1200, 410);
    expect(bytes).toHaveBeenCalledTimes(1);
    ahora += 2_000;
    p.pintar(ctx, m, 1200, 410);
    expect(bytes).toHaveBeenCalledTimes(2);
    expect(bytes).toHaveBeenCalledWith('http://m//p/ondas/a.bin#0-600');
    expect(textos).toContain('DISCURSO · 0:30');
    p.soltar();
  });

  test('una pieza corta lleva su imagen: la de 2,5 s de un clip de 200 s ajustado, por el medio de la imagen', () => {
    const m = leerMesa({
      version: 2,
      rev: 1,
      archivos: [{ n: 'a.mp4', ruta: '/p/a.mp4', c: 0, t: 0, d: 200, estado: 'listo' }],
      camaras: [{}],
      planos: [
        { id: 'largo', a: 0, i: 0, f: 100, e: true, r: { mov: 0.9, foc: 0.9, luz: 0.9, exi: 0.9 }, m: 'mini/largo.jpg' },
        { id: 'corto', a: 0, i: 100, f: 102.5, e: true, r: { mov: 0.9, foc: 0.9, luz: 0.9, exi: 0.9 }, m: 'mini/corto.jpg' },
      ],
      ajustes: RECOMENDADO,
      durMin: 2,
    })!;
    const x = new ModeloMesa(m, 'es', () => {});
    x.ui.carpeta = '/p';
    x.ui.url = (r) => `http://m/${r}`;
    ajustar(x, 1200);
    llegar(x);
    const imagenes = new Map<object, string>();
    const p = new Pintor({
      imagen: (url) => {
        const i = { complete: true, naturalWidth: 160, naturalHeight: 90 };
        imagenes.set(i, url);
        return i;
      },
      bytes: () => new Promise(() => {}),
      ahora: () => 0,
      repintar: () => {},
    });
    const { ctx } = contexto();
    const dibujadas: { url: string; x: number; w: number }[] = [];
    (ctx as unknown as Record<string, unknown>).drawImage = (i: object, x: number, _y: number, w: number) => dibujadas.push({ url: imagenes.get(i)!, x, w });
    p.pintar(ctx, x, 1200, 410);
    const corto = dibujadas.filter((d) => d.url.endsWith('corto.jpg'));
    expect(2.5 * x.pxs).toBeLessThan(28);
    expect(corto).toHaveLength(1);
    // Centred on the piece.
    const ini = 186 + (100 - x.t0) * x.pxs;
    expect(corto[0].x + corto[0].w / 2).toBeCloseTo(ini + (2.5 * x.pxs) / 2, 6);
    p.soltar();
  });

  test('nombre de una cámara: el genérico toma su propia letra; el modelo va primero si no está', () => {
    const m = modelo(null);
    m.datos.camaras = [{ nombre: 'Cámara Z' }, { nombre: 'Novios', modelo: 'FX3' }, { nombre: 'videos', modelo: 'FX3' }, { nombre: 'FX3 boda', modelo: 'FX3' }];
    expect([0, 1, 2, 3].map((c) => nombreCamara(m, c))).toEqual(['Cámara A', 'FX3 · Novios', 'videos', 'FX3 boda']);
  });

  test.each([
    ['carpetas que nombran su cámara', ['Camara_D', 'cam-e', 'Boda'], ['D', 'E', 'C'], ['Cámara D', 'Cámara E', 'Boda']],
    ['una letra repetida vuelve al orden', ['Camara_B', 'Otra'], ['A', 'B'], ['Camara_B', 'Otra']],
    ['el «Cámara X» del catálogo sigue el orden', ['Cámara C', 'Camera_2'], ['A', '2'], ['Cámara A', 'Cámara 2']],
    ['la letra sola de vion crear es esa cámara, sin repetirla', ['A', 'B'], ['A', 'B'], ['Cámara A', 'Cámara B']],
  ])('letras de las cámaras: %s', async (_, nombres, letras, titulos) => {
    const { letraCamara } = await import('./geometria.ts');
    const m = modelo(null);
    m.datos.camaras = nombres.map((nombre) => ({ nombre }));
    expect(nombres.map((_, c) => letraCamara(m, c))).toEqual(letras);
    expect(nombres.map((_, c) => nombreCamara(m, c))).toEqual(titulos);
  });

  test('los nombres de las pistas se cortan con «…» antes de los clips, en cada vista', () => {
    const m = modelo(null);
    m.datos.camaras = [{ nombre: 'Cámara de la ceremonia en la iglesia principal' }];
    const escritos: { t: string; x: number }[] = [];
    const { ctx } = contexto();
    (ctx as unknown as Record<string, unknown>).fillText = (t: string, x: number) => escritos.push({ t, x });
    const p = new Pintor({ imagen: () => ({ complete: false, naturalWidth: 0, naturalHeight: 0 }), bytes: () => new Promise(() => {}), ahora: () => 0, repintar: () => {} });
    for (const v of ['hora', 'completa', 'seleccionados'] as const) {
      cambiarVista(m, v, 1200, 0);
      p.pintar(ctx, m, 1200, 410);
    }
    // The fake context's text is six pixels a character; the lane headers end at 178.
    const cabecera = escritos.filter((e) => e.x < 178);
    expect(cabecera.some((e) => e.t.includes('Cámara de la') && e.t.endsWith('…'))).toBe(true);
    expect(cabecera.filter((e) => e.x + e.t.length * 6 > 178)).toEqual([]);
    p.soltar();
  });
  test('cada pista de cámara empieza por el nombre que le puso el usuario, también plegada', () => {
    const nombres = ['Canon A', 'Sony B', 'Close C', 'Phone'];
    const m = new ModeloMesa(
      leerMesa({
        version: 2,
        rev: 1,
        archivos: nombres.map((_, c) => ({ n: 'C0001.MP4', ruta: `/p/${c}/C0001.MP4`, c, t: c * 70, d: 60, estado: 'listo', onda: null })),
        camaras: nombres.map((nombre) => ({ nombre })),
        planos: nombres.map((_, c) => ({ id: `p${c}`, a: c, i: 0, f: 30, e: true, prot: false, h: false, r: null })),
        ajustes: RECOMENDADO,
        durMin: 2,
      })!,
      'en',
      () => {},
    );
    m.ui.carpeta = '/p';
    m.plegadas.add(2);
    ajustar(m);
    llegar(m);
    cambiarVista(m, 'hora', 1200, 0);
    const escritos: { t: string; x: number }[] = [];
    const { ctx } = contexto();
    (ctx as unknown as Record<string, unknown>).fillText = (t: string, x: number) => escritos.push({ t, x });
    const p = new Pintor({ imagen: () => ({ complete: false, naturalWidth: 0, naturalHeight: 0 }), bytes: () => new Promise(() => {}), ahora: () => 0, repintar: () => {} });
    p.pintar(ctx, m, 1200, 600);
    const cabecera = escritos.filter((e) => e.x < 178).map((e) => e.t);
    for (const n of ['Canon A', 'Sony B', 'Phone']) expect(cabecera).toContain(n);
    expect(cabecera.some((t) => /^V\d · Close C \(collapsed\)$/.test(t))).toBe(true);
    expect(cabecera.filter((t) => /^Camera [A-D]$/.test(t))).toEqual([]);
    p.soltar();
  });
});
