// The clips of the Full and My changes sequences, and the audio channel count of a file.
#include <algorithm>
#include <charconv>
#include <system_error>

#include "core/herramientas.h"
#include "core/plataforma.h"
#include "core/pool.h"
#include "export/sequencer/interno.h"

namespace vion::sequencer {

namespace fs = std::filesystem;
using herramientas::Valor;

namespace {

// Probes run at once.
constexpr int SONDAS = 8;

// A whole number as Python's int() reads one piece of ffprobe's output: an optional sign and decimal digits.
std::optional<std::int64_t> entero(std::string_view t) {
    // `std::from_chars` takes a minus sign but no plus, so the plus is removed by hand. "+2" gives
    // 2, while "++2" and "+-2" are refused by the test below.
    const bool mas = !t.empty() && t.front() == '+';
    if (mas) t.remove_prefix(1);
    if (t.empty() || t.front() == '+' || (mas && t.front() == '-')) return std::nullopt;
    std::int64_t n = 0;
    const auto [fin, err] = std::from_chars(t.data(), t.data() + t.size(), n);
    // The number must use up the whole piece: "2x" gives nothing, and neither does a value too
    // large for 64 bits.
    if (err != std::errc() || fin != t.data() + t.size()) return std::nullopt;
    return n;
}

// The channel counts of `archivos` in their order, 8 probes at a time; no probe for no files.
std::vector<std::optional<std::int64_t>> sondear(const std::vector<std::string>& archivos) {
    if (archivos.empty()) return {};
    pool::Opciones o;
    o.trabajadores = SONDAS;
    // `_canales_audio` turns its own failures into an empty result, so one unreadable file does
    // not cost the others their counts.
    return pool::mapear(archivos, [](const std::string& f) { return _canales_audio(f); }, o);
}

// The recording time of an analysis entry; 0 when missing, null or not a number.
double hora_de(const Valor& footage_analysis, const std::string& vf) {
    const Valor* e = footage_analysis.buscar(vf);
    if (!e || !e->es_mapa()) return 0.0;
    // The 0 puts a file without a time ahead of those with a positive one when the callers sort.
    return e->obtener("recording_start_time").numero_o(0.0);
}

Valor metadatos_de(const Valor& footage_analysis, const std::string& vf) {
    const Valor* e = footage_analysis.buscar(vf);
    // The result is a map in every case, so callers can ask for keys without testing it first.
    if (!e || !e->es_mapa()) return Valor::mapa();
    const Valor m = e->obtener("metadata");
    return m.es_mapa() ? m : Valor::mapa();
}

// Channels when the probe told them, then the size and rotation the editor shows when the analysis measured the
// frame size.
void completar(Valor& rec, const std::optional<std::int64_t>& canales, const Valor& m, std::string_view editor) {
    // A failed probe leaves the key out, whereas a file without sound gets 0, so unknown and
    // silent stay apart.
    if (canales) rec.poner("canales", *canales);
    const Valor w = m.obtener("width"), h = m.obtener("height");
    // Without both measures no size or rotation is written, and `preparar_fuentes` falls back to
    // 1920 by 1080 with no rotation.
    if (!w.verdad() || !h.verdad()) return;
    const Valor visto = _visto(Valor::mapa({{"clip_width", w},
                                            {"clip_height", h},
                                            {"video_rotation", m.obtener("video_rotation", Valor(0)).o(Valor(0))}}),
                               m, editor);
    for (const auto& [k, v] : visto.entradas()) rec.poner(k, v);
}

}  // namespace

// Adds up the channels of all the audio streams. ffprobe prints one number for each, so a stereo
// and a mono stream give "2\n1\n" and the result is 3. Empty output is a valid 0; a failure gives
// no value.
std::optional<std::int64_t> _canales_audio(const std::string& f, double limite_s) {
    try {
        std::error_code ec;
        fs::path absoluta = fs::absolute(fs::path(f), ec);
        if (ec) absoluta = fs::path(f);
        // "file:" keeps a name that looks like a protocol or an option from being read as one.
        const plataforma::Resultado r = plataforma::ejecutar(
            {herramientas::ruta("ffprobe"), "-v", "error", "-select_streams", "a", "-show_entries", "stream=channels",
             "-of", "csv=p=0", "file:" + absoluta.string()},
            limite_s);
        // Output of a run that timed out or failed may be partial, so none of it is counted.
        if (r.agotado || r.codigo != 0) return std::nullopt;
        std::int64_t total = 0;
        std::size_t i = 0;
        const std::string& s = r.salida;
        constexpr std::string_view blancos = " \t\r\n\v\f";
        while (true) {
            i = s.find_first_not_of(blancos, i);
            if (i == std::string::npos) break;
            std::size_t j = s.find_first_of(blancos, i);
            if (j == std::string::npos) j = s.size();
            const auto n = entero(std::string_view(s).substr(i, j - i));
            // One piece that is not a number voids the whole count, as a partial sum would look
            // like a real one.
            if (!n) return std::nullopt;
            total += *n;
            i = j;
        }
        return total;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

Valor completa_de(const Valor& plan, const Valor& footage_analysis, std::string_view editor) {
    const std::string ed = editor.empty() ? editor_premiere() : std::string(editor);

    // The chosen ranges of each file, in plan order and possibly overlapping; they are sorted and
    // merged further down.
    std::map<std::string, std::vector<std::pair<double, double>>> elegidos;
    const Valor timeline = plan.obtener("timeline");
    if (timeline.es_lista())
        for (const Valor& c : timeline.elementos())
            elegidos[c["video_file"].como_texto()].emplace_back(c["start"].como_real(), c["end"].como_real());

    std::vector<std::string> videos;
    // An entry without a type counts as a video; photos are left out of the Full sequence.
    if (footage_analysis.es_mapa())
        for (const auto& [vf, e] : footage_analysis.entradas())
            if (e.obtener("type", Valor("video")) != Valor("photo")) videos.push_back(vf);
    // Recording time first, then path, so files with equal or missing times still come out in a
    // fixed order.
    std::stable_sort(videos.begin(), videos.end(), [&](const std::string& a, const std::string& b) {
        const double ha = hora_de(footage_analysis, a), hb = hora_de(footage_analysis, b);
        return ha != hb ? ha < hb : a < b;
    });

    // `canales[k]` belongs to `videos[k]`, so the list must not be sorted or trimmed after this
    // point.
    const auto canales = sondear(videos);
    Valor out = Valor::lista();
    for (std::size_t k = 0; k < videos.size(); ++k) {
        const std::string& vf = videos[k];
        const Valor m = metadatos_de(footage_analysis, vf);
        std::vector<std::pair<double, double>> pares;
        if (auto it = elegidos.find(vf); it != elegidos.end()) pares = it->second;
        // The merge below compares each range with the last one kept, which is enough only when
        // they are sorted by start.
        std::sort(pares.begin(), pares.end());
        std::vector<std::pair<double, double>> unidos;
        for (const auto& [s, e] : pares) {
            // Ranges that overlap or touch become one: (0, 5), (3, 8), (8, 9), (12, 14) give (0,
            // 9) and (12, 14). Taking the larger end matters for a range inside another: (0, 10)
            // followed by (2, 4) stays (0, 10).
            if (!unidos.empty() && s <= unidos.back().second)
                unidos.back().second = std::max(unidos.back().second, e);
            else
                unidos.emplace_back(s, e);
        }
        Valor lista = Valor::lista();
        for (const auto& [s, e] : unidos) lista.agregar(Valor::lista({s, e}));
        const Valor dur = m.obtener("duration_seconds");
        // `preparar_fuentes` reads "dur" as a number for the file's furthest end, so a missing
        // length is written as 0.
        Valor rec = Valor::mapa({{"video_file", vf}, {"dur", dur.verdad() ? dur : Valor(0)}, {"elegidos", lista}});
        completar(rec, canales[k], m, ed);
        out.agregar(rec);
    }
    return out;
}

Valor cambios_de(const Valor& fijados, const Valor& footage_analysis, std::string_view editor) {
    const std::string ed = editor.empty() ? editor_premiere() : std::string(editor);
    // The recording time and the start are taken out once per entry, so the sort compares plain
    // numbers without searching the analysis again.
    struct Rescate {
        Valor r;
        std::string vf;
        std::string estado;
        double hora;
        double start;
    };
    std::vector<Rescate> kept;
    if (fijados.es_lista()) {
        for (const Valor& r : fijados.elementos()) {
            // A missing state counts as "dentro". Any other state, or one that is not text, drops
            // the entry.
            const Valor e = r.obtener("estado", Valor("dentro"));
            const std::string estado = e.es_texto() ? e.como_texto() : "";
            if (estado != "dentro" && estado != "fuera") continue;
            const std::string vf = r["video_file"].como_texto();
            kept.push_back({r, vf, estado, hora_de(footage_analysis, vf), r["start"].como_real()});
        }
    }
    // Groups the entries by recording time and file, then orders them by start; the stable sort
    // leaves full ties in the order they were given.
    std::stable_sort(kept.begin(), kept.end(), [](const Rescate& a, const Rescate& b) {
        if (a.hora != b.hora) return a.hora < b.hora;
        if (a.vf != b.vf) return a.vf < b.vf;
        return a.start < b.start;
    });

    std::vector<std::string> archivos;
    // The place of each file in `archivos`, so that a file with several entries is probed once.
    // Entries for A, B, A give the list {A, B}, with A at 0 and B at 1.
    std::map<std::string, std::size_t> lugar;
    for (const Rescate& k : kept)
        if (lugar.emplace(k.vf, archivos.size()).second) archivos.push_back(k.vf);
    const auto canales = sondear(archivos);

    Valor out = Valor::lista();
    for (const Rescate& k : kept) {
        // Start and end are passed on as the values they came as; the number read earlier serves
        // only for sorting.
        Valor rec = Valor::mapa(
            {{"video_file", k.vf}, {"start", k.r["start"]}, {"end", k.r["end"]}, {"estado", k.estado}});
        completar(rec, canales[lugar[k.vf]], metadatos_de(footage_analysis, k.vf), ed);
        out.agregar(rec);
    }
    return out;
}

}  // namespace vion::sequencer
