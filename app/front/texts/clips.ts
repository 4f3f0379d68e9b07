// Texts of the workbench's clips list.
import type { Forma } from './tipos.ts';
import { numeroTexto } from './formatos.ts';

const n_ = (n: number) => numeroTexto(n, 'es');
const nEn = (n: number) => numeroTexto(n, 'en');

export const es = {
  mesa: {
    clips: {
      buscar: 'Buscar clip…',
      todas: 'Todas',
      nada: 'Nada coincide.',
      tabTip: (camara: string) => `${camara}|Clic: ver sólo los clips de esta cámara.\nMantén apretado y pasa por otras para sumarlas.`,
      detalles: 'Datos técnicos|Muestra en columnas los cuadros por segundo, la resolución, el códec y más.',
      info: 'Todos los videos del proyecto. Clic en uno y la línea de tiempo va a ese clip. Filtra por cámara o busca por nombre. Mientras analiza, cada fila muestra su estado. Ensancha el panel (o toca el botón de la derecha) para ver los datos técnicos de cada clip en columnas.',
      dec: ',',
      gb: 'GB',
      mb: 'MB',
      cols: {
        nombre: 'Nombre',
        dur: 'Duración',
        fps: 'Cuadros/s',
        res: 'Resolución',
        cam: 'Cámara',
        codec: 'Códec',
        hora: 'Hora',
        mbps: 'Mb/s',
        audio: 'Audio',
        mb: 'Tamaño',
        modelo: 'Modelo',
      },
      fpsDistinta: (fps: string) => `Velocidad distinta|La mayoría del material está a ${fps} cuadros por segundo.\nAl exportar se adapta sola.`,
      vfr: 'VFR|Cuadros por segundo variables, típico de los celulares.\nEl motor lo convierte solo.',
      lenta: 'Cámara lenta|Grabado más rápido de lo que se reproduce.',
      lentaTxt: (factor: string) => `lenta ×${factor}`,
      estado: {
        cola: 'En cola',
        analizando: (pct: number) => `Analizando ${n_(pct)} %`,
        provisorio: 'provisorio',
        listo: 'Listo',
        desconectado: 'Desconectado',
        ilegible: 'No se puede leer',
        incompleto: 'Puede estar incompleto',
        sinImagen: 'Sin imagen',
        elegidos: (n: number) => `${n_(n)} ${n === 1 ? 'elegido' : 'elegidos'}`,
        rechazados: (n: number) => `${n_(n)} ${n === 1 ? 'rechazado' : 'rechazados'}`,
        sinUsar: (n: number) => `${n_(n)} sin usar`,
      },
      filaTip: (nombre: string, falta: boolean, falla?: string) =>
        falta
          ? `${nombre}|El disco con este video está desconectado.|`
          : falla === 'ilegible'
            ? `${nombre}|Este archivo no se puede leer; puede estar incompleto. Cópialo de nuevo desde la tarjeta.|`
            : falla === 'sin_imagen'
              ? `${nombre}|Este archivo solo tiene sonido, no imagen (como una nota de voz): no entra en el corte.|`
              : falla === 'incompleto'
                ? `${nombre}|Puede estar incompleto; cópialo de nuevo desde la tarjeta.\nClic: la línea de tiempo va a este clip.|`
                : `${nombre}|Clic: la línea de tiempo va a este clip.|`,
    },
  },
};

export const en: Forma<typeof es> = {
  mesa: {
    clips: {
      buscar: 'Search clip…',
      todas: 'All',
      nada: 'Nothing matches.',
      tabTip: (camara: string) => `${camara}|Click: show only the clips from this camera.\nHold and sweep over others to add them.`,
      detalles: 'Technical data|Shows frames per second, resolution, codec and more in columns.',
      info: "Every video in the project. Click one and the timeline goes to that clip. Filter by camera or search by name. While analyzing, each row shows its state. Widen the panel (or click the button on the right) to see each clip's technical data in columns.",
      dec: '.',
      gb: 'GB',
      mb: 'MB',
      cols: {
        nombre: 'Name',
        dur: 'Duration',
        fps: 'Frames/s',
        res: 'Resolution',
        cam: 'Camera',
        codec: 'Codec',
        hora: 'Time',
        mbps: 'Mb/s',
        audio: 'Audio',
        mb: 'Size',
        modelo: 'Model',
      },
      fpsDistinta: (fps: string) => `Different speed|Most of the footage is at ${fps} frames per second.\nIt adapts by itself on export.`,
      vfr: 'VFR|Variable frames per second, typical of phones.\nThe engine converts it by itself.',
      lenta: 'Slow motion|Recorded faster than it plays back.',
      lentaTxt: (factor: string) => `slow ×${factor}`,
      estado: {
        cola: 'Queued',
        analizando: (pct: number) => `Analyzing ${nEn(pct)}%`,
        provisorio: 'provisional',
        listo: 'Ready',
        desconectado: 'Disconnected',
        ilegible: "Can't be read",
        incompleto: 'May be incomplete',
        sinImagen: 'No picture',
        elegidos: (n: number) => `${nEn(n)} chosen`,
        rechazados: (n: number) => `${nEn(n)} rejected`,
        sinUsar: (n: number) => `${nEn(n)} unused`,
      },
      filaTip: (nombre: string, falta: boolean, falla?: string) =>
        falta
          ? `${nombre}|The drive with this video is disconnected.|`
          : falla === 'ilegible'
            ? `${nombre}|This file can’t be read; it may be incomplete. Copy it again from the card.|`
            : falla === 'sin_imagen'
              ? `${nombre}|This file holds only sound, no picture (like a voice memo): it isn't in the cut.|`
              : falla === 'incompleto'
                ? `${nombre}|It may be incomplete; copy it again from the card.\nClick: the timeline goes to this clip.|`
                : `${nombre}|Click: the timeline goes to this clip.|`,
    },
  },
};
