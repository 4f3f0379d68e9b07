// Texts of the workbench viewer: its footer and states, the same-moment strip, speech marking, linked audio and
// hand alignment. Tips are "title|description|keys" (newlines split description lines).
import type { Forma } from './tipos.ts';

/** A count of clips, "1 clip" for one (the word is the same in both languages). */
const nClips = (n: number) => `${n} ${n === 1 ? 'clip' : 'clips'}`;

/** Seconds with sign and three decimals in the language's number format. */
function segundosConSigno(s: number, coma: boolean): string {
  const t = Math.abs(s).toFixed(3);
  return `${s < 0 ? '−' : '+'}${coma ? t.replace('.', ',') : t} s`;
}

export const es = {
  mesa: {
    visor: {
      play: 'Reproducir|Reproduce desde el cabezal.|Espacio, L',
      pausa: 'Pausar|Detiene la reproducción.|Espacio, K',
      mudo: 'Sonido del video|En silencio. Toca para escucharlo al reproducir y al pasar el mouse.|',
      sonido: 'Sonido del video|Se escucha al reproducir y al pasar el mouse. Toca para silenciarlo.|',
      skim: 'Previsualizar con el mouse|Encendido: el visor sigue al mouse por la línea de tiempo y se escucha el plano.|',
      skimNo: 'Previsualizar con el mouse|Apagado: el visor se queda en el cabezal.|',
      oidoMic: 'Micrófono|Suena el micrófono sincronizado con este clip, el mismo que lleva el corte.',
      oidoCamara: 'Audio de cámara|Suena el audio que grabó la cámara en este clip.',
      oidoMicNo: 'Audio de cámara|Este micrófono no se puede escuchar en el visor y suena la cámara. El corte lleva el micrófono igual.',
      ang: 'Mismo momento|Encendido: sobre el video aparecen las otras cámaras que filmaron ese instante.|',
      angNo: 'Mismo momento|Apagado: no se muestran las otras cámaras.|',
      sumar: 'Sumar al corte|Entra y queda fijo aunque muevas los controles.|doble clic',
      quitar: 'Quitar del corte|Sale y queda fijo aunque muevas los controles.|Supr',
      restablecer: 'Restablecer|Lo que sumaste o quitaste a mano deja de estar fijo y vuelve a decidir Corvelle.|',
      sumarN: (n: number) => `Sumar ${n}`,
      quitarN: (n: number) => `Quitar ${n}`,
      seleccionados: (n: number) => `${n} ${n === 1 ? 'seleccionado' : 'seleccionados'}`,
      elegidosRechazados: (e: number, r: number) => `${e} ${e === 1 ? 'elegido' : 'elegidos'}, ${r} ${r === 1 ? 'rechazado' : 'rechazados'}`,
      ningun: 'Ningún clip',
      noCandidata: 'Parte que no fue candidata',
      discurso: 'Discurso entero',
      sumadoMano: 'Sumado a mano',
      elegido: 'Elegido',
      porQue: 'Por qué quedó afuera',
      mismoMomento: 'Mismo momento:',
      camaraAng: (letra: string) => `Cámara ${letra}`,
      aDiscurso:
        'Cambiar a clip de discurso|Este clip pasa a ser un discurso: entra completo, con su micrófono y con las otras cámaras que lo filmaron. Si la cámara partió la grabación en varios archivos, Corvelle suma los que siguen.|',
      aDiscursoN: (n: number) => `Cambiar a clips de discurso (${n})`,
      aDiscursoEnCurso: 'Cambiando a clip de discurso…',
      aDiscursoBuscando: 'Buscando el micrófono y las otras cámaras…',
      aDiscursoBuscandoSub: 'La primera vez puede tardar cerca de un minuto.',
      deDiscursos:
        'Quitar de discursos|El discurso entero, con sus otras cámaras y sus pedazos, vuelve a ser clips normales y Corvelle decide otra vez qué partes entran al corte. Su micrófono deja de reemplazar el audio de cámara, salvo que le hayas enlazado un audio o que casi todo el material sea habla.|',
      deDiscursosN: (n: number) => `Quitar de discursos (${n})`,
      deDiscursosEnCurso: 'Quitando de discursos…',
      deDiscursosSub: 'El corte se vuelve a armar.',
      enlazar:
        'Enlazar audio…|Elige el archivo de audio que grabó este clip. Corvelle lo busca en todo el archivo y, si la voz lo confirma, el corte lo usa como su micrófono.|',
      enlazarN: (n: number) => `Enlazar audio a ${nClips(n)}…`,
      enlazarEnCurso: 'Buscando el audio…',
      enlazarBuscando: 'Buscando el audio en el archivo…',
      enlazarBuscandoSub: 'En un archivo largo puede tardar cerca de un minuto.',
      quitarEnlace: 'Quitar enlace',
      quitarEnlaceN: (n: number) => `Quitar enlace de ${nClips(n)}`,
      elegirAudio: 'Elige el audio de este clip',
      filtroAudio: 'Audio',
      oidoMano: 'Alineado a mano|Suena el audio que enlazaste a este clip, en el punto que elegiste.',
      enlace: {
        noEsta: (clip: string, archivo: string) =>
          `No se encontró «${clip}» en «${archivo}»: la voz no lo confirma en ningún lugar del archivo. No se cambió nada.`,
        variosLugares: (clip: string, archivo: string) =>
          `«${clip}» se parece a más de un lugar de «${archivo}», como una música que se repite. No se cambió nada.`,
        sinAudio: (clip: string, archivo: string) => `«${clip}» o «${archivo}» no tiene sonido que comparar. No se cambió nada.`,
        quedan: (n: number) => (n ? ` Quedan ${n} más.` : ''),
        error: (clip: string) => `No se pudo enlazar «${clip}». No se cambió nada.`,
        alinear: 'Alinear a mano',
        otro: 'Elegir otro archivo…',
        cerrar: 'Cerrar',
      },
      alinear: {
        titulo: (archivo: string, clip: string) => `Alinear «${archivo}» con «${clip}»`,
        camara: 'Cámara',
        audio: 'Audio enlazado',
        corrido: (n: number, s: number) =>
          n === 0
            ? 'En el punto de partida'
            : `Corrido ${n < 0 ? '−' : '+'}${Math.abs(n)} ${Math.abs(n) === 1 ? 'cuadro' : 'cuadros'} (${segundosConSigno(s, true)})`,
        atras10: '−10|Corre el audio diez cuadros hacia atrás.|⇧←',
        atras1: '−1|Corre el audio un cuadro hacia atrás.|←',
        adelante1: '+1|Corre el audio un cuadro hacia adelante.|→',
        adelante10: '+10|Corre el audio diez cuadros hacia adelante.|⇧→',
        usar: 'Usar este punto',
        cancelar: 'Cancelar|Sale sin enlazar nada.|Esc',
        cargando: 'Cargando las ondas…',
        sinOndas: 'No se pudieron leer las ondas: igual puedes alinear escuchando.',
      },
      angTip: (estaEnCorte: boolean, actualEnCorte: boolean) =>
        `${estaEnCorte ? 'Ya está en el corte.\n' : ''}Pasa el cursor para verla en el visor.\nClic: usar este ángulo${actualEnCorte ? ' en lugar del actual' : ''}.`,
      avisoFalta: 'El disco con este video está desconectado. Conéctalo para verlo.',
      avisoSinVideo: 'Este video no se puede reproducir aquí. Se muestra una miniatura.',
      avisoCopia: 'Este video se va a ver cuando termine su copia liviana. Mientras tanto, una miniatura.',
    },
  },
};

export const en: Forma<typeof es> = {
  mesa: {
    visor: {
      play: 'Play|Plays from the playhead.|Space, L',
      pausa: 'Pause|Stops playback.|Space, K',
      mudo: 'Video sound|Muted. Click to hear it when playing and when hovering.|',
      sonido: 'Video sound|Plays on playback and on hover. Click to mute it.|',
      skim: 'Preview with the mouse|On: the viewer follows the mouse along the timeline and you hear the shot.|',
      skimNo: 'Preview with the mouse|Off: the viewer stays on the playhead.|',
      oidoMic: 'Microphone|You hear the microphone synced to this clip, the same one the cut uses.',
      oidoCamara: 'Camera audio|You hear the audio the camera recorded in this clip.',
      oidoMicNo: "Camera audio|This microphone can't play in the viewer, so you hear the camera. The cut still uses the microphone.",
      ang: 'Same moment|On: the other cameras that filmed that instant appear over the video.|',
      angNo: 'Same moment|Off: the other cameras are not shown.|',
      sumar: 'Add to the cut|Goes in and stays pinned even if you move the controls.|double-click',
      quitar: 'Remove from the cut|Goes out and stays pinned even if you move the controls.|Del',
      restablecer: 'Reset|What you added or removed by hand stops being pinned and Corvelle decides again.|',
      sumarN: (n: number) => `Add ${n}`,
      quitarN: (n: number) => `Remove ${n}`,
      seleccionados: (n: number) => `${n} selected`,
      elegidosRechazados: (e: number, r: number) => `${e} chosen, ${r} rejected`,
      ningun: 'No clip',
      noCandidata: 'Part that was not a candidate',
      discurso: 'Whole speech',
      sumadoMano: 'Added by hand',
      elegido: 'Chosen',
      porQue: 'Why it was left out',
      mismoMomento: 'Same moment:',
      camaraAng: (letra: string) => `Camera ${letra}`,
      aDiscurso:
        'Change to speech clip|This clip becomes a speech: it goes in whole, with its mic and the other cameras that filmed it. If the camera split the recording into several files, Corvelle adds the ones that follow.|',
      aDiscursoN: (n: number) => `Change to speech clips (${n})`,
      aDiscursoEnCurso: 'Changing to speech clip…',
      aDiscursoBuscando: 'Looking for the mic and the other cameras…',
      aDiscursoBuscandoSub: 'The first time can take about a minute.',
      deDiscursos:
        'Remove from speeches|The whole speech, with its other cameras and its pieces, goes back to normal clips and Corvelle decides again which parts go into the cut. Its mic stops replacing the camera audio, unless you linked an audio to it or almost all the footage is speech.|',
      deDiscursosN: (n: number) => `Remove from speeches (${n})`,
      deDiscursosEnCurso: 'Removing from speeches…',
      deDiscursosSub: 'The cut is being rebuilt.',
      enlazar:
        "Link audio…|Choose the audio file that recorded this clip. Corvelle searches the whole file and, if the voice confirms it, the cut uses it as this clip's mic.|",
      enlazarN: (n: number) => `Link audio to ${nClips(n)}…`,
      enlazarEnCurso: 'Looking for the audio…',
      enlazarBuscando: 'Looking for the audio in the file…',
      enlazarBuscandoSub: 'In a long file it can take about a minute.',
      quitarEnlace: 'Remove link',
      quitarEnlaceN: (n: number) => `Remove link from ${nClips(n)}`,
      elegirAudio: "Choose this clip's audio",
      filtroAudio: 'Audio',
      oidoMano: 'Aligned by hand|You hear the audio you linked to this clip, at the point you chose.',
      enlace: {
        noEsta: (clip: string, archivo: string) =>
          `\u201c${clip}\u201d wasn't found in \u201c${archivo}\u201d: the voice doesn't confirm it anywhere in the file. Nothing was changed.`,
        variosLugares: (clip: string, archivo: string) =>
          `\u201c${clip}\u201d looks like more than one place in \u201c${archivo}\u201d, like music that repeats. Nothing was changed.`,
        sinAudio: (clip: string, archivo: string) => `\u201c${clip}\u201d or \u201c${archivo}\u201d has no sound to compare. Nothing was changed.`,
        quedan: (n: number) => (n ? ` ${n} more left.` : ''),
        error: (clip: string) => `Couldn't link \u201c${clip}\u201d. Nothing was changed.`,
        alinear: 'Align by hand',
        otro: 'Choose another file…',
        cerrar: 'Close',
      },
      alinear: {
        titulo: (archivo: string, clip: string) => `Align \u201c${archivo}\u201d with \u201c${clip}\u201d`,
        camara: 'Camera',
        audio: 'Linked audio',
        corrido: (n: number, s: number) =>
          n === 0
            ? 'At the starting point'
            : `Shifted ${n < 0 ? '−' : '+'}${Math.abs(n)} ${Math.abs(n) === 1 ? 'frame' : 'frames'} (${segundosConSigno(s, false)})`,
        atras10: '−10|Moves the audio ten frames back.|⇧←',
        atras1: '−1|Moves the audio one frame back.|←',
        adelante1: '+1|Moves the audio one frame forward.|→',
        adelante10: '+10|Moves the audio ten frames forward.|⇧→',
        usar: 'Use this point',
        cancelar: 'Cancel|Leaves without linking anything.|Esc',
        cargando: 'Loading the waveforms…',
        sinOndas: "Couldn't read the waveforms: you can still align by listening.",
      },
      angTip: (estaEnCorte: boolean, actualEnCorte: boolean) =>
        `${estaEnCorte ? 'Already in the cut.\n' : ''}Hover to see it in the viewer.\nClick: use this angle${actualEnCorte ? ' instead of the current one' : ''}.`,
      avisoFalta: 'The drive with this video is disconnected. Connect it to see it.',
      avisoSinVideo: "This video can't be played here. A thumbnail is shown instead.",
      avisoCopia: 'This video will show once its lightweight copy is ready. Until then, a thumbnail.',
    },
  },
};
