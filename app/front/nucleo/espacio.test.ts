import { expect, test } from 'vitest';
import { etiquetaEspacio, liberable, ofrecerLiberar, resumenEspacio, sufijoEspacio, textoMenuLiberar } from './espacio.ts';
import { menuCarpeta, menuProyecto } from './menus.ts';
import { textosPara } from '../texts/index.ts';

const es = textosPara('es', 'linux');
const en = textosPara('en', 'linux');
const resumen = (libre: number, pausa = false) =>
  resumenEspacio({ ocupa: 2_500_000_000, visor: libre, vistas: 0, empaquetar: 0, huerfanos: 7_000_000, en_pausa: pausa, disco: 'CAM_A' }, 1);

test('el resumen cuenta lo liberable sin los huérfanos', () => {
  const r = resumen(5_000_000);
  expect(r).toEqual({ ocupa: 2_500_000_000, liberable: 5_000_000, pausa: false, disco: 'CAM_A', volver: null, cuando: 1 });
  expect(liberable({ visor: 1, vistas: 2, empaquetar: 3, huerfanos: 4 }, true)).toBe(10);
});

test.each([
  [1_000_000, false, 'Liberar espacio (1 MB)…'],
  [999_999, false, 'Liberar espacio…'],
  [5_000_000, true, 'Preparar el visor de nuevo'],
])('la entrada del menú con %d liberables (en pausa %s)', (libre, pausa, texto) => {
  expect(textoMenuLiberar(es, 'es', pausa, resumen(libre, pausa))).toBe(texto);
});

test('etiquetas: el tamaño, la pausa y lo liberable desde 200 MB', () => {
  expect(etiquetaEspacio(es, 'es', resumen(200_000_000))).toEqual({
    texto: 'Ocupa 2,5 GB',
    tip: 'Espacio del proyecto\nOcupa 2,5 GB en CAM_A. Puedes liberar 200 MB.',
  });
  expect(etiquetaEspacio(en, 'en', resumen(199_999_999)).tip).toBe('Project storage\nUses 2.5 GB on CAM_A.');
  expect(etiquetaEspacio(es, 'es', resumen(1, true))).toEqual({ texto: 'Ocupa 2,5 GB · visor en pausa', tip: es.liberar.tipPausa });
  expect(sufijoEspacio(es, 'es', true, undefined)).toBe('visor en pausa');
  expect(sufijoEspacio(en, 'en', false, resumen(0))).toBe('2.5 GB');
  expect(sufijoEspacio(es, 'es', false, undefined)).toBeUndefined();
  expect([ofrecerLiberar(resumen(200_000_000), false, false), ofrecerLiberar(resumen(199_999_999), false, false)]).toEqual([true, false]);
  expect([ofrecerLiberar(resumen(5e8, true), false, false), ofrecerLiberar(resumen(5e8), true, false), ofrecerLiberar(resumen(5e8), false, true)]).toEqual([false, false, false]);
});

type Item = { texto: string; accion?: () => void; items?: (Item | 'separador')[] } | 'separador';
const forma = (items: Item[]): unknown[] =>
  items.map((i) => (i === 'separador' ? '—' : i.items ? { [i.texto]: forma(i.items) } : `${i.texto}${i.accion ? '' : ' (inactivo)'}`));

test('el menú de proyecto: otras carpetas, sacar de la carpeta sólo dentro de una, el espacio', () => {
  const hechos: string[] = [];
  const a = {
    moverA: (id: string | null) => hechos.push(`mover ${id}`),
    nuevaCarpetaCon: () => hechos.push('nueva'),
    duplicar: () => hechos.push('duplicar'),
    espacio: () => hechos.push('espacio'),
    eliminar: () => hechos.push('eliminar'),
  };
  const carpetas = [
    { id: 'a', nombre: 'Bodas' },
    { id: 'b', nombre: 'Cumpleaños' },
  ];
  const dentro = menuProyecto(es, { carpetas, carpeta: 'a', espacio: 'Liberar espacio…' }, a) as Item[];
  expect(forma(dentro)).toEqual([
    { 'Mover a carpeta': ['Cumpleaños', '—', 'Carpeta nueva…'] },
    'Sacar de la carpeta',
    'Duplicar proyecto',
    'Liberar espacio…',
    '—',
    'Eliminar proyecto…',
  ]);
  const fuera = menuProyecto(en, { carpetas: [], espacio: 'Free up space…' }, a) as Item[];
  expect(forma(fuera)).toEqual([{ 'Move to folder': ['New folder…'] }, 'Duplicate project', 'Free up space…', '—', 'Delete project…']);
  for (const i of [(dentro[0] as { items: Item[] }).items[0], dentro[1], dentro[3]]) (i as { accion: () => void }).accion();
  expect(hechos).toEqual(['mover b', 'mover null', 'espacio']);
  expect(forma(menuCarpeta(es, { nuevoProyecto: () => {}, renombrar: () => {}, eliminar: () => {} }) as Item[])).toEqual([
    'Proyecto nuevo aquí…',
    'Cambiar nombre',
    '—',
    'Eliminar carpeta (los proyectos quedan)',
  ]);
});
