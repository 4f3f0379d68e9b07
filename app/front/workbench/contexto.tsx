// What the workbench screen lends the components mounted in its areas (clips list, viewer, cut panel, the side
// panels): the model, the texts, the change queue, the screen's actions, and the maximise button of an area.
import { createContext, useContext, useEffect, useReducer } from 'react';
import type { ColaCambios } from '../nucleo/cola.ts';
import type { Textos } from '../texts/index.ts';
import type { Idioma } from '../texts/formatos.ts';
import type { ModeloMesa } from './modelo.ts';
import { atributosTip } from './tips.ts';

export type AreaMesa = 'clips' | 'visor' | 'panel' | 'abajo';
export const AREAS: AreaMesa[] = ['clips', 'visor', 'panel', 'abajo'];

export interface ContextoMesa {
  modelo: ModeloMesa;
  t: Textos;
  idioma: Idioma;
  cola: ColaCambios;
  dir: string;
  /** The area shown maximised, if any. */
  maxi: AreaMesa | undefined;
  alternarMaxi(area: AreaMesa): void;
  /** The clips panel's details button: widens or narrows the list. */
  detalles(): void;
  /** The clips list's width in px. */
  anchoClips: number;
  visorMudo: boolean;
  ponerVisorMudo(mudo: boolean): void;
  /** The screen's actions a panel may offer. */
  reanalizar(): void;
  rearmar(): void;
  /** A panel's key taker, asked before the key table (lower `orden` first); answers the function that removes it. */
  tomarTeclas(f: (e: KeyboardEvent) => boolean, orden?: number): () => void;
}

export const Mesa = createContext<ContextoMesa | null>(null);

/** The workbench a component is mounted in. */
export function useMesa(): ContextoMesa {
  const c = useContext(Mesa);
  if (!c) throw new Error('fuera de la mesa');
  return c;
}

/** The workbench's model, redrawing the calling component on each of its notifications (one per frame at most). */
export function usarModelo(): ModeloMesa {
  const { modelo } = useMesa();
  const [, redibujar] = useReducer((n: number) => n + 1, 0);
  useEffect(() => modelo.suscribir(redibujar), [modelo]);
  return modelo;
}

function IconoMaxi({ abierto }: { abierto: boolean }) {
  return (
    <svg viewBox="0 0 16 16" width="14" height="14" fill="none" stroke="currentColor" strokeWidth="1.6" aria-hidden="true">
      {abierto ? <path d="M6 2v4H2M10 2v4h4M6 14v-4H2M10 14v-4h4" /> : <path d="M2 6V2h4M14 6V2h-4M2 10v4h4M14 10v4h-4" />}
    </svg>
  );
}

/** An area's maximise button (restore while it is the one maximised). */
export function BotonMaxi({ area, className = 'ico btn-maxi' }: { area: AreaMesa; className?: string }) {
  const c = useMesa();
  const activa = c.maxi === area;
  const tip = activa ? c.t.mesa.pantalla.minimizar : c.t.mesa.pantalla.maximizar;
  return (
    <button type="button" className={className} data-maxi={area} {...atributosTip(tip)} onClick={() => c.alternarMaxi(area)}>
      <IconoMaxi abierto={activa} />
    </button>
  );
}
