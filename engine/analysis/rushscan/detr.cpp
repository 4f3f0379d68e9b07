// The process's one person detector, created at its first use.
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "analysis/rushscan/interno.h"
#include "core/config.h"

namespace vion::rushscan {

namespace {

std::atomic<detector::Detector*> _detr_model{nullptr};
std::mutex _detr_lock;
FabricaDetector _fabrica;
// Every detector made, for the life of the process: callers hold references to the one in use, and to one put
// aside by a new factory. Never destroyed, so that no thread still running at exit finds it gone.
std::vector<std::unique_ptr<detector::Detector>>& _hechos() {
    static auto* hechos = new std::vector<std::unique_ptr<detector::Detector>>;
    return *hechos;
}

std::optional<std::string> variable(const char* nombre) {
    const char* v = std::getenv(nombre);
    if (v == nullptr || *v == '\0') return std::nullopt;
    return std::string(v);
}

}  // namespace

detector::Detector& _get_detr_model() {
    if (detector::Detector* d = _detr_model.load(std::memory_order_acquire)) return *d;
    std::lock_guard<std::mutex> l(_detr_lock);
    if (detector::Detector* d = _detr_model.load(std::memory_order_acquire)) return *d;
    // OpenCV's one pool serves every OpenCV call of the process: only a core cap narrows it.
    std::unique_ptr<detector::Detector> d;
    if (_fabrica) {
        d = _fabrica();
        if (!d) throw detector::ErrorDetector("no se pudo crear el detector de personas");
        detector::Detector* listo = d.get();
        _hechos().push_back(std::move(d));
        _detr_model.store(listo, std::memory_order_release);
        return *listo;
    }
    if (config::hilos(2) == 1) detector::fijar_hilos(1);
    const std::optional<std::string> pesos = variable("VION_RFDETR");
    const std::string device = variable("VION_DETR_DEVICE").value_or("cpu");
    d = detector::crear(pesos, device);
    try {
        d->optimize_for_inference();
    } catch (const std::exception& e) {
        detail::depurar(d->nombre() + " sin optimizar (" + e.what() + ")");
    }
    detector::Detector* listo = d.get();
    _hechos().push_back(std::move(d));
    _detr_model.store(listo, std::memory_order_release);
    return *listo;
}

void _fabrica_detector(FabricaDetector f) {
    std::lock_guard<std::mutex> l(_detr_lock);
    _fabrica = std::move(f);
    // The next call makes the detector afresh; the one made before stays alive for whoever holds it.
    _detr_model.store(nullptr, std::memory_order_release);
}

bool _detr_cargado() { return _detr_model.load(std::memory_order_acquire) != nullptr; }

}  // namespace vion::rushscan
