// The one catalogue of the interface's texts, in Spanish and English, and the platform wording laid over it.
import * as general from './general.ts';
import * as actualizacion from './actualizacion.ts';
import * as trabajos from './trabajos.ts';
import * as mesa from './mesa.ts';
import * as paneles from './paneles.ts';
import * as pantalla from './pantalla.ts';
import * as clips from './clips.ts';
import * as panel from './panel.ts';
import * as lados from './lados.ts';
import * as atajos from './atajos.ts';
import * as nuevo from './nuevo.ts';
import * as corte from './corte.ts';
import * as envio from './envio.ts';
import * as visor from './visor.ts';
import * as ojos from './ojos.ts';
import * as guia from './guia.ts';
import * as puerta from './puerta.ts';
import * as manual from './manual.ts';
import type { Forma } from './tipos.ts';
import type { Idioma } from './formatos.ts';
import { textoTeclas } from './teclas.ts';
import { plataforma, type Plataforma } from '../nucleo/teclas.ts';

export * from './formatos.ts';
export { textoTeclas } from './teclas.ts';

type Arbol = Record<string, unknown>;
const esArbol = (v: unknown): v is Arbol => !!v && typeof v === 'object' && Object.getPrototypeOf(v) === Object.prototype;

/** Several modules may word parts of one group (`mesa.guia`, `mesa.visor`): their trees join, deepest first. */
function unir<A extends object, B extends object>(a: A, b: B): A & B {
  const r: Arbol = { ...(a as Arbol) };
  for (const [k, v] of Object.entries(b)) r[k] = esArbol(r[k]) && esArbol(v) ? unir(r[k], v) : v;
  return r as A & B;
}

const es = {
  ...general.es,
  ...actualizacion.es,
  ...trabajos.es,
  ...mesa.es,
  ...nuevo.es,
  ...corte.es,
  ...envio.es,
  ...ojos.es,
  ...puerta.es,
  ...manual.es,
  mesa: unir({ ...mesa.es.mesa, ...paneles.es.mesa, ...pantalla.es.mesa, ...envio.es.mesa, ...clips.es.mesa, ...panel.es.mesa, ...lados.es.mesa, ...visor.es.mesa, ...guia.es.mesa }, atajos.es.mesa),
};

export type Textos = Forma<typeof es>;

const en: Textos = {
  ...general.en,
  ...actualizacion.en,
  ...trabajos.en,
  ...mesa.en,
  ...nuevo.en,
  ...corte.en,
  ...envio.en,
  ...ojos.en,
  ...puerta.en,
  ...manual.en,
  mesa: unir({ ...mesa.en.mesa, ...paneles.en.mesa, ...pantalla.en.mesa, ...envio.en.mesa, ...clips.en.mesa, ...panel.en.mesa, ...lados.en.mesa, ...visor.en.mesa, ...guia.en.mesa }, atajos.en.mesa),
};

/** The catalogue as stored, one tree per language. */
export const tablaTextos: Record<Idioma, Textos> = { es, en };

type Regla = [RegExp, string];

/** A whole word: bounded by characters that are not ASCII letters, digits or underscore. */
function palabra(texto: string): RegExp {
  return new RegExp(`(?<![A-Za-z0-9_])${texto.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}(?![A-Za-z0-9_])`, 'g');
}

/** Word rules, in order, per system and language. */
export const REGLAS: Record<Exclude<Plataforma, 'mac'>, Record<Idioma, Regla[]>> = {
  windows: {
    es: [
      [/Ajustes del Sistema/g, 'Configuración de Windows'],
      [palabra('macOS'), 'Windows'],
      [palabra('Macs'), 'computadoras'],
      [palabra('Mac'), 'PC'],
      [palabra('en Finder'), 'en el Explorador de archivos'],
      [palabra('Finder'), 'Explorador de archivos'],
    ],
    en: [
      [/System Settings/g, 'Windows Settings'],
      [palabra('macOS'), 'Windows'],
      [palabra('Macs'), 'PCs'],
      [palabra('Mac'), 'PC'],
      [palabra('in Finder'), 'in File Explorer'],
      [palabra('Finder'), 'File Explorer'],
    ],
  },
  linux: {
    es: [
      [palabra('macOS'), 'Linux'],
      [palabra('Macs'), 'computadoras'],
      [palabra('Mac'), 'computadora'],
      [palabra('en Finder'), 'en el gestor de archivos'],
      [palabra('Finder'), 'gestor de archivos'],
      [/ Si lo instalaste desde la App Store, puede que no lo vea: instala el de la web de Blackmagic Design\./g, ''],
    ],
    en: [
      [palabra('macOS'), 'Linux'],
      [palabra('Macs'), 'computers'],
      [palabra('Mac'), 'computer'],
      [palabra('in Finder'), 'in the file manager'],
      [palabra('Finder'), 'file manager'],
      [/ If you installed it from the App Store, it may not see it: install the one from the Blackmagic Design website\./g, ''],
    ],
  },
};

/** Entries each system replaces whole after the walk (the Linux ones are the engine's own Linux wording). */
export const REEMPLAZOS: Record<Exclude<Plataforma, 'mac'>, Record<Idioma, Record<string, string>>> = {
  windows: {
    es: {
      'abrir.nada.permiso.accion': 'Revisa que tu usuario de Windows pueda abrir esa carpeta: clic derecho › Propiedades › Seguridad.',
      permisoDisco: '',
      'mesa.exportar.sinConector':
        'El conector de Premiere no está instalado. Toca «Instalar el conector» y acepta en Creative Cloud. Tu corte quedó guardado y no se perdió nada: entra solo en Premiere cuando lo abras.',
    },
    en: {
      'abrir.nada.permiso.accion': 'Check that your Windows user can open that folder: right-click › Properties › Security.',
      permisoDisco: '',
      'mesa.exportar.sinConector':
        'The Premiere connector isn\u2019t installed. Click \u201cInstall the connector\u201d and accept in Creative Cloud. Your cut is saved and nothing was lost: it goes into Premiere on its own when you open it.',
    },
  },
  linux: {
    es: {
      'abrir.nada.permiso.accion': 'Revisa que tu usuario pueda abrir esa carpeta: clic derecho › Propiedades › Permisos.',
      permisoDisco: '',
      'mesa.exportar.sinConector':
        'Premiere no funciona en Linux: tu corte quedó en el XML. Llévalo a la computadora donde editas junto con las carpetas del material y la carpeta soundbench/ del proyecto (los micrófonos del corte): sin ellas, Premiere abre los clips sin conexión.',
    },
    en: {
      'abrir.nada.permiso.accion': 'Check that your user can open that folder: right-click › Properties › Permissions.',
      permisoDisco: '',
      'mesa.exportar.sinConector':
        "Premiere doesn't run on Linux: your cut is in the XML. Take it to the computer you edit on together with the footage folders and the project's soundbench/ folder (the cut's microphones): without them, Premiere opens the clips offline.",
    },
  },
};

function reescribir(texto: string, reglas: Regla[], idioma: Idioma): string {
  let t = texto;
  for (const [buscar, poner] of reglas) t = t.replace(buscar, poner);
  return textoTeclas(t, true, idioma);
}

function recorrer(nodo: unknown, r: (s: string) => string): unknown {
  if (typeof nodo === 'string') return r(nodo);
  if (typeof nodo === 'function') {
    return (...valores: unknown[]) => {
      const salida = (nodo as (...v: unknown[]) => unknown)(...valores);
      return recorrer(salida, r);
    };
  }
  if (Array.isArray(nodo)) return nodo.map((x) => recorrer(x, r));
  if (nodo instanceof RegExp) return nodo;
  if (nodo && typeof nodo === 'object') {
    return Object.fromEntries(Object.entries(nodo).map(([k, v]) => [k, recorrer(v, r)]));
  }
  return nodo;
}

function poner(arbol: Record<string, unknown>, ruta: string, valor: string): void {
  const partes = ruta.split('.');
  let n: Record<string, unknown> = arbol;
  for (const p of partes.slice(0, -1)) {
    const hijo = n[p];
    if (!hijo || typeof hijo !== 'object') return;
    n = hijo as Record<string, unknown>;
  }
  const ultima = partes[partes.length - 1];
  if (ultima in n) n[ultima] = valor;
}

/** The catalogue of a language with a system's wording: words, key names and the system's own entries. */
export function varianteDe(tabla: Textos, idioma: Idioma, sistema: Exclude<Plataforma, 'mac'>): Textos {
  const reglas = REGLAS[sistema][idioma];
  const v = recorrer(tabla, (s) => reescribir(s, reglas, idioma)) as Record<string, unknown>;
  for (const [ruta, texto] of Object.entries(REEMPLAZOS[sistema][idioma])) poner(v, ruta, texto);
  return v as unknown as Textos;
}

const variantes = new Map<string, Textos>();

/** The catalogue of a language for the page's system, the variant built on first request and kept. */
export function textosPara(idioma: Idioma, sistema: Plataforma = plataforma()): Textos {
  const tabla = tablaTextos[idioma] ?? tablaTextos.es;
  if (sistema === 'mac') return tabla;
  const clave = `${sistema}:${idioma}`;
  let v = variantes.get(clave);
  if (!v) variantes.set(clave, (v = varianteDe(tabla, idioma, sistema)));
  return v;
}

/** The node at a key path (`fallo.notif`), or nothing. */
export function leer(tabla: unknown, ruta: string): unknown {
  let n: unknown = tabla;
  for (const p of ruta.split('.')) {
    if (!n || typeof n !== 'object' || !(p in n)) return undefined;
    n = (n as Record<string, unknown>)[p];
  }
  return n;
}

/** The text at a key path, a plantilla filled with the values; a key without a text shows as the key itself. */
export function textoDe(tabla: unknown, ruta: string, ...valores: unknown[]): string {
  const n = leer(tabla, ruta);
  if (typeof n === 'string') return n;
  if (typeof n === 'function') {
    const r = (n as (...v: unknown[]) => unknown)(...valores);
    if (typeof r === 'string') return r;
  }
  return ruta;
}

/** The text of a code in a group of codes (reasons, warnings, groups); an unknown code shows as itself. */
export function porCodigo(grupo: unknown, codigo: string): string {
  const t = grupo && typeof grupo === 'object' ? (grupo as Record<string, unknown>)[codigo] : undefined;
  return typeof t === 'string' ? t : codigo;
}

/** An engine text in both languages shown in the current one (never rewritten for the system). */
export function dobleEn(t: { es?: string; en?: string } | undefined, idioma: Idioma): string {
  return (idioma === 'en' ? t?.en : t?.es) ?? t?.es ?? '';
}
