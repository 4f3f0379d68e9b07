// Every plantilla of the workbench groups filled with sample values: never empty in either language, and on Linux
// and Windows never naming the Mac or showing its key symbols, whatever values come in.
import { describe, expect, test } from 'vitest';
import { tablaTextos, textosPara } from './index.ts';
import type { Idioma } from './formatos.ts';

const GRUPOS = ['mesa.pantalla', 'mesa.lienzo', 'mesa.visor', 'mesa.clips', 'mesa.interaccion', 'mesa.toast', 'ojos', 'mesa.panel', 'mesa.revisar', 'mesa.buscar', 'mesa.discursos', 'mesa.relojes', 'mesa.guia'];
const SIMBOLOS = /[⌘⌥⌃⇧↩⌫]/;
const MAC = /(?<![A-Za-z])Mac(?![A-Za-z])/;
const NOMBRE = 'Boda «Ana» y "Luis" \u201cII\u201d';

type Plantilla = (...v: unknown[]) => unknown;
const leer = (t: unknown, ruta: string) => ruta.split('.').reduce<unknown>((n, p) => (n as Record<string, unknown>)?.[p], t);

function plantillas(nodo: unknown, ruta: string): string[] {
  if (typeof nodo === 'function') return [ruta];
  if (nodo && typeof nodo === 'object' && !Array.isArray(nodo) && !(nodo instanceof RegExp))
    return Object.entries(nodo).flatMap(([k, v]) => plantillas(v, `${ruta}.${k}`));
  return [];
}

/** The parameter names of a stored plantilla (arrow functions, as the modules write them). */
function parametros(f: Plantilla): string[] {
  const m = /^\s*(?:function\s*\w*\s*)?\(([^)]*)\)/.exec(f.toString());
  return m ? m[1].split(',').map((p) => p.trim().replace(/[?\s].*$/, '').replace(/=.*$/, '')).filter(Boolean) : [];
}

const NUMEROS = new Set(['n', 'total', 'vistos', 'hechos', 'clips', 'e', 'r', 'm', 'q', 'p', 'd', 'h', 'c', 'confianza', 'hueco', 'grados']);
const BOOLEANOS = new Set(['estaEnCorte', 'actualEnCorte', 'falta', 'predeterminado', 'abierta', 'abierto', 'adelantaba', 'antes']);
// Names that are numbers in some plantillas and texts (already formatted) in others.
const NUMERO_EN: Record<string, string[]> = { pct: ['mesa.clips.estado.analizando', 'mesa.panel.umbral'], s: ['mesa.visor.alinear.corrido', 'mesa.discursos.sinAudio', 'mesa.toast.pincel'] };

type Caso = { nombre: string; numero: number; booleano: boolean };
const CASOS: Caso[] = [
  { nombre: 'uno', numero: 1, booleano: true },
  { nombre: 'tres', numero: 3, booleano: false },
  { nombre: 'negativo', numero: -2, booleano: true },
];

function valores(ruta: string, f: Plantilla, caso: Caso): unknown[] {
  return parametros(f).map((p) => {
    if (p === 'teclas') return ['⌘B', '⇧↩'];
    if (BOOLEANOS.has(p)) return caso.booleano;
    if (NUMEROS.has(p) || NUMERO_EN[p]?.includes(ruta)) return caso.numero;
    // Key and gesture values come in with the Mac's symbols, as the key tables hold them.
    if (p === 'tecla' || p === 'gesto') return '⌥ clic';
    return NOMBRE;
  });
}

const RUTAS = GRUPOS.flatMap((g) => plantillas(leer(tablaTextos.es, g), g));

const salidas = (r: unknown): string[] => (Array.isArray(r) ? r.map(String) : [r as string]);

describe('plantillas de la mesa con valores de muestra', () => {
  test('hay plantillas en cada grupo que las tiene, las mismas en los dos idiomas', () => {
    expect(RUTAS.length).toBeGreaterThan(120);
    expect(GRUPOS.flatMap((g) => plantillas(leer(tablaTextos.en, g), g))).toEqual(RUTAS);
    // On a Mac the catalogue is the stored one.
    for (const l of ['es', 'en'] as Idioma[]) expect(textosPara(l, 'mac')).toBe(tablaTextos[l]);
    // The samples are chosen by the plantillas' own parameter names.
    expect(parametros(tablaTextos.es.mesa.visor.alinear.corrido as Plantilla)).toEqual(['n', 's']);
  });

  test.each(RUTAS)('%s', (ruta) => {
    for (const idioma of ['es', 'en'] as Idioma[]) {
      const guardada = leer(tablaTextos[idioma], ruta) as Plantilla;
      for (const caso of CASOS) {
        const v = valores(ruta, guardada, caso);
        const r = guardada(...v);
        const textos = salidas(r);
        expect(textos.length, `${idioma} ${caso.nombre}`).toBeGreaterThan(0);
        for (const t of textos) expect(typeof t === 'string' && t.trim() !== '', `${idioma} ${caso.nombre}: «${t}»`).toBe(true);
        for (const sistema of ['linux', 'windows'] as const) {
          const f = leer(textosPara(idioma, sistema), ruta) as Plantilla;
          for (const t of salidas(f(...v))) {
            expect(t.trim(), `${sistema} ${idioma} ${caso.nombre}`).not.toBe('');
            expect(t, `${sistema} ${idioma} ${caso.nombre}`).not.toMatch(SIMBOLOS);
            expect(t, `${sistema} ${idioma} ${caso.nombre}`).not.toMatch(MAC);
          }
        }
      }
    }
  });
});

test('fuera de la Mac ningún texto de la mesa nombra la Mac ni muestra sus símbolos de teclas', () => {
  const textos = (n: unknown, ruta: string): [string, string][] => {
    if (typeof n === 'string') return [[ruta, n]];
    if (Array.isArray(n)) return n.flatMap((x, i) => textos(x, `${ruta}.${i}`));
    if (n && typeof n === 'object' && !(n instanceof RegExp)) return Object.entries(n).flatMap(([k, v]) => textos(v, `${ruta}.${k}`));
    return [];
  };
  for (const idioma of ['es', 'en'] as Idioma[])
    for (const sistema of ['linux', 'windows'] as const) {
      const t = textosPara(idioma, sistema);
      const malos = [...GRUPOS, 'motivos'].flatMap((g) => textos(leer(t, g), g)).filter(([, x]) => SIMBOLOS.test(x) || MAC.test(x));
      expect(malos, `${sistema} ${idioma}`).toEqual([]);
    }
});

describe('casos puntuales', () => {
  const mac = { es: textosPara('es', 'mac'), en: textosPara('en', 'mac') };
  const linux = { es: textosPara('es', 'linux'), en: textosPara('en', 'linux') };
  const windows = { es: textosPara('es', 'windows'), en: textosPara('en', 'windows') };

  test('atajos con nombres de teclas fuera de la Mac, y los símbolos tal cual en ella', () => {
    for (const t of [linux.es, windows.es]) {
      expect(t.mesa.toast.sumaste(2)).toMatch(/Ctrl\+Z deshace$/);
      expect(t.mesa.toast.camaraSola('Cámara B')).toBe('Sólo Cámara B. Alt+clic otra vez: todas');
    }
    expect(linux.en.mesa.toast.sumaste(2)).toMatch(/Ctrl\+Z undoes$/);
    expect(mac.es.mesa.toast.sumaste(2)).toMatch(/⌘Z deshace$/);
    expect(mac.es.mesa.toast.camaraSola('Cámara B')).toContain('⌥ clic otra vez');
  });

  test('«esta Mac» y «la Mac» dicen la computadora en Linux y la PC en Windows', () => {
    expect(linux.es.mesa.panel.guardarTip).toContain('en esta computadora:');
    expect(windows.es.mesa.panel.guardarTip).toContain('en esta PC:');
    expect(linux.en.mesa.panel.guardarTip).toContain('on this computer:');
    expect(linux.es.mesa.panel.perfilTip('Boda', false, '⌥ clic')).toBe('Boda|Tu perfil guardado en esta computadora.|Cambiar nombre: Alt+clic');
    expect(linux.es.ojos.costo.apagada).toContain('no comparte la computadora con nada');
    expect(linux.en.ojos.costo.apagada).toContain('has the computer to itself');
    expect(mac.es.mesa.panel.guardarTip).toContain('en esta Mac:');
  });

  test.each([
    ['discursoQuitado en singular para 0 y 1', (t: typeof mac.es) => [0, 1, 2].map((n) => t.mesa.toast.discursoQuitado(n).split(':')[0]), ['Ya no es un discurso', 'Ya no es un discurso', 'Ya no son discursos'], ['No longer a speech', 'No longer a speech', 'No longer speeches']],
    ['títulos de los paneles sin cuenta para 0', (t: typeof mac.es) => [t.mesa.revisar.titulo(0), t.mesa.discursos.titulo(0), t.mesa.revisar.titulo(1)], ['Revisar', 'Discursos', 'Revisar, 1 aviso'], ['Review', 'Speeches', 'Review, 1 notice']],
    ['fragmentos por la regla del número', (t: typeof mac.es) => [t.mesa.lienzo.fragmentos(1), t.mesa.lienzo.fragmentos(3)], ['1 fragmento', '3 fragmentos'], ['1 fragment', '3 fragments']],
    [
      'una cuenta escrita sin elección toma el singular para 1',
      (t: typeof mac.es) => [t.mesa.pantalla.pildora.listo(1, '5 min'), t.mesa.pantalla.pildora.anterior(3, '5 min'), t.mesa.visor.enlazarN(1), t.mesa.visor.quitarEnlaceN(1), t.mesa.panel.entran(1), t.mesa.panel.salen(2), t.mesa.panel.sumados(1), t.mesa.panel.quitados(0)],
      ['Listo · 1 clip · 5 min de material', 'Corte de una versión anterior · 3 clips · 5 min de material', 'Enlazar audio a 1 clip…', 'Quitar enlace de 1 clip', '+1 entra', '−2 salen', '1 sumado', '0 quitados'],
      ['Done · 1 clip · 5 min of footage', 'Cut from an earlier version · 3 clips · 5 min of footage', 'Link audio to 1 clip…', 'Remove link from 1 clip', '+1 in', '−2 out', '1 added', '0 removed'],
    ],
    [
      'corrimiento a mano: punto de partida, signo menos y decimales del idioma',
      (t: typeof mac.es) => [t.mesa.visor.alinear.corrido(0, 0), t.mesa.visor.alinear.corrido(-1, -0.04), t.mesa.visor.alinear.corrido(3, 0.125)],
      ['En el punto de partida', 'Corrido −1 cuadro (−0,040 s)', 'Corrido +3 cuadros (+0,125 s)'],
      ['At the starting point', 'Shifted −1 frame (−0.040 s)', 'Shifted +3 frames (+0.125 s)'],
    ],
  ])('%s', (_, f, es, en) => {
    expect(f(mac.es)).toEqual(es);
    expect(f(mac.en)).toEqual(en);
  });
});
