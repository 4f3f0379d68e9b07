/*
 * Turns a transcript's segments into word counts, voice durations, runs and blocks. The accessors
 * at the top check the kind of each value as it is read and throw on a mismatch, and the measures
 * then loop over the segments without changing them. Whether a segment is spoken depends on its
 * text holding something other than white space. Stored order is kept when texts are joined, while
 * the time measures sort their spans first and merge them in one sweep. No state is carried from
 * one call to the next.
 */
#include "speech/voicekit.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <tuple>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace vion::voicekit {

using herramientas::Lista;
using herramientas::redondear;

namespace {

// Walks the code points of a UTF-8 text: (byte offset, code point, byte length); an invalid byte is one unit.
template <class F>
void recorrer(std::string_view s, F&& f) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const int32_t n = static_cast<int32_t>(s.size());
    int32_t i = 0;
    while (i < n) {
        const int32_t ini = i;
        UChar32 c;
        // U8_NEXT moves i past the code point and gives a negative c for malformed bytes, so
        // callbacks must test c before classifying it.
        U8_NEXT(p, i, n, c);
        f(static_cast<std::size_t>(ini), c, static_cast<std::size_t>(i - ini));
    }
}

const Lista& segmentos(const Valor& t) {
    // Static, so that an absent field can be returned by reference just like a present one.
    static const Lista vacia;
    if (!t.es_mapa()) throw std::invalid_argument(std::string("transcript_data debe ser un registro, no ") + t.nombre_tipo());
    const Valor* s = t.buscar("segments");
    if (!s) return vacia;
    if (!s->es_lista()) throw std::invalid_argument(std::string("segments debe ser una lista, no ") + s->nombre_tipo());
    return s->como_lista();
}

const Valor& registro(const Valor& seg) {
    if (!seg.es_mapa()) throw std::invalid_argument(std::string("un segmento debe ser un registro, no ") + seg.nombre_tipo());
    return seg;
}

double numero(const Valor& v, std::string_view campo) {
    // Booleans are let through as numbers; other kinds that are not numbers throw with the field's
    // name.
    if (!v.es_numero() && !v.es_bool())
        throw std::invalid_argument(std::string(campo) + " debe ser un número, no " + v.nombre_tipo());
    return v.como_real();
}

// A field with its default when absent.
double tiempo(const Valor& seg, std::string_view campo) {
    const Valor* v = registro(seg).buscar(campo);
    return v ? numero(*v, campo) : 0.0;
}

// A field without default: its absence is a missing-field error.
double tiempo_requerido(const Valor& seg, std::string_view campo) {
    const Valor* v = registro(seg).buscar(campo);
    if (!v) throw std::out_of_range(std::string(campo));
    return numero(*v, campo);
}

// The result is a view, so the segment must outlive it. An absent field gives an empty view, which
// hablado treats as silence.
std::string_view texto(const Valor& seg) {
    const Valor* v = registro(seg).buscar("text");
    if (!v) return {};
    if (!v->es_texto()) throw std::invalid_argument(std::string("text debe ser un texto, no ") + v->nombre_tipo());
    return v->como_texto();
}

bool hablado(std::string_view t) { return !quitar_blancos(t).empty(); }

}  // namespace

// Two tests are needed: tab and line feed are control characters by category and are caught by
// their direction class, while a no-break space is caught by its category.
bool es_blanco(char32_t c) {
    const auto u = static_cast<UChar32>(c);
    if (u_charType(u) == U_SPACE_SEPARATOR) return true;
    const auto d = u_charDirection(u);
    return d == U_WHITE_SPACE_NEUTRAL || d == U_BLOCK_SEPARATOR || d == U_SEGMENT_SEPARATOR;
}

std::string quitar_blancos(std::string_view s) {
    // These starting values are crossed on purpose: if no character moves them, ini stays at or
    // above fin and the result is empty. For " hi " they end as 1 and 3.
    std::size_t ini = s.size(), fin = 0;
    recorrer(s, [&](std::size_t pos, UChar32 c, std::size_t largo) {
        if (c >= 0 && es_blanco(static_cast<char32_t>(c))) return;
        ini = std::min(ini, pos);
        fin = pos + largo;
    });
    if (ini >= fin) return {};
    return std::string(s.substr(ini, fin - ini));
}

std::vector<std::string> palabras(std::string_view s) {
    std::vector<std::string> out;
    // Doubles as the state of the scan: npos means outside a word, otherwise it holds the byte
    // where the current word began.
    std::size_t ini = std::string_view::npos;
    recorrer(s, [&](std::size_t pos, UChar32 c, std::size_t) {
        const bool blanco = c >= 0 && es_blanco(static_cast<char32_t>(c));
        if (blanco && ini != std::string_view::npos) {
            out.emplace_back(s.substr(ini, pos - ini));
            ini = std::string_view::npos;
        } else if (!blanco && ini == std::string_view::npos) {
            ini = pos;
        }
    });
    // A word that reaches the end of the text has no white space after it to close it.
    if (ini != std::string_view::npos) out.emplace_back(s.substr(ini));
    return out;
}

// Counts entries into a word without building strings. It must keep the same idea of a word as
// palabras, so that both agree on the number.
std::size_t contar_palabras(std::string_view s) {
    std::size_t n = 0;
    bool dentro = false;
    recorrer(s, [&](std::size_t, UChar32 c, std::size_t) {
        const bool blanco = c >= 0 && es_blanco(static_cast<char32_t>(c));
        if (!blanco && !dentro) ++n;
        dentro = !blanco;
    });
    return n;
}

bool is_hebrew_text(std::string_view t) {
    if (t.empty()) return false;
    if (contar_palabras(t) < static_cast<std::size_t>(HEBREO_MIN_PALABRAS)) return false;
    std::size_t letras = 0, hebreas = 0;
    recorrer(t, [&](std::size_t, UChar32 c, std::size_t) {
        if (c < 0 || !herramientas::es_letra(c)) return;
        ++letras;
        // Counted only after es_letra has accepted the code point, so hebreas can never exceed
        // letras.
        if (c >= 0x0590 && c <= 0x05FF) ++hebreas;
    });
    if (letras == 0) return false;
    // The comparison is strict: 4 Hebrew letters out of 20 are exactly 0.2 and give false, 5 out
    // of 20 give true.
    return static_cast<double>(hebreas) / static_cast<double>(letras) > 0.2;
}

bool is_hebrew_text(const Valor& t) {
    if (t.es_nulo()) return false;
    if (!t.es_texto()) throw std::invalid_argument(std::string("el texto debe ser un texto, no ") + t.nombre_tipo());
    return is_hebrew_text(std::string_view(t.como_texto()));
}

// A segment is taken whole even if it only partly overlaps. For the range 10 to 20, one at 8 to 12
// contributes all its words, while one starting at 20 contributes none.
std::pair<std::int64_t, std::string> words_in_range(const Valor& td, double start_sec, double end_sec) {
    std::string unido;
    bool primero = true;
    for (const Valor& s : segmentos(td)) {
        // The negated form also skips a NaN time, which a plain >= test would let through.
        if (!(tiempo(s, "start") < end_sec)) continue;
        if (!(tiempo(s, "end") > start_sec)) continue;
        const std::string_view t = texto(s);
        if (!hablado(t)) continue;
        if (!primero) unido += ' ';
        unido += t;
        primero = false;
    }
    // Counted before unido is moved out below. The joining space keeps the last word of one
    // segment apart from the first of the next.
    const auto n = static_cast<std::int64_t>(contar_palabras(unido));
    return {n, std::move(unido)};
}

// Overlapping speech is counted once. Segments 0 to 4, 2 to 6 and 8 to 9 add 4, 2 and 1, giving
// 7.0.
double voice_seconds_in_range(const Valor& td, double start_sec, double end_sec) {
    std::vector<Tramo> spans;
    for (const Valor& s : segmentos(td)) {
        if (!hablado(texto(s))) continue;
        const double a = tiempo(s, "start"), b = tiempo(s, "end");
        if (a < end_sec && b > start_sec) spans.emplace_back(std::max(a, start_sec), std::min(b, end_sec));
    }
    // The sweep relies on order of start: cubierto is the furthest end so far, and a later span
    // can add only what lies beyond it.
    std::sort(spans.begin(), spans.end());
    double total = 0.0;
    std::optional<double> cubierto;
    for (const auto& [a, b] : spans) {
        // Drops spans whose end is not after their start, which would otherwise subtract time.
        if (!(b > a)) continue;
        if (!cubierto || a > *cubierto) {
            total += b - a;
            cubierto = b;
        } else if (b > *cubierto) {
            total += b - *cubierto;
            cubierto = b;
        }
    }
    return redondear(total, 1);
}

// With a gap of 1.5, segments 0 to 2, 3 to 5 and 7 to 8 give the runs (0, 5) and (7, 8): the first
// pause is 1 second, the second is 2.
std::vector<Tramo> voice_runs(const Valor& td, double gap) {
    std::vector<Tramo> pares;
    for (const Valor& s : segmentos(td)) {
        if (!hablado(texto(s))) continue;
        pares.emplace_back(tiempo(s, "start"), tiempo(s, "end"));
    }
    std::sort(pares.begin(), pares.end());
    std::vector<Tramo> out;
    std::optional<Tramo> actual;
    for (const auto& [a, b] : pares) {
        if (actual && a - actual->second <= gap) {
            // A segment nested inside the run may end earlier, so the end must never move back.
            actual->second = std::max(actual->second, b);
            continue;
        }
        if (actual) out.push_back(*actual);
        // A segment that ends before it starts becomes a run of zero length at its start.
        actual = Tramo{a, std::max(b, a)};
    }
    if (actual) out.push_back(*actual);
    return out;
}

std::optional<Tramo> longest_run(const Valor& td, double gap) {
    std::optional<Tramo> mejor;
    for (const Tramo& r : voice_runs(td, gap))
        if (!mejor || r.second - r.first > mejor->second - mejor->first) mejor = r;
    return mejor;
}

// The overlap test is strict, so a segment that merely touches an edge of the run is left out.
// Only the ends of the joined text are stripped; blanks from silent segments stay inside.
std::string run_text(const Valor& td, const std::optional<Tramo>& run) {
    if (!run) return {};
    std::string unido;
    bool primero = true;
    for (const Valor& s : segmentos(td)) {
        if (!(tiempo(s, "start") < run->second)) continue;
        if (!(tiempo(s, "end") > run->first)) continue;
        if (!primero) unido += ' ';
        unido += texto(s);
        primero = false;
    }
    return quitar_blancos(unido);
}

// Merges first and widens afterwards. With the defaults, segments 10 to 12 and 18 to 20 are 6
// seconds apart and give one block, (9, 21). Widened blocks are not merged again, so neighbours
// can overlap when the cooldown is under twice the margin.
std::vector<Tramo> bloques_de_voz(const Valor& td, double cooldown_s, double margen_s, std::optional<double> fin_archivo,
                                  double min_palabras_por_s) {
    std::vector<std::tuple<double, double, std::int64_t>> tri;
    for (const Valor& s : segmentos(td)) {
        const std::string_view t = texto(s);
        if (!hablado(t)) continue;
        tri.emplace_back(tiempo_requerido(s, "start"), tiempo_requerido(s, "end"),
                         static_cast<std::int64_t>(contar_palabras(t)));
    }
    std::vector<Tramo> out;
    if (tri.empty()) return out;
    std::sort(tri.begin(), tri.end());

    struct Crudo {
        double ini, fin;
        std::int64_t palabras;
    };
    std::vector<Crudo> crudos;
    Crudo b{std::get<0>(tri[0]), std::get<1>(tri[0]), std::get<2>(tri[0])};
    for (std::size_t i = 1; i < tri.size(); ++i) {
        const auto& [a, e, w] = tri[i];
        // A pause of exactly cooldown_s starts a new block, unlike voice_runs, where a pause equal
        // to the gap still joins.
        if (a - b.fin < cooldown_s) {
            b.fin = std::max(b.fin, e);
            b.palabras += w;
        } else {
            crudos.push_back(b);
            b = {a, e, w};
        }
    }
    // The loop stores a block only when the next one begins, so the last is added here.
    crudos.push_back(b);

    const double tope = fin_archivo ? *fin_archivo : std::numeric_limits<double>::infinity();
    for (const Crudo& c : crudos) {
        if (min_palabras_por_s > 0.0) {
            // Avoids dividing by zero. Blocks without length are dropped only while the density
            // filter is on.
            if (!(c.fin > c.ini)) continue;
            // Density uses the length before widening: 10 words over 10 to 20 are 1.0 per second,
            // whatever the margin.
            if (static_cast<double>(c.palabras) / (c.fin - c.ini) < min_palabras_por_s) continue;
        }
        out.emplace_back(redondear(std::max(0.0, c.ini - margen_s), 3), redondear(std::min(tope, c.fin + margen_s), 3));
    }
    return out;
}

bool sin_reconocedor(const Valor& transcripts) {
    if (!transcripts.es_mapa()) return false;
    bool sin_modelo = false;
    for (const auto& [ruta, t] : transcripts.entradas()) {
        if (!t.es_mapa()) continue;
        // One spoken word in any transcript settles the answer, whatever failures were noted
        // before it. Entries that are not records are skipped, but a malformed segment still
        // throws.
        if (words_in_range(t, 0.0, std::numeric_limits<double>::infinity()).first > 0) return false;
        // Records written before the failure was marked say it only in their error text.
        const Valor error = t.obtener("error");
        sin_modelo |= t.obtener("sin_modelo").verdad() ||
                      (error.es_texto() && error.como_texto().rfind("no hay modelo de reconocimiento", 0) == 0);
    }
    return sin_modelo;
}

}  // namespace vion::voicekit
