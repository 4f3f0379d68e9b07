// The browser files that work on the one workbench event the global set-up makes: they change it, so they take
// turns (their own project in vite.config.ts); every other browser file makes what it needs and runs beside them.
export const ARCHIVOS_EVENTO = ['barrido', 'disco', 'menus', 'mesa', 'mesaLados', 'mesaRelojes', 'paneles', 'pantallaMesa', 'recorridoPantalla', 'tamanos', 'visor'];
