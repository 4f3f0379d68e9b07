// The windows of one pyramid level, with the same float operations in the same order as OpenCV's detect.
#include "layers/detector/ventanas.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/plataforma.h"

namespace vion::detector {

namespace {

// Blocks normalised, and windows scored, side by side: one lane each.
constexpr int G = 8;

// Unaligned views of eight floats or four doubles; every lane of an operation is the float operation of one
// block or window, so the width changes nothing in the result.
typedef float v8f __attribute__((vector_size(32), aligned(4), may_alias));
typedef float v4f __attribute__((vector_size(16), aligned(4), may_alias));
typedef double v4d __attribute__((vector_size(32), aligned(8), may_alias));
typedef std::int32_t v8i __attribute__((vector_size(32), aligned(4), may_alias));

// One pixel of a block: its place, the cells it votes in (the offset of each cell's bins) and its weight in each
// (the block's Gaussian weight times the cell's interpolation weight, multiplied in that order).
struct Pixel {
    int dx = 0, dy = 0;
    int celdas = 0;
    int desp[4] = {0, 0, 0, 0};
    float peso[4] = {0, 0, 0, 0};
};

struct Geometria {
    int bw = 0, bh = 0, sx = 0, sy = 0, ww = 0, wh = 0, nbins = 0;
    int tam = 0;                 // bins of a block
    int por_x = 0, por_y = 0;    // blocks of a window across and down
    float umbral = 0;            // the L2-Hys clip
    // In OpenCV's order of accumulation: the pixels of one cell, then those of two, then those of four.
    std::vector<Pixel> pixeles;
    int hasta1 = 0, hasta2 = 0;  // where the pixels of two and of four cells start
    // Runs of up to 8 consecutive pixels voting in the same cells: [desde, hasta).
    struct Corrida {
        int desde = 0, hasta = 0;
    };
    std::vector<Corrida> corridas;
};

bool dentro(int c, int n) { return static_cast<unsigned>(c) < static_cast<unsigned>(n); }

Geometria geometria(const cv::HOGDescriptor& hog) {
    Geometria g;
    g.bw = hog.blockSize.width;
    g.bh = hog.blockSize.height;
    g.sx = hog.blockStride.width;
    g.sy = hog.blockStride.height;
    g.ww = hog.winSize.width;
    g.wh = hog.winSize.height;
    g.nbins = hog.nbins;
    const int cw = hog.cellSize.width, ch = hog.cellSize.height;
    const int ncx = g.bw / cw, ncy = g.bh / ch;
    g.tam = ncx * ncy * g.nbins;
    g.por_x = (g.ww - g.bw) / g.sx + 1;
    g.por_y = (g.wh - g.bh) / g.sy + 1;
    g.umbral = static_cast<float>(hog.L2HysThreshold);

    const float sigma = static_cast<float>(hog.getWinSigma());
    const float escala = 1.f / (sigma * sigma * 2);
    const float mh = g.bh * 0.5f, mw = g.bw * 0.5f;
    std::vector<float> di(static_cast<std::size_t>(g.bh)), dj(static_cast<std::size_t>(g.bw));
    for (int i = 0; i < g.bh; ++i) {
        const float d = static_cast<float>(i) - mh;
        di[static_cast<std::size_t>(i)] = d * d;
    }
    for (int j = 0; j < g.bw; ++j) {
        const float d = static_cast<float>(j) - mw;
        dj[static_cast<std::size_t>(j)] = d * d;
    }
    auto celda = [&](int x, int y) { return (x * ncy + y) * g.nbins; };
    std::vector<Pixel> uno, dos, cuatro;
    // Column by column, as OpenCV lays out its table; the order of the votes fixes the rounding of the sums.
    for (int j = 0; j < g.bw; ++j) {
        for (int i = 0; i < g.bh; ++i) {
            float cx = (j + 0.5f) / cw - 0.5f;
            float cy = (i + 0.5f) / ch - 0.5f;
            int x0 = cvFloor(cx), y0 = cvFloor(cy);
            int x1 = x0 + 1, y1 = y0 + 1;
            cx -= static_cast<float>(x0);
            cy -= static_cast<float>(y0);
            Pixel p;
            p.dx = j;
            p.dy = i;
            float hw[4] = {0, 0, 0, 0};
            std::vector<Pixel>* destino = nullptr;
            if (dentro(x0, ncx) && dentro(x1, ncx)) {
                if (dentro(y0, ncy) && dentro(y1, ncy)) {
                    p.celdas = 4;
                    p.desp[0] = celda(x0, y0);
                    hw[0] = (1.f - cx) * (1.f - cy);
                    p.desp[1] = celda(x1, y0);
                    hw[1] = cx * (1.f - cy);
                    p.desp[2] = celda(x0, y1);
                    hw[2] = (1.f - cx) * cy;
                    p.desp[3] = celda(x1, y1);
                    hw[3] = cx * cy;
                    destino = &cuatro;
                } else {
                    if (dentro(y0, ncy)) {
                        y1 = y0;
                        cy = 1.f - cy;
                    }
                    p.celdas = 2;
                    p.desp[0] = celda(x0, y1);
                    hw[0] = (1.f - cx) * cy;
                    p.desp[1] = celda(x1, y1);
                    hw[1] = cx * cy;
                    destino = &dos;
                }
            } else {
                if (dentro(x0, ncx)) {
                    x1 = x0;
                    cx = 1.f - cx;
                }
                if (dentro(y0, ncy) && dentro(y1, ncy)) {
                    p.celdas = 2;
                    p.desp[0] = celda(x1, y0);
                    hw[0] = cx * (1.f - cy);
                    p.desp[1] = celda(x1, y1);
                    hw[1] = cx * cy;
                    destino = &dos;
                } else {
                    if (dentro(y0, ncy)) {
                        y1 = y0;
                        cy = 1.f - cy;
                    }
                    p.celdas = 1;
                    p.desp[0] = celda(x1, y1);
                    hw[0] = cx * cy;
                    destino = &uno;
                }
            }
            const float peso = std::exp(-(di[static_cast<std::size_t>(i)] + dj[static_cast<std::size_t>(j)]) * escala);
            for (int c = 0; c < p.celdas; ++c) p.peso[c] = peso * hw[c];
            destino->push_back(p);
        }
    }
    g.pixeles = uno;
    g.pixeles.insert(g.pixeles.end(), dos.begin(), dos.end());
    g.pixeles.insert(g.pixeles.end(), cuatro.begin(), cuatro.end());
    g.hasta1 = static_cast<int>(uno.size());
    g.hasta2 = static_cast<int>(uno.size() + dos.size());
    for (int k = 0; k < static_cast<int>(g.pixeles.size()); ++k) {
        const Pixel& p = g.pixeles[static_cast<std::size_t>(k)];
        if (!g.corridas.empty()) {
            Geometria::Corrida& u = g.corridas.back();
            const Pixel& q = g.pixeles[static_cast<std::size_t>(u.desde)];
            if (u.hasta - u.desde < 8 && q.celdas == p.celdas && std::equal(p.desp, p.desp + p.celdas, q.desp)) {
                u.hasta = k + 1;
                continue;
            }
        }
        g.corridas.push_back({k, k + 1});
    }
    return g;
}

// Bins of a cell and of a block (two cells by two): the kernels below are written for the people detector's.
constexpr int NB = 9;
constexpr int TAM = 4 * NB;

// The gradient rows a block row reads, by column phase: the value of pixel column sx * q + rho of gradient row y
// at [((y % bh) * sx + rho) * qp + q], so that one pixel at the same place in G blocks side by side is G consecutive
// entries. Each row is laid out once, for both block rows that read it.
struct Columnas {
    int qp = 0;
    int siguiente = 0;  // the first gradient row not laid out yet
    std::vector<float> a0, a1;
    std::vector<std::int32_t> h0, h1;
};

void preparar_columnas(const Geometria& g, int cols, Columnas& c) {
    // Past the image's last column (and for a last group of G read whole) the entries stay 0.
    c.qp = (cols + g.sx - 1) / g.sx + G + (g.bw - 1) / g.sx;
    c.siguiente = 0;
    const std::size_t n = static_cast<std::size_t>(g.bh) * g.sx * c.qp;
    c.a0.assign(n, 0.f);
    c.a1.assign(n, 0.f);
    c.h0.assign(n, 0);
    c.h1.assign(n, 0);
}

// The gradient of a level: OpenCV's whole, or ours row by row.
struct Fuente {
    bool propia = false;
    Gradiente propio;
    cv::Mat grad, ang;
    std::vector<int> donde;  // column x's entry in a laid-out row
    int cols = 0;
};

void leer_filas(const Geometria& g, Fuente& f, int hasta, Columnas& c) {
    for (int y = std::max(c.siguiente, hasta - g.bh); y < hasta; ++y) {
        const std::size_t fila = static_cast<std::size_t>(y % g.bh) * g.sx * c.qp;
        if (f.propia) {
            if (g.sx == 8) {
                f.propio.fila_en_fases(y, c.qp, c.a0.data() + fila, c.a1.data() + fila, c.h0.data() + fila,
                                       c.h1.data() + fila);
            } else {
                f.propio.fila(y, f.donde.data(), c.a0.data() + fila, c.a1.data() + fila, c.h0.data() + fila,
                              c.h1.data() + fila);
            }
            continue;
        }
        const float* gr = f.grad.ptr<float>(y);
        const std::uint8_t* an = f.ang.ptr<std::uint8_t>(y);
        const int cols = f.cols;
        for (int x = 0; x < cols; ++x) {
            const std::size_t i = fila + static_cast<std::size_t>((x % g.sx) * c.qp + x / g.sx);
            c.a0[i] = gr[2 * x];
            c.a1[i] = gr[2 * x + 1];
            c.h0[i] = an[2 * x];
            c.h1[i] = an[2 * x + 1];
        }
    }
    c.siguiente = std::max(c.siguiente, hasta);
}

// The votes of every pixel of the table, in its order, into the histograms of G blocks side by side (bin b of
// block k at h[b * G + k]). A pixel's value for bin b is its first magnitude where its first bin is b, its second
// where its second is b, and +0 elsewhere; each bin of each cell it weighs in then gets that value times the
// cell's weight. Every bin of every block thus receives OpenCV's adds in OpenCV's order, with adds of +0 between
// them (the sums are never negative, so adding +0 changes nothing), and no address depends on the image. A run of
// pixels voting in the same cells adds into each bin held in a register, storing it once for the run.
// `base[k]` is pixel k's entry in `c` for the group's first block.
template <int N>
__attribute__((always_inline)) inline void votar_corrida(const Geometria& g, const Geometria::Corrida& u,
                                                         const Columnas& c, const int* base, float* h) {
    v8f v[8][NB];
    const int n = u.hasta - u.desde;
    for (int t = 0; t < n; ++t) {
        const int o = base[u.desde + t];
        const v8i a0 = *reinterpret_cast<const v8i*>(c.a0.data() + o);
        const v8i a1 = *reinterpret_cast<const v8i*>(c.a1.data() + o);
        const v8i q0 = *reinterpret_cast<const v8i*>(c.h0.data() + o);
        // The second bin is always the next one round the circle (both gradients make it so), and past the
        // image's edge both magnitudes are 0: a pixel's second bin is b where its first is b - 1.
        v8i es[NB];
#pragma GCC unroll 9
        for (int b = 0; b < NB; ++b) es[b] = q0 == b;
#pragma GCC unroll 9
        for (int b = 0; b < NB; ++b) v[t][b] = reinterpret_cast<v8f>((a0 & es[b]) | (a1 & es[(b + NB - 1) % NB]));
    }
    const Pixel* px = g.pixeles.data() + u.desde;
    for (int j = 0; j < N; ++j) {
        v8f* x = reinterpret_cast<v8f*>(h + px[0].desp[j] * G);
        v8f s[NB];
#pragma GCC unroll 9
        for (int b = 0; b < NB; ++b) s[b] = x[b];
        for (int t = 0; t < n; ++t) {
            const float w = px[t].peso[j];
#pragma GCC unroll 9
            for (int b = 0; b < NB; ++b) s[b] = s[b] + v[t][b] * w;
        }
#pragma GCC unroll 9
        for (int b = 0; b < NB; ++b) x[b] = s[b];
    }
}

__attribute__((always_inline)) inline void votar_cuerpo(const Geometria& g, const Columnas& c, const int* base,
                                                        float* h) {
    for (const Geometria::Corrida& u : g.corridas) {
        switch (g.pixeles[static_cast<std::size_t>(u.desde)].celdas) {
            case 1:
                votar_corrida<1>(g, u, c, base, h);
                break;
            case 2:
                votar_corrida<2>(g, u, c, base, h);
                break;
            default:
                votar_corrida<4>(g, u, c, base, h);
                break;
        }
    }
}

// L2-Hys of G blocks side by side: four-lane partial sums of squares over the bins, added as (0+1)+(2+3), then the
// bins past the last four one by one; the clip; the same sums again; the final scale.
__attribute__((always_inline)) inline void normalizar_cuerpo(const Geometria& g, float* h) {
    constexpr int tam = TAM;
    constexpr int cuatro = tam / 4 * 4;
    const float k1 = static_cast<float>(static_cast<std::size_t>(tam)) * 0.1f;
    const v8f techo = {g.umbral, g.umbral, g.umbral, g.umbral, g.umbral, g.umbral, g.umbral, g.umbral};
    v8f p[4];
    for (int l = 0; l < 4; ++l) {
        const v8f x = *reinterpret_cast<const v8f*>(h + l * G);
        p[l] = x * x;
    }
    for (int i = 4; i < cuatro; i += 4) {
        for (int l = 0; l < 4; ++l) {
            const v8f x = *reinterpret_cast<const v8f*>(h + (i + l) * G);
            p[l] = p[l] + x * x;
        }
    }
    v8f suma = (p[0] + p[1]) + (p[2] + p[3]);
    for (int i = cuatro; i < tam; ++i) {
        const v8f x = *reinterpret_cast<const v8f*>(h + i * G);
        suma = suma + x * x;
    }
    v8f esc;
    for (int b = 0; b < G; ++b) esc[b] = 1.f / (std::sqrt(suma[b]) + k1);
    for (int i = 0; i < cuatro; i += 4) {
        for (int l = 0; l < 4; ++l) {
            v8f x = *reinterpret_cast<const v8f*>(h + (i + l) * G) * esc;
            x = x < techo ? x : techo;
            *reinterpret_cast<v8f*>(h + (i + l) * G) = x;
            p[l] = i == 0 ? x * x : p[l] + x * x;
        }
    }
    suma = (p[0] + p[1]) + (p[2] + p[3]);
    for (int i = cuatro; i < tam; ++i) {
        v8f x = *reinterpret_cast<const v8f*>(h + i * G) * esc;
        x = techo < x ? techo : x;
        *reinterpret_cast<v8f*>(h + i * G) = x;
        suma = suma + x * x;
    }
    for (int b = 0; b < G; ++b) esc[b] = 1.f / (std::sqrt(suma[b]) + 1e-3f);
    for (int i = 0; i < tam; ++i) {
        *reinterpret_cast<v8f*>(h + i * G) = *reinterpret_cast<const v8f*>(h + i * G) * esc;
    }
}

// The margins of 2G windows side by side: for each block of the window (column by column, as the SVM is laid
// out), four-lane float partial products over its bins, (0+1) and (2+3) in float, added to the double margin as
// one double sum. `filas[r]` is the block row r of the window, bins `ancho` apart; window k's blocks start k
// columns right of window 0's. Two sets of G windows share each weight.
__attribute__((always_inline)) inline void puntuar_cuerpo(const Geometria& g, const float* const* filas, int col,
                                                          int ancho, const float* svm, double rho, double* s) {
    static_assert(TAM % 4 == 0);
    v4d sa[4];
    for (int k = 0; k < 4; ++k) sa[k] = v4d{rho, rho, rho, rho};
    const float* w = svm;
    const std::ptrdiff_t a1 = ancho, a2 = 2 * a1, a3 = 3 * a1, a4 = 4 * a1;
    for (int bx = 0; bx < g.por_x; ++bx) {
        for (int by = 0; by < g.por_y; ++by, w += TAM) {
            const float* v = filas[by] + col + bx;
            v8f p[4], q[4];
            {
                const v8f w0 = {w[0], w[0], w[0], w[0], w[0], w[0], w[0], w[0]};
                const v8f w1 = {w[1], w[1], w[1], w[1], w[1], w[1], w[1], w[1]};
                const v8f w2 = {w[2], w[2], w[2], w[2], w[2], w[2], w[2], w[2]};
                const v8f w3 = {w[3], w[3], w[3], w[3], w[3], w[3], w[3], w[3]};
                p[0] = *reinterpret_cast<const v8f*>(v) * w0;
                p[1] = *reinterpret_cast<const v8f*>(v + a1) * w1;
                p[2] = *reinterpret_cast<const v8f*>(v + a2) * w2;
                p[3] = *reinterpret_cast<const v8f*>(v + a3) * w3;
                q[0] = *reinterpret_cast<const v8f*>(v + G) * w0;
                q[1] = *reinterpret_cast<const v8f*>(v + a1 + G) * w1;
                q[2] = *reinterpret_cast<const v8f*>(v + a2 + G) * w2;
                q[3] = *reinterpret_cast<const v8f*>(v + a3 + G) * w3;
            }
            const float* x = v + a4;
            for (int i = 4; i < TAM; i += 4, x += a4) {
                const v8f w0 = {w[i], w[i], w[i], w[i], w[i], w[i], w[i], w[i]};
                const v8f w1 = {w[i + 1], w[i + 1], w[i + 1], w[i + 1], w[i + 1], w[i + 1], w[i + 1], w[i + 1]};
                const v8f w2 = {w[i + 2], w[i + 2], w[i + 2], w[i + 2], w[i + 2], w[i + 2], w[i + 2], w[i + 2]};
                const v8f w3 = {w[i + 3], w[i + 3], w[i + 3], w[i + 3], w[i + 3], w[i + 3], w[i + 3], w[i + 3]};
                p[0] = p[0] + *reinterpret_cast<const v8f*>(x) * w0;
                p[1] = p[1] + *reinterpret_cast<const v8f*>(x + a1) * w1;
                p[2] = p[2] + *reinterpret_cast<const v8f*>(x + a2) * w2;
                p[3] = p[3] + *reinterpret_cast<const v8f*>(x + a3) * w3;
                q[0] = q[0] + *reinterpret_cast<const v8f*>(x + G) * w0;
                q[1] = q[1] + *reinterpret_cast<const v8f*>(x + a1 + G) * w1;
                q[2] = q[2] + *reinterpret_cast<const v8f*>(x + a2 + G) * w2;
                q[3] = q[3] + *reinterpret_cast<const v8f*>(x + a3 + G) * w3;
            }
            const v8f t0 = p[0] + p[1], t1 = p[2] + p[3], u0 = q[0] + q[1], u1 = q[2] + q[3];
            const v4f t0a = {t0[0], t0[1], t0[2], t0[3]}, t0b = {t0[4], t0[5], t0[6], t0[7]};
            const v4f t1a = {t1[0], t1[1], t1[2], t1[3]}, t1b = {t1[4], t1[5], t1[6], t1[7]};
            const v4f u0a = {u0[0], u0[1], u0[2], u0[3]}, u0b = {u0[4], u0[5], u0[6], u0[7]};
            const v4f u1a = {u1[0], u1[1], u1[2], u1[3]}, u1b = {u1[4], u1[5], u1[6], u1[7]};
            sa[0] = sa[0] + (__builtin_convertvector(t0a, v4d) + __builtin_convertvector(t1a, v4d));
            sa[1] = sa[1] + (__builtin_convertvector(t0b, v4d) + __builtin_convertvector(t1b, v4d));
            sa[2] = sa[2] + (__builtin_convertvector(u0a, v4d) + __builtin_convertvector(u1a, v4d));
            sa[3] = sa[3] + (__builtin_convertvector(u0b, v4d) + __builtin_convertvector(u1b, v4d));
        }
    }
    for (int j = 0; j < 4; ++j) {
        for (int k = 0; k < 4; ++k) s[j * 4 + k] = sa[j][k];
    }
}

__attribute__((target("avx2"))) void votar_avx2(const Geometria& g, const Columnas& c, const int* base, float* h) {
    votar_cuerpo(g, c, base, h);
}
void votar_sse2(const Geometria& g, const Columnas& c, const int* base, float* h) { votar_cuerpo(g, c, base, h); }
__attribute__((target("avx2"))) void normalizar_avx2(const Geometria& g, float* h) { normalizar_cuerpo(g, h); }
void normalizar_sse2(const Geometria& g, float* h) { normalizar_cuerpo(g, h); }
__attribute__((target("avx2"))) void puntuar_avx2(const Geometria& g, const float* const* filas, int col, int ancho,
                                                  const float* svm, double rho, double* s) {
    puntuar_cuerpo(g, filas, col, ancho, svm, rho, s);
}
void puntuar_sse2(const Geometria& g, const float* const* filas, int col, int ancho, const float* svm, double rho,
                  double* s) {
    puntuar_cuerpo(g, filas, col, ancho, svm, rho, s);
}


}  // namespace


bool ventanas_posibles(const cv::HOGDescriptor& hog) {
    const cv::Size b = hog.blockSize, c = hog.cellSize, s = hog.blockStride, w = hog.winSize;
    if (b.width <= 0 || b.height <= 0 || c.width <= 0 || c.height <= 0 || s.width <= 0 || s.height <= 0) return false;
    if (b.width % c.width || b.height % c.height) return false;
    if ((w.width - b.width) % s.width || (w.height - b.height) % s.height || w.width < b.width || w.height < b.height) {
        return false;
    }
    if (hog.nbins != NB || b.width / c.width != 2 || b.height / c.height != 2) return false;
    if (hog.histogramNormType != cv::HOGDescriptor::L2Hys) return false;
    const std::size_t n = hog.getDescriptorSize();
    return hog.svmDetector.empty() || hog.svmDetector.size() == n || hog.svmDetector.size() == n + 1;
}

void buscar_ventanas(const cv::HOGDescriptor& hog, const cv::Mat& img, std::vector<cv::Point>& sitios,
                     std::vector<double>& margenes, double umbral) {
    buscar_ventanas(hog, img, img.size(), sitios, margenes, umbral);
}

void buscar_ventanas(const cv::HOGDescriptor& hog, const cv::Mat& img, cv::Size lado, std::vector<cv::Point>& sitios,
                     std::vector<double>& margenes, double umbral) {
    sitios.clear();
    margenes.clear();
    if (hog.svmDetector.empty()) return;
    const Geometria g = geometria(hog);
    if (lado.width < g.ww || lado.height < g.wh) return;
    // The level is made row by row with its gradient where ours stands for OpenCV's; an exact half is left to
    // cv::resize, which takes another way there.
    const bool mitad = lado != img.size() && lado.width * 2 == img.cols && lado.height * 2 == img.rows;
    cv::Mat chica;
    if (lado != img.size() && (mitad || !Gradiente::posible(hog, img.type(), lado.width))) {
        reducir_nivel(img, lado, chica);
    }
    const cv::Mat& nivel = chica.empty() ? img : chica;
    Fuente fuente;
    fuente.cols = lado.width;
    fuente.propia = Gradiente::posible(hog, nivel.type(), lado.width);
    if (fuente.propia) {
        fuente.propio.empezar(hog, nivel, lado);
    } else {
        hog.computeGradient(nivel, fuente.grad, fuente.ang, cv::Size(), cv::Size());
    }

    const std::size_t dsize = hog.getDescriptorSize();
    const double rho = hog.svmDetector.size() > dsize ? hog.svmDetector[dsize] : 0;
    const int nwx = (lado.width - g.ww) / g.sx + 1, nwy = (lado.height - g.wh) / g.sy + 1;
    const int nbx = nwx - 1 + g.por_x, nby = nwy - 1 + g.por_y;
    // A block row: bin b of block x at b * ancho + x, with room for a last 2G windows read whole.
    const int ancho = (nbx + G - 1) / G * G + 2 * G;
    const std::size_t fila = static_cast<std::size_t>(g.tam) * static_cast<std::size_t>(ancho);
    // The block rows the windows of one row need, as a ring (OpenCV's cache holds as many).
    std::vector<float> anillo(fila * static_cast<std::size_t>(g.por_y), 0.f);
    std::vector<float> h(static_cast<std::size_t>(g.tam) * G);

    Columnas col;
    preparar_columnas(g, lado.width, col);
    if (fuente.propia) {
        fuente.donde.resize(static_cast<std::size_t>(lado.width));
        for (int x = 0; x < lado.width; ++x) fuente.donde[static_cast<std::size_t>(x)] = (x % g.sx) * col.qp + x / g.sx;
    }
    std::vector<int> base(g.pixeles.size()), base_grupo(g.pixeles.size());
    const bool avx2 = plataforma::con_avx2();
    std::vector<const float*> filas(static_cast<std::size_t>(g.por_y));
    double s[2 * G];

    for (int r = 0; r < nby; ++r) {
        float* destino = anillo.data() + static_cast<std::size_t>(r % g.por_y) * fila;
        const int y0 = r * g.sy;
        leer_filas(g, fuente, y0 + g.bh, col);
        for (std::size_t k = 0; k < g.pixeles.size(); ++k) {
            const Pixel& p = g.pixeles[k];
            base[k] = (((y0 + p.dy) % g.bh) * g.sx + p.dx % g.sx) * col.qp + p.dx / g.sx;
        }
        for (int x0 = 0; x0 < nbx; x0 += G) {
            std::fill(h.begin(), h.end(), 0.f);
            for (std::size_t k = 0; k < base.size(); ++k) base_grupo[k] = base[k] + x0;
            if (avx2) {
                votar_avx2(g, col, base_grupo.data(), h.data());
                normalizar_avx2(g, h.data());
            } else {
                votar_sse2(g, col, base_grupo.data(), h.data());
                normalizar_sse2(g, h.data());
            }
            for (int b = 0; b < g.tam; ++b) {
                std::copy_n(h.data() + b * G, G, destino + static_cast<std::size_t>(b) * ancho + x0);
            }
        }
        if (r < g.por_y - 1) continue;
        const int wy = r - (g.por_y - 1);
        for (int by = 0; by < g.por_y; ++by) {
            filas[static_cast<std::size_t>(by)] = anillo.data() + static_cast<std::size_t>((wy + by) % g.por_y) * fila;
        }
        for (int wx0 = 0; wx0 < nwx; wx0 += 2 * G) {
            if (avx2) {
                puntuar_avx2(g, filas.data(), wx0, ancho, hog.svmDetector.data(), rho, s);
            } else {
                puntuar_sse2(g, filas.data(), wx0, ancho, hog.svmDetector.data(), rho, s);
            }
            const int nw = std::min(2 * G, nwx - wx0);
            for (int k = 0; k < nw; ++k) {
                if (s[k] >= umbral) {
                    sitios.emplace_back((wx0 + k) * g.sx, wy * g.sy);
                    margenes.push_back(s[k]);
                }
            }
        }
    }
}

}  // namespace vion::detector
