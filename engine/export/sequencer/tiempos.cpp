// Frames, rates, the frame count of a source, the sequence size and names, and the preset menu.
#include <cmath>
#include <cstdio>
#include <map>
#include <opencv2/videoio.hpp>

#include "core/config.h"
#include "export/sequencer.h"
#include "core/numeros.h"

namespace vion::sequencer {

using herramientas::Valor;

namespace {

std::int64_t entero_de(const Valor& c, std::string_view clave, std::int64_t defecto) {
    const Valor* v = c.buscar(clave);
    return v ? v->entero_o(defecto) : defecto;
}

double numero_de(const Valor& c, std::string_view clave, double defecto) {
    const Valor* v = c.buscar(clave);
    return v ? v->numero_o(defecto) : defecto;
}

}  // namespace

// Rounds to a whole frame instead of cutting: 2 s at 29.97 fps is 59.94 and gives frame 60.
std::int64_t s2f(double secs, double fps) { return herramientas::redondear(secs * fps); }

double velocidad_xml(double fps) {
    // The rate the document declares for `fps` (rate_block's): frames are counted at the rate the timeline says, or a
    // phone's 30.013 fps written as 29.97 moves every in point by a frame each 23 s.
    const std::int64_t n = herramientas::redondear(fps);
    // 23.976 is 0.024 away from 24 and becomes 24000/1001, while 25 stays 25. The 0.01 tolerance
    // has to match the one in rate_block, or the counted frames and the declared rate would part.
    return std::fabs(fps - static_cast<double>(n)) > 0.01 ? static_cast<double>(n * 1000) / 1001.0 : static_cast<double>(n);
}

// Declares the rate as a whole timebase plus a flag that slows it by 1000/1001: 29.97 is written
// as timebase 30 with ntsc TRUE.
std::string rate_block(double fps) {
    const std::int64_t timebase = herramientas::redondear(fps);
    const bool ntsc = std::fabs(fps - static_cast<double>(timebase)) > 0.01;
    return "<rate><timebase>" + std::to_string(timebase) + "</timebase><ntsc>" + (ntsc ? "TRUE" : "FALSE") +
           "</ntsc></rate>";
}

// Gives the frame count and rate of a source, read from the video if it opens and estimated from
// `max_end_secs` if it does not.
std::pair<std::int64_t, double> get_file_info(const std::string& path, double max_end_secs) {
    if (HAS_CV2) {
        cv::VideoCapture cap = config::abrir_video(path);
        if (cap.isOpened()) {
            double fps = cap.get(cv::CAP_PROP_FPS);
            // A missing or senseless rate is replaced on its own, so a good frame count is still
            // used.
            if (!(std::isfinite(fps) && fps > 0.0)) fps = FPS;
            const double cuenta = cap.get(cv::CAP_PROP_FRAME_COUNT);
            cap.release();
            // A count that is zero, negative or not finite falls through to the estimate. The rate
            // just read is then dropped as well, because the estimated count is made with FPS and
            // has to travel with it.
            if (std::isfinite(cuenta) && cuenta >= 1.0) return {static_cast<std::int64_t>(cuenta), fps};
        }
    }
    // Without a frame count the longest use of the file stands for its length, at the assumed rate.
    return {herramientas::redondear(max_end_secs * FPS), static_cast<double>(FPS)};
}

// Picks the frame size with the most seconds on the timeline, not the most clips. Two 1920×1080
// clips of 3 s lose to one 3840×2160 clip of 10 s.
std::pair<std::int64_t, std::int64_t> secuencia_dominante(const Valor& clips) {
    std::vector<std::pair<std::pair<std::int64_t, std::int64_t>, double>> totales;
    if (clips.es_lista()) {
        for (const Valor& c : clips.elementos()) {
            std::int64_t w = entero_de(c, "clip_width", 1920);
            std::int64_t h = entero_de(c, "clip_height", 1080);
            // A phone turned by a quarter counts as upright.
            if (std::fabs(numero_de(c, "video_rotation", 0.0)) == 90.0) std::swap(w, h);
            // A clip whose end comes before its start adds no time, yet its size still enters the
            // list. If every clip has zero length, the first size seen wins and not the 1920×1080
            // default.
            const double dur = std::max(0.0, numero_de(c, "end", 0.0) - numero_de(c, "start", 0.0));
            // The linear search keeps the sizes in the order they first appear, which the tie rule
            // below depends on.
            auto it = std::find_if(totales.begin(), totales.end(),
                                   [&](const auto& t) { return t.first == std::pair{w, h}; });
            if (it == totales.end())
                totales.push_back({{w, h}, dur});
            else
                it->second += dur;
        }
    }
    if (totales.empty()) return {1920, 1080};
    const auto* mejor = &totales.front();
    // The strict comparison leaves a tie with the size that appeared first.
    for (const auto& t : totales)
        if (t.second > mejor->second) mejor = &t;
    return mejor->first;
}

// Only swaps the sides when needed: 1920×1080 asked as "vertical" gives 1080×1920. Any other
// orientation text keeps the dominant size as it is.
std::pair<std::int64_t, std::int64_t> secuencia_para(const Valor& clips, std::string_view orientacion) {
    const auto [w, h] = secuencia_dominante(clips);
    if (orientacion == "vertical") return {std::min(w, h), std::max(w, h)};
    if (orientacion == "horizontal") return {std::max(w, h), std::min(w, h)};
    return {w, h};
}

// Music is tested first and ignores the language.
std::string nombre_secuencia(const NombreSecuencia& que) {
    if (que.music) return "Music " + herramientas::dos_cifras(que.run);
    // The flags have a fixed priority when several are set: `cambios` beats `completa`, which
    // beats `sumados`. With the first two both true the index is 4.
    const std::size_t indice = que.cambios ? 4 : que.completa ? 3 : que.sumados ? 2 : 0;
    return std::string(nombres(que.idioma)[indice]) + " " + herramientas::dos_cifras(que.run);
}

// Translates piece by piece between " + " separators, so a compound text needs no table row of its
// own. Languages other than "en" get the text back unchanged.
std::string traducir(std::string_view s, std::string_view idioma) {
    if (idioma != "en") return std::string(s);
    constexpr std::string_view mas = " + ";
    std::string r;
    std::size_t i = 0;
    while (true) {
        const std::size_t j = s.find(mas, i);
        std::string_view parte = s.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
        std::string_view puesta = parte;
        // A piece must match a table row exactly; one without a match stays in its first language.
        for (const auto& [es, en] : EN)
            if (parte == es) puesta = en;
        r.append(puesta);
        // The last piece has no separator after it, so the loop ends here before adding one.
        if (j == std::string_view::npos) break;
        r.append(mas);
        i = j + mas.size();
    }
    return r;
}

std::pair<std::int64_t, std::int64_t> select_sequence_preset(std::istream& entrada, std::ostream& salida) {
    salida << "\n"
           << "┌─────────────────────────────────────────┐\n"
           << "│        Seleccionar tipo de secuencia       │\n"
           << "├─────────────────────────────────────────┤\n";
    // The default mark follows the key "1", the same key that an empty answer is turned into
    // below.
    for (const auto& p : SEQUENCE_PRESETS) {
        salida << "│  [" << p.clave << "] " << p.ancho << "×" << p.alto << "  " << p.descripcion
               << (p.clave == "1" ? " ← predeterminado" : "") << "\n";
    }
    salida << "└─────────────────────────────────────────┘\n";
    salida << "Opción [1]: " << std::flush;
    std::string linea;
    // The end of input is an empty answer: the default.
    if (!std::getline(entrada, linea)) linea.clear();
    std::string clave = herramientas::recortar(linea);
    if (clave.empty()) clave = "1";
    const PresetSecuencia* p = preset_secuencia(clave);
    if (!p) {
        salida << "  Opción inválida — usando 1920×1080\n";
        // The message has its size written out while the result comes from the first table row, so
        // a change to that row needs a change to the message.
        p = &SEQUENCE_PRESETS[0];
    }
    salida << "  → Secuencia: " << p->ancho << "×" << p->alto << " (" << p->descripcion << ")\n\n" << std::flush;
    return {p->ancho, p->alto};
}

}  // namespace vion::sequencer
