// A stand-in of the application's bridge for the page's browser tests while the application's own bridge is not
// built beside them: the built page at its paths, and under /<token>/__puente/ the commands the start-up sends,
// answered from a small script, with a log of every command and facility call.
import { createServer, type ServerResponse } from 'node:http';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { archivosDe } from './construir.ts';

export interface Guion {
  base?: boolean;
  contrato?: number;
  /** The engine prints nothing to `version`. */
  mudo?: boolean;
  estados?: Record<string, Record<string, unknown>>;
}

export interface PuenteFalso {
  url: string;
  token: string;
  registro: { que: string; args: Record<string, unknown> }[];
  guion: Guion;
  emitir: (evento: string, carga: unknown) => void;
  cerrar: () => Promise<void>;
}

const TIPOS: Record<string, string> = { html: 'text/html; charset=utf-8', js: 'text/javascript', css: 'text/css', woff2: 'font/woff2', wav: 'audio/wav' };

export async function puenteFalso(pagina: string, guion: Guion = {}): Promise<PuenteFalso> {
  const token = 'f'.repeat(32);
  const archivos = new Set(archivosDe(pagina));
  const registro: PuenteFalso['registro'] = [];
  const flujos = new Set<ServerResponse>();
  const responder = (que: string, args: Record<string, unknown>): unknown => {
    if (que === 'base_estado') return { ok: guion.base ?? true };
    if (que === 'videos_base') return { ok: '' };
    if (que === 'motor_consultar') {
      const a = args.args as string[];
      if (a[0] === 'version' && guion.mudo) return { ok: [] };
      if (a[0] === 'version') return { ok: [{ v: 1, tipo: 'inicio' }, { v: 1, tipo: 'resultado', contrato: guion.contrato ?? 1, version: '0.1.44' }] };
      if (a[0] === 'estado') return { ok: [{ v: 1, tipo: 'resultado', ...(guion.estados?.[a[2]] ?? { nombre: a[2] }) }] };
      if (a[0] === 'diagnostico') return { ok: [{ v: 1, tipo: 'resultado', nucleos: 8, ram_gb: 23.6, disco_libre_gb: 1234.5 }] };
      if (a[0] === 'informe') return { ok: [{ v: 1, tipo: 'resultado', texto: 'informe del motor' }] };
      return { ok: [] };
    }
    if (que === 'motor_iniciar' || que === 'motor_control') return { ok: null };
    if (que === 'shell/app/version') return { ok: '0.1.44' };
    if (que.startsWith('shell/actualizador/'))
      return { error: 'canal: esta versión de Corvelle no tiene canal de actualizaciones', en: 'canal: this build of Corvelle has no update channel' };
    if (que.startsWith('shell/')) return { ok: null };
    return { error: `comando desconocido: ${que}` };
  };
  const servidor = createServer((pedido, respuesta) => {
    const ruta = decodeURIComponent(new URL(pedido.url ?? '/', 'http://x').pathname);
    const puente = `/${token}/__puente/`;
    if (ruta.startsWith(puente)) {
      const que = ruta.slice(puente.length);
      if (que === 'eventos') {
        respuesta.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-store' });
        respuesta.write(': abierto\n\n');
        flujos.add(respuesta);
        pedido.on('close', () => flujos.delete(respuesta));
        return;
      }
      let cuerpo = '';
      pedido.on('data', (c) => (cuerpo += c));
      pedido.on('end', () => {
        const args = cuerpo ? (JSON.parse(cuerpo) as Record<string, unknown>) : {};
        registro.push({ que, args });
        respuesta.writeHead(200, { 'Content-Type': 'application/json' });
        respuesta.end(JSON.stringify(responder(que, args)));
      });
      return;
    }
    if (!archivos.has(ruta)) {
      respuesta.writeHead(404).end();
      return;
    }
    void readFile(join(pagina, ruta)).then((b) => {
      respuesta.writeHead(200, { 'Content-Type': TIPOS[ruta.split('.').pop() ?? ''] ?? 'application/octet-stream' });
      respuesta.end(b);
    });
  });
  await new Promise<void>((l) => servidor.listen(0, '127.0.0.1', l));
  const d = servidor.address();
  const url = `http://127.0.0.1:${typeof d === 'object' && d ? d.port : 0}`;
  return {
    url,
    token,
    registro,
    guion,
    emitir: (evento, carga) => {
      for (const f of flujos) f.write(`data: ${JSON.stringify({ evento, carga })}\n\n`);
    },
    cerrar: () =>
      new Promise<void>((l) => {
        for (const f of flujos) f.end();
        servidor.close(() => l());
      }),
  };
}
