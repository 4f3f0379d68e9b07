// People measured on the views while the read pass still runs, so that the stage finds a clip's boxes ready when
// its read ends instead of starting on them then.
#include <map>

#include "analysis/curvas/fondo.h"
#include "analysis/pasada.h"

namespace vion::curvas {

namespace detail {

namespace {

std::mutex& registro_m() {
    static std::mutex m;
    return m;
}
std::map<std::string, std::shared_ptr<Adelanto>>& registro() {
    static std::map<std::string, std::shared_ptr<Adelanto>> r;
    return r;
}

}  // namespace

void Adelanto::fin() {
    std::vector<std::function<void()>> hs;
    {
        std::lock_guard g(m_);
        hecho_ = true;
        hs.swap(manejadores_);
    }
    for (auto& h : hs) h();
}

void Adelanto::poner(CuadroPersonas r) {
    {
        std::lock_guard g(m_);
        valor_ = std::move(r);
    }
    fin();
}

void Adelanto::fallar(std::exception_ptr e) {
    {
        std::lock_guard g(m_);
        error_ = std::move(e);
    }
    fin();
}

void Adelanto::al_terminar(std::function<void()> h) {
    {
        std::lock_guard g(m_);
        if (!hecho_) {
            manejadores_.push_back(std::move(h));
            return;
        }
    }
    h();
}

CuadroPersonas Adelanto::valor() {
    std::lock_guard g(m_);
    return valor_;
}

std::exception_ptr Adelanto::error() {
    std::lock_guard g(m_);
    return error_;
}

std::vector<std::shared_ptr<Adelanto>> _tomar_adelantos(const std::vector<std::string>& rutas) {
    std::vector<std::shared_ptr<Adelanto>> r;
    std::lock_guard g(registro_m());
    auto& reg = registro();
    for (const auto& ruta : rutas)
        if (!reg.count(ruta)) return r;
    for (const auto& ruta : rutas) {
        auto it = reg.find(ruta);
        r.push_back(std::move(it->second));
        reg.erase(it);
    }
    return r;
}

void _olvidar_adelantos(const std::string& carpeta) {
    if (carpeta.empty()) return;
    const std::string prefijo = carpeta.back() == '/' ? carpeta : carpeta + "/";
    std::lock_guard g(registro_m());
    auto& r = registro();
    for (auto it = r.lower_bound(prefijo); it != r.end() && it->first.compare(0, prefijo.size(), prefijo) == 0;) {
        it->second->olvidar();
        it = r.erase(it);
    }
}

void _olvidar_adelantos(const std::vector<std::string>& rutas) {
    std::lock_guard g(registro_m());
    auto& r = registro();
    for (const auto& ruta : rutas)
        if (auto it = r.find(ruta); it != r.end()) {
            it->second->olvidar();
            r.erase(it);
        }
}

}  // namespace detail

void olvidar_adelantos(const std::string& carpeta) { detail::_olvidar_adelantos(carpeta); }

bool personas_en_pasada() { return modelo_personas() == "hog"; }

void _adelantar_vista(const std::string& ruta) {
    if (!hilos_personas_puestos()) return;
    auto a = std::make_shared<detail::Adelanto>();
    {
        // A view written again (a read started over) replaces the measure of the earlier file.
        std::lock_guard g(detail::registro_m());
        auto& previo = detail::registro()[ruta];
        if (previo) previo->olvidar();
        previo = a;
    }
    pasada::encargar_de_fondo([a, ruta] {
        try {
            if (a->olvidado()) {
                a->poner(std::nullopt);
                return;
            }
            a->poner(_personas_jpeg(ruta));
        } catch (...) {
            a->fallar(std::current_exception());
        }
    });
}

}  // namespace vion::curvas
