// What the page says of the door it runs in: folders and files by their typed path (beside the picker, and in place
// of one where no display can show it), and the path of a file or folder where no file manager opens.

export const es = {
  ruta: {
    etiqueta: 'Ruta de la carpeta',
    etiquetaArchivo: 'Ruta del archivo',
    ejemplo: '/media/tarjeta/DCIM',
    ejemploVarias: 'Una ruta por línea: /media/tarjeta/DCIM',
    usar: 'Usar',
    relativa: 'Escribe la ruta entera, desde «/» (por ejemplo /home/ana/Boda).',
    noHay: (rutas: string[]) => (rutas.length === 1 ? `No hay nada en ${rutas[0]}: revisa la ruta.` : `No hay nada en ${rutas.join(', ')}: revisa las rutas.`),
    sinPantalla: 'Aquí no hay pantalla para el selector: escribe o pega la ruta entera.',
    cancelar: 'Cancelar',
  },
  archivoEn: {
    titulo: 'Dónde está',
    sinGestor: 'Aquí no se pudo abrir el gestor de archivos. Copia la ruta para abrirla en tu editor o en tus carpetas.',
    copiar: 'Copiar la ruta',
    copiada: 'Ruta copiada',
    cerrar: 'Cerrar',
  },
};

export const en: typeof es = {
  ruta: {
    etiqueta: 'Folder path',
    etiquetaArchivo: 'File path',
    ejemplo: '/media/card/DCIM',
    ejemploVarias: 'One path a line: /media/card/DCIM',
    usar: 'Use',
    relativa: 'Type the whole path, starting at “/” (for example /home/ana/Wedding).',
    noHay: (rutas: string[]) => (rutas.length === 1 ? `There is nothing at ${rutas[0]}: check the path.` : `There is nothing at ${rutas.join(', ')}: check the paths.`),
    sinPantalla: 'There is no display here for the picker: type or paste the whole path.',
    cancelar: 'Cancel',
  },
  archivoEn: {
    titulo: 'Where it is',
    sinGestor: 'The file manager could not be opened here. Copy the path to open it in your editor or your folders.',
    copiar: 'Copy the path',
    copiada: 'Path copied',
    cerrar: 'Close',
  },
};
