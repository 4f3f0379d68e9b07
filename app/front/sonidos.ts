// The interface's sounds: clicks at the click volume, notifications at the notification volume. A sound that fails
// to load or play is ignored.
import rutas from 'virtual:sonidos';
import { prefs } from './preferencias.ts';
import type { NombreSonido } from './sonidos/sintesis.ts';

const CLICS = new Set<NombreSonido>(['tecla', 'interruptor', 'clac']);

export function sonar(nombre: NombreSonido, volumen?: number): void {
  try {
    const p = prefs();
    const v = volumen ?? (CLICS.has(nombre) ? p.volClic : p.volAvisos);
    if (!(v > 0) || typeof Audio === 'undefined') return;
    const a = new Audio(rutas[nombre]);
    a.volume = Math.min(1, v);
    void a.play().catch(() => {});
  } catch {
    // no sound: the page goes on
  }
}
