import { describe, expect, test } from 'vitest';
import { leerFallo, reintentable } from '../nucleo/actualizacion.ts';
import { tablaTextos } from '../texts/index.ts';
import { textoFallo, tituloFallo } from './motivoFallo.tsx';

// The refusals whose cause is the release, not the network: their own sentence and title in both languages, never
// the connection's advice, and no retry. A package the server serves short, as a whole transfer, is a broken
// release; an update another running copy installed meanwhile says so and asks for a restart. None shows the
// updater's words twice.
describe('los rechazos que no son de la conexión no hablan de la conexión', () => {
  const casos = [
    {
      error: 'redireccion: el paquete se redirigió a una dirección que no es segura (solo se sigue una redirección a https): http://x/p',
      es: ['No se pudo descargar la actualización', 'La versión publicada mandó la descarga a una dirección que no es segura, así que no se descargó. Tus proyectos están intactos.'],
      en: ["The update couldn't be downloaded", "The release sent the download to an address that isn't safe, so nothing was downloaded. Your projects are safe."],
      otroQueDanado: true,
    },
    {
      error: 'manifiesto: el manifiesto pasa de 1048576 bytes, su límite: https://x/latest.json',
      es: ['No se pudo instalar la actualización', 'El manifiesto del canal de actualizaciones es demasiado grande, así que no se leyó. Tus proyectos están intactos.'],
      en: ["The update couldn't be installed", "The update channel's manifest is too large, so it wasn't read. Your projects are safe."],
      otroQueDanado: true,
    },
    {
      error: 'danado: el paquete no tiene el tamaño anunciado (3000000 bytes de 6267514): la versión publicada está rota',
      es: ['No se pudo instalar la actualización', 'El paquete de la actualización no es el que se anunció, así que no se instaló. Tus proyectos están intactos.'],
      en: ["The update couldn't be installed", "The update package isn't the one announced, so it wasn't installed. Your projects are safe."],
      otroQueDanado: false,
    },
    {
      error: 'ya_instalada: otra copia de Corvelle ya instaló la actualización: reinicia Corvelle para usarla',
      es: ['La actualización ya está instalada', 'Otra ventana de Corvelle ya instaló la actualización. Reinicia Corvelle para usarla. Tus proyectos están intactos.'],
      en: ['The update is already installed', 'Another Corvelle window has already installed the update. Restart Corvelle to use it. Your projects are safe.'],
      otroQueDanado: false,
    },
  ];
  test.each(casos)('$error', (c) => {
    const f = leerFallo(new Error(c.error));
    for (const idioma of ['es', 'en'] as const) {
      const t = tablaTextos[idioma];
      expect([tituloFallo(t, f.motivo), textoFallo(t, f)]).toEqual(c[idioma]);
      expect(textoFallo(t, f)).not.toBe(t.actualizacion.fallo);
      if (c.otroQueDanado) expect(textoFallo(t, f)).not.toBe(t.falloActualizacion.danado);
    }
    expect(reintentable(f.motivo)).toBe(false);
  });
});
