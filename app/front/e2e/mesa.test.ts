// The workbench model on the real bridge and engine, over the run's workbench event: one model at the table's
// revision, a control change saved 700 ms later and rebuilt, an engine refusal taken back, a failed save kept.
import { chmodSync, readFileSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, inject, test } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { abrirNavegador } from './navegador.ts';
import { abrirPuente, type Puente } from './corvelle.ts';
import { motorEn, vion, type Evento } from './evento.ts';
import { leerMesa } from '../workbench/leer.ts';
import { decidirPlanos } from '../workbench/decidir.ts';
import { migrarControles, type Controles } from '../workbench/controles.ts';
import { textosPara } from '../texts/index.ts';

const datos = inject('evento');
const evento = datos ? (JSON.parse(datos) as Evento) : undefined;

/** A folder that refuses new files: immutable for root (who ignores modes), read-only for anyone else. */
function bloquear(dir: string, si: boolean): void {
  if (process.getuid?.() === 0) execFileSync('chattr', [si ? '+i' : '-i', dir]);
  else chmodSync(dir, si ? 0o555 : 0o755);
}

interface Llamada {
  tipo: string;
  args?: string[];
}

describe.skipIf(!evento)('la mesa sobre el evento de prueba', () => {
  const e = evento!;
  let navegador: Browser;
  let puente: Puente;
  let p: Page;
  const pedidos: string[] = [];
  const respuestas: { url: string; estado: number }[] = [];

  const registro = async (desde = 0): Promise<Llamada[]> => {
    const token = new URL(puente.pagina).hash.slice(1);
    return (await (await fetch(`${puente.origen}/${token}/__prueba/registro?desde=${desde}`)).json()) as Llamada[];
  };
  const motor = async (desde = 0) => (await registro(desde)).filter((x) => x.tipo === 'motor').map((x) => x.args ?? []);
  const rev = () => p.evaluate((dir) => (window as never as { __corvelle: { mesas: { get(d: string): { datos: { rev: number } } | undefined } } }).__corvelle.mesas.get(dir)?.datos.rev ?? 0, e.proyecto);
  const cambiar = (clave: string, valor: number) =>
    p.evaluate(
      ([dir, k, v]) => {
        const m = (window as never as { __corvelle: { mesas: { get(d: string): { aj: Record<string, number>; moverAjustes(a: unknown): void; anotarAjustes(): boolean } } } }).__corvelle.mesas.get(dir as string)!;
        m.moverAjustes({ ...m.aj, [k as string]: v });
        m.anotarAjustes();
      },
      [e.proyecto, clave, valor] as const,
    );
  /**
   * The event at rest after a change: the page's settle done (a table read while the change's rebuild waits shows
   * its pins over the cut before it), no engine on it, its thumbnails complete (a rebuild's new pieces get theirs
   * from the media job the page starts next, which publishes one more revision), and the page at the last one.
   */
  const reposo = async () => {
    await expect
      .poll(() => p.evaluate((dir) => { const m = (window as never as { __corvelle: { mesas: { get(d: string): { ui: { porAsentar?: unknown; confirmando: boolean } } } } }).__corvelle.mesas.get(dir)!; return !m.ui.porAsentar && !m.ui.confirmando; }, e.proyecto), { timeout: 60_000 })
      .toBe(true);
    await expect
      .poll(() => !motorEn(e.proyecto) && (vion(['estado', '--proyecto', e.proyecto]) as { miniaturas?: boolean }).miniaturas === true, { timeout: 60_000 })
      .toBe(true);
    await expect.poll(rev, { timeout: 30_000 }).toBe(leerMesa(vion(['mesa', '--proyecto', e.proyecto]))!.rev);
  };
  const aj = () =>
    p.evaluate((dir) => (window as never as { __corvelle: { mesas: { get(d: string): { aj: Controles; ui: { sinAsentar: boolean } } } } }).__corvelle.mesas.get(dir)!, e.proyecto).then((m) => m);

  beforeAll(async () => {
    // Another check of the event may have left a rebuild running: the table read here must be the last one.
    for (const hasta = Date.now() + 60_000; motorEn(e.proyecto) && Date.now() < hasta; ) await new Promise((r) => setTimeout(r, 250));
    puente = await abrirPuente();
    navegador = await abrirNavegador();
    const contexto = await navegador.newContext({ viewport: { width: 1280, height: 800 } });
    p = await contexto.newPage();
    p.on('request', (r) => pedidos.push(r.url()));
    p.on('response', (r) => respuestas.push({ url: r.url(), estado: r.status() }));
    // Every text drawn on the main canvas and its one-pixel-high fills (a waveform strip's flat line), since the last read.
    await p.addInitScript(() => {
      const w = window as never as { __pintado: { f: string; a: unknown[] }[] };
      w.__pintado = [];
      const proto = CanvasRenderingContext2D.prototype;
      const texto = proto.fillText;
      const rect = proto.fillRect;
      proto.fillText = function (this: CanvasRenderingContext2D, ...a: Parameters<typeof texto>) {
        if (this.canvas.classList.contains('m-lienzo')) w.__pintado.push({ f: 'fillText', a: [a[0]] });
        return texto.apply(this, a);
      };
      proto.fillRect = function (this: CanvasRenderingContext2D, ...a: Parameters<typeof rect>) {
        if (a[3] === 1 && this.canvas.classList.contains('m-lienzo')) w.__pintado.push({ f: 'fillRect', a });
        return rect.apply(this, a);
      };
    });
    await p.addInitScript(
      (dir) => localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'es', bienvenida: true, recorridoMesa: true, proyectos: [dir] })),
      e.proyecto,
    );
    await p.goto(puente.pagina);
    await p.getByRole('button', { name: 'Inicio' }).waitFor();
    await p.evaluate((dir) => (window as never as { __corvelle: { abrir(d: string): void } }).__corvelle.abrir(dir), e.proyecto);
    await p.locator('#app.mesa').waitFor({ timeout: 30_000 });
  });
  afterAll(async () => {
    await navegador?.close();
    await puente?.cerrar();
  });

  test('la tabla del evento pasa leerMesa y la regla, sin pines y con sus controles, da las piezas elegidas', () => {
    const m = leerMesa(vion(['mesa', '--proyecto', e.proyecto]))!;
    expect(m.archivos).toHaveLength(7);
    expect(m.discursos.filter((d) => d.estado === 'sugerido')).toHaveLength(1);
    const d = decidirPlanos(m, migrarControles<Controles>(m.ajustes), new Map(), (x) => x.i, (c) => typeof c === 'number', () => true);
    const dentro = [...d.el].filter(([, v]) => v).map(([id]) => id).sort();
    expect(dentro).toEqual(m.planos.filter((x) => x.e).map((x) => x.id).sort());
    expect(dentro.length).toBeGreaterThan(0);
  });

  test('abrir el proyecto hace un modelo a la revisión de la tabla', async () => {
    // Opening reads the table once; the media job the opening starts may publish later revisions, each read again.
    expect((await motor()).filter((a) => a[0] === 'mesa').length).toBeGreaterThanOrEqual(1);
    await expect.poll(() => motorEn(e.proyecto), { timeout: 60_000 }).toBe(false);
    const publicada = leerMesa(vion(['mesa', '--proyecto', e.proyecto]))!.rev;
    await expect.poll(rev).toBe(publicada);
    expect(await p.evaluate(() => (window as never as { __corvelle: { mesas: { modelos: Map<string, unknown> } } }).__corvelle.mesas.modelos.size)).toBe(1);
  });

  test('las miniaturas del evento se piden al servidor de medios como rebanadas del paquete', async () => {
    const esperadas = leerMesa(vion(['mesa', '--proyecto', e.proyecto]))!.planos.filter((x) => x.m).length;
    expect(esperadas).toBeGreaterThan(0);
    await expect
      .poll(() => pedidos.filter((u) => u.startsWith(puente.medios) && /hoja-1\.mjpeg\?r=\d+-\d+$/.test(decodeURIComponent(u))).length, { timeout: 15_000 })
      .toBeGreaterThan(0);
  });

  test('mov 0.2: 700 ms después un ajustes y un armar --rapido; la revisión siguiente trae los controles', async () => {
    const antes = await rev();
    const desde = (await registro()).length;
    const t0 = Date.now();
    await cambiar('mov', 0.2);
    await expect.poll(async () => (await motor(desde)).some((a) => a[0] === 'armar'), { timeout: 30_000 }).toBe(true);
    const llamadas = await motor(desde);
    const ajustes = llamadas.filter((a) => a[0] === 'ajustes');
    expect(ajustes).toHaveLength(1);
    expect(Date.now() - t0).toBeGreaterThanOrEqual(700);
    expect(ajustes[0].slice(0, 5)).toEqual(['ajustes', '--proyecto', e.proyecto, '--mov', '0.2']);
    const armar = llamadas.findIndex((a) => a[0] === 'armar');
    expect(llamadas.findIndex((a) => a[0] === 'ajustes')).toBeLessThan(armar);
    expect(llamadas[armar]).toEqual(expect.arrayContaining(['armar', '--proyecto', e.proyecto, '--rapido']));
    await expect.poll(rev, { timeout: 60_000 }).toBeGreaterThan(antes);
    // A table read before the rebuild ends carries the old cut's controls: the one at rest is the rebuild's.
    await reposo();
    const publicados = await p.evaluate((dir) => (window as never as { __corvelle: { mesas: { get(d: string): { datos: { ajustes: Controles } } } } }).__corvelle.mesas.get(dir).datos.ajustes, e.proyecto);
    expect(publicados.mov).toBe(0.2);
  });

  test('el pincel que quita sobre las piezas elegidas: un fijar de todas fuera, ajustes y un armar; la revisión siguiente las trae fijadas; deshacer las suelta', async () => {
    type M = { t0: number; pxs: number; herr: string; cam?: unknown; tocados: Set<string>; dec: { el: Map<string, boolean> }; pos: Map<string, { x: number; aa: number }>; datos: { rev: number; planos: { id: string; i: number; f: number; fijado?: string }[] }; deshacer(): void };
    const modelo = `window.__corvelle.mesas.get(${JSON.stringify(e.proyecto)})`;
    // The gesture is placed from the view's scale and the pieces' places: both must have come to rest (the media
    // job a rebuild starts publishes one more revision, and the view eases towards each revision's layout).
    await reposo();
    await expect
      .poll(() => p.evaluate((expr) => { const m = (0, eval)(expr) as M; return !m.cam && [...m.pos.values()].every((q) => q.aa === 0 || q.aa === 1); }, modelo))
      .toBe(true);
    const caja = (await p.locator('.m-lienzo').boundingBox())!;
    const info = await p.evaluate((expr) => {
      const m = (0, eval)(expr) as M;
      m.herr = 'quitar';
      // Every chosen piece but the last: a cut left with nothing is refused by the build.
      const dentro = m.datos.planos.filter((x) => m.dec.el.get(x.id)).sort((a, b) => m.pos.get(a.id)!.x - m.pos.get(b.id)!.x);
      const todas = dentro.map((x) => x.id);
      const ultimo = dentro.pop()!;
      return { t0: m.t0, pxs: m.pxs, todas, ids: dentro.map((x) => x.id), desde: Math.min(...dentro.map((x) => m.pos.get(x.id)!.x)), hasta: m.pos.get(ultimo.id)!.x };
    }, modelo);
    expect(info.ids.length).toBeGreaterThan(0);
    // The canvas's CSS pixels are the model's.
    const aPagina = (t: number) => caja.x + 186 + (t - info.t0) * info.pxs;
    const y = caja.y + 60;
    const antes = await rev();
    const desde = (await registro()).length;
    await p.mouse.move(aPagina(info.desde) + 2, y);
    await p.mouse.down();
    await p.mouse.move(aPagina(info.hasta) - 2, y, { steps: 60 });
    await p.mouse.up();
    await expect.poll(async () => (await motor(desde)).some((a) => a[0] === 'armar'), { timeout: 30_000 }).toBe(true);
    const llamadas = await motor(desde);
    const fijar = llamadas.filter((a) => a[0] === 'fijar');
    expect(fijar).toHaveLength(1);
    const cambios = JSON.parse(fijar[0][fijar[0].indexOf('--cambios') + 1]) as { estado: string }[];
    expect(cambios.map((c) => c.estado)).toEqual(info.ids.map(() => 'fuera'));
    expect(llamadas.findIndex((a) => a[0] === 'fijar')).toBeLessThan(llamadas.findIndex((a) => a[0] === 'armar'));
    await expect.poll(rev, { timeout: 60_000 }).toBeGreaterThan(antes);
    // A revision the media job publishes meanwhile was made before the pins: the one after the rebuild has them.
    const fijadas = () =>
      p.evaluate((expr) => {
        const m = (0, eval)(expr) as M;
        return { tocados: m.tocados.size, fijados: m.datos.planos.filter((x) => x.fijado === 'fuera').map((x) => x.id).sort() };
      }, modelo);
    await expect.poll(fijadas, { timeout: 60_000 }).toEqual({ tocados: 0, fijados: [...info.ids].sort() });
    const otra = (await registro()).length;
    const revSoltada = await rev();
    await p.evaluate((expr) => ((0, eval)(expr) as M).deshacer(), modelo);
    await expect.poll(async () => (await motor(otra)).some((a) => a[0] === 'fijar'), { timeout: 30_000 }).toBe(true);
    const suelta = (await motor(otra)).find((a) => a[0] === 'fijar')!;
    expect((JSON.parse(suelta[suelta.indexOf('--cambios') + 1]) as { estado: string }[]).every((c) => c.estado === 'libre')).toBe(true);
    await p.evaluate((expr) => (((0, eval)(expr) as M).herr = 'sel'), modelo);
    await expect.poll(rev, { timeout: 60_000 }).toBeGreaterThan(revSoltada);
    await expect.poll(fijadas, { timeout: 60_000 }).toEqual({ tocados: 0, fijados: [] });
    // A table read in the settle's delay already shows the pins released, over the cut that still leaves the pieces
    // out: the undo's rebuild brings them back in.
    await expect.poll(async () => (await motor(otra)).some((a) => a[0] === 'armar'), { timeout: 30_000 }).toBe(true);
    await reposo();
    const elegidas = await p.evaluate((expr) => { const m = (0, eval)(expr) as M; return m.datos.planos.filter((x) => m.dec.el.get(x.id)).map((x) => x.id).sort(); }, modelo);
    expect(elegidas).toEqual([...info.todas].sort());
  }, 120_000);

  type Vivo = {
    vista: string;
    pxs: number;
    manual: Map<string, boolean>;
    tocados: Set<string>;
    dec: { el: Map<string, boolean> };
    datos: { rev: number; archivos: { ruta: string; onda?: string | null }[]; planos: { id: string; a: number; i: number; f: number; h?: boolean; fijado?: string }[] };
    avisar(): void;
    aplicar(ids: string[], v: boolean | undefined): unknown;
  };
  const modeloExpr = () => `window.__corvelle.mesas.get(${JSON.stringify(e.proyecto)})`;
  const pintado = () => p.evaluate(() => (window as never as { __pintado: { f: string; a: unknown[] }[] }).__pintado);
  const limpiarPintado = () => p.evaluate(() => void ((window as never as { __pintado: unknown[] }).__pintado.length = 0));
  /** Two frames of the page: whatever a notification asked to paint has been painted. */
  const dosCuadros = () => p.evaluate(() => new Promise<void>((r) => requestAnimationFrame(() => requestAnimationFrame(() => r()))));

  test('las cinco vistas sobre el puente: cada una pinta el nombre de su secuencia', async () => {
    const t = textosPara('es').mesa.lienzo;
    for (const v of ['hora', 'completa', 'seleccionados', 'rechazados', 'cambios'] as const) {
      const esperado = v === 'hora' ? `${t.relojes} ▾` : t.secuencia[v];
      await limpiarPintado();
      await p.evaluate(
        ([expr, vista]) => {
          const m = (0, eval)(expr) as Vivo;
          m.vista = vista;
          m.avisar();
        },
        [modeloExpr(), v] as const,
      );
      await expect.poll(async () => (await pintado()).filter((x) => x.f === 'fillText').map((x) => x.a[0]), { timeout: 10_000 }).toContain(esperado);
    }
    await p.evaluate((expr) => {
      const m = (0, eval)(expr) as Vivo;
      m.vista = 'completa';
      m.avisar();
    }, modeloExpr());
  });

  test('la onda de un archivo en una rebanada de un paquete que falta: un 404, la línea plana y ningún pedido más en 30 s', async () => {
    await p.evaluate((expr) => {
      const m = (0, eval)(expr) as Vivo;
      const h = m.datos.planos.find((x) => x.h)!;
      m.datos.archivos[h.a].onda = 'ondas/falta.bin#0-4096';
      m.avisar();
    }, modeloExpr());
    const deLaOnda = () => respuestas.filter((r) => r.url.startsWith(puente.medios) && decodeURIComponent(r.url).includes('ondas/falta.bin?r=0-4096'));
    await expect.poll(() => deLaOnda().length, { timeout: 15_000 }).toBe(1);
    expect(deLaOnda()[0].estado).toBe(404);
    // The failure repaints; later frames draw the flat line and ask nothing more.
    for (let k = 0; k < 5; k++) {
      await limpiarPintado();
      await p.evaluate((expr) => ((0, eval)(expr) as Vivo).avisar(), modeloExpr());
      await dosCuadros();
    }
    // Under load a frame may pass unpainted: the flat line is looked for over later frames too.
    // The piece's width is read again each time: a table or a zoom that came in meanwhile may have moved it.
    const planas = async () => {
      await limpiarPintado();
      const ancho = await p.evaluate((expr) => {
        const m = (0, eval)(expr) as Vivo;
        const h = m.datos.planos.find((x) => x.h)!;
        m.avisar();
        return (h.f - h.i) * m.pxs;
      }, modeloExpr());
      await dosCuadros();
      return (await pintado()).filter((x) => x.f === 'fillRect' && Math.abs((x.a[2] as number) - ancho) < 0.01).length;
    };
    await expect.poll(planas, { timeout: 15_000 }).toBeGreaterThan(0);
    expect(pedidos.filter((u) => decodeURIComponent(u).includes('ondas/falta.bin'))).toHaveLength(1);
    await p.evaluate((expr) => {
      const m = (0, eval)(expr) as Vivo;
      const h = m.datos.planos.find((x) => x.h)!;
      m.datos.archivos[h.a].onda = null;
      m.avisar();
    }, modeloExpr());
  });

  test('rescates.json ilegible: el pin vuelve rescates_ilegibles, ese archivo muestra los pines del motor, los de otro quedan, el archivo intacto', async () => {
    const archivo = join(e.proyecto, 'rescates.json');
    const elegir = () =>
      p.evaluate((expr) => {
        const m = (0, eval)(expr) as Vivo;
        const dentro = m.datos.planos.filter((x) => m.dec.el.get(x.id) && !x.h);
        const x = dentro[0];
        const y = dentro.find((d) => d.a !== x.a)!;
        return { x: x.id, y: y.id };
      }, modeloExpr());
    const { x, y } = await elegir();
    const antes = await rev();
    const desde = (await registro()).length;
    await p.evaluate(([expr, id]) => ((0, eval)(expr) as Vivo).aplicar([id], false), [modeloExpr(), x] as const);
    await expect.poll(async () => (await motor(desde)).some((a) => a[0] === 'armar'), { timeout: 30_000 }).toBe(true);
    await expect.poll(rev, { timeout: 60_000 }).toBeGreaterThan(antes);
    // The media job's revision may come first: the rebuild's shows the pin as the engine's.
    const fijado = () =>
      p.evaluate(([expr, id]) => {
        const m = (0, eval)(expr) as Vivo;
        return { fijado: m.datos.planos.find((q) => q.id === id)?.fijado ?? null, tocado: m.tocados.has(id) };
      }, [modeloExpr(), x] as const);
    await expect.poll(fijado, { timeout: 60_000 }).toEqual({ fijado: 'fuera', tocado: false });
    // A revision published while the file is broken would show no pins at all: none may come after this point.
    await reposo();
    const validos = readFileSync(archivo);
    const roto = Buffer.from('{"version": 1, "rescates": [');
    writeFileSync(archivo, roto);
    try {
      const otra = (await registro()).length;
      await p.evaluate(([expr, id]) => ((0, eval)(expr) as Vivo).aplicar([id], false), [modeloExpr(), y] as const);
      await expect.poll(() => p.locator('#toast').textContent(), { timeout: 30_000 }).toMatch(
        /^Ese cambio no se aplicó\. (No pudimos leer la lista de fragmentos|We couldn't read the list of fragments)/,
      );
      expect((await motor(otra)).filter((a) => a[0] === 'fijar')).toHaveLength(1);
      const estado = await p.evaluate(
        ([expr, a, b]) => {
          const m = (0, eval)(expr) as Vivo;
          return { x: m.manual.get(a), y: m.manual.has(b), yTocado: m.tocados.has(b), yDentro: m.dec.el.get(b) };
        },
        [modeloExpr(), x, y] as const,
      );
      expect(estado).toEqual({ x: false, y: false, yTocado: false, yDentro: true });
      expect(readFileSync(archivo)).toEqual(roto);
    } finally {
      writeFileSync(archivo, validos);
    }
    const suelta = (await registro()).length;
    await p.evaluate(([expr, id]) => ((0, eval)(expr) as Vivo).aplicar([id], undefined), [modeloExpr(), x] as const);
    await expect.poll(async () => (await motor(suelta)).some((a) => a[0] === 'armar'), { timeout: 30_000 }).toBe(true);
    await expect.poll(fijado, { timeout: 60_000 }).toEqual({ fijado: null, tocado: false });
  }, 150_000);

  test('las teclas: V, B, Shift+B, Alt+B, H, Z eligen su herramienta; F el seguimiento; Tab recorre las vistas; 2 oculta la cámara B', async () => {
    const leer = () =>
      p.evaluate((dir) => {
        const m = (window as never as { __corvelle: { mesas: { get(d: string): { herr: string; vista: string; ui: { seguir: boolean }; ocultas: Set<number> } } } }).__corvelle.mesas.get(dir);
        return { herr: m.herr, vista: m.vista, seguir: m.ui.seguir, ocultas: [...m.ocultas] };
      }, e.proyecto);
    await p.locator('.m-lienzo').hover();
    for (const [tecla, herr] of [['v', 'sel'], ['b', 'maestro'], ['Shift+B', 'sumar'], ['Alt+b', 'quitar'], ['h', 'mano'], ['z', 'zoom'], ['v', 'sel']] as const) {
      await p.keyboard.press(tecla);
      await expect.poll(async () => (await leer()).herr).toBe(herr);
    }
    const antes = await leer();
    await p.keyboard.press('f');
    await expect.poll(async () => (await leer()).seguir).toBe(!antes.seguir);
    await p.keyboard.press('f');
    await p.keyboard.press('Tab');
    await expect.poll(async () => (await leer()).vista).toBe('seleccionados');
    await p.keyboard.press('Shift+Tab');
    await expect.poll(async () => (await leer()).vista).toBe('completa');
    await p.keyboard.press('2');
    await expect.poll(async () => (await leer()).ocultas).toEqual([1]);
    await expect.poll(() => p.locator('#toast').textContent()).toMatch(/^Ocultaste Cámara B:/);
    await p.keyboard.press('2');
    await expect.poll(async () => (await leer()).ocultas).toEqual([]);
  });

  test('mov 1.5 vuelve ajustes_invalidos: vuelven los publicados, el aviso rechazado y ajustes.json sin tocar', async () => {
    const archivo = join(e.proyecto, 'ajustes.json');
    const bytes = readFileSync(archivo);
    await cambiar('mov', 1.5);
    await expect.poll(async () => (await aj()).aj.mov, { timeout: 30_000 }).toBe(0.2);
    await expect.poll(() => p.locator('#toast').textContent(), { timeout: 10_000 }).toMatch(/^Ese cambio no se aplicó\. \S/);
    expect(readFileSync(archivo)).toEqual(bytes);
  });

  test('una carpeta del proyecto que no deja escribir: sinAsentar y los controles quedan; al soltarla, el próximo cambio guarda', async () => {
    // A folder in place of ajustes.json is no failure: the engine moves it aside and saves.
    const archivo = join(e.proyecto, 'ajustes.json');
    bloquear(e.proyecto, true);
    try {
      await cambiar('mov', 0.3);
      await expect.poll(async () => (await aj()).ui.sinAsentar, { timeout: 30_000 }).toBe(true);
      expect((await aj()).aj.mov).toBe(0.3);
      await expect.poll(() => p.locator('#toast').textContent(), { timeout: 10_000 }).toBe(
        'No se pudo aplicar el cambio al corte. Se reintenta al soltar de nuevo.',
      );
    } finally {
      bloquear(e.proyecto, false);
    }
    await cambiar('mov', 0.25);
    await expect.poll(async () => (await aj()).ui.sinAsentar, { timeout: 60_000 }).toBe(false);
    expect(JSON.parse(readFileSync(archivo, 'utf8')).controles.mov).toBe(0.25);
  }, 150_000);
});
