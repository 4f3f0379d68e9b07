// The analyzer's clock step: metadata hours, the clock decision applied to the record, its rollback, the summary.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <system_error>

#include "analysis/relojes.h"
#include "analysis/rushscan/interno.h"
#include "analysis/rushscan/vivo_interno.h"
#include "audio/soundbench.h"
#include "core/eventos.h"

namespace vion::rushscan {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 6> CAMPOS_RELOJ = {"recording_start_time", "sync_correction_s",
                                                          "sync_method",          "sync_confianza",
                                                          "sync_precision",       "sync_corrimiento_s"};

std::string texto_de(const Valor& v) { return v.es_texto() ? v.como_texto() : herramientas::str(v); }

std::string fijo(double x, int decimales) {
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimales);
    return std::string(buf, r.ptr);
}

// "+1,234.50": sign always, thousands grouped by hand (never by locale), two decimals.
std::string con_miles(double x) {
    std::string t = fijo(x, 2);
    std::string signo = "+";
    if (!t.empty() && t[0] == '-') {
        signo = "-";
        t.erase(0, 1);
    }
    if (!std::isfinite(x)) return signo + t;
    const size_t punto = t.find('.');
    std::string entero = t.substr(0, punto), resto = punto == std::string::npos ? "" : t.substr(punto);
    std::string agrupado;
    for (size_t i = 0; i < entero.size(); ++i) {
        if (i > 0 && (entero.size() - i) % 3 == 0) agrupado += ',';
        agrupado += entero[i];
    }
    return signo + agrupado + resto;
}

}  // namespace

void _flush_json(const Valor& data, const Ruta& path) {
    // A pause writes the same records from the signal thread: one record is serialised at a time.
    auto registros = bloquear_registros();
    herramientas::OpcionesJson op;
    op.indent = 2;
    herramientas::escribir_json(path, data, op);
    tprint("  → Guardado: " + path.filename().string() + " (" + std::to_string(data.tamano()) + " entradas)",
           Impresion{.flush = true});
}

Valor _sincronizar_relojes(Valor fa, const Ruta& output_dir, const std::map<std::string, std::string>& nombres) {
    // The cameras as the user named them; an unnamed one keeps its identifier.
    auto nombre = [&](const std::string& id) {
        const auto it = nombres.find(id);
        return it == nombres.end() || it->second.empty() ? id : it->second;
    };
    // 1. Metadata hours, once per entry for good. The pause handler may save the live record: every change is
    // made under the records lock, never held across a probe or the decision.
    for (auto& [ruta, e] : fa.entradas()) {
        if (!e.es_mapa() || e.obtener("type") != Valor("video") || e.contiene("hora_meta")) continue;
        Valor hora = relojes::hora_por_metadatos(ruta);
        auto registros = bloquear_registros();
        e.poner("hora_meta", hora);
    }
    // 2. Cameras of the videos.
    std::set<std::string> camaras;
    for (const auto& [ruta, e] : fa.entradas())
        if (e.es_mapa() && e.obtener("type") == Valor("video")) camaras.insert(e.obtener("camera_id", "cam_1").texto_o("cam_1"));
    const bool varias = camaras.size() >= 2;
    if (varias)
        tprint("\n  [Sync] Sincronizando los relojes de las " + std::to_string(camaras.size()) + " cámaras…",
               Impresion{.flush = true});
    // 4. What each entry holds of the clock fields now (a few values a clip, not a map each: a card holds
    // thousands of clips).
    struct Foto {
        Valor entrada;
        std::vector<std::pair<std::size_t, Valor>> campos;  // by their place in CAMPOS_RELOJ
    };
    std::vector<Foto> foto;
    foto.reserve(fa.tamano());
    for (auto& [ruta, e] : fa.entradas()) {
        if (!e.es_mapa()) continue;
        Foto f{e, {}};
        for (std::size_t i = 0; i < CAMPOS_RELOJ.size(); ++i)
            if (const Valor* v = e.buscar(CAMPOS_RELOJ[i])) f.campos.emplace_back(i, *v);
        foto.push_back(std::move(f));
    }
    Valor resultado;
    std::int64_t cambiadas = 0;
    try {
        const Valor usuario = relojes::leer_usuario(output_dir);
        const Valor elegida = usuario.obtener("elegida");
        const Valor manual = usuario.obtener("manual");
        std::vector<std::string> viejas;
        if (manual.es_mapa())
            for (const auto& k : manual.claves())
                if (!camaras.count(k)) viejas.push_back(k);
        std::sort(viejas.begin(), viejas.end());
        if (!viejas.empty()) {
            std::string lista;
            for (const auto& v : viejas) lista += (lista.empty() ? "" : ", ") + nombre(v);
            tprint("  [Sync] Se ignoran las correcciones a mano de cámaras que ya no están: " + lista,
                   Impresion{.flush = true});
        }
        if (elegida.verdad() && !camaras.count(texto_de(elegida)))
            tprint("  [Sync] La cámara de hora elegida ya no está (" + nombre(texto_de(elegida)) + "): se elige sola",
                   Impresion{.flush = true});
        auto [huella, guardar] = relojes::huellas(output_dir);
        const Valor previo = relojes::leer_resultado(output_dir);
        const bool en_calidad = eventos::_etapa() == std::optional<std::string>("calidad");
        double lleno = 0.0;
        std::int64_t ultimo_total = 0;
        resultado = relojes::sincronizar_camaras(
            fa, elegida, manual, previo, huella, {}, sync::modulo(), {},
            [en_calidad, &lleno, &ultimo_total](double f, std::int64_t hechos, std::int64_t total) {
                lleno = std::max(lleno, f), ultimo_total = total;
                if (en_calidad) eventos::progreso_por(f, hechos, total, "videos");
            });
        // Clocks with nothing to measure (or taken from before) still fill their share of the bar here, not
        // at the next stage's first line.
        if (en_calidad && lleno < 1.0) {
            const std::int64_t total = std::max<std::int64_t>(ultimo_total, 1);
            eventos::progreso_por(1.0, total, total, "videos");
        }
        guardar();
        {
            auto registros = bloquear_registros();
            cambiadas = relojes::aplicar_relojes(fa, resultado);
            // A recorder the last microphone measurement placed to the frame against two cameras places them to
            // each other as well; its positions in the recording do not depend on the clocks.
            const Valor conocidos = relojes::por_grabadoras(resultado, soundbench::leer_soundbench(output_dir), fa);
            if (!(conocidos == resultado)) {
                resultado = conocidos;
                cambiadas = std::max(cambiadas, relojes::aplicar_relojes(fa, resultado));
            }
        }
        relojes::guardar_resultado(output_dir, resultado);
    } catch (const herramientas::SalidaPedida&) {
        throw;
    } catch (const std::exception& e) {
        detail::depurar(std::string("sincronía: ") + e.what());
        {
            auto registros = bloquear_registros();
            for (auto& f : foto) {
                for (auto k : CAMPOS_RELOJ) f.entrada.borrar(k);
                for (const auto& [i, v] : f.campos) f.entrada.poner(CAMPOS_RELOJ[i], v);
            }
        }
        tprint(std::string("      No se pudieron sincronizar los relojes (") + e.what() + "); quedan como estaban");
        return Valor();
    }
    _flush_json(fa, output_dir / "footage_analysis.json");
    std::error_code ec;
    if (cambiadas > 0 && fs::exists(output_dir / ARCHIVO_MESA, ec)) {
        try {
            // From the record just written, not a second copy of it read back beside this one.
            detail::publicar_mesa(output_dir, &fa);
        } catch (const herramientas::SalidaPedida&) {
            throw;
        } catch (const std::exception& e) {
            detail::depurar(std::string("mesa: ") + e.what());
        }
    }
    if (varias) {
        const std::string hora = texto_de(resultado.obtener("camara_hora"));
        tprint("      cámara de hora: " + nombre(hora) + " (por " + texto_de(resultado.obtener("motivo")) + ")");
        const Valor cams = resultado.obtener("camaras");
        std::vector<std::string> ids = cams.claves();
        std::sort(ids.begin(), ids.end());
        for (const auto& id : ids) {
            if (id == hora) continue;
            const Valor c = cams[id];
            std::string linea = "      " + nombre(id) + ": " + texto_de(c.obtener("metodo")) + " " +
                                con_miles(c.obtener("corr").numero_o(0.0)) + "s · confianza " +
                                fijo(c.obtener("confianza").numero_o(0.0), 2);
            if (c.obtener("secuencia").verdad()) linea += " · por número de clip";
            if (c.obtener("revisar").verdad()) linea += " · revisar";
            const Valor detalle = c.obtener("detalle");
            if (detalle.verdad()) linea += " (" + texto_de(detalle) + ")";
            tprint(linea);
        }
    }
    return resultado;
}

}  // namespace vion::rushscan
