import { expect, test } from 'vitest';
import { cargarDiscursos, cuentaDecisiones, decidir, deshacerDecision, EnviosDiscursos, terminarDecisiones, type Candidato } from './discursos.tsx';
import { textosPara } from '../../texts/index.ts';

const tres: Candidato[] = [
  { video_file: '/v/a.mp4', strong: true, decision: null },
  { video_file: '/v/b.mp4', strong: false, decision: null },
  { video_file: '/v/c.mp4', strong: true, decision: null },
];

test('E en el primero de tres pasa al segundo; el último sin decidir queda actual; deshacer el primero manda null', () => {
  let s = cargarDiscursos(tres);
  expect(s.actual).toBe(0);
  const [s1, e1] = decidir(s, true)!;
  expect([s1.actual, e1]).toEqual([1, { '/v/a.mp4': true }]);
  s = { ...s1, actual: 2 };
  const [s2] = decidir(s, false)!;
  expect(s2.actual).toBe(2);
  const [s3] = decidir({ ...s2, actual: 1 }, true)!;
  expect(s3.actual).toBe(1);
  const [s4, e4] = deshacerDecision(deshacerDecision(deshacerDecision(s3)![0])![0])!;
  expect([e4, s4.actual, s4.decisiones]).toEqual([{ '/v/a.mp4': null }, 0, {}]);
  expect(deshacerDecision(s4)).toBeUndefined();
});

test('terminar: todo decidido por el motor no cambia nada; dos sin decidir van con su sugerencia', () => {
  const decididos = cargarDiscursos(tres.map((c) => ({ ...c, decision: !!c.strong })));
  expect(terminarDecisiones(decididos)).toEqual({ envio: {}, cambio: false });
  const s = decidir(cargarDiscursos(tres), false)![0];
  expect(terminarDecisiones(s)).toEqual({ envio: { '/v/b.mp4': false, '/v/c.mp4': true }, cambio: true });
  expect(cuentaDecisiones(s)).toEqual([1, 2]);
  const t = textosPara('es', 'linux');
  expect([t.armarDecisiones(1, 0), t.armarDecisiones(0, 2)]).toEqual(['Preparar tu corte · 1 entero, 0 recortados', 'Preparar tu corte · 0 enteros, 2 recortados']);
});

test('los envíos van de a uno y en orden; el que falla va con Terminar, en una sola llamada', async () => {
  const llamadas: string[] = [];
  let fallar = true;
  let soltar: () => void = () => {};
  const primera = new Promise<void>((r) => (soltar = r));
  const envios = new EnviosDiscursos(async (d) => {
    const k = JSON.stringify(d);
    llamadas.push(`inicio ${k}`);
    if (llamadas.length === 1) await primera;
    llamadas.push(`fin ${k}`);
    if (d['/v/b.mp4'] !== undefined && fallar && Object.keys(d).length === 1) throw new Error('EISDIR');
  });
  void envios.poner({ '/v/a.mp4': true });
  const b = envios.poner({ '/v/b.mp4': false });
  await Promise.resolve();
  expect(llamadas).toEqual(['inicio {"/v/a.mp4":true}']);
  soltar();
  await b;
  expect(envios.fallidos).toEqual({ '/v/b.mp4': false });
  fallar = false;
  await envios.terminar({ '/v/c.mp4': true });
  expect(llamadas.slice(2)).toEqual(['inicio {"/v/b.mp4":false}', 'fin {"/v/b.mp4":false}', 'inicio {"/v/b.mp4":false,"/v/c.mp4":true}', 'fin {"/v/b.mp4":false,"/v/c.mp4":true}']);
  expect(envios.fallidos).toEqual({});
});

test('los ángulos de un discurso van juntos: decidir uno decide su discurso, deshacer lo devuelve entero, Terminar y la cuenta van por discurso', () => {
  const A = '/v/A1.mp4';
  const angulos: Candidato[] = [
    { video_file: A, strong: false, decision: null, grupo: A },
    { video_file: '/v/B1.mp4', strong: false, decision: null, grupo: A },
    { video_file: '/v/C1.mp4', strong: true, decision: null, grupo: A },
    { video_file: '/v/B3.mp4', strong: false, decision: null, grupo: '/v/B3.mp4' },
    { video_file: '/v/A2.mp4', strong: false, decision: null, grupo: '/v/B3.mp4' },
  ];
  const s0 = cargarDiscursos(angulos);
  // Undecided: one suggestion per speech, whole when one of its angles is strong.
  expect(cuentaDecisiones(s0)).toEqual([1, 1]);
  expect(terminarDecisiones(s0).envio).toEqual({ [A]: true, '/v/B1.mp4': true, '/v/C1.mp4': true, '/v/B3.mp4': false, '/v/A2.mp4': false });
  const [s1, e1] = decidir({ ...s0, actual: 1 }, false)!;
  expect(e1).toEqual({ '/v/B1.mp4': false, [A]: false, '/v/C1.mp4': false });
  expect(s1.actual).toBe(3);
  expect(terminarDecisiones(s1)).toEqual({ envio: { '/v/B3.mp4': false, '/v/A2.mp4': false }, cambio: true });
  expect(cuentaDecisiones(s1)).toEqual([0, 2]);
  const [s2, e2] = deshacerDecision(s1)!;
  expect([e2, s2.actual, s2.decisiones]).toEqual([{ '/v/B1.mp4': null, [A]: null, '/v/C1.mp4': null }, 1, {}]);
});
