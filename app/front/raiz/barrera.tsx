// The crash boundaries: a screen that throws shows the crash view, which can mail a report and go back home; a test
// flag in the storage breaks the screen on purpose.
import { Component, useEffect, useState, type ErrorInfo, type ReactNode } from 'react';
import { leerPrefs } from '../nucleo/preferencias.ts';
import { abrirDireccion, versionApp } from '../nucleo/shell.ts';
import { textosPara } from '../texts/index.ts';
import { correoFallo, falloDe, informeFallo, type Fallo } from './informe.ts';
import { consultar } from './raizApoyo.ts';

interface PropsBarrera {
  children: ReactNode;
  alVolver: () => void;
  /** The project open when the screen failed: its logs go with the report. */
  proyecto?: string;
}

export class Barrera extends Component<PropsBarrera, { fallo?: Fallo }> {
  state: { fallo?: Fallo } = {};

  static getDerivedStateFromError(error: unknown) {
    return { fallo: falloDe(error) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    const fallo = falloDe(error, (info.componentStack ?? '').slice(0, 4000));
    console.error('[fallo de la interfaz]', fallo.mensaje);
    this.setState({ fallo });
  }

  render() {
    if (this.state.fallo) {
      return (
        <PantallaFallo
          fallo={this.state.fallo}
          proyecto={this.props.proyecto}
          alVolver={() => {
            this.setState({ fallo: undefined });
            this.props.alVolver();
          }}
        />
      );
    }
    return this.props.children;
  }
}

const PRUEBA_ROMPER = 'corvelle.prueba.romper';

export function Rompible({ children }: { children: ReactNode }) {
  let romper = false;
  try {
    romper = localStorage.getItem(PRUEBA_ROMPER) === '1';
  } catch {
    // no storage
  }
  if (romper) throw new Error('Error de prueba: la pantalla se rompió a propósito');
  return <>{children}</>;
}

/** The crash view: it reads the language from the stored preferences itself, the rest of the page may be gone. */
export function PantallaFallo({ fallo, alVolver, proyecto }: { fallo: Fallo; alVolver: () => void; proyecto?: string }) {
  const idioma = leerPrefs().idioma;
  const t = textosPara(idioma);
  const [enviando, setEnviando] = useState(false);
  useEffect(() => {
    try {
      localStorage.removeItem(PRUEBA_ROMPER);
    } catch {
      // no storage
    }
  }, []);
  const enviar = async () => {
    setEnviando(true);
    try {
      const version = await versionApp().catch(() => '?');
      const motor = await consultar(['informe', ...(proyecto ? ['--proyecto', proyecto] : [])])
        .then((r) => (typeof r?.texto === 'string' ? r.texto : undefined))
        .catch(() => undefined);
      const texto = informeFallo({ version, idioma, agente: navigator.userAgent, fallo, motor });
      await abrirDireccion(correoFallo(version, fallo.mensaje, texto)).catch(() => {});
    } finally {
      setEnviando(false);
    }
  };
  return (
    <section className="pantalla fallo-interfaz">
      <h1>{t.falloInterfaz.titulo}</h1>
      <p className="t2">{t.falloInterfaz.nadaPerdido}</p>
      <div className="fila-botones">
        <button className="boton oro" onClick={enviar} disabled={enviando}>
          {enviando ? (
            <>
              <span className="girando" /> {t.falloInterfaz.enviando}
            </>
          ) : (
            t.falloInterfaz.enviar
          )}
        </button>
        <button className="boton gris" onClick={alVolver}>
          {t.falloInterfaz.inicio}
        </button>
      </div>
      <p className="ayuda">{t.falloInterfaz.queVa}</p>
      <pre className="ayuda mensaje-fallo" style={{ userSelect: 'text', whiteSpace: 'pre-wrap' }}>
        {fallo.mensaje.slice(0, 200)}
      </pre>
    </section>
  );
}
