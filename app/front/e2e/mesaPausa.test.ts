// The workbench screen on a small project of its own, beside the run's shared event: a change held while the
// analysis is paused, then applied once the resumed analysis and its build end.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, test } from 'vitest';
import { abrirNavegador } from './navegador.ts';
import { abrirPuente, type Puente } from './corvelle.ts';
import { VION, eventoChico, hayEvento, motorEn, vion } from './evento.ts';

interface Llamada {
  tipo: string;
  args?: string[];
}

describe.skipIf(!hayEvento())('un segundo proyecto con su análisis en pausa', () => {
  test('la pieza quitada queda fijada y el rearmado retenido hasta que el análisis, retomado, termina; entonces se rearma', async () => {
    const raiz = mkdtempSync(join(tmpdir(), 'corvelle-segundo-'));
    const { proyecto: dir, anadir } = eventoChico(raiz, 'Segundo');
    anadir();
    // One worker keeps the new clip's analysis long enough to pause it halfway.
    const env = { ...process.env, VION_WORKERS: '1' };
    const analisis = spawn(VION, ['analizar', '--proyecto', dir], { env, stdio: ['pipe', 'pipe', 'ignore'] });
    const fin = new Promise<number | null>((r) => analisis.once('exit', r));
    await new Promise<void>((listo) => {
      const l = createInterface({ input: analisis.stdout! });
      l.on('line', (x) => {
        if (/"tipo"\s*:\s*"progreso"/.test(x)) {
          l.close();
          listo();
        }
      });
    });
    analisis.stdin!.write('pausar\n');
    await fin;
    expect((vion(['estado', '--proyecto', dir]) as { trabajo?: { comando?: string; estado?: string } }).trabajo).toMatchObject({ comando: 'analizar', estado: 'pausado' });

    const antes = process.env.VION_WORKERS;
    process.env.VION_WORKERS = '1';
    let puente: Puente | undefined;
    try {
      puente = await abrirPuente();
    } finally {
      if (antes === undefined) delete process.env.VION_WORKERS;
      else process.env.VION_WORKERS = antes;
    }
    const navegador = await abrirNavegador();
    try {
      const p = await (await navegador.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
      await p.addInitScript((d) => {
        if (sessionStorage.getItem('sembrado')) return;
        sessionStorage.setItem('sembrado', '1');
        localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'es', bienvenida: true, recorridoApp: true, recorridoMesa: true, proyectos: [d] }));
      }, dir);
      const token = new URL(puente!.pagina).hash.slice(1);
      const motor = async (desde = 0) =>
        ((await (await fetch(`${puente!.origen}/${token}/__prueba/registro?desde=${desde}`)).json()) as Llamada[]).filter((x) => x.tipo === 'motor').map((x) => x.args ?? []);
      const en = <T,>(cuerpo: string, ...args: unknown[]) =>
        p.evaluate(([d, c, a]) => new Function('m', 'args', c as string)((window as never as { __corvelle: { mesas: { get(x: string): unknown } } }).__corvelle.mesas.get(d as string), a) as T, [dir, cuerpo, args] as const);
      await p.goto(puente!.pagina);
      await p.getByRole('button', { name: 'Inicio' }).waitFor();
      await p.evaluate((d) => (window as never as { __corvelle: { abrir(x: string): void } }).__corvelle.abrir(d), dir);
      await p.locator('#app.mesa').waitFor({ timeout: 30_000 });
      // The pill tells the analysis is paused and offers to resume it.
      await expect.poll(() => p.locator('#pildora .txt').textContent(), { timeout: 30_000 }).toMatch(/^ ?En pausa · /);
      expect(await p.locator('#pildora .pil-boton').textContent()).toBe('Seguir');

      // Taking a piece out: the pin is saved, the rebuild is held with its toast.
      const id = await en<string>('return m.datos.planos.find((x) => m.dec.el.get(x.id)).id;');
      const desde = (await motor()).length;
      await en('m.aplicar([args[0]], false);', id);
      await expect.poll(() => en<boolean>('return m.ui.retenido;'), { timeout: 60_000 }).toBe(true);
      expect(await en<boolean>('return m.ui.sinAsentar;')).toBe(true);
      await expect.poll(() => p.locator('#toast').textContent()).toBe('Tu cambio queda guardado y se aplica al corte cuando el análisis termine.');
      const guardados = await motor(desde);
      expect(guardados.filter((a) => a[0] === 'fijar')).toHaveLength(1);
      expect(guardados.some((a) => a[0] === 'armar')).toBe(false);
      // Drawn as pinned out: the model keeps the hand pin against the engine's choice.
      expect(await en<[boolean | undefined, boolean | undefined]>('return [m.manual.get(args[0]), m.dec.el.get(args[0])];', id)).toEqual([false, false]);

      // Resumed from the pill: once the analysis ends well the held change is rebuilt into the cut.
      const otra = (await motor()).length;
      await p.locator('#pildora .pil-boton').click();
      await expect.poll(async () => (await motor(otra)).some((a) => a[0] === 'analizar'), { timeout: 30_000 }).toBe(true);
      await expect.poll(async () => (await motor(otra)).some((a) => a[0] === 'armar' && a.includes('--rapido')), { timeout: 240_000 }).toBe(true);
      const tras = await motor(otra);
      // The analysis, the build that follows it, then the held change's quick rebuild; no control is written, as
      // none was changed (the page's copy of them would go over any set meanwhile elsewhere).
      const i = (f: (a: string[]) => boolean) => tras.findIndex(f);
      const analizar = i((a) => a[0] === 'analizar');
      const entero = i((a) => a[0] === 'armar' && !a.includes('--rapido'));
      expect(analizar).toBeGreaterThanOrEqual(0);
      expect(entero).toBeGreaterThan(analizar);
      expect(i((a) => a[0] === 'armar' && a.includes('--rapido'))).toBeGreaterThan(entero);
      expect([...guardados, ...tras].filter((a) => a[0] === 'ajustes')).toEqual([]);
      await expect.poll(() => en<boolean>('return m.ui.retenido || m.ui.sinAsentar;'), { timeout: 120_000 }).toBe(false);
      for (const hasta = Date.now() + 60_000; motorEn(dir) && Date.now() < hasta; ) await new Promise((r) => setTimeout(r, 250));
      expect(await en<[boolean | undefined, boolean | undefined]>('return [m.manual.get(args[0]), m.dec.el.get(args[0])];', id)).toEqual([false, false]);
    } finally {
      await navegador.close();
      await puente?.cerrar();
      for (const hasta = Date.now() + 30_000; motorEn(dir) && Date.now() < hasta; ) await new Promise((r) => setTimeout(r, 250));
      rmSync(raiz, { recursive: true, force: true });
    }
  }, 420_000);
});
