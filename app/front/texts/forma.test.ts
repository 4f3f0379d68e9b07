// The workbench groups of the catalogue: both trees of the same shape (keys, kinds, plantilla arity), each group at
// its size, the two registros' fields and order, and no text left empty but those meant to be.
import { describe, expect, test } from 'vitest';
import { porCodigo, tablaTextos } from './index.ts';

type Hoja = { ruta: string; tipo: string; aridad?: number };

function hojas(nodo: unknown, ruta = ''): Hoja[] {
  if (typeof nodo === 'function') return [{ ruta, tipo: 'plantilla', aridad: nodo.length }];
  if (typeof nodo === 'string') return [{ ruta, tipo: 'texto' }];
  if (Array.isArray(nodo)) return [{ ruta, tipo: 'lista' }];
  if (nodo instanceof RegExp) return [{ ruta, tipo: 'patron' }];
  if (nodo && typeof nodo === 'object') return Object.entries(nodo).flatMap(([k, v]) => hojas(v, ruta ? `${ruta}.${k}` : k));
  return [{ ruta, tipo: typeof nodo }];
}

const { es, en } = tablaTextos;
const grupo = (t: unknown, ruta: string) => ruta.split('.').reduce((n, p) => (n as Record<string, unknown>)[p], t);

const TAMANOS: Record<string, number> = {
  'mesa.pantalla': 73,
  'mesa.lienzo': 37,
  'mesa.visor': 69,
  'mesa.clips': 36,
  'mesa.interaccion': 16,
  'mesa.toast': 44,
  ojos: 30,
  'mesa.panel': 74,
  'mesa.revisar': 64,
  'mesa.buscar': 36,
  'mesa.discursos': 53,
  'mesa.relojes': 55,
  'mesa.guia': 85,
};

// The engine's reason codes; English alone also holds the ten Spanish phrases the engine may send.
const CODIGOS = ['blurry', 'slightly_blurry', 'too_dark', 'overexposed', 'too_short', 'error', 'no_frames'];

describe('forma de los grupos de la mesa', () => {
  test.each(Object.entries(TAMANOS))('%s: %i entradas, la misma forma en los dos idiomas', (ruta, n) => {
    const hes = hojas(grupo(es, ruta));
    expect(hes).toHaveLength(n);
    expect(hojas(grupo(en, ruta))).toEqual(hes);
  });

  test('679 entradas en español y 689 en inglés', () => {
    const total = (t: unknown) => Object.keys(TAMANOS).reduce((s, r) => s + hojas(grupo(t, r)).length, 0) + Object.keys((t as typeof es).motivos).length;
    expect([total(es), total(en)]).toEqual([679, 689]);
  });

  test('motivos: los siete códigos en los dos idiomas, las diez frases del motor solo en inglés', () => {
    expect(Object.keys(es.motivos)).toEqual(CODIGOS);
    expect(Object.keys(en.motivos).slice(0, 7)).toEqual(CODIGOS);
    const frases = Object.keys(en.motivos).slice(7);
    expect(frases).toHaveLength(10);
    for (const f of frases) expect(f).not.toContain('_');
    for (const v of Object.values(en.motivos)) expect(v).not.toBe('');
    // A Spanish phrase reads as it comes; in English it has its words.
    expect([porCodigo(es.motivos, 'todo negro'), porCodigo(en.motivos, 'todo negro')]).toEqual(['todo negro', 'all black']);
  });

  test.each([
    ['mesa.interaccion.herramientas', ['h', 'n', 'd', 'k'], ['sel', 'maestro', 'sumar', 'quitar', 'mano', 'zoom', 'seguir']],
    ['mesa.panel.controles', ['k', 'nom', 'izq', 'der', 'info', 'tip', 'tramos'], ['mov', 'foc', 'luz', 'exi', 'dur', 'frag', 'cont']],
  ])('registro %s: siete registros en su orden, con sus campos', (ruta, campos, codigos) => {
    for (const t of [es, en]) {
      const r = grupo(t, ruta) as Record<string, unknown>[];
      expect(r.map((x) => Object.keys(x))).toEqual(codigos.map(() => campos));
      expect(r.map((x) => x[campos[0]])).toEqual(codigos);
    }
    // The same number of ranges per control in both languages.
    if (ruta === 'mesa.panel.controles') {
      const tramos = (t: unknown) => (grupo(t, ruta) as { tramos: string[] }[]).map((x) => x.tramos.length);
      expect(tramos(en)).toEqual(tramos(es));
    }
  });

  test('listas de palabras de la vista y el patrón de las cámaras', () => {
    for (const t of [es, en]) expect([t.ojos.mov.length, t.ojos.luz.length]).toEqual([4, 3]);
    expect(en.mesa.lienzo.camaraGenerica).toEqual(es.mesa.lienzo.camaraGenerica);
  });

  test('ningún texto vacío salvo los que quedan vacíos a propósito', () => {
    // The sequence header's hour column, the follow tool's description, the controls' info (but frag's), and the
    // tips and ranges the controls have none of.
    const vaciosEsperados = (t: typeof es) => {
      const r = ['mesa.lienzo.secuencia.hora', 'mesa.interaccion.herramientas.6.d'];
      t.mesa.panel.controles.forEach((c, i) => {
        if (c.k !== 'frag') r.push(`mesa.panel.controles.${i}.info`);
        if (['mov', 'dur', 'frag'].includes(c.k)) r.push(`mesa.panel.controles.${i}.tip`);
        if (['dur', 'frag'].includes(c.k)) r.push(`mesa.panel.controles.${i}.tramos`);
      });
      return r.sort();
    };
    const vacios = (nodo: unknown, ruta: string): string[] => {
      if (typeof nodo === 'string') return nodo === '' ? [ruta] : [];
      if (Array.isArray(nodo) && nodo.length === 0) return [ruta];
      if (nodo && typeof nodo === 'object' && !(nodo instanceof RegExp))
        return Object.entries(nodo).flatMap(([k, v]) => vacios(v, `${ruta}.${k}`));
      return [];
    };
    for (const t of [es, en]) {
      const encontrados = [...Object.keys(TAMANOS), 'motivos'].flatMap((r) => vacios(grupo(t, r), r)).sort();
      expect(encontrados).toEqual(vaciosEsperados(t));
    }
  });
});

describe('the English texts', () => {
  // The product's name starts with a consonant sound: "a Corvelle project".
  test('say "a Corvelle", never "an Corvelle"', () => {
    const textos = (nodo: unknown, ruta: string): [string, string][] => {
      if (typeof nodo === 'string') return [[ruta, nodo]];
      if (nodo && typeof nodo === 'object' && !(nodo instanceof RegExp))
        return Object.entries(nodo).flatMap(([k, v]) => textos(v, `${ruta}.${k}`));
      return [];
    };
    expect(textos(en, 'en').filter(([, s]) => /\ban Corvelle\b/i.test(s))).toEqual([]);
  });
});
