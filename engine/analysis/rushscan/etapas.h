// The live workbench of the analysis, the curves stage, the background people stage and the reaction and
// quality phases with the closing of the new videos' entries.
#pragma once

#include <condition_variable>
#include <deque>
#include <thread>

#include "analysis/rushscan/corrida.h"
#include "analysis/rushscan/deteccion.h"

namespace vion::curvas {
class Curva;
class PersonasDeFondo;
}  // namespace vion::curvas

namespace vion::rushscan {

// --- Live workbench ---------------------------------------------------------------------------------------------

inline constexpr double COLA_CADA = 0.3;
inline constexpr const char* COLA_META = "cola_meta.json";
inline constexpr const char* ARCHIVO_PROVISORIOS = "provisorios.json";

// {duration_seconds, recording_start_time, mtime} from the container header alone; null when the file cannot be
// read or its duration is not above 0. Safe from several threads.
Valor metadatos_rapidos(const Ruta& vp);
// Whether footage metadata says the detector could not read the file as video: the later passes of a run do not
// open it again (a folder of junk files would cost each pass a failed decode per file).
inline bool _ilegible(const Valor& meta) { return meta.es_mapa() && meta.obtener("ilegible").verdad(); }
// The videos of the scene map that the detector could read, in its order: what the audience reactions decode.
std::vector<std::string> _legibles(const Valor& scene_map, const Valor& meta_map);

// The videos being detected now and how far each one is: the seconds its read has handed over of its length.
class FrenteEscenas {
public:
    // `dur`: path text -> duration in seconds (none or 0: unknown), for a read that does not know its own.
    // `leido`: where a clip's read stands (none: no read of it runs).
    FrenteEscenas(std::vector<Ruta> orden, std::size_t n, std::map<std::string, std::optional<double>> dur,
                  std::function<std::optional<Leido>(const std::string&)> leido);
    // The share of `v` read, below 1 until its detection ends; never lower than what it showed.
    double pct(const Ruta& v);
    void termino(const Ruta& v);
    std::vector<std::pair<Ruta, double>> en_curso();

    std::vector<Ruta> orden;
    std::map<std::string, std::optional<double>> dur;
    std::function<std::optional<Leido>(const std::string&)> leido;
    std::size_t sig = 0;
    std::vector<Ruta> inicio;  // in start order
    std::map<std::string, double> visto;
};

// --- Curves stage -----------------------------------------------------------------------------------------------

// The curves of the run's videos and their provisional pieces on the workbench; the videos in the stage's order.
std::vector<std::string> _etapa_curvas(const Ruta& output_dir, const Valor& footage_analysis, const Valor& scene_map,
                                       const Valor& meta_map);
// The reasons line of the pass curves, {'sirve': 12, 'paso': 1}.
std::string _cuenta_razones(const std::vector<std::pair<std::string, std::int64_t>>& cuentas);

// --- Background people stage ------------------------------------------------------------------------------------

// The people stage of the run and its thread. The thread is detached; its end is told through `hecho`, a link
// refusal it met through `fallo` (raised by the wait: the project's damage is the command's answer).
struct HiloPersonas {
    std::mutex m;
    std::condition_variable cv;
    bool hecho = false;
    std::exception_ptr fallo;
};
struct RegistroPersonas {
    std::shared_ptr<curvas::PersonasDeFondo> fondo;
    std::shared_ptr<HiloPersonas> hilo;
};
RegistroPersonas& _PERSONAS();
void _personas_de_fondo(const Ruta& output_dir, const std::vector<std::string>& vids);
void _etapa_personas(const Ruta& output_dir, const std::shared_ptr<curvas::PersonasDeFondo>& fondo,
                     const std::vector<std::string>& vids);
void _vistas_guardadas(const Ruta& output_dir, const std::vector<std::string>& vids, curvas::PersonasDeFondo& fondo);

// --- Reaction and quality phases --------------------------------------------------------------------------------

// The audience reactions of the detected videos, measured on a thread of their own from the end of the read pass
// on, so that their decodes run beside the curves stage; the audio stage takes them. Joined when dropped.
class ReaccionesAdelantadas {
public:
    ReaccionesAdelantadas(std::vector<std::string> videos, Ruta output_dir);
    ~ReaccionesAdelantadas();
    ReaccionesAdelantadas(const ReaccionesAdelantadas&) = delete;
    ReaccionesAdelantadas& operator=(const ReaccionesAdelantadas&) = delete;
    // Hands the measure's `a_medir` and each of its progress reports (as cheerdetect::ensure_cheerdetect gives
    // them) to these on the calling thread as the videos finish, then the reactions map (what ensure_cheerdetect
    // returns); a failure of the measure is raised here. Once.
    Valor tomar(const std::function<void(int, int, const std::string&)>& progreso,
                const std::function<void(const std::vector<std::string>&)>& a_medir = {});

private:
    struct Llegada {
        int hecho;
        int total;
        std::string ruta;
    };
    std::mutex m_;
    std::condition_variable cv_;
    std::optional<std::vector<std::string>> a_medir_;
    std::deque<Llegada> llegadas_;
    std::optional<Valor> hecho_;
    std::exception_ptr fallo_;
    std::thread hilo_;
};

// What scene detection leaves for the later phases.
struct TrasDeteccion {
    Valor scene_map = Valor::mapa();  // path text -> detector scenes, in detection order
    Valor meta_map = Valor::mapa();   // path text -> footage metadata
    Valor cache_escenas = Valor::mapa();
    std::int64_t reusados = 0;        // videos whose entries came from the record
    std::shared_ptr<ReaccionesAdelantadas> reacciones;  // none: the audio stage measures them itself
};
// Tells the caller's listener (al_cerrar_etapas) that these stages of the run are over.
void cerrar_etapas(const std::vector<std::string>& ids);
// PHASE 1.5, PHASE 2, the entries of the new videos and the closing (nothing for an empty scene map).
void _fases_calidad(Corrida& c, TrasDeteccion& t);
// The share of the quality stage that the camera clocks of run `c` take: parte_relojes() when the run sets them
// itself (two cameras or more, no offsets given), else none.
double _parte_relojes(const Corrida& c);
// The scene detection phase, filled by its own module; empty: no video is detected and the record's entries stay.
std::function<TrasDeteccion(Corrida&)>& _fase_escenas();
// The analyzer's video branch after the inventory: detection, the curves stage, the people stage, reactions and
// quality (the `escenas_y_calidad` step).
void _escenas_y_calidad(Corrida& c);
// The progress line of the quality phase after `done` of `total` tasks, or none between report steps.
std::optional<std::string> _linea_calidad(std::int64_t done, std::int64_t total);
// The scene measurer of the quality pool (tests put a stand-in; empty puts analyze_one_scene back).
void _poner_medir_escena(std::function<ResultadoTarea(const TareaEscena&)> f);

}  // namespace vion::rushscan
