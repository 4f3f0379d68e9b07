// What a person with weak sight cannot read, measured on the page: text below 4.5:1 against what lies behind it,
// and fields, toggles and drop zones whose border, the only thing marking them, is below 3:1 against what is around
// them. The background is the stack of background colours under the element, blended down to the page; a text over
// a picture or a gradient is left out (nothing here can read those pixels). Disabled controls are left out, as the
// guidelines leave them. Runs in the page (self-contained, for page.evaluate) over the elements under a root.

export interface FallaContraste {
  que: string;
  razon: number;
  minimo: number;
}

export function revisarContraste(raiz: string): FallaContraste[] {
  type Rgba = [number, number, number, number];
  const lienzo = document.createElement('canvas').getContext('2d', { willReadFrequently: true })!;
  // Any colour the browser computes (rgb, color-mix, oklch...) as sRGB bytes, through a pixel.
  const cache = new Map<string, Rgba>();
  const rgba = (css: string): Rgba => {
    const c = cache.get(css);
    if (c) return c;
    lienzo.clearRect(0, 0, 1, 1);
    lienzo.fillStyle = '#000';
    lienzo.fillStyle = css;
    lienzo.fillRect(0, 0, 1, 1);
    const d = lienzo.getImageData(0, 0, 1, 1).data;
    const r: Rgba = [d[0], d[1], d[2], d[3] / 255];
    cache.set(css, r);
    return r;
  };
  const sobre = (arriba: Rgba, abajo: Rgba): Rgba => {
    const a = arriba[3];
    return [arriba[0] * a + abajo[0] * (1 - a), arriba[1] * a + abajo[1] * (1 - a), arriba[2] * a + abajo[2] * (1 - a), 1];
  };
  const luz = (c: Rgba) => {
    const l = (v: number) => {
      const s = v / 255;
      return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    };
    return 0.2126 * l(c[0]) + 0.7152 * l(c[1]) + 0.0722 * l(c[2]);
  };
  const razon = (a: Rgba, b: Rgba) => {
    const [x, y] = [luz(a), luz(b)].sort((p, q) => q - p);
    return (x + 0.05) / (y + 0.05);
  };
  const PAGINA = rgba(getComputedStyle(document.body).backgroundColor);
  // The colour behind an element, from its own background down; undefined over a picture or a gradient.
  const fondos = new Map<Element, Rgba | undefined>();
  const fondo = (e: Element | null): Rgba | undefined => {
    if (!e) return [PAGINA[0], PAGINA[1], PAGINA[2], 1];
    if (fondos.has(e)) return fondos.get(e);
    const s = getComputedStyle(e);
    let r: Rgba | undefined;
    if (s.backgroundImage !== 'none') r = undefined;
    else {
      const propio = rgba(s.backgroundColor);
      const debajo = propio[3] >= 1 ? undefined : fondo(e.parentElement);
      r = propio[3] >= 1 ? propio : debajo && sobre(propio, debajo);
    }
    fondos.set(e, r);
    return r;
  };
  const opacidad = (e: Element) => {
    let o = 1;
    for (let x: Element | null = e; x; x = x.parentElement) o *= Number(getComputedStyle(x).opacity);
    return o;
  };
  const nombre = (e: Element) => {
    const h = e as HTMLElement;
    const clase = typeof h.className === 'string' && h.className ? `.${h.className.trim().split(/\s+/).slice(0, 2).join('.')}` : '';
    const texto = (h.innerText ?? h.textContent ?? '').trim().replace(/\s+/g, ' ').slice(0, 30);
    return `${e.tagName.toLowerCase()}${h.id ? `#${h.id}` : ''}${clase}${texto ? ` «${texto}»` : ''}`;
  };
  const visible = (e: Element) => {
    const h = e as HTMLElement;
    if (h.closest('[aria-hidden="true"], [inert]')) return false;
    if (!h.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true })) return false;
    const r = h.getBoundingClientRect();
    return r.width > 1 && r.height > 1 && r.bottom > 0 && r.right > 0 && r.top < innerHeight && r.left < innerWidth;
  };
  const apagado = (e: Element) => !!e.closest(':disabled, [aria-disabled="true"]');
  const fallas: FallaContraste[] = [];
  const vistos = new Set<Element>();
  const raices = [...document.querySelectorAll(raiz)];

  for (const r of raices) {
    const w = document.createTreeWalker(r, NodeFilter.SHOW_TEXT);
    for (let n = w.nextNode(); n; n = w.nextNode()) {
      const el = n.parentElement;
      if (!el || vistos.has(el) || !n.textContent?.trim() || el.closest('svg, option, script, style, canvas')) continue;
      vistos.add(el);
      if (!visible(el) || apagado(el)) continue;
      const atras = fondo(el);
      if (!atras) continue;
      const c = rgba(getComputedStyle(el).color);
      const texto = sobre([c[0], c[1], c[2], c[3] * opacidad(el)], atras);
      const k = razon(texto, atras);
      if (k < 4.5) fallas.push({ que: `texto ${nombre(el)}`, razon: Math.round(k * 100) / 100, minimo: 4.5 });
    }
  }

  // The edge of a control that its edge alone marks (a field, a toggle, a drop zone: a button says what it is by its
  // label or icon), drawn as a border or a ring inside it, when its own background does not mark it already.
  const CONTROL = 'input:not([type="hidden"]):not([type="range"]):not([type="button"]):not([type="submit"]), select, textarea, [role="switch"], [role="checkbox"], [role="radio"], .soltar, .soltar-hero, .soltar-mic';
  for (const r of raices) {
    for (const el of [...(r.matches(CONTROL) ? [r] : []), ...r.querySelectorAll(CONTROL)]) {
      if (!visible(el) || apagado(el)) continue;
      const s = getComputedStyle(el);
      const fuera = fondo(el.parentElement);
      const propio = fondo(el);
      if (!fuera || !propio) continue;
      if (razon(propio, fuera) >= 3) continue;
      const anillo = /inset\s+0(px)?\s+0(px)?\s+0(px)?\s+[\d.]+px/.exec(s.boxShadow) || /rgba?\([^)]*\)\s+0px\s+0px\s+0px\s+[\d.]+px\s+inset/.exec(s.boxShadow);
      let borde: string | undefined;
      if (parseFloat(s.borderTopWidth) >= 1 && s.borderTopStyle !== 'none' && rgba(s.borderTopColor)[3] > 0) borde = s.borderTopColor;
      else if (anillo) borde = /rgba?\([^)]*\)/.exec(s.boxShadow)?.[0];
      if (!borde) continue;
      const b = rgba(borde);
      const k = razon(sobre([b[0], b[1], b[2], b[3] * opacidad(el)], fuera), fuera);
      if (k < 3) fallas.push({ que: `borde ${nombre(el)}`, razon: Math.round(k * 100) / 100, minimo: 3 });
    }
  }
  return fallas;
}
