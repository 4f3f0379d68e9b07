// The page under its content security policy: the bundle and the sheet run, media from any port of 127.0.0.1
// load, pictures of another host and fonts of another origin are refused, and nothing leaves the loopback.
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, expect, test } from 'vitest';
import type { Browser } from 'playwright-core';
import { archivosDe, construirPagina, quitarPagina } from './construir.ts';
import { abrirNavegador } from './navegador.ts';
import { servirOtro, servirPagina, type Servido } from './servidor.ts';

let navegador: Browser;
let pagina: Servido;
let medios: Servido;
let ajeno: Servido;

// The same policy line the application compiles in (its GoogleTest holds the C++ text to this line).
function politica(hash: string): string {
  return (
    `default-src 'self'; script-src 'self' '${hash}'; style-src 'self' 'unsafe-inline'; ` +
    "img-src 'self' blob: data: http://127.0.0.1:*; media-src 'self' blob: http://127.0.0.1:*; " +
    "connect-src 'self' http://127.0.0.1:*; font-src 'self' data:; object-src 'none'; base-uri 'none'; " +
    "frame-src 'none'; form-action 'none'"
  );
}

beforeAll(async () => {
  const carpeta = await construirPagina();
  const bundle = archivosDe(carpeta).find((a) => a.endsWith('.js'))!;
  const hash = 'sha256-' + createHash('sha256').update(readFileSync(join(carpeta, bundle))).digest('base64');
  pagina = await servirPagina(carpeta, { cabecerasHtml: { 'Content-Security-Policy': politica(hash) } });
  medios = await servirOtro('127.0.0.1');
  ajeno = await servirOtro('127.0.0.2');
  navegador = await abrirNavegador();
});

afterAll(async () => {
  await navegador?.close();
  await Promise.all([pagina?.cerrar(), medios?.cerrar(), ajeno?.cerrar()]);
  await quitarPagina();
});

test('la política deja cargar lo propio y el servidor de medios, y nada de fuera', async () => {
  const p = await navegador.newPage();
  const pedidos: string[] = [];
  p.on('request', (r) => pedidos.push(r.url()));
  await p.addInitScript(() => {
    const w = window as unknown as { violaciones: string[] };
    w.violaciones = [];
    document.addEventListener('securitypolicyviolation', (e) => w.violaciones.push(`${e.violatedDirective} ${e.blockedURI}`));
  });
  await p.goto(`${pagina.url}/index.html`);
  await p.waitForLoadState('networkidle');
  expect(await p.evaluate(() => (window as unknown as { violaciones: string[] }).violaciones)).toEqual([]);
  expect(await p.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe('rgb(14, 13, 11)');
  expect(await p.evaluate(() => document.documentElement.lang)).toBe('es');

  const cargar = (url: string) =>
    p.evaluate(
      (u) =>
        new Promise<boolean>((listo) => {
          const img = new Image();
          img.onload = () => listo(true);
          img.onerror = () => listo(false);
          img.src = u;
        }),
      url,
    );
  expect(await cargar(`${medios.url}/miniatura.png`)).toBe(true);
  expect(await cargar(`${ajeno.url}/miniatura.png`)).toBe(false);
  const fuente = await p.evaluate(async (u) => {
    try {
      await new FontFace('Ajena', `url(${u}/fuente.woff2)`).load();
      return 'cargada';
    } catch {
      return 'rechazada';
    }
  }, medios.url);
  expect(fuente).toBe('rechazada');
  const violaciones = await p.evaluate(() => (window as unknown as { violaciones: string[] }).violaciones);
  expect(violaciones.some((v) => v.startsWith('img-src') && v.includes('127.0.0.2'))).toBe(true);
  expect(violaciones.some((v) => v.startsWith('font-src'))).toBe(true);
  // Refused before any request: the other host and the font never saw one.
  expect(ajeno.pedidos).toEqual([]);
  expect(medios.pedidos).toEqual(['/miniatura.png']);
  for (const u of pedidos) expect(new URL(u).hostname, u).toMatch(/^127\./);
  await p.close();
});
