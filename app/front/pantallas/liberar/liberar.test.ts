import { expect, test } from 'vitest';
import { contenidoLiberar } from './liberar.ts';
import { textosPara } from '../../texts/index.ts';

const es = textosPara('es', 'linux');
const base = { ocupa: 3_000_000_000, visor: 0, vistas: 0, empaquetar: 0, huerfanos: 0, huerfanos_n: 0, disco: 'CAM_A', audio: 0 };

test('999.999 liberables con huérfanos: sólo «nada», sin botón de liberar', () => {
  const c = contenidoLiberar(es, 'es', 'Boda', { ...base, visor: 500_000, huerfanos: 499_999, huerfanos_n: 1 }, 'pregunta', false);
  expect(c.parrafos).toEqual([es.liberar.nada('3,0 GB')]);
  expect(c.botones.map((b) => b.id)).toEqual(['no']);
});

test('una clase de 999.999 no se lista pero cuenta; el interruptor mueve «si» y lo que se queda', () => {
  const r = { ...base, visor: 2_000_000_000, vistas: 999_999, huerfanos: 100_000_000, huerfanos_n: 2 };
  const sin = contenidoLiberar(es, 'es', 'Boda', r, 'pregunta', false);
  expect(sin.libera!.map((f) => f.nombre)).toEqual([es.liberar.filaVisor]);
  expect(sin.botones.at(-1)!.texto).toBe('Liberar 2,0 GB');
  expect(sin.queda![0].valor).toBe('999 MB');
  expect(sin.huerfanos).toContain('2 micrófonos que ya no están');
  const con = contenidoLiberar(es, 'es', 'Boda', r, 'pregunta', true);
  expect([con.botones.at(-1)!.texto, con.queda![0].valor]).toEqual(['Liberar 2,1 GB', '899 MB']);
  expect(contenidoLiberar(es, 'es', 'Boda', r, 'liberando', false).botones.at(-1)!.texto).toBe('Liberando…');
});

test('después de liberar, en pausa, ocupado y sin lugar', () => {
  const hecho = (audio: number) => contenidoLiberar(es, 'es', 'Boda', base, { liberado: 2_000_000_000, queda: 1_000_000_000, audio }, false);
  expect(hecho(50_000_000).parrafos).toContain(es.liberar.hechoAudio('50 MB'));
  expect(hecho(49_999_999).parrafos.some((p) => p.startsWith('El audio de micrófonos'))).toBe(false);
  expect(hecho(0).titulo).toBe('Liberaste 2,0 GB en «Boda»');
  // The user's own files left in the freed folders are named, in either language, a long list cut short.
  const suyos = ['proxies/Boda.prproj', 'vista/notas.txt', 'voicestand/a.txt', 'voicestand/b.txt'];
  const conSuyos = contenidoLiberar(es, 'es', 'Boda', base, { liberado: 1, queda: 1, audio: 0, quedaron: suyos }, false);
  expect(conSuyos.parrafos.at(-2)).toBe(
    'Tus propios archivos en las carpetas de Corvelle se quedaron donde estaban: proxies/Boda.prproj, vista/notas.txt, voicestand/a.txt y 1 más.',
  );
  const en = textosPara('en', 'linux');
  expect(contenidoLiberar(en, 'en', 'Boda', base, { liberado: 1, queda: 1, audio: 0, quedaron: suyos.slice(0, 1) }, false).parrafos).toContain(
    "Your own files in Corvelle's folders stayed where they were: proxies/Boda.prproj.",
  );
  expect(hecho(0).parrafos.some((p) => p.startsWith('Tus propios archivos'))).toBe(false);
  const pausa = contenidoLiberar(es, 'es', 'Boda', { ...base, en_pausa: true, volver: 800_000_000 }, 'pregunta', false);
  expect([pausa.parrafos[1], pausa.botones.map((b) => b.id)]).toEqual([es.liberar.pausaVolver('800 MB', 'CAM_A'), ['cerrar', 'preparar']]);
  expect(contenidoLiberar(es, 'es', 'Boda', { ...base, en_pausa: true }, 'pregunta', false).parrafos[1]).toBe(es.liberar.pausaVolverSin);
  expect(contenidoLiberar(es, 'es', 'Boda', base, 'ocupado', false).parrafos).toEqual([es.liberar.ocupado]);
  const lugar = contenidoLiberar(es, 'es', 'Boda', base, { sinLugar: { disco: 'CAM_A', necesario: 2_000_000_000, libre: 500_000_000 } }, false);
  expect([lugar.titulo, lugar.botones.map((b) => b.id)]).toEqual(['El visor de «Boda» está en pausa', ['entendido']]);
});
