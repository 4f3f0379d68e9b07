// The wizard's introduction tour: by itself once, soon after opening; at once when asked for; again from the header.
import { useCallback, useEffect, useRef } from 'react';
import { cambiarPrefs, prefs } from '../../nucleo/preferencias.ts';
import { PASOS_APP, recorridoGuiado } from '../../nucleo/recorrido.ts';
import type { Idioma } from '../../texts/formatos.ts';

/** `cerrarRecorrido` holds the open tour's closer: Escape leaves the wizard only when no tour shows. */
export function useRecorridoIntro(idioma: Idioma, intro: boolean | undefined) {
  const cerrarRecorrido = useRef<(() => void) | undefined>(undefined);
  const abrirRecorrido = useCallback(() => {
    cerrarRecorrido.current = recorridoGuiado(PASOS_APP, idioma, () => {
      cerrarRecorrido.current = undefined;
      cambiarPrefs({ recorridoApp: true });
    });
  }, [idioma]);
  const introAlAbrir = useRef(intro);
  useEffect(() => {
    const espera = introAlAbrir.current ? 300 : prefs().recorridoApp ? undefined : 700;
    const h = espera === undefined ? undefined : setTimeout(abrirRecorrido, espera);
    return () => {
      clearTimeout(h);
      cerrarRecorrido.current?.();
      cerrarRecorrido.current = undefined;
    };
  }, [abrirRecorrido]);
  return { abrirRecorrido, cerrarRecorrido };
}
