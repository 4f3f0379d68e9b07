// The crash report of the interface and the e-mail that carries it to support.
import { FABRICANTE } from '../nucleo/fabricante.ts';

export interface Fallo {
  mensaje: string;
  pila: string;
  componentes: string;
}

/** What a drawing failure leaves: "Name: message" (or its text), its stack and the component trail, trimmed. */
export function falloDe(error: unknown, componentes = ''): Fallo {
  const e = error as { name?: string; message?: string; stack?: string } | undefined;
  const mensaje = e && typeof e === 'object' && 'message' in e ? `${e.name ?? 'Error'}: ${e.message}` : String(error);
  return { mensaje, pila: e?.stack ?? '', componentes: componentes.trim() };
}

/** The report: product, version and language; the browser; the error, stack and trail; the engine's own report. */
export function informeFallo(d: { version: string; idioma: string; agente: string; fallo: Fallo; motor: string | undefined }): string {
  const lineas = [
    `Corvelle ${d.version} · ${d.idioma}`,
    d.agente,
    `Error de la interfaz: ${d.fallo.mensaje}`,
    d.fallo.pila.slice(0, 6000),
    d.fallo.componentes.slice(0, 4000),
    d.motor ?? '(motor no disponible)',
  ];
  return lineas
    .join('\n')
    .split('\n')
    .filter((l) => l.trim() !== '')
    .join('\n')
    .slice(0, 300_000);
}

/**
 * The mailto address of the report: subject and body encoded whole, so that "&", "#" or "?" in an error cannot add
 * header fields or cut the body.
 */
export function correoFallo(version: string, mensaje: string, informe: string, destino: string = FABRICANTE.soporte): string {
  const asunto = `Corvelle ${version} · ${`Fallo de la interfaz: ${mensaje}`.slice(0, 500)}`.slice(0, 200);
  return `mailto:${destino}?subject=${encodeURIComponent(bienFormado(asunto))}&body=${encodeURIComponent(bienFormado(informe.slice(0, 1500)))}`;
}

// A lone surrogate (a byte of a file name that is not UTF-8, or half a character the cut above split) as U+FFFD:
// `encodeURIComponent` throws "URI malformed" on one, and the report would never leave.
function bienFormado(texto: string): string {
  let r = '';
  for (let i = 0; i < texto.length; i++) {
    const c = texto.charCodeAt(i);
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < texto.length) {
      const d = texto.charCodeAt(i + 1);
      if (d >= 0xdc00 && d <= 0xdfff) {
        r += texto[i] + texto[i + 1];
        i++;
        continue;
      }
    }
    r += c >= 0xd800 && c <= 0xdfff ? '\ufffd' : texto[i];
  }
  return r;
}
