// The page's start-up and screens in Chromium, against a stand-in of the application's bridge.
import { mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { construirPagina, quitarPagina } from './construir.ts';
import { abrirNavegador } from './navegador.ts';
import { puenteFalso, type Guion, type PuenteFalso } from './puenteFalso.ts';

let navegador: Browser;
let pagina: string;
let puente: PuenteFalso | undefined;
let contexto: BrowserContext | undefined;
const CAPTURAS = join(tmpdir(), 'corvelle-capturas');

beforeAll(async () => {
  pagina = await construirPagina();
  navegador = await abrirNavegador();
  mkdirSync(CAPTURAS, { recursive: true });
});
afterAll(async () => {
  await navegador?.close();
  await quitarPagina();
});
afterEach(async () => {
  await contexto?.close();
  await puente?.cerrar();
  contexto = puente = undefined;
});

async function abrir(guion: Guion, almacen: Record<string, string> = {}, ancho = 1280): Promise<Page> {
  puente = await puenteFalso(pagina, guion);
  contexto = await navegador.newContext({ viewport: { width: ancho, height: 800 }, userAgent: 'Mozilla/5.0 (X11; Linux x86_64) Chromium' });
  const p = await contexto.newPage();
  await p.addInitScript((datos) => {
    if (sessionStorage.getItem('sembrado')) return;
    sessionStorage.setItem('sembrado', '1');
    for (const [k, v] of Object.entries(datos)) localStorage.setItem(k, v);
  }, almacen);
  await p.goto(`${puente.url}/index.html#${puente.token}`);
  return p;
}

const elegido = (extra: Record<string, unknown> = {}) => ({ 'vion.prefs': JSON.stringify({ idioma: 'es', bienvenida: true, ...extra }) });

describe('arranque', () => {
  test('con el almacén vacío se elige el idioma primero, mientras base, motor y estados corren detrás', async () => {
    const p = await abrir({ estados: {} });
    await p.getByText('Elige tu idioma').waitFor();
    await expect.poll(() => puente!.registro.map((r) => r.que)).toEqual(expect.arrayContaining(['base_estado', 'motor_consultar']));
    expect(await p.evaluate(() => document.documentElement.className)).toContain('linux');
    await p.screenshot({ path: join(CAPTURAS, 'idioma.png') });
    await p.getByRole('button', { name: /English/ }).click();
    await p.getByRole('button', { name: 'Home' }).waitFor();
    expect(JSON.parse((await p.evaluate(() => localStorage.getItem('vion.prefs')))!)).toMatchObject({ idioma: 'en', bienvenida: true });
    expect(await p.evaluate(() => document.documentElement.lang)).toBe('es');
  });

  test('sin base, tras el idioma, la pantalla de la base', async () => {
    const p = await abrir({ base: false });
    await p.getByRole('button', { name: /Español/ }).click();
    await p.getByText('Preparando Corvelle').waitFor();
  });

  test('un motor de contrato 2: motorIncompatible y nada se reanuda', async () => {
    const p = await abrir({ contrato: 2 }, elegido({ proyectos: ['/p/a'], reanudar: { '/p/a': 'analizar' } }));
    await p.getByText('Corvelle quedó a medio actualizar').waitFor();
    await p.getByRole('button', { name: 'Descargar Corvelle' }).waitFor();
    await p.waitForTimeout(300);
    const ques = puente!.registro.map((r) => r.que);
    expect(ques).not.toContain('motor_iniciar');
    expect(puente!.registro.filter((r) => r.que === 'motor_consultar').map((r) => (r.args.args as string[])[0])).toEqual(['version']);
  });

  test('con el motor bien: los estados de la lista y los trabajos pausados al salir se retoman', async () => {
    const p = await abrir({ estados: { '/p/a': { nombre: 'Boda' } } }, elegido({ proyectos: ['/p/a'], reanudar: { '/p/a': 'analizar' } }));
    await expect
      .poll(() => puente!.registro.filter((r) => r.que === 'motor_iniciar').map((r) => r.args.args))
      .toEqual([['analizar', '--proyecto', '/p/a', '--interfaz', 'es']]);
    expect(puente!.registro.some((r) => r.que === 'motor_consultar' && (r.args.args as string[])[0] === 'estado')).toBe(true);
    await p.screenshot({ path: join(CAPTURAS, 'inicio.png') });
  });

  test('barra lateral: flotante a 859 px, fija a 860', async () => {
    const p = await abrir({}, elegido(), 859);
    await p.locator('.app').waitFor();
    expect(await p.locator('.app').getAttribute('class')).toBe('app estrecha sin-barra');
    await p.setViewportSize({ width: 860, height: 800 });
    await expect.poll(() => p.locator('.app').getAttribute('class')).toBe('app');
  });
});

describe('preferencias', () => {
  test('la máquina, el idioma al momento, Ctrl+= hasta 1,3 y la potencia en el próximo arranque', async () => {
    const p = await abrir({}, elegido({ proyectos: ['/p/a'] }));
    await p.getByRole('button', { name: 'Preferencias' }).click();
    await p.getByText('8 núcleos · 24 GB').waitFor();
    await p.getByText('1.234,5 GB').waitFor();
    expect(await p.getByText('Esta computadora').count()).toBe(1);
    await p.screenshot({ path: join(CAPTURAS, 'prefs.png'), fullPage: true });
    for (let i = 0; i < 3; i++) await p.keyboard.press('Control+Equal');
    await expect
      .poll(() => puente!.registro.filter((r) => r.que === 'shell/vista/zoom').map((r) => r.args.factor))
      .toEqual([1, 1.15, 1.3]);
    await p.getByRole('button', { name: 'Liviano' }).click();
    expect(JSON.parse((await p.evaluate(() => localStorage.getItem('vion.prefs')))!).potencia).toBe('liviana');
    await p.getByLabel('Idioma de la app').selectOption('en');
    await p.getByText('This computer').waitFor();
    await p.getByRole('button', { name: 'Light' }).waitFor();
    // The menu bar is built again in English.
    await expect
      .poll(() => puente!.registro.filter((r) => r.que === 'shell/menu/poner_menu_ventana').map((r) => (r.args.items as { texto: string }[])[0].texto))
      .toEqual(['Archivo', 'File']);
  });
});

describe('menús', () => {
  test('«Buscar actualizaciones…» sin canal: la ayuda, sin diálogo ni botón de versión nueva', async () => {
    const p = await abrir({}, elegido());
    await expect.poll(() => puente!.registro.some((r) => r.que === 'shell/menu/poner_menu_ventana')).toBe(true);
    type Item = { id?: string; texto?: string; items?: Item[] };
    const barra = puente!.registro.filter((r) => r.que === 'shell/menu/poner_menu_ventana').at(-1)!.args.items as Item[];
    const buscar = barra.flatMap((m) => m.items ?? []).find((i) => i.texto === 'Buscar actualizaciones…')!;
    puente!.emitir('menu:elegido', { id: buscar.id });
    await p.getByRole('heading', { name: 'Ayuda' }).waitFor();
    await expect.poll(() => puente!.registro.filter((r) => r.que === 'shell/actualizador/buscar').length).toBeGreaterThanOrEqual(2);
    expect(await p.locator('.modal-actualizacion, .nueva-version').count()).toBe(0);
  });
});

describe('fallos', () => {
  test('un motor que no responde: «Reintentar», o «Try again» en inglés; ningún texto visible es una clave', async () => {
    for (const [idioma, boton] of [['es', 'Reintentar'], ['en', 'Try again']] as const) {
      const p = await abrir({ mudo: true }, elegido({ idioma }));
      await p.getByRole('button', { name: boton }).waitFor();
      const visible = await p.evaluate(() => document.body.innerText);
      expect(visible).not.toMatch(/\b(fallo|estados|errorProyecto|recorrido|ayuda)\.[a-z]/);
      puente!.guion.mudo = false;
      await p.getByRole('button', { name: boton }).click();
      await p.getByRole('button', { name: boton }).waitFor({ state: 'detached' });
      await contexto?.close();
      await puente?.cerrar();
      contexto = puente = undefined;
    }
  });

  test('corvelle.prueba.romper: la pantalla de fallo, su correo en el registro, y la próxima carga funciona', async () => {
    const p = await abrir({}, { ...elegido(), 'corvelle.prueba.romper': '1' });
    await p.getByText('Esta pantalla tuvo un problema').waitFor();
    expect(await p.evaluate(() => localStorage.getItem('corvelle.prueba.romper'))).toBeNull();
    await p.screenshot({ path: join(CAPTURAS, 'fallo.png') });
    await p.getByRole('button', { name: 'Enviar informe' }).click();
    await expect.poll(() => puente!.registro.some((r) => r.que === 'shell/abrir/url')).toBe(true);
    const url = new URL(puente!.registro.find((r) => r.que === 'shell/abrir/url')!.args.url as string);
    expect(url.protocol).toBe('mailto:');
    expect(url.searchParams.get('subject')).toBe('Corvelle 0.1.44 · Fallo de la interfaz: Error: Error de prueba: la pantalla se rompió a propósito');
    expect(url.searchParams.get('body')).toContain('informe del motor');
    await p.getByRole('button', { name: 'Volver al inicio' }).click();
    await p.reload();
    await p.getByRole('button', { name: 'Inicio' }).waitFor();
    expect(await p.getByText('Esta pantalla tuvo un problema').count()).toBe(0);
  });
});
