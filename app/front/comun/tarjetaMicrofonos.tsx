// The microphone card, shown by the wizard and by the material step: one folder, its count of audio files, and a
// drop zone of its own.
import { useEffect, useState } from 'react';
import { consultar, conValor } from '../nucleo/puente.ts';
import { elegirCarpetas } from '../nucleo/shell.ts';
import { ultimoComponente } from '../nucleo/rutas.ts';
import { useTextos } from '../texts/contexto.ts';

/** What the engine counts in a microphone folder (null while it counts, or with no folder); a later folder's count
 * never gives way to an earlier one's late answer. */
export type CuentaAudio = { n?: number; aparatos?: string[]; estimado_s?: unknown };
export function useCuentaAudio(carpeta: string | null): CuentaAudio | null {
  const [cuenta, setCuenta] = useState<CuentaAudio | null>(null);
  useEffect(() => {
    setCuenta(null);
    if (!carpeta) return;
    let vivo = true;
    void consultar(['contar-audio', conValor('--carpeta', carpeta)])
      .then((r) => vivo && setCuenta((r as never) ?? null))
      .catch(() => {});
    return () => {
      vivo = false;
    };
  }, [carpeta]);
  return cuenta;
}

/** The microphone card: one folder, its count of audio files, and a drop zone of its own. */
export function TarjetaMicrofonos({
  carpeta,
  poner,
  cuenta,
  discursos,
  leyendo,
  guia,
}: {
  carpeta: string | null;
  poner: (c: string | null) => void;
  cuenta: { n?: number; aparatos?: string[] } | null;
  discursos: boolean;
  leyendo: boolean;
  /** The tour's mark (`data-guia`) on whichever form the card takes. */
  guia?: string;
}) {
  const t = useTextos();
  const [abierta, setAbierta] = useState(!!carpeta);
  const [encima, setEncima] = useState(false);
  useEffect(() => {
    const oir = (e: Event) => {
      const d = (e as CustomEvent<{ zona?: string; tipo: string; rutas: string[] }>).detail;
      if (d.zona !== 'microfonos') {
        setEncima(false);
        return;
      }
      if (d.tipo === 'drop') {
        setEncima(false);
        if (d.rutas[0]) poner(d.rutas[0]);
      } else setEncima(d.tipo !== 'leave');
    };
    window.addEventListener('soltar-zona', oir);
    return () => window.removeEventListener('soltar-zona', oir);
  }, [poner]);
  const elegirMic = async () => {
    const r = await elegirCarpetas(t.microfonosElegir, false).catch(() => []);
    if (r[0]) poner(r[0]);
  };
  if (!abierta && !carpeta) {
    if (leyendo) return null;
    return (
      <div className="sin-audio" data-guia={guia}>
        <p className="t2">{t.sinAudio}</p>
        <p className="t3">{t.sinAudioAyuda}</p>
        <button className="boton gris chico" onClick={() => setAbierta(true)}>
          {t.sumarMic}
        </button>
      </div>
    );
  }
  if (!carpeta) {
    return (
      <button className={`soltar-mic${encima ? ' encima' : ''}`} data-soltar="microfonos" data-guia={guia} onClick={() => void elegirMic()}>
        <span>{t.soltarMic}</span>
        <span className="t3">{t.soltarMicSub}</span>
        <span className="boton gris chico">{t.elegirla}</span>
      </button>
    );
  }
  const n = cuenta?.n;
  return (
    <div className={`mic-tarjeta${encima ? ' encima' : ''}`} data-soltar="microfonos" data-guia={guia}>
      <div className="mic-nombre">{n === undefined ? ultimoComponente(carpeta) : n === 0 ? t.microfonosVacia : t.microfonosHay(n, cuenta?.aparatos ?? [])}</div>
      <div className="ruta t3">{carpeta}</div>
      <div className="fila-botones">
        <button className="boton gris chico" onClick={() => void elegirMic()}>
          {t.cambiar}
        </button>
        <button className="boton gris chico" onClick={() => poner(null)}>
          {t.quitar}
        </button>
      </div>
      {discursos && <p className="t3">{t.usoDiscursos}</p>}
    </div>
  );
}
