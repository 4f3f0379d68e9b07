// The background people stage: the views of every clip queued in batches for detector threads while the
// analysis goes on, then the boxes written into the curves in queue order.
#include "analysis/curvas/fondo.h"

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <typeinfo>

#include "analysis/sellos.h"
#include "analysis/shotsense.h"
#include "core/config.h"
#include "core/herramientas.h"

namespace fs = std::filesystem;

namespace vion::curvas {

namespace detail {

// --- Marca -----------------------------------------------------------------------------------------------------

bool Marca::terminar(Estado e) {
    // Callers hold m_. The first outcome wins and later ones are refused, which settles races
    // between a result, a failure and a waiter that gives up.
    if (estado_ != Estado::pendiente) return false;
    estado_ = e;
    return true;
}

// State and value change under the same lock, so a thread that sees resultado also finds the
// value.
bool Marca::completar(ResultadosLote r) {
    std::lock_guard<std::mutex> g(m_);
    if (!terminar(Estado::resultado)) return false;
    valor_ = std::move(r);
    cv_.notify_all();
    return true;
}

bool Marca::fallar(std::exception_ptr e) {
    std::lock_guard<std::mutex> g(m_);
    if (!terminar(Estado::fallo)) return false;
    error_ = std::move(e);
    cv_.notify_all();
    return true;
}

// Returns false when an outcome was already set. _cajas relies on that to learn that a late batch
// finished just before it was taken back.
bool Marca::cancelar() {
    std::lock_guard<std::mutex> g(m_);
    if (!terminar(Estado::cancelada)) return false;
    cv_.notify_all();
    return true;
}

// Returns pendiente if the limit passes first; running out of time does not change the mark.
Marca::Estado Marca::esperar(std::chrono::steady_clock::time_point limite) {
    std::unique_lock<std::mutex> g(m_);
    cv_.wait_until(g, limite, [&] { return estado_ != Estado::pendiente; });
    return estado_;
}

Marca::Estado Marca::estado() {
    std::lock_guard<std::mutex> g(m_);
    return estado_;
}

ResultadosLote Marca::valor() {
    std::lock_guard<std::mutex> g(m_);
    return valor_;
}

std::exception_ptr Marca::error() {
    std::lock_guard<std::mutex> g(m_);
    return error_;
}

// --- TareaP ----------------------------------------------------------------------------------------------------

void TareaP::al_terminar(std::function<void()> h) {
    {
        // There is room for one handler. If the task has already ended, h runs at once on the
        // calling thread, after the lock is released, because handlers ask for the state and that
        // takes m_ again.
        std::lock_guard<std::mutex> g(m_);
        if (estado_ == Estado::espera || estado_ == Estado::corriendo) {
            manejador_ = std::move(h);
            return;
        }
    }
    h();
}

TareaP::Estado TareaP::estado() {
    std::lock_guard<std::mutex> g(m_);
    return estado_;
}

ResultadosLote TareaP::valor() {
    std::lock_guard<std::mutex> g(m_);
    return valor_;
}

std::exception_ptr TareaP::error() {
    std::lock_guard<std::mutex> g(m_);
    return error_;
}

// False once the task has left espera, so a task cancelled while queued is skipped by the pool
// thread.
bool TareaP::empezar() {
    std::lock_guard<std::mutex> g(m_);
    if (estado_ != Estado::espera) return false;
    estado_ = Estado::corriendo;
    return true;
}

void TareaP::fin(Estado e) {
    std::function<void()> h;
    {
        std::lock_guard<std::mutex> g(m_);
        estado_ = e;
        // Taken out under the lock and called outside it. Dropping it also breaks the ownership
        // loop between a task and a handler that holds that same task.
        h = std::move(manejador_);
        manejador_ = nullptr;
    }
    if (h) h();
}

// Value or error is stored before fin changes the state and runs the handler, which reads them. An
// exception from f_ ends up in error_ instead of ending the pool thread.
void TareaP::correr() {
    try {
        ResultadosLote r = f_();
        {
            std::lock_guard<std::mutex> g(m_);
            valor_ = std::move(r);
        }
        fin(Estado::hecha);
    } catch (...) {
        {
            std::lock_guard<std::mutex> g(m_);
            error_ = std::current_exception();
        }
        fin(Estado::fallida);
    }
}

bool TareaP::cancelar() {
    {
        std::lock_guard<std::mutex> g(m_);
        if (estado_ != Estado::espera) return false;
    }
    fin(Estado::cancelada);
    return true;
}

// --- PoolPersonas ----------------------------------------------------------------------------------------------

PoolPersonas::PoolPersonas(int n) : n_(std::max(1, n)), st_(std::make_shared<Estado>()) {}

PoolPersonas::~PoolPersonas() { unir(); }

// The threads are created at the first task, so an unused pool costs none. After apagar it throws
// PoolCerrado.
std::shared_ptr<TareaP> PoolPersonas::enviar(std::function<ResultadosLote()> f) {
    auto t = std::make_shared<TareaP>(std::move(f));
    std::lock_guard<std::mutex> g(st_->m);
    if (st_->cerrado) throw PoolCerrado();
    if (!nacido_) {
        // The loop receives the shared state and not the pool itself, so a thread that had to be
        // detached can finish after the pool object is gone.
        for (int i = 0; i < n_; ++i) hilos_.emplace_back(bucle, st_);
        nacido_ = true;
    }
    st_->cola.push_back(t);
    st_->cv.notify_one();
    return t;
}

// Closes without waiting: queued tasks are cancelled, and those already running go on to their
// end. Repeated calls do nothing.
void PoolPersonas::apagar() {
    std::deque<std::shared_ptr<TareaP>> resto;
    {
        std::lock_guard<std::mutex> g(st_->m);
        if (st_->cerrado) return;
        st_->cerrado = true;
        // The queue is emptied under the lock, so no pool thread can pick these tasks up; they are
        // cancelled after it is released because cancelling runs their handlers.
        resto.swap(st_->cola);
        st_->cv.notify_all();
    }
    for (auto& t : resto) t->cancelar();
}

// Closes, then waits for the running tasks. The threads are moved out first, so that a second call
// finds none, and joined without the lock, which they need in order to leave their loop.
void PoolPersonas::unir() {
    apagar();
    std::vector<std::thread> hilos;
    {
        std::lock_guard<std::mutex> g(st_->m);
        hilos.swap(hilos_);
    }
    for (std::thread& h : hilos) {
        // The last holder of the pool may be one of its own threads: that one ends on its own.
        if (h.get_id() == std::this_thread::get_id()) h.detach();
        else if (h.joinable()) h.join();
    }
}

void PoolPersonas::bucle(std::shared_ptr<Estado> st) {
    for (;;) {
        std::shared_ptr<TareaP> t;
        {
            std::unique_lock<std::mutex> g(st->m);
            st->cv.wait(g, [&] { return st->cerrado || !st->cola.empty(); });
            // Reached with an empty queue only when the pool is closed, since the wait lets
            // nothing else through.
            if (st->cola.empty()) return;
            t = st->cola.front();
            st->cola.pop_front();
        }
        if (t->empezar()) t->correr();
    }
}

// --- Avisos ----------------------------------------------------------------------------------------------------

Avisos::Avisos() : hilo_([this] { bucle(); }) {}

Avisos::~Avisos() { cerrar(); }

// Dropped silently once closed. Handlers of batches that end late may still call this, as they
// share ownership of the object.
void Avisos::poner(std::function<void()> f) {
    std::lock_guard<std::mutex> g(m_);
    if (cerrado_) return;
    cola_.push_back(std::move(f));
    cv_.notify_one();
}

// Discards the notices still queued and waits for the one being run. A notice that closes its own
// queue skips the join, since a thread cannot join itself.
void Avisos::cerrar() {
    {
        std::lock_guard<std::mutex> g(m_);
        cerrado_ = true;
        cola_.clear();
        cv_.notify_all();
    }
    if (hilo_.joinable() && hilo_.get_id() != std::this_thread::get_id()) hilo_.join();
}

void Avisos::bucle() {
    for (;;) {
        std::function<void()> f;
        {
            std::unique_lock<std::mutex> g(m_);
            cv_.wait(g, [&] { return cerrado_ || !cola_.empty(); });
            if (cerrado_) return;
            // Run outside the lock, because a notice may post another: _hecho dispatches more
            // batches, and the handler of one that has already finished calls poner at once.
            f = std::move(cola_.front());
            cola_.pop_front();
        }
        // A notice that throws a standard exception is reported and the thread goes on; otherwise
        // the later notices would be lost with it.
        try {
            f();
        } catch (const std::exception& e) {
            std::printf("  [Personas] aviso fallido: %s\n", e.what());
            std::fflush(stdout);
        }
    }
}

// The dynamic type of the exception without its namespace: std::runtime_error gives runtime_error.
// If the name cannot be demangled, the raw one is used.
std::string nombre_tipo(const std::exception& e) {
    const char* crudo = typeid(e).name();
    int st = 0;
    char* d = abi::__cxa_demangle(crudo, nullptr, nullptr, &st);
    std::string r = (st == 0 && d != nullptr) ? d : crudo;
    // The demangler allocates with malloc, so the buffer goes back with free; a null pointer is
    // accepted.
    std::free(d);
    std::size_t p = r.rfind("::");
    return p == std::string::npos ? r : r.substr(p + 2);
}

}  // namespace detail

// --- PersonasDeFondo -------------------------------------------------------------------------------------------

struct PersonasDeFondo::Enviado {
    std::shared_ptr<detail::TareaP> tarea;
    std::shared_ptr<detail::Marca> marca;
    std::shared_ptr<Grupo> grupo;
    // Number of views in the batch, which _hecho adds to the progress count.
    int k = 0;
};

namespace {

// Accepts names such as 000012.jpg, which gives 12. The limit of 18 digits keeps the number within
// 64 bits, so stoll cannot overflow. k is left untouched when the name is refused.
bool nombre_de_cuadro(const fs::path& p, std::int64_t& k) {
    if (p.extension() != ".jpg") return false;
    std::string s = p.stem().string();
    if (s.empty() || s.size() > 18) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    k = std::stoll(s);
    return true;
}

}  // namespace

// The smallest of the limits wins, and a negative one counts as zero. Memory is budgeted at 1 GB
// per extra thread above the reserve, rounded down: 3.7 GB above it allows 3. Unknown memory adds
// no limit.
int _extra_sola(int n, int por_gb, int todos, std::optional<double> disponible_gb) {
    int extra = std::min({PROCESOS_PERSONAS_SOLA - n, por_gb, todos - n});
    if (disponible_gb)
        extra = std::min(extra, static_cast<int>(std::trunc((*disponible_gb - config::MARGEN_LIBRE_GB) / 1.0)));
    return std::max(0, extra);
}

PersonasDeFondo::PersonasDeFondo(std::string carpeta_, std::optional<int> workers, std::optional<int> procesos)
    : carpeta(std::move(carpeta_)), avisos_(std::make_shared<detail::Avisos>()) {
    // An explicit non-zero number is taken as it is; otherwise the requested or default count is
    // capped by what the configuration allows.
    if (workers && *workers != 0)
        n = *workers;
    else
        n = std::min(procesos && *procesos != 0 ? *procesos : PROCESOS_PERSONAS, config::trabajadores(1.0));
    tope = n;
    // Before any of this stage's threads runs one of OpenCV's parallel loops (a detector made first on one of
    // them would rebuild OpenCV's pool under another one's loop).
    fijar_hilos_personas();
}

// The order matters. Notices capture this object, so their thread is stopped before the members
// go; then the pools are joined.
PersonasDeFondo::~PersonasDeFondo() {
    cerrado = true;
    _apagar();
    avisos_->cerrar();
    // No worker outlives the stage it measures for: each ends after the batch it is on.
    std::vector<std::shared_ptr<detail::PoolPersonas>> pools;
    {
        std::lock_guard<std::mutex> g(cerrojo_);
        // The pools are gathered from grupos_ because _apagar has already let go of ex and ex2.
        // They are joined outside the lock.
        for (const auto& gr : grupos_)
            if (gr && gr->pool) pools.push_back(gr->pool);
    }
    for (auto& p : pools) p->unir();
    detail::_olvidar_adelantos(carpeta);
}

// Creates the first pool, and returns true only when this call did so. With n below 2 there is no
// pool: clips get batches without a mark, and escribir measures them on its own thread.
bool PersonasDeFondo::_nacer() {
    std::lock_guard<std::mutex> g(cerrojo_);
    if (ex || n < 2 || serie || cerrado) return false;
    ex = std::make_shared<detail::PoolPersonas>(n);
    auto gr = std::make_shared<Grupo>();
    gr->pool = ex;
    gr->procesos = n;
    grupos_.push_back(gr);
    return true;
}

// Sends as many loading tasks as there are threads, ahead of the first batches. These bypass the
// groups, so they count neither as batches in flight nor as progress.
void PersonasDeFondo::precalentar() {
    if (!_nacer()) return;
    std::shared_ptr<detail::PoolPersonas> p;
    {
        std::lock_guard<std::mutex> g(cerrojo_);
        p = ex;
    }
    if (!p) return;
    try {
        for (int i = 0; i < n; ++i)
            p->enviar([] {
                _cargar_detr();
                return ResultadosLote{};
            });
    } catch (const PoolCerrado&) {
    }
}

// Returns the views queued and the views found, or {0, 0} for a clip already queued or a missing
// folder. pos_ and lotes are used here without cerrojo_, so clip, entrada and escribir belong on
// one thread.
std::pair<int, int> PersonasDeFondo::clip(const std::string& sub, const std::optional<std::vector<double>>& voz,
                                          std::optional<double> paso) {
    fs::path p(sub);
    std::string nombre = p.filename().string();
    std::error_code ec;
    if (pos_.count(nombre) || !fs::is_directory(p, ec)) return {0, 0};
    // Only names of digits are frames: a stray file in the folder is skipped, never a reason to lose the clip.
    std::vector<std::int64_t> todos;
    for (const auto& e : fs::directory_iterator(p, ec)) {
        std::int64_t k = 0;
        if (nombre_de_cuadro(e.path(), k)) todos.push_back(k);
    }
    // Directory order is unspecified. Sorting the numbers, not the names, puts 2 before 10 and
    // gives the curve its times in order.
    std::sort(todos.begin(), todos.end());
    Entrada ent;
    ent.ks = todos;
    // Clips that are probably speech are thinned, which needs both the voice curve and its step.
    // The spacing is kept in the entry and later stored as pers_cada.
    if (voz && paso && *paso != 0.0 && config::personas_discurso() && discurso_probable(voz)) {
        ent.cada_s = config::PERSONAS_DISCURSO.cada_s;
        ent.ks = ralear(todos, *voz, *paso, *ent.cada_s);
    }
    std::vector<std::string> rutas;
    rutas.reserve(ent.ks.size());
    for (std::int64_t k : ent.ks) rutas.push_back((p / nombre_vista(k)).string());
    _nacer();
    for (std::size_t i = 0; i < rutas.size(); i += LOTE) {
        Lote lote(rutas.begin() + static_cast<std::ptrdiff_t>(i),
                  rutas.begin() + static_cast<std::ptrdiff_t>(std::min(rutas.size(), i + LOTE)));
        // Measures made early during the read are used if they cover the batch. Otherwise it is
        // queued when there is a pool; with neither, the mark stays null and _cajas measures the
        // batch itself.
        std::shared_ptr<detail::Marca> m = _adelantada(lote);
        if (!m) {
            // The early measures of some of its views are of no use now, and their files go with the batch.
            detail::_olvidar_adelantos(lote);
            std::lock_guard<std::mutex> g(cerrojo_);
            if (ex) {
                m = std::make_shared<detail::Marca>();
                cola_.emplace_back(lote, m);
            }
        }
        ent.lotes.emplace_back(std::move(lote), m);
    }
    total += static_cast<std::int64_t>(rutas.size());
    // An absent voice curve leaves ent.voz unset and nothing is stored, while a present but empty
    // one stores NaN, so the two cases remain distinct.
    if (voz && !voz->empty()) {
        double s = 0.0;
        for (double v : *voz) s += v;
        ent.voz = s / static_cast<double>(voz->size());
    } else if (voz) {
        ent.voz = std::nan("");
    }
    // The index is taken before the append, so it points to the entry added on the next line.
    pos_.emplace(nombre, lotes.size());
    lotes.emplace_back(nombre, std::move(ent));
    _despachar();
    return {static_cast<int>(lotes.back().second.ks.size()), static_cast<int>(todos.size())};
}

// Joins the early measures of the single views into one mark for the batch, or returns null when
// there are none to take.
std::shared_ptr<detail::Marca> PersonasDeFondo::_adelantada(const Lote& lote) {
    auto medidas = detail::_tomar_adelantos(lote);
    if (medidas.empty()) return nullptr;
    auto m = std::make_shared<detail::Marca>(true);
    // Set to the full count before the handlers are attached, since that of a finished measure
    // runs at once. With three measures fetch_sub returns 3, 2 and 1, and the handler that gets 1
    // gathers the results in view order.
    auto faltan = std::make_shared<std::atomic<std::size_t>>(medidas.size());
    auto av = avisos_;
    const int k = static_cast<int>(lote.size());
    for (const auto& a : medidas)
        a->al_terminar([this, m, medidas, lote, faltan, av, k] {
            if (faltan->fetch_sub(1) != 1) return;
            ResultadosLote r;
            std::exception_ptr e;
            for (const auto& x : medidas) {
                // One failed view fails the whole batch, and the files stay so that the batch can
                // be measured again.
                if ((e = x->error())) break;
                r.push_back(x->valor());
            }
            if (e) {
                m->fallar(e);
            } else if (m->completar(std::move(r))) {
                // Read and measured: the views go, as a detector thread's batch deletes its own.
                for (const auto& p : lote) {
                    std::error_code ec;
                    fs::remove(p, ec);
                }
            }
            av->poner([this, k] { _listo(k); });
        });
    return m;
}

// Moves queued batches into the pools while there is room. It runs after a clip is queued, after a
// batch ends and after a pool is added, which keeps the queue moving without a thread of its own.
void PersonasDeFondo::_despachar() {
    std::vector<std::shared_ptr<Enviado>> enviados;
    {
        std::lock_guard<std::mutex> g(cerrojo_);
        while (!cola_.empty() && !cerrado && !serie) {
            std::shared_ptr<Grupo> gr;
            // A group takes one batch more than it has threads, so two threads hold up to three
            // and a thread that finishes finds work waiting. The rest stay in cola_, where a pool
            // added later can still take them.
            for (const auto& x : grupos_)
                if (x->en_vuelo < x->procesos + 1) {
                    gr = x;
                    break;
                }
            if (!gr) break;
            auto [lote, marca] = std::move(cola_.front());
            cola_.pop_front();
            std::shared_ptr<detail::TareaP> t;
            try {
                t = gr->pool->enviar([lote = lote] { return _personas_lote(lote); });
            } catch (...) {
                // Reported on the mark, which otherwise would stay pending and hold its waiter
                // until the deadline.
                marca->fallar(std::current_exception());
                continue;
            }
            gr->en_vuelo += 1;
            marca->enviar();
            auto e = std::make_shared<Enviado>();
            e->tarea = t;
            e->marca = marca;
            e->grupo = gr;
            e->k = static_cast<int>(lote.size());
            enviados.push_back(e);
        }
    }
    // Handlers only after the lock is released: one of an already finished task runs at once.
    for (const auto& e : enviados) {
        std::shared_ptr<detail::Avisos> av = avisos_;
        e->tarea->al_terminar([this, av, e] {
            // A batch cancelled in the pool is marked at once, so a closed stage never leaves a waiter on it.
            if (e->tarea->estado() == detail::TareaP::Estado::cancelada) e->marca->cancelar();
            av->poner([this, e] { _hecho(e); });
        });
    }
}

// Runs on the notice thread: frees the slot, passes the task's outcome on to the mark and fills
// the slot again.
void PersonasDeFondo::_hecho(const std::shared_ptr<Enviado>& e) {
    using E = detail::TareaP::Estado;
    E st = e->tarea->estado();
    {
        std::lock_guard<std::mutex> g(cerrojo_);
        e->grupo->en_vuelo -= 1;
        // Counted before the mark is resolved, so that a waiter woken by it already sees this
        // batch in the progress. Failed batches count as well; cancelled ones do not.
        if (st != E::cancelada) hechos += e->k;
    }
    if (st == E::cancelada)
        e->marca->cancelar();
    else if (st == E::fallida)
        e->marca->fallar(e->tarea->error());
    else
        e->marca->completar(e->tarea->valor());
    _despachar();
}

// Counts batches that do not pass through _hecho: those measured early and those without a mark.
void PersonasDeFondo::_listo(int k) {
    std::lock_guard<std::mutex> g(cerrojo_);
    hechos += k;
}

// The pools are detached under the lock and closed outside it, because closing cancels tasks and
// runs their handlers. grupos_ still owns them, and the destructor joins them through it.
void PersonasDeFondo::_apagar() {
    std::shared_ptr<detail::PoolPersonas> a, b;
    {
        std::lock_guard<std::mutex> g(cerrojo_);
        a = std::move(ex);
        b = std::move(ex2);
        ex.reset();
        ex2.reset();
    }
    if (a) a->apagar();
    if (b) b->apagar();
}

// Adds a second pool, once at most. The limits are computed without the lock, so the conditions
// are tested again before the pool is created: the stage may have closed or gone serial meanwhile.
void PersonasDeFondo::acelerar() {
    {
        std::lock_guard<std::mutex> g(cerrojo_);
        if (!config::personas_sola() || serie || !ex || cerrado || ex2) return;
    }
    int extra = _extra_sola(n, config::trabajadores(1.0), config::trabajadores(), config::memoria_disponible_gb());
    if (extra <= 0) return;
    {
        std::lock_guard<std::mutex> g(cerrojo_);
        if (serie || !ex || cerrado || ex2) return;
        ex2 = std::make_shared<detail::PoolPersonas>(extra);
        auto gr = std::make_shared<Grupo>();
        gr->pool = ex2;
        gr->procesos = extra;
        grupos_.push_back(gr);
        tope = n + extra;
    }
    std::printf("  [Personas] sola: %d procesos\n", tope);
    std::fflush(stdout);
    _despachar();
}

// cerrado goes first so that dispatching stops. The marks of batches still queued here are
// cancelled one by one, as no task exists that would resolve them. It does not wait for running
// batches; the destructor does.
void PersonasDeFondo::cerrar() {
    cerrado = true;
    std::vector<std::shared_ptr<detail::Marca>> marcas;
    {
        std::lock_guard<std::mutex> g(cerrojo_);
        for (auto& [l, m] : cola_) marcas.push_back(m);
        cola_.clear();
    }
    for (auto& m : marcas)
        if (m) m->cancelar();
    _apagar();
    detail::_olvidar_adelantos(carpeta);
    borrar_temporal(carpeta);
}

std::size_t PersonasDeFondo::en_cola() {
    std::lock_guard<std::mutex> g(cerrojo_);
    return cola_.size();
}

// Batches in flight per pool, in the order the pools were created.
std::vector<int> PersonasDeFondo::en_vuelo() {
    std::lock_guard<std::mutex> g(cerrojo_);
    std::vector<int> r;
    for (const auto& x : grupos_) r.push_back(x->en_vuelo);
    return r;
}

// Null for a clip that was not queued. clip appends to lotes, so do not keep the pointer across a
// call to it.
const PersonasDeFondo::Entrada* PersonasDeFondo::entrada(const std::string& nombre) const {
    auto it = pos_.find(nombre);
    return it == pos_.end() ? nullptr : &lotes[it->second].second;
}

// Gets the boxes of one batch from its mark if it can, and otherwise measures it on the calling
// thread. The first timeout or failure makes the stage serial for good.
ResultadosLote PersonasDeFondo::_cajas(const Lote& lote, const std::shared_ptr<detail::Marca>& f,
                                       Reloj::time_point fin) {
    using E = detail::Marca::Estado;
    if (cerrado) throw Cancelado();
    // A batch measured during the read pass is always waited for: its views go once it has its result.
    if (f && (!serie || f->adelantada())) {
        // fin is shared by the whole write, so it may already have passed; a batch still gets at
        // least one second.
        Reloj::time_point lim = std::max(Reloj::now() + std::chrono::seconds(1), fin);
        E st = f->esperar(lim);
        // One that is late is taken back, so that its views stay for the series.
        if (st == E::pendiente && f->adelantada() && !f->cancelar()) st = f->estado();
        if (st == E::resultado) return f->valor();
        if (st == E::cancelada && cerrado) throw Cancelado();
        // A cancelled batch in an open stage, such as a late early one just taken back, is not a
        // failure: it falls through to be measured here.
        if (st != E::cancelada) {
            std::string tipo, texto;
            try {
                // A timeout, a stored error and a missing result all become exceptions, so that
                // one handler can name the cause in the message.
                if (st == E::pendiente) throw TiempoAgotado();
                std::exception_ptr e = f->error();
                if (e) std::rethrow_exception(e);
                throw std::runtime_error("lote sin resultado");
            } catch (const std::exception& e) {
                tipo = detail::nombre_tipo(e);
                texto = e.what();
            } catch (...) {
                tipo = "desconocido";
            }
            if (!serie) {
                std::printf("  [Personas] paralelo abandonado (%s: %s); en serie\n", tipo.c_str(), texto.c_str());
                std::fflush(stdout);
                serie = true;
                // Cancels the tasks waiting in the pools. With serie already set, _despachar sends
                // no more, and batches left in cola_ are measured here when their turn comes.
                _apagar();
            }
        }
    }
    // A batch a detector thread took before the stage went serial reads and then deletes its views: its result is
    // waited for rather than reading views it may have deleted (a batch cancelled in the pool left them in place).
    if (f && serie && !f->adelantada() && f->enviada()) {
        // After a failure or a second timeout this also falls through to the measure below.
        const E st = f->esperar(std::max(Reloj::now() + std::chrono::seconds(1), fin));
        if (st == E::resultado) return f->valor();
        if (st == E::cancelada && cerrado) throw Cancelado();
    }
    ResultadosLote r = _personas_lote(lote);
    // A batch without a mark has no notice that would count it.
    if (!f) _listo(static_cast<int>(lote.size()));
    return r;
}

// Waits for the batches clip by clip, stores their boxes in the curves and returns how many curves
// were saved. The stage is closed on the way out, with or without an error, so it can be called
// once per stage.
int PersonasDeFondo::escribir(const std::string& data_folder, const std::vector<std::string>& videos, bool vacias,
                              const Progreso& progreso) {
    std::vector<std::pair<std::string, Curva>> pendientes;
    int cuenta = 0;
    TablaP curvas;
    // These records replace stored ones, so every save writes the whole store again: a save waits for a tenth of
    // the store at least (a few saves in all, not one per 25 clips of thousands), and the table is let go during
    // it, so that the save takes the cached table over instead of copying it.
    std::size_t lote = CADA;
    auto volcar = [&] {
        if (pendientes.empty()) return;
        curvas.reset();
        const auto n_pendientes = static_cast<int>(pendientes.size());
        _agregar(data_folder, std::move(pendientes));
        cuenta += n_pendientes;
        pendientes.clear();
        curvas = _leer(data_folder);
    };
    std::exception_ptr error;
    try {
        curvas = _leer(data_folder);
        // With 4000 stored curves a save waits for 400 clips, or for CADA if that is larger.
        lote = std::max<std::size_t>(CADA, curvas->size() / 10);
        Reloj::time_point fin =
            Reloj::now() + std::chrono::duration_cast<Reloj::duration>(std::chrono::duration<double>(
                               _limite_lote(total.load(), std::max(1, n))));
        // An empty variable counts as unset. The device is part of the recipe, so its hash tells
        // apart boxes obtained with different settings.
        const char* dev = std::getenv("VION_DETR_DEVICE");
        Valor receta = Valor::mapa({{"fuente", Valor("vista640")},
                                    {"umbral", Valor(config::SPEAKER.detr_threshold)},
                                    {"modelo", Valor(modelo_personas())},
                                    {"dispositivo", Valor(dev != nullptr && *dev != '\0' ? dev : "cpu")}});
        std::string hash = sellos::recetas(data_folder, {{"personas", receta}}).obtener("personas").texto_o("");

        // Distinct clips in queue order; clips never queued last, in their own order.
        std::vector<std::pair<std::size_t, std::string>> orden;
        std::set<std::string> vistos;
        for (const auto& v : videos) {
            if (!vistos.insert(v).second) continue;
            auto it = pos_.find(carpeta_personas(v, shotsense::rotacion(v)));
            // Clips never queued share the position just past the last entry; the stable sort then
            // leaves them at the end in the order given.
            orden.emplace_back(it == pos_.end() ? lotes.size() : it->second, v);
        }
        std::stable_sort(orden.begin(), orden.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        const Entrada vacia;
        for (const auto& [pos, v] : orden) {
            std::string clave = _h(shotsense::_wp_file_key(v));
            const CurvaO c = curvas->buscar(clave);
            if (!c || c->version() < 2 || c->tiene("pers_t")) continue;
            const Entrada& ent = pos < lotes.size() ? lotes[pos].second : vacia;
            // With vacias set, a clip without views is stored with empty arrays. Its pers_t then
            // exists, and later runs skip it.
            if (ent.ks.empty() && !vacias) continue;
            ResultadosLote res;
            for (const auto& [lote, marca] : ent.lotes) {
                // Batches are joined in their original order, so that res[i] belongs to ent.ks[i].
                ResultadosLote r = _cajas(lote, marca, fin);
                res.insert(res.end(), std::make_move_iterator(r.begin()), std::make_move_iterator(r.end()));
                if (progreso) progreso(hechos.load(), total.load());
            }
            std::vector<std::int64_t> idx = (*c)["idx"].como_i64();
            double fps = c->real("fps");
            std::vector<float> t;
            std::vector<std::int16_t> cuantas;
            std::vector<float> cajas;
            std::int64_t perdidos = 0;
            for (std::size_t i = 0; i < ent.ks.size() && i < res.size(); ++i) {
                // An empty result means the view could not be read, and its sample is left out. A
                // view read without finding people is different: it is kept, with a count of 0.
                if (!res[i]) ++perdidos;
                std::int64_t k = ent.ks[i];
                if (!res[i] || k < 0 || k >= static_cast<std::int64_t>(idx.size())) continue;
                // k is a position in the curve's frame list, and the time comes from the frame
                // there: frame 100 at 30 fps is stored as 3.3333333. _foco_clip multiplies by fps
                // and rounds to get the frame back.
                t.push_back(static_cast<float>(static_cast<double>(idx[static_cast<std::size_t>(k)]) / fps));
                // The count is stored in 16 bits, hence the cap. The loop below stops at the same
                // number, because readers find a sample's boxes by adding up the counts before it.
                cuantas.push_back(static_cast<std::int16_t>(std::min<std::size_t>(res[i]->size(), 32767)));
                std::size_t j = 0;
                for (const Caja& b : *res[i]) {
                    if (j++ >= 32767) break;
                    for (double x : b) cajas.push_back(static_cast<float>(x));
                }
            }
            if (perdidos != 0) {
                sin_leer += perdidos;
                std::printf("  [Personas] %s: %lld de %zu cuadro(s) sin leer; la curva sigue sin ellos\n",
                            fs::path(v).filename().string().c_str(), static_cast<long long>(perdidos), ent.ks.size());
                std::fflush(stdout);
            }
            Curva nueva = *c;
            // Computed before the call that moves cajas away; inside that call the size could be
            // read after the move.
            std::size_t m = cajas.size() / 4;
            nueva.poner("pers_t", npz::Arreglo::vector(std::move(t)));
            nueva.poner("pers_n", npz::Arreglo::vector(std::move(cuantas)));
            nueva.poner("pers_cajas", npz::Arreglo::matriz(std::move(cajas), m, 4));
            nueva.poner("pers_fuente", npz::Arreglo::texto("vista640"));
            nueva.poner("pers_umbral", npz::Arreglo::escalar<float>(static_cast<float>(config::SPEAKER.detr_threshold)));
            nueva.poner("pers_receta", npz::Arreglo::texto(hash));
            nueva.poner("pers_cada",
                        npz::Arreglo::escalar<float>(ent.cada_s ? static_cast<float>(*ent.cada_s) : 1.0f));
            if (ent.voz) nueva.poner("vad_voz", npz::Arreglo::escalar<float>(static_cast<float>(*ent.voz)));
            pendientes.emplace_back(clave, std::move(nueva));
            // Last step of the pass, because volcar replaces the table that c was looked up in.
            if (pendientes.size() >= lote) volcar();
        }
    } catch (...) {
        // Held back until the finished curves are saved and the stage is closed.
        error = std::current_exception();
    }
    try {
        volcar();
    } catch (...) {
        if (!error) error = std::current_exception();
    }
    cerrar();
    if (error) std::rethrow_exception(error);
    return cuenta;
}

// --- A set of clips at once --------------------------------------------------------------------------------------

int ensure_personas(const std::string& data_folder, const std::vector<std::string>& videos,
                    const std::string& carpeta, std::optional<int> workers, bool vacias,
                    const PersonasDeFondo::Progreso& progreso, std::optional<int> procesos) {
    PersonasDeFondo st(carpeta, workers, procesos);
    try {
        std::set<std::string> vistos;
        for (const auto& v : videos) {
            // A repeated video is queued once, and escribir drops repeats in the same way.
            if (!vistos.insert(v).second) continue;
            st.clip((fs::path(carpeta) / carpeta_personas(v, shotsense::rotacion(v))).string());
        }
    } catch (...) {
        // Covers a failure while queueing; from escribir on, the closing is done there.
        st.cerrar();
        throw;
    }
    return st.escribir(data_folder, videos, vacias, progreso);
}

}  // namespace vion::curvas
