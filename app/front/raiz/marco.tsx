// The frame of the main layout: the sidebar with the project list and the app's actions, and the rules of its hiding.
// The sidebar in a wide window: besides the preference `barraOculta`, showing the workbench of another project
// than last time hides it for the workbench, which then gets the whole width until the user asks for it back.
import type { ReactNode } from 'react';
import { Marca } from '../comun/marca.tsx';
import type { Pantalla } from '../nucleo/pasos.ts';
import { textoTeclas } from '../texts/index.ts';
import { useTextos } from '../texts/contexto.ts';

export interface BarraParaMesa {
  /** Hidden while the workbench shows. */
  oculta: boolean;
  /** The project whose workbench was shown last. */
  ultima?: string;
}

/** The workbench of `dir` is shown: another project's than last time hides the sidebar for it. */
export function barraAlMostrarMesa(s: BarraParaMesa, dir: string): BarraParaMesa {
  return dir === s.ultima ? s : { oculta: true, ultima: dir };
}

/** Whether the sidebar of a wide window is hidden. */
export function barraOcultaAncha(barraOculta: boolean, s: BarraParaMesa, enMesa: boolean): boolean {
  return barraOculta || (enMesa && s.oculta);
}

/**
 * The toggle in a wide window: on the workbench while the preference says visible it flips only the hiding for the
 * workbench; anywhere else it flips the preference and ends the hiding for the workbench.
 */
export function alternarBarraAncha(barraOculta: boolean, s: BarraParaMesa, enMesa: boolean): { barraOculta: boolean; mesa: BarraParaMesa } {
  if (enMesa && !barraOculta) return { barraOculta, mesa: { ...s, oculta: !s.oculta } };
  return { barraOculta: !barraOculta, mesa: { ...s, oculta: false } };
}

/**
 * Resolves once the sidebar has stopped sliding: what measures the main area then gets its final width. Waits a
 * frame first, as the class that starts the slide may come with the render after the caller's.
 */
export function barraQuieta(): Promise<void> {
  return new Promise((listo) =>
    requestAnimationFrame(() => {
      const barra = document.querySelector('.app > .barra');
      const deslizando = (barra?.getAnimations?.() ?? []).filter((a) => 'transitionProperty' in a);
      void Promise.allSettled(deslizando.map((a) => a.finished)).then(() => listo());
    }),
  );
}

// The shared services of the root: the confirmation dialog and the toast.

export function BarraLateral({
  pantalla,
  irA,
  informar,
  version,
  lista,
  abrir,
}: {
  pantalla: Pantalla;
  irA: (p: Pantalla) => void;
  informar: () => void;
  version?: ReactNode;
  lista?: ReactNode;
  abrir: () => void;
}) {
  const t = useTextos();
  const activo = (tipo: Pantalla['tipo']) => (pantalla.tipo === tipo ? ' activo' : '');
  const consejo = `${t.abrir.boton}|${t.abrir.tip}|${textoTeclas('⌘O')}`;
  return (
    <nav className="barra">
      <div className="nombre-app">
        <Marca />
        <span>
          Cor<span className="b">velle</span>
        </span>
      </div>
      <button className={`accion inicio-accion${activo('inicio')}`} onClick={() => irA({ tipo: 'inicio' })}>
        {t.inicio.titulo}
      </button>
      {version}
      {lista}
      <div className="pie">
        <button className={`accion${activo('nuevo')}`} onClick={() => irA({ tipo: 'nuevo' })}>
          {t.nuevo}
        </button>
        <button className="accion abrir-accion" data-tip={consejo} aria-label={consejo} onClick={abrir}>
          {t.abrir.boton}…
        </button>
        <button className={`accion${activo('prefs')}`} onClick={() => irA({ tipo: 'prefs' })}>
          {t.preferencias}
        </button>
        <button className={`accion${activo('ayuda')}`} onClick={() => irA({ tipo: 'ayuda', vez: Date.now() })}>
          {t.ayuda.titulo}
        </button>
        <button className="enlace avisanos" onClick={informar}>
          {t.avisanos}
        </button>
      </div>
    </nav>
  );
}
