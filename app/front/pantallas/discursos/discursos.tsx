// The speeches review before the first cut: each candidate whole or trimmed, decided with E and R, sent at once and
// in order; Finish applies the suggestion to the rest and says whether anything changed.
import { useCallback, useEffect, useRef, useState } from 'react';
import { consultar, conValor, resumenError, urlMedio, ErrorEvento } from '../../nucleo/puente.ts';
import { dobleEn, leer, textoTeclas, type Textos } from '../../texts/index.ts';
import { destinoEditable, soloPrimario } from '../../nucleo/teclas.ts';
import { sonar } from '../../nucleo/sonidos.ts';
import { unir } from '../../nucleo/rutas.ts';
import { useServicios } from '../../nucleo/servicios.ts';
import { useIdioma, useTextos } from '../../texts/contexto.ts';
import { textoTiempo } from '../../workbench/tiempo.ts';

export interface Candidato {
  video_file: string;
  file_name?: string;
  decision?: boolean | null;
  strong?: boolean;
  speech_duration?: number;
  voice_seconds?: number;
  transcript_excerpt?: string;
  thumbnail?: string;
  /** The file that names the candidate's speech: the angles of one speech share it. */
  grupo?: string | null;
}

export interface EstadoDiscursos {
  candidatos: Candidato[];
  decisiones: Record<string, boolean>;
  cargadas: Record<string, boolean>;
  actual: number;
  /** Each decision's files (the current one first) with the value each had before. */
  deshacer: [string, boolean | undefined][][];
}

const grupoDe = (c: Candidato) => c.grupo || c.video_file;

/** The candidates of one speech: every angle the engine grouped with it, each a candidate of its own. */
function delGrupo(candidatos: Candidato[], c: Candidato): Candidato[] {
  return candidatos.filter((x) => grupoDe(x) === grupoDe(c));
}

/** A speech's decision: that of its angles the user answered, else its suggestion (whole when any angle is strong). */
function decisionDelGrupo(s: EstadoDiscursos, c: Candidato): boolean {
  const grupo = delGrupo(s.candidatos, c);
  const dada = grupo.find((x) => x.video_file in s.decisiones);
  return dada ? s.decisiones[dada.video_file] : grupo.some((x) => !!x.strong);
}

export function cargarDiscursos(candidatos: Candidato[]): EstadoDiscursos {
  const decisiones: Record<string, boolean> = {};
  for (const c of candidatos) if (typeof c.decision === 'boolean') decisiones[c.video_file] = c.decision;
  const primero = candidatos.findIndex((c) => !(c.video_file in decisiones));
  return { candidatos, decisiones, cargadas: { ...decisiones }, actual: primero < 0 ? 0 : primero, deshacer: [] };
}

/**
 * Decides the current candidate's speech: the candidate and the other angles of its speech take the answer (one
 * speech goes whole or trimmed with all its angles); answers the new state and the decisions to send.
 */
export function decidir(s: EstadoDiscursos, valor: boolean): [EstadoDiscursos, Record<string, boolean | null>] | undefined {
  const c = s.candidatos[s.actual];
  if (!c) return undefined;
  const claves = [c.video_file, ...delGrupo(s.candidatos, c).map((x) => x.video_file).filter((k) => k !== c.video_file)];
  const decisiones = { ...s.decisiones };
  const envio: Record<string, boolean | null> = {};
  for (const k of claves) {
    decisiones[k] = valor;
    envio[k] = valor;
  }
  const antes = claves.map((k): [string, boolean | undefined] => [k, s.decisiones[k]]);
  const siguiente = s.candidatos.findIndex((x, i) => i > s.actual && !(x.video_file in decisiones));
  return [{ ...s, decisiones, deshacer: [...s.deshacer, antes], actual: siguiente < 0 ? s.actual : siguiente }, envio];
}

/** Undoes the last decision: its previous value comes back (null when it had none) and it becomes current. */
export function deshacerDecision(s: EstadoDiscursos): [EstadoDiscursos, Record<string, boolean | null>] | undefined {
  const ultimo = s.deshacer.at(-1);
  if (!ultimo?.length) return undefined;
  const decisiones = { ...s.decisiones };
  const envio: Record<string, boolean | null> = {};
  for (const [clave, antes] of ultimo) {
    if (antes === undefined) delete decisiones[clave];
    else decisiones[clave] = antes;
    envio[clave] = antes ?? null;
  }
  const i = s.candidatos.findIndex((c) => c.video_file === ultimo[0][0]);
  return [{ ...s, decisiones, deshacer: s.deshacer.slice(0, -1), actual: i < 0 ? s.actual : i }, envio];
}

/**
 * Finish: the undecided take their speech's decision, else its suggestion (sent together); whether anything changed
 * from what was loaded.
 */
export function terminarDecisiones(s: EstadoDiscursos): { envio: Record<string, boolean>; cambio: boolean } {
  const envio: Record<string, boolean> = {};
  for (const c of s.candidatos) if (!(c.video_file in s.decisiones)) envio[c.video_file] = decisionDelGrupo(s, c);
  const distinta = s.candidatos.some((c) => s.decisiones[c.video_file] !== undefined && s.decisiones[c.video_file] !== s.cargadas[c.video_file]);
  return { envio, cambio: Object.keys(envio).length > 0 || distinta };
}

/** Whole and trimmed speeches of the cut to come (the angles of one speech count once): decisions, else suggestions. */
export function cuentaDecisiones(s: EstadoDiscursos): [number, number] {
  const vistos = new Set<string>();
  let e = 0;
  for (const c of s.candidatos) {
    if (vistos.has(grupoDe(c))) continue;
    vistos.add(grupoDe(c));
    if (decisionDelGrupo(s, c)) e++;
  }
  return [e, vistos.size - e];
}


const sinExtension = (n: string | undefined) => (n ?? '').replace(/\.[^./]+$/, '');

/**
 * One send at a time, in order. A send that fails is kept and goes with Finish's call: a decision the screen shows
 * is never lost on the way to the engine.
 */
export class EnviosDiscursos {
  private cadena: Promise<void> = Promise.resolve();
  readonly fallidos: Record<string, boolean | null> = {};

  constructor(private readonly enviar: (d: Record<string, boolean | null>) => Promise<unknown>) {}

  poner(d: Record<string, boolean | null>): Promise<void> {
    this.cadena = this.cadena.then(async () => {
      try {
        await this.enviar(d);
        for (const k of Object.keys(d)) delete this.fallidos[k];
      } catch {
        Object.assign(this.fallidos, d);
      }
    });
    return this.cadena;
  }

  /** After the sends in flight: the failed ones with the rest, in one call. */
  async terminar(resto: Record<string, boolean>): Promise<void> {
    await this.cadena;
    const todo = { ...this.fallidos, ...resto };
    if (Object.keys(todo).length) await this.enviar(todo);
    for (const k of Object.keys(this.fallidos)) delete this.fallidos[k];
  }
}

/** The engine gave no answer: the export's wording of it when the catalogue has it, else the engine's start text. */
const sinRespuesta = (t: Textos) => {
  const x = leer(t, 'mesa.exportar.sinRespuesta');
  return typeof x === 'string' ? x : t.motorNoArranca;
};

export function PantallaDiscursos({ dir, terminar }: { dir: string; terminar: (cambio: boolean) => void }) {
  const { informar } = useServicios();
  const t = useTextos();
  const idioma = useIdioma();
  const [s, setS] = useState<EstadoDiscursos>();
  const [error, setError] = useState<string>();
  const [vuelta, setVuelta] = useState(0);
  const [previas, setPrevias] = useState<Record<string, string | 'cargando' | ''>>({});
  const [terminando, setTerminando] = useState(false);
  const envios = useRef(new EnviosDiscursos((d) => consultar(['decidir-discursos', '--proyecto', dir, '--decisiones', JSON.stringify(d)])));

  useEffect(() => {
    let vivo = true;
    setError(undefined);
    void consultar(['discursos', '--proyecto', dir])
      .then((r) => {
        if (!vivo) return;
        if (!r || !Array.isArray(r.candidatos)) throw new Error(sinRespuesta(t));
        setS(cargarDiscursos(r.candidatos as Candidato[]));
      })
      .catch((e) => {
        if (!vivo) return;
        const m = e instanceof ErrorEvento ? resumenError(e).mensaje : undefined;
        setError(m ? dobleEn(m, idioma) : e instanceof Error && e.message ? e.message : sinRespuesta(t));
        sonar('error');
      });
    return () => {
      vivo = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [dir, vuelta]);

  const aplicar = useCallback((r: [EstadoDiscursos, Record<string, boolean | null>] | undefined) => {
    if (!r) return;
    setS(r[0]);
    void envios.current.poner(r[1]);
  }, []);

  const previa = useCallback(
    (c: Candidato | undefined) => {
      if (!c || c.video_file in previas) return;
      setPrevias((p) => ({ ...p, [c.video_file]: 'cargando' }));
      void consultar(['vista-previa', '--proyecto', dir, conValor('--archivo', c.video_file)])
        .then((r) => {
          const ruta = typeof r?.vista_previa === 'string' ? r.vista_previa : '';
          setPrevias((p) => ({ ...p, [c.video_file]: ruta ? urlMedio(ruta.startsWith('/') ? ruta : unir(dir, ruta)) : '' }));
        })
        .catch(() => setPrevias((p) => ({ ...p, [c.video_file]: '' })));
    },
    [dir, previas],
  );

  const fin = useCallback(async () => {
    if (!s || terminando) return;
    const { envio, cambio } = terminarDecisiones(s);
    setTerminando(true);
    try {
      await envios.current.terminar(envio);
      terminar(cambio || Object.keys(envios.current.fallidos).length > 0);
    } catch {
      // the screen stays open; nothing is handed over
    } finally {
      setTerminando(false);
    }
  }, [s, terminando, terminar]);

  useEffect(() => {
    const tecla = (e: KeyboardEvent) => {
      if (!s || destinoEditable(e.target)) return;
      if (soloPrimario(e) && e.key === 'Enter') {
        e.preventDefault();
        void fin();
        return;
      }
      if (e.ctrlKey || e.metaKey || e.altKey) return;
      const k = e.key.toLowerCase();
      if (e.key === 'ArrowDown' || e.key === 'ArrowRight') setS({ ...s, actual: Math.min(s.candidatos.length - 1, s.actual + 1) });
      else if (e.key === 'ArrowUp' || e.key === 'ArrowLeft') setS({ ...s, actual: Math.max(0, s.actual - 1) });
      else if (k === 'e') aplicar(decidir(s, true));
      else if (k === 'r') aplicar(decidir(s, false));
      else if (k === 'z') aplicar(deshacerDecision(s));
      else if (e.key === ' ') previa(s.candidatos[s.actual]);
      else return;
      e.preventDefault();
    };
    window.addEventListener('keydown', tecla);
    return () => window.removeEventListener('keydown', tecla);
  }, [s, aplicar, previa, fin]);

  if (error) {
    return (
      <section className="pantalla discursos">
        <div className="problema" role="alert">
          <p>{error}</p>
          <div className="fila-botones">
            <button className="boton oro" onClick={() => setVuelta((n) => n + 1)}>
              {t.reintentar}
            </button>
            <button className="boton gris" onClick={() => informar(dir, error)}>
              {t.ayuda.informar}
            </button>
          </div>
        </div>
      </section>
    );
  }
  if (!s) {
    return (
      <section className="pantalla discursos centro">
        <span className="girando" /> {t.preparando}
      </section>
    );
  }
  const total = s.candidatos.length;
  const c = s.candidatos[Math.min(s.actual, total - 1)];
  const decididos = s.candidatos.filter((x) => x.video_file in s.decisiones).length;
  const [e, r] = cuentaDecisiones(s);
  const dec = c ? s.decisiones[c.video_file] : undefined;
  const pv = c ? previas[c.video_file] : undefined;
  return (
    <section className="pantalla discursos">
      <div className="cabeza">
        <div>
          <h1>{t.discursosTitulo}</h1>
          <p className="t2">{t.discursosSub}</p>
        </div>
      </div>
      {!c ? (
        <div className="tarjeta sin-discursos">{t.sinDiscursos}</div>
      ) : (
        <div className="discursos-cuerpo">
          <div className="discurso-actual" aria-label={t.discursoDe(s.actual + 1, total)}>
            <div className="rotulo">{t.discursoDe(s.actual + 1, total)}</div>
            {pv && pv !== 'cargando' ? (
              <video className="discurso-video" src={pv} autoPlay controls />
            ) : (
              <button className="discurso-portada" onClick={() => previa(c)}>
                {c.thumbnail && <img src={urlMedio(c.thumbnail.startsWith('/') ? c.thumbnail : unir(dir, c.thumbnail))} alt="" />}
                {pv === 'cargando' ? <span className="girando" /> : <span aria-hidden="true">▶</span>}
              </button>
            )}
            {c.transcript_excerpt && <p className="t2">“{c.transcript_excerpt}”</p>}
            <p className="t3">
              {sinExtension(c.file_name)} · {textoTiempo(c.speech_duration ?? 0, false)}
              {(c.voice_seconds ?? 0) > 0 && ` · ${t.deVoz(textoTiempo(c.voice_seconds ?? 0, false))}`} · {c.strong ? t.sugeridoEntero : t.sugeridoRecortar}
            </p>
            <div className="decidir">
              <button className={`decidir-op${dec === true ? ' on' : ''}`} aria-pressed={dec === true} onClick={() => aplicar(decidir(s, true))}>
                <kbd>E</kbd> <b>{t.entero}</b> <span className="t3">{t.enteroSub}</span>
              </button>
              <button className={`decidir-op${dec === false ? ' on' : ''}`} aria-pressed={dec === false} onClick={() => aplicar(decidir(s, false))}>
                <kbd>R</kbd> <b>{t.recortar}</b> <span className="t3">{t.recortarSub}</span>
              </button>
            </div>
            <p className="t3 teclas-discursos">← → · ␣ {t.reproducir} · Z {t.deshacer}</p>
          </div>
          <div className="candidatos">
            <div className="rotulo">
              {t.posibles(total)} · {t.revisados(decididos, total)}
            </div>
            <div className="mini-barra">
              <span className="relleno" style={{ width: `${total ? (decididos / total) * 100 : 0}%` }} />
            </div>
            {s.candidatos.map((x, i) => {
              const d = s.decisiones[x.video_file];
              return (
                <button key={x.video_file} className={`fila candidato${i === s.actual ? ' activo' : ''}`} onClick={() => setS({ ...s, actual: i })}>
                  <span className="candidato-num">{i + 1}</span>
                  <span className="crece">{sinExtension(x.file_name)}</span>
                  <span className="t3">{textoTiempo(x.speech_duration ?? 0, false)}</span>
                  <span className="t3">{d === true ? t.entero : d === false ? t.recortar : x.strong ? t.sugeridoEntero : t.sugeridoRecortar}</span>
                </button>
              );
            })}
          </div>
        </div>
      )}
      <div className="final fijo">
        {total > 0 && <span className="t3">{total - decididos > 0 ? t.sinRevisarSugerencia(total - decididos) : t.todosRevisados}</span>}
        <button className="boton oro terminar-discursos" disabled={terminando} onClick={() => void fin()}>
          {terminando && <span className="girando" />} {total ? t.armarDecisiones(e, r) : t.listo} <span className="atajo">{textoTeclas('⌘↩')}</span>
        </button>
      </div>
    </section>
  );
}
