// An outside check of a Premiere project document: the file is read back with pugixml (none of the writer's code)
// and every cross reference and frame count is checked against the rest of the document.
#pragma once

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/plataforma.h"

namespace vion::prueba {

struct ReglasXmeml {
    // Soundbites are played from copies the document defines, so their out points stay within the file.
    bool tope_soundbites = false;
    // A one-sequence document cut out of a project (the Resolve copy): its items still name the master clips of
    // the project's bins, which it does not carry.
    bool secuencia_sola = false;
};

namespace detail_revisor {

inline std::int64_t numero(const pugi::xml_node& n, const char* hijo) {
    return std::strtoll(n.child(hijo).text().get(), nullptr, 10);
}

inline bool empieza(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

inline double fps_de(const pugi::xml_node& rate) {
    const double tb = static_cast<double>(numero(rate, "timebase"));
    return std::string_view(rate.child("ntsc").text().get()) == "TRUE" ? tb * 1000.0 / 1001.0 : tb;
}

inline bool dentro_de_clip(pugi::xml_node n) {
    for (n = n.parent(); n; n = n.parent())
        if (std::string_view(n.name()) == "clip") return true;
    return false;
}

struct Lugar {
    std::string tipo;  // "video" or "audio"
    std::int64_t pista = 0;
    std::int64_t indice = 0;
};

}  // namespace detail_revisor

// The faults found in the document at `archivo`, one line each (empty: none).
inline std::vector<std::string> revisar_xmeml(const std::filesystem::path& archivo, const ReglasXmeml& reglas = {}) {
    using namespace detail_revisor;
    std::vector<std::string> fallas;
    auto falla = [&](const std::string& s) { fallas.push_back(s); };
    pugi::xml_document doc;
    const pugi::xml_parse_result leido = doc.load_file(archivo.c_str());
    if (!leido) return {std::string("no se lee: ") + leido.description()};

    // Files: every full definition of one id alike, each with its location.
    std::map<std::string, pugi::xml_node> definidos;
    std::map<std::string, std::string> forma;  // id -> its definition as text
    std::set<std::string> referidos;
    const auto como_texto = [](const pugi::xml_node& n) {
        std::ostringstream o;
        n.print(o, "", pugi::format_raw);
        return o.str();
    };
    for (const pugi::xpath_node& x : doc.select_nodes("//file")) {
        const pugi::xml_node f = x.node();
        const std::string id = f.attribute("id").value();
        if (!f.first_child()) {
            referidos.insert(id);
            continue;
        }
        const std::string t = como_texto(f);
        if (const auto it = forma.find(id); it != forma.end() && it->second != t)
            falla("file " + id + " definido de dos formas");
        if (!definidos.count(id)) {
            definidos[id] = f;
            forma[id] = t;
        }
        if (std::string_view(f.child("pathurl").text().get()).empty()) falla("file " + id + " sin pathurl");
    }
    for (const std::string& id : referidos)
        if (!definidos.count(id)) falla("file " + id + " nombrado y nunca definido");
    // A reader that takes each sequence alone, never visiting the bins: the first mention of a file in the
    // sequence defines it, and it is defined there once.
    for (const pugi::xpath_node& xs : doc.select_nodes("//sequence")) {
        const std::string nombre = xs.node().child("name").text().get();
        std::set<std::string> vistos;
        for (const pugi::xpath_node& x : xs.node().select_nodes(".//file")) {
            const pugi::xml_node f = x.node();
            const std::string id = f.attribute("id").value();
            const bool completo = static_cast<bool>(f.first_child());
            if (vistos.insert(id).second) {
                if (!completo) falla(nombre + ": file " + id + " nombrado antes de definirse en la secuencia");
            } else if (completo) {
                falla(nombre + ": file " + id + " definido dos veces en la secuencia");
            }
        }
    }
    std::set<std::string> clips;
    for (const pugi::xpath_node& x : doc.select_nodes("//clip")) clips.insert(x.node().attribute("id").value());
    if (!reglas.secuencia_sola)
        for (const pugi::xpath_node& x : doc.select_nodes("//masterclipid"))
            if (!clips.count(x.node().text().get()))
                falla(std::string("masterclipid sin clip: ") + x.node().text().get());

    // The length of a video file in frames of a sequence rate, as its items are held to it.
    auto tope = [&](const std::string& fid, double seq_fps) -> std::int64_t {
        const pugi::xml_node f = definidos[fid];
        const std::int64_t frames = numero(f, "duration");
        const double fps = fps_de(f.child("rate"));
        if (std::fabs(fps - seq_fps) < 0.01) return frames;
        // A file named and never defined, or one without a rate, has no length in the sequence's frames (the
        // first is named above; anything placed on the second passes its length).
        if (!(fps > 0.0)) return 0;
        return static_cast<std::int64_t>(static_cast<double>(frames) / fps * seq_fps + 0.000001);
    };

    for (const pugi::xpath_node& xs : doc.select_nodes("//sequence")) {
        const pugi::xml_node s = xs.node();
        const std::string nombre = s.child("name").text().get();
        const double seq_fps = fps_de(s.child("rate"));
        const std::int64_t duracion = numero(s, "duration");
        std::map<std::string, Lugar> lugar;
        std::map<std::string, std::vector<pugi::xml_node>> pistas;  // "video1" -> items
        for (const char* tipo : {"video", "audio"}) {
            std::int64_t p = 0;
            for (pugi::xml_node t : s.child("media").child(tipo).children("track")) {
                ++p;
                std::int64_t k = 0;
                for (pugi::xml_node it : t.children("clipitem")) {
                    lugar[it.attribute("id").value()] = {tipo, p, ++k};
                    pistas[std::string(tipo) + std::to_string(p)].push_back(it);
                }
            }
        }
        // A link group is one: each item of it names every item of it, itself included, and nothing else.
        std::map<std::string, std::set<std::string>> grupo;
        for (const auto& [pista, items] : pistas)
            for (const pugi::xml_node& it : items)
                for (pugi::xml_node l : it.children("link")) grupo[it.attribute("id").value()].insert(l.child("linkclipref").text().get());
        for (const auto& [id, refs] : grupo) {
            if (!refs.count(id)) falla(nombre + ": " + id + " enlaza otros sin nombrarse");
            for (const std::string& r : refs) {
                const auto g = grupo.find(r);
                if (g == grupo.end() || g->second != refs) falla(nombre + ": " + id + " y " + r + " no enlazan lo mismo");
            }
        }
        std::int64_t fin_camara = 0;
        std::vector<pugi::xml_node> seguidos;  // items laid back to back
        std::map<std::string, std::vector<pugi::xml_node>> completa;  // Full video items by file
        for (const auto& [pista, items] : pistas) {
            for (const pugi::xml_node& it : items) {
                const std::string id = it.attribute("id").value();
                const std::string fid = it.child("file").attribute("id").value();
                const std::int64_t in = numero(it, "in"), out = numero(it, "out");
                const std::int64_t start = numero(it, "start"), end = numero(it, "end");
                if (out - in != end - start)
                    falla(nombre + ": " + id + " out - in != end - start");
                if (in < 0) falla(nombre + ": " + id + " in < 0");
                if (empieza(fid, "file-")) {
                    if (out > tope(fid, seq_fps)) falla(nombre + ": " + id + " pasa el largo de su archivo");
                    fin_camara = std::max(fin_camara, end);
                }
                if (reglas.tope_soundbites && empieza(id, "sb-") && out > numero(definidos[fid], "duration"))
                    falla(nombre + ": " + id + " pasa el largo de su copia");
                const bool es_video = empieza(pista, "video");
                if ((es_video && (empieza(id, "rej-") || empieza(id, "camb-"))) || empieza(id, "sb-"))
                    seguidos.push_back(it);
                if (empieza(id, "comp-v")) completa[fid].push_back(it);
                if (empieza(id, "comp-a") && (in != 0 || out != tope(fid, seq_fps)))
                    falla(nombre + ": " + id + " no cubre su archivo entero");
                for (pugi::xml_node l : it.children("link")) {
                    const std::string ref = l.child("linkclipref").text().get();
                    auto lu = lugar.find(ref);
                    if (lu == lugar.end()) {
                        falla(nombre + ": " + id + " enlaza " + ref + ", que no está en la secuencia");
                        continue;
                    }
                    if (lu->second.tipo != l.child("mediatype").text().get() ||
                        lu->second.pista != numero(l, "trackindex") || lu->second.indice != numero(l, "clipindex"))
                        falla(nombre + ": " + id + " enlaza " + ref + " en un lugar que no es el suyo");
                }
            }
        }
        if (fin_camara > duracion) falla(nombre + ": la duración no cubre sus planos");
        if (!seguidos.empty()) {
            std::stable_sort(seguidos.begin(), seguidos.end(), [](const auto& a, const auto& b) {
                return numero(a, "start") < numero(b, "start");
            });
            std::int64_t pos = 0;
            for (const pugi::xml_node& it : seguidos) {
                if (numero(it, "start") != pos) falla(nombre + ": " + it.attribute("id").value() + " no sigue al anterior");
                pos = numero(it, "end");
            }
            if (pos != duracion) falla(nombre + ": la duración no es el final del último");
        }
        for (auto& [fid, items] : completa) {
            std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
                return numero(a, "in") < numero(b, "in");
            });
            std::int64_t cursor = 0;
            const std::int64_t base = numero(items.front(), "start") - numero(items.front(), "in");
            for (const pugi::xml_node& it : items) {
                if (numero(it, "in") != cursor || numero(it, "start") - numero(it, "in") != base)
                    falla(nombre + ": " + fid + " no queda en piezas seguidas");
                cursor = numero(it, "out");
            }
            if (cursor != tope(fid, seq_fps)) falla(nombre + ": " + fid + " no llega al final");
        }
    }
    for (const pugi::xpath_node& x : doc.select_nodes("//clipitem")) {
        const pugi::xml_node it = x.node();
        if (dentro_de_clip(it) && (numero(it, "in") != -1 || numero(it, "out") != -1))
            falla(std::string("el clip maestro ") + it.attribute("id").value() + " no lleva in y out -1");
    }
    return fallas;
}

// Every check of a written document: well-formed and valid for xmllint (against the DTD kept beside the tests),
// then revisar_xmeml.
inline std::vector<std::string> fallas_del_documento(const std::filesystem::path& archivo,
                                                     const ReglasXmeml& reglas = {}) {
    std::vector<std::string> fallas;
    const auto bien = plataforma::ejecutar({"xmllint", "--noout", archivo.string()}, 60.0);
    if (!bien.ok()) fallas.push_back("xmllint: " + bien.errores);
    // xmllint reads the DTD's name as a URL: the path percent-encoded, so that a tree in a folder with blanks or
    // accented letters is still found.
    std::string dtd = "file://";
    for (unsigned char c : std::string(VION_SOURCE_DIR) + "/tests/export/xmeml.dtd") {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            dtd += static_cast<char>(c);
        } else {
            static constexpr char HEX[] = "0123456789ABCDEF";
            dtd += {'%', HEX[c >> 4], HEX[c & 15]};
        }
    }
    const auto valido = plataforma::ejecutar({"xmllint", "--noout", "--dtdvalid", dtd, archivo.string()}, 60.0);
    if (!valido.ok()) fallas.push_back("xmllint --dtdvalid: " + valido.errores);
    for (std::string& f : revisar_xmeml(archivo, reglas)) fallas.push_back(std::move(f));
    return fallas;
}

}  // namespace vion::prueba
