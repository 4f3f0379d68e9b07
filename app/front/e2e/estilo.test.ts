import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { construirPagina } from './construir.ts';
import { abrirNavegador } from './navegador.ts';
import { servirPagina, type Servido } from './servidor.ts';

let navegador: Browser;
let servido: Servido;

beforeAll(async () => {
  servido = await servirPagina(await construirPagina());
  navegador = await abrirNavegador();
});

afterAll(async () => {
  await navegador?.close();
  await servido?.cerrar();
});

async function muestra(nombre: string, ancho = 1280, alto = 800): Promise<Page> {
  const pagina = await navegador.newPage({ viewport: { width: ancho, height: alto } });
  await pagina.goto(`${servido.url}/muestras/${nombre}.html`);
  await pagina.evaluate(() => document.fonts.ready);
  return pagina;
}

describe('caras', () => {
  test('las dos caras de Barlow Condensed llegan de /assets/', async () => {
    const p = await muestra('fuentes');
    const cargadas = await p.evaluate(async () => {
      await Promise.all([document.fonts.load('600 16px "Barlow Condensed"'), document.fonts.load('700 16px "Barlow Condensed"')]);
      return [...document.fonts].filter((f) => f.status === 'loaded').map((f) => `${f.family.replace(/"/g, '')} ${f.weight}`);
    });
    expect(cargadas.sort()).toEqual(['Barlow Condensed 600', 'Barlow Condensed 700']);
    expect(servido.pedidos.filter((r) => r.endsWith('.woff2')).every((r) => /^\/assets\/barlow-condensed-(600|700)-/.test(r))).toBe(true);
    await p.close();
  });
});
