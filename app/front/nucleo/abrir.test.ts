import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { clasificarCarpetas, nombresCopia, type Consultar } from './abrir.ts';
import { ErrorEvento, type EventoMotor } from './puente.ts';
import { descartarProyecto, duplicarProyecto, olvidarProyecto, textoFallo, textosEliminar, type EntornoAcciones } from './acciones.ts';
import { cambiarPrefs, escribirClave, leerClave, prefs, recargarPrefs } from './preferencias.ts';
import { GestorTrabajos, type Entorno, type RegistroTrabajo } from './trabajos.ts';
import { ponerPuerta } from './shell.ts';
import { textosPara } from '../texts/index.ts';

const error = (codigo: string, mensaje = codigo) =>
  new ErrorEvento({ tipo: 'error', codigo, mensaje: { es: mensaje, en: `${mensaje} (en)` }, accion: { es: 'haz algo', en: 'do something' } });

/** An engine answering by a table: a result, or an error code to throw. */
function motor(tabla: Record<string, EventoMotor | string>, llamadas: string[][] = []): Consultar {
  return async (args) => {
    llamadas.push(args);
    const clave = args[0] === 'estado' ? `estado ${args[2]}` : args[0] === 'inspeccionar' ? 'inspeccionar' : args.join(' ');
    const r = tabla[clave] ?? (args[0] === 'estado' ? 'proyecto_inexistente' : undefined);
    if (typeof r === 'string') throw error(r);
    return r;
  };
}

const proyecto = (nombre: string): EventoMotor => ({ tipo: 'resultado', nombre });

describe('clasificarCarpetas', () => {
  test('proyectos, normalizados y sin repetir', async () => {
    const llamadas: string[][] = [];
    const c = await clasificarCarpetas(['/p/Boda/', '/p/Boda', '/p/Cumple'], true, [], motor({ 'estado /p/Boda': proyecto('Boda'), 'estado /p/Cumple': proyecto('Cumple') }, llamadas));
    expect(c.tipo === 'proyectos' && c.proyectos.map((p) => p.dir)).toEqual(['/p/Boda', '/p/Cumple']);
    expect(llamadas.length).toBe(2);
  });

  test('el primer fallo que no es «inexistente» gana, y un fallo que no es del motor es «motor»', async () => {
    const c = await clasificarCarpetas(['/a', '/b', '/c'], true, [], motor({ 'estado /b': 'proyecto_danado', 'estado /c': 'sin_permiso' }));
    expect(c).toMatchObject({ tipo: 'nada', razon: 'motor', fallo: { codigo: 'proyecto_danado' } });
    const plano: Consultar = async () => {
      throw new Error('roto');
    };
    expect(await clasificarCarpetas(['/a'], true, [], plano)).toEqual({ tipo: 'nada', razon: 'motor', fallo: { codigo: 'motor' } });
  });

  test('contiene proyectos de la lista, o es parte del más hondo de sus ancestros', async () => {
    expect(await clasificarCarpetas(['/d/Eventos'], true, ['/d/Eventos/Boda', '/d/Eventos/Cumple', '/d/Otro'], motor({}))).toEqual({
      tipo: 'contiene',
      carpeta: '/d/Eventos',
      n: 2,
    });
    const c = await clasificarCarpetas(['/d/Boda/CamA/DCIM'], true, [], motor({ 'estado /d/Boda': proyecto('Boda'), 'estado /d/Boda/CamA': proyecto('Interna') }));
    expect(c).toEqual({ tipo: 'parte', dir: '/d/Boda/CamA', nombre: 'Interna' });
  });

  test('videos sin contar, contados por la inspección, o nada por su advertencia', async () => {
    expect(await clasificarCarpetas(['/v/A', '/v/B'], false, [], motor({}))).toEqual({ tipo: 'videos', carpetas: ['/v/A', '/v/B'] });
    const inspeccion = (carpetas: Record<string, unknown>[]) => motor({ inspeccionar: { tipo: 'resultado', carpetas } });
    expect(
      await clasificarCarpetas(['/v/A', '/v/B', '/v/C'], true, [], inspeccion([
        { carpeta: '/v/A', archivos: 3 },
        { carpeta: '/v/B', archivos: 2, advertencia: 'archivo_ilegible' },
        { carpeta: '/v/C', archivos: 2 },
      ])),
    ).toEqual({ tipo: 'videos', carpetas: ['/v/A', '/v/C'], total: 5 });
    for (const [advertencias, razon] of [
      [['sin_videos', 'sin_permiso'], 'permiso'],
      [['archivo_ilegible'], 'ilegible'],
      [['sin_videos'], 'vacia'],
    ] as const) {
      const c = await clasificarCarpetas(['/v/A'], true, [], inspeccion(advertencias.map((a) => ({ carpeta: '/v/A', archivos: 0, advertencia: a }))));
      expect(c).toEqual({ tipo: 'nada', razon });
    }
    expect(await clasificarCarpetas(['/v/A'], true, [], motor({ inspeccionar: 'interno' }))).toMatchObject({ razon: 'motor', fallo: { codigo: 'interno' } });
  });
});

test('textos de abrir en Linux', () => {
  const t = textosPara('es', 'linux');
  expect(t.abrir.nada.permiso.accion).toBe('Revisa que tu usuario pueda abrir esa carpeta: clic derecho › Propiedades › Permisos.');
  expect(t.abrir.nada.permiso.mensaje).toBe('Linux no deja leer esta carpeta.');
  expect(t.inicio.pasos[1]).toContain('Todo pasa en tu computadora');
  expect(textosPara('en', 'linux').inicio.pasos[1]).toContain('Everything happens on your computer');
  expect(t.ayuda.falloBuscar).toBe('No se pudo buscar. Revisa tu conexión.');
  expect(t.ayuda.listaAtajos.map((a) => a.teclas)).toEqual(['Ctrl+N', 'Ctrl+O', 'Ctrl+,', 'Ctrl++  Ctrl+−', 'Ctrl+0', 'Ctrl+Alt+S', 'Ctrl+Retroceso', 'Ctrl+Enter', 'Ctrl+Q']);
  expect([t.abrir.videosMensaje(1, 1), t.abrir.videosMensaje(5, 1), t.abrir.videosMensaje(5, 2)]).toEqual([
    'Tiene 1 video. Puedes empezar un proyecto con él: la carpeta entra como la primera cámara.',
    'Tiene 5 videos. Puedes empezar un proyecto con ellos: la carpeta entra como la primera cámara.',
    'Tienen 5 videos. Puedes empezar un proyecto con ellos: cada carpeta entra como una cámara.',
  ]);
  expect(textosPara('en', 'linux').abrir.videosMensaje(1, 1)).toBe('It has 1 video. You can start a project with it: the folder becomes the first camera.');
});

describe('acciones de proyecto', () => {
  const memoria = () => {
    const d: Record<string, string> = {};
    return { getItem: (k: string) => d[k] ?? null, setItem: (k: string, v: string) => void (d[k] = v) };
  };
  let almacen: ReturnType<typeof memoria>;
  beforeEach(() => {
    almacen = memoria();
    Object.defineProperty(globalThis, 'localStorage', { value: almacen, configurable: true });
    recargarPrefs(almacen);
    ponerPuerta({ invocar: async () => null, facilidad: async () => null, escuchar: async () => () => {} });
  });
  afterEach(() => ponerPuerta(undefined));

  function entorno(tabla: Record<string, EventoMotor | string>, llamadas: string[][] = [], si = true) {
    const ent: Entorno = {
      ahora: () => 0,
      esperar: async () => {},
      sonar: () => {},
      notificar: () => {},
      mesa: { cargada: () => false, fallo: () => false, aplicar: () => undefined, recargar: () => {}, reenviarControles: () => {} },
      programarMedios: () => {},
      medirEspacio: () => {},
      soltarPaso: () => {},
    };
    const mensajes: string[] = [];
    const cerrados: string[] = [];
    const env: EntornoAcciones = {
      gestor: new GestorTrabajos(ent),
      consultar: motor(tabla, llamadas),
      confirmar: async () => si,
      mensajeError: async (x) => void mensajes.push(x),
      textos: () => textosPara('es', 'linux'),
      idioma: () => 'es',
      esperar: async () => {},
      ahora: () => 5,
      cerrarProyecto: (d) => void cerrados.push(d),
    };
    return { env, mensajes, cerrados };
  }

  test('nombres de copia: del 1 al 49', () => {
    const n = nombresCopia('Boda', 'copia');
    expect([n[0], n[1], n.length, n[48]]).toEqual(['Boda (copia)', 'Boda (copia 2)', 49, 'Boda (copia 49)']);
  });

  test('duplicar salta lo que está en la lista y lo que el motor ya tiene; la copia queda al lado, en su carpeta', async () => {
    cambiarPrefs({
      proyectos: ['/p/Otro', '/p/Boda', '/p/Boda (copia)'],
      carpetas: [{ id: 'f', nombre: 'Bodas', proyectos: ['/p/Boda'], abierta: true }],
      borradores: { '/p/Boda': { nombre: 'Boda', carpetas: ['/cam'] } },
    });
    const llamadas: string[][] = [];
    const { env } = entorno({ 'estado /p/Boda': proyecto('Boda'), [`duplicar --proyecto /p/Boda --destino=/p/Boda (copia 2) --nombre=Boda (copia 2)`]: 'proyecto_existe' }, llamadas);
    await env.gestor.refrescarEstado('/p/Boda');
    expect(await duplicarProyecto(env, '/p/Boda')).toBe('/p/Boda (copia 3)');
    expect(llamadas.filter((l) => l[0] === 'duplicar').map((l) => l[4])).toEqual(['--nombre=Boda (copia 2)', '--nombre=Boda (copia 3)']);
    expect(prefs().proyectos).toEqual(['/p/Otro', '/p/Boda', '/p/Boda (copia 3)', '/p/Boda (copia)']);
    expect(prefs().carpetas[0].proyectos).toEqual(['/p/Boda', '/p/Boda (copia 3)']);
    expect(prefs().borradores['/p/Boda (copia 3)']).toEqual({ nombre: 'Boda (copia 3)', carpetas: ['/cam'] });
  });

  test('duplicar: un fallo se cuenta y corta; 49 nombres tomados no hacen nada', async () => {
    cambiarPrefs({ proyectos: ['/p/Boda'] });
    const { env, mensajes } = entorno({ 'duplicar --proyecto /p/Boda --destino=/p/Boda (copia) --nombre=Boda (copia)': 'proyecto_ocupado' });
    expect(await duplicarProyecto(env, '/p/Boda')).toBeUndefined();
    expect(mensajes).toEqual(['No se pudo duplicar el proyecto.\n\nproyecto_ocupado']);
    cambiarPrefs({ proyectos: ['/p/Boda', ...nombresCopia('Boda', 'copia').map((n) => `/p/${n}`)] });
    const llamadas: string[][] = [];
    expect(await duplicarProyecto(entorno({}, llamadas).env, '/p/Boda')).toBeUndefined();
    expect(llamadas.filter((l) => l[0] === 'duplicar')).toEqual([]);
  });

  test('olvidarProyecto limpia cada clave, también enviados y la memoria de la mesa', () => {
    const dir = '/p/Boda';
    cambiarPrefs({
      proyectos: [dir, '/p/Otro'],
      reanudar: { [dir]: 'analizar' },
      borradores: { [dir]: {} },
      espacio: { [dir]: {}, '/p/Otro': {} },
      ofrecidaLiberar: [dir],
      enviados: [dir],
      reenviar: [dir],
      carpetas: [{ id: 'f', nombre: 'F', proyectos: [dir, '/p/Otro'], abierta: true }],
    });
    for (const k of ['vion.vistos', 'vion.recuerdo', 'vion.tiempoMesa']) escribirClave(k, { [dir]: 1, '/p/Otro': 2 });
    const { env, cerrados } = entorno({});
    env.gestor.estados.set(dir, { nombre: 'Boda' });
    env.gestor.retenidos.add(dir);
    olvidarProyecto(env, dir);
    const p = prefs();
    expect([p.proyectos, p.reanudar, p.borradores, p.espacio, p.ofrecidaLiberar, p.enviados, p.reenviar, p.carpetas[0].proyectos]).toEqual([
      ['/p/Otro'], {}, {}, { '/p/Otro': {} }, [], [], [], ['/p/Otro'],
    ]);
    for (const k of ['vion.vistos', 'vion.recuerdo', 'vion.tiempoMesa']) expect(leerClave(k, null)).toEqual({ '/p/Otro': 2 });
    expect([env.gestor.estados.has(dir), env.gestor.retenidos.has(dir), cerrados]).toEqual([false, false, [dir]]);
  });

  test('descartar: no, un trabajo que corre se cancela y se espera, y un fallo se cuenta', async () => {
    cambiarPrefs({ proyectos: ['/p/Boda'] });
    const t = textosPara('es', 'linux');
    const no = entorno({}, [], false);
    expect(await descartarProyecto(no.env, '/p/Boda', textosEliminar(t, 'Boda'))).toBeUndefined();

    const llamadas: string[][] = [];
    const ordenes: string[] = [];
    const { env } = entorno({ 'descartar --proyecto /p/Boda': { tipo: 'resultado', carpetas: ['/cam'] } }, llamadas);
    ponerPuerta({ invocar: async (c, a) => void ordenes.push(`${c} ${a.orden}`), facilidad: async () => null, escuchar: async () => () => {} });
    const r = { id: 'j1', fin: undefined, enCola: false } as unknown as RegistroTrabajo;
    env.gestor.registros.set('/p/Boda', r);
    let vueltas = 0;
    env.esperar = async () => {
      if (++vueltas === 3) r.fin = 'cancelado';
    };
    expect(await descartarProyecto(env, '/p/Boda', textosEliminar(t, 'Boda'))).toMatchObject({ carpetas: ['/cam'] });
    expect([ordenes, vueltas, prefs().proyectos, env.gestor.registros.has('/p/Boda')]).toEqual([['motor_control cancelar'], 3, [], false]);

    cambiarPrefs({ proyectos: ['/p/Boda'] });
    const malo = entorno({ 'descartar --proyecto /p/Boda': 'proyecto_ocupado' });
    expect(await descartarProyecto(malo.env, '/p/Boda', textosEliminar(t, 'Boda'))).toBeUndefined();
    expect([malo.mensajes, prefs().proyectos]).toEqual([['No se pudo eliminar el proyecto.\n\nproyecto_ocupado'], ['/p/Boda']]);
    expect(textoFallo('X', error('c', 'mensaje'), 'en')).toBe('X\n\nmensaje (en)');
  });
});
