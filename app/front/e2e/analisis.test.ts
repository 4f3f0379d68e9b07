// The analysis screen over the application's bridge and the built engine. The workbench stands in for it as soon
// as a project has a table the page reads, so these projects keep one it cannot read (without files) and a lock
// the engine cannot take to publish another: the engine analyses on, and the page stays on the analysis screen.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, renameSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { abrirNavegador } from './navegador.ts';
import { abrirPuente, emergentesNativos, HAY_PROGRAMA, PROGRAMA, quitarCarpeta, type Puente } from './corvelle.ts';
import { VION, vion } from './evento.ts';

const FFMPEG = join(dirname(PROGRAMA), 'motor', 'ffmpeg', 'ffmpeg');
const VTEST = '/usr/share/doc/opencv-doc/examples/data/vtest.avi';
const CAPTURAS = join(tmpdir(), 'corvelle-capturas');

interface Entrada {
  tipo: string;
  args?: unknown;
  trabajo?: boolean;
}

describe.skipIf(!HAY_PROGRAMA || !existsSync(FFMPEG) || !existsSync(VION) || !existsSync(VTEST))('pantalla de análisis, sobre el puente de la aplicación', () => {
  let navegador: Browser;
  let puente: Puente;
  let contexto: BrowserContext | undefined;
  let raiz: string;
  let afuera: ChildProcess | undefined;
  const token = () => puente.pagina.split('#')[1];
  const registro = async () => (await (await fetch(`${puente.origen}/${token()}/__prueba/registro`)).json()) as Entrada[];
  const ordenes = async (dir: string, orden: string) =>
    (await registro()).filter((x) => x.tipo === 'motor' && Array.isArray(x.args) && (x.args as string[])[0] === orden && (x.args as string[]).includes(dir));
  const prueba = async (que: string, cuerpo: unknown) => {
    const r = await fetch(`${puente.origen}/${token()}/__prueba/${que}`, { method: 'POST', body: JSON.stringify(cuerpo) });
    expect(r.ok).toBe(true);
  };
  /** Chooses an entry of the last pop-up menu the page asked the shell for, as the shell reports a click. */
  const elegirDelMenu = async (texto: string) => {
    let id: string | undefined;
    await expect
      .poll(async () => {
        const menus = (await registro()).filter((x) => (x as { nombre?: string }).nombre === 'menu/emergente');
        const items = menus.length ? ((menus.at(-1)!.args as { items: { id?: string; texto?: string }[] }).items ?? []) : [];
        id = items.find((i) => i.texto === texto)?.id;
        return id;
      })
      .toBeTruthy();
    await prueba('evento', { evento: 'menu:elegido', carga: { id } });
  };
  const ffmpeg = (...args: string[]) => execFileSync(FFMPEG, ['-v', 'error', '-y', ...args]);
  const h264 = ['-c:v', 'libx264', '-preset', 'veryfast', '-pix_fmt', 'yuv420p'];
  const clip = (ruta: string, s: number) => {
    mkdirSync(dirname(ruta), { recursive: true });
    ffmpeg('-f', 'lavfi', '-i', `testsrc2=size=320x180:rate=25:duration=${s}`, '-f', 'lavfi', '-i', `sine=frequency=440:duration=${s}`, ...h264, '-c:a', 'aac', '-shortest', ruta);
  };
  /** A clip cut every `paso` seconds between test patterns: a scene each, for the quality pass to judge. */
  const clipConCortes = (ruta: string, tramos: number, paso: number) => {
    mkdirSync(dirname(ruta), { recursive: true });
    const fuentes = ['testsrc2', 'smptebars', 'rgbtestsrc', 'yuvtestsrc', 'pal75bars'];
    const partes = Array.from({ length: tramos }, (_, i) => `${fuentes[i % fuentes.length]}=size=320x180:rate=25:duration=${paso}[v${i}]`);
    const grafo = `${partes.join(';')};${partes.map((_, i) => `[v${i}]`).join('')}concat=n=${tramos}:v=1:a=0[v]`;
    ffmpeg('-filter_complex', grafo, '-f', 'lavfi', '-i', `sine=frequency=440:duration=${tramos * paso}`, '-map', '[v]', '-map', '0:a', ...h264, '-c:a', 'aac', '-shortest', ruta);
  };
  /** A project made by the engine over the given cameras, without speeches. */
  const proyecto = (nombre: string, camaras: Record<string, string>) => {
    const dir = join(raiz, 'proyectos', nombre);
    vion(['crear', '--proyecto', dir, '--nombre', nombre, '--idioma', 'es', '--sin-discursos', '--sin-transcribir', ...Object.entries(camaras).flatMap(([n, c]) => ['--camara', `${n}=${c}`])]);
    writeFileSync(join(dir, 'mesa.json'), JSON.stringify({ version: 2, esquema: 3, rev: 1 }));
    mkdirSync(join(dir, 'mesa.lock', 'ocupado'), { recursive: true });
    return dir;
  };

  beforeAll(async () => {
    mkdirSync(CAPTURAS, { recursive: true });
    raiz = mkdtempSync(join(tmpdir(), 'corvelle-analisis-'));
    puente = await abrirPuente();
    await emergentesNativos(puente);
    navegador = await abrirNavegador();
  });
  afterAll(async () => {
    afuera?.kill('SIGTERM');
    await navegador?.close();
    await puente?.cerrar();
    if (raiz) await quitarCarpeta(raiz);
  });
  afterEach(async () => {
    await contexto?.close();
    contexto = undefined;
  });

  async function abrir(dir: string, prefs: Record<string, unknown> = {}): Promise<Page> {
    contexto = await navegador.newContext({ viewport: { width: 1280, height: 860 } });
    const p = await contexto.newPage();
    await p.addInitScript(
      ([d, extra]) => {
        if (sessionStorage.getItem('sembrado')) return;
        sessionStorage.setItem('sembrado', '1');
        localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'es', bienvenida: true, recorridoApp: true, recorridoMesa: true, proyectos: [d], ...extra }));
      },
      [dir, prefs] as const,
    );
    await p.goto(puente.pagina);
    await expect.poll(() => p.evaluate(() => (window as unknown as { __corvelle?: object }).__corvelle !== undefined)).toBe(true);
    await p.evaluate((d) => (window as unknown as { __corvelle: { abrir: (d: string, paso: string) => void } }).__corvelle.abrir(d, 'mesa'), dir);
    await p.locator('.pantalla.analisis').waitFor();
    return p;
  }
  const prefsDe = async (p: Page) => JSON.parse((await p.evaluate(() => localStorage.getItem('vion.prefs')))!) as Record<string, unknown>;

  test('Ctrl+Enter analiza: etapas, cuenta y cámaras; la vista por modo; pausa y retoma; al final se prepara el corte', async () => {
    const A = join(raiz, 'vivo', 'A');
    const B = join(raiz, 'vivo', 'B');
    // Long enough for the view to be watched in every mode before the analysis ends.
    clipConCortes(join(A, 'A1.mp4'), 75, 4);
    clipConCortes(join(A, 'A2.mp4'), 75, 4);
    mkdirSync(B, { recursive: true });
    ffmpeg('-i', VTEST, '-an', ...h264, join(B, 'B1.mp4'));
    const dir = proyecto('Vivo', { A, B });
    const p = await abrir(dir, { vista: 'varios' });
    await p.getByRole('heading', { name: 'Análisis' }).waitFor();
    await p.evaluate(() => {
      const w = window as unknown as { __barras?: boolean };
      const ver = () => {
        if (document.querySelector('.camaras-ojos .camara-barra')) w.__barras = true;
      };
      new MutationObserver(ver).observe(document.body, { childList: true, subtree: true });
      ver();
    });
    // Never analysed: the button starts the first analysis.
    await p.getByRole('button', { name: /^Analizar/ }).waitFor();
    await p.keyboard.press('Control+Enter');
    await expect.poll(async () => (await ordenes(dir, 'analizar')).filter((x) => x.trabajo).length).toBe(1);

    // The running area: the video count, the engine's stages with a bar segment each, the count line, the cameras.
    await p.locator('.ojos .ojos-lado').waitFor();
    expect(await p.locator('.cabeza .t2').innerText()).toBe('Mirando 3 clips por ti');
    await expect.poll(() => p.locator('ol.etapas li').count()).toBeGreaterThan(1);
    const etapas = await p.locator('ol.etapas li').allInnerTexts();
    expect(etapas.join(' | ')).toContain('Detectando escenas');
    expect(await p.locator('.barra-etapas > span:not(.girando)').count()).toBe(etapas.length);
    await expect.poll(() => p.locator('.fase').innerText(), { timeout: 30_000 }).toMatch(/ · [\d.]+ \/ [\d.]+ \S+/);

    // Many: only the mosaic, at most nine pictures, each address made unique by the record's counter.
    const mosaico = p.locator('.visor .visor-mosaico .mosaico-cuadro img');
    await expect.poll(() => mosaico.count(), { timeout: 30_000 }).toBeGreaterThan(0);
    expect(await mosaico.count()).toBeLessThanOrEqual(9);
    expect(await mosaico.first().getAttribute('src')).toMatch(/[?&]n=\d+$/);
    await p.screenshot({ path: join(CAPTURAS, 'analisis-varios.png') });

    // One clip: the live video of the shown record's file through the media server, its time moving on.
    await p.getByRole('radio', { name: 'Un clip' }).click();
    const video = p.locator('.visor-img video');
    await video.waitFor({ timeout: 30_000 });
    const src = (await video.getAttribute('src')) ?? '';
    expect([A, B].some((c) => src.includes(encodeURIComponent(c)))).toBe(true);
    const tiempo = () => video.evaluate((v: HTMLVideoElement) => v.currentTime);
    await expect.poll(tiempo, { timeout: 20_000 }).toBeGreaterThan(0);
    const t0 = await tiempo();
    await expect.poll(tiempo, { timeout: 20_000 }).not.toBe(t0);
    await p.locator('.mide .mide-titulo').getByText('Lo que ve ahora').waitFor();
    await p.locator('.visor-base .base-clip').waitFor();
    await p.screenshot({ path: join(CAPTURAS, 'analisis-uno.png') });
    expect((await prefsDe(p)).vista).toBe('uno');

    // Off: neither the view nor the measures, kept for the next time.
    await p.getByRole('radio', { name: 'Sin vista' }).click();
    await p.locator('.ojos.sin-visor').waitFor();
    expect(await p.locator('.visor').count()).toBe(0);
    expect(await p.locator('.mide').count()).toBe(0);
    expect((await prefsDe(p)).vista).toBe('apagada');
    await p.getByRole('radio', { name: 'Uno + varios' }).click();
    await p.locator('.visor').waitFor();

    await p.screenshot({ path: join(CAPTURAS, 'analisis-ambos.png') });

    // Paused: the state card, the note and "Retomar"; Ctrl+Enter resumes, its bar from where the paused one stood
    // (every value the running bar shows is kept, a null where it leaves the page).
    await p.evaluate(() => {
      const w = window as unknown as { __avance: (number | null)[] };
      w.__avance = [];
      const ver = () => {
        const b = document.querySelector('.ojos-lado .barra-progreso');
        const v = b ? Number(b.getAttribute('aria-valuenow')) : null;
        if (w.__avance.at(-1) !== v) w.__avance.push(v);
      };
      new MutationObserver(ver).observe(document.body, { childList: true, subtree: true, attributes: true });
      ver();
    });
    await p.getByRole('button', { name: 'Pausar' }).click();
    await p.locator('.estado-analisis .estado-nombre').getByText('En pausa').waitFor({ timeout: 30_000 });
    await p.getByText('En pausa. Retoma cuando quieras: no se pierde nada de lo hecho.').waitFor();
    await p.getByRole('button', { name: /Retomar/ }).waitFor();
    await p.keyboard.press('Control+Enter');
    await expect.poll(async () => (await ordenes(dir, 'analizar')).filter((x) => x.trabajo).length).toBe(2);
    const avance = () => p.evaluate(() => (window as unknown as { __avance: (number | null)[] }).__avance);
    await expect.poll(async () => (await avance()).lastIndexOf(null) < (await avance()).length - 1, { timeout: 30_000 }).toBe(true);
    {
      const v = await avance();
      const corte = v.lastIndexOf(null);
      const antes = v.slice(0, corte).filter((x): x is number => x !== null);
      expect(antes.length).toBeGreaterThan(0);
      expect(v[corte + 1]).toBeGreaterThanOrEqual(antes.at(-1)!);
    }
    // The quality pass counts per camera. The pause may fall before, inside or after that pass, so its counts show in
    // the first job, the resumed one or both: the page is watched for them from the start. (Its verdicts, for the
    // judged strip, come faster than the view's pace on footage this small: the strip is left to the job record's
    // own tests.)
    await expect.poll(() => p.evaluate(() => (window as unknown as { __barras?: boolean }).__barras === true), { timeout: 240_000 }).toBe(true);
    // Without speeches, the build follows the analysis on its own.
    await expect.poll(() => p.locator('.pantalla.analisis').getAttribute('data-comando'), { timeout: 300_000 }).toBe('armar');
    // The record that names the build shows before its start request reaches the bridge.
    await expect.poll(async () => (await ordenes(dir, 'armar')).filter((x) => x.trabajo).length).toBeGreaterThan(0);
  }, 720_000);

  test('en inglés, un MPEG-2 que la página no decodifica muestra su imagen fija', async () => {
    const C = join(raiz, 'mpeg2', 'C');
    mkdirSync(C, { recursive: true });
    ffmpeg('-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=25:duration=40', '-c:v', 'mpeg2video', '-q:v', '4', '-f', 'mpegts', join(C, 'C1.mts'));
    const dir = proyecto('Mpeg2', { C });
    const p = await abrir(dir, { vista: 'uno', idioma: 'en' });
    await p.getByRole('heading', { name: 'Analysis' }).waitFor();
    await p.keyboard.press('Control+Enter');
    // In English: the engine's stage names and the counted units.
    await p.locator('ol.etapas li').getByText('Detecting scenes').waitFor({ timeout: 30_000 });
    await expect.poll(() => p.locator('.fase').innerText(), { timeout: 30_000 }).toMatch(/ · [\d,]+ \/ [\d,]+ (videos|scenes|frames|files|shots|clips|folders)$/);
    await p.locator('.visor-img .visor-cuadro > img').waitFor({ timeout: 60_000 });
    expect(await p.locator('.visor-img video').count()).toBe(0);
    expect(await p.locator('.visor-img .visor-cuadro > img').getAttribute('src')).toMatch(/[?&]n=\d+$/);
    await p.screenshot({ path: join(CAPTURAS, 'analisis-fija.png') });
    await p.getByRole('button', { name: 'Pause' }).click();
    await p.locator('.estado-analisis').waitFor({ timeout: 30_000 });
  });

  test('un trabajo de otro proceso: la nota y «Detenerlo»; Ctrl+3 no hace nada; al detenerlo queda en pausa', async () => {
    const A = join(raiz, 'suelto', 'A');
    clip(join(A, 'A1.mp4'), 90);
    clip(join(A, 'A2.mp4'), 90);
    const dir = proyecto('Suelto', { A });
    afuera = spawn(VION, ['analizar', '--proyecto', dir], { stdio: ['ignore', 'pipe', 'ignore'] });
    const lineas = createInterface({ input: afuera.stdout! });
    await new Promise<void>((listo) => lineas.on('line', (l) => l.includes('"progreso"') && listo()));
    const p = await abrir(dir);
    const nota = p.locator('.aviso-nota.suelto');
    await nota.getByText('El análisis sigue trabajando desde antes de cerrar la app.').waitFor();
    await p.keyboard.press('Control+3');
    await p.waitForTimeout(300);
    expect(await p.locator('.pantalla.analisis').count()).toBe(1);
    expect(await p.locator('.recorrido .paso.abierto .paso-nombre').textContent()).toBe('Mesa de trabajo');
    await p.screenshot({ path: join(CAPTURAS, 'analisis-suelto.png') });
    const salio = new Promise<number | null>((listo) => afuera!.once('exit', (c) => listo(c)));
    await p.getByRole('button', { name: 'Detenerlo' }).click();
    await expect.poll(async () => (await ordenes(dir, 'detener')).length).toBeGreaterThan(0);
    await salio;
    afuera = undefined;
    await p.locator('.estado-analisis .estado-nombre').getByText('En pausa').waitFor({ timeout: 30_000 });
  });

  test('una carpeta de cámara que falta: el motor lo rechaza; «Seguir sin esa cámara» lleva al material y «Ya lo conecté, seguir» analiza; «Cancelar proyecto…» lo descarta y vuelve al asistente', async () => {
    const A = join(raiz, 'disco', 'A');
    clip(join(A, 'A1.mp4'), 10);
    const dir = proyecto('Disco', { A });
    const oculta = `${A}-fuera`;
    renameSync(A, oculta);
    const p = await abrir(dir);
    await p.keyboard.press('Control+Enter');
    const tarjeta = p.locator('.error-motor');
    await tarjeta.getByText(/no está conectad[oa]|no encontramos la carpeta de la cámara/i).first().waitFor({ timeout: 30_000 });
    await tarjeta.getByRole('button', { name: 'Ya lo conecté, seguir' }).waitFor();
    await p.screenshot({ path: join(CAPTURAS, 'analisis-disco.png') });
    await tarjeta.getByRole('button', { name: 'Seguir sin esa cámara' }).click();
    await p.getByRole('heading', { name: 'Cámaras y audio del proyecto' }).waitFor();
    renameSync(oculta, A);
    await p.evaluate((d) => (window as unknown as { __corvelle: { abrir: (d: string, paso: string) => void } }).__corvelle.abrir(d, 'mesa'), dir);
    const antes = (await ordenes(dir, 'analizar')).filter((x) => x.trabajo).length;
    await p.locator('.error-motor').getByRole('button', { name: 'Ya lo conecté, seguir' }).click();
    await expect.poll(async () => (await ordenes(dir, 'analizar')).filter((x) => x.trabajo).length).toBe(antes + 1);
    await p.locator('.ojos .ojos-lado').waitFor();

    // Cancelled from "Más acciones" while it analyses: the job stops, the engine discards the project and the wizard
    // opens on the same camera folder.
    await p.locator('.pantalla.analisis .mas-acciones').click();
    await elegirDelMenu('Cancelar proyecto…');
    const pregunta = p.getByRole('alertdialog');
    await pregunta.getByText('¿Cancelar «Disco»?').waitFor();
    await pregunta.getByRole('button', { name: 'Cancelar proyecto' }).click();
    await p.getByRole('heading', { name: 'Proyecto nuevo' }).waitFor({ timeout: 30_000 });
    expect((await ordenes(dir, 'descartar')).length).toBe(1);
    await p.locator(`.grupo.camara[data-carpeta="${A}"]`).waitFor();
    expect(existsSync(join(dir, 'proyecto.json'))).toBe(false);
    expect(JSON.parse((await p.evaluate(() => localStorage.getItem('vion.prefs')))!).proyectos ?? []).not.toContain(dir);
  });
});
