// Live view of the build: one frame of the shot being decided, fetched on a thread of its own at most
// every CADA_S seconds, so that the build never waits for it.
#include <atomic>
#include <mutex>
#include <thread>

#include <opencv2/videoio.hpp>

#include "core/config.h"
#include "core/vista.h"

namespace vion::vista {

namespace {

struct Ranuras {
    std::mutex m;
    RanuraGiros giros;
    RanuraCurvas curvas;
    RanuraMedios medios;
};

Ranuras& ranuras() {
    static auto* r = new Ranuras;
    return *r;
}

std::atomic<bool> ocupado_{false};

int rotacion_de(const std::string& video_file) {
    std::function<int(const std::string&)> f;
    {
        std::lock_guard<std::mutex> l(ranuras().m);
        f = ranuras().giros.rotacion;
    }
    return f ? f(video_file) : 0;
}

cv::Mat enderezado(const std::string& video_file, const cv::Mat& frame) {
    std::function<cv::Mat(const std::string&, const cv::Mat&)> f;
    {
        std::lock_guard<std::mutex> l(ranuras().m);
        f = ranuras().giros.enderezar;
    }
    return f ? f(video_file, frame) : frame;
}

std::optional<std::filesystem::path> armado_dir() {
    std::function<std::optional<std::filesystem::path>()> f;
    {
        std::lock_guard<std::mutex> l(ranuras().m);
        f = ranuras().curvas.armado_dir;
    }
    return f ? f() : std::nullopt;
}

Valor curva_v2(const std::string& video_file) {
    std::function<Valor(const std::string&)> f;
    {
        std::lock_guard<std::mutex> l(ranuras().m);
        f = ranuras().curvas.curva_v2;
    }
    return f ? f(video_file) : Valor();
}

Valor catalogo(const std::filesystem::path& carpeta) {
    RanuraMedios f;
    {
        std::lock_guard<std::mutex> l(ranuras().m);
        f = ranuras().medios;
    }
    return f ? f(carpeta) : Valor::mapa();
}

void buscar(std::string video_file, double t, std::optional<std::filesystem::path> copia, Campos datos) {
    try {
        // The viewer copy opens as it is; the source file through the counted opening.
        cv::VideoCapture cap = copia ? cv::VideoCapture(copia->string()) : config::abrir_video(video_file);
        cap.set(cv::CAP_PROP_POS_MSEC, t * 1000.0);
        cv::Mat frame;
        config::leer(cap, frame);
        cap.release();
        if (!frame.empty()) {
            // The viewer copy is upright already; the source file is turned by its rotation entry.
            cv::Mat imagen = copia ? frame : enderezado(video_file, frame);
            Campos campos{{"archivo", Valor(std::filesystem::path(video_file).filename().string())},
                          {"ruta", Valor(video_file)},
                          {"rot", Valor(static_cast<int64_t>(rotacion_de(video_file)))},
                          {"t", Valor(herramientas::redondear(t, 1))}};
            campos.insert(campos.end(), datos.begin(), datos.end());
            vista(imagen, 0, std::nullopt, campos);
        }
    } catch (...) {
        // The build is never told: a live image is only a courtesy.
    }
    ocupado_ = false;
}

}  // namespace

void poner_giros(RanuraGiros r) {
    std::lock_guard<std::mutex> l(ranuras().m);
    ranuras().giros = std::move(r);
}

void poner_curvas(RanuraCurvas r) {
    std::lock_guard<std::mutex> l(ranuras().m);
    ranuras().curvas = std::move(r);
}

void poner_medios(RanuraMedios r) {
    std::lock_guard<std::mutex> l(ranuras().m);
    ranuras().medios = std::move(r);
}

bool ocupado() { return ocupado_.load(); }

std::optional<std::filesystem::path> _proxy(const std::string& video_file) {
    auto dir = armado_dir();
    if (!dir) return std::nullopt;
    Valor entrada = catalogo(*dir).obtener(video_file);
    if (!entrada.es_mapa()) entrada = Valor::mapa();
    if (entrada.obtener("directo").verdad()) return std::filesystem::path(video_file);
    Valor proxy = entrada.obtener("proxy");
    if (proxy.es_texto() && !proxy.como_texto().empty()) {
        std::filesystem::path p = *dir / proxy.como_texto();
        std::error_code ec;
        if (std::filesystem::exists(p, ec)) return p;
    }
    return std::nullopt;
}

void plano(const std::string& video_file, double t, const Campos& datos) {
    if (ocupado_.load() || !eventos::activo() || eventos::detail::ahora() - _ultima_vista() < CADA_S) return;
    std::optional<std::filesystem::path> copia;
    if (!curva_v2(video_file).es_nulo()) {
        copia = _proxy(video_file);
        if (!copia) return;
    }
    // One atomic step: of two callers at once, only one starts a fetch.
    if (ocupado_.exchange(true)) return;
    try {
        std::thread(buscar, video_file, t, std::move(copia), datos).detach();
    } catch (...) {
        ocupado_ = false;
        throw;
    }
}

}  // namespace vion::vista
