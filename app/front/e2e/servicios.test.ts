// The page's own services over the application's bridge and the built engine: preferences (this machine from the
// engine's diagnosis, the interface size through the window's zoom, the power setting, the language at once with
// the menu bar rebuilt), the notice of a job that stopped while the window was away, and the media preparation that
// runs only for the project on screen; the licence notices handed to the desktop's opener.
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, onTestFinished, test } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { abrirNavegador } from './navegador.ts';
import { abrirPuente, HAY_PROGRAMA, PROGRAMA, quitarCarpeta, type Puente } from './corvelle.ts';
import { motorEn, VION, vion } from './evento.ts';

const FFMPEG = join(dirname(PROGRAMA), 'motor', 'ffmpeg', 'ffmpeg');

interface Entrada {
  tipo: string;
  nombre?: string;
  args?: Record<string, unknown>;
}

describe.skipIf(!HAY_PROGRAMA || !existsSync(VION) || !existsSync(FFMPEG))('servicios de la página sobre el puente de la aplicación', () => {
  let navegador: Browser;
  let puente: Puente;
  let contexto: BrowserContext | undefined;
  const token = () => puente.pagina.split('#')[1];
  const prueba = async (que: string, cuerpo: unknown) => {
    const r = await fetch(`${puente.origen}/${token()}/__prueba/${que}`, { method: 'POST', body: JSON.stringify(cuerpo) });
    expect(r.ok).toBe(true);
  };
  const facilidad = async (nombre: string) =>
    ((await (await fetch(`${puente.origen}/${token()}/__prueba/registro`)).json()) as Entrada[]).filter((x) => x.tipo === 'facilidad' && x.nombre === nombre).map((x) => x.args ?? {});

  // The desktop's opener is a stand-in that writes down what it was given.
  let bin: string | undefined;
  let abiertos: string;

  beforeAll(async () => {
    bin = mkdtempSync(join(tmpdir(), 'corvelle-abridor-'));
    abiertos = join(bin, 'abiertos.txt');
    writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$@" >> '${abiertos}'\n`);
    chmodSync(join(bin, 'xdg-open'), 0o755);
    process.env.PATH = `${bin}:${process.env.PATH}`;
    puente = await abrirPuente();
    navegador = await abrirNavegador();
  });
  afterAll(async () => {
    await navegador?.close();
    await puente?.cerrar();
    if (bin) await quitarCarpeta(bin);
  });
  afterEach(async () => {
    await contexto?.close();
    contexto = undefined;
  });

  async function abrir(prefs: Record<string, unknown>): Promise<Page> {
    contexto = await navegador.newContext({ viewport: { width: 1280, height: 800 } });
    const p = await contexto.newPage();
    // Every sound the page plays, with its volume.
    await p.addInitScript(() => {
      const w = window as never as { __sonidos: { src: string; volumen: number }[] };
      w.__sonidos = [];
      HTMLMediaElement.prototype.play = function (this: HTMLMediaElement) {
        w.__sonidos.push({ src: this.src, volumen: this.volume });
        return Promise.resolve();
      };
    });
    await p.addInitScript((d) => {
      if (sessionStorage.getItem('sembrado')) return;
      sessionStorage.setItem('sembrado', '1');
      localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'es', bienvenida: true, ...d }));
    }, prefs);
    await p.goto(puente.pagina);
    return p;
  }

  test('preferencias: la máquina del motor, Ctrl+= hasta 1,3 por el zoom de la ventana, Liviano guardado, el idioma al momento con la barra de menús', async () => {
    const p = await abrir({});
    await p.getByRole('button', { name: 'Preferencias' }).click();
    await p.getByText(/^\d+ núcleos · \d+ GB$/).waitFor();
    for (let i = 0; i < 3; i++) await p.keyboard.press('Control+Equal');
    await expect.poll(async () => (await facilidad('vista/zoom')).map((a) => a.factor)).toEqual([1, 1.15, 1.3]);
    await p.getByRole('button', { name: 'Liviano' }).click();
    expect(JSON.parse((await p.evaluate(() => localStorage.getItem('vion.prefs')))!).potencia).toBe('liviana');
    // The projects folder from the picker: stored whole, shown by its last 43 characters.
    const larga = '/home/ana/Videos/Clientes 2024/Bodas de primavera/Proyectos';
    await prueba('guion', { 'dialogo/abrir': [[larga]] });
    await p.locator('.fila').filter({ hasText: 'Carpeta de proyectos' }).getByRole('button').click();
    await p.getByText(`…${larga.slice(-43)}`).waitFor();
    expect(JSON.parse((await p.evaluate(() => localStorage.getItem('vion.prefs')))!).carpetaProyectos).toBe(larga);
    await p.getByLabel('Idioma de la app').selectOption('en');
    await p.getByText('This computer').waitFor();
    await expect.poll(async () => (await facilidad('menu/poner_menu_ventana')).map((a) => (a.items as { texto: string }[])[0].texto)).toEqual(['Archivo', 'File']);
  });

  test('un trabajo que se detiene con la ventana fuera: su sonido, la atención de la ventana y el aviso del sistema; con la ventana al frente, sólo el sonido', async () => {
    const raiz = mkdtempSync(join(tmpdir(), 'corvelle-servicios-'));
    onTestFinished(() => quitarCarpeta(raiz));
    const camara = join(raiz, 'A');
    mkdirSync(camara);
    execFileSync(FFMPEG, ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc=size=160x90:rate=25', '-t', '1', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', join(camara, 'a.mp4')]);
    const dir = join(raiz, 'Fuera');
    execFileSync(VION, ['crear', '--proyecto', dir, '--nombre', 'Fuera', '--camara', `A=${camara}`], { stdio: 'ignore' });
    await prueba('guion', { 'ventana/foco': [false] });
    // A build resumed at start over a project never analysed stops with an error.
    const sonidos = (p: Page) => p.evaluate(() => (window as never as { __sonidos: { src: string; volumen: number }[] }).__sonidos.map((x) => ({ ...x, src: x.src.replace(/^.*\/assets\/([a-z]+)-.*$/, '$1') })));
    const lejos = await abrir({ proyectos: [dir], reanudar: { [dir]: 'armar' }, volAvisos: 0.4 });
    await expect.poll(async () => (await facilidad('avisos/mostrar')).map((a) => a.cuerpo), { timeout: 30_000 }).toEqual(['Fuera: se detuvo. Abre Corvelle para seguir.']);
    expect(await facilidad('ventana/atencion')).toEqual([{ critica: false }]);
    expect(await sonidos(lejos)).toContainEqual({ src: 'error', volumen: 0.4 });
    await prueba('guion', { 'ventana/foco': [true] });
    // With the window focused the same stop notifies nothing.
    await contexto!.close();
    contexto = undefined;
    const focos = (await facilidad('ventana/foco')).length;
    const cerca = await abrir({ proyectos: [dir], reanudar: { [dir]: 'armar' }, volAvisos: 0.4 });
    await expect.poll(async () => (await facilidad('ventana/foco')).length, { timeout: 30_000 }).toBeGreaterThan(focos);
    // Only the sound.
    expect(await sonidos(cerca)).toContainEqual({ src: 'error', volumen: 0.4 });
    expect(await facilidad('avisos/mostrar')).toHaveLength(1);
    expect(await facilidad('ventana/atencion')).toHaveLength(1);
  });

  test('la preparación de medios corre sólo para el proyecto en pantalla: al abrir otro, la del primero cede', async () => {
    const raiz = mkdtempSync(join(tmpdir(), 'corvelle-medios-'));
    const hechos: string[] = [];
    onTestFinished(async () => {
      // The project on screen goes on preparing its media: stopped before its folder goes.
      for (const d of hechos) if (motorEn(d)) execFileSync(VION, ['detener', '--proyecto', d], { stdio: 'ignore' });
      await quitarCarpeta(raiz);
    });
    const hacer = (nombre: string) => {
      const camara = join(raiz, `${nombre}-A`);
      mkdirSync(camara);
      execFileSync(FFMPEG, ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc=size=640x360:rate=25', '-t', '150', '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', join(camara, 'largo.mp4')]);
      const dir = join(raiz, nombre);
      execFileSync(VION, ['crear', '--proyecto', dir, '--nombre', nombre, '--camara', `A=${camara}`], { stdio: 'ignore' });
      hechos.push(dir);
      return dir;
    };
    const uno = hacer('Uno');
    const dos = hacer('Dos');
    // The media job itself, not the status queries that also name the project.
    const mediosEn = (dir: string) =>
      readdirSync('/proc').some((pid) => {
        try {
          const args = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
          return args[0].endsWith('/vion') && args[1] === 'medios' && args.includes(dir);
        } catch {
          return false;
        }
      });
    const p = await abrir({ proyectos: [uno, dos] });
    await p.getByRole('button', { name: 'Inicio' }).waitFor();
    // Both statuses came while the launcher was on screen: opening a project is what starts its preparation.
    for (const d of [uno, dos]) await p.locator(`.reciente[data-dir="${d}"] .reciente-estado`).getByText('Sin analizar', { exact: true }).waitFor({ timeout: 30_000 });
    expect(mediosEn(uno) || mediosEn(dos)).toBe(false);
    const ir = (d: string) => p.evaluate((x) => (window as never as { __corvelle: { abrir(d: string): void } }).__corvelle.abrir(x), d);
    await ir(uno);
    await expect.poll(() => mediosEn(uno), { timeout: 30_000 }).toBe(true);
    await ir(dos);
    await expect.poll(() => mediosEn(dos), { timeout: 30_000 }).toBe(true);
    await expect.poll(() => mediosEn(uno), { timeout: 30_000 }).toBe(false);
    // It gave way with its work unfinished.
    const m = vion(['estado', '--proyecto', uno]).medios as { proxies: number; total: number };
    expect(m.proxies).toBeLessThan(m.total);
  }, 120_000);

  test('«Licencias de terceros» del menú: el motor entrega el archivo de avisos al abridor del escritorio', async () => {
    const p = await abrir({});
    await p.getByRole('button', { name: 'Inicio' }).waitFor();
    type Item = { id?: string; texto?: string; items?: Item[] };
    let id: string | undefined;
    await expect
      .poll(async () => {
        const barra = (await facilidad('menu/poner_menu_ventana')).at(-1)?.items as Item[] | undefined;
        id = barra?.flatMap((m) => m.items ?? []).find((i) => i.texto === 'Licencias de terceros')?.id;
        return id;
      })
      .toBeTruthy();
    await prueba('evento', { evento: 'menu:elegido', carga: { id } });
    await expect.poll(() => (existsSync(abiertos) ? readFileSync(abiertos, 'utf8').trim() : '')).toMatch(/THIRD_PARTY_NOTICES\.txt$/);
    // The engine opened the file: the licences page is not opened as well.
    expect(await facilidad('abrir/url')).toEqual([]);
  });

  test('«Liviano» llega al próximo trabajo del motor como su potencia', async () => {
    const raiz = mkdtempSync(join(tmpdir(), 'corvelle-potencia-'));
    onTestFinished(() => quitarCarpeta(raiz));
    const camara = join(raiz, 'A');
    mkdirSync(camara);
    execFileSync(FFMPEG, ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc=size=640x360:rate=25', '-t', '120', '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', join(camara, 'largo.mp4')]);
    const dir = join(raiz, 'Potencia');
    execFileSync(VION, ['crear', '--proyecto', dir, '--nombre', 'Potencia', '--sin-discursos', '--camara', `A=${camara}`], { stdio: 'ignore' });
    const p = await abrir({ proyectos: [dir] });
    await p.getByRole('button', { name: 'Preferencias' }).click();
    await p.getByRole('button', { name: 'Liviano' }).click();
    // The next start resumes an analysis: its engine process carries the power setting.
    await p.evaluate((d) => {
      const x = JSON.parse(localStorage.getItem('vion.prefs')!);
      localStorage.setItem('vion.prefs', JSON.stringify({ ...x, reanudar: { [d]: 'analizar' } }));
    }, dir);
    await p.reload();
    const entorno = () => {
      for (const pid of readdirSync('/proc').filter((x) => /^\d+$/.test(x))) {
        try {
          const args = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
          if (args[0].endsWith('/vion') && args[1] === 'analizar' && args.includes(dir)) return readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
        } catch {
          // gone meanwhile
        }
      }
      return [];
    };
    try {
      await expect.poll(entorno, { timeout: 30_000 }).toContain('CORVELLE_POTENCIA=liviana');
    } finally {
      if (motorEn(dir)) execFileSync(VION, ['detener', '--proyecto', dir], { stdio: 'ignore' });
    }
  }, 120_000);
});

describe.skipIf(!HAY_PROGRAMA || !existsSync(VION))('con un motor que no da su diagnóstico ni tiene avisos de licencias', () => {
  let navegador: Browser;
  let puente: Puente;
  let motor: string | undefined;
  beforeAll(async () => {
    // An engine folder of our own: the built engine behind a wrapper that fails those two commands.
    motor = mkdtempSync(join(tmpdir(), 'corvelle-motor-'));
    mkdirSync(join(motor, 'bin'));
    const fin = (estado: string) => `echo '{"v": 1, "tipo": "fin", "estado": "${estado}"}'`;
    writeFileSync(
      join(motor, 'bin', 'vion'),
      [
        '#!/bin/sh',
        'case "$1" in',
        `  diagnostico) echo '{"v": 1, "tipo": "error", "codigo": "interno", "mensaje": {"es": "falló", "en": "failed"}, "accion": {"es": "", "en": ""}}'; ${fin('error')}; exit 1;;`,
        `  licencias) echo '{"v": 1, "tipo": "resultado", "archivo": null}'; ${fin('ok')}; exit 0;;`,
        'esac',
        `exec '${VION}' "$@"`,
        '',
      ].join('\n'),
    );
    chmodSync(join(motor, 'bin', 'vion'), 0o755);
    puente = await abrirPuente(['--motor', motor]);
    navegador = await abrirNavegador();
  });
  afterAll(async () => {
    await navegador?.close();
    await puente?.cerrar();
    if (motor) await quitarCarpeta(motor);
  });

  test('las preferencias no muestran la máquina; «Licencias de terceros» abre la página de licencias', async () => {
    const token = puente.pagina.split('#')[1];
    const facilidad = async (nombre: string) =>
      ((await (await fetch(`${puente.origen}/${token}/__prueba/registro`)).json()) as Entrada[]).filter((x) => x.tipo === 'facilidad' && x.nombre === nombre).map((x) => x.args ?? {});
    const contexto = await navegador.newContext({ viewport: { width: 1280, height: 800 } });
    try {
      const p = await contexto.newPage();
      await p.addInitScript(() => localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'es', bienvenida: true })));
      await p.goto(puente.pagina);
      await p.getByRole('button', { name: 'Preferencias' }).click();
      await p.getByText('Rendimiento', { exact: false }).first().waitFor();
      await expect.poll(async () => (await fetch(`${puente.origen}/${token}/__prueba/registro`).then((r) => r.json()) as Entrada[]).some((x) => x.tipo === 'motor' && (x.args as unknown as string[])?.[0] === 'diagnostico')).toBe(true);
      type Item = { id?: string; texto?: string; items?: Item[] };
      let id: string | undefined;
      await expect
        .poll(async () => {
          const barra = (await facilidad('menu/poner_menu_ventana')).at(-1)?.items as Item[] | undefined;
          id = barra?.flatMap((m) => m.items ?? []).find((i) => i.texto === 'Licencias de terceros')?.id;
          return id;
        })
        .toBeTruthy();
      await fetch(`${puente.origen}/${token}/__prueba/evento`, { method: 'POST', body: JSON.stringify({ evento: 'menu:elegido', carga: { id } }) });
      await expect.poll(async () => (await facilidad('abrir/url')).map((a) => a.url)).toEqual(['https://corvelle.invalid/licencias']);
      // The diagnosis failed long before that engine call came back: the machine section never showed.
      expect(await p.locator('.seccion.maquina').count()).toBe(0);
    } finally {
      await contexto.close();
    }
  });
});
