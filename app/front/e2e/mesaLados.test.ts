// The workbench's side panels on the real bridge and engine, over the run's workbench event: the camera clocks,
// the notices, the speeches and the search of what was said, driven with the mouse and the keyboard.
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, inject, test } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { abrirNavegador } from './navegador.ts';
import { abrirPuente, nuevaCasa, quitarCasa, type Puente } from './corvelle.ts';
import { vion, type Evento } from './evento.ts';
import { textoDe, textosPara } from '../texts/index.ts';
import { enMesa, enReposo } from './enMesa.ts';

const datos = inject('evento');
const evento = datos ? (JSON.parse(datos) as Evento) : undefined;

type Pagina = Window & {
  __corvelle: {
    mesas: { get(d: string): Record<string, never> & { avisar(): void } };
    mesa: Record<string, Record<string, (...a: unknown[]) => unknown>>;
    abrir(d: string): void;
  };
};

describe.skipIf(!evento)('los paneles laterales de la mesa sobre el evento de prueba', () => {
  const e = evento!;
  let casa: string | undefined;
  let navegador: Browser;
  let contexto: BrowserContext;
  let puente: Puente;
  let p: Page;
  const es = textosPara('es', 'linux');

  const registro = async (desde = 0): Promise<{ tipo: string; args?: string[] }[]> => {
    const token = new URL(puente.pagina).hash.slice(1);
    return (await (await fetch(`${puente.origen}/${token}/__prueba/registro?desde=${desde}`)).json()) as { tipo: string; args?: string[] }[];
  };
  const motor = async (desde = 0) => (await registro(desde)).filter((x) => x.tipo === 'motor').map((x) => x.args ?? []);
  const hasta = async (desde: number, orden: string) => {
    await expect.poll(async () => (await motor(desde)).some((a) => a[0] === orden), { timeout: 30_000 }).toBe(true);
    return motor(desde);
  };
  const en = enMesa(() => p, () => e.proyecto);
  const rev = () => en<number>('return m ? m.datos.rev : 0;');
  const aviso = () => p.locator('#toast').textContent();
  /** Waits until the page's queue and the engine have left the event and the page shows the table published last. */
  const enCalma = () => enReposo(en, e.proyecto, () => p);

  beforeAll(async () => {
    casa = nuevaCasa();
    puente = await abrirPuente([], casa);
    navegador = await abrirNavegador();
    contexto = await navegador.newContext({ viewport: { width: 1280, height: 1100 } });
    await contexto.addInitScript((dir) => {
      if (!localStorage.getItem('vion.prefs')) localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'es', bienvenida: true, recorridoMesa: true, proyectos: [dir] }));
    }, e.proyecto);
    p = await contexto.newPage();
    await p.goto(puente.pagina);
    await p.getByRole('button', { name: 'Inicio' }).waitFor();
    await p.evaluate((dir) => (window as never as Pagina).__corvelle.abrir(dir), e.proyecto);
    await p.locator('#app.mesa').waitFor({ timeout: 30_000 });
    await p.waitForFunction(() => !!(window as never as Pagina).__corvelle.mesa);
    await enCalma();
  });
  afterAll(async () => {
    if (p && !p.isClosed()) await enCalma().catch(() => {});
    await navegador?.close();
    await puente?.cerrar();
    if (casa) await quitarCasa(casa);
  });

  test('relojes: el botón del lienzo en hora lo abre; B corrida a mano, abc marcada y esc, +1 cuadro, la de hora fija, completa lo cierra, elegir B', async () => {
    const inicial = await en<{ hora: number; motivo: string }>('return { hora: m.datos.camara_hora ?? 0, motivo: m.datos.motivo };');
    expect(inicial.hora).not.toBe(1);
    await en('op.geometria.cambiarVista(m, "hora");');
    const lienzo = p.locator('.m-lienzo');
    await lienzo.scrollIntoViewIfNeeded();
    await lienzo.click({ position: { x: 60, y: 14 } });
    const panel = p.locator('#relojes.ver');
    await expect.poll(() => panel.count()).toBe(1);
    const fila = (c: number) => panel.locator(`.fila-r[data-camara="${c}"]`);
    const campo = (c: number) => fila(c).locator('input.arr');

    // The time-of-day camera's controls are disabled.
    expect(await campo(inicial.hora).isDisabled()).toBe(true);
    expect(await fila(inicial.hora).locator('button', { hasText: es.mesa.relojes.rot.c }).isDisabled()).toBe(true);

    const antes = await rev();
    const desde = (await registro()).length;
    await campo(1).click();
    await expect.poll(() => campo(1).evaluate((x) => x === document.activeElement && (x as HTMLInputElement).selectionEnd! > 0)).toBe(true);
    await campo(1).fill('−1:08,52');
    await campo(1).press('Enter');
    // The typed shift lands on B's nearest whole frame.
    const fps = await en<number>('return op.relojes.fpsDe(m, 1);');
    const corrida = await en<string>('return op.relojes.textoCorrimiento(Math.round(-68.52 * args[0]) / args[0]);', fps);
    await expect.poll(aviso).toBe(textoDe(es, 'mesa.toast.relojCorrido', 'Cámara B', corrida));
    const llamadas = await hasta(desde, 'armar');
    const reloj = llamadas.find((a) => a[0] === 'reloj')!;
    expect(reloj).toEqual(expect.arrayContaining(['--camara', '1', '--corr']));
    expect(llamadas.find((a) => a[0] === 'armar')).toContain('--rapido');
    await expect.poll(async () => (await rev()) > antes && (await en<string>('return m.datos.camaras[1].reloj?.metodo;')), { timeout: 60_000 }).toBe('manual');
    await expect.poll(() => fila(1).locator('.notas').last().textContent()).toBe(es.mesa.relojes.manual(corrida));
    await enCalma();

    // Text that does not read marks that row only; Escape brings the value back.
    await campo(1).click();
    await campo(1).fill('abc');
    await campo(1).press('Tab');
    await expect.poll(() => fila(1).locator('.mal').count()).toBe(2);
    expect(await fila(2).locator('.mal').count()).toBe(0);
    await campo(1).click();
    await campo(1).press('Escape');
    await expect.poll(() => campo(1).inputValue()).toBe(corrida);
    expect(await fila(1).locator('.mal').count()).toBe(0);
    expect(await panel.count()).toBe(1);

    const frame = await en<number>('return m.ajusteCam.get(1);');
    await fila(1).locator('button', { hasText: es.mesa.relojes.rot.c }).click();
    await expect.poll(() => en<number>('return m.ajusteCam.get(1);')).toBeCloseTo(Math.round((Math.round(frame * fps) + 1) / fps * 1000) / 1000, 3);
    await p.screenshot({ path: join(tmpdir(), 'corvelle-relojes.png') });
    // The frame's save and its rebuild land before the time of day changes under it.
    await enCalma();

    // Choosing B as the time of day: the note names it at once.
    const otra = (await registro()).length;
    await fila(1).getByRole('button', { name: es.mesa.relojes.horaTip.split('|')[0] }).click();
    await expect.poll(() => panel.locator('p.notas').textContent()).toContain('(Cámara B)');
    expect((await hasta(otra, 'reloj')).find((a) => a[0] === 'reloj')).toEqual(expect.arrayContaining(['--hora', '1']));

    await en('op.geometria.cambiarVista(m, "completa");');
    await expect.poll(() => panel.count()).toBe(0);
    expect(await en<boolean>('return m.relojesAbierto;')).toBe(false);

    // The event goes back as it was: the time of day as before first, since the shifts of the camera that gives it
    // are not undone, then B's two shifts undone, which releases B to the engine's own correction.
    await enCalma();
    if (inicial.motivo === 'elegida') await en('op.relojes.elegirHora(m, args[0]);', inicial.hora);
    else await en('op.relojes.horaAutomatica(m);');
    await enCalma();
    expect(await en<number>('return m.datos.camara_hora ?? 0;')).toBe(inicial.hora);
    await en('m.deshacer(); m.deshacer();');
    await enCalma();
    expect(await en<string | undefined>('return m.datos.camaras[1].reloj?.metodo;')).not.toBe('manual');
  }, 240_000);

  test('avisos: el archivo ilegible es una fila video_ilegible; Enter lleva la línea de tiempo a ese clip', async () => {
    // From a view that shows only pieces, a clip without any goes to Full with a notice.
    await en('op.geometria.cambiarVista(m, "seleccionados"); m.revisarAbierto = true; m.avisar();');
    const panel = p.locator('#revisarPanel.ver');
    const fila = panel.locator('.rv-fila[data-codigo="video_ilegible"]');
    await expect.poll(() => fila.count()).toBe(1);
    expect(await fila.locator('.titulo').textContent()).toBe(es.mesa.revisar.avisos.video_ilegible.t('B002.MP4'));
    expect(await panel.locator('.dc-tit').textContent()).toContain(es.mesa.revisar.titulo(await en<number>('return m.datos.revisar.length;')));
    const a = await en<number>('return m.datos.archivos.findIndex((f) => f.n === "B002.MP4");');
    expect(await fila.getAttribute('class')).toContain('rv-ir');
    await fila.focus();
    await fila.press('Enter');
    await expect.poll(() => en<string[]>('return [...m.sel];')).toEqual(
      await en<string[]>('return m.datos.planos.filter((x) => x.a === args[0] && m.visible(x)).map((x) => x.id);', a),
    );
    expect(await en<boolean>('return m.datos.planos.some((x) => x.a === args[0]);', a)).toBe(false);
    expect(await aviso()).toBe(textoDe(es, 'mesa.toast.sinFragmentos', 'B002.MP4'));
    expect(await en<string>('return m.vista;')).toBe('completa');
    await p.keyboard.press('Escape');
    await expect.poll(() => panel.count()).toBe(0);
  });

  test('discursos: D abre el panel en la fila; tras un clic dentro, → decide sí y Ctrl+Z la vuelve; con el último clic fuera, ← no decide', async () => {
    await enCalma();
    const d = await en<{ id: string; vfs: string[]; estado: string }>('return m.datos.discursos.find((x) => x.estado === "sugerido" && !x.manual);');
    expect(d).toBeTruthy();
    await p.locator('.m-lienzo').click({ position: { x: 600, y: 300 } });
    await p.keyboard.press('d');
    const panel = p.locator('#discursosPanel.ver');
    await expect.poll(() => panel.count()).toBe(1);
    const fila = panel.locator(`.dc-fila[data-id="${d.id}"]`);
    await expect.poll(() => fila.getAttribute('class')).toContain('dc-act');
    expect(await panel.locator('.dc-tit').textContent()).toContain(es.mesa.discursos.titulo(1).slice(es.mesa.discursos.titulo(0).length));
    expect(await panel.locator('.dc-pie').textContent()).toContain('Ctrl+Z');
    expect(await fila.locator('svg.dc-onda rect').count()).toBeGreaterThan(0);
    await p.screenshot({ path: join(tmpdir(), 'corvelle-discursos.png') });

    // The last press outside the panel: the arrows are the timeline's.
    let desde = (await registro()).length;
    await p.keyboard.press('ArrowLeft');
    await p.keyboard.press('ArrowRight');
    expect(await en<string>('return m.datos.discursos.find((x) => x.id === args[0]).estado;', d.id)).toBe('sugerido');
    expect((await motor(desde)).some((a) => a[0] === 'decidir-discursos')).toBe(false);

    await panel.locator('.dc-tit .titulo').click();
    const antes = await rev();
    desde = (await registro()).length;
    await p.keyboard.press('ArrowRight');
    const llamadas = await hasta(desde, 'armar');
    const decidir = llamadas.find((a) => a[0] === 'decidir-discursos')!;
    expect(JSON.parse(decidir[decidir.indexOf('--decisiones') + 1])).toEqual(Object.fromEntries(d.vfs.map((v) => [v, true])));
    expect(llamadas.find((a) => a[0] === 'armar')).toContain('--rapido');
    await expect.poll(rev, { timeout: 60_000 }).toBeGreaterThan(antes);
    await expect.poll(() => fila.getAttribute('class')).toContain('dc-hecha');

    const otra = (await registro()).length;
    await p.keyboard.press('Control+z');
    const vuelta = (await hasta(otra, 'decidir-discursos')).find((a) => a[0] === 'decidir-discursos')!;
    expect(JSON.parse(vuelta[vuelta.indexOf('--decisiones') + 1])).toEqual(Object.fromEntries(d.vfs.map((v) => [v, null])));
    await expect.poll(() => en<string>('return m.datos.discursos.find((x) => x.id === args[0]).estado + (m.discTocados.size ? "*" : "");', d.id), { timeout: 60_000 }).toBe('sugerido');
    await p.keyboard.press('Escape');
    await expect.poll(() => panel.count()).toBe(0);
    expect(await en<boolean>('return m.discursosActivo;')).toBe(false);
    await enCalma();
  }, 180_000);

  test('búsqueda: una palabra del propio dicho, en mayúsculas con tilde y coma, se encuentra; ↓ ↑, Enter reproduce, Copiar todos', async () => {
    await enCalma();
    const indice = vion(['dicho', '--proyecto', e.proyecto]) as { frases?: [number, number, number, string][] };
    // The event's transcript may hold words without capitals (Hebrew): then punctuation alone dresses the query.
    const palabra = (indice.frases ?? []).flatMap((f) => f[3].split(/[^\p{L}]+/u)).find((w) => w.length >= 4);
    expect(palabra).toBeTruthy();
    const acentos: Record<string, string> = { A: 'Á', E: 'É', I: 'Í', O: 'Ó', U: 'Ú' };
    const escrito = `¡${palabra!.toUpperCase().replace(/[AEIOU]/, (v) => acentos[v])},`;
    await contexto.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(puente.pagina).origin });

    await p.locator('.m-lienzo').click({ position: { x: 600, y: 300 } });
    await p.keyboard.press('Control+f');
    const panel = p.locator('#buscarPanel.ver');
    await expect.poll(() => panel.count()).toBe(1);
    const campo = panel.locator('input[type="search"]');
    await expect.poll(() => campo.evaluate((x) => x === document.activeElement)).toBe(true);
    await campo.fill('a');
    await expect.poll(() => panel.locator('.bs-ayuda').count()).toBe(1);
    await campo.fill(escrito);
    const filas = panel.locator('.bs-fila');
    await expect.poll(() => filas.count()).toBeGreaterThan(0);
    const n = await filas.count();
    expect(await filas.first().locator('mark').textContent()).toBe(palabra);
    expect(await filas.first().getAttribute('class')).toContain('dc-act');
    await p.screenshot({ path: join(tmpdir(), 'corvelle-buscar.png') });

    await campo.press('ArrowDown');
    await expect.poll(() => en<number>('return m.buscar.activo;')).toBe(Math.min(1, n - 1));
    await campo.press('ArrowUp');
    await expect.poll(() => en<number>('return m.buscar.activo;')).toBe(0);
    expect(await en<number>('return m.ui.vel;')).toBe(0);
    await campo.press('Enter');
    if (await filas.first().getAttribute('role')) await expect.poll(() => en<number>('return m.ui.vel;')).toBe(1);

    await panel.getByRole('button', { name: es.mesa.buscar.copiarTodos }).click();
    await expect.poll(() => panel.locator('.bs-cuenta [role="status"]').textContent()).toBe(es.mesa.buscar.copiado(n));
    const copia = await p.evaluate(() => navigator.clipboard.readText());
    const lineas = copia.split('\n');
    expect(lineas).toHaveLength(n);
    for (const l of lineas) expect(l).toMatch(/^.+ {2}\d\d:\d\d:\d\d {2}«.+»$/);

    await en('m.ui.vel = 0; m.avisar();');
    await campo.press('Escape');
    await expect.poll(() => campo.inputValue()).toBe('');
    await campo.press('Escape');
    await expect.poll(() => panel.count()).toBe(0);
  }, 120_000);
});
