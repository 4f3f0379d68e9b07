// The cut-ready screen: what the build did and left out, where the chosen shots lie in the footage, the cut's camera
// order, and the contact sheet whose tiles open the shot viewer; it starts the thumbnail job when pictures lack.
import { Fragment, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { consultar, idDeTrabajo, iniciarTrabajo, urlMedio } from '../../nucleo/puente.ts';
import { revelar } from '../../nucleo/shell.ts';
import { emergenteBajo } from '../../nucleo/menus.ts';
import { textoTeclas } from '../../texts/index.ts';
import { numeroTexto } from '../../texts/formatos.ts';
import type { EstadoProyecto, RegistroTrabajo } from '../../nucleo/trabajos.ts';
import { COLORES_CAMARA } from '../../workbench/pintar.ts';
import { textoTiempo } from '../../workbench/tiempo.ts';
import {
  angulosPorOrden,
  barrasMaterial,
  camarasDelCorte,
  chipsAfuera,
  cuentasPestanas,
  itemsDe,
  lineaHizo,
  lineasMicrofonos,
  revisarMicrofonos,
  listaPestana,
  miniaturas,
  otrosDelArchivo,
  PESTANAS,
  rutaMiniatura,
  completarMiniaturas,
  faltanMiniaturas,
  textoExcesoItem,
  textoMotivo,
  vecino,
  type AvisoMic,
  type ItemHoja,
  type Pestana,
} from './corte.ts';
import { DialogoInforme } from '../../comun/informeVista.tsx';
import { VisorPlano } from './visorPlano.tsx';
import { useIdioma, useTextos } from '../../texts/contexto.ts';
import { conCifras } from '../../comun/cifras.tsx';

export interface PropsCorte {
  dir: string;
  estado: EstadoProyecto;
  trabajo?: RegistroTrabajo;
  aExportar: () => void;
  aMesa: () => void;
  liberar: () => void;
  eliminar: () => void;
  fallo?: { texto: string; rearmar: () => void };
  disco?: { titulo: string; sub: string; botones?: { texto: string; accion: () => void }[] };
  espacio?: { texto: string; tip: string };
  /** What the build of the last hand edit took out of clips the user did not touch, said. */
  lugar?: string;
  medir: () => void;
  abrirEspacio: () => void;
  textoLiberar: string;
}

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/** The camera's colour by its index among the status's cameras. */
function colorDe(estado: EstadoProyecto, camara: string): string {
  const cams = Array.isArray(estado.camaras) ? (estado.camaras as { nombre?: string }[]) : [];
  const i = cams.findIndex((c) => c?.nombre === camara);
  return COLORES_CAMARA[(i < 0 ? 0 : i) % COLORES_CAMARA.length];
}

export function PantallaCorte(p: PropsCorte) {
  const t = useTextos();
  const idioma = useIdioma();
  const { dir, estado, trabajo } = p;
  const [items, setItems] = useState<ItemHoja[] | null>(null);
  const itemsActuales = useRef<ItemHoja[] | null>(null);
  itemsActuales.current = items;
  const [tab, setTab] = useState<Pestana>('todos');
  const [camara, setCamara] = useState('');
  const [grupo, setGrupo] = useState('');
  const [abierto, setAbierto] = useState<string>();
  const [ar, setAr] = useState<number>();
  const [progreso, setProgreso] = useState<{ hecho: number; total: number }>();
  const [recargas, setRecargas] = useState(0);
  const [informe, setInforme] = useState(false);
  const hojaRef = useRef<HTMLElement>(null);
  const vivo = useRef(true);

  // A build that ends `ok` while the screen is open reloads the sheet once. The record may close in the same update
  // that ends it (the screen then gets none): the one seen running is read for its end.
  const visto = useRef<{ r?: typeof trabajo; sinFin: boolean }>({ r: trabajo, sinFin: !!trabajo && !trabajo.fin });
  useEffect(() => {
    const v = visto.current;
    if (trabajo && trabajo.id !== v.r?.id) visto.current = { r: trabajo, sinFin: !trabajo.fin };
    else if (v.r && v.sinFin && v.r.fin) {
      v.sinFin = false;
      if (v.r.fin === 'ok' && v.r.comando === 'armar') setRecargas((n) => n + 1);
    }
  }, [trabajo, trabajo?.fin]);

  useEffect(() => {
    vivo.current = true;
    return () => {
      vivo.current = false;
    };
  }, []);

  useEffect(() => p.medir(), [dir]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    let actual = true;
    const soltar = miniaturas.escuchar(dir, {
      miniatura: (clave, imagen) => setItems((xs) => xs && xs.map((x) => (x.clave === clave ? { ...x, miniatura: imagen } : x))),
      progreso: (hecho, total) => setProgreso({ hecho, total }),
      fin: () => {
        setProgreso(undefined);
        void rellenar();
      },
    });
    // The media job may have made the thumbnails meanwhile, so this job found none to make: read them once from the sheet.
    const rellenar = async () => {
      if (!faltanMiniaturas(itemsActuales.current)) return;
      let leidos: ItemHoja[];
      try {
        leidos = itemsDe(await consultar(['hoja', '--proyecto', dir]));
      } catch {
        return;
      }
      if (actual) setItems((xs) => xs && completarMiniaturas(xs, leidos));
    };
    void (async () => {
      let lista: ItemHoja[];
      try {
        lista = itemsDe(await consultar(['hoja', '--proyecto', dir]));
      } catch {
        lista = [];
      }
      if (!actual) return;
      setItems(lista);
      if (lista.every((x) => x.miniatura) || !miniaturas.marcar(dir)) return;
      let dejar: (() => void) | undefined;
      let termino = false;
      try {
        dejar = await iniciarTrabajo(idDeTrabajo('mini-'), ['miniaturas', '--proyecto', dir], (e) => {
          if (miniaturas.evento(dir, e)) {
            termino = true;
            dejar?.();
          }
        });
        if (termino) dejar();
      } catch {
        miniaturas.desmarcar(dir);
      }
    })();
    return () => {
      actual = false;
      soltar();
    };
  }, [dir, recargas]);

  const ocupado = !!trabajo && !trabajo.fin;
  const irExportar = useCallback(() => {
    if (!ocupado) p.aExportar();
  }, [ocupado, p]);
  useEffect(() => {
    const tecla = (e: KeyboardEvent) => {
      if (e.key === 'Enter' && (e.ctrlKey || e.metaKey) && !abierto && !informe) {
        e.preventDefault();
        irExportar();
      }
    };
    window.addEventListener('keydown', tecla);
    return () => window.removeEventListener('keydown', tecla);
  }, [abierto, informe, irExportar]);

  const lista = useMemo(() => (items ? listaPestana(items, tab, camara, tab === 'afuera' ? grupo : '', t) : []), [items, tab, camara, grupo, t]);
  const planos = lista.flatMap((g) => g.items);
  const cuentas = items ? cuentasPestanas(items, camara) : { todos: 0, elegidos: 0, afuera: 0 };
  const camaras = useMemo(() => [...new Set((items ?? []).map((x) => x.camara))], [items]);
  const porOrden = useMemo(() => angulosPorOrden(items ?? []), [items]);
  const chips = chipsAfuera(estado.afuera as Record<string, unknown> | undefined, t);
  const planosN = num((trabajo?.resultado as Record<string, unknown> | undefined)?.planos) || num(estado.planos);
  const frag = (estado.fragmentos ?? {}) as Record<string, unknown>;
  const videos = (estado.videos ?? {}) as Record<string, unknown>;
  const elegidosN = num(frag.elegidos);
  const revisadosN = num(frag.revisados);

  const verGrupo = (g: string) => {
    setTab('afuera');
    setGrupo(g);
    const reducir = window.matchMedia?.('(prefers-reduced-motion: reduce)').matches;
    hojaRef.current?.scrollIntoView({ behavior: reducir ? 'auto' : 'smooth', block: 'start' });
  };
  const abrirTodos = (clave: string) => {
    setTab('todos');
    setCamara('');
    setGrupo('');
    setAbierto(clave);
  };
  const motivoCompleto = (x: ItemHoja) => [textoMotivo(x, t), textoExcesoItem(x, idioma)].filter(Boolean).join(' · ');
  const revelarXml = async () => {
    try {
      const r = await consultar(['enviar', '--proyecto', dir, '--editor', 'otro']);
      if (typeof r?.xml === 'string') await revelar(r.xml);
    } catch {
      // The reveal is a convenience: a failure leaves the screen as it is.
    }
  };
  const menu = (el: Element) =>
    void emergenteBajo(el, [
      { texto: t.mostrarFinder, accion: () => void revelarXml() },
      { texto: p.textoLiberar, accion: p.liberar },
      'separador',
      { texto: `${t.eliminarProyecto}…`, accion: p.eliminar },
    ]);

  const itemAbierto = abierto ? (items ?? []).find((x) => x.clave === abierto) : undefined;
  const enLista = itemAbierto ? planos.findIndex((x) => x.clave === itemAbierto.clave) : -1;
  const lugar = enLista >= 0 ? enLista : 0;
  const listaVisor = enLista >= 0 ? planos : itemAbierto ? [itemAbierto] : [];
  const tramos = Array.isArray(estado.tramos) ? (estado.tramos as { camara?: string; duracion_s?: number }[]) : [];
  const totalTramos = tramos.reduce((s, x) => s + num(x.duracion_s), 0) || 1;
  const marcas = Array.isArray(estado.discursos_en) ? (estado.discursos_en as unknown[]).filter((x): x is number => typeof x === 'number') : [];
  const microfonos = estado.microfonos as Mic | undefined;

  return (
    <section className="pantalla corte-listo">
      <header className="hoja-cab">
        <h1 className="titulo-pantalla">{p.fallo ? t.fallo.corteAnterior : t.corteListo}</h1>
        <span className="t2 resumen-corte">{t.hoja.resumen(planosN, num(estado.duracion_s), num(estado.discursos_enteros), elegidosN)}</span>
        {p.espacio && (
          <button className="boton leve chico enlace-espacio" title={p.espacio.tip} onClick={p.abrirEspacio}>
            {p.espacio.texto}
          </button>
        )}
        <button className="icono-boton mas-acciones" aria-label={t.masAcciones} title={t.masAcciones} onClick={(e) => menu(e.currentTarget)}>
          ⋯
        </button>
      </header>
      <div className="corte tarjeta">
        {p.fallo && !ocupado && (
          <section className="corte-fallo" role="alert">
            <div>
              <p>{p.fallo.texto}</p>
              <p className="t3">{t.fallo.anteriorIntacto}</p>
            </div>
            <div className="fila-botones">
              <button className="boton oro chico" onClick={p.fallo.rearmar}>
                {t.fallo.rearmar}
              </button>
            </div>
          </section>
        )}
        {p.disco && (
          <section className="corte-disco" role="alert">
            <div>
              <b>{p.disco.titulo}</b>
              <p className="t3">{p.disco.sub}</p>
            </div>
            {p.disco.botones && (
              <div className="fila-botones">
                {p.disco.botones.map((b) => (
                  <button key={b.texto} className="boton gris chico" onClick={b.accion}>
                    {b.texto}
                  </button>
                ))}
              </div>
            )}
          </section>
        )}
        <section className="hizo">
          <span>
            <b>{t.hizo.titulo}</b> {lineaHizo(estado, t)}
          </span>
        </section>
        <section className="corte-informe">
          <b>{t.informe.titulo}</b>
          <span className="t3">{t.informe.tarjeta}</span>
          <div>
            <button className="boton gris chico" onClick={() => setInforme(true)}>
              {t.informe.ver}
            </button>
          </div>
        </section>
        {ocupado && (
          <section className="corte-trabajo t2" role="status">
            <span className="girando" /> {trabajo!.enCola ? t.estados.enCola : conCifras(t.ajustar.actualizando(Math.round(num(trabajo!.global) * 100)))}
          </section>
        )}
        {chips.length > 0 && (
          <section className="afuera">
            <b>{t.afuera.titulo}</b>
            {videos.total !== undefined && (
              <span className="t3">{t.afuera.cuentas(num(videos.en_corte), num(videos.total), elegidosN, revisadosN)}</span>
            )}
            {revisadosN > 0 && (
              <div className="barra-afuera" role="img" aria-label={t.afuera.barra(elegidosN, revisadosN - elegidosN)}>
                <span style={{ width: `${(elegidosN / revisadosN) * 100}%`, background: 'var(--oro)' }} />
              </div>
            )}
            <div className="motivos-afuera">
              {chips.map((c) => {
                const hay = (items ?? []).some((x) => !x.elegido && x.grupo === c.grupo);
                const cont = (
                  <>
                    <b>{c.corto}</b> {conCifras(`${numeroTexto(c.cuenta, idioma)} · ${c.pct} %`)}
                  </>
                );
                return hay ? (
                  <button key={c.grupo} className="motivo-afuera" data-grupo={c.grupo} title={t.afuera.ver(c.corto)} onClick={() => verGrupo(c.grupo)}>
                    {cont}
                  </button>
                ) : (
                  <span key={c.grupo} className="motivo-afuera sin-hoja" data-grupo={c.grupo}>
                    {cont}
                  </span>
                );
              })}
            </div>
            {p.lugar && <span className="t2 hizo-lugar">{conCifras(p.lugar)}</span>}
            {(num(estado.material_s) > 0 || num(estado.tiempo_s) > 0) && (
              <span className="t3">{t.afuera.tiempo(num(estado.material_s), num(estado.tiempo_s))}</span>
            )}
          </section>
        )}
        {items && items.length > 0 && (
          <section className="material">
            <b>{t.hoja.material}</b>
            <span className="t3">{t.hoja.materialAyuda}</span>
            {barrasMaterial(items).map((b) => (
              <div key={b.camara} className="material-fila">
                {camaras.length > 1 && <span className="material-cam t3">{b.camara}</span>}
                <div className="material-barra">
                  {b.segmentos.map((s) => (
                    <button
                      key={s.item.clave}
                      className="material-tramo"
                      style={{ position: 'absolute', left: `${s.x * 100}%`, width: `max(4px, ${s.ancho * 100}%)`, top: 0, bottom: 0, background: s.item.elegido ? colorDe(estado, s.item.camara) : undefined }}
                      title={`${s.item.archivo} · ${s.item.elegido ? t.hoja.elegido : motivoCompleto(s.item)}`}
                      onClick={() => abrirTodos(s.item.clave)}
                    />
                  ))}
                </div>
              </div>
            ))}
          </section>
        )}
        <TarjetaMicrofonosMedidos m={microfonos} />
        {tramos.length > 0 && (
          <section className="en-orden">
            <b>{t.enOrden}</b>
            <div className="material-barra tira-corte">
              {tramos.map((x, i) => (
                <span
                  key={i}
                  className="tramo-corte"
                  data-camara={x.camara ?? ''}
                  style={{ width: `${(num(x.duracion_s) / totalTramos) * 100}%`, background: colorDe(estado, x.camara ?? ''), animationDelay: `${Math.min(900, 12 * i)}ms` }}
                />
              ))}
              {marcas.map((f, i) => (
                <span key={`m${i}`} className="marca-discurso" title={t.discursoProtegido} style={{ position: 'absolute', left: `${f * 100}%`, top: 0, bottom: 0, width: 2, background: 'var(--hueso)' }} />
              ))}
            </div>
            <div className="leyenda t3">
              {camarasDelCorte(items ?? [], tramos).map((c) => (
                <span key={c}>
                  <i style={{ display: 'inline-block', width: 8, height: 8, borderRadius: 2, background: colorDe(estado, c) }} /> {c}
                </span>
              ))}
              {marcas.length > 0 && <span>▍ {t.discursoProtegido}</span>}
            </div>
          </section>
        )}
      </div>
      <section className="hoja" ref={hojaRef}>
        <div className="hoja-cab">
          <h2>{t.hoja.titulo}</h2>
          <div className="pestanas" role="tablist">
            {PESTANAS.map((x) => (
              <button key={x} role="tab" aria-selected={tab === x} className={`chip${tab === x ? ' on' : ''}`} onClick={() => (setTab(x), x !== 'afuera' && setGrupo(''))}>
                {t.hoja[x]} {numeroTexto(cuentas[x], idioma)}
              </button>
            ))}
          </div>
          {tab === 'afuera' && grupo && (
            <button className="chip-filtro" onClick={() => setGrupo('')}>
              {t.afuera.quitar}
            </button>
          )}
          {camaras.length > 1 && (
            <select aria-label={t.hoja.camara} value={camara} onChange={(e) => setCamara(e.target.value)}>
              <option value="">{t.hoja.todasCamaras}</option>
              {camaras.map((c) => (
                <option key={c} value={c}>
                  {c}
                </option>
              ))}
            </select>
          )}
        </div>
        <p className="t3 hoja-ayuda">{progreso ? t.hoja.preparando(progreso.hecho, progreso.total) : t.hoja.ayuda[tab]}</p>
        {items === null ? (
          <p className="t2">
            <span className="girando" /> {t.preparando}
          </p>
        ) : planos.length === 0 ? (
          <p className="t2 hoja-vacia">{t.hoja.vacio}</p>
        ) : (
          lista.map((g, gi) => (
            <div key={g.titulo ?? gi} className="hoja-grupo">
              {g.titulo !== undefined && (
                <div className="hoja-grupo-titulo fuera">
                  {g.titulo} · {numeroTexto(g.items.length, idioma)}
                </div>
              )}
              <div className="hoja-grilla" style={{ ['--ar' as string]: String(ar ?? 16 / 9) }}>
                {g.items.map((x) => (
                  <Ficha key={x.clave} dir={dir} x={x} angulos={x.elegido && x.orden !== undefined ? (porOrden.get(x.orden) ?? 1) : 1} motivo={tab === 'todos' && !x.elegido ? motivoCompleto(x) : ''} abrir={() => setAbierto(x.clave)} alCargar={(a) => ar === undefined && setAr(a)} />
                ))}
              </div>
            </div>
          ))
        )}
      </section>
      <footer className="pie-corte">
        <span className="t3">{t.nadaSeBorra}.</span>
        <div className="fila-botones">
          <button className="boton gris" onClick={p.aMesa}>
            {t.volverMesa}
          </button>
          <button className="boton oro exportar" disabled={ocupado} title={ocupado ? t.hoja.ocupado : undefined} onClick={irExportar}>
            {t.exportar} <span className="atajo">{textoTeclas('⌘↩')}</span>
          </button>
        </div>
      </footer>
      {itemAbierto && (
        <VisorPlano
          dir={dir}
          item={itemAbierto}
          motivo={itemAbierto.elegido ? '' : motivoCompleto(itemAbierto)}
          lugar={lugar}
          cuantos={listaVisor.length}
          otros={otrosDelArchivo(items ?? [], itemAbierto)}
          cerrar={() => setAbierto(undefined)}
          ir={(paso) => setAbierto(vecino(listaVisor, itemAbierto.clave, paso)?.clave)}
          tituloTramo={(o) => (o.elegido ? t.hoja.enElCorte : motivoCompleto((items ?? []).find((x) => x.clave === o.clave) ?? itemAbierto))}
          abrir={(clave) => (planos.some((x) => x.clave === clave) ? setAbierto(clave) : abrirTodos(clave))}
        />
      )}
      {informe && <DialogoInforme dir={dir} cerrar={() => setInforme(false)} />}
    </section>
  );
}

function Ficha({ dir, x, angulos, motivo, abrir, alCargar }: { dir: string; x: ItemHoja; angulos: number; motivo: string; abrir: () => void; alCargar: (ar: number) => void }) {
  const t = useTextos();
  const ruta = rutaMiniatura(dir, x.miniatura);
  const url = ruta ? urlMedio(ruta) : '';
  const nombre = x.archivo.replace(/\.[^.]+$/, '');
  const estadoTexto = x.elegido ? t.hoja.elegido : motivo || t.hoja.afuera;
  return (
    <button className={`plano${x.elegido ? '' : ' fuera'}`} data-clave={x.clave} aria-label={`${x.archivo} ${textoTiempo(x.inicio)}–${textoTiempo(x.fin)} ${estadoTexto}`} onClick={abrir}>
      <span className="plano-img">
        {url ? (
          <img src={url} alt="" onLoad={(e) => e.currentTarget.naturalHeight > 0 && alCargar(e.currentTarget.naturalWidth / e.currentTarget.naturalHeight)} />
        ) : (
          <span className="plano-vacio">
            <span className="girando" />
          </span>
        )}
        {x.elegido ? (
          <span className="plano-orden">{x.orden}</span>
        ) : (
          <span className="plano-rechazo" aria-hidden="true">
            <svg viewBox="0 0 12 12">
              <path d="M2 2l8 8M10 2l-8 8" stroke="currentColor" strokeWidth="2" />
            </svg>
          </span>
        )}
        {/* A speech block's tiles share its number and say how many angles it has; its head is the whole speech. */}
        {typeof x.apilado_en === 'string' ? (
          <span className="plano-discurso plano-angulo">{t.mesa.discursos.angulos(angulos)}</span>
        ) : (
          x.discurso && <span className="plano-discurso">{angulos > 1 ? `${t.hoja.discurso} · ${t.mesa.discursos.angulos(angulos)}` : t.hoja.discurso}</span>
        )}
      </span>
      <span className="plano-pie">
        {nombre} · {textoTiempo(x.fin - x.inicio)}
      </span>
      {motivo && <span className="plano-motivo">{conCifras(motivo)}</span>}
    </button>
  );
}

interface Mic {
  esta?: boolean;
  medido?: boolean;
  carpeta?: string;
  sincronizados?: string[];
  en_corte?: string[];
  mudos?: string[];
  revisar?: AvisoMic[];
  sin_voz?: number;
}

/** The measured microphones: the folder missing, or what was synchronised, what needs review, what had no voice. */
export function TarjetaMicrofonosMedidos({ m }: { m: Mic | undefined }) {
  const t = useTextos();
  if (!m) return null;
  if (!m.esta && !m.medido) return <section className="microfonos-medidos t3">{t.microfonosNoEsta(m.carpeta ?? '')}</section>;
  if (!m.medido) return null;
  const { linea, porClip, mudos, sinUsar } = lineasMicrofonos(m, t);
  const { sinConfirmar, planos } = revisarMicrofonos(m.revisar ?? [], t);
  return (
    <section className="microfonos-medidos">
      <b>{t.microfonos}</b>
      {linea && <span className={linea.resaltado ? 'resaltado' : 't3'}>{linea.texto}</span>}
      {porClip && <span className="resaltado">{porClip}</span>}
      {mudos && <span className="t3">{mudos}</span>}
      {sinUsar.map((x, i) => (
        <span key={i} className="t3">
          {x}
        </span>
      ))}
      {sinConfirmar.length > 0 && (
        <>
          <span>{t.microfonosRevisar(sinConfirmar.length)}</span>
          <ul className="t3">
            {sinConfirmar.map((x, i) => (
              <li key={i}>{x}</li>
            ))}
          </ul>
        </>
      )}
      {planos.map((g) => (
        <Fragment key={g.titulo}>
          <span>{g.titulo}:</span>
          <ul className="t3">
            {g.clips.map((x, i) => (
              <li key={i}>{x}</li>
            ))}
          </ul>
        </Fragment>
      ))}
      {num(m.sin_voz) > 0 && <span className="t3">{t.microfonosSinVoz(num(m.sin_voz))}</span>}
    </section>
  );
}
