// The home screen's update banner over the application's bridge, with an update channel played by the test's script:
// the version and the first three lines of its Spanish notes, "Más tarde" in the dialog keeps the banner, and
// "Actualizar ahora" with no job running installs and restarts; during a real analysis "Actualizar al terminar"
// waits with its strip and installs when the job ends, "Actualizar ahora" pauses it first and keeps it to resume;
// a failed download offers to keep working, and the sidebar button brings the offer back.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { abrirNavegador } from './navegador.ts';
import { abrirPuente, HAY_PROGRAMA, PROGRAMA, type Puente } from './corvelle.ts';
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
      await p.getByText('No se pudo buscar: Corvelle se actualiza con el sistema de paquetes.').waitFor();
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
    await prueba('guion', { 'actualizador/buscar': [{ version: '9.9.10', body: 'Arreglos' }], 'actualizador/descargar_instalar': [{ error: 'sin red' }], 'proceso/reiniciar': [null] });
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
        await expect.poll(async () => (await instalaciones()).slice(antes), { timeout: 30_000 }).toEqual(['actualizador/descargar_instalar', 'proceso/reiniciar']);
      } finally {
        await cerrar();
      }
    }, 120_000);

    test('«Actualizar ahora» pausa el análisis, lo guarda para retomarlo, instala y reinicia', async () => {
      const { p, cerrar } = await conAnalisis();
      try {
        const antes = (await instalaciones()).length;
        await p.getByRole('dialog').getByRole('button', { name: 'Actualizar ahora' }).click();
        await expect.poll(async () => (await instalaciones()).slice(antes), { timeout: 30_000 }).toEqual(['actualizador/descargar_instalar', 'proceso/reiniciar']);
        expect(JSON.parse((await p.evaluate(() => localStorage.getItem('vion.prefs')))!).reanudar).toEqual({ [dir]: 'analizar' });
      } finally {
        await cerrar();
      }
    }, 120_000);
  });
});
