// Person detection on the stored views, and the thinning of probable speeches.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <opencv2/imgproc.hpp>

#include "analysis/curvas.h"
#include "analysis/rushscan/calidad.h"
#include "core/config.h"
#include "core/herramientas.h"
#include "core/plataforma.h"

namespace fs = std::filesystem;

namespace vion::curvas {

namespace {

// Finds people in stored view images and decides which samples of a probable speech are worth
// looking at. Each thread lazily builds its own detector, from the installed factory or else from
// the detector layer, and rebuilds it when the factory generation has moved on. Batches go through
// that detector image by image and their files are deleted afterwards.
std::mutex g_fabrica_m;
FabricaDetector g_fabrica;
// One thread cannot reset another's thread_local detector, so changing the factory raises this
// number and each thread compares it with its own t_generacion.
std::atomic<int> g_generacion{0};
// The layer's creation touches process-wide runtime settings (its thread count): one at a time.
std::mutex g_crear_m;
// The count last given to the runtime.
std::mutex g_hilos_m;
std::optional<int> g_hilos_puestos;

thread_local std::unique_ptr<detector::Detector> t_detector;
thread_local int t_generacion = -1;

std::optional<std::string> entorno(const char* n) {
    const char* v = std::getenv(n);
    // A variable set to nothing counts as unset.
    if (v == nullptr || *v == '\0') return std::nullopt;
    return std::string(v);
}

}  // namespace

void fijar_hilos_personas() {
    const int hilos = config::hilos(2);
    // Held during the change too, so two threads cannot both find the old count and set it twice.
    std::lock_guard<std::mutex> g(g_hilos_m);
    if (g_hilos_puestos == hilos) return;
    detector::fijar_hilos(hilos);
    g_hilos_puestos = hilos;
}

bool hilos_personas_puestos() {
    std::lock_guard<std::mutex> g(g_hilos_m);
    return g_hilos_puestos == config::hilos(2);
}

detector::Detector& _get_detr_model() {
    // Read before the factory is copied: if the factory changes in between, the detector is merely
    // rebuilt at the next use. The other order could mark one from the old factory as current.
    int gen = g_generacion.load();
    if (!t_detector || t_generacion != gen) {
        FabricaDetector f;
        {
            std::lock_guard<std::mutex> g(g_fabrica_m);
            // Copied so that the factory runs outside the lock and a slow one does not block other
            // threads.
            f = g_fabrica;
        }
        std::unique_ptr<detector::Detector> d;
        if (f) {
            d = f();
        } else {
            std::lock_guard<std::mutex> g(g_crear_m);
            fijar_hilos_personas();
            d = detector::crear(entorno("VION_RFDETR"), entorno("VION_DETR_DEVICE").value_or("cpu"));
            try {
                d->optimize_for_inference();
            } catch (const std::exception&) {
                // Inference without the optimisation gives the same boxes.
            }
        }
        // Thrown before the thread's state changes, so the next call tries again.
        if (!d) throw detector::ErrorDetector("no se pudo crear el detector de personas");
        t_detector = std::move(d);
        t_generacion = gen;
    }
    return *t_detector;
}

void _fabrica_detector(FabricaDetector f) {
    std::lock_guard<std::mutex> g(g_fabrica_m);
    g_fabrica = std::move(f);
    g_generacion.fetch_add(1);
}

std::string modelo_personas() {
    std::optional<std::string> w = entorno("VION_RFDETR");
    if (!w || *w == "hog") return "hog";
    return fs::path(*w).stem().string();
}

void _cargar_detr() { (void)_get_detr_model(); }

CuadroPersonas _personas_jpeg(const std::string& ruta) {
    cv::Mat img = plataforma::leer_imagen(ruta);
    // None means an unreadable image, while an empty list means no person was found.
    if (img.empty()) return std::nullopt;
    double h = img.rows, w = img.cols;
    cv::Mat rgb;
    cv::cvtColor(img, rgb, cv::COLOR_BGR2RGB);
    detector::Detecciones ds = rushscan::personas_en(_get_detr_model(), rgb, config::SPEAKER.detr_threshold);
    Cajas r;
    for (const auto& d : ds) {
        if (d.class_id != detector::PERSON_CLASS_ID) continue;
        // Fractions make boxes independent of view size: x1 = 160 in a view 640 wide is 0.25.
        r.push_back({static_cast<double>(d.x1) / w, static_cast<double>(d.y1) / h, static_cast<double>(d.x2) / w,
                     static_cast<double>(d.y2) / h});
    }
    return r;
}

ResultadosLote _personas_lote(const std::vector<std::string>& rutas) {
    ResultadosLote r;
    r.reserve(rutas.size());
    for (const auto& p : rutas) r.push_back(_personas_jpeg(p));
    // Deletion waits for the whole batch, so an exception during detection leaves its files on
    // disk; failed deletions are ignored.
    for (const auto& p : rutas) {
        std::error_code ec;
        fs::remove(p, ec);
    }
    return r;
}

bool discurso_probable(const std::optional<std::vector<double>>& voz) {
    if (!voz) return false;
    const auto& d = config::PERSONAS_DISCURSO;
    // The size is compared with seconds because voz holds one value per second, as ralear also
    // indexes it.
    if (static_cast<double>(voz->size()) < d.min_duracion_s) return false;
    double s = 0.0;
    for (double v : *voz) s += v;
    return s / static_cast<double>(voz->size()) >= d.min_voz;
}

// Keeps samples in seconds without voice, and within speech those whose rounded second is a
// multiple of cada_s. With paso 0.25 and cada_s 4, samples 15, 16 and 17 all round to second 4 and
// stay.
std::vector<std::int64_t> ralear(const std::vector<std::int64_t>& ks, const std::vector<double>& voz, double paso,
                                 int cada_s) {
    std::vector<std::int64_t> r;
    if (voz.empty()) return ks;
    std::int64_t n = static_cast<std::int64_t>(voz.size());
    for (std::int64_t k : ks) {
        std::int64_t s = herramientas::redondear(static_cast<double>(k) * paso);
        // Samples past the end of voz use its last value.
        double v = voz[static_cast<std::size_t>(std::clamp<std::int64_t>(s, 0, n - 1))];
        if (v == 0.0 || (cada_s > 0 && s % cada_s == 0)) r.push_back(k);
    }
    return r;
}

double _limite_lote(std::int64_t items, int workers, double costo_s, double piso_s) {
    // With the default costs, 40 items on 4 workers get 40 · 5 / 4 + 180 = 230 s; zero workers
    // count as one.
    double t = static_cast<double>(items) * costo_s / static_cast<double>(std::max(1, workers)) + piso_s;
    return std::max(t, piso_s);
}

}  // namespace vion::curvas
