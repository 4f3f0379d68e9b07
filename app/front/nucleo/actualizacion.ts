// Updates through the shell's updater: when to ask, how the offer moves through its phases, and how running jobs are
// paused (and kept for the next start) before the installation. A build without an update channel has an updater
// that refuses every check, which leaves the phase as it was.
import { puerta } from './shell.ts';
import type { GestorTrabajos } from './trabajos.ts';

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
  private ultimaVersion: string | undefined;
  private oyentes = new Set<() => void>();

  constructor(
    private readonly gestor: GestorTrabajos,
    private readonly ahora: () => number = () => Date.now(),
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
    } catch {
      return 'fallo';
    }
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

  /** Pauses the running jobs (kept for the next start), downloads and installs, then restarts. */
  async instalar(): Promise<void> {
    if (!this.nueva) return;
    this.progreso = undefined;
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
      await puerta().facilidad('proceso', 'reiniciar');
    } catch {
      this.fase = 'fallo';
      this.avisar();
    } finally {
      dejar?.();
    }
  }
}
