// Plan order and review controls: the chronological key, shot duration, fragments per file, the clip's reason and
// the coverage report.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plan/cutlist/tipos.h"

namespace vion::cutlist {

// ---------------------------------------------------------------------------------------------------------------
// Plan order and review controls: the chronological key, shot duration, fragments per file, clip reason, coverage
// ---------------------------------------------------------------------------------------------------------------

// A whole number of any size, kept as its decimal digits without leading zeros ("" is 0).
struct Secuencia {
    std::string digitos;
    std::string texto() const { return digitos.empty() ? "0" : digitos; }
    friend bool operator==(const Secuencia&, const Secuencia&) = default;
    friend std::strong_ordering operator<=>(const Secuencia& a, const Secuencia& b) {
        if (auto c = a.digitos.size() <=> b.digitos.size(); c != 0) return c;
        return a.digitos <=> b.digitos;
    }
};
// The value of the last run of decimal digits (any script) in the stem of `path`; 0 when it has none.
Secuencia _clip_seq_num(std::string_view path);

// The chronological key: session, then the trusted clock (kind 0) or the file's sequence number, the camera number
// and the in point (kind 1).
struct ClaveTimeline {
    Valor sesion;  // session_index, compared by value
    int clase = 0;
    double reloj = 0.0;
    Secuencia secuencia;
    Secuencia camara;
    double in_point = 0.0;
};
bool operator<(const ClaveTimeline& a, const ClaveTimeline& b);
bool operator==(const ClaveTimeline& a, const ClaveTimeline& b);
ClaveTimeline _timeline_sort_key(const Valor& clip, const Valor& footage_analysis,
                                 std::optional<double> seg_start = std::nullopt);
// Stable chronological sorts: the clips by their own in point, the rows by their segment's start.
void _ordenar_clips(Valor& clips, const Valor& footage_analysis);
void _ordenar_filas(std::vector<Fila>& filas, const Valor& footage_analysis);

// Speeches and hand-added shots, which no review control trims, drops or counts.
bool _exento_de_controles(const Valor& c, const Valor& sg);
// A span of `largo` s inside [inicio, fin] starting on a frame and lasting whole frames (3 decimals).
std::pair<double, double> _en_cuadros(double inicio, double fin, double largo, double fps);
// The window-profile function of the duration control: (video_file, start, end) -> profile; none is the profile
// source (`_perfil`).
using FuncionPerfil = std::function<Valor(const std::string&, double, double)>;
// A row's own cap where the run sets none (the clip limit of a long take): (selected clip) -> seconds or nothing.
using TopeDeFila = std::function<std::optional<double>(const Valor&)>;
// Shots over `tope` (else over the row's own cap `tope_de`) trimmed to their best window of that length; shots under
// `minimo` dropped as "corto_tras_unir" discards. Returns (rows that stay, discards), both in input order.
std::pair<std::vector<Fila>, Valor> _duracion_elegida(const std::vector<Fila>& filas, std::optional<double> minimo,
                                                      std::optional<double> tope, const Valor& footage_analysis,
                                                      const FuncionPerfil& perfil = nullptr,
                                                      const TopeDeFila& tope_de = nullptr);
// Every counted row gets `puntaje`; with a cap `n`, each file keeps its n best and the rest become
// "limite_por_clip" discards. Returns (rows that stay, discards), both in input order.
std::pair<std::vector<Fila>, Valor> _limitar_fragmentos(const std::vector<Fila>& filas,
                                                        std::optional<std::int64_t> n);

// The rows once every moment plays once: a row (not a speech, nor a shot the user put in) whose event time, on a
// clock the order trusts or the event's sound placed, the cut already plays in that session keeps its longest new
// stretch on whole frames when that lasts `min_dur`, or leaves. A row inside another camera's speech is left to
// the stacking. Rows in input order, with how many were trimmed and how many left.
struct UnaVez {
    std::vector<Fila> filas;
    std::int64_t recortados = 0, fuera = 0;
};
UnaVez _una_vez(const std::vector<Fila>& filas, const Valor& footage_analysis, double min_dur);

// Why a clip was chosen, from its scene and the scene score's breakdown.
std::string build_clip_reason(const Valor& scene, const Valor& breakdown, std::string_view transcript_text = {});

// The filmed files that gave no shot, with their dominant discard reason and best discarded stretch.
Valor _tomas_sin_cobertura(const Valor& footage_analysis, const Valor& all_selected, const Valor& all_discards);
// The report's lines on the log.
void _log_cobertura(const Valor& sin_cobertura);

}  // namespace vion::cutlist
