// Texts of jobs, failures, missing disks and project space (entered as the screens that show them land).
import type { Forma } from './tipos.ts';

export const es = {
  reintentar: 'Reintentar',
  fallo: {
    notif: (proyecto: string) => `${proyecto}: se detuvo. Abre Corvelle para seguir.`,
  },
};

export const en: Forma<typeof es> = {
  reintentar: 'Try again',
  fallo: {
    notif: (proyecto: string) => `${proyecto}: stopped. Open Corvelle to continue.`,
  },
};
