// The free-space dialog of a project: asked from the project menu (or, while the viewer is paused for lack of room,
// the viewer prepared again), the engine's measure, the freeing and what it freed; and the dialog the viewer's
// preparation opens when a disk has no room.
import { useCallback, useState } from 'react';
import { cambiarPrefs, prefs } from '../nucleo/preferencias.ts';
import { ErrorEvento } from '../nucleo/puente.ts';
import { medirEspacio, nombreProyecto, textoFallo, type EntornoAcciones } from '../nucleo/acciones.ts';
import { resumenEspacio, type RegistroEspacio } from '../nucleo/espacio.ts';
import type { planificadorMedios } from '../nucleo/medios.ts';
import type { GestorTrabajos } from '../nucleo/trabajos.ts';
import type { Textos } from '../texts/index.ts';
import { DialogoLiberar, type EstadoLiberar } from '../pantallas/liberar/liberarVista.tsx';
import { consultar } from './raizApoyo.ts';

export function useLiberar({
  gestor,
  acciones,
  avisar,
  planificador,
  textosActuales,
}: {
  gestor: GestorTrabajos;
  acciones: EntornoAcciones;
  avisar: (texto: string) => void;
  planificador: ReturnType<typeof planificadorMedios>;
  textosActuales: { current: Textos };
}) {
  const [liberarEn, setLiberarEn] = useState<EstadoLiberar>();
  const prepararVisor = useCallback(
    (dir: string) => {
      if (planificador.reanudar(dir)) gestor.visorReanudado.set(dir, Date.now());
      else avisar(textosActuales.current.liberar.ocupadoVisor);
    },
    [gestor, avisar, planificador],
  );
  const falloLiberar = useCallback(
    (e: unknown) => void acciones.mensajeError(textoFallo(textosActuales.current.liberar.noSePudo, e, acciones.idioma())).catch(() => {}),
    [acciones],
  );
  const abrirLiberar = useCallback(
    async (dir: string) => {
      const r0 = gestor.registros.get(dir);
      if (r0 && !r0.fin) {
        avisar(textosActuales.current.liberar.ocupado);
        return;
      }
      let registro: RegistroEspacio | undefined;
      try {
        registro = (await consultar(['espacio', '--proyecto', dir])) as RegistroEspacio | undefined;
        if (!registro) throw new Error(textosActuales.current.motorNoArranca);
      } catch (e) {
        falloLiberar(e);
        return;
      }
      if (prefs().proyectos.includes(dir)) cambiarPrefs({ espacio: { ...prefs().espacio, [dir]: resumenEspacio(registro, Date.now()) } });
      setLiberarEn({ dir, nombre: nombreProyecto(gestor, dir), registro, fase: 'pregunta', huerfanos: false });
    },
    [gestor, avisar, falloLiberar],
  );
  const liberarAhora = useCallback(
    async (e: EstadoLiberar) => {
      const { dir } = e;
      setLiberarEn({ ...e, fase: 'liberando' });
      gestor.visorReanudado.delete(dir);
      try {
        const r = await consultar(['liberar', '--proyecto', dir, ...(e.huerfanos ? ['--huerfanos'] : [])]);
        const n = (x: unknown) => (typeof x === 'number' ? x : 0);
        const quedaron = Array.isArray(r?.quedaron) ? r.quedaron.filter((x): x is string => typeof x === 'string') : [];
        setLiberarEn((x) => (x && x.dir === dir ? { ...x, fase: { liberado: n(r?.liberado), queda: n(r?.queda), audio: n(r?.audio), quedaron } } : x));
      } catch (err) {
        if (err instanceof ErrorEvento && (err.evento.codigo === 'proyecto_ocupado' || err.evento.codigo === 'medios_en_curso')) {
          setLiberarEn((x) => (x && x.dir === dir ? { ...x, fase: 'ocupado' } : x));
        } else {
          setLiberarEn(undefined);
          falloLiberar(err);
        }
      }
      await gestor.refrescarEstado(dir);
      await medirEspacio(acciones, dir);
    },
    [gestor, acciones, falloLiberar],
  );
  // The viewer's preparation found no room: the dialog says which disk and how much.
  const sinLugar = (dir: string, s: Record<string, unknown>) =>
    setLiberarEn({
      dir,
      nombre: nombreProyecto(gestor, dir),
      registro: (prefs().espacio[dir] as RegistroEspacio | undefined) ?? {},
      fase: { sinLugar: { disco: String(s.disco ?? ''), necesario: Number(s.necesario ?? 0), libre: Number(s.libre ?? 0) } },
      huerfanos: false,
    });
  const entradaEspacio = useCallback(
    (dir: string) => {
      if (gestor.estados.get(dir)?.visor_en_pausa) prepararVisor(dir);
      else void abrirLiberar(dir);
    },
    [gestor, prepararVisor, abrirLiberar],
  );
  const dialogo = liberarEn && (
    <DialogoLiberar
      e={liberarEn}
      huerfanos={(si) => setLiberarEn((x) => x && { ...x, huerfanos: si })}
      cerrar={() => setLiberarEn(undefined)}
      boton={(b) => {
        if (b === 'si') void liberarAhora(liberarEn);
        else {
          setLiberarEn(undefined);
          if (b === 'preparar') prepararVisor(liberarEn.dir);
        }
      }}
    />
  );
  return { sinLugar, abrirLiberar, entradaEspacio, dialogo };
}
