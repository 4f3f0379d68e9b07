// The single-read context and the read pass: one decode of a clip feeding the scene detector, the clip curve, the
// quality series and the live view.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <system_error>
#include <typeinfo>

#include <opencv2/videoio.hpp>

#include "analysis/curvas.h"
#include "analysis/pasada.h"
#include "analysis/rushscan/interno.h"
#include "analysis/rushscan/deteccion_interno.h"
#include "core/config.h"
#include "core/eventos.h"
#include "core/plataforma.h"
#include "core/vista.h"
#include "analysis/medios.h"

namespace vion::rushscan {

namespace fs = std::filesystem;

// The detection phase fills the analyzer's slot; this file is linked wherever the single-read context is used.
const bool fase_registrada = [] {
    _fase_escenas() = detail::_fase_deteccion;
    return true;
}();

const bool _BORRADOR = [] {
    const char* v = std::getenv("VION_BORRADOR");
    return v && std::string_view(v) == "1";
}();

namespace detail {

std::string tipo_fallo(const std::exception& e) {
    if (dynamic_cast<const fs::filesystem_error*>(&e)) return "OSError";
    if (dynamic_cast<const std::system_error*>(&e)) return "OSError";
    if (dynamic_cast<const std::invalid_argument*>(&e)) return "ValueError";
    if (dynamic_cast<const std::out_of_range*>(&e)) return "KeyError";
    if (dynamic_cast<const std::bad_alloc*>(&e)) return "MemoryError";
    if (dynamic_cast<const npz::ErrorNpz*>(&e)) return "BadZipFile";
    return "RuntimeError";
}
std::string fallo_texto(const std::exception& e) { return tipo_fallo(e) + ": " + e.what(); }

}  // namespace detail

// --- The single-read context ------------------------------------------------------------------------------------

ContextoPasada& _EN_LA_PASADA() {
    static ContextoPasada c;
    return c;
}

void poner_curva_pasada(const std::string& vp_str, std::shared_ptr<curvas::EnLaPasada> c) {
    auto& ctx = _EN_LA_PASADA();
    std::lock_guard g(ctx.mutex);
    ctx.curvas[vp_str] = std::move(c);
}

std::shared_ptr<curvas::EnLaPasada> curva_pasada(const std::string& vp_str) {
    auto& ctx = _EN_LA_PASADA();
    std::lock_guard g(ctx.mutex);
    auto it = ctx.curvas.find(vp_str);
    return it == ctx.curvas.end() ? nullptr : it->second;
}

namespace {

struct VozPasada {
    std::mutex m;
    std::map<std::string, double> segundos;
};
VozPasada& voces_pasada() {
    static auto* v = new VozPasada;
    return *v;
}

}  // namespace

void poner_voz_pasada(const std::string& vp_str, double segundos) {
    auto& v = voces_pasada();
    std::lock_guard g(v.m);
    v.segundos[vp_str] = segundos;
}

std::optional<double> voz_pasada(const std::string& vp_str) {
    auto& v = voces_pasada();
    std::lock_guard g(v.m);
    auto it = v.segundos.find(vp_str);
    return it == v.segundos.end() ? std::nullopt : std::optional<double>(it->second);
}

AjustesPasada ajustes_pasada(const std::string& vp_str) {
    auto& ctx = _EN_LA_PASADA();
    std::lock_guard g(ctx.mutex);
    AjustesPasada a{ctx.paso, ctx.proxies, ctx.personas, std::nullopt};
    if (auto it = ctx.hilos.find(vp_str); it != ctx.hilos.end()) a.hilos = it->second;
    return a;
}

void _limpiar_pasada() {
    auto& ctx = _EN_LA_PASADA();
    std::lock_guard g(ctx.mutex);
    ctx.paso.reset();
    ctx.curvas.clear();
    ctx.proxies.reset();
    ctx.personas.reset();
}

// --- Switches -----------------------------------------------------------------------------------------------

double _umbral_escenas() {
    const char* v = std::getenv("VION_ESCENAS_UMBRAL");
    if (!v) return 45.0;
    // Python's float(): blanks around, then the whole text a number.
    std::string s(v);
    auto blanco = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && blanco(s.back())) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && blanco(s[i])) ++i;
    s = s.substr(i);
    char* fin = nullptr;
    double d = s.empty() ? 0.0 : std::strtod(s.c_str(), &fin);
    if (s.empty() || fin != s.c_str() + s.size())
        throw std::invalid_argument("could not convert string to float: '" + std::string(v) + "'");
    return d;
}

namespace {

int entero_de(const Valor& meta, std::string_view k) {
    const Valor* v = meta.buscar(k);
    return v && v->es_numero() ? static_cast<int>(v->entero_o(0)) : 0;
}
double real_de(const Valor& meta, std::string_view k, double defecto = 0.0) {
    const Valor* v = meta.buscar(k);
    return v && v->es_numero() ? v->como_real() : defecto;
}
double fps_de(const Valor& meta) {
    double f = real_de(meta, "fps");
    return f > 0 ? f : 25.0;
}

std::mutex& libre_lock() {
    static std::mutex m;
    return m;
}
std::function<std::uint64_t(const Ruta&)>& libre_fn() {
    static std::function<std::uint64_t(const Ruta&)> f;
    return f;
}

}  // namespace

void _poner_espacio_libre(std::function<std::uint64_t(const Ruta&)> f) {
    std::lock_guard g(libre_lock());
    libre_fn() = std::move(f);
}

namespace detail {
std::uint64_t espacio_libre(const Ruta& r) {
    std::function<std::uint64_t(const Ruta&)> f;
    {
        std::lock_guard g(libre_lock());
        f = libre_fn();
    }
    return f ? f(r) : plataforma::espacio_libre_bytes(r);
}
}  // namespace detail

std::optional<Ruta> _proxy_de_la_pasada(const Ruta& video_path, const Valor& meta) {
    const std::string vp = video_path.string();
    const auto a = ajustes_pasada(vp);
    if (!a.proxies || a.proxies->empty()) return std::nullopt;
    if (entero_de(meta, "rot_flag") != 0) return std::nullopt;
    if (_BORRADOR) return std::nullopt;
    const int giro = entero_de(meta, "video_rotation");
    if (medios::liviano(medios::tec(vp), giro)) return std::nullopt;
    Ruta destino = *a.proxies / (medios::clave(vp, giro) + ".mp4");
    std::error_code ec;
    if (fs::exists(destino, ec)) return std::nullopt;
    if (detail::espacio_libre(a.proxies->parent_path().empty() ? Ruta(".") : a.proxies->parent_path()) < LIBRE_VISTAS)
        return std::nullopt;
    plataforma::crear_carpeta(*a.proxies);
    return destino;
}

int _girar_vista(int rot_flag, int video_rotation, bool acostado) {
    // The container's rotation turns anticlockwise; the view's turns, as the engine's, clockwise.
    const int r = acostado ? -rot_flag : 0;
    const int x = r + video_rotation + 180;
    return ((x % 360) + 360) % 360 - 180;
}

// --- How far the reads stand -------------------------------------------------------------------------------------

namespace {

struct EnLectura {
    std::shared_ptr<std::atomic<double>> pos;
    double duracion = 0.0;
};
struct Lecturas {
    std::mutex m;
    std::map<std::string, EnLectura> abiertas;
};
Lecturas& lecturas() {
    static auto* l = new Lecturas;
    return *l;
}

}  // namespace

LecturaAnotada::LecturaAnotada(std::string vp, double duracion)
    : vp_(std::move(vp)), pos_(std::make_shared<std::atomic<double>>(0.0)) {
    auto& l = lecturas();
    std::lock_guard g(l.m);
    l.abiertas[vp_] = {pos_, duracion > 0.0 ? duracion : 0.0};
}

LecturaAnotada::~LecturaAnotada() {
    auto& l = lecturas();
    std::lock_guard g(l.m);
    // A later read of the same clip may have taken the entry meanwhile.
    if (auto it = l.abiertas.find(vp_); it != l.abiertas.end() && it->second.pos == pos_) l.abiertas.erase(it);
}

void LecturaAnotada::en(double segundos) { pos_->store(segundos, std::memory_order_relaxed); }

std::optional<Leido> leido(const std::string& vp) {
    auto& l = lecturas();
    std::lock_guard g(l.m);
    auto it = l.abiertas.find(vp);
    if (it == l.abiertas.end()) return std::nullopt;
    return Leido{it->second.pos->load(std::memory_order_relaxed), it->second.duracion};
}

// --- The reader -------------------------------------------------------------------------------------------------

LectorPasada::LectorPasada(std::unique_ptr<pasada::LecturaChica> unica) : unica_(std::move(unica)) {
    fps_ = unica_->frame_rate() > 0 ? unica_->frame_rate() : 25.0;
}

LectorPasada::LectorPasada(const std::string& ruta, double fps) {
    // The detector's own stream is replaced by the engine's opener, so the detection block's decoder threads apply.
    // Built in place from the opener's capture: a copy would need the class's table, which the engine does not link.
    cap_.reset(new cv::VideoCapture(config::abrir_video(ruta)));
    if (!cap_->isOpened()) throw std::runtime_error("no se pudo abrir el video: " + ruta);
    fps_ = fps > 0 ? fps : 25.0;
}

LectorPasada::~LectorPasada() = default;

cortes::Leido LectorPasada::leer() {
    if (unica_) {
        cv::Mat f = unica_->read();
        if (f.empty()) return {cortes::Estado::fin, {}};
        return {cortes::Estado::cuadro, std::move(f)};
    }
    if (!cap_->grab()) return {cortes::Estado::fin, {}};
    ++n_;
    cv::Mat f;
    if (!cap_->retrieve(f) || f.empty()) return {cortes::Estado::fallo, {}};
    config::enderezar(*cap_, f);
    return {cortes::Estado::cuadro, std::move(f)};
}

std::int64_t LectorPasada::frame_number() const { return unica_ ? unica_->frame_number() : n_; }

double LectorPasada::position_ms() const {
    if (unica_) return unica_->position_ms();
    return static_cast<double>(std::max<std::int64_t>(0, n_ - 1)) / fps_ * 1000.0;
}

// --- The pass ---------------------------------------------------------------------------------------------------

namespace {

// The widest gap of skipped pictures whose cut is placed on its frame afterwards (a draft read of key frames only
// leaves its cuts where it found them).
constexpr std::int64_t HUECO_MAX = 16;

}  // namespace

void _cortes_en_su_cuadro(const std::string& video, const std::vector<bool>& propios,
                          std::vector<cortes::Escena>& escenas) {
    const auto n = static_cast<std::int64_t>(propios.size());
    std::unique_ptr<pasada::Saltos> saltos;
    for (std::size_t i = 0; i + 1 < escenas.size(); ++i) {
        const std::int64_t c = escenas[i].fin.cuadro;
        if (c <= 0 || c >= n) continue;
        // The gap around the cut: from the last frame before it that was its own picture to the first from it on.
        std::int64_t a = c - 1, b = c;
        while (a > 0 && !propios[a]) --a;
        while (b < n - 1 && !propios[b]) ++b;
        if (a == c - 1 && b == c) continue;
        if (b - a > HUECO_MAX) continue;
        try {
            if (!saltos) saltos = std::make_unique<pasada::Saltos>(video);
            const std::vector<cv::Mat> tramo = saltos->tramo(a, b);
            if (static_cast<std::int64_t>(tramo.size()) != b - a + 1) continue;
            // Where the picture changes most, between the scenes' own starts.
            const std::int64_t desde = std::max(a + 1, escenas[i].inicio.cuadro + 1);
            const std::int64_t hasta = std::min(b, escenas[i + 1].fin.cuadro - 1);
            cv::Mat previa = cortes::preparar(tramo[0]);
            double mayor = -1.0;
            std::int64_t donde = c;
            for (std::int64_t k = a + 1; k <= b; ++k) {
                cv::Mat h = cortes::preparar(tramo[static_cast<std::size_t>(k - a)]);
                const double v = cortes::valor(h, previa);
                if (k >= desde && k <= hasta && v > mayor) {
                    mayor = v;
                    donde = k;
                }
                previa = std::move(h);
            }
            escenas[i].fin.cuadro = donde;
            escenas[i + 1].inicio.cuadro = donde;
        } catch (const std::exception& e) {
            // The cut stays where the read found it.
            detail::depurar(std::string("corte sin afinar: ") + e.what());
        }
    }
}

std::function<bool(std::int64_t)> _vistas_seguras(const VozLista& voz, double paso) {
    // Without a voice measure the stage thins nothing.
    if (!voz) return [](std::int64_t) { return true; };
    constexpr int cada_s = config::PERSONAS_DISCURSO.cada_s;
    return [voz, paso](std::int64_t k) {
        // The seconds the thinning keeps whatever the voice, then, once the voice is known, the stage's own rule.
        if (herramientas::redondear(static_cast<double>(k) * paso) % cada_s == 0) return true;
        const auto v = voz();
        if (!v) return false;
        if (!*v || !curvas::discurso_probable(*v)) return true;
        return !curvas::ralear({k}, **v, paso, cada_s).empty();
    };
}

Pasada _detectar_escenas(const Ruta& video_path, const Valor& meta, std::optional<bool> hw, bool unica,
                         const VozLista& voz, const std::function<bool()>& seguir,
                         std::shared_ptr<pasada::Capturas> capturas) {
    const std::string vp = video_path.string();
    const std::string nombre = video_path.filename().string();
    const int rotacion = entero_de(meta, "video_rotation");
    const int rot_flag = entero_de(meta, "rot_flag");
    const AjustesPasada ajustes = ajustes_pasada(vp);
    Pasada p;

    // 1. The single read.
    if (unica && pasada::activa()) {
        try {
            auto proxy = _proxy_de_la_pasada(video_path, meta);
            const pasada::Hw modo = !hw ? pasada::Hw::elegir : *hw ? pasada::Hw::si : pasada::Hw::no;
            auto l = std::make_unique<pasada::LecturaChica>(
                vp, real_de(meta, "fps"), static_cast<std::int64_t>(real_de(meta, "frame_count")), rotacion, modo,
                proxy ? std::optional<std::string>(proxy->string()) : std::nullopt, ajustes.hilos, capturas);
            p.lector = std::make_unique<LectorPasada>(std::move(l));
        } catch (const plataforma::EnlaceEnProyecto&) {
            throw;
        } catch (const std::exception& e) {
            tprint("    [Lectura] " + nombre + ": sin lectura única (" + e.what() + "); OpenCV");
        }
    }
    unica = p.lector != nullptr;
    // Whether each frame handed out is its own picture: a read that skips pictures finds a cut next to a skipped
    // one only to within the gap, and the cut is put on its frame after the read.
    auto propios = std::make_shared<std::vector<bool>>();
    const bool salta = unica && p.lector->unica()->noref();
    // No single read: the vote seeks for its frames now rather than wait for them.
    if (!unica && capturas) capturas->terminar();
    // 3. The OpenCV fallback.
    if (!unica) p.lector = std::make_unique<LectorPasada>(vp, fps_de(meta));
    LectorPasada& lector = *p.lector;

    // The read notes how far it stands: the detection stage's progress goes by the footage read.
    auto anotada = std::make_shared<LecturaAnotada>(vp, real_de(meta, "duration_seconds"));
    cortes::Fuente fuente = [&lector, &seguir, &p, anotada, fps_lector = lector.fps()]() -> cortes::Leido {
        if (seguir && !seguir()) {
            p.cortada = true;
            return {cortes::Estado::fin, {}};
        }
        cortes::Leido r = lector.leer();
        if (r.estado == cortes::Estado::cuadro && fps_lector > 0.0)
            anotada->en(static_cast<double>(lector.frame_number()) / fps_lector);
        return r;
    };
    if (salta) {
        fuente = [previo = std::move(fuente), &lector, propios] {
            cortes::Leido r = previo();
            if (r.estado == cortes::Estado::cuadro) propios->push_back(lector.unica()->propio());
            return r;
        };
    }

    // 4-5. The curve tap.
    if (ajustes.paso && *ajustes.paso != 0.0) {
        try {
            pasada::LecturaChica* u = unica ? lector.unica() : nullptr;
            p.curva = std::make_shared<curvas::EnLaPasada>(
                vp, *ajustes.paso, rotacion, unica,
                unica && ajustes.personas ? std::optional<std::string>(ajustes.personas->string()) : std::nullopt,
                u ? u->como_captura() : std::nullopt);
        } catch (const std::exception&) {
            p.curva.reset();
        }
        if (p.curva && p.curva->personas && curvas::personas_en_pasada())
            p.curva->adelantar = _vistas_seguras(voz, *ajustes.paso);
    }
    if (p.curva && p.curva->ok) {
        auto tap = p.curva;
        fuente = [previo = std::move(fuente), tap, &lector, unica] {
            cortes::Leido r = previo();
            if (r.estado == cortes::Estado::cuadro) {
                pasada::LecturaChica* u = unica ? lector.unica() : nullptr;
                // The view is made with its write, off this thread.
                tap->cuadro(r.imagen, lector.position_ms(), u ? u->miniatura : cv::Mat(),
                            u && tap->quiere_vista() ? u->vista_personas_luego() : std::function<cv::Mat()>());
            } else if (r.estado == cortes::Estado::fallo) {
                tap->ok = false;
            }
            return r;
        };
    }

    // 7. The detector (before the series, which follows its cuts).
    cortes::DetectorContenido detector(_umbral_escenas());

    // 6. The quality series: only on the single read of a clip without a container flag. Its faces are measured
    // for the frames the scenes' selections can pick, as the cuts come. It is fed on a thread of its own, in frame
    // order; each frame comes with the cuts placed before it, as if it were measured here.
    std::shared_ptr<CarasPendientes> caras;
    std::size_t cortes_vistos = 0;
    std::unique_ptr<pasada::EnFila> fila_serie;
    if (unica && _calidad_en_pasada() && rot_flag == 0) {
        p.serie = std::make_shared<SerieCalidad>(real_de(meta, "fps"));
        if (_CARAS) {
            const double d = real_de(meta, "duration_seconds");
            caras = std::make_shared<CarasPendientes>(*p.serie, fps_de(meta), d != 0.0 ? d : 30.0);
        }
        // A few frames of 320 x 180 wait at most.
        fila_serie = std::make_unique<pasada::EnFila>(8);
        auto serie = p.serie;
        fuente = [previo = std::move(fuente), serie, caras, &lector, &detector, &cortes_vistos, fila = fila_serie.get()] {
            cortes::Leido r = previo();
            if (r.estado == cortes::Estado::cuadro) {
                // The reader never writes into its small frames again.
                cv::Mat g = lector.unica()->calidad;
                std::vector<std::int64_t> nuevos;
                if (caras)
                    for (const auto& c = detector.cortes(); cortes_vistos < c.size(); ++cortes_vistos)
                        nuevos.push_back(c[cortes_vistos]);
                fila->poner([serie, caras, g, nuevos = std::move(nuevos)] {
                    for (std::int64_t c : nuevos) caras->corte(c);
                    const bool repetido = serie->cuadro(g, !caras);
                    if (caras && !g.empty()) caras->cuadro(g, repetido);
                });
            }
            return r;
        };
    }

    // 8. Cuts and their view.
    auto cortes_ = std::make_shared<std::vector<std::int64_t>>();
    const double fps = fps_de(meta);
    const double duracion = herramientas::redondear(real_de(meta, "duration_seconds"), 1);
    auto marcas = [cortes_, fps] {
        Valor m = Valor::lista();
        const std::size_t desde = cortes_->size() > 40 ? cortes_->size() - 40 : 0;
        for (std::size_t i = desde; i < cortes_->size(); ++i)
            m.agregar(herramientas::redondear(static_cast<double>((*cortes_)[i]) / fps, 1));
        return m;
    };
    cortes::AlCortar al_cortar = [&, cortes_](const cv::Mat& cuadro, std::int64_t n) {
        cortes_->push_back(n);
        if (!vista::quiere_vista()) return;
        const cv::Mat& imagen = unica ? lector.unica()->vista() : cuadro;
        vista::vista(imagen, rotacion, std::nullopt,
                     {{"archivo", nombre},
                      {"ruta", vp},
                      {"rot", rotacion},
                      {"t", herramientas::redondear(static_cast<double>(n) / fps, 1)},
                      {"cortes", static_cast<std::int64_t>(cortes_->size())},
                      {"duracion", duracion},
                      {"marcas", marcas()}});
    };

    // 9. The live view.
    const bool activo = eventos::activo();
    if (activo) {
        const bool meta_alta = real_de(meta, "height") > real_de(meta, "width");
        fuente = [previo = std::move(fuente), &lector, unica, meta_alta, rot_flag, rotacion, fps, duracion, vp,
                  nombre, cortes_, marcas] {
            cortes::Leido r = previo();
            if (r.estado != cortes::Estado::cuadro) return r;
            const bool acostado = (r.imagen.rows > r.imagen.cols) != meta_alta;
            const int girar = _girar_vista(rot_flag, rotacion, acostado);
            eventos::Campos datos = {
                {"archivo", nombre},
                {"ruta", vp},
                {"rot", rotacion},
                {"t", herramientas::redondear(static_cast<double>(lector.frame_number()) / fps, 2)},
                {"cortes", static_cast<std::int64_t>(cortes_->size())},
                {"duracion", duracion}};
            auto imagen = [&]() -> const cv::Mat& { return unica ? lector.unica()->vista() : r.imagen; };
            if (vista::quiere_vista() && vista::seguir(vp)) {
                datos.emplace_back("marcas", marcas());
                vista::vista(imagen(), girar, std::nullopt, datos);
            } else if (vista::quiere_mosaico(vp)) {
                vista::vista_mosaico(imagen(), vp, girar, std::nullopt, datos);
            }
            return r;
        };
    }

    // 10. The detection over the whole read.
    p.escenas = cortes::detectar(fuente, lector.fps(), detector, activo ? al_cortar : cortes::AlCortar{});
    if (salta && !p.cortada) _cortes_en_su_cuadro(vp, *propios, p.escenas);
    if (fila_serie) fila_serie->esperar();
    if (p.curva) p.curva->esperar();
    if (caras && !p.cortada) {
        // A read that ended short is read again; its series is not used.
        const pasada::LecturaChica* u = lector.unica();
        if (u && !u->incompleta) {
            for (const auto& c = detector.cortes(); cortes_vistos < c.size(); ++cortes_vistos)
                caras->corte(c[cortes_vistos]);
            caras->terminar();
        }
    }
    return p;
}

}  // namespace vion::rushscan
