// The four steps of a project and the screen state of the page; each step's state, sub-line and reachability from
// the status, the live job and the sent mark, and the small gating rules the dispatcher and the workbench read.
import type { EstadoProyecto, GestorTrabajos, RegistroTrabajo } from './trabajos.ts';
import { trabajoExterno } from './trabajos.ts';
import { prefs } from './preferencias.ts';
import { textosPara, type Textos } from '../texts/index.ts';

export type Paso = 'material' | 'mesa' | 'revision' | 'exportar';

export type Pantalla =
  | { tipo: 'inicio' }
  | { tipo: 'nuevo'; borrador?: unknown; carpetas?: string[]; enCarpeta?: string; otra?: string; intro?: boolean }
  | { tipo: 'prefs' }
  | { tipo: 'ayuda'; inicial?: { seccion?: string; tipo?: string; proyecto?: string; error?: string; buscar?: boolean; guia?: boolean }; vez?: number }
  | { tipo: 'proyecto'; dir: string; paso?: Paso };

export const PASOS: Paso[] = ['material', 'mesa', 'revision', 'exportar'];

export interface EstadoPaso {
  estado: 'hecho' | 'actual' | 'falta';
  vivo: boolean;
  puede: boolean;
  sub: string;
}

export interface Banderas {
  suelto: boolean;
  ocupado: boolean;
  armando: boolean;
  analizando: boolean;
  pct: number;
  fallo: boolean;
  falloArmado: boolean;
  enCola: boolean;
  completo: boolean;
  pendientes: number;
}

/** What the status and the live job say of a project's work. */
export function banderas(estado: EstadoProyecto | undefined, r: RegistroTrabajo | undefined): Banderas {
  const vivo = r && !r.cerrado ? r : undefined;
  const suelto = trabajoExterno(vivo, estado);
  const ocupado = (!!vivo && !vivo.fin && !vivo.fondo && !vivo.enCola) || suelto;
  const comando = suelto ? estado?.trabajo?.comando : vivo && !vivo.fin ? vivo.comando : undefined;
  const armando = ocupado && comando === 'armar';
  const global = suelto ? (estado?.trabajo?.global ?? 0) : (vivo?.global ?? 0);
  const ultimo = r ? { comando: r.comando, fin: r.fin as string | undefined, rapido: r.rapido && r.quedarse } : estado?.trabajo ? { comando: estado.trabajo.comando, fin: estado.trabajo.estado, rapido: !!estado.trabajo.rapido } : undefined;
  const fallo = !!ultimo && ultimo.fin === 'error' && !ultimo.rapido;
  return {
    suelto,
    ocupado,
    armando,
    analizando: ocupado && !armando,
    pct: Math.round(Math.max(0, Math.min(1, global)) * 100),
    fallo,
    falloArmado: !!ultimo && ultimo.comando === 'armar' && ultimo.fin === 'error',
    enCola: !!vivo && !vivo.fin && vivo.enCola,
    completo: estado?.analisis === 'listo',
    pendientes: typeof estado?.discursos_pendientes === 'number' ? estado.discursos_pendientes : 0,
  };
}

/** The step records and the natural step of a project. */
export function pasosDe(
  estado: EstadoProyecto | undefined,
  r: RegistroTrabajo | undefined,
  enviado: boolean,
  t: Textos,
  hayMesa: boolean,
): { pasos: Record<Paso, EstadoPaso>; natural: Paso; b: Banderas } {
  const b = banderas(estado, r);
  const p = (e: EstadoPaso['estado'], sub = '', vivo = false): EstadoPaso => ({ estado: e, vivo, puede: false, sub });
  if (!estado) {
    const nada = p('falta');
    return { pasos: { material: nada, mesa: { ...nada }, revision: { ...nada }, exportar: { ...nada } }, natural: 'mesa', b };
  }
  const camaras = Array.isArray(estado.camaras) ? estado.camaras.length : 0;
  const videos = typeof estado.videos_total === 'number' ? estado.videos_total : 0;
  const material = p('hecho', t.recorrido.material(camaras, videos));
  let mesa: EstadoPaso;
  if (b.enCola) mesa = p('actual', t.estados.enCola);
  else if (b.analizando) mesa = p('actual', t.recorrido.pct(String(b.pct)), true);
  else if (b.armando) mesa = p('actual', t.recorrido.armando(String(b.pct)), true);
  else if (b.fallo) mesa = p('actual', t.estados.error);
  else if (b.completo) mesa = b.pendientes > 0 ? p('actual', t.recorrido.porRevisar(b.pendientes)) : estado.corte ? p('hecho', t.recorrido.listo) : p('actual', t.recorrido.pendiente);
  else if ((r?.fin ?? estado.trabajo?.estado) === 'pausado') mesa = p('actual', t.estados.pausado);
  else mesa = p('actual', `${typeof estado.analizados === 'number' ? estado.analizados : 0} / ${videos}`);
  const planos = typeof estado.planos === 'number' ? estado.planos : 0;
  const revision = estado.corte ? (b.falloArmado && !b.ocupado ? p('actual', t.estados.error) : p('hecho', t.recorrido.planos(planos))) : p('falta', t.recorrido.despues);
  const exportar = !estado.corte || b.ocupado ? p('falta') : b.falloArmado ? p('actual') : enviado ? p('hecho', t.recorrido.enviado) : p('actual', t.recorrido.paraEnviar);
  const pasos = { material, mesa, revision, exportar };
  for (const [id, e] of Object.entries(pasos) as [Paso, EstadoPaso][]) {
    e.puede = b.ocupado ? id === 'mesa' || (id === 'revision' && b.armando && !!estado.corte) : e.estado !== 'falta';
  }
  const natural: Paso = !hayMesa && estado.corte && !b.ocupado && !b.fallo ? 'revision' : 'mesa';
  return { pasos, natural, b };
}

export type Bloqueo = 'cola' | 'espera' | 'corte';

/** Why the export or summary step cannot be entered. */
export function razonBloqueo(estado: EstadoProyecto | undefined, b: Banderas): Bloqueo {
  return b.enCola ? 'cola' : estado?.corte ? 'espera' : 'corte';
}

/** The speeches review shows instead of the workbench. */
export function puertaDiscursos(estado: EstadoProyecto | undefined, r: RegistroTrabajo | undefined, hayMesa: boolean): boolean {
  const b = banderas(estado, r);
  const fin = r?.fin ?? estado?.trabajo?.estado;
  const sinTrabajo = !r && !estado?.trabajo;
  return !hayMesa && b.completo && b.pendientes > 0 && !b.ocupado && (sinTrabajo || (!!fin && fin !== 'error'));
}

export function tieneDiscursos(estado: EstadoProyecto | undefined): boolean {
  return estado?.analisis === 'listo' && typeof estado.discursos_total === 'number' && estado.discursos_total > 0;
}

/** After a good analysis without a cut, the build starts by itself. */
export function armarTrasAnalisis(estado: EstadoProyecto | undefined, r: RegistroTrabajo | undefined, hayMesa: boolean): boolean {
  if (!estado || estado.analisis !== 'listo' || estado.corte) return false;
  const t = estado.trabajo;
  if (!t || t.comando !== 'analizar' || t.estado !== 'ok') return false;
  if (r && !r.fin) return false;
  return hayMesa || !(typeof estado.discursos_pendientes === 'number' && estado.discursos_pendientes > 0);
}

export function discursosPrimero(estado: EstadoProyecto | undefined, hayMesa: boolean): boolean {
  return !hayMesa && estado?.analisis === 'listo' && typeof estado.discursos_pendientes === 'number' && estado.discursos_pendientes > 0;
}

/**
 * A project no job has run on, here or elsewhere (made with `vion crear` from a terminal): nothing analysed, no job
 * in its record and none of this page's. Its workbench would wait for an analysis nobody starts.
 */
export function sinAnalizar(estado: EstadoProyecto | undefined, r: RegistroTrabajo | undefined): boolean {
  if (!estado || (r && !r.cerrado)) return false;
  const t = estado.trabajo;
  return estado.analisis === 'falta' && !(typeof estado.analizados === 'number' && estado.analizados > 0) && (!t || !t.estado) && !r;
}

/** What the analysis screen's main button launches. */
export function comandoLanzar(estado: EstadoProyecto | undefined, r: RegistroTrabajo | undefined, hayMesa: boolean): 'analizar' | 'armar' {
  if (estado?.analisis !== 'listo') return 'analizar';
  const ultimo = r?.comando ?? estado.trabajo?.comando;
  const pendientes = typeof estado.discursos_pendientes === 'number' ? estado.discursos_pendientes : 0;
  return ultimo === 'armar' || hayMesa || pendientes === 0 ? 'armar' : 'analizar';
}

/** The steps of a project as the page holds it. */
export function pasosProyecto(dir: string, g: GestorTrabajos, hayMesa = false): { pasos: Record<Paso, EstadoPaso>; natural: Paso } {
  const idioma = prefs().idioma === 'en' ? 'en' : 'es';
  return pasosDe(g.estados.get(dir), g.registros.get(dir), prefs().enviados.includes(dir), textosPara(idioma), hayMesa);
}
