// The live view of a running analysis: the clip being read (playing in step with the engine, or its still picture
// with the people and faces found), the mosaic of the clips read at the same moment, the clip bar, the measures
// beside it, the strip of the last judged shots and the mode selector.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent as TeclaReact } from 'react';
import type { EventoVista, RegistroTrabajo } from '../../nucleo/trabajos.ts';
import { dobleEn } from '../../texts/index.ts';
import type { Idioma } from '../../texts/formatos.ts';
import { urlMedio } from '../../nucleo/puente.ts';
import { textoTiempo } from '../../workbench/tiempo.ts';
import {
  baseClip,
  cajaGirada,
  cajas,
  columnasMosaico,
  elegirMostrado,
  largoCorchete,
  MODOS_VISTA,
  nivelLuz,
  nivelMovimiento,
  recientes,
  seguirVideo,
  textoMotivo,
  urlVista,
  veredicto,
  type ModoVista,
  type Mostrado,
  type Seguimiento,
} from './ojos.ts';
import { useIdioma, useTextos } from '../../texts/contexto.ts';
import { conCifras } from '../../comun/cifras.tsx';

const num = (x: unknown): number | undefined => (typeof x === 'number' && Number.isFinite(x) ? x : undefined);

/** The record the main picture shows, kept across redraws so that parallel reads do not flicker. */
export function useMostrado(r: RegistroTrabajo | undefined): EventoVista | undefined {
  const mostrado = useRef<{ de?: RegistroTrabajo; ultimo?: EventoVista; m?: Mostrado }>({});
  const s = mostrado.current;
  if (s.de !== r) {
    s.de = r;
    s.ultimo = undefined;
    s.m = undefined;
  }
  if (r?.vista && r.vista !== s.ultimo) {
    s.ultimo = r.vista;
    s.m = elegirMostrado(s.m, r.vista, Date.now());
  }
  return s.m?.v;
}

function nombreEtapa(r: RegistroTrabajo, id: unknown, idioma: Idioma): string {
  const e = r.etapas.find((x) => x.id === id) ?? (r.etapa?.id === id ? r.etapa : undefined);
  return e?.nombre ? dobleEn(e.nombre, idioma) : typeof id === 'string' ? id : '';
}

const sinExtension = (x: unknown) => (typeof x === 'string' ? x.replace(/\.[^.]*$/, '') : '');

function Cargando() {
  const t = useTextos();
  return (
    <div className="visor-vacio centro">
      <span className="girando" /> {t.ojos.sinImagen}
    </div>
  );
}

/** The live video of a record: muted, looping unless a span is chosen, following the analysis by its speed. */
function VideoVivo({ v, url, caja, fallo, aspecto }: { v: EventoVista; url: string; caja: ReturnType<typeof cajaGirada>; fallo: () => void; aspecto: (a: number) => void }) {
  const ref = useRef<HTMLVideoElement>(null);
  const seguimiento = useRef<Seguimiento>({ velocidad: 1 });
  const alCargar = useRef<number | undefined>(undefined);
  useEffect(() => {
    const video = ref.current;
    if (!video) return;
    const paso = seguirVideo(seguimiento.current, v, Date.now(), video.currentTime || 0);
    seguimiento.current = paso.sig;
    if (paso.nuevo) {
      alCargar.current = paso.nuevo.inicio;
      video.src = url;
    } else if (paso.buscar !== undefined) {
      video.currentTime = paso.buscar;
    }
    video.playbackRate = paso.sig.velocidad;
    video.loop = !(num(v.entra) !== undefined && num(v.sale) !== undefined);
    void video.play()?.catch(() => {});
  }, [v, url]);
  const giro = num(v.rot) ?? 0;
  return (
    <video
      ref={ref}
      muted
      playsInline
      autoPlay
      style={giro ? { left: '50%', top: '50%', width: `${caja.ancho}%`, height: `${caja.alto}%`, transform: `translate(-50%, -50%) rotate(${giro}deg)` } : undefined}
      onLoadedMetadata={(e) => {
        const el = e.currentTarget;
        if (alCargar.current !== undefined) el.currentTime = alCargar.current;
        alCargar.current = undefined;
        if (el.videoWidth > 0 && el.videoHeight > 0) aspecto(el.videoWidth / el.videoHeight);
      }}
      onTimeUpdate={(e) => {
        const entra = num(v.entra);
        const sale = num(v.sale);
        if (entra !== undefined && sale !== undefined && e.currentTarget.currentTime >= sale) e.currentTarget.currentTime = entra;
      }}
      onError={fallo}
    />
  );
}

/** The corner marks of every box, in a 0..100 overlay. */
function Corchetes({ v }: { v: EventoVista }) {
  const trazos = (lista: [number, number, number, number][], clase: string) =>
    lista.map(([x0, y0, x1, y1], i) => {
      const [a, b, c, d] = [x0 * 100, y0 * 100, x1 * 100, y1 * 100];
      const l = largoCorchete(c - a);
      const path = `M${a} ${b + l}V${b}H${a + l}M${c - l} ${b}H${c}V${b + l}M${c} ${d - l}V${d}H${c - l}M${a + l} ${d}H${a}V${d - l}`;
      return <path key={`${clase}${i}`} className={clase} d={path} />;
    });
  return (
    <svg className="visor-lienzo" viewBox="0 0 100 100" preserveAspectRatio="none">
      {trazos(cajas(v.personas), 'caja-persona')}
      {trazos(cajas(v.caras), 'caja-cara')}
    </svg>
  );
}

/** The still picture of a record, framed at its aspect over a blurred copy, with its boxes. */
function Foto({ v }: { v: EventoVista }) {
  const url = urlVista(v);
  const [cargada, setCargada] = useState<{ url: string; aspecto: number; v: EventoVista } | undefined>();
  useEffect(() => {
    if (!url) return;
    const img = new Image();
    let vivo = true;
    img.onload = () => vivo && setCargada({ url, v, aspecto: img.naturalHeight > 0 ? img.naturalWidth / img.naturalHeight : 16 / 9 });
    img.src = url;
    return () => {
      vivo = false;
    };
    // The record travels with its picture: only a new address loads anew.
  }, [url]);
  // The last loaded picture stays up until the next one is ready.
  if (!cargada) return <Cargando />;
  return (
    <>
      <img className="visor-fondo" src={cargada.url} alt="" />
      <div className="visor-cuadro" style={{ ['--ar' as string]: String(cargada.aspecto) }}>
        <img src={cargada.url} alt={typeof cargada.v.archivo === 'string' ? cargada.v.archivo : ''} />
        <Corchetes v={cargada.v} />
      </div>
    </>
  );
}

/** A grid of the latest pictures of the clips being read, laid out for the largest pictures. */
export function Mosaico({ registros, clase }: { registros: EventoVista[]; clase: string }) {
  const ref = useRef<HTMLDivElement>(null);
  const [caja, setCaja] = useState<[number, number]>([16, 9]);
  const aspectos = useRef(new Map<string, number>());
  const [, setVersion] = useState(0);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const o = new ResizeObserver(() => {
      if (el.clientWidth > 0 && el.clientHeight > 0) setCaja([el.clientWidth, el.clientHeight]);
    });
    o.observe(el);
    return () => o.disconnect();
  }, []);
  if (!registros.length) return <Cargando />;
  const lista = registros.map((v) => aspectos.current.get(String(v.ruta))).filter((x): x is number => x !== undefined);
  const aspecto = lista.length ? lista.reduce((a, b) => a + b, 0) / lista.length : 16 / 9;
  const columnas = columnasMosaico(registros.length, caja[0], caja[1], aspecto);
  return (
    <div ref={ref} className={`mosaico ${clase}`} style={{ gridTemplateColumns: `repeat(${columnas}, minmax(0, 1fr))` }}>
      {registros.map((v) => (
        <figure className="mosaico-cuadro" key={String(v.ruta)}>
          <img
            src={urlVista(v)}
            alt=""
            onLoad={(e) => {
              const el = e.currentTarget;
              if (!el.naturalHeight) return;
              const a = el.naturalWidth / el.naturalHeight;
              const antes = aspectos.current.get(String(v.ruta));
              if (antes === undefined || Math.abs(antes - a) > 0.01) {
                aspectos.current.set(String(v.ruta), a);
                setVersion((n) => n + 1);
              }
            }}
            onError={(e) => (e.currentTarget.style.visibility = 'hidden')}
          />
          <figcaption className="pie-cuadro">{sinExtension(v.archivo)}</figcaption>
        </figure>
      ))}
    </div>
  );
}

/** The clip bar under the picture. */
function BaseClip({ v }: { v: EventoVista }) {
  const t = useTextos();
  const b = baseClip(t, v);
  return (
    <div className="visor-base">
      <span className="base-archivo" title={b.archivo}>
        {b.archivo}
      </span>
      {b.barra && (
        <div className="base-clip">
          {b.barra.afuera.map((s, i) => (
            <span key={`a${i}`} className="base-afuera" style={{ left: `${s.desde}%`, width: `${s.ancho}%` }} />
          ))}
          {b.barra.tramo && <span className="base-tramo" style={{ left: `${b.barra.tramo.desde}%`, width: `${b.barra.tramo.ancho}%` }} />}
          {b.barra.cortes.map((x, i) => (
            <span key={`c${i}`} className="base-corte" style={{ left: `${x}%` }} />
          ))}
          {b.barra.cabezal !== undefined && <span className="base-cabezal" style={{ left: `${b.barra.cabezal}%` }} />}
        </div>
      )}
      <span className="base-tiempo">{b.tiempo}</span>
    </div>
  );
}

/** The view section by mode (nothing in `apagada`). */
export function VistaViva({ r, modo, v }: { r: RegistroTrabajo; modo: ModoVista; v: EventoVista | undefined }) {
  const idioma = useIdioma();
  const [, setTic] = useState(0);
  const [aspecto, setAspecto] = useState(16 / 9);
  // Mosaic pictures leave after a while without events, so the view redraws on its own.
  useEffect(() => {
    if (modo !== 'varios' && modo !== 'ambos') return;
    const h = setInterval(() => setTic((n) => n + 1), 1000);
    return () => clearInterval(h);
  }, [modo]);
  if (modo === 'apagada') return null;
  const ahora = Date.now();
  if (modo === 'varios') {
    return (
      <section className="visor">
        <Mosaico registros={recientes(r.mosaico, ahora, 9)} clase="visor-mosaico" />
      </section>
    );
  }
  const ruta = typeof v?.ruta === 'string' ? v.ruta : undefined;
  const fallidos = (r.fallidos ??= new Set());
  const url = ruta && !fallidos.has(ruta) ? urlMedio(ruta) : '';
  // A path the page cannot play (no media server, or a format it cannot decode) shows its still pictures.
  if (ruta && !url) fallidos.add(ruta);
  const fallo = () => {
    if (ruta) fallidos.add(ruta);
    setTic((n) => n + 1);
  };
  const caja = cajaGirada(v?.rot, aspecto);
  return (
    <section className="visor">
      <div className="visor-img">
        {!v ? (
          <Cargando />
        ) : url ? (
          <>
            <div className={`visor-cuadro${caja.girado ? ' girado' : ''}`} style={{ ['--ar' as string]: String(caja.ar) }}>
              <VideoVivo v={v} url={url} caja={caja} fallo={fallo} aspecto={setAspecto} />
            </div>
            <span className="visor-rotulo">{nombreEtapa(r, v.etapa, idioma)}</span>
            {typeof v.palabras === 'string' && v.palabras && <span className="visor-subtitulo">{v.palabras}</span>}
          </>
        ) : (
          <Foto key={String(v.ruta ?? '')} v={v} />
        )}
      </div>
      {modo === 'ambos' && <Mosaico registros={recientes(r.mosaico, ahora, 6, ruta)} clase="segundo" />}
      {v && <BaseClip v={v} />}
    </section>
  );
}

/** The measures of the shown record. */
export function Mide({ v }: { v: EventoVista | undefined }) {
  const t = useTextos();
  if (!v) return null;
  const medidas = v.medidas && typeof v.medidas === 'object' ? (v.medidas as Record<string, unknown>) : {};
  const m = num(medidas.movimiento);
  const b = num(medidas.brillo);
  const caras = Array.isArray(v.caras) ? v.caras.length : 0;
  const personas = Array.isArray(v.personas) ? v.personas.length : undefined;
  const giro = num(v.giro);
  const cortes = num(v.cortes);
  const pos = num(v.t);
  const ver = veredicto(t, v);
  return (
    <div className="mide">
      <div className="mide-titulo">{t.ojos.mirando}</div>
      <div className="t3 mide-archivo">
        {typeof v.archivo === 'string' ? v.archivo : ''}
        {pos !== undefined && ` · ${textoTiempo(pos, false)}`}
      </div>
      {m !== undefined && (
        <div className={`dato${nivelMovimiento(m) === 3 ? ' mal' : ''}`}>
          <span>{t.ojos.movimiento}</span>
          <span>{t.ojos.mov[nivelMovimiento(m)]}</span>
        </div>
      )}
      {b !== undefined && (
        <div className={`dato${nivelLuz(b) !== 1 ? ' mal' : ''}`}>
          <span>{t.ojos.brillo}</span>
          <span>{t.ojos.luz[nivelLuz(b)]}</span>
        </div>
      )}
      {caras > 0 && <div className="dato">{t.ojos.caras(caras)}</div>}
      {personas !== undefined && <div className="dato">{personas > 0 ? t.ojos.personas(personas) : t.ojos.nadie}</div>}
      {giro !== undefined && giro !== 0 && <div className="dato">{t.ojos.giro(giro)}</div>}
      {cortes !== undefined && <div className="dato">{t.ojos.cortes(cortes)}</div>}
      {typeof v.idioma === 'string' && v.idioma && (
        <div className="dato">
          <span>{t.ojos.idioma}</span>
          <span>{v.idioma.toUpperCase()}</span>
        </div>
      )}
      {ver && (
        <div className={`dato veredicto ${ver.si ? 'si' : 'no'}`}>
          <span>{t.ojos.calidad}</span>
          <span>
            <Marca si={ver.si} chica /> {ver.texto}
          </span>
        </div>
      )}
    </div>
  );
}

function Marca({ si, chica }: { si: boolean; chica?: boolean }) {
  return si ? (
    <svg className={`marca-lapiz${chica ? ' chica' : ''}`} viewBox="0 0 100 100" preserveAspectRatio="none" aria-hidden="true">
      <ellipse cx="50" cy="50" rx="47" ry="44" pathLength={1} />
    </svg>
  ) : (
    <svg className={`marca-cruz${chica ? ' chica' : ''}`} viewBox="0 0 100 100" preserveAspectRatio="none" aria-hidden="true">
      <path d="M8 8L92 92" pathLength={1} />
      <path d="M92 8L8 92" pathLength={1} />
    </svg>
  );
}

/** The strip of the last judged shots, the newest first. */
export function HojaJuzgados({ r }: { r: RegistroTrabajo }) {
  const t = useTextos();
  if (!r.hoja.length) return null;
  const lista = [...r.hoja].reverse();
  return (
    <div className="hoja">
      <div className="hoja-titulo">
        {t.ojos.hoja} <span className="t3">{t.ojos.ultimos(r.hoja.length)}</span>
      </div>
      <div className="hoja-tira">
        {lista.map((v, i) => (
          <figure
            key={String(v.n ?? i)}
            className={`hoja-cuadro${v.marca === 'no' ? ' no' : ''}${i === 0 ? ' nuevo' : ''}`}
            title={v.marca === 'no' ? textoMotivo(t, v.motivo) : typeof v.archivo === 'string' ? v.archivo : ''}
          >
            <img src={urlVista(v)} alt="" onError={(e) => (e.currentTarget.style.display = 'none')} />
            <Marca si={v.marca === 'si'} />
          </figure>
        ))}
      </div>
    </div>
  );
}

/** The view mode: a radio group whose arrow keys move and choose at once, with the chosen mode's cost. */
export function SelectorModo({ modo, poner }: { modo: ModoVista; poner: (m: ModoVista) => void }) {
  const t = useTextos();
  const refs = useRef<(HTMLButtonElement | null)[]>([]);
  const tecla = (e: TeclaReact, i: number) => {
    const d = e.key === 'ArrowRight' || e.key === 'ArrowDown' ? 1 : e.key === 'ArrowLeft' || e.key === 'ArrowUp' ? -1 : 0;
    if (!d) return;
    e.preventDefault();
    const j = (i + d + MODOS_VISTA.length) % MODOS_VISTA.length;
    poner(MODOS_VISTA[j]);
    refs.current[j]?.focus();
  };
  return (
    <div className="modo-vista">
      <div className="opciones" role="radiogroup" aria-label={t.ojos.vista} title={t.ojos.modoAyuda} data-info={t.ojos.modoAyuda}>
        {MODOS_VISTA.map((m, i) => (
          <button
            key={m}
            ref={(el) => void (refs.current[i] = el)}
            role="radio"
            aria-checked={modo === m}
            tabIndex={modo === m ? 0 : -1}
            className={`opcion${modo === m ? ' on' : ''}`}
            data-modo={m}
            onClick={() => poner(m)}
            onKeyDown={(e) => tecla(e, i)}
          >
            {t.ojos.modos[m]}
          </button>
        ))}
      </div>
      <p className="t3 costo">{conCifras(t.ojos.costo[modo])}</p>
    </div>
  );
}
