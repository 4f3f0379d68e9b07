// The root's services, built once per page by a plain function: the job manager with its environment, the media
// planner that prepares the project on screen, one change queue per project and the workbench models read through
// them, and the update offer. The root hands in what only it knows (the screen, the notice, the free-space dialog).
import { GestorTrabajos, type Entorno } from '../nucleo/trabajos.ts';
import { colaCambios, accesoDeLaRaiz, type ColaCambios } from '../nucleo/cola.ts';
import { corredorMedios, planificadorMedios } from '../nucleo/medios.ts';
import { ComprobadorActualizacion } from '../nucleo/actualizacion.ts';
import { prefs } from '../nucleo/preferencias.ts';
import { sonar } from '../nucleo/sonidos.ts';
import { notificar } from '../nucleo/notificar.ts';
import { RegistroMesas } from '../workbench/registro.ts';
import type { Textos } from '../texts/index.ts';
import { resumenErrorTexto } from './raizApoyo.ts';

/** What the services ask of the root. */
export interface GanchosRaiz {
  /** The project on screen, if one is. */
  enPantalla(): string | undefined;
  medirEspacio(dir: string): void;
  /** The viewer's preparation found no room on a disk. */
  sinLugar(dir: string, s: Record<string, unknown>): void;
  /** A job ended that may change the project's natural step. */
  soltarPaso(dir: string): void;
  /** The page's notice, for a refused change off the workbench. */
  avisar(texto: string): void;
  textos(): Textos;
}

export interface ServiciosRaiz {
  gestor: GestorTrabajos;
  actualizacion: ComprobadorActualizacion;
  registro: RegistroMesas;
  planificador: ReturnType<typeof planificadorMedios>;
  cola(dir: string): ColaCambios;
  /** Closes a project's queue (its project leaves). */
  cerrarCola(dir: string): void;
  /** Closes the queues and models of the projects no longer listed. */
  podar(proyectos: readonly string[]): void;
}

const idiomaActual = () => (prefs().idioma === 'en' ? 'en' : 'es');
const esperar = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

export function crearServicios(g: GanchosRaiz): ServiciosRaiz {
  let registro: RegistroMesas | undefined;
  // Media preparation runs only for the project on screen; its table events go to the workbench model's slot.
  let gestor: GestorTrabajos | undefined;
  const corredor = corredorMedios((dir, e) => {
    // New thumbnails, waveforms and microphones reach the open workbench as an analysis job's would.
    if (e.tipo === 'mesa' || e.tipo === 'clip') {
      void registro?.eventoEnTanda(dir, e);
      return;
    }
    if (e.tipo === 'resultado' && e.sin_lugar && gestor) {
      const estado = gestor.estados.get(dir);
      if (estado) gestor.estados.set(dir, { ...estado, visor_en_pausa: true });
      if (typeof e.sin_lugar === 'object') g.sinLugar(dir, e.sin_lugar as Record<string, unknown>);
    }
  });
  const planificador = planificadorMedios(corredor, {
    enPantalla: () => g.enPantalla(),
    trabajando: (dir) => {
      const r = gestor?.registros.get(dir);
      return !!r && !r.fin;
    },
    refrescar: (dir) => void gestor?.refrescarEstado(dir),
    medirEspacio: (dir) => g.medirEspacio(dir),
  });
  const entorno: Entorno = {
    ahora: () => Date.now(),
    esperar: (ms) => new Promise((r) => setTimeout(r, ms)),
    sonar: (n) => sonar(n as never),
    notificar: (texto, s, n) => void notificar(texto, s as never, n),
    mesa: {
      cargada: (dir) => !!registro?.cargada(dir),
      fallo: (dir) => !!registro?.fallo(dir),
      aplicar: (dir, e) => registro?.evento(dir, e),
      recargar: (dir) => void registro?.cargar(dir),
      reenviarControles: (dir) => registro?.get(dir)?.alAjustes(),
    },
    programarMedios: (dir, m) => planificador.pedir(dir, m),
    medirEspacio: (dir) => g.medirEspacio(dir),
    soltarPaso: (dir) => g.soltarPaso(dir),
  };
  const trabajos = new GestorTrabajos(entorno);
  gestor = trabajos;

  // One change queue per project, closed when the project leaves the list.
  const colas = new Map<string, ColaCambios>();
  const cola = (dir: string) => {
    let c = colas.get(dir);
    if (!c) {
      c = colaCambios(dir, accesoDeLaRaiz(trabajos, dir, esperar), (e, que) => {
        registro?.rechazo(dir, que);
        const motivo = resumenErrorTexto(e, idiomaActual());
        // On the workbench the refusal is its own error toast; elsewhere the page's notice.
        const m = registro?.get(dir);
        if (m?.ui.enPantalla) return m.toast('rechazado', motivo);
        g.avisar(g.textos().mesa.toast.rechazado(motivo));
      });
      colas.set(dir, c);
    }
    return c;
  };
  // One workbench model per open project, read through its queue.
  const mesas = new RegistroMesas(cola, idiomaActual);
  registro = mesas;

  return {
    gestor: trabajos,
    actualizacion: new ComprobadorActualizacion(trabajos),
    registro: mesas,
    planificador,
    cola,
    cerrarCola: (dir) => {
      colas.get(dir)?.cerrar();
      colas.delete(dir);
    },
    podar: (proyectos) => {
      for (const [dir, c] of colas) {
        if (!proyectos.includes(dir)) {
          c.cerrar();
          mesas.quitar(dir);
          colas.delete(dir);
        }
      }
    },
  };
}
