// Texts of jobs, failures, missing disks and project space.
import type { Forma } from './tipos.ts';
import { numeroTexto } from './formatos.ts';

export const es = {
  mirando: (n: number) => `Mirando ${numeroTexto(n, 'es')} ${n === 1 ? 'clip' : 'clips'} por ti`,
  analisisBloque: 'Análisis',
  pausar: 'Pausar',
  cancelarTitulo: (nombre: string) => `¿Cancelar «${nombre}»?`,
  cancelarMensaje:
    'Se borra todo lo analizado hasta ahora y el proyecto sale de la lista. Tus videos no se tocan.\n\nVolverás a «Proyecto nuevo» con las mismas carpetas, para agregar o quitar lo que haga falta.',
  editarCamaras: 'Cámaras y audio',
  cancelarSi: 'Cancelar proyecto',
  cancelarNo: 'Seguir',
  noSePudoCancelar: 'No se pudo cancelar el proyecto.',
  retomar: 'Retomar',
  ahora: 'Ahora',
  restantes: 'restantes',
  calculando: 'Calculando…',
  podesCerrar: 'Puedes cerrar esta ventana. Te avisamos cuando esté listo.',
  pausado: 'En pausa. Retoma cuando quieras: no se pierde nada de lo hecho.',
  memoriaPausa:
    'Corvelle se detuvo un momento porque tu Mac se quedó casi sin memoria. Cierra algún programa que no uses y sigue solo. No se pierde nada.',
  cancelado: 'Cancelado.',
  cancelarProyecto: 'Cancelar proyecto…',
  reintentar: 'Reintentar',
  sinDisco: {
    uno: (disco: string) =>
      disco.startsWith('\\\\') ? `La carpeta de red «${disco}» no está conectada` : `La tarjeta o disco «${disco}» no está conectado`,
    varios: (lista: string) => `Las tarjetas o discos ${lista} no están conectados`,
    deCuantos: (disco: string, n: number) => `«${disco}» (${n} ${n === 1 ? 'clip' : 'clips'})`,
    faltan: (n: number, total: number) => `${n === 1 ? 'falta 1' : `faltan ${n}`} de ${total} clips`,
    conectar: (discos: number, todos: boolean) =>
      `${discos === 1 ? 'Conéctalo' : 'Conéctalos'} para ver y exportar ${todos ? 'los' : 'esos'} clips. No se perdió nada.`,
    movidos: (n: number, ademas: boolean) =>
      `${ademas ? 'Además, ' : ''}${n === 1 ? '1 clip no está donde estaba: se movió o se borró' : `${n} clips no están donde estaban: se movieron o se borraron`}.`,
    ponerlos: (n: number) =>
      n === 1 ? 'Vuelve a ponerlo donde estaba para verlo y exportarlo.' : 'Vuelve a ponerlos donde estaban para verlos y exportarlos.',
    y: 'y',
    buscar: 'Volver a buscar',
  },
  estados: {
    analizando: 'Analizando',
    armando: 'Preparando tu corte',
    pausado: 'En pausa',
    interrumpido: 'Interrumpido',
    enCola: 'En espera',
    discursos: 'Discursos por revisar',
    listo: 'Listo para enviar',
    falta: 'Sin analizar',
    error: 'Se detuvo por un error',
  },
  fases: {
    analizar: 'Analizar el material',
    armar: 'Preparar tu corte',
  },
  fallo: {
    seguir: 'Seguir analizando',
    rearmar: 'Volver a preparar',
    mostrar: 'Mostrar el disco',
    conectado: 'Ya lo conecté, seguir',
    sinCamara: 'Seguir sin esa cámara',
    cortado: {
      intacto: 'El trabajo se cortó. Tu corte anterior está intacto.',
      guardado: 'El trabajo se cortó. Lo ya analizado quedó guardado.',
    },
    notif: (nombre: string) => `${nombre}: se detuvo. Abre Corvelle para seguir.`,
    retomado: {
      analizar: 'El análisis se pausó al cerrar la app y siguió solo al abrirla.',
      armar: 'La preparación se pausó al cerrar la app y siguió solo al abrirla.',
    },
    intactoHasta: 'Tu corte anterior está intacto hasta que termine.',
    suelto: {
      analizar: 'El análisis sigue trabajando desde antes de cerrar la app.',
      armar: 'La preparación sigue trabajando desde antes de cerrar la app.',
    },
    intacto: 'Tu corte anterior está intacto.',
    detener: 'Detenerlo',
    deteniendo: 'Deteniendo…',
    forzar: 'Forzar el cierre',
    noSeDetuvo: {
      intacto: 'No se detuvo. Si fuerzas el cierre, tu corte anterior queda intacto.',
      guardado: 'No se detuvo. Si fuerzas el cierre, lo ya analizado queda guardado.',
    },
    noConfirmado:
      'No pudimos confirmar que ese proceso sea de Corvelle. Cierra y vuelve a abrir la app. Si sigue igual, reinicia la Mac.',
    corteAnterior: 'Corte anterior',
    anteriorIntacto: 'La última preparación no terminó: esto es tu corte anterior, intacto.',
  },
};

export const en: Forma<typeof es> = {
  mirando: (n: number) => `Looking at ${numeroTexto(n, 'en')} ${n === 1 ? 'clip' : 'clips'} for you`,
  analisisBloque: 'Analysis',
  pausar: 'Pause',
  cancelarTitulo: (nombre: string) => `Cancel \u201c${nombre}\u201d?`,
  cancelarMensaje:
    'Everything analyzed so far is deleted and the project leaves the list. Your videos are not touched.\n\nYou\u2019ll go back to \u201cNew project\u201d with the same folders, to add or remove what you need.',
  editarCamaras: 'Cameras and audio',
  cancelarSi: 'Cancel project',
  cancelarNo: 'Keep going',
  noSePudoCancelar: 'The project could not be canceled.',
  retomar: 'Resume',
  ahora: 'Now',
  restantes: 'left',
  calculando: 'Estimating…',
  podesCerrar: "You can close this window. We'll let you know when it's done.",
  pausado: 'Paused. Resume any time: nothing done so far is lost.',
  memoriaPausa:
    'Corvelle stopped for a moment because your Mac is almost out of memory. Close an app you are not using and it continues on its own. Nothing is lost.',
  cancelado: 'Canceled.',
  cancelarProyecto: 'Cancel project…',
  reintentar: 'Try again',
  sinDisco: {
    uno: (disco: string) =>
      disco.startsWith('\\\\') ? `The network folder \u201c${disco}\u201d is not connected` : `The card or drive \u201c${disco}\u201d is not connected`,
    varios: (lista: string) => `The cards or drives ${lista} are not connected`,
    deCuantos: (disco: string, n: number) => `\u201c${disco}\u201d (${n} ${n === 1 ? 'clip' : 'clips'})`,
    faltan: (n: number, total: number) => `${n} of ${total} clips ${n === 1 ? 'is' : 'are'} missing`,
    conectar: (discos: number, todos: boolean) =>
      `Connect ${discos === 1 ? 'it' : 'them'} to see and export ${todos ? 'the' : 'those'} clips. Nothing was lost.`,
    movidos: (n: number, ademas: boolean) =>
      `${ademas ? 'Also, ' : ''}${n === 1 ? '1 clip is not where it was: it was moved or deleted' : `${n} clips are not where they were: they were moved or deleted`}.`,
    ponerlos: (n: number) => (n === 1 ? 'Put it back where it was to see and export it.' : 'Put them back where they were to see and export them.'),
    y: 'and',
    buscar: 'Check again',
  },
  estados: {
    analizando: 'Analyzing',
    armando: 'Preparing your cut',
    pausado: 'Paused',
    interrumpido: 'Interrupted',
    enCola: 'Waiting',
    discursos: 'Speeches to review',
    listo: 'Ready to send',
    falta: 'Not analyzed',
    error: 'Stopped by an error',
  },
  fases: {
    analizar: 'Analyze the footage',
    armar: 'Prepare your cut',
  },
  fallo: {
    seguir: 'Keep analyzing',
    rearmar: 'Prepare again',
    mostrar: 'Show the drive',
    conectado: "It's connected, continue",
    sinCamara: 'Continue without that camera',
    cortado: {
      intacto: 'The job stopped. Your previous cut is intact.',
      guardado: 'The job stopped. What was already analyzed is saved.',
    },
    notif: (nombre: string) => `${nombre}: stopped. Open Corvelle to continue.`,
    retomado: {
      analizar: 'The analysis paused when the app closed and resumed on its own when you opened it.',
      armar: 'Preparing your cut paused when the app closed and resumed on its own when you opened it.',
    },
    intactoHasta: 'Your previous cut stays intact until it finishes.',
    suelto: {
      analizar: 'The analysis is still running from before the app closed.',
      armar: 'Preparing your cut is still running from before the app closed.',
    },
    intacto: 'Your previous cut is intact.',
    detener: 'Stop it',
    deteniendo: 'Stopping…',
    forzar: 'Force it to close',
    noSeDetuvo: {
      intacto: "It didn't stop. If you force it to close, your previous cut stays intact.",
      guardado: "It didn't stop. If you force it to close, what was already analyzed stays saved.",
    },
    noConfirmado:
      "We couldn't confirm that process belongs to Corvelle. Close and reopen the app. If nothing changes, restart your Mac.",
    corteAnterior: 'Previous cut',
    anteriorIntacto: "The last preparation didn't finish: this is your previous cut, intact.",
  },
};
