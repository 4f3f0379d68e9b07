import { describe, expect, test, vi } from 'vitest';
import { colaCambios } from '../nucleo/cola.ts';
import { tablaTextos, textoDe } from '../texts/index.ts';
import { RECOMENDADO } from './controles.ts';
import { leerMesa } from './leer.ts';
import { ModeloMesa } from './modelo.ts';
import {
  anotarReloj,
  camaraParaAnalisis,
  correccionAGuardar,
  correrReloj,
  elegirHora,
  guardadorRelojes,
  leerCorrimiento,
  pasoReloj,
  textoCorrimiento,
  textoTamanoReloj,
} from './relojes.ts';

function tabla(rev: number, camaras: unknown[], camara_hora = 0, fps?: number) {
  return leerMesa({
    version: 2,
    rev,
    archivos: camaras.map((_, c) => ({ n: `${c}.mp4`, ruta: `/${c}.mp4`, c, t: 0, d: 60, estado: 'listo', tec: fps ? { fps } : null })),
    camaras,
    camara_hora,
    planos: [],
    ajustes: RECOMENDADO,
    durMin: 2,
  })!;
}

const tres = [{ reloj: { metodo: 'referencia', corr: 0 } }, { reloj: { metodo: 'audio', corr: 2 } }, { reloj: { metodo: 'propio' } }];

describe('relojes de cámara', () => {
  test.each([
    ['−1:08,52', -68.52],
    ['2,5', 2.5],
    ['1:75', undefined],
    ['235 d 3:12:05', 20_315_525],
    ['+ .5', 0.5],
    ['–3', -3],
    ['1:60:00', undefined],
    ['abc', undefined],
    ['235 d', 20_304_000],
    ['', undefined],
  ])('«%s» se lee %s', (texto, s) => {
    const v = leerCorrimiento(texto);
    if (s === undefined) expect(v).toBeUndefined();
    else expect(v).toBeCloseTo(s, 9);
  });

  test('formatos de corrimiento y de tamaño', () => {
    expect(textoCorrimiento(-68.52)).toBe('−1:08,52');
    expect(textoCorrimiento(0)).toBe('+0:00,00');
    expect(textoCorrimiento(90_061.5, 'en')).toBe('+1 d 1:01:01.50');
    expect(textoCorrimiento(59.996)).toBe('+1:00,00');
    expect(textoTamanoReloj(3725)).toBe('1 h 2 min');
    expect(textoTamanoReloj(75)).toBe('1:15');
    expect(textoTamanoReloj(2 * 86400 + 3 * 3600)).toBe('2 días 3 h');
  });

  test('pasos: un cuadro a 29,97; la cámara de hora no se mueve; 0,0004 s se guarda como suelta', () => {
    const m = new ModeloMesa(tabla(1, tres, 0, 29.97), 'es', () => {});
    const guardar = vi.fn();
    m.ui.alReloj = guardar;
    expect(pasoReloj(m, 0, 1)).toBe(false);
    expect(pasoReloj(m, 1, 'cuadro+')).toBe(true);
    expect(m.ajusteCam.get(1)).toBeCloseTo(Math.round(1000 / 29.97) / 1000, 6);
    expect(guardar).toHaveBeenCalledWith(1);
    expect(m.relojPendiente.has(1)).toBe(true);
    correrReloj(m, 2, 0.0004);
    expect(correccionAGuardar(m, 2, 0)).toBeNull();
    correrReloj(m, 2, 3);
    expect(correccionAGuardar(m, 2, 0)).toBe(3);
    expect(correccionAGuardar(m, 1, 0)).toBeCloseTo(2 + Math.round(1000 / 29.97) / 1000, 4);
    m.deshacer();
    expect(m.ajusteCam.get(1)).toBe(0);
  });

  test('el guardador: dos movidas de una cámara con la cola ocupada son un reloj con la última; tras --hora 1 se corrige contra la 1', async () => {
    const m = new ModeloMesa(tabla(1, tres), 'es', () => {});
    const llamadas: string[][] = [];
    let soltar!: () => void;
    let puerta: Promise<void> | undefined = new Promise<void>((r) => (soltar = r));
    const cola = colaCambios('/p', async (args) => {
      if (args[0] === 'armar' && puerta) {
        const p = puerta;
        puerta = undefined;
        await p;
      }
      llamadas.push(args);
      return args[0] === 'reloj' && args.includes('--hora') ? { tipo: 'resultado', camara_hora: 1 } : undefined;
    }, () => {});
    const g = guardadorRelojes(m, cola);
    m.ui.alReloj = g.alReloj;
    m.ui.alHora = g.alHora;
    void cola.asentar();
    correrReloj(m, 2, 5);
    anotarReloj(m, 2, 0);
    correrReloj(m, 2, 7);
    anotarReloj(m, 2, 5);
    soltar();
    await cola.esperar();
    expect(llamadas.filter((a) => a[0] === 'reloj')).toEqual([['reloj', '--proyecto', '/p', '--camara', '2', '--corr', '7']]);
    expect(m.relojPendiente.has(2)).toBe(false);
    llamadas.length = 0;
    puerta = new Promise<void>((r) => (soltar = r));
    void cola.asentar();
    void g.alHora(1);
    correrReloj(m, 2, 8);
    anotarReloj(m, 2, 7);
    soltar();
    await cola.esperar();
    expect(llamadas.filter((a) => a[0] === 'reloj')).toEqual([
      ['reloj', '--proyecto', '/p', '--hora', '1'],
      ['reloj', '--proyecto', '/p', '--camara', '2', '--corr', String(8 - 2)],
    ]);
  });

  test('un fallo muestra relojNoGuardado con su nombre (retenido cuando se retiene); sigue pendiente si la movieron', async () => {
    const m = new ModeloMesa(tabla(1, tres), 'es', () => {});
    const toast = vi.fn();
    m.toast = toast;
    let falla: string | undefined = 'interno';
    const g = guardadorRelojes(m, {
      reloj: async () => {
        if (falla) throw new Error(falla);
      },
      hora: async () => {},
    });
    m.ui.alReloj = g.alReloj;
    correrReloj(m, 1, 1);
    anotarReloj(m, 1, 0);
    await new Promise((r) => setTimeout(r, 0));
    expect(toast).toHaveBeenLastCalledWith('relojNoGuardado', 'Cámara B');
    expect(m.ui.sinAsentar).toBe(true);
    falla = 'retenido';
    correrReloj(m, 1, 2);
    anotarReloj(m, 1, 1);
    await new Promise((r) => setTimeout(r, 0));
    expect(toast).toHaveBeenLastCalledWith('retenido');
    expect(m.ui.retenido).toBe(true);
    falla = undefined;
    correrReloj(m, 1, 3);
    anotarReloj(m, 1, 2);
    correrReloj(m, 1, 4);
    await new Promise((r) => setTimeout(r, 0));
    expect(m.relojPendiente.has(1)).toBe(true);
    expect(m.ui.sinAsentar).toBe(false);
  });

  // Four folders the user named (pasted at once): every notice that follows a clock change names the camera as the
  // user did, never by its letter ("Camera B" was Close C's).
  test.each(['es', 'en'] as const)('los avisos de un cambio de reloj nombran la cámara como la nombró el usuario (%s)', async (idioma) => {
    const nombradas = ['Canon A', 'Sony B', 'Close C', 'Phone'].map((nombre, c) => ({ nombre, reloj: { metodo: c ? 'audio' : 'referencia', corr: 0 } }));
    const m = new ModeloMesa(tabla(1, nombradas), idioma, () => {});
    const avisos: string[] = [];
    m.toast = (clave, ...v) => void avisos.push(textoDe(tablaTextos[idioma], `mesa.toast.${clave}`, ...v));
    m.ui.alReloj = guardadorRelojes(m, { reloj: async () => { throw new Error('interno'); }, hora: async () => {} }).alReloj;
    correrReloj(m, 2, 1.5);
    anotarReloj(m, 2, 0);
    elegirHora(m, 3);
    await new Promise((r) => setTimeout(r, 0));
    const corrimiento = textoCorrimiento(1.5, idioma);
    expect(avisos).toEqual(
      idioma === 'es'
        ? [`Reloj de Close C corrido ${corrimiento}. ⌘Z deshace`, 'La hora del día sale ahora de Phone',
           'No se pudo guardar el reloj de Close C: sigue corrido aquí, se reintenta al próximo cambio.']
        : [`Close C shifted ${corrimiento}. ⌘Z undoes`, 'The time of day now comes from Phone',
           "Could not save Close C's clock: it stays shifted here and will retry on the next change."],
    );
    expect(avisos.join(' ')).not.toMatch(/C[aá]mera [A-D]\b/);
  });

  test('una revisión nueva: al elegir B como cámara de hora, los corrimientos a mano siguen relativos a la nueva referencia', () => {
    const m = new ModeloMesa(tabla(1, tres), 'es', () => {});
    correrReloj(m, 2, 4);
    m.refCam = 1;
    m.reemplazarDatos(
      tabla(2, [{ reloj: { metodo: 'referencia', corr: 0 } }, { reloj: { metodo: 'audio', corr: 2 } }, { reloj: { metodo: 'manual', corr: 4, auto_corr: 0 } }], 1),
    );
    expect(m.ajusteCam.get(2)).toBe(4);
    expect(m.ajusteCam.get(1)).toBe(0);
    expect(m.corrimiento(2)).toBe(0);
  });
});

describe('textos de los relojes', () => {
  test('explicaciones: hora correcta, audio, zona dudosa con la frase una vez, a mano, propio', async () => {
    const { explicacion } = await import('./relojes.ts');
    const m = new ModeloMesa(
      leerMesa({
        version: 2,
        rev: 1,
        archivos: [],
        camaras: [
          { reloj: { metodo: 'referencia', corr: 0 } },
          { reloj: { metodo: 'audio', corr: -75, confianza: 0.875 } },
          { reloj: { metodo: 'zona', corr: 3725 } },
          { reloj: { metodo: 'manual', corr: 3 } },
          { reloj: { metodo: 'propio', revisar: true } },
          { reloj: { metodo: 'audio', corr: 0.3, confianza: 0.9 } },
          { reloj: { metodo: 'red', corr: -0.2 } },
          { reloj: { metodo: 'audio', corr: -12592755, confianza: 1 }, sin_hora: true },
          { reloj: { metodo: 'propio' }, sin_hora: true },
          { reloj: { metodo: 'audio', corr: 88192850, confianza: 1, fecha_reiniciada: true } },
          { reloj: { metodo: 'propio', fecha_reiniciada: true } },
        ],
        camara_hora: 0,
        motivo: 'mas_filmo',
        planos: [],
        ajustes: RECOMENDADO,
        durMin: 2,
      })!,
      'es',
      () => {},
    );
    expect(explicacion(m, 0)).toEqual({ texto: 'Hora correcta · elegida sola: es la que más filmó', marcar: false });
    expect(explicacion(m, 1).texto).toBe('Su reloj adelantaba 1:15 · alineada por audio (confianza 88 %)');
    expect(explicacion(m, 2)).toEqual({ texto: 'Corregida 1 h 2 min sólo por la zona horaria, sin audio · revísala, puede estar corrida', marcar: true });
    correrReloj(m, 2, 1.5);
    expect(explicacion(m, 2).texto).toBe('Corregida 1 h 2 min por la zona horaria, sin audio · corrida a mano +0:01,50');
    expect(explicacion(m, 3).texto).toBe('Corrida a mano');
    expect(explicacion(m, 4)).toEqual({ texto: 'Según su propio reloj · revísala, puede estar corrida', marcar: true });
    // No offset to speak of: on time, never "adelantaba 0:00".
    expect(explicacion(m, 5).texto).toBe('Su reloj estaba en hora · alineada por audio (confianza 90 %)');
    expect(explicacion(m, 6).texto).toBe('Ya tenía la hora de la red · sin audio en común');
    // Files without a recording time go by their copy's date: months off is no clock running ahead.
    expect(explicacion(m, 7).texto).toBe('Sus archivos no tienen hora de grabación · ubicada por audio (confianza 100 %)');
    expect(explicacion(m, 8).texto).toBe('Sus archivos no tienen hora de grabación: van por la fecha del archivo');
    // A reset date (a battery gone flat): years from the others, said as such, never "adelantaba 1020 días".
    expect(explicacion(m, 9)).toEqual({ texto: 'Su fecha parece reiniciada: está lejos de la de las demás cámaras · ubicada por audio (confianza 100 %)', marcar: false });
    expect(explicacion(m, 10)).toEqual({ texto: 'Su fecha parece reiniciada: está lejos de la de las demás cámaras y no comparte audio con ellas · córrela aquí', marcar: true });
    m.idioma = 'en';
    expect(explicacion(m, 7).texto).toBe('Its files have no recording time · placed by audio (confidence 100%)');
    expect(explicacion(m, 9).texto).toBe("Its date looks reset: it is far from the other cameras' · placed by audio (confidence 100%)");
    m.idioma = 'es';
    // The longest filmer was silent: the time comes from the longest filmer with sound, and says so.
    m.datos.motivo = 'mas_filmo_con_sonido';
    expect(explicacion(m, 0).texto).toBe('Hora correcta · elegida sola: es la que más filmó entre las que tienen sonido');
  });

  test('confianza y días; en Linux la nota y el campo nombran las teclas', async () => {
    const { tablaTextos, textosPara } = await import('../texts/index.ts');
    const es = tablaTextos.es.mesa.relojes;
    const en = tablaTextos.en.mesa.relojes;
    expect([0.8, 0.875, 0.095, 0.05].map((c) => es.audio(false, '1:00', c, '').match(/\(confianza (.*)\)/)![1])).toEqual(['80 %', '88 %', '9,5 %', '5 %']);
    expect(en.audio(true, '1:00', 0.095, '')).toBe('Its clock was ahead by 1:00 · aligned by audio (confidence 9.5%)');
    expect(es.dias(2, 3)).toBe('2 días 3 h');
    expect([en.dias(1, 0), es.dias(1, 2)]).toEqual(['1 day', '1 día 2 h']);
    const linux = textosPara('es', 'linux').mesa.relojes;
    expect(linux.nota('A').endsWith('con Alt.')).toBe(true);
    expect(linux.campo).toContain('con Shift 1 minuto');
    expect(linux.campo).toContain('Shift+↑');
    const hojas = (o: object): number => Object.values(o).reduce<number>((n, v) => n + (v && typeof v === 'object' ? hojas(v) : 1), 0);
    expect(hojas(es)).toBe(55);
    expect(hojas(en)).toBe(55);
  });

  test('las grabadoras: su reloj cuando sus fechas lo dicen, su alineación y su deriva; sin voz o sin ubicar', async () => {
    const { explicacionGrabadora, grabadoras } = await import('./relojes.ts');
    const g = (aparato: string, voz: number, finos: number, corr: number | null, deriva_ppm: number | null) => ({ aparato, archivos: voz + 1, voz, finos, corr, deriva_ppm });
    const relojes = [g('H5', 3, 2, -3725.4, 12.5), g('Zoom', 1, 1, null, -1.6), g('Lav', 2, 0, null, null), g('Tascam', 0, 0, null, null), g('Tel', 1, 1, 0.2, 0)];
    const mesa = (idioma: 'es' | 'en') =>
      new ModeloMesa(leerMesa({ version: 2, rev: 1, archivos: [], camaras: [], planos: [], ajustes: RECOMENDADO, durMin: 2, mic: { carpeta: '/snd', n: 8, aparatos: relojes.map((r) => r.aparato), relojes } })!, idioma, () => {});
    const es = mesa('es');
    expect(grabadoras(es.datos).map((r) => r.aparato)).toEqual(['H5', 'Zoom', 'Lav', 'Tascam', 'Tel']);
    expect(grabadoras(es.datos).map((r) => explicacionGrabadora(es, r))).toEqual([
      { texto: 'Su reloj adelantaba 1 h 2 min · alineada al cuadro por el sonido (2 de 3 archivos) · deriva +12,5 ppm', marcar: false },
      { texto: 'Las fechas de sus archivos no dicen su hora · alineada al cuadro por el sonido · deriva −1,6 ppm', marcar: false },
      { texto: 'No se alineó con las cámaras · mira los avisos', marcar: true },
      { texto: 'Sin voz: no hay nada que alinear', marcar: false },
      { texto: 'Su reloj estaba en hora · alineada al cuadro por el sonido · deriva 0 ppm', marcar: false },
    ]);
    const en = mesa('en');
    expect(explicacionGrabadora(en, grabadoras(en.datos)[0]).texto).toBe('Its clock was ahead by 1 h 2 min · aligned to the frame by sound (2 of 3 files) · drift +12.5 ppm');
    // Placed only on some clips measured one by one: not exactly aligned, as the summary and the speeches say.
    const porClip = { ...g('Lav', 2, 0, null, null), por_clip: 1 };
    expect(explicacionGrabadora(es, porClip)).toEqual({ texto: 'No se alineó exacto: sólo algunos clips coinciden al cuadro · mira los avisos', marcar: true });
    expect(explicacionGrabadora(en, porClip).texto).toBe('Not exactly aligned: only some clips match it to the frame · see the notices');
    // A table without microphones, or from before the recorders' clocks, has none to show.
    for (const mic of [undefined, null, { carpeta: '/snd', n: 0, aparatos: [] }])
      expect(grabadoras(leerMesa({ version: 2, rev: 1, archivos: [], camaras: [], planos: [], ajustes: RECOMENDADO, durMin: 2, mic })!)).toEqual([]);
  });
});

describe('la cámara de hora para un análisis nuevo', () => {
  const estado = { camaras: [{ carpeta: '/ev/A' }, { carpeta: '/ev/B' }, {}] };
  test.each([
    ['elegida: la carpeta de su cámara de hora', { camara_hora: 1, motivo: 'elegida' }, estado, '/ev/B'],
    ['elegida sin carpeta en el estado: la elección anterior', { camara_hora: 2, motivo: 'elegida' }, estado, '/prev'],
    ['otra razón: ninguna, elige el motor', { camara_hora: 1, motivo: 'red' }, estado, undefined],
    ['sin tabla: la elección anterior', undefined, estado, '/prev'],
  ])('%s', (_, mesa, est, esperado) => {
    expect(camaraParaAnalisis(mesa, est, '/prev')).toBe(esperado);
  });
});
