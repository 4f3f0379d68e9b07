// The help screen: the guide, a mail to support, the shortcuts, the version with a manual update check, and the
// maker's privacy and terms pages.
import { useEffect, useState } from 'react';
import { abrirDireccion, versionApp } from '../../nucleo/shell.ts';
import { FABRICANTE } from '../../nucleo/fabricante.ts';
import { teclasDeLaPuerta } from '../../nucleo/menus.ts';
import type { Textos } from '../../texts/index.ts';
import { useServicios } from '../../nucleo/servicios.ts';
import { MotivoFallo } from '../../comun/motivoFallo.tsx';
import { useIdioma, useTextos } from '../../texts/contexto.ts';

export interface InicialAyuda {
  seccion?: string;
  tipo?: string;
  proyecto?: string;
  error?: string;
  buscar?: boolean;
  /** The guide shown open. */
  guia?: boolean;
}

/** The support mail: product, version, " · " and the message type as the subject, whole-encoded; an empty body. */
export function correoSoporte(version: string, tipo: string): string {
  return `mailto:${FABRICANTE.soporte}?subject=${encodeURIComponent(`Corvelle ${version} · ${tipo}`)}&body=`;
}

type Resultado = 'buscando' | 'nueva' | 'al_dia' | 'fallo';

export function PantallaAyuda({ inicial }: { inicial?: InicialAyuda }) {
  const t = useTextos();
  const idioma = useIdioma();
  const { actualizacion } = useServicios();
  const [version, setVersion] = useState('');
  const [resultado, setResultado] = useState<Resultado>();
  // The guide is part of the page: it opens here, in both doors.
  const [guia, setGuia] = useState(!!inicial?.guia);
  const buscar = () => {
    setResultado('buscando');
    void actualizacion.buscar(true).then((r) => {
      setResultado(r);
      if (r === 'nueva') document.querySelector('.principal')?.scrollTo?.({ top: 0, behavior: 'smooth' });
    });
  };
  useEffect(() => {
    void versionApp()
      .then(setVersion)
      .catch(() => {});
    const id = inicial?.seccion ? `ayuda-${inicial.seccion}` : undefined;
    if (id) requestAnimationFrame(() => document.getElementById(id)?.scrollIntoView({ block: 'start' }));
    if (inicial?.buscar) buscar();
    // The screen is keyed by its request: a new request mounts it afresh.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const tipo = (inicial?.tipo === 'problema' || inicial?.tipo === 'idea' ? inicial.tipo : 'pregunta') as keyof Textos['ayuda']['tipos'];
  const abrir = (url: string) => void abrirDireccion(url).catch(() => {});
  return (
    <section className="pantalla prefs ayuda">
      <div className="cabeza">
        <h1>{t.ayuda.titulo}</h1>
      </div>
      <div className="seccion" id="ayuda-guia">
        <h2>{t.ayuda.guia}</h2>
        <p className="t2">{t.ayuda.guiaSub}</p>
        <div>
          <button className="boton gris abrir-guia" aria-expanded={guia} aria-controls="guia-texto" onClick={() => setGuia((g) => !g)}>
            {guia ? t.manual.cerrar : t.ayuda.abrirGuia}
          </button>
        </div>
        {guia && (
          <div className="guia-texto" id="guia-texto">
            {t.manual.secciones.map((x) => (
              <section key={x.titulo}>
                <h3>{x.titulo}</h3>
                {x.parrafos.map((p) => (
                  <p className="t2" key={p}>
                    {p}
                  </p>
                ))}
              </section>
            ))}
          </div>
        )}
      </div>
      <div className="seccion" id="ayuda-soporte" data-tipo={tipo} data-error={inicial?.error}>
        <h2>{t.ayuda.soporte}</h2>
        <p className="t2">{t.ayuda.soporteSub(FABRICANTE.soporte)}</p>
        <div>
          <button className="boton oro por-email" onClick={() => abrir(correoSoporte(version || '?', t.ayuda.tipos[tipo]))}>
            {t.ayuda.porEmail}
          </button>
        </div>
      </div>
      <div className="seccion" id="ayuda-atajos">
        <h2>{t.ayuda.atajos}</h2>
        <div className="lista">
          {t.ayuda.listaAtajos.map((a) => (
            <div className="fila" key={a.accion}>
              <span className="crece">{a.accion}</span>
              <kbd className="t2">{teclasDeLaPuerta(a.teclas)}</kbd>
            </div>
          ))}
        </div>
      </div>
      <div className="seccion" id="ayuda-version">
        <h2>{t.ayuda.version}</h2>
        <p className="t2 version-app">Corvelle {version}</p>
        {resultado === 'nueva' && <p className="resultado-buscar">{t.ayuda.hayNueva}</p>}
        {resultado === 'al_dia' && <p className="resultado-buscar">{t.ayuda.alDia(version)}</p>}
        {resultado === 'fallo' &&
          (actualizacion.falloBuscar && actualizacion.falloBuscar.motivo !== 'conexion' ? (
            <div className="resultado-buscar">
              <MotivoFallo fallo={actualizacion.falloBuscar} />
            </div>
          ) : (
            <p className="resultado-buscar">{t.ayuda.falloBuscar}</p>
          ))}
        <div>
          <button className="boton gris buscar-actualizaciones" disabled={resultado === 'buscando'} onClick={buscar}>
            {resultado === 'buscando' ? (
              <>
                <span className="girando" /> {t.ayuda.buscando}
              </>
            ) : (
              t.ayuda.buscar
            )}
          </button>
        </div>
      </div>
      <div className="fila-botones">
        <button className="enlace" onClick={() => abrir(FABRICANTE.privacidad[idioma])}>
          {t.ayuda.privacidad}
        </button>
        <button className="enlace" onClick={() => abrir(FABRICANTE.terminos[idioma])}>
          {t.ayuda.terminos}
        </button>
      </div>
    </section>
  );
}
