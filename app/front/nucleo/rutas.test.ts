import { describe, expect, test } from 'vitest';
import {
  ancestros, dentroDe, enTarjeta, esAbsoluta, esRaizDeVolumen, nombreSeguro, padre, raizDeVolumen, relativas,
  rutasEscritas, ultimoComponente, unir,
} from './rutas.ts';

describe('Windows', () => {
  const w = 'windows' as const;
  test('padres, uniones y componentes', () => {
    expect(padre('C:\\Videos', w)).toBe('C:\\');
    expect(padre('boda', w)).toBe('/');
    expect(padre('C:\\Videos\\Boda', w)).toBe('C:\\Videos');
    expect(unir('C:\\', 'Boda', w)).toBe('C:\\Boda');
    expect(unir('C:\\Videos', 'Boda', w)).toBe('C:\\Videos\\Boda');
    expect(ultimoComponente('C:\\Videos\\Boda\\\\', w)).toBe('Boda');
    expect(ultimoComponente('\\\\', w)).toBe('\\\\');
    expect(dentroDe('C:\\a\\b', 'C:/a', w)).toBe(true);
    expect(dentroDe('C:\\ab', 'C:\\a', w)).toBe(false);
    expect(dentroDe('c:\\a\\b', 'C:\\a', w)).toBe(false);
    expect(relativas('C:\\a\\', ['C:\\a\\x\\y.mp4', 'D:\\z.mp4', 'C:\\a'], w)).toEqual(['x\\y.mp4', 'D:\\z.mp4', 'C:\\a']);
    expect(esAbsoluta('C:\\x', w) && esAbsoluta('\\\\srv\\s', w) && !esAbsoluta('x\\y', w)).toBe(true);
  });

  test('nombres seguros', () => {
    expect(nombreSeguro('Boda: ¿Ana?. ', w)).toBe('Boda- ¿Ana-');
    expect(nombreSeguro('a/b\\c*d"e<f>g|h', w)).toBe('a-b-c-d-e-f-g-h');
    expect(ancestros('C:\\a\\b\\c\\d', w)).toEqual(['C:\\a\\b\\c', 'C:\\a\\b', 'C:\\a']);
    expect(ancestros('C:\\a', w)).toEqual([]);
  });
});

describe('Linux', () => {
  const l = 'linux' as const;
  test('las reglas de "/" y el nombre seguro de Windows', () => {
    expect(padre('/home/ana/boda', l)).toBe('/home/ana');
    expect(padre('boda', l)).toBe('/');
    expect(unir('/home/ana/', 'x', l)).toBe('/home/ana//x');
    expect(nombreSeguro('Boda: ¿Ana?. ', l)).toBe('Boda- ¿Ana-');
    expect(nombreSeguro('a:b/c', 'mac')).toBe('a-b-c');
    expect(dentroDe('/a/b', '/a/', l)).toBe(true);
    expect(ancestros('/home/ana/boda/dia1', l)).toEqual(['/home/ana/boda', '/home/ana', '/home']);
  });

  test.each([
    ['/media/ana/CAM_A/x', '/media/ana/CAM_A'],
    ['/run/media/ana/SD/x', '/run/media/ana/SD'],
    ['/mnt/nas/x', '/mnt/nas'],
    ['/Volumes/CAM/x', '/Volumes/CAM'],
    ['\\\\?\\UNC\\srv\\share\\x', '\\\\?\\UNC\\srv\\share'],
    ['\\\\srv\\share\\x', '\\\\srv\\share'],
    ['C:\\x', 'C:'],
    ['/home/ana/x', undefined],
  ])('volumen de %s', (ruta, raiz) => expect(raizDeVolumen(ruta)).toBe(raiz));

  test('tarjetas y raíces', () => {
    expect(enTarjeta('/media/ana/CARD/DCIM/100')).toBe(true);
    expect(enTarjeta('/home/ana/DCIM')).toBe(false);
    expect(enTarjeta('E:\\dcim\\100')).toBe(true);
    expect(enTarjeta('/media/ana/CARD/copia/DCIM')).toBe(false);
    expect(esRaizDeVolumen('\\\\srv\\share', 'windows')).toBe(true);
    expect(esRaizDeVolumen('\\\\srv\\share\\x', 'windows')).toBe(false);
    expect(esRaizDeVolumen('/media/ana/CARD/', 'linux')).toBe(true);
    expect(esRaizDeVolumen('/', 'linux')).toBe(true);
  });
});

// What a person types or pastes into a path field: copied quotes, a file manager's address, several lines, a
// trailing slash; a path without its beginning is refused rather than guessed.
test.each([
  ['  /media/ana/CAM_A/  ', ['/media/ana/CAM_A']],
  ["'/home/ana/Mi boda'", ['/home/ana/Mi boda']],
  ['"/home/ana/boda"\n/home/ana/boda\n\n/media/ana/REC', ['/home/ana/boda', '/media/ana/REC']],
  ['file:///home/ana/Mi%20boda/', ['/home/ana/Mi boda']],
  ['/', ['/']],
  ['boda/A', 'relativa'],
  ['~/Eventos', 'relativa'],
  ['/home/ana\nEventos', 'relativa'],
  ['  \n ', undefined],
] as const)('la ruta escrita %j', (texto, esperado) => {
  expect(rutasEscritas(texto, 'linux')).toEqual(esperado);
});
