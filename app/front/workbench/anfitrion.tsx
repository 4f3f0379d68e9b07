// Step `mesa` until the workbench screen is in: the project's model wired to its change queue (controls and pins
// saved through the settle), a summary of what the model holds and the last notice.
import { useEffect, useReducer, useRef, useState } from 'react';
import type { ColaCambios } from '../cola.ts';
import { urlMedio } from '../puente.ts';
import { textoDe, textosPara } from '../texts/index.ts';
import { asentarCambios } from './asentar.ts';
import { guardadorRelojes } from './relojes.ts';
import type { ModeloMesa } from './modelo.ts';
import type { RegistroMesas } from './registro.ts';
import { ajustar } from './geometria.ts';
import { BucleMesa } from './bucle.ts';
import { ejecutar, normalizarTecla } from './teclas.ts';
import { Pintor } from './pintar.ts';
import { conectarPuntero } from './puntero.ts';
import type { ReproductorVisor } from './reproductor.ts';
import { BannersLinea, Visor } from './visor.tsx';
import { cambiarPrefs, prefs } from '../preferencias.ts';
import { cargarVistos, leerRecuerdo, memoriaMesa, restaurar } from './memoria.ts';
import * as discursos from './discursos.ts';
import * as enlaces from './enlaces.ts';
import * as geometria from './geometria.ts';
import * as relojes from './relojes.ts';
import { PanelRelojes } from './panelRelojes.tsx';
import { PanelRevisar } from './panelRevisar.tsx';
import { PanelDiscursos } from './panelDiscursos.tsx';
import { PanelClips } from './panelClips.tsx';
import { PanelCorte } from './panelCorte.tsx';
import { useServicios } from '../raiz.tsx';
import { PanelBuscar } from './panelBuscar.tsx';
import { analisisDe } from './buscar.ts';

/** In bridge mode the page's test handle also carries the workbench's operations, which browser tests drive. */
function exponerOperaciones(): void {
  const w = window as Window & { webkit?: { messageHandlers?: { corvelle?: unknown } }; __corvelle?: Record<string, unknown> };
  if (w.webkit?.messageHandlers?.corvelle) return;
  w.__corvelle = { ...w.__corvelle, mesa: { discursos, enlaces, geometria, relojes } };
}

/** Models shown since the page started: the memory is read only on a model's first show. */
const mostrados = new WeakSet<ModeloMesa>();

/** Runs the frame loop over both canvases of a model, with the pointer attached. */
function usarLienzos(modelo: ModeloMesa | undefined) {
  const principal = useRef<HTMLCanvasElement>(null);
  const vista = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    if (!modelo) return;
    let bucle: BucleMesa | undefined = undefined;
    const pintor = new Pintor({
      imagen: (url, listo) => {
        const i = new Image();
        i.onload = listo;
        i.src = url;
        return i;
      },
      bytes: async (url) => {
        const r = await fetch(url);
        if (!r.ok) throw new Error(String(r.status));
        return new Uint8Array(await r.arrayBuffer());
      },
      ahora: () => Date.now(),
      repintar: () => bucle?.marcar(),
    });
    bucle = new BucleMesa(modelo, principal.current, vista.current, {
      pintor,
      proporcion: () => window.devicePixelRatio || 1,
      movimientoReducido: () => window.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false,
    });
    const b = bucle;
    b.tam();
    ajustar(modelo);
    modelo.ui.largoAjustado = modelo.largoTotal();
    const medida = new ResizeObserver(() => b.tam());
    for (const l of [principal.current, vista.current]) if (l) medida.observe(l);
    b.iniciar();
    const deja = modelo.suscribir(() => b.marcar());
    const soltarPuntero = principal.current ? conectarPuntero(principal.current, vista.current, modelo, {
          mostrar: (t, cam) => {
            const v = modelo.ui.visor as ReproductorVisor | undefined;
            // Leaving the canvas asks for the playhead's frame: shown without sound.
            if (modelo.hover === undefined && cam === undefined && t === modelo.cabezal) v?.bajoCabezal();
            else v?.skimEn(t, cam, modelo.hover);
          },
          menu: (_p, x, y) => (modelo.ui.alMenu as ((x: number, y: number) => void) | undefined)?.(x, y),
        })
      : undefined;
    // The workbench's keys, ahead of the page's own (a handled key's default is prevented).
    const teclas = (e: KeyboardEvent) => {
      const t = normalizarTecla(e);
      if (t && ejecutar(modelo, t.accion)) {
        e.preventDefault();
        e.stopPropagation();
      }
    };
    window.addEventListener('keydown', teclas, true);
    return () => {
      window.removeEventListener('keydown', teclas, true);
      deja();
      medida.disconnect();
      soltarPuntero?.();
      b.soltar();
    };
  }, [modelo]);
  return { principal, vista };
}

/** The settles of a model, made once per model so every caller shares their timers. */
const settles = new WeakMap<ModeloMesa, { tarde: ReturnType<typeof asentarCambios>; ya: ReturnType<typeof asentarCambios> }>();

/** Wires a model's edit hooks to the project's queue; answers the function that leaves them inert. */
export function conectarModelo(modelo: ModeloMesa, cola: ColaCambios, avisar: (clave: string, valores: unknown[]) => void): () => void {
  let s = settles.get(modelo);
  if (!s) settles.set(modelo, (s = { tarde: asentarCambios(modelo, cola, 700), ya: asentarCambios(modelo, cola, 0) }));
  const { tarde, ya } = s;
  modelo.toast = (clave, ...valores) => avisar(clave, valores);
  modelo.alFijar = (cambios) => {
    cola.fijar(cambios);
    void tarde();
  };
  modelo.alAjustes = () => void tarde();
  modelo.alDiscurso = (d) => void ya(d);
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
    modelo.toast = () => {};
    modelo.alFijar = () => {};
    modelo.alAjustes = () => {};
    modelo.alDiscurso = () => {};
    modelo.alManual = () => undefined;
    modelo.alEnlace = () => undefined;
    modelo.alOndas = () => Promise.reject(new Error('sin motor'));
    modelo.ui.alReloj = undefined;
    modelo.ui.alHora = undefined;
  };
}

interface Props {
  dir: string;
  registro: RegistroMesas;
  cola: ColaCambios;
  idioma: 'es' | 'en';
  /** The notice line the root gives the workbench (the missing-disk banner). */
  aviso?: { titulo: string; sub: string; botones?: { texto: string; accion: () => void }[] };
  /** The project's current job record, when there is one. */
  trabajo?: { id: string; comando: string; fin?: unknown };
}

export function AnfitrionMesa({ dir, registro, cola, idioma, aviso: linea, trabajo }: Props) {
  const [, redibujar] = useReducer((n: number) => n + 1, 0);
  const [aviso, setAviso] = useState<{ texto: string; n: number }>();
  const [mudo, setMudo] = useState(() => prefs().visorMudo);
  const modelo = registro.get(dir);
  const lienzos = usarLienzos(modelo);
  const { confirmar, reanalizar: reanalizarDir } = useServicios();
  const reanalizar = reanalizarDir && (() => void reanalizarDir(dir));
  const [anchoClips, setAnchoClips] = useState(260);
  useEffect(exponerOperaciones, []);

  useEffect(() => registro.alCambiar((d) => d === dir && redibujar()), [registro, dir]);
  useEffect(() => {
    if (!registro.cargada(dir)) void registro.cargar(dir);
  }, [registro, dir]);
  useEffect(() => {
    if (!modelo) return;
    modelo.idioma = idioma;
    modelo.ui.carpeta = dir;
    modelo.ui.url = urlMedio;
    const deja = conectarModelo(modelo, cola, (clave, valores) => {
      const texto = textoDe(textosPara(modelo.idioma), `mesa.toast.${clave}`, ...valores);
      setAviso((x) => ({ texto, n: (x?.n ?? 0) + 1 }));
    });
    const sinOir = modelo.suscribir(redibujar);
    return () => {
      sinOir();
      deja();
    };
  }, [modelo, cola, idioma]);
  useEffect(() => {
    if (!modelo) return;
    if (!mostrados.has(modelo)) {
      mostrados.add(modelo);
      cargarVistos(modelo, dir);
      if (restaurar(modelo, leerRecuerdo(dir))) modelo.toast('seguiste');
    }
    const memoria = memoriaMesa(
      modelo,
      dir,
      {
        ahora: () => Date.now(),
        cada: (ms, f) => {
          const id = setInterval(f, ms);
          return () => clearInterval(id);
        },
        activa: () => document.visibilityState === 'visible' && document.hasFocus(),
      },
      () => modelo.datos.archivos.reduce((s, a) => s + (a.d ?? 0), 0),
    );
    const eventos = ['pointerdown', 'pointermove', 'keydown', 'wheel'] as const;
    for (const e of eventos) window.addEventListener(e, memoria.actividad, { passive: true });
    return () => {
      for (const e of eventos) window.removeEventListener(e, memoria.actividad);
      memoria.cerrar();
    };
  }, [modelo, dir]);

  if (!modelo) return <section className="pantalla mesa-minima" data-cargada="no" />;
  const d = modelo.dec;
  return (
    <section className="pantalla mesa-minima" data-cargada="si" data-rev={modelo.datos.rev}>
      {linea && (
        <div className="m-linea-aviso discreto" role="alert">
          <b>{linea.titulo}</b> <span className="t3">{linea.sub}</span>
          {linea.botones?.map((b) => (
            <button key={b.texto} className="boton gris chico" onClick={b.accion}>
              {b.texto}
            </button>
          ))}
        </div>
      )}
      <div className="tarjeta" style={{ padding: 16 }}>
        <pre className="chico t2" style={{ whiteSpace: 'pre-wrap', userSelect: 'text' }}>
          {JSON.stringify(
            {
              rev: modelo.datos.rev,
              planos: modelo.datos.planos.length,
              dentro: d.conteo,
              fuera: d.nFuera,
              aj: modelo.aj,
              confirmando: modelo.ui.confirmando,
              sinAsentar: modelo.ui.sinAsentar,
            },
            null,
            2,
          )}
        </pre>
      </div>
      <div className="mesa" style={{ position: 'relative', display: 'block', width: 1200 }}>
        <canvas ref={lienzos.principal} className="m-lienzo" width={1200} height={410} style={{ width: 1200, height: 410 }} />
        <BannersLinea modelo={modelo} />
      </div>
      <canvas ref={lienzos.vista} className="m-vista" width={1200} height={22} style={{ width: 1200, height: 22 }} />
      <PanelRelojes modelo={modelo} />
      <PanelRevisar modelo={modelo} reanalizar={reanalizar} />
      <PanelDiscursos modelo={modelo} mudo={mudo} />
      <div className="mesa" style={{ display: 'block', height: 'auto' }}>
        <div style={{ position: 'relative', display: 'grid', width: 720, height: 380 }}>
          <Visor modelo={modelo} mudo={mudo} ponerMudo={(v) => setMudo(cambiarPrefs({ visorMudo: v }).visorMudo)} />
        </div>
      </div>
      <PanelBuscar modelo={modelo} dicho={cola.dicho} reanalizar={reanalizar} {...analisisDe(dir, trabajo)} />
      <div className="aviso-mesa" role="status" data-n={aviso?.n ?? 0}>
        {aviso?.texto}
      </div>
      <div className="mesa" style={{ display: 'flex', gap: 8, height: 640, flex: 'none' }}>
        <div style={{ width: anchoClips, flex: 'none', display: 'flex', flexDirection: 'column' }}>
          <PanelClips modelo={modelo} idioma={idioma} alDetalles={() => setAnchoClips((w) => (w >= 330 ? 260 : 900))} />
        </div>
        <div style={{ width: 340, flex: 'none', display: 'flex', flexDirection: 'column' }}>
          <PanelCorte modelo={modelo} idioma={idioma} asentar={() => void settles.get(modelo)?.tarde()} confirmar={confirmar} />
        </div>
      </div>
    </section>
  );
}
