// The camera card, shown by the wizard and by the material step: the folder's name, edited in place, what the
// inspection says of it, its count and the remove button; the caller gives what each screen knows of the folder.
import type { ReactNode } from 'react';
import { sinIgual } from '../nucleo/borrador.ts';
import { useTextos } from '../texts/contexto.ts';

export function TarjetaCamara(props: {
  carpeta: string;
  nombre: string;
  /** A drone's card has the plane for its icon. */
  dron?: boolean;
  /** The line under the name: the inspection's warning or description, or the folder. */
  ruta: ReactNode;
  /** The wizard marks a folder that holds only photos. */
  soloFotos?: boolean;
  cuenta: ReactNode;
  /** The wizard adds the footage's length. */
  duracion?: ReactNode;
  /** The name as typed (an equals sign cannot be part of it). */
  renombrar(nombre: string): void;
  /** The name settles when the field is left: a blank one is the folder's, a taken one gets a number. */
  asentar(): void;
  quitar(): void;
}) {
  const t = useTextos();
  return (
    <div className="grupo camara" data-carpeta={props.carpeta}>
      <span className="g-ico" aria-hidden="true">
        {props.dron ? '✈' : '▣'}
      </span>
      <div className="g-nom">
        <input
          className="nombre-camara"
          aria-label={t.nombre}
          value={props.nombre}
          onChange={(e) => props.renombrar(sinIgual(e.target.value))}
          onBlur={props.asentar}
        />
        <span className={`ruta t3${props.soloFotos ? ' solo-fotos' : ''}`}>{props.ruta}</span>
      </div>
      <span className="g-cnt t3">{props.cuenta}</span>
      {props.duracion !== undefined && <span className="g-dur t3">{props.duracion}</span>}
      <button className="quitar" aria-label={t.quitar} title={t.quitar} onClick={props.quitar}>
        ×
      </button>
    </div>
  );
}
