// Speeches, camera clocks, linked audio and the workbench memory on the real bridge and engine, over the run's
// workbench event: what each operation sends, what the next revision brings back, and a same-port restart.
import { cpSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, inject, test } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { abrirNavegador } from './navegador.ts';
import { abrirPuente, nuevaCasa, quitarCasa, type Puente } from './corvelle.ts';
import { motorEn, vion, type Evento } from './evento.ts';
import { textoDe, textosPara } from '../texts/index.ts';
import { ICONOS } from '../workbench/pintar.ts';
import { leerMesa } from '../workbench/leer.ts';
import { enMesa, enReposo } from './enMesa.ts';

const datos = inject('evento');
const evento = datos ? (JSON.parse(datos) as Evento) : undefined;

interface Llamada {
  tipo: string;
  args?: string[];
}

/** What a test reads and drives of the page's model; every call goes through `window.__corvelle`. */
type Pagina = Window & {
  __corvelle: {
    mesas: { get(d: string): Record<string, never> & { avisar(): void } };
    mesa: Record<string, Record<string, (...a: unknown[]) => unknown>>;
    abrir(d: string): void;
  };
  __pintado: { f: string; a: unknown[] }[];
};

/** Records the main canvas' texts and the drawings of its stroked or filled paths (by their path data). */
function grabador(): void {
  const w = window as never as Pagina;
  w.__pintado = [];
  const datos = new WeakMap<Path2D, string>();
  const Original = window.Path2D;
  window.Path2D = class extends Original {
    constructor(d?: string | Path2D) {
      super(d as string);
      if (typeof d === 'string') datos.set(this, d);
    }
  } as typeof Path2D;
  const proto = CanvasRenderingContext2D.prototype;
  const texto = proto.fillText;
  proto.fillText = function (this: CanvasRenderingContext2D, ...a: Parameters<typeof texto>) {
    if (this.canvas.classList.contains('m-lienzo')) w.__pintado.push({ f: 'fillText', a: [a[0]] });
    return texto.apply(this, a);
  };
  for (const f of ['stroke', 'fill'] as const) {
    const original = proto[f] as (this: CanvasRenderingContext2D, ...a: unknown[]) => void;
    (proto as unknown as Record<string, unknown>)[f] = function (this: CanvasRenderingContext2D, ...a: unknown[]) {
      const d = a[0] instanceof Original ? datos.get(a[0]) : undefined;
      if (d && this.canvas.classList.contains('m-lienzo')) w.__pintado.push({ f: 'camino', a: [d] });
      return original.apply(this, a);
    };
  }
}

describe.skipIf(!evento)('discursos, relojes, enlaces y memoria de la mesa sobre el evento de prueba', () => {
  const e = evento!;
  let casa: string | undefined;
  let navegador: Browser;
  let contexto: BrowserContext;
  let puente: Puente;
  let p: Page;
  /** The project the helpers read: the event's, or a copy of it. */
  let dir = evento?.proyecto ?? '';
  let copia = '';

  const registro = async (desde = 0): Promise<Llamada[]> => {
    const token = new URL(puente.pagina).hash.slice(1);
    return (await (await fetch(`${puente.origen}/${token}/__prueba/registro?desde=${desde}`)).json()) as Llamada[];
  };
  const motor = async (desde = 0) => (await registro(desde)).filter((x) => x.tipo === 'motor').map((x) => x.args ?? []);
  // Each check starts at rest (below), so nothing of an earlier one is queued ahead of the order waited for.
  const hasta = async (desde: number, orden: string) => {
    await expect.poll(async () => (await motor(desde)).some((a) => a[0] === orden), { timeout: 120_000 }).toBe(true);
    return motor(desde);
  };
  const en = enMesa(() => p, () => dir);
  const rev = () => en<number>('return m ? m.datos.rev : 0;');
  const pintado = () => p.evaluate(() => (window as never as Pagina).__pintado);
  const repintar = async () => {
    await p.evaluate(() => void ((window as never as Pagina).__pintado.length = 0));
    await en('m.avisar();');
    await p.evaluate(() => new Promise<void>((r) => requestAnimationFrame(() => requestAnimationFrame(() => r()))));
    return pintado();
  };
  const aviso = () => p.locator('#toast').textContent();
  const es = textosPara('es');

  async function abrir(): Promise<void> {
    p = await contexto.newPage();
    await p.addInitScript(grabador);
    await p.goto(puente.pagina);
    await p.getByRole('button', { name: 'Inicio' }).waitFor();
    await p.evaluate((dir) => (window as never as Pagina).__corvelle.abrir(dir), e.proyecto);
    await p.locator('#app.mesa').waitFor({ timeout: 30_000 });
    await p.waitForFunction(() => !!(window as never as Pagina).__corvelle.mesa);
  }

  beforeAll(async () => {
    // A copy of the project, listed beside it, for the check that changes its cameras; it reads the same media.
    copia = join(mkdtempSync(join(tmpdir(), 'corvelle-copia-')), 'Evento');
    // With its files' times: a copy that dates them anew may have its hand edits newer than its cut, which the
    // page rebuilds on open (a job on the copy when the check changes its cameras).
    cpSync(e.proyecto, copia, { recursive: true, preserveTimestamps: true });
    casa = nuevaCasa();
    puente = await abrirPuente([], casa);
    navegador = await abrirNavegador();
    // Tall enough for the whole least host: the summary, then both canvases.
    contexto = await navegador.newContext({ viewport: { width: 1280, height: 1100 } });
    await contexto.addInitScript(
      (dirs) => {
        if (!localStorage.getItem('vion.prefs')) localStorage.setItem('vion.prefs', JSON.stringify({ idioma: 'es', bienvenida: true, recorridoMesa: true, proyectos: dirs }));
      },
      [e.proyecto, copia],
    );
    await abrir();
  });
  // What an earlier check set off (its undo's rebuild, the media job's tables) has landed before the next acts.
  beforeEach(() => enReposo(en, e.proyecto, () => p));
  afterAll(async () => {
    // The event is shared with the other checks: leave no rebuild of ours running.
    if (p && !p.isClosed() && dir) {
      dir = e.proyecto;
      const hasta = Date.now() + 60_000;
      while (Date.now() < hasta && (motorEn(e.proyecto) || (await rev()) !== (leerMesa(vion(['mesa', '--proyecto', e.proyecto]))?.rev ?? -1))) await p.waitForTimeout(250);
    }
    await navegador?.close();
    await puente?.cerrar();
    if (casa) await quitarCasa(casa);
    if (copia) rmSync(dirname(copia), { recursive: true, force: true });
  });

  test('la cámara A como la de hora: reloj --hora 0', async () => {
    const desde = (await registro()).length;
    const antes = await rev();
    await en('op.relojes.elegirHora(m, 0);');
    const llamadas = await hasta(desde, 'armar');
    expect(llamadas.find((a) => a[0] === 'reloj')).toEqual(expect.arrayContaining(['--hora', '0']));
    await expect.poll(rev, { timeout: 60_000 }).toBeGreaterThan(antes);
    expect(await en<number>('return m.datos.camara_hora;')).toBe(0);
  });

  test('la fila de discurso decidida sí: decidir-discursos con su ruta en verdadero y un armar --rapido; la revisión siguiente la trae sí, sin ¿DISCURSO?', async () => {
    const fila = await en<{ id: string; vfs: string[]; estado: string }>('return m.datos.discursos.find((d) => d.estado === "sugerido");');
    expect(fila).toBeTruthy();
    expect((await repintar()).some((x) => x.f === 'fillText' && x.a[0] === es.mesa.lienzo.dudaDiscurso)).toBe(true);
    const antes = await rev();
    const desde = (await registro()).length;
    await en('op.discursos.decidirDiscurso(m, args[0], true);', fila.id);
    const llamadas = await hasta(desde, 'armar');
    const decidir = llamadas.find((a) => a[0] === 'decidir-discursos')!;
    expect(JSON.parse(decidir[decidir.indexOf('--decisiones') + 1])).toEqual(Object.fromEntries(fila.vfs.map((v) => [v, true])));
    expect(llamadas.findIndex((a) => a[0] === 'decidir-discursos')).toBeLessThan(llamadas.findIndex((a) => a[0] === 'armar'));
    expect(llamadas.find((a) => a[0] === 'armar')).toContain('--rapido');
    expect(llamadas.filter((a) => a[0] === 'ajustes').length).toBeLessThanOrEqual(1);
    await expect.poll(rev, { timeout: 60_000 }).toBeGreaterThan(antes);
    // A revision the media job publishes meanwhile may come first: the rebuild's brings the decision.
    const decidida = () => en<{ estado: string; tocados: number }>('return { estado: m.datos.discursos.find((d) => d.id === args[0]).estado, tocados: m.discTocados.size };', fila.id);
    await expect.poll(decidida, { timeout: 60_000 }).toEqual({ estado: 'si', tocados: 0 });
    expect((await repintar()).some((x) => x.f === 'fillText' && x.a[0] === es.mesa.lienzo.dudaDiscurso)).toBe(false);
    // Undone, the row awaits review again (as the other checks of the event expect).
    const otra = (await registro()).length;
    await en('m.deshacer();');
    const vuelta = (await hasta(otra, 'decidir-discursos')).find((a) => a[0] === 'decidir-discursos')!;
    expect(JSON.parse(vuelta[vuelta.indexOf('--decisiones') + 1])).toEqual(Object.fromEntries(fila.vfs.map((v) => [v, null])));
    await expect.poll(() => en<string>('return m.datos.discursos.find((d) => d.id === args[0]).estado + (m.discTocados.size ? "*" : "");', fila.id), { timeout: 60_000 }).toBe('sugerido');
  }, 120_000);

  test('Alt-arrastrar la pista de B en hora: la corre en vivo con su tip, al soltar reloj --camara 1 --corr y armar; vuelve manual con auto_corr; deshacer la suelta; en A sólo relojDeHora', async () => {
    await en('m.vista = "hora"; m.avisar();');
    await p.locator('.m-lienzo').scrollIntoViewIfNeeded();
    const caja = (await p.locator('.m-lienzo').boundingBox())!;
    const lanes = await en<{ cam?: number; y: number; alto: number }[]>('return op.geometria.pistas(m).lista.map((l) => ({ cam: l.cam, y: l.y, alto: l.alto }));');
    const yDe = (c: number) => {
      const l = lanes.find((x) => x.cam === c)!;
      return caja.y + l.y + l.alto / 2;
    };
    // The canvas's CSS pixels are the model's.
    const xDe = (x: number) => caja.x + x;
    const bAntes = await en<number>('return m.corrimiento(1);');
    // Where the drag below leaves B's shift: its start plus the 100 px moved, on B's nearest whole frame, to the ms.
    const llegada = await en<number>('const fps = op.relojes.fpsDe(m, 1); return Math.round((Math.round(((m.ajusteCam.get(1) ?? 0) + 100 / m.pxs) * fps) / fps) * 1000) / 1000;');
    const antes = await rev();
    const desde = (await registro()).length;
    // Where B's first file starts on the real-time layout, and B's shift over its engine base.
    const lugarB = 'const a = m.datos.archivos.findIndex((f) => f.c === 1 && f.estado === "listo"); return { inicio: m.orden.t[a], ajuste: m.ajusteCam.get(1) };';
    let movida = { corr: 0, corrimiento: 0 };
    let lugar = { inicio: 0, ajuste: 0 };
    await p.keyboard.down('Alt');
    try {
      await p.mouse.move(xDe(500), yDe(1));
      await p.mouse.down();
      await p.mouse.move(xDe(600), yDe(1), { steps: 10 });
      await expect.poll(() => en<number>('return m.corrimiento(1);')).not.toBe(bAntes);
      // The browser hands the page its moves at its own frames: the last one is in before the place is read.
      await expect.poll(() => en<number>('return m.ajusteCam.get(1);')).toBeCloseTo(llegada, 6);
      await expect.poll(() => p.locator('.m-tip-pieza').textContent()).toMatch(/^Cámara B, reloj [+−]\d+:\d\d,\d\d$/);
      // Read at the drop's place before the drop: once dropped, the rebuild may land before any later read and
      // fold the shift into the engine's times.
      movida = await en<{ corr: number; corrimiento: number }>('return { corr: op.relojes.correccionAGuardar(m, 1, 0), corrimiento: m.corrimiento(1) };');
      lugar = await en<{ inicio: number; ajuste: number }>(lugarB);
      await p.mouse.up();
    } finally {
      await p.keyboard.up('Alt');
    }
    expect(movida.corrimiento).not.toBeCloseTo(bAntes, 3);
    const llamadas = await hasta(desde, 'armar');
    const reloj = llamadas.find((a) => a[0] === 'reloj')!;
    expect(reloj).toEqual(expect.arrayContaining(['--camara', '1', '--corr']));
    expect(Number(reloj[reloj.indexOf('--corr') + 1])).toBeCloseTo(movida.corr, 4);
    expect(llamadas.findIndex((a) => a[0] === 'reloj')).toBeLessThan(llamadas.findIndex((a) => a[0] === 'armar'));
    await expect.poll(async () => (await rev()) > antes && (await en<string>('return m.datos.camaras[1].reloj?.metodo;')), { timeout: 60_000 }).toBe('manual');
    const b = await en<{ metodo: string; auto: unknown; corrimiento: number }>('const r = m.datos.camaras[1].reloj; return { metodo: r.metodo, auto: r.auto_corr, corrimiento: m.corrimiento(1) };');
    expect(typeof b.auto).toBe('number');
    // The engine's times now hold the correction: the layout shift is back to 0 and the files stay where they were moved.
    expect(b.corrimiento).toBeCloseTo(0, 3);
    const despues = await en<{ inicio: number; ajuste: number }>(lugarB);
    expect(despues.ajuste).toBeCloseTo(lugar.ajuste, 3);
    expect(despues.inicio).toBeCloseTo(lugar.inicio, 2);

    const otra = (await registro()).length;
    await en('m.deshacer();');
    const revSuelta = await rev();
    const suelta = (await hasta(otra, 'reloj')).find((a) => a[0] === 'reloj')!;
    expect(suelta).toEqual(expect.arrayContaining(['--camara', '1', '--libre']));
    await expect.poll(rev, { timeout: 60_000 }).toBeGreaterThan(revSuelta);

    const n = await p.locator('#toast').getAttribute('data-n');
    await p.keyboard.down('Alt');
    try {
      await p.mouse.move(xDe(500), yDe(0));
      await p.mouse.down();
      await p.mouse.move(xDe(560), yDe(0), { steps: 5 });
      await p.mouse.up();
    } finally {
      await p.keyboard.up('Alt');
    }
    await expect.poll(() => p.locator('#toast').getAttribute('data-n')).not.toBe(n);
    expect(await aviso()).toBe(textoDe(es, 'mesa.toast.relojDeHora', 'Cámara A'));
    // Nothing of this check left in the page's queue for the next one.
    await expect.poll(() => en<boolean>('return m.ui.confirmando'), { timeout: 60_000 }).toBe(false);
    await en('m.vista = "completa"; m.avisar();');
  }, 150_000);

  test('el clip del discurso buscado en el tono falla y abre la alineación a mano; +10 cuadros y usar mandan --poner a mano; la revisión lo trae y se dibuja la mano', async () => {
    // A search waits for no rebuild: the previous check's may still run.
    await expect.poll(() => motorEn(e.proyecto), { timeout: 60_000 }).toBe(false);
    const info = await en<{ a: number; tono: string }>(
      'const d = m.datos.planos.find((x) => x.h); return { a: d.a, tono: args[0] };',
      join(e.raiz, 'Grabadora', 'ZOOM0002.WAV'),
    );
    await en('return op.enlaces.buscarYEnlazar(m, [args[0]], args[1]);', info.a, info.tono);
    const fallido = await en<{ clips?: { a: number; motivo: string }[]; error?: boolean }>('return m.enlaceFallido;');
    if (fallido.clips) expect(fallido.clips.map((x) => x.a)).toEqual([info.a]);
    else expect(fallido.error).toBe(true);
    const al = await en<{ a: number; pos: number; fps: number } | undefined>('const x = op.enlaces.alinearAMano(m); return x && { a: x.a, pos: x.pos, fps: m.datos.archivos[x.a].tec?.fps || 30 };');
    expect(al?.a).toBe(info.a);
    const antes = await rev();
    const desde = (await registro()).length;
    await en('op.enlaces.empujar(m, 10); return op.enlaces.usarAlineacion(m);');
    // The waveforms the alignment asked for go as an enlazar-audio too, and may reach the bridge only now.
    const ponerDe = (ll: string[][]) => ll.find((a) => a[0] === 'enlazar-audio' && a.includes('--poner'));
    await expect.poll(async () => !!ponerDe(await motor(desde)), { timeout: 30_000 }).toBe(true);
    const poner = ponerDe(await motor(desde))!;
    const lista = JSON.parse(poner[poner.indexOf('--poner') + 1]) as { clip: string; audio: string; pos_s: number; modo: string }[];
    expect(lista).toHaveLength(1);
    expect(lista[0]).toMatchObject({ audio: info.tono, modo: 'a mano' });
    expect(lista[0].pos_s).toBeCloseTo(al!.pos + 10 / al!.fps, 5);
    await expect.poll(rev, { timeout: 60_000 }).toBeGreaterThan(antes);
    const enlazado = () => en<{ enlazado: boolean; local: number }>('return { enlazado: m.datos.enlazados.some((x) => x.a === args[0] && x.modo === "a mano"), local: m.enlTocados.size };', info.a);
    await expect.poll(enlazado, { timeout: 60_000 }).toEqual({ enlazado: true, local: 0 });
    expect((await repintar()).some((x) => x.f === 'camino' && x.a[0] === ICONOS.mano.d)).toBe(true);
  }, 120_000);

  test('en rechazados con una selección y un zoom: tras reiniciar en el mismo puerto, el proyecto se abre así y avisa seguiste', async () => {
    const guardado = await en<{ pxs: number; sel: string[] }>(
      'op.geometria.cambiarVista(m, "rechazados"); const ids = m.datos.planos.slice(0, 2).map((x) => x.id); m.sel = new Set(ids); op.geometria.zoom(m, 2, 600); m.avisar(); return { pxs: m.pxs, sel: ids };',
    );
    expect(guardado.sel.length).toBeGreaterThan(0);
    await expect
      .poll(() => p.evaluate((dir) => JSON.parse(localStorage.getItem('vion.recuerdo') ?? '{}')[dir]?.v, e.proyecto), { timeout: 15_000 })
      .toBe('rechazados');
    const puerto = new URL(puente.origen).port;
    await p.close();
    await puente.cerrar();
    puente = await abrirPuente(['--puerto', puerto], casa);
    await abrir();
    await expect.poll(aviso, { timeout: 15_000 }).toBe(es.mesa.toast.seguiste);
    const r = await en<{ vista: string; sel: string[]; pxs: number }>('return { vista: m.vista, sel: [...m.sel], pxs: m.pxs };');
    expect(r.vista).toBe('rechazados');
    expect(r.sel.sort()).toEqual([...guardado.sel].sort());
    expect(r.pxs).toBeCloseTo(guardado.pxs, 6);
  }, 120_000);
  test('C corrida tras un vion camaras que dejó sólo A y B: camara_inexistente, vuelve el corrimiento publicado y el aviso rechazado', async () => {
    dir = copia;
    try {
      await p.evaluate((d) => (window as never as Pagina).__corvelle.abrir(d), copia);
      await p.waitForFunction((d) => !!(window as never as Pagina).__corvelle.mesas.get(d), copia, { timeout: 30_000 });
      expect(await en<number>('return m.datos.camaras.length;')).toBe(3);
      // Opened, the copy starts its own viewer preparation: the camera change waits until no engine holds it.
      await enReposo(en, copia, () => p);
      vion(['camaras', '--proyecto', copia, '--camara', `A=${join(e.raiz, 'A')}`, '--camara', `B=${join(e.raiz, 'B')}`]);
      const desde = (await registro()).length;
      const publicado = await en<number>('return m.corrimiento(2);');
      await en('m.vista = "hora"; op.relojes.correrReloj(m, 2, 1.5); op.relojes.anotarReloj(m, 2, 0);');
      expect(await en<number>('return m.corrimiento(2);')).not.toBeCloseTo(publicado, 3);
      await expect.poll(() => p.locator('#toast').textContent(), { timeout: 30_000 }).toMatch(/^Ese cambio no se aplicó\. (Esa cámara no está en el proyecto|That camera is not in the project)/);
      expect((await motor(desde)).find((a) => a[0] === 'reloj')).toEqual(expect.arrayContaining(['--proyecto', copia, '--camara', '2']));
      await expect.poll(() => en<number>('return m.corrimiento(2);')).toBeCloseTo(publicado, 3);
    } finally {
      dir = e.proyecto;
    }
  }, 120_000);
});
