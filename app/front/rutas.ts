// Paths as text (least form: "/" separators; the full set of path utilities lands with its own work).

export function unir(base: string, nombre: string): string {
  return base.endsWith('/') ? base + nombre : `${base}/${nombre}`;
}

export function ultimoComponente(ruta: string): string {
  const sin = ruta.replace(/\/+$/, '');
  return sin === '' ? ruta : sin.slice(sin.lastIndexOf('/') + 1);
}
