// A folder or file given by its path, typed or pasted beside the picker (and in place of it where no display can
// show one). The paths go to the same place a picked one goes, and are checked there the same way.
import { useId, useState } from 'react';
import { rutasEscritas } from '../nucleo/rutas.ts';
import { existenRutas } from '../nucleo/puente.ts';
import { useTextos } from '../texts/contexto.ts';

export function CampoRuta({
  usar,
  varias = false,
  archivo = false,
  enfocar = false,
  comprobar = true,
  clase = '',
}: {
  usar: (rutas: string[]) => void;
  /** Several paths, one a line (a text area). */
  varias?: boolean;
  archivo?: boolean;
  enfocar?: boolean;
  /** Whether a path that is not there is said here (false where the receiver says it itself). */
  comprobar?: boolean;
  clase?: string;
}) {
  const t = useTextos().ruta;
  const [texto, setTexto] = useState('');
  const [error, setError] = useState<string>();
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
    if (faltan.length) {
      setError(t.noHay(faltan));
      return;
    }
    setError(undefined);
    setTexto('');
    usar(r);
  };
  const comun = {
    className: 'campo-ruta-texto',
    'aria-label': archivo ? t.etiquetaArchivo : t.etiqueta,
    'aria-invalid': !!error,
    'aria-describedby': error ? idError : undefined,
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
            onChange={(e) => setTexto(e.target.value)}
            onKeyDown={(e) => {
              // Enter uses the paths; a pasted list keeps its lines.
              if (e.key === 'Enter' && !e.shiftKey && !e.ctrlKey && !e.metaKey && !e.altKey) {
                e.preventDefault();
                void enviar();
              }
            }}
          />
        ) : (
          <input {...comun} type="text" placeholder={t.ejemplo} onChange={(e) => setTexto(e.target.value)} />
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
    </form>
  );
}
