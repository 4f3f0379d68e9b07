// The interface's sounds and the play rule: a click right after a notification sound is dropped, the same
// notification sound twice within 1.5 s once; volumes are read from the preferences at each play.
import rutas from 'virtual:sonidos';
import { prefs } from './preferencias.ts';
import type { NombreSonido } from '../sonidos/sintesis.ts';

const CLICS = new Set<NombreSonido>(['tecla', 'interruptor', 'clac']);

export interface Reproductor {
  ahora(): number;
  tocar(ruta: string, volumen: number): void;
}

function reproductorDeLaPagina(): Reproductor {
  return {
    ahora: () => (typeof performance !== 'undefined' ? performance.now() : Date.now()),
    tocar: (ruta, volumen) => {
      if (typeof Audio === 'undefined') return;
      const a = new Audio(ruta);
      a.volume = Math.min(1, Math.max(0, volumen));
      void a.play().catch(() => {});
    },
  };
}

let reproductor: Reproductor = reproductorDeLaPagina();
let ultimo: { nombre: NombreSonido; cuando: number } | undefined;

/** Puts another player in place (tests); `undefined` restores the page's own. */
export function ponerReproductor(r: Reproductor | undefined): void {
  reproductor = r ?? reproductorDeLaPagina();
  ultimo = undefined;
}

/** Plays a sound by the play rule; any failure is ignored. `volumen` overrides the stored one (previews). */
export function sonar(nombre: NombreSonido, volumen?: number): void {
  try {
    const ahora = reproductor.ahora();
    const clic = CLICS.has(nombre);
    if (clic) {
      if (ultimo && ahora - ultimo.cuando < 100) return;
    } else {
      if (ultimo && ultimo.nombre === nombre && ahora - ultimo.cuando < 1500) return;
      ultimo = { nombre, cuando: ahora };
    }
    const p = prefs();
    const v = volumen ?? (clic ? p.volClic : p.volAvisos);
    if (!(v > 0)) return;
    reproductor.tocar(rutas[nombre], v);
  } catch {
    // no sound: the page goes on
  }
}

/** The click sound of a click in the main area: the nearest button or switch decides; elsewhere nothing plays. */
export function sonidoDeClic(destino: EventTarget | null): NombreSonido | undefined {
  const el = destino as Element | null;
  if (!el || typeof el.closest !== 'function') return undefined;
  const b = el.closest('button, input[role="switch"], [role="switch"]');
  if (!b) return undefined;
  if (b.tagName === 'INPUT' || b.classList.contains('chico') || b.classList.contains('icono-boton')) return 'interruptor';
  if (b.getAttribute('role') === 'switch') return 'interruptor';
  return 'tecla';
}
