// The new-project wizard over the application's bridge and the built engine: generated cameras, loose clips and a
// recorder dropped on the window, the questions, Analyze and what `crear` wrote.
import { execFileSync } from 'node:child_process';
import { closeSync, existsSync, linkSync, mkdirSync, mkdtempSync, openSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { abrirNavegador } from './navegador.ts';
import { abrirPuente, HAY_PROGRAMA, PROGRAMA, type Puente } from './corvelle.ts';
import { motorEn } from './evento.ts';

const FFMPEG = join(dirname(PROGRAMA), 'motor', 'ffmpeg', 'ffmpeg');
const CAPTURAS = join(tmpdir(), 'corvelle-capturas');

describe.skipIf(!HAY_PROGRAMA || !existsSync(FFMPEG))('asistente de proyecto nuevo sobre el puente de la aplicación', () => {
  let navegador: Browser;
  let puente: Puente;
  let contexto: BrowserContext | undefined;
  let raiz: string;
  let evento: string;
  /** The listing command lands with the media commands of the application; without it there is nothing to drop. */
  let hayListado = false;
  const token = () => puente.pagina.split('#')[1];
  const prueba = async (que: string, cuerpo: unknown) => {
    const r = await fetch(`${puente.origen}/${token()}/__prueba/${que}`, { method: 'POST', body: JSON.stringify(cuerpo) });
    expect(r.ok).toBe(true);
  };
  const registro = async () => (await (await fetch(`${puente.origen}/${token()}/__prueba/registro`)).json()) as { tipo: string; args?: unknown; trabajo?: boolean }[];
  const clip = (ruta: string) => {
    mkdirSync(dirname(ruta), { recursive: true });
    execFileSync(FFMPEG, ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc=size=160x90:rate=25', '-f', 'lavfi', '-i', 'sine=frequency=440', '-t', '1', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', ruta]);
  };
  const wav = (ruta: string) => {
    mkdirSync(dirname(ruta), { recursive: true });
    execFileSync(FFMPEG, ['-v', 'error', '-f', 'lavfi', '-i', 'sine=frequency=300:duration=1', ruta]);
  };

  beforeAll(async () => {
    mkdirSync(CAPTURAS, { recursive: true });
    raiz = mkdtempSync(join(tmpdir(), 'corvelle-nuevo-'));
    evento = join(raiz, 'Evento');
    for (const c of ['A', 'B', 'C']) clip(join(evento, c, `${c}1.mp4`));
    clip(join(evento, 's1.mp4'));
    clip(join(evento, 's2.mp4'));
    wav(join(evento, 'ZOOM0001', 'FOLDER01', 'ZOOM0001_Tr1.WAV'));
    wav(join(evento, 'ZOOM0001', 'FOLDER01', 'ZOOM0001_Tr2.WAV'));
    mkdirSync(join(raiz, 'proyectos'));
    puente = await abrirPuente();
    const r = (await (
      await fetch(`${puente.origen}/${token()}/__puente/listar_soltado`, { method: 'POST', body: JSON.stringify({ rutas: [evento], exts: ['.mp4'], fotos: [], token: 1 }) })
    ).json()) as { ok?: unknown; error?: string };
    hayListado = r.ok !== undefined;
    navegador = await abrirNavegador();
  });
  afterAll(async () => {
    await navegador?.close();
    await puente?.cerrar();
  });
  afterEach(async () => {
    await contexto?.close();
    contexto = undefined;
  });

  async function abrir(extra: Record<string, unknown> = {}): Promise<Page> {
    contexto = await navegador.newContext({ viewport: { width: 1280, height: 900 }, deviceScaleFactor: 2 });
    const p = await contexto.newPage();
    await p.addInitScript((d) => {
      if (sessionStorage.getItem('sembrado')) return;
      sessionStorage.setItem('sembrado', '1');
      localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'es', bienvenida: true, recorridoApp: true, ...d }));
    }, extra);
    await p.goto(puente.pagina);
    await p.getByRole('button', { name: 'Nuevo proyecto' }).first().click();
    await p.getByRole('heading', { name: 'Proyecto nuevo' }).waitFor();
    return p;
  }
  /** A drop at a point of the page, in the physical pixels the window reports. */
  const soltar = (rutas: string[]) => prueba('evento', { evento: 'ventana:soltar', carga: { tipo: 'soltar', rutas, x: 400 * 2, y: 300 * 2 } });
  /** Names the dropped footage's project, says it has no speeches and analyses it: the project screen opens. */
  async function analizarSinDiscursos(p: Page, nombre: string, cabecera = '.proyecto-cab, .mesa > header .proyecto', espera?: number) {
    await p.getByLabel('Nombre del proyecto').fill(nombre);
    await p.getByRole('radio', { name: 'No, no hay discursos' }).click();
    const analizar = p.locator('button.analizar');
    await expect.poll(() => analizar.isEnabled(), espera ? { timeout: espera } : {}).toBe(true);
    await analizar.click();
    // The new project opens on its analysis (with the project header) or, once its table is out, its workbench.
    await p.locator(cabecera).first().waitFor({ timeout: 60_000 });
  }

  test('un evento soltado: cuatro cámaras y un micrófono; Analizar crea el proyecto y arranca el análisis', async (ctx) => {
    if (!hayListado) ctx.skip();
    const proyectos = join(raiz, 'proyectos');
    const p = await abrir();
    await prueba('guion', { 'dialogo/abrir': [[proyectos]] });
    await soltar([evento]);
    await p.getByText('4 cámaras, 1 micrófono').waitFor();
    await p.getByText('2 videos sueltos en la raíz, como una cámara aparte').waitFor();
    await p.locator('.grupo.camara .g-cnt').filter({ hasText: '1 clip' }).first().waitFor();
    await p.getByRole('radio', { name: 'No, no hay discursos' }).click();
    await p.getByText(/tiempo estimado/).first().waitFor();
    const nombre = p.getByLabel('Nombre del proyecto');
    expect(await nombre.getAttribute('placeholder')).toBe('Evento');
    await p.screenshot({ path: join(CAPTURAS, 'nuevo-soltado.png') });
    const analizar = p.locator('button.analizar');
    await expect.poll(() => analizar.isEnabled()).toBe(true);
    await analizar.click();
    // The project opens on its analysis; these one-second clips can be analysed before the page is looked at
    // again, and then the project header is the workbench's.
    await p.locator('.proyecto-nombre, .mesa > header .proyecto').filter({ hasText: 'Evento' }).waitFor();
    const dir = join(proyectos, 'Evento');
    const rec = JSON.parse(readFileSync(join(dir, 'proyecto.json'), 'utf8')) as { camaras: { carpeta: string; archivos?: string[] }[]; audio?: string; audio_archivos?: unknown };
    expect(rec.camaras.map((c) => c.carpeta).sort()).toEqual([evento, join(evento, 'A'), join(evento, 'B'), join(evento, 'C')].sort());
    expect(rec.camaras.find((c) => c.carpeta === evento)?.archivos?.sort()).toEqual([join(evento, 's1.mp4'), join(evento, 's2.mp4')]);
    expect(rec.audio).toBe(join(evento, 'ZOOM0001'));
    expect(rec.audio_archivos ?? null).toBeNull();
    // The project's own crear, then its analysis job once the root has its status.
    const de = (x: { tipo: string; args?: unknown }, orden: string) => x.tipo === 'motor' && (x.args as string[])[0] === orden && (x.args as string[]).includes(dir);
    await expect.poll(async () => (await registro()).some((x) => x.trabajo && de(x, 'analizar')), { timeout: 30_000 }).toBe(true);
    const log = await registro();
    expect(log.findIndex((x) => x.trabajo && de(x, 'analizar'))).toBeGreaterThan(log.findIndex((x) => de(x, 'crear')));
    expect(JSON.parse((await p.evaluate(() => localStorage.getItem('vion.prefs')))!).proyectos[0]).toBe(dir);
  });

  test('grabadoras soltadas cada una como su carpeta, junto a las cámaras: el proyecto las oye todas, los mismos nombres de archivo incluidos', async (ctx) => {
    if (!hayListado) ctx.skip();
    const proyectos = join(raiz, 'proyectos');
    const boda = join(raiz, 'Boda hermanas');
    const camaras = ['Cam A', 'Cam B', 'Cam C', 'Cam D'].map((c) => join(boda, c));
    for (const c of camaras) clip(join(c, 'C0001.mp4'));
    const lav1 = join(boda, 'Lav 1 (best man)'), lav2 = join(boda, 'Lav 2 (maid of honour)'), sala = join(boda, 'Sala');
    const grabaciones = [join(lav1, 'TASCAM_0001.WAV'), join(lav2, 'TASCAM_0001.WAV'), join(sala, 'ROOM0001.WAV')];
    for (const g of grabaciones) wav(g);
    const p = await abrir();
    await prueba('guion', { 'dialogo/abrir': [[proyectos]] });
    await soltar([...camaras, lav1, lav2, sala]);
    await p.getByText('4 cámaras, 3 micrófonos').waitFor();
    await analizarSinDiscursos(p, 'Boda hermanas');
    const rec = JSON.parse(readFileSync(join(proyectos, 'Boda hermanas', 'proyecto.json'), 'utf8')) as { audio?: string; audio_archivos?: string[] };
    expect(rec.audio).toBe(lav1);
    expect([...(rec.audio_archivos ?? [])].sort()).toEqual([...grabaciones].sort());
  });

  test('nombres: ".." cae en "--", un nombre repetido toma " 2"; un nombre de cámara pierde sus "="', async (ctx) => {
    if (!hayListado) ctx.skip();
    const proyectos = join(raiz, 'nombres');
    mkdirSync(proyectos);
    for (const [nombre, carpeta] of [
      ['..', '--'],
      ['Boda', 'Boda'],
      ['Boda', 'Boda 2'],
    ]) {
      const p = await abrir({ carpetaProyectos: proyectos });
      await soltar([join(evento, 'A')]);
      const cam = p.locator('.nombre-camara').first();
      await cam.waitFor();
      await cam.fill('a=b==c');
      expect(await cam.inputValue()).toBe('abc');
      await analizarSinDiscursos(p, nombre);
      expect(existsSync(join(proyectos, carpeta, 'proyecto.json'))).toBe(true);
      await contexto!.close();
      contexto = undefined;
    }
  });

  test('nombres que empiezan con un guion: la cámara «- CAM 1 -», el micrófono «-Grabadora-» y el proyecto «-Boda-» llegan al motor tal cual', async (ctx) => {
    if (!hayListado) ctx.skip();
    const guiones = join(raiz, 'guiones');
    const cam = join(guiones, '- CAM 1 -');
    const mic = join(guiones, '-Grabadora-');
    clip(join(cam, 'C1.mp4'));
    wav(join(mic, 'ZOOM0001_Tr1.WAV'));
    const proyectos = join(raiz, 'conguion');
    mkdirSync(proyectos);
    const p = await abrir({ carpetaProyectos: proyectos });
    await soltar([cam, mic]);
    await p.getByText('1 cámara, 1 micrófono').waitFor();
    await analizarSinDiscursos(p, '-Boda-');
    const rec = JSON.parse(readFileSync(join(proyectos, '-Boda-', 'proyecto.json'), 'utf8')) as { nombre: string; camaras: { nombre: string; carpeta: string }[]; audio?: string };
    expect(rec.nombre).toBe('-Boda-');
    expect(rec.camaras).toEqual([{ nombre: '- CAM 1 -', carpeta: cam }]);
    expect(rec.audio).toBe(mic);
    expect(await p.locator('.error-crear').count()).toBe(0);
  });

  test('una carpeta vacía: sin videos, Analizar apagado; un crear que falla deja el formulario y nada en la lista', async (ctx) => {
    if (!hayListado) ctx.skip();
    const vacia = join(raiz, 'vacia');
    mkdirSync(vacia);
    const archivo = join(raiz, 'no-es-carpeta');
    writeFileSync(archivo, 'x');
    const p = await abrir({ carpetaProyectos: archivo });
    await soltar([vacia]);
    await p.getByText('No hay videos en esta carpeta').waitFor();
    await p.getByText('Suelta al menos una carpeta con videos.').waitFor();
    expect(await p.locator('button.analizar').isDisabled()).toBe(true);
    await soltar([join(evento, 'B')]);
    await p.locator('.grupo.camara .g-cnt').filter({ hasText: '1 clip' }).waitFor();
    await p.getByLabel('Nombre del proyecto').fill('Falla');
    await p.getByRole('radio', { name: 'Sí, hay discursos grabados' }).click();
    await p.locator('button.analizar').click();
    const alerta = p.locator('.error-crear');
    await alerta.getByText('Tu material no se tocó.').waitFor();
    await alerta.getByRole('button', { name: 'Volver a intentar' }).waitFor();
    await alerta.getByRole('button', { name: 'Informar este problema' }).waitFor();
    expect(await p.getByLabel('Nombre del proyecto').inputValue()).toBe('Falla');
    expect(JSON.parse((await p.evaluate(() => localStorage.getItem('vion.prefs')))!).proyectos ?? []).toEqual([]);
    expect((await registro()).some((x) => x.tipo === 'motor' && x.trabajo && (x.args as string[]).includes(join(archivo, 'Falla')))).toBe(false);
  });

  test('carpetas que no cuentan: una que no existe se rechaza al momento; vacías o de documentos no son cámaras ni estiman', async (ctx) => {
    if (!hayListado) ctx.skip();
    const vacia = join(raiz, 'sin-nada');
    const papeles = join(raiz, 'papeles');
    mkdirSync(vacia);
    mkdirSync(papeles);
    writeFileSync(join(papeles, 'contrato.pdf'), 'x');
    writeFileSync(join(papeles, 'notas.txt'), 'x');
    const falta = join(raiz, 'no_existe');
    const p = await abrir();
    await soltar([falta]);
    await p.getByText(`Esa carpeta no existe: ${falta}`).waitFor();
    expect(await p.locator('.grupo.camara').count()).toBe(0);
    await soltar([vacia, papeles]);
    await expect.poll(() => p.locator('.grupo.camara .ruta').filter({ hasText: 'No hay videos en esta carpeta' }).count()).toBe(2);
    await p.getByRole('radio', { name: 'No, no hay discursos' }).click();
    // Neither is counted in the header, nothing is estimated and nothing keeps spinning.
    expect(await p.locator('.grupos-soltados').innerText()).toBe('');
    expect(await p.locator('.grupos-cab .girando').count()).toBe(0);
    expect(await p.getByText(/tiempo estimado/i).count()).toBe(0);
    // With footage the count and the estimate come, the estimate as a sentence of its own.
    await soltar([join(evento, 'A')]);
    await p.locator('.grupos-soltados').filter({ hasText: /^1 cámara$/ }).waitFor();
    await p.getByText(/de siempre\. Tiempo estimado/).waitFor();
  });

  test('una carpeta vacía soltada junto a otras no se suma en silencio: el aviso dice cuál y por qué', async (ctx) => {
    if (!hayListado) ctx.skip();
    const vacia = join(raiz, 'tarjeta-vacia');
    mkdirSync(vacia);
    const p = await abrir();
    await soltar([join(evento, 'A'), vacia]);
    await p.locator('.grupo.camara .g-cnt').filter({ hasText: '1 clip' }).waitFor();
    const aviso = p.locator('.problema[role="alert"]');
    await aviso.getByText(`No se sumó ${vacia}: no tiene videos`).waitFor();
    await aviso.getByText('Lo demás se sumó. Si los videos están en otra carpeta, suéltala o elígela.').waitFor();
    expect(await p.locator('.grupo.camara').count()).toBe(1);
  });

  test('lo elegido con el selector no se dice soltado', async (ctx) => {
    if (!hayListado) ctx.skip();
    const p = await abrir();
    await prueba('guion', { 'dialogo/abrir': [[evento]] });
    await p.getByRole('button', { name: 'Elegir carpetas…' }).first().click();
    await p.getByText('4 cámaras, 1 micrófono').waitFor();
    await p.getByText('Los encontramos en tus carpetas. Quita lo que no sea de un micrófono.').waitFor();
    expect(await p.getByText(/soltaste/i).count()).toBe(0);
    await prueba('guion', { 'dialogo/abrir': [['/']] });
    await p.locator('button.soltar-mas').click();
    await p.getByText('Elegiste un disco entero: elige las carpetas del proyecto.').waitFor();
  });

  test('lo que no se suma: "/" es un disco entero, 20.001 videos vacíos son demasiado', async (ctx) => {
    if (!hayListado) ctx.skip();
    const p = await abrir();
    await soltar(['/']);
    await p.getByText('Soltaste un disco entero: elige las carpetas del proyecto.').waitFor();
    const mucho = join(raiz, 'mucho');
    mkdirSync(mucho);
    try {
      for (let i = 0; i <= 20_000; i++) closeSync(openSync(join(mucho, `v${i}.mp4`), 'w'));
      await soltar([mucho]);
      await p.getByText('Soltaste demasiado: elige las carpetas del proyecto.').waitFor({ timeout: 30_000 });
      expect(await p.locator('.grupo.camara').count()).toBe(0);
    } finally {
      rmSync(mucho, { recursive: true, force: true });
    }
  });

  test('un proyecto quitado de la lista y hecho otra vez con el mismo nombre va a "Boda 2"; el viejo queda igual', { timeout: 240_000 }, async (ctx) => {
    if (!hayListado) ctx.skip();
    const proyectos = join(raiz, 'rehecho');
    mkdirSync(proyectos);
    const hacer = async (cabecera: string) => {
      const p = await abrir({ carpetaProyectos: proyectos });
      await soltar([join(evento, 'C')]);
      await p.locator('.grupo.camara .g-cnt').filter({ hasText: '1 clip' }).waitFor();
      await analizarSinDiscursos(p, 'Boda', cabecera);
      await contexto!.close();
      contexto = undefined;
    };
    // The first project's own analysis writes its record too. The page stays until the workbench shows, so the
    // job has surely started (a close right after the project opens could leave it about to start, unseen), and the
    // record is read once that job has left.
    await hacer('.mesa > header .proyecto');
    await expect.poll(() => motorEn(join(proyectos, 'Boda')), { timeout: 120_000 }).toBe(false);
    const viejo = readFileSync(join(proyectos, 'Boda', 'proyecto.json'));
    // A fresh page starts with an empty list: the first project is no longer listed.
    await hacer('.proyecto-cab, .mesa > header .proyecto');
    expect(existsSync(join(proyectos, 'Boda 2', 'proyecto.json'))).toBe(true);
    expect(readFileSync(join(proyectos, 'Boda', 'proyecto.json')).equals(viejo)).toBe(true);
  });

  test('una carpeta con el timeline.xml y la mesa.json del usuario no se toma: el proyecto va a "Boda 2" y lo suyo queda igual', { timeout: 240_000 }, async (ctx) => {
    if (!hayListado) ctx.skip();
    const proyectos = join(raiz, 'suyos');
    const suya = join(proyectos, 'Boda');
    mkdirSync(suya, { recursive: true });
    writeFileSync(join(suya, 'timeline.xml'), '<xmeml>el corte del año pasado</xmeml>');
    writeFileSync(join(suya, 'mesa.json'), '{"mio": true}');
    const p = await abrir({ carpetaProyectos: proyectos });
    await soltar([join(evento, 'C')]);
    await p.locator('.grupo.camara .g-cnt').filter({ hasText: '1 clip' }).waitFor();
    await analizarSinDiscursos(p, 'Boda');
    expect(existsSync(join(proyectos, 'Boda 2', 'proyecto.json'))).toBe(true);
    expect(existsSync(join(suya, 'proyecto.json'))).toBe(false);
    expect(readFileSync(join(suya, 'timeline.xml'), 'utf8')).toBe('<xmeml>el corte del año pasado</xmeml>');
    expect(readFileSync(join(suya, 'mesa.json'), 'utf8')).toBe('{"mio": true}');
    expect(JSON.parse((await p.evaluate(() => localStorage.getItem('vion.prefs')))!).proyectos[0]).toBe(join(proyectos, 'Boda 2'));
  });

  test('una carpeta de cámara cuyo nombre no es UTF-8 se lista con sus clips y su material, y crear la recibe tal cual', async (ctx) => {
    if (!hayListado) ctx.skip();
    const tarjetas = join(raiz, 'tarjetas');
    clip(join(tarjetas, 'A', 'A1.mp4'));
    // "cámara calle" as a Latin-1 system names it: its byte 0xE1 is no UTF-8; the page holds it as "\udce1".
    const bytes = Buffer.concat([Buffer.from(`${tarjetas}/c`), Buffer.from([0xe1]), Buffer.from('mara calle')]);
    mkdirSync(bytes);
    for (const n of ['B1.mp4', 'B2.mp4']) {
      clip(join(tarjetas, n));
      renameSync(join(tarjetas, n), Buffer.concat([bytes, Buffer.from(`/${n}`)]));
    }
    const calle = `${tarjetas}/c\udce1mara calle`;
    const proyectos = join(raiz, 'latin1');
    mkdirSync(proyectos);
    const p = await abrir({ carpetaProyectos: proyectos });
    await soltar([tarjetas]);
    await p.locator('.grupos-soltados').filter({ hasText: /^2 cámaras$/ }).waitFor();
    await p.locator('.grupo.camara .g-cnt').filter({ hasText: '2 clips' }).waitFor();
    // The footage counts all three clips, and its length theirs (each clip lasts a second).
    await p.getByText('3 videos · 3 s de video').waitFor();
    await analizarSinDiscursos(p, 'Calle');
    const rec = JSON.parse(readFileSync(join(proyectos, 'Calle', 'proyecto.json'), 'utf8')) as { camaras: { carpeta: string }[] };
    expect(rec.camaras.map((c) => c.carpeta).sort()).toEqual([join(tarjetas, 'A'), calle].sort());
  });

  test('2.000 clips soltados como archivos: la selección larga llega al motor entera y el proyecto los lista todos', async (ctx) => {
    if (!hayListado) ctx.skip();
    const copias = join(raiz, 'copias');
    mkdirSync(copias);
    const rutas: string[] = [];
    for (let i = 0; i < 2000; i++) {
      const r = join(copias, `${'clip-de-la-ceremonia-en-la-iglesia-camara-principal-'.slice(0, 54)}${String(i).padStart(4, '0')}.mp4`);
      linkSync(join(evento, 'A', 'A1.mp4'), r);
      rutas.push(r);
    }
    const proyectos = join(raiz, 'dosmil');
    mkdirSync(proyectos);
    const p = await abrir({ carpetaProyectos: proyectos });
    await soltar(rutas);
    await p.locator('.grupo.camara .g-cnt').filter({ hasText: /2\.000 clips/ }).waitFor({ timeout: 60_000 });
    await analizarSinDiscursos(p, 'Copias', undefined, 60_000);
    const rec = JSON.parse(readFileSync(join(proyectos, 'Copias', 'proyecto.json'), 'utf8')) as { camaras: { carpeta: string; archivos?: string[] }[] };
    expect(rec.camaras).toHaveLength(1);
    expect(rec.camaras[0].archivos?.length).toBe(2000);
    // Past the application's limit for one argument: it goes to the engine as a file ("@path").
    const crear = (await registro()).find((x) => x.tipo === 'motor' && (x.args as string[])[0] === 'crear' && (x.args as string[]).includes(join(proyectos, 'Copias')))!.args as string[];
    expect(crear[crear.indexOf('--solo') + 1].length).toBeGreaterThan(100_000);
  }, 240_000);
});
