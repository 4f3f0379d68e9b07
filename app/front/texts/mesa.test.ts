import { describe, expect, test } from 'vitest';
import { tablaTextos, textoDe, textosPara } from './index.ts';

const es = tablaTextos.es.mesa.toast;
const en = tablaTextos.en.mesa.toast;

describe('avisos de la mesa', () => {
  test('44 entradas en cada idioma, con las mismas claves', () => {
    expect(Object.keys(es)).toHaveLength(44);
    expect(Object.keys(en)).toEqual(Object.keys(es));
  });

  test.each([
    [es.restablecidos(1), 'Restablecido: vuelve a decidir Corvelle'],
    [es.restablecidos(4), '4 restablecidos: vuelven a decidir Corvelle'],
    [en.restablecidos(4), "4 reset: go back to Corvelle's decision"],
    [
      es.protegidoQuitado(2, 1),
      'Quitaste 2 discursos y 1 fragmento más: normalmente los discursos entran enteros, pero queda como tú decidiste. ⌘Z deshace',
    ],
    [en.protegidoQuitado(1, 0), 'You removed a speech: speeches normally go in whole, but it stays as you decided. ⌘Z undoes'],
    [es.pincel(3, 0), 'Sumaste 3 con el pincel: quedan fijos. ⌘Z deshace'],
    [es.pincel(0, 2), 'Quitaste 2 con el pincel: quedan fijos. ⌘Z deshace'],
    [es.pincel(2, 1), 'Sumaste 2 y quitaste 1 con el pincel: quedan fijos. ⌘Z deshace'],
    [en.pincel(2, 1), 'Added 2 and removed 1 with the brush: pinned. ⌘Z undoes'],
    [es.discursoQuitado(0), 'Ya no es un discurso: vuelve a decidir Corvelle. ⌘Z deshace'],
    [es.discursoQuitado(1), 'Ya no es un discurso: vuelve a decidir Corvelle. ⌘Z deshace'],
    [es.discursoQuitado(2), 'Ya no son discursos: vuelve a decidir Corvelle. ⌘Z deshace'],
    [es.discursoManual('a.mp4', 0), '«a.mp4» ahora es un discurso. ⌘Z deshace'],
    [
      es.discursoManual('a.mp4|b.mp4', 3),
      '«a.mp4», «b.mp4» ahora son discursos. Corvelle sumó 3 pedazos que los continúan: míralos en Discursos. ⌘Z deshace',
    ],
    [en.discursoManual('a.mp4', 1), '"a.mp4" is now a speech. Corvelle added 1 piece that continues it: see them in Speeches. ⌘Z undoes'],
    [en.discursoManual('a.mp4|b.mp4', 3), '"a.mp4", "b.mp4" are now speeches. Corvelle added 3 pieces that continue them: see them in Speeches. ⌘Z undoes'],
    [es.fijosPerdidos(1), 'Un fragmento fijado ya no existe: se soltó'],
    [es.sumaste(1), 'Sumaste 1 fragmento: quedan fijos aunque muevas los controles. ⌘Z deshace'],
    [es.rechazado('La cámara no existe. Vuelve a abrir el proyecto.'), 'Ese cambio no se aplicó. La cámara no existe. Vuelve a abrir el proyecto.'],
    [es.rechazado(''), 'Ese cambio no se aplicó.'],
  ])('%s', (texto, esperado) => expect(texto).toBe(esperado));

  test('en Linux las teclas y el clic con modificador se nombran', () => {
    const t = textosPara('es', 'linux');
    expect(textoDe(t, 'mesa.toast.sumaste', 2)).toBe('Sumaste 2 fragmentos: quedan fijos aunque muevas los controles. Ctrl+Z deshace');
    expect(textoDe(t, 'mesa.toast.camaraSola', 'Sony B')).toBe('Sólo Sony B. Alt+clic otra vez: todas');
    expect(textoDe(textosPara('en', 'linux'), 'mesa.toast.camaraOculta', 'Close C')).toBe('Close C hidden: you see the rest in full. Alt+click: show only this one');
    expect(textoDe(tablaTextos.es, 'mesa.toast.deshecho')).toBe('Deshecho');
  });
});

describe('textos del lienzo y de la interacción', () => {
  test('37 y 16 entradas, con las mismas claves en los dos idiomas', () => {
    const hojas = (o: object, pre = ''): string[] =>
      Object.entries(o).flatMap(([k, v]) =>
        v && typeof v === 'object' && !Array.isArray(v) && !(v instanceof RegExp) ? hojas(v, `${pre}${k}.`) : [`${pre}${k}`],
      );
    expect(hojas(tablaTextos.es.mesa.lienzo)).toHaveLength(37);
    expect(hojas(tablaTextos.es.mesa.interaccion)).toHaveLength(16);
    expect(hojas(tablaTextos.en.mesa.lienzo)).toEqual(hojas(tablaTextos.es.mesa.lienzo));
    expect(hojas(tablaTextos.en.mesa.interaccion)).toEqual(hojas(tablaTextos.es.mesa.interaccion));
    expect(tablaTextos.en.mesa.interaccion.herramientas.map((h) => h.h)).toEqual(['sel', 'maestro', 'sumar', 'quitar', 'mano', 'zoom', 'seguir']);
  });

  test.each([
    ['Cámara B', true],
    ['Camera Z', true],
    ['Cámara b', false],
    ['Cámara BB', false],
    ['Camara B', false],
  ])('camaraGenerica con «%s»: %s', (nombre, generica) => {
    expect(tablaTextos.es.mesa.lienzo.camaraGenerica.test(nombre)).toBe(generica);
    expect(tablaTextos.en.mesa.lienzo.camaraGenerica.source).toBe(tablaTextos.es.mesa.lienzo.camaraGenerica.source);
  });

  test('fragmentos y teclas de las herramientas en Linux', () => {
    expect(tablaTextos.es.mesa.lienzo.fragmentos(1)).toBe('1 fragmento');
    expect(tablaTextos.en.mesa.lienzo.fragmentos(3)).toBe('3 fragments');
    const h = textosPara('es', 'linux').mesa.interaccion.herramientas;
    expect(h.map((x) => x.k)).toEqual(['V', 'B', 'Shift+B', 'Alt+B', 'H', 'Z', 'F']);
    expect(h[5].d).toBe('Clic acerca.\nAlt+clic aleja.');
    expect(tablaTextos.es.mesa.interaccion.herramientas[2].k).toBe('⇧B');
  });
});

describe('las vistas dicen con qué nombre se exportan', () => {
  // The names the timeline file gives the sequences of what was left out: near misses and the rest.
  test.each([
    ['es', 'Rechazados', 'Sin usar'],
    ['en', 'Rejected', 'Unused'],
  ] as const)('%s: lo que quedó afuera sale en las dos secuencias que escribe el archivo', (idioma, cerca, resto) => {
    const p = tablaTextos[idioma].mesa.pantalla;
    for (const texto of [p.vistas.rechazados.info, p.secuenciasInfo]) {
      expect(texto).toContain(cerca);
      expect(texto).toContain(resto);
    }
  });
});
