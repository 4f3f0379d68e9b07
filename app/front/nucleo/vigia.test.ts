import { describe, expect, test } from 'vitest';
import { cartelSinDisco, desacuerdo, revisar, vigiaMedios, vigilarProyecto, volumenDe, type Revision } from './vigia.ts';
import { textosPara } from '../texts/index.ts';

/** An existence check over a set of present paths, recording what it was asked. */
function disco(presentes: Iterable<string>) {
  const hay = new Set(presentes);
  const preguntas: string[][] = [];
  return {
    hay,
    preguntas,
    existen: async (rutas: string[]) => {
      preguntas.push(rutas);
      return rutas.map((r) => hay.has(r));
    },
  };
}

test.each([
  ['/media/ana/CAM_A/DCIM/1.MP4', 'CAM_A', '/media/ana/CAM_A'],
  ['/run/media/ana/SD/x.mp4', 'SD', '/run/media/ana/SD'],
  ['/mnt/nas/x.mp4', 'nas', '/mnt/nas'],
  ['/Volumes/CAM/x.mp4', 'CAM', '/Volumes/CAM'],
  ['\\\\?\\UNC\\srv\\share\\x.mp4', '\\\\srv\\share', '\\\\srv\\share\\'],
  ['\\\\srv\\share\\x.mp4', '\\\\srv\\share', '\\\\srv\\share\\'],
  ['c:\\x.mp4', 'C:', 'C:\\'],
])('volumenDe %s', (ruta, nombre, raiz) => {
  expect(volumenDe(ruta)).toMatchObject({ nombre, raiz });
});

test('una ruta de casa no tiene volumen', () => expect(volumenDe('/home/ana/x.mp4')).toBeUndefined());

describe('revisar', () => {
  const a = ['/media/ana/CAM_A/DCIM/1.MP4', '/media/ana/CAM_A/DCIM/2.MP4'];
  const b = ['/media/ana/CAM_B/DCIM/1.MP4', '/media/ana/CAM_B/DCIM/2.MP4', '/media/ana/CAM_B/DCIM/3.MP4'];

  test('dos tarjetas, una fuera: su raíz se pregunta una vez y ninguno de sus archivos', async () => {
    const d = disco(['/media/ana/CAM_B', ...b]);
    const r = await revisar([...a, ...b], d.existen);
    expect(d.preguntas).toEqual([['/media/ana/CAM_A', '/media/ana/CAM_B'], b]);
    expect(r).toEqual({ total: 5, faltan: [{ disco: 'CAM_A', conectado: false, n: 2 }], ausentes: [0, 1], raices: ['/media/ana/CAM_A'] });
    expect(cartelSinDisco(r, textosPara('es', 'linux'))).toEqual({
      titulo: 'La tarjeta o disco «CAM_A» no está conectado: faltan 2 de 5 clips.',
      sub: 'Conéctalo para ver y exportar esos clips. No se perdió nada.',
    });
  });

  test('un archivo borrado de un disco conectado', async () => {
    const d = disco(['/media/ana/CAM_B', b[0], b[2]]);
    const r = await revisar(b, d.existen);
    expect(r.faltan).toEqual([{ disco: 'CAM_B', conectado: true, n: 1 }]);
    expect(cartelSinDisco(r, textosPara('es', 'linux'))).toEqual({
      titulo: '1 clip no está donde estaba: se movió o se borró.',
      sub: 'Vuelve a ponerlo donde estaba para verlo y exportarlo.',
    });
    expect(cartelSinDisco(r, textosPara('en', 'linux'))!.sub).toBe('Put it back where it was to see and export it.');
  });

  test('un recurso de red con el prefijo largo se agrupa con el mismo nombre', async () => {
    const d = disco([]);
    const r = await revisar(['\\\\?\\UNC\\srv\\share\\a.mp4', '\\\\srv\\share\\b.mp4'], d.existen);
    expect(d.preguntas[0]).toEqual(['\\\\srv\\share\\']);
    expect(r.faltan).toEqual([{ disco: '\\\\srv\\share', conectado: false, n: 2 }]);
    expect(cartelSinDisco(r, textosPara('es', 'linux'))!.titulo).toBe('La carpeta de red «\\\\srv\\share» no está conectada.');
  });

  test('/mnt con su raíz pero sin ninguno de sus archivos cuenta como desconectado', async () => {
    const d = disco(['/mnt/nas', '/home/ana/x.mp4']);
    const r = await revisar(['/mnt/nas/a.mp4', '/mnt/nas/b.mp4', '/home/ana/x.mp4'], d.existen);
    expect(r.raices).toEqual(['/mnt/nas']);
    expect(r.faltan).toEqual([{ disco: 'nas', conectado: false, n: 2 }]);
  });

  test('un fallo de la consulta cuenta todo como presente', async () => {
    const { existenRutas } = await import('./puente.ts');
    const r = await revisar(a, existenRutas);
    expect(r.ausentes).toEqual([]);
  });
});

describe('cartelSinDisco', () => {
  const t = textosPara('es', 'linux');
  const rev = (faltan: Revision['faltan'], total: number): Revision => ({ total, faltan, ausentes: [], raices: [] });

  test('dos discos fuera en un proyecto de 10, nada movido', () => {
    const r = rev([{ disco: 'CAM_A', conectado: false, n: 3 }, { disco: 'CAM_B', conectado: false, n: 1 }], 10);
    expect(cartelSinDisco(r, t)).toEqual({
      titulo: 'Las tarjetas o discos «CAM_A» (3 clips) y «CAM_B» (1 clip) no están conectados.',
      sub: 'Conéctalos para ver y exportar esos clips. No se perdió nada.',
    });
    expect(cartelSinDisco(r, textosPara('en', 'linux'))).toEqual({
      titulo: 'The cards or drives “CAM_A” (3 clips) and “CAM_B” (1 clip) are not connected.',
      sub: 'Connect them to see and export those clips. Nothing was lost.',
    });
  });

  test('los 10 archivos en un disco fuera; y además movidos', () => {
    expect(cartelSinDisco(rev([{ disco: 'CAM_A', conectado: false, n: 10 }], 10), t)).toEqual({
      titulo: 'La tarjeta o disco «CAM_A» no está conectado.',
      sub: 'Conéctalo para ver y exportar los clips. No se perdió nada.',
    });
    expect(cartelSinDisco(rev([{ disco: 'CAM_A', conectado: false, n: 12 }, { disco: 'X', conectado: true, n: 2 }], 80), t)).toEqual({
      titulo: 'La tarjeta o disco «CAM_A» no está conectado: faltan 12 de 80 clips.',
      sub: 'Conéctalo para ver y exportar esos clips. No se perdió nada. Además, 2 clips no están donde estaban: se movieron o se borraron.',
    });
    expect(cartelSinDisco(rev([], 5), t)).toBeUndefined();
  });
});

describe('vigiaMedios', () => {
  test('una revisión pedida mientras otra corre la sigue, una sola por muchas; la que corría no vio el cambio', async () => {
    const rutas = ['/media/ana/CAM_A/DCIM/1.MP4'];
    const hay = new Set(['/media/ana/CAM_A', ...rutas]);
    const informes: Revision[] = [];
    let revisiones = 0;
    let soltar: (() => void) | undefined;
    const v = vigiaMedios(
      () => (revisiones++, rutas),
      async (r) => {
        // The first check read the disk before the folder went; it is held until the others have been asked for.
        const antes = revisiones === 1;
        if (antes && !soltar) await new Promise<void>((ok) => (soltar = ok));
        return r.map((x) => antes || hay.has(x));
      },
      (r) => informes.push(r),
    );
    const primera = v.completa();
    while (!soltar) await new Promise((ok) => setTimeout(ok, 0));
    hay.clear();
    const [a, b] = [v.completa(), v.completa()];
    expect(a).toBe(b);
    soltar();
    await primera;
    expect(informes.map((x) => x.faltan)).toEqual([[]]);
    await a;
    expect(revisiones).toBe(2);
    expect(informes.at(-1)!.faltan).toMatchObject([{ disco: 'CAM_A' }]);
  });

  test('al volver a conectar, la próxima revisión liviana lo ve y el cartel se va', async () => {
    const rutas = ['/media/ana/CAM_A/DCIM/1.MP4', '/media/ana/CAM_A/DCIM/2.MP4'];
    const d = disco([]);
    const informes: Revision[] = [];
    const v = vigiaMedios(() => rutas, d.existen, (r) => informes.push(r));
    await v.completa();
    expect(informes.at(-1)!.raices).toEqual(['/media/ana/CAM_A']);
    d.preguntas.length = 0;
    await v.liviana();
    expect(d.preguntas).toEqual([['/media/ana/CAM_A']]);
    expect(informes).toHaveLength(1);
    for (const x of ['/media/ana/CAM_A', ...rutas]) d.hay.add(x);
    await v.liviana();
    expect(informes).toHaveLength(2);
    expect(informes.at(-1)!.faltan).toEqual([]);
    v.parar();
    d.hay.clear();
    await v.completa();
    expect(informes).toHaveLength(2);
  });

  test('una carpeta que no es un disco y vuelve: la revisión liviana pregunta por un clip de cada carpeta y la ve', async () => {
    const rutas = ['/home/ana/boda/A/1.mp4', '/home/ana/boda/B/1.mp4', '/home/ana/boda/B/2.mp4', '/home/ana/boda/C/1.mp4'];
    const d = disco(['/home/ana/boda/A/1.mp4']);
    const informes: Revision[] = [];
    const v = vigiaMedios(() => rutas, d.existen, (r) => informes.push(r));
    await v.completa();
    expect(informes.at(-1)!.ausentes).toEqual([1, 2, 3]);
    d.preguntas.length = 0;
    await v.liviana();
    // One clip of each missing folder, not every clip.
    expect(d.preguntas).toEqual([['/home/ana/boda/B/1.mp4', '/home/ana/boda/C/1.mp4']]);
    expect(informes).toHaveLength(1);
    for (const x of rutas.slice(1, 3)) d.hay.add(x);
    await v.liviana();
    expect(informes).toHaveLength(2);
    expect(informes.at(-1)!.ausentes).toEqual([3]);
  });

  test('el modelo y el resultado no coinciden', () => {
    const r: Revision = { total: 3, faltan: [], ausentes: [1], raices: [] };
    expect(desacuerdo(['ok', 'falta', 'ok'], r)).toBe(false);
    expect(desacuerdo(['ok', 'ok', 'ok'], r)).toBe(true);
    expect(desacuerdo(['falta', 'falta', 'ok'], r)).toBe(true);
    expect(desacuerdo(['ok', 'ok'], r)).toBe(false);
  });

  test('el vigía del proyecto: revisión completa al empezar, liviana cada 5 s, completa con el foco; recarga si el modelo no coincide; parado, calla', async () => {
    const rutas = ['/media/ana/CAM_A/DCIM/1.MP4', '/home/ana/B/2.mp4'];
    const d = disco(['/media/ana/CAM_A', ...rutas]);
    const tic: { ms: number; f: () => void }[] = [];
    const foco: (() => void)[] = [];
    const informes: Revision[] = [];
    let recargas = 0;
    let estados = ['ok', 'ok'];
    const esperar = () => new Promise((r) => setTimeout(r, 0));
    const w = vigilarProyecto({
      rutas: () => rutas,
      estados: () => estados,
      existen: d.existen,
      cada: (ms, f) => (tic.push({ ms, f }), () => (tic.length = 0)),
      alFoco: (f) => (foco.push(f), () => (foco.length = 0)),
      informe: (r) => informes.push(r),
      recargar: () => recargas++,
    });
    await esperar();
    expect(informes).toHaveLength(1);
    expect(tic.map((x) => x.ms)).toEqual([5000]);
    expect(recargas).toBe(0);
    // A deleted file is seen by the focus check; the model still says it is there, so it is read again.
    d.hay.delete(rutas[1]);
    foco[0]();
    await esperar();
    expect(informes.at(-1)!.ausentes).toEqual([1]);
    expect(recargas).toBe(1);
    // The card goes: the light check sees its root missing.
    estados = ['ok', 'falta'];
    d.hay.delete('/media/ana/CAM_A');
    tic[0].f();
    await esperar();
    await esperar();
    expect(informes.at(-1)!.raices).toEqual(['/media/ana/CAM_A']);
    expect(recargas).toBe(2);
    w.parar();
    expect(tic).toHaveLength(0);
    expect(foco).toHaveLength(0);
  });
});
