// How far a rejected piece missed the limit that stopped it, as one phrase for the workbench and the cut summary.
import { textosPara } from '../../texts/index.ts';
import type { Idioma } from '../../texts/formatos.ts';

export interface Exceso {
  medida?: string;
  valor?: number;
  limite?: number;
  /** `menor`: the value must reach the limit; otherwise it must stay under it. */
  direccion?: string;
}

export function fraseExceso(e: Exceso | undefined, idioma: Idioma): string | undefined {
  const t = textosPara(idioma).exceso;
  if (!e || typeof e.valor !== 'number' || typeof e.limite !== 'number') return undefined;
  const nombre = e.medida ? (t.medidas as Record<string, string>)[e.medida] : undefined;
  if (!nombre || !(e.limite > 0) || e.valor < 0) return undefined;
  const r = e.valor / e.limite;
  const p = Math.round(Math.abs(1 - r) * 100);
  // A value above its minimum is no excess.
  if (e.direccion === 'menor') return p >= 1 && r < 1 ? t.debajo(nombre, p) : undefined;
  if (r >= 2) return t.veces(nombre, Math.round(r));
  if (p >= 1 && r > 1) return t.mas(nombre, p);
  return undefined;
}
