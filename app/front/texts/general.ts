// Texts of home, projects, preferences, help, menus and updates (entered as the screens that show them land).
import type { Forma } from './tipos.ts';

export const es = {
  motorNoArranca: 'El motor de análisis no arrancó. Tus proyectos y tu material están intactos.',
  notifListo: (proyecto: string) => `${proyecto}: listo`,
};

export const en: Forma<typeof es> = {
  motorNoArranca: "The analysis engine didn't start. Your projects and your footage are intact.",
  notifListo: (proyecto: string) => `${proyecto}: done`,
};
