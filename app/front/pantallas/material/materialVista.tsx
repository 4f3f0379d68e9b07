// The project's material step: its camera folders (added, removed, renamed, in place) and its single microphone
// folder, saved with the engine's `camaras` and `audio`; what was analysed stays, only new footage is analysed.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { consultar, ErrorEvento, existenRutas } from '../../nucleo/puente.ts';
import { elegirCarpetas } from '../../nucleo/shell.ts';
import { dobleEn, porCodigo } from '../../texts/index.ts';
import { ultimoComponente } from '../../nucleo/rutas.ts';
import { asentarNombreCamara, descripcionCamara, nombreUnico } from '../../nucleo/soltado.ts';
import { TarjetaCamara } from '../../comun/tarjetaCamara.tsx';
import { TarjetaMicrofonos, useCuentaAudio } from '../../comun/tarjetaMicrofonos.tsx';
import { useSoltarEnVentana } from '../../comun/soltarVentana.ts';
import {
  camarasDeEstado,
  llamadasMaterial,
  microfonoDeEstado,
  mismasCamaras,
  puedeGuardar,
  rebasarLista,
  sumarQuitadas,
  type Camara,
  type EstadoMaterial,
  type EstadoPasoMaterial,
} from './material.ts';
import { useIdioma, useTextos } from '../../texts/contexto.ts';

interface InfoCamara {
  carpeta: string;
  archivos?: number;
  fotos?: number;
  advertencia?: string;
  modelo?: string;
  resolucion?: string;
  fps?: number;
}

/** The camera list of the material step: names edited in place, the inspection of every folder, latest answer only. */
function usarInspeccion(lista: Camara[]) {
  const [info, setInfo] = useState<InfoCamara[]>();
  const [leyendo, setLeyendo] = useState(false);
  const clave = JSON.stringify(lista.map((c) => c.carpeta));
  useEffect(() => {
    if (!lista.length) {
      setInfo(undefined);
      return;
    }
    let vigente = true;
    setLeyendo(true);
    void consultar(['inspeccionar', ...lista.map((c) => c.carpeta)])
      .then((r) => vigente && setInfo(Array.isArray(r?.carpetas) ? (r!.carpetas as InfoCamara[]) : undefined))
      .catch(() => vigente && setInfo(undefined))
      .finally(() => vigente && setLeyendo(false));
    return () => {
      vigente = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [clave]);
  return { info: (carpeta: string) => info?.find((i) => i.carpeta === carpeta), leyendo };
}

export function PantallaMaterial(props: {
  dir: string;
  estado: EstadoMaterial;
  volver: () => void;
  guardado: () => void;
  /** Reads the project's status again (the page's copy follows); nothing when it cannot be read. */
  releer?: () => Promise<EstadoMaterial | undefined>;
}) {
  const t = useTextos();
  const idioma = useIdioma();
  const { dir } = props;
  const iniciales = useMemo(() => camarasDeEstado(props.estado), [props.estado]);
  const micInicial = useMemo(() => microfonoDeEstado(props.estado), [props.estado]);
  const [lista, setLista] = useState<Camara[]>(iniciales);
  const [quitadas, setQuitadas] = useState<Set<string>>(() => new Set());
  // The project's cameras changed while the step is open (a terminal, another window): the list takes them, with
  // the user's edits kept over them.
  const [vistas, setVistas] = useState<Camara[]>(iniciales);
  if (!mismasCamaras(vistas, iniciales)) {
    setVistas(iniciales);
    setLista((l) => rebasarLista(vistas, iniciales, l));
  }
  const [mic, setMic] = useState<string | null>(micInicial);
  const [frases, setFrases] = useState<string | null>(null);
  const [frasesIniciales, setFrasesIniciales] = useState<string | null>(null);
  const cuentaMic = useCuentaAudio(mic);
  const [guardando, setGuardando] = useState(false);
  const [error, setError] = useState<string>();
  const [encima, setEncima] = useState(false);
  const { info, leyendo } = usarInspeccion(lista);

  const valida = (carpeta: string) => {
    const i = info(carpeta);
    return !!i && ((i.archivos ?? 0) > 0 || (i.fotos ?? 0) > 0) && !i.advertencia;
  };

  const cambiarLista = useCallback(
    (f: (l: Camara[]) => Camara[]) =>
      setLista((l) => {
        const nueva = f(l);
        setQuitadas((q) => sumarQuitadas(iniciales, nueva, q));
        return nueva;
      }),
    [iniciales],
  );

  // The default add: each dropped or chosen folder is a camera, nothing is sorted; a path that is not there is
  // refused at once rather than standing as an empty camera.
  const [faltan, setFaltan] = useState<string[]>([]);
  const agregar = useCallback(
    async (todas: string[]) => {
      const hay = await existenRutas(todas);
      setFaltan(todas.filter((_, i) => !hay[i]));
      const rutas = todas.filter((_, i) => hay[i]);
      if (!rutas.length) return;
      cambiarLista((l) => {
        const nueva = [...l];
        for (const r of rutas) {
          if (nueva.some((c) => c.carpeta === r)) continue;
          nueva.push({ carpeta: r, nombre: nombreUnico(ultimoComponente(r), nueva.map((c) => c.nombre)) });
        }
        return nueva;
      });
    },
    [cambiarLista],
  );
  const elegir = async () => {
    const r = await elegirCarpetas(t.elegir, true).catch(() => []);
    if (r.length) void agregar(r);
  };

  // Drops: the microphone card takes its own zone, the rest are camera folders.
  useSoltarEnVentana(agregar, setEncima);

  // The project's key phrases, and the count of the microphone folder.
  useEffect(() => {
    void consultar(['frases', '--proyecto', dir])
      .then((r) => (Array.isArray(r?.frases) ? (r!.frases as string[]).join(', ') : ''))
      .catch(() => '')
      .then((f) => {
        setFrases((x) => x ?? f);
        setFrasesIniciales(f);
      });
  }, [dir]);

  // Back in the window (from a terminal, another tab), the step reads the project's cameras again.
  const { releer } = props;
  useEffect(() => {
    if (!releer) return;
    const f = () => void releer().catch(() => undefined);
    window.addEventListener('focus', f);
    return () => window.removeEventListener('focus', f);
  }, [releer]);

  const estadoPaso: EstadoPasoMaterial = { iniciales, lista, valida, quitadas, micInicial, mic, frasesIniciales, frases };
  const puede = puedeGuardar(estadoPaso, leyendo, guardando);

  const guardar = async () => {
    if (!puede) return;
    setGuardando(true);
    setError(undefined);
    try {
      // The cameras as they are on disk now: a save carries the user's edits over them, never the list as it was
      // when the step opened.
      const ahora = camarasDeEstado((await releer?.().catch(() => undefined)) ?? props.estado);
      const paso = mismasCamaras(ahora, iniciales) || !ahora.length ? estadoPaso : { ...estadoPaso, iniciales: ahora, lista: rebasarLista(iniciales, ahora, lista) };
      // Each save stands on its own: saved cameras stay when the microphone then fails.
      for (const args of llamadasMaterial(dir, paso)) if (!(await consultar(args))) throw new Error(t.mesa.exportar.sinRespuesta);
      props.guardado();
    } catch (e) {
      setError(e instanceof ErrorEvento ? dobleEn(e.evento.mensaje, idioma) : e instanceof Error ? e.message : String(e));
    } finally {
      setGuardando(false);
    }
  };

  return (
    <section className="pantalla nuevo material-paso">
      <div className="cabeza">
        <div>
          <h1>{t.editarCamarasTitulo}</h1>
          <p className="t2">{t.editarCamarasSub}</p>
        </div>
      </div>
      <div className="grupos-seccion">
        <div className="grupos-cab">
          <span className="rotulo">{t.camaras}</span>
        </div>
        <div className="grupos">
          {lista.map((c) => {
            const i = info(c.carpeta);
            const ok = valida(c.carpeta);
            return (
              <TarjetaCamara
                key={c.carpeta}
                carpeta={c.carpeta}
                nombre={c.nombre}
                ruta={
                  i?.advertencia ? (
                    porCodigo(t.advertencias, i.advertencia)
                  ) : i ? (
                    descripcionCamara(i, idioma) || c.carpeta
                  ) : leyendo ? (
                    <>
                      <span className="girando" /> {t.leyendo}
                    </>
                  ) : (
                    c.carpeta
                  )
                }
                cuenta={
                  <>
                    {ok && <span className="g-ok">✓ </span>}
                    {i ? ((i.archivos ?? 0) === 0 && (i.fotos ?? 0) > 0 ? t.fotos(i.fotos!) : t.cuentaVideos(i.archivos ?? 0)) : null}
                  </>
                }
                renombrar={(v) => cambiarLista((l) => l.map((x) => (x.carpeta === c.carpeta ? { ...x, nombre: v } : x)))}
                asentar={() => cambiarLista((l) => asentarNombreCamara(l, c.carpeta))}
                quitar={() => cambiarLista((l) => l.filter((x) => x.carpeta !== c.carpeta))}
              />
            );
          })}
        </div>
      </div>
      {faltan.length > 0 && (
        <div className="problema no-existe" role="alert">
          <b>{t.noExiste(faltan)}</b>
          <p className="t3">{t.noExisteAyuda}</p>
        </div>
      )}
      <button className={`soltar${encima ? ' encima' : ''}`} onClick={() => void elegir()}>
        <span className="soltar-titulo">{lista.length ? t.soltarOtra : t.soltar}</span>
        <span className="boton gris chico">{t.elegir}</span>
      </button>
      <TarjetaMicrofonos carpeta={mic} poner={setMic} cuenta={cuentaMic} discursos={(props.estado.discursos_total as number) > 0} leyendo={false} />
      {error && (
        <div className="tarjeta problema error-material" role="alert">
          <p>{error}</p>
        </div>
      )}
      <div className="final fijo">
        <div className="resumen-nuevo t3">
          {leyendo && (
            <>
              <span className="girando" /> {t.leyendo}
            </>
          )}
        </div>
        <button className="boton gris volver" onClick={props.volver}>
          {t.volver}
        </button>
        <button className="boton oro guardar-material" disabled={!puede} onClick={() => void guardar()}>
          {guardando && <span className="girando" />} {t.guardarYArmar}
        </button>
      </div>
    </section>
  );
}
