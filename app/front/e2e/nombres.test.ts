// File names that are not UTF-8 over the application's bridge, driven from Node through the page's own modules
// (the bridge's door, `consultar`, `colaCambios`, `urlMedio`, the workbench registry) against the built engine: a
// camera folder named in Latin-1 bytes ("camB \xe9t\xe9") holding a clip with stray bytes ("bad\xff\xfe.mp4") and a
// plain one, analysed and built. The names reach the page as lone surrogates, go back to the engine as the same
// bytes, name the files for the media server, and a removal stored without its rebuild is rebuilt on open. Names
// that begin with a dash reach the engine through the page's own `crear` call.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { abrirPuente, HAY_PROGRAMA, type Puente } from './corvelle.ts';
import { abrirNavegador } from './navegador.ts';
import { sembrarPrefs } from './sesion.ts';
import { VION } from './evento.ts';
import { ponerPuerta, puertaPuente, puerta } from '../nucleo/shell.ts';
import { cargarBaseMedios, consultar, consultarConExtras, urlMedio } from '../nucleo/puente.ts';
import { argumentosCrear } from '../pantallas/nuevo/nuevo.ts';
import { borradorNuevo } from '../nucleo/borrador.ts';
import { colaCambios, type Rechazado } from '../nucleo/cola.ts';
import { RegistroMesas } from '../workbench/registro.ts';
import { ponerPlataforma } from '../nucleo/teclas.ts';

interface Llamada {
  tipo: string;
  args?: string[];
}

// The clips and the project, made by a shell: Node passes its arguments as UTF-8 text, never as other bytes.
const HACER = String.raw`
set -e
raiz="$1"; vion="$2"
camara="$raiz/$(printf 'camB \xe9t\xe9')"
mkdir "$camara"
for clip in "$(printf 'bad\xff\xfe.mp4')" ok.mp4; do
  ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=320x180:rate=25:duration=4 \
    -f lavfi -i sine=frequency=440:duration=4 -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest \
    "file:$camara/$clip"
done
proyecto="$raiz/$(printf 'Proy \xe9t\xe9')"
"$vion" crear --proyecto "$proyecto" --nombre Bytes --idioma en --sin-transcribir --camara "B=$camara" >/dev/null
"$vion" analizar --proyecto "$proyecto" >/dev/null
"$vion" armar --proyecto "$proyecto" >/dev/null
"$vion" miniaturas --proyecto "$proyecto" >/dev/null
`;

const CAMARA = 'camB \udce9t\udce9';
const CLIP = 'bad\udcff\udcfe.mp4';

/** The bytes of a path as the page holds it: each lone surrogate \udcXX is the byte XX (Node's own paths are UTF-8). */
function bytesDe(ruta: string): Buffer {
  const partes: Buffer[] = [];
  let desde = 0;
  for (let i = 0; i < ruta.length; i++) {
    const c = ruta.charCodeAt(i);
    if (c < 0xdc80 || c > 0xdcff) continue;
    partes.push(Buffer.from(ruta.slice(desde, i)), Buffer.from([c & 0xff]));
    desde = i + 1;
  }
  partes.push(Buffer.from(ruta.slice(desde)));
  return Buffer.concat(partes);
}
const leer = (ruta: string) => readFileSync(bytesDe(ruta), 'utf8');

describe.skipIf(!HAY_PROGRAMA)('nombres que no son UTF-8 sobre el puente de la aplicación', () => {
  let puente: Puente;
  let raiz: string;
  let dir: string;
  const registro = async () => (await (await fetch(`${puente.origen}/${new URL(puente.pagina).hash.slice(1)}/__prueba/registro`)).json()) as Llamada[];
  const llamadas = async (comando: string) => (await registro()).filter((x) => x.tipo === 'motor' && x.args?.[0] === comando);
  const plan = () => JSON.parse(leer(join(dir, 'edit_plan.json'))) as { timeline: { video_file: string; start: number; end: number }[] };
  const enElCorte = (ruta: string) => plan().timeline.filter((x) => x.video_file === ruta).length;

  beforeAll(async () => {
    raiz = mkdtempSync(join(tmpdir(), 'corvelle-nombres-'));
    execFileSync('bash', ['-c', HACER, 'hacer', raiz, VION], { stdio: ['ignore', 'ignore', 'pipe'] });
    dir = join(raiz, 'Proy \udce9t\udce9');
    puente = await abrirPuente();
    ponerPuerta(puertaPuente(`${puente.origen}/${new URL(puente.pagina).hash.slice(1)}`, () => {
      throw new Error('sin eventos en esta prueba');
    }));
    ponerPlataforma('linux');
  }, 300_000);
  afterAll(async () => {
    ponerPuerta(undefined);
    ponerPlataforma(undefined);
    await puente?.cerrar();
    // Node lists names that are not UTF-8 with U+FFFD, and could not remove them.
    if (raiz) execFileSync('rm', ['-rf', '--', raiz]);
  });

  test('nombres que empiezan con un guion por la llamada de crear de la página: proyecto, cámara, micrófono y frases; una orden rechazada nombra la opción', async () => {
    const cam = join(raiz, '- CAM 1 -');
    const mic = join(raiz, '-Grabadora-');
    mkdirSync(cam);
    mkdirSync(mic);
    const guion = join(raiz, '-Boda-');
    const b = { ...borradorNuevo('es'), nombre: '-Boda-', camaras: [{ nombre: '- CAM 1 -', carpeta: cam }], discursos: false, microfonos: mic, frases: '-brindis, vivan los novios' };
    const { base, extras } = argumentosCrear(b, guion);
    expect(await consultarConExtras(base, extras)).toBeDefined();
    const rec = JSON.parse(readFileSync(join(guion, 'proyecto.json'), 'utf8')) as { nombre: string; camaras: unknown[]; audio?: string };
    expect([rec.nombre, rec.camaras, rec.audio]).toEqual(['-Boda-', [{ nombre: '- CAM 1 -', carpeta: cam }], mic]);
    expect((await consultar(['frases', '--proyecto', guion]))?.frases).toEqual(['-brindis', 'vivan los novios']);
    // The value apart from its option: the engine refuses the line, and the page is told which option.
    const otro = join(raiz, 'otro');
    await expect(consultar(['crear', '--proyecto', otro, '--nombre', '-Boda-', '--camara', `A=${cam}`])).rejects.toMatchObject({
      evento: { codigo: 'orden_rechazada', mensaje: { en: 'The engine refused the command: vion crear: error: argumento --nombre: se esperaba un valor' } },
    });
    expect(existsSync(otro)).toBe(false);
  });

  test('la mesa nombra el clip con sus bytes, el archivo existe y su URL lo trae, y Quitar llega al corte', async () => {
    const mesa = (await consultar(['mesa', '--proyecto', dir])) as unknown as { archivos: { ruta: string }[] };
    const ruta = mesa.archivos.map((a) => a.ruta).find((r) => r.endsWith(`/${CLIP}`));
    expect(ruta).toBe(join(raiz, CAMARA, CLIP));
    const ok = join(raiz, CAMARA, 'ok.mp4');
    expect(await puerta().invocar('existen', { rutas: [ruta, ok] })).toEqual([true, true]);

    expect(await cargarBaseMedios()).toBe(puente.medios);
    const r = await fetch(urlMedio(ruta!));
    expect(r.status).toBe(200);
    expect((await r.arrayBuffer()).byteLength).toBe(statSync(bytesDe(ruta!)).size);

    expect(enElCorte(ruta!)).toBeGreaterThan(0);
    const rechazos: [unknown, Rechazado][] = [];
    const q = colaCambios(dir, consultar, (e, que) => rechazos.push([e, que]));
    q.fijar([{ video_file: ruta, start: 0, end: 10, estado: 'fuera' }]);
    await q.asentar();
    expect(rechazos).toEqual([]);
    expect((JSON.parse(leer(join(dir, 'rescates.json'))) as { video_file: string }[]).at(-1)?.video_file).toBe(ruta);
    expect(enElCorte(ruta!)).toBe(0);
    expect(enElCorte(ok)).toBeGreaterThan(0);
    q.cerrar();
  }, 180_000);

  test('un Quitar guardado sin su rearmado (el servidor muerto justo después): al abrir, sin asentar y rearmado', async () => {
    const ok = join(raiz, CAMARA, 'ok.mp4');
    // The other clip's removal above taken back: with both out the cut would hold nothing, which no build writes.
    const guardados = join(dir, 'rescates.json');
    const antes = (existsSync(bytesDe(guardados)) ? JSON.parse(leer(guardados)) : []) as { video_file: string; start: number; end: number }[];
    await consultar(['fijar', '--proyecto', dir, '--cambios', JSON.stringify(antes.map((x) => ({ video_file: x.video_file, start: x.start, end: x.end, estado: 'libre' })))]);
    await consultar(['armar', '--proyecto', dir, '--rapido']);
    const tabla = (await consultar(['mesa', '--proyecto', dir])) as unknown as { archivos: { ruta: string }[]; planos: { id: string; a: number; i: number; f: number; e?: boolean }[] };
    const quitado = tabla.planos.find((p) => p.e && tabla.archivos[p.a]?.ruta === ok)!;
    expect(quitado).toBeDefined();
    const cubre = (x: { video_file: string; start: number; end: number }) => x.video_file === ok && x.start < quitado.f - 0.1 && x.end > quitado.i + 0.1;
    expect(plan().timeline.filter(cubre).length).toBeGreaterThan(0);
    // The pin alone, as the engine stores it before the page's server is killed.
    await consultar(['fijar', '--proyecto', dir, '--cambios', JSON.stringify([{ id: quitado.id, estado: 'fuera' }])]);
    expect((await consultar(['estado', '--proyecto', dir]))?.corte_vencido).toBe(true);
    const armados = (await llamadas('armar')).length;

    const q = colaCambios(dir, consultar, () => {});
    const mesas = new RegistroMesas(() => q, () => 'en');
    expect(await mesas.cargar(dir)).toBe(true);
    const m = mesas.get(dir)!;
    expect(m.datos.corte_vencido).toBe(true);
    expect(m.ui.sinAsentar).toBe(true);
    // The pending removal is on the table already.
    expect(m.datos.planos.find((p) => p.id === quitado.id)?.fijado).toBe('fuera');

    await expect.poll(() => m.ui.sinAsentar, { timeout: 60_000 }).toBe(false);
    expect((await llamadas('armar')).slice(armados).map((x) => x.args)).toEqual([['armar', '--proyecto', dir, '--rapido']]);
    expect(plan().timeline.filter(cubre)).toEqual([]);
    expect((await consultar(['estado', '--proyecto', dir]))?.corte_vencido).toBe(false);
    q.cerrar();
  }, 180_000);
  test('en el navegador, la mesa del proyecto abre con su corte y sus miniaturas, sin "URI malformed", y rearma el Quitar que quedó sin armar', async () => {
    // The earlier removals taken back, then one removal stored without its rebuild, as a crash right after it leaves it.
    const guardados = join(dir, 'rescates.json');
    const pines = (existsSync(bytesDe(guardados)) ? JSON.parse(leer(guardados)) : []) as { video_file: string; start: number; end: number }[];
    await consultar(['fijar', '--proyecto', dir, '--cambios', JSON.stringify(pines.map((x) => ({ video_file: x.video_file, start: x.start, end: x.end, estado: 'libre' })))]);
    await consultar(['armar', '--proyecto', dir, '--rapido']);
    const tabla = (await consultar(['mesa', '--proyecto', dir])) as unknown as { planos: { id: string; e?: boolean }[] };
    const quitado = tabla.planos.find((p) => p.e);
    expect(quitado).toBeDefined();
    await consultar(['fijar', '--proyecto', dir, '--cambios', JSON.stringify([{ id: quitado!.id, estado: 'fuera' }])]);
    const armados = (await llamadas('armar')).length;

    const navegador = await abrirNavegador();
    try {
      const p = await (await navegador.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
      const errores: string[] = [];
      p.on('pageerror', (e) => errores.push(e.message));
      const medios: { url: string; estado: number }[] = [];
      p.on('response', (r) => {
        if (r.url().startsWith(puente.medios)) medios.push({ url: r.url(), estado: r.status() });
      });
      await sembrarPrefs(p, { idioma: 'es', bienvenida: true, recorridoApp: true, recorridoMesa: true, proyectos: [dir] });
      const en = <T,>(cuerpo: string) =>
        p.evaluate(([d, c]) => new Function('m', c)((window as never as { __corvelle: { mesas: { get(x: string): unknown } } }).__corvelle.mesas.get(d)) as T, [dir, cuerpo] as const);
      await p.goto(puente.pagina);
      await p.getByRole('button', { name: 'Inicio' }).waitFor();
      await p.evaluate((d) => (window as never as { __corvelle: { abrir(x: string): void } }).__corvelle.abrir(d), dir);
      await p.locator('#app.mesa').waitFor({ timeout: 30_000 });
      expect(await en<string[]>('return m.datos.archivos.map((a) => a.ruta);')).toContain(join(raiz, CAMARA, CLIP));
      // Opened with its cut older than the removal: rebuilt once, and the piece stays out.
      await expect.poll(async () => (await llamadas('armar')).length, { timeout: 60_000 }).toBeGreaterThan(armados);
      expect((await llamadas('armar')).slice(armados).map((x) => x.args)).toEqual([['armar', '--proyecto', dir, '--interfaz', 'es', '--rapido']]);
      await expect.poll(() => en<boolean>('return m.ui.sinAsentar || !!m.datos.corte_vencido;'), { timeout: 60_000 }).toBe(false);
      expect(await en<boolean | undefined>(`return m.dec.el.get(${JSON.stringify(quitado!.id)});`)).toBe(false);
      // The thumbnails and the waveforms under the Latin-1 folder come from the media server by their bytes.
      await expect.poll(() => medios.filter((x) => x.url.includes('%E9t%E9') && x.estado < 300).length, { timeout: 30_000 }).toBeGreaterThan(0);
      expect(medios.filter((x) => x.estado >= 400)).toEqual([]);
      // No clip is taken for moved or deleted.
      expect(await en<string[]>('return m.datos.archivos.map((a) => a.estado);')).toEqual(['listo', 'listo']);
      expect(await p.locator('body').textContent()).not.toMatch(/no están? donde estaba/);
      expect(errores).toEqual([]);
    } finally {
      await navegador.close();
    }
  }, 240_000);

  test('un rescates.json que no se lee (un carácter de más guardado a mano): al abrir, la mesa nombra el archivo, rearma una sola vez y no lo toca', async () => {
    const guardados = bytesDe(join(dir, 'rescates.json'));
    const antes = existsSync(guardados) ? readFileSync(guardados) : Buffer.from('[]');
    const roto = Buffer.concat([antes, Buffer.from('x')]);
    writeFileSync(guardados, roto);
    const armados = (await llamadas('armar')).length;
    const navegador = await abrirNavegador();
    try {
      const p = await (await navegador.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
      await sembrarPrefs(p, { idioma: 'es', bienvenida: true, recorridoApp: true, recorridoMesa: true, proyectos: [dir] });
      await p.goto(puente.pagina);
      await p.getByRole('button', { name: 'Inicio' }).waitFor();
      await p.evaluate((d) => (window as never as { __corvelle: { abrir(x: string): void } }).__corvelle.abrir(d), dir);
      await p.locator('#app.mesa').waitFor({ timeout: 30_000 });
      // The rebuild on open stops on the file it cannot read, and the table says which.
      await p.getByText('No pudimos leer rescates.json, donde están los cambios que hiciste a mano.', { exact: false }).waitFor({ timeout: 60_000 });
      expect((await llamadas('armar')).slice(armados).map((x) => x.args)).toEqual([['armar', '--proyecto', dir, '--interfaz', 'es', '--rapido']]);
      expect(readFileSync(guardados).equals(roto)).toBe(true);
    } finally {
      await navegador.close();
      writeFileSync(guardados, antes);
    }
  }, 240_000);
});
