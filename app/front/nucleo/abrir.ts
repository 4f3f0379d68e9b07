// Opening folders: what a chosen or dropped folder is (projects, part of one, a folder of projects, videos, or
// nothing), told apart by the engine's `estado` and `inspeccionar`; and the names of a project's copies.
import { ErrorEvento, resumenError, type EventoMotor, type TextoDoble } from './puente.ts';
import { ancestros, dentroDe, normalizarCarpeta } from './rutas.ts';

export type Consultar = (args: string[]) => Promise<EventoMotor | undefined>;

export interface FalloMotor {
  codigo: string;
  mensaje?: TextoDoble;
  accion?: TextoDoble;
}

export type Clasificacion =
  | { tipo: 'proyectos'; proyectos: { dir: string; estado: EventoMotor }[] }
  | { tipo: 'parte'; dir: string; nombre: string }
  | { tipo: 'contiene'; carpeta: string; n: number }
  | { tipo: 'videos'; carpetas: string[]; total?: number }
  | { tipo: 'nada'; razon: 'motor'; fallo: FalloMotor }
  | { tipo: 'nada'; razon: 'permiso' | 'ilegible' | 'vacia' };

type Respuesta = { ok: true; estado: EventoMotor | undefined } | { ok: false; fallo: FalloMotor };

async function pedirEstado(consultar: Consultar, dir: string): Promise<Respuesta> {
  try {
    return { ok: true, estado: await consultar(['estado', '--proyecto', dir]) };
  } catch (e) {
    return { ok: false, fallo: falloDe(e) };
  }
}

function falloDe(e: unknown): FalloMotor {
  if (e instanceof ErrorEvento) return resumenError(e);
  return { codigo: 'motor' };
}

const esProyecto = (r: Respuesta): r is { ok: true; estado: EventoMotor } => r.ok && typeof r.estado?.nombre === 'string';

/** What the given folders are; `listados` is the project list, to find projects kept inside them. */
export async function clasificarCarpetas(rutas: string[], contar: boolean, listados: string[], consultar: Consultar): Promise<Clasificacion> {
  const carpetas = [...new Set(rutas.map((r) => normalizarCarpeta(r)))];
  const respuestas = await Promise.all(carpetas.map((c) => pedirEstado(consultar, c)));
  const proyectos = carpetas.flatMap((dir, i) => {
    const r = respuestas[i];
    return esProyecto(r) ? [{ dir, estado: r.estado }] : [];
  });
  if (proyectos.length) return { tipo: 'proyectos', proyectos };
  const fallo = respuestas.find((r): r is { ok: false; fallo: FalloMotor } => !r.ok && r.fallo.codigo !== 'proyecto_inexistente');
  if (fallo) return { tipo: 'nada', razon: 'motor', fallo: fallo.fallo };

  const dentro = listados.map((l) => normalizarCarpeta(l)).filter((l) => carpetas.some((c) => l !== c && dentroDe(l, c)));
  if (dentro.length) return { tipo: 'contiene', carpeta: carpetas[0], n: dentro.length };

  const arriba = [...new Set(carpetas.flatMap((c) => ancestros(c)))];
  const deArriba = await Promise.all(arriba.map((c) => pedirEstado(consultar, c)));
  let parte: { dir: string; nombre: string } | undefined;
  arriba.forEach((dir, i) => {
    const r = deArriba[i];
    if (esProyecto(r) && (!parte || dir.length > parte.dir.length)) parte = { dir, nombre: String(r.estado.nombre) };
  });
  if (parte) return { tipo: 'parte', ...parte };

  if (!contar) return { tipo: 'videos', carpetas };
  let inspeccion: EventoMotor | undefined;
  try {
    inspeccion = await consultar(['inspeccionar', ...carpetas]);
  } catch (e) {
    return { tipo: 'nada', razon: 'motor', fallo: falloDe(e) };
  }
  const lista = Array.isArray(inspeccion?.carpetas) ? (inspeccion!.carpetas as Record<string, unknown>[]) : [];
  const conVideos = lista.filter((c) => typeof c.archivos === 'number' && c.archivos > 0 && !c.advertencia);
  if (conVideos.length) {
    return { tipo: 'videos', carpetas: conVideos.map((c) => String(c.carpeta)), total: conVideos.reduce((a, c) => a + (c.archivos as number), 0) };
  }
  if (lista.some((c) => c.advertencia === 'sin_permiso')) return { tipo: 'nada', razon: 'permiso' };
  if (lista.some((c) => c.advertencia === 'archivo_ilegible')) return { tipo: 'nada', razon: 'ilegible' };
  return { tipo: 'nada', razon: 'vacia' };
}

/** Codes whose action text the open sheet leaves out: the engine's message says all there is. */
export const SIN_ACCION = new Set(['proyecto_danado', 'proyecto_nuevo', 'interno', 'rescates_ilegibles']);

/** The copy names to try, in order: "Boda (copia)", "Boda (copia 2)" … "Boda (copia 49)". */
export function nombresCopia(nombre: string, copia: string): string[] {
  return Array.from({ length: 49 }, (_, i) => (i === 0 ? `${nombre} (${copia})` : `${nombre} (${copia} ${i + 1})`));
}
