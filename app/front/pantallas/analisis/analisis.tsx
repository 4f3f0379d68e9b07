// The analysis screen of step `mesa` while a job runs without a workbench (or was left running by another run of the
// application): the stages and their progress, the per-camera bars, the stop of a detached job, the failure card
// and the speeches call-out.
import { Fragment, useEffect, useState } from 'react';
import type { EstadoProyecto, RegistroTrabajo, Etapa } from '../../nucleo/trabajos.ts';
import { botonesDeFallo, estadoDetencion, ESPERA_FORZAR, rangoAhora, trabajoExterno, type Boton } from '../../nucleo/trabajos.ts';
import { dobleEn, numeroTexto, textoDe, textoRango, textoTeclas, unidadesEn, type Textos } from '../../texts/index.ts';
import type { Idioma } from '../../texts/formatos.ts';
import { notaProgreso, notaRetomado, rotuloFallo } from '../../texts/reglasTrabajo.ts';
import { banderas, comandoLanzar, discursosPrimero, sinAnalizar } from '../../nucleo/pasos.ts';
import { soloPrimario } from '../../nucleo/teclas.ts';
import { cambiarPrefs, prefs } from '../../nucleo/preferencias.ts';
import type { ModoVista } from './ojos.ts';
import { HojaJuzgados, Mide, SelectorModo, VistaViva, useMostrado } from './ojosVista.tsx';
import { useServicios } from '../../nucleo/servicios.ts';
import { useIdioma, useTextos } from '../../texts/contexto.ts';
import { conCifras } from '../../comun/cifras.tsx';

export type EstadoEtapa = 'hecho' | 'actual' | 'falta';

/** Each stage's state: done before the current one, current, to do after; all to do when the current is not listed. */
export function listaEtapas(etapas: Etapa[], actual: string | undefined): EstadoEtapa[] {
  const i = etapas.findIndex((e) => e.id === actual);
  if (i < 0) return etapas.map(() => 'falta');
  return etapas.map((_, j) => (j < i ? 'hecho' : j === i ? 'actual' : 'falta'));
}

/** The segments of the stage bar: each stage's share of the width and how full it is at the overall progress. */
export function barraEtapas(etapas: { peso?: number }[], progreso: number): { ancho: number; lleno: number }[] {
  const pesos = etapas.length ? etapas.map((e) => (typeof e.peso === 'number' && e.peso > 0 ? e.peso : 0)) : [1];
  const suma = pesos.reduce((a, b) => a + b, 0) || 1;
  let antes = 0;
  return pesos.map((p) => {
    const w = p / suma;
    const lleno = w > 0 ? Math.max(0, Math.min(1, (progreso - antes) / w)) : 0;
    antes += w;
    return { ancho: w, lleno };
  });
}

/** "12.345 / 40.000 escenas" in the language's digits and unit. */
export function lineaCuenta(hecho: number | undefined, total: number | undefined, unidad: string | undefined, idioma: Idioma): string {
  if (typeof total !== 'number' || total <= 0) return '';
  return `${numeroTexto(hecho ?? 0, idioma)} / ${numeroTexto(total, idioma)}${unidad ? ` ${unidadesEn(unidad, idioma)}` : ''}`;
}

/**
 * The status card's bar when no job shows: the analysed clips' share, or, for a job paused or interrupted, where that
 * job stood when it is further (a long clip half worked through is no clip done, and its resumed run starts there).
 */
export function avanceTarjeta(analizados: number, videos: number, fin: RegistroTrabajo['fin'] | undefined, global: number | undefined): number {
  const clips = analizados / Math.max(1, videos);
  const detenido = fin === 'pausado' || fin === 'interrumpido';
  return detenido && typeof global === 'number' && Number.isFinite(global) ? Math.max(clips, Math.min(1, global)) : clips;
}

/** The stop button and note of a detached job. */
export function textosDetencion(t: Textos, idioma: Idioma, estado: ReturnType<typeof estadoDetencion>, rechazo: unknown, conCorte: boolean): { boton: string; activo: boolean; nota?: string } {
  const boton = estado === 'forzar' ? t.fallo.forzar : estado === 'detener' || estado === 'rechazado' ? t.fallo.detener : t.fallo.deteniendo;
  const activo = estado !== 'deteniendo' && estado !== 'forzando';
  let nota: string | undefined;
  if (estado === 'rechazado') {
    if (rechazo === 'no_confirmado') nota = t.fallo.noConfirmado;
    else if (rechazo && typeof rechazo === 'object') nota = dobleEn(rechazo as { es?: string; en?: string }, idioma) || t.motorNoArranca;
    else nota = t.motorNoArranca;
  } else if (estado === 'forzar') nota = conCorte ? t.fallo.noSeDetuvo.intacto : t.fallo.noSeDetuvo.guardado;
  return { boton, activo, nota };
}

export interface AccionesAnalisis {
  pausar(): void;
  lanzar(comando: 'analizar' | 'armar'): void;
  detener(forzar: boolean): void;
  cancelarProyecto(el: Element): void;
  camaras(): void;
  discursos(): void;
  informar(texto?: string): void;
  mostrar(): void;
}

export function PantallaAnalisis({
  dir,
  hayMesa,
  a,
}: {
  dir: string;
  hayMesa: boolean;
  a: AccionesAnalisis;
}) {
  const { gestor } = useServicios();
  const t = useTextos();
  const idioma = useIdioma();
  const estado: EstadoProyecto | undefined = gestor.estados.get(dir);
  const r: RegistroTrabajo | undefined = gestor.registros.get(dir);
  const b = banderas(estado, r);
  const suelto = trabajoExterno(r && !r.cerrado ? r : undefined, estado);
  const corriendo = (!!r && !r.fin && !r.enCola) || suelto;
  const comandoVisto = suelto ? estado?.trabajo?.comando : (r?.comando ?? estado?.trabajo?.comando);
  const lanzar = comandoLanzar(estado, r, hayMesa);
  const primero = discursosPrimero(estado, hayMesa);
  const conCorte = !!estado?.corte;
  const fin = r?.fin ?? (estado?.trabajo?.estado as RegistroTrabajo['fin'] | undefined);
  const error = r?.error ?? estado?.trabajo?.error;
  const falla = !corriendo ? botonesDeFallo(comandoVisto ?? 'analizar', fin, error, conCorte) : { botones: [] as Boton[], accion: false };
  const detencion = gestor.detenciones.get(dir);
  const [ahora, setAhora] = useState(() => Date.now());
  const ed = estadoDetencion(detencion, ahora);
  // While stopping, redraw when the force threshold is reached.
  useEffect(() => {
    if (ed !== 'deteniendo' || !detencion) return;
    const h = setTimeout(() => setAhora(Date.now()), Math.max(0, detencion.desde + ESPERA_FORZAR - Date.now()) + 20);
    return () => clearTimeout(h);
  }, [ed, detencion]);
  const [modo, setModo] = useState<ModoVista>(() => prefs().vista);
  const ponerModo = (m: ModoVista) => {
    setModo(m);
    cambiarPrefs({ vista: m });
  };
  const mostrado = useMostrado(r && !r.fin ? r : undefined);
  const rango = r ? rangoAhora(r, Date.now()) : undefined;
  const videos = typeof estado?.videos_total === 'number' ? estado.videos_total : 0;
  const pendientes = b.pendientes;

  const accionFallo = (x: Boton) => {
    if (x === 'seguir') a.lanzar('analizar');
    else if (x === 'rearmar') a.lanzar('armar');
    else if (x === 'reintentar' || x === 'conectado') a.lanzar(r?.comando ?? (estado?.trabajo?.comando as 'analizar' | 'armar' | undefined) ?? lanzar);
    else if (x === 'mostrar') a.mostrar();
    else if (x === 'informar') a.informar(error ? dobleEn(error.mensaje, idioma) : undefined);
    else if (x === 'sinCamara') a.camaras();
  };

  // Ctrl+Enter: the speeches when they come first, else the launch command; only while nothing runs.
  useEffect(() => {
    const tecla = (e: KeyboardEvent) => {
      if (!soloPrimario(e) || e.key !== 'Enter' || corriendo) return;
      e.preventDefault();
      if (primero) a.discursos();
      else a.lanzar(lanzar);
    };
    window.addEventListener('keydown', tecla);
    return () => window.removeEventListener('keydown', tecla);
  }, [corriendo, primero, lanzar, a]);

  const pausadoOInterrumpido = fin === 'pausado' || fin === 'interrumpido';
  const muestraError = !corriendo && falla.botones.length > 0 && !!(error || fin === 'interrumpido');
  const det = suelto ? textosDetencion(t, idioma, ed, detencion?.rechazo, conCorte) : undefined;
  const etapas = r?.etapas ?? [];
  const estados = listaEtapas(etapas, r?.etapa?.id);
  const progreso = suelto ? (estado?.trabajo?.global ?? 0) : (r?.global ?? 0);
  const nota = r ? notaProgreso(r) : undefined;
  const nombresCamara = new Map((Array.isArray(estado?.camaras) ? (estado!.camaras as { id?: string; nombre?: string }[]) : []).map((c) => [String(c.id), String(c.nombre ?? c.id)]));

  const barra = (valor: number, girando: boolean) => (
    <div className="barra-progreso barra-etapas" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(valor * 100)}>
      {barraEtapas(etapas, valor).map((s, i) => (
        <span key={i} style={{ flex: `${s.ancho} 1 0` }}>
          <span className="relleno" style={{ width: `${s.lleno * 100}%` }} />
        </span>
      ))}
      {girando && <span className="girando" />}
    </div>
  );

  return (
    <section className="pantalla analisis" data-comando={comandoVisto ?? ''}>
      <div className="cabeza">
        <div>
          <h1>{comandoVisto === 'armar' ? t.estados.armando : t.analisisBloque}</h1>
          {videos > 0 && <p className="t2">{b.completo ? t.cuentaVideos(videos) : t.mirando(videos)}</p>}
        </div>
        <div className="fila-botones">
          {r && !r.fin && !r.enCola && <SelectorModo modo={modo} poner={ponerModo} />}
          {r && !r.fin && !r.enCola && (
            <button className="boton gris pausar" onClick={a.pausar}>
              {t.pausar}
            </button>
          )}
          {det && (
            <button className="boton gris detener" disabled={!det.activo} onClick={() => a.detener(ed === 'forzar')}>
              {det.boton}
            </button>
          )}
          {!corriendo && !muestraError && !primero && (
            <button className="boton oro lanzar" onClick={() => a.lanzar(lanzar)}>
              {lanzar === 'armar' && !pausadoOInterrumpido ? t.armarCorte : sinAnalizar(estado, r) ? t.analizar : t.retomar} <span className="atajo">{textoTeclas('⌘↩')}</span>
            </button>
          )}
          {!corriendo && (
            <button className="boton gris" onClick={a.camaras}>
              {t.editarCamaras}
            </button>
          )}
          <button className="icono-boton mas-acciones" aria-label={t.masAcciones} title={t.masAcciones} onClick={(e) => a.cancelarProyecto(e.currentTarget)}>
            ⋯
          </button>
        </div>
      </div>
      {suelto && (
        <div className="aviso-nota suelto" role={det?.nota ? 'alert' : 'status'}>
          <b>{textoDe(t, `fallo.suelto.${comandoVisto === 'armar' ? 'armar' : 'analizar'}`)}</b>
          {conCorte && ed !== 'forzar' && ` ${t.fallo.intacto}`}
          {det?.nota && ` ${det.nota}`}
        </div>
      )}
      {r && r.retomado && !r.fin && !r.enCola && !r.fondo && (
        <div className="aviso-nota retomado" role="status">
          {notaRetomado(r.comando, conCorte)
            .map((c) => textoDe(t, c.clave))
            .join(' ')}
        </div>
      )}
      {r && !r.fin ? (
        <div className={`ojos${modo === 'apagada' ? ' sin-visor' : ''}`}>
          <VistaViva r={r} modo={modo} v={mostrado} />
          <div className="ojos-lado">
            <div className="rotulo">{t.ahora}</div>
            <div className="restante">
              {rango ? `${textoRango(Math.round(rango[0] / 60), Math.round(rango[1] / 60), idioma)} ${t.restantes}` : t.calculando}
            </div>
            {barra(r.global, true)}
            <div className="t2 fase">
              {t.fases[r.comando]}
              {lineaCuenta(r.hecho, r.total, r.unidad, idioma) && ` · ${lineaCuenta(r.hecho, r.total, r.unidad, idioma)}`}
            </div>
            {etapas.length > 1 && (
              <ol className="pasos etapas">
                {etapas.map((e, i) => (
                  <li key={e.id} className={estados[i]}>
                    {estados[i] === 'actual' && <span className="girando" />} {dobleEn(e.nombre, idioma)}
                    {estados[i] === 'actual' && r.detalle && <span className="detalle t3"> {r.detalle}</span>}
                  </li>
                ))}
              </ol>
            )}
            <button className="enlace avisanos" onClick={() => a.informar()}>
              {t.avisanos}
            </button>
            {modo !== 'apagada' && <Mide v={mostrado} />}
            {Object.keys(r.camaras).length > 0 && (
              <div className="camaras-ojos">
                {Object.entries(r.camaras).map(([id, c]) => (
                  <Fragment key={id}>
                    <span className="t3 camara-barra">{nombresCamara.get(id) ?? id}</span>
                    <span className="mini-barra">
                      <span className={`relleno${c.total > 0 && c.hecho >= c.total ? ' listo' : ''}`} style={{ width: `${c.total > 0 ? Math.min(100, (c.hecho / c.total) * 100) : 0}%` }} />
                    </span>
                  </Fragment>
                ))}
              </div>
            )}
            {nota && <p className="t3 nota">🔔 {textoDe(t, nota.clave)}</p>}
          </div>
          <HojaJuzgados r={r} />
        </div>
      ) : (
        <div className="tarjeta estado-analisis">
          <div className="rotulo">{t.ahora}</div>
          <div className="estado-nombre">
            {suelto ? (comandoVisto === 'armar' ? t.estados.armando : t.estados.analizando) : b.completo ? t.analisisListo : fin === 'pausado' ? t.estados.pausado : fin === 'interrumpido' ? t.estados.interrumpido : t.estados.falta}
          </div>
          <div className="t2 cifras">
            {suelto ? conCifras(t.recorrido.pct(String(b.pct))) : `${typeof estado?.analizados === 'number' ? estado.analizados : 0} / ${videos} ${t.videos.toLowerCase()}`}
          </div>
          {barra(suelto ? progreso : avanceTarjeta(typeof estado?.analizados === 'number' ? estado.analizados : 0, videos, fin, r?.fin ? r.global : estado?.trabajo?.global), suelto)}
          {fin === 'pausado' && <p className="t3">{t.pausado}</p>}
          {fin === 'cancelado' && <p className="t3">{t.cancelado}</p>}
          {suelto && (
            <button className="enlace avisanos" onClick={() => a.informar()}>
              {t.avisanos}
            </button>
          )}
        </div>
      )}
      {muestraError && (
        <div className="error-motor tarjeta" role="alert">
          <div className="error-motor-texto">
            <p>{error ? dobleEn(error.mensaje, idioma) : textoDe(t, `fallo.cortado.${falla.nota ?? 'intacto'}`)}</p>
            {falla.accion && error && <p className="t3">{dobleEn(error.accion, idioma)}</p>}
          </div>
          <div className="fila-botones">
            {falla.botones.map((x, i) => (
              <button key={x} className={`boton ${i === 0 && x !== 'informar' ? 'oro' : 'gris'}`} onClick={() => accionFallo(x)}>
                {textoDe(t, rotuloFallo(x).clave)}
              </button>
            ))}
          </div>
        </div>
      )}
      {pendientes > 0 && (
        <div className="llamado">
          <div className="crece">
            <b>{t.discursosListos(pendientes)}</b>
            <p className="t3">{primero ? t.discursosListosSub : b.completo ? t.discursosFin : t.discursosSigue}</p>
          </div>
          <button className={`boton ${primero ? 'oro' : 'gris'}`} onClick={a.discursos}>
            {t.revisarDiscursos}
          </button>
        </div>
      )}
    </section>
  );
}
