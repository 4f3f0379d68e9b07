// Opening folders, from the menu, the sidebar, a drop or the reading sheet: only the latest request may change the
// screen; a slow one shows the reading sheet; projects join the list first, videos open the wizard.
import { useCallback, useRef, useState } from 'react';
import { cambiarPrefs, prefs, type Prefs } from '../nucleo/preferencias.ts';
import { elegirCarpetas } from '../nucleo/shell.ts';
import { sonar } from '../nucleo/sonidos.ts';
import { clasificarCarpetas, SIN_ACCION } from '../nucleo/abrir.ts';
import { carpetaDe } from '../nucleo/proyectos.ts';
import { normalizarCarpeta, padre } from '../nucleo/rutas.ts';
import type { Pantalla } from '../nucleo/pasos.ts';
import type { GestorTrabajos } from '../nucleo/trabajos.ts';
import { rutasReales } from '../nucleo/puente.ts';
import { dobleEn, type Textos } from '../texts/index.ts';
import type { AccionesHoja, EstadoHoja } from '../pantallas/abrir/abrirVista.tsx';
import { consultar } from './raizApoyo.ts';

export function useAbrirCarpetas({
  gestor,
  irA,
  avisar,
  informar,
  textosActuales,
}: {
  gestor: GestorTrabajos;
  irA: (p: Pantalla) => void;
  avisar: (texto: string) => void;
  informar: (proyecto?: string, error?: string) => void;
  textosActuales: { current: Textos };
}) {
  const [hoja, setHoja] = useState<EstadoHoja>();
  const peticionAbrir = useRef(0);
  const [recientes, setRecientes] = useState<Set<string>>(() => new Set());
  const [enfocar, setEnfocar] = useState<string>();
  const abrirCarpetas = useCallback(
    async (rutas: string[], contar: boolean) => {
      const n = ++peticionAbrir.current;
      const vigente = () => n === peticionAbrir.current;
      const lento = setTimeout(() => vigente() && setHoja({ tipo: 'leyendo' }), 250);
      const c = await clasificarCarpetas(rutas, contar, prefs().proyectos, consultar);
      // One folder reached through a link and through its real path is one project: compared by the real path.
      const reales = new Map<string, string>();
      if (c.tipo === 'proyectos') {
        const todas = [...new Set([...c.proyectos.map((x) => x.dir), ...prefs().proyectos.map((x) => normalizarCarpeta(x))])];
        const r = await rutasReales(todas);
        todas.forEach((d, i) => reales.set(d, r?.[i] ?? d));
      }
      clearTimeout(lento);
      if (!vigente()) return;
      const t = textosActuales.current;
      const idioma = prefs().idioma === 'en' ? 'en' : 'es';
      setHoja(undefined);
      if (c.tipo === 'proyectos') {
        const lista = prefs().proyectos;
        const real = (d: string) => reales.get(d) ?? d;
        const enLista = (d: string) => lista.find((x) => normalizarCarpeta(x) === d || real(normalizarCarpeta(x)) === real(d));
        const vistos = new Set<string>();
        const nuevos = c.proyectos.filter((x) => {
          if (enLista(x.dir) || vistos.has(real(x.dir))) return false;
          vistos.add(real(x.dir));
          return true;
        });
        for (const x of nuevos) gestor.estados.set(x.dir, x.estado as never);
        const primero = enLista(c.proyectos[0].dir) ?? c.proyectos[0].dir;
        const cambios: Partial<Prefs> = {};
        if (nuevos.length) cambios.proyectos = [...nuevos.map((x) => x.dir), ...lista];
        const carpeta = carpetaDe(prefs().carpetas, primero);
        if (carpeta && !carpeta.abierta) cambios.carpetas = prefs().carpetas.map((x) => (x.id === carpeta.id ? { ...x, abierta: true } : x));
        if (Object.keys(cambios).length) cambiarPrefs(cambios);
        irA({ tipo: 'proyecto', dir: primero });
        sonar('tecla');
        if (nuevos.length) {
          const marcados = new Set(nuevos.map((x) => x.dir));
          setRecientes(marcados);
          setTimeout(() => setRecientes((r) => (r === marcados ? new Set() : r)), 1200);
        }
        setEnfocar(primero);
        if (nuevos.length === 0) avisar(t.abrir.yaEstaba);
        else if (nuevos.length > 1) avisar(t.abrir.sumados(nuevos.length));
        // A project analysed elsewhere (the command line) with no cut yet builds now, as one listed at start does.
        for (const x of c.proyectos) {
          const d = enLista(x.dir) ?? x.dir;
          const listo = nuevos.includes(x) ? gestor.refrescarEstado(d) : Promise.resolve();
          void listo.then(() => gestor.armarSiHaceFalta(d)).catch(() => undefined);
        }
      } else if (c.tipo === 'videos') {
        if (c.total === undefined) irA({ tipo: 'nuevo', carpetas: c.carpetas });
        else setHoja({ tipo: 'videos', carpetas: c.carpetas, total: c.total });
      } else if (c.tipo === 'parte') {
        setHoja({ tipo: 'parte', dir: c.dir, nombre: c.nombre });
      } else if (c.tipo === 'contiene') {
        cambiarPrefs({ carpetaAbrir: c.carpeta });
        setHoja({ tipo: 'nada', titulo: t.abrir.contieneTitulo, mensaje: t.abrir.contiene(c.n), accion: '' });
      } else {
        sonar('error');
        if (c.razon === 'motor') {
          const f = c.fallo;
          setHoja({
            tipo: 'nada',
            titulo: t.abrir.motorTitulo,
            mensaje: f.mensaje ? dobleEn(f.mensaje, idioma) : t.motorNoArranca,
            accion: f.accion && !SIN_ACCION.has(f.codigo) ? dobleEn(f.accion, idioma) : '',
            codigo: f.codigo,
          });
        } else {
          const x = t.abrir.nada[c.razon];
          setHoja({ tipo: 'nada', titulo: x.titulo, mensaje: x.mensaje, accion: x.accion });
        }
      }
    },
    [gestor, irA, avisar],
  );
  const eligiendo = useRef(false);
  const dialogoAbrir = useCallback(async () => {
    if (eligiendo.current) return;
    eligiendo.current = true;
    try {
      const p0 = prefs();
      const elegidas = await elegirCarpetas(textosActuales.current.abrir.elegir, true, p0.carpetaAbrir ?? p0.carpetaProyectos, false, true).catch(() => []);
      if (!elegidas.length) return;
      cambiarPrefs({ carpetaAbrir: padre(normalizarCarpeta(elegidas[0])) });
      setHoja(undefined);
      void abrirCarpetas(elegidas, true);
    } finally {
      eligiendo.current = false;
    }
  }, [abrirCarpetas]);
  /** Closes the sheet; a request still reading no longer changes the screen. */
  const cerrarHoja = useCallback(() => {
    peticionAbrir.current++;
    setHoja(undefined);
  }, []);
  /** What the reading sheet's buttons do: each but opening another folder closes it first. */
  const accionesHoja: AccionesHoja = {
    cerrar: cerrarHoja,
    abrirEse: (dir) => void abrirCarpetas([dir], true),
    crear: (carpetas) => {
      setHoja(undefined);
      irA({ tipo: 'nuevo', carpetas });
    },
    otra: () => void dialogoAbrir(),
    informar: (m) => {
      setHoja(undefined);
      informar(undefined, m);
    },
    actualizar: () => {
      setHoja(undefined);
      irA({ tipo: 'ayuda', inicial: { seccion: 'version', buscar: true }, vez: Date.now() });
    },
  };
  return { hoja, setHoja, cerrarHoja, recientes, enfocar, abrirCarpetas, dialogoAbrir, accionesHoja };
}
