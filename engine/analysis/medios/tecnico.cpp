// The technical record of a video, the light-video rule and the file key.
#include <sys/stat.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "analysis/sellos.h"
#include "core/config.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "analysis/medios.h"

namespace vion::medios {

namespace fs = std::filesystem;

using herramientas::mayusculas;

namespace {

// A JSON number, or a text holding a decimal number, as a double; nothing otherwise.
std::optional<double> numero(const Valor& v) {
    if (v.es_numero()) return v.como_real();
    if (!v.es_texto()) return std::nullopt;
    std::string s = v.como_texto();
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i == s.size()) return std::nullopt;
    const char* ini = s.c_str() + i;
    char* fin = nullptr;
    double d = std::strtod(ini, &fin);
    if (fin == ini || *fin != '\0') return std::nullopt;
    return d;
}
double f_(const Valor& v) { return numero(v).value_or(0.0); }
std::int64_t n_(const Valor& v) {
    auto d = numero(v);
    if (!d || !std::isfinite(*d)) return 0;
    return static_cast<std::int64_t>(std::trunc(*d));
}

int giro_de(const Valor& stream) {
    if (auto r = n_(stream.obtener("tags").obtener("rotate")); r != 0) return static_cast<int>(r);
    Valor lista = stream.obtener("side_data_list");
    if (lista.es_lista())
        for (const auto& sd : lista.elementos())
            if (auto r = n_(sd.obtener("rotation")); r != 0) return static_cast<int>(r);
    return 0;
}

Valor primero(const Valor& streams, std::string_view tipo) {
    if (streams.es_lista())
        for (const auto& s : streams.elementos())
            if (s.es_mapa() && s.obtener("codec_type") == Valor(std::string(tipo))) return s;
    return Valor();
}

}  // namespace

double _fr(const Valor& texto) {
    std::string t = texto.es_texto() ? texto.como_texto() : "";
    if (t.empty()) t = "0/1";
    auto barra = t.find('/');
    std::string num = t.substr(0, barra);
    std::string den = barra == std::string::npos ? "" : t.substr(barra + 1);
    auto n = numero(Valor(num));
    std::optional<double> d = den.empty() ? std::optional<double>(1.0) : numero(Valor(den));
    if (!n || !d) return 0.0;
    if (*d == 0.0) return 0.0;
    return *n / *d;
}

std::optional<Valor> tec(const std::string& ruta) {
    try {
        const auto sonda = sondear(ruta);
        if (!sonda->abierta) return std::nullopt;
        const Valor& doc = sonda->doc;
        Valor streams = doc.obtener("streams");
        Valor formato = doc.obtener("format");
        if (!formato.es_mapa()) formato = Valor::mapa();
        Valor video = primero(streams, "video");
        if (!video.es_mapa()) return std::nullopt;
        Valor audio = primero(streams, "audio");
        const int rot = giro_de(video);
        const Valor& ancho = video["width"];
        const Valor& alto = video["height"];
        const bool de_lado = std::abs(rot) == 90 || std::abs(rot) == 270;
        const std::int64_t w = (de_lado ? alto : ancho).como_entero();
        const std::int64_t h = (de_lado ? ancho : alto).como_entero();
        const double nominal = _fr(video.obtener("r_frame_rate"));
        const double promedio = _fr(video.obtener("avg_frame_rate"));
        const std::string pix = video.obtener("pix_fmt").texto_o("");
        std::string codec = video.obtener("codec_name").texto_o("");
        if (codec == "h264") codec = "H.264";
        else if (codec == "hevc") codec = "H.265";
        else if (codec == "prores") codec = "ProRes";
        else codec = mayusculas(codec);
        const int bits = pix.find("10") != std::string::npos ? 10 : pix.find("12") != std::string::npos ? 12 : 8;
        std::string cont;
        const auto nombre = std::filesystem::path(ruta).filename().string();
        if (auto p = nombre.rfind('.'); p != std::string::npos) cont = mayusculas(nombre.substr(p + 1));
        std::string resumen = "Sin audio";
        Valor canales = Valor(std::int64_t{0});
        if (audio.es_mapa()) {
            std::vector<std::string> partes;
            std::string c = mayusculas(audio.obtener("codec_name").texto_o(""));
            if (!c.empty()) partes.push_back(c);
            partes.push_back(std::to_string(n_(audio.obtener("sample_rate")) / 1000) + " kHz");
            const auto ch = n_(audio.obtener("channels"));
            if (ch != 0) partes.push_back(std::to_string(ch) + " can.");
            resumen.clear();
            for (std::size_t i = 0; i < partes.size(); ++i) resumen += (i ? " \xc2\xb7 " : "") + partes[i];
            canales = ch != 0 ? Valor(ch) : Valor();
        }
        const double fps = promedio != 0.0 ? promedio : nominal;
        const bool vfr = nominal != 0.0 && promedio != 0.0 && std::abs(nominal - promedio) / nominal > 0.02;
        const double ini = f_(video.obtener("start_time")) - f_(formato.obtener("start_time"));
        return Valor::mapa({
            {"dur", f_(formato.obtener("duration"))},
            {"fps", fps != 0.0 ? Valor(herramientas::redondear(fps, 3)) : Valor(std::int64_t{0})},
            {"vfr", vfr},
            {"w", w},
            {"h", h},
            {"codec", codec},
            {"perfil", video.obtener("profile").texto_o("")},
            {"bits", bits},
            {"mbps", herramientas::redondear(static_cast<double>(n_(formato.obtener("bit_rate"))) / 1e6)},
            {"mb", herramientas::redondear(static_cast<double>(n_(formato.obtener("size"))) / 1e6)},
            {"cont", cont},
            {"audio", resumen},
            {"canales", canales},
            {"modelo", Valor()},
            {"lenta", Valor()},
            {"tz", Valor()},
            {"hora_red", false},
            {"pix", pix},
            {"rot", rot},
            {"ini", ini},
        });
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool liviano(const std::optional<Valor>& t, int giro) {
    if (!config::proxy_liviano()) return false;
    if (!t || !t->es_mapa() || t->vacio()) return false;
    const Valor& r = *t;
    auto num = [&](const char* k) -> std::optional<double> {
        const Valor* v = r.buscar(k);
        if (!v || !v->es_numero()) return std::nullopt;
        return v->como_real();
    };
    if (r.obtener("codec") != Valor("H.264")) return false;
    if (auto b = num("bits"); !b || *b != 8) return false;
    const Valor pix = r.obtener("pix");
    if (pix != Valor("yuv420p") && pix != Valor("yuvj420p")) return false;
    auto w = num("w"), h = num("h");
    if (!w || !h || std::min(*w, *h) > 1080 || std::max(*w, *h) > 1920) return false;
    if (auto f = num("fps"); !f || !(*f > 0 && *f <= 60)) return false;
    if (const Valor* v = r.buscar("vfr"); !v || !v->es_bool() || v->como_bool()) return false;
    if (auto m = num("mbps"); !m || *m > 60) return false;
    if (giro != 0) return false;
    if (auto rot = num("rot"); !rot || *rot != 0) return false;
    if (auto ini = num("ini"); !ini || std::abs(*ini) > 0.001) return false;
    return true;
}

std::string clave(const std::string& ruta, int giro) {
    struct stat st {};
    if (::stat(ruta.c_str(), &st) != 0)
        throw std::filesystem::filesystem_error("no se puede examinar", std::filesystem::path(ruta),
                                                std::error_code(errno, std::generic_category()));
    const long long ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    const std::string texto = ruta + "|" + std::to_string(static_cast<long long>(st.st_size)) + "|" +
                              std::to_string(ns) + "|" + std::to_string(giro);
    return sellos::sha1_hex(texto).substr(0, 16);
}

}  // namespace vion::medios
