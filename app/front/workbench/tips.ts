// The workbench's hover layers as rules: the tip form "title|description|keys", the learned-key store
// `vion.atajos`, and where the information pop-up and the quick tip stand.

export interface Tip {
  titulo: string;
  lineas: string[];
  teclas: string[];
}

/** Reads "title|description|keys": description lines split at newlines, keys at commas. */
export function leerTip(texto: string): Tip {
  const [titulo = '', desc = '', teclas = ''] = texto.split('|');
  return {
    titulo,
    lineas: desc ? desc.split('\n') : [],
    teclas: teclas
      .split(',')
      .map((k) => k.trim())
      .filter(Boolean),
  };
}

/** The attributes of an element with a tip: the tip itself and its title as the accessible label. */
export function atributosTip(texto: string): { 'data-tip': string; 'aria-label': string } {
  return { 'data-tip': texto, 'aria-label': leerTip(texto).titulo };
}

// Learned keys, `vion.atajos`: keys string → clicks counted, −1 once shown as learned.

export const CLAVE_ATAJOS = 'vion.atajos';
type Almacen = Pick<Storage, 'getItem' | 'setItem'>;
const almacenDeLaPagina = (): Almacen | undefined => (typeof localStorage === 'undefined' ? undefined : localStorage);

function leer(a: Almacen | undefined): Record<string, number> {
  try {
    const v = JSON.parse(a?.getItem(CLAVE_ATAJOS) ?? '{}') as unknown;
    return v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, number>) : {};
  } catch {
    return {};
  }
}

function escribir(a: Almacen | undefined, v: Record<string, number>): void {
  try {
    a?.setItem(CLAVE_ATAJOS, JSON.stringify(v));
  } catch {
    // a refused store only forgets the count
  }
}

/** A real mouse click on a control whose tip has keys. */
export function contarClic(teclas: string, a: Almacen | undefined = almacenDeLaPagina()): void {
  if (!teclas) return;
  const v = leer(a);
  const n = typeof v[teclas] === 'number' ? v[teclas] : 0;
  if (n === -1) return;
  escribir(a, { ...v, [teclas]: n + 1 });
}

/** A tip shows: answers whether this showing marks its keys as learned (once, after three clicks). */
export function aprenderAlMostrar(teclas: string, a: Almacen | undefined = almacenDeLaPagina()): boolean {
  if (!teclas) return false;
  const v = leer(a);
  if (!(typeof v[teclas] === 'number' && v[teclas] >= 3)) return false;
  escribir(a, { ...v, [teclas]: -1 });
  return true;
}

export interface Caja {
  left: number;
  top: number;
  right: number;
  bottom: number;
  width: number;
}

/** The information pop-up: centred above the element, 8 px from the window's sides; below it without room above. */
export function lugarInfo(el: Caja, ancho: number, alto: number, ventana: { ancho: number }): { left: number; top: number } {
  const left = Math.max(8, Math.min(ventana.ancho - 8 - ancho, el.left + el.width / 2 - ancho / 2));
  const arriba = el.top - 10 - alto;
  return { left, top: arriba >= 8 ? arriba : el.bottom + 10 };
}

/**
 * The quick tip: in the tool bar 10 px right of the button, elsewhere centred under it (above when it would pass the
 * bottom). An open side panel it would cover (the Review button's tip over the first notice) sends it beside the
 * panel, on its left.
 */
export function lugarTip(
  el: Caja,
  ancho: number,
  alto: number,
  ventana: { ancho: number; alto: number },
  enHerr: boolean,
  panel?: Caja,
): { left: number; top: number } {
  if (enHerr) return { left: el.right + 10, top: Math.max(8, Math.min(el.top, ventana.alto - 8 - alto)) };
  const left = Math.max(8, Math.min(ventana.ancho - 8 - ancho, el.left + el.width / 2 - ancho / 2));
  const abajo = el.bottom + 8;
  const top = abajo + alto > ventana.alto - 8 ? Math.max(8, el.top - 8 - alto) : abajo;
  const cubre = panel && left < panel.right && left + ancho > panel.left && top < panel.bottom && top + alto > panel.top;
  return cubre ? { left: Math.max(8, panel.left - 8 - ancho), top } : { left, top };
}
