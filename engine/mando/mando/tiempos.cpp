// The timing record a long job leaves beside its run log, with the material the project holds.
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "core/config.h"
#include "core/eventos.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "mando/mando/interno.h"

namespace vion::mando {

namespace fs = std::filesystem;
using herramientas::redondear;

namespace {

Valor leer_o(const fs::path& ruta, Valor defecto) {
    auto v = herramientas::leer_json(ruta);
    return v ? *v : defecto;
}

double numero_estricto(const Valor& v) {
    if (v.es_nulo()) return 0.0;
    if (v.es_bool()) return v.como_bool() ? 1.0 : 0.0;
    if (!v.es_numero()) throw std::invalid_argument("duración que no es un número");
    return v.como_real();
}

std::string segundos_texto(double s) {
    // The record's rounded figure, always with its decimal.
    char b[64];
    std::snprintf(b, sizeof b, "%.1f", s);
    return b;
}

}  // namespace

Valor _material(const std::string& dir) {
    Valor fa = leer_o(fs::path(dir) / "footage_analysis.json", Valor::mapa());
    if (!fa.es_mapa()) throw std::invalid_argument("footage_analysis.json no es un objeto");
    Valor medios = leer_o(fs::path(dir) / "medios.json", Valor());
    Valor archivos = Valor::mapa();
    if (medios.es_mapa() && medios.obtener("archivos").verdad()) archivos = medios["archivos"];

    std::int64_t videos = 0;
    double total = 0.0;
    Valor clases = Valor::lista();
    std::vector<std::pair<Valor, Valor>> claves;  // class tuple -> its element
    for (const auto& [ruta, entrada] : fa.entradas()) {
        if (!entrada.es_mapa() || !entrada.obtener("metadata").es_mapa()) continue;
        const Valor& md = entrada["metadata"];
        double minutos = numero_estricto(md.obtener("duration_seconds")) / 60.0;
        total += minutos;
        ++videos;
        Valor codec;
        if (!archivos.es_mapa()) throw std::invalid_argument("archivos de medios.json no es un objeto");
        Valor e = archivos.obtener(ruta);
        if (e.es_mapa() && e.obtener("tec").es_mapa() && e["tec"].verdad()) codec = e["tec"].obtener("codec");
        Valor tupla = Valor::lista({codec, md.obtener("width"), md.obtener("height"), md.obtener("fps"), Valor()});
        Valor* clase = nullptr;
        for (auto& [t, el] : claves)
            if (t == tupla) clase = &el;
        if (!clase) {
            Valor el = Valor::mapa({{"codec", codec},
                                    {"ancho", md.obtener("width")},
                                    {"alto", md.obtener("height")},
                                    {"fps", md.obtener("fps")},
                                    {"cuadros_b", Valor()},
                                    {"minutos", 0.0},
                                    {"videos", 0}});
            clases.agregar(el);
            claves.emplace_back(tupla, el);  // shares the element held by `clases`
            clase = &claves.back().second;
        }
        (*clase)["minutos"] = (*clase)["minutos"].como_real() + minutos;
        (*clase)["videos"] = (*clase)["videos"].como_entero() + 1;
    }
    for (Valor& c : clases.elementos()) c["minutos"] = redondear(c["minutos"].como_real(), 2);
    Valor r = Valor::mapa({{"videos", videos}, {"minutos_video", redondear(total, 2)}, {"clases", clases}});

    Valor sb = leer_o(fs::path(dir) / "soundbench.json", Valor());
    if (sb.es_mapa()) {
        Valor arch = sb.obtener("archivos");
        if (!arch.verdad()) arch = Valor::mapa();
        if (arch.es_mapa()) {
            double s = 0.0;
            bool forma = true;
            for (const auto& [k, rec] : arch.entradas()) {
                if (!rec.verdad()) continue;
                if (!rec.es_mapa()) {
                    forma = false;
                    break;
                }
                s += numero_estricto(rec.obtener("duracion_s"));
            }
            if (forma) r.poner("minutos_audio_mic", redondear(s / 60.0, 2));
        }
    }
    return r;
}

void _guardar_tiempos(const std::string& dir, const std::string& comando, const std::string& estado, double inicio,
                      const Valor& p, bool rapido, bool con_etapas) {
    try {
        std::string base = registro_base();
        if (base.empty()) return;
        double fin = eventos::detail::ahora();
        const std::string desde = plataforma::hora_local_iso(static_cast<std::int64_t>(inicio));
        Valor r = Valor::mapa({{"v", 1},
                               {"comando", comando},
                               {"estado", estado},
                               {"desde", desde},
                               {"total_s", redondear(fin - inicio, 1)}});
        Valor tiempos = con_etapas ? eventos::tiempos(fin)
                                   : Valor::mapa({{"antes", r["total_s"]}, {"etapas", Valor::lista()}, {"fondo", Valor::mapa()}});
        for (const auto& [k, v] : tiempos.entradas()) r.poner(k, v);
        Valor audio = p.obtener("audio");
        Valor foco = p.obtener("foco_personas");
        r.poner("opciones", Valor::mapa({{"transcribir", p.contiene("transcribir") ? p["transcribir"] : Valor(true)},
                                         {"discursos", p.contiene("discursos") ? p["discursos"] : Valor(true)},
                                         {"audio", audio.verdad()},
                                         {"foco_personas", foco.verdad()},
                                         {"precision", p.obtener("precision")},
                                         {"rapido", rapido},
                                         {"potencia", config::potencia()}}));
        auto n = config::procesadores_logicos();
        r.poner("maquina", Valor::mapa({{"nucleos", n ? Valor(*n) : Valor()},
                                        {"ram_gb", redondear(plataforma::ram_total_gb(), 1)}}));
        r.poner("material", _material(dir));
        herramientas::OpcionesJson op;
        op.indent = 1;
        op.ensure_ascii = false;
        herramientas::escribir_json(base + ".tiempos.json", r, op);

        double total = r["total_s"].como_real();
        if (total == 0) total = 1;
        for (const Valor& e : r["etapas"].elementos()) {
            double s = e["s"].como_real();
            std::fprintf(stderr, "  [Tiempos] %s %s s (%lld %%)\n", e["id"].como_texto().c_str(),
                         segundos_texto(s).c_str(), static_cast<long long>(redondear(100.0 * s / total)));
        }
        if (r["fondo"].es_mapa() && !r["fondo"].vacio()) {
            std::string linea = "  [Tiempos] de fondo: ";
            bool primero = true;
            for (const auto& [k, v] : r["fondo"].entradas()) {
                linea += (primero ? "" : ", ") + k + " " + segundos_texto(v.como_real()) + " s";
                primero = false;
            }
            std::fprintf(stderr, "%s\n", linea.c_str());
        }
        std::fprintf(stderr, "  [Tiempos] total %s s\n", segundos_texto(r["total_s"].como_real()).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "no se pudieron guardar los tiempos por etapa\n%s\n", e.what());
    }
}

}  // namespace vion::mando
