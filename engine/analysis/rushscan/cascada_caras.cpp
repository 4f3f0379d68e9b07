// The face search, with the same scales, images and float/double operations in the same order as OpenCV's.
#include "analysis/rushscan/cascada_caras.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <cstdint>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "core/pesos_lineales.h"
#include "core/plataforma.h"

// The vector helpers below are all inlined into their callers, so no vector crosses a call: the ABI note on
// passing wide vectors does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace vion::rushscan {

namespace {

// A window left out before any stage: too flat to normalise.
constexpr int kPlana = -1000;

// Windows of a row scored side by side: one lane each, so the width changes nothing in the result.
constexpr int L = 8;

typedef std::int32_t v8i __attribute__((vector_size(32), aligned(4), may_alias));
typedef std::uint32_t v8u __attribute__((vector_size(32), aligned(4), may_alias));
typedef float v8f __attribute__((vector_size(32)));
typedef double v8d __attribute__((vector_size(64)));
typedef std::int64_t v8l __attribute__((vector_size(64)));

// The window's offsets in the integral images of one search (all scales share one row stride): four corners of
// each of a feature's three rectangles, and of the normalising rectangle.
struct ToconEntero {
    float umbral = 0, izq = 0, der = 0;
    int primera = 0, n = 0;  // its feature's corners in the plan's lists
};

struct Plan {
    std::uint64_t cascada = 0;
    int paso_fila = 0;
    std::vector<int> desp;  // 12 a feature
    int norma[4] = {0, 0, 0, 0};
    double area = 0;
    // The integer form, when the cascade has it: each stump with its feature's distinct corners (offsets in the
    // integral images, and in their rows split into even and odd columns) and their integer weights.
    std::vector<ToconEntero> tocones;
    std::vector<int> esquinas, esquinas_partidas, pesos;
    int norma_partida[4] = {0, 0, 0, 0};
};

// Windows a row hands on to be scored from one stage on.
struct Cola {
    std::vector<int> desp;
    std::vector<float> factor;
};

template <int PASO>
inline __attribute__((always_inline)) v8u cargar(const std::int32_t* p) {
    if constexpr (PASO == 1) {
        v8u v;
        std::memcpy(&v, p, sizeof v);
        return v;
    } else {
        v8u a, b;
        std::memcpy(&a, p, sizeof a);
        std::memcpy(&b, p + L, sizeof b);
        return __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14);
    }
}

// p0 - p1 - p2 + p3 in wrapping 32-bit arithmetic, as OpenCV's int sums (the squares' sums do wrap).
template <int PASO>
inline __attribute__((always_inline)) v8u esquinas(const std::int32_t* base, const int* d) {
    return cargar<PASO>(base + d[0]) - cargar<PASO>(base + d[1]) - cargar<PASO>(base + d[2]) +
           cargar<PASO>(base + d[3]);
}

inline __attribute__((always_inline)) v8d raiz(v8d x) {
    double t[L];
    std::memcpy(t, &x, sizeof t);
    for (int k = 0; k < L; k += 2) _mm_storeu_pd(t + k, _mm_sqrt_pd(_mm_loadu_pd(t + k)));
    std::memcpy(&x, t, sizeof t);
    return x;
}

// One feature's value for a window: OpenCV's float sum of weighted rectangle sums, times the window's factor.
inline __attribute__((always_inline)) float rasgo_uno(const CascadaCaras::Rasgo& r, const int* d,
                                                      const std::int32_t* s, float factor) {
    auto suma = [&](const int* e) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(s[e[0]]) - static_cast<std::uint32_t>(s[e[1]]) -
                                         static_cast<std::uint32_t>(s[e[2]]) + static_cast<std::uint32_t>(s[e[3]]));
    };
    float ret = r.peso[0] * static_cast<float>(suma(d)) + r.peso[1] * static_cast<float>(suma(d + 4));
    if (r.peso[2] != 0.0f) ret += r.peso[2] * static_cast<float>(suma(d + 8));
    return ret * factor;
}

// The stages from `desde` on for one window: 1 when it passes them all.
int resto(const std::vector<CascadaCaras::Etapa>& etapas, const std::vector<CascadaCaras::Tocon>& tocones,
          const std::vector<CascadaCaras::Rasgo>& rasgos, const Plan& plan, const std::int32_t* s, float factor,
          int desde, double& suma) {
    const int n = static_cast<int>(etapas.size());
    for (int si = desde; si < n; ++si) {
        const CascadaCaras::Etapa& e = etapas[si];
        double tmp = 0;
        const CascadaCaras::Tocon* t = tocones.data() + e.primero;
        for (int i = 0; i < e.n; ++i) {
            const double valor = rasgo_uno(rasgos[t[i].rasgo], plan.desp.data() + 12 * t[i].rasgo, s, factor);
            tmp += valor < t[i].umbral ? t[i].izq : t[i].der;
        }
        suma = tmp;
        if (tmp < e.umbral) return -si;
    }
    return 1;
}

// Eight windows of a row (every PASO-th column from `s`): each window's variance factor, and where it stands
// after the first `k` stages: kPlana (flat window), 0 (stopped at the first stage, so OpenCV skips the next
// window), -si (stopped at stage si), or `k` (still in); and the sum of the last stage it was scored on.
template <int PASO>
inline __attribute__((always_inline)) void ocho_cuerpo(const std::vector<CascadaCaras::Etapa>& etapas,
                                                       const std::vector<CascadaCaras::Tocon>& tocones,
                                                       const std::vector<CascadaCaras::Rasgo>& rasgos,
                                                       const Plan& plan, int k, const std::int32_t* s,
                                                       const std::int32_t* q, float* factores, int* estados,
                                                       double* sumas) {
    const v8i suma = (v8i)esquinas<PASO>(s, plan.norma);
    const v8u cuadrados = esquinas<PASO>(q, plan.norma);
    const v8d ds = __builtin_convertvector(suma, v8d);
    const v8d dq = __builtin_convertvector(cuadrados, v8d);
    const v8d area = plan.area - v8d{};
    const v8d nf = area * dq - ds * ds;
    const v8l positivo = nf > 0.0;
    const v8d raices = raiz(positivo ? nf : 1.0 - v8d{});
    const v8f inv = __builtin_convertvector(1.0 / raices, v8f);
    const v8i pos_i = __builtin_convertvector(positivo, v8i);
    const v8f factor = pos_i ? inv : 1.0f - v8f{};
    const v8l plano = area * __builtin_convertvector(factor, v8d) < 0.1;
    v8i vivo = pos_i & __builtin_convertvector(plano, v8i);
    v8i estado = vivo ? k - v8i{} : kPlana - v8i{};
    v8d ultima = 0.0 - v8d{};
    for (int si = 0; si < k; ++si) {
        bool alguno = false;
        for (int j = 0; j < L; ++j) alguno |= vivo[j] != 0;
        if (!alguno) break;
        const CascadaCaras::Etapa& e = etapas[si];
        const CascadaCaras::Tocon* t = tocones.data() + e.primero;
        v8d tmp = 0.0 - v8d{};
        for (int i = 0; i < e.n; ++i) {
            const CascadaCaras::Rasgo& r = rasgos[t[i].rasgo];
            const int* d = plan.desp.data() + 12 * t[i].rasgo;
            v8f ret = r.peso[0] * __builtin_convertvector((v8i)esquinas<PASO>(s, d), v8f) +
                      r.peso[1] * __builtin_convertvector((v8i)esquinas<PASO>(s, d + 4), v8f);
            if (r.peso[2] != 0.0f) ret = ret + r.peso[2] * __builtin_convertvector((v8i)esquinas<PASO>(s, d + 8), v8f);
            const v8f valor = ret * factor;
            const v8f hoja = valor < t[i].umbral ? t[i].izq - v8f{} : t[i].der - v8f{};
            tmp = tmp + __builtin_convertvector(hoja, v8d);
        }
        const v8i cae = __builtin_convertvector(tmp < static_cast<double>(e.umbral), v8i) & vivo;
        estado = cae ? (si == 0 ? 0 : -si) - v8i{} : estado;
        ultima = __builtin_convertvector(vivo, v8l) ? tmp : ultima;
        vivo = vivo & ~cae;
    }
    std::memcpy(factores, &factor, sizeof factor);
    for (int j = 0; j < L; ++j) estados[j] = estado[j];
    std::memcpy(sumas, &ultima, sizeof ultima);
}

#define VION_OCHO_ARGS                                                                                              \
    const std::vector<CascadaCaras::Etapa>&e, const std::vector<CascadaCaras::Tocon>&t,                          \
        const std::vector<CascadaCaras::Rasgo>&r, const Plan &p, int k, const std::int32_t *s, const std::int32_t *q, \
        float *f, int *est, double *su

template <int PASO>
__attribute__((target("avx2"))) void ocho_avx2(VION_OCHO_ARGS) {
    ocho_cuerpo<PASO>(e, t, r, p, k, s, q, f, est, su);
}
template <int PASO>
void ocho_sse2(VION_OCHO_ARGS) {
    ocho_cuerpo<PASO>(e, t, r, p, k, s, q, f, est, su);
}
#undef VION_OCHO_ARGS

// One rectangle's sum for eight windows at `base` (offsets in the integral image), as a float each.
__attribute__((target("avx2"), always_inline)) inline __m256 rect_avx2(const std::int32_t* s, const int* c,
                                                                       __m256i base) {
    const __m256i a = _mm256_i32gather_epi32(s + c[0], base, 4);
    const __m256i b = _mm256_i32gather_epi32(s + c[1], base, 4);
    const __m256i cc = _mm256_i32gather_epi32(s + c[2], base, 4);
    const __m256i dd = _mm256_i32gather_epi32(s + c[3], base, 4);
    return _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_sub_epi32(_mm256_sub_epi32(a, b), cc), dd));
}

// The stages from `desde` on for the windows still in, eight at a time with gathered integral-image reads, each
// lane doing the scalar operations of `resto` in its order; the windows that pass every stage stay in `desp_v` and
// `factores` (in their order), and their number is returned. Both arrays have room for eight more entries.
__attribute__((target("avx2"))) int seguir_avx2(const std::vector<CascadaCaras::Etapa>& etapas,
                                                const std::vector<CascadaCaras::Tocon>& tocones,
                                                const std::vector<CascadaCaras::Rasgo>& rasgos, const Plan& plan,
                                                const std::int32_t* s, int desde, int* desp_v, float* factores,
                                                int n, std::vector<std::pair<int, double>>* registro) {
    const int ne = static_cast<int>(etapas.size());
    for (int si = desde; si < ne && n > 0; ++si) {
        for (int j = n; j < n + L; ++j) {
            desp_v[j] = desp_v[0];
            factores[j] = factores[0];
        }
        const CascadaCaras::Etapa& e = etapas[si];
        const CascadaCaras::Tocon* t = tocones.data() + e.primero;
        const __m256d umbral_etapa = _mm256_set1_pd(static_cast<double>(e.umbral));
        int m = 0;
        for (int g = 0; g < n; g += L) {
            const __m256i base = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(desp_v + g));
            const __m256 factor = _mm256_loadu_ps(factores + g);
            __m256d bajo = _mm256_setzero_pd(), alto = _mm256_setzero_pd();
            for (int i = 0; i < e.n; ++i) {
                const CascadaCaras::Rasgo& r = rasgos[t[i].rasgo];
                const int* d = plan.desp.data() + 12 * t[i].rasgo;
                __m256 ret = _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(r.peso[0]), rect_avx2(s, d, base)),
                                           _mm256_mul_ps(_mm256_set1_ps(r.peso[1]), rect_avx2(s, d + 4, base)));
                if (r.peso[2] != 0.0f) ret = _mm256_add_ps(ret, _mm256_mul_ps(_mm256_set1_ps(r.peso[2]), rect_avx2(s, d + 8, base)));
                const __m256 valor = _mm256_mul_ps(ret, factor);
                const __m256 menor = _mm256_cmp_ps(valor, _mm256_set1_ps(t[i].umbral), _CMP_LT_OQ);
                const __m256 hoja = _mm256_blendv_ps(_mm256_set1_ps(t[i].der), _mm256_set1_ps(t[i].izq), menor);
                bajo = _mm256_add_pd(bajo, _mm256_cvtps_pd(_mm256_castps256_ps128(hoja)));
                alto = _mm256_add_pd(alto, _mm256_cvtps_pd(_mm256_extractf128_ps(hoja, 1)));
            }
            const int caen = _mm256_movemask_pd(_mm256_cmp_pd(bajo, umbral_etapa, _CMP_LT_OQ)) |
                             (_mm256_movemask_pd(_mm256_cmp_pd(alto, umbral_etapa, _CMP_LT_OQ)) << 4);
            const int lanes = std::min(L, n - g);
            int vg[L];
            float fg[L];
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(vg), base);
            _mm256_storeu_ps(fg, factor);
            if (registro) {
                double sg[L];
                _mm256_storeu_pd(sg, bajo);
                _mm256_storeu_pd(sg + 4, alto);
                for (int j = 0; j < lanes; ++j) {
                    if ((caen & (1 << j)) || si + 1 == ne) registro->emplace_back(vg[j], sg[j]);
                }
            }
            for (int j = 0; j < lanes; ++j) {
                if (caen & (1 << j)) continue;
                desp_v[m] = vg[j];
                factores[m] = fg[j];
                ++m;
            }
        }
        n = m;
    }
    return n;
}

// ---- The integer form with AVX2: rows of windows side by side, then the few left lane by lane.

// Running sums of eight values after `antes` (the running total so far, in every lane), which becomes the new one.
// 32-bit wrapping adds, as the scalar sums.
__attribute__((target("avx2"), always_inline)) inline __m256i prefijo8(__m256i x, __m256i& antes) {
    x = _mm256_add_epi32(x, _mm256_slli_si256(x, 4));
    x = _mm256_add_epi32(x, _mm256_slli_si256(x, 8));
    const __m256i mitad_baja = _mm256_permutevar8x32_epi32(x, _mm256_set1_epi32(3));
    x = _mm256_add_epi32(x, _mm256_blend_epi32(_mm256_setzero_si256(), mitad_baja, 0xF0));
    x = _mm256_add_epi32(x, antes);
    antes = _mm256_permutevar8x32_epi32(x, _mm256_set1_epi32(7));
    return x;
}

// The integral images of an 8-bit picture `w` x `h`, a row and a column of zeros first: at row stride `paso`, or
// (`partida`) with each row split into its even columns and, from paso / 2 on, its odd ones, so that eight windows
// two columns apart read each corner with one load. The values are those of OpenCV's integral: integer sums, the
// squares' wrapping at 32 bits as its int sums do (only their differences over a window are read).
__attribute__((target("avx2"))) void integrar(const std::uint8_t* img, std::size_t paso_img, int w, int h,
                                              bool partida, int paso, std::int32_t* suma, std::int32_t* cuad) {
    const int cols = w + 1;
    const int mitad = paso / 2;
    // A row's positions in the layout: [0, n0) and, split, [paso / 2, paso / 2 + n1).
    const int n0 = partida ? (cols + 1) / 2 : cols, n1 = partida ? cols / 2 : 0;
    auto* su = reinterpret_cast<std::uint32_t*>(suma);
    auto* cu = reinterpret_cast<std::uint32_t*>(cuad);
    std::fill(su, su + n0, 0u);
    std::fill(cu, cu + n0, 0u);
    std::fill(su + mitad, su + mitad + n1, 0u);
    std::fill(cu + mitad, cu + mitad + n1, 0u);
    auto cargar = [](const std::uint32_t* p) __attribute__((target("avx2"), always_inline)) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    };
    auto guardar = [](std::uint32_t* p, __m256i v) __attribute__((target("avx2"), always_inline)) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
    };
    auto pixeles = [](const std::uint8_t* p) __attribute__((target("avx2"), always_inline)) {
        return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    };
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* px = img + y * paso_img;
        const std::uint32_t* as = su + static_cast<std::size_t>(y) * paso;
        const std::uint32_t* aq = cu + static_cast<std::size_t>(y) * paso;
        std::uint32_t* ds = su + static_cast<std::size_t>(y + 1) * paso;
        std::uint32_t* dq = cu + static_cast<std::size_t>(y + 1) * paso;
        __m256i ts = _mm256_setzero_si256(), tq = _mm256_setzero_si256();
        int x = 0;
        ds[0] = dq[0] = 0;
        if (partida) {
            // Column 2k + 1 (odd) ends with pixel 2k, column 2k + 2 (even) with pixel 2k + 1: of sixteen running
            // sums from an even pixel, the even ones go to the odd columns, the odd ones to the even columns.
            auto partir = [](__m256i a, __m256i b, __m256i& pares, __m256i& impares)
                __attribute__((target("avx2"), always_inline)) {
                const __m256 fa = _mm256_castsi256_ps(a), fb = _mm256_castsi256_ps(b);
                const __m256d p = _mm256_castps_pd(_mm256_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0)));
                const __m256d q = _mm256_castps_pd(_mm256_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1)));
                pares = _mm256_castpd_si256(_mm256_permute4x64_pd(p, _MM_SHUFFLE(3, 1, 2, 0)));
                impares = _mm256_castpd_si256(_mm256_permute4x64_pd(q, _MM_SHUFFLE(3, 1, 2, 0)));
            };
            for (; x + 16 <= w; x += 16) {
                const __m256i v0 = pixeles(px + x), v1 = pixeles(px + x + 8);
                const __m256i s0 = prefijo8(v0, ts), s1 = prefijo8(v1, ts);
                const __m256i q0 = prefijo8(_mm256_mullo_epi32(v0, v0), tq), q1 = prefijo8(_mm256_mullo_epi32(v1, v1), tq);
                __m256i sp, si, qp, qi;
                partir(s0, s1, sp, si);
                partir(q0, q1, qp, qi);
                const int o = mitad + x / 2, e = x / 2 + 1;
                guardar(ds + o, _mm256_add_epi32(cargar(as + o), sp));
                guardar(dq + o, _mm256_add_epi32(cargar(aq + o), qp));
                guardar(ds + e, _mm256_add_epi32(cargar(as + e), si));
                guardar(dq + e, _mm256_add_epi32(cargar(aq + e), qi));
            }
            std::uint32_t s = static_cast<std::uint32_t>(_mm256_cvtsi256_si32(ts));
            std::uint32_t q = static_cast<std::uint32_t>(_mm256_cvtsi256_si32(tq));
            for (; x < w; ++x) {
                const std::uint32_t a = px[x];
                s += a;
                q += a * a;
                const int c = x + 1;
                const int k = c % 2 ? mitad + c / 2 : c / 2;
                ds[k] = as[k] + s;
                dq[k] = aq[k] + q;
            }
        } else {
            for (; x + 8 <= w; x += 8) {
                const __m256i v = pixeles(px + x);
                const __m256i s = prefijo8(v, ts), q = prefijo8(_mm256_mullo_epi32(v, v), tq);
                guardar(ds + x + 1, _mm256_add_epi32(cargar(as + x + 1), s));
                guardar(dq + x + 1, _mm256_add_epi32(cargar(aq + x + 1), q));
            }
            std::uint32_t s = static_cast<std::uint32_t>(_mm256_cvtsi256_si32(ts));
            std::uint32_t q = static_cast<std::uint32_t>(_mm256_cvtsi256_si32(tq));
            for (; x < w; ++x) {
                const std::uint32_t a = px[x];
                s += a;
                q += a * a;
                ds[x + 1] = as[x + 1] + s;
                dq[x + 1] = aq[x + 1] + q;
            }
        }
    }
}

// Eight windows' values at one corner.
__attribute__((target("avx2"), always_inline)) inline __m256i leer8(const std::int32_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Unsigned 32-bit to double, exact.
__attribute__((target("avx2"), always_inline)) inline __m256d sin_signo_pd(__m128i x) {
    return _mm256_add_pd(_mm256_cvtepi32_pd(_mm_xor_si128(x, _mm_set1_epi32(INT32_MIN))),
                         _mm256_set1_pd(2147483648.0));
}

// One stage's stumps for eight windows whose corner values `valores` gives: the stage's sum in two halves of
// four, each lane in OpenCV's order (the feature's exact integer sum as a float, times the window's factor, the
// leaf added in double).
template <typename Valores>
__attribute__((target("avx2"), always_inline)) inline int etapa8(const Plan& p, const int* esq,
                                                                 const CascadaCaras::Etapa& e, const Valores& valores,
                                                                 __m256 factor, __m256d& bajo, __m256d& alto) {
    bajo = _mm256_setzero_pd();
    alto = _mm256_setzero_pd();
    const ToconEntero* t = p.tocones.data() + e.primero;
    for (int i = 0; i < e.n; ++i) {
        const int* o = esq + t[i].primera;
        const int* w = p.pesos.data() + t[i].primera;
        __m256i suma = _mm256_mullo_epi32(valores(o[0]), _mm256_set1_epi32(w[0]));
        for (int j = 1; j < t[i].n; ++j) {
            suma = _mm256_add_epi32(suma, _mm256_mullo_epi32(valores(o[j]), _mm256_set1_epi32(w[j])));
        }
        const __m256 valor = _mm256_mul_ps(_mm256_cvtepi32_ps(suma), factor);
        const __m256 menor = _mm256_cmp_ps(valor, _mm256_set1_ps(t[i].umbral), _CMP_LT_OQ);
        const __m256 hoja = _mm256_blendv_ps(_mm256_set1_ps(t[i].der), _mm256_set1_ps(t[i].izq), menor);
        bajo = _mm256_add_pd(bajo, _mm256_cvtps_pd(_mm256_castps256_ps128(hoja)));
        alto = _mm256_add_pd(alto, _mm256_cvtps_pd(_mm256_extractf128_ps(hoja, 1)));
    }
    const __m256d umbral = _mm256_set1_pd(static_cast<double>(e.umbral));
    return _mm256_movemask_pd(_mm256_cmp_pd(bajo, umbral, _CMP_LT_OQ)) |
           (_mm256_movemask_pd(_mm256_cmp_pd(alto, umbral, _CMP_LT_OQ)) << 4);
}

// One stage's stumps for sixteen windows, two runs of eight read at the same offsets `o` and `o + 8`: the same
// operations per lane as etapa8, with each stump's offsets and weights read once for both.
__attribute__((target("avx2"), always_inline)) inline int etapa16(const Plan& p, const int* esq,
                                                                  const CascadaCaras::Etapa& e, const std::int32_t* s,
                                                                  const __m256* factor, __m256d* sumas) {
    for (int k = 0; k < 4; ++k) sumas[k] = _mm256_setzero_pd();
    const ToconEntero* t = p.tocones.data() + e.primero;
    for (int i = 0; i < e.n; ++i) {
        const int* o = esq + t[i].primera;
        const int* w = p.pesos.data() + t[i].primera;
        __m256i peso = _mm256_set1_epi32(w[0]);
        __m256i s0 = _mm256_mullo_epi32(leer8(s + o[0]), peso);
        __m256i s1 = _mm256_mullo_epi32(leer8(s + L + o[0]), peso);
        for (int j = 1; j < t[i].n; ++j) {
            peso = _mm256_set1_epi32(w[j]);
            s0 = _mm256_add_epi32(s0, _mm256_mullo_epi32(leer8(s + o[j]), peso));
            s1 = _mm256_add_epi32(s1, _mm256_mullo_epi32(leer8(s + L + o[j]), peso));
        }
        const __m256 umbral = _mm256_set1_ps(t[i].umbral), izq = _mm256_set1_ps(t[i].izq),
                     der = _mm256_set1_ps(t[i].der);
        const __m256i su[2] = {s0, s1};
        for (int b = 0; b < 2; ++b) {
            const __m256 valor = _mm256_mul_ps(_mm256_cvtepi32_ps(su[b]), factor[b]);
            const __m256 hoja = _mm256_blendv_ps(der, izq, _mm256_cmp_ps(valor, umbral, _CMP_LT_OQ));
            sumas[2 * b] = _mm256_add_pd(sumas[2 * b], _mm256_cvtps_pd(_mm256_castps256_ps128(hoja)));
            sumas[2 * b + 1] = _mm256_add_pd(sumas[2 * b + 1], _mm256_cvtps_pd(_mm256_extractf128_ps(hoja, 1)));
        }
    }
    const __m256d umbral = _mm256_set1_pd(static_cast<double>(e.umbral));
    int cae = 0;
    for (int k = 0; k < 4; ++k) cae |= _mm256_movemask_pd(_mm256_cmp_pd(sumas[k], umbral, _CMP_LT_OQ)) << (4 * k);
    return cae;
}

// The normalising factor of eight windows (`s`, `q`: their sums and squares), and which of them are scored.
__attribute__((target("avx2"), always_inline)) inline __m256 normas8(const Plan& p, const int* norma,
                                                                     const std::int32_t* s, const std::int32_t* q,
                                                                     int& vivas) {
    const __m256i suma = _mm256_add_epi32(
        _mm256_sub_epi32(_mm256_sub_epi32(leer8(s + norma[0]), leer8(s + norma[1])), leer8(s + norma[2])),
        leer8(s + norma[3]));
    const __m256i cuad = _mm256_add_epi32(
        _mm256_sub_epi32(_mm256_sub_epi32(leer8(q + norma[0]), leer8(q + norma[1])), leer8(q + norma[2])),
        leer8(q + norma[3]));
    // OpenCV's normalising factor: area * squares - sum^2 in double, its square root, one over it as a float.
    const __m256d area = _mm256_set1_pd(p.area);
    __m128 f[2];
    int pos = 0, nitida = 0;
    for (int h = 0; h < 2; ++h) {
        const __m128i sh = h ? _mm256_extracti128_si256(suma, 1) : _mm256_castsi256_si128(suma);
        const __m128i qh = h ? _mm256_extracti128_si256(cuad, 1) : _mm256_castsi256_si128(cuad);
        const __m256d ds = _mm256_cvtepi32_pd(sh);
        const __m256d nf = _mm256_sub_pd(_mm256_mul_pd(area, sin_signo_pd(qh)), _mm256_mul_pd(ds, ds));
        const __m256d positivo = _mm256_cmp_pd(nf, _mm256_setzero_pd(), _CMP_GT_OQ);
        const __m256d d =
            _mm256_div_pd(_mm256_set1_pd(1.0), _mm256_sqrt_pd(_mm256_blendv_pd(_mm256_set1_pd(1.0), nf, positivo)));
        f[h] = _mm_blendv_ps(_mm_set1_ps(1.0f), _mm256_cvtpd_ps(d), _mm256_cvtpd_ps(positivo));
        const __m256d plano =
            _mm256_cmp_pd(_mm256_mul_pd(area, _mm256_cvtps_pd(f[h])), _mm256_set1_pd(0.1), _CMP_LT_OQ);
        pos |= _mm256_movemask_pd(positivo) << (4 * h);
        nitida |= _mm256_movemask_pd(plano) << (4 * h);
    }
    vivas = pos & nitida;
    return _mm256_insertf128_ps(_mm256_castps128_ps256(f[0]), f[1], 1);
}

// Sixteen neighbouring windows of a row, as far as they go together.
struct Bloque {
    int visitadas = 0;  // lanes the row's walk scores: not skipped after a neighbour stopped at the first stage
    int planas = 0;     // of those, the ones too flat to score
    int siguen = 0;     // of those, the ones still in before stage `etapa` (all stages done when it is the count)
    int etapa = 0;
    alignas(32) float factor[2 * L];
    alignas(32) double suma[2 * L];  // the sum of the last stage scored
};

// Windows still in after the first stages go on side by side while more than this many of the sixteen are in.
constexpr int kJuntas = 3;

// `s` and `q` are the row's sums and squares at the first window, in the layout `esq` and `norma` are offsets in
// (every other column: the split rows). `salta` carries the walk from the block before: its last window stopped at
// the first stage. A stage with windows in only one run of eight scores that run alone.
__attribute__((target("avx2"))) void bloque_avx2(const Plan& p, const std::vector<CascadaCaras::Etapa>& etapas,
                                                 const int* esq, const int* norma, const std::int32_t* s,
                                                 const std::int32_t* q, int validas, bool& salta, Bloque& r) {
    __m256 factor[2];
    int v0 = 0, v1 = 0;
    factor[0] = normas8(p, norma, s, q, v0);
    factor[1] = normas8(p, norma, s + L, q + L, v1);
    int vivas = (v0 | v1 << L) & validas;
    _mm256_store_ps(r.factor, factor[0]);
    _mm256_store_ps(r.factor + L, factor[1]);
    const int n = static_cast<int>(etapas.size());
    __m256d ultima[4] = {_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd()};
    // The stage's sums into the last sums of the lanes in `en`.
    auto guardar = [&](int en, const __m256d* sumas) __attribute__((target("avx2"), always_inline)) {
        const __m256i bits = _mm256_setr_epi64x(1, 2, 4, 8);
        for (int k = 0; k < 4; ++k) {
            const __m256i m = _mm256_set1_epi64x((en >> (4 * k)) & 0xf);
            const __m256i sel = _mm256_cmpeq_epi64(_mm256_and_si256(m, bits), bits);
            ultima[k] = _mm256_blendv_pd(ultima[k], sumas[k], _mm256_castsi256_pd(sel));
        }
    };
    // One stage for the lanes in `en`: both runs, or the one run they are in.
    auto etapa = [&](int si, int en) __attribute__((target("avx2"), always_inline)) {
        __m256d sumas[4];
        int cae;
        if ((en & 0xff) && (en >> L)) {
            cae = etapa16(p, esq, etapas[si], s, factor, sumas);
        } else {
            const int b = (en & 0xff) ? 0 : 1;
            const std::int32_t* sb = s + b * L;
            auto valores = [sb](int o) __attribute__((target("avx2"), always_inline)) { return leer8(sb + o); };
            sumas[2 * (1 - b)] = sumas[2 * (1 - b) + 1] = _mm256_setzero_pd();
            cae = etapa8(p, esq, etapas[si], valores, factor[b], sumas[2 * b], sumas[2 * b + 1]) << (b * L);
        }
        guardar(en, sumas);
        return cae & en;
    };
    int cae0 = 0;
    int si = 0;
    if (vivas) cae0 = etapa(0, vivas);
    // OpenCV's walk along the row: a window that stops at the first stage makes it skip the next one.
    int visitadas = 0;
    for (int j = 0; j < 2 * L; ++j) {
        if (!(validas >> j & 1)) break;
        if (!salta) visitadas |= 1 << j;
        salta = !salta && (cae0 >> j & 1);
    }
    r.visitadas = visitadas;
    r.planas = visitadas & ~vivas;
    vivas &= visitadas & ~cae0;
    for (si = 1; si < n && vivas; ++si) {
        if (__builtin_popcount(static_cast<unsigned>(vivas)) <= kJuntas) break;
        vivas &= ~etapa(si, vivas);
    }
    r.siguen = vivas;
    r.etapa = si;
    for (int k = 0; k < 4; ++k) _mm256_store_pd(r.suma + 4 * k, ultima[k]);
}

// The stages from the one each window was handed on at, for the windows the rows handed on (`cola[si]`: those
// going on from stage si), eight at a time with their corners read lane by lane. Those that pass every stage are
// left in `desp_v` (offsets in the integral images' layout `esq` is in); `registro`, when given, gets each window's
// last stage sum.
__attribute__((target("avx2"))) void seguir_entero(const Plan& p, const std::vector<CascadaCaras::Etapa>& etapas,
                                                   const int* esq, const std::int32_t* s, std::vector<Cola>& colas,
                                                   std::vector<int>& desp_v, std::vector<float>& factores,
                                                   std::vector<std::pair<int, double>>* registro) {
    const int ne = static_cast<int>(etapas.size());
    desp_v.clear();
    factores.clear();
    int n = 0;
    for (int si = 1; si < ne; ++si) {
        Cola& c = colas[si];
        desp_v.resize(n);
        factores.resize(n);
        desp_v.insert(desp_v.end(), c.desp.begin(), c.desp.end());
        factores.insert(factores.end(), c.factor.begin(), c.factor.end());
        c.desp.clear();
        c.factor.clear();
        n = static_cast<int>(desp_v.size());
        if (n == 0) continue;
        desp_v.resize(n + L, desp_v[0]);
        factores.resize(n + L, factores[0]);
        const CascadaCaras::Etapa& e = etapas[si];
        int m = 0;
        for (int g = 0; g < n; g += L) {
            const int* d = desp_v.data() + g;
            const std::int32_t *p0 = s + d[0], *p1 = s + d[1], *p2 = s + d[2], *p3 = s + d[3];
            const std::int32_t *p4 = s + d[4], *p5 = s + d[5], *p6 = s + d[6], *p7 = s + d[7];
            auto valores = [&](int o) __attribute__((target("avx2"), always_inline)) {
                return _mm256_setr_epi32(p0[o], p1[o], p2[o], p3[o], p4[o], p5[o], p6[o], p7[o]);
            };
            const __m256 factor = _mm256_loadu_ps(factores.data() + g);
            __m256d bajo, alto;
            const int caen = etapa8(p, esq, e, valores, factor, bajo, alto);
            const int lanes = std::min(L, n - g);
            if (registro) {
                double sg[L];
                _mm256_storeu_pd(sg, bajo);
                _mm256_storeu_pd(sg + 4, alto);
                for (int j = 0; j < lanes; ++j) {
                    if ((caen & (1 << j)) || si + 1 == ne) registro->emplace_back(d[j], sg[j]);
                }
            }
            for (int j = 0; j < lanes; ++j) {
                if (caen & (1 << j)) continue;
                desp_v[m] = desp_v[g + j];
                factores[m] = factores[g + j];
                ++m;
            }
        }
        n = m;
    }
    desp_v.resize(n);
    factores.resize(n);
}
// OpenCV's INTER_LINEAR_EXACT resize of an 8-bit grey picture, for the sizes the search asks for (the tables of
// offsets and 8.8 fixed-point weights depend on the sizes alone, so a thread keeps them from one picture to the
// next). Each output pixel: the two source pixels of its column weighted (m0 p0 + m1 p1, 8 fraction bits) in its
// two source rows, those two weighted again and rounded off 16 fraction bits; past the source's first or last
// row or column the nearest one is taken whole, a row of those rounded off 8 bits.
struct Tabla {
    int origen = -1, destino = -1;
    std::vector<int> desp;
    std::vector<std::uint16_t> p0, p1;
    std::vector<std::int16_t> pares;  // p0, p1 of each pixel side by side
    int min = 0, max = 0;
};

void tabla_lineal(int origen, int destino, Tabla& t) {
    t.origen = origen;
    t.destino = destino;
    t.desp.assign(destino, 0);
    t.p0.assign(destino, 0);
    t.p1.assign(destino, 0);
    t.min = 0;
    t.max = destino;
    for (int v = 0; v < destino; ++v) {
        const lineal::Peso p = lineal::peso(origen, destino, v);
        if (p.lado == lineal::Peso::Lado::dentro) {
            t.desp[v] = p.i;
            t.p1[v] = static_cast<std::uint16_t>(p.w1);
            t.p0[v] = p.w1 < 256 ? static_cast<std::uint16_t>(256 - p.w1) : 0;
        } else if (p.lado == lineal::Peso::Lado::despues) {
            t.desp[v] = origen - 1;
            t.max = std::min(t.max, v);
        } else {
            t.min = std::max(t.min, v + 1);
        }
    }
    t.pares.resize(2 * static_cast<std::size_t>(destino));
    for (int v = 0; v < destino; ++v) {
        t.pares[2 * v] = static_cast<std::int16_t>(t.p0[v]);
        t.pares[2 * v + 1] = static_cast<std::int16_t>(t.p1[v]);
    }
}

// The tables of one size to another, made once per thread (a deque: those handed out stay where they are).
const Tabla& tabla_de(std::deque<Tabla>& tablas, int origen, int destino) {
    for (const Tabla& t : tablas) {
        if (t.origen == origen && t.destino == destino) return t;
    }
    tablas.emplace_back();
    tabla_lineal(origen, destino, tablas.back());
    return tablas.back();
}

struct Reduccion {
    std::deque<Tabla> tablas;
    std::vector<std::uint16_t> filas[2];
    int fila_de[2] = {-1, -1};
};

__attribute__((target("avx2"))) void linea(const std::uint8_t* p, const Tabla& t, std::uint16_t* h) {
    const int n = t.destino;
    int i = 0;
    for (; i < t.min; ++i) h[i] = static_cast<std::uint16_t>(p[0] << 8);
    // Eight pixels at a time: each one's two source pixels read as a pair, widened, and weighted by madd (the
    // weights are at most 256, the products' sum at most 65280, as the scalar sum).
    for (; i + L <= t.max; i += L) {
        const int* d = t.desp.data() + i;
        auto par = [&](int k) {
            std::uint16_t x;
            std::memcpy(&x, p + d[k], 2);
            return static_cast<int>(x);
        };
        __m128i v = _mm_cvtsi32_si128(par(0));
        v = _mm_insert_epi16(v, par(1), 1);
        v = _mm_insert_epi16(v, par(2), 2);
        v = _mm_insert_epi16(v, par(3), 3);
        v = _mm_insert_epi16(v, par(4), 4);
        v = _mm_insert_epi16(v, par(5), 5);
        v = _mm_insert_epi16(v, par(6), 6);
        v = _mm_insert_epi16(v, par(7), 7);
        const __m256i x = _mm256_cvtepu8_epi16(v);
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.pares.data() + 2 * i));
        const __m256i r = _mm256_madd_epi16(x, w);
        const __m256i u = _mm256_permute4x64_epi64(_mm256_packus_epi32(r, r), _MM_SHUFFLE(3, 1, 2, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(h + i), _mm256_castsi256_si128(u));
    }
    for (; i < t.max; ++i) {
        const std::uint8_t* q = p + t.desp[i];
        h[i] = static_cast<std::uint16_t>(t.p0[i] * q[0] + t.p1[i] * q[1]);
    }
    if (i < n) {
        const auto ultimo = static_cast<std::uint16_t>(p[t.desp[n - 1]] << 8);
        for (; i < n; ++i) h[i] = ultimo;
    }
}

__attribute__((target("avx2"))) void mezclar(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t wa,
                                             std::uint16_t wb, std::uint8_t* d, int n) {
    int i = 0;
    const __m256i wa32 = _mm256_set1_epi32(wa), wb32 = _mm256_set1_epi32(wb);
    const __m256i medio = _mm256_set1_epi32(1 << 15);
    for (; i + 16 <= n; i += 16) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        const __m256i lo_a = _mm256_unpacklo_epi16(x, _mm256_setzero_si256());
        const __m256i hi_a = _mm256_unpackhi_epi16(x, _mm256_setzero_si256());
        const __m256i lo_b = _mm256_unpacklo_epi16(y, _mm256_setzero_si256());
        const __m256i hi_b = _mm256_unpackhi_epi16(y, _mm256_setzero_si256());
        const __m256i lo = _mm256_srli_epi32(
            _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(lo_a, wa32), _mm256_mullo_epi32(lo_b, wb32)), medio), 16);
        const __m256i hi = _mm256_srli_epi32(
            _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(hi_a, wa32), _mm256_mullo_epi32(hi_b, wb32)), medio), 16);
        const __m256i w = _mm256_packus_epi32(lo, hi);  // in lane order, as the unpacks took them
        const __m128i r = _mm_packus_epi16(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), r);
    }
    for (; i < n; ++i) {
        d[i] = static_cast<std::uint8_t>((static_cast<std::uint32_t>(a[i]) * wa + static_cast<std::uint32_t>(b[i]) * wb +
                                          (1u << 15)) >> 16);
    }
}

void fijar(const std::uint16_t* h, std::uint8_t* d, int n) {
    for (int i = 0; i < n; ++i) d[i] = static_cast<std::uint8_t>((h[i] + 128) >> 8);
}

}  // namespace

namespace detail {

void reducir(const cv::Mat& gris, cv::Mat& chica) {
    const int sw = gris.cols, sh = gris.rows, dw = chica.cols, dh = chica.rows;
    // The same size is a copy, and half of each side OpenCV makes by averaging; those are left to it.
    if ((dw == sw && dh == sh) || (2 * dw == sw && 2 * dh == sh) || !plataforma::con_avx2()) {
        cv::resize(gris, chica, chica.size(), 0, 0, cv::INTER_LINEAR_EXACT);
        return;
    }
    thread_local Reduccion r;
    if (r.tablas.size() > 256) r.tablas.clear();
    const Tabla& tx = tabla_de(r.tablas, sw, dw);
    const Tabla& ty = tabla_de(r.tablas, sh, dh);
    for (auto& f : r.filas) f.resize(dw);
    r.fila_de[0] = r.fila_de[1] = -1;
    // Source row `i`'s line, kept in one of two slots.
    auto fila = [&](int i) -> const std::uint16_t* {
        for (int k = 0; k < 2; ++k) {
            if (r.fila_de[k] == i) return r.filas[k].data();
        }
        const int k = r.fila_de[0] < r.fila_de[1] ? 0 : 1;
        linea(gris.ptr<std::uint8_t>(i), tx, r.filas[k].data());
        r.fila_de[k] = i;
        return r.filas[k].data();
    };
    int dy = 0;
    for (; dy < std::min(ty.min, dh); ++dy) fijar(fila(0), chica.ptr<std::uint8_t>(dy), dw);
    for (; dy < ty.max; ++dy) {
        const int iy = ty.desp[dy];
        const std::uint16_t* a = fila(iy);
        const std::uint16_t* b = fila(iy + 1);
        mezclar(a, b, ty.p0[dy], ty.p1[dy], chica.ptr<std::uint8_t>(dy), dw);
    }
    for (; dy < dh; ++dy) fijar(fila(sh - 1), chica.ptr<std::uint8_t>(dy), dw);
}

}  // namespace detail

namespace {

struct Vista {
    int desp = 0;
    bool plana = false, siguio = false;
    double suma = 0;
};

// A search's buffers, kept by each calling thread so that a frame allocates nothing once the sizes are seen.
struct Buffers {
    std::vector<std::uint8_t> imagen;
    std::vector<std::int32_t> suma, cuadrados;
    std::vector<float> factores;
    std::vector<int> estados;
    std::vector<double> sumas;
    // Only when the scored windows are asked for: each one of a scale, and the later stages' sums.
    std::vector<Vista> vistas;
    std::vector<std::pair<int, double>> registro;
    std::vector<int> vivas;  // the windows still in after the first stages: offsets in the integral images
    std::vector<float> factores_vivas;
    // The integer form's: the windows handed on by stage, those passing every stage.
    std::vector<Cola> colas;
    std::vector<int> pasan;
    Plan plan;
};

}  // namespace


std::optional<CascadaCaras> CascadaCaras::leer(const std::filesystem::path& ruta) {
    cv::FileStorage fs;
    try {
        if (!fs.open(ruta.string(), cv::FileStorage::READ)) return std::nullopt;
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
    const cv::FileNode raiz_xml = fs.getFirstTopLevelNode();
    if (raiz_xml.empty() || !raiz_xml.isMap()) return std::nullopt;
    if (static_cast<std::string>(raiz_xml["stageType"]) != "BOOST") return std::nullopt;
    if (static_cast<std::string>(raiz_xml["featureType"]) != "HAAR") return std::nullopt;
    CascadaCaras c;
    static std::atomic<std::uint64_t> leidas{0};
    c.id_ = ++leidas;
    c.ventana_ = cv::Size(static_cast<int>(raiz_xml["width"]), static_cast<int>(raiz_xml["height"]));
    if (c.ventana_.width <= 2 || c.ventana_.height <= 2) return std::nullopt;
    const cv::FileNode params = raiz_xml["featureParams"];
    if (params.empty() || static_cast<int>(params["maxCatCount"]) != 0) return std::nullopt;
    const cv::FileNode etapas = raiz_xml["stages"];
    const cv::FileNode rasgos = raiz_xml["features"];
    if (etapas.empty() || !etapas.isSeq() || rasgos.empty() || !rasgos.isSeq()) return std::nullopt;
    // OpenCV lowers every stage's threshold by this much when it reads it.
    const float holgura = 1e-5f;
    for (const cv::FileNode& et : etapas) {
        Etapa e;
        e.umbral = static_cast<float>(et["stageThreshold"]) - holgura;
        e.primero = static_cast<int>(c.tocones_.size());
        const cv::FileNode debiles = et["weakClassifiers"];
        if (debiles.empty() || !debiles.isSeq()) return std::nullopt;
        for (const cv::FileNode& d : debiles) {
            const cv::FileNode nodos = d["internalNodes"], hojas = d["leafValues"];
            // Stumps only: one split (left, right, feature, threshold) and two leaves.
            if (nodos.size() != 4 || hojas.size() != 2) return std::nullopt;
            Tocon t;
            t.rasgo = static_cast<int>(nodos[2]);
            t.umbral = static_cast<float>(nodos[3]);
            t.izq = static_cast<float>(hojas[0]);
            t.der = static_cast<float>(hojas[1]);
            c.tocones_.push_back(t);
        }
        e.n = static_cast<int>(c.tocones_.size()) - e.primero;
        c.etapas_.push_back(e);
    }
    for (const cv::FileNode& f : rasgos) {
        if (!f["tilted"].empty() && static_cast<int>(f["tilted"]) != 0) return std::nullopt;
        const cv::FileNode rects = f["rects"];
        if (rects.empty() || !rects.isSeq() || rects.size() > 3) return std::nullopt;
        Rasgo r;
        int i = 0;
        for (const cv::FileNode& rn : rects) {
            if (rn.size() != 5) return std::nullopt;
            r.r[i] = cv::Rect(static_cast<int>(rn[0]), static_cast<int>(rn[1]), static_cast<int>(rn[2]),
                              static_cast<int>(rn[3]));
            r.peso[i] = static_cast<float>(rn[4]);
            const cv::Rect dentro = r.r[i] & cv::Rect(0, 0, c.ventana_.width, c.ventana_.height);
            if (dentro != r.r[i] || r.r[i].width < 0 || r.r[i].height < 0) return std::nullopt;
            ++i;
        }
        c.rasgos_.push_back(r);
    }
    for (const Tocon& t : c.tocones_) {
        if (t.rasgo < 0 || t.rasgo >= static_cast<int>(c.rasgos_.size())) return std::nullopt;
    }
    c.forma_entera();
    return c;
}

void CascadaCaras::forma_entera() {
    esquinas_.clear();
    primera_esquina_.clear();
    std::vector<Esquina> todas;
    std::vector<int> primeras;
    for (const Rasgo& r : rasgos_) {
        primeras.push_back(static_cast<int>(todas.size()));
        // The float sum is exact when every weight is an integer and no partial sum can reach 2^24 (a rectangle's
        // pixel sum is at most 255 times its area).
        double cota = 0;
        std::map<std::pair<int, int>, std::int64_t> pesos;  // by (y, x): the order the corners are read in
        for (int i = 0; i < 3; ++i) {
            const float w = r.peso[i];
            if (w == 0.0f) continue;
            if (w != std::nearbyint(w) || std::fabs(w) > 65536.0f) return;
            const cv::Rect& q = r.r[i];
            cota += std::fabs(static_cast<double>(w)) * 255.0 * q.area();
            const auto n = static_cast<std::int64_t>(w);
            pesos[{q.y, q.x}] += n;
            pesos[{q.y, q.x + q.width}] -= n;
            pesos[{q.y + q.height, q.x}] -= n;
            pesos[{q.y + q.height, q.x + q.width}] += n;
        }
        if (cota >= 16777216.0) return;
        for (const auto& [yx, n] : pesos) {
            if (n != 0) todas.push_back({yx.second, yx.first, static_cast<int>(n)});
        }
    }
    primeras.push_back(static_cast<int>(todas.size()));
    esquinas_ = std::move(todas);
    primera_esquina_ = std::move(primeras);
}

void CascadaCaras::candidatas(const cv::Mat& gris, double escala, cv::Size minimo, std::vector<cv::Rect>& cajas,
                              std::vector<Evaluada>* evaluadas) const {
    cajas.clear();
    if (evaluadas) evaluadas->clear();
    if (gris.type() != CV_8UC1) throw std::invalid_argument("la búsqueda de caras pide una imagen gris de 8 bits");
    if (!(escala > 1)) throw std::invalid_argument("la búsqueda de caras pide una escala mayor que 1");
    const cv::Size img = gris.size();
    const cv::Size orig = ventana_;
    if (img.height < orig.height || img.width < orig.width) return;

    // OpenCV's scales: every step whose window fits, then those under the smallest size left out.
    std::vector<float> todas, escalas;
    for (double factor = 1;; factor *= escala) {
        const cv::Size w(cvRound(orig.width * factor), cvRound(orig.height * factor));
        if (w.width > img.width || w.height > img.height) break;
        todas.push_back(static_cast<float>(factor));
    }
    for (float f : todas) {
        const cv::Size w(cvRound(orig.width * f), cvRound(orig.height * f));
        if (w.width > img.width || w.height > img.height) break;
        if (w.width < minimo.width || w.height < minimo.height) continue;
        escalas.push_back(f);
    }
    if (escalas.empty()) return;

    thread_local Buffers b;
    const cv::Size sz0(cvRound(img.width / escalas[0]), cvRound(img.height / escalas[0]));
    // Even, so that a row split into even and odd columns has its odd ones at a fixed offset.
    const int paso = (sz0.width + 2 + 2 * L) & ~1;
    const std::size_t celdas = static_cast<std::size_t>(paso) * (sz0.height + 1) + 8 * L;
    const bool avx2 = plataforma::con_avx2();
    const bool entera = avx2 && !esquinas_.empty();
    if (b.suma.size() < celdas) {
        b.suma.assign(celdas, 0);
        b.cuadrados.assign(celdas, 0);
    }
    if (b.imagen.size() < static_cast<std::size_t>(sz0.area())) b.imagen.resize(sz0.area());
    if (b.plan.paso_fila != paso || b.plan.cascada != id_) {
        Plan& p = b.plan;
        p.cascada = id_;
        p.paso_fila = paso;
        p.desp.assign(12 * rasgos_.size(), 0);
        auto esquinas_de = [paso](const cv::Rect& r, int* d) {
            d[0] = r.x + paso * r.y;
            d[1] = r.x + r.width + paso * r.y;
            d[2] = r.x + paso * (r.y + r.height);
            d[3] = r.x + r.width + paso * (r.y + r.height);
        };
        for (std::size_t i = 0; i < rasgos_.size(); ++i) {
            for (int j = 0; j < 3; ++j) esquinas_de(rasgos_[i].r[j], p.desp.data() + 12 * i + 4 * j);
        }
        const cv::Rect norma(1, 1, orig.width - 2, orig.height - 2);
        esquinas_de(norma, p.norma);
        p.area = norma.area();
        auto partida = [paso](int x, int y) { return (x % 2 == 0 ? x / 2 : paso / 2 + x / 2) + paso * y; };
        p.norma_partida[0] = partida(norma.x, norma.y);
        p.norma_partida[1] = partida(norma.x + norma.width, norma.y);
        p.norma_partida[2] = partida(norma.x, norma.y + norma.height);
        p.norma_partida[3] = partida(norma.x + norma.width, norma.y + norma.height);
        p.tocones.clear();
        p.esquinas.clear();
        p.esquinas_partidas.clear();
        p.pesos.clear();
        if (!esquinas_.empty()) {
            // Each stump's corners next to it, in the order the stages read them.
            for (const Tocon& t : tocones_) {
                ToconEntero te{t.umbral, t.izq, t.der, static_cast<int>(p.esquinas.size()), 0};
                for (int i = primera_esquina_[t.rasgo]; i < primera_esquina_[t.rasgo + 1]; ++i) {
                    const Esquina& e = esquinas_[i];
                    p.esquinas.push_back(e.x + paso * e.y);
                    p.esquinas_partidas.push_back(partida(e.x, e.y));
                    p.pesos.push_back(e.peso);
                }
                te.n = static_cast<int>(p.esquinas.size()) - te.primera;
                p.tocones.push_back(te);
            }
        }
    }
    const int ne = static_cast<int>(etapas_.size());
    const int k = std::min<int>(2, ne);
    if (entera && static_cast<int>(b.colas.size()) < ne + 1) b.colas.resize(ne + 1);

    for (const float sc : escalas) {
        const cv::Size sz(cvRound(img.width / sc), cvRound(img.height / sc));
        const cv::Size szi(sz.width + 1, sz.height + 1);
        const int paso_v = sc >= 2 ? 1 : 2;
        cv::Mat chica(sz.height, sz.width, CV_8U, b.imagen.data());
        if (entera) detail::reducir(gris, chica);
        else cv::resize(gris, chica, chica.size(), 1. / sc, 1. / sc, cv::INTER_LINEAR_EXACT);
        if (chica.data != b.imagen.data()) throw std::logic_error("la búsqueda de caras perdió sus buffers");
        if (entera) {
            integrar(chica.data, chica.step, sz.width, sz.height, paso_v == 2, paso, b.suma.data(), b.cuadrados.data());
        } else {
            cv::Mat suma(szi, CV_32S, b.suma.data(), paso * sizeof(std::int32_t));
            cv::Mat cuadrados(szi, CV_32S, b.cuadrados.data(), paso * sizeof(std::int32_t));
            cv::integral(chica, suma, cuadrados, cv::noArray(), CV_32S, CV_32S);
            if (suma.data != reinterpret_cast<uchar*>(b.suma.data()) ||
                cuadrados.data != reinterpret_cast<uchar*>(b.cuadrados.data())) {
                throw std::logic_error("la búsqueda de caras perdió sus buffers");
            }
        }
        const int ancho = std::max(szi.width - orig.width, 0), alto = std::max(szi.height - orig.height, 0);
        const cv::Size win(cvRound(orig.width * sc), cvRound(orig.height * sc));
        const int n = (ancho + paso_v - 1) / paso_v;
        b.pasan.clear();
        if (entera) {
            // Every other column: the rows split into even and odd columns; a window's offset there is its row's
            // and half its column.
            const bool partida = paso_v == 2;
            const int* esq = partida ? b.plan.esquinas_partidas.data() : b.plan.esquinas.data();
            const int* norma = partida ? b.plan.norma_partida : b.plan.norma;
            Bloque r;
            for (int y = 0; y < alto; y += paso_v) {
                const std::size_t fila = static_cast<std::size_t>(y) * paso;
                bool salta = false;
                for (int i = 0; i < n; i += 2 * L) {
                    const int x = i * paso_v;
                    const int lee = static_cast<int>(fila) + (partida ? i : x);
                    const int validas = n - i >= 2 * L ? 0xffff : (1 << (n - i)) - 1;
                    bloque_avx2(b.plan, etapas_, esq, norma, b.suma.data() + lee, b.cuadrados.data() + lee, validas,
                                salta, r);
                    if (evaluadas) {
                        for (int j = 0; j < 2 * L; ++j) {
                            const int bit = 1 << j;
                            if (!(r.visitadas & bit)) continue;
                            b.vistas.push_back({static_cast<int>(fila) + x + j * paso_v, (r.planas & bit) != 0,
                                                (r.siguen & bit) != 0 && r.etapa < ne, r.suma[j]});
                        }
                    }
                    for (unsigned m = static_cast<unsigned>(r.siguen); m; m &= m - 1) {
                        const int j = __builtin_ctz(m);
                        if (r.etapa == ne) {
                            b.pasan.push_back(lee + j);
                        } else {
                            b.colas[r.etapa].desp.push_back(lee + j);
                            b.colas[r.etapa].factor.push_back(r.factor[j]);
                        }
                    }
                }
            }
            seguir_entero(b.plan, etapas_, esq, b.suma.data(), b.colas, b.vivas, b.factores_vivas,
                          evaluadas ? &b.registro : nullptr);
            b.pasan.insert(b.pasan.end(), b.vivas.begin(), b.vivas.end());
            if (partida) {
                auto desp = [paso](int lee) { return lee / paso * paso + 2 * (lee % paso); };
                for (int& d : b.pasan) d = desp(d);
                for (auto& [d, suma] : b.registro) d = desp(d);
            }
            std::sort(b.pasan.begin(), b.pasan.end());
        } else {
            if (static_cast<int>(b.estados.size()) < n + L) {
                b.estados.resize(n + L);
                b.factores.resize(n + L);
                b.sumas.resize(n + L);
            }
            for (int y = 0; y < alto; y += paso_v) {
                const std::int32_t* s = b.suma.data() + static_cast<std::size_t>(y) * paso;
                const std::int32_t* q = b.cuadrados.data() + static_cast<std::size_t>(y) * paso;
                for (int i = 0; i < n; i += L) {
                    const int x = i * paso_v;
                    float* f = b.factores.data() + i;
                    int* e = b.estados.data() + i;
                    double* su = b.sumas.data() + i;
                    if (paso_v == 1) {
                        if (avx2) ocho_avx2<1>(etapas_, tocones_, rasgos_, b.plan, k, s + x, q + x, f, e, su);
                        else ocho_sse2<1>(etapas_, tocones_, rasgos_, b.plan, k, s + x, q + x, f, e, su);
                    } else {
                        if (avx2) ocho_avx2<2>(etapas_, tocones_, rasgos_, b.plan, k, s + x, q + x, f, e, su);
                        else ocho_sse2<2>(etapas_, tocones_, rasgos_, b.plan, k, s + x, q + x, f, e, su);
                    }
                }
                // OpenCV's walk along the row: a window that stops at the first stage makes it skip the next one.
                for (int i = 0; i < n;) {
                    const int e = b.estados[i];
                    if (evaluadas) {
                        const int d = y * paso + i * paso_v;
                        b.vistas.push_back({d, e == kPlana, e == k && k < ne, b.sumas[i]});
                    }
                    if (e == k) {
                        b.vivas.push_back(y * paso + i * paso_v);
                        b.factores_vivas.push_back(b.factores[i]);
                    }
                    i += e == 0 ? 2 : 1;
                }
            }
            // The later stages do not change the walk, so the windows still in go on together.
            int quedan = static_cast<int>(b.vivas.size());
            if (avx2 && quedan > 0) {
                b.vivas.resize(quedan + L);
                b.factores_vivas.resize(quedan + L);
                quedan = seguir_avx2(etapas_, tocones_, rasgos_, b.plan, b.suma.data(), k, b.vivas.data(),
                                     b.factores_vivas.data(), quedan, evaluadas ? &b.registro : nullptr);
            } else {
                int m = 0;
                for (int j = 0; j < quedan; ++j) {
                    double suma_final = 0;
                    const int r = resto(etapas_, tocones_, rasgos_, b.plan, b.suma.data() + b.vivas[j],
                                        b.factores_vivas[j], k, suma_final);
                    if (evaluadas) b.registro.emplace_back(b.vivas[j], suma_final);
                    if (r == 1) b.vivas[m++] = b.vivas[j];
                }
                quedan = m;
            }
            b.pasan.assign(b.vivas.begin(), b.vivas.begin() + quedan);
        }
        for (const int d : b.pasan) {
            const int y = d / paso, x = d % paso;
            cajas.emplace_back(cvRound(x * sc), cvRound(y * sc), win.width, win.height);
        }
        b.vivas.clear();
        b.factores_vivas.clear();
        if (evaluadas) {
            // The windows in raster order, those that went on taking their last sum from the later stages.
            std::sort(b.registro.begin(), b.registro.end());
            std::size_t r = 0;
            for (Vista& v : b.vistas) {
                if (v.siguio) {
                    while (r < b.registro.size() && b.registro[r].first < v.desp) ++r;
                    if (r == b.registro.size() || b.registro[r].first != v.desp) {
                        throw std::logic_error("la búsqueda de caras perdió una ventana");
                    }
                    v.suma = b.registro[r].second;
                }
                const int y = v.desp / paso, x = v.desp % paso;
                evaluadas->push_back({cv::Rect(cvRound(x * sc), cvRound(y * sc), win.width, win.height), v.plana, v.suma});
            }
            b.vistas.clear();
            b.registro.clear();
        }
    }
}

std::vector<cv::Rect> CascadaCaras::buscar(const cv::Mat& gris, double escala, int vecinos, cv::Size minimo) const {
    std::vector<cv::Rect> cajas;
    candidatas(gris, escala, minimo, cajas);
    cv::groupRectangles(cajas, vecinos, 0.2);
    // Clipped to the image, as OpenCV's classifier returns them.
    const cv::Rect todo(0, 0, gris.cols, gris.rows);
    std::vector<cv::Rect> dentro;
    dentro.reserve(cajas.size());
    for (const cv::Rect& c : cajas) {
        const cv::Rect r = todo & c;
        if (r.area() > 0) dentro.push_back(r);
    }
    return dentro;
}

}  // namespace vion::rushscan
