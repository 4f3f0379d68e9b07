// Four cameras the user named ("Close-up Ana", "Wide Back", "Lateral", "Drone") on the workbench at 115 % (the
// page's size in the preferences), in Spanish and in English, over the application's bridge and the built engine:
// with the speeches panel open, the timeline's camera chips stand whole in sight (they were scrolled in a box that
// showed one of the four), and the panel names the speech's camera as the user named it, as the timeline does, as
// the clips' filter chips and the clocks panel do; the cut's three presets hold their labels inside their buttons.
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { beforeAll, describe, expect, test } from 'vitest';
import { HAY_PROGRAMA } from './corvelle.ts';
import { enMesa, enReposo } from './enMesa.ts';
import { hayEvento, vion } from './evento.ts';
import { textoDe, textosPara } from '../texts/index.ts';
import { sembrarPrefs, sesionConPuente } from './sesion.ts';

// One name longer than a chip holds: cut short with an ellipsis on its chip, whole in its tip.
const CAMARAS = ['Close-up Ana', 'Wide Back', 'Lateral del escenario, lado izquierdo', 'Drone'];

describe.skipIf(!HAY_PROGRAMA || !hayEvento())('cámaras con nombre a 115 %', () => {
  const s = sesionConPuente('camaras-nombre');
  let proyecto: string;

  // One clip per camera, a minute apart; the wide camera's clip answered as a whole speech, and the cut built.
  beforeAll(() => {
    const carpetas = CAMARAS.map((_, i) => join(s.raiz, String.fromCharCode(65 + i)));
    carpetas.forEach((c, i) => {
      mkdirSync(c);
      execFileSync('ffmpeg', [
        '-nostdin', '-loglevel', 'error', '-y',
        '-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=25:duration=6',
        '-f', 'lavfi', '-i', 'sine=frequency=440:duration=6',
        '-c:v', 'libx264', '-preset', 'veryfast', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest',
        '-metadata', `creation_time=2024-05-04T18:0${i + 1}:00Z`, join(c, `${String.fromCharCode(65 + i)}001.mp4`),
      ], { stdio: ['ignore', 'ignore', 'pipe'] });
    });
    proyecto = join(s.raiz, 'Cuatro');
    const p = ['--proyecto', proyecto];
    vion(['crear', ...p, '--nombre', 'Cuatro', '--idioma', 'en', '--sin-transcribir', ...CAMARAS.flatMap((n, i) => ['--camara', `${n}=${carpetas[i]}`])]);
    vion(['analizar', ...p]);
    vion(['discursos', ...p]);
    const clip = join(carpetas[1], 'B001.mp4');
    execFileSync('python3', ['-c', 'import json,sys; json.dump({"version": 1, "candidates": [{"video_file": sys.argv[2], "file_name": "B001.mp4", "strong": True, "speech_duration": 6, "voice_seconds": 5, "transcript_excerpt": "Palabras"}]}, open(sys.argv[1], "w"))', join(proyecto, 'speech_candidates.json'), clip]);
    vion(['decidir-discursos', ...p, '--decisiones', JSON.stringify({ [clip]: true })]);
    vion(['armar', ...p]);
  }, 180_000);

  test.each(['es', 'en'] as const)('con el panel de discursos abierto, las cuatro cámaras se ven enteras y el discurso dice «Wide Back»; los avisos de reloj las nombran así (%s)', async (idioma) => {
    const contexto = await s.navegador.newContext({ viewport: { width: 1280, height: 720 } });
    try {
      const p = await contexto.newPage();
      await sembrarPrefs(p, { idioma, tamano: 1.15, bienvenida: true, recorridoApp: true, recorridoMesa: true, proyectos: [proyecto] });
      await p.goto(s.puente.pagina);
      await p.waitForFunction(() => !!(window as never as { __corvelle?: { abrir?: unknown } }).__corvelle?.abrir);
      await expect.poll(() => p.evaluate(() => Number(getComputedStyle(document.documentElement).zoom))).toBeCloseTo(1.15, 5);
      await p.evaluate((d) => (window as never as { __corvelle: { abrir(d: string, paso?: string): void } }).__corvelle.abrir(d, 'mesa'), proyecto);
      await p.locator('#app.mesa').waitFor({ timeout: 30_000 });
      await p.locator('#pildora[data-listo="si"]').waitFor({ timeout: 60_000 });
      await p.locator('#camaras button').nth(3).waitFor();
      // The cut's three presets each hold their label inside their button ("Recommended" ran into "More permissive").
      const presets = await p.locator('#presets button').evaluateAll((bs) =>
        bs.map((b) => {
          const caja = b.getBoundingClientRect();
          const rango = document.createRange();
          rango.selectNodeContents(b);
          const texto = rango.getBoundingClientRect();
          return texto.left >= caja.left - 0.5 && texto.right <= caja.right + 0.5 ? '' : `«${b.textContent}» ${Math.round(texto.left)}-${Math.round(texto.right)} en ${Math.round(caja.left)}-${Math.round(caja.right)}`;
        }),
      );
      expect(presets.filter(Boolean)).toEqual([]);
      expect(presets).toHaveLength(3);
      await p.evaluate((d) => {
        const m = (window as never as { __corvelle: { mesas: { get(d: string): { discursosAbierto: boolean; avisar(): void } } } }).__corvelle.mesas.get(d);
        m.discursosAbierto = true;
        m.avisar();
      }, proyecto);
      await p.locator('#discursosPanel.ver .dc-fila').waitFor();
      const fallas: string[] = [];
      for (const [w, h] of [[1280, 720], [1280, 800], [1440, 900], [1920, 1080]] as const) {
        await p.setViewportSize({ width: w, height: h });
        // The strip laid out at the new size and at rest: two frames, every transition that ends (the panel
        // sliding in) ended, two frames more.
        const chips = await p.evaluate(async () => {
          const cuadros = () => new Promise<void>((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())));
          await cuadros();
          for (let vuelta = 0; vuelta < 5; vuelta++) {
            const finitas = document.getAnimations().filter((a) => a.playState === 'running' && Number.isFinite(Number(a.effect?.getComputedTiming().endTime)));
            if (!finitas.length) break;
            await Promise.all(finitas.map((a) => a.finished.catch(() => undefined)));
            await cuadros();
          }
          const caja = document.querySelector('#camaras')!.getBoundingClientRect();
          const lado = document.querySelector('#discursosPanel')!.getBoundingClientRect();
          return [...document.querySelectorAll('#camaras button')].map((b) => {
            const r = b.getBoundingClientRect();
            // The camera's name, as typed, stands inside its chip (a long one cut short there by the style).
            const nombre = b.querySelector<HTMLElement>('.m-nombre');
            const n = nombre?.getBoundingClientRect();
            return {
              c: b.textContent?.trim(),
              entera: r.left >= caja.left - 0.5 && r.right <= caja.right + 0.5 && r.width > 0,
              bajoPanel: r.right > lado.left + 0.5,
              rotuloDentro: !!n && n.width > 0 && n.left >= r.left - 0.5 && n.right <= r.right + 0.5,
              cortado: !!nombre && nombre.scrollWidth > nombre.clientWidth + 1,
            };
          });
        });
        for (const x of chips) {
          if (!x.entera) fallas.push(`${w}x${h}: la cámara ${x.c} no se ve entera`);
          if (x.bajoPanel) fallas.push(`${w}x${h}: la cámara ${x.c} queda bajo el panel`);
          if (!x.rotuloDentro) fallas.push(`${w}x${h}: el nombre de ${x.c} sale de su botón`);
        }
        if (!chips[2]?.cortado) fallas.push(`${w}x${h}: el nombre largo no se acorta en su botón`);
      }
      expect(fallas).toEqual([]);
      expect(await p.locator('#camaras button').count()).toBe(4);
      // The timeline's chips name the cameras as typed, never by letter; each tip gives the whole name.
      expect(await p.locator('#camaras button .m-nombre').allTextContents()).toEqual(CAMARAS);
      expect(await p.locator('#camaras button').evaluateAll((bs) => bs.map((b) => b.getAttribute('aria-label')))).toEqual(CAMARAS);
      const nombre = (await p.locator('#discursosPanel .dc-fila .dc-nombre').first().textContent()) ?? '';
      expect(nombre.startsWith('Wide Back, ')).toBe(true);

      // The clips' filter chips and the clocks panel name each camera as the user named it, never "Camera B".
      expect(await p.locator('#camTabs button[data-c]').allTextContents()).toEqual(CAMARAS);
      await p.evaluate((d) => {
        const w = window as never as { __corvelle: { mesas: { get(d: string): { relojesAbierto: boolean; avisar(): void } }; mesa: { geometria: { cambiarVista(m: unknown, v: string): void } } } };
        const m = w.__corvelle.mesas.get(d);
        w.__corvelle.mesa.geometria.cambiarVista(m, 'hora');
        m.relojesAbierto = true;
        m.avisar();
      }, proyecto);
      await p.locator('#relojes.ver .fila-r[data-camara="3"]').waitFor();
      expect(await p.locator('#relojes .fila-r[data-camara] .nombre').allTextContents()).toEqual(CAMARAS);
      const hora = await p.evaluate((d) => (window as never as { __corvelle: { mesas: { get(d: string): { datos: { camara_hora?: number } } } } }).__corvelle.mesas.get(d).datos.camara_hora ?? 0, proyecto);
      expect(await p.locator('#relojes p.notas').textContent()).toContain(`(${CAMARAS[hora]})`);

      // A camera shifted by a frame, then another chosen for the time of day: each notice names its camera as the
      // user named it; each change is left built before the next.
      const en = enMesa(() => p, () => proyecto);
      const tx = textosPara(idioma, 'linux');
      const aviso = () => p.locator('#toast').textContent();
      const [corrida, nueva] = [0, 1, 2, 3].filter((c) => c !== hora);
      await p.locator(`#relojes .fila-r[data-camara="${corrida}"] button`, { hasText: tx.mesa.relojes.rot.c }).click();
      await expect.poll(aviso).toContain(idioma === 'es' ? `Reloj de ${CAMARAS[corrida]} corrido ` : `${CAMARAS[corrida]} shifted `);
      await enReposo(en, proyecto, () => p);
      await p.locator(`#relojes .fila-r[data-camara="${nueva}"] button.ref`).click();
      await expect.poll(aviso).toBe(textoDe(tx, 'mesa.toast.horaDe', CAMARAS[nueva]));
      await enReposo(en, proyecto, () => p);
      expect(await aviso()).not.toMatch(/C[aá]mera [A-D]\b/);
    } finally {
      await contexto.close();
    }
  });
});
