// The built style sheet laid out by Chromium on specimen pages of its classes.
import { mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { construirPagina, quitarPagina } from './construir.ts';
import { abrirNavegador } from './navegador.ts';
import { servirPagina, type Servido } from './servidor.ts';

let navegador: Browser;
let servido: Servido;
const CAPTURAS = join(tmpdir(), 'corvelle-capturas');

beforeAll(async () => {
  servido = await servirPagina(await construirPagina());
  navegador = await abrirNavegador();
  mkdirSync(CAPTURAS, { recursive: true });
});

afterAll(async () => {
  await navegador?.close();
  await servido?.cerrar();
  await quitarPagina();
});

async function muestra(
  nombre: string,
  opciones: { ancho?: number; alto?: number; reducido?: boolean } = {},
): Promise<Page> {
  const pagina = await navegador.newPage({
    viewport: { width: opciones.ancho ?? 1280, height: opciones.alto ?? 800 },
    reducedMotion: opciones.reducido ? 'reduce' : 'no-preference',
  });
  await pagina.goto(`${servido.url}/muestras/${nombre}.html`);
  await pagina.evaluate(() => document.fonts.ready);
  return pagina;
}

const estilo = (p: Page, selector: string, propiedad: string) =>
  p.$eval(selector, (e, prop) => getComputedStyle(e).getPropertyValue(prop).trim(), propiedad);

describe('muestras', () => {
  test('capturas de las muestras', async () => {
    for (const [nombre, ancho] of [['componentes', 1280], ['mesa', 1440], ['hoja', 900]] as const) {
      const p = await muestra(nombre, { ancho });
      await p.screenshot({ path: join(CAPTURAS, `${nombre}.png`) });
      await p.close();
    }
  });
});

describe('fichas y componentes', () => {
  test('fichas de la raíz y lo que la mesa cambia', async () => {
    const p = await muestra('componentes');
    const raiz = await p.evaluate(() => {
      const s = getComputedStyle(document.documentElement);
      const v = (n: string) => s.getPropertyValue(n).trim();
      return {
        bg: v('--bg'), barra: v('--barra'), s1: v('--sup-1'), s2: v('--sup-2'), s3: v('--sup-3'), t: v('--texto'),
        t2: v('--texto-2'), t3: v('--texto-3'), hueso: v('--hueso'), oro: v('--oro'), ok: v('--ok'), mal: v('--mal'),
        campo: v('--borde-campo'), esquema: s.colorScheme,
      };
    });
    expect(raiz).toEqual({
      bg: '#0e0d0b', barra: '#090807', s1: '#181713', s2: '#22201b', s3: '#2e2b25', t: '#ede9df', t2: '#b3ad9f',
      t3: '#9a9488', hueso: '#e4daca', oro: '#d8a35d', ok: '#7ccb95', mal: '#e5483a', campo: '#6b655b',
      esquema: 'dark',
    });
    const mesa = await p.$eval('#mesa', (e) => {
      const s = getComputedStyle(e);
      return ['--texto-2', '--texto-3', '--ok', '--linea', '--ambar', '--alto-tl', '--ancho-clips', '--ancho-panel', '--oro']
        .map((n) => s.getPropertyValue(n).trim())
        .concat(s.color);
    });
    expect(mesa).toEqual(['#d2c9b9', '#a9a192', '#8fd6a5', '#4a453c', '#e0b25c', '410px', '260px', '340px', '#d8a35d', 'rgb(228, 218, 202)']);
    expect(await estilo(p, 'body', 'background-color')).toBe('rgb(14, 13, 11)');
    await p.close();
  });

  test('el botón de oro va en la cara de titulares, en mayúsculas', async () => {
    const p = await muestra('componentes');
    const b = await p.$eval('#oro', (e) => {
      const s = getComputedStyle(e);
      return { familia: s.fontFamily, peso: s.fontWeight, tam: s.fontSize, caja: s.textTransform, fondo: s.backgroundColor };
    });
    expect(b.familia.startsWith('"Barlow Condensed"')).toBe(true);
    expect(b).toMatchObject({ peso: '700', tam: '16px', caja: 'uppercase', fondo: 'rgb(216, 163, 93)' });
    // The face really renders: the bundle's condensed glyphs are narrower than the interface font's.
    const anchos = await p.evaluate(() => {
      const c = document.createElement('canvas').getContext('2d')!;
      c.font = '700 16px "Barlow Condensed"';
      const condensada = c.measureText('ARMAR EL CORTE').width;
      c.font = '700 16px sans-serif';
      return [condensada, c.measureText('ARMAR EL CORTE').width];
    });
    expect(anchos[0]).toBeLessThan(anchos[1] * 0.9);
    await p.close();
  });

  test('un botón apagado queda al 45 %, con la flecha y sin hundirse', async () => {
    const p = await muestra('componentes', { reducido: true });
    expect(await estilo(p, '#apagado', 'opacity')).toBe('0.45');
    expect(await estilo(p, '#apagado', 'cursor')).toBe('default');
    const hundido = async (sel: string) => {
      const caja = (await p.locator(sel).boundingBox())!;
      await p.mouse.move(caja.x + caja.width / 2, caja.y + caja.height / 2);
      await p.mouse.down();
      const t = await estilo(p, sel, 'transform');
      await p.mouse.up();
      return t;
    };
    expect(await hundido('#apagado')).toBe('none');
    expect(await hundido('#gris')).not.toBe('none');
    expect(await estilo(p, '#gris', 'cursor')).toBe('pointer');
    await p.close();
  });

  test('el anillo de foco sale con el teclado, no con el ratón', async () => {
    const p = await muestra('componentes');
    await p.click('#gris');
    expect(await estilo(p, '#gris', 'outline-style')).toBe('none');
    await p.keyboard.press('Tab');
    const foco = await p.evaluate(() => {
      const e = document.activeElement!;
      const s = getComputedStyle(e);
      return { id: e.id, estilo: s.outlineStyle, ancho: s.outlineWidth, color: s.outlineColor, sep: s.outlineOffset };
    });
    expect(foco).toMatchObject({ estilo: 'solid', ancho: '2px', color: 'rgb(216, 163, 93)', sep: '2px' });
    await p.close();
  });

  test('orden de apilado', async () => {
    const p = await muestra('componentes');
    const casos: [string, string, number][] = [
      ['<div class="velo-modal velo-actualizacion" id="x"></div>', '#x', 60],
      ['<div class="mesa"><div id="bloqueo"></div></div>', '#bloqueo', 49],
      ['<div class="mesa"><div id="velo"></div></div>', '#velo', 50],
      ['<div class="mesa"><div id="foco"></div></div>', '#foco', 50],
      ['<div class="mesa"><div id="globo"></div></div>', '#globo', 51],
      ['<div class="fantasma" id="x"></div>', '#x', 50],
      ['<div class="aviso-app" id="x"></div>', '#x', 46],
      ['<div class="pista-soltar" id="x"></div>', '#x', 45],
      ['<div class="lightbox informe" id="x"></div>', '#x', 45],
      ['<div class="velo-modal" id="x"></div>', '#x', 40],
      ['<div class="mesa"><div id="tipRapido"></div></div>', '#tipRapido', 40],
      ['<div class="mesa"><div id="nuevo"></div></div>', '#nuevo', 30],
      ['<div class="mesa"><div id="toast"></div></div>', '#toast', 31],
      ['<div class="mesa"><div id="ayudaMenu"></div></div>', '#ayudaMenu', 24],
      ['<div class="mesa"><div id="hoja"></div></div>', '#hoja', 25],
      ['<div class="mesa"><div id="atajos"></div></div>', '#atajos', 26],
      ['<button class="alternar-barra" id="x"></button>', '#x', 25],
      ['<div class="velo-barra" id="x"></div>', '#x', 21],
      ['<div class="app estrecha"><nav class="barra" id="x"></nav></div>', '#x', 22],
      ['<div class="mesa"><div id="tip"></div></div>', '#tip', 21],
      ['<div class="mesa"><div id="tipHerr"></div></div>', '#tipHerr', 21],
      ['<div class="mesa"><div id="pincel"></div></div>', '#pincel', 21],
      ['<div class="lightbox" id="x"></div>', '#x', 20],
      ['<div class="actualizacion" id="x"></div>', '#x', 20],
      ['<div class="mesa"><div id="infoPop"></div></div>', '#infoPop', 20],
      ['<div class="mesa"><div class="m-perfil-pop" id="x"></div></div>', '#x', 20],
      ['<div class="mesa"><div class="maxi" id="x"></div></div>', '#x', 16],
      ['<div class="mesa"><div id="discursosPanel"></div></div>', '#discursosPanel', 18],
      ['<div class="mesa"><div id="revisarPanel"></div></div>', '#revisarPanel', 18],
      ['<div class="mesa"><div id="buscarPanel"></div></div>', '#buscarPanel', 18],
      ['<div class="mesa"><div id="relojes"></div></div>', '#relojes', 19],
      ['<div class="arrastre" id="x"></div>', '#x', 10],
      ['<div class="mesa"><header id="x"></header></div>', '#x', 11],
    ];
    const vistos = await p.evaluate((lista) => {
      const capas = document.getElementById('capas')!;
      return lista.map(([html, sel]) => {
        capas.innerHTML = html;
        const e = capas.querySelector(sel)!;
        const s = getComputedStyle(e);
        return `${sel} ${s.zIndex} ${s.position}`;
      });
    }, casos);
    expect(vistos).toEqual(casos.map(([, sel, z], i) => `${sel} ${z} ${vistos[i].split(' ')[2]}`));
    for (const v of vistos) expect(v.split(' ')[2], v).not.toBe('static');
    await p.close();
  });

  test('menos movimiento: sin transiciones ni entradas, la rueda lenta, la ruedita se desvanece', async () => {
    const normal = await muestra('componentes');
    expect(await estilo(normal, '#pantalla', 'animation-name')).toBe('entrar');
    expect(await estilo(normal, '#girando', 'animation-duration')).toBe('0.8s');
    expect(await estilo(normal, '#ruedita', 'animation-name')).toBe('girar');
    expect(await estilo(normal, '#gris', 'transition-duration')).not.toMatch(/^0s(, 0s)*$/);
    await normal.close();
    const p = await muestra('componentes', { reducido: true });
    expect(await estilo(p, '#pantalla', 'animation-name')).toBe('none');
    expect(await estilo(p, '#aparece', 'animation-name')).toBe('none');
    expect(await estilo(p, '#gris', 'transition-duration')).toMatch(/^0s(, 0s)*$/);
    expect(await estilo(p, '#girando', 'animation-name')).toBe('girar');
    expect(await estilo(p, '#girando', 'animation-duration')).toBe('2.4s');
    expect(await estilo(p, '#ruedita', 'animation-name')).toBe('pulso-ruedita');
    expect(await estilo(p, '#ruedita', 'animation-duration')).toBe('1.8s');
    expect(await estilo(p, '#puntoVivo', 'animation-duration')).toBe('3s');
    expect(await estilo(p, '#latido', 'animation-name')).toBe('none');
    await p.close();
  });

  test('márgenes laterales de 20 px hasta 860 px de ancho, de 40 px por encima', async () => {
    for (const [ancho, margen] of [[859, '20px'], [860, '20px'], [861, '40px']] as const) {
      const p = await muestra('componentes', { ancho });
      expect(await estilo(p, '#pantalla', 'padding-left'), String(ancho)).toBe(margen);
      expect(await estilo(p, '#pantalla', 'padding-right'), String(ancho)).toBe(margen);
      await p.close();
    }
  });

  test('la franja de arrastre: ninguna en Linux ni Windows, una en Mac', async () => {
    const p = await muestra('componentes');
    for (const [clase, esperado] of [['linux', 'none'], ['windows', 'none'], ['mac', 'block']] as const) {
      await p.evaluate((c) => (document.documentElement.className = c), clase);
      expect(await estilo(p, '#arrastre', 'display'), clase).toBe(esperado);
      expect(await estilo(p, '#alternar', 'left'), clase).toBe(clase === 'mac' ? '78px' : '12px');
    }
    expect(await estilo(p, '#arrastre', 'height')).toBe('28px');
    await p.close();
  });

  test('la marca tiene la altura de una mayúscula y la proporción de su caja', async () => {
    const p = await muestra('componentes');
    const caja = await p.$eval('#marcaBarra .marca', (e) => e.getBoundingClientRect().toJSON());
    expect(caja.height).toBeGreaterThan(9);
    expect(caja.height).toBeLessThan(19 * 0.8);
    expect(caja.width / caja.height).toBeCloseTo(70.02 / 45.76, 1);
    expect(await estilo(p, '#marcaBarra .marca .izq', 'fill')).toBe('rgb(228, 218, 202)');
    expect(await estilo(p, '#marcaBarra .marca .der', 'fill')).toBe('rgb(216, 163, 93)');
    await p.close();
  });
});

describe('mesa', () => {
  test('el pie del visor en tres, dos y una fila a 289, 290, 460 y 760 px; la información en una fila centrada que se parte entera', async () => {
    const p = await muestra('mesa', { ancho: 1600 });
    const filas = async (ancho: number) =>
      p.evaluate((w) => {
        const visor = document.getElementById('visor')!;
        visor.style.width = `${w}px`;
        // Boxes whose vertical extents overlap share a row.
        const cajas = ['vIzq', 'vDer', 'vInfo'].map((id) => document.getElementById(id)!.getBoundingClientRect());
        const fila = cajas.map((c) => cajas.filter((o) => o.top < c.bottom && c.top < o.bottom).map((o) => cajas.indexOf(o)).join());
        return { filas: new Set(fila).size, info: getComputedStyle(document.getElementById('vInfo')!).display, mismas: fila[0] === fila[1] };
      }, ancho);
    expect((await filas(289)).filas).toBe(3);
    const dos = await filas(290);
    expect(dos.filas).toBe(2);
    expect(dos.mismas).toBe(true);
    expect(dos.info).toBe('flex');
    // Under 760 px the information is a centred row that wraps whole pieces (never a grid whose narrow column
    // breaks the camera and duration a word a line).
    const media = await filas(460);
    expect(media.filas).toBe(2);
    expect(media.info).toBe('flex');
    expect((await filas(759)).info).toBe('flex');
    expect((await filas(760)).filas).toBe(1);
    await p.close();
  });

  test('la cabecera: solo el símbolo por debajo de 1.300 px de contenido (el nombre del proyecto gana su lugar), etiquetas cortas por debajo de 1.100', async () => {
    const p = await muestra('mesa', { ancho: 1600 });
    const ver = async (ancho: number) =>
      p.evaluate((w) => {
        const cab = document.getElementById('cab')!;
        const s = getComputedStyle(cab);
        cab.style.width = `${w + parseFloat(s.paddingLeft) + parseFloat(s.paddingRight)}px`;
        const d = (s: string) => getComputedStyle(document.querySelector(s)!).display !== 'none';
        return [d('#buscarBtn .m-largo'), d('#buscarBtn .m-corto'), d('#avisanos'), d('.m-nombre')];
      }, ancho);
    // Long label, short label, problem link, brand name.
    expect(await ver(1300)).toEqual([true, false, true, true]);
    expect(await ver(1299)).toEqual([true, false, true, false]);
    expect(await ver(1100)).toEqual([true, false, true, false]);
    expect(await ver(1099)).toEqual([false, true, false, false]);
    expect(await ver(899)).toEqual([false, true, false, false]);
    await p.close();
  });

  test('la tira: sin segunda línea de pestaña ni nombres de cámara hasta 1.320 px', async () => {
    const p = await muestra('mesa', { ancho: 1600 });
    const ver = async (ancho: number) =>
      p.evaluate((w) => {
        const s = getComputedStyle(document.getElementById('tira')!);
        document.getElementById('abajo')!.style.width = `${w + parseFloat(s.paddingLeft) + parseFloat(s.paddingRight)}px`;
        const d = (s: string) => getComputedStyle(document.querySelector(s)!).display;
        return [d('#sub1'), d('#etq1')];
      }, ancho);
    expect(await ver(1321)).not.toContain('none');
    expect(await ver(1320)).toEqual(['none', 'none']);
    await p.close();
  });

  test('en Linux la cabecera deja 48 px a la izquierda sin barra lateral; en Mac 116', async () => {
    const p = await muestra('mesa', { ancho: 1600 });
    expect(await estilo(p, '#cab', 'padding-left')).toBe('48px');
    await p.evaluate(() => (document.documentElement.className = 'mac'));
    expect(await estilo(p, '#cab', 'padding-left')).toBe('116px');
    await p.evaluate(() => (document.documentElement.className = 'linux'));
    await p.evaluate(() => document.getElementById('marco')!.classList.remove('sin-barra'));
    expect(await estilo(p, '#cab', 'padding-left')).toBe('16px');
    expect(await estilo(p, '#lista', 'scrollbar-width')).toBe('thin');
    await p.close();
  });
});

describe('hoja y visor', () => {
  test('un cuadro 9:16 ocupa la altura de su caja; columnas de 84,375 y 187,5 px', async () => {
    const p = await muestra('hoja');
    const cuadro = await p.$eval('#cuadro', (e) => e.getBoundingClientRect().toJSON());
    expect(cuadro.height).toBeCloseTo(400, 1);
    expect(cuadro.width).toBeCloseTo(225, 1);
    expect(await estilo(p, '#vertical', 'grid-template-columns')).toBe('84.375px 84.375px 84.375px');
    expect(await estilo(p, '#ancho', 'grid-template-columns')).toBe('187.5px 187.5px');
    await p.close();
  });
});

describe('caras', () => {
  test('las dos caras de Barlow Condensed llegan de /assets/', async () => {
    const p = await muestra('componentes');
    const cargadas = await p.evaluate(async () => {
      await Promise.all([document.fonts.load('600 16px "Barlow Condensed"'), document.fonts.load('700 16px "Barlow Condensed"')]);
      return [...document.fonts].filter((f) => f.status === 'loaded').map((f) => `${f.family.replace(/"/g, '')} ${f.weight}`);
    });
    expect(cargadas.sort()).toEqual(['Barlow Condensed 600', 'Barlow Condensed 700']);
    const fuentes = servido.pedidos.filter((r) => r.endsWith('.woff2'));
    expect(fuentes.length).toBeGreaterThan(0);
    expect(fuentes.every((r) => /^\/assets\/barlow-condensed-(600|700)-[A-Za-z0-9_-]{8}\.woff2$/.test(r))).toBe(true);
    await p.close();
  });
});
