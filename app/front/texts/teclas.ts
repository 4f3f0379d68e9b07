// Key symbols of the stored texts (⌘ ⌥ ⌃ ⇧ ↩ ⌫) written as key names, for systems other than the Mac.
import type { Idioma } from './formatos.ts';
import { conNombresDeTeclas } from '../nucleo/teclas.ts';

const CORRIDA = /[⌃⇧⌥⌘]+/g;

function nombres(corrida: string): string[] {
  const n: string[] = [];
  if (corrida.includes('⌘')) n.push('Ctrl');
  if (corrida.includes('⌥') || corrida.includes('⌃')) n.push('Alt');
  if (corrida.includes('⇧')) n.push('Shift');
  return n;
}

/** The text with its key symbols as names when `conNombres` (default: the page does not run on a Mac). */
export function textoTeclas(texto: string, conNombres = conNombresDeTeclas(), idioma: Idioma = 'es'): string {
  if (!conNombres) return texto;
  const t = texto.replace(/([⌃⇧⌥⌘]+) (?=clic)/g, '$1');
  return t
    .replace(CORRIDA, (corrida: string, desde: number, todo: string) => {
      const n = nombres(corrida);
      const antes = todo[desde - 1];
      const despues = todo[desde + corrida.length];
      const tras = todo[desde + corrida.length + 1];
      if (antes !== undefined && /\s/.test(antes) && despues !== undefined && '.,;:'.includes(despues) && (tras === undefined || /\s/.test(tras)))
        return n.join('+');
      if (despues !== undefined && !/\s/.test(despues)) return n.map((x) => `${x}+`).join('');
      return n.join('+');
    })
    .replace(/↩/g, 'Enter')
    .replace(/⌫/g, idioma === 'es' ? 'Retroceso' : 'Backspace');
}
