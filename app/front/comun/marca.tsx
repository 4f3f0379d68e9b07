// The product mark: a rounded block cut in two along a diagonal, the left piece in bone raised and the right piece in
// gold lowered, so that the cut shows as a step. It takes its colours from --hueso and --oro, so a container can
// recolour it by redefining them.
export const CAJA_MARCA = '14.99 27.12 70.02 45.76';
export const PIEZA_IZQUIERDA = 'M60.48 30.3H23.6A8.6 8.6 0 0 0 15 38.9V61.1A8.6 8.6 0 0 0 23.6 69.7H39.52Z';
export const PIEZA_DERECHA = 'M60.48 30.3H76.4A8.6 8.6 0 0 1 85 38.9V61.1A8.6 8.6 0 0 1 76.4 69.7H39.52Z';

export function Marca({ className }: { className?: string }) {
  return (
    <svg className={className ? `marca ${className}` : 'marca'} viewBox={CAJA_MARCA} aria-hidden="true" focusable="false">
      <path className="izq" d={PIEZA_IZQUIERDA} transform="translate(0 -3.18)" />
      <path className="der" d={PIEZA_DERECHA} transform="translate(0 3.18)" />
    </svg>
  );
}
