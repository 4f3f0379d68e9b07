// Extracting the missing thumbnails of a contact sheet into the pack, each announced as soon as the pack holds it.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "analysis/pasada.h"
#include "core/config.h"
#include "core/herramientas.h"
#include "core/metraje.h"
#include "core/plataforma.h"
#include "core/trabajo.h"
#include "review/hoja.h"

namespace vion::hoja {

namespace fs = std::filesystem;
using herramientas::Valor;

namespace {

std::string tres_decimales(double x) {
    char b[64];
    std::snprintf(b, sizeof b, "%.3f", x);
    return b;
}

std::int64_t tamano(const fs::path& f) {
    std::error_code ec;
    const auto n = fs::file_size(f, ec);
    return ec ? -1 : static_cast<std::int64_t>(n);
}

// The filming order of the sheet: recording time (none or 0 first), then the file, then the start.
bool antes(const Valor& a, const Valor& b) {
    auto cuando = [](const Valor& p) {
        const Valor c = p.obtener("cuando");
        return c.es_numero() ? c.como_real() : 0.0;
    };
    const double ca = cuando(a), cb = cuando(b);
    if (ca != cb) return ca < cb;
    const std::string ra = a.obtener("ruta").texto_o(""), rb = b.obtener("ruta").texto_o("");
    if (ra != rb) return ra < rb;
    return a.obtener("inicio").numero_o(0.0) < b.obtener("inicio").numero_o(0.0);
}

int giro_de(const Valor& item) {
    const Valor g = item.obtener("giro");
    // A damaged record's number past any integer's range counts as no turn.
    return g.es_numero() ? static_cast<int>(g.entero_o(0)) : 0;
}

// The thumbnails being made in the temporary folder now, which a cancel's cleanup removes.
std::mutex& temporales_m() {
    static std::mutex m;
    return m;
}
std::set<std::string>& temporales() {
    static std::set<std::string> s;
    return s;
}
// Set by the cleanup: the process is ending, and a thumbnail a worker starts after it would be left behind.
bool& temporales_cerrados() {
    static bool c = false;
    return c;
}
void registrar_temporales() {
    static std::once_flag una;
    std::call_once(una, [] {
        trabajo::registrar_limpieza([] {
            std::lock_guard<std::mutex> l(temporales_m());
            temporales_cerrados() = true;
            for (const std::string& f : temporales()) plataforma::borrar_arbol(f);
        });
    });
}

std::atomic<double> g_limite_intento{60.0};
double limite_intento() { return g_limite_intento.load(); }

struct Hecho {
    size_t i = 0;
    std::optional<std::string> bytes;
    bool fallo = false;
};

}  // namespace

void _limite_intento(double segundos) { g_limite_intento = segundos; }

std::optional<std::string> _sacar_en(const Valor& item, const fs::path& parcial) {
    const std::string ruta = item["ruta"].como_texto();
    const double inicio = item["inicio"].como_real(), fin = item["fin"].como_real();
    const double medio = (inicio + fin) / 2.0;
    std::string filtro = "scale=-2:" + std::to_string(ALTO);
    for (const auto& [grados, f] : _GIRO)
        if (grados == giro_de(item)) filtro += "," + std::string(f);
    // No hardware decoding options on this platform: the middle is tried twice, as the list has it.
    const std::vector<std::string> hw;
    const std::vector<std::pair<double, std::vector<std::string>>> intentos = {
        {medio, hw}, {medio, {}}, {inicio, {}}, {std::max(0.0, inicio - 0.5), {}}};
    // The decoder reads the footage held open here, not its name: what took the name since is not read.
    const plataforma::Metraje metraje(ruta);
    if (!metraje) return std::nullopt;
    for (const auto& [t, extra] : intentos) {
        std::vector<std::string> args = {herramientas::ruta("ffmpeg"), "-nostdin", "-v", "error", "-y"};
        args.insert(args.end(), extra.begin(), extra.end());
        for (const std::string& a : {std::string("-ss"), tres_decimales(t), std::string("-i"),
                                     metraje.url_hijo(), std::string("-frames:v"), std::string("1"),
                                     std::string("-vf"), filtro, std::string("-pix_fmt"), std::string("yuvj420p"),
                                     std::string("-q:v"), std::string("5"), pasada::entrada_ffmpeg(parcial.string())})
            args.push_back(a);
        plataforma::Orden o;
        o.argumentos = std::move(args);
        // An attempt that hangs is a failed attempt: the next one is tried.
        o.limite_s = limite_intento();
        plataforma::Resultado r;
        try {
            r = plataforma::ejecutar(o);
        } catch (const std::system_error&) {
            break;  // the program cannot be started at all: OpenCV at once
        }
        if (r.ok() && tamano(parcial) > 0) break;
        if (r.agotado) {
            std::error_code ec;
            fs::remove(parcial, ec);
        }
    }
    if (!(tamano(parcial) > 0)) {
        std::error_code ec;
        fs::remove(parcial, ec);
        if (!_sacar_opencv(item, parcial)) return std::nullopt;
    }
    std::ifstream in(parcial, std::ios::binary);
    if (!in) throw std::system_error(errno, std::generic_category(), parcial.string());
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

bool _sacar_opencv(const Valor& item, const fs::path& destino) {
    const double inicio = item["inicio"].como_real(), fin = item["fin"].como_real();
    cv::Mat cuadro;
    {
        // The engine's one opener and reader: the picture turned by the display rotation as ffmpeg turns it.
        cv::VideoCapture cap = config::abrir_video(item["ruta"].como_texto());
        try {
            for (double t : {(inicio + fin) / 2.0, inicio, std::max(0.0, inicio - 0.5)}) {
                cap.set(cv::CAP_PROP_POS_MSEC, t * 1000.0);
                cv::Mat f;
                if (config::leer(cap, f) && !f.empty()) {
                    cuadro = f;
                    break;
                }
            }
        } catch (...) {
            cap.release();
            throw;
        }
        cap.release();
    }
    if (cuadro.empty()) return false;
    const int g = giro_de(item);
    if (g == 90) cv::rotate(cuadro, cuadro, cv::ROTATE_90_CLOCKWISE);
    if (g == -90 || g == 270) cv::rotate(cuadro, cuadro, cv::ROTATE_90_COUNTERCLOCKWISE);
    if (g == 180 || g == -180) cv::rotate(cuadro, cuadro, cv::ROTATE_180);
    const int ancho = std::max(
        1, static_cast<int>(std::nearbyint(static_cast<double>(cuadro.cols) * ALTO / static_cast<double>(cuadro.rows))));
    cv::resize(cuadro, cuadro, cv::Size(ancho, ALTO), 0, 0, cv::INTER_AREA);
    std::error_code ec;
    return plataforma::escribir_imagen(destino, cuadro, {cv::IMWRITE_JPEG_QUALITY, 82}) && fs::exists(destino, ec);
}

std::optional<std::string> _sacar(const Valor& item) {
    // The system's temporary folder, on the internal disk: the project disk gets no small file per thumbnail. A
    // folder of this thumbnail's own (mkdtemp: new, 0700): the decoder writes its picture there by name, and no
    // one else can put anything where it writes.
    std::string plantilla = (fs::temp_directory_path() / "corvelle-miniatura-XXXXXX").string();
    registrar_temporales();
    std::unique_lock<std::mutex> abierto(temporales_m());
    if (temporales_cerrados()) return std::nullopt;
    if (::mkdtemp(plantilla.data()) == nullptr) throw std::system_error(errno, std::generic_category(), plantilla);
    const fs::path carpeta = plantilla;
    temporales().insert(carpeta.string());
    abierto.unlock();
    // Removed at the end, and by the command's cleanup when a cancel ends the process meanwhile.
    struct Borrar {
        fs::path f;
        explicit Borrar(fs::path p) : f(std::move(p)) {}
        ~Borrar() {
            std::lock_guard<std::mutex> l(temporales_m());
            plataforma::borrar_arbol(f);
            temporales().erase(f.string());
        }
    } borrar{carpeta};
    return _sacar_en(item, carpeta / "miniatura.jpg");
}

std::int64_t generar(const fs::path& d, const Valor& items, Sumidero& sumidero, int hilos,
                     std::optional<std::int64_t> tope) {
    std::vector<Valor> sel;
    for (const Valor& it : items.elementos())
        if (!it.obtener("miniatura").verdad()) sel.push_back(it);
    std::stable_sort(sel.begin(), sel.end(), antes);
    if (tope && static_cast<std::int64_t>(sel.size()) > *tope) sel.resize(static_cast<size_t>(std::max<std::int64_t>(0, *tope)));

    const fs::path m = d / CARPETA;
    plataforma::crear_carpeta(m);
    std::vector<fs::path> parciales;
    std::error_code ec;
    for (fs::directory_iterator it(m, ec), fin; !ec && it != fin; it.increment(ec))
        if (it->path().filename().string().find(".parcial") != std::string::npos) parciales.push_back(it->path());
    herramientas::barrer_parciales(parciales);

    std::int64_t hechas = 0;
    Paquete paquete(d);
    const auto total = static_cast<std::int64_t>(sel.size());
    std::mutex mu;
    std::condition_variable cv;
    std::deque<Hecho> listos;
    std::atomic<size_t> siguiente{0};
    auto trabajador = [&] {
        for (size_t i; (i = siguiente.fetch_add(1)) < sel.size();) {
            Hecho h{i, std::nullopt, false};
            try {
                h.bytes = _sacar(sel[i]);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "miniatura de %s: %s\n",
                             herramientas::para_registro(sel[i].obtener("ruta").texto_o("?")).c_str(),
                             herramientas::para_registro(e.what()).c_str());
                h.fallo = true;
            }
            std::lock_guard<std::mutex> l(mu);
            listos.push_back(std::move(h));
            cv.notify_one();
        }
    };
    std::vector<std::thread> trabajadores;
    try {
        if (hilos < 1) throw std::invalid_argument("hilos < 1");
        for (int k = 0; k < std::min<std::int64_t>(hilos, total); ++k) trabajadores.emplace_back(trabajador);
        for (std::int64_t n = 1; n <= total; ++n) {
            Hecho h;
            {
                std::unique_lock<std::mutex> l(mu);
                cv.wait(l, [&] { return !listos.empty(); });
                h = std::move(listos.front());
                listos.pop_front();
            }
            std::optional<std::string> r;
            if (!h.fallo && h.bytes && !h.bytes->empty()) {
                try {
                    r = paquete.agregar(sel[h.i]["clave"].como_texto(), *h.bytes);
                } catch (const plataforma::EnlaceEnProyecto&) {
                    throw;  // the project's damage, not one picture's
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "miniatura sin guardar: %s\n", herramientas::para_registro(e.what()).c_str());
                }
            }
            if (r) {
                ++hechas;
                sumidero.emitir("miniatura", Valor::mapa({{"clave", sel[h.i]["clave"]}, {"imagen", (d / *r).string()}}));
            }
            sumidero.emitir("progreso",
                            Valor::mapa({{"etapa", "miniaturas"},
                                         {"hecho", n},
                                         {"total", total},
                                         {"unidad", "miniaturas"},
                                         {"global", herramientas::redondear(static_cast<double>(n) /
                                                                                static_cast<double>(std::max<std::int64_t>(1, total)),
                                                                            4)},
                                         {"restante_s", Valor()}}));
        }
    } catch (...) {
        for (auto& t : trabajadores) t.join();
        paquete.cerrar();
        throw;
    }
    for (auto& t : trabajadores) t.join();
    paquete.cerrar();
    return hechas;
}

}  // namespace vion::hoja
