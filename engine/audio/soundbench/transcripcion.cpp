// The stage's speech recognition: one model on the caller's thread, a batch worked ahead on a pool of threads with
// a model each, and the memory on disk that answers a request for an unchanged file without recognising again.
#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <thread>
#include <vector>

#include "audio/soundbench.h"
#include "audio/soundbench/interno.h"
#include "core/config.h"
#include "core/plataforma.h"
#include "core/pool.h"
#include "speech/transcriptor.h"

namespace vion::soundbench {

using herramientas::Valor;
namespace fs = std::filesystem;

namespace {

// The worker thread's own model, made by the pool's initialiser and gone with the thread.
thread_local std::unique_ptr<transcriptor::Modelo> modelo_del_hilo;

// Recognisers on one request at most: a sample's three windows at once; each more costs some 90 MB.
constexpr int HILOS_POR_PEDIDO = 3;

// Recognisers alive in the process through this stage: its models and, while a call runs, that call's helpers.
// The budget below bounds it, so that a long recording's listening stays under the analysis's 1 GB.
std::atomic<int> vivos{0};

// Places taken in `vivos` for a scope.
struct Lugares {
    explicit Lugares(int n) : n(n) { vivos += n; }
    ~Lugares() { vivos -= n; }
    Lugares(const Lugares&) = delete;
    Lugares& operator=(const Lugares&) = delete;
    int n;
};

// A loaded model counted in `vivos`, with the helpers each of its calls loads.
class Contado : public transcriptor::Modelo {
public:
    explicit Contado(std::unique_ptr<transcriptor::Modelo> m) : m_(std::move(m)) {}
    transcriptor::Resultado transcribe(const std::string& audio, const transcriptor::Opciones& o) override {
        const Lugares ayudantes(std::max(0, o.hilos - 1));
        return m_->transcribe(audio, o);
    }

private:
    Lugares propio_{1};
    std::unique_ptr<transcriptor::Modelo> m_;
};

// Recognisers the budget leaves room for now, beside those alive.
int libres() { return std::max(0, reconocedores_a_la_vez() - vivos.load()); }

// All the room the budget leaves now, taken in `vivos` at once (another thread may be taking some too): how many.
int tomar_libres() {
    const int cupo = reconocedores_a_la_vez();
    for (int v = vivos.load();;) {
        const int k = std::max(0, cupo - v);
        if (k == 0 || vivos.compare_exchange_weak(v, v + k)) return k;
    }
}

Valor opcional(const std::optional<double>& x) { return x ? Valor(*x) : Valor(); }
Valor opcional(const std::optional<std::string>& x) { return x ? Valor(*x) : Valor(); }

std::string texto_de(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return x.what();
    } catch (...) {
        return "error desconocido";
    }
}

// A request heard in parts has them last in its key; any other's key is as it always was.
Valor partes_de(const PedidoTranscripcion& p) {
    Valor v = Valor::lista();
    for (const auto& [desde, hasta] : p.partes) v.agregar(Valor::lista({desde, hasta}));
    return v;
}

}  // namespace

Valor _transcribir_con(transcriptor::Modelo& modelo, const PedidoTranscripcion& p, int hilos,
                       std::function<int()> mas_hilos) {
    transcriptor::Opciones o;
    o.hilos = hilos;
    o.mas_hilos = std::move(mas_hilos);
    o.vad_filter = true;
    o.language = p.idioma;
    if (!p.partes.empty()) {
        for (const auto& [desde, hasta] : p.partes) o.clip_timestamps.insert(o.clip_timestamps.end(), {desde, hasta});
    } else if (p.dur && *p.dur != 0.0) {
        const double ini = p.ini.value_or(0.0);
        o.clip_timestamps = {ini, ini + *p.dur};
    }
    o.al_avanzar = p.al_oir;
    const transcriptor::Resultado r = modelo.transcribe(p.ruta, o);
    std::string texto;
    Valor segmentos = Valor::lista(), claridad = Valor::lista();
    for (std::size_t i = 0; i < r.segments.size(); ++i) {
        const auto& s = r.segments[i];
        if (i) texto += ' ';
        texto += s.text;
        if (p.con_segmentos) {
            // [start, text] and, when the recogniser timed them, the start of each word.
            Valor seg = Valor::lista({s.start, s.text});
            if (!s.word_starts.empty()) {
                Valor w = Valor::lista();
                for (double x : s.word_starts) w.agregar(x);
                seg.agregar(w);
            }
            segmentos.agregar(seg);
            claridad.agregar(Valor::lista({s.start, s.end, s.avg_logprob}));
        }
    }
    return Valor::mapa({{"texto", texto},
                        {"idioma", r.info.language},
                        {"confianza", r.info.language_probability},
                        {"segmentos", segmentos},
                        {"claridad", claridad}});
}

std::string _clave(const PedidoTranscripcion& p) {
    Valor k = Valor::lista({p.ruta, opcional(p.ini), opcional(p.dur), p.con_segmentos, opcional(p.idioma)});
    if (!p.partes.empty()) k.agregar(partes_de(p));
    return herramientas::json_texto(k);
}

int reconocedores_a_la_vez() {
    int n = std::max(1, static_cast<int>((GB_OBJETIVO - GB_FUERA_DE_RECONOCEDORES) / GB_POR_RECONOCEDOR));
    if (const auto nucleos = plataforma::nucleos_disponibles()) n = std::min(n, std::max(1, *nucleos));
    return n;
}

int reconocedores_vivos() { return vivos.load(); }

int procesos_whisper() {
    return std::max(1, std::min(config::trabajadores() / 3, config::trabajadores(2.0)));
}

CargarModelo& _cargar_modelo() {
    static CargarModelo cargar = [](const std::string& nombre, int semilla) {
        return transcriptor::cargar(nombre, semilla);
    };
    return cargar;
}

std::unique_ptr<transcriptor::Modelo> _whisper(const std::string& nombre) {
    return std::make_unique<Contado>(_cargar_modelo()(nombre, SEMILLA_WHISPER));
}

// The requests heard in the background, one after another, on a thread with its own model. The map of requests is
// the owner's (one thread at a time uses the transcriber); the queue and each request's outcome are shared.
struct Transcriptor::Fondo {
    struct Tarea {
        PedidoTranscripcion pedido;
        bool empezada = false;  // under the queue's lock
        std::mutex m;
        std::condition_variable cv;
        bool hecha = false;
        Hecha salida;
        std::atomic<double> oido{0.0};
        // Someone waits on it: the recognition takes the room the budget has, as it goes.
        std::atomic<bool> esperada{false};
    };
    // What stops a recognition under way when the transcriber goes away.
    struct Parada {};

    explicit Fondo(std::string nombre) : nombre(std::move(nombre)) {}
    ~Fondo() {
        parar = true;
        if (hilo.joinable()) hilo.join();
    }

    // Until the queue is empty: the thread and its model are let go meanwhile (the stage goes on for minutes). Its
    // model's place in the budget was taken when the thread was started, and is given back at its end.
    void correr() {
        std::unique_ptr<transcriptor::Modelo> modelo;
        for (;;) {
            std::shared_ptr<Tarea> t;
            {
                std::lock_guard<std::mutex> l(m);
                if (parar || cola.empty()) {
                    corriendo = false;
                    break;
                }
                t = std::move(cola.front());
                cola.pop_front();
                t->empezada = true;
            }
            Hecha h;
            // The places its helpers took in the budget, given back when the call is done (its helpers with it).
            int ayudantes = 0;
            try {
                if (!modelo) modelo = _cargar_modelo()(nombre, SEMILLA_WHISPER);
                PedidoTranscripcion p = t->pedido;
                p.al_oir = [this, t](double x) {
                    if (parar) throw Parada{};
                    t->oido = x;
                };
                h.registro = _transcribir_con(*modelo, p, 1, [t, &ayudantes] {
                    const int k = t->esperada ? tomar_libres() : 0;
                    ayudantes += k;
                    return k;
                });
            } catch (const Parada&) {
                vivos -= ayudantes;
                std::lock_guard<std::mutex> l(m);
                corriendo = false;
                break;
            } catch (...) {
                h.error = std::current_exception();
            }
            vivos -= ayudantes;
            {
                std::lock_guard<std::mutex> l(t->m);
                t->salida = std::move(h);
                t->hecha = true;
            }
            t->cv.notify_all();
        }
        // The model's memory back to the system: the allocator's arenas would keep it through the stage.
        if (modelo) {
            modelo.reset();
            malloc_trim(0);
        }
        --vivos;
    }

    // The request under `clave`, taken out of the map: none when there is none or it had not begun (then it is
    // dropped from the queue too).
    std::shared_ptr<Tarea> tomar(const std::string& clave) {
        const auto it = tareas.find(clave);
        if (it == tareas.end()) return nullptr;
        std::shared_ptr<Tarea> t = std::move(it->second);
        tareas.erase(it);
        std::lock_guard<std::mutex> l(m);
        if (t->empezada) return t;
        cola.erase(std::remove(cola.begin(), cola.end(), t), cola.end());
        return nullptr;
    }

    // Whether `p` (or the same without its language) is being heard or was heard; one not begun is dropped.
    bool sigue(const PedidoTranscripcion& p) {
        for (int i = 0; i < (p.idioma ? 2 : 1); ++i) {
            PedidoTranscripcion q = p;
            if (i == 1) q.idioma.reset();
            const auto it = tareas.find(_clave(q));
            if (it == tareas.end()) continue;
            {
                std::lock_guard<std::mutex> l(m);
                if (it->second->empezada) return true;
            }
            tomar(std::string(it->first));
        }
        return false;
    }

    std::string nombre;
    std::map<std::string, std::shared_ptr<Tarea>> tareas;
    std::mutex m;
    std::deque<std::shared_ptr<Tarea>> cola;
    bool corriendo = false;  // under the lock
    std::atomic<bool> parar{false};
    std::thread hilo;
};

Transcriptor::Transcriptor(std::string nombre) : nombre_(std::move(nombre)), modelo_(_whisper(nombre_)) {}

Transcriptor::~Transcriptor() = default;

void Transcriptor::adelantar(const std::vector<PedidoTranscripcion>& pedidos) {
    if (pedidos.empty()) return;
    if (!fondo_) fondo_ = std::make_unique<Fondo>(nombre_);
    Fondo& f = *fondo_;
    std::lock_guard<std::mutex> l(f.m);
    for (const auto& p : pedidos) {
        std::string k = _clave(p);
        if (hechas_.count(k) || f.tareas.count(k)) continue;
        auto t = std::make_shared<Fondo::Tarea>();
        t->pedido = p;
        t->pedido.al_oir = nullptr;
        f.tareas.emplace(std::move(k), t);
        f.cola.push_back(std::move(t));
    }
    if (f.corriendo || f.cola.empty()) return;
    // The last thread has ended, or is about to without taking more.
    if (f.hilo.joinable()) f.hilo.join();
    // No room in the budget for its model: the requests wait, and whatever is asked for first is heard by the
    // caller.
    if (libres() < 1) return;
    ++vivos;
    f.corriendo = true;
    f.hilo = std::thread([&f] { f.correr(); });
}

std::optional<Valor> Transcriptor::del_fondo(const PedidoTranscripcion& pedido) {
    if (!fondo_) return std::nullopt;
    std::shared_ptr<Fondo::Tarea> t = fondo_->tomar(_clave(pedido));
    const bool sin_idioma = !t && pedido.idioma;
    if (sin_idioma) {
        PedidoTranscripcion q = pedido;
        q.idioma.reset();
        t = fondo_->tomar(_clave(q));
    }
    if (!t) return std::nullopt;
    // A whole recording heard while the caller waits (hours of talk take many minutes): the caller's own model,
    // idle meanwhile, gives its place in the budget to the recognition's helpers (its memory back to the system
    // first), and is loaded again when a request needs it.
    const bool hecha = [&] {
        std::lock_guard<std::mutex> l(t->m);
        return t->hecha;
    }();
    if (!hecha && modelo_ && !pedido.dur && pedido.partes.empty()) {
        modelo_.reset();
        malloc_trim(0);
    }
    t->esperada = true;
    double dicho = 0.0;
    {
        std::unique_lock<std::mutex> l(t->m);
        while (!t->hecha) {
            t->cv.wait_for(l, std::chrono::milliseconds(100));
            const double x = t->oido;
            if (pedido.al_oir && x > dicho) {
                dicho = x;
                l.unlock();
                pedido.al_oir(x);
                l.lock();
            }
        }
    }
    if (t->salida.error) return std::nullopt;
    Valor r = t->salida.registro;
    if (sin_idioma) {
        // Decoded in the language asked for: the recogniser's certainty of a language it is given.
        if (r.obtener("idioma") != Valor(*pedido.idioma)) return std::nullopt;
        r.poner("confianza", 1.0);
    }
    return r;
}

std::shared_ptr<Transcriptor> _transcriptor(const std::string& nombre) { return std::make_shared<Transcriptor>(nombre); }

Valor Transcriptor::transcribir(const PedidoTranscripcion& pedido) {
    const auto it = hechas_.find(_clave(pedido));
    if (it != hechas_.end()) {
        // Worked ahead: handed out once; a later call recognises again.
        Hecha h = std::move(it->second);
        hechas_.erase(it);
        if (h.error) std::rethrow_exception(h.error);
        return h.registro;
    }
    if (auto r = del_fondo(pedido)) return std::move(*r);
    if (!modelo_) modelo_ = _whisper(nombre_);
    // Heard alone: the batch's share of the machine goes to this one's spans, as far as the budget has room.
    return _transcribir_con(*modelo_, pedido, std::max(1, std::min({procesos_whisper(), HILOS_POR_PEDIDO, 1 + libres()})));
}

bool Transcriptor::precalcular(const std::vector<PedidoTranscripcion>& pedidos, const Avance& avance) {
    std::vector<std::pair<std::string, const PedidoTranscripcion*>> nuevas;
    for (const auto& p : pedidos) {
        std::string k = _clave(p);
        if (hechas_.count(k) ||
            std::any_of(nuevas.begin(), nuevas.end(), [&](const auto& x) { return x.first == k; }))
            continue;
        // Being heard in the background already (in this language or in the one it detects): asked for later.
        if (fondo_ && fondo_->sigue(p)) continue;
        nuevas.emplace_back(std::move(k), &p);
    }
    const std::size_t k = nuevas.size();
    if (k < 2) return false;
    // Each worker loads a model of its own: no more than the budget has room for beside those alive.
    const int cabe = libres();
    const int n = std::min({static_cast<int>(k), procesos_whisper(), cabe});
    if (n < 2) return false;
    if (avance) avance(0.0, nuevas[0].second->ruta);

    // Each task keeps its own outcome, a recognition error included; what reaches the pool's hand-over as a
    // failure is the pool's own (a worker without a model).
    std::vector<Hecha> salidas(k);
    pool::Opciones o;
    o.trabajadores = n;
    // Fewer requests than workers: each hears its spans with the workers left over.
    const int hilos = std::clamp(std::min(procesos_whisper() / n, 1 + (cabe - n) / n), 1, HILOS_POR_PEDIDO);
    const std::string nombre = nombre_;
    o.inicializador = [nombre] { modelo_del_hilo = _whisper(nombre); };
    try {
        pool::en_orden(
            k,
            [&](std::size_t i) {
                try {
                    if (!modelo_del_hilo) throw std::runtime_error("el hilo no tiene modelo");
                    salidas[i].registro = _transcribir_con(*modelo_del_hilo, *nuevas[i].second, hilos);
                } catch (...) {
                    salidas[i].error = std::current_exception();
                }
            },
            [&](std::size_t i, std::exception_ptr fallo) {
                if (fallo) std::rethrow_exception(fallo);
                hechas_[nuevas[i].first] = std::move(salidas[i]);
                if (avance)
                    avance(static_cast<double>(i + 1) / static_cast<double>(k), nuevas[i].second->ruta);
            },
            o);
    } catch (...) {
        _log_aviso(std::string(reconocedor::NOMBRE) + " en paralelo falló (" + texto_de(std::current_exception()) +
                   "): sigo de a uno");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// The memory.
// ---------------------------------------------------------------------------------------------------------------

std::optional<std::string> firma(const std::string& ruta) {
    struct stat st {};
    if (::stat(ruta.c_str(), &st) != 0) return std::nullopt;
    const long long ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return std::to_string(static_cast<long long>(st.st_size)) + ":" + std::to_string(ns);
}

std::string clave(const std::string& modelo, const PedidoTranscripcion& p) {
    const auto f = firma(p.ruta);
    Valor k = Valor::lista({modelo, f ? Valor(*f) : Valor(), p.ruta, opcional(p.ini), opcional(p.dur),
                            p.con_segmentos, opcional(p.idioma)});
    if (!p.partes.empty()) k.agregar(partes_de(p));
    return herramientas::json_texto(k);
}

namespace {

class ConMemoria : public Transcribir {
public:
    ConMemoria(std::shared_ptr<Transcribir> envuelto, fs::path archivo, Valor memoria, std::string modelo)
        : envuelto_(std::move(envuelto)),
          archivo_(std::move(archivo)),
          memoria_(std::move(memoria)),
          modelo_(std::move(modelo)) {}

    Valor transcribir(const PedidoTranscripcion& pedido) override {
        const std::string k = clave(modelo_, pedido);
        if (const Valor* v = memoria_.buscar(k)) return *v;
        Valor r = envuelto_->transcribir(pedido);
        memoria_.poner(k, r);
        guardar();
        return r;
    }
    bool con_precalcular() const override { return envuelto_->con_precalcular(); }
    bool precalcular(const std::vector<PedidoTranscripcion>& pedidos, const Avance& avance) override {
        std::vector<PedidoTranscripcion> faltan;
        for (const auto& p : pedidos)
            if (!memoria_.contiene(clave(modelo_, p))) faltan.push_back(p);
        return envuelto_->precalcular(faltan, avance);
    }
    void adelantar(const std::vector<PedidoTranscripcion>& pedidos) override {
        // Nothing the memory holds in any language is heard again.
        std::vector<PedidoTranscripcion> faltan;
        for (const auto& p : pedidos) {
            PedidoTranscripcion q = p;
            q.idioma.reset();
            std::string prefijo = clave(modelo_, q);
            prefijo.erase(prefijo.rfind(','));
            const auto claves = memoria_.claves();
            if (std::none_of(claves.begin(), claves.end(), [&](const std::string& k) {
                    return k.size() > prefijo.size() && k.compare(0, prefijo.size(), prefijo) == 0 && k[prefijo.size()] == ',';
                }))
                faltan.push_back(p);
        }
        envuelto_->adelantar(faltan);
    }

private:
    void guardar() {
        try {
            if (archivo_.has_parent_path()) fs::create_directories(archivo_.parent_path());
            herramientas::OpcionesJson o;
            o.ensure_ascii = false;
            herramientas::escribir_json(archivo_, memoria_, o);
        } catch (const std::exception& e) {
            _log_aviso("no se pudo guardar " + archivo_.filename().string() + ": " + e.what());
        }
    }

    std::shared_ptr<Transcribir> envuelto_;
    fs::path archivo_;
    Valor memoria_;
    std::string modelo_;
};

}  // namespace

std::shared_ptr<Transcribir> con_memoria(std::shared_ptr<Transcribir> transcribir, const fs::path& archivo,
                                         const Valor& previas, const std::string& modelo) {
    if (!transcribir) return nullptr;
    Valor memoria = Valor::mapa();
    try {
        if (auto leida = herramientas::leer_json(archivo); leida && leida->es_mapa()) memoria = std::move(*leida);
    } catch (const std::exception&) {
        // An unreadable memory starts empty and is replaced whole at the next result.
    }
    if (previas.es_mapa())
        for (const auto& [ruta, f] : previas.entradas()) {
            if (!f.es_mapa() || (!f.contiene("claridad") && !f.contiene("segmentos"))) continue;
            const Valor seg = f.obtener("segmentos").es_lista() ? f.obtener("segmentos") : Valor::lista();
            const Valor idioma = f.obtener("idioma");
            PedidoTranscripcion p;
            p.ruta = ruta;
            p.con_segmentos = true;
            if (idioma.es_texto()) p.idioma = idioma.como_texto();
            const std::string k = clave(modelo, p);
            if (memoria.contiene(k)) continue;
            std::string texto;
            for (std::size_t i = 0; i < seg.tamano(); ++i) {
                if (i) texto += ' ';
                const Valor& par = seg[i];
                if (par.es_lista() && par.tamano() >= 2) texto += herramientas::str(par[1]);
            }
            memoria.poner(k, Valor::mapa({{"texto", texto},
                                          {"idioma", idioma},
                                          {"confianza", f.obtener("confianza")},
                                          {"segmentos", seg},
                                          {"claridad", f.obtener("claridad").es_lista() ? f.obtener("claridad")
                                                                                         : Valor::lista()}}));
        }
    return std::make_shared<ConMemoria>(std::move(transcribir), archivo, std::move(memoria), modelo);
}

}  // namespace vion::soundbench
