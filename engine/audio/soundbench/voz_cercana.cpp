// What is said in a clip, heard from the recording closest to the voice: where voice recordings placed to the frame
// hold a clip's time, their phrases stand for the camera's there, and only where that recording hears a voice over
// what else it hears (a DJ's music before and under a toast is no speech, though a recogniser finds words in it).
// Where several are as close (a lavalier on each of two speakers), each answers for its own speaker's turn.
#include "audio/soundbench/interno.h"
#include "speech/voicekit.h"

namespace vion::soundbench {

namespace fs = std::filesystem;
using herramientas::Valor;

namespace {

constexpr int TASA_ESCUCHA = 16000;
constexpr double PASO_ESCUCHA_S = 0.25;     // the times at which each recording is judged
constexpr double CUADRO_NIVEL_S = 0.05;   // the frames whose loudness is measured
constexpr double VENTANA_NIVEL_S = 1.0;   // the loud level at a time: of the frames within half of this on both sides
constexpr double BAJO_VOZ_DB = 10.0;  // voice: within this of the recording's loud voice level
constexpr double MIN_CUBRE_S = 2.0;   // a recording holding less of a clip says nothing of it

// A second-order section (RBJ's cookbook), run in place.
struct Biquad {
    double b0, b1, b2, a1, a2;
    static Biquad de(double f, bool paso_alto) {
        const double w = 2.0 * M_PI * f / TASA_ESCUCHA, c = std::cos(w), al = std::sin(w) / (2.0 * M_SQRT1_2);
        const double a0 = 1.0 + al;
        const double b = paso_alto ? (1.0 + c) / 2.0 : (1.0 - c) / 2.0;
        return {b / a0, (paso_alto ? -2.0 * b : 2.0 * b) / a0, b / a0, -2.0 * c / a0, (1.0 - al) / a0};
    }
    void pasar(std::vector<float>& x) const {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (float& v : x) {
            const double y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1, x1 = v, y2 = y1, y1 = y;
            v = static_cast<float>(y);
        }
    }
};

// The loud level of the voice band (300-3400 Hz, where a bass line or a kick drum adds little) at every step: the
// 90th percentile of the frames' levels around it, in dB.
std::vector<double> nivel_de_voz(std::vector<float> a) {
    for (const Biquad& f : {Biquad::de(300.0, true), Biquad::de(300.0, true), Biquad::de(3400.0, false),
                            Biquad::de(3400.0, false)})
        f.pasar(a);
    const auto cuadro = static_cast<std::size_t>(CUADRO_NIVEL_S * TASA_ESCUCHA);
    std::vector<double> db;
    for (std::size_t i = 0; i + cuadro <= a.size(); i += cuadro) {
        double s = 0.0;
        for (std::size_t j = i; j < i + cuadro; ++j) s += static_cast<double>(a[j]) * a[j];
        db.push_back(10.0 * std::log10(s / static_cast<double>(cuadro) + 1e-12));
    }
    std::vector<double> out;
    const double pasos = static_cast<double>(a.size()) / TASA_ESCUCHA / PASO_ESCUCHA_S;
    const auto medio = static_cast<std::ptrdiff_t>(VENTANA_NIVEL_S / 2.0 / CUADRO_NIVEL_S);
    for (std::size_t k = 0; static_cast<double>(k) < pasos; ++k) {
        const auto c = static_cast<std::ptrdiff_t>((static_cast<double>(k) + 0.5) * PASO_ESCUCHA_S / CUADRO_NIVEL_S);
        const auto desde = std::clamp<std::ptrdiff_t>(c - medio, 0, static_cast<std::ptrdiff_t>(db.size()));
        const auto hasta = std::clamp<std::ptrdiff_t>(c + medio, 0, static_cast<std::ptrdiff_t>(db.size()));
        std::vector<double> v(db.begin() + desde, db.begin() + hasta);
        if (v.empty()) {
            out.push_back(-120.0);
            continue;
        }
        const auto it = v.begin() + static_cast<std::ptrdiff_t>(0.9 * static_cast<double>(v.size() - 1));
        std::nth_element(v.begin(), it, v.end());
        out.push_back(*it);
    }
    return out;
}

double cuantil(std::vector<double> v, double q) {
    if (v.empty()) return -120.0;
    const auto it = v.begin() + static_cast<std::ptrdiff_t>(q * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), it, v.end());
    return *it;
}

struct Frase {
    double ini, fin;  // seconds of its recording
    std::string texto;
    std::vector<double> inicios;  // where each of its words starts, when the recogniser said
};

struct Grabacion {
    std::string ruta;
    std::vector<Frase> frases;
    double duracion = 0.0;
    Valor idioma;
    std::map<std::string, double> pos;  // clip -> the recording's second where the clip's second 0 sounds
};

std::vector<Grabacion> colocadas(const Valor& fichas) {
    std::vector<Grabacion> out;
    for (const auto& [ruta, f] : fichas.entradas()) {
        if (!f.es_mapa() || f.obtener("clase") != Valor(CLASE_VOZ) || f.obtener("duplicado_de").verdad()) continue;
        const Valor s = f.obtener("sincronia");
        if (!s.es_mapa() || s.obtener("estado") != Valor("fino")) continue;
        Grabacion g{ruta, {}, f.obtener("duracion_s").numero_o(0.0), f.obtener("idioma"), {}};
        if (const Valor pc = s.obtener("por_clip"); pc.es_mapa())
            for (const auto& [clip, e] : pc.entradas())
                if (e.es_mapa() && e.obtener("ok").verdad() && e.obtener("pos_s").es_numero())
                    g.pos[clip] = e["pos_s"].como_real();
        if (const Valor pr = s.obtener("por_reloj"); pr.es_mapa())
            for (const auto& [clip, p] : pr.entradas())
                if (p.es_numero() && !g.pos.count(clip)) g.pos[clip] = p.como_real();
        const Valor segs = f.obtener("segmentos"), claridad = f.obtener("claridad");
        if (!segs.es_lista() || g.pos.empty()) continue;
        const auto& lista = segs.elementos();
        for (std::size_t j = 0; j < lista.size(); ++j) {
            const Valor& x = lista[j];
            if (!x.es_lista() || x.tamano() < 2 || !x[1].es_texto() || !x[0].es_numero()) continue;
            const double ini = x[0].como_real();
            // A phrase ends where its clarity says, else where the next begins.
            double fin = ini + 2.0;
            if (claridad.es_lista() && j < claridad.tamano() && claridad[j].es_lista() && claridad[j].tamano() >= 2 &&
                claridad[j][1].es_numero())
                fin = claridad[j][1].como_real();
            else if (j + 1 < lista.size() && lista[j + 1].es_lista() && lista[j + 1][0].es_numero())
                fin = lista[j + 1][0].como_real();
            const std::string texto = voicekit::quitar_blancos(x[1].como_texto());
            std::vector<double> inicios;
            if (x.tamano() > 2 && x[2].es_lista())
                for (const Valor& w : x[2].elementos()) inicios.push_back(w.numero_o(ini));
            if (!texto.empty() && fin > ini) g.frases.push_back({ini, fin, texto, std::move(inicios)});
        }
        if (g.duracion <= 0.0 && !g.frases.empty()) g.duracion = g.frases.back().fin;
        out.push_back(std::move(g));
    }
    return out;
}

std::vector<std::string> por_blancos(const std::string& s) {
    std::vector<std::string> r;
    std::string w;
    for (char c : s + " ")
        if (c == ' ' || c == '\t' || c == '\n') {
            if (!w.empty()) r.push_back(std::move(w));
            w.clear();
        } else {
            w += c;
        }
    return r;
}

// The words of a phrase spoken within [a, b) of its span [ini, fin): by their starts (`inicios`, on the same clock)
// when there is one per word, else in proportion to the time.
std::string palabras_entre(const std::string& texto, const std::vector<double>& inicios, double ini, double fin,
                           double a, double b) {
    const std::vector<std::string> w = por_blancos(texto);
    if (w.empty() || !(fin > ini)) return {};
    std::string r;
    if (inicios.size() == w.size()) {
        for (std::size_t i = 0; i < w.size(); ++i)
            if (inicios[i] >= a && inicios[i] < b) r += (r.empty() ? "" : " ") + w[i];
        return r;
    }
    const double n = static_cast<double>(w.size());
    const auto desde = static_cast<std::size_t>(std::clamp(std::floor(n * (a - ini) / (fin - ini)), 0.0, n));
    const auto hasta = static_cast<std::size_t>(std::clamp(std::ceil(n * (b - ini) / (fin - ini)), 0.0, n));
    for (std::size_t i = desde; i < hasta; ++i) r += (r.empty() ? "" : " ") + w[i];
    return r;
}

Valor segmento(double a, double b, const std::string& texto) {
    return Valor::mapa({{"start", herramientas::redondear(a, 3)}, {"end", herramientas::redondear(b, 3)}, {"text", " " + texto}});
}

// One recording over one clip: what of the clip it holds, whether it hears a voice at each step, and how far its
// voice stands over what else it hears there.
struct Escucha {
    const Grabacion* g;
    double pos, desde, hasta;  // clip seconds held: [desde, hasta)
    std::vector<bool> voz;     // per step of the clip, from step `k0`
    std::size_t k0 = 0;
    double cercania = 0.0;
};

std::optional<Escucha> escuchar(const Grabacion& g, double pos, double dur_clip) {
    const double desde = std::max(0.0, -pos), hasta = std::min(dur_clip, g.duracion - pos);
    if (hasta - desde < MIN_CUBRE_S) return std::nullopt;
    const std::size_t k0 = static_cast<std::size_t>(std::ceil(desde / PASO_ESCUCHA_S - 1e-9));
    const auto a = pcm(g.ruta, pos + static_cast<double>(k0) * PASO_ESCUCHA_S, hasta - static_cast<double>(k0) * PASO_ESCUCHA_S, TASA_ESCUCHA);
    if (!a || a->size() < static_cast<std::size_t>(MIN_CUBRE_S * TASA_ESCUCHA)) return std::nullopt;
    const std::vector<double> nivel = nivel_de_voz(*a);
    const double alto = cuantil(nivel, 0.9);
    Escucha e{&g, pos, desde, hasta, {}, k0, 0.0};
    std::vector<double> resto;
    for (double x : nivel) {
        e.voz.push_back(x >= alto - BAJO_VOZ_DB);
        if (!e.voz.back()) resto.push_back(x);
    }
    // What it hears besides the voice: its level where it hears none, or its quietest steps when voice is all.
    e.cercania = alto - (resto.empty() ? cuantil(nivel, 0.1) : cuantil(resto, 0.5));
    return e;
}

}  // namespace

Valor transcripciones_de_cerca(const fs::path& d, const Valor& fa, const Valor& transcripts) {
    if (!fa.es_mapa() || !transcripts.es_mapa() || transcripts.vacio()) return transcripts;
    const std::vector<Grabacion> grabaciones = colocadas(sin_lo_del_armado(leer_soundbench(d)));
    if (grabaciones.empty()) return transcripts;
    Valor out = transcripts.copia();
    for (const auto& [vf, e] : fa.entradas()) {
        if (!e.es_mapa() || e.obtener("type") != Valor("video")) continue;
        const Valor md = e.obtener("metadata");
        const double dur = md.es_mapa() ? md.obtener("duration_seconds").numero_o(0.0) : 0.0;
        if (!(dur > 0.0)) continue;
        std::vector<Escucha> escuchas;
        for (const Grabacion& g : grabaciones)
            if (const auto it = g.pos.find(vf); it != g.pos.end())
                if (auto x = escuchar(g, it->second, dur)) escuchas.push_back(std::move(*x));
        if (escuchas.empty()) continue;
        // At each step the closest recording holding it answers whether a voice is heard. Where it hears none,
        // another about as close (its voice over the rest within TOL_CERCANIA_DB of the closest's: each speaker's
        // lavalier, turn by turn) answers if it hears one; one the closest stands well above (a room recorder that
        // takes a DJ's music for voice) never does.
        const auto pasos = static_cast<std::size_t>(std::ceil(dur / PASO_ESCUCHA_S));
        const auto oye = [&](std::size_t i, std::size_t k) {
            const Escucha& x = escuchas[i];
            return k >= x.k0 && k - x.k0 < x.voz.size() && x.voz[k - x.k0];
        };
        const auto cercania = [&](int i) { return escuchas[static_cast<std::size_t>(i)].cercania; };
        std::vector<int> duena(pasos, -1);
        for (std::size_t k = 0; k < pasos; ++k) {
            int cerca = -1, otra = -1;
            for (std::size_t i = 0; i < escuchas.size(); ++i) {
                const Escucha& x = escuchas[i];
                if (k < x.k0 || k - x.k0 >= x.voz.size()) continue;
                if (cerca < 0 || x.cercania > cercania(cerca)) cerca = static_cast<int>(i);
            }
            duena[k] = cerca;
            if (cerca < 0 || oye(static_cast<std::size_t>(cerca), k)) continue;
            for (std::size_t i = 0; i < escuchas.size(); ++i)
                if (oye(i, k) && escuchas[i].cercania >= cercania(cerca) - TOL_CERCANIA_DB &&
                    (otra < 0 || escuchas[i].cercania > cercania(otra)))
                    otra = static_cast<int>(i);
            if (otra >= 0) duena[k] = otra;
        }
        std::vector<std::pair<double, Valor>> segs;
        for (std::size_t i = 0; i < escuchas.size(); ++i) {
            const Escucha& x = escuchas[i];
            for (const Frase& f : x.g->frases) {
                const double ini = f.ini - x.pos, fin = f.fin - x.pos;
                if (fin <= x.desde || ini >= x.hasta) continue;
                std::vector<double> inicios;
                for (double t : f.inicios) inicios.push_back(t - x.pos);
                // The phrase's words over each run of steps it answers for; steps where no one hears a voice
                // bridge a run, those another recording answers for end it (its words are that one's there).
                std::optional<double> a, b;
                const auto cerrar = [&] {
                    if (!a) return;
                    const std::string texto = palabras_entre(f.texto, inicios, ini, fin, *a, *b);
                    if (!texto.empty()) segs.emplace_back(*a, segmento(*a, *b, texto));
                    a.reset(), b.reset();
                };
                for (auto k = static_cast<std::size_t>(std::max(0.0, std::floor(ini / PASO_ESCUCHA_S)));
                     k < pasos && static_cast<double>(k) * PASO_ESCUCHA_S < fin; ++k) {
                    const bool suya = duena[k] == static_cast<int>(i) && oye(i, k);
                    if (!suya) {
                        if (duena[k] >= 0 && duena[k] != static_cast<int>(i) && oye(static_cast<std::size_t>(duena[k]), k))
                            cerrar();
                        continue;
                    }
                    const double t0 = std::max(ini, static_cast<double>(k) * PASO_ESCUCHA_S);
                    if (!a) a = t0;
                    b = std::min(fin, static_cast<double>(k + 1) * PASO_ESCUCHA_S);
                }
                cerrar();
            }
        }
        // The camera's own words stand only where no recording holds the clip.
        const Valor propio = transcripts.obtener(vf);
        if (const Valor ss = propio.es_mapa() ? propio.obtener("segments") : Valor(); ss.es_lista())
            for (const Valor& s : ss.elementos()) {
                if (!s.es_mapa() || !s.obtener("text").es_texto()) continue;
                const double ini = s.obtener("start").numero_o(0.0), fin = s.obtener("end").numero_o(ini);
                std::vector<double> inicios;
                if (const Valor w = s.obtener("word_starts"); w.es_lista())
                    for (const Valor& x : w.elementos()) inicios.push_back(x.numero_o(ini));
                for (std::size_t k = static_cast<std::size_t>(std::max(0.0, std::floor(ini / PASO_ESCUCHA_S))); k < pasos &&
                                                                                                      static_cast<double>(k) * PASO_ESCUCHA_S < fin;) {
                    if (duena[k] >= 0) {
                        ++k;
                        continue;
                    }
                    std::size_t j = k;
                    while (j < pasos && duena[j] < 0 && static_cast<double>(j) * PASO_ESCUCHA_S < fin) ++j;
                    const double a = std::max(ini, static_cast<double>(k) * PASO_ESCUCHA_S),
                                 b = std::min(fin, static_cast<double>(j) * PASO_ESCUCHA_S);
                    const std::string texto = palabras_entre(s["text"].como_texto(), inicios, ini, fin, a, b);
                    if (b > a && !texto.empty()) segs.emplace_back(a, segmento(a, b, texto));
                    k = j;
                }
            }
        std::stable_sort(segs.begin(), segs.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        Valor lista = Valor::lista();
        std::string completo;
        for (auto& [t, s] : segs) {
            completo += (completo.empty() ? "" : " ") + voicekit::quitar_blancos(s["text"].como_texto());
            lista.agregar(std::move(s));
        }
        Valor tr = propio.es_mapa() ? propio.copia() : Valor::mapa();
        tr.poner("segments", lista);
        tr.poner("full_text", completo);
        if (!tr.obtener("language").es_texto() && escuchas.front().g->idioma.es_texto())
            tr.poner("language", escuchas.front().g->idioma);
        tr.poner("voz_de_grabacion", true);
        out.poner(vf, tr);
    }
    return out;
}

}  // namespace vion::soundbench
