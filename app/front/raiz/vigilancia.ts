// The media watcher of the open project: started when the project or its model's first load changes, stopped when
// the screen leaves; the last result of every project stays for the page, and a missing disk becomes the banner.
// Beside it, the open project's job lock is looked at every few seconds: a job another process starts there (a
// `vion analizar` from a terminal) shows as it runs, without a reload; and a table that a job of another tab publishes
// is read, as this page's own jobs' are.
import { useEffect, useRef, useState } from 'react';
import { existenRutas, seguirTrabajosAjenos } from '../nucleo/puente.ts';
import type { GestorTrabajos } from '../nucleo/trabajos.ts';
import { cartelSinDisco, vigilarProyecto, type Revision } from '../nucleo/vigia.ts';
import type { Textos } from '../texts/index.ts';
import type { RegistroMesas } from '../workbench/registro.ts';
import type { CartelDisco } from './proyecto.tsx';

const MIRAR_CERROJO = 2_000;

export function useVigia(t: Textos, dirAbierto: string | undefined, gestor: GestorTrabajos, registro: RegistroMesas): CartelDisco | undefined {
  const [, setVuelta] = useState(0);
  const revisiones = useRef(new Map<string, Revision>());
  const vigia = useRef<{ dir: string; completa: () => Promise<void> }>(undefined);
  const conModelos = useRef(new Set<string>());
  useEffect(
    () =>
      registro.alCambiar((d) => {
        if (conModelos.current.has(d)) return;
        conModelos.current.add(d);
        setVuelta((n) => n + 1);
      }),
    [registro],
  );
  useEffect(() => {
    let vivo = true;
    let dejar: (() => void) | undefined;
    void seguirTrabajosAjenos((dir, e) => {
      if (e.tipo === 'mesa' && registro.cargada(dir)) void registro.eventoEnTanda(dir, e);
    }).then(
      (d) => {
        if (vivo) dejar = d;
        else d();
      },
      () => {},
    );
    return () => {
      vivo = false;
      dejar?.();
    };
  }, [registro]);
  const hayEstado = !!dirAbierto && gestor.estados.has(dirAbierto);
  const hayModelo = !!dirAbierto && registro.cargada(dirAbierto);
  useEffect(() => {
    if (!dirAbierto) return;
    const dir = dirAbierto;
    // The paths come from the workbench model: the screens that do not load it themselves have it read here.
    if (hayEstado && !hayModelo && !registro.fallo(dir)) void registro.cargar(dir);
    const w = vigilarProyecto({
      rutas: () => registro.get(dir)?.datos.archivos.map((a) => a.ruta) ?? [],
      estados: () => registro.get(dir)?.datos.archivos.map((a) => a.estado),
      existen: existenRutas,
      cada: (ms, f) => {
        const h = setInterval(f, ms);
        return () => clearInterval(h);
      },
      alFoco: (f) => {
        window.addEventListener('focus', f);
        return () => window.removeEventListener('focus', f);
      },
      informe: (r) => {
        revisiones.current.set(dir, r);
        setVuelta((n) => n + 1);
      },
      recargar: () => void registro.cargar(dir),
    });
    vigia.current = { dir, completa: w.completa };
    return () => {
      w.parar();
      if (vigia.current?.dir === dir) vigia.current = undefined;
    };
  }, [dirAbierto, hayEstado, hayModelo, registro]);
  useEffect(() => {
    if (!dirAbierto) return;
    const dir = dirAbierto;
    const hay = async (ruta: string) => (await existenRutas([ruta]))[0] === true;
    const h = setInterval(() => void gestor.mirarCerrojo(dir, hay).catch(() => {}), MIRAR_CERROJO);
    return () => clearInterval(h);
  }, [dirAbierto, gestor]);
  const revision = dirAbierto ? revisiones.current.get(dirAbierto) : undefined;
  const cartel = revision ? cartelSinDisco(revision, t) : undefined;
  return (
    cartel && {
      ...cartel,
      botones: [{ texto: t.sinDisco.buscar, accion: () => void vigia.current?.completa() }],
    }
  );
}
