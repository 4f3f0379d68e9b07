// Every workbench surface in Spanish and then in English, over the run's workbench event: the header, the strips,
// the clips list, the viewer and its footer, the cut panel, clocks, speeches, notices, search, the help menu, the
// shortcut sheet and the tips. On each, no visible text is empty, a catalogue key, a leftover "undefined", a Mac key
// symbol or the word "Mac" (this is Linux), and the English page shows no Spanish text of the catalogue.
import { mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, inject, test } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { abrirNavegador } from './navegador.ts';
import { abrirPuente, type Puente } from './corvelle.ts';
import { motorEn, type Evento } from './evento.ts';
import { tablaTextos } from '../texts/index.ts';
import { enMesa } from './enMesa.ts';

const CAPTURAS = join(tmpdir(), 'corvelle-capturas');
const datos = inject('evento');
const evento = datos ? (JSON.parse(datos) as Evento) : undefined;

/** The plain Spanish texts whose English differs, cut at the tips' "|", long enough not to be a name or a unit. */
function soloEspanol(): Set<string> {
  const r = new Set<string>();
  const ir = (es: unknown, en: unknown) => {
    if (typeof es === 'string') {
      if (typeof en === 'string' && es !== en) {
        const partesEn = new Set(en.split('|').map((x) => x.trim()));
        for (const x of es.split('|').map((y) => y.trim())) if (x.length >= 8 && !partesEn.has(x)) r.add(x);
      }
      return;
    }
    if (!es || typeof es !== 'object' || !en || typeof en !== 'object') return;
    for (const [k, v] of Object.entries(es)) ir(v, (en as Record<string, unknown>)[k]);
  };
  ir(tablaTextos.es.mesa, tablaTextos.en.mesa);
  return r;
}

interface Visto {
  donde: string;
  texto: string;
}

/**
 * The texts a user sees under a root: each visible element's own text, the labels and tips of visible elements,
 * and controls that show nothing at all (an empty text).
 */
function leerTextos(p: Page, raiz: string): Promise<Visto[]> {
  return p.evaluate((sel) => {
    const r: { donde: string; texto: string }[] = [];
    const nombre = (e: Element) => `${e.tagName.toLowerCase()}${e.id ? `#${e.id}` : ''}${typeof e.className === 'string' && e.className ? `.${e.className.split(' ')[0]}` : ''}`;
    for (const base of document.querySelectorAll(sel)) {
      for (const e of [base, ...base.querySelectorAll('*')]) {
        const h = e as HTMLElement;
        if (!h.checkVisibility?.({ checkOpacity: true, checkVisibilityCSS: true })) continue;
        if (h.closest('svg') && h.tagName.toLowerCase() !== 'svg') continue;
        let propio = '';
        for (const n of e.childNodes) if (n.nodeType === Node.TEXT_NODE) propio += n.textContent;
        if (propio.trim()) r.push({ donde: nombre(e), texto: propio.trim() });
        for (const a of ['aria-label', 'title', 'placeholder', 'data-tip']) {
          const v = e.getAttribute(a);
          if (v !== null) r.push({ donde: `${nombre(e)}[${a}]`, texto: v.trim() });
        }
        const control = ['button', 'a', 'label', 'option'].includes(e.tagName.toLowerCase()) || e.getAttribute('role') === 'menuitem';
        if (control && !(h.innerText ?? '').trim() && !e.getAttribute('aria-label') && !e.getAttribute('title') && !e.querySelector('svg, img, canvas, input'))
          r.push({ donde: `${nombre(e)} (vacío)`, texto: '' });
      }
    }
    return r;
  }, raiz);
}

/** What is wrong with a text a Linux user reads, or nothing. */
function falla(texto: string, ingles: boolean, espanol: Set<string>): string | undefined {
  if (!texto) return 'vacío';
  if (/^[a-z][A-Za-z0-9]*(\.[A-Za-z0-9]+)+$/.test(texto) || /\bmesa\.[a-z]\w*\.\w/.test(texto)) return 'clave del catálogo';
  if (/\bundefined\b|\bNaN\b|\[object /.test(texto)) return 'valor sin formar';
  if (/[⌘⌥⌃⇧↩⌫]/.test(texto)) return 'símbolo de Mac';
  if (/\bMac\b/.test(texto)) return 'Mac en Linux';
  if (ingles) for (const parte of texto.split('|')) if (espanol.has(parte.trim())) return 'español en la página inglesa';
  return undefined;
}

describe.skipIf(!evento).each(['es', 'en'] as const)('el barrido de la mesa en %s', (idioma) => {
  const e = evento!;
  const t = tablaTextos[idioma];
  const espanol = soloEspanol();
  let navegador: Browser;
  let contexto: BrowserContext;
  let puente: Puente;
  let p: Page;
  const revisados: string[] = [];

  const en = enMesa(() => p, () => e.proyecto);
  const pintados = () => p.evaluate(() => (window as never as { __pintado: string[] }).__pintado.splice(0));

  /** Checks the texts under a root, counts them and keeps a screenshot of the page. */
  const barrer = async (superficie: string, raiz: string, minimo = 1) => {
    const vistos = await leerTextos(p, raiz);
    const malos = vistos.flatMap((v) => {
      const f = falla(v.texto, idioma === 'en', espanol);
      return f ? [`${v.donde}: «${v.texto}» (${f})`] : [];
    });
    mkdirSync(CAPTURAS, { recursive: true });
    writeFileSync(join(CAPTURAS, `barrido-${idioma}-${superficie}.txt`), vistos.map((v) => `${v.donde}: ${v.texto}`).join('\n'));
    await p.screenshot({ path: join(CAPTURAS, `barrido-${idioma}-${superficie}.png`) });
    expect(malos, superficie).toEqual([]);
    expect(vistos.filter((v) => v.texto).length, superficie).toBeGreaterThanOrEqual(minimo);
    revisados.push(superficie);
    return vistos.map((v) => v.texto);
  };

  beforeAll(async () => {
    for (const hasta = Date.now() + 60_000; motorEn(e.proyecto) && Date.now() < hasta; ) await new Promise((r) => setTimeout(r, 250));
    puente = await abrirPuente();
    navegador = await abrirNavegador();
    contexto = await navegador.newContext({ viewport: { width: 1280, height: 800 } });
    // The texts drawn on the timeline's canvas, read as they are drawn.
    await contexto.addInitScript(() => {
      const w = window as never as { __pintado: string[] };
      w.__pintado = [];
      const texto = CanvasRenderingContext2D.prototype.fillText;
      CanvasRenderingContext2D.prototype.fillText = function (this: CanvasRenderingContext2D, ...a: Parameters<typeof texto>) {
        if (this.canvas.classList.contains('m-lienzo')) w.__pintado.push(String(a[0]));
        return texto.apply(this, a);
      };
    });
    await contexto.addInitScript(
      ([dir, i]) => localStorage.setItem('vion.prefs', JSON.stringify({ idioma: i, bienvenida: true, recorridoMesa: true, proyectos: [dir] })),
      [e.proyecto, idioma] as const,
    );
    p = await contexto.newPage();
    await p.goto(puente.pagina);
    await p.waitForFunction(() => !!(window as never as { __corvelle?: { abrir?: unknown } }).__corvelle?.abrir, undefined, { timeout: 30_000 });
    await p.evaluate((dir) => (window as never as { __corvelle: { abrir(d: string): void } }).__corvelle.abrir(dir), e.proyecto);
    await p.locator('#app.mesa').waitFor({ timeout: 30_000 });
    await p.waitForFunction(() => !!(window as never as { __corvelle: { mesa?: unknown } }).__corvelle.mesa);
    await p.locator('#pildora[data-listo="si"]').waitFor({ timeout: 60_000 });
  });
  afterAll(async () => {
    // Leave the event as found: close every side panel the sweep opened.
    if (p && !p.isClosed()) await en('m.buscarAbierto = false; m.revisarAbierto = false; m.avisar();').catch(() => {});
    await navegador?.close();
    await puente?.cerrar();
  });

  test('cabecera, franjas, clips, visor con su pie, panel de corte y la línea de tiempo', async () => {
    const cabecera = await barrer('cabecera', '#app > header, #franjaTrabajo, #franjaDiscursos', 5);
    // Samples where the two trees differ: the header speaks the page's language.
    expect(cabecera).toContain(idioma === 'es' ? 'Exportar' : 'Export');
    expect(cabecera).toContain(t.mesa.buscar.tip.split('|')[0]);
    expect(cabecera).not.toContain(idioma === 'es' ? 'Export' : 'Exportar');
    if (await p.locator('#franjaDiscursos').count()) expect(await p.locator('#franjaDiscursos').innerText()).toContain(idioma === 'es' ? 'Ahora no' : 'Not now');

    await barrer('clips', '#clips', 3);
    // A clip in the viewer, so its footer and info show.
    await p.locator('#clips .fila-clip').first().click();
    await expect.poll(() => p.locator('#vVacio').count(), { timeout: 15_000 }).toBe(0);
    await barrer('visor', '#visor', 3);
    await barrer('panel', '#panel', 5);
    await barrer('abajo', '#abajo', 3);
    const lienzo = await pintados();
    expect(lienzo.length).toBeGreaterThan(0);
    expect(lienzo.flatMap((x) => (x && falla(x, idioma === 'en', espanol) ? [x] : []))).toEqual([]);
  });

  test('relojes, discursos, avisos y búsqueda', async () => {
    await en('op.geometria.cambiarVista(m, "hora");');
    await p.locator('.m-lienzo').scrollIntoViewIfNeeded();
    await p.locator('.m-lienzo').click({ position: { x: 60, y: 14 } });
    await p.locator('#relojes.ver').waitFor();
    await barrer('relojes', '#relojes', 5);
    await p.keyboard.press('Escape');
    await en('op.geometria.cambiarVista(m, "completa");');
    await expect.poll(() => p.locator('#relojes.ver').count()).toBe(0);

    await p.locator('.m-lienzo').click({ position: { x: 600, y: 200 } });
    await p.keyboard.press('d');
    await p.locator('#discursosPanel.ver').waitFor();
    await barrer('discursos', '#discursosPanel', 3);
    await p.keyboard.press('Escape');
    await expect.poll(() => p.locator('#discursosPanel.ver').count()).toBe(0);

    if (await p.locator('#revisarBtn').count()) {
      await p.locator('#revisarBtn').click();
      await p.locator('#revisarPanel.ver').waitFor();
      await barrer('avisos', '#revisarPanel', 2);
      await p.locator('#revisarBtn').click();
      await expect.poll(() => p.locator('#revisarPanel.ver').count()).toBe(0);
    }

    await p.locator('#buscarBtn').click();
    const buscar = p.locator('#buscarPanel.ver');
    await buscar.waitFor();
    // Once the transcript is read (or found missing), not while it loads.
    await expect.poll(() => buscar.innerText(), { timeout: 30_000 }).not.toContain(t.mesa.buscar.cargando);
    await barrer('buscar', '#buscarPanel', 2);
    // A word nobody said: the empty answer is worded too.
    await buscar.locator('input[type="search"]').fill('zzqxw');
    await expect.poll(() => buscar.innerText(), { timeout: 10_000 }).toContain('zzqxw');
    await barrer('buscar-nada', '#buscarPanel', 2);
    await p.locator('#buscarBtn').click();
    await expect.poll(() => p.locator('#buscarPanel.ver').count()).toBe(0);
  });

  test('menú de ayuda, hoja de atajos y tips', async () => {
    await p.locator('#ayudaBtn').click();
    await p.locator('#ayudaMenu').waitFor();
    await barrer('ayuda', '#ayudaMenu', 3);
    // The menu's own entry opens the sheet.
    await p.locator('#ayudaMenu [data-item="atajos"]').click();
    await p.locator('#atajos').waitFor();
    expect(await p.locator('#ayudaMenu').count()).toBe(0);
    const hoja = await barrer('atajos', '#atajos', 20);
    expect(hoja.join('\n')).toContain('Ctrl+');
    // A shortcut is named as the control it stands for is titled elsewhere on the screen.
    expect(await p.locator('#atajos [data-fila="buscar"]').innerText()).toContain(t.mesa.buscar.tip.split('|')[0]);
    expect(await p.locator('#atajos [data-fila="maxi"]').innerText()).toContain(t.mesa.pantalla.maximizar.split('|')[0]);
    await p.keyboard.press('Escape');
    await expect.poll(() => p.locator('#atajos').count()).toBe(0);

    // The tips as they show on hover, from the header, the tools and the tabs.
    for (const sel of ['#resumen', '#herr button[data-h="quitar"]', '#tabs .tab[data-v="rechazados"]', '#sonidoBtn']) {
      await p.locator('#tc').hover();
      await p.locator(sel).hover();
      await expect
        .poll(async () => (await p.locator('#tipRapido:not([hidden]), #infoPop:not([hidden])').count()) > 0, { timeout: 10_000 })
        .toBe(true);
      await barrer(`tip-${sel.replace(/[^a-zA-Z]+/g, '-')}`, '#tipRapido:not([hidden]), #infoPop:not([hidden])', 1);
    }
    expect(revisados.length).toBeGreaterThanOrEqual(10);
  });

  test.runIf(idioma === 'es')('cambiar el idioma en Ajustes cambia los tips de la mesa sin recargar la página', async () => {
    await p.evaluate(() => ((window as never as { __sinRecargar: boolean }).__sinRecargar = true));
    // The workbench hid the sidebar: its toggle brings it back for the settings entry.
    await p.locator('.alternar-barra').click();
    await p.getByRole('button', { name: tablaTextos.es.preferencias, exact: true }).click();
    await p.getByLabel(tablaTextos.es.idiomaApp).selectOption('en');
    await p.evaluate((dir) => (window as never as { __corvelle: { abrir(d: string): void } }).__corvelle.abrir(dir), e.proyecto);
    await p.locator('#app.mesa').waitFor({ timeout: 30_000 });
    await expect.poll(() => p.locator('#resumen').getAttribute('data-tip')).toBe(tablaTextos.en.mesa.pantalla.resumenListo);
    expect(await p.evaluate(() => (window as never as { __sinRecargar?: boolean }).__sinRecargar)).toBe(true);
    const cabecera = await leerTextos(p, '#app > header');
    expect(cabecera.flatMap((v) => (falla(v.texto, true, espanol) ? [`${v.donde}: ${v.texto}`] : []))).toEqual([]);
  });
});
