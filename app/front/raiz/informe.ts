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
  return `mailto:${destino}?subject=${encodeURIComponent(asunto)}&body=${encodeURIComponent(informe.slice(0, 1500))}`;
}
