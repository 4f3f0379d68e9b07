// A project changed under an open page by a terminal and by a second tab: what the page then saves carries only the
// change its user made, never its stale copy of what the others changed.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import { HAY_PROGRAMA } from './corvelle.ts';
import { enMesa, enReposo } from './enMesa.ts';
import { eventoChico, hayEvento, motorEn, vion } from './evento.ts';
import { sembrarPrefs, sesionConPuente } from './sesion.ts';

const leer = (ruta: string) => JSON.parse(readFileSync(ruta, 'utf8')) as Record<string, unknown>;

describe.skipIf(!HAY_PROGRAMA || !hayEvento())('otra ventana y una terminal bajo una página abierta', () => {
  const s = sesionConPuente('otra-ventana');

  /** A tab of its own on the project's workbench, the table read. */
  async function pestana(dir: string, contexto: Awaited<ReturnType<typeof s.navegador.newContext>>): Promise<Page> {
    const p = await contexto.newPage();
    await sembrarPrefs(p, { idioma: 'es', bienvenida: true, recorridoApp: true, recorridoMesa: true, proyectos: [dir] });
    await p.goto(s.puente.pagina);
    await p.getByRole('button', { name: 'Inicio' }).waitFor();
    await p.evaluate((d) => (window as never as { __corvelle: { abrir(x: string): void } }).__corvelle.abrir(d), dir);
    await p.locator('#app.mesa').waitFor({ timeout: 60_000 });
    return p;
  }

  test('controles de una terminal y de otra pestaña: «Quitar» en la primera guarda su pieza y el corte se arma con los de las otras', async () => {
    const { proyecto: dir } = eventoChico(s.raiz, 'Controles');
    const contexto = await s.navegador.newContext({ viewport: { width: 1280, height: 800 } });
    try {
      const uno = await pestana(dir, contexto);
      const dos = await pestana(dir, contexto);
      const en1 = enMesa(() => uno, () => dir);
      const en2 = enMesa(() => dos, () => dir);
      await enReposo(en1, dir, () => uno);
      await enReposo(en2, dir, () => dos);

      // The second tab moves a control, saved and built: the first tab reads the table that build published.
      await en2('m.moverAjustes({ ...m.aj, luz: 0.2 }); m.anotarAjustes();');
      const controles = () => (leer(join(dir, 'ajustes.json')).controles ?? {}) as Record<string, number>;
      await expect.poll(() => controles().luz, { timeout: 60_000 }).toBe(0.2);
      await enReposo(en2, dir, () => dos);
      await enReposo(en1, dir, () => uno);
      expect(await en1<number>('return m.aj.luz;')).toBe(0.2);
      // Then a terminal stores two more without a rebuild, which neither tab hears of.
      vion(['ajustes', '--proyecto', dir, '--mov', '0.9', '--frag', '1']);
      const otros = { mov: 0.9, frag: 1, luz: 0.2 };
      expect(controles()).toMatchObject(otros);

      // The first tab, which saw none of those, takes a piece of the cut out with the viewer's button.
      const id = await en1<string>('const q = m.datos.planos.find((x) => m.dec.el.get(x.id) === true); m.sel = new Set([q.id]); m.avisar(); return q.id;');
      await uno.locator('#visor button.m-quitar').click();
      await expect.poll(() => en1<boolean | undefined>('return m.manual.get(args[0]);', id)).toBe(false);
      await enReposo(en1, dir, () => uno);
      // Stored and built with the others' controls, the piece out; the first tab shows them.
      expect(controles()).toMatchObject({ ...otros, foc: 0.5, exi: 0.5 });
      expect(leer(join(dir, 'mesa.json')).ajustes).toMatchObject(otros);
      expect(await en1<Record<string, number>>('return m.aj;')).toMatchObject(otros);
      expect(await en1<boolean | undefined>('return m.dec.el.get(args[0]);', id)).toBe(false);
    } finally {
      await contexto.close();
    }
  }, 300_000);

  test('cámaras de una terminal bajo el paso de material abierto: quitar B y guardar deja las demás', async () => {
    const carpeta = (n: string) => {
      const c = join(s.raiz, 'camaras', n);
      mkdirSync(c, { recursive: true });
      execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=160x90:rate=25:duration=1', '-c:v', 'libx264', '-preset', 'veryfast', '-pix_fmt', 'yuv420p', join(c, `${n}1.mp4`)]);
      return c;
    };
    const [A, B, C, D] = ['A', 'B', 'C', 'D'].map(carpeta);
    const dir = join(s.raiz, 'camaras', 'Proyecto');
    vion(['crear', '--proyecto', dir, '--nombre', 'Cámaras', '--idioma', 'es', '--sin-discursos', '--sin-transcribir', '--camara', `A=${A}`, '--camara', `B=${B}`]);
    const guardadas = () => (leer(join(dir, 'proyecto.json')).camaras as { nombre: string; carpeta: string }[]).map((c) => `${c.nombre}=${c.carpeta}`);
    const contexto = await s.navegador.newContext({ viewport: { width: 1280, height: 900 } });
    try {
      const p = await contexto.newPage();
      await sembrarPrefs(p, { idioma: 'es', bienvenida: true, recorridoApp: true, recorridoMesa: true, proyectos: [dir] });
      await p.goto(s.puente.pagina);
      await p.getByRole('button', { name: 'Inicio' }).waitFor();
      await p.evaluate((d) => (window as never as { __corvelle: { abrir(x: string, paso: string): void } }).__corvelle.abrir(d, 'material'), dir);
      await p.getByRole('heading', { name: 'Cámaras y audio del proyecto' }).waitFor();
      const fila = (c: string) => p.locator(`.grupo.camara[data-carpeta="${c}"]`);
      await fila(B).locator('.g-ok').waitFor();

      // A terminal adds C: back in the window, the step lists it.
      vion(['camaras', '--proyecto', dir, '--camara', `A=${A}`, '--camara', `B=${B}`, '--camara', `C=${C}`]);
      await p.evaluate(() => window.dispatchEvent(new Event('focus')));
      await fila(C).waitFor({ timeout: 30_000 });
      // D comes from the terminal while the user removes B, unseen by the step: the save keeps it all the same.
      vion(['camaras', '--proyecto', dir, '--camara', `A=${A}`, '--camara', `B=${B}`, '--camara', `C=${C}`, '--camara', `D=${D}`]);
      await fila(B).getByRole('button', { name: 'Quitar' }).click();
      await fila(B).waitFor({ state: 'detached' });
      const guardar = p.getByRole('button', { name: 'Guardar y volver a preparar' });
      await expect.poll(() => guardar.isEnabled()).toBe(true);
      await guardar.click();
      await p.locator('.material-paso').waitFor({ state: 'detached', timeout: 30_000 });
      expect(guardadas()).toEqual([`A=${A}`, `C=${C}`, `D=${D}`]);
    } finally {
      await contexto.close();
      await expect.poll(() => motorEn(dir), { timeout: 120_000 }).toBe(false);
    }
  }, 300_000);
});
