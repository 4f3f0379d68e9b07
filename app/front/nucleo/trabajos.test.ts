import { beforeEach, describe, expect, test, vi } from 'vitest';
import {
  GestorTrabajos,
  botonesDeFallo,
  esperaSondeo,
  estadoDetencion,
  lineaTrabajo,
  rangoAhora,
  trabajoExterno,
  type Entorno,
  type EstadoProyecto,
  type RegistroTrabajo,
} from './trabajos.ts';
import { OyentesParaPruebas, ponerPuerta, type Puerta } from './shell.ts';
import { cambiarPrefs, prefs, recargarPrefs } from './preferencias.ts';

const memoria = () => {
  const d: Record<string, string> = {};
  return { getItem: (k: string) => d[k] ?? null, setItem: (k: string, v: string) => void (d[k] = v) };
};

/** An engine behind a fake door: statuses per project, started jobs, control orders; events emitted by hand. */
function motorFalso() {
  const oyentes = new OyentesParaPruebas();
  const estados = new Map<string, EstadoProyecto | { error: string }>();
  const iniciados: { id: string; args: string[] }[] = [];
  const ordenes: [string, string][] = [];
  let fallaInicio = false;
  let retenido: Promise<void> | undefined;
  const puerta: Puerta = {
    invocar: async (comando, a) => {
      if (comando === 'motor_consultar') {
        const args = a.args as string[];
        if (args[0] === 'estado') {
          const e = estados.get(args[2]) ?? {};
          if (retenido) await retenido;
          if ('error' in e) return [{ tipo: 'error', codigo: e.error, mensaje: { es: 'x', en: 'x' }, accion: { es: '', en: '' } }];
          return [{ tipo: 'resultado', ...e }];
        }
        return [];
      }
      if (comando === 'motor_iniciar') {
        if (fallaInicio) throw new Error('no se encontró el motor');
        iniciados.push({ id: a.id as string, args: a.args as string[] });
        return null;
      }
      if (comando === 'motor_control') {
        ordenes.push([a.id as string, a.orden as string]);
        return null;
      }
      throw new Error(`comando desconocido: ${comando}`);
    },
    facilidad: async () => null,
    escuchar: async (e, m) => oyentes.agregar(e, m),
  };
  return {
    puerta,
    estados,
    iniciados,
    ordenes,
    oyentes,
    fallar: (si: boolean) => (fallaInicio = si),
    /**
     * Holds every status query until the returned function is called, as a slow engine on a busy machine does: the
     * answer is the status as it was when asked.
     */
    retenerEstado: () => {
      let soltar!: () => void;
      retenido = new Promise<void>((r) => (soltar = r));
      return () => {
        retenido = undefined;
        soltar();
      };
    },
    emitir: (id: string, e: Record<string, unknown>) => oyentes.emitir(`motor:${id}`, e),
  };
}

function entornoFalso(opciones: { mesaFallo?: boolean } = {}) {
  const avisos: [string, string, number][] = [];
  const sonidos: string[] = [];
  let reloj = 0;
  const e: Entorno & { avisos: typeof avisos; sonidos: typeof sonidos; avanzar: (ms: number) => void } = {
    avisos,
    sonidos,
    avanzar: (ms) => (reloj += ms),
    ahora: () => reloj,
    esperar: async (ms) => {
      reloj += ms;
      await Promise.resolve();
    },
    sonar: (n) => sonidos.push(n),
    notificar: (t, s, n) => avisos.push([t, s, n]),
    mesa: {
      cargada: () => false,
      fallo: () => !!opciones.mesaFallo,
      aplicar: () => undefined,
      recargar: () => {},
      reenviarControles: () => {},
    },
    programarMedios: () => {},
    medirEspacio: () => {},
    soltarPaso: () => {},
  };
  return e;
}

const esperarTodo = () => new Promise((r) => setTimeout(r, 0));

let motor: ReturnType<typeof motorFalso>;

beforeEach(() => {
  const almacen = memoria();
  recargarPrefs(almacen);
  cambiarPrefs({ idioma: 'es' }, almacen);
  motor = motorFalso();
  ponerPuerta(motor.puerta);
});

describe('cola y encadenado', () => {
  test('B espera mientras A analiza y arma; luego arranca', async () => {
    motor.estados.set('/A', { nombre: 'Boda', discursos_pendientes: 0 });
    const g = new GestorTrabajos(entornoFalso());
    const a = (await g.arrancarTipo('/A', 'analizar'))!;
    const b = (await g.arrancarTrabajo('/B', 'analizar'))!;
    expect([a.enCola, b.enCola]).toEqual([false, true]);
    expect(motor.iniciados.map((i) => i.args)).toEqual([['analizar', '--proyecto', '/A', '--interfaz', 'es']]);
    motor.emitir(a.id, { tipo: 'etapas', lista: [{ id: 'lectura', nombre: { es: 'Lectura', en: 'Reading' }, peso: 1 }] });
    motor.emitir(a.id, { tipo: 'progreso', global: 0.5, restante_s: [60, 120], hecho: 3, total: 6, unidad: 'videos' });
    expect(a.global).toBe(0.5);
    expect(lineaTrabajo(undefined, a, 0)).toEqual({ tipo: 'corre', comando: 'analizar', global: 0.5, etapa: undefined, restante: 120 });
    // Between two estimates the time left counts down; once it has run out with the job running, none is said.
    expect(lineaTrabajo(undefined, a, 25_000)).toMatchObject({ restante: 95 });
    expect(lineaTrabajo(undefined, a, 600_000)).toMatchObject({ restante: undefined });
    expect(lineaTrabajo(undefined, b)).toBeUndefined();
    motor.emitir(a.id, { tipo: 'fin', estado: 'ok' });
    await a.final;
    await esperarTodo();
    // The build follows the analysis; B still waits.
    const armado = g.registros.get('/A')!;
    expect(armado.comando).toBe('armar');
    expect(motor.iniciados.at(-1)!.args).toEqual(['armar', '--proyecto', '/A', '--interfaz', 'es']);
    expect(g.registros.get('/B')!.enCola).toBe(true);
    motor.emitir(armado.id, { tipo: 'fin', estado: 'ok' });
    await armado.final;
    await esperarTodo();
    expect(motor.iniciados.at(-1)!.args).toEqual(['analizar', '--proyecto', '/B', '--interfaz', 'es']);
    expect(g.registros.get('/B')!.enCola).toBe(false);
  });

  test('con el avance quieto el tiempo restante baja desde la estimación que hay; con avance se toma la nueva', async () => {
    const e = entornoFalso();
    const g = new GestorTrabajos(e);
    const a = (await g.arrancarTipo('/A', 'analizar'))!;
    motor.emitir(a.id, { tipo: 'progreso', global: 0.2, restante_s: [85, 125], hecho: 1, total: 5, unidad: 'videos' });
    e.avanzar(30_000);
    // The same progress 30 s later: the engine's figure has climbed, the one shown has gone down.
    motor.emitir(a.id, { tipo: 'progreso', global: 0.2, restante_s: [110, 160], hecho: 1, total: 5, unidad: 'videos' });
    expect(rangoAhora(a, e.ahora())).toEqual([55, 95]);
    e.avanzar(100_000);
    motor.emitir(a.id, { tipo: 'progreso', global: 0.2, restante_s: [210, 310], hecho: 1, total: 5, unidad: 'videos' });
    expect(rangoAhora(a, e.ahora())).toBeUndefined();
    motor.emitir(a.id, { tipo: 'progreso', global: 0.25, restante_s: [300, 440], hecho: 1, total: 5, unidad: 'videos' });
    expect(rangoAhora(a, e.ahora())).toEqual([300, 440]);
  });

  test('un análisis bien terminado con discursos pendientes y la mesa sin cargar no arma', async () => {
    motor.estados.set('/A', { discursos_pendientes: 2 });
    const g = new GestorTrabajos(entornoFalso({ mesaFallo: true }));
    const a = (await g.arrancarTrabajo('/A', 'analizar'))!;
    motor.emitir(a.id, { tipo: 'fin', estado: 'ok' });
    await a.final;
    await esperarTodo();
    expect(motor.iniciados).toHaveLength(1);
  });

  test('armado_completo de una reconstrucción de fondo junto a otro trabajo: pausa y vuelve a la cola rápida', async () => {
    const g = new GestorTrabajos(entornoFalso());
    await g.arrancarTrabajo('/A', 'analizar');
    const f = (await g.arrancarTrabajo('/B', 'armar', { fondo: true, rapido: true, quedarse: true }))!;
    expect(f.enCola).toBe(false);
    motor.emitir(f.id, { tipo: 'armado_completo' });
    expect(motor.ordenes).toEqual([[f.id, 'pausar']]);
    motor.emitir(f.id, { tipo: 'fin', estado: 'pausado' });
    await f.final;
    const q = g.registros.get('/B')!;
    expect(q).not.toBe(f);
    expect(q).toMatchObject({ comando: 'armar', enCola: true, quedarse: true, rapido: true });
    expect(prefs().reanudar).toEqual({});
  });
});

describe('lo que sigue a una reconstrucción de fondo', () => {
  test('la mesa ya leída deja el estado para después, pero las miniaturas de los fragmentos nuevos se piden ya', async () => {
    motor.estados.set('/B', { nombre: 'Boda', medios: { proxies: 3, total: 3 }, miniaturas: true });
    const e = entornoFalso();
    const pedidos: unknown[] = [];
    e.programarMedios = (_d, m) => pedidos.push(m);
    e.mesa.cargada = () => true;
    e.mesa.aplicar = () => Promise.resolve(true);
    const g = new GestorTrabajos(e);
    await g.refrescarEstado('/B');
    pedidos.length = 0;
    const f = (await g.arrancarTrabajo('/B', 'armar', { fondo: true, rapido: true, quedarse: true }))!;
    motor.emitir(f.id, { tipo: 'mesa' });
    motor.emitir(f.id, { tipo: 'fin', estado: 'ok' });
    await f.final;
    expect(g.refrescoPendiente.has('/B')).toBe(true);
    expect(pedidos).toEqual([{ proxies: 3, total: 3, miniaturas: false, microfonos: undefined }]);
  });

  // A status read while the rebuild ran (the media job's end refreshes it) says the rebuild runs: held once the
  // rebuild ended, it read as another process's job and the workbench gave way to the analysis screen.
  test.each([
    ['leído y guardado mientras corría', false],
    ['pedido mientras corría y respondido después del fin', true],
  ])('un estado %s no deja la reconstrucción como trabajo de otro proceso', async (_, tarde) => {
    const corriendo = { nombre: 'Boda', trabajo: { comando: 'armar', estado: 'corriendo', rapido: true } };
    motor.estados.set('/B', { nombre: 'Boda', trabajo: { comando: 'armar', estado: 'ok', rapido: true } });
    const e = entornoFalso();
    e.mesa.cargada = () => true;
    e.mesa.aplicar = () => Promise.resolve(true);
    const g = new GestorTrabajos(e);
    await g.refrescarEstado('/B');
    const f = (await g.arrancarTrabajo('/B', 'armar', { fondo: true, rapido: true, quedarse: true }))!;
    // What the project's screen sees at each change: never a job of another process, not even for a moment.
    const externo: boolean[] = [];
    g.alCambiar(() => externo.push(trabajoExterno(g.registros.get('/B'), g.estados.get('/B'))));
    motor.estados.set('/B', corriendo);
    const soltar = tarde ? motor.retenerEstado() : undefined;
    const pedido = g.refrescarEstado('/B');
    if (!tarde) await pedido;
    motor.emitir(f.id, { tipo: 'mesa' });
    motor.estados.set('/B', { ...corriendo, trabajo: { ...corriendo.trabajo, estado: 'ok' } });
    motor.emitir(f.id, { tipo: 'fin', estado: 'ok' });
    await f.final;
    soltar?.();
    await pedido;
    await esperarTodo();
    expect(g.estados.get('/B')?.trabajo?.estado).toBe('ok');
    expect(externo).not.toContain(true);
  });
});

describe('un trabajo que otro proceso empieza con el proyecto abierto', () => {
  test('el cerrojo que aparece refresca el estado y lo sigue; sin cerrojo, o con un trabajo propio, no pregunta', async () => {
    motor.estados.set('/A', { nombre: 'Boda', analisis: 'falta' });
    const e = entornoFalso();
    const g = new GestorTrabajos(e);
    await g.refrescarEstado('/A');
    const preguntados: string[] = [];
    let hay = false;
    const cerrojo = async (r: string) => (preguntados.push(r), hay);
    await g.mirarCerrojo('/A', cerrojo);
    expect(preguntados).toEqual(['/A/.vion.lock']);
    expect(g.estados.get('/A')?.trabajo).toBeUndefined();
    // A terminal's `vion analizar` takes the lock, then says it runs.
    hay = true;
    motor.estados.set('/A', { nombre: 'Boda', analisis: 'falta', trabajo: { comando: 'analizar', estado: 'corriendo', global: 0.2 } });
    await g.mirarCerrojo('/A', cerrojo);
    expect(g.estados.get('/A')?.trabajo?.estado).toBe('corriendo');
    expect(trabajoExterno(g.registros.get('/A'), g.estados.get('/A'))).toBe(true);
    // Followed from here by the polling of other processes' jobs: the lock is not asked about again.
    preguntados.length = 0;
    await g.mirarCerrojo('/A', cerrojo);
    expect(preguntados).toEqual([]);
    motor.estados.set('/A', { nombre: 'Boda', analisis: 'listo', trabajo: { comando: 'analizar', estado: 'ok' } });
    await expect.poll(() => g.estados.get('/A')?.trabajo?.estado).toBe('ok');
    // A lock a dead process left, with nothing running: asked again less and less often.
    motor.estados.set('/C', { nombre: 'C' });
    await g.refrescarEstado('/C');
    await g.mirarCerrojo('/C', cerrojo);
    await g.mirarCerrojo('/C', cerrojo);
    expect(preguntados).toEqual(['/C/.vion.lock']);
    e.avanzar(3_000);
    await g.mirarCerrojo('/C', cerrojo);
    e.avanzar(3_000);
    await g.mirarCerrojo('/C', cerrojo);
    expect(preguntados).toHaveLength(2);
    // The page's own job holds the lock too: nothing is asked while it runs.
    preguntados.length = 0;
    await g.arrancarTrabajo('/D', 'analizar');
    await g.mirarCerrojo('/D', cerrojo);
    expect(preguntados).toEqual([]);
  });
});

describe('pausas', () => {
  test('una pausa a mano no deja reanudar; la de la salida sí, y se retoma sin sonido', async () => {
    const e = entornoFalso();
    const g = new GestorTrabajos(e);
    const a = (await g.arrancarTipo('/A', 'analizar'))!;
    expect(e.sonidos).toEqual(['inicio']);
    await g.pausar('/A');
    expect(motor.ordenes).toEqual([[a.id, 'pausar']]);
    motor.emitir(a.id, { tipo: 'progreso', global: 0.3 });
    motor.emitir(a.id, { tipo: 'fin', estado: 'pausado' });
    await a.final;
    expect(prefs().reanudar).toEqual({});
    const b = (await g.arrancarTrabajo('/A', 'analizar'))!;
    // Resumed from the page: from where the paused record stood.
    expect(b.global).toBe(0.3);
    motor.emitir(b.id, { tipo: 'fin', estado: 'pausado' });
    await b.final;
    expect(prefs().reanudar).toEqual({ '/A': 'analizar' });
    // The next start resumes it from where it stood, before the engine's first report.
    motor.estados.set('/A', { trabajo: { comando: 'analizar', estado: 'pausado', global: 0.43 } });
    const g2 = new GestorTrabajos(e);
    await g2.reanudarTodo();
    expect(g2.registros.get('/A')).toMatchObject({ comando: 'analizar', retomado: true, global: 0.43 });
    expect(e.sonidos).toEqual(['inicio']);
    expect(prefs().reanudar).toEqual({});
  });

  test('seguir un trabajo pausado arranca en su avance; otro comando o uno terminado, en 0', async () => {
    const g = new GestorTrabajos(entornoFalso());
    const casos: [string, Record<string, unknown>, number][] = [
      ['/A', { comando: 'analizar', estado: 'pausado', global: 0.6 }, 0.6],
      ['/B', { comando: 'armar', estado: 'pausado', global: 0.6 }, 0],
      ['/C', { comando: 'analizar', estado: 'ok', global: 0.6 }, 0],
    ];
    for (const [dir, trabajo, global] of casos) {
      motor.estados.set(dir, { trabajo } as EstadoProyecto);
      await g.refrescarEstado(dir);
      const r = (await g.arrancarTrabajo(dir, 'analizar'))!;
      expect(r.global, dir).toBe(global);
      motor.emitir(r.id, { tipo: 'fin', estado: 'cancelado' });
      await r.final;
    }
  });

  test('una reconstrucción rápida pausada al salir se guarda como rapido', async () => {
    const g = new GestorTrabajos(entornoFalso());
    const r = (await g.arrancarTipo('/A', 'rapido'))!;
    expect(motor.iniciados[0].args).toEqual(['armar', '--proyecto', '/A', '--interfaz', 'es', '--rapido']);
    motor.emitir(r.id, { tipo: 'fin', estado: 'pausado' });
    await r.final;
    expect(prefs().reanudar).toEqual({ '/A': 'rapido' });
  });

  test('el análisis y el armado hablan el idioma de la página: un proyecto nunca armado avisa en inglés', async () => {
    cambiarPrefs({ idioma: 'en' });
    const g = new GestorTrabajos(entornoFalso());
    const a = (await g.arrancarTipo('/A', 'analizar'))!;
    motor.emitir(a.id, { tipo: 'fin', estado: 'ok' });
    await a.final;
    await esperarTodo();
    const armado = g.registros.get('/A')!;
    motor.emitir(armado.id, { tipo: 'fin', estado: 'ok' });
    await armado.final;
    await esperarTodo();
    // A job resumed after a restart is started the same way.
    const r = (await g.arrancarTrabajo('/B', 'analizar', { retomado: true }))!;
    expect(r.enCola).toBe(false);
    expect(motor.iniciados.map((i) => i.args.slice(0, 5))).toEqual([
      ['analizar', '--proyecto', '/A', '--interfaz', 'en'],
      ['armar', '--proyecto', '/A', '--interfaz', 'en'],
      ['analizar', '--proyecto', '/B', '--interfaz', 'en'],
    ]);
  });
});

describe('fallos', () => {
  test('un motor que no arranca: error sin código con los textos de motorNoArranca, sin suscripción', async () => {
    motor.fallar(true);
    const e = entornoFalso();
    const g = new GestorTrabajos(e);
    const r = (await g.arrancarTrabajo('/A', 'analizar'))!;
    expect(await r.final).toBe('error');
    expect(r.error).toEqual({
      mensaje: {
        es: 'El motor de análisis no arrancó. Tus proyectos y tu material están intactos.',
        en: "The analysis engine didn't start. Your projects and your footage are intact.",
      },
      accion: { es: '', en: '' },
      mitad: false,
    });
    expect(motor.oyentes.cuantos(`motor:${r.id}`)).toBe(0);
    expect(botonesDeFallo('analizar', r.fin, r.error, false).botones).toEqual(['informar', 'reintentar']);
    expect(e.avisos).toEqual([['A: se detuvo. Abre Corvelle para seguir.', 'error', 0]]);
  });

  test('interrumpido: el aviso lleva el nombre del estado; sin estado, el de la carpeta', async () => {
    motor.estados.set('/p/a', { nombre: 'Boda Ana' });
    const e = entornoFalso();
    const g = new GestorTrabajos(e);
    const a = (await g.arrancarTrabajo('/p/a', 'armar'))!;
    motor.emitir(a.id, { tipo: 'fin', estado: 'interrumpido' });
    await a.final;
    cambiarPrefs({ idioma: 'en' });
    const b = (await g.arrancarTrabajo('/p/sin-nombre/', 'armar'))!;
    motor.estados.set('/p/sin-nombre/', {});
    motor.emitir(b.id, { tipo: 'error', codigo: 'interno', mensaje: { es: 'x', en: 'x' }, accion: { es: '', en: '' } });
    motor.emitir(b.id, { tipo: 'fin', estado: 'error' });
    await b.final;
    expect(e.avisos).toEqual([
      ['Boda Ana: se detuvo. Abre Corvelle para seguir.', 'error', 0],
      ['sin-nombre: stopped. Open Corvelle to continue.', 'error', 0],
    ]);
  });

  test('un fallo que quita la mesa suelta el paso antes del estado: el paso que el usuario elige luego en la tarjeta se queda', async () => {
    motor.estados.set('/A', { nombre: 'Disco' });
    const e = entornoFalso();
    const pasos: string[] = [];
    e.soltarPaso = (dir) => pasos.push(dir);
    const g = new GestorTrabajos(e);
    const r = (await g.arrancarTrabajo('/A', 'analizar'))!;
    const soltar = motor.retenerEstado();
    motor.emitir(r.id, { tipo: 'error', codigo: 'disco_desconectado', mensaje: { es: 'x', en: 'x' }, accion: { es: '', en: '' } });
    motor.emitir(r.id, { tipo: 'fin', estado: 'error' });
    await esperarTodo();
    // The card shows while the status refresh is still out: the step was already let go.
    expect(r.fin).toBe('error');
    expect(r.cerrado).toBe(false);
    expect(pasos).toEqual(['/A']);
    soltar();
    await r.final;
    await esperarTodo();
    // The refresh coming back does not take the project off a step chosen meanwhile.
    expect(pasos).toEqual(['/A']);
  });

  test('botonesDeFallo', () => {
    const err = (codigo?: string, mitad = false, del_proyecto?: boolean) => ({
      codigo, mitad, del_proyecto, mensaje: { es: '', en: '' }, accion: { es: '', en: '' },
    });
    expect(botonesDeFallo('analizar', 'error', err('disco_desconectado'), false)).toEqual({ botones: ['conectado', 'sinCamara'], accion: true });
    expect(botonesDeFallo('analizar', 'error', err('disco_desconectado', true), false)).toEqual({ botones: ['conectado', 'sinCamara'], accion: false });
    expect(botonesDeFallo('armar', 'error', err('sin_espacio', true, true), true)).toEqual({ botones: ['rearmar', 'mostrar'], accion: false });
    expect(botonesDeFallo('analizar', 'error', err('sin_espacio', false, false), true)).toEqual({ botones: ['reintentar'], accion: true });
    expect(botonesDeFallo('analizar', 'error', err('interno'), true)).toEqual({ botones: ['informar', 'reintentar'], accion: true });
    // A build that put nothing in the cut: building again would change nothing; its action says what does.
    for (const c of ['clips_cortos', 'corte_vacio']) expect(botonesDeFallo('armar', 'error', err(c), false)).toEqual({ botones: [], accion: true });
    expect(botonesDeFallo('armar', 'interrumpido', undefined, true)).toEqual({ botones: ['rearmar'], accion: false, nota: 'intacto' });
    expect(botonesDeFallo('analizar', 'interrumpido', undefined, false)).toEqual({ botones: ['seguir'], accion: false, nota: 'guardado' });
    expect(botonesDeFallo('analizar', 'ok', undefined, false)).toEqual({ botones: [], accion: false });
  });

  test('lineaTrabajo sin registro, desde el estado', () => {
    const t = (comando: string, estado: string) => ({ trabajo: { comando, estado } });
    expect(lineaTrabajo(t('analizar', 'pausado'), undefined)).toEqual({ tipo: 'pausado', comando: 'analizar' });
    expect(lineaTrabajo(t('analizar', 'error'), undefined)).toEqual({ tipo: 'parado', comando: 'analizar' });
    expect(lineaTrabajo(t('armar', 'error'), undefined)).toBeUndefined();
    expect(lineaTrabajo(t('armar', 'interrumpido'), undefined)).toEqual({ tipo: 'parado', comando: 'armar' });
    expect(lineaTrabajo({ trabajo: { comando: 'medios', estado: 'pausado' } }, undefined)).toBeUndefined();
  });
});

describe('estado y trabajos de otros procesos', () => {
  test('interno conserva el estado guardado; proyecto_movido lo quita', async () => {
    const g = new GestorTrabajos(entornoFalso());
    motor.estados.set('/A', { nombre: 'Boda' });
    await g.refrescarEstado('/A');
    motor.estados.set('/A', { error: 'interno' });
    expect(await g.refrescarEstado('/A')).toBeUndefined();
    expect(g.estados.get('/A')?.nombre).toBe('Boda');
    expect(g.errores.get('/A')?.codigo).toBe('interno');
    motor.estados.set('/A', { error: 'proyecto_movido' });
    await g.refrescarEstado('/A');
    expect(g.estados.has('/A')).toBe(false);
    motor.estados.set('/A', { nombre: 'Boda' });
    await g.refrescarEstado('/A');
    expect(g.errores.has('/A')).toBe(false);
  });

  test('estadoDetencion a 24.999 y 25.000 ms; esperaSondeo hasta 15.000', () => {
    expect(estadoDetencion(undefined, 0)).toBe('detener');
    expect(estadoDetencion({ desde: 1000 }, 25_999)).toBe('deteniendo');
    expect(estadoDetencion({ desde: 1000 }, 26_000)).toBe('forzar');
    expect(estadoDetencion({ desde: 0, forzando: true }, 0)).toBe('forzando');
    expect(estadoDetencion({ desde: 0, forzado: true, rechazo: 'no_confirmado' }, 0)).toBe('forzar');
    expect(estadoDetencion({ desde: 0, rechazo: 'no_confirmado' }, 0)).toBe('rechazado');
    const esperas = [3_000];
    for (let i = 0; i < 4; i++) esperas.push(esperaSondeo(esperas.at(-1)!, false));
    expect(esperas).toEqual([3_000, 6_000, 12_000, 15_000, 15_000]);
    expect(esperaSondeo(15_000, true)).toBe(3_000);
  });

  test('un trabajo de otro proceso se sigue hasta que termina, y entonces se arma', async () => {
    const e = entornoFalso();
    const g = new GestorTrabajos(e);
    motor.estados.set('/A', { trabajo: { comando: 'analizar', estado: 'corriendo' } });
    await g.refrescarEstado('/A');
    let vueltas = 0;
    e.esperar = async (ms) => {
      e.avanzar(ms);
      if (++vueltas === 2) motor.estados.set('/A', { analisis: 'listo', corte: false, trabajo: { comando: 'analizar', estado: 'ok' } });
    };
    await g.sondear(['/A']);
    expect(vueltas).toBe(2);
    expect(motor.iniciados.at(-1)!.args.slice(0, 3)).toEqual(['armar', '--proyecto', '/A']);
  });

  test('un refresco que encuentra un trabajo de otro proceso lo sigue solo, sin que nadie llame al sondeo', async () => {
    const e = entornoFalso();
    let vueltas = 0;
    e.esperar = async (ms) => {
      e.avanzar(ms);
      await esperarTodo();
      if (++vueltas === 3) motor.estados.set('/B', { analisis: 'listo', corte: false, trabajo: { comando: 'analizar', estado: 'ok' } });
    };
    const g = new GestorTrabajos(e);
    motor.estados.set('/B', { trabajo: { comando: 'analizar', estado: 'corriendo', global: 0.26 } });
    await g.refrescarEstado('/B');
    await vi.waitFor(() => expect(motor.iniciados.at(-1)?.args.slice(0, 3)).toEqual(['armar', '--proyecto', '/B']));
    expect(g.estados.get('/B')?.trabajo?.estado).toBe('ok');
    // Once nothing of another process runs, nothing is polled any more.
    const antes = vueltas;
    await esperarTodo();
    await esperarTodo();
    expect(vueltas).toBe(antes);
  });
});

describe('vista', () => {
  test('veredictos de la hoja: los últimos 12', async () => {
    const g = new GestorTrabajos(entornoFalso());
    const r = (await g.arrancarTrabajo('/A', 'analizar')) as RegistroTrabajo;
    motor.emitir(r.id, { tipo: 'vista', decision: 'elegido', n: 1 });
    motor.emitir(r.id, { tipo: 'vista', calidad: 'blurry', n: 2 });
    motor.emitir(r.id, { tipo: 'vista', calidad: 'ok', n: 3 });
    motor.emitir(r.id, { tipo: 'vista', n: 4 });
    motor.emitir(r.id, { tipo: 'vista', ruta: '/c.mp4', mosaico: true, n: 5 });
    expect(r.hoja.map((h) => [h.n, h.marca, h.motivo])).toEqual([[1, 'si', undefined], [2, 'no', 'blurry'], [3, 'si', undefined]]);
    expect(r.vista?.n).toBe(4);
    expect(r.mosaico['/c.mp4'].n).toBe(5);
    // A full record of a video is shown and judged, and feeds the mosaic too.
    motor.emitir(r.id, { tipo: 'vista', ruta: '/d.mp4', calidad: 'too_dark', n: 6 });
    expect(r.vista?.n).toBe(6);
    expect(r.mosaico['/d.mp4'].n).toBe(6);
    expect(r.hoja.at(-1)?.n).toBe(6);
    for (let i = 0; i < 20; i++) motor.emitir(r.id, { tipo: 'vista', decision: 'descartado', n: 10 + i });
    expect(r.hoja).toHaveLength(12);
    expect(r.hoja[0].n).toBe(18);
  });
});
