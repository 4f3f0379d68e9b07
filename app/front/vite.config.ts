/// <reference types="vitest/config" />
// The page is thirteen files: index.html, one module bundle, one style sheet, two font faces and eight sounds, all
// named by role, a hyphen and an 8-character content fingerprint under /assets/.
import { defineConfig } from 'vite';
import { sonidos } from './sonidos/plugin.ts';

const FUENTE = /^barlow-condensed-latin-(600|700)-normal\.woff2$/;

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
        test: {
          name: 'navegador',
          include: ['e2e/**/*.test.ts'],
          environment: 'node',
          testTimeout: 60_000,
          hookTimeout: 120_000,
          fileParallelism: false,
          globalSetup: ['e2e/globalEvento.ts'],
          // The pages talk to a real bridge and engine: a condition polled for may take seconds on a busy machine.
          expect: { poll: { timeout: 20_000 } },
        },
      },
    ],
  },
});
