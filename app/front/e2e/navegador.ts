// Headless Chromium through playwright-core: the browser found on PATH (Debian's /usr/bin/chromium), or the one
// CORVELLE_CHROMIUM names, with a fresh profile and without the background connections a closed network refuses.
import { accessSync, constants } from 'node:fs';
import { delimiter, join } from 'node:path';
import { chromium, type Browser } from 'playwright-core';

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

export function abrirNavegador(): Promise<Browser> {
  return chromium.launch({
    executablePath: buscarChromium(),
    headless: true,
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
