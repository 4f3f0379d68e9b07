// A level of the people search and its gradient, made here with OpenCV's own arithmetic: cv::resize's bit-exact
// linear resize writes each level, and HOGDescriptor::computeGradient reads it back at several passes over
// whole-image buffers; here a level (shrunk for the pyramid, or enlarged for the small people) is made in integers
// and its gradient a row at a time, only as the block rows need it.
#include "layers/detector/ventanas.h"

#include <immintrin.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include <opencv2/imgproc.hpp>

#include "core/pesos_lineales.h"
#include "core/plataforma.h"

namespace vion::detector {

namespace {

// The fixed-point linear weights of one axis: for each output place the first input place and its two weights
// out of 256 (they add up to 256). Places whose centre falls before the first input (or past the last) take that
// input alone.
void pesos_del_eje(int entrada, int salida, std::vector<int>& desde, std::vector<std::uint32_t>& w0,
                   std::vector<std::uint32_t>& w1) {
    desde.resize(static_cast<std::size_t>(salida));
    w0.resize(static_cast<std::size_t>(salida));
    w1.resize(static_cast<std::size_t>(salida));
    for (int d = 0; d < salida; ++d) {
        const lineal::Peso p = lineal::peso(entrada, salida, d);
        const auto k = static_cast<std::size_t>(d);
        if (p.lado == lineal::Peso::Lado::dentro) {
            desde[k] = p.i;
            w1[k] = p.w1;
            w0[k] = 256 - p.w1;
        } else if (p.lado == lineal::Peso::Lado::despues) {
            desde[k] = entrada - 2;
            w0[k] = 0;
            w1[k] = 256;
        } else {
            desde[k] = 0;
            w0[k] = 256;
            w1[k] = 0;
        }
    }
}

}  // namespace

namespace {

// t = a * w0 + b * w1 over a row of bytes: exact in 16 bits (the weights add up to 256).
__attribute__((target("avx2"))) void mezclar_filas(const std::uint8_t* a, const std::uint8_t* b, int n,
                                                   std::uint32_t w0, std::uint32_t w1, std::uint16_t* t) {
    const __m256i p0 = _mm256_set1_epi16(static_cast<short>(w0)), p1 = _mm256_set1_epi16(static_cast<short>(w1));
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i x = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)));
        const __m256i y = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(t + i),
                            _mm256_add_epi16(_mm256_mullo_epi16(x, p0), _mm256_mullo_epi16(y, p1)));
    }
    for (; i < n; ++i) t[i] = static_cast<std::uint16_t>(a[i] * w0 + b[i] * w1);
}

// The columns of a level's row from its two input rows' mix `t` (8.8 fixed point, interleaved), through the gamma
// table into three planes: (t[3 xs + c] * w0 + t[3 xs + c + 3] * w1 + 2^15) >> 16, each pixel's three channels in
// one multiply-add. The mix reaches 65280, past a signed 16-bit lane, so both terms are taken less 2^15 and the
// 2^15 * 256 given back: the same integer.
__attribute__((target("avx2"))) void columnas_reducidas(const std::uint16_t* t, const int* xs,
                                                        const std::uint32_t* pesos, int ancho, const float* lut,
                                                        float* f, int paso) {
    const __m128i menos = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i vuelta = _mm_set1_epi32(32768 * 256 + 32768);
    for (int x = 0; x < ancho; ++x) {
        const std::uint16_t* a = t + 3 * xs[x];
        const __m128i p = _mm_xor_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)), menos);
        const __m128i q = _mm_xor_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + 3)), menos);
        const __m128i w = _mm_set1_epi32(static_cast<int>(pesos[x]));
        const __m128i r = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(p, q), w), vuelta), 16);
        f[x] = lut[_mm_cvtsi128_si32(r)];
        f[paso + x] = lut[_mm_extract_epi32(r, 1)];
        f[2 * paso + x] = lut[_mm_extract_epi32(r, 2)];
    }
}

// A row of 8-bit colour pixels split into its three channels (SSSE3 byte shuffles, 16 pixels at a time).
__attribute__((target("avx2"))) void separar_fila(const std::uint8_t* p, int n, std::uint8_t* r, std::uint8_t* g,
                                                    std::uint8_t* b) {
    const __m128i ra = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i rb = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1);
    const __m128i rc = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13);
    const __m128i ga = _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i gb = _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1);
    const __m128i gc = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14);
    const __m128i ba = _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i bb = _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1);
    const __m128i bc = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3 * i));
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3 * i + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3 * i + 32));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r + i),
                         _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, ra), _mm_shuffle_epi8(x, rb)),
                                      _mm_shuffle_epi8(c, rc)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(g + i),
                         _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, ga), _mm_shuffle_epi8(x, gb)),
                                      _mm_shuffle_epi8(c, gc)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b + i),
                         _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, ba), _mm_shuffle_epi8(x, bb)),
                                      _mm_shuffle_epi8(c, bc)));
    }
    for (; i < n; ++i) {
        r[i] = p[3 * i];
        g[i] = p[3 * i + 1];
        b[i] = p[3 * i + 2];
    }
}

// One channel's columns of a level's row, eight at a time, from its two input rows' mix `m` (8.8 fixed point): as
// columnas_reducidas, each pair (m[xs], m[xs + 1]) one 32-bit place of `q`, which a group's two loads and a lane
// permutation bring to its eight columns. `m` holds n + 1 places read, `q` room for the last group's loads. The
// gamma table is the square root of the byte, which the vector root gives to the same float (both are correctly
// rounded), faster than a lookup by lanes.
__attribute__((target("avx2"))) void columnas_en_grupos(const std::uint16_t* m, int n, std::uint32_t* q,
                                                       const int* base, const std::int32_t* desvio,
                                                       const std::uint32_t* pesos, int grupos, bool raiz, float* f) {
    const __m128i menos = _mm_set1_epi16(static_cast<short>(0x8000));
    for (int j = 0; j < n; j += 8) {
        const __m128i a = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + j)), menos);
        const __m128i b = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + j + 1)), menos);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q + j), _mm_unpacklo_epi16(a, b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q + j + 4), _mm_unpackhi_epi16(a, b));
    }
    const __m256i vuelta = _mm256_set1_epi32(32768 * 256 + 32768);
    const __m256i siete = _mm256_set1_epi32(7);
    for (int k = 0; k < grupos; ++k) {
        const std::uint32_t* d = q + base[k];
        const __m256i i = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(desvio + 8 * k));
        const __m256i x = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(d)), i);
        const __m256i y = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 8)), i);
        const __m256i v = _mm256_blendv_epi8(x, y, _mm256_cmpgt_epi32(i, siete));
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pesos + 8 * k));
        const __m256 r = _mm256_cvtepi32_ps(_mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(v, w), vuelta), 16));
        _mm256_storeu_ps(f + 8 * k, raiz ? _mm256_sqrt_ps(r) : r);
    }
}

}  // namespace

void reducir_nivel(const cv::Mat& img, cv::Size lado, cv::Mat& chica) {
    const bool medio = lado.width * 2 == img.cols && lado.height * 2 == img.rows;
    if (img.type() != CV_8UC3 || img.cols < 2 || img.rows < 2 || medio || !plataforma::con_avx2()) {
        cv::resize(img, chica, lado, 0, 0, cv::INTER_LINEAR_EXACT);
        return;
    }
    std::vector<int> xs, ys;
    std::vector<std::uint32_t> x0, x1, y0, y1;
    pesos_del_eje(img.cols, lado.width, xs, x0, x1);
    pesos_del_eje(img.rows, lado.height, ys, y0, y1);
    chica.create(lado, CV_8UC3);
    // OpenCV mixes the columns of each input row, then the two rows, and rounds once at the end: every step but
    // the last is exact in integers, so mixing the rows first gives the same bytes, and the rows are mixed whole
    // and in vectors.
    std::vector<std::uint16_t> t(static_cast<std::size_t>(img.cols) * 3);
    for (int y = 0; y < lado.height; ++y) {
        const auto k = static_cast<std::size_t>(y);
        mezclar_filas(img.ptr<std::uint8_t>(ys[k]), img.ptr<std::uint8_t>(ys[k] + 1), img.cols * 3, y0[k], y1[k],
                      t.data());
        std::uint8_t* d = chica.ptr<std::uint8_t>(y);
        for (int x = 0; x < lado.width; ++x) {
            const std::uint16_t* a = t.data() + 3 * xs[static_cast<std::size_t>(x)];
            const std::uint32_t w0 = x0[static_cast<std::size_t>(x)], w1 = x1[static_cast<std::size_t>(x)];
            for (int c = 0; c < 3; ++c) d[3 * x + c] = static_cast<std::uint8_t>((a[c] * w0 + a[c + 3] * w1 + 32768u) >> 16);
        }
    }
}

bool Gradiente::posible(const cv::HOGDescriptor& hog, const cv::Mat& img) {
    return posible(hog, img.type(), img.cols);
}

bool Gradiente::posible(const cv::HOGDescriptor& hog, int tipo, int ancho) {
    // computeGradient takes its magnitudes and angles in runs of 1024 columns, and a run under 16 is not made by
    // the vector code this copies; OpenCV runs that code where it finds AVX2 and FMA (and is not told otherwise).
    const int resto = ancho % 1024;
    return tipo == CV_8UC3 && !hog.signedGradient && hog.nbins == 9 && (resto == 0 || resto >= 16) &&
           plataforma::con_avx2() && cv::checkHardwareSupport(CV_CPU_AVX2) && cv::checkHardwareSupport(CV_CPU_FMA3);
}

void Gradiente::empezar(const cv::HOGDescriptor& hog, const cv::Mat& img, cv::Size lado) {
    if (lado == img.size()) {
        empezar(hog, img);
        return;
    }
    // The level is a picture of its own: its borders reflect inside it.
    preparar(hog, lado, cv::Point(), lado);
    img_ = img;
    reducida_ = true;
    pesos_del_eje(img.cols, lado.width, xs_, x0_, x1_);
    pesos_x_.resize(xs_.size());
    for (std::size_t i = 0; i < xs_.size(); ++i) pesos_x_[i] = x0_[i] | (x1_[i] << 16);
    t_.assign(static_cast<std::size_t>(img.cols) * 3 + 8, 0);
    pesos_del_eje(img.rows, lado.height, ys_, y0_, y1_);
    // Eight columns at a time where each group's inputs lie within 16 places of its first (the last group's
    // columns past the level's width repeat its last column, and land in the planes' spare room).
    const int grupos = (ancho_ + 7) / 8;
    base_.resize(static_cast<std::size_t>(grupos));
    desvio_.resize(static_cast<std::size_t>(grupos) * 8);
    std::vector<std::uint32_t> pesos(static_cast<std::size_t>(grupos) * 8);
    en_grupos_ = img.cols >= 2;
    for (int k = 0; k < grupos && en_grupos_; ++k) {
        const int b = xs_[static_cast<std::size_t>(8 * k)];
        base_[static_cast<std::size_t>(k)] = b;
        for (int l = 0; l < 8; ++l) {
            const auto x = static_cast<std::size_t>(std::min(8 * k + l, ancho_ - 1));
            const int d = xs_[x] - b;
            en_grupos_ = en_grupos_ && d >= 0 && d < 16;
            desvio_[static_cast<std::size_t>(8 * k + l)] = d;
            pesos[static_cast<std::size_t>(8 * k + l)] = pesos_x_[x];
        }
    }
    if (en_grupos_) {
        pesos_x_ = std::move(pesos);
        // Each input row is split once, as the level's rows come to it (two rows are mixed at a time): the split
        // image is never held whole.
        paso8_ = img.cols + 32;
        for (int s = 0; s < 2; ++s) {
            canales_[s].assign(static_cast<std::size_t>(3 * paso8_), 0);
            canales_de_[s] = INT32_MIN;
        }
        // Pairs up to the last group's second load: past the row's last place they pair zeros, never read.
        mezcla_.assign(static_cast<std::size_t>(img.cols) + 48, 0);
        pares_.assign(static_cast<std::size_t>(img.cols) + 48, 0);
    }
}

const std::uint8_t* Gradiente::canales(int fila, int otra) {
    for (int s = 0; s < 2; ++s) {
        if (canales_de_[s] == fila) return canales_[s].data();
    }
    // The slot of the row not asked for with this one is free.
    const int s = canales_de_[0] == otra ? 1 : 0;
    canales_de_[s] = fila;
    std::uint8_t* c = canales_[s].data();
    separar_fila(img_.ptr<std::uint8_t>(fila), img_.cols, c, c + paso8_, c + 2 * paso8_);
    return c;
}

void Gradiente::empezar(const cv::HOGDescriptor& hog, const cv::Mat& img) {
    cv::Size entera;
    cv::Point desde;
    img.locateROI(entera, desde);
    preparar(hog, entera, desde, img.size());
    img_ = img;
    reducida_ = false;
}

void Gradiente::preparar(const cv::HOGDescriptor& hog, cv::Size entera, cv::Point desde, cv::Size lado) {
    ancho_ = lado.width;
    xmap_.resize(static_cast<std::size_t>(ancho_ + 2));
    for (int x = -1; x <= ancho_; ++x) {
        xmap_[static_cast<std::size_t>(x + 1)] =
            cv::borderInterpolate(x + desde.x, entera.width, cv::BORDER_REFLECT_101) - desde.x;
    }
    ymap_.resize(static_cast<std::size_t>(lado.height + 2));
    for (int y = -1; y <= lado.height; ++y) {
        ymap_[static_cast<std::size_t>(y + 1)] =
            cv::borderInterpolate(y + desde.y, entera.height, cv::BORDER_REFLECT_101) - desde.y;
    }
    for (int i = 0; i < 256; ++i) {
        const auto f = static_cast<float>(i);
        lut_[i] = hog.gammaCorrection ? std::sqrt(f) : f;
    }
    raiz_ = hog.gammaCorrection;
    // Three planes of ancho + 2 places, and room for a last group of 8 read whole.
    paso_ = ancho_ + 2 + 16;
    for (int s = 0; s < 4; ++s) {
        planos_[s].assign(static_cast<std::size_t>(3 * paso_), 0.f);
        de_[s] = INT32_MIN;
    }
}

const float* Gradiente::plano(int y) {
    const int fila = ymap_[static_cast<std::size_t>(y + 1)];
    for (int s = 0; s < 4; ++s) {
        if (de_[s] == fila) return planos_[s].data();
    }
    // Rows are asked for in order, so the slot of the oldest row is free.
    int s = 0;
    for (int t = 1; t < 4; ++t) {
        if (de_[t] < de_[s]) s = t;
    }
    de_[s] = fila;
    float* f = planos_[s].data();
    if (reducida_) {
        // The level's row made here as reducir_nivel makes it, and taken through the table at once.
        const auto k = static_cast<std::size_t>(fila);
        if (en_grupos_) {
            const std::uint8_t* a = canales(ys_[k], ys_[k] + 1);
            const std::uint8_t* b = canales(ys_[k] + 1, ys_[k]);
            for (int c = 0; c < 3; ++c) {
                mezclar_filas(a + c * paso8_, b + c * paso8_, img_.cols, y0_[k], y1_[k], mezcla_.data());
                columnas_en_grupos(mezcla_.data(), img_.cols, pares_.data(), base_.data(), desvio_.data(),
                                   pesos_x_.data(), static_cast<int>(base_.size()), raiz_, f + c * paso_ + 1);
            }
        } else {
            mezclar_filas(img_.ptr<std::uint8_t>(ys_[k]), img_.ptr<std::uint8_t>(ys_[k] + 1), img_.cols * 3,
                          y0_[k], y1_[k], t_.data());
            columnas_reducidas(t_.data(), xs_.data(), pesos_x_.data(), ancho_, lut_, f + 1, paso_);
        }
        for (const int i : {0, ancho_ + 1}) {
            const int j = xmap_[static_cast<std::size_t>(i)] + 1;
            for (int c = 0; c < 3; ++c) f[c * paso_ + i] = f[c * paso_ + j];
        }
        return f;
    }
    const std::uint8_t* p = img_.data + static_cast<std::ptrdiff_t>(img_.step[0]) * fila;
    for (int i = 0; i < ancho_ + 2; ++i) {
        const std::uint8_t* q = p + 3 * xmap_[static_cast<std::size_t>(i)];
        f[i] = lut_[q[0]];
        f[paso_ + i] = lut_[q[1]];
        f[2 * paso_ + i] = lut_[q[2]];
    }
    return f;
}

namespace {

// Eight columns of a gradient row. The colour channel of largest squared magnitude gives the derivatives;
// OpenCV's vector loop (columns below the last multiple of four) and its scalar tail break ties between channels
// differently, and each is kept. Magnitude and angle as cv::cartToPolar's vector code makes them (fused
// multiply-adds), then the two bins and their shares as computeGradient's vector code.
struct Ocho {
    __m256 g0, g1;
    __m256i b0, b1;
};

// N groups of eight columns side by side (x, x + 8, ...), each step taken for all of them before the next: one
// group's chain of dependent operations (the division, the arc tangent's polynomial, the bins) is long, and side by
// side the machine runs the groups' steps together.
template <int N>
__attribute__((target("avx2,fma"), always_inline)) inline void columnas_de(const float* arriba, const float* medio,
                                                                          const float* abajo, int paso, int x,
                                                                          int fin_vector, float angulo_escala,
                                                                          Ocho* o) {
    const __m256 eps = _mm256_set1_ps(static_cast<float>(DBL_EPSILON));
    const __m256 cero = _mm256_setzero_ps();
    const __m256 p7 = _mm256_set1_ps(-0.04432655554792128f * static_cast<float>(180 / CV_PI));
    const __m256 p5 = _mm256_set1_ps(0.1555786518463281f * static_cast<float>(180 / CV_PI));
    const __m256 p3 = _mm256_set1_ps(-0.3258083974640975f * static_cast<float>(180 / CV_PI));
    const __m256 p1 = _mm256_set1_ps(0.9997878412794807f * static_cast<float>(180 / CV_PI));
    const __m256 v90 = _mm256_set1_ps(90.f), v180 = _mm256_set1_ps(180.f), v360 = _mm256_set1_ps(360.f);
    const __m256 grados = _mm256_set1_ps(static_cast<float>(CV_PI / 180));
    const __m256 escala = _mm256_set1_ps(angulo_escala);
    const __m256 medio_f = _mm256_set1_ps(0.5f), uno = _mm256_set1_ps(1.f);
    const __m256 absm = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256i nueve = _mm256_set1_epi32(9), uno_i = _mm256_set1_epi32(1);
    const __m256i carriles = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256 gx[N], gy[N];
#pragma GCC unroll 4
    for (int k = 0; k < N; ++k) {
        const int xk = x + 8 * k;
        __m256 dx[3], dy[3], m[3];
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c) {
            const float* f = medio + c * paso + xk;
            dx[c] = _mm256_sub_ps(_mm256_loadu_ps(f + 2), _mm256_loadu_ps(f));
            dy[c] = _mm256_sub_ps(_mm256_loadu_ps(abajo + c * paso + xk + 1),
                                  _mm256_loadu_ps(arriba + c * paso + xk + 1));
            m[c] = _mm256_add_ps(_mm256_mul_ps(dx[c], dx[c]), _mm256_mul_ps(dy[c], dy[c]));
        }
        // Vector loop: channel 2 over 1 only when strictly larger, and the larger of them over 0 likewise.
        __m256 t = _mm256_cmp_ps(m[2], m[1], _CMP_GT_OQ);
        __m256 vx = _mm256_blendv_ps(dx[1], dx[2], t), vy = _mm256_blendv_ps(dy[1], dy[2], t);
        t = _mm256_cmp_ps(_mm256_max_ps(m[2], m[1]), m[0], _CMP_GT_OQ);
        vx = _mm256_blendv_ps(dx[0], vx, t);
        vy = _mm256_blendv_ps(dy[0], vy, t);
        gx[k] = vx;
        gy[k] = vy;
        if (xk + 8 > fin_vector) {
            // Scalar tail: channel 2 first, another taking over only when strictly larger.
            __m256 sx = dx[2], sy = dy[2], sm = m[2];
            for (int c = 1; c >= 0; --c) {
                t = _mm256_cmp_ps(sm, m[c], _CMP_LT_OQ);
                sx = _mm256_blendv_ps(sx, dx[c], t);
                sy = _mm256_blendv_ps(sy, dy[c], t);
                sm = _mm256_blendv_ps(sm, m[c], t);
            }
            const __m256 en_vector =
                _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(fin_vector - xk), carriles));
            gx[k] = _mm256_blendv_ps(sx, vx, en_vector);
            gy[k] = _mm256_blendv_ps(sy, vy, en_vector);
        }
    }

    __m256 mag[N], ax[N], ay[N], c[N], a[N];
#pragma GCC unroll 4
    for (int k = 0; k < N; ++k) {
        mag[k] = _mm256_sqrt_ps(_mm256_fmadd_ps(gx[k], gx[k], _mm256_mul_ps(gy[k], gy[k])));
        ax[k] = _mm256_and_ps(gx[k], absm);
        ay[k] = _mm256_and_ps(gy[k], absm);
        c[k] = _mm256_div_ps(_mm256_min_ps(ax[k], ay[k]), _mm256_add_ps(_mm256_max_ps(ax[k], ay[k]), eps));
    }
#pragma GCC unroll 4
    for (int k = 0; k < N; ++k) {
        const __m256 cc = _mm256_mul_ps(c[k], c[k]);
        a[k] = _mm256_mul_ps(_mm256_fmadd_ps(_mm256_fmadd_ps(_mm256_fmadd_ps(cc, p7, p5), cc, p3), cc, p1), c[k]);
    }
#pragma GCC unroll 4
    for (int k = 0; k < N; ++k) {
        __m256 b = _mm256_blendv_ps(_mm256_sub_ps(v90, a[k]), a[k], _mm256_cmp_ps(ax[k], ay[k], _CMP_GE_OQ));
        b = _mm256_blendv_ps(b, _mm256_sub_ps(v180, b), _mm256_cmp_ps(gx[k], cero, _CMP_LT_OQ));
        b = _mm256_blendv_ps(b, _mm256_sub_ps(v360, b), _mm256_cmp_ps(gy[k], cero, _CMP_LT_OQ));
        a[k] = _mm256_mul_ps(b, grados);
    }
#pragma GCC unroll 4
    for (int k = 0; k < N; ++k) {
        // computeGradient's bin is the truncation less one below zero: t is never under -0.5 (the angle is at
        // least 0), where that is the floor.
        __m256 t = _mm256_sub_ps(_mm256_mul_ps(escala, a[k]), medio_f);
        const __m256 suelo = _mm256_floor_ps(t);
        __m256i h = _mm256_cvttps_epi32(suelo);
        t = _mm256_sub_ps(t, suelo);
        o[k].g0 = _mm256_mul_ps(mag[k], _mm256_sub_ps(uno, t));
        o[k].g1 = _mm256_mul_ps(mag[k], t);
        const __m256i bajo = _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), h), nueve);
        const __m256i alto = _mm256_andnot_si256(_mm256_cmpgt_epi32(nueve, h), nueve);
        o[k].b0 = _mm256_sub_epi32(_mm256_add_epi32(h, bajo), alto);
        const __m256i siguiente = _mm256_add_epi32(o[k].b0, uno_i);
        o[k].b1 = _mm256_and_si256(siguiente, _mm256_cmpgt_epi32(nueve, siguiente));
    }
}

// r[j][l] -> r[l][j].
__attribute__((target("avx2"), always_inline)) inline void trasponer(__m256* r) {
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const __m256 s0 = _mm256_shuffle_ps(t0, t2, 0x44), s1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const __m256 s2 = _mm256_shuffle_ps(t1, t3, 0x44), s3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    const __m256 s4 = _mm256_shuffle_ps(t4, t6, 0x44), s5 = _mm256_shuffle_ps(t4, t6, 0xEE);
    const __m256 s6 = _mm256_shuffle_ps(t5, t7, 0x44), s7 = _mm256_shuffle_ps(t5, t7, 0xEE);
    r[0] = _mm256_permute2f128_ps(s0, s4, 0x20);
    r[1] = _mm256_permute2f128_ps(s1, s5, 0x20);
    r[2] = _mm256_permute2f128_ps(s2, s6, 0x20);
    r[3] = _mm256_permute2f128_ps(s3, s7, 0x20);
    r[4] = _mm256_permute2f128_ps(s0, s4, 0x31);
    r[5] = _mm256_permute2f128_ps(s1, s5, 0x31);
    r[6] = _mm256_permute2f128_ps(s2, s6, 0x31);
    r[7] = _mm256_permute2f128_ps(s3, s7, 0x31);
}

// A gradient row into the four outputs: column x at [donde[x]], or, with `qp`, at [(x % 8) * qp + x / 8], where
// 64 columns at a time are turned so that each of the eight places of a column phase is one store, their groups
// made PAR at a time.
constexpr int PAR = 2;
__attribute__((target("avx2,fma"))) void fila_avx2(const float* arriba, const float* medio, const float* abajo,
                                                  int paso, int ancho, float angulo_escala, const int* donde, int qp,
                                                  float* a0, float* a1, std::int32_t* h0, std::int32_t* h1) {
    const int fin_vector = ancho & ~3;
    int x = 0;
    if (qp > 0) {
        for (; x + 64 <= ancho; x += 64) {
            __m256 r0[8], r1[8], q0[8], q1[8];
            for (int j = 0; j < 8; j += PAR) {
                Ocho o[PAR];
                columnas_de<PAR>(arriba, medio, abajo, paso, x + 8 * j, fin_vector, angulo_escala, o);
                for (int k = 0; k < PAR; ++k) {
                    r0[j + k] = o[k].g0;
                    r1[j + k] = o[k].g1;
                    q0[j + k] = _mm256_castsi256_ps(o[k].b0);
                    q1[j + k] = _mm256_castsi256_ps(o[k].b1);
                }
            }
            trasponer(r0);
            trasponer(r1);
            trasponer(q0);
            trasponer(q1);
            const std::ptrdiff_t q = x / 8;
            for (int l = 0; l < 8; ++l) {
                const std::ptrdiff_t i = l * static_cast<std::ptrdiff_t>(qp) + q;
                _mm256_storeu_ps(a0 + i, r0[l]);
                _mm256_storeu_ps(a1 + i, r1[l]);
                _mm256_storeu_ps(reinterpret_cast<float*>(h0 + i), q0[l]);
                _mm256_storeu_ps(reinterpret_cast<float*>(h1 + i), q1[l]);
            }
        }
    }
    alignas(32) float g0[8], g1[8];
    alignas(32) std::int32_t b0[8], b1[8];
    for (; x < ancho; x += 8) {
        Ocho o;
        columnas_de<1>(arriba, medio, abajo, paso, x, fin_vector, angulo_escala, &o);
        _mm256_store_ps(g0, o.g0);
        _mm256_store_ps(g1, o.g1);
        _mm256_store_si256(reinterpret_cast<__m256i*>(b0), o.b0);
        _mm256_store_si256(reinterpret_cast<__m256i*>(b1), o.b1);
        const int n = std::min(8, ancho - x);
        for (int l = 0; l < n; ++l) {
            const int i = qp > 0 ? ((x + l) % 8) * qp + (x + l) / 8 : donde[x + l];
            a0[i] = g0[l];
            a1[i] = g1[l];
            h0[i] = b0[l];
            h1[i] = b1[l];
        }
    }
}

}  // namespace

void Gradiente::fila(int y, const int* donde, float* a0, float* a1, std::int32_t* h0, std::int32_t* h1) {
    const float* arriba = plano(y - 1);
    const float* abajo = plano(y + 1);
    const float* medio = plano(y);
    fila_avx2(arriba, medio, abajo, paso_, ancho_, static_cast<float>(9 / CV_PI), donde, 0, a0, a1, h0, h1);
}

void Gradiente::fila_en_fases(int y, int qp, float* a0, float* a1, std::int32_t* h0, std::int32_t* h1) {
    const float* arriba = plano(y - 1);
    const float* abajo = plano(y + 1);
    const float* medio = plano(y);
    fila_avx2(arriba, medio, abajo, paso_, ancho_, static_cast<float>(9 / CV_PI), nullptr, qp, a0, a1, h0, h1);
}

}  // namespace vion::detector
