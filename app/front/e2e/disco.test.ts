// The root's media watcher over the run's workbench event, on the real bridge and engine: a camera folder renamed
// while the project is open is seen by the full check the window's focus runs, and its banner shows on the cut-ready
// screen and in the workbench's notice line; with the folder back, "Volver a buscar" takes it away. A drive mounted
// under /mnt that goes away is seen by the 5-second light check alone, and coming back takes its banner away.
import { accessSync, constants, existsSync, mkdirSync, mkdtempSync, renameSync, rmSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { tmpdir } from 'node:os';
import { afterAll, afterEach, beforeAll, describe, expect, inject, test } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { abrirNavegador } from './navegador.ts';
import { abrirPuente, PROGRAMA, type Puente } from './corvelle.ts';
import { motorEn, VION, vion, type Evento } from './evento.ts';
import { lineaSiguiente } from './disposicion.ts';
import { execFileSync } from 'node:child_process';

const datos = inject('evento');
const evento = datos ? (JSON.parse(datos) as Evento) : undefined;
const CAPTURAS = join(tmpdir(), 'corvelle-capturas');

describe.skipIf(!evento)('el vigía de medios de la raíz sobre el evento de prueba', () => {
  const e = evento!;
  const camara = join(e.raiz, 'C');
  const aparte = `${camara}-aparte`;
  let navegador: Browser;
  let puente: Puente;
  let contexto: BrowserContext | undefined;

  beforeAll(async () => {
    for (const hasta = Date.now() + 60_000; motorEn(e.proyecto) && Date.now() < hasta; ) await new Promise((r) => setTimeout(r, 250));
    puente = await abrirPuente();
    navegador = await abrirNavegador();
  });
  afterAll(async () => {
    await navegador?.close();
    await puente?.cerrar();
  });
  afterEach(async () => {
    // The event is shared by the run: its camera goes back whatever happened.
    if (existsSync(aparte) && !existsSync(camara)) renameSync(aparte, camara);
    await contexto?.close();
    contexto = undefined;
  });

  async function abrir(paso?: string): Promise<Page> {
    contexto = await navegador.newContext({ viewport: { width: 1280, height: 800 } });
    const p = await contexto.newPage();
    await p.addInitScript((dir) => localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'es', bienvenida: true, recorridoMesa: true, proyectos: [dir] })), e.proyecto);
    await p.goto(puente.pagina);
    await p.getByRole('button', { name: 'Inicio' }).waitFor();
    await p.evaluate(([dir, x]) => (window as never as { __corvelle: { abrir(d: string, paso?: string): void } }).__corvelle.abrir(dir!, x), [e.proyecto, paso] as const);
    return p;
  }
  const foco = (p: Page) => p.evaluate(() => window.dispatchEvent(new Event('focus')));

  test.each([
    ['la pantalla del corte listo', 'revision', '.corte-disco'],
    ['la línea de avisos de la mesa', undefined, '#franjaTrabajo'],
  ])('una carpeta de cámara renombrada: el cartel en %s; de vuelta, se va', async (_, paso, selector) => {
    const p = await abrir(paso);
    if (paso) await p.getByRole('heading', { name: 'Corte listo' }).waitFor({ timeout: 30_000 });
    else await p.locator('#app.mesa').waitFor({ timeout: 30_000 });
    const cartel = p.locator(selector);
    expect(await cartel.count()).toBe(0);
    renameSync(camara, aparte);
    await foco(p);
    await cartel.getByText('2 clips no están donde estaban: se movieron o se borraron.').waitFor();
    await cartel.getByText('Vuelve a ponerlos donde estaban para verlos y exportarlos.').waitFor();
    await p.screenshot({ path: join(CAPTURAS, `disco-${paso ?? 'mesa'}.png`) });
    renameSync(aparte, camara);
    await cartel.getByRole('button', { name: 'Volver a buscar' }).click();
    await cartel.waitFor({ state: 'detached' });
  });
});

const FFMPEG = join(dirname(PROGRAMA), 'motor', 'ffmpeg', 'ffmpeg');
/** A drive is played by a folder of our own under /mnt, where this machine lets us write. */
const hayMnt = (() => {
  try {
    accessSync('/mnt', constants.W_OK);
    return existsSync(VION) && existsSync(FFMPEG);
  } catch {
    return false;
  }
})();

describe.skipIf(!hayMnt)('un disco bajo /mnt que se va y vuelve', () => {
  let navegador: Browser;
  let puente: Puente;
  let unidad: string;
  let proyecto: string;

  beforeAll(async () => {
    unidad = mkdtempSync('/mnt/corvelle-');
    const camara = join(unidad, 'A');
    mkdirSync(camara);
    execFileSync(FFMPEG, ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc=size=160x90:rate=25', '-t', '2', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', join(camara, 'a.mp4')]);
    proyecto = join(mkdtempSync(join(tmpdir(), 'corvelle-disco-')), 'Unidad');
    const p = ['--proyecto', proyecto];
    vion(['crear', ...p, '--nombre', 'Unidad', '--sin-discursos', '--sin-transcribir', '--camara', `A=${camara}`]);
    vion(['analizar', ...p]);
    vion(['armar', ...p]);
    puente = await abrirPuente();
    navegador = await abrirNavegador();
  }, 240_000);
  afterAll(async () => {
    await navegador?.close();
    await puente?.cerrar();
    if (existsSync(`${unidad}-fuera`)) renameSync(`${unidad}-fuera`, unidad);
    rmSync(unidad, { recursive: true, force: true });
    rmSync(dirname(proyecto), { recursive: true, force: true });
  });

  test('el disco se va: la revisión liviana lo ve y el cartel pide conectarlo; vuelve: el cartel se va', async () => {
    const contexto = await navegador.newContext({ viewport: { width: 1280, height: 800 } });
    try {
      const p = await contexto.newPage();
      await p.addInitScript((dir) => localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'es', bienvenida: true, recorridoMesa: true, proyectos: [dir] })), proyecto);
      await p.goto(puente.pagina);
      await p.getByRole('button', { name: 'Inicio' }).waitFor();
      await p.evaluate((dir) => (window as never as { __corvelle: { abrir(d: string, paso?: string): void } }).__corvelle.abrir(dir, 'revision'), proyecto);
      await p.getByRole('heading', { name: 'Corte listo' }).waitFor({ timeout: 30_000 });
      const cartel = p.locator('.corte-disco');
      const nombre = unidad.slice('/mnt/'.length);
      renameSync(unidad, `${unidad}-fuera`);
      const titulo = cartel.getByText(`La tarjeta o disco «${nombre}» no está conectado.`);
      await titulo.waitFor();
      const conectar = cartel.getByText('Conéctalo para ver y exportar los clips. No se perdió nada.');
      await conectar.waitFor();
      // What to do is the title's next line, not a part of the banner 26 px below it.
      expect(await lineaSiguiente(titulo, conectar)).toBeUndefined();
      renameSync(`${unidad}-fuera`, unidad);
      await cartel.waitFor({ state: 'detached' });
    } finally {
      await contexto.close();
    }
  });
});
