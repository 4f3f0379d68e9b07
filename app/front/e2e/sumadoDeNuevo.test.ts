// A shot taken out whole by hand, the longest shot lowered, then the rest of that shot added back on the workbench,
// over the application's bridge and the built engine: the later pin decides, so the workbench's cut figure, the
// export dialog's Selects and the Selects of timeline.xml agree, and the added rest plays in them. Then, on that
// history, undoing the add and then the control gives the removal back whole each time, in the store, the plan and
// the workbench.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { abrirNavegador } from './navegador.ts';
import { abrirPuente, HAY_PROGRAMA, quitarCarpeta, type Puente } from './corvelle.ts';
import { enMesa } from './enMesa.ts';
import { hayEvento, motorEn, vion } from './evento.ts';
import { leerMesa } from '../workbench/leer.ts';
import { textoTiempo } from '../workbench/tiempo.ts';

const ffmpeg = (...args: string[]) => execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', ...args], { stdio: ['ignore', 'ignore', 'pipe'] });
const h264 = ['-c:v', 'libx264', '-preset', 'veryfast', '-pix_fmt', 'yuv420p'];

/** The Selects of a timeline.xml: its name, its length in seconds and its text. */
function selects(xml: string): { nombre: string; segundos: number; texto: string } {
  const m = /<sequence>\s*<name>(Seleccionados \d+)<\/name>\s*<duration>(\d+)<\/duration>\s*<rate><timebase>(\d+)<\/timebase><ntsc>(TRUE|FALSE)<\/ntsc>/.exec(xml);
  expect(m).not.toBeNull();
  const [, nombre, cuadros, base, ntsc] = m!;
  const desde = m!.index;
  const hasta = xml.indexOf('<sequence>', desde + 1);
  return { nombre, segundos: Number(cuadros) / (ntsc === 'TRUE' ? (Number(base) * 1000) / 1001 : Number(base)), texto: xml.slice(desde, hasta < 0 ? undefined : hasta) };
}

describe.skipIf(!HAY_PROGRAMA || !hayEvento())('una toma quitada, el largo bajado y el resto sumado de nuevo', () => {
  let navegador: Browser;
  let puente: Puente;
  let p: Page;
  let raiz: string;
  let proyecto: string;
  let broll: string;
  const mesa = enMesa(() => p, () => proyecto);

  /** The project at rest after a change: no engine on it and the page at the table it published last. */
  const reposo = async () => {
    await expect.poll(() => mesa<boolean>('return !m.ui.porAsentar && !m.ui.confirmando'), { timeout: 60_000 }).toBe(true);
    await expect.poll(() => motorEn(proyecto), { timeout: 90_000 }).toBe(false);
    const rev = leerMesa(vion(['mesa', '--proyecto', proyecto]))!.rev;
    await expect.poll(() => mesa<number>('return m.datos.rev'), { timeout: 30_000 }).toBe(rev);
  };
  /** The ids of the b-roll's pieces that are in (or out) of the cut now. */
  const piezas = (dentro: boolean) =>
    mesa<string[]>(
      'const a = m.datos.archivos.findIndex((x) => x.ruta === args[0]); return m.datos.planos.filter((q) => q.a === a && !!m.dec.el.get(q.id) === args[1] && (args[1] || !m.manual.has(q.id))).map((q) => q.id)',
      broll,
      dentro,
    );

  beforeAll(async () => {
    raiz = mkdtempSync(join(tmpdir(), 'corvelle-sumado-'));
    const A = join(raiz, 'A');
    const B = join(raiz, 'B');
    for (const d of [A, B]) mkdirSync(d);
    // A close camera with sound, and a silent b-roll camera of 20 s shot during it.
    ffmpeg('-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=25:duration=30', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=30', ...h264, '-c:a', 'aac', '-shortest', '-metadata', 'creation_time=2024-05-04T18:00:00Z', join(A, 'A001.mp4'));
    broll = join(B, 'B001.mp4');
    ffmpeg('-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=25:duration=20', ...h264, '-an', '-metadata', 'creation_time=2024-05-04T18:00:05Z', broll);
    proyecto = join(raiz, 'Brindis');
    const a = ['--proyecto', proyecto];
    vion(['crear', ...a, '--nombre', 'Brindis', '--idioma', 'es', '--sin-discursos', '--sin-transcribir', '--camara', `A=${A}`, '--camara', `B=${B}`]);
    vion(['analizar', ...a]);
    vion(['armar', ...a]);
    // The whole b-roll taken out, as the workbench stores a removal of the shot the cut had whole.
    vion(['fijar', ...a, '--cambios', JSON.stringify([{ video_file: broll, start: 0, end: 20, estado: 'fuera' }])]);
    vion(['armar', ...a]);
    puente = await abrirPuente();
    navegador = await abrirNavegador();
    const contexto = await navegador.newContext({ viewport: { width: 1280, height: 900 } });
    p = await contexto.newPage();
    await p.addInitScript((dir) => {
      localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'es', bienvenida: true, recorridoApp: true, recorridoMesa: true, proyectos: [dir] }));
    }, proyecto);
    await p.goto(puente.pagina);
    await p.getByRole('button', { name: 'Inicio' }).waitFor();
    await p.evaluate((dir) => (window as never as { __corvelle: { abrir(d: string, paso?: string): void } }).__corvelle.abrir(dir, 'mesa'), proyecto);
    await p.locator('#app.mesa').waitFor({ timeout: 30_000 });
  }, 300_000);
  afterAll(async () => {
    await navegador?.close();
    await puente?.cerrar();
    if (raiz) await quitarCarpeta(raiz);
  });

  test('la cifra del corte, el diálogo de exportar y timeline.xml dan el mismo largo, con el resto sumado dentro', async () => {
    await reposo();
    expect(await piezas(true)).toEqual([]);

    // The longest shot at 6 s: the engine keeps its best 6 s of the b-roll, which the removal keeps out.
    await mesa('m.moverAjustes({ ...m.aj, cont: -6 }); m.anotarAjustes()');
    await reposo();
    const resto = await piezas(false);
    expect(resto.length).toBeGreaterThan(0);
    await mesa('m.aplicar(args[0], true)', resto);
    await reposo();

    const plan = JSON.parse(readFileSync(join(proyecto, 'edit_plan.json'), 'utf8')) as { timeline: { video_file: string; start: number; end: number }[] };
    const sumado = plan.timeline.filter((x) => x.video_file === broll);
    expect(sumado.length).toBeGreaterThan(0);
    const s = selects(readFileSync(join(proyecto, 'timeline.xml'), 'utf8'));
    expect(s.texto).toContain('B001');
    // The workbench decides as the build did: the b-roll's pieces it shows in are the plan's.
    const enLaMesa = await mesa<[number, number][]>(
      'const a = m.datos.archivos.findIndex((x) => x.ruta === args[0]); return m.datos.planos.filter((q) => q.a === a && m.dec.el.get(q.id)).map((q) => [q.i, q.f])',
      broll,
    );
    expect(enLaMesa.map(([i, f]) => [Math.round(i * 10), Math.round(f * 10)]).sort()).toEqual(sumado.map((x) => [Math.round(x.start * 10), Math.round(x.end * 10)]).sort());

    const corte = p.locator('#fijo .resumen > div').filter({ has: p.locator('.rotulo-r', { hasText: 'de corte' }) }).locator('.cifra');
    await expect.poll(() => corte.textContent(), { timeout: 30_000 }).toBe(textoTiempo(s.segundos));

    // The export dialog lists the same Selects.
    await p.evaluate((dir) => (window as never as { __corvelle: { abrir(d: string, paso?: string): void } }).__corvelle.abrir(dir, 'revision'), proyecto);
    await p.getByRole('heading', { name: 'Corte listo' }).waitFor({ timeout: 30_000 });
    await p.locator('button.exportar').click();
    const fila = p.getByRole('dialog').locator(`[data-secuencia="${s.nombre}"] .numeros`);
    await fila.waitFor({ timeout: 30_000 });
    expect(await fila.textContent()).toBe(textoTiempo(s.segundos));
  }, 300_000);

  test('deshacer el sumado y luego el largo devuelve la toma quitada entera cada vez', async () => {
    await p.evaluate((dir) => (window as never as { __corvelle: { abrir(d: string, paso?: string): void } }).__corvelle.abrir(dir, 'mesa'), proyecto);
    await p.locator('#app.mesa').waitFor({ timeout: 30_000 });
    const guardados = () =>
      (JSON.parse(readFileSync(join(proyecto, 'rescates.json'), 'utf8')) as { start: number; end: number; estado: string }[]).map((r) => [r.start, r.end, r.estado]);
    const enElPlan = () => (JSON.parse(readFileSync(join(proyecto, 'edit_plan.json'), 'utf8')) as { timeline: { video_file: string }[] }).timeline.filter((x) => x.video_file === broll).length;
    for (const paso of ['sumado', 'largo']) {
      expect(await mesa<boolean>('return m.deshacer()'), paso).toBe(true);
      await reposo();
      expect(guardados(), paso).toEqual([[0, 20, 'fuera']]);
      expect(await piezas(true), paso).toEqual([]);
      expect(enElPlan(), paso).toBe(0);
    }
    expect(await mesa<number>('return m.aj.cont')).not.toBe(-6);
  }, 300_000);
});

