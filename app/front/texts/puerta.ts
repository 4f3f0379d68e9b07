// What the page says of the door it runs in: folders and files by their typed path (beside the picker, and in place
// of one where no display can show it), and the path of a file or folder, or an address, where nothing opens it.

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
  direccionEn: {
    titulo: 'La dirección',
    tituloCorreo: 'La dirección de correo',
    sinNavegador: 'Aquí no se pudo abrir el navegador. Copia la dirección para abrirla en el tuyo.',
    sinCorreo: 'Aquí no se pudo abrir tu correo. Copia la dirección y el mensaje para enviarlo desde tu correo.',
    copiar: 'Copiar la dirección',
    copiada: 'Dirección copiada',
    mensaje: 'El mensaje',
    asunto: 'Asunto',
    copiarMensaje: 'Copiar el mensaje',
    mensajeCopiado: 'Mensaje copiado',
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
  direccionEn: {
    titulo: 'The address',
    tituloCorreo: 'The mail address',
    sinNavegador: 'The browser could not be opened here. Copy the address to open it in yours.',
    sinCorreo: 'Your mail could not be opened here. Copy the address and the message to send it from your mail.',
    copiar: 'Copy the address',
    copiada: 'Address copied',
    mensaje: 'The message',
    asunto: 'Subject',
    copiarMensaje: 'Copy the message',
    mensajeCopiado: 'Message copied',
    cerrar: 'Close',
  },
};
