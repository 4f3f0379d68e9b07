// The page's stand-ins for the system's pickers and file manager. Where the door has no display for a picker (a
// browser through the bridge), the folder or file is typed or pasted here and answers as the picker would have
// (Escape or Cancel answer nothing); where no file manager, browser or mail opens, the page shows the path or the
// address with a button to copy it (and a mail's message, which would otherwise be lost, with its own).
import { useEffect, useRef, useState } from 'react';
import { ponerMostrar, ponerPedirRuta, type Mostrado, type PeticionRuta } from '../nucleo/shell.ts';
import { CampoRuta } from '../comun/campoRuta.tsx';
import { carpetaPersonal } from '../nucleo/puente.ts';
import { CARPETA_PROYECTOS, unir } from '../nucleo/rutas.ts';
import { useTextos } from '../texts/contexto.ts';

export function DialogoRutaPagina() {
  const t = useTextos().ruta;
  const [pedida, setPedida] = useState<{ p: PeticionRuta; responder: (rutas: string[]) => void }>();
  const abierta = useRef<(rutas: string[]) => void>(undefined);
  // The default projects folder, in the user's home: offered in the field, made when used.
  const [casa, setCasa] = useState<string>();
  const proyectos = !!pedida?.p.proyectos;
  useEffect(() => {
    if (proyectos && casa === undefined) void carpetaPersonal().then((c) => setCasa(c ?? ''));
  }, [proyectos, casa]);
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
        {proyectos && casa === undefined ? null : proyectos ? (
          <CampoRuta
            key={casa ?? ''}
            usar={pedida.responder}
            enfocar
            crear
            ejemplo={t.ejemploProyectos}
            {...(casa ? { inicial: unir(casa, CARPETA_PROYECTOS), porDefecto: unir(casa, CARPETA_PROYECTOS) } : {})}
          />
        ) : (
          <CampoRuta usar={pedida.responder} varias={pedida.p.varias} archivo={pedida.p.archivo} enfocar {...(pedida.p.proyecto ? { ejemplo: t.ejemploProyecto } : {})} />
        )}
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
async function copiar(texto: string, campo: HTMLInputElement | HTMLTextAreaElement | null): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(texto);
    return true;
  } catch {
    campo?.select();
    return document.execCommand?.('copy') ?? false;
  }
}

/** What the dialog shows of an address: a mail's recipient and its message apart, any other address whole. */
export function partesDireccion(url: string): { direccion: string; correo: boolean; mensaje?: string; asunto?: string } {
  if (!/^mailto:/i.test(url)) return { direccion: url, correo: false };
  const [destino, consulta = ''] = url.slice('mailto:'.length).split('?', 2);
  const q = new URLSearchParams(consulta.replace(/\+/g, '%2B'));
  const leer = (x: string | null) => x ?? undefined;
  let direccion = destino;
  try {
    direccion = decodeURIComponent(destino);
  } catch {
    // left as written
  }
  const cuerpo = leer(q.get('body'));
  return { direccion, correo: true, asunto: leer(q.get('subject')) || undefined, mensaje: cuerpo || undefined };
}

export function DialogoArchivoEn() {
  const textos = useTextos();
  const [visto, setVisto] = useState<Mostrado>();
  const [copiada, setCopiada] = useState<'campo' | 'mensaje'>();
  const campo = useRef<HTMLInputElement>(null);
  const cajaMensaje = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    ponerMostrar((x) => {
      setCopiada(undefined);
      setVisto(x);
    });
    return () => ponerMostrar(undefined);
  }, []);
  useEffect(() => {
    if (!visto) return;
    campo.current?.select();
    const tecla = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.stopPropagation();
      setVisto(undefined);
    };
    window.addEventListener('keydown', tecla, true);
    return () => window.removeEventListener('keydown', tecla, true);
  }, [visto]);
  if (!visto) return null;
  const cerrar = () => setVisto(undefined);
  let t: { titulo: string; sin: string; copiar: string; copiada: string; cerrar: string };
  let valor: string;
  let mensaje: string | undefined;
  if ('ruta' in visto) {
    const a = textos.archivoEn;
    t = { titulo: a.titulo, sin: a.sinGestor, copiar: a.copiar, copiada: a.copiada, cerrar: a.cerrar };
    valor = visto.ruta;
  } else {
    const d = textos.direccionEn;
    const x = partesDireccion(visto.direccion);
    t = x.correo
      ? { titulo: d.tituloCorreo, sin: d.sinCorreo, copiar: d.copiar, copiada: d.copiada, cerrar: d.cerrar }
      : { titulo: d.titulo, sin: d.sinNavegador, copiar: d.copiar, copiada: d.copiada, cerrar: d.cerrar };
    valor = x.direccion;
    if (x.asunto || x.mensaje) mensaje = [x.asunto && `${d.asunto}: ${x.asunto}`, x.mensaje].filter(Boolean).join('\n\n');
  }
  return (
    <div className="velo-modal" onMouseDown={(e) => e.target === e.currentTarget && cerrar()}>
      <div className="modal dialogo-archivo-en" role="dialog" aria-modal="true" aria-labelledby="archivo-en-titulo">
        <h2 id="archivo-en-titulo">{t.titulo}</h2>
        <p className="t2">{t.sin}</p>
        <input ref={campo} className="campo-ruta-texto ruta-mostrada" readOnly value={valor} aria-label={t.titulo} onFocus={(e) => e.target.select()} />
        {mensaje && (
          <textarea ref={cajaMensaje} className="campo-ruta-texto mensaje-mostrado" readOnly value={mensaje} aria-label={textos.direccionEn.mensaje} rows={Math.min(8, mensaje.split('\n').length + 1)} />
        )}
        <div className="botones">
          <button className="boton gris" onClick={cerrar}>
            {t.cerrar}
          </button>
          {mensaje && (
            <button className="boton gris copiar-mensaje" onClick={() => void copiar(mensaje, cajaMensaje.current).then((ok) => setCopiada(ok ? 'mensaje' : undefined))}>
              {copiada === 'mensaje' ? textos.direccionEn.mensajeCopiado : textos.direccionEn.copiarMensaje}
            </button>
          )}
          <button className="boton oro copiar-ruta" onClick={() => void copiar(valor, campo.current).then((ok) => setCopiada(ok ? 'campo' : undefined))}>
            {copiada === 'campo' ? t.copiada : t.copiar}
          </button>
        </div>
      </div>
    </div>
  );
}
