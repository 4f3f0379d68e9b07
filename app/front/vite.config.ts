/// <reference types="vitest/config" />
// The page is thirteen files: index.html, one module bundle, one style sheet, two font faces and eight sounds, all
// named by role, a hyphen and an 8-character content fingerprint under /assets/.
import { existsSync, mkdirSync, readdirSync, rmSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { join } from 'node:path';
import { defineConfig } from 'vite';
import { sonidos } from './sonidos/plugin.ts';
import { ARCHIVOS_EVENTO } from './e2e/compartidos.ts';
import { MARCA, quitarTemporalesDelNavegador, terminarMarcados } from './e2e/restos.ts';

// What the checks put in the system's temporary folder (screenshots, events, homes, the bridges' and browsers' own
// files) goes under the build tree instead, in a folder of this run that every worker and child inherits through
// TMPDIR. It stays for a look at its screenshots until a later run starts and clears the folders of runs that ended.
if (process.env.VITEST) {
  const temporales = join(import.meta.dirname, '..', '..', 'build', 'tmp', 'front');
  mkdirSync(temporales, { recursive: true });
  for (const n of readdirSync(temporales))
    if (/^[0-9]+$/.test(n) && !existsSync(`/proc/${n}`)) rmSync(join(temporales, n), { recursive: true, force: true });
  const propia = join(temporales, String(process.pid));
  mkdirSync(propia, { recursive: true });
  process.env.TMPDIR = propia;
  // Everything the checks start inherits the run's mark; what still runs with it when the run ends goes then (a
  // bridge a failed file never closed, the engine jobs it left, a browser).
  if (process.env[MARCA] === undefined) {
    process.env[MARCA] = String(process.pid);
    quitarTemporalesDelNavegador();
    process.once('exit', () => {
      terminarMarcados(String(process.pid));
      quitarTemporalesDelNavegador(String(process.pid));
    });
  }
}

const FUENTE = /^barlow-condensed-latin-(600|700)-normal\.woff2$/;

// Every other browser file has its own bridge, store, browser and projects, so several run side by side; each
// runs a bridge, a browser and engine jobs, so a third of the cores each.
const EVENTO = ARCHIVOS_EVENTO.map((f) => `e2e/${f}.test.ts`);
const enParalelo = Math.max(2, Math.min(6, Math.floor(availableParallelism() / 3)));
const navegador = {
  environment: 'node' as const,
  testTimeout: 60_000,
  hookTimeout: 120_000,
  // The pages talk to a real bridge and engine: a condition polled for may take seconds on a busy machine.
  expect: { poll: { timeout: 20_000 } },
};

export default defineConfig({
  root: import.meta.dirname,
  base: '/',
  publicDir: false,
  plugins: [sonidos()],
  oxc: { jsx: { runtime: 'automatic' } },
  build: {
    outDir: process.env.CORVELLE_PAGINA ?? 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    sourcemap: false,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
    // One bundle by design: the page is a single module.
    chunkSizeWarningLimit: 4000,
    rollupOptions: {
      input: 'index.html',
      output: {
        entryFileNames: 'assets/index-[hash].js',
        chunkFileNames: 'assets/index-[hash].js',
        assetFileNames: (info) => {
          const nombre = info.names?.[0] ?? '';
          const fuente = FUENTE.exec(nombre);
          if (fuente) return `assets/barlow-condensed-${fuente[1]}-[hash][extname]`;
          if (nombre.endsWith('.css')) return 'assets/index-[hash][extname]';
          return 'assets/[name]-[hash][extname]';
        },
      },
    },
  },
  test: {
    projects: [
      {
        extends: true,
        test: { name: 'unidad', include: ['**/*.test.{ts,tsx}'], exclude: ['e2e/**', 'node_modules/**'], environment: 'node', testTimeout: 30_000 },
      },
      {
        extends: true,
        test: { ...navegador, name: 'navegador', include: ['e2e/**/*.test.ts'], exclude: EVENTO, maxWorkers: enParalelo },
      },
      {
        // The files that work on the one shared workbench event change it (edits, rebuilds, a camera taken away):
        // they take turns, beside the rest.
        extends: true,
        test: { ...navegador, name: 'navegador-evento', include: EVENTO, fileParallelism: false, globalSetup: ['e2e/globalEvento.ts'], setupFiles: ['e2e/reposoEvento.ts'] },
      },
    ],
  },
});
