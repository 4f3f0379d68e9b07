import { expect, test } from 'vitest';
import { tablaTextos, textosPara } from './index.ts';

const hojas = (n: unknown): number => (n && typeof n === 'object' && !Array.isArray(n) ? Object.values(n).reduce<number>((s, v) => s + hojas(v), 0) : 1);

test('los grupos del corte y del envío tienen sus cuentas, en los dos idiomas', () => {
  for (const t of [tablaTextos.es, tablaTextos.en]) {
    expect([hojas(t.hoja), hojas(t.grupos), hojas(t.informe), hojas(t.hizo), hojas(t.afuera), hojas(t.ajustar), hojas(t.exceso), hojas(t.mesa.exportar)]).toEqual([
      26, 15, 17, 7, 24, 1, 10, 60,
    ]);
    const raiz = ['analisisListo', 'armarCorte', 'discursosListos', 'discursosListosSub', 'discursosSigue', 'discursosFin', 'ahoraNo', 'revisarDiscursosTip', 'ahoraNoTip',
      'revisarDiscursos', 'discursosTitulo', 'discursosSub', 'recortar', 'entero', 'deshacer', 'reproducir', 'sugeridoEntero', 'revisados', 'listo', 'sinDiscursos',
      'corteListo', 'discursoDe', 'posibles', 'enteroSub', 'recortarSub', 'sugeridoRecortar', 'armarDecisiones', 'sinRevisarSugerencia', 'todosRevisados',
      'volverMesa', 'exportar', 'premiereAbierto', 'soloSumaste', 'sinNuevos', 'actualizaAntes', 'mandasteSumados', 'volverInicio', 'enOrden',
      'discursoProtegido', 'nadaSeBorra', 'mostrarFinder', 'enviando', 'enviadoPremiere', 'ahorro', 'ahorroTip', 'enviadoDonde'];
    expect(raiz).toHaveLength(46);
    for (const k of raiz) expect(t, k).toHaveProperty(k);
    expect(t.mesa.exportar.destinos.map((d) => [d.k, d.pronto])).toEqual([['premiere', false], ['resolve', false], ['fcp', true], ['xml', true]]);
  }
});

test('en Linux: el gestor de archivos, la computadora y el cuarto paso de la guía sin la tienda', () => {
  const es = textosPara('es', 'linux');
  const en = textosPara('en', 'linux');
  expect([es.mostrarFinder, es.mesa.exportar.mostrarScript, es.hizo.local]).toEqual(['Mostrar en el gestor de archivos', 'Mostrar el script en el gestor de archivos', 'nada salió de tu computadora']);
  expect([en.mostrarFinder, en.hizo.local]).toEqual(['Show in the file manager', 'nothing left your computer']);
  expect(es.mesa.exportar.guia.pasos('Boda')[3]).toBe('¿No aparece Corvelle en Scripts? Cierra y vuelve a abrir DaVinci Resolve.');
  expect(en.mesa.exportar.guia.pasos('Boda')[3]).toBe("Corvelle isn't in Scripts? Quit and reopen DaVinci Resolve.");
  expect(es.mesa.exportar.guia.pasos('Boda')[2]).toContain('«Corvelle · Boda»');
  expect(textosPara('es', 'windows').mostrarFinder).toBe('Mostrar en el Explorador de archivos');
});
