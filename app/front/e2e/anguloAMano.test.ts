// A toast marked in a close-up, a far camera whose first clip hears it and whose second clip, inside the toast,
// hears only its own noise: that clip cannot be synced and the workbench has it in Unused as another angle of the
// speech. Kept by hand on the workbench, with "Add" in Spanish and with the brush in English, over the application's
// bridge and the built engine: it is in the plan and in the Selects of timeline.xml, stacked over the toast, and the
// workbench's cut figure and the export dialog's Selects give the length of those Selects.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { abrirNavegador } from './navegador.ts';
import { abrirPuente, HAY_PROGRAMA, quitarCarpeta, type Puente } from './corvelle.ts';
import { enMesa } from './enMesa.ts';
import { motorEn, vion } from './evento.ts';
import { leerMesa } from '../workbench/leer.ts';
import { textoTiempo } from '../workbench/tiempo.ts';

const correr = (programa: string, args: string[]) => execFileSync(programa, args, { stdio: ['ignore', 'ignore', 'pipe'] });
const ffmpeg = (...args: string[]) => correr('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', ...args]);
const h264 = ['-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-threads', '1'];
const CARAS = '/usr/share/doc/opencv-doc/opencv4/html/face_swapped.jpg';
const CALLE = '/usr/share/doc/opencv-doc/examples/data/basketball1.png';
const BRINDIS =
  'Good evening everyone. Thank you all for being here tonight. I have known the groom since we were seven years old. ' +
  'Laura, thank you for making my oldest friend a better man. Marriage is a long road: listen more than you speak, ' +
  'forgive quickly, and keep dancing in the kitchen. So please raise your glasses with me. To Laura and Michael, and to ' +
  'a lifetime of happy adventures together. Cheers!';

/** The Selects of a timeline.xml: its name, its length in seconds and its text. */
function selects(xml: string): { nombre: string; segundos: number; texto: string } {
  const m = /<sequence>\s*<name>((?:Seleccionados|Selects) \d+)<\/name>\s*<duration>(\d+)<\/duration>\s*<rate><timebase>(\d+)<\/timebase><ntsc>(TRUE|FALSE)<\/ntsc>/.exec(xml);
  expect(m).not.toBeNull();
  const [, nombre, cuadros, base, ntsc] = m!;
  const hasta = xml.indexOf('<sequence>', m!.index + 1);
  return { nombre, segundos: Number(cuadros) / (ntsc === 'TRUE' ? (Number(base) * 1000) / 1001 : Number(base)), texto: xml.slice(m!.index, hasta < 0 ? undefined : hasta) };
}

/** The room's sound of the toast, then the close-up, the far camera's clip that hears it and the one that does not. */
function medios(raiz: string): { a: string; b: string; suelto: string } {
  const A = join(raiz, 'Cam A');
  const B = join(raiz, 'Cam B');
  for (const d of [A, B]) mkdirSync(d);
  const voz = join(raiz, 'voz.wav');
  const sala = join(raiz, 'sala.wav');
  correr('espeak-ng', ['-v', 'en', '-s', '158', '-w', voz, BRINDIS]);
  ffmpeg('-i', voz, '-filter_complex', '[0:a]aresample=48000,adelay=1500,apad=whole_dur=32[x];anoisesrc=seed=3:color=pink:amplitude=0.004:r=48000:d=32[n];[x][n]amix=inputs=2:duration=first:normalize=0[s]', '-map', '[s]', '-ac', '1', '-ar', '48000', sala);
  const video = (salida: string, imagen: string, audio: string[], cuadros: string, hora: string) =>
    ffmpeg('-loop', '1', '-framerate', '25', '-i', imagen, ...audio, '-filter_complex', '[0:v]scale=360:360,pad=640:360:140:0,format=yuv420p[v]', '-map', '[v]', '-map', '1:a', '-frames:v', cuadros, '-r', '25', ...h264, '-c:a', 'aac', '-b:a', '128k', '-shortest', '-metadata', `creation_time=2024-06-15T18:${hora}Z`, salida);
  const a = join(A, 'C0001.MP4');
  const b = join(B, 'B0001.MP4');
  const suelto = join(B, 'B0002.MP4');
  video(a, CARAS, ['-i', sala], '800', '00:00');
  video(b, CALLE, ['-i', sala], '550', '00:00');
  video(suelto, CALLE, ['-f', 'lavfi', '-i', 'anoisesrc=seed=9:color=brown:amplitude=0.05:r=48000:d=8'], '200', '00:24');
  return { a, b, suelto };
}

for (const [idioma, gesto] of [
  ['es', 'sumar'],
  ['en', 'pincel'],
] as const) {
  describe.skipIf(!HAY_PROGRAMA)(`un ángulo sin sincronía guardado a mano (${idioma}, ${gesto})`, () => {
    let navegador: Browser;
    let puente: Puente;
    let p: Page;
    let raiz: string;
    let proyecto: string;
    let suelto: string;
    const mesa = enMesa(() => p, () => proyecto);

    /** The project at rest after a change: no engine on it and the page at the table it published last. */
    const reposo = async () => {
      await expect.poll(() => mesa<boolean>('return !m.ui.porAsentar && !m.ui.confirmando'), { timeout: 60_000 }).toBe(true);
      await expect.poll(() => motorEn(proyecto), { timeout: 90_000 }).toBe(false);
      const rev = leerMesa(vion(['mesa', '--proyecto', proyecto]))!.rev;
      await expect.poll(() => mesa<number>('return m.datos.rev'), { timeout: 30_000 }).toBe(rev);
    };
    /** The ids of the unsynced clip's pieces that are in (or out) of the cut now. */
    const piezas = (dentro: boolean) =>
      mesa<string[]>('const a = m.datos.archivos.findIndex((x) => x.ruta === args[0]); return m.datos.planos.filter((q) => q.a === a && !!m.dec.el.get(q.id) === args[1]).map((q) => q.id)', suelto, dentro);

    beforeAll(async () => {
      raiz = mkdtempSync(join(tmpdir(), 'corvelle-angulo-mano-'));
      const m = medios(raiz);
      suelto = m.suelto;
      proyecto = join(raiz, 'Brindis');
      const a = ['--proyecto', proyecto];
      vion(['crear', ...a, '--nombre', 'Brindis', '--idioma', 'en', '--camara', `Cam A=${join(raiz, 'Cam A')}`, '--camara', `Cam B=${join(raiz, 'Cam B')}`]);
      vion(['analizar', ...a]);
      vion(['decidir-discursos', ...a, '--marcar', m.a]);
      vion(['armar', ...a, '--interfaz', idioma]);
      puente = await abrirPuente();
      navegador = await abrirNavegador();
      const contexto = await navegador.newContext({ viewport: { width: 1280, height: 900 } });
      p = await contexto.newPage();
      await p.addInitScript(
        ([dir, lengua]) => {
          localStorage.setItem('vion.prefs', JSON.stringify({ idioma: lengua, bienvenida: true, recorridoApp: true, recorridoMesa: true, proyectos: [dir] }));
        },
        [proyecto, idioma] as const,
      );
      await p.goto(puente.pagina);
      await p.getByRole('button', { name: idioma === 'es' ? 'Inicio' : 'Home' }).waitFor();
      await p.evaluate((dir) => (window as never as { __corvelle: { abrir(d: string, paso?: string): void } }).__corvelle.abrir(dir, 'mesa'), proyecto);
      await p.locator('#app.mesa').waitFor({ timeout: 30_000 });
    }, 300_000);
    afterAll(async () => {
      await navegador?.close();
      await puente?.cerrar();
      if (raiz) await quitarCarpeta(raiz);
    });

    test('entra al corte sobre el brindis, y la mesa, el diálogo de exportar y timeline.xml dan un largo', async () => {
      await reposo();
      // The fixture does what it is for: the clip is in Unused as an angle of the speech that could not be synced.
      const antes = JSON.parse(readFileSync(join(proyecto, 'edit_plan.json'), 'utf8')) as { discard_log: { video_file: string; reason: string }[] };
      expect(antes.discard_log.some((x) => x.video_file === suelto && x.reason === 'discurso_otro_angulo')).toBe(true);
      const fuera = await piezas(false);
      expect(fuera.length).toBeGreaterThan(0);

      if (gesto === 'sumar') {
        await mesa('m.aplicar(args[0], true)', fuera);
      } else {
        // One stroke of the add brush over the pieces: its pins, one history entry, saved together.
        await mesa(
          'const c = args[0].map((id) => ({ tipo: "pin", id, antes: m.manual.get(id), despues: true })); for (const x of c) m.manual.set(x.id, true); m.recalcular(); m.nuevaEntrada(c); m.fijar(c, "despues")',
          fuera,
        );
      }
      await reposo();

      const plan = JSON.parse(readFileSync(join(proyecto, 'edit_plan.json'), 'utf8')) as {
        timeline: { video_file: string; stack_ref?: string; rescatado_usuario?: boolean }[];
        discard_log: { video_file: string; reason: string }[];
      };
      const puesto = plan.timeline.filter((x) => x.video_file === suelto);
      expect(puesto.length).toBe(1);
      expect(puesto[0].rescatado_usuario).toBe(true);
      expect(typeof puesto[0].stack_ref).toBe('string');
      expect(plan.discard_log.some((x) => x.video_file === suelto && x.reason === 'discurso_otro_angulo')).toBe(false);
      const s = selects(readFileSync(join(proyecto, 'timeline.xml'), 'utf8'));
      expect(s.texto).toContain('B0002');
      expect(await piezas(false)).toEqual([]);

      const corte = p.locator('#fijo .resumen > div').filter({ has: p.locator('.rotulo-r', { hasText: idioma === 'es' ? 'de corte' : 'in the cut' }) }).locator('.cifra');
      await expect.poll(() => corte.textContent(), { timeout: 30_000 }).toBe(textoTiempo(s.segundos));

      // The export dialog lists the same Selects.
      await p.evaluate((dir) => (window as never as { __corvelle: { abrir(d: string, paso?: string): void } }).__corvelle.abrir(dir, 'revision'), proyecto);
      await p.getByRole('heading', { name: idioma === 'es' ? 'Corte listo' : 'Cut ready' }).waitFor({ timeout: 30_000 });
      await p.locator('button.exportar').click();
      const fila = p.getByRole('dialog').locator(`[data-secuencia="${s.nombre}"] .numeros`);
      await fila.waitFor({ timeout: 30_000 });
      expect(await fila.textContent()).toBe(textoTiempo(s.segundos));
    }, 300_000);
  });
}
