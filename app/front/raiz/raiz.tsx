// The application root: the order in which the page gets ready (language, base, engine check, statuses, resumed
// jobs), the screen state and the one choice of what the window shows, inside the providers of the texts and of the
// services. The services, the frame, the project views, the dialogs and the page-wide keys live beside it.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { alCambiarPrefs, cambiarPrefs, prefs, type Prefs } from '../nucleo/preferencias.ts';
import { mensaje } from '../nucleo/shell.ts';
import { ponerInsignia, sumaInsignia } from '../nucleo/notificar.ts';
import { unir } from '../nucleo/rutas.ts';
import { pasosProyecto, type Paso, type Pantalla } from '../nucleo/pasos.ts';
import { medirEspacio, type EntornoAcciones } from '../nucleo/acciones.ts';
import { discursosPorRevisar } from '../nucleo/proyectos.ts';
import { ContextoServicios, type OpcionesConfirmar, type Servicios } from '../nucleo/servicios.ts';
import type { Borrador } from '../nucleo/borrador.ts';
import { borradorNuevo } from '../nucleo/borrador.ts';
import { ContextoIdioma, ContextoTextos } from '../texts/contexto.ts';
import { textosPara } from '../texts/index.ts';
import { PantallaPrefs, aplicarTamano } from '../pantallas/prefs/prefs.tsx';
import { PantallaInicio, ListaProyectos } from '../pantallas/inicio/inicio.tsx';
import { PantallaAyuda } from '../pantallas/ayuda/ayuda.tsx';
import { PantallaBase } from '../pantallas/base/base.tsx';
import { PantallaNuevo } from '../pantallas/nuevo/nuevoVista.tsx';
import { HojaAbrir } from '../pantallas/abrir/abrirVista.tsx';
import type { RaizCorte } from '../pantallas/corte/corteRaiz.tsx';
import { BotonNuevaVersion, DialogoActualizacion } from '../pantallas/actualizacion/actualizacionVista.tsx';
import { crearServicios } from './crearServicios.ts';
import { consultar, ponerResolutor } from './raizApoyo.ts';
import { useArranque } from './arranque.ts';
import { useVigia } from './vigilancia.ts';
import { useAccionesProyecto } from './accionesProyecto.ts';
import { DialogoArchivoEn, DialogoRutaPagina } from './rutaPagina.tsx';
import { useAbrirCarpetas } from './abrir.ts';
import { useLiberar } from './liberar.tsx';
import { useAccionesLista } from './lista.ts';
import { useTeclasPagina, useTeclasPasos, useTeclasTamano } from './teclasPagina.ts';
import { useBarraMenus } from './menuBarra.ts';
import { BarraMenusPagina, EmergentePagina } from './menusPagina.tsx';
import { useSoltarVentana } from './soltar.ts';
import { BarraLateral, Marco, PistaSoltar, useMarco } from './marco.tsx';
import { Barrera, Rompible } from './barrera.tsx';
import { DialogoConfirmar, SelectorIdioma, VistaCargando, VistaProblemaMotor } from './vistas.tsx';
import { CabeceraProyecto, VistaProyecto } from './proyecto.tsx';

function Aplicacion() {
  const [p, setP] = useState<Prefs>(() => prefs());
  useEffect(() => alCambiarPrefs(setP), []);
  const idioma = p.idioma === 'en' ? 'en' : 'es';
  const t = useMemo(() => textosPara(idioma), [idioma]);
  const [pantalla, setPantalla] = useState<Pantalla>({ tipo: 'inicio' });
  const [, setVuelta] = useState(0);
  const [confirmacion, setConfirmacion] = useState<{ o: OpcionesConfirmar; responder: (si: boolean) => void }>();
  const [toast, setToast] = useState<{ texto: string; n: number }>();
  const marco = useMarco(p.barraOculta);
  const { alMesa, conMesa, cerrarEstrecha } = marco;
  const principal = useRef<HTMLElement>(null);
  const medir = useRef<(dir: string) => void>(undefined);
  const sinLugar = useRef<(dir: string, s: Record<string, unknown>) => void>(undefined);
  const pantallaActual = useRef<Pantalla>(pantalla);
  pantallaActual.current = pantalla;
  const textosActuales = useRef(t);
  textosActuales.current = t;
  const avisar = useCallback((texto: string) => setToast((x) => ({ texto, n: (x?.n ?? 0) + 1 })), []);

  // The services, once per page: the jobs, the media planner, the change queues with their workbench models, the
  // update offer.
  const [raiz] = useState(() =>
    crearServicios({
      enPantalla: () => (pantallaActual.current.tipo === 'proyecto' ? pantallaActual.current.dir : undefined),
      medirEspacio: (dir) => medir.current?.(dir),
      sinLugar: (dir, s) => sinLugar.current?.(dir, s),
      soltarPaso: (dir) => setPantalla((x) => (x.tipo === 'proyecto' && x.dir === dir ? { tipo: 'proyecto', dir } : x)),
      avisar,
      textos: () => textosActuales.current,
    }),
  );
  const { gestor, actualizacion, registro, planificador, cola } = raiz;
  useEffect(() => gestor.alCambiar(() => setVuelta((n) => n + 1)), [gestor]);
  useEffect(() => actualizacion.alCambiar(() => setVuelta((n) => n + 1)), [actualizacion]);
  useEffect(() => actualizacion.programar(), [actualizacion]);
  useEffect(() => raiz.podar(p.proyectos), [p.proyectos, raiz]);
  // The launcher badge: the speeches to review over the listed projects, sent whenever the sum changes.
  useEffect(() => {
    const de = (dir: string) => {
      const n = gestor.estados.get(dir)?.discursos_pendientes;
      return discursosPorRevisar(registro.get(dir)?.datos.discursos) ?? (typeof n === 'number' ? n : undefined);
    };
    ponerInsignia(sumaInsignia(p.proyectos.map(de)));
  });

  const disco = useVigia(t, pantalla.tipo === 'proyecto' ? pantalla.dir : undefined, gestor, registro);

  const irA = useCallback(
    (nueva: Pantalla) => {
      setPantalla(nueva);
      pantallaActual.current = nueva;
      planificador.soloDe(nueva.tipo === 'proyecto' ? nueva.dir : undefined);
      cerrarEstrecha();
      principal.current?.scrollTo?.(0, 0);
      for (const dir of [...gestor.refrescoPendiente]) void gestor.refrescarEstado(dir);
      gestor.refrescoPendiente.clear();
      if (nueva.tipo === 'proyecto') {
        ponerResolutor((ruta) => (ruta.startsWith('/') ? ruta : unir(nueva.dir, ruta)));
      }
    },
    [gestor, planificador, cerrarEstrecha],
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
      cerrarProyecto: (dir) => raiz.cerrarCola(dir),
    }),
    [gestor, confirmar, raiz],
  );
  medir.current = (dir) => void medirEspacio(acciones, dir);

  const proyecto = useAccionesProyecto({ gestor, registro, cola, acciones, irA, informar, textosActuales });
  const { reanalizar, eliminar } = proyecto;
  reanalizarRef.current = reanalizar;
  const servicios = useMemo<Servicios>(
    () => ({ confirmar, avisar, irA, informar, gestor, actualizacion, cola, acciones, reanalizar }),
    [confirmar, avisar, irA, informar, gestor, actualizacion, cola, acciones, reanalizar],
  );

  const abrir = useAbrirCarpetas({ gestor, irA, avisar, informar, textosActuales });
  const { hoja, dialogoAbrir, abrirCarpetas } = abrir;
  const liberar = useLiberar({ gestor, acciones, avisar, planificador, textosActuales });
  sinLugar.current = liberar.sinLugar;
  const raizCorte = useMemo<RaizCorte>(
    () => ({
      eliminar: (dir) => void eliminar(dir),
      entradaEspacio: liberar.entradaEspacio,
      abrirLiberar: (dir) => void liberar.abrirLiberar(dir),
      medir: (dir) => medirEspacio(acciones, dir),
    }),
    [eliminar, liberar.entradaEspacio, liberar.abrirLiberar, acciones],
  );
  const { accionesLista, renombrando } = useAccionesLista({ gestor, registro, acciones, irA, eliminar, entradaEspacio: liberar.entradaEspacio, dialogoAbrir, textosActuales });

  useTeclasPagina(marco.setAncho);
  const { base, setBase, motor, comprobarMotor } = useArranque(gestor);
  useEffect(() => {
    void aplicarTamano(p.tamano);
  }, [p.tamano]);
  useBarraMenus({ t, idioma, base, motor, confirmando: !!confirmacion, pantalla, irA, informar, actualizacion, dialogoAbrir });
  useTeclasTamano();

  useEffect(() => {
    if (!toast) return;
    const h = setTimeout(() => setToast(undefined), 2600);
    return () => clearTimeout(h);
  }, [toast]);

  useTeclasPasos({ pantalla, gestor, registro, irA, alternar: marco.alternar, eliminar, ocupada: !!confirmacion || !!hoja });
  const encima = useSoltarVentana({ base, motor, confirmando: !!confirmacion, pantalla, abrirCarpetas });

  let contenido: ReactNode;
  if (!p.bienvenida) {
    contenido = (
      <>
        <div className="arrastre" />
        <SelectorIdioma elegir={(i) => cambiarPrefs({ idioma: i, bienvenida: true })} />
      </>
    );
  } else if (base === undefined) {
    contenido = <VistaCargando />;
  } else if (base === false) {
    contenido = <PantallaBase listo={() => setBase(true)} />;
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
      pantallaVista = <VistaProblemaMotor problema={problema} reintentar={() => void comprobarMotor()} informar={(x) => informar(undefined, x)} />;
    } else if (pantalla.tipo === 'inicio')
      pantallaVista = <PantallaInicio p={p} acciones={accionesLista} encima={encima} cambiar={(c) => cambiarPrefs(c)} />;
    else if (pantalla.tipo === 'nuevo')
      pantallaVista = (
        <PantallaNuevo
          p={p}
          carpetas={pantalla.carpetas}
          borrador={pantalla.borrador as Partial<Borrador> | undefined}
          enCarpeta={pantalla.enCarpeta}
          intro={pantalla.intro}
          crear={proyecto.crearProyecto}
          otra={
            pantalla.otra
              ? {
                  dir: pantalla.otra,
                  volver: () => irA({ tipo: 'proyecto', dir: pantalla.otra!, paso: 'mesa' }),
                  analizar: (b) => proyecto.aplicarOtra(pantalla.otra!, { ...borradorNuevo(idioma), ...(pantalla.borrador as Partial<Borrador>) }, b),
                }
              : undefined
          }
        />
      );
    else if (pantalla.tipo === 'prefs') pantallaVista = <PantallaPrefs p={p} />;
    else if (pantalla.tipo === 'ayuda') pantallaVista = <PantallaAyuda inicial={pantalla.inicial} />;
    else
      pantallaVista = (
        <VistaProyecto dir={pantalla.dir} paso={pasoActual!} registro={registro} analisis={proyecto.accionesAnalisis} discursosHechos={proyecto.discursosHechos} corte={raizCorte} alMesa={alMesa} disco={disco} />
      );
    const clave = JSON.stringify(pantalla);
    contenido = (
      <Marco
        m={marco}
        principal={principal}
        barra={
          <BarraLateral
            pantalla={pantalla}
            informar={() => informar(pantalla.tipo === 'proyecto' ? pantalla.dir : undefined)}
            version={<BotonNuevaVersion c={actualizacion} />}
            abrir={() => void dialogoAbrir()}
            lista={
              <ListaProyectos
                p={p}
                abierto={pantalla.tipo === 'proyecto' ? pantalla.dir : undefined}
                acciones={accionesLista}
                recientes={abrir.recientes}
                enfocar={abrir.enfocar}
                renombrando={renombrando}
              />
            }
          />
        }
      >
        <DialogoActualizacion c={actualizacion} />
        {pantalla.tipo === 'proyecto' && !problema && !conMesa && <CabeceraProyecto dir={pantalla.dir} paso={pasoActual!} hayMesa={!registro.fallo(pantalla.dir)} />}
        <Barrera key={clave} alVolver={() => irA({ tipo: 'inicio' })} proyecto={pantalla.tipo === 'proyecto' ? pantalla.dir : undefined}>
          <Rompible>{pantallaVista}</Rompible>
        </Barrera>
      </Marco>
    );
  }
  return (
    <ContextoTextos.Provider value={t}>
      <ContextoIdioma.Provider value={idioma}>
        <ContextoServicios.Provider value={servicios}>
          <BarraMenusPagina />
          {contenido}
          {hoja && <HojaAbrir h={hoja} a={abrir.accionesHoja} />}
          {encima && pantalla.tipo !== 'inicio' && <PistaSoltar />}
          {liberar.dialogo}
          {confirmacion && <DialogoConfirmar o={confirmacion.o} responder={confirmacion.responder} />}
          <DialogoRutaPagina />
          <DialogoArchivoEn />
          <div className={`aviso-app${toast ? ' ver' : ''}`} role="status">
            {toast?.texto}
          </div>
          <EmergentePagina />
        </ContextoServicios.Provider>
      </ContextoIdioma.Provider>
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
