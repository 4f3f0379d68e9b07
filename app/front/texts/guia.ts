// Texts of the guided tours: the step balloon, the help menu's entries and every step's title and text.
import type { Forma } from './tipos.ts';

export const es = {
  mesa: {
    guia: {
      paso: (n: number, total: number) => `Paso ${n} de ${total}`,
      atras: 'Atrás',
      saltar: 'Saltar',
      siguiente: 'Siguiente',
      empezar: 'Empezar',
      menu: { mesa: 'Recorrido de la mesa de trabajo', app: 'Introducción a Corvelle', atajos: 'Atajos de teclado' },
      introTip: 'Introducción a Corvelle|Vuelve a ver el recorrido guiado de esta pantalla.',
      app: {
        intro: {
          t: 'Bienvenido a Corvelle',
          d: 'En un minuto te muestro cómo funciona. Eliges el material y cómo analizarlo, y Corvelle te deja el corte listo para editar. Lo creativo queda para ti.',
        },
        camaras: {
          t: 'Tus cámaras',
          d: 'Una carpeta por cámara. Cada una toma su color, Corvelle detecta el modelo y te avisa si el material mezcla velocidades.',
        },
        discursos: {
          t: 'Los discursos',
          d: 'Si en el evento hubo discursos o brindis, dilo aquí: Corvelle los encuentra, te deja revisarlos y los que elijas entran enteros al corte.',
        },
        mic: {
          t: 'Micrófonos',
          d: 'Las grabadoras de audio aparecen aquí. Corvelle las sincroniza con las cámaras por el sonido y usa su audio en el corte.',
          dSin: 'Las grabadoras de audio también se sueltan aquí: aparecen en una sección propia, y Corvelle las sincroniza con las cámaras por el sonido y usa su audio en el corte.',
        },
        hora: {
          t: 'La hora correcta',
          d: 'Las cámaras se sincronizan solas escuchando el audio. Aquí dices cuál tenía la hora bien, o lo dejas en automática.',
          dSin: 'Las cámaras se sincronizan solas escuchando el audio. Cuando sumes dos o más cámaras, aparecerá entre los ajustes una opción para decir cuál tenía la hora bien, o dejarlo en automática.',
        },
        orientacion: {
          t: 'La orientación',
          d: 'Elige si el corte va horizontal o vertical, o deja que Corvelle lo decida por el material. Los clips girados se enderezan solos.',
        },
        analisis: {
          t: 'Cómo analizar',
          d: 'La vista previa rápida te muestra todo el material en un minuto. La precisión decide cuánto detalle mide el motor.',
        },
        analizar: {
          t: 'Analizar',
          d: 'Cuando esté todo, toca Analizar. Puedes seguir el análisis en vivo o cerrar la ventana: Corvelle te avisa cuando el corte está listo.',
        },
      },
      mesa: {
        intro: {
          t: 'Tu mesa de trabajo',
          d: 'Aquí revisas lo que eligió Corvelle y lo corriges a tu gusto. Nada de tu material se borra: cada cambio se puede deshacer.',
        },
        pildora: {
          t: 'El análisis',
          d: 'Esta píldora muestra el análisis y el armado del corte mientras trabajan. Puedes revisar desde ya: lo que falta se suma solo.',
        },
        tabs: {
          t: 'Cinco secuencias',
          d: 'Hora real muestra cada cámara a la hora en que filmó. Completa, Seleccionados, Rechazados y Mis cambios (sólo lo que cambiaste a mano) son las que exportas.',
        },
        tl: {
          t: 'La línea de tiempo',
          d: 'Arriba lo elegido, con el color de cada cámara. Abajo lo rechazado, en gris. Doble clic o arrastrar entre pistas suma o quita.',
        },
        herr: {
          t: 'Herramientas',
          d: 'El pincel maestro pinta varios clips de una pasada: el primero que tocas decide si suma o quita. Lo que haces a mano queda fijo, en dorado.',
        },
        visor: {
          t: 'El visor',
          d: 'Reproduce el corte desde el cabezal. Con el mouse sobre la línea de tiempo muestra el plano que señalas, con su sonido.',
        },
        panel: {
          t: 'El corte',
          d: 'Estos controles deciden qué entra: cuánto movimiento, desenfoque o luz aceptas y cuánto dura el corte. Mueve uno y el corte se rearma al momento.',
        },
        clips: {
          t: 'Tus clips',
          d: 'Todos los videos del proyecto, con su cámara, su duración y cuánto de cada uno entró al corte. Un clic lleva la línea de tiempo a ese clip.',
        },
        enviar: {
          t: 'Exportar',
          d: 'Cuando te guste, lleva el corte a tu editor. Se exporta como secuencias que puedes seguir cambiando allí.',
        },
        ayuda: {
          t: 'Cuando quieras',
          d: 'Este recorrido y los atajos de teclado están aquí, en Ayuda. Los atajos también con la tecla ?.',
        },
      },
    },
  },
};

export const en: Forma<typeof es> = {
  mesa: {
    guia: {
      paso: (n: number, total: number) => `Step ${n} of ${total}`,
      atras: 'Back',
      saltar: 'Skip',
      siguiente: 'Next',
      empezar: 'Get started',
      menu: { mesa: 'Workbench tour', app: 'Introduction to Corvelle', atajos: 'Keyboard shortcuts' },
      introTip: 'Introduction to Corvelle|Watch the guided tour of this screen again.',
      app: {
        intro: {
          t: 'Welcome to Corvelle',
          d: 'In a minute I will show you how it works. You choose the footage and how to analyze it, and Corvelle leaves your cut ready to edit. The creative part stays yours.',
        },
        camaras: {
          t: 'Your cameras',
          d: 'One folder per camera. Each one gets its own color, Corvelle detects the model and warns you if the footage mixes frame rates.',
        },
        discursos: {
          t: 'The speeches',
          d: 'If the event had speeches or toasts, say so here: Corvelle finds them, lets you review them, and the ones you pick go into the cut whole.',
        },
        mic: {
          t: 'Microphones',
          d: 'Audio recorders show up here. Corvelle syncs them with the cameras by their sound and uses their audio in the cut.',
          dSin: 'Audio recorders are dropped here too: they show up in a section of their own, and Corvelle syncs them with the cameras by their sound and uses their audio in the cut.',
        },
        hora: {
          t: 'The correct time',
          d: 'The cameras sync on their own by listening to the audio. Here you say which one had the right time, or leave it on automatic.',
          dSin: 'The cameras sync on their own by listening to the audio. Once you add two or more cameras, a setting appears among the options to say which one had the right time, or leave it on automatic.',
        },
        orientacion: {
          t: 'Orientation',
          d: 'Choose whether the cut is horizontal or vertical, or let Corvelle decide from the footage. Turned clips are straightened on their own.',
        },
        analisis: {
          t: 'How to analyze',
          d: 'The quick preview shows you all the footage in a minute. Precision decides how much detail the engine measures.',
        },
        analizar: {
          t: 'Analyze',
          d: 'When everything is in, click Analyze. You can watch the analysis live or close the window: Corvelle tells you when the cut is ready.',
        },
      },
      mesa: {
        intro: {
          t: 'Your workbench',
          d: 'This is where you review what Corvelle picked and correct it your way. None of your footage is deleted: every change can be undone.',
        },
        pildora: {
          t: 'The analysis',
          d: 'This pill shows the analysis and the building of the cut while they work. You can start reviewing now: what is missing joins on its own.',
        },
        tabs: {
          t: 'Five sequences',
          d: 'Real time shows each camera at the hour it was shot. Full, Selects, Rejected and My changes (only what you changed by hand) are the ones you export.',
        },
        tl: {
          t: 'The timeline',
          d: 'Above, what was chosen, in each camera\u2019s color. Below, what was rejected, in gray. Double-click or drag between tracks to add or remove.',
        },
        herr: {
          t: 'Tools',
          d: 'The master brush paints several clips in one pass: the first one you touch decides whether it adds or removes. What you do by hand stays fixed, in gold.',
        },
        visor: {
          t: 'The viewer',
          d: 'It plays the cut from the playhead. With the mouse over the timeline it shows the shot you point at, with its sound.',
        },
        panel: {
          t: 'The cut',
          d: 'These controls decide what goes in: how much movement, blur or light you accept and how long the cut runs. Move one and the cut rebuilds at once.',
        },
        clips: {
          t: 'Your clips',
          d: 'Every video of the project, with its camera, its length and how much of each went into the cut. A click takes the timeline to that clip.',
        },
        enviar: {
          t: 'Export',
          d: 'When you like it, take the cut to your editor. It goes out as sequences you can keep changing there.',
        },
        ayuda: {
          t: 'Whenever you want',
          d: 'This tour and the keyboard shortcuts are here, in Help. The shortcuts are also on the ? key.',
        },
      },
    },
  },
};
