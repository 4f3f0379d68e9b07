// Which recordings get a copy at the camera clock, what the copy is called, and what each record says of it.
#include <algorithm>
#include <cmath>
#include <set>

#include "audio/soundbench/interno.h"
#include "audio/soundbench/numeros.h"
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

std::vector<std::string> preparar_copias(Valor& fichas, const fs::path& salida,
                                         const std::optional<std::set<std::string>>& voz, const Valor& todas) {
    std::vector<std::string> listos = para_reemplazar(fichas);
    const Valor& nombres = (todas.es_mapa() || todas.es_lista()) && !todas.vacio() ? todas : fichas;
    if (!fichas.es_mapa()) return listos;
    // The log names a recording as every screen does (two recorders that write one file name by their folders).
    const auto vistos = nombres_de_grabaciones(fichas);
    const auto nombre_de = [&vistos](const std::string& ruta) {
        const auto it = vistos.find(ruta);
        return it != vistos.end() ? it->second : fs::path(ruta).filename().string();
    };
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
        // The figure every screen shows for this recording: a copy at another drift would play another clock than
        // the one the clocks panel names (a line that did not close is no drift of the recording's).
        double deriva = deriva_de(ficha);
        if (deriva == 0.0) deriva = 0.0;  // no negative zero in the log line
        const Valor saltos = s.obtener("saltos");
        const bool con_saltos = saltos.es_lista() && !saltos.vacio();
        // Only what the cut can use: the seconds the cameras cover, with handles an editor may pull.
        const double dur = ficha.obtener("duracion_s").numero_o(0.0);
        std::optional<std::pair<double, double>> tramo;
        if (const Valor c = s.obtener("cubierto_s");
            !con_saltos && dur > 0.0 && c.es_lista() && c.tamano() == 2 && c[0].es_numero() && c[1].es_numero()) {
            const double a = std::max(0.0, c[0].como_real() - MANGO_COPIA_S),
                         b = std::min(dur, c[1].como_real() + MANGO_COPIA_S);
            if (b > a && (a > 0.0 || b < dur)) tramo = std::pair{a, b};
        }
        std::optional<fs::path> hecho;
        std::string motivo = FALLO_ESCRITURA;
        bool avisado = false;
        try {
            hecho = preparar_audio_corregido(ruta, salida / nombre_copia(ruta, nombres), deriva, dur,
                                             con_saltos ? saltos : Valor(), &motivo, tramo);
        } catch (const SinEspacioCopia&) {
            motivo = FALLO_SIN_ESPACIO;
            avisado = true;  // the writer's own notice is out
        }
        if (!hecho) {
            // A copy that was not made places nothing: the record says why, the review shows it and the next run
            // prepares it again.
            if (!avisado)
                _aviso("  " + nombre_de(ruta) + ": no se pudo preparar la copia al ritmo de la "
                       "cámara (" + texto_de_fallo(motivo) + "), sigo sin ella");
            ficha.poner("copia_fallo", motivo);
            ficha.borrar("audio_corregido");
            ficha.borrar("factor_copia");
            ficha.borrar("cabeza_copia_s");
            ficha.borrar("tramo_copia_s");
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
        // The copy starts with the recording's first sample, or with the first of the stretch it holds (its second
        // 0 is then that stretch's start, on the cameras' clock): each piece is put on the timeline's frames where
        // the timeline is written, by the clip it plays under.
        ficha.borrar("cabeza_copia_s");
        ficha.borrar("tramo_copia_s");
        if (tramo && !propio) {
            ficha.poner("cabeza_copia_s", herramientas::redondear(-tramo->first / (1.0 + deriva / 1e6), 9));
            ficha.poner("tramo_copia_s", Valor::lista({tramo->first, tramo->second}));
        }
        if (reemplaza)
            _aviso("  " + nombre_de(ruta) + " → " +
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
