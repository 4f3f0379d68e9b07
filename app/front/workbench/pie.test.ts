import { describe, expect, test, vi } from 'vitest';
import { RECOMENDADO } from './controles.ts';
import { empujar } from './enlaces.ts';
import { leerMesa } from './leer.ts';
import { ModeloMesa } from './modelo.ts';
import { lineasTip } from './gestos.ts';
import { textosPara } from '../texts/index.ts';
import { bannerEnlace, bannerTrabajo, barrasOnda, cerrarFallo, corrimientoAlinear, EXTENSIONES_AUDIO, indicadorOido, itemsMenu, pieDe, teclaAlinear, tiraAngulos } from './pie.ts';

const bien = { mov: 0.9, foc: 0.9, luz: 0.9, exi: 0.9 };
const mal = { mov: 9, foc: 0, luz: 0, exi: 0 };

function armar(extra: Record<string, unknown> = {}) {
  return new ModeloMesa(
    leerMesa({
      version: 2,
      rev: 1,
      archivos: [
        { n: 'A001.mp4', ruta: '/m/A001.mp4', c: 0, t: 0, d: 20, estado: 'listo', tec: { fps: 25 } },
        { n: 'B001.mp4', ruta: '/m/B001.mp4', c: 1, t: 0, d: 20, estado: 'listo' },
        { n: 'A002.mp4', ruta: '/m/A002.mp4', c: 0, t: 40, d: 20, estado: 'listo' },
      ],
      camaras: [{ nombre: 'Cámara A' }, { nombre: 'Escenario', modelo: 'FX3' }],
      planos: [
        { id: 'x', a: 0, i: 0, f: 4.26, e: true, r: bien },
        { id: 'y', a: 0, i: 6, f: 9, e: false, r: mal },
        { id: 'z', a: 1, i: 0, f: 5, e: true, r: bien, h: true },
      ],
      discursos: [{ id: 'd1', estado: 'sugerido', strong: true, archivos: [2], mic: 'ambar' }],
      ajustes: RECOMENDADO,
      durMin: 0.5,
      ...extra,
    })!,
    'es',
    () => {},
  );
}

describe('nombres que no se repiten', () => {
  test('el tip de un clip no dice «Cámara A · Cámara A»; con nombre propio, la letra y el nombre', () => {
    const m = armar();
    expect(lineasTip(m, m.datos.planos[0]).camara).toBe('Cámara A');
    expect(lineasTip(m, m.datos.planos[2]).camara).toBe('Cámara B · FX3 · Escenario');
  });

  test('una grabadora cuya carpeta ya se llama así no dice «Recorder Recorder»', () => {
    const [es, en] = [textosPara('es').mesa.relojes, textosPara('en').mesa.relojes];
    expect([en.grabadora('Recorder'), es.grabadora('Grabadora 2'), en.grabadora('ZOOM'), es.grabadora('H4n')]).toEqual(['Recorder', 'Grabadora 2', 'Recorder ZOOM', 'Grabadora H4n']);
  });
});

describe('pie del visor', () => {
  test('una pieza: nombre, cámara con su duración y el chip de su estado', () => {
    const m = armar();
    m.sel = new Set(['x']);
    expect(pieDe(m)).toMatchObject({ nombre: 'A001.mp4', meta: 'Cámara A · 4,3 s', chip: { texto: 'Elegido', tono: 'verde', icono: 'check' } });
    // In the cut, «Sumar» can do nothing: it is neither enabled nor gold.
    expect(pieDe(m).sumar).toMatchObject({ activo: false, oro: false });
    m.manual.set('x', true);
    expect(pieDe(m).chip).toMatchObject({ texto: 'Sumado a mano', tono: 'oro', icono: 'pin' });
    m.sel = new Set(['y']);
    m.recalcular();
    const fuera = pieDe(m, { exceso: () => '3 veces más movido' });
    expect(fuera.chip).toMatchObject({ texto: 'Movido: 3 veces más movido', tono: 'rojo', tip: 'Por qué quedó afuera|Movido: 3 veces más movido' });
    expect(fuera.sumar).toMatchObject({ texto: 'Sumar', activo: true, oro: true });
    expect(fuera.quitar).toMatchObject({ texto: 'Quitar', activo: false });
    m.sel = new Set(['z']);
    expect(pieDe(m)).toMatchObject({ meta: 'FX3 · Escenario · 5,0 s', chip: { texto: 'Discurso entero', tono: 'verde' } });
  });

  test('varias piezas: cuenta, elegidas y rechazadas, y botones con cantidades; sin nada: ningún clip', () => {
    const m = armar();
    m.sel = new Set(['x', 'y', 'z']);
    const p = pieDe(m, { franjaDiscursos: true });
    expect(p).toMatchObject({ nombre: '3 seleccionados', meta: '2 elegidos, 1 rechazado' });
    expect(p.sumar).toMatchObject({ texto: 'Sumar 1', oro: false });
    expect(p.quitar).toMatchObject({ texto: 'Quitar 2', activo: true });
    expect(p.restablecer).toMatchObject({ texto: 'Restablecer', activo: false });
    m.sel = new Set();
    expect(pieDe(m).nombre).toBe('Ningún clip');
    expect(pieDe(m).sumar).toBeUndefined();
  });

  test('sin selección: la pieza bajo el cabezal, si no la enfocada; un archivo solo es parte que no fue candidata', () => {
    const m = armar();
    m.foco = { id: 'z', cam: 1 };
    expect(pieDe(m).nombre).toBe('B001.mp4');
    m.ui.info = { a: 0, id: 'y' };
    expect(pieDe(m).nombre).toBe('A001.mp4');
    // A single selection the playhead has left does not rename the picture shown.
    m.sel = new Set(['z']);
    expect(pieDe(m).nombre).toBe('A001.mp4');
    m.sel = new Set();
    m.ui.info = { a: 2 };
    m.foco = undefined;
    expect(pieDe(m)).toMatchObject({ nombre: 'A002.mp4', meta: 'Cámara A', chip: { texto: 'Parte que no fue candidata' } });
    expect(pieDe(m).enlazar).toMatchObject({ texto: 'Enlazar audio…', activo: true });
    // Its speech is the engine's: removal is offered in the menu, not in the footer.
    expect(pieDe(m).deDiscursos).toBeUndefined();
    m.datos.discursos[0].manual = true;
    expect(pieDe(m).deDiscursos).toMatchObject({ texto: 'Quitar de discursos', activo: true });
    m.datos.discursos[0].manual = undefined;
    m.alinear = { a: 0, audio: '/g/z.wav', pos: 0, inicial: 0 };
    expect(pieDe(m).enlazar?.activo).toBe(false);
  });

  test('la tira de mismo momento: para la pieza mostrada con otra cámara a la vez; no con varias seleccionadas ni apagada', () => {
    const m = armar();
    m.sel = new Set(['x']);
    expect(tiraAngulos(m, pieDe(m))?.angulos.map((q) => q.id)).toEqual(['z']);
    m.sel = new Set(['x', 'y']);
    expect(tiraAngulos(m, pieDe(m))).toBeUndefined();
    m.sel = new Set(['x']);
    m.ui.ang = false;
    expect(tiraAngulos(m, pieDe(m))).toBeUndefined();
  });

  test('oído: mano, micrófono, micrófono que no suena, discurso con la cámara, nada', () => {
    const m = armar({ enlazados: [{ a: 1, modo: 'a mano', ruta: '/g/z.wav' }] });
    const z = m.datos.planos[2];
    m.ui.oido = 'mic';
    expect(indicadorOido(m, z)).toBe('oidoMano');
    m.alinear = { a: 1, audio: '/g/z.wav', pos: 0, inicial: 0 };
    expect(indicadorOido(m, z)).toBe('oidoMic');
    m.ui.oido = 'camara';
    expect(indicadorOido(m, z)).toBe('oidoMicNo');
    m.ui.oido = undefined;
    expect(indicadorOido(m, z)).toBe('oidoCamara');
    expect(indicadorOido(m, m.datos.planos[0])).toBeUndefined();
  });
});

describe('menú contextual y banners', () => {
  test('los elementos en orden; enlazar sin acción mientras se alinea; quitar enlace cuando hay', () => {
    const m = armar({ enlazados: [{ a: 0, modo: 'auto', ruta: '/g/z.wav' }] });
    const acc = { aDiscurso: vi.fn(), deDiscursos: vi.fn(), enlazar: vi.fn(), quitarEnlace: vi.fn() };
    m.sel = new Set(['x']);
    let items = itemsMenu(m, acc);
    expect(items.map((i) => [i.texto, !!i.accion])).toEqual([
      ['Cambiar a clip de discurso', true],
      ['Enlazar audio…', false],
      ['Quitar enlace', true],
    ]);
    items[2].accion!();
    expect(acc.quitarEnlace).toHaveBeenCalledWith([0]);
    m.sel = new Set();
    m.ui.info = { a: 2 };
    // A file in a speech without good microphone sound can be linked, but not while an alignment is open.
    m.sel = new Set(['x']);
    m.datos.planos.push({ id: 'w', a: 2, i: 0, f: 5, e: true, r: bien } as never);
    m.recalcular();
    m.sel = new Set(['w']);
    items = itemsMenu(m, acc);
    const enlazar = items.find((i) => i.texto === 'Enlazar audio…')!;
    enlazar.accion!();
    expect(acc.enlazar).toHaveBeenCalledWith([2]);
    m.alinear = { a: 2, audio: '/g/z.wav', pos: 0, inicial: 0 };
    expect(itemsMenu(m, acc).find((i) => i.texto === 'Enlazar audio…')?.accion).toBeUndefined();
  });

  test('tres clips fallidos: «Cerrar» muestra el siguiente con lo que queda, luego el último, luego nada', () => {
    const m = armar();
    m.enlaceFallido = {
      audio: '/g/ZOOM0002.WAV',
      clips: [
        { a: 0, motivo: 'no_esta' },
        { a: 1, motivo: 'varios_lugares' },
        { a: 2, motivo: 'raro' },
      ],
    };
    expect(bannerEnlace(m)).toEqual({
      texto: 'No se encontró «A001.mp4» en «ZOOM0002.WAV»: la voz no lo confirma en ningún lugar del archivo. No se cambió nada. Quedan 2 más.',
      boton: 'alinear',
    });
    cerrarFallo(m);
    expect(bannerEnlace(m)?.texto).toBe('«B001.mp4» se parece a más de un lugar de «ZOOM0002.WAV», como una música que se repite. No se cambió nada. Quedan 1 más.');
    cerrarFallo(m);
    expect(bannerEnlace(m)?.texto).toMatch(/^No se encontró «A002.mp4».*nada\.$/);
    cerrarFallo(m);
    expect(bannerEnlace(m)).toBeUndefined();
  });

  test('una búsqueda que falla entera ofrece otro archivo; los banners callan mientras se busca o se alinea', () => {
    const m = armar();
    m.enlaceFallido = { audio: '/g/ZOOM0002.WAV', error: true, archivos: [0] };
    expect(bannerEnlace(m)).toEqual({ texto: 'No se pudo enlazar «ZOOM0002.WAV». No se cambió nada.', boton: 'otro' });
    m.enlazando = true;
    expect(bannerEnlace(m)).toBeUndefined();
    expect(bannerTrabajo(m)?.titulo).toBe('Buscando el audio en el archivo…');
    m.marcando = true;
    expect(bannerTrabajo(m)?.titulo).toBe('Buscando el micrófono y las otras cámaras…');
  });

  test('el selector ofrece las diez extensiones en minúsculas y en mayúsculas', () => {
    expect(EXTENSIONES_AUDIO).toHaveLength(20);
    expect(EXTENSIONES_AUDIO).toEqual(expect.arrayContaining(['wav', 'WAV', 'flac', 'FLAC']));
  });
});

describe('alinear a mano', () => {
  test('Shift+→ corre diez cuadros a 30 sin cuadros por segundo en la tabla; Escape cierra; no con Ctrl ni en un campo', () => {
    const m = armar();
    m.alinear = { a: 1, audio: '/g/z.wav', pos: 2, inicial: 2 };
    const t = (key: string, o: Partial<{ shiftKey: boolean; ctrlKey: boolean; metaKey: boolean; target: unknown }> = {}) =>
      teclaAlinear(m, { key, shiftKey: false, ctrlKey: false, metaKey: false, ...o } as never);
    const op = t('ArrowRight', { shiftKey: true });
    expect(op).toEqual({ empujar: 10 });
    empujar(m, 10);
    expect(corrimientoAlinear(m, m.alinear as never)).toEqual({ cuadros: 10, segundos: expect.closeTo(1 / 3, 6) });
    expect(t('ArrowLeft')).toEqual({ empujar: -1 });
    expect(t('Escape')).toEqual({ cerrar: true });
    expect(t('ArrowLeft', { ctrlKey: true })).toBeUndefined();
    expect(t('ArrowLeft', { target: { tagName: 'INPUT', isContentEditable: false } })).toBeUndefined();
    m.alinear = undefined;
    expect(t('ArrowLeft')).toBeUndefined();
  });

  test('barrasOnda: el mayor valor de cada tramo, la fila de audio corrida por la posición y su comienzo', () => {
    const cam = Array.from({ length: 100 }, (_, i) => (i === 50 ? 90 : 10));
    const audio = Array.from({ length: 200 }, (_, i) => (i === 80 ? 70 : 5));
    // 6 bars of 1 s around t = 5 s at 10 samples a second; the audio envelope starts 4 s into the file, at pos 7.
    const b = barrasOnda({ sr: 10, cam, audio, desde_s: 4 }, 5, 7, 6);
    expect(b.cam).toEqual([10, 10, 10, 90, 10, 10]);
    // Bar k covers clip time 2 + k, the linked file's 9 + k, its envelope's 5 + k: the peak at 8 s falls in bar 3.
    expect(b.audio).toEqual([5, 5, 5, 70, 5, 5]);
    const fuera = barrasOnda({ sr: 10, cam: [1, 2], audio: [], desde_s: 0 }, 0, 0, 6);
    expect(fuera.cam).toEqual([undefined, undefined, undefined, 2, undefined, undefined]);
    expect(fuera.audio.every((x) => x === undefined)).toBe(true);
  });
});
