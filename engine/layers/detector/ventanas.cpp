// The windows of one pyramid level: OpenCV's detect, with each block's histogram summed row by row.
#include "layers/detector/ventanas.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <immintrin.h>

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

// The block geometry the search is written for, the people detector's: 16x16 blocks of four 8x8 cells, a stride
// of one cell, nine bins.
constexpr int NB = 9;
constexpr int TAM = 4 * NB;
constexpr int LB = 16;
constexpr int LC = 8;

struct Geometria {
    int ww = 0, wh = 0;
    int por_x = 0, por_y = 0;  // blocks of a window across and down
    float umbral = 0;          // the L2-Hys clip
    // A pixel's weight in a block's cell is the block's Gaussian times the cell's linear interpolation weight,
    // and both split into a column factor and a row factor: block column j weighs x[c][j] in cell column c,
    // block row i weighs y[c][i] in cell row c (0 where the pixel does not reach that cell).
    float x[2][LB] = {}, y[2][LB] = {};
};

Geometria geometria(const cv::HOGDescriptor& hog) {
    Geometria g;
    g.ww = hog.winSize.width;
    g.wh = hog.winSize.height;
    g.por_x = (g.ww - LB) / LC + 1;
    g.por_y = (g.wh - LB) / LC + 1;
    g.umbral = static_cast<float>(hog.L2HysThreshold);
    const float sigma = static_cast<float>(hog.getWinSigma());
    const float escala = 1.f / (sigma * sigma * 2);
    auto factores = [&](float (&f)[2][LB]) {
        for (int j = 0; j < LB; ++j) {
            const float d = static_cast<float>(j) - LB * 0.5f;
            const float gauss = std::exp(-d * d * escala);
            const float c = (j + 0.5f) / LC - 0.5f;
            const int c0 = cvFloor(c);
            const float t = c - static_cast<float>(c0);
            if (c0 >= 0 && c0 < 2) f[c0][j] = gauss * (1.f - t);
            if (c0 + 1 >= 0 && c0 + 1 < 2) f[c0 + 1][j] = gauss * t;
        }
    };
    factores(g.x);
    factores(g.y);
    return g;
}

// The gradient rows the blocks read, by column phase: the value of pixel column 8q + rho of gradient row y at
// [((y % 16) * 8 + rho) * qp + q], so that one pixel at the same place in G blocks side by side is G consecutive
// entries. Past the image's last column the entries stay 0.
struct Columnas {
    int qp = 0;
    std::vector<float> a0, a1;
    std::vector<std::int32_t> h0, h1;
};

// The gradient of a level: OpenCV's whole, or ours row by row.
struct Fuente {
    bool propia = false;
    Gradiente propio;
    cv::Mat grad, ang;
    int cols = 0;
};

void leer_fila(Fuente& f, int y, Columnas& c) {
    const std::size_t fila = static_cast<std::size_t>(y % LB) * LC * c.qp;
    if (f.propia) {
        f.propio.fila_en_fases(y, c.qp, c.a0.data() + fila, c.a1.data() + fila, c.h0.data() + fila,
                               c.h1.data() + fila);
        return;
    }
    const float* gr = f.grad.ptr<float>(y);
    const std::uint8_t* an = f.ang.ptr<std::uint8_t>(y);
    for (int x = 0; x < f.cols; ++x) {
        const std::size_t i = fila + static_cast<std::size_t>((x % LC) * c.qp + x / LC);
        c.a0[i] = gr[2 * x];
        c.a1[i] = gr[2 * x + 1];
        c.h0[i] = an[2 * x];
        c.h1[i] = an[2 * x + 1];
    }
}

// A block histogram is separable: bin b of cell (cx, cy) sums, over the block's rows i, y[cy][i] times the row's
// sum over the block's columns j of x[cx][j] times the pixel's value for b. So each gradient row is summed across
// once for every block column (the 18 row sums of cell column and bin), and each block row then sums the 16 rows
// it holds, instead of every pixel voting anew in each of the four blocks it lies in.
//
// The row sums of gradient row y: `r[(cx * NB + b) * ancho + q]` for block column q, `ancho` a multiple of G. A
// pixel column 8q + rho is column rho of block q and column rho + 8 of block q - 1: its values are made once, for
// G pixel groups side by side, and summed into both halves (`izq`, `der`, rows `ancho + G` apart), which then add.
__attribute__((always_inline)) inline void sumar_fila_cuerpo(const Geometria& g, const Columnas& c, int y, int ancho,
                                                              float* izq, float* der, float* r) {
    const std::size_t base = static_cast<std::size_t>(y % LB) * LC * c.qp;
    const int paso = ancho + G;
    for (int q0 = 0; q0 < paso; q0 += G) {
        v8f v[LC][NB];
        for (int rho = 0; rho < LC; ++rho) {
            const std::size_t o = base + static_cast<std::size_t>(rho) * c.qp + q0;
            const v8i a0 = *reinterpret_cast<const v8i*>(c.a0.data() + o);
            const v8i a1 = *reinterpret_cast<const v8i*>(c.a1.data() + o);
            const v8i q = *reinterpret_cast<const v8i*>(c.h0.data() + o);
            // The second bin is always the next one round the circle (both gradients make it so), and past the
            // image's edge both magnitudes are 0: a pixel's second bin is b where its first is b - 1.
            v8i es[NB];
#pragma GCC unroll 9
            for (int b = 0; b < NB; ++b) es[b] = q == b;
#pragma GCC unroll 9
            for (int b = 0; b < NB; ++b)
                v[rho][b] = reinterpret_cast<v8f>((a0 & es[b]) | (a1 & es[(b + NB - 1) % NB]));
        }
        for (int lado = 0; lado < 2; ++lado) {
            float* destino = lado == 0 ? izq : der;
            for (int cx = 0; cx < 2; ++cx) {
                v8f s[NB] = {};
                for (int rho = 0; rho < LC; ++rho) {
                    const float w = g.x[cx][rho + lado * LC];
                    if (w == 0.f) continue;
#pragma GCC unroll 9
                    for (int b = 0; b < NB; ++b) s[b] = s[b] + v[rho][b] * w;
                }
#pragma GCC unroll 9
                for (int b = 0; b < NB; ++b)
                    *reinterpret_cast<v8f*>(destino + static_cast<std::size_t>(cx * NB + b) * paso + q0) = s[b];
            }
        }
    }
    for (int k = 0; k < 2 * NB; ++k) {
        const float* a = izq + static_cast<std::size_t>(k) * paso;
        const float* d = der + static_cast<std::size_t>(k) * paso + 1;
        float* o = r + static_cast<std::size_t>(k) * ancho;
        for (int q0 = 0; q0 < ancho; q0 += G) {
            *reinterpret_cast<v8f*>(o + q0) = *reinterpret_cast<const v8f*>(a + q0) +
                                              *reinterpret_cast<const v8f*>(d + q0);
        }
    }
}

// The histograms of G blocks side by side (bin b of block k at h[b * G + k]) from the row sums of their 16 rows
// (`filas[i]`, the block's row i).
__attribute__((always_inline)) inline void sumar_bloques_cuerpo(const Geometria& g, const float* const* filas,
                                                                 int x0, int ancho, float* h) {
    for (int cx = 0; cx < 2; ++cx) {
        for (int cy = 0; cy < 2; ++cy) {
            v8f s[NB] = {};
            for (int i = 0; i < LB; ++i) {
                const float w = g.y[cy][i];
                if (w == 0.f) continue;
                const float* f = filas[i] + static_cast<std::size_t>(cx * NB) * ancho + x0;
#pragma GCC unroll 9
                for (int b = 0; b < NB; ++b)
                    s[b] = s[b] + *reinterpret_cast<const v8f*>(f + static_cast<std::size_t>(b) * ancho) * w;
            }
            float* o = h + static_cast<std::size_t>((cx * 2 + cy) * NB) * G;
#pragma GCC unroll 9
            for (int b = 0; b < NB; ++b) *reinterpret_cast<v8f*>(o + b * G) = s[b];
        }
    }
}

// L2-Hys of G blocks side by side: four-lane partial sums of squares over the bins, added as (0+1)+(2+3), then the
// bins past the last four one by one; the clip; the same sums again; the final scale. `Raiz` takes the square roots
// of G floats in place (correctly rounded, as the scalar root).
__attribute__((target("avx2"))) void raiz_avx2(float* x) { _mm256_storeu_ps(x, _mm256_sqrt_ps(_mm256_loadu_ps(x))); }
void raiz_sse2(float* x) {
    _mm_storeu_ps(x, _mm_sqrt_ps(_mm_loadu_ps(x)));
    _mm_storeu_ps(x + 4, _mm_sqrt_ps(_mm_loadu_ps(x + 4)));
}
template <void (*Raiz)(float*)>
__attribute__((always_inline)) inline void escala_de(const v8f& suma, float mas, v8f& esc) {
    alignas(32) float r[G];
    for (int b = 0; b < G; ++b) r[b] = suma[b];
    Raiz(r);
    const v8f m = {mas, mas, mas, mas, mas, mas, mas, mas}, unos = {1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f};
    esc = unos / (*reinterpret_cast<const v8f*>(r) + m);
}
template <void (*Raiz)(float*)>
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
    escala_de<Raiz>(suma, k1, esc);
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
    escala_de<Raiz>(suma, 1e-3f, esc);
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

__attribute__((target("avx2"))) void sumar_fila_avx2(const Geometria& g, const Columnas& c, int y, int ancho,
                                                         float* izq, float* der, float* r) {
    sumar_fila_cuerpo(g, c, y, ancho, izq, der, r);
}
void sumar_fila_sse2(const Geometria& g, const Columnas& c, int y, int ancho, float* izq, float* der, float* r) {
    sumar_fila_cuerpo(g, c, y, ancho, izq, der, r);
}
__attribute__((target("avx2"))) void sumar_bloques_avx2(const Geometria& g, const float* const* filas, int x0,
                                                            int ancho, float* h) {
    sumar_bloques_cuerpo(g, filas, x0, ancho, h);
}
void sumar_bloques_sse2(const Geometria& g, const float* const* filas, int x0, int ancho, float* h) {
    sumar_bloques_cuerpo(g, filas, x0, ancho, h);
}
__attribute__((target("avx2"))) void normalizar_avx2(const Geometria& g, float* h) {
    normalizar_cuerpo<raiz_avx2>(g, h);
}
void normalizar_sse2(const Geometria& g, float* h) { normalizar_cuerpo<raiz_sse2>(g, h); }
// The same margins with each weight's products fused into the partial sums (one rounding less a term).
__attribute__((target("avx2,fma"))) void puntuar_avx2(const Geometria& g, const float* const* filas, int col,
                                                      int ancho, const float* svm, double rho, double* s) {
    __m256d sa[4];
    for (int k = 0; k < 4; ++k) sa[k] = _mm256_set1_pd(rho);
    const std::ptrdiff_t a1 = ancho, a2 = 2 * a1, a3 = 3 * a1, a4 = 4 * a1;
    // Block row by block row, so that the blocks read stay in the first-level cache; the model is laid out
    // column by column.
    for (int by = 0; by < g.por_y; ++by) {
        for (int bx = 0; bx < g.por_x; ++bx) {
            const float* w = svm + static_cast<std::size_t>(bx * g.por_y + by) * TAM;
            const float* x = filas[by] + col + bx;
            __m256 p[4], q[4];
            for (int l = 0; l < 4; ++l) {
                p[l] = _mm256_setzero_ps();
                q[l] = _mm256_setzero_ps();
            }
            for (int i = 0; i < TAM; i += 4, x += a4) {
                const __m256 w0 = _mm256_broadcast_ss(w + i), w1 = _mm256_broadcast_ss(w + i + 1);
                const __m256 w2 = _mm256_broadcast_ss(w + i + 2), w3 = _mm256_broadcast_ss(w + i + 3);
                p[0] = _mm256_fmadd_ps(_mm256_loadu_ps(x), w0, p[0]);
                p[1] = _mm256_fmadd_ps(_mm256_loadu_ps(x + a1), w1, p[1]);
                p[2] = _mm256_fmadd_ps(_mm256_loadu_ps(x + a2), w2, p[2]);
                p[3] = _mm256_fmadd_ps(_mm256_loadu_ps(x + a3), w3, p[3]);
                q[0] = _mm256_fmadd_ps(_mm256_loadu_ps(x + G), w0, q[0]);
                q[1] = _mm256_fmadd_ps(_mm256_loadu_ps(x + a1 + G), w1, q[1]);
                q[2] = _mm256_fmadd_ps(_mm256_loadu_ps(x + a2 + G), w2, q[2]);
                q[3] = _mm256_fmadd_ps(_mm256_loadu_ps(x + a3 + G), w3, q[3]);
            }
            const __m256 t = _mm256_add_ps(_mm256_add_ps(p[0], p[1]), _mm256_add_ps(p[2], p[3]));
            const __m256 u = _mm256_add_ps(_mm256_add_ps(q[0], q[1]), _mm256_add_ps(q[2], q[3]));
            sa[0] = _mm256_add_pd(sa[0], _mm256_cvtps_pd(_mm256_castps256_ps128(t)));
            sa[1] = _mm256_add_pd(sa[1], _mm256_cvtps_pd(_mm256_extractf128_ps(t, 1)));
            sa[2] = _mm256_add_pd(sa[2], _mm256_cvtps_pd(_mm256_castps256_ps128(u)));
            sa[3] = _mm256_add_pd(sa[3], _mm256_cvtps_pd(_mm256_extractf128_ps(u, 1)));
        }
    }
    for (int j = 0; j < 4; ++j) _mm256_storeu_pd(s + j * 4, sa[j]);
}
void puntuar_sse2(const Geometria& g, const float* const* filas, int col, int ancho, const float* svm, double rho,
                  double* s) {
    puntuar_cuerpo(g, filas, col, ancho, svm, rho, s);
}


}  // namespace


bool ventanas_posibles(const cv::HOGDescriptor& hog) {
    const cv::Size b = hog.blockSize, c = hog.cellSize, s = hog.blockStride, w = hog.winSize;
    if (b != cv::Size(LB, LB) || c != cv::Size(LC, LC) || s != cv::Size(LC, LC) || hog.nbins != NB) return false;
    if (w.width < LB || w.height < LB || (w.width - LB) % LC || (w.height - LB) % LC) return false;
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
    const int nwx = (lado.width - g.ww) / LC + 1, nwy = (lado.height - g.wh) / LC + 1;
    const int nbx = nwx - 1 + g.por_x, nby = nwy - 1 + g.por_y;
    // A block row: bin b of block x at b * ancho + x, with room for a last 2G windows read whole.
    const int ancho = (nbx + G - 1) / G * G + 2 * G;
    const std::size_t fila = static_cast<std::size_t>(TAM) * static_cast<std::size_t>(ancho);
    // The block rows the windows of one row need, as a ring (OpenCV's cache holds as many).
    std::vector<float> anillo(fila * static_cast<std::size_t>(g.por_y), 0.f);
    std::vector<float> h(static_cast<std::size_t>(TAM) * G);

    // Block columns, as many as the row sums hold (a multiple of G); the laid-out rows reach G further for the
    // right halves' last group.
    const int ancho_filas = (nbx + G - 1) / G * G;
    Columnas col;
    col.qp = ((lado.width + LC - 1) / LC + G - 1) / G * G + 2 * G;
    const std::size_t n_col = static_cast<std::size_t>(LB) * LC * col.qp;
    col.a0.assign(n_col, 0.f);
    col.a1.assign(n_col, 0.f);
    col.h0.assign(n_col, 0);
    col.h1.assign(n_col, 0);
    const std::size_t n_suma = static_cast<std::size_t>(2 * NB) * ancho_filas;
    std::vector<float> sumas(n_suma * LB, 0.f);
    std::vector<float> izq(static_cast<std::size_t>(2 * NB) * (ancho_filas + G)), der(izq.size());
    std::vector<const float*> de_bloque(LB);
    const bool avx2 = plataforma::con_avx2();
    std::vector<const float*> filas(static_cast<std::size_t>(g.por_y));
    double s[2 * G];
    int leidas = 0;

    for (int r = 0; r < nby; ++r) {
        float* destino = anillo.data() + static_cast<std::size_t>(r % g.por_y) * fila;
        const int y0 = r * LC;
        for (; leidas < y0 + LB; ++leidas) {
            leer_fila(fuente, leidas, col);
            float* suma = sumas.data() + static_cast<std::size_t>(leidas % LB) * n_suma;
            if (avx2) {
                sumar_fila_avx2(g, col, leidas, ancho_filas, izq.data(), der.data(), suma);
            } else {
                sumar_fila_sse2(g, col, leidas, ancho_filas, izq.data(), der.data(), suma);
            }
        }
        for (int i = 0; i < LB; ++i) {
            de_bloque[static_cast<std::size_t>(i)] = sumas.data() + static_cast<std::size_t>((y0 + i) % LB) * n_suma;
        }
        for (int x0 = 0; x0 < nbx; x0 += G) {
            if (avx2) {
                sumar_bloques_avx2(g, de_bloque.data(), x0, ancho_filas, h.data());
                normalizar_avx2(g, h.data());
            } else {
                sumar_bloques_sse2(g, de_bloque.data(), x0, ancho_filas, h.data());
                normalizar_sse2(g, h.data());
            }
            for (int b = 0; b < TAM; ++b) {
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
                    sitios.emplace_back((wx0 + k) * LC, wy * LC);
                    margenes.push_back(s[k]);
                }
            }
        }
    }
}

}  // namespace vion::detector
