import { describe, expect, test } from 'vitest';
import {
  dobleEn,
  leer,
  numeroTexto,
  porCodigo,
  tablaTextos,
  textoDe,
  textoDuracion,
  textoReloj,
  textoRango,
  textoTamano,
  textoTeclas,
  textosPara,
  unidadesEn,
  varianteDe,
  type Textos,
} from './index.ts';

describe('teclas', () => {
  test.each([
    ['⌘Z deshace', 'Ctrl+Z deshace'],
    ['⌃⌘S', 'Ctrl+Alt+S'],
    ['⌘⌃S', 'Ctrl+Alt+S'],
    ['⌥ clic: deja esa cámara sola', 'Alt+clic: deja esa cámara sola'],
    ['⌥ click', 'Alt+click'],
    ['arrastra su pista con ⌥.', 'arrastra su pista con Alt.'],
    ['con ⌥, o sin', 'con Alt, o sin'],
    ['con ⇧ 1 minuto', 'con Shift 1 minuto'],
    ['⇧←', 'Shift+←'],
    ['⌘↩', 'Ctrl+Enter'],
    ['⌘+  ⌘−', 'Ctrl++  Ctrl+−'],
    ['⇧⌘⇧N', 'Ctrl+Shift+N'],
    ['pulsa ⌘', 'pulsa Ctrl'],
  ])('%s → %s', (mac, nombres) => {
    expect(textoTeclas(mac, true, 'es')).toBe(nombres);
  });

  test('⌫ según el idioma, y en la Mac todo queda como está', () => {
    expect(textoTeclas('⌘⌫', true, 'es')).toBe('Ctrl+Retroceso');
    expect(textoTeclas('⌘⌫', true, 'en')).toBe('Ctrl+Backspace');
    expect(textoTeclas('⌘⌫ y ⌥ clic', false, 'es')).toBe('⌘⌫ y ⌥ clic');
  });
});

describe('variantes', () => {
  // A small tree of every kind of entry.
  const tabla = {
    mostrar: 'Mostrar en Finder',
    show: 'Show in Finder',
    esta: 'esta Mac',
    tu: 'tu Mac y tus Macs',
    sistema: 'macOS no deja leer esta carpeta',
    ajustes: 'Abre Ajustes del Sistema',
    palabra: 'Macintosh y iMac siguen',
    atajo: (k: string) => `⌘${k} deshace en Finder`,
    lista: ['⌘1', 'Finder'],
    patron: /^(Cámara|Camera) [A-Z]$/,
    numero: 3,
    mesa: { exportar: { sinConector: 'El conector no está' } },
    permisoDisco: 'Dale permiso en Ajustes del Sistema',
  } as unknown as Textos;

  test('Windows: palabras (la regla 5 antes que la 6), teclas, valores de plantillas y entradas propias', () => {
    const w = varianteDe(tabla, 'es', 'windows') as unknown as Record<string, unknown>;
    expect(w.mostrar).toBe('Mostrar en el Explorador de archivos');
    expect(w.esta).toBe('esta PC');
    expect(w.tu).toBe('tu PC y tus computadoras');
    expect(w.sistema).toBe('Windows no deja leer esta carpeta');
    expect(w.ajustes).toBe('Abre Configuración de Windows');
    expect(w.palabra).toBe('Macintosh y iMac siguen');
    expect((w.atajo as (k: string) => string)('Z')).toBe('Ctrl+Z deshace en el Explorador de archivos');
    // The value joins the run of symbols before the rewriting: one chord.
    expect((w.atajo as (k: string) => string)('⇧')).toBe('Ctrl+Shift deshace en el Explorador de archivos');
    expect(w.lista).toEqual(['Ctrl+1', 'Explorador de archivos']);
    expect(w.patron).toBe((tabla as unknown as Record<string, unknown>).patron);
    expect(w.numero).toBe(3);
    expect(w.permisoDisco).toBe('');
    expect((w.mesa as { exportar: { sinConector: string } }).exportar.sinConector).toMatch(/^El conector de Premiere no está instalado/);
    const en = varianteDe(tabla, 'en', 'windows') as unknown as Record<string, unknown>;
    expect(en.show).toBe('Show in File Explorer');
  });

  test('Linux: sus palabras y los textos del motor para Linux', () => {
    const l = varianteDe(tabla, 'es', 'linux') as unknown as Record<string, unknown>;
    expect(l.mostrar).toBe('Mostrar en el gestor de archivos');
    expect(l.esta).toBe('esta computadora');
    expect(l.sistema).toBe('Linux no deja leer esta carpeta');
    expect(l.ajustes).toBe('Abre Ajustes del Sistema');
    expect(l.tu).toBe('tu computadora y tus computadoras');
    expect((l.mesa as { exportar: { sinConector: string } }).exportar.sinConector).toMatch(/^Premiere no funciona en Linux/);
    // What travels with the XML to the computer the user edits on.
    expect((l.mesa as { exportar: { sinConector: string } }).exportar.sinConector).toContain('las carpetas del material y la carpeta soundbench/ del proyecto');
    const en = varianteDe(tabla, 'en', 'linux') as unknown as Record<string, unknown>;
    expect((en.mesa as { exportar: { sinConector: string } }).exportar.sinConector).toContain("the footage folders and the project's soundbench/ folder");
    expect(en.show).toBe('Show in the file manager');
    expect(en.tu).toBe('tu computer y tus computers');
  });

  test('la variante se hace una vez por idioma; en la Mac el catálogo tal cual', () => {
    expect(textosPara('es', 'linux')).toBe(textosPara('es', 'linux'));
    expect(textosPara('en', 'mac')).toBe(tablaTextos.en);
  });
});

describe('catálogo', () => {
  test('los dos idiomas tienen las mismas claves, salvo las frases del motor que solo el inglés traduce', () => {
    const claves = (n: unknown, p = ''): string[] =>
      n && typeof n === 'object' && !Array.isArray(n) && !(n instanceof RegExp)
        ? Object.entries(n).flatMap(([k, v]) => claves(v, p ? `${p}.${k}` : k))
        : [p];
    const frasesEn = Object.keys(tablaTextos.en.motivos).filter((k) => !(k in tablaTextos.es.motivos)).map((k) => `motivos.${k}`);
    expect(frasesEn).toHaveLength(10);
    expect(claves(tablaTextos.en).filter((k) => !frasesEn.includes(k)).sort()).toEqual(claves(tablaTextos.es).sort());
  });

  test('en Linux, permisoDisco queda vacío y el permiso que falta es de Linux', () => {
    expect(textosPara('es', 'linux').permisoDisco).toBe('');
    expect(textosPara('es', 'mac').permisoDisco).toMatch(/^Si macOS pregunta/);
    expect(textosPara('es', 'linux').errorProyecto.titulo.permiso).toBe('Falta un permiso de Linux');
    expect(textosPara('en', 'linux').errorProyecto.titulo.permiso).toBe('Linux permission needed');
    expect(textosPara('en', 'windows').errorProyecto.titulo.permiso).toBe('Windows permission needed');
  });

  test('lectura por ruta, plantillas, y un código sin texto se muestra como el código', () => {
    const t = textosPara('es', 'linux');
    expect(textoDe(t, 'reintentar')).toBe('Reintentar');
    expect(textoDe(textosPara('en', 'linux'), 'fallo.notif', 'Boda')).toBe('Boda: stopped. Open Corvelle to continue.');
    expect(textoDe(t, 'fallo.notif', 'Boda')).toBe('Boda: se detuvo. Abre Corvelle para seguir.');
    expect(textoDe(t, 'no.existe')).toBe('no.existe');
    expect(leer(t, 'fallo.nada')).toBeUndefined();
    expect(porCodigo({ sin_audio: 'Sin audio' }, 'sin_audio')).toBe('Sin audio');
    expect(porCodigo({}, 'sin_audio')).toBe('sin_audio');
    expect(porCodigo(undefined, 'x')).toBe('x');
    expect(dobleEn({ es: 'Hola', en: 'Hi' }, 'en')).toBe('Hi');
    expect(unidadesEn('escenas', 'en')).toBe('scenes');
    expect(unidadesEn('escenas', 'es')).toBe('escenas');
    expect(unidadesEn('tomas', 'en')).toBe('tomas');
  });
});

describe('formatos', () => {
  test.each([
    [0, '0 s'], [42, '42 s'], [59.4, '59 s'], [59.5, '1 min'], [84, '1 min 24 s'], [90, '1 min 30 s'], [119.6, '2 min'],
    [599.4, '9 min 59 s'], [599.5, '10 min'], [3569, '59 min'], [3570, '1 h'], [3900, '1 h 5 min'], [5400, '1 h 30 min'],
    [7199, '2 h'],
  ])('duración %s s → %s', (s, t) => expect(textoDuracion(s, 'es')).toBe(t));

  test.each([
    [0, '0:00'], [59.4, '0:59'], [84, '1:24'], [113, '1:53'], [3599.6, '1:00:00'], [3725, '1:02:05'],
  ])('reloj %s s → %s', (s, t) => expect(textoReloj(s)).toBe(t));

  test.each([
    [5, 5, 'es', '5 min'], [0, 0, 'es', '1 min'], [0, 1, 'es', '1 min'], [3, 7, 'es', '3 a 7 min'], [3, 7, 'en', '3 to 7 min'],
    [45, 90, 'es', '45 min a 1 h 30'], [60, 125, 'es', '1 h a 2 h 05'], [90, 120, 'en', '1 h 30 to 2 h'], [59, 60, 'es', '59 min a 1 h'],
  ] as const)('rango [%s, %s] %s → %s', (a, b, i, t) => expect(textoRango(a, b, i)).toBe(t));

  test.each([
    [350_000_000, 'es', '350 MB'], [999_600_000, 'es', '1.000 MB'], [999_999_999, 'es', '1.000 MB'], [999_600_000, 'en', '1,000 MB'],
    [1_000_000_000, 'es', '1,0 GB'], [1_000_000_000, 'en', '1.0 GB'], [12_345_000_000, 'es', '12,3 GB'], [12_345_000_000, 'en', '12.3 GB'],
  ] as const)('tamaño %s %s → %s', (b, i, t) => expect(textoTamano(b, i)).toBe(t));

  test('números', () => {
    expect(numeroTexto(12345, 'es')).toBe('12.345');
    expect(numeroTexto(12345, 'en')).toBe('12,345');
    expect(numeroTexto(1.5, 'es')).toBe('1,5');
    expect(numeroTexto(7, 'es')).toBe('7');
  });
});
