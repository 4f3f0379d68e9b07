// What a send will write, for the export dialog: the workbench's own totals until the engine's preview answers
// with the names and lengths the file will hold, asked again once the workbench's last change reached the engine.
import { useEffect, useMemo, useState } from 'react';
import { consultar } from '../../nucleo/puente.ts';
import type { ColaCambios } from '../../nucleo/cola.ts';
import type { ModeloMesa } from '../../workbench/modelo.ts';
import { decidirPlanos } from '../../workbench/decidir.ts';
import { filasPrevistas, opcionesFps, previstasDe, SECUENCIAS, type Destino, type Prevista, type Secuencia } from './exportar.ts';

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
  const fpsOpciones = useMemo(() => (modelo ? opcionesFps(modelo.datos.archivos.map((a) => a.tec?.fps)) : []), [modelo]);
  const [fps, setFps] = useState(() => fpsOpciones[0]?.fps ?? 0);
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
        if (vigente && abierto.current) setPrevistas(previstasDe(r));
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
