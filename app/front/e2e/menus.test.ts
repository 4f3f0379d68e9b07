// The popups and the menu bar at 115 %, in both doors, over the run's workbench event. With the window's native
// menus and zoom (played by the bridge's script, on a screen of the window's pixels) each of the four popups is asked
// for under its button, at the zoom the window took. In the browser door, which has neither, the page shows the bar
// and each popup itself under its button, runs the chosen entry, answers a menu's keys, and View › Zoom sizes it.
import { afterAll, beforeAll, describe, expect, inject, test } from 'vitest';
import type { Browser, BrowserContext, Locator } from 'playwright-core';
import { abrirNavegador } from './navegador.ts';
import { abrirPuente, gestorDeArchivos, type Puente } from './corvelle.ts';
import { motorEn, type Evento } from './evento.ts';
import { textosPara } from '../texts/index.ts';
import { enMesa } from './enMesa.ts';

const datos = inject('evento');
const evento = datos ? (JSON.parse(datos) as Evento) : undefined;
const t = textosPara('es', 'linux');
const ZOOM = 1.15;
const PERFILES = { lista: [{ nombre: 'Bodas', aj: { mov: 0.5, foc: 0.5, luz: 0.5, exi: 0.5, dur: 0.5, frag: 3, cont: 1 } }], pred: null };

interface Llamada {
  tipo: string;
  nombre?: string;
  args?: Record<string, unknown>;
}

describe.skipIf(!evento)('los menús a 115 %', () => {
  const e = evento!;
  let navegador: Browser;

  beforeAll(async () => {
    for (const hasta = Date.now() + 60_000; motorEn(e.proyecto) && Date.now() < hasta; ) await new Promise((r) => setTimeout(r, 250));
    navegador = await abrirNavegador();
  });
  afterAll(async () => {
    await navegador?.close();
  });

  /** A bridge and a page on it, the page's store seeded with the event, a folder-less list and one profile. */
  const abrir = async (contexto: BrowserContext, puente: Puente, antes?: (token: string) => Promise<void>) => {
    const token = new URL(puente.pagina).hash.slice(1);
    await antes?.(token);
    await contexto.addInitScript(
      ([d, perfiles, zoom]) => {
        if (sessionStorage.getItem('sembrado')) return;
        sessionStorage.setItem('sembrado', '1');
        localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'es', bienvenida: true, recorridoApp: true, recorridoMesa: true, tamano: zoom, proyectos: [d] }));
        localStorage.setItem('vion.perfiles', perfiles);
      },
      [e.proyecto, JSON.stringify(PERFILES), ZOOM] as const,
    );
    const p = await contexto.newPage();
    await p.goto(puente.pagina);
    await p.waitForFunction(() => !!(window as never as { __corvelle?: { abrir?: unknown } }).__corvelle?.abrir, undefined, { timeout: 30_000 });
    const registro = async (desde = 0): Promise<Llamada[]> => (await (await fetch(`${puente.origen}/${token}/__prueba/registro?desde=${desde}`)).json()) as Llamada[];
    const ir = (paso?: string) =>
      p.evaluate(([dir, x]) => (window as never as { __corvelle: { abrir(d: string, paso?: string): void } }).__corvelle.abrir(dir, x), [e.proyecto, paso] as const);
    const en = enMesa(() => p, () => e.proyecto);
    return { p, registro, ir, en };
  };

  type Abierta = Awaited<ReturnType<typeof abrir>>;

  /** The workbench of the event, at rest, with its profile selector open. */
  const aLaMesa = async ({ p, ir }: Abierta) => {
    await ir('mesa');
    await p.locator('#app.mesa').waitFor({ timeout: 30_000 });
    await p.waitForFunction(() => !!(window as never as { __corvelle: { mesa?: unknown } }).__corvelle.mesa);
    await p.locator('#pildora[data-listo="si"]').waitFor({ timeout: 60_000 });
  };

  /** A point on the speech clip's piece on the timeline (a file that takes a linked audio), in the window's pixels. */
  const puntoDePieza = async ({ p, en }: Abierta) => {
    const punto = await en<{ x: number; y: number }>(
      'm.sel = new Set(); m.avisar(); const q = m.datos.planos.find((x) => x.h && !op.enlaces.enlaceDe(m, x.a)) ?? m.datos.planos.find((x) => x.h); const k = op.geometria.carril(m, q); const l = op.geometria.pistas(m).lista[k]; return { x: op.geometria.aX(m, op.geometria.posicion(m, q) + 1), y: l.y + l.alto / 2 };',
    );
    await p.locator('.m-lienzo').scrollIntoViewIfNeeded();
    // The canvas's own pixels to the window's: its box over its CSS size.
    const caja = await p.locator('.m-lienzo').evaluate((c: HTMLCanvasElement) => {
      const r = c.getBoundingClientRect();
      return { x: r.x, y: r.y, k: r.width / c.clientWidth };
    });
    return { x: caja.x + punto.x * caja.k, y: caja.y + punto.y * caja.k };
  };

  const bajo = async (boton: Locator) => {
    const r = (await boton.boundingBox())!;
    return { x: r.x, y: r.y + r.height + 4 };
  };

  test('con los menús y el zoom de la ventana, los cuatro emergentes se piden bajo su botón por el zoom', async () => {
    const puente = await abrirPuente();
    // The window's web view at 115 %: a page of its pixels divided by the zoom, drawn at the zoom.
    const contexto = await navegador.newContext({ viewport: { width: Math.round(1280 / ZOOM), height: Math.round(800 / ZOOM) }, deviceScaleFactor: ZOOM });
    try {
      const a = await abrir(contexto, puente, async (token) => {
        const r = await fetch(`${puente.origen}/${token}/__prueba/guion`, {
          method: 'POST',
          body: JSON.stringify({ 'vista/zoom': [null], 'menu/emergente': [null], 'menu/poner_menu_ventana': [null], 'abrir/revelar': [null] }),
        });
        expect(r.ok).toBe(true);
      });
      const { p, registro } = a;
      /** Where the last popup asked after `desde` opens, against where it should: the page's point times the zoom. */
      const pedido = async (desde: number, punto: { x: number; y: number }) => {
        let m: Llamada | undefined;
        await expect.poll(async () => (m = (await registro(desde)).filter((x) => x.nombre === 'menu/emergente').at(-1))).toBeDefined();
        return { x: Number(m!.args!.x) - punto.x * ZOOM, y: Number(m!.args!.y) - punto.y * ZOOM };
      };
      const cerca = (d: { x: number; y: number }) => Math.max(Math.abs(d.x), Math.abs(d.y));
      await expect.poll(async () => (await registro()).some((x) => x.nombre === 'vista/zoom' && x.args?.factor === ZOOM)).toBe(true);

      await p.getByRole('button', { name: t.inicio.titulo, exact: true }).click();
      const fila = p.locator(`.reciente[data-dir="${e.proyecto}"] .item-mas`).first();
      await fila.hover();
      let desde = (await registro()).length;
      await fila.click();
      expect(cerca(await pedido(desde, await bajo(fila))), 'el menú de un proyecto').toBeLessThanOrEqual(2);

      await aLaMesa(a);
      await p.locator('.m-perfil-boton').click();
      const mas = p.locator('.m-mas-perfil').first();
      desde = (await registro()).length;
      await mas.click();
      expect(cerca(await pedido(desde, await bajo(mas))), 'el menú de un perfil').toBeLessThanOrEqual(2);
      await p.keyboard.press('Escape');

      const punto = await puntoDePieza(a);
      desde = (await registro()).length;
      await p.mouse.click(punto.x, punto.y, { button: 'right' });
      expect(cerca(await pedido(desde, punto)), 'el menú del visor').toBeLessThanOrEqual(2);

      await a.ir('revision');
      const corte = p.locator('.mas-acciones');
      await corte.waitFor({ timeout: 30_000 });
      desde = (await registro()).length;
      await corte.click();
      expect(cerca(await pedido(desde, await bajo(corte))), 'el menú del corte').toBeLessThanOrEqual(2);
      // The window has its own: the page shows neither bar nor popup.
      expect(await p.locator('[role="menubar"], .menu-pagina').count()).toBe(0);
    } finally {
      await contexto.close();
      await puente.cerrar();
    }
  });

  test('en el navegador, la página muestra la barra y los menús bajo su botón, corre cada elección y toma el tamaño', async () => {
    const puente = await abrirPuente();
    await gestorDeArchivos(puente);
    const contexto = await navegador.newContext({ viewport: { width: 1280, height: 800 } });
    try {
      const a = await abrir(contexto, puente);
      const { p, registro } = a;
      const zoomDeLaPagina = () => p.evaluate(() => Number(getComputedStyle(document.documentElement).zoom));
      await expect.poll(zoomDeLaPagina).toBeCloseTo(ZOOM, 5);
      const barra = p.getByRole('menubar');
      await expect.poll(() => barra.getByRole('menuitem').allTextContents()).toEqual([t.menu.archivo, t.menu.ver, t.menu.ayuda]);
      const menu = p.getByRole('menu');
      /** How far the open menu's corner lies from the point it opens at (moved left only as far as the window asks). */
      const enSuLugar = async (punto: { x: number; y: number }) => {
        await menu.first().waitFor();
        const r = (await menu.first().boundingBox())!;
        const x = Math.min(punto.x, (await p.evaluate(() => innerWidth)) - r.width);
        return Math.max(Math.abs(r.x - x), Math.abs(r.y - punto.y));
      };
      const carpetas = () => p.evaluate(() => (JSON.parse(localStorage.getItem('vion.prefs')!) as { carpetas: { nombre: string; proyectos: string[] }[] }).carpetas);

      // A project row's menu, by the keys: Right opens "Move to folder", Enter takes "New folder…".
      await p.getByRole('button', { name: t.inicio.titulo, exact: true }).click();
      const fila = p.locator(`.reciente[data-dir="${e.proyecto}"] .item-mas`).first();
      await fila.hover();
      await fila.click();
      expect(await enSuLugar(await bajo(fila)), 'el menú de un proyecto').toBeLessThanOrEqual(2);
      await expect.poll(() => p.evaluate(() => document.activeElement?.textContent)).toBe(t.moverA + '›');
      await p.keyboard.press('ArrowRight');
      await expect.poll(() => menu.count()).toBe(2);
      await expect.poll(() => p.evaluate(() => document.activeElement?.getAttribute('role'))).toBe('menuitem');
      await p.keyboard.press('Enter');
      await expect.poll(() => menu.count()).toBe(0);
      await expect.poll(async () => (await carpetas()).map((c) => c.proyectos)).toEqual([[e.proyecto]]);

      // The folder's menu: Escape closes it and gives the focus back to its button; a click runs an entry.
      await p.keyboard.press('Escape');
      const carpeta = p.locator('.carpeta-mas:not(.nuevo-aqui)').first();
      await carpeta.click();
      expect(await enSuLugar(await bajo(carpeta)), 'el menú de una carpeta').toBeLessThanOrEqual(2);
      await p.keyboard.press('Escape');
      await expect.poll(() => menu.count()).toBe(0);
      await expect.poll(() => carpeta.evaluate((b) => b === document.activeElement)).toBe(true);
      await carpeta.click();
      await menu.getByRole('menuitem', { name: t.eliminarCarpeta }).click();
      await expect.poll(carpetas).toEqual([]);

      // The profile's menu: "Use for new projects".
      await aLaMesa(a);
      await p.locator('.m-perfil-boton').click();
      const mas = p.locator('.m-mas-perfil').first();
      await mas.click();
      expect(await enSuLugar(await bajo(mas)), 'el menú de un perfil').toBeLessThanOrEqual(2);
      await menu.getByRole('menuitem', { name: t.mesa.panel.usarEnNuevos }).click();
      await expect.poll(() => p.evaluate(() => (JSON.parse(localStorage.getItem('vion.perfiles')!) as { pred: string | null }).pred)).toBe('Bodas');
      await p.keyboard.press('Escape');

      // The viewer's menu at the pointer: "Link audio…" opens the audio chooser (while an earlier file's link stands,
      // the entry is shown disabled and a click on it does nothing).
      const punto = await puntoDePieza(a);
      const desde = (await registro()).length;
      await p.mouse.click(punto.x, punto.y, { button: 'right' });
      expect(await enSuLugar(punto), 'el menú del visor').toBeLessThanOrEqual(2);
      const enlazar = menu.getByRole('menuitem', { name: t.mesa.visor.enlazar.split('|')[0] });
      if ((await enlazar.getAttribute('aria-disabled')) === 'true') {
        await enlazar.click({ force: true });
        expect(await menu.count()).toBe(1);
        await p.keyboard.press('Escape');
      } else {
        await enlazar.click();
        await expect.poll(async () => (await registro(desde)).some((x) => x.nombre === 'dialogo/abrir')).toBe(true);
        // Without a display the page asks for the file's path in the picker's place; Escape answers nothing.
        const ruta = p.locator('.dialogo-ruta');
        await ruta.waitFor();
        await p.keyboard.press('Escape');
        await ruta.waitFor({ state: 'detached' });
      }
      await expect.poll(() => menu.count()).toBe(0);

      // The cut screen's menu: "Show in the file manager" reveals the cut's XML.
      await a.ir('revision');
      const corte = p.locator('.mas-acciones');
      await corte.waitFor({ timeout: 30_000 });
      await corte.click();
      expect(await enSuLugar(await bajo(corte)), 'el menú del corte').toBeLessThanOrEqual(2);
      await menu.getByRole('menuitem', { name: t.mostrarFinder }).click();
      await expect
        .poll(async () => (await registro()).filter((x) => x.nombre === 'abrir/revelar').map((x) => String(x.args?.ruta)))
        .toEqual(expect.arrayContaining([expect.stringMatching(/timeline\.xml$/)]));

      // The bar: View › Zoom In sizes the page to the next step, Actual Size back to 1; Help › Keyboard Shortcuts.
      const ver = barra.getByRole('menuitem', { name: t.menu.ver });
      const alto = async () => (await barra.boundingBox())!.height;
      const antes = await alto();
      await ver.click();
      expect(await enSuLugar({ x: (await ver.boundingBox())!.x, y: (await barra.boundingBox())!.y + antes }), 'el menú Visualización').toBeLessThanOrEqual(2);
      await menu.getByRole('menuitem', { name: t.menu.ampliar }).click();
      await expect.poll(zoomDeLaPagina).toBeCloseTo(1.3, 5);
      expect(await alto()).toBeCloseTo((antes * 1.3) / ZOOM, 0);
      await ver.click();
      // Keys as a menu: from the first entry, Up goes round to the last ("Actual Size").
      await p.keyboard.press('ArrowUp');
      await p.keyboard.press('Enter');
      await expect.poll(zoomDeLaPagina).toBe(1);
      await barra.getByRole('menuitem', { name: t.menu.ayuda }).click();
      await menu.getByRole('menuitem', { name: t.menu.atajos }).click();
      await p.locator('.pantalla.ayuda, section.ayuda').first().waitFor();
    } finally {
      await contexto.close();
      await puente.cerrar();
    }
  });
});
