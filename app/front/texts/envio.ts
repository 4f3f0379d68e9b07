// Texts of the cut-ready screen, its contact sheet and shot viewer, and the export step.
import type { Forma } from './tipos.ts';
import { numeroTexto, textoReloj, type Idioma } from './formatos.ts';

/** A duration as whole hours and minutes ("2 h 5 min", "45 min"), at least one minute. */
export function horasMinutos(segundos: number, idioma: Idioma): string {
  const n = Math.max(1, Math.round(segundos / 60));
  const h = Math.floor(n / 60);
  const m = n % 60;
  const partes: string[] = [];
  if (h > 0) partes.push(`${numeroTexto(h, idioma)} h`);
  if (m > 0 || h === 0) partes.push(`${m} min`);
  return partes.join(' ');
}

/**
 * A duration to the second as the trust report writes it ("1 h 2 min", "5 min 27 s", "36 s"): the summary gives the
 * report's own figure.
 */
export function duracionInforme(segundos: number): string {
  const x = Math.round(Math.max(0, segundos));
  const h = Math.floor(x / 3600);
  const m = Math.floor((x % 3600) / 60);
  if (h > 0) return `${h} h ${m} min`;
  if (m > 0) return `${m} min ${x % 60} s`;
  return `${x} s`;
}

const n_ = (n: number) => numeroTexto(n, 'es');
/** "a, b y c" / "a, b and c". */
const lista = (xs: string[], y: string) => (xs.length < 2 ? xs.join('') : `${xs.slice(0, -1).join(', ')} ${y} ${xs[xs.length - 1]}`);
const nEn = (n: number) => numeroTexto(n, 'en');

export const es = {
  corteListo: 'Corte listo',
  volverMesa: 'Volver a la mesa',
  exportar: 'Exportar',
  premiereAbierto: 'Premiere debe estar abierto con tu proyecto. Si está cerrado, el corte se importa al abrirlo.',
  soloSumaste: (n: number) => `Solo lo que sumaste (${n_(n)})`,
  sinNuevos: 'No hay fragmentos nuevos para mandar.',
  actualizaAntes: 'Actualiza el corte antes de mandarlo.',
  mandasteSumados: (secuencia?: string) => `Mandaste a Premiere lo que sumaste${secuencia ? `: ${secuencia}` : ''}.`,
  volverInicio: 'Volver al inicio',
  enOrden: 'El corte en orden, por cámara',
  discursoProtegido: 'Discurso protegido',
  nadaSeBorra: 'Nada se borra: lo que casi entra queda en Rechazados y el resto en Sin usar',
  mostrarFinder: 'Mostrar en Finder',
  enviando: 'Enviando…',
  enviadoPremiere: 'Ya está en Premiere',
  ahorro: (material: string, mesa: string, ahorro: string) =>
    `Revisaste ${material} de material en ${mesa} de mesa: unas ${ahorro} menos que verlo entero a mano.`,
  enviadoDonde: (proyecto: string) =>
    `En la carpeta «Corvelle · ${proyecto}», dentro de Secuencias: Seleccionados, lo que casi entra en Rechazados y el resto en Sin usar.`,
  hoja: {
    titulo: 'Revisa la selección',
    todos: 'Todos',
    elegidos: 'Seleccionados',
    afuera: 'Rechazados',
    todasCamaras: 'Todas las cámaras',
    ayuda: {
      todos: 'Clip a clip, en el orden en que se filmó: con número, los seleccionados (su lugar en el corte); en gris, los rechazados y por qué. Clic para ver un plano.',
      elegidos: 'En el orden en que quedan en el corte. Clic para verlo.',
      afuera: 'Agrupados por el motivo por el que se rechazaron. Clic para verlo.',
    },
    // The shots as the cut plays them (a stacked block is one), the fragments as the workbench counts them (every
    // angle of a block is one) when they differ, and the length as the workbench and the export dialog give it.
    resumen: (planos: number, segundos: number, enteros: number, fragmentos = planos) =>
      `${planos === 1 ? '1 plano' : `${n_(planos)} planos`}${fragmentos > planos ? ` · ${n_(fragmentos)} fragmentos con los ángulos apilados` : ''} · ${textoReloj(segundos)}${enteros ? ` · ${n_(enteros)} ${enteros === 1 ? 'discurso entero' : 'discursos enteros'}` : ''}`,
    preparando: (n: number, total: number) => `Preparando miniaturas… ${n_(n)} de ${n_(total)}`,
    discurso: 'Discurso entero',
    cerrar: 'Cerrar',
    elegido: 'Seleccionado',
    vacio: 'No hay planos con este filtro.',
    camara: 'Cámara',
    anterior: 'Anterior',
    siguiente: 'Siguiente',
    posicion: (n: number, total: number) => `${n_(n)} de ${n_(total)}`,
    reproducir: 'Reproducir',
    pausar: 'Pausar',
    espacio: 'espacio',
    linea: 'Línea de tiempo del clip',
    enElCorte: 'En el corte',
    ocupado: 'Disponible cuando termine el trabajo en curso',
    material: 'Material completo',
    materialAyuda: 'Todo lo filmado, en orden de grabación: en color lo que entró, en gris lo que quedó afuera. Toca un plano para verlo.',
  },
  grupos: {
    movido: 'Movidos o con un golpe de cámara',
    imagen: 'Desenfocados, oscuros o quemados',
    menos_interesante: 'Menos interesantes que otras tomas',
    desenfocado: 'Desenfocados',
    luz: 'Mala luz: quemados u oscuros',
    sin_gente: 'Sin gente en cuadro',
    sin_candidatos: 'Sin tomas que aprovechar',
    limite_por_clip: 'Sobraban tomas del mismo clip',
    no_se_pudo_leer: 'No se pudo leer',
    muy_corto: 'Muy cortos',
    ya_en_discurso: 'Ya van en el discurso',
    fuera_de_tramo: 'No era el mejor fragmento',
    separado: 'Separado del plano anterior',
    quitado: 'Quitados a mano',
    calidad: 'Calidad de la escena',
  },
  hizo: {
    titulo: 'Lo que hizo Corvelle',
    microfonos: (n: number) => `sincronizó ${n_(n)} ${n === 1 ? 'micrófono' : 'micrófonos'}`,
    discursos: (n: number) => `protegió ${n_(n)} ${n === 1 ? 'discurso' : 'discursos'}`,
    camaras: (n: number) => `alternó ${n_(n)} cámaras`,
    ajuste: (nombre: string) => `ajuste ${nombre}`,
    rescates: (n: number) => `${n_(n)} ${n === 1 ? 'rescate tuyo' : 'rescates tuyos'}`,
    local: 'nada salió de tu Mac',
  },
  afuera: {
    titulo: 'Qué quedó afuera',
    cuentas: (v: number, total: number, n: number, r: number) =>
      `${n_(v)} de ${n_(total)} videos en el corte · ${n_(n)} fragmentos aprovechados de ${n_(r)} revisados`,
    barra: (n: number, m: number) => `${n_(n)} dentro, ${n_(m)} afuera`,
    tiempo: (material: number, tiempo: number) => `${duracionInforme(material)} de material revisados en ${duracionInforme(tiempo)}`,
    ver: (grupo: string) => `Ver solo: ${grupo}`,
    hizoLugar: (detalle: string) => `Tu último cambio a mano sacó del corte, para hacerle lugar, ${detalle}.`,
    quitar: '× quitar filtro',
    cortos: {
      movido: 'Movido',
      desenfocado: 'Desenfocado',
      luz: 'Luz',
      sin_gente: 'Sin gente',
      menos_interesante: 'Menos interesante',
      sin_candidatos: 'Sin candidatos',
      limite_por_clip: 'Límite por clip',
      no_se_pudo_leer: 'No se pudo leer',
      muy_corto: 'Muy corto',
      ya_en_discurso: 'Ya va en el discurso',
      fuera_de_tramo: 'No era el mejor fragmento',
      separado: 'Separado del plano anterior',
      quitado: 'Quitado a mano',
      calidad: 'Calidad de la escena',
    },
    ajustes: { estricto: 'Más estricto', permisivo: 'Más permisivo', personalizado: 'Personalizado' },
  },
  ajustar: { actualizando: (pct: number) => `Actualizando el corte… ${pct} %` },
  mesa: {
    exportar: {
      titulo: 'Exportar',
      programa: '¿A qué programa?',
      pronto: 'Pronto',
      secuencias: 'Secuencias',
      fpsTitulo: 'Cuadros por segundo de las secuencias',
      destinos: [
        { k: 'premiere', nom: 'Premiere Pro', sub: 'Abre las secuencias en el proyecto abierto.', pronto: false },
        { k: 'resolve', nom: 'DaVinci Resolve', sub: 'Entra con un clic en su menú de scripts.', pronto: false },
        { k: 'fcp', nom: 'Final Cut Pro', sub: 'Biblioteca con proyectos.', pronto: true },
        { k: 'xml', nom: 'Otro programa', sub: 'Archivo XML / EDL estándar.', pronto: true },
      ],
      recomendada: 'recomendada',
      cuadros: (fps: number) => `${n_(fps)} cuadros/s`,
      clips: (n: number) => `${n_(n)} ${n === 1 ? 'clip' : 'clips'}`,
      mezcla: (n: number) => `Tu material mezcla ${n_(n)} velocidades. Recomendamos la que más usaste; los demás clips se adaptan solos y no se pierde nada.`,
      pierden: (n: number, fps: number, mas: number[]) =>
        `Tu material mezcla ${n_(n)} velocidades. A ${n_(fps)} cuadros/s, los clips a ${lista(mas.map(n_), 'y')} cuadros/s pierden cuadros: elige ${n_(Math.max(...mas))} para no perder ninguno.`,
      lenta: 'Los de 50 o 60 suelen ser para cámara lenta.',
      ocultas: (letras: string) => `Las cámaras ocultas (${letras}) también se exportan: ocultar es sólo para mirar.`,
      desconectados: (n: number) =>
        `${n === 1 ? '1 video está' : `${n_(n)} videos están`} en un disco desconectado. Conéctalo antes de exportar para que no aparezcan sin conexión.`,
      disco: {
        titulo: (clips: number, microfonos: boolean) =>
          clips === 0
            ? 'Falta el audio de los micrófonos'
            : `${clips === 1 ? 'Falta 1 clip' : `Faltan ${n_(clips)} clips`} del corte${microfonos ? ' y el audio de los micrófonos' : ''}`,
        micMovida: 'La carpeta de los micrófonos no está donde estaba: se movió o se borró.',
        offline: (programa: string) => `Si exportas igual, lo que falta va a aparecer sin conexión en ${programa}.`,
        reintentar: 'Conectar y reintentar',
        igual: 'Exportar igual',
        buscando: 'Buscando…',
        todavia: 'Todavía no aparece. Revisa que esté bien conectado y vuelve a intentar.',
      },
      pendTitulo: (n: number) => `${n === 1 ? 'Queda 1 posible discurso' : `Quedan ${n_(n)} posibles discursos`} sin revisar`,
      pendCuerpo: 'Si exportas así: los sugeridos entran enteros al corte; los dudosos quedan en Rechazados.',
      pendRevisar: 'Revisar ahora',
      pendExportar: 'Exportar así',
      nuevaVersion:
        'Ya enviaste este corte. Si lo mandas otra vez se crea una secuencia nueva con versión (v2, v3…): lo que ya está en el proyecto no se borra.',
      retenido: 'Tu último cambio está guardado; el corte se vuelve a preparar cuando termine el análisis. Si exportas ahora, va el corte anterior.',
      sinAsentar: 'El último ajuste no llegó al motor. Se exporta el corte que el motor tiene, que puede diferir de lo que ves en la mesa.',
      reintentar: 'Reintentar',
      reintentando: 'Reintentando…',
      confirmando: 'Confirmando…',
      reintentoFallo: 'No se pudo. Puedes exportar igual o volver a intentarlo.',
      enviar: (n: number, programa: string) => `Enviar ${n_(n)} ${n === 1 ? 'secuencia' : 'secuencias'} a ${programa}`,
      cancelar: 'Cancelar',
      volver: 'Volver a la mesa',
      esperando: 'Esperando a Premiere',
      exportado: 'Listo: tu corte está exportado',
      pendiente: 'Tu corte quedó listo y se importa solo cuando abras Premiere con un proyecto.',
      instalarConector: 'Instalar el conector',
      sinConector:
        'El conector de Premiere no está instalado: se instala solo con Creative Cloud al abrir Corvelle. Tu corte quedó guardado y no se perdió nada. Abre Creative Cloud, vuelve a abrir Corvelle y el corte entra solo en Premiere.',
      falloTitulo: 'No se pudo exportar',
      intacto: 'Tu corte sigue intacto en Corvelle.',
      rechazado: 'Premiere no pudo importar el corte.',
      sinRespuesta: 'El motor no respondió.',
      reemplazo: (proyecto: string) => `Este envío reemplazó al corte de «${proyecto}», que también esperaba a Premiere: expórtalo de nuevo después.`,
      mostrarXml: 'Mostrar el archivo XML',
      armar: 'Preparar tu corte',
      ayudaResolve:
        'DaVinci Resolve puede estar abierto o cerrado. No deja que otro programa le mande el corte: queda listo y lo traes con un clic en su menú de scripts.',
      resolveMenuTitulo: 'Falta un clic en DaVinci Resolve',
      resolveMenu:
        'Tu corte quedó listo y no se perdió nada. En DaVinci Resolve, con tu proyecto abierto, elige Workspace › Scripts › Corvelle: entra con sus carpetas ordenadas.',
      abrirResolve: 'Abrir DaVinci Resolve',
      como: '¿Cómo funciona?',
      ocultarGuia: 'Ocultar',
      mostrarScript: 'Mostrar el script en Finder',
      reemplazoResolve: (proyecto: string) =>
        `Este envío reemplazó al corte de «${proyecto}» en el menú de DaVinci Resolve. Si todavía no lo trajiste, expórtalo de nuevo después.`,
      guia: {
        titulo: 'Cómo entra tu corte en DaVinci Resolve',
        intro: 'Primero envía desde aquí: Corvelle deja tu corte listo en el menú de scripts de DaVinci Resolve. Después:',
        pasos: (proyecto: string) => [
          'Abre DaVinci Resolve y el proyecto donde quieres el corte, o crea uno nuevo.',
          'Elige el menú Workspace › Scripts › Corvelle. Si usas DaVinci Resolve en español: Espacio de trabajo › Scripts › Corvelle.',
          `En unos segundos aparece en el Media Pool la carpeta «Corvelle · ${proyecto}» con Videos (una carpeta por cámara), Audio de micrófonos y, en Secuencias, las líneas de tiempo que elegiste. Con mucho material puede tardar un poco más. Si vuelves a elegir Corvelle, no se duplica nada.`,
          '¿No aparece Corvelle en Scripts? Cierra y vuelve a abrir DaVinci Resolve. Si lo instalaste desde la App Store, puede que no lo vea: instala el de la web de Blackmagic Design.',
        ],
      },
      fueron: (lista: string) => `Secuencias enviadas: ${lista}.`,
      soloSeleccionados: 'Este motor todavía no arma las demás secuencias ni elige los cuadros por segundo: se envió el corte (Seleccionados).',
    },
  },
};

export const en: Forma<typeof es> = {
  corteListo: 'Cut ready',
  volverMesa: 'Back to the workbench',
  exportar: 'Export',
  premiereAbierto: "Premiere must be open with your project. If it's closed, the cut imports when you open it.",
  soloSumaste: (n: number) => `Only what you added (${nEn(n)})`,
  sinNuevos: 'No new fragments to send.',
  actualizaAntes: 'Update the cut before sending it.',
  mandasteSumados: (secuencia?: string) => `You sent what you added to Premiere${secuencia ? `: ${secuencia}` : ''}.`,
  volverInicio: 'Back to Home',
  enOrden: 'The cut in order, by camera',
  discursoProtegido: 'Protected speech',
  nadaSeBorra: 'Nothing is deleted: near misses stay in Rejected and the rest in Unused',
  mostrarFinder: 'Show in Finder',
  enviando: 'Sending…',
  enviadoPremiere: "It's in Premiere",
  ahorro: (material: string, mesa: string, ahorro: string) =>
    `You reviewed ${material} of footage in ${mesa} at the workbench: about ${ahorro} less than watching it all by hand.`,
  enviadoDonde: (proyecto: string) => `In the “Corvelle · ${proyecto}” bin, inside Sequences: Selects, near misses in Rejected and the rest in Unused.`,
  hoja: {
    titulo: 'Review the selection',
    todos: 'All',
    elegidos: 'Selects',
    afuera: 'Rejected',
    todasCamaras: 'All cameras',
    ayuda: {
      todos: 'Every clip in shooting order. Numbered: the selects, with their place in the cut. In gray: the rejected ones, with the reason. Click a shot to watch it.',
      elegidos: 'In the order they appear in the cut. Click to watch.',
      afuera: 'Grouped by why they were rejected. Click to watch.',
    },
    resumen: (planos: number, segundos: number, enteros: number, fragmentos = planos) =>
      `${planos === 1 ? '1 shot' : `${nEn(planos)} shots`}${fragmentos > planos ? ` · ${nEn(fragmentos)} fragments with the stacked angles` : ''} · ${textoReloj(segundos)}${enteros ? ` · ${nEn(enteros)} whole ${enteros === 1 ? 'speech' : 'speeches'}` : ''}`,
    preparando: (n: number, total: number) => `Preparing thumbnails… ${nEn(n)} of ${nEn(total)}`,
    discurso: 'Whole speech',
    cerrar: 'Close',
    elegido: 'Select',
    vacio: 'No shots with this filter.',
    camara: 'Camera',
    anterior: 'Previous',
    siguiente: 'Next',
    posicion: (n: number, total: number) => `${nEn(n)} of ${nEn(total)}`,
    reproducir: 'Play',
    pausar: 'Pause',
    espacio: 'space',
    linea: 'Clip timeline',
    enElCorte: 'In the cut',
    ocupado: 'Available when the current job finishes',
    material: 'Full footage',
    materialAyuda: 'Everything you shot, in recording order: in color what made it in, in gray what was left out. Click a segment to watch it.',
  },
  grupos: {
    movido: 'Shaky or with a camera bump',
    imagen: 'Out of focus, too dark or blown out',
    menos_interesante: 'Less interesting than other takes',
    desenfocado: 'Out of focus',
    luz: 'Bad light: blown out or too dark',
    sin_gente: 'Nobody in frame',
    sin_candidatos: 'No usable takes',
    limite_por_clip: 'Too many takes from the same clip',
    no_se_pudo_leer: 'Could not be read',
    muy_corto: 'Too short',
    ya_en_discurso: 'Already in the speech',
    fuera_de_tramo: 'Not the best fragment',
    separado: 'Kept apart from the previous shot',
    quitado: 'Removed by you',
    calidad: 'Scene quality',
  },
  hizo: {
    titulo: 'What Corvelle did',
    microfonos: (n: number) => `synced ${nEn(n)} ${n === 1 ? 'microphone' : 'microphones'}`,
    discursos: (n: number) => `protected ${nEn(n)} ${n === 1 ? 'speech' : 'speeches'}`,
    camaras: (n: number) => `alternated ${nEn(n)} cameras`,
    ajuste: (nombre: string) => `${nombre} setting`,
    rescates: (n: number) => `${nEn(n)} of your ${n === 1 ? 'rescue' : 'rescues'}`,
    local: 'nothing left your Mac',
  },
  afuera: {
    titulo: 'What was left out',
    cuentas: (v: number, total: number, n: number, r: number) =>
      `${nEn(v)} of ${nEn(total)} videos in the cut · ${nEn(n)} fragments used out of ${nEn(r)} reviewed`,
    barra: (n: number, m: number) => `${nEn(n)} in, ${nEn(m)} out`,
    tiempo: (material: number, tiempo: number) => `${duracionInforme(material)} of footage reviewed in ${duracionInforme(tiempo)}`,
    ver: (grupo: string) => `Show only: ${grupo}`,
    hizoLugar: (detalle: string) => `To make room for your last change by hand, ${detalle} left the cut.`,
    quitar: '× clear filter',
    cortos: {
      movido: 'Shaky',
      desenfocado: 'Out of focus',
      luz: 'Lighting',
      sin_gente: 'No people',
      menos_interesante: 'Less interesting',
      sin_candidatos: 'No usable take',
      limite_por_clip: 'Per-clip limit',
      no_se_pudo_leer: 'Could not be read',
      muy_corto: 'Too short',
      ya_en_discurso: 'Already in the speech',
      fuera_de_tramo: 'Not the best fragment',
      separado: 'Kept apart from the previous shot',
      quitado: 'Removed by you',
      calidad: 'Scene quality',
    },
    ajustes: { estricto: 'Stricter', permisivo: 'More permissive', personalizado: 'Custom' },
  },
  ajustar: { actualizando: (pct: number) => `Updating the cut… ${pct}%` },
  mesa: {
    exportar: {
      titulo: 'Export',
      programa: 'Which program?',
      pronto: 'Soon',
      secuencias: 'Sequences',
      fpsTitulo: 'Frames per second of the sequences',
      destinos: [
        { k: 'premiere', nom: 'Premiere Pro', sub: 'Opens the sequences in the open project.', pronto: false },
        { k: 'resolve', nom: 'DaVinci Resolve', sub: 'Comes in with one click in its scripts menu.', pronto: false },
        { k: 'fcp', nom: 'Final Cut Pro', sub: 'Library with projects.', pronto: true },
        { k: 'xml', nom: 'Another program', sub: 'Standard XML / EDL file.', pronto: true },
      ],
      recomendada: 'recommended',
      cuadros: (fps: number) => `${nEn(fps)} frames/s`,
      clips: (n: number) => `${nEn(n)} ${n === 1 ? 'clip' : 'clips'}`,
      mezcla: (n: number) => `Your footage mixes ${nEn(n)} speeds. We recommend the one you used most; the other clips adapt on their own and nothing is lost.`,
      pierden: (n: number, fps: number, mas: number[]) =>
        `Your footage mixes ${nEn(n)} speeds. At ${nEn(fps)} frames/s, the clips at ${lista(mas.map(nEn), 'and')} frames/s lose frames: choose ${nEn(Math.max(...mas))} to lose none.`,
      lenta: 'Those at 50 or 60 are usually meant for slow motion.',
      ocultas: (letras: string) => `Hidden cameras (${letras}) are exported too: hiding is only for viewing.`,
      desconectados: (n: number) =>
        `${n === 1 ? '1 video is' : `${nEn(n)} videos are`} on a disconnected drive. Connect it before exporting so they don't show as offline.`,
      disco: {
        titulo: (clips: number, microfonos: boolean) =>
          clips === 0
            ? 'The microphone audio is missing'
            : `${clips === 1 ? '1 clip in the edit' : `${nEn(clips)} clips in the edit`}${microfonos ? ' and the microphone audio are' : clips === 1 ? ' is' : ' are'} missing`,
        micMovida: 'The microphone folder is not where it was: it was moved or deleted.',
        offline: (programa: string) => `If you export anyway, what's missing will show as offline in ${programa}.`,
        reintentar: 'Connect and retry',
        igual: 'Export anyway',
        buscando: 'Checking…',
        todavia: "Still not found. Make sure it's connected properly and try again.",
      },
      pendTitulo: (n: number) => `${n === 1 ? '1 possible speech' : `${nEn(n)} possible speeches`} still unreviewed`,
      pendCuerpo: 'If you export now: suggested ones go in whole; unsure ones stay in Rejected.',
      pendRevisar: 'Review now',
      pendExportar: 'Export anyway',
      nuevaVersion: 'You already sent this cut. Sending it again creates a new versioned sequence (v2, v3…): what is already in the project is never deleted.',
      retenido: 'Your last change is saved; the cut is prepared again when the analysis finishes. If you export now, the previous cut goes out.',
      sinAsentar: "The last adjustment didn't reach the engine. The engine's cut is exported, which may differ from what you see on the workbench.",
      reintentar: 'Retry',
      reintentando: 'Retrying…',
      confirmando: 'Confirming…',
      reintentoFallo: "It didn't work. You can export anyway or try again.",
      enviar: (n: number, programa: string) => `Send ${nEn(n)} ${n === 1 ? 'sequence' : 'sequences'} to ${programa}`,
      cancelar: 'Cancel',
      volver: 'Back to the workbench',
      esperando: 'Waiting for Premiere',
      exportado: 'Done: your cut is exported',
      pendiente: 'Your cut is ready and imports on its own when you open Premiere with a project.',
      instalarConector: 'Install the connector',
      sinConector:
        "The Premiere connector isn't installed: it installs itself through Creative Cloud when Corvelle opens. Your cut is saved and nothing was lost. Open Creative Cloud, reopen Corvelle and the cut goes into Premiere on its own.",
      falloTitulo: "Couldn't export",
      intacto: 'Your cut is still intact in Corvelle.',
      rechazado: "Premiere couldn't import the cut.",
      sinRespuesta: "The engine didn't respond.",
      reemplazo: (proyecto: string) => `This replaced the cut for “${proyecto}”, which was also waiting for Premiere: export it again later.`,
      mostrarXml: 'Show the XML file',
      armar: 'Prepare your cut',
      ayudaResolve:
        "DaVinci Resolve can be open or closed. It doesn't let other programs send it the cut: it's left ready and you bring it in with one click in its scripts menu.",
      resolveMenuTitulo: 'One click left in DaVinci Resolve',
      resolveMenu:
        'Your cut is ready and nothing was lost. In DaVinci Resolve, with your project open, choose Workspace › Scripts › Corvelle: it comes in with its bins in order.',
      abrirResolve: 'Open DaVinci Resolve',
      como: 'How does it work?',
      ocultarGuia: 'Hide',
      mostrarScript: 'Show the script in Finder',
      reemplazoResolve: (proyecto: string) =>
        `This replaced the cut for “${proyecto}” in the DaVinci Resolve menu. If you haven't brought it in yet, export it again later.`,
      guia: {
        titulo: 'How your cut gets into DaVinci Resolve',
        intro: 'First send from here: Corvelle leaves your cut ready in the DaVinci Resolve scripts menu. Then:',
        pasos: (proyecto: string) => [
          'Open DaVinci Resolve and the project where you want the cut, or create a new one.',
          'Choose Workspace › Scripts › Corvelle.',
          `In a few seconds the “Corvelle · ${proyecto}” bin shows up in the Media Pool with Videos (one bin per camera), Microphone audio and, in Sequences, the timelines you chose. With a lot of footage it can take a little longer. Choosing Corvelle again doesn't duplicate anything.`,
          "Corvelle isn't in Scripts? Quit and reopen DaVinci Resolve. If you installed it from the App Store, it may not see it: install the one from the Blackmagic Design website.",
        ],
      },
      fueron: (lista: string) => `Sequences sent: ${lista}.`,
      soloSeleccionados: "This engine doesn't build the other sequences or pick the frames per second yet: the cut (Selects) was sent.",
    },
  },
};
