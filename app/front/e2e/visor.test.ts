// The workbench viewer on the real bridge and engine, over the run's workbench event: playback and skimming of the
// viewer copies, the source rule's fallbacks, the mute preference, the angle swap, and the context menu's linked
// audio with its failure banner and hand alignment. Every change to the event is undone before the file ends.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, inject, test } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { abrirNavegador } from './navegador.ts';
import { abrirPuente, emergentesNativos, nuevaCasa, quitarCasa, type Puente } from './corvelle.ts';
import { motorEn, type Evento } from './evento.ts';
import { textoDe, textosPara } from '../texts/index.ts';
import { EXTENSIONES_AUDIO } from '../workbench/pie.ts';

const datos = inject('evento');
const evento = datos ? (JSON.parse(datos) as Evento) : undefined;
const CAPTURAS = join(tmpdir(), 'corvelle-capturas');

interface Llamada {
  tipo: string;
  nombre?: string;
  args?: unknown;
}

type Pagina = Window & {
  __corvelle: {
    mesas: { get(d: string): Record<string, never> & { avisar(): void } };
    mesa: Record<string, Record<string, (...a: unknown[]) => unknown>>;
    abrir(d: string): void;
  };
};

describe.skipIf(!evento)('el visor de la mesa sobre el evento de prueba', () => {
  const e = evento!;
  let casa: string | undefined;
  const propia = mkdtempSync(join(tmpdir(), 'corvelle-visor-'));
  let navegador: Browser;
  let contexto: BrowserContext;
  let puente: Puente;
  let p: Page;
  const es = textosPara('es').mesa.visor;

  const token = () => new URL(puente.pagina).hash.slice(1);
  const registro = async (desde = 0): Promise<Llamada[]> =>
    (await (await fetch(`${puente.origen}/${token()}/__prueba/registro?desde=${desde}`)).json()) as Llamada[];
  const prueba = async (que: string, cuerpo: unknown) => {
    const r = await fetch(`${puente.origen}/${token()}/__prueba/${que}`, { method: 'POST', body: JSON.stringify(cuerpo) });
    expect(r.ok).toBe(true);
  };
  const motor = async (desde = 0) => (await registro(desde)).filter((x) => x.tipo === 'motor').map((x) => (x.args as string[]) ?? []);
  const hasta = async (desde: number, orden: string) => {
    await expect.poll(async () => (await motor(desde)).some((a) => a[0] === orden), { timeout: 60_000 }).toBe(true);
    return motor(desde);
  };
  /** Runs a function of the page's model (`m`), its viewer (`v`) and the workbench operations (`op`). */
  const en = <T,>(cuerpo: string, ...args: unknown[]): Promise<T> =>
    p.evaluate(
      ([dir, c, a]) => {
        const w = window as never as Pagina;
        const m = w.__corvelle.mesas.get(dir as string) as unknown as { ui: { visor: unknown } };
        return new Function('m', 'v', 'op', 'args', c as string)(m, m?.ui.visor, w.__corvelle.mesa, a) as T;
      },
      [e.proyecto, cuerpo, args] as const,
    );
  const rev = () => en<number>('return m ? m.datos.rev : 0;');
  const aviso = () => p.locator('#toast').textContent();
  /** The visible video: its source, time and whether it plays. */
  const visible = () =>
    p.evaluate(() => {
      const v = document.querySelector<HTMLVideoElement>('#visor video.ver');
      return v ? { src: v.dataset.src ?? '', t: v.currentTime, jugando: !v.paused, muted: v.muted } : undefined;
    });
  const indice = (nombre: string) => en<number>('return m.datos.archivos.findIndex((f) => f.n === args[0]);', nombre);
  /** Shows the frame of a file's first piece, as the playhead would. */
  const verArchivo = (a: number, off = 1) =>
    en('const p = m.datos.planos.find((x) => x.a === args[0]); m.cabezal = op.geometria.posicion(m, p) + args[1]; v.bajoCabezal(); m.avisar();', a, off);

  async function abrir(): Promise<void> {
    p = await contexto.newPage();
    await p.goto(puente.pagina);
    await p.getByRole('button', { name: 'Inicio' }).waitFor();
    await p.evaluate((dir) => (window as never as Pagina).__corvelle.abrir(dir), e.proyecto);
    await p.locator('#app.mesa #visor').waitFor({ timeout: 30_000 });
    await p.waitForFunction(() => !!(window as never as Pagina).__corvelle.mesa);
  }

  beforeAll(async () => {
    mkdirSync(CAPTURAS, { recursive: true });
    casa = nuevaCasa();
    puente = await abrirPuente([], casa);
    await emergentesNativos(puente);
    navegador = await abrirNavegador();
    contexto = await navegador.newContext({ viewport: { width: 1280, height: 1400 } });
    await contexto.addInitScript((dir) => {
      if (!localStorage.getItem('vion.prefs')) localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'es', bienvenida: true, recorridoMesa: true, proyectos: [dir] }));
    }, e.proyecto);
    await abrir();
    // An engine still on the event (an earlier file's rebuild) would hold the searches and pins back.
    for (const hasta = Date.now() + 60_000; Date.now() < hasta && motorEn(e.proyecto); ) await p.waitForTimeout(250);
  });
  afterAll(async () => {
    await navegador?.close();
    await puente?.cerrar();
    if (casa) await quitarCasa(casa);
    rmSync(propia, { recursive: true, force: true });
  });

  test('Espacio reproduce la cámara A: el video y el código de tiempo avanzan; al pasar el mouse se ven los cuadros de B', async () => {
    const a = await indice('A001.mp4');
    await verArchivo(a, 0.5);
    await expect.poll(async () => (await visible())?.src ?? '').toContain(encodeURIComponent('proxies/'));
    const tc0 = await p.locator('#vTc').textContent();
    await p.keyboard.press('Space');
    await expect.poll(async () => (await visible())?.t ?? 0).toBeGreaterThan(1.5);
    expect((await visible())?.jugando).toBe(true);
    await expect.poll(() => p.locator('#vTc').textContent()).not.toBe(tc0);
    expect(await p.locator('#vTc').textContent()).toMatch(/^00:00:0\d:\d\d$/);
    expect(await en<number>('return m.ui.vel;')).toBe(1);
    await p.screenshot({ path: join(CAPTURAS, 'visor-reproduce.png'), fullPage: true });
    await p.keyboard.press('Space');
    await expect.poll(async () => (await visible())?.jugando).toBe(false);

    // Skimming over B's piece on the timeline shows B's frames.
    const b = await indice('B001.mp4');
    const punto = await en<{ x: number; y: number }>(
      'const q = m.datos.planos.find((x) => x.a === args[0]); const k = op.geometria.carril(m, q); const l = op.geometria.pistas(m).lista[k]; return { x: op.geometria.aX(m, op.geometria.posicion(m, q) + 2), y: l.y + l.alto / 2 };',
      b,
    );
    await p.locator('.m-lienzo').scrollIntoViewIfNeeded();
    const caja = (await p.locator('.m-lienzo').boundingBox())!;
    await p.mouse.move(caja.x + punto.x, caja.y + punto.y);
    const proxyB = await en<string>('return m.datos.archivos[args[0]].proxy;', b);
    await expect.poll(async () => (await visible())?.src ?? '').toContain(encodeURIComponent(proxyB));
    await expect.poll(async () => (await visible())?.t ?? 0).toBeGreaterThan(1);
    await p.mouse.move(2, 2);
  });

  test('el visor dice lo que dice la línea de tiempo: el clip y el código bajo el cabezal, en tres lugares de Seleccionados', async () => {
    await p.locator('#tabs button[data-v="seleccionados"]').click();
    // The view has fitted itself: its camera move has ended.
    await expect.poll(() => en<boolean>("return m.vista === 'seleccionados' && !m.cam;")).toBe(true);
    // The first, a middle and the last piece of the cut, each at its middle, where the timeline draws it.
    const lugares = await en<{ x: number; nombre: string }[]>(`
      const orden = [...m.dec.selX.entries()].sort((a, b) => a[1] - b[1]);
      const porId = new Map(m.datos.planos.map((x) => [x.id, x]));
      return [0, Math.floor(orden.length / 2), orden.length - 1].map((k) => {
        const [id, x0] = orden[k];
        const q = porId.get(id);
        return { x: op.geometria.aX(m, x0 + (q.f - q.i) / 2), nombre: m.datos.archivos[q.a].n };
      });`);
    expect(new Set(lugares.map((l) => l.x)).size).toBe(3);
    const lienzo = p.locator('#tl canvas.m-lienzo');
    await lienzo.scrollIntoViewIfNeeded();
    const ancho = (await lienzo.boundingBox())!.width;
    for (const l of lugares) {
      expect(l.x).toBeGreaterThan(0);
      expect(l.x).toBeLessThan(ancho);
      // A click on the ruler puts the playhead there.
      await lienzo.click({ position: { x: l.x, y: 10 } });
      await expect.poll(() => p.locator('#vInfo .nombre').textContent()).toBe(l.nombre);
      await expect
        .poll(async () => {
          const [visor, linea] = [await p.locator('#vTc').textContent(), await p.locator('#tc').textContent()];
          return visor && visor === linea ? visor : `${visor} ≠ ${linea}`;
        })
        .toMatch(/^\d\d:\d\d:\d\d:\d\d$/);
    }
  });

  test('una pieza del corte se dice del corte en su primer y su último cuadro, en Seleccionados y en Completa; «Sumar» no se ofrece', async () => {
    const enCorte = [es.elegido, es.discurso, es.sumadoMano];
    for (const vista of ['seleccionados', 'completa']) {
      await p.locator(`#tabs button[data-v="${vista}"]`).click();
      await expect.poll(() => en<boolean>('return m.vista === args[0] && !m.cam;', vista)).toBe(true);
      const lugares = await en<{ id: string; cam: number; t: number; nombre: string }[]>(`
        const fps = (a) => m.datos.archivos[a]?.tec?.fps || 25;
        return m.datos.planos
          .filter((q) => m.dec.el.get(q.id) === true && op.geometria.mostrada(m, q))
          .flatMap((q) => [0, q.f - q.i - 1 / fps(q.a)].map((d) => ({ id: q.id, cam: m.datos.archivos[q.a].c, t: op.geometria.posicion(m, q) + d, nombre: m.datos.archivos[q.a].n })));`);
      expect(lugares.length).toBeGreaterThan(0);
      const mal: string[] = [];
      for (const l of lugares) {
        // Where cameras overlap in a view of whole files, the viewer shows the focused piece's camera.
        await en('m.sel = new Set(); m.foco = { id: args[1], cam: args[2] }; m.cabezal = args[0]; v.bajoCabezal(); m.avisar();', l.t, l.id, l.cam);
        const leido = async () => `${await p.locator('#vInfo .nombre').textContent()} ${await p.locator('#vInfo .m-chip').first().textContent()}`;
        const dicho = await expect
          .poll(async () => {
            const x = await leido();
            return x.startsWith(`${l.nombre} `) && enCorte.some((c) => x.endsWith(` ${c}`)) ? 'del corte' : x;
          }, { timeout: 3_000 })
          .toBe('del corte')
          .then(() => '')
          .catch(async () => `${vista} ${l.nombre} ${l.id} @ ${l.t.toFixed(3)}: ${await leido()} / ${JSON.stringify(await en('return { info: m.ui.info, o: op.geometria.sobreTiempo(m, m.cabezal, m.foco?.cam) };'))}`);
        if (dicho) mal.push(dicho);
        const sumar = p.locator('#visor button.m-sumar').first();
        if (!dicho && (await sumar.count())) {
          expect(await sumar.isDisabled()).toBe(true);
          expect(await sumar.evaluate((b) => b.classList.contains('oro'))).toBe(false);
        }
      }
      expect(mal).toEqual([]);
    }
  });

  test('sin copia, el .avi muestra avisoCopia y el MPEG-2 avisoSinVideo; con su copia, se ve; una copia sólo de audio cae al archivo propio', async () => {
    const avi = await indice('C002.avi');
    const mts = await indice('C001.mts');
    const a = await indice('A001.mp4');
    const copias = await en<(string | null)[]>('return m.datos.archivos.map((f) => f.proxy ?? null);');
    // The whole footage, where each file's first piece lies where the playhead is put: a check before may have
    // left another view, whose piece under that time is another file's.
    if ((await en<string>('return m.vista;')) !== 'completa') await p.locator('#tabs button[data-v="completa"]').click();
    await expect.poll(() => en<boolean>("return m.vista === 'completa' && !m.cam;")).toBe(true);
    try {
      await en('m.datos.archivos[args[0]].proxy = null; m.datos.archivos[args[1]].proxy = null;', avi, mts);
      await verArchivo(avi);
      await expect.poll(() => p.locator('#visor .m-aviso').textContent()).toBe(es.avisoCopia);
      expect(await p.locator('#visor .pant-m > img').isVisible()).toBe(true);
      await p.screenshot({ path: join(CAPTURAS, 'visor-copia.png'), fullPage: true });
      await verArchivo(mts);
      await expect.poll(() => p.locator('#visor .m-aviso').textContent()).toBe(es.avisoSinVideo);
      // The thumbnail is its piece's slice of the thumbnail pack, a JPEG through the media server.
      const mini = (await p.locator('#visor .pant-m > img').getAttribute('src'))!;
      expect(mini).toMatch(/\?r=\d+-\d+$/);
      expect((await fetch(mini)).headers.get('content-type')).toMatch(/image\/jpeg/);

      await en('m.datos.archivos[args[0]].proxy = args[1];', avi, copias[avi]);
      await verArchivo(avi);
      await expect.poll(async () => (await visible())?.src ?? '').toContain(encodeURIComponent(copias[avi]!));
      // The notice goes with the render that follows the picture's change, not with the element's source.
      await expect.poll(() => p.locator('#visor .m-aviso').count()).toBe(0);

      // A viewer copy that has only sound: no picture, so the footage file itself plays.
      const sonido = join(propia, 'solo-audio.mp4');
      execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'sine=frequency=300:duration=8', '-c:a', 'aac', sonido]);
      await en('m.datos.archivos[args[0]].proxy = args[1];', a, sonido);
      await verArchivo(a, 2);
      await expect.poll(async () => (await visible())?.src ?? '').toMatch(new RegExp(`${encodeURIComponent('/A/A001.mp4')}$`));
      expect(await en<boolean>('return v.fallidas.has(m.urlDe(args[0]));', sonido)).toBe(true);
    } finally {
      await en('args[0].forEach((c, k) => { m.datos.archivos[k].proxy = c; }); m.avisar();', copias);
    }
  });

  test('el silencio del visor sobrevive a recargar la página', async () => {
    await p.getByRole('button', { name: es.sonido.split('|')[0] }).first().click();
    await expect.poll(() => p.evaluate(() => JSON.parse(localStorage.getItem('vion.prefs') ?? '{}').visorMudo)).toBe(true);
    await p.close();
    await abrir();
    await expect.poll(() => p.locator('#vIzq button[data-tip^="Sonido del video|En silencio"]').count()).toBe(1);
    expect(await en<boolean>('return v.mudo();')).toBe(true);
    await p.locator('#vIzq button[data-tip^="Sonido del video|En silencio"]').click();
    await expect.poll(() => p.evaluate(() => JSON.parse(localStorage.getItem('vion.prefs') ?? '{}').visorMudo)).toBe(false);
  });

  test('cambiar de ángulo: un fijar con dentro y fuera, el aviso angulo; deshacer lo suelta', async () => {
    // A piece with another camera's piece filmed at the same moment (1 s of overlap), wherever the clocks are.
    const buscar = () =>
      en<{ p: string; letra: string; d: number } | undefined>(`
      const vale = (x) => ['provisorio', 'listo'].includes(m.datos.archivos[x.a].estado) && m.camVisible(m.datos.archivos[x.a].c);
      const lado = (x) => [m.tiempo(x), m.tiempo(x) + x.f - x.i];
      for (const p of m.datos.planos.filter((x) => vale(x) && m.dec.el.get(x.id) && !x.h && !x.dm)) for (const q of m.datos.planos.filter(vale)) {
        const cp = m.datos.archivos[p.a].c, cq = m.datos.archivos[q.a].c;
        const [p0, p1] = lado(p), [q0, q1] = lado(q);
        if (cp !== cq && Math.min(p1, q1) - Math.max(p0, q0) >= 1) return { p: p.id, letra: String.fromCharCode(65 + cq), d: (Math.max(p0, q0) + Math.min(p1, q1)) / 2 - p0 };
      }`);
    let par = await buscar();
    // A clock an earlier check left shifted: B is brought beside A on screen only (nothing is saved).
    const corrido = !par;
    if (corrido) {
      await en(`const a = m.datos.archivos.findIndex((f) => f.n === 'A001.mp4'); const b = m.datos.archivos.findIndex((f) => f.n === 'B001.mp4');
        const c = m.datos.archivos[b].c; window.__ajuste = [c, m.ajusteCam.get(c)];
        m.ajusteCam.set(c, (m.ajusteCam.get(c) ?? 0) + m.orden.t[a] + 1 - m.orden.t[b]); m.recalcular();`);
      par = await buscar();
    }
    expect(par).toBeTruthy();
    // Chosen as a click on it chooses it: selected, focused, and the playhead inside it where the other camera
    // rolls too (only the cameras rolling at the playhead are offered), so the viewer shows it.
    await en(
      'const q = m.datos.planos.find((x) => x.id === args[0]); m.sel = new Set([q.id]); m.foco = { id: q.id, cam: m.datos.archivos[q.a].c }; m.cabezal = op.geometria.posicion(m, q) + args[1]; v.bajoCabezal(); m.avisar();',
      par!.p,
      par!.d,
    );
    const boton = p.locator('#angulos.ver button', { hasText: par!.letra });
    await boton.waitFor();
    // The pins as they stand before the swap: the undo gives them back (none, unless a pin outlived its check).
    const pinesAntes = new Map(await en<[string, boolean][]>('return [...m.manual.entries()];'));
    const estado = (v: boolean | undefined) => (v === undefined ? 'libre' : v ? 'dentro' : 'fuera');
    /** The engine's pins of these pieces in the table the page holds, once no change of the page waits for one. */
    const fijados = (ids: string[]) =>
      en<string[] | string>('return m.tocados.size ? "pendientes" : args[0].map((id) => m.datos.planos.find((x) => x.id === id)?.fijado || "libre");', ids);
    /** The page's settle after a change has run (its rebuild began after `desde`, the queue is idle) and no engine is left on the event. */
    const asentado = async (desde: number) => {
      await expect.poll(async () => (await motor(desde)).some((a) => a[0] === 'armar') && !(await en<boolean>('return m.ui.confirmando;')), { timeout: 60_000 }).toBe(true);
      await expect.poll(() => motorEn(e.proyecto), { timeout: 60_000 }).toBe(false);
    };
    const desde = (await registro()).length;
    await boton.click();
    await expect.poll(aviso).toMatch(new RegExp(`^Entra Cámara ${par!.letra}`));
    const fijar = (await hasta(desde, 'fijar')).filter((x) => x[0] === 'fijar');
    expect(fijar).toHaveLength(1);
    const cambios = JSON.parse(fijar[0][fijar[0].indexOf('--cambios') + 1]) as { estado: string }[];
    expect(cambios.map((c) => c.estado).sort()).toEqual(['dentro', 'fuera']);
    // The swapped-in piece first, then the piece it replaced.
    const ids = await en<string[]>('return m.hist.at(-1).map((c) => c.id);');
    expect(ids).toHaveLength(2);
    await p.screenshot({ path: join(CAPTURAS, 'visor-angulo.png'), fullPage: true });
    // The rebuild's revision holds both pins (one the media job publishes meanwhile may not yet).
    await asentado(desde);
    await expect.poll(() => fijados(ids), { timeout: 60_000 }).toEqual(['dentro', 'fuera']);
    const otra = (await registro()).length;
    await en('m.deshacer();');
    const suelta = (await hasta(otra, 'fijar')).find((x) => x[0] === 'fijar')!;
    // Last change first: each piece's pin as it was before the swap.
    const devueltos = [...ids].reverse().map((id) => estado(pinesAntes.get(id)));
    expect((JSON.parse(suelta[suelta.indexOf('--cambios') + 1]) as { estado: string }[]).map((c) => c.estado), JSON.stringify([...pinesAntes])).toEqual(devueltos);
    await asentado(otra);
    await expect.poll(() => fijados([...ids].reverse()), { timeout: 60_000 }).toEqual(devueltos);
    if (corrido) await en('const [c, antes] = window.__ajuste; if (antes === undefined) m.ajusteCam.delete(c); else m.ajusteCam.set(c, antes); m.recalcular();');
  }, 120_000);

  test('clic derecho en el clip del discurso: el menú nativo, «Enlazar audio…» abre el diálogo y el tono no lo ubica; alinear a mano, usar, quitar; una grabación tardía se enlaza sola', async () => {
    const tono = join(e.raiz, 'Grabadora', 'ZOOM0002.WAV');
    const pieza = await en<{ id: string; a: number }>('const d = m.datos.planos.find((x) => x.h); return { id: d.id, a: d.a };');
    /** A right-click on the speech clip's piece on the timeline; answers the native popup's items. */
    const menu = async (desde: number) => {
      await en('m.sel = new Set(); m.avisar();');
      const punto = await en<{ x: number; y: number }>(
        'const q = m.datos.planos.find((x) => x.id === args[0]); const k = op.geometria.carril(m, q); const l = op.geometria.pistas(m).lista[k]; return { x: op.geometria.aX(m, op.geometria.posicion(m, q) + 1), y: l.y + l.alto / 2 };',
        pieza.id,
      );
      await p.locator('.m-lienzo').scrollIntoViewIfNeeded();
      const caja = (await p.locator('.m-lienzo').boundingBox())!;
      await p.mouse.click(caja.x + punto.x, caja.y + punto.y, { button: 'right' });
      await p.mouse.move(2, 2);
      let items: { id?: string; texto?: string; activo?: boolean }[] = [];
      await expect
        .poll(async () => {
          const menus = (await registro(desde)).filter((x) => x.nombre === 'menu/emergente');
          items = menus.length ? ((menus.at(-1)!.args as { items: typeof items }).items ?? []) : [];
          return items.length;
        })
        .toBeGreaterThan(0);
      return items;
    };
    const elegir = (items: { id?: string; texto?: string }[], texto: string) => prueba('evento', { evento: 'menu:elegido', carga: { id: items.find((i) => i.texto === texto)!.id } });
    const enlazado = () => en<string | null>('return op.enlaces.enlaceDe(m, args[0]) ?? null;', pieza.a);

    // A link left by an earlier check goes first, through the menu.
    if (await enlazado()) {
      const desde = (await registro()).length;
      await elegir(await menu(desde), es.quitarEnlace);
      const quitar = (await hasta(desde, 'enlazar-audio')).find((x) => x[0] === 'enlazar-audio')!;
      expect(quitar.some((a) => a.startsWith('--quitar='))).toBe(true);
      await expect.poll(enlazado, { timeout: 60_000 }).toBeNull();
      await expect.poll(() => motorEn(e.proyecto), { timeout: 60_000 }).toBe(false);
    }

    let desde = (await registro()).length;
    const items = await menu(desde);
    expect(items.map((i) => i.texto)).toEqual([es.deDiscursos.split('|')[0], es.enlazar.split('|')[0]]);
    await prueba('guion', { 'dialogo/abrir': [tono] });
    await elegir(items, es.enlazar.split('|')[0]);
    await expect.poll(async () => (await registro(desde)).some((x) => x.nombre === 'dialogo/abrir')).toBe(true);
    const dialogo = (await registro(desde)).find((x) => x.nombre === 'dialogo/abrir')!.args as { titulo: string; ruta?: string; filtros: { nombre: string; extensiones: string[] }[] };
    expect(dialogo.titulo).toBe(es.elegirAudio);
    expect(dialogo.filtros).toEqual([{ nombre: es.filtroAudio, extensiones: EXTENSIONES_AUDIO }]);
    expect(dialogo.ruta).toBe(join(e.raiz, 'Grabadora'));
    const busca = (await hasta(desde, 'enlazar-audio')).find((x) => x[0] === 'enlazar-audio')!;
    expect(busca).toEqual(expect.arrayContaining([`--archivo=${tono}`]));
    expect(busca.some((a) => a.startsWith('--clip='))).toBe(true);

    const banner = p.locator('#tlEnlace');
    await banner.waitFor({ timeout: 60_000 });
    await p.screenshot({ path: join(CAPTURAS, 'visor-enlace.png'), fullPage: true });
    const fallo = await en<{ error?: boolean }>('return m.enlaceFallido;');
    if (fallo.error) {
      // The search failed as a whole: another file is offered, and it reopens the dialog.
      expect(await banner.textContent()).toContain(textoDe(textosPara('es'), 'mesa.visor.enlace.error', 'ZOOM0002.WAV'));
      desde = (await registro()).length;
      await banner.getByRole('button', { name: es.enlace.otro }).click();
      await expect.poll(async () => (await registro(desde)).some((x) => x.nombre === 'dialogo/abrir')).toBe(true);
      return;
    }
    await banner.getByRole('button', { name: es.enlace.alinear }).click();
    const panel = p.locator('#visor .m-alinear');
    await panel.waitFor();
    const inicio = await en<{ cab: number; primera: number }>(
      'const q = m.datos.planos.filter((x) => x.a === args[0]).sort((x, y) => x.i - y.i)[0]; const b = op.geometria.sobreTiempo(m, m.cabezal); return { cab: b ? b.off : -1, primera: q.i };',
      pieza.a,
    );
    expect(inicio.cab).toBeCloseTo(inicio.primera + 1, 3);
    expect(await en<number>('return m.ui.vel;')).toBe(0);
    await p.keyboard.press('Shift+ArrowRight');
    const fps = await en<number>('return m.datos.archivos[args[0]].tec?.fps || 30;', pieza.a);
    const s = (10 / fps).toFixed(3).replace('.', ',');
    await expect.poll(() => panel.locator('.m-corrido').textContent()).toBe(`Corrido +10 cuadros (+${s} s)`);
    // The link button waits while aligning; the waveforms arrive (or the note says they could not be read).
    expect(await p.locator('#vDer .m-enlazar').isDisabled()).toBe(true);
    await expect.poll(() => panel.locator('.m-nota', { hasText: es.alinear.cargando }).count()).toBe(0);
    await p.screenshot({ path: join(CAPTURAS, 'visor-alinear.png'), fullPage: true });
    desde = (await registro()).length;
    const antes = await rev();
    await panel.getByRole('button', { name: es.alinear.usar }).click();
    const poner = (await hasta(desde, 'enlazar-audio')).find((x) => x[0] === 'enlazar-audio')!;
    expect(poner).toContain('--poner');
    await expect.poll(rev, { timeout: 60_000 }).toBeGreaterThan(antes);
    await expect.poll(() => en<boolean>('return m.datos.enlazados.some((x) => x.a === args[0] && x.modo === "a mano");', pieza.a)).toBe(true);
    await expect.poll(() => motorEn(e.proyecto), { timeout: 60_000 }).toBe(false);

    desde = (await registro()).length;
    await elegir(await menu(desde), es.quitarEnlace);
    expect((await hasta(desde, 'enlazar-audio')).find((x) => x[0] === 'enlazar-audio')!.some((a) => a.startsWith('--quitar='))).toBe(true);
    await expect.poll(enlazado, { timeout: 60_000 }).toBeNull();
    await expect.poll(() => motorEn(e.proyecto), { timeout: 60_000 }).toBe(false);

    // A recorder file of the same speech, 24 s late with room on both sides for the search, links itself.
    const tardia = join(propia, 'TARDIA.WAV');
    execFileSync('sox', [join(e.raiz, 'habla.wav'), tardia, 'pad', '25', '30']);
    desde = (await registro()).length;
    await prueba('guion', { 'dialogo/abrir': [tardia] });
    await elegir(await menu(desde), es.enlazar.split('|')[0]);
    expect((await hasta(desde, 'enlazar-audio')).find((x) => x[0] === 'enlazar-audio')).toEqual(expect.arrayContaining([`--archivo=${tardia}`]));
    // The toast's undo key is the platform's; the rest is the text itself.
    const enlazadoA = textoDe(textosPara('es'), 'mesa.toast.audioEnlazado', 1, 'TARDIA.WAV').replace('⌘', 'Ctrl+');
    await expect.poll(aviso, { timeout: 60_000 }).toBe(enlazadoA);
    await expect
      .poll(() => en<{ modo: string; ruta: string } | null>('const x = m.datos.enlazados.find((x) => x.a === args[0]); return x ? { modo: x.modo, ruta: x.ruta } : null;', pieza.a), { timeout: 60_000 })
      .toEqual({ modo: 'auto', ruta: tardia });
    await expect.poll(() => motorEn(e.proyecto), { timeout: 60_000 }).toBe(false);
    desde = (await registro()).length;
    await elegir(await menu(desde), es.quitarEnlace);
    await expect.poll(enlazado, { timeout: 60_000 }).toBeNull();
    await expect.poll(() => motorEn(e.proyecto), { timeout: 60_000 }).toBe(false);
  }, 300_000);
});
