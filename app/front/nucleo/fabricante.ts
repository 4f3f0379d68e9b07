// The maker's settings: addresses of its pages and its support mail (deployment settings; these are placeholders).
import type { Idioma } from '../texts/formatos.ts';

export const FABRICANTE = {
  guia: { es: 'https://corvelle.invalid/es/guia', en: 'https://corvelle.invalid/en/guide' } as Record<Idioma, string>,
  privacidad: { es: 'https://corvelle.invalid/es/privacidad', en: 'https://corvelle.invalid/en/privacy' } as Record<Idioma, string>,
  terminos: { es: 'https://corvelle.invalid/es/terminos', en: 'https://corvelle.invalid/en/terms' } as Record<Idioma, string>,
  descarga: { es: 'https://corvelle.invalid/es/descargar', en: 'https://corvelle.invalid/en/download' } as Record<Idioma, string>,
  avisos: 'https://corvelle.invalid/licencias',
  soporte: 'soporte@corvelle.invalid',
} as const;
