// What a person sees go wrong in a layout, read from the page: visible controls or texts that overlap, text cut off
// by its box without the ellipsis the design draws, and controls outside the window or their dialog. Runs in the
// page (self-contained, for page.evaluate) over the elements under a root. Also how a notice's second line sits under
// its message, read from the test.
import type { Locator } from 'playwright-core';

export interface Falla {
  tipo: 'encima' | 'cortado' | 'afuera';
  que: string;
}

export function revisarDisposicion(raiz: string): Falla[] {
  const fallas: Falla[] = [];
  const nombre = (e: Element) => {
    const h = e as HTMLElement;
    const clase = typeof h.className === 'string' && h.className ? `.${h.className.trim().split(/\s+/).slice(0, 2).join('.')}` : '';
    const texto = (h.innerText ?? h.textContent ?? '').trim().replace(/\s+/g, ' ').slice(0, 40);
    return `${e.tagName.toLowerCase()}${h.id ? `#${h.id}` : ''}${clase}${texto ? ` «${texto}»` : ''}`;
  };
  // Layers that float over the rest by design: tips, notices and the live status of the workbench.
  const FLOTANTE = '#tipRapido, #infoPop, .toast, .toasts, #toasts, [role="tooltip"], [role="status"].flotante';
  const visible = (e: Element) => {
    const h = e as HTMLElement;
    if (h.closest('[aria-hidden="true"], [inert]') || h.closest(FLOTANTE)) return false;
    if (!h.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true })) return false;
    const r = h.getBoundingClientRect();
    return r.width > 1 && r.height > 1;
  };
  // What of a box shows: its rectangle cut by every ancestor that clips or scrolls its overflow.
  const marcos = new Map<Element, DOMRect | null>();
  const marcoDe = (e: Element): DOMRect | null => {
    if (marcos.has(e)) return marcos.get(e)!;
    let r: DOMRect | null = null;
    const padre = e.parentElement;
    if (padre) {
      r = marcoDe(padre);
      const s = getComputedStyle(padre);
      if (s.overflowX !== 'visible' || s.overflowY !== 'visible') {
        const b = padre.getBoundingClientRect();
        const x0 = s.overflowX !== 'visible' ? b.left : -Infinity;
        const x1 = s.overflowX !== 'visible' ? b.right : Infinity;
        const y0 = s.overflowY !== 'visible' ? b.top : -Infinity;
        const y1 = s.overflowY !== 'visible' ? b.bottom : Infinity;
        const c = r ?? new DOMRect(-1e6, -1e6, 2e6, 2e6);
        const l = Math.max(c.left, x0);
        const t = Math.max(c.top, y0);
        r = new DOMRect(l, t, Math.max(0, Math.min(c.right, x1) - l), Math.max(0, Math.min(c.bottom, y1) - t));
      }
      if (getComputedStyle(e).position === 'fixed') r = null;
    }
    marcos.set(e, r);
    return r;
  };
  const recortar = (e: Element, r: DOMRect, propio = false): DOMRect | null => {
    // A text is cut by its own element's box too (an ellipsis keeps it inside).
    const m = propio ? marcoHijo(e) : marcoDe(e);
    if (!m) return r;
    const l = Math.max(r.left, m.left);
    const t = Math.max(r.top, m.top);
    const w = Math.min(r.right, m.right) - l;
    const h = Math.min(r.bottom, m.bottom) - t;
    return w > 1 && h > 1 ? new DOMRect(l, t, w, h) : null;
  };
  const marcoHijo = (e: Element): DOMRect | null => {
    const base = marcoDe(e);
    const st = getComputedStyle(e);
    if (st.overflowX === 'visible' && st.overflowY === 'visible') return base;
    const b = e.getBoundingClientRect();
    const c = base ?? new DOMRect(-1e6, -1e6, 2e6, 2e6);
    const l = Math.max(c.left, st.overflowX !== 'visible' ? b.left : -Infinity);
    const t = Math.max(c.top, st.overflowY !== 'visible' ? b.top : -Infinity);
    const rr = Math.min(c.right, st.overflowX !== 'visible' ? b.right : Infinity);
    const bb = Math.min(c.bottom, st.overflowY !== 'visible' ? b.bottom : Infinity);
    return new DOMRect(l, t, Math.max(0, rr - l), Math.max(0, bb - t));
  };
  const CONTROL = 'button, a[href], input:not([type="hidden"]), select, textarea, [role="button"], [role="switch"], [role="tab"], [role="menuitem"], [role="radio"], [tabindex="0"]';
  const raices = [...document.querySelectorAll(raiz)];
  const dentro = (e: Element) => raices.some((r) => r === e || r.contains(e));
  const controles = raices.flatMap((r) => [...(r.matches(CONTROL) ? [r] : []), ...r.querySelectorAll(CONTROL)]).filter(visible);
  // A control inside another (a switch's input in its label) counts once, as the outer one.
  const sueltos = controles.filter((c) => !controles.some((o) => o !== c && o.contains(c)));

  // The text boxes: the line boxes of every visible text node, outside controls (a control is its own box).
  interface Caja {
    el: Element;
    r: DOMRect;
    control: boolean;
  }
  const cajas: Caja[] = [];
  for (const el of sueltos) {
    const r = recortar(el, el.getBoundingClientRect());
    if (r) cajas.push({ el, r, control: true });
  }
  const textos: { nodo: Text; el: HTMLElement }[] = [];
  for (const r of raices) {
    const w = document.createTreeWalker(r, NodeFilter.SHOW_TEXT);
    for (let n = w.nextNode(); n; n = w.nextNode()) {
      const el = n.parentElement;
      if (!el || !n.textContent?.trim() || !visible(el) || el.closest('svg, option, script, style')) continue;
      textos.push({ nodo: n as Text, el });
      if (sueltos.some((c) => c.contains(el))) continue;
      const rango = document.createRange();
      rango.selectNodeContents(n);
      for (const r0 of rango.getClientRects()) {
        const r = r0.width > 1 && r0.height > 1 ? recortar(el, r0, true) : null;
        if (r) cajas.push({ el, r, control: false });
      }
    }
  }
  const fijos = new Map<Element, Element | null>();
  const fijo = (e: Element): Element | null => {
    if (fijos.has(e)) return fijos.get(e)!;
    let r: Element | null = null;
    for (let x: Element | null = e; x; x = x.parentElement) {
      const pos = getComputedStyle(x).position;
      if (pos === 'fixed' || pos === 'sticky') {
        r = x;
        break;
      }
    }
    fijos.set(e, r);
    return r;
  };
  const parentesco = (a: Element, b: Element) => a === b || a.contains(b) || b.contains(a);
  const vistos = new Set<string>();
  for (let i = 0; i < cajas.length; i++) {
    for (let j = i + 1; j < cajas.length; j++) {
      const a = cajas[i];
      const b = cajas[j];
      if (!a.control && !b.control) {
        // Lines of the same paragraph touch by design.
        if (a.el === b.el) continue;
      }
      if (parentesco(a.el, b.el)) continue;
      // Pieces of one chart (segments placed by time in a strip) may overlap where their times do.
      if (a.el.parentElement === b.el.parentElement && getComputedStyle(a.el).position === 'absolute' && getComputedStyle(b.el).position === 'absolute') continue;
      // A bar fixed over a scrolling page has the page pass under it by design.
      if (fijo(a.el) !== fijo(b.el)) continue;
      const ancho = Math.min(a.r.right, b.r.right) - Math.max(a.r.left, b.r.left);
      const alto = Math.min(a.r.bottom, b.r.bottom) - Math.max(a.r.top, b.r.top);
      // Line boxes of neighbouring lines may touch by a few pixels: only a real overlap counts.
      const tolerancia = Math.max(3, 0.25 * Math.min(a.r.height, b.r.height));
      if (ancho <= 2 || alto <= tolerancia) continue;
      // The one drawn on top must be one of the two: something else covering both is another layer.
      const x = (Math.max(a.r.left, b.r.left) + Math.min(a.r.right, b.r.right)) / 2;
      const y = (Math.max(a.r.top, b.r.top) + Math.min(a.r.bottom, b.r.bottom)) / 2;
      const arriba = document.elementFromPoint(x, y);
      if (arriba && !parentesco(arriba, a.el) && !parentesco(arriba, b.el)) continue;
      const clave = `${nombre(a.el)} / ${nombre(b.el)}`;
      if (vistos.has(clave)) continue;
      vistos.add(clave);
      fallas.push({ tipo: 'encima', que: clave });
    }
  }

  // Text cut by a box that hides its overflow, where no ellipsis is drawn; boxes that scroll show the rest.
  const recorta = (e: Element) => {
    const s = getComputedStyle(e);
    return { x: s.overflowX === 'hidden' || s.overflowX === 'clip', y: s.overflowY === 'hidden' || s.overflowY === 'clip' };
  };
  const conPuntos = (e: Element) => {
    for (let x: Element | null = e; x; x = x.parentElement) {
      const s = getComputedStyle(x);
      if (s.textOverflow === 'ellipsis' || (s.webkitLineClamp && s.webkitLineClamp !== 'none')) return true;
      if (recorta(x).x) return false;
    }
    return false;
  };
  const cortados = new Set<Element>();
  for (const { nodo, el } of textos) {
    if (cortados.has(el) || conPuntos(el)) continue;
    const rango = document.createRange();
    rango.selectNodeContents(nodo);
    const r = rango.getBoundingClientRect();
    for (let x: Element | null = el; x && x !== document.body; x = x.parentElement) {
      const st = getComputedStyle(x);
      // A box that scrolls shows the rest of its text by scrolling: nothing is lost.
      if (/auto|scroll/.test(st.overflowX) || /auto|scroll/.test(st.overflowY)) break;
      const c = recorta(x);
      if (!c.x && !c.y) continue;
      const caja = x.getBoundingClientRect();
      const fuera = (c.x && (r.left < caja.left - 1 || r.right > caja.right + 1)) || (c.y && (r.top < caja.top - 2 || r.bottom > caja.bottom + 2));
      if (fuera) {
        cortados.add(el);
        fallas.push({ tipo: 'cortado', que: `${nombre(el)} en ${nombre(x)}` });
      }
      break;
    }
  }

  // Controls the user cannot reach: outside the window, or outside their dialog, with nothing to scroll them in.
  const desplaza = (e: Element, eje: 'x' | 'y') => {
    for (let x: Element | null = e.parentElement; x; x = x.parentElement) {
      const s = getComputedStyle(x);
      const o = eje === 'x' ? s.overflowX : s.overflowY;
      if ((o === 'auto' || o === 'scroll') && (eje === 'x' ? x.scrollWidth > x.clientWidth : x.scrollHeight > x.clientHeight)) return true;
    }
    const d = document.scrollingElement!;
    return eje === 'x' ? d.scrollWidth > innerWidth : d.scrollHeight > innerHeight;
  };
  for (const c of sueltos) {
    if (!dentro(c)) continue;
    const r = c.getBoundingClientRect();
    const dialogo = c.closest('[role="dialog"], [role="alertdialog"], [role="menu"]');
    const marco = dialogo ? dialogo.getBoundingClientRect() : new DOMRect(0, 0, innerWidth, innerHeight);
    const fueraX = r.left < marco.left - 1 || r.right > marco.right + 1;
    const fueraY = r.top < marco.top - 1 || r.bottom > marco.bottom + 1;
    if ((fueraX && !desplaza(c, 'x')) || (fueraY && !desplaza(c, 'y'))) fallas.push({ tipo: 'afuera', que: `${nombre(c)}${dialogo ? ` fuera de ${nombre(dialogo)}` : ' fuera de la ventana'}` });
  }
  return fallas;
}

/**
 * A notice's second line (what to do, what stays) as its message's next line: no empty band between their boxes
 * beyond an inline title's own leading (4 px at `zoom` 1) and the same left edge. Margins stacked on a box's gap
 * left bands of 20 to 50 px. The fault, or undefined.
 */
export async function lineaSiguiente(mensaje: Locator, linea: Locator, zoom = 1): Promise<string | undefined> {
  // Both boxes in one frame: read apart, an entering box's slide moved one between the two readings.
  const otra = await linea.elementHandle();
  const [m, l] = await mensaje.evaluate((a, b) => [a.getBoundingClientRect(), (b as Element).getBoundingClientRect()].map((r) => ({ x: r.x, y: r.y, height: r.height })), otra);
  await otra.dispose();
  const hueco = l.y - (m.y + m.height);
  const desvio = l.x - m.x;
  if (hueco < -0.5 || hueco > 4 * zoom) return `la segunda línea queda a ${Math.round(hueco)} px del mensaje`;
  if (Math.abs(desvio) > 1) return `la segunda línea empieza ${Math.round(desvio)} px corrida del mensaje`;
  return undefined;
}
