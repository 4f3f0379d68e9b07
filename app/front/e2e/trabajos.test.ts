// The job manager over the application's bridge and the built engine: one analysis at a time across projects, and
// the analysis paused by leaving the application, resumed when it opens again on the same port. The projects keep a
// workbench table the page cannot read and a lock the engine cannot take, so the analysis screen stays up.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createServer } from 'node:net';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { abrirNavegador } from './navegador.ts';
import { abrirPuente, HAY_PROGRAMA, nuevaCasa, quitarCasa, type Puente } from './corvelle.ts';
import { hayEvento, motorEn, vion } from './evento.ts';

interface Entrada {
  tipo: string;
  nombre?: string;
  args?: unknown;
  trabajo?: boolean;
}

const h264 = ['-c:v', 'libx264', '-preset', 'veryfast', '-pix_fmt', 'yuv420p'];
const ffmpeg = (...args: string[]) => execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', ...args], { stdio: ['ignore', 'ignore', 'pipe'] });

/** A clip cut every 4 s between test patterns: a scene each, so that the analysis has work for a while. */
function clipConCortes(ruta: string, tramos: number): void {
  mkdirSync(dirname(ruta), { recursive: true });
  const fuentes = ['testsrc2', 'smptebars', 'rgbtestsrc', 'yuvtestsrc', 'pal75bars'];
  const partes = Array.from({ length: tramos }, (_, i) => `${fuentes[i % fuentes.length]}=size=320x180:rate=25:duration=4[v${i}]`);
  const grafo = `${partes.join(';')};${partes.map((_, i) => `[v${i}]`).join('')}concat=n=${tramos}:v=1:a=0[v]`;
  ffmpeg('-filter_complex', grafo, '-f', 'lavfi', '-i', `sine=frequency=440:duration=${tramos * 4}`, '-map', '[v]', '-map', '0:a', ...h264, '-c:a', 'aac', '-shortest', ruta);
}

async function puertoLibre(): Promise<number> {
  const s = createServer();
  await new Promise<void>((l) => s.listen(0, '127.0.0.1', l));
  const a = s.address();
  const puerto = typeof a === 'object' && a ? a.port : 0;
  await new Promise<void>((l) => s.close(() => l()));
  return puerto;
}

/** The engine processes of a project (read from /proc): ended by their id when a test leaves one behind. */
function procesosDe(dir: string): number[] {
  const r: number[] = [];
  for (const pid of readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const args = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
      if (args[0].endsWith('/vion') && args.includes(dir)) r.push(Number(pid));
    } catch {
      // gone meanwhile
    }
  }
  return r;
}

describe.skipIf(!HAY_PROGRAMA || !hayEvento())('trabajos sobre el puente de la aplicación', () => {
  let navegador: Browser;
  let raiz: string;
  const proyectos: string[] = [];

  /** A project made by the engine over its camera, without speeches, whose table the page cannot read. */
  const proyecto = (nombre: string, camara: string) => {
    const dir = join(raiz, 'proyectos', nombre);
    vion(['crear', '--proyecto', dir, '--nombre', nombre, '--idioma', 'es', '--sin-discursos', '--sin-transcribir', '--camara', `A=${camara}`]);
    writeFileSync(join(dir, 'mesa.json'), JSON.stringify({ version: 2, esquema: 3, rev: 1 }));
    mkdirSync(join(dir, 'mesa.lock', 'ocupado'), { recursive: true });
    proyectos.push(dir);
    return dir;
  };

  beforeAll(async () => {
    raiz = mkdtempSync(join(tmpdir(), 'corvelle-trabajos-'));
    navegador = await abrirNavegador();
  });
  afterAll(async () => {
    await navegador?.close();
    for (const dir of proyectos) for (const pid of procesosDe(dir)) process.kill(pid, 'SIGTERM');
    if (raiz) rmSync(raiz, { recursive: true, force: true });
  });

  const registroDe = async (puente: Puente) =>
    (await (await fetch(`${puente.origen}/${new URL(puente.pagina).hash.slice(1)}/__prueba/registro`)).json()) as Entrada[];
  const trabajos = async (puente: Puente) =>
    (await registroDe(puente)).filter((x) => x.tipo === 'motor' && x.trabajo).map((x) => x.args as string[]);
  const irA = (p: Page, dir: string, paso = 'mesa') =>
    p.evaluate(([d, x]) => (window as never as { __corvelle: { abrir(d: string, paso?: string): void } }).__corvelle.abrir(d, x), [dir, paso] as const);
  const registroProyecto = (dir: string) => JSON.parse(readFileSync(join(dir, 'proyecto.json'), 'utf8')) as Record<string, unknown>;
  const barraVista = (p: Page) =>
    p.evaluate(() => Number(document.querySelector('.pantalla.analisis .barra-progreso')?.getAttribute('aria-valuenow') ?? 0));
  const reanudar = (p: Page) => p.evaluate(() => (JSON.parse(localStorage.getItem('vion.prefs') ?? '{}') as { reanudar?: Record<string, string> }).reanudar ?? {});

  test('A y después B: B espera su turno hasta que terminan los trabajos de A', async () => {
    clipConCortes(join(raiz, 'largo', 'L1.mp4'), 40);
    clipConCortes(join(raiz, 'corto', 'C1.mp4'), 1);
    const dirA = proyecto('Largo', join(raiz, 'largo'));
    const dirB = proyecto('Corto', join(raiz, 'corto'));
    const puente = await abrirPuente();
    const contexto = await navegador.newContext({ viewport: { width: 1280, height: 860 } });
    try {
      const p = await contexto.newPage();
      await p.addInitScript((d) => {
        if (sessionStorage.getItem('sembrado')) return;
        sessionStorage.setItem('sembrado', '1');
        localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'es', bienvenida: true, recorridoApp: true, proyectos: d }));
      }, [dirA, dirB]);
      await p.goto(puente.pagina);
      await p.getByRole('button', { name: 'Inicio' }).waitFor();
      await irA(p, dirA);
      await p.getByRole('heading', { name: 'Análisis' }).waitFor();
      await p.keyboard.press('Control+Enter');
      await expect.poll(async () => (await trabajos(puente)).some((a) => a[0] === 'analizar' && a.includes(dirA))).toBe(true);

      await irA(p, dirB);
      await p.locator('.proyecto-nombre').filter({ hasText: 'Corto' }).waitFor();
      await p.getByRole('heading', { name: 'Análisis' }).waitFor();
      await p.getByRole('button', { name: /^Analizar/ }).waitFor();
      await p.keyboard.press('Control+Enter');
      const filaB = p.locator(`.barra .item[data-dir="${dirB}"]`);
      await filaB.getByText('En espera').waitFor();
      // The one foreground job at a time: B's analysis waits (the media preparation of B, the project on screen,
      // runs beside A's analysis by design, whenever B's status comes).
      const enPrimerPlano = async () => (await trabajos(puente)).filter((a) => a[0] === 'analizar' || a[0] === 'armar');
      expect((await enPrimerPlano()).some((a) => a.includes(dirB))).toBe(false);

      // A's analysis, then the build it starts (which ends in error here, on the table lock these projects hold: an
      // end all the same), and only then B.
      await expect.poll(async () => (await enPrimerPlano()).some((a) => a.includes(dirB)), { timeout: 240_000 }).toBe(true);
      const orden = (await enPrimerPlano()).map((a) => `${a[0]} ${a.includes(dirA) ? 'A' : 'B'}`);
      expect(orden.slice(orden.indexOf('analizar A'))).toEqual(['analizar A', 'armar A', 'analizar B']);
      await expect.poll(() => motorEn(dirB), { timeout: 120_000 }).toBe(false);
    } finally {
      await contexto.close();
      await puente.cerrar();
    }
  }, 360_000);

  test('una pausa a mano no guarda nada; «Salir» a mitad del análisis lo guarda, y el puente reabierto en el mismo puerto lo retoma', async () => {
    // Long enough that the resumed run is still going when the page shows it, even on a busy machine: the run is
    // paused by hand once its note is seen.
    clipConCortes(join(raiz, 'retomado', 'R1.mp4'), 120);
    const dir = proyecto('Retomado', join(raiz, 'retomado'));
    const puerto = String(await puertoLibre());
    const casa = nuevaCasa();
    let puente: Puente | undefined = await abrirPuente(['--puerto', puerto], casa);
    const contexto = await navegador.newContext({ viewport: { width: 1280, height: 860 } });
    try {
      const p = await contexto.newPage();
      await p.addInitScript((d) => {
        if (localStorage.getItem('vion.prefs')) return;
        localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'es', bienvenida: true, recorridoApp: true, proyectos: [d] }));
      }, dir);
      await p.goto(puente.pagina);
      await p.getByRole('button', { name: 'Inicio' }).waitFor();
      await irA(p, dir);
      await p.getByRole('heading', { name: 'Análisis' }).waitFor();
      await p.keyboard.press('Control+Enter');
      // Paused once its stages are announced: the run holds the project then, and a run the engine was still
      // starting when the order came leaves no run behind (nothing of it began), and no timing file.
      const etapas = p.locator('.pantalla.analisis ol.etapas');
      await etapas.waitFor({ timeout: 60_000 });
      await p.getByRole('button', { name: 'Pausar' }).click();
      await p.locator('.estado-analisis .estado-nombre').getByText('En pausa').waitFor({ timeout: 60_000 });
      expect(await reanudar(p)).toEqual({});

      await p.keyboard.press('Control+Enter');
      await p.getByRole('button', { name: 'Pausar' }).waitFor();
      await expect.poll(async () => (await trabajos(puente!)).filter((a) => a[0] === 'analizar').length).toBe(2);
      // Well into the work before leaving, so that where the job stood is far from nothing.
      await expect.poll(() => barraVista(p), { timeout: 120_000 }).toBeGreaterThanOrEqual(15);
      // "Salir" of the window's menu, as the shell reports a click on it.
      const menu = (await registroDe(puente)).filter((x) => x.nombre === 'menu/poner_menu_ventana').at(-1)!.args as { items: { id?: string; texto?: string; items?: unknown[] }[] };
      const buscar = (items: { id?: string; texto?: string; items?: unknown[] }[]): string | undefined => {
        for (const i of items) {
          if (i.texto === 'Salir de Corvelle') return i.id;
          const dentro = i.items && buscar(i.items as never);
          if (dentro) return dentro;
        }
        return undefined;
      };
      const salir = buscar(menu.items);
      expect(salir).toBeTruthy();
      const r = await fetch(`${puente.origen}/${new URL(puente.pagina).hash.slice(1)}/__prueba/evento`, { method: 'POST', body: JSON.stringify({ evento: 'menu:elegido', carga: { id: salir } }) });
      expect(r.ok).toBe(true);
      // The application leaves once its job has paused; the page kept what to resume.
      await expect.poll(() => reanudar(p), { timeout: 60_000 }).toEqual({ [dir]: 'analizar' });
      await expect
        .poll(() => fetch(`${puente!.origen}/index.html`).then(() => 'abierto', () => 'cerrado'), { timeout: 60_000 })
        .toBe('cerrado');
      await puente.cerrar();
      puente = undefined;
      const pausado = registroProyecto(dir).trabajo as { estado?: string; global?: number };
      expect(pausado.estado).toBe('pausado');
      const donde = Math.round((pausado.global ?? 0) * 100);
      expect(donde).toBeGreaterThanOrEqual(15);

      // Every figure the resumed analysis's bar shows, from the page's first draw.
      await p.addInitScript(() => {
        const w = window as unknown as { __barras?: number[] };
        w.__barras = [];
        const ver = () => {
          const b = document.querySelector('.pantalla.analisis[data-comando="analizar"] .barra-progreso');
          if (b) w.__barras!.push(Number(b.getAttribute('aria-valuenow')));
        };
        const mirar = () => new MutationObserver(ver).observe(document.body, { childList: true, subtree: true, attributes: true });
        if (document.body) mirar();
        else document.addEventListener('DOMContentLoaded', mirar);
      });
      puente = await abrirPuente(['--puerto', puerto], casa);
      await p.goto('about:blank');
      await p.goto(puente.pagina);
      await p.getByRole('button', { name: 'Inicio' }).waitFor();
      await expect.poll(async () => (await trabajos(puente!)).filter((a) => a[0] === 'analizar' && a.includes(dir)).length).toBe(1);
      await irA(p, dir);
      await p.locator('.aviso-nota.retomado').getByText('El análisis se pausó al cerrar la app y siguió solo al abrirla.').waitFor();
      // The resumed job shows where it stood from its first figure, not 0 % until the engine's first report.
      await expect.poll(() => p.evaluate(() => (window as unknown as { __barras: number[] }).__barras.length)).toBeGreaterThan(0);
      // Leave it paused by hand, as it was found, once the resumed run holds the project (its first figure is the
      // page's, shown before the engine starts).
      await etapas.waitFor({ timeout: 60_000 });
      await p.getByRole('button', { name: 'Pausar' }).click();
      await p.locator('.estado-analisis .estado-nombre').getByText('En pausa').waitFor({ timeout: 60_000 });
      expect(await reanudar(p)).toEqual({});
      const barras = await p.evaluate(() => (window as unknown as { __barras: number[] }).__barras);
      expect(Math.min(...barras), `the resumed bar showed ${barras.join(', ')} after standing at ${donde} %`).toBeGreaterThanOrEqual(donde);
      // The project's analysis time is the sum of its three runs (paused by hand, left with the app, resumed and
      // paused again), each as its own timing file has it, to a tenth.
      await expect.poll(() => motorEn(dir), { timeout: 60_000 }).toBe(false);
      const corridas = readdirSync(join(dir, 'registros'))
        .filter((n) => n.endsWith('-analizar.tiempos.json'))
        .map((n) => JSON.parse(readFileSync(join(dir, 'registros', n), 'utf8')) as { estado: string; total_s: number });
      expect(corridas.map((c) => c.estado)).toEqual(['pausado', 'pausado', 'pausado']);
      const suma = corridas.reduce((s, c) => s + c.total_s, 0);
      const analizar = (registroProyecto(dir).tiempos as { analizar: number }).analizar;
      expect(Math.abs(analizar - suma), `tiempos.analizar ${analizar} s against ${suma} s in the runs`).toBeLessThanOrEqual(0.1 * corridas.length + 0.2);
    } finally {
      await contexto.close();
      await puente?.cerrar();
      await quitarCasa(casa);
    }
  }, 360_000);
});
