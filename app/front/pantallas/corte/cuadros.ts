// Scrub frames of one clip for the shot viewer: the strips the engine's `cuadros` job announces, fetched nearest to
// where the user looks first, cut into JPEG pictures, decoded ahead of the pointer's direction, and the picture for a
// time when one is near enough to paint instead of seeking the video.
import type { EventoMotor } from '../../nucleo/puente.ts';

/** The pictures in a strip's bytes: each starts at FF D8 FF and runs to the next start or the end. */
export function cortarJpeg(bytes: Uint8Array, desde: number, hasta: number): { indice: number; datos: Uint8Array }[] {
  const inicios: number[] = [];
  for (let i = 0; i + 2 < bytes.length; i++) {
    if (bytes[i] === 0xff && bytes[i + 1] === 0xd8 && bytes[i + 2] === 0xff) {
      inicios.push(i);
      i += 2;
    }
  }
  const r: { indice: number; datos: Uint8Array }[] = [];
  for (let k = 0; k < inicios.length; k++) {
    const indice = desde + k;
    if (indice >= hasta) break;
    r.push({ indice, datos: bytes.subarray(inicios[k], k + 1 < inicios.length ? inicios[k + 1] : bytes.length) });
  }
  return r;
}

export interface Tira {
  archivo: string;
  desde: number;
  hasta: number;
}

/** What the store needs of the page: fetching a strip, making a picture of bytes, decoding it. */
export interface Medios<I> {
  traer(archivo: string): Promise<Uint8Array>;
  imagen(datos: Uint8Array): Promise<I>;
  decodificar(img: I): Promise<void>;
  soltar(img: I): void;
}

/** The frames of one clip, rotation and centre. */
export class AlmacenCuadros<I = unknown> {
  fps = 0;
  cerca = 0;
  total = 0;
  readonly imgs = new Map<number, I>();
  listas = new Uint8Array(0);
  abiertas = new Uint8Array(0);
  readonly cola: Tira[] = [];
  enVuelo = 0;
  private vivo = true;

  constructor(
    private readonly centro: number,
    private readonly medios: Medios<I>,
  ) {}

  /** A `cuadros` event of the job: the first sizes the store; each strip joins the queue. */
  evento(e: EventoMotor): void {
    if (!this.vivo || e.tipo !== 'cuadros') return;
    const { archivo, desde, hasta, fps, total } = e as Record<string, unknown>;
    if (typeof archivo !== 'string' || typeof desde !== 'number' || typeof hasta !== 'number') return;
    if (!this.fps && typeof fps === 'number' && fps > 0) {
      this.fps = fps;
      this.total = typeof total === 'number' && total > 0 ? Math.floor(total) : 0;
      this.listas = new Uint8Array(this.total + 1);
      this.abiertas = new Uint8Array(this.total + 1);
      this.cerca = Math.round(this.centro * fps);
    }
    this.cola.push({ archivo, desde, hasta });
    this.traer();
  }

  /** Keeps at most two strips in flight, the one whose middle frame is nearest to `cerca` first. */
  private traer(): void {
    while (this.vivo && this.enVuelo < 2 && this.cola.length) {
      let mejor = 0;
      const d = (t: Tira) => Math.abs((t.desde + t.hasta) / 2 - this.cerca);
      for (let i = 1; i < this.cola.length; i++) if (d(this.cola[i]) < d(this.cola[mejor])) mejor = i;
      const [tira] = this.cola.splice(mejor, 1);
      this.enVuelo++;
      void this.cargar(tira).finally(() => {
        this.enVuelo--;
        this.traer();
      });
    }
  }

  private async cargar(tira: Tira): Promise<void> {
    let bytes: Uint8Array;
    try {
      bytes = await this.medios.traer(tira.archivo);
    } catch {
      return;
    }
    if (!this.vivo) return;
    await Promise.all(
      cortarJpeg(bytes, tira.desde, tira.hasta).map(async ({ indice, datos }) => {
        let img: I;
        try {
          img = await this.medios.imagen(datos);
        } catch {
          return;
        }
        if (!this.vivo || indice >= this.listas.length) return this.medios.soltar(img);
        const previa = this.imgs.get(indice);
        if (previa !== undefined) this.medios.soltar(previa);
        this.imgs.set(indice, img);
        this.listas[indice] = 1;
      }),
    );
  }

  /** The picture for a time: the nearest decoded within half a second of frames, else the nearest loaded within one. */
  cuadro(t: number): I | undefined {
    if (!this.fps) return undefined;
    const o = Math.round(t * this.fps);
    const buscar = (tope: number, vale: (i: number) => boolean) => {
      for (let d = 0; d <= tope; d++) {
        for (const i of d ? [o - d, o + d] : [o]) if (i >= 0 && i < this.listas.length && vale(i)) return this.imgs.get(i);
      }
      return undefined;
    };
    return buscar(Math.ceil(this.fps / 2), (i) => this.abiertas[i] === 2) ?? buscar(Math.ceil(this.fps), (i) => this.listas[i] === 1);
  }

  /** Moves where the user looks and starts decoding ahead of the jump's direction; answers the frames started. */
  preparar(t: number): number[] {
    if (!this.fps) return [];
    const a = Math.round(t * this.fps);
    if (a === this.cerca) return [];
    const salto = a - this.cerca;
    this.cerca = a;
    const s = Math.min(90, Math.max(12, Math.abs(salto) * 3));
    const dir = salto > 0 ? 1 : -1;
    const empezados: number[] = [];
    for (let k = -6; k <= s; k++) {
      const i = a + dir * k;
      if (i < 0 || i >= this.listas.length || this.listas[i] !== 1 || this.abiertas[i] !== 0) continue;
      const img = this.imgs.get(i);
      if (img === undefined) continue;
      this.abiertas[i] = 1;
      empezados.push(i);
      const abiertas = this.abiertas;
      this.medios.decodificar(img).then(
        () => {
          if (this.abiertas === abiertas && this.vivo) abiertas[i] = 2;
        },
        () => {
          if (this.abiertas === abiertas && this.vivo) abiertas[i] = 0;
        },
      );
    }
    return empezados.sort((x, y) => x - y);
  }

  /** Stops taking results and releases every picture. */
  cerrar(): void {
    this.vivo = false;
    for (const img of this.imgs.values()) this.medios.soltar(img);
    this.imgs.clear();
    this.cola.length = 0;
  }
}

/** The box of a rotated video: width and height exchanged for a quarter turn either way. */
export function cajaGirada(ancho: number, alto: number, giro: number): { ancho: number; alto: number; aspecto: number } {
  const cuarto = ((((giro % 360) + 360) % 360) / 90) % 2 === 1;
  const [w, h] = cuarto ? [alto, ancho] : [ancho, alto];
  return { ancho: w, alto: h, aspecto: h > 0 ? w / h : 16 / 9 };
}
