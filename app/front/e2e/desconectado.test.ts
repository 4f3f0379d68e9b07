// A camera folder that went away after it was chosen, on the real bridge and engine: the analysis the page starts
// is refused before it runs, and the page shows the engine's message with its two choices (connect the disk and go
// on, or go on without that camera) instead of a workbench waiting for nothing; the refused run leaves its log.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, renameSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, test } from 'vitest';
import { HAY_PROGRAMA } from './corvelle.ts';
import { hayEvento, motorEn, vion } from './evento.ts';
import { sembrarPrefs, sesionConPuente } from './sesion.ts';
import { lineaSiguiente } from './disposicion.ts';

const CAPTURAS = join(tmpdir(), 'corvelle-capturas');

describe.skipIf(!HAY_PROGRAMA || !hayEvento())('una carpeta de cámara que ya no está', () => {
  const s = sesionConPuente('desconectado');

  test('el análisis se niega con el mensaje del motor y sus dos salidas, y la corrida deja su registro', async () => {
    const { navegador, puente, raiz } = s;
    for (const c of ['A', 'B']) {
      mkdirSync(join(raiz, c));
      execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=25:duration=2', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-metadata', `title=${c}`, join(raiz, c, `${c}001.mp4`)]);
    }
    const dir = join(raiz, 'Boda');
    vion(['crear', '--proyecto', dir, '--nombre', 'Boda', '--idioma', 'es', '--sin-discursos', '--sin-transcribir', '--camara', `A=${join(raiz, 'A')}`, '--camara', `B=${join(raiz, 'B')}`]);
    // Chosen, then gone: the card or drive of camera B is no longer there.
    renameSync(join(raiz, 'B'), join(raiz, 'B-fuera'));
    const contexto = await navegador.newContext({ viewport: { width: 1280, height: 860 } });
    try {
      const p = await contexto.newPage();
      await sembrarPrefs(p, { idioma: 'es', bienvenida: true, recorridoApp: true, recorridoMesa: true, proyectos: [dir] });
      await p.goto(puente.pagina);
      const proyecto = p.locator(`.reciente[data-dir="${dir}"]`);
      await proyecto.click();
      await p.locator('.pantalla.analisis button.lanzar').click();
      const tarjeta = p.locator('.pantalla.analisis .error-motor');
      // The engine's message names the camera and its folder.
      const mensaje = tarjeta.getByText(`No encontramos la carpeta de la cámara «B»: ${join(raiz, 'B')}. El disco puede estar desconectado. No se perdió nada.`, { exact: true });
      await mensaje.waitFor({ timeout: 30_000 });
      const accion = tarjeta.getByText('Conecta el disco y vuelve a intentar, o sigue sin esa cámara.', { exact: true });
      await accion.waitFor();
      // What to do is the message's next line, at 100 % and at 115 % (View › Zoom In): the card's paragraphs kept
      // their margins inside its gap, some 40 px apart.
      const zoom = () => p.evaluate(() => Number(getComputedStyle(document.documentElement).zoom));
      const ver = p.getByRole('menubar').getByRole('menuitem', { name: 'Visualización' });
      expect(await lineaSiguiente(mensaje, accion)).toBeUndefined();
      await ver.click();
      await p.getByRole('menu').getByRole('menuitem', { name: 'Ampliar' }).click();
      await expect.poll(zoom).toBeCloseTo(1.15, 5);
      expect(await lineaSiguiente(mensaje, accion, 1.15)).toBeUndefined();
      await ver.click();
      await p.getByRole('menu').getByRole('menuitem', { name: 'Tamaño real' }).click();
      await expect.poll(zoom).toBe(1);
      expect(await tarjeta.locator('button').allTextContents()).toEqual(['Ya lo conecté, seguir', 'Seguir sin esa cámara']);
      // The refused run left its log, and the log says why.
      const registros = join(dir, 'registros');
      const log = readdirSync(registros).find((n) => n.endsWith('-analizar.log'));
      expect(log).toBeDefined();
      expect(readFileSync(join(registros, log!), 'utf8')).toContain('disco_desconectado');

      // Without that camera: the footage step, where it can be taken out.
      await tarjeta.getByRole('button', { name: 'Seguir sin esa cámara' }).click();
      await p.locator('.material-paso').waitFor();
      // A folder that is not there is said to be not connected, not to hold no videos.
      await p.locator('.grupo.camara').filter({ hasText: 'No está conectada: no encontramos esta carpeta' }).waitFor({ timeout: 30_000 });
      expect(await p.getByText('No hay videos en esta carpeta').count()).toBe(0);
      // Opened again, the project still says what happened; with the disk back, «Ya lo conecté» analyses.
      await p.getByRole('button', { name: 'Inicio' }).click();
      await proyecto.click();
      await tarjeta.waitFor();
      renameSync(join(raiz, 'B-fuera'), join(raiz, 'B'));
      await tarjeta.getByRole('button', { name: 'Ya lo conecté, seguir' }).click();
      await tarjeta.waitFor({ state: 'detached', timeout: 30_000 });
      await expect.poll(() => JSON.parse(readFileSync(join(dir, 'proyecto.json'), 'utf8')).trabajo?.estado, { timeout: 120_000 }).toMatch(/corriendo|ok/);
      await expect.poll(() => motorEn(dir), { timeout: 120_000 }).toBe(false);
      expect(existsSync(join(dir, 'footage_analysis.json'))).toBe(true);

      // Built, on its workbench: the folder goes away again; the banner says so. Back in its place, the light check
      // sees it by itself and the banner goes, with no «Volver a buscar».
      await expect.poll(() => existsSync(join(dir, 'timeline.xml')), { timeout: 180_000 }).toBe(true);
      await expect.poll(() => motorEn(dir), { timeout: 120_000 }).toBe(false);
      await p.evaluate((d) => (window as never as { __corvelle: { abrir(d: string, paso?: string): void } }).__corvelle.abrir(d, 'mesa'), dir);
      await p.locator('.mesa').waitFor({ timeout: 30_000 });
      const movido = p.locator('#franjaTrabajo').getByText('1 clip no está donde estaba: se movió o se borró.');
      const quitar = async () => {
        renameSync(join(raiz, 'B'), join(raiz, 'B-fuera'));
        await p.evaluate(() => window.dispatchEvent(new Event('focus')));
        await movido.waitFor({ timeout: 30_000 });
      };
      await quitar();
      renameSync(join(raiz, 'B-fuera'), join(raiz, 'B'));
      await movido.waitFor({ state: 'detached', timeout: 30_000 });

      // Gone again and analysed again: «Analizar de nuevo» says the folder is not connected; the refused job's
      // notice names the camera, and its first choice stands clear of the panels, where a click reaches it.
      await quitar();
      await p.evaluate((d) => (window as never as { __corvelle: { reanalizar(d: string): void } }).__corvelle.reanalizar(d), dir);
      await p.locator('.grupo.camara').filter({ hasText: 'No está conectada: no encontramos esta carpeta' }).waitFor({ timeout: 30_000 });
      await p.locator('button.analizar').click();
      const conectado = p.getByRole('button', { name: 'Ya lo conecté, seguir' });
      await conectado.waitFor({ timeout: 60_000 });
      await p.getByText(/No encontramos la carpeta de la cámara «B»/).first().waitFor();
      // With a side panel open too (the speeches', the search's: they open alike), every button of the notice is
      // where a click lands on it.
      if (await p.locator('#franjaTrabajo').count()) {
        await p.locator('#buscarBtn').click();
        await p.locator('#buscarPanel.ver').waitFor();
        for (const b of await p.locator('#franjaTrabajo button').all()) {
          const caja = (await b.boundingBox())!;
          const alcanza = await p.evaluate(([x, y]) => document.elementFromPoint(x, y)?.closest('button')?.textContent ?? '', [caja.x + caja.width / 2, caja.y + caja.height / 2] as const);
          expect(alcanza).toBe(await b.textContent());
        }
      } else {
        const caja = (await conectado.boundingBox())!;
        const alcanza = await p.evaluate(([x, y]) => document.elementFromPoint(x, y)?.closest('button')?.textContent ?? '', [caja.x + caja.width / 2, caja.y + caja.height / 2] as const);
        expect(alcanza).toBe('Ya lo conecté, seguir');
      }
      mkdirSync(CAPTURAS, { recursive: true });
      await p.screenshot({ path: join(CAPTURAS, 'desconectado-aviso.png') });
      renameSync(join(raiz, 'B-fuera'), join(raiz, 'B'));
    } finally {
      await contexto.close();
    }
  }, 300_000);
});
