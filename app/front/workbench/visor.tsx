// The workbench viewer (area `visor`): the player's two videos, thumbnail and microphone, the empty state and the
// notice, the same-moment strip, the hand-alignment panel with its waveforms, and the footer `m-pie`. The banners
// over the timeline (`tlTrabajo`, `tlEnlace`) are their own component, mounted by the screen in the timeline area.
import { useEffect, useReducer, useRef, type ReactNode } from 'react';
import { emergente } from '../nucleo/menus.ts';
import { elegirArchivo } from '../nucleo/shell.ts';
import { textosPara } from '../texts/index.ts';
import { cambiarADiscurso, quitarDiscursosDe } from './discursos.ts';
import { alinearAMano, buscarYEnlazar, cerrarAlineacion, empujar, enlazables, quitarEnlaces, usarAlineacion, type Alineacion, type Fallido } from './enlaces.ts';
import { letra } from './geometria.ts';
import { irAMomento } from './ir.ts';
import type { ModeloMesa } from './modelo.ts';
import {
  bannerEnlace,
  bannerTrabajo,
  barrasOnda,
  cerrarFallo,
  corrimientoAlinear,
  EXTENSIONES_AUDIO,
  indicadorOido,
  itemsMenu,
  nombreDe,
  pieDe,
  pintarOndas,
  teclaAlinear,
  tiraAngulos,
  type Boton,
  type Ondas,
} from './pie.ts';
import { camaraTip } from './gestos.ts';
import { COLORES_CAMARA, nombreCamara } from './pintar.ts';
import { cambiarAngulo, cuadroAngulo, ReproductorVisor, type Medio } from './reproductor.ts';
import type { Plano } from './tipos.ts';

/** The file chooser for the audio of some clips; a chosen file starts the search. A dialog error is a cancel. */
export async function elegirAudioPara(m: ModeloMesa, archivos: number[]): Promise<void> {
  if (!archivos.length) return;
  const t = textosPara(m.idioma).mesa.visor;
  let ruta: string | undefined;
  try {
    ruta = await elegirArchivo(t.elegirAudio, t.filtroAudio, EXTENSIONES_AUDIO, m.datos.mic?.carpeta || undefined);
  } catch {
    return;
  }
  if (ruta) await buscarYEnlazar(m, archivos, ruta);
}

/** Starts aligning the first failed clip by hand, the playhead a second into that clip's first piece. */
export function empezarAlinear(m: ModeloMesa): void {
  const al = alinearAMano(m);
  if (!al) return;
  const primera = m.datos.planos.filter((p) => p.a === al.a).sort((x, y) => x.i - y.i)[0];
  // The go-to-moment lands a second before the moment it is given.
  const inicio = primera?.i ?? 0;
  irAMomento(m, al.a, Math.min(primera?.f ?? Infinity, inicio + 2), m.ui.ancho, false);
}

/** Models whose viewer is mounted: while one aligns, its keys are taken before any other handler. */
const alineadores = new Set<ModeloMesa>();

// Installed when the module loads, so it is ahead of every listener the screen and its panels add on mount.
if (typeof window !== 'undefined') {
  window.addEventListener(
    'keydown',
    (e) => {
      for (const m of alineadores) {
        const op = teclaAlinear(m, e);
        if (!op) continue;
        e.preventDefault();
        e.stopImmediatePropagation();
        if ('empujar' in op) empujar(m, op.empujar);
        else cerrarAlineacion(m);
        return;
      }
    },
    true,
  );
}

/** The model's version as React state: the component draws again on every notification. */
function usarModelo(m: ModeloMesa): void {
  const [, redibujar] = useReducer((n: number) => n + 1, 0);
  useEffect(() => m.suscribir(redibujar), [m]);
}

const tituloDe = (tip: string) => tip.split('|')[0];

function BotonPie({ b, onClick, clase = '' }: { b: Boton; onClick: () => void; clase?: string }) {
  return (
    <button
      type="button"
      className={`boton chico ${b.oro ? 'oro' : ''} ${clase}`.trim()}
      disabled={!b.activo}
      data-tip={b.tip}
      onClick={onClick}
    >
      {b.girando ? <span className="girando" aria-hidden="true" /> : null}
      {b.texto}
    </button>
  );
}

function Icono({ d }: { d: string }) {
  return (
    <svg width="18" height="18" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <path d={d} />
    </svg>
  );
}

const ICONOS = {
  play: 'M7 4l13 8-13 8z',
  pausa: 'M8 4v16M16 4v16',
  sonido: 'M4 9h4l5-4v14l-5-4H4zM16 8a5 5 0 0 1 0 8',
  mudo: 'M4 9h4l5-4v14l-5-4H4zM17 9l5 6M22 9l-5 6',
  skim: 'M4 12h16M8 8l-4 4 4 4M16 8l4 4-4 4',
  ang: 'M3 6h8v6H3zM13 12h8v6h-8z',
  maxi: 'M4 9V4h5M20 9V4h-5M4 15v5h5M20 15v5h-5',
  mic: 'M12 3a3 3 0 0 1 3 3v6a3 3 0 0 1-6 0V6a3 3 0 0 1 3-3zM5 11a7 7 0 0 0 14 0M12 18v3',
  mano: 'M8 13V5a1.5 1.5 0 0 1 3 0v6M11 11V4a1.5 1.5 0 0 1 3 0v7M14 11V6a1.5 1.5 0 0 1 3 0v8a6 6 0 0 1-6 6H10a5 5 0 0 1-4-2l-3-4',
  camara: 'M3 7h12v10H3zM15 10l6-3v10l-6-3',
  pin: 'M12 17v5M8 3h8l-1 6 3 4H6l3-4z',
  check: 'M5 12l5 5 9-10',
};

export interface PropsVisor {
  modelo: ModeloMesa;
  /** The viewer-muted preference and its setter. */
  mudo: boolean;
  ponerMudo: (mudo: boolean) => void;
  /** Whether the new-speeches strip shows (the sum button is then not gold). */
  franjaDiscursos?: boolean;
  exceso?: (p: Plano) => string | undefined;
  /** Maximise toggle of the screen, and whether the viewer is the maximised area. */
  maxi?: () => void;
  maximizado?: boolean;
}

export function Visor({ modelo: m, mudo, ponerMudo, franjaDiscursos, exceso, maxi, maximizado }: PropsVisor) {
  usarModelo(m);
  const a = useRef<HTMLVideoElement>(null);
  const b = useRef<HTMLVideoElement>(null);
  const mic = useRef<HTMLAudioElement>(null);
  const img = useRef<HTMLImageElement>(null);
  const tc = useRef<HTMLSpanElement>(null);
  const visor = useRef<ReproductorVisor | undefined>(undefined);
  const mudoInicial = useRef(mudo);

  useEffect(() => {
    const va = a.current!;
    const vb = b.current!;
    const au = mic.current!;
    const im = img.current!;
    im.hidden = true;
    const r = new ReproductorVisor(
      m,
      {
        videos: [va as unknown as Medio, vb as unknown as Medio],
        mic: au as unknown as Medio,
        miniatura: {
          mostrar: (url) => {
            if (url) im.src = url;
            else im.removeAttribute('src');
            im.hidden = !url;
          },
          ocultar: () => void (im.hidden = true),
        },
        codigo: (texto, vacio) => {
          const e = tc.current;
          if (!e) return;
          if (e.textContent !== texto) e.textContent = texto;
          e.classList.toggle('vacio', vacio);
        },
      },
      mudoInicial.current,
    );
    visor.current = r;
    va.onloadedmetadata = () => r.metadatos(0);
    vb.onloadedmetadata = () => r.metadatos(1);
    va.onerror = () => r.falla(0, va.error?.code);
    vb.onerror = () => r.falla(1, vb.error?.code);
    au.onerror = () => r.fallaMic();
    m.ui.alMenu = (x: number, y: number) =>
      void emergente(
        itemsMenu(m, {
          aDiscurso: (archivos) => void cambiarADiscurso(m, archivos),
          deDiscursos: (archivos) => void quitarDiscursosDe(m, archivos),
          enlazar: (archivos) => void elegirAudioPara(m, archivos),
          quitarEnlace: (archivos) => void quitarEnlaces(m, archivos),
        }),
        x,
        y,
      );
    alineadores.add(m);
    m.avisar();
    return () => {
      alineadores.delete(m);
      for (const v of [va, vb, au]) {
        v.onloadedmetadata = null;
        v.onerror = null;
      }
      r.soltar();
      m.ui.alMenu = undefined;
      visor.current = undefined;
    };
  }, [m]);

  useEffect(() => void visor.current?.mudo(mudo), [mudo]);

  const t = textosPara(m.idioma).mesa;
  const v = t.visor;
  const r = visor.current;
  const pie = pieDe(m, { franjaDiscursos, exceso });
  const oido = indicadorOido(m, pie.piezas.length === 1 ? pie.piezas[0] : undefined);
  const jugando = m.ui.vel !== 0;
  const aviso = m.ui.aviso === 'falta' ? v.avisoFalta : m.ui.aviso === 'copia' ? v.avisoCopia : m.ui.aviso === 'sinVideo' ? v.avisoSinVideo : undefined;
  const tira = tiraAngulos(m, pie);

  return (
    <section id="visor" className={maximizado ? 'maxi' : undefined}>
      <div className="pant-m">
        <img ref={img} alt="" />
        <video ref={a} className="m-video" playsInline preload="auto" />
        <video ref={b} className="m-video" playsInline preload="auto" />
        <audio ref={mic} preload="auto" />
        {m.ui.vacio ? <div id="vVacio">{t.pantalla.visorVacio}</div> : null}
        {aviso ? (
          <div className="m-aviso" role="status" data-razon={String(m.ui.aviso)}>
            {aviso}
          </div>
        ) : null}
        <div id="angulos" className={tira ? 'ver' : undefined}>
          {tira ? <span className="rotulo-m">{v.mismoMomento}</span> : null}
          {tira?.angulos.map((q) => <BotonAngulo key={q.id} m={m} p={tira.p} q={q} visor={r} />)}
        </div>
        {m.alinear ? <PanelAlinear m={m} visor={r} /> : null}
        {maxi ? (
          <button type="button" className="btn-maxi" data-tip={maximizado ? t.pantalla.minimizar : t.pantalla.maximizar} aria-label={tituloDe(maximizado ? t.pantalla.minimizar : t.pantalla.maximizar)} onClick={maxi}>
            <Icono d={ICONOS.maxi} />
          </button>
        ) : null}
      </div>
      <div className="m-pie">
        <div id="vIzq">
          <BotonIcono tip={jugando ? v.pausa : v.play} icono={jugando ? ICONOS.pausa : ICONOS.play} onClick={() => (jugando ? r?.parar() : r?.play())} />
          <BotonIcono tip={mudo ? v.mudo : v.sonido} icono={mudo ? ICONOS.mudo : ICONOS.sonido} pulsado={!mudo} onClick={() => ponerMudo(!mudo)} />
          <BotonIcono tip={m.ui.skim ? v.skim : v.skimNo} icono={ICONOS.skim} clase={m.ui.skim ? 'm-on' : ''} pulsado={m.ui.skim} onClick={() => r?.skimming(!m.ui.skim)} />
          <BotonIcono
            tip={m.ui.ang ? v.ang : v.angNo}
            icono={ICONOS.ang}
            clase={m.ui.ang ? 'm-on' : ''}
            pulsado={m.ui.ang}
            onClick={() => {
              m.ui.ang = !m.ui.ang;
              m.toast(m.ui.ang ? 'angOn' : 'angOff');
              m.avisar();
            }}
          />
        </div>
        <div id="vInfo">
          <span className="nombre">{pie.nombre}</span>
          {pie.meta ? (
            <span className="meta">
              {pie.color ? <span className="punto" style={{ background: pie.color }} /> : null} {pie.meta}
            </span>
          ) : null}
          {pie.chip ? (
            <span className={`m-chip ${pie.chip.tono === 'verde' ? 'ok' : pie.chip.tono === 'oro' ? 'mano' : pie.chip.tono}`} data-tip={pie.chip.tip}>
              {pie.chip.icono ? <Icono d={ICONOS[pie.chip.icono]} /> : null}
              {pie.chip.texto}
            </span>
          ) : null}
          {pie.sumar ? (
            <span className="acc">
              <BotonPie b={pie.sumar} clase="m-sumar" onClick={() => m.aplicar(pie.piezas.filter((p) => m.dec.el.get(p.id) !== true).map((p) => p.id), true)} />
              <BotonPie b={pie.quitar!} clase="m-quitar" onClick={() => m.aplicar(pie.piezas.filter((p) => m.dec.el.get(p.id) === true).map((p) => p.id), false)} />
              <BotonPie b={pie.restablecer!} clase="m-restablecer" onClick={() => m.aplicar(pie.piezas.map((p) => p.id), undefined)} />
              {pie.aDiscurso ? <BotonPie b={pie.aDiscurso} clase="m-adiscurso" onClick={() => void cambiarADiscurso(m, pie.marcables)} /> : null}
              {pie.deDiscursos ? <BotonPie b={pie.deDiscursos} clase="m-dediscursos" onClick={() => void quitarDiscursosDe(m, pie.archivos)} /> : null}
            </span>
          ) : null}
        </div>
        <div id="vDer">
          {pie.enlazar ? (
            <BotonPie b={pie.enlazar} clase="m-enlazar" onClick={() => void elegirAudioPara(m, enlazables(m, pie.archivos).enlazar)} />
          ) : null}
          <span className={`m-oido${oido ? '' : ' vacio'}`} data-tip={oido ? v[oido] : undefined} data-oido={oido ?? ''}>
            {oido ? (
              <>
                <Icono d={oido === 'oidoMano' ? ICONOS.mano : oido === 'oidoMic' ? ICONOS.mic : ICONOS.camara} />
                {tituloDe(v[oido])}
              </>
            ) : null}
          </span>
          <span id="vTc" ref={tc} className="vacio" />
        </div>
      </div>
    </section>
  );
}

function BotonIcono({ tip, icono, onClick, clase, pulsado }: { tip: string; icono: string; onClick: () => void; clase?: string; pulsado?: boolean }) {
  return (
    <button type="button" className={`m-icono ${clase ?? ''}`.trim()} data-tip={tip} aria-label={tituloDe(tip)} aria-pressed={pulsado} onClick={onClick}>
      <Icono d={icono} />
    </button>
  );
}

function BotonAngulo({ m, p, q, visor }: { m: ModeloMesa; p: Plano; q: Plano; visor: ReproductorVisor | undefined }) {
  const v = textosPara(m.idioma).mesa.visor;
  const c = m.datos.archivos[q.a]?.c ?? 0;
  const modelo = m.datos.camaras[c]?.modelo;
  const dentro = m.dec.el.get(q.id) === true;
  const url = m.urlDe(q.m);
  // Its letter beside the name the user gave it, as the timeline's tip names a camera.
  const nombre = nombreCamara(m, c);
  const titulo = `${camaraTip(v.camaraAng(letra(c)), nombre)}${modelo && !nombre.includes(modelo) ? ` · ${modelo}` : ''}`;
  return (
    <button
      type="button"
      className={dentro ? 'el' : undefined}
      style={{ ['--tono' as string]: COLORES_CAMARA[c % 10] }}
      data-tip={`${titulo}|${v.angTip(dentro, m.dec.el.get(p.id) === true)}`}
      aria-label={titulo}
      onMouseEnter={() => visor?.verCuadro(cuadroAngulo(m, p, q), true)}
      onMouseLeave={() => visor?.bajoCabezal()}
      onClick={() => cambiarAngulo(m, p, q)}
    >
      {url ? <img src={url} alt="" /> : null}
      {letra(c)}
    </button>
  );
}

function PanelAlinear({ m, visor }: { m: ModeloMesa; visor: ReproductorVisor | undefined }) {
  const al = m.alinear as Alineacion;
  const v = textosPara(m.idioma).mesa.visor;
  const lienzo = useRef<HTMLCanvasElement>(null);
  const clip = m.datos.archivos[al.a]?.n ?? '';
  const { cuadros, segundos } = corrimientoAlinear(m, al);
  const titulo = v.alinear.titulo(nombreDe(al.audio), clip);

  useEffect(() => {
    let pedido = 0;
    const cuadro = () => {
      const c = lienzo.current;
      const ctx = c?.getContext('2d');
      const actual = m.alinear as Alineacion | undefined;
      if (c && ctx && actual) {
        const r = window.devicePixelRatio || 1;
        const w = Math.round(c.clientWidth * r);
        const h = Math.round(c.clientHeight * r);
        if (c.width !== w) c.width = w;
        if (c.height !== h) c.height = h;
        const ondas = actual.ondas as Ondas | undefined;
        let barras;
        if (ondas && Array.isArray(ondas.cam) && Array.isArray(ondas.audio)) {
          const ahora = visor?.ahora();
          const t = ahora && ahora.a === actual.a ? ahora.t : 0;
          barras = barrasOnda(ondas, t, actual.pos, Math.floor(w / (3 * r)));
        }
        pintarOndas(ctx, w, h, r, barras);
      }
      pedido = requestAnimationFrame(cuadro);
    };
    pedido = requestAnimationFrame(cuadro);
    return () => cancelAnimationFrame(pedido);
  }, [m, visor]);

  const paso = (n: number, tip: string) => (
    <button type="button" className="boton chico" data-tip={tip} aria-label={tituloDe(tip)} onClick={() => empujar(m, n)}>
      {tituloDe(tip)}
    </button>
  );
  const ondas = al.ondas as Ondas | undefined;
  return (
    <div className="m-alinear" role="group" aria-label={titulo}>
      <div className="m-alinear-cab">
        <strong>{titulo}</strong> · <span className="m-corrido">{v.alinear.corrido(cuadros, segundos)}</span>
      </div>
      <div className="m-ondas">
        <canvas ref={lienzo} style={{ width: '100%', height: '100%', display: 'block' }} />
        <span className="m-mitad" style={{ top: 4 }}>
          {v.alinear.camara}
        </span>
        <span className="m-mitad" style={{ bottom: 4 }}>
          {v.alinear.audio}
        </span>
        {al.sinOndas ? <span className="m-nota">{v.alinear.sinOndas}</span> : !ondas ? <span className="m-nota">{v.alinear.cargando}</span> : null}
      </div>
      <div className="m-botones">
        {paso(-10, v.alinear.atras10)}
        {paso(-1, v.alinear.atras1)}
        {paso(1, v.alinear.adelante1)}
        {paso(10, v.alinear.adelante10)}
        <button type="button" className="boton chico" data-tip={v.alinear.cancelar} onClick={() => cerrarAlineacion(m)}>
          {tituloDe(v.alinear.cancelar)}
        </button>
        <button type="button" className="boton chico oro" onClick={() => void usarAlineacion(m)}>
          {v.alinear.usar}
        </button>
      </div>
    </div>
  );
}

/** The busy and link failure banners over the timeline. */
export function BannersLinea({ modelo: m }: { modelo: ModeloMesa }): ReactNode {
  usarModelo(m);
  const v = textosPara(m.idioma).mesa.visor;
  const trabajo = bannerTrabajo(m);
  const fallo = bannerEnlace(m);
  return (
    <>
      {trabajo ? (
        <div id="tlTrabajo" role="status">
          <span className="girando" aria-hidden="true" /> <strong>{trabajo.titulo}</strong> <span className="t2">{trabajo.sub}</span>
        </div>
      ) : null}
      {fallo ? (
        <div id="tlEnlace" role="alert">
          <p>{fallo.texto}</p>
          <button type="button" className="boton chico" onClick={() => cerrarFallo(m)}>
            {v.enlace.cerrar}
          </button>{' '}
          {fallo.boton === 'otro' ? (
            <button
              type="button"
              className="boton chico oro"
              onClick={() => {
                const archivos = (m.enlaceFallido as Fallido | undefined)?.archivos ?? [];
                m.enlaceFallido = undefined;
                m.avisar();
                void elegirAudioPara(m, archivos);
              }}
            >
              {v.enlace.otro}
            </button>
          ) : (
            <button type="button" className="boton chico oro" onClick={() => empezarAlinear(m)}>
              {v.enlace.alinear}
            </button>
          )}
        </div>
      ) : null}
    </>
  );
}
