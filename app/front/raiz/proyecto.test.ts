import { expect, test } from 'vitest';
import { botonesErrorProyecto } from './proyecto.tsx';
import { claveErrorProyecto } from '../nucleo/errorProyecto.ts';

test('vistaErrorProyecto: clave por código y botones en orden', () => {
  const casos: [string | undefined, string, string[]][] = [
    ['disco_proyecto', 'disco', ['reintentar', 'informar', 'quitar']],
    ['proyecto_movido', 'movido', ['reintentar', 'informar', 'quitar']],
    ['proyecto_danado', 'danado', ['informar', 'reintentar', 'quitar']],
    ['proyecto_nuevo', 'nuevo', ['actualizar', 'informar', 'quitar']],
    ['sin_permiso', 'permiso', ['reintentar', 'informar', 'quitar']],
    ['proyecto_inexistente', 'inexistente', ['reintentar', 'informar', 'quitar']],
    ['interno', 'otro', ['reintentar', 'informar', 'quitar']],
    [undefined, 'otro', ['reintentar', 'informar', 'quitar']],
  ];
  for (const [codigo, clave, botones] of casos) {
    expect(claveErrorProyecto(codigo)).toBe(clave);
    expect(botonesErrorProyecto(clave, false)).toEqual(botones);
    expect(botonesErrorProyecto(clave, true)).toEqual(botones.filter((b) => b !== 'quitar'));
  }
});
