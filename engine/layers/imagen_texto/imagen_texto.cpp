/*
 * Finds a model folder on disk, loads its nets with OpenCV DNN and scores images against texts.
 * cargar_procesador and cargar_modelo read the same folder; preparar turns texts and images into
 * fixed-size inputs, and correr turns those into logits, which sigmoide and media_filas reduce to
 * one mean probability per text. Each Modelo holds a mutex and a memory of text embeddings, so a
 * repeated prompt costs no second run of the text net. EncoderTexto has no lock of its own: correr
 * covers it with the model's mutex, while direct callers must keep their calls apart.
 */
#include "layers/imagen_texto.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include "core/herramientas.h"
#include "core/npz.h"

namespace fs = std::filesystem;

namespace vion::imagen_texto {

// The two sizes are replaced by cargar_procesador from logits.json. They must agree with the input
// shapes of the exported nets, since preparar shapes its output by them alone.
struct Procesador {
    Tokenizador spm;
    int max_length = 64;
    int lado = 224;
};

// Copies of an EncoderTexto point to the same Datos, so they share one net and its state. The row
// of token id starts at tabla[id * E].
struct EncoderTexto::Datos {
    cv::dnn::Net red;
    std::vector<float> tabla;  // V x E, row-major
    std::size_t V = 0, E = 0;
};

// Errors of OpenCV and of the array reader both become ErrorModelo, so callers catch one type. The
// result receives its data only at the end, so a failed load never yields a half-filled encoder.
EncoderTexto EncoderTexto::cargar(const std::string& onnx, const std::string& embeddings_npy) {
    auto d = std::make_shared<Datos>();
    try {
        d->red = cv::dnn::readNetFromONNX(onnx);
    } catch (const cv::Exception& e) {
        throw ErrorModelo("el modelo no se puede leer como ONNX (" + onnx + "): " + e.err);
    }
    if (d->red.empty()) throw ErrorModelo("el modelo está vacío: " + onnx);
    try {
        const npz::Arreglo a = npz::leer_npy(embeddings_npy);
        // The number of dimensions is tested first because forma()[1] exists only for a table of
        // two. The ErrorModelo thrown here passes the catch below, which takes only ErrorNpz.
        if (a.dimensiones() != 2 || a.forma()[0] == 0 || a.forma()[1] == 0 ||
            (a.tipo() != npz::Tipo::f4 && a.tipo() != npz::Tipo::f8))
            throw ErrorModelo("la matriz de embeddings no es una tabla 2-D de reales: " + embeddings_npy);
        d->V = a.forma()[0];
        d->E = a.forma()[1];
        // Doubles are narrowed to float because the rows are copied straight into CV_32F inputs.
        if (a.tipo() == npz::Tipo::f4) d->tabla = a.copia<float>();
        else for (double x : a.como_f64()) d->tabla.push_back(static_cast<float>(x));
    } catch (const npz::ErrorNpz& e) {
        throw ErrorModelo("matriz de embeddings ilegible (" + embeddings_npy + "): " + e.what());
    }
    d->red.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    d->red.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    EncoderTexto r;
    r.d_ = std::move(d);
    return r;
}

// Runs one sequence at its own length and without a mask, unlike correr_lote. correr feeds it rows
// that preparar has already padded.
cv::Mat EncoderTexto::correr(const std::vector<std::int64_t>& ids) {
    const int dims[] = {1, static_cast<int>(ids.size()), static_cast<int>(d_->E)};
    cv::Mat entrada(3, dims, CV_32F);
    auto* p = entrada.ptr<float>();
    for (std::size_t k = 0; k < ids.size(); ++k) {
        // The id becomes a raw offset into tabla, so it is checked before the copy: with V = 100,
        // ids 0 to 99 pass and 100 throws.
        if (ids[k] < 0 || static_cast<std::size_t>(ids[k]) >= d_->V)
            throw ErrorModelo("token " + std::to_string(ids[k]) + " fuera de la matriz de embeddings (" +
                              std::to_string(d_->V) + " filas)");
        std::copy_n(d_->tabla.data() + static_cast<std::size_t>(ids[k]) * d_->E, d_->E, p + k * d_->E);
    }
    d_->red.setInput(entrada, "inputs_embeds");
    try {
        // The matrix from forward can share memory with the net, which the next run overwrites;
        // the clone gives the caller its own data.
        return d_->red.forward().clone();
    } catch (const cv::Exception& e) {
        throw ErrorModelo(std::string("el codificador de texto falló: ") + e.err);
    }
}

// With largo 4, a row of 6 ids loses its last two, and a row of 2 gets two fillers and the mask 1
// 1 0 0. All rows must have one length because the batch is a single block of B x largo x E
// floats.
cv::Mat EncoderTexto::correr_lote(const std::vector<std::vector<std::int64_t>>& ids, int largo,
                                  std::int64_t relleno, const std::string& salida) {
    const int B = static_cast<int>(ids.size()), E = static_cast<int>(d_->E);
    const int dims[] = {B, largo, E};
    cv::Mat entrada(3, dims, CV_32F), mascara(B, largo, CV_32F, cv::Scalar(0));
    auto* p = entrada.ptr<float>();
    for (int b = 0; b < B; ++b)
        for (int k = 0; k < largo; ++k) {
            const bool real = static_cast<std::size_t>(k) < ids[b].size();
            // Padding places are looked up like real tokens, so relleno must itself be a row of
            // the matrix as soon as one text is shorter than largo. The mask, not the values,
            // tells the net to ignore them.
            const std::int64_t id = real ? ids[b][k] : relleno;
            if (id < 0 || static_cast<std::size_t>(id) >= d_->V)
                throw ErrorModelo("token " + std::to_string(id) + " fuera de la matriz de embeddings (" +
                                  std::to_string(d_->V) + " filas)");
            std::copy_n(d_->tabla.data() + static_cast<std::size_t>(id) * d_->E, d_->E,
                        p + (static_cast<std::size_t>(b) * largo + k) * d_->E);
            if (real) mascara.at<float>(b, k) = 1.0f;
        }
    try {
        d_->red.setInput(entrada, "inputs_embeds");
        d_->red.setInput(mascara, "attention_mask");
        // The output is asked for by name, so the result does not depend on which layer the export
        // puts last.
        return d_->red.forward(salida).clone();
    } catch (const cv::Exception& e) {
        throw ErrorModelo(std::string("el codificador de texto falló: ") + e.err);
    }
}

std::size_t EncoderTexto::vocabulario() const { return d_->V; }
std::size_t EncoderTexto::dimension() const { return d_->E; }

// escala is the exponential of the stored logit_scale, ready to multiply. textos maps a full
// padded id row to its unit-length embedding; entries stay as long as the model, so its size
// follows the number of distinct prompts.
struct Modelo {
    EncoderTexto texto;
    cv::dnn::Net vision;
    double escala = 0.0, sesgo = 0.0;
    std::string device = "cpu";
    std::mutex m;  // the nets and the prompt memory are used one call at a time
    std::map<std::vector<std::int64_t>, cv::Mat> textos;
};

namespace {

// With the error_code form, a path that cannot be examined counts as missing instead of throwing,
// and the search goes on to the next folder.
bool tiene_archivos(const fs::path& d, const std::vector<std::string>& archivos) {
    std::error_code ec;
    for (const auto& a : archivos)
        if (!fs::exists(d / a, ec)) return false;
    return true;
}

fs::path carpeta_o_falla(const std::string& id) {
    std::optional<std::string> d = carpeta_modelo(id);
    if (!d) throw ErrorModelo("modelo no encontrado en HF_HOME: " + id);
    return *d;
}

herramientas::Valor ajustes(const fs::path& d) {
    std::optional<herramientas::Valor> v = herramientas::leer_json(d / "logits.json");
    if (!v || !v->es_mapa()) throw ErrorModelo("logits.json ilegible en " + d.string());
    return *v;
}

}  // namespace

// Looks in the hub's snapshots first and then in the plain folder. A missing HF_HOME, a refused
// identifier and an incomplete folder all give nullopt, so the caller cannot tell them apart.
std::optional<std::string> carpeta_modelo(const std::string& identificador,
                                          const std::vector<std::string>& archivos) {
    const char* home = std::getenv("HF_HOME");
    if (home == nullptr || *home == '\0') return std::nullopt;
    // An identifier is "org/name": nothing that climbs out of the model folder.
    if (identificador.empty() || identificador.find("..") != std::string::npos || identificador.front() == '/')
        return std::nullopt;
    std::string plano = identificador;
    // "org/name" becomes "org--name", so the folder sought is "models--org--name". The loop ends
    // because the replacement holds no slash.
    for (std::size_t p; (p = plano.find('/')) != std::string::npos;) plano.replace(p, 1, "--");
    std::error_code ec;
    const fs::path instantaneas = fs::path(home) / "hub" / ("models--" + plano) / "snapshots";
    if (fs::is_directory(instantaneas, ec)) {
        std::vector<fs::path> ds;
        for (const auto& e : fs::directory_iterator(instantaneas, ec))
            if (e.is_directory(ec)) ds.push_back(e.path());
        // Directory iteration has no fixed order; sorting makes the choice repeatable. The order
        // is that of the names, not of age.
        std::sort(ds.begin(), ds.end());
        for (const auto& d : ds)
            if (tiene_archivos(d, archivos)) return d.string();
    }
    const fs::path directa = fs::path(home) / identificador;
    if (tiene_archivos(directa, archivos)) return directa.string();
    return std::nullopt;
}

std::shared_ptr<Procesador> cargar_procesador(const std::string& identificador, bool /*solo_local*/) {
    const fs::path d = carpeta_o_falla(identificador);
    auto p = std::make_shared<Procesador>();
    std::ifstream f(d / "spiece.model", std::ios::binary);
    std::stringstream texto;
    texto << f.rdbuf();
    // A file that did not open is caught here; an empty one gets past and is refused by de_modelo
    // for having no pieces.
    if (!f) throw ErrorModelo("tokenizador ilegible: " + (d / "spiece.model").string());
    p->spm = Tokenizador::de_modelo(texto.str());
    herramientas::Valor a = ajustes(d);
    p->max_length = static_cast<int>(a.obtener("max_length").entero_o(64));
    p->lado = static_cast<int>(a.obtener("image_size").entero_o(224));
    // preparar computes L - 1 on an unsigned length, which would wrap at 0, and resizes to lado x
    // lado, so both must be at least 1.
    if (p->max_length < 1 || p->lado < 1) throw ErrorModelo("logits.json con tamaños no válidos");
    return p;
}

std::shared_ptr<Modelo> cargar_modelo(const std::string& identificador, bool /*solo_local*/) {
    const fs::path d = carpeta_o_falla(identificador);
    auto m = std::make_shared<Modelo>();
    m->texto = EncoderTexto::cargar((d / "onnx" / "text_model.onnx").string(), (d / "onnx" / "embeddings.npy").string());
    try {
        m->vision = cv::dnn::readNetFromONNX((d / "onnx" / "vision_model.onnx").string());
    } catch (const cv::Exception& e) {
        throw ErrorModelo(std::string("el modelo no se puede leer como ONNX: ") + e.err);
    }
    if (m->vision.empty()) throw ErrorModelo("el modelo está vacío");
    herramientas::Valor a = ajustes(d);
    const herramientas::Valor* s = a.buscar("logit_scale");
    const herramientas::Valor* b = a.buscar("logit_bias");
    if (s == nullptr || b == nullptr || !s->es_numero() || !b->es_numero())
        throw ErrorModelo("logits.json sin logit_scale o logit_bias");
    // The scale is stored as a logarithm: 4.6 gives a factor of about 99.5. The bias is added as
    // stored.
    m->escala = std::exp(s->como_real());
    m->sesgo = b->como_real();
    return m;
}

bool cuda_disponible() { return false; }
bool mps_disponible() { return false; }

// The device is checked before anything changes, so a refused name leaves the model as it was.
// Only the vision net is set here; EncoderTexto::cargar has already put the text net on the CPU.
void a_dispositivo(Modelo& modelo, const std::string& device) {
    if (device != "cpu") throw ErrorModelo("dispositivo no disponible: " + device);
    modelo.device = device;
    modelo.vision.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    modelo.vision.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
}

Entradas preparar(const Procesador& procesador, const std::vector<std::string>& textos,
                  const std::vector<cv::Mat>& imagenes_rgb) {
    Entradas e;
    const auto L = static_cast<std::size_t>(procesador.max_length);
    // The model's processor pads with its end-of-text token.
    const std::int64_t eos = procesador.spm.eos(), pad = eos;
    for (const auto& t : textos) {
        std::vector<std::int64_t> fila = procesador.spm.codificar(t);
        // Room is kept for the closing token. With L = 64, 70 pieces are cut to 63 plus eos, and 3
        // pieces become 3, eos and 60 pads; each row ends with exactly L ids.
        if (fila.size() > L - 1) fila.resize(L - 1);
        fila.push_back(eos);
        fila.resize(L, pad);
        e.input_ids.push_back(std::move(fila));
    }
    std::vector<cv::Mat> listas;
    for (const auto& img : imagenes_rgb) {
        cv::Mat r, f;
        // The image is stretched to a square without keeping its proportions: 448 x 224 becomes
        // 224 x 224 when lado is 224.
        cv::resize(img, r, cv::Size(procesador.lado, procesador.lado), 0, 0, cv::INTER_CUBIC);
        // Rescaled to 0..1, then normalised with mean 0.5 and deviation 0.5 per channel.
        r.convertTo(f, CV_32F, 2.0 / 255.0, -1.0);
        listas.push_back(f);
    }
    // The scaling is already done, so the blob adds none and keeps the RGB order. Without images
    // pixel_values stays empty, which correr reads as N = 0.
    if (!listas.empty()) e.pixel_values = cv::dnn::blobFromImages(listas, 1.0, cv::Size(), cv::Scalar(), false, false);
    return e;
}

namespace {

// Scales a vector to length 1 in double, so that a dot product of two results is their cosine. A
// zero vector comes back unchanged, which avoids a division by zero.
cv::Mat normalizado(const cv::Mat& fila) {
    cv::Mat f;
    fila.convertTo(f, CV_64F);
    const double n = cv::norm(f);
    return n > 0 ? f / n : f;
}

// Views the output as one channel with the given number of rows; no data is copied, so the view
// still refers to the net's memory.
cv::Mat plano(const cv::Mat& salida, int filas) { return salida.reshape(1, filas); }

}  // namespace

// The lock is held for the whole call, since both nets and the text memory change during it.
Salidas correr(Modelo& modelo, const Entradas& entradas) {
    std::lock_guard<std::mutex> g(modelo.m);
    Salidas s;
    const int N = entradas.pixel_values.empty() ? 0 : entradas.pixel_values.size[0];
    const int T = static_cast<int>(entradas.input_ids.size());
    std::vector<cv::Mat> textos;
    for (const auto& ids : entradas.input_ids) {
        auto it = modelo.textos.find(ids);
        if (it == modelo.textos.end()) {
            // The embedding is computed before the entry is made, so an encoder failure leaves
            // nothing in the memory.
            it = modelo.textos.emplace(ids, normalizado(plano(modelo.texto.correr(ids), 1))).first;
        }
        textos.push_back(it->second);
    }
    // The texts have been encoded by now, so a call without images still fills the memory, though
    // both result matrices are empty.
    if (N == 0) return s;
    modelo.vision.setInput(entradas.pixel_values, "pixel_values");
    cv::Mat img = plano(modelo.vision.forward(), N);
    // The embeddings are handed out at their original length; only the copy u used for the logits
    // is normalised.
    img.convertTo(s.image_embeds, CV_32F);
    s.logits_per_image = cv::Mat(N, T, CV_32F);
    // Each logit is cosine * escala + sesgo. A cosine of 0.1 with scale 100 and bias -12 gives -2,
    // which sigmoide turns into about 0.12.
    for (int i = 0; i < N; ++i) {
        const cv::Mat u = normalizado(img.row(i));
        for (int j = 0; j < T; ++j)
            s.logits_per_image.at<float>(i, j) = static_cast<float>(u.dot(textos[static_cast<std::size_t>(j)]) *
                                                                        modelo.escala + modelo.sesgo);
    }
    return s;
}

cv::Mat sigmoide(const cv::Mat& m) {
    cv::Mat f, r;
    m.convertTo(f, CV_64F);
    cv::exp(-f, r);
    return 1.0 / (1.0 + r);
}

// Reducing along dimension 0 leaves one mean per column, that is per text: rows (0.2, 0.8) and
// (0.4, 0.6) give (0.3, 0.7).
std::vector<double> media_filas(const cv::Mat& m) {
    cv::Mat f, media;
    m.convertTo(f, CV_64F);
    cv::reduce(f, media, 0, cv::REDUCE_AVG, CV_64F);
    return std::vector<double>(media.begin<double>(), media.end<double>());
}

}  // namespace vion::imagen_texto
