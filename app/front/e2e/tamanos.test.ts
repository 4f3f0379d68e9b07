// Every screen and panel at 1280x720, 1440x900 and 1920x1080, in Spanish and in English: home, the wizard with its
// settings, the analysis, the workbench with the sidebar and each side panel, the cut-ready step, the export dialog,
// the trust report, the preferences and the help. Each fails on visible controls or texts that overlap, text cut by
// its box without a designed ellipsis, and controls outside the window or their dialog. The screenshots stay in the
// temporary folder (corvelle-capturas/tamanos) for a person to look at. Nothing of the run's event is changed: a
// project without analysis of its own stands for the analysis screen, and a small one whose recorder plays in the cut
// shows the viewer's microphone source and the recorder in the clocks panel.
import { appendFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, inject, test } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { abrirNavegador } from './navegador.ts';
import { abrirPuente, type Puente } from './corvelle.ts';
import { eventoConMicrofono, motorEn, vion, type Evento } from './evento.ts';
import { revisarDisposicion } from './disposicion.ts';
import { tablaTextos } from '../texts/index.ts';

const CAPTURAS = join(tmpdir(), 'corvelle-capturas', 'tamanos');
const TAMANOS = [
  [1280, 720],
  [1440, 900],
  [1920, 1080],
] as const;
const datos = inject('evento');
const evento = datos ? (JSON.parse(datos) as Evento) : undefined;

// A project whose recorder plays in the cut, made once for both languages: the run's event has no microphone piece.
let conMicrofono: { raiz: string; proyecto: string; clip: string } | undefined;
const proyectoConMicrofono = () => {
  if (!conMicrofono) {
    const raiz = mkdtempSync(join(tmpdir(), 'corvelle-tamanos-mic-'));
    conMicrofono = { raiz, ...eventoConMicrofono(raiz) };
  }
  return conMicrofono;
};
afterAll(() => {
  if (conMicrofono) rmSync(conMicrofono.raiz, { recursive: true, force: true });
});

describe.skipIf(!evento).each(['es', 'en'] as const)('cada pantalla a tres tamaños en %s', (idioma) => {
  const e = evento!;
  const t = tablaTextos[idioma];
  let navegador: Browser;
  let puente: Puente;
  let p: Page;
  let propia: string;
  let sinAnalisis: string;

  const token = () => new URL(puente.pagina).hash.slice(1);
  const abrir = (dir: string, paso = 'mesa') =>
    p.evaluate(([d, x]) => (window as never as { __corvelle: { abrir(d: string, paso?: string): void } }).__corvelle.abrir(d, x), [dir, paso] as const);
  /** Runs a body with `m` the event's workbench model and `op` the workbench's operations. */
  const en = (cuerpo: string) =>
    p.evaluate(
      ([dir, c]) => {
        const w = window as never as { __corvelle: { mesas: { get(d: string): unknown }; mesa: unknown } };
        return new Function('m', 'op', c)(w.__corvelle.mesas.get(dir), w.__corvelle.mesa) as unknown;
      },
      [e.proyecto, cuerpo] as const,
    );
  /**
   * The layout of the new size drawn and at rest: two frames, then every transition or animation that ends (the
   * sidebar sliding, a panel opening) has ended, then two frames more. Measured mid-slide, a sidebar is half outside
   * the window; a busy machine stretches the slide over many frames.
   */
  const pintado = () =>
    p.evaluate(async () => {
      const cuadros = () => new Promise<void>((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())));
      await cuadros();
      for (let vuelta = 0; vuelta < 5; vuelta++) {
        const finitas = document.getAnimations().filter((a) => a.playState === 'running' && Number.isFinite(Number(a.effect?.getComputedTiming().endTime)));
        if (!finitas.length) break;
        await Promise.all(finitas.map((a) => a.finished.catch(() => undefined)));
        await cuadros();
      }
    });

  /** The screen as it stands, at each size: its faults, and a screenshot per size. */
  const medir = async (pantalla: string, raiz = 'body', extra?: (w: number, h: number) => Promise<string[]>): Promise<string[]> => {
    const malas: string[] = [];
    for (const [w, h] of TAMANOS) {
      await p.setViewportSize({ width: w, height: h });
      await pintado();
      await p.screenshot({ path: join(CAPTURAS, `${idioma}-${pantalla}-${w}x${h}.png`) });
      for (const f of await p.evaluate(revisarDisposicion, raiz)) malas.push(`${pantalla} ${w}x${h} ${f.tipo}: ${f.que}`);
      if (extra) for (const f of await extra(w, h)) malas.push(`${pantalla} ${w}x${h}: ${f}`);
    }
    await p.setViewportSize({ width: 1280, height: 720 });
    appendFileSync(join(CAPTURAS, `${idioma}-fallas.txt`), malas.map((x) => `${x}\n`).join(''));
    return malas;
  };

  /** The viewer: a picture a person can watch, and the clip's name, camera and duration each on one line. */
  const visor = async (w: number, h: number): Promise<string[]> => {
    const v = await p.evaluate(() => {
      const pant = document.querySelector('#visor .pant-m')!.getBoundingClientRect();
      const lineas = [...document.querySelectorAll('#vInfo .nombre, #vInfo .meta')].map((x) => [x.textContent ?? '', x.getClientRects().length] as const);
      return { ancho: pant.width, alto: pant.height, lineas };
    });
    const r: string[] = [];
    // Before, the timeline's default height left it about 35 px tall here.
    if (w === 1280 && h === 720 && v.alto < 120) r.push(`el visor mide ${Math.round(v.ancho)}x${Math.round(v.alto)}`);
    for (const [texto, n] of v.lineas) if (n > 1) r.push(`«${texto.trim()}» en ${n} líneas`);
    return r;
  };

  beforeAll(async () => {
    mkdirSync(CAPTURAS, { recursive: true });
    writeFileSync(join(CAPTURAS, `${idioma}-fallas.txt`), '');
    for (const hasta = Date.now() + 60_000; motorEn(e.proyecto) && Date.now() < hasta; ) await new Promise((r) => setTimeout(r, 250));
    propia = mkdtempSync(join(tmpdir(), 'corvelle-tamanos-'));
    // Made and never analysed: the analysis screen stands in for its workbench. It bears the event's name, so that
    // home and the sidebar must tell the two apart.
    sinAnalisis = join(propia, 'Sin analizar');
    vion(['crear', '--proyecto', sinAnalisis, '--nombre', 'Evento', '--idioma', 'es', '--sin-discursos', '--sin-transcribir', '--camara', `A=${join(e.raiz, 'A')}`]);
    // A table the page cannot read and a lock the engine cannot take: the analysis screen stays up.
    writeFileSync(join(sinAnalisis, 'mesa.json'), JSON.stringify({ version: 2, esquema: 3, rev: 1 }));
    mkdirSync(join(sinAnalisis, 'mesa.lock', 'ocupado'), { recursive: true });
    const mic = proyectoConMicrofono().proyecto;
    puente = await abrirPuente();
    navegador = await abrirNavegador();
    const contexto = await navegador.newContext({ viewport: { width: 1280, height: 720 } });
    await contexto.addInitScript(
      ([d, x, y, i]) => {
        if (sessionStorage.getItem('sembrado')) return;
        sessionStorage.setItem('sembrado', '1');
        localStorage.setItem('vion.prefs', JSON.stringify({ idioma: i, bienvenida: true, recorridoApp: true, recorridoMesa: true, proyectos: [d, x, y] }));
      },
      [e.proyecto, sinAnalisis, mic, idioma] as const,
    );
    p = await contexto.newPage();
    await p.goto(puente.pagina);
    await p.waitForFunction(() => !!(window as never as { __corvelle?: { abrir?: unknown } }).__corvelle?.abrir, undefined, { timeout: 30_000 });
  });
  afterAll(async () => {
    if (p && !p.isClosed()) await en('if (m) { m.buscarAbierto = false; m.revisarAbierto = false; m.discursosAbierto = false; m.relojesAbierto = false; m.avisar(); }').catch(() => {});
    await navegador?.close();
    await puente?.cerrar();
    if (propia) rmSync(propia, { recursive: true, force: true });
  });

  test('inicio, el asistente con sus ajustes, el análisis, las preferencias y la ayuda', async () => {
    const malas: string[] = [];
    await p.getByRole('button', { name: t.inicio.titulo, exact: true }).click();
    await p.locator(`.reciente[data-dir="${e.proyecto}"]`).waitFor();
    // Two projects named "Evento": each row says what tells it apart, in the list of home and in the sidebar.
    await expect.poll(() => p.locator(`.reciente[data-dir="${sinAnalisis}"] .distintivo`).textContent()).toBe(' · Sin analizar');
    expect(await p.locator(`.reciente[data-dir="${e.proyecto}"] .distintivo`).textContent()).toMatch(/ › Evento$/);
    expect(await p.locator('.barra .item .distintivo').count()).toBe(2);
    malas.push(...(await medir('inicio')));
    // "How it works": its cards start at the heading's edge and fill the row to the other.
    if (await p.locator('ol.como').count()) {
      for (const [w, h] of TAMANOS) {
        await p.setViewportSize({ width: w, height: h });
        await pintado();
        const g = await p.evaluate(() => {
          const cab = document.querySelector('ol.como')!.previousElementSibling!.getBoundingClientRect();
          const cartas = [...document.querySelectorAll('ol.como > li')].map((x) => x.getBoundingClientRect());
          return { izq: cartas[0].left - cab.left, der: cab.right - Math.max(...cartas.map((c) => c.right)) };
        });
        if (Math.abs(g.izq) > 1 || Math.abs(g.der) > 1) malas.push(`inicio ${w}x${h}: las tarjetas de «cómo funciona» quedan a ${g.izq} px del título y a ${g.der} px del borde`);
      }
      await p.setViewportSize({ width: 1280, height: 720 });
    }

    await p.locator('.barra .pie').getByRole('button', { name: t.nuevo, exact: true }).click();
    const drop = { evento: 'ventana:soltar', carga: { tipo: 'soltar', rutas: [join(e.raiz, 'A'), join(e.raiz, 'B'), join(e.raiz, 'Grabadora')], x: 400, y: 300 } };
    const r = await fetch(`${puente.origen}/${token()}/__prueba/evento`, { method: 'POST', body: JSON.stringify(drop) });
    expect(r.ok).toBe(true);
    await expect.poll(() => p.locator('.grupo.camara .g-cnt').filter({ hasText: /\d/ }).count(), { timeout: 30_000 }).toBe(2);
    await p.locator('.nuevo-ajustes').waitFor();
    malas.push(...(await medir('nuevo')));

    await abrir(sinAnalisis);
    await p.locator('.pantalla.analisis').waitFor({ timeout: 30_000 });
    malas.push(...(await medir('analisis')));

    await p.locator('.barra .pie').getByRole('button', { name: t.preferencias, exact: true }).click();
    await p.getByLabel(t.idiomaApp).waitFor();
    malas.push(...(await medir('preferencias')));

    await p.locator('.barra .pie').getByRole('button', { name: t.ayuda.titulo, exact: true }).click();
    await p.locator('.pantalla.ayuda, section.ayuda').first().waitFor();
    malas.push(...(await medir('ayuda')));
    expect(malas).toEqual([]);
  });

  test('la mesa con la barra y cada panel lateral', async () => {
    const malas: string[] = [];
    await abrir(e.proyecto);
    await p.locator('#app.mesa').waitFor({ timeout: 30_000 });
    await p.waitForFunction(() => !!(window as never as { __corvelle: { mesa?: unknown } }).__corvelle.mesa);
    await p.locator('#pildora[data-listo="si"]').waitFor({ timeout: 60_000 });
    await p.locator('#clips .fila-clip').first().click();
    await expect.poll(() => p.locator('#vVacio').count(), { timeout: 15_000 }).toBe(0);
    malas.push(...(await medir('mesa', 'body', visor)));
    // The sidebar beside the workbench.
    await p.locator('.alternar-barra').click();
    await p.locator('nav.barra').waitFor();
    malas.push(...(await medir('mesa-barra', 'body', visor)));

    await en('op.geometria.cambiarVista(m, "hora"); m.relojesAbierto = true; m.avisar();');
    await p.locator('#relojes.ver').waitFor();
    malas.push(...(await medir('mesa-relojes', 'body', visor)));
    await en('m.relojesAbierto = false; op.geometria.cambiarVista(m, "completa"); m.avisar();');
    await expect.poll(() => p.locator('#relojes.ver').count()).toBe(0);

    await en('m.discursosAbierto = true; m.avisar();');
    await p.locator('#discursosPanel.ver').waitFor();
    malas.push(...(await medir('mesa-discursos', 'body', visor)));
    await en('m.discursosAbierto = false; m.avisar();');
    await expect.poll(() => p.locator('#discursosPanel.ver').count()).toBe(0);

    if (await p.locator('#revisarBtn').count()) {
      await en('m.revisarAbierto = true; m.avisar();');
      await p.locator('#revisarPanel.ver').waitFor();
      malas.push(...(await medir('mesa-avisos', 'body', visor)));
      await en('m.revisarAbierto = false; m.avisar();');
      await expect.poll(() => p.locator('#revisarPanel.ver').count()).toBe(0);
    }

    await p.locator('#buscarBtn').click();
    await p.locator('#buscarPanel.ver').waitFor();
    await expect.poll(() => p.locator('#buscarPanel.ver').innerText(), { timeout: 30_000 }).not.toContain(t.mesa.buscar.cargando);
    malas.push(...(await medir('mesa-buscar', 'body', visor)));
    await en('m.buscarAbierto = false; m.avisar();');
    await expect.poll(() => p.locator('#buscarPanel.ver').count()).toBe(0);

    await p.locator('#ayudaBtn').click();
    await p.locator('#ayudaMenu').waitFor();
    malas.push(...(await medir('mesa-ayuda')));
    expect(malas).toEqual([]);
  });

  // The viewer's footer with the microphone's source beside a clip's actions (they ran under "Micrófono" at
  // 1440x900), with and without the sidebar, and the recorder's row in the clocks panel.
  test('la mesa de un proyecto con grabadora y micrófono', async () => {
    const mic = proyectoConMicrofono();
    const malas: string[] = [];
    await abrir(mic.proyecto);
    await p.locator('#app.mesa').waitFor({ timeout: 30_000 });
    await p.locator('#pildora[data-listo="si"]').waitFor({ timeout: 60_000 });
    await p.locator('#clips .fila-clip').filter({ hasText: 'A001' }).first().click();
    await p.locator('.m-oido[data-oido="oidoMic"]').waitFor({ timeout: 15_000 });
    await p.locator('#vInfo .m-adiscurso, #vInfo .m-dediscursos').first().waitFor();
    malas.push(...(await medir('microfono', 'body', visor)));
    await p.locator('.alternar-barra').click();
    await pintado();
    malas.push(...(await medir('microfono-barra', 'body', visor)));

    const enMic = (cuerpo: string) =>
      p.evaluate(
        ([dir, c]) => {
          const w = window as never as { __corvelle: { mesas: { get(d: string): unknown }; mesa: unknown } };
          return new Function('m', 'op', c)(w.__corvelle.mesas.get(dir), w.__corvelle.mesa) as unknown;
        },
        [mic.proyecto, cuerpo] as const,
      );
    await enMic('op.geometria.cambiarVista(m, "hora"); m.relojesAbierto = true; m.avisar();');
    const fila = p.locator('#relojes.ver .fila-r[data-grabadora="Grabadora"]');
    await fila.waitFor();
    const r = t.mesa.relojes;
    expect(await fila.locator('.nombre').textContent()).toBe(r.grabadora('Grabadora'));
    // One recording: its date alone cannot tell the recorder's clock, the frame sync and its drift are shown.
    expect(await fila.locator('.notas').textContent()).toMatch(new RegExp(`^${r.grabadoraSinFechas} · ${r.grabadoraAudio(1, 1)} · .+ ppm$`));
    malas.push(...(await medir('microfono-relojes', 'body', visor)));
    await enMic('m.relojesAbierto = false; op.geometria.cambiarVista(m, "completa"); m.avisar();');
    expect(malas).toEqual([]);
  });

  test('el corte listo, la exportación y el informe de confianza', async () => {
    const malas: string[] = [];
    await abrir(e.proyecto, 'revision');
    await p.locator('button.exportar').waitFor({ timeout: 30_000 });
    malas.push(...(await medir('corte')));
    await p.locator('.corte').getByRole('button', { name: idioma === 'es' ? 'Ver informe' : 'View report' }).click();
    const informe = p.getByRole('dialog');
    await informe.locator('.informe-seccion').first().waitFor({ timeout: 30_000 });
    malas.push(...(await medir('informe', '[role="dialog"]')));
    await p.keyboard.press('Escape');
    await informe.waitFor({ state: 'detached' });
    await p.locator('button.exportar').click();
    const d = p.getByRole('dialog');
    // With a speech still unreviewed the dialog asks about it first: that is the view measured.
    await d.locator('h2').first().waitFor({ timeout: 30_000 });
    malas.push(...(await medir('exportar', '[role="dialog"]')));
    await p.keyboard.press('Escape');
    await d.waitFor({ state: 'detached' });
    expect(malas).toEqual([]);
  });
});
