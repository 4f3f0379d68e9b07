// The browser suite's split: a file on the shared workbench event must take turns with the others on it, so it
// must be listed as one; a listed file that no longer reads the event only slows the suite.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test } from 'vitest';
import { ARCHIVOS_EVENTO } from './e2e/compartidos.ts';

test('los archivos del navegador que leen el evento compartido son los que se turnan', () => {
  const e2e = join(import.meta.dirname, 'e2e');
  const leen = readdirSync(e2e)
    .filter((f) => f.endsWith('.test.ts') && /\binject\(\s*'evento'\s*\)/.test(readFileSync(join(e2e, f), 'utf8')))
    .map((f) => f.slice(0, -'.test.ts'.length))
    .sort();
  expect(leen).toEqual([...ARCHIVOS_EVENTO].sort());
});
