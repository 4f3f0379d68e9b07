// The analysis record of a song and its cache file beside it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <set>
#include <stdexcept>

#include "core/plataforma.h"
#include "music/beatmeter.h"

namespace vion::beatmeter {

namespace fs = std::filesystem;
using herramientas::redondear;

namespace {

// Sorts its own copy, so the caller's frames keep their order. An even count averages the two
// middle values: 100, 120, 130, 140 gives 125. Empty input gives 0.0, which _analyse replaces
// before dividing by it.
double mediana(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2.0;
}

// The position of the beat nearest to t, the earliest on a tie (the beats are not empty).
std::size_t mas_cercano(const std::vector<double>& beats, double t) {
    std::size_t mejor = 0;
    for (std::size_t i = 1; i < beats.size(); ++i)
        if (std::fabs(beats[i] - t) < std::fabs(beats[mejor] - t)) mejor = i;
    return mejor;
}

Valor reales(const std::vector<double>& xs, int decimales) {
    Valor l = Valor::lista();
    for (double x : xs) l.agregar(redondear(x, decimales));
    return l;
}

// The "file:" prefix on an absolute path makes ffmpeg take the name as a local file, even when it
// holds a colon or starts with a dash. Empty output counts as a failure even with exit status 0.
std::vector<float> decodificar(const fs::path& path) {
    const std::string texto = plataforma::texto_de_ruta(path.string());
    const std::string entrada = "file:" + fs::absolute(path).string();
    const auto r = plataforma::ejecutar({herramientas::ruta("ffmpeg"), "-nostdin", "-y", "-i", entrada, "-ac", "1",
                                         "-ar", std::to_string(SR), "-f", "s16le", "-vn", "pipe:1"},
                                        120.0);
    if (r.agotado) throw std::runtime_error("ffmpeg decode timed out for " + texto);
    if (r.codigo != 0 || r.salida.empty()) throw std::runtime_error("ffmpeg decode failed for " + texto);
    // Two bytes per sample; the division leaves out an odd last byte. memcpy needs no alignment of
    // the byte buffer, and the host is taken to be little-endian like s16le. A value of -32768
    // becomes -1.0 and 16384 becomes 0.5.
    std::vector<float> s(r.salida.size() / 2);
    for (std::size_t i = 0; i < s.size(); ++i) {
        std::int16_t v;
        std::memcpy(&v, r.salida.data() + 2 * i, 2);
        s[i] = static_cast<float>(v / 32768.0);
    }
    return s;
}

}  // namespace

fs::path _cache_path(const fs::path& audio_path) {
    return audio_path.parent_path() / (audio_path.filename().string() + ".music.json");
}

std::vector<double> _per_second_curve(const std::vector<double>& vals, double duration) {
    // The frame rate comes from the curve itself: 431 values over 10 s give 43.1 per second, so
    // second 0 takes frames 0 to 42 and second 1 takes 43 to 85. A song of 10.7 s has ten bins,
    // and its last 0.7 s enters none.
    const double fps = static_cast<double>(vals.size()) / std::max(duration, 0.000001);
    const long n = std::max(1L, static_cast<long>(duration));
    std::vector<double> bins;
    for (long i = 0; i < n; ++i) {
        const long lo = static_cast<long>(i * fps);
        const long hi = std::max(static_cast<long>((i + 1) * fps), lo + 1);
        double s = 0.0;
        long c = 0;
        for (long j = lo; j < hi && j < static_cast<long>(vals.size()); ++j, ++c) s += vals[static_cast<std::size_t>(j)];
        bins.push_back(c ? s / c : 0.0);
    }
    // A silent song has a peak of 0; dividing by 1 instead keeps the curve at zeros rather than
    // NaN.
    double peak = *std::max_element(bins.begin(), bins.end());
    if (peak == 0) peak = 1.0;
    for (double& b : bins) b = redondear(b / peak, 4);
    return bins;
}

std::size_t _n_sections(double duration) {
    // 60 s would ask for 2 and gets 4, 200 s gets 8, 400 s would ask for 16 and gets 12.
    return static_cast<std::size_t>(std::clamp(std::floor(duration / 25.0), 4.0, 12.0));
}

Valor _analyse(const std::vector<float>& samples, const std::string& file, const Valor& vocal_gender,
               bool gender_checked, const std::optional<std::vector<double>>& emb) {
    const Rasgos f = _features(samples);
    const double duration = f.duration;
    const std::vector<double> energy = _per_second_curve(f.rms, duration);
    const std::vector<double> novelty = _per_second_curve(f.onset, duration);

    double med = mediana(f.tempo_frames);
    if (med == 0) med = 1.0;
    std::size_t estables = 0;
    for (double t : f.tempo_frames) {
        // A frame also counts as steady at half or double the median tempo. With a median of 120,
        // a frame at 60 deviates 0 through its double, while one at 90 deviates 0.25 at best and
        // is not counted.
        const double dev = std::min({std::fabs(t * 0.5 / med - 1), std::fabs(t * 1.0 / med - 1), std::fabs(t * 2.0 / med - 1)});
        if (dev < 0.08) ++estables;
    }
    const double stability =
        f.tempo_frames.empty() ? 0.0 : redondear(static_cast<double>(estables) / f.tempo_frames.size(), 3);

    const std::size_t n_sections = _n_sections(duration);
    Valor sections = Valor::lista();
    // With fewer beats than this the sections stay empty, and the phrase marks below treat the
    // song as a single span from 0.
    if (f.beats.size() >= n_sections + 1) {
        const std::vector<std::size_t> inicios = _segment(f.mel_db, n_sections);
        std::vector<double> bounds{0.0};
        for (std::size_t i = 1; i < inicios.size(); ++i) {
            const double t = static_cast<double>(inicios[i]) * HOP / SR;
            // Frame 1292 is 30.0 s, moved to its nearest beat so that the bound falls on the grid.
            // A bound under 4 s after the last kept one is dropped, so there may be fewer sections
            // than asked for.
            const double snapped = f.beats[mas_cercano(f.beats, t)];
            if (snapped - bounds.back() >= 4.0) bounds.push_back(snapped);
        }
        bounds.push_back(duration);
        std::vector<double> sec_energy;
        std::vector<std::vector<double>> sec_chroma;
        for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
            // Bounds are seconds and the curve has one value per second: 30.7 to 58.2 averages
            // entries 30 to 57. The a + 1 gives a section lying inside one second a value; the cap
            // on the curve's size comes last so that it wins.
            const long a = static_cast<long>(bounds[i]);
            const long b = std::min(std::max(static_cast<long>(bounds[i + 1]), a + 1), static_cast<long>(energy.size()));
            double s = 0.0;
            long c = 0;
            for (long j = a; j < b; ++j, ++c) s += energy[static_cast<std::size_t>(j)];
            // A section past the last whole second touches no value of the curve: it counts as silent.
            sec_energy.push_back(c ? s / c : 0.0);
            std::vector<double> m(12, 0.0);
            std::size_t cuenta = 0;
            for (std::size_t k = 0; k < f.chroma.size(); ++k) {
                const double t = static_cast<double>(k) * HOP / SR;
                // The half-open range puts a frame lying on an inner bound in the later section
                // alone.
                if (t >= bounds[i] && t < bounds[i + 1]) {
                    for (std::size_t p = 0; p < 12; ++p) m[p] += f.chroma[k][p];
                    ++cuenta;
                }
            }
            if (cuenta)
                for (double& x : m) x /= static_cast<double>(cuenta);
            sec_chroma.push_back(m);
        }
        sections = _label_sections(bounds, sec_energy, sec_chroma, duration);
    }

    std::vector<double> starts;
    for (const Valor& s : sections.elementos()) starts.push_back(s["start"].como_real());
    if (starts.empty()) starts.push_back(0.0);
    std::set<double> marcas;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const double s = starts[i], e = i + 1 < starts.size() ? starts[i + 1] : duration;
        // The count of eight restarts at each section, from the beat nearest its start. When that
        // beat lies just before the start it still sets the count but is not marked. The set sorts
        // the marks and merges equal ones.
        const std::size_t idx = f.beats.empty() ? 0 : mas_cercano(f.beats, s);
        for (std::size_t j = idx; j < f.beats.size(); j += 8)
            if (f.beats[j] >= s && f.beats[j] < e) marcas.insert(redondear(f.beats[j], 3));
    }

    Valor rec = Valor::mapa();
    rec["version"] = ANALYSIS_VERSION;
    rec["file"] = file;
    rec["duration"] = redondear(duration, 3);
    rec["bpm"] = redondear(f.bpm, 1);
    rec["beats"] = reales(f.beats, 3);
    rec["phrases"] = Valor::lista_de(std::vector<double>(marcas.begin(), marcas.end()));
    rec["energy_curve"] = Valor::lista_de(energy);
    rec["novelty_curve"] = Valor::lista_de(novelty);
    rec["tempo_stability"] = stability;
    rec["vocal_gender"] = vocal_gender;
    rec["vocal_gender_checked"] = gender_checked;
    rec["sections"] = sections;
    // An absent key tells analyze_track that the embedding is still to be computed.
    if (emb && !emb->empty()) rec["clap_emb"] = Valor::lista_de(*emb);
    return rec;
}

Valor analyze_track(const fs::path& path, bool force, bool need_gender, bool need_emb) {
    const fs::path cache = _cache_path(path);
    if (!force) {
        std::optional<Valor> rec;
        try {
            rec = herramientas::leer_json(cache);
        } catch (const std::system_error&) {
        }
        // A failed read leaves no record, and one of another version is passed over; both lead to
        // the fresh analysis, which overwrites the file.
        if (rec && rec->es_mapa() && rec->obtener("version") == Valor(ANALYSIS_VERSION)) {
            bool cambiado = false;
            const double dur = rec->obtener("duration").numero_o(0.0);
            // A record without this key counts as checked. An undecided answer is stored as null
            // and marked checked too, so later cached calls do not classify again.
            if (need_gender && rec->obtener("vocal_gender_checked", true).verdad() == false) {
                const auto g = detect_vocal_gender(path, dur);
                (*rec)["vocal_gender"] = g ? Valor(*g) : Valor();
                (*rec)["vocal_gender_checked"] = true;
                cambiado = true;
            }
            // Unlike the voice, a failed embedding leaves no trace in the record, so the next call
            // that needs it tries again.
            if (need_emb && rec->obtener("clap_emb").es_nulo()) {
                if (const auto e = clap_audio_emb(path, dur); e && !e->empty()) {
                    rec->poner("clap_emb", Valor::lista_de(*e));
                    cambiado = true;
                }
            }
            if (!cambiado) return *rec;
            try {
                herramientas::escribir_json(cache, *rec);
                return *rec;
            } catch (const std::system_error&) {
                // The cached record cannot be kept: a fresh analysis follows, whose own write reports the error.
            }
        }
    }
    // The decode comes before any write, so a throw here leaves the cache file alone. The CLAP
    // checks below decode the song again at their own rate.
    const std::vector<float> samples = decodificar(path);
    const double duration = static_cast<double>(samples.size()) / SR;
    Valor gender;
    if (need_gender)
        if (const auto g = detect_vocal_gender(path, duration)) gender = *g;
    std::optional<std::vector<double>> emb;
    if (need_emb) emb = clap_audio_emb(path, duration);
    const Valor rec = _analyse(samples, plataforma::texto_de_ruta(path.string()), gender, need_gender, emb);
    herramientas::escribir_json(cache, rec);
    return rec;
}

bool cancion_propia(const fs::path& carpeta, const fs::path& relativa) {
    int fd = -1;
    try {
        fd = plataforma::abrir_lectura_propia(carpeta, relativa);
    } catch (const std::system_error&) {
        return false;
    }
    // The size is read from the open descriptor, so it belongs to the file just opened and not to
    // whatever its name leads to later. Exactly 2 GiB still passes.
    struct stat st{};
    const bool bien =
        ::fstat(fd, &st) == 0 && st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) <= TOPE_CANCION;
    ::close(fd);
    return bien;
}

}  // namespace vion::beatmeter
