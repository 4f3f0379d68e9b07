// The services the root offers every screen, from one context: the confirmation dialog, the page's notice, moving to
// a screen, the problem report, the job manager, the update offer, a project's change queue and the root's project
// actions. The root builds them once and provides them; a screen takes them with `useServicios()`.
import { createContext, useContext } from 'react';
import type { EntornoAcciones } from './acciones.ts';
import type { ComprobadorActualizacion } from './actualizacion.ts';
import type { ColaCambios } from './cola.ts';
import type { Pantalla } from './pasos.ts';
import type { GestorTrabajos } from './trabajos.ts';

export interface OpcionesConfirmar {
  titulo: string;
  mensaje?: string;
  si: string;
  no: string;
}

export interface Servicios {
  confirmar(o: OpcionesConfirmar): Promise<boolean>;
  avisar(texto: string): void;
  irA(p: Pantalla): void;
  informar(proyecto?: string, error?: string): void;
  /** The jobs of every listed project, their statuses and errors. */
  gestor: GestorTrabajos;
  /** The update offer of the maker's channel. */
  actualizacion: ComprobadorActualizacion;
  /** The project's change queue, made at its first use. */
  cola(dir: string): ColaCambios;
  /** The project actions of the root (forget, delete…), for the screens that offer them. */
  acciones?: EntornoAcciones;
  /** Opens the wizard on the project to change its folders and analyse it again, optionally with its tour. */
  reanalizar?(dir: string, intro?: boolean): Promise<void>;
}

const sinRaiz = (): never => {
  throw new Error('sin raíz');
};

export const ContextoServicios = createContext<Servicios>({
  confirmar: async () => false,
  avisar: () => {},
  irA: () => {},
  informar: () => {},
  get gestor(): GestorTrabajos {
    return sinRaiz();
  },
  get actualizacion(): ComprobadorActualizacion {
    return sinRaiz();
  },
  cola: sinRaiz,
});

export function useServicios(): Servicios {
  return useContext(ContextoServicios);
}
