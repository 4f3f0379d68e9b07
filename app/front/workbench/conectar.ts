// A workbench model's wiring to its project's change queue: the edit hooks through the settle trigger, the busy
// state, the clock savers, and the hooks left inert once the screen is gone.
import type { ColaCambios } from '../nucleo/cola.ts';
import { asentarCambios } from './asentar.ts';
import { guardadorRelojes } from './relojes.ts';
import type { ModeloMesa } from './modelo.ts';

/** The settles of a model, made once per model so every caller shares their timers. */
const settles = new WeakMap<ModeloMesa, { tarde: ReturnType<typeof asentarCambios>; ya: ReturnType<typeof asentarCambios> }>();

/** Wires a model's edit hooks to the project's queue; answers the function that leaves them inert. */
/** The delayed settle of a model (the cut panel's release of a control), when the screen has wired it. */
export function asentarTarde(modelo: ModeloMesa): void {
  void settles.get(modelo)?.tarde();
}

export function conectarModelo(modelo: ModeloMesa, cola: ColaCambios, avisar: (clave: string, valores: unknown[]) => void): () => void {
  let s = settles.get(modelo);
  if (!s) settles.set(modelo, (s = { tarde: asentarCambios(modelo, cola, 700), ya: asentarCambios(modelo, cola, 0) }));
  const { tarde, ya } = s;
  modelo.ui.enPantalla = true;
  modelo.toast = (clave, ...valores) => avisar(clave, valores);
  modelo.alFijar = (cambios) => {
    cola.fijar(cambios);
    void tarde();
  };
  modelo.alAjustes = () => void tarde();
  modelo.alDiscurso = (d) => void ya(d);
  modelo.alAsentar = () => ya();
  modelo.alManual = (op) => {
    const p = cola.manual(op as never);
    void ya();
    return p;
  };
  modelo.alEnlace = (op) => {
    const p = cola.enlace(op as never);
    void p.then(
      (r) => {
        const resultados = (r?.resultados as { ok?: boolean }[] | undefined) ?? [];
        if (r && ('poner' in (op as object) || resultados.some((x) => x.ok))) void ya();
      },
      () => {},
    );
    return p;
  };
  modelo.alOndas = (pedido) => cola.ondas(pedido);
  const relojes = guardadorRelojes(modelo, cola);
  modelo.ui.alReloj = relojes.alReloj;
  modelo.ui.alHora = relojes.alHora;
  const deja = cola.suscribir((ocupado) => {
    modelo.ui.confirmando = ocupado;
    modelo.avisar();
  });
  return () => {
    deja();
    modelo.ui.enPantalla = false;
    modelo.toast = () => {};
    modelo.alFijar = () => {};
    modelo.alAjustes = () => {};
    modelo.alDiscurso = () => {};
    modelo.alAsentar = () => Promise.resolve();
    modelo.alManual = () => undefined;
    modelo.alEnlace = () => undefined;
    modelo.alOndas = () => Promise.reject(new Error('sin motor'));
    modelo.ui.alReloj = undefined;
    modelo.ui.alHora = undefined;
  };
}

