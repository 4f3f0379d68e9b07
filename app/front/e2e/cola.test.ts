// The change queue and the media URLs over the application's bridge, driven from Node through the page's own modules
// (the bridge's door, `consultar`, `colaCambios`, `urlMedio`) against the built engine: a project on a camera folder
// with accents in its path, analysed and built.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { abrirPuente, HAY_PROGRAMA, quitarCarpeta, type Puente } from './corvelle.ts';
import { hayEvento, vion } from './evento.ts';
import { ponerPuerta, puertaPuente } from '../nucleo/shell.ts';
import { cargarBaseMedios, consultar, ErrorEvento, urlMedio } from '../nucleo/puente.ts';
import { colaCambios, type Rechazado } from '../nucleo/cola.ts';
import { ponerPlataforma } from '../nucleo/teclas.ts';

interface Llamada {
  tipo: string;
  args?: string[];
}

describe.skipIf(!HAY_PROGRAMA || !hayEvento())('la cola de cambios sobre el puente de la aplicación', () => {
  let puente: Puente;
  let raiz: string;
  let dir: string;
  const clips: string[] = [];
  const registro = async () => (await (await fetch(`${puente.origen}/${new URL(puente.pagina).hash.slice(1)}/__prueba/registro`)).json()) as Llamada[];
  const llamadas = async (comando: string) => (await registro()).filter((x) => x.tipo === 'motor' && x.args?.[0] === comando);

  beforeAll(async () => {
    raiz = mkdtempSync(join(tmpdir(), 'corvelle-cola-'));
    const camara = join(raiz, 'Cámara Ñandú');
    mkdirSync(camara);
    for (const [i, hora] of ['2024-05-04T18:00:00Z', '2024-05-04T18:01:00Z'].entries()) {
      const ruta = join(camara, `Toma ${i + 1} — señal.mp4`);
      execFileSync('ffmpeg', [
        '-nostdin', '-loglevel', 'error', '-y',
        '-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=25:duration=60',
        '-f', 'lavfi', '-i', 'sine=frequency=440:duration=60',
        '-c:v', 'libx264', '-preset', 'veryfast', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest',
        '-metadata', `creation_time=${hora}`, ruta,
      ], { stdio: ['ignore', 'ignore', 'pipe'] });
      clips.push(ruta);
    }
    dir = join(raiz, 'Proyecto');
    vion(['crear', '--proyecto', dir, '--nombre', 'Cola', '--idioma', 'en', '--camara', `A=${camara}`, '--sin-transcribir']);
    vion(['analizar', '--proyecto', dir]);
    vion(['armar', '--proyecto', dir]);
    vion(['miniaturas', '--proyecto', dir]);
    puente = await abrirPuente();
    // Only calls go through this door here: its event stream is never opened.
    ponerPuerta(puertaPuente(`${puente.origen}/${new URL(puente.pagina).hash.slice(1)}`, () => {
      throw new Error('sin eventos en esta prueba');
    }));
    ponerPlataforma('linux');
  }, 300_000);
  afterAll(async () => {
    ponerPuerta(undefined);
    ponerPlataforma(undefined);
    await puente?.cerrar();
    if (raiz) await quitarCarpeta(raiz);
  });

  test('150 KB de fijados llegan a rescates.json en orden, en lotes; una decisión llega por su ruta; asentar termina en un solo armar rápido', async () => {
    const rechazos: [unknown, Rechazado][] = [];
    const q = colaCambios(dir, consultar, (e, que) => rechazos.push([e, que]));
    // Six hundred on each minute-long clip, every one inside it (a pin past its clip's end is refused) and a tenth
    // of a second from the next (closer, two are one stretch).
    const pines = Array.from({ length: 1200 }, (_, i) => ({
      video_file: clips[i % 2],
      start: Math.floor(i / 2) * 0.1,
      end: Math.floor(i / 2) * 0.1 + 0.05,
      estado: i % 3 ? 'fuera' : 'dentro',
    }));
    expect(new TextEncoder().encode(JSON.stringify(pines)).length).toBeGreaterThan(150_000);
    const fijarAntes = (await llamadas('fijar')).length;
    q.fijar(pines);
    // The pins go at once (the rebuild that a settle ends in may later drop the ones no shot needs).
    const guardados = () => {
      try {
        return (JSON.parse(readFileSync(join(dir, 'rescates.json'), 'utf8')) as { video_file: string; start: number; end: number; estado: string }[]).map(
          ({ video_file, start, end, estado }) => ({ video_file, start, end, estado }),
        );
      } catch {
        return [];
      }
    };
    await expect.poll(() => guardados().length, { timeout: 60_000 }).toBe(pines.length);
    expect(guardados()).toEqual(pines);
    await q.discursos({ [clips[1]]: true });
    expect(rechazos).toEqual([]);
    const fijar = (await llamadas('fijar')).slice(fijarAntes);
    expect(fijar.length).toBeGreaterThan(1);
    for (const f of fijar) expect(new TextEncoder().encode(f.args![f.args!.indexOf('--cambios') + 1]).length).toBeLessThanOrEqual(100_000);
    expect((JSON.parse(readFileSync(join(dir, 'speech_overrides.json'), 'utf8')) as { files: Record<string, boolean> }).files).toEqual({ [clips[1]]: true });
    expect((await llamadas('armar')).map((x) => x.args)).toEqual([['armar', '--proyecto', dir, '--rapido']]);
    q.cerrar();
  }, 180_000);

  test('un plano que no existe llega al aviso de rechazo y el lote siguiente se envía', async () => {
    const rechazos: [unknown, Rechazado][] = [];
    const q = colaCambios(dir, consultar, (e, que) => rechazos.push([e, que]));
    const malo = [{ id: 'no-existe', estado: 'fuera' }];
    q.fijar(malo);
    // The first flush takes the bad batch; the pin given meanwhile goes in the next one.
    const bueno = { video_file: clips[0], start: 5.5, end: 5.9, estado: 'dentro' };
    q.fijar([bueno]);
    await q.asentar();
    expect(rechazos).toHaveLength(1);
    expect(rechazos[0][0]).toBeInstanceOf(ErrorEvento);
    expect((rechazos[0][0] as ErrorEvento).evento.codigo).toBe('plano_inexistente');
    expect(rechazos[0][1]).toEqual({ tipo: 'fijar', cambios: malo });
    const guardados = JSON.parse(readFileSync(join(dir, 'rescates.json'), 'utf8')) as { start: number; estado: string }[];
    expect(guardados.at(-1)).toMatchObject({ start: 5.5, estado: 'dentro' });
    q.cerrar();
  }, 120_000);

  test('tras las miniaturas, urlMedio de la «m» de un plano de la mesa trae un JPEG del servidor de medios', async () => {
    // The pins above rebuilt the cut into other shots: their thumbnails are made now.
    vion(['miniaturas', '--proyecto', dir]);
    const mesa = (await consultar(['mesa', '--proyecto', dir])) as unknown as { planos: { m?: string }[] };
    const m = mesa.planos.find((x) => x.m)?.m;
    expect(m).toMatch(/#\d+-\d+$/);
    expect(await cargarBaseMedios()).toBe(puente.medios);
    const url = urlMedio(join(dir, m!));
    expect(url.startsWith(puente.medios)).toBe(true);
    const r = await fetch(url);
    expect(r.status).toBe(200);
    expect(r.headers.get('content-type')).toMatch(/image\/jpeg/);
    const cuerpo = Buffer.from(await r.arrayBuffer());
    expect([cuerpo[0], cuerpo[1], cuerpo.at(-2), cuerpo.at(-1)]).toEqual([0xff, 0xd8, 0xff, 0xd9]);
  });
});
