import { describe, expect, test } from 'vitest';
import { tablaTextos, textosPara } from '../texts/index.ts';
import type { Linea } from '../nucleo/trabajos.ts';
import { armarSello, CLAVE_SELLO, duracionLarga, Estimacion, estadoPildora, fasePildora, textoPildora, tomarSello, vacioMesa, type EntradaTexto } from './pildora.ts';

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
    expect(textoPildora(es, base(estadoPildora('fin', 7, 7, corre, false), { trabajo: corre })).texto).toBe('Leyendo el audio 42 %, quedan ~2 min');
    const previa = estadoPildora('previa', 7, 7, corre, false);
    expect(textoPildora(es, base(previa, { trabajo: corre })).texto).toBe('Analizando 42 %, quedan ~2 min');
    // The time left goes apart too, for the pill to keep it whole while the stage's name gives way.
    expect(textoPildora(es, base(previa, { trabajo: corre })).cola).toBe(', quedan ~2 min');
    expect(textoPildora(es, base(previa, { trabajo: { ...corre, restante: undefined } })).cola).toBeUndefined();
    const espera = estadoPildora('espera', 0, 7, undefined, false);
    expect(textoPildora(es, base(espera)).texto).toBe('Preparando el análisis · 7 clips · 1 h 0 min de material');
    expect(textoPildora(es, base(estadoPildora('espera', 0, 7, corre, false), { trabajo: corre, material: 59.6 })).texto).toBe(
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

  test('la estimación crece cada 300 ms, se queda quieta en pausa y vuelve a 0 al entrar en fina', () => {
    const e = new Estimacion();
    for (let k = 0; k < 3; k++) e.tic('fina', false);
    expect(e.valor(0.5, false)).toBeUndefined();
    e.tic('fina', false);
    expect(e.valor(0.5, false)).toBeCloseTo(1.2, 6);
    e.tic('fina', true);
    e.tic('fina', true);
    expect(e.valor(0.5, true)).toBeUndefined();
    expect(e.valor(0.5, false)).toBeCloseTo(1.2, 6);
    e.tic('previa', false);
    e.tic('fina', false);
    expect(e.valor(0.5, false)).toBeUndefined();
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

