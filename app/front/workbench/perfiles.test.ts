import { describe, expect, test } from 'vitest';
import { RECOMENDADO, PRESETS } from './controles.ts';
import {
  agregarPerfil,
  borrarPerfil,
  cargarPerfiles,
  comandoNuevoProyecto,
  controlesPredeterminados,
  guardarPerfiles,
  ofrecerGuardar,
  perfilDe,
  ponerPredeterminado,
  renombrarPerfil,
  validarNombre,
  type Perfiles,
} from './perfiles.ts';

function almacen(inicial: Record<string, string> = {}) {
  const m = new Map(Object.entries(inicial));
  return { getItem: (k: string) => m.get(k) ?? null, setItem: (k: string, v: string) => void m.set(k, v), m };
}

const R = RECOMENDADO;
const uno = (nombre: string, aj = R): Perfiles => ({ lista: [{ nombre, aj }], pred: null });

describe('perfiles de controles', () => {
  test('carga: nit migrado, entradas inválidas fuera, predeterminado sólo si existe', () => {
    const a = almacen({
      'vion.perfiles': JSON.stringify({
        lista: [
          { nombre: 'Viejo', aj: { mov: 0.5, nit: 0.3, exi: 0.5, dur: 0.5, frag: 3 } },
          { nombre: 'Sin frag', aj: { mov: 0.5, foc: 0.5, luz: 0.5, exi: 0.5, dur: 0.5, cont: 1 } },
          { nombre: '   ', aj: R },
          { nombre: 'Bodas', aj: R },
        ],
        pred: 'Sin frag',
      }),
    });
    const s = cargarPerfiles('es', a);
    expect(s.lista.map((p) => p.nombre)).toEqual(['Viejo', 'Bodas']);
    expect(s.lista[0].aj).toEqual({ mov: 0.5, foc: 0.3, luz: 0.3, exi: 0.5, dur: 0.5, frag: 3, cont: 1 });
    expect(s.pred).toBeNull();
  });

  test('los ajustes antiguos se toman una vez como «Míos»/«Mine»; con perfiles presentes se ignoran', () => {
    const viejo = { 'vion.misAjustes': JSON.stringify({ aj: { ...R, mov: 0.3 } }) };
    expect(cargarPerfiles('en', almacen(viejo)).lista).toEqual([{ nombre: 'Mine', aj: { ...R, mov: 0.3 } }]);
    expect(cargarPerfiles('es', almacen(viejo)).lista[0].nombre).toBe('Míos');
    expect(cargarPerfiles('es', almacen({ ...viejo, 'vion.perfiles': '{"lista":[],"pred":null}' })).lista).toEqual([]);
    const a = almacen(viejo);
    guardarPerfiles(cargarPerfiles('es', a), a);
    expect(a.m.get('vion.misAjustes')).toBe(viejo['vion.misAjustes']);
  });

  test('lo ilegible se lee vacío y una escritura que falla se ignora', () => {
    expect(cargarPerfiles('es', almacen({ 'vion.perfiles': '{no' }))).toEqual({ lista: [], pred: null });
    const roto = { getItem: () => null, setItem: () => { throw new Error('lleno'); } };
    expect(() => guardarPerfiles(uno('x'), roto)).not.toThrow();
  });

  test('nombres: vacío, 40 y 41 letras, repetido sin importar mayúsculas, renombrar a sí mismo', () => {
    const s: Perfiles = { lista: [{ nombre: 'Bodas', aj: R }, { nombre: 'Fiestas', aj: PRESETS.estricto }], pred: 'Bodas' };
    expect(validarNombre(s, '  ', 'es')).toBe('vacio');
    expect(validarNombre(s, ` ${'x'.repeat(40)} `, 'es')).toBeUndefined();
    expect(validarNombre(s, 'x'.repeat(41), 'es')).toBe('largo');
    expect(validarNombre(s, 'BODAS', 'es')).toBe('repetido');
    const r = renombrarPerfil(s, 'Bodas', ' bodas ', 'es');
    expect(r.ok && r.perfiles).toEqual({ lista: [{ nombre: 'bodas', aj: R }, s.lista[1]], pred: 'bodas' });
    expect(renombrarPerfil(s, 'Bodas', 'fiestas', 'es')).toEqual({ ok: false, error: 'repetido' });
    expect(validarNombre(uno('İstanbul'), 'i̇stanbul', 'en')).toBe('repetido');
  });

  test('agregar, borrar el predeterminado, perfil de unos controles y ofrecer guardar', () => {
    const mios = { ...R, mov: 0.42 };
    const r = agregarPerfil({ lista: [], pred: null }, '  Míos ', mios, 'es');
    expect(r.ok).toBe(true);
    const s = ponerPredeterminado((r as { perfiles: Perfiles }).perfiles, 'Míos');
    expect(controlesPredeterminados(s)).toEqual(mios);
    expect(comandoNuevoProyecto(s, '/p')).toEqual(['ajustes', '--proyecto', '/p', '--mov', '0.42', '--foc', '0.5', '--luz', '0.5', '--exi', '0.5', '--dur', '0.5', '--frag', '3', '--cont', '1']);
    expect(perfilDe(s, { ...mios, mov: 0.4205 })).toBe('Míos');
    expect(ofrecerGuardar(s, mios)).toBe(false);
    expect(ofrecerGuardar(s, PRESETS.permisivo)).toBe(false);
    expect(ofrecerGuardar(s, { ...R, mov: 0.7 })).toBe(true);
    const sin = borrarPerfil(s, 'Míos');
    expect(sin).toEqual({ lista: [], pred: null });
    expect(comandoNuevoProyecto(sin, '/p')).toBeUndefined();
  });
});
