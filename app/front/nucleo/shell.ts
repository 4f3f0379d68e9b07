// The one door to the application: in the desktop window, the message handler `corvelle` (its reply is the answer)
// and `window.__corvelle_evento(nombre, carga)` for events; in a browser, the bridge under /<token>/__puente/
// (`POST <comando>`, `POST shell/<facilidad>/<operacion>`, and the Server-Sent Events of `GET eventos`, opened once).
// Both answer {"ok": value} or {"error": text} (and "en", the text in English, where the answer has both); an error
// reaches the caller as an ErrorPuerta whose message is that text.
// In a browser the page says so when the bridge is gone or refuses it (an old token), reloads itself when its
// address gets a new token, and says that folders are chosen in the application window when the bridge has no
// display for its picker or a drop brings no paths.
import { aplicacionCerrada, mostrarAviso, quitarAviso } from './avisoPuente.ts';
import { prefs } from './preferencias.ts';


export type Manejador = (carga: unknown) => void;

export interface Puerta {
  /** An application command (`motor_consultar`, `existen`, ...) with its named arguments. */
  invocar(comando: string, args: Record<string, unknown>): Promise<unknown>;
  /** A shell facility's operation, as the application's grants name it (`abrir/url`, `app/version`). */
  facilidad(facilidad: string, operacion: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Listens for one event name; resolves once the subscription is in place, with the function that ends it. */
  escuchar(evento: string, manejador: Manejador): Promise<() => void>;
  /** Listens for every event, by its name, as `escuchar` does for one. */
  escucharTodos?(manejador: (evento: string, carga: unknown) => void): Promise<() => void>;
}

/** A refusal of the application; `en` its text in English when the one answering gives both (the updater). */
export class ErrorPuerta extends Error {
  constructor(
    mensaje: string,
    readonly en?: string,
  ) {
    super(mensaje);
  }
}

function respuesta(r: unknown): unknown {
  const sobre = typeof r === 'string' ? (JSON.parse(r) as unknown) : r;
  if (sobre && typeof sobre === 'object') {
    if ('error' in sobre) {
      const { error, en } = sobre as { error: unknown; en?: unknown };
      throw new ErrorPuerta(String(error), typeof en === 'string' ? en : undefined);
    }
    if ('ok' in sobre) return (sobre as { ok: unknown }).ok;
  }
  throw new Error('respuesta no válida de la aplicación');
}

class Oyentes {
  private porNombre = new Map<string, Set<Manejador>>();
  private todos = new Set<(evento: string, carga: unknown) => void>();

  agregar(evento: string, m: Manejador): () => void {
    let s = this.porNombre.get(evento);
    if (!s) this.porNombre.set(evento, (s = new Set()));
    s.add(m);
    return () => {
      s.delete(m);
      if (s.size === 0 && this.porNombre.get(evento) === s) this.porNombre.delete(evento);
    };
  }

  agregarTodos(m: (evento: string, carga: unknown) => void): () => void {
    this.todos.add(m);
    return () => this.todos.delete(m);
  }

  emitir(evento: string, carga: unknown): void {
    for (const m of [...(this.porNombre.get(evento) ?? [])]) m(carga);
    for (const m of [...this.todos]) m(evento, carga);
  }

  cuantos(evento: string): number {
    return this.porNombre.get(evento)?.size ?? 0;
  }
}

interface ManejadorWebKit {
  postMessage(mensaje: unknown): Promise<unknown>;
}

type VentanaCorvelle = Window & {
  webkit?: { messageHandlers?: { corvelle?: ManejadorWebKit } };
  __corvelle_evento?: (nombre: string, carga: unknown) => void;
};

/** The desktop window's door. */
export function puertaVentana(w: VentanaCorvelle, handler: ManejadorWebKit): Puerta {
  const oyentes = new Oyentes();
  w.__corvelle_evento = (nombre, carga) => oyentes.emitir(nombre, carga);
  return {
    invocar: async (comando, args) => respuesta(await handler.postMessage({ comando, args })),
    facilidad: async (f, op, args = {}) => respuesta(await handler.postMessage({ shell: `${f}/${op}`, args })),
    escuchar: async (evento, m) => oyentes.agregar(evento, m),
    escucharTodos: async (m) => oyentes.agregarTodos(m),
  };
}

/** The bridge's door: `base` is the page's origin followed by "/" and the run's token. */
export function puertaPuente(base: string, hacerFuente = (url: string) => new EventSource(url)): Puerta {
  const oyentes = new Oyentes();
  let abierta: Promise<void> | undefined;
  const abrir = () =>
    (abierta ??= new Promise<void>((listo, fallo) => {
      const fuente = hacerFuente(`${base}/__puente/eventos`);
      let yaAbierta = false;
      fuente.onopen = () => {
        yaAbierta = true;
        quitarAviso('perdida');
        // The page's own mark of its event stream, which checks wait on.
        if (typeof document !== 'undefined') document.documentElement.dataset.eventos = 'abiertos';
        listo();
      };
      fuente.onerror = () => {
        // The browser reconnects by itself; only a stream that never opened fails the subscription. Either way
        // the user learns that the application is not there.
        mostrarAviso('perdida');
        if (!yaAbierta) {
          fuente.close();
          abierta = undefined;
          fallo(new Error('no se pudo abrir el canal de eventos de la aplicación'));
        }
      };
      fuente.onmessage = (m) => {
        try {
          const e = JSON.parse(m.data as string) as { evento: string; carga: unknown };
          if (e.evento === 'app:cerrada') {
            // The stream ends next: the browser would reconnect to nothing.
            fuente.close();
            aplicacionCerrada();
          }
          oyentes.emitir(e.evento, e.carga);
        } catch {
          // not an event of ours
        }
      };
    }));
  const post = async (ruta: string, args: Record<string, unknown>) => {
    let r: Response;
    try {
      r = await fetch(`${base}/__puente/${ruta}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(args),
      });
    } catch (e) {
      mostrarAviso('perdida');
      throw e;
    }
    // Refused (a token of an earlier run, another page): the bridge answers nothing of ours.
    if (r.status === 404 || r.status === 403) {
      mostrarAviso('perdida');
      throw new Error('la aplicación no atiende esta página');
    }
    quitarAviso('perdida');
    return respuesta(await r.text());
  };
  return {
    invocar: (comando, args) => post(encodeURIComponent(comando), args),
    facilidad: (f, op, args = {}) => post(`shell/${encodeURIComponent(f)}/${encodeURIComponent(op)}`, args),
    escuchar: async (evento, m) => {
      await abrir();
      return oyentes.agregar(evento, m);
    },
    escucharTodos: async (m) => {
      await abrir();
      return oyentes.agregarTodos(m);
    },
  };
}

/** The door of this page: the window's handler when there is one, else the bridge named by the page's address. */
export function puertaDeLaPagina(): Puerta {
  const w = window as VentanaCorvelle;
  const handler = w.webkit?.messageHandlers?.corvelle;
  if (handler) return puertaVentana(w, handler);
  const token = decodeURIComponent(location.hash.replace(/^#/, ''));
  // A new address in the same tab changes only the fragment: the page starts again under the new token.
  window.addEventListener('hashchange', () => {
    if (decodeURIComponent(location.hash.replace(/^#/, '')) !== token) location.reload();
  });
  // A browser gives no paths of what is dropped, and would open the file in place of the page.
  const conArchivos = (e: DragEvent) => !!e.dataTransfer && [...e.dataTransfer.types].includes('Files');
  window.addEventListener('dragover', (e) => {
    if (conArchivos(e)) e.preventDefault();
  });
  window.addEventListener('drop', (e) => {
    if (!conArchivos(e)) return;
    e.preventDefault();
    mostrarAviso('soltar');
  });
  return puertaPuente(`${location.origin}/${token}`);
}

let actual: Puerta | undefined;

/** The page's door, chosen once. */
export function puerta(): Puerta {
  return (actual ??= puertaDeLaPagina());
}

/** Puts another door in place (tests, and the root's start-up). */
export function ponerPuerta(p: Puerta | undefined): void {
  actual = p;
}

/** The application's version, from the application-information facility. */
export async function versionApp(): Promise<string> {
  return String(await puerta().facilidad('app', 'version'));
}

/** What the page shows where nothing could open it: a file or folder by its path, or an address. */
export type Mostrado = { ruta: string } | { direccion: string };

let mostrar: ((x: Mostrado) => void) | undefined;

/** The page's own view of a path or an address, which stands in for the file manager, browser or mail where none opens. */
export function ponerMostrar(f: typeof mostrar): void {
  mostrar = f;
}

/**
 * Opens an address with the system's handler (web, mail and telephone addresses only; the application checks);
 * where none opens (no display, no handler) the page shows the address to copy, since nothing opened is no answer.
 */
export async function abrirDireccion(url: string): Promise<void> {
  try {
    await puerta().facilidad('abrir', 'url', { url });
  } catch (e) {
    if (!mostrar) throw e;
    mostrar({ direccion: url });
  }
}

/** Shows a file or folder in the file manager; where none opens (no display, none installed) the page shows its path. */
export async function revelar(ruta: string): Promise<void> {
  try {
    await puerta().facilidad('abrir', 'revelar', { ruta });
  } catch (e) {
    if (!mostrar) throw e;
    mostrar({ ruta });
  }
}

export { Oyentes as OyentesParaPruebas };

// Wrappers of the shell facilities the screens use (the shapes the application's doors document).

/** The bridge's refusal of a picker where it has no display (its text begins so). */
export const SIN_PANTALLA = 'sin pantalla';

/** What a picker the door cannot show asks the page for instead: paths typed or pasted (none when cancelled). */
export interface PeticionRuta {
  titulo: string;
  archivo: boolean;
  varias: boolean;
  /** The folder asked for is where projects go: one not there yet may be made. */
  proyectos?: boolean;
  /** The folder asked for is a project's own: one path, with a project's folder as example. */
  proyecto?: boolean;
}

let pedirRuta: ((p: PeticionRuta) => Promise<string[]>) | undefined;

/** The page's own path dialog, which stands in for a picker where no display can show one. */
export function ponerPedirRuta(f: typeof pedirRuta): void {
  pedirRuta = f;
}

// A picker the bridge cannot show becomes the page's path dialog; without one it is said on the page, and answers
// as cancelled.
async function elegir(args: Record<string, unknown>, proyectos = false, proyecto = false): Promise<unknown> {
  try {
    return await puerta().facilidad('dialogo', 'abrir', args);
  } catch (e) {
    if (!(e instanceof Error && e.message.startsWith(SIN_PANTALLA))) throw e;
    if (!pedirRuta) {
      mostrarAviso('carpetas');
      return null;
    }
    // A project's folder is typed one at a time (the picker still takes several).
    const rutas = await pedirRuta({ titulo: String(args.titulo ?? ''), archivo: !args.carpeta, varias: !!args.multiple && !proyecto, ...(proyectos ? { proyectos } : {}), ...(proyecto ? { proyecto } : {}) });
    if (!rutas.length) return null;
    return args.multiple ? rutas : rutas[0];
  }
}

/** A folder picker: one folder, several at once, or none when cancelled; `proyectos` for the projects folder. It
 * opens in `desde`, else in the projects folder: a picker left to itself opens on its recent files, where a typed
 * path does nothing. */
export async function elegirCarpetas(titulo: string, multiple = false, desde?: string, proyectos = false, proyecto = false): Promise<string[]> {
  const inicio = desde || prefs().carpetaProyectos;
  const r = await elegir({ titulo, carpeta: true, multiple, ...(inicio ? { ruta: inicio } : {}) }, proyectos, proyecto);
  return r == null ? [] : Array.isArray(r) ? r.filter((x): x is string => typeof x === 'string') : [String(r)];
}

/** A file picker filtered by extension (the audio files a clip links to). */
export async function elegirArchivo(titulo: string, nombre: string, extensiones: string[], desde?: string): Promise<string | undefined> {
  const r = await elegir({ titulo, filtros: [{ nombre, extensiones }], ...(desde ? { ruta: desde } : {}) });
  return typeof r === 'string' ? r : undefined;
}

export async function mensaje(titulo: string, texto: string, tipo?: 'error' | 'advertencia'): Promise<void> {
  await puerta().facilidad('dialogo', 'mensaje', { titulo, texto, ...(tipo ? { tipo } : {}) });
}

/** Whether the window has the focus; a failed query counts as focused. */
export async function enFoco(): Promise<boolean> {
  return puerta()
    .facilidad('ventana', 'foco')
    .then((f) => f !== false)
    .catch(() => true);
}

export async function pedirAtencion(critica: boolean): Promise<void> {
  await puerta().facilidad('ventana', 'atencion', { critica });
}

/** The answer of a door without a facility: the bridge has no native menus and no window zoom (its text begins so). */
export const NO_DISPONIBLE = 'no disponible aquí';

export function esNoDisponible(e: unknown): boolean {
  return e instanceof Error && e.message.startsWith(NO_DISPONIBLE);
}

// The factor the window's web view took, which native popups scale their positions by; and the one the page
// applies to itself where the door cannot zoom the window.
let zoomVentana = 1;
let zoomPagina = 1;

/** The interface zoom the window applied (1 while the page zooms itself). */
export function zoomDeVentana(): number {
  return zoomVentana;
}

/** The interface zoom the page applies to itself (1 while the window zooms it). */
export function zoomDePagina(): number {
  return zoomPagina;
}

/** A length measured on the screen (a rectangle, a pointer's position) in the page's own pixels. */
export function enPagina(px: number): number {
  return px / zoomPagina;
}

/** A rectangle measured on the screen, in the page's own pixels. */
export function rectEnPagina(r: DOMRect): DOMRect {
  const z = zoomPagina;
  return z === 1 ? r : new DOMRect(r.x / z, r.y / z, r.width / z, r.height / z);
}

/** The window's inner size in the page's own pixels. */
export function ventanaEnPagina(): { ancho: number; alto: number } {
  return { ancho: window.innerWidth / zoomPagina, alto: window.innerHeight / zoomPagina };
}

function aplicarEnPagina(factor: number): void {
  zoomPagina = factor;
  if (typeof document === 'undefined') return;
  const raiz = document.documentElement;
  raiz.style.zoom = factor === 1 ? '' : String(factor);
  // Viewport units inside a zoomed root are zoomed too: the sheet divides them by this.
  raiz.style.setProperty('--zoom', String(factor));
}

/**
 * The interface size: the window's zoom where the door has one, else the page's own. A refusal for another
 * reason leaves both as they were.
 */
export async function ponerZoom(factor: number): Promise<'ventana' | 'pagina'> {
  try {
    await puerta().facilidad('vista', 'zoom', { factor });
  } catch (e) {
    if (!esNoDisponible(e)) throw e;
    zoomVentana = 1;
    aplicarEnPagina(factor);
    return 'pagina';
  }
  zoomVentana = factor;
  if (zoomPagina !== 1) aplicarEnPagina(1);
  return 'ventana';
}

export async function reiniciar(): Promise<void> {
  await puerta().facilidad('proceso', 'reiniciar');
}
