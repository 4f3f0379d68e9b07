// The frame of the main layout: the sidebar with the project list and the app's actions, its toggle, the main area,
// the drop hint, and the rules of the sidebar's hiding. The sidebar in a wide window: besides the preference
// `barraOculta`, showing the workbench of another project than last time hides it for the workbench, which then gets
// the whole width until the user asks for it back.
import { useCallback, useState, type ReactNode, type RefObject } from 'react';
import { Marca } from '../comun/marca.tsx';
import { cambiarPrefs } from '../nucleo/preferencias.ts';
import { ventanaEnPagina } from '../nucleo/shell.ts';
import { useServicios } from '../nucleo/servicios.ts';
import { sonar, sonidoDeClic } from '../nucleo/sonidos.ts';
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

export function BarraLateral({
  pantalla,
  informar,
  version,
  lista,
  abrir,
}: {
  pantalla: Pantalla;
  informar: () => void;
  version?: ReactNode;
  lista?: ReactNode;
  abrir: () => void;
}) {
  const t = useTextos();
  const { irA } = useServicios();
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
        <button className="accion abrir-accion" data-tip={consejo} onClick={abrir}>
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

/** The frame's state: the window's width, the sidebar opened over a narrow window, and its hiding for the workbench. */
export function useMarco(barraOculta: boolean) {
  // While the workbench shows it fills the main area, without the project header.
  const [mesaDe, setMesaDe] = useState<string>();
  const [barraMesa, setBarraMesa] = useState<BarraParaMesa>({ oculta: false });
  const [ancho, setAncho] = useState(() => ventanaEnPagina().ancho);
  const [abiertaEstrecha, setAbiertaEstrecha] = useState(false);
  const alMesa = useCallback((dir: string | undefined) => {
    setMesaDe(dir);
    if (dir !== undefined) setBarraMesa((s) => barraAlMostrarMesa(s, dir));
  }, []);
  const cerrarEstrecha = useCallback(() => setAbiertaEstrecha(false), []);
  const conMesa = mesaDe !== undefined;
  const estrecha = ancho < 860;
  const oculta = estrecha ? !abiertaEstrecha : barraOcultaAncha(barraOculta, barraMesa, conMesa);
  const alternar = () => {
    if (estrecha) return setAbiertaEstrecha((x) => !x);
    const r = alternarBarraAncha(barraOculta, barraMesa, conMesa);
    if (r.barraOculta !== barraOculta) cambiarPrefs({ barraOculta: r.barraOculta });
    setBarraMesa(r.mesa);
  };
  return { conMesa, alMesa, estrecha, oculta, abiertaEstrecha, cerrarEstrecha, alternar, setAncho };
}

/** The main layout: the sidebar's toggle and veil, the sidebar, and the main area (a click there sounds its control). */
export function Marco({ m, barra, principal, children }: { m: ReturnType<typeof useMarco>; barra: ReactNode; principal: RefObject<HTMLElement | null>; children: ReactNode }) {
  const t = useTextos();
  return (
    <div className={`app${m.estrecha ? ' estrecha' : ''}${m.oculta ? ' sin-barra' : ''}`}>
      <div className="arrastre" />
      <button className="alternar-barra icono-boton" onClick={m.alternar} title={`${m.oculta ? t.mostrarBarra : t.ocultarBarra} (${textoTeclas('⌃⌘S')})`}>
        ☰
      </button>
      {m.estrecha && m.abiertaEstrecha && <div className="velo-barra" onClick={m.cerrarEstrecha} />}
      {barra}
      <main
        ref={principal}
        className={m.conMesa ? 'principal con-mesa' : 'principal'}
        onClick={(e) => {
          const s = sonidoDeClic(e.target);
          if (s) sonar(s);
        }}
      >
        {children}
      </main>
    </div>
  );
}

/** The hint over the window while folders that would open are dragged over it. */
export function PistaSoltar() {
  const t = useTextos();
  return (
    <div className="pista-soltar ver">
      <div className="marco-soltar">
        <span className="circulo" aria-hidden="true">
          ↓
        </span>
        <span>{t.abrir.pista}</span>
        <span className="t3">{t.abrir.pistaSub}</span>
      </div>
    </div>
  );
}
