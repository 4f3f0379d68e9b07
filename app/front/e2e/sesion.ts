// What a browser file that makes its own project needs around its tests: a browser, the application's bridge and a
// scratch folder, opened before the block and closed and removed after it; and the page's preferences seeded once
// per tab, before the page reads them.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { abrirNavegador } from './navegador.ts';
import { abrirPuente, type Puente } from './corvelle.ts';

export interface Sesion {
  navegador: Browser;
  puente: Puente;
  raiz: string;
}

/** The block's browser, bridge and folder (named after `prefijo`), ready inside its tests. */
export function sesionConPuente(prefijo: string): Sesion {
  const s = {} as Sesion;
  beforeAll(async () => {
    s.raiz = mkdtempSync(join(tmpdir(), `corvelle-${prefijo}-`));
    s.navegador = await abrirNavegador();
    s.puente = await abrirPuente();
  });
  afterAll(async () => {
    await s.navegador?.close();
    await s.puente?.cerrar();
    if (s.raiz) rmSync(s.raiz, { recursive: true, force: true });
  });
  return s;
}

/** The page's preferences for its first load in this tab (a reload keeps what the page stored since). */
export async function sembrarPrefs(p: Page, prefs: Record<string, unknown>): Promise<void> {
  await p.addInitScript((d) => {
    if (sessionStorage.getItem('sembrado')) return;
    sessionStorage.setItem('sembrado', '1');
    localStorage.setItem('vion.prefs', JSON.stringify(d));
  }, prefs);
}
