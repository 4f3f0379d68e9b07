// One song of the music block as an audio track with its fades, crossfades and ducking under speech.
#include <algorithm>
#include <cmath>

#include "export/sequencer/interno.h"

namespace vion::sequencer {

using herramientas::Valor;
using Envolvente = std::vector<std::pair<double, double>>;

namespace {

double numero_o(const Valor& bloque, std::string_view clave, double defecto) {
    const Valor* v = bloque.buscar(clave);
    return v ? v->numero_o(defecto) : defecto;
}

}  // namespace

double _db_gain(double db) { return herramientas::redondear(std::pow(10.0, db / 20.0), 4); }

double _piecewise(const Envolvente& points, double t) {
    if (t <= points.front().first) return points.front().second;
    for (std::size_t k = 0; k + 1 < points.size(); ++k) {
        const auto [ta, la] = points[k];
        const auto [tb, lb] = points[k + 1];
        if (ta <= t && t <= tb) return tb == ta ? la : la + (lb - la) * (t - ta) / (tb - ta);
    }
    return points.back().second;
}

std::string _music_track_xml(const Valor& song, std::int64_t k, const Valor& music, double seq_fps,
                             const std::string& seq_rb, RegistroAudio& reg, std::optional<std::int64_t> fin_imagen) {
    const double t0 = song["timeline_start"].como_real();
    double t1 = song["timeline_end"].como_real();
    // The song ends with the picture, its fade-out there: the plan's seconds, summed apart from the frames of the
    // shots, may reach a frame or two past the last one.
    if (fin_imagen && *fin_imagen > 0) t1 = std::max(t0, std::min(t1, static_cast<double>(*fin_imagen) / seq_fps));
    const double song_in = song["song_in"].como_real();
    // Required as the other keys are, though the item's out follows from its length on the sequence.
    static_cast<void>(song["song_out"].como_real());
    const Valor& titulo = song["title"];
    const Valor& archivo = song["file"];
    const double song_duration = song["song_duration"].como_real();

    const Valor& songs = music["songs"];
    const double cf = music.obtener("crossfade").obtener("duration").numero_o(0.0);
    // First and last are positions in the block, not equal records.
    const bool primera = !songs.vacio() && songs[0].mismo(song);
    const bool ultima = !songs.vacio() && songs[-1].mismo(song);
    const double fade_in = primera ? numero_o(music, "fade_in_s", 1.5) : cf;
    const double fade_out = ultima ? numero_o(music, "fade_out_s", 3.0) : cf;

    // An end without a fade (length 0) starts or stops at full level. Its two points at one time would make the
    // envelope run from the other end's 1.0 down to that 0.0 over the whole song (a silent song between two
    // hard cuts), and Premiere interpolates its keyframes the same way.
    Envolvente fundido;
    if (fade_in > 0.0)
        fundido.insert(fundido.end(), {{t0, 0.0}, {std::min(t0 + fade_in, t1), 1.0}});
    else
        fundido.push_back({t0, 1.0});
    if (fade_out > 0.0)
        fundido.insert(fundido.end(), {{std::max(t1 - fade_out, t0), 1.0}, {t1, 0.0}});
    else
        fundido.push_back({t1, 1.0});
    std::sort(fundido.begin(), fundido.end());

    const double g = _db_gain(numero_o(music, "duck_db", -18.0));
    const double rampa = numero_o(music, "duck_ramp_s", 0.5);
    // The ducking as it runs, unclipped, in time order; the song's ends take its level there, so a speech that
    // starts with the song is under the ducked level from its first frame (clipping the ramp to the song's start
    // left a full-level point there, and the song slid down over the whole speech).
    Envolvente libre;
    const Valor rangos = music.obtener("duck_ranges");
    if (rangos.es_lista()) {
        for (const Valor& rango : rangos.elementos()) {
            const double a = rango[0].como_real(), b = rango[1].como_real();
            if (b <= t0 || a >= t1) continue;
            libre.insert(libre.end(), {{a - rampa, 1.0}, {a, g}, {b, g}, {b + rampa, 1.0}});
        }
    }
    std::stable_sort(libre.begin(), libre.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    Envolvente agachado;
    if (libre.empty()) {
        agachado = {{t0, 1.0}, {t1, 1.0}};
    } else {
        agachado.push_back({t0, _piecewise(libre, t0)});
        for (const auto& p : libre)
            if (p.first > t0 && p.first < t1) agachado.push_back(p);
        agachado.push_back({t1, _piecewise(libre, t1)});
    }

    std::vector<double> tiempos;
    for (const auto* env : {&fundido, &agachado})
        for (const auto& p : *env) tiempos.push_back(herramientas::redondear(p.first, 3));
    std::sort(tiempos.begin(), tiempos.end());
    tiempos.erase(std::unique(tiempos.begin(), tiempos.end()), tiempos.end());

    std::string claves;
    for (double t : tiempos) {
        const double nivel = herramientas::redondear(_piecewise(fundido, t) * _piecewise(agachado, t), 4);
        claves += "<keyframe><when>" + std::to_string(s2f(song_in + (t - t0), seq_fps)) + "</when><value>" +
                  herramientas::repr_real(nivel) + "</value></keyframe>";
    }

    const std::string clave = archivo.es_texto() ? archivo.como_texto() : herramientas::str(archivo);
    const std::string fid = _archivo_audio(reg, clave, seq_fps, song_duration);
    const std::int64_t frames = reg.en(clave).frames;

    std::vector<std::string> l;
    l.push_back(sangria(16) + "<track>");
    l.push_back(sangria(18) + "<clipitem id=\"music-" + std::to_string(k) + "\">");
    l.push_back(sangria(20) + "<name>" + _x(titulo) + "</name>");
    l.push_back(sangria(20) + "<enabled>TRUE</enabled>");
    l.push_back(sangria(20) + "<duration>" + std::to_string(frames) + "</duration>");
    l.push_back(sangria(20) + seq_rb);
    // The item plays as many frames of the song as it lasts on the sequence: its in and out, rounded apart from its
    // start and end, left it a frame longer or shorter than itself.
    const std::int64_t start_f = s2f(t0, seq_fps), end_f = std::max(start_f, s2f(t1, seq_fps));
    const std::int64_t in_f = s2f(song_in, seq_fps);
    l.push_back(sangria(20) + "<in>" + std::to_string(in_f) + "</in><out>" + std::to_string(in_f + end_f - start_f) +
                "</out>");
    l.push_back(sangria(20) + "<start>" + std::to_string(start_f) + "</start><end>" + std::to_string(end_f) +
                "</end>");
    l.push_back(sangria(20) + "<file id=\"" + fid + "\"/>");
    l.push_back(sangria(20) + "<filter>");
    l.push_back(sangria(22) + "<effect>");
    l.push_back(sangria(24) + "<name>Audio Levels</name>");
    l.push_back(sangria(24) + "<effectid>audiolevels</effectid>");
    l.push_back(sangria(24) + "<effectcategory>audiolevels</effectcategory>");
    l.push_back(sangria(24) + "<effecttype>audiolevels</effecttype>");
    l.push_back(sangria(24) + "<mediatype>audio</mediatype>");
    l.push_back(sangria(24) + "<parameter>");
    l.push_back(sangria(26) + "<parameterid>level</parameterid>");
    l.push_back(sangria(26) + "<name>Level</name>");
    l.push_back(sangria(26) + "<valuemin>0</valuemin>");
    l.push_back(sangria(26) + "<valuemax>3.98109</valuemax>");
    l.push_back(sangria(26) + "<value>1</value>");
    l.push_back(sangria(26) + claves);
    l.push_back(sangria(24) + "</parameter>");
    l.push_back(sangria(22) + "</effect>");
    l.push_back(sangria(20) + "</filter>");
    l.push_back(sangria(18) + "</clipitem>");
    l.push_back(sangria(16) + "</track>");
    std::string r;
    for (std::size_t i = 0; i < l.size(); ++i) r += (i ? "\n" : "") + l[i];
    return r;
}

}  // namespace vion::sequencer
