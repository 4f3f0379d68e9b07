// Texts of the workbench screen, viewer, clips list, live view and notices (entered as the screens that show them land).
import type { Forma } from './tipos.ts';

export const es = {
  mesa: { toast: { rechazado: 'Ese cambio no se aplicó. ' } },
};

export const en: Forma<typeof es> = {
  mesa: { toast: { rechazado: "That change wasn't applied. " } },
};
