// The viewer's microphone follower: the audio element kept on the cut's microphone piece under the playhead, with
// the reasons it jumps, falls silent or waits for a load.
import { jugar, type Medio } from './medio.ts';
import type { Microfono } from './tipos.ts';

export type RazonSinc = 'salto' | 'callado' | 'carga';

/**
 * Keeps the microphone element on the time the video asks for: it re-syncs (seek to the expected time plus a lead
 * learned per reason) when the source changes, when it stopped, on a jump, or after drifting out of tolerance for
 * half a second, never twice within 2 s for drift.
 */
export class SeguidorMic {
  adelanto: Record<RazonSinc, number> = { salto: 0.45, callado: 0.35, carga: 0.8 };
  asentado = 0;
  aprendiendo: RazonSinc | undefined;
  fuera = 0;
  desdeSinc = Infinity;
  pieza: Microfono | undefined;
  esperadoAntes: number | undefined;
  ultima: RazonSinc | undefined;

  /** One step, `c` seconds after the last one. */
  paso(c: number, mic: Medio, seguir: boolean, esperado: number, pieza: Microfono | undefined, url: string | undefined, tol: number): void {
    this.desdeSinc += c;
    const antes = this.esperadoAntes;
    const piezaAntes = this.pieza;
    this.esperadoAntes = esperado;
    this.pieza = pieza;
    if (!seguir || !url) {
      this.fuera = 0;
      if (!mic.paused) mic.pause();
      return;
    }
    if (mic.dataset.src !== url) {
      mic.dataset.src = url;
      mic.src = url;
      return this.sincronizar(mic, 'carga', esperado);
    }
    if (mic.paused) return this.sincronizar(mic, 'callado', esperado);
    const otraPieza =
      !!piezaAntes && !!pieza && piezaAntes !== pieza && piezaAntes.a === pieza.a && piezaAntes.ruta === pieza.ruta && piezaAntes.o !== pieza.o;
    if (otraPieza || (antes !== undefined && Math.abs(esperado - (antes + c)) > tol)) return this.sincronizar(mic, 'salto', esperado);
    if (mic.readyState < 3 || mic.seeking) return;
    this.asentado += c;
    if (this.asentado < 1) return;
    const f = mic.currentTime - esperado + 0.03;
    if (this.aprendiendo) {
      const r = this.aprendiendo;
      this.adelanto[r] = Math.min(1.5, Math.max(0, this.adelanto[r] - (Math.abs(f) > 2 * tol ? f : f / 2)));
      this.aprendiendo = undefined;
    }
    this.fuera = Math.abs(f) > tol ? this.fuera + c : 0;
    if (this.fuera >= 0.5 && this.desdeSinc >= 2) this.sincronizar(mic, 'salto', esperado);
  }

  private sincronizar(mic: Medio, r: RazonSinc, esperado: number): void {
    this.aprendiendo = r;
    this.ultima = r;
    this.asentado = 0;
    this.fuera = 0;
    this.desdeSinc = 0;
    mic.currentTime = Math.max(0, esperado + this.adelanto[r]);
    jugar(mic);
  }
}

// The player.
