// The browser suite's harness: a file on the shared workbench event must take turns with the others on it, so it
// must be listed as one (a listed file that no longer reads the event only slows the suite); the browser's own
// temporary folder; what a run leaves running.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { expect, test, vi } from 'vitest';
import { ARCHIVOS_EVENTO } from './e2e/compartidos.ts';
import { SOCKET_MAX, temporalDelNavegador } from './e2e/navegador.ts';
import { MARCA, marcados, terminarMarcados } from './e2e/restos.ts';

test('los archivos del navegador que leen el evento compartido son los que se turnan', () => {
  const e2e = join(import.meta.dirname, 'e2e');
  const leen = readdirSync(e2e)
    .filter((f) => f.endsWith('.test.ts') && /\binject\(\s*'evento'\s*\)/.test(readFileSync(join(e2e, f), 'utf8')))
    .map((f) => f.slice(0, -'.test.ts'.length))
    .sort();
  expect(leen).toEqual([...ARCHIVOS_EVENTO].sort());
});

// Chromium's singleton socket under the browser's temporary folder fits a Unix socket's address however deep the
// folder the checks run in: a base short enough is kept, a deeper one gives way to /tmp.
test('la carpeta temporal del navegador deja su socket en menos de 108 bytes', () => {
  const raiz = mkdtempSync(join('/tmp', 'corvelle-base-'));
  try {
    for (const largo of [1, 30, 60, 150]) {
      const base = join(raiz, 'p'.repeat(largo));
      mkdirSync(base);
      const d = temporalDelNavegador(base);
      try {
        expect(Buffer.byteLength(join(d, 'org.chromium.Chromium.XXXXXX', 'SingletonSocket')), d).toBeLessThanOrEqual(SOCKET_MAX);
        if (largo === 1) expect(dirname(d)).toBe(base);
      } finally {
        rmSync(d, { recursive: true, force: true });
      }
    }
  } finally {
    rmSync(raiz, { recursive: true, force: true });
  }
});

// What a run leaves running goes when it ends: a process with the run's mark that does not heed SIGTERM, in a group
// of its own with a child, is killed after the grace, child too.
test('lo que queda con la marca de la corrida termina, también lo que no atiende SIGTERM', async () => {
  const valor = `prueba-${process.pid}-${Date.now()}`;
  const hijo = spawn('sh', ['-c', "trap '' TERM; sleep 600 & wait"], { detached: true, stdio: 'ignore', env: { ...process.env, [MARCA]: valor } });
  const salida = new Promise<NodeJS.Signals | null>((listo) => hijo.once('exit', (_c, s) => listo(s)));
  await vi.waitFor(() => expect(marcados(valor)).toHaveLength(2), { timeout: 10_000 });
  expect(terminarMarcados(valor, 300)).toHaveLength(2);
  expect(await salida).toBe('SIGKILL');
  await vi.waitFor(() => expect(marcados(valor)).toEqual([]), { timeout: 10_000 });
});
