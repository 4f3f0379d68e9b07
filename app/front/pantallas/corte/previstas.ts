// What a send will write, for the export dialog: the workbench's own totals until the engine's preview answers
// with the names and lengths the file will hold, asked again once the workbench's last change reached the engine.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { consultar } from '../../nucleo/puente.ts';
import type { ColaCambios } from '../../nucleo/cola.ts';
import type { ModeloMesa } from '../../workbench/modelo.ts';
import { decidirPlanos } from '../../workbench/decidir.ts';
import { filasPrevistas, fpsDelCorte, opcionesFps, previstasDe, SECUENCIAS, type Destino, type Prevista, type Secuencia } from './exportar.ts';

interface Entrada {
  modelo?: ModeloMesa;
  /** The project's cut length, for a dialog opened without the workbench. */
  duracion: unknown;
  dir: string;
  destino: Destino;
  /** The language the page shows: the names the file will hold are in it. */
  idioma: 'es' | 'en';
  cola?: ColaCambios;
  /** Bumped to ask again (after a settle retry). */
  vuelta: number;
  abierto: { readonly current: boolean };
}

export function usePrevistas({ modelo, duracion, dir, destino, idioma, cola, vuelta, abierto }: Entrada) {
  // What the send will write, named and timed by the engine.
  const [previstas, setPrevistas] = useState<Prevista[]>();
  // The sequences and their totals; hidden cameras are counted too, as they are exported.
  const secuencias = useMemo(() => {
    if (!modelo) return [{ id: 'seleccionados' as Secuencia, dur: typeof duracion === 'number' ? duracion : 0 }];
    const d = modelo.ocultas.size
      ? decidirPlanos(modelo.datos, modelo.aj, modelo.manual, (x) => modelo.tiempo(x), (c) => typeof c === 'number', (x) => modelo.visible(x))
      : modelo.dec;
    const completa = modelo.datos.archivos.filter((a) => a.estado === 'provisorio' || a.estado === 'listo' || a.estado === 'falta').reduce((s, a) => s + (a.d || 0), 0);
    const lista: { id: Secuencia; dur: number }[] = [
      { id: 'completa', dur: completa },
      { id: 'seleccionados', dur: d.corteSecuencia },
      { id: 'rechazados', dur: d.recTotal },
    ];
    if (d.camTotal > 0) lista.push({ id: 'cambios', dur: d.camTotal });
    return lista;
  }, [modelo, duracion]);
  const filas = useMemo(
    () =>
      previstas
        ? filasPrevistas(previstas).map((f) => ({ id: f.id, secuencias: f.secuencias as readonly Prevista[] | undefined, dur: 0 }))
        : secuencias.map((s) => ({ id: s.id, secuencias: undefined as readonly Prevista[] | undefined, dur: s.dur })),
    [previstas, secuencias],
  );
  // The rate the engine built the cut on, as its preview says: the one recommended.
  const [fpsCorte, setFpsCorte] = useState<number>();
  const fpsOpciones = useMemo(
    () => (modelo ? opcionesFps(modelo.datos.archivos.map((a) => a.tec?.fps), fpsCorte) : []),
    [modelo, fpsCorte],
  );
  const [fps, ponerFps] = useState(() => fpsOpciones[0]?.fps ?? 0);
  // The recommended rate is chosen until the user picks one: the engine's word may come after the dialog opened.
  const elegida = useRef(false);
  const setFps = useCallback((f: number) => {
    elegida.current = true;
    ponerFps(f);
  }, []);
  useEffect(() => {
    if (!elegida.current) ponerFps(fpsOpciones[0]?.fps ?? 0);
  }, [fpsOpciones]);
  // The engine's preview of this send, once the workbench's last change reached it: the names and lengths the
  // file will hold. Until it answers (or when it cannot), the rows are the workbench's own totals.
  useEffect(() => {
    let vigente = true;
    void (async () => {
      if (cola?.pendiente()) await cola.esperar();
      if (!vigente || !abierto.current) return;
      const elegir = modelo ? ['--secuencias', SECUENCIAS.join(','), ...(fps ? ['--fps', String(fps)] : [])] : [];
      try {
        const r = await consultar(['enviar', '--proyecto', dir, '--editor', destino, '--interfaz', idioma, '--previsto', ...elegir]);
        if (vigente && abierto.current) {
          setPrevistas(previstasDe(r));
          const corte = fpsDelCorte(r);
          if (corte) setFpsCorte(corte);
        }
      } catch {
        if (vigente && abierto.current) setPrevistas(undefined);
      }
    })();
    return () => {
      vigente = false;
    };
  }, [dir, destino, idioma, fps, modelo, cola, vuelta]);
  return { previstas, filas, fpsOpciones, fps, setFps };
}
