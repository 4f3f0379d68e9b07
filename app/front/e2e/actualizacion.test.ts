// The home screen's update banner over the application's bridge, with an update channel played by the test's script:
// the version and the first three lines of its Spanish notes, "Más tarde" in the dialog keeps the banner, and
// "Actualizar ahora" with no job running installs and restarts.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser } from 'playwright-core';
import { abrirNavegador } from './navegador.ts';
import { abrirPuente, HAY_PROGRAMA, type Puente } from './corvelle.ts';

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
});
