// The speech search (the edit-plan step's probe) and the command that answers the speech candidates.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "audio/enlaces.h"
#include "audio/soundbench.h"
#include "core/eventos.h"
#include "core/plataforma.h"
#include "core/proyecto.h"
#include "mando/mando/interno.h"
#include "plan/cutlist.h"
#include "analysis/discursos.h"
#include "analysis/rushscan.h"
#include "speech/idiomas.h"
#include "speech/voicekit.h"

namespace vion::mando {

namespace fs = std::filesystem;

namespace {

// The user's answers: video path -> decision; empty without the file or its `files`. Damaged answers are not
// taken for none (every speech would ask again): the catalogued "discursos_ilegibles", and the file untouched.
Valor decisiones(const std::string& d) {
    std::optional<Valor> doc;
    try {
        doc = proyecto::leer_registro(d, "speech_overrides.json");
    } catch (const eventos::ErrorMotor&) {
        throw eventos::ErrorMotor("discursos_ilegibles");
    }
    if (!doc) return Valor::mapa();
    const Valor files = doc->obtener("files");
    return files.es_mapa() ? files : Valor::mapa();
}

}  // namespace

eventos::ErrorMotor _salida_como_error(const herramientas::SalidaPedida& e, const std::string& quien) {
    const std::string que = e.what();
    return eventos::ErrorMotor(
        "interno",
        Valor::mapa({{"detalle", que.empty() ? quien + " terminó con el código " + std::to_string(e.codigo()) : que}}));
}

eventos::ErrorMotor _analisis_danado(const herramientas::ErrorTipo& e) {
    // The other records the plan step reads are checked, or their values of the wrong kind named, where they are
    // read; the footage analysis is read as it is used, so a value of the wrong kind in it surfaces here.
    std::fprintf(stderr, "  [Registro] footage_analysis.json dañado: %s\n", herramientas::para_registro(e.what()).c_str());
    return proyecto::registro_danado("footage_analysis.json");
}

std::optional<Valor> _candidatos(const std::string& d) {
    // A damaged list is as good as none: the search writes it again.
    const auto doc = proyecto::leer_registro_o(d, "speech_candidates.json");
    if (!doc) return std::nullopt;
    // A list its reader would refuse (another kind, a candidate that is no object) is damaged too.
    const Valor lista = doc->obtener("candidates", Valor::lista());
    if (!lista.es_lista()) return std::nullopt;
    for (const Valor& c : lista.elementos())
        if (!c.es_mapa()) return std::nullopt;
    return lista;
}

Valor _pendientes(const std::string& d) {
    const Valor decididos = decisiones(d);
    Valor r = Valor::lista();
    const auto candidatos = _candidatos(d);
    if (!candidatos) return r;
    for (const Valor& c : candidatos->elementos()) {
        const Valor vf = c.obtener("video_file");
        if (!(vf.es_texto() && decididos.contiene(vf.como_texto()))) r.agregar(c);
    }
    return r;
}

Valor _buscar_discursos(const std::string& d) {
    // The step reads its options from the list it is given, so nothing process-wide changes around the call. Its
    // warnings (the cameras whose clocks stay their own) speak the language the project's builds speak.
    const Valor p = proyecto::leer(d);
    const bool en = p.obtener("interfaz").texto_o("es") == "en";
    cutlist::main({"cutlist", d, "--speech-candidates", "--style", _estilo(), "--interfaz", en ? "en" : "es"});
    // Only now is it known that no speech was found, a recorder's words included: then the language is the reason,
    // and marking by hand the way on.
    if (const auto c = _candidatos(d); (!c || c->vacio()) &&
                                       voicekit::sin_reconocedor(proyecto::leer_registro_o(d, "transcripts.json").value_or(Valor()))) {
        // The languages the analysis was given, as it read them.
        const std::string dados = p.obtener("idioma").texto_o("");
        const auto codigos = dados.empty() ? idiomas::leer_idiomas_del_proyecto(d) : idiomas::interpretar(dados).codigos;
        std::cout << "\n" << rushscan::linea_sin_reconocedor(codigos, en ? "en" : "es", true) << std::endl;
    }
    return _pendientes(d);
}

void cmd_discursos(const Linea& args) {
    const std::string d = _proyecto(args);
    if (!_candidatos(d)) {
        _correr_largo("discursos", d, [&] {
            // The search stands on the analysis: a damaged one is named, a missing or empty one asks for one.
            if (const auto fa = proyecto::leer_registro(d, "footage_analysis.json"); !fa || fa->vacio())
                throw eventos::ErrorMotor("sin_analisis");
            try {
                _buscar_discursos(d);
            } catch (const herramientas::SalidaPedida& e) {
                throw _salida_como_error(e, "la búsqueda de discursos");
            } catch (const herramientas::ErrorTipo& e) {
                throw _analisis_danado(e);
            }
        });
    }
    const Valor decididos = decisiones(d);
    Valor leidos = discursos::leer_candidatos(d);
    // A take that runs on into a speech answered No is shown as long as its own speech.
    if (std::any_of(decididos.entradas().begin(), decididos.entradas().end(),
                    [](const auto& e) { return e.second == Valor(false); }))
        leidos = discursos::sin_lo_negado(leidos, proyecto::leer_registro_o(d, "footage_analysis.json").value_or(Valor::mapa()),
                                          proyecto::leer_registro_o(d, "transcripts.json").value_or(Valor::mapa()),
                                          decididos);
    // The microphone colours as the measurements and the cut stand now: the search wrote them before the
    // microphones were closed, and a later build may play them otherwise.
    const Valor fichas = enlaces::con_enlaces(soundbench::leer_soundbench(d), d);
    const Valor fa = fichas.vacio() ? Valor::mapa() : proyecto::leer_registro_o(d, "footage_analysis.json").value_or(Valor::mapa());
    const Valor plan = fichas.vacio() ? Valor() : proyecto::plan_valido(d);
    const Valor timeline = plan.es_mapa() ? plan.obtener("timeline") : Valor();
    std::map<std::string, std::vector<std::string>> grupos;
    Valor usados = Valor::mapa();
    if (leidos.es_lista())
        for (const Valor& c : leidos.elementos()) {
            const std::string vf = c.obtener("video_file").texto_o("");
            grupos[herramientas::json_texto(c.obtener("grupo"))].push_back(vf);
            if (const Valor u = c.obtener("usado"); u.es_lista() && u.tamano() == 2) usados.poner(vf, u);
        }
    std::map<std::string, std::string> color;
    Valor candidatos = Valor::lista();
    if (leidos.es_lista())
        for (const Valor& c : leidos.elementos()) {
            Valor r = c.copia();
            const Valor vf = c.obtener("video_file");
            r.poner("decision", vf.es_texto() ? decididos.obtener(vf.como_texto()) : Valor());
            if (!fichas.vacio() && fa.es_mapa() && vf.es_texto()) {
                const std::string g = herramientas::json_texto(c.obtener("grupo"));
                if (!color.count(g)) color[g] = discursos::_mic(grupos[g], fa, fichas, usados, timeline);
                r.poner("mic", color[g]);
                r.poner("audio_propio", discursos::_mic({vf.como_texto()}, fa, fichas, usados, timeline));
            }
            candidatos.agregar(r);
        }
    eventos::resultado({{"candidatos", candidatos}});
}

}  // namespace vion::mando
