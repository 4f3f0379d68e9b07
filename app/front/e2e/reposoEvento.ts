// Before each file on the shared workbench event: the event at rest, as the global set-up left it. An earlier file
// may end with an engine still on it, or with a build paused when its bridge closed (the pill would then read
// "En pausa"); the next file waits for that engine and finishes such a job, and takes back the pins of a check that
// failed before its undo, so that no check depends on the order.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { beforeAll, inject } from 'vitest';
import { motorEn, vion, type Evento } from './evento.ts';

beforeAll(async () => {
  const datos = inject('evento');
  if (!datos) return;
  const { proyecto } = JSON.parse(datos) as Evento;
  for (const hasta = Date.now() + 120_000; motorEn(proyecto) && Date.now() < hasta; ) await new Promise((r) => setTimeout(r, 250));
  try {
    // Pins a failed check left behind (it stopped before its undo) would change every later file's cut.
    const rescates = join(proyecto, 'rescates.json');
    const pines = existsSync(rescates) ? (JSON.parse(readFileSync(rescates, 'utf8')) as unknown) : [];
    const quedaron = Array.isArray(pines) && pines.length > 0;
    if (quedaron) vion(['fijar', '--proyecto', proyecto, '--cambios', JSON.stringify((pines as { video_file: string; start: number; end: number }[]).map((x) => ({ video_file: x.video_file, start: x.start, end: x.end, estado: 'libre' })))]);
    const trabajo = (vion(['estado', '--proyecto', proyecto]) as { trabajo?: { comando?: string; estado?: string } }).trabajo;
    // Only a job left half done: a failure a file leaves on purpose is that file's to check.
    const amedias = !!trabajo && (trabajo.estado === 'pausado' || trabajo.estado === 'interrumpido');
    if (!amedias && !quedaron) return;
    if (amedias && trabajo.comando === 'analizar') vion(['analizar', '--proyecto', proyecto]);
    vion(['armar', '--proyecto', proyecto]);
  } catch {
    // The file's own checks then say what is wrong with the event.
  }
}, 300_000);
