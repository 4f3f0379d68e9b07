// Stages, their weights and the one global progress figure of a run.
#include <algorithm>
#include <cmath>
#include <map>

#include "core/eventos.h"
#include "core/eventos/estado.h"

namespace vion::eventos {

// One row per stage, in running order within its command. Weights compare stages of the same
// command only and need not add up to 1: the analizar rows sum to 1.22, so readers divide by the
// sum of the stages in use. The same id can appear under two commands, as "curvas" does, so a
// lookup needs both keys.
constinit const std::array<FilaEtapa, 21> ETAPAS{{
    {"inspeccionar", "leyendo", 1.0, "Leyendo las carpetas", "Reading folders"},
    {"medios", "copias", 1.0, "Preparando el visor", "Preparing the viewer"},
    {"_espera", "pasos", 1.0, "Esperando", "Waiting"},
    {"reloj", "relojes", 1.0, "Sincronizando los relojes", "Syncing camera clocks"},
    {"analizar", "escenas", 0.3, "Detectando escenas", "Detecting scenes"},
    {"analizar", "curvas", 0.21, "Midiendo cada clip", "Measuring each clip"},
    {"analizar", "audio", 0.02, "Escuchando reacciones", "Listening for reactions"},
    {"analizar", "calidad", 0.19, "Midiendo calidad y movimiento", "Measuring quality and motion"},
    {"analizar", "transcripcion", 0.23, "Transcribiendo", "Transcribing"},
    {"analizar", "microfonos", 0.1, "Sincronizando el audio de micrófonos", "Syncing microphone audio"},
    {"analizar", "personas", 0.02, "Buscando personas", "Finding people"},
    {"analizar", "foco", 0.1, "Midiendo el foco en las personas", "Measuring focus on people"},
    {"analizar", "discursos", 0.05, "Buscando discursos", "Finding speeches"},
    {"armar", "curvas", 0.5, "Midiendo cada clip", "Measuring each clip"},
    {"armar", "gente", 0.4, "Buscando personas en cada clip", "Finding people in each clip"},
    {"armar", "candidatos", 0.15, "Eligiendo candidatos", "Choosing candidates"},
    {"armar", "medicion", 0.2, "Midiendo cada plano", "Measuring each shot"},
    {"armar", "personas", 0.15, "Buscando personas", "Finding people"},
    {"armar", "recorte", 0.3, "Recortando planos", "Trimming shots"},
    {"armar", "cortes", 0.18, "Uniendo tomas", "Joining takes"},
    {"armar", "xml", 0.02, "Escribiendo la secuencia", "Writing the sequence"},
}};

// An unknown command gives nullopt, never an empty list, so callers can tell it from a command
// whose stages were all left out. The rows are copied into owned strings and weights that
// _anunciar can change.
std::optional<std::vector<Etapa>> etapas_de(std::string_view comando) {
    std::vector<Etapa> r;
    bool hay = false;
    for (const auto& f : ETAPAS) {
        if (f.comando != comando) continue;
        hay = true;
        r.push_back({std::string(f.id), f.peso, std::string(f.es), std::string(f.en)});
    }
    if (!hay) return std::nullopt;
    return r;
}

namespace {

// The figures of the bar. One small lock of their own: a progress report must read and raise the
// global figure in one step, and the heartbeat, the hooks and the live view read them at any time.
struct Cifras {
    // Not recursive, so no method may call another that takes it while holding it.
    // repesar_lo_que_falta calls repesar with cerrojo() held, which fixes the order: cerrojo()
    // first, then this one. Event lines are therefore emitted after it is released.
    std::mutex m;
    // Share of the whole run done, 0 to 1. It only rises until reiniciar_progreso sets it back.
    double global = 0.0;
    // Share of the run that lies before the current stage; `peso` is the current stage's own
    // share. Both are already divided by the total weight.
    double base = 0.0;
    double peso = 0.0;
    double desde = 0.0, hasta = 1.0;  // the step's part of the stage
    // The global figure at the first report of the run. restante subtracts it, so a floor given to
    // configurar does not count as work done in this run.
    std::optional<double> g0;
    std::optional<std::string> etapa;
    std::string detalle;
    double ultimo_progreso = 0.0;
    double t_cfg = 0.0;
    // Announced stages per command, with their current weights. These are raw weights, possibly
    // seconds, not shares.
    std::map<std::string, std::vector<Etapa>, std::less<>> activas;
    // Stage ids each command leaves out, kept so that a later repesar drops the same ones.
    std::map<std::string, std::vector<std::string>, std::less<>> sin;
};

Cifras& cifras() {
    static auto* c = new Cifras;
    return *c;
}

double suma(const std::vector<Etapa>& lista) {
    double s = 0.0;
    for (const auto& e : lista) s += e.peso;
    return s;
}

// The `etapas` line: each stage's share of the run.
void emitir_etapas(std::string_view comando, const std::vector<Etapa>& lista) {
    double total = suma(lista);
    // With no stages or only zero weights, dividing by 1 gives shares of 0 instead of NaN.
    if (total == 0) total = 1.0;
    Valor items = Valor::lista();
    for (const auto& e : lista)
        items.agregar(Valor::mapa({{"id", Valor(e.id)},
                                   {"nombre", Valor::mapa({{"es", Valor(e.es)}, {"en", Valor(e.en)}})},
                                   {"peso", Valor(herramientas::redondear(e.peso / total, 4))}}));
    emitir("etapas", Campos{{"comando", Valor(comando)}, {"lista", items}});
}

}  // namespace

namespace detail {

std::vector<std::pair<std::string, double>>& tramos() {
    static auto* t = new std::vector<std::pair<std::string, double>>;
    return *t;
}

void reiniciar_progreso() {
    Cifras& c = cifras();
    std::lock_guard<std::mutex> l(c.m);
    c.global = c.base = c.peso = 0.0;
    c.desde = 0.0;
    c.hasta = 1.0;
    c.g0.reset();
    c.etapa.reset();
    c.activas.clear();
    c.ultimo_progreso = 0.0;
}

}  // namespace detail

double _global() {
    std::lock_guard<std::mutex> l(cifras().m);
    return cifras().global;
}

double _t_cfg() {
    std::lock_guard<std::mutex> l(cifras().m);
    return cifras().t_cfg;
}

std::optional<std::string> _etapa() {
    std::lock_guard<std::mutex> l(cifras().m);
    return cifras().etapa;
}

std::string _detalle() {
    std::lock_guard<std::mutex> l(cifras().m);
    return cifras().detalle;
}

// Starts the count of a command: timings and stage starts are emptied, then its stages are
// announced. An unknown command still gets its clock and floor but sends no `etapas` line. The
// lock on the figures must end before _anunciar, which takes it again.
void configurar(std::string_view comando, const std::vector<std::string>& sin, double piso, const Valor& pesos) {
    {
        std::lock_guard<std::recursive_mutex> l(detail::cerrojo());
        detail::tramos().clear();
        detail::vaciar_tiempos();
    }
    Cifras& c = cifras();
    {
        std::lock_guard<std::mutex> l(c.m);
        c.t_cfg = detail::ahora();
        // The floor can lift the bar but never pull it back.
        c.global = std::max(c.global, piso);
        if (!etapas_de(comando)) return;
        c.sin.insert_or_assign(std::string(comando), sin);
    }
    _anunciar(comando, pesos);
}

// Builds the command's list without the excluded stages, replaces weights with measured seconds
// where given, stores it for etapa and sends it. Only the list changes here: the current stage's
// base and share stay as they were, which is why repesar refuses once a stage has begun.
void _anunciar(std::string_view comando, const Valor& pesos) {
    std::vector<Etapa> lista;
    Cifras& c = cifras();
    {
        std::lock_guard<std::mutex> l(c.m);
        auto fuera = c.sin.find(comando);
        for (auto& e : etapas_de(comando).value_or(std::vector<Etapa>{})) {
            bool dejada = fuera != c.sin.end() &&
                          std::find(fuera->second.begin(), fuera->second.end(), e.id) != fuera->second.end();
            if (!dejada) lista.push_back(std::move(e));
        }
    }
    // Seconds per stage that are given and above zero; anything else is dropped.
    std::map<std::string, double, std::less<>> segundos;
    if (pesos.es_mapa())
        for (const auto& [k, v] : pesos.entradas())
            if (v.es_numero() || v.es_bool()) {
                double x = v.numero_o(0.0);
                if (x > 0) segundos.insert_or_assign(k, x);
            }
    if (!segundos.empty()) {
        double total_s = 0.0;
        for (const auto& e : lista)
            if (auto it = segundos.find(e.id); it != segundos.end()) total_s += it->second;
        if (total_s == 0) total_s = 1.0;
        // Stages without seconds are scaled to the same unit by the sum of the known ones. With
        // escenas at 60 and curvas at 40, that sum is 100 and audio goes from 0.02 to 2. If no
        // given id is in the list, the factor is 1 and the weights stay.
        for (auto& e : lista) {
            auto it = segundos.find(e.id);
            e.peso = it != segundos.end() ? it->second : e.peso * total_s;
        }
    }
    {
        std::lock_guard<std::mutex> l(c.m);
        c.activas.insert_or_assign(std::string(comando), lista);
    }
    emitir_etapas(comando, lista);
}

// Works only on an announced command and before the first stage starts; otherwise it does nothing.
void repesar(std::string_view comando, const Valor& pesos) {
    if (!pesos.es_mapa() || pesos.vacio()) return;
    {
        std::lock_guard<std::mutex> l(cifras().m);
        if (!cifras().activas.contains(comando)) return;
    }
    {
        std::lock_guard<std::recursive_mutex> l(detail::cerrojo());
        if (!detail::tramos().empty()) return;
    }
    _anunciar(comando, pesos);
}

// Changes only the stages after the current one; before any stage has started it hands over to
// repesar. New values must be in the unit of the stored weights, since they are mixed with them
// unscaled. Zero is accepted here, unlike in _anunciar.
void repesar_lo_que_falta(std::string_view comando, const Valor& pesos) {
    if (!pesos.es_mapa() || pesos.vacio()) return;
    {
        std::lock_guard<std::recursive_mutex> l(detail::cerrojo());
        if (detail::tramos().empty()) return repesar(comando, pesos);
    }
    std::vector<Etapa> lista;
    Cifras& c = cifras();
    {
        std::lock_guard<std::mutex> l(c.m);
        auto it = c.activas.find(comando);
        if (it == c.activas.end() || !c.etapa) return;
        std::size_t i = 0;
        while (i < it->second.size() && it->second[i].id != *c.etapa) ++i;
        if (i == it->second.size()) return;
        bool cambia = false;
        for (std::size_t k = i + 1; k < it->second.size(); ++k) {
            Etapa& e = it->second[k];
            const Valor* v = pesos.buscar(e.id);
            if (!v || !v->es_numero()) continue;
            const double x = v->como_real();
            if (!std::isfinite(x) || x < 0.0 || x == e.peso) continue;
            e.peso = x;
            cambia = true;
        }
        if (!cambia) return;
        double total = suma(it->second);
        if (total == 0) total = 1.0;
        double antes = 0.0;
        for (std::size_t k = 0; k < i; ++k) antes += it->second[k].peso;
        // A new total moves the current stage's place too. With weights 60, 40 and 100 and the
        // second stage running, raising the third to 300 takes base from 0.3 to 0.15 and the share
        // from 0.2 to 0.1. The bar does not drop, because avanzar keeps the highest figure.
        c.base = antes / total;
        c.peso = it->second[i].peso / total;
        lista = it->second;
    }
    emitir_etapas(comando, lista);
}

void etapa(std::string_view comando, std::string_view id_) {
    Cifras& c = cifras();
    Etapa elegida;
    std::size_t i = 0, n = 0;
    {
        std::lock_guard<std::mutex> l(c.m);
        // Lets the first report of the new stage through without waiting out the half second since
        // the last one.
        c.ultimo_progreso = 0.0;
        auto it = c.activas.find(comando);
        // Once some command is announced, stages of a command that is not are ignored, so they
        // cannot move the bar.
        if (!c.activas.empty() && it == c.activas.end()) return;
        std::vector<Etapa> lista;
        if (it != c.activas.end() && !it->second.empty()) {
            lista = it->second;
        } else {
            auto fija = etapas_de(comando);
            if (!fija) throw std::out_of_range("comando sin etapas: " + std::string(comando));
            lista = std::move(*fija);
        }
        while (i < lista.size() && lista[i].id != id_) ++i;
        // A stage left out of the list sends no line, and the previous stage stays current.
        if (i == lista.size()) return;
        c.detalle.clear();
        double total = suma(lista);
        if (total == 0) total = 1.0;
        double antes = 0.0;
        for (std::size_t k = 0; k < i; ++k) antes += lista[k].peso;
        c.etapa = std::string(id_);
        c.desde = 0.0;
        c.hasta = 1.0;
        // With every analizar stage in use, curvas starts at 0.3 / 1.22 = 0.246 and owns 0.21 /
        // 1.22 = 0.172 of the run. The global figure itself moves only with the next report.
        c.base = antes / total;
        c.peso = lista[i].peso / total;
        elegida = lista[i];
        n = lista.size();
    }
    {
        std::lock_guard<std::recursive_mutex> l(detail::cerrojo());
        detail::tramos().emplace_back(std::string(id_), detail::ahora());
    }
    emitir("etapa", Campos{{"id", Valor(id_)},
                           {"nombre", Valor::mapa({{"es", Valor(elegida.es)}, {"en", Valor(elegida.en)}})},
                           {"indice", Valor(static_cast<int64_t>(i + 1))},
                           {"total", Valor(static_cast<int64_t>(n))}});
}

namespace {

void avanzar(double fraccion, int64_t hecho, int64_t total, std::string_view unidad) {
    Cifras& c = cifras();
    double global, ahora;
    std::optional<double> g0;
    std::optional<std::string> etapa_actual;
    std::string texto;
    {
        std::lock_guard<std::mutex> l(c.m);
        // The caller's fraction is mapped into the part set by tramo, then into the stage. With
        // tramo(0.5, 1.0), a fraction of 0.4 becomes 0.7; base 0.3 and share 0.2 then give 0.44.
        fraccion = c.desde + (c.hasta - c.desde) * std::clamp(fraccion, 0.0, 1.0);
        c.global = std::max(c.global, std::min(1.0, c.base + c.peso * fraccion));
        if (!c.g0) c.g0 = c.global;
        ahora = detail::ahora();
        // At most one line per half second, except when the count is complete. The figure was
        // raised above, so a skipped report still counts in the next line.
        if (hecho < total && ahora - c.ultimo_progreso < 0.5) return;
        c.ultimo_progreso = ahora;
        global = c.global;
        g0 = c.g0;
        etapa_actual = c.etapa;
        texto = c.detalle;
    }
    auto queda = restante(global, ahora - _t0(), g0);
    Campos campos{{"etapa", etapa_actual ? Valor(*etapa_actual) : Valor()},
                  {"hecho", Valor(hecho)},
                  {"total", Valor(total)},
                  {"unidad", Valor(unidad)},
                  {"global", Valor(herramientas::redondear(global, 4))},
                  {"restante_s", queda ? Valor::lista({Valor((*queda)[0]), Valor((*queda)[1])}) : Valor()}};
    if (!texto.empty()) campos.emplace_back("detalle", Valor(texto));
    emitir("progreso", campos);
}

}  // namespace

// `previo` is the fraction done before this count starts and `parcial` the done part of the
// current unit. With 3 of 10, parcial 0.5 and previo 0.2, the fraction is 0.2 + 0.8 * 0.35 = 0.48.
void progreso(int64_t hecho, int64_t total, std::string_view unidad, double previo, double parcial) {
    if (!activo() || total == 0) return;
    const double t = static_cast<double>(total);
    avanzar(previo + (1.0 - previo) * std::min(t, static_cast<double>(hecho) + parcial) / t, hecho, total, unidad);
}

void progreso_por(double fraccion, int64_t hecho, int64_t total, std::string_view unidad) {
    // A NaN must stop here: std::min(1.0, NaN) yields 1.0, which would fill the bar, and it never
    // goes back.
    if (!activo() || !std::isfinite(fraccion)) return;
    avanzar(fraccion, hecho, total, unidad);
}

// Call it after etapa, which resets the part to the whole stage. A reversed pair such as (0.6,
// 0.2) collapses to 0.6..0.6, and progress then holds still at that point.
void tramo(double desde, double hasta) {
    Cifras& c = cifras();
    std::lock_guard<std::mutex> l(c.m);
    c.desde = std::clamp(desde, 0.0, 1.0);
    c.hasta = std::clamp(hasta, c.desde, 1.0);
}

// Stays on every progress line and heartbeat until replaced or until the next stage clears it; an
// empty text drops the field from progress lines.
void detalle(std::string_view texto) {
    std::lock_guard<std::mutex> l(cifras().m);
    cifras().detalle = std::string(texto);
}

// Extrapolates the pace so far into a low and a high number of seconds. At 0.4, starting from 0.1,
// after 60 s: 60 * 0.6 / 0.3 = 120, so 102 to 150. Below 0.03 of advance or 20 s there is no
// estimate, which also keeps the divisor above zero.
std::optional<std::array<int64_t, 2>> restante(double global_, double transcurrido, std::optional<double> desde) {
    double avance = global_ - desde.value_or(0.0);
    if (avance < 0.03 || transcurrido < 20) return std::nullopt;
    double est = transcurrido * (1 - global_) / avance;
    return std::array<int64_t, 2>{herramientas::redondear(est * 0.85), herramientas::redondear(est * 1.25)};
}

}  // namespace vion::eventos
