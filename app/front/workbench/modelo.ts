// The workbench model of one open project: the validated review table wrapped with the user's working state, the
// revision rule, the reconciliation of pending pins with a new revision, and change notifications coalesced to one
// per frame.
import type { EventoMotor } from '../nucleo/puente.ts';
import { ladoDe, RECOMENDADO, tomarPublicados, type Controles } from './controles.ts';
import { decidirPlanos, fijadosDe } from './decidir.ts';
import { ordenTiempo } from './tiempo.ts';
import { avanzarClip, llevarAvance } from './avance.ts';
import { ajustar, cambiosVacio, enLimites, ponerCabezal, sobreTiempo } from './geometria.ts';
import * as discursos from './discursos.ts';
import * as relojes from './relojes.ts';
import * as enlaces from './enlaces.ts';
import * as historia from './historia.ts';
import { enviarEntrada } from './enviarEntrada.ts';
import { lugarHecho, segundosEnCorte, textoLugar, type Lugar } from './lugar.ts';
import type { Cambio, Decision, Entrada, EstadoBuscar, EstadoMesa, EstadoUi, Mesa, OrdenTiempo, Plano, Posicion, TipoRevertir, Vista } from './tipos.ts';
import type { Idioma } from '../texts/formatos.ts';

export type { Cambio, Entrada, EstadoUi, Posicion, TipoRevertir, Vista };

export const VISTAS: Vista[] = ['hora', 'completa', 'seleccionados', 'rechazados', 'cambios'];

export type Programador = (f: () => void) => void;
const programadorDeLaPagina: Programador = (f) => {
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => f());
  else setTimeout(f, 16);
};

const VISIBLES = new Set(['provisorio', 'listo', 'falta']);

export class ModeloMesa implements EstadoMesa {
  datos: Mesa;
  aj: Controles;
  ajBase: Controles;
  ajGuardados: Controles; // the engine's as far as this page knows: a settle sends only what differs from them
  manual = new Map<string, boolean>();
  tocados = new Set<string>();
  dec!: Decision;
  orden!: OrdenTiempo;
  baseCam = new Map<number, number>();
  ajusteCam = new Map<number, number>();
  autoCam = new Map<number, number>();
  relojPendiente = new Set<number>();
  refCam: number | undefined;
  horaAuto = false;
  vista: Vista = 'completa';
  ocultas = new Set<number>();
  plegadas = new Set<number>();
  altos: Partial<Record<Vista, number>> = {};
  cabezal = 0;
  t0 = 0;
  pxs = 1;
  scrollY = 0;
  cam: { t0: number; pxs: number } | undefined;
  refVacia: unknown;
  reglaTrans = false;
  sel = new Set<string>();
  hover: string | undefined;
  foco: { id: string; cam: number } | undefined;
  herr = 'sel';
  hist: Entrada[] = [];
  fut: Entrada[] = [];
  /**
   * Pins an undo or redo set on pieces the current revision does not have (a marked speech holds their file as one
   * piece): sent by their stretch, and shown once a revision has the piece again.
   */
  ausentes = new Map<string, historia.PinAusente>();
  pos = new Map<string, Posicion>();
  vistos = new Map<string, number>();
  listoEn = new Map<number, number>();
  idioma: Idioma;
  discBase: unknown[] = [];
  discMotor = new Map<string, string>();
  discTocados = new Map<string, unknown>();
  manTocados = new Map<string, unknown>();
  piezasAbiertas = new Set<string>();
  discursoElegido: string | undefined;
  marcando = false;
  quitando = false;
  enlTocados = new Map<string, unknown>();
  enlazando = false;
  enlaceFallido: unknown;
  alinear: unknown;
  relojesAbierto = false;
  discursosActivo = false;
  // The speeches, notices and search panels take the same place at the right: opening one closes the others, which
  // it would otherwise cover (or be covered by, and a second click closed it unseen).
  private lado: 'discursos' | 'revisar' | 'buscar' | undefined;
  get discursosAbierto(): boolean { return this.lado === 'discursos'; }
  set discursosAbierto(v: boolean) { this.ponerLado('discursos', v); }
  get revisarAbierto(): boolean { return this.lado === 'revisar'; }
  set revisarAbierto(v: boolean) { this.ponerLado('revisar', v); }
  get buscarAbierto(): boolean { return this.lado === 'buscar'; }
  set buscarAbierto(v: boolean) { this.ponerLado('buscar', v); }
  private ponerLado(cual: 'discursos' | 'revisar' | 'buscar', abierto: boolean): void {
    if (abierto) this.lado = cual;
    else if (this.lado === cual) this.lado = undefined;
  }
  buscar: EstadoBuscar = { q: '', activo: 0 };
  ui: EstadoUi = {
    seguir: true,
    vel: 0,
    skim: true,
    ang: true,
    vistaTocada: false,
    largoAjustado: 0,
    ancho: 1200,
    alto: 410,
    sinAsentar: false,
    retenido: false,
    confirmando: false,
    maxi: false,
  };
  version = 0;
  /** What the build of the last hand edit took out of files the user did not touch; until then, a hand edit waits. */
  hizoLugar: Lugar[] = [];
  private aManoSinArmar = false;

  // Hooks the screen sets.
  toast: (clave: string, ...valores: (number | string | undefined)[]) => void = () => {};
  alFijar: (cambios: unknown[]) => void = () => {};
  alAjustes: () => void = () => {};
  alDiscurso: (d: Record<string, boolean | null>) => void = () => {};
  alAsentar: () => Promise<void> = () => Promise.resolve();
  alManual: (op: unknown) => Promise<EventoMotor | undefined> | undefined = () => undefined;
  alEnlace: (op: unknown) => Promise<EventoMotor | undefined> | undefined = () => undefined;
  alOndas: (pedido: unknown) => Promise<EventoMotor> = () => Promise.reject(new Error('sin motor'));

  /** How each kind of refused change is taken back; the clocks, speeches and links add theirs. */
  readonly revertidores = new Map<TipoRevertir, (que: unknown) => void>();

  private oyentes = new Set<() => void>();
  private programado = false;
  private claveLargos: string | undefined;
  private largos: number[] = [];
  private forzarOrden = false;

  constructor(
    datos: Mesa,
    idioma: Idioma = 'es',
    private readonly programar: Programador = programadorDeLaPagina,
  ) {
    this.datos = datos;
    this.idioma = idioma;
    this.aj = { ...RECOMENDADO, ...datos.ajustes };
    this.ajBase = { ...this.aj };
    this.ajGuardados = { ...this.aj };
    this.registrarMotor(datos);
    discursos.fundir(this);
    relojes.iniciarRelojes(this);
    this.sincronizarPines(fijadosDe(datos));
    this.revertidores.set('ajustes', () => {
      this.aj = { ...RECOMENDADO, ...this.datos.ajustes };
      this.ajBase = { ...this.aj };
      this.ajGuardados = { ...this.aj };
      this.recalcular();
    });
    this.revertidores.set('discursos', (d) => discursos.revertirDecisiones(this, d as Record<string, unknown>));
    this.revertidores.set('manual', (op) => {
      const poner = (op as { poner?: { id: string }[] } | undefined)?.poner;
      for (const x of Array.isArray(poner) ? poner : []) this.manTocados.delete(x.id);
      discursos.fundir(this);
      this.recalcular();
    });
    this.revertidores.set('reloj', (c) => {
      const k = c as number;
      this.ajusteCam.set(k, Math.round((relojes.relativa(this.datos, k) - (this.baseCam.get(k) ?? 0)) * 1000) / 1000);
      this.relojPendiente.delete(k);
      this.recalcular();
    });
    this.revertidores.set('enlace', (op) => enlaces.revertirEnlace(this, op));
    this.revertidores.set('hora', () => {
      this.refCam = undefined;
      this.recalcular();
    });
    this.revertidores.set('fijar', (cambios) => this.revertirPines(cambios as { video_file?: string; start?: number; end?: number }[]));
    this.recalcular(true);
  }

  // Notifications.

  suscribir(oyente: () => void): () => void {
    this.oyentes.add(oyente);
    return () => this.oyentes.delete(oyente);
  }

  avisar(): void {
    this.version++;
    if (this.programado) return;
    this.programado = true;
    this.programar(() => {
      this.programado = false;
      for (const o of [...this.oyentes]) o();
    });
  }

  // Reading the state.

  visible(p: Plano): boolean {
    return VISIBLES.has(this.datos.archivos[p.a]?.estado as string);
  }

  camVisible(c: number | null | undefined): boolean {
    return typeof c === 'number' && !this.ocultas.has(c);
  }

  /** The per-camera shift the layout uses: the user's pending clock correction, none by default. */
  corrimiento(c: number | null): number {
    return c === null ? 0 : relojes.corrimientoDe(this, c);
  }

  /** The media URL of a path or slice reference relative to the project folder (nothing for none). */
  urlDe(ref: string | null | undefined): string | undefined {
    if (!ref) return undefined;
    const u = this.ui.url?.(ref.startsWith('/') || !this.ui.carpeta ? ref : `${this.ui.carpeta.replace(/\/+$/, '')}/${ref}`);
    return u || undefined;
  }

  /** The timeline time of a piece: its file's real start plus its start in the file. */
  tiempo(p: Plano): number {
    return (this.orden.t[p.a] ?? 0) + p.i;
  }

  private claveOrden(): string {
    const cams = [...this.datos.camaras.keys()].map((c) => this.corrimiento(c));
    return `${this.datos.archivos.length}|${cams.join(',')}|${[...this.ocultas].sort((a, b) => a - b).join(',')}`;
  }

  /** Recomputes the layout when what it depends on moved, and always the decision; then notifies. */
  recalcular(forzar = false): void {
    const clave = this.claveOrden();
    if (forzar || this.forzarOrden || !this.orden || this.orden.clave !== clave || this.orden.t.length !== this.datos.archivos.length) {
      this.orden = ordenTiempo(
        this.datos.archivos,
        (c) => this.corrimiento(c),
        (c) => this.camVisible(c),
        clave,
      );
      this.forzarOrden = false;
    }
    this.dec = decidirPlanos(
      this.datos,
      this.aj,
      this.manual,
      (p) => this.tiempo(p),
      (c) => this.camVisible(c),
      (p) => this.visible(p),
    );
    this.seguirCambiosVacio();
    this.avisar();
  }

  /** In `cambios`, the file position under the playhead is kept while the view empties, and used when it fills. */
  private seguirCambiosVacio(): void {
    if (this.vista !== 'cambios' || !this.dec) return;
    const vacia = cambiosVacio(this);
    if (vacia && !this.estabaVacia) {
      const b = this.ultimoBajo;
      this.refVacia = b && { a: b.a, off: b.off };
    } else if (!vacia && this.estabaVacia && this.refVacia) {
      ponerCabezal(this, this.refVacia as { a: number; off: number });
      this.refVacia = undefined;
    }
    this.estabaVacia = vacia;
    if (!vacia) this.ultimoBajo = sobreTiempo(this, this.cabezal);
  }
  private estabaVacia = false;
  private ultimoBajo: { a: number; off: number } | undefined;

  /** The lengths of the pieces that would be in at the recommended minimum with no maximum, no pins, all cameras. */
  largosUtiles(): number[] {
    const a = this.aj;
    const clave = `${this.datos.rev}|${this.datos.planos.length}|${a.mov}|${a.foc}|${a.luz}|${a.exi}|${a.frag}`;
    if (clave === this.claveLargos) return this.largos;
    const d = decidirPlanos(
      this.datos,
      { ...a, dur: 0.5, cont: 1 },
      new Map(),
      (p) => this.tiempo(p),
      (c) => typeof c === 'number',
      (p) => this.visible(p),
    );
    this.largos = this.datos.planos.filter((p) => d.el.get(p.id) && !p.exento).map((p) => p.f - p.i);
    this.claveLargos = clave;
    return this.largos;
  }

  // Controls.

  /** A movement of the controls: shown and decided at once, recorded only when the change ends. */
  moverAjustes(aj: Controles): void {
    this.aj = { ...aj };
    this.recalcular();
  }

  /** The end of a controls change: a history entry when they moved, and the screen saves them. */
  anotarAjustes(): boolean {
    const cambio = (Object.keys(this.aj) as (keyof Controles)[]).some((k) => this.aj[k] !== this.ajBase[k]);
    if (!cambio) return false;
    this.nuevaEntrada([{ tipo: 'ajustes', antes: { ...this.ajBase }, despues: { ...this.aj } }]);
    this.ajBase = { ...this.aj };
    this.alAjustes();
    return true;
  }

  /**
   * Adds a history entry; any new entry clears the redo stack. Each pin change keeps its piece's file and stretch:
   * a rebuild may cut the file otherwise before the change is undone.
   */
  nuevaEntrada(e: Entrada): void {
    const porId = new Map(this.datos.planos.map((p) => [p.id, p]));
    for (const c of e) {
      if (c.tipo !== 'pin' || c.v !== undefined) continue;
      const p = porId.get(c.id);
      const ruta = p && this.datos.archivos[p.a]?.ruta;
      if (p && ruta) Object.assign(c, { v: ruta, i: p.i, f: p.f });
    }
    this.hist.push(e);
    this.fut = [];
  }

  /**
   * Undoes the last entry that still changes something: the model goes back to the state before it, and what it
   * changed is saved. An entry nothing is left to change by (a speech a rebuild dropped) is passed over, so that a
   * notice never says undone over an unchanged cut.
   */
  deshacer(): boolean {
    for (let e = this.hist.pop(); e; e = this.hist.pop()) {
      this.fut.push(e);
      if (!historia.cambiaAlgo(this, e, 'antes')) continue;
      this.aplicarEntrada(e, 'antes');
      this.toast('deshecho');
      this.despuesDeEntrada(e, 'antes');
      return true;
    }
    this.toast('nadaDeshacer');
    return false;
  }

  rehacer(): boolean {
    for (let e = this.fut.pop(); e; e = this.fut.pop()) {
      this.hist.push(e);
      if (!historia.cambiaAlgo(this, e, 'despues')) continue;
      this.aplicarEntrada(e, 'despues');
      this.toast('rehecho');
      this.despuesDeEntrada(e, 'despues');
      return true;
    }
    this.toast('nadaRehacer');
    return false;
  }


  /** Sets the model to one side of an entry (pins in reverse order when undoing). */
  protected aplicarEntrada(e: Entrada, lado: 'antes' | 'despues'): void {
    const cambios = lado === 'antes' ? [...e].reverse() : e;
    for (const c of cambios) {
      if (c.tipo === 'ajustes') {
        this.aj = ladoDe(this.aj, c.antes, c.despues, c[lado]);
        this.ajBase = { ...this.aj };
      } else if (c.tipo === 'reloj') {
        if (c.c !== relojes.camaraHoraMostrada(this)) {
          this.ajusteCam.set(c.c, c[lado] ?? 0);
          this.relojPendiente.add(c.c);
        }
      } else if (c.tipo === 'pin') historia.ponerPin(this, c, lado);
    }
    this.recalcular();
  }

  /** What goes to the engine after an undo or redo. */
  protected despuesDeEntrada(e: Entrada, lado: 'antes' | 'despues'): void {
    enviarEntrada(this, e, lado);
  }

  /**
   * Marks the entry's pieces touched and hands their pins, on one side, to the screen; a change whose piece the
   * table does not have now goes by the stretch it was made on.
   */
  fijar(e: Entrada, lado: 'antes' | 'despues'): void {
    const salida = historia.pinesDe(this, e, lado, this.tocados);
    if (salida.length) this.alFijar(salida);
  }

  // The engine's answers.

  /** Takes back a change the engine refused, by its kind. */
  revertir(tipo: TipoRevertir, que?: unknown): void {
    this.revertidores.get(tipo)?.(que);
  }

  /** A refused pin batch: the pieces it covered stop being touched and show the engine's pins again. */
  private revertirPines(cambios: { video_file?: string; start?: number; end?: number }[]): void {
    for (const c of cambios ?? []) {
      for (const p of this.datos.planos) {
        const a = this.datos.archivos[p.a];
        if (a?.ruta === c.video_file && p.i < (c.end ?? 0) && p.f > (c.start ?? 0)) this.tocados.delete(p.id);
      }
    }
    this.sincronizarPines(fijadosDe(this.datos));
    this.recalcular();
  }

  /** The pins shown are the engine's, overlaid by the user's changes it has not confirmed yet. */
  sincronizarPines(P: ReadonlyMap<string, boolean>): void {
    for (const id of [...this.tocados]) if (this.manual.get(id) === P.get(id)) this.tocados.delete(id);
    for (const id of [...this.manual.keys()]) if (!this.tocados.has(id)) this.manual.delete(id);
    for (const [id, v] of P) if (!this.tocados.has(id)) this.manual.set(id, v);
  }

  /** An engine event of a running job: `clip` changes a file in place; `mesa` asks for a new read when it is newer. */
  evento(e: EventoMotor): 'leer' | undefined {
    if (e.tipo === 'clip') {
      const a = this.datos.archivos[e.a as number];
      if (!a) return undefined;
      const antes = VISIBLES.has(a.estado);
      avanzarClip(a, e.estado, e.pct);
      if (antes !== VISIBLES.has(a.estado)) this.recalcular();
      else this.avisar();
      return undefined;
    }
    if (e.tipo === 'mesa') {
      if (typeof e.rev === 'number' && e.rev <= this.datos.rev) return undefined;
      return 'leer';
    }
    return undefined;
  }

  // Steps a newer revision goes through that the clocks, speeches, links and the view fill in.

  /** Records the engine's speech states and list. */
  protected registrarMotor(m: Mesa): void {
    this.discBase = m.discursos;
    this.discMotor = new Map(m.discursos.map((d) => [d.id, d.estado]));
  }
  protected olvidarEnlaces(m: Mesa): void {
    enlaces.olvidarEnlaces(this, m);
  }
  protected olvidarManuales(m: Mesa): void {
    discursos.olvidarManuales(this, m);
  }
  protected olvidarDecisiones(m: Mesa): void {
    discursos.olvidarDecisiones(this, m);
  }
  protected llevarRelojes(anterior: Mesa, nueva: Mesa): void {
    relojes.llevarRelojes(this, anterior, nueva);
  }
  protected fundirManuales(): void {
    discursos.fundir(this);
  }
  /**
   * A grown timeline is fitted again while the user has not moved the view and nothing is in hand; a view the user
   * moved stays, held to the new axis.
   */
  protected reajustarVista(_largoAntes: number): void {
    const u = this.ui;
    if (u.arrastre || u.pincel || u.marquesina || this.marcando || !(u.ancho > 0)) return;
    if (!this.datos.archivos.some((a) => this.camVisible(a.c) && (a.d ?? 0) > 0)) return;
    if (this.vista === 'cambios' && cambiosVacio(this)) return;
    if (u.vistaTocada) {
      if (!this.cam) enLimites(this);
    } else if (this.largoTotal() > u.largoAjustado + 0.5) ajustar(this);
  }

  /**
   * Pins pieces in (true), out (false) or releases them (undefined): one history entry for what changes, saved,
   * with its notice.
   */
  aplicar(ids: readonly string[], valor: boolean | undefined): Entrada | undefined {
    const porId = new Map(this.datos.planos.map((p) => [p.id, p]));
    const e: Entrada = [];
    // A removal takes out whole speeches (however many pieces) or angles stacked over one (cameras, not files), never both named alike.
    const discursos = new Set<string>();
    const angulos = new Set<string>();
    let deDiscurso = 0;
    for (const id of ids) {
      const p = porId.get(id);
      if (!p || !this.visible(p)) continue;
      const pin = this.manual.get(id);
      const cambia = valor === undefined ? pin !== undefined : this.dec.el.get(id) !== valor || pin !== valor;
      if (!cambia) continue;
      e.push({ tipo: 'pin', id, antes: pin, despues: valor });
      if (valor !== false || !(p.h || p.dm)) continue;
      deDiscurso++;
      if (typeof p.sobre === 'string' && p.sobre) angulos.add(String(this.datos.archivos[p.a]?.c ?? `a${p.a}`));
      else discursos.add(typeof p.dc === 'string' && p.dc ? p.dc : `a${p.a}`);
    }
    if (!e.length) return undefined;
    this.ponerEntrada(e);
    if (valor === false && discursos.size) this.toast('protegidoQuitado', discursos.size, e.length - deDiscurso);
    else if (valor === false && angulos.size && deDiscurso === e.length) this.toast('anguloQuitado', angulos.size);
    else this.toast(valor === undefined ? 'restablecidos' : valor ? 'sumaste' : 'quitaste', e.length);
    return e;
  }

  /** The viewer's angle swap: the other camera's piece in and, when it is in and no speech, the current one out. */
  cambiarAngulo(otro: string, actual: string | undefined): Entrada | undefined {
    const e: Entrada = [{ tipo: 'pin', id: otro, antes: this.manual.get(otro), despues: true }];
    const p = actual === undefined ? undefined : this.datos.planos.find((x) => x.id === actual);
    if (p && this.dec.el.get(p.id) && !p.h && !p.dm) e.push({ tipo: 'pin', id: p.id, antes: this.manual.get(p.id), despues: false });
    this.ponerEntrada(e);
    return e;
  }

  private ponerEntrada(e: Entrada): void {
    this.aManoSinArmar = true;
    for (const c of e) {
      if (c.tipo !== 'pin') continue;
      if (c.despues === undefined) this.manual.delete(c.id);
      else this.manual.set(c.id, c.despues);
    }
    this.nuevaEntrada(e);
    this.recalcular();
    this.fijar(e, 'despues');
  }

  /** Installs a newer revision and reconciles the user's pending work with it. */
  reemplazarDatos(m: Mesa): void {
    const anterior = this.datos;
    const P = fijadosDe(m);
    this.registrarMotor(m);
    this.olvidarEnlaces(m);
    this.olvidarManuales(m);
    this.olvidarDecisiones(m);

    // A vanished piece's pin moves to an overlapping successor with its engine pin, else is lost (not if its file left).
    const nuevos = new Map(m.planos.map((p) => [p.id, p]));
    const viejos = new Map(anterior.planos.map((p) => [p.id, p]));
    let perdidos = 0;
    for (const [id, v] of [...this.manual]) {
      if (nuevos.has(id)) continue;
      this.manual.delete(id);
      const tocado = this.tocados.delete(id);
      const viejo = viejos.get(id);
      const ruta = viejo && anterior.archivos[viejo.a]?.ruta;
      const sucesor = viejo
        ? m.planos.find((q) => m.archivos[q.a]?.ruta === ruta && q.i < viejo.f && q.f > viejo.i && P.get(q.id) === v)
        : undefined;
      if (sucesor) {
        this.manual.set(sucesor.id, v);
        if (tocado) this.tocados.add(sucesor.id);
      } else if (m.archivos.some((a) => a.ruta === ruta)) {
        perdidos++;
      }
    }
    for (const id of [...this.tocados]) if (!nuevos.has(id)) this.tocados.delete(id);

    for (const id of [...this.sel]) if (!nuevos.has(id)) this.sel.delete(id);
    for (const id of [...this.pos.keys()]) if (!nuevos.has(id)) this.pos.delete(id);
    historia.llevarHistoria(this, m, this.tocados);

    const largoAntes = this.largoTotal();
    const construido = JSON.stringify(anterior.armado_de ?? null) !== JSON.stringify(m.armado_de ?? null);
    const antes = this.aManoSinArmar && construido ? segundosEnCorte(anterior, this.dec.el) : undefined;
    const proxies = anterior.archivos.map((a) => a.proxy ?? null);
    this.llevarRelojes(anterior, m);
    llevarAvance(anterior.archivos, m.archivos);
    tomarPublicados(this, { ...RECOMENDADO, ...anterior.ajustes }, { ...RECOMENDADO, ...m.ajustes });
    this.datos = m;
    this.fundirManuales();
    if (this.hover !== undefined && !nuevos.has(this.hover)) this.hover = undefined;
    if (this.foco && !nuevos.has(this.foco.id)) this.foco = undefined;
    const n = m.camaras.length;
    for (const c of [...this.ocultas]) if (c >= n) this.ocultas.delete(c);
    for (const c of [...this.plegadas]) if (c >= n) this.plegadas.delete(c);
    this.forzarOrden = true;
    this.sincronizarPines(P);
    this.recalcular();
    this.reajustarVista(largoAntes);
    if (perdidos) this.toast('fijosPerdidos', perdidos);
    if (antes) {
      this.aManoSinArmar = false;
      this.hizoLugar = lugarHecho(antes, m, this.dec.el, [...this.manual.keys(), ...this.tocados]);
      if (this.hizoLugar.length) this.toast('hizoLugar', textoLugar(this.hizoLugar, this.idioma));
    }
    // A still viewer is asked again when a copy changed, the piece it names is gone, or it named none (opened before any clip was read).
    const copia = m.archivos.some((a, k) => (a.proxy ?? null) !== null && (a.proxy ?? null) !== (proxies[k] ?? null));
    const info = this.ui.info as { id?: string } | undefined;
    if (this.ui.vel === 0 && (copia || !info || !nuevos.has(info.id ?? ''))) this.ui.visor?.mostrar?.();
  }

  /** The length of the current view's axis. */
  largoTotal(): number {
    const d = this.dec;
    const o = this.orden;
    if (!d || !o) return 0;
    switch (this.vista) {
      case 'seleccionados':
        return Math.max(10, d.corteTotal);
      case 'rechazados':
        return Math.max(10, d.recTotal);
      case 'cambios':
        return Math.max(10, d.camTotal);
      case 'hora':
        return o.totalReal;
      default:
        return o.totalPack;
    }
  }
}
