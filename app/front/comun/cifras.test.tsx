import { renderToStaticMarkup } from 'react-dom/server';
import { expect, test } from 'vitest';
import { conCifras, partesCifras } from './cifras.tsx';
import { tablaTextos } from '../texts/index.ts';

const es = tablaTextos.es;

// The Spanish texts that carry a figure and its "%", as the screens show them.
test.each([
  ['la píldora', es.mesa.pantalla.pildora.avance('', 'Análisis completo', '42', 3, 7, '2 min'), ['42 %']],
  ['el corte al actualizarse', es.ajustar.actualizando(7), ['7 %']],
  ['un reloj alineado por audio, con decimal', es.mesa.relojes.audioEnHora(0.045, ''), ['4,5 %']],
  ['un ángulo por audio', es.mesa.discursos.sincAudio(0.93), ['93 %']],
  ['la descarga de la versión nueva', es.actualizacion.descargando(58), ['58 %']],
  ['un exceso del corte', es.exceso.mas('Movimiento', 1250), ['1250 %']],
  ['la vista previa, dos cifras', es.previaAyuda, ['10 %']],
  ['el costo de la vista', es.ojos.costo.varios, ['1 %']],
])('%s: cada cifra con su «%» en una pieza que no se corta', (_, texto, cifras) => {
  const html = renderToStaticMarkup(<>{conCifras(texto)}</>);
  expect([...html.matchAll(/<span class="cifra-unida">([^<]*)<\/span>/g)].map((m) => m[1])).toEqual(cifras);
  // Outside the pieces no figure stands beside a "%", and the words are the text's own.
  expect(partesCifras(texto).filter((_, i) => i % 2 === 0).join('|')).not.toMatch(/\d\s%/);
  expect(partesCifras(texto).join('')).toBe(texto);
});
