// The listeners that attach the mouse to the timeline's two canvases: selection and marquee, the drag between lanes,
// the brush, the wheel, the overview strip and the hover tip, over the answers of gestos.ts (exported from here as
// well).
import { textosPara } from '../texts/index.ts';
import {
  ajustarPistas,
  alternarCamara,
  altoArrastre,
  altoPista,
  BARRA,
  CABECERA,
  deX,
  enLimites,
  llegar,
  pistas,
  posicion,
  REGLA,
  utilDe,
} from './geometria.ts';
import { nombreCamara } from './lecturas.ts';
import type { ModeloMesa } from './modelo.ts';
import { anotarReloj, camaraHoraMostrada, correrReloj, fpsDe, textoCorrimiento } from './relojes.ts';
import type { Plano } from './tipos.ts';
import { cajas, type Herramienta, piezaEn, pistaEn, zoomEn, type Trazo, pincelar, cerrarTrazo, chipPincel, type Exceso, lineasTip, ruedaNueva, rueda, pulsarVista } from './gestos.ts';
import { enPagina, ventanaEnPagina } from '../nucleo/shell.ts';

export { piezaEn, pistaEn, elegirHerramienta, zoomEn, saltarBorde, pincelar, cerrarTrazo, chipPincel, lineasTip, ruedaNueva, ejeRueda, rueda, pulsarVista } from './gestos.ts';
export type { Herramienta, Trazo, Exceso, Rueda, Tecla } from './gestos.ts';

export interface Opciones {
  /** The excess phrase for the tip's last line. */
  exceso?: Exceso;
  /** Shows the frame at a timeline time for a camera (the viewer's skim). */
  mostrar?: (t: number, cam: number | undefined) => void;
  /** A context click on a piece at the page's coordinates. */
  menu?: (p: Plano, x: number, y: number) => void;
  /** Whether the command key is Ctrl (not Cmd). */
  ctrlEsComando?: boolean;
}

type Gesto =
  | { tipo: 'barra'; y: number; scroll: number }
  | { tipo: 'cabezal' }
  | { tipo: 'alto'; y: number; alto: number }
  | { tipo: 'mano'; x: number; y: number; t0: number; scroll: number }
  | { tipo: 'vista'; modo: 'izq' | 'der' | 'mover'; escala: number; x: number; t0: number; fin: number }
  | { tipo: 'reloj'; c: number; x: number; inicio: number }
  | { tipo: 'arrastre'; x: number; y: number; activo: boolean; ids: string[] }
  | { tipo: 'marco'; x0: number; y0: number; base: Set<string> };

/**
 * Attaches the pointer to the main canvas and the overview strip: presses on the canvases, movement and release on
 * the window, the wheel as a native non-passive listener. Answers the function that detaches everything.
 */
export function conectarPuntero(lienzo: HTMLCanvasElement, vista: HTMLCanvasElement | null, m: ModeloMesa, o: Opciones = {}): () => void {
  const ctrlComando = o.ctrlEsComando ?? !/Mac/.test(navigator.platform);
  let gesto: Gesto | undefined;
  let trazo: Trazo | undefined;
  const estadoRueda = ruedaNueva();
  const tip = document.createElement('div');
  tip.className = 'm-tip-pieza';
  tip.style.cssText = 'position:fixed;pointer-events:none;display:none;z-index:50;white-space:pre';
  const chip = document.createElement('div');
  chip.className = 'm-chip-pincel';
  chip.style.cssText = 'position:fixed;pointer-events:none;display:none;z-index:50';
  document.body.append(tip, chip);

  const local = (e: MouseEvent, c: HTMLCanvasElement) => {
    const r = c.getBoundingClientRect();
    // In CSS pixels, the model's space (the backing store is larger by the pixel ratio).
    const w = c.clientWidth || c.width;
    const h = c.clientHeight || c.height;
    return { x: ((e.clientX - r.left) * w) / Math.max(1, r.width), y: ((e.clientY - r.top) * h) / Math.max(1, r.height) };
  };
  const herr = (): Herramienta => (m.ui.pincelTeclado ? 'maestro' : (m.herr as Herramienta));
  const esPincel = (h: Herramienta) => h === 'maestro' || h === 'sumar' || h === 'quitar';
  const comando = (e: MouseEvent) => (ctrlComando ? e.ctrlKey : e.metaKey);

  // The piece the tip shows and where the pointer was, so that a change of the model (a piece removed with a key
  // while the pointer rests on it) rewrites the tip at once instead of leaving the verdict it had before.
  let enTip: { p: Plano; x: number; y: number } | undefined;
  const ocultarTip = () => {
    tip.style.display = 'none';
    enTip = undefined;
  };
  const mostrarTip = (p: Plano, e: { clientX: number; clientY: number }) => {
    const l = lineasTip(m, p, o.exceso);
    tip.replaceChildren(...[l.nombre, l.camara, l.hora, l.duracion, l.ultima].map((t) => Object.assign(document.createElement('div'), { textContent: t })));
    tip.style.display = 'block';
    enTip = { p, x: e.clientX, y: e.clientY };
    const [px, py] = [enPagina(e.clientX), enPagina(e.clientY)];
    const x = Math.min(px + 16, ventanaEnPagina().ancho - 320);
    const alto = tip.offsetHeight || 80;
    // Above the pointer unless that covers the ruler (or leaves the window): then below it.
    const techo = enPagina(lienzo.getBoundingClientRect().top) + REGLA;
    const y = py - 14 - alto >= Math.max(0, techo) ? py - 14 - alto : py + 20;
    tip.style.left = `${x}px`;
    tip.style.top = `${y}px`;
  };
  const dejarDeOir = m.suscribir(() => {
    if (!enTip) return;
    const p = m.datos.planos.find((x) => x.id === enTip!.p.id);
    if (p && m.hover === p.id) mostrarTip(p, { clientX: enTip.x, clientY: enTip.y });
    else ocultarTip();
  });
  const ponerChip = (e: MouseEvent | undefined) => {
    const texto = chipPincel(m, herr(), trazo);
    if (!texto || !e) {
      chip.style.display = 'none';
      return;
    }
    chip.textContent = texto;
    chip.style.display = 'block';
    chip.style.left = `${enPagina(e.clientX) + 14}px`;
    chip.style.top = `${enPagina(e.clientY) + 14}px`;
  };

  const abajo = (e: MouseEvent) => {
    const W = m.ui.ancho;
    const H = m.ui.alto;
    const { x, y } = local(e, lienzo);
    const contextual = e.button === 2 || (e.button === 0 && e.ctrlKey && !ctrlComando);
    if (contextual) {
      const p = piezaEn(m, x, y);
      if (p) {
        if (!m.sel.has(p.id)) m.sel = new Set([p.id]);
        m.foco = { id: p.id, cam: m.datos.archivos[p.a]?.c ?? 0 };
        // The menu takes the pointer's place: the piece's card goes, not to stay drawn under it.
        ocultarTip();
        o.menu?.(p, e.clientX, e.clientY);
        m.avisar();
      }
      return;
    }
    if (e.button !== 0) return;
    e.preventDefault();
    const ps = pistas(m, H);
    llegar(m);
    if (x >= W - BARRA && y > REGLA && ps.desborde > 0) {
      gesto = { tipo: 'barra', y, scroll: m.scrollY };
      return;
    }
    if (m.vista === 'hora' && y < REGLA && x < CABECERA) {
      m.relojesAbierto = !m.relojesAbierto;
      m.avisar();
      return;
    }
    const sobre = pistaEn(m, y);
    if (m.vista === 'hora' && e.altKey && m.herr === 'sel' && sobre?.pista.cam !== undefined) {
      // The clock drag belongs to the clocks; the time-of-day camera only says why it does not move.
      if (sobre.pista.cam === camaraHoraMostrada(m)) m.toast('relojDeHora', nombreCamara(m, sobre.pista.cam));
      else gesto = { tipo: 'reloj', c: sobre.pista.cam, x, inicio: m.ajusteCam.get(sobre.pista.cam) ?? 0 };
      return;
    }
    if (y < REGLA && x > CABECERA) {
      gesto = { tipo: 'cabezal' };
      m.cabezal = Math.max(0, Math.min(m.largoTotal(), deX(m, x)));
      m.avisar();
      return;
    }
    if (x < CABECERA) {
      if (!sobre) return;
      const l = sobre.pista;
      if (Math.abs(y - l.y) <= 5 && l.alto >= 20) {
        gesto = { tipo: 'alto', y, alto: altoPista(m, H) };
        return;
      }
      if (l.cam === undefined) return;
      if (m.vista === 'hora' && x >= 128 && x <= 150 && m.datos.camaras[l.cam]?.reloj?.revisar) m.relojesAbierto = true;
      else if (x > 150 && l.tipo !== 'fuera') alternarCamara(m, l.cam, e.altKey);
      else if (m.plegadas.has(l.cam)) m.plegadas.delete(l.cam);
      else m.plegadas.add(l.cam);
      m.avisar();
      return;
    }
    const h = herr();
    if (h === 'mano') {
      gesto = { tipo: 'mano', x, y, t0: m.t0, scroll: m.scrollY };
      return;
    }
    if (h === 'zoom') {
      zoomEn(m, e.altKey ? 1 / 1.8 : 1.8, x);
      return;
    }
    const p = piezaEn(m, x, y);
    if (esPincel(h)) {
      trazo = { valor: undefined, cambios: [] };
      if (p) pincelar(m, trazo, p, h);
      ponerChip(e);
      return;
    }
    if (p) {
      if (comando(e)) {
        if (m.sel.has(p.id)) m.sel.delete(p.id);
        else m.sel.add(p.id);
      } else if (e.shiftKey && m.sel.size) {
        const ultimo = m.datos.planos.find((q) => q.id === [...m.sel].at(-1));
        const kp = m.pos.get(p.id)?.y ?? 0;
        if (ultimo) {
          const a = Math.min(posicion(m, ultimo), posicion(m, p));
          const b = Math.max(posicion(m, ultimo), posicion(m, p));
          for (const q of m.datos.planos) {
            const pos = m.pos.get(q.id);
            if (pos && pos.aa > 0.5 && Math.abs(pos.y - kp) <= 0.1 && pos.x >= a && pos.x <= b) m.sel.add(q.id);
          }
        }
      } else if (!m.sel.has(p.id)) m.sel = new Set([p.id]);
      gesto = { tipo: 'arrastre', x, y, activo: false, ids: [...m.sel] };
      m.foco = { id: p.id, cam: m.datos.archivos[p.a]?.c ?? 0 };
      const x0 = posicion(m, p);
      m.cabezal = Math.max(x0, Math.min(x0 + (p.f - p.i), deX(m, x)));
    } else {
      if (!e.shiftKey && !comando(e)) m.sel = new Set();
      gesto = { tipo: 'marco', x0: x, y0: y, base: new Set(m.sel) };
      m.ui.marquesina = { x0: x, y0: y, x1: x, y1: y };
    }
    m.avisar();
  };

  const mover = (e: MouseEvent) => {
    const H = m.ui.alto;
    const W = m.ui.ancho;
    const g = gesto;
    if (g?.tipo === 'vista' && vista) {
      const dx = (local(e, vista).x - g.x) / g.escala;
      if (g.modo === 'mover') m.t0 = g.t0 + dx;
      else {
        const ini = g.modo === 'izq' ? Math.min(g.t0 + dx, g.fin - 2) : g.t0;
        const fin = g.modo === 'der' ? Math.max(g.fin + dx, g.t0 + 2) : g.fin;
        m.pxs = Math.min(400, utilDe(W) / Math.max(2, fin - ini));
        m.t0 = ini;
      }
      enLimites(m);
      m.ui.vistaTocada = true;
      m.avisar();
      return;
    }
    const { x, y } = local(e, lienzo);
    if (g?.tipo === 'reloj') {
      const fps = fpsDe(m, g.c);
      const nuevo = Math.round((g.inicio + (x - g.x) / m.pxs) * fps) / fps;
      correrReloj(m, g.c, nuevo);
      enTip = undefined;
      tip.replaceChildren(document.createTextNode(textosPara(m.idioma).mesa.interaccion.relojTip(nombreCamara(m, g.c), textoCorrimiento(nuevo, m.idioma))));
      tip.style.display = 'block';
      tip.style.left = `${Math.min(enPagina(e.clientX) + 16, ventanaEnPagina().ancho - 320)}px`;
      tip.style.top = `${Math.max(0, enPagina(e.clientY) - 30)}px`;
      return;
    }
    if (g?.tipo === 'barra') {
      const ps = pistas(m, H);
      const visible = H - 40;
      const largo = Math.max(24, (visible / (visible + ps.desborde)) * (H - 36));
      const recorrido = Math.max(1, H - 36 - largo);
      m.scrollY = Math.min(ps.desborde, Math.max(0, g.scroll + ((g.y - y) / recorrido) * ps.desborde));
      m.avisar();
      return;
    }
    if (g?.tipo === 'cabezal') {
      m.cabezal = Math.max(0, Math.min(m.largoTotal(), deX(m, x)));
      m.avisar();
      return;
    }
    if (g?.tipo === 'alto') {
      altoArrastre(m, g.alto - (y - g.y));
      m.avisar();
      return;
    }
    if (g?.tipo === 'mano') {
      m.t0 = g.t0 - (x - g.x) / m.pxs;
      const ps = pistas(m, H);
      m.scrollY = Math.min(ps.desborde, Math.max(0, g.scroll + (y - g.y)));
      enLimites(m);
      m.ui.vistaTocada = true;
      m.avisar();
      return;
    }
    if (g?.tipo === 'arrastre') {
      if (!g.activo && Math.abs(y - g.y) >= 10) g.activo = true;
      m.ui.arrastre = g.activo ? { y, ids: g.ids } : undefined;
      ocultarTip();
      m.avisar();
      return;
    }
    if (g?.tipo === 'marco') {
      const r = { x0: g.x0, y0: g.y0, x1: x, y1: y };
      m.ui.marquesina = r;
      const sel = new Set(g.base);
      const [xa, xb] = [Math.min(r.x0, r.x1), Math.max(r.x0, r.x1)];
      const [ya, yb] = [Math.min(r.y0, r.y1), Math.max(r.y0, r.y1)];
      for (const c of cajas(m, H, 0.5, 3)) if (c.x <= xb && c.x + c.w >= xa && c.y <= yb && c.y + c.h >= ya) sel.add(c.p.id);
      m.sel = sel;
      ocultarTip();
      m.avisar();
      return;
    }
    // Hover.
    const r = lienzo.getBoundingClientRect();
    // Over the canvas and not over something drawn above it (a menu, a panel): a card never shows under those.
    const tapado = e.target !== lienzo && e.target instanceof Element && !trazo;
    const dentroLienzo = !tapado && e.clientX >= r.left && e.clientX <= r.right && e.clientY >= r.top && e.clientY <= r.bottom;
    if (!dentroLienzo) {
      if (tapado && enTip) ocultarTip();
      if (trazo) ponerChip(e);
      return;
    }
    const enArea = x >= CABECERA && x <= W - BARRA && y > REGLA;
    const p = enArea ? piezaEn(m, x, y) : undefined;
    const h = herr();
    if (m.hover !== p?.id) {
      m.hover = p?.id;
      if (p && m.ui.skim) m.foco = { id: p.id, cam: m.datos.archivos[p.a]?.c ?? 0 };
      m.avisar();
    }
    if (enArea && m.ui.skim && m.ui.vel === 0 && !esPincel(h)) {
      const l = pistaEn(m, y);
      o.mostrar?.(deX(m, x), l?.pista.cam ?? (p ? (m.datos.archivos[p.a]?.c ?? undefined) : undefined));
    }
    if (trazo && p) pincelar(m, trazo, p, h);
    if (p && !trazo) mostrarTip(p, e);
    else ocultarTip();
    ponerChip(esPincel(h) && (enArea || trazo) ? e : undefined);
    lienzo.style.cursor =
      x >= W - BARRA && y > REGLA
        ? 'ns-resize'
        : esPincel(h)
          ? 'crosshair'
          : h === 'mano'
            ? 'grab'
            : h === 'zoom'
              ? 'zoom-in'
              : p || (x < CABECERA && pistaEn(m, y)?.pista.cam !== undefined)
                ? 'pointer'
                : 'default';
  };

  const arriba = (e: MouseEvent) => {
    const g = gesto;
    gesto = undefined;
    if (g?.tipo === 'reloj') {
      ocultarTip();
      anotarReloj(m, g.c, g.inicio);
    }
    if (g?.tipo === 'arrastre') {
      m.ui.arrastre = undefined;
      if (g.activo) {
        const { y } = local(e, lienzo);
        const l = y >= REGLA ? pistaEn(m, y)?.pista : undefined;
        if (l && l.tipo !== 'ambos') m.aplicar(g.ids, l.tipo === 'dentro');
      }
    } else if (g?.tipo === 'marco') {
      const r = m.ui.marquesina as { x0: number; y0: number; x1: number; y1: number } | undefined;
      m.ui.marquesina = undefined;
      if (r && Math.abs(r.x1 - r.x0) < 3 && Math.abs(r.y1 - r.y0) < 3 && r.y0 > REGLA) {
        m.cabezal = Math.max(0, Math.min(m.largoTotal(), deX(m, r.x0)));
      }
    }
    if (trazo) {
      cerrarTrazo(m, trazo);
      trazo = undefined;
      ponerChip(undefined);
    }
    m.avisar();
  };

  const doble = (e: MouseEvent) => {
    const { x, y } = local(e, lienzo);
    if (x < CABECERA) {
      const s = pistaEn(m, y);
      if (s && Math.abs(y - s.pista.y) <= 5) ajustarPistas(m, true);
      return;
    }
    if (m.herr !== 'sel') return;
    const p = piezaEn(m, x, y);
    if (p) m.aplicar([p.id], !m.dec.el.get(p.id));
  };

  const salir = () => {
    m.hover = undefined;
    ocultarTip();
    if (!trazo) chip.style.display = 'none';
    if (m.ui.vel === 0) o.mostrar?.(m.cabezal, undefined);
    m.avisar();
  };

  const alRueda = (e: WheelEvent) => {
    e.preventDefault();
    const { x } = local(e, lienzo);
    rueda(m, estadoRueda, x, e.deltaX, e.deltaY, { ctrl: e.ctrlKey, meta: e.metaKey, alt: e.altKey, shift: e.shiftKey }, performance.now());
  };

  const abajoVista = (e: MouseEvent) => {
    if (!vista || e.button !== 0) return;
    const { x } = local(e, vista);
    const modo = pulsarVista(m, x);
    if (!modo) return;
    const escala = Math.max(1, m.ui.ancho - 20 - CABECERA) / m.largoTotal();
    gesto = { tipo: 'vista', modo, escala, x, t0: m.t0, fin: m.t0 + utilDe(m.ui.ancho) / m.pxs };
  };

  const perderFoco = () => {
    if (trazo) cerrarTrazo(m, trazo, true);
    trazo = undefined;
    m.ui.pincelTeclado = false;
    m.ui.vel = 0;
    chip.style.display = 'none';
    m.avisar();
  };

  // The held S key: a master-brush stroke from its first press (the piece under the pointer first) to its release.
  m.ui.pincelS = {
    empezar: () => {
      if (trazo) return;
      m.ui.pincelTeclado = true;
      trazo = { valor: undefined, cambios: [] };
      const p = m.hover ? m.datos.planos.find((x) => x.id === m.hover) : undefined;
      if (p) pincelar(m, trazo, p, 'maestro');
      m.avisar();
    },
    terminar: () => {
      if (!m.ui.pincelTeclado) return;
      m.ui.pincelTeclado = false;
      const t = trazo;
      trazo = undefined;
      chip.style.display = 'none';
      if (t?.cambios.length) cerrarTrazo(m, t);
      else if (m.sel.size) {
        // Nothing painted: the selection goes in when any of it is out, else out.
        const ids = [...m.sel];
        m.aplicar(ids, ids.some((id) => m.dec.el.get(id) !== true));
      }
      m.avisar();
    },
  };

  const menuNativo = (e: Event) => e.preventDefault();
  lienzo.addEventListener('mousedown', abajo);
  lienzo.addEventListener('dblclick', doble);
  lienzo.addEventListener('mouseleave', salir);
  lienzo.addEventListener('contextmenu', menuNativo);
  lienzo.addEventListener('wheel', alRueda, { passive: false });
  vista?.addEventListener('mousedown', abajoVista);
  window.addEventListener('mousemove', mover);
  window.addEventListener('mouseup', arriba);
  window.addEventListener('blur', perderFoco);
  return () => {
    lienzo.removeEventListener('mousedown', abajo);
    lienzo.removeEventListener('dblclick', doble);
    lienzo.removeEventListener('mouseleave', salir);
    lienzo.removeEventListener('contextmenu', menuNativo);
    lienzo.removeEventListener('wheel', alRueda);
    vista?.removeEventListener('mousedown', abajoVista);
    window.removeEventListener('mousemove', mover);
    window.removeEventListener('mouseup', arriba);
    window.removeEventListener('blur', perderFoco);
    if (trazo) cerrarTrazo(m, trazo, true);
    trazo = undefined;
    gesto = undefined;
    m.ui.arrastre = undefined;
    m.ui.marquesina = undefined;
    dejarDeOir();
    tip.remove();
    chip.remove();
    m.ui.pincelS = undefined;
    m.ui.pincelTeclado = false;
  };
}
