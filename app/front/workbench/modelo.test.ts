import { describe, expect, test, vi } from 'vitest';
import { asentarCambios, type Temporizador } from './asentar.ts';
import { RECOMENDADO } from './controles.ts';
import { leerMesa } from './leer.ts';
import { ModeloMesa } from './modelo.ts';
import { RegistroMesas } from './registro.ts';
import type { Mesa, Plano } from './tipos.ts';

const bien = { mov: 0.9, foc: 0.9, luz: 0.9, exi: 0.9 };

function tabla(rev: number, planos: Partial<Plano>[], camaras = 2, extra: Record<string, unknown> = {}): Mesa {
  return leerMesa({
    version: 2,
    rev,
    archivos: [
      { n: 'a.mp4', ruta: '/p/a.mp4', c: 0, t: 0, d: 60, estado: 'listo' },
      { n: 'b.mp4', ruta: '/p/b.mp4', c: 1, t: 200, d: 60, estado: 'listo' },
    ],
    camaras: Array.from({ length: camaras }, () => ({})),
    planos: planos.map((p) => ({ a: 0, e: false, r: bien, ...p })),
    ajustes: RECOMENDADO,
    durMin: 2,
    ...extra,
  })!;
}

/** A frame scheduler the test runs by hand. */
function cuadros() {
  const cola: (() => void)[] = [];
  return {
    programar: (f: () => void) => void cola.push(f),
    correr: () => cola.splice(0).forEach((f) => f()),
    pendientes: () => cola.length,
  };
}

describe('modelo de la mesa', () => {
  test('tres cambios en un cuadro llaman una vez a cada oyente', () => {
    const c = cuadros();
    const m = new ModeloMesa(tabla(1, [{ id: 'x', i: 0, f: 5 }]), 'es', c.programar);
    c.correr();
    const oyente = vi.fn();
    m.suscribir(oyente);
    m.avisar();
    m.moverAjustes({ ...RECOMENDADO, mov: 0.3 });
    m.avisar();
    expect(c.pendientes()).toBe(1);
    c.correr();
    expect(oyente).toHaveBeenCalledTimes(1);
  });

  test('un evento clip cambia su archivo con la misma rev; un mesa sin rev o más nuevo pide leer', () => {
    const m = new ModeloMesa(tabla(7, [{ id: 'x', i: 0, f: 5 }, { id: 'y', a: 1, i: 0, f: 5 }]), 'es', () => {});
    expect(m.dec.el.get('y')).toBe(true);
    expect(m.evento({ tipo: 'clip', a: 1, estado: 'analizando', pct: 0.4 })).toBeUndefined();
    expect(m.datos.rev).toBe(7);
    expect(m.datos.archivos[1]).toMatchObject({ estado: 'analizando', pct: 0.4 });
    expect(m.dec.el.get('y')).toBe(false);
    expect(m.evento({ tipo: 'mesa', rev: 7 })).toBeUndefined();
    expect(m.evento({ tipo: 'mesa', motivo: 'x' })).toBe('leer');
    expect(m.evento({ tipo: 'mesa', rev: 8 })).toBe('leer');
  });

  test('pines: uno confirmado deja de estar tocado, uno recortado sigue en su sucesor, uno perdido avisa; el de un archivo que dejó la mesa no', () => {
    const m = new ModeloMesa(
      tabla(1, [
        { id: 'a', i: 0, f: 10 },
        { id: 'b', i: 20, f: 30 },
        { id: 'c', i: 40, f: 50, fijado: 'fuera' },
        { id: 'd', a: 1, i: 0, f: 5, fijado: 'dentro' },
      ]),
      'es',
      () => {},
    );
    expect(m.manual).toEqual(new Map([['c', false], ['d', true]]));
    const toast = vi.fn();
    m.toast = toast;
    m.manual.set('a', true);
    m.manual.set('b', false);
    m.tocados = new Set(['a', 'b']);
    m.reemplazarDatos(
      tabla(
        2,
        [
          { id: 'a', i: 0, f: 10, fijado: 'dentro' },
          { id: 'b1', i: 20, f: 26, fijado: 'fuera' },
          { id: 'b2', i: 25, f: 30 },
        ],
        2,
        { archivos: [{ n: 'a.mp4', ruta: '/p/a.mp4', c: 0, t: 0, d: 60, estado: 'listo' }] },
      ),
    );
    expect(m.tocados.size).toBe(0);
    expect(m.manual).toEqual(new Map([['a', true], ['b1', false]]));
    expect(toast).toHaveBeenCalledWith('fijosPerdidos', 1);
    expect(m.dec.el.get('b1')).toBe(false);
  });

  test('un pin tocado que el motor aún no tiene se mantiene; las entradas de piezas que ya no están se van', () => {
    const m = new ModeloMesa(tabla(1, [{ id: 'a', i: 0, f: 10 }, { id: 'z', i: 20, f: 30 }]), 'es', () => {});
    m.manual.set('a', false);
    m.tocados.add('a');
    m.nuevaEntrada([{ tipo: 'pin', id: 'z', antes: undefined, despues: true }]);
    m.nuevaEntrada([{ tipo: 'ajustes', antes: RECOMENDADO, despues: { ...RECOMENDADO, mov: 0.2 } }]);
    m.reemplazarDatos(tabla(2, [{ id: 'a', i: 0, f: 10 }]));
    expect(m.manual.get('a')).toBe(false);
    expect(m.tocados.has('a')).toBe(true);
    expect(m.hist.map((e) => e[0].tipo)).toEqual(['ajustes']);
  });

  test('una vista movida por el usuario sobre un eje que se acorta queda sobre el eje, no en el vacío tras su fin', () => {
    const m = new ModeloMesa(tabla(1, [{ id: 'a', i: 0, f: 10 }, { id: 'y', a: 1, i: 0, f: 50 }]), 'es', () => {});
    m.ui.ancho = 1206;
    // 50 s on screen from 100 s of a 120 s axis.
    m.pxs = 20;
    m.t0 = 100;
    m.ui.vistaTocada = true;
    const corta = tabla(2, [{ id: 'a', i: 0, f: 10 }, { id: 'y', a: 1, i: 0, f: 5 }]);
    corta.archivos[1].d = 10;
    m.reemplazarDatos(corta);
    expect(m.largoTotal()).toBe(70);
    expect(m.pxs).toBe(20);
    expect(m.t0).toBeCloseTo(45, 9);
  });

  test('con menos cámaras se dejan de ocultar y plegar las que ya no están', () => {
    const m = new ModeloMesa(tabla(1, [{ id: 'a', i: 0, f: 10 }], 3), 'es', () => {});
    m.ocultas = new Set([2]);
    m.plegadas = new Set([0, 2]);
    m.reemplazarDatos(tabla(2, [{ id: 'a', i: 0, f: 10 }], 2));
    expect([...m.ocultas]).toEqual([]);
    expect([...m.plegadas]).toEqual([0]);
  });

  test('largosUtiles: sin recalcular cuando sólo se mueven dur o cont', () => {
    const m = new ModeloMesa(tabla(1, [{ id: 'a', i: 0, f: 10 }, { id: 'b', i: 20, f: 23, r: { ...bien, mov: 1.5 } }, { id: 'e', i: 30, f: 34, exento: true }]), 'es', () => {});
    const l = m.largosUtiles();
    expect(l).toEqual([10]);
    m.moverAjustes({ ...m.aj, dur: 0, cont: -4 });
    expect(m.largosUtiles()).toBe(l);
    m.moverAjustes({ ...m.aj, mov: 1 });
    expect(m.largosUtiles()).toEqual([10, 3]);
  });

  test('ajustes: anotar, deshacer y rehacer guardan; un rechazo vuelve a los publicados', () => {
    const m = new ModeloMesa(tabla(1, [{ id: 'a', i: 0, f: 10 }]), 'es', () => {});
    const guardar = vi.fn();
    m.alAjustes = guardar;
    expect(m.anotarAjustes()).toBe(false);
    m.moverAjustes({ ...m.aj, mov: 0.2 });
    expect(m.anotarAjustes()).toBe(true);
    expect(m.ajBase.mov).toBe(0.2);
    expect(guardar).toHaveBeenCalledTimes(1);
    m.deshacer();
    expect(m.aj.mov).toBe(0.5);
    m.rehacer();
    expect(m.aj.mov).toBe(0.2);
    expect(guardar).toHaveBeenCalledTimes(3);
    m.revertir('ajustes');
    expect(m.aj).toEqual(RECOMENDADO);
    expect(m.ajBase).toEqual(RECOMENDADO);
  });

  // Another window or a terminal set controls under this page: its settles send only what it changed, and a newer
  // revision's controls show where the page has no change of its own waiting.
  test('ajustes de otra ventana: se envía sólo lo cambiado aquí, y una revisión nueva trae los demás', async () => {
    const m = new ModeloMesa(tabla(1, [{ id: 'a', i: 0, f: 10 }]), 'es', () => {});
    const cola = { ajustes: vi.fn(), asentar: vi.fn(async () => {}), discursos: vi.fn(async () => {}) };
    const ya = asentarCambios(m, cola, 0);
    // A pin's settle carries no control.
    await ya();
    expect(cola.ajustes).not.toHaveBeenCalled();
    m.moverAjustes({ ...m.aj, luz: 0.2 });
    m.anotarAjustes();
    await ya();
    expect(cola.ajustes.mock.calls).toEqual([[{ luz: 0.2 }]]);
    // This page's own wait: foc changed, not sent yet. The terminal's build: mov 0.9, frag 1, foc 0.8.
    m.moverAjustes({ ...m.aj, foc: 0.3 });
    m.anotarAjustes();
    m.reemplazarDatos(tabla(2, [{ id: 'a', i: 0, f: 10 }], 2, { ajustes: { ...RECOMENDADO, luz: 0.2, mov: 0.9, frag: 1, foc: 0.8 } }));
    expect(m.aj).toEqual({ ...RECOMENDADO, luz: 0.2, mov: 0.9, frag: 1, foc: 0.3 });
    await ya();
    expect(cola.ajustes.mock.calls.at(-1)).toEqual([{ foc: 0.3 }]);
    await ya();
    expect(cola.ajustes).toHaveBeenCalledTimes(2);
    // Undoing this page's foc takes back foc alone, to what it was here, and sends it; the terminal's mov stays.
    m.deshacer();
    expect(m.aj).toEqual({ ...RECOMENDADO, luz: 0.2, mov: 0.9, frag: 1, foc: 0.5 });
    await ya();
    expect(cola.ajustes.mock.calls.at(-1)).toEqual([{ foc: 0.5 }]);
    // The revision this page's own save built changes nothing on screen.
    m.reemplazarDatos(tabla(3, [{ id: 'a', i: 0, f: 10 }], 2, { ajustes: { ...RECOMENDADO, luz: 0.2, mov: 0.9, frag: 1 } }));
    expect(m.aj).toEqual({ ...RECOMENDADO, luz: 0.2, mov: 0.9, frag: 1 });
    await ya();
    expect(cola.ajustes).toHaveBeenCalledTimes(3);
  });
});

describe('registro de mesas', () => {
  test('la regla de revisiones: un modelo por proyecto, sólo tablas más nuevas, un fallo deja lo que había', async () => {
    let doc: unknown = { ...tabla(3, [{ id: 'a', i: 0, f: 10 }]) };
    const leer = vi.fn(async () => {
      if (doc instanceof Error) throw doc;
      return doc as never;
    });
    const r = new RegistroMesas(() => ({ leer }), () => 'es', () => {});
    expect(await r.cargar('/p')).toBe(true);
    const m = r.get('/p')!;
    expect(m.datos.rev).toBe(3);
    expect(await r.cargar('/p')).toBe(false);
    doc = { ...tabla(4, [{ id: 'b', i: 0, f: 10 }]), discursos: [{ id: 'd', estado: 'raro' }] };
    expect(await r.cargar('/p')).toBe(false);
    expect(r.fallo('/p')).toBe(true);
    doc = new Error('interno');
    expect(await r.cargar('/p')).toBe(false);
    doc = { ...tabla(5, [{ id: 'b', i: 0, f: 10 }]) };
    expect(await r.evento('/p', { tipo: 'mesa', rev: 5 })).toBe(true);
    expect(r.get('/p')).toBe(m);
    expect(m.datos.rev).toBe(5);
    expect(r.evento('/p', { tipo: 'mesa', rev: 5 })).toBeUndefined();
    expect(leer).toHaveBeenCalledTimes(5);
  });

  test('las tablas de un trabajo que republica a menudo: los avisos que llegan juntos o mientras se lee comparten una lectura, y las lecturas guardan su distancia', async () => {
    let rev = 1;
    const lecturas: number[] = [];
    const leer = vi.fn(async () => (lecturas.push(Date.now()), tabla(rev, [{ id: 'a', i: 0, f: 10 }]) as never));
    const r = new RegistroMesas(() => ({ leer }), () => 'es', () => {});
    expect(await r.cargar('/p')).toBe(true);
    const tanda = () => {
      const avisos: Promise<boolean>[] = [];
      for (let i = 0; i < 6; i++) avisos.push(r.eventoEnTanda('/p', { tipo: 'mesa', rev: ++rev }, 40)!);
      expect(new Set(avisos).size).toBe(1);
      return avisos[0];
    };
    expect(await tanda()).toBe(true);
    expect(leer).toHaveBeenCalledTimes(2);
    expect(await tanda()).toBe(true);
    expect(leer).toHaveBeenCalledTimes(3);
    // Measured between the reads themselves, as the rule spaces them: a busy machine only widens the gap (the
    // clock's whole milliseconds and a timer that fires a little early take a few off it).
    expect(lecturas[2] - lecturas[1]).toBeGreaterThanOrEqual(35);
    expect(r.get('/p')!.datos.rev).toBe(13);
    // An older revision asks for nothing.
    expect(r.eventoEnTanda('/p', { tipo: 'mesa', rev: 4 }, 40)).toBeUndefined();
  });

  test('un proyecto que se abre con el corte más viejo que sus ediciones a mano: sin asentar y rearmado una vez', async () => {
    let doc = tabla(3, [{ id: 'a', i: 0, f: 10, fijado: 'fuera' }], 2, { corte_vencido: true });
    let fin!: () => void;
    const asentar = vi.fn(() => new Promise<void>((r) => (fin = r)));
    const r = new RegistroMesas(() => ({ leer: async () => doc as never, asentar }), () => 'es', () => {});
    expect(await r.cargar('/p')).toBe(true);
    const m = r.get('/p')!;
    expect(asentar).toHaveBeenCalledTimes(1);
    expect(m.ui.sinAsentar).toBe(true);
    // The rebuild's table, still stale while it runs, asks for nothing more.
    doc = tabla(4, [{ id: 'a', i: 0, f: 10, fijado: 'fuera' }], 2, { corte_vencido: true });
    expect(await r.cargar('/p')).toBe(true);
    fin();
    await vi.waitFor(() => expect(m.ui.sinAsentar).toBe(false));
    expect(asentar).toHaveBeenCalledTimes(1);
    // One whose cut is up to date is left alone.
    const otro = new RegistroMesas(() => ({ leer: async () => tabla(1, []) as never, asentar }), () => 'es', () => {});
    expect(await otro.cargar('/q')).toBe(true);
    expect(asentar).toHaveBeenCalledTimes(1);
    expect(otro.get('/q')!.ui.sinAsentar).toBe(false);
  });

});

describe('asentarCambios', () => {
  function reloj() {
    let id = 0;
    const timers = new Map<number, () => void>();
    const t: Temporizador & { correr: () => void } = {
      poner: (f) => (timers.set(++id, f), id),
      quitar: (x) => void timers.delete(x as number),
      correr: () => {
        const fs = [...timers.values()];
        timers.clear();
        fs.forEach((f) => f());
      },
    };
    return t;
  }

  test('llamadas dentro de la demora comparten una corrida: una vez ajustes y una vez asentar', async () => {
    const m = new ModeloMesa(tabla(1, [{ id: 'a', i: 0, f: 10 }]), 'es', () => {});
    const cola = { ajustes: vi.fn(), asentar: vi.fn(async () => {}), discursos: vi.fn(async () => {}) };
    const r = reloj();
    const disparar = asentarCambios(m, cola, 700, r);
    m.aj = { ...m.aj, mov: 0.2 };
    const p1 = disparar();
    const p2 = disparar();
    expect(p1).toBe(p2);
    r.correr();
    await p1;
    expect(cola.ajustes).toHaveBeenCalledTimes(1);
    expect(cola.ajustes.mock.calls[0][0].mov).toBe(0.2);
    expect(cola.asentar).toHaveBeenCalledTimes(1);
  });

  test('mientras corre la demora el modelo espera el asiento, hasta que la cola lo toma; el fin de la espera llega tras la corrida', async () => {
    const m = new ModeloMesa(tabla(1, [{ id: 'a', i: 0, f: 10 }]), 'es', () => {});
    let fin!: () => void;
    const cola = { ajustes: vi.fn(), asentar: vi.fn(() => new Promise<void>((r) => (fin = r))), discursos: vi.fn(async () => {}) };
    const r = reloj();
    const disparar = asentarCambios(m, cola, 700, r);
    expect(m.ui.porAsentar).toBeUndefined();
    const p = disparar();
    const espera = m.ui.porAsentar;
    expect(espera).toBe(p);
    disparar();
    expect(m.ui.porAsentar).toBe(espera);
    let llegado = false;
    void espera!.then(() => (llegado = true));
    r.correr();
    // The queue has the settle in hand (its own busy state) in the same step as the wait ends.
    expect([m.ui.porAsentar, cola.asentar.mock.calls.length]).toEqual([undefined, 1]);
    await Promise.resolve();
    expect(llegado).toBe(false);
    fin();
    await p;
    expect(llegado).toBe(true);
  });

  test('un fallo marca sinAsentar, retenido cuando la cola lo retiene; el siguiente éxito los limpia', async () => {
    const m = new ModeloMesa(tabla(1, [{ id: 'a', i: 0, f: 10 }]), 'es', () => {});
    const toast = vi.fn();
    m.toast = toast;
    let fallo: Error | undefined = new Error('retenido');
    const cola = {
      ajustes: vi.fn(),
      asentar: vi.fn(async () => {
        if (fallo) throw fallo;
      }),
      discursos: vi.fn(async () => {}),
    };
    const ya = asentarCambios(m, cola, 0);
    await ya();
    expect([m.ui.sinAsentar, m.ui.retenido]).toEqual([true, true]);
    expect(toast).toHaveBeenLastCalledWith('retenido');
    fallo = new Error('interno');
    await ya();
    expect([m.ui.sinAsentar, m.ui.retenido]).toEqual([true, false]);
    expect(toast).toHaveBeenLastCalledWith('sinAsentar');
    // A rebuild that stopped on a hand-edit record it cannot read: the failed job names the file, no toast covers it.
    toast.mockClear();
    fallo = Object.assign(new Error('error'), { codigo: 'cambios_ilegibles' });
    await ya();
    expect([m.ui.sinAsentar, m.ui.retenido]).toEqual([true, false]);
    expect(toast).not.toHaveBeenCalled();
    fallo = undefined;
    await ya({ '/p/a.mp4': true });
    expect(cola.discursos).toHaveBeenCalledWith({ '/p/a.mp4': true });
    expect([m.ui.sinAsentar, m.ui.retenido]).toEqual([false, false]);
  });
});
