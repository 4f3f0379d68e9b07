/*
 * Scores audio windows against label texts by comparing embeddings. Loading reads the network, the
 * feature settings and the ready-made label vectors, and hands them to one classifier object that
 * keeps them for its lifetime. Windows are then brought to a fixed length, turned into log-mel
 * features and run through the network as one batch, which yields a vector per window.
 * Classification builds on that embedding step: it scales the cosines with the label vectors and
 * turns them into probabilities. Model and settings problems found along the way are thrown as
 * ErrorModelo.
 */
#include "layers/audio_texto.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <numbers>

#include <opencv2/dnn.hpp>

#include "core/herramientas.h"
#include "layers/fft.h"

namespace fs = std::filesystem;

namespace vion::audio_texto {

using imagen_texto::ErrorModelo;

namespace {

// The HTK mel scale, on which 1000 Hz is about 1000 mel. The function below is its exact inverse,
// and the two must change together.
double hz_a_mel(double f) { return 2595.0 * std::log10(1.0 + f / 700.0); }
double mel_a_hz(double m) { return 700.0 * (std::pow(10.0, m / 2595.0) - 1.0); }

// The triangular HTK mel filters without area normalisation, [bins][bands], as the model's extractor makes them.
std::vector<std::vector<double>> filtros_mel(const Ajustes& a) {
    // A real signal's transform has n/2 + 1 distinct bins, so 1024 samples give 513.
    const std::size_t bins = static_cast<std::size_t>(a.fft_window_size / 2 + 1);
    const std::size_t F = static_cast<std::size_t>(a.feature_size);
    // Neighbouring triangles share their edges: band k rises from edge k, peaks at k + 1 and ends
    // at k + 2, so F bands need F + 2 edges.
    std::vector<double> fft_f(bins), bordes(F + 2);
    // Bins run evenly from 0 Hz to half the sampling rate; at 48000 Hz with 513 bins the step is
    // 46.875 Hz.
    for (std::size_t i = 0; i < bins; ++i)
        fft_f[i] = bins > 1 ? (a.sampling_rate / 2.0) * static_cast<double>(i) / static_cast<double>(bins - 1) : 0.0;
    const double m0 = hz_a_mel(a.frequency_min), m1 = hz_a_mel(a.frequency_max);
    // The edges are evenly spaced in mel and then taken back to Hz, which makes the bands wider as
    // the frequency rises.
    for (std::size_t k = 0; k < F + 2; ++k) bordes[k] = mel_a_hz(m0 + (m1 - m0) * static_cast<double>(k) / (F + 1));
    std::vector<std::vector<double>> w(bins, std::vector<double>(F, 0.0));
    for (std::size_t i = 0; i < bins; ++i)
        for (std::size_t k = 0; k < F; ++k) {
            const double baja = (fft_f[i] - bordes[k]) / (bordes[k + 1] - bordes[k]);
            const double alta = (bordes[k + 2] - fft_f[i]) / (bordes[k + 2] - bordes[k + 1]);
            // The lower of the two slopes draws the triangle, with 1 at its peak, and the floor at
            // 0 clears the bins outside it. The divisions need distinct edges, which leer_ajustes
            // ensures by asking for a maximum frequency above the minimum.
            w[i][k] = std::max(0.0, std::min(baja, alta));
        }
    return w;
}

// The window brought to the model's length: cut, or filled by the configured padding.
std::vector<float> a_largo(const std::vector<float>& x, std::size_t largo, const std::string& relleno) {
    if (x.size() >= largo) return {x.begin(), x.begin() + static_cast<std::ptrdiff_t>(largo)};
    std::vector<float> r;
    r.reserve(largo);
    if (relleno == "repeatpad" || relleno == "repeat") {
        // For a 3 s window and a 10 s length, "repeatpad" lays 3 whole copies and leaves 1 s of
        // silence, while "repeat" lays a fourth copy cut to 1 s. The division needs a window that
        // is not empty, which rasgos checks before calling.
        std::size_t veces = largo / x.size();
        if (relleno == "repeat") ++veces;
        for (std::size_t k = 0; k < veces && r.size() < largo; ++k)
            r.insert(r.end(), x.begin(), x.begin() + static_cast<std::ptrdiff_t>(std::min(x.size(), largo - r.size())));
    } else {
        r = x;
    }
    // Fills what is left with zeros; for a padding other than the two repeating ones, that is
    // everything after the single copy.
    r.resize(largo, 0.0f);
    return r;
}

// A missing or null key keeps the default, but a value of the wrong type or below 1 throws, so a
// bad file is not hidden behind defaults.
int entero_positivo(const herramientas::Valor& v, const char* clave, int defecto) {
    const herramientas::Valor* x = v.buscar(clave);
    if (x == nullptr || x->es_nulo()) return defecto;
    if (!x->es_numero() || x->como_real() < 1)
        throw ErrorModelo(std::string("preprocessor_config.json: ") + clave + " no es un entero positivo");
    return static_cast<int>(x->como_entero());
}

// Checks the type only; the allowed ranges are tested together in leer_ajustes, because they
// depend on one another.
double real_de(const herramientas::Valor& v, const char* clave, double defecto) {
    const herramientas::Valor* x = v.buscar(clave);
    if (x == nullptr || x->es_nulo()) return defecto;
    if (!x->es_numero()) throw ErrorModelo(std::string("preprocessor_config.json: ") + clave + " no es un número");
    return x->como_real();
}

// Scales to length 1, so that a plain dot product of two results is their cosine. A vector of
// zeros is returned as it is, which avoids a division by zero and gives cosine 0.
std::vector<double> unidad(std::vector<double> v) {
    double n = 0.0;
    for (double x : v) n += x * x;
    n = std::sqrt(n);
    if (n > 0)
        for (double& x : v) x /= n;
    return v;
}

// Keeps the network and what is needed around it. Setting the input and running the network both
// change `red_`, so two calls on one object must not overlap.
class ClasificadorOnnx final : public Clasificador {
public:
    ClasificadorOnnx(cv::dnn::Net red, Ajustes ajustes, double escala, std::map<std::string, std::vector<double>> tx)
        : red_(std::move(red)), ajustes_(std::move(ajustes)), escala_(escala), textos_(std::move(tx)) {}

    std::vector<std::vector<double>> embeber(const std::vector<std::vector<float>>& ventanas, int sr) override {
        // Without windows there is no batch to build, so the network is not run.
        if (ventanas.empty()) return {};
        std::vector<int> forma;
        std::vector<float> x = rasgos(ajustes_, ventanas, sr, forma);
        // The Mat only wraps the memory of `x` and `forma`, so both have to stay alive until the
        // network has run.
        cv::Mat entrada(static_cast<int>(forma.size()), forma.data(), CV_32F, x.data());
        cv::Mat salida;
        try {
            red_.setInput(entrada, "input_features");
            // The clone detaches the result from the network's own buffers, which a later run may
            // overwrite.
            salida = red_.forward().clone();
        } catch (const cv::Exception& e) {
            throw ErrorModelo(std::string("el modelo de audio falló: ") + e.err);
        }
        const std::size_t B = ventanas.size();
        // The row length is taken from the output size and not from its shape: 4 windows and 2048
        // values give rows of 512. A total that does not divide evenly cannot be one row per
        // window.
        if (salida.total() == 0 || salida.total() % B != 0)
            throw ErrorModelo("el modelo de audio no da una fila por ventana");
        const std::size_t D = salida.total() / B;
        std::vector<std::vector<double>> filas(B, std::vector<double>(D));
        const float* p = salida.ptr<float>();
        for (std::size_t b = 0; b < B; ++b)
            for (std::size_t d = 0; d < D; ++d) filas[b][d] = p[b * D + d];
        return filas;
    }

    std::vector<std::vector<Puntaje>> clasificar(const std::vector<std::vector<float>>& ventanas,
                                                 const std::vector<std::string>& etiquetas, int sr) override {
        // Labels are looked up before the network runs, so an unknown one fails without the cost
        // of inference. The pointers lead into `textos_`, which is not changed after construction.
        std::vector<const std::vector<double>*> t;
        for (const std::string& e : etiquetas) {
            const auto it = textos_.find(e);
            if (it == textos_.end()) throw ErrorModelo("etiqueta sin embedding en etiquetas.json: " + e);
            t.push_back(&it->second);
        }
        std::vector<std::vector<Puntaje>> r;
        for (const std::vector<double>& fila : embeber(ventanas, sr)) {
            const std::vector<double> a = unidad(fila);
            std::vector<double> logit;
            for (const auto* te : t) {
                // The label vectors come from a different file than the network, and this is where
                // their lengths are first compared.
                if (te->size() != a.size())
                    throw ErrorModelo("el embedding de una etiqueta no tiene la dimensión del modelo de audio");
                double c = 0.0;
                for (std::size_t d = 0; d < a.size(); ++d) c += a[d] * (*te)[d];
                logit.push_back(escala_ * c);
            }
            // Taking the largest logit off each one leaves the softmax unchanged and keeps the
            // exponents at or below 0, so a large scale cannot overflow. Logits 20 and 18 become
            // weights 1 and 0.135, which give 0.88 and 0.12.
            const double tope = logit.empty() ? 0.0 : *std::max_element(logit.begin(), logit.end());
            double suma = 0.0;
            for (double& l : logit) suma += (l = std::exp(l - tope));
            std::vector<Puntaje> ps;
            // Weights and labels are paired by position, so sorting has to wait until the pairs
            // exist. With finite logits the largest weight is 1, and the sum is never zero.
            for (std::size_t k = 0; k < etiquetas.size(); ++k) ps.push_back({etiquetas[k], logit[k] / suma});
            std::stable_sort(ps.begin(), ps.end(), [](const Puntaje& x, const Puntaje& y) { return x.score > y.score; });
            r.push_back(std::move(ps));
        }
        return r;
    }

private:
    cv::dnn::Net red_;
    Ajustes ajustes_;
    // The factor itself, not its logarithm: cargar has already applied the exponential.
    double escala_;
    // Label text to embedding, already scaled to length 1 by cargar; clasificar relies on that and
    // normalises only the audio side.
    std::map<std::string, std::vector<double>> textos_;
};

}  // namespace

// Starts from the defaults of the struct and overrides what the file gives, then checks the values
// that depend on one another.
Ajustes leer_ajustes(const std::string& preprocessor_config) {
    const std::optional<herramientas::Valor> v = herramientas::leer_json(preprocessor_config);
    if (!v || !v->es_mapa()) throw ErrorModelo("preprocessor_config.json ilegible: " + preprocessor_config);
    Ajustes a;
    a.sampling_rate = entero_positivo(*v, "sampling_rate", a.sampling_rate);
    a.feature_size = entero_positivo(*v, "feature_size", a.feature_size);
    a.fft_window_size = entero_positivo(*v, "fft_window_size", a.fft_window_size);
    a.hop_length = entero_positivo(*v, "hop_length", a.hop_length);
    a.frequency_min = real_de(*v, "frequency_min", a.frequency_min);
    a.frequency_max = real_de(*v, "frequency_max", a.frequency_max);
    a.max_length_s = real_de(*v, "max_length_s", a.max_length_s);
    a.padding = v->obtener("padding").texto_o(a.padding);
    a.truncation = v->obtener("truncation").texto_o(a.truncation);
    // The last condition asks for a window longer than half a transform, because rasgos mirrors
    // that many samples at each end. With a transform of 1024 the window needs more than 512
    // samples.
    if (a.frequency_min < 0 || a.frequency_max <= a.frequency_min || a.max_length_s <= 0 ||
        a.max_length_s * a.sampling_rate <= a.fft_window_size / 2.0)
        throw ErrorModelo("preprocessor_config.json con frecuencias o duración no válidas");
    return a;
}

std::vector<float> rasgos(const Ajustes& a, const std::vector<std::vector<float>>& ventanas, int sr,
                          std::vector<int>& forma) {
    // Nothing is resampled here; the caller has to bring the windows at the model's own rate.
    if (sr != a.sampling_rate)
        throw ErrorModelo("ventanas a " + std::to_string(sr) + " Hz; el modelo espera " +
                          std::to_string(a.sampling_rate));
    // The filters depend only on the settings, so one set serves the whole batch.
    const auto filtros = filtros_mel(a);
    const std::size_t n = static_cast<std::size_t>(a.fft_window_size), hop = static_cast<std::size_t>(a.hop_length);
    const std::size_t F = static_cast<std::size_t>(a.feature_size), bins = n / 2 + 1;
    const std::size_t largo = static_cast<std::size_t>(std::llround(a.max_length_s * a.sampling_rate));
    // With the defaults, 10 s at 48000 Hz is 480000 samples, and a hop of 480 gives 1001 frames,
    // the extra one being centred on sample 0.
    const std::size_t T = 1 + largo / hop;  // centred frames over the reflected edges
    const std::size_t C = a.truncation == "fusion" ? 4 : 1;
    std::vector<double> hann(n);
    // The periodic Hann window: it divides by n and not by n - 1, so the last value is not quite
    // zero.
    for (std::size_t i = 0; i < n; ++i) hann[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / n);
    std::vector<float> r;
    r.reserve(ventanas.size() * C * T * F);
    for (const auto& w : ventanas) {
        if (w.empty()) throw ErrorModelo("ventana de audio vacía");
        const std::vector<float> x = a_largo(w, largo, a.padding);
        // Reflected by half a transform at both ends, so that frame t is centred on sample t * hop.
        const std::size_t m = n / 2;
        std::vector<float> p(largo + 2 * m);
        for (std::size_t i = 0; i < p.size(); ++i) {
            long j = static_cast<long>(i) - static_cast<long>(m);
            if (j < 0) j = -j;
            // The edge sample itself is not repeated: position -1 reads sample 1, and position
            // `largo` reads sample largo - 2.
            if (j >= static_cast<long>(largo)) j = 2 * (static_cast<long>(largo) - 1) - j;
            p[i] = x[static_cast<std::size_t>(std::clamp(j, 0L, static_cast<long>(largo) - 1))];
        }
        std::vector<float> tramas(T * n);
        for (std::size_t t = 0; t < T; ++t)
            for (std::size_t i = 0; i < n; ++i)
                tramas[t * n + i] = static_cast<float>(p[t * hop + i] * hann[i]);
        // The frames of a window are transformed in one call, and each row of the result holds
        // `bins` values, which the index below relies on.
        const auto esp = fft::directa_filas(tramas, n);
        std::vector<float> mel(T * F);
        for (std::size_t t = 0; t < T; ++t)
            for (std::size_t k = 0; k < F; ++k) {
                double s = 0.0;
                // std::norm is the squared magnitude, so the sum is power. Zero weights are
                // skipped because a triangle covers only a few of the bins.
                for (std::size_t b = 0; b < bins; ++b)
                    if (filtros[b][k] != 0.0) s += filtros[b][k] * std::norm(esp[t * bins + b]);
                // The floor keeps the logarithm finite: a silent band gives 10 · log10(1e-10) =
                // -100 dB.
                mel[t * F + k] = static_cast<float>(10.0 * std::log10(std::max(s, 1e-10)));
            }
        // The same bands are written C times in a row, which puts the copies between window and
        // time in the [B, C, T, F] order.
        for (std::size_t c = 0; c < C; ++c) r.insert(r.end(), mel.begin(), mel.end());
    }
    // The shape must describe the order in which `r` was filled, since embeber lays it over the
    // flat data.
    forma = {static_cast<int>(ventanas.size()), static_cast<int>(C), static_cast<int>(T), static_cast<int>(F)};
    return r;
}

// Everything is read and checked before the classifier is built, so a failure leaves no half-made
// object. Label lengths are not compared with the network here, as its output size is known only
// after a run.
std::unique_ptr<Clasificador> cargar(const std::string& identificador) {
    const std::optional<std::string> d = imagen_texto::carpeta_modelo(identificador, ARCHIVOS);
    if (!d) throw ErrorModelo("modelo no encontrado en HF_HOME: " + identificador);
    const fs::path dir = *d;
    cv::dnn::Net red;
    try {
        red = cv::dnn::readNetFromONNX((dir / "onnx" / "audio_model.onnx").string());
    } catch (const cv::Exception& e) {
        throw ErrorModelo("el modelo de audio no se puede leer como ONNX: " + e.err);
    }
    if (red.empty()) throw ErrorModelo("el modelo de audio está vacío");
    // Fixes OpenCV's own backend on the CPU, in line with the "cpu" that the classifier reports as
    // its device.
    red.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    red.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    Ajustes a = leer_ajustes((dir / "preprocessor_config.json").string());
    const std::optional<herramientas::Valor> e = herramientas::leer_json(dir / "etiquetas.json");
    if (!e || !e->es_mapa()) throw ErrorModelo("etiquetas.json ilegible en " + dir.string());
    const herramientas::Valor* escala = e->buscar("logit_scale");
    const herramientas::Valor* tx = e->buscar("etiquetas");
    if (escala == nullptr || !escala->es_numero() || tx == nullptr || !tx->es_mapa())
        throw ErrorModelo("etiquetas.json sin logit_scale o etiquetas");
    std::map<std::string, std::vector<double>> textos;
    for (const auto& [texto, v] : tx->entradas()) {
        if (!v.es_lista() || v.vacio()) throw ErrorModelo("etiquetas.json: el embedding de «" + texto + "» no es una lista");
        std::vector<double> x;
        for (const herramientas::Valor& c : v.elementos()) {
            if (!c.es_numero()) throw ErrorModelo("etiquetas.json: el embedding de «" + texto + "» no es numérico");
            x.push_back(c.como_real());
        }
        // Normalised once at load, so that classifying does not repeat it for every window.
        textos[texto] = unidad(std::move(x));
    }
    // The file stores the scale as a logarithm, and the exponential turns it into the factor that
    // clasificar multiplies by: a stored 4.6 becomes about 99.5.
    return std::make_unique<ClasificadorOnnx>(std::move(red), std::move(a), std::exp(escala->como_real()),
                                              std::move(textos));
}

}  // namespace vion::audio_texto
