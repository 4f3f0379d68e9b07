/*
 * Replaces a video's camera transcript with the microphone's phrases where the microphone caught
 * more words, then gives videos chained together one shared transcript. The entry point is
 * preparar, which fills four tables keyed by file path: TEXTO, VOZ, TR and GRUPO. The microphone
 * step runs first because the chains are built from its result. Chain data goes only into the
 * tables; the returned transcripts keep each file's own clock.
 */
#include "speech/splicer.h"

#include <algorithm>
#include <optional>
#include <set>

#include "core/config.h"
#include "speech/dicho.h"
#include "speech/speechpins.h"
#include "speech/voicekit.h"

namespace vion::splicer {

namespace {

// Hands back a reference to the argument itself when it is a map, so a result taken from a
// temporary lasts only to the end of that full expression; keep it longer by copying it into a
// Valor.
const Valor& mapa_o_vacio(const Valor& v) {
    static const Valor vacio = Valor::mapa();
    return v.es_mapa() ? v : vacio;
}

std::optional<double> numero(const Valor& v) {
    if (v.es_numero()) return v.como_real();
    return std::nullopt;
}

// Times here are absolute, the record's epoch plus the segment's offset, so they compare directly
// with a video's recording_start_time.
struct Frase {
    double ini, fin;
    std::string texto;
    Valor idioma;
};

std::vector<Frase> frases_del_microfono(const std::filesystem::path& d) {
    std::vector<Frase> frases;
    for (const auto& [ficha, epoch] : speechpins::microfonos_de_voz(d)) {
        const Valor segs = ficha.obtener("segmentos");
        const Valor claridad = ficha.obtener("claridad");
        if (!segs.es_lista()) continue;
        const auto& lista = segs.elementos();
        for (std::size_t j = 0; j < lista.size(); ++j) {
            const Valor& s = lista[j];
            if (!s.es_lista() || s.tamano() < 1) continue;
            const double ini = s[0].numero_o(0.0);
            const std::string texto = s.tamano() >= 2 && s[1].es_texto() ? voicekit::quitar_blancos(s[1].como_texto()) : "";
            double fin;
            // The end comes from the first source available: the second value of the matching
            // claridad entry, else the next segment's start, else an estimate from text length. A
            // last segment at 12.0 with text of size 30 ends at 12 + 3 + 2 = 17.0.
            if (claridad.es_lista() && j < claridad.tamano() && claridad[j].es_lista() && claridad[j].tamano() >= 2) {
                fin = claridad[j][1].numero_o(0.0);
            } else if (j + 1 < lista.size() && lista[j + 1].es_lista() && lista[j + 1].tamano() >= 1) {
                fin = lista[j + 1][0].numero_o(0.0);
            } else {
                fin = ini + static_cast<double>(Valor(texto).tamano()) / 10.0 + 2.0;
            }
            // A blank segment gives no phrase, but its start can still close the phrase before it,
            // since that lookup reads the raw list.
            if (texto.empty()) continue;
            frases.push_back({epoch + ini, epoch + fin, texto, ficha.obtener("idioma")});
        }
    }
    return frases;
}

std::size_t palabras_de(const Valor& transcript) {
    std::size_t n = 0;
    const Valor segs = mapa_o_vacio(transcript).obtener("segments");
    if (!segs.es_lista()) return 0;
    for (const Valor& s : segs.elementos()) {
        const Valor t = mapa_o_vacio(s).obtener("text");
        if (t.es_texto()) n += voicekit::contar_palabras(t.como_texto());
    }
    return n;
}

// An absent or non-numeric start gives nullopt, which keeps it distinct from a real start of 0.
std::optional<double> inicio(const Valor& entrada) { return numero(mapa_o_vacio(entrada).obtener("recording_start_time")); }

}  // namespace

Valor _mic_por_archivo(const std::filesystem::path& d, const Valor& fa, const Valor& transcripts) {
    Valor out = Valor::mapa();
    const std::vector<Frase> frases = frases_del_microfono(d);
    if (frases.empty() || !fa.es_mapa()) return out;
    for (const auto& [ruta, e] : fa.entradas()) {
        if (mapa_o_vacio(e).obtener("type") != Valor("video")) continue;
        const auto t0 = inicio(e);
        const double dur = mapa_o_vacio(mapa_o_vacio(e).obtener("metadata")).obtener("duration_seconds").numero_o(0.0);
        if (!t0 || dur == 0.0) continue;
        std::vector<const Frase*> mias;
        std::size_t mic = 0;
        // A phrase belongs to a video by its start alone, in a half-open window: with t0 = 1000
        // and dur = 60, one starting at 1060 is left out. Videos that overlap in time can each
        // take the same phrase.
        for (const Frase& f : frases)
            if (*t0 <= f.ini && f.ini < *t0 + dur) {
                mias.push_back(&f);
                mic += voicekit::contar_palabras(f.texto);
            }
        const std::size_t cam = transcripts.es_mapa() ? palabras_de(transcripts.obtener(ruta)) : 0;
        // A tie keeps the camera's transcript. Passing this test also means mic is above zero, so
        // mias has a front element to take the language from.
        if (mic <= cam) continue;
        Valor segs = Valor::lista();
        // Times become relative to the video and the end is cut at its length: for t0 = 1000 and
        // dur = 60, a phrase from 1058 to 1065 becomes 58 to 60.
        for (const Frase* f : mias)
            segs.agregar(Valor::mapa({{"start", herramientas::redondear(f->ini - *t0, 3)},
                                      {"end", herramientas::redondear(std::min(f->fin, *t0 + dur) - *t0, 3)},
                                      {"text", " " + f->texto}}));
        out.poner(ruta, Valor::mapa({{"segments", segs}, {"language", mias.front()->idioma}, {"voz_del_microfono", true}}));
    }
    return out;
}

std::vector<std::vector<std::string>> _cadenas(const std::filesystem::path& d, const Valor& fa) {
    // Holds only files answered with an explicit false; a missing or non-boolean answer refuses
    // nothing.
    std::set<std::string> negados;
    const auto respuestas = dicho::_leer(d / "speech_overrides.json").first;
    if (respuestas.es_mapa()) {
        const Valor files = respuestas.obtener("files");
        if (files.es_mapa())
            for (const auto& [ruta, v] : files.entradas())
                if (v.es_bool() && !v.como_bool()) negados.insert(ruta);
    }
    const speechpins::VozDelDia voz = speechpins::voz_del_dia(d, fa);

    std::vector<std::pair<double, std::string>> videos;
    if (fa.es_mapa())
        for (const auto& [ruta, e] : fa.entradas())
            if (mapa_o_vacio(e).obtener("type") == Valor("video"))
                if (auto t0 = inicio(e)) videos.emplace_back(*t0, ruta);
    // Chains are started from the earliest video on; equal start times keep the order of fa.
    std::stable_sort(videos.begin(), videos.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    std::set<std::string> puestos;
    std::vector<std::vector<std::string>> cadenas;
    for (const auto& [t0, ruta] : videos) {
        if (puestos.count(ruta)) continue;
        // A file the user refused never starts a chain: its chain would reach back over files chained before
        // and overwrite their values with a take the user said was no speech.
        if (negados.count(ruta)) continue;
        std::vector<std::string> cadena;
        const Valor piezas = speechpins::vecinos(ruta, fa, voz, negados);
        for (const Valor& p : piezas.elementos()) {
            cadena.push_back(p.obtener("video_file").texto_o(""));
            // Marked even when the chain turns out too short to keep, so a file already placed
            // never starts another.
            puestos.insert(cadena.back());
        }
        // A file on its own forms no chain and so gets no entry in the tables.
        if (cadena.size() >= 2) cadenas.push_back(std::move(cadena));
    }
    return cadenas;
}

Valor preparar(const std::filesystem::path& d, const Valor& fa, const Valor& transcripts) {
    // Emptied before any early return, so entries from a previous call never survive, even with
    // the splicer turned off.
    TEXTO.clear();
    VOZ.clear();
    TR.clear();
    GRUPO.clear();

    Valor resultado = transcripts;
    if (config::voz_del_microfono()) {
        const Valor mic = _mic_por_archivo(d, fa, transcripts);
        resultado = Valor::mapa();
        if (transcripts.es_mapa())
            for (const auto& [ruta, t] : transcripts.entradas()) {
                const Valor* m = mic.buscar(ruta);
                resultado.poner(ruta, m ? *m : t);
            }
        // Adds videos that have microphone phrases but no transcript of their own.
        for (const auto& [ruta, m] : mic.entradas())
            if (!resultado.contiene(ruta)) resultado.poner(ruta, m);
    }
    if (!config::splicer()) return resultado;

    for (const auto& cadena : _cadenas(d, fa)) {
        const double t_primero = inicio(fa.obtener(cadena.front())).value_or(0.0);
        Valor segs = Valor::lista();
        Valor idioma;
        for (const auto& ruta : cadena) {
            const double t0 = inicio(fa.obtener(ruta)).value_or(0.0);
            const Valor tr = resultado.es_mapa() ? mapa_o_vacio(resultado.obtener(ruta)) : Valor::mapa();
            const Valor lista = tr.obtener("segments");
            if (lista.es_lista())
                for (const Valor& s : lista.elementos()) {
                    if (!s.es_mapa()) continue;
                    // The shift is applied to a copy because resultado is returned with times on
                    // each file's own clock.
                    Valor c = s.copia();
                    // Moves the segment to the clock of the chain's first file: if that began at
                    // 1000 and this one at 1020, a start of 3.5 becomes 23.5.
                    c.poner("start", s.obtener("start").numero_o(0.0) + t0 - t_primero);
                    c.poner("end", s.obtener("end").numero_o(0.0) + t0 - t_primero);
                    segs.agregar(c);
                }
            const Valor lang = tr.obtener("language");
            // The first non-empty language along the chain wins; with none, it stays null.
            if (idioma.es_nulo() && lang.es_texto() && !lang.como_texto().empty()) idioma = lang;
        }
        const Valor transcript = Valor::mapa({{"segments", segs}, {"language", idioma}});
        std::string texto;
        bool primero = true;
        for (const Valor& s : segs.elementos()) {
            if (!primero) texto += ' ';
            texto += s.obtener("text").texto_o("");
            primero = false;
        }
        const double voz = voicekit::voice_seconds_in_range(transcript);
        // Every member gets the same values, and the first file's path serves as the group's key.
        for (const auto& ruta : cadena) {
            TEXTO[ruta] = texto;
            VOZ[ruta] = voz;
            TR[ruta] = transcript;
            GRUPO[ruta] = cadena.front();
        }
    }
    return resultado;
}

}  // namespace vion::splicer
