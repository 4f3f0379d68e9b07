// The root's actions on a project: the wizard opened again on it and its new record applied, a project the wizard
// created, deleting one, the analysis screen's actions, and what follows the speeches review.
import { useCallback } from 'react';
import { cambiarPrefs, escribirClave, leerClave, prefs } from '../nucleo/preferencias.ts';
import { ErrorEvento } from '../nucleo/puente.ts';
import { mensaje, revelar } from '../nucleo/shell.ts';
import { emergenteBajo } from '../nucleo/menus.ts';
import { descartarProyecto, nombreProyecto, textosCancelar, textosEliminar, type EntornoAcciones } from '../nucleo/acciones.ts';
import { moverProyecto } from '../nucleo/proyectos.ts';
import type { Pantalla } from '../nucleo/pasos.ts';
import type { ColaCambios } from '../nucleo/cola.ts';
import type { GestorTrabajos } from '../nucleo/trabajos.ts';
import type { Borrador } from '../nucleo/borrador.ts';
import { dobleEn, type Textos } from '../texts/index.ts';
import type { RegistroMesas } from '../workbench/registro.ts';
import type { CreadoNuevo } from '../pantallas/nuevo/nuevo.ts';
import { aplicarReanalisis, borradorDeProyecto } from '../pantallas/material/material.ts';
import type { AccionesAnalisis } from '../pantallas/analisis/analisis.tsx';
import { consultar } from './raizApoyo.ts';

export function useAccionesProyecto({
  gestor,
  registro,
  cola,
  acciones,
  irA,
  informar,
  textosActuales,
}: {
  gestor: GestorTrabajos;
  registro: RegistroMesas;
  cola: (dir: string) => ColaCambios;
  acciones: EntornoAcciones;
  irA: (p: Pantalla) => void;
  informar: (proyecto?: string, error?: string) => void;
  textosActuales: { current: Textos };
}) {
  // Re-analysis: the wizard opens on the project's record; its new record is applied before the analysis starts.
  const reanalizar = useCallback(
    async (dir: string, intro?: boolean) => {
      const estado = gestor.estados.get(dir) ?? (await gestor.refrescarEstado(dir));
      const p0 = prefs();
      const borrador = borradorDeProyecto({
        dir,
        estado,
        guardado: p0.borradores[dir],
        mesa: registro.get(dir)?.datos,
        idioma: p0.idioma === 'en' ? 'en' : 'es',
      });
      irA({ tipo: 'nuevo', otra: dir, borrador, ...(intro ? { intro: true } : {}) });
    },
    [gestor, registro, irA],
  );
  const aplicarOtra = useCallback(
    (dir: string, viejo: Borrador, nuevo: Borrador) =>
      aplicarReanalisis(
        {
          libre: async () => {
            const c = cola(dir);
            for (;;) {
              const r = gestor.registros.get(dir);
              if ((!r || r.cerrado) && !c.pendiente()) return;
              await Promise.race([r && !r.cerrado ? r.final : Promise.resolve(), new Promise((listo) => setTimeout(listo, 300))]);
            }
          },
          consultar,
          sinRespuesta: textosActuales.current.mesa.exportar.sinRespuesta,
          textoError: (e) => (e instanceof ErrorEvento ? dobleEn(e.evento.mensaje, acciones.idioma()) : e instanceof Error ? e.message : String(e)),
          mensajeError: (texto) => mensaje('Corvelle', texto, 'error'),
          guardarBorrador: (b) => cambiarPrefs({ borradores: { ...prefs().borradores, [dir]: b } }),
          refrescar: () => gestor.refrescarEstado(dir),
          analizar: () => void gestor.arrancarTipo(dir, 'analizar'),
          mostrarMesa: () => irA({ tipo: 'proyecto', dir, paso: 'mesa' }),
        },
        dir,
        viejo,
        nuevo,
      ),
    [gestor, cola, acciones, irA],
  );

  // A project the wizard created: first in the list, its record kept, its analysis started, shown at the workbench.
  const crearProyecto = useCallback(
    (c: CreadoNuevo) => {
      const p0 = prefs();
      const tiempos = leerClave<Record<string, unknown>>('vion.tiempoMesa', {});
      if (tiempos && typeof tiempos === 'object' && !(c.dir in tiempos)) escribirClave('vion.tiempoMesa', { ...tiempos, [c.dir]: { s: 0, mat: c.segundos } });
      cambiarPrefs({
        proyectos: [c.dir, ...p0.proyectos.filter((x) => x !== c.dir)],
        borradores: { ...p0.borradores, [c.dir]: c.borrador },
        carpetas: c.grupo ? moverProyecto(p0.carpetas, c.dir, c.grupo) : p0.carpetas,
      });
      void gestor.refrescarEstado(c.dir).then(() => gestor.arrancarTipo(c.dir, 'analizar'));
      irA({ tipo: 'proyecto', dir: c.dir, paso: 'mesa' });
    },
    [gestor, irA],
  );

  const eliminar = useCallback(
    async (dir: string) => {
      const r = await descartarProyecto(acciones, dir, textosEliminar(textosActuales.current, nombreProyecto(gestor, dir)));
      if (r) irA({ tipo: 'inicio' });
    },
    [acciones, gestor, irA],
  );

  // The analysis screen's actions.
  const accionesAnalisis = useCallback(
    (dir: string): AccionesAnalisis => ({
      pausar: () => void gestor.pausar(dir),
      lanzar: (comando) => void gestor.lanzar(dir, comando),
      detener: (forzar) => void gestor.detener(dir, forzar),
      cancelarProyecto: (el) =>
        void emergenteBajo(
          el,
          [
            {
              texto: textosActuales.current.cancelarProyecto,
              accion: () => {
                // The wizard record goes with the project: keep it to start again from the same folders.
                const guardado = (prefs().borradores[dir] ?? {}) as Record<string, unknown>;
                void descartarProyecto(acciones, dir, textosCancelar(textosActuales.current, nombreProyecto(gestor, dir))).then((r) => {
                  if (r) irA({ tipo: 'nuevo', borrador: { ...guardado, ...r } });
                });
              },
            },
          ],
        ),
      camaras: () => irA({ tipo: 'proyecto', dir, paso: 'material' }),
      discursos: () => irA({ tipo: 'proyecto', dir, paso: 'mesa' }),
      informar: (texto) => informar(dir, texto),
      mostrar: () => void revelar(dir).catch(() => {}),
    }),
    [gestor, acciones, irA, informar],
  );

  // After the speeches review: the status again, the project's own step, and the build when a choice changed or no
  // cut exists yet.
  const discursosHechos = useCallback(
    (dir: string, cambio: boolean) => {
      void gestor.refrescarEstado(dir).then((e) => {
        if (cambio || !e?.corte) void gestor.arrancarTipo(dir, 'armar');
      });
      irA({ tipo: 'proyecto', dir });
    },
    [gestor, irA],
  );
  return { reanalizar, aplicarOtra, crearProyecto, eliminar, accionesAnalisis, discursosHechos };
}
