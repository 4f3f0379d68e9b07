// A project's material changed after it was made, over the application's bridge and the built engine: the material
// step (a camera removed and added back is read whole again, then analysed; a refused save keeps the step) and the re-analysis from the wizard
// (no change sends nothing before the analysis; the automatic clock again; a project busy with an outside job).
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { abrirNavegador } from './navegador.ts';
import { abrirPuente, HAY_PROGRAMA, PROGRAMA, quitarCarpeta, type Puente } from './corvelle.ts';
import { VION, vion } from './evento.ts';

const FFMPEG = join(dirname(PROGRAMA), 'motor', 'ffmpeg', 'ffmpeg');
const CAPTURAS = join(tmpdir(), 'corvelle-capturas');

interface Entrada {
  tipo: string;
  nombre?: string;
  args?: unknown;
  trabajo?: boolean;
}

describe.skipIf(!HAY_PROGRAMA || !existsSync(FFMPEG) || !existsSync(VION))('material de un proyecto hecho, sobre el puente de la aplicación', () => {
  let navegador: Browser;
  let puente: Puente;
  let contexto: BrowserContext | undefined;
  let raiz: string;
  let espera: ChildProcess | undefined;
  const token = () => puente.pagina.split('#')[1];
  const prueba = async (que: string, cuerpo: unknown) => {
    const r = await fetch(`${puente.origen}/${token()}/__prueba/${que}`, { method: 'POST', body: JSON.stringify(cuerpo) });
    expect(r.ok).toBe(true);
  };
  const registro = async () => (await (await fetch(`${puente.origen}/${token()}/__prueba/registro`)).json()) as Entrada[];
  const motor = (log: Entrada[], dir: string) => log.filter((x) => x.tipo === 'motor' && Array.isArray(x.args) && (x.args as string[]).includes(dir)).map((x) => ({ args: x.args as string[], trabajo: !!x.trabajo }));
  const clip = (ruta: string) => {
    mkdirSync(dirname(ruta), { recursive: true });
    execFileSync(FFMPEG, ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc=size=160x90:rate=25', '-f', 'lavfi', '-i', 'sine=frequency=440', '-t', '1', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', ruta]);
  };
  /** A project of two cameras made by the engine; camera A reads only its first clip. */
  const proyecto = (nombre: string) => {
    const A = join(raiz, nombre, 'A');
    const B = join(raiz, nombre, 'B');
    clip(join(A, 'A1.mp4'));
    clip(join(A, 'A2.mp4'));
    clip(join(B, 'B1.mp4'));
    const dir = join(raiz, 'proyectos', nombre);
    vion(['crear', '--proyecto', dir, '--nombre', nombre, '--idioma', 'es', '--secuencia', 'auto', '--sin-discursos', '--sin-transcribir', '--editor', 'premiere', '--camara', `A=${A}`, '--camara', `B=${B}`, '--solo', JSON.stringify({ [A]: ['A1.mp4'] })]);
    return { dir, A, B };
  };
  /** An outside job holding the project's lock, until it is stopped. */
  const ocupar = async (dir: string) => {
    espera = spawn(VION, ['_espera', '--proyecto', dir, '--pasos', '1200'], { stdio: ['ignore', 'pipe', 'ignore'] });
    const lineas = createInterface({ input: espera.stdout! });
    await new Promise<void>((listo) => lineas.on('line', (l) => l.includes('progreso') && listo()));
  };
  const liberar = async () => {
    const e = espera;
    espera = undefined;
    if (!e || e.exitCode !== null) return;
    await new Promise<void>((listo) => {
      e.once('exit', () => listo());
      e.kill('SIGTERM');
    });
  };

  beforeAll(async () => {
    mkdirSync(CAPTURAS, { recursive: true });
    raiz = mkdtempSync(join(tmpdir(), 'corvelle-material-'));
    puente = await abrirPuente();
    navegador = await abrirNavegador();
  });
  afterAll(async () => {
    await liberar();
    await navegador?.close();
    await puente?.cerrar();
    if (raiz) await quitarCarpeta(raiz);
  });
  afterEach(async () => {
    await liberar();
    await contexto?.close();
    contexto = undefined;
  });

  async function abrir(prefs: Record<string, unknown>): Promise<Page> {
    contexto = await navegador.newContext({ viewport: { width: 1280, height: 900 } });
    const p = await contexto.newPage();
    await p.addInitScript((d) => {
      if (sessionStorage.getItem('sembrado')) return;
      sessionStorage.setItem('sembrado', '1');
      localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'es', bienvenida: true, recorridoApp: true, recorridoMesa: true, ...d }));
    }, prefs);
    await p.goto(puente.pagina);
    await p.locator('.barra').waitFor();
    return p;
  }
  const mano = (p: Page) => p.evaluate(() => (window as unknown as { __corvelle?: object }).__corvelle !== undefined);

  test('paso de material: una cámara quitada y vuelta a sumar se lee entera; un rechazo del motor, la tarjeta de error; guardado, se analiza', async () => {
    const { dir, A } = proyecto('Material');
    const p = await abrir({ proyectos: [dir] });
    await expect.poll(() => mano(p)).toBe(true);
    await p.evaluate((d) => (window as unknown as { __corvelle: { abrir: (d: string, paso: string) => void } }).__corvelle.abrir(d, 'material'), dir);
    await p.getByRole('heading', { name: 'Cámaras y audio del proyecto' }).waitFor();
    const filaA = p.locator(`.grupo.camara[data-carpeta="${A}"]`);
    await filaA.locator('.g-ok').waitFor();
    const guardar = p.getByRole('button', { name: 'Guardar y volver a preparar' });
    expect(await guardar.isDisabled()).toBe(true);
    await filaA.getByRole('button', { name: 'Quitar' }).click();
    await filaA.waitFor({ state: 'detached' });
    await prueba('guion', { 'dialogo/abrir': [[A]] });
    await p.getByRole('button', { name: /Elegir carpetas/ }).click();
    await filaA.locator('.g-ok').waitFor();

    // A folder holding both cameras is refused by the engine's command line: the error card names the folders,
    // nothing is saved, and the list stays.
    const todo = join(raiz, 'Material');
    await prueba('guion', { 'dialogo/abrir': [[todo]] });
    await p.getByRole('button', { name: /Elegir carpetas/ }).click();
    const filaTodo = p.locator(`.grupo.camara[data-carpeta="${todo}"]`);
    await filaTodo.locator('.g-ok').waitFor();
    await expect.poll(() => guardar.isEnabled()).toBe(true);
    await guardar.click();
    const dentro = `' (--camara) está dentro de '${todo}' (--camara)`;
    await p.locator('.error-material').getByText('El motor rechazó la orden: vion camaras: error: argumento --camara: la carpeta ', { exact: false }).waitFor();
    expect(await p.locator('.error-material').textContent()).toContain(dentro);
    await p.screenshot({ path: join(CAPTURAS, 'material-error.png') });
    expect(JSON.parse(readFileSync(join(dir, 'proyecto.json'), 'utf8')).camaras.length).toBe(2);
    await filaTodo.getByRole('button', { name: 'Quitar' }).click();
    await expect.poll(() => guardar.isEnabled()).toBe(true);
    await guardar.click();
    await p.locator('.material-paso').waitFor({ state: 'detached' });
    const camaras = motor(await registro(), dir).filter((x) => x.args[0] === 'camaras');
    expect(camaras.at(-1)!.args).toEqual(['camaras', '--proyecto', dir, `--camara=B=${join(raiz, 'Material', 'B')}`, `--camara=A=${A}`, `--entera=${A}`]);
    const rec = JSON.parse(readFileSync(join(dir, 'proyecto.json'), 'utf8')) as { camaras: { carpeta: string; archivos?: string[] }[] };
    expect(rec.camaras.find((c) => c.carpeta === A)?.archivos ?? null).toBeNull();
    await expect.poll(async () => motor(await registro(), dir).some((x) => x.trabajo && x.args[0] === 'analizar'), { timeout: 30_000 }).toBe(true);
  });

  test('volver a analizar: Escape vuelve sin analizar; sin cambios nada antes del análisis; la hora automática otra vez; ocupado, el mensaje y ningún trabajo', async () => {
    const quieto = proyecto('Quieto');
    const reloj = proyecto('Reloj');
    const guardado = {
      nombre: 'Reloj',
      camaras: [
        { nombre: 'A', carpeta: reloj.A },
        { nombre: 'B', carpeta: reloj.B },
      ],
      idioma: 'es',
      discursos: false,
      transcribir: false,
      secuencia: 'auto',
      microfonos: null,
      frases: '',
      precision: 'normal',
      previa: true,
      foco: false,
      audioCamara: false,
      hora: reloj.B,
      grabadoras: [],
      sueltos: { [reloj.A]: [join(reloj.A, 'A1.mp4')] },
      audios: [],
      bases: [],
    };
    const p = await abrir({ proyectos: [quieto.dir, reloj.dir], borradores: { [reloj.dir]: guardado } });
    await expect.poll(() => mano(p)).toBe(true);
    const reanalizar = (d: string) => p.evaluate((x) => (window as unknown as { __corvelle: { reanalizar: (d: string) => void } }).__corvelle.reanalizar(x), d);
    const analizarOtra = p.locator('button.analizar');

    // Escape goes back to the workbench without analysing.
    await reanalizar(quieto.dir);
    await p.getByRole('heading', { name: 'Volver a analizar' }).waitFor();
    await p.keyboard.press('Escape');
    await p.locator('.proyecto-cab').waitFor();
    expect(motor(await registro(), quieto.dir).some((x) => x.trabajo && x.args[0] === 'analizar')).toBe(false);

    // Nothing changed: the analysis starts with no change sent first.
    await reanalizar(quieto.dir);
    await p.getByRole('heading', { name: 'Volver a analizar' }).waitFor();
    expect(await p.getByLabel('Nombre del proyecto').isDisabled()).toBe(true);
    await p.getByText('Esto quedó elegido al crear el proyecto.', { exact: false }).waitFor();
    await p.screenshot({ path: join(CAPTURAS, 'material-otra.png') });
    await expect.poll(() => analizarOtra.isEnabled()).toBe(true);
    await analizarOtra.click();
    await expect.poll(async () => motor(await registro(), quieto.dir).some((x) => x.trabajo && x.args[0] === 'analizar'), { timeout: 30_000 }).toBe(true);
    const antes = motor(await registro(), quieto.dir);
    const cambios = antes.slice(0, antes.findIndex((x) => x.trabajo && x.args[0] === 'analizar')).filter((x) => ['camaras', 'audio', 'audio-camara', 'reloj'].includes(x.args[0]));
    expect(cambios).toEqual([]);

    // The automatic clock again, while an outside job holds the project: the error box, no job, the wizard stays.
    await ocupar(reloj.dir);
    await reanalizar(reloj.dir);
    await p.getByRole('heading', { name: 'Volver a analizar' }).waitFor();
    await p.getByRole('radiogroup', { name: '¿Qué cámara tenía la hora correcta?' }).getByRole('radio', { name: 'Automática' }).click();
    await expect.poll(() => analizarOtra.isEnabled()).toBe(true);
    await analizarOtra.click();
    await expect
      .poll(async () => (await registro()).some((x) => x.tipo === 'facilidad' && x.nombre === 'dialogo/mensaje' && JSON.stringify(x.args).includes('Este proyecto ya se está procesando.')))
      .toBe(true);
    expect(motor(await registro(), reloj.dir).some((x) => x.trabajo)).toBe(false);
    await p.getByRole('heading', { name: 'Volver a analizar' }).waitFor();
    await liberar();
    await expect.poll(() => analizarOtra.isEnabled()).toBe(true);
    await analizarOtra.click();
    await expect.poll(async () => motor(await registro(), reloj.dir).some((x) => x.trabajo && x.args[0] === 'analizar'), { timeout: 30_000 }).toBe(true);
    const relojes = motor(await registro(), reloj.dir).filter((x) => x.args[0] === 'reloj');
    expect(relojes.at(-1)!.args).toEqual(['reloj', '--proyecto', reloj.dir, '--hora', 'auto']);
    expect(motor(await registro(), reloj.dir).some((x) => x.args[0] === 'camaras')).toBe(false);
    expect(JSON.parse((await p.evaluate(() => localStorage.getItem('vion.prefs')))!).borradores[reloj.dir].hora).toBeNull();
  });
});
