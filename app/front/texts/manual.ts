// The guide the help screen shows in the page: the road from the footage to the editor, step by step, and what to
// do when something is not working. Each section a title and its paragraphs.

export const es = {
  manual: {
    cerrar: 'Cerrar la guía',
    secciones: [
      {
        titulo: '1. Un proyecto nuevo',
        parrafos: [
          'Pulsa «Nuevo proyecto» y suelta las carpetas de las cámaras y de las grabadoras en la ventana, elígelas con «Elegir carpetas…» o escribe o pega su ruta en el campo de abajo (una por línea). En un navegador, la ruta escrita es la manera de sumarlas.',
          'Corvelle separa cámaras y micrófonos y cuenta los videos. Nombra cada cámara, di si hay discursos y en qué idioma, y pulsa «Analizar». La primera vez te pide la carpeta donde guardar los proyectos.',
        ],
      },
      {
        titulo: '2. El análisis',
        parrafos: [
          'Corvelle lee cada clip, sincroniza cámaras y grabadoras, busca los discursos y mide la calidad de cada momento. La píldora de arriba dice en qué va y cuánto falta, una vez que lo sabe medir.',
          'Es el paso largo. Cuando termina, el proyecto se abre en la mesa.',
        ],
      },
      {
        titulo: '3. La mesa',
        parrafos: [
          'La mesa muestra el corte: «Seleccionados» es lo que vas a editar, «Rechazados» lo que quedó fuera, «Completa» todo el material y «Hora real» cada cámara en el momento en que grabó.',
          'Haz clic en un clip para verlo. Pasa un trozo de rechazados a seleccionados, o al revés, y revisa los discursos y los avisos en sus paneles. Cada cambio se guarda solo y se puede deshacer.',
        ],
      },
      {
        titulo: '4. Exportar',
        parrafos: [
          'Pulsa «Exportar» y elige Premiere Pro o DaVinci Resolve y las secuencias. Corvelle escribe el archivo XML en la carpeta del proyecto; «Mostrar el archivo XML» te lleva a él o, donde no se puede abrir el gestor de archivos, te da su ruta para copiarla.',
        ],
      },
      {
        titulo: 'Si algo no anda',
        parrafos: [
          'Cada trabajo deja su registro en la carpeta «registros» del proyecto. Ayuda › «Informar un problema…» prepara un mensaje a soporte sobre el proyecto abierto.',
          'Si una carpeta no se puede leer, revisa que el disco siga conectado y que tengas permiso para leerla.',
        ],
      },
    ],
  },
};

export const en: typeof es = {
  manual: {
    cerrar: 'Close the guide',
    secciones: [
      {
        titulo: '1. A new project',
        parrafos: [
          'Click “New project” and drop the camera and recorder folders on the window, choose them with “Choose folders…”, or type or paste their path in the field below (one a line). In a browser, the typed path is the way to add them.',
          'Corvelle tells cameras from microphones and counts the videos. Name each camera, say whether there are speeches and in which language, and click “Analyze”. The first time it asks for the folder to keep projects in.',
        ],
      },
      {
        titulo: '2. The analysis',
        parrafos: [
          'Corvelle reads every clip, syncs cameras and recorders, finds the speeches and measures the quality of every moment. The pill at the top says how far it is and, once it can measure it, how long is left.',
          'It is the long step. When it ends, the project opens on the workbench.',
        ],
      },
      {
        titulo: '3. The workbench',
        parrafos: [
          'The workbench shows the cut: “Selects” is what you will edit, “Rejected” what was left out, “Full” all the footage and “Real time” each camera at the time it shot.',
          'Click a clip to watch it. Move a piece from Rejected to Selects, or back, and review the speeches and the notices in their panels. Every change is saved as you go and can be undone.',
        ],
      },
      {
        titulo: '4. Export',
        parrafos: [
          'Click “Export” and choose Premiere Pro or DaVinci Resolve and the sequences. Corvelle writes the XML file in the project folder; “Show the XML file” takes you to it or, where no file manager can be opened, gives you its path to copy.',
        ],
      },
      {
        titulo: 'If something is not working',
        parrafos: [
          'Every job leaves its log in the project’s “registros” folder. Help › “Report a Problem…” prepares a message to support about the open project.',
          'If a folder cannot be read, check that its disk is still connected and that you may read it.',
        ],
      },
    ],
  },
};
