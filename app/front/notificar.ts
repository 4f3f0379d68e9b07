// Notices of important job moments: a sound, and a system notification while the window is not in focus.
import { puerta } from './shell.ts';
import { prefs } from './preferencias.ts';
import { sonar } from './sonidos.ts';
import type { NombreSonido } from './sonidos/sintesis.ts';

export async function notificar(texto: string, sonido: NombreSonido, _cuenta: number): Promise<void> {
  sonar(sonido);
  try {
    if (!prefs().avisar || !texto) return;
    const enFoco = await puerta().facilidad('ventana', 'foco').catch(() => true);
    if (enFoco === true) return;
    await puerta().facilidad('avisos', 'mostrar', { titulo: 'Corvelle', cuerpo: texto });
    await puerta().facilidad('ventana', 'atencion').catch(() => {});
  } catch {
    // a notice never stops what caused it
  }
}
