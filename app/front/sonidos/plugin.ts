// Vite plugin of the sounds: every build emits the eight WAV files under /assets/ with a content fingerprint, and
// the module `virtual:sonidos` gives the script their absolute paths. The development server serves the same paths.
import { createHash } from 'node:crypto';
import type { Plugin } from 'vite';
import { NOMBRES_SONIDOS, wav, type NombreSonido } from './sintesis.ts';

const ID = 'virtual:sonidos';
const RESUELTO = '\0' + ID;

/** Eight characters of letters, digits, `-` and `_` from the file's SHA-256. */
export function huella(bytes: Uint8Array): string {
  return createHash('sha256').update(bytes).digest('base64url').slice(0, 8);
}

interface Hecho {
  ruta: string;
  bytes: Uint8Array;
}

export function sonidos(): Plugin {
  let hechos: Map<NombreSonido, Hecho> | undefined;
  let construye = false;
  const hacer = () => {
    if (!hechos) {
      hechos = new Map();
      for (const n of NOMBRES_SONIDOS) {
        const bytes = wav(n);
        hechos.set(n, { ruta: `/assets/${n}-${huella(bytes)}.wav`, bytes });
      }
    }
    return hechos;
  };
  return {
    name: 'corvelle-sonidos',
    configResolved(config) {
      construye = config.command === 'build';
    },
    resolveId(id) {
      return id === ID ? RESUELTO : null;
    },
    load(id) {
      if (id !== RESUELTO) return null;
      const rutas = Object.fromEntries([...hacer()].map(([n, h]) => [n, h.ruta]));
      return `export default ${JSON.stringify(rutas)};`;
    },
    buildStart() {
      if (!construye) return;
      for (const h of hacer().values()) {
        this.emitFile({ type: 'asset', fileName: h.ruta.slice(1), source: h.bytes });
      }
    },
    configureServer(servidor) {
      servidor.middlewares.use((pedido, respuesta, siguiente) => {
        const h = [...hacer().values()].find((x) => x.ruta === pedido.url);
        if (!h) return siguiente();
        respuesta.setHeader('Content-Type', 'audio/wav');
        respuesta.end(Buffer.from(h.bytes));
      });
    },
  };
}
