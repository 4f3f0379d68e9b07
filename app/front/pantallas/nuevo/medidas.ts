// What the wizard reads of the dropped material: the cameras' inspection (latest request only) and the durations of
// their videos and of the microphone groups, asked in batches under one token that is cancelled when the inputs change.
import { useEffect, useState } from 'react';
import { consultar } from '../../nucleo/puente.ts';
import { puerta } from '../../nucleo/shell.ts';
import { relativas } from '../../nucleo/rutas.ts';
import { repartirSoltado, type GrupoMicro } from '../../nucleo/soltado.ts';
import { medirDuraciones, nuevoToken, tiposDeMedio, type Inspeccion } from './nuevo.ts';

/** The count, the durations read and their sum of a list of paths, and whether every one has answered. */
export interface Figura {
  n: number;
  leidos: number;
  seg: number;
  listo: boolean;
}

export function useMedidas({
  camaras,
  sueltos,
  grabadoras,
  videosDe,
  duraciones,
  setInspeccion,
  setInspeccionando,
  avance,
}: {
  camaras: { carpeta: string }[];
  sueltos: Record<string, string[]>;
  grabadoras: GrupoMicro[];
  /** The videos of each camera folder, as the drop listed them. */
  videosDe: { current: Map<string, string[]> };
  duraciones: { current: Map<string, number | null> };
  setInspeccion: (i: Inspeccion | undefined) => void;
  setInspeccionando: (si: boolean) => void;
  avance: () => void;
}): { listasCamara: Record<string, string[]>; figura: (rutas: string[]) => Figura } {
  // Inspection of the cameras, latest request only.
  const claveInspeccion = JSON.stringify([camaras.map((c) => c.carpeta), sueltos]);
  useEffect(() => {
    if (!camaras.length) {
      setInspeccion(undefined);
      return;
    }
    let vigente = true;
    setInspeccionando(true);
    const solo = Object.fromEntries(camaras.filter((c) => sueltos[c.carpeta]).map((c) => [c.carpeta, relativas(c.carpeta, sueltos[c.carpeta])]));
    const args = ['inspeccionar', ...camaras.map((c) => c.carpeta), ...(Object.keys(solo).length ? ['--solo', JSON.stringify(solo)] : [])];
    void consultar(args)
      .then((r) => vigente && setInspeccion(r as Inspeccion | undefined))
      .catch(() => vigente && setInspeccion(undefined))
      .finally(() => vigente && setInspeccionando(false));
    return () => {
      vigente = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [claveInspeccion]);

  // Durations: camera videos and group files in batches of 24 under one token, cancelled when the inputs change.
  const claveDuraciones = JSON.stringify([camaras.map((c) => c.carpeta), sueltos, grabadoras.map((g) => g.carpeta)]);
  const [listasCamara, setListasCamara] = useState<Record<string, string[]>>({});
  useEffect(() => {
    if (!camaras.length && !grabadoras.length) {
      setListasCamara({});
      return;
    }
    const tk = nuevoToken();
    let vivo = true;
    void (async () => {
      try {
        const tipos = await tiposDeMedio();
        for (const c of camaras) {
          if (!vivo) return;
          if (sueltos[c.carpeta] || videosDe.current.has(c.carpeta) || !tipos) continue;
          const lower = (l: string[]) => l.map((x) => x.toLowerCase());
          const r = (await puerta().invocar('listar_soltado', { rutas: [c.carpeta], exts: lower([...tipos.video, ...tipos.audio]), fotos: lower(tipos.foto), token: tk })) as
            | { archivos?: string[]; demasiado?: boolean }
            | undefined;
          const rep = r && !r.demasiado && Array.isArray(r.archivos) ? repartirSoltado(r.archivos, [c.carpeta], tipos) : undefined;
          videosDe.current.set(c.carpeta, rep ? rep.camaras.flatMap((g) => g.videos) : []);
        }
        const video = new Set((tipos?.video ?? []).map((x) => x.toLowerCase()));
        const listas = Object.fromEntries(
          camaras.map((c) => [c.carpeta, sueltos[c.carpeta] ? sueltos[c.carpeta].filter((a) => video.has(a.slice(a.lastIndexOf('.')).toLowerCase())) : (videosDe.current.get(c.carpeta) ?? [])]),
        );
        if (!vivo) return;
        setListasCamara(listas);
        await medirDuraciones(
          [...Object.values(listas).flat(), ...grabadoras.flatMap((g) => g.archivos)],
          duraciones.current,
          (lote) => puerta().invocar('duraciones', { rutas: lote, token: tk }),
          () => vivo,
          avance,
        );
      } catch {
        if (vivo) setListasCamara({});
      }
    })();
    return () => {
      vivo = false;
      void puerta()
        .invocar('cancelar_medios', { token: tk })
        .catch(() => {});
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [claveDuraciones]);

  const figura = (rutas: string[]) => {
    let leidos = 0;
    let seg = 0;
    let respondidos = 0;
    for (const r of rutas) {
      if (!duraciones.current.has(r)) continue;
      respondidos++;
      const d = duraciones.current.get(r);
      if (typeof d === 'number') {
        leidos++;
        seg += d;
      }
    }
    return { n: rutas.length, leidos, seg, listo: respondidos === rutas.length };
  };
  return { listasCamara, figura };
}
