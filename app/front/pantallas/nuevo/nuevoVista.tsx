// The new-project wizard: dropped material sorted into cameras and microphones, the questions that shape the
// analysis, a live summary with the footage and the estimate, and "Analyze", which creates the project and hands
// it to the root.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { carpetaEscribible, consultar, consultarConExtras, ErrorEvento, existenRutas, type EventoMotor } from '../../nucleo/puente.ts';
import { puerta, elegirCarpetas } from '../../nucleo/shell.ts';
import { cambiarPrefs, prefs, type Prefs } from '../../nucleo/preferencias.ts';
import { dobleEn, porCodigo, textoRango, textoTeclas } from '../../texts/index.ts';
import { textoDuracion, type Idioma } from '../../texts/formatos.ts';
import { enTarjeta, ultimoComponente } from '../../nucleo/rutas.ts';
import { soloPrimario } from '../../nucleo/teclas.ts';
import {
  candidatasCarpeta,
  descripcionCamara,
  esDron,
  estimarMinutos,
  fuenteAudio,
  nombreSugerido,
  nombreUnico,
  asentarNombreCamara,
  repartirSoltado,
  type GrupoMicro,
} from '../../nucleo/soltado.ts';
import { borradorNuevo, type Borrador } from '../../nucleo/borrador.ts';
import { cargarPerfiles, comandoNuevoProyecto } from '../../workbench/perfiles.ts';
import { TarjetaCamara } from '../../comun/tarjetaCamara.tsx';
import { CampoRuta } from '../../comun/campoRuta.tsx';
import { TarjetaMicrofonos, useCuentaAudio } from '../../comun/tarjetaMicrofonos.tsx';
import { useSoltarEnVentana } from '../../comun/soltarVentana.ts';
import { argumentosCrear, carpetasVacias, esDiscoEntero, indiceHora, nuevoToken, soloFotos, tiposDeMedio, type Banner, type CreadoNuevo, type Inspeccion } from './nuevo.ts';
import { AjustesNuevo } from './ajustesNuevo.tsx';
import { useMedidas } from './medidas.ts';
import { useRecorridoIntro } from './recorridoIntro.ts';
import { useServicios } from '../../nucleo/servicios.ts';
import { useIdioma, useTextos } from '../../texts/contexto.ts';

export function PantallaNuevo(props: {
  p: Prefs;
  carpetas?: string[];
  borrador?: Partial<Borrador>;
  enCarpeta?: string;
  /** Opened for the introduction: the tour shows at once, seen or not. */
  intro?: boolean;
  crear: (c: CreadoNuevo) => void;
  /** Re-analysis of an existing project: back to its workbench, or its new record to apply. */
  otra?: { dir: string; volver: () => void; analizar: (b: Borrador) => Promise<unknown> };
}) {
  const t = useTextos();
  const idioma = useIdioma();
  const { informar } = useServicios();
  const { p } = props;
  const { abrirRecorrido, cerrarRecorrido } = useRecorridoIntro(idioma, props.intro);
  const inicio = useMemo(() => ({ ...borradorNuevo(idioma), ...(props.borrador ?? {}) }), [idioma, props.borrador]);
  const [camaras, setCamaras] = useState(inicio.camaras);
  const [sueltos, setSueltos] = useState<Record<string, string[]>>(inicio.sueltos);
  const [grabadoras, setGrabadoras] = useState<GrupoMicro[]>(inicio.grabadoras);
  const [audios, setAudios] = useState<string[]>(inicio.audios);
  const [bases, setBases] = useState<string[]>(inicio.bases);
  const [nombre, setNombre] = useState(inicio.nombre);
  const [discursos, setDiscursos] = useState<boolean | null>(inicio.discursos);
  const [idiomaDiscursos, setIdiomaDiscursos] = useState<Idioma>(inicio.idioma);
  const [transcribir, setTranscribir] = useState(inicio.transcribir);
  const [secuencia, setSecuencia] = useState(inicio.secuencia);
  const [precision, setPrecision] = useState(inicio.precision);
  const [previa, setPrevia] = useState(inicio.previa);
  const [foco, setFoco] = useState(inicio.foco);
  const [hora, setHora] = useState<string | null>(inicio.hora);
  const [microfonos, setMicrofonos] = useState<string | null>(inicio.microfonos);
  const [frases, setFrases] = useState<string | null>(inicio.frases);
  const cuentaMic = useCuentaAudio(microfonos);
  const [grupo, setGrupo] = useState<string | undefined>(() => (props.enCarpeta && p.carpetas.some((c) => c.id === props.enCarpeta) ? props.enCarpeta : undefined));
  const [banner, setBanner] = useState<Banner>();
  const [lecturas, setLecturas] = useState(0);
  // Whether some material came through the folder chooser rather than a drop: the texts say "soltaste" only for drops.
  const [elegidoAlguno, setElegidoAlguno] = useState(false);
  const [sueltosRaiz, setSueltosRaiz] = useState(0);
  const [inspeccion, setInspeccion] = useState<Inspeccion>();
  const [inspeccionando, setInspeccionando] = useState(false);
  const [encima, setEncima] = useState(false);
  const [error, setError] = useState<string>();
  const [creando, setCreando] = useState(false);
  const [quitado, setQuitado] = useState<{ nombre: string; deshacer: () => void }>();
  const videosDe = useRef(new Map<string, string[]>());
  const duraciones = useRef(new Map<string, number | null>());
  const [, setVueltaDuraciones] = useState(0);
  const ultimo = useRef<string[]>([]);
  const ultimoElegido = useRef(false);

  const info = (carpeta: string) => inspeccion?.carpetas?.find((c) => c.carpeta === carpeta);
  const valida = (carpeta: string) => {
    const i = info(carpeta);
    return !!i && ((i.archivos ?? 0) > 0 || (i.fotos ?? 0) > 0) && !i.advertencia;
  };
  const otra = props.otra;
  // Re-analysis keeps the project's cameras even when unreadable now: a disk may be disconnected.
  const enUso = camaras.filter((c) => valida(c.carpeta) || (!!otra && inicio.camaras.some((x) => x.carpeta === c.carpeta)));
  const sugerido = nombreSugerido(enUso.map((c) => c.carpeta));
  const efectivo = nombre.trim() || sugerido;

  // Adding dropped or chosen paths.
  const agregar = useCallback(async (todas: string[], elegido = false) => {
    ultimo.current = todas;
    ultimoElegido.current = elegido;
    if (todas.some(esDiscoEntero)) {
      setBanner({ tipo: 'disco', elegido });
      return;
    }
    setLecturas((n) => n + 1);
    try {
      // A path that is not there is refused at once: it would otherwise stand as a camera with nothing in it.
      const hay = await existenRutas(todas);
      const faltan = todas.filter((_, i) => !hay[i]);
      const rutas = todas.filter((_, i) => hay[i]);
      if (faltan.length) setBanner({ tipo: 'noExiste', elegido, rutas: faltan });
      if (!rutas.length) return;
      if (elegido) setElegidoAlguno(true);
      const tipos = await tiposDeMedio();
      const nombrar = (carpetas: string[]) =>
        setCamaras((cs) => {
          const lista = [...cs];
          for (const c of carpetas) {
            if (lista.some((x) => x.carpeta === c)) continue;
            lista.push({ carpeta: c, nombre: nombreUnico(ultimoComponente(c), lista.map((x) => x.nombre)) });
          }
          return lista;
        });
      if (!tipos) {
        nombrar(rutas);
        return;
      }
      const lower = (l: string[]) => l.map((x) => x.toLowerCase());
      let r: EventoMotor | unknown;
      try {
        r = await puerta().invocar('listar_soltado', { rutas, exts: lower([...tipos.video, ...tipos.audio]), fotos: lower(tipos.foto), token: nuevoToken() });
      } catch {
        r = undefined;
      }
      const respuesta = r as { archivos?: string[]; demasiado?: boolean } | undefined;
      if (!respuesta || !Array.isArray(respuesta.archivos)) {
        setBanner({ tipo: 'noSeLeyo', elegido });
        return;
      }
      if (respuesta.demasiado) {
        setBanner({ tipo: 'demasiado', elegido });
        return;
      }
      const rep = repartirSoltado(respuesta.archivos, rutas, tipos);
      const vacias = carpetasVacias(rep);
      if (!faltan.length) setBanner(vacias.length ? { tipo: 'vacias', elegido, rutas: vacias } : undefined);
      for (const g of rep.camaras) videosDe.current.set(g.carpeta, g.videos);
      setCamaras((cs) => {
        setSueltos((s) => {
          const sig = { ...s };
          for (const g of rep.camaras) {
            const ya = cs.some((c) => c.carpeta === g.carpeta);
            if (g.archivos) {
              if (!ya || sig[g.carpeta]) sig[g.carpeta] = [...new Set([...(sig[g.carpeta] ?? []), ...g.archivos])];
            } else delete sig[g.carpeta];
          }
          return sig;
        });
        return cs;
      });
      setSueltosRaiz((n) => n + rep.sueltosRaiz);
      nombrar(rep.camaras.length || rep.micros.length ? rep.camaras.map((g) => g.carpeta) : rutas);
      setGrabadoras((gs) => [...gs, ...rep.micros.filter((m) => !gs.some((g) => g.carpeta === m.carpeta))]);
      setAudios((a) => [...new Set([...a, ...rep.audios])]);
      setBases((b) => [...new Set([...b, ...rep.bases])]);
    } finally {
      setLecturas((n) => n - 1);
    }
  }, []);

  const elegir = useCallback(async () => {
    const r = await elegirCarpetas(t.elegirCarpetas, true).catch(() => []);
    if (r.length) void agregar(r, true);
  }, [agregar, t]);

  // Paths handed over by the root (a drop on home), added once as a drop.
  const iniciales = useRef(false);
  useEffect(() => {
    if (iniciales.current) return;
    iniciales.current = true;
    if (props.carpetas?.length) void agregar(props.carpetas);
  }, [props.carpetas, agregar]);

  // Drops: positions in physical pixels; a named zone takes its own, the rest adds.
  useSoltarEnVentana(agregar, setEncima);

  const { listasCamara, figura } = useMedidas({ camaras, sueltos, grabadoras, videosDe, duraciones, setInspeccion, setInspeccionando, avance: () => setVueltaDuraciones((n) => n + 1) });
  const todasListas = enUso.length > 0 && enUso.every((c) => listasCamara[c.carpeta]);
  const videosCamaras = todasListas ? [...new Set(enUso.flatMap((c) => listasCamara[c.carpeta]))] : [];
  const figuraCamaras = todasListas ? figura(videosCamaras) : undefined;
  const figuraMic = figura(grabadoras.flatMap((g) => g.archivos));

  // The languages this machine recognises speech in, as the engine finds its models: the speech language is said
  // to go unheard before the analysis, not after it.
  const [reconoce, setReconoce] = useState<string[]>();
  useEffect(() => {
    void consultar(['diagnostico'])
      .then((r) => {
        if (Array.isArray(r?.reconocimiento)) setReconoce((r.reconocimiento as unknown[]).filter((x): x is string => typeof x === 'string'));
      })
      .catch(() => {});
  }, []);

  // The microphone card's phrases and count.
  useEffect(() => {
    if (frases !== null) return;
    void consultar(['frases', ...(otra ? ['--proyecto', otra.dir] : [])])
      .then((r) => setFrases(Array.isArray(r?.frases) ? (r!.frases as string[]).join(', ') : ''))
      .catch(() => setFrases(''));
  }, [frases]);

  const registro = (): Borrador => ({
    nombre: efectivo,
    camaras: enUso.map((c) => ({ nombre: c.nombre, carpeta: c.carpeta })),
    idioma: idiomaDiscursos,
    discursos: discursos === true,
    transcribir,
    secuencia,
    microfonos: grabadoras.length ? null : microfonos,
    frases,
    precision,
    previa,
    foco,
    audioCamara: !!inicio.audioCamara,
    hora: enUso.length >= 2 && enUso.some((c) => c.carpeta === hora) ? hora : null,
    grabadoras,
    sueltos: Object.fromEntries(Object.entries(sueltos).filter(([k]) => camaras.some((c) => c.carpeta === k))),
    audios,
    bases: bases.filter((b) => enUso.some((c) => c.carpeta.startsWith(b) || b.startsWith(c.carpeta)) || grabadoras.some((g) => g.carpeta.startsWith(b) || b.startsWith(g.carpeta))),
  });

  const fuente = grabadoras.length ? fuenteAudio(grabadoras, bases, audios) : microfonos ? { carpeta: microfonos } : undefined;
  // Nothing is estimated for no footage: the engine's floor of a minute would stand for folders without videos.
  const estimado = !enUso.length ? undefined : estimarMinutos(inspeccion, {
    precision,
    escuchar: transcribir,
    discursos: discursos === true,
    foco,
    mic: grabadoras.length ? { tipo: 'grupos', segundos: figuraMic.listo ? figuraMic.seg : undefined } : microfonos ? { tipo: 'carpeta', estimado_s: (cuentaMic?.estimado_s as never) ?? null } : { tipo: 'ninguno' },
  });
  const leyendo = inspeccionando || lecturas > 0;
  const listo = !!efectivo && enUso.length > 0 && !leyendo && discursos !== null && !creando;

  const analizar = async () => {
    if (!listo) return;
    if (otra) {
      setCreando(true);
      try {
        await otra.analizar(registro());
      } finally {
        setCreando(false);
      }
      return;
    }
    let base = prefs().carpetaProyectos;
    if (!base) {
      const r = await elegirCarpetas(t.sinCarpetaProyectos, false, undefined, true).catch(() => []);
      if (!r.length) return;
      base = r[0];
      cambiarPrefs({ carpetaProyectos: base });
    }
    setCreando(true);
    setError(undefined);
    try {
      // A read-only projects folder is named before anything is tried in it.
      if (!(await carpetaEscribible(base))) throw new Error(`${t.carpetaSoloLectura(base)} ${t.carpetaSoloLecturaAyuda}`);
      const b = registro();
      // A folder already holding a project (listed or not) takes the next suffix: `crear` would replace its record.
      // So does one holding the user's own files under names the project writes, which the engine refuses.
      let dir = '';
      for (const candidata of candidatasCarpeta(base, b.nombre)) {
        if (prefs().proyectos.includes(candidata)) continue;
        let ocupada = false;
        try {
          ocupada = !!(await consultar(['estado', '--proyecto', candidata]));
        } catch (e) {
          ocupada = e instanceof ErrorEvento && (e.evento.codigo === 'proyecto_danado' || e.evento.codigo === 'proyecto_nuevo');
        }
        if (ocupada) continue;
        const { base: args, extras } = argumentosCrear(b, candidata);
        try {
          // An engine that ends without its answer made no project: the form stays, with the failure card.
          if (!(await consultarConExtras(args, extras))) throw new Error(t.mesa.exportar.sinRespuesta);
        } catch (e) {
          if (e instanceof ErrorEvento && e.evento.codigo === 'carpeta_con_archivos') continue;
          throw e;
        }
        dir = candidata;
        break;
      }
      const i = indiceHora(b);
      if (i !== undefined) await consultar(['reloj', '--proyecto', dir, '--hora', String(i)]).catch(() => {});
      const ajustes = comandoNuevoProyecto(cargarPerfiles(idioma), dir);
      if (ajustes) await consultar(ajustes).catch(() => {});
      props.crear({ dir, borrador: b, grupo, videos: enUso.reduce((a, c) => a + (info(c.carpeta)?.archivos ?? 0), 0), segundos: figuraCamaras?.seg ?? 0 });
    } catch (e) {
      setError(e instanceof ErrorEvento ? dobleEn(e.evento.mensaje, idioma) : e instanceof Error ? e.message : String(e));
    } finally {
      setCreando(false);
    }
  };
  const analizarRef = useRef(analizar);
  analizarRef.current = analizar;
  useEffect(() => {
    const tecla = (e: KeyboardEvent) => {
      if (soloPrimario(e) && e.key === 'Enter') {
        e.preventDefault();
        void analizarRef.current();
      }
    };
    window.addEventListener('keydown', tecla);
    return () => window.removeEventListener('keydown', tecla);
  }, []);

  // Escape goes back without analysing, unless typing somewhere or the tour is showing (it closes itself).
  const volverRef = useRef(otra?.volver);
  volverRef.current = otra?.volver;
  useEffect(() => {
    const tecla = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || !volverRef.current || cerrarRecorrido.current) return;
      const el = e.target as HTMLElement | null;
      if (el && (el.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(el.tagName))) return;
      if (document.querySelector('.velo-modal')) return;
      volverRef.current();
    };
    window.addEventListener('keydown', tecla);
    return () => window.removeEventListener('keydown', tecla);
  }, []);

  const quitarCamara = (carpeta: string) => {
    const i = camaras.findIndex((c) => c.carpeta === carpeta);
    if (i < 0) return;
    const cam = camaras[i];
    setCamaras((cs) => cs.filter((c) => c.carpeta !== carpeta));
    if (hora === carpeta) setHora(null);
    setQuitado({
      nombre: cam.nombre,
      deshacer: () => setCamaras((cs) => (cs.some((c) => c.carpeta === carpeta) ? cs : [...cs.slice(0, i), cam, ...cs.slice(i)])),
    });
  };
  const quitarGrupo = (carpeta: string) => {
    const i = grabadoras.findIndex((g) => g.carpeta === carpeta);
    if (i < 0) return;
    const g = grabadoras[i];
    setGrabadoras((gs) => gs.filter((x) => x.carpeta !== carpeta));
    setQuitado({
      nombre: ultimoComponente(carpeta),
      deshacer: () => setGrabadoras((gs) => (gs.some((x) => x.carpeta === carpeta) ? gs : [...gs.slice(0, i), g, ...gs.slice(i)])),
    });
  };
  useEffect(() => {
    if (!quitado) return;
    const h = setTimeout(() => setQuitado(undefined), 6000);
    return () => clearTimeout(h);
  }, [quitado]);

  const nada = camaras.length === 0 && grabadoras.length === 0;
  const drones = camaras.filter((c) => valida(c.carpeta) && esDron(info(c.carpeta)?.modelo)).length;
  // The engine's count of the footage, the one the rows, the project and every later screen give.
  const videosTotales = enUso.reduce((a, c) => a + (info(c.carpeta)?.archivos ?? 0), 0);
  const resumen: string[] = [];
  if (inspeccion && videosTotales > 0) {
    resumen.push(figuraCamaras && figuraCamaras.leidos > 0 ? t.material(videosTotales, figuraCamaras.seg) : t.cuentaVideos(videosTotales));
    if (discursos !== null) resumen.push(discursos ? t.resConDiscursos(t.idiomas[idiomaDiscursos]) : t.resSinDiscursos);
    if (fuente) resumen.push(t.resMic);
    resumen.push(`${t.orientacion.toLowerCase()}: ${t.orientaciones[secuencia].toLowerCase()}`);
    resumen.push(t.resPrecision(t.precisiones[precision].t, previa));
    if (estimado) resumen.push(`${t.estimado} ${textoRango(estimado[0], estimado[1], idioma)}`);
  }
  const botonAnalizar = otra
    ? t.analizarOtra
    : figuraCamaras && figuraCamaras.listo && figuraCamaras.leidos > 0 ? t.analizarMaterial(figuraCamaras.seg) : t.analizar;

  const bannerVista = banner && (
    <div className="problema" role="alert">
      <b>{banner.tipo === 'noExiste' ? t.noExiste(banner.rutas) : banner.tipo === 'vacias' ? t.vacias(banner.rutas) : banner.elegido ? t[`${banner.tipo}Elegido`] : t[banner.tipo]}</b>
      <p className="t3">{banner.tipo === 'noSeLeyo' ? t.noSeLeyoAyuda : banner.tipo === 'noExiste' ? t.noExisteAyuda : banner.tipo === 'vacias' ? t.vaciasAyuda : t.demasiadoAyuda}</p>
      {banner.tipo === 'noSeLeyo' ? (
        <button className="boton gris chico" onClick={() => void agregar(ultimo.current, ultimoElegido.current)}>
          {t.volverIntentar}
        </button>
      ) : (
        <button className="boton gris chico" onClick={() => void elegir()}>
          {t.elegir}
        </button>
      )}
    </div>
  );

  // Folders by their path, beside the picker: in a browser without a display they are the way in.
  const campoRuta = <CampoRuta clase="ruta-nuevo" varias comprobar={false} usar={(r) => void agregar(r, true)} />;

  return (
    <section className={`pantalla nuevo${otra ? ' otra' : ''}`} data-guia="intro">
      <div className="cabeza">
        <div>
          <h1>{otra ? t.otraTitulo : t.nuevoTitulo}</h1>
          <p className="t2">{otra ? t.otraSub : t.nuevoSub}</p>
        </div>
        <div className="fila-botones">
          {otra && (
            <button className="boton gris chico volver-sin-analizar" title={t.volverSinAnalizarTip} onClick={otra.volver}>
              {t.volverSinAnalizar}
            </button>
          )}
          <button className="boton gris chico intro" data-tip={t.mesa.guia.introTip} aria-label={t.mesa.guia.menu.app} onClick={abrirRecorrido}>
            {t.mesa.guia.menu.app}
          </button>
        </div>
      </div>
      <div className="nuevo-grilla">
        <div className="nuevo-material">
          <div className="rotulo">{t.materialTit}</div>
          {nada ? (
            <>
              {bannerVista}
              <button className={`soltar grande${encima ? ' encima' : ''}`} data-guia="camaras" onClick={() => void elegir()}>
                {lecturas > 0 ? (
                  <span className="soltar-titulo">
                    <span className="girando" /> {t.leyendo}
                  </span>
                ) : (
                  <span className="soltar-titulo">{t.soltarTodo}</span>
                )}
                <span className="t3">{t.soltarTodoSub}</span>
                <span className="boton gris chico">{t.elegirCarpetas}</span>
              </button>
              {campoRuta}
            </>
          ) : (
            <>
              {bannerVista}
              <p className="t2 grupos-soltados">{t.gruposSoltados(enUso.filter((c) => !(valida(c.carpeta) && esDron(info(c.carpeta)?.modelo))).length, grabadoras.length, drones)}</p>
              {sueltosRaiz > 0 && <p className="t3 sueltos-raiz">{t.sueltosRaiz(sueltosRaiz)}</p>}
              <div className="grupos-seccion" data-guia="camaras">
                <div className="grupos-cab">
                  <span className="rotulo">{t.camaras}</span>
                  {figuraCamaras?.listo ? <span className="cifras">{t.totalVideo(figuraCamaras.n, figuraCamaras.seg)}</span> : enUso.length || leyendo ? <span className="girando" /> : null}
                </div>
                <div className="grupos">
                  {camaras.map((c) => {
                    const i = info(c.carpeta);
                    const lista = listasCamara[c.carpeta];
                    const f = lista ? figura(lista) : undefined;
                    return (
                      <TarjetaCamara
                        key={c.carpeta}
                        carpeta={c.carpeta}
                        nombre={c.nombre}
                        dron={esDron(i?.modelo)}
                        ruta={i?.advertencia ? porCodigo(t.advertencias, i.advertencia) : soloFotos(i) ? t.soloFotos(i!.fotos!) : descripcionCamara(i, idioma) || c.carpeta}
                        soloFotos={soloFotos(i)}
                        cuenta={i ? [i.archivos ? t.clips(i.archivos) : '', i.fotos ? t.fotos(i.fotos) : ''].filter(Boolean).join(' · ') : <span className="girando" />}
                        duracion={f ? (f.listo ? (f.leidos ? textoDuracion(f.seg, idioma) : '') : <span className="girando" />) : null}
                        renombrar={(v) => setCamaras((cs) => cs.map((x) => (x.carpeta === c.carpeta ? { ...x, nombre: v } : x)))}
                        asentar={() => setCamaras((cs) => asentarNombreCamara(cs, c.carpeta))}
                        quitar={() => quitarCamara(c.carpeta)}
                      />
                    );
                  })}
                </div>
              </div>
              {!otra && camaras.some((c) => enTarjeta(c.carpeta)) && <p className="t3 consejo-tarjeta">{t.tarjeta}</p>}
              {grabadoras.length > 0 && (
                <div className="grupos-seccion microfonos-encontrados" data-guia="mic">
                  <div className="grupos-cab">
                    <span className="rotulo">{t.grabadoras}</span>
                    {figuraMic.listo && <span className="cifras">{t.totalAudio(figuraMic.n, figuraMic.seg)}</span>}
                  </div>
                  <div className="grupos">
                    {grabadoras.map((g) => {
                      const f = figura(g.archivos);
                      return (
                        <div className="grupo mic" key={g.carpeta} data-carpeta={g.carpeta}>
                          <span className="g-ico" aria-hidden="true">
                            ♪
                          </span>
                          <div className="g-nom">
                            <span>{ultimoComponente(g.carpeta)}</span>
                            <span className="ruta t3">{g.carpeta}</span>
                          </div>
                          <span className="g-cnt t3">{t.audios(g.archivos.length)}</span>
                          <span className="g-dur t3">{f.listo ? (f.leidos ? textoDuracion(f.seg, idioma) : '') : <span className="girando" />}</span>
                          <button className="quitar" aria-label={t.quitar} title={t.quitar} onClick={() => quitarGrupo(g.carpeta)}>
                            ×
                          </button>
                        </div>
                      );
                    })}
                  </div>
                  <p className="t3">{elegidoAlguno ? t.grabadorasAyudaElegido : t.grabadorasAyuda}</p>
                </div>
              )}
              {!grabadoras.length && (
                <TarjetaMicrofonos carpeta={microfonos} poner={setMicrofonos} cuenta={cuentaMic} discursos={discursos !== false} leyendo={leyendo} guia="mic" />
              )}
              <button className={`soltar-mas${encima ? ' encima' : ''}`} onClick={() => void elegir()}>
                + {t.soltarMas}
              </button>
              {campoRuta}
              <p className="t3 por-ti">
                {t.porTi} {figuraCamaras && figuraCamaras.leidos > 0 && videosTotales > 0 ? t.material(videosTotales, figuraCamaras.seg) : ''}
              </p>
            </>
          )}
        </div>
        <AjustesNuevo
          otra={!!otra}
          carpetas={p.carpetas}
          sugerido={sugerido}
          estimado={estimado}
          enUso={enUso}
          v={{ nombre, grupo, discursos, idiomaDiscursos, transcribir, secuencia, precision, previa, foco, hora }}
          poner={{ nombre: setNombre, grupo: setGrupo, discursos: setDiscursos, idiomaDiscursos: setIdiomaDiscursos, transcribir: setTranscribir, secuencia: setSecuencia, precision: setPrecision, previa: setPrevia, foco: setFoco, hora: setHora }}
          reconoce={reconoce}
        />
      </div>
      {error && (
        <div className="tarjeta problema error-crear" role="alert" ref={(el) => el?.scrollIntoView({ block: 'nearest' })}>
          <p>{error}</p>
          <p className="t3">{t.materialIntacto}</p>
          <div className="fila-botones">
            <button className="boton oro" onClick={() => void analizar()}>
              {t.volverIntentar}
            </button>
            <button className="boton gris" onClick={() => informar(undefined, error)}>
              {t.ayuda.informar}
            </button>
          </div>
        </div>
      )}
      {quitado && (
        <div className="deshacer-aviso" role="status">
          {t.quitado(quitado.nombre)}{' '}
          <button
            className="enlace"
            onClick={() => {
              quitado.deshacer();
              setQuitado(undefined);
            }}
          >
            {t.deshacerQuitar}
          </button>
        </div>
      )}
      <div className="final fijo">
        <div className="resumen-nuevo t3">
          {leyendo ? (
            <>
              <span className="girando" /> {t.leyendo}
            </>
          ) : enUso.length === 0 ? (
            <span className="falta-dato">{t.faltaMaterial}</span>
          ) : discursos === null ? (
            <span className="falta-dato">{t.faltaDiscursos}</span>
          ) : (
            resumen.join(' · ')
          )}
          {leyendo || enUso.length === 0 || discursos === null ? (resumen.length ? <div>{resumen.join(' · ')}</div> : null) : null}
        </div>
        {otra && (
          <button className="boton gris cancelar" onClick={otra.volver}>
            {t.cancelar}
          </button>
        )}
        <button className="boton oro analizar" data-guia="analizar" disabled={!listo} onClick={() => void analizar()}>
          {creando && <span className="girando" />} {botonAnalizar} <span className="atajo">{textoTeclas('⌘↩')}</span>
        </button>
      </div>
    </section>
  );
}
