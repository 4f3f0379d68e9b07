// The media preparation of the project on screen: the engine's `medios` job started when its status says something
// is still missing, paused for projects the user leaves, resumed on request after it stopped for lack of space.
import { controlarTrabajo, idDeTrabajo, iniciarTrabajo, type EventoMotor } from './puente.ts';

export interface EstadoMedios {
  proxies?: number;
  fallidos?: number;
  sin_original?: number;
  total?: number;
  miniaturas?: unknown;
  microfonos?: unknown;
}

/** Whether something is still to prepare: proxies short of the total, thumbnails incomplete, microphone work. */
export function faltaPreparar(m: EstadoMedios): boolean {
  const hechos = (m.proxies ?? 0) + (m.fallidos ?? 0) + (m.sin_original ?? 0);
  return hechos < (m.total ?? 0) || m.miniaturas === false || m.microfonos === true;
}

/** Runs `medios` jobs, one current job per project. */
export function corredorMedios(alEvento: (dir: string, e: EventoMotor) => void) {
  const actuales = new Map<string, { id: string; arranco: Promise<boolean> }>();
  return {
    correr(dir: string, extras: string[] = []): Promise<boolean> {
      const id = idDeTrabajo('m');
      let yaEnCurso = false;
      let dejar: (() => void) | undefined;
      let terminado = false;
      let fin: (v: boolean) => void = () => {};
      const resultado = new Promise<boolean>((r) => (fin = r));
      const terminar = () => {
        if (terminado) return;
        terminado = true;
        dejar?.();
        if (actuales.get(dir)?.id === id) actuales.delete(dir);
        fin(yaEnCurso);
      };
      const arranco = iniciarTrabajo(id, ['medios', '--proyecto', dir, ...extras], (e) => {
        if (e.tipo === 'resultado' && e.ya_en_curso) yaEnCurso = true;
        if (e.tipo === 'fin') terminar();
        else alEvento(dir, e);
      }).then(
        (d) => {
          dejar = d;
          if (terminado) d();
          return true;
        },
        () => {
          yaEnCurso = false;
          terminar();
          return false;
        },
      );
      actuales.set(dir, { id, arranco });
      return resultado;
    },
    async parar(dir: string): Promise<void> {
      const a = actuales.get(dir);
      if (!a || !(await a.arranco) || actuales.get(dir) !== a) return;
      await controlarTrabajo(a.id, 'pausar');
    },
  };
}

export interface EntornoMedios {
  enPantalla(): string | undefined;
  trabajando(dir: string): boolean;
  refrescar(dir: string): void;
  medirEspacio(dir: string): void;
}

export function planificadorMedios(corredor: ReturnType<typeof corredorMedios>, entorno: EntornoMedios) {
  const corriendo = new Set<string>();
  const recien = new Set<string>();
  const cediendo = new Set<string>();
  // Asked for (or given way) while another project was on screen: coming on screen looks again.
  const fuera = new Set<string>();
  const bloqueado = (dir: string) => entorno.enPantalla() !== dir || entorno.trabajando(dir);
  const anotarFuera = (dir: string) => {
    if (entorno.enPantalla() !== dir) fuera.add(dir);
  };

  const correr = async (dir: string, extras: string[]) => {
    corriendo.add(dir);
    const yaEnCurso = await corredor.correr(dir, extras);
    corriendo.delete(dir);
    if (cediendo.delete(dir)) {
      if (!bloqueado(dir)) entorno.refrescar(dir);
      else anotarFuera(dir);
    } else if (!yaEnCurso) {
      recien.add(dir);
      entorno.refrescar(dir);
    }
    return yaEnCurso;
  };

  return {
    pedir(dir: string, m: EstadoMedios | undefined): void {
      if (recien.delete(dir)) return;
      if (corriendo.has(dir) || !m || !faltaPreparar(m)) return;
      if (bloqueado(dir)) return anotarFuera(dir);
      fuera.delete(dir);
      void correr(dir, []);
    },
    reanudar(dir: string): boolean {
      if (corriendo.has(dir) || bloqueado(dir)) return false;
      recien.delete(dir);
      void correr(dir, ['--reanudar']).then(() => entorno.medirEspacio(dir));
      return true;
    },
    soloDe(dir: string | undefined): void {
      if (dir !== undefined && fuera.delete(dir) && !corriendo.has(dir)) entorno.refrescar(dir);
      for (const otro of corriendo) {
        if (otro === dir || cediendo.has(otro)) continue;
        cediendo.add(otro);
        corredor.parar(otro).catch(() => cediendo.delete(otro));
      }
    },
    corriendo: (dir: string) => corriendo.has(dir),
  };
}
