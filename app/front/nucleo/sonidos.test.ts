import { beforeEach, expect, test } from 'vitest';
import { ponerReproductor, sonar } from './sonidos.ts';
import { notificar, sumaInsignia } from './notificar.ts';
import { cambiarPrefs, recargarPrefs } from './preferencias.ts';
import { ponerPuerta } from './shell.ts';

let reloj = 0;
let tocados: [string, number][] = [];
const memoria = () => {
  const d: Record<string, string> = {};
  return { getItem: (k: string) => d[k] ?? null, setItem: (k: string, v: string) => void (d[k] = v) };
};

beforeEach(() => {
  recargarPrefs(memoria());
  reloj = 0;
  tocados = [];
  ponerReproductor({ ahora: () => reloj, tocar: (r, v) => tocados.push([r.replace(/^\/assets\/(\w+)-.*$/, '$1'), v]) });
});

test('la regla: clics tras un aviso, el mismo aviso dos veces, otro aviso, volumen 0', () => {
  sonar('listo');
  reloj = 99;
  sonar('tecla');
  reloj = 100;
  sonar('tecla');
  reloj = 1400;
  sonar('listo');
  sonar('error');
  reloj = 3000;
  cambiarPrefs({ volAvisos: 0 });
  sonar('listo');
  reloj = 3050;
  sonar('interruptor');
  reloj = 3200;
  sonar('interruptor');
  expect(tocados).toEqual([['listo', 0.8], ['tecla', 0.5], ['error', 0.8], ['interruptor', 0.5]]);
});

function puertaQueAnota(foco: boolean) {
  const llamadas: string[] = [];
  ponerPuerta({
    invocar: async () => null,
    facilidad: async (f, op, a) => {
      llamadas.push(`${f}/${op}${a && Object.keys(a).length ? ' ' + JSON.stringify(a) : ''}`);
      if (f === 'ventana' && op === 'foco') return foco;
      if (f === 'avisos' && op === 'permiso') return 'granted';
      return null;
    },
    escuchar: async () => () => {},
  });
  return llamadas;
}

test('notificar: en foco solo el sonido; fuera, con cuenta sin texto solo la llamada; con texto el aviso; avisar apagado nada', async () => {
  let l = puertaQueAnota(true);
  await notificar('Boda: listo', 'listo', 2);
  expect(l).toEqual(['ventana/foco']);
  expect(tocados.map(([n]) => n)).toEqual(['listo']);
  l = puertaQueAnota(false);
  await notificar('', 'aviso', 3);
  expect(l).toEqual(['ventana/foco', 'ventana/atencion {"critica":true}']);
  l = puertaQueAnota(false);
  await notificar('Boda: listo', 'listo', 0);
  expect(l).toEqual(['ventana/foco', 'ventana/atencion {"critica":false}', 'avisos/permiso', 'avisos/mostrar {"titulo":"Corvelle","cuerpo":"Boda: listo"}']);
  cambiarPrefs({ avisar: false });
  l = puertaQueAnota(false);
  await notificar('Boda: listo', 'error', 4);
  expect(l).toEqual([]);
  ponerPuerta(undefined);
});

test('la suma de la insignia', () => {
  expect(sumaInsignia([2, undefined, 0, 3, -1])).toBe(5);
  expect(sumaInsignia([])).toBe(0);
});
