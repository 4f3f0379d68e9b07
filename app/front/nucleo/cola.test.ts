import { describe, expect, test } from 'vitest';
import { accesoDeLaRaiz, colaCambios, costo, lotesPorLargo, pedidoUnico, permiteRapido, type Rechazado } from './cola.ts';
import { GestorTrabajos, type Entorno } from './trabajos.ts';
import { ErrorEvento, type EventoMotor } from './puente.ts';
import { OyentesParaPruebas, ponerPuerta } from './shell.ts';
import { ponerPlataforma } from './teclas.ts';
import { cambiarPrefs, prefs } from './preferencias.ts';

ponerPlataforma('linux');

const rechazo = (codigo: string) =>
  new ErrorEvento({ tipo: 'error', codigo, mensaje: { es: 'no', en: 'no' }, accion: { es: '', en: '' } });

/** An engine access that records every command and answers by a rule. */
function accesoFalso(regla: (args: string[]) => EventoMotor | undefined | Error = () => ({ tipo: 'resultado' })) {
  const llamadas: string[][] = [];
  let retener: Promise<void> | undefined;
  let soltar: () => void = () => {};
  const acceso = async (args: string[]) => {
    llamadas.push(args);
    await Promise.resolve();
    if (retener) await retener;
    const r = regla(args);
    if (r instanceof Error) throw r;
    return r;
  };
  return {
    llamadas,
    acceso,
    /** Holds every engine call until `soltar`: changes made meanwhile wait for the follow-up flush. */
    retener: () => (retener = new Promise<void>((r) => (soltar = () => { retener = undefined; r(); }))),
    soltar: () => soltar(),
  };
}

describe('pedidoUnico', () => {
  test('lo pedido durante una vuelta comparte una sola vuelta más', async () => {
    let vueltas = 0;
    let soltar: () => void = () => {};
    const u = pedidoUnico(async () => {
      vueltas++;
      await new Promise<void>((r) => (soltar = r));
      return vueltas;
    });
    const a = u.pedir();
    const b = u.pedir();
    const c = u.pedir();
    expect(b).toBe(c);
    expect(u.ocupado()).toBe(true);
    soltar();
    expect(await a).toBe(1);
    await Promise.resolve();
    soltar();
    expect(await b).toBe(2);
    expect(vueltas).toBe(2);
    expect(u.ocupado()).toBe(false);
  });
});

describe('lotes', () => {
  test('3.000 pines con acentos: lotes de hasta 100.000 bytes en Linux y 16.000 unidades en Windows, en orden', () => {
    const pines = Array.from({ length: 3000 }, (_, i) => ({ id: `plano-ñandú-${i}`, fijo: i % 2 === 0 }));
    for (const [sistema, limite] of [['linux', 100_000], ['windows', 16_000]] as const) {
      const lotes = lotesPorLargo(pines, limite, sistema);
      expect(lotes.flat()).toEqual(pines);
      // The argument the engine gets is the batch's JSON array, brackets and commas included.
      const largo = (l: unknown[]) => costo(JSON.stringify(l), sistema) - 1;
      for (const l of lotes) expect(largo(l)).toBeLessThanOrEqual(limite);
      // Greedy: a batch took items while they fitted, so the next one's first item would not have.
      for (let i = 0; i + 1 < lotes.length; i++) expect(largo([...lotes[i], lotes[i + 1][0]])).toBeGreaterThan(limite);
      // Filled to the byte: an array of items that fills the limit exactly is one batch.
      const justo = Array.from({ length: 9 }, () => 'x'.repeat(limite / 10));
      justo.push('x'.repeat(limite - largo([...justo, ''])));
      expect(largo(justo)).toBe(limite);
      expect(lotesPorLargo(justo, limite, sistema)).toEqual([justo]);
      expect(lotesPorLargo(justo, limite - 1, sistema).length).toBe(2);
      expect(lotes.length).toBeGreaterThan(1);
    }
    expect(costo('"ñ"', 'linux')).toBe(5);
    expect(costo('"ñ"', 'windows')).toBe(4);
    // A lone item over the limit goes alone.
    expect(lotesPorLargo(['x'.repeat(50), 'a', 'b'], 20, 'linux').map((l) => l.length)).toEqual([1, 2]);
  });
});

describe('cola', () => {
  test('dos cambios de controles mientras se envía otro: un solo ajustes más, con los últimos valores de lo que cambió', async () => {
    const m = accesoFalso();
    const q = colaCambios('/p', m.acceso, () => {});
    m.retener();
    q.ajustes({ mov: 0.5, foc: 0.2, luz: 0.3, exi: 0.4, dur: 5, frag: 2, cont: 1 });
    q.ajustes({ mov: 0.1, foc: 0.2, luz: 0.3, exi: 0.4, dur: 5, frag: 2, cont: 1 });
    q.ajustes({ mov: 0.12345, foc: 0.2, luz: 0.3, exi: 0.4, dur: 5.5, frag: 2.6, cont: 1.4 });
    const fin = q.asentar();
    m.soltar();
    await fin;
    expect(m.llamadas).toEqual([
      ['ajustes', '--proyecto', '/p', '--mov', '0.5', '--foc', '0.2', '--luz', '0.3', '--exi', '0.4', '--dur', '5', '--frag', '2', '--cont', '1'],
      ['ajustes', '--proyecto', '/p', '--mov', '0.123', '--dur', '5.5', '--frag', '3', '--cont', '1'],
      ['armar', '--proyecto', '/p', '--rapido'],
    ]);
    // Only the controls given go: the engine keeps the others as stored.
    m.llamadas.length = 0;
    m.retener();
    q.ajustes({ mov: 0.3 });
    q.ajustes({ frag: 1 });
    const otra = q.asentar();
    m.soltar();
    await otra;
    expect(m.llamadas).toEqual([
      ['ajustes', '--proyecto', '/p', '--mov', '0.3'],
      ['ajustes', '--proyecto', '/p', '--frag', '1'],
      ['armar', '--proyecto', '/p', '--rapido'],
    ]);
  });

  // The list says "Sent" only while the cut is the one sent: a change is unsent from the moment it is made, even
  // while its rebuild waits (the queue held until the workbench lets it run).
  test('un cambio encolado deja de estar enviado en ese momento, antes de que arme', () => {
    cambiarPrefs({ enviados: ['/p', '/otro'], reenviar: [] });
    const m = accesoFalso();
    m.retener();
    const q = colaCambios('/p', m.acceso, () => {});
    q.fijar([{ id: 'x', estado: 'dentro' }]);
    expect(prefs().enviados).toEqual(['/otro']);
    expect(prefs().reenviar).toEqual(['/p']);
    expect(m.llamadas.some((a) => a[0] === 'armar')).toBe(false);
    m.soltar();
  });

  test('un lote de pines rechazado se informa y los siguientes se envían', async () => {
    let n = 0;
    const m = accesoFalso((a) => (a[0] === 'fijar' && n++ === 0 ? rechazo('plano_inexistente') : { tipo: 'resultado' }));
    const rechazos: Rechazado[] = [];
    const q = colaCambios('/p', m.acceso, (_, que) => rechazos.push(que));
    const grande = 'x'.repeat(60_000);
    q.fijar([{ id: 'a', g: grande }, { id: 'b', g: grande }]);
    await q.asentar();
    expect(m.llamadas.filter((a) => a[0] === 'fijar')).toHaveLength(2);
    expect(rechazos).toEqual([{ tipo: 'fijar', cambios: [{ id: 'a', g: grande }] }]);
  });

  test('dos decisiones para una ruta: una entrada; las claves son rutas', async () => {
    const m = accesoFalso();
    const q = colaCambios('/p', m.acceso, () => {});
    m.retener();
    q.ajustes({ mov: 0, foc: 0, luz: 0, exi: 0, dur: 0, frag: 0, cont: 0 });
    const a = q.discursos({ '/v/C0001.MP4': true });
    m.soltar();
    const b = q.discursos({ '/v/C0001.MP4': false, '/v/C0002.MP4': null });
    await Promise.all([a, b]);
    const enviados = m.llamadas.filter((x) => x[0] === 'decidir-discursos').map((x) => JSON.parse(x[4]));
    expect(enviados).toEqual([{ '/v/C0001.MP4': false, '/v/C0002.MP4': null }]);
  });

  test('dos correcciones seguidas de una cámara: un solo reloj con la última', async () => {
    const m = accesoFalso();
    const q = colaCambios('/p', m.acceso, () => {});
    // A settle already under way: the corrections all wait for its follow-up.
    m.retener();
    const antes = q.asentar();
    const a = q.reloj(1, 0.5);
    const b = q.reloj(1, 1.25);
    const c = q.reloj(2, null);
    m.soltar();
    await Promise.all([antes, a, b, c]);
    expect(m.llamadas.filter((x) => x[0] === 'reloj')).toEqual([
      ['reloj', '--proyecto', '/p', '--camara', '1', '--corr', '1.25'],
      ['reloj', '--proyecto', '/p', '--camara', '2', '--libre'],
    ]);
  });

  test('la cámara de hora pasa a las correcciones que dependen de ella', async () => {
    const m = accesoFalso((a) => (a[0] === 'reloj' && a[3] === '--hora' ? { tipo: 'resultado', camara_hora: 2 } : { tipo: 'resultado' }));
    const q = colaCambios('/p', m.acceso, () => {});
    m.retener();
    const antes = q.asentar();
    const uno = q.hora('auto');
    const dos = q.reloj(0, (h) => (h === null ? null : h * 10));
    m.soltar();
    await Promise.all([antes, uno, dos]);
    expect(m.llamadas.filter((x) => x[0] === 'reloj').map((x) => x.slice(3))).toEqual([['--hora', 'auto'], ['--camara', '0', '--corr', '20']]);
  });

  test('marcar se descarta ante un fallo del motor; poner queda en cola y falla el envío', async () => {
    let caido = true;
    const m = accesoFalso(() => (caido ? new Error('el motor se cayó') : { tipo: 'resultado', ok: 1 }));
    const q = colaCambios('/p', m.acceso, () => {});
    const marcar = q.manual({ marcar: ['/v/a.mp4@1-2'] });
    await expect(marcar).rejects.toThrow('el motor se cayó');
    const poner = q.manual({ poner: { a: 1 } });
    await expect(q.asentar()).rejects.toThrow('el motor se cayó');
    caido = false;
    await q.asentar();
    expect(await poner).toMatchObject({ ok: 1 });
    expect(m.llamadas.filter((x) => x.includes('--poner')).length).toBeGreaterThanOrEqual(2);
  });

  test('cerrada: lo que llega tarde falla con «descartado» y no se informa', async () => {
    const rechazos: unknown[] = [];
    const m = accesoFalso(() => rechazo('plano_inexistente'));
    const q = colaCambios('/p', m.acceso, (_, que) => rechazos.push(que));
    q.cerrar();
    q.fijar([{ id: 'a' }]);
    await expect(q.asentar()).rejects.toThrow('descartado');
    expect(m.llamadas).toEqual([]);
    expect(rechazos).toEqual([]);
  });

  test('los oyentes ven la cola ocupada y libre', async () => {
    const m = accesoFalso();
    const q = colaCambios('/p', m.acceso, () => {});
    const visto: boolean[] = [];
    q.suscribir((o) => visto.push(o));
    await q.asentar();
    await Promise.resolve();
    expect(visto).toEqual([false, true, false]);
    expect(q.pendiente()).toBe(false);
  });

  test('lecturas: sin resultado, el fallo de formato', async () => {
    const q = colaCambios('/p', accesoFalso(() => undefined).acceso, () => {});
    await expect(q.leer()).rejects.toThrow('el motor no tiene «mesa»');
    await expect(q.dicho()).rejects.toThrow('el motor no tiene «dicho»');
  });
});

/** The root's surroundings with nothing of its own to do: a job manager on it only answers what it is told. */
const entornoQuieto = () =>
  ({
    ahora: () => 0, esperar: async () => {}, sonar: () => {}, notificar: () => {},
    mesa: { cargada: () => false, fallo: () => false, aplicar: () => undefined, recargar: () => {}, reenviarControles: () => {} },
    programarMedios: () => {}, medirEspacio: () => {}, soltarPaso: () => {},
  }) satisfies Entorno;

describe('acceso de la raíz', () => {
  test('con un análisis sin terminar la reconstrucción queda «retenido»', async () => {
    const oyentes = new OyentesParaPruebas();
    const iniciados: string[][] = [];
    ponerPuerta({
      invocar: async (c, a) => {
        if (c === 'motor_consultar') {
          return [{ tipo: 'resultado', corte: true, analisis: 'parcial', trabajo: { comando: 'analizar', estado: 'pausado' } }];
        }
        if (c === 'motor_iniciar') iniciados.push(a.args as string[]);
        return null;
      },
      facilidad: async () => null,
      escuchar: async (e, m) => oyentes.agregar(e, m),
    });
    const g = new GestorTrabajos(entornoQuieto());
    const q = colaCambios('/p', accesoDeLaRaiz(g, '/p', async () => {}), () => {});
    await expect(q.asentar()).rejects.toThrow('retenido');
    expect(g.retenidos.has('/p')).toBe(true);
    expect(iniciados).toEqual([]);
    ponerPuerta(undefined);
  });

  test('un estado viejo o leído a medias de un cambio de otro proceso se vuelve a leer antes de retener: hecho el cambio, se rearma', async () => {
    const oyentes = new OyentesParaPruebas();
    const iniciados: string[][] = [];
    ponerPuerta({
      invocar: async (c, a) => {
        if (c === 'motor_consultar') return [{ tipo: 'resultado', corte: false, analisis: 'listo', trabajo: { comando: 'armar', estado: 'ok' } }];
        if (c === 'motor_iniciar') {
          iniciados.push(a.args as string[]);
          setTimeout(() => oyentes.emitir(`motor:${String(a.id)}`, { tipo: 'fin', estado: 'ok' }), 0);
        }
        return null;
      },
      facilidad: async () => null,
      escuchar: async (e, m) => oyentes.agregar(e, m),
    });
    const g = new GestorTrabajos(entornoQuieto());
    // Read while `vion camaras` rewrote the camera list: the analysis of the camera that left was gone, the list not yet.
    g.estados.set('/p', { corte: true, analisis: 'parcial', trabajo: { comando: 'armar', estado: 'ok' } } as never);
    const q = colaCambios('/p', accesoDeLaRaiz(g, '/p', async () => {}), () => {});
    await q.asentar();
    expect(g.retenidos.has('/p')).toBe(false);
    expect(iniciados.map((a) => a.filter((x) => x === 'armar' || x === '--rapido'))).toEqual([['armar', '--rapido']]);
    ponerPuerta(undefined);
  });

  test.each([
    ['un corte hecho', { corte: true, analisis: 'listo', trabajo: { comando: 'armar', estado: 'ok' } }, true],
    ['todas las piezas fuera: el armado vacío no escribió corte', { corte: false, analisis: 'listo', trabajo: { comando: 'armar', estado: 'ok' } }, true],
    ['un análisis terminado que nunca se armó', { corte: false, analisis: 'listo', trabajo: { comando: 'analizar', estado: 'ok' } }, false],
    ['un armado que falló sin corte', { corte: false, analisis: 'listo', trabajo: { comando: 'armar', estado: 'error' } }, false],
    ['un análisis a medias', { corte: true, analisis: 'parcial', trabajo: { comando: 'analizar', estado: 'pausado' } }, false],
  ])('reconstrucción rápida con %s', (_, estado, puede) => {
    const g = new GestorTrabajos(entornoQuieto());
    g.estados.set('/p', estado as never);
    expect(permiteRapido(g, '/p')).toBe(puede);
  });
});
