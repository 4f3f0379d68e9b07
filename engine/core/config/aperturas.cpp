// Opening video captures: decoder threads and the opening counters.
#include <cmath>
#include <map>
#include <mutex>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "core/config.h"
#include "core/metraje.h"

namespace vion::config {

std::atomic<int> HILOS{2};

namespace {

std::mutex APERTURAS_CERROJO;
std::map<std::string, std::int64_t, std::less<>> APERTURAS;
// The category of the calling thread's openings; a new thread starts without one.
thread_local std::optional<std::string> APERTURAS_TIPO;

}  // namespace

int hilos_para(int lecturas) { return hilos_para(lecturas, procesadores_logicos()); }

int hilos_para(int lecturas, std::optional<int> procesadores) {
    return std::max(2, procesadores.value_or(4) / std::max(1, lecturas));
}

Decodificando::Decodificando(int lecturas) : antes_(HILOS.load()) { HILOS = hilos_para(lecturas); }
Decodificando::~Decodificando() { HILOS = antes_; }

int hilos_pedidos() { return hilos(HILOS.load()); }

cv::VideoCapture abrir_video(const std::string& ruta) {
    contar_apertura();
    // OpenCV 4.6 has no decoder thread property for a capture (its FFmpeg back end picks its own threads); the
    // automatic orientation stays at its default, on, so frames come upright. The capture opens the footage held
    // open here, not its name; footage that is no regular file gives a capture that is not open.
    const plataforma::Metraje metraje(ruta);
    if (!metraje) return cv::VideoCapture();
    return cv::VideoCapture(metraje.nombre(), cv::CAP_FFMPEG);
}

void enderezar(const cv::VideoCapture& cap, cv::Mat& cuadro) {
    if (cuadro.empty() || cap.get(cv::CAP_PROP_ORIENTATION_AUTO) == 0.0) return;
    // The quarter turn OpenCV applied (its reading of the display matrix), in [0, 360): 90 or 270 went the wrong way.
    const double g = cap.get(cv::CAP_PROP_ORIENTATION_META);
    if (!std::isfinite(g)) return;
    const long long meta = ((std::llround(g) % 360) + 360) % 360;
    if (meta == 90 || meta == 270) cv::rotate(cuadro, cuadro, cv::ROTATE_180);
}

bool leer(cv::VideoCapture& cap, cv::Mat& cuadro) {
    if (!cap.read(cuadro)) return false;
    enderezar(cap, cuadro);
    return true;
}

void contar_apertura(std::optional<std::string_view> tipo, std::int64_t n) {
    std::string categoria;
    if (tipo && !tipo->empty())
        categoria = *tipo;
    else if (APERTURAS_TIPO && !APERTURAS_TIPO->empty())
        categoria = *APERTURAS_TIPO;
    else
        categoria = "otras";
    std::lock_guard<std::mutex> g(APERTURAS_CERROJO);
    APERTURAS[categoria] += n;
}

AperturasComo::AperturasComo(std::string tipo) : antes_(std::move(APERTURAS_TIPO)) {
    APERTURAS_TIPO = std::move(tipo);
}
AperturasComo::~AperturasComo() { APERTURAS_TIPO = std::move(antes_); }

void reiniciar_aperturas() {
    std::lock_guard<std::mutex> g(APERTURAS_CERROJO);
    APERTURAS.clear();
}

std::string aperturas_texto() {
    std::map<std::string, std::int64_t, std::less<>> copia;
    {
        // A copy under the lock: reading a map while another thread inserts into it is not safe in C++.
        std::lock_guard<std::mutex> g(APERTURAS_CERROJO);
        copia = APERTURAS;
    }
    std::int64_t total = 0;
    for (const auto& [k, n] : copia) total += n;
    auto de = [&](const char* k) {
        auto it = copia.find(k);
        return std::to_string(it == copia.end() ? 0 : it->second);
    };
    return "[Aperturas] video: " + std::to_string(total) + " (personas: " + de("personas") +
           ", pasada fina: " + de("pasada fina") + ", otras: " + de("otras") + ")";
}

}  // namespace vion::config
