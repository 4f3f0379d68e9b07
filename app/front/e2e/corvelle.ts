// The application in bridge mode (`corvelle --sin-ventana`), for the browser tests that need the real doors: the
// program built beside the page (build/corvelle) or the one CORVELLE_PROGRAMA names, with a home of its own.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync } from 'node:fs';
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

const GRACIA_MS = 25_000;

/** A fresh home for a bridge; whoever makes one removes it with `quitarCasa` after the bridge's last `cerrar`. */
export const nuevaCasa = (): string => mkdtempSync(join(tmpdir(), 'corvelle-casa-'));

// An engine the bridge started runs in a process group of its own and may outlive the bridge (the exit waits a
// while for jobs to pause, then leaves them running): it is told by the home it was given, by naming the folder in
// its arguments (an engine job on a project there opens its files only now and then), or by working in the folder
// or holding a file of it open (a stand-in engine's script, a project it writes).
function algoUsa(carpeta: string): boolean {
  let pids: string[];
  try {
    pids = readdirSync('/proc').filter((x) => /^\d+$/.test(x) && Number(x) !== process.pid);
  } catch {
    return false;
  }
  const marca = `HOME=${carpeta}`;
  const dentro = (ruta: string) => ruta === carpeta || ruta.startsWith(carpeta + '/');
  return pids.some((pid) => {
    try {
      if (readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').includes(marca)) return true;
      if (readFileSync(`/proc/${pid}/cmdline`, 'latin1').split('\0').some((a) => dentro(a) || a.includes(`=${carpeta}/`))) return true;
      if (dentro(readlinkSync(`/proc/${pid}/cwd`))) return true;
      return readdirSync(`/proc/${pid}/fd`).some((fd) => {
        try {
          return dentro(readlinkSync(`/proc/${pid}/fd/${fd}`));
        } catch {
          return false;
        }
      });
    } catch {
      return false; // gone meanwhile, or not ours
    }
  });
}

/** Removes a check's folder once no process is left using it (at most a minute later). */
export async function quitarCarpeta(carpeta: string): Promise<void> {
  const hasta = Date.now() + 60_000;
  for (;;) {
    while (Date.now() < hasta && algoUsa(carpeta)) await new Promise((r) => setTimeout(r, 100));
    try {
      rmSync(carpeta, { recursive: true, force: true, maxRetries: 5 });
      return;
    } catch (e) {
      // Something wrote into it between the look and the removal: look again while time is left.
      if (Date.now() >= hasta) throw e;
      await new Promise((r) => setTimeout(r, 100));
    }
  }
}

/** Removes a bridge's home once no process of the bridge's is left writing into it. */
export const quitarCasa = quitarCarpeta;

/** The bridge, with `casa` as its home; without one it makes its own and removes it when it closes. */
export async function abrirPuente(argumentos: string[] = [], casa?: string): Promise<Puente> {
  const propia = casa === undefined;
  const hogar = casa ?? nuevaCasa();
  const puerto = argumentos.includes('--puerto') ? [] : ['--puerto', '0'];
  const hijo: ChildProcess = spawn(PROGRAMA, ['--sin-ventana', ...puerto, ...argumentos], {
    // No display: a picker the page asks for is never a real window that nobody closes.
    env: { ...process.env, HOME: hogar, XDG_DATA_HOME: join(hogar, 'datos'), XDG_CONFIG_HOME: join(hogar, 'config'), DISPLAY: '', WAYLAND_DISPLAY: '' },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const salida = new Promise<void>((listo) => {
    hijo.once('exit', () => listo());
    hijo.once('error', () => hijo.pid === undefined && listo()); // never started
  });
  const cerrar = async () => {
    if (hijo.exitCode === null && hijo.signalCode === null) hijo.kill('SIGTERM');
    // Its exit waits up to 15 s for the jobs to pause: a bridge still there well after that is ended.
    const plazo = setTimeout(() => hijo.exitCode === null && hijo.signalCode === null && hijo.kill('SIGKILL'), GRACIA_MS);
    await salida;
    clearTimeout(plazo);
    if (propia) await quitarCasa(hogar);
  };
  try {
    const linea = await new Promise<string>((listo, fallo) => {
      const l = createInterface({ input: hijo.stdout! });
      l.once('line', (x) => listo(x));
      hijo.once('error', fallo);
      hijo.once('exit', (c) => fallo(new Error(`corvelle terminó con ${c} antes de abrir el puente`)));
    });
    const d = JSON.parse(linea) as { origen: string; pagina: string; medios: string };
    return { ...d, cerrar };
  } catch (e) {
    await cerrar();
    throw e;
  }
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
