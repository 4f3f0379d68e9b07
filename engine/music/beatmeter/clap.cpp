// The CLAP checks: the song's five windows, the audio embedding, the singer's voice, an instrumental song and the
// genre law. The classifier is built once per process from the model folder under HF_HOME; without it every check
// answers nothing (unverified) after one warning, and nothing is decoded.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>

#include "core/config.h"
#include "core/plataforma.h"
#include "layers/audio_texto.h"
#include "music/beatmeter.h"

namespace vion::beatmeter {

namespace fs = std::filesystem;

namespace {

// sin_cargar is the one state in which _get_clap tries a load. no_disponible lasts until
// _poner_clap changes it, which is why a failed load warns once and is not repeated for each song.
enum class Estado { sin_cargar, cargado, no_disponible };

// One value for the process, used from one thread (the song checks run one song at a time).
Estado estado = Estado::sin_cargar;
std::shared_ptr<audio_texto::Clasificador> clap;

void avisar(const std::string& texto) { std::cerr << "WARNING beatmeter: " << texto << std::endl; }

// The same three texts are sent to the model and compared with its answers in _aggregate_gender
// and detect_instrumental, so a change of wording belongs in the header's constants.
const std::vector<std::string>& etiquetas_voz() {
    static const std::vector<std::string> e{LABEL_FEM, LABEL_MASC, LABEL_INSTR};
    return e;
}

// The top label of a window: the greatest score, the first of equal ones in the result's order.
const std::string& tope(const std::vector<audio_texto::Puntaje>& r) {
    // Static, so that the reference returned for an empty result outlives the call. Otherwise the
    // reference points into the caller's result and is valid as long as that is.
    static const std::string nada;
    const audio_texto::Puntaje* m = nullptr;
    for (const auto& p : r)
        if (m == nullptr || p.score > m->score) m = &p;
    return m ? m->label : nada;
}

std::string texto_de(const std::exception& e) { return e.what(); }

// The head every check shares: the classifier, the 30 s floor and the windows. Empty when unverified.
std::vector<std::vector<float>> ventanas_para(const fs::path& audio_path, double duration,
                                              std::shared_ptr<audio_texto::Clasificador>& clf) {
    // The classifier is asked for before the windows are cut, so that a missing model costs no
    // decode. It is handed back through clf, which the caller may use once the windows are not
    // empty. A song of exactly 30 s is accepted.
    clf = _get_clap();
    if (!clf || duration < 30) return {};
    return _clap_segments(audio_path, duration);
}

}  // namespace

std::shared_ptr<audio_texto::Clasificador> _get_clap() {
    if (estado == Estado::sin_cargar) {
        const std::string id(config::KNOWLEDGE.clap_model);
        try {
            // The state changes after the load has returned, so a throwing load cannot leave it
            // marked as loaded.
            clap = audio_texto::cargar(id);
            estado = Estado::cargado;
        } catch (const std::exception& e) {
            avisar("CLAP no disponible (" + texto_de(e) + ") — voz queda sin verificar");
            estado = Estado::no_disponible;
        }
    }
    return estado == Estado::cargado ? clap : nullptr;
}

void _poner_clap(std::shared_ptr<audio_texto::Clasificador> clasificador) {
    clap = std::move(clasificador);
    // Handing in none goes back to sin_cargar, so the next _get_clap tries the load again, even
    // after a failed one.
    estado = clap ? Estado::cargado : Estado::sin_cargar;
}

std::vector<std::vector<float>> _clap_segments(const fs::path& audio_path, double duration) {
    const std::string entrada = "file:" + fs::absolute(audio_path).string();
    const auto r = plataforma::ejecutar({herramientas::ruta("ffmpeg"), "-nostdin", "-y", "-i", entrada, "-ac", "1",
                                         "-ar", std::to_string(CLAP_SR), "-f", "f32le", "-vn", "pipe:1"},
                                        120.0);
    if (r.agotado)
        throw std::runtime_error("ffmpeg decode timed out for " + plataforma::texto_de_ruta(audio_path.string()));
    // A failed decode means unverified here, whereas decodificar throws for it; a time-out throws
    // in both.
    if (r.codigo != 0 || r.salida.empty()) return {};
    const std::size_t n = r.salida.size() / 4;
    const long long W = config::KNOWLEDGE.gender_win_s;
    std::vector<std::vector<float>> ventanas;
    // Starts are cut to whole seconds: a song of 210 s gives windows at 42, 73, 105, 136 and 168
    // s.
    for (double f : {0.2, 0.35, 0.5, 0.65, 0.8}) {
        const long long s = static_cast<long long>(duration * f);
        const std::size_t desde = static_cast<std::size_t>(std::max(0LL, s) * CLAP_SR);
        // The end is limited to the samples really decoded, since the duration comes from the
        // caller and may be longer than this decode.
        const std::size_t hasta = std::min(n, static_cast<std::size_t>(std::max(0LL, s + W) * CLAP_SR));
        // The order of the two tests matters: the sizes are unsigned, so the subtraction would
        // wrap to a huge length if the start lay past the end. With the start at 42 s and 43.5 s
        // decoded, 72000 samples remain, under the 96000 needed, and the window is dropped.
        if (hasta <= desde || hasta - desde < static_cast<std::size_t>(CLAP_SR) * 2) continue;
        std::vector<float> v(hasta - desde);
        // Offsets count samples of four bytes each; the bytes are copied as they are, so the host
        // must be little-endian like f32le.
        std::memcpy(v.data(), r.salida.data() + desde * 4, v.size() * 4);
        ventanas.push_back(std::move(v));
    }
    return ventanas;
}

std::optional<std::vector<double>> clap_audio_emb(const fs::path& audio_path, double duration) {
    std::shared_ptr<audio_texto::Clasificador> clf;
    const auto ventanas = ventanas_para(audio_path, duration, clf);
    if (ventanas.empty()) return std::nullopt;
    try {
        const auto filas = clf->embeber(ventanas, CLAP_SR);
        // This throw and the one for unequal rows are caught below, so a malformed answer ends as
        // a warning and no embedding, just like a failing model.
        if (filas.empty() || filas.front().empty()) throw std::runtime_error("el modelo no dio ningún embedding");
        std::vector<double> v(filas.front().size(), 0.0);
        for (const auto& f : filas) {
            if (f.size() != v.size()) throw std::runtime_error("filas de embedding de largos distintos");
            for (std::size_t d = 0; d < v.size(); ++d) v[d] += f[d];
        }
        double norma = 0.0;
        for (double& x : v) {
            // Mean and squared length are taken in one pass, then each value is divided by the
            // length. Rows {3, 0} and {3, 8} have the mean {3, 4} of length 5, giving {0.6, 0.8}.
            // The 1e-9 keeps an all-zero mean from dividing by zero.
            x /= static_cast<double>(filas.size());
            norma += x * x;
        }
        norma = std::sqrt(norma) + 1e-9;
        for (double& x : v) x = herramientas::redondear(x / norma, 5);
        return v;
    } catch (const std::exception& e) {
        avisar("CLAP emb falló (" + texto_de(e) + ")");
        return std::nullopt;
    }
}

std::optional<std::string> _aggregate_gender(const std::vector<Voto>& votes) {
    double fem = 0.0, masc = 0.0;
    long voz = 0;
    for (const Voto& v : votes) {
        const std::pair<std::string, double>* m = nullptr;
        for (const auto& p : v)
            if (m == nullptr || p.second > m->second) m = &p;
        // A window judged instrumental gives neither voice its scores and does not count towards
        // the minimum of voiced windows.
        if (m != nullptr && m->first == LABEL_INSTR) continue;
        ++voz;
        for (const auto& [label, score] : v) {
            if (label == LABEL_FEM) fem += score;
            if (label == LABEL_MASC) masc += score;
        }
    }
    if (voz < config::KNOWLEDGE.gender_min_windows) return std::nullopt;
    // One voice must exceed the other by the margin as a factor. Were the margin 1.5, sums of 2.1
    // and 1.5 would stay undecided, as 2.1 is not above 2.25; 2.4 against 1.5 would give "female".
    // Two zero sums decide nothing, since the comparisons are strict.
    if (fem > config::KNOWLEDGE.gender_margin * masc) return "female";
    if (masc > config::KNOWLEDGE.gender_margin * fem) return "male";
    return std::nullopt;
}

std::optional<std::string> detect_vocal_gender(const fs::path& audio_path, double duration) {
    std::shared_ptr<audio_texto::Clasificador> clf;
    const auto ventanas = ventanas_para(audio_path, duration, clf);
    if (ventanas.empty()) return std::nullopt;
    std::vector<std::vector<audio_texto::Puntaje>> res;
    // The try covers the classifier alone. The windows are cut before it, so a decoder time-out
    // goes on to the caller instead of becoming a warning.
    try {
        res = clf->clasificar(ventanas, etiquetas_voz(), CLAP_SR);
    } catch (const std::exception& e) {
        avisar("CLAP falló (" + texto_de(e) + ")");
        return std::nullopt;
    }
    std::vector<Voto> votos;
    for (const auto& r : res) {
        // A label given twice keeps its first place and its last score, as a mapping built in order does.
        Voto v;
        for (const auto& p : r) {
            auto it = std::find_if(v.begin(), v.end(), [&](const auto& x) { return x.first == p.label; });
            if (it == v.end()) v.emplace_back(p.label, p.score);
            else it->second = p.score;
        }
        votos.push_back(std::move(v));
    }
    return _aggregate_gender(votos);
}

std::optional<bool> detect_instrumental(const fs::path& audio_path, double duration) {
    std::shared_ptr<audio_texto::Clasificador> clf;
    const auto ventanas = ventanas_para(audio_path, duration, clf);
    if (ventanas.empty()) return std::nullopt;
    std::vector<std::vector<audio_texto::Puntaje>> res;
    try {
        res = clf->clasificar(ventanas, etiquetas_voz(), CLAP_SR);
    } catch (const std::exception& e) {
        avisar("CLAP falló (" + texto_de(e) + ")");
        return std::nullopt;
    }
    const std::size_t n = res.size();
    std::size_t instr = 0;
    for (const auto& r : res)
        if (tope(r) == LABEL_INSTR) ++instr;
    if (instr == n) return true;
    // Integer division sets the middle ground: of five windows, 0 to 2 instrumental give false, 3
    // or 4 give none and 5 give true.
    if (instr <= n / 2) return false;
    return std::nullopt;
}

Veredicto detect_genre(const fs::path& audio_path, double duration, const std::vector<std::string>& want_genres,
                       const std::vector<std::string>& avoid_genres) {
    const auto clf = _get_clap();
    if (!clf || duration < 30) return {};
    std::vector<std::string> labels;
    // _genre_verdict finds the genres again by appending the same " music", so the suffix must
    // stay equal in both methods.
    for (const auto& g : want_genres) labels.push_back(g + " music");
    for (const auto& g : avoid_genres) labels.push_back(g + " music");
    // A decoy equal to a wanted or avoided label is left out, so that it is not offered to the
    // model twice. The copy keeps this search on the genres alone while labels grows.
    const std::vector<std::string> propias = labels;
    for (std::string_view d : config::KNOWLEDGE.genre_decoys)
        if (std::find(propias.begin(), propias.end(), d) == propias.end()) labels.emplace_back(d);
    const auto ventanas = _clap_segments(audio_path, duration);
    if (ventanas.empty()) return {};
    std::vector<std::vector<audio_texto::Puntaje>> res;
    try {
        res = clf->clasificar(ventanas, labels, CLAP_SR);
    } catch (const std::exception& e) {
        avisar("CLAP género falló (" + texto_de(e) + ")");
        return {};
    }
    Voto agg;
    // Scores are summed over the windows, so a label strong throughout can beat one that tops a
    // single window. The order of first arrival is kept because the verdict settles ties by it.
    for (const auto& r : res)
        for (const auto& p : r) {
            auto it = std::find_if(agg.begin(), agg.end(), [&](const auto& x) { return x.first == p.label; });
            if (it == agg.end()) agg.emplace_back(p.label, p.score);
            else it->second += p.score;
        }
    return _genre_verdict(agg, want_genres, avoid_genres);
}

Veredicto _genre_verdict(const Voto& agg, const std::vector<std::string>& want_genres,
                         const std::vector<std::string>& avoid_genres) {
    // Nothing measured: no verdict and no top label.
    if (agg.empty()) return {};
    const std::pair<std::string, double>* top = &agg.front();
    for (const auto& p : agg)
        if (p.second > top->second) top = &p;
    const auto es_de = [&](const std::vector<std::string>& gs) {
        return std::any_of(gs.begin(), gs.end(), [&](const std::string& g) { return g + " music" == top->first; });
    };
    // Avoided genres are tested first, so a genre in both lists is dropped.
    if (!avoid_genres.empty() && es_de(avoid_genres)) return {"drop", top->first};
    if (want_genres.empty() || es_de(want_genres)) return {"ok", top->first};
    double want_max = 0.0;
    bool alguno = false;
    for (const auto& g : want_genres) {
        double s = 0.0;
        // A wanted genre that got no score counts as 0.
        for (const auto& p : agg)
            if (p.first == g + " music") s = p.second;
        want_max = alguno ? std::max(want_max, s) : s;
        alguno = true;
    }
    // Here the top label is neither wanted nor avoided, so it must beat the best wanted sum by the
    // margin to drop the song. Were the margin 1.5, a top of 2.0 would drop it against 1.0 but
    // leave it undecided against 1.6. The 1e-9 keeps the threshold above zero when the wanted
    // genres scored nothing.
    if (top->second > config::KNOWLEDGE.genre_margin * std::max(want_max, 1e-9)) return {"drop", top->first};
    return {std::nullopt, top->first};
}

}  // namespace vion::beatmeter
