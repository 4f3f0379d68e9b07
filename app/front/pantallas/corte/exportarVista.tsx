// The export dialog: the program, the sequences and their frame rate; before sending, the footage reachable, the
// workbench's last changes settled and no possible speech left unreviewed; then `enviar` and its outcome.
import { useCallback, useEffect, useRef, useState } from 'react';
import { abrirConector, conectorInstalado, consultar, consultarConExtras, existenRutas, type EventoMotor } from '../../nucleo/puente.ts';
import { revelar } from '../../nucleo/shell.ts';
import { sonar } from '../../nucleo/sonidos.ts';
import { plataforma } from '../../nucleo/teclas.ts';
import { cartelSinDisco, revisar, type Revision } from '../../nucleo/vigia.ts';
import { leer, textoTeclas, type Textos } from '../../texts/index.ts';
import type { Idioma } from '../../texts/formatos.ts';
import type { ColaCambios } from '../../nucleo/cola.ts';
import type { EstadoProyecto } from '../../nucleo/trabajos.ts';
import type { ModeloMesa } from '../../workbench/modelo.ts';
import { sinDecidir } from '../../workbench/discursos.ts';
import { textoTiempo } from '../../workbench/tiempo.ts';
import { DialogoInforme } from '../../comun/informeVista.tsx';
import {
  avisoAsentar,
  avisoEnvio,
  guardarDestino,
  leerDestino,
  letrasOcultas,
  nombreDestino,
  notaMezcla,
  notaReemplazo,
  dejaEnviado,
  respuestaDe,
  resultadoEnvio,
  rutasDelEnvio,
  SECUENCIAS,
  textoEnviar,
  textoNota,
  type AvisoEnvio,
  type BotonAviso,
  type Destino,
  type RespuestaEnvio,
  type ResultadoEnvio,
  type Secuencia,
} from './exportar.ts';
import { usePrevistas } from './previstas.ts';
import { useIdioma, useTextos } from '../../texts/contexto.ts';

/** The view names when the workbench's own are not in the catalogue. */
const NOMBRES: Record<Idioma, Record<Secuencia, string>> = {
  es: { completa: 'Completa', seleccionados: 'Seleccionados', rechazados: 'Rechazados', cambios: 'Mis cambios' },
  en: { completa: 'Full', seleccionados: 'Selects', rechazados: 'Rejected', cambios: 'My changes' },
};

function nombreVista(t: Textos, idioma: Idioma, s: Secuencia): { nom: string; sub: string } {
  const nom = leer(t, `mesa.pantalla.vistas.${s}.nom`);
  const sub = leer(t, `mesa.pantalla.vistas.${s}.sub`);
  return { nom: typeof nom === 'string' ? nom : NOMBRES[idioma][s], sub: typeof sub === 'string' ? sub : '' };
}

export interface PropsExportar {
  dir: string;
  estado: EstadoProyecto;
  modelo?: ModeloMesa;
  cola?: ColaCambios;
  ultimo?: { comando?: string; fin?: string };
  enviadoAntes: boolean;
  cambiadoDesde: boolean;
  ahorro?: { material: string; mesa: string; ahorro: string };
  oferta?: { texto: string; boton: string; accion: () => void };
  enviado: (importado: boolean) => void;
  volver: () => void;
  irInicio: () => void;
  informar: (texto: string) => void;
  armar: () => void;
  revisarDiscursos: () => void;
}

interface Hechos {
  sumados: boolean;
  xml?: string;
  secuencia?: string;
  fueron?: string[];
  script?: string;
}

interface Disco {
  clips: Revision;
  mic?: Revision;
  sumados: boolean;
  repetido: boolean;
  todavia: boolean;
}

export function DialogoExportar(p: PropsExportar) {
  const [t, idioma] = [useTextos(), useIdioma()];
  const { dir, estado, modelo, cola } = p;
  const tx = t.mesa.exportar;
  const [destino, setDestino] = useState<Destino>(leerDestino);
  const [elegidas, setElegidas] = useState<Set<Secuencia>>(() => new Set(['completa', 'seleccionados', 'rechazados']));
  const [envio, setEnvio] = useState<'idle' | 'enviando' | 'ok'>('idle');
  const [trabajo, setTrabajo] = useState<'buscando' | 'confirmando'>();
  const [resultado, setResultado] = useState<ResultadoEnvio>();
  const [conector, setConector] = useState(true);
  const [hechos, setHechos] = useState<Hechos>();
  const [nota, setNota] = useState<string>();
  const [nada, setNada] = useState(false);
  const [asentar, setAsentar] = useState({ fallo: false, retenido: false, corriendo: false, reintentoBien: false, reintentoFallo: false });
  const [pend, setPend] = useState(() => (modelo ? sinDecidir(modelo) : 0));
  const [disco, setDisco] = useState<Disco>();
  const [guia, setGuia] = useState(false);
  const [informe, setInforme] = useState(false);
  const [vuelta, setVuelta] = useState(0);
  const abierto = useRef(true);
  useEffect(
    () => () => {
      abierto.current = false;
    },
    [],
  );
  useEffect(() => {
    void conectorInstalado()
      .then((c) => abierto.current && setConector(c))
      .catch(() => {});
  }, []);

  const { previstas, filas, fpsOpciones, fps, setFps } = usePrevistas({ modelo, duracion: estado.duracion_s, dir, destino, idioma, cola, vuelta, abierto });
  const ids = filas.map((s) => s.id);
  const elegidasVisibles = SECUENCIAS.filter((s) => ids.includes(s) && elegidas.has(s));
  const cuantas = previstas ? previstas.filter((x) => elegidasVisibles.includes(x.eleccion)).length : elegidasVisibles.length;
  const programa = nombreDestino(t, destino);
  const sumadosSinEnviar = typeof estado.rescates_sin_enviar === 'number' ? estado.rescates_sin_enviar : 0;
  const ocupado = envio === 'enviando' || asentar.corriendo || !!trabajo;

  const armarFallido = p.ultimo?.comando === 'armar' && p.ultimo.fin === 'error';
  const aviso = avisoAsentar(t, { fallo: asentar.fallo, retenido: asentar.retenido, armarFallido, reintentoBien: asentar.reintentoBien, reintentoFallo: asentar.reintentoFallo });
  const bloque: AvisoEnvio | undefined = resultado && avisoEnvio(resultado, conector, t);
  const bloqueRef = useRef<HTMLDivElement>(null); // a finished export shows where the user looks, with its sound
  useEffect(() => {
    if (bloque) sonar(bloque.alerta ? 'error' : 'listo');
    bloqueRef.current?.scrollIntoView?.({ block: 'center' }); // at its nearest edge it lay under the sticky buttons
  }, [resultado]); // eslint-disable-line react-hooks/exhaustive-deps

  const piezas = useCallback(() => {
    if (!modelo) return [];
    return modelo.datos.planos.map((x) => ({ a: x.a, dentro: modelo.dec.el.get(x.id) === true, aMano: modelo.manual.has(x.id) || !!x.fijado, provisorio: !!x.provisorio }));
  }, [modelo]);

  const comprobar = useCallback(
    async (sumados: boolean, repetido: boolean): Promise<boolean> => {
      if (!modelo) return true;
      setTrabajo('buscando');
      try {
        const rutas = rutasDelEnvio(modelo.datos.archivos, piezas(), new Set(elegidasVisibles), sumados);
        const carpetaMic = modelo.datos.microfonos.length > 0 ? modelo.datos.mic?.carpeta : undefined;
        const clips = await revisar(rutas, existenRutas);
        const mic = carpetaMic ? await revisar([carpetaMic], existenRutas) : undefined;
        if (!abierto.current) return false;
        const faltan = clips.ausentes.length > 0 || (mic?.ausentes.length ?? 0) > 0;
        if (!faltan) {
          setDisco(undefined);
          return true;
        }
        sonar('error');
        setDisco({ clips, mic, sumados, repetido, todavia: repetido });
        return false;
      } finally {
        if (abierto.current) setTrabajo(undefined);
      }
    },
    [modelo, piezas, elegidasVisibles],
  );

  const enviar = useCallback(
    async (sumados: boolean, sinComprobar = false) => {
      if (ocupado || (!sumados && elegidasVisibles.length === 0)) return;
      if (!sinComprobar && !(await comprobar(sumados, false))) return;
      if (cola?.pendiente() || modelo?.ui.porAsentar) {
        setTrabajo('confirmando');
        await (modelo?.ui.porAsentar ?? Promise.resolve()).then(() => cola?.esperar());
        if (!abierto.current) return;
        setTrabajo(undefined);
        if (modelo?.ui.sinAsentar && !modelo.ui.retenido) {
          setAsentar((a) => ({ ...a, fallo: true, retenido: false }));
          sonar('error');
          return;
        }
      }
      sonar('enviar');
      setEnvio('enviando');
      setResultado(undefined);
      setNada(false);
      setNota(undefined);
      const base = ['enviar', '--proyecto', dir, '--editor', destino, '--interfaz', idioma];
      let r: RespuestaEnvio;
      try {
        let ans: EventoMotor | undefined;
        if (sumados) ans = await consultar([...base, '--solo-sumados']);
        else {
          const extras = [...(modelo || previstas ? ['--secuencias', elegidasVisibles.join(',')] : []), ...(fps ? ['--fps', String(fps)] : [])];
          ans = await consultarConExtras(base, extras);
        }
        r = ans;
      } catch (e) {
        r = respuestaDe(e, idioma);
      }
      if (!abierto.current) return;
      const res = resultadoEnvio(r, t);
      const o = (r ?? {}) as Record<string, unknown>;
      if ('importado' in o) {
        setHechos({
          sumados,
          xml: typeof o.xml === 'string' ? o.xml : undefined,
          secuencia: typeof o.secuencia === 'string' ? o.secuencia : undefined,
          fueron: Array.isArray(o.secuencias) ? o.secuencias.filter((x): x is string => typeof x === 'string') : undefined,
          script: typeof o.script === 'string' ? o.script : undefined,
        });
      } else setHechos({ sumados });
      setResultado(res);
      setNada(res.tipo === 'nada');
      if (res.tipo === 'pendiente' && res.espera === 'menu') setGuia(true);
      setEnvio(res.tipo === 'importado' ? 'ok' : 'idle');
      if (dejaEnviado(res)) p.enviado(res.tipo === 'importado');
    },
    [ocupado, elegidasVisibles, comprobar, cola, modelo, previstas, dir, destino, fps, idioma, t, p],
  );

  const reintentarAsentar = useCallback(async () => {
    if (!modelo || !cola || asentar.corriendo) return;
    setAsentar((a) => ({ ...a, corriendo: true }));
    cola.ajustes({ ...modelo.aj });
    try {
      await cola.asentar();
      modelo.ui.sinAsentar = false;
      modelo.ui.retenido = false;
      if (abierto.current) {
        setAsentar({ fallo: false, retenido: false, corriendo: false, reintentoBien: true, reintentoFallo: false });
        setVuelta((v) => v + 1);
      }
    } catch (e) {
      const retenido = e instanceof Error && e.message === 'retenido';
      modelo.ui.sinAsentar = true;
      modelo.ui.retenido = retenido;
      sonar('error');
      if (abierto.current) setAsentar({ fallo: true, retenido, corriendo: false, reintentoBien: false, reintentoFallo: true });
    }
    modelo.avisar();
  }, [modelo, cola, asentar.corriendo]);

  const errorNota = useCallback(
    (e: unknown) => {
      sonar('error');
      setNota(textoNota(e, idioma));
    },
    [idioma],
  );

  const revelarXml = useCallback(async () => {
    try {
      let xml = hechos?.xml;
      if (!xml) {
        const r = await consultar(['enviar', '--proyecto', dir, '--editor', 'otro']);
        xml = typeof r?.xml === 'string' ? r.xml : undefined;
      }
      if (!xml) throw new Error(tx.sinRespuesta);
      await revelar(xml);
    } catch (e) {
      if (abierto.current) errorNota(e);
    }
  }, [hechos, dir, tx.sinRespuesta, errorNota]);

  const boton = (b: BotonAviso, informeTexto?: string) => {
    const accion: Record<BotonAviso, [string, () => void]> = {
      mostrar: [tx.mostrarXml, () => void revelarXml()],
      reintentar: [tx.reintentar, () => void enviar(!!hechos?.sumados)],
      informar: [t.ayuda.informar, () => p.informar(informeTexto ?? '')],
      armar: [tx.armar, p.armar],
      abrirResolve: [
        tx.abrirResolve,
        () =>
          void consultar(['abrir-resolve']).catch((e) => {
            if (abierto.current) errorNota(e);
          }),
      ],
    };
    const [texto, f] = accion[b];
    return (
      <button key={b} className={`boton ${b === 'reintentar' || b === 'armar' ? 'oro' : 'gris'} chico`} data-boton={b} onClick={f}>
        {texto}
      </button>
    );
  };

  const cerrarDialogo = useCallback(() => {
    if (envio === 'enviando') return;
    p.volver();
  }, [envio, p]);

  // Escape backs out of the footage screen, else leaves; the primary modifier with Enter does the screen's action.
  useEffect(() => {
    const tecla = (e: KeyboardEvent) => {
      if (informe) return;
      if (e.key === 'Escape') {
        e.preventDefault();
        if (disco) setDisco(undefined);
        else cerrarDialogo();
      } else if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
        e.preventDefault();
        if (pend > 0) {
          p.revisarDiscursos();
        } else if (disco) void comprobar(disco.sumados, true).then((ok) => ok && void enviar(disco.sumados, true));
        else if (envio !== 'ok') void enviar(false);
      }
    };
    window.addEventListener('keydown', tecla);
    return () => window.removeEventListener('keydown', tecla);
  }, [informe, disco, pend, envio, cerrarDialogo, comprobar, enviar, p]);

  const cambiarDestino = (d: Destino) => {
    if (envio === 'enviando') return;
    setDestino(d);
    guardarDestino(d);
    setResultado(undefined);
    setGuia(false);
  };

  let cuerpo;
  if (envio === 'ok') {
    cuerpo = (
      <div className="enviado">
        <svg className="sello" viewBox="0 0 64 64" aria-hidden="true">
          <circle className="circulo-sello" cx="32" cy="32" r="29" pathLength="1" />
          <path className="tick" d="M20 33 l8 8 l16 -18" pathLength="1" />
        </svg>
        <h2 className="titulo-enviado">{t.enviadoPremiere}</h2>
        <div className="texto-enviado t2">
          {hechos?.sumados ? (
            <p>{t.mandasteSumados(hechos.secuencia)}</p>
          ) : (
            <>
              <p>{t.enviadoDonde(estado.nombre ?? '')}</p>
              <p>{hechos?.fueron?.length ? tx.fueron(hechos.fueron.join(', ')) : tx.soloSeleccionados}</p>
            </>
          )}
          {p.ahorro && (
            <p className="t3" title={t.ahorroTip}>
              {t.ahorro(p.ahorro.material, p.ahorro.mesa, p.ahorro.ahorro)}
            </p>
          )}
          {resultado?.tipo === 'importado' && resultado.reemplazado && <p className="aviso-nota">{tx.reemplazo(resultado.reemplazado)}</p>}
          {nota && (
            <p className="aviso-nota" role="alert">
              {nota}
            </p>
          )}
        </div>
        <div className="fila-botones">
          <button className="boton gris" onClick={() => void revelarXml()}>
            {t.mostrarFinder}
          </button>
          <button className="boton oro" onClick={p.irInicio}>
            {t.volverInicio}
          </button>
          {p.oferta && (
            <>
              <span className="t3">{p.oferta.texto}</span>
              <button className="boton leve" onClick={p.oferta.accion}>
                {p.oferta.boton}
              </button>
            </>
          )}
        </div>
      </div>
    );
  } else if (pend > 0) {
    cuerpo = (
      <div className="export-pendientes">
        <h2>{tx.pendTitulo(pend)}</h2>
        <p className="t2">{tx.pendCuerpo}</p>
        <div className="botones">
          <button className="boton gris" onClick={() => setPend(0)}>
            {tx.pendExportar}
          </button>
          <button className="boton oro" autoFocus onClick={p.revisarDiscursos}>
            {tx.pendRevisar}
          </button>
        </div>
      </div>
    );
  } else if (disco) {
    const faltanClips = disco.clips.ausentes.length;
    const faltaMic = (disco.mic?.ausentes.length ?? 0) > 0;
    const cartel = cartelSinDisco(disco.clips, t);
    let lineaMic: string | undefined;
    if (faltaMic && disco.mic) {
      const g = disco.mic.faltan[0];
      if (g?.conectado) lineaMic = tx.disco.micMovida;
      else if (!disco.clips.faltan.some((x) => !x.conectado && x.disco === g?.disco)) lineaMic = `${t.sinDisco.uno(g?.disco ?? '')}.`;
    }
    cuerpo = (
      <div className="export-disco">
        <h2>{tx.disco.titulo(faltanClips, faltaMic)}</h2>
        {cartel && <p className="t2">{cartel.titulo}</p>}
        {lineaMic && <p className="t2">{lineaMic}</p>}
        <p className="t3">{tx.disco.offline(programa)}</p>
        {disco.todavia && (
          <p className="aviso-nota" role="alert">
            {tx.disco.todavia}
          </p>
        )}
        <div className="botones">
          <button className="boton gris" onClick={() => void enviar(disco.sumados, true).then(() => abierto.current && setDisco(undefined))}>
            {tx.disco.igual}
          </button>
          <button
            className="boton oro"
            autoFocus
            disabled={trabajo === 'buscando'}
            onClick={() => void comprobar(disco.sumados, true).then((ok) => ok && void enviar(disco.sumados, true))}
          >
            {trabajo === 'buscando' ? tx.disco.buscando : tx.disco.reintentar}
          </button>
        </div>
      </div>
    );
  } else {
    const faltan = modelo ? modelo.datos.archivos.filter((a) => a.estado === 'falta').length : 0;
    const linea = nada
      ? sumadosSinEnviar > 0
        ? t.actualizaAntes
        : t.sinNuevos
      : destino === 'resolve'
        ? tx.ayudaResolve
        : conector
          ? t.premiereAbierto
          : tx.sinConector;
    const reemplazo = notaReemplazo(resultado, destino, conector, t);
    cuerpo = (
      <div className="export-form">
        <h2 id="exportar-titulo">{tx.titulo}</h2>
        <div className="rotulo">{tx.programa}</div>
        <div className="export-destinos" role="radiogroup" aria-label={tx.programa}>
          {tx.destinos.map((d) => (
            <button
              key={d.k}
              role="radio"
              aria-checked={destino === d.k}
              className={`opcion${destino === d.k ? ' on' : ''}`}
              disabled={d.pronto}
              onClick={() => (d.k === 'premiere' || d.k === 'resolve') && cambiarDestino(d.k)}
            >
              <span className="radio" />
              <span>
                <b>{d.nom}</b> {d.pronto && <span className="chip">{tx.pronto}</span>}
                <span className="t3 bloque">{d.sub}</span>
              </span>
            </button>
          ))}
        </div>
        <div className="rotulo">{tx.secuencias}</div>
        <div className="export-secuencias">
          {filas.map((s) => {
            const v = nombreVista(t, idioma, s.id);
            return (
              <label key={s.id} className="export-secuencia" data-eleccion={s.id}>
                <input
                  type="checkbox"
                  checked={elegidas.has(s.id)}
                  disabled={ocupado}
                  onChange={(e) =>
                    setElegidas((x) => {
                      const n = new Set(x);
                      if (e.target.checked) n.add(s.id);
                      else n.delete(s.id);
                      return n;
                    })
                  }
                />
                {s.secuencias ? (
                  <span className="crece">
                    {s.secuencias.map((x) => (
                      <span key={x.nombre} className="export-escrita" data-secuencia={x.nombre}>
                        <span className="crece">{x.nombre}</span>
                        <span className="t3 numeros">{textoTiempo(x.segundos)}</span>
                      </span>
                    ))}
                    {v.sub && <span className="t3 bloque">{v.sub}</span>}
                  </span>
                ) : (
                  <>
                    <span className="crece">
                      {v.nom}
                      {v.sub && <span className="t3 bloque">{v.sub}</span>}
                    </span>
                    <span className="t3 numeros">{textoTiempo(s.dur)}</span>
                  </>
                )}
              </label>
            );
          })}
        </div>
        {fpsOpciones.length > 0 && (
          <>
            <div className="rotulo">{tx.fpsTitulo}</div>
            <div className="export-fps" role="radiogroup" aria-label={tx.fpsTitulo}>
              {fpsOpciones.map((o) => (
                <button key={o.fps} role="radio" aria-checked={fps === o.fps} className={`chip${fps === o.fps ? ' on' : ''}`} onClick={() => setFps(o.fps)}>
                  {tx.cuadros(o.fps)} · {tx.clips(o.clips)}
                  {o.recomendada && ` · ${tx.recomendada}`}
                </button>
              ))}
            </div>
            {notaMezcla(t, fpsOpciones, fps || undefined) && <p className="t3 export-fps-nota">{notaMezcla(t, fpsOpciones, fps || undefined)}</p>}
          </>
        )}
        {faltan > 0 && <p className="aviso-nota">{tx.desconectados(faltan)}</p>}
        {modelo && modelo.ocultas.size > 0 && <p className="t3">{tx.ocultas(letrasOcultas(modelo.ocultas))}</p>}
        {(p.enviadoAntes || p.cambiadoDesde) && <p className="t3">{tx.nuevaVersion}</p>}
        {aviso && (
          <div className="aviso-nota" role="alert">
            <p>{aviso.texto}</p>
            {aviso.reintentar && (
              <button className="boton gris chico" disabled={asentar.corriendo} onClick={() => void reintentarAsentar()}>
                {asentar.corriendo ? tx.reintentando : tx.reintentar}
              </button>
            )}
          </div>
        )}
        {bloque ? (
          <div ref={bloqueRef} className={`export-aviso${bloque.alerta ? ' alerta' : ''}${bloque.exito ? ' exito' : ''}`} role={bloque.alerta ? 'alert' : 'status'}>
            {bloque.titulo && <b>{bloque.exito ? `✓ ${bloque.titulo}` : bloque.titulo}</b>}
            <div className="export-aviso-texto">
              <p>{bloque.texto}</p>
              {bloque.accion && <p className="t3">{bloque.accion}</p>}
            </div>
            {bloque.botones.length > 0 && <div className="fila-botones">{bloque.botones.map((b) => boton(b, bloque.informe))}</div>}
          </div>
        ) : (
          <p className="t3 export-linea">{linea}</p>
        )}
        {destino === 'premiere' && !conector && plataforma() !== 'linux' && (
          <button className="boton leve chico" onClick={() => void abrirConector().catch(() => {})}>
            {tx.instalarConector}
          </button>
        )}
        {destino === 'resolve' &&
          (guia ? (
            <div className="export-guia tarjeta">
              <b>{tx.guia.titulo}</b>
              {!resultado && <p className="t3">{tx.guia.intro}</p>}
              <ol>
                {tx.guia.pasos(estado.nombre ?? '').map((x, i) => (
                  <li key={i}>{x}</li>
                ))}
              </ol>
              <div className="fila-botones">
                {hechos?.script && (
                  <button className="boton gris chico" onClick={() => void revelar(hechos.script!).catch(errorNota)}>
                    {tx.mostrarScript}
                  </button>
                )}
                <button className="boton leve chico" onClick={() => setGuia(false)}>
                  {tx.ocultarGuia}
                </button>
              </div>
            </div>
          ) : (
            <button className="boton leve chico" onClick={() => setGuia(true)}>
              {tx.como}
            </button>
          ))}
        {reemplazo && <p className="aviso-nota">{reemplazo}</p>}
        {nota && (
          <p className="aviso-nota" role="alert">
            {nota}
          </p>
        )}
        <button className="boton leve chico enlace-informe" onClick={() => setInforme(true)}>
          {t.informe.enExportar}
        </button>
        <div className="botones">
          {(p.enviadoAntes || p.cambiadoDesde) && sumadosSinEnviar > 0 && (
            <button className="boton gris" disabled={ocupado} onClick={() => void enviar(true)}>
              {t.soloSumaste(sumadosSinEnviar)}
            </button>
          )}
          <button className="boton gris" onClick={cerrarDialogo}>
            {tx.cancelar}
          </button>
          <button className="boton oro enviar" disabled={ocupado || elegidasVisibles.length === 0} onClick={() => void enviar(false)}>
            {textoEnviar(t, trabajo ?? (envio === 'enviando' ? 'enviando' : undefined), cuantas, programa)}
            <span className="atajo">{textoTeclas('⌘↩')}</span>
          </button>
        </div>
      </div>
    );
  }
  return (
    <div className="velo-modal" onMouseDown={(e) => e.target === e.currentTarget && cerrarDialogo()}>
      <div className="modal modal-exportar" role="dialog" aria-modal="true" aria-labelledby="exportar-titulo">
        {cuerpo}
      </div>
      {informe && <DialogoInforme dir={dir} cerrar={() => setInforme(false)} />}
    </div>
  );
}
