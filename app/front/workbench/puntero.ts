// The timeline's answers to the mouse: the piece under a point, the tools, the brush, selection and marquee, the
// drag between lanes, the wheel with its axis lock, the overview strip, and the hover tip and brush chip; then the
// listeners that attach all of it to the two canvases.
import { textosPara, porCodigo } from '../texts/index.ts';
import { grupoDescarte } from './decidir.ts';
import {
  ajustarPistas,
  alternarCamara,
  altoArrastre,
  altoPista,
  aX,
  BARRA,
  CABECERA,
  deX,
  enLimites,
  horaDelDia,
  letra,
  lista,
  llegar,
  pistas,
  posicion,
  REGLA,
  utilDe,
  zoom,
  type Pista,
} from './geometria.ts';
import type { Entrada, ModeloMesa } from './modelo.ts';
import { nombreCamara } from './pintar.ts';
import { anotarReloj, camaraHoraMostrada, correrReloj, fpsDe, textoCorrimiento } from './relojes.ts';
import type { Plano } from './tipos.ts';

export type Herramienta = 'sel' | 'maestro' | 'sumar' | 'quitar' | 'mano' | 'zoom';

interface Caja {
  p: Plano;
  x: number;
  w: number;
  y: number;
  h: number;
}

/** The blocks of the shown pieces as painted: opacity at least `minimo`, file appeared. */
function cajas(m: ModeloMesa, H: number, minimo: number, anchoMin: number, ahora = performance.now()): Caja[] {
  const ps = pistas(m, H).lista;
  const r: Caja[] = [];
  for (const p of m.datos.planos) {
    const pos = m.pos.get(p.id);
    if (!pos || pos.aa < minimo) continue;
    const aparece = m.listoEn.get(p.a);
    if (aparece !== undefined && aparece > ahora) continue;
    const l = ps[Math.max(0, Math.min(ps.length - 1, Math.round(pos.y)))];
    if (!l) continue;
    r.push({ p, x: aX(m, pos.x), w: Math.max(anchoMin, (p.f - p.i) * m.pxs), y: l.y, h: l.alto });
  }
  return r;
}

/** The piece under a point: the last one in that contains it, else the first one out. */
export function piezaEn(m: ModeloMesa, x: number, y: number, W = m.ui.ancho, H = m.ui.alto): Plano | undefined {
  if (x < CABECERA || x > W - BARRA || y < REGLA) return undefined;
  let fuera: Plano | undefined;
  let dentro: Plano | undefined;
  for (const c of cajas(m, H, 0.5, 4)) {
    if (x < c.x - 1 || x > c.x + c.w + 1 || y < c.y || y > c.y + c.h) continue;
    if (m.dec.el.get(c.p.id)) dentro = c.p;
    else fuera ??= c.p;
  }
  return dentro ?? fuera;
}

/** The lane under a height. */
export function pistaEn(m: ModeloMesa, y: number, H = m.ui.alto): { pista: Pista; k: number } | undefined {
  const ps = pistas(m, H).lista;
  const k = ps.findIndex((l) => y >= l.y && y < l.y + l.alto + 3);
  return k < 0 ? undefined : { pista: ps[k], k };
}

/** Chooses a tool: `seguir` toggles following the analysis, `ajustarPistas` resets heights, the rest become the tool. */
export function elegirHerramienta(m: ModeloMesa, h: Herramienta | 'seguir' | 'ajustarPistas'): void {
  if (h === 'seguir') {
    m.ui.seguir = !m.ui.seguir;
    m.toast(m.ui.seguir ? 'seguirOn' : 'seguirOff');
  } else if (h === 'ajustarPistas') ajustarPistas(m);
  else m.herr = h;
  m.avisar();
}

/** Zoom at a point, the camera target dropped and the view marked as touched. */
export function zoomEn(m: ModeloMesa, k: number, x: number): void {
  zoom(m, k, x);
  m.cam = undefined;
  m.ui.ultimoPaneo = Date.now();
  m.ui.vistaTocada = true;
  m.avisar();
}

/** The playhead to the next (or previous) edge of a shown piece, scrolled into sight when outside. */
export function saltarBorde(m: ModeloMesa, adelante: boolean, W = m.ui.ancho): void {
  const bordes: number[] = [];
  for (const p of m.datos.planos) {
    const pos = m.pos.get(p.id);
    if (!pos || pos.aa <= 0.5) continue;
    bordes.push(pos.x, pos.x + (p.f - p.i));
  }
  bordes.sort((a, b) => a - b);
  const t = adelante ? bordes.find((b) => b > m.cabezal + 0.001) : [...bordes].reverse().find((b) => b < m.cabezal - 0.001);
  if (t === undefined) return;
  m.cabezal = t;
  llegar(m);
  const x = aX(m, t);
  if (x < CABECERA || x > W - 40) m.t0 = t - (0.3 * utilDe(W)) / m.pxs;
  m.avisar();
}

// The brush.

export interface Trazo {
  valor: boolean | undefined;
  cambios: Entrada;
  silencioso?: boolean;
}

/** Applies the stroke to a piece: ready pieces only; the master brush's value is fixed by its first piece. */
export function pincelar(m: ModeloMesa, trazo: Trazo, p: Plano, herr: Herramienta): void {
  if (!lista(m, p)) return;
  const dentro = m.dec.el.get(p.id) === true;
  if (herr === 'maestro' && trazo.valor === undefined) trazo.valor = !dentro;
  const objetivo = herr === 'sumar' ? true : herr === 'quitar' ? false : trazo.valor;
  if (objetivo === undefined || dentro === objetivo) return;
  if (trazo.cambios.some((c) => c.tipo === 'pin' && c.id === p.id)) return;
  trazo.cambios.push({ tipo: 'pin', id: p.id, antes: m.manual.get(p.id), despues: objetivo });
  m.manual.set(p.id, objetivo);
  m.recalcular();
}

/** Commits a stroke: one history entry, the pins saved, the notice unless silent. */
export function cerrarTrazo(m: ModeloMesa, trazo: Trazo, silencioso = false): void {
  if (!trazo.cambios.length) return;
  m.nuevaEntrada(trazo.cambios);
  m.fijar(trazo.cambios, 'despues');
  if (!silencioso) {
    const s = trazo.cambios.filter((c) => c.tipo === 'pin' && c.despues === true).length;
    m.toast('pincel', s, trazo.cambios.length - s);
  }
  trazo.cambios = [];
}

/** The chip under the pointer while a brush is active. */
export function chipPincel(m: ModeloMesa, herr: Herramienta, trazo: Trazo | undefined): string | undefined {
  const t = textosPara(m.idioma).mesa.interaccion.chip;
  if (herr === 'quitar') return t.quita;
  if (herr === 'sumar') return t.suma;
  if (herr !== 'maestro') return undefined;
  if (trazo?.valor === undefined) return t.maestro;
  return trazo.valor ? t.maestroSuma : t.maestroQuita;
}

// The hover tip.

/** The excess phrase of a piece left out by a measure, in the interface language; nothing when there is none. */
export type Exceso = (p: Plano) => string | undefined;

/** The lines of the tip of a piece: name, camera, time of day, duration and the verdict. */
export function lineasTip(m: ModeloMesa, p: Plano, exceso: Exceso = () => undefined): { nombre: string; camara: string; hora: string; duracion: string; ultima: string } {
  const t = textosPara(m.idioma).mesa;
  const f = m.datos.archivos[p.a];
  const c = f?.c ?? 0;
  const real = (m.orden.t[p.a] ?? 0) + p.i;
  const seg = Math.round((p.f - p.i) * 10) / 10;
  const dur = `${m.idioma === 'es' ? seg.toFixed(1).replace('.', ',') : seg.toFixed(1)} s${f?.estado !== 'listo' ? t.interaccion.tip.provisorio : ''}`;
  let ultima: string;
  if (m.manual.get(p.id) === false) {
    ultima = t.lienzo.quitadoAMano;
  } else if (m.dec.el.get(p.id)) {
    ultima = p.h || p.dm ? t.interaccion.tip.discurso : m.manual.get(p.id) === true ? t.interaccion.tip.aMano : t.interaccion.tip.elegido;
  } else {
    const g = grupoDescarte(p, m.aj);
    const grupo = g ? porCodigo(t.lienzo.grupos, g) : p.corto ? t.lienzo.muyCorto : t.lienzo.rechazado;
    const e = exceso(p);
    ultima = e ? `${grupo}: ${e}` : grupo;
  }
  return {
    nombre: f?.n ?? '',
    camara: `${t.interaccion.tip.camara} ${letra(c)} · ${nombreCamara(m, c)}`,
    hora: `${t.interaccion.tip.hora} ${horaDelDia(real, m.idioma, true)}`,
    duracion: `${t.interaccion.tip.duracion} ${dur}`,
    ultima,
  };
}

// The wheel.

export interface Rueda {
  eje: 'x' | 'y' | undefined;
  ultima: number;
  primera: number;
}

export const ruedaNueva = (): Rueda => ({ eje: undefined, ultima: -Infinity, primera: 0 });

/** The axis a wheel event scrolls, locked for a gesture (120 ms between events). */
export function ejeRueda(r: Rueda, dx: number, dy: number, ahora: number): 'x' | 'y' | undefined {
  const ax = Math.abs(dx);
  const ay = Math.abs(dy);
  if (r.eje && ahora - r.ultima <= 120) {
    r.ultima = ahora;
    const otro = r.eje === 'y' ? ax : ay;
    if (otro > 2 * r.primera && otro >= 4) {
      r.eje = r.eje === 'y' ? 'x' : 'y';
      r.primera = otro;
    }
    return r.eje;
  }
  if (ax < 2 && ay < 2) return undefined;
  r.eje = ay >= ax ? 'y' : 'x';
  r.primera = Math.max(ax, ay);
  r.ultima = ahora;
  return r.eje;
}

export interface Tecla {
  ctrl: boolean;
  meta: boolean;
  alt: boolean;
  shift: boolean;
}

/** One wheel event over the canvas at (x, y): lane heights, zoom, or a scroll locked to one axis. */
export function rueda(m: ModeloMesa, r: Rueda, x: number, dx: number, dy: number, k: Tecla, ahora: number, H = m.ui.alto): void {
  if (x < CABECERA && (k.alt || k.shift)) {
    altoArrastre(m, altoPista(m, H) - 0.15 * (dy || dx));
    m.avisar();
    return;
  }
  if (k.ctrl || k.meta || k.alt) {
    if (x >= CABECERA) zoomEn(m, Math.exp((k.ctrl ? -0.012 : -0.0025) * (dy || (k.shift ? dx : 0))), x);
    return;
  }
  // Chromium on Linux turns Shift+wheel into a horizontal delta.
  let h = dx;
  let v = dy;
  if (k.shift && !dx) {
    h = dy;
    v = 0;
  }
  const eje = ejeRueda(r, h, v, ahora);
  if (!eje) return;
  llegar(m);
  const ps = pistas(m, H);
  if (eje === 'y' && ps.desborde > 0) m.scrollY = Math.min(ps.desborde, Math.max(0, m.scrollY - v));
  else {
    const antes = m.t0;
    m.t0 += (eje === 'y' ? v : h) / m.pxs;
    // Scrolling back stops at 00:00:00 (a view that already starts before it goes no further back): the wheel
    // never leaves the canvas half empty before the start.
    if (m.t0 < antes) m.t0 = Math.max(m.t0, Math.min(antes, 0));
    enLimites(m);
  }
  m.ui.vistaTocada = true;
  m.avisar();
}

// The overview strip.

/** What a press at x on the strip does: resize an edge, move the window or jump to the time. */
export function pulsarVista(m: ModeloMesa, x: number, W = m.ui.ancho): 'izq' | 'der' | 'mover' | undefined {
  llegar(m);
  const total = m.largoTotal();
  const escala = Math.max(1, W - 20 - CABECERA) / total;
  const x0 = CABECERA + m.t0 * escala;
  const x1 = x0 + Math.max(6, (utilDe(W) / m.pxs) * escala);
  if (Math.abs(x - x0) <= 7) return 'izq';
  if (Math.abs(x - x1) <= 7) return 'der';
  if (x > x0 && x < x1) return 'mover';
  const s = utilDe(W) / m.pxs;
  m.t0 = (x - CABECERA) / escala - s / 2;
  enLimites(m, W);
  m.ui.vistaTocada = true;
  m.avisar();
  return undefined;
}

// The listeners.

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
    const x = Math.min(e.clientX + 16, window.innerWidth - 320);
    const alto = tip.offsetHeight || 80;
    // Above the pointer unless that covers the ruler (or leaves the window): then below it.
    const techo = lienzo.getBoundingClientRect().top + REGLA;
    const y = e.clientY - 14 - alto >= Math.max(0, techo) ? e.clientY - 14 - alto : e.clientY + 20;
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
    chip.style.left = `${e.clientX + 14}px`;
    chip.style.top = `${e.clientY + 14}px`;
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
      if (sobre.pista.cam === camaraHoraMostrada(m)) m.toast('relojDeHora', letra(sobre.pista.cam));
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
      tip.replaceChildren(document.createTextNode(textosPara(m.idioma).mesa.interaccion.relojTip(letra(g.c), textoCorrimiento(nuevo, m.idioma))));
      tip.style.display = 'block';
      tip.style.left = `${Math.min(e.clientX + 16, window.innerWidth - 320)}px`;
      tip.style.top = `${Math.max(0, e.clientY - 30)}px`;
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
    const dentroLienzo = e.clientX >= r.left && e.clientX <= r.right && e.clientY >= r.top && e.clientY <= r.bottom;
    if (!dentroLienzo) {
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

