// The workbench models of the open projects, one per project folder: loading through the project's change queue
// under the revision rule, the job's `clip` and `mesa` events, and the engine's refusals taken back.
import type { ColaCambios, Rechazado } from '../nucleo/cola.ts';
import type { EventoMotor } from '../nucleo/puente.ts';
import type { Idioma } from '../texts/formatos.ts';
import { leerMesa } from './leer.ts';
import { ModeloMesa, type Programador } from './modelo.ts';

/** The least time between two reads of a table that a job republishing it often asks for. */
export const ENTRE_LECTURAS_MS = 1000;

export class RegistroMesas {
  readonly modelos = new Map<string, ModeloMesa>();
  private fallos = new Set<string>();
  private oyentes = new Set<(dir: string) => void>();
  private tandas = new Map<string, { desde: number; curso?: Promise<boolean>; proxima?: Promise<boolean> }>();

  constructor(
    private readonly colaDe: (dir: string) => Pick<ColaCambios, 'leer'> & Partial<Pick<ColaCambios, 'asentar'>>,
    private readonly idioma: () => Idioma,
    private readonly programar?: Programador,
  ) {}

  get(dir: string): ModeloMesa | undefined {
    return this.modelos.get(dir);
  }

  cargada(dir: string): boolean {
    return this.modelos.has(dir);
  }

  /** Whether the last load of the project failed. */
  fallo(dir: string): boolean {
    return this.fallos.has(dir);
  }

  /** Tells when a project's model is made or its data replaced. */
  alCambiar(f: (dir: string) => void): () => void {
    this.oyentes.add(f);
    return () => this.oyentes.delete(f);
  }

  /**
   * Reads the table and applies it when newer than the one shown: a new model the first time, new data after.
   * Any failure leaves what there was. Answers whether a table was applied.
   */
  async cargar(dir: string): Promise<boolean> {
    let doc: unknown;
    try {
      doc = await this.colaDe(dir).leer();
    } catch {
      this.fallos.add(dir);
      return false;
    }
    const modelo = this.modelos.get(dir);
    let m;
    try {
      m = leerMesa(doc, modelo?.datos.rev ?? 0);
    } catch {
      this.fallos.add(dir);
      return false;
    }
    this.fallos.delete(dir);
    if (!m) return false;
    const actual = this.modelos.get(dir);
    if (actual) {
      if (m.rev <= actual.datos.rev) return false;
      actual.reemplazarDatos(m);
    } else {
      const nuevo = new ModeloMesa(m, this.idioma(), this.programar);
      nuevo.ui.carpeta = dir;
      this.modelos.set(dir, nuevo);
      if (m.corte_vencido === true) this.ponerAlDia(dir, nuevo);
    }
    for (const f of [...this.oyentes]) f(dir);
    return true;
  }

  /**
   * A project opened with a cut older than the hand edits on disk (the rebuild after an edit never ran: a crash, a
   * kill): shown as not settled and rebuilt once, without sending the table's controls (they are the old cut's and
   * would undo newer ones on disk). The rebuild's table comes back through the job's `mesa` event.
   */
  private ponerAlDia(dir: string, modelo: ModeloMesa): void {
    const asentar = this.colaDe(dir).asentar;
    if (!asentar) return;
    modelo.ui.sinAsentar = true;
    asentar().then(
      () => {
        modelo.ui.sinAsentar = false;
        modelo.ui.retenido = false;
        modelo.avisar();
      },
      (e: unknown) => {
        modelo.ui.retenido = e instanceof Error && e.message === 'retenido';
        modelo.avisar();
      },
    );
  }

  /** An engine event of the project's job: a `clip` changes its file, a newer `mesa` is read. */
  evento(dir: string, e: EventoMotor): Promise<boolean> | undefined {
    const modelo = this.modelos.get(dir);
    if (!modelo) return e.tipo === 'mesa' ? this.cargar(dir) : undefined;
    return modelo.evento(e) === 'leer' ? this.cargar(dir) : undefined;
  }

  /**
   * A `mesa` of a job that republishes the table every few steps (the media job, every few viewer copies): the
   * reads are batched, one at a time and `entreMs` apart at least, and the events that come meanwhile share the
   * next one, so a big project is read and repainted a few times, not once per event.
   */
  eventoEnTanda(dir: string, e: EventoMotor, entreMs = ENTRE_LECTURAS_MS): Promise<boolean> | undefined {
    if (e.tipo !== 'mesa') return this.evento(dir, e);
    const modelo = this.modelos.get(dir);
    if (modelo && modelo.evento(e) !== 'leer') return undefined;
    let tanda = this.tandas.get(dir);
    if (!tanda) this.tandas.set(dir, (tanda = { desde: -Infinity }));
    if (tanda.proxima) return tanda.proxima;
    const t = tanda;
    const antes = t.curso ?? Promise.resolve(false);
    t.proxima = antes.then(async () => {
      const falta = t.desde + entreMs - Date.now();
      if (falta > 0) await new Promise((r) => setTimeout(r, falta));
      t.proxima = undefined;
      t.desde = Date.now();
      const p = this.cargar(dir);
      t.curso = p;
      return p;
    });
    return t.proxima;
  }

  /** A change the engine refused: the model takes it back by its kind. */
  rechazo(dir: string, que: Rechazado): void {
    const modelo = this.modelos.get(dir);
    if (!modelo) return;
    switch (que.tipo) {
      case 'ajustes':
        modelo.revertir('ajustes');
        break;
      case 'fijar':
        modelo.revertir('fijar', que.cambios);
        break;
      case 'discursos':
        modelo.revertir('discursos', que.d);
        break;
      case 'manual':
        modelo.revertir('manual', que.op);
        break;
      case 'enlace':
        modelo.revertir('enlace', que.op);
        break;
      case 'hora':
        modelo.revertir('hora', que.c);
        break;
      case 'reloj':
        modelo.revertir('reloj', que.c);
        break;
    }
  }

  /** The project left the list: its model goes. */
  quitar(dir: string): void {
    this.modelos.delete(dir);
    this.fallos.delete(dir);
    this.tandas.delete(dir);
  }
}
