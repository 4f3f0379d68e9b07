// The per-project change queue between the workbench and the engine: it merges what is pending, sends it in a fixed
// order and in batches of bounded size, reports a change the engine refused so the screen can undo it, and on a
// settle saves the clocks and runs one quick rebuild. It also serialises the reads of the review table and of the
// transcript index.
import { consultar, conValor, type EventoMotor } from './puente.ts';
import type { GestorTrabajos } from './trabajos.ts';
import { cambiadoDesdeEnvio } from './preferencias.ts';
import { plataforma, type Plataforma } from './teclas.ts';

/** A single-flight runner with at most one follow-up run, which sees everything queued by the time it starts. */
export function pedidoUnico<T>(trabajo: () => Promise<T>) {
  let corriendo: Promise<T> | undefined;
  let siguiente: Promise<T> | undefined;
  const correr = (): Promise<T> => {
    const p = (async () => trabajo())();
    corriendo = p;
    const olvidar = () => {
      if (corriendo === p) corriendo = undefined;
    };
    p.then(olvidar, olvidar);
    return p;
  };
  return {
    pedir(): Promise<T> {
      if (siguiente) return siguiente;
      if (!corriendo) return correr();
      const antes = corriendo;
      const s: Promise<T> = antes.then(
        () => undefined,
        () => undefined,
      ).then(() => {
        siguiente = undefined;
        return correr();
      });
      siguiente = s;
      return s;
    },
    ocupado: () => !!corriendo || !!siguiente,
    ultimo: () => siguiente ?? corriendo,
  };
}

const utf8 = new TextEncoder();

/** What a batch item costs on this system: UTF-8 bytes on Linux (an argument's limit), UTF-16 units elsewhere. */
export function costo(json: string, p: Plataforma = plataforma()): number {
  return (p === 'linux' ? utf8.encode(json).length : json.length) + 1;
}

export function limiteLote(p: Plataforma = plataforma()): number {
  return p === 'windows' ? 16_000 : p === 'linux' ? 100_000 : 200_000;
}

/** Batches of items whose JSON array stays within the limit, in order; a larger item is a batch of its own. */
export function lotesPorLargo<T>(items: readonly T[], limite = limiteLote(), p: Plataforma = plataforma()): T[][] {
  const lotes: T[][] = [];
  let actual: T[] = [];
  // An array of n items is its items, n - 1 commas and two brackets: one more than the items' costs.
  let suma = 1;
  for (const item of items) {
    const c = costo(JSON.stringify(item), p);
    if (actual.length > 0 && suma + c <= limite) {
      actual.push(item);
      suma += c;
    } else {
      if (actual.length) lotes.push(actual);
      actual = [item];
      suma = 1 + c;
    }
  }
  if (actual.length) lotes.push(actual);
  return lotes;
}

export const RECHAZOS_DE_VALIDACION = new Set([
  'camara_inexistente',
  'reloj_invalido',
  'camara_de_hora',
  'rescate_invalido',
  'discurso_entero',
  'plano_inexistente',
  'video_ajeno',
  'rescates_ilegibles',
  'ajustes_invalidos',
  'precision_invalida',
  'secuencias_invalidas',
  'fps_invalido',
  'proyecto_existe',
  'discurso_invalido',
  'discursos_ilegibles',
  'discurso_sin_analizar',
  'enlace_invalido',
  'modo_enlace_invalido',
]);

const esRechazo = (e: unknown) => e instanceof Error && RECHAZOS_DE_VALIDACION.has(e.message);

export interface Controles {
  mov: number;
  foc: number;
  luz: number;
  exi: number;
  dur: number;
  frag: number;
  cont: number;
}

export type Decision = boolean | null;

export type OpManual = { marcar: string[] } | { poner: unknown };
export type OpEnlace = { buscar: { archivo: string; clips: string[] } } | { poner: unknown[]; quitar: string[] };

type Correccion = number | null | ((camaraHora: number | null) => number | null);
type EntradaReloj = { c: number; corr: Correccion } | { hora: number | 'auto' };

export type Rechazado =
  | { tipo: 'ajustes' }
  | { tipo: 'fijar'; cambios: unknown[] }
  | { tipo: 'discursos'; d: Record<string, Decision> }
  | { tipo: 'manual'; op: OpManual }
  | { tipo: 'enlace'; op: OpEnlace }
  | { tipo: 'hora'; c: number | 'auto' }
  | { tipo: 'reloj'; c: number };

/** The engine as the root gives it to a queue: `armar` is the rebuild, `reloj` waits for the project's job. */
export type Acceso = (args: string[]) => Promise<EventoMotor | undefined>;

const tres = (x: number) => String(Math.round(x * 1000) / 1000);
const entero = (x: number) => String(Math.round(x));

const CONTROLES: (keyof Controles)[] = ['mov', 'foc', 'luz', 'exi', 'dur', 'frag', 'cont'];

/**
 * The engine command that stores these controls in the project: tolerances to three decimals, the counts whole.
 * The engine keeps the stored value of each control not given.
 */
export function lineaAjustes(dir: string, c: Partial<Controles>): string[] {
  const r = ['ajustes', '--proyecto', dir];
  for (const k of CONTROLES) {
    const v = c[k];
    if (typeof v === 'number') r.push(`--${k}`, k === 'frag' || k === 'cont' ? entero(v) : tres(v));
  }
  return r;
}

interface Pendiente<O> {
  op: O;
  listo: (r: EventoMotor | undefined) => void;
  fallo: (e: unknown) => void;
}

export type ColaCambios = ReturnType<typeof colaCambios>;

export function colaCambios(dir: string, acceso: Acceso, alRechazo: (e: unknown, que: Rechazado) => void) {
  let abierta = true;
  let controles: Partial<Controles> | undefined;
  const pines: unknown[] = [];
  const decisiones = new Map<string, Decision>();
  const manuales: Pendiente<OpManual>[] = [];
  const enlaces: Pendiente<OpEnlace>[] = [];
  const relojes: EntradaReloj[] = [];
  const oyentes = new Set<(ocupado: boolean) => void>();

  const motor: Acceso = (args) => (abierta ? acceso(args) : Promise.reject(new Error('descartado')));
  const informar = (e: unknown, que: Rechazado) => {
    if (abierta) alRechazo(e, que);
  };

  async function volcar(): Promise<void> {
    const cuantosPines = pines.length;
    if (controles) {
      const c = controles;
      try {
        await motor(lineaAjustes(dir, c));
      } catch (e) {
        if (!esRechazo(e)) throw e;
        if (controles === c) informar(e, { tipo: 'ajustes' });
      }
      // What changed again meanwhile waits; what went as it stands is not sent twice.
      const quedan = Object.entries(controles ?? {}).filter(([k, v]) => c[k as keyof Controles] !== v);
      controles = quedan.length ? (Object.fromEntries(quedan) as Partial<Controles>) : undefined;
    }
    for (const lote of lotesPorLargo(pines.slice(0, cuantosPines))) {
      try {
        await motor(['fijar', '--proyecto', dir, '--cambios', JSON.stringify(lote)]);
        pines.splice(0, lote.length);
      } catch (e) {
        if (!esRechazo(e)) throw e;
        pines.splice(0, lote.length);
        informar(e, { tipo: 'fijar', cambios: lote });
      }
    }
    const entradas = [...decisiones.entries()];
    for (const lote of lotesPorLargo(entradas)) {
      const enviado = Object.fromEntries(lote);
      const seguir = () => lote.filter(([id, d]) => decisiones.get(id) === d);
      try {
        await motor(['decidir-discursos', '--proyecto', dir, '--decisiones', JSON.stringify(enviado)]);
        for (const [id] of seguir()) decisiones.delete(id);
      } catch (e) {
        if (!esRechazo(e)) throw e;
        const quedan = seguir();
        for (const [id] of quedan) decisiones.delete(id);
        if (quedan.length) informar(e, { tipo: 'discursos', d: Object.fromEntries(quedan) });
      }
    }
    await operaciones(manuales, 'manual', (op) =>
      'marcar' in op
        ? ['decidir-discursos', '--proyecto', dir, ...op.marcar.map((m) => conValor('--marcar', m))]
        : ['decidir-discursos', '--proyecto', dir, '--poner', JSON.stringify(op.poner)],
      (op) => 'marcar' in op,
    );
    await operaciones(enlaces, 'enlace', (op) =>
      'buscar' in op
        ? ['enlazar-audio', '--proyecto', dir, conValor('--archivo', op.buscar.archivo), ...op.buscar.clips.map((c) => conValor('--clip', c))]
        : [
            'enlazar-audio', '--proyecto', dir,
            ...(op.poner.length ? ['--poner', JSON.stringify(op.poner)] : []),
            ...op.quitar.map((q) => conValor('--quitar', q)),
          ],
      (op) => 'buscar' in op,
    );
  }

  async function operaciones<O>(
    fila: Pendiente<O>[],
    tipo: 'manual' | 'enlace',
    args: (op: O) => string[],
    seQuita: (op: O) => boolean,
  ): Promise<void> {
    while (fila.length) {
      const p = fila[0];
      try {
        const r = await motor(args(p.op));
        fila.shift();
        p.listo(r);
      } catch (e) {
        if (esRechazo(e)) {
          fila.shift();
          informar(e, { tipo, op: p.op } as Rechazado);
          p.listo(undefined);
        } else if (seQuita(p.op)) {
          fila.shift();
          p.fallo(e);
        } else {
          throw e;
        }
      }
    }
  }

  const flush = pedidoUnico(volcar);
  // A change the user made is a change since the last send at once, not when its rebuild runs (which may wait).
  const pedirVolcado = () => {
    cambiadoDesdeEnvio(dir);
    void flush.pedir().catch(() => {});
  };

  async function asentarUnaVez(): Promise<void> {
    const foto = [...relojes];
    await flush.pedir();
    let camaraHora: number | null = null;
    for (let i = 0; i < foto.length; i++) {
      const entrada = foto[i];
      const despues = foto.slice(i + 1);
      if ('hora' in entrada) {
        try {
          const r = await motor(['reloj', '--proyecto', dir, '--hora', String(entrada.hora)]);
          const ch = r?.camara_hora;
          camaraHora = typeof ch === 'number' ? ch : entrada.hora === 'auto' ? null : entrada.hora;
        } catch (e) {
          if (!esRechazo(e)) throw e;
          const reemplazada = despues.some((x) => 'hora' in x);
          if (!reemplazada) {
            quitar(entrada);
            informar(e, { tipo: 'hora', c: entrada.hora });
          }
        }
      } else {
        const corr = typeof entrada.corr === 'function' ? entrada.corr(camaraHora) : entrada.corr;
        const args = ['reloj', '--proyecto', dir, '--camara', String(entrada.c), ...(corr === null ? ['--libre'] : ['--corr', String(corr)])];
        try {
          await motor(args);
        } catch (e) {
          if (!esRechazo(e)) throw e;
          quitar(entrada);
          if (!despues.some((x) => 'c' in x && x.c === entrada.c)) informar(e, { tipo: 'reloj', c: entrada.c });
        }
      }
    }
    await motor(['armar', '--proyecto', dir, '--rapido']);
    for (const e of foto) quitar(e);
  }

  function quitar(e: EntradaReloj): void {
    const i = relojes.indexOf(e);
    if (i >= 0) relojes.splice(i, 1);
  }

  const settle = pedidoUnico(asentarUnaVez);
  let ultimoAviso: boolean | undefined;
  function avisar(): void {
    const o = settle.ocupado();
    if (o === ultimoAviso) return;
    ultimoAviso = o;
    for (const f of [...oyentes]) f(o);
  }
  const asentar = () => {
    const p = settle.pedir();
    avisar();
    const despues = () => queueMicrotask(avisar);
    p.then(despues, despues);
    return p;
  };

  const lector = pedidoUnico(async () => {
    const r = await motor(['mesa', '--proyecto', dir]);
    if (!r) throw Object.assign(new Error('el motor no tiene «mesa»'), { formato: 'el motor no tiene «mesa»' });
    return r;
  });
  const dichoLector = pedidoUnico(async () => {
    const r = await motor(['dicho', '--proyecto', dir]);
    if (!r) throw new Error('el motor no tiene «dicho»');
    return r;
  });

  return {
    /** The controls this page changed; those still waiting to be sent keep what is not changed again. */
    ajustes(c: Partial<Controles>): void {
      controles = { ...controles, ...c };
      pedirVolcado();
    },
    fijar(cambios: unknown[]): void {
      pines.push(...cambios);
      pedirVolcado();
    },
    discursos(d: Record<string, Decision>): Promise<void> {
      for (const [id, v] of Object.entries(d)) decisiones.set(id, v);
      pedirVolcado();
      return asentar();
    },
    manual(op: OpManual): Promise<EventoMotor | undefined> {
      const p = new Promise<EventoMotor | undefined>((listo, fallo) => manuales.push({ op, listo, fallo }));
      pedirVolcado();
      return p;
    },
    enlace(op: OpEnlace): Promise<EventoMotor | undefined> {
      const p = new Promise<EventoMotor | undefined>((listo, fallo) => enlaces.push({ op, listo, fallo }));
      pedirVolcado();
      return p;
    },
    async ondas(pedido: unknown): Promise<EventoMotor> {
      const r = await motor(['enlazar-audio', '--proyecto', dir, '--ondas', JSON.stringify(pedido)]);
      if (!r) throw new Error('el motor no tiene «enlazar-audio»');
      return r;
    },
    reloj(c: number, corr: Correccion): Promise<void> {
      cambiadoDesdeEnvio(dir);
      const ultima = relojes[relojes.length - 1];
      if (ultima && 'c' in ultima && ultima.c === c) relojes[relojes.length - 1] = { c, corr };
      else relojes.push({ c, corr });
      return asentar();
    },
    hora(valor: number | 'auto'): Promise<void> {
      cambiadoDesdeEnvio(dir);
      relojes.push({ hora: valor });
      return asentar();
    },
    asentar,
    leer: () => lector.pedir(),
    dicho: () => dichoLector.pedir(),
    pendiente: () => settle.ocupado(),
    async esperar(): Promise<void> {
      for (let p = settle.ultimo(); p; p = settle.ultimo()) await p.catch(() => {});
    },
    suscribir(o: (ocupado: boolean) => void): () => void {
      oyentes.add(o);
      o(settle.ocupado());
      return () => oyentes.delete(o);
    },
    cerrar(): void {
      abierta = false;
    },
  };
}

/**
 * Whether a quick rebuild may run now: no open job of another kind, a finished analysis, and a plan built before,
 * which is a cut or, when the user has taken every piece out, the empty plan the last build left (it writes no
 * timeline, and the next change must still rebuild from it: undoing would otherwise be held for good).
 */
export function permiteRapido(g: GestorTrabajos, dir: string): boolean {
  const r = g.registros.get(dir);
  const e = g.estados.get(dir);
  if (r && !(r.asentado || r.fin === 'ok')) return false;
  const armado = e?.corte || (e?.trabajo?.comando === 'armar' && e.trabajo.estado === 'ok');
  if (!armado || e?.analisis !== 'listo') return false;
  return e.trabajo?.comando !== 'analizar' || e.trabajo?.estado === 'ok';
}

/** The engine as the application root gives it to a project's queue. */
export function accesoDeLaRaiz(g: GestorTrabajos, dir: string, esperar: (ms: number) => Promise<void>): Acceso {
  const libre = async () => {
    for (;;) {
      const r = g.registros.get(dir);
      if ((!r || r.cerrado) && !g.asentando.has(dir)) return;
      await Promise.race([r && !r.cerrado ? r.final : Promise.resolve(), esperar(300)]);
    }
  };
  return async (args) => {
    if (args[0] === 'armar') {
      if (!g.estados.has(dir)) await g.refrescarEstado(dir);
      for (;;) {
        await libre();
        // A change is held for the analysis only on a status read now: the one in hand may be old, or read while
        // another process changed the project under its lock (a camera list half rewritten reads as an analysis
        // half done), and nothing would read it again before a job ends.
        if (!permiteRapido(g, dir)) await g.refrescarEstado(dir).catch(() => undefined);
        if (!permiteRapido(g, dir)) {
          g.retenidos.add(dir);
          throw new Error('retenido');
        }
        const r = await g.arrancarTrabajo(dir, 'armar', { quedarse: true, rapido: true, fondo: true });
        if (!r) continue;
        const fin = await r.final;
        if (fin === 'pausado' && r.reencolar) continue;
        // The engine's code goes with it: a settle can tell a rebuild that stopped on a record it cannot read.
        if (fin !== 'ok') throw Object.assign(new Error(fin), { codigo: r.error?.codigo });
        return undefined;
      }
    }
    if (args[0] === 'reloj') await libre();
    return consultar(args);
  };
}
