// The evidence of an audience responding to a speech, and the strong stretch of the speech.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "analysis/discursos.h"
#include "audio/soundbench.h"
#include "core/config.h"
#include "speech/voicekit.h"

namespace vion::discursos {

namespace {

// The segments of a transcript: none for an absent or empty one; a transcript that is not a map, or segments that
// are not a list, are refused.
const Valor& segmentos(const Valor& tr, const Valor& vacia) {
    // The result refers either into tr or to the caller's vacia, so both must outlive its use.
    // Callers therefore pass a named empty list; a temporary could be gone before the loop over
    // its elements begins.
    if (!tr.verdad()) return vacia;
    if (!tr.es_mapa()) throw std::invalid_argument("la transcripción no es un objeto");
    const Valor* s = tr.buscar("segments");
    if (!s || !s->verdad()) return vacia;
    if (!s->es_lista()) throw std::invalid_argument("los segmentos de la transcripción no son una lista");
    return *s;
}
const Valor& lista_de(const Valor& eventos) {
    if (!eventos.es_lista()) throw std::invalid_argument("los eventos de reacción no son una lista");
    return eventos;
}
// Lowercases the text for phrase matching. A value that is not text gives an empty string instead
// of an error, unlike a bad start in inicio.
std::string texto_min(const Valor& s) {
    const Valor t = s.obtener("text");
    return t.es_texto() ? herramientas::minusculas(t.como_texto()) : std::string();
}
// A start that must be a number.
double inicio(const Valor& x) {
    const Valor s = x.obtener("start");
    if (!s.es_numero()) throw std::invalid_argument("un inicio que no es un número: " + herramientas::repr(s));
    return s.como_real();
}

// Joins the lists in argument order. Only the views are copied, so the characters they point to
// must live as long as the result, which the callers below keep in statics.
template <std::size_t... N>
std::vector<std::string_view> juntar(const std::array<std::string_view, N>&... xs) {
    std::vector<std::string_view> r;
    (r.insert(r.end(), xs.begin(), xs.end()), ...);
    return r;
}
// Built on the first call and kept for the rest of the process, so the returned reference stays
// valid.
const std::vector<std::string_view>& brindis() {
    static const auto r = juntar(FRASES_BRINDIS, FRASES_LLAMADO);
    return r;
}
// The phrases that earn points in tramo_potente. Laughter marks are included here, while
// _evidencia tests them apart from brindis() because it reports them as a separate kind.
const std::vector<std::string_view>& puntuables() {
    static const auto r = juntar(soundbench::MARCAS_DE_RISA, FRASES_BRINDIS, FRASES_LLAMADO);
    return r;
}

}  // namespace

// Stops at the first phrase that occurs, so the number of hits does not matter. An empty list of
// phrases gives false.
bool _tiene(std::string_view texto, std::span<const std::string_view> frases) {
    for (auto f : frases)
        if (voicekit::ocurrencias(texto, f) > 0) return true;
    return false;
}

// Keeps one entry per kind of evidence with its earliest time, then returns the entries in time
// order as {que, t}, at most MAX_EVIDENCIA of them.
Valor _evidencia(const Valor& tr, const Valor& eventos) {
    std::vector<std::pair<std::string, double>> kept;  // in the order each kind was first kept
    // A kind already kept only has its time lowered: aplausos at 12.3 and then at 8.1 stays a
    // single entry at 8.1. At most three kinds occur, so a linear search is enough.
    auto guardar = [&](const char* que, double t) {
        for (auto& [k, x] : kept)
            if (k == que) {
                x = std::min(x, t);
                return;
            }
        kept.emplace_back(que, t);
    };
    // The kind is tested before the start is read, so only an applause event without a numeric
    // start throws.
    for (const Valor& e : lista_de(eventos).elementos())
        if (e.obtener("kind") == Valor("aplauso")) guardar("aplausos", herramientas::redondear(inicio(e), 1));
    const Valor vacia = Valor::lista();
    for (const Valor& s : segmentos(tr, vacia).elementos()) {
        // Read before the text is looked at, so a segment without a numeric start throws even if
        // it holds no phrase of interest.
        const double t = herramientas::redondear(inicio(s), 1);
        const std::string txt = texto_min(s);
        // The two tests are independent: one segment can give evidence of both kinds.
        if (_tiene(txt, soundbench::MARCAS_DE_RISA)) guardar("risas", t);
        if (_tiene(txt, brindis())) guardar("brindis", t);
    }
    // Stable, so kinds with the same rounded time stay in the order they were first kept, with
    // applause ahead of anything found in the text.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    Valor r = Valor::lista();
    for (const auto& [k, t] : kept) {
        // The cut comes after the sort, so the kinds that appear latest are the ones dropped.
        if (static_cast<std::int64_t>(r.tamano()) >= MAX_EVIDENCIA) break;
        r.agregar(Valor::mapa({{"que", k}, {"t", t}}));
    }
    return r;
}

// Gives every second of [ini, fin] a score, takes the best window of the minimum length and lets
// it grow towards the maximum length.
std::optional<std::pair<double, double>> tramo_potente(const Valor& tr, const Valor& eventos, double ini, double fin) {
    const double lo = config::POTENTE.min_s, hi = config::POTENTE.max_s;
    // Also guarantees that at least one full window fits in the slots below.
    if (fin - ini < lo) return std::nullopt;
    // One slot per started second: a span of 30.5 s gives 31 slots, the last only partly inside
    // the span.
    const auto n = static_cast<std::int64_t>(fin - ini) + 1;

    const Valor vacia = Valor::lista();
    // The segments are copied because a missing, null or zero time is set to 0 here, and the
    // caller's transcript must not receive those fillers. The later reads of start rely on them.
    Valor copias = Valor::lista();
    for (const Valor& s : segmentos(tr, vacia).elementos()) {
        Valor c = s.copia();
        for (const char* k : {"start", "end"})
            if (!c.obtener(k).verdad()) c.poner(k, 0);
        copias.agregar(c);
    }
    const Valor copia_tr = Valor::mapa({{"segments", copias}});

    std::vector<double> slots(static_cast<std::size_t>(n), 0.0);
    auto sumar = [&](double t, double v) {
        // Truncation goes towards zero, so with ini at 10 a time of 9.4 still falls in slot 0,
        // while 8.9 gives -1 and is dropped. Times past the last slot are dropped too.
        const auto k = static_cast<std::int64_t>(std::trunc(t - ini));
        if (k >= 0 && k < n) slots[static_cast<std::size_t>(k)] += v;
    };
    for (const Valor& e : lista_de(eventos).elementos()) {
        const Valor pico = e.obtener("peak_t"), desde = e.obtener("start"), fuerza = e.obtener("strength");
        // The peak is preferred to the start. A peak of 0 counts as absent and falls back to the
        // start, then to 0.
        const double t = pico.verdad() ? pico.como_real() : desde.verdad() ? desde.como_real() : 0.0;
        sumar(t, fuerza.verdad() ? fuerza.como_real() : 0.0);
    }
    // A segment adds 1.0 once, at the second it starts, however many phrases it contains.
    for (const Valor& s : copias.elementos())
        if (_tiene(texto_min(s), puntuables())) sumar(s["start"].como_real(), 1.0);
    // Words weigh a tenth each, so three words in a second add 0.3. This also keeps spoken seconds
    // above zero, which the extension of the window depends on.
    for (std::int64_t k = 0; k < n; ++k) {
        const double a = ini + static_cast<double>(k);
        slots[static_cast<std::size_t>(k)] += static_cast<double>(voicekit::words_in_range(copia_tr, a, a + 1).first) / 10.0;
    }

    const auto w = static_cast<std::int64_t>(lo);
    std::int64_t mejor = 0;
    // Starts below zero so that the first window is taken even when every slot is 0. The strict
    // comparison below keeps the earliest of equal windows.
    double mejor_suma = -1.0;
    for (std::int64_t a = 0; a <= n - w; ++a) {
        double suma = 0.0;
        for (std::int64_t k = a; k < a + w; ++k) suma += slots[static_cast<std::size_t>(k)];
        if (suma > mejor_suma) {
            mejor_suma = suma;
            mejor = a;
        }
    }
    // b is the exclusive end. It advances while the window is shorter than hi and the next slot
    // holds something, so the first empty second ends the stretch.
    std::int64_t b = mejor + w;
    while (static_cast<double>(b - mejor) < hi && b < n && slots[static_cast<std::size_t>(b)] > 0) ++b;
    // The last slot can reach past the span: with ini 0, fin 30.5 and b 31 the end is cut back to
    // 30.5.
    return std::make_pair(herramientas::redondear(ini + static_cast<double>(mejor), 1),
                          herramientas::redondear(std::min(ini + static_cast<double>(b), fin), 1));
}

}  // namespace vion::discursos
