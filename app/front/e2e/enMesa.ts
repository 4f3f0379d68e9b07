// A body run in the page against a project's workbench: `m` is its model, `op` the workbench's operations and `args`
// the values passed. The page and the project are read at each call, since a file may open another of either.
import type { Page } from 'playwright-core';

export function enMesa(pagina: () => Page, proyecto: () => string) {
  return <T = unknown>(cuerpo: string, ...args: unknown[]): Promise<T> =>
    pagina().evaluate(
      ([dir, c, a]) => {
        const w = window as never as { __corvelle: { mesas: { get(d: string): unknown }; mesa: unknown } };
        return new Function('m', 'op', 'args', c as string)(w.__corvelle.mesas.get(dir as string), w.__corvelle.mesa, a) as unknown;
      },
      [proyecto(), cuerpo, args] as const,
    ) as Promise<T>;
}
