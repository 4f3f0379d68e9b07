// Drops on the window: the wizard and the material step take them in their own zones; elsewhere they open, over the
// main layout with no problem or confirmation on screen.
import { useEffect, useRef, useState } from 'react';
import { puerta } from '../nucleo/shell.ts';
import type { Pantalla } from '../nucleo/pasos.ts';
import type { EstadoMotor } from './arranque.ts';

/** Whether a drop that would open is over the window. */
export function useSoltarVentana({
  base,
  motor,
  confirmando,
  pantalla,
  abrirCarpetas,
}: {
  base: boolean | undefined;
  motor: EstadoMotor;
  confirmando: boolean;
  pantalla: Pantalla;
  abrirCarpetas: (rutas: string[], contar: boolean) => Promise<void>;
}): boolean {
  const [encima, setEncima] = useState(false);
  const estadoSoltar = useRef({ base, motor, confirmando: false, pantalla });
  estadoSoltar.current = { base, motor, confirmando, pantalla };
  useEffect(() => {
    let quitar: (() => void) | undefined;
    let vivo = true;
    void puerta()
      .escuchar('ventana:soltar', (c) => {
        const d = c as { tipo?: string; rutas?: unknown };
        const e = estadoSoltar.current;
        const pa = e.pantalla;
        const contexto = pa.tipo === 'nuevo' || (pa.tipo === 'proyecto' && pa.paso === 'material') ? 'camaras' : pa.tipo === 'inicio' ? 'inicio' : 'otra';
        const toma = e.base === true && e.motor !== 'incompatible' && e.motor !== 'no-arranca' && !e.confirmando && contexto !== 'camaras';
        if (d.tipo === 'entrar' || d.tipo === 'sobre') setEncima(toma);
        else if (d.tipo === 'salir') setEncima(false);
        else if (d.tipo === 'soltar') {
          setEncima(false);
          const rutas = Array.isArray(d.rutas) ? d.rutas.filter((x): x is string => typeof x === 'string') : [];
          if (toma && rutas.length) void abrirCarpetas(rutas, contexto === 'otra');
        }
      })
      .then((q) => (vivo ? (quitar = q) : q()))
      .catch(() => {});
    return () => {
      vivo = false;
      quitar?.();
    };
  }, [abrirCarpetas]);
  return encima;
}
