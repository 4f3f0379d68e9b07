// The shot viewer the contact sheet opens: the shot played in a loop from its whole file, the clip's scrub line
// painted from the frame strips of the `cuadros` job while dragging, and the loader of those strips.
import { useCallback, useEffect, useRef, useState, type PointerEvent as EventoPuntero } from 'react';
import { conValor, controlarTrabajo, idDeTrabajo, iniciarTrabajo, urlMedio } from '../../nucleo/puente.ts';
import {
  rutaMiniatura,
  type ItemHoja,
  type OtroTramo,
} from './corte.ts';
import { AlmacenCuadros, cajaGirada, type Medios } from './cuadros.ts';
import { useTextos } from '../../texts/contexto.ts';
import { textoTiempo } from '../../workbench/tiempo.ts';
import { conCifras } from '../../comun/cifras.tsx';

interface Imagen {
  img: HTMLImageElement;
  url: string;
}

const MEDIOS_PAGINA: Medios<Imagen> = {
  async traer(archivo) {
    const u = urlMedio(archivo);
    if (!u) throw new Error('sin medios');
    const r = await fetch(u);
    if (!r.ok) throw new Error(String(r.status));
    return new Uint8Array(await r.arrayBuffer());
  },
  imagen(datos) {
    const url = URL.createObjectURL(new Blob([datos as Uint8Array<ArrayBuffer>], { type: 'image/jpeg' }));
    const img = new Image();
    return new Promise((listo, fallo) => {
      img.onload = () => listo({ img, url });
      img.onerror = () => (URL.revokeObjectURL(url), fallo(new Error('imagen')));
      img.src = url;
    });
  },
  decodificar: (x) => x.img.decode(),
  soltar: (x) => URL.revokeObjectURL(x.url),
};

/** The frame loader of the shown clip: the `cuadros` job, its strips into a store, cancelled on close. */
function useCuadros(dir: string, ruta: string, giro: number, centro: number): AlmacenCuadros<Imagen> | undefined {
  const [almacen, setAlmacen] = useState<AlmacenCuadros<Imagen>>();
  useEffect(() => {
    const a = new AlmacenCuadros<Imagen>(centro, MEDIOS_PAGINA);
    setAlmacen(a);
    const id = idDeTrabajo('cuadros-');
    let cerrado = false;
    let termino = false;
    let dejar: (() => void) | undefined;
    void iniciarTrabajo(id, ['cuadros', '--proyecto', dir, conValor('--video', ruta), '--giro', String(giro), '--centro', String(centro)], (e) => {
      if (cerrado) return;
      if (e.tipo === 'fin') {
        termino = true;
        dejar?.();
      } else a.evento(e);
    }).then(
      (d) => {
        dejar = d;
        if (cerrado) {
          d();
          void controlarTrabajo(id, 'cancelar').catch(() => {});
        } else if (termino) d();
      },
      () => {},
    );
    return () => {
      cerrado = true;
      a.cerrar();
      if (!termino && dejar) {
        void controlarTrabajo(id, 'cancelar').catch(() => {});
        dejar();
      }
    };
  }, [dir, ruta, giro, centro]);
  return almacen;
}

export interface PropsVisor {
  dir: string;
  item: ItemHoja;
  motivo: string;
  lugar: number;
  cuantos: number;
  otros: OtroTramo[];
  cerrar: () => void;
  ir: (paso: 1 | -1) => void;
  tituloTramo: (o: OtroTramo) => string;
  abrir: (clave: string) => void;
}

/** The shot viewer: the shot played in a loop from the whole file, and the clip's scrub line under it. */
export function VisorPlano(p: PropsVisor) {
  const t = useTextos();
  const { dir, item } = p;
  const video = useRef<HTMLVideoElement>(null);
  const [url] = useState(() => urlMedio(item.ruta));
  const [fallo, setFallo] = useState(false);
  const [dur, setDur] = useState(0);
  const [tam, setTam] = useState<{ w: number; h: number }>();
  const [reproduciendo, setReproduciendo] = useState(true);
  const suelto = useRef(false);
  const giro = item.giro ?? 0;
  const centro = (item.inicio + item.fin) / 2;
  const almacen = useCuadros(dir, item.ruta, giro, centro);
  const { cerrar, ir } = p;

  useEffect(() => {
    suelto.current = false;
  }, [item.clave]);

  useEffect(() => {
    const tecla = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        cerrar();
      } else if (e.key === ' ') {
        e.preventDefault();
        const v = video.current;
        if (v) void (v.paused ? v.play().catch(() => {}) : v.pause());
      } else if (e.key === 'ArrowRight') ir(1);
      else if (e.key === 'ArrowLeft') ir(-1);
    };
    window.addEventListener('keydown', tecla, true);
    return () => window.removeEventListener('keydown', tecla, true);
  }, [cerrar, ir]);

  // The loop: reaching the shot's end, or the file's, goes back to its start, until the user let go outside it.
  useEffect(() => {
    let id = 0;
    const cada = () => {
      const v = video.current;
      if (v && !v.paused && !suelto.current && v.currentTime >= item.fin) v.currentTime = item.inicio;
      id = requestAnimationFrame(cada);
    };
    id = requestAnimationFrame(cada);
    return () => cancelAnimationFrame(id);
  }, [item.inicio, item.fin]);

  // The web views of this build turn a video by its file's display matrix themselves (a quarter turn then reports a
  // portrait size); the turn is added here only for a player that left a quarter-turned clip landscape.
  const cuarto = tam ? (((giro % 180) + 180) % 180 === 90 && tam.w > tam.h) : false;
  const caja = tam ? cajaGirada(tam.w, tam.h, cuarto ? giro : 0) : undefined;
  const aspecto = caja?.aspecto ?? 16 / 9;
  const sinVideo = !url || fallo;
  const miniatura = rutaMiniatura(dir, item.miniatura);
  const nombre = item.archivo;
  return (
    <div className="lightbox visor-plano" role="dialog" aria-modal="true" aria-label={nombre} onMouseDown={(e) => e.target === e.currentTarget && cerrar()}>
      <button className="lightbox-flecha izq" aria-label={t.hoja.anterior} title={`${t.hoja.anterior} (←)`} onClick={() => ir(-1)}>
        ‹
      </button>
      <div className="lightbox-caja">
        <div className="visor-cuadro" style={{ position: 'relative', aspectRatio: String(aspecto), width: `min(100%, calc(min(70vh / var(--zoom), 640px) * ${aspecto}))`, margin: '0 auto', background: '#050506' }}>
          {sinVideo ? (
            miniatura && <img className="lightbox-video" src={urlMedio(miniatura)} alt="" style={{ width: '100%', height: '100%', objectFit: 'contain' }} />
          ) : (
            <video
              ref={video}
              className="lightbox-video"
              src={url}
              autoPlay
              playsInline
              onLoadedMetadata={(e) => {
                const v = e.currentTarget;
                setDur(Number.isFinite(v.duration) ? v.duration : 0);
                setTam({ w: v.videoWidth, h: v.videoHeight });
                v.currentTime = item.inicio;
              }}
              onEnded={(e) => {
                if (suelto.current) return;
                e.currentTarget.currentTime = item.inicio;
                void e.currentTarget.play().catch(() => {});
              }}
              onPlay={() => setReproduciendo(true)}
              onPause={() => setReproduciendo(false)}
              onError={() => setFallo(true)}
              style={
                cuarto && caja
                  ? { position: 'absolute', left: '50%', top: '50%', width: `${100 / caja.aspecto}%`, height: `${caja.aspecto * 100}%`, transform: `translate(-50%, -50%) rotate(${giro}deg)`, maxHeight: 'none' }
                  : { width: '100%', height: '100%' }
              }
            />
          )}
          {!sinVideo && <canvas className="visor-lienzo" style={{ position: 'absolute', inset: 0, width: '100%', height: '100%', objectFit: 'contain', display: 'none', pointerEvents: 'none' }} />}
        </div>
        {!sinVideo && dur > 0 && (
          <LineaPlano
            video={video}
            dur={dur}
            item={item}
            otros={p.otros}
            almacen={almacen}
            reproduciendo={reproduciendo}
            tituloTramo={p.tituloTramo}
            abrir={p.abrir}
            soltado={(tiempo) => {
              suelto.current = tiempo < item.inicio || tiempo > item.fin;
            }}
          />
        )}
        <div className="lightbox-pie">
          <div className="fila-botones t2">
            {item.elegido ? <span className="plano-orden-texto">{item.orden}</span> : <span aria-hidden="true">✕</span>}
            <span>
              {nombre} · {item.camara}
            </span>
            <span className="t3">
              {textoTiempo(item.inicio)} – {textoTiempo(item.fin)}
              {p.motivo && conCifras(` · ${p.motivo}`)}
            </span>
            <span className="t3">{t.hoja.posicion(p.lugar + 1, p.cuantos)}</span>
            <button className="boton leve chico" onClick={cerrar}>
              {t.hoja.cerrar} <span className="atajo">esc</span>
            </button>
          </div>
        </div>
      </div>
      <button className="lightbox-flecha der" aria-label={t.hoja.siguiente} title={`${t.hoja.siguiente} (→)`} onClick={() => ir(1)}>
        ›
      </button>
    </div>
  );
}

interface PropsLinea {
  video: React.RefObject<HTMLVideoElement | null>;
  dur: number;
  item: ItemHoja;
  otros: OtroTramo[];
  almacen: AlmacenCuadros<Imagen> | undefined;
  reproduciendo: boolean;
  tituloTramo: (o: OtroTramo) => string;
  abrir: (clave: string) => void;
  soltado: (tiempo: number) => void;
}

/** The clip's scrub line: strip frames painted while dragging, one video seek at a time, the exact seek on release. */
export function LineaPlano(p: PropsLinea) {
  const t = useTextos();
  const { video, dur, item, almacen } = p;
  const barra = useRef<HTMLDivElement>(null);
  const cabeza = useRef<HTMLDivElement>(null);
  const [segundo, setSegundo] = useState(Math.floor(item.inicio));
  const estado = useRef({ arrastre: false, eraPlay: false, buscando: false, espera: undefined as number | undefined, fija: false });
  const lienzo = () => barra.current?.closest('.lightbox-caja')?.querySelector<HTMLCanvasElement>('canvas.visor-lienzo') ?? null;

  const ponerCabeza = useCallback(
    (tiempo: number) => {
      if (cabeza.current) cabeza.current.style.left = `${(tiempo / dur) * 100}%`;
      setSegundo((s) => (Math.floor(tiempo) === s ? s : Math.floor(tiempo)));
    },
    [dur],
  );

  const buscar = useCallback(
    (tiempo: number) => {
      const v = video.current;
      if (!v) return;
      const s = estado.current;
      if (s.buscando) {
        s.espera = tiempo;
        return;
      }
      s.buscando = true;
      v.currentTime = tiempo;
    },
    [video],
  );

  useEffect(() => {
    const v = video.current;
    if (!v) return;
    const alBuscar = () => {
      const s = estado.current;
      s.buscando = false;
      if (s.espera !== undefined) {
        const x = s.espera;
        s.espera = undefined;
        buscar(x);
        return;
      }
      if (!s.arrastre) {
        s.fija = false;
        const c = lienzo();
        if (c) c.style.display = 'none';
      }
    };
    v.addEventListener('seeked', alBuscar);
    return () => v.removeEventListener('seeked', alBuscar);
  }, [video, buscar]);

  // Outside a drag the head follows the video.
  useEffect(() => {
    let id = 0;
    const cada = () => {
      const v = video.current;
      if (v && !estado.current.arrastre && !estado.current.fija) ponerCabeza(v.currentTime);
      id = requestAnimationFrame(cada);
    };
    id = requestAnimationFrame(cada);
    return () => cancelAnimationFrame(id);
  }, [video, ponerCabeza]);

  const pintar = (tiempo: number): boolean => {
    const img = almacen?.cuadro(tiempo);
    const c = lienzo();
    if (!img || !c) return false;
    if (c.width !== img.img.naturalWidth || c.height !== img.img.naturalHeight) {
      c.width = img.img.naturalWidth;
      c.height = img.img.naturalHeight;
    }
    c.getContext('2d')?.drawImage(img.img, 0, 0);
    c.style.display = 'block';
    return true;
  };

  const mover = (tiempo: number, final: boolean) => {
    almacen?.preparar(tiempo);
    ponerCabeza(tiempo);
    if (final) {
      estado.current.fija = true;
      buscar(tiempo);
      return;
    }
    if (!pintar(tiempo)) {
      const c = lienzo();
      if (c) c.style.display = 'none';
      buscar(tiempo);
    }
  };

  const tiempoDe = (e: EventoPuntero<HTMLDivElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    return Math.min(dur, Math.max(0, ((e.clientX - r.left) / (r.width || 1)) * dur));
  };

  return (
    <div className="linea">
      <button
        className="linea-play"
        aria-label={p.reproduciendo ? t.hoja.pausar : t.hoja.reproducir}
        title={`${p.reproduciendo ? t.hoja.pausar : t.hoja.reproducir} (${t.hoja.espacio})`}
        onClick={() => {
          const v = video.current;
          if (v) void (v.paused ? v.play().catch(() => {}) : v.pause());
        }}
      >
        {p.reproduciendo ? '❚❚' : '▶'}
      </button>
      <div
        ref={barra}
        className="linea-barra"
        role="slider"
        aria-label={t.hoja.linea}
        aria-valuemin={0}
        aria-valuemax={Math.floor(dur)}
        aria-valuenow={segundo}
        tabIndex={0}
        onPointerDown={(e) => {
          if ((e.target as Element).closest('.linea-zona.otro')) return;
          e.currentTarget.setPointerCapture(e.pointerId);
          const v = video.current;
          estado.current.arrastre = true;
          estado.current.eraPlay = !!v && !v.paused;
          v?.pause();
          mover(tiempoDe(e), false);
        }}
        onPointerMove={(e) => {
          if (estado.current.arrastre && e.currentTarget.hasPointerCapture(e.pointerId)) mover(tiempoDe(e), false);
        }}
        onPointerUp={(e) => {
          if (!estado.current.arrastre) return;
          const tiempo = tiempoDe(e);
          pintar(tiempo);
          estado.current.arrastre = false;
          if (estado.current.eraPlay) void video.current?.play().catch(() => {});
          mover(tiempo, true);
          p.soltado(tiempo);
        }}
      >
        <div className="linea-pista" />
        <div className={`linea-tramo${item.elegido ? '' : ' rechazado'}`} style={{ left: `${(item.inicio / dur) * 100}%`, width: `${((item.fin - item.inicio) / dur) * 100}%` }} />
        {p.otros.map((o) => (
          <button
            key={o.clave}
            className={`linea-zona otro${o.elegido ? ' dentro' : ''}`}
            style={{ left: `${(o.inicio / dur) * 100}%`, width: `${((o.fin - o.inicio) / dur) * 100}%`, padding: 0, border: 0, background: 'transparent' }}
            title={`${p.tituloTramo(o)} · ${textoTiempo(o.inicio)}–${textoTiempo(o.fin)}`}
            onClick={() => p.abrir(o.clave)}
          />
        ))}
        <div ref={cabeza} className="linea-cabeza" />
      </div>
      <span className="t3 numeros linea-tiempo">
        {textoTiempo(segundo)} / {textoTiempo(dur)}
      </span>
    </div>
  );
}
