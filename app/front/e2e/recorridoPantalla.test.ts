// The workbench tour on the real workbench screen, over the run's workbench event: every step finds its element,
// the balloon stays inside the window, the workbench's keys rest under it, and a replay keeps the seen flag.
import { mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, inject, test } from 'vitest';
import type { Browser } from 'playwright-core';
import { abrirNavegador } from './navegador.ts';
import { abrirPuente, type Puente } from './corvelle.ts';
import { motorEn, type Evento } from './evento.ts';

const CAPTURAS = join(tmpdir(), 'corvelle-capturas');
const datos = inject('evento');
const evento = datos ? (JSON.parse(datos) as Evento) : undefined;

describe.skipIf(!evento)('el recorrido sobre la mesa de trabajo del evento de prueba', () => {
  const e = evento!;
  let navegador: Browser;
  let puente: Puente;

  beforeAll(async () => {
    mkdirSync(CAPTURAS, { recursive: true });
    for (const hasta = Date.now() + 60_000; motorEn(e.proyecto) && Date.now() < hasta; ) await new Promise((r) => setTimeout(r, 250));
    puente = await abrirPuente();
    navegador = await abrirNavegador();
  });
  afterAll(async () => {
    await navegador?.close();
    await puente?.cerrar();
  });

  test('los diez pasos con su ancla y el globo dentro; Espacio, Tab y los dígitos no tocan la mesa; repetirlo no lo desmarca', async () => {
    const contexto = await navegador.newContext({ viewport: { width: 1280, height: 800 } });
    try {
      const q = await contexto.newPage();
      await q.addInitScript((dir) => {
        if (!localStorage.getItem('vion.prefs')) localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'es', bienvenida: true, proyectos: [dir] }));
      }, e.proyecto);
      await q.goto(puente.pagina);
      await q.getByRole('button', { name: 'Inicio' }).waitFor();
      await q.evaluate((dir) => (window as never as { __corvelle: { abrir(d: string): void } }).__corvelle.abrir(dir), e.proyecto);
      await q.locator('#app.mesa').waitFor({ timeout: 30_000 });
      await q.locator('.m-capa #globo.ver').waitFor({ timeout: 10_000 });
      const modelo = () =>
        q.evaluate((dir) => {
          const m = (window as never as { __corvelle: { mesas: { get(d: string): { herr: string; vista: string; ocultas: Set<number> } } } }).__corvelle.mesas.get(dir);
          return { herr: m.herr, vista: m.vista, ocultas: [...m.ocultas] };
        }, e.proyecto);
      const antes = await modelo();
      const anclas = ['', '#pildora', '#tabs', '#tl', '#herr', '#visor', '#panel', '#clips', '#enviar', '#ayudaBtn'];
      for (let i = 0; i < anclas.length; i++) {
        await expect.poll(() => q.locator('#globo .m-paso').textContent()).toBe(`Paso ${i + 1} de 10`);
        const s = await q.evaluate(() => {
          const g = document.getElementById('globo')!.getBoundingClientRect();
          return { g: g.toJSON() as DOMRect, foco: getComputedStyle(document.getElementById('foco')!).display !== 'none' };
        });
        expect(s.foco, anclas[i] || 'intro').toBe(anclas[i] !== '');
        expect(s.g.left).toBeGreaterThanOrEqual(12);
        expect(s.g.top).toBeGreaterThanOrEqual(12);
        expect(s.g.right).toBeLessThanOrEqual(1280 - 12 + 0.5);
        expect(s.g.bottom).toBeLessThanOrEqual(800 - 12 + 0.5);
        if (i === 3) {
          for (const k of ['Space', 'Tab', '1', '2', 'b']) await q.keyboard.press(k);
          expect(await q.locator('#globo .m-paso').textContent()).toBe('Paso 4 de 10');
          expect(await modelo()).toEqual(antes);
          // The veil's hole and the frame move in 0.35 s: the picture once they have arrived.
          const recorte = () => q.evaluate(() => getComputedStyle(document.getElementById('velo')!).clipPath);
          await expect
            .poll(async () => {
              const a = await recorte();
              await q.waitForTimeout(100);
              return a === (await recorte());
            })
            .toBe(true);
          await q.screenshot({ path: join(CAPTURAS, 'recorrido-pantalla.png') });
        }
        if (i < anclas.length - 1) await q.keyboard.press('ArrowRight');
      }
      await q.keyboard.press('Enter');
      await expect.poll(() => q.locator('.m-capa').count()).toBe(0);
      const visto = async () => JSON.parse((await q.evaluate(() => localStorage.getItem('vion.prefs')))!).recorridoMesa;
      expect(await visto()).toBe(true);
      // Replayed from the help menu and skipped: still seen.
      await q.locator('#ayudaBtn').click();
      await q.locator('#ayudaMenu').getByText('Recorrido de la mesa de trabajo').click();
      await q.getByRole('button', { name: 'Saltar' }).click();
      await expect.poll(() => q.locator('.m-capa').count()).toBe(0);
      expect(await visto()).toBe(true);
    } finally {
      await contexto.close();
    }
  });
});
