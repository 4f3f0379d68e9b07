// The native menu bar and popup menus: items go to the shell's menu facility as one tree; a choice comes back as the
// event `menu:elegido` with the item's id, and the page runs the action it kept for that id. A door without native
// menus (the browser's bridge) says so, and the page then shows the same bar and popups itself (raiz/menusPagina).
import { esNoDisponible, puerta, zoomDeVentana } from './shell.ts';
import type { Textos } from '../texts/index.ts';

export interface ItemMenu {
  texto: string;
  accion?: () => void;
  atajo?: string;
  items?: (ItemMenu | 'separador')[];
}

export type Entrada = ItemMenu | 'separador';

interface ItemShell {
  id?: string;
  texto?: string;
  activo?: boolean;
  atajo?: string;
  items?: ItemShell[];
  separador?: true;
}

let acciones = new Map<string, () => void>();
let escuchando: Promise<() => void> | undefined;
let puertaEscuchada: unknown;
let serie = 0;

function aShell(entradas: Entrada[], prefijo: string, mapa: Map<string, () => void>): ItemShell[] {
  return entradas.map((e, i) => {
    if (e === 'separador') return { separador: true };
    const id = `${prefijo}.${i}`;
    const item: ItemShell = { id, texto: e.texto, activo: !!e.accion || !!e.items };
    if (e.atajo) item.atajo = e.atajo;
    if (e.items) item.items = aShell(e.items, id, mapa);
    if (e.accion) mapa.set(id, e.accion);
    return item;
  });
}

function escuchar(): Promise<unknown> {
  // One subscription per door (the page has one; tests put others in place).
  if (puertaEscuchada !== puerta()) {
    puertaEscuchada = puerta();
    escuchando = undefined;
  }
  escuchando ??= puerta()
    .escuchar('menu:elegido', (c) => {
      const id = (c as { id?: unknown } | undefined)?.id;
      if (typeof id !== 'string') return;
      // A choice ends the popup, wherever it was shown.
      if (id.startsWith('p')) cerrarEmergente();
      acciones.get(id)?.();
    })
    .catch(() => {
      escuchando = undefined;
      return () => {};
    });
  return escuchando;
}

/** A popup the page shows itself: its items at a point of the window (the coordinates a popup is asked at). */
export interface EmergenteEnPagina {
  items: Entrada[];
  x: number;
  y: number;
  /** Tells one popup from the next at the same place. */
  n: number;
}

export interface MenusEnPagina {
  barra?: Entrada[];
  emergente?: EmergenteEnPagina;
}

let enPagina: MenusEnPagina = {};
const oyentesPagina = new Set<() => void>();

function cambiarEnPagina(c: Partial<MenusEnPagina>): void {
  enPagina = { ...enPagina, ...c };
  for (const f of [...oyentesPagina]) f();
}

/** The bar and the popup the page shows where the door has no native menus. */
export function menusEnPagina(): MenusEnPagina {
  return enPagina;
}

export function alCambiarMenusEnPagina(f: () => void): () => void {
  oyentesPagina.add(f);
  return () => oyentesPagina.delete(f);
}

/** Closes the popup the page shows. */
export function cerrarEmergente(): void {
  if (enPagina.emergente) cambiarEnPagina({ emergente: undefined });
}

/**
 * Sets the window's menu bar, or the page's own where the door has none (`enPagina`, the same entries with the keys a
 * browser lets a page have; `menus` when not given); another failure leaves the page without it.
 */
export async function ponerBarra(menus: Entrada[], enPaginaMenus: Entrada[] = menus): Promise<ItemShell[]> {
  const mapa = new Map<string, () => void>();
  const items = aShell(menus, `b${++serie}`, mapa);
  for (const [k, v] of acciones) if (!k.startsWith('b')) mapa.set(k, v);
  acciones = mapa;
  // The bar shows once its choices can be heard.
  await escuchar();
  await puerta()
    .facilidad('menu', 'poner_menu_ventana', { items })
    .then(
      () => enPagina.barra && cambiarEnPagina({ barra: undefined }),
      (e: unknown) => esNoDisponible(e) && cambiarEnPagina({ barra: enPaginaMenus }),
    );
  return items;
}

/**
 * A popup at page coordinates: a native one scaled by the zoom the window applied, or the page's own where the door
 * has no native menus; a popup that failed otherwise shows nothing.
 */
export async function emergente(items: Entrada[], x: number, y: number): Promise<void> {
  const mapa = new Map<string, () => void>();
  const arbol = aShell(items, `p${++serie}`, mapa);
  for (const [k, v] of acciones) if (k.startsWith('b')) mapa.set(k, v);
  acciones = mapa;
  await escuchar();
  const zoom = zoomDeVentana();
  await puerta()
    .facilidad('menu', 'emergente', { items: arbol, x: Math.round(x * zoom), y: Math.round(y * zoom) })
    .catch((e: unknown) => {
      if (esNoDisponible(e)) cambiarEnPagina({ emergente: { items, x, y, n: serie } });
    });
}

/** A popup under an element: at its left edge, 4 pixels below its bottom. */
export function emergenteBajo(el: Element, items: Entrada[]): Promise<void> {
  const r = el.getBoundingClientRect();
  return emergente(items, r.left, r.bottom + 4);
}

export interface AccionesBarra {
  nuevo(): void;
  abrir(): void;
  preferencias(): void;
  salir(): void;
  zoom(paso: -1 | 0 | 1): void;
  guia(): void;
  atajos(): void;
  escribir(): void;
  informar(): void;
  buscarActualizaciones(): void;
  licencias(): void;
}

/**
 * The keys of the File menu in each door. A browser keeps Ctrl+N (a new window) and, in some, Ctrl+Q (quit) for
 * itself, so the page's own bar takes them with Alt as well; Ctrl+O and Ctrl+, it lets a page have.
 */
export const ATAJOS_ARCHIVO = {
  ventana: { nuevo: 'Ctrl+N', abrir: 'Ctrl+O', preferencias: 'Ctrl+,', salir: 'Ctrl+Q' },
  navegador: { nuevo: 'Ctrl+Alt+N', abrir: 'Ctrl+O', preferencias: 'Ctrl+,', salir: 'Ctrl+Alt+Q' },
} as const;

/** The keys of a File entry as this door takes them: the page's own bar (a browser) has its own for some. */
export function teclasDeLaPuerta(teclas: string, barra = !!enPagina.barra): string {
  if (!barra) return teclas;
  const v = ATAJOS_ARCHIVO.ventana;
  const k = (Object.keys(v) as (keyof typeof v)[]).find((x) => v[x] === teclas);
  return k ? ATAJOS_ARCHIVO.navegador[k] : teclas;
}

/** The menu bar of Windows and Linux: File, View, Help, with Ctrl accelerators and no mnemonics. */
export function barraDeMenus(t: Textos, a: AccionesBarra, puerta: keyof typeof ATAJOS_ARCHIVO = 'ventana'): Entrada[] {
  const k = ATAJOS_ARCHIVO[puerta];
  return [
    {
      texto: t.menu.archivo,
      items: [
        { texto: t.nuevo, atajo: k.nuevo, accion: a.nuevo },
        { texto: `${t.abrir.boton}…`, atajo: k.abrir, accion: a.abrir },
        'separador',
        { texto: `${t.preferencias}…`, atajo: k.preferencias, accion: a.preferencias },
        'separador',
        { texto: t.menu.salir, atajo: k.salir, accion: a.salir },
      ],
    },
    {
      texto: t.menu.ver,
      items: [
        { texto: t.menu.ampliar, accion: () => a.zoom(1) },
        { texto: t.menu.reducir, accion: () => a.zoom(-1) },
        { texto: t.menu.tamanoReal, accion: () => a.zoom(0) },
      ],
    },
    {
      texto: t.menu.ayuda,
      items: [
        { texto: t.menu.guia, accion: a.guia },
        { texto: t.menu.atajos, accion: a.atajos },
        'separador',
        { texto: t.menu.escribir, accion: a.escribir },
        { texto: t.menu.informar, accion: a.informar },
        'separador',
        { texto: t.menu.buscarActualizaciones, accion: a.buscarActualizaciones },
        { texto: t.menu.licencias, accion: a.licencias },
      ],
    },
  ];
}

/** What to open for the licences: the engine's notices file when it answers one, else the maker's page. */
export function destinoLicencias(respuesta: { archivo?: unknown } | undefined): string | undefined {
  return typeof respuesta?.archivo === 'string' && respuesta.archivo ? respuesta.archivo : undefined;
}

export interface AccionesProyecto {
  moverA(carpetaId: string | null): void;
  nuevaCarpetaCon(): void;
  duplicar(): void;
  espacio(): void;
  eliminar(): void;
}

export interface DatosMenuProyecto {
  /** The sidebar folders, in order. */
  carpetas: { id: string; nombre: string }[];
  /** The folder the project is in, if any. */
  carpeta?: string;
  /** The free-space entry's text (`textoMenuLiberar`). */
  espacio: string;
}

/** The project menu of the list: move to a folder, out of it, duplicate, space, delete. */
export function menuProyecto(t: Textos, d: DatosMenuProyecto, a: AccionesProyecto): Entrada[] {
  const otras = d.carpetas.filter((c) => c.id !== d.carpeta);
  const mover: Entrada[] = otras.map((c) => ({ texto: c.nombre, accion: () => a.moverA(c.id) }));
  if (mover.length) mover.push('separador');
  mover.push({ texto: `${t.nuevaCarpeta}…`, accion: a.nuevaCarpetaCon });
  const items: Entrada[] = [{ texto: t.moverA, items: mover }];
  if (d.carpeta) items.push({ texto: t.sacarDeCarpeta, accion: () => a.moverA(null) });
  items.push({ texto: t.duplicarProyecto, accion: a.duplicar });
  items.push({ texto: d.espacio, accion: a.espacio });
  items.push('separador');
  items.push({ texto: `${t.eliminarProyecto}…`, accion: a.eliminar });
  return items;
}

export interface AccionesCarpeta {
  nuevoProyecto(): void;
  renombrar(): void;
  eliminar(): void;
}

/** The folder menu of the sidebar. */
export function menuCarpeta(t: Textos, a: AccionesCarpeta): Entrada[] {
  return [
    { texto: `${t.nuevoProyectoAqui}…`, accion: a.nuevoProyecto },
    { texto: t.renombrar, accion: a.renombrar },
    'separador',
    { texto: t.eliminarCarpeta, accion: a.eliminar },
  ];
}

/** Whether a key press is the accelerator an entry shows ("Ctrl+Alt+N", "Ctrl+,"): these modifiers and no other. */
export function esAtajo(atajo: string, e: { key: string; code?: string; ctrlKey: boolean; altKey: boolean; shiftKey: boolean; metaKey: boolean }): boolean {
  const partes = atajo.split('+');
  const tecla = partes.length > 1 && partes.at(-1) === '' ? '+' : partes.at(-1)!;
  const mods = new Set(partes.slice(0, -1));
  if (e.ctrlKey !== mods.has('Ctrl') || e.altKey !== mods.has('Alt') || e.shiftKey !== mods.has('Shift') || e.metaKey) return false;
  // With Alt some layouts change the character: the physical key tells then.
  const codigo = /^[A-Z]$/i.test(tecla) ? `Key${tecla.toUpperCase()}` : tecla === ',' ? 'Comma' : undefined;
  return e.key.toLowerCase() === tecla.toLowerCase() || (!!codigo && e.code === codigo);
}

/** The action of the entry of a bar whose accelerator a key press is, at any depth. */
export function accionDeAtajo(entradas: Entrada[], e: Parameters<typeof esAtajo>[1]): (() => void) | undefined {
  for (const x of entradas) {
    if (x === 'separador') continue;
    if (x.atajo && x.accion && esAtajo(x.atajo, e)) return x.accion;
    const dentro = x.items && accionDeAtajo(x.items, e);
    if (dentro) return dentro;
  }
  return undefined;
}
