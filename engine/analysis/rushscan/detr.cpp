// The process's one person detector, created at its first use.
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "analysis/rushscan/interno.h"
#include "core/config.h"

namespace vion::rushscan {

namespace {

std::atomic<detector::Detector*> _detr_model{nullptr};
std::mutex _detr_lock;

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
    if (config::hilos(2) == 1) detector::fijar_hilos(1);
    const std::optional<std::string> pesos = variable("VION_RFDETR");
    const std::string device = variable("VION_DETR_DEVICE").value_or("cpu");
    std::unique_ptr<detector::Detector> d = detector::crear(pesos, device);
    try {
        d->optimize_for_inference();
    } catch (const std::exception& e) {
        detail::depurar(std::string("RF-DETR sin optimizar (") + e.what() + ")");
    }
    // Kept for the life of the process: callers hold references to it.
    detector::Detector* listo = d.release();
    _detr_model.store(listo, std::memory_order_release);
    return *listo;
}

bool _detr_cargado() { return _detr_model.load(std::memory_order_acquire) != nullptr; }

}  // namespace vion::rushscan
