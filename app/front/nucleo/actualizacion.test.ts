import { beforeEach, expect, test } from 'vitest';
import { ComprobadorActualizacion, detalleDe, leerFallo, notasVersion, progresoDe, reintentable } from './actualizacion.ts';
import { GestorTrabajos, type Entorno } from './trabajos.ts';
import { OyentesParaPruebas, ponerPuerta, puertaVentana } from './shell.ts';
import { recargarPrefs } from './preferencias.ts';

let respuesta: unknown;
let falla = false;
let reiniciado = false;
let llamadas: string[];
let oyentes: OyentesParaPruebas;

beforeEach(() => {
  recargarPrefs({ getItem: () => null, setItem: () => {} });
  llamadas = [];
  falla = false;
  reiniciado = false;
  oyentes = new OyentesParaPruebas();
  ponerPuerta({
    invocar: async (c, a) => {
      llamadas.push(`${c}${a.orden ? ' ' + a.orden : ''}`);
      return c === 'motor_consultar' ? [{ tipo: 'resultado' }] : null;
    },
    facilidad: async (f, op) => {
      llamadas.push(`${f}/${op}`);
      if (f === 'actualizador' && op === 'buscar') {
        if (falla) throw new Error('canal: esta versión de Corvelle no tiene canal de actualizaciones');
        return respuesta;
      }
      if (f === 'proceso') reiniciado = true;
      // The restarted program answers as the version it installed.
      if (f === 'app' && op === 'version') return reiniciado ? (respuesta as { version: string }).version : '0.1.44';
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
  expect(c.falloBuscar).toEqual({ motivo: 'canal', detalle: 'esta versión de Corvelle no tiene canal de actualizaciones' });
  expect(c.fase).toBe('seguir');
  falla = false;
  respuesta = null;
  expect(await c.buscar(true)).toBe('al_dia');
});

test('con un trabajo en marcha: «al terminar» espera, y al terminar instala y reinicia', async () => {
  const g = new GestorTrabajos(entorno);
  const { c } = comprobador(g);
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
  const { c } = comprobador(g);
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

/** A checker whose waits are immediate and whose page reload is counted. */
function comprobador(g: GestorTrabajos) {
  const r = { recargas: 0 };
  const c = new ComprobadorActualizacion(g, () => Date.now(), async () => {}, () => void r.recargas++);
  return { c, r };
}

test('tras instalar, la respuesta vacía o perdida del reinicio no es un fallo: espera la versión nueva y recarga la página', async () => {
  const { c, r } = comprobador(new GestorTrabajos(entorno));
  respuesta = { version: '0.1.45' };
  await c.buscar(false);
  // The program restarts under the call: the bridge's connection goes before any answer.
  const puerta = { facilidad: async (f: string, op: string) => {
    llamadas.push(`${f}/${op}`);
    if (f === 'proceso') {
      reiniciado = true;
      throw new TypeError('Failed to fetch');
    }
    if (f === 'app') {
      if (!reiniciado || llamadas.filter((x) => x === 'app/version').length < 3) throw new TypeError('Failed to fetch');
      return '0.1.45';
    }
    return null;
  } };
  ponerPuerta({ invocar: async () => null, escuchar: async () => () => {}, ...puerta });
  await c.instalar();
  expect(c.fase).toBe('instalando');
  expect(c.fallo).toBeUndefined();
  expect(r.recargas).toBe(1);
  expect(llamadas.filter((x) => x === 'app/version')).toHaveLength(3);
});

test('una versión que no vuelve a contestar tras el plazo: fallo «reinicio», sin reintentar', async () => {
  let reloj = 0;
  const c = new ComprobadorActualizacion(new GestorTrabajos(entorno), () => reloj, async (ms) => void (reloj += ms), () => {});
  respuesta = { version: '0.1.45' };
  await c.buscar(false);
  respuesta = { version: '0.1.44' };
  await c.instalar();
  expect(c.fase).toBe('fallo');
  expect(c.fallo).toEqual({ motivo: 'reinicio', detalle: '' });
  expect(reintentable('reinicio')).toBe(false);
});

test('el motivo del actualizador: su clave y su texto, y dónde sirve reintentar', () => {
  const casos: [string, string, string, boolean][] = [
    ['conexion: Timeout was reached: http://x/p', 'conexion', 'Timeout was reached: http://x/p', true],
    ['firma: paquete sin firma válida', 'firma', 'paquete sin firma válida', false],
    ['danado: el paquete llegó dañado (SHA-256)', 'danado', 'el paquete llegó dañado (SHA-256)', false],
    ['inseguro: no se pudo desempacar el paquete: «../x»: sale de la carpeta', 'inseguro', 'no se pudo desempacar el paquete: «../x»: sale de la carpeta', false],
    ['espacio: hacen falta 9 bytes libres', 'espacio', 'hacen falta 9 bytes libres', true],
    ['permiso: esta instalación no se puede actualizar sola', 'permiso', 'esta instalación no se puede actualizar sola', false],
    ['ocupado: otra instalación está en curso', 'ocupado', 'otra instalación está en curso', true],
    ['no_instalada: esta copia', 'no_instalada', 'esta copia', false],
    ['redireccion: el paquete se redirigió a una dirección que no es segura (solo se sigue una redirección a https): http://x/p', 'redireccion', 'el paquete se redirigió a una dirección que no es segura (solo se sigue una redirección a https): http://x/p', false],
    ['manifiesto: el manifiesto pasa de 1048576 bytes, su límite: https://x/latest.json', 'manifiesto', 'el manifiesto pasa de 1048576 bytes, su límite: https://x/latest.json', false],
    ['sin red', 'otro', 'sin red', true],
    ['raro: algo', 'otro', 'raro: algo', true],
  ];
  for (const [texto, motivo, detalle, otraVez] of casos) {
    expect(leerFallo(new Error(texto))).toEqual({ motivo, detalle });
    expect(reintentable(leerFallo(new Error(texto)).motivo)).toBe(otraVez);
  }
});

test('el actualizador responde en los dos idiomas: la página muestra el texto del suyo', async () => {
  const sobre = {
    error: 'danado: el paquete llegó dañado (SHA-256)',
    en: 'danado: the package arrived damaged (SHA-256)',
  };
  const puerta = puertaVentana({} as Window, { postMessage: async () => JSON.stringify(sobre) });
  const e = await puerta.facilidad('actualizador', 'descargar_instalar').catch((x: unknown) => x);
  const f = leerFallo(e);
  expect(f).toEqual({ motivo: 'danado', detalle: 'el paquete llegó dañado (SHA-256)', detalleEn: 'the package arrived damaged (SHA-256)' });
  expect([detalleDe(f, 'es'), detalleDe(f, 'en')]).toEqual(['el paquete llegó dañado (SHA-256)', 'the package arrived damaged (SHA-256)']);
  // An answer in one language (a test's script, an older program) reads as it comes in both.
  const solo = leerFallo(new Error('ocupado: otra instalación está en curso'));
  expect(detalleDe(solo, 'en')).toBe('otra instalación está en curso');
});

test('un fallo de la instalación guarda su motivo', async () => {
  const { c } = comprobador(new GestorTrabajos(entorno));
  respuesta = { version: '0.1.45' };
  await c.buscar(false);
  ponerPuerta({
    invocar: async () => null,
    facilidad: async (f) => {
      if (f === 'actualizador') throw new Error('firma: paquete sin firma válida');
      return null;
    },
    escuchar: async () => () => {},
  });
  await c.instalar();
  expect([c.fase, c.fallo]).toEqual(['fallo', { motivo: 'firma', detalle: 'paquete sin firma válida' }]);
});
