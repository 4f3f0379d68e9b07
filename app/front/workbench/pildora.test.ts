import { describe, expect, test } from 'vitest';
import { tablaTextos, textosPara } from '../texts/index.ts';
import type { Linea } from '../nucleo/trabajos.ts';
import { armarSello, CLAVE_SELLO, duracionLarga, Estimacion, estadoPildora, fasePildora, textoPildora, tomarSello, vacioMesa, type EntradaTexto } from './pildora.ts';
import { avanzarClip, llevarAvance, progresoClips } from './avance.ts';
import type { Archivo } from './tipos.ts';

const de = (...estados: string[]) => estados.map((estado) => ({ estado }));

describe('la píldora del análisis', () => {
  test.each([
    ['todos faltan', de('falta', 'falta'), 'fin', 2],
    ['uno listo entre encolados', de('cola', 'listo', 'analizando'), 'fina', 1],
    ['sólo provisorios', de('provisorio', 'cola'), 'previa', 1],
    ['nada todavía', de('cola'), 'espera', 0],
    ['sin archivos', [], 'espera', 0],
  ])('fase: %s', (_, archivos, fase, hechos) => {
    expect(fasePildora(archivos)).toEqual({ fase, hechos });
  });

  const corre: Linea = { tipo: 'corre', comando: 'analizar', global: 0.42, etapa: { es: 'Leyendo el audio', en: 'Reading the audio' }, restante: 125 };
  const base = (p: ReturnType<typeof estadoPildora>, extra: Partial<EntradaTexto> = {}): EntradaTexto => ({
    p, archivos: 7, trabajo: undefined, material: 3600, confirmando: false, sello: false, pendientes: 0, idioma: 'es', ...extra,
  });
  const es = tablaTextos.es;

  test('estado: botones, progreso, listo y giro', () => {
    expect(estadoPildora('fin', 7, 7, undefined, false)).toMatchObject({ boton: 'volver', progreso: 1, listo: true, gira: false });
    expect(estadoPildora('fin', 7, 7, undefined, true).boton).toBe('rearmar');
    expect(estadoPildora('fin', 7, 7, corre, false)).toMatchObject({ estado: 'trabajo', boton: 'pausa', progreso: 0.42, listo: false, gira: true });
    expect(estadoPildora('previa', 7, 7, { ...corre, comando: 'armar' }, false)).toMatchObject({ estado: 'previaLista', etiqueta: 'armando', progreso: 0.42 });
    expect(estadoPildora('fina', 3, 6, corre, false)).toMatchObject({ progreso: 0.5, boton: 'pausa' });
    expect(estadoPildora('espera', 0, 6, undefined, false)).toMatchObject({ progreso: 0, listo: false });
  });

  test('texto: cada regla, con N y lo que queda sólo cuando se saben', () => {
    const pausado: Linea = { tipo: 'pausado', comando: 'analizar' };
    const fin = estadoPildora('fin', 7, 7, pausado, false);
    expect(fin.boton).toBe('seguir');
    expect(textoPildora(es, base(fin, { trabajo: pausado }))).toEqual({ texto: 'En pausa · Analizando' });
    expect(textoPildora(es, base(estadoPildora('fin', 7, 7, corre, false), { trabajo: corre, estimacion: 125 })).texto).toBe('Leyendo el audio 42 %, quedan ~2 min');
    const previa = estadoPildora('previa', 7, 7, corre, false);
    expect(textoPildora(es, base(previa, { trabajo: corre, estimacion: 125 })).texto).toBe('Análisis completo 42 %, quedan ~2 min');
    // The engine's own guess of the time left is not said: only a measured one is.
    expect(textoPildora(es, base(previa, { trabajo: corre })).texto).toBe('Análisis completo 42 %');
    // The time left goes apart too, for the pill to keep it whole while the stage's name gives way.
    expect(textoPildora(es, base(previa, { trabajo: corre, estimacion: 125 })).cola).toBe(', quedan ~2 min');
    expect(textoPildora(es, base(previa, { trabajo: corre })).cola).toBeUndefined();
    const espera = estadoPildora('espera', 0, 7, undefined, false);
    expect(textoPildora(es, base(espera)).texto).toBe('Preparando el análisis · 7 clips · 1 h 0 min de material');
    expect(textoPildora(es, base(estadoPildora('espera', 0, 7, corre, false), { trabajo: corre, material: 59.6, estimacion: 125 })).texto).toBe(
      'Preparando el análisis 42 % · quedan ~2 min · 7 clips · 1 min de material',
    );
    const listo = estadoPildora('fin', 7, 7, undefined, false);
    expect(textoPildora(es, base(listo, { confirmando: true })).texto).toBe('Confirmando… · 7 clips · 1 h 0 min de material');
    expect(textoPildora(es, base(estadoPildora('fin', 7, 7, undefined, true))).texto).toBe('Corte de una versión anterior · 7 clips · 1 h 0 min de material');
    expect(textoPildora(es, base(listo, { sello: true }))).toEqual({ texto: 'Corte listo', marca: true });
    expect(textoPildora(es, base(listo, { pendientes: 1 }))).toEqual({ texto: 'Listo. 1 discurso espera tu OK', marca: true });
    expect(textoPildora(es, base(listo, { pendientes: 3 })).texto).toBe('Listo. 3 discursos esperan tu OK');
    expect(textoPildora(es, base(listo, { material: 42 })).texto).toBe('Listo · 7 clips · 42 s de material');
    const fina = estadoPildora('fina', 3, 6, { tipo: 'parado', comando: 'analizar' }, false);
    expect(textoPildora(es, base(fina, { archivos: 6, trabajo: { tipo: 'parado', comando: 'analizar' } })).texto).toBe('Detenido · Análisis fino 50 % · 3/6');
    expect(textoPildora(tablaTextos.en, base(estadoPildora('fina', 3, 6, undefined, false), { archivos: 6, estimacion: 90, idioma: 'en' })).texto).toBe(
      'Fine analysis 50% · 3/6 · ~2 min left',
    );
  });

  test('duración larga: la unidad sale de la cifra redondeada', () => {
    expect([59.4, 59.6, 3599.7, 3725, 7200].map(duracionLarga)).toEqual(['59 s', '1 min', '1 h 0 min', '1 h 2 min', '2 h 0 min']);
  });

  // Clips under way before any result: the pill says the preview runs, by the clips' own figure, never the engine's
  // smaller overall one under "getting ready".
  test('antes de un resultado, con clips en curso: la vista previa por la cifra de los clips', () => {
    const archivos = [{ estado: 'analizando', pct: 0.23 }, { estado: 'analizando', pct: 0.7 }, { estado: 'cola' }, { estado: 'cola' }];
    const p = estadoPildora('espera', 0, 4, { ...corre, global: 0.08 }, false, progresoClips(archivos, 'espera'));
    expect(p.empezado).toBe(true);
    expect(p.progreso).toBeCloseTo(0.2325, 6);
    expect(textoPildora(tablaTextos.en, base(p, { archivos: 4, trabajo: { ...corre, global: 0.08 }, idioma: 'en' })).texto).toBe('Quick preview 23% · 0/4');
    expect(estadoPildora('espera', 0, 4, corre, false, 0).empezado).toBeUndefined();
    expect(progresoClips([{ estado: 'provisorio' }, { estado: 'analizando', pct: 0.5 }], 'previa')).toBe(0.75);
    expect(progresoClips([{ estado: 'provisorio' }, { estado: 'listo' }], 'fina')).toBe(0.5);
  });

  // Each clip by its length: an hour's take half read beside a second's clip done stands near half, not at three
  // quarters; one of unknown length weighs the mean of the others.
  test.each([
    ['una hora a medias junto a un segundo hecho', [{ estado: 'analizando', pct: 0.5, d: 3600 }, { estado: 'provisorio', d: 1 }], 'previa', 1801 / 3601],
    ['el segundo hecho, la hora sin empezar', [{ estado: 'cola', d: 3600 }, { estado: 'listo', d: 1 }], 'fina', 1 / 3601],
    ['uno sin largo pesa la media', [{ estado: 'listo', d: 10 }, { estado: 'cola', d: 30 }, { estado: 'listo' }], 'fina', 30 / 60],
    ['ninguno con largo: por archivos', [{ estado: 'listo' }, { estado: 'cola', d: 0 }], 'fina', 0.5],
  ] as const)('por el largo de cada clip: %s', (_, archivos, fase, esperado) => {
    expect(progresoClips(archivos, fase)).toBeCloseTo(esperado, 9);
  });

  // A run with the quick preview, as the clips and the job move: each label says its phase, the labels come in the
  // run's order, and under one label the figure never goes down.
  test.each(['es', 'en'] as const)('una pasada con vista previa: cada fase por su nombre, en orden, sin bajar (%s)', (idioma) => {
    const t = tablaTextos[idioma];
    const x = t.mesa.pantalla.pildora;
    const analizar = (global: number): Linea => ({ tipo: 'corre', comando: 'analizar', global });
    const pasos: [Partial<Archivo>[], Linea | undefined][] = [
      [[{ estado: 'analizando', pct: 0.5 }, { estado: 'analizando', pct: 0.2 }, { estado: 'cola' }], analizar(0.57)],
      [[{ estado: 'provisorio' }, { estado: 'analizando', pct: 0.6 }, { estado: 'cola' }], analizar(0.6)],
      [[{ estado: 'provisorio' }, { estado: 'provisorio' }, { estado: 'provisorio' }], analizar(0.46)],
      [[{ estado: 'provisorio' }, { estado: 'provisorio' }, { estado: 'provisorio' }], analizar(0.85)],
      [[{ estado: 'provisorio' }, { estado: 'provisorio' }, { estado: 'provisorio' }], undefined],
      [[{ estado: 'provisorio' }, { estado: 'provisorio' }, { estado: 'provisorio' }], { tipo: 'corre', comando: 'armar', global: 0 }],
      [[{ estado: 'listo' }, { estado: 'listo' }, { estado: 'listo' }], undefined],
    ];
    const vistas = pasos.map(([archivos, trabajo]) => {
      const { fase, hechos } = fasePildora(archivos as Archivo[]);
      const p = estadoPildora(fase, hechos, archivos.length, trabajo, false, progresoClips(archivos as Archivo[], fase));
      const { texto } = textoPildora(t, base(p, { archivos: 3, trabajo, material: 42, idioma }));
      return (p.estado === 'previaLista' ? `${x.previaLista} · ` : '') + texto;
    });
    const pct = idioma === 'es' ? ' %' : '%';
    expect(vistas).toEqual([
      `${x.previa} 23${pct} · 0/3`,
      `${x.previa} 53${pct} · 1/3`,
      `${x.previaLista} · ${x.completo} 46${pct}`,
      `${x.previaLista} · ${x.completo} 85${pct}`,
      x.previaHecha(3, '42 s'),
      `${x.previaLista} · ${x.armando} 0${pct}`,
      x.listo(3, '42 s'),
    ]);
    // The words themselves: the preview is never named after it is ready, nor the analysis by the preview's word.
    expect(new Set([x.previa, x.completo, x.armando, x.previaLista]).size).toBe(4);
    const vistos: string[] = [];
    const cifra = new Map<string, number>();
    for (const v of vistas) {
      const nombre = v.replace(/\s?\d.*$/, '');
      if (vistos.at(-1) !== nombre) {
        expect(vistos, `«${nombre}» vuelve`).not.toContain(nombre);
        vistos.push(nombre);
      }
      const n = Number(/(\d+)\s?%/.exec(v)?.[1] ?? 'NaN');
      if (!Number.isNaN(n)) {
        expect(n, `«${v}»`).toBeGreaterThanOrEqual(cifra.get(nombre) ?? 0);
        cifra.set(nombre, n);
      }
    }
    expect(tablaTextos.en.mesa.pantalla.pildora.previaHecha(3, '42 s')).toBe('Preview ready · 3 clips · 42 s of footage');
    expect(tablaTextos.es.mesa.pantalla.pildora.previaHecha(1, '42 s')).toBe('Vista previa lista · 1 clip · 42 s de material');
  });

  test('el tiempo que queda: sólo medido, sólo estable, y de nuevo tras una pausa o en otro tramo', () => {
    const e = new Estimacion();
    // 1 % a second: 100 s for the whole, the estimate once ten seconds and two points were seen, three times alike.
    for (let s = 0; s <= 11; s++) e.muestra(s * 1000, 'fina', s / 100, false);
    expect(e.valor()).toBeUndefined();
    for (let s = 12; s <= 14; s++) e.muestra(s * 1000, 'fina', s / 100, false);
    expect(e.valor()).toBeCloseTo(86, 0);
    // A figure that stands 20 s: the time left counts down rather than climb, and is not said once spent.
    for (let s = 15; s <= 34; s++) e.muestra(s * 1000, 'fina', 0.14, false);
    expect(e.valor(34_000)).toBeCloseTo(66, 0);
    expect(e.valor(101_000)).toBeUndefined();
    // A pause forgets the measure; so does another stretch.
    e.muestra(15_000, 'fina', 0.15, true);
    expect(e.valor()).toBeUndefined();
    for (let s = 16; s <= 30; s++) e.muestra(s * 1000, 'otra', s / 100, false);
    expect(e.valor()).toBeCloseTo(70, 0);
    // A jumpy rate is not said.
    const f = new Estimacion();
    for (let s = 0; s <= 20; s++) f.muestra(s * 1000, 'fina', s % 4 === 0 ? s / 40 : s / 100, false);
    expect(f.valor()).toBeUndefined();
  });

  test('el sello se muestra una vez por proyecto; uno ilegible cuenta como vacío', () => {
    const datos = new Map<string, string>();
    const a = { getItem: (k: string) => datos.get(k) ?? null, setItem: (k: string, v: string) => void datos.set(k, v) };
    expect(tomarSello('/p', a)).toBe(false);
    armarSello('/p', a);
    armarSello('/p', a);
    expect(tomarSello('/p', a)).toBe(true);
    expect(tomarSello('/p', a)).toBe(false);
    armarSello('/p', a);
    expect(tomarSello('/p', a)).toBe(false);
    datos.set(CLAVE_SELLO, '{roto');
    armarSello('/q', a);
    expect(JSON.parse(datos.get(CLAVE_SELLO)!)).toEqual({ '/q': 'pendiente' });
    const lleno = { getItem: () => null, setItem: () => { throw new Error('lleno'); } };
    expect(() => armarSello('/r', lleno)).not.toThrow();
  });

  test('estado vacío de la línea de tiempo', () => {
    expect(vacioMesa(3, 'fin', undefined, 'volver')).toBeUndefined();
    expect(vacioMesa(0, 'fina', undefined, undefined)).toBe('espera');
    expect(vacioMesa(0, 'fin', { tipo: 'pausado', comando: 'armar' }, 'seguir')).toBe('espera');
    expect(vacioMesa(0, 'fin', undefined, 'rearmar')).toBe('rearmar');
    expect(vacioMesa(0, 'fin', undefined, 'volver')).toBe('nada');
  });
});

describe('textos de la pantalla', () => {
  test('preparando, esperan, aprendido, camarasInfo en Linux', () => {
    const p = tablaTextos.en.mesa.pantalla;
    expect(p.pildora.preparando(undefined, undefined, 2, '5 s')).toBe('Getting ready to analyze · 2 clips · 5 s of footage');
    expect(p.pildora.preparando('3', '1 min', 2, '5 s')).toBe('Getting ready to analyze 3% · ~1 min left · 2 clips · 5 s of footage');
    expect([1, 3].map((n) => p.pildora.esperan(n))).toEqual(['Done. 1 speech needs your review', 'Done. 3 speeches need your review']);
    expect(tablaTextos.es.mesa.pantalla.aprendido(['B'])).toBe('B hace lo mismo');
    expect(tablaTextos.es.mesa.pantalla.aprendido(['B', '⇧B'])).toBe('B o ⇧B hacen lo mismo');
    expect(p.aprendido(['V', 'Z'])).toBe('V or Z do the same');
    const linux = textosPara('es', 'linux').mesa.pantalla.camarasInfo(Math.min(9, 12));
    expect(linux).toContain('Teclas 1 a 9');
    expect(linux).toContain('Alt+clic');
  });
});


// A clip's figure through a run, as the engine's events and table reads arrive: it never goes back.
test('el avance de un clip no retrocede', () => {
  const a = { n: 'a.mp4', ruta: '/a.mp4', c: 0, t: 0, d: 10, estado: 'cola' } as Archivo;
  const vistos: string[] = [];
  for (const [estado, pct] of [['analizando', 0.23], ['analizando', 0.18], ['analizando', 0.7], ['cola', undefined], ['analizando', 0.1], ['provisorio', undefined]] as const) {
    avanzarClip(a, estado, pct);
    vistos.push(`${a.estado} ${a.estado === 'analizando' ? a.pct : ''}`.trim());
  }
  expect(vistos).toEqual(['analizando 0.23', 'analizando 0.23', 'analizando 0.7', 'analizando 0.7', 'analizando 0.7', 'provisorio']);
  // A table read behind what was seen keeps the seen state; one ahead of it wins; a file it did not know is its own.
  const visto = [{ ...a, estado: 'analizando', pct: 0.6 }, { ...a, ruta: '/b.mp4', estado: 'analizando', pct: 0.4 }] as Archivo[];
  const leido = [{ ...a, estado: 'cola' }, { ...a, ruta: '/b.mp4', estado: 'listo' }, { ...a, ruta: '/c.mp4', estado: 'cola' }] as Archivo[];
  llevarAvance(visto, leido);
  expect(leido.map((x) => `${x.estado} ${x.estado === 'analizando' ? x.pct : ''}`.trim())).toEqual(['analizando 0.6', 'listo', 'cola']);
  // A provisional result stays while the fine pass waits for the clip and runs over it; its end is the clip's.
  const prov = { ...a, estado: 'provisorio' } as Archivo;
  for (const [estado, pct] of [['cola', undefined], ['analizando', 0.4]] as const) {
    avanzarClip(prov, estado, pct);
    expect(prov.estado).toBe('provisorio');
  }
  avanzarClip(prov, 'listo', undefined);
  expect(prov.estado).toBe('listo');
  // Another run starts again: a finished clip sent back to the queue is queued.
  const hecho = { ...a, estado: 'listo' } as Archivo;
  avanzarClip(hecho, 'cola', undefined);
  expect(hecho.estado).toBe('cola');
});
