// The two painters of the timeline over a given 2D context: the main canvas (lanes, file blocks, pieces, ruler,
// lane headers, scrollbar) and the overview strip under it, with the thumbnail and waveform caches they fill.
import { textosPara, porCodigo } from '../texts/index.ts';
import { grupoDescarte } from './decidir.ts';
import { decisionCompleta } from './ajustes.ts';
import {
  aX,
  BARRA,
  bloquesAMano,
  CABECERA,
  cambiosVacio,
  camarasMostradas,
  carril,
  enOrdenDeDibujo,
  letraCamara,
  mostrada,
  pistas,
  posicion,
  REGLA,
  textoHueco,
  textoTiempo,
  type Pista,
} from './geometria.ts';
import type { ModeloMesa } from './modelo.ts';
import type { Plano } from './tipos.ts';
import { pintarRegla } from './regla.ts';
import { PALETA, colorCamara, textoSobreCamara, FRANJA, icono, nombreCamara, redondeado, conAlfa } from './trazos.ts';

export { PALETA, COLORES_CAMARA, colorCamara, textoSobreCamara, ICONOS, camino, nombreCamara } from './trazos.ts';

export interface Imagen {
  complete: boolean;
  naturalWidth: number;
  naturalHeight: number;
}

export interface Servicios {
  /** Starts loading an image; `listo` is called once it loaded. */
  imagen(url: string, listo: () => void): Imagen;
  /** Fetches bytes; rejects on a failed answer. */
  bytes(url: string): Promise<Uint8Array>;
  ahora(): number;
  /** Asks the frame loop for another paint. */
  repintar(): void;
}

const ESPERA_FALLIDA = 30_000;

// A lane's header box ends here; its texts stop short of it (and of its icons) instead of running into the clips.
const FIN_CABECERA = 178;

/** A text cut with an ellipsis to a width in the context's current font. */
function ajustado(ctx: CanvasRenderingContext2D, texto: string, ancho: number): string {
  if (ctx.measureText(texto).width <= ancho) return texto;
  let n = texto.length;
  while (n > 1 && ctx.measureText(`${texto.slice(0, n).trimEnd()}…`).width > ancho) n--;
  return `${texto.slice(0, n).trimEnd()}…`;
}

export class Pintor {
  private imagenes = new Map<string, Imagen>();
  private ondas = new Map<string, Uint8Array>();
  private enCurso = new Set<string>();
  private fallidas = new Map<string, number>();
  private barras = new Map<string, { n: number; v: number[] }>();

  constructor(private readonly s: Servicios) {}

  /** Empties the caches (the workbench is released). */
  soltar(): void {
    this.imagenes.clear();
    this.ondas.clear();
    this.enCurso.clear();
    this.fallidas.clear();
    this.barras.clear();
  }

  private miniatura(url: string | undefined): Imagen | undefined {
    if (!url) return undefined;
    let i = this.imagenes.get(url);
    if (!i) this.imagenes.set(url, (i = this.s.imagen(url, () => this.s.repintar())));
    return i.complete && i.naturalWidth > 0 ? i : undefined;
  }

  private onda(url: string | undefined): Uint8Array | undefined {
    if (!url) return undefined;
    const hecha = this.ondas.get(url);
    if (hecha) return hecha;
    const fallo = this.fallidas.get(url);
    if (this.enCurso.has(url) || (fallo !== undefined && this.s.ahora() - fallo < ESPERA_FALLIDA)) return undefined;
    this.enCurso.add(url);
    this.s.bytes(url).then(
      (b) => {
        this.enCurso.delete(url);
        this.fallidas.delete(url);
        this.ondas.set(url, b);
        this.s.repintar();
      },
      () => {
        this.enCurso.delete(url);
        this.fallidas.set(url, this.s.ahora());
        this.s.repintar();
      },
    );
    return undefined;
  }

  /** The bars of a piece: averages of its span's bytes (10 per second) over n slices, kept until n changes. */
  private barrasDe(p: Plano, bytes: Uint8Array, n: number): number[] {
    const c = this.barras.get(p.id);
    if (c && c.n === n) return c.v;
    const desde = Math.floor(p.i * 10);
    const hasta = Math.max(desde + 1, Math.ceil(p.f * 10));
    const v: number[] = [];
    for (let k = 0; k < n; k++) {
      const a = desde + Math.floor(((hasta - desde) * k) / n);
      const b = Math.max(a + 1, desde + Math.floor(((hasta - desde) * (k + 1)) / n));
      let suma = 0;
      let cuenta = 0;
      for (let j = a; j < b && j < bytes.length; j++) {
        suma += bytes[j];
        cuenta++;
      }
      v.push(cuenta ? suma / cuenta : 0);
    }
    this.barras.set(p.id, { n, v });
    return v;
  }

  /** The main canvas. */
  pintar(ctx: CanvasRenderingContext2D, m: ModeloMesa, W: number, H: number): void {
    const t = textosPara(m.idioma).mesa.lienzo;
    const ahora = this.s.ahora();
    const ps = pistas(m, H);
    ctx.fillStyle = PALETA.fondo;
    ctx.fillRect(0, 0, W, H);
    ps.lista.forEach((l, k) => {
      ctx.fillStyle = l.tipo === 'fuera' ? PALETA.pistaFuera : l.tipo === 'dentro' ? PALETA.pistaDentro : k % 2 ? PALETA.filaImpar : PALETA.filaPar;
      ctx.fillRect(CABECERA, l.y, W - CABECERA, l.alto);
    });
    ctx.save();
    ctx.beginPath();
    ctx.rect(CABECERA, REGLA, W - BARRA - CABECERA, H - REGLA);
    ctx.clip();
    const span = (W - CABECERA) / m.pxs;
    const t0 = m.t0 - 5;
    const t1 = m.t0 + span + 5;

    if (m.vista === 'hora') {
      ctx.font = '11px system-ui, sans-serif';
      for (let k = 1; k < m.orden.segs.length; k++) {
        const s = m.orden.segs[k];
        const x1 = aX(m, s.d0);
        const x0 = aX(m, s.d0 - 16);
        ctx.fillStyle = PALETA.hueco;
        ctx.fillRect(x0, REGLA, x1 - x0, H - REGLA);
        ctx.fillStyle = PALETA.secundario;
        ctx.textAlign = 'center';
        if (x1 - x0 > 26) ctx.fillText('⋯', (x0 + x1) / 2, 46);
        if (x1 - x0 > 60) ctx.fillText(textoHueco(s.r0 - m.orden.segs[k - 1].r1), (x0 + x1) / 2, 60);
        ctx.textAlign = 'left';
      }
    }

    if (m.vista === 'completa' || m.vista === 'hora') this.bloques(ctx, m, ps.lista, t0, t1, ahora);

    const planos = m.datos.planos.filter((p) => {
      const pos = m.pos.get(p.id);
      const aa = pos ? pos.aa : mostrada(m, p) ? 1 : 0;
      if (aa <= 0.01) return false;
      const x = pos ? pos.x : posicion(m, p);
      return x + (p.f - p.i) >= t0 && x <= t1;
    });
    const bloques = enOrdenDeDibujo(m, bloquesAMano(m, planos), (b) => b.p);
    for (const dentro of [false, true]) for (const b of bloques) if ((m.dec.el.get(b.p.id) === true) === dentro) this.pieza(ctx, m, b.p, ps.lista, W, H, ahora, b.ids);

    if (m.vista === 'cambios' && cambiosVacio(m)) {
      ctx.fillStyle = PALETA.secundario;
      ctx.font = '12.5px system-ui, sans-serif';
      ctx.textAlign = 'center';
      ctx.fillText(m.manual.size > 0 ? t.cambiosOcultos : t.sinCambios, (CABECERA + W) / 2, (REGLA + H) / 2);
      ctx.textAlign = 'left';
    }
    const marco = m.ui.marquesina as { x0: number; y0: number; x1: number; y1: number } | undefined;
    if (marco) {
      ctx.fillStyle = 'rgba(228,218,202,0.06)';
      ctx.strokeStyle = 'rgba(228,218,202,0.7)';
      ctx.lineWidth = 1;
      const x = Math.min(marco.x0, marco.x1);
      const y = Math.min(marco.y0, marco.y1);
      ctx.fillRect(x, y, Math.abs(marco.x1 - marco.x0), Math.abs(marco.y1 - marco.y0));
      ctx.strokeRect(x + 0.5, y + 0.5, Math.abs(marco.x1 - marco.x0), Math.abs(marco.y1 - marco.y0));
    }
    const arrastre = m.ui.arrastre as { y: number; ids: string[] } | undefined;
    if (arrastre) {
      const l = ps.lista.find((x) => arrastre.y >= x.y && arrastre.y < x.y + x.alto);
      if (l) {
        ctx.fillStyle = l.tipo === 'dentro' ? 'rgba(120,200,120,0.09)' : 'rgba(228,218,202,0.05)';
        ctx.fillRect(CABECERA, l.y, W - CABECERA, l.alto);
      }
      ctx.globalAlpha = 0.6;
      ctx.fillStyle = PALETA.oro;
      for (const id of arrastre.ids) {
        const p = m.datos.planos.find((x) => x.id === id);
        if (p) ctx.fillRect(aX(m, posicion(m, p)), arrastre.y - 10, Math.max(2, (p.f - p.i) * m.pxs), 20);
      }
      ctx.globalAlpha = 1;
    }
    const xc = aX(m, m.cabezal);
    const cabezalVisible = xc >= CABECERA && xc <= W - BARRA && !(m.vista === 'cambios' && cambiosVacio(m));
    if (cabezalVisible) {
      ctx.fillStyle = PALETA.oro;
      ctx.fillRect(xc - 0.75, REGLA, 1.5, H - REGLA);
    }
    ctx.restore();

    if (ps.desborde > 0) {
      const visible = H - 40;
      const largo = Math.max(24, (visible / (visible + ps.desborde)) * (H - 36));
      const libre = H - 36 - largo;
      const y = REGLA + 4 + libre * (1 - Math.min(1, m.scrollY / ps.desborde));
      ctx.fillStyle = m.ui.barraArrastrada ? 'rgba(228,218,202,0.5)' : 'rgba(228,218,202,0.22)';
      ctx.fillRect(W - 9, y, 6, largo);
    }
    pintarRegla(ctx, m, W, cabezalVisible ? xc : undefined);
    this.cabeceras(ctx, m, ps.lista, H);
  }

  private bloques(ctx: CanvasRenderingContext2D, m: ModeloMesa, lanes: Pista[], t0: number, t1: number, ahora: number): void {
    const cams = camarasMostradas(m);
    m.datos.archivos.forEach((f, a) => {
      if (!m.camVisible(f.c)) return;
      if (f.estado === 'cola' && (m.listoEn.get(a) ?? Infinity) > ahora) return;
      const ini = m.vista === 'hora' ? m.orden.xr[a] : m.orden.xp[a];
      const d = f.d ?? 0;
      if (ini + d < t0 || ini > t1) return;
      if (f.estado === 'provisorio' || f.estado === 'listo') return;
      const propias = lanes.filter((l) => (m.vista === 'hora' ? l.cam === f.c : true));
      if (!propias.length || cams.indexOf(f.c as number) < 0) return;
      const arriba = Math.min(...propias.map((l) => l.y));
      const abajo = Math.max(...propias.map((l) => l.y + l.alto));
      const baja = propias[propias.length - 1];
      const x = aX(m, ini);
      const w = Math.max(2, d * m.pxs);
      ctx.fillStyle = PALETA.noListo;
      redondeado(ctx, x + 2, baja.y + 2, w - 4, baja.alto - 4, 3);
      ctx.fill();
      if (f.estado === 'analizando') {
        ctx.save();
        ctx.beginPath();
        ctx.rect(x, arriba, w, abajo - arriba);
        ctx.clip();
        ctx.strokeStyle = 'rgba(228,218,202,0.16)';
        ctx.lineWidth = 1;
        const corrida = Math.floor(ahora / 40) % 12;
        for (let k = -Math.ceil(abajo - arriba); k < w + 12; k += 12) {
          ctx.beginPath();
          ctx.moveTo(x + k + corrida, abajo);
          ctx.lineTo(x + k + corrida + (abajo - arriba), arriba);
          ctx.stroke();
        }
        ctx.restore();
        ctx.fillStyle = PALETA.oro;
        ctx.fillRect(x, arriba, w * Math.min(1, Math.max(0, f.pct ?? 0)), 2);
      } else {
        const sinNada = f.estado === 'falta' || !d || f.c === null;
        ctx.strokeStyle = sinNada ? PALETA.faltaBorde : conAlfa(colorCamara(f.c), 0.3);
        ctx.lineWidth = 1;
        redondeado(ctx, x + 0.5, arriba + 0.5, w - 1, abajo - arriba - 1, 3);
        ctx.stroke();
      }
    });
  }

  /** A piece, or a block of pieces pinned alike (`ids`: the hover and the selection of any of them are its own). */
  private pieza(ctx: CanvasRenderingContext2D, m: ModeloMesa, p: Plano, lanes: Pista[], W: number, H: number, ahora: number, ids: readonly string[]): void {
    const t = textosPara(m.idioma).mesa.lienzo;
    const f = m.datos.archivos[p.a];
    const pos = m.pos.get(p.id);
    const x = aX(m, pos ? pos.x : posicion(m, p));
    const w = Math.max(2, (p.f - p.i) * m.pxs);
    const y = pos ? pos.y : (carril(m, p) ?? 0);
    const k = Math.max(0, Math.min(lanes.length - 1, Math.floor(y)));
    const lane = lanes[k];
    if (!lane) return;
    const siguiente = lanes[Math.min(lanes.length - 1, k + 1)];
    const top = lane.y + (siguiente.y - lane.y) * (y - k);
    let h = lane.alto - 6;
    let y0 = top + 3;
    if (x > W || x + w < CABECERA || h < 4 || y0 > H) return;
    const aparece = m.listoEn.get(p.a);
    if (aparece !== undefined && aparece > ahora) return;
    if (aparece !== undefined && ahora - aparece < 260) {
      const g = 0.6 + (0.4 * (ahora - aparece)) / 260;
      y0 += (h - h * g) / 2;
      h *= g;
    }
    const dentro = m.dec.el.get(p.id) === true;
    const pin = m.manual.get(p.id);
    const provisoria = pin === undefined && (f?.estado !== 'listo' || (!!p.provisorio && m.vista !== 'seleccionados' && m.vista !== 'rechazados'));
    const aa = (pos ? pos.aa : 1) * (provisoria ? 0.5 : 1);
    const discurso = !!(p.h || p.dm);
    let hb = h;
    let franja = 0;
    if (discurso && h >= 22) {
      hb = Math.max(10, Math.round(h * 0.38));
      franja = h - hb - 2;
    }
    ctx.save();
    ctx.globalAlpha = aa;
    const cam = f?.c ?? 0;
    const encima = m.hover !== undefined && ids.includes(m.hover);
    ctx.fillStyle = dentro ? (pin === true ? PALETA.oro : colorCamara(cam)) : encima ? PALETA.rechazadoEncima : PALETA.rechazado;
    redondeado(ctx, x, y0, w, hb, 3.5);
    ctx.fill();

    // Even a short piece shows its picture (a 2.5 s piece is some 20 px wide fitted): narrower than one picture, the
    // picture's middle.
    const img = w >= 8 && hb >= 20 ? this.miniatura(m.urlDe(p.m)) : undefined;
    if (img) {
      ctx.save();
      redondeado(ctx, x, y0, w, hb, 3.5);
      ctx.clip();
      ctx.globalAlpha = aa * (dentro ? 1 : 0.45);
      const iw = (img.naturalWidth / img.naturalHeight) * hb;
      for (let xi = w < iw ? x + (w - iw) / 2 : x; xi < x + w; xi += iw) ctx.drawImage(img as unknown as CanvasImageSource, xi, y0, iw, hb);
      ctx.globalAlpha = aa;
      const gr = ctx.createLinearGradient(0, y0, 0, y0 + hb);
      gr.addColorStop(0, 'rgba(0,0,0,0)');
      gr.addColorStop(1, 'rgba(0,0,0,0.7)');
      ctx.fillStyle = gr;
      ctx.fillRect(x, y0, w, hb);
      if (dentro) {
        ctx.fillStyle = pin === true ? PALETA.oro : colorCamara(cam);
        ctx.fillRect(x, y0, w, pin === true ? 5 : 3);
      }
      ctx.restore();
    }
    if (dentro && pin === true) {
      ctx.fillStyle = colorCamara(cam);
      ctx.fillRect(x, y0 + hb - 3, w, 3);
    }

    if (franja > 0) this.franja(ctx, m, p, x, y0 + hb + 2, w, franja, dentro);
    else if (discurso) {
      ctx.fillStyle = FRANJA.verde[1];
      ctx.fillRect(x, y0 + hb - 3, w, 3);
    }

    if (w > 64 && hb >= 18) {
      let rotulo: string;
      if (dentro) rotulo = (f?.n ?? '').replace(/\.[^.]*$/, '');
      else if (pin === false) rotulo = t.quitadoAMano;
      else if (p.corto) rotulo = t.muyCorto;
      else {
        const g = grupoDescarte(p, m.aj);
        rotulo = g ? porCodigo(t.grupos, g) : t.rechazado;
      }
      ctx.save();
      ctx.beginPath();
      ctx.rect(x + 4, y0, w - 8, hb);
      ctx.clip();
      ctx.font = '600 11px system-ui, sans-serif';
      ctx.fillStyle = dentro ? textoSobreCamara(cam) : PALETA.texto;
      if (dentro && (img || pin === true)) ctx.fillStyle = PALETA.texto;
      ctx.fillText(rotulo, x + 6, y0 + Math.min(hb - 5, 15));
      ctx.restore();
    }

    const grupo = p.dc ? m.datos.discursos.find((d) => d.id === p.dc) : undefined;
    if (grupo && (grupo.estado === 'sugerido' || grupo.estado === 'dudoso')) {
      ctx.strokeStyle = PALETA.oro;
      ctx.lineWidth = 1.3;
      ctx.setLineDash([4, 3]);
      redondeado(ctx, x + 0.5, y0 + 0.5, w - 1, h - 1, 3.5);
      ctx.stroke();
      ctx.setLineDash([]);
      if (w > 70 && h >= 18) {
        ctx.font = '600 10px system-ui, sans-serif';
        ctx.fillStyle = PALETA.oro;
        ctx.fillText(t.dudaDiscurso, x + 5, y0 + 11);
      }
    }

    if (pin !== undefined) {
      ctx.strokeStyle = PALETA.oro;
      if (pin) {
        ctx.lineWidth = 2;
        redondeado(ctx, x + 1, y0 + 1, w - 2, hb - 2, 3.5);
        ctx.stroke();
      } else {
        ctx.lineWidth = 1.3;
        ctx.setLineDash([4, 3]);
        redondeado(ctx, x + 0.5, y0 + 0.5, w - 1, hb - 1, 3.5);
        ctx.stroke();
        ctx.setLineDash([]);
      }
      if (w > 14) {
        const cx = x + w - 8;
        const cy = y0 + 8;
        ctx.fillStyle = pin && !img ? '#141006' : PALETA.oro;
        ctx.strokeStyle = ctx.fillStyle;
        ctx.beginPath();
        ctx.arc(cx, cy, 3.6, 0, Math.PI * 2);
        ctx.fill();
        ctx.lineWidth = 1.4;
        ctx.beginPath();
        ctx.moveTo(cx, cy + 3.6);
        ctx.lineTo(cx, cy + 7);
        ctx.stroke();
      }
    }
    if (ids.some((id) => m.sel.has(id))) {
      ctx.strokeStyle = '#FFFFFF';
      ctx.lineWidth = 2;
      redondeado(ctx, x + 1, y0 + 1, w - 2, h - 2, 3.5);
      ctx.stroke();
    } else if (encima) {
      ctx.strokeStyle = PALETA.texto;
      ctx.lineWidth = 1.2;
      redondeado(ctx, x + 0.6, y0 + 0.6, w - 1.2, h - 1.2, 3.5);
      ctx.stroke();
    }
    ctx.restore();
  }

  private franja(ctx: CanvasRenderingContext2D, m: ModeloMesa, p: Plano, x: number, y: number, w: number, h: number, dentro: boolean): void {
    const t = textosPara(m.idioma).mesa.lienzo;
    const f = m.datos.archivos[p.a];
    const grupo = p.dc ? m.datos.discursos.find((d) => d.id === p.dc) : undefined;
    const pendiente = f && m.enlTocados.has(f.ruta);
    const color = pendiente ? 'verde' : grupo ? grupo.mic : dentro ? 'verde' : 'gris';
    const [fondo, barra] = FRANJA[color];
    ctx.fillStyle = fondo;
    ctx.fillRect(x, y, w, h);
    ctx.fillStyle = barra;
    const bytes = this.onda(m.urlDe(f?.onda));
    const medio = y + h / 2;
    if (bytes) {
      const n = Math.max(1, Math.floor(w / 3));
      const v = this.barrasDe(p, bytes, n);
      for (let k = 0; k < n; k++) {
        const alto = Math.max(1, (v[k] / 255) * (h - 4));
        ctx.fillRect(x + k * 3, medio - alto / 2, 2, alto);
      }
    } else ctx.fillRect(x, medio - 0.5, w, 1);
    if (w > 112 && h >= 13) {
      // The speech's length, as its block lasts in the cut when it is in: the same on every lane it is on.
      const texto = `${t.discurso} · ${textoTiempo((dentro && decisionCompleta(m).bloques.get(p.id)?.largo) || p.f - p.i)}`;
      ctx.font = '600 10px system-ui, sans-serif';
      const ancho = ctx.measureText(texto).width + 40;
      const px = x + 4;
      ctx.fillStyle = 'rgba(0,0,0,0.55)';
      redondeado(ctx, px, y + 1, ancho, h - 2, (h - 2) / 2);
      ctx.fill();
      icono(ctx, 'mic', px + 4, y + (h - 10) / 2, 10, barra);
      ctx.fillStyle = barra;
      ctx.fillText(texto, px + 17, y + h / 2 + 3.5);
      icono(ctx, 'candado', px + ancho - 14, y + (h - 10) / 2, 10, barra);
    }
    const mano = f && m.datos.enlazados.some((e) => e.a === p.a && e.modo === 'a mano');
    if (mano && w > 24) icono(ctx, 'mano', x + w - 14, y + (h - 10) / 2, 10, barra);
  }

  private cabeceras(ctx: CanvasRenderingContext2D, m: ModeloMesa, lanes: Pista[], H: number): void {
    const t = textosPara(m.idioma).mesa.lienzo;
    ctx.fillStyle = PALETA.regla;
    ctx.fillRect(0, 0, CABECERA, H);
    ctx.fillStyle = PALETA.lineaRegla;
    ctx.fillRect(CABECERA - 1, 0, 1, H);
    ctx.font = '600 10px system-ui, sans-serif';
    if (m.vista === 'hora') {
      ctx.fillStyle = 'rgba(228,218,202,0.06)';
      redondeado(ctx, 7, 4, 172, 19, 4);
      ctx.fill();
      const revisar = m.datos.camaras.some((c) => c.reloj?.revisar);
      icono(ctx, 'reloj', 12, 7, 13, revisar ? PALETA.oro : PALETA.secundario);
      ctx.fillStyle = PALETA.texto;
      ctx.fillText(ajustado(ctx, `${m.reglaTrans ? t.tiempoInicio : t.relojes} ▾`, FIN_CABECERA - 30), 30, 17);
    } else {
      ctx.fillStyle = PALETA.secundario;
      ctx.fillText(ajustado(ctx, t.secuencia[m.vista], FIN_CABECERA - 10), 10, 17);
    }
    const unaFila = m.vista === 'hora' && camarasMostradas(m).length > 3;
    for (const l of lanes) {
      if (l.y + l.alto < REGLA || l.y > H) continue;
      ctx.fillStyle = 'rgba(228,218,202,0.04)';
      redondeado(ctx, 4, l.y, 178, l.alto, 4);
      ctx.fill();
      ctx.fillStyle = l.cam !== undefined ? colorCamara(l.cam) : l.tipo === 'dentro' ? PALETA.oro : PALETA.rechazado;
      ctx.fillRect(4, l.y, 3, l.alto);
      // A camera's lane leads with the name the user gave it, as every other screen names the camera.
      const titulo = l.cam !== undefined ? nombreCamara(m, l.cam) : l.tipo === 'dentro' ? t.seleccionados : t.rechazados;
      if (l.alto < 20) {
        ctx.fillStyle = PALETA.secundario;
        ctx.font = '10px system-ui, sans-serif';
        const lado = l.cam !== undefined && !unaFila ? ` · ${l.tipo === 'dentro' ? t.seleccionados : t.rechazados}` : '';
        // Too long for the header, the side goes first: the lane and that it is folded stay.
        const entero = `${l.nombre} · ${titulo}${lado} (${t.plegada})`;
        const corto = `${l.nombre} · ${titulo} (${t.plegada})`;
        ctx.fillText(ajustado(ctx, ctx.measureText(entero).width <= FIN_CABECERA - 12 ? entero : corto, FIN_CABECERA - 12), 12, l.y + l.alto - 3);
        continue;
      }
      ctx.fillStyle = 'rgba(228,218,202,0.1)';
      redondeado(ctx, 12, l.y + 4, 28, 20, 4);
      ctx.fill();
      ctx.fillStyle = PALETA.texto;
      ctx.font = '600 11px system-ui, sans-serif';
      ctx.textAlign = 'center';
      ctx.fillText(l.nombre, 26, l.y + 18);
      ctx.textAlign = 'left';
      if (unaFila && l.cam !== undefined) {
        ctx.fillStyle = colorCamara(l.cam);
        ctx.beginPath();
        ctx.arc(49, l.y + 14, 4, 0, Math.PI * 2);
        ctx.fill();
      } else icono(ctx, l.tipo === 'dentro' ? 'check' : 'cruz', 44, l.y + 8, 12, l.tipo === 'dentro' ? PALETA.oro : PALETA.secundario);
      const reloj = m.vista === 'hora' && l.cam !== undefined && m.datos.camaras[l.cam]?.reloj?.revisar;
      const ojo = l.tipo === 'dentro' || unaFila;
      ctx.fillStyle = PALETA.texto;
      ctx.fillText(ajustado(ctx, titulo, (reloj ? 136 : ojo ? 156 : FIN_CABECERA) - 4 - 60), 60, l.y + 18);
      if (l.alto >= 34) {
        ctx.fillStyle = PALETA.secundario;
        ctx.font = '10px system-ui, sans-serif';
        ctx.fillText(ajustado(ctx, this.segundaLinea(m, l), FIN_CABECERA - 12), 12, l.y + 36);
      }
      if (ojo) icono(ctx, 'ojo', 156, l.y + 8, 14, PALETA.secundario);
      if (reloj) icono(ctx, 'reloj', 136, l.y + 8, 14, PALETA.oro);
    }
  }

  private segundaLinea(m: ModeloMesa, l: Pista): string {
    const t = textosPara(m.idioma).mesa.lienzo;
    if (l.cam === undefined) {
      const n =
        m.vista === 'cambios'
          ? [...m.manual.values()].filter((v) => v === (l.tipo === 'dentro')).length
          : l.tipo === 'dentro'
            ? m.dec.conteoSecuencia
            : m.dec.nFuera;
      return t.fragmentos(n);
    }
    // The name is the lane's title: the second line keeps the camera's letter beside it only where they differ.
    const nombre = nombreCamara(m, l.cam);
    const propio = t.camara(letraCamara(m, l.cam));
    if (l.tipo === 'ambos') {
      const propias = m.datos.planos.filter((p) => m.datos.archivos[p.a]?.c === l.cam && mostrada(m, p));
      const dentro = propias.filter((p) => m.dec.el.get(p.id)).length;
      const cuenta = t.deN(dentro, propias.length);
      return nombre !== propio ? `${propio} · ${cuenta}` : cuenta;
    }
    return `${nombre !== propio ? `${propio} · ` : ''}${l.tipo === 'dentro' ? t.seleccionados : t.rechazados}`;
  }

  /** The overview strip. */
  pintarVista(ctx: CanvasRenderingContext2D, m: ModeloMesa, W: number, h: number): void {
    const t = textosPara(m.idioma).mesa.lienzo;
    const ahora = this.s.ahora();
    ctx.fillStyle = PALETA.regla;
    ctx.fillRect(0, 0, W, h);
    const total = m.largoTotal();
    const ancho = Math.max(1, W - 20 - CABECERA);
    const escala = ancho / total;
    const alto = h / 2 - 4;
    for (const p of enOrdenDeDibujo(m, m.datos.planos)) {
      const pos = m.pos.get(p.id);
      const aa = pos ? pos.aa : mostrada(m, p) ? 1 : 0;
      if (aa < 0.3) continue;
      const aparece = m.listoEn.get(p.a);
      if (aparece !== undefined && aparece > ahora) continue;
      const x = CABECERA + (pos ? pos.x : posicion(m, p)) * escala;
      const w = Math.max(1, (p.f - p.i) * escala);
      const dentro = m.dec.el.get(p.id) === true && m.vista !== 'rechazados';
      ctx.fillStyle = dentro ? (m.manual.get(p.id) === true ? PALETA.oro : colorCamara(m.datos.archivos[p.a]?.c)) : PALETA.vistaFuera;
      ctx.fillRect(x, dentro ? 2 : h / 2 + 2, w, alto);
    }
    const x0 = CABECERA + m.t0 * escala;
    const w = Math.max(6, ((m.ui.ancho - CABECERA) / m.pxs) * escala);
    ctx.fillStyle = 'rgba(228,218,202,0.07)';
    ctx.fillRect(x0, 0, w, h);
    ctx.strokeStyle = 'rgba(228,218,202,0.6)';
    ctx.lineWidth = 1;
    ctx.strokeRect(x0 + 0.5, 0.5, w - 1, h - 1);
    ctx.fillStyle = 'rgba(228,218,202,0.6)';
    ctx.fillRect(x0, 0, 3, h);
    ctx.fillRect(x0 + w - 3, 0, 3, h);
    ctx.fillStyle = PALETA.regla;
    ctx.fillRect(0, 0, CABECERA, h);
    ctx.fillStyle = PALETA.secundario;
    ctx.font = '600 10px system-ui, sans-serif';
    ctx.fillText(t.vistaGeneral, 10, h / 2 + 3.5);
  }
}
