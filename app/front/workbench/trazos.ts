// What the timeline's painters draw with: the palette, the camera colours and the text over them, the lane stripes,
// the icons and their paths, a camera's label, rounded boxes and colours with alpha.
import { nombreCamara } from './lecturas.ts';

export { nombreCamara };

export const PALETA = {
  fondo: '#0E0D0B',
  oro: '#D8A35D',
  texto: '#E4DACA',
  rechazado: '#77705f',
  rechazadoEncima: '#958c78',
  secundario: '#A9A192',
  pistaFuera: '#100f0d',
  pistaDentro: '#1a1711',
  filaPar: '#17150f',
  filaImpar: '#13110d',
  hueco: '#080706',
  noListo: '#171512',
  regla: '#0B0A08',
  lineaRegla: '#22201B',
  vistaFuera: '#3e3a33',
  faltaBorde: '#26231d',
};

/** Camera colours by index modulo 10. */
export const COLORES_CAMARA = ['#5BB8F0', '#3D63D6', '#D45AB0', '#4F9E5E', '#A48CE8', '#2FB8A8', '#EE94B9', '#7A52CC', '#A6C94A', '#E0625C'];

export const colorCamara = (c: number | null | undefined) => COLORES_CAMARA[(((c ?? 0) % 10) + 10) % 10];

export const textoSobreCamara = (c: number) => ([1, 7].includes(((c % 10) + 10) % 10) ? '#FFFFFF' : '#141006');

export const FRANJA = {
  verde: ['#1c3324', '#8FD6A5'],
  ambar: ['#2e2617', '#E0B25C'],
  gris: ['#1d211d', '#7d8a80'],
} as const;

/** Line drawings on a 24-unit square (stroke 2, round caps and joins); `play` and `pausa` are filled. */
export const ICONOS: Record<string, { d: string; relleno?: boolean }> = {
  check: { d: 'M5 12l5 5L20 7' },
  cruz: { d: 'M6 6l12 12M18 6L6 18' },
  play: { d: 'M7 4l13 8-13 8z', relleno: true },
  pausa: { d: 'M6 4h4v16H6zM14 4h4v16h-4z', relleno: true },
  altavoz: { d: 'M4 9h4l5-4v14l-5-4H4zM16 9a4 4 0 010 6M18.5 6.5a8 8 0 010 11' },
  mudo: { d: 'M4 9h4l5-4v14l-5-4H4zM16 9l5 6M21 9l-5 6' },
  onda: { d: 'M3 12h2M7 8v8M11 5v14M15 8v8M19 10v4' },
  ondaNo: { d: 'M3 12h2M7 8v8M11 5v14M15 8v8M19 10v4M3 3l18 18' },
  ojo: { d: 'M2 12s4-7 10-7 10 7 10 7-4 7-10 7S2 12 2 12zM12 9a3 3 0 100 6 3 3 0 000-6z' },
  ojoNo: { d: 'M2 12s4-7 10-7 10 7 10 7-4 7-10 7S2 12 2 12zM3 3l18 18' },
  plegar: { d: 'M6 9l6 6 6-6' },
  chincheta: { d: 'M9 3h6l-1 6 3 3H7l3-3zM12 12v9' },
  mic: { d: 'M9 4a3 3 0 016 0v7a3 3 0 01-6 0zM5 11a7 7 0 0014 0M12 18v3' },
  micNo: { d: 'M9 4a3 3 0 016 0v7a3 3 0 01-6 0zM5 11a7 7 0 0014 0M12 18v3M3 3l18 18' },
  candado: { d: 'M6 11h12v10H6zM8 11V7a4 4 0 018 0v4' },
  columnas: { d: 'M4 4h6v16H4zM14 4h6v16h-6z' },
  maxi: { d: 'M4 9V4h5M20 9V4h-5M4 15v5h5M20 15v5h-5' },
  mini: { d: 'M9 4v5H4M15 4v5h5M9 20v-5H4M15 20v-5h5' },
  skim: { d: 'M4 12h16M8 8l-4 4 4 4M16 8l4 4-4 4' },
  skimNo: { d: 'M4 12h16M3 3l18 18' },
  ayuda: { d: 'M12 2a10 10 0 100 20 10 10 0 000-20zM9.5 9a2.5 2.5 0 115 .5c0 2-2.5 2-2.5 4M12 17v.5' },
  angulos: { d: 'M3 7h8v10H3zM13 7h8v10h-8z' },
  angulosNo: { d: 'M3 7h8v10H3zM13 7h8v10h-8zM3 3l18 18' },
  lupa: { d: 'M10 3a7 7 0 100 14 7 7 0 000-14zM15 15l6 6' },
  copiar: { d: 'M8 8h12v12H8zM4 16V4h12' },
  mano: { d: 'M8 13V5a1.5 1.5 0 013 0v6M11 11V4a1.5 1.5 0 013 0v7M14 11V5a1.5 1.5 0 013 0v8c0 4-3 8-7 8-3 0-5-2-6-4l-2-4a1.5 1.5 0 012.5-1.5L8 14' },
  reloj: { d: 'M12 3a9 9 0 100 18 9 9 0 000-18zM12 7v5l3 3' },
  alerta: { d: 'M12 3l10 18H2zM12 10v4M12 17v.5' },
};

let caminos: Map<string, Path2D> | undefined;

/** The icons' paths, built once. */
export function camino(nombre: string): Path2D | undefined {
  if (typeof Path2D === 'undefined') return undefined;
  caminos ??= new Map(Object.entries(ICONOS).map(([k, v]) => [k, new Path2D(v.d)]));
  return caminos.get(nombre);
}

export function icono(ctx: CanvasRenderingContext2D, nombre: string, x: number, y: number, lado: number, color: string): void {
  const p = camino(nombre);
  if (!p) return;
  ctx.save();
  ctx.translate(x, y);
  ctx.scale(lado / 24, lado / 24);
  if (ICONOS[nombre].relleno) {
    ctx.fillStyle = color;
    ctx.fill(p);
  } else {
    ctx.strokeStyle = color;
    ctx.lineWidth = 2;
    ctx.lineCap = 'round';
    ctx.lineJoin = 'round';
    ctx.stroke(p);
  }
  ctx.restore();
}


export function redondeado(ctx: CanvasRenderingContext2D, x: number, y: number, w: number, h: number, r: number): void {
  const rr = Math.max(0, Math.min(r, w / 2, h / 2));
  ctx.beginPath();
  ctx.moveTo(x + rr, y);
  ctx.arcTo(x + w, y, x + w, y + h, rr);
  ctx.arcTo(x + w, y + h, x, y + h, rr);
  ctx.arcTo(x, y + h, x, y, rr);
  ctx.arcTo(x, y, x + w, y, rr);
  ctx.closePath();
}

export function conAlfa(hex: string, a: number): string {
  const n = parseInt(hex.slice(1), 16);
  return `rgba(${(n >> 16) & 255},${(n >> 8) & 255},${n & 255},${a})`;
}
