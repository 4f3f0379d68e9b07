// The speeches panel: every speech of the table with what deciding it takes (thumbnail, when and where, how it
// sounds, its waveform, the reactions heard, its pieces and angles) and the yes/no decision, all drivable from the
// keyboard while listening.
import { useEffect, useReducer, useRef, useState, type MouseEvent } from 'react';
import { textoTeclas, textosPara } from '../texts/index.ts';
import { textoTiempo } from './geometria.ts';
import { nombreCamara } from './trazos.ts';
import { angulosDe, confirmarSugeridos, decidirDiscurso, quitarDeDiscursos, quitarPieza, sinDecidir, teclaPanel } from './discursos.ts';
import {
  COLOR_BARRA,
  CacheOndas,
  barrasDiscurso,
  camaraDeDiscurso,
  duracionOnda,
  escucharDiscurso,
  estadoDeAngulo,
  filaActiva,
  horaDe,
  largoDeFila,
  operarPanel,
  rectangulos,
  sonidoDe,
  verDiscursos,
} from './discursosPanel.ts';
import { Icono, capaModal, escribiendo, tip, usarModelo } from './lado.tsx';
import { marcarSinDiscursos, sinDiscursosVisto } from './memoria.ts';
import type { ModeloMesa } from './modelo.ts';
import type { Discurso } from './tipos.ts';
import { conCifras } from '../comun/cifras.tsx';

const ondas = new CacheOndas(async (url) => {
  const r = await fetch(url);
  if (!r.ok) throw new Error(String(r.status));
  return new Uint8Array(await r.arrayBuffer());
});

interface Props {
  modelo: ModeloMesa;
  /** The viewer is muted (the note shows while it plays). */
  mudo?: boolean;
}

function Onda({ m, d }: { m: ModeloMesa; d: Discurso }) {
  const [, redibujar] = useReducer((n: number) => n + 1, 0);
  useEffect(() => ondas.oir(redibujar), []);
  const f = m.datos.archivos[d.archivos?.[0] ?? -1];
  const barras = barrasDiscurso(ondas.pedir(m.urlDe(f?.onda)), duracionOnda(m, d));
  const color = COLOR_BARRA[d.mic] ?? COLOR_BARRA.gris;
  return (
    <svg className="dc-onda" viewBox="0 0 300 22" width="100%" height="22" preserveAspectRatio="none" aria-hidden="true" data-barras={barras ? barras.length : 0}>
      {barras ? (
        rectangulos(barras).map((r, k) => <rect key={k} x={r.x} y={r.y} width={2} height={r.h} rx={1} fill={color} />)
      ) : (
        <rect x={0} y={10.5} width={300} height={1} fill={color} />
      )}
    </svg>
  );
}

/** The hand-drawn ellipse around the speeches button while speeches wait. */
export function Traza() {
  return (
    <svg className="m-traza" viewBox="0 0 100 40" preserveAspectRatio="none" aria-hidden="true">
      <path pathLength={1} d="M8 22C6 10 30 3 55 4c26 1 42 9 39 19-3 11-30 15-52 14C18 36 3 30 10 17" />
    </svg>
  );
}

/** Whether to say that no speech was found: the user said there are some, the search ran and found none. */
export const sinDiscursosHallados = (m: Pick<ModeloMesa, 'datos'>) => m.datos.discursos_buscados === true && m.datos.discursos.length === 0;

/**
 * At the top of the cut panel, once per project until dismissed: the user said there are speeches and none was
 * found, with what a speech takes. In the panel's flow it covers nothing (laid over the panel it hid the cut's
 * figures, and the tour's step on the cut pointed at it) and takes no height from the viewer.
 */
export function AvisoSinDiscursos({ modelo: m, dir }: { modelo: ModeloMesa; dir: string }) {
  usarModelo(m);
  const [visto, setVisto] = useState(() => sinDiscursosVisto(dir));
  const t = textosPara(m.idioma).mesa.discursos;
  if (visto || !sinDiscursosHallados(m)) return null;
  const cerrar = () => {
    marcarSinDiscursos(dir);
    setVisto(true);
  };
  return (
    <aside id="sinDiscursos" role="status">
      <div className="dc-tit">
        <span className="titulo">{t.ninguno.titulo}</span>
      </div>
      <p>{m.datos.discursos_sin_reconocedor ? t.ninguno.sinReconocedor(m.datos.discursos_sin_reconocedor) : t.ninguno.texto}</p>
      <div className="fila-botones">
        <button type="button" className="m-oro" onClick={cerrar}>
          {t.ninguno.entendido}
        </button>
      </div>
    </aside>
  );
}

export function PanelDiscursos({ modelo: m, mudo }: Props) {
  usarModelo(m);
  const raiz = useRef<HTMLElement>(null);
  const [elegido, setElegido] = useState<string>();
  const [angulosAbiertos, setAngulosAbiertos] = useState(() => new Set<string>());
  const t = textosPara(m.idioma).mesa.discursos;
  const tv = textosPara(m.idioma).mesa.visor;
  const lista = m.datos.discursos;
  const abierto = m.discursosAbierto;

  // Another screen asks for a speech: it becomes active and the request is cleared.
  useEffect(() => {
    if (m.discursoElegido === undefined) return;
    setElegido(m.discursoElegido);
    m.discursoElegido = undefined;
  });
  const activa = filaActiva(lista, elegido);
  const elegidoRef = useRef(activa);
  elegidoRef.current = activa;

  // However it closed (button, D, Escape), a closed panel no longer has the keys.
  useEffect(() => {
    if (!abierto && m.discursosActivo) m.discursosActivo = false;
  });

  // The last mouse press tells whether the keys are the panel's.
  useEffect(() => {
    const pulsar = (e: PointerEvent) => {
      const dentro = !!raiz.current && raiz.current.contains(e.target as Node);
      if (dentro !== m.discursosActivo) {
        m.discursosActivo = dentro;
        m.avisar();
      }
    };
    window.addEventListener('pointerdown', pulsar, true);
    return () => window.removeEventListener('pointerdown', pulsar, true);
  }, [m]);

  // The panel's keys come before every other workbench key while it has them.
  useEffect(() => {
    const teclas = (e: KeyboardEvent) => {
      if (!m.discursosAbierto || !m.discursosActivo || capaModal()) return;
      const op = teclaPanel({ key: e.key, shift: e.shiftKey, comando: e.ctrlKey || e.metaKey }, elegidoRef.current, escribiendo(e.target));
      if (!op) return;
      e.preventDefault();
      e.stopImmediatePropagation();
      setElegido(operarPanel(m, op, elegidoRef.current?.id));
    };
    window.addEventListener('keydown', teclas, true);
    return () => window.removeEventListener('keydown', teclas, true);
  }, [m]);

  // The active row stays in view.
  useEffect(() => {
    if (!abierto || !activa) return;
    raiz.current?.querySelector(`[data-id="${CSS.escape(activa.id)}"]`)?.scrollIntoView?.({ block: 'nearest' });
  }, [abierto, activa?.id]);

  const cerrar = () => verDiscursos(m, false);
  const sinFoco = (e: MouseEvent) => e.preventDefault();
  const sugeridos = lista.filter((d) => !d.manual && d.estado === 'sugerido').length;
  const titulo = t.titulo(sinDecidir(m));
  const base = t.titulo(0);

  return (
    <aside id="discursosPanel" ref={raiz} className={abierto ? 'ver' : undefined} aria-hidden={!abierto}>
      {abierto && (
        <>
          <div className="dc-tit">
            <span className="titulo">
              {base}
              {titulo.length > base.length && <span className="dc-cnt m-cnt">{titulo.slice(base.length)}</span>}
            </span>
            <span style={{ flex: 1 }} />
            {sugeridos > 0 && (
              <button type="button" className="m-oro" {...tip(t.confirmarTip)} onClick={() => confirmarSugeridos(m)}>
                {t.confirmar(sugeridos)}
              </button>
            )}
            <button type="button" className="m-cerrar" {...tip(t.cerrar)} onClick={cerrar}>
              <Icono nombre="cruz" />
            </button>
          </div>
          <div className="dc-lista">
            {!lista.length && (
              <div className="dc-vacio" style={{ padding: '12px 16px' }}>
                {m.datos.discursos_sin_reconocedor ? t.ninguno.sinReconocedor(m.datos.discursos_sin_reconocedor) : t.vacio}
              </div>
            )}
            {lista.map((d) => {
              const cam = camaraDeDiscurso(m, d);
              const mini = m.urlDe(d.miniatura as string | undefined);
              const sonido = sonidoDe(d);
              const evidencia = (Array.isArray(d.evidencia) ? (d.evidencia as { que?: string; t?: number }[]) : []).filter(
                (x) => x.que && x.que in t.evidencia,
              );
              const piezas = (Array.isArray(d.piezas) ? d.piezas : []) as { v: string; n?: string; a?: number; falta?: boolean; mic?: boolean; por?: string; regla?: string; hueco_s?: number; antes?: boolean }[];
              const piezasAbiertas = m.piezasAbiertas.has(d.id);
              const angulos = angulosDe(m, d);
              const angAbiertos = angulosAbiertos.has(d.id);
              const sinAudio = Math.round(Number(d.sin_audio_s ?? 0));
              const decidir = (valor: boolean) => (e: MouseEvent) => {
                e.stopPropagation();
                setElegido(d.id);
                decidirDiscurso(m, d.id, valor);
              };
              const hecha = d.estado === 'si' || d.estado === 'no';
              const largo = largoDeFila(m, d);
              return (
                <div
                  key={d.id}
                  data-id={d.id}
                  className={`dc-fila${activa?.id === d.id ? ' dc-act' : ''}${hecha ? ' dc-hecha' : ''}`}
                  onClick={() => {
                    setElegido(d.id);
                    escucharDiscurso(m, d);
                  }}
                >
                  {mini ? <img className="dc-mini" src={mini} alt="" /> : <div className="dc-mini" />}
                  <div className="dc-cuerpo">
                    <div className="dc-nombre">
                      {cam}
                      {cam && ', '}
                      {horaDe(m, d)}
                      {largo.largo !== undefined && <span className="dc-hora">{textoTiempo(largo.largo)}</span>}
                    </div>
                    {largo.nota && (
                      <div className="dc-largo" data-armando={largo.armando ? '' : undefined}>
                        {largo.nota}
                      </div>
                    )}
                    {sonido.tipo === 'parcial' ? (
                      <div className="dc-audio dc-ambar">{sonido.clips ? t.micParcialClips(sonido.n, sonido.total) : t.micParcial(sonido.n, sonido.total)}</div>
                    ) : (
                      <div className={`dc-audio dc-${sonido.color}`}>
                        <Icono nombre={sonido.color === 'gris' ? 'micNo' : 'mic'} lado={12} /> {t.mic[sonido.color]}
                      </div>
                    )}
                    <Onda m={m} d={d} />
                    {evidencia.length > 0 && (
                      <div className="dc-ev dc-evento">
                        {evidencia.map((x, k) => (
                          <span key={k}>
                            {k > 0 && ' · '}
                            {t.evidencia[x.que as keyof typeof t.evidencia]} <span className="t">{textoTiempo(Number(x.t ?? 0))}</span>
                          </span>
                        ))}
                      </div>
                    )}
                    {typeof d.cita === 'string' && d.cita.trim() !== '' && <div className="dc-cita">«{d.cita.trim()}»</div>}
                    {piezas.length > 0 && (
                      <>
                        <button
                          type="button"
                          className="dc-ang-bot"
                          aria-expanded={piezasAbiertas}
                          {...tip(t.verPiezas(piezasAbiertas))}
                          onClick={(e) => {
                            e.stopPropagation();
                            if (piezasAbiertas) m.piezasAbiertas.delete(d.id);
                            else m.piezasAbiertas.add(d.id);
                            m.avisar();
                          }}
                        >
                          {t.piezas(piezas.length)} <Icono nombre="plegar" lado={10} />
                        </button>
                        {piezasAbiertas &&
                          piezas.map((p) => {
                            const fp = p.a === undefined ? undefined : m.datos.archivos[p.a];
                            const origen = p.por === 'usuario' ? t.piezaTuya : p.regla === 'pegado' ? t.piezaPegada : t.piezaVoz(Number(p.hueco_s ?? 0), !!p.antes);
                            const detalles = [
                              ...(typeof fp?.d === 'number' && fp.d > 0 && !p.falta ? [textoTiempo(fp.d)] : []),
                              p.falta ? t.piezaFalta : origen,
                              p.mic ? t.piezaMic : t.piezaCamara,
                            ];
                            return (
                              <div key={p.v} className="dc-pieza dc-evento">
                                <span>{p.n ?? p.v.split('/').pop()}</span> <span className="t">{detalles.join(', ')}</span>{' '}
                                <button
                                  type="button"
                                  {...tip(t.quitarPieza)}
                                  onMouseDown={sinFoco}
                                  onClick={(e) => {
                                    e.stopPropagation();
                                    quitarPieza(m, d.id, p.v);
                                  }}
                                >
                                  {t.quitarPieza.split('|')[0]}
                                </button>
                              </div>
                            );
                          })}
                      </>
                    )}
                    {angulos.lista.length > 0 && (
                      <>
                        <button
                          type="button"
                          className="dc-ang-bot"
                          aria-expanded={angAbiertos}
                          {...tip(t.verAngulos(angAbiertos))}
                          onClick={(e) => {
                            e.stopPropagation();
                            setAngulosAbiertos((s) => {
                              const n = new Set(s);
                              if (n.has(d.id)) n.delete(d.id);
                              else n.add(d.id);
                              return n;
                            });
                          }}
                        >
                          {t.angulos(angulos.cuenta)} <Icono nombre="plegar" lado={10} />
                        </button>
                        {angAbiertos && (
                          <>
                            {angulos.lista.map((x) => {
                              const c = m.datos.archivos[x.a]?.c;
                              const estado = estadoDeAngulo(m, x);
                              const traer = x.estado === 'fuera';
                              return (
                                <div key={x.a} className={`dc-angulo dc-evento${x.estado !== 'apilado' ? ' dc-fuera' : ''}`}>
                                  {typeof c === 'number' ? nombreCamara(m, c) : ''} <span className="t">{conCifras(estado)}</span>{' '}
                                  <button
                                    type="button"
                                    {...tip(traer ? t.traerAng : t.quitarAng)}
                                    onMouseDown={sinFoco}
                                    onClick={(e) => {
                                      e.stopPropagation();
                                      m.aplicar(x.ids, traer);
                                    }}
                                  >
                                    {(traer ? t.traerAng : t.quitarAng).split('|')[0]}
                                  </button>
                                </div>
                              );
                            })}
                            {sinAudio > 0 && (
                              <div className="dc-evento dc-gris">
                                <Icono nombre="micNo" lado={12} /> {t.sinAudio(sinAudio)}
                              </div>
                            )}
                          </>
                        )}
                      </>
                    )}
                    <div className="dc-decide dc-decidir">
                      <span className="rotulo-d">{t.discurso}</span>
                      {d.manual ? (
                        <>
                          {/* The same choice as a found speech: yes while it is marked, no takes it out of the speeches. */}
                          <span className="dc-seg">
                            <button
                              type="button"
                              aria-pressed={false}
                              {...tip(tv.deDiscursos)}
                              onMouseDown={sinFoco}
                              onClick={(e) => {
                                e.stopPropagation();
                                setElegido(d.id);
                                quitarDeDiscursos(m, [d.id]);
                              }}
                            >
                              {t.no}
                            </button>
                            <button type="button" aria-pressed className="dc-on-si" onMouseDown={sinFoco} onClick={(e) => e.stopPropagation()}>
                              {t.si}
                            </button>
                          </span>
                          <span className="dc-gris">{t.tuyo}</span>
                        </>
                      ) : (
                        <>
                          <span className="dc-seg">
                            <button type="button" aria-pressed={d.estado === 'no'} className={d.estado === 'no' ? 'dc-on-no' : undefined} onMouseDown={sinFoco} onClick={decidir(false)}>
                              {t.no}
                            </button>
                            <button
                              type="button"
                              aria-pressed={d.estado === 'si'}
                              className={[d.estado === 'si' ? 'dc-on-si' : '', d.estado === 'sugerido' ? 'dc-sug' : ''].filter(Boolean).join(' ') || undefined}
                              onMouseDown={sinFoco}
                              onClick={decidir(true)}
                            >
                              {t.si}
                            </button>
                          </span>
                          {(d.estado === 'sugerido' || d.estado === 'dudoso') && <span className="dc-gris">{t[d.estado]}</span>}
                        </>
                      )}
                    </div>
                  </div>
                </div>
              );
            })}
          </div>
          {mudo && m.ui.vel !== 0 && <div className="dc-mudo" style={{ padding: '0 16px' }}>{t.visorMudo}</div>}
          <div className="dc-pie">
            <span>
              <kbd>↑</kbd> <kbd>↓</kbd> {t.teclas.mover}
            </span>
            <span>
              <kbd>←</kbd> {t.no} <kbd>→</kbd> {t.si}
            </span>
            <span>
              <kbd>{t.teclas.espacio}</kbd> {t.teclas.escuchar}
            </span>
            <span>
              <kbd>{textoTeclas('⌘Z', undefined, m.idioma)}</kbd> {t.teclas.deshacer}
            </span>
          </div>
        </>
      )}
    </aside>
  );
}
