import { expect, test } from 'vitest';
import { CLAVE_PREFS, cambiarPrefs, leerClave, leerPrefs, prefs, recargarPrefs, type Almacen } from './preferencias.ts';

function almacen(inicial: Record<string, string> = {}): Almacen & { datos: Record<string, string> } {
  const datos = { ...inicial };
  return { datos, getItem: (k) => (k in datos ? datos[k] : null), setItem: (k, v) => void (datos[k] = v) };
}

test('leer: lo guardado sobre los valores por defecto, lo desconocido se conserva, lo ilegible da los de siempre', () => {
  const vacio = leerPrefs(almacen(), 'es-AR');
  expect(vacio).toMatchObject({ idioma: 'es', bienvenida: false, avisar: true, volAvisos: 0.8, volClic: 0.5, potencia: 'toda', tamano: 1, vista: 'varios', proyectos: [], reanudar: {} });
  expect(leerPrefs(almacen(), 'en-US').idioma).toBe('en');
  expect(leerPrefs(almacen(), undefined).idioma).toBe('en');
  const guardado = leerPrefs(almacen({ [CLAVE_PREFS]: '{"idioma":"en","potencia":"liviana","nuevo":3}' }), 'es');
  expect(guardado).toMatchObject({ idioma: 'en', potencia: 'liviana', nuevo: 3, avisar: true });
  for (const malo of ['{', '[1,2]', '"texto"', 'null', '7']) {
    expect(leerPrefs(almacen({ [CLAVE_PREFS]: malo }), 'es'), malo).toEqual(leerPrefs(almacen(), 'es'));
  }
  const roto: Almacen = { getItem: () => { throw new Error('bloqueado'); }, setItem: () => {} };
  expect(leerPrefs(roto, 'es').idioma).toBe('es');
  expect(leerClave('vion.destino', 'premiere', roto)).toBe('premiere');
});

test('cambiar: guarda el registro entero y lo que ya está en memoria lo ve al momento', () => {
  const a = almacen({ [CLAVE_PREFS]: '{"otro":1}' });
  recargarPrefs(a);
  cambiarPrefs({ potencia: 'equilibrada' }, a);
  expect(prefs().potencia).toBe('equilibrada');
  expect(JSON.parse(a.datos[CLAVE_PREFS])).toMatchObject({ potencia: 'equilibrada', otro: 1, volClic: 0.5 });
  const lleno: Almacen = { getItem: () => null, setItem: () => { throw new Error('QuotaExceededError'); } };
  expect(() => cambiarPrefs({ avisar: false }, lleno)).not.toThrow();
  expect(prefs().avisar).toBe(false);
});
