// Small readings of the table that several workbench features share: a speech's microphone colour for a file,
// whether a camera's clock asks for review, and the letter and name a camera goes by.
import { textosPara } from '../texts/index.ts';
import type { ColorMic, Discurso, EstadoMesa } from './tipos.ts';

/** The microphone colour of a file path in a speech. */
export function colorDe(d: Discurso, ruta: string): ColorMic {
  const pieza = d.piezas?.find((p) => p.v === ruta);
  if (pieza?.mic) return 'verde';
  const c = d.mics?.[ruta];
  if (c) return c;
  if (d.manual && d.mic !== 'gris') return 'ambar';
  return d.mic;
}

/** Needs review: doubted (or by time zone), not corrected by hand and not shifted by the user. */
export function revisarCamara(mm: EstadoMesa, c: number): boolean {
  const r = mm.datos.camaras[c]?.reloj;
  return (!!r?.revisar || r?.metodo === 'zona') && r?.metodo !== 'manual' && !(mm.ajusteCam.get(c) ?? 0);
}

export const letra = (c: number) => String.fromCharCode(65 + c);

/** A folder name that calls itself a camera: "Camara_D", "Cámara E", "Cam 2", "camera-b". */
const NOMBRA_CAMARA = /^c[aá]m(?:ara|era)?[\s_.-]*([A-Za-z]|\d{1,2})$/i;
const GENERICO = /^(?:Cámara|Camera) [A-Z]$/;
const letrasVistas = new WeakMap<object, string[]>();

/**
 * The letters the cameras go by: the one a camera's name gives it ("Camara_D" is D), the order's letter for the
 * others, and the order's letters for all when two would share one.
 */
export function letrasCamaras(camaras: readonly { nombre?: string }[]): string[] {
  const ya = letrasVistas.get(camaras);
  if (ya) return ya;
  // The catalogue's own "Cámara X" is a default title, not a folder's: it keeps the order's letter.
  const propias = camaras.map((cam, c) => (GENERICO.test(cam.nombre ?? '') ? undefined : letraDelNombre(cam.nombre)) ?? letra(c));
  const r = new Set(propias).size === propias.length ? propias : camaras.map((_, c) => letra(c));
  letrasVistas.set(camaras, r);
  return r;
}

/** The letter a name gives its camera, if it calls itself one. */
export const letraDelNombre = (nombre: string | undefined) => {
  const n = (nombre ?? '').trim();
  // A camera named by its bare letter ("A", as `vion crear --camara A=…` names it) is that camera too: "Camera A, A".
  return (NOMBRA_CAMARA.exec(n)?.[1] ?? /^([A-Za-z])$/.exec(n)?.[1])?.toUpperCase();
};

/** The letter a camera of the workbench goes by. */
export const letraCamara = (m: EstadoMesa, c: number) => letrasCamaras(m.datos.camaras)[c] ?? letra(c);

/** A camera's display name: a generic "Cámara X" becomes its own letter name; a model not in the name goes first. */
export function nombreCamara(m: EstadoMesa, c: number): string {
  const t = textosPara(m.idioma).mesa.lienzo;
  const cam = m.datos.camaras[c];
  const propio = t.camara(letraCamara(m, c));
  let nombre = cam?.nombre ?? propio;
  // "Cámara X", or a folder name that only says which camera it is ("Camara_D"), reads as the camera's own title.
  if (t.camaraGenerica.test(nombre) || letraDelNombre(nombre) === letraCamara(m, c)) nombre = propio;
  const modelo = cam?.modelo;
  const generico = nombre === propio || /^videos?$/i.test(nombre);
  if (modelo && !generico && !nombre.includes(modelo)) return `${modelo} · ${nombre}`;
  return nombre;
}
