// The cut panel: the cut's figures, the presets, saved profiles, sliders and the shot-length range whose every
// move redoes the cut at once, the delta of each change, the mark of what a hovered rejected piece needs, the lists
// of what stayed out and the pins by hand.
import { useCallback, useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState, type PointerEvent as EventoPuntero } from 'react';
import { textosPara } from '../texts/index.ts';
import type { Idioma } from '../texts/formatos.ts';
import {
  animarControles,
  buscarFuera,
  CicloCambio,
  cifras,
  fijos,
  izquierdaMarca,
  listasFuera,
  queNecesita,
  terminarAnimacion,
  TRAS_ANIMAR,
  TRAS_SOLTAR,
} from './ajustes.ts';
import { BotonInfo, ValorEditable } from './comunes.tsx';
import {
  aRecomendado,
  asaDelArrastre,
  banda,
  escalaDuracion,
  escribirLargo,
  escribirValor,
  fragmentosPorVideo,
  histograma,
  igualesControles,
  maximoMostrado,
  minimoMostrado,
  ORDEN_PRESETS,
  paradaEnPista,
  ponerParada,
  posicionEnEscala,
  PRESETS,
  presetActivo,
  RECOMENDADO,
  resumenLargos,
  textoLargo,
  umbral,
  valorEscribible,
  type Asa,
  type Calidad,
  type Controles,
} from './controles.ts';
import { revelar, textoTiempo } from './geometria.ts';
import type { ModeloMesa } from './modelo.ts';
import { atributosTip } from './tips.ts';
import {
  cargarPerfiles,
  guardarPerfiles,
  ofrecerGuardar,
  perfilDe,
  type Perfiles,
} from './perfiles.ts';
import { NombrePerfil, SelectorPerfiles, type Confirmacion } from './perfilesPanel.tsx';
import { Chevron, Grupos } from './gruposPanel.tsx';
import { useIdioma, useTextos } from '../texts/contexto.ts';
import { conCifras } from '../comun/cifras.tsx';

export interface PropsPanelCorte {
  modelo: ModeloMesa;
  /** The screen's settle: saves the controls and rebuilds. */
  asentar: () => void;
  maxi?: boolean;
  alMaxi?: () => void;
  /** The title of the timeline's empty state, shown in place of the figures. */
  vacio?: string;
  confirmar: (o: Confirmacion) => Promise<boolean>;
  /** A notice at the panel's top, in its flow: it scrolls away under the figures, never covers them. */
  aviso?: React.ReactNode;
}

type Deslizable = Calidad | 'frag';

/** Re-renders on every notification of the model. */
function useModelo(m: ModeloMesa): number {
  const [n, forzar] = useReducer((x: number) => x + 1, 0);
  useEffect(() => m.suscribir(forzar), [m]);
  return n;
}

/** A number of the range as shown: whole or with one decimal, decimal comma in Spanish. */
const largo = (s: number, idioma: Idioma) => textoLargo(s, idioma);

export function PanelCorte({ modelo: m, asentar, maxi = false, alMaxi, vacio, confirmar, aviso }: PropsPanelCorte) {
  const idioma = useIdioma();
  useModelo(m);
  const [, repintar] = useReducer((x: number) => x + 1, 0);
  const t = textosPara(idioma);
  const tp = t.mesa.panel;
  // The settle may be a new function each render; the cycle keeps calling the latest.
  const alAsentar = useRef(asentar);
  alAsentar.current = asentar;
  const ciclo = useMemo(() => new CicloCambio(m, () => alAsentar.current(), repintar), [m]);
  const raiz = useRef<HTMLElement>(null);
  const [sombra, setSombra] = useState(false);
  const [masAbajo, setMasAbajo] = useState(0);
  const [arrastre, setArrastre] = useState<{ k: Deslizable; v: number }>();
  const [perfiles, setPerfilesEstado] = useState<Perfiles>(() => cargarPerfiles(idioma));
  const [abiertos, setAbiertos] = useState<Set<string>>(new Set());
  const [sinUsarAbierta, setSinUsarAbierta] = useState(false);
  const [busqueda, setBusqueda] = useState('');
  const enCurso = useRef(false);

  const setPerfiles = useCallback((p: Perfiles) => {
    setPerfilesEstado(p);
    guardarPerfiles(p);
  }, []);

  // Leaving the panel finishes what moves.
  useEffect(
    () => () => {
      terminarAnimacion(m);
      ciclo.soltar();
    },
    [m, ciclo],
  );

  // A slider's release: its native change event, or the button let go anywhere (a press that moved nothing fires no
  // change, and still ends its cycle).
  useEffect(() => {
    const el = raiz.current;
    if (!el) return;
    const soltar = () => {
      if (!enCurso.current) return;
      enCurso.current = false;
      setArrastre(undefined);
      ciclo.terminar(TRAS_SOLTAR);
    };
    const cambio = (e: Event) => {
      const i = e.target as HTMLInputElement;
      if (i?.type === 'range' && i.closest('.sliders') && !i.id.startsWith('r-planos')) soltar();
    };
    el.addEventListener('change', cambio);
    window.addEventListener('pointerup', soltar);
    return () => {
      el.removeEventListener('change', cambio);
      window.removeEventListener('pointerup', soltar);
    };
  }, [ciclo]);

  const empezar = () => {
    enCurso.current = true;
    ciclo.empezar();
  };
  const mover = (aj: Controles) => {
    if (!enCurso.current) empezar();
    m.moverAjustes(aj);
  };
  const animar = (destino: Controles) => {
    if (igualesControles(destino, m.aj)) return;
    ciclo.empezar();
    animarControles(m, destino, 450, () => ciclo.terminar(TRAS_ANIMAR));
  };
  const escribir = (nuevo: Controles | undefined) => {
    if (!nuevo || igualesControles(nuevo, m.aj)) return;
    ciclo.empezar();
    m.moverAjustes(nuevo);
    ciclo.terminar(TRAS_SOLTAR);
  };

  // Scrolling: the head's shadow and how many slider tracks lie below the visible bottom.
  const medir = useCallback(() => {
    const el = raiz.current;
    if (!el) return;
    setSombra(el.scrollTop > 4);
    const fondo = el.getBoundingClientRect().bottom;
    let n = 0;
    el.querySelectorAll('.sliders .m-pista').forEach((p) => {
      if (p.getBoundingClientRect().top > fondo + 2) n++;
    });
    setMasAbajo(n);
  }, []);
  useLayoutEffect(medir);
  useEffect(() => {
    const el = raiz.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const o = new ResizeObserver(medir);
    o.observe(el);
    return () => o.disconnect();
  }, [medir]);

  const delta = ciclo.delta();
  const c = cifras(m);
  const necesita = queNecesita(m, m.hover);
  const activo = presetActivo(m.aj);
  const perfilActual = perfilDe(perfiles, m.aj);
  const listas = listasFuera(m);
  const pins = fijos(m);
  const buscando = busqueda.trim() !== '';
  const hayFuera = listas.nRechazados + listas.nSinUsar > 0;
  const registro = new Map(tp.controles.map((x) => [x.k, x]));
  const ocupado = m.ui.confirmando || !!m.ui.porAsentar;

  const elegir = (ids: string[]) => {
    if (!ids.length) return;
    m.sel = new Set(ids);
    const p = m.datos.planos.find((x) => x.id === ids[0]);
    if (p) m.foco = { id: p.id, cam: m.datos.archivos[p.a]?.c ?? 0 };
    revelar(m, ids[0]);
    m.avisar();
  };

  return (
    <section
      id="panel"
      data-guia="panel"
      ref={raiz}
      className={maxi ? 'maxi' : undefined}
      onScroll={medir}
      data-delta={ciclo.visible ? `${delta.entran},${delta.salen}` : ''}
    >
      {aviso}
      <div id="fijo" className={sombra ? 'sombra' : undefined}>
        <div className="cab">
          <h2>{t.mesa.pantalla.corte}</h2>
          <BotonInfo texto={t.mesa.pantalla.corteInfo} etiqueta={t.mesa.pantalla.masInfo} />
          {alMaxi && (
            <button type="button" className="ico btn-maxi" {...atributosTip(maxi ? t.mesa.pantalla.minimizar : t.mesa.pantalla.maximizar)} onClick={alMaxi}>
              ⤢
            </button>
          )}
        </div>
        {vacio ? (
          <div className="resumen m-vacio">{vacio}</div>
        ) : (
          <div className="resumen">
            <div>
              <span className="cifra">{c.elegidos}</span>
              <span className="rotulo-r">{tp.elegidos}</span>
            </div>
            <div>
              <span className="cifra">{textoTiempo(c.segundos)}</span>
              <span className="rotulo-r">{tp.corte}</span>
            </div>
            <div>
              <span className="cifra">{conCifras(`${c.porciento} %`)}</span>
              <span className="rotulo-r">{tp.pct}</span>
            </div>
          </div>
        )}
      </div>

      <div className="m-ajustar">
        <h2>{tp.ajustar}</h2>
        <BotonInfo texto={tp.ajustarInfo} etiqueta={t.mesa.pantalla.masInfo} />
        {ocupado && <span className="girando" data-tip={tp.actualizandoTip} />}
        {masAbajo > 0 && !ciclo.visible && !ocupado && (
          <button type="button" className="m-mas-abajo" onClick={() => raiz.current?.scrollBy({ top: 0.7 * raiz.current.clientHeight, behavior: 'smooth' })}>
            {tp.masAjustes(masAbajo)} <b>↓</b>
          </button>
        )}
        <span id="delta" className={`delta${ciclo.visible ? ' ver' : ''}`}>
          <span className="m-chip ok entran">{tp.entran(delta.entran)}</span>
          <span className="m-chip salen">{tp.salen(delta.salen)}</span>
        </span>
      </div>

      <div id="presets" className="seg3">
        {ORDEN_PRESETS.map((p) => (
          <button type="button" key={p} className={activo === p ? 'm-on' : undefined} onClick={() => animar(PRESETS[p])}>
            {tp.presets[p]}
          </button>
        ))}
      </div>

      <SelectorPerfiles m={m} perfiles={perfiles} actual={perfilActual} setPerfiles={setPerfiles} animar={animar} confirmar={confirmar} />

      <div className="sliders">
        {tp.controles
          .filter((x) => x.k !== 'cont')
          .map((x) =>
            x.k === 'dur' ? (
              <RangoPlanos key="dur" m={m} ciclo={ciclo} escribir={escribir} />
            ) : (
              <FilaDeslizable
                key={x.k}
                k={x.k as Deslizable}
                m={m}
                registro={registro.get(x.k)!}
                valor={arrastre?.k === x.k ? arrastre.v : m.aj[x.k as Deslizable]}
                necesita={necesita[x.k as Deslizable]}
                alEmpezar={empezar}
                alMover={(v) => {
                  setArrastre({ k: x.k as Deslizable, v });
                  mover({ ...m.aj, [x.k]: v });
                }}
                alEscribir={(texto) => escribir(escribirValor(x.k as Deslizable, m.aj, texto))}
                alDoble={() => animar(aRecomendado(x.k as Deslizable, m.aj))}
              />
            ),
          )}
      </div>

      <NombrePerfil m={m} perfiles={perfiles} setPerfiles={setPerfiles} mostrar={ofrecerGuardar(perfiles, m.aj)} />

      <div className="afuera m-lista-rech">
        <h2>
          {tp.rechazados} <span className="m-cnt">{listas.nRechazados}</span>
          <BotonInfo texto={tp.rechazadosInfo} etiqueta={t.mesa.pantalla.masInfo} />
        </h2>
        {hayFuera && (
          <input
            type="search"
            className="m-buscar-fuera"
            placeholder={tp.buscarFuera}
            value={busqueda}
            onChange={(e) => setBusqueda(e.target.value)}
            onKeyDown={(e) => {
              e.stopPropagation();
              if (e.key === 'Escape') setBusqueda('');
            }}
          />
        )}
        <div className="m-rech">
          <Grupos m={m} grupos={buscarFuera(m, listas.rechazados, busqueda)} todos={false} abiertos={abiertos} setAbiertos={setAbiertos} buscando={buscando} elegir={elegir} />
        </div>
      </div>

      <div className="afuera m-lista-sin">
        <h2>
          <button type="button" className="m-plegar" aria-expanded={sinUsarAbierta} data-tip={tp.verSinUsar(sinUsarAbierta)} onClick={() => setSinUsarAbierta((x) => !x)}>
            <Chevron abierto={sinUsarAbierta} />
          </button>
          {tp.sinUsar} <span className="m-cnt">{listas.nSinUsar}</span>
          <BotonInfo texto={tp.sinUsarInfo} etiqueta={t.mesa.pantalla.masInfo} />
        </h2>
        {(sinUsarAbierta || buscando) && (
          <Grupos m={m} grupos={buscarFuera(m, listas.sinUsar, busqueda)} todos abiertos={abiertos} setAbiertos={setAbiertos} buscando={buscando} elegir={elegir} />
        )}
      </div>

      <div className="m-fijados">
        <h2>
          {tp.fijados}
          <BotonInfo texto={tp.fijadosInfo} etiqueta={t.mesa.pantalla.masInfo} />
        </h2>
        {pins.ids.length ? (
          <div className="m-chips">
            <span className="m-chip mano">{tp.sumados(pins.sumados)}</span>
            <span className="m-chip mano">{tp.quitados(pins.quitados)}</span>
            <button type="button" className="m-restablecer" data-tip={tp.restablecerTip} onClick={() => m.aplicar(pins.ids, undefined)}>
              {tp.restablecerTodo}
            </button>
          </div>
        ) : (
          <p className="m-nota-fijos">{tp.sinFijos}</p>
        )}
      </div>
    </section>
  );
}

// A slider row.

interface PropsFila {
  k: Deslizable;
  m: ModeloMesa;
  registro: { nom: string; izq: string; der: string; info: string; tip: string; tramos: readonly string[] };
  valor: number;
  necesita: number | undefined;
  alEmpezar: () => void;
  alMover: (v: number) => void;
  alEscribir: (texto: string) => void;
  alDoble: () => void;
}

function FilaDeslizable({ k, m, registro, valor, necesita, alEmpezar, alMover, alEscribir, alDoble }: PropsFila) {
  const t = useTextos();
  const tp = t.mesa.panel;
  const max = k === 'frag' ? 3 : 1;
  const centro = RECOMENDADO[k] / max;
  const texto =
    k === 'frag'
      ? (() => {
          const n = fragmentosPorVideo(valor);
          return n === undefined ? tp.sinLimite : tp.porVideo(n);
        })()
      : registro.tramos[banda(valor)];
  const partes = [registro.nom, [registro.tip, k !== 'frag' ? tp.umbral(umbral(valor)) : '', tp.origen].filter((x) => x).join(' ')];
  const foco = necesita !== undefined && necesita <= 1;
  return (
    <div className={`slider${foco ? ' m-foco' : ''}`} data-k={k} data-tip={`${partes.join('|')}|`}>
      <div className="m-etiquetas">
        <label className="nombre nom" htmlFor={`r-${k}`}>
          {registro.nom}
        </label>
        {registro.info && <BotonInfo texto={registro.info} etiqueta={t.mesa.pantalla.masInfo} />}
        <ValorEditable texto={texto} tip={`${registro.nom}|${tp.escribirValor}|`} inicial={() => valorEscribible(k, m.aj)} aplicar={alEscribir} />
      </div>
      <div className="m-pista">
        <span className="m-centro" style={{ left: izquierdaMarca(centro) }} />
        {foco && <span className="marca-necesaria" style={{ display: 'block', left: izquierdaMarca(necesita, 6.5) }} />}
        <span className="m-perilla" style={{ left: izquierdaMarca(valor / max, 8) }} />
        <input
          type="range"
          id={`r-${k}`}
          min={0}
          max={max}
          step={k === 'frag' ? 1 : 0.001}
          value={valor}
          onPointerDown={alEmpezar}
          onChange={(e) => alMover(Number(e.target.value))}
          onDoubleClick={alDoble}
        />
      </div>
      <div className="m-extremos">
        <span className="izq">{registro.izq}</span>
        <span className="der">{registro.der}</span>
      </div>
      {necesita !== undefined && <div className="m-nota">{necesita > 1 ? tp.marcaFuera : tp.marcaDentro}</div>}
    </div>
  );
}

// The shot-length range.

interface PropsRango {
  m: ModeloMesa;
  ciclo: CicloCambio;
  escribir: (c: Controles | undefined) => void;
}

function RangoPlanos({ m, ciclo, escribir }: PropsRango) {
  const t = useTextos();
  const idioma = useIdioma();
  const tp = t.mesa.panel.planos;
  const durMin = m.datos.durMin;
  const aj = m.aj;
  const resumen = resumenLargos(aj, durMin);
  const min = minimoMostrado(aj, durMin);
  const max = maximoMostrado(aj, durMin);
  const pMin = Math.round(posicionEnEscala(min));
  const pMax = Math.round(posicionEnEscala(max));
  const barras = histograma(m.largosUtiles(), aj, durMin);
  const mayor = Math.max(0, ...barras.map((b) => b.n));
  const pista = useRef<HTMLDivElement>(null);
  const gesto = useRef<{ x: number; asa?: Asa; movio: boolean } | undefined>(undefined);

  const alPulsar = (e: EventoPuntero<HTMLDivElement>) => {
    if (e.button !== 0) return;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    gesto.current = { x: e.clientX, movio: false };
    ciclo.empezar();
  };
  const alMover = (e: EventoPuntero<HTMLDivElement>) => {
    const g = gesto.current;
    const el = pista.current;
    if (!g || !el) return;
    const r = el.getBoundingClientRect();
    const parada = paradaEnPista(e.clientX - r.left, r.width);
    if (!g.asa) {
      const pos = ((e.clientX - r.left - 8) / Math.max(1, r.width - 16)) * 12;
      g.asa = asaDelArrastre(pos, posicionEnEscala(minimoMostrado(m.aj, durMin)), posicionEnEscala(maximoMostrado(m.aj, durMin)), e.clientX - g.x);
      if (!g.asa) return;
    }
    const nuevo = ponerParada(m.aj, g.asa, parada, durMin);
    if (!igualesControles(nuevo, m.aj)) {
      g.movio = true;
      m.moverAjustes(nuevo);
    }
  };
  const alSoltar = () => {
    const g = gesto.current;
    if (!g) return;
    gesto.current = undefined;
    ciclo.terminar(g.movio ? TRAS_SOLTAR : 0);
  };
  const teclado = (asa: Asa, parada: number) => {
    ciclo.empezar();
    m.moverAjustes(ponerParada(m.aj, asa, asa === 'min' ? Math.min(11, parada) : parada, durMin));
    ciclo.terminar(TRAS_SOLTAR);
  };

  const texto = resumen.tipo === 'uno' ? tp.solo(largo(resumen.largo, idioma)) : tp.rango(largo(resumen.min, idioma), resumen.tipo === 'rango' ? largo(resumen.max, idioma) : undefined);
  const escribirEn = (asa: Asa) => (s: string) => escribir(escribirLargo(m.aj, asa, s, durMin));
  const valor = (asa: Asa, s: number) => (
    <ValorEditable
      texto={Number.isFinite(s) ? largo(s, idioma) : tp.sinTope}
      tip={`${asa === 'min' ? tp.minimo : tp.maximo}|${t.mesa.panel.escribirValor}|`}
      inicial={() => (Number.isFinite(s) ? largo(s, idioma) : '')}
      aplicar={escribirEn(asa)}
    />
  );
  return (
    <div className="slider m-rango" role="group" aria-label={tp.nom} data-tip={`${tp.nom}|${tp.tip}|`}>
      <div className="m-etiquetas">
        <span className="nombre nom">{tp.nom}</span>
        <output id="rango-planos">
          {resumen.tipo === 'uno' ? (
            <>
              {tp.soloAntes} {valor('min', resumen.largo)}
            </>
          ) : (
            <>
              {valor('min', resumen.min)} {tp.a} {valor('max', resumen.tipo === 'rango' ? resumen.max : Infinity)}
            </>
          )}
        </output>
      </div>
      <div className="m-barras m-histo">
        {barras.map((b, k) => {
          const ultimo = k === barras.length - 1;
          const a = String(escalaDuracion[k]);
          let tip = ultimo ? tp.barraMas(b.n, a) : tp.barra(b.n, a, String(escalaDuracion[k + 1]));
          if (b.n && b.marca === 'largo') tip += ` ${tp.seRecortan(largo(max, idioma))}`;
          if (b.n && b.marca === 'corto') tip += ` ${tp.quedanAfuera}`;
          return <span key={k} className={b.marca} data-tip={tip} style={{ height: b.n ? `${Math.max(12, (b.n / mayor) * 100)}%` : 0 }} />;
        })}
      </div>
      <div ref={pista} className="m-pista m-doble" onPointerDown={alPulsar} onPointerMove={alMover} onPointerUp={alSoltar} onPointerCancel={alSoltar}>
        <span className="m-riel" />
        <span className="m-tramo" style={{ left: izquierdaMarca(pMin / 12, 8), width: `calc(${((pMax - pMin) / 12) * 100}% - ${(16 * (pMax - pMin)) / 12}px)` }} />
        <span className="m-perilla" style={{ left: izquierdaMarca(pMin / 12, 8) }} />
        <span className="m-perilla" style={{ left: izquierdaMarca(pMax / 12, 8) }} />
        <input
          type="range"
          id="r-planos-min"
          className={pMin >= 11 ? 'm-arriba' : undefined}
          min={0}
          max={12}
          step={1}
          value={pMin}
          aria-label={tp.minimo}
          style={{ pointerEvents: 'none' }}
          onChange={(e) => teclado('min', Number(e.target.value))}
        />
        <input
          type="range"
          id="r-planos-max"
          min={0}
          max={12}
          step={1}
          value={pMax}
          aria-label={tp.maximo}
          style={{ pointerEvents: 'none' }}
          onChange={(e) => teclado('max', Number(e.target.value))}
        />
      </div>
      <div className="m-extremos">
        <span className="izq">2 s</span>
        <span className="m-rango-texto">{texto}</span>
        <span className="der">{tp.sinTope}</span>
      </div>
    </div>
  );
}
