// The speeches review before the first cut and the free-space dialog over the application's bridge and the built
// engine: a three-clip camera analysed by the engine, with a speech candidates list the test writes for its clips.
// Each case takes a project of its own, so that a finished review (and the build it starts) leaves the others alone.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { abrirNavegador } from './navegador.ts';
import { abrirPuente, emergentesNativos, HAY_PROGRAMA, type Puente } from './corvelle.ts';
import { hayEvento, motorEn, vion, VION } from './evento.ts';
import { textoTamano } from '../texts/formatos.ts';

interface Llamada {
  tipo: string;
  nombre?: string;
  args?: unknown;
  trabajo?: boolean;
}

describe.skipIf(!HAY_PROGRAMA || !hayEvento())('revisión de discursos y liberar espacio sobre el puente de la aplicación', () => {
  let navegador: Browser;
  let puente: Puente;
  let contexto: BrowserContext | undefined;
  let raiz: string;
  let camara: string;
  const clips: string[] = [];
  const token = () => new URL(puente.pagina).hash.slice(1);
  const prueba = async (que: string, cuerpo: unknown) => {
    const r = await fetch(`${puente.origen}/${token()}/__prueba/${que}`, { method: 'POST', body: JSON.stringify(cuerpo) });
    expect(r.ok).toBe(true);
  };
  const registro = async () => (await (await fetch(`${puente.origen}/${token()}/__prueba/registro`)).json()) as Llamada[];
  const motor = async () => (await registro()).filter((x) => x.tipo === 'motor').map((x) => ({ args: x.args as string[], trabajo: !!x.trabajo }));
  /** The decisions sent for a project, in order, as the objects given to `--decisiones`. */
  const enviadas = async (dir: string) =>
    (await motor())
      .filter((x) => x.args[0] === 'decidir-discursos' && x.args.includes(dir))
      .map((x) => JSON.parse(x.args[x.args.indexOf('--decisiones') + 1]) as Record<string, boolean | null>);

  beforeAll(async () => {
    raiz = mkdtempSync(join(tmpdir(), 'corvelle-discursos-'));
    camara = join(raiz, 'A');
    mkdirSync(camara);
    for (const i of [1, 2, 3]) {
      const ruta = join(camara, `A00${i}.mp4`);
      execFileSync('ffmpeg', [
        '-nostdin', '-loglevel', 'error', '-y',
        '-f', 'lavfi', '-i', 'testsrc2=size=160x90:rate=25:duration=3',
        '-f', 'lavfi', '-i', 'sine=frequency=440:duration=3',
        '-c:v', 'libx264', '-preset', 'veryfast', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest',
        '-metadata', `creation_time=2024-05-04T18:0${i}:00Z`, ruta,
      ], { stdio: ['ignore', 'ignore', 'pipe'] });
      clips.push(ruta);
    }
    puente = await abrirPuente();
    await emergentesNativos(puente);
    navegador = await abrirNavegador();
  }, 120_000);
  afterAll(async () => {
    await navegador?.close();
    await puente?.cerrar();
    if (raiz) rmSync(raiz, { recursive: true, force: true });
  });
  afterEach(async () => {
    await contexto?.close();
    contexto = undefined;
  });

  /**
   * An analysed project with three speech candidates (suggested whole, trimmed, whole) and no workbench table:
   * its table cannot be made while the provisional shots record is damaged, so the speeches gate opens. The
   * engine's own search ran last (as after an analysis with speech), so start-up does not take it for an analysis
   * that ended elsewhere and build the cut.
   */
  function proyectoConDiscursos(nombre: string): string {
    const dir = join(raiz, nombre);
    vion(['crear', '--proyecto', dir, '--nombre', nombre, '--idioma', 'en', '--camara', `A=${camara}`, '--sin-transcribir']);
    vion(['analizar', '--proyecto', dir]);
    vion(['discursos', '--proyecto', dir]);
    // The first as the engine writes a toast: its own span of words and its voice.
    const candidatos = [
      [true, 119.7, 104.2],
      [false, 45],
      [true, 61],
    ].map(([strong, s, voz], i) => ({
      video_file: clips[i],
      file_name: `A00${i + 1}.mp4`,
      strong,
      speech_duration: s,
      ...(voz ? { voice_seconds: voz } : {}),
      transcript_excerpt: `Palabras del discurso ${i + 1}`,
    }));
    writeFileSync(join(dir, 'speech_candidates.json'), JSON.stringify({ version: 1, candidates: candidatos }));
    writeFileSync(join(dir, 'provisorios.json'), '[]');
    rmSync(join(dir, 'mesa.json'), { force: true });
    return dir;
  }

  async function abrir(dir: string, paso = 'mesa'): Promise<Page> {
    contexto = await navegador.newContext({ viewport: { width: 1280, height: 900 } });
    const p = await contexto.newPage();
    await p.addInitScript((d) => {
      // The sounds the page plays, by file.
      const w = window as never as { __sonidos: string[] };
      w.__sonidos = [];
      const tocar = HTMLMediaElement.prototype.play;
      HTMLMediaElement.prototype.play = function (this: HTMLMediaElement) {
        w.__sonidos.push(this.src);
        return tocar.call(this);
      };
      if (sessionStorage.getItem('sembrado')) return;
      sessionStorage.setItem('sembrado', '1');
      localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'es', bienvenida: true, recorridoApp: true, recorridoMesa: true, proyectos: [d] }));
    }, dir);
    await p.goto(puente.pagina);
    await p.getByRole('button', { name: 'Inicio' }).waitFor();
    if (paso) await p.evaluate(([d, x]) => (window as never as { __corvelle: { abrir(d: string, paso?: string): void } }).__corvelle.abrir(d, x), [dir, paso] as const);
    return p;
  }
  /** Whether an engine process decides speeches of a project now (read from /proc). */
  const decidiendo = (dir: string) =>
    readdirSync('/proc').some((pid) => {
      try {
        const args = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
        return args.includes('decidir-discursos') && args.includes(dir);
      } catch {
        return false;
      }
    });
  const actual = (p: Page) => p.locator('.discurso-actual .rotulo').textContent();
  /** The answers file as the engine left it: the bridge logs a call before the engine runs it. */
  const decisionesGuardadas = (dir: string) => {
    try {
      return (JSON.parse(readFileSync(join(dir, 'speech_overrides.json'), 'utf8')) as { files: Record<string, boolean> }).files;
    } catch {
      return undefined;
    }
  };

  test('E, →, R y Z deciden de a uno y en orden; ␣ reproduce la vista previa; Terminar manda las sugerencias juntas y arma', async () => {
    const dir = proyectoConDiscursos('Revision');
    const p = await abrir(dir);
    await p.getByRole('heading', { name: '¿Qué discursos van enteros?' }).waitFor({ timeout: 30_000 });
    expect(await actual(p)).toBe('Discurso 1 de 3');
    expect(await p.locator('.candidato .t3').allInnerTexts()).toEqual(['2:00', 'Sugerido: entero', '0:45', 'Sugerido: recortar', '1:01', 'Sugerido: entero']);
    expect(await p.locator('.candidatos > .rotulo').textContent()).toBe('3 posibles · 0 de 3 revisados');
    // The speech's own figures: its span and its voice.
    expect(await p.locator('.discurso-actual > p.t3').first().textContent()).toBe('A001 · 2:00 · 1:44 de voz · Sugerido: entero');

    await p.keyboard.press('e');
    await expect.poll(() => actual(p)).toBe('Discurso 2 de 3');
    await p.keyboard.press('ArrowRight');
    await expect.poll(() => actual(p)).toBe('Discurso 3 de 3');
    await p.keyboard.press('r');
    // The last undecided stays current once decided.
    await expect.poll(() => p.locator('.decidir-op[aria-pressed="true"]').innerText()).toContain('Recortar');
    expect(await actual(p)).toBe('Discurso 3 de 3');
    await p.keyboard.press('z');
    await expect.poll(() => p.locator('.decidir-op[aria-pressed="true"]').count()).toBe(0);
    await expect.poll(() => enviadas(dir)).toEqual([{ [clips[0]]: true }, { [clips[2]]: false }, { [clips[2]]: null }]);
    // Ctrl+E is no decision.
    await p.keyboard.press('Control+e');

    // Space: the engine's preview of the speech, played from the media server.
    await p.keyboard.press(' ');
    const video = p.locator('video.discurso-video');
    await video.waitFor({ timeout: 30_000 });
    expect(await video.getAttribute('src')).toContain(puente.medios);
    await expect.poll(() => video.evaluate((v: HTMLVideoElement) => v.readyState), { timeout: 30_000 }).toBeGreaterThan(1);
    expect((await motor()).some((x) => x.args[0] === 'vista-previa' && x.args.includes(`--archivo=${clips[2]}`))).toBe(true);

    // Finish: one call with the two undecided and their suggestions, then the build.
    const boton = p.locator('button.terminar-discursos');
    expect(await boton.textContent()).toContain('Preparar tu corte · 2 enteros, 1 recortado');
    await boton.click();
    await expect.poll(() => enviadas(dir)).toHaveLength(4);
    expect((await enviadas(dir))[3]).toEqual({ [clips[1]]: false, [clips[2]]: true });
    await expect.poll(async () => (await motor()).some((x) => x.trabajo && x.args[0] === 'armar' && x.args.includes(dir)), { timeout: 30_000 }).toBe(true);
    const llamadas = (await motor()).filter((x) => x.args.includes(dir)).map((x) => x.args[0]);
    expect(llamadas.lastIndexOf('decidir-discursos')).toBeLessThan(llamadas.indexOf('armar'));
    await expect.poll(() => decisionesGuardadas(dir)).toEqual({ [clips[0]]: true, [clips[1]]: false, [clips[2]]: true });
    // The engine answers the decisions as the screen left them.
    const r = vion(['discursos', '--proyecto', dir]) as { candidatos: { video_file: string; decision: boolean }[] };
    expect(r.candidatos.map((c) => c.decision)).toEqual([true, false, true]);
    await p.getByRole('heading', { name: '¿Qué discursos van enteros?' }).waitFor({ state: 'detached' });
    await expect.poll(() => motorEn(dir), { timeout: 60_000 }).toBe(false);
  }, 120_000);

  test('un envío que falla deja la decisión en pantalla y Terminar la manda con las sugerencias en una sola llamada', async () => {
    const dir = proyectoConDiscursos('Fallido');
    const p = await abrir(dir);
    await p.getByRole('heading', { name: '¿Qué discursos van enteros?' }).waitFor({ timeout: 30_000 });
    // A folder in place of the answers file: the engine cannot write it.
    const respuestas = join(dir, 'speech_overrides.json');
    mkdirSync(respuestas);
    await p.keyboard.press('r');
    await expect.poll(() => enviadas(dir)).toHaveLength(1);
    // The bridge logs a call when it takes it: the send has failed once the engine took the answers' lock and is gone.
    await expect.poll(() => existsSync(`${respuestas}.lock`)).toBe(true);
    await expect.poll(() => decidiendo(dir)).toBe(false);
    await p.locator('.candidato').first().click();
    await expect.poll(() => p.locator('.decidir-op[aria-pressed="true"]').innerText()).toContain('Recortar');
    rmSync(respuestas, { recursive: true });
    await p.locator('button.terminar-discursos').click();
    await expect.poll(() => enviadas(dir)).toHaveLength(2);
    expect((await enviadas(dir))[1]).toEqual({ [clips[0]]: false, [clips[1]]: false, [clips[2]]: true });
    await expect.poll(() => decisionesGuardadas(dir)).toEqual({ [clips[0]]: false, [clips[1]]: false, [clips[2]]: true });
    await expect.poll(() => motorEn(dir), { timeout: 60_000 }).toBe(false);
  }, 120_000);

  test('respuestas ilegibles: el mensaje del motor con el sonido de error, y Reintentar carga la lista; con los candidatos ilegibles el motor busca de nuevo', async () => {
    const casos = [
      // Fixed answers: the list comes back.
      { nombre: 'Ilegible', arreglo: () => {}, espera: 'Discurso 1 de 3' },
      // A damaged candidates list reads as none: the engine searches again and these clips say nothing.
      { nombre: 'SinLista', arreglo: (dir: string) => writeFileSync(join(dir, 'speech_candidates.json'), '{"candidates": ['), espera: 'No se detectaron discursos en este material.' },
    ];
    for (const caso of casos) {
      const dir = proyectoConDiscursos(caso.nombre);
      const respuestas = join(dir, 'speech_overrides.json');
      writeFileSync(respuestas, '{"files": {');
      const p = await abrir(dir);
      const alerta = p.getByRole('alert').filter({ hasText: 'No se pudo leer la lista de discursos que marcaste. No se cambió nada.' });
      await alerta.waitFor({ timeout: 30_000 });
      await alerta.getByRole('button', { name: 'Informar este problema' }).waitFor();
      await expect.poll(() => p.evaluate(() => (window as never as { __sonidos: string[] }).__sonidos.some((s) => /\/error-[^/]*$/.test(s)))).toBe(true);
      rmSync(respuestas);
      caso.arreglo(dir);
      await alerta.getByRole('button', { name: 'Reintentar' }).click();
      // The damaged list makes the engine search the clips again (transcription included), which on a machine
      // running the whole suite at once can take minutes (over 200 s with two suites at once).
      await p.getByText(caso.espera).waitFor({ timeout: 420_000 });
      await contexto?.close();
      contexto = undefined;
    }
  }, 900_000);

  test('dijo que hay discursos y no se halló ninguno: la mesa lo dice una vez, arriba del panel del corte sin taparlo, con lo que busca la regla', async () => {
    // Transcribed, with the answer yes: the clips have a tone and no one on screen, so the search finds nothing.
    const dir = join(raiz, 'SinHallar');
    vion(['crear', '--proyecto', dir, '--nombre', 'SinHallar', '--idioma', 'en', '--camara', `A=${camara}`]);
    vion(['analizar', '--proyecto', dir]);
    vion(['armar', '--proyecto', dir]);
    const p = await abrir(dir);
    const aviso = p.locator('#sinDiscursos');
    await aviso.waitFor({ timeout: 30_000 });
    expect(await aviso.textContent()).toContain('No se encontró ningún discurso');
    expect(await aviso.textContent()).toContain('se oye hablar a alguien que se ve en cuadro');
    expect(await p.locator('#discursos').count()).toBe(0);
    // At the cut panel's top, in its flow: the cut's figures follow it, nothing lies under it.
    const [a, c] = [(await aviso.boundingBox())!, (await p.locator('#panel #fijo').boundingBox())!];
    expect(a.y + a.height).toBeLessThanOrEqual(c.y + 0.5);
    expect(await aviso.evaluate((x) => !!x.closest('#panel') && getComputedStyle(x).position === 'static')).toBe(true);
    await aviso.getByRole('button', { name: 'Entendido' }).click();
    await aviso.waitFor({ state: 'detached' });
    expect(JSON.parse((await p.evaluate(() => localStorage.getItem('vion.sinDiscursos')))!)).toEqual({ [dir]: true });
    // Said once: back on the workbench it is not said again.
    await p.reload();
    await p.getByRole('button', { name: 'Inicio' }).waitFor();
    await p.evaluate((d) => (window as never as { __corvelle: { abrir(d: string, paso?: string): void } }).__corvelle.abrir(d, 'mesa'), dir);
    await p.locator('#app[data-rev]').waitFor({ timeout: 30_000 });
    expect(await p.locator('#sinDiscursos').count()).toBe(0);
  }, 120_000);

  test('liberar espacio desde el menú del proyecto: las cifras del motor, un fallo en la caja de mensaje, un trabajo de afuera, y al liberar el visor queda en pausa', async () => {
    const dir = join(raiz, 'Espacio');
    vion(['crear', '--proyecto', dir, '--nombre', 'Espacio', '--idioma', 'en', '--camara', `A=${camara}`, '--sin-transcribir']);
    vion(['analizar', '--proyecto', dir]);
    vion(['armar', '--proyecto', dir]);
    const vista = join(dir, 'vista');
    mkdirSync(vista, { recursive: true });
    writeFileSync(join(vista, 'vista-1.jpg'), Buffer.alloc(2_000_000, 7));
    const medido = vion(['espacio', '--proyecto', dir]) as { ocupa: number; visor: number; vistas: number; empaquetar: number; disco: string };
    const p = await abrir(dir, '');
    const dialogo = p.getByRole('dialog');
    const entrada = async () => {
      await expect.poll(() => motorEn(dir), { timeout: 60_000 }).toBe(false);
      // The menu asked for after this click: an earlier one's entries are gone.
      const menus = async () => (await registro()).filter((x) => x.nombre === 'menu/emergente');
      const antes = (await menus()).length;
      await p.locator('.reciente .item-mas').first().click();
      let id: string | undefined;
      let texto: string | undefined;
      await expect
        .poll(async () => {
          const m = await menus();
          const items = m.length > antes ? ((m.at(-1)!.args as { items: { id?: string; texto?: string }[] }).items ?? []) : [];
          const i = items.find((x) => /^(Liberar espacio|Preparar el visor)/.test(x.texto ?? ''));
          id = i?.id;
          texto = i?.texto;
          return id;
        })
        .toBeTruthy();
      return { id: id!, texto: texto! };
    };
    const liberar = async () => {
      await prueba('evento', { evento: 'menu:elegido', carga: { id: (await entrada()).id } });
      await dialogo.getByRole('heading', { name: '¿Liberar espacio de «Espacio»?' }).waitFor();
      return dialogo.locator('button[data-boton="si"]');
    };
    await p.locator('.reciente').first().waitFor();

    // The figures are the engine's.
    let si = await liberar();
    const libre = medido.visor + medido.vistas + medido.empaquetar;
    expect(await dialogo.locator('.modal-textos p').first().textContent()).toBe(
      `Este proyecto ocupa ${textoTamano(medido.ocupa)} en ${medido.disco}. Puedes liberar ${textoTamano(libre)} y volver atrás cuando quieras.`,
    );
    expect(await dialogo.locator('.libera .liberar-fila').filter({ hasText: 'Vistas previas' }).locator('.t2').textContent()).toBe('2 MB');
    expect(await si.textContent()).toContain(`Liberar ${textoTamano(libre)}`);

    // The project file gone meanwhile: the message box says so, with the engine's words.
    const json = join(dir, 'proyecto.json');
    renameSync(json, `${json}.aparte`);
    try {
      await si.click();
      await expect
        .poll(async () => (await registro()).filter((x) => x.nombre === 'dialogo/mensaje').map((x) => (x.args as { texto: string }).texto))
        .toEqual([expect.stringMatching(/^No se pudo liberar espacio\.\n\n\S/)]);
      await dialogo.waitFor({ state: 'detached' });
    } finally {
      renameSync(`${json}.aparte`, json);
    }
    expect(existsSync(join(vista, 'vista-1.jpg'))).toBe(true);

    // A job of another process holds the project: "ocupado", and nothing is freed.
    si = await liberar();
    const espera = spawn(VION, ['_espera', '--proyecto', dir], { stdio: 'ignore' });
    try {
      // Held once the engine records its job as running.
      await expect.poll(() => (vion(['estado', '--proyecto', dir]) as { trabajo?: unknown }).trabajo).toMatchObject({ comando: '_espera', estado: 'corriendo' });
      await si.click();
      await dialogo.getByText('Espera a que termine el trabajo en curso para liberar espacio.').waitFor();
      expect(existsSync(join(vista, 'vista-1.jpg'))).toBe(true);
    } finally {
      espera.kill('SIGTERM');
    }
    await dialogo.locator('button[data-boton="cerrar"]').click();
    await dialogo.waitFor({ state: 'detached' });

    // A project of the editor's saved among the viewer copies stays, and the result names it.
    const suyo = join(dir, 'proxies', 'Boda.prproj');
    writeFileSync(suyo, 'del usuario');
    si = await liberar();
    await si.click();
    await dialogo.getByRole('heading', { name: /^Liberaste .* en «Espacio»$/ }).waitFor({ timeout: 30_000 });
    expect(existsSync(join(vista, 'vista-1.jpg'))).toBe(false);
    expect(readFileSync(suyo, 'utf8')).toBe('del usuario');
    await dialogo.getByText('Tus propios archivos en las carpetas de Corvelle se quedaron donde estaban: proxies/Boda.prproj.').waitFor();
    await dialogo.locator('button[data-boton="cerrar"]').click();
    await expect.poll(async () => (await entrada()).texto).toBe('Preparar el visor de nuevo');
  }, 120_000);
});
