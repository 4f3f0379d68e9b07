// What the browser checks start (bridges, the engines they start in process groups of their own, browsers) carries
// the mark of the run in its environment; when the run ends, failed or not, whatever still runs with it is ended:
// SIGTERM to it and its group, then SIGKILL after a grace. Synchronous, so that it also runs on the way out.
import { existsSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';

export const MARCA = 'CORVELLE_CORRIDA_PRUEBAS';

/** The processes but this one whose environment holds MARCA=`valor`. */
export function marcados(valor: string): number[] {
  const buscada = `${MARCA}=${valor}`;
  const r: number[] = [];
  let pids: string[];
  try {
    pids = readdirSync('/proc').filter((x) => /^\d+$/.test(x) && Number(x) !== process.pid);
  } catch {
    return r;
  }
  for (const pid of pids) {
    try {
      if (readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').includes(buscada)) r.push(Number(pid));
    } catch {
      // gone meanwhile, or not ours
    }
  }
  return r;
}

// A zombie holds no resources and only its parent can take it away.
function vivo(pid: number): boolean {
  try {
    return !/^State:\s+Z/m.test(readFileSync(`/proc/${pid}/status`, 'latin1'));
  } catch {
    return false;
  }
}

function senal(pid: number, s: NodeJS.Signals): void {
  for (const p of [-pid, pid]) {
    try {
      process.kill(p, s);
    } catch {
      // no such group (not a group leader), or gone
    }
  }
}

const dormir = (ms: number) => Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms);

/** Ends what runs with the mark: SIGTERM, up to `graciaMs` to leave, then SIGKILL. Answers the pids it found. */
export function terminarMarcados(valor: string, graciaMs = 5000): number[] {
  const hallados = marcados(valor).filter(vivo);
  for (const pid of hallados) senal(pid, 'SIGTERM');
  for (const hasta = Date.now() + graciaMs; Date.now() < hasta && marcados(valor).some(vivo); ) dormir(50);
  for (const pid of marcados(valor).filter(vivo)) senal(pid, 'SIGKILL');
  return hallados;
}

/**
 * The browsers' temporary folders under /tmp (e2e/navegador.ts, where the checks' own folder is too deep) of the run
 * `valor`, or with none of every run that has ended.
 */
export function quitarTemporalesDelNavegador(valor?: string): void {
  let nombres: string[];
  try {
    nombres = readdirSync('/tmp');
  } catch {
    return;
  }
  for (const n of nombres) {
    const m = /^corvelle-nav-([0-9]+)-/.exec(n);
    if (!m || (valor === undefined ? existsSync(`/proc/${m[1]}`) : m[1] !== valor)) continue;
    try {
      rmSync(join('/tmp', n), { recursive: true, force: true });
    } catch {
      // another user's, or gone meanwhile
    }
  }
}
