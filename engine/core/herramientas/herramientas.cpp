// Tool lookup of ffmpeg/ffprobe and the start-up checks of tools and models.
#include <cxxabi.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <typeinfo>

#include "core/herramientas.h"
#include "core/plataforma.h"

#include <opencv2/dnn.hpp>

namespace vion::herramientas {

namespace fs = std::filesystem;

namespace {

bool ejecutable(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

const char* entorno(const char* nombre) {
    const char* v = std::getenv(nombre);
    return (v && *v) ? v : nullptr;
}

// Children started by a bare name find ffmpeg and ffprobe the same way as `ruta`.
const bool buscador_instalado = [] {
    plataforma::fijar_buscador([](const std::string& nombre) -> std::optional<fs::path> {
        if (nombre == "ffmpeg" || nombre == "ffprobe") {
            if (auto b = binario(nombre)) return fs::path(*b);
            return std::nullopt;
        }
        return plataforma::buscar_en_path(nombre);
    });
    return true;
}();

}  // namespace

std::optional<std::string> binario(std::string_view nombre) {
    (void)buscador_instalado;
    if (const char* dir = entorno("VION_FFMPEG_DIR")) {
        // The program as this system names it, else with the ".exe" the base's folder carries elsewhere.
        for (const std::string& n : {std::string(nombre), std::string(nombre) + ".exe"}) {
            fs::path c = fs::path(dir) / n;
            if (ejecutable(c)) return c.string();
        }
    }
    if (auto p = plataforma::buscar_en_path(std::string(nombre))) return p->string();
    return std::nullopt;
}

std::string ruta(std::string_view nombre) {
    auto b = binario(nombre);
    if (b && !b->empty()) return *b;
    return std::string(nombre);
}

void verificar() {
    std::vector<std::string> faltan;
    for (const char* n : {"ffmpeg", "ffprobe"})
        if (!binario(n)) faltan.emplace_back(n);
    if (faltan.empty()) return;
    std::string nombres = faltan[0];
    for (std::size_t i = 1; i < faltan.size(); ++i) nombres += " y " + faltan[i];
    throw SalidaPedida(
        "ERROR: falta " + nombres +
        " en esta computadora.\n"
        "Corvelle lo usa para leer la hora de grabación y el audio de cada clip; sin eso el corte saldría "
        "desordenado entre cámaras, sin ningún aviso.\n"
        "Instala ffmpeg (https://ffmpeg.org/download.html) o indica su carpeta en VION_FFMPEG_DIR.");
}

// Libraries here are found by the loader's own path rules and OpenCV uses the system's FFmpeg: nothing to choose.
void ffmpeg_propia_windows() {}

// ---- models ---------------------------------------------------------------------------------------------

namespace {

std::mutex cerrojo_cargadores;
std::function<void()> cargador_detector;
std::function<void(const std::string&)> cargador_voz;


// The detector's weights named by VION_RFDETR: unset, empty or "hog" is OpenCV's built-in people detector.
std::optional<std::string> pesos_detector() {
    const char* v = entorno("VION_RFDETR");
    if (!v || std::string_view(v) == "hog") return std::nullopt;
    return std::string(v);
}

// Without the detector module's own loader: the named weights must exist and load as ONNX in OpenCV's DNN
// (a ".pth" does not); the built-in HOG detector needs nothing.
void comprobar_pesos() {
    auto pesos = pesos_detector();
    if (!pesos) return;
    std::error_code ec;
    if (!fs::is_regular_file(*pesos, ec))
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), *pesos);
    cv::dnn::Net red = cv::dnn::readNetFromONNX(*pesos);
    if (red.empty()) throw std::invalid_argument("los pesos del detector no cargan: " + *pesos);
}

}  // namespace

std::string tipo_en_curso() {
    std::type_info* t = abi::__cxa_current_exception_type();
    if (!t) return "Error";
    int estado = 0;
    std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(t->name(), nullptr, nullptr, &estado), std::free);
    std::string n = (estado == 0 && d) ? d.get() : t->name();
    if (auto k = n.find('<'); k != std::string::npos) n.erase(k);
    if (auto k = n.rfind("::"); k != std::string::npos) n.erase(0, k + 2);
    return n;
}

void poner_cargador_detector(std::function<void()> cargar) {
    std::lock_guard l(cerrojo_cargadores);
    cargador_detector = std::move(cargar);
}

void poner_cargador_voz(std::function<void(const std::string&)> cargar) {
    std::lock_guard l(cerrojo_cargadores);
    cargador_voz = std::move(cargar);
}

void verificar_modelos(const std::optional<std::string>& whisper, bool detector) {
    std::function<void()> det;
    std::function<void(const std::string&)> voz;
    {
        std::lock_guard l(cerrojo_cargadores);
        det = cargador_detector;
        voz = cargador_voz;
    }
    std::vector<std::string> fallos;
    if (!detector) {
        auto pesos = pesos_detector();
        std::error_code ec;
        if (pesos && !fs::is_regular_file(*pesos, ec)) fallos.push_back("el detector de personas RF-DETR (pesos ausentes)");
    } else {
        try {
            if (det) det();
            else comprobar_pesos();
        } catch (...) {
            fallos.push_back("el detector de personas RF-DETR (" + tipo_en_curso() + ")");
        }
    }
    if (whisper) {
        try {
            // The recogniser lives above the core: without its loader there is nothing here to load.
            if (voz) voz(*whisper);
        } catch (...) {
            fallos.push_back("el modelo de voz Whisper '" + *whisper + "' (" + tipo_en_curso() + ")");
        }
    }
    if (fallos.empty()) return;
    std::string textos = fallos[0];
    for (std::size_t i = 1; i < fallos.size(); ++i) textos += " ni " + fallos[i];
    // Models are never downloaded: the message says where they come from instead of promising a download.
    throw SalidaPedida("ERROR: no se pudo cargar " + textos +
                       ".\n"
                       "Los modelos vienen con la base de Corvelle (o el detector se indica en VION_RFDETR); "
                       "nunca se bajan de internet.\n"
                       "Sin ellos los planos girados quedarían torcidos y los discursos se perderían, sin ningún "
                       "aviso.");
}

}  // namespace vion::herramientas
