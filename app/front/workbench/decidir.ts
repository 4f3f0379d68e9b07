// The in/out rule the workbench applies on every control movement and pin, without the engine: the same rule the
// engine's table was built for, except that pieces of files not shown yet are never in, never ranked and never the
// floor's pick.
import { limite, limiteFragmentos, minimoDe, migrarRazones, type Calidad, type Controles } from './controles.ts';
import type { Mesa, Plano } from './tipos.ts';

const GRUPOS = ['mov', 'foc', 'luz'] as const;

export interface Decision {
  el: Map<string, boolean>;
  rango: Map<string, number>;
  selX: Map<string, number>;
  recX: Map<string, number>;
  camX: Map<string, number>;
  corteTotal: number;
  recTotal: number;
  camTotal: number;
  conteo: number;
  nFuera: number;
}

type Razones = Partial<Record<Calidad, number>>;

const largo = (p: Plano) => p.f - p.i;
const puntaje = (p: Plano) => (typeof p.sc === 'number' ? p.sc : 0);
const razones = (p: Plano): Razones | undefined => (p.r && typeof p.r === 'object' ? (migrarRazones(p.r) as Razones) : undefined);

/** Chosen by the plan and protected or unmeasured: its place never depends on the controls. */
export const fijoDelPlan = (p: Plano) => !!p.e && (!!p.prot || p.r == null);

const durPublicado = (m: Mesa) => (typeof m.ajustes?.dur === 'number' ? m.ajustes.dur : 0.5);

/** Whether the piece holds a run of clean seconds at least `segundos` long. */
export function tramoLimpio(p: Plano, aj: Controles, segundos: number): boolean {
  if (!Array.isArray(p.rs)) return false;
  let n = 0;
  for (const s of p.rs) {
    let bien = true;
    for (let j = 0; j < Math.min(3, s.length); j++) {
      if (s[j] > limite(aj[GRUPOS[j]])) {
        bien = false;
        break;
      }
    }
    n = bien ? n + 1 : 0;
    if (n >= segundos) return true;
  }
  return false;
}

/** Whether a piece of length L passes quality and duration under the controls. */
export function pasaControles(p: Plano, L: number, aj: Controles, durMin: number, minPublicado: number): boolean {
  const r = razones(p);
  if (!r) return false;
  const exi = r.exi ?? 0;
  if (exi >= 9 || exi > limite(aj.exi)) return false;
  const m = minimoDe(durMin, aj.dur);
  let limpio: boolean | undefined;
  for (const k of GRUPOS) {
    if ((r[k] ?? 0) > limite(aj[k])) {
      limpio ??= tramoLimpio(p, aj, m);
      if (!limpio) return false;
    }
  }
  if (p.corto) return L >= m && m < minPublicado - 1e-9;
  return m <= minPublicado + 1e-9 || L >= m;
}

/** The edit-order key of every piece: plan positions, unplanned pieces just after the planned one before them. */
export function ordenEdicion(m: Mesa, tiempo: (p: Plano) => number): Map<string, number> {
  const porTiempo = m.planos.map((p) => ({ p, t: tiempo(p) })).sort((a, b) => a.t - b.t);
  const orden = new Map<string, number>();
  let ultimo: number | undefined;
  for (const { p, t } of porTiempo) {
    if (typeof p.o === 'number') {
      orden.set(p.id, p.o);
      ultimo = p.o;
    } else {
      orden.set(p.id, (ultimo ?? 0) + 0.5 + t * 1e-12);
    }
  }
  return orden;
}

/** The engine's pins, from the pieces' `fijado`. */
export function fijadosDe(m: Mesa): Map<string, boolean> {
  const r = new Map<string, boolean>();
  for (const p of m.planos) {
    if (p.fijado === 'dentro') r.set(p.id, true);
    else if (p.fijado === 'fuera') r.set(p.id, false);
  }
  return r;
}

/**
 * Which pieces are in under the controls and pins, the rank of each within its file, the three sequences laid end
 * to end and the counts.
 */
export function decidirPlanos(
  m: Mesa,
  aj: Controles,
  pines: ReadonlyMap<string, boolean>,
  tiempo: (p: Plano) => number,
  camVisible: (c: number | null | undefined) => boolean,
  visible: (p: Plano) => boolean,
): Decision {
  const planos = m.planos;
  const M = minimoDe(m.durMin, durPublicado(m));
  const lim = limiteFragmentos(aj.frag);
  const el = new Map<string, boolean>();
  const rango = new Map<string, number>();
  const vis = new Map<Plano, boolean>();
  const porArchivo = new Map<number, Plano[]>();
  for (const p of planos) {
    const v = visible(p);
    vis.set(p, v);
    el.set(p.id, v && (fijoDelPlan(p) || pasaControles(p, largo(p), aj, m.durMin, M)));
    let lista = porArchivo.get(p.a);
    if (!lista) porArchivo.set(p.a, (lista = []));
    lista.push(p);
  }
  for (const lista of porArchivo.values()) {
    const fila = lista.filter((p) => !p.exento && (el.get(p.id) || (vis.get(p) && p.g === 'quitado')));
    fila.sort((x, y) => puntaje(y) - puntaje(x) || x.i - y.i);
    fila.forEach((p, k) => {
      rango.set(p.id, k);
      if (k >= lim && !fijoDelPlan(p)) el.set(p.id, false);
    });
    if (lista.some((p) => p.e) && !lista.some((p) => el.get(p.id))) {
      let mejor: Plano | undefined;
      for (const p of lista) {
        const r = razones(p);
        if (!vis.get(p) || !r || !(typeof r.exi === 'number' && r.exi < 9)) continue;
        if (!mejor || puntaje(p) > puntaje(mejor) || (puntaje(p) === puntaje(mejor) && largo(p) > largo(mejor))) mejor = p;
      }
      if (mejor) el.set(mejor.id, true);
    }
  }
  for (const p of planos) {
    const pin = pines.get(p.id);
    if (pin !== undefined && vis.get(p)) el.set(p.id, pin);
  }

  const orden = ordenEdicion(m, tiempo);
  const t = new Map<Plano, number>(planos.map((p) => [p, tiempo(p)]));
  const mostrados = planos.filter((p) => vis.get(p) && camVisible(m.archivos[p.a]?.c));
  const tender = (lista: Plano[]) => {
    const x = new Map<string, number>();
    let total = 0;
    for (const p of lista) {
      x.set(p.id, total);
      total += largo(p);
    }
    return [x, total] as const;
  };
  const porTiempo = (a: Plano, b: Plano) => t.get(a)! - t.get(b)!;
  const [selX, corteTotal] = tender(mostrados.filter((p) => el.get(p.id)).sort((a, b) => orden.get(a.id)! - orden.get(b.id)!));
  const [recX, recTotal] = tender(mostrados.filter((p) => !el.get(p.id)).sort(porTiempo));
  const [camX, camTotal] = tender(mostrados.filter((p) => pines.has(p.id)).sort(porTiempo));
  let conteo = 0;
  let nFuera = 0;
  for (const p of planos) {
    if (el.get(p.id)) conteo++;
    else if (vis.get(p)) nFuera++;
  }
  return { el, rango, selX, recX, camX, corteTotal, recTotal, camTotal, conteo, nFuera };
}

export type Grupo = 'movido' | 'desenfocado' | 'luz' | 'menos_interesante' | (string & {});

/** Why a piece that is out is out: its stored group, else the first control it fails. */
export function grupoDescarte(p: Plano, aj: Controles): Grupo | undefined {
  if (typeof p.g === 'string' && p.g) return p.g;
  const r = razones(p);
  if (!r) return undefined;
  if ((r.mov ?? 0) > limite(aj.mov)) return 'movido';
  if ((r.foc ?? 0) > limite(aj.foc)) return 'desenfocado';
  if ((r.luz ?? 0) > limite(aj.luz)) return 'luz';
  if ((r.exi ?? 0) > limite(aj.exi)) return 'menos_interesante';
  return undefined;
}

export interface Necesidad {
  k: Calidad | 'dur' | 'frag' | undefined;
  necesita: number;
}

/** What it takes to bring in a piece that is out: the slider value each control needs (above 1: out of reach). */
export function queFalta(
  p: Plano,
  L: number,
  aj: Controles,
  durMin: number,
  rango: number | undefined,
  durPub = 0.5,
): Necesidad[] {
  const r = razones(p);
  if (!r || (r.exi ?? 0) >= 9) return [{ k: undefined, necesita: 1 }];
  const out: Necesidad[] = [];
  for (const k of ['mov', 'foc', 'luz', 'exi'] as const) {
    const v = r[k];
    if (typeof v === 'number' && v > limite(aj[k])) out.push({ k, necesita: Math.log(v / 0.5) / Math.log(4) + 0.004 });
  }
  const m = minimoDe(durMin, aj.dur);
  const M = minimoDe(durMin, durPub);
  const pasaLargo = p.corto ? L >= m && m < M - 1e-9 : m <= M + 1e-9 || L >= m;
  if (!pasaLargo) {
    const u = 0.5 - Math.log2(L / durMin) / 2;
    out.push({ k: 'dur', necesita: (p.corto ? Math.max(u, durPub) : Math.min(u, durPub)) + 0.004 });
  }
  if (!out.length && rango !== undefined && rango >= limiteFragmentos(aj.frag)) out.push({ k: 'frag', necesita: Math.min(3, rango) / 3 });
  return out;
}
