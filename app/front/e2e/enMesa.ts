// A body run in the page against a project's workbench: `m` is its model, `op` the workbench's operations and `args`
// the values passed. The page and the project are read at each call, since a file may open another of either.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { motorEn } from './evento.ts';

export type EnMesa = <T = unknown>(cuerpo: string, ...args: unknown[]) => Promise<T>;

export function enMesa(pagina: () => Page, proyecto: () => string): EnMesa {
  return <T = unknown>(cuerpo: string, ...args: unknown[]): Promise<T> =>
    pagina().evaluate(
      ([dir, c, a]) => {
        const w = window as never as { __corvelle: { mesas: { get(d: string): unknown }; mesa: unknown } };
        return new Function('m', 'op', 'args', c as string)(w.__corvelle.mesas.get(dir as string), w.__corvelle.mesa, a) as unknown;
      },
      [proyecto(), cuerpo, args] as const,
    ) as Promise<T>;
}

/** The revision of the review table the engine last published for the project (-1 while it cannot be read). */
export function revPublicada(proyecto: string): number {
  try {
    const rev = (JSON.parse(readFileSync(join(proyecto, 'mesa.json'), 'utf8')) as { rev?: unknown }).rev;
    return typeof rev === 'number' ? rev : -1;
  } catch {
    return -1;
  }
}

/**
 * Waits for the workbench at rest, by the page's own signals: no change waiting for its delay (`porAsentar`) or
 * being settled (`confirmando`), no engine on the project, and the page holding the table the engine published
 * last. Seen so twice, a moment apart: a queue may be between one engine call and the next.
 */
export async function enReposo(en: EnMesa, proyecto: string, pagina: () => Page, limite = 180_000): Promise<void> {
  const hasta = Date.now() + limite;
  let seguidas = 0;
  for (;;) {
    const quieta =
      !motorEn(proyecto) &&
      (await en<number>('return m && !m.ui.porAsentar && !m.ui.confirmando ? m.datos.rev : -2;')) === revPublicada(proyecto);
    seguidas = quieta ? seguidas + 1 : 0;
    if (seguidas >= 2) return;
    if (Date.now() > hasta) throw new Error(`la mesa de ${proyecto} no quedó en reposo`);
    await pagina().waitForTimeout(400);
  }
}
