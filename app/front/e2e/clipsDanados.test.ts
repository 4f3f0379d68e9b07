// Damaged camera files in the clip list, on the real bridge and engine: a copy cut at half its bytes says it may be
// incomplete (its length is what it holds), an MP4 remuxed to Matroska and cut so too, an empty file says it can't be
// read; a phone's voice memo says it has no picture, without asking for a new copy; a folder and a FIFO named like
// clips are no clips. None reads "Listo".
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser } from 'playwright-core';
import { abrirNavegador } from './navegador.ts';
import { abrirPuente, HAY_PROGRAMA, quitarCarpeta, type Puente } from './corvelle.ts';
import { hayEvento, vion } from './evento.ts';

describe.skipIf(!HAY_PROGRAMA || !hayEvento())('archivos dañados en la lista de clips', () => {
  let navegador: Browser;
  let puente: Puente;
  let raiz: string;

  beforeAll(async () => {
    raiz = mkdtempSync(join(tmpdir(), 'corvelle-danados-'));
    navegador = await abrirNavegador();
    puente = await abrirPuente();
  });
  afterAll(async () => {
    await navegador?.close();
    await puente?.cerrar();
    if (raiz) await quitarCarpeta(raiz);
  });

  test('una copia cortada dice que puede estar incompleta, un archivo vacío que no se puede leer, una nota de voz que no tiene imagen', async () => {
    const A = join(raiz, 'A');
    mkdirSync(A);
    const entero = join(raiz, 'entero.mp4');
    execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=25:duration=8', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-g', '25', '-movflags', '+faststart', entero]);
    const bytes = readFileSync(entero);
    writeFileSync(join(A, 'A001.mp4'), bytes.subarray(0, Math.floor(bytes.length / 2)));
    writeFileSync(join(A, 'A002.mp4'), '');
    execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'sine=f=300:d=3', '-c:a', 'aac', join(A, 'A003.mp4')]);
    const remux = join(raiz, 'remux.mkv');
    const sin_claves = join(raiz, 'sin_claves.mp4');
    execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=25:duration=8', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', sin_claves]);
    execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-i', sin_claves, '-c', 'copy', remux]);
    const mkv = readFileSync(remux);
    writeFileSync(join(A, 'A004.mkv'), mkv.subarray(0, Math.floor(mkv.length / 2)));
    mkdirSync(join(A, 'A005.mp4'));
    execFileSync('mkfifo', [join(A, 'A006.mp4')]);
    const proyecto = join(raiz, 'Proyecto');
    const p = ['--proyecto', proyecto];
    vion(['crear', ...p, '--nombre', 'Danados', '--idioma', 'es', '--sin-discursos', '--sin-transcribir', '--camara', `A=${A}`]);
    vion(['analizar', ...p]);
    vion(['armar', ...p]);
    const contexto = await navegador.newContext({ viewport: { width: 1440, height: 900 } });
    try {
      const pagina = await contexto.newPage();
      await pagina.addInitScript((d) => {
        if (sessionStorage.getItem('sembrado')) return;
        sessionStorage.setItem('sembrado', '1');
        localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'es', bienvenida: true, recorridoApp: true, recorridoMesa: true, proyectos: [d] }));
      }, proyecto);
      await pagina.goto(puente.pagina);
      await pagina.waitForFunction(() => !!(window as never as { __corvelle?: { abrir?: unknown } }).__corvelle?.abrir, undefined, { timeout: 30_000 });
      await pagina.evaluate((d) => (window as never as { __corvelle: { abrir(d: string, paso?: string): void } }).__corvelle.abrir(d, 'mesa'), proyecto);
      const fila = (n: string) => pagina.locator('#clips .fila-clip').filter({ hasText: n });
      await fila('A001.mp4').waitFor({ timeout: 60_000 });
      await expect.poll(() => fila('A001.mp4').locator('.s').textContent()).toMatch(/^Puede estar incompleto/);
      expect(await fila('A001.mp4').getAttribute('data-tip')).toContain('cópialo de nuevo desde la tarjeta');
      await expect.poll(() => fila('A002.mp4').locator('.s').textContent()).toBe('No se puede leer');
      await expect.poll(() => fila('A003.mp4').locator('.s').textContent()).toBe('Sin imagen');
      expect(await fila('A003.mp4').getAttribute('data-tip')).not.toContain('cópialo');
      await expect.poll(() => fila('A004.mkv').locator('.s').textContent()).toMatch(/^Puede estar incompleto/);
      expect(await pagina.locator('#clips .fila-clip').count()).toBe(4);
      // The cut copy's length is what it holds: about half of the 8 s.
      const mesa = JSON.parse(readFileSync(join(proyecto, 'mesa.json'), 'utf8')) as { archivos: { n: string; d: number }[] };
      for (const n of ['A001.mp4', 'A004.mkv']) {
        const d = mesa.archivos.find((a) => a.n === n)!.d;
        expect(d).toBeGreaterThan(3);
        expect(d).toBeLessThan(5);
      }
    } finally {
      await contexto.close();
    }
  }, 240_000);
});
