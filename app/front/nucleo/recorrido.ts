// The guided tours: a layer over the page that dims the window, cuts a hole around one element per step and
// shows a balloon with the step's title and text; the keys belong to the tour while it shows.
import { textoDe, textosPara, type Textos } from '../texts/index.ts';
import type { Idioma } from '../texts/formatos.ts';
import { rectEnPagina, ventanaEnPagina } from './shell.ts';

export interface PasoGuia {
  grupo: 'app' | 'mesa';
  clave: string;
  /** The anchor's selector; none: the balloon stands in the middle of the window. */
  ancla?: string;
  /** Where the step points while its anchor is not on the page yet; its text then is `dSin`, saying what will come. */
  sustituto?: string;
}

const guia = (clave: string, sustituto?: string): PasoGuia => ({
  grupo: 'app',
  clave,
  ancla: clave === 'intro' ? undefined : `[data-guia="${clave}"]`,
  ...(sustituto ? { sustituto } : {}),
});
// The clock choice comes with a second camera and the recorders' section with a recorder: until then their steps
// point at the footage area, where those are added.
const MATERIAL = '[data-guia="camaras"]';

/** The new-project screen's introduction, anchored on the parts it marks with `data-guia`. */
export const PASOS_APP: PasoGuia[] = [
  guia('intro'),
  guia('camaras'),
  guia('hora', MATERIAL),
  guia('discursos'),
  guia('mic', MATERIAL),
  guia('orientacion'),
  guia('analisis'),
  guia('analizar'),
];

/** The workbench tour, anchored on the workbench's fixed element ids. */
export const PASOS_MESA: PasoGuia[] = [
  { grupo: 'mesa', clave: 'intro' },
  { grupo: 'mesa', clave: 'pildora', ancla: '#pildora' },
  { grupo: 'mesa', clave: 'tabs', ancla: '#tabs' },
  { grupo: 'mesa', clave: 'tl', ancla: '#tl' },
  { grupo: 'mesa', clave: 'herr', ancla: '#herr' },
  { grupo: 'mesa', clave: 'visor', ancla: '#visor' },
  { grupo: 'mesa', clave: 'panel', ancla: '#panel' },
  { grupo: 'mesa', clave: 'clips', ancla: '#clips' },
  { grupo: 'mesa', clave: 'enviar', ancla: '#enviar' },
  { grupo: 'mesa', clave: 'ayuda', ancla: '#ayudaBtn' },
];

export const MARGEN_FOCO = 6;
export const ANCHO_GLOBO = 350;
export const MARGEN_VENTANA = 12;
export const HUECO = 16;
export const HOLGURA = 24;

export interface Caja {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** The frame around an anchor, kept inside the window. */
export function marcoFoco(a: Caja, ancho: number, alto: number): Caja {
  const left = Math.max(2, a.left - MARGEN_FOCO);
  const top = Math.max(2, a.top - MARGEN_FOCO);
  return {
    left,
    top,
    width: Math.max(0, Math.min(a.width + 2 * MARGEN_FOCO, ancho - 2 - left)),
    height: Math.max(0, Math.min(a.height + 2 * MARGEN_FOCO, alto - 2 - top)),
  };
}

/** The veil: the window with a hole (an empty point at the centre without an anchor), by the even-odd rule. */
export function recorteVelo(foco: Caja | undefined, ancho: number, alto: number): string {
  const hueco = foco
    ? `M${foco.left} ${foco.top}h${foco.width}v${foco.height}h${-foco.width}Z`
    : `M${ancho / 2} ${alto / 2}h0v0Z`;
  return `path(evenodd, "M0 0H${ancho}V${alto}H0Z${hueco}")`;
}

/** Where the balloon of height `h` goes: below, above, right or left of the anchor, else centred; always inside. */
export function posicionGlobo(a: Caja | undefined, h: number, ancho: number, alto: number): { left: number; top: number } {
  let left: number;
  let top: number;
  if (!a) {
    left = (ancho - ANCHO_GLOBO) / 2;
    top = (alto - h) / 2;
  } else {
    const abajo = a.top + a.height;
    const derecha = a.left + a.width;
    if (abajo + h + HOLGURA <= alto) {
      left = a.left + a.width / 2 - ANCHO_GLOBO / 2;
      top = abajo + HUECO;
    } else if (a.top - h - HOLGURA > 0) {
      left = a.left + a.width / 2 - ANCHO_GLOBO / 2;
      top = a.top - h - HUECO;
    } else if (derecha + ANCHO_GLOBO + HOLGURA <= ancho) {
      left = derecha + HUECO;
      top = a.top + a.height / 2 - h / 2;
    } else {
      left = a.left - ANCHO_GLOBO - HUECO;
      top = a.top + a.height / 2 - h / 2;
    }
  }
  left = Math.max(MARGEN_VENTANA, Math.min(left, ancho - ANCHO_GLOBO - MARGEN_VENTANA));
  top = Math.max(MARGEN_VENTANA, Math.min(top, alto - h - MARGEN_VENTANA));
  return { left, top };
}

/** The next step after a key or a button: a step index, or the end of the tour. */
export function pasoSiguiente(i: number, n: number, orden: 'siguiente' | 'atras'): number | 'fin' {
  if (orden === 'atras') return Math.max(0, i - 1);
  return i + 1 >= n ? 'fin' : i + 1;
}

/** An anchor's box, or none when it is missing or has no size. */
function cajaDe(ancla: string | undefined): Caja | undefined {
  if (!ancla) return undefined;
  const el = document.querySelector(ancla);
  if (!el) return undefined;
  if (ancla.startsWith('[data-guia')) el.scrollIntoView({ block: 'center', inline: 'nearest' });
  const r = rectEnPagina(el.getBoundingClientRect());
  if (r.width === 0 && r.height === 0) return undefined;
  return { left: r.left, top: r.top, width: r.width, height: r.height };
}

/** The step's anchor, else its stand-in (`sustituto` true), else none. */
function anclaDe(p: PasoGuia): { caja: Caja; sustituto: boolean } | undefined {
  const propia = cajaDe(p.ancla);
  if (propia) return { caja: propia, sustituto: false };
  const otra = cajaDe(p.sustituto);
  return otra ? { caja: otra, sustituto: true } : undefined;
}

function nuevo<K extends keyof HTMLElementTagNameMap>(etiqueta: K, props: { id?: string; className?: string; texto?: string } = {}): HTMLElementTagNameMap[K] {
  const el = document.createElement(etiqueta);
  if (props.id) el.id = props.id;
  if (props.className) el.className = props.className;
  if (props.texto !== undefined) el.textContent = props.texto;
  return el;
}

let cerrarAbierto: (() => void) | undefined;

/**
 * Shows a tour over the page. Ending it (last step, "Saltar" or Escape) runs `alTerminar`; the returned function
 * closes it without that. One tour at a time: a new one closes the one showing.
 */
export function recorridoGuiado(pasos: PasoGuia[], idioma: Idioma, alTerminar: () => void): () => void {
  cerrarAbierto?.();
  const t: Textos = textosPara(idioma);
  const antes = document.activeElement instanceof HTMLElement ? document.activeElement : undefined;
  const capa = nuevo('div', { className: 'mesa m-capa' });
  const bloqueo = nuevo('div', { id: 'bloqueo' });
  const velo = nuevo('div', { id: 'velo' });
  const foco = nuevo('div', { id: 'foco' });
  const globo = nuevo('div', { id: 'globo' });
  globo.setAttribute('role', 'dialog');
  globo.setAttribute('aria-modal', 'true');
  bloqueo.addEventListener('mousedown', (e) => e.preventDefault());
  capa.append(bloqueo, velo, foco, globo);
  document.body.append(capa);
  let i = 0;
  let abierto = true;
  let texto: HTMLElement | undefined;

  const colocar = () => {
    const { ancho, alto } = ventanaEnPagina();
    const ancla = anclaDe(pasos[i]);
    const a = ancla?.caja;
    // The text follows what the step points at: its element once it has come, before that the stand-in's words.
    if (texto) texto.textContent = textoDe(t, `mesa.guia.${pasos[i].grupo}.${pasos[i].clave}.${ancla?.sustituto ? 'dSin' : 'd'}`);
    const f = a ? marcoFoco(a, ancho, alto) : undefined;
    foco.style.display = f ? '' : 'none';
    if (f) Object.assign(foco.style, { left: `${f.left}px`, top: `${f.top}px`, width: `${f.width}px`, height: `${f.height}px` });
    velo.style.clipPath = recorteVelo(f, ancho, alto);
    const p = posicionGlobo(a, globo.offsetHeight, ancho, alto);
    Object.assign(globo.style, { left: `${p.left}px`, top: `${p.top}px`, visibility: '' });
    globo.classList.add('ver');
  };

  const ir = (orden: 'siguiente' | 'atras') => {
    const j = pasoSiguiente(i, pasos.length, orden);
    if (j === 'fin') terminar();
    else if (j !== i) mostrar(j);
  };

  const mostrar = (j: number) => {
    i = j;
    const p = pasos[i];
    const base = `mesa.guia.${p.grupo}.${p.clave}`;
    globo.classList.remove('ver');
    globo.style.visibility = 'hidden';
    globo.replaceChildren();
    const pie = nuevo('div', { className: 'pie-g' });
    const puntos = nuevo('div', { className: 'm-puntos' });
    pasos.forEach((_, k) => puntos.append(nuevo('span', { className: k === i ? 'm-on' : undefined })));
    // The buttons stay together: where their names are too long beside the dots, they go whole to the next line.
    const botones = nuevo('div', { className: 'botones-g' });
    pie.append(puntos, botones);
    const boton = (texto: string, clase: string, accion: () => void) => {
      const b = nuevo('button', { className: clase, texto });
      b.type = 'button';
      b.addEventListener('click', accion);
      botones.append(b);
      return b;
    };
    const ultimo = i === pasos.length - 1;
    if (!ultimo) boton(t.mesa.guia.saltar, 'boton gris chico saltar', terminar);
    if (i > 0) boton(t.mesa.guia.atras, 'boton gris chico atras', () => ir('atras'));
    const siguiente = boton(ultimo ? t.mesa.guia.empezar : t.mesa.guia.siguiente, 'boton oro chico siguiente', () => ir('siguiente'));
    texto = nuevo('p', { className: 'texto' });
    globo.append(nuevo('div', { className: 'm-paso', texto: t.mesa.guia.paso(i + 1, pasos.length) }), nuevo('div', { className: 'titulo', texto: textoDe(t, `${base}.t`) }), texto, pie);
    globo.setAttribute('aria-label', textoDe(t, `${base}.t`));
    colocar();
    siguiente.focus({ preventScroll: true });
  };

  const tecla = (e: KeyboardEvent) => {
    e.stopImmediatePropagation();
    e.preventDefault();
    // Taken whole; only the plain keys move the tour.
    if (e.type !== 'keydown' || e.ctrlKey || e.metaKey || e.altKey) return;
    if (e.key === 'ArrowRight' || e.key === 'Enter') ir('siguiente');
    else if (e.key === 'ArrowLeft') ir('atras');
    else if (e.key === 'Escape') terminar();
  };

  const cerrar = () => {
    if (!abierto) return;
    abierto = false;
    if (cerrarAbierto === cerrar) cerrarAbierto = undefined;
    window.removeEventListener('keydown', tecla, true);
    window.removeEventListener('keyup', tecla, true);
    window.removeEventListener('resize', colocar);
    capa.remove();
    if (antes?.isConnected) antes.focus({ preventScroll: true });
  };

  function terminar() {
    if (!abierto) return;
    cerrar();
    alTerminar();
  }

  window.addEventListener('keydown', tecla, true);
  window.addEventListener('keyup', tecla, true);
  window.addEventListener('resize', colocar);
  cerrarAbierto = cerrar;
  mostrar(0);
  return cerrar;
}
