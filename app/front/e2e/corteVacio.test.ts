// A card of clips of half a second, on the real bridge and engine: the build finds nothing to put in the cut and
// ends in an error, and the project's workbench says why in the page's language, with what to do and no button to
// build again the same nothing.
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, test } from 'vitest';
import { HAY_PROGRAMA } from './corvelle.ts';
import { hayEvento, motorEn, vion, VION } from './evento.ts';
import { sembrarPrefs, sesionConPuente } from './sesion.ts';

describe.skipIf(!HAY_PROGRAMA || !hayEvento())('un armado que no pone ningún plano', () => {
  const s = sesionConPuente('corte-vacio');
  let dir: string | undefined;
  /** The card analysed and built once (the build fails: nothing is 2 s long). */
  const proyecto = () => {
    if (dir) return dir;
    const camara = join(s.raiz, 'A');
    mkdirSync(camara);
    for (const i of [1, 2, 3, 4])
      execFileSync('ffmpeg', [
        '-nostdin', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=160x90:rate=25:duration=0.5',
        '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-metadata', `creation_time=2024-05-04T18:00:0${i}Z`, join(camara, `C000${i}.MP4`),
      ]);
    dir = join(s.raiz, 'Tarjeta');
    vion(['crear', '--proyecto', dir, '--nombre', 'Tarjeta', '--idioma', 'es', '--sin-discursos', '--sin-transcribir', '--camara', `A=${camara}`]);
    vion(['analizar', '--proyecto', dir]);
    expect(() => execFileSync(VION, ['armar', '--proyecto', dir!], { stdio: 'ignore' })).toThrow();
    return dir;
  };

  test.each([
    { idioma: 'es', mensaje: 'Ningún clip dura al menos 2 s: el corte quedó sin planos.', accion: 'Suma clips más largos y vuelve a armar.' },
    { idioma: 'en', mensaje: 'No clip is at least 2 s long: the edit has no shots.', accion: 'Add longer clips and build again.' },
  ])('la mesa dice por qué ($idioma)', async ({ idioma, mensaje, accion }) => {
    const d = proyecto();
    const contexto = await s.navegador.newContext({ viewport: { width: 1280, height: 860 } });
    try {
      const p = await contexto.newPage();
      await sembrarPrefs(p, { idioma, bienvenida: true, recorridoApp: true, recorridoMesa: true, proyectos: [d] });
      await p.goto(s.puente.pagina);
      await p.locator(`.reciente[data-dir="${d}"]`).click();
      const franja = p.locator('#franjaTrabajo');
      await franja.getByText(mensaje, { exact: true }).waitFor({ timeout: 60_000 });
      await franja.getByText(accion, { exact: true }).waitFor();
      expect(await franja.locator('button').count()).toBe(0);
      await expect.poll(() => motorEn(d), { timeout: 60_000 }).toBe(false);
    } finally {
      await contexto.close();
    }
  }, 180_000);
});
