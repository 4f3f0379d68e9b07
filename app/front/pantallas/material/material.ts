// Changing a project's material after it was made: the record the re-analysis starts from, the engine calls that
// bring the project to the wizard's new record, and the rules of the material step (what changed, what is saved).
import { borradorNuevo, fuenteDeBorrador, type Borrador } from '../../nucleo/borrador.ts';
import { cambioAudio } from '../../nucleo/soltado.ts';
import { conValor } from '../../nucleo/puente.ts';
import { relativas, ultimoComponente } from '../../nucleo/rutas.ts';
import type { Idioma } from '../../texts/formatos.ts';

export interface Camara {
  nombre: string;
  carpeta: string;
}

/** What the re-analysis and the material step read of the project's status. */
export interface EstadoMaterial {
  nombre?: unknown;
  camaras?: unknown;
  microfonos?: unknown;
  discursos_total?: unknown;
  corte?: unknown;
}

export function camarasDeEstado(e: EstadoMaterial | undefined): Camara[] {
  if (!Array.isArray(e?.camaras)) return [];
  return (e.camaras as { nombre?: unknown; carpeta?: unknown }[])
    .filter((c) => typeof c?.carpeta === 'string' && c.carpeta)
    .map((c) => ({ carpeta: c.carpeta as string, nombre: typeof c.nombre === 'string' && c.nombre ? c.nombre : ultimoComponente(c.carpeta as string) }));
}

export function microfonoDeEstado(e: EstadoMaterial | undefined): string | null {
  const m = e?.microfonos as { carpeta?: unknown } | undefined;
  return m && typeof m === 'object' && typeof m.carpeta === 'string' && m.carpeta ? m.carpeta : null;
}

/**
 * The record the re-analysis starts from: the one kept when the project was made, else one rebuilt from its status.
 * The time-of-day camera follows the workbench table: a camera the user chose there, none when the engine chose.
 */
export function borradorDeProyecto(o: {
  dir: string;
  estado: EstadoMaterial | undefined;
  guardado: unknown;
  mesa: { motivo?: string | null; camara_hora?: number | null } | undefined;
  idioma: Idioma;
}): Borrador {
  const { estado } = o;
  let b: Borrador;
  if (o.guardado && typeof o.guardado === 'object') b = { ...borradorNuevo(o.idioma), ...(o.guardado as Partial<Borrador>) };
  else {
    b = {
      ...borradorNuevo(o.idioma),
      nombre: typeof estado?.nombre === 'string' && estado.nombre ? estado.nombre : ultimoComponente(o.dir),
      camaras: camarasDeEstado(estado),
      discursos: typeof estado?.discursos_total === 'number' && estado.discursos_total > 0,
      microfonos: microfonoDeEstado(estado),
    };
  }
  const motivo = o.mesa?.motivo;
  if (typeof motivo === 'string') {
    if (motivo !== 'elegida') b.hora = null;
    else {
      const deEstado = camarasDeEstado(estado);
      const lista = deEstado.length ? deEstado : b.camaras;
      const i = o.mesa?.camara_hora;
      const c = typeof i === 'number' ? lista[i] : undefined;
      if (c) b.hora = c.carpeta;
    }
  }
  return b;
}

export const mismasCamaras = (a: Camara[], b: Camara[]) => a.length === b.length && a.every((c, i) => c.nombre === b[i].nombre && c.carpeta === b[i].carpeta);

function mismoMapa(a: Record<string, string[]>, b: Record<string, string[]>): boolean {
  const claves = (m: Record<string, string[]>) => Object.keys(m).sort();
  const ka = claves(a);
  const kb = claves(b);
  return ka.length === kb.length && ka.every((k, i) => k === kb[i] && JSON.stringify(a[k]) === JSON.stringify(b[k]));
}

export interface Llamada {
  args: string[];
  /** A failure of this call does not stop the rest. */
  ignorarFallo?: boolean;
}

/** The engine calls that turn the project of the old record into the new one, in order; none when nothing changed. */
export function planReanalisis(dir: string, viejo: Borrador, nuevo: Borrador): Llamada[] {
  const plan: Llamada[] = [];
  const sueltosViejos = viejo.sueltos ?? {};
  const sueltosNuevos = nuevo.sueltos ?? {};
  if (!mismasCamaras(viejo.camaras, nuevo.camaras) || !mismoMapa(sueltosViejos, sueltosNuevos)) {
    const args = ['camaras', '--proyecto', dir];
    for (const c of nuevo.camaras) args.push(conValor('--camara', `${c.nombre}=${c.carpeta}`));
    const solo = Object.fromEntries(Object.entries(sueltosNuevos).map(([c, archivos]) => [c, relativas(c, archivos)]));
    if (Object.keys(solo).length) args.push('--solo', JSON.stringify(solo));
    for (const c of nuevo.camaras) if (sueltosViejos[c.carpeta] && !sueltosNuevos[c.carpeta]) args.push(conValor('--entera', c.carpeta));
    plan.push({ args });
  }
  const audio = cambioAudio(fuenteDeBorrador(viejo), fuenteDeBorrador(nuevo), viejo.frases, nuevo.frases);
  if (audio.length) plan.push({ args: ['audio', '--proyecto', dir, ...audio] });
  if (!!viejo.audioCamara !== !!nuevo.audioCamara) plan.push({ args: ['audio-camara', '--proyecto', dir, ...(nuevo.audioCamara ? [] : ['--quitar'])], ignorarFallo: true });
  const hora = nuevo.hora ?? null;
  if ((viejo.hora ?? null) !== hora) {
    const i = hora === null ? -1 : nuevo.camaras.findIndex((c) => c.carpeta === hora);
    if (hora === null || i >= 0) plan.push({ args: ['reloj', '--proyecto', dir, '--hora', hora === null ? 'auto' : String(i)] });
  }
  return plan;
}

export interface EntornoReanalisis {
  /** Resolves once the project's job record is closed and no change of the project waits to be settled. */
  libre(): Promise<void>;
  consultar(args: string[]): Promise<unknown>;
  /** The failure text of a call that ended without its answer. */
  sinRespuesta: string;
  /** The engine error of a failed call in the interface language, or the failure text. */
  textoError(e: unknown): string;
  mensajeError(texto: string): Promise<unknown>;
  guardarBorrador(b: Borrador): void;
  refrescar(): Promise<unknown>;
  analizar(): void;
  mostrarMesa(): void;
}

/** Applies a re-analysis: the calls of the plan, then the record, the status, the analysis and the workbench. */
export async function aplicarReanalisis(e: EntornoReanalisis, dir: string, viejo: Borrador, nuevo: Borrador): Promise<boolean> {
  await e.libre();
  for (const l of planReanalisis(dir, viejo, nuevo)) {
    try {
      // A call that ended without its answer changed nothing: the engine refused it before starting.
      if ((await e.consultar(l.args)) === undefined) throw new Error(e.sinRespuesta);
    } catch (err) {
      if (l.ignorarFallo) continue;
      await e.mensajeError(e.textoError(err)).catch(() => {});
      return false;
    }
  }
  e.guardarBorrador(nuevo);
  await e.refrescar().catch(() => {});
  e.analizar();
  e.mostrarMesa();
  return true;
}

/**
 * The step's list once the project's cameras changed under it (a terminal, another window): the user's own edits
 * (removed, renamed, added, in their order) over the cameras as they are now, so that a save carries those edits
 * and nothing of the stale list. A camera gone from the project leaves; one new there joins at the end.
 */
export function rebasarLista(antes: Camara[], ahora: Camara[], lista: Camara[]): Camara[] {
  const de = (l: Camara[], carpeta: string) => l.find((c) => c.carpeta === carpeta);
  const r: Camara[] = [];
  for (const c of lista) {
    const viejo = de(antes, c.carpeta);
    if (!viejo) r.push(c);
    else {
      const nuevo = de(ahora, c.carpeta);
      if (nuevo) r.push(c.nombre !== viejo.nombre ? c : nuevo);
    }
  }
  for (const c of ahora) if (!de(antes, c.carpeta) && !de(r, c.carpeta)) r.push(c);
  return r;
}

/** Every starting folder that is not in the list joins the removed ones, and stays there. */
export function sumarQuitadas(iniciales: Camara[], lista: Camara[], quitadas: ReadonlySet<string>): Set<string> {
  const s = new Set(quitadas);
  for (const c of iniciales) if (!lista.some((x) => x.carpeta === c.carpeta)) s.add(c.carpeta);
  return s;
}

export interface EstadoPasoMaterial {
  iniciales: Camara[];
  lista: Camara[];
  /** Whether a camera of the list was found to hold videos or photos and no warning. */
  valida: (carpeta: string) => boolean;
  quitadas: ReadonlySet<string>;
  micInicial: string | null;
  mic: string | null;
  frasesIniciales: string | null;
  frases: string | null;
}

/** The cameras to save: those there at the start, and the new ones that hold footage. */
export function camarasAGuardar(s: Pick<EstadoPasoMaterial, 'iniciales' | 'lista' | 'valida'>): Camara[] {
  return s.lista.filter((c) => s.iniciales.some((x) => x.carpeta === c.carpeta) || s.valida(c.carpeta));
}

export function cambiosMaterial(s: EstadoPasoMaterial): { camaras: boolean; mic: boolean } {
  const guardar = camarasAGuardar(s);
  const camaras = !mismasCamaras(guardar, s.iniciales) || guardar.some((c) => s.quitadas.has(c.carpeta));
  const mic = s.mic !== s.micInicial || (!!s.mic && (s.frases ?? '') !== (s.frasesIniciales ?? ''));
  return { camaras, mic };
}

/** The saves of the material step, in order: the cameras (a removed and re-added one whole again), then the microphone. */
export function llamadasMaterial(dir: string, s: EstadoPasoMaterial): string[][] {
  const c = cambiosMaterial(s);
  const out: string[][] = [];
  if (c.camaras) {
    const guardar = camarasAGuardar(s);
    const args = ['camaras', '--proyecto', dir];
    for (const x of guardar) args.push(conValor('--camara', `${x.nombre}=${x.carpeta}`));
    for (const x of guardar) if (s.quitadas.has(x.carpeta)) args.push(conValor('--entera', x.carpeta));
    out.push(args);
  }
  if (c.mic) out.push(s.mic ? ['audio', '--proyecto', dir, conValor('--carpeta', s.mic), conValor('--frases', s.frases ?? '')] : ['audio', '--proyecto', dir, '--quitar']);
  return out;
}

/** Saving is possible once something changed, a camera stays, and nothing is being read or saved. */
export function puedeGuardar(s: EstadoPasoMaterial, leyendo: boolean, guardando: boolean): boolean {
  const c = cambiosMaterial(s);
  return (c.camaras || c.mic) && camarasAGuardar(s).length > 0 && !leyendo && !guardando;
}
