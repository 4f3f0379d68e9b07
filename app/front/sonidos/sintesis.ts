// The interface's eight short sounds, made at build time by deterministic code: each is a sum of decaying partials
// (chimes) or of short bursts (clicks), normalised to its peak level, faded out at the end of its audible part and
// padded with silence. PCM 16-bit stereo at 48 kHz, in a RIFF WAVE file with only its `fmt ` and `data` chunks.

export const TASA = 48_000;
export const CANALES = 2;

export type NombreSonido =
  | 'inicio'
  | 'aviso'
  | 'listo'
  | 'enviar'
  | 'error'
  | 'tecla'
  | 'interruptor'
  | 'clac';

export const NOMBRES_SONIDOS: readonly NombreSonido[] = [
  'inicio',
  'aviso',
  'listo',
  'enviar',
  'error',
  'tecla',
  'interruptor',
  'clac',
];

/** One sine partial: starts at `desde` seconds, rises in `ataque` seconds, then decays with time constant `caida`. */
interface Parcial {
  hz: number;
  desde: number;
  nivel: number;
  ataque: number;
  caida: number;
}

export interface Receta {
  grupo: 'notificacion' | 'clic';
  /** Whole length of the file, seconds. */
  duracion: number;
  /** Silence before the sound starts, seconds. */
  retardo: number;
  /** End of the audible part, seconds from the start of the file; a short fade closes it. */
  fin: number;
  /** Peak level, dBFS. */
  pico: number;
  parciales: Parcial[];
  /** Level of decaying noise mixed in (0: none), for the body of clicks. */
  ruido: number;
  caidaRuido: number;
}

function p(hz: number, desde: number, nivel: number, caida: number, ataque = 0.004): Parcial {
  return { hz, desde, nivel, ataque, caida };
}

export const RECETAS: Record<NombreSonido, Receta> = {
  // Soft rising major triad.
  inicio: {
    grupo: 'notificacion', duracion: 1.15, retardo: 0, fin: 0.93, pico: -8,
    parciales: [p(293.66, 0, 0.55, 0.32), p(369.99, 0.09, 0.6, 0.32), p(440, 0.18, 1, 0.34), p(880, 0.18, 0.12, 0.15)],
    ruido: 0, caidaRuido: 0,
  },
  // Two-tone chime with octaves.
  aviso: {
    grupo: 'notificacion', duracion: 1.25, retardo: 0, fin: 1.06, pico: -8,
    parciales: [p(440, 0, 0.7, 0.3), p(880, 0, 0.2, 0.16), p(660, 0.16, 1, 0.36), p(1320, 0.16, 0.22, 0.18)],
    ruido: 0, caidaRuido: 0,
  },
  // Fuller chime, resolving; the loudest sound.
  listo: {
    grupo: 'notificacion', duracion: 1.65, retardo: 0, fin: 1.36, pico: -5,
    parciales: [
      p(293.66, 0, 0.5, 0.22), p(369.99, 0.05, 0.5, 0.22), p(587.33, 0.1, 0.6, 0.22),
      p(554, 0.38, 0.75, 0.32), p(659, 0.44, 1, 0.34), p(1318, 0.44, 0.1, 0.2),
    ],
    ruido: 0, caidaRuido: 0,
  },
  // Rising chime after a short breath of silence.
  enviar: {
    grupo: 'notificacion', duracion: 1.25, retardo: 0.027, fin: 1.097, pico: -8,
    parciales: [p(440, 0, 0.65, 0.22), p(493.88, 0.1, 0.5, 0.22), p(587, 0.2, 1, 0.36), p(1174, 0.2, 0.12, 0.18)],
    ruido: 0, caidaRuido: 0,
  },
  // Low two-tone chime.
  error: {
    grupo: 'notificacion', duracion: 1.35, retardo: 0, fin: 1.14, pico: -9,
    parciales: [p(440, 0, 0.7, 0.26), p(352, 0.17, 1, 0.4), p(704, 0.17, 0.15, 0.2)],
    ruido: 0, caidaRuido: 0,
  },
  // Key click: a short burst near 1.8 kHz.
  tecla: {
    grupo: 'clic', duracion: 0.115, retardo: 0, fin: 0.057, pico: -12.5,
    parciales: [p(1800, 0, 1, 0.006, 0.0005), p(3600, 0, 0.18, 0.003, 0.0005)],
    ruido: 0.25, caidaRuido: 0.002,
  },
  // Short bright tick, energy from 4 to 7 kHz.
  interruptor: {
    grupo: 'clic', duracion: 0.1, retardo: 0, fin: 0.036, pico: -12.5,
    parciales: [p(4300, 0, 0.55, 0.003, 0.0003), p(5500, 0, 1, 0.004, 0.0003), p(6700, 0, 0.5, 0.003, 0.0003)],
    ruido: 0.2, caidaRuido: 0.0015,
  },
  // Wooden clack: a knock near 940 Hz over a low thump near 141 Hz.
  clac: {
    grupo: 'clic', duracion: 0.125, retardo: 0, fin: 0.071, pico: -12.5,
    parciales: [p(940, 0, 1, 0.008, 0.0005), p(141, 0, 0.6, 0.01, 0.001), p(1880, 0, 0.12, 0.004, 0.0005)],
    ruido: 0.15, caidaRuido: 0.002,
  },
};

/** A small, fixed pseudo-random sequence (xorshift32), so that the noise of a click is the same on every build. */
function ruidoFijo(semilla: number): () => number {
  let x = semilla >>> 0 || 1;
  return () => {
    x ^= x << 13;
    x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5;
    x >>>= 0;
    return x / 0x8000_0000 - 1;
  };
}

const FUNDIDO = 0.012;

/** The mono signal of a sound in [-1, 1], before quantisation. */
export function senal(nombre: NombreSonido): Float64Array {
  const r = RECETAS[nombre];
  const n = Math.round(r.duracion * TASA);
  const x = new Float64Array(n);
  const inicio = Math.round(r.retardo * TASA);
  const fin = Math.round(r.fin * TASA);
  const azar = ruidoFijo(NOMBRES_SONIDOS.indexOf(nombre) * 7919 + 17);
  for (let i = inicio; i < fin; i++) {
    const t = (i - inicio) / TASA;
    let v = 0;
    for (const q of r.parciales) {
      const u = t - q.desde;
      if (u < 0) continue;
      const sube = u < q.ataque ? u / q.ataque : 1;
      v += q.nivel * sube * Math.exp(-(u - Math.min(u, q.ataque)) / q.caida) * Math.sin(2 * Math.PI * q.hz * u);
    }
    if (r.ruido > 0) v += r.ruido * azar() * Math.exp(-t / r.caidaRuido);
    // Close the audible part smoothly: a raised-cosine fade over its last milliseconds.
    const resta = (fin - i) / TASA;
    if (resta < FUNDIDO) v *= 0.5 - 0.5 * Math.cos((Math.PI * resta) / FUNDIDO);
    x[i] = v;
  }
  let pico = 0;
  for (const v of x) pico = Math.max(pico, Math.abs(v));
  const escala = pico > 0 ? 10 ** (r.pico / 20) / pico : 0;
  for (let i = 0; i < n; i++) x[i] *= escala;
  return x;
}

/** The WAV file of a sound: a 44-byte header, then the interleaved 16-bit stereo samples. */
export function wav(nombre: NombreSonido): Uint8Array {
  const x = senal(nombre);
  const datos = x.length * CANALES * 2;
  const b = new Uint8Array(44 + datos);
  const d = new DataView(b.buffer);
  const ascii = (o: number, s: string) => {
    for (let i = 0; i < s.length; i++) b[o + i] = s.charCodeAt(i);
  };
  ascii(0, 'RIFF');
  d.setUint32(4, 36 + datos, true);
  ascii(8, 'WAVE');
  ascii(12, 'fmt ');
  d.setUint32(16, 16, true);
  d.setUint16(20, 1, true);
  d.setUint16(22, CANALES, true);
  d.setUint32(24, TASA, true);
  d.setUint32(28, TASA * CANALES * 2, true);
  d.setUint16(32, CANALES * 2, true);
  d.setUint16(34, 16, true);
  ascii(36, 'data');
  d.setUint32(40, datos, true);
  let o = 44;
  for (const v of x) {
    const s = Math.max(-32768, Math.min(32767, Math.round(v * 32767)));
    for (let c = 0; c < CANALES; c++) {
      d.setInt16(o, s, true);
      o += 2;
    }
  }
  return b;
}
