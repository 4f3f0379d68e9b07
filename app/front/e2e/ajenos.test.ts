// A job the page did not start: an analysis run by another process is shown while it runs, followed to its end
// without a reload, and then the page does what the end of an analysis of its own does: the build starts and the
// home list shows the project as it is now.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser } from 'playwright-core';
import { abrirNavegador } from './navegador.ts';
import { abrirPuente, HAY_PROGRAMA, type Puente } from './corvelle.ts';
import { hayEvento, motorEn, VION, vion } from './evento.ts';
import { sembrarPrefs } from './sesion.ts';

const h264 = ['-c:v', 'libx264', '-preset', 'veryfast', '-pix_fmt', 'yuv420p'];

describe.skipIf(!HAY_PROGRAMA || !hayEvento())('un trabajo de otro proceso', () => {
  let navegador: Browser;
  let puente: Puente;
  let raiz: string;

  beforeAll(async () => {
    raiz = mkdtempSync(join(tmpdir(), 'corvelle-ajenos-'));
    navegador = await abrirNavegador();
    puente = await abrirPuente();
  });
  afterAll(async () => {
    await navegador?.close();
    await puente?.cerrar();
    if (raiz) rmSync(raiz, { recursive: true, force: true });
  });

  test('se sigue hasta su fin sin recargar, y el armado que le toca arranca solo', async () => {
    const camara = join(raiz, 'A');
    mkdirSync(camara, { recursive: true });
    // Scenes every 2 s for a minute: an analysis that lasts long enough to be seen running.
    const fuentes = ['testsrc2', 'smptebars', 'rgbtestsrc'];
    const tramos = 30;
    const partes = Array.from({ length: tramos }, (_, i) => `${fuentes[i % 3]}=size=320x180:rate=25:duration=2[v${i}]`);
    const grafo = `${partes.join(';')};${partes.map((_, i) => `[v${i}]`).join('')}concat=n=${tramos}:v=1:a=0[v]`;
    execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-filter_complex', grafo, '-f', 'lavfi', '-i', `sine=frequency=440:duration=${tramos * 2}`, '-map', '[v]', '-map', '0:a', ...h264, '-c:a', 'aac', '-shortest', join(camara, 'A001.mp4')]);
    const dir = join(raiz, 'Ajeno');
    vion(['crear', '--proyecto', dir, '--nombre', 'Ajeno', '--idioma', 'es', '--sin-discursos', '--sin-transcribir', '--camara', `A=${camara}`]);
    // Another process analyses the project: the page never has a record of this job.
    const otro = spawn(VION, ['analizar', '--proyecto', dir], { stdio: 'ignore' });
    const termino = new Promise<void>((listo) => otro.once('exit', () => listo()));
    await expect.poll(() => motorEn(dir), { timeout: 30_000 }).toBe(true);

    const contexto = await navegador.newContext({ viewport: { width: 1280, height: 860 } });
    try {
      const p = await contexto.newPage();
      await p.addInitScript((d) => {
        if (sessionStorage.getItem('sembrado')) return;
        sessionStorage.setItem('sembrado', '1');
        localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'es', bienvenida: true, recorridoApp: true, proyectos: [d] }));
      }, dir);
      await p.goto(puente.pagina);
      await p.getByRole('button', { name: 'Inicio' }).waitFor();
      const estado = p.locator(`.reciente[data-dir="${dir}"] .reciente-estado`);
      await estado.filter({ hasText: /Analizando/ }).waitFor({ timeout: 30_000 });
      await p.evaluate(() => ((window as never as { __sinRecargar: boolean }).__sinRecargar = true));
      await termino;
      // The page follows the job to its end and starts the build that the analysis calls for, by itself.
      const registro = async () =>
        ((await (await fetch(`${puente.origen}/${new URL(puente.pagina).hash.slice(1)}/__prueba/registro`)).json()) as { tipo: string; args?: string[]; trabajo?: boolean }[]).filter(
          (x) => x.tipo === 'motor' && x.trabajo && x.args?.includes(dir),
        );
      await expect.poll(async () => (await registro()).map((x) => x.args![0]), { timeout: 60_000 }).toContain('armar');
      await expect.poll(() => motorEn(dir), { timeout: 120_000 }).toBe(false);
      // Home no longer shows the ended analysis, without a reload.
      await expect.poll(() => estado.innerText(), { timeout: 60_000 }).not.toMatch(/Analizando/);
      expect(await p.evaluate(() => (window as never as { __sinRecargar?: boolean }).__sinRecargar)).toBe(true);
    } finally {
      await contexto.close();
      if (otro.exitCode === null) otro.kill('SIGTERM');
    }
  }, 300_000);

  test('un proyecto hecho con vion crear ofrece Analizar, y un analizar de una terminal se ve mientras corre, sin recargar', async () => {
    const camara = join(raiz, 'T');
    mkdirSync(camara, { recursive: true });
    // Long enough to be seen running from the page's look at the project lock.
    const tramos = 200;
    const partes = Array.from({ length: tramos }, (_, i) => `${i % 2 ? 'smptebars' : 'testsrc2'}=size=320x180:rate=25:duration=2[v${i}]`);
    const grafo = `${partes.join(';')};${partes.map((_, i) => `[v${i}]`).join('')}concat=n=${tramos}:v=1:a=0[v]`;
    execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-filter_complex', grafo, '-map', '[v]', ...h264, join(camara, 'T001.mp4')]);
    const dir = join(raiz, 'Terminal');
    vion(['crear', '--proyecto', dir, '--nombre', 'Terminal', '--idioma', 'es', '--sin-discursos', '--sin-transcribir', '--camara', `A=${camara}`]);
    const contexto = await navegador.newContext({ viewport: { width: 1280, height: 860 } });
    let otro: ReturnType<typeof spawn> | undefined;
    try {
      const p = await contexto.newPage();
      await sembrarPrefs(p, { idioma: 'es', bienvenida: true, recorridoApp: true, recorridoMesa: true, proyectos: [dir] });
      await p.goto(puente.pagina);
      await p.locator(`.reciente[data-dir="${dir}"]`).click();
      // Never analysed: the analysis screen with its first analysis to start, not a workbench waiting for nothing.
      await p.locator('.pantalla.analisis button.lanzar').filter({ hasText: 'Analizar' }).waitFor({ timeout: 30_000 });
      await p.evaluate(() => ((window as never as { __sinRecargar: boolean }).__sinRecargar = true));
      // Another process analyses it while it is open: the page sees it running, then follows it to its end.
      otro = spawn(VION, ['analizar', '--proyecto', dir], { stdio: 'ignore' });
      const termino = new Promise<void>((listo) => otro!.once('exit', () => listo()));
      await p.locator('.aviso-nota.suelto').waitFor({ timeout: 30_000 });
      expect(await p.locator('.pantalla.analisis h1').textContent()).toBe('Análisis');
      expect(motorEn(dir)).toBe(true);
      await termino;
      await expect.poll(() => motorEn(dir), { timeout: 120_000 }).toBe(false);
      await p.locator('.aviso-nota.suelto').waitFor({ state: 'detached', timeout: 60_000 });
      expect(await p.evaluate(() => (window as never as { __sinRecargar?: boolean }).__sinRecargar)).toBe(true);
    } finally {
      await contexto.close();
      if (otro && otro.exitCode === null) otro.kill('SIGTERM');
    }
  }, 300_000);

  test('un proyecto hecho y analizado en una terminal, abierto con la aplicación, se arma sin recargar', async () => {
    const camara = join(raiz, 'C');
    mkdirSync(camara, { recursive: true });
    const tono = ['-f', 'lavfi', '-i', 'sine=frequency=440:duration=6'];
    execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=25:duration=6', ...tono, ...h264, '-c:a', 'aac', '-shortest', join(camara, 'C001.mp4')]);
    const dir = join(raiz, 'Consola');
    vion(['crear', '--proyecto', dir, '--nombre', 'Consola', '--idioma', 'es', '--sin-discursos', '--sin-transcribir', '--camara', `A=${camara}`]);
    // The analysis's answer is the status once the job ended: it says how it ended.
    const analizado = vion(['analizar', '--proyecto', dir]) as { trabajo?: { comando?: string; estado?: string } };
    expect(analizado.trabajo).toMatchObject({ comando: 'analizar', estado: 'ok' });
    expect(existsSync(join(dir, 'timeline.xml'))).toBe(false);
    const contexto = await navegador.newContext({ viewport: { width: 1280, height: 860 } });
    try {
      const p = await contexto.newPage();
      await sembrarPrefs(p, { idioma: 'es', bienvenida: true, recorridoApp: true, recorridoMesa: true, proyectos: [] });
      await p.goto(puente.pagina);
      await p.getByRole('button', { name: 'Inicio' }).waitFor();
      await p.evaluate(() => ((window as never as { __sinRecargar: boolean }).__sinRecargar = true));
      // Opened by a drop of its folder: it joins the list and, analysed with no cut, its cut is built.
      const token = new URL(puente.pagina).hash.slice(1);
      for (const tipo of ['entrar', 'soltar'])
        await fetch(`${puente.origen}/${token}/__prueba/evento`, { method: 'POST', body: JSON.stringify({ evento: 'ventana:soltar', carga: { tipo, rutas: tipo === 'soltar' ? [dir] : [], x: 400, y: 300 } }) });
      const registro = async () =>
        ((await (await fetch(`${puente.origen}/${token}/__prueba/registro`)).json()) as { tipo: string; args?: string[]; trabajo?: boolean }[]).filter(
          (x) => x.tipo === 'motor' && x.trabajo && x.args?.includes(dir),
        );
      await expect.poll(async () => (await registro()).map((x) => x.args![0]), { timeout: 60_000 }).toContain('armar');
      await expect.poll(() => existsSync(join(dir, 'timeline.xml')), { timeout: 120_000 }).toBe(true);
      await expect.poll(() => motorEn(dir), { timeout: 120_000 }).toBe(false);
      expect(await p.evaluate(() => (window as never as { __sinRecargar?: boolean }).__sinRecargar)).toBe(true);
    } finally {
      await contexto.close();
    }
  }, 300_000);
});
