// Headless Chromium through playwright-core: the browser found on PATH (Debian's /usr/bin/chromium), or the one
// CORVELLE_CHROMIUM names, with a fresh profile and without the background connections a closed network refuses.
import { accessSync, constants, mkdtempSync } from 'node:fs';
import { rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';
import { chromium, type Browser } from 'playwright-core';
import { MARCA } from './restos.ts';

// Chromium binds its singleton socket at <TMPDIR>/org.chromium.Chromium.XXXXXX/SingletonSocket, and a Unix socket's
// address holds at most 107 bytes: under the checks' own temporary folder in a tree at a long path it would not
// start at all. Its temporary files go to a folder of its own under a base short enough, removed when it closes, and
// so does the profile playwright makes for it (in the system's temporary folder as the launch reads it). The
// folder's name carries the run's mark: what a browser that crashed left is removed when the run ends.
export const SOCKET_MAX = 107;
const SOCKET_DENTRO = '/org.chromium.Chromium.XXXXXX/SingletonSocket';
export const prefijoTemporal = (): string => `corvelle-nav-${process.env[MARCA] ?? process.pid}-`;
export function temporalDelNavegador(base = tmpdir()): string {
  const largo = Buffer.byteLength(join(base, prefijoTemporal() + 'XXXXXX') + SOCKET_DENTRO);
  return mkdtempSync(join(largo <= SOCKET_MAX ? base : '/tmp', prefijoTemporal()));
}

function buscarChromium(): string {
  const elegido = process.env.CORVELLE_CHROMIUM;
  if (elegido) return elegido;
  for (const carpeta of (process.env.PATH ?? '').split(delimiter)) {
    for (const nombre of ['chromium', 'chromium-browser']) {
      const ruta = join(carpeta, nombre);
      try {
        accessSync(ruta, constants.X_OK);
        return ruta;
      } catch {
        // not here
      }
    }
  }
  return '/usr/bin/chromium';
}

export async function abrirNavegador(): Promise<Browser> {
  const temporal = temporalDelNavegador();
  // After playwright has removed its profile in it (or given up on a browser that crashed).
  const quitar = () => rm(temporal, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 }).catch(() => {});
  let navegador: Browser;
  const antes = process.env.TMPDIR;
  process.env.TMPDIR = temporal;
  try {
    navegador = await lanzar(temporal);
  } catch (e) {
    await quitar();
    throw e;
  } finally {
    if (antes === undefined) delete process.env.TMPDIR;
    else process.env.TMPDIR = antes;
  }
  const cerrar = navegador.close.bind(navegador);
  navegador.close = async (...a: Parameters<Browser['close']>) => {
    try {
      await cerrar(...a);
    } finally {
      await quitar();
    }
  };
  return navegador;
}

function lanzar(temporal: string): Promise<Browser> {
  return chromium.launch({
    executablePath: buscarChromium(),
    headless: true,
    env: { ...process.env, TMPDIR: temporal },
    args: [
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}
