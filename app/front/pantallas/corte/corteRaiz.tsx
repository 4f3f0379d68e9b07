// The steps `revision` and `exportar` of a project screen: the cut-ready screen and the export dialog, with the root's
// services (navigation, the report, the job manager, the change queue) and what the root gives them besides (the
// project actions of the space summary and dialog, the workbench models).
import { useEffect, useState } from 'react';
import { PantallaCorte } from './corteVista.tsx';
import { DialogoExportar } from './exportarVista.tsx';
import { resumenDe } from '../../nucleo/acciones.ts';
import { etiquetaEspacio, ofrecerLiberar, textoMenuLiberar } from '../../nucleo/espacio.ts';
import { cambiarPrefs, leerClave, prefs } from '../../nucleo/preferencias.ts';
import { ahorroProyecto, textoAhorro, type TiempoMesa } from '../../nucleo/proyectos.ts';
import { sonar } from '../../nucleo/sonidos.ts';
import { dobleEn, textoTamano } from '../../texts/index.ts';
import { horasMinutos } from '../../texts/envio.ts';
import { vistaTrabajo } from '../../nucleo/trabajos.ts';
import { useServicios } from '../../nucleo/servicios.ts';
import type { RegistroMesas } from '../../workbench/registro.ts';
import { textoLugar } from '../../workbench/lugar.ts';
import { useIdioma, useTextos } from '../../texts/contexto.ts';

/** The root's project actions these steps offer, beyond its services. */
export interface RaizCorte {
  eliminar(dir: string): void;
  /** The menu's free-space entry: prepare the viewer again while paused, else the dialog. */
  entradaEspacio(dir: string): void;
  abrirLiberar(dir: string): void;
  medir(dir: string): Promise<unknown> | void;
}

interface Props {
  dir: string;
  registro: RegistroMesas;
  raiz: RaizCorte;
}

export function PasoRevision({ dir, raiz, disco, registro }: Props & { disco?: { titulo: string; sub: string; botones?: { texto: string; accion: () => void }[] } }) {
  const { gestor, irA } = useServicios();
  const t = useTextos();
  const idioma = useIdioma();
  const estado = gestor.estados.get(dir)!;
  const r = gestor.registros.get(dir);
  const v = vistaTrabajo(r, estado);
  const vivo = !!r && !r.cerrado && !r.fin;
  const fallo =
    v && v.comando === 'armar' && v.fin === 'error' && estado.corte
      ? { texto: v.error?.mensaje ? dobleEn(v.error.mensaje, idioma) : t.estados.error, rearmar: () => void gestor.lanzar(dir, 'armar') }
      : undefined;
  const resumen = resumenDe(dir);
  const lugar = registro.get(dir)?.hizoLugar ?? [];
  return (
    <PantallaCorte
      dir={dir}
      estado={estado}
      lugar={lugar.length ? t.afuera.hizoLugar(textoLugar(lugar, idioma, t.afuera.cortos as Record<string, string>)) : undefined}
      trabajo={r && !r.cerrado ? r : undefined}
      aExportar={() => irA({ tipo: 'proyecto', dir, paso: 'exportar' })}
      aMesa={() => irA({ tipo: 'proyecto', dir, paso: 'mesa' })}
      liberar={() => raiz.entradaEspacio(dir)}
      eliminar={() => raiz.eliminar(dir)}
      fallo={vivo ? undefined : fallo}
      disco={disco}
      espacio={resumen ? etiquetaEspacio(t, idioma, resumen) : undefined}
      medir={() => void raiz.medir(dir)}
      abrirEspacio={() => raiz.abrirLiberar(dir)}
      textoLiberar={textoMenuLiberar(t, idioma, !!estado.visor_en_pausa, resumen)}
    />
  );
}

export function PasoExportar({ dir, registro, raiz }: Props) {
  const { gestor, irA, informar, cola } = useServicios();
  const t = useTextos();
  const idioma = useIdioma();
  const estado = gestor.estados.get(dir)!;
  const r = gestor.registros.get(dir);
  const v = vistaTrabajo(r, estado);
  const modelo = registro.get(dir);
  const [oferta, setOferta] = useState<{ texto: string; boton: string; accion: () => void }>();
  const [, setCambio] = useState(0);
  useEffect(() => modelo?.suscribir(() => setCambio((n) => n + 1)), [modelo]);
  const tiempos = leerClave<Record<string, TiempoMesa>>('vion.tiempoMesa', {});
  const tm = tiempos && typeof tiempos === 'object' ? tiempos[dir] : undefined;
  const ahorro = ahorroProyecto(tm);
  const enviado = async (importado: boolean) => {
    const p0 = prefs();
    cambiarPrefs({ enviados: [...p0.enviados.filter((d) => d !== dir), dir], reenviar: p0.reenviar.filter((d) => d !== dir) });
    // A written file sounds with its own block; an import has none.
    if (importado) sonar('listo');
    setOferta(undefined);
    await raiz.medir(dir);
    const res = resumenDe(dir);
    const trabajando = !!gestor.registros.get(dir) && !gestor.registros.get(dir)!.fin;
    if (!res || !ofrecerLiberar(res, trabajando, prefs().ofrecidaLiberar.includes(dir))) return;
    cambiarPrefs({ ofrecidaLiberar: [...prefs().ofrecidaLiberar, dir] });
    const disco = typeof res.disco === 'string' ? res.disco : '';
    setOferta({ texto: t.liberar.exportOferta(textoTamano(res.liberable, idioma), disco), boton: t.liberar.exportBoton, accion: () => raiz.abrirLiberar(dir) });
  };
  return (
    <DialogoExportar
      dir={dir}
      estado={estado}
      modelo={modelo}
      cola={modelo ? cola(dir) : undefined}
      ultimo={v ? { comando: v.comando, fin: v.fin } : undefined}
      enviadoAntes={prefs().enviados.includes(dir)}
      cambiadoDesde={prefs().reenviar.includes(dir)}
      ahorro={ahorro > 0 && tm ? { material: horasMinutos(tm.mat ?? 0, idioma), mesa: horasMinutos(tm.s ?? 0, idioma), ahorro: textoAhorro(ahorro) } : undefined}
      oferta={oferta}
      enviado={(importado) => void enviado(importado)}
      volver={() => irA({ tipo: 'proyecto', dir, paso: modelo ? 'mesa' : 'revision' })}
      irInicio={() => irA({ tipo: 'inicio' })}
      informar={(x) => informar(dir, x)}
      armar={() => void gestor.lanzar(dir, 'armar')}
      revisarDiscursos={() => irA({ tipo: 'proyecto', dir, paso: 'mesa' })}
    />
  );
}
