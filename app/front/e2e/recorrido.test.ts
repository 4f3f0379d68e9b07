// The introduction tour of the new-project wizard over the application's bridge, in a small window: where its
// balloon goes, the keys it holds, how it ends and its replay from the header.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterAll, beforeAll, describe, expect, onTestFinished, test } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { abrirNavegador } from './navegador.ts';
import { abrirPuente, HAY_PROGRAMA, PROGRAMA, quitarCarpeta, type Puente } from './corvelle.ts';
import { tablaTextos } from '../texts/index.ts';

const FFMPEG = join(dirname(PROGRAMA), 'motor', 'ffmpeg', 'ffmpeg');
const CAPTURAS = join(tmpdir(), 'corvelle-capturas');
const LADO = 640;

describe.skipIf(!HAY_PROGRAMA || !existsSync(FFMPEG))('recorrido de la introducción', () => {
  let navegador: Browser;
  let puente: Puente;
  let camara: string;
  const token = () => puente.pagina.split('#')[1];

  beforeAll(async () => {
    mkdirSync(CAPTURAS, { recursive: true });
    camara = join(mkdtempSync(join(tmpdir(), 'corvelle-recorrido-')), 'A');
    mkdirSync(camara);
    execFileSync(FFMPEG, ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc=size=160x90:rate=25', '-t', '1', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', join(camara, 'A1.mp4')]);
    puente = await abrirPuente();
    navegador = await abrirNavegador();
  });
  afterAll(async () => {
    await navegador?.close();
    await puente?.cerrar();
    if (camara) await quitarCarpeta(dirname(camara));
  });

  const globo = async (p: Page) => {
    await p.locator('#globo.ver').waitFor();
    // The frame glides to its anchor: measured once its move has ended.
    await p.evaluate(() => Promise.all(document.getElementById('foco')!.getAnimations().map((a) => a.finished)));
    return p.evaluate(() => {
      const r = document.getElementById('globo')!.getBoundingClientRect();
      // What the frame surrounds: the largest marked part inside it, and whether that part is whole in the window.
      const f = document.getElementById('foco')!.getBoundingClientRect();
      const dentro = (a: DOMRect, b: DOMRect) => a.left >= b.left - 1 && a.top >= b.top - 1 && a.right <= b.right + 1 && a.bottom <= b.bottom + 1;
      const ventana = new DOMRect(0, 0, window.innerWidth, window.innerHeight);
      const marcadas = [...document.querySelectorAll<HTMLElement>('[data-guia]')]
        .map((el) => ({ el, caja: el.getBoundingClientRect() }))
        .filter((m) => m.caja.width > 0 && dentro(m.caja, f))
        .sort((a, b) => b.caja.width * b.caja.height - a.caja.width * a.caja.height);
      const marcada = getComputedStyle(document.getElementById('foco')!).display === 'none' ? undefined : marcadas[0];
      // The footer's buttons inside the balloon's padding: the names of the longer language must not cross its edge.
      const g = document.getElementById('globo')!;
      const borde = r.right - parseFloat(getComputedStyle(g).paddingRight) - parseFloat(getComputedStyle(g).borderRightWidth);
      const botones = [...g.querySelectorAll('.pie-g button')].map((b) => b.getBoundingClientRect());
      return {
        paso: document.querySelector('#globo .m-paso')!.textContent,
        titulo: document.querySelector('#globo .titulo')!.textContent,
        texto: document.querySelector('#globo .texto')!.textContent,
        marca: marcada?.el.dataset.guia,
        marcaEnVista: marcada ? dentro(marcada.caja, ventana) : false,
        left: r.left,
        top: r.top,
        right: r.right,
        bottom: r.bottom,
        alto: r.height,
        foco: getComputedStyle(document.getElementById('foco')!).display,
        enfocado: document.activeElement?.textContent ?? '',
        botonesFuera: botones.filter((b) => b.right > borde + 0.5 || b.left < r.left).length,
      };
    });
  };

  test('en 640 × 640: el globo queda a 12 px de los bordes, "hora" con una cámara señala las cámaras y dice lo que vendrá, las teclas son del recorrido y Escape devuelve el foco', async () => {
    const contexto = await navegador.newContext({ viewport: { width: LADO, height: LADO } });
    try {
      const p = await contexto.newPage();
      await p.addInitScript(() => {
        if (sessionStorage.getItem('sembrado')) return;
        sessionStorage.setItem('sembrado', '1');
        localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'es', bienvenida: true, recorridoApp: true }));
      });
      await p.goto(puente.pagina);
      await p.getByRole('button', { name: 'Nuevo proyecto' }).first().click();
      await p.getByRole('heading', { name: 'Proyecto nuevo' }).waitFor();
      // Seen already: it does not open by itself.
      await p.waitForTimeout(1200);
      expect(await p.locator('#globo').count()).toBe(0);
      const r = await fetch(`${puente.origen}/${token()}/__prueba/evento`, {
        method: 'POST',
        body: JSON.stringify({ evento: 'ventana:soltar', carga: { tipo: 'soltar', rutas: [camara], x: 200, y: 300 } }),
      });
      expect(r.ok).toBe(true);
      await p.locator('.grupo.camara').first().waitFor();
      await p.evaluate(() => {
        const w = window as never as { __teclas: string[] };
        w.__teclas = [];
        window.addEventListener('keydown', (e) => w.__teclas.push(e.key));
      });

      const intro = p.getByRole('button', { name: 'Introducción a Corvelle' });
      await intro.click();
      const vistos: Awaited<ReturnType<typeof globo>>[] = [];
      let g = await globo(p);
      expect(g.paso).toBe('Paso 1 de 8');
      expect(g.enfocado).toBe('Siguiente');
      await p.keyboard.press('ArrowLeft');
      expect((await globo(p)).paso).toBe('Paso 1 de 8');
      for (let i = 0; i < 8; i++) {
        g = await globo(p);
        vistos.push(g);
        if (g.titulo === 'La hora correcta') await p.screenshot({ path: join(CAPTURAS, 'recorrido-hora.png') });
        if (i < 7) {
          await p.keyboard.press('ArrowRight');
          await expect.poll(async () => (await globo(p)).paso).toBe(`Paso ${i + 2} de 8`);
        }
      }
      expect(vistos.map((v) => v.titulo)).toEqual([
        'Bienvenido a Corvelle',
        'Tus cámaras',
        'La hora correcta',
        'Los discursos',
        'Micrófonos',
        'La orientación',
        'Cómo analizar',
        'Analizar',
      ]);
      for (const v of vistos) {
        expect(v.left).toBeGreaterThanOrEqual(12);
        expect(v.top).toBeGreaterThanOrEqual(12);
        expect(v.right).toBeLessThanOrEqual(LADO - 12 + 0.5);
        expect(v.bottom).toBeLessThanOrEqual(LADO - 12 + 0.5);
      }
      // One camera: the clock choice is not there yet, so its step points at the cameras and says it will come;
      // with no recorder the microphones' step points at the microphone card, in its own words.
      expect(vistos.map((v) => v.marca)).toEqual([undefined, 'camaras', 'camaras', 'discursos', 'mic', 'orientacion', 'analisis', 'analizar']);
      expect(vistos[2].texto).toBe(tablaTextos.es.mesa.guia.app.hora.dSin);
      expect(vistos[4].texto).toBe(tablaTextos.es.mesa.guia.app.mic.d);
      expect(vistos[0].foco).toBe('none');
      expect(vistos[7].enfocado).toBe('Empezar');
      // The wizard's own keys (Ctrl+Enter analyses) never see a key while the tour shows.
      await p.keyboard.press('Control+Enter');
      await p.keyboard.press('ArrowLeft');
      expect((await globo(p)).paso).toBe('Paso 7 de 8');
      await p.keyboard.press('Escape');
      await p.locator('.m-capa').waitFor({ state: 'detached' });
      expect(await p.evaluate(() => (window as never as { __teclas: string[] }).__teclas)).toEqual([]);
      expect(await p.evaluate(() => document.activeElement?.textContent)).toBe('Introducción a Corvelle');
      expect(JSON.parse((await p.evaluate(() => localStorage.getItem('vion.prefs')))!).recorridoApp).toBe(true);

      // The replay ends past its last step; the flag stays set.
      await intro.click();
      for (let i = 0; i < 8; i++) await p.keyboard.press('Enter');
      await p.locator('.m-capa').waitFor({ state: 'detached' });
      expect(JSON.parse((await p.evaluate(() => localStorage.getItem('vion.prefs')))!).recorridoApp).toBe(true);
    } finally {
      await contexto.close();
    }
  });

  test.each([
    ['en', 1],
    ['es', 1.15],
  ] as const)('un proyecto nuevo sin material (%s, %s): cada paso señala una parte de la página, entera a la vista; hora y micrófonos dicen lo que vendrá', async (idioma, tamano) => {
    const contexto = await navegador.newContext({ viewport: { width: 1280, height: 800 } });
    try {
      const p = await contexto.newPage();
      await p.addInitScript(
        ([i, z]) => {
          if (sessionStorage.getItem('sembrado')) return;
          sessionStorage.setItem('sembrado', '1');
          localStorage.setItem('vion.prefs', JSON.stringify({ idioma: i, bienvenida: true, recorridoApp: true, tamano: z }));
        },
        [idioma, tamano] as const,
      );
      await p.goto(puente.pagina);
      const t = tablaTextos[idioma];
      await p.getByRole('button', { name: t.nuevo }).first().click();
      await p.locator('.soltar.grande[data-guia="camaras"]').waitFor();
      await p.getByRole('button', { name: t.mesa.guia.menu.app }).click();
      const vistos: Awaited<ReturnType<typeof globo>>[] = [];
      for (let i = 0; i < 8; i++) {
        vistos.push(await globo(p));
        if (i < 7) {
          await p.keyboard.press('ArrowRight');
          await expect.poll(async () => (await globo(p)).paso).toBe(t.mesa.guia.paso(i + 2, 8));
        }
      }
      expect(vistos.map((v) => v.marca)).toEqual([undefined, 'camaras', 'camaras', 'discursos', 'camaras', 'orientacion', 'analisis', 'analizar']);
      for (const v of vistos.slice(1)) expect(v.marcaEnVista, v.titulo ?? '').toBe(true);
      expect(vistos.map((v) => v.botonesFuera)).toEqual(vistos.map(() => 0));
      expect(vistos[2].texto).toBe(t.mesa.guia.app.hora.dSin);
      expect(vistos[4].texto).toBe(t.mesa.guia.app.mic.dSin);
      expect(vistos[3].texto).toBe(t.mesa.guia.app.discursos.d);
    } finally {
      await contexto.close();
    }
  });

  test('con dos cámaras y una grabadora, hora y micrófonos señalan sus propias partes, con su texto', async () => {
    const evento = mkdtempSync(join(tmpdir(), 'corvelle-recorrido-'));
    onTestFinished(() => quitarCarpeta(evento));
    for (const c of ['A', 'B']) {
      mkdirSync(join(evento, c));
      execFileSync(FFMPEG, ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc=size=160x90:rate=25', '-t', '1', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', join(evento, c, `${c}1.mp4`)]);
    }
    mkdirSync(join(evento, 'Grabadora'));
    execFileSync(FFMPEG, ['-v', 'error', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=2', join(evento, 'Grabadora', 'ZOOM0001.wav')]);
    const contexto = await navegador.newContext({ viewport: { width: 1280, height: 800 } });
    try {
      const p = await contexto.newPage();
      await p.addInitScript(() => {
        if (sessionStorage.getItem('sembrado')) return;
        sessionStorage.setItem('sembrado', '1');
        localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'en', bienvenida: true, recorridoApp: true }));
      });
      await p.goto(puente.pagina);
      await p.getByRole('button', { name: 'New project' }).first().click();
      await p.locator('.soltar.grande[data-guia="camaras"]').waitFor();
      const r = await fetch(`${puente.origen}/${token()}/__prueba/evento`, {
        method: 'POST',
        body: JSON.stringify({ evento: 'ventana:soltar', carga: { tipo: 'soltar', rutas: ['A', 'B', 'Grabadora'].map((c) => join(evento, c)), x: 400, y: 300 } }),
      });
      expect(r.ok).toBe(true);
      await p.locator('[data-guia="hora"]').waitFor();
      await p.locator('.microfonos-encontrados[data-guia="mic"]').waitFor();
      await p.getByRole('button', { name: 'Introduction to Corvelle' }).click();
      const vistos: Awaited<ReturnType<typeof globo>>[] = [];
      for (let i = 0; i < 5; i++) {
        vistos.push(await globo(p));
        await p.keyboard.press('ArrowRight');
        await expect.poll(async () => (await globo(p)).paso).toBe(`Step ${i + 2} of 8`);
      }
      expect(vistos.map((v) => v.marca)).toEqual([undefined, 'camaras', 'hora', 'discursos', 'mic']);
      expect(vistos[2].texto).toBe(tablaTextos.en.mesa.guia.app.hora.d);
      expect(vistos[4].texto).toBe(tablaTextos.en.mesa.guia.app.mic.d);
      for (const v of vistos.slice(1)) expect(v.marcaEnVista, v.titulo ?? '').toBe(true);
    } finally {
      await contexto.close();
    }
  });

  test('la primera vez se abre sola y terminarla la marca como vista', async () => {
    const contexto = await navegador.newContext({ viewport: { width: 1280, height: 800 } });
    try {
      const p = await contexto.newPage();
      await p.addInitScript(() => {
        if (sessionStorage.getItem('sembrado')) return;
        sessionStorage.setItem('sembrado', '1');
        localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'en', bienvenida: true }));
      });
      await p.goto(puente.pagina);
      await p.getByRole('button', { name: 'New project' }).first().click();
      const g = await globo(p);
      expect(g.titulo).toBe('Welcome to Corvelle');
      await p.screenshot({ path: join(CAPTURAS, 'recorrido-inicio.png') });
      await p.getByRole('button', { name: 'Skip' }).click();
      await p.locator('.m-capa').waitFor({ state: 'detached' });
      expect(JSON.parse((await p.evaluate(() => localStorage.getItem('vion.prefs')))!).recorridoApp).toBe(true);
    } finally {
      await contexto.close();
    }
  });
});
