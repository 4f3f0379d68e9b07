// Disks of the project: mount point, the disk's name as the user sees it, free and needed space.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <system_error>

#include "core/proyecto/interno.h"

namespace vion::proyecto {

namespace fs = std::filesystem;

Ruta montaje(const Ruta& ruta) {
    const auto puntos = detail::puntos_de_montaje();
    const std::set<std::string> montados(puntos.begin(), puntos.end());
    fs::path r = detail::real(ruta);
    for (;;) {
        if (montados.count(r.string()) || r == r.root_path() || r.empty()) return r.empty() ? fs::path("/") : r;
        r = r.parent_path();
    }
}

namespace {

bool barra(char c) { return c == '\\' || c == '/'; }

// The disk named by the path's text alone, in the forms a Mac or Windows machine writes.
std::optional<std::string> volumen_de_texto(std::string t) {
    constexpr std::string_view VOLUMES = "/Volumes/";
    if (t.rfind(VOLUMES, 0) == 0) {
        const std::string resto = t.substr(VOLUMES.size());
        const std::string nombre = resto.substr(0, resto.find('/'));
        if (nombre.empty()) return std::nullopt;
        return nombre;
    }
    if (t.rfind(R"(\\?\)", 0) == 0) {
        std::string resto = t.substr(4);
        std::string cabeza = resto.substr(0, 4);
        for (char& c : cabeza) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        t = cabeza == R"(UNC\)" ? R"(\\)" + resto.substr(4) : resto;
    }
    if (t.rfind(R"(\\)", 0) == 0) {
        size_t i = 2;
        while (i < t.size() && !barra(t[i])) ++i;
        const std::string servidor = t.substr(2, i - 2);
        if (!servidor.empty() && i < t.size()) {
            size_t j = i + 1;
            while (j < t.size() && !barra(t[j])) ++j;
            const std::string recurso = t.substr(i + 1, j - i - 1);
            if (!recurso.empty()) return R"(\\)" + servidor + "\\" + recurso;
        }
    }
    if (t.size() > 2 && std::isalpha(static_cast<unsigned char>(t[0])) && t[1] == ':' && barra(t[2]))
        return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])))) + ":";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> volumen(const Ruta& ruta) {
    if (auto v = volumen_de_texto(ruta.string())) return v;
    const fs::path d = detail::carpeta_de_disco(detail::real(ruta));
    if (d.empty()) return std::nullopt;
    return d.filename().string();
}

std::string nombre_disco(const Ruta& ruta) {
    const fs::path m = montaje(ruta);
    return m == m.root_path() ? std::string("Linux") : m.filename().string();
}

std::int64_t bloque_disco(const Ruta& dir) {
    struct stat st{};
    if (::lstat((fs::path(dir) / ARCHIVO).c_str(), &st) != 0) return 4096;
    return std::max<std::int64_t>(4096, static_cast<std::int64_t>(st.st_blocks) * 512);
}

Valor datos_disco(const Ruta& ruta, bool del_proyecto) {
    const fs::path m = montaje(ruta);
    const double libre = static_cast<double>(detail::libre_en(m));
    Valor d = Valor::mapa();
    d.poner("disco", nombre_disco(ruta));
    d.poner("libre_gb", std::floor(libre / plataforma::GB * 10.0) / 10.0);
    d.poner("del_proyecto", del_proyecto);
    return d;
}

Valor datos_espacio(const Ruta& dir, double necesario_gb) {
    Valor d = Valor::mapa();
    // A figure computed as 1.2 may carry a tail in the last bit; it must not round up to 1.3.
    d.poner("necesario_gb", std::ceil(necesario_gb * 10.0 - 1e-9) / 10.0);
    d.actualizar(datos_disco(dir, true));
    return d;
}

namespace {

// Seconds of the videos that still have no viewer copy, judged by the catalogue and the analysis. Throws on a
// record of an unexpected shape.
double segundos_sin_copia(const Ruta& dir) {
    const auto& v = vecinos();
    const Valor catalogo = v.medios_leer ? v.medios_leer(dir) : Valor::mapa();
    Valor analisis = Valor::mapa();
    try {
        if (auto fa = herramientas::leer_json(fs::path(dir) / "footage_analysis.json")) analisis = *fa;
    } catch (const std::system_error&) {
    }
    std::vector<std::string> videos;
    if (analisis.verdad()) {
        for (const auto& [ruta, e] : analisis.entradas())
            if (e.obtener("type") == Valor("video")) videos.push_back(ruta);
    } else {
        for (auto& x : videos_de_medios(dir)) videos.push_back(std::move(x.ruta));
    }
    auto o_vacio = [](const Valor& x) { return x.verdad() ? x : Valor::mapa(); };
    double s = 0.0;
    for (const auto& ruta : videos) {
        const Valor e = o_vacio(catalogo.obtener(ruta));
        if (e.obtener("proxy").verdad() || e.obtener("directo").verdad() || e.obtener("fallo").verdad()) continue;
        Valor dur = o_vacio(e.obtener("tec")).obtener("dur");
        if (!dur.verdad())
            dur = o_vacio(o_vacio(analisis.obtener(ruta)).obtener("metadata")).obtener("duration_seconds");
        if (dur.verdad()) {
            s += dur.como_real();  // a duration that is not a number throws: the estimate is then the base alone
            continue;
        }
        std::error_code ec;
        const auto tam = fs::file_size(ruta, ec);
        if (!ec) s += static_cast<double>(tam) / BYTES_MATERIAL_HORA * 3600.0;
    }
    return s;
}

}  // namespace

std::int64_t archivos_necesarios(const Valor& p) {
    return 4 * std::max<std::int64_t>(0, p.obtener("videos_total").entero_o(0)) + 200;
}

Valor datos_archivos(const Ruta& dir, std::int64_t necesarios) {
    Valor d = Valor::mapa();
    d.poner("sin_archivos", true);
    d.poner("archivos_necesarios", necesarios);
    const auto libres = plataforma::archivos_libres(dir);
    d.poner("archivos_libres", static_cast<std::int64_t>(libres.value_or(0)));
    d.actualizar(datos_disco(dir, true));
    return d;
}

double espacio_necesario_gb(const Ruta& dir, const Valor& p, bool completo) {
    // Each file takes at least one block.
    const double base = 0.2 + static_cast<double>(bloque_disco(dir)) * static_cast<double>(archivos_necesarios(p)) /
                                  plataforma::GB;
    if (!completo) return base;
    try {
        return base + GB_VISOR_HORA * segundos_sin_copia(dir) / 3600.0;
    } catch (const std::exception&) {
        return base;
    }
}

}  // namespace vion::proyecto
