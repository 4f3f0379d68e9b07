// The workbench screen's hooks: its toast, the canvases with their painter, loop and pointer wired to the model, the
// memory of the view kept per project, and the operations the test harness reaches.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { sonar } from '../nucleo/sonidos.ts';
import type { ModeloMesa } from './modelo.ts';
import { ajustar, llegar } from './geometria.ts';
import * as discursos from './discursos.ts';
import * as enlaces from './enlaces.ts';
import * as geometria from './geometria.ts';
import * as relojes from './relojes.ts';
import { BucleMesa } from './bucle.ts';
import { Pintor } from './pintar.ts';
import { conectarPuntero } from './puntero.ts';
import { cargarVistos, leerRecuerdo, memoriaMesa, restaurar } from './memoria.ts';
import { codigoCabezal } from './tira.tsx';
import type { ReproductorVisor } from './reproductor.ts';

/** Models shown since the page started: the memory is read only on a model's first show. */
const mostrados = new WeakSet<ModeloMesa>();

const ERRORES = new Set(['rechazado', 'relojNoGuardado', 'fijosPerdidos', 'unaCamara', 'relojDeHora']);

/** The current toast and its timer: a new one replaces it; errors sound and stay 5 s, the rest 2.8 s. */
export function usarToast(): [{ texto: string; ver: boolean; n: number }, (texto: string, clave: string) => void] {
  const [toast, setToast] = useState({ texto: '', ver: false, n: 0 });
  const reloj = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(reloj.current), []);
  const mostrar = useCallback((texto: string, clave: string) => {
    const error = ERRORES.has(clave);
    if (error) sonar('error');
    setToast((x) => ({ texto, ver: true, n: x.n + 1 }));
    clearTimeout(reloj.current);
    reloj.current = setTimeout(() => setToast((x) => ({ ...x, ver: false })), error ? 5000 : 2800);
  }, []);
  return [toast, mostrar];
}

/**
 * The frame loop over both canvases, with the pointer attached. Answers the canvases and the model once its view is
 * settled at the final width (fitted, and on its first show the remembered view restored).
 */
export function usarLienzos(modelo: ModeloMesa, tc: React.RefObject<HTMLSpanElement | null>, marcoListo?: () => Promise<void>) {
  const principal = useRef<HTMLCanvasElement>(null);
  const vista = useRef<HTMLCanvasElement>(null);
  const [asentado, setAsentado] = useState<ModeloMesa>();
  const listo = useRef(marcoListo);
  listo.current = marcoListo;
  useEffect(() => {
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
      codigo: codigoCabezal,
      alCodigo: (texto) => {
        if (tc.current && tc.current.textContent !== texto) tc.current.textContent = texto;
      },
    });
    const b = bucle;
    // Fitted at once (no easing from wherever the view was); on the model's first show, the remembered view.
    const ajustarYa = () => {
      b.tam();
      ajustar(modelo);
      llegar(modelo);
      modelo.ui.largoAjustado = modelo.largoTotal();
      return { t0: modelo.t0, pxs: modelo.pxs };
    };
    const primero = ajustarYa();
    let vivo = true;
    const asentar = () => {
      if (!vivo) return;
      // A view the user already moved stays; the untouched fit is redone at the final width.
      if (!modelo.cam && modelo.t0 === primero.t0 && modelo.pxs === primero.pxs) ajustarYa();
      else b.tam();
      if (!mostrados.has(modelo)) {
        mostrados.add(modelo);
        const dir = modelo.ui.carpeta;
        if (dir) {
          cargarVistos(modelo, dir);
          if (restaurar(modelo, leerRecuerdo(dir))) modelo.toast('seguiste');
        }
      }
      b.marcar();
      setAsentado(modelo);
    };
    const espera = listo.current?.();
    if (espera) void espera.then(asentar);
    else asentar();
    const medida = new ResizeObserver(() => b.tam());
    for (const l of [principal.current, vista.current]) if (l) medida.observe(l);
    b.iniciar();
    const deja = modelo.suscribir(() => b.marcar());
    const soltarPuntero = principal.current
      ? conectarPuntero(principal.current, vista.current, modelo, {
          mostrar: (t, cam) => {
            const v = modelo.ui.visor as ReproductorVisor | undefined;
            // Leaving the canvas asks for the playhead's frame: shown without sound.
            if (modelo.hover === undefined && cam === undefined && t === modelo.cabezal) v?.bajoCabezal();
            else v?.skimEn(t, cam, modelo.hover);
          },
          menu: (_p, x, y) => (modelo.ui.alMenu as ((x: number, y: number) => void) | undefined)?.(x, y),
        })
      : undefined;
    return () => {
      vivo = false;
      deja();
      medida.disconnect();
      soltarPuntero?.();
      b.soltar();
    };
  }, [modelo, tc]);
  return { lienzos: useMemo(() => ({ principal, vista }), []), asentado: asentado === modelo };
}

/**
 * The remembered view, the seen pieces and the active time, kept while the screen shows; only once the view is
 * settled, so that leaving before then does not write the unrestored view over the remembered one.
 */
export function usarMemoria(modelo: ModeloMesa, dir: string, asentado: boolean) {
  useEffect(() => {
    if (!asentado) return;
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
  }, [modelo, dir, asentado]);
}

/** In bridge mode the page's test handle also carries the workbench's operations, which browser tests drive. */
export function exponerOperaciones(): void {
  const w = window as Window & { webkit?: { messageHandlers?: { corvelle?: unknown } }; __corvelle?: Record<string, unknown> };
  if (w.webkit?.messageHandlers?.corvelle) return;
  w.__corvelle = { ...w.__corvelle, mesa: { discursos, enlaces, geometria, relojes } };
}
