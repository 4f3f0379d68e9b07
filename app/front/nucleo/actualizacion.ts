// Updates through the shell's updater: when to ask, how the offer moves through its phases, and how running jobs are
// paused (and kept for the next start) before the installation. A build without an update channel has an updater
// that refuses every check, which leaves the phase as it was. The updater's refusals carry their reason (the key
// before ": "), which the page shows; after the restart the page waits for the new version to answer.
import { esperandoReinicio } from './avisoPuente.ts';
import { ErrorPuerta, puerta } from './shell.ts';
import type { GestorTrabajos } from './trabajos.ts';

/** Why the updater refused, as app/actualizar.h names it; `reinicio`: installed, but the new version never answered. */
export type Motivo =
  | 'canal'
  | 'conexion'
  | 'firma'
  | 'danado'
  | 'inseguro'
  | 'espacio'
  | 'permiso'
  | 'ocupado'
  | 'no_instalada'
  | 'redireccion'
  | 'manifiesto'
  | 'ya_instalada'
  | 'reinicio'
  | 'otro';

export interface Fallo {
  motivo: Motivo;
  /** The updater's own text after its key (the entry refused, the system's error), and the same in English. */
  detalle: string;
  detalleEn?: string;
}

const MOTIVOS: readonly Motivo[] = ['canal', 'conexion', 'firma', 'danado', 'inseguro', 'espacio', 'permiso', 'ocupado', 'no_instalada', 'redireccion', 'manifiesto', 'ya_instalada', 'reinicio', 'otro'];

/** Where trying again can help: the network, room the user frees, another installation that ends, the unknown. */
export function reintentable(m: Motivo): boolean {
  return m === 'conexion' || m === 'espacio' || m === 'ocupado' || m === 'otro';
}

/** The updater's refusal: its key and text (and the English one when it gives both); without a known key, `otro`
 * with the whole text. */
export function leerFallo(e: unknown): Fallo {
  const texto = e instanceof Error ? e.message : String(e);
  const en = e instanceof ErrorPuerta ? e.en : undefined;
  const dos = texto.indexOf(': ');
  const clave = dos > 0 ? texto.slice(0, dos) : '';
  if ((MOTIVOS as readonly string[]).includes(clave)) {
    const f: Fallo = { motivo: clave as Motivo, detalle: texto.slice(dos + 2) };
    if (en !== undefined) f.detalleEn = en.startsWith(`${clave}: `) ? en.slice(clave.length + 2) : en;
    return f;
  }
  return en !== undefined ? { motivo: 'otro', detalle: texto, detalleEn: en } : { motivo: 'otro', detalle: texto };
}

/** The updater's own words in the interface language. */
export function detalleDe(f: Fallo, idioma: 'es' | 'en'): string {
  return idioma === 'en' ? (f.detalleEn ?? f.detalle) : f.detalle;
}

/** How long the page waits for the restarted program, asking for its version this often. */
export const ESPERA_REINICIO = 120_000;
export const PASO_REINICIO = 500;

export type Fase = 'ofrece' | 'despues' | 'esperando' | 'pausando' | 'instalando' | 'fallo' | 'seguir';

export interface Nueva {
  version: string;
  body?: string;
  date?: string;
}

export const CADA = 21_600_000;
export const TRAS_FOCO = 3_600_000;

/** The release notes of a language: Spanish the first paragraph, English the second (or the first when alone). */
export function notasVersion(body: string | undefined, idioma: 'es' | 'en'): string {
  const parrafos = (body ?? '')
    .split(/\n\s*\n/)
    .map((p) => p.trim())
    .filter(Boolean);
  if (parrafos.length === 0) return '';
  return idioma === 'en' && parrafos.length > 1 ? parrafos[1] : parrafos[0];
}

/** Received share of the total in whole percent, at most 100; none while no total was given. */
export function progresoDe(total: number | undefined, recibido: number): number | undefined {
  if (!total) return undefined;
  return Math.min(100, Math.round((recibido / total) * 100));
}

export class ComprobadorActualizacion {
  nueva: Nueva | undefined;
  fase: Fase = 'ofrece';
  progreso: number | undefined;
  ultimaVez = 0;
  /** The reason of the last failed installation (phase `fallo`), and of the last failed check. */
  fallo: Fallo | undefined;
  falloBuscar: Fallo | undefined;
  private ultimaVersion: string | undefined;
  private oyentes = new Set<() => void>();

  constructor(
    private readonly gestor: GestorTrabajos,
    private readonly ahora: () => number = () => Date.now(),
    private readonly esperar: (ms: number) => Promise<void> = (ms) => new Promise((listo) => setTimeout(listo, ms)),
    private readonly recargar: () => void = () => location.reload(),
  ) {
    gestor.alCambiar(() => {
      if (this.fase === 'esperando' && !this.hayTrabajos()) void this.instalar();
    });
  }

  alCambiar(o: () => void): () => void {
    this.oyentes.add(o);
    return () => this.oyentes.delete(o);
  }

  private avisar(): void {
    for (const o of [...this.oyentes]) o();
  }

  hayTrabajos(): boolean {
    return [...this.gestor.registros.values()].some((r) => !r.fin);
  }

  /** Asks the updater: `nueva`, `al_dia` or `fallo`. A timed check that finds the postponed version again keeps it so. */
  async buscar(manual: boolean): Promise<'nueva' | 'al_dia' | 'fallo'> {
    this.ultimaVez = this.ahora();
    let r: unknown;
    try {
      r = await puerta().facilidad('actualizador', 'buscar');
    } catch (e) {
      this.falloBuscar = leerFallo(e);
      return 'fallo';
    }
    this.falloBuscar = undefined;
    if (!r || typeof r !== 'object' || typeof (r as Nueva).version !== 'string') return 'al_dia';
    const n = r as Nueva;
    const misma = n.version === this.ultimaVersion;
    this.ultimaVersion = n.version;
    this.nueva = n;
    if (this.fase === 'seguir') this.fase = 'ofrece';
    else if (this.fase === 'despues' && (manual || !misma)) this.fase = 'ofrece';
    this.avisar();
    return 'nueva';
  }

  /** The timed checks: at once, every six hours, and on focus after an hour. Returns the function that stops them. */
  programar(): () => void {
    void this.buscar(false);
    const h = setInterval(() => void this.buscar(false), CADA);
    const foco = () => {
      if (this.ahora() - this.ultimaVez > TRAS_FOCO) void this.buscar(false);
    };
    window.addEventListener('focus', foco);
    return () => {
      clearInterval(h);
      window.removeEventListener('focus', foco);
    };
  }

  poner(fase: Fase): void {
    this.fase = fase;
    this.avisar();
    if (fase === 'esperando' && !this.hayTrabajos()) void this.instalar();
  }

  /** Pauses the running jobs (kept for the next start), downloads and installs, then restarts and waits for the new
   * version to answer (a page in a browser outlives the program; the window's page goes with it). */
  async instalar(): Promise<void> {
    const n = this.nueva;
    if (!n) return;
    this.progreso = undefined;
    this.fallo = undefined;
    let total: number | undefined;
    let recibido = 0;
    let dejar: (() => void) | undefined;
    try {
      if (this.hayTrabajos()) {
        this.fase = 'pausando';
        this.avisar();
        await this.gestor.pausarTodo();
      }
      this.fase = 'instalando';
      this.avisar();
      dejar = await puerta()
        .escuchar('actualizador:progreso', (c) => {
          const p = c as { total?: number; trozo?: number };
          if (typeof p.total === 'number') total = p.total;
          if (typeof p.trozo === 'number') recibido += p.trozo;
          this.progreso = progresoDe(total, recibido);
          this.avisar();
        })
        .catch(() => undefined);
      await puerta().facilidad('actualizador', 'descargar_instalar');
    } catch (e) {
      this.fallar(leerFallo(e));
      return;
    } finally {
      dejar?.();
    }
    esperandoReinicio(true);
    try {
      // The program starts again under this call: its answer may be the connection going.
      await puerta()
        .facilidad('proceso', 'reiniciar')
        .catch(() => undefined);
      if (await this.versionNueva(n.version)) {
        this.recargar();
        return;
      }
    } finally {
      esperandoReinicio(false);
    }
    this.fallar({ motivo: 'reinicio', detalle: '' });
  }

  private fallar(f: Fallo): void {
    this.fallo = f;
    this.fase = 'fallo';
    this.avisar();
  }

  /** Whether the application answers as `version` within the wait. */
  private async versionNueva(version: string): Promise<boolean> {
    const hasta = this.ahora() + ESPERA_REINICIO;
    while (this.ahora() < hasta) {
      try {
        if (String(await puerta().facilidad('app', 'version')) === version) return true;
      } catch {
        // not back yet
      }
      await this.esperar(PASO_REINICIO);
    }
    return false;
  }
}
