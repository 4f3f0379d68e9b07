// The two back ends of the person detector and its creation.
#include "layers/detector.h"
#include "layers/detector/ventanas.h"
#include "core/plataforma.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

namespace vion::detector {

namespace {

bool pasa(float confianza, const std::optional<double>& umbral) {
    return !umbral || static_cast<double>(confianza) > *umbral;
}

// One back-end object per calling thread: OpenCV's nets keep per-inference state and are not safe to share.
template <class T>
class PorHilo {
public:
    template <class Hacer>
    T& de_este_hilo(Hacer&& hacer) {
        std::lock_guard<std::mutex> l(m_);
        auto& p = hilos_[std::this_thread::get_id()];
        if (!p) p = std::make_unique<T>(hacer());
        return *p;
    }

private:
    std::mutex m_;
    std::map<std::thread::id, std::unique_ptr<T>> hilos_;
};

// One level of the people search: its size as the searched image's divided by `e` (under 1: an enlarged level,
// made from the frame itself where the frame is larger than the searched image).
struct Nivel {
    double e = 1.0;
    bool ampliado = false;
};

// The default model's levels: OpenCV's own pyramid (sizes, count, the level that first comes out smaller than the
// window left out).
void niveles_del_grande(const cv::HOGDescriptor& hog, cv::Size img, double paso, std::vector<Nivel>& niveles) {
    std::vector<double> escalas;
    double escala = 1.0;
    int n = 0;
    for (; n < hog.nlevels; ++n) {
        escalas.push_back(escala);
        if (cvRound(img.width / escala) < hog.winSize.width || cvRound(img.height / escala) < hog.winSize.height) break;
        escala *= paso;
    }
    escalas.resize(static_cast<std::size_t>(std::max(n, 1)));
    for (double e : escalas) niveles.push_back({e, false});
}

// The enlarged levels: from the one where a person ALTO_MINIMO tall fills the window as one ALTO_VENTANA tall does
// at the image's own size, up to that size (which the pyramid searches). A frame shrunk for the search takes only
// the levels its own pixels hold (those at least `e_minimo`): enlarging it further costs several times the rest of
// the search and adds no detail.
void niveles_ampliados(double e_minimo, std::vector<Nivel>& niveles) {
    for (double e = ALTO_MINIMO / ALTO_VENTANA; e < 1.0 - 1e-9; e *= PASO_AMPLIADO)
        if (e >= e_minimo - 1e-9) niveles.push_back({e, true});
}

// The people search over the levels, raw hits with their margins on one scale (`logit`). OpenCV's own multi-scale
// search runs the levels in parallel and appends a level's boxes and its margins under two separate locks, so two
// levels finishing together can pair boxes with another level's margins (1 frame in ~150 of vtest.avi): the
// pyramid is walked here the same way (levels, sizes, interpolation, clipping), each level keeping its own hits.
// `img` is the searched image, `original` the frame it was shrunk from (the same when it was not).
void buscar_en_escalas(const cv::HOGDescriptor& hog, const std::vector<Nivel>& niveles, const cv::Mat& img,
                       const cv::Mat& original, bool con_opencv, std::vector<cv::Rect>& cajas,
                       std::vector<double>& pesos) {
    const bool propia = !con_opencv && ventanas_posibles(hog);
    std::vector<std::vector<cv::Rect>> por_nivel(niveles.size());
    std::vector<std::vector<double>> pesos_por_nivel(niveles.size());
    cv::parallel_for_(cv::Range(0, static_cast<int>(niveles.size())), [&](const cv::Range& r) {
        std::vector<cv::Point> sitios;
        std::vector<double> margenes;
        cv::Mat chica;
        for (int i = r.start; i < r.end; ++i) {
            const Nivel& n = niveles[static_cast<std::size_t>(i)];
            const double e = n.e;
            const cv::Size lado(cvRound(img.cols / e), cvRound(img.rows / e));
            if (lado.width > img.cols) {
                // An enlarged level: from the frame's own pixels where it has them. One enlarged from the searched
                // image alone is made row by row as it is searched, never held whole.
                const cv::Mat& fuente = original.cols >= lado.width ? original : img;
                if (propia && fuente.cols < lado.width) {
                    buscar_ventanas(hog, fuente, lado, sitios, margenes);
                } else {
                    cv::resize(fuente, chica, lado, 0, 0,
                               fuente.cols > lado.width ? cv::INTER_AREA : cv::INTER_LINEAR_EXACT);
                    if (propia) {
                        buscar_ventanas(hog, chica, sitios, margenes);
                    } else {
                        hog.detect(chica, sitios, margenes, 0.0, hog.blockStride, cv::Size());
                    }
                }
            } else if (propia) {
                buscar_ventanas(hog, img, lado, sitios, margenes);
            } else {
                if (lado == img.size()) {
                    chica = img;
                } else {
                    cv::resize(img, chica, lado, 0, 0, cv::INTER_LINEAR_EXACT);
                }
                hog.detect(chica, sitios, margenes, 0.0, hog.blockStride, cv::Size());
            }
            const cv::Size ventana(cvRound(hog.winSize.width * e), cvRound(hog.winSize.height * e));
            auto& c = por_nivel[static_cast<std::size_t>(i)];
            auto& p = pesos_por_nivel[static_cast<std::size_t>(i)];
            for (std::size_t j = 0; j < sitios.size(); ++j) {
                c.emplace_back(cvRound(sitios[j].x * e), cvRound(sitios[j].y * e), ventana.width, ventana.height);
                const double m = j < margenes.size() ? margenes[j] : 0.0;
                p.push_back(n.ampliado ? HOG_AMPLIADO_ESCALA * m + HOG_AMPLIADO_DESPLAZAMIENTO
                                       : HOG_ESCALA * m + HOG_DESPLAZAMIENTO);
            }
        }
    });
    cajas.clear();
    pesos.clear();
    const cv::Rect cuadro(0, 0, img.cols, img.rows);
    for (std::size_t i = 0; i < por_nivel.size(); ++i) {
        for (std::size_t j = 0; j < por_nivel[i].size(); ++j) {
            const cv::Rect c = por_nivel[i][j] & cuadro;
            if (c.area() <= 0) continue;
            cajas.push_back(c);
            pesos.push_back(pesos_por_nivel[i][j]);
        }
    }
}

double sigmoide_logit(double z) { return 1.0 / (1.0 + std::exp(-z)); }

}  // namespace

double probabilidad_hog(double margen) { return sigmoide_logit(HOG_ESCALA * margen + HOG_DESPLAZAMIENTO); }

double probabilidad_hog_ampliado(double margen) {
    return sigmoide_logit(HOG_AMPLIADO_ESCALA * margen + HOG_AMPLIADO_DESPLAZAMIENTO);
}

namespace {

// The search over the pyramid, the enlarged levels, or both.
Detecciones predecir(const cv::HOGDescriptor& hog, bool piramide, bool ampliados, const cv::Mat& rgb,
                     std::optional<double> threshold, bool con_opencv) {
    Detecciones out;
    if (rgb.empty()) return out;
    cv::Mat img = rgb;
    double escala = 1.0;
    const int lado = std::max(rgb.cols, rgb.rows);
    if (lado > LADO_HOG) {
        escala = static_cast<double>(LADO_HOG) / lado;
        cv::resize(rgb, img, cv::Size(), escala, escala, cv::INTER_AREA);
    }
    // A frame smaller than the detector's window holds no person it can see (and OpenCV would read past it).
    if (img.cols < hog.winSize.width || img.rows < hog.winSize.height) return out;
    // The grouping of overlapping hits depends on their order: group them ourselves, in a fixed order, with the
    // grouping OpenCV's search would apply (threshold 2, eps 0.2), so that one image always gives one answer.
    std::vector<Nivel> niveles;
    if (piramide) niveles_del_grande(hog, img.size(), 1.05, niveles);
    if (ampliados) niveles_ampliados(escala < 1.0 ? escala : 0.0, niveles);
    std::vector<cv::Rect> cajas;
    std::vector<double> pesos;
    buscar_en_escalas(hog, niveles, img, rgb, con_opencv, cajas, pesos);
    std::vector<std::size_t> orden(cajas.size());
    for (std::size_t i = 0; i < orden.size(); ++i) orden[i] = i;
    auto clave = [&](std::size_t i) {
        const cv::Rect& r = cajas[i];
        return std::make_tuple(r.y, r.x, r.height, r.width, i < pesos.size() ? pesos[i] : 0.0);
    };
    std::sort(orden.begin(), orden.end(), [&](std::size_t a, std::size_t b) { return clave(a) < clave(b); });
    std::vector<cv::Rect> en_orden;
    std::vector<double> pesos_en_orden;
    for (std::size_t i : orden) {
        en_orden.push_back(cajas[i]);
        pesos_en_orden.push_back(i < pesos.size() ? pesos[i] : 0.0);
    }
    // The hits of every level are grouped together, each weighed by its calibrated logit: a person found at both
    // kinds of level is one box, at the confidence of the surer hit.
    hog.groupRectangles(en_orden, pesos_en_orden, 2, 0.2);
    cajas = std::move(en_orden);
    pesos = std::move(pesos_en_orden);
    for (std::size_t i = 0; i < cajas.size(); ++i) {
        const double w = i < pesos.size() ? pesos[i] : 0.0;
        const auto conf = static_cast<float>(sigmoide_logit(w));
        if (!pasa(conf, threshold)) continue;
        const cv::Rect& r = cajas[i];
        out.push_back({PERSON_CLASS_ID, static_cast<float>(r.x / escala), static_cast<float>(r.y / escala),
                       static_cast<float>((r.x + r.width) / escala),
                       static_cast<float>((r.y + r.height) / escala), conf});
    }
    // Strongest first, then by position.
    std::sort(out.begin(), out.end(), [](const Deteccion& a, const Deteccion& b) {
        return std::make_tuple(-a.confidence, a.x1, a.y1, a.x2, a.y2) <
               std::make_tuple(-b.confidence, b.x1, b.y1, b.x2, b.y2);
    });
    return out;
}

}  // namespace

Detecciones predecir_hog(const cv::HOGDescriptor& hog, const cv::Mat& rgb, std::optional<double> threshold,
                         bool con_opencv, bool pequenas) {
    return predecir(hog, true, pequenas, rgb, threshold, con_opencv);
}

Detecciones predecir_hog_ampliado(const cv::HOGDescriptor& hog, const cv::Mat& rgb, std::optional<double> threshold,
                                  bool con_opencv) {
    return predecir(hog, false, true, rgb, threshold, con_opencv);
}

namespace {

class Hog final : public Detector {
public:
    Detecciones predict(const cv::Mat& rgb, std::optional<double> threshold) override {
        if (rgb.empty()) return {};
        return predecir_hog(descriptor(), rgb, threshold, false, true);
    }
    Detecciones predict_grandes(const cv::Mat& rgb, std::optional<double> threshold) override {
        if (rgb.empty()) return {};
        return predecir_hog(descriptor(), rgb, threshold, false);
    }
    std::string nombre() const override { return "hog"; }
    std::string device() const override { return "cpu"; }

private:
    cv::HOGDescriptor& descriptor() {
        return hogs_.de_este_hilo([] {
            cv::HOGDescriptor h;
            h.setSVMDetector(cv::HOGDescriptor::getDefaultPeopleDetector());
            return h;
        });
    }
    PorHilo<cv::HOGDescriptor> hogs_;
};

enum class Estilo { detr, yolo };

// RF-DETR's input side and ImageNet normalisation; YOLO's usual input side.
constexpr int LADO_DETR = 560;
constexpr int LADO_YOLO = 640;

float sigmoide(float x) { return 1.0f / (1.0f + std::exp(-x)); }

class Onnx final : public Detector {
public:
    explicit Onnx(std::string ruta) : ruta_(std::move(ruta)) {
        cv::dnn::Net net = leer();
        // Probe once: a net that loads but cannot run, or whose outputs are of no known shape, fails here.
        std::vector<cv::Mat> salidas;
        for (Estilo e : {Estilo::detr, Estilo::yolo}) {
            try {
                correr(net, cv::Mat::zeros(64, 64, CV_8UC3), e, salidas);
                if (reconocer(salidas, e)) {
                    estilo_ = e;
                    return;
                }
            } catch (const cv::Exception&) {
            }
        }
        throw ErrorDetector("el modelo " + ruta_ + " no es una red que OpenCV DNN pueda correr");
    }

    Detecciones predict(const cv::Mat& rgb, std::optional<double> threshold) override {
        Detecciones out;
        if (rgb.empty()) return out;
        cv::dnn::Net& net = nets_.de_este_hilo([this] { return leer(); });
        std::vector<cv::Mat> salidas;
        correr(net, rgb, estilo_, salidas);
        if (estilo_ == Estilo::detr) {
            detr(salidas, rgb.cols, rgb.rows, threshold, out);
        } else {
            yolo(salidas, rgb.cols, rgb.rows, threshold, out);
        }
        return out;
    }
    void optimize_for_inference() override {}
    std::string nombre() const override { return ruta_; }
    std::string device() const override { return "cpu"; }

private:
    cv::dnn::Net leer() const {
        try {
            cv::dnn::Net net = cv::dnn::readNetFromONNX(ruta_);
            if (net.empty()) throw ErrorDetector("el modelo " + ruta_ + " está vacío");
            net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
            net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
            return net;
        } catch (const cv::Exception& e) {
            throw ErrorDetector("el modelo " + ruta_ + " no se puede leer como ONNX: " + e.err);
        }
    }

    static void correr(cv::dnn::Net& net, const cv::Mat& rgb, Estilo e, std::vector<cv::Mat>& salidas) {
        cv::Mat blob;
        if (e == Estilo::detr) {
            cv::Mat f;
            cv::resize(rgb, f, cv::Size(LADO_DETR, LADO_DETR), 0, 0, cv::INTER_LINEAR);
            f.convertTo(f, CV_32FC3, 1.0 / 255.0);
            cv::subtract(f, cv::Scalar(0.485, 0.456, 0.406), f);
            cv::divide(f, cv::Scalar(0.229, 0.224, 0.225), f);
            blob = cv::dnn::blobFromImage(f);
        } else {
            blob = cv::dnn::blobFromImage(rgb, 1.0 / 255.0, cv::Size(LADO_YOLO, LADO_YOLO), cv::Scalar(), false,
                                          false);
        }
        net.setInput(blob);
        net.forward(salidas, net.getUnconnectedOutLayersNames());
    }

    // DETR: one output of boxes (last size 4) and one of class logits, one row per query.
    static bool partes_detr(const std::vector<cv::Mat>& s, const cv::Mat** cajas, const cv::Mat** logits) {
        if (s.size() < 2) return false;
        for (const cv::Mat& m : s) {
            if (m.dims != 3 || m.size[0] != 1) return false;
        }
        const cv::Mat* c = nullptr;
        const cv::Mat* l = nullptr;
        for (const cv::Mat& m : s) {
            if (m.size[2] == 4 && !c) {
                c = &m;
            } else if (!l) {
                l = &m;
            }
        }
        if (!c || !l || c->size[1] != l->size[1]) return false;
        *cajas = c;
        *logits = l;
        return true;
    }
    static bool reconocer(const std::vector<cv::Mat>& s, Estilo e) {
        if (e == Estilo::detr) {
            const cv::Mat *c, *l;
            return partes_detr(s, &c, &l);
        }
        return s.size() == 1 && s[0].dims == 3 && s[0].size[0] == 1 && std::min(s[0].size[1], s[0].size[2]) >= 5;
    }

    static void detr(const std::vector<cv::Mat>& s, int w, int h, const std::optional<double>& umbral,
                     Detecciones& out) {
        const cv::Mat *c, *l;
        if (!partes_detr(s, &c, &l)) return;
        const int n = c->size[1], clases = l->size[2];
        const auto* pc = c->ptr<float>();
        const auto* pl = l->ptr<float>();
        for (int q = 0; q < n; ++q) {
            const float* fila = pl + static_cast<std::ptrdiff_t>(q) * clases;
            const int k = static_cast<int>(std::max_element(fila, fila + clases) - fila);
            const float conf = sigmoide(fila[k]);
            if (!pasa(conf, umbral)) continue;
            const float* b = pc + static_cast<std::ptrdiff_t>(q) * 4;
            const float cx = b[0] * w, cy = b[1] * h, bw = b[2] * w, bh = b[3] * h;
            out.push_back({k, cx - bw / 2, cy - bh / 2, cx + bw / 2, cy + bh / 2, conf});
        }
    }

    static void yolo(const std::vector<cv::Mat>& s, int w, int h, const std::optional<double>& umbral,
                     Detecciones& out) {
        if (!reconocer(s, Estilo::yolo)) return;
        const cv::Mat& m = s[0];
        // YOLOv8 lays out [1, 4 + classes, candidates]; YOLOv5 [1, candidates, 5 + classes].
        const bool traspuesta = m.size[1] < m.size[2];
        const int filas = traspuesta ? m.size[2] : m.size[1];
        const int campos = traspuesta ? m.size[1] : m.size[2];
        cv::Mat plana(m.size[1], m.size[2], CV_32F, const_cast<float*>(m.ptr<float>()));
        cv::Mat t = traspuesta ? cv::Mat(plana.t()) : plana;
        // 85 fields with 80 COCO classes: objectness comes first.
        const bool objetividad = campos == 85;
        const int primera = objetividad ? 5 : 4;
        const float sx = static_cast<float>(w) / LADO_YOLO, sy = static_cast<float>(h) / LADO_YOLO;
        std::vector<cv::Rect2d> cajas;
        std::vector<float> confs;
        std::vector<int> clases;
        for (int r = 0; r < filas; ++r) {
            const float* f = t.ptr<float>(r);
            const float* mejor = std::max_element(f + primera, f + campos);
            float conf = *mejor * (objetividad ? f[4] : 1.0f);
            if (!pasa(conf, umbral)) continue;
            cajas.emplace_back((f[0] - f[2] / 2) * sx, (f[1] - f[3] / 2) * sy, f[2] * sx, f[3] * sy);
            confs.push_back(conf);
            clases.push_back(static_cast<int>(mejor - (f + primera)));
        }
        std::vector<int> quedan;
        cv::dnn::NMSBoxes(cajas, confs, umbral ? static_cast<float>(*umbral) : 0.0f, 0.45f, quedan);
        for (int i : quedan) {
            const cv::Rect2d& b = cajas[static_cast<std::size_t>(i)];
            // Class 0 (person) of the 80 COCO classes is id 1 of the 91 that the engine reads.
            out.push_back({clases[static_cast<std::size_t>(i)] + 1, static_cast<float>(b.x), static_cast<float>(b.y),
                           static_cast<float>(b.x + b.width), static_cast<float>(b.y + b.height),
                           confs[static_cast<std::size_t>(i)]});
        }
    }

    std::string ruta_;
    Estilo estilo_ = Estilo::detr;
    PorHilo<cv::dnn::Net> nets_;
};

}  // namespace

std::unique_ptr<Detector> crear(const std::optional<std::string>& pretrain_weights, const std::string& device) {
    if (device != "cpu") throw ErrorDetector("dispositivo no disponible para el detector: " + device);
    if (!pretrain_weights || pretrain_weights->empty() || *pretrain_weights == "hog") return std::make_unique<Hog>();
    const std::filesystem::path p(*pretrain_weights);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(p, ec)) {
        throw ErrorDetector("no existe el modelo del detector: " + *pretrain_weights);
    }
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".pth" || ext == ".pt") {
        throw ErrorDetector("el modelo " + *pretrain_weights +
                            " son pesos de PyTorch; este motor corre modelos ONNX (.onnx)");
    }
    return std::make_unique<Onnx>(*pretrain_weights);
}

void fijar_hilos(int n) {
    // No more than the cores this process may use (its affinity and quota): a pool asked for more than those
    // gets no more of them, and its runtime warns on the error stream.
    if (const auto nucleos = plataforma::nucleos_disponibles()) n = std::min(n, std::max(1, *nucleos));
    // OpenCV's thread setting is process-wide, and changing it from two threads at once breaks its pool.
    static std::mutex m;
    std::lock_guard<std::mutex> g(m);
    cv::setNumThreads(n);
}

}  // namespace vion::detector
