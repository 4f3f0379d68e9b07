// The cut-ready screen, the shot viewer and the export dialog over the application's bridge and the built engine:
// an event of three cameras (one clip turned a quarter) and a recorder, analysed and built by the engine.
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { abrirNavegador } from './navegador.ts';
import { abrirPuente, emergentesNativos, gestorDeArchivos, HAY_PROGRAMA, PROGRAMA, quitarCarpeta, type Puente } from './corvelle.ts';
import { hayEvento, VION, vion } from './evento.ts';
import { textoTiempo } from '../workbench/tiempo.ts';

const CAPTURAS = join(tmpdir(), 'corvelle-capturas');

const desescapar = (x: string) =>
  x.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&apos;/g, "'").replace(/&amp;/g, '&');

interface Llamada {
  tipo: string;
  nombre?: string;
  args?: unknown;
  trabajo?: boolean;
}

function correr(programa: string, args: string[]): void {
  execFileSync(programa, args, { stdio: ['ignore', 'ignore', 'pipe'] });
}

const clip = (ruta: string, segundos: number, hora: string) =>
  correr('ffmpeg', [
    '-nostdin', '-loglevel', 'error', '-y',
    '-f', 'lavfi', '-i', `testsrc2=size=320x180:rate=25:duration=${segundos}`,
    '-f', 'lavfi', '-i', `sine=frequency=440:duration=${segundos}`,
    '-c:v', 'libx264', '-preset', 'veryfast', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest',
    '-metadata', `creation_time=${hora}`, ruta,
  ]);

describe.skipIf(!HAY_PROGRAMA || !hayEvento())('corte listo, visor y exportar sobre el puente de la aplicación', () => {
  let navegador: Browser;
  let puente: Puente;
  let contexto: BrowserContext | undefined;
  let raiz: string;
  let proyecto: string;
  let camaraB: string;
  const token = () => new URL(puente.pagina).hash.slice(1);
  const prueba = async (que: string, cuerpo: unknown) => {
    const r = await fetch(`${puente.origen}/${token()}/__prueba/${que}`, { method: 'POST', body: JSON.stringify(cuerpo) });
    expect(r.ok).toBe(true);
  };
  const registro = async () => (await (await fetch(`${puente.origen}/${token()}/__prueba/registro`)).json()) as Llamada[];
  const motor = async () => (await registro()).filter((x) => x.tipo === 'motor').map((x) => ({ args: x.args as string[], trabajo: !!x.trabajo }));

  beforeAll(async () => {
    mkdirSync(CAPTURAS, { recursive: true });
    raiz = mkdtempSync(join(tmpdir(), 'corvelle-corte-'));
    const A = join(raiz, 'A');
    camaraB = join(raiz, 'B');
    const C = join(raiz, 'C');
    const G = join(raiz, 'Grabadora');
    for (const d of [A, camaraB, C, G]) mkdirSync(d);
    clip(join(A, 'A001.mp4'), 6, '2024-05-04T18:00:00Z');
    clip(join(A, 'A002.mp4'), 6, '2024-05-04T18:01:00Z');
    // Turned a quarter by the container's display matrix, as a phone held upright records.
    const llano = join(raiz, 'llano.mp4');
    clip(llano, 6, '2024-05-04T18:00:02Z');
    correr('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-i', llano, '-c', 'copy', '-metadata:s:v:0', 'rotate=90', '-metadata', 'creation_time=2024-05-04T18:00:02Z', join(camaraB, 'B001.mp4')]);
    clip(join(C, 'C001.mp4'), 6, '2024-05-04T18:00:30Z');
    correr('sox', ['-n', '-r', '16000', '-b', '16', '-c', '1', join(G, 'ZOOM0001.WAV'), 'synth', '8', 'sine', '300']);
    proyecto = join(raiz, 'Fiesta');
    const p = ['--proyecto', proyecto];
    vion(['crear', ...p, '--nombre', 'Fiesta', '--idioma', 'en', '--camara', `A=${A}`, '--camara', `B=${camaraB}`, '--camara', `C=${C}`, '--audio', G, '--sin-transcribir']);
    vion(['analizar', ...p]);
    vion(['armar', ...p]);
    // A stand-in Resolve and connector mailbox of the run's own.
    const resolve = join(raiz, 'resolve-app');
    writeFileSync(resolve, '#!/bin/sh\nexit 0\n');
    chmodSync(resolve, 0o755);
    Object.assign(process.env, { VION_RESOLVE_APP: resolve, VION_RESOLVE_ABIERTO: '0', VION_RESOLVE_DIR: join(raiz, 'resolve'), VION_RESOLVE_SOPORTE: join(raiz, 'soporte'), VION_CONECTOR_DIR: join(raiz, 'conector') });
    puente = await abrirPuente();
    await emergentesNativos(puente);
    await gestorDeArchivos(puente);
    navegador = await abrirNavegador();
  }, 300_000);
  afterAll(async () => {
    await navegador?.close();
    await puente?.cerrar();
    if (raiz) await quitarCarpeta(raiz);
  });
  afterEach(async () => {
    await contexto?.close();
    contexto = undefined;
  });

  async function abrir(paso: 'revision' | 'exportar', claves: Record<string, string> = {}, desde = puente): Promise<Page> {
    contexto = await navegador.newContext({ viewport: { width: 1280, height: 900 } });
    const p = await contexto.newPage();
    await p.addInitScript(
      ([dir, c]) => {
        if (sessionStorage.getItem('sembrado')) return;
        sessionStorage.setItem('sembrado', '1');
        localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'es', bienvenida: true, recorridoApp: true, proyectos: [dir] }));
        for (const [k, v] of Object.entries(c as Record<string, string>)) localStorage.setItem(k, v);
      },
      [proyecto, claves] as const,
    );
    await p.goto(desde.pagina);
    await p.getByRole('button', { name: 'Inicio' }).waitFor();
    await p.evaluate(([dir, x]) => (window as never as { __corvelle: { abrir(d: string, paso?: string): void } }).__corvelle.abrir(dir, x), [proyecto, paso] as const);
    return p;
  }
  const irPaso = (p: Page, n: number) => p.locator('.proyecto-cab button.paso').nth(n).click();

  test('corte listo: resumen, lo que hizo, las fichas con miniaturas de un solo trabajo, y el visor en bucle', async () => {
    const p = await abrir('revision');
    const enVuelo = { ahora: 0, max: 0, hechas: 0 };
    const esTira = (u: string) => decodeURIComponent(u).includes('/cuadros/');
    p.on('request', (r) => {
      if (!esTira(r.url())) return;
      enVuelo.ahora++;
      enVuelo.max = Math.max(enVuelo.max, enVuelo.ahora);
    });
    const fin = (r: { url(): string }) => {
      if (!esTira(r.url())) return;
      enVuelo.ahora--;
      enVuelo.hechas++;
    };
    p.on('requestfinished', fin);
    p.on('requestfailed', fin);
    await p.getByRole('heading', { name: 'Corte listo' }).waitFor({ timeout: 30_000 });
    await p.getByText(/nada salió de tu computadora/).waitFor();
    await p.locator('.resumen-corte').getByText(/planos · /).waitFor();
    const fichas = p.locator('.hoja .plano');
    await fichas.first().waitFor();
    // The thumbnails the screen's job makes reach the tiles through the media server.
    await p.locator('.hoja .plano img').first().waitFor({ timeout: 60_000 });
    const src = await p.locator('.hoja .plano img').first().getAttribute('src');
    expect(src).toContain(puente.medios);
    const r = await fetch(src!);
    expect(r.headers.get('content-type')).toMatch(/image\/jpeg/);
    await p.screenshot({ path: join(CAPTURAS, 'corte-listo.png'), fullPage: true });
    // Away and back while it may still run: one thumbnail job at most in all (none when the media job, which the
    // open project also starts, made them first, as on a busy machine).
    // The workbench has no step bar: back by the step key.
    await irPaso(p, 1);
    await p.locator('#app.mesa').waitFor();
    await p.keyboard.press('Control+3');
    await p.getByRole('heading', { name: 'Corte listo' }).waitFor();
    expect((await motor()).filter((x) => x.trabajo && x.args[0] === 'miniaturas').length).toBeLessThanOrEqual(1);

    // The header menu's reveal of the cut's XML, chosen as the shell would.
    await p.locator('.mas-acciones').click();
    let id: string | undefined;
    await expect
      .poll(async () => {
        const menus = (await registro()).filter((x) => x.nombre === 'menu/emergente');
        const items = menus.length ? ((menus.at(-1)!.args as { items: { id?: string; texto?: string }[] }).items ?? []) : [];
        id = items.find((i) => i.texto === 'Mostrar en el gestor de archivos')?.id;
        return id;
      })
      .toBeTruthy();
    await prueba('evento', { evento: 'menu:elegido', carga: { id } });
    await expect
      .poll(async () => (await registro()).filter((x) => x.nombre === 'abrir/revelar').map((x) => (x.args as { ruta?: string }).ruta))
      .toEqual(expect.arrayContaining([expect.stringMatching(/timeline\.xml$/)]));

    // The viewer of a chosen shot: the video plays from the shot's start and comes back to it.
    await p.getByRole('tab', { name: /Seleccionados/ }).click();
    await fichas.first().click();
    const visor = p.locator('.visor-plano');
    await visor.waitFor();
    const video = visor.locator('video');
    await expect.poll(() => video.evaluate((v: HTMLVideoElement) => v.readyState), { timeout: 30_000 }).toBeGreaterThan(0);
    const linea = visor.getByRole('slider', { name: 'Línea de tiempo del clip' });
    await linea.waitFor();
    // The shot is the whole clip: its end brings the video back to the start, playing on.
    await video.evaluate((v: HTMLVideoElement) => {
      let tope = 0;
      v.addEventListener('timeupdate', () => {
        tope = Math.max(tope, v.currentTime);
        if (tope > 4 && v.currentTime < 1 && !v.paused) v.dataset.vuelta = '1';
      });
    });
    await expect.poll(() => video.getAttribute('data-vuelta'), { timeout: 60_000 }).toBe('1');
    const cuadros = (await motor()).filter((x) => x.trabajo && x.args[0] === 'cuadros');
    expect(cuadros.length).toBeGreaterThan(0);
    expect(cuadros.at(-1)!.args).toEqual(expect.arrayContaining(['--proyecto', proyecto, '--giro', '--centro']));
    expect(cuadros.at(-1)!.args.some((a) => a.startsWith('--video=/'))).toBe(true);

    // A drag along the line once strips arrived: strip fetches two at a time at most, a painted frame, and the
    // paused video left at the release time.
    await expect.poll(() => enVuelo.hechas, { timeout: 60_000 }).toBeGreaterThan(0);
    await p.keyboard.press(' ');
    await expect.poll(() => video.evaluate((v: HTMLVideoElement) => v.paused)).toBe(true);
    const caja = (await linea.boundingBox())!;
    const y = caja.y + caja.height / 2;
    await p.mouse.move(caja.x + caja.width * 0.1, y);
    await p.mouse.down();
    for (let i = 1; i <= 20; i++) await p.mouse.move(caja.x + caja.width * (0.1 + 0.03 * i), y);
    await p.mouse.move(caja.x + caja.width * 0.75, y);
    await p.mouse.up();
    const dur = await video.evaluate((v: HTMLVideoElement) => v.duration);
    await expect.poll(() => video.evaluate((v: HTMLVideoElement) => v.currentTime)).toBeCloseTo(dur * 0.75, 1);
    expect(await visor.locator('canvas.visor-lienzo').evaluate((c: HTMLCanvasElement) => c.width)).toBeGreaterThan(0);
    expect(enVuelo.max).toBeLessThanOrEqual(2);
    await p.keyboard.press('Escape');
    await visor.waitFor({ state: 'detached' });
  }, 240_000);

  test('el visor cerrado mientras corre su trabajo de cuadros lo cancela por su id', async () => {
    // An engine whose `cuadros` waits before it starts, so the viewer surely closes while that job runs.
    const base = mkdtempSync(join(tmpdir(), 'corvelle-lento-'));
    mkdirSync(join(base, 'bin'));
    writeFileSync(join(base, 'bin', 'vion'), `#!/bin/sh\n[ "$1" = cuadros ] && sleep 5\nexec '${VION}' "$@"\n`);
    chmodSync(join(base, 'bin', 'vion'), 0o755);
    const lento = await abrirPuente(['--motor', base]).catch(async (e: unknown) => {
      await quitarCarpeta(base);
      throw e;
    });
    try {
      const p = await abrir('revision', {}, lento);
      const iniciados: string[] = [];
      p.on('request', (r) => {
        if (!r.url().endsWith('/__puente/motor_iniciar')) return;
        const a = r.postDataJSON() as { id: string; args: string[] };
        if (a.args[0] === 'cuadros') iniciados.push(a.id);
      });
      const registroDe = async () =>
        (await (await fetch(`${lento.origen}/${new URL(lento.pagina).hash.slice(1)}/__prueba/registro`)).json()) as (Llamada & { id?: string; orden?: string })[];
      await p.getByRole('heading', { name: 'Corte listo' }).waitFor({ timeout: 30_000 });
      await p.getByRole('tab', { name: /Seleccionados/ }).click();
      await p.locator('.hoja .plano').first().click();
      const visor = p.locator('.visor-plano');
      await visor.waitFor();
      await expect.poll(() => iniciados.length).toBe(1);
      await expect.poll(async () => (await registroDe()).some((x) => x.tipo === 'motor' && x.trabajo && (x.args as string[])[0] === 'cuadros')).toBe(true);
      expect((await registroDe()).filter((x) => x.tipo === 'control')).toEqual([]);
      await p.keyboard.press('Escape');
      await visor.waitFor({ state: 'detached' });
      await expect
        .poll(async () => (await registroDe()).filter((x) => x.tipo === 'control').map((x) => ({ id: x.id, orden: x.orden })))
        .toEqual([{ id: iniciados[0], orden: 'cancelar' }]);
    } finally {
      await lento.cerrar();
      // Its engine's `cuadros` may still be running from that folder.
      await quitarCarpeta(base);
    }
  }, 120_000);

  test('el clip girado un cuarto: la caja del visor es más alta que ancha', async () => {
    const p = await abrir('revision');
    await p.getByRole('heading', { name: 'Corte listo' }).waitFor({ timeout: 30_000 });
    const girada = p.locator('.hoja .plano[aria-label^="B001.mp4"]').first();
    await girada.waitFor();
    await girada.click();
    const cuadro = p.locator('.visor-plano .visor-cuadro');
    await expect.poll(async () => (await p.locator('.visor-plano video').evaluate((v: HTMLVideoElement) => v.videoWidth)) > 0, { timeout: 30_000 }).toBe(true);
    await expect.poll(async () => {
      const b = await cuadro.boundingBox();
      return !!b && b.height > b.width;
    }).toBe(true);
    await p.screenshot({ path: join(CAPTURAS, 'visor-girado.png') });
  }, 120_000);

  test('exportar a Premiere en Linux: sin conector ni botón para instalarlo; la espera avisa y muestra el XML', async () => {
    const p = await abrir('revision');
    await p.getByRole('heading', { name: 'Corte listo' }).waitFor({ timeout: 30_000 });
    await p.locator('button.exportar').click();
    const d = p.getByRole('dialog');
    await d.getByRole('heading', { name: 'Exportar' }).waitFor();
    await d.getByText(/Premiere no funciona en Linux/).waitFor();
    expect(await d.getByRole('button', { name: 'Instalar el conector' }).count()).toBe(0);
    // The list is the engine's preview of this send: each sequence the file will hold, by its name and length.
    await d.locator('[data-secuencia]').first().waitFor({ timeout: 30_000 });
    const filas = await d.locator('label[data-eleccion]').evaluateAll((ls) =>
      ls.map((l) => ({
        id: l.getAttribute('data-eleccion')!,
        elegida: (l.querySelector('input') as HTMLInputElement).checked,
        secuencias: [...l.querySelectorAll('[data-secuencia]')].map((x) => `${x.getAttribute('data-secuencia')} ${x.querySelector('.numeros')!.textContent}`),
      })),
    );
    const listadas = filas.filter((f) => f.elegida).flatMap((f) => f.secuencias);
    expect(listadas).toEqual(expect.arrayContaining([expect.stringMatching(/^Seleccionados \d\d \d+:\d\d$/), expect.stringMatching(/^Completa \d\d /)]));
    const enviar = d.locator('button.enviar');
    await expect.poll(() => enviar.textContent()).toMatch(new RegExp(`^Enviar ${listadas.length} secuencias a Premiere Pro`));
    await enviar.click();
    // The file is written: a success, never a red box.
    const aviso = d.locator('.export-aviso.exito');
    await aviso.waitFor({ timeout: 30_000 });
    expect(await d.locator('.export-aviso.alerta').count()).toBe(0);
    const llamada = (await motor()).find((x) => x.args[0] === 'enviar' && x.args.includes('--secuencias') && !x.args.includes('--previsto'));
    expect(llamada?.args).toEqual(expect.arrayContaining(['--editor', 'premiere', '--secuencias', filas.filter((f) => f.elegida).map((f) => f.id).join(',')]));
    // What the dialog listed is what the written file holds: every sequence's name and length, read back.
    const escrito = readFileSync(join(proyecto, 'timeline_envio.xml'), 'utf8');
    const enArchivo = [...escrito.matchAll(/<sequence>\s*<name>([^<]*)<\/name>\s*<duration>(\d+)<\/duration>\s*<rate><timebase>(\d+)<\/timebase><ntsc>(TRUE|FALSE)<\/ntsc><\/rate>/g)].map(
      ([, nombre, cuadros, base, ntsc]) => `${desescapar(nombre)} ${textoTiempo(Number(cuadros) / (ntsc === 'TRUE' ? (Number(base) * 1000) / 1001 : Number(base)))}`,
    );
    expect([...listadas].sort()).toEqual([...enArchivo].sort());
    // The file written, the project is sent: it no longer says it is ready to send.
    await expect.poll(async () => JSON.parse((await p.evaluate(() => localStorage.getItem('vion.prefs')))!).enviados).toEqual([proyecto]);
    await aviso.getByRole('button', { name: 'Mostrar el archivo XML' }).click();
    await expect
      .poll(async () => (await registro()).filter((x) => x.nombre === 'abrir/revelar').map((x) => (x.args as { ruta?: string }).ruta))
      .toEqual(expect.arrayContaining([expect.stringMatching(/\.xml$/)]));
    await p.screenshot({ path: join(CAPTURAS, 'exportar-premiere.png') });
    // The trust report over the dialog: Escape closes only the report.
    await d.getByRole('button', { name: 'Ver el informe de confianza' }).click();
    const informe = p.getByRole('dialog', { name: 'Informe de confianza' });
    await informe.waitFor();
    await p.keyboard.press('Escape');
    await informe.waitFor({ state: 'detached' });
    await p.getByRole('heading', { name: 'Exportar' }).waitFor();
    await p.keyboard.press('Escape');
    await p.getByRole('heading', { name: 'Exportar' }).waitFor({ state: 'detached' });
  }, 120_000);

  test('con el conector de prueba: Premiere importa, la pantalla de éxito, y el proyecto queda enviado', async () => {
    // The earlier send's request still waits in the mailbox: the stand-in must answer this test's own.
    for (const f of ['pedido.json', 'respuesta.json']) rmSync(join(raiz, 'conector', f), { force: true });
    const conector = spawn(join(dirname(PROGRAMA), 'tests', 'conector'), ['ok'], { env: { ...process.env }, stdio: 'ignore' });
    try {
      const p = await abrir('revision', { 'vion.destino': 'premiere' });
      await p.getByRole('heading', { name: 'Corte listo' }).waitFor({ timeout: 30_000 });
      await p.keyboard.press('Control+Enter');
      const d = p.getByRole('dialog');
      await d.getByRole('heading', { name: 'Exportar' }).waitFor();
      await p.keyboard.press('Control+Enter');
      await d.getByText('Ya está en Premiere').waitFor({ timeout: 30_000 }).catch(async (e) => {
        await p.screenshot({ path: join(CAPTURAS, 'depurar-conector.png') });
        throw e;
      });
      await d.getByText(/^Secuencias enviadas: /).waitFor();
      await d.getByRole('button', { name: 'Volver al inicio' }).waitFor();
      expect(JSON.parse((await p.evaluate(() => localStorage.getItem('vion.prefs')))!).enviados).toEqual([proyecto]);
      await p.screenshot({ path: join(CAPTURAS, 'exportar-enviado.png') });
    } finally {
      conector.kill();
    }
  }, 120_000);

  test('sin corte ni proyecto: el mensaje del motor con "Preparar tu corte", o con intacto, Reintentar e Informar', async () => {
    const p = await abrir('revision', { 'vion.destino': 'premiere' });
    await p.getByRole('heading', { name: 'Corte listo' }).waitFor({ timeout: 30_000 });
    await p.locator('button.exportar').click();
    const d = p.getByRole('dialog');
    await d.getByRole('heading', { name: 'Exportar' }).waitFor();
    const json = join(proyecto, 'proyecto.json');
    renameSync(json, `${json}.aparte`);
    try {
      await d.locator('button.enviar').click();
      const aviso = d.locator('.export-aviso.alerta');
      await aviso.getByText('No se pudo exportar').waitFor({ timeout: 30_000 });
      await aviso.getByText(/Tu corte sigue intacto en Corvelle\.$|no se perdió nada|no se tocaron/i).waitFor();
      await aviso.getByRole('button', { name: 'Reintentar' }).waitFor();
      await aviso.getByRole('button', { name: 'Informar este problema' }).waitFor();
    } finally {
      renameSync(`${json}.aparte`, json);
    }
    const xml = join(proyecto, 'timeline.xml');
    renameSync(xml, `${xml}.aparte`);
    try {
      await d.getByRole('button', { name: 'Reintentar' }).click();
      const sinCorte = d.locator('.export-aviso.alerta');
      await sinCorte.getByRole('button', { name: 'Preparar tu corte' }).waitFor({ timeout: 30_000 }).catch(async (e) => {
        await p.screenshot({ path: join(CAPTURAS, 'depurar-sincorte.png') });
        throw e;
      });
      expect(await sinCorte.getByRole('button', { name: 'Reintentar' }).count()).toBe(0);
      expect(await sinCorte.textContent()).not.toContain('Tu corte sigue intacto');
    } finally {
      renameSync(`${xml}.aparte`, xml);
    }
  }, 120_000);

  test('DaVinci Resolve sin instalar: el mensaje del motor y su línea de acción, sin Reintentar', async () => {
    const app = join(raiz, 'resolve-app');
    renameSync(app, `${app}.aparte`);
    try {
      for (const z of [1, 1.15]) {
        const prefs = JSON.stringify({ idioma: 'es', bienvenida: true, recorridoApp: true, tamano: z, proyectos: [proyecto] });
        const p = await abrir('revision', { 'vion.destino': 'resolve', 'vion.prefs': prefs });
        await p.getByRole('heading', { name: 'Corte listo' }).waitFor({ timeout: 30_000 });
        await expect.poll(() => p.evaluate(() => Number(getComputedStyle(document.documentElement).zoom))).toBeCloseTo(z, 5);
        await p.locator('button.exportar').click();
        const d = p.getByRole('dialog');
        await d.getByRole('radio', { name: /DaVinci Resolve/, checked: true }).waitFor();
        await d.locator('button.enviar').click();
        const aviso = d.locator('.export-aviso.alerta');
        await aviso.getByText('No se pudo exportar').waitFor({ timeout: 30_000 });
        const mensaje = aviso.getByText('DaVinci Resolve no está instalado en esta computadora. Tu corte sigue intacto en Corvelle.', { exact: true });
        const accion = aviso.getByText('Instálalo desde la web de Blackmagic Design y vuelve a exportar.', { exact: true });
        expect(await aviso.getByRole('button', { name: 'Reintentar' }).count()).toBe(0);
        // The action line is the message's next line: no empty band between them (two paragraphs' margins and the
        // box's gap left some 30 px), no overlap, and the same left edge. At 115 % line boxes fall on fractions of a
        // pixel and may overlap by a tenth of one: less than half a pixel is no overlap.
        const [m, a] = [await mensaje.boundingBox(), await accion.boundingBox()];
        expect(m && a, `${z}`).toBeTruthy();
        expect(a!.y - (m!.y + m!.height), `${z}`).toBeLessThanOrEqual(2 * z);
        expect(a!.y - (m!.y + m!.height), `${z}`).toBeGreaterThanOrEqual(-0.5);
        expect(Math.abs(a!.x - m!.x), `${z}`).toBeLessThanOrEqual(1);
        await p.screenshot({ path: join(CAPTURAS, `exportar-resolve-falta-${Math.round(z * 100)}.png`) });
        await contexto?.close();
        contexto = undefined;
      }
    } finally {
      renameSync(`${app}.aparte`, app);
    }
  }, 120_000);

  test('el material que falta: la pantalla del disco, "todavía" al reintentar, y al volver la carpeta se envía', async () => {
    const p = await abrir('revision', { 'vion.destino': 'studio' });
    await p.getByRole('heading', { name: 'Corte listo' }).waitFor({ timeout: 30_000 });
    await p.locator('button.exportar').click();
    const d = p.getByRole('dialog');
    await d.getByRole('radio', { name: /DaVinci Resolve/, checked: true }).waitFor();
    const movida = `${camaraB}-movida`;
    renameSync(camaraB, movida);
    try {
      await d.locator('button.enviar').click();
      const disco = d.locator('.export-disco');
      await disco.getByText(/del corte/).waitFor({ timeout: 30_000 });
      await disco.getByText('Si exportas igual, lo que falta va a aparecer sin conexión en DaVinci Resolve.').waitFor();
      await disco.getByRole('button', { name: 'Conectar y reintentar' }).click();
      await disco.getByText('Todavía no aparece. Revisa que esté bien conectado y vuelve a intentar.').waitFor();
    } finally {
      renameSync(movida, camaraB);
    }
    await d.getByRole('button', { name: 'Conectar y reintentar' }).click();
    await d.getByText('Falta un clic en DaVinci Resolve').waitFor({ timeout: 30_000 });
    await d.getByText('Cómo entra tu corte en DaVinci Resolve').waitFor();
    expect(existsSync(camaraB)).toBe(true);
    await p.screenshot({ path: join(CAPTURAS, 'exportar-resolve.png') });
  }, 120_000);
});
