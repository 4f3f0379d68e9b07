// Why an update failed or a check could not be made, as the update dialog and the help screen both say it.
import { detalleDe, type Fallo } from '../nucleo/actualizacion.ts';
import type { Textos } from '../texts/index.ts';
import { useIdioma, useTextos } from '../texts/contexto.ts';

/** The sentence of an updater's reason in the interface language (the connection's is the dialog's own text). */
export function textoFallo(t: Textos, f: Fallo): string {
  const x = t.falloActualizacion;
  switch (f.motivo) {
    case 'conexion':
      return t.actualizacion.fallo;
    case 'inseguro':
      return x.inseguro(/«([^»]*)»/.exec(f.detalle)?.[1] ?? f.detalle);
    case 'no_instalada':
      return x.noInstalada;
    case 'ya_instalada':
      return x.yaInstalada;
    case 'firma':
    case 'danado':
    case 'espacio':
    case 'permiso':
    case 'ocupado':
    case 'redireccion':
    case 'manifiesto':
    case 'canal':
    case 'reinicio':
    case 'otro':
      return x[f.motivo];
  }
}

/** The failure dialog's title: the download's for the connection and a refused redirect, the restart's, the one of
 * an update another copy installed, else the installation's. */
export function tituloFallo(t: Textos, m: Fallo['motivo']): string {
  if (m === 'conexion' || m === 'redireccion') return t.actualizacion.falloTitulo;
  if (m === 'ya_instalada') return t.falloActualizacion.tituloYaInstalada;
  return m === 'reinicio' ? t.falloActualizacion.tituloReinicio : t.falloActualizacion.tituloInstalar;
}

// Reasons whose sentence says all the updater's words say: the words would only repeat it.
const SIN_DETALLE = new Set<Fallo['motivo']>(['conexion', 'no_instalada', 'canal', 'ocupado', 'ya_instalada']);

/** The updater's own words shown under the reason's sentence (for a report), or nothing where they repeat it. */
export function detalleVisible(f: Fallo, idioma: 'es' | 'en'): string {
  return SIN_DETALLE.has(f.motivo) ? '' : detalleDe(f, idioma);
}

/** Why the update failed: the reason's sentence, and the updater's own words under it for a report. */
export function MotivoFallo({ fallo, id }: { fallo: Fallo; id?: string }) {
  const t = useTextos();
  const detalle = detalleVisible(fallo, useIdioma());
  return (
    <div id={id} className="motivo-fallo" data-motivo={fallo.motivo}>
      <p>{textoFallo(t, fallo)}</p>
      {detalle && <p className="nota detalle-fallo">{detalle}</p>}
    </div>
  );
}
