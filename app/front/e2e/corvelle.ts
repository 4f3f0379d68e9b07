// The application in bridge mode (`corvelle --sin-ventana`), for the browser tests that need the real doors: the
// program built beside the page (build/corvelle) or the one CORVELLE_PROGRAMA names, with a home of its own.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

export const PROGRAMA = process.env.CORVELLE_PROGRAMA ?? join(import.meta.dirname, '..', '..', '..', 'build', 'corvelle');
export const HAY_PROGRAMA = existsSync(PROGRAMA);

export interface Puente {
  origen: string;
  pagina: string;
  medios: string;
  cerrar: () => Promise<void>;
}

export async function abrirPuente(argumentos: string[] = [], casa = mkdtempSync(join(tmpdir(), 'corvelle-casa-'))): Promise<Puente> {
  const puerto = argumentos.includes('--puerto') ? [] : ['--puerto', '0'];
  const hijo: ChildProcess = spawn(PROGRAMA, ['--sin-ventana', ...puerto, ...argumentos], {
    // No display: a picker the page asks for is never a real window that nobody closes.
    env: { ...process.env, HOME: casa, XDG_DATA_HOME: join(casa, 'datos'), XDG_CONFIG_HOME: join(casa, 'config'), DISPLAY: '', WAYLAND_DISPLAY: '' },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const linea = await new Promise<string>((listo, fallo) => {
    const l = createInterface({ input: hijo.stdout! });
    l.once('line', (x) => listo(x));
    hijo.once('exit', (c) => fallo(new Error(`corvelle terminó con ${c} antes de abrir el puente`)));
  });
  const d = JSON.parse(linea) as { origen: string; pagina: string; medios: string };
  return {
    ...d,
    cerrar: () =>
      new Promise<void>((listo) => {
        if (hijo.exitCode !== null) return listo();
        hijo.once('exit', () => listo());
        hijo.kill('SIGTERM');
      }),
  };
}

/**
 * The window's native popups, played by the bridge's script: each popup is recorded and answered as shown, and the
 * page shows none of its own (the browser door's menus are menus.test.ts's). For the checks that choose a popup's
 * entry as the window reports a click.
 */
export async function emergentesNativos(puente: Puente): Promise<void> {
  const token = new URL(puente.pagina).hash.slice(1);
  const r = await fetch(`${puente.origen}/${token}/__prueba/guion`, { method: 'POST', body: JSON.stringify({ 'menu/emergente': [null] }) });
  if (!r.ok) throw new Error(`el guion de los menús: ${r.status}`);
}

/**
 * A file manager that opens, played by the bridge's script: "Show in the file manager" is recorded and answered as
 * shown, so the page does not stand in for it with the file's path. For the checks that look for the call.
 */
export async function gestorDeArchivos(puente: Puente): Promise<void> {
  const token = new URL(puente.pagina).hash.slice(1);
  const r = await fetch(`${puente.origen}/${token}/__prueba/guion`, { method: 'POST', body: JSON.stringify({ 'abrir/revelar': [null] }) });
  if (!r.ok) throw new Error(`el guion del gestor de archivos: ${r.status}`);
}
