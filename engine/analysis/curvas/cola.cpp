#include "analysis/curvas/cola.h"

#include "core/config.h"
#include "core/pool.h"

namespace vion::curvas::detail {

bool TareaBase::cancelar() {
    std::lock_guard<std::mutex> g(m_);
    if (estado_ != Estado::espera) return false;
    estado_ = Estado::cancelada;
    cv_.notify_all();
    return true;
}

void TareaBase::ejecutar() {
    {
        std::lock_guard<std::mutex> g(m_);
        if (estado_ != Estado::espera) return;
        estado_ = Estado::corriendo;
    }
    std::exception_ptr e;
    try {
        hacer();
    } catch (...) {
        e = std::current_exception();
    }
    std::lock_guard<std::mutex> g(m_);
    error_ = e;
    estado_ = Estado::hecha;
    cv_.notify_all();
}

void TareaBase::romper(std::exception_ptr e) {
    std::lock_guard<std::mutex> g(m_);
    if (estado_ != Estado::espera) return;
    error_ = std::move(e);
    estado_ = Estado::hecha;
    cv_.notify_all();
}

bool TareaBase::terminada() {
    std::lock_guard<std::mutex> g(m_);
    return estado_ == Estado::hecha || estado_ == Estado::cancelada;
}

void TareaBase::esperar(Reloj::time_point limite) {
    std::unique_lock<std::mutex> g(m_);
    if (!cv_.wait_until(g, limite, [&] { return estado_ == Estado::hecha || estado_ == Estado::cancelada; }))
        throw TiempoAgotado();
    if (estado_ == Estado::cancelada) throw std::runtime_error("tarea cancelada");
    if (error_) std::rethrow_exception(error_);
}

Cola::Cola(int n, std::function<void()> inicio) {
    n = std::max(1, n);
    hilo_ = std::thread([this, n, inicio = std::move(inicio)] {
        pool::Opciones o;
        o.trabajadores = n;
        // The engine's pause ends the process from its signal thread; the loops end when the queue closes.
        o.detener = [] { return false; };
        o.inicializador = [this, inicio] {
            parar_con(&parar_);
            try {
                if (inicio) inicio();
            } catch (...) {
                std::exception_ptr e = std::current_exception();
                std::string m = "inicio";
                try {
                    std::rethrow_exception(e);
                } catch (const std::exception& x) {
                    m = x.what();
                } catch (...) {
                }
                std::deque<std::shared_ptr<TareaBase>> pendientes;
                {
                    std::lock_guard<std::mutex> g(m_);
                    roto_ = std::make_exception_ptr(PoolRoto(m));
                    pendientes.swap(cola_);
                }
                cv_.notify_all();
                for (auto& t : pendientes) t->romper(roto_);
                throw;
            }
        };
        try {
            pool::correr(static_cast<std::size_t>(n), [this](std::size_t) { bucle(); }, o);
        } catch (...) {
        }
        parar_con(nullptr);
    });
}

Cola::~Cola() { cerrar(false); }

void Cola::poner(std::shared_ptr<TareaBase> t) {
    std::exception_ptr roto;
    {
        std::lock_guard<std::mutex> g(m_);
        if (!roto_ && !cerrada_) {
            cola_.push_back(t);
            cv_.notify_one();
            return;
        }
        roto = roto_ ? roto_ : std::make_exception_ptr(PoolRoto("cerrado"));
    }
    t->romper(roto);
}

void Cola::bucle() {
    for (;;) {
        std::shared_ptr<TareaBase> t;
        {
            std::unique_lock<std::mutex> g(m_);
            cv_.wait(g, [&] { return roto_ || cerrada_ || !cola_.empty(); });
            if (roto_ || cola_.empty()) return;
            t = cola_.front();
            cola_.pop_front();
        }
        config::compuerta_esperar([this] { return parar_.load(); });
        if (parar_.load()) {
            t->cancelar();
            continue;
        }
        t->ejecutar();
    }
}

void Cola::cerrar(bool esperar) {
    std::deque<std::shared_ptr<TareaBase>> cancelar;
    {
        std::lock_guard<std::mutex> g(m_);
        cerrada_ = true;
        if (!esperar) {
            parar_ = true;
            cancelar.swap(cola_);
        }
    }
    cv_.notify_all();
    for (auto& t : cancelar) t->cancelar();
    if (hilo_.joinable()) hilo_.join();
}

}  // namespace vion::curvas::detail
