import { createServer } from 'node:http';
import { afterAll, beforeAll, expect, test } from 'vitest';
import { puertaPuente, puertaVentana } from './shell.ts';

let url = '';
const recibidos: [string, string][] = [];
const servidor = createServer((pedido, respuesta) => {
  let cuerpo = '';
  pedido.on('data', (c) => (cuerpo += c));
  pedido.on('end', () => {
    recibidos.push([pedido.url ?? '', cuerpo]);
    const ok = pedido.url?.endsWith('/version') || pedido.url?.includes('/shell/app/version');
    respuesta.end(JSON.stringify(ok ? { ok: '0.1.44' } : { error: 'comando desconocido: nada' }));
  });
});

beforeAll(async () => {
  await new Promise<void>((l) => servidor.listen(0, '127.0.0.1', l));
  const d = servidor.address();
  url = `http://127.0.0.1:${typeof d === 'object' && d ? d.port : 0}/tok`;
});
afterAll(() => new Promise<void>((l) => servidor.close(() => l())));

test('el puente: órdenes y facilidades por POST, los errores como su texto', async () => {
  const p = puertaPuente(url);
  expect(await p.invocar('version', { a: 1 })).toBe('0.1.44');
  expect(await p.facilidad('app', 'version')).toBe('0.1.44');
  await expect(p.invocar('nada', {})).rejects.toThrow('comando desconocido: nada');
  expect(recibidos).toEqual([
    ['/tok/__puente/version', '{"a":1}'],
    ['/tok/__puente/shell/app/version', '{}'],
    ['/tok/__puente/nada', '{}'],
  ]);
});

test('el puente abre el canal de eventos una vez, y la suscripción espera a que esté abierto', async () => {
  const fuentes: { url: string; onopen?: () => void; onmessage?: (m: { data: string }) => void }[] = [];
  const p = puertaPuente(url, (u) => {
    const f = { url: u, close: () => {} } as (typeof fuentes)[number];
    fuentes.push(f);
    return f as unknown as EventSource;
  });
  let suscrito = false;
  const vistos: unknown[] = [];
  const s1 = p.escuchar('motor:t1', (c) => vistos.push(c)).then(() => (suscrito = true));
  const s2 = p.escuchar('base:avance', () => {});
  await Promise.resolve();
  expect(suscrito).toBe(false);
  expect(fuentes.map((f) => f.url)).toEqual([`${url}/__puente/eventos`]);
  fuentes[0].onopen!();
  await Promise.all([s1, s2]);
  fuentes[0].onmessage!({ data: JSON.stringify({ evento: 'motor:t1', carga: { tipo: 'fin' } }) });
  fuentes[0].onmessage!({ data: JSON.stringify({ evento: 'motor:t2', carga: { tipo: 'otro' } }) });
  fuentes[0].onmessage!({ data: 'no es json' });
  expect(vistos).toEqual([{ tipo: 'fin' }]);
});

test('la ventana: mensajes al manejador, respuestas como texto JSON, eventos por __corvelle_evento', async () => {
  const enviados: unknown[] = [];
  const w = {} as Window & { __corvelle_evento?: (n: string, c: unknown) => void };
  const p = puertaVentana(w, {
    postMessage: async (m) => {
      enviados.push(m);
      return JSON.stringify((m as { comando?: string }).comando === 'salir' ? { error: 'no' } : { ok: [1, 2] });
    },
  });
  expect(await p.invocar('existen', { rutas: ['/a'] })).toEqual([1, 2]);
  expect(await p.facilidad('abrir', 'url', { url: 'https://x.invalid' })).toEqual([1, 2]);
  await expect(p.invocar('salir', {})).rejects.toThrow('no');
  expect(enviados).toEqual([
    { comando: 'existen', args: { rutas: ['/a'] } },
    { shell: 'abrir/url', args: { url: 'https://x.invalid' } },
    { comando: 'salir', args: {} },
  ]);
  const vistos: unknown[] = [];
  const dejar = await p.escuchar('ventana:foco', (c) => vistos.push(c));
  w.__corvelle_evento!('ventana:foco', { foco: true });
  dejar();
  w.__corvelle_evento!('ventana:foco', { foco: false });
  expect(vistos).toEqual([{ foco: true }]);
});

test('los envoltorios de las facilidades piden lo que la aplicación documenta', async () => {
  const { elegirCarpetas, elegirArchivo, enFoco, ponerPuerta } = await import('./shell.ts');
  const pedidos: unknown[] = [];
  let respuesta: unknown = ['/a', '/b'];
  ponerPuerta({
    invocar: async () => null,
    facilidad: async (f, op, a) => {
      pedidos.push([`${f}/${op}`, a]);
      if (f === 'ventana') throw new Error('no');
      return respuesta;
    },
    escuchar: async () => () => {},
  });
  expect(await elegirCarpetas('Elige', true)).toEqual(['/a', '/b']);
  respuesta = null;
  expect(await elegirCarpetas('Elige')).toEqual([]);
  respuesta = '/x.wav';
  expect(await elegirArchivo('Audio', 'Audio', ['wav', 'mp3'])).toBe('/x.wav');
  expect(await enFoco()).toBe(true);
  expect(pedidos[0]).toEqual(['dialogo/abrir', { titulo: 'Elige', carpeta: true, multiple: true }]);
  expect(pedidos[2]).toEqual(['dialogo/abrir', { titulo: 'Audio', filtros: [{ nombre: 'Audio', extensiones: ['wav', 'mp3'] }] }]);
  // With a projects folder, a folder picker opens there (left to itself it opened on Recent, where a typed path does
  // nothing); a folder asked for wins.
  const { cambiarPrefs } = await import('./preferencias.ts');
  const almacen = new Map<string, string>();
  cambiarPrefs({ carpetaProyectos: '/home/ana/Corvelle' }, { getItem: (k: string) => almacen.get(k) ?? null, setItem: (k: string, v: string) => void almacen.set(k, v) } as never);
  pedidos.length = 0;
  await elegirCarpetas('Elige');
  await elegirCarpetas('Elige', false, '/media/tarjeta');
  expect(pedidos.map((x) => (x as [string, { ruta?: string }])[1].ruta)).toEqual(['/home/ana/Corvelle', '/media/tarjeta']);
  cambiarPrefs({ carpetaProyectos: undefined }, { getItem: () => null, setItem: () => {} } as never);
  ponerPuerta(undefined);
});
