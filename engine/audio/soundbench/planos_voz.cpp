// Which shots of a cut carry voice: speech shots, and with footage that is almost all speech the shots the camera's
// own transcript covers enough; before any cut, the videos that may become such shots.
#include <unordered_map>

#include "audio/soundbench/interno.h"
#include "core/plataforma.h"
#include "speech/speechpins.h"
#include "speech/voicekit.h"

namespace vion::soundbench {

namespace fs = std::filesystem;
using herramientas::Valor;

namespace {

// A throw from the read and a throw from the parse both end as nullopt, so callers cannot tell one
// from the other.
std::optional<Valor> leer_json_de(const fs::path& ruta) {
    try {
        return herramientas::json_leer(plataforma::leer_texto(ruta));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<std::string> partes(const std::string& ruta) {
    std::vector<std::string> out;
    for (const auto& p : fs::path(ruta)) out.push_back(p.string());
    return out;
}

// The music words are looked for below the deepest folder that holds every video: a word every path shares (a disk
// named "Abundance", an event folder "Fiesta 2024") tells no part of the footage from another.
class Musica {
public:
    // Narrows `raiz_` video by video to the folders they all share: "Boda/Dia/a.mp4" and
    // "Boda/Fiesta/b.mp4" leave {"Boda"}. With a single video it is that video's whole folder;
    // with none it stays empty.
    explicit Musica(const Valor& fa) {
        bool primero = true;
        if (fa.es_mapa())
            for (const auto& [ruta, e] : fa.entradas()) {
                if (!e.es_mapa() || e.obtener("type") != Valor("video")) continue;
                std::vector<std::string> p = partes(ruta);
                // The file name must go, or a lone video's root would be its full path and leave
                // nothing to search.
                if (!p.empty()) p.pop_back();
                // A flag rather than an empty `raiz_` marks the first video: once two videos share
                // no folder the empty root is the result, and a later video must not refill it.
                if (primero) {
                    raiz_ = std::move(p);
                    primero = false;
                    continue;
                }
                std::size_t k = 0;
                while (k < raiz_.size() && k < p.size() && raiz_[k] == p[k]) ++k;
                raiz_.resize(k);
            }
    }
    // With a root of {"Fiesta"}, "Fiesta/Baile/a.mp4" is searched as "baile/a.mp4". A path outside
    // the root is searched whole.
    bool en(const std::string& ruta) const {
        const std::vector<std::string> p = partes(ruta);
        std::size_t desde = 0;
        // The size test comes first because std::equal reads as many parts of `p` as `raiz_` has.
        if (p.size() >= raiz_.size() && std::equal(raiz_.begin(), raiz_.end(), p.begin())) desde = raiz_.size();
        std::string resto;
        for (std::size_t k = desde; k < p.size(); ++k) resto += (resto.empty() ? "" : "/") + p[k];
        resto = herramientas::minusculas(desde == 0 ? ruta : resto);
        for (auto w : PALABRAS_CON_MUSICA)
            if (resto.find(w) != std::string::npos) return true;
        return false;
    }

private:
    std::vector<std::string> raiz_;
};

double num0(const Valor& v) { return v.es_numero() ? v.como_real() : 0.0; }

// Null whenever a level is absent or of another kind, which `_habla` turns into no speech.
Valor segmentos_de(const Valor& transcripciones, const std::string& ruta) {
    const Valor t = transcripciones.es_mapa() ? transcripciones.obtener(ruta) : Valor();
    return t.es_mapa() ? t.obtener("segments") : Valor();
}

// What the predicate from `voz_sin_musica` needs to judge a shot after that function has returned.
struct Habla {
    std::unordered_map<std::string, std::vector<std::pair<double, double>>> por_video;
    Musica musica;
};

}  // namespace

// Start and end of each segment with at least two words, in the order given; one-word segments do
// not count as speech.
std::vector<std::pair<double, double>> _habla(const Valor& segmentos) {
    std::vector<std::pair<double, double>> out;
    if (!segmentos.es_lista()) return out;
    for (const Valor& s : segmentos.elementos()) {
        if (!s.es_mapa()) continue;
        const Valor t = s.obtener("text");
        if (!t.es_texto() || voicekit::palabras(t.como_texto()).size() < 2) continue;
        out.emplace_back(num0(s.obtener("start")), num0(s.obtener("end")));
    }
    return out;
}

// An empty result means the footage as a whole does not qualify, so callers test it before calling
// it. A null `fa_dado` makes it read the analysis from `d`.
ConVoz voz_sin_musica(const fs::path& d, const Valor& fa_dado) {
    Valor fa = fa_dado;
    if (fa.es_nulo()) {
        auto leido = leer_json_de(d / "footage_analysis.json");
        if (!leido) return {};
        fa = *leido;
    }
    const auto tr = leer_json_de(d / "transcripts.json");
    if (!tr || !fa.es_mapa() || !tr->es_mapa()) return {};
    auto habla = std::make_shared<Habla>(Habla{{}, Musica(fa)});
    double total = 0.0, hablado = 0.0;
    for (const auto& [ruta, e] : fa.entradas()) {
        if (!e.es_mapa() || e.obtener("type") != Valor("video")) continue;
        const Valor m = e.obtener("metadata");
        // A video without a length weighs nothing in the ratio, but its segments are still kept
        // for judging its shots.
        const double largo = m.es_mapa() ? num0(m.obtener("duration_seconds")) : 0.0;
        auto segs = _habla(segmentos_de(*tr, ruta));
        double suma = 0.0;
        for (const auto& [a, b] : segs) suma += b - a;
        total += largo;
        hablado += std::min(largo, suma);  // a video never adds more speech than it lasts
        habla->por_video[ruta] = std::move(segs);
    }
    // Without the zero test, 0/0 would give NaN, which compares false with the threshold and would
    // let the footage through.
    if (total == 0.0 || hablado / total < MIN_HABLA_SIN_MUSICA) return {};
    // Copies of the predicate share this one read-only table, which lives as long as any of them.
    std::shared_ptr<const Habla> fija = std::move(habla);
    return [fija](const Valor& c) {
        if (!c.es_mapa()) return false;
        const Valor vf_v = c.obtener("video_file");
        const std::string vf = vf_v.es_texto() ? vf_v.como_texto() : std::string();
        if (fija->musica.en(vf)) return false;
        const double a = num0(c.obtener("start")), b = num0(c.obtener("end"));
        // A shot from 10 to 20 with segments 8 to 13 and 18 to 25 gets 3 + 2 = 5 seconds of voice,
        // out of 10.
        double voz = 0.0;
        if (const auto it = fija->por_video.find(vf); it != fija->por_video.end())
            for (const auto& [x, y] : it->second) voz += std::max(0.0, std::min(b, y) - std::max(a, x));
        // `b > a` turns away shots of no length, where 0 >= 0 would pass.
        return b > a && voz >= MIN_VOZ_PLANO * (b - a);
    };
}

// The union of several sources, as a set, so a video named by more than one appears once. Nullopt
// means the analysis or the transcripts did not read; an empty set means they did and no video
// qualified.
ClipsDeVoz clips_de_voz(const fs::path& d, bool con_habla) {
    // When set, this replaces the whole search, and `con_habla` has no effect.
    if (fases().clips_de_voz) return fases().clips_de_voz(d);
    // A file that reads as JSON of another kind counts as an empty map; one that does not read, as none.
    auto leer = [&](std::string_view nombre) -> std::optional<Valor> {
        auto v = leer_json_de(d / nombre);
        if (!v) return std::nullopt;
        return v->es_mapa() ? *v : Valor::mapa();
    };
    const auto fa = leer("footage_analysis.json");
    const auto tr = leer("transcripts.json");
    if (!fa || !tr) return std::nullopt;
    std::set<std::string> out;
    auto sumar = [&](const Valor& v) {
        if (v.es_texto()) out.insert(v.como_texto());
    };
    if (const auto c = leer("speech_candidates.json"); c && c->obtener("candidates").es_lista())
        for (const Valor& x : (*c)["candidates"].elementos())
            if (x.es_mapa()) sumar(x.obtener("video_file"));
    // Only a true boolean adds a file. A false one removes nothing, so a file named by another
    // source stays.
    if (const auto o = leer("speech_overrides.json"); o && o->obtener("files").es_mapa())
        for (const auto& [ruta, v] : (*o)["files"].entradas())
            if (v.es_bool() && v.como_bool()) out.insert(ruta);
    for (const std::string& v : speechpins::archivos(speechpins::leer(d))) out.insert(v);
    if (const auto p = leer("edit_plan.json"); p && p->obtener("timeline").es_lista())
        for (const Valor& x : (*p)["timeline"].elementos())
            if (x.es_mapa() && x.obtener("is_speech").verdad()) sumar(x.obtener("video_file"));
    // Here the predicate serves only as a yes or no on the whole footage, since there are no shots
    // to judge yet. A video then enters with a single segment of two words, if its path holds no
    // music word.
    if (con_habla && voz_sin_musica(d, *fa)) {
        const Musica musica(*fa);
        for (const auto& [ruta, e] : fa->entradas())
            if (e.es_mapa() && e.obtener("type") == Valor("video") && !_habla(segmentos_de(*tr, ruta)).empty() &&
                !musica.en(ruta))
                out.insert(ruta);
    }
    return out;
}

}  // namespace vion::soundbench
