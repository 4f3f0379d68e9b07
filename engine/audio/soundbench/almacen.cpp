// The audio results file: the save with its dated backups, the newest backup, the stored audio folder, and the lock
// under which every save and every re-read-merge-save runs.
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <regex>
#include <system_error>

#include "audio/soundbench/interno.h"
#include "core/plataforma.h"

namespace vion::soundbench {

namespace fs = std::filesystem;
using herramientas::Valor;

namespace {

// One lock per project folder, re-entrant inside this process: the process mutex keeps this process's threads in
// turn, and the flock (taken at the outermost entry only, since a second open of the same lock file in one process
// would wait on the first) keeps other processes out.
std::recursive_mutex& en_proceso() {
    static std::recursive_mutex m;
    return m;
}

struct Tomado {
    int veces = 0;
    plataforma::Bloqueo archivo;
};

std::map<std::string, Tomado>& tomados() {
    static std::map<std::string, Tomado> t;
    return t;
}

plataforma::Bloqueo tomar_archivo(const fs::path& ruta) {
    try {
        return plataforma::bloquear_archivo(ruta, true);
    } catch (const std::system_error& e) {
        // A disk without file locks: the process lock alone guards the file. Not opening the lock file at all (a
        // read-only folder) is no such case.
        const int c = e.code().value();
        if (e.code().category() == std::generic_category() || e.code().category() == std::system_category())
            if (c == ENOLCK || c == ENOTSUP || c == EOPNOTSUPP || c == ENOSYS) return {};
        throw;
    }
}

// Backup names: "soundbench." + UTC date and time + "Z-" + a sequence + ".json", and the older "soundbench." +
// local date and time + ".json"; other names in `respaldo` (the analyzer's backups, the copy kept by `vion audio
// --quitar`) are neither counted, pruned nor read.
const std::regex& patron_viejo() {
    static const std::regex p(R"(soundbench\.[0-9]{8}-[0-9]{6}\.json)");
    return p;
}
const std::regex& patron_nuevo() {
    static const std::regex p(R"(soundbench\.[0-9]{8}-[0-9]{6}Z-([0-9]{1,18})\.json)");
    return p;
}

bool es_respaldo(const std::string& nombre) {
    return std::regex_match(nombre, patron_viejo()) || std::regex_match(nombre, patron_nuevo());
}

// The sequence of a new name; none for an old one.
std::optional<std::uint64_t> secuencia(const std::string& nombre) {
    std::smatch m;
    if (!std::regex_match(nombre, m, patron_nuevo())) return std::nullopt;
    return std::stoull(m[1].str());
}

// Write order: the old local-time names (their own order, all written before any new one), then the new names by
// sequence, whatever the clock said.
bool antes(const fs::path& a, const fs::path& b) {
    const std::string na = a.filename().string(), nb = b.filename().string();
    const auto sa = secuencia(na), sb = secuencia(nb);
    if (sa.has_value() != sb.has_value()) return !sa.has_value();
    if (sa && *sa != *sb) return *sa < *sb;
    return na < nb;
}

std::vector<fs::path> respaldos(const fs::path& carpeta) {
    std::vector<fs::path> r;
    std::error_code ec;
    for (fs::directory_iterator it(carpeta, ec), fin; !ec && it != fin; it.increment(ec))
        if (es_respaldo(it->path().filename().string())) r.push_back(it->path());
    if (ec) throw std::system_error(ec, carpeta.string());
    std::sort(r.begin(), r.end(), antes);
    return r;
}

// The next backup's name, run under the results lock: one past the highest sequence in the folder.
std::string nombre_respaldo(const std::vector<fs::path>& existentes) {
    std::uint64_t siguiente = 1;
    for (const fs::path& p : existentes)
        if (const auto n = secuencia(p.filename().string())) siguiente = std::max(siguiente, *n + 1);
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char hora[32];
    std::strftime(hora, sizeof hora, "%Y%m%d-%H%M%S", &tm);
    char sec[24];
    std::snprintf(sec, sizeof sec, "%06llu", static_cast<unsigned long long>(siguiente));
    return std::string("soundbench.") + hora + "Z-" + sec + ".json";
}

void respaldar(const fs::path& d, const fs::path& actual) {
    const fs::path carpeta = d / "respaldo";
    plataforma::crear_carpeta(carpeta);
    // A file its readers cannot parse stays beside itself too, since the dated backups are pruned.
    bool ilegible = false;
    try {
        herramientas::leer_json(actual, &ilegible);
    } catch (const std::system_error&) {
    }
    if (ilegible) herramientas::apartar_ilegible(actual);
    // The results read without following a link: a link in their place would copy the file it names into the
    // backups. It is no result of ours, and the save about to follow replaces it.
    std::string copia;
    try {
        copia = plataforma::leer_propio(d, actual.lexically_relative(d));
    } catch (const plataforma::EnlaceEnProyecto&) {
        return;
    }
    herramientas::escribir_texto(carpeta / nombre_respaldo(respaldos(carpeta)), copia);
    const auto todos = respaldos(carpeta);
    for (std::size_t i = 0; i + RESPALDOS_AUDIO < todos.size(); ++i) {
        std::error_code ec;
        if (!fs::remove(todos[i], ec) || ec) break;
    }
}

}  // namespace

BloqueoResultados::BloqueoResultados(const fs::path& carpeta_datos) {
    en_proceso().lock();
    try {
        fs::create_directories(carpeta_datos);
        // One key per folder however it is spelt: a second flock of the same file in this process would wait.
        fs::path clave = fs::weakly_canonical(fs::absolute(carpeta_datos)).lexically_normal();
        if (!clave.has_filename() && clave.has_parent_path()) clave = clave.parent_path();
        clave_ = clave.string();
        Tomado& t = tomados()[clave_];
        if (t.veces == 0) {
            try {
                t.archivo = tomar_archivo(fs::path(clave_) / (std::string(ARCHIVO_RESULTADOS) + ".lock"));
            } catch (...) {
                tomados().erase(clave_);
                throw;
            }
        }
        ++t.veces;
    } catch (...) {
        en_proceso().unlock();
        throw;
    }
}

BloqueoResultados::~BloqueoResultados() {
    auto it = tomados().find(clave_);
    if (it != tomados().end() && --it->second.veces == 0) tomados().erase(it);
    en_proceso().unlock();
}

fs::path guardar_soundbench(const fs::path& carpeta_datos, const Valor& fichas,
                            const std::optional<std::string>& carpeta_audio, std::int64_t version, bool parcial) {
    fs::create_directories(carpeta_datos);
    BloqueoResultados bloqueo(carpeta_datos);
    const fs::path ruta = carpeta_datos / ARCHIVO_RESULTADOS;
    std::error_code ec;
    if (fs::exists(ruta, ec)) {
        try {
            respaldar(carpeta_datos, ruta);
        } catch (const std::exception& e) {
            _log_aviso("no pude respaldar " + std::string(ARCHIVO_RESULTADOS) + ": " + e.what());
        }
    }
    Valor doc = Valor::mapa({{"version", version},
                             {"carpeta_audio", carpeta_audio && !carpeta_audio->empty() ? Valor(*carpeta_audio) : Valor()}});
    if (parcial) doc.poner("parcial", true);
    doc.poner("archivos", fichas.es_mapa() ? fichas : Valor::mapa());
    herramientas::OpcionesJson op;
    op.indent = 2;
    op.ensure_ascii = false;
    herramientas::escribir_json(ruta, doc, op);
    return ruta;
}

std::int64_t version_guardada(const fs::path& carpeta_datos) {
    try {
        const Valor doc = herramientas::json_leer(plataforma::leer_texto(carpeta_datos / ARCHIVO_RESULTADOS));
        const Valor v = doc.es_mapa() ? doc.obtener("version") : Valor();
        if (v.es_entero()) return v.como_entero();
    } catch (const std::exception&) {
    }
    return -1;
}

std::optional<std::string> carpeta_medida(const fs::path& carpeta_datos) {
    try {
        const Valor doc = herramientas::json_leer(plataforma::leer_texto(carpeta_datos / ARCHIVO_RESULTADOS));
        const Valor c = doc.es_mapa() ? doc.obtener("carpeta_audio") : Valor();
        if (c.es_texto()) return c.como_texto();
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

Valor ultimo_respaldo(const fs::path& carpeta_datos) {
    const fs::path carpeta = carpeta_datos / "respaldo";
    std::error_code ec;
    if (!fs::is_directory(carpeta, ec)) return Valor::mapa();
    try {
        const auto todos = respaldos(carpeta);
        if (todos.empty()) return Valor::mapa();
        const Valor doc = herramientas::json_leer(plataforma::leer_texto(todos.back()));
        const Valor archivos = doc.es_mapa() ? doc.obtener("archivos") : Valor();
        if (archivos.es_mapa()) return archivos;
    } catch (const std::exception&) {
    }
    return Valor::mapa();
}

}  // namespace vion::soundbench
