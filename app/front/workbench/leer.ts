// Validation and migration of a review table as the engine's `mesa` answers it.
import { CLAVES, RECOMENDADO, migrarControles, migrarRazones } from './controles.ts';
import type { Archivo, Discurso, Mesa, Plano } from './tipos.ts';

export class ErrorMesa extends Error {
  constructor(
    readonly codigo: 'formato' | 'version',
    mensaje: string,
  ) {
    super(mensaje);
    this.name = 'ErrorMesa';
  }
}

export const AVISOS = new Set([
  'video_ilegible',
  'video_sin_imagen',
  'video_cambiado',
  'escenas_sin_detectar',
  'hora_dudosa',
  'angulo_sin_sincronia',
  'mic_sin_ubicar',
  'mic_sin_video',
  'mic_sin_confirmar',
  'mic_reloj_desviado',
  'mic_por_clip',
  'mic_sin_voz',
  'mic_corto',
  'mic_sin_usar',
  'mic_corrido',
  'mic_por_reloj',
  'mic_saltos',
  'mic_plano_sin_medir',
  'mic_volver_a_analizar',
  'mic_plano_reanalizar',
  'mic_sin_espacio',
  'mic_copia_fallida',
  'discurso_pieza_falta',
  'ediciones_sin_clip',
  'angulo_marcado_sin_sincronia',
  'discursos_ilegibles',
  'discursos_sin_reconocedor',
  'corte_largo',
]);

const ESTADOS = new Set(['sugerido', 'dudoso', 'si', 'no']);
const COLORES = new Set(['verde', 'ambar', 'gris']);

type Objeto = Record<string, unknown>;
const esObjeto = (x: unknown): x is Objeto => !!x && typeof x === 'object' && !Array.isArray(x);
const finito = (x: unknown): x is number => typeof x === 'number' && Number.isFinite(x);
const lista = (x: unknown): unknown[] => (Array.isArray(x) ? x : []);

/**
 * The table validated and in today's form, or nothing when its `rev` is not above the last one shown. Fails with
 * `ErrorMesa` on a table that is not one.
 */
export function leerMesa(doc: unknown, ultimaRev = 0): Mesa | undefined {
  if (!esObjeto(doc)) throw new ErrorMesa('formato', 'mesa.json no es un objeto');
  if (doc.version !== 2) throw new ErrorMesa('version', `versión ${String(doc.version)} desconocida`);
  if (typeof doc.rev !== 'number' || Number.isNaN(doc.rev)) throw new ErrorMesa('version', 'mesa.json sin rev');
  if (!(doc.rev > ultimaRev)) return undefined;
  if (!Array.isArray(doc.planos)) throw new ErrorMesa('formato', 'mesa.json sin planos');
  if (!Array.isArray(doc.archivos)) throw new ErrorMesa('formato', 'mesa.json sin archivos');

  const revisar = lista(doc.revisar).filter((x) => esObjeto(x) && AVISOS.has(x.c as string));

  const publicados = migrarControles<Objeto>(esObjeto(doc.ajustes) ? doc.ajustes : {});
  const ajustes = { ...publicados } as Objeto;
  for (const k of CLAVES) if (!finito(ajustes[k])) ajustes[k] = RECOMENDADO[k];
  const planos = (doc.planos as unknown[]).map((p) => {
    if (esObjeto(p) && esObjeto(p.r) && 'nit' in p.r) return { ...p, r: migrarRazones(p.r) };
    return p;
  }) as Plano[];

  const discursos = lista(doc.discursos).map((x) => {
    const d = esObjeto(x) ? x : {};
    if (!ESTADOS.has(d.estado as string)) throw new ErrorMesa('formato', 'discurso con estado desconocido');
    return d;
  });
  const discursosListos = discursos.map((d) => {
    const r: Objeto = { ...d };
    if (typeof r.strong !== 'boolean') r.strong = d.estado === 'sugerido';
    if (!COLORES.has(r.mic as string)) r.mic = 'gris';
    if (esObjeto(d.mics)) r.mics = Object.fromEntries(Object.entries(d.mics).filter(([, c]) => COLORES.has(c as string)));
    return r as unknown as Discurso;
  });

  const archivosCrudos = doc.archivos as unknown[];
  const microfonos = lista(doc.microfonos).filter(
    (m) => esObjeto(m) && finito(m.a) && finito(m.i) && finito(m.f) && finito(m.o) && typeof m.ruta === 'string' && m.ruta !== '',
  );
  const enlazados = lista(doc.enlazados).filter(
    (e) =>
      esObjeto(e) &&
      finito(e.a) &&
      Number.isInteger(e.a) &&
      e.a >= 0 &&
      e.a < archivosCrudos.length &&
      (e.modo === 'auto' || e.modo === 'a mano') &&
      typeof e.ruta === 'string',
  );

  const inicios = archivosCrudos.map((a) => (esObjeto(a) && finito(a.t) ? a.t : undefined));
  const conInicio = inicios.filter((t): t is number => t !== undefined);
  const primero = conInicio.length ? Math.min(...conInicio) : 0;
  const archivos = archivosCrudos.map((a, k) => {
    const r: Objeto = esObjeto(a) ? { ...a } : {};
    if (inicios[k] === undefined) r.t = primero;
    if (!finito(r.d)) r.d = 0;
    return r as Archivo;
  });

  return {
    ...doc,
    camaras: lista(doc.camaras),
    archivos,
    planos,
    discursos: discursosListos,
    microfonos,
    enlazados,
    revisar,
    ajustes,
    durMin: finito(doc.durMin) ? doc.durMin : 2,
  } as unknown as Mesa;
}
