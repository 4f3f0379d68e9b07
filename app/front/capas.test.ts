// The front end's ranks, as scripts/capas checks the engine's areas: texts and the spine (nucleo, sonidos) at the
// bottom, then comun, workbench, the screens (pantallas/<screen>), the root (raiz) and main.tsx. A file imports its
// own rank or lower, no screen folder imports another, a workbench feature reads the model only through its types,
// no import cycle remains, and no file grows past the size at which it holds two things. Type imports count: they
// tie the files together for a reader as much as any other.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, normalize } from 'node:path';
import { expect, test } from 'vitest';

const FRONT = import.meta.dirname;
const RANGOS: [RegExp, number, string][] = [
  [/^texts\//, 0, 'texts'],
  [/^nucleo\//, 0, 'nucleo'],
  [/^sonidos\//, 0, 'sonidos'],
  [/^comun\//, 1, 'comun'],
  [/^workbench\//, 2, 'workbench'],
  [/^pantallas\/[^/]+\//, 3, 'pantallas'],
  [/^raiz\//, 4, 'raiz'],
  [/^main\.tsx$/, 5, 'main'],
];
// Outside the ranks: the build and suite files at the top, the browser checks, the benchmarks, the build tools.
const FUERA = /^(e2e|bench|herramientas|node_modules|dist)\/|^[^/]+\.(test\.ts|config\.ts)$/;

// The workbench features act on the model through its types; the model imports them.
const RASGOS = new Set(['buscar', 'discursos', 'enlaces', 'geometria', 'relojes'].map((r) => `workbench/${r}.ts`));
const HOJAS = new Set(['tipos', 'tiempo', 'controles', 'decidir', 'lecturas'].map((r) => `workbench/${r}.ts`));

// A file past this many lines most likely holds two things; the ones listed may only shrink.
const LARGO = 600;
const LARGOS: Record<string, number> = {};

function archivos(): string[] {
  const salida: string[] = [];
  const recorrer = (d: string) => {
    for (const e of readdirSync(join(FRONT, d), { withFileTypes: true })) {
      const r = d ? `${d}/${e.name}` : e.name;
      if (e.isDirectory()) {
        if (!FUERA.test(`${r}/`)) recorrer(r);
      } else if (/\.tsx?$/.test(e.name) && !e.name.endsWith('.d.ts') && !FUERA.test(r)) salida.push(r);
    }
  };
  recorrer('');
  return salida.sort();
}

interface Importe {
  linea: number;
  destino: string;
}

function importes(f: string): Importe[] {
  const salida: Importe[] = [];
  const texto = readFileSync(join(FRONT, f), 'utf8');
  const patron = /^\s*(?:import|export)\b[^'"]*?(?:from\s+)?'(\.[^']+)'|\bimport\(\s*'(\.[^']+)'\s*\)/gm;
  for (const m of texto.matchAll(patron)) {
    const destino = normalize(join(dirname(f), m[1] ?? m[2])).split('\\').join('/');
    if (!/\.tsx?$/.test(destino)) continue;
    salida.push({ linea: texto.slice(0, m.index).split('\n').length, destino });
  }
  return salida;
}

const lineas = (f: string) => readFileSync(join(FRONT, f), 'utf8').split('\n').length - 1;
const capa = (f: string) => RANGOS.find(([re]) => re.test(f));
const pantalla = (f: string) => /^pantallas\/([^/]+)\//.exec(f)?.[1];
const prueba = (f: string) => /\.test\.tsx?$/.test(f);

test('los archivos largos de la lista siguen pasando del tope', () => {
  expect(Object.keys(LARGOS).filter((f) => !archivos().includes(f) || lineas(f) <= LARGO)).toEqual([]);
});

test('cada archivo está en una capa', () => {
  expect(archivos().filter((f) => !capa(f))).toEqual([]);
});

test('cada archivo importa de su capa o de más abajo, y ninguna pantalla de otra', () => {
  const faltas = archivos().flatMap((f) =>
    importes(f).flatMap((i) => {
      const [a, b] = [capa(f), capa(i.destino)];
      if (!a) return [];
      if (!b) return FUERA.test(i.destino) ? [`${f}:${i.linea}: ${a[2]} importa ${i.destino}, fuera de las capas`] : [];
      if (b[1] > a[1]) return [`${f}:${i.linea}: ${a[2]} importa ${b[2]} (${i.destino})`];
      const [pa, pb] = [pantalla(f), pantalla(i.destino)];
      if (pa && pb && pa !== pb) return [`${f}:${i.linea}: pantallas/${pa} importa pantallas/${pb} (${i.destino})`];
      return [];
    }),
  );
  expect(faltas).toEqual([]);
});

test('los rasgos de la mesa leen el modelo por sus tipos, no por el modelo ni por otro rasgo', () => {
  const faltas = [...RASGOS].flatMap((f) =>
    importes(f)
      .filter((i) => i.destino.startsWith('workbench/') && !HOJAS.has(i.destino))
      .map((i) => `${f}:${i.linea}: importa ${i.destino}`),
  );
  expect(faltas).toEqual([]);
});

test('no queda ningún ciclo de importes', () => {
  const grafo = new Map(archivos().filter((f) => !prueba(f)).map((f) => [f, importes(f).map((i) => i.destino)]));
  const ciclos: string[] = [];
  const estado = new Map<string, 'abierto' | 'cerrado'>();
  const pila: string[] = [];
  const visitar = (f: string) => {
    estado.set(f, 'abierto');
    pila.push(f);
    for (const d of grafo.get(f) ?? []) {
      if (estado.get(d) === 'abierto') ciclos.push([...pila.slice(pila.indexOf(d)), d].join(' → '));
      else if (!estado.has(d) && grafo.has(d)) visitar(d);
    }
    pila.pop();
    estado.set(f, 'cerrado');
  };
  for (const f of grafo.keys()) if (!estado.has(f)) visitar(f);
  expect(ciclos).toEqual([]);
});

test(`ningún archivo pasa de ${LARGO} líneas, y los que ya pasan no crecen`, () => {
  const faltas = archivos().flatMap((f) => {
    const n = lineas(f);
    const tope = LARGOS[f] ?? LARGO;
    return n > tope ? [`${f}: ${n} líneas (tope ${tope})`] : [];
  });
  expect(faltas).toEqual([]);
});
