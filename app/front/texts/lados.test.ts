// The plantillas of the side panels' texts, and the Linux key wording of the speeches foot.
import { expect, test } from 'vitest';
import { tablaTextos, textoTeclas, textosPara } from './index.ts';

const es = tablaTextos.es.mesa;
const en = tablaTextos.en.mesa;

test.each([
  [es.discursos.piezaVoz(1.25, false), 'sumado solo: sigue al anterior tras 1,25 s'],
  [es.discursos.piezaVoz(1.25, true), 'sumado solo: el siguiente lo sigue tras 1,25 s'],
  [en.discursos.piezaVoz(1.25, false), 'added automatically: follows the previous one after 1.25 s'],
  [es.discursos.sincAudio(0.875), 'sincronía por audio, confianza 88 %'],
  [en.discursos.sincAudio(0.875), 'synced by audio, confidence 88%'],
  [es.discursos.titulo(0), 'Discursos'],
  [es.discursos.titulo(2), 'Discursos, 2 por revisar'],
  [en.discursos.titulo(2), 'Speeches, 2 to review'],
  [es.revisar.titulo(0), 'Revisar'],
  [es.revisar.titulo(1), 'Revisar, 1 aviso'],
  [es.revisar.titulo(2), 'Revisar, 2 avisos'],
  [en.revisar.titulo(1), 'Review, 1 notice'],
  [es.buscar.tope(201), 'Se muestran los primeros 200 de 201. Escribe más para afinar.'],
  [es.buscar.cuenta(1, 1), '1 resultado en 1 clip'],
  [es.buscar.cuenta(5, 2), '5 resultados en 2 clips'],
  [en.buscar.cuenta(5, 2), '5 results in 2 clips'],
  [es.buscar.copiado(1), 'Referencia copiada'],
  [es.buscar.copiado(3), '3 referencias copiadas'],
  [en.buscar.copiado(3), '3 references copied'],
  [es.buscar.nada('hola'), 'Nada coincide con «hola» en lo transcrito.'],
  [en.buscar.nada('hi'), 'Nothing matches \u201chi\u201d in the transcript.'],
  [es.revisar.avisos.video_ilegible.t('C0001.MP4'), 'C0001.MP4 no se pudo abrir'],
  // Hand edits kept for clips no folder of the project holds: counted, in both languages.
  [es.revisar.avisos.ediciones_sin_clip.t('1'), '1 cambio que hiciste a mano es de un clip que ya no está en el proyecto'],
  [en.revisar.avisos.ediciones_sin_clip.t('1'), '1 change you made by hand is for a clip that is no longer in the project'],
  [en.revisar.avisos.ediciones_sin_clip.t('3'), '3 changes you made by hand are for clips that are no longer in the project'],
  // No recogniser: the notice asks for the hand step the speeches panel explains.
  [es.revisar.avisos.discursos_sin_reconocedor.t(), 'No se buscaron discursos: marca el discurso a mano'],
  [en.revisar.avisos.discursos_sin_reconocedor.t(), 'No speeches were looked for: mark the speech by hand'],
])('%s', (texto, esperado) => expect(texto).toBe(esperado));

test('on Linux the undo key of the speeches foot reads Ctrl+Z', () => {
  expect(textoTeclas('⌘Z', true, 'es')).toBe('Ctrl+Z');
  // The panels' tips carry their keys through the system's variant too.
  expect(textosPara('es', 'linux').mesa.buscar.tip.endsWith('|Ctrl+F')).toBe(true);
});

test('no recogniser for the speech language: the reason and the way on, in both languages', () => {
  expect(es.discursos.ninguno.sinReconocedor('es')).toBe(
    'No se pudo transcribir nada en español en este equipo: no hay reconocimiento de voz para ese idioma, así que Corvelle no pudo buscar los discursos. Márcalos a mano: en el clip de un discurso, elige «Cambiar a clip de discurso».',
  );
  expect(en.discursos.ninguno.sinReconocedor('es')).toBe(
    'Nothing could be transcribed in Spanish on this computer: there is no speech recognition for that language, so Corvelle could not look for speeches. Mark them by hand: on a speech’s clip, choose “Change to speech clip”.',
  );
  // A language the interface has no name for is named by its code.
  expect(en.discursos.ninguno.sinReconocedor('he')).toContain('in the language “he” on this computer');
  expect(es.discursos.ninguno.sinReconocedor('he')).toContain('en el idioma «he» en este equipo');
});
