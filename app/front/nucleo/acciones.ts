// The root's project actions: duplicate, cancel or delete (`descartarProyecto`), forget a project everywhere
// (`olvidarProyecto`), and the space measures and freeing around the free-space dialog.
import { ErrorEvento, conValor, controlarTrabajo } from './puente.ts';
import type { Consultar } from './abrir.ts';
import { nombresCopia } from './abrir.ts';
import { cambiarPrefs, escribirClave, leerClave, prefs } from './preferencias.ts';
import { carpetaDe, moverProyecto } from './proyectos.ts';
import { nombreSeguro, padre, ultimoComponente, unir } from './rutas.ts';
import type { GestorTrabajos } from './trabajos.ts';
import type { Textos } from '../texts/index.ts';
import type { Idioma } from '../texts/formatos.ts';
import { dobleEn } from '../texts/index.ts';
import { resumenEspacio, type RegistroEspacio, type ResumenEspacio } from './espacio.ts';

export interface OpcionesConfirmar {
  titulo: string;
  mensaje?: string;
  si: string;
  no: string;
}

export interface EntornoAcciones {
  gestor: GestorTrabajos;
  consultar: Consultar;
  confirmar(o: OpcionesConfirmar): Promise<boolean>;
  /** The shell's message box of the error kind. */
  mensajeError(texto: string): Promise<void>;
  textos(): Textos;
  idioma(): Idioma;
  esperar(ms: number): Promise<void>;
  ahora(): number;
  /** Closes and forgets the project's change queue and its workbench model. */
  cerrarProyecto(dir: string): void;
}

/** An action's failure text: the action, a blank line, the engine's message (or the failure's own text). */
export function textoFallo(accion: string, e: unknown, idioma: Idioma): string {
  const detalle = e instanceof ErrorEvento ? dobleEn(e.evento.mensaje, idioma) : e instanceof Error ? e.message : String(e);
  return `${accion}\n\n${detalle}`;
}

export function nombreProyecto(g: GestorTrabajos, dir: string): string {
  const n = g.estados.get(dir)?.nombre;
  return typeof n === 'string' && n ? n : ultimoComponente(dir);
}

/** Stores of the workbench memory keyed by project folder. */
const MEMORIAS = ['vion.vistos', 'vion.recuerdo', 'vion.tiempoMesa', 'vion.sinDiscursos'];

/** A project leaves every preference and cache; nothing on disk is touched. */
export function olvidarProyecto(env: EntornoAcciones, dir: string): void {
  const p = prefs();
  const sin = (l: string[]) => l.filter((x) => x !== dir);
  const { [dir]: _r, ...reanudar } = p.reanudar;
  const { [dir]: _b, ...borradores } = p.borradores;
  const { [dir]: _e, ...espacio } = p.espacio;
  cambiarPrefs({
    proyectos: sin(p.proyectos),
    reanudar,
    borradores,
    espacio,
    ofrecidaLiberar: sin(p.ofrecidaLiberar),
    carpetas: moverProyecto(p.carpetas, dir, null),
    // A new project made later in the same folder must not read as sent.
    enviados: sin(p.enviados),
    reenviar: sin(p.reenviar),
  });
  for (const clave of MEMORIAS) {
    const m = leerClave<Record<string, unknown> | null>(clave, null);
    if (m && typeof m === 'object' && dir in m) {
      const { [dir]: _, ...resto } = m;
      escribirClave(clave, resto);
    }
  }
  env.cerrarProyecto(dir);
  env.gestor.olvidar(dir);
}

/** Duplicates a project beside itself under the first free copy name; the copy's folder, or nothing. */
export async function duplicarProyecto(env: EntornoAcciones, dir: string): Promise<string | undefined> {
  const t = env.textos();
  const nombre = nombreProyecto(env.gestor, dir);
  for (const copia of nombresCopia(nombre, t.copia)) {
    const destino = unir(padre(dir), nombreSeguro(copia));
    if (prefs().proyectos.includes(destino)) continue;
    try {
      await env.consultar(['duplicar', '--proyecto', dir, conValor('--destino', destino), conValor('--nombre', copia)]);
    } catch (e) {
      if (e instanceof ErrorEvento && e.evento.codigo === 'proyecto_existe') continue;
      await env.mensajeError(textoFallo(t.noSePudoDuplicar, e, env.idioma())).catch(() => {});
      return undefined;
    }
    const p = prefs();
    const lista = p.proyectos.filter((x) => x !== destino);
    const i = lista.indexOf(dir);
    lista.splice(i < 0 ? 0 : i + 1, 0, destino);
    const carpeta = carpetaDe(p.carpetas, dir);
    const borrador = p.borradores[dir];
    cambiarPrefs({
      proyectos: lista,
      carpetas: carpeta ? moverProyecto(p.carpetas, destino, carpeta.id) : p.carpetas,
      borradores: borrador && typeof borrador === 'object' ? { ...p.borradores, [destino]: { ...borrador, nombre: copia } } : p.borradores,
    });
    await env.gestor.refrescarEstado(destino);
    return destino;
  }
  return undefined;
}

export interface TextosDescarte {
  titulo: string;
  mensaje: string;
  si: string;
  no: string;
  fallo: string;
}

/** Cancel or delete: confirm, stop a running job (at most 15 s), then `descartar`; the engine's result or nothing. */
export async function descartarProyecto(env: EntornoAcciones, dir: string, x: TextosDescarte): Promise<Record<string, unknown> | undefined> {
  if (!(await env.confirmar({ titulo: x.titulo, mensaje: x.mensaje, si: x.si, no: x.no }))) return undefined;
  const g = env.gestor;
  const r = g.registros.get(dir);
  if (r && !r.fin && !r.enCola) {
    await controlarTrabajo(r.id, 'cancelar').catch(() => {});
    for (let i = 0; i < 150 && !r.fin; i++) await env.esperar(100);
  }
  g.registros.delete(dir);
  try {
    const resultado = await env.consultar(['descartar', '--proyecto', dir]);
    olvidarProyecto(env, dir);
    return (resultado ?? {}) as Record<string, unknown>;
  } catch (e) {
    await env.mensajeError(textoFallo(x.fallo, e, env.idioma())).catch(() => {});
    return undefined;
  }
}

export function textosEliminar(t: Textos, nombre: string): TextosDescarte {
  return { titulo: t.eliminarTitulo(nombre), mensaje: t.eliminarMensaje, si: t.eliminarSi, no: t.eliminarNo, fallo: t.noSePudoEliminar };
}

export function textosCancelar(t: Textos, nombre: string): TextosDescarte {
  return { titulo: t.cancelarTitulo(nombre), mensaje: t.cancelarMensaje, si: t.cancelarSi, no: t.cancelarNo, fallo: t.noSePudoCancelar };
}

// Space

/** Measures the project's space and keeps its summary; nothing when the engine fails. */
export async function medirEspacio(env: EntornoAcciones, dir: string): Promise<RegistroEspacio | undefined> {
  try {
    const r = (await env.consultar(['espacio', '--proyecto', dir])) as RegistroEspacio | undefined;
    if (!r) return undefined;
    if (prefs().proyectos.includes(dir)) cambiarPrefs({ espacio: { ...prefs().espacio, [dir]: resumenEspacio(r, env.ahora()) } });
    return r;
  } catch {
    return undefined;
  }
}

export function resumenDe(dir: string): ResumenEspacio | undefined {
  const v = prefs().espacio[dir] as ResumenEspacio | undefined;
  return v && typeof v === 'object' && typeof v.ocupa === 'number' ? v : undefined;
}
