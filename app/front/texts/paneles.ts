// Texts of the workbench panels and guided tours (entered as the panels that show them land).
import type { Forma } from './tipos.ts';

/** A recorder whose own name already says it is one (its folder "Recorder", "Grabadora 2") is not named twice. */
const YA_GRABADORA = /^(grabadora|recorder|grabador)\b/i;

/** A confidence as a percentage: whole from 10 up, one decimal below, a trailing zero decimal dropped. */
function porciento(confianza: number, coma: boolean): string {
  const p = confianza * 100;
  const t = p >= 10 ? String(Math.round(p)) : String(Math.round(p * 10) / 10);
  return coma ? t.replace('.', ',') : t;
}

/** A clock drift in parts per million with its sign (+12,5 / −1.6). */
function ppm(d: number, coma: boolean): string {
  const t = `${d > 0 ? '+' : d < 0 ? '−' : ''}${Math.abs(d)}`;
  return coma ? t.replace('.', ',') : t;
}

export const es = {
  mesa: {
    relojes: {
      correcta: (razon: string, ajuste: string) => `Hora correcta · ${razon}${ajuste}`,
      elegidaSola: (motivo: string) => `elegida sola: ${motivo}`,
      laElegiste: 'la elegiste tú',
      motivoRed: 'tiene la hora de la red',
      motivoZona: 'guarda su zona horaria en cada archivo',
      motivoMasFilmo: 'es la que más filmó',
      motivoMasFilmoSonido: 'es la que más filmó entre las que tienen sonido',
      base: (ajuste: string) => `Base de la sincronía: las demás se alinean a ella${ajuste}`,
      audio: (adelantaba: boolean, tiempo: string, confianza: number, ajuste: string) =>
        `Su reloj ${adelantaba ? 'adelantaba' : 'atrasaba'} ${tiempo} · alineada por audio (confianza ${porciento(confianza, true)} %)${ajuste}`,
      red: (tiempo: string, ajuste: string) => `Corregida ${tiempo} por la hora de la red · sin audio en común${ajuste}`,
      audioEnHora: (confianza: number, ajuste: string) => `Su reloj estaba en hora · alineada por audio (confianza ${porciento(confianza, true)} %)${ajuste}`,
      audioSinHora: (confianza: number, ajuste: string) =>
        `Sus archivos no tienen hora de grabación · ubicada por audio (confianza ${porciento(confianza, true)} %)${ajuste}`,
      propioSinHora: (ajuste: string) => `Sus archivos no tienen hora de grabación: van por la fecha del archivo${ajuste}`,
      reiniciadaAudio: (confianza: number, ajuste: string) =>
        `Su fecha parece reiniciada: está lejos de la de las demás cámaras · ubicada por audio (confianza ${porciento(confianza, true)} %)${ajuste}`,
      reiniciadaSinAudio: (ajuste: string) =>
        `Su fecha parece reiniciada: está lejos de la de las demás cámaras y no comparte audio con ellas · córrela aquí${ajuste}`,
      redEnHora: (ajuste: string) => `Ya tenía la hora de la red · sin audio en común${ajuste}`,
      manual: (corrimiento?: string) => `Corrida a mano${corrimiento ? ` ${corrimiento}` : ''}`,
      revisar: ' · revísala, puede estar corrida',
      zonaRevisada: (tiempo: string, ajuste: string) => `Corregida ${tiempo} por la zona horaria, sin audio${ajuste}`,
      zonaDudosa: (tiempo: string) => `Corregida ${tiempo} sólo por la zona horaria, sin audio · revísala, puede estar corrida`,
      propio: (ajuste: string) => `Según su propio reloj${ajuste}`,
      aMano: (corrimiento: string) => ` · corrida a mano ${corrimiento}`,
      dias: (d: number, h: number) => `${d} ${d === 1 ? 'día' : 'días'}${h ? ` ${h} h` : ''}`,
      titulo: 'Relojes de cámara',
      cerrar: 'Cerrar||esc',
      nota: (camara: string) =>
        `Corvelle alinea las cámaras entre sí escuchando el audio del evento. La hora del día que ves sale de la cámara que tenía la hora correcta (${camara}); toca el reloj de otra para cambiarla. Si una cámara quedó corrida, córrela aquí o arrastra su pista con ⌥.`,
      horaTip: 'Hora correcta|Marca esta cámara como la que tenía la hora bien.\nSólo cambia la hora del día que se muestra.',
      auto: 'Volver a automática',
      autoTip:
        'Hora automática|Corvelle elige sola la cámara con la hora más confiable: un celular, una cámara que guarda su zona horaria o la que más filmó.',
      horaFija:
        'Cámara de hora|Su reloj es la referencia: las demás se alinean a ella, por eso no se corre.\nPara correrla, marca primero otra cámara como la de hora correcta.',
      pasos: {
        '-60': 'Atrasar 1 minuto',
        '-1': 'Atrasar 1 segundo',
        '-c': 'Atrasar 1 cuadro',
        c: 'Adelantar 1 cuadro',
        '1': 'Adelantar 1 segundo',
        '60': 'Adelantar 1 minuto',
      },
      rot: { '-60': '−1 min', '-1': '−1 s', '-c': '−1 cuadro', c: '+1 cuadro', '1': '+1 s', '60': '+1 min' },
      campo:
        'Corrimiento a mano|Escribe la corrección exacta: −1:08,52, segundos (2,5), h:mm:ss o días (235 d 3:12:05).\nEnter aplica, esc cancela. ↑ y ↓ corren 1 segundo, con ⇧ 1 minuto.\nArrastra a los lados para afinar: 1 cuadro por punto, con ⇧ 1 segundo.|↑, ↓, ⇧↑, ⇧↓',
      campoMal: 'Escribe algo como −1:08,52, 2,5 o 235 d.',
      ninguna: '¿Ninguna cámara tenía la hora bien?',
      ningunaSub: 'Muestra el tiempo desde el inicio del evento. La sincronía y el orden no cambian.',
      grabadora: (aparato: string) => (YA_GRABADORA.test(aparato) ? aparato : `Grabadora ${aparato}`),
      grabadoraReloj: (adelantaba: boolean, tiempo: string) => `Su reloj ${adelantaba ? 'adelantaba' : 'atrasaba'} ${tiempo}`,
      grabadoraEnHora: 'Su reloj estaba en hora',
      grabadoraSinFechas: 'Las fechas de sus archivos no dicen su hora',
      grabadoraAudio: (finos: number, voz: number) =>
        `alineada al cuadro por el sonido${finos < voz ? ` (${finos} de ${voz} archivos)` : ''}`,
      grabadoraDeriva: (d: number) => ` · deriva ${ppm(d, true)} ppm`,
      grabadoraSinUbicar: 'No se alineó con las cámaras · mira los avisos',
      grabadoraPorClip: 'No se alineó exacto: sólo algunos clips coinciden al cuadro · mira los avisos',
      grabadoraSinVoz: 'Sin voz: no hay nada que alinear',
    },
  },
};

export const en: Forma<typeof es> = {
  mesa: {
    relojes: {
      correcta: (razon: string, ajuste: string) => `Correct time · ${razon}${ajuste}`,
      elegidaSola: (motivo: string) => `picked automatically: ${motivo}`,
      laElegiste: 'you picked it',
      motivoRed: 'has network time',
      motivoZona: 'stores its time zone in every file',
      motivoMasFilmo: 'it shot the most',
      motivoMasFilmoSonido: 'it shot the most of the cameras with sound',
      base: (ajuste: string) => `Sync base: the others align to it${ajuste}`,
      audio: (adelantaba: boolean, tiempo: string, confianza: number, ajuste: string) =>
        `Its clock was ${adelantaba ? 'ahead' : 'behind'} by ${tiempo} · aligned by audio (confidence ${porciento(confianza, false)}%)${ajuste}`,
      red: (tiempo: string, ajuste: string) => `Corrected ${tiempo} by network time · no shared audio${ajuste}`,
      audioEnHora: (confianza: number, ajuste: string) => `Its clock was on time · aligned by audio (confidence ${porciento(confianza, false)}%)${ajuste}`,
      audioSinHora: (confianza: number, ajuste: string) =>
        `Its files have no recording time · placed by audio (confidence ${porciento(confianza, false)}%)${ajuste}`,
      propioSinHora: (ajuste: string) => `Its files have no recording time: they go by the file date${ajuste}`,
      reiniciadaAudio: (confianza: number, ajuste: string) =>
        `Its date looks reset: it is far from the other cameras' · placed by audio (confidence ${porciento(confianza, false)}%)${ajuste}`,
      reiniciadaSinAudio: (ajuste: string) =>
        `Its date looks reset: it is far from the other cameras' and shares no audio with them · shift it here${ajuste}`,
      redEnHora: (ajuste: string) => `Already on network time · no shared audio${ajuste}`,
      manual: (corrimiento?: string) => `Shifted by hand${corrimiento ? ` ${corrimiento}` : ''}`,
      revisar: ' · check it, it may be off',
      zonaRevisada: (tiempo: string, ajuste: string) => `Corrected ${tiempo} by time zone, no audio${ajuste}`,
      zonaDudosa: (tiempo: string) => `Corrected ${tiempo} by time zone only, no audio · check it, it may be off`,
      propio: (ajuste: string) => `By its own clock${ajuste}`,
      aMano: (corrimiento: string) => ` · shifted by hand ${corrimiento}`,
      dias: (d: number, h: number) => `${d} ${d === 1 ? 'day' : 'days'}${h ? ` ${h} h` : ''}`,
      titulo: 'Camera clocks',
      cerrar: 'Close||esc',
      nota: (camara: string) =>
        `Corvelle aligns the cameras to each other by listening to the event audio. The time of day you see comes from the camera that had the correct time (${camara}); click another one's clock to change it. If a camera is off, shift it here or drag its track with ⌥.`,
      horaTip: 'Correct time|Marks this camera as the one that had the right time.\nOnly changes the time of day shown.',
      auto: 'Back to automatic',
      autoTip:
        'Automatic time|Corvelle picks the camera with the most reliable time on its own: a phone, a camera that stores its time zone, or the one that shot the most.',
      horaFija:
        "Clock camera|Its clock is the reference: the others align to it, so it can't be shifted.\nTo shift it, first mark another camera as the one with the correct time.",
      pasos: {
        '-60': 'Back 1 minute',
        '-1': 'Back 1 second',
        '-c': 'Back 1 frame',
        c: 'Forward 1 frame',
        '1': 'Forward 1 second',
        '60': 'Forward 1 minute',
      },
      rot: { '-60': '−1 min', '-1': '−1 s', '-c': '−1 frame', c: '+1 frame', '1': '+1 s', '60': '+1 min' },
      campo:
        'Hand shift|Type the exact correction: −1:08.52, seconds (2.5), h:mm:ss or days (235 d 3:12:05).\nEnter applies, esc cancels. ↑ and ↓ shift 1 second, with ⇧ 1 minute.\nDrag sideways to fine tune: 1 frame per point, with ⇧ 1 second.|↑, ↓, ⇧↑, ⇧↓',
      campoMal: 'Type something like −1:08.52, 2.5 or 235 d.',
      ninguna: 'Did no camera have the right time?',
      ningunaSub: 'Shows the time since the start of the event. Sync and order do not change.',
      grabadora: (aparato: string) => (YA_GRABADORA.test(aparato) ? aparato : `Recorder ${aparato}`),
      grabadoraReloj: (adelantaba: boolean, tiempo: string) => `Its clock was ${adelantaba ? 'ahead' : 'behind'} by ${tiempo}`,
      grabadoraEnHora: 'Its clock was on time',
      grabadoraSinFechas: "Its files' dates don't tell its time",
      grabadoraAudio: (finos: number, voz: number) => `aligned to the frame by sound${finos < voz ? ` (${finos} of ${voz} files)` : ''}`,
      grabadoraDeriva: (d: number) => ` · drift ${ppm(d, false)} ppm`,
      grabadoraSinUbicar: 'Not aligned with the cameras · see the notices',
      grabadoraPorClip: 'Not exactly aligned: only some clips match it to the frame · see the notices',
      grabadoraSinVoz: 'No voice: nothing to align',
    },
  },
};
