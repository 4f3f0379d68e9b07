// What the viewer's footer, its context menu, the link banners and the hand-alignment panel show, as pure rules
// over the model: which pieces the footer is about, their name, meta line and status chip, the edit buttons, the
// hearing indicator, the popup's items, the busy and failure banners, the alignment's shift and waveform bars, and
// the alignment's keys.
import type { ItemMenu } from '../nucleo/menus.ts';
import { porCodigo, textosPara } from '../texts/index.ts';
import { grupoDescarte } from './decidir.ts';
import { esManual, permisoDiscurso } from './discursos.ts';
import { enlaceDe, enlazables, type Alineacion, type Fallido } from './enlaces.ts';
import { letra } from './geometria.ts';
import type { ModeloMesa } from './modelo.ts';
import { COLORES_CAMARA, nombreCamara } from './pintar.ts';
import { mismoMomento, type InfoVisor } from './reproductor.ts';
import type { Plano } from './tipos.ts';

/** Audio extensions the chooser offers, in both cases: the file chooser's patterns are case-sensitive on Linux. */
export const EXTENSIONES_AUDIO = ['wav', 'bwf', 'aif', 'aiff', 'mp3', 'm4a', 'aac', 'caf', 'flac', 'ogg'].flatMap((e) => [e, e.toUpperCase()]);

const titulo = (tip: string) => tip.split('|')[0];
const primeraPalabra = (tip: string) => titulo(tip).split(' ')[0];
export const nombreDe = (ruta: string) => ruta.split(/[/\\]/).pop() ?? ruta;

/** The pieces the footer is about: several selected, else the one the viewer shows (under the playhead), the one
 * selected, the focused one: the footer names what the picture is, not a selection the playhead has left. */
export function piezasPie(m: ModeloMesa): Plano[] {
  const porId = new Map(m.datos.planos.map((p) => [p.id, p]));
  const vale = (id: string | undefined) => {
    const p = id === undefined ? undefined : porId.get(id);
    return p && m.visible(p) ? p : undefined;
  };
  if (m.sel.size > 1) return [...m.sel].map(vale).filter((p): p is Plano => !!p);
  const una = m.sel.size === 1 ? vale([...m.sel][0]) : undefined;
  const p = vale((m.ui.info as InfoVisor | undefined)?.id) ?? una ?? vale(m.foco?.id);
  return p ? [p] : [];
}

export type Tono = 'oro' | 'verde' | 'rojo' | 'gris';

export interface Boton {
  texto: string;
  tip?: string;
  activo: boolean;
  oro?: boolean;
  girando?: boolean;
}

export interface Pie {
  piezas: Plano[];
  archivos: number[];
  nombre: string;
  meta?: string;
  color?: string;
  chip?: { texto: string; tono: Tono; icono?: 'pin' | 'check'; tip?: string };
  sumar?: Boton;
  quitar?: Boton;
  restablecer?: Boton;
  aDiscurso?: Boton;
  deDiscursos?: Boton;
  enlazar?: Boton;
  marcables: number[];
}

const segundos = (m: ModeloMesa, s: number) => {
  const t = (Math.round(s * 10) / 10).toFixed(1);
  return `${m.idioma === 'es' ? t.replace('.', ',') : t} s`;
};

/** Why a piece is out: removed by hand, its discard group, too short, or rejected; with the excess when known. */
export function razonFuera(m: ModeloMesa, p: Plano, exceso?: (p: Plano) => string | undefined): string {
  const t = textosPara(m.idioma).mesa.lienzo;
  let r: string;
  if (m.manual.get(p.id) === false) r = t.quitadoAMano;
  else {
    const g = grupoDescarte(p, m.aj);
    r = g ? porCodigo(t.grupos, g) : p.corto ? t.muyCorto : t.rechazado;
  }
  const e = exceso?.(p);
  return e ? `${r}: ${e}` : r;
}

/** The footer of the pieces shown (or of the file alone), with its buttons. */
export function pieDe(m: ModeloMesa, opciones: { franjaDiscursos?: boolean; exceso?: (p: Plano) => string | undefined } = {}): Pie {
  const t = textosPara(m.idioma).mesa;
  const v = t.visor;
  const piezas = piezasPie(m);
  const info = m.ui.info as InfoVisor | undefined;
  // A picture with no piece of this view under it still has its file's name ("Ningún clip" under a picture misled).
  const soloArchivo = !piezas.length && info && m.datos.archivos[info.a] ? info.a : undefined;
  const archivos = soloArchivo !== undefined ? [soloArchivo] : [...new Set(piezas.map((p) => p.a))];
  const dentro = piezas.filter((p) => m.dec.el.get(p.id) === true);
  const fuera = piezas.filter((p) => m.dec.el.get(p.id) !== true);
  const fijadas = piezas.filter((p) => m.manual.has(p.id));
  const pie: Pie = { piezas, archivos, nombre: v.ningun, marcables: [] };
  const camara = (a: number) => {
    const c = m.datos.archivos[a]?.c;
    return typeof c === 'number' ? { texto: nombreCamara(m, c), color: COLORES_CAMARA[c % 10] } : { texto: '', color: undefined };
  };
  if (piezas.length > 1) {
    pie.nombre = v.seleccionados(piezas.length);
    pie.meta = v.elegidosRechazados(dentro.length, fuera.length);
  } else if (piezas.length === 1) {
    const p = piezas[0];
    const cam = camara(p.a);
    pie.nombre = m.datos.archivos[p.a]?.n ?? '';
    pie.meta = `${cam.texto} · ${segundos(m, p.f - p.i)}`;
    pie.color = cam.color;
    if (dentro.length && (p.h || p.dm)) {
      const aMano = m.manual.has(p.id) || !!p.dm || esManual(m, p.a);
      pie.chip = { texto: v.discurso, tono: aMano ? 'oro' : 'verde' };
    } else if (dentro.length) {
      pie.chip = m.manual.get(p.id) === true ? { texto: v.sumadoMano, tono: 'oro', icono: 'pin' } : { texto: v.elegido, tono: 'verde', icono: 'check' };
    } else {
      const r = razonFuera(m, p, opciones.exceso);
      pie.chip = { texto: r, tono: 'rojo', tip: `${v.porQue}|${r}` };
    }
  } else if (soloArchivo !== undefined) {
    pie.nombre = m.datos.archivos[soloArchivo].n;
    const cam = camara(soloArchivo);
    pie.meta = cam.texto;
    pie.color = cam.color;
    pie.chip = { texto: v.noCandidata, tono: 'gris' };
  }
  if (!piezas.length && soloArchivo === undefined) return pie;
  const varias = piezas.length > 1;
  pie.sumar = { texto: varias ? v.sumarN(fuera.length) : primeraPalabra(v.sumar), tip: v.sumar, activo: fuera.length > 0, oro: !opciones.franjaDiscursos && fuera.length > 0 };
  pie.quitar = { texto: varias ? v.quitarN(dentro.length) : primeraPalabra(v.quitar), tip: v.quitar, activo: dentro.length > 0 };
  pie.restablecer = { texto: titulo(v.restablecer), tip: v.restablecer, activo: fijadas.length > 0 };
  const permiso = permisoDiscurso(m, soloArchivo !== undefined ? { archivo: soloArchivo } : { piezas: piezas.map((p) => p.id) });
  pie.marcables = permiso.marcables;
  const ocupado = m.marcando || m.quitando;
  if (permiso.cambiar) {
    const n = permiso.cambiar.n;
    pie.aDiscurso = {
      texto: m.marcando ? v.aDiscursoEnCurso : n > 1 ? v.aDiscursoN(n) : titulo(v.aDiscurso),
      tip: v.aDiscurso,
      activo: permiso.cambiar.activa && !ocupado,
      girando: m.marcando,
    };
  }
  // The footer offers removal only for hand-marked speeches; engine speeches are decided in their panel.
  if (permiso.quitar && archivos.some((a) => esManual(m, a))) {
    const n = permiso.quitar.n;
    pie.deDiscursos = {
      texto: m.quitando ? v.deDiscursosEnCurso : n > 1 ? v.deDiscursosN(n) : titulo(v.deDiscursos),
      tip: v.deDiscursos,
      activo: permiso.quitar.activa && !ocupado,
      girando: m.quitando,
    };
  }
  const { enlazar } = enlazables(m, archivos);
  if (enlazar.length) {
    const buscando = m.enlazando && ((m.ui.enlazandoArchivos as number[] | undefined) ?? []).some((a) => archivos.includes(a));
    pie.enlazar = {
      texto: buscando ? v.enlazarEnCurso : enlazar.length > 1 ? v.enlazarN(enlazar.length) : titulo(v.enlazar),
      tip: v.enlazar,
      activo: !m.enlazando && !m.alinear,
      girando: buscando,
    };
  }
  return pie;
}

/** The same-moment strip: the piece it is for and its other angles; none while off or with several selected. */
export function tiraAngulos(m: ModeloMesa, pie: Pie): { p: Plano; angulos: Plano[] } | undefined {
  if (!m.ui.ang || m.sel.size > 1 || pie.piezas.length !== 1) return undefined;
  const p = pie.piezas[0];
  const angulos = mismoMomento(m, p);
  return angulos.length ? { p, angulos } : undefined;
}

export type Oir = 'oidoMano' | 'oidoMic' | 'oidoMicNo' | 'oidoCamara' | undefined;

/** The hearing indicator of what the viewer plays. */
export function indicadorOido(m: ModeloMesa, p: Plano | undefined): Oir {
  const oido = m.ui.oido;
  const a = p?.a ?? (m.ui.info as InfoVisor | undefined)?.a;
  const alineando = (m.alinear as Alineacion | undefined)?.a;
  if (oido === 'mic') return a !== undefined && enlaceDe(m, a) === 'a mano' && alineando !== a ? 'oidoMano' : 'oidoMic';
  if (oido === 'camara') return 'oidoMicNo';
  if (p && (p.h || p.dm)) return 'oidoCamara';
  return undefined;
}

export interface AccionesMenu {
  aDiscurso(archivos: number[]): void;
  deDiscursos(archivos: number[]): void;
  enlazar(archivos: number[]): void;
  quitarEnlace(archivos: number[]): void;
}

/** The timeline's context menu for the selected visible pieces; items without an action show disabled. */
export function itemsMenu(m: ModeloMesa, acc: AccionesMenu): ItemMenu[] {
  const v = textosPara(m.idioma).mesa.visor;
  const porId = new Map(m.datos.planos.map((p) => [p.id, p]));
  const piezas = [...m.sel].map((id) => porId.get(id)).filter((p): p is Plano => !!p && m.visible(p));
  const archivos = [...new Set(piezas.map((p) => p.a))];
  const items: ItemMenu[] = [];
  const permiso = permisoDiscurso(m, { piezas: piezas.map((p) => p.id) });
  if (permiso.cambiar) {
    const n = permiso.cambiar.n;
    items.push({
      texto: m.marcando ? v.aDiscursoEnCurso : n > 1 ? v.aDiscursoN(n) : titulo(v.aDiscurso),
      accion: permiso.cambiar.activa ? () => acc.aDiscurso(permiso.marcables) : undefined,
    });
  }
  if (permiso.quitar) {
    const n = permiso.quitar.n;
    items.push({
      texto: m.quitando ? v.deDiscursosEnCurso : n > 1 ? v.deDiscursosN(n) : titulo(v.deDiscursos),
      accion: permiso.quitar.activa ? () => acc.deDiscursos(archivos) : undefined,
    });
  }
  const { enlazar, quitar } = enlazables(m, archivos);
  items.push({
    texto: m.enlazando ? v.enlazarEnCurso : enlazar.length > 1 ? v.enlazarN(enlazar.length) : titulo(v.enlazar),
    accion: enlazar.length && !m.enlazando && !m.alinear ? () => acc.enlazar(enlazar) : undefined,
  });
  if (quitar.length) items.push({ texto: quitar.length > 1 ? v.quitarEnlaceN(quitar.length) : v.quitarEnlace, accion: () => acc.quitarEnlace(quitar) });
  return items;
}

/** The busy banner over the timeline: the first of marking a speech, removing speeches, searching linked audio. */
export function bannerTrabajo(m: ModeloMesa): { titulo: string; sub: string } | undefined {
  const v = textosPara(m.idioma).mesa.visor;
  if (m.marcando) return { titulo: v.aDiscursoBuscando, sub: v.aDiscursoBuscandoSub };
  if (m.quitando) return { titulo: v.deDiscursosEnCurso, sub: v.deDiscursosSub };
  if (m.enlazando) return { titulo: v.enlazarBuscando, sub: v.enlazarBuscandoSub };
  return undefined;
}

/** The link failure banner: its text and whether it offers another file (the search failed) or hand alignment. */
export function bannerEnlace(m: ModeloMesa): { texto: string; boton: 'otro' | 'alinear' } | undefined {
  const f = m.enlaceFallido as Fallido | undefined;
  if (!f || m.alinear || m.enlazando) return undefined;
  const v = textosPara(m.idioma).mesa.visor.enlace;
  const audio = nombreDe(f.audio);
  const primero = f.clips?.[0];
  if (f.error || !primero) return { texto: v.error(audio), boton: 'otro' };
  const clip = m.datos.archivos[primero.a]?.n ?? '';
  const texto = primero.motivo === 'varios_lugares' ? v.variosLugares(clip, audio) : primero.motivo === 'sin_audio' ? v.sinAudio(clip, audio) : v.noEsta(clip, audio);
  return { texto: texto + v.quedan((f.clips?.length ?? 1) - 1), boton: 'alinear' };
}

/** "Cerrar" on the failure banner: the next failed clip, or none. */
export function cerrarFallo(m: ModeloMesa): void {
  const f = m.enlaceFallido as Fallido | undefined;
  if (f?.clips && f.clips.length > 1) f.clips = f.clips.slice(1);
  else m.enlaceFallido = undefined;
  m.avisar();
}

const fpsAlinear = (m: ModeloMesa, a: number) => {
  const f = m.datos.archivos[a]?.tec?.fps;
  return typeof f === 'number' && f > 0 ? f : 30;
};

/** The alignment's shift from its start: in whole frames of the clip (30 fps when unknown) and in seconds. */
export function corrimientoAlinear(m: ModeloMesa, al: Alineacion): { cuadros: number; segundos: number } {
  const s = al.pos - al.inicial;
  const cuadros = Math.round(s * fpsAlinear(m, al.a));
  return { cuadros: Object.is(cuadros, -0) ? 0 : cuadros, segundos: s };
}

export interface Ondas {
  sr: number;
  cam: number[];
  audio: number[];
  desde_s: number;
}

/** The largest envelope sample in [a, b) seconds (index ⌊time × sr⌋), or none outside the envelope. */
function mayor(env: readonly number[], sr: number, a: number, b: number): number | undefined {
  const i0 = Math.floor(a * sr);
  const i1 = Math.max(i0 + 1, Math.floor(b * sr));
  let r: number | undefined;
  for (let i = Math.max(0, i0); i < Math.min(env.length, i1); i++) if (r === undefined || env[i] > r) r = env[i];
  return r;
}

/**
 * The alignment's bars: n bars over 3 s each side of the clip time t; the camera row reads the clip's envelope at
 * the bar's time, the audio row the linked file's at that time plus the position, from where its envelope starts.
 */
export function barrasOnda(o: Ondas, t: number, pos: number, n: number): { cam: (number | undefined)[]; audio: (number | undefined)[] } {
  const ancho = 6 / Math.max(1, n);
  const cam: (number | undefined)[] = [];
  const audio: (number | undefined)[] = [];
  for (let k = 0; k < n; k++) {
    const t0 = t - 3 + k * ancho;
    cam.push(mayor(o.cam, o.sr, t0, t0 + ancho));
    audio.push(mayor(o.audio, o.sr, t0 + pos - o.desde_s, t0 + ancho + pos - o.desde_s));
  }
  return { cam, audio };
}

/** Draws the two waveform rows of the alignment on a canvas of h pixels, at pixel ratio r. */
export function pintarOndas(ctx: CanvasRenderingContext2D, w: number, h: number, r: number, barras: ReturnType<typeof barrasOnda> | undefined): void {
  ctx.clearRect(0, 0, w, h);
  if (barras) {
    const fila = (vals: (number | undefined)[], medio: number, color: string) => {
      ctx.fillStyle = color;
      vals.forEach((v, k) => {
        if (v === undefined) return;
        const alto = Math.max(r, (v / 100) * (h / 2 - 6 * r));
        ctx.fillRect(k * 3 * r, medio - alto / 2, 2 * r, alto);
      });
    };
    fila(barras.cam, h / 4, '#8FD6A5');
    fila(barras.audio, (3 * h) / 4, '#CFEEDB');
  }
  ctx.fillStyle = 'rgba(255,255,255,0.55)';
  ctx.fillRect(w / 2 - r / 2, 0, r, h);
  ctx.fillStyle = 'rgba(255,255,255,0.12)';
  ctx.fillRect(0, h / 2, w, r);
}

export interface TeclaAlinear {
  key: string;
  shiftKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
  target?: EventTarget | null;
}

function enCampoDeTexto(t: EventTarget | null | undefined): boolean {
  const el = t as HTMLElement | null | undefined;
  if (!el || typeof el.tagName !== 'string') return false;
  const tag = el.tagName.toLowerCase();
  return el.isContentEditable || tag === 'input' || tag === 'textarea' || tag === 'select';
}

/**
 * The alignment's keys, taken before any other handler while the panel is open: ← and → one frame (ten with
 * Shift), Escape closes. Not in text fields nor with Ctrl or the command key. Answers the operation, if any.
 */
export function teclaAlinear(m: ModeloMesa, e: TeclaAlinear): { empujar: number } | { cerrar: true } | undefined {
  if (!m.alinear || enCampoDeTexto(e.target) || e.ctrlKey || e.metaKey) return undefined;
  if (e.key === 'ArrowLeft') return { empujar: e.shiftKey ? -10 : -1 };
  if (e.key === 'ArrowRight') return { empujar: e.shiftKey ? 10 : 1 };
  if (e.key === 'Escape') return { cerrar: true };
  return undefined;
}

/** The camera letter of a piece's file. */
export const letraDe = (m: ModeloMesa, p: Plano) => {
  const c = m.datos.archivos[p.a]?.c;
  return typeof c === 'number' ? letra(c) : '';
};
