import { describe, expect, test } from 'vitest';
import {
  ahorroTotal,
  eliminarCarpeta,
  discursosPorRevisar,
  estadoFila,
  moverArrastre,
  moverProyecto,
  nuevaCarpeta,
  presionar,
  renombrarCarpeta,
  soltarArrastre,
  textoAhorro,
  textoFilaInicio,
  type DatosFila,
} from './proyectos.ts';
import { textosPara } from '../texts/index.ts';
import type { RegistroTrabajo } from './trabajos.ts';
import { resumenEspacio } from './espacio.ts';

const es = textosPara('es', 'linux');
const en = textosPara('en', 'linux');
const reg = (x: Partial<RegistroTrabajo>) => ({ comando: 'analizar', global: 0, enCola: false, fondo: false, cerrado: false, ...x }) as RegistroTrabajo;

describe('estado de la fila', () => {
  test.each<[string, DatosFila, string, string | undefined, boolean]>([
    ['en cola', { registro: reg({ enCola: true }), enviado: false }, 'En espera', undefined, false],
    ['analizando', { registro: reg({ global: 0.42 }), enviado: false }, 'Analizando 42 %', 'trabajando', true],
    ['armando', { registro: reg({ comando: 'armar', global: 0.416 }), enviado: false }, 'Preparando tu corte 42 %', 'trabajando', true],
    ['terminó mal', { registro: reg({ fin: 'error' }), estado: { corte: true }, enviado: false }, 'Se detuvo por un error', 'mal', false],
    ['disco desconectado', { error: { codigo: 'disco_proyecto' }, enviado: false }, 'Disco desconectado', 'mal', false],
    ['sin estado ni error', { enviado: false }, '', undefined, false],
    ['otro proceso', { estado: { trabajo: { comando: 'analizar', estado: 'corriendo', global: 0.5 } }, enviado: false }, 'Analizando 50 %', 'trabajando', true],
    ['pausado', { estado: { trabajo: { estado: 'pausado' } }, enviado: false }, 'En pausa', undefined, false],
    ['interrumpido', { estado: { trabajo: { estado: 'interrumpido' } }, enviado: false }, 'Interrumpido', 'mal', false],
    ['discursos por el modelo', { estado: { corte: true, discursos_pendientes: 0 }, discursosModelo: 2, enviado: false }, 'Discursos por revisar', undefined, false],
    ['discursos del estado', { estado: { analisis: 'listo', discursos_pendientes: 1 }, enviado: false }, 'Discursos por revisar', undefined, false],
    ['enviado', { estado: { corte: true }, enviado: true }, 'Enviado', 'listo', false],
    ['listo', { estado: { corte: true }, enviado: false }, 'Listo para enviar', 'listo', false],
    ['sin analizar', { estado: { analisis: 'falta' }, enviado: false }, 'Sin analizar', undefined, false],
  ])('%s', (_, d, texto, tono, vivo) => {
    expect(estadoFila(es, d)).toEqual({ texto, ...(tono ? { tono } : {}), vivo });
  });

  test('en inglés, y el sufijo del espacio sólo con corte, ni en vivo ni en error', () => {
    expect(estadoFila(en, { registro: reg({ global: 0.42 }), enviado: false }).texto).toBe('Analyzing 42%');
    const r = resumenEspacio({ ocupa: 2_500_000_000 }, 0);
    const listo = estadoFila(es, { estado: { corte: true }, enviado: false });
    expect(textoFilaInicio(es, 'es', listo, { corte: true }, r)).toBe('Listo para enviar · 2,5 GB');
    expect(textoFilaInicio(es, 'es', listo, { corte: true, visor_en_pausa: true }, r)).toBe('Listo para enviar · visor en pausa');
    expect(textoFilaInicio(es, 'es', listo, { corte: true }, undefined)).toBe('Listo para enviar');
    expect(textoFilaInicio(es, 'es', { texto: 'x', tono: 'mal', vivo: false }, { corte: true }, r)).toBe('x');
    expect(textoFilaInicio(es, 'es', { texto: 'Sin analizar', vivo: false }, {}, r)).toBe('Sin analizar');
  });
});

test.each([
  [[{ s: 60, mat: (299 + 60) / 1.5 }], 0, ''],
  [[{ s: 60, mat: (3599 + 60) / 1.5 }], 3300, '55 min'],
  [[{ s: 60, mat: (5399 + 60) / 1.5 }], 3600, '1 h'],
  [[{ s: 60, mat: (5400 + 60) / 1.5 }], 5400, '1 h 30 min'],
  [[{ s: 100, mat: 200 }, { s: 100, mat: 200 }], 300, '5 min'],
  [[{ s: 59, mat: 10_000 }, undefined, { s: 600, mat: 0 }], 0, ''],
])('tiempo ahorrado %#', (entradas, segundos, texto) => {
  expect(ahorroTotal(entradas)).toBe(segundos);
  if (texto) expect(textoAhorro(segundos)).toBe(texto);
});

describe('carpetas de la barra', () => {
  test('nombres libres, mover, renombrar en blanco, eliminar deja los proyectos', () => {
    let c = nuevaCarpeta([], 'Carpeta nueva', 'a');
    c = nuevaCarpeta(c, 'Carpeta nueva', 'b', '/p/Boda');
    expect(c.map((x) => x.nombre)).toEqual(['Carpeta nueva', 'Carpeta nueva 2']);
    c = renombrarCarpeta(c, 'a', '   ');
    expect(c[0].nombre).toBe('Carpeta nueva');
    c = renombrarCarpeta(c, 'b', '  Bodas ');
    expect(nuevaCarpeta(c, 'Carpeta nueva', 'c').at(-1)!.nombre).toBe('Carpeta nueva 2');
    expect(nuevaCarpeta(renombrarCarpeta(c, 'b', 'Carpeta nueva 2'), 'Carpeta nueva', 'c').at(-1)!.nombre).toBe('Carpeta nueva 3');
    c = moverProyecto(c, '/p/Boda', 'a');
    expect(c.map((x) => x.proyectos)).toEqual([['/p/Boda'], []]);
    c = moverProyecto(c, '/p/Cumple', 'a');
    expect(c[0].proyectos).toEqual(['/p/Boda', '/p/Cumple']);
    expect(moverProyecto(c, '/p/Boda', null)[0].proyectos).toEqual(['/p/Cumple']);
    expect(eliminarCarpeta(c, 'a').map((x) => x.id)).toEqual(['b']);
  });

  test('arrastre: 4 px es un clic, 5 px mueve sin clic, soltar fuera no hace nada', () => {
    const a = presionar('/p/Boda', 10, 10);
    expect(soltarArrastre(moverArrastre(a, 14, 10), 'x')).toEqual({ clic: true });
    const activo = moverArrastre(moverArrastre(a, 13, 14), 10, 10);
    expect(activo.activo).toBe(true);
    expect(soltarArrastre(activo, 'x')).toEqual({ mover: 'x', clic: false });
    expect(soltarArrastre(activo, '')).toEqual({ mover: null, clic: false });
    expect(soltarArrastre(activo, undefined)).toEqual({ clic: false });
  });
});

test('los discursos por revisar de una tabla cargada: sugeridos y dudosos; sin tabla, nada', () => {
  expect(discursosPorRevisar([{ estado: 'sugerido' }, { estado: 'dudoso' }, { estado: 'si' }, { estado: 'no' }])).toBe(2);
  expect(discursosPorRevisar([])).toBe(0);
  expect(discursosPorRevisar(undefined)).toBeUndefined();
});

describe('proyectos del mismo nombre', () => {
  test.each([
    ['solos no llevan nada', [['/p/Boda', 'Boda'], ['/p/Fiesta', 'Fiesta']], {}],
    ['carpetas distintas: su nombre', [['/p/Boda', 'Boda'], ['/p/Boda 2', 'Boda']], { '/p/Boda': 'p › Boda', '/p/Boda 2': 'Boda 2' }],
    ['la misma carpeta en dos lugares: lo que las separa', [['/a/2023/Boda', 'Boda'], ['/a/2024/Boda', 'Boda']], { '/a/2023/Boda': '2023 › Boda', '/a/2024/Boda': '2024 › Boda' }],
  ])('%s', async (_, lista, esperado) => {
    const { distintivos } = await import('./proyectos.ts');
    expect(Object.fromEntries(distintivos(new Map(lista as [string, string][])))).toEqual(esperado);
  });
});
