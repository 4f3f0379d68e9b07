// The home screen (welcome, drop area, recent projects, how it works) and the sidebar's project list with its
// folders. Both read the preferences and the job manager; their actions come from the root.
import { useEffect, useRef, useState, useSyncExternalStore, type MouseEvent as EventoRaton, type ReactNode } from 'react';
import { Marca } from '../../comun/marca.tsx';
import type { Prefs, Carpeta } from '../../nucleo/preferencias.ts';
import { leerClave } from '../../nucleo/preferencias.ts';
import { textoTeclas } from '../../texts/index.ts';
import { alCambiarMenusEnPagina, menusEnPagina, teclasDeLaPuerta } from '../../nucleo/menus.ts';
import { ahorroTotal, distintivos, moverArrastre, presionar, soltarArrastre, textoAhorro, textoFilaInicio, type Arrastre, type EstadoFila, type TiempoMesa } from '../../nucleo/proyectos.ts';
import { nombreProyecto, resumenDe } from '../../nucleo/acciones.ts';
import { notasVersion, type ComprobadorActualizacion } from '../../nucleo/actualizacion.ts';
import { useServicios } from '../../nucleo/servicios.ts';
import { PASOS, type EstadoPaso, type Paso } from '../../nucleo/pasos.ts';
import { sonar } from '../../nucleo/sonidos.ts';
import { useIdioma, useTextos } from '../../texts/contexto.ts';
import { conCifras } from '../../comun/cifras.tsx';

export interface AccionesLista {
  abrirProyecto(dir: string): void;
  menuProyecto(dir: string, donde: { el?: Element; x?: number; y?: number }): void;
  nuevo(enCarpeta?: string): void;
  abrirDialogo(): void;
  /** The step marks of a project with a status. */
  pasos(dir: string): Record<Paso, EstadoPaso> | undefined;
  filaDe(dir: string): EstadoFila;
}

function Marcas({ pasos }: { pasos?: Record<Paso, EstadoPaso> }) {
  if (!pasos) return null;
  return (
    <span className="rayitas" aria-hidden="true">
      {PASOS.map((p) => (
        <span key={p} className={[pasos[p].estado, pasos[p].vivo ? 'vivo' : ''].filter(Boolean).join(' ')} />
      ))}
    </span>
  );
}

/** The update banner of the home screen: an update that is neither waiting nor installing. */
function CartelVersion({ c }: { c: ComprobadorActualizacion }) {
  const t = useTextos();
  const idioma = useIdioma();
  const n = c.nueva;
  if (!n || c.fase === 'esperando' || c.fase === 'pausando' || c.fase === 'instalando') return null;
  const notas = notasVersion(n.body, idioma).split('\n').filter((x) => x.trim()).slice(0, 3);
  return (
    <div className="cartel-version">
      <Marca />
      <div className="crece">
        <div className="titulo-cartel">{t.actualizacion.cartel.titulo(n.version)}</div>
        <p className="t2">{t.actualizacion.cartel.texto}</p>
        {notas.map((x, i) => (
          <p key={i} className="cartel-nota">
            {x}
          </p>
        ))}
      </div>
      <button className="boton oro" onClick={() => c.poner(c.hayTrabajos() ? 'ofrece' : 'esperando')}>
        {t.actualizacion.ahora}
      </button>
    </div>
  );
}

export function PantallaInicio(props: {
  p: Prefs;
  acciones: AccionesLista;
  encima: boolean;
  cambiar: (c: Partial<Prefs>) => void;
}) {
  const t = useTextos();
  const idioma = useIdioma();
  const { p, acciones: a, encima } = props;
  const { gestor, actualizacion } = useServicios();
  // The page's own bar arrives once the door says it has no native menus: the button's key follows it.
  const barra = useSyncExternalStore(alCambiarMenusEnPagina, () => !!menusEnPagina().barra);
  const tiempos = leerClave<Record<string, TiempoMesa>>('vion.tiempoMesa', {});
  const aparte = distintivos(new Map(p.proyectos.map((d) => [d, nombreProyecto(gestor, d)])));
  const ahorro = ahorroTotal(p.proyectos.map((d) => (tiempos && typeof tiempos === 'object' ? tiempos[d] : undefined)));
  const tipAbrir = `${t.abrir.boton}|${t.abrir.tip}|${textoTeclas('⌘O')}`;
  return (
    <section className="pantalla inicio">
      <CartelVersion c={actualizacion} />
      <div className="hero">
        <div className="hero-txt">
          <div className="rotulo">{t.inicio.titulo}</div>
          <h1 className="hero-titulo">{t.inicio.hero}</h1>
          <p className="t2">{t.inicio.heroSub}</p>
          <div>
            <button className="boton oro grande" onClick={() => a.nuevo()}>
              {t.nuevo} <span className="atajo">{teclasDeLaPuerta(textoTeclas('⌘N'), barra)}</span>
            </button>
          </div>
        </div>
        <button className={`soltar-hero${encima ? ' encima' : ''}`} onClick={() => a.nuevo()}>
          <span className="circulo" aria-hidden="true">
            ↓
          </span>
          <span className="t1">{t.inicio.soltar}</span>
          <span className="t3">{t.inicio.soltarSub}</span>
        </button>
      </div>
      <div className="recientes seccion">
        <div className="seccion-cab">
          <h2>{t.inicio.recientes}</h2>
          <div className="seccion-cab-fin">
            {ahorro > 0 && (
              <span className="t3 ahorro" data-tip={t.ahorroTip} title={t.ahorroTip}>
                {t.inicio.ahorroTotal(textoAhorro(ahorro))}
              </span>
            )}
            {p.proyectos.length > 0 && <span className="t3 cuantos"> {t.inicio.cuantos(p.proyectos.length)} </span>}
            <button className="enlace abrir-enlace" data-tip={tipAbrir} onClick={a.abrirDialogo}>
              {t.abrir.boton}…
            </button>
          </div>
        </div>
        {p.proyectos.length === 0 ? (
          <p className="t3 vacio">{t.inicio.vacio}</p>
        ) : (
          <div className="lista-recientes">
            {p.proyectos.map((dir) => {
              const carpeta = p.carpetas.find((c) => c.proyectos.includes(dir));
              const fila = a.filaDe(dir);
              const texto = textoFilaInicio(t, idioma, fila, gestor.estados.get(dir), resumenDe(dir));
              return (
                <div className="reciente" key={dir} data-dir={dir}>
                  <button
                    className="reciente-fila"
                    onClick={() => a.abrirProyecto(dir)}
                    onContextMenu={(e) => {
                      e.preventDefault();
                      a.menuProyecto(dir, { x: e.clientX, y: e.clientY });
                    }}
                  >
                    <span className="reciente-nombre">
                      {carpeta && <span className="t3">{carpeta.nombre} › </span>}
                      {nombreProyecto(gestor, dir)}
                      {aparte.has(dir) && <span className="t3 distintivo" title={dir}> · {aparte.get(dir)}</span>}
                    </span>
                    <Marcas pasos={a.pasos(dir)} />
                    <span className={`reciente-estado${fila.tono ? ` ${fila.tono}` : ''}`}>{conCifras(texto)}</span>
                  </button>
                  <button className="item-mas" aria-label={t.masAcciones} title={t.masAcciones} onClick={(e) => a.menuProyecto(dir, { el: e.currentTarget })}>
                    ⋯
                  </button>
                </div>
              );
            })}
          </div>
        )}
      </div>
      <div className="seccion">
        {p.introOculta ? (
          <button className="enlace" onClick={() => props.cambiar({ introOculta: false })}>
            {t.inicio.mostrarComo}
          </button>
        ) : (
          <>
            <div className="seccion-cab">
              <h2>{t.inicio.como}</h2>
              <button className="enlace seccion-cab-fin" onClick={() => props.cambiar({ introOculta: true })}>
                {t.inicio.ocultar}
              </button>
            </div>
            <ol className="como">
              {PASOS.map((paso, i) => (
                <li key={paso} style={{ animationDelay: `${i * 60}ms` }}>
                  <span className="como-num">{i + 1}</span>
                  <span className="como-nombre">{t.recorrido.nombres[paso]}</span>
                  <span className="t2">{t.inicio.pasos[i]}</span>
                </li>
              ))}
            </ol>
          </>
        )}
      </div>
    </section>
  );
}

// The sidebar list

interface PropsLista {
  p: Prefs;
  abierto?: string;
  acciones: AccionesLista & {
    nuevaCarpeta(): string;
    moverA(dir: string, carpeta: string | null): void;
    alternarCarpeta(id: string): void;
    renombrar(id: string, nombre: string): void;
    menuCarpeta(c: Carpeta, el: Element, renombrar: () => void): void;
  };
  /** Projects just added (marked for a moment) and the one to give focus. */
  recientes: Set<string>;
  enfocar?: string;
  /** Set from outside to start renaming a folder (a folder just made from the project menu). */
  renombrando?: string;
}

export function ListaProyectos({ p, abierto, acciones: a, recientes, enfocar, renombrando: pedido }: PropsLista) {
  const t = useTextos();
  const { gestor } = useServicios();
  const [renombrando, setRenombrando] = useState<string | undefined>();
  const [arrastre, setArrastre] = useState<(Arrastre & { x: number; y: number; sobre?: string }) | undefined>();
  const arrastreRef = useRef(arrastre);
  arrastreRef.current = arrastre;
  const ultimoSinClic = useRef(false);
  useEffect(() => {
    if (pedido) setRenombrando(pedido);
  }, [pedido]);

  useEffect(() => {
    if (!enfocar) return;
    document.querySelector<HTMLElement>(`.barra .item[data-dir="${CSS.escape(enfocar)}"]`)?.focus();
  }, [enfocar]);

  // The drag follows the pointer over the whole window once pressed.
  const presionado = !!arrastre;
  useEffect(() => {
    if (!presionado) return;
    const destinoEn = (x: number, y: number) => {
      const el = document.elementFromPoint(x, y)?.closest('[data-soltar-proyecto]');
      return el ? (el.getAttribute('data-soltar-proyecto') ?? '') : undefined;
    };
    const mover = (e: PointerEvent) => {
      const a0 = arrastreRef.current;
      if (!a0) return;
      const sig = moverArrastre(a0, e.clientX, e.clientY);
      setArrastre({ ...sig, x: e.clientX, y: e.clientY, sobre: sig.activo ? destinoEn(e.clientX, e.clientY) : undefined });
    };
    const soltar = (e: PointerEvent) => {
      const a0 = arrastreRef.current;
      setArrastre(undefined);
      if (!a0) return;
      const r = soltarArrastre(moverArrastre(a0, e.clientX, e.clientY), destinoEn(e.clientX, e.clientY));
      ultimoSinClic.current = !r.clic;
      if (r.mover !== undefined) a.moverA(a0.dir, r.mover);
    };
    window.addEventListener('pointermove', mover);
    window.addEventListener('pointerup', soltar);
    return () => {
      window.removeEventListener('pointermove', mover);
      window.removeEventListener('pointerup', soltar);
    };
  }, [presionado, a]);

  const enCarpeta = new Set(p.carpetas.flatMap((c) => c.proyectos));
  const aparte = distintivos(new Map(p.proyectos.map((d) => [d, nombreProyecto(gestor, d)])));
  const item = (dir: string, adentro: boolean): ReactNode => {
    const fila = a.filaDe(dir);
    const pasos = a.pasos(dir);
    const clases = ['item-fila', adentro ? 'adentro' : '', recientes.has(dir) ? 'recien' : '', arrastre?.activo && arrastre.dir === dir ? 'arrastrado' : '']
      .filter(Boolean)
      .join(' ');
    return (
      <div className={clases} key={dir}>
        <button
          className={`item${dir === abierto ? ' activo' : ''}`}
          data-dir={dir}
          onPointerDown={(e) => {
            if (e.button === 0) setArrastre({ ...presionar(dir, e.clientX, e.clientY), x: e.clientX, y: e.clientY });
          }}
          onClick={() => {
            if (ultimoSinClic.current) {
              ultimoSinClic.current = false;
              return;
            }
            a.abrirProyecto(dir);
          }}
          onContextMenu={(e: EventoRaton) => {
            e.preventDefault();
            a.menuProyecto(dir, { x: e.clientX, y: e.clientY });
          }}
        >
          <b className="nombre">
            {nombreProyecto(gestor, dir)}
            {aparte.has(dir) && <span className="distintivo" title={dir}> · {aparte.get(dir)}</span>}
          </b>
          {gestor.estados.has(dir) && <Marcas pasos={pasos} />}
          {fila.texto && (
            <span className={`sub${fila.tono ? ` ${fila.tono}` : ''}`}>
              {fila.vivo && <span className="punto vivo" />} {conCifras(fila.texto)}
            </span>
          )}
        </button>
        <button className="item-mas" aria-label={t.masAcciones} title={t.masAcciones} onClick={(e) => a.menuProyecto(dir, { el: e.currentTarget })}>
          ⋯
        </button>
      </div>
    );
  };

  return (
    <div className="lista-proyectos">
      <div className={`rotulo-fila${arrastre?.activo && arrastre.sobre === '' ? ' sobre' : ''}`} data-soltar-proyecto="">
        <span className="rotulo">{t.proyectos}</span>
        <button
          className="icono-boton nueva-carpeta"
          aria-label={t.nuevaCarpeta}
          title={t.nuevaCarpeta}
          onClick={() => {
            sonar('clac');
            setRenombrando(a.nuevaCarpeta());
          }}
        >
          +
        </button>
      </div>
      {p.carpetas.map((c) => {
        const tieneAbierto = !!abierto && c.proyectos.includes(abierto);
        const cab = ['carpeta-cab', c.abierta ? 'abierta' : '', !c.abierta && tieneAbierto ? 'con-activo' : '', arrastre?.activo && arrastre.sobre === c.id ? 'sobre' : '']
          .filter(Boolean)
          .join(' ');
        const proyectos = p.proyectos.filter((d) => c.proyectos.includes(d));
        return (
          <div className="carpeta" key={c.id} data-carpeta={c.id}>
            <div className={cab} data-soltar-proyecto={c.id}>
              {renombrando === c.id ? (
                <CampoNombre
                  nombre={c.nombre}
                  fin={(nombre) => {
                    setRenombrando(undefined);
                    a.renombrar(c.id, nombre);
                  }}
                />
              ) : (
                <button
                  className="carpeta-boton"
                  onClick={() => {
                    sonar('clac');
                    a.alternarCarpeta(c.id);
                  }}
                  onDoubleClick={() => setRenombrando(c.id)}
                >
                  <span className="flechita" aria-hidden="true">
                    ▸
                  </span>
                  <span aria-hidden="true">▭</span>
                  <span className="carpeta-nombre">{c.nombre}</span>
                  <span className="t3">{c.proyectos.length}</span>
                </button>
              )}
              <button
                className="icono-boton carpeta-mas nuevo-aqui"
                aria-label={t.nuevoProyectoAqui}
                data-tip={`${t.nuevoProyectoAqui}|${t.nuevoProyectoAquiExp}`}
                onClick={() => a.nuevo(c.id)}
              >
                +
              </button>
              <button className="carpeta-mas" aria-label={t.masAcciones} title={t.masAcciones} onClick={(e) => a.menuCarpeta(c, e.currentTarget, () => setRenombrando(c.id))}>
                ⋯
              </button>
            </div>
            {c.abierta && proyectos.map((d) => item(d, true))}
          </div>
        );
      })}
      {p.proyectos.filter((d) => !enCarpeta.has(d)).map((d) => item(d, false))}
      {arrastre?.activo && (
        <div className="fantasma" style={{ left: arrastre.x + 14, top: arrastre.y + 10 }}>
          {nombreProyecto(gestor, arrastre.dir)}
        </div>
      )}
    </div>
  );
}

/** The folder's name being edited: Enter commits, Escape puts the old name back, leaving stores the text. */
function CampoNombre({ nombre, fin }: { nombre: string; fin: (nombre: string) => void }) {
  const t = useTextos();
  const [texto, setTexto] = useState(nombre);
  const hecho = useRef(false);
  const terminar = (x: string) => {
    if (hecho.current) return;
    hecho.current = true;
    fin(x);
  };
  return (
    <input
      className="carpeta-nombre-campo"
      aria-label={t.nombreCarpeta}
      autoFocus
      value={texto}
      onFocus={(e) => e.currentTarget.select()}
      onChange={(e) => setTexto(e.target.value)}
      onKeyDown={(e) => {
        if (e.key === 'Enter') terminar(texto);
        else if (e.key === 'Escape') {
          e.stopPropagation();
          terminar(nombre);
        }
      }}
      onBlur={() => terminar(texto)}
    />
  );
}
