import { describe, expect, test } from 'vitest';
import { leerFallo, reintentable } from '../nucleo/actualizacion.ts';
import { tablaTextos } from '../texts/index.ts';
import { textoFallo, tituloFallo } from './motivoFallo.tsx';

// The refusals whose cause is the release, not the network: their own sentence and title in both languages, never
// the connection's advice, and no retry.
describe('los rechazos que no son de la conexión no hablan de la conexión', () => {
  const casos = [
    {
      error: 'redireccion: el paquete se redirigió a una dirección que no es segura (solo se sigue una redirección a https): http://x/p',
      es: ['No se pudo descargar la actualización', 'La versión publicada mandó la descarga a una dirección que no es segura, así que no se descargó. Tus proyectos están intactos.'],
      en: ["The update couldn't be downloaded", "The release sent the download to an address that isn't safe, so nothing was downloaded. Your projects are safe."],
    },
    {
      error: 'manifiesto: el manifiesto pasa de 1048576 bytes, su límite: https://x/latest.json',
      es: ['No se pudo instalar la actualización', 'El manifiesto del canal de actualizaciones es demasiado grande, así que no se leyó. Tus proyectos están intactos.'],
      en: ["The update couldn't be installed", "The update channel's manifest is too large, so it wasn't read. Your projects are safe."],
    },
  ];
  test.each(casos)('$error', (c) => {
    const f = leerFallo(new Error(c.error));
    for (const idioma of ['es', 'en'] as const) {
      const t = tablaTextos[idioma];
      expect([tituloFallo(t, f.motivo), textoFallo(t, f)]).toEqual(c[idioma]);
      expect(textoFallo(t, f)).not.toBe(t.actualizacion.fallo);
      expect(textoFallo(t, f)).not.toBe(t.falloActualizacion.danado);
    }
    expect(reintentable(f.motivo)).toBe(false);
  });
});
