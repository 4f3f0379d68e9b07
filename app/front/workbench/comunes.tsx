// Small parts the workbench's panels share: the information button and the value that turns into a field.
import { useEffect, useRef, useState } from 'react';

/** The small "i": its text is shown by the screen's information popover and read as its description. */
export function BotonInfo({ texto, etiqueta }: { texto: string; etiqueta: string }) {
  return (
    <button type="button" className="info" data-info={texto} aria-label={etiqueta} aria-description={texto}>
      i
    </button>
  );
}

interface PropsValor {
  texto: string;
  tip: string;
  /** What the field starts with: the exact value. */
  inicial: () => string;
  aplicar: (texto: string) => void;
  id?: string;
}

/** A value shown as a button; a click makes it a field where Enter or leaving applies and Escape cancels. */
export function ValorEditable({ texto, tip, inicial, aplicar, id }: PropsValor) {
  const [escrito, setEscrito] = useState<string | undefined>();
  const campo = useRef<HTMLInputElement>(null);
  const hecho = useRef(false);
  useEffect(() => {
    if (escrito === undefined) return;
    campo.current?.focus();
    campo.current?.select();
    // Only on opening.
  }, [escrito === undefined]);
  const cerrar = (aplicarlo: boolean) => {
    if (hecho.current) return;
    hecho.current = true;
    const t = campo.current?.value ?? '';
    setEscrito(undefined);
    if (aplicarlo) aplicar(t);
  };
  if (escrito === undefined) {
    return (
      <button
        type="button"
        id={id}
        className="m-valor"
        data-tip={tip}
        onClick={() => {
          hecho.current = false;
          setEscrito(inicial());
        }}
      >
        {texto}
      </button>
    );
  }
  return (
    <input
      ref={campo}
      id={id}
      className="m-valor"
      inputMode="decimal"
      value={escrito}
      onChange={(e) => setEscrito(e.target.value)}
      onBlur={() => cerrar(true)}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === 'Enter') cerrar(true);
        else if (e.key === 'Escape') cerrar(false);
      }}
    />
  );
}
