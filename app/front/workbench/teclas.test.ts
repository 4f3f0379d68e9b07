import { describe, expect, test } from 'vitest';
import { RECOMENDADO } from './controles.ts';
import { leerMesa } from './leer.ts';
import { ModeloMesa } from './modelo.ts';
import { ejecutar, hojaAtajos, normalizarTecla, tablaTeclas, velocidadJ, velocidadL, type EventoTecla } from './teclas.ts';

const tecla = (key: string, code: string, mods: Partial<EventoTecla> = {}): EventoTecla => ({ key, code, shiftKey: false, ctrlKey: false, metaKey: false, altKey: false, ...mods });
const campo = (tag: string, tipo?: string) => ({ tagName: tag, isContentEditable: false, getAttribute: (n: string) => (n === 'type' ? (tipo ?? null) : null) }) as unknown as EventTarget;

describe('teclas de la mesa', () => {
  test.each([
    ['Shift+1 cae en 1', tecla('!', 'Digit1', { shiftKey: true }), '1'],
    ['Ctrl+Z', tecla('z', 'KeyZ', { ctrlKey: true }), '⌘Z'],
    ['Super+Z deshace', tecla('z', 'KeyZ', { metaKey: true }), '⌘Z'],
    ['Super+S nada', tecla('s', 'KeyS', { metaKey: true }), undefined],
    ['? sin ⇧', tecla('?', 'Slash', { shiftKey: true }), '?'],
    ['+ sin ⇧', tecla('+', 'Equal', { shiftKey: true }), '+'],
    ['Ctrl++ son las pistas', tecla('+', 'Equal', { ctrlKey: true, shiftKey: true }), '⌘+'],
    ['Backspace es Supr', tecla('Backspace', 'Backspace'), 'Supr'],
    ['IntlBackslash es el acento grave', tecla('<', 'IntlBackslash'), '`'],
    ['Shift+Ctrl+Z rehace', tecla('Z', 'KeyZ', { ctrlKey: true, shiftKey: true }), '⇧⌘Z'],
    ['Alt+B quita', tecla('∫', 'KeyB', { altKey: true }), '⌥B'],
    ['Alt+3 deja sola la 3', tecla('3', 'Digit3', { altKey: true }), '⌥3'],
    ['sin código: una letra', { ...tecla('v', ''), code: undefined }, 'V'],
    ['sin código: un espacio', { ...tecla(' ', ''), code: undefined }, 'Espacio'],
    ['una tecla ajena', tecla('F2', 'F2'), undefined],
    ['en un campo de texto nada', tecla('v', 'KeyV', { target: campo('INPUT', 'text') }), undefined],
    ['en un select nada', tecla('v', 'KeyV', { target: campo('SELECT') }), undefined],
    ['Ctrl+Z en un deslizador deshace', tecla('z', 'KeyZ', { ctrlKey: true, target: campo('INPUT', 'range') }), '⌘Z'],
    ['una letra en un deslizador nada', tecla('v', 'KeyV', { target: campo('INPUT', 'range') }), undefined],
  ])('%s', (_, e, nombre) => {
    expect(normalizarTecla(e, 'linux')?.nombre).toBe(nombre);
  });

  test('J y L: la escalera', () => {
    const j: number[] = [];
    let v = 0;
    for (let k = 0; k < 5; k++) j.push((v = velocidadJ(v)));
    expect(j).toEqual([-1, -2, -4, -8, -8]);
    expect(velocidadL(-2)).toBe(1);
    expect(velocidadL(4)).toBe(8);
  });

  test('esc cierra el primer panel abierto, luego restaura lo maximizado, luego suelta la selección', () => {
    const m = new ModeloMesa(leerMesa({ version: 2, rev: 1, archivos: [], camaras: [{}], planos: [], discursos: [], ajustes: RECOMENDADO, durMin: 2 })!, 'es', () => {});
    let maxi = 0;
    const c = { maxi: () => void maxi++ };
    m.relojesAbierto = true;
    m.discursosAbierto = true;
    m.sel = new Set(['p']);
    m.ui.maxi = true;
    const esc = { tipo: 'esc' } as const;
    ejecutar(m, esc, c);
    expect([m.relojesAbierto, m.discursosAbierto]).toEqual([false, true]);
    ejecutar(m, esc, c);
    expect(m.discursosAbierto).toBe(false);
    expect(m.sel.size).toBe(1);
    ejecutar(m, esc, c);
    expect(maxi).toBe(1);
    m.ui.maxi = false;
    ejecutar(m, esc, c);
    expect(m.sel.size).toBe(0);
  });

  test('la hoja lista sólo teclas de la tabla, más sus dos filas a mano', () => {
    const nombres = new Set(tablaTeclas.map(([k]) => k));
    const hoja = hojaAtajos();
    expect(hoja.map((g) => g.grupo)).toEqual(['herramientas', 'reproducir', 'linea', 'corte', 'paneles']);
    for (const g of hoja) for (const f of g.filas) for (const k of f.teclas) if (k !== '…' && k !== '⌘↩') expect(nombres.has(k)).toBe(true);
    expect(hoja[3].filas.find((f) => f.nombre === 'rehacer')!.teclas).toEqual(['⇧⌘Z', '⌘Y']);
  });
});
