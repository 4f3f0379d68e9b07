import { describe, expect, test } from 'vitest';
import { tablaTextos, textosPara } from './index.ts';

const p = { es: tablaTextos.es.mesa.panel, en: tablaTextos.en.mesa.panel };
const c = { es: tablaTextos.es.mesa.clips, en: tablaTextos.en.mesa.clips };

describe('textos del panel del corte y de la lista de clips', () => {
  test.each([
    [p.es.planos.rango('2', '12,5'), 'De 2 a 12,5 s'],
    [p.es.planos.rango('4'), 'De 4 s en adelante, sin tope'],
    [p.en.planos.rango('2', '12.5'), 'From 2 to 12.5 s'],
    [p.en.planos.rango('4'), 'From 4 s up, no limit'],
    [p.es.masAjustes(1), '1 ajuste más abajo'],
    [p.es.masAjustes(3), '3 ajustes más abajo'],
    [p.en.masAjustes(1), '1 more setting below'],
    [p.en.masAjustes(3), '3 more settings below'],
    [p.es.planos.barra(1, '2', '3'), '1 plano de 2 a 3 s'],
    [p.en.planos.barraMas(1200, '60'), '1,200 shots of 60 s or more'],
    [p.es.entran(3) + ' ' + p.es.salen(1), '+3 entran −1 sale'],
    [p.es.verSinUsar(true), 'Ocultar Sin usar|Pliega la carpeta.|'],
    [p.es.umbral(141), 'Umbral: 141 % del recomendado.'],
    [p.en.umbral(141), 'Threshold: 141% of recommended.'],
    [c.es.estado.analizando(42), 'Analizando 42 %'],
    [c.en.estado.analizando(42), 'Analyzing 42%'],
    [c.es.estado.elegidos(1) + ' · ' + c.es.estado.rechazados(2), '1 elegido · 2 rechazados'],
    [c.es.filaTip('a.mp4', true), 'a.mp4|El disco con este video está desconectado.|'],
  ])('%s', (texto, esperado) => expect(texto).toBe(esperado));

  test('el registro de controles, en orden, y la palabra de la máquina en Linux', () => {
    expect(p.es.controles.map((x) => x.k)).toEqual(['mov', 'foc', 'luz', 'exi', 'dur', 'frag', 'cont']);
    expect(p.en.controles.map((x) => x.tramos.length)).toEqual([5, 5, 5, 5, 0, 0, 4]);
    const t = textosPara('es', 'linux').mesa.panel;
    expect(t.perfilTip('Bodas', true, 'doble clic')).toBe(
      'Bodas|Tu perfil guardado en esta computadora. Cada proyecto nuevo empieza con él.|Cambiar nombre: doble clic',
    );
    expect(p.en.perfilTip('Weddings', false, 'double-click')).toBe('Weddings|Your profile saved on this Mac.|Rename: double-click');
  });
});
