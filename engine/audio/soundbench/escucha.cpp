// Listening: the cheap features of a recording, the share of real words of a transcription, the decision table of
// the classes, and the two tests that recognise a backup copy of the same take.
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>

#include "audio/soundbench/interno.h"
#include "speech/voicekit.h"

namespace vion::soundbench {

using herramientas::Valor;

namespace {

// Fixed-point text with `decimales` digits, ties to even on the binary value as printf rounds (glibc), never
// touched by the process locale.
std::string fijo(double x, int decimales) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimales, x);
    std::string s = buf;
    std::replace(s.begin(), s.end(), ',', '.');
    return s;
}

double rms(const float* a, std::size_t n) {
    if (n == 0) return 0.0;
    double s = 0.0;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<double>(a[i]) * a[i];
    return std::sqrt(s / static_cast<double>(n));
}

double mediana(std::vector<double> v) {
    if (v.empty()) return 0.0;
    const std::size_t m = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + m, v.end());
    if (v.size() % 2) return v[m];
    const double alto = v[m];
    return (*std::max_element(v.begin(), v.begin() + m) + alto) / 2.0;
}

// The largest mean of `m` consecutive values (all of them when there are fewer), by running sums.
template <class F>
double mejor_media(std::size_t n, std::size_t m, F valor) {
    if (n == 0) return 0.0;
    m = std::clamp<std::size_t>(m, 1, n);
    double s = 0.0;
    for (std::size_t i = 0; i < m; ++i) s += valor(i);
    double mejor = s;
    for (std::size_t i = m; i < n; ++i) {
        s += valor(i) - valor(i - m);
        mejor = std::max(mejor, s);
    }
    return mejor / static_cast<double>(m);
}

// How close the microphone is to the voice: in the loudest `m` frames, the loud ones (95th percentile) over the
// quiet ones (10th), in dB, frames without signal left out. A lavalier's pauses fall to its own hiss; a room
// recorder's stay full of the room and its reverberation. None under a second of frames.
std::optional<double> voz_sobre_tono(const std::vector<double>& env, std::size_t m, double cuadro_s) {
    std::size_t desde = 0;
    const std::size_t largo = std::min(env.size(), std::max<std::size_t>(1, m));
    if (env.size() > largo) {
        double s = 0.0, mejor = -1.0;
        for (std::size_t i = 0; i < env.size(); ++i) {
            s += env[i] * env[i];
            if (i >= largo) s -= env[i - largo] * env[i - largo];
            if (i + 1 >= largo && s > mejor) mejor = s, desde = i + 1 - largo;
        }
    }
    const double mudo = std::pow(10.0, MAX_SIN_SENAL_DB / 20.0);
    std::vector<double> db;
    for (std::size_t i = desde; i < desde + largo; ++i)
        if (env[i] >= mudo) db.push_back(_db(env[i]));
    if (static_cast<double>(db.size()) * cuadro_s < 1.0) return std::nullopt;
    std::sort(db.begin(), db.end());
    const auto en = [&](double q) { return db[static_cast<std::size_t>(q * static_cast<double>(db.size() - 1))]; };
    return en(0.95) - en(0.10);
}

}  // namespace

double media_en_mejor_tramo(const std::vector<double>& v, std::size_t m) {
    return mejor_media(v.size(), m, [&](std::size_t i) { return v[i]; });
}

double _db(double x) { return 20.0 * std::log10(std::max(x, 1e-09)); }

std::optional<SobreResto> voz_sobre_resto(const std::vector<float>& env, double cuadro_s, const Valor& claridad) {
    if (!(cuadro_s > 0.0) || !claridad.es_lista()) return std::nullopt;
    std::vector<std::pair<double, double>> frases;
    for (const Valor& f : claridad.elementos())
        if (f.es_lista() && f.tamano() >= 2 && f[0].es_numero() && f[1].es_numero() && f[1].como_real() > f[0].como_real())
            frases.emplace_back(f[0].como_real(), f[1].como_real());
    if (frases.empty()) return std::nullopt;
    std::sort(frases.begin(), frases.end());
    const double mudo = std::pow(10.0, MAX_SIN_SENAL_DB / 20.0);
    std::vector<double> voz, resto;
    std::size_t k = 0;
    for (std::size_t i = 0; i < env.size(); ++i) {
        if (!(env[i] >= mudo)) continue;
        const double t = (static_cast<double>(i) + 0.5) * cuadro_s;
        while (k < frases.size() && frases[k].second <= t) ++k;  // the first phrase that ends after t
        const bool dentro = std::any_of(frases.begin() + static_cast<std::ptrdiff_t>(k), frases.end(),
                                        [&](const auto& f) { return f.first <= t && t < f.second; });
        const double db = _db(env[i]);
        if (dentro) {
            voz.push_back(db);
            continue;
        }
        const double antes = k > 0 ? t - frases[k - 1].second : std::numeric_limits<double>::infinity();
        const double despues = k < frases.size() ? frases[k].first - t : std::numeric_limits<double>::infinity();
        if (std::min(antes, despues) <= VECINDAD_RESTO_S) resto.push_back(db);
    }
    if (static_cast<double>(voz.size()) * cuadro_s < 1.0 || static_cast<double>(resto.size()) * cuadro_s < 1.0)
        return std::nullopt;
    // The voice where it is loud (a lavalier's wearer may say little of what its phrases hold: the other speakers'
    // words reach it too), over the middle of the rest (a word left between two phrases changes little there).
    const auto en = [](std::vector<double>& v, double q) {
        const auto it = v.begin() + static_cast<std::ptrdiff_t>(q * static_cast<double>(v.size() - 1));
        std::nth_element(v.begin(), it, v.end());
        return *it;
    };
    const double medio = en(resto, 0.5);
    return SobreResto{std::max(MIN_VOZ_SOBRE_RESTO_DB, en(voz, 0.9) - medio), medio};
}

Valor rasgos_de_muestras(const std::vector<float>& a, int fs) {
    if (a.empty())
        return Valor::mapa({{"duracion_s", 0.0}, {"nivel_db", -999.0}, {"pico_db", -999.0}, {"actividad", 0.0}});
    const auto paso = static_cast<std::size_t>(std::max(1.0, std::floor(TRAMO_ACTIVIDAD_S * fs)));
    const std::size_t n = a.size() / paso;
    std::vector<double> env;
    if (n >= 1) {
        env.reserve(n);
        for (std::size_t i = 0; i < n; ++i) env.push_back(rms(a.data() + i * paso, paso));
    } else {
        env.push_back(rms(a.data(), a.size()));
    }
    double pico = 0.0;
    for (float x : a) pico = std::max(pico, std::fabs(static_cast<double>(x)));
    return rasgos_de_envolvente(env, static_cast<double>(a.size()) / fs, rms(a.data(), a.size()), pico,
                                static_cast<double>(paso) / fs);
}

Valor rasgos_de_envolvente(const std::vector<double>& env, double dur_s, double rms_total, double pico, double cuadro_s) {
    if (env.empty() || !(dur_s > 0.0))
        return Valor::mapa({{"duracion_s", 0.0}, {"nivel_db", -999.0}, {"pico_db", -999.0}, {"actividad", 0.0}});
    const double umbral = std::max(VECES_SOBRE_MEDIANA * mediana(env), 0.0001);
    const auto activos = std::count_if(env.begin(), env.end(), [&](double x) { return x > umbral; });
    const double actividad = static_cast<double>(activos) / static_cast<double>(env.size());
    const double nivel = _db(rms_total);
    Valor out = Valor::mapa({{"duracion_s", dur_s}, {"nivel_db", nivel}, {"pico_db", _db(pico)}, {"actividad", actividad}});
    // Where the recorder heard nothing at all, in seconds of the file: only a stretch long enough to be a dead input
    // rather than a pause counts, and one reaching the last frame runs to the file's end.
    const double mudo = std::pow(10.0, MAX_SIN_SENAL_DB / 20.0);
    const auto min_cuadros = static_cast<std::size_t>(std::ceil(MIN_SIN_SENAL_S / cuadro_s - 1e-9));
    Valor sin_senal = Valor::lista();
    for (std::size_t i = 0; i < env.size();) {
        if (!(env[i] < mudo)) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < env.size() && env[j] < mudo) ++j;
        if (j - i >= min_cuadros) {
            const double fin = j == env.size() ? dur_s : std::min(dur_s, static_cast<double>(j) * cuadro_s);
            sin_senal.agregar(Valor::lista({Valor(herramientas::redondear(static_cast<double>(i) * cuadro_s, 3)),
                                            Valor(herramientas::redondear(fin, 3))}));
        }
        i = j;
    }
    if (!sin_senal.vacio()) out.poner("sin_senal", sin_senal);
    // A recording longer than the judged stretch is judged where it is loudest and busiest.
    const auto m = static_cast<std::size_t>(std::llround(TRAMO_CLASE_S / cuadro_s));
    if (const auto v = voz_sobre_tono(env, m, cuadro_s)) out.poner("voz_sobre_tono_db", herramientas::redondear(*v, 1));
    if (env.size() > m) {
        out.poner("nivel_tramo_db", _db(std::sqrt(mejor_media(env.size(), m, [&](std::size_t i) { return env[i] * env[i]; }))));
        out.poner("actividad_tramo", mejor_media(env.size(), m, [&](std::size_t i) { return env[i] > umbral ? 1.0 : 0.0; }));
    }
    return out;
}

double calidad_texto(const Valor& texto) {
    const std::vector<std::string> tokens =
        texto.es_texto() ? voicekit::palabras(texto.como_texto()) : std::vector<std::string>{};
    if (tokens.empty()) return 0.0;
    auto es_palabra = [](const std::string& t) {
        const icu::UnicodeString u = icu::UnicodeString::fromUTF8(t);
        std::int64_t letras = 0, largo = 0;
        for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
            ++largo;
            if (herramientas::es_letra(u.char32At(i))) ++letras;
        }
        return letras >= 1 && 2 * letras > largo;
    };
    const auto palabras = std::count_if(tokens.begin(), tokens.end(), es_palabra);
    return static_cast<double>(palabras) / static_cast<double>(tokens.size());
}

Valor clasificar_muestras(const std::vector<float>& a, int fs, const Valor& transcripcion, double voz_vad) {
    return clasificar_rasgos(rasgos_de_muestras(a, fs), transcripcion, voz_vad);
}

Valor clasificar_rasgos(const Valor& rasgos, const Valor& transcripcion, double voz_vad, bool de_una_serie) {
    Valor r = rasgos.copia();
    // The judged stretch's figures decide; the record keeps the whole file's.
    const double dur = r["duracion_s"].como_real();
    const double nivel = r.obtener("nivel_tramo_db").numero_o(r["nivel_db"].como_real());
    const double actividad = r.obtener("actividad_tramo").numero_o(r["actividad"].como_real());
    r.borrar("nivel_tramo_db");
    r.borrar("actividad_tramo");
    auto decidido = [&](std::string_view clase, const std::string& motivo) {
        Valor out = r.copia();
        out.poner("clase", clase);
        out.poner("motivo", motivo);
        out.poner("necesita_transcripcion", false);
        return out;
    };
    // A file of a split recording holds part of a take: its sound decides, however short it is. The length is
    // shown cut, not rounded, so that it never reads as the minimum it fell short of.
    if (dur < MIN_DURACION_S && !(de_una_serie && dur > 0.0))
        return decidido(CLASE_VACIO, "dura " + fijo(std::floor(dur * 10.0) / 10.0, 1) + " s, el mínimo es " +
                                         fijo(MIN_DURACION_S, 0) + " s");
    if (nivel < MIN_NIVEL_DB) return decidido(CLASE_VACIO, "nivel de " + fijo(nivel, 0) + " dB");
    if (actividad < ACTIVIDAD_PARA_TRANSCRIBIR && voz_vad < VAD_PARA_TRANSCRIBIR)
        return decidido(CLASE_SIN_VOZ, "suena parejo todo el tiempo (" + fijo(100.0 * actividad, 1) +
                                           "% de picos): ruido de sala, no voz");
    if (transcripcion.es_nulo()) {
        Valor out = r.copia();
        out.poner("clase", Valor());
        out.poner("motivo", "");
        out.poner("necesita_transcripcion", true);
        return out;
    }
    const double calidad = calidad_texto(transcripcion.obtener("texto"));
    const Valor c = transcripcion.obtener("confianza");
    const double confianza = c.es_numero() && c.como_real() != 0.0 ? c.como_real() : 0.0;
    Valor out = r.copia();
    out.poner("idioma", transcripcion.obtener("idioma"));
    out.poner("confianza", confianza);
    out.poner("calidad_texto", herramientas::redondear(calidad, 3));
    out.poner("necesita_transcripcion", false);
    if (calidad < MIN_CALIDAD_TEXTO) {
        out.poner("clase", CLASE_SIN_VOZ);
        out.poner("motivo", "lo transcripto no son palabras (" + fijo(100.0 * calidad, 0) + "%)");
    } else if (confianza < MIN_CONFIANZA_IDIOMA) {
        out.poner("clase", CLASE_SIN_VOZ);
        out.poner("motivo", "no reconoce el idioma (confianza " + fijo(confianza, 2) + ")");
    } else {
        out.poner("clase", CLASE_VOZ);
        out.poner("motivo", "");
    }
    return out;
}

bool son_el_mismo_audio(const std::vector<float>& a, const std::vector<float>& b, double fs, double tol_dur) {
    if (a.empty() || b.empty()) return false;
    const double dif = std::fabs(static_cast<double>(a.size()) - static_cast<double>(b.size()));
    if (dif / fs > tol_dur) return false;
    const std::size_t n = std::min(a.size(), b.size());
    auto media = [n](const std::vector<float>& x) {
        double s = 0.0;
        for (std::size_t i = 0; i < n; ++i) s += x[i];
        return s / static_cast<double>(n);
    };
    const double ma = media(a), mb = media(b);
    double aa = 0.0, bb = 0.0, ab = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = a[i] - ma, y = b[i] - mb;
        aa += x * x;
        bb += y * y;
        ab += x * y;
    }
    const double d = std::sqrt(aa) * std::sqrt(bb);
    return d > 1e-12 && ab / d > 0.99;
}

bool misma_toma(const std::string& pa, const std::string& pb, double dur_s, double tramo_s, int fs) {
    const double ini = std::max(0.0, dur_s / 2 - tramo_s / 2);
    const auto a = pcm(pa, ini, tramo_s, fs);
    if (!a) return false;
    const auto b = pcm(pb, ini, tramo_s, fs);
    if (!b) return false;
    constexpr std::size_t CUADRO = 320;
    const std::size_t n = std::min(a->size(), b->size()) / CUADRO * CUADRO;
    if (n == 0) return false;
    std::vector<double> energia(n / CUADRO);
    for (std::size_t k = 0; k < energia.size(); ++k) energia[k] = rms(a->data() + k * CUADRO, CUADRO);
    const double umbral = mediana(energia);
    double xx = 0.0, yy = 0.0, xy = 0.0;
    for (std::size_t k = 0; k < energia.size(); ++k) {
        if (energia[k] > umbral) continue;
        for (std::size_t i = k * CUADRO; i < (k + 1) * CUADRO; ++i) {
            const double x = (*a)[i], y = (*b)[i];
            xx += x * x;
            yy += y * y;
            xy += x * y;
        }
    }
    const double d = std::sqrt(xx) * std::sqrt(yy);
    return d > 1e-12 && xy / d > 0.5;
}

}  // namespace vion::soundbench
