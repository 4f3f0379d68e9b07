import { afterEach, expect, test } from 'vitest';
import { barraDeMenus, destinoLicencias, emergente, ponerBarra, type AccionesBarra } from './menus.ts';
import { OyentesParaPruebas, ponerPuerta } from './shell.ts';
import { textosPara } from '../texts/index.ts';

afterEach(() => ponerPuerta(undefined));

function puertaMenus() {
  const oyentes = new OyentesParaPruebas();
  const llamadas: [string, Record<string, unknown>][] = [];
  ponerPuerta({
    invocar: async () => null,
    facilidad: async (f, op, a = {}) => {
      llamadas.push([`${f}/${op}`, a]);
      return null;
    },
    escuchar: async (e, m) => oyentes.agregar(e, m),
  });
  return { oyentes, llamadas };
}

const hechos: string[] = [];
const acciones = new Proxy({} as AccionesBarra, {
  get: (_, nombre) => (...a: unknown[]) => hechos.push([String(nombre), ...a].join(' ')),
});

type Item = { id?: string; texto?: string; atajo?: string; items?: Item[]; separador?: boolean };

test('la barra en cada idioma, con atajos Ctrl y elecciones por id', async () => {
  const { oyentes, llamadas } = puertaMenus();
  const items = (await ponerBarra(barraDeMenus(textosPara('es', 'linux'), acciones))) as Item[];
  expect(items.map((m) => m.texto)).toEqual(['Archivo', 'Visualización', 'Ayuda']);
  expect(items[0].items!.map((i) => i.separador ? '—' : `${i.texto}${i.atajo ? ` ${i.atajo}` : ''}`)).toEqual([
    'Nuevo proyecto Ctrl+N', 'Abrir proyecto… Ctrl+O', '—', 'Preferencias… Ctrl+,', '—', 'Salir de Corvelle Ctrl+Q',
  ]);
  expect(llamadas[0][0]).toBe('menu/poner_menu_ventana');
  const en = (await ponerBarra(barraDeMenus(textosPara('en', 'linux'), acciones))) as Item[];
  expect(en.map((m) => m.texto)).toEqual(['File', 'View', 'Help']);
  const zoomIn = en[1].items![0];
  oyentes.emitir('menu:elegido', { id: zoomIn.id });
  oyentes.emitir('menu:elegido', { id: items[1].items![0].id });
  oyentes.emitir('menu:elegido', { id: en[2].items!.at(-1)!.id });
  expect(hechos).toEqual(['zoom 1', 'licencias']);
});

test('un emergente va a las coordenadas por el zoom y sus elecciones corren su acción', async () => {
  const { oyentes, llamadas } = puertaMenus();
  const vistos: string[] = [];
  await emergente([{ texto: 'Duplicar proyecto', accion: () => vistos.push('duplicar') }, 'separador', { texto: 'Sin acción' }], 100, 40, 1.15);
  const [nombre, args] = llamadas.at(-1)!;
  expect(nombre).toBe('menu/emergente');
  expect([args.x, args.y]).toEqual([115, 46]);
  const arbol = args.items as Item[];
  expect(arbol.map((i) => (i as { activo?: boolean }).activo ?? 'sep')).toEqual([true, 'sep', false]);
  oyentes.emitir('menu:elegido', { id: arbol[0].id });
  expect(vistos).toEqual(['duplicar']);
});

test('licencias: el archivo que el motor abrió, o la página del fabricante', () => {
  expect(destinoLicencias({ archivo: '/opt/corvelle/THIRD_PARTY_NOTICES.txt' })).toBe('/opt/corvelle/THIRD_PARTY_NOTICES.txt');
  expect(destinoLicencias({ archivo: null })).toBeUndefined();
  expect(destinoLicencias(undefined)).toBeUndefined();
});
