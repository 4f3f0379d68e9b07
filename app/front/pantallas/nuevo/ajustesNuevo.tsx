// The wizard's settings column: the project's name and folder, the speeches, the orientation, the precision with its
// estimate, and the camera whose clock gives the time of day.
import { useRef } from 'react';
import type { Borrador } from '../../nucleo/borrador.ts';
import { textoRango } from '../../texts/index.ts';
import type { Idioma } from '../../texts/formatos.ts';
import type { Prefs } from '../../nucleo/preferencias.ts';
import type { Par } from '../../nucleo/soltado.ts';
import { useIdioma, useTextos } from '../../texts/contexto.ts';
import { conCifras } from '../../comun/cifras.tsx';

export interface ValoresAjustes {
  nombre: string;
  grupo: string | undefined;
  discursos: boolean | null;
  idiomaDiscursos: Idioma;
  transcribir: boolean;
  secuencia: Borrador['secuencia'];
  precision: Borrador['precision'];
  previa: boolean;
  foco: boolean;
  hora: string | null;
}

/** A text that starts a sentence. */
const mayuscula = (x: string) => x.charAt(0).toUpperCase() + x.slice(1);

/** A single-choice group whose arrow keys move and select at once, wrapping around. */
function Opciones({ valor, opciones, poner, etiqueta }: { valor?: string; opciones: readonly (readonly [string, string])[]; poner: (v: string) => void; etiqueta: string }) {
  const refs = useRef<(HTMLButtonElement | null)[]>([]);
  return (
    <div className="opciones" role="radiogroup" aria-label={etiqueta}>
      {opciones.map(([v, texto], i) => (
        <button
          key={v}
          ref={(el) => void (refs.current[i] = el)}
          role="radio"
          aria-checked={valor === v}
          tabIndex={valor === v || (valor === undefined && i === 0) ? 0 : -1}
          className={`opcion${valor === v ? ' on' : ''}`}
          onClick={() => poner(v)}
          onKeyDown={(e) => {
            const paso = e.key === 'ArrowRight' || e.key === 'ArrowDown' ? 1 : e.key === 'ArrowLeft' || e.key === 'ArrowUp' ? -1 : 0;
            if (!paso) return;
            e.preventDefault();
            const j = (i + paso + opciones.length) % opciones.length;
            poner(opciones[j][0]);
            refs.current[j]?.focus();
          }}
        >
          <span className="radio" aria-hidden="true" /> {texto}
        </button>
      ))}
    </div>
  );
}

export function AjustesNuevo({
  otra,
  carpetas,
  sugerido,
  estimado,
  enUso,
  v,
  poner,
  reconoce,
}: {
  /** A re-analysis: the name and the questions that shaped the analysis stay as they are. */
  otra: boolean;
  carpetas: Prefs['carpetas'];
  sugerido: string;
  estimado: Par | undefined;
  enUso: { nombre: string; carpeta: string }[];
  v: ValoresAjustes;
  poner: { [K in keyof ValoresAjustes]: (x: ValoresAjustes[K]) => void };
  /** The languages the engine can recognise speech in; unknown while it has not said. */
  reconoce?: readonly string[];
}) {
  const t = useTextos();
  const idioma = useIdioma();
  return (
    <div className="nuevo-ajustes">
      <div className="rotulo">{t.ajustes}</div>
      <label className="campo">
        <span className="etiqueta-campo">{t.nombreProyecto}</span>
        <input type="text" autoFocus={!otra} disabled={!!otra} value={v.nombre} placeholder={sugerido} onChange={(e) => poner.nombre(e.target.value)} />
      </label>
      {!otra && carpetas.length > 0 && (
        <label className="campo">
          <span className="etiqueta-campo">{t.carpetaDestino}</span>
          <select value={v.grupo ?? ''} onChange={(e) => poner.grupo(e.target.value || undefined)}>
            <option value="">{t.sinCarpeta}</option>
            {carpetas.map((c) => (
              <option key={c.id} value={c.id}>
                {c.nombre}
              </option>
            ))}
          </select>
        </label>
      )}
      <fieldset className="fijos" disabled={!!otra}>
      <div className="ajuste" data-guia="discursos">
        <div className="ajuste-titulo">{t.hayDiscursos}</div>
        <Opciones
          valor={v.discursos === null ? undefined : v.discursos ? 'si' : 'no'}
          opciones={[
            ['si', t.discursosSi],
            ['no', t.discursosNo],
          ]}
          poner={(x) => poner.discursos(x === 'si')}
          etiqueta={t.hayDiscursos}
        />
        {v.discursos !== null && <p className="t3">{v.discursos ? t.discursosSiSub : t.discursosNoSub}</p>}
        {v.discursos === true && (
          <label className="campo">
            <span className="etiqueta-campo">{t.idiomaDiscursos}</span>
            <select value={v.idiomaDiscursos} onChange={(e) => poner.idiomaDiscursos(e.target.value as Idioma)}>
              <option value="es">Español</option>
              <option value="en">English</option>
            </select>
          </label>
        )}
        {v.discursos === true && reconoce && !reconoce.includes(v.idiomaDiscursos) && (
          <p className="t3 sin-reconocimiento" role="status">
            {t.sinReconocimiento(t.idiomas[v.idiomaDiscursos])}
          </p>
        )}
        {v.discursos === false && (
          <label className="interruptor">
            <input type="checkbox" checked={v.transcribir} onChange={(e) => poner.transcribir(e.target.checked)} />
            <span className="pista" />
            <span className="interruptor-txt">
              {t.escucharAudio}
              <span className="t3">{t.audioAyuda}</span>
            </span>
          </label>
        )}
      </div>
      <div className="ajuste" data-guia="orientacion">
        <div className="ajuste-titulo">{t.orientacion}</div>
        <Opciones valor={v.secuencia} opciones={(['auto', 'horizontal', 'vertical'] as const).map((o) => [o, t.orientaciones[o]])} poner={(x) => poner.secuencia(x as Borrador['secuencia'])} etiqueta={t.orientacion} />
        <p className="t3">{t.orientacionDesc[v.secuencia]}</p>
      </div>
      <div className="ajuste" data-guia="analisis">
        <div className="ajuste-titulo">{t.precision}</div>
        <Opciones valor={v.precision} opciones={(['rapida', 'normal', 'fina'] as const).map((o) => [o, t.precisiones[o].t])} poner={(x) => poner.precision(x as Borrador['precision'])} etiqueta={t.precision} />
        <p className="t3">
          {t.precisiones[v.precision].d}
          {estimado ? ` ${mayuscula(t.estimado)} ${textoRango(estimado[0], estimado[1], idioma)}` : ''}
        </p>
        <label className="interruptor">
          <input type="checkbox" checked={v.previa} onChange={(e) => poner.previa(e.target.checked)} />
          <span className="pista" />
          <span className="interruptor-txt">
            {t.previa}
            <span className="t3">{conCifras(t.previaAyuda)}</span>
          </span>
        </label>
        <label className="interruptor">
          <input type="checkbox" checked={v.foco} onChange={(e) => poner.foco(e.target.checked)} />
          <span className="pista" />
          <span className="interruptor-txt">
            {t.focoPersonas}
            <span className="t3">{t.focoPersonasAyuda}</span>
          </span>
        </label>
      </div>
      {otra && <p className="t3 fijo-otra">{t.fijoOtra}</p>}
      </fieldset>
      {enUso.length >= 2 && (
        <div className="ajuste" data-guia="hora">
          <div className="ajuste-titulo">{t.horaTitulo}</div>
          <Opciones valor={v.hora ?? ''} opciones={[['', t.horaAuto], ...enUso.map((c) => [c.carpeta, c.nombre] as [string, string])]} poner={(x) => poner.hora(x || null)} etiqueta={t.horaTitulo} />
          <p className="t3">{t.horaAyuda}</p>
        </div>
      )}
    </div>
  );
}
