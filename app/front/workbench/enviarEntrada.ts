// What goes to the engine after an undo or redo of one history entry: its pins, clocks, speech answers, links,
// hand-marked speeches and controls, each by its own save.
import * as discursos from './discursos.ts';
import * as enlaces from './enlaces.ts';
import * as historia from './historia.ts';
import type { EstadoHistoria } from './historia.ts';
import * as relojes from './relojes.ts';
import type { Entrada } from './tipos.ts';

/** The model's side of it: its pieces in hand and the screen's hooks. */
type Modelo = EstadoHistoria & {
  tocados: Set<string>;
  alFijar(cambios: unknown[]): void;
  alAjustes(): void;
  alAsentar(): Promise<void>;
};

export function enviarEntrada(m: Modelo, e: Entrada, lado: 'antes' | 'despues'): void {
  const manuales = e.filter((c) => c.tipo === 'manual');
  // A marking's undo: its speech leaves and that cut is built (`alAsentar`) before the pins the marking released
  // come back, or the engine refuses a pin out inside a speech its last cut still holds whole. The pieces are
  // touched from now, so the page does not look settled in between.
  const tras = lado === 'antes' && manuales.length > 0 && e.some((c) => c.tipo === 'pin');
  if (!tras) m.fijar(lado === 'antes' ? [...e].reverse() : e, lado);
  for (const c of e) if (c.tipo === 'reloj' && c.c !== relojes.camaraHoraMostrada(m)) relojes.guardarReloj(m, c.c);
  if (e.some((c) => c.tipo === 'discurso')) discursos.aplicarDecisiones(m, e, lado);
  if (e.some((c) => c.tipo === 'enlace')) enlaces.aplicarEnlace(m, e, lado);
  if (tras) {
    const salida = historia.pinesDe(m, [...e].reverse(), lado, m.tocados);
    const pines = () => {
      if (salida.length) m.alFijar(salida);
    };
    void discursos
      .ponerManuales(m, manuales, lado)
      .then(() => m.alAsentar())
      .then(pines, pines);
  } else if (manuales.length) void discursos.ponerManuales(m, manuales, lado);
  if (e.some((c) => c.tipo === 'ajustes')) m.alAjustes();
}
