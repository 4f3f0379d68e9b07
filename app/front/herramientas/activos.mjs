// Writes the application's table of the page's files: every file of the built page (node activos.mjs PAGINA OUT.cpp)
// with its path in the page's origin, its media type, its Brotli bytes (quality 11) and its size, sorted by path for
// an exact binary search; beside it the hash source of the script bundle for the content security policy and the
// inline-script hashes of each page (the page has no inline script: none).
import { brotliCompressSync, constants } from 'node:zlib';
import { createHash } from 'node:crypto';
import { readdirSync, readFileSync, writeFileSync, renameSync } from 'node:fs';
import { join, relative, sep } from 'node:path';

const TIPOS = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.woff2': 'font/woff2',
  '.wav': 'audio/wav',
};

function archivos(carpeta) {
  const salida = [];
  for (const e of readdirSync(carpeta, { withFileTypes: true })) {
    const ruta = join(carpeta, e.name);
    if (e.isDirectory()) salida.push(...archivos(ruta));
    else if (e.isFile()) salida.push(ruta);
  }
  return salida;
}

/** A C++ string literal of any bytes: printable ASCII as is, everything else as a three-digit octal escape. */
function literal(bytes) {
  const lineas = [];
  let linea = '';
  for (const b of bytes) {
    if (b >= 0x20 && b < 0x7f && b !== 0x22 && b !== 0x5c && b !== 0x3f) linea += String.fromCharCode(b);
    else linea += '\\' + b.toString(8).padStart(3, '0');
    if (linea.length >= 120) {
      lineas.push('"' + linea + '"');
      linea = '';
    }
  }
  if (linea || lineas.length === 0) lineas.push('"' + linea + '"');
  return lineas.join('\n');
}

const [pagina, destino] = process.argv.slice(2);
if (!pagina || !destino) {
  console.error('uso: node activos.mjs CARPETA_DE_LA_PAGINA SALIDA.cpp');
  process.exit(2);
}

const entradas = [];
let hashScript = null;
for (const archivo of archivos(pagina)) {
  const ruta = '/' + relative(pagina, archivo).split(sep).join('/');
  const punto = ruta.lastIndexOf('.');
  const tipo = TIPOS[ruta.slice(punto)];
  if (!tipo) {
    console.error(`activos: ${ruta}: tipo de archivo desconocido`);
    process.exit(1);
  }
  const bytes = readFileSync(archivo);
  const texto = tipo.startsWith('text/');
  const comprimido = brotliCompressSync(bytes, {
    params: {
      [constants.BROTLI_PARAM_QUALITY]: 11,
      [constants.BROTLI_PARAM_MODE]: texto ? constants.BROTLI_MODE_TEXT : constants.BROTLI_MODE_GENERIC,
      [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
    },
  });
  if (tipo === 'text/javascript') {
    if (hashScript !== null) {
      console.error('activos: la página tiene más de un script');
      process.exit(1);
    }
    hashScript = `'sha256-${createHash('sha256').update(bytes).digest('base64')}'`;
  }
  entradas.push({ ruta, tipo, comprimido, tamano: bytes.length });
}
if (hashScript === null) {
  console.error('activos: la página no tiene script');
  process.exit(1);
}
entradas.sort((a, b) => (a.ruta < b.ruta ? -1 : a.ruta > b.ruta ? 1 : 0));

const partes = [
  '// Made by app/front/herramientas/activos.mjs from the built page; do not edit.',
  '#include "front/activos.h"',
  '',
  'namespace corvelle::activos {',
  'namespace {',
];
entradas.forEach((e, i) => {
  partes.push(`// ${e.ruta}: ${e.tamano} bytes, ${e.comprimido.length} stored`);
  partes.push(`constexpr char D${i}[] =\n${literal(e.comprimido)};`);
});
partes.push('const Entrada TABLA_ORDENADA[] = {');
entradas.forEach((e, i) => {
  partes.push(`    {"${e.ruta}", "${e.tipo}", std::string_view(D${i}, ${e.comprimido.length}), ${e.tamano}},`);
});
partes.push('};');
partes.push('}  // namespace');
partes.push('');
partes.push('const std::span<const Entrada> TABLA(TABLA_ORDENADA);');
partes.push(`const std::string_view HASH_SCRIPT = "${hashScript}";`);
partes.push('// Inline-script hashes of each page: the page has none.');
partes.push('namespace {');
partes.push('const EnLinea EN_LINEA[] = {{"/index.html", {}}};');
partes.push('}  // namespace');
partes.push('const std::span<const EnLinea> HASHES_EN_LINEA(EN_LINEA);');
partes.push('}  // namespace corvelle::activos');
partes.push('');

const temporal = `${destino}.${process.pid}.tmp`;
writeFileSync(temporal, partes.join('\n'));
renameSync(temporal, destino);
