// The application root: the order in which the page gets ready (language, base, engine check, statuses, resumed
// jobs), the screen state and what the window shows, the frame with its sidebar, the views of a project or an engine
// that cannot be used, the confirmation dialog, the toast and the crash screens.
import { Component, createContext, useCallback, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState, type ErrorInfo, type ReactNode } from 'react';
import { Marca } from '../comun/marca.tsx';
import { alCambiarPrefs, cambiarPrefs, escribirClave, leerClave, leerPrefs, prefs, type Prefs } from '../nucleo/preferencias.ts';
import { cargarBaseMedios, consultar, dobleEnIdioma, enParalelo, ponerResolutor, resumenErrorTexto } from './raizApoyo.ts';
import { puerta, versionApp, abrirDireccion, elegirCarpetas, mensaje, revelar } from '../nucleo/shell.ts';
import { GestorTrabajos, botonesDeFallo, fallaEnCabecera, lineaTrabajo, trabajoExterno, vistaTrabajo, type Entorno, type RegistroTrabajo } from '../nucleo/trabajos.ts';
import { colaCambios, accesoDeLaRaiz, type ColaCambios } from '../nucleo/cola.ts';
import { RegistroMesas } from '../workbench/registro.ts';
import { PantallaMesa, type FranjaTrabajo } from '../workbench/pantallaMesa.tsx';
import { alternarSonido } from '../pantallas/prefs/prefs.tsx';
import { urlMedio } from '../nucleo/puente.ts';
import { ContextoTextos } from '../texts/contexto.ts';
import { textoDe, textosPara, textoTeclas, type Textos } from '../texts/index.ts';
import { destinoEditable, plataforma, soloPrimario, teclaReservada } from '../nucleo/teclas.ts';
import { sonar, sonidoDeClic } from '../nucleo/sonidos.ts';
import { notificar, ponerInsignia, sumaInsignia } from '../nucleo/notificar.ts';
import { FABRICANTE } from '../nucleo/fabricante.ts';
import { correoFallo, falloDe, informeFallo, type Fallo } from './informe.ts';
import { unir } from '../nucleo/rutas.ts';
import { claveErrorProyecto } from '../nucleo/errorProyecto.ts';
import { PASOS, banderas, pasosProyecto, puertaDiscursos, razonBloqueo, tieneDiscursos, type EstadoPaso, type Paso, type Pantalla } from '../nucleo/pasos.ts';
import { PantallaPrefs, aplicarTamano, pasoTamano } from '../pantallas/prefs/prefs.tsx';
import { corredorMedios, planificadorMedios } from '../nucleo/medios.ts';
import { barraDeMenus, destinoLicencias, emergente, emergenteBajo, menuCarpeta, menuProyecto, ponerBarra } from '../nucleo/menus.ts';
import { PantallaInicio, ListaProyectos, type AccionesLista } from '../pantallas/inicio/inicio.tsx';
import { PantallaAyuda } from '../pantallas/ayuda/ayuda.tsx';
import { PantallaBase } from '../pantallas/base/base.tsx';
import { PantallaAnalisis, type AccionesAnalisis } from '../pantallas/analisis/analisis.tsx';
import { PantallaDiscursos } from '../pantallas/discursos/discursos.tsx';
import { PasoExportar, PasoRevision, type RaizCorte } from '../pantallas/corte/corteRaiz.tsx';
import { PantallaNuevo } from '../pantallas/nuevo/nuevoVista.tsx';
import type { CreadoNuevo } from '../pantallas/nuevo/nuevo.ts';
import { borradorNuevo, type Borrador } from '../nucleo/borrador.ts';
import { PantallaMaterial } from '../pantallas/material/materialVista.tsx';
import { aplicarReanalisis, borradorDeProyecto } from '../pantallas/material/material.ts';
import { HojaAbrir, type EstadoHoja } from '../pantallas/abrir/abrirVista.tsx';
import { clasificarCarpetas, SIN_ACCION } from '../nucleo/abrir.ts';
import {
  descartarProyecto,
  duplicarProyecto,
  medirEspacio,
  nombreProyecto,
  olvidarProyecto,
  resumenDe,
  textoFallo,
  textosCancelar,
  textosEliminar,
  type EntornoAcciones,
} from '../nucleo/acciones.ts';
import { resumenEspacio, textoMenuLiberar, type RegistroEspacio } from '../nucleo/espacio.ts';
import { DialogoLiberar, type EstadoLiberar } from '../pantallas/liberar/liberarVista.tsx';
import { ErrorEvento } from '../nucleo/puente.ts';
import { discursosPorRevisar, estadoFila, moverProyecto, nuevaCarpeta, renombrarCarpeta, eliminarCarpeta, carpetaDe } from '../nucleo/proyectos.ts';
import { normalizarCarpeta, padre } from '../nucleo/rutas.ts';
import { dobleEn } from '../texts/index.ts';
import { ComprobadorActualizacion } from '../nucleo/actualizacion.ts';
import { cartelSinDisco, vigilarProyecto, type Revision } from '../nucleo/vigia.ts';
import { existenRutas } from '../nucleo/puente.ts';
import { BotonNuevaVersion, DialogoActualizacion } from '../pantallas/actualizacion/actualizacionVista.tsx';

export { PASOS, pasosProyecto, type EstadoPaso, type Paso, type Pantalla };

export { claveErrorProyecto };

/** The buttons of a project that cannot be opened, in order. */
export function botonesErrorProyecto(clave: string, trabajando: boolean): ('reintentar' | 'informar' | 'quitar' | 'actualizar')[] {
  const b: ('reintentar' | 'informar' | 'quitar' | 'actualizar')[] =
    clave === 'danado' ? ['informar', 'reintentar', 'quitar'] : clave === 'nuevo' ? ['actualizar', 'informar', 'quitar'] : ['reintentar', 'informar', 'quitar'];
  return trabajando ? b.filter((x) => x !== 'quitar') : b;
}

// The sidebar in a wide window: besides the preference `barraOculta`, showing the workbench of another project
// than last time hides it for the workbench, which then gets the whole width until the user asks for it back.

export interface BarraParaMesa {
  /** Hidden while the workbench shows. */
  oculta: boolean;
  /** The project whose workbench was shown last. */
  ultima?: string;
}

/** The workbench of `dir` is shown: another project's than last time hides the sidebar for it. */
export function barraAlMostrarMesa(s: BarraParaMesa, dir: string): BarraParaMesa {
  return dir === s.ultima ? s : { oculta: true, ultima: dir };
}

/** Whether the sidebar of a wide window is hidden. */
export function barraOcultaAncha(barraOculta: boolean, s: BarraParaMesa, enMesa: boolean): boolean {
  return barraOculta || (enMesa && s.oculta);
}

/**
 * The toggle in a wide window: on the workbench while the preference says visible it flips only the hiding for the
 * workbench; anywhere else it flips the preference and ends the hiding for the workbench.
 */
export function alternarBarraAncha(barraOculta: boolean, s: BarraParaMesa, enMesa: boolean): { barraOculta: boolean; mesa: BarraParaMesa } {
  if (enMesa && !barraOculta) return { barraOculta, mesa: { ...s, oculta: !s.oculta } };
  return { barraOculta: !barraOculta, mesa: { ...s, oculta: false } };
}

/**
 * Resolves once the sidebar has stopped sliding: what measures the main area then gets its final width. Waits a
 * frame first, as the class that starts the slide may come with the render after the caller's.
 */
function barraQuieta(): Promise<void> {
  return new Promise((listo) =>
    requestAnimationFrame(() => {
      const barra = document.querySelector('.app > .barra');
      const deslizando = (barra?.getAnimations?.() ?? []).filter((a) => 'transitionProperty' in a);
      void Promise.allSettled(deslizando.map((a) => a.finished)).then(() => listo());
    }),
  );
}

// The shared services of the root: the confirmation dialog and the toast.

export interface OpcionesConfirmar {
  titulo: string;
  mensaje?: string;
  si: string;
  no: string;
}

interface Servicios {
  confirmar(o: OpcionesConfirmar): Promise<boolean>;
  avisar(texto: string): void;
  irA(p: Pantalla): void;
  informar(proyecto?: string, error?: string): void;
  /** The project's change queue, made at its first use. */
  cola(dir: string): ColaCambios;
  /** The project actions of the root (forget, delete…), for the screens that offer them. */
  acciones?: EntornoAcciones;
  /** Opens the wizard on the project to change its folders and analyse it again, optionally with its tour. */
  reanalizar?(dir: string, intro?: boolean): Promise<void>;
}

const ContextoServicios = createContext<Servicios>({
  confirmar: async () => false,
  avisar: () => {},
  irA: () => {},
  informar: () => {},
  cola: () => {
    throw new Error('sin raíz');
  },
});

export const useServicios = () => useContext(ContextoServicios);

/** The modal confirmation: a focused "no" and a "yes" in the danger style; Escape or the backdrop answer no. */
export function DialogoConfirmar({ o, responder }: { o: OpcionesConfirmar; responder: (si: boolean) => void }) {
  const no = useRef<HTMLButtonElement>(null);
  useEffect(() => no.current?.focus(), []);
  useEffect(() => {
    const tecla = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.stopPropagation();
        responder(false);
      }
    };
    window.addEventListener('keydown', tecla, true);
    return () => window.removeEventListener('keydown', tecla, true);
  }, [responder]);
  return (
    <div className="velo-modal" onMouseDown={(e) => e.target === e.currentTarget && responder(false)}>
      <div className="modal" role="alertdialog" aria-modal="true" aria-labelledby="confirmar-titulo">
        <h2 id="confirmar-titulo">{o.titulo}</h2>
        {o.mensaje && <p className="t2">{o.mensaje}</p>}
        <div className="botones">
          <button ref={no} className="boton gris" onClick={() => responder(false)}>
            {o.no}
          </button>
          <button className="boton peligro" onClick={() => responder(true)}>
            {o.si}
          </button>
        </div>
      </div>
    </div>
  );
}

// Crash boundaries

interface PropsBarrera {
  children: ReactNode;
  alVolver: () => void;
  /** The project open when the screen failed: its logs go with the report. */
  proyecto?: string;
}

class Barrera extends Component<PropsBarrera, { fallo?: Fallo }> {
  state: { fallo?: Fallo } = {};

  static getDerivedStateFromError(error: unknown) {
    return { fallo: falloDe(error) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    const fallo = falloDe(error, (info.componentStack ?? '').slice(0, 4000));
    console.error('[fallo de la interfaz]', fallo.mensaje);
    this.setState({ fallo });
  }

  render() {
    if (this.state.fallo) {
      return (
        <PantallaFallo
          fallo={this.state.fallo}
          proyecto={this.props.proyecto}
          alVolver={() => {
            this.setState({ fallo: undefined });
            this.props.alVolver();
          }}
        />
      );
    }
    return this.props.children;
  }
}

const PRUEBA_ROMPER = 'corvelle.prueba.romper';

function Rompible({ children }: { children: ReactNode }) {
  let romper = false;
  try {
    romper = localStorage.getItem(PRUEBA_ROMPER) === '1';
  } catch {
    // no storage
  }
  if (romper) throw new Error('Error de prueba: la pantalla se rompió a propósito');
  return <>{children}</>;
}

/** The crash view: it reads the language from the stored preferences itself, the rest of the page may be gone. */
export function PantallaFallo({ fallo, alVolver, proyecto }: { fallo: Fallo; alVolver: () => void; proyecto?: string }) {
  const idioma = leerPrefs().idioma;
  const t = textosPara(idioma);
  const [enviando, setEnviando] = useState(false);
  useEffect(() => {
    try {
      localStorage.removeItem(PRUEBA_ROMPER);
    } catch {
      // no storage
    }
  }, []);
  const enviar = async () => {
    setEnviando(true);
    try {
      const version = await versionApp().catch(() => '?');
      const motor = await consultar(['informe', ...(proyecto ? ['--proyecto', proyecto] : [])])
        .then((r) => (typeof r?.texto === 'string' ? r.texto : undefined))
        .catch(() => undefined);
      const texto = informeFallo({ version, idioma, agente: navigator.userAgent, fallo, motor });
      await abrirDireccion(correoFallo(version, fallo.mensaje, texto)).catch(() => {});
    } finally {
      setEnviando(false);
    }
  };
  return (
    <section className="pantalla fallo-interfaz">
      <h1>{t.falloInterfaz.titulo}</h1>
      <p className="t2">{t.falloInterfaz.nadaPerdido}</p>
      <div className="fila-botones">
        <button className="boton oro" onClick={enviar} disabled={enviando}>
          {enviando ? (
            <>
              <span className="girando" /> {t.falloInterfaz.enviando}
            </>
          ) : (
            t.falloInterfaz.enviar
          )}
        </button>
        <button className="boton gris" onClick={alVolver}>
          {t.falloInterfaz.inicio}
        </button>
      </div>
      <p className="ayuda">{t.falloInterfaz.queVa}</p>
      <pre className="ayuda mensaje-fallo" style={{ userSelect: 'text', whiteSpace: 'pre-wrap' }}>
        {fallo.mensaje.slice(0, 200)}
      </pre>
    </section>
  );
}

// The language chooser of the first start: fixed texts in both languages.
export function SelectorIdioma({ elegir }: { elegir: (i: 'es' | 'en') => void }) {
  return (
    <div className="bienvenida">
      <div className="bienvenida-caja">
        <div className="marca-grande">
          <Marca /> Corvelle
        </div>
        <h1>
          Elige tu idioma · <span className="t2">Choose your language</span>
        </h1>
        <div className="idiomas">
          <button className="idioma" onClick={() => elegir('es')}>
            <span className="idioma-nombre">Español</span>
            <span className="t3">Interfaz en español</span>
          </button>
          <button className="idioma" onClick={() => elegir('en')}>
            <span className="idioma-nombre">English</span>
            <span className="t3">Interface in English</span>
          </button>
        </div>
        <p className="ayuda">Puedes cambiarlo en Preferencias · You can change it in Settings</p>
      </div>
    </div>
  );
}

function VistaCargando({ t }: { t: Textos }) {
  return (
    <div className="centro vista-cargando">
      <span className="girando" /> {t.preparando}
    </div>
  );
}

function VistaProblemaMotor({ t, problema, reintentar, informar }: { t: Textos; problema: 'incompatible' | 'no-arranca'; reintentar: () => void; informar: (texto: string) => void }) {
  const texto = problema === 'incompatible' ? t.motorIncompatible : t.motorNoArranca;
  return (
    <section className="pantalla problema-motor">
      <p className="aviso-nota">{texto}</p>
      <div className="fila-botones">
        {problema === 'incompatible' ? (
          <button className="boton oro" onClick={() => void abrirDireccion(FABRICANTE.descarga[prefs().idioma]).catch(() => {})}>
            {t.descargarCorvelle}
          </button>
        ) : (
          <button className="boton oro" onClick={reintentar}>
            {t.reintentar}
          </button>
        )}
        <button className="boton gris" onClick={() => informar(texto)}>
          {t.ayuda.informar}
        </button>
      </div>
    </section>
  );
}

function VistaErrorProyecto(props: {
  t: Textos;
  dir: string;
  gestor: GestorTrabajos;
  idioma: 'es' | 'en';
}) {
  const { t, dir, gestor, idioma } = props;
  const s = useServicios();
  const error = gestor.errores.get(dir)!;
  const clave = claveErrorProyecto(error.codigo);
  const [ocupado, setOcupado] = useState(false);
  useEffect(() => sonar('error'), []);
  const registro = gestor.registros.get(dir);
  const mensaje = error.mensaje ? dobleEnIdioma(error.mensaje, idioma) : t.motorNoArranca;
  const accion = clave !== 'disco' && clave !== 'danado' && clave !== 'nuevo' && error.accion ? dobleEnIdioma(error.accion, idioma) : '';
  const botones = botonesErrorProyecto(clave, !!registro && !registro.fin);
  const nombre = dir.replace(/\/+$/, '').split('/').pop() ?? dir;
  const hacer = async (b: (typeof botones)[number]) => {
    if (b === 'reintentar') {
      setOcupado(true);
      try {
        await gestor.refrescarEstado(dir);
      } finally {
        setOcupado(false);
      }
    } else if (b === 'informar') {
      s.informar(dir, mensaje);
    } else if (b === 'actualizar') {
      s.irA({ tipo: 'ayuda', inicial: { seccion: 'version', buscar: true }, vez: Date.now() });
    } else if (b === 'quitar') {
      const si = await s.confirmar({
        titulo: t.errorProyecto.quitarTitulo(nombre),
        mensaje: t.errorProyecto.quitarMensaje,
        si: t.errorProyecto.quitarSi,
        no: t.errorProyecto.quitarNo,
      });
      const r = gestor.registros.get(dir);
      if (si && !(r && !r.fin)) {
        if (s.acciones) olvidarProyecto(s.acciones, dir);
        else cambiarPrefs({ proyectos: prefs().proyectos.filter((p) => p !== dir) });
        s.irA({ tipo: 'inicio' });
      }
    }
  };
  const etiqueta = (b: (typeof botones)[number]) =>
    b === 'reintentar' ? t.reintentar : b === 'informar' ? t.ayuda.informar : b === 'quitar' ? t.errorProyecto.quitar : t.errorProyecto.actualizar;
  return (
    <section className="pantalla error-proyecto" data-clave={clave}>
      <h1>{textoDe(t, `errorProyecto.titulo.${clave}`)}</h1>
      <p className="t2 mensaje">{mensaje}</p>
      {accion && <p className="ayuda accion">{accion}</p>}
      <div className="fila-botones">
        {botones.map((b, i) => (
          <button key={b} className={i === 0 ? 'boton oro' : 'boton gris'} disabled={ocupado} onClick={() => void hacer(b)}>
            {b === 'reintentar' && ocupado ? <span className="girando" /> : null}
            {etiqueta(b)}
          </button>
        ))}
      </div>
    </section>
  );
}

function Recorrido({ t, dir, gestor, paso, irA, hayMesa }: { t: Textos; dir: string; gestor: GestorTrabajos; paso: Paso; irA: (p: Pantalla) => void; hayMesa: boolean }) {
  const { pasos } = pasosProyecto(dir, gestor, hayMesa);
  return (
    <nav className="recorrido" aria-label={t.recorrido.aria}>
      {PASOS.map((p, i) => {
        const e = pasos[p];
        const clases = ['paso', e.estado, e.vivo ? 'vivo' : '', p === paso ? 'abierto' : ''].filter(Boolean).join(' ');
        return (
          <span key={p} style={{ display: 'contents' }}>
            {i > 0 && <span className="paso-sep" aria-hidden="true" />}
            <button className={clases} disabled={!e.puede} title={textoTeclas(`⌘${i + 1}`)} onClick={() => irA({ tipo: 'proyecto', dir, paso: p })}>
              <span className="paso-num">{e.estado === 'hecho' ? '✓' : i + 1}</span>
              <span className="paso-txt">
                <span className="paso-nombre">{t.recorrido.nombres[p]}</span>
                {e.sub && <span className="paso-sub">{e.sub}</span>}
              </span>
            </button>
          </span>
        );
      })}
    </nav>
  );
}

export interface CartelDisco {
  titulo: string;
  sub: string;
  botones: { texto: string; accion: () => void }[];
}

/** The workbench of a project with what the dispatcher gives it: the job line, the step gates, the actions. */
function MesaDelProyecto({
  dir,
  modelo,
  gestor,
  idioma,
  cola,
  alMesa,
  informar,
  disco,
  registroTrabajo,
}: {
  dir: string;
  modelo: NonNullable<ReturnType<RegistroMesas['get']>>;
  gestor: GestorTrabajos;
  idioma: 'es' | 'en';
  cola: ColaCambios;
  alMesa: (dir: string | undefined) => void;
  informar: () => void;
  disco?: CartelDisco;
  registroTrabajo?: RegistroTrabajo;
}) {
  const { irA, reanalizar, confirmar } = useServicios();
  const [p, setP] = useState(prefs);
  useEffect(() => alCambiarPrefs(setP), []);
  // Before the screen measures itself: the main area takes it whole.
  useLayoutEffect(() => {
    alMesa(dir);
    return () => alMesa(undefined);
  }, [alMesa, dir]);
  const estado = gestor.estados.get(dir);
  const r = gestor.registros.get(dir);
  const vivo = r && !r.cerrado ? r : undefined;
  const trabajo = lineaTrabajo(estado, vivo);
  const { pasos } = pasosProyecto(dir, gestor, true);
  const b = banderas(estado, vivo);
  const razon = razonBloqueo(estado, b);
  const acciones = useMemo(
    () => ({
      pausar: () => void gestor.pausar(dir),
      seguir: () => {
        const l = lineaTrabajo(gestor.estados.get(dir), gestor.registros.get(dir));
        void gestor.lanzar(dir, l?.comando ?? 'analizar');
      },
      rearmar: () => void gestor.arrancarTipo(dir, 'rapido'),
      volver: () => (reanalizar ? void reanalizar(dir) : irA({ tipo: 'proyecto', dir, paso: 'material' })),
      ...(reanalizar ? { recorridoApp: () => void reanalizar(dir, true) } : {}),
      irResumen: () => irA({ tipo: 'proyecto', dir, paso: 'revision' }),
      irExportar: () => irA({ tipo: 'proyecto', dir, paso: 'exportar' }),
      informar,
    }),
    [gestor, dir, irA, informar, reanalizar],
  );
  // The notice line: a job resumed at start, else a failed quick rebuild the workbench stays on, else the
  // missing-disk banner.
  const t = textosPara(idioma);
  let franja: FranjaTrabajo | undefined;
  // A rebuild that succeeded after the failure outdates the status until its deferred refresh.
  const superado = !!r?.cerrado && r.fin === 'ok' && gestor.refrescoPendiente.has(dir);
  const v = superado ? undefined : vistaTrabajo(vivo, estado);
  if (vivo?.retomado && !vivo.fin) franja = { titulo: t.fallo.retomado[vivo.comando], ...(estado?.corte ? { sub: t.fallo.intactoHasta } : {}) };
  else if (v && fallaEnCabecera(v)) {
    const f = botonesDeFallo(v.comando, v.fin, v.error, !!estado?.corte);
    const rearmar = () => void gestor.arrancarTipo(dir, 'rapido');
    const botones =
      v.error?.codigo === 'disco_desconectado'
        ? [
            { texto: t.fallo.conectado, accion: rearmar },
            { texto: t.fallo.sinCamara, accion: () => irA({ tipo: 'proyecto', dir, paso: 'material' }) },
          ]
        : [{ texto: t.fallo.rearmar, accion: rearmar }, ...(f.botones.includes('mostrar') ? [{ texto: t.fallo.mostrar, accion: () => void revelar(dir).catch(() => {}) }] : [])];
    const accion = f.accion && v.error ? v.error.accion[idioma] : '';
    franja = { titulo: v.error?.mensaje[idioma] || t.estados.error, ...(accion ? { sub: accion } : {}), alerta: true, botones };
  } else if (disco) franja = disco;
  return (
    <PantallaMesa
      {...(franja ? { franja } : {})}
      marcoListo={barraQuieta}
      modelo={modelo}
      cola={cola}
      idioma={idioma}
      dir={dir}
      {...(trabajo ? { trabajo } : {})}
      acciones={acciones}
      {...(b.completo && tieneDiscursos(estado) ? { pendientes: b.pendientes } : {})}
      {...(pasos.revision.puede ? {} : { bloqueoResumen: razon })}
      {...(pasos.exportar.puede ? {} : { bloqueoExportar: razon })}
      sonido={p.volClic > 0 || p.volAvisos > 0}
      alternarSonido={() => cambiarPrefs(alternarSonido(prefs()))}
      visorMudo={p.visorMudo}
      ponerVisorMudo={(mudo) => cambiarPrefs({ visorMudo: mudo })}
      urlMedio={urlMedio}
      recorridoVisto={p.recorridoMesa}
      marcarRecorrido={() => cambiarPrefs({ recorridoMesa: true })}
      confirmar={confirmar}
      {...(registroTrabajo ? { registroTrabajo } : {})}
    />
  );
}

function VistaProyecto({
  t,
  dir,
  paso,
  gestor,
  idioma,
  registro,
  analisis,
  discursosHechos,
  corte,
  disco,
  alMesa,
}: {
  t: Textos;
  dir: string;
  paso: Paso;
  gestor: GestorTrabajos;
  idioma: 'es' | 'en';
  registro: RegistroMesas;
  analisis: (dir: string) => AccionesAnalisis;
  discursosHechos: (dir: string, cambio: boolean) => void;
  corte: RaizCorte;
  /** The missing-disk banner of the open project, from the root's media watcher. */
  disco?: CartelDisco;
  alMesa: (dir: string | undefined) => void;
}) {
  const estado = gestor.estados.get(dir);
  const error = gestor.errores.get(dir);
  const { cola, informar, irA } = useServicios();
  // Whether the project has a workbench table is known once its model loads or fails to.
  const [, setLeida] = useState(0);
  const pendiente = (paso === 'mesa' || paso === 'exportar') && !!estado && !registro.cargada(dir) && !registro.fallo(dir);
  useEffect(() => {
    if (pendiente) void registro.cargar(dir).finally(() => setLeida((n) => n + 1));
  }, [pendiente, registro, dir]);
  if (error && !estado) return <VistaErrorProyecto t={t} dir={dir} gestor={gestor} idioma={idioma} />;
  if (!estado) return <VistaCargando t={t} />;
  if (paso === 'mesa') {
    const r0 = gestor.registros.get(dir);
    const suelto = trabajoExterno(r0 && !r0.cerrado ? r0 : undefined, estado);
    const sinMesa = !registro.cargada(dir) && registro.fallo(dir);
    if (sinMesa && puertaDiscursos(estado, r0, false)) return <PantallaDiscursos t={t} idioma={idioma} dir={dir} terminar={(c) => discursosHechos(dir, c)} informar={(x) => informar(dir, x)} />;
    // Without a workbench table (or with a job of another run) the analysis screen stands in for the workbench.
    if (suelto || (!registro.cargada(dir) && registro.fallo(dir))) return <PantallaAnalisis t={t} idioma={idioma} dir={dir} gestor={gestor} hayMesa={registro.cargada(dir)} a={analisis(dir)} />;
    if (pendiente) return <VistaCargando t={t} />;
    const modelo = registro.get(dir);
    if (!modelo) return <VistaCargando t={t} />;
    return <MesaDelProyecto dir={dir} modelo={modelo} gestor={gestor} idioma={idioma} cola={cola(dir)} alMesa={alMesa} informar={() => informar(dir)} {...(disco ? { disco } : {})} {...(r0 ? { registroTrabajo: r0 } : {})} />;
  }
  if (paso === 'material')
    return (
      <PantallaMaterial
        t={t}
        idioma={idioma}
        dir={dir}
        estado={estado}
        volver={() => irA({ tipo: 'proyecto', dir })}
        guardado={() => {
          void gestor.refrescarEstado(dir).then((e) => {
            if (!e?.corte) void gestor.arrancarTipo(dir, 'analizar');
          });
          irA({ tipo: 'proyecto', dir });
        }}
      />
    );
  if (paso === 'revision' && estado.corte) return <PasoRevision t={t} idioma={idioma} dir={dir} gestor={gestor} registro={registro} raiz={corte} disco={disco} />;
  if (paso === 'exportar' && estado.corte) {
    if (pendiente) return <VistaCargando t={t} />;
    return <PasoExportar t={t} idioma={idioma} dir={dir} gestor={gestor} registro={registro} raiz={corte} />;
  }
  const r = gestor.registros.get(dir);
  // The screens of the steps land with their own work; until then the project's record is shown as it stands.
  return (
    <section className="pantalla proyecto-provisional" data-paso={paso}>
      <div className="tarjeta" style={{ padding: 16 }}>
        <div className="rotulo">{t.recorrido.nombres[paso]}</div>
        <pre className="chico t2" style={{ whiteSpace: 'pre-wrap', userSelect: 'text' }}>
          {JSON.stringify(
            { nombre: estado.nombre, trabajo: r ? { comando: r.comando, enCola: r.enCola, global: r.global, fin: r.fin, retomado: r.retomado } : estado.trabajo },
            null,
            2,
          )}
        </pre>
      </div>
    </section>
  );
}

function BarraLateral({
  t,
  pantalla,
  irA,
  informar,
  version,
  lista,
  abrir,
}: {
  t: Textos;
  pantalla: Pantalla;
  irA: (p: Pantalla) => void;
  informar: () => void;
  version?: ReactNode;
  lista?: ReactNode;
  abrir: () => void;
}) {
  const activo = (tipo: Pantalla['tipo']) => (pantalla.tipo === tipo ? ' activo' : '');
  const consejo = `${t.abrir.boton}|${t.abrir.tip}|${textoTeclas('⌘O')}`;
  return (
    <nav className="barra">
      <div className="nombre-app">
        <Marca />
        <span>
          Cor<span className="b">velle</span>
        </span>
      </div>
      <button className={`accion inicio-accion${activo('inicio')}`} onClick={() => irA({ tipo: 'inicio' })}>
        {t.inicio.titulo}
      </button>
      {version}
      {lista}
      <div className="pie">
        <button className={`accion${activo('nuevo')}`} onClick={() => irA({ tipo: 'nuevo' })}>
          {t.nuevo}
        </button>
        <button className="accion abrir-accion" data-tip={consejo} aria-label={consejo} onClick={abrir}>
          {t.abrir.boton}…
        </button>
        <button className={`accion${activo('prefs')}`} onClick={() => irA({ tipo: 'prefs' })}>
          {t.preferencias}
        </button>
        <button className={`accion${activo('ayuda')}`} onClick={() => irA({ tipo: 'ayuda', vez: Date.now() })}>
          {t.ayuda.titulo}
        </button>
        <button className="enlace avisanos" onClick={informar}>
          {t.avisanos}
        </button>
      </div>
    </nav>
  );
}

function Aplicacion() {
  const [p, setP] = useState<Prefs>(() => prefs());
  useEffect(() => alCambiarPrefs(setP), []);
  const idioma = p.idioma === 'en' ? 'en' : 'es';
  const t = useMemo(() => textosPara(idioma), [idioma]);
  const [pantalla, setPantalla] = useState<Pantalla>({ tipo: 'inicio' });
  const [, setVuelta] = useState(0);
  const [base, setBase] = useState<boolean | undefined>(undefined);
  const [motor, setMotor] = useState<'comprobando' | 'ok' | 'incompatible' | 'no-arranca'>('comprobando');
  const [confirmacion, setConfirmacion] = useState<{ o: OpcionesConfirmar; responder: (si: boolean) => void }>();
  const [toast, setToast] = useState<{ texto: string; n: number }>();
  // While the workbench shows it fills the main area, without the project header.
  const [mesaDe, setMesaDe] = useState<string>();
  const conMesa = mesaDe !== undefined;
  const [barraMesa, setBarraMesa] = useState<BarraParaMesa>({ oculta: false });
  const alMesa = useCallback((dir: string | undefined) => {
    setMesaDe(dir);
    if (dir !== undefined) setBarraMesa((s) => barraAlMostrarMesa(s, dir));
  }, []);
  const [ancho, setAncho] = useState(() => window.innerWidth);
  const [abiertaEstrecha, setAbiertaEstrecha] = useState(false);
  const principal = useRef<HTMLElement>(null);
  const planificadores = useRef<ReturnType<typeof planificadorMedios>>(undefined);
  const medir = useRef<(dir: string) => void>(undefined);
  const sinLugar = useRef<(dir: string, s: Record<string, unknown>) => void>(undefined);

  const pantallaActual = useRef<Pantalla>(pantalla);
  pantallaActual.current = pantalla;
  const registroRef = useRef<RegistroMesas>(undefined);
  const gestor = useMemo(() => {
    // Media preparation runs only for the project on screen; its table events go to the workbench model's slot.
    let g: GestorTrabajos | undefined;
    const corredor = corredorMedios((dir, e) => {
      // New thumbnails, waveforms and microphones reach the open workbench as an analysis job's would.
      if (e.tipo === 'mesa' || e.tipo === 'clip') {
        void registroRef.current?.eventoEnTanda(dir, e);
        return;
      }
      if (e.tipo === 'resultado' && e.sin_lugar && g) {
        const estado = g.estados.get(dir);
        if (estado) g.estados.set(dir, { ...estado, visor_en_pausa: true });
        if (typeof e.sin_lugar === 'object') sinLugar.current?.(dir, e.sin_lugar as Record<string, unknown>);
      }
    });
    const planificador = planificadorMedios(corredor, {
      enPantalla: () => (pantallaActual.current.tipo === 'proyecto' ? pantallaActual.current.dir : undefined),
      trabajando: (dir) => {
        const r = g?.registros.get(dir);
        return !!r && !r.fin;
      },
      refrescar: (dir) => void g?.refrescarEstado(dir),
      medirEspacio: (dir) => medir.current?.(dir),
    });
    planificadores.current = planificador;
    const entorno: Entorno = {
      ahora: () => Date.now(),
      esperar: (ms) => new Promise((r) => setTimeout(r, ms)),
      sonar: (n) => sonar(n as never),
      notificar: (texto, s, n) => void notificar(texto, s as never, n),
      mesa: {
        cargada: (dir) => !!registroRef.current?.cargada(dir),
        fallo: (dir) => !!registroRef.current?.fallo(dir),
        aplicar: (dir, e) => registroRef.current?.evento(dir, e),
        recargar: (dir) => void registroRef.current?.cargar(dir),
        reenviarControles: (dir) => registroRef.current?.get(dir)?.alAjustes(),
      },
      programarMedios: (dir, m) => planificador.pedir(dir, m),
      medirEspacio: (dir) => medir.current?.(dir),
      soltarPaso: (dir) => setPantalla((x) => (x.tipo === 'proyecto' && x.dir === dir ? { tipo: 'proyecto', dir } : x)),
    };
    g = new GestorTrabajos(entorno);
    return g;
  }, []);
  useEffect(() => gestor.alCambiar(() => setVuelta((n) => n + 1)), [gestor]);
  const actualizacion = useMemo(() => new ComprobadorActualizacion(gestor), [gestor]);
  useEffect(() => actualizacion.alCambiar(() => setVuelta((n) => n + 1)), [actualizacion]);
  useEffect(() => actualizacion.programar(), [actualizacion]);

  // One change queue per project, closed when the project leaves the list.
  const colas = useRef(new Map<string, ColaCambios>());
  const textosActuales = useRef(t);
  textosActuales.current = t;
  const colaDe = useCallback(
    (dir: string) => {
      let c = colas.current.get(dir);
      if (!c) {
        c = colaCambios(dir, accesoDeLaRaiz(gestor, dir, (ms) => new Promise((r) => setTimeout(r, ms))), (e, que) => {
          registroRef.current?.rechazo(dir, que);
          const motivo = resumenErrorTexto(e, prefs().idioma === 'en' ? 'en' : 'es');
          // On the workbench the refusal is its own error toast; elsewhere the page's notice.
          const m = registroRef.current?.get(dir);
          if (m?.ui.enPantalla) return m.toast('rechazado', motivo);
          const texto = textosActuales.current.mesa.toast.rechazado(motivo);
          setToast((x) => ({ texto, n: (x?.n ?? 0) + 1 }));
        });
        colas.current.set(dir, c);
      }
      return c;
    },
    [gestor],
  );
  // One workbench model per open project, read through its queue.
  const registro = useMemo(() => new RegistroMesas(colaDe, () => (prefs().idioma === 'en' ? 'en' : 'es')), [colaDe]);
  registroRef.current = registro;
  useEffect(() => {
    for (const [dir, c] of colas.current) {
      if (!p.proyectos.includes(dir)) {
        c.cerrar();
        registro.quitar(dir);
        colas.current.delete(dir);
      }
    }
  }, [p.proyectos, registro]);
  // The launcher badge: the speeches to review over the listed projects, sent whenever the sum changes.
  useEffect(() => {
    const de = (dir: string) => {
      const n = gestor.estados.get(dir)?.discursos_pendientes;
      return discursosPorRevisar(registro.get(dir)?.datos.discursos) ?? (typeof n === 'number' ? n : undefined);
    };
    ponerInsignia(sumaInsignia(p.proyectos.map(de)));
  });

  // The media watcher of the open project: started when the project or its model's first load changes, stopped
  // when the screen leaves; the last result of every project stays for the page.
  const revisiones = useRef(new Map<string, Revision>());
  const vigia = useRef<{ dir: string; completa: () => Promise<void> }>(undefined);
  const conModelos = useRef(new Set<string>());
  useEffect(
    () =>
      registro.alCambiar((d) => {
        if (conModelos.current.has(d)) return;
        conModelos.current.add(d);
        setVuelta((n) => n + 1);
      }),
    [registro],
  );
  const dirAbierto = pantalla.tipo === 'proyecto' ? pantalla.dir : undefined;
  const hayEstado = !!dirAbierto && gestor.estados.has(dirAbierto);
  const hayModelo = !!dirAbierto && registro.cargada(dirAbierto);
  useEffect(() => {
    if (!dirAbierto) return;
    const dir = dirAbierto;
    // The paths come from the workbench model: the screens that do not load it themselves have it read here.
    if (hayEstado && !hayModelo && !registro.fallo(dir)) void registro.cargar(dir);
    const w = vigilarProyecto({
      rutas: () => registro.get(dir)?.datos.archivos.map((a) => a.ruta) ?? [],
      estados: () => registro.get(dir)?.datos.archivos.map((a) => a.estado),
      existen: existenRutas,
      cada: (ms, f) => {
        const h = setInterval(f, ms);
        return () => clearInterval(h);
      },
      alFoco: (f) => {
        window.addEventListener('focus', f);
        return () => window.removeEventListener('focus', f);
      },
      informe: (r) => {
        revisiones.current.set(dir, r);
        setVuelta((n) => n + 1);
      },
      recargar: () => void registro.cargar(dir),
    });
    vigia.current = { dir, completa: w.completa };
    return () => {
      w.parar();
      if (vigia.current?.dir === dir) vigia.current = undefined;
    };
  }, [dirAbierto, hayEstado, hayModelo, registro]);
  const revision = dirAbierto ? revisiones.current.get(dirAbierto) : undefined;
  const cartel = revision ? cartelSinDisco(revision, t) : undefined;
  const disco: CartelDisco | undefined = cartel && {
    ...cartel,
    botones: [{ texto: t.sinDisco.buscar, accion: () => void vigia.current?.completa() }],
  };

  const irA = useCallback(
    (nueva: Pantalla) => {
      setPantalla(nueva);
      pantallaActual.current = nueva;
      planificadores.current?.soloDe(nueva.tipo === 'proyecto' ? nueva.dir : undefined);
      setAbiertaEstrecha(false);
      principal.current?.scrollTo?.(0, 0);
      for (const dir of [...gestor.refrescoPendiente]) void gestor.refrescarEstado(dir);
      gestor.refrescoPendiente.clear();
      if (nueva.tipo === 'proyecto') {
        ponerResolutor((ruta) => (ruta.startsWith('/') ? ruta : unir(nueva.dir, ruta)));
      }
    },
    [gestor],
  );

  // In bridge mode the test harness reaches the workbench models and opens projects.
  useEffect(() => {
    const w = window as Window & { webkit?: { messageHandlers?: { corvelle?: unknown } }; __corvelle?: Record<string, unknown> };
    if (!w.webkit?.messageHandlers?.corvelle)
      w.__corvelle = { ...w.__corvelle, mesas: registro, abrir: (dir: string, paso?: Paso) => irA({ tipo: 'proyecto', dir, ...(paso ? { paso } : {}) }), reanalizar: (dir: string) => reanalizarRef.current?.(dir) };
  }, [registro, irA]);

  const reanalizarRef = useRef<(dir: string) => Promise<void>>(undefined);
  const informar = useCallback(
    (proyecto?: string, error?: string) => irA({ tipo: 'ayuda', inicial: { seccion: 'soporte', tipo: 'problema', proyecto, error }, vez: Date.now() }),
    [irA],
  );

  const confirmar = useCallback(
    (o: OpcionesConfirmar) => new Promise<boolean>((r) => setConfirmacion({ o, responder: (si) => (setConfirmacion(undefined), r(si)) })),
    [],
  );
  const avisar = useCallback((texto: string) => setToast((x) => ({ texto, n: (x?.n ?? 0) + 1 })), []);

  // The project actions, over the engine, the job manager and the root's dialogs.
  const acciones = useMemo<EntornoAcciones>(
    () => ({
      gestor,
      consultar,
      confirmar,
      mensajeError: (texto) => mensaje('Corvelle', texto, 'error'),
      textos: () => textosActuales.current,
      idioma: () => (prefs().idioma === 'en' ? 'en' : 'es'),
      esperar: (ms) => new Promise((r) => setTimeout(r, ms)),
      ahora: () => Date.now(),
      cerrarProyecto: (dir) => {
        colas.current.get(dir)?.cerrar();
        colas.current.delete(dir);
      },
    }),
    [gestor, confirmar],
  );

  medir.current = (dir) => void medirEspacio(acciones, dir);

  // Re-analysis: the wizard opens on the project's record; its new record is applied before the analysis starts.
  const reanalizar = useCallback(
    async (dir: string, intro?: boolean) => {
      const estado = gestor.estados.get(dir) ?? (await gestor.refrescarEstado(dir));
      const p0 = prefs();
      const borrador = borradorDeProyecto({
        dir,
        estado,
        guardado: p0.borradores[dir],
        mesa: registroRef.current?.get(dir)?.datos,
        idioma: p0.idioma === 'en' ? 'en' : 'es',
      });
      irA({ tipo: 'nuevo', otra: dir, borrador, ...(intro ? { intro: true } : {}) });
    },
    [gestor, irA],
  );
  const aplicarOtra = useCallback(
    (dir: string, viejo: Borrador, nuevo: Borrador) =>
      aplicarReanalisis(
        {
          libre: async () => {
            const c = colaDe(dir);
            for (;;) {
              const r = gestor.registros.get(dir);
              if ((!r || r.cerrado) && !c.pendiente()) return;
              await Promise.race([r && !r.cerrado ? r.final : Promise.resolve(), new Promise((listo) => setTimeout(listo, 300))]);
            }
          },
          consultar,
          sinRespuesta: textosActuales.current.mesa.exportar.sinRespuesta,
          textoError: (e) => (e instanceof ErrorEvento ? dobleEn(e.evento.mensaje, acciones.idioma()) : e instanceof Error ? e.message : String(e)),
          mensajeError: (texto) => mensaje('Corvelle', texto, 'error'),
          guardarBorrador: (b) => cambiarPrefs({ borradores: { ...prefs().borradores, [dir]: b } }),
          refrescar: () => gestor.refrescarEstado(dir),
          analizar: () => void gestor.arrancarTipo(dir, 'analizar'),
          mostrarMesa: () => irA({ tipo: 'proyecto', dir, paso: 'mesa' }),
        },
        dir,
        viejo,
        nuevo,
      ),
    [gestor, colaDe, acciones, irA],
  );

  reanalizarRef.current = reanalizar;
  const servicios = useMemo<Servicios>(
    () => ({ confirmar, avisar, irA, informar, cola: colaDe, acciones, reanalizar }),
    [confirmar, avisar, irA, informar, colaDe, acciones, reanalizar],
  );

  // Opening folders: only the latest request may change the screen; a slow one shows the reading sheet.
  const [hoja, setHoja] = useState<EstadoHoja>();
  const peticionAbrir = useRef(0);
  const [recientes, setRecientes] = useState<Set<string>>(() => new Set());
  const [enfocar, setEnfocar] = useState<string>();
  const [renombrando, setRenombrando] = useState<string>();
  const abrirProyecto = useCallback((dir: string) => irA({ tipo: 'proyecto', dir }), [irA]);
  const abrirCarpetas = useCallback(
    async (rutas: string[], contar: boolean) => {
      const n = ++peticionAbrir.current;
      const vigente = () => n === peticionAbrir.current;
      const lento = setTimeout(() => vigente() && setHoja({ tipo: 'leyendo' }), 250);
      const c = await clasificarCarpetas(rutas, contar, prefs().proyectos, consultar);
      clearTimeout(lento);
      if (!vigente()) return;
      const t = textosActuales.current;
      const idioma = prefs().idioma === 'en' ? 'en' : 'es';
      setHoja(undefined);
      if (c.tipo === 'proyectos') {
        const lista = prefs().proyectos;
        const enLista = (d: string) => lista.find((x) => normalizarCarpeta(x) === d);
        const nuevos = c.proyectos.filter((x) => !enLista(x.dir));
        for (const x of nuevos) gestor.estados.set(x.dir, x.estado as never);
        const primero = enLista(c.proyectos[0].dir) ?? c.proyectos[0].dir;
        const cambios: Partial<Prefs> = {};
        if (nuevos.length) cambios.proyectos = [...nuevos.map((x) => x.dir), ...lista];
        const carpeta = carpetaDe(prefs().carpetas, primero);
        if (carpeta && !carpeta.abierta) cambios.carpetas = prefs().carpetas.map((x) => (x.id === carpeta.id ? { ...x, abierta: true } : x));
        if (Object.keys(cambios).length) cambiarPrefs(cambios);
        irA({ tipo: 'proyecto', dir: primero });
        sonar('tecla');
        if (nuevos.length) {
          const marcados = new Set(nuevos.map((x) => x.dir));
          setRecientes(marcados);
          setTimeout(() => setRecientes((r) => (r === marcados ? new Set() : r)), 1200);
        }
        setEnfocar(primero);
        if (nuevos.length === 0) avisar(t.abrir.yaEstaba);
        else if (nuevos.length > 1) avisar(t.abrir.sumados(nuevos.length));
        for (const x of nuevos) void gestor.refrescarEstado(x.dir);
      } else if (c.tipo === 'videos') {
        if (c.total === undefined) irA({ tipo: 'nuevo', carpetas: c.carpetas });
        else setHoja({ tipo: 'videos', carpetas: c.carpetas, total: c.total });
      } else if (c.tipo === 'parte') {
        setHoja({ tipo: 'parte', dir: c.dir, nombre: c.nombre });
      } else if (c.tipo === 'contiene') {
        cambiarPrefs({ carpetaAbrir: c.carpeta });
        setHoja({ tipo: 'nada', titulo: t.abrir.contieneTitulo, mensaje: t.abrir.contiene(c.n), accion: '' });
      } else {
        sonar('error');
        if (c.razon === 'motor') {
          const f = c.fallo;
          setHoja({
            tipo: 'nada',
            titulo: t.abrir.motorTitulo,
            mensaje: f.mensaje ? dobleEn(f.mensaje, idioma) : t.motorNoArranca,
            accion: f.accion && !SIN_ACCION.has(f.codigo) ? dobleEn(f.accion, idioma) : '',
            codigo: f.codigo,
          });
        } else {
          const x = t.abrir.nada[c.razon];
          setHoja({ tipo: 'nada', titulo: x.titulo, mensaje: x.mensaje, accion: x.accion });
        }
      }
    },
    [gestor, irA, avisar],
  );
  const eligiendo = useRef(false);
  const dialogoAbrir = useCallback(async () => {
    if (eligiendo.current) return;
    eligiendo.current = true;
    try {
      const p0 = prefs();
      const elegidas = await elegirCarpetas(textosActuales.current.abrir.elegir, true, p0.carpetaAbrir ?? p0.carpetaProyectos).catch(() => []);
      if (!elegidas.length) return;
      cambiarPrefs({ carpetaAbrir: padre(normalizarCarpeta(elegidas[0])) });
      setHoja(undefined);
      void abrirCarpetas(elegidas, true);
    } finally {
      eligiendo.current = false;
    }
  }, [abrirCarpetas]);

  // A project the wizard created: first in the list, its record kept, its analysis started, shown at the workbench.
  const crearProyecto = useCallback(
    (c: CreadoNuevo) => {
      const p0 = prefs();
      const tiempos = leerClave<Record<string, unknown>>('vion.tiempoMesa', {});
      if (tiempos && typeof tiempos === 'object' && !(c.dir in tiempos)) escribirClave('vion.tiempoMesa', { ...tiempos, [c.dir]: { s: 0, mat: c.segundos } });
      cambiarPrefs({
        proyectos: [c.dir, ...p0.proyectos.filter((x) => x !== c.dir)],
        borradores: { ...p0.borradores, [c.dir]: c.borrador },
        carpetas: c.grupo ? moverProyecto(p0.carpetas, c.dir, c.grupo) : p0.carpetas,
      });
      void gestor.refrescarEstado(c.dir).then(() => gestor.arrancarTipo(c.dir, 'analizar'));
      irA({ tipo: 'proyecto', dir: c.dir, paso: 'mesa' });
    },
    [gestor, irA],
  );

  const eliminar = useCallback(
    async (dir: string) => {
      const r = await descartarProyecto(acciones, dir, textosEliminar(textosActuales.current, nombreProyecto(gestor, dir)));
      if (r) irA({ tipo: 'inicio' });
    },
    [acciones, gestor, irA],
  );

  // The analysis screen's actions.
  const accionesAnalisis = useCallback(
    (dir: string): AccionesAnalisis => ({
      pausar: () => void gestor.pausar(dir),
      lanzar: (comando) => void gestor.lanzar(dir, comando),
      detener: (forzar) => void gestor.detener(dir, forzar),
      cancelarProyecto: (el) =>
        void emergenteBajo(
          el,
          [
            {
              texto: textosActuales.current.cancelarProyecto,
              accion: () => {
                // The wizard record goes with the project: keep it to start again from the same folders.
                const guardado = (prefs().borradores[dir] ?? {}) as Record<string, unknown>;
                void descartarProyecto(acciones, dir, textosCancelar(textosActuales.current, nombreProyecto(gestor, dir))).then((r) => {
                  if (r) irA({ tipo: 'nuevo', borrador: { ...guardado, ...r } });
                });
              },
            },
          ],
          prefs().tamano,
        ),
      camaras: () => irA({ tipo: 'proyecto', dir, paso: 'material' }),
      discursos: () => irA({ tipo: 'proyecto', dir, paso: 'mesa' }),
      informar: (texto) => informar(dir, texto),
      mostrar: () => void revelar(dir).catch(() => {}),
    }),
    [gestor, acciones, irA, informar],
  );

  // After the speeches review: the status again, the project's own step, and the build when a choice changed or no
  // cut exists yet.
  const discursosHechos = useCallback(
    (dir: string, cambio: boolean) => {
      void gestor.refrescarEstado(dir).then((e) => {
        if (cambio || !e?.corte) void gestor.arrancarTipo(dir, 'armar');
      });
      irA({ tipo: 'proyecto', dir });
    },
    [gestor, irA],
  );

  // The free-space entry of the project menu: prepare the viewer again while paused, else the dialog.
  const [liberarEn, setLiberarEn] = useState<EstadoLiberar>();
  const prepararVisor = useCallback(
    (dir: string) => {
      if (planificadores.current?.reanudar(dir)) gestor.visorReanudado.set(dir, Date.now());
      else avisar(textosActuales.current.liberar.ocupadoVisor);
    },
    [gestor, avisar],
  );
  const falloLiberar = useCallback(
    (e: unknown) => void acciones.mensajeError(textoFallo(textosActuales.current.liberar.noSePudo, e, acciones.idioma())).catch(() => {}),
    [acciones],
  );
  const abrirLiberar = useCallback(
    async (dir: string) => {
      const r0 = gestor.registros.get(dir);
      if (r0 && !r0.fin) {
        avisar(textosActuales.current.liberar.ocupado);
        return;
      }
      let registro: RegistroEspacio | undefined;
      try {
        registro = (await consultar(['espacio', '--proyecto', dir])) as RegistroEspacio | undefined;
        if (!registro) throw new Error(textosActuales.current.motorNoArranca);
      } catch (e) {
        falloLiberar(e);
        return;
      }
      if (prefs().proyectos.includes(dir)) cambiarPrefs({ espacio: { ...prefs().espacio, [dir]: resumenEspacio(registro, Date.now()) } });
      setLiberarEn({ dir, nombre: nombreProyecto(gestor, dir), registro, fase: 'pregunta', huerfanos: false });
    },
    [gestor, avisar, falloLiberar],
  );
  const liberarAhora = useCallback(
    async (e: EstadoLiberar) => {
      const { dir } = e;
      setLiberarEn({ ...e, fase: 'liberando' });
      gestor.visorReanudado.delete(dir);
      try {
        const r = await consultar(['liberar', '--proyecto', dir, ...(e.huerfanos ? ['--huerfanos'] : [])]);
        const n = (x: unknown) => (typeof x === 'number' ? x : 0);
        setLiberarEn((x) => (x && x.dir === dir ? { ...x, fase: { liberado: n(r?.liberado), queda: n(r?.queda), audio: n(r?.audio) } } : x));
      } catch (err) {
        if (err instanceof ErrorEvento && (err.evento.codigo === 'proyecto_ocupado' || err.evento.codigo === 'medios_en_curso')) {
          setLiberarEn((x) => (x && x.dir === dir ? { ...x, fase: 'ocupado' } : x));
        } else {
          setLiberarEn(undefined);
          falloLiberar(err);
        }
      }
      await gestor.refrescarEstado(dir);
      await medirEspacio(acciones, dir);
    },
    [gestor, acciones, falloLiberar],
  );
  sinLugar.current = (dir, s) =>
    setLiberarEn({
      dir,
      nombre: nombreProyecto(gestor, dir),
      registro: (prefs().espacio[dir] as RegistroEspacio | undefined) ?? {},
      fase: { sinLugar: { disco: String(s.disco ?? ''), necesario: Number(s.necesario ?? 0), libre: Number(s.libre ?? 0) } },
      huerfanos: false,
    });
  const entradaEspacio = useCallback(
    (dir: string) => {
      if (gestor.estados.get(dir)?.visor_en_pausa) prepararVisor(dir);
      else void abrirLiberar(dir);
    },
    [gestor, prepararVisor, abrirLiberar],
  );

  const raizCorte = useMemo<RaizCorte>(
    () => ({
      irA,
      informar,
      eliminar: (dir) => void eliminar(dir),
      entradaEspacio,
      abrirLiberar: (dir) => void abrirLiberar(dir),
      medir: (dir) => medirEspacio(acciones, dir),
      cola: colaDe,
    }),
    [irA, informar, eliminar, entradaEspacio, abrirLiberar, acciones, colaDe],
  );

  const menuDeProyecto = useCallback(
    (dir: string, donde: { el?: Element; x?: number; y?: number }) => {
      const t = textosActuales.current;
      const p0 = prefs();
      const idioma = p0.idioma === 'en' ? 'en' : 'es';
      const items = menuProyecto(
        t,
        { carpetas: p0.carpetas, carpeta: carpetaDe(p0.carpetas, dir)?.id, espacio: textoMenuLiberar(t, idioma, !!gestor.estados.get(dir)?.visor_en_pausa, resumenDe(dir)) },
        {
          moverA: (id) => cambiarPrefs({ carpetas: moverProyecto(prefs().carpetas, dir, id) }),
          nuevaCarpetaCon: () => {
            const id = crypto.randomUUID();
            cambiarPrefs({ carpetas: nuevaCarpeta(prefs().carpetas, textosActuales.current.carpetaSinNombre, id, dir) });
            setRenombrando(id);
          },
          duplicar: () =>
            void duplicarProyecto(acciones, dir).then((copia) => {
              if (copia) irA({ tipo: 'proyecto', dir: copia });
            }),
          espacio: () => entradaEspacio(dir),
          eliminar: () => void eliminar(dir),
        },
      );
      const zoom = prefs().tamano;
      if (donde.el) void emergenteBajo(donde.el, items, zoom);
      else void emergente(items, donde.x ?? 0, donde.y ?? 0, zoom);
    },
    [gestor, acciones, irA, eliminar, entradaEspacio],
  );

  const accionesLista = useMemo(
    (): AccionesLista & Parameters<typeof ListaProyectos>[0]['acciones'] => ({
      abrirProyecto,
      menuProyecto: menuDeProyecto,
      nuevo: (enCarpeta) => irA({ tipo: 'nuevo', enCarpeta }),
      abrirDialogo: () => void dialogoAbrir(),
      pasos: (dir) => (gestor.estados.has(dir) ? pasosProyecto(dir, gestor, !registroRef.current?.fallo(dir)).pasos : undefined),
      filaDe: (dir) =>
        estadoFila(textosActuales.current, {
          registro: gestor.registros.get(dir),
          estado: gestor.estados.get(dir),
          error: gestor.errores.get(dir),
          enviado: prefs().enviados.includes(dir),
          discursosModelo: discursosPorRevisar(registroRef.current?.get(dir)?.datos.discursos),
        }),
      nuevaCarpeta: () => {
        const id = crypto.randomUUID();
        cambiarPrefs({ carpetas: nuevaCarpeta(prefs().carpetas, textosActuales.current.carpetaSinNombre, id) });
        return id;
      },
      moverA: (dir, carpeta) => cambiarPrefs({ carpetas: moverProyecto(prefs().carpetas, dir, carpeta) }),
      alternarCarpeta: (id) => cambiarPrefs({ carpetas: prefs().carpetas.map((c) => (c.id === id ? { ...c, abierta: !c.abierta } : c)) }),
      renombrar: (id, nombre) => {
        cambiarPrefs({ carpetas: renombrarCarpeta(prefs().carpetas, id, nombre) });
        setRenombrando(undefined);
      },
      menuCarpeta: (c, el, renombrar) =>
        void emergenteBajo(
          el,
          menuCarpeta(textosActuales.current, {
            nuevoProyecto: () => irA({ tipo: 'nuevo', enCarpeta: c.id }),
            renombrar,
            eliminar: () => cambiarPrefs({ carpetas: eliminarCarpeta(prefs().carpetas, c.id) }),
          }),
          prefs().tamano,
        ),
    }),
    [abrirProyecto, menuDeProyecto, irA, dialogoAbrir, gestor],
  );

  // Page-wide keys: Escape never does the browser's own thing, reserved keys never reload or print the page, the
  // context menu only over editable text.
  useEffect(() => {
    const escape = (e: KeyboardEvent) => {
      if (e.key === 'Escape') e.preventDefault();
      if (teclaReservada(e)) e.preventDefault();
    };
    const menu = (e: MouseEvent) => {
      if (!destinoEditable(e.target)) e.preventDefault();
    };
    const medida = () => setAncho(window.innerWidth);
    window.addEventListener('keydown', escape, true);
    window.addEventListener('contextmenu', menu);
    window.addEventListener('resize', medida);
    const raiz = document.documentElement;
    const sistema = plataforma();
    if (sistema !== 'mac') raiz.classList.add(sistema);
    void cargarBaseMedios();
    return () => {
      window.removeEventListener('keydown', escape, true);
      window.removeEventListener('contextmenu', menu);
      window.removeEventListener('resize', medida);
    };
  }, []);

  // The base: asked once; a failed call counts as installed.
  useEffect(() => {
    void puerta()
      .invocar('base_estado', {})
      .then((r) => setBase(r !== false))
      .catch(() => setBase(true));
  }, []);

  const comprobarMotor = useCallback(async () => {
    setMotor('comprobando');
    try {
      const r = await consultar(['version']);
      if (!r || r.contrato !== 1) {
        setMotor(r ? 'incompatible' : 'no-arranca');
        return;
      }
    } catch {
      setMotor('no-arranca');
      return;
    }
    setMotor('ok');
    void enParalelo(prefs().proyectos, 3, async (dir) => {
      await gestor.refrescarEstado(dir);
      await gestor.armarSiHaceFalta(dir);
    });
    void gestor.reanudarTodo();
  }, [gestor]);

  useEffect(() => {
    if (base === true) void comprobarMotor();
  }, [base, comprobarMotor]);

  useEffect(() => {
    void aplicarTamano(p.tamano);
  }, [p.tamano]);

  // The menu bar, built at start and again in the new language.
  const estadoMenu = useRef({ base, motor, confirmando: false, pantalla });
  estadoMenu.current = { base, motor, confirmando: !!confirmacion, pantalla };
  useEffect(() => {
    const i = idioma;
    void ponerBarra(
      barraDeMenus(t, {
        nuevo: () => irA({ tipo: 'nuevo' }),
        abrir: () => {
          const e = estadoMenu.current;
          // The open-project dialog opens only over the main layout with no problem or confirmation on screen.
          if (e.base !== true || e.motor === 'incompatible' || e.motor === 'no-arranca' || e.confirmando) return;
          void dialogoAbrir();
        },
        preferencias: () => irA({ tipo: 'prefs' }),
        salir: () => void puerta().invocar('salir', {}).catch(() => {}),
        zoom: (paso) => cambiarPrefs({ tamano: pasoTamano(prefs().tamano, paso) }),
        guia: () => void abrirDireccion(FABRICANTE.guia[i]).catch(() => {}),
        atajos: () => irA({ tipo: 'ayuda', inicial: { seccion: 'atajos' }, vez: Date.now() }),
        escribir: () => irA({ tipo: 'ayuda', inicial: { seccion: 'soporte', tipo: 'pregunta' }, vez: Date.now() }),
        informar: () => {
          const pa = estadoMenu.current.pantalla;
          informar(pa.tipo === 'proyecto' ? pa.dir : undefined);
        },
        buscarActualizaciones: () => {
          irA({ tipo: 'ayuda', inicial: { seccion: 'version', buscar: true }, vez: Date.now() });
          void actualizacion.buscar(true);
        },
        licencias: () =>
          void consultar(['licencias'])
            .then((r) => destinoLicencias(r as { archivo?: unknown }))
            .catch(() => undefined)
            .then((archivo) => {
              if (!archivo) void abrirDireccion(FABRICANTE.avisos).catch(() => {});
            }),
      }),
    );
  }, [t, idioma, irA, informar, actualizacion, dialogoAbrir]);

  // Interface size keys: Ctrl alone with "+" or "=", "-", "0" (the workbench uses them itself).
  useEffect(() => {
    const tecla = (e: KeyboardEvent) => {
      if (!e.ctrlKey || e.altKey || e.metaKey) return;
      const paso = e.key === '+' || e.key === '=' ? 1 : e.key === '-' ? -1 : e.key === '0' ? 0 : undefined;
      if (paso === undefined || document.querySelector('.mesa:not(.m-capa)')) return;
      e.preventDefault();
      cambiarPrefs({ tamano: pasoTamano(prefs().tamano, paso) });
    };
    window.addEventListener('keydown', tecla);
    return () => window.removeEventListener('keydown', tecla);
  }, []);

  useEffect(() => {
    if (!toast) return;
    const h = setTimeout(() => setToast(undefined), 2600);
    return () => clearTimeout(h);
  }, [toast]);

  const estrecha = ancho < 860;
  const oculta = estrecha ? !abiertaEstrecha : barraOcultaAncha(p.barraOculta, barraMesa, conMesa);
  const alternar = () => {
    if (estrecha) return setAbiertaEstrecha((x) => !x);
    const r = alternarBarraAncha(p.barraOculta, barraMesa, conMesa);
    if (r.barraOculta !== p.barraOculta) cambiarPrefs({ barraOculta: r.barraOculta });
    setBarraMesa(r.mesa);
  };

  // Step keys and the sidebar key.
  useEffect(() => {
    const tecla = (e: KeyboardEvent) => {
      if (e.ctrlKey && e.altKey && !e.metaKey && e.key.toLowerCase() === 's') {
        e.preventDefault();
        alternar();
        return;
      }
      if (pantalla.tipo === 'proyecto' && soloPrimario(e) && /^[1-4]$/.test(e.key)) {
        const paso = PASOS[Number(e.key) - 1];
        if (pasosProyecto(pantalla.dir, gestor, !registro.fallo(pantalla.dir)).pasos[paso].puede) {
          e.preventDefault();
          irA({ tipo: 'proyecto', dir: pantalla.dir, paso });
        }
      }
      // Delete the open project, never from a text field nor over the workbench (which has its own keys).
      if (pantalla.tipo === 'proyecto' && soloPrimario(e) && e.key === 'Backspace' && !destinoEditable(e.target) && !confirmacion && !hoja) {
        if (document.querySelector('.mesa:not(.m-capa)')) return;
        e.preventDefault();
        void eliminar(pantalla.dir);
      }
    };
    window.addEventListener('keydown', tecla);
    return () => window.removeEventListener('keydown', tecla);
  });

  // Drops on the window: the wizard and the material step take them in their own zones; elsewhere they open.
  const [encima, setEncima] = useState(false);
  const estadoSoltar = useRef({ base, motor, confirmando: false, pantalla });
  estadoSoltar.current = { base, motor, confirmando: !!confirmacion, pantalla };
  useEffect(() => {
    let quitar: (() => void) | undefined;
    let vivo = true;
    void puerta()
      .escuchar('ventana:soltar', (c) => {
        const d = c as { tipo?: string; rutas?: unknown };
        const e = estadoSoltar.current;
        const pa = e.pantalla;
        const contexto = pa.tipo === 'nuevo' || (pa.tipo === 'proyecto' && pa.paso === 'material') ? 'camaras' : pa.tipo === 'inicio' ? 'inicio' : 'otra';
        const toma = e.base === true && e.motor !== 'incompatible' && e.motor !== 'no-arranca' && !e.confirmando && contexto !== 'camaras';
        if (d.tipo === 'entrar' || d.tipo === 'sobre') setEncima(toma);
        else if (d.tipo === 'salir') setEncima(false);
        else if (d.tipo === 'soltar') {
          setEncima(false);
          const rutas = Array.isArray(d.rutas) ? d.rutas.filter((x): x is string => typeof x === 'string') : [];
          if (toma && rutas.length) void abrirCarpetas(rutas, contexto === 'otra');
        }
      })
      .then((q) => (vivo ? (quitar = q) : q()))
      .catch(() => {});
    return () => {
      vivo = false;
      quitar?.();
    };
  }, [abrirCarpetas]);

  let contenido: ReactNode;
  if (!p.bienvenida) {
    contenido = (
      <>
        <div className="arrastre" />
        <SelectorIdioma elegir={(i) => cambiarPrefs({ idioma: i, bienvenida: true })} />
      </>
    );
  } else if (base === undefined) {
    contenido = <VistaCargando t={t} />;
  } else if (base === false) {
    contenido = <PantallaBase t={t} idioma={idioma} listo={() => setBase(true)} />;
  } else {
    const natural = pantalla.tipo === 'proyecto' ? pasosProyecto(pantalla.dir, gestor, !registro.fallo(pantalla.dir)).natural : 'mesa';
    const pasoActual: Paso | undefined =
      pantalla.tipo === 'proyecto'
        ? pantalla.paso && pasosProyecto(pantalla.dir, gestor, !registro.fallo(pantalla.dir)).pasos[pantalla.paso].puede
          ? pantalla.paso
          : natural
        : undefined;
    const problema = motor === 'incompatible' || motor === 'no-arranca' ? motor : undefined;
    let pantallaVista: ReactNode;
    if (problema && pantalla.tipo !== 'ayuda') {
      pantallaVista = <VistaProblemaMotor t={t} problema={problema} reintentar={() => void comprobarMotor()} informar={(x) => informar(undefined, x)} />;
    } else if (pantalla.tipo === 'inicio')
      pantallaVista = (
        <PantallaInicio t={t} idioma={idioma} p={p} gestor={gestor} acciones={accionesLista} encima={encima} actualizacion={actualizacion} cambiar={(c) => cambiarPrefs(c)} />
      );
    else if (pantalla.tipo === 'nuevo')
      pantallaVista = (
        <PantallaNuevo
          t={t}
          idioma={idioma}
          p={p}
          carpetas={pantalla.carpetas}
          borrador={pantalla.borrador as Partial<Borrador> | undefined}
          enCarpeta={pantalla.enCarpeta}
          intro={pantalla.intro}
          crear={crearProyecto}
          informar={(x) => informar(undefined, x)}
          otra={
            pantalla.otra
              ? {
                  dir: pantalla.otra,
                  volver: () => irA({ tipo: 'proyecto', dir: pantalla.otra!, paso: 'mesa' }),
                  analizar: (b) => aplicarOtra(pantalla.otra!, { ...borradorNuevo(idioma), ...(pantalla.borrador as Partial<Borrador>) }, b),
                }
              : undefined
          }
        />
      );
    else if (pantalla.tipo === 'prefs') pantallaVista = <PantallaPrefs t={t} p={p} />;
    else if (pantalla.tipo === 'ayuda') pantallaVista = <PantallaAyuda t={t} idioma={idioma} inicial={pantalla.inicial} actualizacion={actualizacion} />;
    else pantallaVista = <VistaProyecto t={t} dir={pantalla.dir} paso={pasoActual!} gestor={gestor} idioma={idioma} registro={registro} analisis={accionesAnalisis} discursosHechos={discursosHechos} corte={raizCorte} alMesa={alMesa} disco={disco} />;
    const clave = JSON.stringify(pantalla);
    contenido = (
      <div className={`app${estrecha ? ' estrecha' : ''}${oculta ? ' sin-barra' : ''}`}>
        <div className="arrastre" />
        <button className="alternar-barra icono-boton" onClick={alternar} title={`${oculta ? t.mostrarBarra : t.ocultarBarra} (${textoTeclas('⌃⌘S')})`}>
          ☰
        </button>
        {estrecha && abiertaEstrecha && <div className="velo-barra" onClick={() => setAbiertaEstrecha(false)} />}
        <BarraLateral
          t={t}
          pantalla={pantalla}
          irA={irA}
          informar={() => informar(pantalla.tipo === 'proyecto' ? pantalla.dir : undefined)}
          version={<BotonNuevaVersion c={actualizacion} t={t} />}
          abrir={() => void dialogoAbrir()}
          lista={
            <ListaProyectos
              t={t}
              p={p}
              gestor={gestor}
              abierto={pantalla.tipo === 'proyecto' ? pantalla.dir : undefined}
              acciones={accionesLista}
              recientes={recientes}
              enfocar={enfocar}
              renombrando={renombrando}
            />
          }
        />
        <main
          ref={principal}
          className={conMesa ? 'principal con-mesa' : 'principal'}
          onClick={(e) => {
            const s = sonidoDeClic(e.target);
            if (s) sonar(s);
          }}
        >
          <DialogoActualizacion c={actualizacion} t={t} idioma={idioma} />
          {pantalla.tipo === 'proyecto' && !problema && !conMesa && (
            <div className="proyecto-cab">
              <div className="proyecto-nombre">{gestor.estados.get(pantalla.dir)?.nombre ?? pantalla.dir.split('/').pop()}</div>
              <Recorrido t={t} dir={pantalla.dir} gestor={gestor} paso={pasoActual!} irA={irA} hayMesa={!registro.fallo(pantalla.dir)} />
            </div>
          )}
          <Barrera key={clave} alVolver={() => irA({ tipo: 'inicio' })} proyecto={pantalla.tipo === 'proyecto' ? pantalla.dir : undefined}>
            <Rompible>{pantallaVista}</Rompible>
          </Barrera>
        </main>
      </div>
    );
  }
  return (
    <ContextoTextos.Provider value={t}>
      <ContextoServicios.Provider value={servicios}>
        {contenido}
        {hoja && (
          <HojaAbrir
            t={t}
            h={hoja}
            a={{
              cerrar: () => {
                peticionAbrir.current++;
                setHoja(undefined);
              },
              abrirEse: (dir) => void abrirCarpetas([dir], true),
              crear: (carpetas) => {
                setHoja(undefined);
                irA({ tipo: 'nuevo', carpetas });
              },
              otra: () => void dialogoAbrir(),
              informar: (m) => {
                setHoja(undefined);
                informar(undefined, m);
              },
              actualizar: () => {
                setHoja(undefined);
                irA({ tipo: 'ayuda', inicial: { seccion: 'version', buscar: true }, vez: Date.now() });
              },
            }}
          />
        )}
        {encima && estadoSoltar.current.pantalla.tipo !== 'inicio' && (
          <div className="pista-soltar ver">
            <div className="marco-soltar">
              <span className="circulo" aria-hidden="true">
                ↓
              </span>
              <span>{t.abrir.pista}</span>
              <span className="t3">{t.abrir.pistaSub}</span>
            </div>
          </div>
        )}
        {liberarEn && (
          <DialogoLiberar
            t={t}
            idioma={idioma}
            e={liberarEn}
            huerfanos={(si) => setLiberarEn((x) => x && { ...x, huerfanos: si })}
            cerrar={() => setLiberarEn(undefined)}
            boton={(b) => {
              if (b === 'si') void liberarAhora(liberarEn);
              else {
                setLiberarEn(undefined);
                if (b === 'preparar') prepararVisor(liberarEn.dir);
              }
            }}
          />
        )}
        {confirmacion && <DialogoConfirmar o={confirmacion.o} responder={confirmacion.responder} />}
        <div className={`aviso-app${toast ? ' ver' : ''}`} role="status">
          {toast?.texto}
        </div>
      </ContextoServicios.Provider>
    </ContextoTextos.Provider>
  );
}

/** The root: a crash of the whole tree shows the crash screen, whose button mounts a fresh root. */
export function Raiz() {
  const [vez, setVez] = useState(0);
  return (
    <Barrera key={vez} alVolver={() => setVez((n) => n + 1)}>
      <Aplicacion />
    </Barrera>
  );
}
