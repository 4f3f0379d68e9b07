// Texts of the live view of a running analysis, and the engine's reasons for a shot it judged.
import type { Forma } from './tipos.ts';
import { numeroTexto } from './formatos.ts';

const n_ = (n: number) => numeroTexto(n, 'es');
const nEn = (n: number) => numeroTexto(n, 'en');
const signo = (g: number) => `${g > 0 ? '+' : ''}${g}`;

export const es = {
  ojos: {
    mirando: 'Lo que ve ahora',
    sinImagen: 'Abriendo el primer video…',
    personas: (n: number) => (n === 1 ? '1 persona' : `${n_(n)} personas`),
    nadie: 'Nadie en cuadro',
    giro: (grados: number) => `Lo endereza ${signo(grados)}°`,
    cortes: (n: number) => (n === 1 ? '1 cambio de escena' : `${n_(n)} cambios de escena`),
    movimiento: 'Movimiento',
    brillo: 'Luz',
    calidad: 'Imagen',
    caras: (n: number) => (n === 1 ? '1 cara' : `${n_(n)} caras`),
    mov: ['quieta', 'suave', 'movida', 'muy movida'],
    luz: ['oscura', 'bien', 'quemada'],
    sirve: 'Sirve',
    noSirve: 'No sirve',
    elegido: 'Elegido',
    afuera: 'Queda afuera',
    tramo: (entrada: string, salida: string) => `Entra ${entrada} · sale ${salida}`,
    idioma: 'Idioma',
    hoja: 'Lo último que juzgó',
    ultimos: (n: number) => `últimos ${n_(n)}`,
    vista: 'Vista',
    modos: { apagada: 'Sin vista', uno: 'Un clip', varios: 'Varios', ambos: 'Uno + varios' },
    modoAyuda: 'Un clip: video fluido, el análisis tarda cerca de un 10 % más. Varios: fotos, casi no cuesta. Sin vista: lo más rápido.',
    costo: {
      apagada: 'Lo más rápido: el análisis no comparte la Mac con nada.',
      uno: 'Video fluido · el análisis tarda cerca de un 10 % más.',
      varios: 'Fotos de cada clip · casi no afecta la velocidad (~1 %).',
      ambos: 'Video + fotos · el análisis tarda cerca de un 10 % más.',
    },
  },
  // Looked up by the engine's reason code or phrase; a phrase without an entry reads as it comes, so the Spanish
  // phrases need none here and only English words them.
  motivos: {
    blurry: 'desenfocado',
    slightly_blurry: 'algo desenfocado',
    too_dark: 'oscuro',
    overexposed: 'quemado',
    too_short: 'muy corto',
    error: 'ilegible',
    no_frames: 'ilegible',
  } as Record<string, string>,
};

export const en: Forma<typeof es> = {
  ojos: {
    mirando: 'What it sees now',
    sinImagen: 'Opening the first video…',
    personas: (n: number) => (n === 1 ? '1 person' : `${nEn(n)} people`),
    nadie: 'Nobody in frame',
    giro: (grados: number) => `Straightens it ${signo(grados)}°`,
    cortes: (n: number) => (n === 1 ? '1 scene change' : `${nEn(n)} scene changes`),
    movimiento: 'Movement',
    brillo: 'Light',
    calidad: 'Image',
    caras: (n: number) => (n === 1 ? '1 face' : `${nEn(n)} faces`),
    mov: ['still', 'smooth', 'shaky', 'very shaky'],
    luz: ['dark', 'good', 'blown out'],
    sirve: 'Usable',
    noSirve: 'Not usable',
    elegido: 'Chosen',
    afuera: 'Left out',
    tramo: (entrada: string, salida: string) => `In ${entrada} · out ${salida}`,
    idioma: 'Language',
    hoja: 'Latest decisions',
    ultimos: (n: number) => `last ${nEn(n)}`,
    vista: 'View',
    modos: { apagada: 'Off', uno: 'One clip', varios: 'Many', ambos: 'One + many' },
    modoAyuda: 'One clip: smooth video, analysis takes about 10% longer. Many: photos, almost free. Off: fastest.',
    costo: {
      apagada: 'Fastest: the analysis has the Mac to itself.',
      uno: 'Smooth video · analysis takes about 10% longer.',
      varios: 'A photo of each clip · barely affects speed (~1%).',
      ambos: 'Video + photos · analysis takes about 10% longer.',
    },
  },
  motivos: {
    blurry: 'out of focus',
    slightly_blurry: 'slightly out of focus',
    too_dark: 'too dark',
    overexposed: 'blown out',
    too_short: 'too short',
    error: 'unreadable',
    no_frames: 'unreadable',
    'movimiento brusco': 'sudden camera move',
    'cámara en movimiento': 'camera moving',
    desenfocado: 'out of focus',
    quemado: 'blown out',
    'todo negro': 'all black',
    'la luz cambia demasiado': 'light changes too much',
    'plano de transición (la cámara viaja)': 'transition shot (camera travelling)',
    'nadie en cuadro y la cámara viajando': 'nobody in frame, camera travelling',
    'cámara apoyada y desenfocada, no muestra nada': 'camera resting and out of focus',
    'no se pudo medir el tramo': "the stretch couldn't be measured",
  },
};
