// The one place the refinements take window profiles and person prominence from.
#include "analysis/shotsense.h"
#include "plan/cutlist.h"

namespace vion::cutlist {

namespace {

FuentePerfil& actual() {
    static FuentePerfil f;
    return f;
}

}  // namespace

void poner_fuente(FuentePerfil fuente) { actual() = std::move(fuente); }

Valor _perfil(const std::string& video_file, double start, double end) {
    const auto& f = actual().perfil;
    return f ? f(video_file, start, end) : shotsense::window_profile(video_file, start, end);
}

double _prominencia(const std::string& video_file, const Valor& seg) {
    const auto& f = actual().prominencia;
    return f ? f(video_file, seg) : _person_prominence(video_file, seg);
}

}  // namespace vion::cutlist
