// Made once per run of the browser tests: the workbench event, when the application and its engine are built.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { TestProject } from 'vitest/node';
import { HAY_PROGRAMA } from './corvelle.ts';
import { construirEvento, hayEvento } from './evento.ts';

declare module 'vitest' {
  export interface ProvidedContext {
    evento: string;
  }
}

export default function preparar(proyecto: TestProject): (() => void) | void {
  if (!HAY_PROGRAMA || !hayEvento()) return proyecto.provide('evento', '');
  const raiz = mkdtempSync(join(tmpdir(), 'corvelle-evento-'));
  proyecto.provide('evento', JSON.stringify(construirEvento(raiz)));
  return () => rmSync(raiz, { recursive: true, force: true });
}
