// The cut-ready screen's sheet and the export dialog over the application's bridge, on an event of its own that
// leaves shots out for two reasons and has one speech suggested whole but undecided: the left-out chips, a build
// started from the screen, the pending speech before exporting.
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { abrirNavegador } from './navegador.ts';
import { abrirPuente, gestorDeArchivos, HAY_PROGRAMA, type Puente } from './corvelle.ts';
import { hayEvento, motorEn, vion } from './evento.ts';
import { lineaSiguiente } from './disposicion.ts';

interface Llamada {
  tipo: string;
  nombre?: string;
  args?: unknown;
  trabajo?: boolean;
}

const ffmpeg = (...args: string[]) => execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', ...args], { stdio: ['ignore', 'ignore', 'pipe'] });
const h264 = ['-c:v', 'libx264', '-preset', 'veryfast', '-pix_fmt', 'yuv420p'];
const hora = (iso: string) => ['-metadata', `creation_time=${iso}`];

describe.skipIf(!HAY_PROGRAMA || !hayEvento())('la hoja del corte listo y lo pendiente al exportar sobre el puente de la aplicación', () => {
  let navegador: Browser;
  let puente: Puente;
  let contexto: BrowserContext | undefined;
  let raiz: string;
  let proyecto: string;
  let abiertos: string;
  let camino: string | undefined;
  const token = () => new URL(puente.pagina).hash.slice(1);
  const registro = async () => (await (await fetch(`${puente.origen}/${token()}/__prueba/registro`)).json()) as Llamada[];
  const hojas = async () => (await registro()).filter((x) => x.tipo === 'motor' && (x.args as string[])[0] === 'hoja').length;

  beforeAll(async () => {
    raiz = mkdtempSync(join(tmpdir(), 'corvelle-hoja-'));
    const A = join(raiz, 'A');
    const B = join(raiz, 'B');
    for (const d of [A, B]) mkdirSync(d);
    const bien = join(A, 'A001.mp4');
    ffmpeg('-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=25:duration=8', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=8', ...h264, '-c:a', 'aac', '-shortest', ...hora('2024-05-04T18:00:00Z'), bien);
    // Left out as blurry: nearly black, no edges.
    ffmpeg('-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=25:duration=6', '-vf', 'eq=brightness=-0.85', ...h264, ...hora('2024-05-04T18:01:00Z'), join(A, 'A002.mp4'));
    // Left out as a moving camera: a window jumping over a larger picture.
    ffmpeg('-f', 'lavfi', '-i', 'testsrc2=size=640x360:rate=25:duration=6', '-vf', "crop=320:180:x='160+150*sin(n*2.7)':y='90+85*cos(n*3.1)'", ...h264, ...hora('2024-05-04T18:02:00Z'), join(A, 'A003.mp4'));
    ffmpeg('-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=25:duration=8', ...h264, ...hora('2024-05-04T18:00:02Z'), join(B, 'B001.mp4'));
    proyecto = join(raiz, 'Hoja');
    const p = ['--proyecto', proyecto];
    vion(['crear', ...p, '--nombre', 'Hoja', '--idioma', 'en', '--camara', `A=${A}`, '--camara', `B=${B}`, '--sin-transcribir']);
    vion(['analizar', ...p]);
    writeFileSync(join(proyecto, 'speech_candidates.json'), JSON.stringify({ version: 1, candidates: [{ video_file: bien, file_name: 'A001.mp4', strong: true, speech_duration: 8 }] }));
    vion(['armar', ...p]);
    vion(['miniaturas', ...p]);
    // The desktop's opener the engine runs for "Abrir en el navegador": one that notes what it was given.
    const bin = join(raiz, 'bin');
    mkdirSync(bin);
    abiertos = join(raiz, 'abiertos.txt');
    writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\necho "$@" >> '${abiertos}'\n`);
    chmodSync(join(bin, 'xdg-open'), 0o755);
    camino = process.env.PATH;
    process.env.PATH = `${bin}:${process.env.PATH}`;
    puente = await abrirPuente();
    await gestorDeArchivos(puente);
    navegador = await abrirNavegador();
  }, 300_000);
  afterAll(async () => {
    await navegador?.close();
    await puente?.cerrar();
    if (camino !== undefined) process.env.PATH = camino;
    if (raiz) rmSync(raiz, { recursive: true, force: true });
  });
  afterEach(async () => {
    await contexto?.close();
    contexto = undefined;
  });

  async function abrir(titulo = 'Corte listo'): Promise<Page> {
    contexto = await navegador.newContext({ viewport: { width: 1280, height: 900 } });
    const p = await contexto.newPage();
    await p.addInitScript((dir) => {
      // Every state the export button takes, however briefly.
      const w = window as never as { __exportar: string[] };
      w.__exportar = [];
      new MutationObserver(() => {
        const b = document.querySelector('button.exportar');
        if (!b) return;
        const s = `${(b as HTMLButtonElement).disabled ? 'no' : 'si'}|${b.getAttribute('title') ?? ''}`;
        if (w.__exportar.at(-1) !== s) w.__exportar.push(s);
      }).observe(document, { subtree: true, childList: true, attributes: true });
      if (sessionStorage.getItem('sembrado')) return;
      sessionStorage.setItem('sembrado', '1');
      localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'es', bienvenida: true, recorridoApp: true, proyectos: [dir] }));
    }, proyecto);
    await p.goto(puente.pagina);
    await p.getByRole('button', { name: 'Inicio' }).waitFor();
    await p.evaluate((d) => (window as never as { __corvelle: { abrir(d: string, paso?: string): void } }).__corvelle.abrir(d, 'revision'), proyecto);
    await p.getByRole('heading', { name: titulo }).waitFor({ timeout: 30_000 });
    return p;
  }

  test('un motivo de lo que quedó afuera filtra la hoja a sus planos; quitar el filtro muestra todo lo de afuera', async () => {
    const p = await abrir();
    const chips = p.locator('.motivos-afuera button.motivo-afuera');
    // Blurry, moving, and B001: a camera with no sound inside A001's speech by its clock, left out as another angle.
    await expect.poll(() => chips.count()).toBe(3);
    const fichas = p.locator('.hoja .plano');
    await expect.poll(() => fichas.count()).toBeGreaterThan(3);
    await p.locator('.motivos-afuera button.motivo-afuera[data-grupo="movido"]').click();
    await expect.poll(() => p.getByRole('tab', { selected: true }).textContent()).toMatch(/^Rechazados/);
    const nombres = async () => (await fichas.evaluateAll((xs) => xs.map((x) => x.getAttribute('aria-label') ?? ''))).map((x) => x.split(' ')[0]);
    await expect.poll(async () => [...new Set(await nombres())]).toEqual(['A003.mp4']);
    await p.locator('button.chip-filtro').click();
    await expect.poll(async () => [...new Set(await nombres())].sort()).toEqual(['A002.mp4', 'A003.mp4', 'B001.mp4']);
    await p.screenshot({ path: join(tmpdir(), 'corvelle-capturas', 'corte-afuera.png') });
  }, 120_000);

  test('armar desde la tarjeta del armado fallido: exportar espera con su aviso, y al terminar bien la hoja se lee una vez más', async () => {
    // The last build failed (its record damaged for a moment); the cut of the one before stays.
    const fa = join(proyecto, 'footage_analysis.json');
    copyFileSync(fa, `${fa}.bien`);
    writeFileSync(fa, '[');
    try {
      expect(() => vion(['armar', '--proyecto', proyecto])).toThrow();
    } finally {
      copyFileSync(`${fa}.bien`, fa);
      rmSync(`${fa}.bien`);
    }
    const p = await abrir('Corte anterior');
    const intacto = p.getByText('La última preparación no terminó: esto es tu corte anterior, intacto.');
    await intacto.waitFor();
    // What stays is the failure's next line, not a part of the card 36 px below it.
    expect(await lineaSiguiente(p.locator('.corte-fallo p').first(), intacto)).toBeUndefined();
    const rearmar = p.locator('.corte-fallo').getByRole('button', { name: 'Volver a preparar' });
    await p.locator('.hoja .plano').first().waitFor();
    const leidas = await hojas();
    await rearmar.click();
    await expect.poll(async () => (await registro()).some((x) => x.trabajo && (x.args as string[])[0] === 'armar')).toBe(true);
    await expect.poll(() => p.evaluate(() => (window as never as { __exportar: string[] }).__exportar.at(-1)), { timeout: 60_000 }).toBe('si|');
    expect(await p.evaluate(() => (window as never as { __exportar: string[] }).__exportar)).toContain('no|Disponible cuando termine el trabajo en curso');
    await expect.poll(hojas).toBe(leidas + 1);
    await expect.poll(() => motorEn(proyecto)).toBe(false);
    expect(await hojas()).toBe(leidas + 1);
    await p.getByRole('heading', { name: 'Corte listo' }).waitFor();
    expect(await p.locator('.corte-fallo').count()).toBe(0);
  }, 120_000);

  test('un discurso sugerido sin revisar abre primero la pantalla de lo pendiente; «Exportar así» sigue al envío', async () => {
    const p = await abrir();
    await p.locator('button.exportar').click();
    const d = p.getByRole('dialog');
    await d.getByRole('heading', { name: 'Queda 1 posible discurso sin revisar' }).waitFor({ timeout: 30_000 });
    await d.getByText('Si exportas así: los sugeridos entran enteros al corte; los dudosos quedan en Rechazados.').waitFor();
    await d.getByRole('button', { name: 'Revisar ahora' }).waitFor();
    await d.getByRole('button', { name: 'Exportar así' }).click();
    await d.getByRole('heading', { name: 'Exportar' }).waitFor();
    await d.locator('button.enviar').waitFor();
  }, 120_000);

  test('un clip que se movió: el visor del plano muestra su miniatura, sin video ni línea de tiempo', async () => {
    const b = join(raiz, 'B', 'B001.mp4');
    renameSync(b, `${b}.aparte`);
    try {
      const p = await abrir();
      await p.locator('.hoja .plano[aria-label^="B001.mp4"]').first().click();
      const visor = p.locator('.visor-plano');
      await visor.waitFor();
      await visor.locator('img.lightbox-video').waitFor({ timeout: 30_000 });
      expect(await visor.locator('video').count()).toBe(0);
      expect(await visor.getByRole('slider', { name: 'Línea de tiempo del clip' }).count()).toBe(0);
      expect(await visor.locator('img.lightbox-video').getAttribute('src')).toContain(puente.medios);
    } finally {
      renameSync(`${b}.aparte`, b);
    }
  }, 120_000);

  test('el informe de confianza desde su tarjeta: cabecera y secciones con el detalle cerrado; guardar dos veces revela la página dos veces; abrirlo llega al abridor', async () => {
    const p = await abrir();
    await p.locator('.corte').getByRole('button', { name: 'Ver informe' }).click();
    const d = p.getByRole('dialog', { name: 'Informe de confianza' });
    await d.getByText(/^Hoja\. Analizado el /).waitFor({ timeout: 30_000 });
    expect(await d.locator('.informe-seccion h3').count()).toBeGreaterThan(0);
    expect(await d.locator('.informe-filas li').count()).toBeGreaterThan(0);
    // Any detail a row has starts closed.
    expect(await d.locator('details[open]').count()).toBe(0);
    const revelados = async () =>
      (await registro()).filter((x) => x.nombre === 'abrir/revelar').map((x) => (x.args as { ruta?: string }).ruta).filter((r) => r?.endsWith('informe-confianza.html'));
    const guardar = d.getByRole('button', { name: 'Guardar informe' });
    for (const n of [1, 2]) {
      await guardar.click();
      await d.getByText('Informe guardado en la carpeta del proyecto.').waitFor();
      await expect.poll(async () => (await revelados()).length).toBe(n);
      await expect.poll(() => guardar.isEnabled()).toBe(true);
    }
    expect(existsSync(join(proyecto, 'informe-confianza.html'))).toBe(true);
    await d.getByRole('button', { name: 'Abrir en el navegador' }).click();
    await expect.poll(() => (existsSync(abiertos) ? readFileSync(abiertos, 'utf8') : '')).toMatch(/informe-confianza\.html/);
    // A dialog shown over the report (the saved page's path where no file manager opens) has Escape first.
    await p.evaluate(() => {
      const x = Object.assign(document.createElement('div'), { id: 'encimaPrueba' });
      x.setAttribute('role', 'dialog');
      x.setAttribute('aria-modal', 'true');
      x.style.cssText = 'position: fixed; left: 0; top: 0; width: 40px; height: 40px';
      x.tabIndex = -1;
      document.body.append(x);
    });
    await p.keyboard.press('Escape');
    expect(await d.count()).toBe(1);
    await p.evaluate(() => document.getElementById('encimaPrueba')?.remove());
    await p.keyboard.press('Escape');
    await d.waitFor({ state: 'detached' });
  }, 120_000);

  test('el informe sin corte: su texto y ninguna acción más que cerrar', async () => {
    const p = await abrir();
    const ver = p.locator('.corte').getByRole('button', { name: 'Ver informe' });
    await ver.waitFor({ timeout: 30_000 });
    // The cut goes away while the screen is open: the engine then answers that there is no cut to report on.
    const plan = join(proyecto, 'edit_plan.json');
    const aparte = join(raiz, 'edit_plan.aparte.json');
    renameSync(plan, aparte);
    try {
      await ver.click();
      const d = p.getByRole('dialog', { name: 'Informe de confianza' });
      await d.getByText('El informe aparece cuando el corte está listo.').waitFor({ timeout: 30_000 });
      expect(await d.getByRole('button').allTextContents()).toEqual(['Cerrar']);
      expect(await d.locator('.informe-seccion').count()).toBe(0);
      await d.getByRole('button', { name: 'Cerrar' }).click();
      await d.waitFor({ state: 'detached' });
    } finally {
      renameSync(aparte, plan);
    }
  }, 120_000);
});
