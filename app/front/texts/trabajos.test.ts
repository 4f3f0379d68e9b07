import { beforeEach, describe, expect, test } from 'vitest';
import { es, en } from './trabajos.ts';
import { textoDe, textosPara, type Textos } from './index.ts';
import { notaProgreso, notaRetomado, rotuloFallo } from './reglasTrabajo.ts';
import { botonesDeFallo, GestorTrabajos, type Entorno, type ErrorTrabajo } from '../nucleo/trabajos.ts';
import { OyentesParaPruebas, ponerPuerta } from '../nucleo/shell.ts';
import { cambiarPrefs, recargarPrefs } from '../nucleo/preferencias.ts';

function hojas(n: unknown, p = ''): [string, unknown][] {
  if (n && typeof n === 'object' && !Array.isArray(n)) return Object.entries(n).flatMap(([k, v]) => hojas(v, p ? `${p}.${k}` : k));
  return [[p, n]];
}

describe('catálogo de trabajos', () => {
  test('mismas claves en los dos idiomas; 19, 9, 2 y 22 entradas; una aridad por plantilla; ningún texto vacío', () => {
    const e = hojas(es);
    const i = hojas(en);
    expect(i.map(([k]) => k)).toEqual(e.map(([k]) => k));
    const arriba = e.filter(([k]) => !k.includes('.'));
    expect(arriba).toHaveLength(19);
    expect(e.filter(([k]) => k.startsWith('estados.'))).toHaveLength(9);
    expect(e.filter(([k]) => k.startsWith('fases.'))).toHaveLength(2);
    expect(e.filter(([k]) => k.startsWith('fallo.'))).toHaveLength(22);
    const ingles = new Map(i);
    for (const [k, v] of e) {
      const w = ingles.get(k);
      if (typeof v === 'function') {
        expect(typeof w, k).toBe('function');
        expect((w as (...a: unknown[]) => unknown).length, k).toBe(v.length);
      } else {
        expect(typeof v, k).toBe('string');
        expect((v as string).length, k).toBeGreaterThan(0);
        expect((w as string).length, k).toBeGreaterThan(0);
      }
    }
  });

  test('plantillas', () => {
    const s = textosPara('es', 'mac');
    const n = textosPara('en', 'mac');
    expect(s.mirando(1)).toBe('Mirando 1 clip por ti');
    expect(n.mirando(1)).toBe('Looking at 1 clip for you');
    expect(s.mirando(1200)).toBe('Mirando 1.200 clips por ti');
    expect(n.mirando(1200)).toBe('Looking at 1,200 clips for you');
    expect(s.cancelarTitulo('Boda')).toBe('¿Cancelar «Boda»?');
    expect(n.cancelarTitulo('Boda')).toBe('Cancel “Boda”?');
    expect(s.fallo.notif('Boda')).toBe('Boda: se detuvo. Abre Corvelle para seguir.');
    expect(n.fallo.notif('Boda')).toBe('Boda: stopped. Open Corvelle to continue.');
  });

  test.each([
    ['linux', 'es', /porque tu computadora se quedó casi sin memoria/, /reinicia la computadora\.$/],
    ['linux', 'en', /because your computer is almost out of memory/, /restart your computer\.$/],
    ['windows', 'es', /porque tu PC se quedó/, /reinicia la PC\.$/],
    ['mac', 'es', /porque tu Mac se quedó/, /reinicia la Mac\.$/],
  ] as const)('en %s (%s) la memoria y el reinicio nombran su equipo', (sistema, idioma, memoria, reinicio) => {
    const t = textosPara(idioma, sistema);
    expect(t.memoriaPausa).toMatch(memoria);
    expect(t.fallo.noConfirmado).toMatch(reinicio);
  });
});

describe('reglas', () => {
  const es = textosPara('es', 'linux');
  const en = textosPara('en', 'linux');
  const texto = (t: Textos, c: { clave: string; valores?: unknown[] }) => textoDe(t, c.clave, ...(c.valores ?? []));

  test('rotuloFallo en los dos idiomas; un id desconocido se muestra a sí mismo', () => {
    const casos: [string, string, string][] = [
      ['seguir', 'Seguir analizando', 'Keep analyzing'],
      ['rearmar', 'Volver a preparar', 'Prepare again'],
      ['reintentar', 'Reintentar', 'Try again'],
      ['mostrar', 'Mostrar el disco', 'Show the drive'],
      ['informar', 'Informar este problema', 'Report this problem'],
      ['conectado', 'Ya lo conecté, seguir', "It's connected, continue"],
      ['sinCamara', 'Seguir sin esa cámara', 'Continue without that camera'],
      ['nuevoBoton', 'nuevoBoton', 'nuevoBoton'],
    ];
    for (const [id, s, n] of casos) {
      expect(texto(es, rotuloFallo(id)), id).toBe(s);
      expect(texto(en, rotuloFallo(id)), id).toBe(n);
    }
  });

  test('notaRetomado', () => {
    expect(notaRetomado('analizar', true).map((c) => texto(es, c))).toEqual([
      'El análisis se pausó al cerrar la app y siguió solo al abrirla.',
      'Tu corte anterior está intacto hasta que termine.',
    ]);
    expect(notaRetomado('armar', false).map((c) => texto(en, c))).toEqual([
      'Preparing your cut paused when the app closed and resumed on its own when you opened it.',
    ]);
  });

  test('botonesDeFallo rotulados en orden', () => {
    const err = (codigo: string, mitad = false, del_proyecto?: boolean): ErrorTrabajo => ({
      codigo, mitad, del_proyecto, mensaje: { es: '', en: '' }, accion: { es: '', en: '' },
    });
    const rotulos = (comando: string, fin: 'error' | 'interrumpido', e: ErrorTrabajo | undefined, corte: boolean) => {
      const b = botonesDeFallo(comando, fin, e, corte);
      return [b.botones.map((x) => texto(es, rotuloFallo(x))), b.nota && texto(es, { clave: `fallo.cortado.${b.nota}` })];
    };
    expect(rotulos('analizar', 'error', err('disco_desconectado'), false)).toEqual([['Ya lo conecté, seguir', 'Seguir sin esa cámara'], undefined]);
    expect(rotulos('analizar', 'error', err('sin_espacio', true, true), false)).toEqual([['Seguir analizando', 'Mostrar el disco'], undefined]);
    expect(rotulos('armar', 'error', err('sin_espacio'), true)).toEqual([['Reintentar'], undefined]);
    expect(rotulos('analizar', 'error', err('interno'), true)).toEqual([['Informar este problema', 'Reintentar'], undefined]);
    expect(rotulos('armar', 'interrumpido', undefined, true)).toEqual([['Volver a preparar'], 'El trabajo se cortó. Tu corte anterior está intacto.']);
    expect(rotulos('analizar', 'interrumpido', undefined, false)).toEqual([['Seguir analizando'], 'El trabajo se cortó. Lo ya analizado quedó guardado.']);
  });
});

describe('notaProgreso sobre un registro del gestor', () => {
  const memoria = () => {
    const d: Record<string, string> = {};
    return { getItem: (k: string) => d[k] ?? null, setItem: (k: string, v: string) => void (d[k] = v) };
  };
  let oyentes: OyentesParaPruebas;
  beforeEach(() => {
    const a = memoria();
    recargarPrefs(a);
    cambiarPrefs({ idioma: 'es' }, a);
    oyentes = new OyentesParaPruebas();
    ponerPuerta({
      invocar: async (c) => (c === 'motor_consultar' ? [{ tipo: 'resultado', nombre: 'Boda' }] : null),
      facilidad: async () => null,
      escuchar: async (e, m) => oyentes.agregar(e, m),
    });
  });
  const entorno: Entorno = {
    ahora: () => 0, esperar: async () => {}, sonar: () => {}, notificar: () => {},
    mesa: { cargada: () => false, fallo: () => true, aplicar: () => undefined, recargar: () => {}, reenviarControles: () => {} },
    programarMedios: () => {}, medirEspacio: () => {}, soltarPaso: () => {},
  };

  test.each([
    ['pausado', 'pausado'],
    ['cancelado', 'cancelado'],
    ['ok', undefined],
    ['interrumpido', undefined],
  ] as const)('en marcha, pausa por memoria, sigue, y termina %s', async (fin, nota) => {
    const g = new GestorTrabajos(entorno);
    const r = (await g.arrancarTrabajo('/p/boda', 'armar'))!;
    const emitir = (e: Record<string, unknown>) => oyentes.emitir(`motor:${r.id}`, e);
    expect(notaProgreso(r)?.clave).toBe('podesCerrar');
    emitir({ tipo: 'aviso', codigo: 'memoria_pausa' });
    expect(notaProgreso(r)?.clave).toBe('memoriaPausa');
    emitir({ tipo: 'aviso', codigo: 'memoria_sigue' });
    expect(notaProgreso(r)?.clave).toBe('podesCerrar');
    emitir({ tipo: 'fin', estado: fin });
    await r.final;
    expect(notaProgreso(r)?.clave).toBe(nota);
  });
});
