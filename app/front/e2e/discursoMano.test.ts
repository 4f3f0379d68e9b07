// A toast filmed by a close-up camera A inside a street camera B's longer clip, over the application's bridge and
// the built engine: the history of a mixed set of edits (removing B, pinning A's rejected piece, an angle swap,
// marking A as speech, the controls, unmarking it) undoes and redoes to exactly the state recorded at each step, from the keyboard, with "Undone" only
// when something changed; and A marked by hand is one length on the speeches panel, on its lanes, in the cut's
// length and in timeline.xml, with the panel saying why when B's angle makes it longer than the words. Both
// languages, at 100 % and 115 %.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { abrirNavegador } from './navegador.ts';
import { abrirPuente, HAY_PROGRAMA, type Puente } from './corvelle.ts';
import { enMesa } from './enMesa.ts';
import { hayEvento, vion } from './evento.ts';
import { textosPara } from '../texts/index.ts';
import { textoTiempo } from '../workbench/tiempo.ts';

const correr = (programa: string, args: string[]) => execFileSync(programa, args, { stdio: ['ignore', 'ignore', 'pipe'] });
const ffmpeg = (...args: string[]) => correr('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', ...args]);

const BRINDIS =
  'Good evening everyone, and thank you all for coming tonight. I have known them for many years, and I remember the ' +
  'night they met, in the rain. Please raise your glasses to a long and happy life together. Cheers.';

interface Estado {
  pines: [string, boolean][];
  dentro: string[];
  mov: number;
  marcados: string[];
}

/** The video clip items of the Selects sequence: their file's name and their place on it, in seconds. */
function selects(xml: string): { total: number; items: { n: string; s: number; e: number }[] } {
  const i = xml.indexOf('<sequence');
  const seq = xml.slice(i);
  const base = Number(/<timebase>(\d+)<\/timebase><ntsc>(TRUE|FALSE)/.exec(seq)![1]);
  const ntsc = /<timebase>\d+<\/timebase><ntsc>TRUE/.test(seq);
  const fps = ntsc ? (base * 1000) / 1001 : base;
  const total = Number(/<duration>(\d+)<\/duration>/.exec(seq)![1]) / fps;
  const items = [...seq.matchAll(/<clipitem id="seq-v\d+"[^>]*>([\s\S]*?)<\/clipitem>/g)].map((m) => ({
    n: /<name>([^<]*)<\/name>/.exec(m[1])![1],
    s: Number(/<start>(-?\d+)<\/start>/.exec(m[1])![1]) / fps,
    e: Number(/<end>(-?\d+)<\/end>/.exec(m[1])![1]) / fps,
  }));
  return { total, items };
}

describe.skipIf(!HAY_PROGRAMA || !hayEvento())('un brindis marcado a mano y una historia mixta sobre el puente de la aplicación', () => {
  let navegador: Browser;
  let puente: Puente;
  let contexto: BrowserContext | undefined;
  let p: Page;
  let raiz: string;
  let proyecto: string;
  let rutaA: string;
  const en = enMesa(() => p, () => proyecto);

  beforeAll(async () => {
    raiz = mkdtempSync(join(tmpdir(), 'corvelle-brindis-'));
    for (const c of ['A', 'B']) mkdirSync(join(raiz, c));
    // A: 20 s of the toast in three scenes, the middle one too dark to be chosen; B: 40 s of the street, hearing the
    // toast 10 s in.
    const voz = join(raiz, 'voz.wav');
    const a = join(raiz, 'a.wav');
    const b = join(raiz, 'b.wav');
    correr('espeak-ng', ['-v', 'en', '-s', '160', '-w', voz, BRINDIS]);
    correr('sox', [voz, '-r', '48000', '-c', '1', a, 'pad', '1', '30', 'trim', '0', '20']);
    correr('sox', [a, b, 'pad', '10', '10']);
    rutaA = join(raiz, 'A', 'A001_closeup.mp4');
    const escenas = 'testsrc2=size=320x180:rate=25:duration=7[x];color=c=0x050505:size=320x180:rate=25:duration=7[y];smptebars=size=320x180:rate=25:duration=6[z];[x][y][z]concat=n=3:v=1:a=0[v]';
    ffmpeg('-filter_complex', escenas, '-i', a, '-map', '[v]', '-map', '0:a', '-c:v', 'libx264', '-preset', 'veryfast', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', '-metadata', 'creation_time=2024-05-04T18:00:10Z', rutaA);
    ffmpeg('-t', '40', '-i', 'file:/usr/share/doc/opencv-doc/examples/data/vtest.avi', '-i', b, '-map', '0:v', '-map', '1:a', '-c:v', 'libx264', '-preset', 'veryfast', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-t', '40', '-metadata', 'creation_time=2024-05-04T18:00:00Z', join(raiz, 'B', 'B001_street.mp4'));
    proyecto = join(raiz, 'Brindis');
    const pr = ['--proyecto', proyecto];
    vion(['crear', ...pr, '--nombre', 'Brindis', '--idioma', 'en', '--camara', `A=${join(raiz, 'A')}`, '--camara', `B=${join(raiz, 'B')}`, '--sin-transcribir']);
    vion(['analizar', ...pr]);
    vion(['armar', ...pr]);
    puente = await abrirPuente();
    navegador = await abrirNavegador();
  }, 600_000);
  afterAll(async () => {
    await navegador?.close();
    await puente?.cerrar();
    if (raiz) rmSync(raiz, { recursive: true, force: true });
  });
  afterEach(async () => {
    await contexto?.close();
    contexto = undefined;
  });

  async function abrir(idioma: 'es' | 'en', tamano: number): Promise<void> {
    contexto = await navegador.newContext({ viewport: { width: 1280, height: 800 } });
    p = await contexto.newPage();
    await p.addInitScript(
      ([dir, idioma, tamano]) => {
        localStorage.setItem('vion.prefs', JSON.stringify({ idioma, bienvenida: true, recorridoApp: true, recorridoMesa: true, tamano, proyectos: [dir] }));
      },
      [proyecto, idioma, tamano] as const,
    );
    await p.goto(puente.pagina);
    await p.getByRole('button', { name: idioma === 'es' ? 'Inicio' : 'Home' }).waitFor();
    await p.evaluate((dir) => (window as never as { __corvelle: { abrir(d: string, paso?: string): void } }).__corvelle.abrir(dir, 'mesa'), proyecto);
    await p.waitForFunction((dir) => !!(window as never as { __corvelle: { mesas?: { get(d: string): unknown } } }).__corvelle.mesas?.get(dir), proyecto, { timeout: 30_000 });
    await p.locator('#fijo .resumen').waitFor({ timeout: 30_000 });
    await expect.poll(() => p.evaluate(() => Number(getComputedStyle(document.documentElement).zoom))).toBeCloseTo(tamano, 5);
  }

  const rev = () => en<number>('return m.datos.rev;');
  /** The revision the engine published last. */
  const publicada = () => (JSON.parse(readFileSync(join(proyecto, 'mesa.json'), 'utf8')) as { rev: number }).rev;
  /**
   * The page's own settle after a change: a newer revision than `antes`, no settle waiting out its delay nor in the
   * queue, no pin or marking in hand, and the table shown the last one published. A table another job publishes
   * between a pin's save and its rebuild shows the pin over the plan before it, so a newer revision alone is not the
   * change's cut.
   */
  const asentado = async (antes: number) => {
    await expect
      .poll(
        async () => {
          const ultima = publicada();
          return en<boolean>(
            'return m.datos.rev > args[0] && m.datos.rev === args[1] && !m.ui.porAsentar && !m.ui.confirmando && m.tocados.size === 0 && !m.marcando && !m.quitando;',
            antes,
            ultima,
          );
        },
        { timeout: 90_000 },
      )
      .toBe(true);
  };
  const estado = () =>
    en<Estado>(`return {
      pines: [...m.manual].filter(([id]) => m.datos.planos.some((x) => x.id === id)).sort(),
      dentro: m.datos.planos.filter((x) => m.dec.el.get(x.id)).map((x) => m.datos.archivos[x.a].n + '#' + x.i + '-' + x.f).sort(),
      mov: m.aj.mov,
      marcados: m.datos.discursos.filter((d) => d.manual).flatMap((d) => d.vfs ?? []).sort(),
    };`);
  const aviso = () => p.locator('#toast').textContent();

  const PASOS: Record<string, string> = {
    controles: 'm.moverAjustes({ ...m.aj, mov: m.aj.mov === 0.2 ? 0.8 : 0.2 }); m.anotarAjustes();',
    quitarB: "m.aplicar(m.datos.planos.filter((x) => m.datos.archivos[x.a].n === 'B001_street.mp4').map((x) => x.id), false);",
    fijarA: "m.aplicar([m.datos.planos.find((x) => m.datos.archivos[x.a].n === 'A001_closeup.mp4' && !m.dec.el.get(x.id)).id], true);",
    // From A's piece to B's piece filmed at the same moment, as the viewer's swap does.
    cambiar: `const b = (a) => m.datos.planos.find((x) => m.datos.archivos[x.a].n === 'B001_street.mp4' && m.tiempo(x) < m.tiempo(a) + x.f - x.i - 1 && m.tiempo(x) + x.f - x.i > m.tiempo(a) + 1);
      const a = m.datos.planos.find((x) => m.datos.archivos[x.a].n === 'A001_closeup.mp4' && m.dec.el.get(x.id) && !m.manual.has(x.id) && b(x));
      m.cambiarAngulo(b(a).id, a.id);`,
    marcar: "return op.discursos.cambiarADiscurso(m, [m.datos.archivos.findIndex((f) => f.n === 'A001_closeup.mp4')]);",
    desmarcar: "op.discursos.quitarDiscursosDe(m, [m.datos.archivos.findIndex((f) => f.n === 'A001_closeup.mp4')]);",
  };

  test.each([
    { idioma: 'es' as const, tamano: 1 },
    { idioma: 'en' as const, tamano: 1.15 },
  ])('deshacer y rehacer una historia mixta con un cambio de ángulo, desde el teclado ($idioma, $tamano)', async ({ idioma, tamano }) => {
    await abrir(idioma, tamano);
    const tx = textosPara(idioma).mesa.toast;
    const pasos = ['quitarB', 'fijarA', 'cambiar', 'marcar', 'controles', 'desmarcar'];
    const vistos = [await estado()];
    for (const paso of pasos) {
      const antes = await rev();
      await en(PASOS[paso]);
      await asentado(antes);
      vistos.push(await estado());
      expect(vistos.at(-1), paso).not.toEqual(vistos.at(-2));
      // Marked, the toast is in the cut whole.
      if (paso === 'marcar') expect(vistos.at(-1)!.dentro.filter((x) => x.startsWith('A001_closeup.mp4#'))).toEqual(['A001_closeup.mp4#0-20']);
      else if (paso !== 'controles') expect(vistos.at(-1)!.marcados).toEqual([]);
    }
    await p.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    for (let k = pasos.length; k > 0; k--) {
      const antes = await rev();
      await p.keyboard.press('Control+z');
      await expect.poll(aviso).toBe(tx.deshecho);
      await asentado(antes);
      expect(await estado(), `deshacer ${pasos[k - 1]}`).toEqual(vistos[k - 1]);
    }
    await p.keyboard.press('Control+z');
    await expect.poll(aviso).toBe(tx.nadaDeshacer);
    for (let k = 1; k <= pasos.length; k++) {
      const antes = await rev();
      await p.keyboard.press('Control+Shift+z');
      await asentado(antes);
      expect(await estado(), `rehacer ${pasos[k - 1]}`).toEqual(vistos[k]);
    }
    // Back where the file started, for the next check.
    for (let k = pasos.length; k > 0; k--) {
      const antes = await rev();
      await p.keyboard.press('Control+z');
      await asentado(antes);
    }
    expect(await estado()).toEqual(vistos[0]);
  }, 600_000);

  test('marcado a mano: el panel, los carriles, la cifra del corte y timeline.xml dan el mismo largo, en los dos idiomas a 100 % y 115 %', async () => {
    await abrir('en', 1);
    const antes = await rev();
    await en(PASOS.marcar);
    await asentado(antes);
    await contexto!.close();
    const xml = selects(readFileSync(join(proyecto, 'timeline.xml'), 'utf8'));
    // The speech's block in the sequence: A's clip and every clip over it on the other tracks.
    const a = xml.items.find((x) => x.n.startsWith('A001_closeup'))!;
    const junto = xml.items.filter((x) => x.s < a.e && x.e > a.s);
    const bloque = Math.max(...junto.map((x) => x.e)) - Math.min(...junto.map((x) => x.s));
    for (const [idioma, tamano] of [['es', 1], ['es', 1.15], ['en', 1], ['en', 1.15]] as const) {
      await abrir(idioma, tamano);
      await en('m.discursosAbierto = true; m.avisar();');
      const fila = p.locator('#discursosPanel .dc-fila').first();
      await fila.waitFor({ timeout: 30_000 });
      const dicho = `${idioma} ${tamano}`;
      expect(await fila.locator('.dc-hora').textContent(), dicho).toBe(textoTiempo(bloque));
      // Both lanes' speech labels: the painter writes the block's length.
      const etiquetas = await en<string[]>(
        "return m.datos.planos.filter((x) => x.h && m.dec.el.get(x.id)).map((x) => op.geometria.textoTiempo(m.dec.bloques.get(x.id)?.largo || x.f - x.i));",
      );
      expect(etiquetas.length, dicho).toBeGreaterThanOrEqual(1);
      expect(new Set(etiquetas), dicho).toEqual(new Set([textoTiempo(bloque)]));
      const rotulo = textosPara(idioma).mesa.panel.corte;
      const cifra = p.locator('#fijo .resumen > div').filter({ has: p.locator('.rotulo-r', { hasText: rotulo }) }).locator('.cifra');
      await expect.poll(() => cifra.textContent()).toBe(textoTiempo(xml.total));
      // Longer than the words (20 s): the panel says which camera and how long before and after.
      const nota = fila.locator('.dc-largo');
      if (bloque > 20.5) expect(await nota.textContent(), dicho).toContain(idioma === 'es' ? 'Cámara B' : 'Camera B');
      else expect(await nota.count(), dicho).toBe(0);
      await p.screenshot({ path: join(tmpdir(), 'corvelle-capturas', `brindis-${idioma}-${Math.round(tamano * 100)}.png`) }).catch(() => {});
      await contexto!.close();
      contexto = undefined;
    }
  }, 600_000);
});
