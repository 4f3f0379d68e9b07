// What each decoded picture becomes: the detector frame, the view, the upright grey thumbnail, the grey quality
// frame and the viewer-copy picture, made with libswscale.
//
// Two ways. The exact one takes the same scaler calls, in the same order and with the same settings, as ffmpeg's
// filter graph of this reader (a picture turned into BGR at its decoded size first, then every branch from there),
// so its frames equal that graph's to the byte; it serves every picture narrower than 960 pixels, and every
// picture when fast mode is off. The fast one, for pictures 960 pixels wide or more, halves the YUV picture by area
// averaging and makes every small frame from the halved YUV picture, turning colour into BGR only at the small
// sizes: the graph turned the halved picture into BGR first and then scaled BGR, which cost four times as much for
// values within a few levels of these.
#include <sys/mman.h>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <vector>

#include <immintrin.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "analysis/pasada.h"
#include "analysis/pasada/interno.h"
#include "core/plataforma.h"

namespace vion::pasada::detail {

namespace {

// A picture as the scaler sees it: planes and their strides.
struct Vista {
    int w = 0, h = 0;
    AVPixelFormat f = AV_PIX_FMT_NONE;
    std::uint8_t* d[4] = {};
    int l[4] = {};
};

Vista de_mat(const cv::Mat& m, AVPixelFormat f) {
    Vista v;
    v.w = m.cols;
    v.h = m.rows;
    v.f = f;
    v.d[0] = const_cast<std::uint8_t*>(m.ptr<std::uint8_t>());
    v.l[0] = static_cast<int>(m.step[0]);
    return v;
}

Vista de_cuadro(const AVFrame* c) {
    Vista v;
    v.w = c->width;
    v.h = c->height;
    v.f = static_cast<AVPixelFormat>(c->format);
    for (int i = 0; i < 4; ++i) {
        v.d[i] = c->data[i];
        v.l[i] = c->linesize[i];
    }
    return v;
}

// The buffers of the pictures made for every frame (BGR pictures, views, halved and viewer-copy pictures) are
// mapped on their own and kept for the next picture of the same size. From malloc, these hundreds of kilobytes a
// picture, made on the workers and freed by readers and encoders in another order, split the allocator's arenas,
// which kept them as free memory that never went back; and giving that back (malloc_trim) made every page of the
// next pictures fault in again. Kept apart, they are reused as they are; what the cap does not keep goes back to
// the system at once.
class Reserva {
public:
    static Reserva& una() {
        static Reserva* const r = new Reserva;  // never destroyed: buffers may come back at exit
        return *r;
    }
    static std::size_t redondear(std::size_t bytes) { return (bytes + PAGINA - 1) / PAGINA * PAGINA; }
    void* tomar(std::size_t bytes) {
        bytes = redondear(bytes);
        {
            std::lock_guard g(m_);
            auto it = libres_.find(bytes);
            if (it != libres_.end() && !it->second.empty()) {
                void* p = it->second.back();
                it->second.pop_back();
                guardado_ -= bytes;
                return p;
            }
        }
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        return p;
    }
    void devolver(void* p, std::size_t bytes) {
        bytes = redondear(bytes);
        {
            std::lock_guard g(m_);
            if (guardado_ + bytes <= TOPE) {
                libres_[bytes].push_back(p);
                guardado_ += bytes;
                return;
            }
        }
        ::munmap(p, bytes);
    }
    void vaciar() {
        std::map<std::size_t, std::vector<void*>> todos;
        {
            std::lock_guard g(m_);
            todos.swap(libres_);
            guardado_ = 0;
        }
        for (auto& [bytes, ps] : todos)
            for (void* p : ps) ::munmap(p, bytes);
    }

private:
    Reserva() = default;
    static constexpr std::size_t PAGINA = 4096;
    // Free buffers kept, all sizes together: more than the small pictures of every open reader turn over at once.
    static constexpr std::size_t TOPE = 64u << 20;
    std::mutex m_;
    std::map<std::size_t, std::vector<void*>> libres_;
    std::size_t guardado_ = 0;
};

// Smaller buffers come from malloc as before: they fit its bins without splitting the arenas.
constexpr std::size_t RESERVA_DESDE = 64u << 10;

void* buffer_tomar(std::size_t bytes) {
    return bytes >= RESERVA_DESDE ? Reserva::una().tomar(bytes) : cv::fastMalloc(bytes);
}
void buffer_devolver(void* p, std::size_t bytes) {
    if (bytes >= RESERVA_DESDE)
        Reserva::una().devolver(p, bytes);
    else
        cv::fastFree(p);
}

// A yuv420p picture laid out as av_frame_get_buffer lays it (strides and height aligned to 32, the planes apart by
// the padding the scaler's vector code may read into), in one kept buffer.
Cuadro cuadro_yuv(int w, int h, AVPixelFormat f = AV_PIX_FMT_YUV420P) {
    constexpr int ALINEA = 32, RELLENO = 32;
    Cuadro c = nuevo_cuadro();
    c->format = f;
    c->width = w;
    c->height = h;
    if (av_image_fill_linesizes(c->linesize, f, FFALIGN(w, ALINEA)) < 0) throw std::bad_alloc();
    for (int i = 0; i < 4 && c->linesize[i]; ++i) c->linesize[i] = FFALIGN(c->linesize[i], ALINEA);
    const int alto = FFALIGN(h, 32);
    std::ptrdiff_t lineas[4];
    for (int i = 0; i < 4; ++i) lineas[i] = c->linesize[i];
    std::size_t planos[4];
    if (av_image_fill_plane_sizes(planos, f, alto, lineas) < 0) throw std::bad_alloc();
    std::size_t total = 4 * RELLENO;
    for (std::size_t p : planos) total += p;
    auto* datos = static_cast<std::uint8_t*>(buffer_tomar(total));
    c->buf[0] = av_buffer_create(
        datos, total, [](void* bytes, std::uint8_t* d) { buffer_devolver(d, reinterpret_cast<std::size_t>(bytes)); },
        reinterpret_cast<void*>(total), 0);
    if (!c->buf[0]) {
        buffer_devolver(datos, total);
        throw std::bad_alloc();
    }
    if (av_image_fill_pointers(c->data, f, alto, datos, c->linesize) < 0) throw std::bad_alloc();
    for (int i = 1; i < 4; ++i)
        if (c->data[i]) c->data[i] += i * RELLENO;
    c->extended_data = c->data;
    return c;
}

// The scaler settings ffmpeg's scale filter gives a context: its flags, the sizes and formats, the source range
// when the picture says which, and MPEG-2 chroma siting for yuv420p on either side.
struct Clave {
    int sw, sh, sf, dw, dh, df, flags, rango;
    bool operator<(const Clave& o) const {
        return std::tie(sw, sh, sf, dw, dh, df, flags, rango) <
               std::tie(o.sw, o.sh, o.sf, o.dw, o.dh, o.df, o.flags, o.rango);
    }
};

struct Contextos {
    std::map<Clave, SwsContext*> m;
    ~Contextos() {
        for (auto& [k, c] : m) sws_freeContext(c);
    }
};

SwsContext* contexto(const Clave& k) {
    thread_local Contextos propios;
    if (auto it = propios.m.find(k); it != propios.m.end()) return it->second;
    SwsContext* s = sws_alloc_context();
    if (!s) throw std::bad_alloc();
    av_opt_set_int(s, "sws_flags", k.flags, 0);
    av_opt_set_int(s, "srcw", k.sw, 0);
    av_opt_set_int(s, "srch", k.sh, 0);
    av_opt_set_int(s, "src_format", k.sf, 0);
    av_opt_set_int(s, "dstw", k.dw, 0);
    av_opt_set_int(s, "dsth", k.dh, 0);
    av_opt_set_int(s, "dst_format", k.df, 0);
    if (k.rango >= 0) av_opt_set_int(s, "src_range", k.rango, 0);
    av_opt_set_int(s, "src_h_chr_pos", -513, 0);
    av_opt_set_int(s, "src_v_chr_pos", k.sf == AV_PIX_FMT_YUV420P ? 128 : -513, 0);
    av_opt_set_int(s, "dst_h_chr_pos", -513, 0);
    av_opt_set_int(s, "dst_v_chr_pos", k.df == AV_PIX_FMT_YUV420P ? 128 : -513, 0);
    if (sws_init_context(s, nullptr, nullptr) < 0) {
        sws_freeContext(s);
        throw std::runtime_error("libswscale no acepta la conversión");
    }
    propios.m[k] = s;
    return s;
}

void escalar(const Vista& a, const Vista& b, int flags, int rango) {
    SwsContext* s = contexto({a.w, a.h, a.f, b.w, b.h, b.f, flags, rango});
    sws_scale(s, a.d, a.l, 0, a.h, b.d, b.l);
}

// The scaler's vector code reads and writes a little past the last pixel of a picture (up to 64 bytes), as the
// frames libav allocates allow. The matrices it touches get their buffer from this allocator, which leaves that
// much spare room after the pixels; the matrix itself is the exact picture (no parent the filters could read).
class Holgura : public cv::MatAllocator {
public:
    static constexpr std::size_t EXTRA = 64;

    cv::UMatData* allocate(int dims, const int* sizes, int type, void* propio, std::size_t* step, cv::AccessFlag,
                           cv::UMatUsageFlags) const override {
        std::size_t total = CV_ELEM_SIZE(type);
        for (int i = dims - 1; i >= 0; --i) {
            if (step) {
                if (propio && step[i] != cv::Mat::AUTO_STEP)
                    total = std::max(total, step[i]);
                else
                    step[i] = total;
            }
            total *= static_cast<std::size_t>(sizes[i]);
        }
        auto* u = new cv::UMatData(this);
        u->data = u->origdata = propio ? static_cast<uchar*>(propio) : static_cast<uchar*>(buffer_tomar(total + EXTRA));
        u->size = total;
        if (propio) u->flags |= cv::UMatData::USER_ALLOCATED;
        return u;
    }
    bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override { return u != nullptr; }
    void deallocate(cv::UMatData* u) const override {
        if (!u) return;
        if (!(u->flags & cv::UMatData::USER_ALLOCATED)) buffer_devolver(u->origdata, u->size + EXTRA);
        delete u;
    }
};

cv::Mat con_holgura(int h, int w, int tipo) {
    static Holgura holgura;
    cv::Mat m;
    m.allocator = &holgura;
    m.create(h, w, tipo);
    return m;
}

// A new matrix from `a` at w x h in BGR (3 channels) or grey; the same picture at the same size and format is
// passed through, as the scale filter does.
cv::Mat a_mat(const Vista& a, int w, int h, AVPixelFormat f, int flags, int rango) {
    cv::Mat m = con_holgura(h, w, f == AV_PIX_FMT_GRAY8 ? CV_8UC1 : CV_8UC3);
    if (a.w == w && a.h == h && a.f == f) {
        for (int y = 0; y < h; ++y) std::memcpy(m.ptr(y), a.d[0] + static_cast<std::ptrdiff_t>(y) * a.l[0], m.step[0]);
        return m;
    }
    if (w % 8 == 0) {
        escalar(a, de_mat(m, f), flags, rango);
        return m;
    }
    // The scaler's colour conversion at one size writes a row in whole blocks of 8 pixels and leaves out the last,
    // partial one when the row's stride has no room for it (854 pixels lost their last 6 columns): it writes into
    // rows with that room, and the picture keeps its own pixels.
    cv::Mat ancho = con_holgura(h, (w + 7) / 8 * 8, m.type());
    Vista v = de_mat(ancho, f);
    v.w = w;
    escalar(a, v, flags, rango);
    ancho.colRange(0, w).copyTo(m);
    return m;
}

// The first channel of a BGR picture of grey values (the band of the stacked picture held them that way).
cv::Mat canal0(const cv::Mat& bgr) {
    cv::Mat g;
    cv::extractChannel(bgr, g, 0);
    return g;
}

cv::Mat girar(const cv::Mat& m, int rot) {
    // The turned picture goes back to the scaler: it gets the same spare room.
    if (rot != 90 && rot != -90 && rot != 180) return m;
    cv::Mat out = rot == 180 ? con_holgura(m.rows, m.cols, m.type()) : con_holgura(m.cols, m.rows, m.type());
    switch (rot) {
        case 90: cv::rotate(m, out, cv::ROTATE_90_CLOCKWISE); return out;
        case -90: cv::rotate(m, out, cv::ROTATE_90_COUNTERCLOCKWISE); return out;
        case 180: cv::rotate(m, out, cv::ROTATE_180); return out;
        default: return m;
    }
}

Cuadro girar_yuv(Cuadro c, int rot) {
    if (rot != 90 && rot != -90 && rot != 180) return c;
    const bool lado = rot != 180;
    Cuadro g = cuadro_yuv(lado ? c->height : c->width, lado ? c->width : c->height);
    for (int p = 0; p < 3; ++p) {
        const int pw = p ? c->width / 2 : c->width, ph = p ? c->height / 2 : c->height;
        cv::Mat a(ph, pw, CV_8UC1, c->data[p], static_cast<std::size_t>(c->linesize[p]));
        cv::Mat b = girar(a, rot);
        cv::Mat destino(b.rows, b.cols, CV_8UC1, g->data[p], static_cast<std::size_t>(g->linesize[p]));
        b.copyTo(destino);
    }
    g->pts = c->pts;
    g->sample_aspect_ratio = lado ? AVRational{c->sample_aspect_ratio.den, c->sample_aspect_ratio.num}
                                  : c->sample_aspect_ratio;
    if (g->sample_aspect_ratio.den == 0) g->sample_aspect_ratio = {0, 1};
    return g;
}

// The graph's thumbnail chain on the upright grey picture (`achicar_como_opencv`), ending in BGR.
cv::Mat miniatura_exacta(const cv::Mat& g, int mh) {
    const int gw = g.cols, gh = g.rows;
    const double fx = static_cast<double>(gw) / MINIATURA, fy = static_cast<double>(gh) / mh;
    const Vista v = de_mat(g, AV_PIX_FMT_GRAY8);
    if (!_entero(fx) || !_entero(fy)) {
        if (gw >= 2 * MINIATURA) {
            cv::Mat medio = a_mat(v, gw / 2, gh / 2, AV_PIX_FMT_GRAY8, SWS_AREA, -1);
            return a_mat(de_mat(medio, AV_PIX_FMT_GRAY8), MINIATURA, mh, AV_PIX_FMT_BGR24, SWS_POINT, -1);
        }
        return a_mat(v, MINIATURA, mh, AV_PIX_FMT_BGR24, SWS_POINT, -1);
    }
    const long long ix = std::llround(fx), iy = std::llround(fy);
    const int px = ix % 4 == 0 ? 1 : 0, py = iy % 4 == 0 ? 1 : 0;
    cv::Mat m = g;
    if (px || py) m = g(cv::Rect(px, py, gw - 2 * px, gh - 2 * py));
    if (ix % 2 == 0 || iy % 2 == 0) {
        const int nw = ix % 2 == 0 ? m.cols / 2 : m.cols, nh = iy % 2 == 0 ? m.rows / 2 : m.rows;
        m = a_mat(de_mat(m, AV_PIX_FMT_GRAY8), nw, nh, AV_PIX_FMT_GRAY8, SWS_AREA, -1);
    }
    if (px || py) {
        cv::Mat con_borde = con_holgura(m.rows + 2 * py, m.cols + 2 * px, m.type());
        cv::copyMakeBorder(m, con_borde, py, py, px, px, cv::BORDER_CONSTANT, cv::Scalar(0));
        m = con_borde;
    }
    return a_mat(de_mat(m, AV_PIX_FMT_GRAY8), MINIATURA, mh, AV_PIX_FMT_BGR24, SWS_POINT, -1);
}

// The thumbnail chain above, read as what it does to each thumbnail pixel: nearest neighbour picks one pixel of
// the cropped, halved and bordered grey picture, and that pixel is the grey picture's own, the rounded mean of its
// 2 or 4 pixels (the halving by area at exactly half), or the black border; the grey conversion works pixel by
// pixel. So only the BGR pixels a thumbnail averages (a sixth of a 768x576 picture) go through the grey
// conversion, gathered into a small picture, and the rest never is: that conversion of the whole picture was the
// dearest step of all its small frames.
struct Eje {
    std::vector<int> desde;          // per thumbnail pixel: the first pixel of the grey picture it takes
    std::vector<std::uint8_t> n;     // and how many (0: the border)
    std::vector<int> juntos;         // per pixel taken, in order: its place in the grey picture
    // The same by pairs of pixels 2k, 2k+1 (a 4:2:0 picture's pixels of one chroma sample): the pairs taken, in
    // order, and per thumbnail pixel its first pixel among theirs.
    std::vector<int> pares, desde_pares;
};

// Which pixels of a w x h picture the nearest-neighbour scaler picks for each column and each row of a dw x dh one:
// read from the scaler itself, on pictures whose pixels hold their own column or row (modulo 256; the picks only go
// forward).
std::pair<std::vector<int>, std::vector<int>> elegidos(int w, int h, int dw, int dh) {
    std::vector<int> e[2];
    for (int lado = 0; lado < 2; ++lado) {
        cv::Mat lugar = con_holgura(h, w, CV_8UC1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) lugar.at<std::uint8_t>(y, x) = (lado ? y : x) & 255;
        const cv::Mat r = a_mat(de_mat(lugar, AV_PIX_FMT_GRAY8), dw, dh, AV_PIX_FMT_GRAY8, SWS_POINT, -1);
        const int de = lado ? h : w, a = lado ? dh : dw;
        int antes = 0;
        for (int i = 0; i < a; ++i) {
            const int k = antes + (((lado ? r.at<std::uint8_t>(i, 0) : r.at<std::uint8_t>(0, i)) - antes) & 255);
            if (k >= de) throw std::logic_error("el escalador eligió fuera de la imagen");
            e[lado].push_back(antes = k);
        }
    }
    return {std::move(e[0]), std::move(e[1])};
}

// One axis of the chain on `largo` grey pixels: `corte` off each end, halved or not, `borde` black pixels added at
// each end, then nearest neighbour.
struct Tramo {
    int largo = 0, corte = 0;
    bool mitad = false;
    int borde = 0;
    int util() const { return largo - 2 * corte; }
    // The halving is exact (every pixel the mean of two) on an even length only.
    bool exacto() const { return util() > 0 && !(mitad && util() % 2); }
    int medio() const { return mitad ? util() / 2 : util(); }
    int final() const { return medio() + 2 * borde; }
};

Eje eje_de(const Tramo& t, const std::vector<int>& elegidos) {
    Eje e;
    for (int k : elegidos) {
        k -= t.borde;
        if (k < 0 || k >= t.medio()) {
            e.desde.push_back(0);
            e.n.push_back(0);
            continue;
        }
        const int n = t.mitad ? 2 : 1, d = t.corte + n * k;
        e.desde.push_back(static_cast<int>(e.juntos.size()));
        e.n.push_back(static_cast<std::uint8_t>(n));
        for (int i = 0; i < n; ++i) e.juntos.push_back(d + i);
    }
    for (int k : e.juntos)
        if (e.pares.empty() || e.pares.back() != k / 2) e.pares.push_back(k / 2);
    for (std::size_t j = 0; j < e.desde.size(); ++j) {
        if (!e.n[j]) {
            e.desde_pares.push_back(0);
            continue;
        }
        const int k = e.juntos[static_cast<std::size_t>(e.desde[j])];
        const auto r = std::lower_bound(e.pares.begin(), e.pares.end(), k / 2) - e.pares.begin();
        e.desde_pares.push_back(2 * static_cast<int>(r) + (k & 1));
    }
    return e;
}

struct Cadena {
    Eje x, y;
};

// The chain of `miniatura_exacta` from a gw x gh grey picture to 160 x mh (`directa`: nearest neighbour alone), or
// none where it halves an odd length.
std::optional<Cadena> cadena_de(int gw, int gh, int mh, bool directa) {
    Tramo x{gw}, y{gh};
    const double fx = static_cast<double>(gw) / MINIATURA, fy = static_cast<double>(gh) / mh;
    if (directa) {
    } else if (!_entero(fx) || !_entero(fy)) {
        x.mitad = y.mitad = gw >= 2 * MINIATURA;
    } else {
        const long long ix = std::llround(fx), iy = std::llround(fy);
        x.corte = x.borde = ix % 4 == 0 ? 1 : 0;
        y.corte = y.borde = iy % 4 == 0 ? 1 : 0;
        x.mitad = ix % 2 == 0;
        y.mitad = iy % 2 == 0;
    }
    if (!x.exacto() || !y.exacto()) return std::nullopt;
    auto [ex, ey] = elegidos(x.final(), y.final(), MINIATURA, mh);
    return Cadena{eje_de(x, ex), eje_de(y, ey)};
}

// The chain for one size, made once per thread.
const std::optional<Cadena>& cadena(int gw, int gh, int mh, bool directa) {
    thread_local std::map<std::tuple<int, int, int, bool>, std::optional<Cadena>> hechas;
    const auto k = std::make_tuple(gw, gh, mh, directa);
    auto it = hechas.find(k);
    if (it == hechas.end()) it = hechas.emplace(k, cadena_de(gw, gh, mh, directa)).first;
    return it->second;
}

}  // namespace

// The conversion is the scaler's at one size (luma of the BGR pixel in the limited range with 6 bits to spare,
// doubled by the identity filter, stretched to the full range, rounded off), which a test checks on every BGR value.
// It runs here on the few pixels a thumbnail takes, where the scaler's own pass cost as much again as gathering them.
cv::Mat gris_de_bgr(const cv::Mat& bgr) {
    static const std::vector<std::uint8_t> tabla = [] {
        constexpr int MAX = ((RY_GRIS + GY_GRIS + BY_GRIS) * 255 + (32 << 14) + (1 << 8)) >> 9;
        std::vector<std::uint8_t> t(MAX + 1);
        for (int y = 0; y <= MAX; ++y) {
            const int h = std::min(2 * y, 32767);
            const int v = (std::min(h, 30189) * 19077 - 39057361) >> 14;
            t[static_cast<std::size_t>(y)] = static_cast<std::uint8_t>(std::clamp((v + 64) >> 7, 0, 255));
        }
        return t;
    }();
    cv::Mat g(bgr.rows, bgr.cols, CV_8UC1);
    for (int i = 0; i < bgr.rows; ++i) {
        const std::uint8_t* f = bgr.ptr<std::uint8_t>(i);
        std::uint8_t* o = g.ptr<std::uint8_t>(i);
        for (int j = 0; j < bgr.cols; ++j, f += 3)
            o[j] = tabla[static_cast<std::size_t>((RY_GRIS * f[2] + GY_GRIS * f[1] + BY_GRIS * f[0] + (32 << 14) + (1 << 8)) >> 9)];
    }
    return g;
}

namespace {

// The rows a halving asks the memory for ahead of the ones it reads: a decoded picture has mostly left the caches
// by the time it is halved, and the wait for each row's bytes cost more than the sums.
constexpr int PARES_ADELANTE = 4;

void adelantar(const std::uint8_t* fila, std::ptrdiff_t paso, int w) {
    for (int x = 0; x < w; x += 64) {
        _mm_prefetch(reinterpret_cast<const char*>(fila + x), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(fila + paso + x), _MM_HINT_T0);
    }
}

inline std::uint8_t media4(const std::uint8_t* a, const std::uint8_t* b, int x) {
    return static_cast<std::uint8_t>((a[x] + a[x + 1] + b[x] + b[x + 1] + 2) >> 2);
}

// One row pair's vector part: the output pixels it made (the rest go by `media4`).
__attribute__((target("avx2"))) int mitad_fila_avx2(const std::uint8_t* f0, const std::uint8_t* f1, std::uint8_t* o,
                                                    int w) {
    const __m256i uno = _mm256_set1_epi8(1), dos = _mm256_set1_epi16(2);
    int x = 0;
    for (; x + 64 <= w; x += 64) {
        // Each 16-bit lane sums a horizontal pair (unsigned bytes times 1), then the pair below it.
        const __m256i* p0 = reinterpret_cast<const __m256i*>(f0 + x);
        const __m256i* p1 = reinterpret_cast<const __m256i*>(f1 + x);
        __m256i s0 = _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_loadu_si256(p0), uno),
                                      _mm256_maddubs_epi16(_mm256_loadu_si256(p1), uno));
        __m256i s1 = _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_loadu_si256(p0 + 1), uno),
                                      _mm256_maddubs_epi16(_mm256_loadu_si256(p1 + 1), uno));
        s0 = _mm256_srli_epi16(_mm256_add_epi16(s0, dos), 2);
        s1 = _mm256_srli_epi16(_mm256_add_epi16(s1, dos), 2);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + x / 2),
                            _mm256_permute4x64_epi64(_mm256_packus_epi16(s0, s1), 0xD8));
    }
    return x;
}

int mitad_fila_sse2(const std::uint8_t* f0, const std::uint8_t* f1, std::uint8_t* o, int w) {
    const __m128i bajos = _mm_set1_epi16(0x00ff), dos = _mm_set1_epi16(2);
    int x = 0;
    for (; x + 32 <= w; x += 32) {
        __m128i r[2];
        for (int k = 0; k < 2; ++k) {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f0 + x + 16 * k));
            const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f1 + x + 16 * k));
            const __m128i s = _mm_add_epi16(_mm_add_epi16(_mm_and_si128(p, bajos), _mm_srli_epi16(p, 8)),
                                            _mm_add_epi16(_mm_and_si128(q, bajos), _mm_srli_epi16(q, 8)));
            r[k] = _mm_srli_epi16(_mm_add_epi16(s, dos), 2);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + x / 2), _mm_packus_epi16(r[0], r[1]));
    }
    return x;
}

}  // namespace

void mitad_plano(const std::uint8_t* de, std::ptrdiff_t paso_de, std::uint8_t* a, std::ptrdiff_t paso_a, int w, int h) {
    mitad_plano(de, paso_de, a, paso_a, w, h, plataforma::con_avx2());
}

void mitad_plano(const std::uint8_t* de, std::ptrdiff_t paso_de, std::uint8_t* a, std::ptrdiff_t paso_a, int w, int h,
                 bool avx2) {
    if (w % 2 != 0 || h % 2 != 0) throw std::invalid_argument("la mitad de un plano de lados impares");
    int (*const fila)(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, int) =
        avx2 ? mitad_fila_avx2 : mitad_fila_sse2;
    for (int y = 0; y < h / 2; ++y) {
        const std::uint8_t* f0 = de + 2 * y * paso_de;
        const std::uint8_t* f1 = f0 + paso_de;
        std::uint8_t* o = a + y * paso_a;
        if (y + PARES_ADELANTE < h / 2) adelantar(f0 + 2 * PARES_ADELANTE * paso_de, paso_de, w);
        for (int x = fila(f0, f1, o, w); x < w; x += 2) o[x / 2] = media4(f0, f1, x);
    }
}

namespace {

// The thumbnail from the grey pixels it takes (`gris`, the chain's pixels in order): each thumbnail pixel's rounded
// mean of its own, `dx` and `dy` their first column and row there.
cv::Mat medias(const cv::Mat& gris, const Cadena& c, const std::vector<int>& dx, const std::vector<int>& dy) {
    const int mh = static_cast<int>(c.y.n.size());
    cv::Mat m(mh, MINIATURA, CV_8UC1);
    if (gris.empty()) {  // the border alone
        m.setTo(0);
        return m;
    }
    for (int i = 0; i < mh; ++i) {
        std::uint8_t* o = m.ptr<std::uint8_t>(i);
        const int ny = c.y.n[i];
        if (!ny) {
            std::memset(o, 0, MINIATURA);
            continue;
        }
        const std::uint8_t* a = gris.ptr<std::uint8_t>(dy[i]);
        const std::uint8_t* b = ny == 2 ? gris.ptr<std::uint8_t>(dy[i] + 1) : a;
        for (int j = 0; j < MINIATURA; ++j) {
            const int d = dx[j];
            switch (c.x.n[j] * ny) {
                case 4: o[j] = static_cast<std::uint8_t>((a[d] + a[d + 1] + b[d] + b[d + 1] + 2) >> 2); break;
                case 2:
                    o[j] = static_cast<std::uint8_t>(ny == 2 ? (a[d] + b[d] + 1) >> 1 : (a[d] + a[d + 1] + 1) >> 1);
                    break;
                case 1: o[j] = a[d]; break;
                default: o[j] = 0;
            }
        }
    }
    return m;
}

// The thumbnail of BGR picture `x` turned by `rot`, along chain `c` of the turned grey picture (gw x gh).
cv::Mat miniatura_juntando(const cv::Mat& x, int rot, const Cadena& c) {
    const int W = x.cols, H = x.rows;
    const int cw = static_cast<int>(c.x.juntos.size()), ch = static_cast<int>(c.y.juntos.size());
    cv::Mat gris;
    if (cw > 0 && ch > 0) {
        const auto todos = [](const Eje& e, int largo) {
            if (static_cast<int>(e.juntos.size()) != largo) return false;
            for (int i = 0; i < largo; ++i)
                if (e.juntos[i] != i) return false;
            return true;
        };
        cv::Mat juntos;
        if (rot == 0 && todos(c.x, W) && todos(c.y, H)) {
            juntos = x;  // every pixel is taken
        } else {
            juntos = con_holgura(ch, cw, CV_8UC3);
            const std::size_t paso = x.step[0];
            const std::uint8_t* base = x.data;
            for (int i = 0; i < ch; ++i) {
                const int gy = c.y.juntos[i];
                std::uint8_t* o = juntos.ptr(i);
                const int* jx = c.x.juntos.data();
                const auto copiar = [&](const std::uint8_t* q) {
                    o[0] = q[0];
                    o[1] = q[1];
                    o[2] = q[2];
                    o += 3;
                };
                switch (rot) {
                    case 90:  // turned clockwise: row gy, column gx of the turn is row H-1-gx, column gy
                        for (int j = 0; j < cw; ++j) copiar(base + (H - 1 - jx[j]) * paso + 3 * gy);
                        break;
                    case -90:
                        for (int j = 0; j < cw; ++j) copiar(base + jx[j] * paso + 3 * (W - 1 - gy));
                        break;
                    case 180: {
                        const std::uint8_t* f = base + (H - 1 - gy) * paso;
                        for (int j = 0; j < cw; ++j) copiar(f + 3 * (W - 1 - jx[j]));
                        break;
                    }
                    default: {
                        const std::uint8_t* f = base + gy * paso;
                        for (int j = 0; j < cw; ++j) copiar(f + 3 * jx[j]);
                    }
                }
            }
        }
        gris = gris_de_bgr(juntos);
    }
    return medias(gris, c, c.x.desde, c.y.desde);
}

// The 4:2:0 picture's thumbnail along chain `c` (unturned): the pairs of rows and columns the thumbnail takes,
// gathered with their chroma into a small 4:2:0 picture, go into BGR and grey there. Pixel by pixel, the scaler's
// conversion of a 4:2:0 picture into BGR at its own size takes each pixel's own chroma sample alone, so the small
// picture's pixels are those of the whole picture's BGR form.
cv::Mat miniatura_yuv(const Vista& a, const Cadena& c, int rango) {
    const int cw = 2 * static_cast<int>(c.x.pares.size()), ch = 2 * static_cast<int>(c.y.pares.size());
    cv::Mat gris;
    if (cw > 0 && ch > 0) {
        Cuadro p = cuadro_yuv(cw, ch);
        for (int i = 0; i < ch / 2; ++i) {
            const int y = c.y.pares[static_cast<std::size_t>(i)];
            for (int k = 0; k < 2; ++k) {
                const std::uint8_t* f = a.d[0] + static_cast<std::ptrdiff_t>(2 * y + k) * a.l[0];
                std::uint8_t* o = p->data[0] + static_cast<std::ptrdiff_t>(2 * i + k) * p->linesize[0];
                for (int x : c.x.pares) {
                    std::memcpy(o, f + 2 * x, 2);
                    o += 2;
                }
            }
            for (int k = 1; k < 3; ++k) {
                const std::uint8_t* f = a.d[k] + static_cast<std::ptrdiff_t>(y) * a.l[k];
                std::uint8_t* o = p->data[k] + static_cast<std::ptrdiff_t>(i) * p->linesize[k];
                for (int x : c.x.pares) *o++ = f[x];
            }
        }
        const cv::Mat bgr = a_mat(de_cuadro(p.get()), cw, ch, AV_PIX_FMT_BGR24, SWS_BICUBIC, rango);
        gris = gris_de_bgr(bgr);
    }
    return medias(gris, c, c.x.desde_pares, c.y.desde_pares);
}

// The picture's BGR form at its size, made the first time it is asked for (its views; a thumbnail that cannot do
// without it).
class EnBgr {
public:
    EnBgr(const AVFrame* c, int w, int h, int rango)
        : cuadro_(otra_ref(c).release(), [](AVFrame* f) { av_frame_free(&f); }), w_(w), h_(h), rango_(rango) {}
    const cv::Mat& bgr() {
        std::call_once(una_, [&] {
            x_ = a_mat(de_cuadro(cuadro_.get()), w_, h_, AV_PIX_FMT_BGR24, SWS_BICUBIC, rango_);
            cuadro_.reset();
        });
        return x_;
    }

private:
    std::shared_ptr<AVFrame> cuadro_;
    int w_, h_, rango_;
    std::once_flag una_;
    cv::Mat x_;
};



// A picture of any format at w x h, in a frame of its own.
Cuadro a_cuadro(const Vista& a, int w, int h, AVPixelFormat f, int flags, int rango) {
    Cuadro c = nuevo_cuadro();
    c->format = f;
    c->width = w;
    c->height = h;
    if (av_frame_get_buffer(c.get(), 32) < 0) throw std::bad_alloc();
    escalar(a, de_cuadro(c.get()), flags, rango);
    return c;
}

// `a` at half its size by area, in its own format. An 8-bit 4:2:0 picture in the limited or an unstated range whose
// sides are multiples of 4 halves every plane exactly: each output pixel is the mean of a 2 x 2 block, which
// `mitad_plano` gives to the same bytes as the scaler, several times faster. Any other picture (the full
// range, which the scaler also converts, odd sizes, other formats) goes through the scaler.
Cuadro mitad_por_area(const Vista& a, int rango) {
    if (a.f != AV_PIX_FMT_YUV420P || rango == 1 || a.w % 4 != 0 || a.h % 4 != 0)
        return a_cuadro(a, a.w / 2, a.h / 2, a.f, SWS_AREA, rango);
    Cuadro c = cuadro_yuv(a.w / 2, a.h / 2);
    for (int i = 0; i < 3; ++i) {
        const int w = i ? a.w / 2 : a.w, h = i ? a.h / 2 : a.h;
        mitad_plano(a.d[i], a.l[i], c->data[i], c->linesize[i], w, h);
    }
    return c;
}

// The rows of a w x h 4:2:0 picture's luma and chroma that nearest neighbour into dw x dh BGR takes, read from the
// scaler once per size and thread: the luma's on grey pictures, the chroma's on a 4:4:4 output (its chroma is as
// tall as the BGR one's, from the same filter).
struct Filas {
    std::vector<int> luma, croma;
};

const Filas& filas_elegidas(int w, int h, int dw, int dh) {
    thread_local std::map<std::tuple<int, int, int, int>, Filas> hechas;
    const auto k = std::make_tuple(w, h, dw, dh);
    if (auto it = hechas.find(k); it != hechas.end()) return it->second;
    Filas f;
    f.luma = elegidos(w, h, dw, dh).second;
    Cuadro lugar = cuadro_yuv(w, h);
    const int ch = (h + 1) / 2, cw = (w + 1) / 2;
    for (int y = 0; y < h; ++y) std::memset(lugar->data[0] + static_cast<std::ptrdiff_t>(y) * lugar->linesize[0], 0, w);
    for (int y = 0; y < ch; ++y) {
        std::memset(lugar->data[1] + static_cast<std::ptrdiff_t>(y) * lugar->linesize[1], y & 255, cw);
        std::memset(lugar->data[2] + static_cast<std::ptrdiff_t>(y) * lugar->linesize[2], 128, cw);
    }
    const Cuadro r = a_cuadro(de_cuadro(lugar.get()), dw, dh, AV_PIX_FMT_YUV444P, SWS_POINT, -1);
    int antes = 0;
    for (int i = 0; i < dh; ++i) {
        const int v = r->data[1][static_cast<std::ptrdiff_t>(i) * r->linesize[1]];
        const int y = antes + ((v - antes) & 255);
        if (y >= ch) throw std::logic_error("el escalador eligió fuera de la imagen");
        f.croma.push_back(antes = y);
    }
    return hechas.emplace(k, std::move(f)).first->second;
}

// Nearest neighbour from a 4:2:0 picture into BGR, shrinking the height: the rows it takes, luma and chroma, go into
// a 4:2:2 picture of the output's height first, so the scaler works on those rows alone (a third of a 768x576
// picture's for a 256-pixel detector frame); at one height that picture's filters take each row as it is.
cv::Mat punto_por_filas(const Vista& a, int dw, int dh, int rango) {
    const Filas& f = filas_elegidas(a.w, a.h, dw, dh);
    Cuadro c = cuadro_yuv(a.w, dh, AV_PIX_FMT_YUV422P);
    const int cw = (a.w + 1) / 2;
    for (int i = 0; i < dh; ++i) {
        std::memcpy(c->data[0] + static_cast<std::ptrdiff_t>(i) * c->linesize[0],
                    a.d[0] + static_cast<std::ptrdiff_t>(f.luma[static_cast<std::size_t>(i)]) * a.l[0], a.w);
        for (int k = 1; k < 3; ++k)
            std::memcpy(c->data[k] + static_cast<std::ptrdiff_t>(i) * c->linesize[k],
                        a.d[k] + static_cast<std::ptrdiff_t>(f.croma[static_cast<std::size_t>(i)]) * a.l[k], cw);
    }
    return a_mat(de_cuadro(c.get()), dw, dh, AV_PIX_FMT_BGR24, SWS_POINT, rango);
}

// Nearest neighbour into BGR.
cv::Mat punto(const Vista& a, int dw, int dh, int rango) {
    if (a.f == AV_PIX_FMT_YUV420P && 3 * dh <= 2 * a.h) return punto_por_filas(a, dw, dh, rango);
    return a_mat(a, dw, dh, AV_PIX_FMT_BGR24, SWS_POINT, rango);
}

// The graph's detector chain on `a`: halved by area in the picture's own format when the factor is not whole,
// then nearest neighbour into BGR.
cv::Mat detector_de(const Vista& a, int dw, int dh, int rango) {
    const bool entero = _entero(static_cast<double>(a.w) / dw) && _entero(static_cast<double>(a.h) / dh);
    if (!entero && a.w >= 2 * dw) {
        Cuadro medio = mitad_por_area(a, rango);
        return punto(de_cuadro(medio.get()), dw, dh, rango);
    }
    return punto(a, dw, dh, rango);
}

// The people view's size: the picture at 640 pixels wide at most (a narrower one keeps its size).
cv::Size tam_personas(const Plan& p) {
    const double f = std::min(1.0, static_cast<double>(ANCHO) / p.w);
    return {static_cast<int>(std::nearbyint(p.w * f)), static_cast<int>(std::nearbyint(p.h * f))};
}

Cuadro copia_de(const Vista& a, const Plan& p, std::int64_t pts, AVRational sar) {
    Cuadro c = cuadro_yuv(p.pw, p.ph);
    escalar(a, de_cuadro(c.get()), SWS_BICUBIC, -1);
    c->pts = pts;
    c->sample_aspect_ratio = sar;
    return girar_yuv(std::move(c), p.rot);
}

}  // namespace

std::size_t Chicos::bytes() const {
    return bytes_fuente + detector.total() * detector.elemSize() + miniatura.total() * miniatura.elemSize() +
           calidad.total() * calidad.elemSize() + (copia ? bytes_de(copia.get()) : 0);
}

const cv::Mat& Chicos::vista() const {
    std::call_once(una_, [&] {
        if (hacer_vista) vista_ = hacer_vista();
        const_cast<Chicos*>(this)->hacer_vista = nullptr;
    });
    return vista_;
}

void hacer_chicos(const Plan& p, const AVFrame* cuadro, bool con_copia, Chicos& s) {
    // The scale filter gives the scaler the picture's own range when the picture states one.
    const int rango = cuadro->color_range == AVCOL_RANGE_JPEG ? 1 : cuadro->color_range == AVCOL_RANGE_MPEG ? 0 : -1;
    const Vista origen = de_cuadro(cuadro);
    // The viewer copy keeps the source's shape; its pixels never reach a measure.
    AVRational sar = cuadro->sample_aspect_ratio;
    if (sar.num > 0 && sar.den > 0)
        av_reduce(&sar.num, &sar.den, static_cast<std::int64_t>(sar.num) * p.ph * p.sw,
                  static_cast<std::int64_t>(sar.den) * p.pw * p.sh, INT32_MAX);
    else
        sar = {0, 1};

    if (p.rapido) {
        Cuadro mitad;
        if (p.sw * 2 == p.w && p.sh * 2 == p.h) {
            mitad = mitad_por_area(origen, rango);
        } else {
            mitad = cuadro_yuv(p.sw, p.sh);
            escalar(origen, de_cuadro(mitad.get()), SWS_AREA, rango);
        }
        const Vista h = de_cuadro(mitad.get());
        s.calidad = a_mat(h, CALIDAD_ANCHO, CALIDAD_ALTO, AV_PIX_FMT_GRAY8, SWS_BICUBIC, rango);
        s.detector = detector_de(h, p.dw, p.dh, rango);
        {
            std::shared_ptr<AVFrame> fuente(otra_ref(mitad.get()).release(), [](AVFrame* f) { av_frame_free(&f); });
            s.bytes_fuente = bytes_de(fuente.get());
            s.hacer_vista = [fuente, vw = p.vw, vh = p.vh, rango] {
                return a_mat(de_cuadro(fuente.get()), vw, vh, AV_PIX_FMT_BGR24, SWS_BICUBIC, rango);
            };
        }
        {
            // A picture under 1280 pixels wide halves to less than the people view's 640: that view comes from the
            // decoded picture, by area, as the other roads make it.
            const cv::Size t = tam_personas(p);
            const int pw = t.width, ph = t.height;
            if (pw != p.vw || ph != p.vh) {
                std::shared_ptr<AVFrame> entero(otra_ref(cuadro).release(), [](AVFrame* x) { av_frame_free(&x); });
                s.bytes_fuente += bytes_de(entero.get());
                s.hacer_vista_personas = [entero, pw, ph, rango] {
                    return a_mat(de_cuadro(entero.get()), std::max(1, pw), std::max(1, ph), AV_PIX_FMT_BGR24, SWS_AREA,
                                 rango);
                };
            }
        }
        if (p.rot == 0) {
            // Nearest neighbour picks pixels and the grey conversion works pixel by pixel: picking first gives the
            // same bytes without converting the whole picture.
            s.miniatura = a_mat(h, MINIATURA, p.mh, AV_PIX_FMT_GRAY8, SWS_POINT, rango);
        } else {
            cv::Mat gris = girar(a_mat(h, p.sw, p.sh, AV_PIX_FMT_GRAY8, SWS_POINT, rango), p.rot);
            s.miniatura = a_mat(de_mat(gris, AV_PIX_FMT_GRAY8), MINIATURA, p.mh, AV_PIX_FMT_GRAY8, SWS_POINT, -1);
        }
        if (con_copia) {
            if (p.pw == p.sw && p.ph == p.sh) {
                mitad->pts = cuadro->pts;
                mitad->sample_aspect_ratio = sar;
                s.copia = girar_yuv(std::move(mitad), p.rot);
            } else {
                s.copia = copia_de(h, p, cuadro->pts, sar);
            }
        }
        return;
    }

    // The exact way, branch by branch as the graph's format negotiation laid it out: the quality frame and the
    // detector frame straight from the decoded picture, the view and the thumbnail from its BGR form.
    s.calidad = a_mat(origen, CALIDAD_ANCHO, CALIDAD_ALTO, AV_PIX_FMT_GRAY8, SWS_BICUBIC, rango);
    s.detector = detector_de(origen, p.dw, p.dh, rango);
    // The view and the thumbnail come from the picture's BGR form: made at once for a picture halved first, and
    // for the others only when something needs it (a view, a thumbnail that cannot do without it).
    cv::Mat x;
    std::shared_ptr<EnBgr> en_bgr;
    if (p.previo) {
        // The crop keeps its corner on the chroma grid, as the crop filter does: with subsampled chroma the
        // pixel off the top and the left stays.
        Vista c = origen;
        if (p.px) {
            const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(origen.f);
            if (d && !d->log2_chroma_w && !d->log2_chroma_h) {
                for (int i = 0; i < 4 && c.d[i]; ++i) {
                    int paso = 1;
                    for (int k = 0; k < d->nb_components; ++k)
                        if (d->comp[k].plane == i) paso = d->comp[k].step;
                    c.d[i] += c.l[i] + paso;
                }
            }
            c.w -= 2;
            c.h -= 2;
        }
        x = a_mat(c, c.w / 2, c.h / 2, AV_PIX_FMT_BGR24, SWS_AREA, rango);
    } else {
        en_bgr = std::make_shared<EnBgr>(cuadro, p.w, p.h, rango);
    }
    const int xw = en_bgr ? p.w : x.cols, xh = en_bgr ? p.h : x.rows;
    const bool lado = p.rot == 90 || p.rot == -90;
    // Nearest neighbour straight from the grey picture is the chain's case without a halving.
    const std::optional<Cadena>& c = cadena(lado ? xh : xw, lado ? xw : xh, p.mh, p.previo);
    if (c && en_bgr && p.rot == 0 && origen.f == AV_PIX_FMT_YUV420P && origen.w == p.w && origen.h == p.h &&
        p.w % 2 == 0 && p.h % 2 == 0) {
        s.miniatura = miniatura_yuv(origen, *c, rango);
    } else {
        if (en_bgr) x = en_bgr->bgr();
        if (c) {
            s.miniatura = miniatura_juntando(x, p.rot, *c);
        } else {
            cv::Mat gris = girar(a_mat(de_mat(x, AV_PIX_FMT_BGR24), x.cols, x.rows, AV_PIX_FMT_GRAY8, SWS_BICUBIC,
                                       rango),
                                 p.rot);
            if (p.previo)
                s.miniatura =
                    canal0(a_mat(de_mat(gris, AV_PIX_FMT_GRAY8), MINIATURA, p.mh, AV_PIX_FMT_BGR24, SWS_POINT, -1));
            else
                s.miniatura = canal0(miniatura_exacta(gris, p.mh));
        }
    }
    s.bytes_fuente = x.empty() ? bytes_de(cuadro) : x.total() * x.elemSize();
    if (en_bgr) {
        s.hacer_vista = [en_bgr, vw = p.vw, vh = p.vh, rango] {
            return a_mat(de_mat(en_bgr->bgr(), AV_PIX_FMT_BGR24), vw, vh, AV_PIX_FMT_BGR24, SWS_BICUBIC, rango);
        };
        // The people views are the picture scaled to 640 pixels wide at most, by area (narrower ones keep their
        // size); the view of a picture this narrow is not of that size.
        const cv::Size t = tam_personas(p);
        const int pw = t.width, ph = t.height;
        if (pw != p.vw || ph != p.vh)
            s.hacer_vista_personas = [en_bgr, pw, ph] {
                const cv::Mat& x = en_bgr->bgr();
                if (pw == x.cols && ph == x.rows) return x;
                cv::Mat r;
                cv::resize(x, r, cv::Size(std::max(1, pw), std::max(1, ph)), 0, 0, cv::INTER_AREA);
                return r;
            };
    } else {
        s.hacer_vista = [x, vw = p.vw, vh = p.vh, rango] {
            return a_mat(de_mat(x, AV_PIX_FMT_BGR24), vw, vh, AV_PIX_FMT_BGR24, SWS_BICUBIC, rango);
        };
    }
    if (con_copia) s.copia = copia_de(origen, p, cuadro->pts, sar);
}

}  // namespace vion::pasada::detail

namespace vion::pasada {
void soltar_reservas() { detail::Reserva::una().vaciar(); }
}  // namespace vion::pasada
