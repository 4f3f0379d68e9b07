// The workbench's media commands: the background media job (catalogue, missing thumbnails, background microphone
// search), the contact sheet, the thumbnail job, the frame strips of a clip and the playable copy of a speech
// candidate. None of them takes the project lock or writes the job state.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <system_error>
#include <utility>

#include "analysis/medios.h"
#include "analysis/roomtone.h"
#include "core/config.h"
#include "core/eventos.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "core/proyecto.h"
#include "core/trabajo.h"
#include "mando/mando/interno.h"
#include "review/cuadros.h"
#include "review/hoja.h"
#include "review/mesa.h"
#include "speech/voicestand.h"

namespace vion::mando {

namespace fs = std::filesystem;

namespace {

// Disk space the thumbnail pass always leaves free, and the bytes one thumbnail is counted for.
constexpr double RESERVA_MINIATURAS = 209'715'200.0;
constexpr double BYTES_MINIATURA = 40'000.0;

double monotono() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::mutex g_paso_m;
prueba::PasoMiniaturas g_paso;

prueba::PasoMiniaturas paso() {
    std::lock_guard<std::mutex> l(g_paso_m);
    return g_paso;
}

double reloj_miniaturas() {
    const auto p = paso();
    return p.reloj ? p.reloj() : monotono();
}

void responder(const Valor& r) {
    eventos::Campos c;
    for (const auto& [k, v] : r.entradas()) c.emplace_back(k, v);
    eventos::resultado(c);
}

double decimal_de(const Linea& args, const std::string& nombre, double defecto) {
    const auto* v = args.campo(nombre);
    if (!v) return defecto;
    if (const auto* d = std::get_if<double>(v)) return *d;
    if (const auto* n = std::get_if<std::int64_t>(v)) return static_cast<double>(*n);
    return defecto;
}

std::int64_t entero_de(const Linea& args, const std::string& nombre, std::int64_t defecto) {
    const auto* v = args.campo(nombre);
    if (!v) return defecto;
    if (const auto* n = std::get_if<std::int64_t>(v)) return *n;
    return defecto;
}

// Child programs run in groups of their own, so an interrupt of the command would leave them behind: the
// cleanups end them before `fin`, and none starts after that (a worker thread would start its next attempt).
void matar_hijos_al_cortar() {
    trabajo::registrar_limpieza([] { plataforma::cerrar_hijos(); });
}

bool sin_miniatura(const Valor& item) {
    const Valor m = item.obtener("miniatura");
    return !m.verdad();
}

}  // namespace

std::vector<proyecto::VideoDeMedios> _videos_de_medios(const std::string& d) { return proyecto::videos_de_medios(d); }

Seguir::Seguir(std::string d, std::function<double()> reloj) : d_(std::move(d)), reloj_(std::move(reloj)) {}

bool Seguir::operator()() {
    std::lock_guard<std::mutex> l(m_);
    const double ahora = reloj_ ? reloj_() : monotono();
    if (ahora - t_ >= 0.5) {
        t_ = ahora;
        try {
            pausa_ = proyecto::leer(d_).obtener("visor_en_pausa").verdad();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "seguir: %s\n", e.what());
        }
    }
    return !pausa_;
}

void _microfonos_de_fondo(const std::string& d, const std::function<bool()>& seguir) {
    try {
        if (!roomtone::pendiente(d)) return;
        auto cerrado = medios::cerrojo(d);
        if (!cerrado) return;  // another process runs the catalogue; the next media job tries again
        try {
            plataforma::prioridad_baja(10);
        } catch (const std::system_error&) {
        }
        Valor r;
        try {
            r = roomtone::correr(d, seguir);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "búsqueda de micrófonos de fondo (%s): %s\n", trabajo::nombre_de_tipo(e).c_str(),
                         e.what());
            return;
        }
        cerrado.reset();
        if (r.obtener("colocados").entero_o(0) != 0) medios::_avisar_mesa(d);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "búsqueda de micrófonos de fondo (%s): %s\n", trabajo::nombre_de_tipo(e).c_str(),
                     e.what());
    }
}

void cmd_medios(const Linea& args) {
    const std::string d = _proyecto(args);
    const bool reanudar = args.bandera("reanudar") && proyecto::leer(d).obtener("visor_en_pausa").verdad();
    if (reanudar) {
        if (auto falta = proyecto::sin_lugar_visor(d)) {
            eventos::resultado({{"en_pausa", true}, {"sin_lugar", *falta}});
            return;
        }
    }
    if (_en_pausa(d, args)) {
        eventos::resultado({{"en_pausa", true}});
        return;
    }
    _no_dormir();
    eventos::configurar("medios");
    eventos::etapa("medios", "copias");
    eventos::iniciar_latido();
    auto soltar = config::vigilar_memoria(
        [](bool retenido) { eventos::aviso(retenido ? "memoria_pausa" : "memoria_sigue"); });
    eventos::al_salir = soltar;
    // An interrupt outside a long job runs the cleanups (newest first): the children end, then what the watchdog
    // suspended is resumed.
    trabajo::registrar_limpieza([soltar] { soltar(); });
    matar_hijos_al_cortar();

    auto seguir_ = std::make_shared<Seguir>(d);
    const std::function<bool()> seguir = [seguir_] { return (*seguir_)(); };
    Valor r = medios::ensure_medios(d, _videos_de_medios(d), 2, seguir, [](std::int64_t hecho, std::int64_t total) {
        eventos::progreso(hecho, total, "videos");
    });
    if (reanudar && r.obtener("sin_espacio").verdad()) {
        proyecto::anotar(d, Valor::mapa({{"visor_en_pausa", true}}));
        medios::_avisar_mesa(d);
        const double necesario = medios::falta_bytes(proyecto::_seg_sin_visor(d));
        const double libre = trabajo::_libre(d);
        r.poner("sin_lugar",
                Valor::mapa({{"disco", proyecto::nombre_disco(d)},
                             {"libre", std::isfinite(libre) ? Valor(static_cast<std::int64_t>(libre)) : Valor()},
                             {"necesario", herramientas::redondear(necesario)}}));
    }
    const bool otro = r.obtener("ya_en_curso").verdad();
    if (!otro && seguir()) _miniaturas(d);
    if (!otro && seguir()) _microfonos_de_fondo(d, seguir);
    responder(r);
}

void _publicar_mesa(const std::string& d) {
    try {
        const auto p = paso();
        if (p.publicar)
            p.publicar(d);
        else
            mesa::publicar(d);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "no se pudo publicar la mesa con las miniaturas (%s): %s\n",
                     trabajo::nombre_de_tipo(e).c_str(), e.what());
    }
}

void Avisos::emitir(std::string_view tipo, const Valor& campos) {
    eventos::emitir(tipo, campos);
    if (tipo != "miniatura") return;
    const double ahora = reloj_miniaturas();
    if (ahora - ultima_ >= MINIATURAS_CADA) {
        ultima_ = ahora;
        _publicar_mesa(d_);
    }
}

std::int64_t _miniaturas(const std::string& d, bool todas) {
    const auto p = paso();
    hoja::migrar(d);
    const auto f = hoja::firma(d);
    if (!f || (!todas && hoja::completas(d))) return 0;
    Valor lista;
    if (p.planos) {
        lista = p.planos(d);
    } else {
        const auto [camaras, enteros] = proyecto::camaras_y_enteros(d);
        lista = hoja::planos(d, camaras, enteros);
    }
    const double desde = static_cast<double>(std::time(nullptr));
    Avisos avisos(d, reloj_miniaturas());
    std::int64_t faltan = 0;
    for (const Valor& item : lista.elementos())
        if (sin_miniatura(item)) ++faltan;
    // Infinite when the free space cannot be read: then nothing limits the pass.
    const double libre = trabajo::_libre(d);
    const double caben = std::max(0.0, std::floor((libre - RESERVA_MINIATURAS) / BYTES_MINIATURA));
    const bool cabe_todo = caben >= static_cast<double>(faltan);
    std::optional<std::int64_t> tope;
    if (!cabe_todo) tope = static_cast<std::int64_t>(caben);
    const std::int64_t hechas = p.generar ? p.generar(d, lista, avisos, tope) : hoja::generar(d, lista, avisos, 6, tope);
    // A capped run leaves the cut incomplete, so the next media job tries again.
    if (cabe_todo) hoja::marcar(d, *f);
    // A build that replaced the cut meanwhile owns the pack now: its pass compacts it.
    if (hoja::firma(d) == f) {
        if (p.compactar)
            p.compactar(d, lista, desde);
        else
            hoja::compactar(d, lista, desde);
    }
    // mesa.json carries only the thumbnails that existed when it was published.
    if (hechas != 0) _publicar_mesa(d);
    return hechas;
}

void cmd_hoja(const Linea& args) {
    const std::string d = _proyecto(args);
    const auto [camaras, enteros] = proyecto::camaras_y_enteros(d);
    eventos::resultado({{"planos", hoja::planos(d, camaras, enteros)}});
}

void cmd_miniaturas(const Linea& args) {
    const std::string d = _proyecto(args);
    if (_en_pausa(d, args)) {
        eventos::resultado({{"hechas", std::int64_t{0}}, {"en_pausa", true}});
        return;
    }
    matar_hijos_al_cortar();
    eventos::resultado({{"hechas", _miniaturas(d, true)}});
}

void cmd_cuadros(const Linea& args) {
    const std::string d = _proyecto(args);
    matar_hijos_al_cortar();
    responder(cuadros::generar(d, args.texto("video").value_or(""), static_cast<int>(entero_de(args, "giro", 0)),
                               decimal_de(args, "centro", 0.0)));
}

void cmd_vista_previa(const Linea& args) {
    const std::string d = _proyecto(args);
    const std::string archivo = args.texto("archivo").value_or("");
    const fs::path destino = voicestand::ruta_proxy(d, archivo);
    std::error_code ec;
    if (!fs::exists(destino, ec) && !voicestand::generar(archivo, destino))
        throw eventos::ErrorMotor("archivo_ilegible", Valor::mapa({{"archivo", archivo}}));
    eventos::resultado({{"archivo", archivo}, {"vista_previa", destino.string()}});
}

namespace prueba {
void fijar_miniaturas(PasoMiniaturas p) {
    std::lock_guard<std::mutex> l(g_paso_m);
    g_paso = std::move(p);
}
}  // namespace prueba

}  // namespace vion::mando
