// Builds the page once per test process into a temporary folder, with the project's own Vite configuration.
import { mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { build } from 'vite';

let hecha: Promise<string> | undefined;

const FRONT = join(import.meta.dirname, '..');

export function construirPagina(): Promise<string> {
  hecha ??= (async () => {
    const carpeta = mkdtempSync(join(tmpdir(), 'corvelle-pagina-'));
    await build({ configFile: join(FRONT, 'vite.config.ts'), logLevel: 'warn', build: { outDir: carpeta } });
    return carpeta;
  })();
  return hecha;
}

/** Removes the built page, once whatever served it is closed; the next `construirPagina` builds it anew. */
export async function quitarPagina(): Promise<void> {
  const h = hecha;
  hecha = undefined;
  const carpeta = await h?.catch(() => undefined);
  if (carpeta) rmSync(carpeta, { recursive: true, force: true });
}

export function archivosDe(carpeta: string): string[] {
  const salida: string[] = [];
  const recorrer = (c: string) => {
    for (const e of readdirSync(c, { withFileTypes: true })) {
      if (e.isDirectory()) recorrer(join(c, e.name));
      else salida.push('/' + relative(carpeta, join(c, e.name)).split('\\').join('/'));
    }
  };
  recorrer(carpeta);
  return salida.sort();
}
