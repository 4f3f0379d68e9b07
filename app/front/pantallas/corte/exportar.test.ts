import { describe, expect, test } from 'vitest';
import { avisoAsentar, avisoEnvio, dejaEnviado, destinoDe, filasPrevistas, fpsDelCorte, letrasOcultas, notaMezcla, notaReemplazo, opcionesFps, previstasDe, respuestaDe, resultadoEnvio, rutasDelEnvio, textoNota, type ResultadoEnvio, type Secuencia } from './exportar.ts';
import { textosPara } from '../../texts/index.ts';
import { ErrorEvento } from '../../nucleo/puente.ts';
import { textoTiempo } from '../../workbench/tiempo.ts';

const es = textosPara('es', 'mac');
const en = textosPara('en', 'mac');

describe('resultadoEnvio y avisoEnvio', () => {
  test.each([
    ['importado', { importado: true, xml: '/x.xml' }, { tipo: 'importado' }],
    ['importado con un reemplazo', { importado: true, reemplazado: 'Boda' }, { tipo: 'importado', reemplazado: 'Boda' }],
    ['nada nuevo', { importado: false, detalle: 'nada_nuevo' }, { tipo: 'nada' }],
    ['rechazado', { importado: false, detalle: 'rechazado' }, { tipo: 'error', mensaje: 'Premiere no pudo importar el corte.', sinCorte: false }],
    ['otro detalle como texto crudo', { importado: false, detalle: 'sin disco' }, { tipo: 'error', mensaje: 'Premiere no pudo importar el corte.', crudo: 'sin disco', sinCorte: false }],
    ['sin importado, con mensaje', { codigo: 'x', mensaje: 'Se rompió.' }, { tipo: 'error', mensaje: 'Se rompió.', codigo: 'x', sinCorte: false }],
    ['sin respuesta', undefined, { tipo: 'error', mensaje: 'El motor no respondió.', sinCorte: false }],
    ['una falla cruda', { crudo: 'TypeError' }, { tipo: 'error', mensaje: 'El motor no respondió.', crudo: 'TypeError', sinCorte: false }],
    ['sin corte', { codigo: 'sin_corte', mensaje: 'No hay corte.' }, { tipo: 'error', mensaje: 'No hay corte.', codigo: 'sin_corte', sinCorte: true }],
    ['un corte más viejo que las ediciones a mano pide armar', { codigo: 'corte_vencido', mensaje: 'Falta armar.' }, { tipo: 'error', mensaje: 'Falta armar.', codigo: 'corte_vencido', sinCorte: true }],
    ['Premiere no contestó', { importado: false, xml: '/x.xml' }, { tipo: 'pendiente' }],
    ['el menú de Resolve, abierto', { importado: false, espera: 'menu', abierto: true, reemplazado: 'Otra' }, { tipo: 'pendiente', espera: 'menu', abierto: true, reemplazado: 'Otra' }],
    ['el menú de Resolve, cerrado', { importado: false, espera: 'menu', abierto: false }, { tipo: 'pendiente', espera: 'menu', abierto: false }],
  ])('%s', (_n, r, esperado) => {
    expect(resultadoEnvio(r as Record<string, unknown>, es)).toEqual(esperado);
  });

  test('el envío deja el proyecto enviado cuando escribió su archivo; el reemplazo se dice sólo donde un corte espera', () => {
    expect((['importado', 'pendiente', 'nada', 'error'] as const).map((tipo) => dejaEnviado({ tipo } as ResultadoEnvio))).toEqual([true, true, false, false]);
    const otro = { tipo: 'pendiente', reemplazado: 'Boda' } as const;
    // Without the connector nothing takes Premiere's queue: the other project's cut was not waiting there.
    expect(notaReemplazo(otro, 'premiere', false, en)).toBeUndefined();
    expect(notaReemplazo(otro, 'premiere', true, en)).toBe('This replaced the cut for “Boda”, which was also waiting for Premiere: export it again later.');
    expect(notaReemplazo(otro, 'premiere', true, es)).toBe('Este envío reemplazó al corte de «Boda», que también esperaba a Premiere: expórtalo de nuevo después.');
    expect(notaReemplazo(otro, 'resolve', false, es)).toBe(es.mesa.exportar.reemplazoResolve('Boda'));
    expect(notaReemplazo({ tipo: 'pendiente' }, 'premiere', true, es)).toBeUndefined();
  });

  test('los avisos: espera del menú, Premiere con y sin conector, errores con intacto, sin corte; nada ni importado sin bloque', () => {
    // A send that wrote its file is a success in every waiting case, never a red box.
    expect(avisoEnvio({ tipo: 'pendiente', espera: 'menu', abierto: true }, true, es)).toMatchObject({ titulo: 'Falta un clic en DaVinci Resolve', botones: [], alerta: false, exito: true });
    expect(avisoEnvio({ tipo: 'pendiente', espera: 'menu', abierto: false }, true, es)?.botones).toEqual(['abrirResolve']);
    expect(avisoEnvio({ tipo: 'pendiente' }, true, es)).toMatchObject({ titulo: 'Esperando a Premiere', botones: ['mostrar'], alerta: false, exito: true });
    expect(avisoEnvio({ tipo: 'pendiente' }, false, es)).toMatchObject({ titulo: 'Listo: tu corte está exportado', texto: es.mesa.exportar.sinConector, botones: ['mostrar'], alerta: false, exito: true });
    expect(avisoEnvio({ tipo: 'pendiente' }, false, textosPara('es', 'linux'))?.texto).toMatch(/^Premiere no funciona en Linux/);
    const error = avisoEnvio({ tipo: 'error', mensaje: 'Se rompió.', crudo: 'pila', sinCorte: false }, true, es)!;
    expect(error).toMatchObject({ titulo: 'No se pudo exportar', texto: 'Se rompió. Tu corte sigue intacto en Corvelle.', botones: ['reintentar', 'informar'], alerta: true, informe: 'pila' });
    expect(avisoEnvio({ tipo: 'error', mensaje: 'Falló. NO SE PERDIÓ NADA.', sinCorte: false }, true, es)?.texto).toBe('Falló. NO SE PERDIÓ NADA.');
    expect(avisoEnvio({ tipo: 'error', mensaje: 'Your clips were not touched.', sinCorte: false }, true, en)?.texto).toBe('Your clips were not touched.');
    // Resolve not installed: its message already says the cut is intact, and a second try cannot change it.
    const resolve = 'DaVinci Resolve no está instalado en esta computadora. Tu corte sigue intacto en Corvelle.';
    expect(avisoEnvio({ tipo: 'error', mensaje: resolve, codigo: 'resolve_no_instalado', sinCorte: false }, true, es)).toMatchObject({ texto: resolve, botones: [] });
    expect(avisoEnvio({ tipo: 'error', mensaje: 'No hay corte.', sinCorte: true }, true, es)).toMatchObject({ texto: 'No hay corte.', botones: ['armar'], informe: 'No hay corte.' });
    expect(avisoEnvio({ tipo: 'nada' }, true, es)).toBeUndefined();
    expect(avisoEnvio({ tipo: 'importado' }, true, es)).toBeUndefined();
  });
});

describe('un envío que el motor rechaza con un error', () => {
  const fallo = (codigo: string, mensaje: [string, string], accion: [string, string]) =>
    new ErrorEvento({ tipo: 'error', codigo, mensaje: { es: mensaje[0], en: mensaje[1] }, accion: { es: accion[0], en: accion[1] } });
  const resolve = fallo(
    'resolve_no_instalado',
    ['DaVinci Resolve no está instalado en esta computadora. Tu corte sigue intacto en Corvelle.', "DaVinci Resolve isn't installed on this computer. Your edit is still intact in Corvelle."],
    ['Instálalo desde la web de Blackmagic Design y vuelve a exportar.', 'Install it from the Blackmagic Design website and export again.'],
  );
  const sinCorte = fallo('sin_corte', ['Este proyecto todavía no tiene corte. Ármalo y vuelve a exportar.', "This project doesn't have an edit yet. Build it and export again."], ['Arma el corte.', 'Build the edit.']);
  const fps = fallo('fps_invalido', ['Esos cuadros por segundo no son válidos.', "That frame rate isn't valid."], ['Usa un número mayor que cero, por ejemplo 24, 25 o 29,97.', 'Use a number above zero, for example 24, 25 or 29.97.']);
  const sinAccion = fallo('x', ['Se rompió.', 'It broke.'], ['', '']);

  // The block keeps the engine's action line, in the interface language, under the message.
  test.each([
    ['es', resolve, { texto: resolve.evento.mensaje.es, accion: resolve.evento.accion.es, botones: [] }],
    ['en', resolve, { texto: resolve.evento.mensaje.en, accion: resolve.evento.accion.en, botones: [] }],
    ['es', sinCorte, { texto: sinCorte.evento.mensaje.es, accion: 'Arma el corte.', botones: ['armar'] }],
    ['es', fps, { texto: `${fps.evento.mensaje.es} Tu corte sigue intacto en Corvelle.`, accion: fps.evento.accion.es, botones: ['reintentar', 'informar'] }],
    ['en', fps, { texto: `${fps.evento.mensaje.en} Your cut is still intact in Corvelle.`, accion: fps.evento.accion.en, botones: ['reintentar', 'informar'] }],
    ['es', sinAccion, { texto: 'Se rompió. Tu corte sigue intacto en Corvelle.', accion: undefined, botones: ['reintentar', 'informar'] }],
  ] as const)('%s, %s', (idioma, e, esperado) => {
    const t = idioma === 'es' ? es : en;
    const aviso = avisoEnvio(resultadoEnvio(respuestaDe(e, idioma), t), true, t)!;
    expect({ texto: aviso.texto, accion: aviso.accion, botones: aviso.botones }).toEqual(esperado);
    expect(aviso.informe).toBe(idioma === 'es' ? e.evento.mensaje.es : e.evento.mensaje.en);
  });

  test('una falla que no es del motor queda como texto crudo, sin línea de acción', () => {
    const aviso = avisoEnvio(resultadoEnvio(respuestaDe(new TypeError('fetch'), 'es'), es), true, es)!;
    expect(aviso).toMatchObject({ texto: 'El motor no respondió. Tu corte sigue intacto en Corvelle.', informe: 'fetch' });
    expect(aviso.accion).toBeUndefined();
  });

  // «Abrir DaVinci Resolve» and the reveals fail into the note: the action line follows the message there too.
  test.each([
    [resolve, 'es', `${resolve.evento.mensaje.es} ${resolve.evento.accion.es}`],
    [resolve, 'en', `${resolve.evento.mensaje.en} ${resolve.evento.accion.en}`],
    [sinAccion, 'es', 'Se rompió.'],
    [new Error('sin gestor de archivos'), 'es', 'sin gestor de archivos'],
  ] as const)('la nota de error: %s en %s', (e, idioma, esperado) => {
    expect(textoNota(e, idioma)).toBe(esperado);
  });
});

test('el destino guardado: resolve y studio son Resolve, lo demás Premiere', () => {
  expect(destinoDe('studio')).toBe('resolve');
  expect(destinoDe('resolve')).toBe('resolve');
  for (const x of ['premiere', 'fcp', '', null, undefined]) expect(destinoDe(x)).toBe('premiere');
});

describe('cuadros por segundo', () => {
  test('25 ×3, 29.97 ×2 y 50 ×1: 25 recomendada, "29,97", y la nota dice lo que pierde la elegida', () => {
    const o = opcionesFps([25, 29.97, 25, 50, 30000 / 1001, 25, null, 0]);
    expect(o).toEqual([
      { fps: 25, clips: 3, recomendada: true },
      { fps: 30000 / 1001, clips: 2, recomendada: false },
      { fps: 50, clips: 1, recomendada: false },
    ]);
    expect(es.mesa.exportar.cuadros(o[1].fps)).toBe('29,97 cuadros/s');
    expect(en.mesa.exportar.cuadros(o[1].fps)).toBe('29.97 frames/s');
    // At 25 the faster clips lose frames: said with their rates, never "nothing is lost".
    expect(notaMezcla(es, o)).toBe(
      'Tu material mezcla 3 velocidades. A 25 cuadros/s, los clips a 29,97 y 50 cuadros/s pierden cuadros: elige 50 para no perder ninguno. Los de 50 o 60 suelen ser para cámara lenta.',
    );
    expect(notaMezcla(en, o.slice(0, 2))).toBe('Your footage mixes 2 speeds. At 25 frames/s, the clips at 29.97 frames/s lose frames: choose 29.97 to lose none.');
    // The fastest chosen loses nothing.
    expect(notaMezcla(es, o, 50)).toBe(`${es.mesa.exportar.mezcla(3)} ${es.mesa.exportar.lenta}`);
    expect(notaMezcla(en, o.slice(0, 2), 30000 / 1001)).toBe(en.mesa.exportar.mezcla(2));
    expect(notaMezcla(es, o.slice(0, 1))).toBeUndefined();
  });

  test('29.97002997 y 29.97 son una; entre iguales la más rápida, que no pierde cuadros; siete tasas dan seis', () => {
    expect(opcionesFps([29.97002997, 29.97])).toEqual([{ fps: 30000 / 1001, clips: 2, recomendada: true }]);
    // A trailer at 10, a camera at 25 and one at 30, one clip each: 30 is recommended, not the slowest.
    const tres = opcionesFps([10, 25, 30]);
    expect(tres.map((x) => [x.fps, x.recomendada])).toEqual([[30, true], [25, false], [10, false]]);
    expect(notaMezcla(en, tres)).toBe(en.mesa.exportar.mezcla(3));
    const o = opcionesFps([60, 50, 48, 30, 25, 24, 12.5, 12.5]);
    expect(o.map((x) => x.fps)).toEqual([12.5, 60, 50, 48, 30, 25]);
  });

  test('la recomendada es la del corte que dice el motor, también en un empate de clips', () => {
    // Four cameras with two files each: the engine broke the tie by time in the cut, not by the faster rate.
    const cuatro = [29.97, 29.97, 25, 25, 23.976, 23.976, 30, 30];
    const casos: { corte?: number; primera: number }[] = [
      { corte: 30000 / 1001, primera: 30000 / 1001 },
      { corte: 29.97, primera: 30000 / 1001 },
      { corte: 25, primera: 25 },
      { corte: 24000 / 1001, primera: 24000 / 1001 },
      // Until the engine says it (or when its rate is no file's), the most used, the faster between equals.
      { corte: undefined, primera: 30 },
      { corte: 50, primera: 30 },
    ];
    for (const k of casos) {
      const o = opcionesFps(cuatro, k.corte);
      expect(o[0], String(k.corte)).toMatchObject({ fps: k.primera, clips: 2, recomendada: true });
      expect(o.filter((x) => x.recomendada)).toHaveLength(1);
      expect(o.map((x) => x.fps).sort((a, b) => a - b)).toEqual([24000 / 1001, 25, 30000 / 1001, 30]);
    }
    // The engine's rate comes first even where it has fewer clips: it is the one the cut's angles sit on.
    expect(opcionesFps([25, 25, 25, 29.97], 30000 / 1001).map((x) => [x.fps, x.recomendada])).toEqual([
      [30000 / 1001, true],
      [25, false],
    ]);
    expect(fpsDelCorte({ previstas: [], fps_corte: 30000 / 1001 })).toBe(30000 / 1001);
    for (const r of [{ previstas: [] }, { fps_corte: 0 }, { fps_corte: '29.97' }, undefined]) expect(fpsDelCorte(r)).toBeUndefined();
  });
});

test('las rutas del material según las secuencias elegidas, en orden de archivo y sin repetir', () => {
  const archivos = [
    { ruta: '/a', estado: 'listo' },
    { ruta: '/b', estado: 'falta' },
    { ruta: '/c', estado: 'cola' },
    { ruta: '/d', estado: 'provisorio' },
  ];
  const piezas = [
    { a: 3, dentro: true, aMano: false },
    { a: 1, dentro: true, aMano: true },
    { a: 1, dentro: true, aMano: false },
    { a: 0, dentro: false, aMano: false },
    { a: 2, dentro: true, aMano: false, provisorio: true },
  ];
  const de = (...s: Secuencia[]) => rutasDelEnvio(archivos, piezas, new Set(s));
  expect(de('completa', 'seleccionados')).toEqual(['/a', '/b', '/d']);
  expect(de('seleccionados')).toEqual(['/b', '/d']);
  expect(de('rechazados')).toEqual(['/a']);
  expect(de('cambios')).toEqual(['/b']);
  expect(rutasDelEnvio(archivos, piezas, new Set(['completa']), true)).toEqual(['/b']);
});

test('textos del envío: el aviso de asentar, las letras ocultas, las duraciones y el título del disco', () => {
  const base = { fallo: false, retenido: false, armarFallido: false, reintentoBien: false, reintentoFallo: false };
  expect(avisoAsentar(es, base)).toBeUndefined();
  expect(avisoAsentar(es, { ...base, fallo: true, retenido: true })).toEqual({ texto: es.mesa.exportar.retenido, reintentar: false });
  expect(avisoAsentar(es, { ...base, fallo: true, retenido: true, armarFallido: true })?.texto).toBe(es.mesa.exportar.sinAsentar);
  expect(avisoAsentar(es, { ...base, armarFallido: true, reintentoFallo: true })).toEqual({ texto: es.mesa.exportar.reintentoFallo, reintentar: true });
  expect(avisoAsentar(es, { ...base, armarFallido: true, reintentoBien: true })).toBeUndefined();
  expect(letrasOcultas(new Set([2, 0]))).toBe('A, C');
  expect(en.mesa.exportar.disco.titulo(1, false)).toBe('1 clip in the edit is missing');
  expect(en.mesa.exportar.disco.titulo(3, true)).toBe('3 clips in the edit and the microphone audio are missing');
  expect(en.mesa.exportar.disco.titulo(0, true)).toBe('The microphone audio is missing');
  expect(es.mesa.exportar.disco.titulo(3, true)).toBe('Faltan 3 clips del corte y el audio de los micrófonos');
});

describe('las secuencias que el envío escribirá', () => {
  test('una fila por elección que escribe algo, en el orden de la tabla, con cada secuencia del archivo', () => {
    const r = {
      previstas: [
        { eleccion: 'seleccionados', nombre: 'Seleccionados 04', segundos: 84.2 },
        { eleccion: 'completa', nombre: 'Completa 04', segundos: 300 },
        { eleccion: 'rechazados', nombre: 'Rechazados 04', segundos: 2.6 },
        { eleccion: 'rechazados', nombre: 'Sin usar 04', segundos: 152 },
        { eleccion: 'seleccionados', nombre: 'Soundbites 04 (1 momentos)', segundos: 3 },
        { eleccion: 'sumados', nombre: 'Sumados 04', segundos: 1 },
        { eleccion: 'completa', segundos: 1 },
      ],
    };
    const filas = filasPrevistas(previstasDe(r)!);
    expect(filas.map((f) => [f.id, f.secuencias.map((x) => `${x.nombre} ${textoTiempo(x.segundos)}`)])).toEqual([
      ['completa', ['Completa 04 5:00']],
      ['seleccionados', ['Seleccionados 04 1:24', 'Soundbites 04 (1 momentos) 0:03']],
      ['rechazados', ['Rechazados 04 0:03', 'Sin usar 04 2:32']],
    ]);
    expect(previstasDe({ importado: false })).toBeUndefined();
    expect(previstasDe(undefined)).toBeUndefined();
  });
});
