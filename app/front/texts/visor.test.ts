import { describe, expect, test } from 'vitest';
import { tablaTextos, textoDe, textosPara } from './index.ts';

const es = tablaTextos.es.mesa.visor;
const en = tablaTextos.en.mesa.visor;

describe('textos del visor', () => {
  test.each([
    [es.alinear.corrido(0, 0), 'En el punto de partida'],
    [en.alinear.corrido(0, 0), 'At the starting point'],
    [es.alinear.corrido(1, 1 / 25), 'Corrido +1 cuadro (+0,040 s)'],
    [en.alinear.corrido(1, 1 / 25), 'Shifted +1 frame (+0.040 s)'],
    [es.alinear.corrido(-10, -10 / 30), 'Corrido −10 cuadros (−0,333 s)'],
    [en.alinear.corrido(-10, -10 / 30), 'Shifted −10 frames (−0.333 s)'],
    [es.seleccionados(1), '1 seleccionado'],
    [es.elegidosRechazados(2, 1), '2 elegidos, 1 rechazado'],
    [en.elegidosRechazados(1, 3), '1 chosen, 3 rejected'],
    [es.enlace.noEsta('A003.mp4', 'ZOOM0002.WAV') + es.enlace.quedan(2), 'No se encontró «A003.mp4» en «ZOOM0002.WAV»: la voz no lo confirma en ningún lugar del archivo. No se cambió nada. Quedan 2 más.'],
    [es.enlace.quedan(0), ''],
    [en.enlace.error('ZOOM0002.WAV'), 'Couldn\'t link \u201cZOOM0002.WAV\u201d. Nothing was changed.'],
    [es.angTip(true, true), 'Ya está en el corte.\nPasa el cursor para verla en el visor.\nClic: usar este ángulo en lugar del actual.'],
    [en.angTip(false, false), 'Hover to see it in the viewer.\nClick: use this angle.'],
    [tablaTextos.es.mesa.toast.angulo('Sony B', 'Canon A'), 'Entra Sony B en lugar de Canon A: queda fija. ⌘Z deshace'],
    [tablaTextos.en.mesa.toast.angulo('Close C', undefined), 'Close C comes in: pinned. ⌘Z undoes'],
  ])('%s', (texto, esperado) => expect(texto).toBe(esperado));

  test('en Linux las teclas de alinear se nombran', () => {
    expect(textoDe(textosPara('es', 'linux'), 'mesa.visor.alinear.atras10').split('|')[2]).toBe('Shift+←');
    expect(textoDe(textosPara('en', 'linux'), 'mesa.visor.alinear.adelante10').split('|')[2]).toBe('Shift+→');
    expect(textoDe(textosPara('es', 'mac'), 'mesa.visor.alinear.atras10').split('|')[2]).toBe('⇧←');
  });
});
