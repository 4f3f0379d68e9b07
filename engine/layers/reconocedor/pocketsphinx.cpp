// The recogniser proper: pocketsphinx with Debian's US English model.
#include "layers/reconocedor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>

#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#include <sphinxbase/logmath.h>

namespace vion::reconocedor {
namespace {

// Where pocketsphinx-en-us puts its model.
constexpr const char* CARPETA_MODELO = "/usr/share/pocketsphinx/model/en-us";

// The library's loaders share global state (its log, its hash tables of names); loading is serialised.
std::mutex& cerrojo_carga() {
    static std::mutex m;
    return m;
}

bool es_relleno(std::string_view w) {
    if (w.empty()) return true;
    if (w.front() == '<' || w.front() == '[' || w.front() == '+') return true;  // <s> </s> <sil> [NOISE] ++BREATH++
    return false;
}

std::string sin_variante(std::string w) {
    // "our(3)": the third pronunciation of "our".
    if (!w.empty() && w.back() == ')') {
        auto p = w.rfind('(');
        if (p != std::string::npos && p > 0) w.erase(p);
    }
    return w;
}

}  // namespace

std::vector<std::string> idiomas_instalados() {
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::path(CARPETA_MODELO) / "en-us", ec)) return {"en"};
    return {};
}

bool instalado(std::string_view idioma) {
    auto v = idiomas_instalados();
    return std::find(v.begin(), v.end(), idioma) != v.end();
}

struct Reconocedor::Impl {
    std::string idioma;
    cmd_ln_t* config = nullptr;
    ps_decoder_t* ps = nullptr;
    double s_por_cuadro = 0.01;
    std::mutex uso;

    ~Impl() {
        if (ps) ps_free(ps);
        if (config) cmd_ln_free_r(config);
    }
};

Reconocedor::Reconocedor(const std::string& idioma) : impl_(std::make_unique<Impl>()) {
    if (idioma != "en" || !instalado(idioma))
        throw SinModelo("no hay modelo de reconocimiento instalado para el idioma " + idioma);
    impl_->idioma = idioma;
    const std::string base = CARPETA_MODELO;
    const std::string hmm = base + "/en-us", lm = base + "/en-us.lm.bin", dict = base + "/cmudict-en-us.dict";

    std::lock_guard<std::mutex> l(cerrojo_carga());
    // The library's own log would flood the run log with its configuration on every load.
    err_set_logfp(nullptr);
    // Our own detector has already cut the silence: the front end's silence removal would drop frames, and both it
    // and its noise removal keep an estimate from one utterance to the next, so the same audio would score
    // differently after different audio (a pooled run would not equal a serial one).
    // The phone-loop window and the per-frame caps keep decoding near real time at the same words.
    impl_->config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict",
                                dict.c_str(), "-bestpath", "yes", "-remove_silence", "no", "-remove_noise", "no", "-pl_window", "5",
                                "-maxhmmpf", "3000", "-maxwpf", "10", nullptr);
    if (!impl_->config) throw std::runtime_error("no se pudo configurar el reconocedor (" + base + ")");
    // The utterance's own cepstral mean: nothing carries over from one utterance to the next.
    cmd_ln_set_str_r(impl_->config, "-cmn", "batch");
    impl_->ps = ps_init(impl_->config);
    if (!impl_->ps) throw std::runtime_error("no se pudo cargar el modelo de reconocimiento (" + base + ")");
    const long frate = cmd_ln_int32_r(impl_->config, "-frate");
    if (frate > 0) impl_->s_por_cuadro = 1.0 / static_cast<double>(frate);
}

Reconocedor::~Reconocedor() = default;

const std::string& Reconocedor::idioma() const { return impl_->idioma; }

void a_pcm(const float* a, std::size_t n, std::vector<std::int16_t>& out) {
    out.reserve(out.size() + n);
    for (std::size_t i = 0; i < n; ++i) {
        const float x = std::clamp(a[i], -1.0f, 1.0f);
        out.push_back(static_cast<std::int16_t>(std::lrint(x * 32767.0f)));
    }
}

std::vector<Palabra> Reconocedor::reconocer(const float* a, std::size_t n) {
    // Under a tenth of a second there is nothing to recognise (and the front end needs a few frames).
    if (n < static_cast<std::size_t>(SR / 10)) return {};
    std::vector<std::int16_t> pcm;
    a_pcm(a, n, pcm);
    return reconocer(pcm.data(), pcm.size());
}

std::vector<Palabra> Reconocedor::reconocer(const std::int16_t* pcm, std::size_t n) {
    std::vector<Palabra> out;
    if (n < static_cast<std::size_t>(SR / 10)) return out;
    std::lock_guard<std::mutex> l(impl_->uso);
    ps_decoder_t* ps = impl_->ps;
    if (ps_start_utt(ps) < 0) throw std::runtime_error("el reconocedor no pudo empezar");
    if (ps_process_raw(ps, pcm, n, FALSE, TRUE) < 0) {
        ps_end_utt(ps);
        throw std::runtime_error("el reconocedor no pudo procesar el audio");
    }
    if (ps_end_utt(ps) < 0) throw std::runtime_error("el reconocedor no pudo terminar");
    int32 puntaje = 0;
    if (!ps_get_hyp(ps, &puntaje)) return out;
    logmath_t* lm = ps_get_logmath(ps);
    for (ps_seg_t* seg = ps_seg_iter(ps); seg; seg = ps_seg_next(seg)) {
        const char* w = ps_seg_word(seg);
        int sf = 0, ef = 0;
        ps_seg_frames(seg, &sf, &ef);
        int32 ascr = 0, lscr = 0, lback = 0;
        const int32 post = ps_seg_prob(seg, &ascr, &lscr, &lback);
        Palabra p;
        p.texto = sin_variante(w ? w : "");
        p.relleno = es_relleno(p.texto);
        p.inicio = sf * impl_->s_por_cuadro;
        p.fin = (ef + 1) * impl_->s_por_cuadro;
        p.log_posterior = std::min(0.0, logmath_log_to_ln(lm, post));
        out.push_back(std::move(p));
    }
    return out;
}

}  // namespace vion::reconocedor
