// Level and spectrum measures of the sounds, for their tests.

export function dbfs(v: number): number {
  return 20 * Math.log10(Math.max(v, 1e-12));
}

/** Power of one frequency over a signal (Goertzel), normalised by its length. */
export function goertzel(x: ArrayLike<number>, hz: number, tasa: number): number {
  const w = (2 * Math.PI * hz) / tasa;
  const c = 2 * Math.cos(w);
  let s1 = 0;
  let s2 = 0;
  for (let i = 0; i < x.length; i++) {
    const s0 = x[i] + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return (s1 * s1 + s2 * s2 - c * s1 * s2) / (x.length * x.length);
}

/** Mean power of one frequency over Hann-windowed frames of `ventana` samples (a Welch estimate at that frequency). */
export function potenciaMedia(x: ArrayLike<number>, hz: number, tasa: number, ventana: number): number {
  const marco = new Float64Array(ventana);
  let suma = 0;
  let marcos = 0;
  for (let o = 0; o + ventana <= x.length; o += ventana / 2) {
    for (let i = 0; i < ventana; i++) marco[i] = x[o + i] * (0.5 - 0.5 * Math.cos((2 * Math.PI * i) / (ventana - 1)));
    suma += goertzel(marco, hz, tasa);
    marcos++;
  }
  return marcos ? suma / marcos : 0;
}
