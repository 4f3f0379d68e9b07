// Damaged camera files in the clip list, on the real bridge and engine: a copy cut at half its bytes says it may be
// incomplete (its length is what it holds), an empty file says it can't be read; neither reads "Listo".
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

  test('una copia cortada dice que puede estar incompleta y un archivo vacío que no se puede leer', async () => {
    const A = join(raiz, 'A');
    mkdirSync(A);
    const entero = join(raiz, 'entero.mp4');
    execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=25:duration=8', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-g', '25', '-movflags', '+faststart', entero]);
    const bytes = readFileSync(entero);
    writeFileSync(join(A, 'A001.mp4'), bytes.subarray(0, Math.floor(bytes.length / 2)));
    writeFileSync(join(A, 'A002.mp4'), '');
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
      // The cut copy's length is what it holds: about half of the 8 s.
      const mesa = JSON.parse(readFileSync(join(proyecto, 'mesa.json'), 'utf8')) as { archivos: { n: string; d: number }[] };
      const d = mesa.archivos.find((a) => a.n === 'A001.mp4')!.d;
      expect(d).toBeGreaterThan(3);
      expect(d).toBeLessThan(5);
    } finally {
      await contexto.close();
    }
  }, 240_000);
});
