// Pause and cancel during an analysis: the live records written as they stand, the report, the end of the job;
// and the backups of the earlier records before a rescan.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <regex>
#include <system_error>

#include "analysis/curvas.h"
#include "analysis/rushscan/interno.h"
#include "core/eventos.h"
#include "core/plataforma.h"

namespace vion::rushscan {
namespace {

namespace fs = std::filesystem;

void borrar_vistas() {
    try {
        if (fases().borrar_temporales)
            fases().borrar_temporales();
        else
            curvas::borrar_temporales();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vistas temporales: %s\n", e.what());
    }
}

std::string hora_local_de_copia() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

}  // namespace

EstadoPausa& _save_state() {
    static EstadoPausa e;
    return e;
}

std::unique_lock<std::recursive_mutex> bloquear_registros() {
    return std::unique_lock<std::recursive_mutex>(_save_state().mutex);
}

void _olvidar_estado() {
    auto g = bloquear_registros();
    auto& e = _save_state();
    e.footage_analysis.reset();
    e.transcripts.reset();
    e.output_dir.reset();
    e.cache_escenas.reset();
    e.calidad.reset();
    e.fin_main = false;
}

void _guardar_pausa() {
    auto g = bloquear_registros();
    auto& st = _save_state();
    // 1. What the pause record holds.
    const Valor fa = st.footage_analysis.value_or(Valor::mapa());
    const Valor tr = st.transcripts.value_or(Valor::mapa());
    const Valor cache = st.cache_escenas.value_or(Valor::mapa());
    // 2. The writes; a failure stops here and reaches the caller.
    if (st.output_dir) {
        if (fa.tamano() > 0) {
            _flush_json(fa, *st.output_dir / ARCHIVO_ANALISIS);
            _flush_json(tr, *st.output_dir / "transcripts.json");
        }
        _cache_escenas_guardar(*st.output_dir, cache);
        if (st.calidad && !st.calidad->empty()) _calidad_parcial_guardar(*st.output_dir, *st.calidad);
    }
    // 3. The report.
    if (fa.tamano() > 0) {
        std::int64_t con_estado = 0;
        if (fa.es_mapa())
            for (const auto& [k, e] : fa.entradas())
                if (const Valor* t = e.buscar("transcribed"); t && !t->es_nulo()) ++con_estado;
        tprint("\n[PARTIAL] Guardado: " + std::to_string(fa.tamano()) + " archivo(s) analizados, " +
               std::to_string(con_estado) + " con estado de transcripción.");
        tprint("[PARTIAL] Puedes continuar con cutlist usando lo que ya está listo.");
    }
    if (cache.tamano() > 0)
        tprint("[PARTIAL] " + std::to_string(cache.tamano()) +
               " archivo(s) con escenas ya detectadas: al volver a correr, esa parte no se repite.");
    if (fa.tamano() == 0 && cache.tamano() == 0) tprint("\n[!] Todavía no había nada para guardar.");
    // 4.
    std::cout.flush();
    std::fflush(stdout);
}

void _save_current(int) {
    // Held until the process ends: the analyzer's thread changes no record after this point.
    auto g = bloquear_registros();
    g.release();
    auto& st = _save_state();
    if (!st.fin_main) {
        try {
            _guardar_pausa();
        } catch (const std::exception& e) {
            // The job ends as that failure would end it on the main thread; files already written stay.
            const int codigo = eventos::fin_por_fallo(e);
            plataforma::matar_hijos();
            std::cout.flush();
            std::fflush(nullptr);
            ::_exit(codigo);
        }
    }
    borrar_vistas();
    const int codigo = eventos::fin_por_senal();
    std::cout.flush();
    std::fflush(nullptr);
    ::_exit(codigo);
}

std::vector<Ruta> respaldar_cache(const Ruta& output_dir) {
    std::vector<Ruta> hechos;
    const Ruta respaldo = output_dir / CARPETA_RESPALDO;
    const std::string hora = hora_local_de_copia();
    for (const char* nombre : {"footage_analysis.json", "transcripts.json", "escenas_cache.json"}) {
        const Ruta origen = output_dir / nombre;
        if (!fs::exists(origen)) continue;
        plataforma::crear_carpetas(respaldo);
        const std::string stem = Ruta(nombre).stem().string();
        // A backup never replaces another: a second copy within the same second takes _2, _3, ...
        Ruta destino = respaldo / (stem + "." + hora + ".json");
        for (int n = 2; fs::exists(fs::symlink_status(destino)); ++n)
            destino = respaldo / (stem + "." + hora + "_" + std::to_string(n) + ".json");
        // Written through the opener (never onto anything already there), its mode and time set on the open file.
        struct stat st{};
        if (::stat(origen.c_str(), &st) != 0) throw fs::filesystem_error("examinar", origen, std::error_code(errno, std::generic_category()));
        const std::string bytes = plataforma::leer_bytes(origen);
        const int fd = plataforma::abrir_escritura(destino, O_WRONLY | O_CREAT | O_EXCL, st.st_mode & 07777);
        const struct timespec tiempos[2] = {{0, UTIME_OMIT}, st.st_mtim};
        bool bien = plataforma::escribir_todo(fd, bytes);
        const int e = errno;
        bien = bien && ::fchmod(fd, st.st_mode & 07777) == 0 && ::futimens(fd, tiempos) == 0;
        if (::close(fd) != 0) bien = false;
        if (!bien) {
            plataforma::quitar_archivo(destino);
            throw fs::filesystem_error("copiar", destino, std::error_code(e ? e : EIO, std::generic_category()));
        }
        hechos.push_back(destino);
        tprint("[rescan] Respaldo guardado: respaldo/" + destino.filename().string());
    }
    // Pruning looks only at the names this function makes, oldest first by name.
    for (const char* stem : {"footage_analysis", "transcripts", "escenas_cache"}) {
        if (!fs::is_directory(respaldo)) break;
        const std::regex forma(std::string(stem) + R"(\.\d{8}-\d{6}(_\d+)?\.json)");
        std::vector<std::string> nombres;
        for (const auto& d : fs::directory_iterator(respaldo)) {
            const std::string n = d.path().filename().string();
            if (std::regex_match(n, forma)) nombres.push_back(n);
        }
        // "_2" sorts after ".json" of the same second only when compared without the suffix: use (time, n).
        auto clave = [&](const std::string& n) {
            const size_t a = std::string(stem).size() + 1;
            const std::string hora_n = n.substr(a, 15);
            int k = 1;
            if (n[a + 15] == '_') k = std::stoi(n.substr(a + 16));
            return std::make_pair(hora_n, k);
        };
        std::sort(nombres.begin(), nombres.end(), [&](const auto& x, const auto& y) { return clave(x) < clave(y); });
        if (nombres.size() <= static_cast<size_t>(RESPALDOS_A_GUARDAR)) continue;
        for (size_t i = 0; i + RESPALDOS_A_GUARDAR < nombres.size(); ++i)
            plataforma::quitar_archivo(respaldo / nombres[i]);
    }
    return hechos;
}

}  // namespace vion::rushscan
