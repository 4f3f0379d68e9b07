// The one notice of the page in a browser (the bridge of `corvelle --sin-ventana`): what went wrong with the
// application behind it and what to do. One at a time; a newer one replaces it. Plain DOM, so that it shows
// whatever screen or crash is up.
import { prefs } from './preferencias.ts';
import { textosPara } from '../texts/index.ts';

export type ClaveAviso = 'perdida' | 'cerrada' | 'carpetas' | 'soltar';

let nodo: HTMLElement | undefined;
let reiniciando = false;
let cerrada = false;

/** While the application restarts into a new version its bridge is gone for a moment: that is no lost connection. */
export function esperandoReinicio(si: boolean): void {
  reiniciando = si;
  if (si) quitarAviso('perdida');
}

export function mostrarAviso(clave: ClaveAviso): void {
  if (typeof document === 'undefined') return;
  if (clave === 'perdida' && (reiniciando || cerrada)) return;
  const t = textosPara(prefs().idioma === 'en' ? 'en' : 'es').puente;
  if (!nodo) {
    nodo = document.createElement('div');
    nodo.className = 'aviso-puente';
    nodo.setAttribute('role', 'alert');
    const texto = document.createElement('p');
    const cerrar = document.createElement('button');
    cerrar.type = 'button';
    cerrar.addEventListener('click', () => nodo?.remove());
    nodo.append(texto, cerrar);
  }
  nodo.dataset.clave = clave;
  nodo.querySelector('p')!.textContent = t[clave];
  nodo.querySelector('button')!.textContent = t.cerrar;
  if (!nodo.isConnected) document.body.appendChild(nodo);
}

/** The application said it was closed (Quit in any page, or its process told to end): from then on that is what the
 * page says, not that the connection was lost. */
export function aplicacionCerrada(): void {
  cerrada = true;
  mostrarAviso('cerrada');
}

/** Takes the notice away when it is the one of `clave`. */
export function quitarAviso(clave: ClaveAviso): void {
  if (nodo?.dataset.clave === clave) nodo.remove();
}
