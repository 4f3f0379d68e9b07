// The cut panel and the clips panel on the real bridge and engine, over the run's workbench event: slider moves
// saved once, the live delta, a preset, profiles through the native popup and the confirmation, a typed maximum,
// a rebuild that cannot write its timeline, and the clips list's columns, rows and thumbnails. The controls on
// screen at the start are saved back at the end.
import { existsSync, mkdirSync, renameSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, inject, test } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { abrirNavegador } from './navegador.ts';
import { abrirPuente, emergentesNativos, type Puente } from './corvelle.ts';
import { motorEn, type Evento } from './evento.ts';
import { PRESETS, type Controles } from '../workbench/controles.ts';

const datos = inject('evento');
const evento = datos ? (JSON.parse(datos) as Evento) : undefined;
const CAPTURAS = process.env.CORVELLE_CAPTURAS;

interface Llamada {
  tipo: string;
  nombre?: string;
  args?: unknown;
}

type Vivo = {
  aj: Controles;
  sel: Set<string>;
  dec: { el: Map<string, boolean> };
  ui: { sinAsentar: boolean; confirmando: boolean };
  datos: { rev: number; archivos: { n: string }[]; planos: { id: string; a: number; m?: string | null }[] };
  moverAjustes(a: Controles): void;
  anotarAjustes(): boolean;
};

describe.skipIf(!evento)('los paneles del corte y de los clips sobre el evento de prueba', () => {
  const e = evento!;
  let navegador: Browser;
  let puente: Puente;
  let p: Page;
  let inicial: Controles;

  const token = () => new URL(puente.pagina).hash.slice(1);
  const registro = async (desde = 0): Promise<Llamada[]> => (await (await fetch(`${puente.origen}/${token()}/__prueba/registro?desde=${desde}`)).json()) as Llamada[];
  const motor = async (desde = 0) => (await registro(desde)).filter((x) => x.tipo === 'motor').map((x) => (x.args ?? []) as string[]);
  const prueba = (que: string, cuerpo: unknown) => fetch(`${puente.origen}/${token()}/__prueba/${que}`, { method: 'POST', body: JSON.stringify(cuerpo) });
  const expr = () => `window.__corvelle.mesas.get(${JSON.stringify(e.proyecto)})`;
  const leer = <T,>(f: (m: Vivo) => T) => p.evaluate(([x, fuente]) => (0, eval)(`(${fuente})`)((0, eval)(x)), [expr(), f.toString()] as const) as Promise<T>;
  const rev = () => leer((m) => m.datos.rev);
  const captura = async (nombre: string) => {
    if (CAPTURAS) await p.screenshot({ path: join(CAPTURAS, `${nombre}.png`), fullPage: true });
  };
  /** Waits until the engine leaves the event's project and no save is pending. */
  const quieto = async () => {
    await expect.poll(async () => !motorEn(e.proyecto) && !(await leer((m) => m.ui.confirmando)), { timeout: 60_000 }).toBe(true);
  };
  /** Picks an item of the last native popup by its text. */
  const elegirDelMenu = async (desde: number, texto: string) => {
    let items: { id?: string; texto?: string }[] = [];
    await expect
      .poll(async () => {
        const m = (await registro(desde)).filter((x) => x.nombre === 'menu/emergente').pop();
        items = ((m?.args as { items?: typeof items } | undefined)?.items ?? []) as typeof items;
        return items.length;
      })
      .toBeGreaterThan(0);
    const id = items.find((x) => x.texto === texto)?.id;
    expect(id).toBeDefined();
    await prueba('evento', { evento: 'menu:elegido', carga: { id } });
  };

  beforeAll(async () => {
    for (const hasta = Date.now() + 60_000; motorEn(e.proyecto) && Date.now() < hasta; ) await new Promise((r) => setTimeout(r, 250));
    puente = await abrirPuente();
    await emergentesNativos(puente);
    navegador = await abrirNavegador();
    const contexto = await navegador.newContext({ viewport: { width: 1280, height: 800 } });
    p = await contexto.newPage();
    await p.addInitScript((dir) => {
      if (sessionStorage.getItem('sembrado')) return;
      sessionStorage.setItem('sembrado', '1');
      localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'es', bienvenida: true, recorridoMesa: true, proyectos: [dir] }));
      localStorage.removeItem('vion.perfiles');
    }, e.proyecto);
    await p.goto(puente.pagina);
    await p.getByRole('button', { name: 'Inicio' }).waitFor();
    await p.evaluate((dir) => (window as never as { __corvelle: { abrir(d: string): void } }).__corvelle.abrir(dir), e.proyecto);
    await p.locator('#app.mesa').waitFor({ timeout: 30_000 });
    await p.locator('#panel').waitFor();
    inicial = await leer((m) => ({ ...m.aj }));
  });
  afterAll(async () => {
    try {
      if (p && inicial) {
        const desde = (await registro()).length;
        const cambio = await p.evaluate(
          ([x, aj]) => {
            const m = (0, eval)(x) as Vivo;
            m.moverAjustes(aj as Controles);
            return m.anotarAjustes();
          },
          [expr(), inicial] as const,
        );
        // The controls go out with the settle, 700 ms after the change: until its rebuild is asked for, the queue is
        // idle and no engine runs, and closing then left the next file this file's controls.
        const hasta = Date.now() + 60_000;
        const pedido = async () => !cambio || (await motor(desde)).some((a) => a[0] === 'armar');
        const ocupado = () => p.evaluate((x) => ((0, eval)(x) as Vivo).ui.confirmando, expr());
        while (Date.now() < hasta && (!(await pedido()) || motorEn(e.proyecto) || (await ocupado()))) await new Promise((r) => setTimeout(r, 250));
      }
    } finally {
      await navegador?.close();
      await puente?.cerrar();
    }
  }, 90_000);

  test('diez movimientos del control en 700 ms: un ajustes y un armar --rapido; el delta en vivo, que se va 1,8 s después de soltar', async () => {
    await quieto();
    const desde = (await registro()).length;
    const antes = await rev();
    const control = p.locator('#r-exi');
    await control.focus();
    for (let k = 0; k < 10; k++) await p.keyboard.press('ArrowRight');
    const soltado = Date.now();
    await expect.poll(() => p.locator('#delta').getAttribute('class')).toMatch(/\bver\b/);
    await expect.poll(async () => (await motor(desde)).some((a) => a[0] === 'armar'), { timeout: 30_000 }).toBe(true);
    const llamadas = await motor(desde);
    expect(llamadas.filter((a) => a[0] === 'ajustes')).toHaveLength(1);
    expect(llamadas.filter((a) => a[0] === 'armar')).toHaveLength(1);
    expect(llamadas.find((a) => a[0] === 'armar')).toContain('--rapido');
    await expect.poll(() => p.locator('#delta').getAttribute('class'), { timeout: 10_000 }).not.toMatch(/\bver\b/);
    expect(Date.now() - soltado).toBeGreaterThanOrEqual(1700);
    await expect.poll(rev, { timeout: 60_000 }).toBeGreaterThan(antes);

    // Dragged with the mouse, the chips follow while the button is held.
    await quieto();
    await p.locator('#r-mov').scrollIntoViewIfNeeded();
    const caja = (await p.locator('#r-mov').boundingBox())!;
    await p.mouse.move(caja.x + caja.width / 2, caja.y + caja.height / 2);
    await p.mouse.down();
    await p.mouse.move(caja.x + 4, caja.y + caja.height / 2, { steps: 12 });
    await expect.poll(() => p.locator('#delta').getAttribute('class')).toMatch(/\bver\b/);
    expect(await leer((m) => m.aj.mov)).toBeLessThan(0.2);
    await captura('corte-arrastre');
    await p.mouse.up();
    await expect.poll(async () => (await motor(desde)).filter((a) => a[0] === 'ajustes').length, { timeout: 30_000 }).toBe(2);
    await quieto();
  }, 150_000);

  test('«Más estricto» anima los controles y manda sus valores', async () => {
    const desde = (await registro()).length;
    await p.getByRole('button', { name: 'Más estricto' }).click();
    await expect.poll(() => leer((m) => m.aj), { timeout: 10_000 }).toEqual(PRESETS.estricto);
    await expect.poll(() => p.getByRole('button', { name: 'Más estricto' }).getAttribute('class')).toMatch(/m-on/);
    await expect.poll(async () => (await motor(desde)).find((a) => a[0] === 'ajustes'), { timeout: 30_000 }).toEqual(
      expect.arrayContaining(['--mov', '0.35', '--foc', '0.35', '--luz', '0.35', '--exi', '0.35']),
    );
    await quieto();
  }, 90_000);

  test('perfiles: «Bodas» se guarda, «bodas» se rechaza, se renombra y se elimina por el menú y la confirmación', async () => {
    const perfiles = () => p.evaluate(() => JSON.parse(localStorage.getItem('vion.perfiles') ?? 'null') as { lista: { nombre: string }[] } | null);
    // Controls that are no preset offer to save them.
    await p.locator('#r-luz').focus();
    await p.keyboard.press('ArrowRight');
    await p.getByRole('button', { name: 'Guardar como perfil…' }).click();
    const campo = p.getByRole('textbox', { name: 'Nombre del perfil' });
    await campo.fill('');
    await campo.press('Enter');
    await expect.poll(() => p.locator('.m-campo-perfil [role=alert]').textContent()).toBe('Escribe un nombre');
    await campo.fill('Bodas');
    await campo.press('Enter');
    await expect.poll(perfiles).toEqual({ lista: [{ nombre: 'Bodas', aj: expect.anything() }], pred: null });
    await expect.poll(() => p.locator('#toast').textContent()).toContain('Bodas');
    await expect.poll(() => p.locator('.m-perfil-boton').textContent()).toMatch(/Bodas/);

    await p.locator('#r-luz').focus();
    await p.keyboard.press('ArrowRight');
    await p.getByRole('button', { name: 'Guardar como perfil…' }).click();
    await campo.fill('  bodas ');
    await campo.press('Enter');
    await expect.poll(() => p.locator('.m-campo-perfil [role=alert]').textContent()).toBe('Ya tienes un perfil con ese nombre');
    await captura('corte-perfil-repetido');
    await campo.press('Escape');
    await expect.poll(() => campo.count()).toBe(0);

    let desde = (await registro()).length;
    await p.locator('.m-perfil-boton').click();
    await p.getByRole('button', { name: 'Más opciones del perfil' }).click();
    await elegirDelMenu(desde, 'Cambiar nombre');
    await campo.fill('Fiestas');
    await campo.press('Enter');
    await expect.poll(async () => (await perfiles())?.lista.map((x) => x.nombre)).toEqual(['Fiestas']);

    desde = (await registro()).length;
    await p.getByRole('button', { name: 'Más opciones del perfil' }).click();
    await elegirDelMenu(desde, 'Eliminar perfil…');
    const dialogo = p.getByRole('alertdialog');
    await expect.poll(() => dialogo.textContent()).toContain('¿Eliminar el perfil «Fiestas»?');
    await dialogo.getByRole('button', { name: 'Eliminar' }).click();
    await expect.poll(async () => (await perfiles())?.lista).toEqual([]);
    await expect.poll(() => p.locator('.m-perfil-boton').count()).toBe(0);
    await quieto();
  }, 120_000);

  test('«12,5» como máximo manda --cont -13', async () => {
    const desde = (await registro()).length;
    const valores = p.locator('#rango-planos .m-valor');
    await valores.last().click();
    const campo = p.locator('#rango-planos input.m-valor');
    await campo.fill('12,5');
    await campo.press('Enter');
    await expect.poll(() => leer((m) => m.aj.cont)).toBe(-13);
    // The latest settings sent: a late one of an earlier check may still land after the mark.
    await expect.poll(async () => (await motor(desde)).filter((a) => a[0] === 'ajustes').at(-1), { timeout: 30_000 }).toEqual(expect.arrayContaining(['--cont', '-13']));
    await expect.poll(() => p.locator('.m-rango-texto').textContent()).toMatch(/a 13 s$/);
    await quieto();
  }, 90_000);

  test('una carpeta donde va timeline.xml: el rearmado falla, sinAsentar y los controles quedan; sin ella el próximo soltar rearma', async () => {
    await quieto();
    const xml = join(e.proyecto, 'timeline.xml');
    const aparte = join(e.proyecto, 'timeline.xml.aparte');
    const habia = existsSync(xml);
    if (habia) renameSync(xml, aparte);
    mkdirSync(xml);
    try {
      await p.locator('#r-foc').focus();
      await p.keyboard.press('ArrowRight');
      await expect.poll(() => leer((m) => m.ui.sinAsentar), { timeout: 60_000 }).toBe(true);
      const foc = await leer((m) => m.aj.foc);
      expect(foc).toBeCloseTo(0.351, 3);
      await expect.poll(() => p.locator('#toast').textContent()).toBe('No se pudo aplicar el cambio al corte. Se reintenta al soltar de nuevo.');
      // The job strip carries the engine's own message of the failed rebuild, as an alert.
      const franja = p.locator('#franjaTrabajo');
      await expect.poll(() => franja.count(), { timeout: 30_000 }).toBe(1);
      expect(await franja.getAttribute('role')).toBe('alert');
      // A folder where the engine writes timeline.xml is a damaged project, in the engine's own words and advice.
      expect(await franja.locator('b').textContent()).toBe('No pudimos leer este proyecto. Tus videos y lo ya exportado no se tocaron: el archivo del proyecto está dañado.');
      expect(await franja.locator('span').textContent()).toBe('Envíanos el registro desde Ayuda.');
      expect(await franja.locator('button').allTextContents()).toEqual(['Volver a preparar']);
      await captura('corte-sin-asentar');
    } finally {
      rmSync(xml, { recursive: true, force: true });
      if (habia && !existsSync(xml)) renameSync(aparte, xml);
    }
    await quieto();
    const desde = (await registro()).length;
    // A release that moves nothing retries the failed save.
    await p.locator('#r-foc').scrollIntoViewIfNeeded();
    const caja = (await p.locator('#r-foc').boundingBox())!;
    const x = caja.x + 8 + ((caja.width - 16) * (await leer((m) => m.aj.foc)));
    await p.mouse.click(x, caja.y + caja.height / 2);
    await expect.poll(async () => (await motor(desde)).some((a) => a[0] === 'armar'), { timeout: 30_000 }).toBe(true);
    await expect.poll(() => leer((m) => m.ui.sinAsentar), { timeout: 60_000 }).toBe(false);
    await expect.poll(() => p.locator('#franjaTrabajo').count(), { timeout: 30_000 }).toBe(0);
    await quieto();
  }, 180_000);

  test('un fragmento quitado a mano va a «Quitados a mano» en Sin usar; un clic lo elige; «Restablecer todo» lo suelta', async () => {
    await quieto();
    const id = await leer((m) => m.datos.planos.find((x) => m.dec.el.get(x.id))!.id);
    const desde = (await registro()).length;
    await p.evaluate(([x, i]) => ((0, eval)(x) as { aplicar(ids: string[], v: boolean | undefined): unknown }).aplicar([i], false), [expr(), id] as const);
    await expect.poll(() => p.locator('#panel .m-fijados .m-chip').allTextContents()).toEqual(['0 sumados', '1 quitado']);
    await p.locator('#panel .m-lista-sin > h2 .m-plegar').click();
    const grupo = p.locator('#panel .m-lista-sin .m-grupo[data-motivo="solo_mano"]');
    await expect.poll(() => grupo.locator('.m-motivo').textContent()).toBe('Quitados a mano');
    await grupo.locator('.m-cab-grupo').click();
    await grupo.locator(`.m-item[data-id="${id}"]`).click();
    expect(await leer((m) => [...m.sel])).toEqual([id]);
    await captura('corte-sin-usar');
    await expect.poll(async () => (await motor(desde)).some((a) => a[0] === 'armar'), { timeout: 30_000 }).toBe(true);
    await quieto();
    const otra = (await registro()).length;
    await p.getByRole('button', { name: 'Restablecer todo' }).click();
    await expect.poll(() => p.locator('#panel .m-nota-fijos').count()).toBe(1);
    await expect.poll(async () => (await motor(otra)).find((a) => a[0] === 'fijar')?.join(' '), { timeout: 30_000 }).toMatch(/"estado":"libre"/);
    await p.locator('#panel .m-lista-sin > h2 .m-plegar').click();
    await quieto();
  }, 120_000);

  test('lista de clips: miniaturas en las filas, el botón de detalles muestra las columnas, un clic elige los fragmentos de ese clip', async () => {
    const filas = p.locator('#clips .fila-clip');
    await expect.poll(() => filas.count()).toBe(7);
    await expect
      .poll(() => p.locator('#clips .fila-clip .mini img').evaluateAll((is) => is.filter((i) => (i as HTMLImageElement).naturalWidth > 0 && (i as HTMLImageElement).src.includes('?r=')).length), {
        timeout: 20_000,
      })
      .toBeGreaterThan(0);
    await expect.poll(() => p.locator('#colCab').count()).toBe(0);
    // The head's glyph buttons are named by their tips' titles, not read out as "▥" and "⤢".
    for (const cab of ['#clips .cab', '#fijo .cab']) expect(await p.locator(cab).getByRole('button', { name: 'Pantalla completa', exact: true }).count()).toBe(1);
    await p.locator('#clips .cab').getByRole('button', { name: 'Datos técnicos', exact: true }).click();
    // At 1280 px the screen widens the list to 680 px (the window less 250, the cut panel and 10): the columns that fit.
    await expect.poll(() => p.locator('#colCab button').allTextContents()).toEqual(['Nombre', 'Duración', 'Cuadros/s', 'Resolución', 'Cámara']);
    await captura('clips-ancho');
    const k = await leer((m) => m.datos.planos.find((x) => x.m)!.a);
    await p.locator(`#clips .fila-clip[data-a="${k}"]`).click();
    const { sel, delArchivo } = await p.evaluate(
      ([x, a]) => {
        const m = (0, eval)(x) as Vivo;
        return { sel: [...m.sel].sort(), delArchivo: m.datos.planos.filter((q) => q.a === a).map((q) => q.id) };
      },
      [expr(), k] as const,
    );
    expect(sel.length).toBeGreaterThan(0);
    expect(sel.every((id) => delArchivo.includes(id))).toBe(true);
    await p.locator('#clips .m-detalles').click();
    await expect.poll(() => p.locator('#colCab').count()).toBe(0);
    if (CAPTURAS) {
      await p.locator('#panel').evaluate((el) => el.scrollTo({ top: el.scrollHeight }));
      await p.locator('#panel .m-lista-sin > h2 .m-plegar').click();
      await captura('corte-listas');
    }
  }, 60_000);
});
