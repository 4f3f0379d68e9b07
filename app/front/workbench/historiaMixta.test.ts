// Undo and redo over mixed histories on a small engine of the test's own: its rescue store takes `fijar` as the
// engine does (a pin replaces one of the same stretch; a release takes that one alone when there is one, else every
// one over its stretch), the later pin decides the stretch it covers, a file marked as speech comes back as one
// piece, a pin out over a marked file takes the whole file out, as the build does with a rescue over it, and the
// longest shot's control cuts the b-roll file in two. Every undo must give back the state recorded before its edit, every redo the one after it, in
// the model and in the store, whether the table is rebuilt after each press or once at the end.
import { describe, expect, test, vi } from 'vitest';
import { RECOMENDADO } from './controles.ts';
import { cambiarADiscurso, quitarDiscursosDe } from './discursos.ts';
import { leerMesa } from './leer.ts';
import { ModeloMesa } from './modelo.ts';
import type { Mesa } from './tipos.ts';

const bien = { mov: 0.9, foc: 0.9, luz: 0.9, exi: 0.9 };
const mal = { ...bien, mov: 3 };
const ARCHIVOS = [
  { n: 'A001_closeup.mp4', ruta: '/A/A001_closeup.mp4', c: 0, t: 40, d: 28, estado: 'listo' },
  { n: 'B001_street.mp4', ruta: '/B/B001_street.mp4', c: 1, t: 0, d: 80, estado: 'listo' },
  { n: 'C001.mp4', ruta: '/C/C001.mp4', c: 2, t: 45, d: 11, estado: 'listo' },
  { n: 'D001_broll.mp4', ruta: '/D/D001_broll.mp4', c: 3, t: 50, d: 19.84, estado: 'listo' },
];
// A: one good piece and three rejected ones, then a good one; B: four good; C: one good.
const PIEZAS: [number, number, number, typeof bien][] = [
  [0, 0, 6, bien], [0, 6, 12, mal], [0, 12, 18, mal], [0, 18, 24, mal], [0, 24, 28, bien],
  [1, 0, 20, bien], [1, 20, 40, bien], [1, 40, 60, bien], [1, 60, 80, bien],
  [2, 0, 11, bien],
];
// D: one good shot; with the longest shot at 6 s the build keeps its first 6 s and leaves the rest out.
const CORTO = -6;
const piezasD = (cont: number): [number, number, number, typeof bien][] =>
  cont === CORTO ? [[3, 0, 6, bien], [3, 6, 19.84, mal]] : [[3, 0, 19.84, bien]];
const clave = (a: number, i: number, f: number) => `${ARCHIVOS[a].ruta}#${i}-${f}`;

interface Rescate { v: string; i: number; f: number; estado: string }

const igual = (r: Rescate, v: string, i: number, f: number) => r.v === v && Math.abs(r.i - i) <= 0.05 && Math.abs(r.f - f) <= 0.05;

/** The stretches as the build lays them: each later rescue of a file takes over what it covers of the older ones. */
function resueltos(rescates: Rescate[]): Rescate[] {
  return rescates.flatMap((r, k) => {
    let piezas: [number, number][] = [[r.i, r.f]];
    for (const x of rescates.slice(k + 1)) {
      if (x.v !== r.v) continue;
      piezas = piezas.flatMap(([i, f]): [number, number][] =>
        x.i < f && x.f > i ? ([[i, x.i], [x.f, f]] as [number, number][]).filter(([a, b]) => b - a > 0.05) : [[i, f]],
      );
    }
    return piezas.map(([i, f]) => ({ ...r, i, f }));
  });
}

class Motor {
  rescates: Rescate[] = [];
  marcados = new Map<string, string[]>();
  rev = 1;
  fijar(cambios: { video_file: string; start: number; end: number; estado: string }[]): void {
    for (const c of cambios) {
      if (c.estado === 'libre') {
        const propia = this.rescates.some((r) => igual(r, c.video_file, c.start, c.end));
        this.rescates = this.rescates.filter((r) => (propia ? !igual(r, c.video_file, c.start, c.end) : !(r.v === c.video_file && r.i < c.end && r.f > c.start)));
      }
      else this.rescates = [...this.rescates.filter((r) => !(r.v === c.video_file && r.i === c.start && r.f === c.end)), { v: c.video_file, i: c.start, f: c.end, estado: c.estado }];
    }
  }
  manual(op: { marcar?: string[]; poner?: { id: string; piezas: { video_file: string }[] }[] }) {
    const cambiados: string[] = [];
    for (const ruta of op.marcar ?? []) {
      const id = `h${this.marcados.size + 1}`;
      this.marcados.set(id, [ruta]);
      cambiados.push(id);
    }
    for (const x of op.poner ?? []) {
      if (x.piezas.length) this.marcados.set(x.id, x.piezas.map((p) => p.video_file));
      else this.marcados.delete(x.id);
    }
    const manuales = [...this.marcados].map(([id, rutas]) => ({ id, piezas: rutas.map((v) => ({ video_file: v, por: 'usuario' })) }));
    return { tipo: 'resultado', cambiados, manuales, sumados: [] };
  }
  tabla(cont = RECOMENDADO.cont): Mesa {
    const marcado = new Map([...this.marcados].flatMap(([id, rutas]) => rutas.map((r) => [r, id] as const)));
    const vigentes = resueltos(this.rescates);
    // The last rescue of the piece's own stretch; else, on a chosen piece, one out over more than half of it (any
    // of a marked file): the build took it out.
    const pin = (v: string, i: number, f: number, entero: boolean, elegida = entero) => {
      const exacto = vigentes.findLast((r) => igual(r, v, i, f));
      if (exacto) return exacto.estado;
      if (!elegida) return undefined;
      const tapa = (r: Rescate) => (entero ? r.i < f && r.f > i : Math.min(f, r.f) - Math.max(i, r.i) > (f - i) / 2);
      return vigentes.some((r) => r.v === v && r.estado === 'fuera' && tapa(r)) ? 'fuera' : undefined;
    };
    const planos = ARCHIVOS.flatMap((f, a) => {
      const id = marcado.get(f.ruta);
      if (id) return [{ id: clave(a, 0, f.d), a, i: 0, f: f.d, e: true, r: bien, h: true, dm: id, fijado: pin(f.ruta, 0, f.d, true) }];
      return [...PIEZAS, ...piezasD(cont)].filter(([x]) => x === a).map(([, i, fin, r]) => ({ id: clave(a, i, fin), a, i, f: fin, r, fijado: pin(f.ruta, i, fin, false, r === bien) }));
    });
    const discursos = [...this.marcados].map(([id, rutas]) => ({
      id, estado: 'si', strong: true, manual: true, mic: 'gris',
      archivos: rutas.map((r) => ARCHIVOS.findIndex((f) => f.ruta === r)), vfs: rutas,
      piezas: rutas.map((v) => ({ v, n: v.split('/').pop(), por: 'usuario' })),
    }));
    return leerMesa({ version: 2, rev: ++this.rev, archivos: ARCHIVOS, camaras: [{}, {}, {}, {}], planos, discursos, ajustes: RECOMENDADO, durMin: 2 })!;
  }
}

function banco() {
  const motor = new Motor();
  const m = new ModeloMesa(motor.tabla(), 'en', () => {});
  const toast = vi.fn();
  m.toast = toast;
  m.alFijar = (c) => motor.fijar(c as never);
  m.alManual = (op) => Promise.resolve(motor.manual(op as never) as never);
  const reconstruir = () => m.reemplazarDatos(motor.tabla(m.aj.cont));
  return { motor, m, toast, reconstruir };
}
type Banco = ReturnType<typeof banco>;

/** What the user sees and the engine keeps: the pins on screen, what is in, the controls, the marked files. */
function estado({ m, motor }: Banco) {
  return {
    pines: [...m.manual].filter(([id]) => m.datos.planos.some((p) => p.id === id)).sort(),
    dentro: m.datos.planos.filter((p) => m.dec.el.get(p.id)).map((p) => p.id).sort(),
    mov: m.aj.mov,
    cont: m.aj.cont,
    marcados: [...motor.marcados.values()].flat().sort(),
    rescates: motor.rescates.map((r) => `${r.v}#${r.i}-${r.f}:${r.estado}`).sort(),
  };
}

const A = (i: number, f: number) => clave(0, i, f);
const PASOS: Record<string, (b: Banco) => Promise<unknown> | unknown> = {
  quitarB: ({ m }) => m.aplicar(m.datos.planos.filter((p) => p.a === 1).map((p) => p.id), false),
  fijarA: ({ m }) => m.aplicar([A(12, 18)], true),
  cambiar: ({ m }) => m.cambiarAngulo(clave(2, 0, 11), A(0, 6)),
  marcar: ({ m }) => cambiarADiscurso(m, [0]),
  desmarcar: ({ m }) => quitarDiscursosDe(m, [0]),
  controles: ({ m }) => {
    m.moverAjustes({ ...m.aj, mov: m.aj.mov === 0.2 ? 0.8 : 0.2 });
    m.anotarAjustes();
  },
  quitarD: ({ m }) => m.aplicar(m.datos.planos.filter((p) => p.a === 3).map((p) => p.id), false),
  corto: ({ m }) => {
    m.moverAjustes({ ...m.aj, cont: CORTO });
    m.anotarAjustes();
  },
  sumarResto: ({ m }) => m.aplicar([clave(3, 6, 19.84)], true),
};

/** Every answer and settle the page chained after a press is in (a marking's undo sends its pins after its own). */
const calma = () => new Promise<void>((r) => setTimeout(r, 0));

describe('deshacer y rehacer una historia mixta', () => {
  test.each([
    { pasos: ['quitarB', 'fijarA', 'cambiar', 'marcar'], cada: true },
    { pasos: ['quitarB', 'fijarA', 'cambiar', 'marcar'], cada: false },
    { pasos: ['fijarA', 'marcar', 'controles', 'desmarcar', 'cambiar'], cada: true },
    { pasos: ['cambiar', 'controles', 'marcar', 'quitarB', 'desmarcar', 'fijarA'], cada: true },
    { pasos: ['marcar', 'quitarB', 'desmarcar', 'fijarA', 'marcar'], cada: false },
    // A shot out whole, the longest shot lowered, its rest added back: undoing the add keeps the removal whole.
    { pasos: ['quitarD', 'corto', 'sumarResto'], cada: true },
    { pasos: ['quitarD', 'corto', 'sumarResto'], cada: false },
    { pasos: ['quitarD', 'corto', 'sumarResto', 'controles', 'fijarA'], cada: true },
  ])('$pasos, reconstruyendo tras cada tecla: $cada', async ({ pasos, cada }) => {
    const b = banco();
    const vistos = [estado(b)];
    for (const paso of pasos) {
      await PASOS[paso](b);
      b.reconstruir();
      vistos.push(estado(b));
    }
    // Each edit changed what the user sees.
    for (let k = 1; k < vistos.length; k++) expect(vistos[k], pasos[k - 1]).not.toEqual(vistos[k - 1]);
    // The marked speech is in whole, whatever was pinned on its pieces.
    for (let k = 1; k < vistos.length; k++) if (vistos[k].marcados.includes(ARCHIVOS[0].ruta)) expect(vistos[k].dentro).toContain(A(0, 28));

    for (let k = pasos.length; k > 0; k--) {
      b.toast.mockClear();
      expect(b.m.deshacer()).toBe(true);
      expect(b.toast).toHaveBeenCalledWith('deshecho');
      await calma();
      if (cada || k === 1) {
        b.reconstruir();
        if (cada || k === 1) expect(estado(b), `deshacer ${pasos[k - 1]}`).toEqual(vistos[k - 1]);
      }
    }
    b.toast.mockClear();
    expect(b.m.deshacer()).toBe(false);
    expect(b.toast).toHaveBeenCalledWith('nadaDeshacer');
    expect(b.toast).not.toHaveBeenCalledWith('deshecho');

    for (let k = 1; k <= pasos.length; k++) {
      expect(b.m.rehacer()).toBe(true);
      await calma();
      if (cada || k === pasos.length) {
        b.reconstruir();
        expect(estado(b), `rehacer ${pasos[k - 1]}`).toEqual(vistos[k]);
      }
    }
    b.toast.mockClear();
    expect(b.m.rehacer()).toBe(false);
    expect(b.toast).toHaveBeenCalledWith('nadaRehacer');
  });

  test('marcar como discurso un archivo con una pieza quitada por el cambio de ángulo lo deja entero en el corte, sin fijos perdidos', async () => {
    const b = banco();
    await PASOS.cambiar(b);
    b.reconstruir();
    expect(b.m.manual.get(A(0, 6))).toBe(false);
    b.toast.mockClear();
    await PASOS.marcar(b);
    b.reconstruir();
    expect(b.m.dec.el.get(A(0, 28))).toBe(true);
    expect(b.m.manual.has(A(0, 28))).toBe(false);
    expect(b.toast).not.toHaveBeenCalledWith('fijosPerdidos', expect.anything());
  });

  test('una entrada que ya no cambia nada se salta: el aviso no dice deshecho sobre un corte igual', async () => {
    const b = banco();
    await PASOS.controles(b);
    // The engine refused the controls: they are back to the published ones, the history keeps the entry.
    b.m.revertir('ajustes');
    b.toast.mockClear();
    expect(b.m.deshacer()).toBe(false);
    expect(b.toast.mock.calls).toEqual([['nadaDeshacer']]);
  });
});
