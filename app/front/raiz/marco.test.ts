import { expect, test } from 'vitest';
import { alternarBarraAncha, barraAlMostrarMesa, barraOcultaAncha, type BarraParaMesa } from './marco.tsx';

test('barra lateral en ventana ancha: oculta para la mesa de otro proyecto, el botón y la preferencia', () => {
  // Each step: what happens, then whether the sidebar is hidden and the preference afterwards.
  type Paso = ['mesa', string] | ['fuera'] | ['alternar'];
  const recorridos: [string, boolean, [Paso, boolean, boolean][]][] = [
    [
      'la mesa la oculta; el botón la muestra sin tocar la preferencia; la misma mesa otra vez la deja',
      false,
      [
        [['mesa', 'A'], true, false],
        [['alternar'], false, false],
        [['alternar'], true, false],
        [['alternar'], false, false],
        [['fuera'], false, false],
        [['mesa', 'A'], false, false],
      ],
    ],
    [
      'fuera de la mesa se ve; volver a la misma mesa la oculta otra vez; la de otro proyecto también',
      false,
      [
        [['mesa', 'A'], true, false],
        [['fuera'], false, false],
        [['mesa', 'A'], true, false],
        [['alternar'], false, false],
        [['mesa', 'B'], true, false],
        [['mesa', 'A'], true, false],
      ],
    ],
    [
      'fuera de la mesa el botón cambia la preferencia y termina la ocultación para la mesa',
      false,
      [
        [['mesa', 'A'], true, false],
        [['fuera'], false, false],
        [['alternar'], true, true],
        [['mesa', 'A'], true, true],
        [['alternar'], false, false],
        [['fuera'], false, false],
        [['mesa', 'A'], false, false],
      ],
    ],
    [
      'con la preferencia oculta, en la mesa el botón cambia la preferencia',
      true,
      [
        [['fuera'], true, true],
        [['mesa', 'A'], true, true],
        [['alternar'], false, false],
        [['alternar'], true, false],
        [['fuera'], false, false],
      ],
    ],
  ];
  for (const [nombre, inicial, pasos] of recorridos) {
    let pref = inicial;
    let s: BarraParaMesa = { oculta: false };
    let enMesa = false;
    pasos.forEach(([paso, oculta, preferencia], i) => {
      if (paso[0] === 'mesa') {
        enMesa = true;
        s = barraAlMostrarMesa(s, paso[1]);
      } else if (paso[0] === 'fuera') enMesa = false;
      else ({ barraOculta: pref, mesa: s } = alternarBarraAncha(pref, s, enMesa));
      expect([barraOcultaAncha(pref, s, enMesa), pref], `${nombre}, paso ${i + 1}`).toEqual([oculta, preferencia]);
    });
  }
});
