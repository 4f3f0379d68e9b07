// What the free-space dialog shows in each phase: title, paragraphs, the rows of what is freed and what stays, the
// orphan switch and the buttons. Without the page, so every threshold is tested apart.
import type { Textos } from '../../texts/index.ts';
import { textoTamano, type Idioma } from '../../texts/formatos.ts';
import { liberable, MINIMO_AUDIO, MINIMO_FILA, type RegistroEspacio } from '../../nucleo/espacio.ts';

export type FaseLiberar =
  | 'pregunta'
  | 'liberando'
  | 'ocupado'
  | { liberado: number; queda: number; audio: number; quedaron?: readonly string[] }
  | { sinLugar: { disco: string; necesario: number; libre: number } };

export type BotonLiberar = 'cerrar' | 'entendido' | 'no' | 'si' | 'preparar';

export interface FilaLiberar {
  nombre: string;
  sub?: string;
  valor: string;
}

export interface ContenidoLiberar {
  titulo: string;
  parrafos: string[];
  libera?: FilaLiberar[];
  queda?: FilaLiberar[];
  pie?: string;
  huerfanos?: string;
  botones: { id: BotonLiberar; texto: string; foco?: boolean; oro?: boolean }[];
}

const num = (x: unknown) => (typeof x === 'number' && Number.isFinite(x) ? x : 0);

export function contenidoLiberar(t: Textos, idioma: Idioma, nombre: string, r: RegistroEspacio, fase: FaseLiberar, conHuerfanos: boolean): ContenidoLiberar {
  const L = t.liberar;
  const tam = (b: number) => textoTamano(b, idioma);
  if (typeof fase === 'object' && 'sinLugar' in fase) {
    const s = fase.sinLugar;
    return { titulo: L.pausaTitulo(nombre), parrafos: [L.sinLugar(s.disco, tam(s.necesario), tam(s.libre))], botones: [{ id: 'entendido', texto: L.entendido, foco: true }] };
  }
  if (typeof fase === 'object') {
    const parrafos = [L.hecho(tam(fase.queda)), L.hechoSub];
    if (fase.audio >= MINIMO_AUDIO) parrafos.push(L.hechoAudio(tam(fase.audio)));
    // The user's own files that were in the folders freed stay, and the user is told which.
    if (fase.quedaron?.length) parrafos.push(L.hechoSuyos(fase.quedaron));
    parrafos.push(L.hechoResto);
    return { titulo: L.listo(tam(fase.liberado), nombre), parrafos, botones: [{ id: 'cerrar', texto: L.cerrar, foco: true }] };
  }
  if (fase === 'ocupado') return { titulo: L.titulo(nombre), parrafos: [L.ocupado], botones: [{ id: 'cerrar', texto: L.cerrar, foco: true }] };
  const ocupa = num(r.ocupa);
  if (r.en_pausa) {
    const volver = typeof r.volver === 'number' ? L.pausaVolver(tam(r.volver), r.disco ?? '') : L.pausaVolverSin;
    return {
      titulo: L.pausaTitulo(nombre),
      parrafos: [L.pausaLinea(tam(ocupa)), volver],
      botones: [
        { id: 'cerrar', texto: L.cerrar, foco: true },
        { id: 'preparar', texto: L.menuPausa, oro: true },
      ],
    };
  }
  if (liberable(r, true) < MINIMO_FILA) return { titulo: L.titulo(nombre), parrafos: [L.nada(tam(ocupa))], botones: [{ id: 'no', texto: L.no, foco: true }] };
  const libre = liberable(r, conHuerfanos);
  const libera: FilaLiberar[] = [];
  for (const [bytes, fila, sub] of [
    [num(r.visor), L.filaVisor, L.subVisor],
    [num(r.vistas), L.filaVistas, L.subVistas],
    [num(r.empaquetar), L.filaEmpaquetar, L.subEmpaquetar],
  ] as const) {
    if (bytes >= MINIMO_FILA) libera.push({ nombre: fila, sub, valor: tam(bytes) });
  }
  const c: ContenidoLiberar = {
    titulo: L.titulo(nombre),
    parrafos: [L.entrada(tam(ocupa), r.disco ?? '', tam(libre))],
    libera,
    queda: [
      { nombre: L.filaTrabajo, valor: tam(Math.max(0, ocupa - libre)) },
      { nombre: L.filaOriginales, valor: L.noSeTocan },
      { nombre: L.filaExportado, valor: L.sigueFuncionando },
    ],
    pie: L.pie,
    botones: [
      { id: 'no', texto: L.no, foco: true },
      { id: 'si', texto: fase === 'liberando' ? L.liberando : L.si(tam(libre)), oro: true },
    ],
  };
  if (num(r.huerfanos_n) > 0) c.huerfanos = L.huerfanos(num(r.huerfanos_n), tam(num(r.huerfanos)));
  return c;
}
