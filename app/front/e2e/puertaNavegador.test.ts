// The whole road in the browser door with no display: folders given by their typed paths (the wizard's field, the
// page's path dialog where a picker cannot open, the settings' field), the project analysed and exported, the XML
// file's path shown where no file manager opens; each File key the page's bar shows does its entry; the guide opens
// in the page; the help's links show their address where nothing opens it. Real engine, real bridge, a real clip of people among the footage.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { abrirNavegador } from './navegador.ts';
import { abrirPuente, HAY_PROGRAMA, PROGRAMA, quitarCarpeta, type Puente } from './corvelle.ts';
import { tablaTextos } from '../texts/index.ts';
import { CARPETA_PROYECTOS } from '../nucleo/rutas.ts';

const FFMPEG = join(dirname(PROGRAMA), 'motor', 'ffmpeg', 'ffmpeg');
const VTEST = '/usr/share/doc/opencv-doc/examples/data/vtest.avi';
const t = tablaTextos.en;

describe.skipIf(!HAY_PROGRAMA || !existsSync(FFMPEG))('la puerta del navegador sin pantalla, de las rutas escritas a la exportación', () => {
  let navegador: Browser;
  let puente: Puente;
  let p: Page;
  let raiz: string;
  const token = () => puente.pagina.split('#')[1];
  const registro = async () => (await (await fetch(`${puente.origen}/${token()}/__prueba/registro`)).json()) as { tipo: string; nombre?: string; args?: unknown }[];
  const ffmpeg = (...a: string[]) => execFileSync(FFMPEG, ['-v', 'error', '-y', ...a]);
  const h264 = ['-c:v', 'libx264', '-preset', 'veryfast', '-pix_fmt', 'yuv420p'];

  beforeAll(async () => {
    raiz = mkdtempSync(join(tmpdir(), 'corvelle-puerta-'));
    const A = join(raiz, 'Evento', 'A');
    const B = join(raiz, 'Evento', 'B');
    // No projects folder yet: the one typed in the wizard's dialog is made there.
    for (const d of [A, B, join(raiz, 'casa'), join(raiz, 'vacia')]) mkdirSync(d, { recursive: true });
    const tono = ['-f', 'lavfi', '-i', 'sine=frequency=440:duration=6'];
    ffmpeg('-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=25:duration=6', ...tono, ...h264, '-c:a', 'aac', '-shortest', '-metadata', 'creation_time=2024-05-04T18:00:00Z', join(A, 'A001.mp4'));
    if (existsSync(VTEST)) ffmpeg('-t', '5', '-i', VTEST, '-an', ...h264, '-metadata', 'creation_time=2024-05-04T18:00:01Z', join(B, 'B001.mp4'));
    else ffmpeg('-f', 'lavfi', '-i', 'smptebars=size=320x180:rate=25:duration=5', ...h264, join(B, 'B001.mp4'));
    puente = await abrirPuente([], join(raiz, 'casa'));
    navegador = await abrirNavegador();
    const contexto = await navegador.newContext({ viewport: { width: 1280, height: 800 } });
    await contexto.addInitScript(() => {
      if (sessionStorage.getItem('sembrado')) return;
      sessionStorage.setItem('sembrado', '1');
      localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'en', bienvenida: true, recorridoApp: true, recorridoMesa: true }));
    });
    p = await contexto.newPage();
    await p.goto(puente.pagina);
    await p.getByRole('menubar').waitFor({ timeout: 30_000 });
  });
  afterAll(async () => {
    await navegador?.close();
    await puente?.cerrar();
    if (raiz) await quitarCarpeta(raiz);
  });

  test('un proyecto de rutas escritas, analizado y exportado; el XML se muestra por su ruta', async () => {
    const A = join(raiz, 'Evento', 'A');
    const B = join(raiz, 'Evento', 'B');
    // The browser's key for a new project (Ctrl+N is the browser's own), the one Home's button shows too.
    await expect.poll(() => p.locator('.hero .atajo').textContent()).toBe('Ctrl+Alt+N');
    await p.keyboard.press('Control+Alt+N');
    await p.getByRole('heading', { name: t.nuevoTitulo }).waitFor();
    const campo = p.getByLabel(t.ruta.etiqueta);
    await campo.fill(`"${A}"\n${B}/`);
    await campo.press('Enter');
    await expect.poll(() => p.locator('.grupo.camara .g-cnt').filter({ hasText: /1 clip/ }).count(), { timeout: 30_000 }).toBe(2);
    // A path without its beginning is refused in the field, the text kept to mend.
    await campo.fill('Evento/A');
    await campo.press('Enter');
    await p.getByText(t.ruta.relativa).waitFor();
    expect(await campo.inputValue()).toBe('Evento/A');
    await campo.fill('');

    await p.getByRole('radio', { name: t.discursosNo }).click();
    // Through the run the page is sampled every 100 ms: each clip's line and the pill's words and bar.
    await p.evaluate(() => {
      const w = window as never as { __muestras: { clips: Record<string, string>; pildora?: string; barra?: number }[] };
      w.__muestras = [];
      setInterval(() => {
        const clips: Record<string, string> = {};
        for (const f of document.querySelectorAll('#clips .fila-clip')) clips[f.querySelector('.n')?.textContent ?? ''] = f.querySelector('.s')?.textContent ?? '';
        const barra = document.querySelector<HTMLElement>('#pildora .pil-barra > span');
        w.__muestras.push({ clips, pildora: document.querySelector('#pildora .m-texto')?.textContent ?? undefined, barra: barra ? parseFloat(barra.style.width) : undefined });
      }, 100);
    });
    const analizar = p.locator('button.analizar');
    await expect.poll(() => analizar.isEnabled(), { timeout: 30_000 }).toBe(true);
    await analizar.click();
    // No projects folder yet: the picker the bridge cannot show is the page's path dialog.
    const dialogo = p.getByRole('dialog', { name: t.sinCarpetaProyectos });
    await dialogo.getByText(t.ruta.sinPantalla).waitFor();
    const enDialogo = dialogo.getByLabel(t.ruta.etiqueta);
    // It offers the default projects folder in the home, and shows a projects path, not a camera card's, as example.
    expect(await enDialogo.inputValue()).toBe(join(raiz, 'casa', CARPETA_PROYECTOS));
    expect(await enDialogo.getAttribute('placeholder')).toBe(t.ruta.ejemploProyectos);
    // A typed folder that is not there yet is offered to be made, not refused.
    await enDialogo.fill(join(raiz, 'proyectos'));
    await enDialogo.press('Enter');
    await dialogo.getByText(t.ruta.noExiste(join(raiz, 'proyectos'))).waitFor();
    expect(await dialogo.getByText(t.ruta.noHay([join(raiz, 'proyectos')])).count()).toBe(0);
    await dialogo.getByRole('button', { name: t.ruta.crearla }).click();
    await dialogo.waitFor({ state: 'detached' });
    expect(existsSync(join(raiz, 'proyectos'))).toBe(true);
    const dir = join(raiz, 'proyectos', 'Evento');
    await expect.poll(() => existsSync(join(dir, 'proyecto.json')), { timeout: 30_000 }).toBe(true);
    await p.locator('#app.mesa').waitFor({ timeout: 180_000 });
    await p.locator('#pildora[data-listo="si"]').waitFor({ timeout: 180_000 });
    // No clip's progress went back (queued, then under way by a growing figure, then done), and within one phase of
    // the pill its bar never shrank; its words were whole.
    const muestras = await p.evaluate(() => (window as never as { __muestras: { clips: Record<string, string>; pildora?: string; barra?: number }[] }).__muestras);
    const e = t.mesa.clips.estado;
    const rango = (x: string) => (x === e.cola ? 0 : /(\d+)\s?%/.test(x) && x.startsWith(e.analizando(0).split(' ')[0]) ? 1 + Number(/(\d+)\s?%/.exec(x)![1]) / 1000 : 2);
    const atras: string[] = [];
    const visto = new Map<string, number>();
    let fase: string | undefined;
    let barra = 0;
    for (const m of muestras) {
      for (const [n, x] of Object.entries(m.clips)) {
        if (rango(x) < (visto.get(n) ?? 0)) atras.push(`${n}: «${x}» después de ${visto.get(n)}`);
        visto.set(n, Math.max(visto.get(n) ?? 0, rango(x)));
      }
      const ahora = m.pildora?.replace(/\s?\d.*$/, '');
      if (ahora !== fase) [fase, barra] = [ahora, 0];
      if (m.barra !== undefined && m.barra < barra - 0.01) atras.push(`la píldora «${m.pildora}» bajó a ${m.barra} % desde ${barra} %`);
      barra = Math.max(barra, m.barra ?? 0);
    }
    expect(atras).toEqual([]);
    expect(muestras.some((m) => Object.values(m.clips).some((x) => rango(x) > 1))).toBe(true);

    // Exported: the cut ready, the send to Premiere writes its XML, whose "Show" gives the path with a copy button.
    await p.evaluate((d) => (window as never as { __corvelle: { abrir(d: string, paso?: string): void } }).__corvelle.abrir(d, 'revision'), dir);
    await p.locator('button.exportar').click({ timeout: 30_000 });
    const d = p.getByRole('dialog', { name: t.mesa.exportar.titulo });
    await d.locator('button.enviar').click({ timeout: 30_000 });
    await d.locator('.export-aviso.exito').waitFor({ timeout: 60_000 });
    await d.getByRole('button', { name: t.mesa.exportar.mostrarXml }).click();
    const donde = p.getByRole('dialog', { name: t.archivoEn.titulo });
    await donde.waitFor();
    expect(await donde.getByRole('textbox').inputValue()).toMatch(new RegExp(`^${dir}/.+\\.xml$`));
    expect(existsSync(await donde.getByRole('textbox').inputValue())).toBe(true);
    await donde.getByRole('button', { name: t.archivoEn.copiar }).click();
    await donde.getByRole('button', { name: t.archivoEn.copiada }).waitFor();
    await p.keyboard.press('Escape');
    await donde.waitFor({ state: 'detached' });
    expect((await registro()).some((x) => x.nombre === 'abrir/revelar')).toBe(true);
  }, 300_000);

  test('Abrir proyecto… por la ruta: una carpeta vacía dice lo mismo que elegida; el proyecto se abre', async () => {
    await p.keyboard.press('Escape');
    // Ctrl+O, the key the bar shows, opens the path dialog in place of the picker.
    await p.locator('body').press('Control+O');
    const dialogo = p.getByRole('dialog', { name: t.abrir.elegir });
    const campo = dialogo.getByLabel(t.ruta.etiqueta);
    // It asks for one project's folder, as its title says, with a project's folder as example.
    expect(await campo.evaluate((e) => e.tagName)).toBe('INPUT');
    expect(await campo.getAttribute('placeholder')).toBe(t.ruta.ejemploProyecto);
    await campo.fill(join(raiz, 'vacia'));
    await campo.press('Enter');
    await p.getByText(t.abrir.nada.vacia.titulo).waitFor({ timeout: 30_000 });
    // Its "Choose another folder…" is the path dialog again.
    await p.getByRole('button', { name: t.abrir.otra }).click();
    await dialogo.getByLabel(t.ruta.etiqueta).fill(join(raiz, 'proyectos', 'Evento'));
    await dialogo.getByLabel(t.ruta.etiqueta).press('Enter');
    // The project's own screen is still under the sheet: the open has happened once the page says the project was
    // already listed (the folder is read first; a later check's screen would otherwise give way to the project).
    await p.getByText(t.abrir.yaEstaba).waitFor({ timeout: 30_000 });
    await p.locator('#app.mesa, .pantalla.analisis, .corte').first().waitFor({ timeout: 30_000 });
    // The same project through a link to its folder is the one already listed, not a second entry.
    const lista = async () => JSON.parse((await p.evaluate(() => localStorage.getItem('vion.prefs')))!).proyectos as string[];
    const antes = await lista();
    expect(antes).toContain(join(raiz, 'proyectos', 'Evento'));
    symlinkSync(join(raiz, 'proyectos'), join(raiz, 'enlace'));
    await p.getByText(t.abrir.yaEstaba).waitFor({ state: 'detached', timeout: 30_000 });
    await p.locator('body').press('Control+O');
    await dialogo.getByLabel(t.ruta.etiqueta).fill(join(raiz, 'enlace', 'Evento'));
    await dialogo.getByLabel(t.ruta.etiqueta).press('Enter');
    await p.getByText(t.abrir.yaEstaba).waitFor({ timeout: 30_000 });
    expect(await lista()).toEqual(antes);
  });

  test('las teclas del menú Archivo de la página, los ajustes por ruta y la guía en la página', async () => {
    const archivo = p.getByRole('menubar').getByRole('menuitem', { name: t.menu.archivo });
    await archivo.click();
    const menu = p.getByRole('menu');
    const atajos = await menu.locator('.menu-atajo').allTextContents();
    expect(atajos).toEqual(['Ctrl+Alt+N', 'Ctrl+O', 'Ctrl+,', 'Ctrl+Alt+Q']);
    await p.keyboard.press('Escape');
    await p.keyboard.press('Escape');

    await p.locator('body').press('Control+,');
    await p.getByRole('heading', { name: t.preferencias }).waitFor();
    const carpeta = async () => JSON.parse((await p.evaluate(() => localStorage.getItem('vion.prefs')))!).carpetaProyectos as string;
    const campo = p.getByLabel(t.ruta.etiqueta);
    expect(await campo.getAttribute('placeholder')).toBe(t.ruta.ejemploProyectos);
    await campo.fill(join(raiz, 'vacia'));
    await campo.press('Enter');
    await expect.poll(carpeta).toBe(join(raiz, 'vacia'));
    // "Change…" offers the default folder, which is made when used.
    const defecto = join(raiz, 'casa', CARPETA_PROYECTOS);
    await p.getByRole('button', { name: t.cambiar }).click();
    const dialogo = p.getByRole('dialog', { name: t.sinCarpetaProyectos });
    await expect.poll(() => dialogo.getByLabel(t.ruta.etiqueta).inputValue()).toBe(defecto);
    await dialogo.getByLabel(t.ruta.etiqueta).press('Enter');
    await expect.poll(carpeta).toBe(defecto);
    expect(existsSync(defecto)).toBe(true);
    // In the settings' own field a folder not there yet is offered to be made too.
    await campo.fill(join(raiz, 'otros', 'proyectos'));
    await campo.press('Enter');
    await p.getByText(t.ruta.noExiste(join(raiz, 'otros', 'proyectos'))).waitFor();
    await p.getByRole('button', { name: t.ruta.crearla }).click();
    await expect.poll(carpeta).toBe(join(raiz, 'otros', 'proyectos'));
    expect(existsSync(join(raiz, 'otros', 'proyectos'))).toBe(true);

    await p.locator('body').press('Control+Alt+N');
    await p.getByRole('heading', { name: t.nuevoTitulo }).waitFor();

    // Help › Corvelle Guide opens the guide in the page; the help screen's button closes and opens it again.
    await p.getByRole('menubar').getByRole('menuitem', { name: t.menu.ayuda }).click();
    await p.getByRole('menu').getByRole('menuitem', { name: t.menu.guia }).click();
    const guia = p.locator('#guia-texto');
    await guia.getByRole('heading', { name: t.manual.secciones[0].titulo }).waitFor();
    expect(await guia.locator('h3').count()).toBe(t.manual.secciones.length);
    await p.getByRole('button', { name: t.manual.cerrar }).click();
    await guia.waitFor({ state: 'detached' });
    await p.getByRole('button', { name: t.ayuda.abrirGuia }).click();
    await guia.waitFor();
    // The help screen lists the browser's keys.
    expect(await p.locator('#ayuda-atajos kbd').allTextContents()).toEqual(expect.arrayContaining(['Ctrl+Alt+N', 'Ctrl+Alt+Q']));
    expect((await registro()).some((x) => x.nombre === 'abrir/url')).toBe(false);
  });

  // Nothing opens an address without a display: the help's mail, privacy and terms links show it with a copy
  // button (the mail's subject as its message) instead of answering as opened.
  test('los enlaces de la ayuda muestran su dirección para copiarla', async () => {
    await p.locator('#ayuda-atajos').waitFor();
    const d = t.direccionEn;
    const casos = [
      { boton: t.ayuda.porEmail, titulo: d.tituloCorreo, valor: 'soporte@corvelle.invalid', mensaje: /^Subject: Corvelle \S+ · / },
      { boton: t.ayuda.privacidad, titulo: d.titulo, valor: 'https://corvelle.invalid/en/privacy' },
      { boton: t.ayuda.terminos, titulo: d.titulo, valor: 'https://corvelle.invalid/en/terms' },
    ];
    for (const c of casos) {
      const antes = (await registro()).filter((x) => x.nombre === 'abrir/url').length;
      await p.getByRole('button', { name: c.boton, exact: true }).click();
      const dialogo = p.getByRole('dialog', { name: c.titulo });
      await dialogo.waitFor();
      expect((await registro()).filter((x) => x.nombre === 'abrir/url').length).toBe(antes + 1);
      expect(await dialogo.getByRole('textbox', { name: c.titulo }).inputValue()).toBe(c.valor);
      if (c.mensaje) expect(await dialogo.getByRole('textbox', { name: d.mensaje }).inputValue()).toMatch(c.mensaje);
      else expect(await dialogo.getByRole('textbox', { name: d.mensaje }).count()).toBe(0);
      await dialogo.getByRole('button', { name: d.copiar }).click();
      await dialogo.getByRole('button', { name: d.copiada }).waitFor();
      await p.keyboard.press('Escape');
      await dialogo.waitFor({ state: 'detached' });
    }
  });
});
