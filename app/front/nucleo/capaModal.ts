// Which layers hold the keys: a tour, a menu, a sheet or a dialog that is in the page and shown (the workbench's keys
// rest under one; a dialog lets Escape go to one shown over it). A layer kept in the page while hidden (a list not
// yet placed, a dialog under a closed parent) holds nothing.

/** Layers under which the workbench's keys rest. */
export const CAPAS_MODALES = '.m-capa, #ayudaMenu, #hoja, .menu-pagina, [aria-modal="true"], [role="dialog"], [role="alertdialog"]';

/** What the rule reads of an element; `checkVisibility` where the engine has it, else its boxes. */
export interface ElementoCapa {
  isConnected: boolean;
  checkVisibility?: (o?: { visibilityProperty?: boolean }) => boolean;
  getClientRects(): { length: number };
}

/** Shown: in the document, rendered (no `display: none` on it or above it) and not `visibility: hidden`. */
export function capaMostrada(el: ElementoCapa): boolean {
  if (!el.isConnected) return false;
  if (typeof el.checkVisibility === 'function') return el.checkVisibility({ visibilityProperty: true });
  return el.getClientRects().length > 0;
}

/** Whether any layer that holds the keys is shown. */
export function hayCapaModal(raiz: { querySelectorAll(s: string): Iterable<ElementoCapa> } = document as never): boolean {
  for (const el of raiz.querySelectorAll(CAPAS_MODALES)) if (capaMostrada(el)) return true;
  return false;
}
