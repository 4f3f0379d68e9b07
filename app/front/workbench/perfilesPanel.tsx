// The cut panel's saved profiles: the chooser, each profile's menu (used for new projects, renamed, deleted),
// "Guardar como perfil…" and the field that names a profile.
import { useEffect, useRef, useState } from 'react';
import { emergente } from '../nucleo/menus.ts';
import { textoDe } from '../texts/index.ts';
import {
  igualesControles,
  type Controles,
} from './controles.ts';
import type { ModeloMesa } from './modelo.ts';
import {
  agregarPerfil,
  borrarPerfil,
  LARGO_NOMBRE,
  ponerPredeterminado,
  renombrarPerfil,
  type ErrorNombre,
  type Perfiles,
} from './perfiles.ts';
import { useIdioma, useTextos } from '../texts/contexto.ts';

export interface Confirmacion {
  titulo: string;
  mensaje?: string;
  si: string;
  no: string;
}

export interface PropsPerfiles {
  m: ModeloMesa;
  perfiles: Perfiles;
  actual: string | undefined;
  setPerfiles: (p: Perfiles) => void;
  animar: (c: Controles) => void;
  confirmar: (o: Confirmacion) => Promise<boolean>;
}

export function SelectorPerfiles({ m, perfiles, actual, setPerfiles, animar, confirmar }: PropsPerfiles) {
  const t = useTextos();
  const idioma = useIdioma();
  const tp = t.mesa.panel;
  const [abierta, setAbierta] = useState(false);
  const [renombrando, setRenombrando] = useState<string>();
  const boton = useRef<HTMLButtonElement>(null);
  const caja = useRef<HTMLDivElement>(null);
  const cierre = useRef<ReturnType<typeof setTimeout>>(undefined);

  useEffect(() => {
    if (!abierta) return;
    const fuera = (e: PointerEvent) => {
      if (caja.current && !caja.current.contains(e.target as Node)) {
        setAbierta(false);
        setRenombrando(undefined);
      }
    };
    window.addEventListener('pointerdown', fuera, true);
    return () => window.removeEventListener('pointerdown', fuera, true);
  }, [abierta]);
  useEffect(() => () => clearTimeout(cierre.current), []);

  if (!perfiles.lista.length) return null;
  const gesto = textoDe(t, 'mesa.guia.dobleClic') === 'mesa.guia.dobleClic' ? (idioma === 'es' ? 'doble clic' : 'double-click') : textoDe(t, 'mesa.guia.dobleClic');

  const menu = (nombre: string, x: number, y: number) => {
    const pred = perfiles.pred === nombre;
    void emergente(
      [
        { texto: pred ? tp.dejarEnNuevos : tp.usarEnNuevos, accion: () => setPerfiles(ponerPredeterminado(perfiles, pred ? null : nombre)) },
        { texto: tp.renombrarPerfil, accion: () => setRenombrando(nombre) },
        'separador',
        {
          texto: tp.eliminarPerfil,
          accion: () =>
            void confirmar({ titulo: tp.eliminarTitulo(nombre), mensaje: tp.eliminarMensaje, si: tp.eliminarSi, no: tp.eliminarNo }).then((si) => {
              if (si) setPerfiles(borrarPerfil(perfiles, nombre));
            }),
        },
      ],
      x,
      y,
    );
  };

  return (
    <div className={`m-perfil${abierta ? ' abierta' : ''}`} ref={caja}>
      <button ref={boton} type="button" className={`m-perfil-boton${actual ? ' m-on' : ''}`} onClick={() => setAbierta((x) => !x)}>
        {actual ?? tp.perfilVacio} <svg width="10" height="6" viewBox="0 0 10 6"><path d="M1 1l4 4 4-4" fill="none" stroke="currentColor" /></svg>
      </button>
      {abierta && (
        <div
          className="m-perfil-pop m-perfiles"
          role="listbox"
          aria-label={tp.perfiles}
          onKeyDown={(e) => {
            if (e.key === 'Escape' && !renombrando) {
              e.stopPropagation();
              setAbierta(false);
              boton.current?.focus();
            }
          }}
        >
          {perfiles.lista.map((p) =>
            renombrando === p.nombre ? (
              <CampoNombre
                key={p.nombre}
                inicial={p.nombre}
                validar={(n) => {
                  const r = renombrarPerfil(perfiles, p.nombre, n, idioma);
                  if (!r.ok) return r.error;
                  setPerfiles(r.perfiles);
                  setRenombrando(undefined);
                  return undefined;
                }}
                cancelar={() => setRenombrando(undefined)}
              />
            ) : (
              <div key={p.nombre} className={`m-fila-perfil${actual === p.nombre ? ' m-elegido' : ''}`} role="option" aria-selected={actual === p.nombre}>
                <button
                  type="button"
                  className="m-nombre-perfil"
                  data-tip={tp.perfilTip(p.nombre, perfiles.pred === p.nombre, gesto)}
                  onClick={() => {
                    if (!igualesControles(p.aj, m.aj)) animar(p.aj);
                    clearTimeout(cierre.current);
                    cierre.current = setTimeout(() => setAbierta(false), 300);
                  }}
                  onDoubleClick={() => {
                    clearTimeout(cierre.current);
                    setRenombrando(p.nombre);
                  }}
                >
                  {p.nombre}
                  {perfiles.pred === p.nombre && <span className="m-defecto"> {tp.predeterminado}</span>}
                </button>
                <button
                  type="button"
                  className="ico m-mas-perfil"
                  aria-label={tp.masPerfil}
                  onClick={(e) => {
                    const r = e.currentTarget.getBoundingClientRect();
                    menu(p.nombre, r.left, r.bottom + 4);
                  }}
                >
                  ⋯
                </button>
              </div>
            ),
          )}
        </div>
      )}
    </div>
  );
}

/** "Guardar como perfil…" and, once pressed, the name of the new profile. */
export function NombrePerfil({ m, perfiles, setPerfiles, mostrar }: { m: ModeloMesa; perfiles: Perfiles; setPerfiles: (p: Perfiles) => void; mostrar: boolean }) {
  const t = useTextos();
  const idioma = useIdioma();
  const tp = t.mesa.panel;
  const [abierto, setAbierto] = useState(false);
  if (abierto) {
    return (
      <div className="m-perfil-nuevo">
        <CampoNombre
          inicial=""
          validar={(n) => {
            const r = agregarPerfil(perfiles, n, m.aj, idioma);
            if (!r.ok) return r.error;
            setPerfiles(r.perfiles);
            setAbierto(false);
            m.toast('perfil', n.trim());
            return undefined;
          }}
          cancelar={() => setAbierto(false)}
        />
      </div>
    );
  }
  if (!mostrar) return null;
  return (
    <button type="button" className="m-guardar" data-tip={tp.guardarTip} onClick={() => setAbierto(true)}>
      {tp.guardarPerfil}
    </button>
  );
}

/** A profile's name: Enter validates, Escape or leaving cancels (not in its first two frames, when focus comes back). */
function CampoNombre({ inicial, validar, cancelar }: { inicial: string; validar: (n: string) => ErrorNombre | undefined; cancelar: () => void }) {
  const t = useTextos();
  const tp = t.mesa.panel;
  const [texto, setTexto] = useState(inicial);
  const [error, setError] = useState<ErrorNombre>();
  const campo = useRef<HTMLInputElement>(null);
  const nuevo = useRef(true);
  useEffect(() => {
    campo.current?.focus();
    let id = requestAnimationFrame(() => {
      id = requestAnimationFrame(() => (nuevo.current = false));
    });
    return () => cancelAnimationFrame(id);
  }, []);
  return (
    <div className="m-campo-perfil">
      <input
        ref={campo}
        className="m-nombre-campo"
        aria-label={tp.nombrePerfil}
        maxLength={LARGO_NOMBRE}
        placeholder={tp.ejemploPerfil}
        value={texto}
        onFocus={(e) => e.currentTarget.select()}
        onChange={(e) => {
          setTexto(e.target.value);
          setError(undefined);
        }}
        onBlur={() => {
          if (nuevo.current) campo.current?.focus();
          else cancelar();
        }}
        onKeyDown={(e) => {
          e.stopPropagation();
          if (e.key === 'Enter') setError(validar(texto));
          else if (e.key === 'Escape') cancelar();
        }}
      />
      {error && (
        <p className="m-error" role="alert">
          {tp.errorPerfil[error]}
        </p>
      )}
    </div>
  );
}
