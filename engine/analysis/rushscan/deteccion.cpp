// The per-video worker of the scene detection phase.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <mutex>
#include <set>
#include <exception>
#include <thread>
#include <utility>
#include <filesystem>

#include <opencv2/videoio.hpp>

#include "analysis/curvas.h"
#include "analysis/medios.h"
#include "analysis/pasada.h"
#include "analysis/rushscan/interno.h"
#include "analysis/rushscan/deteccion_interno.h"
#include "core/escaneo.h"
#include "core/plataforma.h"
#include "core/eventos.h"
#include "core/herramientas.h"
#include "analysis/contexto.h"

namespace vion::rushscan {

using herramientas::minusculas;

namespace fs = std::filesystem;

namespace {

double duracion_o(const Valor& meta, double defecto) {
    const Valor* v = meta.buscar("duration_seconds");
    const double d = v && v->es_numero() ? v->como_real() : 0.0;
    return d != 0.0 ? d : defecto;
}

// Clips up to this long vote on the frames their read hands over; longer ones seek for them. A clip the vote turns is
// read again from its start, and the read reaches the vote's frames only at half or three quarters of the clip: on a
// long clip that costs far more than the seeks.
constexpr double VOTO_DE_LA_LECTURA_S = 120.0;
// The largest picture whose read starts beside a vote that seeks (1080p): the vote's decoder and the read's side by
// side would hold more memory than the read.
constexpr std::int64_t JUNTO_HASTA_PIXELES = 1920 * 1088;

// The clip's orientation vote, on a thread of its own beside the read, from the frames the read hands over as it
// decodes them (with `de_la_lectura`) or from seeks.
class Orientacion {
public:
    Orientacion(const Ruta& video_path, std::int64_t frame_count, bool de_la_lectura)
        : e_(std::make_shared<Estado>()),
          capturas_(de_la_lectura ? std::make_shared<pasada::Capturas>(cuadros_del_voto(frame_count)) : nullptr) {
        hilo_ = std::thread([e = e_, video_path, frame_count, c = capturas_] {
            try {
                e->r = detect_clip_orientation(video_path, frame_count, c);
            } catch (...) {
                e->error = std::current_exception();
            }
            e->hecho.store(true, std::memory_order_release);
        });
    }
    ~Orientacion() {
        if (capturas_) capturas_->terminar();
        if (hilo_.joinable()) hilo_.join();
    }
    Orientacion(const Orientacion&) = delete;
    Orientacion& operator=(const Orientacion&) = delete;
    // The turn once the vote is in (0 when it failed), nothing before; asked before every frame.
    std::optional<int> lista() const {
        if (!e_->hecho.load(std::memory_order_acquire)) return std::nullopt;
        return e_->error ? 0 : e_->r.first;
    }
    // What the first read hands over to the vote (nothing when the vote seeks).
    std::shared_ptr<pasada::Capturas> capturas() const { return capturas_; }
    // Waits for the vote (frames no read handed over are sought); its failure reaches the caller here.
    const std::pair<int, Valor>& decision() {
        if (capturas_) capturas_->terminar();
        if (hilo_.joinable()) hilo_.join();
        if (e_->error) std::rethrow_exception(e_->error);
        return e_->r;
    }

private:
    struct Estado {
        std::atomic<bool> hecho{false};
        std::pair<int, Valor> r{0, Valor::mapa()};
        std::exception_ptr error;
    };
    std::shared_ptr<Estado> e_;
    std::shared_ptr<pasada::Capturas> capturas_;
    std::thread hilo_;
};

// The notice of a clip whose frames end before its header says, with its text in both languages.
void avisar_incompleto(const std::string& nombre) {
    eventos::aviso("archivo_incompleto",
                   {{"archivo", Valor(nombre)},
                    {"mensaje", Valor::mapa({{"es", nombre + " puede estar incompleto; cópialo de nuevo desde la tarjeta."},
                                             {"en", nombre + " may be incomplete; copy it again from the card."}})}});
}

// The clip's signature as the read found it, kept in its metadata until its entry takes it over: what the
// analysis stands for is the file as it was read, not as it is once the read is over.
Valor firma_leida(const std::optional<escaneo::Firma>& f) {
    if (!f) return Valor();
    return Valor::mapa({{"bytes", f->bytes}, {"mtime", f->mtime}, {"huella", f->huella}});
}

// A clip whose size or time changed while it was read (a copy still being written): said, and kept with the
// signature of the start of the read, so the next analysis reads it again.
void avisar_si_cambio(const Ruta& video_path, const std::optional<escaneo::Firma>& antes) {
    if (!antes) return;
    const auto ahora = escaneo::firma(video_path, false);
    // Gone altogether: the notice of a clip that left its folder says it, where the analysis leaves it out.
    if (!ahora || (ahora->bytes == antes->bytes && ahora->mtime == antes->mtime)) return;
    const std::string nombre = video_path.filename().string();
    tprint("    [CAMBIO] " + nombre + ": cambió mientras se leía (" + std::to_string(antes->bytes) + " → " +
           std::to_string(ahora->bytes) + " bytes); el próximo análisis lo lee de nuevo");
    eventos::aviso(
        "archivo_cambiado",
        {{"archivo", Valor(nombre)},
         {"mensaje",
          Valor::mapa({{"es", nombre + " cambió mientras se analizaba (quizá todavía se estaba copiando): vuelve a "
                                       "analizar cuando esté completo."},
                       {"en", nombre + " changed while it was being analyzed (it may still have been copying): "
                                       "analyze again once it is complete."}})}});
}

// Drops a read made with the wrong turn: its reader closes (its partial viewer copy goes) and its people views go.
void descartar_lectura(const Ruta& video_path, Pasada& p) {
    std::optional<Ruta> vistas;
    if (p.curva && p.curva->personas)
        vistas = Ruta(*p.curva->personas) / curvas::carpeta_personas(video_path.string(), p.curva->rot);
    p = Pasada{};
    if (vistas) {
        // Their early measures are dropped first: nobody takes them, and the files are going.
        curvas::olvidar_adelantos(vistas->string());
        std::error_code ec;
        fs::remove_all(*vistas, ec);
    }
}

}  // namespace

bool falta_del_todo(const std::string& vp, const std::vector<Ruta>& carpetas) {
    struct stat st {};
    if (::lstat(vp.c_str(), &st) == 0 || errno != ENOENT) return false;
    bool carpeta = false;
    for (const auto& c : carpetas) {
        const std::string t = c.string();
        std::error_code ec;
        if (vp.size() > t.size() && vp.compare(0, t.size(), t) == 0 && fs::is_directory(c, ec)) carpeta = true;
    }
    if (!carpeta) return false;
    static std::mutex m;
    static std::set<std::string> dichos;
    {
        std::lock_guard g(m);
        if (!dichos.insert(vp).second) return true;
    }
    const std::string nombre = Ruta(vp).filename().string();
    tprint("    [FALTA] " + nombre + ": ya no está en su carpeta; queda fuera de este análisis");
    eventos::aviso(
        "archivo_desaparecido",
        {{"archivo", Valor(nombre)},
         {"mensaje",
          Valor::mapa({{"es", nombre + " ya no está en su carpeta (se movió, cambió de nombre o se borró durante el "
                                       "análisis): quedó fuera. Si sigue en el disco con otro nombre, vuelve a "
                                       "analizar para sumarlo."},
                       {"en", nombre + " is no longer in its folder (it was moved, renamed or deleted during the "
                                       "analysis): it was left out. If it is still on the disk under another name, "
                                       "analyze again to add it."}})}});
    return true;
}

Deteccion detect_scenes_and_metadata(const Ruta& video_path) {
    const std::string vp = video_path.string();
    const std::string nombre = video_path.filename().string();
    tprint("  [Detecting] " + nombre + "\u2026");

    // 1. What is read: the file as it stands now, whatever is written to it during the read.
    const auto leido = escaneo::firma(video_path);
    struct AlSalir {
        const Ruta& v;
        const std::optional<escaneo::Firma>& f;
        ~AlSalir() {
            try {
                avisar_si_cambio(v, f);
            } catch (...) {
            }
        }
    } al_salir{video_path, leido};

    // 2. Probe.
    Valor meta = Valor::mapa();
    if (leido) meta.poner("leido", firma_leida(leido));
    bool cortada = false, solo_sonido = false, sin_decodificador = false, enorme = false;
    int ancho = 0, alto = 0;
    try {
        // The figures an OpenCV capture of the file reports, from the file's one probe.
        const auto sonda = medios::sondear(vp);
        cortada = sonda->cortada;
        solo_sonido = sonda->abierta && !sonda->video && sonda->audio;
        sin_decodificador = sonda->abierta && sonda->video && !sonda->decodificable;
        enorme = sonda->abierta && sonda->video && sonda->enorme;
        ancho = sonda->ancho;
        alto = sonda->alto;
        if (sonda->abierta && sonda->video && sonda->decodificable && !enorme) {
            double fps = sonda->cv_fps;
            if (!(fps != 0.0) || std::isnan(fps)) fps = 25.0;
            const double fc = static_cast<double>(sonda->cv_cuadros);
            meta.poner("fps", fps);
            meta.poner("frame_count", static_cast<std::int64_t>(fc));
            meta.poner("width", static_cast<std::int64_t>(sonda->cv_ancho));
            meta.poner("height", static_cast<std::int64_t>(sonda->cv_alto));
            meta.poner("duration_seconds", fps > 0 ? fc / fps : 0.0);
            // A copy cut short: its length is what it holds, and the user is told to copy it again.
            if (sonda->contenido_s && fc > 0) {
                meta.poner("incompleto", true);
                tprint("    [INCOMPLETO] " + nombre + ": sus cuadros terminan a los " +
                       herramientas::repr_real(herramientas::redondear(*sonda->contenido_s, 2)) +
                       " s, antes de lo que dice su cabecera (copia incompleta)");
                avisar_incompleto(nombre);
            }
        }
    } catch (const std::exception& e) {
        meta.poner("error", std::string(e.what()));
    }

    // 3. Unreadable file.
    const std::int64_t frame_count = meta.obtener("frame_count").entero_o(0);
    if (frame_count == 0 || !(meta.obtener("duration_seconds").numero_o(0.0) > 0)) {
        meta.poner("ilegible", true);
        // Why, as far as the file tells: only what copying again can mend is called an incomplete copy.
        if (cortada) {
            // Its own structure runs past its last byte: a copy cut short.
            tprint("    [ILEGIBLE] " + nombre + ": no se puede leer como video (copia incompleta)");
            meta.poner("incompleto", true);
            avisar_incompleto(nombre);
        } else if (solo_sonido) {
            // A sound file under a video's name (a phone's voice memo): whole, and nothing to cut from.
            tprint("    [SIN IMAGEN] " + nombre + ": solo tiene sonido, no imagen");
            meta.poner("sin_imagen", true);
        } else if (enorme) {
            tprint("    [ILEGIBLE] " + nombre + ": su imagen de " + std::to_string(ancho) + "x" + std::to_string(alto) +
                   " píxeles es más grande que la de cualquier cámara (archivo dañado)");
        } else if (sin_decodificador) {
            tprint("    [ILEGIBLE] " + nombre + ": su video está en un formato que este programa no decodifica");
        } else {
            tprint("    [ILEGIBLE] " + nombre + ": no se puede leer como video (archivo dañado o que no es un video)");
        }
        return {vp, Valor::lista(), meta};
    }

    // 4-6. Orientation, size, camera model: their failures reach the caller. The orientation is decided beside the
    // read (below), which reads the clip upright (most clips are) and, up to two minutes, hands the vote its frames.
    const int flag = rotacion_contenedor(video_path);
    const double megas = herramientas::redondear(static_cast<double>(fs::file_size(video_path)) / 1048576.0, 2);
    const auto tags = leer_tags(video_path);
    const bool voto_de_la_lectura = meta.obtener("duration_seconds").numero_o(0.0) <= VOTO_DE_LA_LECTURA_S;
    Orientacion orientacion(video_path, frame_count, voto_de_la_lectura);
    auto poner_orientacion = [&] {
        auto [rotacion, puntajes] = orientacion.decision();
        meta.poner("video_rotation", rotacion);
        meta.poner("rot_scores", puntajes);
        meta.poner("rot_propio", rotacion);
        meta.poner("rot_flag", flag);
        meta.poner("rotation_v", ROTATION_V);
        meta.poner("file_size_mb", megas);
        if (tags) meta.poner("modelo_camara", contexto::modelo_camara(*tags));
    };

    // 7-15. From here on a failure gives the fallback scene.
    const std::string nombre_min = minusculas(nombre);
    try {
        std::optional<bool> hw;
        bool unica = true;
        VozLista voz_lista;
        EsperaVoz voz = _voz_de_fondo(video_path, meta, &voz_lista);
        Pasada p;
        // The turn the read is made with: upright until the vote is in, then the vote's. The first read hands the
        // vote its frames; a long clip above 1080p waits for its seeking vote instead.
        std::optional<int> giro;
        std::shared_ptr<pasada::Capturas> capturas = orientacion.capturas();
        const double pixeles = meta.obtener("width").numero_o(0.0) * meta.obtener("height").numero_o(0.0);
        if (!voto_de_la_lectura && pixeles > static_cast<double>(JUNTO_HASTA_PIXELES))
            giro = orientacion.decision().first;
        for (;;) {
            Valor leida = meta.copia();
            leida.poner("video_rotation", giro.value_or(0));
            leida.poner("rot_flag", flag);
            std::function<bool()> seguir;
            if (!giro) seguir = [&] { return orientacion.lista().value_or(0) == 0; };
            p = _detectar_escenas(video_path, leida, hw, unica, voz_lista, seguir, std::exchange(capturas, nullptr));
            if (!giro) {
                giro = orientacion.decision().first;
                if (p.cortada || *giro != 0) {
                    // Turned: what the upright read made is of no use (its views, its viewer copy); read again.
                    descartar_lectura(video_path, p);
                    continue;
                }
            }
            pasada::LecturaChica* u = p.lector->unica();
            if (!u || !u->incompleta) break;
            tprint("    [Lectura] " + nombre + ": la lectura entregó " + std::to_string(u->frame_number()) + " de " +
                   std::to_string(frame_count) + " cuadros" + (u->error.empty() ? "" : " (" + u->error + ")") +
                   "; de nuevo por " + (u->hw ? "software" : "OpenCV"));
            u->terminar_proxy();
            if (u->hw) hw = false;
            else unica = false;
        }
        if (pasada::LecturaChica* u = p.lector->unica(); u && u->completa() && p.curva)
            p.curva->fin_de_archivo(u->frame_number());
        poner_orientacion();
        if (pasada::LecturaChica* u = p.lector->unica(); u && u->proxy)
            meta.poner("proxy_hecho", u->terminar_proxy());
        if (p.curva) p.curva->terminar();
        if (p.curva && p.curva->ok) {
            p.curva->voz = voz ? voz() : std::nullopt;
            if (p.curva->voz) {
                double s = 0.0;
                for (double x : *p.curva->voz) s += std::isfinite(x) ? std::clamp(x, 0.0, 1.0) : 0.0;
                poner_voz_pasada(vp, s);
            }
            poner_curva_pasada(vp, p.curva);
        }
        if (p.serie) p.serie->cerrar();
        if (p.serie && !p.serie->blur.empty()) {
            std::lock_guard g(_cuadros_pasada_lock());
            _CUADROS_PASADA()[vp] = p.serie;
        }

        Valor escenas = Valor::lista();
        double total = 0.0;
        for (const auto& e : p.escenas) total += e.fin.segundos() - e.inicio.segundos();
        double acumulado = 0.0;
        const bool sola = p.escenas.size() == 1;
        for (std::size_t i = 0; i < p.escenas.size(); ++i) {
            const auto& e = p.escenas[i];
            const double s = e.inicio.segundos(), f = e.fin.segundos(), d = f - s;
            const double pr = total > 0 ? acumulado / total : 0.0;
            escenas.agregar(Valor::mapa({{"scene_index", static_cast<std::int64_t>(i)},
                                         {"start_sec", s},
                                         {"end_sec", f},
                                         {"duration", d},
                                         {"pos_ratio", pr},
                                         {"scene_type", classify_scene(d, pr, nombre_min, sola)},
                                         {"timecode_start", e.inicio.texto()},
                                         {"timecode_end", e.fin.texto()}}));
            acumulado += d;
        }
        if (escenas.vacio()) {
            const double D = duracion_o(meta, 30.0);
            escenas.agregar(Valor::mapa({{"scene_index", std::int64_t{0}},
                                         {"start_sec", 0.0},
                                         {"end_sec", D},
                                         {"duration", D},
                                         {"pos_ratio", 0.5},
                                         {"scene_type", classify_scene(D, 0.5, nombre_min, true)},
                                         {"timecode_start", "00:00:00.000"},
                                         {"timecode_end", cortes::codigo_tiempo(D)}}));
        }
        tprint("  [Detecting] " + nombre + ": " + std::to_string(escenas.tamano()) + " escenas encontradas");
        return {vp, escenas, meta};
    } catch (const plataforma::EnlaceEnProyecto&) {
        // A link put where the read writes (its viewer copy) is the project's damage, not this clip's: the clip
        // is sound and is never reported unreadable for it.
        throw;
    } catch (const std::exception& e) {
        if (!meta.contiene("video_rotation")) poner_orientacion();
        tprint("  [Detecting] WARNING " + nombre + ": " + e.what());
        eventos::advertencia("archivo_ilegible", nombre);
        meta.poner("sin_escenas", true);
        const double D = duracion_o(meta, 30.0);
        Valor escenas = Valor::lista({Valor::mapa({{"scene_index", std::int64_t{0}},
                                                   {"start_sec", 0.0},
                                                   {"end_sec", D},
                                                   {"duration", D},
                                                   {"pos_ratio", 0.5},
                                                   {"scene_type", classify_scene(30, 0.5, nombre_min, true)},
                                                   {"timecode_start", "00:00:00.000"},
                                                   {"timecode_end", "unknown"},
                                                   {"error", std::string(e.what())}})});
        return {vp, escenas, meta};
    }
}

}  // namespace vion::rushscan
