// The clips of every video track of a project, the choice of V1 and V2, and matching a clip to a footage file.
#include <cmath>
#include <unordered_map>

#include "plan/likejournal.h"
#include "plan/likejournal/interno.h"
#include "speech/voicekit.h"

namespace vion::likejournal {

namespace fs = std::filesystem;

std::string nombre_archivo(std::string_view ruta) {
    // The last component that is neither empty nor ".", as pathlib names a path.
    std::string_view ultimo;
    std::size_t i = 0;
    while (i <= ruta.size()) {
        const std::size_t j = std::min(ruta.find('/', i), ruta.size());
        const std::string_view c = ruta.substr(i, j - i);
        if (!c.empty() && c != ".") ultimo = c;
        i = j + 1;
    }
    return std::string(ultimo);
}

std::string sin_extension(std::string_view nombre) {
    const std::size_t i = nombre.rfind('.');
    if (i != std::string_view::npos && i > 0 && i + 1 < nombre.size()) return std::string(nombre.substr(0, i));
    return std::string(nombre);
}

std::string clave_clip(std::string_view nombre) {
    return herramientas::minusculas(voicekit::quitar_blancos(nombre.substr(0, nombre.find(" ["))));
}

namespace detail {

Formas formas_de(std::string_view video_file) {
    const std::string n = nombre_archivo(video_file);
    return {herramientas::minusculas(n), herramientas::minusculas(sin_extension(n))};
}

bool coincide(const std::string& clave, const Formas& f) { return clave == f.nombre || clave == f.tallo; }

}  // namespace detail

bool mismo_archivo(std::string_view nombre, std::string_view video_file) {
    return detail::coincide(clave_clip(nombre), detail::formas_de(video_file));
}

double _overlap(double a0, double a1, double b0, double b1) { return std::min(a1, b1) - std::max(a0, b0); }

std::vector<Pista> _sequence_tracks(const fs::path& prproj, std::size_t tope) {
    const auto d = leer_documento(prproj, "VideoClipTrack", tope);
    const IndiceObjetos& idx = d->objetos;
    std::vector<Pista> pistas;
    for (const pugi::xml_node pista : d->elementos) {
        Pista items;
        por_nombre(pista, "TrackItem", [&](pugi::xml_node ti) {
            const pugi::xml_node obj = resolver_ref(idx, ti);
            if (!obj) return;
            const pugi::xml_node sub = subclip_de(idx, obj);
            if (!sub) return;
            const std::string nombre = voicekit::quitar_blancos(texto_de(sub.child("Name")));
            const pugi::xml_node clip = resolver_ref(idx, sub.child("Clip"));
            const std::string t_in = clip ? texto_de(primero_dentro(clip, "InPoint")) : std::string();
            const std::string t_out = clip ? texto_de(primero_dentro(clip, "OutPoint")) : std::string();
            if (nombre.empty() || t_in.empty() || t_out.empty()) return;
            const auto in = herramientas::a_real(t_in);
            const auto out = herramientas::a_real(t_out);
            if (!in || !out)
                throw std::invalid_argument(prproj.string() + ": punto de entrada o salida que no es un número: '" +
                                            (in ? t_out : t_in) + "'");
            items.push_back({nombre, *in / TICKS, *out / TICKS});
        });
        pistas.push_back(std::move(items));
    }
    return pistas;
}

namespace {

struct Toma {
    detail::Formas formas;
    double start;
    double end;
};

std::vector<Toma> tomas_de(const Valor& plan) {
    std::vector<Toma> t;
    t.reserve(plan.tamano());
    for (const Valor& s : plan.elementos())
        t.push_back({detail::formas_de(s["video_file"].como_texto()), s["start"].como_real(), s["end"].como_real()});
    return t;
}

// Shots by the clip key they match: a clip is compared only with the shots of its file.
std::unordered_map<std::string, std::vector<std::size_t>> por_clave(const std::vector<Toma>& tomas) {
    std::unordered_map<std::string, std::vector<std::size_t>> m;
    for (std::size_t i = 0; i < tomas.size(); ++i) {
        m[tomas[i].formas.nombre].push_back(i);
        if (tomas[i].formas.tallo != tomas[i].formas.nombre) m[tomas[i].formas.tallo].push_back(i);
    }
    return m;
}

}  // namespace

std::pair<Pista, Pista> _pick_tracks(const std::vector<Pista>& tracks, const Valor& plan) {
    const std::vector<Toma> tomas = tomas_de(plan);
    const auto indice = por_clave(tomas);
    std::size_t mejor = 0;
    long mejor_pos = -1;
    for (std::size_t p = 0; p < tracks.size(); ++p) {
        std::size_t exactos = 0;
        for (const Item& it : tracks[p]) {
            const auto f = indice.find(clave_clip(it.nombre));
            if (f == indice.end()) continue;
            for (std::size_t i : f->second)
                if (std::fabs(it.in - tomas[i].start) <= SAME && std::fabs(it.out - tomas[i].end) <= SAME) ++exactos;
        }
        // The highest (score, position): a later track wins a tie.
        if (exactos >= mejor) {
            mejor = exactos;
            mejor_pos = static_cast<long>(p);
        }
    }
    if (mejor == 0) return {};
    const auto pos = static_cast<std::size_t>(mejor_pos);
    return {tracks[pos], pos + 1 < tracks.size() ? tracks[pos + 1] : Pista()};
}

}  // namespace vion::likejournal
