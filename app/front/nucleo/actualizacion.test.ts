import { beforeEach, expect, test } from 'vitest';
import { ComprobadorActualizacion, notasVersion, progresoDe } from './actualizacion.ts';
import { GestorTrabajos, type Entorno } from './trabajos.ts';
import { OyentesParaPruebas, ponerPuerta } from './shell.ts';
import { recargarPrefs } from './preferencias.ts';

let respuesta: unknown;
let falla = false;
let llamadas: string[];
let oyentes: OyentesParaPruebas;

beforeEach(() => {
  recargarPrefs({ getItem: () => null, setItem: () => {} });
  llamadas = [];
  falla = false;
  oyentes = new OyentesParaPruebas();
  ponerPuerta({
    invocar: async (c, a) => {
      llamadas.push(`${c}${a.orden ? ' ' + a.orden : ''}`);
      return c === 'motor_consultar' ? [{ tipo: 'resultado' }] : null;
    },
    facilidad: async (f, op) => {
      llamadas.push(`${f}/${op}`);
      if (f === 'actualizador' && op === 'buscar') {
        if (falla) throw new Error('sin canal de actualizaciones: Corvelle se actualiza con el sistema de paquetes');
        return respuesta;
      }
      if (f === 'actualizador') {
        oyentes.emitir('actualizador:progreso', { total: 1000 });
        oyentes.emitir('actualizador:progreso', { trozo: 333 });
      }
      return null;
    },
    escuchar: async (e, m) => oyentes.agregar(e, m),
  });
});

const entorno: Entorno = {
  ahora: () => 0, esperar: async () => {}, sonar: () => {}, notificar: () => {},
  mesa: { cargada: () => false, fallo: () => false, aplicar: () => undefined, recargar: () => {}, reenviarControles: () => {} },
  programarMedios: () => {}, medirEspacio: () => {}, soltarPaso: () => {},
};

test('notas y progreso', () => {
  expect(notasVersion('Arreglos varios.', 'en')).toBe('Arreglos varios.');
  expect(notasVersion(' Arreglos.\n\n  Fixes. \n\n', 'es')).toBe('Arreglos.');
  expect(notasVersion('Arreglos.\n  \nFixes.', 'en')).toBe('Fixes.');
  expect(notasVersion('', 'es')).toBe('');
  expect(notasVersion(undefined, 'en')).toBe('');
  expect(progresoDe(undefined, 500)).toBeUndefined();
  expect(progresoDe(1000, 333)).toBe(33);
  expect(progresoDe(1000, 1500)).toBe(100);
});

test('fases: la misma versión en una búsqueda programada deja «después»; una nueva o una a mano reabre; un rechazo no cambia nada', async () => {
  const c = new ComprobadorActualizacion(new GestorTrabajos(entorno));
  respuesta = { version: '0.1.45', body: 'Notas.' };
  expect(await c.buscar(false)).toBe('nueva');
  expect(c.fase).toBe('ofrece');
  c.poner('despues');
  await c.buscar(false);
  expect(c.fase).toBe('despues');
  await c.buscar(true);
  expect(c.fase).toBe('ofrece');
  c.poner('despues');
  respuesta = { version: '0.1.46' };
  await c.buscar(false);
  expect(c.fase).toBe('ofrece');
  c.poner('seguir');
  falla = true;
  expect(await c.buscar(false)).toBe('fallo');
  expect(c.fase).toBe('seguir');
  falla = false;
  respuesta = null;
  expect(await c.buscar(true)).toBe('al_dia');
});

test('con un trabajo en marcha: «al terminar» espera, y al terminar instala y reinicia', async () => {
  const g = new GestorTrabajos(entorno);
  const c = new ComprobadorActualizacion(g);
  respuesta = { version: '0.1.45' };
  await c.buscar(false);
  const r = (await g.arrancarTrabajo('/p', 'analizar'))!;
  c.poner('esperando');
  expect(llamadas).not.toContain('actualizador/descargar_instalar');
  oyentes.emitir(`motor:${r.id}`, { tipo: 'fin', estado: 'ok' });
  await r.final;
  await new Promise((x) => setTimeout(x, 0));
  const desde = llamadas.indexOf('actualizador/descargar_instalar');
  expect(desde).toBeGreaterThan(-1);
  expect(llamadas.slice(desde)).toContain('proceso/reiniciar');
  expect(c.progreso).toBe(33);
});

test('«actualizar ahora» con un trabajo: lo pausa primero; un fallo de la descarga deja «fallo»', async () => {
  const g = new GestorTrabajos({ ...entorno, ahora: () => Date.now(), esperar: (ms) => new Promise((x) => setTimeout(x, ms)) });
  const c = new ComprobadorActualizacion(g);
  respuesta = { version: '0.1.45' };
  await c.buscar(false);
  const r = (await g.arrancarTrabajo('/p', 'analizar'))!;
  const instalando = c.instalar();
  await new Promise((x) => setTimeout(x, 0));
  expect(c.fase).toBe('pausando');
  expect(llamadas).toContain('motor_control pausar');
  oyentes.emitir(`motor:${r.id}`, { tipo: 'fin', estado: 'pausado' });
  await instalando;
  expect(llamadas.indexOf('motor_control pausar')).toBeLessThan(llamadas.indexOf('actualizador/descargar_instalar'));
  ponerPuerta({
    invocar: async () => null,
    facilidad: async (f) => {
      if (f === 'actualizador') throw new Error('sin red');
      return null;
    },
    escuchar: async () => () => {},
  });
  await c.instalar();
  expect(c.fase).toBe('fallo');
});
