// The analysis bar as the page shows it, on an event of three cameras with a recorder and a toast, in both
// languages: every figure the bar and the time left take is kept as the page draws it, with when (also written to
// the captures folder), and the bar is checked to rise without long stands and the time left not to climb.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { abrirNavegador } from './navegador.ts';
import { abrirPuente, HAY_PROGRAMA, PROGRAMA, quitarCarpeta, type Puente } from './corvelle.ts';
import { VION, motorEn, vion } from './evento.ts';

const DEMO = join(dirname(PROGRAMA), '..', 'scripts', 'evento-demo');
const CAPTURAS = join(tmpdir(), 'corvelle-capturas');

interface Muestra {
  t: number;
  barra: number | null;
  restante: string | null;
  fase: string | null;
}

describe.skipIf(!HAY_PROGRAMA || !existsSync(VION) || !existsSync(DEMO))('la barra del análisis en la página', () => {
  let navegador: Browser;
  let puente: Puente;
  let raiz: string;

  beforeAll(async () => {
    mkdirSync(CAPTURAS, { recursive: true });
    raiz = mkdtempSync(join(tmpdir(), 'corvelle-avance-'));
    puente = await abrirPuente();
    navegador = await abrirNavegador();
  });
  afterAll(async () => {
    await navegador?.close();
    await puente?.cerrar();
    if (raiz) await quitarCarpeta(raiz);
  });

  /** The demo's event (two cameras, a lavalier at a toast) and a third camera of 100 s hearing the room. */
  function evento(nombre: string): string {
    const d = join(raiz, nombre);
    execFileSync(DEMO, [d], { stdio: 'ignore' });
    mkdirSync(join(d, 'Cam C'), { recursive: true });
    execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=1280x720:rate=25:duration=100', '-i', join(d, 'Cam A', 'C0002.MP4'), '-filter_complex', '[1:a]apad=whole_dur=100,volume=-6dB[a]', '-map', '0:v', '-map', '[a]', '-t', '100', '-c:v', 'libx264', '-preset', 'veryfast', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-metadata', 'creation_time=2024-05-01T10:00:20Z', join(d, 'Cam C', 'C0001.MP4')]);
    return d;
  }

  async function abrir(dir: string, idioma: 'es' | 'en'): Promise<Page> {
    const contexto = await navegador.newContext({ viewport: { width: 1280, height: 860 } });
    const p = await contexto.newPage();
    await p.addInitScript(
      ([d, i]) => {
        if (sessionStorage.getItem('sembrado')) return;
        sessionStorage.setItem('sembrado', '1');
        localStorage.setItem('vion.prefs', JSON.stringify({ idioma: i, bienvenida: true, recorridoApp: true, recorridoMesa: true, proyectos: [d], vista: 'apagada' }));
      },
      [dir, idioma] as const,
    );
    await p.goto(puente.pagina);
    await expect.poll(() => p.evaluate(() => (window as unknown as { __corvelle?: object }).__corvelle !== undefined)).toBe(true);
    await p.evaluate((d) => (window as unknown as { __corvelle: { abrir: (d: string, paso: string) => void } }).__corvelle.abrir(d, 'mesa'), dir);
    await p.locator('.pantalla.analisis').waitFor();
    return p;
  }

  test.each(['es', 'en'] as const)('tres cámaras, una grabadora y un brindis (%s)', async (idioma) => {
    const d = evento(`evento-${idioma}`);
    const dir = join(d, 'Proyecto');
    vion(['crear', '--proyecto', dir, '--nombre', `Avance ${idioma}`, '--idioma', idioma, '--camara', `A=${join(d, 'Cam A')}`, '--camara', `B=${join(d, 'Cam B')}`, '--camara', `C=${join(d, 'Cam C')}`, '--audio', join(d, 'Grabadora')]);
    // A table the page cannot read and a lock the engine cannot take: the page stays on the analysis screen.
    writeFileSync(join(dir, 'mesa.json'), JSON.stringify({ version: 2, esquema: 3, rev: 1 }));
    mkdirSync(join(dir, 'mesa.lock', 'ocupado'), { recursive: true });
    const p = await abrir(dir, idioma);
    await p.evaluate(() => {
      const w = window as unknown as { __muestras: Muestra[] };
      w.__muestras = [];
      const ver = () => {
        const b = document.querySelector('.ojos-lado .barra-progreso');
        const r = document.querySelector('.ojos-lado .restante');
        const f = document.querySelector('.ojos-lado .fase');
        const m = { t: performance.now(), barra: b ? Number(b.getAttribute('aria-valuenow')) : null, restante: r ? r.textContent : null, fase: f ? f.textContent : null };
        const u = w.__muestras.at(-1);
        if (!u || u.barra !== m.barra || u.restante !== m.restante || u.fase !== m.fase) w.__muestras.push(m);
      };
      new MutationObserver(ver).observe(document.body, { childList: true, subtree: true, attributes: true, characterData: true });
      ver();
    });
    await p.getByRole('button', { name: idioma === 'es' ? /^Analizar/ : /^Analy[sz]e/ }).waitFor();
    await p.keyboard.press('Control+Enter');
    await p.locator('.ojos .ojos-lado').waitFor({ timeout: 30_000 });
    await expect.poll(() => motorEn(dir), { timeout: 30_000 }).toBe(true);
    await expect.poll(() => motorEn(dir), { timeout: 600_000, interval: 1000 }).toBe(false);
    const muestras = await p.evaluate(() => (window as unknown as { __muestras: Muestra[] }).__muestras);
    writeFileSync(join(CAPTURAS, `avance-${idioma}.json`), JSON.stringify(muestras));
    // The analysis's bar only rises while it shows.
    const analisis = idioma === 'es' ? 'Analizar el material' : 'Analyze the footage';
    const barras = muestras.filter((m) => m.fase?.startsWith(analisis)).map((m) => m.barra).filter((b): b is number => b !== null);
    expect(barras.length).toBeGreaterThan(2);
    for (let i = 1; i < barras.length; i++) expect(barras[i]).toBeGreaterThanOrEqual(barras[i - 1]);
    // It never stands for a third of the time it is shown (the microphones' placing and the frame sync stood at
    // the same figure for most of their stage), and the time left, once said, never says more than at first. Both
    // measured against the run itself, which a busy machine slows as a whole.
    const vistas = muestras.filter((m) => m.fase?.startsWith(analisis) && m.barra !== null);
    const mostrada = vistas.at(-1)!.t - vistas[0].t;
    let desde = vistas[0];
    for (const m of vistas) {
      if (m.barra === desde.barra) continue;
      expect(m.t - desde.t, `the bar stood at ${desde.barra} % for ${((m.t - desde.t) / 1000).toFixed(1)} s of ${(mostrada / 1000).toFixed(1)} s`).toBeLessThan(mostrada / 3);
      desde = m;
    }
    const altos = vistas.map((m) => Math.max(0, ...((m.restante ?? '').match(/\d+/g) ?? []).map(Number))).filter((x) => x > 0);
    for (const a of altos) expect(a).toBeLessThanOrEqual(altos[0]);
    await p.context().close();
  }, 700_000);
});
