// Clip orientation: the person detector scores the picture in its four turns on one to three frames. A clip whose
// container carries no rotation is turned only when two frames or more across it agree by a wide margin (one
// frame of a close-up turned an upright clip); one with a rotation is checked by the majority of three frames.
#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <cstdlib>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "analysis/medios.h"
#include "analysis/pasada.h"
#include "analysis/rushscan/interno.h"
#include "analysis/voicevet.h"
#include "core/config.h"
#include "core/vista.h"

namespace vion::rushscan {

using herramientas::redondear;

namespace {

constexpr double UMBRAL = 0.3;
constexpr double MARGEN = 1.5;
constexpr double SUMANDO = 0.5;
// The wide margin of a clip with no rotation in its container: a frame's turn must score this over upright.
constexpr double MARGEN_ANCHO = 2.5;
constexpr double SUMANDO_ANCHO = 1.0;
constexpr double RITMO_VISTA = 25.0;

std::int64_t cuadro_en(double frac, std::int64_t frame_count) {
    return static_cast<std::int64_t>(frac * static_cast<double>(frame_count));
}

std::size_t posicion(int giro) {
    for (std::size_t i = 0; i < ROTATIONS.size(); ++i) {
        if (ROTATIONS[i] == giro) return i;
    }
    return 0;
}

cv::Mat girar(const cv::Mat& f, int giro) {
    cv::Mat out;
    switch (giro) {
        case 90: cv::rotate(f, out, cv::ROTATE_90_CLOCKWISE); return out;
        case -90: cv::rotate(f, out, cv::ROTATE_90_COUNTERCLOCKWISE); return out;
        case 180: cv::rotate(f, out, cv::ROTATE_180); return out;
        default: return f;
    }
}

std::string dos_decimales(double x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", x);
    return buf;
}

// One call's state: the file's frame reader and what the middle frame left for the live view.
struct Decision {
    std::string ruta;
    std::shared_ptr<pasada::Capturas> capturas;
    std::optional<pasada::Saltos> saltos;  // opened for the first frame the read did not hand over
    std::int64_t frame_count = 0;
    detector::Detector* det = nullptr;
    std::map<int, Valor> personas;

    cv::Mat frame_at(double frac) {
        const std::int64_t i = cuadro_en(frac, frame_count);
        if (capturas)
            if (auto f = capturas->en(i)) return *f;
        if (!saltos) saltos.emplace(ruta);
        return saltos->en(i);
    }

    // The four turns are scored at once on the read pass's workers. The detector sees each at its own size (HOG
    // halves a picture over 1280 pixels): at 640 pixels HOG no longer finds the walkers of OpenCV's vtest.avi. A
    // picture HOG shrinks is searched without its small people's levels: shrunk to 1280x720, its plain levels
    // already find people of 96 px, 13 % of the height, about the share those levels reach in a 360-line view (50
    // px), and on four turned 1080p frames they cost as much as the plain search.
    std::pair<int, Puntajes> vote(const cv::Mat& f, bool medio) {
        const cv::Mat& base = f;
        std::array<detector::Detecciones, 4> dets;
        std::array<std::exception_ptr, 4> fallos;
        std::array<cv::Mat, 4> giradas;
        std::mutex m;
        std::condition_variable cv_;
        int faltan = static_cast<int>(ROTATIONS.size());
        for (std::size_t i = 0; i < ROTATIONS.size(); ++i) {
            cv::Mat rgb;
            cv::cvtColor(girar(base, ROTATIONS[i]), rgb, cv::COLOR_BGR2RGB);
            giradas[i] = rgb;
            pasada::encargar([&, i] {
                try {
                    dets[i] = std::max(giradas[i].cols, giradas[i].rows) > detector::LADO_HOG
                                  ? det->predict_grandes(giradas[i], UMBRAL)
                                  : det->predict(giradas[i], UMBRAL);
                } catch (...) {
                    fallos[i] = std::current_exception();
                }
                std::lock_guard l(m);
                if (--faltan == 0) cv_.notify_all();
            });
        }
        {
            std::unique_lock l(m);
            cv_.wait(l, [&] { return faltan == 0; });
        }
        for (const auto& e : fallos)
            if (e) std::rethrow_exception(e);
        Puntajes sc{};
        for (std::size_t i = 0; i < ROTATIONS.size(); ++i) {
            const int g = ROTATIONS[i];
            if (medio) {
                Valor cajas = Valor::lista();
                const double w = giradas[i].cols, h = giradas[i].rows;
                for (const auto& x : dets[i]) {
                    if (x.class_id != voicevet::PERSON_CLASS_ID) continue;
                    cajas.agregar(Valor::lista({redondear(x.x1 / w, 4), redondear(x.y1 / h, 4), redondear(x.x2 / w, 4),
                                                redondear(x.y2 / h, 4), redondear(static_cast<double>(x.confidence), 2)}));
                }
                personas[g] = cajas;
            }
            sc[i] = _score_detecciones(dets[i]);
        }
        return {_decidir(sc), sc};
    }
};

}  // namespace

std::vector<std::int64_t> cuadros_del_voto(std::int64_t frame_count) {
    return {cuadro_en(0.25, frame_count), cuadro_en(0.5, frame_count), cuadro_en(0.75, frame_count)};
}

double _score_detecciones(const detector::Detecciones& d) {
    double s = 0.0;
    for (const auto& x : d) s += static_cast<double>(x.confidence);
    // Upright people stand taller than wide: the turn that shows them so is the right one.
    for (const auto& x : d) {
        if (x.class_id == voicevet::PERSON_CLASS_ID && (x.y2 - x.y1) > (x.x2 - x.x1)) {
            s += 2 * static_cast<double>(x.confidence);
        }
    }
    return s;
}

int _decidir(const Puntajes& sc) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < sc.size(); ++i) {
        if (sc[i] > sc[best]) best = i;
    }
    if (sc[best] < MIN_SCORE_ORIENTACION) return 0;
    return sc[best] >= MARGEN * sc[0] + SUMANDO ? ROTATIONS[best] : 0;
}

int _decidir_claro(const Puntajes& sc) {
    std::size_t best = 1;
    for (std::size_t i = 2; i < sc.size(); ++i) {
        if (sc[i] > sc[best]) best = i;
    }
    if (sc[best] < MIN_SCORE_ORIENTACION || sc[best] < MARGEN_ANCHO * sc[0] + SUMANDO_ANCHO) return 0;
    return ROTATIONS[best];
}

int _decidir_sin_marca(const std::vector<Puntajes>& cuadros) {
    std::array<int, 4> votos{};
    Puntajes suma{};
    for (const Puntajes& sc : cuadros) {
        ++votos[posicion(_decidir_claro(sc))];
        for (std::size_t i = 0; i < sc.size(); ++i) suma[i] += sc[i];
    }
    int giro = 0;
    for (std::size_t i = 1; i < votos.size(); ++i) {
        if (votos[i] == 0) continue;
        // Two frames turned two ways: nothing is clear.
        if (giro != 0) return 0;
        giro = ROTATIONS[i];
    }
    const std::size_t g = posicion(giro);
    if (giro == 0 || votos[g] < 2 || suma[g] < MARGEN_ANCHO * suma[0] + SUMANDO_ANCHO) return 0;
    return giro;
}

int _leer_rotacion(std::string_view salida) {
    auto blanco = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    std::size_t a = 0, z = salida.size();
    while (a < z && blanco(salida[a])) ++a;
    while (z > a && blanco(salida[z - 1])) --z;
    while (a < z && salida[a] == ',') ++a;
    while (z > a && salida[z - 1] == ',') --z;
    std::string pieza(salida.substr(a, z - a));
    pieza = pieza.substr(0, pieza.find(','));
    // Python's float(): blanks around the number are allowed.
    std::size_t i = 0, j = pieza.size();
    while (i < j && blanco(pieza[i])) ++i;
    while (j > i && blanco(pieza[j - 1])) --j;
    pieza = pieza.substr(i, j - i);
    if (pieza.empty()) return 0;
    char* fin = nullptr;
    const double v = std::strtod(pieza.c_str(), &fin);
    if (fin != pieza.c_str() + pieza.size() || !std::isfinite(v) || std::fabs(v) > 1e9) return 0;
    return static_cast<int>(std::trunc(v));
}

int rotacion_contenedor(const Ruta& archivo) {
    try {
        const auto sonda = medios::sondear(archivo.string());
        if (!sonda->abierta || !sonda->rotacion_lado) return 0;
        return _leer_rotacion(std::to_string(*sonda->rotacion_lado));
    } catch (const std::exception&) {
        return 0;
    }
}

std::pair<int, Valor> detect_clip_orientation(const Ruta& filepath, std::int64_t frame_count,
                                              std::shared_ptr<pasada::Capturas> capturas) {
    Decision d;
    d.ruta = filepath.string();
    d.capturas = capturas;
    d.frame_count = frame_count;
    // Whatever the vote ends with, the read keeps no frame for it any more.
    struct Soltar {
        std::shared_ptr<pasada::Capturas> c;
        ~Soltar() {
            if (c) c->cerrar();
        }
    } soltar{capturas};
    // The picture is decided as it is displayed (the container's rotation applied), as the vote expects.
    cv::Mat medio;
    try {
        medio = d.frame_at(0.5);
    } catch (const std::exception&) {
        medio.release();
    }
    if (medio.empty()) return {0, Valor::mapa()};
    try {
        d.det = &_get_detr_model();
        auto [decision, scores] = d.vote(medio, true);
        const double tope = *std::max_element(scores.begin(), scores.end());
        std::vector<Puntajes> cuadros{scores};
        if (rotacion_contenedor(filepath) == 0) {
            // Nothing in the file says it is turned: only frames across it that agree by a wide margin do.
            if (tope > 0) {
                for (double frac : {0.25, 0.75}) {
                    const cv::Mat f = d.frame_at(frac);
                    if (f.empty()) continue;
                    cuadros.push_back(d.vote(f, false).second);
                    // With no frame for a turn in the first two, the third cannot make two.
                    if (cuadros.size() == 2 && _decidir_claro(cuadros[0]) == 0 && _decidir_claro(cuadros[1]) == 0)
                        break;
                }
            }
            decision = _decidir_sin_marca(cuadros);
        } else if (decision != 0 || tope > 0) {
            // The container's turn shows the picture upright unless two of three frames say otherwise.
            std::vector<int> votos{decision};
            auto ceros = [&] { return std::count(votos.begin(), votos.end(), 0); };
            for (double frac : {0.25, 0.75}) {
                const cv::Mat f = d.frame_at(frac);
                if (f.empty()) continue;
                auto [v, sc] = d.vote(f, false);
                votos.push_back(v);
                cuadros.push_back(sc);
                if (ceros() >= 2) break;
            }
            int ganador = 0;
            for (int v : votos) {
                if (std::count(votos.begin(), votos.end(), v) >= 2) {
                    ganador = v;
                    break;
                }
            }
            decision = ganador;
        }
        if (decision == 180) {
            for (double frac : {0.25, 0.75}) {
                const cv::Mat f = d.frame_at(frac);
                if (f.empty()) continue;
                const Puntajes sc = d.vote(f, false).second;
                if (sc[0] >= MIN_SCORE_ORIENTACION && sc[0] >= MARGEN * sc[posicion(180)] + SUMANDO) {
                    decision = 0;
                    break;
                }
            }
        }
        d.saltos.reset();
        const std::string archivo = filepath.filename().string();
        if (vista::quiere_vista()) {
            auto it = d.personas.find(decision);
            const Valor cajas = it == d.personas.end() ? Valor::lista() : it->second;
            vista::vista(medio, decision, std::nullopt,
                         {{"archivo", archivo},
                          {"ruta", filepath.string()},
                          {"rot", decision},
                          {"t", redondear(static_cast<double>(frame_count) * 0.5 / RITMO_VISTA, 1)},
                          {"personas", cajas},
                          {"giro", decision}});
        }
        tprint("    [Orientation] " + archivo + ": 0\u00b0=" + dos_decimales(scores[0]) + " +90=" +
               dos_decimales(scores[1]) + " -90=" + dos_decimales(scores[2]) + " 180\u00b0=" +
               dos_decimales(scores[3]) + " (" + std::to_string(cuadros.size()) + " cuadro(s)) \u2192 " +
               std::to_string(decision) + "\u00b0");
        Valor mapa = Valor::mapa();
        for (std::size_t i = 0; i < ROTATIONS.size(); ++i) {
            mapa.poner(std::to_string(ROTATIONS[i]), redondear(scores[i], 2));
        }
        return {decision, mapa};
    } catch (const std::exception& e) {
        tprint(std::string("    [Orientation] detection failed (") + e.what() + "), defaulting to 0\u00b0");
        return {0, Valor::mapa()};
    }
}

}  // namespace vion::rushscan
