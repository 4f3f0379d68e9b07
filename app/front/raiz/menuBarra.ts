// The application's menu bar, built at start and again in the new language; "Open" acts only over the main layout
// with no problem or confirmation on screen.
import { useEffect, useRef } from 'react';
import { cambiarPrefs, prefs } from '../nucleo/preferencias.ts';
import { abrirDireccion, puerta } from '../nucleo/shell.ts';
import { FABRICANTE } from '../nucleo/fabricante.ts';
import { barraDeMenus, destinoLicencias, ponerBarra, type AccionesBarra } from '../nucleo/menus.ts';
import type { Pantalla } from '../nucleo/pasos.ts';
import type { ComprobadorActualizacion } from '../nucleo/actualizacion.ts';
import type { Textos } from '../texts/index.ts';
import { pasoTamano } from '../pantallas/prefs/prefs.tsx';
import type { EstadoMotor } from './arranque.ts';
import { consultar } from './raizApoyo.ts';

export function useBarraMenus({
  t,
  idioma,
  base,
  motor,
  confirmando,
  pantalla,
  irA,
  informar,
  actualizacion,
  dialogoAbrir,
}: {
  t: Textos;
  idioma: 'es' | 'en';
  base: boolean | undefined;
  motor: EstadoMotor;
  confirmando: boolean;
  pantalla: Pantalla;
  irA: (p: Pantalla) => void;
  informar: (proyecto?: string) => void;
  actualizacion: ComprobadorActualizacion;
  dialogoAbrir: () => Promise<void>;
}): void {
  const estadoMenu = useRef({ base, motor, confirmando: false, pantalla });
  estadoMenu.current = { base, motor, confirmando, pantalla };
  useEffect(() => {
    const acciones: AccionesBarra = {
      nuevo: () => irA({ tipo: 'nuevo' }),
      abrir: () => {
        const e = estadoMenu.current;
        // The open-project dialog opens only over the main layout with no problem or confirmation on screen.
        if (e.base !== true || e.motor === 'incompatible' || e.motor === 'no-arranca' || e.confirmando) return;
        void dialogoAbrir();
      },
      preferencias: () => irA({ tipo: 'prefs' }),
      salir: () => void puerta().invocar('salir', {}).catch(() => {}),
      zoom: (paso) => cambiarPrefs({ tamano: pasoTamano(prefs().tamano, paso) }),
      guia: () => irA({ tipo: 'ayuda', inicial: { seccion: 'guia', guia: true }, vez: Date.now() }),
      atajos: () => irA({ tipo: 'ayuda', inicial: { seccion: 'atajos' }, vez: Date.now() }),
      escribir: () => irA({ tipo: 'ayuda', inicial: { seccion: 'soporte', tipo: 'pregunta' }, vez: Date.now() }),
      informar: () => {
        const pa = estadoMenu.current.pantalla;
        informar(pa.tipo === 'proyecto' ? pa.dir : undefined);
      },
      buscarActualizaciones: () => {
        irA({ tipo: 'ayuda', inicial: { seccion: 'version', buscar: true }, vez: Date.now() });
        void actualizacion.buscar(true);
      },
      licencias: () =>
        void consultar(['licencias'])
          .then((r) => destinoLicencias(r as { archivo?: unknown }))
          .catch(() => undefined)
          .then((archivo) => {
            if (!archivo) void abrirDireccion(FABRICANTE.avisos).catch(() => {});
          }),
    };
    void ponerBarra(barraDeMenus(t, acciones), barraDeMenus(t, acciones, 'navegador'));
  }, [t, idioma, irA, informar, actualizacion, dialogoAbrir]);
}
