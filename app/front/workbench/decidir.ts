// The in/out rule the workbench applies on every control movement and pin, without the engine: the same rule the
// engine's table was built for, except that pieces of files not shown yet are never in, never ranked and never the
// floor's pick.
import { limite, limiteFragmentos, minimoDe, migrarRazones, type Calidad, type Controles } from './controles.ts';
import type { Bloque, Decision, Mesa, Plano } from './tipos.ts';

type Razones = Partial<Record<Calidad, number>>;

const largo = (p: Plano) => p.f - p.i;
const puntaje = (p: Plano) => (typeof p.sc === 'number' ? p.sc : 0);
const razones = (p: Plano): Razones | undefined => (p.r && typeof p.r === 'object' ? (migrarRazones(p.r) as Razones) : undefined);

/** Chosen by the plan and protected or unmeasured: its place never depends on the controls. */
export const fijoDelPlan = (p: Plano) => !!p.e && (!!p.prot || p.r == null);

const durPublicado = (m: Mesa) => (typeof m.ajustes?.dur === 'number' ? m.ajustes.dur : 0.5);

/** The limits of the controls, computed once per decision. */
interface Limites {
  mov: number;
  foc: number;
  luz: number;
  exi: number;
}
const limitesDe = (aj: Controles): Limites => ({ mov: limite(aj.mov), foc: limite(aj.foc), luz: limite(aj.luz), exi: limite(aj.exi) });

function corrida(p: Plano, l: Limites, segundos: number): boolean {
  if (!Array.isArray(p.rs)) return false;
  let n = 0;
  for (const s of p.rs) {
    const bien = !(s[0] > l.mov) && !(s.length > 1 && s[1] > l.foc) && !(s.length > 2 && s[2] > l.luz);
    n = bien ? n + 1 : 0;
    if (n >= segundos) return true;
  }
  return false;
}

/** Whether the piece holds a run of clean seconds at least `segundos` long. */
export function tramoLimpio(p: Plano, aj: Controles, segundos: number): boolean {
  return corrida(p, limitesDe(aj), segundos);
}

function pasa(p: Plano, L: number, l: Limites, m: number, M: number): boolean {
  const r = razones(p);
  if (!r) return false;
  const exi = r.exi ?? 0;
  if (exi >= 9 || exi > l.exi) return false;
  if ((r.mov ?? 0) > l.mov || (r.foc ?? 0) > l.foc || (r.luz ?? 0) > l.luz) {
    if (!corrida(p, l, m)) return false;
  }
  if (p.corto) return L >= m && m < M - 1e-9;
  return m <= M + 1e-9 || L >= m;
}

/** Whether a piece of length L passes quality and duration under the controls. */
export function pasaControles(p: Plano, L: number, aj: Controles, durMin: number, minPublicado: number): boolean {
  return pasa(p, L, limitesDe(aj), minimoDe(durMin, aj.dur), minPublicado);
}

function ordenDe(planos: readonly Plano[], t: ArrayLike<number>): Float64Array {
  const indices = Array.from(planos.keys()).sort((a, b) => t[a] - t[b]);
  const orden = new Float64Array(planos.length);
  let ultimo: number | undefined;
  for (const k of indices) {
    const o = planos[k].o;
    if (typeof o === 'number') {
      orden[k] = o;
      ultimo = o;
    } else {
      orden[k] = (ultimo ?? 0) + 0.5 + t[k] * 1e-12;
    }
  }
  return orden;
}

/** The edit-order key of every piece: plan positions, unplanned pieces just after the planned one before them. */
export function ordenEdicion(m: Mesa, tiempo: (p: Plano) => number): Map<string, number> {
  const orden = ordenDe(m.planos, m.planos.map(tiempo));
  return new Map(m.planos.map((p, k) => [p.id, orden[k]]));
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
  const n = planos.length;
  const l = limitesDe(aj);
  const minimo = minimoDe(m.durMin, aj.dur);
  const M = minimoDe(m.durMin, durPublicado(m));
  const lim = limiteFragmentos(aj.frag);
  const dentro = new Uint8Array(n);
  const vis = new Uint8Array(n);
  const t = new Float64Array(n);
  const rangos = new Int32Array(n).fill(-1);
  const porArchivo = new Map<number, number[]>();
  for (let k = 0; k < n; k++) {
    const p = planos[k];
    const v = visible(p);
    vis[k] = v ? 1 : 0;
    t[k] = tiempo(p);
    dentro[k] = v && (fijoDelPlan(p) || pasa(p, largo(p), l, minimo, M)) ? 1 : 0;
    let lista = porArchivo.get(p.a);
    if (!lista) porArchivo.set(p.a, (lista = []));
    lista.push(k);
  }
  for (const lista of porArchivo.values()) {
    {
      const fila = lista.filter((k) => !planos[k].exento && (dentro[k] || (vis[k] && planos[k].g === 'quitado')));
      fila.sort((x, y) => puntaje(planos[y]) - puntaje(planos[x]) || planos[x].i - planos[y].i);
      for (let r = 0; r < fila.length; r++) {
        const k = fila[r];
        rangos[k] = r;
        if (r >= lim && !fijoDelPlan(planos[k])) dentro[k] = 0;
      }
    }
    let elegido = false;
    let alguno = false;
    for (const k of lista) {
      if (planos[k].e) elegido = true;
      if (dentro[k]) alguno = true;
    }
    if (elegido && !alguno) {
      let mejor = -1;
      for (const k of lista) {
        const p = planos[k];
        const r = razones(p);
        if (!vis[k] || !r || !(typeof r.exi === 'number' && r.exi < 9)) continue;
        if (mejor < 0) {
          mejor = k;
          continue;
        }
        const q = planos[mejor];
        if (puntaje(p) > puntaje(q) || (puntaje(p) === puntaje(q) && largo(p) > largo(q))) mejor = k;
      }
      if (mejor >= 0) dentro[mejor] = 1;
    }
  }
  const fijado = new Int8Array(n).fill(-1);
  if (pines.size) {
    for (let k = 0; k < n; k++) {
      const pin = pines.get(planos[k].id);
      if (pin === undefined) continue;
      fijado[k] = pin ? 1 : 0;
      if (vis[k]) dentro[k] = pin ? 1 : 0;
    }
  }

  const orden = ordenDe(planos, t);
  const sel: number[] = [];
  const rec: number[] = [];
  const cam: number[] = [];
  const el = new Map<string, boolean>();
  const rango = new Map<string, number>();
  let conteo = 0;
  let nFuera = 0;
  for (let k = 0; k < n; k++) {
    const p = planos[k];
    el.set(p.id, dentro[k] === 1);
    if (rangos[k] >= 0) rango.set(p.id, rangos[k]);
    if (dentro[k]) conteo++;
    else if (vis[k]) nFuera++;
    if (!vis[k] || !camVisible(m.archivos[p.a]?.c)) continue;
    (dentro[k] ? sel : rec).push(k);
    if (fijado[k] >= 0) cam.push(k);
  }
  // Pieces end to end; with `apilar`, the angles of one speech (speech pieces whose real times overlap) share one
  // stretch, as the export stacks them on the tracks above each other: three angles of a speech last the speech.
  // The plan's own stacking goes first: an angle it placed over a speech's main piece stands at its place in that
  // block, as the sequence has it, whatever the clocks say; the block lasts from its first start to its last end.
  const tender = (lista: number[], apilar = false) => {
    const x = new Map<string, number>();
    const bloques = new Map<string, Bloque>();
    let total = 0;
    const angulosDe = new Map<string, number[]>();
    const apiladas = new Set<number>();
    if (apilar) {
      const ids = new Set(lista.map((k) => planos[k].id));
      for (const k of lista) {
        const s = planos[k].sobre;
        if (typeof s !== 'string' || s === planos[k].id || !ids.has(s)) continue;
        angulosDe.set(s, [...(angulosDe.get(s) ?? []), k]);
        apiladas.add(k);
      }
    }
    const enBloque = (p: Plano) => (typeof p.en_bloque === 'number' && Number.isFinite(p.en_bloque) ? p.en_bloque : 0);
    // The block from its earliest start to its latest end, each angle at its own offset in it.
    let bloque: { t0: number; x0: number; fin: number; ids: string[]; b: Bloque } | undefined;
    for (const k of lista) {
      if (apiladas.has(k)) continue;
      const p = planos[k];
      const L = largo(p);
      const angulos = angulosDe.get(p.id);
      if (angulos) {
        const z = Math.min(enBloque(p), ...angulos.map((a) => enBloque(planos[a])));
        let fin = 0;
        const juntos = [p, ...angulos.map((a) => planos[a])];
        for (const q of juntos) {
          x.set(q.id, total + enBloque(q) - z);
          fin = Math.max(fin, enBloque(q) - z + largo(q));
        }
        const b: Bloque = { x0: total, largo: fin, ids: juntos.map((q) => q.id) };
        for (const q of juntos) bloques.set(q.id, b);
        total += fin;
        bloque = undefined;
        continue;
      }
      const habla = apilar && !!(p.h || p.dm);
      if (habla && bloque && t[k] < bloque.fin && t[k] + L > bloque.t0) {
        if (t[k] < bloque.t0) {
          const antes = bloque.t0 - t[k];
          for (const id of bloque.ids) x.set(id, (x.get(id) ?? 0) + antes);
          total += antes;
          bloque.t0 = t[k];
        }
        x.set(p.id, bloque.x0 + (t[k] - bloque.t0));
        bloque.ids.push(p.id);
        const fin = Math.max(bloque.fin, t[k] + L);
        total += fin - bloque.fin;
        bloque.fin = fin;
        bloque.b.largo = fin - bloque.t0;
        bloques.set(p.id, bloque.b);
        continue;
      }
      x.set(p.id, total);
      if (habla) {
        const ids = [p.id];
        const b: Bloque = { x0: total, largo: L, ids };
        bloques.set(p.id, b);
        bloque = { t0: t[k], x0: total, fin: t[k] + L, ids, b };
      } else bloque = undefined;
      total += L;
    }
    return [x, total, bloques] as const;
  };
  const porTiempo = (a: number, b: number) => t[a] - t[b];
  const [selX, corteTotal, bloques] = tender(
    sel.sort((a, b) => orden[a] - orden[b]),
    true,
  );
  const [recX, recTotal] = tender(rec.sort(porTiempo));
  const [camX, camTotal] = tender(cam.sort(porTiempo));
  const fotos = typeof m.fotos_s === 'number' && Number.isFinite(m.fotos_s) && m.fotos_s > 0 ? m.fotos_s : 0;
  const nFotos = typeof m.fotos_n === 'number' && Number.isInteger(m.fotos_n) && m.fotos_n > 0 ? m.fotos_n : 0;
  return { el, rango, selX, recX, camX, corteTotal, corteSecuencia: corteTotal + fotos, recTotal, camTotal, conteo, conteoSecuencia: conteo + nFotos, nFuera, bloques };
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

/**
 * How many stretches of pieces satisfy `en`: pieces of one file that follow each other (no other piece of that file
 * between them, at most half a second apart) make one, so a stroke over two touching pieces, or a piece a rebuild
 * cut in two, counts once.
 */
export function tramos(planos: readonly Plano[], en: (p: Plano) => boolean): number {
  const orden = [...planos].sort((x, y) => x.a - y.a || x.i - y.i);
  let n = 0;
  let previo: Plano | undefined;
  for (const p of orden) {
    if (en(p) && !(previo && previo.a === p.a && en(previo) && p.i - previo.f <= 0.5)) n++;
    previo = p;
  }
  return n;
}
