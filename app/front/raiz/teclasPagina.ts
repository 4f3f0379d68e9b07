// The page-wide keys: Escape never does the browser's own thing, reserved keys never reload or print the page, the
// context menu only over editable text; the interface size keys; the step keys, the sidebar key and deleting the
// open project.
import { useEffect } from 'react';
import { cambiarPrefs, prefs } from '../nucleo/preferencias.ts';
import { destinoEditable, plataforma, soloPrimario, teclaReservada } from '../nucleo/teclas.ts';
import { PASOS, pasosProyecto, type Pantalla } from '../nucleo/pasos.ts';
import type { GestorTrabajos } from '../nucleo/trabajos.ts';
import type { RegistroMesas } from '../workbench/registro.ts';
import { pasoTamano } from '../pantallas/prefs/prefs.tsx';
import { cargarBaseMedios } from './raizApoyo.ts';
import { ventanaEnPagina } from '../nucleo/shell.ts';

/** Escape, reserved keys and the context menu; the window's width for the layout; the platform's class. */
export function useTeclasPagina(setAncho: (ancho: number) => void): void {
  useEffect(() => {
    const escape = (e: KeyboardEvent) => {
      if (e.key === 'Escape') e.preventDefault();
      if (teclaReservada(e)) e.preventDefault();
    };
    const menu = (e: MouseEvent) => {
      if (!destinoEditable(e.target)) e.preventDefault();
    };
    const medida = () => setAncho(ventanaEnPagina().ancho);
    window.addEventListener('keydown', escape, true);
    window.addEventListener('contextmenu', menu);
    window.addEventListener('resize', medida);
    const raiz = document.documentElement;
    const sistema = plataforma();
    if (sistema !== 'mac') raiz.classList.add(sistema);
    void cargarBaseMedios();
    return () => {
      window.removeEventListener('keydown', escape, true);
      window.removeEventListener('contextmenu', menu);
      window.removeEventListener('resize', medida);
    };
  }, []);
}

/** Ctrl alone with "+" or "=", "-", "0" sizes the interface (the workbench uses them itself). */
export function useTeclasTamano(): void {
  useEffect(() => {
    const tecla = (e: KeyboardEvent) => {
      if (!e.ctrlKey || e.altKey || e.metaKey) return;
      const paso = e.key === '+' || e.key === '=' ? 1 : e.key === '-' ? -1 : e.key === '0' ? 0 : undefined;
      if (paso === undefined || document.querySelector('.mesa:not(.m-capa)')) return;
      e.preventDefault();
      cambiarPrefs({ tamano: pasoTamano(prefs().tamano, paso) });
    };
    window.addEventListener('keydown', tecla);
    return () => window.removeEventListener('keydown', tecla);
  }, []);
}

/** Ctrl+Alt+S the sidebar; 1 to 4 the open project's steps; Backspace deletes the open project, never from a text
 * field nor over the workbench (which has its own keys) nor under a dialog. */
export function useTeclasPasos({
  pantalla,
  gestor,
  registro,
  irA,
  alternar,
  eliminar,
  ocupada,
}: {
  pantalla: Pantalla;
  gestor: GestorTrabajos;
  registro: RegistroMesas;
  irA: (p: Pantalla) => void;
  alternar: () => void;
  eliminar: (dir: string) => Promise<void>;
  /** A confirmation or the open-folders sheet is on screen. */
  ocupada: boolean;
}): void {
  useEffect(() => {
    const tecla = (e: KeyboardEvent) => {
      if (e.ctrlKey && e.altKey && !e.metaKey && e.key.toLowerCase() === 's') {
        e.preventDefault();
        alternar();
        return;
      }
      if (pantalla.tipo === 'proyecto' && soloPrimario(e) && /^[1-4]$/.test(e.key)) {
        const paso = PASOS[Number(e.key) - 1];
        if (pasosProyecto(pantalla.dir, gestor, !registro.fallo(pantalla.dir)).pasos[paso].puede) {
          e.preventDefault();
          irA({ tipo: 'proyecto', dir: pantalla.dir, paso });
        }
      }
      // Delete the open project, never from a text field nor over the workbench (which has its own keys).
      if (pantalla.tipo === 'proyecto' && soloPrimario(e) && e.key === 'Backspace' && !destinoEditable(e.target) && !ocupada) {
        if (document.querySelector('.mesa:not(.m-capa)')) return;
        e.preventDefault();
        void eliminar(pantalla.dir);
      }
    };
    window.addEventListener('keydown', tecla);
    return () => window.removeEventListener('keydown', tecla);
  });
}
