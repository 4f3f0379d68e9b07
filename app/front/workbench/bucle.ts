// The workbench's frame loop: one animation-frame loop per workbench that advances the viewer, eases the view and
// every piece towards its place, staggers the appearance of newly analysed files and repaints both canvases, only
// on frames where something changed. `paso` takes the frame's timestamp, so tests drive frames by hand.
import type { ModeloMesa } from './modelo.ts';
import { cambiarAlto, mostrada, objetivos, sobreTiempo } from './geometria.ts';
import { mirar } from './memoria.ts';

export interface Lienzo {
  width: number;
  height: number;
  clientWidth: number;
  clientHeight: number;
  getContext(tipo: '2d'): CanvasRenderingContext2D | null;
}

export interface PintorBucle {
  pintar(ctx: CanvasRenderingContext2D, m: ModeloMesa, W: number, H: number): void;
  pintarVista(ctx: CanvasRenderingContext2D, m: ModeloMesa, W: number, H: number): void;
  soltar(): void;
}

export interface OpcionesBucle {
  pintor: PintorBucle;
  /** Wall time in ms, the clock of appearance times and piece delays (the painter reads the same). */
  ahora?: () => number;
  pedirCuadro?: (f: (ts: number) => void) => number;
  cancelarCuadro?: (id: number) => void;
  proporcion?: () => number;
  movimientoReducido?: () => boolean;
  /** The timecode text for the strip's label, set on each painted frame. */
  alCodigo?: (texto: string) => void;
  codigo?: (m: ModeloMesa) => string;
}

const EN_CURSO = new Set(['analizando', 'cola']);

/** A file's appearance level: 2 ready or provisional, 1 queued with a known length, else 0. */
const nivelDe = (estado: string, d: number | undefined) => (estado === 'listo' || estado === 'provisorio' ? 2 : estado === 'cola' && (d ?? 0) > 0 ? 1 : 0);

export class BucleMesa {
  W = 1200;
  H = 410;
  Wv = 1200;
  Hv = 22;
  dpr = 1;
  sucio = true;
  corriendo = false;
  ultimo: number | undefined;
  version = -1;
  niveles = new Map<number, number>();
  /** Row highlight by row index, 0..1. */
  filas = new Map<number, number>();
  promedio = 0;
  cuadros = 0;
  private pedido = 0;
  private readonly ahora: () => number;

  constructor(
    readonly m: ModeloMesa,
    readonly principal: Lienzo | null,
    readonly vista: Lienzo | null,
    readonly o: OpcionesBucle,
  ) {
    this.ahora = o.ahora ?? (() => Date.now());
  }

  /** Re-measures both canvases (backing size = CSS size × pixel ratio; a 0 keeps the old size). */
  tam(): void {
    this.dpr = this.o.proporcion?.() ?? 1;
    const medir = (l: Lienzo | null, w: number, h: number): [number, number] => {
      if (!l) return [w, h];
      const W = l.clientWidth > 0 ? l.clientWidth : w;
      const H = l.clientHeight > 0 ? l.clientHeight : h;
      l.width = Math.round(W * this.dpr);
      l.height = Math.round(H * this.dpr);
      return [W, H];
    };
    [this.W, this.H] = medir(this.principal, this.W, this.H);
    [this.Wv, this.Hv] = medir(this.vista, this.Wv, this.Hv);
    this.m.ui.ancho = this.W;
    cambiarAlto(this.m, this.H);
    this.sucio = true;
  }

  marcar(): void {
    this.sucio = true;
  }

  iniciar(): void {
    if (this.corriendo) return;
    this.corriendo = true;
    const pedir = this.o.pedirCuadro ?? ((f) => requestAnimationFrame(f));
    const vuelta = (ts: number) => {
      if (!this.corriendo) return;
      this.paso(ts);
      this.pedido = pedir(vuelta);
    };
    this.pedido = pedir(vuelta);
  }

  parar(): void {
    this.corriendo = false;
    if (this.pedido) (this.o.cancelarCuadro ?? ((id) => cancelAnimationFrame(id)))(this.pedido);
    this.pedido = 0;
  }

  soltar(): void {
    this.parar();
    this.o.pintor.soltar();
  }

  /** One frame at timestamp `ts` (ms). */
  paso(ts: number): void {
    const m = this.m;
    const ahora = this.ahora();
    const dt = this.ultimo === undefined ? 1 / 60 : Math.min(0.05, Math.max(0, (ts - this.ultimo) / 1000));
    this.ultimo = ts;
    let sucio = this.sucio;

    // The viewer, and the seen measure of the piece under the playhead while it plays.
    (m.ui.visor as { avanzar?: (dt: number) => void } | undefined)?.avanzar?.(dt);
    if (m.ui.vel !== 0) {
      sucio = true;
      const id = piezaBajoCabezal(m);
      if (id) mirar(m, id, dt, m.ui.vel);
    }

    // The view towards its target.
    if (m.cam) {
      const k = 1 - Math.exp(-dt / 0.12);
      m.t0 += (m.cam.t0 - m.t0) * k;
      m.pxs *= Math.pow(m.cam.pxs / m.pxs, k);
      if (Math.abs(m.cam.pxs / m.pxs - 1) < 0.002 && Math.abs(m.cam.t0 - m.t0) * m.pxs < 0.5) {
        m.t0 = m.cam.t0;
        m.pxs = m.cam.pxs;
        m.cam = undefined;
      }
      sucio = true;
    }

    // Following the analysis front.
    const paneo = typeof m.ui.ultimoPaneo === 'number' ? m.ui.ultimoPaneo : -Infinity;
    if (m.ui.seguir && m.ui.vistaTocada && (m.vista === 'completa' || m.vista === 'hora') && ahora - paneo > 2500 && !m.cam && m.ui.vel === 0) {
      const xs = m.vista === 'hora' ? m.orden.xr : m.orden.xp;
      let frente = 0;
      m.datos.archivos.forEach((f, a) => {
        if (f.estado === 'analizando') frente = Math.max(frente, (xs[a] ?? 0) + (f.d ?? 0) * (f.pct ?? 0));
      });
      const util = Math.max(1, this.W - 186 - 12 - 8);
      if (frente > 0 && (frente - m.t0) * m.pxs > 0.85 * util && m.largoTotal() * m.pxs > 1.2 * util) {
        m.cam = { t0: frente - (0.6 * util) / m.pxs, pxs: m.pxs };
        sucio = true;
      }
    }

    if (m.datos.archivos.some((f) => EN_CURSO.has(f.estado as string)) || m.marcando || m.quitando || m.enlazando) sucio = true;

    // Appearance stagger of files that became ready.
    const subieron: { a: number; x: number }[] = [];
    m.datos.archivos.forEach((f, a) => {
      const nivel = nivelDe(f.estado as string, f.d);
      const antes = this.niveles.get(a);
      if ((antes === undefined && nivel === 1) || (antes !== undefined && nivel > antes)) subieron.push({ a, x: m.orden.xp[a] ?? 0 });
      this.niveles.set(a, nivel);
    });
    if (subieron.length) {
      subieron.sort((x, y) => x.x - y.x);
      const paso = Math.min(120, 1500 / subieron.length);
      const pendiente = Math.max(-Infinity, ...[...m.listoEn.values()]);
      const inicio = pendiente > ahora ? pendiente + paso : ahora;
      subieron.forEach((s, k) => m.listoEn.set(s.a, inicio + k * paso));
    }
    for (const t of m.listoEn.values()) if (ahora < t + 260) sucio = true;

    // Pieces towards their places.
    const kx = 1 - Math.exp(-dt / 0.16);
    const ky = 1 - Math.exp(-dt / 0.085);
    const ka = 1 - Math.exp(-dt / 0.12);
    for (const [id, o] of objetivos(m)) {
      const p = m.pos.get(id);
      if (!p) {
        m.pos.set(id, { x: o.x, y: o.y, aa: 0, delay: 0 });
        if (o.aa > 0) sucio = true;
        continue;
      }
      if (p.delay > ahora) {
        sucio = true;
        continue;
      }
      if (p.x !== o.x) {
        if (Math.abs(o.x - p.x) * m.pxs <= 0.3) p.x = o.x;
        else p.x += (o.x - p.x) * kx;
        sucio = true;
      }
      if (p.y !== o.y) {
        if (Math.abs(o.y - p.y) <= 0.002) p.y = o.y;
        else p.y += (o.y - p.y) * ky;
        sucio = true;
      }
      if (p.aa !== o.aa) {
        if (Math.abs(o.aa - p.aa) <= 0.01) p.aa = o.aa;
        else p.aa += (o.aa - p.aa) * ka;
        sucio = true;
      }
    }

    // Row highlight under the pointer.
    const bajo = typeof m.ui.filaBajo === 'number' ? m.ui.filaBajo : undefined;
    const d = this.o.movimientoReducido?.() ? 1 : dt / 0.1;
    if (bajo !== undefined && (this.filas.get(bajo) ?? 0) < 1) {
      this.filas.set(bajo, Math.min(1, (this.filas.get(bajo) ?? 0) + d));
      sucio = true;
    }
    for (const [fila, v] of [...this.filas]) {
      if (fila === bajo) continue;
      const nuevo = v - d;
      if (nuevo <= 0) this.filas.delete(fila);
      else this.filas.set(fila, nuevo);
      sucio = true;
    }

    if (sucio || m.version !== this.version) this.pintar();
  }

  private pintar(): void {
    const t = performance.now();
    const a = this.principal?.getContext('2d');
    const b = this.vista?.getContext('2d');
    if (a) {
      a.setTransform(this.dpr, 0, 0, this.dpr, 0, 0);
      this.o.pintor.pintar(a, this.m, this.W, this.H);
    }
    if (b) {
      b.setTransform(this.dpr, 0, 0, this.dpr, 0, 0);
      this.o.pintor.pintarVista(b, this.m, this.Wv, this.Hv);
    }
    if (this.o.alCodigo && this.o.codigo) this.o.alCodigo(this.o.codigo(this.m));
    this.sucio = false;
    this.version = this.m.version;
    this.cuadros++;
    this.promedio = 0.9 * this.promedio + 0.1 * (performance.now() - t);
  }
}

/** The piece under the playhead, in the current view. */
function piezaBajoCabezal(m: ModeloMesa): string | undefined {
  const b = sobreTiempo(m, m.cabezal);
  if (!b) return undefined;
  if (m.vista !== 'completa' && m.vista !== 'hora') return b.clave;
  const p = m.datos.planos.find((x) => x.a === b.a && b.off >= x.i && b.off <= x.f && mostrada(m, x));
  return p?.id;
}

