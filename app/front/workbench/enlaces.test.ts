import { describe, expect, test, vi } from 'vitest';
import { RECOMENDADO } from './controles.ts';
import { alinearAMano, buscarYEnlazar, cerrarAlineacion, empujar, enlaceDe, quitarEnlaces, usarAlineacion, type Fallido } from './enlaces.ts';
import { leerMesa } from './leer.ts';
import { ModeloMesa } from './modelo.ts';

function tabla(rev: number, enlazados: unknown[] = []) {
  return leerMesa({
    version: 2,
    rev,
    archivos: [0, 1, 2].map((k) => ({ n: `c${k}.mp4`, ruta: `/c${k}.mp4`, c: 0, t: 0, d: 10, estado: 'listo', tec: { fps: 25 } })),
    camaras: [{}],
    planos: [],
    enlazados,
    ajustes: RECOMENDADO,
    durMin: 2,
  })!;
}

describe('audio enlazado', () => {
  test('tres clips y uno no está: dos enlaces, una entrada, el aviso con 2 y el tercero para alinear a mano con su posición', async () => {
    const m = new ModeloMesa(tabla(1), 'es', () => {});
    const toast = vi.fn();
    m.toast = toast;
    m.alEnlace = vi.fn(async () => ({
      tipo: 'resultado',
      resultados: [
        { clip: '/c0.mp4', ok: true },
        { clip: '/c1.mp4', ok: true },
        { clip: '/c2.mp4', ok: false, motivo: '', sugerida: 12.5 },
      ],
      enlaces: [
        { clip: '/c0.mp4', audio: '/z.wav', pos_s: 1, modo: 'auto' },
        { clip: '/c1.mp4', audio: '/z.wav', pos_s: 2, modo: 'auto' },
        { clip: '/otro.mp4', audio: '/z.wav', pos_s: 3, modo: 'auto' },
      ],
      antes: [],
    }));
    await buscarYEnlazar(m, [0, 1, 2], '/g/z.wav');
    expect(m.hist).toHaveLength(1);
    expect(toast).toHaveBeenCalledWith('audioEnlazado', 2, 'z.wav');
    expect([0, 1, 2].map((a) => enlaceDe(m, a))).toEqual(['auto', 'auto', undefined]);
    expect((m.enlaceFallido as Fallido).clips).toEqual([{ a: 2, motivo: 'no_esta', sugerida: 12.5 }]);
    // Undo restores the previous links (none) in one step.
    const enviado = vi.fn(async () => undefined);
    m.alEnlace = enviado;
    m.deshacer();
    expect([0, 1].map((a) => enlaceDe(m, a))).toEqual([undefined, undefined]);
    expect(enviado).toHaveBeenCalledWith({ poner: [], quitar: ['/c0.mp4', '/c1.mp4'] });
  });

  test('una búsqueda que falla entera queda como error con sus archivos', async () => {
    const m = new ModeloMesa(tabla(1), 'es', () => {});
    m.alEnlace = () => Promise.reject(new Error('no construido todavía'));
    await buscarYEnlazar(m, [1], '/z.wav');
    expect(m.enlaceFallido).toEqual({ audio: '/z.wav', error: true, archivos: [1] });
  });

  test('alinear a mano: un cuadro a 25 fps son 0,04 s; ondas que llegan tarde no cambian nada; usar enlaza a mano', async () => {
    const m = new ModeloMesa(tabla(1), 'es', () => {});
    const toast = vi.fn();
    m.toast = toast;
    m.enlaceFallido = { audio: '/z.wav', clips: [{ a: 2, motivo: 'no_esta', sugerida: 10 }] };
    let responder!: (x: unknown) => void;
    m.alOndas = () => new Promise((r) => (responder = r as never));
    const al = alinearAMano(m)!;
    empujar(m, 1);
    expect(al.pos).toBe(10.04);
    cerrarAlineacion(m);
    responder({ sr: 10 });
    await Promise.resolve();
    expect(al.ondas).toBeUndefined();
    expect(m.enlaceFallido).toBeUndefined();
    m.enlaceFallido = { audio: '/z.wav', clips: [{ a: 2, motivo: 'no_esta' }] };
    m.alOndas = () => Promise.reject(new Error('x'));
    alinearAMano(m);
    m.alEnlace = vi.fn(async () => ({ tipo: 'resultado', enlaces: [{ clip: '/c2.mp4', audio: '/z.wav', pos_s: 0, modo: 'a mano' }], antes: [] }));
    await usarAlineacion(m);
    expect(enlaceDe(m, 2)).toBe('a mano');
    expect(toast).toHaveBeenLastCalledWith('alineadoAMano', 'c2.mp4');
    expect(m.alinear).toBeUndefined();
    // The next revision showing the same mode forgets the local one.
    m.reemplazarDatos(tabla(2, [{ a: 2, modo: 'a mano', ruta: '/z.wav' }]));
    expect(m.enlTocados.size).toBe(0);
    expect(enlaceDe(m, 2)).toBe('a mano');
  });

  test('quitar un enlace respondido sin antes no anota nada', async () => {
    const m = new ModeloMesa(tabla(1, [{ a: 0, modo: 'auto', ruta: '/z.wav' }]), 'es', () => {});
    m.alEnlace = vi.fn(async () => ({ tipo: 'resultado', enlaces: [], antes: [] }));
    await quitarEnlaces(m, [0, 1]);
    expect(m.alEnlace).toHaveBeenCalledWith({ poner: [], quitar: ['/c0.mp4'] });
    expect(enlaceDe(m, 0)).toBeUndefined();
    expect(m.hist).toHaveLength(0);
  });
});
