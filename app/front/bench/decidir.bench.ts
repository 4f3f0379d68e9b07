// The in/out rule over a 20,000-piece, 500-file table against a pass that only copies the pieces: the rule runs
// on every slider movement, so its cost is read as a multiple of touching every piece once.
// Run: cd app/front && npx vitest bench --run --project unidad bench/decidir.bench.ts
import { bench, describe } from 'vitest';
import { RECOMENDADO } from '../workbench/controles.ts';
import { decidirPlanos } from '../workbench/decidir.ts';
import type { Mesa, Plano } from '../workbench/tipos.ts';

function tabla(): Mesa {
  let semilla = 7;
  const azar = () => ((semilla = (semilla * 1103515245 + 12345) % 2 ** 31) / 2 ** 31);
  const archivos = Array.from({ length: 500 }, (_, k) => ({ n: `v${k}.mp4`, ruta: `/v${k}.mp4`, c: k % 4, t: k * 90, d: 80, estado: 'listo' }));
  const planos: Plano[] = [];
  for (let k = 0; k < 20_000; k++) {
    const a = k % 500;
    const i = Math.floor(k / 500) * 2;
    const r = { mov: azar() * 1.6, foc: azar() * 1.6, luz: azar() * 1.6, exi: azar() * 1.6 };
    planos.push({
      id: `p${k}`, a, i, f: i + 1.5 + azar() * 4, e: azar() < 0.4, r, sc: azar() * 100, o: azar() < 0.4 ? k : null,
      rs: Array.from({ length: 4 }, () => [azar() * 1.4, azar() * 1.4, azar() * 1.4]),
    });
  }
  return { version: 2, rev: 1, archivos, camaras: [{}, {}, {}, {}], planos, discursos: [], microfonos: [], enlazados: [], revisar: [], ajustes: RECOMENDADO, durMin: 2 };
}

const m = tabla();
const aj = { ...RECOMENDADO, mov: 0.42, dur: 0.2, frag: 1 };
const pines = new Map([['p10', true], ['p20', false]]);
const inicio = m.archivos.map((a) => a.t);

describe('decidirPlanos, 20.000 piezas en 500 archivos', () => {
  bench('copiar las piezas', () => {
    const copia = new Array<Plano>(m.planos.length);
    for (let k = 0; k < m.planos.length; k++) copia[k] = { ...m.planos[k] };
  });
  bench('decidirPlanos', () => {
    decidirPlanos(m, aj, pines, (p) => inicio[p.a] + p.i, () => true, () => true);
  });
});
