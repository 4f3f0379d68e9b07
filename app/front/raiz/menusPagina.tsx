// The menu bar and the popups the page shows itself where the door has no native menus (a browser through the
// bridge): the same entries and actions as the native ones, with the roles and keys of a menu. Arrows move, Enter
// or Space chooses, Right and Left open and close a submenu (or go to the next menu of the bar), Escape closes one
// level and gives the focus back; a press elsewhere closes the lot.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { accionDeAtajo, alCambiarMenusEnPagina, cerrarEmergente, menusEnPagina, type Entrada, type ItemMenu } from '../nucleo/menus.ts';
import { enPagina, rectEnPagina, ventanaEnPagina } from '../nucleo/shell.ts';

function useMenusEnPagina() {
  const [m, setM] = useState(menusEnPagina);
  useEffect(() => alCambiarMenusEnPagina(() => setM(menusEnPagina())), []);
  return m;
}

const activo = (e: ItemMenu) => !!e.accion || !!e.items;

function elementos(menu: HTMLElement | null): HTMLElement[] {
  return menu ? [...menu.querySelectorAll<HTMLElement>(':scope > [role="menuitem"]')] : [];
}

interface PropsLista {
  items: Entrada[];
  /** Where the list opens, in the window's pixels: under a point, or beside an item (a submenu). */
  lugar: { x: number; y: number } | { junto: DOMRect };
  /** Runs an item's action once every menu is closed. */
  elegir: (accion: () => void) => void;
  /** Closes this list (Escape, Left in a submenu). */
  cerrar: (todo: boolean) => void;
  /** Left and Right on a list of the bar go to the neighbouring menu. */
  vecino?: (paso: -1 | 1) => void;
  etiqueta?: string;
  /** Whether its first item takes the focus when it opens. */
  enfocar?: boolean;
}

function ListaMenu({ items, lugar, elegir, cerrar, vecino, etiqueta, enfocar = true }: PropsLista) {
  const caja = useRef<HTMLDivElement>(null);
  // A submenu opened from the keyboard takes the focus; one opened by the pointer leaves it on its item.
  const submenuEnfocado = useRef(true);
  const [sub, setSub] = useState<{ i: number; lugar: { junto: DOMRect } }>();
  const [pos, setPos] = useState<{ left: number; top: number }>();

  // Placed under its point, or beside its item, and kept inside the window.
  useLayoutEffect(() => {
    const el = caja.current;
    if (!el) return;
    const w = el.offsetWidth;
    const h = el.offsetHeight;
    const v = ventanaEnPagina();
    let left: number;
    let top: number;
    if ('junto' in lugar) {
      const r = rectEnPagina(lugar.junto);
      left = r.right + w <= v.ancho ? r.right : Math.max(0, r.left - w);
      top = r.top - 4;
    } else {
      left = enPagina(lugar.x);
      top = enPagina(lugar.y);
    }
    if (left + w > v.ancho) left = Math.max(0, v.ancho - w);
    if (top + h > v.alto) top = Math.max(0, v.alto - h);
    setPos({ left, top });
  }, [lugar]);
  // Once placed (a hidden list takes no focus), its first entry has the keyboard.
  const colocado = !!pos;
  useLayoutEffect(() => {
    if (colocado && enfocar) elementos(caja.current)[0]?.focus();
  }, [colocado, enfocar]);

  const abrirSub = (i: number, el: HTMLElement, enfocar: boolean) => {
    setSub({ i, lugar: { junto: el.getBoundingClientRect() } });
    submenuEnfocado.current = enfocar;
  };

  const tecla = (e: React.KeyboardEvent<HTMLDivElement>) => {
    const lista = elementos(e.currentTarget);
    const i = lista.indexOf(document.activeElement as HTMLElement);
    const ir = (j: number) => lista[(j + lista.length) % lista.length]?.focus();
    const actual = i >= 0 ? items.filter((x): x is ItemMenu => x !== 'separador')[i] : undefined;
    let hecho = true;
    if (e.key === 'ArrowDown') ir(i + 1);
    else if (e.key === 'ArrowUp') ir(i < 0 ? -1 : i - 1);
    else if (e.key === 'Home') ir(0);
    else if (e.key === 'End') ir(-1);
    else if (e.key === 'ArrowRight' && actual?.items) abrirSub(i, lista[i], true);
    else if (e.key === 'ArrowRight' && vecino) vecino(1);
    else if (e.key === 'ArrowLeft' && vecino) vecino(-1);
    else if (e.key === 'ArrowLeft' && 'junto' in lugar) cerrar(false);
    else if (e.key === 'Escape') cerrar(false);
    else if (e.key === 'Tab') cerrar(true);
    else if ((e.key === 'Enter' || e.key === ' ') && actual) {
      if (actual.items) abrirSub(i, lista[i], true);
      else if (actual.accion) elegir(actual.accion);
    } else hecho = false;
    if (hecho) {
      e.preventDefault();
      e.stopPropagation();
    }
  };

  const submenu = sub ? items.filter((y): y is ItemMenu => y !== 'separador')[sub.i] : undefined;
  let n = -1;
  return (
    <>
      <div
        ref={caja}
        role="menu"
        aria-label={etiqueta}
        className="menu-pagina"
        style={pos ? { left: pos.left, top: pos.top } : { left: 0, top: 0, visibility: 'hidden' }}
        onKeyDown={tecla}
      >
        {items.map((x, i) => {
          if (x === 'separador') return <div key={i} role="separator" className="menu-sep" />;
          const j = ++n;
          const abierto = sub?.i === j;
          return (
            <button
              key={i}
              type="button"
              role="menuitem"
              tabIndex={-1}
              aria-disabled={!activo(x) || undefined}
              aria-haspopup={x.items ? 'menu' : undefined}
              aria-expanded={x.items ? abierto : undefined}
              className="menu-item"
              onMouseEnter={(e) => {
                e.currentTarget.focus();
                if (x.items) abrirSub(j, e.currentTarget, false);
                else setSub(undefined);
              }}
              onClick={(e) => {
                if (x.items) abrirSub(j, e.currentTarget, true);
                else if (x.accion) elegir(x.accion);
              }}
            >
              <span className="menu-texto">{x.texto}</span>
              {x.atajo && <span className="menu-atajo">{x.atajo}</span>}
              {x.items && <span className="menu-flecha" aria-hidden="true">›</span>}
            </button>
          );
        })}
      </div>
      {submenu?.items && (
        <ListaMenu
          items={submenu.items}
          lugar={sub!.lugar}
          enfocar={submenuEnfocado.current}
          elegir={elegir}
          etiqueta={submenu.texto}
          cerrar={(todo) => {
            setSub(undefined);
            if (todo) cerrar(true);
            else elementos(caja.current)[sub!.i]?.focus();
          }}
        />
      )}
    </>
  );
}

/** Closes on a press outside every menu of the page. */
function useCerrarFuera(abierto: boolean, cerrar: () => void, tambien?: React.RefObject<HTMLElement | null>) {
  const f = useRef(cerrar);
  f.current = cerrar;
  useEffect(() => {
    if (!abierto) return;
    const fuera = (e: PointerEvent) => {
      const t = e.target as Element | null;
      if (t?.closest?.('.menu-pagina') || (tambien?.current && t && tambien.current.contains(t))) return;
      f.current();
    };
    window.addEventListener('pointerdown', fuera, true);
    return () => window.removeEventListener('pointerdown', fuera, true);
  }, [abierto, tambien]);
}

/** The popup the page shows itself, at the point it was asked at; the focus goes back where it was. */
export function EmergentePagina() {
  const { emergente } = useMenusEnPagina();
  const antes = useRef<HTMLElement | null>(null);
  useLayoutEffect(() => {
    if (emergente) antes.current ??= document.activeElement as HTMLElement | null;
  }, [emergente]);
  const cerrar = () => {
    cerrarEmergente();
    antes.current?.focus?.();
    antes.current = null;
  };
  useCerrarFuera(!!emergente, cerrar);
  if (!emergente) return null;
  return (
    <ListaMenu
      key={emergente.n}
      items={emergente.items}
      lugar={emergente}
      cerrar={cerrar}
      elegir={(accion) => {
        cerrar();
        accion();
      }}
    />
  );
}

/** The menu bar the page shows itself, at the top of the window. */
export function BarraMenusPagina() {
  const { barra } = useMenusEnPagina();
  const fila = useRef<HTMLDivElement>(null);
  const [abierto, setAbierto] = useState<{ i: number; lugar: { x: number; y: number } }>();
  const botones = () => (fila.current ? [...fila.current.querySelectorAll<HTMLElement>(':scope > [role="menuitem"]')] : []);
  const abrir = (i: number) => {
    const b = botones()[i];
    if (!b) return;
    const r = b.getBoundingClientRect();
    setAbierto({ i, lugar: { x: r.left, y: r.bottom } });
  };
  const cerrar = (devolver: boolean) => {
    const i = abierto?.i;
    setAbierto(undefined);
    if (devolver && i !== undefined) botones()[i]?.focus();
  };
  useCerrarFuera(!!abierto, () => setAbierto(undefined), fila);
  // The accelerators the page's bar shows are the page's to run: a browser has no native menu to run them.
  useEffect(() => {
    if (!barra) return;
    const tecla = (e: KeyboardEvent) => {
      if (e.defaultPrevented || e.repeat) return;
      const accion = accionDeAtajo(barra, e);
      if (!accion) return;
      e.preventDefault();
      setAbierto(undefined);
      accion();
    };
    window.addEventListener('keydown', tecla);
    return () => window.removeEventListener('keydown', tecla);
  }, [barra]);
  if (!barra) return null;
  const menus = barra.filter((x): x is ItemMenu => x !== 'separador');
  const mover = (i: number, paso: number) => (i + paso + menus.length) % menus.length;
  const tecla = (e: React.KeyboardEvent<HTMLButtonElement>, i: number) => {
    let hecho = true;
    if (e.key === 'ArrowRight') botones()[mover(i, 1)]?.focus();
    else if (e.key === 'ArrowLeft') botones()[mover(i, -1)]?.focus();
    else if (e.key === 'ArrowDown' || e.key === 'Enter' || e.key === ' ') abrir(i);
    else if (e.key === 'Escape') botones()[i]?.blur();
    else hecho = false;
    if (hecho) {
      e.preventDefault();
      e.stopPropagation();
    }
  };
  return (
    <div ref={fila} role="menubar" className="barra-menus">
      {menus.map((m, i) => (
        <button
          key={i}
          type="button"
          role="menuitem"
          aria-haspopup="menu"
          aria-expanded={abierto?.i === i}
          tabIndex={i === 0 ? 0 : -1}
          className="barra-menus-item"
          onClick={() => (abierto?.i === i ? cerrar(false) : abrir(i))}
          onMouseEnter={() => abierto && abierto.i !== i && abrir(i)}
          onKeyDown={(e) => tecla(e, i)}
        >
          {m.texto}
        </button>
      ))}
      {abierto && menus[abierto.i]?.items && (
        <ListaMenu
          key={abierto.i}
          items={menus[abierto.i].items!}
          lugar={abierto.lugar}
          etiqueta={menus[abierto.i].texto}
          cerrar={(todo) => cerrar(!todo)}
          vecino={(paso) => abrir(mover(abierto.i, paso))}
          elegir={(accion) => {
            cerrar(true);
            accion();
          }}
        />
      )}
    </div>
  );
}
