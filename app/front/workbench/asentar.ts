// The workbench's settle: after a change, the controls on screen and what is queued go to the engine in one run,
// followed by one quick rebuild; calls within the delay share that run. While the delay runs the change is not in
// the cut yet (a table published meanwhile shows its pins over the plan before it), and the model says so.
import type { ColaCambios, Decision } from '../nucleo/cola.ts';
import { porGuardar } from './controles.ts';
import type { ModeloMesa } from './modelo.ts';

export type Disparador = (decisiones?: Record<string, Decision>) => Promise<void>;

export interface Temporizador {
  poner(f: () => void, ms: number): unknown;
  quitar(id: unknown): void;
}

const temporizadorDeLaPagina: Temporizador = {
  poner: (f, ms) => setTimeout(f, ms),
  quitar: (id) => clearTimeout(id as ReturnType<typeof setTimeout>),
};

export function asentarCambios(
  modelo: ModeloMesa,
  cola: Pick<ColaCambios, 'ajustes' | 'asentar' | 'discursos'>,
  demora: number,
  reloj: Temporizador = temporizadorDeLaPagina,
): Disparador {
  async function correr(decisiones?: Record<string, Decision>): Promise<void> {
    // Only the controls this page changed: the others may have been set since by another window or a terminal.
    const ajustes = porGuardar(modelo);
    if (ajustes) cola.ajustes(ajustes);
    try {
      await (decisiones ? cola.discursos(decisiones) : cola.asentar());
      modelo.ui.sinAsentar = false;
      modelo.ui.retenido = false;
    } catch (e) {
      modelo.ui.sinAsentar = true;
      const retenido = e instanceof Error && e.message === 'retenido';
      modelo.ui.retenido = retenido;
      // A rebuild that stopped on a hand-edit record it cannot read is named on the table by the failed job, and
      // the change it came with was already refused for that record: no second toast over that one.
      const ilegible = (e as { codigo?: unknown } | undefined)?.codigo === 'cambios_ilegibles';
      if (!ilegible) modelo.toast(retenido ? 'retenido' : 'sinAsentar');
    }
    modelo.avisar();
  }
  if (demora <= 0) return (d) => correr(d);

  let id: unknown;
  let espera: { promesa: Promise<void>; listo: () => void } | undefined;
  return (decisiones) => {
    if (id !== undefined) reloj.quitar(id);
    if (!espera) {
      let listo!: () => void;
      const promesa = new Promise<void>((r) => (listo = r));
      espera = { promesa, listo };
    }
    const actual = espera;
    modelo.ui.porAsentar = actual.promesa;
    modelo.avisar();
    id = reloj.poner(() => {
      id = undefined;
      espera = undefined;
      // The queue's own busy state takes over in the same step: the run asks for its settle before it awaits.
      modelo.ui.porAsentar = undefined;
      void correr(decisiones).then(actual.listo);
    }, demora);
    return actual.promesa;
  };
}
