// The live workbench of the analysis: whether it is published, one guarded publication, the queued videos with
// their header durations (`cola_meta.json`), and the front of the videos being detected.
extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <unistd.h>
}

#include <atomic>
#include <cmath>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "analysis/rushscan/interno.h"
#include "analysis/rushscan/vivo_interno.h"

namespace vion::rushscan {

namespace fs = std::filesystem;

namespace {

std::mutex g_mesa_mutex;
Mesa g_mesa;

Mesa mesa_puesta() {
    std::lock_guard<std::mutex> g(g_mesa_mutex);
    return g_mesa;
}

}  // namespace

void poner_mesa(Mesa m) {
    std::lock_guard<std::mutex> g(g_mesa_mutex);
    g_mesa = std::move(m);
}

namespace detail {

void publicar_mesa(const Ruta& carpeta, const Valor* analisis) {
    const Mesa m = mesa_puesta();
    if (!m.publicar) throw std::logic_error("la mesa de revisión no está conectada");
    m.publicar(carpeta, analisis);
}

Valor provisorios(const curvas::Curva& curva, const std::string& video, const Valor& escenas, const Valor& skill) {
    const Mesa m = mesa_puesta();
    if (!m.provisorios) throw std::logic_error("la mesa de revisión no está conectada");
    return m.provisorios(curva, video, escenas, skill);
}

}  // namespace detail

bool _con_mesa(const Ruta& output_dir) {
    std::error_code ec;
    return fs::exists(output_dir / "proyecto.json", ec) && !fs::exists(output_dir / "edit_plan.json", ec);
}

double _publicar_mesa(const Ruta& output_dir) {
    try {
        detail::publicar_mesa(output_dir);
    } catch (const herramientas::SalidaPedida&) {
        throw;
    } catch (const std::exception& e) {
        tprint("  [Mesa] no se publicó (" + vivo::fallo(e) + ")");
    }
    return vivo::ahora();
}

namespace {

// The container's creation time, else the first stream's that has one; empty when none.
std::string hora_de(const AVFormatContext* fc) {
    const AVDictionaryEntry* t = av_dict_get(fc->metadata, "creation_time", nullptr, 0);
    if (t && t->value && *t->value) return t->value;
    for (unsigned i = 0; i < fc->nb_streams; ++i) {
        const AVDictionaryEntry* s = av_dict_get(fc->streams[i]->metadata, "creation_time", nullptr, 0);
        if (s && s->value && *s->value) return s->value;
    }
    return "";
}

}  // namespace

Valor metadatos_rapidos(const Ruta& vp) {
    AVFormatContext* fc = nullptr;
    // Only a regular file, through the descriptor opened here ("file:" so that a name never reads as a protocol):
    // a FIFO or a link to one of the kernel's files among the footage would hold the open for good.
    const int fd = plataforma::abrir_metraje(vp);
    if (fd < 0) return Valor();
    const std::string url = "file:/proc/self/fd/" + std::to_string(fd);
    const int r = avformat_open_input(&fc, url.c_str(), nullptr, nullptr);
    ::close(fd);  // the demuxer holds its own open by now
    if (r < 0) return Valor();
    const double duracion = fc->duration > 0 ? static_cast<double>(fc->duration) / 1000000.0 : 0.0;
    std::string hora = hora_de(fc);
    avformat_close_input(&fc);
    const auto mtime = _mtime(vp);
    if (!mtime) return Valor();
    if (!(duracion > 0)) return Valor();
    std::optional<double> inicio;
    if (!hora.empty()) {
        std::string t;
        for (char ch : hora) {
            if (ch == 'Z') t += "+00:00";
            else t += ch;
        }
        auto f = leer_iso8601(t);
        if (f && f->offset_s) inicio = instante(*f);
    }
    return Valor::mapa({{"duration_seconds", duracion},
                        {"recording_start_time", inicio ? *inicio : *mtime - duracion},
                        {"mtime", *mtime}});
}

namespace {

Valor leer_mapa(const Ruta& ruta) {
    std::error_code ec;
    if (!fs::exists(ruta, ec)) return Valor::mapa();
    auto v = herramientas::leer_json(ruta);
    return v && v->es_mapa() ? *v : Valor::mapa();
}

}  // namespace

double _mesa_en_cola(const Ruta& output_dir, const std::vector<Ruta>& videos, const Valor& ya) {
    // 1-2. The provisional pieces of an earlier run stay visible while their videos wait.
    const Valor antes = leer_mapa(output_dir / ARCHIVO_PROVISORIOS);
    Valor prov = Valor::mapa();
    for (const Ruta& v : videos) prov.poner(v.string(), antes.obtener(v.string()));
    try {
        herramientas::OpcionesJson op;
        op.ensure_ascii = false;
        herramientas::escribir_json(output_dir / ARCHIVO_PROVISORIOS, prov, op);
    } catch (const std::exception& e) {
        tprint("  [Mesa] no se publicó en cola (" + vivo::fallo(e) + ")");
        return vivo::ahora();
    }
    // 3.
    double ultima = _publicar_mesa(output_dir);
    // 4. Only the run's videos; an entry that is not an object counts as missing.
    const Valor guardada = leer_mapa(output_dir / COLA_META);
    Valor cola = Valor::mapa();
    for (const Ruta& v : videos) {
        const Valor* e = guardada.buscar(v.string());
        if (e && e->es_mapa()) cola.poner(v.string(), *e);
    }
    // 5.
    std::vector<Ruta> leer;
    for (const Ruta& v : videos) {
        const std::string k = v.string();
        if (ya.es_mapa() && ya.contiene(k)) continue;
        const Valor* e = cola.buscar(k);
        const auto mt = _mtime(v);
        const bool fresca = e && mt && e->obtener("mtime").es_numero() && e->obtener("mtime").como_real() == *mt;
        if (!fresca) leer.push_back(v);
    }
    // 6.
    if (leer.empty()) return ultima;
    // 7-9. Four header readers; results taken in list order as they come.
    try {
        std::vector<std::promise<Valor>> prometidos(leer.size());
        std::vector<std::future<Valor>> futuros;
        for (auto& p : prometidos) futuros.push_back(p.get_future());
        std::atomic<std::size_t> siguiente{0};
        std::vector<std::thread> hilos;
        const std::size_t n = std::min<std::size_t>(4, leer.size());
        for (std::size_t h = 0; h < n; ++h)
            hilos.emplace_back([&] {
                for (std::size_t i; (i = siguiente.fetch_add(1)) < leer.size();) {
                    try {
                        prometidos[i].set_value(metadatos_rapidos(leer[i]));
                    } catch (...) {
                        prometidos[i].set_exception(std::current_exception());
                    }
                }
            });
        struct Unir {
            std::vector<std::thread>& hs;
            std::atomic<std::size_t>& sig;
            std::size_t total;
            ~Unir() {
                sig = total;  // a failure stops the readers at their next header
                for (auto& h : hs) h.join();
            }
        } unir{hilos, siguiente, leer.size()};
        bool nuevo = false;
        auto guardar = [&] {
            herramientas::escribir_json(output_dir / COLA_META, cola);
            ultima = _publicar_mesa(output_dir);
            nuevo = false;
        };
        for (std::size_t i = 0; i < leer.size(); ++i) {
            Valor r = futuros[i].get();
            if (!r.es_nulo()) {
                cola.poner(leer[i].string(), r);
                nuevo = true;
            }
            if (nuevo && vivo::ahora() - ultima >= COLA_CADA) guardar();
        }
        if (nuevo) guardar();
    } catch (const herramientas::SalidaPedida&) {
        throw;
    } catch (const std::exception& e) {
        tprint("  [Mesa] sin duraciones en cola (" + vivo::fallo(e) + ")");
    }
    return ultima;
}

// --- The detection front ----------------------------------------------------------------------------------------

FrenteEscenas::FrenteEscenas(std::vector<Ruta> orden_, std::size_t n, std::map<std::string, std::optional<double>> dur_,
                             std::function<std::optional<Leido>(const std::string&)> leido_)
    : orden(std::move(orden_)), dur(std::move(dur_)), leido(std::move(leido_)) {
    sig = std::min(n, orden.size());
    for (std::size_t i = 0; i < sig; ++i) inicio.push_back(orden[i]);
}

double FrenteEscenas::pct(const Ruta& v) {
    if (std::find(inicio.begin(), inicio.end(), v) == inicio.end()) return 0.0;
    double& ya = visto[v.string()];
    if (const auto l = leido ? leido(v.string()) : std::nullopt) {
        double d = l->duracion;
        if (d <= 0.0)
            if (auto it = dur.find(v.string()); it != dur.end() && it->second) d = *it->second;
        // What is left after the read (the scenes' own checks, the entry) keeps the clip short of done.
        if (d > 0.0) ya = std::max(ya, std::min(0.99, l->segundos / d));
    }
    return ya;
}

void FrenteEscenas::termino(const Ruta& v) {
    if (auto it = std::find(inicio.begin(), inicio.end(), v); it != inicio.end()) inicio.erase(it);
    visto.erase(v.string());
    if (sig < orden.size()) inicio.push_back(orden[sig++]);
}

std::vector<std::pair<Ruta, double>> FrenteEscenas::en_curso() {
    std::vector<std::pair<Ruta, double>> r;
    for (const auto& v : std::vector<Ruta>(inicio)) r.emplace_back(v, pct(v));
    return r;
}

}  // namespace vion::rushscan
