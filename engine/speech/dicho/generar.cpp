// The transcript search index: one pass over the camera transcripts, one over the microphone records.
#include <string>

#include "layers/reconocedor.h"
#include "speech/dicho.h"
#include "speech/voicekit.h"

namespace vion::dicho {

namespace fs = std::filesystem;
using herramientas::Valor;

namespace {

// One slot, handed out by reference, shared by the setter and generar. It starts as an empty
// function, so generar tests it before calling it.
NombresDeGrabaciones& nombres_de_grabaciones() {
    static NombresDeGrabaciones f;
    return f;
}

}  // namespace

void poner_nombres_de_grabaciones(NombresDeGrabaciones f) { nombres_de_grabaciones() = std::move(f); }

// A path without a separator comes back whole, and one that ends in a separator gives an empty
// name.
std::string _nombre(std::string_view ruta) {
    const std::size_t i = ruta.find_last_of("/\\");
    return std::string(i == std::string_view::npos ? ruta : ruta.substr(i + 1));
}

double _r(double x) { return herramientas::redondear(x, 3); }

// Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so "año" is 3
// characters in 4 bytes. Thirty characters give 30 / 10 + 2 = 5 seconds.
double _esperada(std::string_view texto) {
    std::size_t n = 0;
    for (unsigned char c : texto)
        if ((c & 0xC0) != 0x80) ++n;
    return static_cast<double>(n) / static_cast<double>(CARACTERES_POR_S) + MARGEN_S;
}

double _inicio(double inicio, double fin, std::string_view texto) {
    const double e = _esperada(texto);
    // With an expected duration of 5 s, a segment from 0 to 60 exceeds 10 s and starts at 55; one
    // from 0 to 10 keeps its start at 0, because the comparison is strict.
    return fin - inicio > static_cast<double>(VECES) * e ? fin - e : inicio;
}

namespace {

// Anything that is not text becomes empty, which both passes of generar treat as a segment with
// nothing to index.
std::string recortado(const Valor& x) { return x.es_texto() ? voicekit::quitar_blancos(x.como_texto()) : std::string(); }
double numero_o_cero(const Valor& x) { return x.es_nulo() ? 0.0 : x.como_real(); }
// The word starts of a phrase when they are one per word of its text (the recogniser's words joined by spaces);
// none otherwise, and then a search lands on the phrase.
Valor inicios_de(const Valor& w, const std::string& texto) {
    // The counts must match exactly, because the n-th start is taken to belong to the n-th word;
    // one missing start would shift every word after it.
    if (!w.es_lista() || w.vacio() || w.tamano() != voicekit::contar_palabras(texto)) return Valor();
    Valor r = Valor::lista();
    for (const Valor& x : w.elementos()) {
        // A single entry that is not a number discards the whole list, for the same pairing
        // reason.
        if (!x.es_numero()) return Valor();
        r.agregar(_r(x.como_real()));
    }
    return r;
}

// Builds one phrase as a positional list: source index, start, end, text, doubtful flag and, only
// when usable, the word starts.
Valor frase(std::size_t i, double ini, double fin, std::string texto, bool dudosa, const Valor& palabras = Valor()) {
    // Has to run before `texto` is moved into the list below, since the word count still needs it.
    const Valor w = inicios_de(palabras, texto);
    // Timed words give the phrase its true start, instead of the guess from its length.
    if (!w.es_nulo()) ini = w[0].como_real();
    Valor f = Valor::lista({Valor(static_cast<std::int64_t>(i)), Valor(_r(ini)), Valor(_r(fin)), Valor(std::move(texto)),
                            Valor(dudosa)});
    // The sixth element is left out rather than stored as null, so the length of the list tells
    // whether the words are timed.
    if (!w.es_nulo()) f.agregar(w);
    return f;
}

}  // namespace

Valor generar(const fs::path& d) {
    const auto [p, ok_p] = _leer(d / "proyecto.json");
    const auto [tr, ok_t] = _leer(d / "transcripts.json");
    const auto [ap, ok_a] = _leer(d / "soundbench.json");
    Valor fuentes = Valor::lista(), frases = Valor::lista();
    // Transcription counts as on when the key is absent or the project record is not a map.
    const Valor tb = p.es_mapa() ? p.obtener("transcribir", true) : Valor(true);
    // A project whose language this machine has no recogniser for: its cameras were not transcribed, and a
    // microphone heard by the recogniser of another language holds that language's words, not what was said.
    const Valor idioma_p = p.es_mapa() ? p.obtener("idioma") : Valor();
    const bool sin_reconocedor = tb.verdad() && idioma_p.es_texto() && !idioma_p.como_texto().empty() &&
                                 !reconocedor::instalado(idioma_p.como_texto());

    if (tr.es_mapa()) {
        for (const auto& [ruta, t] : tr.entradas()) {
            std::vector<const Valor*> segs;
            const Valor lista = t.obtener("segments");
            if (lista.verdad())
                for (const Valor& s : lista.elementos())
                    if (!recortado(s.obtener("text")).empty()) segs.push_back(&s);
            // A video without any text adds no source, though it still counts in
            // videos_transcritos.
            if (segs.empty()) continue;
            // Taken before the append, so it is the position of the new record in `fuentes`. The
            // microphone pass continues the same numbering, and phrases refer to their source by
            // it.
            const std::size_t i = fuentes.tamano();
            fuentes.agregar(Valor::mapa({{"k", "cam"}, {"ruta", ruta}, {"n", _nombre(ruta)}, {"idioma", t.obtener("language")}}));
            for (const Valor* s : segs) {
                std::string texto = recortado(s->obtener("text"));
                const double fin = (*s)["end"].como_real();
                // An absent measure counts as 0, which passes neither limit, so a segment without
                // probabilities is not marked doubtful.
                const bool dudosa = numero_o_cero(s->obtener("no_speech_prob")) > SIN_VOZ ||
                                    numero_o_cero(s->obtener("avg_logprob")) < LOGPROB;
                const double ini = _inicio((*s)["start"].como_real(), fin, texto);
                const Valor w = s->obtener("word_starts");
                frases.agregar(frase(i, ini, fin, std::move(texto), dudosa, w));
            }
        }
    }

    // An unaccepted version skips the microphones without marking the index incomplete; only a
    // failed read does that.
    if (ap.es_mapa() && leible(ap.obtener("version"))) {
        const Valor archivos = ap.obtener("archivos").verdad() ? ap.obtener("archivos") : Valor::mapa();
        // Named over every recording of the records, as the summary and the trust report name them.
        const auto nombres = nombres_de_grabaciones() && archivos.es_mapa() ? nombres_de_grabaciones()(archivos.claves())
                                                                           : std::map<std::string, std::string>{};
        for (const auto& [ruta, f] : archivos.entradas()) {
            std::vector<std::pair<Valor, std::string>> segs;
            std::vector<Valor> palabras;
            const Valor lista = f.obtener("segmentos");
            bool con_texto = false;
            if (lista.verdad())
                for (const Valor& s : lista.elementos()) {
                    // Segments without text are kept here, because `segs`, `palabras` and the rows
                    // of `claridad` are matched by position.
                    segs.emplace_back(s[0], recortado(s[1]));
                    palabras.push_back(s.tamano() > 2 ? s[2] : Valor());
                    con_texto |= !segs.back().second.empty();
                }
            if (!(f.obtener("clase") == Valor("voz")) || f.obtener("duplicado_de").verdad() || !con_texto) continue;
            // Only recordings heard in the project's own language stay when that language has no
            // recogniser here.
            if (sin_reconocedor && !(f.obtener("idioma") == idioma_p)) continue;
            const Valor sinc = f.obtener("sincronia").es_mapa() ? f.obtener("sincronia") : Valor::mapa();
            const Valor ancla = f.obtener("anclaje").es_mapa() ? f.obtener("anclaje") : Valor::mapa();
            // Pairs of clip and position, only for clips whose match is marked ok and has a
            // position; the list may be empty.
            Valor clips = Valor::lista();
            const Valor pc = sinc.obtener("por_clip");
            if (pc.verdad())
                for (const auto& [clip, v] : pc.entradas())
                    if (v.obtener("ok").verdad() && !v.obtener("pos_s").es_nulo())
                        clips.agregar(Valor::lista({Valor(clip), v["pos_s"]}));
            // The time from synchronisation wins over the one from anchoring, and the result is
            // null when neither has one.
            const Valor epoch = !sinc.obtener("epoch").es_nulo() ? sinc.obtener("epoch") : ancla.obtener("epoch");
            const std::size_t i = fuentes.tamano();
            fuentes.agregar(Valor::mapa({{"k", "mic"},
                                         {"ruta", ruta},
                                         {"n", nombres.count(ruta) ? nombres.at(ruta) : _nombre(ruta)},
                                         {"idioma", f.obtener("idioma")},
                                         {"clips", clips},
                                         {"epoch", epoch},
                                         {"ubicado", ancla.obtener("estado") == Valor("anclado")}}));
            const Valor clar = f.obtener("claridad").verdad() ? f.obtener("claridad") : Valor::lista();
            for (std::size_t j = 0; j < segs.size(); ++j) {
                const auto& [a, texto] = segs[j];
                if (texto.empty()) continue;
                double ini = a.como_real(), fin;
                Valor lp;
                // A row of `claridad` supplies the real end and the log-probability, and only then
                // can a late start be corrected.
                if (j < clar.tamano()) {
                    fin = clar[j][1].como_real();
                    lp = clar[j][2];
                    ini = _inicio(ini, fin, texto);
                } else {
                    // Without a row the end is estimated. For starts at 4 and 9, the first phrase
                    // ends at 9; the last, with 20 characters, ends at 9 + 2 + 2 = 13.
                    fin = j + 1 < segs.size() ? segs[j + 1].first.como_real() : ini + _esperada(texto);
                }
                frases.agregar(frase(i, ini, fin, texto, !lp.es_nulo() && lp.como_real() < LOGPROB, palabras[j]));
            }
        }
    }

    std::int64_t con_texto = 0;
    for (const Valor& x : fuentes.elementos())
        if (x["k"] == Valor("cam")) ++con_texto;
    std::error_code ec;
    // Tests that the file exists, not that it parsed, so a half-written transcript still gives
    // "si", with zero videos and the incomplete mark.
    const bool camaras = tb.verdad() && fs::exists(d / "transcripts.json", ec);
    Valor r = Valor::mapa({{"version", VERSION},
                           {"camaras", camaras ? "si" : "no"},
                           {"videos_con_texto", con_texto},
                           {"videos_transcritos", static_cast<std::int64_t>(tr.es_mapa() ? tr.tamano() : 0)},
                           {"fuentes", fuentes},
                           {"frases", frases}});
    if (sin_reconocedor) r.poner("sin_reconocedor", idioma_p);
    if (!ok_p || !ok_t || !ok_a) r.poner("incompleto", true);
    return r;
}

}  // namespace vion::dicho
