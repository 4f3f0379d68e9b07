// What the viewer's player works over: a media element as an interface (the page's elements satisfy it, fakes too),
// the thumbnail layer, a frame to show, what the footer reads, and a play request the web view may refuse.

/** What the player needs of a media element (an HTMLVideoElement or HTMLAudioElement satisfies it). */
export interface Medio {
  readyState: number;
  seeking: boolean;
  paused: boolean;
  currentTime: number;
  muted: boolean;
  videoWidth?: number;
  src: string;
  dataset: Record<string, string | undefined>;
  classList: { toggle(clase: string, forzar?: boolean): boolean };
  play(): Promise<void> | void;
  pause(): void;
  load(): void;
  removeAttribute(nombre: string): void;
}

/** The thumbnail layer: a picture URL shown over the videos, or hidden. */
export interface Miniatura {
  mostrar(url: string | undefined): void;
  ocultar(): void;
}

/** A frame to show: file, offset in it, where its offset 0 falls on the axis, the segment's end there, its key. */
export interface Objetivo {
  a: number;
  off: number;
  d0: number;
  fin: number;
  clave: string;
}

export type Razon = 'falta' | 'copia' | 'sinVideo';

export type Oido = 'mic' | 'camara' | undefined;

/** What the footer and the notices read: the piece (or the file alone) shown. */
export interface InfoVisor {
  a: number;
  id?: string;
}

/** A play request the web view refuses is ignored. */
export function jugar(v: Medio): void {
  try {
    const p = v.play();
    if (p && typeof (p as Promise<void>).catch === 'function') (p as Promise<void>).catch(() => {});
  } catch {
    // refused
  }
}
