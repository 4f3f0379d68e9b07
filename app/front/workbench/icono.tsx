// An icon of the workbench's path table as an inline drawing (line icons stroke the path, `play` and `pausa` fill it).
import { ICONOS } from './pintar.ts';

export function Icono({ nombre, lado = 16 }: { nombre: keyof typeof ICONOS | string; lado?: number }) {
  const i = ICONOS[nombre];
  if (!i) return null;
  return (
    <svg viewBox="0 0 24 24" width={lado} height={lado} aria-hidden="true" fill={i.relleno ? 'currentColor' : 'none'} stroke={i.relleno ? 'none' : 'currentColor'} strokeWidth="2" strokeLinecap="round" strokeLinejoin="round">
      <path d={i.d} />
    </svg>
  );
}
