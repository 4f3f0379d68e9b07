// The page under the application's own bridge: the policy on its /index.html, media of the loopback only, and the
// start-up over the real doors. Runs where the application is built beside the page.
import { createHash } from 'node:crypto';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser } from 'playwright-core';
import { abrirNavegador } from './navegador.ts';
import { abrirPuente, HAY_PROGRAMA, type Puente } from './corvelle.ts';
import { servirOtro, type Servido } from './servidor.ts';

describe.skipIf(!HAY_PROGRAMA)('puente de la aplicación', () => {
  let navegador: Browser;
  let puente: Puente;
  let medios: Servido;
  let ajeno: Servido;

  beforeAll(async () => {
    puente = await abrirPuente();
    medios = await servirOtro('127.0.0.1');
    ajeno = await servirOtro('127.0.0.2');
    navegador = await abrirNavegador();
  });
  afterAll(async () => {
    await navegador?.close();
    await Promise.all([puente?.cerrar(), medios?.cerrar(), ajeno?.cerrar()]);
  });

  test('/index.html lleva la política con el hash del script que sirve', async () => {
    const r = await fetch(`${puente.origen}/index.html`);
    const html = await r.text();
    const bundle = /src="(\/assets\/index-[A-Za-z0-9_-]{8}\.js)"/.exec(html)![1];
    const js = Buffer.from(await (await fetch(`${puente.origen}${bundle}`)).arrayBuffer());
    const hash = createHash('sha256').update(js).digest('base64');
    expect(r.headers.get('content-security-policy')).toBe(
      `default-src 'self'; script-src 'self' 'sha256-${hash}'; style-src 'self' 'unsafe-inline'; ` +
        "img-src 'self' blob: data: http://127.0.0.1:*; media-src 'self' blob: http://127.0.0.1:*; " +
        "connect-src 'self' http://127.0.0.1:*; font-src 'self' data:; object-src 'none'; base-uri 'none'; " +
        "frame-src 'none'; form-action 'none'",
    );
    expect((await fetch(`${puente.origen}/assets/`)).status).toBe(404);
  });

  test('en la página del puente: otro puerto de 127.0.0.1 carga, 127.0.0.2 y una fuente ajena no; nada sale del loopback', async () => {
    const p = await navegador.newPage();
    const pedidos: string[] = [];
    p.on('request', (r) => pedidos.push(r.url()));
    await p.goto(puente.pagina);
    await p.getByText('Elige tu idioma').waitFor();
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
    expect(await cargar(`${medios.url}/a.png`)).toBe(true);
    expect(await cargar(`${ajeno.url}/a.png`)).toBe(false);
    const fuente = await p.evaluate(
      (u) => new FontFace('Ajena', `url(${u}/f.woff2)`).load().then(() => 'cargada', () => 'rechazada'),
      medios.url,
    );
    expect(fuente).toBe('rechazada');
    expect(ajeno.pedidos).toEqual([]);
    for (const u of pedidos) expect(new URL(u).hostname, u).toMatch(/^127\./);
    await p.close();
  });

  test('con el idioma elegido, el motor de verdad responde su contrato por las puertas reales', async () => {
    const contexto = await navegador.newContext();
    const p = await contexto.newPage();
    await p.addInitScript(() => localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'es', bienvenida: true })));
    await p.goto(puente.pagina);
    await p.getByRole('button', { name: 'Inicio' }).waitFor();
    const token = puente.pagina.split('#')[1];
    const motor = async () =>
      ((await (await fetch(`${puente.origen}/${token}/__prueba/registro`)).json()) as { tipo: string; args?: string[] }[])
        .filter((x) => x.tipo === 'motor')
        .map((x) => x.args?.[0]);
    await expect.poll(motor).toContain('version');
    await p.waitForTimeout(300);
    expect(await p.getByText('El motor de análisis no arrancó').count()).toBe(0);
    expect(await p.getByText('Corvelle quedó a medio actualizar').count()).toBe(0);
    await contexto.close();
  });
});
