// Home, the sidebar list, opening folders, project actions and help over the application's own bridge and the
// built engine: projects made by `vion crear` on generated clips, pickers and menus scripted through `__prueba`.
import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { abrirNavegador } from './navegador.ts';
import { abrirPuente, emergentesNativos, HAY_PROGRAMA, PROGRAMA, quitarCarpeta, type Puente } from './corvelle.ts';
import { lineaSiguiente } from './disposicion.ts';

const VION = join(dirname(PROGRAMA), 'vion');
const FFMPEG = join(dirname(PROGRAMA), 'motor', 'ffmpeg', 'ffmpeg');
const CAPTURAS = join(tmpdir(), 'corvelle-capturas');

interface Entrada {
  tipo: string;
  nombre?: string;
  args?: unknown;
}

describe.skipIf(!HAY_PROGRAMA || !existsSync(FFMPEG))('inicio y proyectos sobre el puente de la aplicación', () => {
  let navegador: Browser;
  let puente: Puente;
  let contexto: BrowserContext | undefined;
  let raiz: string;
  let camara: string;
  const token = () => puente.pagina.split('#')[1];
  const prueba = async (que: string, cuerpo: unknown) => {
    const r = await fetch(`${puente.origen}/${token()}/__prueba/${que}`, { method: 'POST', body: JSON.stringify(cuerpo) });
    expect(r.ok).toBe(true);
  };
  const registro = async () => (await (await fetch(`${puente.origen}/${token()}/__prueba/registro`)).json()) as Entrada[];
  const motor = async () => (await registro()).filter((x) => x.tipo === 'motor').map((x) => (x.args as string[])[0]);

  const crear = (nombre: string, carpeta = join(raiz, nombre)) => {
    execFileSync(VION, ['crear', '--proyecto', carpeta, '--nombre', nombre, '--camara', `A=${camara}`], { stdio: 'ignore' });
    return carpeta;
  };

  beforeAll(async () => {
    mkdirSync(CAPTURAS, { recursive: true });
    raiz = mkdtempSync(join(tmpdir(), 'corvelle-inicio-'));
    camara = join(raiz, 'camA');
    mkdirSync(camara);
    execFileSync(FFMPEG, ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc=size=160x90:rate=25', '-t', '1', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', join(camara, 'c1.mp4')]);
    puente = await abrirPuente();
    await emergentesNativos(puente);
    navegador = await abrirNavegador();
  });
  afterAll(async () => {
    await navegador?.close();
    await puente?.cerrar();
    if (raiz) await quitarCarpeta(raiz);
  });
  afterEach(async () => {
    await contexto?.close();
    contexto = undefined;
  });

  async function abrir(extra: Record<string, unknown> = {}): Promise<Page> {
    contexto = await navegador.newContext({ viewport: { width: 1280, height: 800 } });
    const p = await contexto.newPage();
    await p.addInitScript((d) => {
      // The sounds the page plays, by file.
      const w = window as never as { __sonidos: string[]; __eventos: string[] };
      w.__sonidos = [];
      // The bridge's events, each noted once the page's own handler has run.
      w.__eventos = [];
      const Fuente = window.EventSource;
      window.EventSource = class extends Fuente {
        constructor(url: string | URL, o?: EventSourceInit) {
          super(url, o);
          this.addEventListener('message', (m) => setTimeout(() => w.__eventos.push(String(m.data))));
        }
      };
      const tocar = HTMLMediaElement.prototype.play;
      HTMLMediaElement.prototype.play = function (this: HTMLMediaElement) {
        w.__sonidos.push(this.src);
        return tocar.call(this);
      };
      if (sessionStorage.getItem('sembrado')) return;
      sessionStorage.setItem('sembrado', '1');
      localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'es', bienvenida: true, recorridoMesa: true, ...d }));
    }, extra);
    await p.goto(puente.pagina);
    return p;
  }
  /**
   * Opens the first home row's menu and chooses an entry of it, as the shell reports a click. The menu is the one
   * asked for after this click: an earlier one's entries are gone.
   */
  const elegirDelMenu = async (p: Page, texto: string) => {
    const menus = async () => (await registro()).filter((x) => x.nombre === 'menu/emergente');
    const antes = (await menus()).length;
    await p.locator('.reciente .item-mas').first().click();
    let id: string | undefined;
    await expect
      .poll(async () => {
        const m = await menus();
        const buscar = (items: { id?: string; texto?: string; items?: unknown[] }[]): string | undefined => {
          for (const i of items) {
            if (i.texto === texto) return i.id;
            const dentro = i.items && buscar(i.items as never);
            if (dentro) return dentro;
          }
          return undefined;
        };
        id = m.length > antes ? buscar((m.at(-1)!.args as { items: never[] }).items) : undefined;
        return id;
      })
      .toBeTruthy();
    await prueba('evento', { evento: 'menu:elegido', carga: { id } });
  };
  const mensajes = async () => (await registro()).filter((x) => x.nombre === 'dialogo/mensaje').map((x) => (x.args as { texto: string }).texto);
  const irAPaso = (p: Page, dir: string, paso: string) =>
    p.evaluate(([d, x]) => (window as never as { __corvelle: { abrir(d: string, paso?: string): void } }).__corvelle.abrir(d, x), [dir, paso] as const);
  const soltar = async (rutas: string[]) => {
    await prueba('evento', { evento: 'ventana:soltar', carga: { tipo: 'entrar', rutas: [], x: 400, y: 300 } });
    await prueba('evento', { evento: 'ventana:soltar', carga: { tipo: 'soltar', rutas, x: 400, y: 300 } });
  };
  /**
   * A project opens on its workbench (after the analysis standing in for it, if any), which hides the sidebar as it
   * shows; the toggle brings the sidebar back.
   */
  // The project opened: a project no analysis has run on opens on its analysis screen, beside the sidebar; a
  // workbench hides the sidebar, which is shown again for the steps that follow.
  const barraEnSuMesa = async (p: Page, nombre: string) => {
    await p.locator('.proyecto-nombre, .mesa > header .proyecto').filter({ hasText: nombre }).waitFor({ timeout: 45_000 });
    if ((await p.locator('.mesa > header .proyecto').count()) === 0) return;
    expect(await p.locator('.app').getAttribute('class')).toBe('app sin-barra');
    await p.locator('.alternar-barra').click();
  };
  const proyectosGuardados = (p: Page) => p.evaluate(() => (JSON.parse(localStorage.getItem('vion.prefs')!) as { proyectos: string[] }).proyectos);
  const carpetasGuardadas = (p: Page) =>
    p.evaluate(() => (JSON.parse(localStorage.getItem('vion.prefs')!) as { carpetas: { nombre: string; proyectos: string[] }[] }).carpetas);

  test('el diálogo de abrir suma tres proyectos primero y abre el primero; otra vez: «Ya estaba en tu lista»', async () => {
    const a = crear('Uno');
    const b = crear('Dos');
    const c = crear('Tres');
    const p = await abrir();
    await p.getByText('Todavía no hay proyectos. Empieza con uno nuevo.').waitFor();
    await prueba('guion', { 'dialogo/abrir': [[a, b, c], [b]] });
    // Both doors to the picker are named by what they say (the name read out was once their whole tip).
    expect(await p.getByRole('button', { name: 'Abrir proyecto…', exact: true }).count()).toBe(2);
    await p.locator('.barra').getByRole('button', { name: 'Abrir proyecto…', exact: true }).click();
    await p.getByRole('status').filter({ hasText: 'Se sumaron 3 proyectos a tu lista' }).waitFor();
    expect(await proyectosGuardados(p)).toEqual([a, b, c]);
    await barraEnSuMesa(p, 'Uno');
    await p.locator('.barra .abrir-accion').click();
    await p.getByRole('status').filter({ hasText: 'Ya estaba en tu lista' }).waitFor();
    await barraEnSuMesa(p, 'Dos');
    const abiertos = (await registro()).filter((x) => x.nombre === 'dialogo/abrir');
    expect(abiertos[0].args).toMatchObject({ carpeta: true, multiple: true, titulo: 'Elige la carpeta del proyecto' });
    // The next picker starts where the last chosen folders lie.
    expect(abiertos[1].args).toMatchObject({ ruta: raiz });
    await p.getByRole('button', { name: 'Inicio' }).click();
    await p.locator('.reciente').first().waitFor();
    expect(await p.locator('.reciente-nombre').allInnerTexts()).toEqual(['Uno', 'Dos', 'Tres']);
    expect(await p.locator('.reciente-estado').first().innerText()).toBe('Sin analizar');
    await p.screenshot({ path: join(CAPTURAS, 'inicio-lista.png') });
  });

  test('la hoja: parte de un proyecto, una carpeta vacía, un proyecto dañado; las caídas en inicio van al asistente', async () => {
    const boda = crear('Boda');
    const hondo = join(boda, 'x', 'y');
    mkdirSync(hondo, { recursive: true });
    const vacia = join(raiz, 'vacia');
    mkdirSync(vacia);
    const danado = crear('Danado');
    writeFileSync(join(danado, 'proyecto.json'), readFileSync(join(danado, 'proyecto.json'), 'utf8').slice(0, 20));
    const p = await abrir();
    await p.getByText('Todavía no hay proyectos').waitFor();
    await prueba('guion', { 'dialogo/abrir': [[hondo], [vacia], [danado]] });

    await p.locator('.barra .abrir-accion').click();
    await p.getByRole('dialog').getByText('Esta carpeta es parte de un proyecto').waitFor();
    await p.getByRole('button', { name: 'Abrir «Boda»' }).click();
    await barraEnSuMesa(p, 'Boda');
    expect(await proyectosGuardados(p)).toEqual([boda]);

    await p.locator('.barra .abrir-accion').click();
    const alerta = p.getByRole('alertdialog');
    await alerta.getByText('No hay un proyecto aquí').waitFor();
    const mensaje = alerta.getByText('Esta carpeta no es un proyecto de Corvelle y no tiene videos.', { exact: true });
    await mensaje.waitFor();
    // What to do is the message's next line (it sat some 50 px below it, 10 px in, styled as a sidebar button).
    expect(await lineaSiguiente(mensaje, alerta.getByText('Elige la carpeta donde se guardó el proyecto. Si está en un disco externo, revisa que esté conectado.', { exact: true }))).toBeUndefined();
    await expect.poll(() => p.evaluate(() => (window as never as { __sonidos: string[] }).__sonidos.some((x) => /\/error-[^/]*$/.test(x)))).toBe(true);
    await p.keyboard.press('Escape');
    await alerta.waitFor({ state: 'detached' });

    await p.getByRole('button', { name: 'Elegir otra carpeta…' }).count();
    await p.locator('.barra .abrir-accion').click();
    await alerta.getByText('No se pudo abrir el proyecto').waitFor();
    expect(await alerta.locator('.codigo').innerText()).toBe('proyecto_danado');
    expect(await alerta.locator('.linea-accion').count()).toBe(0);
    await alerta.getByRole('button', { name: 'Informar este problema' }).click();
    const soporte = p.locator('#ayuda-soporte');
    await soporte.waitFor();
    expect(await soporte.getAttribute('data-tipo')).toBe('problema');
    expect(await soporte.getAttribute('data-error')).toBeTruthy();

    // Dropped on home, a camera folder goes to the wizard without being inspected.
    await p.getByRole('button', { name: 'Inicio' }).click();
    await p.locator('.hero').waitFor();
    const yaInspecciones = (await motor()).filter((x) => x === 'inspeccionar').length;
    await prueba('evento', { evento: 'ventana:soltar', carga: { tipo: 'entrar', rutas: [], x: 10, y: 10 } });
    await p.locator('.soltar-hero.encima').waitFor();
    await prueba('evento', { evento: 'ventana:soltar', carga: { tipo: 'soltar', rutas: [camara], x: 10, y: 10 } });
    await p.locator('.pantalla h1').filter({ hasText: 'Proyecto nuevo' }).waitFor();
    // The wizard inspects its cameras itself; a drop sorted first would have made a second inspection.
    const inspecciones = async () => (await motor()).filter((x) => x === 'inspeccionar').length;
    await expect.poll(inspecciones).toBeGreaterThan(yaInspecciones);
    await p.waitForTimeout(300);
    expect(await inspecciones()).toBe(yaInspecciones + 1);
  });

  test('carpetas de la barra: nombres, renombrar con doble clic, arrastrar 5 px mueve y 4 px abre', async () => {
    const boda = crear('Fiesta');
    const p = await abrir({ proyectos: [boda] });
    const item = p.locator('.barra .item[data-dir]').first();
    await item.waitFor();
    await p.locator('.nueva-carpeta').click();
    await p.keyboard.press('Enter');
    await p.locator('.nueva-carpeta').click();
    await p.keyboard.press('Enter');
    expect(await p.locator('.carpeta-nombre').allInnerTexts()).toEqual(['Carpeta nueva', 'Carpeta nueva 2']);
    await p.locator('.carpeta-boton').nth(1).dblclick();
    await p.locator('.carpeta-nombre-campo').fill('Bodas');
    await p.keyboard.press('Enter');
    expect(await p.locator('.carpeta-nombre').allInnerTexts()).toEqual(['Carpeta nueva', 'Bodas']);

    // 4 px: a click, the project opens.
    const caja = (await item.boundingBox())!;
    const x = caja.x + 20;
    const y = caja.y + caja.height / 2;
    await p.mouse.move(x, y);
    await p.mouse.down();
    await p.mouse.move(x + 4, y);
    await p.mouse.up();
    await barraEnSuMesa(p, 'Fiesta');
    await p.getByRole('button', { name: 'Inicio' }).click();
    await p.locator('.hero').waitFor();

    // 5 px and onto the folder header: moved, and no click opens it.
    const cab = (await p.locator('.carpeta-cab').nth(1).boundingBox())!;
    await p.mouse.move(x, y);
    await p.mouse.down();
    await p.mouse.move(x + 5, y);
    await p.locator('.fantasma').waitFor();
    await p.mouse.move(cab.x + 30, cab.y + cab.height / 2, { steps: 4 });
    await p.mouse.up();
    await expect.poll(() => carpetasGuardadas(p)).toMatchObject([{ proyectos: [] }, { nombre: 'Bodas', proyectos: [boda] }]);
    await p.waitForTimeout(200);
    expect(await p.locator('.proyecto-nombre, .mesa > header .proyecto').count()).toBe(0);
    await p.screenshot({ path: join(CAPTURAS, 'barra-carpetas.png') });
  });

  test('menú de proyecto: duplicar dos veces, sacar de la carpeta; Ctrl+Retroceso pregunta y elimina sin tocar el material', async () => {
    const boda = crear('Casamiento');
    const hash = () => readFileSync(join(camara, 'c1.mp4')).toString('base64').length;
    const antes = hash();
    const p = await abrir({ proyectos: [boda], carpetas: [{ id: 'f1', nombre: 'Bodas', proyectos: [boda], abierta: true }] });
    const elegir = (texto: string) => elegirDelMenu(p, texto);
    await p.locator('.reciente').first().waitFor();
    await elegir('Duplicar proyecto');
    await barraEnSuMesa(p, 'Casamiento (copia)');
    await p.getByRole('button', { name: 'Inicio' }).click();
    await elegir('Duplicar proyecto');
    await p.locator('.proyecto-nombre, .mesa > header .proyecto').filter({ hasText: 'Casamiento (copia 2)' }).waitFor();
    const copia2 = join(raiz, 'Casamiento (copia 2)');
    expect(await proyectosGuardados(p)).toEqual([boda, copia2, join(raiz, 'Casamiento (copia)')]);
    expect((await carpetasGuardadas(p))[0].proyectos).toEqual([boda, join(raiz, 'Casamiento (copia)'), copia2]);
    expect(existsSync(join(copia2, 'proyecto.json'))).toBe(true);

    // The copy opens on its workbench (or the analysis standing in for it), where the key does nothing; its
    // material step is a project screen, entered once the copy's first analysis has ended.
    await expect
      .poll(
        async () => {
          await p.keyboard.press('Control+1');
          return p.locator('.pantalla.material-paso').count();
        },
        { timeout: 60_000 },
      )
      .toBe(1);
    await p.keyboard.press('Control+Backspace');
    const pregunta = p.getByRole('alertdialog');
    await pregunta.getByText('¿Eliminar «Casamiento (copia 2)»?').waitFor();
    expect(await p.evaluate(() => document.activeElement?.textContent)).toBe('Conservar');
    await p.keyboard.press('Escape');
    await pregunta.waitFor({ state: 'detached' });
    await p.keyboard.press('Control+Backspace');
    await pregunta.getByRole('button', { name: 'Eliminar' }).click();
    await p.locator('.hero').waitFor();
    expect(await proyectosGuardados(p)).toEqual([boda, join(raiz, 'Casamiento (copia)')]);
    expect(existsSync(join(copia2, 'proyecto.json'))).toBe(false);
    expect(hash()).toBe(antes);

    await elegir('Sacar de la carpeta');
    await expect.poll(async () => (await carpetasGuardadas(p))[0].proyectos).toEqual([join(raiz, 'Casamiento (copia)')]);
  });

  test('una carpeta que guarda proyectos de la lista lo dice, y el siguiente selector empieza en ella', async () => {
    const padre = join(raiz, 'Temporada');
    mkdirSync(padre);
    const uno = crear('Uno', join(padre, 'Uno'));
    const dos = crear('Dos', join(padre, 'Dos'));
    const p = await abrir({ proyectos: [uno, dos] });
    await p.locator('.reciente').first().waitFor();
    await prueba('guion', { 'dialogo/abrir': [[padre], []] });
    await p.locator('.barra .abrir-accion').click();
    const hoja = p.getByRole('alertdialog');
    await hoja.getByText('Esta carpeta guarda proyectos').waitFor();
    await hoja.getByText('Aquí hay varios proyectos: elige uno.').waitFor();
    await p.keyboard.press('Escape');
    await hoja.waitFor({ state: 'detached' });
    await p.locator('.barra .abrir-accion').click();
    await expect.poll(async () => (await registro()).filter((x) => x.nombre === 'dialogo/abrir').at(-1)?.args).toMatchObject({ ruta: padre });
    expect(await proyectosGuardados(p)).toEqual([uno, dos]);
  });

  test('«Mover a carpeta» del menú del proyecto lo pone en la carpeta elegida', async () => {
    const dir = crear('Mudanza');
    const p = await abrir({ proyectos: [dir], carpetas: [{ id: 'f1', nombre: 'Bodas', proyectos: [], abierta: true }] });
    await p.locator('.reciente').first().waitFor();
    await elegirDelMenu(p, 'Bodas');
    await expect.poll(() => carpetasGuardadas(p)).toMatchObject([{ nombre: 'Bodas', proyectos: [dir] }]);
  });

  test('videos soltados en la pantalla de un proyecto: «Tiene 2 videos» y crear abre el asistente; bajo una confirmación no se toman', async () => {
    const dos = join(raiz, 'dosVideos');
    mkdirSync(dos);
    for (const n of ['d1.mp4', 'd2.mp4']) copyFileSync(join(camara, 'c1.mp4'), join(dos, n));
    const boda = crear('Pantalla');
    const p = await abrir({ proyectos: [boda] });
    await p.locator('.reciente').first().waitFor();
    await irAPaso(p, boda, 'mesa');
    await p.locator('.proyecto-nombre').filter({ hasText: 'Pantalla' }).waitFor();

    // Under the delete confirmation a drop is neither shown nor read.
    await p.keyboard.press('Control+Backspace');
    const pregunta = p.getByRole('alertdialog');
    await pregunta.getByText('¿Eliminar «Pantalla»?').waitFor();
    const leidas = async () => (await registro()).filter((x) => x.tipo === 'motor' && JSON.stringify(x.args).includes(dos)).length;
    await prueba('evento', { evento: 'ventana:soltar', carga: { tipo: 'entrar', rutas: [], x: 400, y: 300 } });
    await prueba('evento', { evento: 'ventana:soltar', carga: { tipo: 'soltar', rutas: [dos], x: 400, y: 300 } });
    await expect.poll(() => p.evaluate((d) => (window as never as { __eventos: string[] }).__eventos.some((x) => x.includes('"soltar"') && x.includes(d)), dos)).toBe(true);
    await p.keyboard.press('Escape');
    await pregunta.waitFor({ state: 'detached' });
    expect(await leidas()).toBe(0);
    expect(await p.getByText('Estas carpetas no son proyectos').count() + (await p.getByText('Esta carpeta no es un proyecto').count())).toBe(0);

    await soltar([dos]);
    const hoja = p.getByRole('dialog');
    await hoja.getByText('Esta carpeta no es un proyecto').waitFor();
    await hoja.getByText('Tiene 2 videos. Puedes empezar un proyecto con ellos: la carpeta entra como la primera cámara.').waitFor();
    expect(await leidas()).toBeGreaterThan(0);
    await hoja.getByRole('button', { name: 'Crear un proyecto nuevo con estos videos' }).click();
    await p.locator('.pantalla h1').filter({ hasText: 'Proyecto nuevo' }).waitFor();
    expect(await proyectosGuardados(p)).toEqual([boda]);
  });

  test('con un trabajo de afuera sobre el proyecto, eliminar y duplicar dicen por qué y la lista queda igual', async () => {
    const dir = crear('Tomado');
    const p = await abrir({ proyectos: [dir] });
    await p.locator('.reciente').first().waitFor();
    const espera = spawn(VION, ['_espera', '--proyecto', dir], { stdio: 'ignore' });
    try {
      // Held once the engine records its job as running.
      await expect
        .poll(() => (JSON.parse(execFileSync(VION, ['estado', '--proyecto', dir], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim().split('\n').find((l) => l.includes('"resultado"')) ?? '{}') as { trabajo?: { comando?: string; estado?: string } }).trabajo)
        .toMatchObject({ comando: '_espera', estado: 'corriendo' });
      await elegirDelMenu(p, 'Duplicar proyecto');
      await expect.poll(mensajes).toEqual(['No se pudo duplicar el proyecto.\n\nEste proyecto ya se está procesando.']);
      await elegirDelMenu(p, 'Eliminar proyecto…');
      await p.getByRole('alertdialog').getByRole('button', { name: 'Eliminar' }).click();
      await expect.poll(async () => (await mensajes()).length).toBe(2);
      expect((await mensajes())[1]).toBe('No se pudo eliminar el proyecto.\n\nEste proyecto ya se está procesando.');
      expect(await proyectosGuardados(p)).toEqual([dir]);
      expect(existsSync(join(dir, 'proyecto.json'))).toBe(true);
      expect(existsSync(join(raiz, 'Tomado (copia)'))).toBe(false);
    } finally {
      espera.kill('SIGTERM');
    }
  });

  test('una carpeta de proyecto renombrada: «¿Se movió la carpeta?», y «Quitarlo de la lista» no borra nada', async () => {
    const dir = crear('Movido');
    const otro = join(raiz, 'Movido renombrado');
    renameSync(dir, otro);
    const p = await abrir({ proyectos: [dir] });
    await p.locator('.reciente').first().waitFor();
    await irAPaso(p, dir, 'material');
    await p.getByRole('heading', { name: '¿Se movió la carpeta?' }).waitFor();
    const pantalla = p.locator('.pantalla.error-proyecto');
    expect(await lineaSiguiente(pantalla.locator('.mensaje'), pantalla.getByText('Si la moviste, ábrela desde donde está ahora.', { exact: true }))).toBeUndefined();
    await p.getByRole('button', { name: 'Quitarlo de la lista' }).click();
    const pregunta = p.getByRole('alertdialog');
    await pregunta.getByText('¿Quitar «Movido» de la lista?').waitFor();
    await pregunta.getByRole('button', { name: 'Quitar de la lista' }).click();
    await expect.poll(() => proyectosGuardados(p)).toEqual([]);
    await p.getByText('Todavía no hay proyectos. Empieza con uno nuevo.').waitFor();
    expect(existsSync(join(otro, 'proyecto.json'))).toBe(true);
    expect(existsSync(join(camara, 'c1.mp4'))).toBe(true);
    expect((await registro()).filter((x) => x.tipo === 'motor' && (x.args as string[])[0] === 'descartar' && (x.args as string[]).includes(dir))).toHaveLength(0);
  });

  test('un proyecto.json dañado: la vista de error con el mensaje del motor, tres botones y el sonido de error; arreglado, «Reintentar» abre el proyecto', async () => {
    const dir = crear('Roto');
    const json = join(dir, 'proyecto.json');
    const sano = readFileSync(json, 'utf8');
    writeFileSync(json, sano.slice(0, 25));
    const p = await abrir({ proyectos: [dir] });
    await p.locator('.reciente').first().waitFor();
    await irAPaso(p, dir, 'material');
    await p.getByRole('heading', { name: 'Proyecto dañado' }).waitFor();
    await p.getByText('No pudimos leer este proyecto. Tus videos y lo ya exportado no se tocaron: el archivo del proyecto está dañado.').waitFor();
    const botones = p.locator('.pantalla button.boton');
    expect(await botones.allTextContents()).toEqual(['Informar este problema', 'Reintentar', 'Quitarlo de la lista']);
    await expect.poll(() => p.evaluate(() => (window as never as { __sonidos: string[] }).__sonidos.some((x) => /\/error-[^/]*$/.test(x)))).toBe(true);
    writeFileSync(json, sano);
    await p.getByRole('button', { name: 'Reintentar' }).click();
    await p.getByRole('heading', { name: 'Proyecto dañado' }).waitFor({ state: 'detached' });
    await p.locator('.proyecto-nombre').filter({ hasText: 'Roto' }).waitFor();
    expect(await proyectosGuardados(p)).toEqual([dir]);
  });

  test('corvelle.prueba.romper: la pantalla de fallo; su correo lleva el informe del motor; la próxima carga funciona', async () => {
    const p = await abrir();
    await p.getByRole('button', { name: 'Inicio' }).waitFor();
    // Set by the next document itself: a write made just before a reload can be lost when the reload swaps the
    // page's process, and the page then loads whole.
    const romper = await p.addInitScript(() => localStorage.setItem('corvelle.prueba.romper', '1'));
    await p.reload();
    await p.getByText('Esta pantalla tuvo un problema').waitFor();
    await romper.dispose();
    expect(await p.evaluate(() => localStorage.getItem('corvelle.prueba.romper'))).toBeNull();
    await p.getByRole('button', { name: 'Enviar informe' }).click();
    let correo: URL | undefined;
    await expect
      .poll(async () => {
        const u = (await registro()).filter((x) => x.nombre === 'abrir/url').map((x) => (x.args as { url: string }).url).find((x) => x.startsWith('mailto:'));
        correo = u ? new URL(u) : undefined;
        return !!correo;
      })
      .toBe(true);
    expect(correo!.searchParams.get('subject')).toMatch(/^Corvelle \S+ · Fallo de la interfaz: Error: Error de prueba/);
    const motorDice = (JSON.parse(execFileSync(VION, ['informe'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).split('\n').find((l) => l.includes('"resultado"'))!) as { texto: string }).texto;
    expect(correo!.searchParams.get('body')).toContain(motorDice.split('\n')[0]);
    // No mail opens without a display: the page shows the address, and the report to copy.
    const mostrado = p.getByRole('dialog', { name: 'La dirección de correo' });
    await mostrado.waitFor();
    expect(await mostrado.getByRole('textbox', { name: 'El mensaje' }).inputValue()).toContain(motorDice.split('\n')[0]);
    await p.keyboard.press('Escape');
    await mostrado.waitFor({ state: 'detached' });
    await p.getByRole('button', { name: 'Volver al inicio' }).click();
    await p.reload();
    await p.getByRole('button', { name: 'Inicio' }).waitFor();
    expect(await p.getByText('Esta pantalla tuvo un problema').count()).toBe(0);
  });

  test('ayuda: «Buscar actualizaciones» dos veces busca dos veces y dice que esta versión no tiene canal', async () => {
    const p = await abrir();
    await p.locator('.barra .pie').getByRole('button', { name: 'Ayuda' }).click();
    const boton = p.getByRole('button', { name: 'Buscar actualizaciones' });
    await boton.waitFor();
    const buscadas = async () => (await registro()).filter((x) => x.nombre === 'actualizador/buscar').length;
    // The page's own check at its start comes first (late on a busy machine): counted from after it.
    await expect.poll(buscadas).toBeGreaterThan(0);
    const antes = await buscadas();
    await boton.click();
    await p.getByText('Esta versión de Corvelle no tiene canal de actualizaciones: no se actualiza sola.').waitFor();
    await boton.click();
    await expect.poll(buscadas).toBe(antes + 2);
    expect(await p.getByText('Tienes la última versión').count()).toBe(0);
    await p.getByRole('button', { name: 'Escribir por email' }).click();
    await expect
      .poll(async () => (await registro()).filter((x) => x.nombre === 'abrir/url').map((x) => JSON.stringify(x.args)))
      .toEqual(expect.arrayContaining([expect.stringContaining('subject=Corvelle%20')]));
  });

  test('ajustes: una carpeta de proyectos de solo lectura se rechaza al elegirla, con su nombre, a la vista y otro lugar para elegir', async () => {
    // A folder nobody can write into, root included: a read-only mount where the machine allows one, else the kernel's.
    const montada = join(raiz, 'solo-lectura');
    mkdirSync(montada);
    let soloLectura = '/sys';
    try {
      execFileSync('mount', ['-t', 'tmpfs', '-o', 'ro', 'corvelle-prueba', montada], { stdio: 'ignore' });
      soloLectura = montada;
    } catch {
      // no mounts here
    }
    const buena = join(raiz, 'proyectos-buenos');
    mkdirSync(buena);
    try {
      for (const tamano of [1, 1.15]) {
        const p = await abrir({ tamano, carpetaProyectos: camara });
        await p.getByRole('button', { name: 'Preferencias' }).click();
        await prueba('guion', { 'dialogo/abrir': [[soloLectura], [buena]] });
        await p.getByRole('button', { name: 'Cambiar…' }).click();
        const aviso = p.locator('.solo-lectura[role="alert"]');
        await aviso.getByText(`«${soloLectura}» es de solo lectura: Corvelle no puede guardar proyectos ahí.`).waitFor();
        // In view, whole, and the folder was not taken.
        const caja = (await aviso.boundingBox())!;
        const alto = await p.evaluate(() => window.innerHeight);
        expect(caja.y).toBeGreaterThanOrEqual(0);
        expect(caja.y + caja.height).toBeLessThanOrEqual(alto);
        expect(JSON.parse((await p.evaluate(() => localStorage.getItem('vion.prefs')))!).carpetaProyectos).toBe(camara);
        await aviso.getByRole('button', { name: 'Elegir otro lugar…' }).click();
        await aviso.waitFor({ state: 'detached' });
        await expect.poll(async () => JSON.parse((await p.evaluate(() => localStorage.getItem('vion.prefs')))!).carpetaProyectos).toBe(buena);
        await contexto!.close();
        contexto = undefined;
      }
    } finally {
      if (soloLectura === montada) execFileSync('umount', [montada], { stdio: 'ignore' });
    }
  });
});
