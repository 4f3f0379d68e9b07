// The front end's ranks, as scripts/capas checks the engine's areas: texts and the spine (nucleo, sonidos) at the
// bottom, then comun, workbench, the screens (pantallas/<screen>), the root (raiz) and main.tsx. A file imports its
// own rank or lower, no screen folder imports another, a workbench feature or leaf reads the model only through its
// types, no import cycle remains, and no source file grows past the size at which it holds two things (tests are as
// long as their cases need and are not counted). Type imports count: they tie the files together for a reader as
// much as any other. The checks run over any tree: the real one, and the small trees below that show each rule.
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, normalize } from 'node:path';
import { afterAll, describe, expect, test } from 'vitest';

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

// The workbench features act on the model through its types; the model imports them. The leaves (the types and
// the pure rules the features share) import only each other.
const RASGOS = new Set(['buscar', 'discursos', 'enlaces', 'geometria', 'relojes'].map((r) => `workbench/${r}.ts`));
const HOJAS = new Set(['tipos', 'tiempo', 'controles', 'decidir', 'lecturas'].map((r) => `workbench/${r}.ts`));

// A source file past this many lines most likely holds two things; the ones listed may only shrink.
const LARGO = 600;
const LARGOS: Record<string, number> = {};

const prueba = (f: string) => /\.test\.tsx?$/.test(f);
const capa = (f: string) => RANGOS.find(([re]) => re.test(f));
const pantalla = (f: string) => /^pantallas\/([^/]+)\//.exec(f)?.[1];

function archivos(raiz: string): string[] {
  const salida: string[] = [];
  const recorrer = (d: string) => {
    for (const e of readdirSync(join(raiz, d), { withFileTypes: true })) {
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
  /** The file imported, relative to the tree; `undefined` when nothing on disk answers the name. */
  destino?: string;
  escrito: string;
}

// Every relative import TypeScript accepts: `import … from`, `import type … from`, `export … from` (also across
// lines), a bare `import '…'`, `import x = require('…')` and `import('…')`, in single, double or back quotes.
const Q = String.raw`(['"\x60])(\.\.?\/[^'"\x60]*)\1`;
const PATRONES = [
  new RegExp(String.raw`^[ \t]*(?:import|export)\b[^'"\x60;]*?\bfrom\s*${Q}`, 'gm'),
  new RegExp(String.raw`^[ \t]*import\s*${Q}`, 'gm'),
  new RegExp(String.raw`^[ \t]*(?:export\s+)?import\s+[\w$]+\s*=\s*require\s*\(\s*${Q}`, 'gm'),
  new RegExp(String.raw`\bimport\s*\(\s*${Q}`, 'g'),
];
// Names other than code (the sheet, images): not ranked.
const RECURSO = /\.(css|svg|png|woff2?|json|wav|txt)(\?.*)?$/;

/** What a relative import names on disk: the file as written, `.js` for `.ts`, the name with `.ts`/`.tsx`, or a folder's index. */
function resolver(raiz: string, desde: string, escrito: string): string | undefined {
  const base = normalize(join(dirname(desde), escrito.replace(/\?.*$/, ''))).split('\\').join('/');
  const sinJs = base.replace(/\.(m?)js(x?)$/, '.$1ts$2');
  const candidatos = [base, sinJs, `${base}.ts`, `${base}.tsx`, `${base}/index.ts`, `${base}/index.tsx`];
  return candidatos.find((c) => /\.tsx?$/.test(c) && existsSync(join(raiz, c)) && statSync(join(raiz, c)).isFile());
}

function importes(raiz: string, f: string): Importe[] {
  const texto = readFileSync(join(raiz, f), 'utf8');
  const vistos = new Map<number, Importe>();
  for (const patron of PATRONES) {
    for (const m of texto.matchAll(patron)) {
      const escrito = m[2];
      if (RECURSO.test(escrito)) continue;
      // One entry per quoted name, on the line where its statement starts.
      const donde = m.index + m[0].lastIndexOf(m[1] + escrito);
      const inicio = m.index + m[0].length - m[0].trimStart().length;
      vistos.set(donde, { linea: texto.slice(0, inicio).split('\n').length, destino: resolver(raiz, f, escrito), escrito });
    }
  }
  return [...vistos.entries()].sort(([a], [b]) => a - b).map(([, i]) => i);
}

const lineas = (raiz: string, f: string) => readFileSync(join(raiz, f), 'utf8').split('\n').length - 1;

function sinCapa(raiz: string): string[] {
  return archivos(raiz).filter((f) => !capa(f));
}

function faltasDeCapa(raiz: string): string[] {
  return archivos(raiz).flatMap((f) =>
    importes(raiz, f).flatMap((i) => {
      const a = capa(f);
      if (!a) return [];
      if (!i.destino) return [`${f}:${i.linea}: importa ${i.escrito}, que no es ningún archivo`];
      const b = capa(i.destino);
      if (!b) return FUERA.test(i.destino) ? [`${f}:${i.linea}: ${a[2]} importa ${i.destino}, fuera de las capas`] : [];
      if (b[1] > a[1]) return [`${f}:${i.linea}: ${a[2]} importa ${b[2]} (${i.destino})`];
      const [pa, pb] = [pantalla(f), pantalla(i.destino)];
      if (pa && pb && pa !== pb) return [`${f}:${i.linea}: pantallas/${pa} importa pantallas/${pb} (${i.destino})`];
      return [];
    }),
  );
}

/** Features import of the workbench only the leaves; leaves import only each other. */
function faltasDelModelo(raiz: string): string[] {
  const presentes = new Set(archivos(raiz));
  const faltas = (grupo: Set<string>, que: string) =>
    [...grupo]
      .filter((f) => presentes.has(f))
      .flatMap((f) =>
        importes(raiz, f)
          .filter((i) => i.destino?.startsWith('workbench/') && !HOJAS.has(i.destino))
          .map((i) => `${f}:${i.linea}: ${que} importa ${i.destino}`),
      );
  return [...faltas(RASGOS, 'rasgo'), ...faltas(HOJAS, 'hoja')];
}

function ciclos(raiz: string): string[] {
  const grafo = new Map(
    archivos(raiz)
      .filter((f) => !prueba(f))
      .map((f) => [f, importes(raiz, f).flatMap((i) => (i.destino ? [i.destino] : []))]),
  );
  const salida: string[] = [];
  const estado = new Map<string, 'abierto' | 'cerrado'>();
  const pila: string[] = [];
  const visitar = (f: string) => {
    estado.set(f, 'abierto');
    pila.push(f);
    for (const d of grafo.get(f) ?? []) {
      if (estado.get(d) === 'abierto') salida.push([...pila.slice(pila.indexOf(d)), d].join(' → '));
      else if (!estado.has(d) && grafo.has(d)) visitar(d);
    }
    pila.pop();
    estado.set(f, 'cerrado');
  };
  for (const f of grafo.keys()) if (!estado.has(f)) visitar(f);
  return salida;
}

/** Source files only: a test is as long as its cases need. */
function faltasDeLargo(raiz: string, largos: Record<string, number> = {}): string[] {
  return archivos(raiz)
    .filter((f) => !prueba(f))
    .flatMap((f) => {
      const n = lineas(raiz, f);
      const tope = largos[f] ?? LARGO;
      return n > tope ? [`${f}: ${n} líneas (tope ${tope})`] : [];
    });
}

describe('el árbol de la página', () => {
  test('los archivos largos de la lista siguen pasando del tope', () => {
    const todos = archivos(FRONT);
    expect(Object.keys(LARGOS).filter((f) => !todos.includes(f) || prueba(f) || lineas(FRONT, f) <= LARGO)).toEqual([]);
  });

  test('cada archivo está en una capa', () => {
    expect(sinCapa(FRONT)).toEqual([]);
  });

  test('cada archivo importa de su capa o de más abajo, y ninguna pantalla de otra', () => {
    expect(faltasDeCapa(FRONT)).toEqual([]);
  });

  test('los rasgos y las hojas de la mesa leen el modelo por sus tipos, no por el modelo ni por otro rasgo', () => {
    expect(faltasDelModelo(FRONT)).toEqual([]);
  });

  test('no queda ningún ciclo de importes', () => {
    expect(ciclos(FRONT)).toEqual([]);
  });

  test(`ningún archivo fuente pasa de ${LARGO} líneas, y los que ya pasan no crecen`, () => {
    expect(faltasDeLargo(FRONT, LARGOS)).toEqual([]);
  });
});

describe('las reglas sobre árboles pequeños', () => {
  const raices: string[] = [];
  afterAll(() => raices.forEach((r) => rmSync(r, { recursive: true, force: true })));
  /** A tree of the given files (path → text) in a fresh folder. */
  const arbol = (contenido: Record<string, string>) => {
    const raiz = mkdtempSync(join(tmpdir(), 'capas-'));
    raices.push(raiz);
    for (const [f, texto] of Object.entries(contenido)) {
      mkdirSync(dirname(join(raiz, f)), { recursive: true });
      writeFileSync(join(raiz, f), texto);
    }
    return raiz;
  };
  const largo = (n: number) => Array.from({ length: n }, (_, i) => `export const v${i} = ${i};\n`).join('');

  test('un archivo de prueba de 700 líneas en una capa no cuenta; un archivo fuente de 700 líneas sí', () => {
    const pruebas = arbol({
      'workbench/largo.test.ts': largo(700),
      'pantallas/corte/largo.test.tsx': largo(700),
      'workbench/corto.ts': largo(10),
    });
    expect(faltasDeLargo(pruebas)).toEqual([]);
    const fuentes = arbol({ 'workbench/largo.ts': largo(700), 'pantallas/corte/vista.tsx': largo(700) });
    expect(faltasDeLargo(fuentes)).toEqual([
      'pantallas/corte/vista.tsx: 700 líneas (tope 600)',
      'workbench/largo.ts: 700 líneas (tope 600)',
    ]);
  });

  test.each([
    ['sin extensión y entre comillas dobles', 'import { menu } from "../workbench/menus";'],
    ['sin extensión entre comillas simples', "import { menu } from '../workbench/menus';"],
    ['con extensión entre comillas dobles', 'import { menu } from "../workbench/menus.ts";'],
    ['con .js por .ts', "import { menu } from '../workbench/menus.js';"],
    ['de tipos', 'import type { Menu } from "../workbench/menus";'],
    ['en varias líneas', 'import {\n  menu,\n  type Menu,\n} from "../workbench/menus";'],
    ['reexportado', 'export { menu } from "../workbench/menus";'],
    ['reexportado entero', "export * as menus from '../workbench/menus';"],
    ['dinámico', 'export const cargar = () => import("../workbench/menus");'],
    ['dinámico entre comillas invertidas', 'export const cargar = () => import(`../workbench/menus`);'],
    ['solo por su efecto', 'import "../workbench/menus";'],
    ['con require', 'import menus = require("../workbench/menus");'],
    ['de una carpeta por su índice', 'import { menu } from "../workbench";'],
  ])('un importe hacia arriba %s no pasa', (_, linea) => {
    const raiz = arbol({
      'nucleo/uno.ts': `// a file of the spine\n${linea}\nexport const x = 1;\n`,
      'workbench/menus.ts': 'export const menu = 1;\nexport type Menu = number;\n',
      'workbench/index.ts': "export { menu } from './menus.ts';\n",
    });
    expect(faltasDeCapa(raiz)).toEqual([expect.stringMatching(/^nucleo\/uno\.ts:2: nucleo importa workbench \(workbench\/(menus|index)\.ts\)$/)]);
  });

  test('un importe hacia abajo, a su capa o a la hoja de estilo pasa; uno a ningún archivo, no', () => {
    const raiz = arbol({
      'workbench/panel.tsx': [
        "import { x } from '../nucleo/uno';",
        'import { y } from "./otro";',
        "import '../styles/mesa.css';",
        "import { z } from './falta';",
        "const s = 'from ../raiz/raiz';",
        '',
      ].join('\n'),
      'workbench/otro.ts': 'export const y = 1;\n',
      'nucleo/uno.ts': 'export const x = 1;\n',
    });
    expect(faltasDeCapa(raiz)).toEqual(['workbench/panel.tsx:4: importa ./falta, que no es ningún archivo']);
  });

  test('una pantalla no importa otra, aunque sea sin extensión', () => {
    const raiz = arbol({
      'pantallas/material/vista.tsx': 'import { Tarjeta } from "../nuevo/nuevoVista";\n',
      'pantallas/nuevo/nuevoVista.tsx': 'export const Tarjeta = 1;\n',
    });
    expect(faltasDeCapa(raiz)).toEqual([
      'pantallas/material/vista.tsx:1: pantallas/material importa pantallas/nuevo (pantallas/nuevo/nuevoVista.tsx)',
    ]);
  });

  test('ni un rasgo ni una hoja de la mesa importan el modelo; las hojas se importan entre sí', () => {
    const raiz = arbol({
      'workbench/modelo.ts': "import { buscar } from './buscar';\nexport class ModeloMesa {}\n",
      'workbench/buscar.ts': 'import type { ModeloMesa } from "./modelo";\nimport { t } from "./tiempo";\n',
      'workbench/tiempo.ts': "import type { Mesa } from './tipos';\nimport { ModeloMesa } from \"./modelo\";\n",
      'workbench/decidir.ts': "import { t } from './tiempo';\n",
      'workbench/tipos.ts': 'export type Mesa = number;\n',
    });
    expect(faltasDelModelo(raiz)).toEqual([
      'workbench/buscar.ts:1: rasgo importa workbench/modelo.ts',
      'workbench/tiempo.ts:2: hoja importa workbench/modelo.ts',
    ]);
  });

  test('un ciclo sin extensiones se ve', () => {
    const raiz = arbol({
      'nucleo/a.ts': 'import { b } from "./b";\nexport const a = 1;\n',
      'nucleo/b.ts': "import type { A } from './a';\nexport const b = 1;\n",
    });
    expect(ciclos(raiz)).toEqual(['nucleo/a.ts → nucleo/b.ts → nucleo/a.ts']);
  });
});
