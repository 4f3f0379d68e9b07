import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { beforeAll, expect, test } from 'vitest';
import { archivosDe, construirPagina } from './e2e/construir.ts';

let carpeta = '';
beforeAll(async () => {
  carpeta = await construirPagina();
}, 120_000);

test('la página son trece archivos con nombre de papel y huella', () => {
  const huella = '[A-Za-z0-9_-]{8}';
  const nombres = archivosDe(carpeta);
  expect(nombres).toHaveLength(13);
  const esperados = [
    'index', 'index', 'barlow-condensed-600', 'barlow-condensed-700',
    'inicio', 'aviso', 'listo', 'enviar', 'error', 'tecla', 'interruptor', 'clac',
  ];
  const extensiones = ['js', 'css', 'woff2', 'woff2', 'wav', 'wav', 'wav', 'wav', 'wav', 'wav', 'wav', 'wav'];
  const resto = nombres.filter((n) => n !== '/index.html');
  expect(resto).toHaveLength(12);
  for (let i = 0; i < esperados.length; i++) {
    const patron = new RegExp(`^/assets/${esperados[i]}-${huella}\\.${extensiones[i]}$`);
    expect(resto.filter((n) => patron.test(n)), patron.source).toHaveLength(1);
  }
});

test('index.html en su orden, sin nada en línea', () => {
  const html = readFileSync(join(carpeta, 'index.html'), 'utf8');
  const js = archivosDe(carpeta).find((n) => n.endsWith('.js'))!;
  const css = archivosDe(carpeta).find((n) => n.endsWith('.css'))!;
  const etiquetas = [...html.matchAll(/<(!doctype html|\/?[a-z]+)([^>]*)>/gi)].map((m) => (m[1] + m[2]).trim());
  expect(etiquetas).toEqual([
    '!doctype html',
    'html lang="es"',
    'head',
    'meta charset="UTF-8" /',
    'meta name="viewport" content="width=device-width, initial-scale=1.0" /',
    'title',
    '/title',
    `script type="module" crossorigin src="${js}"`,
    '/script',
    `link rel="stylesheet" crossorigin href="${css}"`,
    '/head',
    'body',
    'div id="root"',
    '/div',
    '/body',
    '/html',
  ]);
  expect(html).toMatch(/<title>Corvelle<\/title>/);
  expect(html).toMatch(/<div id="root"><\/div>/);
  expect(html).not.toMatch(/<style|\sstyle=|<script>|\son[a-z]+=/i);
  // Nothing inlined: the sheet names the fonts by path, and no map or data address comes along.
  const hoja = readFileSync(join(carpeta, css), 'utf8');
  expect(/data:|sourceMappingURL/.test(hoja)).toBe(false);
  expect(/url\("?\/assets\/barlow-condensed-600-[A-Za-z0-9_-]{8}\.woff2"?\)/.test(hoja)).toBe(true);
  expect(readFileSync(join(carpeta, js), 'utf8').includes('sourceMappingURL')).toBe(false);
});
