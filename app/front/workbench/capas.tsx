// The workbench's key dispatcher and its floating layers: the help menu, the shortcut sheet, the information
// pop-up (`data-info`) and the quick tip (`data-tip`) that teaches a control's key after three real clicks.
import { useEffect, useRef, type RefObject } from 'react';
import { textoTeclas, type Textos } from '../texts/index.ts';
import type { Idioma } from '../texts/formatos.ts';
import type { ModeloMesa } from './modelo.ts';
import { ejecutar, hojaAtajos, normalizarTecla, type Contexto } from './teclas.ts';
import { aprenderAlMostrar, contarClic, leerTip, lugarInfo, lugarTip } from './tips.ts';
import { atributosTip } from './tips.ts';
import { rectEnPagina, ventanaEnPagina } from '../nucleo/shell.ts';
import { useIdioma, useTextos } from '../texts/contexto.ts';
import { nodosCifras } from '../comun/cifras.tsx';
import { hayCapaModal } from '../nucleo/capaModal.ts';

/** A key taker of a panel: answers whether it handled the key (then the table does not see it). */
export type Tomador = (e: KeyboardEvent) => boolean;

/**
 * The one key dispatcher, in the window's capture phase: the sheet while open; nothing under a shown modal layer; the
 * panels' takers in their order; the text-field rule and the table. A handled key's default is prevented.
 */
export function usarTeclas(
  m: ModeloMesa,
  o: { hoja: boolean; cerrarHoja(): void; tomadores: RefObject<{ f: Tomador; orden: number }[]>; contexto(): Contexto },
): void {
  const opciones = useRef(o);
  opciones.current = o;
  useEffect(() => {
    let s = false;
    const abajo = (e: KeyboardEvent) => {
      const x = opciones.current;
      const fin = () => {
        e.preventDefault();
        e.stopPropagation();
      };
      if (x.hoja) {
        if (e.key === 'Escape' || e.key === '?') x.cerrarHoja();
        return fin();
      }
      if (hayCapaModal()) return;
      for (const t of x.tomadores.current ?? []) if (t.f(e)) return fin();
      const tecla = normalizarTecla(e);
      if (!tecla) return;
      if (tecla.accion.tipo === 'pincelS') {
        if (!e.repeat && !s) {
          s = true;
          (m.ui.pincelS as { empezar?: () => void } | undefined)?.empezar?.();
        }
        return fin();
      }
      if (ejecutar(m, tecla.accion, x.contexto())) fin();
    };
    const arriba = (e: KeyboardEvent) => {
      if (!s || (e.code !== 'KeyS' && e.key.toLowerCase() !== 's')) return;
      s = false;
      (m.ui.pincelS as { terminar?: () => void } | undefined)?.terminar?.();
    };
    const perder = () => {
      if (!s) return;
      s = false;
      (m.ui.pincelS as { terminar?: () => void } | undefined)?.terminar?.();
    };
    window.addEventListener('keydown', abajo, true);
    window.addEventListener('keyup', arriba, true);
    window.addEventListener('blur', perder);
    return () => {
      window.removeEventListener('keydown', abajo, true);
      window.removeEventListener('keyup', arriba, true);
      window.removeEventListener('blur', perder);
    };
  }, [m]);
}

/** A key as shown: the words follow the interface language, the symbols the platform. */
export function mostrarTecla(t: Textos, idioma: Idioma, k: string): string {
  if (k === 'Espacio') return t.mesa.discursos.teclas.espacio;
  if (k === 'Supr') return leerTip(t.mesa.visor.quitar).teclas[0] ?? k;
  return textoTeclas(k, undefined, idioma);
}

function Hoja({ cerrar }: { cerrar(): void }) {
  const t = useTextos();
  const idioma = useIdioma();
  const g = t.mesa.guia;
  return (
    <div
      id="atajos"
      className="ver"
      role="dialog"
      aria-modal="true"
      aria-label={g.atajosTitulo}
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) cerrar();
      }}
    >
      <div className="m-caja">
        <div className="m-cab-hoja" style={{ display: 'flex', justifyContent: 'space-between', alignItems: 'center', marginBottom: 14 }}>
          <div className="titulo">{g.atajosTitulo}</div>
          <button type="button" className="ico m-cerrar" {...atributosTip(g.cerrar)} onClick={cerrar}>
            ✕
          </button>
        </div>
        <div className="m-grupos">
          {hojaAtajos().map((grupo) => (
            <div key={grupo.grupo} className="m-grupo" data-grupo={grupo.grupo} style={{ breakInside: 'avoid', marginBottom: 14 }}>
              <div className="m-grupo-t">{g.grupos[grupo.grupo]}</div>
              {grupo.filas.map((f) => (
                <div key={f.nombre} className="m-fila" data-fila={f.nombre}>
                  <span>{g.nombres[f.nombre as keyof typeof g.nombres]}</span>
                  <span className="m-teclas">
                    {f.nombre === 'invertir' ? <kbd>{g.dobleClic}</kbd> : f.teclas.map((k, i) => <kbd key={i}>{k === '…' ? k : mostrarTecla(t, idioma, k)}</kbd>)}
                  </span>
                </div>
              ))}
            </div>
          ))}
        </div>
      </div>
    </div>
  );
}

function MenuAyuda({ lugar, cerrar, recorrido, recorridoApp, atajos }: { lugar: { left: number; top: number }; cerrar(): void; recorrido(): void; recorridoApp?: () => void; atajos(): void }) {
  const t = useTextos();
  const caja = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const fuera = (e: MouseEvent) => {
      const el = e.target as Node | null;
      if (caja.current?.contains(el) || (el instanceof Element && el.closest('#ayudaBtn'))) return;
      cerrar();
    };
    // The workbench's keys rest while the menu shows: Escape is the menu's, and gives the focus back to its button.
    const tecla = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopPropagation();
      cerrar();
      document.querySelector<HTMLElement>('#ayudaBtn')?.focus();
    };
    window.addEventListener('mousedown', fuera, true);
    window.addEventListener('keydown', tecla, true);
    return () => {
      window.removeEventListener('mousedown', fuera, true);
      window.removeEventListener('keydown', tecla, true);
    };
  }, [cerrar]);
  const g = t.mesa.guia.menu;
  return (
    <div id="ayudaMenu" ref={caja} role="menu" style={{ left: lugar.left, top: lugar.top }}>
      <button type="button" role="menuitem" data-item="mesa" onClick={recorrido}>
        {g.mesa}
      </button>
      {recorridoApp && (
        <button
          type="button"
          role="menuitem"
          data-item="app"
          onClick={() => {
            cerrar();
            recorridoApp();
          }}
        >
          {g.app}
        </button>
      )}
      <button
        type="button"
        role="menuitem"
        data-item="atajos"
        onClick={() => {
          cerrar();
          atajos();
        }}
      >
        {g.atajos} <kbd>?</kbd>
      </button>
    </div>
  );
}

/** The side panels that, open, stand over the workbench's right side. */
const PANELES_ABIERTOS = '#discursosPanel.ver, #revisarPanel.ver, #buscarPanel.ver, #relojes.ver';

/** The hover layers over the workbench root: the information pop-up and the quick tip. */
function usarFlotantes(raiz: RefObject<HTMLElement | null>, info: RefObject<HTMLDivElement | null>, tip: RefObject<HTMLDivElement | null>, textos: () => Textos) {
  useEffect(() => {
    const r = raiz.current;
    if (!r) return;
    let actual: Element | undefined;
    let espera: ReturnType<typeof setTimeout> | undefined;
    let oculto = 0;
    const ventana = ventanaEnPagina;

    const verInfo = (el: Element) => {
      const p = info.current;
      if (!p) return;
      p.replaceChildren(...nodosCifras(el.getAttribute('data-info') ?? ''));
      p.hidden = false;
      const c = rectEnPagina(el.getBoundingClientRect());
      const { left, top } = lugarInfo(c, p.offsetWidth, p.offsetHeight, ventana());
      p.style.left = `${left}px`;
      p.style.top = `${top}px`;
    };
    const ocultarInfo = () => {
      if (info.current) info.current.hidden = true;
    };

    // A tip stands only while its control is under the pointer or has the keyboard's focus: a control that moved,
    // was covered or was left over a disabled one (which gets no mouse events) sends nothing to hide it.
    let vigia: ReturnType<typeof setInterval> | undefined;
    const sigueBajo = (el: Element) => el.isConnected && (el.matches(':hover') || el.matches(':focus-visible') || !!el.querySelector(':focus-visible'));
    const ocultarTip = () => {
      clearTimeout(espera);
      espera = undefined;
      clearInterval(vigia);
      vigia = undefined;
      if (tip.current && !tip.current.hidden) {
        tip.current.hidden = true;
        oculto = Date.now();
      }
      actual = undefined;
    };
    const verTip = (el: Element) => {
      const p = tip.current;
      if (!p || !sigueBajo(el)) return;
      const mostrado = el.getAttribute('data-tip') ?? '';
      const x = leerTip(mostrado);
      const claves = x.teclas.join(', ');
      const aprendido = aprenderAlMostrar(claves);
      const t = textos();
      const hijos: Node[] = [];
      const titulo = document.createElement('div');
      titulo.className = 'titulo';
      titulo.textContent = x.titulo;
      hijos.push(titulo);
      for (const l of x.lineas) {
        const linea = document.createElement('div');
        linea.append(...nodosCifras(l));
        hijos.push(linea);
      }
      if (x.teclas.length) {
        const fila = document.createElement('div');
        fila.className = aprendido ? 'm-teclas m-aprendido' : 'm-teclas';
        for (const k of x.teclas) fila.append(Object.assign(document.createElement('kbd'), { textContent: k }), ' ');
        if (aprendido) fila.append(t.mesa.pantalla.aprendido(x.teclas));
        hijos.push(fila);
      }
      p.replaceChildren(...hijos);
      p.hidden = false;
      const c = rectEnPagina(el.getBoundingClientRect());
      const panel = [...document.querySelectorAll(PANELES_ABIERTOS)].find((x) => !x.contains(el));
      const enPanel = panel ? rectEnPagina(panel.getBoundingClientRect()) : undefined;
      const { left, top } = lugarTip(c, p.offsetWidth, p.offsetHeight, ventana(), !!el.closest('#herr'), enPanel);
      p.style.left = `${left}px`;
      p.style.top = `${top}px`;
      clearInterval(vigia);
      // A tip whose text changed while it stands (a control's value moved by keys or typing) is drawn again.
      vigia = setInterval(() => {
        if (!sigueBajo(el)) ocultarTip();
        else if ((el.getAttribute('data-tip') ?? '') !== mostrado) verTip(el);
      }, 200);
    };

    const encima = (e: Event) => {
      const el = e.target instanceof Element ? e.target : undefined;
      const conInfo = el?.closest('[data-info]');
      if (conInfo) verInfo(conInfo);
      else ocultarInfo();
      const conTip = el?.closest('[data-tip]') ?? undefined;
      if (conTip === actual) return;
      ocultarTip();
      if (!conTip || !leerTip(conTip.getAttribute('data-tip') ?? '').titulo) return;
      actual = conTip;
      const reciente = Date.now() - oculto < 400;
      espera = setTimeout(() => verTip(conTip), reciente ? 0 : 500);
    };
    const fuera = (e: MouseEvent) => {
      if (!e.relatedTarget || !(e.relatedTarget instanceof Node) || !r.contains(e.relatedTarget)) {
        ocultarInfo();
        ocultarTip();
      }
    };
    // A control pressed (a click, Enter or Space) has its tip hidden until the pointer or the focus leaves it: the
    // panel it opened is what the user looks at now, and moving over the control again brought the tip back over it.
    const usado = (e: Event) => {
      if (e instanceof KeyboardEvent && e.key !== 'Enter' && e.key !== ' ') return;
      const bajo = e.target instanceof Element ? e.target.closest('[data-tip]') : null;
      ocultarTip();
      if (bajo) actual = bajo;
    };
    const desenfoque = () => ocultarInfo();
    const desplazado = () => ocultarTip();
    // A real mouse click on a control whose tip has keys counts towards learning them (a keyboard click has no detail).
    const clic = (e: MouseEvent) => {
      if (e.detail === 0) return;
      const el = e.target instanceof Element ? e.target.closest('[data-tip]') : null;
      if (!el) return;
      const claves = leerTip(el.getAttribute('data-tip') ?? '').teclas.join(', ');
      if (claves) contarClic(claves);
    };
    r.addEventListener('mouseover', encima);
    r.addEventListener('focusin', encima);
    r.addEventListener('focusout', desenfoque);
    r.addEventListener('mouseout', fuera);
    r.addEventListener('mousedown', usado, true);
    r.addEventListener('keydown', usado, true);
    // A context menu covers the tip's control, whatever opened it (the keyboard, a long press).
    r.addEventListener('contextmenu', ocultarTip, true);
    r.addEventListener('click', clic, true);
    r.addEventListener('scroll', desplazado, true);
    return () => {
      clearTimeout(espera);
      clearInterval(vigia);
      r.removeEventListener('scroll', desplazado, true);
      r.removeEventListener('mouseover', encima);
      r.removeEventListener('focusin', encima);
      r.removeEventListener('focusout', desenfoque);
      r.removeEventListener('mouseout', fuera);
      r.removeEventListener('mousedown', usado, true);
      r.removeEventListener('keydown', usado, true);
      r.removeEventListener('contextmenu', ocultarTip, true);
      r.removeEventListener('click', clic, true);
    };
  }, [raiz, info, tip, textos]);
}

export function Capas({
  raiz,
  menu,
  cerrarMenu,
  empezarRecorrido,
  recorridoApp,
  hoja,
  setHoja,
}: {
  raiz: RefObject<HTMLElement | null>;
  menu: { left: number; top: number } | undefined;
  cerrarMenu(): void;
  empezarRecorrido(): void;
  recorridoApp?: () => void;
  hoja: boolean;
  setHoja(v: boolean): void;
}) {
  const t = useTextos();
  const info = useRef<HTMLDivElement>(null);
  const tip = useRef<HTMLDivElement>(null);
  const textos = useRef(t);
  textos.current = t;
  const leerTextos = useRef(() => textos.current).current;
  usarFlotantes(raiz, info, tip, leerTextos);
  return (
    <>
      <div id="infoPop" ref={info} hidden role="tooltip" />
      <div id="tipRapido" ref={tip} hidden role="tooltip" />
      {menu && <MenuAyuda lugar={menu} cerrar={cerrarMenu} recorrido={empezarRecorrido} recorridoApp={recorridoApp} atajos={() => setHoja(true)} />}
      {hoja && <Hoja cerrar={() => setHoja(false)} />}
    </>
  );
}
