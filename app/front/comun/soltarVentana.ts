// Folders dropped on the window while a screen that takes them shows: the shell reports positions in physical
// pixels; a named zone (`data-soltar`) takes its own drops through the `soltar-zona` event, the rest go to `agregar`.
import { useEffect } from 'react';
import { puerta } from '../nucleo/shell.ts';

export function useSoltarEnVentana(agregar: (rutas: string[]) => unknown, setEncima: (encima: boolean) => void): void {
  useEffect(() => {
    let quitar: (() => void) | undefined;
    let vivo = true;
    void puerta()
      .escuchar('ventana:soltar', (c) => {
        const d = c as { tipo?: string; rutas?: unknown; x?: number; y?: number };
        const r = window.devicePixelRatio || 1;
        const el = document.elementFromPoint((d.x ?? 0) / r, (d.y ?? 0) / r);
        const zona = el?.closest('[data-soltar]')?.getAttribute('data-soltar') ?? undefined;
        const rutas = Array.isArray(d.rutas) ? d.rutas.filter((x): x is string => typeof x === 'string') : [];
        const tipo = d.tipo === 'entrar' ? 'enter' : d.tipo === 'sobre' ? 'over' : d.tipo === 'soltar' ? 'drop' : 'leave';
        window.dispatchEvent(new CustomEvent('soltar-zona', { detail: { zona, tipo, rutas: tipo === 'drop' ? rutas : [] } }));
        if (zona) return;
        if (tipo === 'drop') {
          setEncima(false);
          if (rutas.length) void agregar(rutas);
        } else setEncima(tipo !== 'leave');
      })
      .then((q) => (vivo ? (quitar = q) : q()))
      .catch(() => {});
    return () => {
      vivo = false;
      quitar?.();
    };
  }, [agregar, setEncima]);
}
