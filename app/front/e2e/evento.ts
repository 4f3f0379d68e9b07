// The workbench event of the browser tests, made once per run with the real engine: three cameras (A: two test
// clips with a 130 s pause and a spoken English clip; B: a street excerpt beside A's first clip and an unreadable
// file; C: an MPEG-2 transport stream and an AVI), a recorder folder (the speech 3 s late and a tone), analysed,
// with a Hebrew sentence put in the spoken clip's transcript so that one speech awaits review, built and with its
// thumbnails.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { randomBytes } from 'node:crypto';
import { PROGRAMA } from './corvelle.ts';

export const VION = process.env.CORVELLE_VION ?? join(dirname(PROGRAMA), 'vion');

export interface Evento {
  /** The folder holding the cameras, the recorder and the project. */
  raiz: string;
  proyecto: string;
  habla: string;
}

const HABLA = 'Hello everyone, and welcome to the party. Today we are going to have a wonderful time together.';
const HEBREO = 'שלום לכולם ותודה רבה שבאתם הערב';

function correr(programa: string, args: string[]): string {
  return execFileSync(programa, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 64 << 20 });
}

const ffmpeg = (...args: string[]) => correr('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', ...args]);
const h264 = ['-c:v', 'libx264', '-preset', 'veryfast', '-pix_fmt', 'yuv420p'];
const prueba = (s: number) => ['-f', 'lavfi', '-i', `testsrc2=size=320x180:rate=25:duration=${s}`];
const hora = (iso: string) => ['-metadata', `creation_time=${iso}`];

/** The engine's answer of a one-shot command: its `resultado` event. */
export function vion(args: string[]): Record<string, unknown> {
  const salida = correr(VION, args);
  let resultado: Record<string, unknown> | undefined;
  for (const linea of salida.split('\n')) {
    try {
      const e = JSON.parse(linea) as Record<string, unknown>;
      if (e.tipo === 'resultado') resultado = e;
      if (e.tipo === 'error') throw new Error(`vion ${args[0]}: ${linea}`);
    } catch (e) {
      if (e instanceof Error && e.message.startsWith('vion ')) throw e;
    }
  }
  return resultado ?? {};
}

export function construirEvento(raiz: string): Evento {
  const A = join(raiz, 'A');
  const B = join(raiz, 'B');
  const C = join(raiz, 'C');
  const G = join(raiz, 'Grabadora');
  for (const d of [A, B, C, G]) mkdirSync(d, { recursive: true });
  const voz = join(raiz, 'voz.wav');
  const habla = join(raiz, 'habla.wav');
  correr('espeak-ng', ['-v', 'en', '-w', voz, HABLA]);
  correr('sox', ['-R', '-D', voz, '-b', '16', '-c', '1', habla, 'rate', '16000']);
  const tono = ['-f', 'lavfi', '-i', 'sine=frequency=440:duration=8'];
  ffmpeg(...prueba(8), ...tono, ...h264, '-c:a', 'aac', '-shortest', ...hora('2024-05-04T18:00:00Z'), join(A, 'A001.mp4'));
  ffmpeg(...prueba(8), ...tono, ...h264, '-c:a', 'aac', '-shortest', ...hora('2024-05-04T18:02:18Z'), join(A, 'A002.mp4'));
  const clipHabla = join(A, 'A003.mp4');
  ffmpeg(...prueba(9), '-i', habla, '-af', 'adelay=1000', ...h264, '-c:a', 'aac', '-shortest', ...hora('2024-05-04T18:05:00Z'), clipHabla);
  ffmpeg('-t', '5', '-i', 'file:/usr/share/doc/opencv-doc/examples/data/vtest.avi', '-an', ...h264, ...hora('2024-05-04T18:00:01Z'), join(B, 'B001.mp4'));
  writeFileSync(join(B, 'B002.MP4'), randomBytes(20_000));
  ffmpeg(...prueba(4), '-c:v', 'mpeg2video', '-f', 'mpegts', join(C, 'C001.mts'));
  ffmpeg(...prueba(4), ...h264, join(C, 'C002.avi'));
  correr('sox', [habla, join(G, 'ZOOM0001.WAV'), 'pad', '3', '0']);
  correr('sox', ['-n', '-r', '16000', '-b', '16', '-c', '1', join(G, 'ZOOM0002.WAV'), 'synth', '6', 'sine', '440']);

  const proyecto = join(raiz, 'Evento');
  const p = ['--proyecto', proyecto];
  vion(['crear', ...p, '--nombre', 'Evento', '--idioma', 'en', '--camara', `A=${A}`, '--camara', `B=${B}`, '--camara', `C=${C}`, '--audio', G]);
  vion(['analizar', ...p]);
  const ruta = join(proyecto, 'transcripts.json');
  const tr = JSON.parse(readFileSync(ruta, 'utf8')) as Record<string, { full_text: string; segments: { text: string }[] }>;
  const t = tr[clipHabla];
  if (!t) throw new Error('el clip hablado no tiene transcripción');
  t.full_text = HEBREO;
  for (const s of t.segments) s.text = HEBREO;
  writeFileSync(ruta, JSON.stringify(tr));
  vion(['analizar', ...p]);
  vion(['armar', ...p]);
  vion(['miniaturas', ...p]);
  return { raiz, proyecto, habla: clipHabla };
}

/**
 * A small event of its own for a test that must change it: one camera with two short clips, analysed and built,
 * without speeches. `anadir` then puts a longer clip with many scenes in the camera, so that the next analysis
 * has work for a while.
 */
export function eventoChico(raiz: string, nombre: string): { proyecto: string; anadir: () => void } {
  const A = join(raiz, nombre, 'A');
  mkdirSync(A, { recursive: true });
  const tono = (s: number) => ['-f', 'lavfi', '-i', `sine=frequency=440:duration=${s}`];
  ffmpeg(...prueba(6), ...tono(6), ...h264, '-c:a', 'aac', '-shortest', ...hora('2024-06-01T17:00:00Z'), join(A, 'A001.mp4'));
  ffmpeg(...prueba(6), ...tono(6), ...h264, '-c:a', 'aac', '-shortest', ...hora('2024-06-01T17:01:00Z'), join(A, 'A002.mp4'));
  const proyecto = join(raiz, nombre, 'Proyecto');
  const p = ['--proyecto', proyecto];
  vion(['crear', ...p, '--nombre', nombre, '--idioma', 'es', '--sin-discursos', '--sin-transcribir', '--camara', `A=${A}`]);
  vion(['analizar', ...p]);
  vion(['armar', ...p]);
  const anadir = () => {
    const fuentes = ['testsrc2', 'smptebars', 'rgbtestsrc', 'yuvtestsrc', 'pal75bars'];
    const tramos = 60;
    const partes = Array.from({ length: tramos }, (_, i) => `${fuentes[i % fuentes.length]}=size=320x180:rate=25:duration=4[v${i}]`);
    const grafo = `${partes.join(';')};${partes.map((_, i) => `[v${i}]`).join('')}concat=n=${tramos}:v=1:a=0[v]`;
    ffmpeg('-filter_complex', grafo, ...tono(tramos * 4), '-map', '[v]', '-map', '0:a', ...h264, '-c:a', 'aac', '-shortest', ...hora('2024-06-01T17:03:00Z'), join(A, 'A003.mp4'));
  };
  return { proyecto, anadir };
}

/**
 * A small event of its own with a recorder whose sound plays in the cut: camera A holds seconds 8-38 of 45 s of
 * Spanish speech (the camera's far, reverberant copy) and a tone clip, camera B a street excerpt, and the recorder
 * folder "Grabadora" the speech itself. Analysed, the recording linked to the speech clip, built: the table has the
 * recorder aligned to the frame and a microphone piece on the clip.
 */
export function eventoConMicrofono(raiz: string): { proyecto: string; clip: string } {
  const A = join(raiz, 'A');
  const B = join(raiz, 'B');
  const G = join(raiz, 'Grabadora');
  for (const d of [A, B, G]) mkdirSync(d, { recursive: true });
  const texto =
    'gracias familia amigos por esta noche de celebración. un recuerdo del camino, la música de mañana. siempre juntos en esta historia, el viaje a casa junto al mar y la montaña. la ciudad por primera vez cuando nosotros todos los años vimos la luz de la cena bajo la lluvia del otoño. el verano trae palabras del corazón, alegría y un brindis con una sonrisa y un abrazo. es tiempo de estrellas y de fiesta con la madre y el padre, los hermanos y los abuelos, entre risas y canciones para bailar con esperanza en el futuro.';
  const crudo = join(raiz, 'crudo.wav');
  const voz = join(raiz, 'voz.wav');
  const mic = join(G, 'ZOOM0001.WAV');
  const lejos = join(raiz, 'camara.wav');
  correr('espeak-ng', ['-v', 'es', '-s', '165', '-w', crudo, texto]);
  correr('sox', ['-R', '-D', crudo, '-r', '16000', '-c', '1', '-b', '16', voz, 'pad', '0', '45', 'trim', '0', '45']);
  ffmpeg('-i', voz, '-filter_complex', '[0:a]anull[x];anoisesrc=color=pink:seed=11:amplitude=0.004:duration=46:sample_rate=16000[n];[x][n]amix=inputs=2:duration=first:normalize=0[s]', '-map', '[s]', mic);
  correr('sox', ['-R', '-D', mic, lejos, 'trim', '8', '30', 'sinc', '250-3600', 'reverb', '20', 'gain', '-12']);
  const clip = join(A, 'A001.mp4');
  ffmpeg(...prueba(30), '-i', lejos, '-map', '0:v', '-map', '1:a', ...h264, '-c:a', 'aac', '-ar', '48000', '-t', '30', ...hora('2024-05-04T18:00:08Z'), clip);
  ffmpeg(...prueba(8), '-f', 'lavfi', '-i', 'sine=frequency=440:duration=8', ...h264, '-c:a', 'aac', '-shortest', ...hora('2024-05-04T18:02:18Z'), join(A, 'A002.mp4'));
  ffmpeg('-t', '5', '-i', 'file:/usr/share/doc/opencv-doc/examples/data/vtest.avi', '-an', ...h264, ...hora('2024-05-04T18:00:01Z'), join(B, 'B001.mp4'));
  const proyecto = join(raiz, 'Con micrófono');
  const p = ['--proyecto', proyecto];
  vion(['crear', ...p, '--nombre', 'Con micrófono', '--idioma', 'es', '--camara', `A=${A}`, '--camara', `B=${B}`, '--audio', G]);
  vion(['analizar', ...p]);
  vion(['enlazar-audio', ...p, '--archivo', mic, '--clip', clip]);
  vion(['armar', ...p]);
  return { proyecto, clip };
}

export const hayEvento = () => existsSync(VION);

/** Whether an engine process still works on a project folder (read from /proc). */
export function motorEn(dir: string): boolean {
  for (const pid of readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const args = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
      if ((args[0] === VION || args[0].endsWith('/vion')) && args.includes(dir)) return true;
    } catch {
      // gone meanwhile
    }
  }
  return false;
}
