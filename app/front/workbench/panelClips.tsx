// The clips panel: every video of the project as a row with its state and, when the panel is wide, its technical
// data in columns; filtered by camera and name, sorted by any column, drawn virtually; a row takes the timeline
// to its clip.
import { useEffect, useMemo, useReducer, useRef, useState, type CSSProperties } from 'react';
import { textosPara } from '../texts/index.ts';
import {
  ALTO_FILA,
  columnasVisibles,
  cuentasPorArchivo,
  filasClips,
  fpsComun,
  lineaEstado,
  miniaturas,
  normalizarFps,
  ORDEN_INICIAL,
  ordenTras,
  plantillaColumnas,
  tecDe,
  textoCelda,
  textoDecimal,
  TrazoCamaras,
  ventana,
  type ClaveOrden,
  type Columna,
  type Cuentas,
  type Orden,
} from './clips.ts';
import { BotonInfo } from './comunes.tsx';
import { sobreTiempo } from './geometria.ts';
import { irAClip } from './ir.ts';
import { atributosTip } from './tips.ts';
import type { ModeloMesa } from './modelo.ts';
import { colorCamara, nombreCamara } from './pintar.ts';
import { useIdioma, useTextos } from '../texts/contexto.ts';
import { conCifras } from '../comun/cifras.tsx';

export interface PropsPanelClips {
  modelo: ModeloMesa;
  /** The details button: widens or narrows the panel (the screen owns its width). */
  alDetalles?: () => void;
  maxi?: boolean;
  alMaxi?: () => void;
}

function useModelo(m: ModeloMesa): void {
  const [, forzar] = useReducer((x: number) => x + 1, 0);
  useEffect(() => m.suscribir(forzar), [m]);
}

/** The size of an element, followed as it changes. */
function useTamano<T extends HTMLElement>(ancho0: number, alto0: number) {
  const ref = useRef<T>(null);
  const [tam, setTam] = useState({ ancho: ancho0, alto: alto0 });
  useEffect(() => {
    const el = ref.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const medir = () => setTam({ ancho: el.clientWidth || ancho0, alto: el.clientHeight || alto0 });
    medir();
    const o = new ResizeObserver(medir);
    o.observe(el);
    return () => o.disconnect();
  }, [ancho0, alto0]);
  return [ref, tam] as const;
}

export function PanelClips({ modelo: m, alDetalles, maxi = false, alMaxi }: PropsPanelClips) {
  const idioma = useIdioma();
  useModelo(m);
  const t = textosPara(idioma);
  const tc = t.mesa.clips;
  const [panel, { ancho }] = useTamano<HTMLElement>(260, 600);
  const [lista, { alto }] = useTamano<HTMLDivElement>(260, 600);
  const [camaras, setCamaras] = useState<Set<number>>(new Set());
  const [busqueda, setBusqueda] = useState('');
  const [orden, setOrden] = useState<Orden>(ORDEN_INICIAL);
  const [scroll, setScroll] = useState(0);
  const trazo = useRef(new TrazoCamaras()).current;

  useEffect(() => {
    const soltar = () => trazo.soltar();
    window.addEventListener('pointerup', soltar);
    return () => window.removeEventListener('pointerup', soltar);
  }, [trazo]);

  const { datos, orden: layout, dec } = m;
  const filas = useMemo(() => filasClips(m, camaras, busqueda, orden), [m, datos, layout, camaras, busqueda, orden, idioma]);
  const comun = useMemo(() => fpsComun(datos.archivos), [datos]);
  const minis = useMemo(() => miniaturas(m), [m, datos]);
  const cuentas = useMemo(() => cuentasPorArchivo(m), [m, dec]);
  const cols = columnasVisibles(ancho);
  const ancha = cols.length > 0;
  const bajo = sobreTiempo(m, m.cabezal)?.a;
  const { desde, hasta } = ventana(filas.length, scroll, alto);
  const nCam = datos.camaras.length;

  const estilo = { '--cols': plantillaColumnas(cols) } as CSSProperties;
  return (
    <section id="clips" data-guia="clips" ref={panel} className={[ancha ? 'ancha' : '', maxi ? 'maxi' : ''].filter((x) => x).join(' ') || undefined} style={estilo}>
      <div className="cab">
        <div className="m-titulo">
          <h2>{t.mesa.pantalla.clips}</h2>
          <BotonInfo texto={tc.info} etiqueta={t.mesa.pantalla.masInfo} />
          {alDetalles && (
            <button type="button" className={`ico m-detalles${ancho >= 330 ? ' m-on' : ''}`} {...atributosTip(tc.detalles)} onClick={alDetalles}>
              ▥
            </button>
          )}
          {alMaxi && (
            <button type="button" className="ico btn-maxi" {...atributosTip(maxi ? t.mesa.pantalla.minimizar : t.mesa.pantalla.maximizar)} onClick={alMaxi}>
              ⤢
            </button>
          )}
        </div>
        {nCam > 1 && (
          <div id="camTabs">
            <button type="button" className={camaras.size === 0 ? 'm-on' : undefined} onPointerDown={() => setCamaras(new Set())}>
              {tc.todas}
            </button>
            {datos.camaras.map((_, c) => {
              const nombre = nombreCamara(m, c);
              return (
                <button
                  type="button"
                  key={c}
                  data-c={c}
                  className={camaras.has(c) ? 'm-on' : undefined}
                  style={{ '--tono': colorCamara(c) } as CSSProperties}
                  data-tip={tc.tabTip(nombre)}
                  onPointerDown={(e) => {
                    if (e.button !== 0) return;
                    // Let the stroke reach the other tabs: no capture by the pressed one.
                    (e.target as Element).releasePointerCapture?.(e.pointerId);
                    setCamaras((s) => trazo.pulsar(s, c));
                  }}
                  onPointerEnter={() => {
                    if (trazo.activo) setCamaras((s) => trazo.pasar(s, c) ?? s);
                  }}
                >
                  {nombre}
                </button>
              );
            })}
          </div>
        )}
        <input
          type="search"
          className="m-buscar-clip"
          placeholder={tc.buscar}
          value={busqueda}
          onChange={(e) => setBusqueda(e.target.value)}
          onKeyDown={(e) => {
            e.stopPropagation();
            if (e.key !== 'Escape') return;
            if (busqueda) setBusqueda('');
            else e.currentTarget.blur();
          }}
        />
      </div>
      {ancha && (
        <div id="colCab" role="row">
          <span />
          <Cabecera k="nombre" texto={tc.cols.nombre} orden={orden} setOrden={setOrden} />
          {cols.map((c) => (
            <Cabecera key={c.k} k={c.k} texto={tc.cols[c.k]} orden={orden} setOrden={setOrden} />
          ))}
        </div>
      )}
      <div id="lista" ref={lista} onScroll={(e) => setScroll(e.currentTarget.scrollTop)}>
        {filas.length === 0 ? (
          <p className="m-nada">{tc.nada}</p>
        ) : (
          <>
            <div style={{ height: desde * ALTO_FILA }} />
            {filas.slice(desde, hasta).map((k) => (
              <Fila key={k} m={m} k={k} cols={cols} activo={bajo === k} mini={minis[k]} cuentas={cuentas} comun={comun} />
            ))}
            <div style={{ height: (filas.length - hasta) * ALTO_FILA }} />
          </>
        )}
      </div>
    </section>
  );
}

function Cabecera({ k, texto, orden, setOrden }: { k: ClaveOrden; texto: string; orden: Orden; setOrden: (f: (o: Orden) => Orden) => void }) {
  const on = orden.k === k;
  return (
    <button type="button" data-k={k} className={[on ? 'm-on' : '', on && orden.desc ? 'desc' : ''].filter((x) => x).join(' ') || undefined} onClick={() => setOrden((o) => ordenTras(o, k))}>
      {texto}
    </button>
  );
}

interface PropsFila {
  m: ModeloMesa;
  k: number;
  cols: readonly Columna[];
  activo: boolean;
  mini: string | undefined;
  cuentas: Cuentas;
  comun: number | undefined;
}

/** Waits before each new try of a thumbnail that did not load: it may not be written yet. */
export const REINTENTOS_MINIATURA = [1_000, 2_000, 4_000, 8_000, 16_000];

/** A clip's thumbnail; one that fails to load (not made yet, or lost) is asked for again a few times. */
function Miniatura({ url }: { url: string }) {
  const [intento, setIntento] = useState(0);
  const [fallo, setFallo] = useState(false);
  useEffect(() => {
    if (!fallo || intento >= REINTENTOS_MINIATURA.length) return;
    const h = setTimeout(() => {
      setFallo(false);
      setIntento((n) => n + 1);
    }, REINTENTOS_MINIATURA[intento]);
    return () => clearTimeout(h);
  }, [fallo, intento]);
  const src = intento ? `${url}${url.includes('?') ? '&' : '?'}n=${intento}` : url;
  return <img src={src} alt="" loading="lazy" data-intento={intento} hidden={fallo} onError={() => setFallo(true)} onLoad={() => setFallo(false)} />;
}

function Fila({ m, k, cols, activo, mini, cuentas, comun }: PropsFila) {
  const t = useTextos();
  const tc = t.mesa.clips;
  const a = m.datos.archivos[k];
  const falta = a.estado === 'falta';
  const estado = lineaEstado(m, k, cuentas);
  const url = m.urlDe(mini);
  const color = colorCamara(a.c);
  return (
    <button
      type="button"
      className={['fila-clip', activo ? 'm-activo' : '', falta ? 'm-falta' : ''].filter((x) => x).join(' ')}
      style={{ height: ALTO_FILA, width: '100%' }}
      data-a={k}
      data-tip={tc.filaTip(a.n, falta, typeof a.falla === 'string' ? a.falla : undefined)}
      onClick={() => irAClip(m, k)}
    >
      <span className="mini" style={{ boxShadow: `inset 0 -2px 0 ${color}` }}>
        {url && <Miniatura key={url} url={url} />}
        <span className="m-punto" style={{ background: color }} />
      </span>
      <span className="m-texto">
        <span className="n">{a.n}</span>
        <span className="s">
          {estado.fuerte && <b>{estado.fuerte}</b>}
          {conCifras(estado.resto)}
        </span>
      </span>
      {cols.map((c) => (
        <Celda key={c.k} m={m} k={k} col={c} comun={comun} />
      ))}
    </button>
  );
}

function Celda({ m, k, col, comun }: { m: ModeloMesa; k: number; col: Columna; comun: number | undefined }) {
  const t = useTextos();
  const tc = t.mesa.clips;
  const a = m.datos.archivos[k];
  if (col.k === 'cam') {
    return (
      <span className="col c-cam">
        {typeof a.c === 'number' && (
          <>
            <span className="m-punto-cam" style={{ display: 'inline-block', width: 7, height: 7, borderRadius: '50%', background: colorCamara(a.c), marginRight: 5 }} />
            {nombreCamara(m, a.c)}
          </>
        )}
      </span>
    );
  }
  const texto = textoCelda(m, a, k, col.k);
  if (col.k === 'fps') {
    const tec = tecDe(a);
    const fps = typeof tec?.fps === 'number' ? normalizarFps(tec.fps) : undefined;
    const distinta = fps !== undefined && comun !== undefined && fps !== comun;
    return (
      <span className={`col c-fps${distinta ? ' alerta' : ''}`} data-tip={distinta ? tc.fpsDistinta(textoDecimal(comun, m.idioma)) : undefined}>
        {texto}
        {tec?.vfr && (
          <span className="alerta" data-tip={tc.vfr}>
            {' '}
            VFR
          </span>
        )}
        {typeof tec?.lenta === 'number' && tec.lenta > 1 && (
          <span className="alerta" data-tip={tc.lenta}>
            {' '}
            {tc.lentaTxt(textoDecimal(tec.lenta, m.idioma, 1))}
          </span>
        )}
      </span>
    );
  }
  return <span className={`col c-${col.k}`}>{texto}</span>;
}
