// The home screen's update banner over the application's bridge, with an update channel played by the test's script:
// the version and the first three lines of its Spanish notes, "Más tarde" in the dialog keeps the banner, and
// "Actualizar ahora" with no job running installs and restarts; during a real analysis "Actualizar al terminar"
// waits with its strip and installs when the job ends; a failed download offers to keep working, and the sidebar
// button brings the offer back. "Actualizar ahora" during an analysis runs the real updater of an installed copy
// against a loopback channel: the job paused and kept, the package installed, the program restarted, the job resumed.
import { execFileSync, spawn } from 'node:child_process';
import { createHash, generateKeyPairSync, sign } from 'node:crypto';
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { createInterface } from 'node:readline';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { abrirNavegador } from './navegador.ts';
import { abrirPuente, HAY_PROGRAMA, PROGRAMA, quitarCarpeta, type Puente } from './corvelle.ts';
import { motorEn, VION } from './evento.ts';

const FFMPEG = join(dirname(PROGRAMA), 'motor', 'ffmpeg', 'ffmpeg');

interface Entrada {
  tipo: string;
  nombre?: string;
}

describe.skipIf(!HAY_PROGRAMA)('el aviso de versión nueva en el inicio', () => {
  let navegador: Browser;
  let puente: Puente;
  const token = () => puente.pagina.split('#')[1];
  const prueba = async (que: string, cuerpo: unknown) => {
    const r = await fetch(`${puente.origen}/${token()}/__prueba/${que}`, { method: 'POST', body: JSON.stringify(cuerpo) });
    expect(r.ok).toBe(true);
  };
  const facilidades = async () =>
    ((await (await fetch(`${puente.origen}/${token()}/__prueba/registro`)).json()) as Entrada[]).filter((x) => x.tipo === 'facilidad').map((x) => x.nombre!);

  beforeAll(async () => {
    puente = await abrirPuente();
    navegador = await abrirNavegador();
  });
  afterAll(async () => {
    await navegador?.close();
    await puente?.cerrar();
  });

  // First, before any script: the bridge refuses the check as the application does on Linux.
  test('sin canal, «Buscar actualizaciones…» del menú lleva a la ayuda sin diálogo ni aviso', async () => {
    const contexto = await navegador.newContext({ viewport: { width: 1280, height: 800 } });
    try {
      const p = await contexto.newPage();
      await p.addInitScript(() => localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'es', bienvenida: true })));
      await p.goto(puente.pagina);
      const token = puente.pagina.split('#')[1];
      type Item = { id?: string; texto?: string; items?: Item[] };
      let id: string | undefined;
      await expect
        .poll(async () => {
          const barras = ((await (await fetch(`${puente.origen}/${token}/__prueba/registro`)).json()) as { nombre?: string; args?: { items?: Item[] } }[]).filter((x) => x.nombre === 'menu/poner_menu_ventana');
          id = barras.at(-1)?.args?.items?.flatMap((m) => m.items ?? []).find((i) => i.texto === 'Buscar actualizaciones…')?.id;
          return id;
        })
        .toBeTruthy();
      const antes = (await facilidades()).filter((x) => x === 'actualizador/buscar').length;
      await prueba('evento', { evento: 'menu:elegido', carga: { id } });
      await p.getByRole('heading', { name: 'Ayuda' }).waitFor();
      await expect.poll(async () => (await facilidades()).filter((x) => x === 'actualizador/buscar').length).toBeGreaterThan(antes);
      await p.getByText('Esta versión de Corvelle no tiene canal de actualizaciones: no se actualiza sola.').waitFor();
      expect(await p.locator('.modal-actualizacion, .nueva-version, .cartel-version').count()).toBe(0);
    } finally {
      await contexto.close();
    }
  });

  test('la versión y sus notas; «Más tarde» lo deja; «Actualizar ahora» instala y reinicia', async () => {
    await prueba('guion', {
      'actualizador/buscar': [{ version: '9.9.9', body: 'Uno\nDos\nTres\nCuatro\n\nOne\nTwo' }],
      'actualizador/descargar_instalar': [null],
      'proceso/reiniciar': [null],
    });
    const contexto = await navegador.newContext({ viewport: { width: 1280, height: 800 } });
    try {
      const p = await contexto.newPage();
      await p.addInitScript(() => localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'es', bienvenida: true })));
      await p.goto(puente.pagina);
      const dialogo = p.getByRole('dialog');
      await dialogo.getByRole('button', { name: 'Más tarde' }).click();
      await dialogo.waitFor({ state: 'detached' });
      const cartel = p.locator('.cartel-version');
      await cartel.getByText('Actualiza a Corvelle 9.9.9').waitFor();
      expect(await cartel.locator('.cartel-nota').allTextContents()).toEqual(['Uno', 'Dos', 'Tres']);
      expect(await facilidades()).not.toContain('actualizador/descargar_instalar');
      await cartel.getByRole('button', { name: 'Actualizar ahora' }).click();
      await expect.poll(async () => (await facilidades()).filter((x) => x === 'actualizador/descargar_instalar' || x === 'proceso/reiniciar')).toEqual([
        'actualizador/descargar_instalar',
        'proceso/reiniciar',
      ]);
      await cartel.waitFor({ state: 'detached' });
    } finally {
      await contexto.close();
    }
  });

  const instalaciones = async () => (await facilidades()).filter((x) => x === 'actualizador/descargar_instalar' || x === 'proceso/reiniciar');

  test('una descarga que falla: «Seguir trabajando» cierra y el botón de la barra vuelve a ofrecerla', async () => {
    await prueba('guion', { 'actualizador/buscar': [{ version: '9.9.10', body: 'Arreglos' }], 'actualizador/descargar_instalar': [{ error: 'conexion: Could not resolve host: x' }], 'proceso/reiniciar': [null] });
    const contexto = await navegador.newContext({ viewport: { width: 1280, height: 800 } });
    try {
      const p = await contexto.newPage();
      await p.addInitScript(() => localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'es', bienvenida: true })));
      const antes = (await instalaciones()).length;
      await p.goto(puente.pagina);
      const dialogo = p.getByRole('dialog');
      await dialogo.getByRole('button', { name: 'Actualizar ahora' }).click();
      await dialogo.getByRole('heading', { name: 'No se pudo descargar la actualización' }).waitFor();
      expect((await instalaciones()).slice(antes)).toEqual(['actualizador/descargar_instalar']);
      await dialogo.getByRole('button', { name: 'Seguir trabajando' }).click();
      await dialogo.waitFor({ state: 'detached' });
      await p.locator('.nueva-version').filter({ hasText: 'Corvelle 9.9.10' }).click();
      await p.getByRole('dialog').getByRole('button', { name: 'Más tarde' }).waitFor();
    } finally {
      await contexto.close();
    }
  });

  // The updater's refusals as the bridge answers them: each reason's sentence (and the updater's own words) in the
  // failure dialog, and "Reintentar" only where trying again can help.
  test('cada rechazo del actualizador dice su motivo, y «Reintentar» solo donde sirve', async () => {
    const casos = [
      { error: 'firma: paquete sin firma válida', titulo: 'No se pudo instalar la actualización', texto: 'La actualización no lleva una firma válida de Corvelle', reintentar: false },
      { error: 'danado: el paquete llegó dañado (SHA-256)', titulo: 'No se pudo instalar la actualización', texto: 'El paquete de la actualización no es el que se anunció', reintentar: false },
      { error: 'inseguro: no se pudo desempacar el paquete: «../fuera»: sale de la carpeta', titulo: 'No se pudo instalar la actualización', texto: 'no se puede instalar con seguridad (../fuera)', reintentar: false },
      { error: 'permiso: esta instalación no se puede actualizar sola: /opt/x no es de este usuario (Permission denied (os error 13))', titulo: 'No se pudo instalar la actualización', texto: 'Esta instalación de Corvelle no se puede actualizar sola', reintentar: false },
      { error: 'espacio: hacen falta 209715200 bytes libres en /home/u/.local/lib/corvelle y hay 1000', titulo: 'No se pudo instalar la actualización', texto: 'No hay lugar en el disco para la actualización', reintentar: true },
      { error: 'ocupado: otra instalación está en curso', titulo: 'No se pudo instalar la actualización', texto: 'Otra ventana de Corvelle ya está instalando la actualización', reintentar: true },
      { error: 'conexion: Couldn\'t connect to server: https://x/p.tar.gz', titulo: 'No se pudo descargar la actualización', texto: 'Revisa la conexión a internet y vuelve a intentar.', reintentar: true },
      // The release's doing: no connection to check, nothing a retry changes.
      { error: 'redireccion: el paquete se redirigió a una dirección que no es segura (solo se sigue una redirección a https): http://x/p.tar.gz', titulo: 'No se pudo descargar la actualización', texto: 'La versión publicada mandó la descarga a una dirección que no es segura', reintentar: false },
      { error: 'manifiesto: el manifiesto pasa de 1048576 bytes, su límite: https://x/latest.json', titulo: 'No se pudo instalar la actualización', texto: 'El manifiesto del canal de actualizaciones es demasiado grande', reintentar: false },
    ];
    await prueba('guion', { 'actualizador/buscar': [{ version: '9.9.20', body: 'Arreglos' }], 'actualizador/descargar_instalar': casos.map((c) => ({ error: c.error })), 'proceso/reiniciar': [null] });
    const contexto = await navegador.newContext({ viewport: { width: 1280, height: 800 } });
    try {
      const p = await contexto.newPage();
      await p.addInitScript(() => localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'es', bienvenida: true })));
      await p.goto(puente.pagina);
      const dialogo = p.getByRole('dialog');
      for (const c of casos) {
        await dialogo.getByRole('button', { name: 'Actualizar ahora' }).click();
        await dialogo.getByRole('heading', { name: c.titulo }).waitFor();
        await dialogo.getByText(c.texto, { exact: false }).waitFor();
        // The updater's own words stay below for a report, but where the sentence already says it all.
        const detalle = c.error.slice(c.error.indexOf(': ') + 2);
        const repite = c.error.startsWith('conexion') || c.error.startsWith('ocupado');
        expect(await dialogo.locator('.detalle-fallo').allTextContents(), c.error).toEqual(repite ? [] : [detalle]);
        expect(await dialogo.getByRole('button', { name: 'Reintentar' }).count(), c.error).toBe(c.reintentar ? 1 : 0);
        if (!c.error.startsWith('conexion')) expect(await dialogo.textContent(), c.error).not.toContain('conexión a internet');
        await dialogo.getByRole('button', { name: 'Seguir trabajando' }).click();
        await dialogo.waitFor({ state: 'detached' });
        await p.locator('.nueva-version').filter({ hasText: 'Corvelle 9.9.20' }).click();
      }
      // A check the updater refuses says why on the help screen.
      await prueba('guion', { 'actualizador/buscar': [{ error: 'permiso: esta instalación no se puede actualizar sola: /opt/x no es de este usuario' }] });
      await dialogo.getByRole('button', { name: 'Más tarde' }).click();
      await p.locator('.barra .pie').getByRole('button', { name: 'Ayuda' }).click();
      await p.getByRole('button', { name: 'Buscar actualizaciones' }).click();
      await p.locator('.resultado-buscar').getByText('Esta instalación de Corvelle no se puede actualizar sola', { exact: false }).waitFor();
      await p.locator('.resultado-buscar .detalle-fallo').getByText('/opt/x no es de este usuario', { exact: false }).waitFor();
    } finally {
      await contexto.close();
    }
  });

  // In English the updater's own words are English too, with no channel and when an installation fails.
  test('en inglés, lo que dice el actualizador va en inglés: sin canal y en sus fallos', async () => {
    const contexto = await navegador.newContext({ viewport: { width: 1280, height: 800 } });
    try {
      const p = await contexto.newPage();
      await p.addInitScript(() => localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'en', bienvenida: true })));
      // No script for the check: the bridge refuses it as the application does on Linux.
      await prueba('guion', { 'actualizador/buscar': [], 'actualizador/descargar_instalar': [] });
      await p.goto(puente.pagina);
      await p.locator('.barra .pie').getByRole('button', { name: 'Help' }).click();
      await p.getByRole('button', { name: 'Check for updates' }).click();
      const resultado = p.locator('.resultado-buscar');
      await resultado.getByText("This build of Corvelle has no update channel: it doesn't update itself.").waitFor();
      // The reason once: the updater's words would only say it again.
      expect(await resultado.textContent()).toBe("This build of Corvelle has no update channel: it doesn't update itself.");

      // A damaged package, and the two refusals that are the release's doing (no retry, no word of the connection).
      const casos = [
        { error: 'danado: el paquete llegó dañado (SHA-256)', en: 'danado: the package arrived damaged (SHA-256)', titulo: "The update couldn't be installed", texto: "The update package isn't the one announced", reintentar: false },
        {
          error: 'redireccion: el paquete se redirigió a una dirección que no es segura (solo se sigue una redirección a https): http://x/p.tar.gz',
          en: 'redireccion: the package was redirected to an address that is not safe (only a redirect to https is followed): http://x/p.tar.gz',
          titulo: "The update couldn't be downloaded",
          texto: "The release sent the download to an address that isn't safe, so nothing was downloaded.",
          reintentar: false,
        },
        {
          error: 'manifiesto: el manifiesto pasa de 1048576 bytes, su límite: https://x/latest.json',
          en: 'manifiesto: the manifest is over its limit of 1048576 bytes: https://x/latest.json',
          titulo: "The update couldn't be installed",
          texto: "The update channel's manifest is too large, so it wasn't read.",
          reintentar: false,
        },
      ];
      await prueba('guion', {
        'actualizador/buscar': [{ version: '9.9.8', body: 'Arreglos\n\nFixes' }],
        'actualizador/descargar_instalar': casos.map((c) => ({ error: c.error, en: c.en })),
      });
      await p.reload();
      const dialogo = p.getByRole('dialog');
      for (const c of casos) {
        await dialogo.getByRole('button', { name: 'Update now' }).click();
        await dialogo.getByRole('heading', { name: c.titulo }).waitFor();
        await dialogo.getByText(c.texto, { exact: false }).waitFor();
        expect(await dialogo.locator('.detalle-fallo').allTextContents(), c.en).toEqual([c.en.slice(c.en.indexOf(': ') + 2)]);
        expect(await dialogo.getByRole('button', { name: 'Try again' }).count(), c.en).toBe(c.reintentar ? 1 : 0);
        const todo = (await dialogo.textContent()) ?? '';
        expect(todo, c.en).not.toMatch(/[áéíóúñ]|paquete|internet connection/);
        await dialogo.getByRole('button', { name: 'Keep working' }).click();
        await dialogo.waitFor({ state: 'detached' });
        await p.locator('.nueva-version').filter({ hasText: 'Corvelle 9.9.8' }).click();
      }
    } finally {
      await contexto.close();
    }
  });

  describe.skipIf(!existsSync(VION) || !existsSync(FFMPEG))('con un análisis en curso', () => {
    let dir: string;
    beforeAll(() => {
      const raiz = mkdtempSync(join(tmpdir(), 'corvelle-actualizar-'));
      const camara = join(raiz, 'A');
      mkdirSync(camara);
      execFileSync(FFMPEG, ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc=size=640x360:rate=25', '-t', '150', '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', join(camara, 'largo.mp4')]);
      dir = join(raiz, 'Largo');
      execFileSync(VION, ['crear', '--proyecto', dir, '--nombre', 'Largo', '--sin-discursos', '--camara', `A=${camara}`], { stdio: 'ignore' });
    });
    afterAll(async () => {
      if (!dir) return;
      if (motorEn(dir)) execFileSync(VION, ['detener', '--proyecto', dir], { stdio: 'ignore' });
      await quitarCarpeta(dirname(dir));
    });

    /** The page with the project's analysis resumed at start and the offer of a new version over it. */
    async function conAnalisis(): Promise<{ p: Page; cerrar: () => Promise<void> }> {
      await prueba('guion', { 'actualizador/buscar': [{ version: '9.9.11', body: 'Más rápido' }], 'actualizador/descargar_instalar': [null], 'proceso/reiniciar': [null] });
      const contexto = await navegador.newContext({ viewport: { width: 1280, height: 800 } });
      const p = await contexto.newPage();
      await p.addInitScript((d) => {
        if (sessionStorage.getItem('sembrado')) return;
        sessionStorage.setItem('sembrado', '1');
        localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'es', bienvenida: true, proyectos: [d], reanudar: { [d]: 'analizar' } }));
      }, dir);
      // The job of an earlier check must be gone: this page's own analysis is the one the update waits for.
      await expect.poll(() => motorEn(dir), { timeout: 30_000 }).toBe(false);
      await p.goto(puente.pagina);
      await expect.poll(() => motorEn(dir), { timeout: 30_000 }).toBe(true);
      // Started again, the job is no longer kept to resume.
      await expect.poll(async () => JSON.parse((await p.evaluate(() => localStorage.getItem('vion.prefs')))!).reanudar).toEqual({});
      return {
        p,
        cerrar: async () => {
          await contexto.close();
          // Whatever happened, the analysis does not outlive the check.
          if (motorEn(dir)) execFileSync(VION, ['detener', '--proyecto', dir], { stdio: 'ignore' });
        },
      };
    }

    test('«Actualizar al terminar»: la franja de espera, y al terminar el trabajo instala y reinicia', async () => {
      const { p, cerrar } = await conAnalisis();
      try {
        const antes = (await instalaciones()).length;
        await p.getByRole('dialog').getByRole('button', { name: 'Actualizar al terminar' }).click();
        await p.locator('.espera-actualizacion').getByText('Corvelle 9.9.11', { exact: false }).waitFor();
        expect((await instalaciones()).slice(antes)).toEqual([]);
        // The job ends (stopped from outside, as another window would): the update goes ahead.
        execFileSync(VION, ['detener', '--proyecto', dir], { stdio: 'ignore' });
        // The stop, the job's end and the status refresh after it each take a while on a busy machine.
        await expect.poll(async () => (await instalaciones()).slice(antes), { timeout: 90_000 }).toEqual(['actualizador/descargar_instalar', 'proceso/reiniciar']);
      } finally {
        await cerrar();
      }
    }, 240_000);

    // The real updater of an installed copy against a loopback channel serving a package signed here: the analysis
    // is paused and kept, the package installed, the program restarted as the new version, and the job resumed.
    test('«Actualizar ahora» con el actualizador real: pausa el análisis, instala, reinicia y lo retoma', async () => {
      const raiz = mkdtempSync(join(tmpdir(), 'corvelle-instalada-'));
      const prefijo = join(raiz, 'prefijo');
      // By its component: the build's install_manifest.txt is the list of the user's own install, and stays.
      execFileSync('cmake', ['--install', dirname(PROGRAMA), '--prefix', prefijo, '--component', 'Unspecified'], { stdio: 'ignore' });
      const version = readlinkSync(join(prefijo, 'lib', 'corvelle', 'actual'));
      // The release: the installed version folder, with its version file (which the updater checks against the
      // manifest, and a test run reads as its version) saying the new one.
      const nueva = join(raiz, 'nueva');
      cpSync(join(prefijo, 'lib', 'corvelle', version), nueva, { recursive: true, verbatimSymlinks: true });
      writeFileSync(join(nueva, 'version'), '9.9.12\n');
      execFileSync('tar', ['-C', nueva, '--sort=name', '-czf', join(raiz, 'paquete.tar.gz'), '.']);
      const paquete = readFileSync(join(raiz, 'paquete.tar.gz'));
      const { publicKey, privateKey } = generateKeyPairSync('ed25519');
      const clave = publicKey.export({ format: 'der', type: 'spki' }).subarray(-32).toString('base64');
      const firmar = (b: Buffer) => sign(null, b, privateKey).toString('base64');
      const archivos = new Map<string, Buffer>();
      const canal = createServer((q, r) => {
        const a = archivos.get(q.url ?? '');
        r.writeHead(a ? 200 : 404).end(a);
      });
      await new Promise<void>((listo) => canal.listen(0, '127.0.0.1', listo));
      const base = `http://127.0.0.1:${(canal.address() as AddressInfo).port}`;
      const manifiesto = Buffer.from(
        JSON.stringify({
          version: '9.9.12',
          fecha: '2026-12-28',
          notas: 'Más rápido.\n\nFaster.',
          paquete: { url: `${base}/paquete.tar.gz`, bytes: paquete.length, sha256: createHash('sha256').update(paquete).digest('hex'), firma: firmar(paquete) },
        }),
      );
      archivos.set('/latest.json', manifiesto).set('/latest.json.firma', Buffer.from(firmar(manifiesto))).set('/paquete.tar.gz', paquete);

      // A fixed port: the restarted program listens where the page's stored state is.
      const libre = createServer();
      await new Promise<void>((listo) => libre.listen(0, '127.0.0.1', listo));
      const puerto = (libre.address() as AddressInfo).port;
      await new Promise((listo) => libre.close(listo));
      const casa = join(raiz, 'casa');
      const hijo = spawn(join(prefijo, 'bin', 'corvelle'), ['--sin-ventana', '--puerto', String(puerto), '--actualizaciones-url', `${base}/latest.json`, '--actualizaciones-clave', clave], {
        env: { ...process.env, HOME: casa, XDG_DATA_HOME: join(casa, 'datos'), XDG_CONFIG_HOME: join(casa, 'config'), DISPLAY: '', WAYLAND_DISPLAY: '', CORVELLE_PRUEBA_VERSION: '1' },
        stdio: ['ignore', 'pipe', 'ignore'],
      });
      const lineas: string[] = [];
      const esperas: (() => void)[] = [];
      createInterface({ input: hijo.stdout! }).on('line', (l) => {
        lineas.push(l);
        esperas.splice(0).forEach((f) => f());
      });
      const linea = async (n: number) => {
        while (lineas.length <= n) await new Promise<void>((listo) => esperas.push(listo));
        return JSON.parse(lineas[n]) as { origen: string; pagina: string };
      };
      const versionDe = async (l: { origen: string; pagina: string }) =>
        (await (await fetch(`${l.origen}/${l.pagina.split('#')[1]}/__puente/shell/app/version`, { method: 'POST', body: '{}' })).json()) as { ok?: string };
      const contexto = await navegador.newContext({ viewport: { width: 1280, height: 800 } });
      try {
        const antes = await linea(0);
        expect(await versionDe(antes)).toEqual({ ok: version });
        const p = await contexto.newPage();
        await p.addInitScript((d) => {
          if (sessionStorage.getItem('sembrado')) return;
          sessionStorage.setItem('sembrado', '1');
          localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'es', bienvenida: true, proyectos: [d], reanudar: { [d]: 'analizar' } }));
        }, dir);
        await expect.poll(() => motorEn(dir), { timeout: 30_000 }).toBe(false);
        await p.goto(antes.pagina);
        await expect.poll(() => motorEn(dir), { timeout: 30_000 }).toBe(true);
        const dialogo = p.getByRole('dialog');
        await dialogo.getByText('9.9.12', { exact: false }).first().waitFor({ timeout: 30_000 });
        // Whatever the page sees while the program restarts is noted: a failure dialog or the lost-connection notice.
        await p.evaluate(() => {
          const vistos = new Set<string>();
          new MutationObserver(() => {
            for (const x of document.querySelectorAll('.aviso-puente p, #act-titulo')) vistos.add(x.textContent ?? '');
            sessionStorage.setItem('vistos', JSON.stringify([...vistos]));
          }).observe(document.body, { childList: true, subtree: true, characterData: true });
        });
        await dialogo.getByRole('button', { name: 'Actualizar ahora' }).click();
        // Installed and restarted: the same process announces the same page again, as the new version.
        const despues = await linea(1);
        expect(despues.pagina).toBe(antes.pagina);
        expect(readlinkSync(join(prefijo, 'lib', 'corvelle', 'actual'))).toBe('9.9.12');
        expect(readlinkSync(join(prefijo, 'lib', 'corvelle', 'anterior'))).toBe(version);
        expect(readlinkSync(`/proc/${hijo.pid}/exe`)).toBe(join(prefijo, 'lib', 'corvelle', '9.9.12', 'corvelle'));
        expect(await versionDe(despues)).toEqual({ ok: '9.9.12' });
        // The page waited for the new version and loaded itself again, which resumes the paused analysis.
        await expect.poll(() => motorEn(dir), { timeout: 30_000 }).toBe(true);
        await expect.poll(async () => JSON.parse((await p.evaluate(() => localStorage.getItem('vion.prefs')))!).reanudar, { timeout: 30_000 }).toEqual({});
        const vistos = JSON.parse((await p.evaluate(() => sessionStorage.getItem('vistos'))) ?? '[]') as string[];
        expect(vistos.filter((x) => x !== 'Hay una versión nueva de Corvelle')).toEqual([]);
      } finally {
        await contexto.close();
        if (motorEn(dir)) execFileSync(VION, ['detener', '--proyecto', dir], { stdio: 'ignore' });
        hijo.kill('SIGKILL');
        canal.close();
        rmSync(raiz, { recursive: true, force: true });
      }
    }, 180_000);
  });
});
