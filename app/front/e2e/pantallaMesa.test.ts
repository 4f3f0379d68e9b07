// The workbench screen on the real bridge and engine, over the run's workbench event: its layout and header, the
// pill, the speeches strip, the keys that reach the screen (Delete, undo, the last camera, the sheet, maximise)
// and the error toast with its sound.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, inject, test } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { abrirNavegador } from './navegador.ts';
import { abrirPuente, type Puente } from './corvelle.ts';
import { motorEn, type Evento } from './evento.ts';
import { enMesa } from './enMesa.ts';

const CAPTURAS = join(tmpdir(), 'corvelle-capturas');
const datos = inject('evento');
const evento = datos ? (JSON.parse(datos) as Evento) : undefined;

interface Llamada {
  tipo: string;
  args?: string[];
}

describe.skipIf(!evento)('la pantalla de la mesa sobre el evento de prueba', () => {
  const e = evento!;
  let navegador: Browser;
  let puente: Puente;
  let p: Page;

  const registro = async (desde = 0): Promise<Llamada[]> => {
    const token = new URL(puente.pagina).hash.slice(1);
    return (await (await fetch(`${puente.origen}/${token}/__prueba/registro?desde=${desde}`)).json()) as Llamada[];
  };
  const motor = async (desde = 0) => (await registro(desde)).filter((x) => x.tipo === 'motor').map((x) => x.args ?? []);
  const rev = () => p.evaluate((dir) => (window as never as { __corvelle: { mesas: { get(d: string): { datos: { rev: number } } | undefined } } }).__corvelle.mesas.get(dir)?.datos.rev ?? 0, e.proyecto);
  const en = enMesa(() => p, () => e.proyecto);
  const sonidos = () => p.evaluate(() => (window as never as { __sonidos: string[] }).__sonidos.slice());

  beforeAll(async () => {
    for (const hasta = Date.now() + 60_000; motorEn(e.proyecto) && Date.now() < hasta; ) await new Promise((r) => setTimeout(r, 250));
    puente = await abrirPuente();
    navegador = await abrirNavegador();
    const contexto = await navegador.newContext({ viewport: { width: 1280, height: 800 } });
    p = await contexto.newPage();
    // Every sound the page plays, by its file.
    await p.addInitScript(() => {
      const w = window as never as { __sonidos: string[] };
      w.__sonidos = [];
      const tocar = HTMLMediaElement.prototype.play;
      HTMLMediaElement.prototype.play = function (this: HTMLMediaElement) {
        w.__sonidos.push(decodeURIComponent(this.src));
        return tocar.call(this);
      };
    });
    await p.addInitScript(
      (dir) => localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'es', bienvenida: true, recorridoMesa: true, proyectos: [dir] })),
      e.proyecto,
    );
    await p.goto(puente.pagina);
    await p.getByRole('button', { name: 'Inicio' }).waitFor();
    await p.evaluate((dir) => (window as never as { __corvelle: { abrir(d: string): void } }).__corvelle.abrir(dir), e.proyecto);
    await p.locator('#app.mesa').waitFor({ timeout: 30_000 });
  });
  afterAll(async () => {
    await navegador?.close();
    await puente?.cerrar();
  });

  test('abrir la mesa oculta la barra lateral y ajusta la línea de tiempo al ancho que deja; el botón la vuelve a mostrar sin tocar barraOculta; otra pantalla la muestra', async () => {
    const barraOculta = async () => JSON.parse((await p.evaluate(() => localStorage.getItem('vion.prefs')))!).barraOculta ?? false;
    const clases = () => p.locator('.app').getAttribute('class');
    expect(await clases()).toBe('app sin-barra');
    // Fitted once the sidebar slid out: the whole event spans the final width of the canvas.
    await expect
      .poll(() => en<number>('const W = document.querySelector(".m-lienzo").clientWidth; return m.ui.ancho === W ? op.geometria.utilDe(W) / m.pxs / (m.largoTotal() * 1.02) : 0;'), { timeout: 5_000 })
      .toBeCloseTo(1, 6);
    await p.locator('.alternar-barra').click();
    expect(await clases()).toBe('app');
    await p.keyboard.press('Control+Alt+s');
    expect(await clases()).toBe('app sin-barra');
    await p.locator('.alternar-barra').click();
    expect(await clases()).toBe('app');
    expect(await barraOculta()).toBe(false);
    await p.locator('.alternar-barra').click();
    await p.evaluate((dir) => (window as never as { __corvelle: { abrir(d: string, paso: string): void } }).__corvelle.abrir(dir, 'material'), e.proyecto);
    await p.locator('.proyecto-cab').waitFor();
    expect(await clases()).toBe('app');
    // Back on the same project's workbench it hides again, as the other checks of this file find it.
    await p.evaluate((dir) => (window as never as { __corvelle: { abrir(d: string, paso: string): void } }).__corvelle.abrir(dir, 'mesa'), e.proyecto);
    await p.locator('#app.mesa').waitFor();
    expect(await clases()).toBe('app sin-barra');
    expect(await barraOculta()).toBe(false);
  });
  test('la disposición: las áreas con sus ids, la cabecera en orden, la píldora lista y la franja de discursos hasta «Ahora no»', async () => {
    for (const id of ['pildora', 'arriba', 'clips', 'bordeClips', 'visor', 'bordePanel', 'panel', 'divisor', 'abajo', 'tira', 'tc', 'tabs', 'camaras', 'herr', 'tl', 'zoom', 'toast'])
      expect(await p.locator(`#${id}`).count(), id).toBe(1);
    expect(await p.locator('.principal.con-mesa > #app').count()).toBe(1);
    expect(await p.locator('.proyecto-cab').count()).toBe(0);
    const ids = await p.$$eval('header .m-der > button', (bs) => bs.map((b) => b.id || b.className));
    const avisos = await en<number>('return m.datos.revisar.length;');
    expect(ids).toEqual(['ayudaBtn', 'sonidoBtn', 'buscarBtn', ...(avisos ? ['revisarBtn'] : []), 'discursos', 'resumen', 'enviar']);
    // Seven files, one speech awaiting review.
    await expect.poll(() => p.locator('#pildora .txt').textContent(), { timeout: 30_000 }).toBe(' Listo. 1 discurso espera tu OK');
    expect(await p.locator('#pildora').getAttribute('data-listo')).toBe('si');
    expect(await p.locator('#resumen').isEnabled()).toBe(true);
    expect(await p.locator('#enviar').isEnabled()).toBe(true);
    expect(await p.locator('#resumen').getAttribute('data-tip')).toMatch(/^Ver resumen\|Qué hizo Corvelle/);
    expect(await p.locator('#discursos').getAttribute('class')).toBe('m-atento');
    expect(await p.locator('#discursos').textContent()).toContain('1 por revisar');
    // The strip shows, the export button is not gold meanwhile; "Ahora no" hides it for these speeches.
    await p.locator('#franjaDiscursos').waitFor();
    expect(await p.locator('#app').getAttribute('class')).toBe('mesa m-franja');
    expect(await p.locator('#enviar').getAttribute('class')).toBeNull();
    await p.getByRole('button', { name: 'Ahora no' }).click();
    await expect.poll(() => p.locator('#franjaDiscursos').count()).toBe(0);
    expect(await p.locator('#app').getAttribute('class')).toBe('mesa');
    expect(await p.locator('#enviar').getAttribute('class')).toBe('m-oro');
    // Nine tabs of views and tools: the current view and tool are marked.
    expect(await p.$$eval('#tabs .tab', (bs) => bs.map((b) => `${b.getAttribute('data-v')}${b.classList.contains('m-on') ? '*' : ''}`))).toEqual(['hora', 'completa*', 'seleccionados', 'rechazados', 'cambios']);
    expect(await p.$$eval('#herr button', (bs) => bs.map((b) => b.getAttribute('data-h')))).toEqual(['sel', 'maestro', 'sumar', 'quitar', 'mano', 'zoom', 'seguir']);
    expect(await p.$$eval('#camaras button', (bs) => bs.map((b) => b.getAttribute('aria-label')))).toHaveLength(3);
    mkdirSync(CAPTURAS, { recursive: true });
    await p.screenshot({ path: join(CAPTURAS, 'pantalla-mesa.png') });
  });

  test('Supr sobre una pieza elegida: un fijar fuera, 700 ms después ajustes y armar --rapido; Ctrl+Z la suelta', async () => {
    const punto = await en<{ id: string; x: number; y: number }>(`
      const el = m.datos.planos.filter((x) => m.dec.el.get(x.id) && !x.h);
      const lista = op.geometria.pistas(m).lista;
      for (const x of el) {
        const pos = m.pos.get(x.id);
        const l = lista[Math.round(pos.y)];
        const px = 186 + (pos.x - m.t0) * m.pxs;
        const w = (x.f - x.i) * m.pxs;
        if (px > 190 && px + w < m.ui.ancho - 20 && w > 6) return { id: x.id, x: px + w / 2, y: l.y + l.alto / 2 };
      }
      return undefined;`);
    expect(punto).toBeTruthy();
    const caja = (await p.locator('.m-lienzo').boundingBox())!;
    await p.mouse.move(caja.x + punto.x, caja.y + punto.y);
    await expect.poll(() => en<string | undefined>('return m.hover;')).toBe(punto.id);
    const antes = await rev();
    const desde = (await registro()).length;
    await p.keyboard.press('Delete');
    await expect.poll(async () => (await motor(desde)).some((a) => a[0] === 'armar'), { timeout: 30_000 }).toBe(true);
    const llamadas = await motor(desde);
    const fijar = llamadas.filter((a) => a[0] === 'fijar');
    expect(fijar).toHaveLength(1);
    expect((JSON.parse(fijar[0][fijar[0].indexOf('--cambios') + 1]) as { estado: string }[]).map((c) => c.estado)).toEqual(['fuera']);
    // No control was changed: none is written (the page's copy would go over those set elsewhere).
    expect(llamadas.filter((a) => a[0] === 'ajustes')).toHaveLength(0);
    expect(llamadas.find((a) => a[0] === 'armar')).toContain('--rapido');
    await expect.poll(rev, { timeout: 60_000 }).toBeGreaterThan(antes);
    const otra = (await registro()).length;
    const revSuelta = await rev();
    await p.keyboard.press('Control+z');
    await expect.poll(async () => (await motor(otra)).some((a) => a[0] === 'fijar'), { timeout: 30_000 }).toBe(true);
    const suelta = (await motor(otra)).find((a) => a[0] === 'fijar')!;
    expect((JSON.parse(suelta[suelta.indexOf('--cambios') + 1]) as { estado: string }[]).map((c) => c.estado)).toEqual(['libre']);
    await expect.poll(rev, { timeout: 60_000 }).toBeGreaterThan(revSuelta);
  }, 150_000);

  test('con rescates.json ilegible Supr muestra rechazado 5 s con el mensaje del motor y su sonido; la pieza y el archivo quedan, y el rearmado que sigue se detiene nombrando el archivo', async () => {
    const archivo = join(e.proyecto, 'rescates.json');
    const validos = readFileSync(archivo);
    const roto = Buffer.from('{"version": 1, "rescates": [');
    const id = await en<string>('return m.datos.planos.find((x) => m.dec.el.get(x.id) && !x.h).id;');
    writeFileSync(archivo, roto);
    try {
      await en('m.sel = new Set([args[0]]); m.avisar();', id);
      const n = Number(await p.locator('#toast').getAttribute('data-n'));
      await p.locator('.m-lienzo').hover({ position: { x: 5, y: 5 } });
      await p.keyboard.press('Delete');
      await expect.poll(() => p.locator('#toast').textContent(), { timeout: 30_000 }).toMatch(/^Ese cambio no se aplicó\. (No pudimos leer la lista de fragmentos|We couldn't read the list of fragments)/);
      const desde = Date.now();
      expect(Number(await p.locator('#toast').getAttribute('data-n'))).toBeGreaterThan(n);
      expect((await sonidos()).some((s) => /error/.test(s))).toBe(true);
      await expect.poll(() => en<boolean | undefined>('return m.dec.el.get(args[0]);', id), { timeout: 30_000 }).toBe(true);
      await expect.poll(() => p.locator('#toast.ver').count(), { timeout: 10_000 }).toBe(0);
      expect(Date.now() - desde).toBeGreaterThan(4000);
      // The rebuild after it builds no cut without the fragments the file holds, and says which file.
      await expect.poll(() => p.locator('#franjaTrabajo.m-alerta').textContent(), { timeout: 60_000 }).toMatch(/rescates\.json/);
      expect(readFileSync(archivo)).toEqual(roto);
    } finally {
      writeFileSync(archivo, validos);
      await en('m.sel = new Set(); m.avisar();');
      // Mended, it builds again from the banner.
      const franja = p.locator('#franjaTrabajo.m-alerta');
      if (await franja.count()) await franja.locator('button').first().click();
      await expect.poll(() => franja.count(), { timeout: 60_000 }).toBe(0);
      // That build's own notice comes when it ends: wait it out, so it does not replace the next check's notice.
      await expect.poll(() => motorEn(e.proyecto), { timeout: 90_000 }).toBe(false);
      await expect.poll(() => en<boolean>('return !m.ui.porAsentar && !m.ui.confirmando;'), { timeout: 60_000 }).toBe(true);
      await expect.poll(() => p.locator('#toast.ver').count(), { timeout: 10_000 }).toBe(0);
    }
  }, 180_000);

  test('ocultar la última cámara: unaCamara 5 s con el sonido de error; ? abre la hoja con Ctrl+Y y sin ⌘; el acento grave sobre el visor lo maximiza', async () => {
    await p.locator('.m-lienzo').hover({ position: { x: 5, y: 5 } });
    await p.keyboard.press('Alt+1');
    await expect.poll(() => en<number[]>('return [...m.ocultas];')).toEqual([1, 2]);
    const antes = (await sonidos()).length;
    // Timed from the key press: the poll that sees the notice may see it late on a busy machine.
    const desde = Date.now();
    await p.keyboard.press('1');
    await expect.poll(() => p.locator('#toast').textContent()).toBe('Tiene que quedar al menos una cámara visible.');
    await expect.poll(async () => (await sonidos()).slice(antes).some((s) => /error/.test(s))).toBe(true);
    expect(await en<number[]>('return [...m.ocultas];')).toEqual([1, 2]);
    await expect.poll(() => p.locator('#toast.ver').count(), { timeout: 10_000 }).toBe(0);
    expect(Date.now() - desde).toBeGreaterThan(4000);
    await p.keyboard.press('Alt+1');
    await expect.poll(() => en<number[]>('return [...m.ocultas];')).toEqual([]);

    await p.keyboard.press('?');
    const hoja = p.locator('#atajos');
    await hoja.waitFor();
    const texto = (await hoja.textContent()) ?? '';
    expect(texto).toContain('Ctrl+Y');
    expect(texto).toContain('Ctrl+Shift+Z');
    expect(texto).toContain('Espacio');
    expect(texto).toContain('Supr');
    expect(texto).toContain('doble clic');
    expect(texto).not.toContain('⌘');
    expect(await p.$$eval('#atajos .m-grupo-t', (g) => g.map((x) => x.textContent))).toEqual(['Herramientas', 'Reproducir', 'Línea de tiempo', 'Corte', 'Paneles']);
    // While the sheet shows it takes the keys: V does not change the tool.
    await p.keyboard.press('h');
    expect(await en<string>('return m.herr;')).toBe('sel');
    await p.keyboard.press('Escape');
    await expect.poll(() => hoja.count()).toBe(0);

    await p.locator('#visor').hover();
    await p.keyboard.press('Backquote');
    await expect.poll(() => p.locator('#visor.maxi').count()).toBe(1);
    await p.keyboard.press('Backquote');
    await expect.poll(() => p.locator('#visor.maxi').count()).toBe(0);
    await p.locator('#abajo').hover({ position: { x: 400, y: 20 } });
    await p.keyboard.press('Backquote');
    await expect.poll(() => p.locator('#abajo.maxi').count()).toBe(1);
    await p.keyboard.press('Escape');
    await expect.poll(() => p.locator('.maxi').count()).toBe(0);
  });
  test('tres clics reales en el pincel que quita: la siguiente vez su tip marca la tecla aprendida, una sola vez; un clic de teclado no cuenta; la información de una vista', async () => {
    await p.evaluate(() => localStorage.removeItem('vion.atajos'));
    const contados = () => p.evaluate(() => JSON.parse(localStorage.getItem('vion.atajos') ?? '{}') as Record<string, number>);
    const boton = p.locator('#herr button[data-h="quitar"]');
    const tip = p.locator('#tipRapido');
    await boton.focus();
    await p.keyboard.press('Enter');
    await expect.poll(() => en<string>('return m.herr;')).toBe('quitar');
    expect(await contados()).toEqual({});
    for (let i = 0; i < 3; i++) await boton.click();
    expect(await contados()).toEqual({ 'Alt+B': 3 });
    const mostrar = async () => {
      await p.locator('#tc').hover();
      await expect.poll(() => tip.isVisible()).toBe(false);
      await boton.hover();
      await expect.poll(() => tip.isVisible()).toBe(true);
    };
    await mostrar();
    expect(await tip.locator('.titulo').textContent()).toBe('Pincel que quita');
    expect(await tip.locator('.m-aprendido').textContent()).toBe('Alt+B Alt+B hace lo mismo');
    // Beside the tool bar: 10 px right of the button.
    const [b, t] = [(await boton.boundingBox())!, (await tip.boundingBox())!];
    expect(Math.round(t.x - (b.x + b.width))).toBe(10);
    await mostrar();
    expect(await tip.locator('.m-aprendido').count()).toBe(0);
    expect(await contados()).toEqual({ 'Alt+B': -1 });
    await p.keyboard.press('v');
    await expect.poll(() => en<string>('return m.herr;')).toBe('sel');

    const pop = p.locator('#infoPop');
    await p.locator('#tabs .tab[data-v="rechazados"]').hover();
    await expect.poll(() => pop.isVisible()).toBe(true);
    expect(await pop.textContent()).toMatch(/^Sólo lo que quedó afuera/);
    await p.locator('#tc').hover();
    await expect.poll(() => pop.isVisible()).toBe(false);
  });
  test('el tip del control de movimiento sigue al valor mientras está a la vista; un menú contextual lo esconde', async () => {
    const tip = p.locator('#tipRapido');
    const fila = p.locator('.slider[data-k="mov"]');
    await p.locator('#tc').hover();
    await expect.poll(() => tip.isVisible()).toBe(false);
    await fila.locator('.m-extremos').hover();
    await expect.poll(() => tip.isVisible()).toBe(true);
    const antes = await en<number>('return m.aj.mov;');
    try {
      const primero = (await tip.textContent()) ?? '';
      expect(primero).toMatch(/Umbral: \d+ % del recomendado\./);
      // The value moves without the pointer leaving (as keys or a typed value move it): the tip shows the new one.
      await en(`m.moverAjustes({ ...m.aj, mov: ${antes} * 1.5 });`);
      // The row's tip is written on the next render: wait for its figure to change, not just to be there.
      const umbral = (t: string | null) => (t ?? '').match(/Umbral: \d+ % del recomendado\./)?.[0] ?? '';
      const viejo = umbral(primero);
      await expect.poll(async () => umbral((await fila.getAttribute('data-tip')) ?? '')).not.toBe(viejo);
      const nuevo = umbral(await fila.getAttribute('data-tip'));
      expect(nuevo).not.toBe('');
      await expect.poll(() => tip.textContent()).toContain(nuevo);
      await fila.locator('.m-extremos').dispatchEvent('contextmenu');
      await expect.poll(() => tip.isVisible()).toBe(false);
    } finally {
      await en(`m.moverAjustes({ ...m.aj, mov: ${antes} });`);
    }
  });
  test('la primera vez el recorrido de la mesa sale solo y sus teclas mandan; Escape lo termina para siempre; el menú de ayuda lo vuelve a abrir', async () => {
    const contexto = await navegador.newContext({ viewport: { width: 1280, height: 800 } });
    try {
      const q = await contexto.newPage();
      await q.addInitScript((dir) => {
        if (!localStorage.getItem('vion.prefs')) localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'es', bienvenida: true, proyectos: [dir] }));
      }, e.proyecto);
      await q.goto(puente.pagina);
      await q.getByRole('button', { name: 'Inicio' }).waitFor();
      await q.evaluate((dir) => (window as never as { __corvelle: { abrir(d: string): void } }).__corvelle.abrir(dir), e.proyecto);
      await q.locator('#app.mesa').waitFor({ timeout: 30_000 });
      const globo = q.locator('.m-capa #globo');
      await globo.waitFor({ timeout: 10_000 });
      // Under the tour the workbench's keys rest.
      const herr = () => q.evaluate((dir) => (window as never as { __corvelle: { mesas: { get(d: string): { herr: string } } } }).__corvelle.mesas.get(dir).herr, e.proyecto);
      await q.keyboard.press('h');
      expect(await herr()).toBe('sel');
      await q.keyboard.press('Escape');
      await expect.poll(() => q.locator('.m-capa').count()).toBe(0);
      expect(JSON.parse((await q.evaluate(() => localStorage.getItem('vion.prefs')))!).recorridoMesa).toBe(true);
      await q.locator('#ayudaBtn').click();
      await q.locator('#ayudaMenu').getByText('Recorrido de la mesa de trabajo').click();
      await globo.waitFor();
      expect(await q.locator('#ayudaMenu').count()).toBe(0);
      await q.keyboard.press('Escape');
      await expect.poll(() => q.locator('.m-capa').count()).toBe(0);
    } finally {
      await contexto.close();
    }
  });
  test('las teclas de la mesa descansan solo bajo una capa que se ve: Escape cierra el menú de ayuda y devuelve el foco a su botón; una capa oculta o el foco en la barra de menús no las paran', async () => {
    const panel = () => en<boolean>('return m.discursosAbierto;');
    const vel = () => en<number>('return m.ui.vel;');
    // D toggles the speeches panel when the keys reach the workbench; each check puts it back.
    const llegan = async () => {
      const antes = await panel();
      await p.keyboard.press('d');
      const despues = await panel();
      if (despues !== antes) await p.keyboard.press('d');
      return despues !== antes;
    };
    await p.locator('#ayudaBtn').focus();
    await p.keyboard.press('Enter');
    await p.locator('#ayudaMenu').waitFor();
    expect(await llegan()).toBe(false);
    await p.keyboard.press('Escape');
    await expect.poll(() => p.locator('#ayudaMenu').count()).toBe(0);
    expect(await p.evaluate(() => document.activeElement?.id)).toBe('ayudaBtn');
    expect(await llegan()).toBe(true);
    await p.keyboard.press('Space');
    expect(await vel()).toBe(1);
    await p.keyboard.press('Space');
    expect(await vel()).toBe(0);

    // Layers kept in the page but not shown leave the keys; one that shows takes them.
    const poner = (html: string) =>
      p.evaluate((h) => {
        const el = document.createElement('div');
        el.className = 'capa-prueba';
        el.innerHTML = h;
        document.body.append(el);
      }, html);
    const quitar = () => p.evaluate(() => document.querySelectorAll('.capa-prueba').forEach((x) => x.remove()));
    try {
      for (const oculta of [
        '<div role="dialog" aria-modal="true" hidden></div>',
        '<div style="display: none"><div role="alertdialog"></div></div>',
        '<div role="menu" class="menu-pagina" style="position: fixed; visibility: hidden"><button>x</button></div>',
      ]) {
        await poner(oculta);
        expect(await llegan(), oculta).toBe(true);
        await quitar();
      }
      await poner('<div role="dialog" aria-modal="true" style="position: fixed; left: 10px; top: 10px; width: 50px; height: 50px"></div>');
      expect(await llegan()).toBe(false);
    } finally {
      await quitar();
    }

    // The page's own menu bar (the browser door): Escape gives its Help item the focus back, and the keys still reach the workbench.
    const ayuda = p.locator('.barra-menus-item').last();
    if (await ayuda.count()) {
      await ayuda.click();
      await p.locator('.menu-pagina').waitFor();
      await p.keyboard.press('Escape');
      await expect.poll(() => p.locator('.menu-pagina').count()).toBe(0);
      expect(await ayuda.evaluate((b) => b === document.activeElement)).toBe(true);
      expect(await llegan()).toBe(true);
    }
  });
});
