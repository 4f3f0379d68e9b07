// The views of an open project the root chooses between by step: its workbench with the job line and the step gates,
// the analysis, speeches, material, summary and export screens, the project that cannot be opened, and the steps bar
// of the project header.
import { useCallback, useEffect, useLayoutEffect, useMemo, useState } from 'react';
import { alCambiarPrefs, cambiarPrefs, prefs } from '../nucleo/preferencias.ts';
import { revelar } from '../nucleo/shell.ts';
import { botonesDeFallo, fallaBloqueaMesa, fallaEnCabecera, lineaTrabajo, trabajoExterno, vistaTrabajo, type RegistroTrabajo } from '../nucleo/trabajos.ts';
import { urlMedio } from '../nucleo/puente.ts';
import { sonar } from '../nucleo/sonidos.ts';
import { claveErrorProyecto } from '../nucleo/errorProyecto.ts';
import { PASOS, banderas, pasosProyecto, puertaDiscursos, razonBloqueo, sinAnalizar, tieneDiscursos, type Paso } from '../nucleo/pasos.ts';
import { olvidarProyecto } from '../nucleo/acciones.ts';
import { useServicios } from '../nucleo/servicios.ts';
import { textoDe, textosPara, textoTeclas } from '../texts/index.ts';
import type { RegistroMesas } from '../workbench/registro.ts';
import { PantallaMesa, type FranjaTrabajo } from '../workbench/pantallaMesa.tsx';
import { alternarSonido } from '../pantallas/prefs/prefs.tsx';
import { PantallaAnalisis, type AccionesAnalisis } from '../pantallas/analisis/analisis.tsx';
import { PantallaDiscursos } from '../pantallas/discursos/discursos.tsx';
import { PasoExportar, PasoRevision, type RaizCorte } from '../pantallas/corte/corteRaiz.tsx';
import { PantallaMaterial } from '../pantallas/material/materialVista.tsx';
import { barraQuieta } from './marco.tsx';
import { dobleEnIdioma } from './raizApoyo.ts';
import { VistaCargando } from './vistas.tsx';
import { useIdioma, useTextos } from '../texts/contexto.ts';
import { conCifras } from '../comun/cifras.tsx';

/** The buttons of a project that cannot be opened, in order. */
export function botonesErrorProyecto(clave: string, trabajando: boolean): ('reintentar' | 'informar' | 'quitar' | 'actualizar')[] {
  const b: ('reintentar' | 'informar' | 'quitar' | 'actualizar')[] =
    clave === 'danado' ? ['informar', 'reintentar', 'quitar'] : clave === 'nuevo' ? ['actualizar', 'informar', 'quitar'] : ['reintentar', 'informar', 'quitar'];
  return trabajando ? b.filter((x) => x !== 'quitar') : b;
}

function VistaErrorProyecto({ dir }: { dir: string }) {
  const t = useTextos();
  const idioma = useIdioma();
  const s = useServicios();
  const { gestor } = s;
  const error = gestor.errores.get(dir)!;
  const clave = claveErrorProyecto(error.codigo);
  const [ocupado, setOcupado] = useState(false);
  useEffect(() => sonar('error'), []);
  const registro = gestor.registros.get(dir);
  const mensaje = error.mensaje ? dobleEnIdioma(error.mensaje, idioma) : t.motorNoArranca;
  const accion = clave !== 'disco' && clave !== 'danado' && clave !== 'nuevo' && error.accion ? dobleEnIdioma(error.accion, idioma) : '';
  const botones = botonesErrorProyecto(clave, !!registro && !registro.fin);
  const nombre = dir.replace(/\/+$/, '').split('/').pop() ?? dir;
  const hacer = async (b: (typeof botones)[number]) => {
    if (b === 'reintentar') {
      setOcupado(true);
      try {
        await gestor.refrescarEstado(dir);
      } finally {
        setOcupado(false);
      }
    } else if (b === 'informar') {
      s.informar(dir, mensaje);
    } else if (b === 'actualizar') {
      s.irA({ tipo: 'ayuda', inicial: { seccion: 'version', buscar: true }, vez: Date.now() });
    } else if (b === 'quitar') {
      const si = await s.confirmar({
        titulo: t.errorProyecto.quitarTitulo(nombre),
        mensaje: t.errorProyecto.quitarMensaje,
        si: t.errorProyecto.quitarSi,
        no: t.errorProyecto.quitarNo,
      });
      const r = gestor.registros.get(dir);
      if (si && !(r && !r.fin)) {
        if (s.acciones) olvidarProyecto(s.acciones, dir);
        else cambiarPrefs({ proyectos: prefs().proyectos.filter((p) => p !== dir) });
        s.irA({ tipo: 'inicio' });
      }
    }
  };
  const etiqueta = (b: (typeof botones)[number]) =>
    b === 'reintentar' ? t.reintentar : b === 'informar' ? t.ayuda.informar : b === 'quitar' ? t.errorProyecto.quitar : t.errorProyecto.actualizar;
  return (
    <section className="pantalla error-proyecto" data-clave={clave}>
      <h1>{textoDe(t, `errorProyecto.titulo.${clave}`)}</h1>
      <div className="error-proyecto-texto">
        <p className="t2 mensaje">{mensaje}</p>
        {accion && <p className="ayuda linea-accion">{accion}</p>}
      </div>
      <div className="fila-botones">
        {botones.map((b, i) => (
          <button key={b} className={i === 0 ? 'boton oro' : 'boton gris'} disabled={ocupado} onClick={() => void hacer(b)}>
            {b === 'reintentar' && ocupado ? <span className="girando" /> : null}
            {etiqueta(b)}
          </button>
        ))}
      </div>
    </section>
  );
}

/** The project header over its steps but the workbench: its name and the steps bar. */
export function CabeceraProyecto({ dir, paso, hayMesa }: { dir: string; paso: Paso; hayMesa: boolean }) {
  const { gestor } = useServicios();
  return (
    <div className="proyecto-cab">
      <div className="proyecto-nombre">{gestor.estados.get(dir)?.nombre ?? dir.split('/').pop()}</div>
      <Recorrido dir={dir} paso={paso} hayMesa={hayMesa} />
    </div>
  );
}

function Recorrido({ dir, paso, hayMesa }: { dir: string; paso: Paso; hayMesa: boolean }) {
  const t = useTextos();
  const { gestor, irA } = useServicios();
  const { pasos } = pasosProyecto(dir, gestor, hayMesa);
  return (
    <nav className="recorrido" aria-label={t.recorrido.aria}>
      {PASOS.map((p, i) => {
        const e = pasos[p];
        const clases = ['paso', e.estado, e.vivo ? 'vivo' : '', p === paso ? 'abierto' : ''].filter(Boolean).join(' ');
        return (
          <span key={p} style={{ display: 'contents' }}>
            {i > 0 && <span className="paso-sep" aria-hidden="true" />}
            <button className={clases} disabled={!e.puede} title={textoTeclas(`⌘${i + 1}`)} onClick={() => irA({ tipo: 'proyecto', dir, paso: p })}>
              <span className="paso-num">{e.estado === 'hecho' ? '✓' : i + 1}</span>
              <span className="paso-txt">
                <span className="paso-nombre">{t.recorrido.nombres[p]}</span>
                {e.sub && <span className="paso-sub">{conCifras(e.sub)}</span>}
              </span>
            </button>
          </span>
        );
      })}
    </nav>
  );
}

export interface CartelDisco {
  titulo: string;
  sub: string;
  botones: { texto: string; accion: () => void }[];
}

/** The workbench of a project with what the dispatcher gives it: the job line, the step gates, the actions. */
function MesaDelProyecto({
  dir,
  modelo,
  alMesa,
  disco,
  registroTrabajo,
}: {
  dir: string;
  modelo: NonNullable<ReturnType<RegistroMesas['get']>>;
  alMesa: (dir: string | undefined) => void;
  disco?: CartelDisco;
  registroTrabajo?: RegistroTrabajo;
}) {
  const idioma = useIdioma();
  const s = useServicios();
  const { irA, reanalizar, confirmar, gestor } = s;
  const informar = useCallback(() => s.informar(dir), [s, dir]);
  const cola = useMemo(() => s.cola(dir), [s, dir]);
  const [p, setP] = useState(prefs);
  useEffect(() => alCambiarPrefs(setP), []);
  // Before the screen measures itself: the main area takes it whole.
  useLayoutEffect(() => {
    alMesa(dir);
    return () => alMesa(undefined);
  }, [alMesa, dir]);
  const estado = gestor.estados.get(dir);
  const r = gestor.registros.get(dir);
  const vivo = r && !r.cerrado ? r : undefined;
  const trabajo = lineaTrabajo(estado, vivo);
  const { pasos } = pasosProyecto(dir, gestor, true);
  const b = banderas(estado, vivo);
  const razon = razonBloqueo(estado, b);
  const acciones = useMemo(
    () => ({
      pausar: () => void gestor.pausar(dir),
      seguir: () => {
        const l = lineaTrabajo(gestor.estados.get(dir), gestor.registros.get(dir));
        void gestor.lanzar(dir, l?.comando ?? 'analizar');
      },
      rearmar: () => void gestor.arrancarTipo(dir, 'rapido'),
      volver: () => (reanalizar ? void reanalizar(dir) : irA({ tipo: 'proyecto', dir, paso: 'material' })),
      ...(reanalizar ? { recorridoApp: () => void reanalizar(dir, true) } : {}),
      irResumen: () => irA({ tipo: 'proyecto', dir, paso: 'revision' }),
      irExportar: () => irA({ tipo: 'proyecto', dir, paso: 'exportar' }),
      informar,
    }),
    [gestor, dir, irA, informar, reanalizar],
  );
  // The notice line: a job resumed at start, else a failed job the workbench stays on, else the missing-disk
  // banner.
  const t = textosPara(idioma);
  let franja: FranjaTrabajo | undefined;
  // A rebuild that succeeded after the failure outdates the status until its deferred refresh.
  const superado = !!r?.cerrado && r.fin === 'ok' && gestor.refrescoPendiente.has(dir);
  const v = superado ? undefined : vistaTrabajo(vivo, estado);
  if (vivo?.retomado && !vivo.fin) franja = { titulo: t.fallo.retomado[vivo.comando], ...(estado?.corte ? { sub: t.fallo.intactoHasta } : {}) };
  else if (v && (fallaEnCabecera(v) || fallaBloqueaMesa(v))) {
    const f = botonesDeFallo(v.comando, v.fin, v.error, !!estado?.corte);
    // A quick rebuild that failed is rebuilt; a full job that failed over a cut that stays is run again.
    const rearmar = v.quedarse ? () => void gestor.arrancarTipo(dir, 'rapido') : () => void gestor.lanzar(dir, v.comando);
    const botones =
      v.error && f.botones.length === 0
        ? []
        : v.error?.codigo === 'disco_desconectado'
        ? [
            { texto: t.fallo.conectado, accion: rearmar },
            { texto: t.fallo.sinCamara, accion: () => irA({ tipo: 'proyecto', dir, paso: 'material' }) },
          ]
        : [{ texto: v.quedarse || v.comando === 'armar' ? t.fallo.rearmar : t.reintentar, accion: rearmar }, ...(f.botones.includes('mostrar') ? [{ texto: t.fallo.mostrar, accion: () => void revelar(dir).catch(() => {}) }] : [])];
    const accion = f.accion && v.error ? v.error.accion[idioma] : '';
    franja = { titulo: v.error?.mensaje[idioma] || t.estados.error, ...(accion ? { sub: accion } : {}), alerta: true, botones };
  } else if (disco) franja = disco;
  return (
    <PantallaMesa
      {...(franja ? { franja } : {})}
      marcoListo={barraQuieta}
      modelo={modelo}
      cola={cola}
      dir={dir}
      {...(trabajo ? { trabajo } : {})}
      acciones={acciones}
      {...(b.completo && tieneDiscursos(estado) ? { pendientes: b.pendientes } : {})}
      {...(pasos.revision.puede ? {} : { bloqueoResumen: razon })}
      {...(pasos.exportar.puede ? {} : { bloqueoExportar: razon })}
      sonido={p.volClic > 0 || p.volAvisos > 0}
      alternarSonido={() => cambiarPrefs(alternarSonido(prefs()))}
      visorMudo={p.visorMudo}
      ponerVisorMudo={(mudo) => cambiarPrefs({ visorMudo: mudo })}
      urlMedio={urlMedio}
      recorridoVisto={p.recorridoMesa}
      marcarRecorrido={() => cambiarPrefs({ recorridoMesa: true })}
      confirmar={confirmar}
      {...(registroTrabajo ? { registroTrabajo } : {})}
    />
  );
}

export function VistaProyecto({
  dir,
  paso,
  registro,
  analisis,
  discursosHechos,
  corte,
  disco,
  alMesa,
}: {
  dir: string;
  paso: Paso;
  registro: RegistroMesas;
  analisis: (dir: string) => AccionesAnalisis;
  discursosHechos: (dir: string, cambio: boolean) => void;
  corte: RaizCorte;
  /** The missing-disk banner of the open project, from the root's media watcher. */
  disco?: CartelDisco;
  alMesa: (dir: string | undefined) => void;
}) {
  const t = useTextos();
  const { gestor, irA } = useServicios();
  const estado = gestor.estados.get(dir);
  const error = gestor.errores.get(dir);
  // Whether the project has a workbench table is known once its model loads or fails to.
  const [, setLeida] = useState(0);
  const pendiente = (paso === 'mesa' || paso === 'exportar') && !!estado && !registro.cargada(dir) && !registro.fallo(dir);
  useEffect(() => {
    if (pendiente) void registro.cargar(dir).finally(() => setLeida((n) => n + 1));
  }, [pendiente, registro, dir]);
  const releerMaterial = useCallback(() => gestor.refrescarEstado(dir), [gestor, dir]);
  if (error && !estado) return <VistaErrorProyecto dir={dir} />;
  if (!estado) return <VistaCargando />;
  if (paso === 'mesa') {
    const r0 = gestor.registros.get(dir);
    const suelto = trabajoExterno(r0 && !r0.cerrado ? r0 : undefined, estado);
    const sinMesa = !registro.cargada(dir) && registro.fallo(dir);
    if (sinMesa && puertaDiscursos(estado, r0, false)) return <PantallaDiscursos dir={dir} terminar={(c) => discursosHechos(dir, c)} />;
    // Without a workbench table, with a job of another run, after a failure that leaves the workbench nothing to
    // show (a camera folder gone before the analysis started) or before any analysis, the analysis screen stands in
    // for the workbench: its card carries the engine's message and its choices, its button the first analysis.
    const vivo = r0 && !r0.cerrado ? r0 : undefined;
    const bloquea = fallaBloqueaMesa(vistaTrabajo(vivo, estado)) && estado.analisis !== 'listo' && !estado.corte;
    if (suelto || sinMesa || bloquea || sinAnalizar(estado, r0)) return <PantallaAnalisis dir={dir} hayMesa={registro.cargada(dir)} a={analisis(dir)} />;
    if (pendiente) return <VistaCargando />;
    const modelo = registro.get(dir);
    if (!modelo) return <VistaCargando />;
    return <MesaDelProyecto dir={dir} modelo={modelo} alMesa={alMesa} {...(disco ? { disco } : {})} {...(r0 ? { registroTrabajo: r0 } : {})} />;
  }
  if (paso === 'material')
    return (
      <PantallaMaterial
        dir={dir}
        estado={estado}
        volver={() => irA({ tipo: 'proyecto', dir })}
        releer={releerMaterial}
        guardado={() => {
          void gestor.refrescarEstado(dir).then((e) => {
            if (!e?.corte) void gestor.arrancarTipo(dir, 'analizar');
          });
          irA({ tipo: 'proyecto', dir });
        }}
      />
    );
  if (paso === 'revision' && estado.corte) return <PasoRevision dir={dir} registro={registro} raiz={corte} disco={disco} />;
  if (paso === 'exportar' && estado.corte) {
    if (pendiente) return <VistaCargando />;
    return <PasoExportar dir={dir} registro={registro} raiz={corte} />;
  }
  const r = gestor.registros.get(dir);
  // The screens of the steps land with their own work; until then the project's record is shown as it stands.
  return (
    <section className="pantalla proyecto-provisional" data-paso={paso}>
      <div className="tarjeta" style={{ padding: 16 }}>
        <div className="rotulo">{t.recorrido.nombres[paso]}</div>
        <pre className="chico t2" style={{ whiteSpace: 'pre-wrap', userSelect: 'text' }}>
          {JSON.stringify(
            { nombre: estado.nombre, trabajo: r ? { comando: r.comando, enCola: r.enCola, global: r.global, fin: r.fin, retomado: r.retomado } : estado.trabajo },
            null,
            2,
          )}
        </pre>
      </div>
    </section>
  );
}
