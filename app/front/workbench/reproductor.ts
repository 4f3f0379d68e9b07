// The workbench viewer's player: two video elements (one shown while the other preloads the next segment), an
// image for thumbnails and an audio element for the microphone the cut carries. It works over a small interface
// that the page's media elements satisfy, so every step runs on fakes too; the component wires the elements'
// `loadedmetadata` and `error` events to `metadatos` and `falla`.
import type { ModeloMesa } from './modelo.ts';
import { aX, codigoCabezal, mostrada, posicion, sobreTiempo, utilDe } from './geometria.ts';
import { velocidadJ, velocidadL } from './teclas.ts';
import type { Microfono } from './tipos.ts';
import type { Alineacion } from './enlaces.ts';
import { SeguidorMic } from './seguidorMic.ts';
import { jugar, type InfoVisor, type Medio, type Miniatura, type Objetivo, type Oido, type Razon } from './medio.ts';

export type { Medio, Miniatura, Objetivo, Razon, Oido, InfoVisor } from './medio.ts';
export { SeguidorMic, type RazonSinc } from './seguidorMic.ts';
export { mismoMomento, cuadroAngulo, cambiarAngulo } from './angulos.ts';

const CODECS = new Set(['H.264', 'H.265']);

const fpsDe = (m: ModeloMesa, a: number) => {
  const f = m.datos.archivos[a]?.tec?.fps;
  return typeof f === 'number' && f > 0 ? f : 25;
};

/** The frame under a time of the current view for a camera, as the timeline looks it up. */
export function objetivoEn(m: ModeloMesa, t: number, cam?: number): Objetivo | undefined {
  const b = sobreTiempo(m, t, cam);
  return b && { a: b.a, off: b.off, d0: b.ini, fin: b.fin, clave: b.clave };
}

/**
 * The piece (or the file) under a time of the current view: the very piece the view shows there when it is one,
 * else a piece of that file holding the time, one in the cut first (where two meet, or a speech holds shots).
 */
export function infoEn(m: ModeloMesa, o: Objetivo): InfoVisor {
  const mostrado = m.datos.planos.find((x) => x.id === o.clave);
  if (mostrado && mostrado.a === o.a && mostrada(m, mostrado)) return { a: o.a, id: mostrado.id };
  const fps = fpsDe(m, o.a);
  const bajo = m.datos.planos.filter((x) => x.a === o.a && o.off >= x.i - 0.001 && o.off <= x.f + 1 / fps && mostrada(m, x));
  const p = bajo.find((x) => m.dec.el.get(x.id) === true && o.off <= x.f + 0.001) ?? bajo.find((x) => o.off <= x.f + 0.001) ?? bajo[0];
  return p ? { a: o.a, id: p.id } : { a: o.a };
}

export interface PiezasVisor {
  videos: [Medio, Medio];
  mic: Medio;
  miniatura: Miniatura;
  /** The timecode label: its text and whether nothing is under the playhead. */
  codigo?: (texto: string, vacio: boolean) => void;
}

interface Previa {
  o: Objetivo;
  quieto: number;
  sonando: boolean;
}

export class ReproductorVisor {
  activo: 0 | 1 = 0;
  seg: string | undefined;
  espera = 0;
  velAntes = 0;
  cabezalAntes: number | undefined;
  pendiente: { o: Objetivo; sonido: boolean } | undefined;
  previa: Previa | undefined;
  readonly fallidas = new Set<string>();
  readonly micFallidas = new Set<string>();
  readonly seguidor = new SeguidorMic();
  oidos: [Oido, Oido] = [undefined, undefined];
  private silencio: boolean;

  constructor(
    readonly m: ModeloMesa,
    readonly e: PiezasVisor,
    mudo = false,
  ) {
    this.silencio = mudo;
    m.ui.vacio = true;
    m.ui.visor = this as unknown as NonNullable<ModeloMesa['ui']['visor']>;
  }

  get visible(): Medio {
    return this.e.videos[this.activo];
  }

  // Sources.

  private urlFootage(a: number): string | undefined {
    const f = this.m.datos.archivos[a];
    if (!f || f.estado === 'falta' || !CODECS.has(String(f.tec?.codec ?? ''))) return undefined;
    return this.m.urlDe(f.ruta);
  }

  /** The candidate URLs of a file: its viewer copy, then the footage itself when the web view may decode it. */
  candidatas(a: number): string[] {
    const f = this.m.datos.archivos[a];
    if (!f) return [];
    const r: string[] = [];
    const copia = this.m.urlDe(f.proxy ?? undefined);
    if (copia) r.push(copia);
    const propia = this.urlFootage(a);
    if (propia) r.push(propia);
    return r;
  }

  /** The first candidate that has not failed, or none. */
  fuente(a: number): string | undefined {
    return this.candidatas(a).find((u) => !this.fallidas.has(u));
  }

  /** Why a file shows its thumbnail. */
  razon(a: number): Razon {
    const f = this.m.datos.archivos[a];
    if (f?.estado === 'falta') return 'falta';
    const propia = this.urlFootage(a);
    if (!f?.proxy && propia && this.fallidas.has(propia)) return 'copia';
    return 'sinVideo';
  }

  // Elements.

  private mostrarElemento(k: 0 | 1): void {
    this.e.videos[k].classList.toggle('ver', true);
    this.e.videos[1 - k].classList.toggle('ver', false);
    this.e.miniatura.ocultar();
    const u = this.m.ui;
    if (u.aviso !== undefined || u.vacio) {
      u.aviso = undefined;
      u.vacio = false;
      this.m.avisar();
    }
  }

  private limpiar(v: Medio): void {
    delete v.dataset.src;
    delete v.dataset.clave;
  }

  /** Puts a segment into an element; answers false when the file has no source. */
  private cargar(k: 0 | 1, o: Objetivo, reproducir: boolean): boolean {
    const v = this.e.videos[k];
    v.dataset.a = String(o.a);
    v.dataset.off = String(o.off);
    v.dataset.jugar = reproducir ? '1' : '';
    const url = this.fuente(o.a);
    if (!url) {
      v.dataset.sin = '1';
      this.limpiar(v);
      return false;
    }
    delete v.dataset.sin;
    v.dataset.clave = o.clave;
    if (v.dataset.src === url) {
      if (Math.abs(v.currentTime - o.off) > 1e-3) v.currentTime = o.off;
      if (reproducir) jugar(v);
      else if (!v.paused) v.pause();
      if (k === this.activo) this.mostrarElemento(k);
    } else {
      v.dataset.src = url;
      v.src = url;
    }
    return true;
  }

  /** The element's metadata arrived: a picture of width 0 is a decoding failure, else seek and play when asked. */
  metadatos(k: 0 | 1): void {
    const v = this.e.videos[k];
    if (!v.dataset.src) return;
    if (!(v.videoWidth ?? 0)) return this.falla(k);
    v.currentTime = Number(v.dataset.off) || 0;
    if (v.dataset.jugar) jugar(v);
    if (k === this.activo) this.mostrarElemento(k);
  }

  /**
   * An element failed (a media error code, or none for a missing picture). Decode and unsupported errors and a
   * missing picture mark its URL failed; the visible element tries the file's next source at the same offset, else
   * the thumbnail shows with its reason.
   */
  falla(k: 0 | 1, codigo?: number): void {
    const v = this.e.videos[k];
    const url = v.dataset.src;
    if (url && (codigo === undefined || codigo >= 3)) this.fallidas.add(url);
    const a = Number(v.dataset.a);
    const off = Number(v.dataset.off) || 0;
    const clave = v.dataset.clave;
    this.limpiar(v);
    if (!v.paused) v.pause();
    if (k !== this.activo || !Number.isInteger(a)) return;
    const otra = this.fuente(a);
    if (otra && otra !== url && clave) {
      const o = { a, off, d0: 0, fin: Infinity, clave };
      this.cargar(k, o, this.m.ui.vel === 1);
      return;
    }
    this.mostrarMiniatura(a, off, this.razon(a));
  }

  /** The microphone element failed: its URL is not tried again while the workbench is open. */
  fallaMic(): void {
    const url = this.e.mic.dataset.src;
    if (url) this.micFallidas.add(url);
    delete this.e.mic.dataset.src;
    this.m.avisar();
  }

  private pausarAmbos(): void {
    for (const v of this.e.videos) if (!v.paused) v.pause();
  }

  /** The thumbnail of the file's piece at that offset (else its first with one), with the notice of why. */
  mostrarMiniatura(a: number, off: number, razon: Razon): void {
    this.pausarAmbos();
    const conM = this.m.datos.planos.filter((p) => p.a === a && p.m);
    const p = conM.find((x) => off >= x.i - 0.001 && off <= x.f + 0.001) ?? conM[0];
    for (const v of this.e.videos) v.classList.toggle('ver', false);
    this.e.miniatura.mostrar(this.m.urlDe(p?.m));
    // Stepping by frames over a file without a source asks for this every frame: tell only a change.
    if (this.m.ui.aviso === razon && !this.m.ui.vacio) return;
    this.m.ui.aviso = razon;
    this.m.ui.vacio = false;
    this.m.avisar();
  }

  // Operations.

  play(): void {
    this.m.ui.vel = 1;
    this.seg = undefined;
    this.m.avisar();
  }

  parar(): void {
    this.m.ui.vel = 0;
    this.pausarAmbos();
    if (!this.e.mic.paused) this.e.mic.pause();
    this.m.avisar();
  }

  jkl(tecla: 'j' | 'k' | 'l'): void {
    const v = this.m.ui.vel;
    this.m.ui.vel = tecla === 'j' ? velocidadJ(v) : tecla === 'l' ? velocidadL(v) : 0;
    this.m.avisar();
  }

  mudo(v?: boolean): boolean {
    if (v !== undefined && v !== this.silencio) {
      this.silencio = v;
      if (v) this.cancelarPrevia();
      if (v) for (const x of this.e.videos) x.muted = true;
      this.e.mic.muted = v;
      this.m.avisar();
    }
    return this.silencio;
  }

  private cancelarPrevia(): void {
    if (this.previa?.sonando && this.m.ui.vel === 0) this.pausarAmbos();
    this.previa = undefined;
  }

  /** While still: shows a frame; with sound, an unmuted player and a source, the frame's sound follows. */
  verCuadro(o: Objetivo, sonido = false): void {
    if (this.m.ui.vel !== 0) return;
    const v = this.visible;
    if (v.seeking && v.dataset.src) {
      this.pendiente = { o, sonido };
      return;
    }
    this.pendiente = undefined;
    const mismo = this.previa && this.previa.o.clave === o.clave && Math.abs(this.previa.o.off - o.off) < 1e-3;
    if (!mismo) this.cancelarPrevia();
    if (!this.cargar(this.activo, o, false)) {
      this.mostrarMiniatura(o.a, o.off, this.razon(o.a));
      return;
    }
    if (sonido && !this.silencio) {
      if (!mismo) this.previa = { o, quieto: 0, sonando: false };
    } else this.previa = undefined;
  }

  /** The frame under the playhead, and the info. */
  bajoCabezal(): void {
    const m = this.m;
    const o = objetivoEn(m, m.cabezal, m.foco?.cam);
    if (!o) return;
    this.ponerInfo(infoEn(m, o));
    this.verCuadro(o);
  }

  /** What the model's proxies change asks for: the playhead frame again. */
  mostrar(): void {
    this.bajoCabezal();
  }

  private ponerInfo(i: InfoVisor): void {
    const u = this.m.ui.info as InfoVisor | undefined;
    if (u?.a === i.a && u?.id === i.id) return;
    this.m.ui.info = i;
    this.m.avisar();
  }

  /** The timeline's pointer while skimming: the frame at that time for that camera, over that piece. */
  skimEn(t: number, cam: number | undefined, id: string | undefined): void {
    const m = this.m;
    if (!m.ui.skim || m.ui.vel !== 0) return;
    const p = id === undefined ? undefined : m.datos.planos.find((x) => x.id === id);
    const o = objetivoEn(m, t, cam);
    if (p && m.datos.archivos[p.a]?.estado === 'falta' && (!o || !this.fuente(o.a))) {
      this.cancelarPrevia();
      this.ponerInfo({ a: p.a, id: p.id });
      this.mostrarMiniatura(p.a, p.i + Math.max(0, t - posicion(m, p)), 'falta');
      return;
    }
    if (o && (p || m.vista === 'completa' || m.vista === 'hora')) {
      this.ponerInfo(p ? { a: p.a, id: p.id } : infoEn(m, o));
      this.verCuadro(o, true);
      return;
    }
    this.cancelarPrevia();
  }

  skimming(on: boolean): void {
    this.m.ui.skim = on;
    this.m.toast(on ? 'skimOn' : 'skimOff');
    if (!on) this.bajoCabezal();
    this.m.avisar();
  }

  /** The file and time of the visible video when it holds a segment with a source. */
  ahora(): { a: number; t: number } | undefined {
    const v = this.visible;
    if (!v.dataset.src || !v.dataset.clave) return undefined;
    return { a: Number(v.dataset.a), t: v.currentTime };
  }

  /** Stops and lets go of every media element. */
  soltar(): void {
    this.m.ui.vel = 0;
    for (const v of [...this.e.videos, this.e.mic]) {
      v.pause();
      for (const k of Object.keys(v.dataset)) delete v.dataset[k];
      v.removeAttribute('src');
      v.load();
    }
    this.e.miniatura.ocultar();
    if (this.m.ui.visor === (this as unknown)) this.m.ui.visor = undefined;
  }

  // The frame step.

  /** The frame loop's name for the step. */
  avanzar(dt: number): void {
    this.paso(dt);
  }

  paso(dt: number): void {
    const m = this.m;
    const s = m.ui.vel;
    if (s !== 0) {
      this.previa = undefined;
      if (this.velAntes === 0) this.seg = undefined;
      this.pasoReproducir(dt, s);
      this.cabezalAntes = m.cabezal;
    } else {
      if (this.velAntes !== 0) {
        this.pausarAmbos();
        this.seg = undefined;
      }
      if (this.pendiente && !this.visible.seeking) {
        const p = this.pendiente;
        this.pendiente = undefined;
        this.verCuadro(p.o, p.sonido);
      } else if (m.cabezal !== this.cabezalAntes) {
        this.cabezalAntes = m.cabezal;
        this.bajoCabezal();
      }
      this.pasoPrevia(dt);
    }
    this.velAntes = m.ui.vel;
    this.oir(dt);
    this.rotular();
  }

  private pasoPrevia(dt: number): void {
    const pv = this.previa;
    if (!pv) return;
    const v = this.visible;
    if (!pv.sonando) {
      pv.quieto += dt;
      if (pv.quieto >= 0.12 && v.dataset.clave === pv.o.clave && v.dataset.src && !v.seeking && v.readyState >= 2) {
        jugar(v);
        pv.sonando = true;
      }
      return;
    }
    const fin = pv.o.fin - pv.o.d0;
    if (Number.isFinite(fin) && v.currentTime >= fin - 0.03) {
      v.pause();
      this.previa = undefined;
    }
  }

  private pasoReproducir(dt: number, s: number): void {
    const m = this.m;
    const cam = m.foco?.cam;
    const o = objetivoEn(m, m.cabezal, cam);
    if (!o) {
      this.pausarAmbos();
      m.cabezal += dt * s;
      this.seg = undefined;
      this.limitar();
      return;
    }
    if (s === 1) {
      const otro = (1 - this.activo) as 0 | 1;
      const w = this.e.videos[otro];
      if (o.clave !== this.seg) {
        this.seg = o.clave;
        this.espera = 0;
        if (w.dataset.clave === o.clave && w.dataset.src && Math.abs(w.currentTime - o.off) <= 0.35) {
          jugar(w);
          this.visible.pause();
          this.activo = otro;
          this.mostrarElemento(otro);
        } else if (!this.cargar(this.activo, o, true)) {
          this.mostrarMiniatura(o.a, o.off, this.razon(o.a));
        }
      }
      const v = this.visible;
      const tiene = v.dataset.clave === o.clave && !!v.dataset.src;
      if (tiene && !v.paused && v.readyState >= 3) {
        m.cabezal = Math.max(m.cabezal, o.d0 + v.currentTime);
        this.espera = 0;
      } else {
        this.espera += dt;
        if (!tiene || this.espera >= 2) m.cabezal += dt;
      }
      if (tiene && v.paused && v.readyState >= 2) jugar(v);
      if (o.fin - m.cabezal < 1.5) {
        const sig = objetivoEn(m, o.fin + 0.02, cam);
        const k = (1 - this.activo) as 0 | 1;
        if (sig && sig.clave !== o.clave && this.e.videos[k].dataset.clave !== sig.clave) this.cargar(k, sig, false);
      }
      if (m.cabezal >= o.fin - 0.03) {
        const sig = objetivoEn(m, o.fin + 0.02, cam);
        if (sig && sig.clave !== o.clave) m.cabezal = o.fin + 0.02;
      }
    } else {
      this.pausarAmbos();
      m.cabezal += dt * s;
      this.seg = undefined;
      const v = this.visible;
      const aqui = objetivoEn(m, m.cabezal, cam);
      if (aqui && !v.seeking && !this.cargar(this.activo, aqui, false)) this.mostrarMiniatura(aqui.a, aqui.off, this.razon(aqui.a));
    }
    this.limitar();
    if (!m.cam) {
      const x = aX(m, m.cabezal);
      if (x > m.ui.ancho - 12 - 40 || x < 186) m.t0 = m.cabezal - (0.2 * utilDe(m.ui.ancho)) / m.pxs;
    }
    const aqui = objetivoEn(m, m.cabezal, cam);
    if (aqui) this.ponerInfo(infoEn(m, aqui));
  }

  /** The playhead inside the sequence, stopping at either end. */
  private limitar(): void {
    const m = this.m;
    const total = m.largoTotal();
    if (m.cabezal <= 0 && m.ui.vel < 0) {
      m.cabezal = 0;
      m.ui.vel = 0;
    } else if (m.cabezal >= total && m.ui.vel > 0) {
      m.cabezal = total;
      m.ui.vel = 0;
    }
    m.cabezal = Math.min(total, Math.max(0, m.cabezal));
  }

  // Hearing.

  /** The microphone piece an element hears: the hand alignment's while its file is aligned, else the table's. */
  piezaMic(v: Medio): Microfono | undefined {
    const a = Number(v.dataset.a);
    if (!v.dataset.src || !Number.isInteger(a)) return undefined;
    const al = this.m.alinear as Alineacion | undefined;
    if (al && al.a === a) return tramoAlineado(this.m, al);
    const t = v.currentTime;
    return this.m.datos.microfonos.find((x) => x.a === a && t >= x.i && t <= x.f);
  }

  private oir(dt: number): void {
    const m = this.m;
    const piezas = this.e.videos.map((v) => this.piezaMic(v));
    this.e.videos.forEach((v, k) => {
      const p = piezas[k];
      const url = p && m.urlDe(p.ruta);
      const oido: Oido = p ? (url && !this.micFallidas.has(url) ? 'mic' : 'camara') : undefined;
      this.oidos[k] = oido;
      const mudo = this.silencio || oido === 'mic';
      if (v.muted !== mudo) v.muted = mudo;
    });
    const oido = this.oidos[this.activo];
    if (m.ui.oido !== oido) {
      m.ui.oido = oido;
      m.avisar();
    }
    const v = this.visible;
    const p = piezas[this.activo];
    const seguir = oido === 'mic' && !v.paused && !v.seeking && v.readyState >= 3;
    const a = Number(v.dataset.a);
    const mic = this.e.mic;
    if (mic.muted !== this.silencio) mic.muted = this.silencio;
    this.seguidor.paso(dt, mic, seguir, (p?.o ?? 0) + v.currentTime, p, p && m.urlDe(p.ruta), 3 / fpsDe(m, a));
  }

  private rotular(): void {
    if (!this.e.codigo) return;
    const m = this.m;
    // The playhead's own code, as the strip above the timeline shows it; dimmed where no picture lies under it.
    const o = objetivoEn(m, m.cabezal, m.foco?.cam);
    this.e.codigo(codigoCabezal(m), !o);
  }
}

/** The microphone piece of a hand alignment: the whole clip heard from the linked file at the aligned position. */
export function tramoAlineado(m: ModeloMesa, al: Alineacion): Microfono {
  const d = m.datos.archivos[al.a]?.d ?? 0;
  return { a: al.a, i: 0, f: d, o: al.pos, ruta: al.audio };
}
