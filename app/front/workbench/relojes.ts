// Camera clocks on the workbench: the engine's corrections read relative to the time-of-day camera, the user's
// shifts on top of them, their history and saving through the queue, the arithmetic of a new revision, and the
// parsing and formatting of shifts and sizes.
import type { Idioma } from '../texts/formatos.ts';
import { textosPara } from '../texts/index.ts';
import type { Entrada, EstadoMesa, Mesa, RelojGrabadora } from './tipos.ts';
import { nombreCamara, revisarCamara } from './lecturas.ts';
import { textoTiempo } from './tiempo.ts';

export { revisarCamara };

const r3 = (x: number) => Math.round(x * 1000) / 1000;
const corrDe = (m: Mesa, c: number) => m.camaras[c]?.reloj?.corr ?? 0;

/** The table's time-of-day camera index. */
export const camaraHora = (m: Mesa) => (typeof m.camara_hora === 'number' ? m.camara_hora : 0);

/** The engine's correction of c relative to the time-of-day camera. */
export const relativa = (m: Mesa, c: number) => corrDe(m, c) - corrDe(m, camaraHora(m));

/** The engine's base of c: for a hand correction its replaced engine value, else its relative correction. */
export function baseMotor(m: Mesa, c: number): number {
  const r = m.camaras[c]?.reloj;
  if (r?.metodo === 'manual' && typeof r.auto_corr === 'number') return r.auto_corr - corrDe(m, camaraHora(m));
  return relativa(m, c);
}

export const tieneBase = (m: Mesa, c: number) => {
  const r = m.camaras[c]?.reloj;
  return r?.metodo !== 'manual' || typeof r.auto_corr === 'number';
};

/** The first camera whose clock is the reference (0 when none). */
export function camaraReferencia(m: Mesa): number {
  const k = m.camaras.findIndex((c) => c.reloj?.metodo === 'referencia');
  return k < 0 ? 0 : k;
}

/** The first network-time camera, else the first Sony, else the reference. */
export function camaraHoraPorDefecto(m: Mesa): number {
  const red = m.camaras.findIndex((c) => c.reloj?.metodo === 'red');
  if (red >= 0) return red;
  const sony = m.camaras.findIndex((c) => typeof c.modelo === 'string' && c.modelo.startsWith('Sony'));
  return sony >= 0 ? sony : camaraReferencia(m);
}

/** The time-of-day camera shown: the user's choice, else the table's. */
export const camaraHoraMostrada = (mm: EstadoMesa) => mm.refCam ?? (typeof mm.datos.camara_hora === 'number' ? mm.datos.camara_hora : camaraHoraPorDefecto(mm.datos));

/** The shift the time layout uses for camera c: zero until the user moves it. */
export function corrimientoDe(mm: EstadoMesa, c: number): number {
  return (mm.baseCam.get(c) ?? 0) + (mm.ajusteCam.get(c) ?? 0) - relativa(mm.datos, c);
}

/** Sets the clock state from the first table. */
export function iniciarRelojes(mm: EstadoMesa): void {
  const m = mm.datos;
  mm.baseCam.clear();
  mm.ajusteCam.clear();
  mm.autoCam.clear();
  m.camaras.forEach((_, c) => {
    const base = baseMotor(m, c);
    mm.baseCam.set(c, base);
    mm.autoCam.set(c, tieneBase(m, c) ? 1 : 0);
    mm.ajusteCam.set(c, r3(relativa(m, c) - base));
  });
}

/** A new revision: bases, shifts and pending marks carried over from the old table. */
export function llevarRelojes(mm: EstadoMesa, O: Mesa, N: Mesa): void {
  const T = camaraHora(N);
  const k = T < O.camaras.length ? relativa(O, T) : 0;
  const cambio = camaraHora(N) !== camaraHora(O);
  const base = new Map<number, number>();
  const ajuste = new Map<number, number>();
  const auto = new Map<number, number>();
  N.camaras.forEach((cam, c) => {
    const r = cam.reloj;
    const existia = c < O.camaras.length;
    const manual = r?.metodo === 'manual';
    let b: number;
    if (manual && typeof r?.auto_corr === 'number') b = baseMotor(N, c);
    else if (manual && existia) b = (mm.baseCam.get(c) ?? 0) - k;
    else b = relativa(N, c);
    base.set(c, b);
    auto.set(c, !manual || typeof r?.auto_corr === 'number' || (existia && !!mm.autoCam.get(c)) ? 1 : 0);
    let a: number;
    if (!existia || (cambio && c === T)) a = 0;
    else if (mm.relojPendiente.has(c)) a = mm.ajusteCam.get(c) ?? 0;
    else a = r3(relativa(N, c) - b);
    ajuste.set(c, a);
  });
  mm.baseCam = base;
  mm.ajusteCam = ajuste;
  mm.autoCam = auto;
  if ((mm.refCam ?? camaraHora(N)) === camaraHora(N)) mm.relojPendiente.delete(camaraHora(N));
  for (const c of [...mm.relojPendiente]) if (c >= N.camaras.length) mm.relojPendiente.delete(c);
}

/** A live move of a camera's clock. */
export function correrReloj(mm: EstadoMesa, c: number, corrimiento: number): void {
  mm.ajusteCam.set(c, r3(corrimiento));
  mm.recalcular();
}

/** Records a move that ended: one history entry, the camera pending, the notice and the save. */
export function anotarReloj(mm: EstadoMesa, c: number, antes: number): Entrada | undefined {
  const despues = mm.ajusteCam.get(c) ?? 0;
  if (despues === antes) return undefined;
  const e: Entrada = [{ tipo: 'reloj', c, antes, despues }];
  mm.nuevaEntrada(e);
  mm.relojPendiente.add(c);
  mm.toast('relojCorrido', nombreCamara(mm, c), textoCorrimiento(despues, mm.idioma));
  guardarReloj(mm, c);
  return e;
}

/** A measured rate read as its standard: within 0.01 of n × 1000/1001 exactly that, else to 3 decimals. */
export function fpsNormal(f: number): number {
  const ntsc = (Math.round(f) * 1000) / 1001;
  return Math.abs(f - ntsc) <= 0.01 ? ntsc : Math.round(f * 1000) / 1000;
}

/** The most common normalised frame rate of a camera's files (25 when none is known). */
export function fpsDe(mm: EstadoMesa, c: number): number {
  const cuenta = new Map<number, number>();
  for (const a of mm.datos.archivos) {
    const f = a.tec?.fps;
    if (a.c === c && typeof f === 'number' && f > 0) cuenta.set(fpsNormal(f), (cuenta.get(fpsNormal(f)) ?? 0) + 1);
  }
  let mejor = 25;
  let n = 0;
  for (const [f, k] of cuenta) if (k > n) [mejor, n] = [f, k];
  return mejor;
}

/** Steps of ±1 s, ±60 s or ±1 frame; refused on the time-of-day camera. */
export function pasoReloj(mm: EstadoMesa, c: number, paso: 1 | -1 | 60 | -60 | 'cuadro+' | 'cuadro-'): boolean {
  if (c === camaraHoraMostrada(mm)) return false;
  const antes = mm.ajusteCam.get(c) ?? 0;
  const fps = fpsDe(mm, c);
  const nuevo = typeof paso === 'number' ? antes + paso : (Math.round(antes * fps) + (paso === 'cuadro+' ? 1 : -1)) / fps;
  correrReloj(mm, c, nuevo);
  anotarReloj(mm, c, antes);
  return true;
}

/** A typed shift: applied rounded to whole frames, or refused (false) when it does not read. */
export function escribirReloj(mm: EstadoMesa, c: number, texto: string): boolean {
  if (c === camaraHoraMostrada(mm)) return false;
  const v = leerCorrimiento(texto);
  if (v === undefined) return false;
  const fps = fpsDe(mm, c);
  const antes = mm.ajusteCam.get(c) ?? 0;
  correrReloj(mm, c, Math.round(v * fps) / fps);
  anotarReloj(mm, c, antes);
  return true;
}

/** Chooses the time-of-day camera. */
export function elegirHora(mm: EstadoMesa, c: number): void {
  const usaria = typeof mm.datos.camara_hora === 'number' ? mm.datos.camara_hora : camaraHoraPorDefecto(mm.datos);
  mm.refCam = c === usaria ? undefined : c;
  mm.toast('horaDe', nombreCamara(mm, c));
  (mm.ui.alHora as ((v: number | 'auto') => Promise<void>) | undefined)?.(c);
  mm.recalcular();
}

/** Back to the engine's own choice of the time-of-day camera. */
export function horaAutomatica(mm: EstadoMesa): void {
  if (mm.horaAuto) return;
  mm.horaAuto = true;
  mm.refCam = undefined;
  const p = (mm.ui.alHora as ((v: number | 'auto') => Promise<void>) | undefined)?.('auto');
  const fin = () => {
    mm.horaAuto = false;
    mm.avisar();
  };
  if (p) p.then(fin, fin);
  else fin();
}

/** The correction to save for c against the time-of-day camera R: none (released) or seconds to 0.0001. */
export function correccionAGuardar(mm: EstadoMesa, c: number, R: number): number | null {
  const a = mm.ajusteCam.get(c) ?? 0;
  if (mm.autoCam.get(c) && Math.abs(a) < 0.0005) return null;
  const v = (mm.baseCam.get(c) ?? 0) + a - ((mm.baseCam.get(R) ?? 0) + (mm.ajusteCam.get(R) ?? 0));
  return Math.round(v * 10000) / 10000;
}

/** Asks the saver for camera c's clock; the correction is computed when the command is about to run. */
export function guardarReloj(mm: EstadoMesa, c: number): void {
  (mm.ui.alReloj as ((c: number) => void) | undefined)?.(c);
}


export interface ColaRelojes {
  reloj(c: number, corr: number | null | ((camaraHora: number | null) => number | null)): Promise<void>;
  hora(valor: number | 'auto'): Promise<void>;
}

/** One saver per open workbench: moves and choices through the queue, failures marked and announced. */
export function guardadorRelojes(mm: EstadoMesa, cola: ColaRelojes): { alReloj: (c: number) => void; alHora: (v: number | 'auto') => Promise<void> } {
  const fallo = (e: unknown, c?: number) => {
    mm.ui.sinAsentar = true;
    const retenido = e instanceof Error && e.message === 'retenido';
    mm.ui.retenido = retenido;
    if (retenido) mm.toast('retenido');
    else if (c !== undefined) mm.toast('relojNoGuardado', nombreCamara(mm, c));
    mm.avisar();
  };
  const bien = () => {
    if (mm.ui.sinAsentar || mm.ui.retenido) {
      mm.ui.sinAsentar = false;
      mm.ui.retenido = false;
      mm.avisar();
    }
  };
  return {
    alReloj: (c) => {
      const guardado = mm.ajusteCam.get(c);
      const corr = (R: number | null) => correccionAGuardar(mm, c, R ?? camaraHoraMostrada(mm));
      cola.reloj(c, corr).then(
        () => {
          if (mm.ajusteCam.get(c) === guardado) mm.relojPendiente.delete(c);
          bien();
        },
        (e) => fallo(e, c),
      );
    },
    alHora: (v) =>
      cola.hora(v).then(bien, (e) => {
        fallo(e);
        throw e;
      }),
  };
}

// Reading and writing shifts.

/** A typed shift in seconds: sign, days "d", then h:mm:ss, m:ss or seconds (comma or point); nothing when it does not read. */
export function leerCorrimiento(texto: string): number | undefined {
  const t = texto.trim().replace(/[−–]/g, '-').replace(/,/g, '.');
  const m = /^([+-])?\s*(?:(\d+)\s*d(?:\s+|$))?\s*(?:(?:(\d+):)?(\d+):)?(\d+(?:\.\d*)?|\.\d+)?$/.exec(t);
  if (!m) return undefined;
  const [, signo, dias, horas, minutos, segundos] = m;
  if (segundos === undefined && (horas !== undefined || minutos !== undefined)) return undefined;
  if (segundos === undefined && dias === undefined) return undefined;
  const s = segundos === undefined ? 0 : Number(segundos);
  if ((minutos !== undefined || horas !== undefined) && s >= 60) return undefined;
  if (horas !== undefined && Number(minutos) >= 60) return undefined;
  const total = Number(dias ?? 0) * 86400 + Number(horas ?? 0) * 3600 + Number(minutos ?? 0) * 60 + s;
  return signo === '-' ? -total : total;
}

const dos = (n: number) => String(n).padStart(2, '0');

/** A shift as "+0:00,00", "−1:08,52", "+1 d 1:01:01.50" (point in English). */
export function textoCorrimiento(s: number, idioma: Idioma = 'es'): string {
  const centesimas = Math.round(Math.abs(s) * 100);
  const signo = s < 0 && centesimas > 0 ? '−' : '+';
  const cc = centesimas % 100;
  let resto = Math.floor(centesimas / 100);
  const d = Math.floor(resto / 86400);
  resto %= 86400;
  const h = Math.floor(resto / 3600);
  resto %= 3600;
  const mi = Math.floor(resto / 60);
  const se = resto % 60;
  const sep = idioma === 'en' ? '.' : ',';
  const cola = `${dos(se)}${sep}${dos(cc)}`;
  if (d) return `${signo}${d} d ${h}:${dos(mi)}:${cola}`;
  if (h) return `${signo}${h}:${dos(mi)}:${cola}`;
  return `${signo}${mi}:${cola}`;
}

/** The size of a correction: days and hours, hours and minutes, else minutes:seconds. */
export function textoTamanoReloj(s: number, idioma: Idioma = 'es'): string {
  const a = Math.abs(s);
  if (a >= 86400) {
    const d = Math.floor(a / 86400);
    const h = Math.round((a - d * 86400) / 3600);
    return `${d} ${idioma === 'en' ? 'days' : 'días'}${h ? ` ${h} h` : ''}`;
  }
  if (a >= 3600) {
    const h = Math.floor(a / 3600);
    const mi = Math.round((a - h * 3600) / 60);
    return `${h} h${mi ? ` ${mi} min` : ''}`;
  }
  return textoTiempo(a);
}

/** The line under a camera in the clocks panel, and whether it is flagged. */
export function explicacion(mm: EstadoMesa, c: number): { texto: string; marcar: boolean } {
  const t = textosPara(mm.idioma).mesa.relojes;
  const m = mm.datos;
  const r = m.camaras[c]?.reloj;
  const ajuste = mm.ajusteCam.get(c) ?? 0;
  const suAjuste = ajuste ? t.aMano(textoCorrimiento(ajuste, mm.idioma)) : '';
  const revisa = revisarCamara(mm, c);
  const tam = (s: number) => tamanoReloj(s, mm.idioma);
  const corr = r?.corr ?? 0;
  const enHora = Math.round(Math.abs(corr)) === 0;
  if (c === camaraHoraMostrada(mm)) {
    const elegida = mm.refCam === c || m.motivo === 'elegida';
    let motivo = m.motivo;
    if (motivo !== 'red' && motivo !== 'zona' && motivo !== 'mas_filmo' && motivo !== 'mas_filmo_con_sonido') {
      const modelo = m.camaras[c]?.modelo;
      motivo = r?.metodo === 'red' ? 'red' : typeof modelo === 'string' && modelo.startsWith('Sony') ? 'zona' : 'mas_filmo';
    }
    const porQue = { red: t.motivoRed, zona: t.motivoZona, mas_filmo_con_sonido: t.motivoMasFilmoSonido }[motivo as string];
    const razon = elegida ? t.laElegiste : t.elegidaSola(porQue ?? t.motivoMasFilmo);
    return { texto: t.correcta(razon, suAjuste), marcar: false };
  }
  const cola = revisa ? t.revisar : '';
  // A reset date is years from the others: a figure of days would read as a clock running ahead or behind.
  if (r?.fecha_reiniciada && r.metodo !== 'manual') {
    if (r.metodo === 'audio') return { texto: t.reiniciadaAudio(r.confianza ?? 0, suAjuste) + cola, marcar: revisa };
    return { texto: t.reiniciadaSinAudio(suAjuste), marcar: true };
  }
  // Files timed by their dates (a copy's): the correction measures the copy, not a clock running ahead or behind.
  const sinHora = m.camaras[c]?.sin_hora === true;
  if (sinHora && r?.metodo === 'audio') return { texto: t.audioSinHora(r.confianza ?? 0, suAjuste) + cola, marcar: revisa };
  if (sinHora && (!r?.metodo || r.metodo === 'propio')) return { texto: t.propioSinHora(suAjuste) + cola, marcar: revisa };
  switch (r?.metodo) {
    case 'referencia':
      return { texto: t.base(suAjuste), marcar: false };
    // A correction that rounds to nothing is said as on time, not as ahead or behind by 0:00.
    case 'audio':
      return { texto: (enHora ? t.audioEnHora(r.confianza ?? 0, suAjuste) : t.audio(corr < 0, tam(corr), r.confianza ?? 0, suAjuste)) + cola, marcar: revisa };
    case 'zona':
      return ajuste ? { texto: t.zonaRevisada(tam(corr), suAjuste), marcar: false } : { texto: t.zonaDudosa(tam(corr)), marcar: revisa };
    case 'red':
      return { texto: (enHora ? t.redEnHora(suAjuste) : t.red(tam(corr), suAjuste)) + cola, marcar: revisa };
    case 'manual':
      return { texto: t.manual(ajuste ? textoCorrimiento(ajuste, mm.idioma) : undefined), marcar: false };
    default:
      return { texto: t.propio(suAjuste) + cola, marcar: revisa };
  }
}

/** The recorders of the table's microphones, in the table's order (none when it has no microphones). */
export function grabadoras(m: Mesa): RelojGrabadora[] {
  const r = m.mic?.relojes;
  return Array.isArray(r) ? r.filter((g) => g && typeof g.aparato === 'string') : [];
}

/**
 * The line under a recorder in the clocks panel, and whether it is flagged: how far its own clock was from the
 * cameras' (when its files' dates tell), that the sound aligned it to the frame, and its drift.
 */
export function explicacionGrabadora(mm: EstadoMesa, g: RelojGrabadora): { texto: string; marcar: boolean } {
  const t = textosPara(mm.idioma).mesa.relojes;
  if (!g.voz) return { texto: t.grabadoraSinVoz, marcar: false };
  if (!g.finos) return { texto: g.por_clip ? t.grabadoraPorClip : t.grabadoraSinUbicar, marcar: true };
  const corr = typeof g.corr === 'number' && Number.isFinite(g.corr) ? g.corr : undefined;
  const reloj = corr === undefined ? t.grabadoraSinFechas : Math.round(Math.abs(corr)) === 0 ? t.grabadoraEnHora : t.grabadoraReloj(corr < 0, tamanoReloj(corr, mm.idioma));
  const deriva = typeof g.deriva_ppm === 'number' && Number.isFinite(g.deriva_ppm) ? t.grabadoraDeriva(g.deriva_ppm) : '';
  return { texto: `${reloj} · ${t.grabadoraAudio(g.finos, g.voz)}${deriva}`, marcar: false };
}

/** A correction's size with the days through the catalogue's wording. */
function tamanoReloj(s: number, idioma: Idioma): string {
  const a = Math.abs(s);
  if (a >= 86400) {
    const d = Math.floor(a / 86400);
    return textosPara(idioma).mesa.relojes.dias(d, Math.round((a - d * 86400) / 3600));
  }
  return textoTamanoReloj(a, idioma);
}

/**
 * The time-of-day camera's folder for a new analysis of the same project: with the table's reason `elegida`, the
 * folder of its time camera (the project's cameras in the cached status, in the same order), or the previous choice
 * when that camera has none; with another reason none, the engine chooses; without a table, the previous choice.
 */
export function camaraParaAnalisis(
  mesa: Pick<Mesa, 'camara_hora' | 'motivo'> | undefined,
  estado: { camaras?: unknown } | undefined,
  previa: string | undefined,
): string | undefined {
  if (!mesa) return previa;
  if (mesa.motivo !== 'elegida') return undefined;
  const camaras = Array.isArray(estado?.camaras) ? (estado!.camaras as { carpeta?: unknown }[]) : [];
  const carpeta = typeof mesa.camara_hora === 'number' ? camaras[mesa.camara_hora]?.carpeta : undefined;
  return typeof carpeta === 'string' && carpeta ? carpeta : previa;
}
