import { expect, test } from 'vitest';
import { correoFallo, falloDe, informeFallo } from './informe.ts';
import { partesDireccion } from './rutaPagina.tsx';

test('el informe: líneas vacías fuera, pila y rastro recortados, el motor o su ausencia', () => {
  const f = falloDe(Object.assign(new TypeError('x es undefined'), { stack: 'TypeError\n\n  at a\n' + 'p'.repeat(7000) }), ' en <Mesa>\n');
  expect(f.mensaje).toBe('TypeError: x es undefined');
  const t = informeFallo({ version: '0.1.44', idioma: 'es', agente: 'Mozilla/5.0 (X11; Linux x86_64)', fallo: f, motor: undefined });
  const lineas = t.split('\n');
  expect(lineas[0]).toBe('Corvelle 0.1.44 · es');
  expect(lineas[2]).toBe('Error de la interfaz: TypeError: x es undefined');
  expect(lineas.at(-1)).toBe('(motor no disponible)');
  expect(lineas.some((l) => l === '')).toBe(false);
  expect(t.length).toBeLessThan(6000 + 500);
  expect(falloDe('texto suelto').mensaje).toBe('texto suelto');
});

test('el correo lleva asunto y cuerpo enteros aunque el error traiga "&#?"', () => {
  const informe = 'línea 1\nEl error: a & b # c ? d=e';
  const url = correoFallo('0.1.44', 'fallo & más #1 ?x=y', informe, 'soporte@corvelle.invalid');
  const u = new URL(url);
  expect(u.protocol).toBe('mailto:');
  expect([...u.searchParams.keys()]).toEqual(['subject', 'body']);
  expect(u.searchParams.get('subject')).toBe('Corvelle 0.1.44 · Fallo de la interfaz: fallo & más #1 ?x=y');
  expect(u.searchParams.get('body')).toBe(informe);
  expect(url).toContain('%20');
  expect(url).not.toContain('+');
  expect(correoFallo('1', 'm'.repeat(900), 'x').length).toBeLessThan(400);
  // A file name that is not UTF-8 in the error, and a character cut in two by the subject's length: U+FFFD each.
  const roto = new URL(correoFallo('1', `${'m'.repeat(164)}😀 /m/bad\udcff.mp4`, 'x'));
  expect(roto.searchParams.get('subject')).toBe(`Corvelle 1 · Fallo de la interfaz: ${'m'.repeat(164)}\ufffd`);
  expect(new URL(correoFallo('1', 'm', '/m/bad\udcff\udcfe.mp4')).searchParams.get('body')).toBe('/m/bad\ufffd\ufffd.mp4');
  // Where no mail opens, the page shows the same recipient, subject and report to copy, "+" and all.
  const conMas = `${informe}\n1 + 1`;
  expect(partesDireccion(correoFallo('0.1.44', 'x', conMas, 'soporte@corvelle.invalid'))).toEqual({
    direccion: 'soporte@corvelle.invalid',
    correo: true,
    asunto: 'Corvelle 0.1.44 · Fallo de la interfaz: x',
    mensaje: conMas,
  });
  expect(partesDireccion('https://corvelle.invalid/en/terms?a=1')).toEqual({ direccion: 'https://corvelle.invalid/en/terms?a=1', correo: false });
});
