// The Soundbites sequence: every key moment of the microphone recordings, end to end on one audio track.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "audio/soundbench.h"
#include "core/plataforma.h"
#include "export/sequencer/interno.h"

namespace vion::sequencer {

using herramientas::Valor;

namespace {

// A moment's second, stored as a number or as the text of a decimal number; 0 when absent.
double segundos(const Valor& sb, std::string_view clave) {
    // A missing key reads as the number 0, so it takes the numeric path at the end and not the
    // text checks.
    const Valor v = sb.obtener(clave, Valor(0));
    if (v.es_texto()) {
        std::string_view t = v.como_texto();
        constexpr std::string_view blancos = " \t\r\n\v\f";
        const std::size_t a = t.find_first_not_of(blancos);
        // std::from_chars skips no blanks and refuses a leading plus sign, so both are stripped by
        // hand first. The text " +12.5 " becomes "12.5" and reads as 12.5.
        t = a == std::string_view::npos ? std::string_view() : t.substr(a, t.find_last_not_of(blancos) - a + 1);
        if (!t.empty() && t.front() == '+') t.remove_prefix(1);
        double x = 0.0;
        const auto [fin, err] = std::from_chars(t.data(), t.data() + t.size(), x);
        // The parse must use up the whole text: "12.5s" or "12,5" stops early and throws, as does
        // a text of blanks alone. The message quotes the stored text, before trimming.
        if (t.empty() || err != std::errc() || fin != t.data() + t.size())
            throw std::invalid_argument("segundo de soundbite que no es un número: " +
                                        herramientas::repr_texto(v.como_texto()));
        return x;
    }
    return v.como_real();
}

}  // namespace

// Builds one clip item per moment and wraps them in a sequence only at the end, since the name and
// duration need the final count and length. It also fills `reg` with the files it uses, and gives
// an empty string when no moment is left.
std::string _secuencia_soundbites(const Valor& fichas, double seq_fps, std::int64_t run, RegistroAudio& reg,
                                  std::string_view idioma, const std::set<std::string>& usados) {
    const std::string rb = rate_block(seq_fps);
    std::vector<std::string> piezas;
    // `pos` is the next free frame of the timeline and `n` the number in the clip id. Both move
    // only for a moment that is kept, so dropped ones leave neither a gap on the track nor a hole
    // in the ids.
    std::int64_t pos = 0, n = 0;
    std::vector<std::string> rutas = fichas.claves();
    // Sorted paths make the clip order and ids independent of the order in which the map gives its
    // keys.
    std::sort(rutas.begin(), rutas.end());
    const auto nombres = soundbench::nombres_de_grabaciones(rutas, true);
    const std::string s22 = sangria(22);
    for (const std::string& ruta : rutas) {
        const Valor& f = fichas[ruta];
        const Valor corregido = f.obtener("audio_corregido");
        // The cut plays the corrected copy: its moments come from the copy, so one microphone is offered once.
        // Files are keyed by the platform's text of their path, as every writer of the registry keys them.
        const std::string copia =
            corregido.es_texto() && !corregido.como_texto().empty() ? plataforma::texto_de_ruta(corregido.como_texto()) : "";
        const std::string propia = plataforma::texto_de_ruta(ruta);
        // The copy stands in only if it is a different file and `usados` holds it; otherwise the
        // moments are laid from the recording itself.
        const bool en_copia = !copia.empty() && copia != propia && usados.count(copia);
        const std::string rp = en_copia ? copia : propia;
        const double dur_s = f.obtener("duracion_s").numero_o(0.0);
        const Valor soundbites = f.obtener("soundbites");
        if (!soundbites.es_lista()) continue;
        for (const Valor& sb : soundbites.elementos()) {
            const double inicio = segundos(sb, "inicio");
            const double fin = segundos(sb, "fin");
            std::int64_t ini_f = 0, dur_f = 0;
            // A copy of the stretch the cameras cover holds no moment that starts outside it: that one is laid from
            // the recording. The copy's own length is then the stretch's.
            bool de_copia = en_copia;
            double dur_archivo = dur_s;
            if (de_copia && f.obtener("tramo_copia_s").es_lista()) {
                const auto [copia_desde, copia_hasta] = soundbench::tramo_de_copia(f);
                // The stretch is half open. For one from 10 s to 40 s, a moment starting at 10 s
                // comes from the copy and one starting at 40 s from the recording.
                de_copia = inicio >= copia_desde && inicio < copia_hasta;
                if (de_copia) dur_archivo = soundbench::segundo_en_copia(f, std::min(dur_s, copia_hasta));
            }
            const std::string& archivo = de_copia ? rp : propia;
            if (de_copia) {
                // Registration comes before the limit on the out point, which reads the copy's
                // frame count back from the registry.
                _archivo_audio(reg, archivo, seq_fps, dur_archivo);
                // Moments are stored in seconds of the recording, so both ends are translated to
                // the copy's own time before they become frames.
                ini_f = s2f(soundbench::segundo_en_copia(f, inicio), seq_fps);
                // Never past the end of the copy.
                dur_f = std::min(s2f(soundbench::segundo_en_copia(f, fin), seq_fps), reg.en(archivo).frames) - ini_f;
            } else {
                ini_f = s2f(inicio, seq_fps);
                // The length is rounded on its own and not as a difference of two rounded ends. At
                // 25 fps, 1.01 s to 3.05 s gives in point 25 and length 51, so the out point is
                // 76.
                dur_f = s2f(fin - inicio, seq_fps);
            }
            // Drops moments with equal or reversed ends, those that round to no frame, and those
            // that start at or after the copy's last frame.
            if (dur_f <= 0) continue;
            ++n;
            // A recording enters the registry only here, after the length test, so one whose
            // moments are all dropped is not registered by this loop. For a copy the call repeats
            // the one above and is needed for the id.
            const std::string fid = _archivo_audio(reg, archivo, seq_fps, dur_archivo);
            const std::int64_t tf = reg.en(archivo).frames;
            const Valor que = sb.obtener("que", Valor(""));
            const std::string nombre = nombres.at(ruta) + " · " +
                                       traducir(que.es_texto() ? que.como_texto() : herramientas::str(que), idioma);
            std::string x = sangria(20) + "<clipitem id=\"sb-" + std::to_string(n) + "\">\n";
            x += s22 + "<name>" + _x(nombre) + "</name>\n";
            x += s22 + "<enabled>TRUE</enabled>\n";
            x += s22 + "<duration>" + std::to_string(tf) + "</duration>\n";
            x += s22 + rb + "\n";
            // In and out count frames of the source file, start and end frames of the timeline,
            // and both spans must have the same length. With ini_f 250, dur_f 50 and pos 100 they
            // are 250 to 300 and 100 to 150.
            x += s22 + "<in>" + std::to_string(ini_f) + "</in><out>" + std::to_string(ini_f + dur_f) + "</out>\n";
            x += s22 + "<start>" + std::to_string(pos) + "</start><end>" + std::to_string(pos + dur_f) + "</end>\n";
            x += s22 + "<file id=\"" + fid + "\"/>\n";
            x += s22 + "<sourcetrack><mediatype>audio</mediatype><trackindex>1</trackindex></sourcetrack>\n";
            x += sangria(20) + "</clipitem>";
            piezas.push_back(std::move(x));
            pos += dur_f;
        }
    }
    if (piezas.empty()) return "";
    char run_txt[32];
    // Pads the run to two digits without cutting longer ones: 3 gives "03" and 120 gives "120".
    std::snprintf(run_txt, sizeof run_txt, "%02lld", static_cast<long long>(run));
    const std::string nombre = "Soundbites " + std::string(run_txt) + " (" + std::to_string(piezas.size()) + " " +
                               traducir(piezas.size() == 1 ? "momento" : "momentos", idioma) + ")";
    std::string s = sangria(8) + "<sequence>\n";
    s += sangria(10) + "<name>" + _x(nombre) + "</name>\n";
    // The clips touch one another from frame 0, so the final `pos` is also the length of the
    // sequence.
    s += sangria(10) + "<duration>" + std::to_string(pos) + "</duration>\n";
    s += sangria(10) + rb + "\n";
    s += sangria(10) + "<in>-1</in><out>-1</out>\n";
    s += sangria(10) + "<media>\n";
    s += sangria(12) + "<audio>\n";
    s += sangria(14) + "<track>\n";
    for (const std::string& p : piezas) s += p + "\n";
    s += sangria(14) + "</track>\n";
    s += sangria(12) + "</audio>\n";
    s += sangria(10) + "</media>\n";
    s += sangria(8) + "</sequence>";
    return s;
}

}  // namespace vion::sequencer
