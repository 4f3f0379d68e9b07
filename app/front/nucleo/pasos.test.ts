import { describe, expect, test } from 'vitest';
import { armarTrasAnalisis, comandoLanzar, pasosDe, puertaDiscursos, razonBloqueo, banderas } from './pasos.ts';
import { textosPara } from '../texts/index.ts';
import type { EstadoProyecto, RegistroTrabajo } from './trabajos.ts';

const es = textosPara('es', 'linux');
const reg = (x: Partial<RegistroTrabajo>) => ({ comando: 'analizar', global: 0, enCola: false, fondo: false, cerrado: false, quedarse: false, rapido: false, ...x }) as RegistroTrabajo;
const est = (x: Partial<EstadoProyecto> = {}): EstadoProyecto => ({ nombre: 'Boda', analisis: 'parcial', analizados: 3, videos_total: 10, camaras: [{}, {}], corte: false, discursos_pendientes: 0, ...x });
const resumen = (e: EstadoProyecto | undefined, r?: RegistroTrabajo, enviado = false, hayMesa = true) => {
  const { pasos, natural } = pasosDe(e, r, enviado, es, hayMesa);
  const lineas = Object.fromEntries(Object.entries(pasos).map(([k, v]) => [k, `${v.estado}${v.vivo ? '*' : ''}${v.puede ? '' : '!'} ${v.sub}`.trim()])) as Record<string, string>;
  return { ...lineas, natural } as Record<string, string>;
};

describe('pasosProyecto', () => {
  test.each<[string, EstadoProyecto | undefined, RegistroTrabajo | undefined, Record<string, string>]>([
    ['sin estado', undefined, undefined, { material: 'falta!', mesa: 'falta!' }],
    ['en cola', est(), reg({ enCola: true }), { mesa: 'actual En espera', material: 'hecho 2 cámaras · 10 videos' }],
    ['analizando 0,416', est(), reg({ global: 0.416 }), { mesa: 'actual* 42 %', material: 'hecho! 2 cámaras · 10 videos', revision: 'falta! Después del análisis' }],
    ['armando sobre un corte', est({ corte: true, analisis: 'listo', planos: 12 }), reg({ comando: 'armar', global: 0.416 }), { mesa: 'actual* Preparando 42 %', revision: 'hecho 12 planos', exportar: 'falta!' }],
    ['falló', est(), reg({ fin: 'error' }), { mesa: 'actual Se detuvo por un error' }],
    ['un armado rápido que falló no cuenta', est({ corte: true, analisis: 'listo' }), reg({ comando: 'armar', fin: 'error', rapido: true, quedarse: true }), { mesa: 'hecho Listo' }],
    ['dos discursos pendientes', est({ analisis: 'listo', discursos_pendientes: 2 }), undefined, { mesa: 'actual 2 por revisar' }],
    ['con corte', est({ corte: true, analisis: 'listo', planos: 3 }), undefined, { mesa: 'hecho Listo', revision: 'hecho 3 planos', exportar: 'actual Listo para enviar' }],
    ['una cámara, un video, un plano', est({ camaras: [{}], videos_total: 1, corte: true, analisis: 'listo', planos: 1 }), undefined, { material: 'hecho 1 cámara · 1 video', revision: 'hecho 1 plano' }],
    ['pausado', est({ trabajo: { comando: 'analizar', estado: 'pausado' } }), undefined, { mesa: 'actual En pausa' }],
    ['3 / 10', est(), undefined, { mesa: 'actual 3 / 10' }],
    ['suelto', est({ trabajo: { comando: 'analizar', estado: 'corriendo', global: 0.5 } }), undefined, { mesa: 'actual* 50 %', material: 'hecho! 2 cámaras · 10 videos' }],
  ])('%s', (_, e, r, esperado) => {
    expect(resumen(e, r)).toMatchObject(esperado);
  });

  test('enviado, un armado fallido y el paso natural', () => {
    expect(resumen(est({ corte: true, analisis: 'listo' }), undefined, true).exportar).toBe('hecho Enviado');
    const fallido = resumen(est({ corte: true, analisis: 'listo' }), reg({ comando: 'armar', fin: 'error' }));
    expect([fallido.revision, fallido.exportar]).toEqual(['actual Se detuvo por un error', 'actual']);
    expect(resumen(est({ corte: true, analisis: 'listo' }), undefined, false, false).natural).toBe('revision');
    expect(resumen(est({ corte: true, analisis: 'listo' }), undefined, false, true).natural).toBe('mesa');
    expect(resumen(est({ corte: true, analisis: 'listo' }), reg({}), false, false).natural).toBe('mesa');
  });

  test('reglas: bloqueo, discursos primero, armar tras analizar y el comando de lanzar', () => {
    expect([razonBloqueo(est(), banderas(est(), reg({ enCola: true }))), razonBloqueo(est({ corte: true }), banderas(est(), undefined)), razonBloqueo(est(), banderas(est(), undefined))]).toEqual(['cola', 'espera', 'corte']);
    const listo = est({ analisis: 'listo', discursos_pendientes: 2, trabajo: { comando: 'analizar', estado: 'ok' } });
    expect([puertaDiscursos(listo, undefined, false), puertaDiscursos(listo, undefined, true), puertaDiscursos(listo, reg({ fin: 'error' }), false)]).toEqual([true, false, false]);
    expect([armarTrasAnalisis(listo, undefined, false), armarTrasAnalisis(listo, undefined, true), armarTrasAnalisis({ ...listo, corte: true }, undefined, true)]).toEqual([false, true, false]);
    expect([comandoLanzar(est(), undefined, true), comandoLanzar(listo, undefined, false), comandoLanzar(listo, undefined, true), comandoLanzar({ ...listo, discursos_pendientes: 0 }, undefined, false)]).toEqual([
      'analizar',
      'analizar',
      'armar',
      'armar',
    ]);
  });
});
