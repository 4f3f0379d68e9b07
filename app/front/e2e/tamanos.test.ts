// Every screen and panel at 1280x720, 1440x900 and 1920x1080, in Spanish and in English (and the workbench's header,
// strip and lane names at 100 % and 115 % from 1280x720 to 1920x1080, with and without the sidebar): home, the wizard with its
// settings, the analysis, the workbench with the sidebar and each side panel, the cut-ready step, the export dialog,
// the trust report, the preferences and the help. Each fails on visible controls or texts that overlap, text cut by
// its box without a designed ellipsis, and controls outside the window or their dialog. The screenshots stay in the
// temporary folder (corvelle-capturas/tamanos) for a person to look at. Nothing of the run's event is changed: a
// project without analysis of its own stands for the analysis screen, and a small one whose recorder plays in the cut
// shows the viewer's microphone source and the recorder in the clocks panel; the Spanish pill of a running full
// analysis is measured on a project of its own.
import { appendFileSync, chmodSync, copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, inject, test } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { abrirNavegador } from './navegador.ts';
import { abrirPuente, HAY_PROGRAMA, quitarCarpeta, type Puente } from './corvelle.ts';
import { eventoChico, eventoConMicrofono, hayEvento, motorEn, VION, vion, type Evento } from './evento.ts';
import { revisarDisposicion } from './disposicion.ts';
import { revisarContraste } from './contraste.ts';
import { tablaTextos } from '../texts/index.ts';
import { enMesa } from './enMesa.ts';
import { sembrarPrefs } from './sesion.ts';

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
  if (sinHallar) rmSync(sinHallar.raiz, { recursive: true, force: true });
});

// A project of its own that asked for speeches and found none (two tone clips of the event's camera A, nobody on
// screen), analysed and built once for both languages: its notice strip and an export run to its end.
let sinHallar: { raiz: string; proyecto: string } | undefined;
const proyectoSinHallar = (e: Evento) => {
  if (!sinHallar) {
    const raiz = mkdtempSync(join(tmpdir(), 'corvelle-tamanos-sin-'));
    const A = join(raiz, 'A');
    mkdirSync(A);
    for (const f of ['A001.mp4', 'A002.mp4']) copyFileSync(join(e.raiz, 'A', f), join(A, f));
    const proyecto = join(raiz, 'Sin hallar');
    vion(['crear', '--proyecto', proyecto, '--nombre', 'Sin hallar', '--idioma', 'en', '--camara', `A=${A}`]);
    vion(['analizar', '--proyecto', proyecto]);
    vion(['armar', '--proyecto', proyecto]);
    vion(['miniaturas', '--proyecto', proyecto]);
    sinHallar = { raiz, proyecto };
  }
  return sinHallar;
};

/**
 * The layout of the new size drawn and at rest: two frames, then every transition or animation that ends (the
 * sidebar sliding, a panel opening) has ended, then two frames more. Measured mid-slide, a sidebar is half outside
 * the window; a busy machine stretches the slide over many frames.
 */
const pintadoEn = (p: Page) =>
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

/**
 * The pill's line count against the header's room, in the page: the most lines any of its texts takes (the badge,
 * the line, its time left; the line's words, not its check mark), what the header would have left over with the
 * pill on one line, the left side at its narrowest and the right side whole, as the header's own grid reckons them,
 * what its bar can give, and the width the bar got.
 */
const lineasPildora = () => {
  const pil = document.querySelector('#pildora')!;
  const lineas = Math.max(
    ...[...pil.querySelectorAll('.m-previa, .m-texto, .m-cola')].map((el) => {
      const altos: number[] = [];
      const recorrer = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      for (let n = recorrer.nextNode(); n; n = recorrer.nextNode()) {
        if (!n.textContent?.trim()) continue;
        const rango = document.createRange();
        rango.selectNodeContents(n);
        for (const b of rango.getClientRects()) if (b.width > 0) altos.push(b.top);
      }
      altos.sort((a, b) => a - b);
      return altos.filter((a, i) => i === 0 || a - altos[i - 1] > 4).length;
    }),
  );
  const grilla = document.querySelector<HTMLElement>('.mesa > header')!;
  const estilo = getComputedStyle(grilla);
  const antes = grilla.style.gridTemplateColumns;
  const pista = pil.querySelector<HTMLElement>('.m-pista');
  grilla.style.gridTemplateColumns = 'min-content max-content max-content';
  const [izq, pildora, der] = getComputedStyle(grilla).gridTemplateColumns.split(' ').map(parseFloat);
  // What the bar can give before the text: its width on the one-line pill (120 px) down to its least, while it
  // shows. Rectangles are in zoomed pixels, the grid's figures in the page's own.
  const zoom = Number(getComputedStyle(document.documentElement).zoom) || 1;
  const cede = pista && getComputedStyle(pista).display !== 'none' ? pista.getBoundingClientRect().width / zoom - parseFloat(getComputedStyle(pista).minWidth) : 0;
  grilla.style.gridTemplateColumns = antes;
  const ancho = parseFloat(estilo.width) - (estilo.boxSizing === 'border-box' ? parseFloat(estilo.paddingLeft) + parseFloat(estilo.paddingRight) : 0);
  const sobra = ancho - izq - der - 2 * parseFloat(estilo.columnGap) - pildora;
  return { texto: pil.querySelector('.m-texto')?.textContent?.trim() ?? '', lineas, sobra, cede, barra: pista?.getBoundingClientRect().width ?? 0 };
};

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
  const en = enMesa(() => p, () => e.proyecto);
  const pintado = () => pintadoEn(p);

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

  /**
   * An open side panel covers only the cut panel and the timeline's far end: the viewer's texts and controls (its
   * timecode) and the strip's (the cameras, the full-screen button) stand left of it.
   */
  const bajoPanel = (panel: string) => async (): Promise<string[]> =>
    p.evaluate((sel) => {
      const lado = document.querySelector(sel)!.getBoundingClientRect();
      const r: string[] = [];
      for (const el of document.querySelectorAll<HTMLElement>('#visor button, #visor .m-pie span, #vTc, #tira > *, #camaras button')) {
        // What shows of it: a chip scrolled out of the cameras' strip is not under the panel.
        const marco = el.parentElement?.closest('#camaras, #tabs')?.getBoundingClientRect();
        const b = el.getBoundingClientRect();
        const c = marco ? new DOMRect(Math.max(b.left, marco.left), b.top, Math.min(b.right, marco.right) - Math.max(b.left, marco.left), b.height) : b;
        if (c.width < 1 || c.height < 1 || !el.checkVisibility({ checkVisibilityCSS: true })) continue;
        if (c.right > lado.left + 0.5 && c.left < lado.right && c.bottom > lado.top && c.top < lado.bottom)
          r.push(`${el.id ? `#${el.id}` : el.tagName.toLowerCase()} «${(el.textContent ?? '').trim().slice(0, 30)}» bajo ${sel}`);
      }
      return [...new Set(r)];
    }, panel);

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
    const sin = proyectoSinHallar(e).proyecto;
    puente = await abrirPuente();
    navegador = await abrirNavegador();
    const contexto = await navegador.newContext({ viewport: { width: 1280, height: 720 } });
    await contexto.addInitScript(
      ([d, x, y, z, i]) => {
        if (sessionStorage.getItem('sembrado')) return;
        sessionStorage.setItem('sembrado', '1');
        localStorage.setItem('vion.prefs', JSON.stringify({ idioma: i, bienvenida: true, recorridoApp: true, recorridoMesa: true, proyectos: [d, x, y, z] }));
      },
      [e.proyecto, sinAnalisis, mic, sin, idioma] as const,
    );
    p = await contexto.newPage();
    await p.goto(puente.pagina);
    await p.waitForFunction(() => !!(window as never as { __corvelle?: { abrir?: unknown } }).__corvelle?.abrir, undefined, { timeout: 30_000 });
    // The first language makes the two projects of its own (two analyses and builds, their thumbnails): minutes
    // on a busy machine, while the engine runs them.
  }, 900_000);
  afterAll(async () => {
    if (p && !p.isClosed()) await en('if (m) { m.buscarAbierto = false; m.revisarAbierto = false; m.discursosAbierto = false; m.relojesAbierto = false; m.avisar(); }').catch(() => {});
    await navegador?.close();
    await puente?.cerrar();
    if (propia) rmSync(propia, { recursive: true, force: true });
  });

  // Text at 4.5:1 at least against what lies behind it and the borders that mark controls at 3:1: the wizard empty
  // (its drop zone) and with its folders and settings, and the workbench.
  test('el contraste del asistente y de la mesa', async () => {
    const malas: string[] = [];
    const medirContraste = async (pantalla: string, raiz: string) => {
      await pintado();
      for (const f of await p.evaluate(revisarContraste, raiz)) malas.push(`${pantalla}: ${f.que} a ${f.razon}:1 (pide ${f.minimo}:1)`);
    };
    await p.locator('.barra .pie').getByRole('button', { name: t.nuevo, exact: true }).click();
    await p.locator('.soltar.grande').waitFor();
    await medirContraste('asistente vacío', 'main');
    const drop = { evento: 'ventana:soltar', carga: { tipo: 'soltar', rutas: [join(e.raiz, 'A'), join(e.raiz, 'B'), join(e.raiz, 'Grabadora')], x: 400, y: 300 } };
    expect((await fetch(`${puente.origen}/${token()}/__prueba/evento`, { method: 'POST', body: JSON.stringify(drop) })).ok).toBe(true);
    await expect.poll(() => p.locator('.grupo.camara .g-cnt').filter({ hasText: /\d/ }).count(), { timeout: 30_000 }).toBe(2);
    await p.locator('.nuevo-ajustes').waitFor();
    await medirContraste('asistente', 'main');
    await abrir(e.proyecto);
    await p.locator('#app.mesa').waitFor({ timeout: 30_000 });
    await p.locator('#pildora[data-listo="si"]').waitFor({ timeout: 60_000 });
    await medirContraste('mesa', '#app.mesa');
    // Home with the sidebar, as the next check starts.
    await p.locator('.alternar-barra').click();
    await p.getByRole('button', { name: t.inicio.titulo, exact: true }).click();
    expect(malas).toEqual([]);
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
    malas.push(...(await medir('mesa-discursos', 'body', async (w, h) => [...(await visor(w, h)), ...(await bajoPanel('#discursosPanel')())])));
    await en('m.discursosAbierto = false; m.avisar();');
    await expect.poll(() => p.locator('#discursosPanel.ver').count()).toBe(0);

    if (await p.locator('#revisarBtn').count()) {
      await p.locator('#revisarBtn').click();
      await p.locator('#revisarPanel.ver').waitFor();
      malas.push(...(await medir('mesa-avisos', 'body', async (w, h) => [...(await visor(w, h)), ...(await bajoPanel('#revisarPanel')())])));
      // The button's tip, shown again with the panel open, stands beside the panel: over it, it covered the first
      // notice.
      await p.locator('#tc').hover();
      await expect.poll(() => p.locator('#tipRapido').isVisible()).toBe(false);
      await p.locator('#revisarBtn').hover();
      await expect.poll(() => p.locator('#tipRapido').isVisible()).toBe(true);
      const tapa = await p.evaluate(() => {
        const tip = document.querySelector('#tipRapido')!.getBoundingClientRect();
        const panel = document.querySelector('#revisarPanel')!.getBoundingClientRect();
        return tip.right > panel.left && tip.left < panel.right && tip.bottom > panel.top && tip.top < panel.bottom;
      });
      if (tapa) malas.push('mesa-avisos: el tip de «Revisar» tapa el panel de avisos');
      await p.locator('#tc').hover();
      await en('m.revisarAbierto = false; m.avisar();');
      await expect.poll(() => p.locator('#revisarPanel.ver').count()).toBe(0);
    }

    await p.locator('#buscarBtn').click();
    await p.locator('#buscarPanel.ver').waitFor();
    await expect.poll(() => p.locator('#buscarPanel.ver').innerText(), { timeout: 30_000 }).not.toContain(t.mesa.buscar.cargando);
    malas.push(...(await medir('mesa-buscar', 'body', async (w, h) => [...(await visor(w, h)), ...(await bajoPanel('#buscarPanel')())])));
    // A long query without spaces, found nowhere: its "nothing found" stays inside the panel.
    const buscar = p.locator('#buscarPanel input[type="search"]');
    await buscar.fill('x'.repeat(30) + 'confirmación'.repeat(8));
    await p.locator('#buscarPanel .bs-nada').waitFor();
    malas.push(...(await medir('mesa-buscar-larga', '#buscarPanel')));
    const sale = await p.evaluate(() => {
      const panel = document.querySelector('#buscarPanel')!.getBoundingClientRect();
      const x = document.querySelector('#buscarPanel .bs-nada')!;
      return x.scrollWidth > x.clientWidth + 1 || x.getBoundingClientRect().right > panel.right + 0.5;
    });
    if (sale) malas.push('mesa-buscar-larga: la búsqueda sale de su panel');
    await buscar.fill('');
    await en('m.buscarAbierto = false; m.avisar();');
    await expect.poll(() => p.locator('#buscarPanel.ver').count()).toBe(0);

    await p.locator('#ayudaBtn').click();
    await p.locator('#ayudaMenu').waitFor();
    malas.push(...(await medir('mesa-ayuda')));
    expect(malas).toEqual([]);
  });

  // The workbench's header, view strip and lane headers where a person reads them first, at 100 % and at 115 % (the
  // page's own size, from View › Zoom In), without the sidebar and beside it: the status pill inside the header with its whole text, the view tabs and
  // the strip's labels on one line and none cut, and the lane names (drawn on the canvas) short of their clips.
  test('la mesa a 100 % y a 115 %: la píldora, las pestañas y los nombres de las pistas', async () => {
    const malas: string[] = [];
    await abrir(e.proyecto);
    await p.locator('#app.mesa').waitFor({ timeout: 30_000 });
    await p.waitForFunction(() => !!(window as never as { __corvelle: { mesa?: unknown } }).__corvelle.mesa);
    await p.locator('#pildora[data-listo="si"]').waitFor({ timeout: 60_000 });
    // The workbench as it opens, without the sidebar (an earlier check may have left it shown), then beside it.
    const conBarra = async (si: boolean) => {
      if ((await p.locator('.app').getAttribute('class'))!.includes('sin-barra') === si) await p.locator('.alternar-barra').click();
      await expect.poll(async () => (await p.locator('.app').getAttribute('class'))!.includes('sin-barra')).toBe(!si);
    };
    // What the painter writes on the timeline, with the width it takes.
    await p.evaluate(() => {
      const w = window as never as { __textosLienzo: { texto: string; x: number; ancho: number }[] };
      w.__textosLienzo = [];
      const fill = CanvasRenderingContext2D.prototype.fillText;
      CanvasRenderingContext2D.prototype.fillText = function (this: CanvasRenderingContext2D, texto: string, x: number, y: number, max?: number) {
        if (this.canvas.classList.contains('m-lienzo') && (this.textAlign === 'left' || this.textAlign === 'start')) {
          const ancho = this.measureText(texto).width;
          w.__textosLienzo.push({ texto, x, ancho: max === undefined ? ancho : Math.min(ancho, max) });
        }
        return max === undefined ? fill.call(this, texto, x, y) : fill.call(this, texto, x, y, max);
      };
    });
    const ver = p.getByRole('menubar').getByRole('menuitem', { name: t.menu.ver });
    for (const zoom of [1, 1.15]) {
      if (zoom !== 1) {
        await ver.click();
        await p.getByRole('menu').getByRole('menuitem', { name: t.menu.ampliar }).click();
        await expect.poll(() => p.evaluate(() => Number(getComputedStyle(document.documentElement).zoom))).toBeCloseTo(zoom, 5);
      }
      for (const barra of [false, true]) {
        await conBarra(barra);
        for (const [w, h] of [[1280, 720], [1280, 800], [1920, 1080]] as const) {
          await p.setViewportSize({ width: w, height: h });
          // The view as the new size leaves it, before any view change: a shorter timeline keeps the stack's top
          // lane in sight (kept from the bottom, it slid under the ruler while the bottom lane kept its height).
          await pintado();
          await expect.poll(() => en<boolean>('const c = document.querySelector("canvas.m-lienzo"); return !!c && m.ui.alto === c.clientHeight;')).toBe(true);
          const quedo = await en<number>('const l = op.geometria.pistas(m).lista; return l.length ? l[0].y : 34;');
          if (quedo < 30) malas.push(`mesa ${Math.round(zoom * 100)} % ${barra ? 'con barra ' : ''}${w}x${h}: tras cambiar el tamaño, la pista de arriba empieza en ${Math.round(quedo)} px`);
          for (const vista of ['completa', 'seleccionados', 'hora'] as const) {
            await en(`window.__textosLienzo.length = 0; op.geometria.cambiarVista(m, "${vista}"); m.avisar();`);
            await pintado();
            await expect.poll(() => p.evaluate(() => (window as never as { __textosLienzo: unknown[] }).__textosLienzo.length)).toBeGreaterThan(0);
            const donde = `mesa ${Math.round(zoom * 100)} % ${barra ? 'con barra ' : ''}${w}x${h} ${vista}`;
            // The view opens with its top lane in sight, under the ruler (the stack is drawn from its bottom).
            const arriba = await en<number>('const l = op.geometria.pistas(m).lista; return l.length ? l[0].y : 34;');
            if (arriba < 30) malas.push(`${donde}: la pista de arriba empieza en ${Math.round(arriba)} px, tapada al abrir`);
            // Every tool of the tool column in sight, none left below its end.
            const herr = await p.evaluate(() => {
              const col = document.querySelector('#herr')!.getBoundingClientRect();
              return [...document.querySelectorAll('#herr button')].filter((b) => b.getBoundingClientRect().bottom > col.bottom + 0.5).map((b) => b.getAttribute('data-h'));
            });
            if (herr.length) malas.push(`${donde}: la columna de herramientas corta ${herr.join(', ')}`);
            // Every camera chip whole in sight (beside the sidebar at 115 % they were squeezed to nothing).
            const chips = await p.evaluate(() => {
              const caja = document.querySelector('#camaras')?.getBoundingClientRect();
              if (!caja) return [];
              return [...document.querySelectorAll('#camaras button')]
                .filter((b) => {
                  const r = b.getBoundingClientRect();
                  return r.left < caja.left - 0.5 || r.right > caja.right + 0.5;
                })
                .map((b) => b.textContent?.trim());
            });
            if (chips.length) malas.push(`${donde}: las cámaras ${chips.join(', ')} no se ven enteras`);
            await p.screenshot({ path: join(CAPTURAS, `${idioma}-mesa-${Math.round(zoom * 100)}${barra ? '-barra' : ''}-${w}x${h}-${vista}.png`) });
            for (const f of await p.evaluate(revisarDisposicion, '.mesa > header, #tira')) malas.push(`${donde} ${f.tipo}: ${f.que}`);
            const fallas = await p.evaluate(() => {
              const r: string[] = [];
              const caja = (s: string) => document.querySelector(s)!.getBoundingClientRect();
              const cab = caja('.mesa > header');
              const pil = caja('#pildora');
              if (pil.top < cab.top - 0.5 || pil.bottom > cab.bottom + 0.5) r.push(`la píldora (${Math.round(pil.top)}-${Math.round(pil.bottom)}) sale de la cabecera (${Math.round(cab.top)}-${Math.round(cab.bottom)})`);
              const texto = document.querySelector<HTMLElement>('#pildora .m-texto')!;
              if (texto.scrollHeight > texto.clientHeight + 1 || texto.scrollWidth > texto.clientWidth + 1) r.push(`la píldora corta «${texto.textContent?.trim()}»`);
              const tabs = document.querySelector<HTMLElement>('#tabs')!;
              if (tabs.scrollWidth > tabs.clientWidth + 1) r.push(`las pestañas piden ${tabs.scrollWidth} px y caben ${tabs.clientWidth}`);
              // Each label on one line: its text's line boxes share one top.
              for (const el of document.querySelectorAll('#tabs .tab .m-nom, #tira .rotulo-m')) {
                const rango = document.createRange();
                rango.selectNodeContents(el);
                const lineas = new Set([...rango.getClientRects()].filter((x) => x.width > 0).map((x) => Math.round(x.top)));
                if (lineas.size > 1) r.push(`«${el.textContent?.trim()}» en ${lineas.size} líneas`);
              }
              // The lane headers end at 178 px of the canvas (CSS pixels), where the clips begin.
              for (const x of (window as never as { __textosLienzo: { texto: string; x: number; ancho: number }[] }).__textosLienzo)
                if (x.x < 178 && x.x + x.ancho > 178.5) r.push(`«${x.texto}» llega a ${Math.round(x.x + x.ancho)} px sobre los clips`);
              return [...new Set(r)];
            });
            for (const f of fallas) malas.push(`${donde}: ${f}`);
          }
          // The finished line keeps one line where the header has room for it once the bar gave its own, and at
          // 1920x1080 at either zoom; with room for the whole bar too, the bar keeps its 120 px. As the event stands
          // (a speech waits for review) and with the page's copy of its speeches decided ("Done · 3 clips · 2 min of
          // footage"), given back after.
          for (const decididos of [false, true]) {
            if (decididos) await en('window.__discursos = m.datos.discursos; m.datos.discursos = m.datos.discursos.map((d) => ({ ...d, estado: "si" })); m.avisar();');
            await p.waitForFunction(
              ([listo, decididos]) => {
                const pil = document.querySelector('#pildora[data-listo="si"]');
                const texto = pil?.querySelector('.m-texto')?.textContent?.trim() ?? '';
                return !!texto && !pil!.querySelector('.pil-sello') && texto.startsWith(listo) === decididos;
              },
              [`${t.mesa.pantalla.pildora.listo(1, '').split(' · ')[0]} · `, decididos] as const,
            );
            await pintado();
            const fin = await p.evaluate(lineasPildora);
            const donde = `mesa ${Math.round(zoom * 100)} % ${barra ? 'con barra ' : ''}${w}x${h}`;
            if (fin.lineas > 1 && (fin.sobra + fin.cede >= 0 || w === 1920)) malas.push(`${donde}: «${fin.texto}» en ${fin.lineas} líneas con ${Math.round(fin.sobra + fin.cede)} px de sobra en la cabecera`);
            if (fin.sobra >= 0 && fin.barra < 120 * zoom - 0.5) malas.push(`${donde}: la barra de «${fin.texto}» en ${Math.round(fin.barra)} px con ${Math.round(fin.sobra)} px de sobra`);
          }
          await en('m.datos.discursos = window.__discursos; m.avisar();');
          // With a side panel open, the viewer's timecode and the strip's cameras stay beside it at this size too.
          await en('m.buscarAbierto = true; m.avisar();');
          await p.locator('#buscarPanel.ver').waitFor();
          await pintado();
          for (const f of await bajoPanel('#buscarPanel')()) malas.push(`mesa ${Math.round(zoom * 100)} % ${barra ? 'con barra ' : ''}${w}x${h}: ${f}`);
          // At 100 % the view tabs stay whole beside the panel, the sidebar shown too ("Mis cambios" was cut to "Mis cam").
          if (zoom === 1) {
            const tabs = await p.evaluate(() => {
              const x = document.querySelector<HTMLElement>('#tabs')!;
              return { pide: x.scrollWidth, cabe: x.clientWidth };
            });
            if (tabs.pide > tabs.cabe + 1) malas.push(`mesa 100 % ${barra ? 'con barra ' : ''}${w}x${h} con un panel: las pestañas piden ${tabs.pide} px y caben ${tabs.cabe}`);
          }
          await en('m.buscarAbierto = false; m.avisar();');
          await expect.poll(() => p.locator('#buscarPanel.ver').count()).toBe(0);
        }
      }
      if (zoom !== 1) {
        await ver.click();
        await p.getByRole('menu').getByRole('menuitem', { name: t.menu.tamanoReal }).click();
        await expect.poll(() => p.evaluate(() => Number(getComputedStyle(document.documentElement).zoom))).toBe(1);
      }
    }
    await en('op.geometria.cambiarVista(m, "completa"); m.avisar();');
    await p.setViewportSize({ width: 1280, height: 720 });
    await conBarra(false);
    expect(malas).toEqual([]);
  });

  test('a 115 % junto a un nombre de proyecto largo: el nombre se ve, el estado de la píldora entero y el título de discursos en una línea', async () => {
    const malas: string[] = [];
    await abrir(e.proyecto);
    await p.locator('#pildora[data-listo="si"]').waitFor({ timeout: 60_000 });
    await p.setViewportSize({ width: 1280, height: 800 });
    const ver = p.getByRole('menubar').getByRole('menuitem', { name: t.menu.ver });
    await ver.click();
    await p.getByRole('menu').getByRole('menuitem', { name: t.menu.ampliar }).click();
    await expect.poll(() => p.evaluate(() => Number(getComputedStyle(document.documentElement).zoom))).toBeCloseTo(1.15, 5);
    // The name grew the header's left column to its whole length and the pill read "✓ Don…" beside it.
    const largo = 'Boda de Alexandra y Maximiliano en la finca de los abuelos';
    await en('window.__nombre = m.datos.proyecto; m.datos.proyecto = args[0]; m.avisar();', largo);
    for (const barra of [false, true]) {
      if ((await p.locator('.app').getAttribute('class'))!.includes('sin-barra') === barra) await p.locator('.alternar-barra').click();
      await expect.poll(async () => (await p.locator('.app').getAttribute('class'))!.includes('sin-barra')).toBe(!barra);
      await expect.poll(() => p.locator('.mesa > header .proyecto').textContent()).toBe(largo);
      await pintado();
      const donde = `115 % ${barra ? 'con barra ' : ''}1280x800`;
      const pildora = await p.evaluate(() => {
        const x = document.querySelector<HTMLElement>('#pildora .m-texto')!;
        return { texto: x.textContent?.trim(), cortado: x.scrollWidth > x.clientWidth + 1 || x.scrollHeight > x.clientHeight + 1 };
      });
      if (pildora.cortado) malas.push(`${donde}: la píldora corta «${pildora.texto}»`);
      // Without the sidebar, the name keeps a few letters beside a full right column: it went to 0 px, the project
      // unnamed (beside the sidebar, the sidebar names it).
      const nombre = await p.locator('.mesa > header .proyecto').evaluate((x) => x.getBoundingClientRect().width);
      if (!barra && nombre < 40) malas.push(`${donde}: el nombre del proyecto mide ${nombre.toFixed(0)} px`);
      await en('m.discursosAbierto = true; m.avisar();');
      const titulo = p.locator('#discursosPanel.ver .dc-tit .titulo');
      await titulo.waitFor();
      const lineas = await titulo.evaluate((x) => x.getClientRects().length);
      if (lineas > 1) malas.push(`${donde}: «${await titulo.textContent()}» en ${lineas} líneas`);
      await p.screenshot({ path: join(CAPTURAS, `${idioma}-mesa-nombre-largo-${barra ? 'barra-' : ''}115.png`) });
      await en('m.discursosAbierto = false; m.avisar();');
      await p.locator('#discursosPanel.ver').waitFor({ state: 'detached' });
    }
    await en('m.datos.proyecto = window.__nombre; m.avisar();');
    await ver.click();
    await p.getByRole('menu').getByRole('menuitem', { name: t.menu.tamanoReal }).click();
    await expect.poll(() => p.evaluate(() => Number(getComputedStyle(document.documentElement).zoom))).toBe(1);
    await p.setViewportSize({ width: 1280, height: 720 });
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
    // The footer's actions drawn; the speech button among them depends on whether the recorder's voice made the
    // clip a speech (its words come from the recorder placed to the frame), so the wait is on the row itself.
    await p.locator('#vInfo .acc .m-restablecer').waitFor();
    malas.push(...(await medir('microfono', 'body', visor)));
    await p.locator('.alternar-barra').click();
    await pintado();
    malas.push(...(await medir('microfono-barra', 'body', visor)));

    const enMic = enMesa(() => p, () => mic.proyecto);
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

  // The notice that no speech was found covers nothing (it stood over the cut panel's figures); the cut panel's
  // empty line stays on one line; the export dialog's result, once done, lies in sight above its buttons, and
  // the path shown for its XML file fits its dialog.
  test('la mesa sin discursos hallados, el corte vacío y la exportación terminada', async () => {
    const sin = proyectoSinHallar(e);
    const enSin = enMesa(() => p, () => sin.proyecto);
    const malas: string[] = [];
    await p.evaluate(() => localStorage.removeItem('vion.sinDiscursos'));
    await abrir(sin.proyecto);
    await p.locator('#app.mesa').waitFor({ timeout: 30_000 });
    await p.locator('#pildora[data-listo="si"]').waitFor({ timeout: 60_000 });
    await p.locator('#sinDiscursos').waitFor({ timeout: 30_000 });
    const tapa = async () => {
      const r = await p.evaluate(() => {
        const a = document.querySelector('#sinDiscursos')!.getBoundingClientRect();
        const c = document.querySelector('#panel #fijo')!.getBoundingClientRect();
        return a.right > c.left && a.left < c.right && a.bottom > c.top + 0.5 && a.top < c.bottom;
      });
      return r ? ['el aviso «sin discursos» tapa las cifras del corte'] : [];
    };
    malas.push(...(await medir('mesa-sin-discursos', 'body', tapa)));
    // The cut as it stands before any piece: its one line across the panel. Only the page's copy of the table is
    // emptied, and given back.
    await enSin('window.__planos = m.datos.planos; m.datos.planos = []; m.avisar();');
    await p.locator('#panel .m-vacio').waitFor();
    const enLineas = async () => {
      const n = await p.evaluate(() => {
        const rango = document.createRange();
        rango.selectNodeContents(document.querySelector('#panel .m-vacio')!);
        return new Set([...rango.getClientRects()].filter((x) => x.width > 0).map((x) => Math.round(x.top))).size;
      });
      return n > 1 ? [`«${await p.locator('#panel .m-vacio').textContent()}» en ${n} líneas`] : [];
    };
    malas.push(...(await medir('mesa-corte-vacio', '#panel', enLineas)));
    await enSin('m.datos.planos = window.__planos; m.avisar();');
    await expect.poll(() => p.locator('#panel .m-vacio').count()).toBe(0);

    await abrir(sin.proyecto, 'revision');
    await p.locator('button.exportar').click({ timeout: 30_000 });
    const d = p.getByRole('dialog', { name: t.mesa.exportar.titulo });
    await d.locator('button.enviar').click({ timeout: 30_000 });
    await d.locator('.export-aviso.exito').waitFor({ timeout: 60_000 });
    await pintado();
    const aLaVista = async () => {
      const r = await p.evaluate(() => {
        const aviso = document.querySelector('.modal-exportar .export-aviso')!.getBoundingClientRect();
        const caja = document.querySelector('.modal-exportar')!.getBoundingClientRect();
        const botones = document.querySelector('.modal-exportar .export-form > .botones')!.getBoundingClientRect();
        return aviso.top >= caja.top - 0.5 && aviso.bottom <= Math.min(caja.bottom, botones.top) + 0.5;
      });
      return r ? [] : ['el resultado de la exportación queda fuera de la vista'];
    };
    // As it lands, at the size it ran in, then at each size.
    for (const f of await aLaVista()) malas.push(`exportar-hecho 1280x720: ${f}`);
    malas.push(...(await medir('exportar-hecho', '[role="dialog"]')));
    await d.getByRole('button', { name: t.mesa.exportar.mostrarXml }).click();
    const donde = p.getByRole('dialog', { name: t.archivoEn.titulo });
    await donde.waitFor();
    malas.push(...(await medir('exportar-ruta', '.dialogo-archivo-en')));
    await p.keyboard.press('Escape');
    await donde.waitFor({ state: 'detached' });
    await p.keyboard.press('Escape');
    await d.waitFor({ state: 'detached' });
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

// The pill while the full analysis runs over a finished preview, in Spanish: the preview's badge, "Análisis completo
// N %" and its time left, the spinner, the bar and "Pausa", at 100 % and 115 %, with and without the sidebar. A
// project of its own, recorded with its analysis paused, is resumed from the pill; the engine's analysis is played by
// a script (both clips provisional, the figure climbing steadily until the pause), everything else is the engine.
describe.skipIf(!HAY_PROGRAMA || !hayEvento())('la píldora del análisis completo en curso', () => {
  const t = tablaTextos.es;
  let raiz: string;
  let navegador: Browser | undefined;
  let puente: Puente | undefined;

  beforeAll(async () => {
    raiz = mkdtempSync(join(tmpdir(), 'corvelle-tamanos-pildora-'));
    const { proyecto } = eventoChico(raiz, 'Pildora');
    const registro = join(proyecto, 'proyecto.json');
    const p = JSON.parse(readFileSync(registro, 'utf8')) as Record<string, unknown>;
    writeFileSync(registro, JSON.stringify({ ...p, trabajo: { comando: 'analizar', estado: 'pausado', global: 0.3 } }));
    const motor = join(raiz, 'motor');
    mkdirSync(join(motor, 'bin'), { recursive: true });
    writeFileSync(
      join(motor, 'analizar.cjs'),
      `const decir = (o) => process.stdout.write(JSON.stringify({ v: 1, ...o }) + '\\n');
decir({ tipo: 'inicio', comando: 'analizar' });
let g = 0.3;
const h = setInterval(() => {
  for (const a of [0, 1]) decir({ tipo: 'clip', a, estado: 'provisorio' });
  decir({ tipo: 'progreso', global: (g = Math.min(0.99, g + 0.001)) });
}, 250);
const fin = () => { clearInterval(h); decir({ tipo: 'fin', estado: 'pausado' }); process.exit(0); };
let leido = '';
process.stdin.on('data', (b) => { leido += b; if (leido.includes('pausar')) fin(); });
process.stdin.on('end', fin);
`,
    );
    writeFileSync(join(motor, 'bin', 'vion'), `#!/bin/sh\n[ "$1" = analizar ] && exec '${process.execPath}' '${join(motor, 'analizar.cjs')}' "$@"\nexec '${VION}' "$@"\n`);
    chmodSync(join(motor, 'bin', 'vion'), 0o755);
    puente = await abrirPuente(['--motor', motor]);
    navegador = await abrirNavegador();
  }, 180_000);
  afterAll(async () => {
    await navegador?.close();
    await puente?.cerrar();
    if (raiz) await quitarCarpeta(raiz);
  });

  test('«Análisis completo N %» con su tiempo restante entero y dentro de la cabecera, a 100 % y a 115 %', async () => {
    const proyecto = join(raiz, 'Pildora', 'Proyecto');
    const x = t.mesa.pantalla.pildora;
    const contexto = await navegador!.newContext({ viewport: { width: 1280, height: 720 } });
    const p = await contexto.newPage();
    await sembrarPrefs(p, { idioma: 'es', bienvenida: true, recorridoApp: true, recorridoMesa: true, proyectos: [proyecto] });
    await p.goto(puente!.pagina);
    await p.waitForFunction(() => !!(window as never as { __corvelle?: { abrir?: unknown } }).__corvelle?.abrir, undefined, { timeout: 30_000 });
    await p.evaluate((d) => (window as never as { __corvelle: { abrir(d: string, paso?: string): void } }).__corvelle.abrir(d, 'mesa'), proyecto);
    const pildora = p.locator('#pildora');
    await pildora.locator('.pil-boton', { hasText: x.seguir }).click({ timeout: 30_000 });

    // Running over the finished preview, with the time left the pill measures once the figure climbs steadily. A
    // table read again (a viewer job that ends) says the clips are done until the next clip event: the pill is
    // measured only while it says this.
    const enCurso = () =>
      p.waitForFunction(
        ([previa, pausa]) => {
          const pil = document.querySelector('#pildora');
          return (
            !!pil &&
            pil.querySelector('.m-previa')?.textContent === previa &&
            /^Análisis completo \d+ %$/.test(pil.querySelector('.m-texto')?.textContent ?? '') &&
            /^, quedan ~\d/.test(pil.querySelector('.m-cola')?.textContent ?? '') &&
            !!pil.querySelector('.ruedita') &&
            pil.querySelector('.pil-boton')?.textContent === pausa
          );
        },
        [x.previaLista, x.pausa] as const,
        { timeout: 60_000 },
      );
    // The pill inside the header, each of its pieces inside the pill's box, each text whole in its own box, and
    // how many lines its texts take against the room the header leaves it.
    const medirPildora = () =>
      p.evaluate(() => {
        const r: string[] = [];
        const pil = document.querySelector('#pildora')!;
        const texto = pil.querySelector('.m-texto')?.textContent ?? '';
        const enCurso = /^Análisis completo \d+ %$/.test(texto) && /^, quedan ~\d/.test(pil.querySelector('.m-cola')?.textContent ?? '');
        const cab = document.querySelector('.mesa > header')!.getBoundingClientRect();
        const caja = pil.getBoundingClientRect();
        const fuera = (b: DOMRect, c: DOMRect) => b.left < c.left - 0.5 || b.right > c.right + 0.5 || b.top < c.top - 0.5 || b.bottom > c.bottom + 0.5;
        if (fuera(caja, cab)) r.push(`la píldora (${Math.round(caja.left)}-${Math.round(caja.right)} × ${Math.round(caja.top)}-${Math.round(caja.bottom)}) sale de la cabecera`);
        for (const el of pil.children) {
          const b = el.getBoundingClientRect();
          if (b.width < 1 && b.height < 1) continue;
          const nombre = `${el.className} «${el.textContent?.trim() ?? ''}»`;
          if (fuera(b, caja)) r.push(`${nombre} sale de la píldora`);
          const h = el as HTMLElement;
          if (h.textContent?.trim() && (h.scrollWidth > h.clientWidth + 1 || h.scrollHeight > h.clientHeight + 1)) r.push(`${nombre} cortado`);
        }
        // A figure and its unit on one line: "42" at a line's end with "%" alone on the next reads as two things.
        const nodos: { n: Text; desde: number }[] = [];
        let todo = '';
        const recorrer = document.createTreeWalker(pil, NodeFilter.SHOW_TEXT);
        for (let n = recorrer.nextNode(); n; n = recorrer.nextNode()) {
          nodos.push({ n: n as Text, desde: todo.length });
          todo += n.textContent ?? '';
        }
        const punto = (i: number): [Text, number] => {
          const d = nodos.findLast((x) => x.desde <= i)!;
          return [d.n, i - d.desde];
        };
        for (const m of todo.matchAll(/\d+\s%/g)) {
          const rango = document.createRange();
          rango.setStart(...punto(m.index));
          rango.setEnd(...punto(m.index + m[0].length));
          const altos = new Set([...rango.getClientRects()].filter((b) => b.width > 0).map((b) => Math.round(b.top)));
          if (altos.size > 1) r.push(`«${m[0]}» partido en dos líneas`);
        }
        return { enCurso, fallas: r };
      });
    await enCurso();

    const conBarra = async (si: boolean) => {
      if ((await p.locator('.app').getAttribute('class'))!.includes('sin-barra') === si) await p.locator('.alternar-barra').click();
      await expect.poll(async () => (await p.locator('.app').getAttribute('class'))!.includes('sin-barra')).toBe(!si);
    };
    const zoom = () => p.evaluate(() => Number(getComputedStyle(document.documentElement).zoom));
    const ver = p.getByRole('menubar').getByRole('menuitem', { name: t.menu.ver });
    const malas: string[] = [];
    for (const z of [1, 1.15]) {
      if (z !== 1) {
        await ver.click();
        await p.getByRole('menu').getByRole('menuitem', { name: t.menu.ampliar }).click();
        await expect.poll(zoom).toBeCloseTo(z, 5);
      }
      for (const barra of [false, true]) {
        await conBarra(barra);
        for (const [w, h] of [[1280, 720], [1280, 800], [1440, 900], [1920, 1080]] as const) {
          await p.setViewportSize({ width: w, height: h });
          const donde = `${Math.round(z * 100)} % ${barra ? 'con barra ' : ''}${w}x${h}`;
          let medida: Awaited<ReturnType<typeof medirPildora>> | undefined;
          let lineas: ReturnType<typeof lineasPildora> | undefined;
          let disposicion: Awaited<ReturnType<typeof revisarDisposicion>> = [];
          const corriendo = () => !!medida?.enCurso && /^Análisis completo \d+ %$/.test(lineas?.texto ?? '');
          for (let vez = 0; vez < 5 && !corriendo(); vez++) {
            await enCurso();
            await pintadoEn(p);
            disposicion = await p.evaluate(revisarDisposicion, '.mesa > header');
            medida = await medirPildora();
            lineas = await p.evaluate(lineasPildora);
          }
          expect(corriendo(), donde).toBe(true);
          await p.screenshot({ path: join(CAPTURAS, `es-pildora-completo-${Math.round(z * 100)}${barra ? '-barra' : ''}-${w}x${h}.png`) });
          for (const f of disposicion) malas.push(`${donde} ${f.tipo}: ${f.que}`);
          for (const f of medida!.fallas) malas.push(`${donde}: ${f}`);
          // Where the header has room the pill keeps one line, the bar giving its room first; at 1920x1080 it has
          // room at either zoom. Where it has room for the whole bar too, the bar keeps its 120 px.
          if (lineas!.lineas > 1 && (lineas!.sobra + lineas!.cede >= 0 || w === 1920)) malas.push(`${donde}: la píldora en ${lineas!.lineas} líneas con ${Math.round(lineas!.sobra + lineas!.cede)} px de sobra en la cabecera`);
          if (lineas!.sobra >= 0 && lineas!.barra < 120 * z - 0.5) malas.push(`${donde}: la barra en ${Math.round(lineas!.barra)} px con ${Math.round(lineas!.sobra)} px de sobra`);
        }
      }
      if (z !== 1) {
        await ver.click();
        await p.getByRole('menu').getByRole('menuitem', { name: t.menu.tamanoReal }).click();
        await expect.poll(zoom).toBe(1);
      }
    }
    await pildora.locator('.pil-boton', { hasText: x.pausa }).click();
    await pildora.locator('.pil-boton', { hasText: x.seguir }).waitFor({ timeout: 30_000 });
    await contexto.close();
    expect(malas).toEqual([]);
  }, 240_000);
});
