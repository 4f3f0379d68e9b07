// The analysis time estimate from the measured cost model, and the stage weights of an analysis about to start.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/config.h"
#include "core/proyecto/interno.h"

namespace vion::proyecto {

namespace fs = std::filesystem;

double ms_cuadro(double mp, bool cuadros_b, std::string_view codec) {
    const auto& E = config::ESTIMADO;
    if (mp <= 8.3)
        if (const auto* c = E.clase(mp <= 2.1 ? 2.1 : 8.3, cuadros_b, codec)) return c->ms_cuadro;
    // The nearest measured footage, scaled up by the pixels only: the cost per pixel falls as frames grow.
    const config::ClaseMedida* k = nullptr;
    double mejor = std::numeric_limits<double>::infinity();
    for (const auto& c : E.clases) {
        const double d = std::abs(c.mp_medidos - mp);
        if (d < mejor || (d == mejor && k && k->cuadros_b != cuadros_b && c.cuadros_b == cuadros_b)) {
            mejor = d;
            k = &c;
        }
    }
    return k->ms_cuadro * std::max(1.0, mp / k->mp_medidos);
}

Valor estimar(const Valor& camaras, int nucleos, const OpcionesEstimar& op) {
    const auto& E = config::ESTIMADO;
    double total = 0.0, lectura = 0.0;
    if (camaras.es_lista())
        for (const Valor& c : camaras.elementos()) {
            const double minutos = c["minutos"].como_real();
            total += minutos;
            lectura += minutos * 60.0 * c["fps"].como_real() *
                       ms_cuadro(c["mp"].como_real(), c.obtener("cuadros_b").verdad(), c.obtener("codec").texto_o("")) /
                       1000.0;
        }
    const double* factor = E.precision.buscar(op.precision);
    const double l = E.antes_s + E.audio_s + lectura * 10.0 / std::max(1, nucleos) * (factor ? *factor : 1.0);
    const double t = op.transcribir ? total * E.transcripcion_s_por_min[op.motor] : 0.0;
    const double d = op.discursos ? total * E.discursos_s_por_min : 0.0;
    const double f = op.foco ? total * E.foco_s_por_min : 0.0;
    const double m = op.minutos_mic * E.microfonos_s_por_min;
    auto parte = [&](double v) -> Valor {
        if (!op.rango) return v;
        // Rounded outward, so that a part with any seconds never reads [0, 0].
        return Valor::lista({static_cast<std::int64_t>(std::floor(v * E.rango.bajo)),
                             static_cast<std::int64_t>(std::ceil(v * E.rango.alto))});
    };
    return Valor::mapa({{"lectura_s", parte(l)},
                        {"transcripcion_s", parte(t)},
                        {"discursos_s", parte(d)},
                        {"foco_s", parte(f)},
                        {"microfonos_s", parte(m)}});
}

std::vector<Ruta> _audios(const Ruta& carpeta) {
    std::error_code ec;
    if (!fs::is_directory(carpeta, ec)) return {};
    const auto& v = vecinos();
    return v.archivos_de_audio ? v.archivos_de_audio(carpeta) : std::vector<Ruta>{};
}

namespace {

// Whether `ruta` is `carpeta` or lies below it, by whole components.
bool dentro(const fs::path& ruta, const fs::path& carpeta) {
    const fs::path r = ruta.lexically_normal(), c = carpeta.lexically_normal();
    auto ir = r.begin(), ic = c.begin();
    for (; ic != c.end(); ++ic, ++ir) {
        if (ic->empty() && std::next(ic) == c.end()) break;  // a trailing separator
        if (ir == r.end() || *ir != *ic) return false;
    }
    return true;
}

}  // namespace

double segundos_relojes(const Valor& camaras) {
    const auto& E = config::ESTIMADO;
    // The clock decision's most windows for a camera, a minute each, over the minutes it shares with the time camera.
    constexpr double VENTANAS_POR_CAMARA = 6.0;
    std::vector<double> minutos;
    if (camaras.es_lista())
        for (const Valor& c : camaras.elementos()) minutos.push_back(c.obtener("minutos").numero_o(0.0));
    if (minutos.size() < 2) return 0.0;
    std::sort(minutos.begin(), minutos.end());
    const double hora = minutos.back();
    double ventanas = 0.0, total = 0.0;
    for (std::size_t i = 0; i < minutos.size(); ++i) {
        total += minutos[i];
        if (i + 1 < minutos.size())
            ventanas += std::clamp(std::floor(std::min(minutos[i], hora)), 1.0, VENTANAS_POR_CAMARA);
    }
    return ventanas * E.relojes_s_por_ventana + total * E.relojes_s_por_min;
}

Valor pesos_por_voz(const Valor& pesos, double total_s, double medidos_s, double voz_s) {
    // What hearing a second of footage costs against a second of voice (ten minutes without voice are read in
    // 0.7 s, a minute's toast heard in about 10 s), and the voice per second of the events the per-minute figures
    // were measured on: 2.0 s a minute is 10 s a minute of voice over a fifth of voice, the read included.
    constexpr double LECTURA = 0.01, VOZ_MEDIDA = 0.19;
    Valor r = pesos.copia();
    if (!(total_s > 0.0) || !(medidos_s > 0.0)) return r;
    medidos_s = std::min(medidos_s, total_s);
    voz_s = std::clamp(voz_s, 0.0, medidos_s);
    const double factor = (total_s - medidos_s + (LECTURA * medidos_s + voz_s) / (LECTURA + VOZ_MEDIDA)) / total_s;
    for (const char* etapa : {"transcripcion", "discursos"})
        if (const Valor* v = pesos.buscar(etapa); v && v->es_numero()) r.poner(etapa, v->como_real() * factor);
    return r;
}

namespace {

// Each camera's record for the estimate with the minutes of its queued footage; none when the queue is unreadable or
// holds nothing of the cameras.
std::optional<Valor> registros_en_cola(const Ruta& d, const Valor& p) {
    const Valor cola = herramientas::json_leer(detail::leer_bytes(fs::path(d) / "cola_meta.json"));
    if (!cola.es_mapa()) return std::nullopt;
    Valor registros = Valor::lista();
    for (const Valor& c : p["camaras"].elementos()) {
        const fs::path carpeta = c["carpeta"].como_texto();
        std::optional<std::string> primero;
        double segundos = 0.0;
        for (const auto& [ruta, meta] : cola.entradas()) {
            if (!dentro(ruta, carpeta)) continue;
            if (!meta.es_mapa()) return std::nullopt;
            if (!primero) primero = ruta;
            const Valor dur = meta.obtener("duration_seconds");
            if (dur.verdad()) segundos += dur.como_real();
        }
        if (!primero) continue;
        Valor r = _ficha(*primero);
        r.poner("minutos", segundos / 60.0);
        registros.agregar(r);
    }
    if (registros.vacio()) return std::nullopt;
    return registros;
}

}  // namespace

double segundos_en_cola(const Ruta& d, const Valor& p) {
    try {
        double s = 0.0;
        if (const auto r = registros_en_cola(d, p))
            for (const Valor& c : r->elementos()) s += c["minutos"].como_real() * 60.0;
        return s;
    } catch (const herramientas::SalidaPedida&) {
        throw;
    } catch (const std::exception&) {
        return 0.0;
    }
}

std::optional<Valor> pesos_etapas(const Ruta& d, const Valor& p, const config::Lecturas& lecturas) {
    const auto& E = config::ESTIMADO;
    try {
        const auto registros_ = registros_en_cola(d, p);
        if (!registros_) return std::nullopt;
        const Valor& registros = *registros_;
        double mic = 0.0;
        if (const Valor audio = p.obtener("audio"); audio.verdad()) {
            for (const auto& a : _audios(audio.como_texto())) mic += _duracion(a);
            mic /= 60.0;
        }
        OpcionesEstimar op;
        op.transcribir = p.obtener("transcribir", true).verdad();
        op.discursos = p.obtener("discursos", true).verdad();
        op.foco = p.obtener("foco_personas").verdad();
        op.minutos_mic = mic;
        op.motor = config::whisper_motor();
        op.rango = false;
        op.precision = p.obtener("precision").verdad() ? p["precision"].como_texto() : "normal";
        const auto procesadores = lecturas.procesadores ? lecturas.procesadores() : std::nullopt;
        const Valor e = estimar(registros, procesadores.value_or(4), op);
        const double pura = e["lectura_s"].como_real() - E.antes_s - E.audio_s;
        Valor pesos = Valor::mapa();
        for (const auto& [etapa, parte] : E.reparto_lectura) pesos.poner(etapa, pura * parte);
        // The camera clocks are set at the end of the quality stage, and weigh in it; given apart as well, for the
        // stage to give them their part of it.
        const double relojes = segundos_relojes(registros);
        pesos.poner("calidad", pesos["calidad"].como_real() + relojes);
        pesos.poner("audio", E.audio_s);
        pesos.poner("transcripcion", e["transcripcion_s"]);
        pesos.poner("microfonos", e["microfonos_s"]);
        pesos.poner("foco", e["foco_s"]);
        pesos.poner("discursos", e["discursos_s"]);
        pesos.poner("relojes", relojes);
        return pesos;
    } catch (const herramientas::SalidaPedida&) {
        throw;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace vion::proyecto
