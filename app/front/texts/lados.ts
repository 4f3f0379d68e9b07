// Texts of the workbench's side panels: the speeches, the review notices and the search of what was said.
import type { Forma } from './tipos.ts';

/** Seconds to two decimals, with the decimal comma in Spanish. */
const dosDecimales = (s: number, coma: boolean) => (coma ? s.toFixed(2).replace('.', ',') : s.toFixed(2));
const porcientoEntero = (confianza: number) => String(Math.round(confianza * 100));
/** A whole number with its sign and thousands marked by `sep` (1,500 or 1.500). */
const conMiles = (x: number, sep: string) =>
  (x > 0 ? '+' : x < 0 ? '-' : '') + String(Math.abs(Math.round(x))).replace(/\B(?=(\d{3})+(?!\d))/g, sep);
/** A speech language's name, or its code when the interface has no name for it. */
const NOMBRES_ES: Record<string, string> = { es: 'español', en: 'inglés' };
const NOMBRES_EN: Record<string, string> = { es: 'Spanish', en: 'English' };

export const es = {
  mesa: {
    discursos: {
      titulo: (n: number) => (n > 0 ? `Discursos, ${n} por revisar` : 'Discursos'),
      discurso: 'Discurso',
      no: 'No',
      si: 'Sí',
      sugerido: 'sugerido',
      dudoso: 'dudoso',
      confirmar: (n: number) => `Confirmar sugeridos (${n})`,
      confirmarTip: 'Confirmar sugeridos|Marca como discurso los que sugirió Corvelle y todavía esperan tu OK.',
      vacio: 'Sin discursos para revisar',
      ninguno: {
        titulo: 'No se encontró ningún discurso',
        texto:
          'Dijiste que hay discursos, pero no se encontró ninguno. Corvelle toma como discurso un tramo en el que se oye hablar a alguien que se ve en cuadro, y no lo halló en ningún video. Si un clip es un discurso, elige «Cambiar a clip de discurso».',
        sinReconocedor: (idioma: string) =>
          `No se pudo transcribir nada en ${NOMBRES_ES[idioma] ?? `el idioma «${idioma}»`} en este equipo: no hay reconocimiento de voz para ese idioma, así que Corvelle no pudo buscar los discursos. Márcalos a mano: en el clip de un discurso, elige «Cambiar a clip de discurso».`,
        entendido: 'Entendido',
      },
      mic: {
        verde: 'Micrófono sincronizado',
        ambar: 'Micrófono sin sincronía exacta',
        gris: 'Audio de cámara, sin micrófono aparte',
      },
      evidencia: { aplausos: 'Aplausos', risas: 'Risas', brindis: 'Brindis' },
      cerrar: 'Cerrar|Cierra el panel de discursos.|D, esc',
      teclas: { mover: 'moverte', espacio: 'Espacio', escuchar: 'escuchar', deshacer: 'deshacer' },
      visorMudo: 'El visor está en silencio',
      angulos: (n: number) => `Ángulos: ${n}`,
      verAngulos: (abierto: boolean) => `${abierto ? 'Ocultar' : 'Ver'} ángulos|Las cámaras que filmaron este discurso a la vez.|`,
      sincAudio: (confianza: number) => `sincronía por audio, confianza ${porcientoEntero(confianza)} %`,
      sincPuntos: (k: number, n: number) => `sincronía por audio, confirmada en ${k} de ${n} puntos`,
      sincReloj: 'sincronía por reloj',
      sincGrabadora: (grabadora: string, camara: string | null) =>
        camara ? `sincronía por ${grabadora}: por su sonido y por el reloj de ${camara}, al segundo` : `sincronía por el sonido de ${grabadora}`,
      enSinUsar: 'en Sin usar',
      sinAudio: (s: number) => `${s} s del discurso sin audio de cámara`,
      quitarAng: 'Quitar|Este ángulo sale del corte y va a Sin usar.|',
      traerAng: 'Traer|Vuelve al corte como un plano más. Todavía no se apila sobre el discurso.|',
      traido: 'traído como plano',
      tuyo: 'lo marcaste tú',
      piezas: (n: number) => `Pedazos: ${n}`,
      verPiezas: (abierto: boolean) =>
        `${abierto ? 'Ocultar' : 'Ver'} pedazos|Los archivos seguidos de la misma cámara que forman este discurso.|`,
      piezaTuya: 'lo elegiste tú',
      piezaVoz: (hueco: number, antes: boolean) =>
        `sumado solo: ${antes ? 'el siguiente lo sigue' : 'sigue al anterior'} tras ${dosDecimales(hueco, true)} s`,
      piezaPegada: 'sumado solo: la cámara partió el archivo',
      piezaMic: 'con micrófono',
      piezaCamara: 'audio de cámara',
      piezaFalta: 'no se encuentra el archivo',
      micParcial: (n: number, total: number) => `Micrófono en ${n} de ${total} pedazos`,
      micParcialClips: (n: number, total: number) => `Micrófono en ${n} de ${total} clips`,
      quitarPieza: 'Quitar|Este pedazo deja de ser parte del discurso y vuelve a decidir Corvelle.|',
      // The speech lasts longer in the cut than its words: an angle stacked over it was filmed from before or until after.
      masLargo: (palabras: string, camaras: string, antes: string | undefined, despues: string | undefined, clip?: string, voz?: string) =>
        `Las palabras duran ${palabras}${voz ? ` (${voz} de voz)` : ''}${clip ? ` y su clip ${clip}` : ''}; ${camaras} ${camaras.includes(' y ') ? 'filmaron' : 'filmó'} ${[antes && `${antes} antes`, despues && `${despues} después`].filter(Boolean).join(' y ')}, y en el corte entra con el discurso`,
      // The speech's own figures beside the length the cut gives it: its words' span and its voice.
      deVoz: (voz: string) => `${voz} de voz`,
      conClip: (palabras: string, clip: string, voz?: string) =>
        `Las palabras duran ${palabras}${voz ? ` (${voz} de voz)` : ''} y en el corte entra su clip, de ${clip}`,
      enParte: (palabras: string, corte: string, voz?: string) =>
        `Las palabras duran ${palabras}${voz ? ` (${voz} de voz)` : ''}; el corte tiene ${corte} de ellas`,
      // The answer was given and its cut is not built yet: the speech's own figures, none of the cut's.
      armando: (palabras?: string, voz?: string) =>
        `${palabras ? `Las palabras duran ${palabras}${voz ? ` (${voz} de voz)` : ''}; el` : 'El'} corte se está armando con tu respuesta`,
    },
    revisar: {
      boton: 'Revisar',
      tip: 'Revisar|Lo que Corvelle no pudo hacer solo, con el motivo de cada cosa.|',
      titulo: (n: number) => (n > 0 ? `Revisar, ${n} ${n === 1 ? 'aviso' : 'avisos'}` : 'Revisar'),
      cerrar: 'Cerrar|Cierra la lista de avisos.|esc',
      vacio: 'Nada para revisar: Corvelle pudo con todo.',
      ir: 'Ir al clip|La línea de tiempo va a este clip.|',
      irCam: 'Ir a la cámara|La línea de tiempo va al primer clip de esta cámara.|',
      analizar: 'Volver a analizar|Abre Volver a analizar con lo que ya elegiste. El análisis empieza cuando lo confirmas.|',
      avisos: {
        video_ilegible: {
          t: (nombre: string) => `${nombre} no se pudo abrir`,
          d: 'El archivo está dañado o incompleto y no entra en el corte. Prueba copiarlo otra vez desde la tarjeta.',
        },
        video_sin_imagen: {
          t: (nombre: string) => `${nombre} no tiene imagen`,
          d: 'Solo tiene sonido (como una nota de voz del celular), así que no entra en el corte. El archivo está bien: no hace falta copiarlo otra vez.',
        },
        video_cambiado: {
          t: (nombre: string) => `${nombre} cambió después del análisis`,
          d: 'El archivo en el disco ya no es el que se analizó: se reemplazó o todavía se estaba copiando. El corte no se arma con él hasta que vuelvas a analizar; solo se lee de nuevo ese clip.',
        },
        corte_largo: {
          t: (largo: string) => `El corte dura ${largo}`,
          d: 'Es más de diez veces lo previsto para el corte. Baja el Largo máximo o los Fragmentos por video, o quita a mano lo que sobra.',
        },
        escenas_sin_detectar: {
          t: (nombre: string) => `${nombre} quedó como una sola escena`,
          d: 'No se pudieron detectar los cambios de escena de este clip. No se perdió nada: se analizó entero y puede entrar al corte. Míralo en la línea de tiempo y ajusta su recorte a mano si hace falta. Si se ve mal, cópialo otra vez desde la tarjeta y vuelve a analizar.',
        },
        hora_dudosa: {
          t: (nombre: string) => `La hora de ${nombre} no es segura`,
          d: 'Sus clips pueden estar corridos respecto de las otras cámaras. Mira su pista en la línea de tiempo.',
        },
        angulo_sin_sincronia: {
          t: (nombre: string) => `${nombre} no se pudo sincronizar con su discurso`,
          d: 'Es otro ángulo de un discurso. Quedó en Sin usar para que lo coloques a mano si lo quieres.',
        },
        mic_sin_ubicar: {
          t: (nombre: string) => `${nombre}: no se confirmó en qué momento suena`,
          d: 'No se coloca solo. Queda en la carpeta Audio de micrófonos, dentro de «sin usar».',
        },
        mic_sin_video: {
          t: (nombre: string) => `${nombre} suena cuando ninguna cámara grababa`,
          d: 'No hay video con qué sincronizarlo. Queda en la carpeta Audio de micrófonos, dentro de «sin usar».',
        },
        mic_por_clip: {
          t: (nombre: string) => `${nombre} no coincide al cuadro entero: sólo algunos clips`,
          d: 'La sincronía del archivo entero no se confirmó: suena sólo en los planos medidos uno por uno y los demás quedan con el audio de cámara.',
        },
        mic_reloj_desviado: {
          t: (nombre: string, ppm?: number) =>
            `El reloj de ${nombre} corre ${ppm === undefined ? 'demasiados' : conMiles(ppm, '.')} ppm: su reloj o su frecuencia de muestreo está mal`,
          d: 'Ninguna grabadora se desvía tanto de las cámaras: no se coloca sola. Colócala a mano con «vion enlazar-audio». Queda en la carpeta Audio de micrófonos, dentro de «sin usar».',
        },
        mic_sin_confirmar: {
          t: (nombre: string) => `${nombre} no coincide al cuadro con el video`,
          d: 'Se sabe cuándo suena, pero la sincronía no es exacta y no se coloca solo. Queda en la carpeta Audio de micrófonos, dentro de «sin usar».',
        },
        mic_sin_voz: {
          t: (nombre: string) => `${nombre}: no se detectó voz`,
          d: 'No se coloca solo. Queda en la carpeta Audio de micrófonos, dentro de «sin usar».',
        },
        mic_corto: {
          t: (nombre: string) => `${nombre} es muy corto para sincronizarlo`,
          d: 'Dura menos de 20 segundos: no alcanza para medir su sincronía. Queda en la carpeta Audio de micrófonos, dentro de «sin usar».',
        },
        mic_sin_usar: {
          t: (nombre: string) => `${nombre} está sincronizado, pero ningún plano del corte lo usa`,
          d: 'Suena en momentos que no entraron al corte como discurso. Queda en la carpeta Audio de micrófonos, dentro de «sin usar».',
        },
        mic_corrido: {
          t: (nombre: string) => `${nombre} suena corrido de la imagen en el corte`,
          d: 'Algunas de sus piezas quedan a más de un milisegundo de la imagen que se ve encima; el informe de confianza dice cuánto. Escúchalo contra los labios en la línea de tiempo.',
        },
        mic_por_reloj: {
          t: (nombre: string) => `${nombre} suena bajo un clip sin sonido donde lo ponen los relojes`,
          d: 'Ese clip no tiene sonido con qué medirlo, así que queda al segundo y no al cuadro. Mira los labios en la línea de tiempo.',
        },
        mic_saltos: {
          t: (nombre: string) => `${nombre} perdió audio durante la grabación`,
          d: 'El aparato dejó de grabar algunos momentos. Donde falta, el corte deja el audio de cámara: escucha esos tramos en la línea de tiempo.',
        },
        mic_plano_sin_medir: {
          t: (nombre: string) => `${nombre} no se pudo sincronizar con algunos planos de discurso`,
          d: 'En esos planos quedó el audio de cámara, porque un micrófono corrido es peor que no ponerlo.',
        },
        mic_volver_a_analizar: {
          t: (nombre: string) => `${nombre} necesita un análisis nuevo para colocarse en todos sus discursos`,
          d: 'Este proyecto se analizó con una versión anterior. Vuelve a analizarlo y cada plano se mide por separado. Mientras tanto, en esos planos queda el audio de cámara.',
        },
        mic_plano_reanalizar: {
          t: (nombre: string) => `${nombre} perdió audio dentro de un plano de discurso`,
          d: 'Para colocarlo hay que preparar de nuevo su copia. Vuelve a analizar y queda colocado. Mientras tanto, en ese plano suena el audio de cámara.',
        },
        mic_sin_espacio: {
          t: (nombre: string) => `${nombre}: no hubo espacio en el disco para prepararlo`,
          d: 'No se colocó en el corte y tu archivo original está intacto. Libera espacio en el disco del proyecto y vuelve a analizar.',
        },
        mic_copia_fallida: {
          t: (nombre: string) => `${nombre}: no se pudo preparar su copia al ritmo de la cámara`,
          d: 'No se colocó en el corte y tu archivo original está intacto. El registro del análisis dice por qué; vuelve a analizar para intentarlo de nuevo.',
        },
        discurso_pieza_falta: {
          t: (nombre: string) => `${nombre}: un pedazo de un discurso que marcaste no se encuentra`,
          d: 'Conecta el disco o quítalo del discurso.',
        },
        ediciones_sin_clip: {
          t: (n: string) =>
            n === '1' ? '1 cambio que hiciste a mano es de un clip que ya no está en el proyecto' : `${n} cambios que hiciste a mano son de clips que ya no están en el proyecto`,
          d: 'No se borró nada: si moviste el material, agrega en Material la carpeta donde está ahora y cada cambio vuelve a su clip.',
        },
        discursos_ilegibles: {
          t: (nombre: string) => `${nombre}: no se pudo leer una parte de los discursos que marcaste`,
          d: 'Esos discursos no entran al corte y el archivo quedó como estaba, sin borrar nada. Envíanos el registro desde Ayuda.',
        },
        angulo_marcado_sin_sincronia: {
          t: (nombre: string) => `${nombre} no se pudo sincronizar con el discurso que marcaste`,
          d: 'Filmó el mismo momento desde otra cámara, pero el audio no confirma la sincronía. Sus planos quedan como los eligió Corvelle, sin apilarse sobre el discurso: si lo quieres como ángulo, colócalo a mano.',
        },
        discursos_sin_reconocedor: {
          t: () => 'No se buscaron discursos: marca el discurso a mano',
          d: 'Esta computadora no tiene reconocimiento de voz en el idioma del proyecto, así que no se transcribió nada ni se pudo buscar ningún discurso. Márcalo a mano: en el clip del discurso, elige «Cambiar a clip de discurso».',
        },
      },
    },
    buscar: {
      boton: 'Buscar',
      tip: 'Buscar por lo que se dijo|Escribe una palabra o una frase y ve en qué parte del material se dijo.|⌘F',
      titulo: 'Buscar por lo que se dijo',
      campo: 'Una palabra o una frase',
      ayuda: 'Escribe lo que recuerdas que se dijo. No importan las mayúsculas ni los acentos.',
      cuenta: (n: number, c: number) => `${n} ${n === 1 ? 'resultado' : 'resultados'} en ${c} ${c === 1 ? 'clip' : 'clips'}`,
      tope: (n: number) => `Se muestran los primeros 200 de ${n}. Escribe más para afinar.`,
      nada: (texto: string) => `Nada coincide con «${texto}» en lo transcrito.`,
      nadaSub:
        'Prueba con otra palabra o con menos palabras. La transcripción es automática y puede haber escrito distinto lo que oíste.',
      cubre: 'También lo cubre:',
      cubreTip: 'Ver este ángulo|La línea de tiempo va al mismo instante en esta cámara.|',
      cubreDudosa: 'Hora dudosa|La hora de esta cámara no es segura: puede mostrar otro instante.|',
      dudosa: 'poco claro',
      dudosaTip: 'Poco claro|La transcripción dudó en esta frase. Escúchala antes de confiar en el texto.|',
      aprox: 'posición aproximada',
      aproxTip: 'Posición aproximada|Este audio no se confirmó al cuadro con el video. El salto puede caer unos segundos antes o después.|',
      sinVideo: 'sin video en ese instante',
      sinVideoTip: 'Sin video|Ninguna cámara grababa cuando se dijo esto. El audio está en la carpeta de micrófonos.|',
      sinUbicar: 'sin ubicar en el evento',
      sinUbicarTip: 'Sin ubicar|No se confirmó en qué momento del evento suena este audio.|',
      falta: 'El clip no está conectado.',
      ir: 'Ir y reproducir|La línea de tiempo va a este instante y lo reproduce.|Enter',
      copiar: 'Copiar referencia|Copia el nombre del clip, el tiempo y la frase.|',
      copiarTodos: 'Copiar todos',
      copiado: (n: number) => (n === 1 ? 'Referencia copiada' : `${n} referencias copiadas`),
      cargando: 'Leyendo la transcripción…',
      parcial: (n: number, total: number) => `Transcritos ${n} de ${total} videos. Ya puedes buscar en ellos.`,
      sinTexto: 'Este proyecto no tiene transcripción',
      sinTextoSub:
        'Se analizó sin discursos, así que no se transcribió lo que se dice. Para buscar, vuelve a analizar indicando que hay discursos.',
      soloMic: 'Sólo se busca en el audio de micrófonos: las cámaras se analizaron sin transcripción.',
      sinReconocedor: (idioma: string) => `Esta computadora no tiene reconocimiento de voz en ${idioma}, así que no se transcribió lo que se dice.`,
      analizar: 'Volver a analizar|Abre Volver a analizar con lo que ya elegiste. El análisis empieza cuando lo confirmas.|',
      cerrar: 'Cerrar|Cierra la búsqueda.|esc',
      fallo: 'No se pudo leer la transcripción. Nada se perdió: vuelve a intentar.',
      reintentar: 'Volver a intentar',
      mic: (nombre: string) => `Micrófono ${nombre}`,
    },
  },
};

export const en: Forma<typeof es> = {
  mesa: {
    discursos: {
      titulo: (n: number) => (n > 0 ? `Speeches, ${n} to review` : 'Speeches'),
      discurso: 'Speech',
      no: 'No',
      si: 'Yes',
      sugerido: 'suggested',
      dudoso: 'unsure',
      confirmar: (n: number) => `Confirm suggested (${n})`,
      confirmarTip: 'Confirm suggested|Marks as speeches the ones Corvelle suggested that are still waiting for your review.',
      vacio: 'No speeches to review',
      ninguno: {
        titulo: 'No speech found',
        texto:
          'You said there are speeches, but none was found. Corvelle takes as a speech a stretch where someone visible in the frame is heard speaking, and found that in no video. If a clip is a speech, choose “Change to speech clip”.',
        sinReconocedor: (idioma: string) =>
          `Nothing could be transcribed in ${NOMBRES_EN[idioma] ?? `the language “${idioma}”`} on this computer: there is no speech recognition for that language, so Corvelle could not look for speeches. Mark them by hand: on a speech’s clip, choose “Change to speech clip”.`,
        entendido: 'Got it',
      },
      mic: { verde: 'Mic synced', ambar: 'Mic not exactly synced', gris: 'Camera audio, no separate mic' },
      evidencia: { aplausos: 'Applause', risas: 'Laughter', brindis: 'Toast' },
      cerrar: 'Close|Closes the speeches panel.|D, esc',
      teclas: { mover: 'move', espacio: 'Space', escuchar: 'listen', deshacer: 'undo' },
      visorMudo: 'Viewer is muted',
      angulos: (n: number) => `Angles: ${n}`,
      verAngulos: (abierto: boolean) => `${abierto ? 'Hide' : 'Show'} angles|The cameras that filmed this speech at the same time.|`,
      sincAudio: (confianza: number) => `synced by audio, confidence ${porcientoEntero(confianza)}%`,
      sincPuntos: (k: number, n: number) => `synced by audio, confirmed at ${k} of ${n} points`,
      sincReloj: 'synced by clock',
      sincGrabadora: (grabadora: string, camara: string | null) =>
        camara ? `synced through ${grabadora}: by its sound and by ${camara}’s clock, to the second` : `synced through ${grabadora}’s sound`,
      enSinUsar: 'in Unused',
      sinAudio: (s: number) => `${s} s of the speech without camera audio`,
      quitarAng: 'Remove|This angle leaves the cut and goes to Unused.|',
      traerAng: 'Bring back|Returns to the cut as one more shot. It is not stacked over the speech yet.|',
      traido: 'brought back as a shot',
      tuyo: 'marked by you',
      piezas: (n: number) => `Pieces: ${n}`,
      verPiezas: (abierto: boolean) =>
        `${abierto ? 'Hide' : 'Show'} pieces|The back-to-back files from the same camera that make up this speech.|`,
      piezaTuya: 'you picked it',
      piezaVoz: (hueco: number, antes: boolean) =>
        `added automatically: ${antes ? 'the next one follows it' : 'follows the previous one'} after ${dosDecimales(hueco, false)} s`,
      piezaPegada: 'added automatically: the camera split the file',
      piezaMic: 'with mic',
      piezaCamara: 'camera audio',
      piezaFalta: 'file not found',
      micParcial: (n: number, total: number) => `Mic on ${n} of ${total} pieces`,
      micParcialClips: (n: number, total: number) => `Mic on ${n} of ${total} clips`,
      quitarPieza: 'Remove|This piece is no longer part of the speech and Corvelle decides again.|',
      masLargo: (palabras: string, camaras: string, antes: string | undefined, despues: string | undefined, clip?: string, voz?: string) =>
        `The words last ${palabras}${voz ? ` (${voz} of voice)` : ''}${clip ? ` and their clip ${clip}` : ''}; ${camaras} filmed ${[antes && `${antes} before`, despues && `${despues} after`].filter(Boolean).join(' and ')}, and that goes into the cut with the speech`,
      deVoz: (voz: string) => `${voz} of voice`,
      conClip: (palabras: string, clip: string, voz?: string) =>
        `The words last ${palabras}${voz ? ` (${voz} of voice)` : ''}, and the cut takes their clip, ${clip}`,
      enParte: (palabras: string, corte: string, voz?: string) =>
        `The words last ${palabras}${voz ? ` (${voz} of voice)` : ''}; the cut holds ${corte} of them`,
      armando: (palabras?: string, voz?: string) =>
        `${palabras ? `The words last ${palabras}${voz ? ` (${voz} of voice)` : ''}; the` : 'The'} cut is being rebuilt with your answer`,
    },
    revisar: {
      boton: 'Review',
      tip: "Review|What Corvelle couldn't do on its own, with the reason for each.|",
      titulo: (n: number) => (n > 0 ? `Review, ${n} ${n === 1 ? 'notice' : 'notices'}` : 'Review'),
      cerrar: 'Close|Closes the list of notices.|esc',
      vacio: 'Nothing to review: Corvelle handled everything.',
      ir: 'Go to clip|The timeline goes to this clip.|',
      irCam: "Go to camera|The timeline goes to this camera's first clip.|",
      analizar: 'Analyze again|Opens Analyze again with what you already chose. The analysis starts when you confirm it.|',
      avisos: {
        video_ilegible: {
          t: (nombre: string) => `${nombre} couldn't be opened`,
          d: "The file is damaged or incomplete and isn't in the cut. Try copying it again from the card.",
        },
        video_sin_imagen: {
          t: (nombre: string) => `${nombre} has no picture`,
          d: "It holds only sound (like a phone's voice memo), so it isn't in the cut. The file is fine: there's no need to copy it again.",
        },
        video_cambiado: {
          t: (nombre: string) => `${nombre} changed after the analysis`,
          d: "The file on the disk is no longer the one that was analyzed: it was replaced, or was still being copied. The cut isn't built with it until you analyze again; only that clip is read again.",
        },
        corte_largo: {
          t: (largo: string) => `The cut runs ${largo}`,
          d: "That's more than ten times what the cut was meant to run. Lower Maximum length or Fragments per video, or remove what's left over by hand.",
        },
        escenas_sin_detectar: {
          t: (nombre: string) => `${nombre} was kept as a single scene`,
          d: "Scene changes couldn't be detected in this clip. Nothing was lost: it was analyzed whole and can go into the cut. Check it on the timeline and trim it by hand if needed. If it looks wrong, copy it again from the card and analyze again.",
        },
        hora_dudosa: {
          t: (nombre: string) => `${nombre}'s clock isn't reliable`,
          d: 'Its clips may be shifted relative to the other cameras. Check its track on the timeline.',
        },
        angulo_sin_sincronia: {
          t: (nombre: string) => `${nombre} couldn't be synced with its speech`,
          d: "It's another angle of a speech. It's in Unused so you can place it by hand if you want it.",
        },
        mic_sin_ubicar: {
          t: (nombre: string) => `${nombre}: when it plays couldn't be confirmed`,
          d: 'It isn\u2019t placed automatically. It stays in the Microphone audio folder, inside \u201cunused\u201d.',
        },
        mic_sin_video: {
          t: (nombre: string) => `${nombre} plays when no camera was recording`,
          d: 'There\u2019s no video to sync it with. It stays in the Microphone audio folder, inside \u201cunused\u201d.',
        },
        mic_por_clip: {
          t: (nombre: string) => `${nombre} doesn't match the video to the frame as a whole: only some clips do`,
          d: 'The whole file\u2019s sync wasn\u2019t confirmed: it plays only on the shots measured one by one, and the others keep the camera audio.',
        },
        mic_reloj_desviado: {
          t: (nombre: string, ppm?: number) =>
            `${nombre}'s clock runs ${ppm === undefined ? 'too many' : conMiles(ppm, ',')} ppm off: its clock or its sample rate is set wrong`,
          d: 'No recorder drifts that far from the cameras, so it isn\u2019t placed automatically. Place it by hand with \u201cvion enlazar-audio\u201d. It stays in the Microphone audio folder, inside \u201cunused\u201d.',
        },
        mic_sin_confirmar: {
          t: (nombre: string) => `${nombre} doesn't match the video to the frame`,
          d: 'We know when it plays, but the sync isn\u2019t exact, so it isn\u2019t placed automatically. It stays in the Microphone audio folder, inside \u201cunused\u201d.',
        },
        mic_sin_voz: {
          t: (nombre: string) => `${nombre}: no voice detected`,
          d: 'It isn\u2019t placed automatically. It stays in the Microphone audio folder, inside \u201cunused\u201d.',
        },
        mic_corto: {
          t: (nombre: string) => `${nombre} is too short to sync`,
          d: 'It lasts under 20 seconds, too little to measure its sync. It stays in the Microphone audio folder, inside \u201cunused\u201d.',
        },
        mic_sin_usar: {
          t: (nombre: string) => `${nombre} is synced, but no shot in the cut uses it`,
          d: 'It plays at moments that didn\u2019t make the cut as a speech. It stays in the Microphone audio folder, inside \u201cunused\u201d.',
        },
        mic_corrido: {
          t: (nombre: string) => `${nombre} sounds off the picture in the cut`,
          d: 'Some of its pieces sit more than a millisecond off the picture seen above them; the trust report says how far. Listen to it against the lips on the timeline.',
        },
        mic_por_reloj: {
          t: (nombre: string) => `${nombre} plays under a clip with no sound where the clocks put it`,
          d: "That clip has no sound to measure it by, so it's placed to the second, not to the frame. Check the lips on the timeline.",
        },
        mic_saltos: {
          t: (nombre: string) => `${nombre} lost audio during the recording`,
          d: 'The device stopped recording for some moments. Where it is missing, the cut keeps the camera audio: listen to those stretches on the timeline.',
        },
        mic_plano_sin_medir: {
          t: (nombre: string) => `${nombre} couldn't be synced with some speech shots`,
          d: "Those shots keep the camera audio, because a microphone that's off is worse than none.",
        },
        mic_volver_a_analizar: {
          t: (nombre: string) => `${nombre} needs a new analysis to be placed on all its speeches`,
          d: 'This project was analyzed with an earlier version. Analyze it again and each shot is measured on its own. Until then, those shots keep the camera audio.',
        },
        mic_plano_reanalizar: {
          t: (nombre: string) => `${nombre} lost audio inside a speech shot`,
          d: 'Placing it needs its copy prepared again. Analyze again and it will be placed. Until then, that shot keeps the camera audio.',
        },
        mic_sin_espacio: {
          t: (nombre: string) => `${nombre}: not enough disk space to prepare it`,
          d: "It wasn't placed in the cut and your original file is untouched. Free up space on the project drive and analyze again.",
        },
        mic_copia_fallida: {
          t: (nombre: string) => `${nombre}: its copy at the camera's clock rate could not be prepared`,
          d: "It wasn't placed in the cut and your original file is untouched. The analysis log says why; analyze again to try once more.",
        },
        discurso_pieza_falta: {
          t: (nombre: string) => `${nombre}: a piece of a speech you marked can't be found`,
          d: 'Connect the drive or remove it from the speech.',
        },
        ediciones_sin_clip: {
          t: (n: string) =>
            n === '1' ? '1 change you made by hand is for a clip that is no longer in the project' : `${n} changes you made by hand are for clips that are no longer in the project`,
          d: 'Nothing was deleted: if you moved the footage, add the folder that holds it now in Footage and each change goes back to its clip.',
        },
        discursos_ilegibles: {
          t: (nombre: string) => `${nombre}: part of the speeches you marked couldn't be read`,
          d: "Those speeches don't go into the cut and the file was left as it was, nothing deleted. Send us the log from Help.",
        },
        angulo_marcado_sin_sincronia: {
          t: (nombre: string) => `${nombre} couldn't be synced with the speech you marked`,
          d: "It filmed the same moment from another camera, but the audio doesn't confirm the sync. Its shots stay as Corvelle chose them, not stacked over the speech: if you want it as an angle, place it by hand.",
        },
        discursos_sin_reconocedor: {
          t: () => 'No speeches were looked for: mark the speech by hand',
          d: 'This computer has no speech recognition in the project’s language, so nothing was transcribed and no speech could be looked for. Mark it by hand: on the speech’s clip, choose “Change to speech clip”.',
        },
      },
    },
    buscar: {
      boton: 'Search',
      tip: 'Search what was said|Type a word or a phrase and see where in the footage it was said.|⌘F',
      titulo: 'Search what was said',
      campo: 'A word or a phrase',
      ayuda: "Type what you remember hearing. Capitals and accents don't matter.",
      cuenta: (n: number, c: number) => `${n} ${n === 1 ? 'result' : 'results'} in ${c} ${c === 1 ? 'clip' : 'clips'}`,
      tope: (n: number) => `Showing the first 200 of ${n}. Type more to narrow it down.`,
      nada: (texto: string) => `Nothing matches \u201c${texto}\u201d in the transcript.`,
      nadaSub: 'Try another word or fewer words. The transcript is automatic and may have written what you heard differently.',
      cubre: 'Also covered by:',
      cubreTip: 'See this angle|The timeline goes to the same instant on this camera.|',
      cubreDudosa: "Uncertain time|This camera's clock isn't reliable: it may show a different instant.|",
      dudosa: 'unclear',
      dudosaTip: "Unclear|The transcript wasn't sure about this phrase. Listen before trusting the text.|",
      aprox: 'approximate position',
      aproxTip: "Approximate position|This audio wasn't confirmed to the frame against the video. The jump may land a few seconds early or late.|",
      sinVideo: 'no video at that instant',
      sinVideoTip: 'No video|No camera was recording when this was said. The audio is in the microphones folder.|',
      sinUbicar: 'not placed in the event',
      sinUbicarTip: "Not placed|It wasn't confirmed when in the event this audio plays.|",
      falta: "The clip isn't connected.",
      ir: 'Go and play|The timeline goes to this instant and plays it.|Enter',
      copiar: 'Copy reference|Copies the clip name, the time and the phrase.|',
      copiarTodos: 'Copy all',
      copiado: (n: number) => (n === 1 ? 'Reference copied' : `${n} references copied`),
      cargando: 'Reading the transcript…',
      parcial: (n: number, total: number) => `${n} of ${total} videos transcribed. You can already search them.`,
      sinTexto: 'This project has no transcript',
      sinTextoSub: "It was analyzed without speeches, so what is said wasn't transcribed. To search, analyze again and say there are speeches.",
      soloMic: 'Searching microphone audio only: the cameras were analyzed without a transcript.',
      sinReconocedor: (idioma: string) => `This computer has no speech recognition in ${idioma}, so what is said wasn't transcribed.`,
      analizar: 'Analyze again|Opens Analyze again with what you already chose. The analysis starts when you confirm it.|',
      cerrar: 'Close|Closes the search.|esc',
      fallo: "The transcript couldn't be read. Nothing was lost: try again.",
      reintentar: 'Try again',
      mic: (nombre: string) => `Microphone ${nombre}`,
    },
  },
};
