// The measures of a clip's sound decoded by someone else (the read pass), kept until the reactions are asked for.
#include <map>
#include <mutex>
#include <system_error>

#include "analysis/cheerdetect/interno.h"

namespace vion::cheerdetect {

namespace {

// One table for the whole process, keyed by the path text exactly as given: a file left under one
// spelling is not found under another. Both access paths and the clearing hold `m`.
struct Escuchas {
    std::mutex m;
    std::map<std::string, Escuchada> por_ruta;
};

Escuchas& escuchas() {
    static Escuchas e;
    return e;
}

}  // namespace

struct Escucha::Impl {
    Impl(const config::Audio& cfg, std::int64_t ante_imagen) : rasgador(cfg.sr, cfg.hop, cfg.win), al_imagen(ante_imagen) {}
    Rasgador rasgador;
    AlImagen al_imagen;
};

Escucha::Escucha(const config::Audio& cfg) : impl_(std::make_unique<Impl>(cfg, 0)) {}
Escucha::Escucha(const std::filesystem::path& clip, const config::Audio& cfg)
    : impl_(std::make_unique<Impl>(cfg, _ante_imagen(clip, cfg.sr))) {}
// Defaulted here, where Impl is a complete type, as the unique_ptr needs in order to destroy it.
Escucha::~Escucha() = default;

void Escucha::agregar(std::span<const float> muestras) {
    impl_->al_imagen.pasar(muestras, [this](std::span<const float> y) { impl_->rasgador.agregar(y); });
}

void Escucha::dejar(const std::string& path) {
    Escuchada e;
    try {
        e.stamp = _stamp(path);
    } catch (const std::system_error&) {
        // Without a stamp nothing is stored, and an entry left earlier for this path stays as it
        // was.
        return;
    }
    e.muestras = impl_->rasgador.muestras();
    // The Rasgador can be finished only once, so this comes after the last agregar; doing it
    // before taking the lock keeps the lock for the insertion alone.
    e.rasgos = impl_->rasgador.terminar();
    auto& todas = escuchas();
    std::lock_guard g(todas.m);
    todas.por_ruta.insert_or_assign(path, std::move(e));
}

void olvidar_escuchas() {
    auto& todas = escuchas();
    std::lock_guard g(todas.m);
    todas.por_ruta.clear();
}

std::optional<Escuchada> _tomar_escucha(const std::string& path) {
    auto& todas = escuchas();
    std::lock_guard g(todas.m);
    auto it = todas.por_ruta.find(path);
    if (it == todas.por_ruta.end()) return std::nullopt;
    // Moved out before the erase destroys the element; a second call for the same path gets
    // nullopt.
    Escuchada e = std::move(it->second);
    todas.por_ruta.erase(it);
    return e;
}

}  // namespace vion::cheerdetect
