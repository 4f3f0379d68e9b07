// A toast of some 80 s said in ten sentences with pauses between them, filmed whole by one camera, analysed by the
// built engine with its recogniser: the speech it finds spans the toast from its first word to its last and holds its
// voice, not its pauses, and the speeches panel shows those two figures in both languages, before the answer and,
// once the toast is accepted and goes into the cut with its whole clip, beside the clip's length.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { abrirNavegador } from './navegador.ts';
import { abrirPuente, HAY_PROGRAMA, type Puente } from './corvelle.ts';
import { hayEvento, vion } from './evento.ts';
import { textoTiempo } from '../workbench/tiempo.ts';

const correr = (programa: string, args: string[]) =>
  execFileSync(programa, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });

const FRASES = [
  'Good evening everyone, and thank you all for coming tonight to celebrate with us.',
  'My name is Daniel and I have known the groom since we were seven years old, in a small town by the river.',
  "We built a boat out of cardboard and sank it in his grandmother's pond on the first afternoon.",
  'He has always been the one who jumps first and thinks later, and somehow it always works out for him.',
  'When he met Laura, he called me at three in the morning to tell me that he had found the one.',
  'She is kind, she is brilliant, and she laughs at his jokes, which is a rare and precious gift.',
  'Laura, thank you for making my oldest friend a better man, and for putting up with all of us.',
  'Michael, thank you for letting me stand next to you today, it is the honour of my life.',
  'I still have a photo of the two of us holding that soggy boat, and I will bring it to every anniversary.',
  'So please, everyone, stand up and raise your glasses with me. To Laura and Michael. Cheers!',
];
// Between the sentences: a breath, a laugh waited for, one long pause while the room claps.
const PAUSAS = [1.0, 0.8, 2.5, 0.7, 5.0, 1.0, 1.2, 1.8, 1.5];
const DESDE = 4;

describe.skipIf(!HAY_PROGRAMA || !hayEvento())('el largo de un brindis con pausas en el panel de discursos', () => {
  let navegador: Browser;
  let puente: Puente;
  let contexto: BrowserContext | undefined;
  let raiz: string;
  let proyecto: string;
  let clip: string;
  /** The toast's span from its first word to its last and its voice, as made. */
  let lapso = 0;
  let voz = 0;
  /** The engine's figures for it. */
  let cand: { speech_duration: number; voice_seconds: number };

  beforeAll(async () => {
    raiz = mkdtempSync(join(tmpdir(), 'corvelle-brindis-'));
    // Each sentence without the silence the speaker puts around it, then the sentences with their pauses.
    const partes: string[] = [];
    FRASES.forEach((frase, k) => {
      const cruda = join(raiz, `cruda${k}.wav`);
      const frase48 = join(raiz, `frase${k}.wav`);
      correr('espeak-ng', ['-v', 'en', '-s', '140', '-w', cruda, frase]);
      correr('sox', [cruda, '-r', '48000', '-c', '1', frase48, 'silence', '1', '0.02', '1%', 'reverse', 'silence', '1', '0.02', '1%', 'reverse']);
      voz += Number(correr('soxi', ['-D', frase48]));
      partes.push(frase48);
      if (k < PAUSAS.length) {
        const pausa = join(raiz, `pausa${k}.wav`);
        correr('sox', ['-n', '-r', '48000', '-c', '1', pausa, 'trim', '0', String(PAUSAS[k])]);
        partes.push(pausa);
      }
    });
    const brindis = join(raiz, 'brindis.wav');
    correr('sox', [...partes, brindis]);
    lapso = Number(correr('soxi', ['-D', brindis]));
    const largo = Math.ceil(lapso) + DESDE + 6;
    mkdirSync(join(raiz, 'A'));
    clip = join(raiz, 'A', 'A001.mp4');
    correr('ffmpeg', [
      '-nostdin', '-loglevel', 'error', '-y',
      '-loop', '1', '-framerate', '25', '-i', 'file:/usr/share/doc/opencv-doc/opencv4/html/face_swapped.jpg',
      '-i', brindis,
      '-filter_complex',
      `[0:v]scale=360:360,pad=640:360:140:0,format=yuv420p[v];[1:a]adelay=${DESDE * 1000},apad=whole_dur=${largo}[x];` +
        `anoisesrc=seed=3:color=pink:amplitude=0.004:r=48000:d=${largo}[n];[x][n]amix=inputs=2:duration=first:normalize=0[a]`,
      '-map', '[v]', '-map', '[a]', '-t', String(largo), '-r', '25',
      '-c:v', 'libx264', '-preset', 'veryfast', '-c:a', 'aac', '-metadata', 'creation_time=2024-05-01T20:00:00Z', clip,
    ]);
    proyecto = join(raiz, 'Brindis');
    const p = ['--proyecto', proyecto];
    vion(['crear', ...p, '--nombre', 'Brindis', '--idioma', 'en', '--camara', `A=${join(raiz, 'A')}`]);
    vion(['analizar', ...p]);
    vion(['armar', ...p]);
    const cs = JSON.parse(readFileSync(join(proyecto, 'speech_candidates.json'), 'utf8')) as { candidates: { video_file: string; speech_duration: number; voice_seconds: number }[] };
    cand = cs.candidates.find((c) => c.video_file === clip)!;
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

  async function panel(idioma: 'es' | 'en'): Promise<Page> {
    contexto = await navegador.newContext({ viewport: { width: 1280, height: 900 } });
    const p = await contexto.newPage();
    await p.addInitScript(([dir, idioma]) => {
      localStorage.setItem('vion.prefs', JSON.stringify({ idioma, bienvenida: true, recorridoApp: true, recorridoMesa: true, proyectos: [dir] }));
    }, [proyecto, idioma] as const);
    await p.goto(puente.pagina);
    await p.getByRole('button', { name: idioma === 'es' ? 'Inicio' : 'Home' }).waitFor();
    await p.evaluate((dir) => (window as never as { __corvelle: { abrir(d: string, paso?: string): void } }).__corvelle.abrir(dir, 'mesa'), proyecto);
    await p.locator('#discursos').click();
    await p.locator('#discursosPanel .dc-fila').first().waitFor({ timeout: 30_000 });
    return p;
  }
  const fila = (p: Page) => p.locator('#discursosPanel .dc-fila').first();

  test('el motor: el discurso abarca el brindis de la primera palabra a la última, y su voz es la del brindis sin sus pausas', () => {
    expect(cand).toBeDefined();
    expect(lapso).toBeGreaterThan(75);
    expect(Math.abs(cand.speech_duration - lapso)).toBeLessThan(1.5);
    expect(cand.voice_seconds).toBeGreaterThan(0.9 * voz);
    expect(cand.voice_seconds).toBeLessThan(voz + 1);
    expect(cand.voice_seconds).toBeLessThan(cand.speech_duration - 10);
  });

  test.each([
    { idioma: 'es' as const, deVoz: 'de voz' },
    { idioma: 'en' as const, deVoz: 'of voice' },
  ])('el panel, antes de la respuesta: el largo del brindis y su voz ($idioma)', async ({ idioma, deVoz }) => {
    const p = await panel(idioma);
    expect(await fila(p).locator('.dc-hora').textContent()).toBe(textoTiempo(cand.speech_duration));
    expect(await fila(p).locator('.dc-largo').textContent()).toBe(`${textoTiempo(cand.voice_seconds)} ${deVoz}`);
  }, 120_000);

  // Last: the answer stays in the project. While the cut with the answer is built, the card gives the toast's own
  // figures and says so, never the old cut's length of it: every state the card passes through is recorded by the
  // page as it renders, and the end is the card's own signal (its line no longer marked as being built).
  test('aceptado, entra con su clip entero: el panel da el largo del clip y, al lado, el del brindis y su voz; mientras se arma, ninguna cifra del corte', async () => {
    const p = await panel('es');
    const antes = { hora: await fila(p).locator('.dc-hora').textContent(), largo: await fila(p).locator('.dc-largo').textContent() };
    await p.evaluate(() => {
      const vistos: { hora: string | null; largo: string | null; armando: boolean }[] = [];
      (window as never as { __vistos: typeof vistos }).__vistos = vistos;
      const panel = document.querySelector('#discursosPanel')!;
      const leer = () => {
        const f = panel.querySelector('.dc-fila');
        const l = f?.querySelector('.dc-largo');
        const x = { hora: f?.querySelector('.dc-hora')?.textContent ?? null, largo: l?.textContent ?? null, armando: !!l?.hasAttribute('data-armando') };
        const u = vistos.at(-1);
        if (!u || u.hora !== x.hora || u.largo !== x.largo || u.armando !== x.armando) vistos.push(x);
      };
      new MutationObserver(leer).observe(panel, { subtree: true, childList: true, characterData: true, attributes: true });
    });
    await fila(p).locator('.dc-decidir button', { hasText: 'Sí' }).click();
    const clipLargo = Number(correr('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', clip]));
    const propias = `Las palabras duran ${textoTiempo(cand.speech_duration)} (${textoTiempo(cand.voice_seconds)} de voz)`;
    const final = { hora: textoTiempo(clipLargo), largo: `${propias} y en el corte entra su clip, de ${textoTiempo(clipLargo)}`, armando: false };
    await fila(p).locator('.dc-largo', { hasText: final.largo }).waitFor({ timeout: 60_000 });
    expect({ hora: await fila(p).locator('.dc-hora').textContent(), largo: await fila(p).locator('.dc-largo').textContent() }).toEqual({ hora: final.hora, largo: final.largo });
    const vistos = await p.evaluate(() => (window as never as { __vistos: { hora: string | null; largo: string | null; armando: boolean }[] }).__vistos);
    const armando = { hora: null, largo: `${propias}; el corte se está armando con tu respuesta`, armando: true };
    expect(vistos).toContainEqual(armando);
    for (const x of vistos) expect([{ ...antes, armando: false }, armando, final]).toContainEqual(x);
  }, 120_000);
});
