// A main-canvas paint of 2,000 visible pieces in Chromium against clearing the canvas and filling 2,000 rectangles:
// the paint runs on every frame the timeline moves, so its cost is read as a multiple of that floor.
// Run: cd app/front && npx vitest bench --run --project unidad bench/pintar.bench.ts
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { build } from 'vite';
import { afterAll, bench, describe } from 'vitest';
import { abrirNavegador } from '../e2e/navegador.ts';

const N = 2000;
const VECES = 10;

const salida = mkdtempSync(join(tmpdir(), 'corvelle-banco-lienzo-'));
await build({
  configFile: false,
  logLevel: 'warn',
  build: {
    outDir: salida,
    minify: true,
    emptyOutDir: true,
    lib: { entry: join(import.meta.dirname, '..', 'e2e', 'muestras', 'lienzo.ts'), formats: ['iife'], name: 'Lienzo', fileName: () => 'lienzo.js' },
  },
});
const guion = readFileSync(join(salida, 'lienzo.js'), 'utf8');
rmSync(salida, { recursive: true, force: true });
const navegador = await abrirNavegador();
const p = await navegador.newPage({ viewport: { width: 1280, height: 800 } });
await p.setContent('<body style="margin:0"><canvas id="principal"></canvas><canvas id="vista"></canvas></body>');
await p.addScriptTag({ content: guion });
type Banco = { visibles: number; pintar(v: number): number; rectangulos(v: number): number };
const visibles = await p.evaluate((n) => {
  const w = window as never as { banco: (n: number) => Banco; actual: Banco };
  w.actual = w.banco(n);
  return w.actual.visibles;
}, N);
if (visibles !== N) throw new Error(`${visibles} piezas visibles de ${N}`);

// The ratio read inside the page, free of the round trips of the driver.
const rondas = async (f: 'pintar' | 'rectangulos') => {
  const t: number[] = [];
  for (let k = 0; k < 7; k++) t.push(await p.evaluate(([g, v]) => (window as never as { actual: Banco }).actual[g as 'pintar'](v as number), [f, VECES] as const));
  return t.sort((a, b) => a - b)[3];
};
const pintado = await rondas('pintar');
const piso = await rondas('rectangulos');
console.log(`pintar ${N} piezas: ${pintado.toFixed(3)} ms; ${N} rectángulos: ${piso.toFixed(3)} ms; razón ${(pintado / piso).toFixed(1)}×`);

afterAll(async () => navegador.close());

describe(`lienzo principal, ${N} piezas visibles`, () => {
  bench('limpiar y llenar 2.000 rectángulos', async () => {
    await p.evaluate((v) => (window as never as { actual: Banco }).actual.rectangulos(v), VECES);
  });
  bench('pintar la línea de tiempo', async () => {
    await p.evaluate((v) => (window as never as { actual: Banco }).actual.pintar(v), VECES);
  });
});
