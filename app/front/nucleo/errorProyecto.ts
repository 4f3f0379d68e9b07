// The kind of a project that cannot be opened, from the engine's error code: it picks the title and the short line.
const CODIGO_A_CLAVE: Record<string, string> = {
  disco_proyecto: 'disco',
  proyecto_movido: 'movido',
  proyecto_danado: 'danado',
  proyecto_nuevo: 'nuevo',
  sin_permiso: 'permiso',
  proyecto_inexistente: 'inexistente',
};

export function claveErrorProyecto(codigo: string | undefined): string {
  return (codigo && CODIGO_A_CLAVE[codigo]) || 'otro';
}
