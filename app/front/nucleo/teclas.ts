// The platform the page runs on, and the small keyboard tests the screens share.

export type Plataforma = 'windows' | 'linux' | 'mac';

export function plataformaDe(agente: string): Plataforma {
  if (agente.includes('Windows')) return 'windows';
  if (agente.includes('Linux')) return 'linux';
  return 'mac';
}

let fija: Plataforma | undefined;

/** The page's platform from the web view's user agent (`windows`, `linux`, else `mac`). */
export function plataforma(): Plataforma {
  return fija ?? plataformaDe(globalThis.navigator?.userAgent ?? '');
}

/** Fixes the platform (tests). */
export function ponerPlataforma(p: Plataforma | undefined): void {
  fija = p;
}

/** Whether key symbols are shown as key names (everywhere but on a Mac). */
export function conNombresDeTeclas(p: Plataforma = plataforma()): boolean {
  return p !== 'mac';
}

interface Tecla {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey?: boolean;
}

/** The primary modifier: Ctrl on Windows and Linux, Command on a Mac. */
export function primario(e: Tecla, p: Plataforma = plataforma()): boolean {
  return p === 'mac' ? e.metaKey : e.ctrlKey;
}

/** The secondary modifier: the Windows or Super key on Windows and Linux, Ctrl on a Mac. */
export function secundario(e: Tecla, p: Plataforma = plataforma()): boolean {
  return p === 'mac' ? e.ctrlKey : e.metaKey;
}

/** The primary modifier alone: without the secondary one and without Alt. */
export function soloPrimario(e: Tecla, p: Plataforma = plataforma()): boolean {
  return primario(e, p) && !secundario(e, p) && !e.altKey;
}

/** Keys whose default action (reload, print, find, caret browsing) would lose the page: F3, F5, F7, primary+R/P/G. */
export function teclaReservada(e: Tecla, p: Plataforma = plataforma()): boolean {
  if (e.key === 'F3' || e.key === 'F5' || e.key === 'F7' || e.key === 'BrowserRefresh') return true;
  return primario(e, p) && /^[rpg]$/i.test(e.key);
}

const NO_EDITABLES = new Set(['button', 'checkbox', 'color', 'file', 'image', 'radio', 'range', 'reset', 'submit']);

/** A text area, an editable element, or an input that takes text. */
export function destinoEditable(e: EventTarget | null): boolean {
  const el = e as HTMLElement | null;
  if (!el || typeof el.tagName !== 'string') return false;
  if (el.isContentEditable) return true;
  const tag = el.tagName.toLowerCase();
  if (tag === 'textarea') return true;
  if (tag !== 'input') return false;
  return !NO_EDITABLES.has((el.getAttribute('type') ?? 'text').toLowerCase());
}
