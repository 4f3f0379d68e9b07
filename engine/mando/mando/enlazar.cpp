// Linking an audio file to clips: the whole-file search, storing and removing links as the workbench gives them,
// and the two waveforms for aligning by hand. Every check runs before the one write of the links file.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "audio/enlaces.h"
#include "audio/soundbench.h"
#include "core/eventos.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "mando/mando.h"

namespace vion::mando {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void invalido() { throw eventos::ErrorMotor("enlace_invalido"); }

// An entry's `modo`, when given, is one of the known ones: a wrong one is named as such, not as a wrong clip or file.
void modo_valido(const Valor& e) {
    if (!e.es_mapa()) return;
    const Valor modo = e.obtener("modo", Valor("auto"));
    if (!modo.es_texto() || std::find(enlaces::MODOS.begin(), enlaces::MODOS.end(), modo.como_texto()) ==
                                enlaces::MODOS.end())
        throw eventos::ErrorMotor("modo_enlace_invalido");
}

std::vector<std::string> repetidos(const Linea& args, const std::string& nombre) {
    if (const auto* v = args.campo(nombre); v && std::holds_alternative<std::vector<std::string>>(*v))
        return std::get<std::vector<std::string>>(*v);
    return {};
}

// A video the analysis knows, written exactly as its key there.
const std::string& clip_valido(const Valor& analisis, const Valor& v) {
    if (!v.es_texto() || !analisis.es_mapa() || !analisis.contiene(v.como_texto())) invalido();
    return v.como_texto();
}

bool de_audio(const fs::path& f) {
    std::string ext = f.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return std::find(soundbench::EXTENSIONES.begin(), soundbench::EXTENSIONES.end(), ext) !=
           soundbench::EXTENSIONES.end();
}

// An existing regular file (links followed) whose extension, in lower case, is one the engine reads as audio; a
// link is judged by the file it reaches, so "evil.wav" pointing at a file that is no audio is refused as that file
// named directly is.
const std::string& audio_valido(const Valor& v) {
    if (!v.es_texto()) invalido();
    const std::string& ruta = v.como_texto();
    if (!de_audio(ruta) || !de_audio(plataforma::destino_final(ruta))) invalido();
    struct stat st;
    if (ruta.empty() || ::stat(ruta.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) invalido();
    return ruta;
}

// The clip's frame length: one frame at its rate, never shorter than the default frame.
double cuadro_de(const Valor& analisis, const std::string& clip) {
    const Valor fps = analisis.obtener(clip).obtener("metadata").obtener("fps");
    if (!fps.es_numero() || !(fps.como_real() > 0)) return soundbench::CUADRO_S;
    return std::max(soundbench::CUADRO_S, 1.0 / fps.como_real());
}

Valor leer_json_de(const std::string& texto) {
    try {
        return herramientas::json_leer(texto);
    } catch (const herramientas::ErrorJson&) {
        invalido();
    }
}

void ondas(const Valor& analisis, const std::string& texto) {
    const Valor pedido = leer_json_de(texto);
    if (!pedido.es_mapa() || !pedido.contiene("clip") || !pedido.contiene("audio") || !pedido.contiene("pos_s"))
        invalido();
    const std::string clip = clip_valido(analisis, pedido["clip"]);
    const std::string audio = audio_valido(pedido["audio"]);
    const Valor p = pedido["pos_s"];
    std::optional<double> pos;
    if (p.es_numero()) pos = p.como_real();
    if (p.es_texto()) pos = herramientas::a_real(p.como_texto());
    // A position that is not a finite second cannot place a waveform.
    if (!pos || !std::isfinite(*pos)) invalido();
    eventos::emitir("resultado", enlaces::ondas(clip, audio, *pos));
}

// clip -> its stored link, a later record of a clip replacing an earlier one.
Valor por_clip(const Valor& lista) {
    Valor m = Valor::mapa();
    for (const Valor& e : lista.elementos()) m.poner(e["clip"].como_texto(), e);
    return m;
}

void buscar(const fs::path& d, const Valor& analisis, const Linea& args, const std::string& archivo) {
    const std::string audio = audio_valido(Valor(archivo));
    std::vector<std::string> clips;
    for (const auto& c : repetidos(args, "clip")) clips.push_back(clip_valido(analisis, Valor(c)));
    const Valor antes_de = por_clip(enlaces::leer(d));

    const double dur = enlaces::_duracion(audio);
    Valor filas = Valor::lista();
    for (const auto& clip : clips) {
        Valor fila = Valor::mapa({{"clip", clip}});
        fila.actualizar(enlaces::buscar(clip, audio, cuadro_de(analisis, clip)));
        filas.agregar(fila);
    }
    _sugerir_posiciones(filas, soundbench::leer_soundbench(d).obtener(audio), analisis);

    Valor nuevos = Valor::lista();
    Valor antes = Valor::lista();
    for (const Valor& f : filas.elementos()) {
        if (f.obtener("ok") != Valor(true)) continue;
        nuevos.agregar(Valor::mapa({{"clip", f["clip"]},
                                    {"audio", audio},
                                    {"pos_s", f["pos_s"]},
                                    {"modo", "auto"},
                                    {"dur_s", dur}}));
        if (const Valor* a = antes_de.buscar(f["clip"].como_texto())) antes.agregar(*a);
    }
    Valor lista = Valor::lista();
    if (nuevos.vacio())
        for (const auto& [clip, e] : antes_de.entradas()) lista.agregar(e);
    else
        lista = enlaces::poner(d, nuevos);
    eventos::emitir("resultado", Valor::mapa({{"resultados", filas}, {"antes", antes}, {"enlaces", lista}}));
}

void poner_y_quitar(const fs::path& d, const Valor& analisis, const Linea& args) {
    const std::string texto = args.texto("poner").value_or("");
    const Valor entradas = texto.empty() ? Valor::lista() : leer_json_de(texto);
    if (!entradas.es_lista()) invalido();
    for (const Valor& e : entradas.elementos()) {
        modo_valido(e);
        if (!enlaces::_valido(e)) invalido();
    }
    for (const Valor& e : entradas.elementos()) {
        clip_valido(analisis, e["clip"]);
        audio_valido(e["audio"]);
    }
    const std::vector<std::string> quitar_en_orden = repetidos(args, "quitar");
    const std::set<std::string> quitar(quitar_en_orden.begin(), quitar_en_orden.end());

    // What the front end stores back to undo: the entries' clips in entry order, then the removed ones, each once.
    const Valor antes_de = por_clip(enlaces::leer(d));
    Valor antes = Valor::lista();
    std::set<std::string> vistos;
    auto anotar = [&](const std::string& clip) {
        if (!vistos.insert(clip).second) return;
        if (const Valor* a = antes_de.buscar(clip)) antes.agregar(*a);
    };
    for (const Valor& e : entradas.elementos()) anotar(e["clip"].como_texto());
    for (const auto& c : quitar_en_orden) anotar(c);

    const Valor lista = enlaces::poner(d, entradas, quitar);
    eventos::emitir("resultado", Valor::mapa({{"antes", antes}, {"enlaces", lista}}));
}

}  // namespace

void _sugerir_posiciones(Valor& filas, const Valor& ficha, const Valor& analisis) {
    auto epoch = [&](const char* k) { return ficha.obtener(k).obtener("epoch"); };
    Valor inicio = epoch("sincronia");
    if (!inicio.verdad()) inicio = epoch("anclaje");
    if (!inicio.verdad() || !inicio.es_numero()) return;
    for (Valor& f : filas.elementos()) {
        if (f.obtener("ok") == Valor(true) || !f.obtener("sugerida").es_nulo()) continue;
        const Valor empieza = analisis.obtener(f.obtener("clip").texto_o("")).obtener("recording_start_time");
        if (!empieza.es_numero()) continue;
        f.poner("sugerida", herramientas::redondear(std::max(0.0, empieza.como_real() - inicio.como_real()), 3));
    }
}

void cmd_enlazar_audio(const Linea& args) {
    const fs::path d = _proyecto(args);
    Valor analisis = Valor::mapa();
    const fs::path registro = d / "footage_analysis.json";
    std::error_code ec;
    if (fs::exists(registro, ec)) analisis = herramientas::json_leer(plataforma::leer_texto(registro));

    if (const std::string t = args.texto("ondas").value_or(""); !t.empty()) return ondas(analisis, t);
    if (const std::string a = args.texto("archivo").value_or(""); !a.empty()) return buscar(d, analisis, args, a);
    poner_y_quitar(d, analisis, args);
}

}  // namespace vion::mando
