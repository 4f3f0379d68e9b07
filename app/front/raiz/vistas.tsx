// The page-wide views of the root: the confirmation dialog, the language chooser of the first start, the loading
// view and the view of an engine that cannot be used.
import { useEffect, useRef } from 'react';
import { Marca } from '../comun/marca.tsx';
import { prefs } from '../nucleo/preferencias.ts';
import { abrirDireccion } from '../nucleo/shell.ts';
import { FABRICANTE } from '../nucleo/fabricante.ts';
import type { OpcionesConfirmar } from '../nucleo/servicios.ts';
import { useTextos } from '../texts/contexto.ts';

/** The modal confirmation: a focused "no" and a "yes" in the danger style; Escape or the backdrop answer no. */
export function DialogoConfirmar({ o, responder }: { o: OpcionesConfirmar; responder: (si: boolean) => void }) {
  const no = useRef<HTMLButtonElement>(null);
  useEffect(() => no.current?.focus(), []);
  useEffect(() => {
    const tecla = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.stopPropagation();
        responder(false);
      }
    };
    window.addEventListener('keydown', tecla, true);
    return () => window.removeEventListener('keydown', tecla, true);
  }, [responder]);
  return (
    <div className="velo-modal" onMouseDown={(e) => e.target === e.currentTarget && responder(false)}>
      <div className="modal" role="alertdialog" aria-modal="true" aria-labelledby="confirmar-titulo">
        <h2 id="confirmar-titulo">{o.titulo}</h2>
        {o.mensaje && <p className="t2">{o.mensaje}</p>}
        <div className="botones">
          <button ref={no} className="boton gris" onClick={() => responder(false)}>
            {o.no}
          </button>
          <button className="boton peligro" onClick={() => responder(true)}>
            {o.si}
          </button>
        </div>
      </div>
    </div>
  );
}

// Crash boundaries

// The language chooser of the first start: fixed texts in both languages.
export function SelectorIdioma({ elegir }: { elegir: (i: 'es' | 'en') => void }) {
  return (
    <div className="bienvenida">
      <div className="bienvenida-caja">
        <div className="marca-grande">
          <Marca /> Corvelle
        </div>
        <h1>
          Elige tu idioma · <span className="t2">Choose your language</span>
        </h1>
        <div className="idiomas">
          <button className="idioma" onClick={() => elegir('es')}>
            <span className="idioma-nombre">Español</span>
            <span className="t3">Interfaz en español</span>
          </button>
          <button className="idioma" onClick={() => elegir('en')}>
            <span className="idioma-nombre">English</span>
            <span className="t3">Interface in English</span>
          </button>
        </div>
        <p className="ayuda">Puedes cambiarlo en Preferencias · You can change it in Settings</p>
      </div>
    </div>
  );
}

export function VistaCargando() {
  const t = useTextos();
  return (
    <div className="centro vista-cargando">
      <span className="girando" /> {t.preparando}
    </div>
  );
}

export function VistaProblemaMotor({ problema, reintentar, informar }: { problema: 'incompatible' | 'no-arranca'; reintentar: () => void; informar: (texto: string) => void }) {
  const t = useTextos();
  const texto = problema === 'incompatible' ? t.motorIncompatible : t.motorNoArranca;
  return (
    <section className="pantalla problema-motor">
      <p className="aviso-nota">{texto}</p>
      <div className="fila-botones">
        {problema === 'incompatible' ? (
          <button className="boton oro" onClick={() => void abrirDireccion(FABRICANTE.descarga[prefs().idioma]).catch(() => {})}>
            {t.descargarCorvelle}
          </button>
        ) : (
          <button className="boton oro" onClick={reintentar}>
            {t.reintentar}
          </button>
        )}
        <button className="boton gris" onClick={() => informar(texto)}>
          {t.ayuda.informar}
        </button>
      </div>
    </section>
  );
}
