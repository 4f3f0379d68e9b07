// Window refinement (moving, growing, trimming and splitting a shot against the gate) and the accounting of
// discards: what the cut and the discards leave uncovered, the warm-up of the quality measures.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "analysis/trimming.h"
#include "plan/cutlist/tipos.h"

namespace vion::cutlist {

// ---------------------------------------------------------------------------------------------------------------
// Window refinement and discard accounting
// ---------------------------------------------------------------------------------------------------------------

// Where the refinements get window profiles and person prominence: the clip-profile library and
// `_person_prominence` unless replaced (outcome tables). Set between stages only; the pools read it concurrently.
struct FuentePerfil {
    std::function<Valor(const std::string& video_file, double start, double end)> perfil;
    std::function<double(const std::string& video_file, const Valor& seg)> prominencia;
};
// Replaces the source; an empty member goes back to the real one.
void poner_fuente(FuentePerfil fuente);
Valor _perfil(const std::string& video_file, double start, double end);
double _prominencia(const std::string& video_file, const Valor& seg);


// A jolted window moved at the same length inside [lo, hi], else shortened: (window, lax), lax when only the
// physical gate and a prominent person let it in.
std::optional<std::pair<Ventana, bool>> _rewindow(const std::string& video_path, const Valor& seg, double min_dur,
                                                  double lo, double hi, bool lax_shorten = true);
// The picker handed to the trimming module for one media file.
trimming::WindowPicker _window_picker(const std::string& video_path);
// The shot grown into [lo, hi] while each added piece passes the gate alone; nothing when it did not grow.
std::optional<Ventana> _extend_useful(const std::string& video_path, const Valor& seg, double lo, double hi);
// The shot without its settling head and its closing whip, never under min_dur; nothing when nothing goes.
std::optional<Ventana> _trim_edges(const std::string& video_path, const Valor& seg, double min_dur);
// The jerk-free pieces of a shot (at least two, each min_dur long, VISIBLE_CUT_GAP apart), or nothing.
std::optional<std::vector<Ventana>> _split_jerks(const std::string& video_path, const Valor& seg, double min_dur);
// The spans of sustained camera movement in the scene (stored curve first, else the video every 0.5 s).
std::vector<Ventana> _tramos_drone(const std::string& video_path, const Valor& scene);

// A rejected part of a failing segment: the gate's reason ("muy corto" for a passing run under the minimum) and
// its exceso record (null when none).
struct Resto {
    double start = 0.0, end = 0.0;
    std::string motivo;
    Valor exceso;
};
struct Partes {
    std::vector<Ventana> buenos;
    std::vector<Resto> resto;
};
// The segment judged slice by slice (about `paso` seconds each) by the full gate.
Partes _partes_utiles(const std::string& video_file, const Valor& seg, double md, double paso = 1.0);
// One discard record per rejected part, in order.
Valor _descartes_de_partes(const std::string& video_file, const std::vector<Resto>& resto, const Valor& scene_index,
                           const Valor& section, const Valor& score);
// Keeps in the clip's `segments` those at least `md` long; the others come back as "corto_tras_unir" discards.
Valor _cortos_tras_unir(Valor& c, double md);
// [a, b] minus the cuts, in the cuts' order; pieces of 1e-6 s or less vanish; no cuts gives [(a, b)] as passed.
std::vector<Ventana> _restar(double a, double b, const std::vector<Ventana>& cortes);
// Takes rescued stretches out of `all_discards` (the same list, rebuilt in place) and appends every stretch of a
// scene that neither the cut nor a discard accounts for.
void _fuera_de_tramo(const Valor& footage_analysis, const std::vector<Fila>& filas, Valor& all_discards,
                     const Valor& sin_cobertura, double min_hueco = 0.5);
// Every good uncovered second of the files in the cut becomes a segment of one of its clips; the rest, discards.
void _sumar_lo_bueno(Valor& clips, Valor& all_discards, const Valor& footage_analysis, double min_dur);

// A stretch to profile (video_file, start, end).
using PedidoTramo = std::tuple<std::string, double, double>;
std::vector<PedidoTramo> _tramos_a_perfilar(const Valor& all_selected);
// People measured ahead at the instants the build will look at, for shaky non-speech windows: frames measured.
std::int64_t _medir_personas_por_adelantado(const Valor& all_selected);
// Measures and caches every stretch in batches of `lote` and the people: {precalentado, tramos, personas}.
Valor _precalentar_calidad(const Valor& all_selected, int lote = 150);
// The clip's decision for the live view.
void _vista_decision(const Valor& clip, const Valor& descartes, bool cae);

}  // namespace vion::cutlist
