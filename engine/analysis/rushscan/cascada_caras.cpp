// The face search, with the same scales, images and float/double operations in the same order as OpenCV's.
#include "analysis/rushscan/cascada_caras.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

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
struct Plan {
    int paso_fila = 0;
    std::vector<int> desp;  // 12 a feature
    int norma[4] = {0, 0, 0, 0};
    double area = 0;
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
    return c;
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
    const int paso = sz0.width + 1 + 2 * L;
    const std::size_t celdas = static_cast<std::size_t>(paso) * (sz0.height + 1) + 8 * L;
    if (b.suma.size() < celdas) {
        b.suma.assign(celdas, 0);
        b.cuadrados.assign(celdas, 0);
    }
    if (b.imagen.size() < static_cast<std::size_t>(sz0.area())) b.imagen.resize(sz0.area());
    if (b.plan.paso_fila != paso || b.plan.desp.size() != 12 * rasgos_.size()) {
        Plan& p = b.plan;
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
    }
    const int k = std::min<int>(2, static_cast<int>(etapas_.size()));
    const bool avx2 = plataforma::con_avx2();

    for (const float sc : escalas) {
        const cv::Size sz(cvRound(img.width / sc), cvRound(img.height / sc));
        const cv::Size szi(sz.width + 1, sz.height + 1);
        const int paso_v = sc >= 2 ? 1 : 2;
        cv::Mat chica(sz.height, sz.width, CV_8U, b.imagen.data());
        cv::resize(gris, chica, chica.size(), 1. / sc, 1. / sc, cv::INTER_LINEAR_EXACT);
        cv::Mat suma(szi, CV_32S, b.suma.data(), paso * sizeof(std::int32_t));
        cv::Mat cuadrados(szi, CV_32S, b.cuadrados.data(), paso * sizeof(std::int32_t));
        cv::integral(chica, suma, cuadrados, cv::noArray(), CV_32S, CV_32S);
        if (suma.data != reinterpret_cast<uchar*>(b.suma.data()) ||
            cuadrados.data != reinterpret_cast<uchar*>(b.cuadrados.data()) ||
            chica.data != b.imagen.data()) {
            throw std::logic_error("la búsqueda de caras perdió sus buffers");
        }
        const int ancho = std::max(szi.width - orig.width, 0), alto = std::max(szi.height - orig.height, 0);
        const cv::Size win(cvRound(orig.width * sc), cvRound(orig.height * sc));
        const int n = (ancho + paso_v - 1) / paso_v;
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
                    b.vistas.push_back({d, e == kPlana, e == k && k < static_cast<int>(etapas_.size()), b.sumas[i]});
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
        for (int j = 0; j < quedan; ++j) {
            const int y = b.vivas[j] / paso, x = b.vivas[j] % paso;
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
