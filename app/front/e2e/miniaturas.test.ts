// The clip list's thumbnails over the application's bridge: one that does not load (its pack not there yet) is asked
// for again, and shows once the file is there, without a reload. The project is the test's own.
import { mkdtempSync, readdirSync, renameSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser } from 'playwright-core';
import { abrirNavegador } from './navegador.ts';
import { abrirPuente, HAY_PROGRAMA, quitarCarpeta, type Puente } from './corvelle.ts';
import { eventoChico, hayEvento, vion } from './evento.ts';

describe.skipIf(!HAY_PROGRAMA || !hayEvento())('miniaturas de la lista de clips', () => {
  let navegador: Browser;
  let puente: Puente;
  let raiz: string;

  beforeAll(async () => {
    raiz = mkdtempSync(join(tmpdir(), 'corvelle-miniaturas-'));
    navegador = await abrirNavegador();
    puente = await abrirPuente();
  });
  afterAll(async () => {
    await navegador?.close();
    await puente?.cerrar();
    if (raiz) await quitarCarpeta(raiz);
  });

  test('una miniatura que no carga se pide otra vez y aparece cuando su archivo está', async () => {
    const { proyecto } = eventoChico(raiz, 'Miniaturas');
    vion(['miniaturas', '--proyecto', proyecto]);
    const carpeta = join(proyecto, 'miniaturas');
    const paquete = readdirSync(carpeta).find((n) => !n.endsWith('.json') && !n.endsWith('.lock') && !n.startsWith('.'));
    expect(paquete).toBeTruthy();
    // The pack is away when the page asks for it first.
    const aparte = join(raiz, 'paquete-aparte');
    renameSync(join(carpeta, paquete!), aparte);
    const contexto = await navegador.newContext({ viewport: { width: 1440, height: 900 } });
    try {
      const p = await contexto.newPage();
      await p.addInitScript((d) => {
        if (sessionStorage.getItem('sembrado')) return;
        sessionStorage.setItem('sembrado', '1');
        localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'es', bienvenida: true, recorridoApp: true, recorridoMesa: true, proyectos: [d] }));
      }, proyecto);
      await p.goto(puente.pagina);
      await p.waitForFunction(() => !!(window as never as { __corvelle?: { abrir?: unknown } }).__corvelle?.abrir, undefined, { timeout: 30_000 });
      await p.evaluate((d) => (window as never as { __corvelle: { abrir(d: string, paso?: string): void } }).__corvelle.abrir(d, 'mesa'), proyecto);
      const img = p.locator('#clips .fila-clip .mini img').first();
      await img.waitFor({ state: 'attached', timeout: 60_000 });
      // Failed once, hidden, and asked for again.
      await expect.poll(() => img.getAttribute('data-intento'), { timeout: 30_000 }).not.toBe('0');
      renameSync(aparte, join(carpeta, paquete!));
      await expect.poll(() => img.evaluate((x) => (x as HTMLImageElement).complete && (x as HTMLImageElement).naturalWidth > 0 && !(x as HTMLImageElement).hidden), { timeout: 40_000 }).toBe(true);
    } finally {
      await contexto.close();
    }
  }, 240_000);
});
