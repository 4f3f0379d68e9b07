// A folder or file given by its path, typed or pasted beside the picker (and in place of it where no display can
// show one). The paths go to the same place a picked one goes, and are checked there the same way.
import { useId, useState } from 'react';
import { rutasEscritas } from '../nucleo/rutas.ts';
import { crearCarpeta, existenRutas } from '../nucleo/puente.ts';
import { ErrorPuerta } from '../nucleo/shell.ts';
import { useIdioma, useTextos } from '../texts/contexto.ts';

export function CampoRuta({
  usar,
  varias = false,
  archivo = false,
  enfocar = false,
  comprobar = true,
  clase = '',
  ejemplo,
  inicial = '',
  crear = false,
  porDefecto,
}: {
  usar: (rutas: string[]) => void;
  /** Several paths, one a line (a text area). */
  varias?: boolean;
  archivo?: boolean;
  enfocar?: boolean;
  /** Whether a path that is not there is said here (false where the receiver says it itself). */
  comprobar?: boolean;
  clase?: string;
  /** The placeholder, where the field asks for something else than footage. */
  ejemplo?: string;
  /** The text the field starts with. */
  inicial?: string;
  /** A folder that is not there yet is offered to be made (a projects folder), not refused. */
  crear?: boolean;
  /** The folder suggested as the default: made without asking when used. */
  porDefecto?: string;
}) {
  const t = useTextos().ruta;
  const idioma = useIdioma();
  const [texto, setTexto] = useState(inicial);
  const [error, setError] = useState<string>();
  // The one typed folder that is not there, while its making is offered.
  const [falta, setFalta] = useState<string>();
  const idError = useId();
  const [mirando, setMirando] = useState(false);
  // A path that is not there is said here, the text kept to mend; what is there goes on to be checked as a picked one.
  const enviar = async () => {
    const escritas = rutasEscritas(texto);
    if (escritas === undefined || mirando) return;
    if (escritas === 'relativa') {
      setError(t.relativa);
      return;
    }
    const r = varias ? escritas : escritas.slice(0, 1);
    setMirando(true);
    const hay = comprobar ? await existenRutas(r).finally(() => setMirando(false)) : r.map(() => true);
    setMirando(false);
    const faltan = r.filter((_, i) => !hay[i]);
    if (faltan.length && crear && r.length === 1) {
      if (faltan[0] === porDefecto) await hacer(faltan[0]);
      else {
        setError(undefined);
        setFalta(faltan[0]);
      }
      return;
    }
    if (faltan.length) {
      setError(t.noHay(faltan));
      return;
    }
    listo(r);
  };
  const listo = (r: string[]) => {
    setError(undefined);
    setFalta(undefined);
    setTexto('');
    usar(r);
  };
  const hacer = async (ruta: string) => {
    setMirando(true);
    try {
      await crearCarpeta(ruta);
      listo([ruta]);
    } catch (e) {
      setFalta(undefined);
      setError(e instanceof ErrorPuerta ? (idioma === 'en' && e.en ? e.en : e.message) : String(e));
    } finally {
      setMirando(false);
    }
  };
  const cambiar = (v: string) => {
    setTexto(v);
    setFalta(undefined);
  };
  const comun = {
    className: 'campo-ruta-texto',
    'aria-label': archivo ? t.etiquetaArchivo : t.etiqueta,
    'aria-invalid': !!error,
    'aria-describedby': error || falta ? idError : undefined,
    value: texto,
    spellCheck: false,
    autoComplete: 'off',
    autoFocus: enfocar,
  } as const;
  return (
    <form
      className={`campo-ruta ${clase}`.trim()}
      onSubmit={(e) => {
        e.preventDefault();
        void enviar();
      }}
    >
      <div className="campo-ruta-fila">
        {varias ? (
          <textarea
            {...comun}
            rows={1}
            placeholder={t.ejemploVarias}
            onChange={(e) => cambiar(e.target.value)}
            onKeyDown={(e) => {
              // Enter uses the paths; a pasted list keeps its lines.
              if (e.key === 'Enter' && !e.shiftKey && !e.ctrlKey && !e.metaKey && !e.altKey) {
                e.preventDefault();
                void enviar();
              }
            }}
          />
        ) : (
          <input {...comun} type="text" placeholder={ejemplo ?? t.ejemplo} onChange={(e) => cambiar(e.target.value)} />
        )}
        <button className="boton gris chico" type="submit" disabled={!texto.trim() || mirando}>
          {t.usar}
        </button>
      </div>
      {error && (
        <p className="t3 campo-ruta-error" id={idError} role="alert">
          {error}
        </p>
      )}
      {falta && !error && (
        <div className="campo-ruta-falta" id={idError} role="alert">
          <p className="t3">{t.noExiste(falta)}</p>
          <button className="boton gris chico campo-ruta-crear" type="button" disabled={mirando} onClick={() => void hacer(falta)}>
            {t.crearla}
          </button>
        </div>
      )}
    </form>
  );
}
