// The root's media watcher over the run's workbench event, on the real bridge and engine: a camera folder renamed
// while the project is open is seen by the full check the window's focus runs, and its banner shows on the cut-ready
// screen and in the workbench's notice line; with the folder back, "Volver a buscar" takes it away.
import { existsSync, renameSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { afterAll, afterEach, beforeAll, describe, expect, inject, test } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { abrirNavegador } from './navegador.ts';
import { abrirPuente, type Puente } from './corvelle.ts';
import { motorEn, type Evento } from './evento.ts';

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
    ['la línea de avisos de la mesa', undefined, '.m-linea-aviso'],
  ])('una carpeta de cámara renombrada: el cartel en %s; de vuelta, se va', async (_, paso, selector) => {
    const p = await abrir(paso);
    if (paso) await p.getByRole('heading', { name: 'Corte listo' }).waitFor({ timeout: 30_000 });
    else await p.locator('.mesa-minima[data-cargada="si"]').waitFor({ timeout: 30_000 });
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
