// The page says what is true, in its own language, over the application's bridge and the built engine: a Spanish
// event of one speech filmed by four cameras (A close, B far in two files, C without any recording time, D) and a
// recorder, the speech marked by hand (Spanish has no recogniser here), the recorder's clip reasons in the records'
// Spanish, one angle removed by hand. In each language: the microphones card says the clips' reasons in the page's
// words and no engine sentence, the left-out bar names every group, the angles are files (the sheet and the trust
// report count them as the plan stacks them), the speech marked by hand is no detected one, the clip list counts
// rejected and unused as the panel does, the camera without recording time is not said to run months ahead, and
// the workbench's cut view plays at every moment the angle timeline.xml plays there. Then a hand add, counted the
// same by its button, its toast and the pinned list, and a redo that says so.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, utimesSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { abrirNavegador } from './navegador.ts';
import { abrirPuente, HAY_PROGRAMA, type Puente } from './corvelle.ts';
import { hayEvento, motorEn, vion } from './evento.ts';
import { enMesa } from './enMesa.ts';
import { tablaTextos } from '../texts/index.ts';
import { textoFallasClip } from '../pantallas/corte/corte.ts';

const correr = (programa: string, args: string[]) => execFileSync(programa, args, { stdio: ['ignore', 'ignore', 'pipe'] });
const ffmpeg = (...args: string[]) => correr('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', ...args]);

const TEXTO =
  'gracias familia amigos por esta noche de celebración. un recuerdo del camino, la música de mañana. siempre juntos en esta historia, el viaje a casa junto al mar y la montaña. la ciudad por primera vez cuando nosotros todos los años vimos la luz de la cena bajo la lluvia del otoño.';

// The reasons the records hold, as the engine writes them.
const RAZON_D = 'sólo 1 ventanas con pico claro, hacen falta 5';
const RAZON_B = 'sólo 1 de 5 ventanas caen a menos de medio cuadro; la envolvente de la voz no confirma la posición (+42 ms)';
const FRASES_MOTOR = ['ventanas con pico claro', 'caen a menos de medio cuadro', 'envolvente de la voz'];
// What each page must never show: the other language's words, and the engine's codes.
const AJENAS = { es: /\b(only|windows?|Removed by you|speeches? detected|clock was)\b/i, en: /\b(sólo|ventanas?|Quitado a mano|detectados?|adelantaba)\b/i };
const CODIGO = /\b[a-z]+_[a-z_]+\b/;

/** The top track's clip at each frame of the first sequence of a Premiere XML: [from, to, file stem] by track. */
function pistasDe(xml: string): { desde: number; hasta: number; stem: string; pista: number }[] {
  const secuencia = xml.slice(xml.indexOf('<sequence'), xml.indexOf('</sequence>'));
  // Each sequence defines its files where it first names them, and a file's definition holds a <video> of its own:
  // the sequence's video ends at the </video> that closes its first <video>, counted by depth.
  const inicio = secuencia.indexOf('<video>');
  let fin = secuencia.length;
  let hondo = 0;
  for (const m of secuencia.slice(inicio).matchAll(/<\/?video>/g)) {
    hondo += m[0] === '<video>' ? 1 : -1;
    if (hondo === 0) {
      fin = inicio + m.index!;
      break;
    }
  }
  const video = secuencia.slice(inicio, fin);
  const salida: { desde: number; hasta: number; stem: string; pista: number }[] = [];
  video.split('<track>').slice(1).forEach((pista, k) => {
    for (const m of pista.matchAll(/<clipitem id="[^"]+">[\s\S]*?<name>([^<[]+?)(?: \[[^\]]*\])?<\/name>[\s\S]*?<start>(-?\d+)<\/start><end>(-?\d+)<\/end>/g))
      salida.push({ stem: m[1].trim(), desde: Number(m[2]), hasta: Number(m[3]), pista: k });
  });
  return salida;
}

describe.skipIf(!HAY_PROGRAMA || !hayEvento())('la página dice lo que es, en su idioma, y muestra el corte que exporta', () => {
  let navegador: Browser;
  let puente: Puente;
  let contexto: BrowserContext | undefined;
  let p: Page;
  let raiz: string;
  let proyecto: string;
  const mesa = enMesa(() => p, () => proyecto);

  const abrirEn = async (idioma: 'es' | 'en', paso: 'revision' | 'mesa') => {
    await contexto?.close();
    contexto = await navegador.newContext({ viewport: { width: 1440, height: 900 } });
    p = await contexto.newPage();
    await p.addInitScript(
      ([dir, i]) => localStorage.setItem('vion.prefs', JSON.stringify({ idioma: i, bienvenida: true, recorridoApp: true, recorridoMesa: true, proyectos: [dir] })),
      [proyecto, idioma] as const,
    );
    await p.goto(puente.pagina);
    await p.getByRole('button', { name: idioma === 'es' ? 'Inicio' : 'Home' }).waitFor();
    await p.evaluate(([dir, x]) => (window as never as { __corvelle: { abrir(d: string, paso?: string): void } }).__corvelle.abrir(dir, x), [proyecto, paso] as const);
  };
  /** The workbench at rest: no change waiting, no engine on the project, the table it published last. */
  const reposo = async () => {
    await expect.poll(() => mesa<boolean>('return !!m && !m.ui.porAsentar && !m.ui.confirmando'), { timeout: 60_000 }).toBe(true);
    await expect.poll(() => motorEn(proyecto), { timeout: 120_000 }).toBe(false);
    const rev = (vion(['mesa', '--proyecto', proyecto]) as { rev?: number }).rev;
    await expect.poll(() => mesa<number>('return m.datos.rev'), { timeout: 30_000 }).toBe(rev);
  };

  beforeAll(async () => {
    raiz = mkdtempSync(join(tmpdir(), 'corvelle-verdad-'));
    const dirs = Object.fromEntries(['A', 'B', 'C', 'D', 'Grabadora'].map((c) => [c, join(raiz, c)]));
    for (const d of Object.values(dirs)) mkdirSync(d);
    const crudo = join(raiz, 'crudo.wav');
    const sala = join(raiz, 'sala.wav');
    correr('espeak-ng', ['-v', 'es', '-s', '150', '-w', crudo, TEXTO]);
    correr('sox', ['-R', '-D', crudo, '-r', '16000', '-c', '1', '-b', '16', sala, 'pad', '2', '40', 'trim', '0', '40']);
    const camara = (ruta: string, desde: number, dur: number, hora: string | undefined, filtro = 'anull') =>
      ffmpeg(
        '-f', 'lavfi', '-i', `testsrc2=size=320x180:rate=25:duration=${dur}`, '-ss', String(desde), '-t', String(dur), '-i', sala,
        '-filter_complex', `[1:a]${filtro}[a]`, '-map', '0:v', '-map', '[a]',
        '-c:v', 'libx264', '-preset', 'veryfast', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-ar', '48000', '-shortest',
        ...(hora ? ['-metadata', `creation_time=${hora}`] : []), ruta,
      );
    const lejos = 'volume=0.3,aecho=0.8:0.7:40:0.4';
    camara(join(dirs.A, 'A001.MP4'), 0, 38, '2024-05-04T18:00:00Z');
    camara(join(dirs.B, 'B001.MP4'), 1, 18, '2024-05-04T18:00:01Z', lejos);
    camara(join(dirs.B, 'B002.MP4'), 20, 18, '2024-05-04T18:00:20Z', lejos);
    camara(join(dirs.C, 'C001.MP4'), 6, 24, undefined);
    camara(join(dirs.D, 'D001.MP4'), 3, 30, '2024-05-04T18:00:03Z', 'volume=0.6');
    // Copied months later: C's files have no recording time, only the copy's date.
    const copia = new Date('2024-09-27T12:00:00Z');
    utimesSync(join(dirs.C, 'C001.MP4'), copia, copia);
    ffmpeg('-i', sala, '-filter_complex', '[0:a]adelay=1000[x];anoisesrc=color=pink:seed=3:amplitude=0.004:duration=42:sample_rate=16000[n];[x][n]amix=inputs=2:duration=longest:normalize=0[s]', '-map', '[s]', '-t', '42', join(dirs.Grabadora, 'ZOOM0001.WAV'));
    proyecto = join(raiz, 'Fiesta');
    const a = ['--proyecto', proyecto];
    vion(['crear', ...a, '--nombre', 'Fiesta', '--idioma', 'es', ...['A', 'B', 'C', 'D'].flatMap((c) => ['--camara', `${c}=${dirs[c]}`]), '--audio', dirs.Grabadora]);
    vion(['analizar', ...a]);
    vion(['decidir-discursos', ...a, '--marcar', join(dirs.A, 'A001.MP4')]);
    vion(['armar', ...a]);
    // The recorder could be placed on none of the speech's clips, in the words the records hold: the close camera's
    // shot, on the cut's own track, keeps its camera's sound; an angle stacked over it plays no sound of its own.
    const sb = join(proyecto, 'soundbench.json');
    const medidas = JSON.parse(readFileSync(sb, 'utf8')) as { archivos: Record<string, { sincronia?: { por_clip?: Record<string, unknown>; [k: string]: unknown } }> };
    const ficha = medidas.archivos[join(dirs.Grabadora, 'ZOOM0001.WAV')];
    ficha.sincronia = {
      ...(ficha.sincronia ?? {}),
      // No line over the recording: each clip is placed by its own measure or not at all, and only the camera
      // without recording time, out of the cut, was.
      estado: 'aproximado',
      motivo: 'ninguna cámara cerró la recta',
      por_clip: {
        [join(dirs.C, 'C001.MP4')]: { pos_s: 7.0, ok: true, motivo: '' },
        [join(dirs.A, 'A001.MP4')]: { pos_s: null, ok: false, motivo: RAZON_B },
        [join(dirs.D, 'D001.MP4')]: { pos_s: null, ok: false, motivo: RAZON_D },
        [join(dirs.B, 'B001.MP4')]: { pos_s: null, ok: false, motivo: RAZON_D },
      },
    };
    writeFileSync(sb, JSON.stringify(medidas));
    // One stacked angle taken out by hand: the group "removed by you".
    const plan = JSON.parse(readFileSync(join(proyecto, 'edit_plan.json'), 'utf8')) as { timeline: { video_file: string; start: number; end: number; track?: number }[] };
    const angulo = plan.timeline.filter((x) => (x.track ?? 0) > 0).at(-1)!;
    vion(['fijar', ...a, '--cambios', JSON.stringify([{ video_file: angulo.video_file, start: angulo.start, end: angulo.end, estado: 'fuera' }])]);
    vion(['armar', ...a]);
    vion(['miniaturas', ...a]);
    puente = await abrirPuente();
    navegador = await abrirNavegador();
  }, 300_000);
  afterAll(async () => {
    await contexto?.close();
    await navegador?.close();
    await puente?.cerrar();
    if (raiz) rmSync(raiz, { recursive: true, force: true });
  });

  test.each(['es', 'en'] as const)('%s: el resumen, la tarjeta de micrófonos, el informe de confianza y la mesa', async (idioma) => {
    const t = tablaTextos[idioma];
    const plan = JSON.parse(readFileSync(join(proyecto, 'edit_plan.json'), 'utf8')) as { timeline: { video_file: string; camera_id?: string; track?: number; stack_ref?: string }[] };
    const cabeza = plan.timeline.find((x) => (x.track ?? 0) === 0 && plan.timeline.some((y) => y.stack_ref === x.video_file))!;
    // An angle is a camera: the head's own camera and each other camera stacked over it, each once.
    const camara = (x: { video_file: string; camera_id?: string }) => x.camera_id ?? x.video_file;
    const angulos = 1 + new Set(plan.timeline.filter((x) => x.stack_ref === cabeza.video_file && (x.track ?? 0) !== 0 && camara(x) !== camara(cabeza)).map(camara)).size;
    expect(angulos).toBeGreaterThan(1);

    await abrirEn(idioma, 'revision');
    await p.getByRole('heading', { name: t.corteListo }).waitFor({ timeout: 60_000 });
    // The microphones card: the clip whose camera sound the cut keeps, with its reasons from their codes in the
    // page's words; not the angle, whose sound the cut never plays.
    const tarjeta = p.locator('.microfonos-medidos');
    await tarjeta.waitFor();
    const mic = (await tarjeta.innerText()).replace(/\s+/g, ' ');
    expect(mic).toContain(`A001.MP4: ${textoFallasClip([{ c: 'ventanas_sueltas', n: 1, de: 5 }, { c: 'envolvente', ms: 42 }], t)}`);
    for (const angulo of ['D001.MP4', 'B001.MP4']) expect(mic).not.toContain(angulo);
    for (const f of FRASES_MOTOR) expect(mic).not.toContain(f);
    // The left-out bar: every group by its name, the one removed by hand too.
    const chips = await p.locator('.motivo-afuera').evaluateAll((xs) => xs.map((x) => ({ grupo: x.getAttribute('data-grupo')!, nombre: x.querySelector('b')?.textContent ?? '', titulo: x.getAttribute('title') })));
    expect(chips.map((c) => c.grupo)).toContain('quitado');
    for (const c of chips) {
      expect(c.nombre).toBe((t.afuera.cortos as Record<string, string>)[c.grupo]);
      if (c.titulo !== null) expect(c.titulo).toBe(t.afuera.ver(c.nombre));
    }
    // The sheet's speech tiles count the angles the plan stacks, cameras not files or fragments.
    await p.locator('.plano .plano-discurso').first().waitFor({ timeout: 30_000 });
    const fichas = await p.locator('.plano .plano-discurso').allTextContents();
    expect(fichas.length).toBeGreaterThan(0);
    for (const f of fichas) expect(f).toContain(t.mesa.discursos.angulos(angulos));
    const resumen = (await p.locator('.corte-listo').innerText()).replace(/\s+/g, ' ');
    // The trust report: the same angles, and the speech marked by hand is no detected one.
    await p.locator('.corte-informe button').click();
    const informe = p.getByRole('dialog');
    await informe.getByText(idioma === 'es' ? /ángulos apilados/ : /angles stacked/).first().waitFor({ timeout: 30_000 });
    const texto = (await informe.innerText()).replace(/\s+/g, ' ');
    const archivo = cabeza.video_file.split('/').pop()!;
    // Named as the speeches panel names it: by its camera, with its file.
    const suyo = archivo.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
    expect(texto).toMatch(new RegExp(idioma === 'es' ? `Discurso en Cámara [A-Z] \\(${suyo}\\): ${angulos} ángulos apilados` : `Speech in Camera [A-Z] \\(${suyo}\\): ${angulos} angles stacked`));
    expect(texto).toContain(idioma === 'es' ? '1 discurso marcado por ti' : '1 speech marked by you');
    for (const x of [mic, resumen, texto]) {
      expect(x).not.toMatch(AJENAS[idioma]);
      expect(x).not.toMatch(CODIGO);
    }
    await p.keyboard.press('Escape');

    // The workbench: the clip list and the panel count the pieces out alike, and C's clock is no clock ahead.
    await abrirEn(idioma, 'mesa');
    await p.locator('#app.mesa').waitFor({ timeout: 30_000 });
    await reposo();
    const tc = t.mesa.clips.estado;
    const filas = await p.locator('#clips .fila-clip .s').allInnerTexts();
    const suma = (re: RegExp) => filas.reduce((s, x) => s + Number(re.exec(x.replace(/\s+/g, ' '))?.[1] ?? 0), 0);
    const numero = (f: (n: number) => string) => new RegExp(`(\\d+) ${f(7).replace(/^\d+ /, '')}`);
    const panel = async (clase: string) => Number(await p.locator(`.afuera.${clase} .m-cnt`).first().textContent());
    expect(suma(numero(tc.rechazados))).toBe(await panel('m-lista-rech'));
    expect(suma(numero(tc.sinUsar))).toBe(await panel('m-lista-sin'));
    await p.getByText(idioma === 'es' ? 'Hora real' : 'Real time', { exact: true }).first().click();
    await expect.poll(() => mesa<string>('return m.vista')).toBe('hora');
    await mesa('m.relojesAbierto = true; m.avisar();');
    const fila = p.locator('#relojes .fila-r[data-camara="2"] .notas').last();
    await expect.poll(() => fila.textContent()).toContain(t.mesa.relojes.audioSinHora(1, '').split(' · ')[0]);
    expect(await p.locator('#relojes').innerText()).not.toMatch(idioma === 'es' ? /días/ : /days/);
    await mesa('m.relojesAbierto = false; m.avisar();');

    // The cut view plays, at every moment, the clip on the highest track of timeline.xml there.
    await p.getByText(idioma === 'es' ? 'Seleccionados' : 'Selects', { exact: true }).first().click();
    await expect.poll(() => mesa<string>('return m.vista')).toBe('seleccionados');
    const xml = pistasDe(readFileSync(join(proyecto, 'timeline.xml'), 'utf8'));
    const fin = Math.max(...xml.map((x) => x.hasta));
    const arriba = (cuadro: number) => xml.filter((x) => x.desde <= cuadro && cuadro < x.hasta).sort((x, y) => y.pista - x.pista)[0]?.stem;
    const cuadros = Array.from({ length: Math.floor(fin / 12) }, (_, k) => k * 12 + 6);
    const enMesaArriba = await mesa<(string | undefined)[]>(
      'return args[0].map((f) => { const b = op.geometria.sobreTiempo(m, f / 25); return b ? m.datos.archivos[b.a].n.replace(/\\.[^.]+$/, "") : undefined; })',
      cuadros,
    );
    expect(enMesaArriba).toEqual(cuadros.map(arriba));
    expect(new Set(enMesaArriba).size).toBeGreaterThan(1);
  }, 300_000);

  test('una suma a mano: el botón, el aviso, los fijados y la lista cuentan lo mismo; rehacer lo dice', async () => {
    const t = tablaTextos.es.mesa;
    await abrirEn('es', 'mesa');
    await p.locator('#app.mesa').waitFor({ timeout: 30_000 });
    await reposo();
    await mesa("window.__avisos = []; const t = m.toast; m.toast = (clave, ...v) => { window.__avisos.push([clave, ...v]); t.call(m, clave, ...v); }");
    // The far camera's second file, out of the cut: all its pieces selected from the clip list, then added.
    await p.locator('#clips .fila-clip', { hasText: 'B002.MP4' }).dblclick();
    const sumar = p.locator('button', { hasText: /^Sumar \d+$/i }).first();
    await sumar.waitFor();
    const n = Number(/(\d+)/.exec((await sumar.textContent())!)![1]);
    expect(n).toBeGreaterThan(0);
    await sumar.click();
    await expect.poll(() => p.locator('#toast').textContent()).toContain(t.toast.sumaste(n).split(':')[0]);
    await reposo();
    // The pinned list counts the table's pieces, as the clip list does: what the rebuild made of the added ones.
    const sumados = await mesa<number>('return m.datos.planos.filter((q) => m.manual.get(q.id) === true).length');
    expect(sumados).toBeGreaterThan(0);
    await expect.poll(() => p.locator('.m-chip.mano').first().textContent()).toBe(t.panel.sumados(sumados));
    const linea = await p.locator('#clips .fila-clip', { hasText: 'B002.MP4' }).locator('.s').innerText();
    expect(linea).toContain(t.clips.estado.elegidos(await mesa<number>('const a = m.datos.archivos.findIndex((x) => x.n === "B002.MP4"); return m.datos.planos.filter((q) => q.a === a && m.dec.el.get(q.id)).length')));
    // Undone and redone: the status line says each, never "nothing to undo" after a redo.
    await p.keyboard.press('Control+z');
    await expect.poll(() => p.locator('#toast').textContent()).toBe(t.toast.deshecho);
    await reposo();
    await p.keyboard.press('Control+Shift+z');
    await expect.poll(() => p.locator('#toast').textContent()).toBe(t.toast.rehecho);
    await reposo();
  }, 300_000);
});
