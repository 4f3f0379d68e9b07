// Texts of the speeches review, the cut summary, the trust report and the export (entered as their screens land).
import type { Forma } from './tipos.ts';

export const es = {
  analisisListo: 'Análisis listo',
  armarCorte: 'Preparar tu corte',
  discursosListos: (n: number) => (n === 1 ? '1 posible discurso listo para revisar' : `${n} posibles discursos listos para revisar`),
  discursosListosSub: 'Elígelos ahora: los enteros quedan protegidos en el corte.',
  discursosSigue: 'El análisis sigue con el resto. Lo que confirmes entra entero al corte.',
  discursosFin: 'Lo que confirmes entra entero al corte.',
  revisarDiscursos: 'Revisar discursos',
  revisarDiscursosTip: 'Revisar discursos|Abre el panel de discursos al costado de la mesa.|D',
  ahoraNo: 'Ahora no',
  ahoraNoTip: 'Ahora no|Cierra este aviso hasta que aparezcan discursos nuevos.',
};

export const en: Forma<typeof es> = {
  analisisListo: 'Analysis done',
  armarCorte: 'Prepare your cut',
  discursosListos: (n: number) => (n === 1 ? '1 possible speech ready to review' : `${n} possible speeches ready to review`),
  discursosListosSub: 'Choose now: the ones kept whole are protected in the cut.',
  discursosSigue: 'Analysis keeps going. Whatever you confirm goes into the cut whole.',
  discursosFin: 'Whatever you confirm goes into the cut whole.',
  revisarDiscursos: 'Review speeches',
  revisarDiscursosTip: 'Review speeches|Opens the speeches panel beside the workbench.|D',
  ahoraNo: 'Not now',
  ahoraNoTip: 'Not now|Hides this notice until new speeches show up.',
};
