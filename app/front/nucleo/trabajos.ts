// The job manager: one record per project of its long engine job (`analizar`, `armar`), the event stream turned
// into that record, what happens when a job ends (the build after the analysis, notices, the next queued job, a
// pause remembered for the next start), and jobs that another process runs. What the pages read of a job (its
// record, a failure's buttons, the job line) lives in registroTrabajo.ts and is exported from here as well.
import {
  consultar,
  controlarTrabajo,
  iniciarTrabajo,
  resumenError,
  ultimaPeticion,
  enParalelo,
  idDeTrabajo,
  type EventoMotor,
  type ResumenError,
  type TextoDoble,
} from './puente.ts';
import { cambiadoDesdeEnvio, cambiarPrefs, prefs } from './preferencias.ts';
import { tablaTextos, textoDe } from '../texts/index.ts';
import { type Comando, type Fin, type Tipo, type Etapa, type RegistroTrabajo, type EstadoProyecto, type Detencion, vistaTrabajo, fallaBloqueaMesa, trabajoExterno, esperaSondeo } from './registroTrabajo.ts';

export * from './registroTrabajo.ts';

/** What the job manager needs of the rest of the page: the clock, the sounds and notices, and the workbench. */
export interface Entorno {
  ahora(): number;
  esperar(ms: number): Promise<void>;
  sonar(nombre: string): void;
  notificar(texto: string, sonido: string, cuenta: number): void;
  /** The workbench model slot: whether one is loaded or failed to load, and how events reach it. */
  mesa: {
    cargada(dir: string): boolean;
    fallo(dir: string): boolean;
    aplicar(dir: string, evento: EventoMotor): Promise<boolean> | undefined;
    recargar(dir: string): void;
    reenviarControles(dir: string): void;
  };
  programarMedios(dir: string, medios: Record<string, unknown> | undefined): void;
  medirEspacio(dir: string): void;
  soltarPaso(dir: string): void;
}

const CODIGOS_DE_PROYECTO = new Set([
  'disco_proyecto',
  'proyecto_movido',
  'proyecto_danado',
  'proyecto_nuevo',
  'sin_permiso',
  'proyecto_inexistente',
]);

const CALIDAD_MALA = new Set(['blurry', 'too_dark', 'overexposed', 'error', 'no_frames']);

function ultimoNombre(dir: string): string {
  const sin = dir.replace(/[\\/]+$/, '');
  const i = Math.max(sin.lastIndexOf('/'), sin.lastIndexOf('\\'));
  return i >= 0 ? sin.slice(i + 1) : sin;
}

function ambos(ruta: string, ...valores: unknown[]): TextoDoble {
  return { es: textoDe(tablaTextos.es, ruta, ...valores), en: textoDe(tablaTextos.en, ruta, ...valores) };
}

interface Opciones {
  quedarse?: boolean;
  rapido?: boolean;
  fondo?: boolean;
  retomado?: boolean;
}

export class GestorTrabajos {
  readonly registros = new Map<string, RegistroTrabajo>();
  readonly estados = new Map<string, EstadoProyecto>();
  readonly errores = new Map<string, ResumenError>();
  readonly detenciones = new Map<string, Detencion>();
  readonly pausadosPorUsuario = new Set<string>();
  readonly asentando = new Set<string>();
  readonly retenidos = new Set<string>();
  readonly refrescoPendiente = new Set<string>();
  /** When the user asked to resume the viewer's preparation, per project. */
  readonly visorReanudado = new Map<string, number>();
  cambios = 0;
  private ordenes = 0;
  private oyentes = new Set<() => void>();
  private sondeados = '';
  private vueltaSondeo = 0;
  private sondeando = false;

  constructor(private readonly entorno: Entorno) {}

  alCambiar(o: () => void): () => void {
    this.oyentes.add(o);
    return () => this.oyentes.delete(o);
  }

  private avisar(): void {
    this.cambios++;
    for (const o of [...this.oyentes]) o();
  }

  private enPrimerPlano(r: RegistroTrabajo): boolean {
    return !r.fin && !r.enCola && !r.fondo;
  }

  private algunoEnPrimerPlano(salvo?: string): boolean {
    for (const [dir, r] of this.registros) if (dir !== salvo && this.enPrimerPlano(r)) return true;
    return false;
  }

  // Status refresh

  async refrescarEstado(dir: string): Promise<EstadoProyecto | undefined> {
    const vigente = ultimaPeticion(`estado:${dir}`);
    const vivo = this.registros.get(dir);
    const durante = vivo && !vivo.fin && !vivo.enCola ? vivo : undefined;
    let estado: EstadoProyecto | undefined;
    let fallo: ResumenError | undefined;
    try {
      const r = await consultar(['estado', '--proyecto', dir]);
      if (r) estado = r as unknown as EstadoProyecto;
      else fallo = { codigo: 'motor' };
    } catch (e) {
      fallo = resumenError(e);
    }
    if (!vigente()) {
      if (fallo) return undefined;
      if (this.estados.has(dir)) return estado;
    }
    // Asked while our own job ran, answered after it ended: its "running" is that job's, and held with no live
    // record it would read as another process's job (the workbench gives way to the analysis screen).
    if (durante?.fin && estado?.trabajo?.estado === 'corriendo') return this.refrescarEstado(dir);
    if (fallo) {
      this.errores.set(dir, fallo);
      if (CODIGOS_DE_PROYECTO.has(fallo.codigo)) this.estados.delete(dir);
      this.avisar();
      return undefined;
    }
    const e = { ...estado! };
    this.errores.delete(dir);
    const pedido = this.visorReanudado.get(dir);
    if (e.visor_en_pausa && pedido !== undefined && this.entorno.ahora() - pedido < 15_000) e.visor_en_pausa = false;
    this.estados.set(dir, e);
    if (e.trabajo?.estado !== 'corriendo' && e.medios) {
      this.entorno.programarMedios(dir, { ...e.medios, miniaturas: e.miniaturas, microfonos: e.roomtone });
    } else {
      this.entorno.programarMedios(dir, undefined);
    }
    this.avisar();
    if (trabajoExterno(this.registros.get(dir), e)) this.seguirExternos();
    return e;
  }

  // Starting

  private nuevoRegistro(dir: string, comando: Comando, o: Opciones): RegistroTrabajo {
    if (comando === 'armar') cambiadoDesdeEnvio(dir);
    let resolver: (f: Fin) => void = () => {};
    const final = new Promise<Fin>((r) => (resolver = r));
    const fondo = !!o.fondo;
    // A job paused earlier goes on from where it stood, as the engine's bar does: not from 0 until its first report.
    // The page's own record of it first (its status may still be on its way), else the project's status.
    const previo = this.registros.get(dir);
    const antes = this.estados.get(dir)?.trabajo;
    const desde =
      previo?.fin === 'pausado' && previo.comando === comando
        ? previo.global
        : antes?.comando === comando && antes.estado === 'pausado' && typeof antes.global === 'number'
          ? antes.global
          : 0;
    const r: RegistroTrabajo = {
      id: idDeTrabajo('t'),
      comando,
      etapas: [],
      global: desde,
      camaras: {},
      memoria: false,
      mosaico: {},
      hoja: [],
      enCola: !fondo && this.algunoEnPrimerPlano(dir),
      fondo,
      asentado: fondo,
      quedarse: !!o.quedarse,
      rapido: !!o.rapido,
      retomado: !!o.retomado,
      reencolar: false,
      cerrado: false,
      final,
      orden: ++this.ordenes,
    };
    this.resolutores.set(r, resolver);
    this.registros.set(dir, r);
    this.avisar();
    return r;
  }

  private resolutores = new WeakMap<RegistroTrabajo, (f: Fin) => void>();

  async arrancarTrabajo(dir: string, comando: Comando, o: Opciones = {}): Promise<RegistroTrabajo | undefined> {
    let r: RegistroTrabajo | undefined;
    if (o.fondo) {
      const actual = this.registros.get(dir);
      if (actual && !actual.fin) return undefined;
      r = this.nuevoRegistro(dir, comando, o);
    } else {
      this.asentando.add(dir);
      try {
        for (;;) {
          const actual = this.registros.get(dir);
          if (!actual || !actual.asentado || actual.cerrado) break;
          await Promise.race([actual.final, this.entorno.esperar(300)]);
        }
        const actual = this.registros.get(dir);
        if (actual && !actual.fin) return undefined;
        r = this.nuevoRegistro(dir, comando, o);
      } finally {
        this.asentando.delete(dir);
      }
      if (!r.enCola) {
        const { [dir]: _, ...resto } = prefs().reanudar;
        if (_ !== undefined) cambiarPrefs({ reanudar: resto });
      }
    }
    if (r.enCola) return r;
    await this.iniciar(dir, r);
    return r;
  }

  private async iniciar(dir: string, r: RegistroTrabajo): Promise<void> {
    r.inicio = this.entorno.ahora();
    const args = [r.comando, '--proyecto', dir];
    // Both jobs speak the page's language: the build's names, the analysis's warnings.
    args.push('--interfaz', prefs().idioma === 'en' ? 'en' : 'es');
    if (r.rapido) args.push('--rapido');
    let dejar: (() => void) | undefined;
    try {
      dejar = await iniciarTrabajo(r.id, args, (e) => this.evento(dir, r, e, () => dejar?.()));
    } catch {
      r.error = { mensaje: ambos('motorNoArranca'), accion: { es: '', en: '' }, mitad: false };
      await this.terminar(dir, r, 'error', undefined);
    }
  }

  /** Starts by kind: `rapido` is a quick rebuild the user stays on; an analysis plays its sound unless resumed. */
  arrancarTipo(dir: string, tipo: Tipo, retomado = false): Promise<RegistroTrabajo | undefined> {
    if (tipo === 'analizar' && !retomado) this.entorno.sonar('inicio');
    if (tipo === 'rapido') return this.arrancarTrabajo(dir, 'armar', { quedarse: true, rapido: true, retomado });
    return this.arrancarTrabajo(dir, tipo, { retomado });
  }

  /** Continue or retry: the last job's kind stays when it had the same command. */
  lanzar(dir: string, comando: Comando): Promise<RegistroTrabajo | undefined> {
    const v = vistaTrabajo(this.registros.get(dir), this.estados.get(dir));
    if (v && v.comando === comando && comando === 'armar' && v.rapido && v.quedarse) return this.arrancarTipo(dir, 'rapido');
    return this.arrancarTipo(dir, comando);
  }

  async pausar(dir: string): Promise<void> {
    const r = this.registros.get(dir);
    if (!r || r.fin) return;
    if (r.enCola) {
      this.registros.delete(dir);
      const { [dir]: _, ...resto } = prefs().reanudar;
      cambiarPrefs({ reanudar: resto });
      this.avisar();
      return;
    }
    this.pausadosPorUsuario.add(dir);
    await controlarTrabajo(r.id, 'pausar');
  }

  /** Forgets a project that left the list: its record, status, error, held rebuild and pending refresh. */
  olvidar(dir: string): void {
    this.registros.delete(dir);
    this.estados.delete(dir);
    this.errores.delete(dir);
    this.detenciones.delete(dir);
    this.retenidos.delete(dir);
    this.refrescoPendiente.delete(dir);
    this.visorReanudado.delete(dir);
    this.pausadosPorUsuario.delete(dir);
    this.avisar();
  }

  /** Before an update: every running job pauses (and resumes at the next start); waits for them to end. */
  async pausarTodo(): Promise<void> {
    const vivos = [...this.registros.values()].filter((r) => !r.fin && !r.enCola);
    await Promise.all(vivos.map((r) => controlarTrabajo(r.id, 'pausar').catch(() => {})));
    const hasta = this.entorno.ahora() + 20_000;
    while (vivos.some((r) => !r.fin) && this.entorno.ahora() < hasta) await this.entorno.esperar(200);
  }

  /** At start-up, after the engine check: every paused job of the last exit starts again, without its sound. */
  async reanudarTodo(): Promise<void> {
    for (const [dir, tipo] of Object.entries(prefs().reanudar)) {
      // Its status first, so that the resumed job's bar starts where the paused one stood.
      if (!this.estados.has(dir)) await this.refrescarEstado(dir).catch(() => undefined);
      await this.arrancarTipo(dir, tipo, true);
    }
  }

  // Events

  private evento(dir: string, r: RegistroTrabajo, e: EventoMotor, dejar: () => void): void {
    const t = e.tipo;
    if (t === 'clip' || t === 'mesa') {
      if (this.entorno.mesa.cargada(dir)) {
        const leida = this.entorno.mesa.aplicar(dir, e);
        if (t === 'mesa' && leida) r.mesaLeida = leida;
      } else if (t === 'mesa') {
        this.entorno.mesa.recargar(dir);
      }
    } else if (
      t === 'medios' ||
      (t === 'etapa' && e.id === 'copias') ||
      (t === 'progreso' && e.etapa === 'copias') ||
      ((t === 'etapas' || t === 'inicio') && e.comando === 'medios')
    ) {
      // the viewer preparation's own events
    } else if (t === 'etapas') {
      r.etapas = Array.isArray(e.lista) ? (e.lista as Etapa[]) : [];
    } else if (t === 'etapa') {
      r.etapa = { id: String(e.id), nombre: e.nombre as TextoDoble };
      r.hecho = r.total = undefined;
      r.detalle = undefined;
    } else if (t === 'progreso') {
      if (typeof e.global === 'number') r.global = e.global;
      // While the progress stands the time left counts down from the estimate in hand: the engine's new one, made
      // over a longer time at the same progress, would only climb.
      if (Array.isArray(e.restante_s) && (r.restanteGlobal === undefined || r.global > r.restanteGlobal)) {
        r.restante = e.restante_s as [number, number];
        r.restanteEn = this.entorno.ahora();
        r.restanteGlobal = r.global;
      }
      r.hecho = e.hecho as number | undefined;
      r.total = e.total as number | undefined;
      r.unidad = e.unidad as string | undefined;
      r.detalle = e.detalle as string | undefined;
    } else if (t === 'latido') {
      if (typeof e.detalle === 'string') r.detalle = e.detalle;
    } else if (t === 'camara') {
      r.camaras[String(e.nombre)] = { hecho: Number(e.hecho), total: Number(e.total) };
    } else if (t === 'aviso') {
      if (e.codigo === 'memoria_pausa') r.memoria = true;
      if (e.codigo === 'memoria_sigue') r.memoria = false;
    } else if (t === 'discursos_listos') {
      void this.refrescarEstado(dir).then((s) => {
        const n = s?.discursos_pendientes ?? 0;
        if (n > 0) this.entorno.notificar('', 'aviso', n);
      });
    } else if (t === 'armado_completo') {
      if (r.fondo) {
        r.fondo = false;
        if (this.algunoEnPrimerPlano(dir)) {
          r.reencolar = true;
          this.pausadosPorUsuario.add(dir);
          void controlarTrabajo(r.id, 'pausar').catch(() => {});
        }
      }
    } else if (t === 'error') {
      r.error = {
        codigo: e.codigo as string | undefined,
        mensaje: e.mensaje as TextoDoble,
        accion: e.accion as TextoDoble,
        mitad: e.mitad === true,
        del_proyecto: e.del_proyecto as boolean | undefined,
      };
    } else if (t === 'resultado') {
      r.resultado = e;
    } else if (t === 'vista') {
      this.vista(r, e);
    } else if (t === 'fin') {
      void this.terminar(dir, r, (e.estado as Fin) ?? 'interrumpido', dejar);
      return;
    }
    this.avisar();
  }

  private vista(r: RegistroTrabajo, e: EventoMotor): void {
    const { tipo: _, ...v } = e;
    // Every record of a video feeds the mosaic; the ones marked for the mosaic only stop there.
    if (typeof v.ruta === 'string') r.mosaico[v.ruta] = { ...v, llego: this.entorno.ahora() };
    if ('mosaico' in v) return;
    r.vista = v;
    let marca: 'si' | 'no' | undefined;
    if (v.decision !== undefined) marca = v.decision === 'elegido' ? 'si' : 'no';
    else if (v.calidad !== undefined) marca = CALIDAD_MALA.has(String(v.calidad)) ? 'no' : 'si';
    if (marca) {
      const motivo = v.motivo ?? (marca === 'no' ? v.calidad : undefined);
      r.hoja = [...r.hoja, { ...v, marca, motivo }].slice(-12);
    }
  }

  // End of a job

  private async terminar(dir: string, r: RegistroTrabajo, s: Fin, dejar: (() => void) | undefined): Promise<void> {
    if (r.fin) return;
    r.fin = s;
    dejar?.();
    // A failure that takes the workbench away leaves its step now, before the status refresh below: the failure
    // card shows from here on, and a step the user picks from it (the material) must not be undone when the
    // refresh, slow on a busy machine, comes back.
    if (!r.fondo && fallaBloqueaMesa(r)) {
      this.entorno.soltarPaso(dir);
      this.avisar();
    }
    const porUsuario = this.pausadosPorUsuario.delete(dir);
    try {
      if (s === 'pausado' && !r.fondo && !porUsuario && !r.reencolar) {
        const tipo: Tipo = r.comando === 'armar' && (r.rapido || r.quedarse) ? 'rapido' : r.comando;
        cambiarPrefs({ reanudar: { ...prefs().reanudar, [dir]: tipo } });
      }
      let reencolado = false;
      if (r.reencolar) {
        this.pausadosPorUsuario.delete(dir);
        if (s === 'pausado') {
          const q = this.nuevoRegistro(dir, 'armar', { quedarse: true, rapido: true });
          q.enCola = true;
          reencolado = true;
        }
      }
      const primerPlano = !r.fondo;
      const leida = r.fondo && r.rapido && s === 'ok' && r.mesaLeida && (await r.mesaLeida.catch(() => false));
      // A status held from while this job ran says it still runs: that one is refreshed now, not kept.
      if (leida && this.estados.get(dir)?.trabajo?.estado !== 'corriendo') {
        this.refrescoPendiente.add(dir);
        // The status waits, but the fragments the rebuild made new have no thumbnails yet: the media job makes
        // them now (it finds nothing to do when none is new).
        const e = this.estados.get(dir);
        if (e?.medios) this.entorno.programarMedios(dir, { ...e.medios, miniaturas: false, microfonos: e.roomtone });
      } else {
        this.refrescoPendiente.delete(dir);
        await this.refrescarEstado(dir).catch(() => undefined);
        if (!leida) this.entorno.mesa.recargar(dir);
      }
      if (s === 'ok' && primerPlano) this.entorno.medirEspacio(dir);
      if (primerPlano && !reencolado) await this.despues(dir, r, s);
      if (s === 'ok' && primerPlano && this.retenidos.delete(dir) && this.entorno.mesa.cargada(dir)) {
        this.entorno.mesa.reenviarControles(dir);
      }
    } catch {
      // notices, sounds and refreshes never stop the end of a job
    } finally {
      r.cerrado = true;
      this.resolutores.get(r)?.(s);
      this.avisar();
    }
  }

  private nombre(dir: string): string {
    return this.estados.get(dir)?.nombre || ultimoNombre(dir);
  }

  private async despues(dir: string, r: RegistroTrabajo, s: Fin): Promise<void> {
    const estado = this.estados.get(dir);
    if (s === 'ok' && r.comando === 'analizar' && estado) {
      if (!this.entorno.mesa.fallo(dir) || !(estado.discursos_pendientes ?? 0)) {
        await this.arrancarTrabajo(dir, 'armar');
        return;
      }
    }
    const textos = tablaTextos[prefs().idioma] ?? tablaTextos.es;
    if (s === 'ok' && r.comando === 'armar') {
      this.entorno.notificar(textoDe(textos, 'notifListo', this.nombre(dir)), 'listo', estado?.discursos_pendientes ?? 0);
    }
    if (s === 'error' || s === 'interrumpido') {
      this.entorno.notificar(textoDe(textos, 'fallo.notif', this.nombre(dir)), 'error', 0);
    }
    await this.siguienteEnCola();
  }

  /** Starts the first queued record, in the order the projects' entries were created. */
  async siguienteEnCola(): Promise<void> {
    if (this.algunoEnPrimerPlano()) return;
    const cola = [...this.registros.entries()].filter(([, r]) => r.enCola).sort((a, b) => a[1].orden - b[1].orden);
    const primero = cola[0];
    if (!primero) return;
    const [dir, q] = primero;
    this.registros.delete(dir);
    await this.arrancarTrabajo(dir, q.comando, { quedarse: q.quedarse, rapido: q.rapido, retomado: q.retomado });
  }

  // Jobs of other processes

  /** Starts the build when an analysis that ended elsewhere left no cut. */
  async armarSiHaceFalta(dir: string): Promise<void> {
    const e = this.estados.get(dir);
    const r = this.registros.get(dir);
    if (!e || e.analisis !== 'listo' || e.corte || e.trabajo?.comando !== 'analizar' || e.trabajo?.estado !== 'ok') return;
    if (r && !r.cerrado) return;
    if (this.entorno.mesa.fallo(dir) && (e.discursos_pendientes ?? 0) > 0) return;
    await this.arrancarTrabajo(dir, 'armar');
  }

  private async terminoFuera(dir: string): Promise<void> {
    this.entorno.mesa.recargar(dir);
    this.detenciones.delete(dir);
    await this.armarSiHaceFalta(dir);
  }

  /**
   * Follows every job of another process that a status refresh found, until none is left: without it such a job
   * showed its last progress long after it ended and its end did nothing here.
   */
  private seguirExternos(): void {
    if (this.sondeando) return;
    void this.sondear(() => [...new Set([...prefs().proyectos, ...this.estados.keys()])]);
  }

  /** Follows the jobs other processes run for these projects, until none is left. */
  async sondear(proyectos: string[] | (() => string[])): Promise<void> {
    const lista0 = () => (typeof proyectos === 'function' ? proyectos() : proyectos);
    const externos = () => lista0().filter((d) => trabajoExterno(this.registros.get(d), this.estados.get(d)));
    const vuelta = ++this.vueltaSondeo;
    this.sondeando = true;
    try {
      await this.rondasSondeo(vuelta, externos);
    } finally {
      if (vuelta === this.vueltaSondeo) this.sondeando = false;
    }
  }

  private async rondasSondeo(vuelta: number, externos: () => string[]): Promise<void> {
    let espera = 3_000;
    this.sondeados = externos().join('\n');
    while (vuelta === this.vueltaSondeo) {
      const lista = externos();
      if (lista.length === 0) return;
      if (lista.join('\n') !== this.sondeados) {
        this.sondeados = lista.join('\n');
        espera = 3_000;
      }
      await this.entorno.esperar(espera);
      if (vuelta !== this.vueltaSondeo) return;
      let todos = true;
      await enParalelo(lista, lista.length, async (d) => {
        const s = await this.refrescarEstado(d);
        if (!s) todos = false;
        else if (s.trabajo?.estado !== 'corriendo') await this.terminoFuera(d);
      });
      espera = esperaSondeo(espera, todos);
    }
  }

  /**
   * Whether another process has started a job on this project since the last look: its job lock appears before its
   * status says it runs, so a lock with no job of ours behind it refreshes the status (which then follows the job),
   * less often while the status still says nothing runs (a lock a dead process left).
   */
  async mirarCerrojo(dir: string, hayCerrojo: (ruta: string) => Promise<boolean>): Promise<void> {
    const r = this.registros.get(dir);
    if ((r && !r.cerrado) || this.estados.get(dir)?.trabajo?.estado === 'corriendo') {
      this.cerrojos.delete(dir);
      return;
    }
    const ahora = this.entorno.ahora();
    const antes = this.cerrojos.get(dir);
    if (antes && ahora < antes.siguiente) return;
    const sep = dir.includes('\\') && !dir.includes('/') ? '\\' : '/';
    if (!(await hayCerrojo(`${dir.replace(/[\\/]+$/, '')}${sep}.vion.lock`))) {
      this.cerrojos.delete(dir);
      return;
    }
    const espera = antes ? Math.min(antes.espera * 2, 60_000) : 3_000;
    this.cerrojos.set(dir, { siguiente: ahora + espera, espera });
    const e = await this.refrescarEstado(dir);
    if (e?.trabajo?.estado === 'corriendo') this.cerrojos.delete(dir);
  }

  private readonly cerrojos = new Map<string, { siguiente: number; espera: number }>();

  /** Stops a job another process runs; a forced stop keeps the earlier start of the stop. */
  async detener(dir: string, forzado = false): Promise<void> {
    const antes = this.detenciones.get(dir);
    const desde = forzado && antes ? antes.desde : this.entorno.ahora();
    this.detenciones.set(dir, { desde, forzando: forzado });
    this.avisar();
    let respuesta: true | string | null;
    try {
      const r = await consultar(['detener', '--proyecto', dir, ...(forzado ? ['--forzar'] : [])]);
      respuesta = r?.detenido === true ? true : 'no_confirmado';
    } catch (e) {
      const m = resumenError(e).mensaje;
      respuesta = m ? (prefs().idioma === 'en' ? m.en : m.es) : null;
    }
    const s = await this.refrescarEstado(dir);
    if (s && s.trabajo?.estado !== 'corriendo') {
      await this.terminoFuera(dir);
    } else if (respuesta !== true) {
      this.detenciones.set(dir, { desde, rechazo: respuesta, forzado });
    }
    this.avisar();
  }
}
