// The project list's actions (the sidebar's and the home screen's): opening, the project and folder menus, folders
// made, renamed, moved into and folded.
import { useCallback, useMemo, useState } from 'react';
import { cambiarPrefs, prefs } from '../nucleo/preferencias.ts';
import { duplicarProyecto, resumenDe, type EntornoAcciones } from '../nucleo/acciones.ts';
import { textoMenuLiberar } from '../nucleo/espacio.ts';
import { emergente, emergenteBajo, menuCarpeta, menuProyecto } from '../nucleo/menus.ts';
import { pasosProyecto, type Pantalla } from '../nucleo/pasos.ts';
import { carpetaDe, discursosPorRevisar, eliminarCarpeta, estadoFila, moverProyecto, nuevaCarpeta, renombrarCarpeta } from '../nucleo/proyectos.ts';
import type { GestorTrabajos } from '../nucleo/trabajos.ts';
import type { Textos } from '../texts/index.ts';
import type { RegistroMesas } from '../workbench/registro.ts';
import type { AccionesLista, ListaProyectos } from '../pantallas/inicio/inicio.tsx';

export function useAccionesLista({
  gestor,
  registro,
  acciones,
  irA,
  eliminar,
  entradaEspacio,
  dialogoAbrir,
  textosActuales,
}: {
  gestor: GestorTrabajos;
  registro: RegistroMesas;
  acciones: EntornoAcciones;
  irA: (p: Pantalla) => void;
  eliminar: (dir: string) => Promise<void>;
  entradaEspacio: (dir: string) => void;
  dialogoAbrir: () => Promise<void>;
  textosActuales: { current: Textos };
}) {
  const [renombrando, setRenombrando] = useState<string>();
  const abrirProyecto = useCallback((dir: string) => irA({ tipo: 'proyecto', dir }), [irA]);
  const menuDeProyecto = useCallback(
    (dir: string, donde: { el?: Element; x?: number; y?: number }) => {
      const t = textosActuales.current;
      const p0 = prefs();
      const idioma = p0.idioma === 'en' ? 'en' : 'es';
      const items = menuProyecto(
        t,
        { carpetas: p0.carpetas, carpeta: carpetaDe(p0.carpetas, dir)?.id, espacio: textoMenuLiberar(t, idioma, !!gestor.estados.get(dir)?.visor_en_pausa, resumenDe(dir)) },
        {
          moverA: (id) => cambiarPrefs({ carpetas: moverProyecto(prefs().carpetas, dir, id) }),
          nuevaCarpetaCon: () => {
            const id = crypto.randomUUID();
            cambiarPrefs({ carpetas: nuevaCarpeta(prefs().carpetas, textosActuales.current.carpetaSinNombre, id, dir) });
            setRenombrando(id);
          },
          duplicar: () =>
            void duplicarProyecto(acciones, dir).then((copia) => {
              if (copia) irA({ tipo: 'proyecto', dir: copia });
            }),
          espacio: () => entradaEspacio(dir),
          eliminar: () => void eliminar(dir),
        },
      );
      if (donde.el) void emergenteBajo(donde.el, items);
      else void emergente(items, donde.x ?? 0, donde.y ?? 0);
    },
    [gestor, acciones, irA, eliminar, entradaEspacio],
  );

  const accionesLista = useMemo(
    (): AccionesLista & Parameters<typeof ListaProyectos>[0]['acciones'] => ({
      abrirProyecto,
      menuProyecto: menuDeProyecto,
      nuevo: (enCarpeta) => irA({ tipo: 'nuevo', enCarpeta }),
      abrirDialogo: () => void dialogoAbrir(),
      pasos: (dir) => (gestor.estados.has(dir) ? pasosProyecto(dir, gestor, !registro.fallo(dir)).pasos : undefined),
      filaDe: (dir) =>
        estadoFila(textosActuales.current, {
          registro: gestor.registros.get(dir),
          estado: gestor.estados.get(dir),
          error: gestor.errores.get(dir),
          enviado: prefs().enviados.includes(dir),
          discursosModelo: discursosPorRevisar(registro.get(dir)?.datos.discursos),
        }),
      nuevaCarpeta: () => {
        const id = crypto.randomUUID();
        cambiarPrefs({ carpetas: nuevaCarpeta(prefs().carpetas, textosActuales.current.carpetaSinNombre, id) });
        return id;
      },
      moverA: (dir, carpeta) => cambiarPrefs({ carpetas: moverProyecto(prefs().carpetas, dir, carpeta) }),
      alternarCarpeta: (id) => cambiarPrefs({ carpetas: prefs().carpetas.map((c) => (c.id === id ? { ...c, abierta: !c.abierta } : c)) }),
      renombrar: (id, nombre) => {
        cambiarPrefs({ carpetas: renombrarCarpeta(prefs().carpetas, id, nombre) });
        setRenombrando(undefined);
      },
      menuCarpeta: (c, el, renombrar) =>
        void emergenteBajo(
          el,
          menuCarpeta(textosActuales.current, {
            nuevoProyecto: () => irA({ tipo: 'nuevo', enCarpeta: c.id }),
            renombrar,
            eliminar: () => cambiarPrefs({ carpetas: eliminarCarpeta(prefs().carpetas, c.id) }),
          }),
        ),
    }),
    [abrirProyecto, menuDeProyecto, irA, dialogoAbrir, gestor, registro],
  );
  return { accionesLista, renombrando };
}
