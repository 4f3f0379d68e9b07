// The module's command line: the Premiere XML of an edit plan that already exists, without building it again.
#include <charconv>
#include <iostream>
#include <system_error>

#include "analysis/medios.h"
#include "audio/enlaces.h"
#include "audio/soundbench.h"
#include "core/config.h"
#include "core/plataforma.h"
#include "core/proyecto.h"
#include "export/sequencer.h"

namespace vion::sequencer {

namespace fs = std::filesystem;
using herramientas::Valor;

namespace {

// The table is built once, on the first call, and handed out by reference. Option names lose their
// leading dashes and turn inner dashes into underscores when read back: main asks for "edit_plan"
// to get --edit-plan.
const herramientas::LineaDeOrdenes& linea() {
    using herramientas::Argumento;
    using herramientas::ClaseArgumento;
    static const herramientas::LineaDeOrdenes l{
        "",
        "",
        {
            Argumento{"footage_folder", ClaseArgumento::posicional_opcional,
                      "Footage folder (looks for edit_plan.json inside)", "", ""},
            Argumento{"--edit-plan", ClaseArgumento::valor, "Direct path to edit_plan.json", "", ""},
            Argumento{"--output", ClaseArgumento::valor, "Output .xml path", "", ""},
            Argumento{"--sequence", ClaseArgumento::valor,
                      "Sequence preset (1-5) or WxH e.g. 1920x1080 — skips interactive prompt", "", ""},
        },
        ""};
    return l;
}

// An option's value, or nothing when it is absent or empty.
std::optional<std::string> opcion(const Valor& args, std::string_view clave) {
    const Valor v = args.obtener(clave);
    if (!v.es_texto() || v.como_texto().empty()) return std::nullopt;
    return v.como_texto();
}

// Python's int() of a piece of the size: blanks around, an optional sign, decimal digits.
std::optional<std::int64_t> entero(std::string_view t) {
    constexpr std::string_view blancos = " \t\r\n\v\f";
    const std::size_t a = t.find_first_not_of(blancos);
    if (a == std::string_view::npos) return std::nullopt;
    // At least one non-blank character exists here, so find_last_not_of cannot return npos and the
    // length is at least 1.
    t = t.substr(a, t.find_last_not_of(blancos) - a + 1);
    const bool mas = t.front() == '+';
    // std::from_chars accepts a leading minus but not a plus, so the plus is taken off by hand.
    // The next line then refuses a lone "+", "++5" and "+-5", which would otherwise pass as a bare
    // sign or a second one.
    if (mas) t.remove_prefix(1);
    if (t.empty() || t.front() == '+' || (mas && t.front() == '-')) return std::nullopt;
    std::int64_t n = 0;
    const auto [fin, err] = std::from_chars(t.data(), t.data() + t.size(), n);
    // The whole piece must be consumed: "1080p" stops at the p and is refused, and a number too
    // large for 64 bits comes back as an error code rather than a wrapped value.
    if (err != std::errc() || fin != t.data() + t.size()) return std::nullopt;
    return n;
}

// A preset key, or a size "WxH" (any case; pieces after the second ignored).
std::optional<std::pair<std::int64_t, std::int64_t>> tamano_de(const std::string& valor) {
    // Preset keys are tried first, so the size syntax is parsed just for values that name no
    // preset.
    if (const PresetSecuencia* p = preset_secuencia(valor)) return std::pair{p->ancho, p->alto};
    std::string bajo = valor;
    for (char& c : bajo)
        if (c == 'X') c = 'x';
    if (bajo.find('x') == std::string::npos) return std::nullopt;
    const std::size_t x = bajo.find('x');
    // With "1920x1080x2", x is 4 and y is 9, so the pieces read are "1920" and "1080". Without a
    // second x, the height runs to the end of the text. An empty piece, as in "x1080", makes
    // entero fail and the whole value invalid.
    const std::size_t y = bajo.find('x', x + 1);
    const auto w = entero(std::string_view(bajo).substr(0, x));
    const auto h = entero(std::string_view(bajo).substr(x + 1, y == std::string::npos ? std::string::npos : y - x - 1));
    if (!w || !h) return std::nullopt;
    return std::pair{*w, *h};
}

}  // namespace

// Returns 0 once the XML call has finished and 1 after a reported failure. The plan is located,
// read and checked before the sequence size is settled, so nobody is prompted for a size when the
// plan cannot be used.
int main(const std::vector<std::string>& argv, std::istream& entrada) {
    const Valor args = herramientas::leer_argumentos(linea(), argv);
    // Prints to standard output and yields the exit code, so a failing step can report and leave
    // in one return statement.
    auto fallo = [](const std::string& linea_error) {
        std::cout << linea_error << std::endl;
        return 1;
    };

    fs::path plan_path;
    if (const auto ep = opcion(args, "edit_plan")) {
        // --edit-plan wins when both it and the footage folder are given.
        plan_path = proyecto::absoluta(*ep);
    } else if (const auto ff = opcion(args, "footage_folder")) {
        plan_path = fs::path(proyecto::absoluta(*ff)) / "Vionworks" / "edit_plan.json";
    } else {
        return fallo("ERROR: give the footage folder or --edit-plan with the path of edit_plan.json");
    }
    std::error_code ec;
    // The error_code overload does not throw for a path that cannot be queried; such a path is
    // reported as not found.
    if (!fs::exists(plan_path, ec)) return fallo("ERROR: edit_plan.json not found at " + plan_path.string());
    // The folder holding the plan, not the footage folder, is the base for the audio data, the
    // media lookups and the default output. For footage in /a it is /a/Vionworks.
    const fs::path carpeta = plan_path.parent_path().empty() ? fs::path(".") : plan_path.parent_path();

    Valor plan;
    try {
        plan = herramientas::json_leer(plataforma::leer_texto(plan_path));
    } catch (const std::exception& e) {
        return fallo("ERROR: " + plan_path.string() + ": " + e.what());
    }
    if (!plan.es_mapa()) return fallo("ERROR: " + plan_path.string() + " does not hold a JSON object");
    // A missing key becomes an empty list, so it gets the same "empty" message as a timeline with
    // no entries. The type test comes second and catches non-empty values that are not lists.
    const Valor timeline = plan.obtener("timeline", Valor::lista());
    if (!timeline.verdad()) return fallo("ERROR: timeline is empty in edit_plan.json — run cutlist first");
    if (!timeline.es_lista()) return fallo("ERROR: timeline in edit_plan.json is not a list");
    // Only the discards left out of the cut: a slice the joiner fused into a shot stays in the log.
    const Valor discard_log = proyecto::descartes_listados(plan);

    std::pair<std::int64_t, std::int64_t> tamano;
    if (const auto seq = opcion(args, "sequence")) {
        const auto t = tamano_de(*seq);
        if (!t) return fallo("ERROR: invalid --sequence value '" + *seq + "'. Use 1-5 or WxH (e.g. 1920x1080)");
        tamano = *t;
    } else {
        tamano = select_sequence_preset(entrada, std::cout);
    }

    Valor fichas_audio = Valor::mapa();
    std::map<std::int64_t, Valor> reemplazos;
    // Microphone audio is optional: an exception here prints a notice and the export goes on. The
    // two assignments run in turn, so if the second throws, fichas_audio keeps its content while
    // reemplazos stays empty.
    try {
        fichas_audio = enlaces::con_enlaces(soundbench::leer_soundbench(carpeta), carpeta);
        reemplazos = soundbench::reemplazos_de_audio(timeline, fichas_audio, soundbench::voz_sin_musica(carpeta));
    } catch (const std::exception& e) {
        std::cout << "  [XML] sin audio de micrófonos (" << e.what() << ")" << std::endl;
    }

    try {
        OpcionesXml o;
        o.seq_w = tamano.first;
        o.seq_h = tamano.second;
        o.rejected_clips = discard_log;
        o.reemplazos = reemplazos;
        o.soundbench = fichas_audio;
        o.carpeta_al_cuadro = carpeta / soundbench::CARPETA_SALIDA / soundbench::CARPETA_AL_CUADRO;
        const Valor run = plan.obtener("run", Valor(1));
        // An explicit null counts as run 1, just like an absent key.
        o.run = run.es_nulo() ? 1 : run.como_entero();
        // With the switch off, con_audio is not assigned here. The code that lays camera sound
        // treats an unset value as "no filter": pieces are laid enabled, whatever their file.
        if (config::INTERRUPTOR_AUDIO_CAMARA) o.con_audio = medios::con_audio(carpeta);
        // The set drops repeats, since one file may supply many shots; entries without a text
        // video_file are passed over.
        std::set<std::string> videos;
        for (const Valor& c : timeline.elementos())
            if (const Valor vf = c.obtener("video_file"); vf.es_texto()) videos.insert(vf.como_texto());
        o.sin_audio = medios::sin_audio(carpeta, videos);
        o.orden_camaras = orden_del_proyecto(carpeta);
        const auto salida = opcion(args, "output");
        build_xml(timeline, salida ? fs::path(*salida) : carpeta / "timeline.xml", o);
    } catch (const std::exception& e) {
        return fallo(std::string("ERROR: ") + e.what());
    }
    return 0;
}

}  // namespace vion::sequencer
