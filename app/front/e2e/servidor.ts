// A small static server on 127.0.0.1 for the browser tests: the built page at its own paths, the specimen pages of
// e2e/muestras/ under /muestras/, and the built style sheet as /hoja.css, so that a specimen lays out the real sheet.
import { createServer, type Server } from 'node:http';
import { readFile } from 'node:fs/promises';
import { join, normalize } from 'node:path';
import { archivosDe } from './construir.ts';

const TIPOS: Record<string, string> = {
  html: 'text/html; charset=utf-8',
  js: 'text/javascript',
  css: 'text/css',
  woff2: 'font/woff2',
  wav: 'audio/wav',
  svg: 'image/svg+xml',
};

export interface Servido {
  url: string;
  pedidos: string[];
  cerrar: () => Promise<void>;
}

export interface OpcionesServidor {
  /** Headers added to the page's HTML answers (the content security policy). */
  cabecerasHtml?: Record<string, string>;
}

export async function servirPagina(pagina: string, opciones: OpcionesServidor = {}): Promise<Servido> {
  const muestras = join(import.meta.dirname, 'muestras');
  const archivos = new Set(archivosDe(pagina));
  const hoja = [...archivos].find((a) => a.endsWith('.css'));
  const pedidos: string[] = [];
  const servidor: Server = createServer(async (pedido, respuesta) => {
    const ruta = decodeURIComponent(new URL(pedido.url ?? '/', 'http://x').pathname);
    pedidos.push(ruta);
    let archivo: string | undefined;
    if (archivos.has(ruta)) archivo = join(pagina, ruta);
    else if (ruta === '/hoja.css' && hoja) archivo = join(pagina, hoja);
    else if (ruta.startsWith('/muestras/') && !normalize(ruta).includes('..')) archivo = join(muestras, ruta.slice(10));
    if (!archivo) {
      respuesta.writeHead(404).end();
      return;
    }
    try {
      const cuerpo = await readFile(archivo);
      const extension = archivo.split('.').pop() ?? '';
      respuesta.writeHead(200, {
        'Content-Type': TIPOS[extension] ?? 'application/octet-stream',
        ...(extension === 'html' ? opciones.cabecerasHtml : {}),
      });
      respuesta.end(cuerpo);
    } catch {
      respuesta.writeHead(404).end();
    }
  });
  await new Promise<void>((listo) => servidor.listen(0, '127.0.0.1', listo));
  const direccion = servidor.address();
  const puerto = typeof direccion === 'object' && direccion ? direccion.port : 0;
  return {
    url: `http://127.0.0.1:${puerto}`,
    pedidos,
    cerrar: () => new Promise((listo) => servidor.close(() => listo())),
  };
}

/** A stand-in for the media server or a foreign site: answers a small PNG or a font body on any path, on one host. */
export async function servirOtro(anfitrion: string): Promise<Servido> {
  const pedidos: string[] = [];
  const servidor = createServer((pedido, respuesta) => {
    pedidos.push(pedido.url ?? '/');
    const png = Buffer.from(
      'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==',
      'base64',
    );
    respuesta.writeHead(200, { 'Content-Type': 'image/png', 'Access-Control-Allow-Origin': '*' });
    respuesta.end(png);
  });
  await new Promise<void>((listo) => servidor.listen(0, anfitrion, listo));
  const direccion = servidor.address();
  const puerto = typeof direccion === 'object' && direccion ? direccion.port : 0;
  return { url: `http://${anfitrion}:${puerto}`, pedidos, cerrar: () => new Promise((l) => servidor.close(() => l())) };
}
