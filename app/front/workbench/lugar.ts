// What a rebuild after a hand edit took out to make room: the seconds of the cut each file the user did not touch
// lost, and why (the group the build gives its pieces now out), so that an add never shortens the cut in silence.
import { textosPara } from '../texts/index.ts';
import { LOCALES, numeroTexto, type Idioma } from '../texts/formatos.ts';
import type { Mesa } from './tipos.ts';

/** One file that lost time in the cut: its name, the seconds it lost and the group of its pieces now out. */
export interface Lugar {
  ruta: string;
  archivo: string;
  segundos: number;
  grupo?: string;
}

// Less than this is a cut's frame rounding, not a piece taken out.
const MINIMO_S = 0.5;

/** The seconds in the cut of each file (by path), from a table and the decision on its pieces. */
export function segundosEnCorte(datos: Mesa, el: ReadonlyMap<string, boolean>): Map<string, number> {
  const r = new Map<string, number>();
  for (const p of datos.planos) {
    const ruta = datos.archivos[p.a]?.ruta;
    if (!ruta || el.get(p.id) !== true) continue;
    r.set(ruta, (r.get(ruta) ?? 0) + Math.max(0, p.f - p.i));
  }
  return r;
}

/**
 * The files the user did not touch (none of the pieces `tocados` names) that the new table's cut holds less of than
 * the one before it did, largest loss first; each with the group of its longest piece now out.
 */
export function lugarHecho(antes: ReadonlyMap<string, number>, m: Mesa, el: ReadonlyMap<string, boolean>, tocados: Iterable<string>): Lugar[] {
  const porId = new Map(m.planos.map((p) => [p.id, p]));
  const tocadas = new Set([...tocados].map((id) => m.archivos[porId.get(id)?.a ?? -1]?.ruta));
  const despues = segundosEnCorte(m, el);
  const salida: Lugar[] = [];
  for (const [ruta, s] of antes) {
    const perdido = s - (despues.get(ruta) ?? 0);
    if (tocadas.has(ruta) || perdido < MINIMO_S) continue;
    const a = m.archivos.findIndex((x) => x.ruta === ruta);
    let grupo: string | undefined;
    let largo = 0;
    for (const p of m.planos)
      if (p.a === a && el.get(p.id) !== true && p.f - p.i > largo && typeof p.g === 'string' && p.g) {
        largo = p.f - p.i;
        grupo = p.g;
      }
    salida.push({ ruta, archivo: m.archivos[a]?.n ?? ruta.split(/[\\/]/).pop() ?? ruta, segundos: perdido, ...(grupo ? { grupo } : {}) });
  }
  return salida.sort((x, y) => y.segundos - x.segundos);
}

/** The files and seconds, in the page's language: "39,5 s de C0001.MP4 (No era el mejor fragmento)". */
export function textoLugar(lista: readonly Lugar[], idioma: Idioma, grupos: Record<string, string> = textosPara(idioma).mesa.lienzo.grupos as Record<string, string>): string {
  const t = textosPara(idioma).mesa.toast;
  return new Intl.ListFormat(LOCALES[idioma], { type: 'conjunction' }).format(lista.map((x) => t.lugarDe(`${numeroTexto(Math.round(x.segundos * 10) / 10, idioma)} s`, x.archivo, x.grupo ? grupos[x.grupo] : undefined)));
}
