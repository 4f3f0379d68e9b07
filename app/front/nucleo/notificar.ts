// Notices of the moments that matter in a long job: the sound, the window's attention request and, while the user is
// away, a system notification. On Linux notifications are always permitted and both kinds of flash are the
// window's urgency hint (critical until the window has the focus, informational for a moment); the badge is the
// launcher's count.
import { puerta } from './shell.ts';
import { prefs } from './preferencias.ts';
import { sonar } from './sonidos.ts';
import type { NombreSonido } from '../sonidos/sintesis.ts';

export async function notificar(texto: string, sonido: NombreSonido, cuenta = 0, titulo = 'Corvelle'): Promise<void> {
  sonar(sonido);
  try {
    if (!prefs().avisar) return;
    const enFoco = await puerta()
      .facilidad('ventana', 'foco')
      .then((f) => f !== false)
      .catch(() => true);
    if (enFoco) return;
    if (cuenta > 0 || texto) await puerta().facilidad('ventana', 'atencion', { critica: cuenta > 0 }).catch(() => {});
    if (!texto) return;
    let permiso = await puerta().facilidad('avisos', 'permiso').catch(() => 'denied');
    if (permiso !== 'granted') permiso = await puerta().facilidad('avisos', 'pedir_permiso').catch(() => 'denied');
    if (permiso !== 'granted') return;
    await puerta().facilidad('avisos', 'mostrar', { titulo, cuerpo: texto });
  } catch {
    // a notice never stops what caused it
  }
}

/** The badge: the sum of the speeches to review over the listed projects. */
export function sumaInsignia(pendientes: (number | undefined)[]): number {
  return pendientes.reduce<number>((s, n) => s + (n && n > 0 ? n : 0), 0);
}

let insigniaPuesta: number | undefined;

/** Sets the launcher badge when the count changed (0 clears it); a failure is ignored. */
export function ponerInsignia(cuenta: number): void {
  if (cuenta === insigniaPuesta) return;
  insigniaPuesta = cuenta;
  void puerta()
    .facilidad('ventana', 'insignia', { cuenta })
    .catch(() => {});
}
