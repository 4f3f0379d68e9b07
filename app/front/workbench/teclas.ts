// The workbench's keys: the table as data, the normalisation of a key event into a key name, what each action does
// to the model, and the shortcut sheet's rows built from the table.
import { plataforma, secundario, type Plataforma } from '../nucleo/teclas.ts';
import type { ModeloMesa, Vista } from './modelo.ts';
import { ajustar, ajustarPistas, alternarCamara, altoTeclado, cambiarVista, VISTAS_ORDEN, zoomCabezal } from './geometria.ts';
import { elegirHerramienta, saltarBorde } from './puntero.ts';

export type Accion =
  | { tipo: 'herr'; h: 'sel' | 'maestro' | 'sumar' | 'quitar' | 'mano' | 'zoom' }
  | { tipo: 'pincelS' }
  | { tipo: 'seguir' }
  | { tipo: 'play' }
  | { tipo: 'j' }
  | { tipo: 'k' }
  | { tipo: 'l' }
  | { tipo: 'borde'; adelante: boolean }
  | { tipo: 'vista'; paso: 1 | -1 }
  | { tipo: 'ajustar' }
  | { tipo: 'altoAuto' }
  | { tipo: 'zoom'; mas: boolean }
  | { tipo: 'pistas'; mas: boolean }
  | { tipo: 'camara'; c: number; sola: boolean }
  | { tipo: 'quitar' }
  | { tipo: 'deshacer' }
  | { tipo: 'rehacer' }
  | { tipo: 'esc' }
  | { tipo: 'maxi' }
  | { tipo: 'discursos' }
  | { tipo: 'buscar' }
  | { tipo: 'hoja' };

const DIGITOS = ['1', '2', '3', '4', '5', '6', '7', '8', '9'];

/** The key table, in its order: key name → action. */
export const tablaTeclas: readonly (readonly [string, Accion])[] = [
  ['V', { tipo: 'herr', h: 'sel' }],
  ['B', { tipo: 'herr', h: 'maestro' }],
  ['⇧B', { tipo: 'herr', h: 'sumar' }],
  ['⌥B', { tipo: 'herr', h: 'quitar' }],
  ['S', { tipo: 'pincelS' }],
  ['H', { tipo: 'herr', h: 'mano' }],
  ['Z', { tipo: 'herr', h: 'zoom' }],
  ['F', { tipo: 'seguir' }],
  ['Espacio', { tipo: 'play' }],
  ['J', { tipo: 'j' }],
  ['K', { tipo: 'k' }],
  ['L', { tipo: 'l' }],
  ['↑', { tipo: 'borde', adelante: false }],
  ['↓', { tipo: 'borde', adelante: true }],
  ['Tab', { tipo: 'vista', paso: 1 }],
  ['⇧Tab', { tipo: 'vista', paso: -1 }],
  ['\\', { tipo: 'ajustar' }],
  ['⇧\\', { tipo: 'altoAuto' }],
  ['+', { tipo: 'zoom', mas: true }],
  ['−', { tipo: 'zoom', mas: false }],
  ['⌘+', { tipo: 'pistas', mas: true }],
  ['⌘−', { tipo: 'pistas', mas: false }],
  ...DIGITOS.map((d) => [d, { tipo: 'camara', c: Number(d) - 1, sola: false }] as const),
  ...DIGITOS.map((d) => [`⌥${d}`, { tipo: 'camara', c: Number(d) - 1, sola: true }] as const),
  ['Supr', { tipo: 'quitar' }],
  ['⌘Z', { tipo: 'deshacer' }],
  ['⇧⌘Z', { tipo: 'rehacer' }],
  ['⌘Y', { tipo: 'rehacer' }],
  ['esc', { tipo: 'esc' }],
  ['`', { tipo: 'maxi' }],
  ['D', { tipo: 'discursos' }],
  ['⌘F', { tipo: 'buscar' }],
  ['?', { tipo: 'hoja' }],
];

const porNombre = new Map(tablaTeclas.map(([k, a]) => [k, a]));

export interface EventoTecla {
  key: string;
  code?: string;
  shiftKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  target?: EventTarget | null;
}

const BASES: Record<string, string> = {
  Space: 'Espacio',
  Delete: 'Supr',
  Backspace: 'Supr',
  Escape: 'esc',
  ArrowUp: '↑',
  ArrowDown: '↓',
  Backslash: '\\',
  Backquote: '`',
  IntlBackslash: '`',
  Tab: 'Tab',
};

/** A text field takes its own keys; a slider lets the command key through (undo from a slider). */
function enCampo(e: EventoTecla): boolean {
  const el = e.target as HTMLElement | null | undefined;
  if (!el || typeof el.tagName !== 'string') return false;
  const tag = el.tagName.toLowerCase();
  if (tag === 'input' && (el.getAttribute('type') ?? '').toLowerCase() === 'range') return !(e.ctrlKey || e.metaKey);
  return el.isContentEditable || tag === 'input' || tag === 'textarea' || tag === 'select';
}

/** The key name of an event and its action in the table, or nothing when the workbench does not handle it. */
export function normalizarTecla(e: EventoTecla, p: Plataforma = plataforma()): { nombre: string; accion: Accion } | undefined {
  if (enCampo(e)) return undefined;
  let code = e.code;
  if (!code) code = e.key === ' ' ? 'Space' : /^\d$/.test(e.key) ? `Digit${e.key}` : /^[a-z]$/i.test(e.key) ? `Key${e.key.toUpperCase()}` : e.key;
  if (secundario(e, p) && code !== 'KeyZ') return undefined;
  let base: string | undefined;
  let especial = true;
  if (e.key === '+' || e.key === '=') base = '+';
  else if (e.key === '-') base = '−';
  else if (e.key === '?') base = '?';
  else {
    especial = false;
    base = BASES[code] ?? (/^Key[A-Z]$/.test(code) ? code.slice(3) : /^Digit[1-9]$/.test(code) ? code.slice(5) : undefined);
  }
  if (!base) return undefined;
  const nombre = `${e.shiftKey && !especial ? '⇧' : ''}${e.ctrlKey || e.metaKey ? '⌘' : ''}${e.altKey ? '⌥' : ''}${base}`;
  const accion = porNombre.get(nombre) ?? (nombre.startsWith('⇧') ? porNombre.get(nombre.slice(1)) : undefined);
  const hallado = porNombre.has(nombre) ? nombre : nombre.slice(1);
  return accion ? { nombre: hallado, accion } : undefined;
}

/** What the screen lends the key actions: the panels and layers it owns. */
export interface Contexto {
  abrirHoja?: () => void;
  abrirBuscar?: () => void;
  maxi?: () => void;
}

/** J and L: doubling in their own direction up to 8, otherwise one step that way. */
export const velocidadJ = (v: number) => (v < 0 ? Math.max(-8, v * 2) : -1);
export const velocidadL = (v: number) => (v > 0 ? Math.min(8, v * 2) : 1);

/** Runs a key's action on the model; answers whether it was handled. */
export function ejecutar(m: ModeloMesa, a: Accion, c: Contexto = {}): boolean {
  switch (a.tipo) {
    case 'herr':
      elegirHerramienta(m, a.h);
      return true;
    case 'seguir':
      elegirHerramienta(m, 'seguir');
      return true;
    case 'pincelS':
      return false;
    case 'play':
      m.ui.vel = m.ui.vel === 0 ? 1 : 0;
      break;
    case 'j':
      m.ui.vel = velocidadJ(m.ui.vel);
      break;
    case 'k':
      m.ui.vel = 0;
      break;
    case 'l':
      m.ui.vel = velocidadL(m.ui.vel);
      break;
    case 'borde':
      saltarBorde(m, a.adelante);
      return true;
    case 'vista': {
      const k = VISTAS_ORDEN.indexOf(m.vista);
      cambiarVista(m, VISTAS_ORDEN[(k + a.paso + VISTAS_ORDEN.length) % VISTAS_ORDEN.length] as Vista);
      return true;
    }
    case 'ajustar':
      ajustar(m);
      m.ui.vistaTocada = false;
      break;
    case 'altoAuto':
      ajustarPistas(m);
      break;
    case 'zoom':
      // Around the playhead, wherever the pointer rests: the piece being worked on stays in sight.
      zoomCabezal(m, a.mas ? 1.5 : 1 / 1.5);
      m.cam = undefined;
      m.ui.ultimoPaneo = Date.now();
      m.ui.vistaTocada = true;
      m.avisar();
      return true;
    case 'pistas':
      altoTeclado(m, a.mas);
      break;
    case 'camara':
      if (a.c >= m.datos.camaras.length) return false;
      alternarCamara(m, a.c, a.sola);
      return true;
    case 'quitar': {
      const ids = m.sel.size ? [...m.sel] : m.hover ? [m.hover] : [];
      if (!ids.length) return false;
      m.aplicar(ids, false);
      return true;
    }
    case 'deshacer':
      m.deshacer();
      return true;
    case 'rehacer':
      m.rehacer();
      return true;
    case 'esc':
      if (m.relojesAbierto) m.relojesAbierto = false;
      else if (m.discursosAbierto) m.discursosAbierto = false;
      else if (m.revisarAbierto) m.revisarAbierto = false;
      else if (m.buscarAbierto) m.buscarAbierto = false;
      else if (m.ui.maxi && c.maxi) c.maxi();
      else m.sel = new Set();
      break;
    case 'maxi':
      if (!c.maxi) return false;
      c.maxi();
      return true;
    case 'discursos':
      if (!m.datos.discursos.length) return false;
      m.discursosAbierto = !m.discursosAbierto;
      break;
    case 'buscar':
      m.buscarAbierto = true;
      c.abrirBuscar?.();
      break;
    case 'hoja':
      if (!c.abrirHoja) return false;
      c.abrirHoja();
      return true;
  }
  m.avisar();
  return true;
}

export type GrupoHoja = 'herramientas' | 'reproducir' | 'linea' | 'corte' | 'paneles';

/** The shortcut sheet: groups in order, each row a name and its keys (as the table spells them). */
export function hojaAtajos(): { grupo: GrupoHoja; filas: { nombre: string; teclas: string[] }[] }[] {
  const en = (...ks: string[]) => ks.filter((k) => porNombre.has(k));
  return [
    {
      grupo: 'herramientas',
      filas: [
        { nombre: 'seleccion', teclas: en('V') },
        { nombre: 'maestro', teclas: en('B') },
        { nombre: 'suma', teclas: en('⇧B') },
        { nombre: 'quita', teclas: en('⌥B') },
        { nombre: 'mientras', teclas: en('S') },
        { nombre: 'mano', teclas: en('H') },
        { nombre: 'zoom', teclas: en('Z') },
        { nombre: 'seguir', teclas: en('F') },
      ],
    },
    {
      grupo: 'reproducir',
      filas: [
        { nombre: 'play', teclas: en('Espacio') },
        { nombre: 'adelante', teclas: en('L') },
        { nombre: 'atras', teclas: en('J') },
        { nombre: 'pausa', teclas: en('K') },
        { nombre: 'borde', teclas: en('↑', '↓') },
      ],
    },
    {
      grupo: 'linea',
      filas: [
        { nombre: 'secuencia', teclas: en('Tab', '⇧Tab') },
        { nombre: 'ajustar', teclas: en('\\') },
        { nombre: 'acercar', teclas: en('+', '−') },
        { nombre: 'pistas', teclas: en('⌘+', '⌘−') },
        { nombre: 'altoAuto', teclas: en('⇧\\') },
        { nombre: 'camara', teclas: [...en('1'), '…', ...en('9')] },
        { nombre: 'sola', teclas: en('⌥1') },
      ],
    },
    {
      grupo: 'corte',
      // Double-click is the timeline's invert gesture: its row is added by hand, its text from the sheet's texts.
      filas: [
        { nombre: 'invertir', teclas: [] },
        { nombre: 'quitar', teclas: en('Supr') },
        { nombre: 'deshacer', teclas: en('⌘Z') },
        { nombre: 'rehacer', teclas: en('⇧⌘Z', '⌘Y') },
        { nombre: 'soltar', teclas: en('esc') },
      ],
    },
    {
      grupo: 'paneles',
      filas: [
        { nombre: 'maxi', teclas: en('`') },
        { nombre: 'discursos', teclas: en('D') },
        { nombre: 'buscar', teclas: en('⌘F') },
        { nombre: 'atajos', teclas: en('?') },
        // The analyse key of the new-project screen, added by hand.
        { nombre: 'analizar', teclas: ['⌘↩'] },
      ],
    },
  ];
}
