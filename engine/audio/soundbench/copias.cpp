// Which recordings get a copy at the camera clock, what the copy is called, and what each record says of it.
#include <algorithm>
#include <cmath>
#include <set>

#include "audio/soundbench/interno.h"
#include "audio/soundbench/numeros.h"
#include "core/plataforma.h"
#include "core/sha1.h"

namespace vion::soundbench {

namespace fs = std::filesystem;
using herramientas::Valor;

std::string nombre_copia(const std::string& ruta, const Valor& todas) {
    const std::string tallo = fs::path(ruta).stem().string();
    const std::string clave = herramientas::minusculas(tallo);
    std::size_t mismos = 0;
    auto contar = [&](const std::string& otra) {
        if (herramientas::minusculas(fs::path(otra).stem().string()) == clave) ++mismos;
    };
    if (todas.es_mapa())
        for (const auto& [otra, f] : todas.entradas()) contar(otra);
    else if (todas.es_lista())
        for (const Valor& otra : todas.elementos())
            if (otra.es_texto()) contar(otra.como_texto());
    // One folder holds every copy of a project: recorders that reuse a file name must not overwrite each other.
    if (mismos > 1) return tallo + "_" + herramientas::sha1_hex(ruta).substr(0, 6) + "_corregido.wav";
    return tallo + "_corregido.wav";
}

namespace {

// The video's frame rate of a clip (its first video stream), or nothing when it has none that reads.
std::optional<double> cadencia_de(const std::string& clip) {
    try {
        const auto r = plataforma::ejecutar(
            {herramientas::ruta("ffprobe"), "-v", "error", "-select_streams", "v:0", "-show_entries",
             "stream=avg_frame_rate", "-of", "json", "file:" + fs::absolute(clip).string()},
            60.0);
        if (r.agotado) return std::nullopt;
        const Valor v = herramientas::json_leer(r.salida);
        const Valor flujos = v.es_mapa() ? v.obtener("streams") : Valor();
        if (!flujos.es_lista() || flujos.vacio() || !flujos[0].obtener("avg_frame_rate").es_texto()) return std::nullopt;
        const std::string t = flujos[0]["avg_frame_rate"].como_texto();
        const auto barra = t.find('/');
        const double n = std::stod(t.substr(0, barra));
        const double d = barra == std::string::npos ? 1.0 : std::stod(t.substr(barra + 1));
        if (!(n > 0.0 && d > 0.0) || !std::isfinite(n / d)) return std::nullopt;
        return n / d;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The silence the copy opens with so that the first clip confirmed in it starts on a frame of the copy: a timeline
// places a piece by whole frames, so a recording whose start falls between two frames of the picture would sound
// up to half a frame off (a split recorder's second file starts wherever the take was when it split).
double cabeza_para(const Valor& ficha, double deriva) {
    Valor f = ficha.copia();
    f.poner("factor_copia", 1.0 + deriva / 1e6);
    f.borrar("cabeza_copia_s");
    Valor pos;
    try {
        pos = posiciones_en_copia(f);
    } catch (const std::exception&) {
        return 0.0;
    }
    for (const auto& [clip, p] : pos.entradas()) {
        const auto fps = cadencia_de(clip);
        if (!fps || !p.es_numero()) continue;
        const double cuadro = 1.0 / *fps, x = p.como_real();
        const double r = std::ceil(x * *fps - 1e-9) * cuadro - x;  // [0, cuadro)
        return std::min(r, cuadro - r) <= MAX_RESTO_CUADRO_S ? 0.0 : herramientas::redondear(r, 6);
    }
    return 0.0;
}

}  // namespace

std::vector<std::string> preparar_copias(Valor& fichas, const fs::path& salida,
                                         const std::optional<std::set<std::string>>& voz, const Valor& todas) {
    std::vector<std::string> listos = para_reemplazar(fichas);
    const Valor& nombres = (todas.es_mapa() || todas.es_lista()) && !todas.vacio() ? todas : fichas;
    if (!fichas.es_mapa()) return listos;
    std::set<std::string> fallidos;
    for (const auto& [ruta, ficha_compartida] : fichas.entradas()) {
        Valor ficha = ficha_compartida;  // shares the record: what is written here lands in `fichas`
        const bool reemplaza = std::find(listos.begin(), listos.end(), ruta) != listos.end();
        const Valor clips = clips_sincronizados(ficha);
        if (!reemplaza && clips.vacio()) continue;
        if (voz) {
            bool suena = false;
            for (const auto& [clip, pos] : clips.entradas()) suena |= voz->count(clip) > 0;
            if (!suena) continue;
        }
        const Valor s = ficha.obtener("sincronia").es_mapa() ? ficha.obtener("sincronia") : Valor::mapa();
        double deriva = 0.0;
        if (reemplaza) {
            if (s.obtener("deriva_ppm").es_numero()) {
                deriva = s.obtener("deriva_ppm").como_real();
            } else if (s.obtener("detalle").es_mapa()) {
                for (const auto& [cam, m] : s.obtener("detalle").entradas())
                    if (m.es_mapa() && m.obtener("deriva_ppm").es_numero()) {
                        deriva = m.obtener("deriva_ppm").como_real();
                        break;
                    }
            }
        } else {
            deriva = deriva_de(ficha);
        }
        if (deriva == 0.0) deriva = 0.0;  // no negative zero in the log line
        const Valor saltos = s.obtener("saltos");
        const double cabeza = cabeza_para(ficha, deriva);
        std::optional<fs::path> hecho;
        std::string motivo = FALLO_ESCRITURA;
        bool avisado = false;
        try {
            hecho = preparar_audio_corregido(ruta, salida / nombre_copia(ruta, nombres), deriva,
                                             ficha.obtener("duracion_s").numero_o(0.0),
                                             saltos.es_lista() && !saltos.vacio() ? saltos : Valor(), &motivo,
                                             cabeza);
        } catch (const SinEspacioCopia&) {
            motivo = FALLO_SIN_ESPACIO;
            avisado = true;  // the writer's own notice is out
        }
        if (!hecho) {
            // A copy that was not made places nothing: the record says why, the review shows it and the next run
            // prepares it again.
            if (!avisado)
                _aviso("  " + fs::path(ruta).filename().string() + ": no se pudo preparar la copia al ritmo de la "
                       "cámara (" + texto_de_fallo(motivo) + "), sigo sin ella");
            ficha.poner("copia_fallo", motivo);
            ficha.borrar("audio_corregido");
            ficha.borrar("factor_copia");
            ficha.borrar("cabeza_copia_s");
            fallidos.insert(ruta);
            continue;
        }
        ficha.borrar("copia_fallo");
        const bool propio = *hecho == fs::path(ruta);
        ficha.poner("audio_corregido", hecho->string());
        if (propio)
            ficha.borrar("factor_copia");
        else
            ficha.poner("factor_copia", 1.0 + deriva / 1e6);
        if (propio || cabeza == 0.0)
            ficha.borrar("cabeza_copia_s");
        else
            ficha.poner("cabeza_copia_s", cabeza);
        if (reemplaza)
            _aviso("  " + fs::path(ruta).filename().string() + " → " +
                   (propio ? std::string("se usa tal cual")
                           : "copia al ritmo de la cámara (" + numeros::fijo(deriva, 1, true) + " ppm)"));
    }
    std::erase_if(listos, [&](const std::string& r) { return fallidos.count(r) > 0; });
    return listos;
}

std::string texto_de_fallo(const std::string& motivo) {
    if (motivo == FALLO_SIN_ESPACIO) return "no hay espacio en el disco";
    if (motivo == FALLO_TAMANO) return "pasaría de 4 GiB, lo más que un archivo WAV admite";
    if (motivo == FALLO_CORTA) return "el archivo se lee más corto de lo que se midió";
    if (motivo == FALLO_LECTURA) return "no se pudo leer el archivo";
    return "no se pudo escribir la copia";
}

}  // namespace vion::soundbench
