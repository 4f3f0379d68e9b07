// The order the page gets ready in, after the language: the base asked once (a failed call counts as installed),
// then the engine's contract, then the listed projects' statuses three at a time, each built if it needs it, and
// the jobs left running resumed.
import { useCallback, useEffect, useState } from 'react';
import { prefs } from '../nucleo/preferencias.ts';
import { puerta } from '../nucleo/shell.ts';
import type { GestorTrabajos } from '../nucleo/trabajos.ts';
import { consultar, enParalelo } from './raizApoyo.ts';

export type EstadoMotor = 'comprobando' | 'ok' | 'incompatible' | 'no-arranca';

export function useArranque(gestor: GestorTrabajos) {
  const [base, setBase] = useState<boolean | undefined>(undefined);
  const [motor, setMotor] = useState<EstadoMotor>('comprobando');

  useEffect(() => {
    void puerta()
      .invocar('base_estado', {})
      .then((r) => setBase(r !== false))
      .catch(() => setBase(true));
  }, []);

  const comprobarMotor = useCallback(async () => {
    setMotor('comprobando');
    try {
      const r = await consultar(['version']);
      if (!r || r.contrato !== 1) {
        setMotor(r ? 'incompatible' : 'no-arranca');
        return;
      }
    } catch {
      setMotor('no-arranca');
      return;
    }
    setMotor('ok');
    void enParalelo(prefs().proyectos, 3, async (dir) => {
      await gestor.refrescarEstado(dir);
      await gestor.armarSiHaceFalta(dir);
    });
    void gestor.reanudarTodo();
  }, [gestor]);

  useEffect(() => {
    if (base === true) void comprobarMotor();
  }, [base, comprobarMotor]);

  return { base, setBase, motor, comprobarMotor };
}
