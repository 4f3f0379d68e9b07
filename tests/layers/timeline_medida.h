// What an exported timeline.xml places in its cut (the first sequence), measured by its sound: each microphone piece
// against the camera clip it plays under, both read at the positions the timeline's frames give and correlated, so
// that the check rests on what an editor hears and not on the engine's own numbers.
#pragma once

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/soundbench.h"
#include "core/plataforma.h"

namespace timeline_medida {

struct Item {
    std::string id, archivo;
    long long in = 0, out = 0, start = 0, end = 0;
    bool activo = true;  // <enabled> is not FALSE
    int pista = 0;       // a camera item's video track, from 1 (0: not on a video track)
};

struct Timeline {
    double fps = 0.0;
    std::vector<Item> piezas;   // microphone pieces
    std::vector<Item> camaras;  // clip items of camera files in the sequence
};

inline std::string ruta_de_url(std::string u) {
    if (u.rfind("file://", 0) == 0) u = u.substr(7);
    if (u.rfind("localhost", 0) == 0) u = u.substr(9);
    std::string out;
    for (std::size_t i = 0; i < u.size(); ++i) {
        if (u[i] == '%' && i + 2 < u.size()) {
            out += static_cast<char>(std::stoi(u.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += u[i];
        }
    }
    return out;
}

inline bool es_camara(const std::string& ruta) {
    std::string ext = std::filesystem::path(ruta).extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".mp4" || ext == ".mov" || ext == ".mts";
}

inline Timeline leer(const std::filesystem::path& xml) {
    const std::string x = vion::plataforma::leer_texto(xml);
    Timeline t;
    std::map<std::string, std::string> archivos;
    const std::regex archivo(R"re(<file id="([^"]+)">[\s\S]*?<pathurl>([^<]+)</pathurl>)re");
    for (auto it = std::sregex_iterator(x.begin(), x.end(), archivo); it != std::sregex_iterator(); ++it)
        archivos.emplace((*it)[1], ruta_de_url((*it)[2]));
    // The cut is the first sequence; the others (soundbites, selections) are read apart.
    const auto s0 = x.find("<sequence"), s1 = x.find("</sequence>", s0 == std::string::npos ? 0 : s0);
    if (s0 == std::string::npos || s1 == std::string::npos) throw std::runtime_error("timeline sin secuencia");
    const std::string sec = x.substr(s0, s1 - s0);
    // The sequence's own rate: a master clip declared before it may run at another.
    std::smatch m;
    if (!std::regex_search(sec, m, std::regex(R"re(<timebase>(\d+)</timebase>\s*<ntsc>(TRUE|FALSE)</ntsc>)re")))
        throw std::runtime_error("timeline sin cadencia");
    t.fps = std::stod(m[1]) * (m[2] == "TRUE" ? 1000.0 / 1001.0 : 1.0);
    // Where each video track of the cut starts, to tell a shot of the cut (track 1) from an angle stacked over it.
    // A file defined in the sequence holds <video> elements of its own: the sequence's video ends at the </video>
    // that closes its first <video>, counted by depth.
    std::vector<std::size_t> pistas_video;
    std::size_t fin_video = std::string::npos;
    if (const auto v0 = sec.find("<video>"); v0 != std::string::npos) {
        int hondo = 0;
        for (auto k = v0 + 1; k != std::string::npos; k = sec.find("video>", k + 1)) {
            if (k == 0 || (sec[k - 1] != '<' && sec[k - 1] != '/')) continue;
            if (sec[k - 1] == '<') ++hondo;
            else if (--hondo == 0) { fin_video = k - 2; break; }
        }
        if (fin_video != std::string::npos)
            for (auto k = sec.find("<track>", v0); k != std::string::npos && k < fin_video; k = sec.find("<track>", k + 1))
                pistas_video.push_back(k);
    }
    const std::regex item(R"re(<clipitem id="([^"]+)">([\s\S]*?)</clipitem>)re");
    const std::regex campos(R"re(<in>(-?\d+)</in><out>(-?\d+)</out>\s*<start>(-?\d+)</start><end>(-?\d+)</end>[\s\S]*?<file id="([^"]+)")re");
    for (auto it = std::sregex_iterator(sec.begin(), sec.end(), item); it != std::sregex_iterator(); ++it) {
        const std::string cuerpo = (*it)[2];
        std::smatch c;
        if (!std::regex_search(cuerpo, c, campos)) continue;
        Item i{(*it)[1], archivos.count(c[5]) ? archivos[c[5]] : std::string(), std::stoll(c[1]), std::stoll(c[2]),
               std::stoll(c[3]), std::stoll(c[4])};
        if (i.in < 0 || i.start < 0 || i.end <= i.start) continue;
        i.activo = cuerpo.find("<enabled>FALSE</enabled>") == std::string::npos;
        const auto donde = static_cast<std::size_t>(it->position(0));
        if (!pistas_video.empty() && donde < fin_video)
            i.pista = static_cast<int>(std::upper_bound(pistas_video.begin(), pistas_video.end(), donde) -
                                       pistas_video.begin());
        if (i.id.rfind("soundbench-", 0) == 0 || i.id.rfind("sb-", 0) == 0)
            t.piezas.push_back(i);
        else if (es_camara(i.archivo))
            t.camaras.push_back(i);
    }
    return t;
}

// `dur` s of a file's sound from its second `ini`, the part before its start as silence: a stretch that opens its
// file keeps its samples where the timeline puts them.
inline std::optional<std::vector<float>> leer_desde(const std::string& archivo, double ini, double dur, int fs) {
    if (ini >= 0.0) return vion::soundbench::pcm(archivo, ini, dur, fs);
    auto x = vion::soundbench::pcm(archivo, 0.0, std::max(0.0, dur + ini), fs);
    if (x) x->insert(x->begin(), static_cast<std::size_t>(std::lround(-ini * fs)), 0.0f);
    return x;
}

struct Medida {
    std::string pieza, camara;
    bool medido = false;
    double error_s = 0.0;  // the piece's sound against the camera's, as the timeline places them
    double nitidez = 0.0;  // how far the peak that gives it stands over the rest
};

// Each piece against every camera item it plays under (the clip of the cut and the angles stacked over it) for at
// least 3 s: up to 8 s in the middle of their overlap, searched ±0.5 s; with `puntos` above 1, up to that many
// stretches of 3 s or more spread over the overlap a second inside its ends (a constant error and a drift both show).
// With `solo_corte`, only against the shots of the cut's first video track: an angle is laid on whole frames of its
// own, so it may stand a fraction of a frame off the shot under it whatever the recorder does.
inline std::vector<Medida> medir(const Timeline& t, int puntos = 1, bool solo_corte = false) {
    std::vector<Medida> out;
    const int fs = vion::soundbench::FS;
    for (const Item& p : t.piezas)
        for (const Item& c : t.camaras) {
            if (solo_corte && c.pista != 1) continue;
            double a = static_cast<double>(std::max(p.start, c.start)), b = static_cast<double>(std::min(p.end, c.end));
            int n = 1;
            if (puntos > 1 && (b - a) / t.fps > 5.4) {
                a += t.fps, b -= t.fps;  // the search must not read before either file
                n = std::clamp(static_cast<int>((b - a) / t.fps / 3.2), 1, puntos);
            }
            const double largo = std::min(8.0, (b - a) / (t.fps * n) - 0.2);
            if (largo < 3.0) continue;
            for (int k = 0; k < n; ++k) {
                Medida m{p.archivo, c.archivo, false, 0.0};
                const double medio = a + (b - a) * (k + 0.5) / n;
                const double s_cam = (static_cast<double>(c.in) + medio - static_cast<double>(c.start)) / t.fps;
                const double s_mic = (static_cast<double>(p.in) + medio - static_cast<double>(p.start)) / t.fps;
                const auto cam = leer_desde(c.archivo, s_cam - largo / 2, largo, fs);
                const auto mic = leer_desde(p.archivo, s_mic - largo / 2 - 0.5, largo + 1.0, fs);
                if (cam && mic && cam->size() > static_cast<std::size_t>(fs) && mic->size() > cam->size()) {
                    const auto r = vion::soundbench::gcc_phat_unico(*cam, *mic, fs, 1.0);
                    m.medido = true;
                    m.error_s = r.retardo_s - 0.5;
                    m.nitidez = r.nitidez;
                }
                out.push_back(m);
            }
        }
    return out;
}

// The sequence frames of [a, b) where nothing sounds: no enabled microphone piece and no enabled camera audio item
// (the clip's own "seq-a" items, its fill under a stretch the microphone leaves included).
inline std::vector<long long> cuadros_mudos(const Timeline& t, long long a, long long b) {
    std::vector<long long> out;
    auto suena = [](const Item& x, long long f) { return x.activo && x.start <= f && f < x.end; };
    for (long long f = a; f < b; ++f) {
        bool algo = std::any_of(t.piezas.begin(), t.piezas.end(), [&](const Item& x) { return suena(x, f); });
        for (const Item& c : t.camaras)
            algo = algo || (c.id.rfind("seq-a", 0) == 0 && suena(c, f));
        if (!algo) out.push_back(f);
    }
    return out;
}

inline bool en_timeline(const Timeline& t, const std::string& clip) {
    for (const Item& c : t.camaras)
        if (c.archivo == clip) return true;
    return false;
}

// The microphone files of the pieces that play under `clip` (for at least a frame).
inline std::vector<std::string> grabadoras_sobre(const Timeline& t, const std::string& clip) {
    std::vector<std::string> out;
    for (const Item& p : t.piezas)
        for (const Item& c : t.camaras)
            if (c.archivo == clip && std::min(p.end, c.end) > std::max(p.start, c.start)) {
                out.push_back(p.archivo);
                break;
            }
    return out;
}

}  // namespace timeline_medida
