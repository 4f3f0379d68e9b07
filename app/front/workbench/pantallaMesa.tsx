// Step `mesa` of a project: the workbench screen. Header with the analysis pill and its buttons, the notice strips,
// the upper row of three areas (clips, viewer, cut panel) with their resize edges, the timeline area with its strip,
// tool bar and canvases, the floating side panels and the overlays. The components of the areas mount in their
// slots; the screen owns the ids, the sizes, the maximised area and the wiring of the model.
import { memo, useCallback, useEffect, useMemo, useReducer, useRef, useState } from 'react';
import type { ColaCambios } from '../nucleo/cola.ts';
import type { Linea } from '../nucleo/trabajos.ts';
import { textoDe, textosPara, type Textos } from '../texts/index.ts';
import { Marca } from '../comun/marca.tsx';
import type { ModeloMesa } from './modelo.ts';
import { asentarTarde, conectarModelo } from './conectar.ts';
import { fasePildora, estadoPildora, vacioMesa } from './pildora.ts';
import { Mesa, AREAS, useMesa, type AreaMesa, type ContextoMesa } from './contexto.tsx';
import { anchoDetalles, areaCercana, arrastrarBorde, CAMPO, franjaPendientes, INICIALES, lugarMenuAyuda, varianteTip, type Bloqueo, type Borde, type Medidas } from './reglasPantalla.ts';
import { atributosTip } from './tips.ts';
import { Icono } from './icono.tsx';
import { Pildora, type AccionesPildora } from './pildoraVista.tsx';
import { Tira, Herramientas } from './tira.tsx';
import { Capas, usarTeclas, type Tomador } from './capas.tsx';
import { PanelRelojes } from './panelRelojes.tsx';
import { PanelRevisar } from './panelRevisar.tsx';
import { AvisoSinDiscursos, PanelDiscursos, Traza } from './panelDiscursos.tsx';
import { PanelClips } from './panelClips.tsx';
import { PanelCorte } from './panelCorte.tsx';
import type { Confirmacion } from './perfilesPanel.tsx';
import { PanelBuscar } from './panelBuscar.tsx';
import { analisisDe } from './buscar.ts';
import { BannersLinea, Visor } from './visor.tsx';
import { recorridoGuiado, PASOS_MESA } from '../nucleo/recorrido.ts';
import { usarToast, usarLienzos, usarMemoria, exponerOperaciones } from './ganchosMesa.ts';
import { enPagina, rectEnPagina, ventanaEnPagina } from '../nucleo/shell.ts';
import { useIdioma, useTextos } from '../texts/contexto.ts';

/** The job strip the dispatcher may show: a resumed job, a failed quick rebuild, the free-space offer. */
export interface FranjaTrabajo {
  titulo: string;
  sub?: string;
  alerta?: boolean;
  botones?: { texto: string; accion: () => void; tip?: string }[];
  discreta?: boolean;
}

export interface PropsMesa {
  modelo: ModeloMesa;
  cola: ColaCambios;
  dir: string;
  trabajo?: Linea;
  franja?: FranjaTrabajo;
  acciones: AccionesPildora & { irResumen(): void; irExportar(): void; recorridoApp?: () => void; informar?: () => void };
  /** Speeches awaiting review, when the project has speeches. */
  pendientes?: number;
  bloqueoResumen?: Bloqueo;
  bloqueoExportar?: Bloqueo;
  sonido: boolean;
  alternarSonido(): void;
  visorMudo: boolean;
  ponerVisorMudo(mudo: boolean): void;
  urlMedio: (ruta: string) => string;
  /** The preference `recorridoMesa` and its setter. */
  recorridoVisto: boolean;
  marcarRecorrido(): void;
  /** The shared confirmation dialog. */
  confirmar(o: Confirmacion): Promise<boolean>;
  /** The project's job record, when there is one (the search panel tells a running analysis by it). */
  registroTrabajo?: { id: string; comando: string; fin?: unknown };
  /**
   * Resolves once the frame around the screen has its final size (the application's sidebar may slide out as the
   * screen opens); the timeline is fitted and its remembered view restored at that width. Without it, at once.
   */
  marcoListo?: () => Promise<void>;
}

/** The speeches the user put off with "Ahora no", per model while the page lives. */
const descartados = new WeakMap<ModeloMesa, Set<string>>();

/** A resize edge: drag with the left button, double-click back to the starting size. */
function BordeArrastre({ id, className, tip, medidas, poner }: { id: Borde; className?: string; tip: string; medidas: Medidas; poner: (m: Partial<Medidas>) => void }) {
  const [on, setOn] = useState(false);
  const abajo = (e: React.MouseEvent) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const x0 = e.clientX;
    const y0 = e.clientY;
    // The timeline's drawn height, which a low window may have kept under the stored one.
    const dibujado = id === 'divisor' ? e.currentTarget.nextElementSibling?.getBoundingClientRect().height : undefined;
    const inicio = dibujado || medidas[CAMPO[id]];
    const base = { ...medidas };
    setOn(true);
    const mover = (ev: MouseEvent) => {
      const v = arrastrarBorde(id, inicio, { dx: enPagina(ev.clientX - x0), dy: enPagina(ev.clientY - y0) }, ventanaEnPagina(), base);
      poner({ [CAMPO[id]]: v });
    };
    const soltar = () => {
      setOn(false);
      window.removeEventListener('mousemove', mover);
      window.removeEventListener('mouseup', soltar);
    };
    window.addEventListener('mousemove', mover);
    window.addEventListener('mouseup', soltar);
  };
  return <div id={id} className={[className, on ? 'm-on' : ''].filter(Boolean).join(' ')} {...atributosTip(tip)} role="separator" onMouseDown={abajo} onDoubleClick={() => poner({ [CAMPO[id]]: INICIALES[CAMPO[id]] })} />;
}

export function PantallaMesa(props: PropsMesa) {
  const idioma = useIdioma();
  const { modelo, cola, dir, trabajo, acciones } = props;
  const t: Textos = textosPara(idioma);
  const tp = t.mesa.pantalla;
  const [, redibujar] = useReducer((n: number) => n + 1, 0);
  const [toast, mostrarToast] = usarToast();
  const [medidas, setMedidas] = useState<Medidas>(INICIALES);
  const [maxi, setMaxi] = useState<AreaMesa | undefined>();
  const [hoja, setHoja] = useState(false);
  const [menu, setMenu] = useState<{ left: number; top: number } | undefined>();
  const tc = useRef<HTMLSpanElement>(null);
  const raiz = useRef<HTMLDivElement>(null);
  const puntero = useRef<{ x: number; y: number } | undefined>(undefined);

  // 1–5: folder, URL builder and language into the model; the toast; the edit hooks; the busy state; the clocks.
  useEffect(() => {
    modelo.ui.carpeta = dir;
    modelo.ui.url = props.urlMedio;
  }, [modelo, dir, props.urlMedio]);
  useEffect(() => {
    modelo.idioma = idioma;
    modelo.avisar();
  }, [modelo, idioma]);
  useEffect(() => {
    const deja = conectarModelo(modelo, cola, (clave, valores) => mostrarToast(textoDe(textosPara(modelo.idioma), `mesa.toast.${clave}`, ...valores), clave));
    const sinOir = modelo.suscribir(redibujar);
    return () => {
      sinOir();
      deja();
    };
  }, [modelo, cola, mostrarToast]);
  const { lienzos, asentado } = usarLienzos(modelo, tc, props.marcoListo);
  usarMemoria(modelo, dir, asentado);
  useEffect(exponerOperaciones, []);

  // 9: the workbench tour, by itself the first time (600 ms after the screen opens, when the preference says it
  // was never seen) and from the help menu; ending it marks it seen. Leaving the screen closes it.
  const marcar = useRef(props.marcarRecorrido);
  marcar.current = props.marcarRecorrido;
  const cerrarRecorrido = useRef<(() => void) | undefined>(undefined);
  const empezarRecorrido = useCallback(() => {
    cerrarRecorrido.current = recorridoGuiado(PASOS_MESA, idioma, () => {
      cerrarRecorrido.current = undefined;
      marcar.current();
    });
  }, [idioma]);
  const primeraVez = useRef(props.recorridoVisto === false);
  useEffect(() => {
    if (!primeraVez.current) return;
    const h = setTimeout(empezarRecorrido, 600);
    return () => clearTimeout(h);
  }, [empezarRecorrido]);
  useEffect(() => () => cerrarRecorrido.current?.(), []);

  // Maximise: the model's key toggles the area under the pointer, or restores.
  const alternarMaxi = useCallback((a: AreaMesa) => setMaxi((x) => (x === a ? undefined : a)), []);
  useEffect(() => {
    modelo.ui.maxi = !!maxi;
    modelo.ui.alMaxi = () => {
      if (maxi) return setMaxi(undefined);
      const p = puntero.current;
      if (!p) return;
      const cajas = AREAS.map((area) => {
        const r = document.getElementById(area)?.getBoundingClientRect();
        return { area, left: r?.left ?? 0, top: r?.top ?? 0, right: r?.right ?? 0, bottom: r?.bottom ?? 0 };
      });
      setMaxi(areaCercana(p.x, p.y, cajas));
    };
    return () => {
      modelo.ui.alMaxi = undefined;
    };
  }, [modelo, maxi]);
  useEffect(() => {
    const mover = (e: MouseEvent) => {
      puntero.current = { x: e.clientX, y: e.clientY };
    };
    window.addEventListener('mousemove', mover, { passive: true });
    return () => window.removeEventListener('mousemove', mover);
  }, []);

  const ponerMedidas = useCallback((m: Partial<Medidas>) => setMedidas((x) => ({ ...x, ...m })), []);
  const detalles = useCallback(() => setMedidas((x) => ({ ...x, anchoClips: anchoDetalles(ventanaEnPagina(), x) })), []);

  // Key takers of the panels (hand alignment, speeches), ahead of the table.
  const tomadores = useRef<{ f: Tomador; orden: number }[]>([]);
  const tomarTeclas = useCallback((f: Tomador, orden = 0) => {
    const x = { f, orden };
    tomadores.current = [...tomadores.current, x].sort((a, b) => a.orden - b.orden);
    return () => {
      tomadores.current = tomadores.current.filter((y) => y !== x);
    };
  }, []);
  usarTeclas(modelo, {
    hoja,
    cerrarHoja: () => setHoja(false),
    tomadores,
    contexto: () => ({
      abrirHoja: () => setHoja(true),
      abrirBuscar: () => setTimeout(() => document.querySelector<HTMLInputElement>('#buscarPanel input')?.focus(), 0),
      maxi: () => (modelo.ui.alMaxi as (() => void) | undefined)?.(),
    }),
  });

  const contexto = useMemo<ContextoMesa>(
    () => ({
      modelo,
      t,
      idioma,
      cola,
      dir,
      maxi,
      alternarMaxi,
      detalles,
      anchoClips: medidas.anchoClips,
      visorMudo: props.visorMudo,
      ponerVisorMudo: props.ponerVisorMudo,
      reanalizar: acciones.volver,
      rearmar: acciones.rearmar,
      tomarTeclas,
    }),
    [modelo, t, idioma, cola, dir, maxi, alternarMaxi, detalles, medidas.anchoClips, props.visorMudo, props.ponerVisorMudo, acciones.volver, acciones.rearmar, tomarTeclas],
  );

  // Readiness from the pill's rules.
  const datos = modelo.datos;
  const { fase, hechos } = fasePildora(datos.archivos);
  const pil = estadoPildora(fase, hechos, datos.archivos.length, trabajo, !!datos.sin_razones);
  const esperan = datos.discursos.filter((d) => d.estado === 'sugerido' || d.estado === 'dudoso').map((d) => d.id);
  let fuera = descartados.get(modelo);
  if (!fuera) descartados.set(modelo, (fuera = new Set()));
  const franjaDisc = franjaPendientes(esperan, fuera, modelo.discursosAbierto);
  const conFranja = !!props.franja;
  const franjas = (conFranja ? 1 : 0) + (franjaDisc.length ? 1 : 0);
  const vacio = vacioMesa(datos.planos.length, fase, trabajo, pil.boton);
  modelo.ui.vacio = vacio ? tp.vacio[vacio].split('|')[0] : undefined;
  const tipBoton = (base: 'resumen' | 'exportar', razon: Bloqueo | undefined) => tp[`${base}${varianteTip(pil.listo, razon, fase)}` as const];
  const hayDiscursos = props.pendientes !== undefined || datos.discursos.length > 0;
  const nEsperan = esperan.length;
  const corre = trabajo?.tipo === 'corre';
  const analizando = corre && trabajo.comando === 'analizar';

  const abrirMenu = (e: React.MouseEvent<HTMLButtonElement>) => {
    if (menu) return setMenu(undefined);
    setMenu(lugarMenuAyuda(ventanaEnPagina().ancho, rectEnPagina(e.currentTarget.getBoundingClientRect())));
  };

  const lado = modelo.discursosAbierto || modelo.revisarAbierto || modelo.buscarAbierto;
  const clases = ['mesa', franjas >= 1 ? 'm-franja' : '', franjas >= 2 ? 'm-franja2' : '', lado ? 'm-lado' : ''].filter(Boolean).join(' ');
  useFranjas(raiz, franjas);
  // The timeline's default height leaves the viewer room in a low window; a height the user dragged stands.
  const altoTl = medidas.altoTl === INICIALES.altoTl ? `min(${medidas.altoTl}px, max(200px, 100vh / var(--zoom) - 390px - var(--arriba)))` : `${medidas.altoTl}px`;
  const estilo = { '--ancho-clips': `${medidas.anchoClips}px`, '--ancho-panel': `${medidas.anchoPanel}px`, '--alto-tl': altoTl } as React.CSSProperties;
  const franja = props.franja;

  return (
    <Mesa.Provider value={contexto}>
      <div id="app" ref={raiz} className={clases} style={estilo} data-rev={datos.rev}>
        <header>
          <div className="m-izq">
            <span className="m-marca">
              <Marca />
              <span className="m-nombre">
                Cor<span className="b">velle</span>
              </span>
            </span>
            <span className="proyecto">{datos.proyecto ?? dir.split('/').pop()}</span>
          </div>
          <Pildora modelo={modelo} dir={dir} trabajo={trabajo} acciones={acciones} />
          <div className="m-der">
            {acciones.informar && corre && (
              <button type="button" className="m-avisanos" onClick={acciones.informar}>
                {t.avisanos}
              </button>
            )}
            <button type="button" id="ayudaBtn" className="ico" aria-expanded={!!menu} {...atributosTip(tp.ayuda)} onClick={abrirMenu}>
              <Icono nombre="ayuda" />
            </button>
            <button type="button" id="sonidoBtn" className="ico" aria-pressed={props.sonido} {...atributosTip(tp.sonido)} onClick={props.alternarSonido}>
              <Icono nombre={props.sonido ? 'altavoz' : 'mudo'} />
            </button>
            <button
              type="button"
              id="buscarBtn"
              aria-pressed={modelo.buscarAbierto}
              {...atributosTip(t.mesa.buscar.tip)}
              onClick={() => {
                modelo.buscarAbierto = !modelo.buscarAbierto;
                modelo.avisar();
                if (modelo.buscarAbierto) setTimeout(() => document.querySelector<HTMLInputElement>('#buscarPanel input')?.focus(), 0);
              }}
            >
              <Icono nombre="lupa" />
              <span className="m-largo">{t.mesa.buscar.boton}</span>
            </button>
            {datos.revisar.length > 0 && (
              <button
                type="button"
                id="revisarBtn"
                className="m-atento"
                aria-pressed={modelo.revisarAbierto}
                {...atributosTip(t.mesa.revisar.tip)}
                onClick={() => {
                  modelo.revisarAbierto = !modelo.revisarAbierto;
                  modelo.avisar();
                }}
              >
                <Icono nombre="alerta" />
                <span className="m-largo">{t.mesa.revisar.boton}</span>
                <span className="m-cuenta">{datos.revisar.length}</span>
              </button>
            )}
            {hayDiscursos && (
              <button
                type="button"
                id="discursos"
                className={nEsperan ? 'm-atento' : undefined}
                aria-pressed={modelo.discursosAbierto}
                {...atributosTip(tp.discursosTip)}
                onClick={() => {
                  modelo.discursosAbierto = !modelo.discursosAbierto;
                  modelo.avisar();
                }}
              >
                <Icono nombre="mic" />
                {nEsperan ? (
                  <>
                    <span className="m-largo">{tp.porRevisar(nEsperan)}</span>
                    <span className="m-corto m-cuenta">{nEsperan}</span>
                    <Traza />
                  </>
                ) : (
                  <span className="m-largo">{tp.discursos}</span>
                )}
              </button>
            )}
            <button type="button" id="resumen" disabled={!pil.listo || !!props.bloqueoResumen} {...atributosTip(tipBoton('resumen', props.bloqueoResumen))} onClick={acciones.irResumen}>
              {tp.resumen}
            </button>
            <button
              type="button"
              id="enviar"
              className={franjaDisc.length ? undefined : 'm-oro'}
              disabled={!pil.listo || !!props.bloqueoExportar}
              {...atributosTip(tipBoton('exportar', props.bloqueoExportar))}
              onClick={acciones.irExportar}
            >
              {tp.exportar}
            </button>
          </div>
        </header>

        {franja && (
          <div id="franjaTrabajo" className={['m-franja', franja.alerta ? 'm-alerta' : ''].filter(Boolean).join(' ')} role={franja.alerta ? 'alert' : 'status'}>
            <b>{franja.titulo}</b>
            {franja.sub && <span>{franja.sub}</span>}
            {franja.botones?.map((b, i) => (
              <button key={b.texto} type="button" className={i === 0 && !franja.discreta ? 'm-oro' : undefined} title={b.tip} onClick={b.accion}>
                {b.texto}
              </button>
            ))}
          </div>
        )}
        {franjaDisc.length > 0 && (
          <div id="franjaDiscursos" className={conFranja ? 'm-franja2' : 'm-franja'} role="status">
            <Icono nombre="mic" />
            <b>{t.discursosListos(esperan.length)}</b>
            <span>{analizando ? t.discursosSigue : t.discursosFin}</span>
            <button
              type="button"
              {...atributosTip(t.ahoraNoTip)}
              onClick={() => {
                for (const id of esperan) fuera.add(id);
                redibujar();
              }}
            >
              {t.ahoraNo}
            </button>
            <button
              type="button"
              className="m-oro"
              {...atributosTip(t.revisarDiscursosTip)}
              onClick={() => {
                modelo.discursosAbierto = true;
                modelo.avisar();
              }}
            >
              {t.revisarDiscursos}
            </button>
          </div>
        )}

        <Areas
          medidas={medidas}
          ponerMedidas={ponerMedidas}
          lienzos={lienzos}
          tc={tc}
          vacio={vacio}
          franjaDiscursos={franjaDisc.length > 0}
          confirmar={props.confirmar}
        />
        <Paneles modelo={modelo} reanalizar={acciones.volver} mudo={props.visorMudo} dicho={cola.dicho} {...analisisDe(dir, props.registroTrabajo)} />

        <div id="toast" className={toast.ver ? 'ver' : undefined} role="status" data-n={toast.n}>
          {toast.texto}
        </div>
        <Capas
          raiz={raiz}
          menu={menu}
          cerrarMenu={() => setMenu(undefined)}
          empezarRecorrido={() => {
            setMenu(undefined);
            empezarRecorrido();
          }}
          recorridoApp={acciones.recorridoApp}
          hoja={hoja}
          setHoja={setHoja}
        />
      </div>
    </Mesa.Provider>
  );
}

/**
 * The upper row and the timeline area. Rebuilt only when the sizes, the maximised area, the empty state or the
 * context change: the components in the slots follow the model's notifications themselves (`usarModelo`).
 */
const Areas = memo(function Areas({
  medidas,
  ponerMedidas,
  lienzos,
  tc,
  vacio,
  franjaDiscursos,
  confirmar,
}: {
  medidas: Medidas;
  ponerMedidas(m: Partial<Medidas>): void;
  lienzos: { principal: React.RefObject<HTMLCanvasElement | null>; vista: React.RefObject<HTMLCanvasElement | null> };
  tc: React.RefObject<HTMLSpanElement | null>;
  vacio: 'espera' | 'rearmar' | 'nada' | undefined;
  franjaDiscursos: boolean;
  confirmar(o: Confirmacion): Promise<boolean>;
}) {
  const { modelo, dir, t, maxi, alternarMaxi, detalles, visorMudo, ponerVisorMudo, rearmar, reanalizar } = useMesa();
  const tp = t.mesa.pantalla;
  return (
    <>
      <div id="arriba">
        <PanelClips modelo={modelo} alDetalles={detalles} maxi={maxi === 'clips'} alMaxi={() => alternarMaxi('clips')} />
        <BordeArrastre id="bordeClips" className="borde-v" tip={tp.borde} medidas={medidas} poner={ponerMedidas} />
        <Visor modelo={modelo} mudo={visorMudo} ponerMudo={ponerVisorMudo} franjaDiscursos={franjaDiscursos} maxi={() => alternarMaxi('visor')} maximizado={maxi === 'visor'} />
        <BordeArrastre id="bordePanel" className="borde-v" tip={tp.borde} medidas={medidas} poner={ponerMedidas} />
        <PanelCorte
          modelo={modelo}
          asentar={() => asentarTarde(modelo)}
          maxi={maxi === 'panel'}
          alMaxi={() => alternarMaxi('panel')}
          {...(vacio ? { vacio: tp.vacio[vacio].split('|')[0] } : {})}
          confirmar={confirmar}
          aviso={<AvisoSinDiscursos key={dir} modelo={modelo} dir={dir} />}
        />
      </div>
      <BordeArrastre id="divisor" tip={tp.divisor} medidas={medidas} poner={ponerMedidas} />
      <section id="abajo" className={maxi === 'abajo' ? 'maxi' : undefined}>
        <Tira ref={tc} />
        <Herramientas />
        <div id="tl" data-guia="tl">
          <canvas ref={lienzos.principal} className="m-lienzo" />
          <BannersLinea modelo={modelo} />
          {vacio && <Vacio tipo={vacio} rearmar={rearmar} volver={reanalizar} />}
        </div>
        <canvas id="zoom" ref={lienzos.vista} className="m-vista" />
      </section>
    </>
  );
});

/** The floating side panels: each draws its own element with its fixed id and shows by the model's flag. */
const Paneles = memo(function Paneles({
  modelo,
  reanalizar,
  mudo,
  dicho,
  corre,
  ultimoFin,
}: {
  modelo: ModeloMesa;
  reanalizar(): void;
  mudo: boolean;
  dicho: ColaCambios['dicho'];
  corre: boolean;
  ultimoFin?: string;
}) {
  return (
    <>
      <PanelRelojes modelo={modelo} />
      <PanelDiscursos modelo={modelo} mudo={mudo} />
      <PanelRevisar modelo={modelo} reanalizar={reanalizar} />
      <PanelBuscar modelo={modelo} dicho={dicho} reanalizar={reanalizar} corre={corre} {...(ultimoFin ? { ultimoFin } : {})} />
    </>
  );
});

function Vacio({ tipo, rearmar, volver }: { tipo: 'espera' | 'rearmar' | 'nada'; rearmar: () => void; volver: () => void }) {
  const t = useTextos();
  const [titulo, sub] = t.mesa.pantalla.vacio[tipo].split('|');
  return (
    <div id="tlVacio" data-tipo={tipo}>
      <div className="titulo">{titulo}</div>
      <div className="t2">{sub}</div>
      {tipo === 'rearmar' && (
        <button type="button" className="m-oro" onClick={rearmar}>
          {t.mesa.pantalla.pildora.rearmar}
        </button>
      )}
      {tipo === 'nada' && (
        <button type="button" className="m-oro" onClick={volver}>
          {t.mesa.pantalla.pildora.volver}
        </button>
      )}
    </div>
  );
}

/**
 * The side panels open below the notice strips, never over them (a strip's buttons at its right end were under an
 * open panel): the strips' height goes to the panels' top as `--franjas`, measured again whenever a strip changes.
 */
function useFranjas(raiz: React.RefObject<HTMLDivElement | null>, franjas: number): void {
  useEffect(() => {
    const el = raiz.current;
    if (!el) return;
    const tiras = () => [...el.querySelectorAll<HTMLElement>(':scope > #franjaTrabajo, :scope > #franjaDiscursos')];
    const medir = () => el.style.setProperty('--franjas', `${tiras().reduce((s, x) => s + x.offsetHeight, 0)}px`);
    medir();
    if (typeof ResizeObserver === 'undefined') return;
    const o = new ResizeObserver(medir);
    for (const x of tiras()) o.observe(x);
    return () => o.disconnect();
  }, [raiz, franjas]);
}
