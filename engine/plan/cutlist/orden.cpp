// The chronological order of the cut: session first, then the trusted clock, else the file's sequence number
// interleaved across cameras.
#include <unicode/utf8.h>

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <string>

#include "plan/cutlist.h"

namespace vion::cutlist {

namespace {

// The runs of decimal digits of a text, in order, each as its value's digits.
template <class F>
void corridas(std::string_view s, F&& cada) {
    // The text is decoded as UTF-8, one code point at a time, so digits of other scripts count too
    // and are stored as '0' to '9'.
    const auto* b = reinterpret_cast<const uint8_t*>(s.data());
    const auto n = static_cast<int32_t>(s.size());
    int32_t i = 0;
    std::string actual;
    bool en = false;
    while (i < n) {
        UChar32 c;
        U8_NEXT(b, i, n, c);
        int v = 0;
        if (herramientas::es_digito(c, &v)) {
            // Leading zeros are dropped because `Secuencia` compares by length first: "0042"
            // becomes "42". A run of zeros leaves the text empty, its form of 0, and `en` is what
            // still marks it as a run.
            if (!(actual.empty() && v == 0)) actual += static_cast<char>('0' + v);
            en = true;
        } else if (en) {
            // The callback returns false to stop the walk at this run.
            if (!cada(Secuencia{actual})) return;
            actual.clear();
            en = false;
        }
    }
    // A run that reaches the end of the text has no character after it to close it, so it is
    // handed over here.
    if (en) cada(Secuencia{actual});
}

// Numbers compared by value, integer or real.
int comparar_numeros(const Valor& a, const Valor& b) {
    // Two integers are compared as integers, since large neighbouring values can become equal once
    // converted to a double.
    if (a.es_entero() && b.es_entero()) {
        const auto x = a.como_entero(), y = b.como_entero();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const double x = a.como_real(), y = b.como_real();
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Returns one of its arguments by reference, so a default passed in must outlive the use of the
// result; the caller passes a static.
const Valor& o_defecto(const Valor* v, const Valor& defecto) { return v ? *v : defecto; }

}  // namespace

Secuencia _clip_seq_num(std::string_view path) {
    const auto barra = path.find_last_of("/\\");
    std::string_view nombre = barra == std::string_view::npos ? path : path.substr(barra + 1);
    // Only the last extension goes; a name that is all extension (".mp4") is its own stem.
    if (const auto punto = nombre.rfind('.'); punto != std::string_view::npos && punto > 0)
        nombre = nombre.substr(0, punto);
    Secuencia ultima;
    // Each run overwrites the one before, so the last one stays: "toma2_0042.mp4" gives 42. A name
    // without digits leaves the default, 0.
    corridas(nombre, [&](Secuencia s) {
        ultima = std::move(s);
        return true;
    });
    return ultima;
}

// Within a session, clips with a trusted clock come before those without. The latter go by
// sequence number before camera, which interleaves the cameras: 1 of camera 0, 1 of camera 1, 2 of
// camera 0.
bool operator<(const ClaveTimeline& a, const ClaveTimeline& b) {
    if (int c = comparar_numeros(a.sesion, b.sesion)) return c < 0;
    if (a.clase != b.clase) return a.clase < b.clase;
    if (a.clase == 0) return a.reloj < b.reloj;
    if (a.secuencia != b.secuencia) return a.secuencia < b.secuencia;
    if (a.camara != b.camara) return a.camara < b.camara;
    return a.in_point < b.in_point;
}

// Built on `<` so that the two always agree; two clock keys of one session are equal when their
// times are, whatever their other fields hold.
bool operator==(const ClaveTimeline& a, const ClaveTimeline& b) { return !(a < b) && !(b < a); }

ClaveTimeline _timeline_sort_key(const Valor& clip, const Valor& footage_analysis, std::optional<double> seg_start) {
    static const Valor cero = Valor(0), vacio = Valor(""), mtime = Valor("mtime"), cam0 = Valor("cam_0");
    const Valor vf = clip.obtener("video_file", vacio);
    const Valor entrada = footage_analysis.obtener(vf.como_texto());
    ClaveTimeline k;
    k.sesion = entrada.obtener("session_index", cero);
    if (k.sesion.es_nulo()) k.sesion = cero;
    // Stops here with a named cause, before a value that is not a number can reach the comparison
    // inside the sort.
    if (!k.sesion.es_numero()) throw herramientas::ErrorTipo("session_index no es un número");
    const Valor ip = clip.obtener("in_point");
    const double in_point = ip.es_nulo() ? 0.0 : ip.como_real();
    const Valor* rst = entrada.buscar("recording_start_time");
    // All three must hold. A missing time_source is read as "mtime", so a start time of unstated
    // origin is not trusted.
    const bool confiable = rst != nullptr && !rst->es_nulo() &&
                           o_defecto(entrada.buscar("time_source"), mtime) != mtime &&
                           entrada.obtener("sync_method", vacio) != Valor("sequence_fallback");
    if (confiable) {
        k.clase = 0;
        // Places the shot at its moment of the day: a recording that starts at 1000 and a segment
        // at 12.5 give 1012.5, comparable across cameras.
        k.reloj = rst->como_real() + (seg_start ? *seg_start : in_point);
        return k;
    }
    k.clase = 1;
    k.secuencia = _clip_seq_num(vf.como_texto());
    // Here the first run counts, unlike in the file name: "cam_2" gives 2, and a clip without a
    // camera_id counts as camera 0.
    corridas(clip.obtener("camera_id", cam0).como_texto(), [&](Secuencia s) {
        k.camara = std::move(s);
        return false;
    });
    // `seg_start` has no part in this branch, so rows of the same clip tie and the stable sorts
    // leave them in their input order.
    k.in_point = in_point;
    return k;
}

namespace {

// Computes each key once and sorts keys with their indices instead of the elements. All keys are
// ready before anything is moved, so if `clave` throws, `xs` is still intact.
template <class T, class Clave>
void ordenar_por(std::vector<T>& xs, Clave&& clave) {
    std::vector<std::pair<ClaveTimeline, std::size_t>> claves;
    claves.reserve(xs.size());
    for (std::size_t i = 0; i < xs.size(); ++i) claves.emplace_back(clave(xs[i]), i);
    std::stable_sort(claves.begin(), claves.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<T> out;
    out.reserve(xs.size());
    for (const auto& [k, i] : claves) out.push_back(std::move(xs[i]));
    xs = std::move(out);
}

}  // namespace

void _ordenar_clips(Valor& clips, const Valor& footage_analysis) {
    // Reorders the list inside `clips` itself, in place.
    ordenar_por(clips.como_lista(), [&](const Valor& c) { return _timeline_sort_key(c, footage_analysis); });
}

void _ordenar_filas(std::vector<Fila>& filas, const Valor& footage_analysis) {
    ordenar_por(filas, [&](const Fila& f) {
        return _timeline_sort_key(f.first, footage_analysis, f.second["start"].como_real());
    });
}

}  // namespace vion::cutlist
