// The cut panel's lists of what stayed out, in folded groups by reason with a "select all" row, and their fold mark.
import {
  etiquetaMotivo,
  type GrupoFuera,
} from './ajustes.ts';
import type { ModeloMesa } from './modelo.ts';
import { useTextos } from '../texts/contexto.ts';

/** The fold mark: pointing right when folded, down when open. */
export function Chevron({ abierto }: { abierto: boolean }) {
  return (
    <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true" style={{ transform: abierto ? 'rotate(0deg)' : 'rotate(-90deg)' }}>
      <path d="M2 3.5l3 3 3-3" fill="none" stroke="currentColor" strokeWidth="1.5" />
    </svg>
  );
}

export interface PropsGrupos {
  m: ModeloMesa;
  grupos: GrupoFuera[];
  /** The folder of what was set aside: a "select all" row in groups of more than one. */
  todos: boolean;
  abiertos: Set<string>;
  setAbiertos: (f: (s: Set<string>) => Set<string>) => void;
  buscando: boolean;
  elegir: (ids: string[]) => void;
}

export function Grupos({ m, grupos, todos, abiertos, setAbiertos, buscando, elegir }: PropsGrupos) {
  const t = useTextos();
  const tp = t.mesa.panel;
  if (!grupos.length) return <p className="m-nada">{buscando ? tp.sinCoincidencias : tp.nada}</p>;
  return (
    <>
      {grupos.map((g) => {
        const clave = `${todos ? 's' : 'r'}:${g.motivo}`;
        const abierto = buscando || abiertos.has(clave);
        return (
          <div key={clave} className="m-grupo" data-motivo={g.motivo}>
            <button
              type="button"
              className="fila-a m-cab-grupo"
              data-tip={tp.verGrupo(abierto)}
              aria-expanded={abierto}
              onClick={() =>
                setAbiertos((s) => {
                  const r = new Set(s);
                  if (r.has(clave)) r.delete(clave);
                  else r.add(clave);
                  return r;
                })
              }
            >
              <span className="m-plegar">
                <Chevron abierto={abierto} />
              </span>
              <span className="m-muestra" style={g.motivo === 'solo_mano' ? { background: 'var(--oro)' } : undefined} />
              <span className="m-motivo">{etiquetaMotivo(m, g.motivo)}</span>
              <span className="m-cuantos">{g.items.length}</span>
            </button>
            {abierto && todos && g.items.length > 1 && (
              <button type="button" className="fila-a m-todos" onClick={() => elegir(g.items.map((i) => i.id))}>
                {tp.elegirTodos(g.items.length)}
              </button>
            )}
            {abierto &&
              g.items.map((it) => (
                <button type="button" key={it.id} className="fila-a m-item" data-id={it.id} onClick={() => elegir([it.id])}>
                  <span className="archivo">{it.archivo}</span>
                  {it.frase && <span className="m-frase">{it.frase}</span>}
                </button>
              ))}
          </div>
        );
      })}
    </>
  );
}
