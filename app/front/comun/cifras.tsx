// A figure kept on one line with its "%": the Spanish space between them is a place to wrap, and "42" at a line's
// end with "%" alone below it reads as two things. The pieces are made once here for the page's own elements and
// for the ones the workbench's tips build by hand.
import type { ReactNode } from 'react';

// The whole figure, with its decimal comma or grouping (87,5 %, 1.200 %).
const CIFRA = /(\d+(?:[.,]\d+)*\s%)/;

/** The text in pieces: the odd ones are each a figure with its "%". */
export const partesCifras = (texto: string): string[] => texto.split(CIFRA);

/** The text with each figure and its "%" in an element that does not wrap. */
export function conCifras(texto: string): ReactNode[] {
  return partesCifras(texto).map((parte, i) =>
    i % 2 ? (
      <span className="cifra-unida" key={i}>
        {parte}
      </span>
    ) : (
      parte
    ),
  );
}

/** The same pieces as nodes, for an element filled by hand. */
export function nodosCifras(texto: string): (string | HTMLElement)[] {
  return partesCifras(texto).map((parte, i) => (i % 2 ? Object.assign(document.createElement('span'), { className: 'cifra-unida', textContent: parte }) : parte));
}
