// The history back to the very start and forward to its end, over the application's bridge and the built engine: a
// shot taken out, the longest shot lowered (the engine cuts the removed shot in pieces, one held out by the removal),
// that piece added back; then each Ctrl+Z undoes one change, in the page and the store, the last one giving the start
// back whole, and "Nada que deshacer" after it; each Ctrl+Shift+Z redoes one ("Rehecho"), back to the end. The texts
// of the history in English on the same project.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { abrirNavegador } from './navegador.ts';
import { abrirPuente, HAY_PROGRAMA, type Puente } from './corvelle.ts';
import { enMesa } from './enMesa.ts';
import { hayEvento, motorEn, vion } from './evento.ts';
import { leerMesa } from '../workbench/leer.ts';

const ffmpeg = (...args: string[]) => execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', ...args], { stdio: ['ignore', 'ignore', 'pipe'] });
const h264 = ['-c:v', 'libx264', '-preset', 'veryfast', '-pix_fmt', 'yuv420p'];

/** What one state of the history is: the pieces in the cut, the longest-shot control and the stored pins. */
interface Foto {
  dentro: string[];
  cont: number;
  guardados: string[];
}

describe.skipIf(!HAY_PROGRAMA || !hayEvento())('deshacer hasta el principio y rehacer hasta el final', () => {
  let navegador: Browser;
  let contexto: BrowserContext;
  let puente: Puente;
  let p: Page;
  let raiz: string;
  let proyecto: string;
  let cerca: string;
  const mesa = enMesa(() => p, () => proyecto);

  /** The project at rest after a change: no engine on it and the page at the table it published last. */
  const reposo = async () => {
    await expect.poll(() => mesa<boolean>('return !m.ui.porAsentar && !m.ui.confirmando'), { timeout: 60_000 }).toBe(true);
    await expect.poll(() => motorEn(proyecto), { timeout: 90_000 }).toBe(false);
    const rev = leerMesa(vion(['mesa', '--proyecto', proyecto]))!.rev;
    await expect.poll(() => mesa<number>('return m.datos.rev'), { timeout: 30_000 }).toBe(rev);
  };
  const foto = async (): Promise<Foto> => {
    const ruta = join(proyecto, 'rescates.json');
    const guardados = existsSync(ruta)
      ? (JSON.parse(readFileSync(ruta, 'utf8')) as { start: number; end: number; estado: string }[]).map((r) => `${r.start.toFixed(2)}-${r.end.toFixed(2)} ${r.estado}`)
      : [];
    const { dentro, cont } = await mesa<{ dentro: string[]; cont: number }>('return { dentro: m.datos.planos.filter((q) => m.dec.el.get(q.id)).map((q) => q.id).sort(), cont: m.aj.cont }');
    return { dentro, cont, guardados };
  };
  /** The close camera's pieces, by whether they are in the cut and whether a pin holds them. */
  const piezas = (dentro: boolean, fijada: boolean) =>
    mesa<string[]>(
      'const a = m.datos.archivos.findIndex((x) => x.ruta === args[0]); return m.datos.planos.filter((q) => q.a === a && !!m.dec.el.get(q.id) === args[1] && m.manual.has(q.id) === args[2]).map((q) => q.id)',
      cerca,
      dentro,
      fijada,
    );
  /** The notices the workbench gave since the last call. */
  const avisos = () => mesa<string[]>('const a = window.__avisos ?? []; window.__avisos = []; return a');
  const abrirEn = async (idioma: 'es' | 'en') => {
    await contexto?.close();
    contexto = await navegador.newContext({ viewport: { width: 1280, height: 900 } });
    p = await contexto.newPage();
    await p.addInitScript(
      ([dir, i]) => localStorage.setItem('vion.prefs', JSON.stringify({ idioma: i, bienvenida: true, recorridoApp: true, recorridoMesa: true, proyectos: [dir] })),
      [proyecto, idioma] as const,
    );
    await p.goto(puente.pagina);
    await p.getByRole('button', { name: idioma === 'es' ? 'Inicio' : 'Home' }).waitFor();
    await p.evaluate((dir) => (window as never as { __corvelle: { abrir(d: string, paso?: string): void } }).__corvelle.abrir(dir, 'mesa'), proyecto);
    await p.locator('#app.mesa').waitFor({ timeout: 30_000 });
  };
  /** The workbench at rest, its notices kept as well as shown: two alike in a row are told apart. */
  const listo = async () => {
    await reposo();
    await mesa("window.__avisos = []; const t = m.toast; m.toast = (clave, ...v) => { window.__avisos.push(clave); t.call(m, clave, ...v); }");
  };

  beforeAll(async () => {
    raiz = mkdtempSync(join(tmpdir(), 'corvelle-deshacer-'));
    const A = join(raiz, 'A');
    const B = join(raiz, 'B');
    for (const d of [A, B]) mkdirSync(d);
    // A close camera with sound, and a silent b-roll camera of 20 s shot during it.
    cerca = join(A, 'A001.mp4');
    ffmpeg('-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=25:duration=30', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=30', ...h264, '-c:a', 'aac', '-shortest', '-metadata', 'creation_time=2024-05-04T18:00:00Z', cerca);
    ffmpeg('-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=25:duration=20', ...h264, '-an', '-metadata', 'creation_time=2024-05-04T18:00:05Z', join(B, 'B001.mp4'));
    proyecto = join(raiz, 'Brindis');
    const a = ['--proyecto', proyecto];
    vion(['crear', ...a, '--nombre', 'Brindis', '--idioma', 'es', '--sin-discursos', '--sin-transcribir', '--camara', `A=${A}`, '--camara', `B=${B}`]);
    vion(['analizar', ...a]);
    vion(['armar', ...a]);
    puente = await abrirPuente();
    navegador = await abrirNavegador();
    await abrirEn('es');
  }, 300_000);
  afterAll(async () => {
    await navegador?.close();
    await puente?.cerrar();
    if (raiz) rmSync(raiz, { recursive: true, force: true });
  });

  test('cada Ctrl+Z deshace un cambio hasta el principio entero; cada Ctrl+Shift+Z rehace uno hasta el final', async () => {
    await listo();
    const estados: Foto[] = [await foto()];
    const entero = await piezas(true, false);
    expect(entero.length).toBeGreaterThan(0);

    // The close camera's shot taken out, then the longest shot at 2 s: the removal now holds a piece of it out.
    await mesa('m.aplicar(args[0], false)', entero);
    await reposo();
    estados.push(await foto());
    await mesa('m.moverAjustes({ ...m.aj, cont: -2 }); m.anotarAjustes()');
    await reposo();
    estados.push(await foto());
    const quitadas = await piezas(false, true);
    expect(quitadas.length).toBeGreaterThan(0);
    // That piece added back.
    await mesa('m.aplicar(args[0], true)', quitadas);
    await reposo();
    estados.push(await foto());
    await avisos();

    for (let k = estados.length - 2; k >= 0; k--) {
      await p.keyboard.press('Control+z');
      await reposo();
      expect(await avisos(), `deshacer hasta ${k}`).toEqual(['deshecho']);
      expect(await foto(), `deshacer hasta ${k}`).toEqual(estados[k]);
    }
    await expect.poll(() => p.locator('#toast').textContent()).toBe('Deshecho');
    await p.keyboard.press('Control+z');
    expect(await avisos()).toEqual(['nadaDeshacer']);
    await expect.poll(() => p.locator('#toast').textContent()).toBe('Nada que deshacer');

    // Each redo says so, in place of the last undo's line.
    for (let k = 1; k < estados.length; k++) {
      await p.keyboard.press('Control+Shift+z');
      await reposo();
      expect(await avisos(), `rehacer hasta ${k}`).toEqual(['rehecho']);
      expect(await foto(), `rehacer hasta ${k}`).toEqual(estados[k]);
    }
    await p.keyboard.press('Control+Shift+z');
    expect(await avisos()).toEqual(['nadaRehacer']);
    await expect.poll(() => p.locator('#toast').textContent()).toBe('Nada que rehacer');
  }, 300_000);

  test('en inglés: Undone, Nothing to undo, Redone, Nothing to redo', async () => {
    await abrirEn('en');
    await listo();
    const antes = await foto();
    await p.keyboard.press('Control+z');
    await expect.poll(() => p.locator('#toast').textContent()).toBe('Nothing to undo');
    await mesa('m.aplicar([m.datos.planos.find((q) => m.dec.el.get(q.id)).id], false)');
    await reposo();
    await p.keyboard.press('Control+z');
    await reposo();
    await expect.poll(() => p.locator('#toast').textContent()).toBe('Undone');
    expect(await foto()).toEqual(antes);
    await p.keyboard.press('Control+Shift+z');
    await reposo();
    await expect.poll(() => p.locator('#toast').textContent()).toBe('Redone');
    await p.keyboard.press('Control+Shift+z');
    await expect.poll(() => p.locator('#toast').textContent()).toBe('Nothing to redo');
  }, 300_000);
});
