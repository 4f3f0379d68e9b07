// The speech rule and the speech gate's signals: which scene is a speech, which files are a photographer directing
// people, which have applause, the event language and which files are speeches without asking.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "analysis/cheerdetect.h"
#include "core/config.h"
#include "plan/cutlist.h"
#include "speech/splicer.h"
#include "speech/voicekit.h"

namespace vion::cutlist {

namespace {

// A number from a record: absent or null is the default, anything else must be a number.
double numero(const Valor& r, std::string_view k, double defecto) {
    const Valor* v = r.buscar(k);
    return (v == nullptr || v->es_nulo()) ? defecto : v->como_real();
}

std::string texto_de(const Valor& seg) {
    const Valor* t = seg.buscar("text");
    return (t == nullptr || t->es_nulo()) ? std::string() : t->como_texto();
}

const Valor& segmentos(const Valor& tr, const Valor& vacia) {
    const Valor* s = tr.es_mapa() ? tr.buscar("segments") : nullptr;
    return (s == nullptr || s->es_nulo()) ? vacia : *s;
}

void linea(const std::string& texto) {
    const std::string l = herramientas::para_registro(texto) + "\n";
    std::fwrite(l.data(), 1, l.size(), stderr);
}

// The words of a transcript's segments, in lower case and without the punctuation at their ends.
std::vector<std::string> palabras_de(const Valor& tr) {
    std::vector<std::string> out;
    const Valor segs = tr.es_mapa() ? tr.obtener("segments") : Valor();
    if (!segs.es_lista()) return out;
    for (const Valor& s : segs.elementos()) {
        if (!s.es_mapa() || !s.obtener("text").es_texto()) continue;
        for (std::string w : voicekit::palabras(herramientas::minusculas(s["text"].como_texto()))) {
            const auto signo = [](char ch) { return std::ispunct(static_cast<unsigned char>(ch)) != 0; };
            while (!w.empty() && signo(w.back())) w.pop_back();
            const auto i = std::find_if_not(w.begin(), w.end(), signo);
            w.erase(w.begin(), i);
            if (!w.empty()) out.push_back(std::move(w));
        }
    }
    return out;
}

// How many of `oidas` `propias` also holds in the same order (the longest common subsequence).
std::size_t en_orden(const std::vector<std::string>& propias, const std::vector<std::string>& oidas) {
    std::vector<std::size_t> fila(oidas.size() + 1, 0);
    for (const std::string& p : propias) {
        std::size_t diagonal = 0;
        for (std::size_t j = 1; j <= oidas.size(); ++j) {
            const std::size_t arriba = fila[j];
            fila[j] = p == oidas[j - 1] ? diagonal + 1 : std::max(fila[j], fila[j - 1]);
            diagonal = arriba;
        }
    }
    return fila.back();
}

}  // namespace

std::string get_transcript_for_time(const Valor& transcript_data, double start_sec, double end_sec) {
    const Valor vacia = Valor::lista();
    std::string out;
    bool primero = true;
    for (const Valor& s : segmentos(transcript_data, vacia).elementos()) {
        if (!(numero(s, "start", 0.0) < end_sec && numero(s, "end", 0.0) > start_sec)) continue;
        if (!primero) out += ' ';
        out += texto_de(s);
        primero = false;
    }
    return out;
}

std::string _txt(const std::string& vf, const std::string& texto) {
    auto it = splicer::TEXTO.find(vf);
    return (it != splicer::TEXTO.end() && !it->second.empty()) ? it->second : texto;
}

bool _is_speech_scene(const Valor& scene, std::string_view transcript_text, std::optional<double> voice_s,
                      const std::optional<std::string>& con_mic) {
    const auto& sp_cfg = config::SPEAKER;
    if (voicekit::is_hebrew_text(transcript_text)) return true;
    const bool mic = con_mic.has_value();
    const std::string_view texto_mic = mic ? std::string_view(*con_mic) : std::string_view();
    const auto wc = std::max(voicekit::contar_palabras(transcript_text), voicekit::contar_palabras(texto_mic));
    if (wc < static_cast<std::size_t>(sp_cfg.min_words)) return false;
    if (voice_s && *voice_s < sp_cfg.voice_min_seconds && !mic) return false;
    const Valor* sp = scene.buscar("speaker_presence");
    const bool medida = sp != nullptr && !sp->es_nulo();
    if (!medida && mic) return true;
    const double duracion = numero(scene, "duration", 0.0);
    if (medida) {
        const double p = sp->como_real();
        if (p >= sp_cfg.min_presence) return true;
        return p >= sp_cfg.sustained_min_presence && wc >= static_cast<std::size_t>(sp_cfg.sustained_min_words) &&
               duracion >= sp_cfg.sustained_min_duration;
    }
    // Not measured: the fixed rule on the scene's own measures.
    const Valor* tipo = scene.buscar("scene_type");
    const std::string t = (tipo == nullptr || tipo->es_nulo()) ? std::string() : tipo->como_texto();
    return duracion >= 15 && numero(scene, "motion_score", 99.0) < 20 && numero(scene, "face_count", 0.0) >= 1 &&
           t != "dance" && t != "detail";
}

std::optional<std::string> _dominant_language(const Valor& transcripts) {
    std::vector<std::pair<std::string, int>> cuentas;  // in first-counted order
    if (!transcripts.es_mapa()) return std::nullopt;
    for (const auto& [vf, tr] : transcripts.entradas()) {
        if (!tr.es_mapa()) continue;
        const Valor segs = tr.obtener("segments");
        const Valor lang = tr.obtener("language");
        if (!segs.verdad() || !lang.es_texto() || lang.vacio()) continue;
        const std::string& l = lang.como_texto();
        auto it = std::find_if(cuentas.begin(), cuentas.end(), [&](const auto& c) { return c.first == l; });
        if (it == cuentas.end())
            cuentas.emplace_back(l, 1);
        else
            ++it->second;
    }
    if (cuentas.empty()) return std::nullopt;
    const auto* mejor = &cuentas.front();
    for (const auto& c : cuentas)
        if (c.second > mejor->second) mejor = &c;
    return mejor->first;
}

bool _habla_operativa(const Valor& tr_dado, bool aplausos) {
    const Valor tr = tr_dado.verdad() ? tr_dado : Valor::mapa();
    const auto run = voicekit::longest_run(tr);
    if (!run) return false;
    const Valor vacia = Valor::lista();
    std::vector<std::string> textos;
    for (const Valor& s : segmentos(tr, vacia).elementos())
        if (numero(s, "start", 0.0) < run->second && numero(s, "end", 0.0) > run->first) textos.push_back(texto_de(s));
    std::string unido;
    for (std::size_t i = 0; i < textos.size(); ++i) {
        if (i) unido += ' ';
        unido += textos[i];
    }
    const std::string texto = herramientas::minusculas(unido);
    const auto palabras = voicekit::contar_palabras(texto);
    if (aplausos || palabras == 0 || voicekit::is_hebrew_text(texto)) return false;
    std::size_t preguntas = 0;
    for (const auto& t : textos)
        if (t.find('?') != std::string::npos) ++preguntas;
    const double cuota = static_cast<double>(preguntas) / static_cast<double>(textos.size());
    int ordenes = 0;
    for (auto frase : _ORDENES_FOTOGRAFO) ordenes += voicekit::ocurrencias(texto, frase);
    const auto& sp = config::SPEAKER;
    return cuota >= sp.operativa_min_preguntas ||
           100.0 * ordenes / static_cast<double>(palabras) >= sp.operativa_min_ordenes_100;
}

Textos _operativos(const Valor& transcripts, const Textos& confirmed, const Textos& aplausos) {
    Textos out;
    if (!transcripts.es_mapa()) return out;
    for (const auto& [vf, tr] : transcripts.entradas())
        if (!confirmed.contains(vf) && _habla_operativa(tr, aplausos.contains(vf))) out.insert(vf);
    return out;
}

Textos _con_aplausos(const std::filesystem::path& data_folder) {
    std::optional<Valor> cache;
    try {
        cache = herramientas::leer_json(data_folder / cheerdetect::CACHE_FILE);
    } catch (const std::system_error&) {
        cache.reset();
    }
    if (!cache) {
        linea("  [SpeechGate] sin caché de reacciones: la protección por aplausos de la voz operativa no actúa");
        return {};
    }
    if (!(cache->obtener("version") == Valor(config::AUDIO.version))) {
        linea("  [SpeechGate] caché de reacciones de otra versión: la protección por aplausos de la voz operativa no "
              "actúa");
        return {};
    }
    Textos out;
    const Valor files = cache->obtener("files");
    if (!files.es_mapa()) return out;
    for (const auto& [vf, r] : files.entradas()) {
        const Valor eventos = r.obtener("events");
        if (!eventos.es_lista()) continue;
        for (const Valor& e : eventos.elementos())
            if (e.obtener("kind") == Valor("aplauso")) {
                out.insert(vf);
                break;
            }
    }
    return out;
}

bool _speech_strong(const Valor& transcripts, const std::string& video_file,
                    const std::optional<std::string>& dominant_lang) {
    Valor tr;
    auto cadena = splicer::TR.find(video_file);
    if (cadena != splicer::TR.end() && cadena->second.verdad())
        tr = cadena->second;
    else
        tr = transcripts.obtener(video_file);
    if (!tr.verdad()) tr = Valor::mapa();

    const Valor vacia = Valor::lista();
    const Valor& segs = segmentos(tr, vacia);
    std::string todo;
    std::size_t wc = 0;
    bool primero = true;
    for (const Valor& s : segs.elementos()) {
        const std::string t = texto_de(s);
        if (!primero) todo += ' ';
        todo += t;
        primero = false;
        wc += voicekit::contar_palabras(t);
    }
    if (voicekit::is_hebrew_text(todo)) return true;
    const auto& e = estado();
    if (e.con_mic.contains(video_file)) return true;
    if (_habla_operativa(tr, e.aplausos.contains(video_file))) return false;
    const auto& sp = config::SPEAKER;
    const double voz = voicekit::voice_seconds_in_range(tr);
    if (voz < sp.voice_strong_seconds) return false;
    if (static_cast<double>(wc) / voz < sp.voice_min_words_per_sec) return false;
    const Valor lang = tr.obtener("language");
    if (dominant_lang && !dominant_lang->empty() && lang.es_texto() && !lang.vacio() &&
        lang.como_texto() != *dominant_lang)
        return false;
    return true;
}

bool _sin_sus_palabras(const Valor& propia, const Valor& oida) {
    const std::vector<std::string> oidas = palabras_de(oida);
    if (oidas.size() < static_cast<std::size_t>(config::SPEAKER.min_words)) return false;
    return 2 * en_orden(palabras_de(propia), oidas) < oidas.size();
}

}  // namespace vion::cutlist
