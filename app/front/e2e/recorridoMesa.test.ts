// The workbench tour over the workbench specimen laid out by the built style sheet: the tour's own module bundled
// for the page, its ten steps on the workbench's element ids, the keys it holds and the seen flag.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { build } from 'vite';
import { construirPagina, quitarPagina } from './construir.ts';
import { abrirNavegador } from './navegador.ts';
import { servirPagina, type Servido } from './servidor.ts';

const FRONT = join(import.meta.dirname, '..');
const CAPTURAS = join(tmpdir(), 'corvelle-capturas');

/** The tour's module as one script that hands its entry points to the page. */
async function moduloRecorrido(): Promise<string> {
  const carpeta = mkdtempSync(join(tmpdir(), 'corvelle-recorrido-'));
  const entrada = join(carpeta, 'entrada.ts');
  writeFileSync(entrada, `import { recorridoGuiado, PASOS_MESA } from ${JSON.stringify(join(FRONT, 'nucleo', 'recorrido.ts'))};\nimport { cambiarPrefs } from ${JSON.stringify(join(FRONT, 'nucleo', 'preferencias.ts'))};\n(window as never as Record<string, unknown>).__recorridoMesa = (idioma: 'es' | 'en') => recorridoGuiado(PASOS_MESA, idioma, () => cambiarPrefs({ recorridoMesa: true }));\n`);
  const salida = await build({
    configFile: false,
    root: FRONT,
    logLevel: 'warn',
    build: { write: false, minify: false, lib: { entry: entrada, formats: ['iife'], name: 'recorrido' } },
  }).finally(() => rmSync(carpeta, { recursive: true, force: true }));
  const r = Array.isArray(salida) ? salida[0] : salida;
  return (r as { output: { code?: string }[] }).output[0].code ?? '';
}

describe('recorrido de la mesa de trabajo', () => {
  let navegador: Browser;
  let servido: Servido;
  let codigo: string;

  beforeAll(async () => {
    mkdirSync(CAPTURAS, { recursive: true });
    [servido, codigo] = await Promise.all([construirPagina().then((p) => servirPagina(p)), moduloRecorrido()]);
    navegador = await abrirNavegador();
  });
  afterAll(async () => {
    await navegador?.close();
    await servido?.cerrar();
    await quitarPagina();
  });

  async function mesa(ancho: number, alto: number, vista: boolean): Promise<Page> {
    const p = await navegador.newPage({ viewport: { width: ancho, height: alto } });
    await p.goto(`${servido.url}/muestras/mesa.html`);
    await p.evaluate((v) => {
      localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'es', recorridoMesa: v }));
      // The ids the workbench screen gives its sequence tabs, send button and help button.
      document.getElementById('tab1')!.id = 'tabs';
      document.querySelector('#cab .m-oro')!.id = 'enviar';
      const ayuda = document.createElement('button');
      ayuda.id = 'ayudaBtn';
      ayuda.textContent = '?';
      document.querySelector('#cab .m-der')!.append(ayuda);
      const w = window as never as { __teclas: string[] };
      w.__teclas = [];
      window.addEventListener('keydown', (e) => w.__teclas.push(e.key));
      document.addEventListener('keydown', (e) => w.__teclas.push(e.key));
      (document.getElementById('avisanos') as HTMLButtonElement).focus();
    }, vista);
    await p.addScriptTag({ content: codigo });
    return p;
  }

  const estado = (p: Page) =>
    p.evaluate(() => {
      const caja = (el: Element | null) => {
        const r = el?.getBoundingClientRect();
        return r ? { left: r.left, top: r.top, right: r.right, bottom: r.bottom } : undefined;
      };
      return {
        paso: document.querySelector('#globo .m-paso')?.textContent ?? '',
        titulo: document.querySelector('#globo .titulo')?.textContent ?? '',
        globo: caja(document.getElementById('globo'))!,
        foco: getComputedStyle(document.getElementById('foco')!).display === 'none' ? undefined : caja(document.getElementById('foco')),
      };
    });

  test('diez pasos sobre los ids de la mesa: el marco rodea cada uno, el globo queda dentro; sus teclas no llegan a la mesa; repetirlo no lo desmarca', async () => {
    const p = await mesa(1280, 800, true);
    await p.evaluate(() => (window as never as { __recorridoMesa: (i: string) => void }).__recorridoMesa('es'));
    const anclas = ['', '#pildora', '#tabs', '#tl', '#herr', '#visor', '#panel', '#clips', '#enviar', '#ayudaBtn'];
    const titulos: string[] = [];
    for (let i = 0; i < anclas.length; i++) {
      await p.locator('#globo.ver').waitFor();
      await expect.poll(async () => (await estado(p)).paso).toBe(`Paso ${i + 1} de 10`);
      // Let the frame's move settle before measuring it.
      await expect
        .poll(async () => {
          const a = (await estado(p)).foco;
          await p.waitForTimeout(50);
          return JSON.stringify(a) === JSON.stringify((await estado(p)).foco);
        })
        .toBe(true);
      const e = await estado(p);
      titulos.push(e.titulo);
      if (anclas[i]) {
        const r = await p.locator(anclas[i]).evaluate((el) => el.getBoundingClientRect().toJSON() as DOMRect);
        expect(e.foco).toBeDefined();
        expect(e.foco!.left).toBeLessThanOrEqual(Math.max(2, r.left - 6) + 0.5);
        expect(e.foco!.top).toBeLessThanOrEqual(Math.max(2, r.top - 6) + 0.5);
        expect(e.foco!.right).toBeGreaterThanOrEqual(Math.min(r.right + 6, 1278) - 0.5);
      } else expect(e.foco).toBeUndefined();
      expect(e.globo.left).toBeGreaterThanOrEqual(12);
      expect(e.globo.right).toBeLessThanOrEqual(1280 - 12 + 0.5);
      expect(e.globo.top).toBeGreaterThanOrEqual(12);
      expect(e.globo.bottom).toBeLessThanOrEqual(800 - 12 + 0.5);
      if (i === 3) {
        // The workbench's own keys do nothing while the tour shows.
        for (const k of [' ', 'Tab', '1', 'v', 'Backspace']) await p.keyboard.press(k === ' ' ? 'Space' : k);
        expect((await estado(p)).paso).toBe('Paso 4 de 10');
        await p.screenshot({ path: join(CAPTURAS, 'recorrido-mesa.png') });
      }
      if (i < anclas.length - 1) await p.keyboard.press('ArrowRight');
    }
    expect(titulos).toEqual(['Tu mesa de trabajo', 'El análisis', 'Cinco secuencias', 'La línea de tiempo', 'Herramientas', 'El visor', 'El corte', 'Tus clips', 'Exportar', 'Cuando quieras']);
    expect(await p.evaluate(() => (window as never as { __teclas: string[] }).__teclas)).toEqual([]);
    await p.getByRole('button', { name: 'Empezar' }).click();
    await p.locator('.m-capa').waitFor({ state: 'detached' });
    expect(await p.evaluate(() => document.activeElement?.id)).toBe('avisanos');
    expect(JSON.parse((await p.evaluate(() => localStorage.getItem('vion.prefs')))!).recorridoMesa).toBe(true);
    await p.close();
  });

  test('en una ventana chica el globo del botón de enviar va a la izquierda, a 12 px del borde', async () => {
    const p = await mesa(400, 300, false);
    await p.evaluate(() => {
      // The send button as tall as the window, at its right edge: no room below, above or beside it.
      const b = document.getElementById('enviar')!;
      Object.assign(b.style, { position: 'fixed', right: '0', top: '0', width: '60px', height: '300px' });
    });
    await p.evaluate(() => (window as never as { __recorridoMesa: (i: string) => void }).__recorridoMesa('es'));
    for (let i = 0; i < 8; i++) await p.keyboard.press('ArrowRight');
    await expect.poll(async () => (await estado(p)).titulo).toBe('Exportar');
    const e = await estado(p);
    expect(e.globo.left).toBeCloseTo(12, 0);
    expect(e.globo.top).toBeGreaterThanOrEqual(12);
    expect(e.globo.bottom).toBeLessThanOrEqual(300 - 12 + 0.5);
    await p.keyboard.press('Escape');
    await p.locator('.m-capa').waitFor({ state: 'detached' });
    expect(JSON.parse((await p.evaluate(() => localStorage.getItem('vion.prefs')))!).recorridoMesa).toBe(true);
    await p.close();
  });
});
