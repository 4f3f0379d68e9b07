// The first steps of a build: settings and per-run caches, the speech gate, the scene pool with its pre-merges,
// the stable-segment expansion with the candidate counts, and the section targets with the run thresholds.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "analysis/contexto.h"
#include "analysis/curvas.h"
#include "analysis/rushscan.h"
#include "analysis/shotsense.h"
#include "analysis/trimming.h"
#include "audio/soundbench.h"
#include "core/ajustes.h"
#include "core/config.h"
#include "core/eventos.h"
#include "core/herramientas.h"
#include "core/proyecto.h"
#include "plan/cutlist/corrida.h"
#include "plan/cutlist/interno.h"
#include "speech/splicer.h"
#include "speech/voicekit.h"

namespace vion::cutlist {

namespace fs = std::filesystem;

namespace {

void linea(const std::string& texto) { rushscan::tprint(texto); }

std::string num(std::int64_t n) { return std::to_string(n); }
std::string num(std::size_t n) { return std::to_string(n); }

// Formats for log lines only. "%.*f" takes the number of decimals as an argument, so fijo(2.456,
// 2) gives "2.46". snprintf cuts the text at the buffer's size rather than writing past it.
std::string fijo(double x, int decimales) {
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", decimales, x);
    return b;
}

// The file name (last path component) and the stem (without its last extension).
std::string nombre_de(const std::string& ruta) { return fs::path(ruta).filename().string(); }
std::string stem_de(const std::string& ruta) { return fs::path(ruta).stem().string(); }

// A record's map under `clave`, or an empty one when absent or not a map.
Valor mapa_o_vacio(const Valor& r, std::string_view clave) {
    // Asking for a missing or wrongly typed block gives an empty map, so the callers can chain
    // their own defaults without testing the shape first.
    const Valor* v = r.buscar(clave);
    return v && v->es_mapa() ? *v : Valor::mapa();
}
Valor escenas_de(const Valor& entrada) {
    // An entry without a scene list counts as an entry with zero scenes. The loops over the result
    // then do nothing instead of failing.
    const Valor* v = entrada.buscar("scenes");
    return v && v->es_lista() ? *v : Valor::lista();
}

// Python's float() of a style value: numbers and booleans, or a text that reads as a number.
double real_python(const Valor& v, std::string_view que) {
    // Text is tried only after the plain numeric types. Whatever is left, null included, raises
    // with the setting's name in the message, so the user can tell which preference to correct.
    if (v.es_numero() || v.es_bool()) return v.como_real();
    if (v.es_texto())
        if (auto x = herramientas::a_real(v.como_texto())) return *x;
    throw std::invalid_argument(std::string(que) + " no es un número: " + herramientas::repr(v));
}

// Python's int() of a rotation override.
std::int64_t rotacion_de(const Valor& v, const std::string& stem) {
    // Reached only when an override exists for this stem. A value that cannot be read as a number
    // raises instead of falling back to the file's own rotation, and the message names the stem.
    if (v.es_numero() || v.es_bool()) return v.como_entero();
    if (v.es_texto()) return config::entero_python(v.como_texto());
    throw std::invalid_argument("rotación de " + stem + " no es un número: " + herramientas::repr(v));
}

// Counts the starts of words: a non-blank byte adds one only when the byte before it was blank or
// there was none. " hola  mundo " gives 2, and an empty or all-blank text gives 0.
std::size_t palabras(std::string_view s) {
    std::size_t n = 0;
    bool dentro = false;
    // The bytes are taken as unsigned because isspace is undefined for negative values, which
    // accented letters in UTF-8 would produce where char is signed.
    for (unsigned char c : s) {
        const bool blanco = std::isspace(c) != 0;
        if (!blanco && !dentro) ++n;
        dentro = !blanco;
    }
    return n;
}

// Returns a reference into `transcripts` or to `vacio` itself, so both must outlive the result.
// Pass a named empty record, not a temporary.
const Valor& transcript_de(const Valor& transcripts, const std::string& vf, const Valor& vacio) {
    const Valor* t = transcripts.buscar(vf);
    return t ? *t : vacio;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Small rules handed to other operations
// ---------------------------------------------------------------------------------------------------------------

bool toma_entera_ok(const std::string& video_file, double start, double end) {
    // paso_pool hands this to _tomas_cortas_enteras as its test of a take, so the signature has to
    // stay the one that function calls.
    return _ventana_toma(video_file, start, end);
}

// The probe that paso_metas gives to the camera grouping. It fixes the minimum person measure from
// the configuration, and the optional result lets a measurement come back with no answer, which is
// different from "nobody".
std::optional<bool> _sonda_persona(const std::string& video_file, double start, double end) {
    return shotsense::persona_medida(video_file, start, end, config::CLIPINT.level1_rescue_min_person);
}

// Sorts by the group's name alone and leaves the source out, so under a stable sort lines with
// equal names keep their incoming order.
std::string _clave_camara(const std::pair<std::string, std::string>& grupo_fuente) { return grupo_fuente.first; }

std::vector<std::string> orden_narrativo(const Valor& style_prefs) {
    // An absent or empty preference is settled before the type check below, so it selects the
    // built-in order. Only a value that holds something and is not text raises.
    const Valor raw = style_prefs.obtener("narrative_order", "");
    std::vector<std::string> orden;
    if (!raw.verdad()) {
        for (auto s : EVENT_NARRATIVE_ORDER) orden.emplace_back(s);
        return orden;
    }
    if (!raw.es_texto())
        throw std::invalid_argument(std::string("narrative_order debe ser un texto, no ") + raw.nombre_tipo());
    const std::string& texto = raw.como_texto();
    std::size_t i = 0;
    // Runs once per piece, which is one more time than there are commas. A text without a comma is
    // therefore handled as a single piece and leaves through the break.
    while (true) {
        const std::size_t j = texto.find(',', i);
        std::string pieza = texto.substr(i, j == std::string::npos ? std::string::npos : j - i);
        const auto blanco = [](unsigned char c) { return std::isspace(c) != 0; };
        while (!pieza.empty() && blanco(pieza.back())) pieza.pop_back();
        // The end is already trimmed, so k stops at the first visible character or at the length.
        // " Uno " becomes "uno": trimming and lower-casing have to come before the alias table and
        // the duplicate test, which compare exact text.
        std::size_t k = 0;
        while (k < pieza.size() && blanco(pieza[k])) ++k;
        pieza = herramientas::minusculas(pieza.substr(k));
        // The table is matched against the typed piece, not against the name being built, so one
        // alias is never translated twice. A piece that is not in the table keeps its own
        // lower-cased name.
        std::string interno = pieza;
        for (const auto& [de, a] : SECTION_NAME_MAP)
            if (de == pieza) interno = std::string(a);
        // Tested after the translation, so two aliases of one section collapse into one entry. The
        // first position wins: "a, b, a" gives a, b.
        if (std::find(orden.begin(), orden.end(), interno) == orden.end()) orden.push_back(interno);
        if (j == std::string::npos) break;
        i = j + 1;
    }
    return orden;
}

Valor metas_de_secciones(double total_s) {
    // All sections stretch by the same ratio. With total_s at twice TOTAL_TARGET_DURATION, a
    // section of 30 s gets 60 s. Each target is rounded on its own, so their sum can differ a
    // little from total_s.
    const double escala = total_s / TOTAL_TARGET_DURATION;
    Valor metas = Valor::mapa();
    for (const auto& [sec, s] : TARGET_SECTION_DURATIONS) metas.poner(sec, herramientas::redondear(s * escala));
    return metas;
}

// ---------------------------------------------------------------------------------------------------------------
// Steps 1 to 9: settings and per-run caches
// ---------------------------------------------------------------------------------------------------------------

void paso_ajustes(Corrida& c) {
    // A reference, not a copy: the neutralised sections written further down have to land in the
    // run's own analysis, which the later steps read. All shape checks come before the first
    // change to the run, so a damaged record stops the step with the run still as it was.
    Valor& fa = c.footage_analysis;
    // Records of the wrong shape are those records' damage, named.
    auto danado = [](const char* archivo, const std::string& que) {
        // The detail goes to standard error, while the returned exception is built from the file
        // name alone. The lambda only builds it; each call site does the throwing.
        std::fprintf(stderr, "  [Registro] %s dañado: %s\n", archivo, herramientas::para_registro(que).c_str());
        return proyecto::registro_danado(archivo);
    };
    // The outer shape has to be checked before the entries are walked, and each entry's shape
    // before its figures.
    if (!fa.es_mapa()) throw danado("footage_analysis.json", std::string("no es un objeto sino ") + fa.nombre_tipo());
    for (const auto& [vf, e] : fa.entradas()) {
        if (!e.es_mapa())
            throw danado("footage_analysis.json", "la entrada de " + vf + " no es un objeto sino " + e.nombre_tipo());
        // Stops impossible figures here, before durations, motion scores and thresholds are
        // computed from them in the later steps.
        if (!herramientas::cifras_sanas(e)) throw danado("footage_analysis.json", "la entrada de " + vf + " tiene cifras imposibles");
    }
    if (!c.transcripts.es_mapa())
        throw danado("transcripts.json", std::string("no es un objeto sino ") + c.transcripts.nombre_tipo());
    for (const auto& [vf, t] : c.transcripts.entradas()) {
        if (!t.es_mapa())
            throw danado("transcripts.json", "la transcripción de " + vf + " no es un objeto sino " + t.nombre_tipo());
        // `clave` is filled in by the call and `que` holds the reason; an empty reason means the
        // transcript is sound. This case does not go through `danado` because the exception also
        // has to carry that key.
        if (std::string clave, que = proyecto::transcripcion_danada(t, clave); !que.empty()) {
            std::fprintf(stderr, "  [Registro] transcripts.json dañado: %s\n",
                         herramientas::para_registro("la transcripción de " + vf + ": " + que).c_str());
            throw proyecto::registro_danado("transcripts.json", clave);
        }
    }

    // 1. The worker counts of both pools of the run follow the largest frame.
    config::fijar_resolucion(fa);
    // 2.
    eventos::etapa("armar", "candidatos");
    // 3. Own copies: the caller's sets are never changed.
    c.demoted.clear();
    c.confirmed.clear();
    // The global switch wins over the caller's list: with no_speech every analysed file is demoted
    // and op.demoted is not read.
    if (c.op.no_speech) {
        for (const auto& [vf, e] : fa.entradas()) c.demoted.insert(vf);
    } else if (c.op.demoted) {
        c.demoted = *c.op.demoted;
    }
    if (c.op.confirmed) c.confirmed = *c.op.confirmed;
    // A snapshot taken before paso_puerta adds its own findings to c.demoted. It keeps the files
    // turned down from the start apart from those the speech gate turns down later.
    c.negados = c.demoted;
    // 4.
    _secciones_neutras(fa);
    // 5.
    c.music_info = build_music_info(c.op.music_file, c.style_prefs);
    // 6 to 8. a_skill returns a new map, so the style's own parameters stay in skill_base.
    c.skill = load_skill(c.style_prefs);
    // Has to be taken before the controls are applied below. The base minimums and the style's own
    // motion limit are read from this copy, the values the run works with from c.skill.
    c.skill_base = c.skill;
    c.controles = ajustes::leer(c.carpeta()).obtener("controles");
    c.skill = ajustes::a_skill(c.skill, c.controles);

    // 9. The module's control settings, in their order.
    Estado& st = estado();
    // estado() hands back a reference, and paso_puerta, paso_pool and paso_metas fetch it again,
    // so what is stored here is how these settings and the per-file tables reach them.
    st.min_dur_base = c.skill_base.obtener("min_clip_duration", 0.0).numero_o(0.0);
    st.continuidad = c.skill.obtener("continuidad").verdad();
    const Valor tope = c.skill.obtener("tope_continuidad");
    // A limit that is not a number is kept as "no value" instead of as 0, so that a reader of it
    // can tell an unset limit from a limit of zero.
    st.tope_cont = tope.es_numero() ? std::optional<double>(tope.como_real()) : std::nullopt;
    st.max_clip = c.skill.obtener("max_clip_duration", trimming::DEFAULT_SKILL()["max_clip_duration"]).numero_o(0.0);
    st.fac_exi = ajustes::fac(c.controles.obtener("exi").como_real());
    st.min_score_base = c.skill_base.obtener("min_score", trimming::MIN_SCORE).numero_o(trimming::MIN_SCORE);
    st.shake_factor = c.skill.obtener("shake_factor").como_real();
    st.fac_mov = c.skill.obtener("fac_mov").como_real();
    st.fac_foc = c.skill.obtener("fac_foc").como_real();
    st.fac_luz = c.skill.obtener("fac_luz").como_real();

    // Rotations for the frame readers: optional, silently.
    guardado(
        [&] {
            // The map is built whole before it is handed over. If anything in here raises, the
            // handler below swallows it and the run goes on.
            Valor rot = Valor::mapa();
            for (const auto& [vf, e] : fa.entradas()) {
                const Valor* md = e.buscar("metadata");
                // Guards both levels: a file without a metadata map, or with one that lacks the
                // rotation, is entered with 0 rather than left out.
                const Valor* r = md && md->es_mapa() ? md->buscar("video_rotation") : nullptr;
                rot.poner(vf, r ? *r : Valor(std::int64_t{0}));
            }
            shotsense::set_rotations(rot);
        },
        [](const std::exception&) {});

    // From here on the run reads the prepared transcripts.
    c.transcripts = splicer::preparar(c.carpeta(), fa, c.transcripts);
    // Keeps the transcripts as the cameras' own sound gave them, before the close recordings take
    // their place. The microphone rule further down needs both versions to compare.
    const Valor propias = c.transcripts;
    // A clip's words, and so its speech, as the closest recording placed to the frame heard them.
    c.transcripts = detail::del_registro(soundbench::ARCHIVO_RESULTADOS.data(), [&] {
        return soundbench::transcripciones_de_cerca(c.carpeta(), fa, c.transcripts);
    });

    // Durations, in the analysis order.
    st.file_dur.clear();
    for (const auto& [vf, e] : fa.entradas()) {
        // A missing duration, or an empty text, leaves 0. A text such as "12.5" is read as 12.5,
        // but a text that is not a number is treated as a damaged analysis and stops the step.
        const Valor md = e.obtener("metadata");
        double d = 0.0;
        if (md.es_mapa()) {
            const Valor x = md.obtener("duration_seconds");
            if (x.es_numero() || x.es_bool()) d = x.como_real();
            else if (x.es_texto() && x.verdad()) {
                const auto leido = herramientas::a_real(x.como_texto());
                if (!leido) {
                    std::fprintf(stderr, "  [Registro] footage_analysis.json dañado: duration_seconds de %s no es un número\n",
                                 herramientas::para_registro(vf).c_str());
                    throw proyecto::registro_danado("footage_analysis.json");
                }
                d = *leido;
            }
        }
        // Written for every analysed file, with 0 when unknown, so the lookups by path just below
        // find an entry for each one.
        st.file_dur[vf] = d;
    }

    // Takes with their own microphone. The stems' durations: a later path of one stem wins.
    const char* sb = soundbench::ARCHIVO_RESULTADOS.data();
    const std::set<std::string> tomas_mic =
        detail::del_registro(sb, [&] { return soundbench::tomas_con_microfono(c.carpeta()); });
    std::map<std::string, double> por_stem;
    // "/a/C1.mp4" and "/b/C1.mp4" share the stem C1 and so have one slot here. The durations must
    // already be filled in, which is why this follows the loop above.
    for (const auto& [vf, e] : fa.entradas()) por_stem[stem_de(vf)] = st.file_dur[vf];
    const std::map<std::string, std::string> texto_mic =
        detail::del_registro(sb, [&] { return soundbench::texto_de_tomas_con_microfono(c.carpeta(), por_stem); });
    st.con_mic.clear();
    for (const auto& [vf, e] : fa.entradas()) {
        const std::string stem = stem_de(vf);
        // The take is matched by soundbench's own naming rule, while its text is looked up by
        // stem.
        if (!soundbench::clave_nombra(tomas_mic, vf)) continue;
        auto it = texto_mic.find(stem);
        // A take with a microphone but no text still gets an entry, with an empty string. Being in
        // the map is what exempts a file from the photographer's-directions rule, whatever the
        // text.
        st.con_mic[vf] = it == texto_mic.end() ? std::string() : it->second;
    }
    // A take whose own sound does not carry the words a recording placed to the frame heard in it (a far camera in
    // a reverberant hall: its recogniser gets under half of them) has that recording for its microphone, however
    // short the take: no camera hears what is said there.
    if (c.transcripts.es_mapa())
        for (const auto& [vf, t] : c.transcripts.entradas()) {
            // A take already listed keeps the text from its own microphone. Of the others, only
            // transcripts marked as coming from a placed recording are considered.
            if (st.con_mic.count(vf) || !t.es_mapa() || !t.obtener("voz_de_grabacion").verdad()) continue;
            // Compares the camera's own transcript with the recording's. A file with no transcript
            // of its own is compared as a null value.
            if (_sin_sus_palabras(propias.es_mapa() ? propias.obtener(vf) : Valor(), t))
                st.con_mic[vf] = t.obtener("full_text").texto_o("");
        }

    // Wider than the rule above: it holds each file whose words come from a recording, including
    // those whose camera heard them well enough.
    st.de_grabacion.clear();
    if (c.transcripts.es_mapa())
        for (const auto& [vf, t] : c.transcripts.entradas())
            if (t.es_mapa() && t.obtener("voz_de_grabacion").verdad()) st.de_grabacion.insert(vf);

    // Cleared first so that nothing remains from an earlier run. paso_puerta passes this set on
    // when it looks for the photographer's directions.
    st.aplausos.clear();
    for (const auto& vf : _con_aplausos(c.carpeta())) st.aplausos.insert(vf);
}

// ---------------------------------------------------------------------------------------------------------------
// Steps 10 to 12: the speech gate
// ---------------------------------------------------------------------------------------------------------------

void paso_puerta(Corrida& c) {
    // The gate only ever adds to c.demoted, in two rounds: first files without a speech scene or
    // with mere directions, then files below the high bar. It stops early when nothing was
    // transcribed, when speech is switched off, or when a probe was asked for.
    const Valor& fa = c.footage_analysis;
    const Valor& tr = c.transcripts;
    const Estado& st = estado();
    // Named here and kept for the whole function because transcript_de returns references to it
    // for files without a transcript.
    const Valor vacio = Valor::mapa();

    // Only a real true counts as transcribed; a transcript with segments too.
    c.transcription_ran = false;
    for (const auto& [vf, e] : fa.entradas())
        if (const Valor t = e.obtener("transcribed"); t.es_bool() && t.como_bool()) {
            c.transcription_ran = true;
            break;
        }
    if (!c.transcription_ran && tr.es_mapa())
        for (const auto& [vf, t] : tr.entradas()) {
            const Valor s = t.obtener("segments");
            // An empty segment list does not count. One transcript with at least one segment is
            // enough for the whole run.
            if (s.es_lista() && !s.vacio()) {
                c.transcription_ran = true;
                break;
            }
        }

    c.file_voice.clear();
    if (c.transcription_ran)
        for (const auto& [vf, e] : fa.entradas()) {
            // The seconds of voice already held by the splicer are preferred, and the transcript
            // is measured only for files missing there. Each analysed file gets a value, so the
            // speech tests below can index this map directly.
            auto it = splicer::VOZ.find(vf);
            c.file_voice[vf] = it != splicer::VOZ.end() ? it->second
                                                        : voicekit::voice_seconds_in_range(transcript_de(tr, vf, vacio));
        }

    // Placed after the voice seconds are stored, so they are available on this early exit too.
    // With no_speech all files were already demoted in paso_ajustes.
    if (!c.transcription_ran || c.op.no_speech) return;

    // Files without real speech: none of their scenes passes the speech rule.
    Textos sin_discurso;
    for (const auto& [vf, e] : fa.entradas()) {
        if (c.confirmed.count(vf)) continue;
        const Valor& t = transcript_de(tr, vf, vacio);
        const std::optional<std::string> mic = st.microfono(vf);
        // One passing scene is enough to keep the file, and the loop stops there. A file with no
        // scenes at all never sets this, so unless it is confirmed it ends up among those without
        // speech.
        bool habla = false;
        const Valor escenas = escenas_de(e);
        for (const Valor& s : escenas.elementos()) {
            // Missing times read as 0. The pair selects only the words spoken within this scene,
            // so a speech elsewhere in the file does not carry over to it through the text.
            const double a = s.obtener("start_time").numero_o(0.0), b = s.obtener("end_time").numero_o(0.0);
            const std::string texto = _txt(vf, get_transcript_for_time(t, a, b));
            if (_is_speech_scene(s, texto, c.file_voice[vf], mic)) {
                habla = true;
                break;
            }
        }
        if (!habla) sin_discurso.insert(vf);
    }

    // A photographer directing people is no speech either; confirmed files, takes with their own microphone and
    // applauded ones are exempt.
    Valor por_archivo = Valor::mapa();
    // Built from the analysis rather than passed as it came: each analysed file has an entry,
    // empty when it has no transcript, and transcripts of files outside the analysis are left out.
    for (const auto& [vf, e] : fa.entradas()) por_archivo.poner(vf, transcript_de(tr, vf, vacio));
    Textos exentos = c.confirmed;
    for (const auto& [vf, t] : st.con_mic) exentos.insert(vf);
    Textos indicaciones;
    // Files already without speech are skipped, so the two sets do not overlap and the logged
    // number covers only what this rule adds.
    for (const auto& vf : _operativos(por_archivo, exentos, st.aplausos))
        if (!sin_discurso.count(vf)) indicaciones.insert(vf);
    if (!indicaciones.empty())
        linea("  [SpeechGate] " + num(indicaciones.size()) +
              " archivo(s) con indicaciones del fotógrafo, no discurso → plano normal sin audio");
    sin_discurso.insert(indicaciones.begin(), indicaciones.end());

    // Counted before the insertion below; afterwards it would always be 0. With A, B and C found
    // here and B demoted earlier, the line reports 2.
    std::size_t nuevos = 0;
    for (const auto& vf : sin_discurso) nuevos += c.demoted.count(vf) ? 0 : 1;
    if (nuevos)
        linea("  [SpeechGate] " + num(nuevos) +
              " archivo(s) sin discurso real → recorte normal de b-roll (idéntico a 'Skip transcription')");
    c.demoted.insert(sin_discurso.begin(), sin_discurso.end());

    // The probe offers every file with a speech scene, denied and weak ones included.
    if (c.op.speech_probe) {
        // Filtered by sin_discurso and not by c.demoted, which is what lets files the caller
        // turned down back into the probe. The step returns before the high bar for the same
        // reason.
        std::vector<std::string> sondeados;
        for (const auto& [vf, e] : fa.entradas())
            if (!sin_discurso.count(vf)) sondeados.push_back(vf);
        c.resultado = _sonda_discursos(fa, tr, c.file_voice, sondeados, *c.op.speech_probe);
        return;
    }

    // The high bar, for the files no one confirmed.
    const std::optional<std::string> idioma = _dominant_language(tr);
    Textos dudosos;
    for (const auto& [vf, e] : fa.entradas()) {
        // Files already demoted are passed over, so the message below counts only those that fail
        // at this bar. Confirmation lifts a file over it whatever its measures.
        if (c.demoted.count(vf) || c.confirmed.count(vf)) continue;
        if (!_speech_strong(tr, vf, idioma)) dudosos.insert(vf);
    }
    if (!dudosos.empty())
        linea("  [SpeechGate] " + num(dudosos.size()) + " archivo(s) sin confirmar que no llegan a la barra alta (" +
              herramientas::repr(Valor(config::SPEAKER.voice_strong_seconds)) + "s de voz, " +
              herramientas::repr(Valor(config::SPEAKER.voice_min_words_per_sec)) +
              " palabra(s)/s, idioma del evento) → b-roll. Confirmalos en el panel si son discursos.");
    c.demoted.insert(dudosos.begin(), dudosos.end());
}

// ---------------------------------------------------------------------------------------------------------------
// Steps 13 to 15: the scene pool and its pre-merges
// ---------------------------------------------------------------------------------------------------------------

void paso_pool(Corrida& c) {
    Valor& fa = c.footage_analysis;
    const Valor vacio = Valor::mapa();
    // Overrides that are absent or not a map are treated as none, so the lookup below needs no
    // further checks.
    const Valor overrides = c.op.rotation_overrides && c.op.rotation_overrides->es_mapa() ? *c.op.rotation_overrides
                                                                                          : Valor::mapa();
    c.scenes_pool.clear();
    c.video_count = c.photo_count = 0;
    std::vector<std::string> ilegibles, sin_imagen, missing_files;
    for (auto& [vf, e] : fa.entradas()) {
        std::error_code ec;
        // The overload with `ec` reports file system errors without throwing, so one bad path does
        // not end the pass. Existence is tested before the metadata: a file that is gone is listed
        // as missing even if it was also marked unreadable.
        if (!fs::exists(fs::path(vf), ec)) {
            missing_files.push_back(nombre_de(vf));
            continue;
        }
        const Valor file_meta = mapa_o_vacio(e, "metadata");
        // Either way the file gives no scenes and is left out of the photo and video counts. The
        // missing picture only decides which of the two messages names it.
        if (file_meta.obtener("ilegible").verdad()) {
            (file_meta.obtener("sin_imagen").verdad() ? sin_imagen : ilegibles).push_back(nombre_de(vf));
            continue;
        }
        const Valor transcript = c.transcripts.obtener(vf, vacio);
        // Only the exact type "photo" counts as a photo; an absent type, or any other, is a video.
        if (e.obtener("type", "video") == Valor("photo")) ++c.photo_count;
        else ++c.video_count;
        const std::string stem = stem_de(vf);
        // Overrides are keyed by stem, so one entry applies to all files that share that stem,
        // whatever their folder or extension.
        const Valor* rot_manual = overrides.vacio() ? nullptr : overrides.buscar(stem);
        Valor escenas = escenas_de(e);
        for (Valor& scene : escenas.elementos()) {
            // The file's geometry is copied into each scene so that a candidate can be handled
            // without going back to its file's metadata. The fallbacks are no rotation and 1920 by
            // 1080.
            scene.poner("video_rotation", file_meta.obtener("video_rotation", std::int64_t{0}));
            scene.poner("clip_width", file_meta.obtener("width", std::int64_t{1920}));
            scene.poner("clip_height", file_meta.obtener("height", std::int64_t{1080}));
            // Has to come after the file's own rotation is written, so that the manual one
            // replaces it.
            if (rot_manual) scene.poner("video_rotation", rotacion_de(*rot_manual, stem));
            // The pool follows the analysis order, and within a file the order of its scenes. Each
            // item is the path, the scene and the file's transcript.
            c.scenes_pool.emplace_back(vf, scene, transcript);
        }
    }
    const auto unir = [](const std::vector<std::string>& xs) {
        std::string s;
        for (std::size_t i = 0; i < xs.size(); ++i) s += (i ? ", " : "") + xs[i];
        return s;
    };
    if (!ilegibles.empty())
        linea("\n  [ILEGIBLES] " + num(ilegibles.size()) +
              " archivo(s) no se pueden leer — revisa la copia o la tarjeta: " + unir(ilegibles) + "\n");
    if (!sin_imagen.empty())
        linea("  [SIN IMAGEN] " + num(sin_imagen.size()) + " archivo(s) solo tienen sonido: " + unir(sin_imagen) + "\n");
    if (!missing_files.empty())
        linea("  [Plan] Skipped " + num(missing_files.size()) + " missing file(s) — re-run rushscan to clear cache: " +
              unir(missing_files));

    // The run values of the skill.
    const Valor defecto = trimming::DEFAULT_SKILL();
    // Both limits have to be set before the pre-merges below, which take the minimum.
    // paso_expandir and paso_metas read them from the run as well.
    c.max_dur = c.skill.obtener("max_clip_duration", defecto["max_clip_duration"]).como_real();
    c.min_dur = c.skill.obtener("min_clip_duration", trimming::MIN_CLIP_DURATION).como_real();
    c.narrative_ex.clear();
    for (const Valor& t : c.skill.obtener("narrative_types", defecto["narrative_types"]).elementos())
        c.narrative_ex.insert(t.como_texto());

    // The speech files of this run.
    Estado& st = estado();
    st.habla.clear();
    // When the material was transcribed, the gate has already removed the files without speech, so
    // whatever is left counts as speech. Otherwise the scene types decide, file by file.
    const bool por_transcripcion = c.transcription_ran && !c.op.no_speech;
    for (const auto& [vf, e] : fa.entradas()) {
        // Tested before the demoted set, so a file present in both counts as speech.
        if (c.confirmed.count(vf)) {
            st.habla.insert(vf);
            continue;
        }
        if (c.demoted.count(vf)) continue;
        bool narrativa = por_transcripcion;
        const Valor escenas = escenas_de(e);
        if (!narrativa)
            for (const Valor& s : escenas.elementos()) {
                const Valor t = s.obtener("scene_type");
                // Used only without a usable transcription: one scene of a narrative type is
                // enough to make the whole file a speech file.
                if (t.es_texto() && c.narrative_ex.count(t.como_texto())) {
                    narrativa = true;
                    break;
                }
            }
        if (narrativa) st.habla.insert(vf);
    }

    // Pre-merges: narrative runs, false cuts, whole short takes.
    const std::size_t pre_merge = c.scenes_pool.size();
    c.scenes_pool = _merge_narrative_scenes(c.scenes_pool, c.narrative_ex, 0.5, c.demoted);
    // Measured between the two merges so that the message reports only the second. If 120 scenes
    // become 100 and then 92, it says 100 → 92.
    const std::size_t pre_short = c.scenes_pool.size();
    c.scenes_pool = _merge_short_scenes(c.scenes_pool, c.min_dur);
    if (c.scenes_pool.size() < pre_short)
        linea("  [Plan] Escenas cortas fusionadas: " + num(pre_short) + " → " + num(c.scenes_pool.size()) +
              " (el detector corta de más cuando cambian las luces)");
    // Runs on the already merged pool, so lengths are judged after false cuts have been joined.
    // toma_entera_ok is the check on each take's window, and the configured maximum goes in next
    // to the run's minimum.
    c.scenes_pool =
        _tomas_cortas_enteras(c.scenes_pool, c.min_dur, config::CLIPINT.level1_toma_entera_max, toma_entera_ok);
    std::size_t n_ent = 0;
    // The mark is also what keeps paso_expandir from splitting these takes again.
    for (const auto& [vf, s, t] : c.scenes_pool) n_ent += s.obtener("_toma_entera").verdad() ? 1 : 0;
    if (n_ent) {
        // "%g" drops trailing zeros: 4.0 prints as 4 and 2.5 stays 2.5.
        char g[32];
        std::snprintf(g, sizeof g, "%g", config::CLIPINT.level1_toma_entera_max);
        linea("  [Plan] Tomas cortas enteras: " + num(n_ent) + " (hasta " + g + "s, un solo plano)");
    }
    if (c.scenes_pool.size() < pre_merge)
        linea("  [Plan] Merged " + num(pre_merge - c.scenes_pool.size()) +
              " narrative scene(s) into continuous clips");
}

// ---------------------------------------------------------------------------------------------------------------
// Steps 16 and 17: stable-segment expansion, candidate counts and the section order
// ---------------------------------------------------------------------------------------------------------------

void paso_expandir(Corrida& c) {
    // Each scene goes one of two ways: it passes through unchanged, or it is replaced by its
    // stable segments. Speech has to pass whole, so most of the loop is spent deciding whether the
    // scene is speech.
    const bool expandir = c.skill.obtener("expand_stable_segments", true).verdad();
    c.expanded_pool.clear();
    c.expanded_pool.reserve(c.scenes_pool.size());
    c.expansions = 0;
    for (const auto& item : c.scenes_pool) {
        const auto& [vf, scene, transcript] = item;
        const Valor stable = scene.obtener("stable_segments", Valor::lista());
        const double scene_dur = scene.obtener("duration").numero_o(0.0);
        const Valor tipo = scene.obtener("scene_type", "");
        const bool en_demoted = c.demoted.count(vf) > 0;
        // A demoted file is ordinary footage here whatever its scene type says, so its long scenes
        // may be split.
        bool narrativa = tipo.es_texto() && c.narrative_ex.count(tipo.como_texto()) && !en_demoted;
        // A second chance for scenes whose type is not narrative. Demoted files and photos are
        // left out of it, so the gate's decision is not undone by length or word count.
        if (!narrativa && !en_demoted && !scene.obtener("is_photo").verdad()) {
            // A long calm scene, or one with enough words, is a speech here too.
            if (scene_dur > 20 && scene.obtener("motion_score").numero_o(99.0) < 20) {
                // A 25 s scene with motion 12 ends here without its words being read. Both limits
                // are strict, so exactly 20 s goes on to the word count, and so does a scene
                // without a motion score, which reads as 99.
                narrativa = true;
            } else {
                const std::string texto =
                    get_transcript_for_time(transcript, scene.obtener("start_time").numero_o(0.0),
                                            scene.obtener("end_time").numero_o(0.0));
                // The count covers only this scene's stretch of the transcript. 35 words make it
                // speech, 34 do not.
                narrativa = palabras(texto) >= 35;
            }
        }
        // All the conditions must hold. With a maximum of 8 s, a 12 s scene with two stable
        // segments is split, while one of exactly 8 s, or one with a single segment, stays whole.
        const bool partir = expandir && !narrativa && stable.es_lista() && stable.tamano() >= 2 &&
                            scene_dur > c.max_dur && scene.obtener("_toma_entera") != Valor(true);
        if (!partir) {
            c.expanded_pool.push_back(item);
            continue;
        }
        // The minimum is asked for per file, with the run's own as the base, so it need not equal
        // c.min_dur.
        const double minimo = _min_dur_de(vf, c.min_dur);
        // From here the scene is represented only by its segments and is not added itself.
        // Segments below the minimum are dropped without being counted as expansions.
        for (const Valor& seg : stable.elementos()) {
            const Valor& ini = seg["start"];
            const Valor& fin = seg["end"];
            const Valor& mov = seg["avg_motion"];
            const double a = ini.como_real(), b = fin.como_real();
            if (b - a < minimo) continue;
            // Each segment starts from a fresh copy, so it inherits the scene's other fields and
            // the scene stays intact for the next segment.
            Valor sub = scene.copia();
            sub.poner("start_time", ini);
            sub.poner("end_time", fin);
            // Only the duration is rounded; the start and end keep their exact values. From
            // 10.12345 to 14.5 the duration is stored as 4.377.
            sub.poner("duration", herramientas::redondear(b - a, 3));
            // The segment's own average takes the place of the scene's score, so the motion test
            // below judges the segment and not the movement around it.
            sub.poner("motion_score", mov);
            // The inherited list describes the whole scene. Emptied, it also keeps the piece from
            // meeting the condition for being split again.
            sub.poner("stable_segments", Valor::lista());
            sub.poner("_from_stable_seg", true);
            c.expanded_pool.emplace_back(vf, sub, transcript);
            ++c.expansions;
        }
    }
    if (c.expansions)
        linea("  [Plan] Stable-segment expansion: " + num(c.scenes_pool.size()) + " scenes → " +
              num(c.expanded_pool.size()) + " clip candidates (" + num(c.expansions) + " sub-clips extracted)");

    // The counts only describe the pool; nothing leaves it here.
    const double motion_reject =
        c.skill.obtener("motion_reject_threshold", trimming::MOTION_SCORE_REJECT).numero_o(trimming::MOTION_SCORE_REJECT);
    c.discarded_quality = c.discarded_shaky = c.discarded_short = 0;
    for (const auto& [vf, scene, t] : c.expanded_pool) {
        const Valor q = scene.obtener("quality");
        // The chain counts each candidate at most once, for the first reason that fits: quality,
        // then motion, then length. A missing motion score reads as 0 and passes, whereas a
        // missing duration reads as 0 and counts as short when the minimum is above 0.
        if (q.es_texto() && config::QUALITY_DISCARD.contiene(q.como_texto())) ++c.discarded_quality;
        else if (scene.obtener("motion_score").numero_o(0.0) > motion_reject) ++c.discarded_shaky;
        else if (scene.obtener("duration").numero_o(0.0) < c.min_dur) ++c.discarded_short;
    }
    c.discarded = c.discarded_quality + c.discarded_shaky + c.discarded_short;
    // The size is converted to a signed type before subtracting, to match the counters. 50
    // candidates with 4, 6 and 5 set aside leave 35 usable.
    c.usable = static_cast<std::int64_t>(c.expanded_pool.size()) - c.discarded;
    linea("  [Plan] Candidates: " + num(c.expanded_pool.size()) + " (" + num(c.usable) + " usable, " +
          num(c.discarded) + " pre-filtered: " + num(c.discarded_quality) + " calidad, " + num(c.discarded_shaky) +
          " movidos, " + num(c.discarded_short) + " cortos)");

    c.narrative_order = orden_narrativo(c.style_prefs);
}

// ---------------------------------------------------------------------------------------------------------------
// Steps 18 and 19: section targets and run thresholds
// ---------------------------------------------------------------------------------------------------------------

void paso_metas(Corrida& c) {
    const Valor& fa = c.footage_analysis;
    // The preference is in minutes and the plan works in seconds: the default of 5 gives 300, and
    // a text "2.5" gives 150. A value that cannot be read as a number stops the step here.
    c.total_duration_pref =
        real_python(c.style_prefs.obtener("total_duration_minutes", std::int64_t{5}), "total_duration_minutes") * 60;
    c.scale_factor = c.total_duration_pref / TOTAL_TARGET_DURATION;
    c.adjusted_targets = metas_de_secciones(c.total_duration_pref);
    // The results of the build start empty here, so a run that is set up again does not add to
    // what an earlier one left.
    c.sections = Valor::lista();
    c.all_discards = Valor::lista();
    c.total_clips = 0;
    c.total_duration = 0.0;

    c.min_score = c.skill.obtener("min_score", trimming::MIN_SCORE).como_real();
    c.motion_reject = c.skill.obtener("motion_reject_threshold", trimming::MOTION_SCORE_REJECT).como_real();
    const double motion_reject = c.motion_reject;
    c.speech_reject =
        c.skill.obtener("speech_motion_reject_threshold", trimming::DEFAULT_SKILL()["speech_motion_reject_threshold"])
            .como_real();

    // The moments of the event and their shortest shot.
    Estado& st = estado();
    // The state outlives this function, so groups from earlier material have to be removed before
    // the new ones are entered.
    st.ctx_grupo.clear();
    st.ctx_umbral.clear();
    st.ctx_mindur.clear();
    const Valor grupos = contexto::group_files(fa);
    for (const auto& [vf, g] : grupos.entradas()) st.ctx_grupo[vf] = g.como_entero();
    c.mov = contexto::group_motion(fa, grupos);
    // Each moment gets its own shortest shot, worked out from the run's minimum and the motion
    // figure of its group. The figures in c.mov must therefore be ready first.
    for (const auto& [g, p75] : c.mov) st.ctx_mindur[g] = contexto::min_dur(c.min_dur, p75);
    // Both are rounded to hundredths: a minimum a hundredth off the base is the base.
    bool difiere = false;
    // The flag makes the first group set both ends. Starting from 0 instead, the minimum could
    // never rise above 0. Groups with 1.8, 2.5 and 2.0 report 1.8 to 2.5.
    double menor = 0.0, mayor = 0.0;
    bool primero = true;
    for (const auto& [g, m] : st.ctx_mindur) {
        // The tiny extra allowance is for binary fractions: a difference meant to be exactly 0.01
        // can come out slightly larger and would otherwise be reported as a change.
        difiere = difiere || std::abs(m - c.min_dur) > 0.01 + 1e-9;
        menor = primero ? m : std::min(menor, m);
        mayor = primero ? m : std::max(mayor, m);
        primero = false;
    }
    if (difiere)
        linea("  [Contexto] plano mínimo según el momento: " + fijo(menor, 2) + "s a " + fijo(mayor, 2) + "s (base " +
              fijo(c.min_dur, 1) + "s)");

    // Cameras where nobody in frame is normal.
    c.cam_grupo = contexto::grupos_camara(fa);
    // With the person criterion on, the grouping also gets the probe, and each group's verdict is
    // logged with its source. With it off, the call below has no probe and nothing is logged per
    // group.
    if (config::CRITERIO.personas) {
        // Filled by the call with the source behind each group's verdict. It feeds only the log
        // lines; the verdicts themselves are in c.sg.
        Valor fuente = Valor::mapa();
        c.sg = contexto::grupos_sin_gente(fa, c.cam_grupo, _sonda_persona, &fuente);
        std::vector<std::pair<std::string, std::string>> lineas;
        for (const auto& [g, f] : fuente.entradas()) lineas.emplace_back(g, f.texto_o(""));
        std::stable_sort(lineas.begin(), lineas.end(),
                         [](const auto& a, const auto& b) { return _clave_camara(a) < _clave_camara(b); });
        // The person detector the lines name is the one configured: OpenCV's HOG unless a weights file is given.
        const std::string modelo = curvas::modelo_personas();
        const std::string personas = modelo == "hog" ? std::string("HOG") : modelo;
        for (const auto& par : lineas) {
            // Only the mark "rfdetr" credits the person detector; any other source text is
            // reported as Haar, along with the share of scenes that the detector would have had to
            // measure.
            const std::string origen =
                par.second == "rfdetr"
                    ? personas + " + Haar"
                    : "Haar (" + personas + " midió menos del " + fijo(contexto::COBERTURA_RFDETR * 100, 0) +
                          "% de las escenas)";
            linea("  [Cámara] " + par.first + ": " + (c.sg.count(par.first) ? "sin gente" : "con gente") + " según " +
                  origen);
        }
    } else {
        c.sg = contexto::grupos_sin_gente(fa, c.cam_grupo);
    }
    st.sin_gente.clear();
    // Turns the verdicts per camera into a set of paths, so that later checks need only the file.
    // It runs for both branches above, and files whose group is not text stay out.
    for (const auto& [vf, g] : c.cam_grupo.entradas())
        if (g.es_texto() && c.sg.count(g.como_texto())) st.sin_gente.insert(vf);
    if (!st.sin_gente.empty())
        linea("  [Cámara] " + num(st.sin_gente.size()) +
              " archivo(s) de cámaras sin gente (drone/paisaje): no se descartan por 'nadie en cuadro'");

    // Motion limits per camera group, for the controlled skill and for the style's own.
    c.motion_reject_grupo = contexto::umbral_movimiento(fa, c.cam_grupo, motion_reject, config::MOTION_REJECT_REL);
    std::vector<std::pair<std::string, double>> subidos;
    // Only groups whose limit ends up above the run's own are reported. They are sorted by name so
    // that the log order is stable.
    for (const auto& [g, lim] : c.motion_reject_grupo.entradas())
        if (lim.como_real() > motion_reject) subidos.emplace_back(g, lim.como_real());
    std::sort(subidos.begin(), subidos.end());
    for (const auto& [g, lim] : subidos)
        linea("  [Plan] Movimiento de escena (" + (g.empty() ? std::string("cámara") : g) + "): umbral " +
              herramientas::repr_real(c.motion_reject) + " → " + fijo(lim, 0));
    c.mr_base = c.skill_base.obtener("motion_reject_threshold", trimming::MOTION_SCORE_REJECT).como_real();
    // When the controls left the limit untouched, both calls would have the same inputs, so the
    // map already computed is used again.
    c.motion_reject_base = c.mr_base == motion_reject
                               ? c.motion_reject_grupo
                               : contexto::umbral_movimiento(fa, c.cam_grupo, c.mr_base, config::MOTION_REJECT_REL);
    // Speech is held to the lower of the two scores, so raising the control never makes it
    // stricter than the style asked: 0.6 against a base of 0.5 gives 0.5. Lowering it still has
    // effect: 0.4 gives 0.4.
    c.min_score_habla =
        std::min(c.min_score, c.skill_base.obtener("min_score", trimming::MIN_SCORE).como_real());
    c.all_selected = Valor::lista();
}

}  // namespace vion::cutlist
