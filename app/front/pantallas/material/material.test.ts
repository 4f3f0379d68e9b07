import { describe, expect, test } from 'vitest';
import { borradorNuevo, type Borrador } from '../../nucleo/borrador.ts';
import { aplicarReanalisis, borradorDeProyecto, llamadasMaterial, planReanalisis, puedeGuardar, rebasarLista, sumarQuitadas, type EstadoPasoMaterial } from './material.ts';

const A = { nombre: 'A', carpeta: '/e/A' };
const B = { nombre: 'B', carpeta: '/e/B' };
const C = { nombre: 'C', carpeta: '/e/C' };
const registro = (x: Partial<Borrador> = {}): Borrador => ({ ...borradorNuevo('es'), nombre: 'Boda', camaras: [A, B], discursos: false, frases: '', ...x });

describe('borradorDeProyecto', () => {
  const estado = { nombre: 'Boda', camaras: [A, B], microfonos: { carpeta: '/e/Mic', esta: true }, discursos_total: 2 };

  test('sin registro guardado se rehace del estado; el guardado manda cuando lo hay', () => {
    const b = borradorDeProyecto({ dir: '/p/Boda', estado, guardado: undefined, mesa: undefined, idioma: 'en' });
    expect(b).toMatchObject({ nombre: 'Boda', camaras: [A, B], idioma: 'en', discursos: true, transcribir: true, secuencia: 'auto', microfonos: '/e/Mic', hora: null });
    const sinNombre = borradorDeProyecto({ dir: '/p/Fiesta', estado: { camaras: [{ carpeta: '/e/X' }] }, guardado: undefined, mesa: undefined, idioma: 'es' });
    expect(sinNombre).toMatchObject({ nombre: 'Fiesta', camaras: [{ nombre: 'X', carpeta: '/e/X' }], discursos: false, microfonos: null });
    const guardado = registro({ precision: 'fina', hora: '/e/B' });
    expect(borradorDeProyecto({ dir: '/p/Boda', estado, guardado, mesa: undefined, idioma: 'es' })).toEqual(guardado);
  });

  test.each([
    ['elegida por índice del estado', { motivo: 'elegida', camara_hora: 1 }, '/e/B'],
    ['elegida sin esa cámara: la del registro', { motivo: 'elegida', camara_hora: 7 }, '/e/A'],
    ['la eligió el motor: ninguna', { motivo: 'mas_filmo', camara_hora: 1 }, null],
    ['sin motivo: la del registro', { camara_hora: 1 }, '/e/A'],
  ])('hora: %s', (_, mesa, hora) => {
    expect(borradorDeProyecto({ dir: '/p/Boda', estado, guardado: registro({ hora: '/e/A' }), mesa, idioma: 'es' }).hora).toBe(hora);
  });

  test('hora elegida con un estado sin cámaras se busca entre las del registro', () => {
    expect(borradorDeProyecto({ dir: '/p/Boda', estado: {}, guardado: registro(), mesa: { motivo: 'elegida', camara_hora: 1 }, idioma: 'es' }).hora).toBe('/e/B');
  });
});

describe('planReanalisis', () => {
  const args = (v: Borrador, n: Borrador) => planReanalisis('/p', v, n).map((l) => l.args);

  test('sin cambios no hay llamadas', () => {
    expect(args(registro({ hora: '/e/A', sueltos: { '/e/A': ['/e/A/1.mp4'] } }), registro({ hora: '/e/A', sueltos: { '/e/A': ['/e/A/1.mp4'] } }))).toEqual([]);
  });

  test('cámaras: la lista final, la selección relativa, y --entera para la que vuelve entera', () => {
    const viejo = registro({ camaras: [A, B], sueltos: { '/e/A': ['/e/A/1.mp4'], '/e/B': ['/e/B/x/2.mp4'] } });
    const nuevo = registro({ camaras: [A, B, C], sueltos: { '/e/B': ['/e/B/x/2.mp4'] } });
    expect(args(viejo, nuevo)).toEqual([
      ['camaras', '--proyecto', '/p', '--camara=A=/e/A', '--camara=B=/e/B', '--camara=C=/e/C', '--solo', '{"/e/B":["x/2.mp4"]}', '--entera=/e/A'],
    ]);
    // A renamed camera alone is a change of the list.
    expect(args(registro(), registro({ camaras: [{ ...A, nombre: 'Novia' }, B] }))[0]).toEqual(['camaras', '--proyecto', '/p', '--camara=Novia=/e/A', '--camara=B=/e/B']);
  });

  test('micrófono, audio de cámara y hora, en ese orden', () => {
    const plan = planReanalisis('/p', registro({ hora: '/e/B' }), registro({ microfonos: '/e/Mic', frases: 'sí, acepto', audioCamara: true, hora: null }));
    expect(plan).toEqual([
      { args: ['audio', '--proyecto', '/p', '--carpeta=/e/Mic', '--frases=sí, acepto'] },
      { args: ['audio-camara', '--proyecto', '/p'], ignorarFallo: true },
      { args: ['reloj', '--proyecto', '/p', '--hora', 'auto'] },
    ]);
    expect(args(registro({ audioCamara: true, microfonos: '/e/Mic' }), registro({ hora: '/e/B' }))).toEqual([
      ['audio', '--proyecto', '/p', '--quitar'],
      ['audio-camara', '--proyecto', '/p', '--quitar'],
      ['reloj', '--proyecto', '/p', '--hora', '1'],
    ]);
    // A time camera that is no longer a camera is not sent.
    expect(args(registro(), registro({ hora: '/e/Z' }))).toEqual([]);
  });
});

describe('aplicarReanalisis', () => {
  function entorno(falla?: string, mudo?: string) {
    const hecho: string[] = [];
    return {
      hecho,
      e: {
        libre: async () => void hecho.push('libre'),
        consultar: async (a: string[]) => {
          hecho.push(a[0]);
          if (a[0] === falla) throw new Error(`falló ${falla}`);
          return a[0] === mudo ? undefined : {};
        },
        sinRespuesta: 'sin respuesta',
        textoError: (x: unknown) => (x as Error).message,
        mensajeError: async (t: string) => void hecho.push(`mensaje: ${t}`),
        guardarBorrador: () => void hecho.push('guardar'),
        refrescar: async () => void hecho.push('estado'),
        analizar: () => void hecho.push('analizar'),
        mostrarMesa: () => void hecho.push('mesa'),
      },
    };
  }
  const viejo = registro();
  const nuevo = registro({ camaras: [A], audioCamara: true });

  test('espera, aplica y arranca; un audio-camara que falla no detiene', async () => {
    const { e, hecho } = entorno('audio-camara');
    expect(await aplicarReanalisis(e, '/p', viejo, nuevo)).toBe(true);
    expect(hecho).toEqual(['libre', 'camaras', 'audio-camara', 'guardar', 'estado', 'analizar', 'mesa']);
  });

  test('un camaras que falla muestra el error y no guarda ni arranca nada', async () => {
    const { e, hecho } = entorno('camaras');
    expect(await aplicarReanalisis(e, '/p', viejo, nuevo)).toBe(false);
    expect(hecho).toEqual(['libre', 'camaras', 'mensaje: falló camaras']);
    // One that ends without its answer was refused too.
    const sinRespuesta = entorno(undefined, 'camaras');
    expect(await aplicarReanalisis(sinRespuesta.e, '/p', viejo, nuevo)).toBe(false);
    expect(sinRespuesta.hecho).toEqual(['libre', 'camaras', 'mensaje: sin respuesta']);
  });
});

describe('paso de material', () => {
  const base = (x: Partial<EstadoPasoMaterial> = {}): EstadoPasoMaterial => ({
    iniciales: [A, B],
    lista: [A, B],
    valida: () => true,
    quitadas: new Set(),
    micInicial: null,
    mic: null,
    frasesIniciales: 'hola',
    frases: 'hola',
    ...x,
  });

  test('quitar una cámara y volver a sumarla la guarda entera', () => {
    let quitadas = sumarQuitadas([A, B], [B], new Set());
    quitadas = sumarQuitadas([A, B], [B, A], quitadas);
    expect([...quitadas]).toEqual(['/e/A']);
    expect(llamadasMaterial('/p', base({ lista: [A, B], quitadas }))).toEqual([['camaras', '--proyecto', '/p', '--camara=A=/e/A', '--camara=B=/e/B', '--entera=/e/A']]);
  });

  test('frases cambiadas sin carpeta de micrófono no cambian nada; con carpeta sí', () => {
    expect(puedeGuardar(base({ frases: 'otra' }), false, false)).toBe(false);
    expect(llamadasMaterial('/p', base({ micInicial: '/m', mic: '/m', frases: 'otra' }))).toEqual([['audio', '--proyecto', '/p', '--carpeta=/m', '--frases=otra']]);
    expect(llamadasMaterial('/p', base({ micInicial: '/m', mic: null }))).toEqual([['audio', '--proyecto', '/p', '--quitar']]);
  });

  test('una cámara nueva sin material no se guarda; el orden cuenta; sin cámaras, lectura o guardado en curso no se guarda', () => {
    const valida = (c: string) => c !== '/e/C';
    expect(puedeGuardar(base({ lista: [A, B, C], valida }), false, false)).toBe(false);
    expect(llamadasMaterial('/p', base({ lista: [B, A] }))[0]).toEqual(['camaras', '--proyecto', '/p', '--camara=B=/e/B', '--camara=A=/e/A']);
    const quitadas = new Set(['/e/A', '/e/B']);
    expect(puedeGuardar(base({ lista: [], quitadas }), false, false)).toBe(false);
    expect(puedeGuardar(base({ lista: [B], quitadas }), true, false)).toBe(false);
    expect(puedeGuardar(base({ lista: [B], quitadas }), false, true)).toBe(false);
    expect(puedeGuardar(base({ lista: [B], quitadas }), false, false)).toBe(true);
  });
});

describe('cámaras cambiadas bajo el paso abierto', () => {
  const D = { nombre: 'D', carpeta: '/e/D' };
  test.each([
    ['sin cambios del usuario: las de ahora', [A, B], [A, B, C], [A, B], [A, B, C]],
    ['B quitada aquí, C sumada en una terminal: A y C', [A, B], [A, B, C], [A], [A, C]],
    ['renombrada aquí: su nombre; renombrada allá: el de allá', [A, B], [A, { ...B, nombre: 'Bee' }], [{ ...A, nombre: 'Ana' }, B], [{ ...A, nombre: 'Ana' }, { ...B, nombre: 'Bee' }]],
    ['quitada allá: se va; la sumada aquí queda, en su orden', [A, B], [B, C], [D, A, B], [D, B, C]],
    ['sumada aquí y allá: una vez', [A], [A, D], [A, D], [A, D]],
  ])('%s', (_, antes, ahora, lista, esperada) => {
    expect(rebasarLista(antes, ahora, lista)).toEqual(esperada);
  });

  test('la lista rebasada guarda sólo el cambio del usuario', () => {
    const lista = rebasarLista([A, B], [A, B, C], [A]);
    const s: EstadoPasoMaterial = { iniciales: [A, B, C], lista, valida: () => false, quitadas: new Set(['/e/B']), micInicial: null, mic: null, frasesIniciales: '', frases: '' };
    expect(llamadasMaterial('/p', s)).toEqual([['camaras', '--proyecto', '/p', '--camara=A=/e/A', '--camara=C=/e/C']]);
  });
});
