// The media run of a project and the review table's republication after a change of the viewer's media.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

#include "analysis/medios.h"
#include "analysis/medios/interno.h"
#include "core/plataforma.h"
#include "core/eventos.h"
#include "core/pool.h"
#include "core/proyecto.h"
#include "core/trabajo.h"

namespace vion::medios {

namespace fs = std::filesystem;

namespace {

constexpr double UN_GB = 1'000'000'000.0;

struct Activo {
    std::string ruta;
    int giro = 0;
    double hora = 0.0;
    Valor e;  // the entry held by the run's map (shared, not a copy)
};

// The file name of a reference's file part ("" for none).
std::string nombre_de(const Valor& ref) {
    const std::string t = ref.es_texto() ? ref.como_texto() : std::string();
    return fs::path(herramientas::partir_ref(t).ruta).filename().string();
}

bool proxy_en_disco(const fs::path& d, const Valor& e) {
    const Valor p = e.obtener("proxy");
    if (!p.es_texto() || p.como_texto().empty()) return false;
    std::error_code ec;
    return fs::exists(d / p.como_texto(), ec);
}

}  // namespace

void _avisar_mesa(const fs::path& d) {
    std::error_code ec;
    if (fs::exists(d / "mesa.json", ec)) {
        try {
            const auto& publicar = proyecto::vecinos().publicar_mesa;
            if (!publicar) throw std::logic_error("sin publicador de la mesa");
            publicar(d);
            return;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "no se pudo publicar la mesa: %s\n", e.what());
        }
    }
    try {
        eventos::emitir("mesa", eventos::Campos{{"motivo", "medios"}});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "aviso de mesa: %s\n", e.what());
    }
}

Valor _ensure_medios(const std::string& data_folder, const std::vector<proyecto::VideoDeMedios>& videos, int workers,
                     const std::function<bool()>& seguir,
                     const std::function<void(std::int64_t, std::int64_t)>& progreso, bool proxies,
                     bool reintentar_fallidos) {
    const fs::path d = data_folder;
    // Files put in place after this moment may belong to videos no entry names yet (the read pass of a running
    // analysis): the final sweep spares them. A margin covers coarse file-system clocks.
    const auto comienzo = fs::file_time_type::clock::now() - std::chrono::seconds(2);
    plataforma::crear_carpeta(d / "proxies");
    plataforma::crear_carpeta(d / "ondas");
    const bool con_proyecto = fs::exists(d / "proyecto.json");
    auto vivo = [&] {
        if (!con_proyecto) return true;
        std::error_code ec;
        return fs::exists(d / "proyecto.json", ec);
    };
    auto guardar = [&](const Valor& idx) {
        if (vivo()) _guardar(d, idx);
    };
    _barrer_parciales(d);
    migrar_ondas(d, vivo);
    Valor idx = leer(d);
    const auto total = static_cast<std::int64_t>(videos.size());

    // Keys.
    std::vector<Activo> activos;
    for (const auto& v : videos) {
        const int giro = static_cast<int>(v.giro);
        std::string k;
        try {
            k = clave(v.ruta, giro);
        } catch (const fs::filesystem_error&) {
            continue;
        }
        Valor* e = idx.buscar(v.ruta);
        if (!e || !(e->obtener("clave") == Valor(k))) {
            idx.poner(v.ruta, Valor::mapa({{"clave", k},
                                           {"proxy", Valor()},
                                           {"onda", Valor()},
                                           {"tec", Valor()},
                                           {"fallo", false},
                                           {"directo", false}}));
            e = idx.buscar(v.ruta);
        }
        activos.push_back({v.ruta, giro, v.grabado, *e});
    }

    // Technical records.
    for (Activo& a : activos) {
        const Valor t = a.e.obtener("tec");
        if (!t.es_mapa() || t.vacio()) {
            const auto medido = tec(a.ruta);
            a.e.poner("tec", medido ? *medido : Valor());
        }
        const Valor t2 = a.e.obtener("tec");
        a.e.poner("directo", liviano(t2.es_mapa() ? std::optional<Valor>(t2) : std::nullopt, a.giro));
    }
    guardar(idx);

    // Waveforms. References past their pack's end (a pack cut short) are dropped before anything is appended.
    _soltar_rotas(d, idx);
    for (Activo& a : activos) {
        if (!vivo()) break;
        if (onda_lista(d, a.e.obtener("onda"))) continue;
        const Valor t = a.e.obtener("tec");
        if (t.es_mapa() && t.obtener("canales") == Valor(0)) continue;
        if (auto datos = onda(a.ruta); datos && !datos->empty())
            a.e.poner("onda", guardar_onda(d, a.e.obtener("clave").texto_o(""), *datos));
    }
    guardar(idx);

    // The copies the read pass wrote under their key are named at once, in one save: a copy made is never left
    // for the encoding queue below to find one by one (a stopped run would leave them unnamed).
    if (vivo()) {
        std::int64_t tomadas = 0;
        for (Activo& a : activos) {
            if (proxy_en_disco(d, a.e) || a.e.obtener("directo").verdad()) continue;
            const std::string rel = "proxies/" + a.e.obtener("clave").texto_o("") + ".mp4";
            const Valor t = a.e.obtener("tec");
            const double dur = t.es_mapa() ? _f(t.obtener("dur")) : 0.0;
            if (!_proxy_hecho(d / rel, a.ruta, dur > 0.0 ? std::optional<double>(dur) : std::nullopt)) continue;
            a.e.poner("proxy", rel);
            a.e.poner("fallo", false);
            ++tomadas;
        }
        if (tomadas != 0 && vivo()) {
            _guardar(d, idx);
            std::int64_t n = 0;
            for (const Activo& a : activos) n += proxy_en_disco(d, a.e) || a.e.obtener("directo").verdad();
            eventos::emitir("medios", eventos::Campos{{"proxies", n}, {"total", total}});
            _avisar_mesa(d);
        }
    }

    if (!proxies) return Valor::mapa({{"proxies", 0}, {"total", total}, {"sin_espacio", false}});

    // Viewer copies.
    struct Estado {
        bool sin_espacio = false;
        std::int64_t hechos = 0;
        // Copies of this run that failed in a way that may pass: not marked, so the next preparation tries them.
        std::set<std::string> pasajeras;
    } estado;
    std::mutex cerrojo;
    std::vector<Activo*> pendientes;
    for (Activo& a : activos)
        if (!proxy_en_disco(d, a.e) && (reintentar_fallidos || !a.e.obtener("fallo").verdad()) &&
            !a.e.obtener("directo").verdad())
            pendientes.push_back(&a);
    std::stable_sort(pendientes.begin(), pendientes.end(), [](const Activo* x, const Activo* y) { return x->hora < y->hora; });
    std::map<std::string, double> restan;
    for (const Activo* a : pendientes) {
        const Valor t = a->e.obtener("tec");
        restan[a->ruta] = t.es_mapa() ? _f(t.obtener("dur")) : 0.0;
    }
    std::set<std::string> act;
    for (const Activo& a : activos) act.insert(a.ruta);
    std::atomic<bool> corte{false};
    auto listos = [&] {
        std::int64_t n = 0;
        for (const auto& v : videos) {
            const Valor* e = idx.buscar(v.ruta);
            if (!e) continue;
            if (proxy_en_disco(d, *e) || (act.count(v.ruta) && e->obtener("directo").verdad())) ++n;
        }
        return n;
    };
    const std::function<bool()> sigue = [&] { return !corte && (!seguir || seguir()) && vivo(); };
    std::int64_t sin_original = 0;
    for (const auto& v : videos) {
        if (act.count(v.ruta)) continue;
        const Valor* e = idx.buscar(v.ruta);
        if (!(e && proxy_en_disco(d, *e))) ++sin_original;
    }
    auto avance = [&] {
        std::int64_t hechos;
        {
            std::lock_guard<std::mutex> l(cerrojo);
            hechos = listos() + sin_original;
            for (const Activo& a : activos)
                if (a.e.obtener("fallo").verdad() || estado.pasajeras.count(a.ruta)) ++hechos;
        }
        if (progreso) progreso(hechos, total);
    };
    auto sin_espacio = [&](bool archivos) {
        std::lock_guard<std::mutex> l(cerrojo);
        if (estado.sin_espacio) return;
        estado.sin_espacio = true;
        eventos::advertencia(archivos ? "sin_archivos_medios" : "sin_espacio_medios");
    };
    auto uno = [&](Activo& a) {
        {
            std::lock_guard<std::mutex> l(cerrojo);
            if (estado.sin_espacio) return;
        }
        if (!sigue()) return;
        std::string rel;
        {
            std::lock_guard<std::mutex> l(cerrojo);
            rel = "proxies/" + a.e.obtener("clave").texto_o("") + ".mp4";
        }
        bool ok = false;
        try {
            double falta = 0.0;
            {
                std::lock_guard<std::mutex> l(cerrojo);
                double seg = 0.0;
                for (const auto& [r, s] : restan) seg += s;
                falta = falta_bytes(seg);
            }
            if (trabajo::_libre(data_folder) < falta) {
                sin_espacio(false);
            } else {
                const fs::path destino = d / rel;
                const Copia copia =
                    _proxy_hecho(destino, a.ruta) ? Copia::hecha : _generar_proxy(a.ruta, destino, a.giro, sigue);
                ok = copia == Copia::hecha;
                {
                    std::lock_guard<std::mutex> l(cerrojo);
                    restan.erase(a.ruta);
                    if (ok) {
                        a.e.poner("proxy", rel);
                        a.e.poner("fallo", false);
                        ++estado.hechos;
                        guardar(idx);
                        if (estado.hechos % 5 == 0 && vivo()) {
                            eventos::emitir("medios", eventos::Campos{{"proxies", listos()}, {"total", total}});
                            _avisar_mesa(d);
                        }
                    }
                }
                if (!ok) {
                    // The encoder's own word for a full disk or a quota counts as much as the free space left.
                    if (copia == Copia::sin_espacio || trabajo::_libre(data_folder) < UN_GB) {
                        // Bytes to spare after the failure: the drive's files ran out, not its room.
                        sin_espacio(trabajo::_sin_archivos(data_folder));
                    } else if (copia != Copia::parada) {
                        std::error_code ec;
                        if (sigue() && fs::exists(a.ruta, ec)) {
                            // Only a failure of the file itself is marked; one that may pass is tried again by the
                            // next preparation.
                            std::lock_guard<std::mutex> l(cerrojo);
                            a.e.poner("fallo", copia == Copia::del_archivo);
                            if (copia != Copia::del_archivo) estado.pasajeras.insert(a.ruta);
                        }
                    }
                }
            }
        } catch (const plataforma::EnlaceEnProyecto&) {
            corte = true;
            throw;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "copia del visor de %s: %s\n", a.ruta.c_str(), e.what());
            // Not the file's failure (the copy's own failures are told above): tried again next time.
            const bool parar = !sigue();
            std::lock_guard<std::mutex> l(cerrojo);
            restan.erase(a.ruta);
            if (!parar) estado.pasajeras.insert(a.ruta);
        }
        avance();
    };

    avance();
    pool::Opciones o;
    o.trabajadores = std::max(1, workers);
    // A stop of every pool cuts this run's encodes too.
    o.detener = [&] {
        if (!pool::alto_pedido()) return false;
        corte = true;
        return true;
    };
    try {
        pool::correr(pendientes.size(), [&](std::size_t i) { uno(*pendientes[i]); }, o);
    } catch (...) {
        corte = true;
        throw;
    }
    const std::int64_t n = listos();
    auto resultado = [&] { return Valor::mapa({{"proxies", n}, {"total", total}, {"sin_espacio", estado.sin_espacio}}); };
    if (!vivo()) return resultado();
    _compactar_ondas(d, idx);
    // The compaction can take seconds, and a cancel here gets no cleanup: nothing is written once it came.
    if (!vivo()) return resultado();
    _guardar(d, idx);
    eventos::emitir("medios", eventos::Campos{{"proxies", n}, {"total", total}});
    _avisar_mesa(d);

    // Sweep what no entry names, sparing partials and what appeared since the run began.
    for (const auto& [carpeta, campo] : {std::pair{"proxies", "proxy"}, std::pair{"ondas", "onda"}}) {
        std::set<std::string> nombrados;
        for (const auto& [ruta, e] : idx.entradas()) {
            const std::string nm = nombre_de(e.obtener(campo));
            nombrados.insert(nm);
            if (auto g = _gen_ondas(nm); g && *g != 0) nombrados.insert("ondas-" + std::to_string(*g + 1) + ".u8");
        }
        // The copy a video's current key names stays even before its entry names it: the read pass writes copies
        // under that name, and a run stopped before their jobs has not named them yet.
        if (std::string_view(campo) == "proxy")
            for (const Activo& a : activos) nombrados.insert(a.e.obtener("clave").texto_o("") + ".mp4");
        std::error_code ec;
        for (fs::directory_iterator it(d / carpeta, ec), fin; !ec && it != fin; it.increment(ec)) {
            const std::string nm = it->path().filename().string();
            if (nm.find(".parcial") != std::string::npos || nombrados.count(nm)) continue;
            // A file of the user's kept among the copies (an editor's project saved there) is not the program's to sweep.
            std::error_code e1;
            if (!proyecto::_escrito_en(carpeta, nm, it->is_directory(e1) && !it->is_symlink(e1))) continue;
            std::error_code e2;
            const auto t = fs::last_write_time(it->path(), e2);
            if (e2 || t >= comienzo) continue;
            fs::remove_all(it->path(), e2);
            if (e2 && e2 != std::errc::no_such_file_or_directory && e2 != std::errc::permission_denied &&
                e2 != std::errc::operation_not_permitted)
                throw fs::filesystem_error("no se pudo borrar", it->path(), e2);
        }
    }
    return resultado();
}

Valor ensure_medios(const std::string& data_folder, const std::vector<proyecto::VideoDeMedios>& videos, int workers,
                    const std::function<bool()>& seguir,
                    const std::function<void(std::int64_t, std::int64_t)>& progreso, bool proxies,
                    bool reintentar_fallidos) {
    // Cancelled-project leftovers are removed by the cancel itself here: it can delete the open lock file.
    const auto cerrado = cerrojo(data_folder);
    if (!cerrado) return Valor::mapa({{"ya_en_curso", true}});
    return _ensure_medios(data_folder, videos, workers, seguir, progreso, proxies, reintentar_fallidos);
}

}  // namespace vion::medios
