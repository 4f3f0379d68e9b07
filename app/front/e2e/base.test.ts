// The base installation screen over the application's bridge: an empty engine folder, and the test base served as
// the maker's server serves it (signed manifest, three parts) by build/tests/servidor_base, whose second part drops
// its connection half way the first time.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser } from 'playwright-core';
import { abrirNavegador } from './navegador.ts';
import { abrirPuente, HAY_PROGRAMA, PROGRAMA, type Puente } from './corvelle.ts';

const SERVIDOR = join(dirname(PROGRAMA), 'tests', 'servidor_base');

describe.skipIf(!HAY_PROGRAMA || !existsSync(SERVIDOR))('la base del motor sobre el puente de la aplicación', () => {
  let navegador: Browser;
  let puente: Puente;
  let servidor: ChildProcess;
  let carpeta: string;
  let pedidos: string;
  let motor: string;
  let casa: string;

  beforeAll(async () => {
    carpeta = mkdtempSync(join(tmpdir(), 'corvelle-base-'));
    pedidos = join(carpeta, 'pedidos.txt');
    motor = join(carpeta, 'motor');
    mkdirSync(motor);
    servidor = spawn(SERVIDOR, ['--carpeta', join(carpeta, 'fuente'), '--cortar', 'base.tgz.1', '--registro', pedidos], { stdio: ['ignore', 'pipe', 'ignore'] });
    const linea = await new Promise<string>((listo, fallo) => {
      createInterface({ input: servidor.stdout! }).once('line', listo);
      servidor.once('exit', (c) => fallo(new Error(`servidor_base terminó con ${c}`)));
    });
    const a = JSON.parse(linea) as { url: string; clave: string; digesto: string };
    casa = join(carpeta, 'casa');
    mkdirSync(casa);
    puente = await abrirPuente(['--motor', motor, '--base-url', a.url, '--base-clave', a.clave, '--base-digesto', a.digesto], casa);
    navegador = await abrirNavegador();
  }, 120_000);
  afterAll(async () => {
    await navegador?.close();
    await puente?.cerrar();
    servidor?.kill();
    if (carpeta) rmSync(carpeta, { recursive: true, force: true });
  });

  const pedidosHechos = () => (existsSync(pedidos) ? readFileSync(pedidos, 'utf8').split('\n').filter(Boolean) : []);

  test('Conectando, lo bajado creciendo, un corte a mitad con Reintentar que sigue donde quedó, Armando el motor, y el inicio', async () => {
    const contexto = await navegador.newContext({ viewport: { width: 1280, height: 800 } });
    try {
      const p = await contexto.newPage();
      await p.addInitScript(() => {
        localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'es', bienvenida: true, recorridoApp: true }));
        // Every state line and progress value the screen shows, however briefly.
        const w = window as never as { __base: { textos: string[]; avance: number[] } };
        w.__base = { textos: [], avance: [] };
        new MutationObserver(() => {
          const linea = document.querySelector('.estado-base')?.textContent?.trim();
          if (linea && w.__base.textos.at(-1) !== linea) w.__base.textos.push(linea);
          const v = Number(document.querySelector('.base-instalar [role="progressbar"]')?.getAttribute('aria-valuenow'));
          if (Number.isFinite(v) && w.__base.avance.at(-1) !== v) w.__base.avance.push(v);
        }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
      });
      const visto = () => p.evaluate(() => (window as never as { __base: { textos: string[]; avance: number[] } }).__base);
      await p.goto(puente.pagina);
      await p.getByRole('heading', { name: 'Preparando Corvelle' }).waitFor();
      const alerta = p.getByRole('alert');
      await alerta.getByText('Se cortó la descarga. Revisa la conexión y vuelve a intentar: sigue donde quedó.').waitFor({ timeout: 60_000 });
      const antes = await visto();
      expect(antes.textos[0]).toBe('Conectando…');
      expect(antes.textos.some((x) => /^[\d,]+ de [\d,]+ GB$/.test(x))).toBe(true);
      const enElCorte = pedidosHechos();
      expect(enElCorte.filter((x) => x.endsWith('base.tgz.0'))).toHaveLength(1);
      expect(enElCorte.some((x) => x.endsWith('base.tgz.1'))).toBe(true);

      await p.getByRole('button', { name: 'Reintentar' }).click();
      await p.getByRole('button', { name: 'Inicio' }).waitFor({ timeout: 120_000 });
      const despues = await visto();
      expect(despues.textos).toContain('Armando el motor…');
      // The progress rose before the cut, and the retry started past the part already complete (a third of the bytes).
      expect(antes.avance).toEqual([...antes.avance].sort((a, b) => a - b));
      expect(Math.max(...antes.avance)).toBeGreaterThan(0);
      const reintento = despues.avance.slice(antes.avance.length).filter((x) => x > 0);
      expect(reintento[0]).toBeGreaterThanOrEqual(30);
      const nuevos = pedidosHechos().slice(enElCorte.length);
      expect(nuevos.some((x) => x.endsWith('base.tgz.0'))).toBe(false);
      expect(nuevos.some((x) => x.endsWith('base.tgz.2'))).toBe(true);
      // Installed in the user's data folder, marked complete; the empty engine folder given stays empty.
      const bases = join(casa, 'datos', 'app.corvelle.linux', 'base');
      expect(readdirSync(bases).some((b) => existsSync(join(bases, b, 'listo')) && existsSync(join(bases, b, 'bin', 'vion')))).toBe(true);
      expect(readdirSync(motor)).toEqual([]);
    } finally {
      await contexto.close();
    }
  }, 240_000);
});
