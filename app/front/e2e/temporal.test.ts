// The browser starts however deep the checks' temporary folder is (a tree at a long path): its singleton socket
// would not fit a Unix socket's address there.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { expect, test } from 'vitest';
import { abrirNavegador } from './navegador.ts';

test('Chromium abre la página con la carpeta temporal a más de cien caracteres', async () => {
  const raiz = mkdtempSync(join(tmpdir(), 'corvelle-hondo-'));
  const hondo = join(raiz, 'x'.repeat(120));
  mkdirSync(hondo);
  const antes = process.env.TMPDIR;
  process.env.TMPDIR = hondo;
  try {
    const navegador = await abrirNavegador();
    try {
      const p = await navegador.newPage();
      await p.setContent('<p>hola</p>');
      expect(await p.textContent('p')).toBe('hola');
    } finally {
      await navegador.close();
    }
  } finally {
    process.env.TMPDIR = antes;
    rmSync(raiz, { recursive: true, force: true });
  }
});
