// What the workbench's side panels share: redrawing on the model's notifications, tip attributes and line icons.
import { useEffect, useReducer } from 'react';
import type { ModeloMesa } from './modelo.ts';
import { ICONOS } from './pintar.ts';
import { hayCapaModal } from '../nucleo/capaModal.ts';

/** Redraws the caller whenever the model notifies. */
export function usarModelo(m: ModeloMesa): void {
  const [, redibujar] = useReducer((n: number) => n + 1, 0);
  useEffect(() => m.suscribir(redibujar), [m]);
}

/** A tip (title|description|keys) and the accessible label it gives its element. */
export const tip = (t: string) => ({ 'data-tip': t, 'aria-label': t.split('|')[0] || undefined });

/** One of the workbench's line icons on a 24-unit square. */
export function Icono({ nombre, lado = 14 }: { nombre: keyof typeof ICONOS; lado?: number }) {
  const i = ICONOS[nombre];
  return (
    <svg width={lado} height={lado} viewBox="0 0 24 24" aria-hidden="true" focusable="false">
      <path
        d={i.d}
        fill={i.relleno ? 'currentColor' : 'none'}
        stroke={i.relleno ? 'none' : 'currentColor'}
        strokeWidth={2}
        strokeLinecap="round"
        strokeLinejoin="round"
      />
    </svg>
  );
}

/** Whether a modal layer shows, when panels let keys pass: the same rule as the workbench's keys. */
export const capaModal = () => hayCapaModal();

/** Whether the focus is in a text field. */
export function escribiendo(e: EventTarget | null): boolean {
  const el = e as HTMLElement | null;
  if (!el || !el.tagName) return false;
  if (el.isContentEditable) return true;
  if (el.tagName === 'TEXTAREA' || el.tagName === 'SELECT') return true;
  return el.tagName === 'INPUT' && !['button', 'checkbox', 'radio', 'range'].includes((el as HTMLInputElement).type);
}
