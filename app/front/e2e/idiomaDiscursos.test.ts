// The new-project wizard's speech language over the application's bridge and the built engine, at 115 % in Spanish
// and in English: a language the engine has no speech recognition for is said beside the choice, before the
// analysis (it was said only after it, when the language could no longer be changed); one it recognises says
// nothing. What this machine recognises is the engine's own answer.
import { describe, expect, test } from 'vitest';
import { HAY_PROGRAMA } from './corvelle.ts';
import { hayEvento, vion } from './evento.ts';
import { sembrarPrefs, sesionConPuente } from './sesion.ts';
import { tablaTextos } from '../texts/index.ts';

describe.skipIf(!HAY_PROGRAMA || !hayEvento())('el idioma de los discursos en el asistente', () => {
  const s = sesionConPuente('idioma-discursos');
  test.each(['es', 'en'] as const)('sin reconocimiento de voz para el idioma elegido, el asistente lo dice junto a la elección (%s)', async (idioma) => {
    const reconoce = vion(['diagnostico']).reconocimiento as string[];
    expect(Array.isArray(reconoce)).toBe(true);
    const t = tablaTextos[idioma];
    const contexto = await s.navegador.newContext({ viewport: { width: 1280, height: 800 } });
    try {
      const p = await contexto.newPage();
      await sembrarPrefs(p, { idioma, tamano: 1.15, bienvenida: true, recorridoApp: true });
      await p.goto(s.puente.pagina);
      await expect.poll(() => p.evaluate(() => Number(getComputedStyle(document.documentElement).zoom))).toBeCloseTo(1.15, 5);
      await p.getByRole('button', { name: t.nuevo }).first().click();
      await p.getByRole('heading', { name: t.nuevoTitulo }).waitFor();
      await p.getByRole('radio', { name: t.discursosSi }).click();
      const eleccion = p.getByLabel(t.idiomaDiscursos);
      const aviso = p.locator('.nuevo-ajustes .sin-reconocimiento');
      for (const lengua of ['es', 'en'] as const) {
        await eleccion.selectOption(lengua);
        if (reconoce.includes(lengua)) await expect.poll(() => aviso.count()).toBe(0);
        else await expect.poll(() => aviso.textContent()).toBe(t.sinReconocimiento(t.idiomas[lengua]));
      }
    } finally {
      await contexto.close();
    }
  });
});
