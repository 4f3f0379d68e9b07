// The catalogue of the current language and the language itself, shared with every screen; Spanish until the root
// sets them.
import { createContext, useContext } from 'react';
import type { Idioma } from './formatos.ts';
import { textosPara, type Textos } from './index.ts';

export const ContextoTextos = createContext<Textos>(textosPara('es'));
export const ContextoIdioma = createContext<Idioma>('es');

export function useTextos(): Textos {
  return useContext(ContextoTextos);
}

export function useIdioma(): Idioma {
  return useContext(ContextoIdioma);
}
