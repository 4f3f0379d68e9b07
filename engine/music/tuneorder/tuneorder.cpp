/*
 * Filters song candidates and ranks the rest from their metadata alone, without any request.
 * `shortlist` drives it: it drops repeated ids, unsuitable durations, bad versions and avoided
 * terms, then scores the survivors with `metadata_score`, adds the optional similarity and sorts.
 * The score in turn relies on `is_official`, and the title tests read the channel through one
 * helper that falls back to the uploader. Nothing is kept between calls except the two compiled
 * patterns.
 */
#include "music/tuneorder.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <stdexcept>

#include <unordered_set>

namespace vion::tuneorder {

namespace {

using herramientas::Valor;

using herramientas::Patron;

const Patron& malo() {
    static const Patron p(BAD_TITLE_RE, true);
    return p;
}
const Patron& oficial() {
    static const Patron p(OFFICIAL_RE, true);
    return p;
}

std::string texto_de(const Valor& e, std::string_view clave) {
    const Valor* v = e.buscar(clave);
    return v && v->es_texto() ? v->como_texto() : std::string();
}

// A missing, null or false field is 0; a number or a numeric text is read; anything else is no number.
double numero(const Valor& e, std::string_view clave) {
    const Valor* v = e.buscar(clave);
    if (!v || !v->verdad()) return 0.0;
    if (v->es_numero() || v->es_bool()) return v->como_real();
    if (v->es_texto()) {
        if (auto x = herramientas::a_real(v->como_texto())) return *x;
    }
    // The exception passes through `metadata_score` and `shortlist`, so one such field in an entry
    // they read ends the whole ranking.
    throw std::invalid_argument(std::string(clave) + " no es un número: " + herramientas::repr(*v));
}

std::string canal(const Valor& e) {
    std::string c = texto_de(e, "channel");
    return c.empty() ? texto_de(e, "uploader") : c;
}

bool termina(std::string_view s, std::string_view fin) {
    return s.size() >= fin.size() && s.substr(s.size() - fin.size()) == fin;
}

}  // namespace

// The blank between title and channel keeps a word boundary there, so a title ending in "live" is
// still recognised.
bool is_bad_version(std::string_view title, std::string_view channel) {
    std::string t(title);
    t += ' ';
    t += channel;
    return malo().busca(t);
}

// Three signs, any one enough: the channel's ending, the wording of the title, or a title whose
// part before " - " equals the channel, as "Band - Song" on "Band". A title without " - " is
// compared whole.
bool is_official(std::string_view title, std::string_view channel) {
    const std::string ch = herramientas::minusculas(herramientas::recortar(channel));
    if (termina(ch, "- topic") || termina(ch, "vevo")) return true;
    if (oficial().busca(title)) return true;
    const std::size_t p = title.find(" - ");
    const std::string first =
        herramientas::minusculas(herramientas::recortar(p == std::string_view::npos ? title : title.substr(0, p)));
    // Without the first test an empty title on an empty channel would count as official.
    return !first.empty() && first == ch;
}

double metadata_score(const Valor& entry, int min_s, int max_s, std::string_view popularity) {
    const double official = is_official(texto_de(entry, "title"), canal(entry)) ? 0.35 : 0.0;
    const double views = numero(entry, "view_count");
    // Logarithmic, reaching 1 at about ten million views: 999,999 views give 6/7. The + 1 makes
    // zero views score 0 instead of minus infinity.
    const double v = std::min(1.0, std::log10(views + 1.0) / 7.0);
    double pop = v;
    // Favours middling popularity: the peak is at v = 5/7, about 100,000 views, and the value
    // falls to 0 at a distance of 0.35. Ten million views still get about 0.18, a few hundred get
    // next to nothing.
    if (popularity == "discover") pop = std::max(0.0, 1.0 - std::fabs(v - 0.7142857142857143) / 0.35);
    const double popularity_term = 0.35 * pop;
    const double dur = numero(entry, "duration");
    double dur_fit = 0.0;
    // The 150 to 300 second band earns the full share even when it lies outside min_s to max_s;
    // elsewhere the caller's range earns half.
    if (dur >= 150 && dur <= 300)
        dur_fit = 0.3;
    else if (dur >= min_s && dur <= max_s)
        dur_fit = 0.15;
    // The three shares add up to at most 1: an official upload with 999,999 views and 200 seconds
    // gets 0.35 + 0.30 + 0.30 = 0.95.
    return herramientas::redondear(official + popularity_term + dur_fit, 4);
}

std::vector<Valor> shortlist(const std::vector<Valor>& entries, int k, int min_s, int max_s,
                             const std::optional<std::vector<std::string>>& avoid_terms,
                             const std::function<double(const Valor&)>& sim_fn) {
    std::vector<std::string> avoid;
    // Blank terms are left out because an empty text is found in every title and would reject all
    // entries.
    if (avoid_terms)
        for (const std::string& t : *avoid_terms)
            if (!herramientas::recortar(t).empty()) avoid.push_back(herramientas::minusculas(t));
    std::unordered_set<Valor> seen;  // ids as values: a missing id is one identity (null)
    std::vector<Valor> clean;
    for (const Valor& e : entries) {
        if (!e.verdad()) continue;
        const Valor id = e.obtener("id");
        // The id is noted before the other tests, so a later entry with the same id is skipped
        // even if this one gets rejected below.
        if (!seen.insert(id).second) continue;
        const std::string title = texto_de(e, "title");
        const double dur = numero(e, "duration");
        // A missing duration reads as 0 and fails here whenever min_s is above 0.
        if (!(dur >= min_s && dur <= max_s)) continue;
        if (is_bad_version(title, canal(e))) continue;
        const std::string bajo = herramientas::minusculas(title);
        if (std::any_of(avoid.begin(), avoid.end(),
                        [&](const std::string& a) { return bajo.find(a) != std::string::npos; }))
            continue;
        clean.push_back(e);
    }
    // Keys are computed once per survivor, so `sim_fn` isn't called again for each comparison of
    // the sort. Similarity has half weight: 0.4 adds 0.2.
    std::vector<double> key(clean.size());
    for (std::size_t i = 0; i < clean.size(); ++i)
        key[i] = metadata_score(clean[i], min_s, max_s, "any") + (sim_fn ? 0.5 * sim_fn(clean[i]) : 0.0);
    std::vector<std::size_t> orden(clean.size());
    std::iota(orden.begin(), orden.end(), 0);
    // Sorts indexes, so the entries stay in place and `key` still lines up with them. The strict >
    // together with the stable sort is what keeps ties in input order.
    std::stable_sort(orden.begin(), orden.end(), [&](std::size_t a, std::size_t b) { return key[a] > key[b]; });
    std::vector<Valor> r;
    // A k of zero or less gives an empty list.
    for (std::size_t i = 0; i < orden.size() && static_cast<int>(r.size()) < k; ++i) r.push_back(clean[orden[i]]);
    return r;
}

}  // namespace vion::tuneorder
