// Texts of the workbench screen, viewer, clips list, live view and notices (entered as the screens that show them land).
import type { Forma } from './tipos.ts';
import { numeroTexto } from './formatos.ts';

const n_ = (n: number) => numeroTexto(n, 'es');
const nEn = (n: number) => numeroTexto(n, 'en');
const fragmentos = (n: number) => (n === 1 ? 'fragmento' : 'fragmentos');
const fragments = (n: number) => (n === 1 ? 'fragment' : 'fragments');
const nombresDe = (nombres: string) => nombres.split('|');

export const es = {
  mesa: {
    lienzo: {
      relojes: 'RELOJES DE CÁMARA',
      tiempoInicio: 'TIEMPO DESDE EL INICIO',
      vistaGeneral: 'VISTA GENERAL',
      sinCambios: 'Todavía no cambiaste nada a mano.',
      cambiosOcultos: 'Tus cambios están en cámaras que ocultaste.',
      secuencia: {
        completa: 'SECUENCIA COMPLETA',
        seleccionados: 'SECUENCIA SELECCIONADOS',
        rechazados: 'SECUENCIA RECHAZADOS',
        cambios: 'SECUENCIA MIS CAMBIOS',
        hora: '',
      },
      camara: (letra: string) => `Cámara ${letra}`,
      camaraGenerica: /^(?:Cámara|Camera) [A-Z]$/,
      elegidos: 'Seleccionados',
      rechazados: 'Rechazados',
      seleccionados: 'Seleccionados',
      plegada: 'plegada',
      fragmentos: (n: number) => `${n_(n)} ${n === 1 ? 'fragmento' : 'fragmentos'}`,
      deN: (n: number, total: number) => `${n_(n)} de ${n_(total)}`,
      discurso: 'DISCURSO',
      dudaDiscurso: '¿DISCURSO?',
      quitadoAMano: 'Quitado a mano',
      muyCorto: 'Muy corto',
      rechazado: 'Rechazado',
      grupos: {
        movido: 'Movido',
        desenfocado: 'Desenfocado',
        luz: 'Luz',
        menos_interesante: 'Menos interesante',
        sin_gente: 'Sin gente',
        limite_por_clip: 'Límite por video',
        sin_candidatos: 'Sin candidatos',
        quitado: 'Quitado a mano',
        corto: 'Muy corto',
        no_se_pudo_leer: 'No se pudo leer',
        muy_corto: 'Muy corto',
        ya_en_discurso: 'Ya va en el discurso',
        fuera_de_tramo: 'No era el mejor fragmento',
        separado: 'Separado del plano anterior',
      },
    },
    interaccion: {
      herramientas: [
        { h: 'sel', n: 'Selección', d: 'Elige, arrastra entre pistas y selecciona con un recuadro.', k: 'V' },
        { h: 'maestro', n: 'Pincel maestro', d: 'Invierte lo que tocas: el primer clip decide si el trazo suma o quita.\nMantén S para usarlo un momento.', k: 'B' },
        { h: 'sumar', n: 'Pincel que suma', d: 'Todo lo que tocas entra al corte y queda fijo.', k: '⇧B' },
        { h: 'quitar', n: 'Pincel que quita', d: 'Todo lo que tocas sale del corte y queda fijo.', k: '⌥B' },
        { h: 'mano', n: 'Mano', d: 'Arrastra para mover la línea de tiempo.', k: 'H' },
        { h: 'zoom', n: 'Zoom', d: 'Clic acerca.\n⌥ clic aleja.', k: 'Z' },
        { h: 'seguir', n: 'Seguir el análisis', d: '', k: 'F' },
      ],
      seguirOn: 'Encendido: la línea acompaña lo que se está analizando.',
      seguirOff: 'Apagado: la línea se queda donde la dejes.',
      chip: { quita: 'Pincel: quita', suma: 'Pincel: suma', maestroSuma: 'Pincel maestro: suma', maestroQuita: 'Pincel maestro: quita', maestro: 'Pincel maestro' },
      relojTip: (camara: string, corrimiento: string) => `${camara}, reloj ${corrimiento}`,
      tip: {
        camara: 'Cámara',
        hora: 'Hora',
        duracion: 'Duración',
        provisorio: ' (provisorio)',
        discurso: 'Discurso: entra entero, ningún control lo saca.',
        aMano: 'Sumado a mano: queda fijo.',
        elegido: 'Elegido por Corvelle.',
      },
    },
    toast: {
      seguiste: 'Seguiste donde quedaste',
      perfil: (nombre: string) => `Guardado como «${nombre}»: lo tienes en todos tus proyectos`,
      sumaste: (n: number) => `Sumaste ${n_(n)} ${fragmentos(n)}: quedan fijos aunque muevas los controles. ⌘Z deshace`,
      quitaste: (n: number) => `Quitaste ${n_(n)} ${fragmentos(n)}: quedan fijos aunque muevas los controles. ⌘Z deshace`,
      restablecidos: (n: number) => `${n === 1 ? 'Restablecido: vuelve' : `${n_(n)} restablecidos: vuelven`} a decidir Corvelle`,
      deshecho: 'Deshecho',
      rehecho: 'Rehecho',
      nadaDeshacer: 'Nada que deshacer',
      nadaRehacer: 'Nada que rehacer',
      hizoLugar: (detalle: string) => `Para hacerle lugar salieron del corte ${detalle}`,
      lugarDe: (segundos: string, archivo: string, grupo?: string) => `${segundos} de ${archivo}${grupo ? ` (${grupo})` : ''}`,
      anguloQuitado: (n: number) =>
        `${n === 1 ? 'Quitaste un ángulo' : `Quitaste ${n_(n)} ángulos`} del discurso: va a Sin usar y el discurso sigue entero con los demás. ⌘Z deshace`,
      protegidoQuitado: (n: number, m: number) =>
        `${n === 1 ? 'Quitaste un discurso' : `Quitaste ${n_(n)} discursos`}${m > 0 ? ` y ${n_(m)} ${fragmentos(m)} más` : ''}: normalmente los discursos entran enteros, pero queda como tú decidiste. ⌘Z deshace`,
      fijosPerdidos: (n: number) =>
        `${n === 1 ? 'Un fragmento fijado ya no existe' : `${n_(n)} fragmentos fijados ya no existen`}: se soltó`,
      unaCamara: 'Tiene que quedar al menos una cámara visible.',
      relojCorrido: (camara: string, corrimiento: string) => `Reloj de ${camara} corrido ${corrimiento}. ⌘Z deshace`,
      horaDe: (camara: string) => `La hora del día sale ahora de ${camara}`,
      relojNoGuardado: (camara: string) =>
        `No se pudo guardar el reloj de ${camara}: sigue corrido aquí, se reintenta al próximo cambio.`,
      rechazado: (motivo: string) => (motivo ? `Ese cambio no se aplicó. ${motivo}` : 'Ese cambio no se aplicó.'),
      relojDeHora: (camara: string) =>
        `${camara} es la cámara de hora: su reloj es la referencia. Para correrla, marca primero otra como la de hora correcta.`,
      sinFragmentos: (camara: string) => `${camara} no tiene fragmentos en esta secuencia: te llevo a «Completa».`,
      camaraSola: (camara: string) => `Sólo ${camara}. ⌥ clic otra vez: todas`,
      todasVisibles: 'Todas las cámaras visibles',
      camaraOculta: (camara: string) => `Ocultaste ${camara}: ves el resto completo. ⌥ clic: dejarla sola`,
      camaraVisible: (camara: string) => `${camara} se ve otra vez`,
      visibles: (lista: string) => `Visibles: ${lista}. ⌥ clic deja una sola`,
      seguirOn: 'La línea sigue al análisis',
      seguirOff: 'La línea se queda donde la dejes',
      altoAuto: 'Alto automático: todas las pistas entran justo',
      sinAsentar: 'No se pudo aplicar el cambio al corte. Se reintenta al soltar de nuevo.',
      retenido: 'Tu cambio queda guardado y se aplica al corte cuando el análisis termine.',
      pincel: (s: number, q: number) =>
        `${s > 0 && q > 0 ? `Sumaste ${n_(s)} y quitaste ${n_(q)}` : q > 0 ? `Quitaste ${n_(q)}` : `Sumaste ${n_(s)}`} con el pincel: quedan fijos. ⌘Z deshace`,
      skimOn: 'El visor sigue al mouse por la línea de tiempo',
      skimOff: 'El visor se queda quieto: muestra sólo el cabezal',
      angOn: '«Mismo momento» encendido: ves las otras cámaras de ese instante',
      angOff: '«Mismo momento» apagado',
      aHoraReal: 'Pasaste a Hora real para ver ese instante',
      angulo: (camara: string, anterior?: string) =>
        `Entra ${camara}${anterior ? ` en lugar de ${anterior}` : ''}: queda fija. ⌘Z deshace`,
      discursoManual: (nombres: string, p: number) => {
        const lista = nombresDe(nombres);
        const varios = lista.length > 1;
        const sumados =
          p > 0
            ? ` Corvelle sumó ${n_(p)} ${p === 1 ? `pedazo que ${varios ? 'los' : 'lo'} continúa` : `pedazos que ${varios ? 'los' : 'lo'} continúan`}: míralos en Discursos.`
            : '';
        return `${lista.map((x) => `«${x}»`).join(', ')} ${varios ? 'ahora son discursos' : 'ahora es un discurso'}.${sumados} ⌘Z deshace`;
      },
      discursoQuitado: (n: number) => `${n > 1 ? 'Ya no son discursos' : 'Ya no es un discurso'}: vuelve a decidir Corvelle. ⌘Z deshace`,
      discursoNoMarcado: 'No se pudo cambiar a discurso: no se guardó nada. Inténtalo de nuevo.',
      audioEnlazado: (n: number, archivo: string) =>
        `${n === 1 ? 'Clip enlazado' : `${n_(n)} clips enlazados`} a «${archivo}»: el corte usa ese audio. ⌘Z deshace`,
      enlaceQuitado: (n: number) => `${n === 1 ? 'Enlace quitado' : `${n_(n)} enlaces quitados`}: vuelve el audio de antes. ⌘Z deshace`,
      alineadoAMano: (archivo: string) => `«${archivo}» alineado a mano: el corte usa ese punto. ⌘Z deshace`,
    },
  },
};

export const en: Forma<typeof es> = {
  mesa: {
    lienzo: {
      relojes: 'CAMERA CLOCKS',
      tiempoInicio: 'TIME SINCE THE START',
      vistaGeneral: 'OVERVIEW',
      sinCambios: "You haven't changed anything by hand yet.",
      cambiosOcultos: 'Your changes are on cameras you hid.',
      secuencia: {
        completa: 'FULL SEQUENCE',
        seleccionados: 'SELECTS SEQUENCE',
        rechazados: 'REJECTED SEQUENCE',
        cambios: 'MY CHANGES SEQUENCE',
        hora: '',
      },
      camara: (letra: string) => `Camera ${letra}`,
      camaraGenerica: /^(?:Cámara|Camera) [A-Z]$/,
      elegidos: 'Selects',
      rechazados: 'Rejected',
      seleccionados: 'Selects',
      plegada: 'collapsed',
      fragmentos: (n: number) => `${nEn(n)} ${n === 1 ? 'fragment' : 'fragments'}`,
      deN: (n: number, total: number) => `${nEn(n)} of ${nEn(total)}`,
      discurso: 'SPEECH',
      dudaDiscurso: 'SPEECH?',
      quitadoAMano: 'Removed by hand',
      muyCorto: 'Too short',
      rechazado: 'Rejected',
      grupos: {
        movido: 'Shaky',
        desenfocado: 'Out of focus',
        luz: 'Light',
        menos_interesante: 'Less interesting',
        sin_gente: 'No people',
        limite_por_clip: 'Per-video limit',
        sin_candidatos: 'No candidates',
        quitado: 'Removed by hand',
        corto: 'Too short',
        no_se_pudo_leer: 'Could not be read',
        muy_corto: 'Too short',
        ya_en_discurso: 'Already in the speech',
        fuera_de_tramo: 'Not the best fragment',
        separado: 'Kept apart from the previous shot',
      },
    },
    interaccion: {
      herramientas: [
        { h: 'sel', n: 'Select', d: 'Pick, drag between tracks and select with a box.', k: 'V' },
        { h: 'maestro', n: 'Master brush', d: 'Flips what you touch: the first clip decides whether the stroke adds or removes.\nHold S to use it for a moment.', k: 'B' },
        { h: 'sumar', n: 'Add brush', d: 'Everything you touch goes into the cut and stays pinned.', k: '⇧B' },
        { h: 'quitar', n: 'Remove brush', d: 'Everything you touch leaves the cut and stays pinned.', k: '⌥B' },
        { h: 'mano', n: 'Hand', d: 'Drag to move the timeline.', k: 'H' },
        { h: 'zoom', n: 'Zoom', d: 'Click zooms in.\n⌥ click zooms out.', k: 'Z' },
        { h: 'seguir', n: 'Follow the analysis', d: '', k: 'F' },
      ],
      seguirOn: 'On: the timeline follows what is being analyzed.',
      seguirOff: 'Off: the timeline stays where you leave it.',
      chip: { quita: 'Brush: removes', suma: 'Brush: adds', maestroSuma: 'Master brush: adds', maestroQuita: 'Master brush: removes', maestro: 'Master brush' },
      relojTip: (camara: string, corrimiento: string) => `${camara}, clock ${corrimiento}`,
      tip: {
        camara: 'Camera',
        hora: 'Time',
        duracion: 'Duration',
        provisorio: ' (provisional)',
        discurso: 'Speech: goes in whole, no control takes it out.',
        aMano: 'Added by hand: stays pinned.',
        elegido: 'Picked by Corvelle.',
      },
    },
    toast: {
      seguiste: 'Picked up where you left off',
      perfil: (nombre: string) => `Saved as \u201c${nombre}\u201d: available in all your projects`,
      sumaste: (n: number) => `Added ${nEn(n)} ${fragments(n)}: pinned even if you move the controls. ⌘Z undoes`,
      quitaste: (n: number) => `Removed ${nEn(n)} ${fragments(n)}: pinned even if you move the controls. ⌘Z undoes`,
      restablecidos: (n: number) => `${n === 1 ? 'Reset: goes' : `${nEn(n)} reset: go`} back to Corvelle's decision`,
      deshecho: 'Undone',
      rehecho: 'Redone',
      nadaDeshacer: 'Nothing to undo',
      nadaRehacer: 'Nothing to redo',
      hizoLugar: (detalle: string) => `To make room, ${detalle} left the cut`,
      lugarDe: (segundos: string, archivo: string, grupo?: string) => `${segundos} of ${archivo}${grupo ? ` (${grupo})` : ''}`,
      anguloQuitado: (n: number) =>
        `You removed ${n === 1 ? 'an angle' : `${nEn(n)} angles`} of the speech: it goes to Unused and the speech stays whole with the others. ⌘Z undoes`,
      protegidoQuitado: (n: number, m: number) =>
        `${n === 1 ? 'You removed a speech' : `You removed ${nEn(n)} speeches`}${m > 0 ? ` and ${nEn(m)} more ${fragments(m)}` : ''}: speeches normally go in whole, but it stays as you decided. ⌘Z undoes`,
      fijosPerdidos: (n: number) =>
        `${n === 1 ? 'A pinned fragment no longer exists' : `${nEn(n)} pinned fragments no longer exist`}: released`,
      unaCamara: 'At least one camera has to stay visible.',
      relojCorrido: (camara: string, corrimiento: string) => `${camara} shifted ${corrimiento}. ⌘Z undoes`,
      horaDe: (camara: string) => `The time of day now comes from ${camara}`,
      relojNoGuardado: (camara: string) =>
        `Could not save ${camara}'s clock: it stays shifted here and will retry on the next change.`,
      rechazado: (motivo: string) => (motivo ? `That change wasn't applied. ${motivo}` : "That change wasn't applied."),
      relojDeHora: (camara: string) =>
        `${camara} is the clock camera: its clock is the reference. To shift it, first mark another one as the camera with the correct time.`,
      sinFragmentos: (camara: string) => `${camara} has no fragments in this sequence: taking you to \u201cFull\u201d.`,
      camaraSola: (camara: string) => `Only ${camara}. ⌥ click again: all`,
      todasVisibles: 'All cameras visible',
      camaraOculta: (camara: string) => `${camara} hidden: you see the rest in full. ⌥ click: show only this one`,
      camaraVisible: (camara: string) => `${camara} visible again`,
      visibles: (lista: string) => `Visible: ${lista}. ⌥ click leaves just one`,
      seguirOn: 'The timeline follows the analysis',
      seguirOff: 'The timeline stays where you leave it',
      altoAuto: 'Automatic height: all tracks fit exactly',
      sinAsentar: 'The change could not be applied to the cut. It will be retried on your next change.',
      retenido: 'Your change is saved and goes into the cut when the analysis finishes.',
      pincel: (s: number, q: number) =>
        `${s > 0 && q > 0 ? `Added ${nEn(s)} and removed ${nEn(q)}` : q > 0 ? `Removed ${nEn(q)}` : `Added ${nEn(s)}`} with the brush: pinned. ⌘Z undoes`,
      skimOn: 'The viewer follows the mouse along the timeline',
      skimOff: 'The viewer stays still: it shows only the playhead',
      angOn: '\u201cSame moment\u201d on: you see the other cameras at that instant',
      angOff: '\u201cSame moment\u201d off',
      aHoraReal: 'Switched to Real time to show that instant',
      angulo: (camara: string, anterior?: string) =>
        `${camara} comes in${anterior ? ` instead of ${anterior}` : ''}: pinned. ⌘Z undoes`,
      discursoManual: (nombres: string, p: number) => {
        const lista = nombresDe(nombres);
        const varios = lista.length > 1;
        const sumados =
          p > 0
            ? ` Corvelle added ${nEn(p)} ${p === 1 ? 'piece that continues' : 'pieces that continue'} ${varios ? 'them' : 'it'}: see them in Speeches.`
            : '';
        return `${lista.map((x) => `"${x}"`).join(', ')} ${varios ? 'are now speeches' : 'is now a speech'}.${sumados} ⌘Z undoes`;
      },
      discursoQuitado: (n: number) => `${n > 1 ? 'No longer speeches' : 'No longer a speech'}: Corvelle decides again. ⌘Z undoes`,
      discursoNoMarcado: "Couldn't change it to a speech: nothing was saved. Try again.",
      audioEnlazado: (n: number, archivo: string) =>
        `${n === 1 ? 'Clip linked' : `${nEn(n)} clips linked`} to \u201c${archivo}\u201d: the cut uses that audio. ⌘Z undoes`,
      enlaceQuitado: (n: number) => `${n === 1 ? 'Link removed' : `${nEn(n)} links removed`}: the previous audio is back. ⌘Z undoes`,
      alineadoAMano: (archivo: string) => `\u201c${archivo}\u201d aligned by hand: the cut uses that point. ⌘Z undoes`,
    },
  },
};
