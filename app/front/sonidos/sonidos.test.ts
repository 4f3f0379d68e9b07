import { describe, expect, test } from 'vitest';
import { NOMBRES_SONIDOS, TASA, wav, type NombreSonido } from './sintesis.ts';
import { dbfs, potenciaMedia } from './medidas.ts';

// Each sound's length and the tone that must carry its energy.
const TABLA: Record<NombreSonido, { grupo: 'aviso' | 'clic'; duracion: number; tono: number }> = {
  inicio: { grupo: 'aviso', duracion: 1.15, tono: 440 },
  aviso: { grupo: 'aviso', duracion: 1.25, tono: 660 },
  listo: { grupo: 'aviso', duracion: 1.65, tono: 659 },
  enviar: { grupo: 'aviso', duracion: 1.25, tono: 587 },
  error: { grupo: 'aviso', duracion: 1.35, tono: 352 },
  tecla: { grupo: 'clic', duracion: 0.115, tono: 1800 },
  interruptor: { grupo: 'clic', duracion: 0.1, tono: 5500 },
  clac: { grupo: 'clic', duracion: 0.125, tono: 940 },
};

interface Leido {
  trozos: string[];
  formato: DataView;
  izquierdo: Float64Array;
  derecho: Float64Array;
}

/** Reads a RIFF WAVE file chunk by chunk, as a player would. */
function leer(b: Uint8Array): Leido {
  const d = new DataView(b.buffer, b.byteOffset, b.byteLength);
  const ascii = (o: number) => String.fromCharCode(...b.subarray(o, o + 4));
  expect(ascii(0)).toBe('RIFF');
  expect(d.getUint32(4, true)).toBe(b.length - 8);
  expect(ascii(8)).toBe('WAVE');
  const trozos: string[] = [];
  let formato: DataView | undefined;
  let datos: DataView | undefined;
  for (let o = 12; o < b.length; ) {
    const id = ascii(o);
    const largo = d.getUint32(o + 4, true);
    trozos.push(id);
    const cuerpo = new DataView(b.buffer, b.byteOffset + o + 8, largo);
    if (id === 'fmt ') formato = cuerpo;
    if (id === 'data') datos = cuerpo;
    o += 8 + largo + (largo % 2);
  }
  const n = datos!.byteLength / 4;
  const izquierdo = new Float64Array(n);
  const derecho = new Float64Array(n);
  for (let i = 0; i < n; i++) {
    izquierdo[i] = datos!.getInt16(4 * i, true) / 32768;
    derecho[i] = datos!.getInt16(4 * i + 2, true) / 32768;
  }
  return { trozos, formato: formato!, izquierdo, derecho };
}

function medir(x: Float64Array) {
  let pico = 0;
  let energia = 0;
  for (const v of x) {
    pico = Math.max(pico, Math.abs(v));
    energia += v * v;
  }
  return { pico: dbfs(pico), media: dbfs(Math.sqrt(energia / x.length)) };
}

function silencioAlPrincipio(x: Float64Array): number {
  let i = 0;
  while (i < x.length && x[i] === 0) i++;
  return i / TASA;
}

function silencioAlFinal(x: Float64Array): number {
  let i = x.length;
  while (i > 0 && x[i - 1] === 0) i--;
  return (x.length - i) / TASA;
}

const leidos = Object.fromEntries(NOMBRES_SONIDOS.map((n) => [n, leer(wav(n))])) as Record<NombreSonido, Leido>;

describe('sonidos', () => {
  test.each(NOMBRES_SONIDOS)('%s: PCM 16 bits, estéreo, 48 kHz, solo fmt y data, del largo pedido', (n) => {
    const bytes = wav(n);
    const { trozos, formato } = leidos[n];
    expect(trozos).toEqual(['fmt ', 'data']);
    expect(formato.byteLength).toBe(16);
    expect(formato.getUint16(0, true)).toBe(1);
    expect(formato.getUint16(2, true)).toBe(2);
    expect(formato.getUint32(4, true)).toBe(48_000);
    expect(formato.getUint32(8, true)).toBe(192_000);
    expect(formato.getUint16(12, true)).toBe(4);
    expect(formato.getUint16(14, true)).toBe(16);
    expect(bytes.length).toBe(44 + Math.round(192_000 * TABLA[n].duracion));
  });

  test('niveles: avisos de -10 a -5 dBFS con listo el más alto, clics de -14 a -11 y 8 dB más bajos en media', () => {
    const m = Object.fromEntries(NOMBRES_SONIDOS.map((n) => [n, medir(leidos[n].izquierdo)]));
    const avisos = NOMBRES_SONIDOS.filter((n) => TABLA[n].grupo === 'aviso');
    const clics = NOMBRES_SONIDOS.filter((n) => TABLA[n].grupo === 'clic');
    for (const n of avisos) {
      expect(m[n].pico, n).toBeGreaterThanOrEqual(-10);
      expect(m[n].pico, n).toBeLessThanOrEqual(-5);
      if (n !== 'listo') expect(m[n].pico, n).toBeLessThan(m.listo.pico);
    }
    for (const n of clics) {
      expect(m[n].pico, n).toBeGreaterThanOrEqual(-14);
      expect(m[n].pico, n).toBeLessThanOrEqual(-11);
    }
    const mediaAvisos = Math.min(...avisos.map((n) => m[n].media));
    for (const n of clics) expect(m[n].media, n).toBeLessThanOrEqual(mediaAvisos - 8);
  });

  test.each(NOMBRES_SONIDOS)('%s: empieza a tiempo, termina en silencio y suena en su tono', (n) => {
    const { izquierdo, derecho } = leidos[n];
    expect(derecho.every((v, i) => v === izquierdo[i])).toBe(true);
    const antes = silencioAlPrincipio(izquierdo);
    if (n === 'enviar') expect(antes).toBeCloseTo(0.027, 3);
    else expect(antes).toBeLessThan(0.001);
    expect(silencioAlFinal(izquierdo)).toBeGreaterThan(TABLA[n].duracion * 0.1);
    // The strongest partial on a 10 Hz grid up to 9 kHz (frames of 10 ms for clicks, 100 ms for chimes) is the tone.
    // Over the audible part only, on a 20 Hz grid, then 2 Hz around the best.
    const audible = izquierdo.subarray(0, izquierdo.length - Math.round(silencioAlFinal(izquierdo) * TASA));
    const ventana = TABLA[n].grupo === 'clic' ? 480 : 4800;
    let mejor = 0;
    let potencia = -1;
    const probar = (hz: number) => {
      const p = potenciaMedia(audible, hz, TASA, Math.min(ventana, audible.length));
      if (p > potencia) [mejor, potencia] = [hz, p];
    };
    for (let hz = 60; hz <= 9000; hz += 20) probar(hz);
    const centro = mejor;
    for (let hz = centro - 20; hz <= centro + 20; hz += 2) probar(hz);
    expect(Math.abs(mejor - TABLA[n].tono) / TABLA[n].tono).toBeLessThan(0.02);
  });

  test('cada compilación hace los mismos bytes', () => {
    for (const n of NOMBRES_SONIDOS) expect(Buffer.from(wav(n)).equals(Buffer.from(wav(n))), n).toBe(true);
  });
});
