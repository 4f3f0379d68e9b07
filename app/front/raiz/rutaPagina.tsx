// The page's stand-ins for the system's pickers and file manager. Where the door has no display for a picker (a
// browser through the bridge), the folder or file is typed or pasted here and answers as the picker would have
// (Escape or Cancel answer nothing); where no file manager opens, the page shows the path with a button to copy it.
import { useEffect, useRef, useState } from 'react';
import { ponerMostrarRuta, ponerPedirRuta, type PeticionRuta } from '../nucleo/shell.ts';
import { CampoRuta } from '../comun/campoRuta.tsx';
import { useTextos } from '../texts/contexto.ts';

export function DialogoRutaPagina() {
  const t = useTextos().ruta;
  const [pedida, setPedida] = useState<{ p: PeticionRuta; responder: (rutas: string[]) => void }>();
  const abierta = useRef<(rutas: string[]) => void>(undefined);
  useEffect(() => {
    ponerPedirRuta(
      (p) =>
        new Promise<string[]>((r) => {
          // A newer request answers the one still open as cancelled.
          abierta.current?.([]);
          const responder = (rutas: string[]) => {
            if (abierta.current !== responder) return;
            abierta.current = undefined;
            setPedida(undefined);
            r(rutas);
          };
          abierta.current = responder;
          setPedida({ p, responder });
        }),
    );
    return () => ponerPedirRuta(undefined);
  }, []);
  useEffect(() => {
    if (!pedida) return;
    const tecla = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.stopPropagation();
      pedida.responder([]);
    };
    window.addEventListener('keydown', tecla, true);
    return () => window.removeEventListener('keydown', tecla, true);
  }, [pedida]);
  if (!pedida) return null;
  return (
    <div className="velo-modal" onMouseDown={(e) => e.target === e.currentTarget && pedida.responder([])}>
      <div className="modal dialogo-ruta" role="dialog" aria-modal="true" aria-labelledby="ruta-titulo">
        <h2 id="ruta-titulo">{pedida.p.titulo}</h2>
        <p className="t2">{t.sinPantalla}</p>
        <CampoRuta usar={pedida.responder} varias={pedida.p.varias} archivo={pedida.p.archivo} enfocar />
        <div className="botones">
          <button className="boton gris" onClick={() => pedida.responder([])}>
            {t.cancelar}
          </button>
        </div>
      </div>
    </div>
  );
}

/** Copies a text: the clipboard where the page may write it, else the selected field's own copy. */
async function copiar(texto: string, campo: HTMLInputElement | null): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(texto);
    return true;
  } catch {
    campo?.select();
    return document.execCommand?.('copy') ?? false;
  }
}

export function DialogoArchivoEn() {
  const t = useTextos().archivoEn;
  const [ruta, setRuta] = useState<string>();
  const [copiada, setCopiada] = useState(false);
  const campo = useRef<HTMLInputElement>(null);
  useEffect(() => {
    ponerMostrarRuta((r) => {
      setCopiada(false);
      setRuta(r);
    });
    return () => ponerMostrarRuta(undefined);
  }, []);
  useEffect(() => {
    if (!ruta) return;
    campo.current?.select();
    const tecla = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.stopPropagation();
      setRuta(undefined);
    };
    window.addEventListener('keydown', tecla, true);
    return () => window.removeEventListener('keydown', tecla, true);
  }, [ruta]);
  if (!ruta) return null;
  return (
    <div className="velo-modal" onMouseDown={(e) => e.target === e.currentTarget && setRuta(undefined)}>
      <div className="modal dialogo-archivo-en" role="dialog" aria-modal="true" aria-labelledby="archivo-en-titulo">
        <h2 id="archivo-en-titulo">{t.titulo}</h2>
        <p className="t2">{t.sinGestor}</p>
        <input ref={campo} className="campo-ruta-texto ruta-mostrada" readOnly value={ruta} aria-label={t.titulo} onFocus={(e) => e.target.select()} />
        <div className="botones">
          <button className="boton gris" onClick={() => setRuta(undefined)}>
            {t.cerrar}
          </button>
          <button className="boton oro copiar-ruta" onClick={() => void copiar(ruta, campo.current).then(setCopiada)}>
            {copiada ? t.copiada : t.copiar}
          </button>
        </div>
      </div>
    </div>
  );
}
