// The rules of the export step: the destination kept in storage, the sequences and frame rates offered, the
// footage each selection needs, and what the engine's answer to `enviar` means for the user.
import { dobleEn, type Textos } from '../../texts/index.ts';
import type { Idioma } from '../../texts/formatos.ts';
import { ErrorEvento } from '../../nucleo/puente.ts';
import { ajustarFps } from '../../nucleo/soltado.ts';

export type Destino = 'premiere' | 'resolve';
export type Secuencia = 'completa' | 'seleccionados' | 'rechazados' | 'cambios';
export const SECUENCIAS: Secuencia[] = ['completa', 'seleccionados', 'rechazados', 'cambios'];

const CLAVE_DESTINO = 'vion.destino';

/** A stored destination: `resolve` (or the older `studio`) is Resolve, anything else Premiere. */
export function destinoDe(valor: string | null | undefined): Destino {
  return valor === 'resolve' || valor === 'studio' ? 'resolve' : 'premiere';
}

export function leerDestino(): Destino {
  try {
    return destinoDe(localStorage.getItem(CLAVE_DESTINO));
  } catch {
    return 'premiere';
  }
}

export function guardarDestino(d: Destino): void {
  try {
    localStorage.setItem(CLAVE_DESTINO, d);
  } catch {
    // A full or refused storage keeps the choice for this dialog only.
  }
}

export interface OpcionFps {
  fps: number;
  clips: number;
  recomendada: boolean;
}

/**
 * The files' frame rates, snapped and counted, most used first, at most six. The rate the engine built the cut on
 * (`delCorte`, as its preview of the send says) is the recommended one and comes first: the cut's angles were laid
 * on its frames. Until the engine has said it, the most used is; between equals the faster rate comes first, as a
 * sequence at it drops no frame of the other.
 */
export function opcionesFps(tasas: readonly (number | null | undefined)[], delCorte?: number): OpcionFps[] {
  const cuenta = new Map<number, number>();
  for (const f of tasas) {
    if (typeof f !== 'number' || !(f > 0) || !Number.isFinite(f)) continue;
    const v = ajustarFps(f);
    cuenta.set(v, (cuenta.get(v) ?? 0) + 1);
  }
  const orden = [...cuenta].sort((a, b) => b[1] - a[1] || b[0] - a[0]);
  if (typeof delCorte === 'number' && delCorte > 0 && Number.isFinite(delCorte)) {
    const corte = ajustarFps(delCorte);
    const i = orden.findIndex(([f]) => Math.abs(f - corte) < 1e-6);
    if (i > 0) orden.unshift(...orden.splice(i, 1));
  }
  return orden.slice(0, 6).map(([fps, clips], i) => ({ fps, clips, recomendada: i === 0 }));
}

/** The rate the cut was built on, from the engine's preview of a send; none when it does not say. */
export function fpsDelCorte(r: Record<string, unknown> | undefined): number | undefined {
  const f = r?.fps_corte;
  return typeof f === 'number' && Number.isFinite(f) && f > 0 ? f : undefined;
}

/**
 * The note under the rates: the mix with their number, and what the chosen rate loses (the clips at faster rates
 * lose frames) or that nothing is lost; then the slow-motion line when one rounds to 50 or 60.
 */
export function notaMezcla(t: Textos, opciones: readonly OpcionFps[], elegida?: number): string | undefined {
  if (opciones.length < 2) return undefined;
  const fps = elegida ?? opciones.find((o) => o.recomendada)?.fps ?? opciones[0].fps;
  const mas = opciones.map((o) => o.fps).filter((f) => f > fps + 1e-6).sort((a, b) => a - b);
  const lenta = opciones.some((o) => Math.round(o.fps) === 50 || Math.round(o.fps) === 60);
  const base = mas.length ? t.mesa.exportar.pierden(opciones.length, fps, mas) : t.mesa.exportar.mezcla(opciones.length);
  return `${base}${lenta ? ` ${t.mesa.exportar.lenta}` : ''}`;
}

/** A piece as the footage check reads it: its file, whether it is in the cut, changed by hand or provisional. */
export interface PiezaEnvio {
  a: number;
  dentro: boolean;
  aMano: boolean;
  provisorio?: boolean;
}

const CON_MATERIAL = new Set(['provisorio', 'listo', 'falta']);

/**
 * The footage paths a send needs: every file with footage for the full sequence, else the distinct files (in file
 * order) of the analysed pieces in the chosen sequences; the added-pieces send checks the hand-changed ones.
 */
export function rutasDelEnvio(
  archivos: readonly { ruta: string; estado: string }[],
  piezas: readonly PiezaEnvio[],
  elegidas: ReadonlySet<Secuencia>,
  sumados = false,
): string[] {
  if (!sumados && elegidas.has('completa')) return archivos.filter((a) => CON_MATERIAL.has(a.estado)).map((a) => a.ruta);
  const usados = new Set<number>();
  for (const p of piezas) {
    if (p.provisorio) continue;
    const va = sumados
      ? p.aMano
      : (elegidas.has('seleccionados') && p.dentro) || (elegidas.has('rechazados') && !p.dentro) || (elegidas.has('cambios') && p.aMano);
    if (va) usados.add(p.a);
  }
  return [...usados]
    .sort((x, y) => x - y)
    .map((a) => archivos[a]?.ruta)
    .filter((r): r is string => !!r);
}

/** A sequence the send will write, as the engine's preview names and times it (`enviar --previsto`). */
export interface Prevista {
  eleccion: Secuencia;
  nombre: string;
  segundos: number;
}

/** The preview's sequences of an engine answer; none when it carries no list (an engine without the preview). */
export function previstasDe(r: Record<string, unknown> | undefined): Prevista[] | undefined {
  const lista = r?.previstas;
  if (!Array.isArray(lista)) return undefined;
  const out: Prevista[] = [];
  for (const x of lista as Record<string, unknown>[]) {
    const e = x?.eleccion;
    if (typeof e !== 'string' || !(SECUENCIAS as string[]).includes(e) || typeof x.nombre !== 'string') continue;
    out.push({ eleccion: e as Secuencia, nombre: x.nombre, segundos: typeof x.segundos === 'number' && Number.isFinite(x.segundos) ? x.segundos : 0 });
  }
  return out;
}

/** The check rows of the preview: each choice that writes a sequence, in table order, with the sequences it writes. */
export function filasPrevistas(previstas: readonly Prevista[]): { id: Secuencia; secuencias: Prevista[] }[] {
  return SECUENCIAS.map((id) => ({ id, secuencias: previstas.filter((x) => x.eleccion === id) })).filter((f) => f.secuencias.length > 0);
}

/** The letters of the hidden cameras (A for the first), in camera order. */
export function letrasOcultas(ocultas: Iterable<number>): string {
  return [...ocultas]
    .sort((a, b) => a - b)
    .map((c) => String.fromCharCode(65 + c))
    .join(', ');
}

/** The answer of a send: the engine's result, or how the call failed. */
export type RespuestaEnvio = Record<string, unknown> | { codigo: string; mensaje: string; accion?: string } | { crudo: string } | undefined;

/** A failed call as the send's answer: an engine error with its message and action line in the interface language. */
export function respuestaDe(e: unknown, idioma: Idioma): RespuestaEnvio {
  if (e instanceof ErrorEvento) {
    const accion = dobleEn(e.evento.accion, idioma);
    return { codigo: e.evento.codigo, mensaje: dobleEn(e.evento.mensaje, idioma), ...(accion ? { accion } : {}) };
  }
  return { crudo: e instanceof Error ? e.message : String(e) };
}

/** A failure's text for the dialog's note: an engine error's message followed by its action line, else its own text. */
export function textoNota(e: unknown, idioma: Idioma): string {
  const r = respuestaDe(e, idioma) as { mensaje?: string; accion?: string; crudo?: string };
  return r.crudo ?? [r.mensaje, r.accion].filter(Boolean).join(' ');
}

export type ResultadoEnvio =
  | { tipo: 'importado'; reemplazado?: string }
  | { tipo: 'nada' }
  | { tipo: 'pendiente'; espera?: string; abierto?: boolean; reemplazado?: string }
  | { tipo: 'error'; mensaje: string; accion?: string; crudo?: string; sinCorte: boolean; codigo?: string; reemplazado?: string };

/** What an answer of `enviar` means. */
export function resultadoEnvio(r: RespuestaEnvio, t: Textos): ResultadoEnvio {
  const tx = t.mesa.exportar;
  const o = (r ?? {}) as Record<string, unknown>;
  const reemplazado = typeof o.reemplazado === 'string' && o.reemplazado ? { reemplazado: o.reemplazado } : {};
  if (!r || !('importado' in o)) {
    const mensaje = typeof o.mensaje === 'string' && o.mensaje ? o.mensaje : tx.sinRespuesta;
    return {
      tipo: 'error',
      mensaje,
      ...(typeof o.accion === 'string' && o.accion ? { accion: o.accion } : {}),
      ...(typeof o.crudo === 'string' ? { crudo: o.crudo } : {}),
      ...(typeof o.codigo === 'string' ? { codigo: o.codigo } : {}),
      // A cut older than the user's last hand edit asks for the same thing as no cut: a build.
      sinCorte: o.codigo === 'sin_corte' || o.codigo === 'corte_vencido',
    };
  }
  if (o.importado === true) return { tipo: 'importado', ...reemplazado };
  if (o.detalle === 'nada_nuevo') return { tipo: 'nada' };
  if (typeof o.detalle === 'string' && o.detalle) {
    return { tipo: 'error', mensaje: tx.rechazado, ...(o.detalle !== 'rechazado' ? { crudo: o.detalle } : {}), sinCorte: false, ...reemplazado };
  }
  return {
    tipo: 'pendiente',
    ...(typeof o.espera === 'string' ? { espera: o.espera, abierto: o.abierto === true } : {}),
    ...reemplazado,
  };
}

/** Whether a send leaves the project sent: imported, or its file written for the editor to take. */
export const dejaEnviado = (r: ResultadoEnvio): boolean => r.tipo === 'importado' || r.tipo === 'pendiente';

/**
 * The note of a send that took the place of another project's cut in the editor's queue, where a cut really waits
 * there: Resolve's menu, or Premiere with its connector installed (without it nothing takes the queue, and the other
 * project's file is where it was).
 */
export function notaReemplazo(r: ResultadoEnvio | undefined, destino: string, conector: boolean, t: Textos): string | undefined {
  const otro = r && 'reemplazado' in r ? r.reemplazado : undefined;
  if (!otro) return undefined;
  if (destino === 'resolve') return t.mesa.exportar.reemplazoResolve(otro);
  return conector ? t.mesa.exportar.reemplazo(otro) : undefined;
}

export type BotonAviso = 'mostrar' | 'reintentar' | 'informar' | 'armar' | 'abrirResolve';

export interface AvisoEnvio {
  titulo?: string;
  texto: string;
  /** The engine's action line, shown under the text. */
  accion?: string;
  botones: BotonAviso[];
  alerta: boolean;
  /** The file was written: the send worked, whatever the editor does with it next. */
  exito?: boolean;
  /** The text a problem report carries. */
  informe?: string;
}

const YA_DICE_INTACTO = /no se perdió nada|no se tocaron|sigue intacto|nothing was lost|were not touched|still intact/i;
// Failures a second try cannot change: the program is not on this computer.
const SIN_REINTENTO = new Set(['resolve_no_instalado']);

/** The block under the form for an outcome (none for an import or nothing new). */
export function avisoEnvio(r: ResultadoEnvio, conector: boolean, t: Textos): AvisoEnvio | undefined {
  const tx = t.mesa.exportar;
  if (r.tipo === 'importado' || r.tipo === 'nada') return undefined;
  if (r.tipo === 'pendiente') {
    // The send wrote its file in every one of these: a success, told as one.
    if (r.espera === 'menu') return { titulo: tx.resolveMenuTitulo, texto: tx.resolveMenu, botones: r.abierto ? [] : ['abrirResolve'], alerta: false, exito: true };
    if (conector) return { titulo: tx.esperando, texto: tx.pendiente, botones: ['mostrar'], alerta: false, exito: true };
    return { titulo: tx.exportado, texto: tx.sinConector, botones: ['mostrar'], alerta: false, exito: true };
  }
  const intacto = !r.sinCorte && !YA_DICE_INTACTO.test(r.mensaje);
  return {
    titulo: tx.falloTitulo,
    texto: intacto ? `${r.mensaje} ${tx.intacto}` : r.mensaje,
    ...(r.accion ? { accion: r.accion } : {}),
    botones: r.sinCorte ? ['armar'] : r.codigo && SIN_REINTENTO.has(r.codigo) ? [] : ['reintentar', 'informar'],
    alerta: true,
    informe: r.crudo ?? r.mensaje,
  };
}


/** The main button's words while working. */
export function textoEnviar(t: Textos, estado: 'buscando' | 'confirmando' | 'enviando' | undefined, n: number, programa: string): string {
  if (estado === 'buscando') return t.mesa.exportar.disco.buscando;
  if (estado === 'confirmando') return t.mesa.exportar.confirmando;
  if (estado === 'enviando') return t.enviando;
  return t.mesa.exportar.enviar(n, programa);
}

/** The settle warning's text, or none: retained, a failed retry, or a settle that did not reach the engine. */
export function avisoAsentar(
  t: Textos,
  s: { fallo: boolean; retenido: boolean; armarFallido: boolean; reintentoBien: boolean; reintentoFallo: boolean },
): { texto: string; reintentar: boolean } | undefined {
  const tx = t.mesa.exportar;
  if (!(s.fallo || (s.armarFallido && !s.reintentoBien))) return undefined;
  if (s.fallo && s.retenido && !s.armarFallido) return { texto: tx.retenido, reintentar: false };
  return { texto: s.reintentoFallo ? tx.reintentoFallo : tx.sinAsentar, reintentar: true };
}

export function nombreDestino(t: Textos, d: string): string {
  return t.mesa.exportar.destinos.find((x) => x.k === d)?.nom ?? d;
}
