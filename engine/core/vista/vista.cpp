// Live view images of the analysis: the viewer, the sheet of judged frames and the mosaic of clips.
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "core/plataforma.h"
#include "core/vista.h"

namespace vion::vista {

namespace {

// Never destroyed: the build's fetch thread is detached and may still save while the process ends.
struct Estado {
    // One lock over the throttle check, the counters, the name and the write: two threads must never
    // write one name at once.
    std::mutex escritura;
    std::optional<std::filesystem::path> carpeta;
    long long n_vista = 0;
    long long n_hoja = 0;
    // The small maps of the mosaic and the followed clip, under a lock of their own so that the
    // cheap checks never wait for an image being encoded.
    std::mutex mapas;
    std::map<std::string, double, std::less<>> mosaico_por_clip;
    std::map<std::string, int, std::less<>> ranura_mosaico;
    std::optional<std::string> seguido;
    double seguido_t = 0.0;
};

Estado& estado() {
    static auto* e = new Estado;
    return *e;
}

// The values the checks read without any lock.
std::atomic<bool> hay_carpeta{false};
std::atomic<double> ultima_vista{0.0};
std::atomic<double> ultimo_mosaico{0.0};

double ahora() { return eventos::detail::ahora(); }

// Python's round() of a float to an integer: halves to the even neighbour.
int entero_par(double x) { return static_cast<int>(std::nearbyint(x)); }

bool hay_dato(const Campos& datos, std::string_view nombre) {
    for (const auto& [k, v] : datos)
        if (k == nombre) return true;
    return false;
}

bool quiere_mosaico_en(std::string_view clave, double t) {
    if (!eventos::activo() || !hay_carpeta.load()) return false;
    if (t - ultimo_mosaico.load() < MOSAICO_CADA_S) return false;
    Estado& e = estado();
    std::lock_guard<std::mutex> l(e.mapas);
    auto it = e.mosaico_por_clip.find(clave);
    double previo = it == e.mosaico_por_clip.end() ? 0.0 : it->second;
    return t - previo >= MOSAICO_POR_CLIP_S;
}

}  // namespace

double _ultima_vista() { return ultima_vista.load(); }

void preparar_vista(const std::filesystem::path& carpeta) {
    Estado& e = estado();
    std::lock_guard<std::mutex> l(e.escritura);
    e.carpeta = carpeta;
    hay_carpeta = true;
    std::filesystem::create_directories(carpeta);
}

bool quiere_vista() {
    return eventos::activo() && hay_carpeta.load() && ahora() - ultima_vista.load() >= VISTA_CADA_S;
}

void vista(const cv::Mat& imagen, int girar, std::optional<double> aspecto, const Campos& datos) {
    if (imagen.empty() || !quiere_vista()) return;
    Estado& e = estado();
    std::lock_guard<std::mutex> l(e.escritura);
    // Checked again under the lock: another thread may have taken this turn meanwhile.
    if (!quiere_vista()) return;
    ultima_vista = ahora();
    std::string nombre;
    if (hay_dato(datos, "calidad") || hay_dato(datos, "decision")) {
        ++e.n_hoja;
        nombre = "hoja-" + std::to_string(e.n_hoja % NOMBRES_HOJA) + ".jpg";
    } else {
        nombre = "vista-" + std::to_string((e.n_vista + 1) % NOMBRES_VISTA) + ".jpg";
    }
    _guardar_y_emitir(imagen, girar, aspecto, nombre, LADO_VISTA, datos);
}

bool quiere_mosaico(std::string_view clave) { return quiere_mosaico_en(clave, ahora()); }

void vista_mosaico(const cv::Mat& imagen, std::string_view clave, int girar, std::optional<double> aspecto,
                   const Campos& datos) {
    if (imagen.empty() || !quiere_mosaico(clave)) return;
    Estado& e = estado();
    std::lock_guard<std::mutex> l(e.escritura);
    double t = ahora();
    if (!quiere_mosaico_en(clave, t)) return;
    int ranura;
    {
        std::lock_guard<std::mutex> m(e.mapas);
        ultimo_mosaico = t;
        e.mosaico_por_clip.insert_or_assign(std::string(clave), t);
        auto it = e.ranura_mosaico.find(clave);
        if (it == e.ranura_mosaico.end())
            it = e.ranura_mosaico
                     .emplace(std::string(clave), static_cast<int>(e.ranura_mosaico.size() % NOMBRES_MOSAICO))
                     .first;
        ranura = it->second;
    }
    Campos con_marca;
    bool marcado = false;
    for (const auto& [k, v] : datos) {
        if (k == "clave") throw std::invalid_argument("dato reservado en la vista: clave");
        if (k == "mosaico") {
            con_marca.emplace_back(k, Valor(true));
            marcado = true;
        } else {
            con_marca.emplace_back(k, v);
        }
    }
    if (!marcado) con_marca.emplace_back("mosaico", Valor(true));
    _guardar_y_emitir(imagen, girar, aspecto, "mosaico-" + std::to_string(ranura) + ".jpg", LADO_MOSAICO, con_marca);
}

void _guardar_y_emitir(const cv::Mat& imagen, int girar, std::optional<double> aspecto, const std::string& nombre,
                       int lado, const Campos& datos) {
    if (imagen.dims < 2 || imagen.empty()) throw std::invalid_argument("imagen sin dos dimensiones");
    int h = imagen.rows, w = imagen.cols;
    if (aspecto && *aspecto != 0) w = entero_par(h * *aspecto);
    double escala = std::min(1.0, static_cast<double>(lado) / std::max(h, w));
    cv::Mat chica;
    // Always resized, so that a corrected ratio takes effect on small images too.
    cv::resize(imagen, chica, cv::Size(entero_par(w * escala), entero_par(h * escala)), 0, 0, cv::INTER_AREA);
    cv::Mat derecha;
    switch (girar) {
        case 90: cv::rotate(chica, derecha, cv::ROTATE_90_CLOCKWISE); break;
        case -90:
        case 270: cv::rotate(chica, derecha, cv::ROTATE_90_COUNTERCLOCKWISE); break;
        case 180:
        case -180: cv::rotate(chica, derecha, cv::ROTATE_180); break;
        default: derecha = chica;
    }
    Estado& e = estado();
    if (!e.carpeta) return;
    std::string ruta = (*e.carpeta / nombre).string();
    // Encoded in memory and written in place, every write checked: the names rotate, and an image is
    // announced only once it is whole on disk. An encoder failure or a failed write: no event.
    if (!plataforma::escribir_imagen(ruta, derecha, {cv::IMWRITE_JPEG_QUALITY, CALIDAD_JPEG})) return;
    long long n = ++e.n_vista;
    Campos campos{{"etapa", [] {
                       auto et = eventos::_etapa();
                       return et ? Valor(*et) : Valor();
                   }()},
                  {"imagen", Valor(ruta)},
                  {"n", Valor(static_cast<int64_t>(n))}};
    for (const auto& [k, v] : datos) {
        if (k == "etapa" || k == "imagen" || k == "n" || k == "girar" || k == "aspecto")
            throw std::invalid_argument("dato reservado en la vista: " + k);
        campos.emplace_back(k, v);
    }
    eventos::emitir("vista", campos);
}

bool seguir(std::string_view clave) {
    double t = ahora();
    Estado& e = estado();
    std::lock_guard<std::mutex> l(e.mapas);
    if (e.seguido != clave && t - e.seguido_t < SEGUIR_S) return false;
    e.seguido = std::string(clave);
    e.seguido_t = t;
    return true;
}

Valor girar_cajas(const Valor& cajas, std::optional<int> girar) {
    int g = girar.value_or(0);
    if (g != 90 && g != -90 && g != 270 && g != 180 && g != -180) return cajas;
    Valor r = Valor::lista();
    for (const auto& caja : cajas.elementos()) {
        const auto& c = caja.elementos();
        if (c.size() < 4) throw std::invalid_argument("caja con menos de cuatro valores");
        double x1 = c[0].como_real(), y1 = c[1].como_real(), x2 = c[2].como_real(), y2 = c[3].como_real();
        double n[4];
        if (g == 90) {
            n[0] = 1 - y2, n[1] = x1, n[2] = 1 - y1, n[3] = x2;
        } else if (g == -90 || g == 270) {
            n[0] = y1, n[1] = 1 - x2, n[2] = y2, n[3] = 1 - x1;
        } else {
            // -180 turns the picture by half a turn like 180, so its boxes follow it the same way.
            n[0] = 1 - x2, n[1] = 1 - y2, n[2] = 1 - x1, n[3] = 1 - y1;
        }
        Valor nueva = Valor::lista();
        for (double x : n) nueva.agregar(Valor(herramientas::redondear(x, 4)));
        for (std::size_t i = 4; i < c.size(); ++i) nueva.agregar(c[i]);
        r.agregar(nueva);
    }
    return r;
}

}  // namespace vion::vista
