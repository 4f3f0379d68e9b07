// The wizard's record of a project: what was dropped and what was asked, kept in the preferences by project so that
// a re-analysis opens on the same folders and answers.
import { fuenteAudio, type FuenteAudio, type GrupoMicro } from './soltado.ts';
import type { Idioma } from '../texts/formatos.ts';

export interface Borrador {
  nombre: string;
  camaras: { nombre: string; carpeta: string }[];
  idioma: Idioma;
  discursos: boolean | null;
  transcribir: boolean;
  secuencia: 'auto' | 'horizontal' | 'vertical';
  microfonos: string | null;
  frases: string | null;
  precision: 'rapida' | 'normal' | 'fina';
  previa: boolean;
  foco: boolean;
  audioCamara: boolean;
  hora: string | null;
  grabadoras: GrupoMicro[];
  sueltos: Record<string, string[]>;
  audios: string[];
  bases: string[];
}

export function borradorNuevo(idioma: Idioma): Borrador {
  return {
    nombre: '',
    camaras: [],
    idioma,
    discursos: null,
    transcribir: true,
    secuencia: 'auto',
    microfonos: null,
    frases: null,
    precision: 'normal',
    previa: true,
    foco: false,
    audioCamara: false,
    hora: null,
    grabadoras: [],
    sueltos: {},
    audios: [],
    bases: [],
  };
}

/** The microphone source of a record: its groups' source, else its one folder whole, else none. */
export function fuenteDeBorrador(b: Borrador): FuenteAudio | undefined {
  if (b.grabadoras.length) return fuenteAudio(b.grabadoras, b.bases, b.audios);
  return b.microfonos ? { carpeta: b.microfonos } : undefined;
}

/** Removes "=" from a camera name as it is typed or pasted: the engine takes cameras as name=folder. */
export const sinIgual = (x: string) => x.replace(/=/g, '');
