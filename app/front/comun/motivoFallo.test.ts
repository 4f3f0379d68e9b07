import { expect, test } from 'vitest';
import { leerFallo } from '../nucleo/actualizacion.ts';
import { textosPara } from '../texts/index.ts';
import { detalleVisible, textoFallo } from './motivoFallo.tsx';

// The reason is said once: the updater's words go under its sentence only where they add something (a path, a
// digest, an unknown failure), never where they would say the sentence again.
test.each([
  ['no_instalada: this copy of Corvelle is not installed: it does not update itself', ''],
  ['canal: this build of Corvelle has no update channel', ''],
  ['ocupado: another installation is under way', ''],
  ["conexion: Couldn't connect to server", ''],
  ['permiso: this installation cannot update itself: /opt/x is not this user’s', 'this installation cannot update itself: /opt/x is not this user’s'],
  ['danado: the package arrived damaged (SHA-256)', 'the package arrived damaged (SHA-256)'],
  ['el disco se desconectó', 'el disco se desconectó'],
])('%s', (error, detalle) => {
  const f = leerFallo(new Error(error));
  expect(detalleVisible(f, 'en')).toBe(detalle);
  expect(textoFallo(textosPara('en'), f)).not.toBe('');
});
