import { expect, test } from 'vitest';
import { fraseExceso } from './exceso.ts';

test.each([
  [{ medida: 'nitidez', valor: 40, limite: 50, direccion: 'menor' }, 'nitidez 20 % debajo del mínimo', 'sharpness 20% below the minimum'],
  [{ medida: 'temblor', valor: 2.6, limite: 1 }, 'tiembla 3 veces más de lo permitido', 'shake 3 times more than allowed'],
  [{ medida: 'temblor', valor: 1.3, limite: 1 }, 'tiembla 30 % más de lo permitido', 'shake 30% more than allowed'],
  [{ medida: 'temblor', valor: 1.004, limite: 1 }, undefined, undefined],
  [{ medida: 'temblor', valor: 1, limite: 0 }, undefined, undefined],
  [{ medida: 'temblor', valor: -1, limite: 1 }, undefined, undefined],
  [{ medida: 'otra', valor: 3, limite: 1 }, undefined, undefined],
  [{ medida: 'nitidez', valor: 125, limite: 50, direccion: 'menor' }, undefined, undefined],
  [{ medida: 'nitidez', valor: 65, limite: 50, direccion: 'menor' }, undefined, undefined],
])('%j', (e, es, en) => {
  expect(fraseExceso(e, 'es')).toBe(es);
  expect(fraseExceso(e, 'en')).toBe(en);
});
