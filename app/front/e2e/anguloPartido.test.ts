// A speech filmed by three cameras, one of which split its take into two consecutive files, built by the engine and
// opened over the application's bridge: the speeches panel lists that camera once under "Ángulos: 3", as every
// other screen counts it, and removing its row takes both of its files out of the cut as one angle.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { abrirNavegador } from './navegador.ts';
import { abrirPuente, HAY_PROGRAMA, type Puente } from './corvelle.ts';
import { hayEvento, vion } from './evento.ts';

const correr = (programa: string, args: string[]) => execFileSync(programa, args, { stdio: ['ignore', 'ignore', 'pipe'] });

const DISCURSO =
  'Good evening everyone, and thank you all for coming tonight. We are gathered here to celebrate a wonderful year together. ' +
  'When we started this company five years ago, there were only three of us in a small room above a bakery. The coffee was ' +
  'terrible, the heating never worked, and the internet went down every afternoon at four. Today we are more than two hundred ' +
  'people in four cities. None of that would have happened without the patience of our families, the trust of our first ' +
  'customers, and the stubborn hard work of every person in this room. So tonight, please raise your glasses. Cheers.';

interface Mesa {
  avisar(): void;
  discursosAbierto: boolean;
  dec: { el: Map<string, boolean> };
  datos: { planos: { id: string; a: number }[]; archivos: { n: string }[] };
}

describe.skipIf(!HAY_PROGRAMA || !hayEvento())('un ángulo cuya toma la cámara partió en dos archivos', () => {
  let navegador: Browser;
  let puente: Puente;
  let raiz: string;
  let proyecto: string;

  beforeAll(async () => {
    raiz = mkdtempSync(join(tmpdir(), 'corvelle-angulo-partido-'));
    const voz = join(raiz, 'voz.wav');
    const sala = join(raiz, 'sala.wav');
    correr('espeak-ng', ['-v', 'en', '-s', '165', '-w', voz, DISCURSO]);
    correr('sox', [voz, '-r', '48000', '-c', '1', sala, 'pad', '1', '4']);
    // One room's sound: Canon and Close film it whole, Sony splits its take at 28 s into a second file.
    const tomas: [string, string, number, number][] = [
      ['Canon', 'A001.mp4', 2, 40],
      ['Sony', 'B001.mp4', 4, 20],
      ['Sony', 'B002.mp4', 24, 20],
      ['Close', 'C001.mp4', 0, 42],
    ];
    for (const [camara, archivo, desde, largo] of tomas) {
      mkdirSync(join(raiz, camara), { recursive: true });
      correr('ffmpeg', [
        '-nostdin', '-loglevel', 'error', '-y',
        '-f', 'lavfi', '-i', `testsrc2=size=320x180:rate=25:duration=${largo}`,
        '-ss', String(desde), '-t', String(largo), '-i', sala,
        '-c:v', 'libx264', '-preset', 'veryfast', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest',
        '-metadata', `creation_time=2024-05-04T18:00:${String(desde).padStart(2, '0')}Z`, join(raiz, camara, archivo),
      ]);
    }
    proyecto = join(raiz, 'Brindis');
    const p = ['--proyecto', proyecto];
    vion(['crear', ...p, '--nombre', 'Brindis', '--idioma', 'en', ...['Canon', 'Sony', 'Close'].flatMap((c) => ['--camara', `${c}=${join(raiz, c)}`]), '--sin-transcribir']);
    vion(['analizar', ...p]);
    vion(['decidir-discursos', ...p, '--marcar', join(raiz, 'Canon', 'A001.mp4')]);
    vion(['armar', ...p]);
    // The build stacked both of Sony's files over the speech, on one track.
    const plan = JSON.parse(readFileSync(join(proyecto, 'edit_plan.json'), 'utf8')) as { timeline: { video_file: string; track?: number; stack_ref?: string }[] };
    const sony = plan.timeline.filter((x) => x.video_file.includes('/Sony/'));
    expect(sony.map((x) => x.video_file.split('/').pop()).sort()).toEqual(['B001.mp4', 'B002.mp4']);
    expect(sony.every((x) => x.stack_ref?.endsWith('A001.mp4'))).toBe(true);
    puente = await abrirPuente();
    navegador = await abrirNavegador();
  }, 300_000);
  afterAll(async () => {
    await navegador?.close();
    await puente?.cerrar();
    if (raiz) rmSync(raiz, { recursive: true, force: true });
  });

  async function abrirPanel(): Promise<Page> {
    const contexto = await navegador.newContext({ viewport: { width: 1280, height: 900 } });
    const p = await contexto.newPage();
    await p.addInitScript((dir) => {
      localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'es', bienvenida: true, recorridoApp: true, recorridoMesa: true, proyectos: [dir] }));
    }, proyecto);
    await p.goto(puente.pagina);
    await p.getByRole('button', { name: 'Inicio' }).waitFor();
    await p.evaluate((dir) => (window as never as { __corvelle: { abrir(d: string, paso?: string): void } }).__corvelle.abrir(dir, 'mesa'), proyecto);
    await p.locator('#fijo .resumen').waitFor({ timeout: 30_000 });
    await p.evaluate((dir) => {
      const m = (window as never as { __corvelle: { mesas: { get(d: string): Mesa } } }).__corvelle.mesas.get(dir);
      m.discursosAbierto = true;
      m.avisar();
    }, proyecto);
    return p;
  }

  test('el panel de discursos: una fila por cámara bajo "Ángulos: 3", y quitarla saca los dos archivos de la toma', async () => {
    const p = await abrirPanel();
    const fila = p.locator('#discursosPanel .dc-fila').first();
    await fila.waitFor({ timeout: 30_000 });
    await fila.locator('.dc-ang-bot', { hasText: 'Ángulos: 3' }).click();
    const angulos = fila.locator('.dc-angulo');
    await expect.poll(() => angulos.count()).toBe(2);
    const textos = await angulos.allTextContents();
    expect(textos.filter((x) => x.includes('Sony'))).toHaveLength(1);
    expect(textos.filter((x) => x.includes('Close'))).toHaveLength(1);

    await angulos.filter({ hasText: 'Sony' }).getByRole('button', { name: 'Quitar' }).click();
    await expect.poll(() => p.locator('#toast').textContent(), { timeout: 10_000 }).toMatch(/^Quitaste un ángulo del discurso/);
    await expect.poll(() => angulos.filter({ hasText: 'Sony' }).textContent()).toContain('en Sin usar');
    await fila.locator('.dc-ang-bot', { hasText: 'Ángulos: 2' }).waitFor();
    // Every piece of both files is out, not only the first file's.
    const fuera = await p.evaluate((dir) => {
      const m = (window as never as { __corvelle: { mesas: { get(d: string): Mesa } } }).__corvelle.mesas.get(dir);
      return m.datos.planos.filter((x) => m.datos.archivos[x.a].n.startsWith('B00')).map((x) => [m.datos.archivos[x.a].n, m.dec.el.get(x.id)]);
    }, proyecto);
    expect(new Set(fuera.map(([n]) => n))).toEqual(new Set(['B001.mp4', 'B002.mp4']));
    expect(fuera.every(([, el]) => el === false)).toBe(true);
  }, 120_000);
});
