// The page under the application's own bridge: the policy on its /index.html, media of the loopback only, and the
// start-up over the real doors. Runs where the application is built beside the page.
import { createHash } from 'node:crypto';
import { chmodSync, mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser } from 'playwright-core';
import { abrirNavegador } from './navegador.ts';
import { abrirPuente, HAY_PROGRAMA, nuevaCasa, quitarCarpeta, quitarCasa, type Puente } from './corvelle.ts';
import { servirOtro, type Servido } from './servidor.ts';
import { createServer } from 'node:net';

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

  test('con el almacén vacío se elige el idioma primero, mientras la base y el motor se consultan detrás', async () => {
    const contexto = await navegador.newContext();
    const p = await contexto.newPage();
    const pedidos: string[] = [];
    p.on('request', (r) => {
      const m = /\/__puente\/([a-z_]+)$/.exec(r.url());
      if (m) pedidos.push(m[1]);
    });
    await p.goto(puente.pagina);
    const elegir = p.getByText('Elige tu idioma');
    await elegir.waitFor();
    const token = puente.pagina.split('#')[1];
    const motor = async () =>
      ((await (await fetch(`${puente.origen}/${token}/__prueba/registro`)).json()) as { tipo: string; args?: string[] }[])
        .filter((x) => x.tipo === 'motor')
        .map((x) => x.args?.[0]);
    await expect.poll(() => pedidos).toEqual(expect.arrayContaining(['base_estado', 'motor_consultar']));
    await expect.poll(motor).toContain('version');
    // Both answered behind the chooser, which stays until a language is chosen.
    expect(await elegir.isVisible()).toBe(true);
    expect(await p.getByRole('button', { name: /^(Inicio|Home)$/ }).count()).toBe(0);
    await p.getByRole('button', { name: /English/ }).click();
    await p.getByRole('button', { name: 'Home' }).waitFor();
    expect(JSON.parse((await p.evaluate(() => localStorage.getItem('vion.prefs')))!)).toMatchObject({ idioma: 'en', bienvenida: true });
    await contexto.close();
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

/** A resource base whose engine answers `version` with the given contract (a shell script as bin/vion). */
function motorDeContrato(contrato: number, ejecutable = true): string {
  const base = mkdtempSync(join(tmpdir(), 'corvelle-motor-'));
  mkdirSync(join(base, 'bin'));
  const vion = join(base, 'bin', 'vion');
  writeFileSync(
    vion,
    `#!/bin/sh\necho '{"v": 1, "tipo": "inicio", "comando": "version"}'\necho '{"v": 1, "tipo": "resultado", "contrato": ${contrato}}'\necho '{"v": 1, "tipo": "fin", "estado": "ok"}'\n`,
  );
  chmodSync(vion, ejecutable ? 0o755 : 0o644);
  return base;
}

describe.skipIf(!HAY_PROGRAMA)('arranque sobre el puente de la aplicación', () => {
  let navegador: Browser;
  beforeAll(async () => {
    navegador = await abrirNavegador();
  });
  afterAll(async () => navegador?.close());

  const registro = async (puente: Puente) => {
    const token = puente.pagina.split('#')[1];
    return (await (await fetch(`${puente.origen}/${token}/__prueba/registro`)).json()) as { tipo: string; args?: string[] }[];
  };

  test('un motor de contrato 2: motorIncompatible y nada se reanuda', async () => {
    const base = motorDeContrato(2);
    let puente: Puente | undefined;
    try {
      puente = await abrirPuente(['--motor', base]);
      const contexto = await navegador.newContext();
      const p = await contexto.newPage();
      await p.addInitScript(() =>
        localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'es', bienvenida: true, proyectos: ['/no/existe'], reanudar: { '/no/existe': 'analizar' } })),
      );
      await p.goto(puente.pagina);
      await p.getByText('Corvelle quedó a medio actualizar').waitFor();
      await p.waitForTimeout(300);
      const motor = (await registro(puente)).filter((x) => x.tipo === 'motor').map((x) => x.args?.[0]);
      expect(motor).toEqual(['version']);
      await contexto.close();
    } finally {
      await puente?.cerrar();
      await quitarCarpeta(base);
    }
  });

  test('un bin/vion sin permiso de ejecución: motorNoArranca; con el permiso, «Reintentar» arranca', async () => {
    const base = motorDeContrato(1, false);
    let puente: Puente | undefined;
    try {
      puente = await abrirPuente(['--motor', base]);
      const contexto = await navegador.newContext();
      const p = await contexto.newPage();
      await p.addInitScript(() => localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'es', bienvenida: true })));
      await p.goto(puente.pagina);
      await p.getByText('El motor de análisis no arrancó').waitFor();
      chmodSync(join(base, 'bin', 'vion'), 0o755);
      await p.getByRole('button', { name: 'Reintentar' }).click();
      await p.getByText('El motor de análisis no arrancó').waitFor({ state: 'detached' });
      await contexto.close();
    } finally {
      await puente?.cerrar();
      await quitarCarpeta(base);
    }
  });
});

async function puertoLibre(): Promise<number> {
  const s = createServer();
  await new Promise<void>((l) => s.listen(0, '127.0.0.1', l));
  const a = s.address();
  const puerto = typeof a === 'object' && a ? a.port : 0;
  await new Promise<void>((l) => s.close(() => l()));
  return puerto;
}

describe.skipIf(!HAY_PROGRAMA)('textos sobre el puente de la aplicación', () => {
  test('un motor mudo: «Reintentar»; con inglés guardado y el puente reabierto en el mismo puerto, «Try again»', async () => {
    const base = mkdtempSync(join(tmpdir(), 'corvelle-mudo-'));
    mkdirSync(join(base, 'bin'));
    writeFileSync(join(base, 'bin', 'vion'), '#!/bin/sh\nexit 0\n');
    chmodSync(join(base, 'bin', 'vion'), 0o755);
    const puerto = String(await puertoLibre());
    const casa = nuevaCasa();
    const navegador = await abrirNavegador();
    const contexto = await navegador.newContext();
    let puente: Puente | undefined;
    try {
      puente = await abrirPuente(['--motor', base, '--puerto', puerto], casa);
      const p = await contexto.newPage();
      await p.goto(puente.pagina);
      // Stored by the next document itself: a write made just before a reload can be lost when the reload swaps
      // the page's process.
      const es = await p.addInitScript(() => localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'es', bienvenida: true })));
      await p.reload();
      await p.getByRole('button', { name: 'Reintentar' }).waitFor();
      await es.dispose();
      expect(await p.evaluate(() => document.body.innerText)).not.toMatch(/\b(fallo|estados)\.[a-z]/);
      await p.evaluate(() => localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'en', bienvenida: true })));
      await puente.cerrar();
      puente = undefined;
      puente = await abrirPuente(['--motor', base, '--puerto', puerto], casa);
      // A new token is only a new fragment: leave the page first so that it loads afresh.
      await p.goto('about:blank');
      await p.goto(puente.pagina);
      await p.getByRole('button', { name: 'Try again' }).waitFor();
      expect(await p.evaluate(() => document.body.innerText)).not.toMatch(/\b(fallo|estados)\.[a-z]/);
    } finally {
      await puente?.cerrar();
      await quitarCasa(casa);
      await quitarCarpeta(base);
      await contexto.close();
      await navegador.close();
    }
  });
});
