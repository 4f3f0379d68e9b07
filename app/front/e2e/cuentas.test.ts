// One count of the footage on every screen, on the real bridge and engine: an event of two cameras with a photo
// beside one camera's clips and a folder of one photo alone. The wizard, the workbench's pill, the material step and
// the review's "N de M videos en el corte" give the same number of videos (photos are no videos), and the folder of
// one photo says in its row that it joins as a camera of stills.
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, test } from 'vitest';
import { HAY_PROGRAMA } from './corvelle.ts';
import { hayEvento, vion } from './evento.ts';
import { sembrarPrefs, sesionConPuente } from './sesion.ts';

const FOTO = '/usr/share/doc/opencv-doc/examples/data/baboon.jpg';

describe.skipIf(!HAY_PROGRAMA || !hayEvento())('la cuenta del material en cada pantalla', () => {
  const s = sesionConPuente('cuentas');

  test('asistente, píldora, material y revisión dan los mismos videos', async () => {
    const { navegador, puente, raiz } = s;
    const token = () => new URL(puente.pagina).hash.slice(1);
    const evento = join(raiz, 'Evento');
    const clip = (ruta: string, seg: number, hora: string) =>
      execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', `testsrc2=size=320x180:rate=25:duration=${seg}`, '-f', 'lavfi', '-i', `sine=frequency=440:duration=${seg}`, '-c:v', 'libx264', '-preset', 'veryfast', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', '-metadata', `creation_time=${hora}`, ruta]);
    for (const c of ['A', 'B', 'Fotos']) mkdirSync(join(evento, c), { recursive: true });
    clip(join(evento, 'A', 'A001.mp4'), 6, '2024-05-04T18:00:00Z');
    clip(join(evento, 'A', 'A002.mp4'), 6, '2024-05-04T18:01:00Z');
    clip(join(evento, 'B', 'B001.mp4'), 6, '2024-05-04T18:00:02Z');
    // A black clip the cut leaves out, so that the review says what stayed out and how many videos are in.
    execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'color=c=black:size=320x180:rate=25:duration=6', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=6', '-c:v', 'libx264', '-preset', 'veryfast', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', '-metadata', 'creation_time=2024-05-04T18:02:00Z', join(evento, 'B', 'B003.mp4')]);
    copyFileSync(FOTO, join(evento, 'B', 'B002.jpg'));
    copyFileSync(FOTO, join(evento, 'Fotos', 'F001.jpg'));
    const videos = 4;

    // The project as the engine makes, analyses and builds it.
    const dir = join(raiz, 'Cuentas');
    const camaras = ['A', 'B', 'Fotos'].flatMap((c) => ['--camara', `${c}=${join(evento, c)}`]);
    vion(['crear', '--proyecto', dir, '--nombre', 'Cuentas', '--idioma', 'es', '--sin-discursos', '--sin-transcribir', ...camaras]);
    vion(['analizar', '--proyecto', dir]);
    vion(['armar', '--proyecto', dir, '--interfaz', 'es']);
    const contexto = await navegador.newContext({ viewport: { width: 1280, height: 900 } });
    try {
      const p = await contexto.newPage();
      await sembrarPrefs(p, { idioma: 'es', bienvenida: true, recorridoApp: true, recorridoMesa: true, proyectos: [dir] });
      await p.goto(puente.pagina);
      // The wizard, with the three folders dropped on it.
      await p.getByRole('button', { name: 'Nuevo proyecto' }).first().click();
      await p.getByRole('heading', { name: 'Proyecto nuevo' }).waitFor();
      const r = await fetch(`${puente.origen}/${token()}/__prueba/evento`, {
        method: 'POST',
        body: JSON.stringify({ evento: 'ventana:soltar', carga: { tipo: 'soltar', rutas: [join(evento, 'A'), join(evento, 'B'), join(evento, 'Fotos')], x: 400, y: 300 } }),
      });
      expect(r.ok).toBe(true);
      await p.locator('.grupo.camara .ruta.solo-fotos').getByText('Sin videos: su foto entra como una cámara de fotos fijas').waitFor({ timeout: 30_000 });
      const resumen = p.locator('.por-ti');
      await expect.poll(() => resumen.textContent(), { timeout: 30_000 }).toMatch(/\d+ clips? · /);
      expect(Number(/(\d+) clips? · /.exec((await resumen.textContent())!)![1])).toBe(videos);

      const abrir = (paso?: string) => p.evaluate(([d, x]) => (window as never as { __corvelle: { abrir(d: string, paso?: string): void } }).__corvelle.abrir(d, x), [dir, paso] as const);

      // The workbench's pill.
      await abrir('mesa');
      const pildora = p.locator('#pildora .txt');
      await expect.poll(() => pildora.textContent(), { timeout: 60_000 }).toMatch(/Listo · /);
      expect(Number(/· (\d+) clips? ·/.exec((await pildora.textContent())!)![1])).toBe(videos);

      // The review: its step bar's material and "N de M videos en el corte".
      await abrir('revision');
      await p.getByRole('heading', { name: 'Corte listo' }).waitFor({ timeout: 30_000 });
      const material = p.locator('.proyecto-cab button.paso .paso-sub').first();
      await expect.poll(() => material.textContent()).toMatch(/videos/);
      expect(Number(/· (\d+) videos/.exec((await material.textContent())!)![1])).toBe(videos);
      await expect.poll(() => p.locator('body').textContent()).toMatch(/\d+ de \d+ videos en el corte/);
      const [, enCorte, total] = /(\d+) de (\d+) videos en el corte/.exec((await p.locator('body').textContent())!)!;
      expect(Number(total)).toBe(videos);
      // The photos in the cut are no videos: counted, they made it more videos in the cut than videos.
      expect(Number(enCorte)).toBeLessThan(videos);
    } finally {
      await contexto.close();
    }
  }, 300_000);
});
