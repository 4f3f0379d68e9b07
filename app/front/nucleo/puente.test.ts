import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import {
  ErrorEvento,
  cargarBaseMedios,
  conectorInstalado,
  consultar,
  consultarConExtras,
  enParalelo,
  existenRutas,
  iniciarTrabajo,
  olvidarBaseMedios,
  resumenError,
  ultimaPeticion,
  urlMedio,
  urlMedioCuandoListo,
} from './puente.ts';
import { OyentesParaPruebas, ponerPuerta, type Puerta } from './shell.ts';
import { cambiarPrefs } from './preferencias.ts';

/** A door whose commands answer from a table and whose events a test emits by hand. */
function puertaFalsa(respuestas: Record<string, (args: Record<string, unknown>) => unknown>) {
  const oyentes = new OyentesParaPruebas();
  const llamadas: [string, Record<string, unknown>][] = [];
  const p: Puerta & { llamadas: typeof llamadas; emitir: (n: string, c: unknown) => void; oyentes: typeof oyentes } = {
    llamadas,
    oyentes,
    emitir: (n, c) => oyentes.emitir(n, c),
    invocar: async (comando, args) => {
      llamadas.push([comando, args]);
      const r = respuestas[comando];
      if (!r) throw new Error(`comando desconocido: ${comando}`);
      return r(args);
    },
    facilidad: async () => null,
    escuchar: async (evento, m) => oyentes.agregar(evento, m),
    escucharTodos: async (m) => oyentes.agregarTodos(m),
  };
  return p;
}

/** Two loads of the page's modules on one application door, as two tabs are. */
async function dosPaginas(p: Puerta): Promise<(typeof import('./puente.ts'))[]> {
  const paginas: (typeof import('./puente.ts'))[] = [];
  for (let i = 0; i < 2; i++) {
    vi.resetModules();
    const [shell, puente] = await Promise.all([import('./shell.ts'), import('./puente.ts')]);
    shell.ponerPuerta(p);
    paginas.push(puente);
  }
  return paginas;
}

const error = (codigo: string) => ({
  v: 1, tipo: 'error', codigo, mensaje: { es: 'No se pudo', en: 'Could not' }, accion: { es: 'Reintenta', en: 'Retry' },
});

afterEach(() => {
  ponerPuerta(undefined);
  olvidarBaseMedios();
});

describe('consultar', () => {
  test('el primer resultado; un error en cualquier lugar gana; sin resultado, nada', async () => {
    const casos: [unknown[], string | undefined | 'falla'][] = [
      [[{ tipo: 'inicio' }, { tipo: 'resultado', x: 1 }, { tipo: 'resultado', x: 2 }], 'x1'],
      [[{ tipo: 'resultado', x: 1 }, error('proyecto_danado')], 'falla'],
      [[{ tipo: 'inicio' }, { tipo: 'progreso' }], undefined],
      [[], undefined],
      [['basura', 3, null, { sin: 'tipo' }, { tipo: 'resultado', x: 7 }], 'x7'],
    ];
    for (const [lista, esperado] of casos) {
      ponerPuerta(puertaFalsa({ motor_consultar: () => lista }));
      if (esperado === 'falla') {
        const e = await consultar(['estado']).catch((x) => x);
        expect(e).toBeInstanceOf(ErrorEvento);
        expect(e.message).toBe('proyecto_danado');
        expect(e.evento.mensaje.en).toBe('Could not');
        expect(resumenError(e)).toEqual({ codigo: 'proyecto_danado', mensaje: e.evento.mensaje, accion: e.evento.accion });
      } else {
        const r = await consultar(['estado']);
        expect(r === undefined ? undefined : `x${r.x}`).toBe(esperado);
      }
    }
  });

  test('el fallo de la orden misma pasa con su texto', async () => {
    ponerPuerta(puertaFalsa({}));
    const e = await consultar(['version']).catch((x) => x);
    expect(e).not.toBeInstanceOf(ErrorEvento);
    expect(e.message).toBe('comando desconocido: motor_consultar');
    expect(resumenError(e)).toEqual({ codigo: 'motor' });
  });

  test('con opciones nuevas que el motor rechaza antes de empezar, la orden sola', async () => {
    const p = puertaFalsa({
      motor_consultar: ({ args }) =>
        (args as string[]).includes('--nueva') ? [error('uso')] : [{ tipo: 'inicio' }, { tipo: 'resultado', ok: true }],
    });
    ponerPuerta(p);
    expect(await consultarConExtras(['estado', '--proyecto', '/p'], ['--nueva'])).toMatchObject({ ok: true });
    expect(p.llamadas.map(([, a]) => a.args)).toEqual([['estado', '--proyecto', '/p', '--nueva'], ['estado', '--proyecto', '/p']]);
  });
});

describe('trabajos', () => {
  beforeEach(() => {
    cambiarPrefs({ potencia: 'equilibrada' }, { getItem: () => null, setItem: () => {} });
  });

  test('los eventos del trabajo llegan en orden; la potencia va con el arranque', async () => {
    const p = puertaFalsa({ motor_iniciar: () => null });
    ponerPuerta(p);
    const vistos: unknown[] = [];
    const dejar = await iniciarTrabajo('t1', ['analizar', '--proyecto', '/p'], (e) => vistos.push(e.tipo));
    expect(p.llamadas).toEqual([['motor_iniciar', { id: 't1', args: ['analizar', '--proyecto', '/p'], potencia: 'equilibrada' }]]);
    p.emitir('motor:t1', { tipo: 'inicio' });
    p.emitir('motor:t2', { tipo: 'ajeno' });
    p.emitir('motor:t1', { tipo: 'fin', estado: 'ok' });
    expect(vistos).toEqual(['inicio', 'fin']);
    dejar();
    expect(p.oyentes.cuantos('motor:t1')).toBe(0);
  });

  test('un arranque fallido no deja suscripción, y otro con otro id funciona', async () => {
    let veces = 0;
    const p = puertaFalsa({
      motor_iniciar: () => {
        if (veces++ === 0) throw new Error('no se encontró el motor');
        return null;
      },
    });
    ponerPuerta(p);
    await expect(iniciarTrabajo('t1', ['armar'], () => {})).rejects.toThrow('no se encontró el motor');
    expect(p.oyentes.cuantos('motor:t1')).toBe(0);
    await iniciarTrabajo('t2', ['armar'], () => {});
    expect(p.oyentes.cuantos('motor:t2')).toBe(1);
  });

  test('dos páginas de una aplicación (dos pestañas, una recargada): cada una oye y manda solo en sus trabajos', async () => {
    // The application sends every job's events to every page it serves, by the job's id alone.
    const p = puertaFalsa({ motor_iniciar: () => null });
    const paginas = await dosPaginas(p);
    const vistos: string[][] = [[], []];
    const ids: string[][] = [[], []];
    for (const [k, pagina] of paginas.entries()) {
      for (const prefijo of ['t', 'm', 'mini-']) {
        const id = pagina.idDeTrabajo(prefijo);
        ids[k].push(id);
        await pagina.iniciarTrabajo(id, ['armar', '--proyecto', '/p'], (e) => vistos[k].push(`${id} ${e.tipo}`));
      }
    }
    expect(ids.map((l) => l.map((id) => /^(t|m|mini-)\d+-/.exec(id)?.[1]))).toEqual([['t', 'm', 'mini-'], ['t', 'm', 'mini-']]);
    expect(new Set(ids.flat()).size).toBe(6);
    expect(p.llamadas.map(([, a]) => a.id)).toEqual(ids.flat());
    // The second page's first job ends: the first page's first job goes on.
    p.emitir(`motor:${ids[1][0]}`, { tipo: 'fin', estado: 'ok' });
    expect(vistos).toEqual([[], [`${ids[1][0]} fin`]]);
  });

  test('los trabajos de otra pestaña se siguen por el proyecto de su inicio; los propios no', async () => {
    const p = puertaFalsa({ motor_iniciar: () => null });
    const [uno, dos] = await dosPaginas(p);
    const ajenos: string[] = [];
    const dejar = await uno.seguirTrabajosAjenos((dir, e) => ajenos.push(`${dir} ${e.tipo} ${String(e.rev ?? '')}`.trim()));
    const propio = uno.idDeTrabajo('m');
    const suyo = dos.idDeTrabajo('m');
    for (const [id, dir] of [[propio, '/propio'], [suyo, '/p']]) {
      p.emitir(`motor:${id}`, { tipo: 'inicio', comando: 'medios', proyecto: dir });
      p.emitir(`motor:${id}`, { tipo: 'mesa', rev: 7 });
    }
    // One whose start came before this page listened names no project: nothing to follow.
    p.emitir('motor:t9-otra', { tipo: 'mesa', rev: 8 });
    p.emitir(`motor:${suyo}`, { tipo: 'fin', estado: 'ok' });
    p.emitir(`motor:${suyo}`, { tipo: 'mesa', rev: 9 });
    p.emitir('base:avance', { hecho: 1, total: 2 });
    expect(ajenos).toEqual(['/p inicio', '/p mesa 7', '/p fin']);
    dejar();
    p.emitir(`motor:${dos.idDeTrabajo('t')}`, { tipo: 'inicio', proyecto: '/p' });
    expect(ajenos).toHaveLength(3);
  });
});

describe('órdenes pequeñas', () => {
  test('lo que vale un fallo de cada una', async () => {
    ponerPuerta(puertaFalsa({ existen: ({ rutas }) => (rutas as string[]).map((r) => r !== '/no') }));
    expect(await existenRutas(['/si', '/no'])).toEqual([true, false]);
    ponerPuerta(puertaFalsa({}));
    expect(await existenRutas(['/a', '/b'])).toEqual([true, true]);
    expect(await conectorInstalado()).toBe(true);
    ponerPuerta(puertaFalsa({ conector_instalado: () => false }));
    expect(await conectorInstalado()).toBe(false);
  });
});

describe('urlMedio', () => {
  test('rutas y rebanadas', async () => {
    ponerPuerta(puertaFalsa({ videos_base: () => 'http://127.0.0.1:4321/abc' }));
    expect(urlMedio('/x.jpg')).toBe('');
    await cargarBaseMedios();
    const casos: [string, string][] = [
      ['/proy/.vion/miniaturas/a.jpg', 'http://127.0.0.1:4321/abc/%2Fproy%2F.vion%2Fminiaturas%2Fa.jpg'],
      ['/proy/ondas.pack#1024-2048', 'http://127.0.0.1:4321/abc/%2Fproy%2Fondas.pack?r=1024-2048'],
      ['/proy/a#b.mp4', 'http://127.0.0.1:4321/abc/%2Fproy%2Fa%23b.mp4'],
      ['/proy/a#12-x', 'http://127.0.0.1:4321/abc/%2Fproy%2Fa%2312-x'],
      ['/proy/año niño.mp4', 'http://127.0.0.1:4321/abc/%2Fproy%2Fa%C3%B1o%20ni%C3%B1o.mp4'],
      ["C:\\Vídeos\\(1)!~*'.mp4", "http://127.0.0.1:4321/abc/C%3A%5CV%C3%ADdeos%5C(1)!~*'.mp4"],
    ];
    for (const [ruta, url] of casos) expect(urlMedio(ruta), ruta).toBe(url);
  });

  test('un nombre que no es UTF-8 llega tal cual: sobrevive a JSON y su URL nombra sus bytes', async () => {
    ponerPuerta(puertaFalsa({ videos_base: () => 'http://127.0.0.1:4321/abc' }));
    await cargarBaseMedios();
    // As the engine's event line writes the camera folder "camB \xe9t\xe9" and the clip "bad\xff\xfe.mp4".
    const linea = String.raw`{"ruta": "/m/camB \udce9t\udce9/bad\udcff\udcfe.mp4"}`;
    const { ruta } = JSON.parse(linea) as { ruta: string };
    expect(ruta).toBe('/m/camB \udce9t\udce9/bad\udcff\udcfe.mp4');
    // What the page sends back is what it received, escapes and all.
    expect(JSON.stringify({ ruta })).toBe(linea.replace(': ', ':'));
    expect(JSON.parse(JSON.stringify({ ruta })).ruta).toBe(ruta);
    const casos: [string, string][] = [
      [ruta, 'http://127.0.0.1:4321/abc/%2Fm%2FcamB%20%E9t%E9%2Fbad%FF%FE.mp4'],
      ['/m/bad\udcff#10-20', 'http://127.0.0.1:4321/abc/%2Fm%2Fbad%FF?r=10-20'],
      // A pair is one character; a lone surrogate that is no byte of a name becomes U+FFFD.
      ['/m/\ud83c\udfa5\ud800x\udc00.mp4', 'http://127.0.0.1:4321/abc/%2Fm%2F%F0%9F%8E%A5%EF%BF%BDx%EF%BF%BD.mp4'],
    ];
    for (const [r, url] of casos) expect(urlMedio(r), r).toBe(url);
    expect(await urlMedioCuandoListo(ruta)).toBe(casos[0][1]);
  });

  test('sin base, vacío para siempre; urlMedioCuandoListo espera la base', async () => {
    let soltar: (v: string) => void = () => {};
    ponerPuerta(puertaFalsa({ videos_base: () => new Promise<string>((r) => (soltar = r)) }));
    const espera = urlMedioCuandoListo('/a b.jpg');
    await Promise.resolve();
    expect(urlMedio('/a b.jpg')).toBe('');
    soltar('http://127.0.0.1:9/t');
    expect(await espera).toBe('http://127.0.0.1:9/t/%2Fa%20b.jpg');
    olvidarBaseMedios();
    ponerPuerta(puertaFalsa({}));
    expect(await urlMedioCuandoListo('/a.jpg')).toBe('');
    expect(urlMedio('/a.jpg')).toBe('');
  });
});

describe('orden y paralelo', () => {
  test('ultimaPeticion: solo la última de una clave sigue vigente', () => {
    const a1 = ultimaPeticion('estado:/a');
    const b1 = ultimaPeticion('estado:/b');
    const a2 = ultimaPeticion('estado:/a');
    expect([a1(), a2(), b1()]).toEqual([false, true, true]);
  });

  test('enParalelo: como mucho n a la vez, todos, y un fallo no corta', async () => {
    let ahora = 0;
    let pico = 0;
    const hechos: number[] = [];
    await enParalelo([1, 2, 3, 4, 5, 6, 7], 3, async (n) => {
      pico = Math.max(pico, ++ahora);
      await new Promise((r) => setTimeout(r, 1));
      ahora--;
      if (n === 2) throw new Error('x');
      hechos.push(n);
    });
    expect(pico).toBe(3);
    expect(hechos.sort()).toEqual([1, 3, 4, 5, 6, 7]);
    await enParalelo([], 3, async () => {});
  });
});
