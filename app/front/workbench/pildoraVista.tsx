// The analysis pill in the workbench header: one line on how far the analysis went and what the job does, its
// bar, the spinner while a job runs, the one action that fits, and the one-time "cut ready" stamp.
import { useEffect, useReducer, useRef, useState } from 'react';
import type { Linea } from '../nucleo/trabajos.ts';
import { sonar } from '../nucleo/sonidos.ts';
import type { ModeloMesa } from './modelo.ts';
import { Estimacion, estadoPildora, fasePildora, textoPildora, tomarSello } from './pildora.ts';
import { progresoClips } from './avance.ts';
import { atributosTip } from './tips.ts';
import { Icono } from './icono.tsx';
import { useIdioma, useTextos } from '../texts/contexto.ts';
import { conCifras } from '../comun/cifras.tsx';

export interface AccionesPildora {
  pausar(): void;
  seguir(): void;
  volver(): void;
  rearmar(): void;
}

export function Pildora({ modelo, dir, trabajo, acciones }: { modelo: ModeloMesa; dir: string; trabajo: Linea | undefined; acciones: AccionesPildora }) {
  const t = useTextos();
  const idioma = useIdioma();
  const x = t.mesa.pantalla.pildora;
  const datos = modelo.datos;
  const { fase, hechos } = fasePildora(datos.archivos);
  const crudo = estadoPildora(fase, hechos, datos.archivos.length, trabajo, !!datos.sin_razones, progresoClips(datos.archivos, fase));
  const detenido = trabajo?.tipo === 'pausado' || trabajo?.tipo === 'parado';

  // Under one name (what the pill says before its figure) the figure never goes back; the time left is measured on it.
  const clave = crudo.estado === 'trabajo' ? `trabajo|${trabajo?.tipo === 'corre' && trabajo.etapa ? trabajo.etapa.en : (trabajo?.comando ?? '')}` : crudo.estado === 'previaLista' ? (crudo.etiqueta ?? 'completo') : fase === 'espera' ? (crudo.empezado ? 'previa' : 'espera') : fase;
  const tope = useRef({ clave, valor: 0 });
  if (tope.current.clave !== clave) tope.current = { clave, valor: 0 };
  tope.current.valor = Math.max(tope.current.valor, crudo.progreso);
  const p = { ...crudo, progreso: tope.current.valor };
  const estimacion = useRef(new Estimacion());
  const [, tic] = useReducer((n: number) => n + 1, 0);
  const estado = useRef({ clave, progreso: p.progreso, detenido, corre: trabajo?.tipo === 'corre' || (fase !== 'fin' && !detenido) });
  estado.current = { clave, progreso: p.progreso, detenido, corre: trabajo?.tipo === 'corre' || (fase !== 'fin' && !detenido) };
  useEffect(() => {
    const h = setInterval(() => {
      const e = estado.current;
      if (!e.corre) return;
      estimacion.current.muestra(performance.now(), e.clave, e.progreso, e.detenido);
      tic();
    }, 1000);
    return () => clearInterval(h);
  }, []);

  // The stamp: once per project, when the cut is ready and no job shows.
  const [sello, setSello] = useState<'no' | 'ver' | 'ido'>('no');
  useEffect(() => {
    if (sello !== 'no' || fase !== 'fin' || trabajo) return;
    if (!tomarSello(dir)) return;
    setSello('ver');
    sonar('listo');
  }, [sello, fase, trabajo, dir]);
  useEffect(() => {
    if (sello !== 'ver') return;
    const h = setTimeout(() => setSello('ido'), 2000);
    return () => clearTimeout(h);
  }, [sello]);

  const material = datos.archivos.reduce((s, a) => s + (a.d ?? 0), 0);
  const pendientes = datos.discursos.filter((d) => d.estado === 'sugerido' || d.estado === 'dudoso').length;
  const est = detenido ? undefined : estimacion.current.valor(performance.now());
  const linea = textoPildora(t, {
    p,
    archivos: datos.archivos.length,
    trabajo,
    material,
    confirmando: !!(modelo.ui.confirmando || modelo.ui.porAsentar),
    sello: sello === 'ver',
    pendientes,
    ...(est !== undefined ? { estimacion: est } : {}),
    idioma,
  });
  const boton = p.boton;
  const textoBoton = boton === 'pausa' ? x.pausa : boton === 'seguir' ? x.seguir : boton === 'volver' ? x.volver : boton === 'rearmar' ? x.rearmar : '';
  const accion = boton === 'pausa' ? acciones.pausar : boton === 'seguir' ? acciones.seguir : boton === 'volver' ? acciones.volver : acciones.rearmar;
  const conSello = sello === 'ver' && linea.marca;
  return (
    <div id="pildora" data-guia="pildora" data-fase={fase} data-listo={p.listo ? 'si' : 'no'}>
      {p.estado === 'previaLista' && <span className="pil-previa m-previa">{x.previaLista}</span>}
      <span className={['txt', 'm-texto', sello === 'ido' ? 'pil-vuelve' : ''].filter(Boolean).join(' ')} key={conSello ? 'sello' : 'linea'} role={conSello ? 'status' : undefined}>
        {linea.marca ? (
          <span className={conSello ? 'pil-sello' : undefined}>
            <Icono nombre="check" lado={conSello ? 17 : 14} /> {conCifras(linea.texto)}
          </span>
        ) : (
          conCifras(linea.cola ? linea.texto.slice(0, linea.texto.length - linea.cola.length) : linea.texto)
        )}
      </span>
      {!linea.marca && linea.cola ? <span className="m-cola">{linea.cola}</span> : null}
      {p.gira && <span className="ruedita girando" aria-hidden="true" />}
      <span className="pil-barra m-pista" aria-hidden="true">
        <span style={{ width: `${Math.max(0, Math.min(1, p.progreso)) * 100}%`, display: 'block' }} />
      </span>
      {boton && (
        <button type="button" className="pil-boton" data-boton={boton} {...(boton === 'rearmar' ? atributosTip(x.rearmarTip) : {})} onClick={accion}>
          {textoBoton}
        </button>
      )}
    </div>
  );
}
