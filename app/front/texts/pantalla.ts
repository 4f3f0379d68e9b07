// Texts of the workbench screen: header, strips, resize edges, the sequence tabs, the camera toggles and the
// analysis pill. Tips are "title|description|keys" (newlines split description lines).
import type { Forma } from './tipos.ts';

/** A count of clips, "1 clip" for one (the word is the same in both languages). */
const nClips = (n: number) => `${n} ${n === 1 ? 'clip' : 'clips'}`;

const talVez = (v: string | undefined, f: (x: string) => string) => (v ? f(v) : '');

export const es = {
  mesa: {
    pantalla: {
      ayuda: 'Ayuda|Recorrido guiado y atajos de teclado.|?',
      sonido: 'Sonidos de Corvelle|Clics y avisos de la app.',
      discursos: 'Discursos',
      porRevisar: (n: number) => `${n} por revisar`,
      discursosTip: 'Discursos|Revisa los posibles discursos y decide cuáles entran enteros|D',
      resumen: 'Ver resumen',
      resumenTip: 'Ver resumen|Se habilita cuando termina el análisis.',
      resumenListo: 'Ver resumen|Qué hizo Corvelle y qué quedó afuera, antes de exportar.',
      resumenEspera: 'Ver resumen|Se habilita cuando Corvelle termine de analizar y de preparar tu corte.',
      resumenCola: 'Ver resumen|Este proyecto espera su turno. Se habilita cuando Corvelle termine de preparar tu corte.',
      resumenSinCorte: 'Ver resumen|Todavía no hay un corte listo. Se habilita cuando Corvelle lo prepare.',
      exportar: 'Exportar',
      exportarTip: 'Exportar|Se habilita cuando termina el análisis.',
      exportarListo: 'Exportar|Elige el programa, las secuencias y los cuadros por segundo.',
      exportarEspera: 'Exportar|Se habilita cuando Corvelle termine de analizar y de preparar tu corte.',
      exportarCola: 'Exportar|Este proyecto espera su turno. Se habilita cuando Corvelle termine de preparar tu corte.',
      exportarSinCorte: 'Exportar|Todavía no hay un corte listo. Se habilita cuando Corvelle lo prepare.',
      clips: 'Clips',
      corte: 'Corte',
      corteInfo: 'Lo que entra en el corte, siempre a la vista aunque bajes por el panel: se compara mientras mueves los controles.',
      visorVacio: 'Elige un fragmento para verlo',
      masInfo: 'Más información',
      revisaste: (vistos: number, total: number) => `Revisaste ${vistos} de ${total} en el visor.`,
      aprendido: (teclas: string[]) => `${teclas.join(' o ')} ${teclas.length > 1 ? 'hacen' : 'hace'} lo mismo`,
      vacio: {
        espera: 'Todavía no hay fragmentos|Van apareciendo mientras avanza el análisis.',
        nada: 'Este análisis no dejó fragmentos|Terminó sin encontrar fragmentos en este material. Puedes volver a analizar con otras opciones.',
        rearmar: 'Este corte no tiene fragmentos|Es de una versión anterior. Se vuelve a preparar con lo que ya se analizó.',
      },
      borde: 'Cambiar el ancho|Arrastra el borde.\nDoble clic: vuelve al tamaño original.',
      divisor: 'Cambiar el alto de la línea de tiempo|Arrastra el borde.\nDoble clic: vuelve al tamaño original.',
      maximizar: 'Pantalla completa|Agranda este panel a toda la ventana. Funciona con el mouse encima de cualquier panel.|`',
      minimizar: 'Volver al tamaño normal||`, esc',
      secuencias: 'Secuencias',
      secuenciasInfo:
        'Cinco formas de ver el mismo material. Completa, Seleccionados y Mis cambios se exportan al final con esos mismos nombres; Rechazados, como «Rechazados» lo que casi entra y «Sin usar» el resto. Hora real es sólo para revisar. Al cambiar de secuencia, el cabezal se queda en el mismo clip.',
      vistas: {
        hora: {
          nom: 'Hora real',
          sub: 'Orden cronológico',
          info: 'Cada cámara a la hora en que filmó: ves qué grababa cada una al mismo tiempo. Los huecos sin grabar se comprimen. Con más de 3 cámaras, cada cámara ocupa una sola pista (elegido en color, rechazado en gris) para que entren todas. Es para mirar: no se exporta.',
        },
        completa: {
          nom: 'Completa',
          sub: 'Todo el material',
          info: 'Todos los clips completos, pegados en el orden en que se filmaron. Arriba (V2) lo elegido, abajo (V1) lo rechazado. Se exporta como «Completa».',
        },
        seleccionados: {
          nom: 'Seleccionados',
          sub: 'El corte para editar',
          info: 'Sólo lo elegido, pegado en el orden del corte. Es lo que vas a editar; se exporta como «Seleccionados».',
        },
        rechazados: {
          nom: 'Rechazados',
          sub: 'Lo que quedó afuera',
          info: 'Sólo lo que quedó afuera, pegado. Ideal para repasar y rescatar. Se exporta como «Rechazados» lo que casi entra y como «Sin usar» el resto.',
        },
        cambios: {
          nom: 'Mis cambios',
          sub: 'Lo que decidiste tú',
          info: 'Sólo lo que cambiaste a mano, en dorado, pegado en el orden en que se filmó. Arriba (V2) lo que pasaste a Seleccionados, abajo (V1) lo que mandaste a Rechazados. Se exporta como «Mis cambios».',
        },
      },
      camaras: 'Cámaras ',
      camarasInfo: (n: number) =>
        `El ojo muestra u oculta una cámara en todas las secuencias, para ver completo el material de una sola. No borra nada. ⌥ clic: deja esa cámara sola. Teclas 1 a ${n}: lo mismo sin el mouse.`,
      camaraTip: (camara: string, tecla: string) =>
        `${camara}|Clic: mostrar u ocultar.\nMantén apretado y pasa por otras: hace lo mismo con todas.\n⌥ clic: deja sólo esta.|${tecla}`,
      pildora: {
        preparando: (pct: string | undefined, quedan: string | undefined, clips: number, material: string) =>
          `Preparando el análisis${talVez(pct, (p) => ` ${p} %`)}${talVez(quedan, (q) => ` · quedan ~${q}`)} · ${nClips(clips)} · ${material} de material`,
        listo: (clips: number, material: string) => `Listo · ${nClips(clips)} · ${material} de material`,
        esperan: (n: number) => `Listo. ${n} ${n === 1 ? 'discurso espera' : 'discursos esperan'} tu OK`,
        confirmando: (clips: number, material: string) => `Confirmando… · ${nClips(clips)} · ${material} de material`,
        previa: 'Vista previa rápida',
        fina: 'Análisis fino',
        enPausa: 'En pausa · ',
        detenido: 'Detenido · ',
        previaLista: 'Vista previa lista',
        previaHecha: (clips: number, material: string) => `Vista previa lista · ${nClips(clips)} · ${material} de material`,
        completo: 'Análisis completo',
        avance: (prefijo: string, fase: string, pct: string, hechos: number, clips: number, quedan: string | undefined) =>
          `${prefijo}${fase} ${pct} % · ${hechos}/${clips}${talVez(quedan, (q) => ` · quedan ~${q}`)}`,
        pausa: 'Pausa',
        seguir: 'Seguir',
        volver: 'Volver a analizar',
        analizando: 'Analizando',
        armando: 'Preparando tu corte',
        anterior: (clips: number, material: string) => `Corte de una versión anterior · ${nClips(clips)} · ${material} de material`,
        corteListo: 'Corte listo',
        rearmar: 'Actualizar',
        rearmarTip:
          'Actualizar tu corte|Este corte se preparó con una versión anterior y los controles todavía no lo cambian. Se vuelve a preparar con lo que ya se analizó; si la última preparación no terminó bien, se arma completo y tarda más. Puedes pausarlo.',
        trabajo: (prefijo: string, etapa: string, pct: string | undefined, quedan: string | undefined) =>
          `${prefijo}${etapa}${talVez(pct, (p) => ` ${p} %`)}${talVez(quedan, (q) => `, quedan ~${q}`)}`,
      },
    },
  },
};

export const en: Forma<typeof es> = {
  mesa: {
    pantalla: {
      ayuda: 'Help|Guided tour and keyboard shortcuts.|?',
      sonido: 'Corvelle sounds|App clicks and alerts.',
      discursos: 'Speeches',
      porRevisar: (n: number) => `${n} to review`,
      discursosTip: 'Speeches|Review possible speeches and decide which go in whole|D',
      resumen: 'View summary',
      resumenTip: 'View summary|Enabled when the analysis finishes.',
      resumenListo: 'View summary|What Corvelle did and what was left out, before you export.',
      resumenEspera: 'View summary|Enabled when Corvelle finishes analyzing and preparing your cut.',
      resumenCola: 'View summary|This project is waiting its turn. Enabled when Corvelle finishes preparing your cut.',
      resumenSinCorte: "View summary|There's no cut yet. Enabled once Corvelle prepares it.",
      exportar: 'Export',
      exportarTip: 'Export|Enabled when the analysis finishes.',
      exportarListo: 'Export|Choose the program, the sequences and the frames per second.',
      exportarEspera: 'Export|Enabled when Corvelle finishes analyzing and preparing your cut.',
      exportarCola: 'Export|This project is waiting its turn. Enabled when Corvelle finishes preparing your cut.',
      exportarSinCorte: "Export|There's no cut yet. Enabled once Corvelle prepares it.",
      clips: 'Clips',
      corte: 'Cut',
      corteInfo: 'What goes into the cut, always in view even if you scroll the panel: compare it while you move the controls.',
      visorVacio: 'Pick a fragment to see it',
      masInfo: 'More information',
      revisaste: (vistos: number, total: number) => `You reviewed ${vistos} of ${total} in the viewer.`,
      aprendido: (teclas: string[]) => `${teclas.join(' or ')} ${teclas.length > 1 ? 'do' : 'does'} the same`,
      vacio: {
        espera: 'No fragments yet|They show up as the analysis moves forward.',
        nada: 'This analysis left no fragments|It finished without finding fragments in this footage. You can analyze again with other options.',
        rearmar: 'This cut has no fragments|It comes from an earlier version. It gets prepared again from what was already analyzed.',
      },
      borde: 'Resize|Drag the edge.\nDouble-click: back to the original size.',
      divisor: 'Resize the timeline|Drag the edge.\nDouble-click: back to the original size.',
      maximizar: 'Full screen|Enlarges this panel to the whole window. Works with the mouse over any panel.|`',
      minimizar: 'Back to normal size||`, esc',
      secuencias: 'Sequences',
      secuenciasInfo:
        'Five ways to see the same footage. Full, Selects and My changes are exported at the end with those same names; Rejected, as “Rejected” for the near misses and “Unused” for the rest. Real time is for reviewing only. When you switch sequence, the playhead stays on the same clip.',
      vistas: {
        hora: {
          nom: 'Real time',
          sub: 'Chronological order',
          info: "Each camera at the time it shot: you see what each one was recording at the same moment. Gaps with no recording are compressed. With more than 3 cameras, each camera takes a single track (picked in color, rejected in gray) so they all fit. It's for viewing only: it isn't exported.",
        },
        completa: {
          nom: 'Full',
          sub: 'All the footage',
          info: 'Every clip in full, joined in the order they were shot. Picked on top (V2), rejected below (V1). Exported as “Full”.',
        },
        seleccionados: {
          nom: 'Selects',
          sub: 'The cut to edit',
          info: 'Only what was picked, joined in the order of the cut. This is what you will edit; exported as “Selects”.',
        },
        rechazados: {
          nom: 'Rejected',
          sub: 'What was left out',
          info: 'Only what was left out, joined. Ideal to review and rescue. The near misses are exported as “Rejected” and the rest as “Unused”.',
        },
        cambios: {
          nom: 'My changes',
          sub: 'What you decided',
          info: 'Only what you changed by hand, in gold, joined in the order it was shot. On top (V2) what you moved to Selects, below (V1) what you sent to Rejected. Exported as “My changes”.',
        },
      },
      camaras: 'Cameras ',
      camarasInfo: (n: number) =>
        `The eye shows or hides a camera in every sequence, to see one camera's footage in full. It deletes nothing. ⌥ click: leaves only that camera. Keys 1 to ${n}: the same without the mouse.`,
      camaraTip: (camara: string, tecla: string) =>
        `${camara}|Click: show or hide.\nHold and sweep over others: does the same to all of them.\n⌥ click: leaves only this one.|${tecla}`,
      pildora: {
        preparando: (pct: string | undefined, quedan: string | undefined, clips: number, material: string) =>
          `Getting ready to analyze${talVez(pct, (p) => ` ${p}%`)}${talVez(quedan, (q) => ` · ~${q} left`)} · ${nClips(clips)} · ${material} of footage`,
        listo: (clips: number, material: string) => `Done · ${nClips(clips)} · ${material} of footage`,
        esperan: (n: number) => `Done. ${n} ${n === 1 ? 'speech needs' : 'speeches need'} your review`,
        confirmando: (clips: number, material: string) => `Confirming… · ${nClips(clips)} · ${material} of footage`,
        previa: 'Quick preview',
        fina: 'Fine analysis',
        enPausa: 'Paused · ',
        detenido: 'Stopped · ',
        previaLista: 'Preview ready',
        previaHecha: (clips: number, material: string) => `Preview ready · ${nClips(clips)} · ${material} of footage`,
        completo: 'Full analysis',
        avance: (prefijo: string, fase: string, pct: string, hechos: number, clips: number, quedan: string | undefined) =>
          `${prefijo}${fase} ${pct}% · ${hechos}/${clips}${talVez(quedan, (q) => ` · ~${q} left`)}`,
        pausa: 'Pause',
        seguir: 'Resume',
        volver: 'Analyze again',
        analizando: 'Analyzing',
        armando: 'Preparing your cut',
        anterior: (clips: number, material: string) => `Cut from an earlier version · ${nClips(clips)} · ${material} of footage`,
        corteListo: 'Cut ready',
        rearmar: 'Update',
        rearmarTip:
          "Update your cut|This cut was prepared with an earlier version and the controls don't change it yet. It's prepared again from what was already analyzed; if the last preparation didn't finish, it's built in full, which takes longer. You can pause it.",
        trabajo: (prefijo: string, etapa: string, pct: string | undefined, quedan: string | undefined) =>
          `${prefijo}${etapa}${talVez(pct, (p) => ` ${p}%`)}${talVez(quedan, (q) => `, ~${q} left`)}`,
      },
    },
  },
};
