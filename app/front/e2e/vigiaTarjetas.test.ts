// The media watcher in Node over the application bridge's real `existen`, on two camera cards mounted the Linux way
// under /run/media/<user>/<card>: one taken out is named with its clip count after one question for the roots and
// none for its files; a clip renamed on the other is a moved one; the card put back, the next light check clears it.
import { accessSync, constants, existsSync, mkdirSync, mkdtempSync, renameSync, rmdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { abrirPuente, HAY_PROGRAMA, type Puente } from './corvelle.ts';
import { cartelSinDisco, revisar, vigiaMedios, type Revision } from '../nucleo/vigia.ts';
import { textosPara } from '../texts/index.ts';

/** Cards are played by folders of our own under /run/media, where this machine lets us write. */
const hayRun = (() => {
  try {
    accessSync(existsSync('/run/media') ? '/run/media' : '/run', constants.W_OK);
    return HAY_PROGRAMA;
  } catch {
    return false;
  }
})();

describe.skipIf(!hayRun)('el vigía sobre tarjetas bajo /run/media', () => {
  let puente: Puente;
  let hechaMedia = false;
  let usuario: string;
  const preguntas: string[][] = [];
  const existen = async (rutas: string[]): Promise<boolean[]> => {
    preguntas.push(rutas);
    const token = puente.pagina.split('#')[1];
    const r = (await (await fetch(`${puente.origen}/${token}/__puente/existen`, { method: 'POST', body: JSON.stringify({ rutas }) })).json()) as { ok?: boolean[] };
    return r.ok ?? rutas.map(() => true);
  };
  const t = textosPara('es', 'linux');

  beforeAll(async () => {
    hechaMedia = !existsSync('/run/media');
    mkdirSync('/run/media', { recursive: true });
    usuario = mkdtempSync('/run/media/corvelle-');
    for (const tarjeta of ['SD_A', 'SD_B'])
      for (let i = 1; i <= 3; i++) {
        const clip = join(usuario, tarjeta, 'DCIM', '100MEDIA', `C000${i}.MP4`);
        mkdirSync(dirname(clip), { recursive: true });
        writeFileSync(clip, '');
      }
    puente = await abrirPuente();
  });
  afterAll(async () => {
    await puente?.cerrar();
    for (const x of ['SD_B', 'SD_A']) if (existsSync(join(usuario, `${x}-fuera`))) renameSync(join(usuario, `${x}-fuera`), join(usuario, x));
    rmSync(usuario, { recursive: true, force: true });
    // Another run may be using it meanwhile: then it stays.
    if (hechaMedia) {
      try {
        rmdirSync('/run/media');
      } catch {
        // not empty
      }
    }
  });

  test('una tarjeta afuera, un clip movido, y la tarjeta de vuelta', async () => {
    const a = (i: number) => join(usuario, 'SD_A', 'DCIM', '100MEDIA', `C000${i}.MP4`);
    const b = (i: number) => join(usuario, 'SD_B', 'DCIM', '100MEDIA', `C000${i}.MP4`);
    const rutas = [a(1), b(1), a(2), b(2), a(3), b(3)];
    const informes: Revision[] = [];
    const v = vigiaMedios(() => rutas, existen, (r) => informes.push(r));
    await v.completa();
    expect(informes.at(-1)!.faltan).toEqual([]);

    renameSync(join(usuario, 'SD_B'), join(usuario, 'SD_B-fuera'));
    renameSync(a(3), `${a(3)}.movido`);
    preguntas.length = 0;
    const r = await revisar(rutas, existen);
    expect(preguntas).toEqual([[join(usuario, 'SD_A'), join(usuario, 'SD_B')], [a(1), a(2), a(3)]]);
    expect(r.ausentes).toEqual([1, 3, 4, 5]);
    expect(cartelSinDisco(r, t)).toEqual({
      titulo: 'La tarjeta o disco «SD_B» no está conectado: faltan 3 de 6 clips.',
      sub: 'Conéctalo para ver y exportar esos clips. No se perdió nada. Además, 1 clip no está donde estaba: se movió o se borró.',
    });

    // The light check asks the roots only and sees the card go, then come back.
    await v.liviana();
    expect(informes.at(-1)!.raices).toEqual([join(usuario, 'SD_B')]);
    renameSync(join(usuario, 'SD_B-fuera'), join(usuario, 'SD_B'));
    renameSync(`${a(3)}.movido`, a(3));
    const antes = informes.length;
    await v.liviana();
    expect(informes).toHaveLength(antes + 1);
    expect(cartelSinDisco(informes.at(-1)!, t)).toBeUndefined();
    v.parar();
  });
});
