// The outcome summary of the microphone recordings that the analysis announces and the project status shows.
#include <algorithm>
#include <cmath>

#include <sys/stat.h>

#include "audio/soundbench/interno.h"
#include "core/numeros.h"
#include "core/plataforma.h"
#include "core/proyecto.h"

namespace vion::soundbench {

namespace fs = std::filesystem;
using herramientas::Valor;

namespace {

Valor registro_de(const Valor& ficha, std::string_view clave) {
    const Valor r = ficha.obtener(clave);
    return r.es_mapa() ? r : Valor::mapa();
}

std::string texto_de(const Valor& v) { return v.es_texto() ? v.como_texto() : std::string(); }

std::optional<double> numero(const Valor& v) {
    if (!v.es_numero()) return std::nullopt;
    const double x = v.como_real();
    return std::isfinite(x) ? std::optional<double>(x) : std::nullopt;
}

}  // namespace

std::string con_miles(double x, const std::string& idioma, bool signo) {
    const auto n = static_cast<long long>(std::llround(std::abs(x)));
    std::string d = std::to_string(n), out;
    for (std::size_t i = 0; i < d.size(); ++i) {
        if (i > 0 && (d.size() - i) % 3 == 0) out += idioma == "en" ? ',' : '.';
        out += d[i];
    }
    return (x < 0 && n != 0 ? "-" : signo ? "+" : "") + out;
}

std::string texto_reloj_desviado(const std::string& nombre, double ppm, const std::string& idioma) {
    const std::string cifra = con_miles(ppm, idioma, true), tope = con_miles(MAX_DERIVA_SONIDO_PPM, idioma, false);
    if (idioma == "en")
        return nombre + "'s clock runs " + cifra + " ppm off the cameras', past the " + tope +
               " ppm a recorder's clock may drift: its clock or its sample rate is set wrong, so it was not placed. "
               "Place it by hand with \"vion enlazar-audio\".";
    return "El reloj de " + nombre + " corre " + cifra + " ppm respecto del de las cámaras, más de los " + tope +
           " ppm que puede desviarse el reloj de una grabadora: su reloj o su frecuencia de muestreo está mal, y no se "
           "colocó. Colóquelo a mano con «vion enlazar-audio».";
}

std::vector<std::pair<std::string, std::string>> quedan_con_camara(const Valor& ficha) {
    std::vector<std::pair<std::string, std::string>> out;
    if (!ficha.es_mapa()) return out;
    // Held here: a map made for a missing record lives only as long as the value that holds it.
    const Valor por_clip = registro_de(registro_de(ficha, "sincronia"), "por_clip");
    for (const auto& [clip, e] : por_clip.entradas())
        if (e.es_mapa() && e.obtener("ok") != Valor(true) && !e.obtener("pendiente").verdad())
            out.emplace_back(clip, texto_de(e.obtener("motivo")));
    return out;
}

std::vector<std::pair<std::string, std::string>> quedan_con_camara(const Valor& ficha, const ClipsDeVoz& voz) {
    auto out = quedan_con_camara(ficha);
    if (voz) std::erase_if(out, [&](const auto& x) { return !voz->count(x.first); });
    return out;
}

Valor resumen(const fs::path& d) {
    const Valor fichas = leer_soundbench(d);
    Valor sincronizados = Valor::lista(), revisar = Valor::lista();
    // The reasons a page cannot word from a code alone are said in the project's language.
    std::string idioma = "es";
    try {
        idioma = herramientas::json_leer(plataforma::leer_texto(d / proyecto::ARCHIVO)).obtener("idioma").texto_o("es");
    } catch (const std::exception&) {
    }
    const auto por_revisar = [&](const std::string& nombre, const Valor& ficha, const std::string& motivo) {
        const std::string c = codigo_revisar(ficha);
        Valor x = Valor::mapa({{"nombre", nombre}, {"c", c}, {"motivo", motivo}});
        if (c == "mic_reloj_desviado") {
            const double ppm = registro_de(ficha, "sincronia")["deriva_medida_ppm"].como_real();
            x.poner("ppm", ppm);
            x.poner("motivo", texto_reloj_desviado(nombre, ppm, idioma));
        }
        return x;
    };
    std::int64_t sin_voz = 0, soundbites = 0;
    for (const auto& [ruta, ficha] : fichas.entradas()) {
        const Valor sb = ficha.obtener("soundbites");
        if (sb.es_lista()) soundbites += static_cast<std::int64_t>(sb.tamano());
    }
    // The voice clips are read only when some clip was left with the camera's sound (they cost a read of the analysis).
    std::optional<ClipsDeVoz> voz_leida;
    const auto voz = [&]() -> const ClipsDeVoz& {
        if (!voz_leida) voz_leida = clips_de_voz(d);
        return *voz_leida;
    };
    // Two recorders that write the same file names are told apart by their folders.
    const auto nombres = nombres_de_grabaciones(fichas);
    for (const auto& [ruta, ficha] : fichas.entradas()) {
        const std::string nombre = nombres.at(ruta);
        const std::string veredicto = veredicto_de_archivo(ficha);
        const bool copia = ficha.obtener("duplicado_de").verdad();
        const auto motivo_de = [&, &ficha = ficha] {
            std::string motivo = texto_de(registro_de(ficha, "sincronia").obtener("motivo"));
            if (motivo.empty()) motivo = texto_de(registro_de(ficha, "anclaje").obtener("motivo"));
            return motivo.empty() ? std::string("sin ubicar") : motivo;
        };
        if (es_muy_corta(ficha)) {
            revisar.agregar(Valor::mapa({{"nombre", nombre}, {"c", "mic_corto"}, {"motivo", ficha.obtener("motivo")}}));
        } else if (es_ilegible(ficha)) {
            revisar.agregar(Valor::mapa({{"nombre", nombre}, {"c", "video_ilegible"}, {"motivo", ficha.obtener("motivo")}}));
        } else if (veredicto == "sin_voz") {
            ++sin_voz;
        } else if (veredicto == "al_cuadro" || veredicto == "por_clip") {
            // Synced frame-accurately only by the recording's own verdict; one that only its clips measured one by
            // one placed is a notice, as on every other screen.
            if (veredicto == "al_cuadro")
                sincronizados.agregar(nombre);
            else if (!copia)
                revisar.agregar(por_revisar(nombre, ficha, motivo_de()));
            // A clip it covers but could not be placed on keeps the camera's sound: each is named with its reason,
            // in the record's words and as codes a page says in its own language.
            if (!copia && !quedan_con_camara(ficha).empty())
                for (auto [clip, motivo] : quedan_con_camara(ficha, voz())) {
                    if (motivo.empty()) motivo = motivos_clip::SIN_MEDIR;
                    revisar.agregar(Valor::mapa({{"nombre", nombre},
                                                 {"c", "mic_plano_sin_medir"},
                                                 {"clip", fs::path(clip).filename().string()},
                                                 {"motivo", motivo},
                                                 {"fallas", fallas_de_clip(motivo)}}));
                }
        } else if (!copia) {
            revisar.agregar(por_revisar(nombre, ficha, motivo_de()));
        }
        // A duplicate with voice that was not placed is in neither list: its main recording speaks for it.
    }
    return Valor::mapa({{"medido", !fichas.vacio()},
                        {"sincronizados", sincronizados},
                        {"revisar", revisar},
                        {"sin_voz", sin_voz},
                        {"soundbites", soundbites}});
}

Valor reloj_de_aparato(const std::vector<std::pair<std::string, Valor>>& archivos) {
    std::int64_t n = 0, voz = 0, finos = 0, por_clip = 0;
    std::vector<std::pair<std::string, double>> locales;
    std::vector<double> duraciones, corr, deriva;
    for (const auto& [ruta, ficha] : archivos) {
        if (!ficha.es_mapa() || ficha.obtener("duplicado_de").verdad()) continue;
        ++n;
        const double dur = numero(ficha.obtener("duracion_s")).value_or(0.0);
        duraciones.push_back(dur);
        // The recorder writes the file's date when it stops: the date less the length is the start on its clock.
        struct stat st {};
        std::optional<double> local;
        if (::stat(ruta.c_str(), &st) == 0) {
            local = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9 - dur;
            locales.emplace_back(ruta, *local);
        }
        if (ficha.obtener("clase") != Valor(CLASE_VOZ)) continue;
        ++voz;
        const Valor sinc = registro_de(ficha, "sincronia");
        const auto epoch = numero(sinc.obtener("epoch"));
        const std::string veredicto = veredicto_de_archivo(ficha);
        if (veredicto == "por_clip") ++por_clip;
        if (veredicto != "al_cuadro" || !epoch) continue;
        ++finos;
        if (local) corr.push_back(*epoch - *local);
        deriva.push_back(deriva_de(ficha));
    }
    const bool fechas = !corr.empty() && mtimes_confiables(locales, duraciones);
    Valor out = Valor::mapa({{"archivos", n},
                             {"voz", voz},
                             {"finos", finos},
                             {"corr", fechas ? Valor(herramientas::redondear(herramientas::mediana(corr), 3)) : Valor()},
                             {"deriva_ppm", deriva.empty() ? Valor()
                                                           : Valor(herramientas::redondear(herramientas::mediana(deriva), 1))}});
    // Only when some file is: a table from before reads the same.
    if (por_clip != 0) out.poner("por_clip", por_clip);
    return out;
}

}  // namespace vion::soundbench
