import { afterEach, beforeEach, expect, test } from 'vitest';
import { corredorMedios, faltaPreparar, planificadorMedios } from './medios.ts';
import { OyentesParaPruebas, ponerPuerta } from './shell.ts';
import { recargarPrefs } from './preferencias.ts';

let oyentes: OyentesParaPruebas;
let llamadas: [string, Record<string, unknown>][];
let fallaInicio = false;

beforeEach(() => {
  recargarPrefs({ getItem: () => null, setItem: () => {} });
  oyentes = new OyentesParaPruebas();
  llamadas = [];
  fallaInicio = false;
  ponerPuerta({
    invocar: async (c, a) => {
      llamadas.push([c, a]);
      if (c === 'motor_iniciar' && fallaInicio) throw new Error('no arrancó');
      return null;
    },
    facilidad: async () => null,
    escuchar: async (e, m) => oyentes.agregar(e, m),
  });
});
afterEach(() => ponerPuerta(undefined));

const esperar = () => new Promise((r) => setTimeout(r, 0));
const iniciados = () => llamadas.filter(([c]) => c === 'motor_iniciar').map(([, a]) => a as { id: string; args: string[] });

test('faltaPreparar', () => {
  expect(faltaPreparar({ proxies: 3, fallidos: 1, sin_original: 1, total: 5, miniaturas: true, microfonos: false })).toBe(false);
  expect(faltaPreparar({ proxies: 3, total: 5 })).toBe(true);
  expect(faltaPreparar({ proxies: 5, total: 5 })).toBe(false);
  expect(faltaPreparar({ proxies: 5, total: 5, miniaturas: false })).toBe(true);
  expect(faltaPreparar({ proxies: 5, total: 5, microfonos: true })).toBe(true);
});

function armar(enPantalla: { dir?: string }, trabajando = new Set<string>()) {
  const eventos: [string, string][] = [];
  const refrescos: string[] = [];
  const medidos: string[] = [];
  const c = corredorMedios((dir, e) => eventos.push([dir, e.tipo]));
  const p = planificadorMedios(c, {
    enPantalla: () => enPantalla.dir,
    trabajando: (d) => trabajando.has(d),
    refrescar: (d) => refrescos.push(d),
    medirEspacio: (d) => medidos.push(d),
  });
  return { c, p, eventos, refrescos, medidos };
}

const falta = { proxies: 1, total: 4, miniaturas: true, microfonos: false };

test('abrir A mientras B prepara: B recibe pausar, se refresca y nada lo vuelve a arrancar', async () => {
  const pantalla = { dir: '/B' };
  const { p, refrescos } = armar(pantalla);
  p.pedir('/B', falta);
  await esperar();
  const b = iniciados()[0];
  expect(b.args).toEqual(['medios', '--proyecto', '/B']);
  pantalla.dir = '/A';
  p.soloDe('/A');
  await esperar();
  expect(llamadas.filter(([c]) => c === 'motor_control')).toEqual([['motor_control', { id: b.id, orden: 'pausar' }]]);
  oyentes.emitir(`motor:${b.id}`, { tipo: 'fin', estado: 'pausado' });
  await esperar();
  expect(refrescos).toEqual([]);
  p.pedir('/B', falta);
  await esperar();
  expect(iniciados()).toHaveLength(1);
});

test('tras una vuelta completa, la próxima petición se salta y la siguiente arranca', async () => {
  const { p, refrescos, eventos } = armar({ dir: '/A' });
  p.pedir('/A', falta);
  await esperar();
  const id = iniciados()[0].id;
  oyentes.emitir(`motor:${id}`, { tipo: 'mesa', revision: 2 });
  oyentes.emitir(`motor:${id}`, { tipo: 'fin', estado: 'ok' });
  await esperar();
  expect(eventos).toEqual([['/A', 'mesa']]);
  expect(refrescos).toEqual(['/A']);
  p.pedir('/A', falta);
  await esperar();
  expect(iniciados()).toHaveLength(1);
  p.pedir('/A', falta);
  await esperar();
  expect(iniciados()).toHaveLength(2);
});

test('ya_en_curso termina la vuelta sin marcarla completa; un bloqueado no arranca; un arranque fallido da falso', async () => {
  const trabajando = new Set<string>();
  const { p, refrescos, c } = armar({ dir: '/A' }, trabajando);
  p.pedir('/A', falta);
  await esperar();
  const id = iniciados()[0].id;
  oyentes.emitir(`motor:${id}`, { tipo: 'resultado', ya_en_curso: true });
  oyentes.emitir(`motor:${id}`, { tipo: 'fin', estado: 'ok' });
  await esperar();
  expect(refrescos).toEqual([]);
  p.pedir('/A', falta);
  await esperar();
  expect(iniciados()).toHaveLength(2);
  oyentes.emitir(`motor:${iniciados()[1].id}`, { tipo: 'fin', estado: 'ok' });
  await esperar();
  trabajando.add('/A');
  p.pedir('/A', { ...falta });
  p.pedir('/A', { ...falta });
  await esperar();
  expect(iniciados()).toHaveLength(2);
  expect(p.reanudar('/A')).toBe(false);
  fallaInicio = true;
  expect(await c.correr('/A')).toBe(false);
  expect(oyentes.cuantos(`motor:m${Number(iniciados()[1].id.slice(1)) + 1}`)).toBe(0);
});

test('reanudar arranca con --reanudar y mide el espacio al terminar', async () => {
  const { p, medidos } = armar({ dir: '/A' });
  expect(p.reanudar('/A')).toBe(true);
  await esperar();
  const r = iniciados()[0];
  expect(r.args).toEqual(['medios', '--proyecto', '/A', '--reanudar']);
  expect(p.reanudar('/A')).toBe(false);
  oyentes.emitir(`motor:${r.id}`, { tipo: 'fin', estado: 'ok' });
  await esperar();
  expect(medidos).toEqual(['/A']);
});

test('pedido o cedido con otro proyecto a la vista: al volver a la pantalla se mira su estado otra vez, una sola vez', async () => {
  const pantalla: { dir?: string } = { dir: undefined };
  const { p, refrescos } = armar(pantalla);
  // The start's statuses arrive while the launcher is on screen.
  p.pedir('/A', falta);
  p.pedir('/B', falta);
  await esperar();
  expect(iniciados()).toHaveLength(0);
  pantalla.dir = '/A';
  p.soloDe('/A');
  expect(refrescos).toEqual(['/A']);
  p.pedir('/A', falta);
  await esperar();
  const a = iniciados()[0];
  expect(a.args).toEqual(['medios', '--proyecto', '/A']);
  // Leaving it for B: A gives way, B is looked at again; A's unfinished work waits for A to come back.
  pantalla.dir = '/B';
  p.soloDe('/B');
  expect(refrescos).toEqual(['/A', '/B']);
  oyentes.emitir(`motor:${a.id}`, { tipo: 'fin', estado: 'pausado' });
  await esperar();
  p.soloDe('/B');
  expect(refrescos).toEqual(['/A', '/B']);
  pantalla.dir = '/A';
  p.soloDe('/A');
  expect(refrescos).toEqual(['/A', '/B', '/A']);
  // Nothing left to prepare: nothing to look at again.
  pantalla.dir = undefined;
  p.pedir('/C', { ...falta, proxies: 4 });
  pantalla.dir = '/C';
  p.soloDe('/C');
  expect(refrescos).toEqual(['/A', '/B', '/A']);
});
