// The search of what was said: a word or phrase typed from memory, every place in the footage and the recordings
// where it was said with the words around it, and one key to go there and play.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { textosPara } from '../texts/index.ts';
import {
  absolutoDe,
  buscarDicho,
  filasVisibles,
  cita,
  hayQueCargar,
  leerDicho,
  lineasCopia,
  MAXIMO,
  nombreYTiempo,
  otrasCamaras,
  camarasDeFuentes,
  prepararDicho,
  sinTranscripcion,
  type Dicho,
  type DichoPreparado,
  type Resultado,
  verBuscar,
} from './buscar.ts';
import { lineaMeta } from './geometria.ts';
import { irAMomento } from './ir.ts';
import { Icono, tip, usarModelo } from './lado.tsx';
import type { ModeloMesa } from './modelo.ts';
import { colorCamara, nombreCamara } from './pintar.ts';

interface Props {
  modelo: ModeloMesa;
  /** The queue's read of the transcript index. */
  dicho: () => Promise<unknown>;
  /** An analysis of the project runs. */
  corre?: boolean;
  /** The project's last ended analysis (its job id), to tell an index from before it. */
  ultimoFin?: string;
  /** The screen's re-analysis, when it offers one. */
  reanalizar?: () => void;
}

const ALTO = 112;
const MARGEN = 6;
const VIRTUAL = 60;

/** The thumbnail of a place: the file's piece with one that covers the offset, else its first with one. */
function miniaturaDe(m: ModeloMesa, r: Resultado): string | undefined {
  const a = r.lugar?.a;
  if (a === undefined) return undefined;
  const off = r.lugar?.off ?? 0;
  const piezas = m.datos.planos.filter((p) => p.a === a && p.m);
  const p = piezas.find((x) => off >= x.i && off <= x.f) ?? piezas[0];
  return m.urlDe(p?.m);
}

const jugable = (m: ModeloMesa, r: Resultado) => {
  const a = r.lugar?.a;
  const f = a === undefined ? undefined : m.datos.archivos[a];
  return !!f && f.estado !== 'falta' && f.estado !== 'cola';
};

export function PanelBuscar({ modelo: m, dicho, corre = false, ultimoFin, reanalizar }: Props) {
  usarModelo(m);
  const t = textosPara(m.idioma).mesa.buscar;
  const idiomas: Record<string, string> = textosPara(m.idioma).idiomas;
  const nombreIdioma = (c: string) => idiomas[c] ?? c;
  const campo = useRef<HTMLInputElement>(null);
  const lista = useRef<HTMLDivElement>(null);
  const [carga, setCarga] = useState<'lista' | 'cargando' | 'fallo'>('lista');
  const [intentos, setIntentos] = useState(0);
  const [copiado, setCopiado] = useState<number>();
  const [ventana, setVentana] = useState({ arriba: 0, alto: 600 });
  const abierto = m.buscarAbierto;
  const b = m.buscar;

  // Opening the panel (or asking again) loads the index when the one kept may be stale.
  useEffect(() => {
    if (!abierto || !hayQueCargar(b, m.datos.rev, corre, ultimoFin)) return;
    let vivo = true;
    const rev = m.datos.rev;
    const fin = ultimoFin;
    if (!b.dicho) setCarga('cargando');
    dicho().then(
      (r) => {
        const d = leerDicho(r);
        if (!vivo) return;
        if (!d) throw new Error('no es un índice');
        b.dicho = d;
        b.rev = rev;
        b.fin = fin;
        setCarga('lista');
        m.avisar();
      },
      () => vivo && setCarga(b.dicho ? 'lista' : 'fallo'),
    ).catch(() => vivo && setCarga(b.dicho ? 'lista' : 'fallo'));
    return () => {
      vivo = false;
    };
  }, [abierto, intentos]);

  // The field takes the focus, its text selected, once the panel shows.
  useEffect(() => {
    m.ui.alBuscar = () => {
      verBuscar(m, true);
      requestAnimationFrame(() => {
        campo.current?.focus();
        campo.current?.select();
      });
    };
    return () => {
      m.ui.alBuscar = undefined;
    };
  }, [m]);
  useEffect(() => {
    if (!abierto) return;
    const id = requestAnimationFrame(() => {
      campo.current?.focus();
      campo.current?.select();
    });
    return () => cancelAnimationFrame(id);
  }, [abierto]);

  useEffect(() => {
    if (copiado === undefined) return;
    const id = setTimeout(() => setCopiado(undefined), 2000);
    return () => clearTimeout(id);
  }, [copiado]);

  const d = b.dicho as Dicho | undefined;
  const archivos = m.datos.archivos;
  const prep: DichoPreparado | undefined = useMemo(() => (d ? prepararDicho(d, archivos) : undefined), [d, archivos]);
  const busqueda = useMemo(() => (prep ? buscarDicho(prep, b.q, archivos) : undefined), [prep, b.q, archivos]);
  const resultados = busqueda?.resultados ?? [];
  const activo = Math.min(b.activo, Math.max(0, resultados.length - 1));

  // The active row stays in view: when it leaves the visible area the list centres it.
  useEffect(() => {
    const l = lista.current;
    if (!l || !resultados.length) return;
    const y = activo * ALTO;
    if (y < l.scrollTop || y + ALTO > l.scrollTop + l.clientHeight) l.scrollTop = Math.max(0, y - (l.clientHeight - ALTO) / 2);
  }, [activo, resultados.length]);
  useEffect(() => {
    const l = lista.current;
    if (!l) return;
    const o = new ResizeObserver(() => setVentana((v) => ({ ...v, alto: l.clientHeight || 600 })));
    o.observe(l);
    return () => o.disconnect();
  }, [abierto, resultados.length > 0]);

  const ir = (r: Resultado | undefined, reproducir: boolean) => {
    if (!r || !jugable(m, r)) return;
    irAMomento(m, r.lugar!.a!, r.lugar!.off ?? 0, m.ui.ancho, reproducir);
  };
  const copiar = (rs: Resultado[]) => {
    if (!prep || !rs.length) return;
    void navigator.clipboard?.writeText(lineasCopia(prep, rs, archivos, m.idioma)).then(
      () => setCopiado(rs.length),
      () => {},
    );
  };
  const cerrar = () => verBuscar(m, false);
  const teclas = (e: KeyboardEvent<HTMLInputElement>) => {
    if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'f') {
      e.preventDefault();
      e.currentTarget.select();
    } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      if (!resultados.length) return;
      b.activo = Math.max(0, Math.min(resultados.length - 1, activo + (e.key === 'ArrowDown' ? 1 : -1)));
      ir(resultados[b.activo], false);
      m.avisar();
    } else if (e.key === 'Enter') {
      e.preventDefault();
      ir(resultados[activo], true);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      if (b.q) {
        b.q = '';
        b.activo = 0;
        m.avisar();
      } else cerrar();
    }
  };

  const vacio = !!d && sinTranscripcion(d);
  const estado: string[] = [];
  if (d) {
    if (d.camaras === 'no') estado.push(t.soloMic);
    else if (d.sin_reconocedor && !vacio) estado.push(t.sinReconocedor(nombreIdioma(d.sin_reconocedor)));
    if (corre && d.camaras === 'si' && d.incompleto) estado.push(t.parcial(d.videos_transcritos ?? 0, archivos.length));
  }
  const virtual = resultados.length > VIRTUAL;
  const [desde, hasta] = filasVisibles(resultados.length, ventana.arriba, ventana.alto, ALTO, MARGEN);

  const fila = (r: Resultado, k: number) => {
    const lugar = r.lugar;
    const f = lugar?.a === undefined ? undefined : archivos[lugar.a];
    const falta = !!f && (f.estado === 'falta' || f.estado === 'cola');
    const puede = jugable(m, r);
    const { nombre, off } = nombreYTiempo(prep!, r, archivos);
    const abs = absolutoDe(lugar, archivos) ?? r.rep.abs;
    const q = cita(r.rep.texto, r.rep.marca);
    const mini = miniaturaDe(m, r);
    const fuente = prep!.fuentes[r.rep.s]?.fuente;
    const otras = f ? otrasCamaras(m, lugar, camarasDeFuentes(prep!, r, archivos)) : [];
    return (
      <div
        key={`${r.rep.s}|${r.rep.desde}`}
        className={`bs-fila${k === activo ? ' dc-act' : ''}${falta ? ' bs-falta' : ''}`}
        style={virtual ? { position: 'absolute', top: k * ALTO, left: 0, right: 0, height: ALTO, boxSizing: 'border-box' } : { minHeight: ALTO, boxSizing: 'border-box' }}
        {...(puede
          ? {
              role: 'button',
              tabIndex: 0,
              ...tip(t.ir),
              onClick: () => {
                b.activo = k;
                ir(r, true);
              },
              onKeyDown: (e: KeyboardEvent) => {
                if (e.target !== e.currentTarget || e.key !== 'Enter') return;
                e.preventDefault();
                b.activo = k;
                ir(r, true);
              },
            }
          : {})}
      >
        {mini ? <img className="dc-mini" src={mini} alt="" width={72} height={41} /> : <div className="dc-mini" />}
        <div style={{ minWidth: 0 }}>
          <div className="bs-frase frase">
            {q.antes}
            <mark>{q.marca}</mark>
            {q.despues}
          </div>
          <div className="meta">
            {lineaMeta(nombre, off, abs, m.idioma)}
            {r.rep.dudosa && (
              <span className="dudoso" {...tip(t.dudosaTip)}>
                {' · '}
                {t.dudosa}
              </span>
            )}
            {lugar?.a !== undefined && !lugar.exacto && <span {...tip(t.aproxTip)}> · {t.aprox}</span>}
            {lugar && lugar.a === undefined && <span {...tip(t.sinVideoTip)}> · {t.sinVideo}</span>}
            {!lugar && fuente?.k === 'mic' && <span {...tip(t.sinUbicarTip)}> · {t.sinUbicar}</span>}
            {f?.estado === 'falta' && <span className="dudoso"> · {t.falta}</span>}
          </div>
          <div className="fuente">
            {r.fuentes.map((s) => {
              const x = prep!.fuentes[s];
              if (!x) return null;
              if (x.fuente.k === 'mic') return <span key={s}>{t.mic(x.fuente.n)} </span>;
              const c = x.archivo === undefined ? undefined : archivos[x.archivo]?.c;
              return (
                <span key={s}>
                  <span className="m-punto" style={{ ['--tono' as string]: colorCamara(c) }} /> {typeof c === 'number' ? nombreCamara(m, c) : x.fuente.n}{' '}
                </span>
              );
            })}
            {otras.length > 0 && (
              <span className="bs-cubre">
                {r.fuentes.length > 0 && '· '}
                {t.cubre}{' '}
                {otras.map((o, i) => [
                  i > 0 && ', ',
                  <button
                    key={o.c}
                    type="button"
                    className={`bs-ang${o.dudosa ? ' bs-ang-dudosa' : ''}`}
                    {...tip(o.dudosa ? t.cubreDudosa : t.cubreTip)}
                    onClick={(e) => {
                      e.stopPropagation();
                      irAMomento(m, o.a, o.off, m.ui.ancho, true);
                    }}
                    onKeyDown={(e) => e.stopPropagation()}
                  >
                    {nombreCamara(m, o.c)}
                  </button>,
                ])}
              </span>
            )}
          </div>
        </div>
        <button
          type="button"
          className="bs-copiar"
          {...tip(t.copiar)}
          onClick={(e) => {
            e.stopPropagation();
            copiar([r]);
          }}
          onKeyDown={(e) => e.stopPropagation()}
        >
          <Icono nombre="copiar" />
        </button>
      </div>
    );
  };

  return (
    <aside id="buscarPanel" className={abierto ? 'ver' : undefined} aria-hidden={!abierto}>
      {abierto && (
        <>
          <div className="dc-tit">
            <span className="titulo">{t.titulo}</span>
            <span style={{ flex: 1 }} />
            <button type="button" className="m-cerrar" {...tip(t.cerrar)} onClick={cerrar}>
              <Icono nombre="cruz" />
            </button>
          </div>
          <div className="bs-cab">
            <input
              ref={campo}
              type="search"
              placeholder={t.campo}
              aria-label={t.titulo}
              spellCheck={false}
              disabled={vacio}
              value={b.q}
              onChange={(e) => {
                b.q = e.currentTarget.value;
                b.activo = 0;
                if (lista.current) lista.current.scrollTop = 0;
                setVentana((v) => ({ ...v, arriba: 0 }));
                m.avisar();
              }}
              onKeyDown={teclas}
            />
            {carga === 'cargando' && !d && <div className="bs-estado">{t.cargando}</div>}
            {carga === 'fallo' && !d && (
              <div className="bs-estado">
                {t.fallo}{' '}
                <button type="button" onClick={() => setIntentos((n) => n + 1)}>
                  {t.reintentar}
                </button>
              </div>
            )}
            {estado.length > 0 && <div className="bs-estado">{estado.join(' ')}</div>}
            {resultados.length > 0 && (
              <div className="bs-cuenta">
                <span role="status">{copiado !== undefined ? t.copiado(copiado) : t.cuenta(busqueda!.total, busqueda!.clips)}</span>{' '}
                <button type="button" onClick={() => copiar(resultados)}>
                  {t.copiarTodos}
                </button>
              </div>
            )}
            {busqueda && busqueda.total > MAXIMO && <div className="bs-tope">{t.tope(busqueda.total)}</div>}
          </div>
          {vacio ? (
            <div className="dc-vacio" style={{ padding: '12px 16px' }}>
              <div className="titulo">{t.sinTexto}</div>
              <div>{d?.sin_reconocedor ? t.sinReconocedor(nombreIdioma(d.sin_reconocedor)) : t.sinTextoSub}</div>
              {reanalizar && !d?.sin_reconocedor && (
                <button type="button" {...tip(t.analizar)} onClick={reanalizar}>
                  {t.analizar.split('|')[0]}
                </button>
              )}
            </div>
          ) : !d ? null : !busqueda || busqueda.corta ? (
            <div className="dc-vacio bs-ayuda" style={{ padding: '12px 16px' }}>
              {t.ayuda}
            </div>
          ) : !resultados.length ? (
            <div className="dc-vacio bs-nada" style={{ padding: '12px 16px' }}>
              <div className="titulo">{t.nada(b.q)}</div>
              <div>{t.nadaSub}</div>
            </div>
          ) : (
            <div className="bs-lista dc-lista" ref={lista} onScroll={(e) => setVentana((v) => ({ ...v, arriba: e.currentTarget.scrollTop }))}>
              {virtual ? (
                <div style={{ position: 'relative', height: resultados.length * ALTO }}>{resultados.slice(desde, hasta).map((r, i) => fila(r, desde + i))}</div>
              ) : (
                resultados.map(fila)
              )}
            </div>
          )}
        </>
      )}
    </aside>
  );
}
