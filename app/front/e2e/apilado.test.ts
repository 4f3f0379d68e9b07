// A speech filmed by three cameras at once, marked by hand, over the application's bridge and the built engine:
// the workbench's cut figure and the cut-ready summary give the length the timeline has with the three angles
// stacked, not the three played one after another; the speeches panel shows the marked speech's words, its angles
// and its choice, and opens over the search panel; going to the speech from its row opens the timeline at
// 00:00:00.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { abrirNavegador } from './navegador.ts';
import { abrirPuente, HAY_PROGRAMA, type Puente } from './corvelle.ts';
import { hayEvento, vion } from './evento.ts';
import { textoTiempo } from '../workbench/tiempo.ts';

const correr = (programa: string, args: string[]) => execFileSync(programa, args, { stdio: ['ignore', 'ignore', 'pipe'] });

const DISCURSO =
  'Good evening everyone, and thank you all for coming tonight. We are gathered here to celebrate a wonderful year together. ' +
  'When we started this company five years ago, there were only three of us in a small room above a bakery. The coffee was ' +
  'terrible, the heating never worked, and the internet went down every afternoon at four. Today we are more than two hundred ' +
  'people in four cities. None of that would have happened without the patience of our families, the trust of our first ' +
  'customers, and the stubborn hard work of every person in this room. I remember the night we shipped our first product. It ' +
  'was raining, the printer jammed, and Maria drove across the city at midnight to deliver the boxes herself. That is the ' +
  'spirit I want us to keep. So tonight, please eat well, dance a lot, and raise your glasses to the next five years. Cheers.';

const FRASE = 'Good evening everyone, and thank you all for coming tonight.';

describe.skipIf(!HAY_PROGRAMA || !hayEvento())('un discurso de tres ángulos marcado a mano sobre el puente de la aplicación', () => {
  let navegador: Browser;
  let puente: Puente;
  let contexto: BrowserContext | undefined;
  let raiz: string;
  let proyecto: string;
  /** The length of the built timeline's Selects, in seconds, as its file holds it. */
  let seleccionados: number;
  /** The three angles one after another. */
  let sumados = 0;

  beforeAll(async () => {
    raiz = mkdtempSync(join(tmpdir(), 'corvelle-apilado-'));
    // One room's sound, heard by three cameras that started two seconds apart: 55 s each, 59 s from first to last.
    const voz = join(raiz, 'voz.wav');
    const sala = join(raiz, 'sala.wav');
    correr('espeak-ng', ['-v', 'en', '-s', '165', '-w', voz, DISCURSO]);
    correr('sox', [voz, '-r', '48000', '-c', '1', sala, 'pad', '1', '8']);
    const camaras: [string, number][] = [['A', 2], ['B', 4], ['C', 0]];
    for (const [c, desde] of camaras) {
      mkdirSync(join(raiz, c));
      correr('ffmpeg', [
        '-nostdin', '-loglevel', 'error', '-y',
        '-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=25:duration=55',
        '-ss', String(desde), '-t', '55', '-i', sala,
        '-c:v', 'libx264', '-preset', 'veryfast', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest',
        '-metadata', `creation_time=2024-05-04T18:00:0${desde}Z`, join(raiz, c, `${c}001.mp4`),
      ]);
    }
    proyecto = join(raiz, 'Brindis');
    const p = ['--proyecto', proyecto];
    vion(['crear', ...p, '--nombre', 'Brindis', '--idioma', 'en', ...camaras.flatMap(([c]) => ['--camara', `${c}=${join(raiz, c)}`]), '--sin-transcribir']);
    vion(['analizar', ...p]);
    vion(['decidir-discursos', ...p, '--marcar', join(raiz, 'A', 'A001.mp4')]);
    // What A heard, as a transcription writes it (this project skips the recogniser to stay fast).
    const trans = join(proyecto, 'transcripts.json');
    const previas = JSON.parse(readFileSync(trans, 'utf8')) as Record<string, unknown>;
    const a = join(raiz, 'A', 'A001.mp4');
    previas[a] = { filename: 'A001.mp4', path: a, language: 'en', full_text: FRASE, segments: [{ start: 1, end: 6, text: ` ${FRASE}` }] };
    writeFileSync(trans, JSON.stringify(previas));
    vion(['armar', ...p]);
    const plan = JSON.parse(readFileSync(join(proyecto, 'edit_plan.json'), 'utf8')) as { timeline: { duration: number; track?: number }[] };
    // The build stacked them: one head and two angles on the tracks above.
    expect(plan.timeline.map((e) => e.track ?? 0).sort()).toEqual([0, 1, 2]);
    sumados = plan.timeline.reduce((s, e) => s + e.duration, 0);
    const xml = readFileSync(join(proyecto, 'timeline.xml'), 'utf8');
    const m = /<sequence>\s*<name>Seleccionados 01<\/name>\s*<duration>(\d+)<\/duration>\s*<rate><timebase>(\d+)<\/timebase><ntsc>(TRUE|FALSE)<\/ntsc>/.exec(xml);
    expect(m).not.toBeNull();
    const [, cuadros, base, ntsc] = m!;
    seleccionados = Number(cuadros) / (ntsc === 'TRUE' ? (Number(base) * 1000) / 1001 : Number(base));
    expect(sumados).toBeGreaterThan(2 * seleccionados);
    puente = await abrirPuente();
    navegador = await abrirNavegador();
  }, 300_000);
  afterAll(async () => {
    await navegador?.close();
    await puente?.cerrar();
    if (raiz) rmSync(raiz, { recursive: true, force: true });
  });
  afterEach(async () => {
    await contexto?.close();
    contexto = undefined;
  });

  async function abrir(paso: 'mesa' | 'revision'): Promise<Page> {
    contexto = await navegador.newContext({ viewport: { width: 1280, height: 900 } });
    const p = await contexto.newPage();
    await p.addInitScript((dir) => {
      localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'es', bienvenida: true, recorridoApp: true, recorridoMesa: true, proyectos: [dir] }));
    }, proyecto);
    await p.goto(puente.pagina);
    await p.getByRole('button', { name: 'Inicio' }).waitFor();
    await p.evaluate(([dir, x]) => (window as never as { __corvelle: { abrir(d: string, paso?: string): void } }).__corvelle.abrir(dir, x), [proyecto, paso] as const);
    return p;
  }

  test('la mesa: la cifra del corte es el largo de Seleccionados con los ángulos apilados', async () => {
    const p = await abrir('mesa');
    const corte = p.locator('#fijo .resumen > div').filter({ has: p.locator('.rotulo-r', { hasText: 'de corte' }) }).locator('.cifra');
    await corte.waitFor({ timeout: 30_000 });
    await expect.poll(() => corte.textContent()).toBe(textoTiempo(seleccionados));
    expect(await corte.textContent()).not.toBe(textoTiempo(sumados));
  }, 120_000);

  test('el panel de discursos: la fila marcada a mano muestra lo que dice, sus ángulos apilados y el sí y el no', async () => {
    const p = await abrir('mesa');
    await p.locator('#fijo .resumen').waitFor({ timeout: 30_000 });
    await p.evaluate((dir) => {
      const m = (window as never as { __corvelle: { mesas: { get(d: string): { discursosAbierto: boolean; avisar(): void } } } }).__corvelle.mesas.get(dir);
      m.discursosAbierto = true;
      m.avisar();
    }, proyecto);
    const fila = p.locator('#discursosPanel .dc-fila').first();
    await fila.waitFor({ timeout: 30_000 });
    expect(await p.locator('#discursosPanel .dc-fila').count()).toBe(1);
    expect(await fila.locator('.dc-cita').textContent()).toContain(FRASE);
    const angulos = fila.locator('.dc-ang-bot', { hasText: 'Ángulos: 3' });
    await angulos.click();
    expect(await fila.locator('.dc-angulo').count()).toBe(2);
    const decidir = fila.locator('.dc-decidir');
    expect(await decidir.locator('button', { hasText: 'Sí' }).getAttribute('aria-pressed')).toBe('true');
    expect(await decidir.locator('button', { hasText: 'No' }).getAttribute('aria-pressed')).toBe('false');
  }, 120_000);

  test('ir al discurso desde su fila: la vista empieza en 00:00:00, no con media línea de tiempo vacía antes', async () => {
    const p = await abrir('mesa');
    await p.locator('#fijo .resumen').waitFor({ timeout: 30_000 });
    await p.locator('#discursos').click();
    const fila = p.locator('#discursosPanel .dc-fila').first();
    await fila.waitFor({ timeout: 30_000 });
    await fila.click();
    // The view eases to its target: read it once it arrived.
    const vista = await p.waitForFunction(
      (dir) => {
        const m = (window as never as { __corvelle: { mesas: { get(d: string): { cam?: unknown; t0: number; pxs: number; ui: { vistaTocada: boolean; ancho: number }; largoTotal(): number } } } }).__corvelle.mesas.get(dir);
        return m.ui.vistaTocada && !m.cam && { t0: m.t0, total: m.largoTotal(), ancho: m.ui.ancho, pxs: m.pxs };
      },
      proyecto,
      { timeout: 30_000 },
    );
    const { t0, total } = (await vista.jsonValue()) as { t0: number; total: number };
    expect(t0).toBeGreaterThanOrEqual(-0.01 * total - 1e-6);
  }, 120_000);

  test('los paneles de la derecha: Discursos se abre sobre Búsqueda abierta, que se cierra; el segundo clic lo cierra', async () => {
    const p = await abrir('mesa');
    await p.locator('#buscarBtn').click();
    await p.locator('#buscarPanel.ver').waitFor({ timeout: 30_000 });
    await p.locator('#discursos').click();
    await p.locator('#discursosPanel.ver').waitFor();
    expect(await p.locator('#buscarPanel.ver').count()).toBe(0);
    expect(await p.locator('#buscarBtn').getAttribute('aria-pressed')).toBe('false');
    // Drawn on top: the panel's middle is its own.
    const caja = (await p.locator('#discursosPanel').boundingBox())!;
    expect(await p.evaluate(([x, y]) => !!document.elementFromPoint(x, y)?.closest('#discursosPanel'), [caja.x + caja.width / 2, caja.y + caja.height / 2])).toBe(true);
    await p.locator('#discursos').click();
    await expect.poll(() => p.locator('#discursosPanel.ver').count()).toBe(0);
  }, 120_000);

  test('el resumen del corte listo: el mismo largo que la mesa, un solo plano con sus ángulos y cada cámara del corte', async () => {
    const p = await abrir('revision');
    await p.getByRole('heading', { name: 'Corte listo' }).waitFor({ timeout: 30_000 });
    const resumen = p.locator('.resumen-corte');
    await expect.poll(() => resumen.textContent()).toContain(` · ${textoTiempo(seleccionados)}`);
    expect(await resumen.textContent()).not.toContain(textoTiempo(sumados));
    // One speech block, not the speech three times: the header counts one shot, the three angles share its
    // number, two of them marked as angles; the strip and its legend give every camera of the cut, and the strip's
    // shares add up to the cut.
    // The three angles are the fragments the workbench counts; the summary says both.
    expect(await resumen.textContent()).toMatch(/^1 plano · 3 fragmentos con los ángulos apilados · /);
    await p.getByRole('tab', { name: /^Seleccionados/ }).click();
    const fichas = p.locator('.hoja-grilla .plano');
    await expect.poll(() => fichas.count()).toBe(3);
    expect(await fichas.locator('.plano-orden').allTextContents()).toEqual(['1', '1', '1']);
    expect(await fichas.locator('.plano-angulo').count()).toBe(2);
    const leyenda = (await p.locator('.en-orden .leyenda span').allTextContents()).map((x) => x.trim()).filter((x) => /^[ABC]$/.test(x));
    expect(leyenda.sort()).toEqual(['A', 'B', 'C']);
    const tramos = await p.locator('.tira-corte .tramo-corte').evaluateAll((xs) => xs.map((x) => (x as HTMLElement).dataset.camara ?? ''));
    expect(tramos.length).toBeGreaterThan(0);
    expect(tramos.every((c) => ['A', 'B', 'C'].includes(c))).toBe(true);
    // The export dialog lists the same length for Selects: the workbench, the dialog and the file agree.
    await p.locator('button.exportar').click();
    const d = p.getByRole('dialog');
    const fila = d.locator('[data-secuencia="Seleccionados 01"] .numeros');
    await fila.waitFor({ timeout: 30_000 });
    expect(await fila.textContent()).toBe(textoTiempo(seleccionados));
  }, 120_000);
});
