import { afterEach, expect, test } from 'vitest';
import { accionDeAtajo, barraDeMenus, cerrarEmergente, destinoLicencias, emergente, esAtajo, menusEnPagina, ponerBarra, type AccionesBarra, type ItemMenu } from './menus.ts';
import { OyentesParaPruebas, ponerPuerta, ponerZoom, zoomDePagina, zoomDeVentana } from './shell.ts';
import { textosPara } from '../texts/index.ts';

afterEach(() => ponerPuerta(undefined));

/** A door with native menus and zoom, or (sinVentana) one that has neither, as the browser's bridge answers. */
function puertaMenus(sinVentana = false) {
  const oyentes = new OyentesParaPruebas();
  const llamadas: [string, Record<string, unknown>][] = [];
  ponerPuerta({
    invocar: async () => null,
    facilidad: async (f, op, a = {}) => {
      llamadas.push([`${f}/${op}`, a]);
      if (sinVentana && (f === 'menu' || f === 'vista')) throw new Error(`no disponible aquí: ${f}/${op} es de la ventana de la aplicación`);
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

test('un emergente va a las coordenadas por el zoom que tomó la ventana y sus elecciones corren su acción', async () => {
  const { oyentes, llamadas } = puertaMenus();
  const vistos: string[] = [];
  // Nobody passes the zoom: the builder reads the one the window took.
  expect(await ponerZoom(1.15)).toBe('ventana');
  await emergente([{ texto: 'Duplicar proyecto', accion: () => vistos.push('duplicar') }, 'separador', { texto: 'Sin acción' }], 100, 40);
  await ponerZoom(1);
  const [, args] = llamadas.filter(([n]) => n === 'menu/emergente').at(-1)!;
  expect([args.x, args.y]).toEqual([115, 46]);
  const arbol = args.items as Item[];
  expect(arbol.map((i) => (i as { activo?: boolean }).activo ?? 'sep')).toEqual([true, 'sep', false]);
  oyentes.emitir('menu:elegido', { id: arbol[0].id });
  expect(vistos).toEqual(['duplicar']);
});

test('sin menús nativos ni zoom de la ventana: la barra y el emergente quedan para la página, que toma el tamaño', async () => {
  const { llamadas } = puertaMenus(true);
  const vistos: string[] = [];
  expect(await ponerZoom(1.15)).toBe('pagina');
  expect([zoomDeVentana(), zoomDePagina()]).toEqual([1, 1.15]);
  const barra = barraDeMenus(textosPara('es', 'linux'), acciones);
  const propia = barraDeMenus(textosPara('es', 'linux'), acciones, 'navegador');
  await ponerBarra(barra, propia);
  // The page's bar is the one with the keys a browser lets a page have.
  expect(menusEnPagina().barra).toBe(propia);
  const items = [{ texto: 'Duplicar proyecto', accion: () => vistos.push('duplicar') }];
  await emergente(items, 100, 40);
  // The page's popup opens at the point asked, in the window's pixels; the native call went at them unscaled.
  expect(menusEnPagina().emergente).toMatchObject({ items, x: 100, y: 40 });
  expect(llamadas.filter(([n]) => n === 'menu/emergente').map(([, a]) => [a.x, a.y])).toEqual([[100, 40]]);
  cerrarEmergente();
  expect(menusEnPagina().emergente).toBeUndefined();
  // A door that has them again takes the bar back and the window's zoom.
  puertaMenus();
  await ponerBarra(barra);
  expect(menusEnPagina().barra).toBeUndefined();
  expect(await ponerZoom(1)).toBe('ventana');
  expect([zoomDeVentana(), zoomDePagina()]).toEqual([1, 1]);
});

test('licencias: el archivo que el motor abrió, o la página del fabricante', () => {
  expect(destinoLicencias({ archivo: '/opt/corvelle/THIRD_PARTY_NOTICES.txt' })).toBe('/opt/corvelle/THIRD_PARTY_NOTICES.txt');
  expect(destinoLicencias({ archivo: null })).toBeUndefined();
  expect(destinoLicencias(undefined)).toBeUndefined();
});

// The page's own bar runs the keys it shows: each File entry by its browser key, none by a key the browser keeps
// (Ctrl+N, Ctrl+Q) or by one with another modifier too; Alt that changes the character still finds the physical key.
test('los atajos de la barra de la página corren su entrada', () => {
  hechos.length = 0;
  const barra = barraDeMenus(textosPara('en', 'linux'), acciones, 'navegador');
  expect((barra[0] as ItemMenu).items!.flatMap((i) => (i === 'separador' ? [] : [i.atajo]))).toEqual(['Ctrl+Alt+N', 'Ctrl+O', 'Ctrl+,', 'Ctrl+Alt+Q']);
  const tecla = (key: string, mods: string, code?: string) => ({ key, code, ctrlKey: mods.includes('c'), altKey: mods.includes('a'), shiftKey: mods.includes('s'), metaKey: mods.includes('m') });
  for (const [e, hecho] of [
    [tecla('n', 'ca'), 'nuevo'],
    [tecla('ñ', 'ca', 'KeyN'), 'nuevo'],
    [tecla('o', 'c'), 'abrir'],
    [tecla(',', 'c'), 'preferencias'],
    [tecla('q', 'ca'), 'salir'],
    [tecla('n', 'c'), undefined],
    [tecla('q', 'c'), undefined],
    [tecla('o', 'cs'), undefined],
    [tecla('o', 'cm'), undefined],
    [tecla('o', ''), undefined],
  ] as const) {
    hechos.length = 0;
    accionDeAtajo(barra, e)?.();
    expect(hechos[0], JSON.stringify(e)).toBe(hecho);
  }
  expect(esAtajo('Ctrl++', tecla('+', 'c'))).toBe(true);
});
