declare module 'virtual:sonidos' {
  const rutas: Record<import('./sintesis').NombreSonido, string>;
  export default rutas;
}
