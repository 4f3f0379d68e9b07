// The catalogue of the current language, shared with every screen; Spanish until the root sets it.
import { createContext, useContext } from 'react';
import { textosPara, type Textos } from './index.ts';

export const ContextoTextos = createContext<Textos>(textosPara('es'));

export function useTextos(): Textos {
  return useContext(ContextoTextos);
}
