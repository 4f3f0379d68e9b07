/*
 * Keeps a folder's key phrases in a JSON file and gathers the audio recordings that belong to a
 * folder. Phrases are trimmed on the way out and on the way in, and an unreadable file falls back
 * to the defaults. Recordings come from a recursive scan judged by name, file type and parent
 * folders, then filtered by the solo module, whose own list can add files lying outside the
 * folder. The merged result is sorted by path components.
 */
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "audio/soundbench.h"
#include "audio/soundbench/interno.h"
#include "core/herramientas.h"
#include "core/solo.h"

namespace vion::soundbench {

namespace fs = std::filesystem;

// Blank phrases are dropped and duplicates kept. When nothing remains, an empty list is still
// written, which leer_frases_clave reads as a choice of no phrases rather than a reason to return
// the defaults.
void guardar_frases_clave(const std::filesystem::path& carpeta, const std::vector<std::string>& frases) {
    std::filesystem::create_directories(carpeta);
    herramientas::Valor lista = herramientas::Valor::lista();
    for (const auto& f : frases) {
        auto a = f.find_first_not_of(" \t\r\n\v\f");
        if (a == std::string::npos) continue;
        auto b = f.find_last_not_of(" \t\r\n\v\f");
        lista.agregar(f.substr(a, b - a + 1));
    }
    herramientas::OpcionesJson op;
    op.indent = 2;
    op.ensure_ascii = false;
    herramientas::escribir_json(carpeta / ARCHIVO_FRASES, herramientas::Valor::mapa({{"frases", lista}}), op);
}

std::vector<std::string> leer_frases_clave(const std::filesystem::path& d) {
    const auto siempre = [] { return std::vector<std::string>(FRASES_POR_DEFECTO.begin(), FRASES_POR_DEFECTO.end()); };
    const auto ilegible = [&](const std::string& por_que) {
        _log_aviso(std::string(ARCHIVO_FRASES) + " ilegible: " + por_que);
        return siempre();
    };
    std::optional<herramientas::Valor> v;
    try {
        bool roto = false;
        v = herramientas::leer_json(d / ARCHIVO_FRASES, &roto);
        // No value with the flag unset gives the defaults silently; with the flag set, the same
        // defaults come with a warning in the log.
        if (!v) return roto ? ilegible("no es JSON") : siempre();
    } catch (const std::exception& e) {
        return ilegible(e.what());
    }
    if (!v->es_mapa()) return ilegible("no es un objeto");
    const herramientas::Valor f = v->obtener("frases");
    // A declared empty list (or nothing under the key) stays empty: the user chose to have no phrases.
    if (!f.verdad()) return {};
    if (!f.es_lista()) return ilegible("\"frases\" no es una lista");
    std::vector<std::string> r;
    for (const auto& x : f.elementos()) {
        std::string t = herramientas::recortar(herramientas::str(x));
        if (!t.empty()) r.push_back(std::move(t));
    }
    return r;
}

// Blank pieces vanish, so "hola; corten,,va" gives "hola", "corten" and "va".
std::vector<std::string> _partir_frases(const std::string& texto) {
    std::string s = texto;
    for (char& c : s)
        if (c == '\n' || c == ';') c = ',';
    std::vector<std::string> r;
    std::size_t i = 0;
    while (i <= s.size()) {
        std::size_t j = s.find(',', i);
        if (j == std::string::npos) j = s.size();
        std::string p = herramientas::recortar(s.substr(i, j - i));
        if (!p.empty()) r.push_back(p);
        i = j + 1;
    }
    return r;
}

namespace {

// Splitting makes the sort compare folder by folder: "a/z" comes before "a-b/c", though as plain
// text '-' sorts before '/'. An absolute path keeps an empty first component, and doubled slashes
// add none.
std::vector<std::string> partes(const fs::path& p) {
    std::vector<std::string> r;
    const std::string s = p.generic_string();
    size_t i = 0;
    while (i <= s.size()) {
        size_t j = s.find('/', i);
        if (j == std::string::npos) j = s.size();
        if (j > i || i == 0) r.push_back(s.substr(i, j - i));
        i = j + 1;
    }
    return r;
}

bool de_programa(const std::string& nombre) {
    return std::find(CARPETAS_DEL_PROGRAMA.begin(), CARPETAS_DEL_PROGRAMA.end(), nombre) != CARPETAS_DEL_PROGRAMA.end();
}

// The extension is compared with its dot and in lower case, so "toma.WAV" is looked up as ".wav";
// a name ending in a dot has none.
bool es_de_audio(const fs::path& f) {
    const std::string nombre = f.filename().string();
    const auto punto = nombre.rfind('.');
    if (punto == std::string::npos || punto + 1 == nombre.size()) return false;
    std::string ext = nombre.substr(punto);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(EXTENSIONES.begin(), EXTENSIONES.end(), ext) != EXTENSIONES.end();
}

}  // namespace

std::vector<fs::path> archivos_de_audio(const fs::path& carpeta) {
    std::vector<fs::path> r;
    std::error_code ec;
    fs::recursive_directory_iterator it(carpeta, fs::directory_options::skip_permission_denied, ec), fin;
    // A folder that cannot be opened gives an empty list at once, before the solo module's list is
    // consulted.
    if (ec) return r;
    for (; it != fin; it.increment(ec)) {
        if (ec) break;
        std::error_code e2;
        // Names first: no file content is touched before a name qualifies.
        const fs::path& f = it->path();
        if (!es_de_audio(f) || f.filename().string().rfind('.', 0) == 0) continue;
        if (!it->is_regular_file(e2)) continue;
        bool fuera = false;
        // Just the folders between `carpeta` and the file are tested, so a program folder's name
        // higher up the path does not exclude the whole scan.
        for (const auto& c : f.lexically_relative(carpeta).parent_path())
            if (de_programa(c.string())) fuera = true;
        if (!fuera) r.push_back(carpeta / f.lexically_relative(carpeta));
    }
    r = solo::filtrar_audio(carpeta, r);
    // Recorders dropped side by side have no folder of their own in common: the list of the one folder names the
    // others' files by their full paths. Never a camera's file, which would be heard as a microphone.
    if (const auto lista = solo::archivos_audio(carpeta)) {
        const fs::path propia = solo::canonica(carpeta);
        for (const fs::path& f : *lista) {
            // Compared by components, not by characters: "/x/toma2/a.wav" is not taken as lying
            // inside "/x/toma".
            auto [fin_c, fin_f] = std::mismatch(propia.begin(), propia.end(), f.begin(), f.end());
            if (fin_c == propia.end()) continue;  // inside: the scan has judged it
            std::error_code e2;
            if (!es_de_audio(f) || f.filename().string().rfind('.', 0) == 0 || !fs::is_regular_file(f, e2)) continue;
            if (solo::en_camara(f)) continue;
            r.push_back(f);
        }
    }
    std::stable_sort(r.begin(), r.end(), [](const fs::path& a, const fs::path& b) { return partes(a) < partes(b); });
    return r;
}

}  // namespace vion::soundbench
