// The small rules the table builder applies per row, file, speech and microphone.
#include <algorithm>
#include <map>
#include <system_error>

#include "audio/enlaces.h"
#include "audio/soundbench.h"
#include "plan/rescates.h"
#include "review/hoja.h"
#include "review/mesa/interno.h"
#include "analysis/discursos.h"

namespace vion::mesa {

namespace {

Valor posicion(const Valor& idx, const std::string& ruta) { return idx.obtener(ruta); }

// Whether `ruta` lies inside the folder `carpeta`, component by component (links are not resolved); the number of
// the folder's components when it does.
std::optional<std::size_t> dentro_de(const fs::path& ruta, const fs::path& carpeta) {
    // Normalizing removes "." and ".." by text alone, without touching the disk, so the paths need
    // not exist.
    const fs::path r = ruta.lexically_normal(), c = carpeta.lexically_normal();
    std::size_t n = 0;
    auto ir = r.begin();
    for (auto ic = c.begin(); ic != c.end(); ++ic) {
        // A folder written with a trailing slash ends in an empty component; without this skip it
        // would match no file inside it. Comparing whole components also keeps "v/cam1" from
        // claiming "v/cam10/x.mp4".
        if (ic->empty()) continue;
        if (ir == r.end() || *ir != *ic) return std::nullopt;
        ++ir;
        ++n;
    }
    return n;
}

}  // namespace

std::string _nombre(const std::string& ruta) { return fs::path(ruta).filename().string(); }

// A rescue is current if it equals the stretch of a row of the table or, failing that, overlaps
// one of the given plan entries in the same state. The rows are tried first, and one match is
// enough.
bool _rescate_vigente(const Valor& r, const Valor& planos, const std::vector<std::string>& rutas,
                      const std::vector<std::pair<Valor, std::string>>& pares) {
    if (planos.es_lista())
        for (const Valor& p : planos.elementos()) {
            const std::int64_t a = p["a"].como_entero();
            // A file number outside the list skips the row instead of reading past the end of
            // rutas.
            if (a < 0 || a >= static_cast<std::int64_t>(rutas.size())) continue;
            if (rescates::_igual(r, rutas[static_cast<std::size_t>(a)], p["i"].como_real(), p["f"].como_real()))
                return true;
        }
    for (const auto& [x, estado] : pares)
        if (_pisa(r, x, estado)) return true;
    return false;
}

// Sets "mic" to "verde" only if each of the row's videos has "verde" in "mics". A single one that
// is absent or has another value returns early and leaves the row as it was.
void _mic_enlazado(Valor& fila) {
    const Valor vfs = fila.obtener("vfs");
    if (!vfs.verdad()) return;
    const Valor mics = fila.obtener("mics");
    for (const Valor& vf : vfs.elementos())
        if (!mics.es_mapa() || mics.obtener(vf.como_texto()) != Valor("verde")) return;
    fila.poner("mic", "verde");
}

bool _pieza_usable(const Valor& pieza) {
    return pieza.obtener("inicio_en_archivo").es_numero() && pieza.obtener("duracion").es_numero();
}

// The earliest numeric start among the given files. Files without one are ignored, and 0 is
// returned when none has it, so callers cannot tell that case from a real start of 0.
Valor _inicio_manual(const std::vector<std::string>& vfs, const Valor& fa) {
    Valor menor;
    for (const auto& vf : vfs) {
        const Valor t = fa.obtener(vf).obtener("recording_start_time");
        if (!t.es_numero()) continue;
        if (menor.es_nulo() || t.como_real() < menor.como_real()) menor = t;
    }
    return menor.es_nulo() ? Valor(0) : menor;
}

double _dur_manual(const std::vector<std::string>& vfs, const Valor& fa) {
    double total = 0.0;
    for (const auto& vf : vfs) total += discursos::_duracion(fa.obtener(vf, Valor::mapa()));
    // Rounded once, after adding, so that the rounding errors of the single files do not build up.
    return herramientas::redondear(total, 3);
}

bool _provisorio_dentro(const Valor& r) {
    for (std::string_view k : GRUPOS)
        if (r[k].como_real() > 1.0) return false;
    return true;
}

Valor _avisos_angulos(const Valor& plan, const Valor& idx) {
    Valor out = Valor::lista();
    std::set<std::string> vistos;
    auto anotar = [&](const Valor& x, const char* codigo) {
        const std::string vf = x["video_file"].como_texto();
        // One notice per video, and the first wins. The discard log is walked before the speech
        // pins, so a video found in both is reported as "angulo_sin_sincronia".
        if (!vistos.insert(vf).second) return;
        out.agregar(Valor::mapa({{"c", codigo}, {"n", _nombre(vf)}, {"a", posicion(idx, vf)}}));
    };
    if (!plan.es_mapa()) return out;
    const Valor log = plan.obtener("discard_log");
    if (log.es_lista())
        for (const Valor& x : log.elementos())
            if (x.obtener("reason") == Valor("discurso_otro_angulo")) anotar(x, "angulo_sin_sincronia");
    const Valor sin = plan.obtener("speechpins").obtener("sin_angulo");
    if (sin.es_lista())
        for (const Valor& x : sin.elementos()) anotar(x, "angulo_marcado_sin_sincronia");
    return out;
}

Valor _piezas_faltan(const Valor& registros, const Valor& idx) {
    Valor out = Valor::lista();
    if (!registros.es_lista()) return out;
    for (const Valor& reg : registros.elementos()) {
        const Valor piezas = reg.obtener("piezas");
        if (!piezas.es_lista()) continue;
        for (const Valor& p : piezas.elementos()) {
            const std::string vf = p["video_file"].como_texto();
            const bool en_tabla = idx.contiene(vf);
            std::error_code ec;
            // A piece is reported when its video is not in the table or cannot be found on disk.
            // The error_code form makes a failed disk query count as not found instead of
            // throwing. Pieces are not deduplicated: two from the same absent video give two
            // notices.
            if (en_tabla && fs::exists(vf, ec)) continue;
            out.agregar(Valor::mapa({{"c", "discurso_pieza_falta"}, {"n", _nombre(vf)}, {"a", posicion(idx, vf)}}));
        }
    }
    return out;
}

Valor _aviso_sin_micro(const std::string& archivo, const Valor& ficha, const std::vector<std::int64_t>& ix,
                       const Valor& timeline, const Valor& idx, const soundbench::ClipsDeVoz& voz) {
    const Valor por_clip = ficha.obtener("sincronia").obtener("por_clip");
    // The default code, replaced as soon as one of the shots uses a clip marked as pending in the
    // sync record.
    std::string codigo = "mic_plano_sin_medir";
    std::vector<std::string> nombres;
    for (std::int64_t i : ix) {
        const std::string vf = timeline[i]["video_file"].como_texto();
        if (por_clip.es_mapa() && por_clip.obtener(vf).obtener("pendiente").verdad()) {
            codigo = "mic_plano_reanalizar";
            break;
        }
    }
    for (std::int64_t i : ix) {
        // The list holds bare file names, so several shots of one clip, or clips with the same
        // name in different folders, appear once.
        const std::string n = _nombre(timeline[i]["video_file"].como_texto());
        if (std::find(nombres.begin(), nombres.end(), n) == nombres.end()) nombres.push_back(n);
    }
    // The clips its own measurement could not place keep the camera's sound too: named with the reason.
    const auto quedan = soundbench::quedan_con_camara(ficha, voz);
    std::map<std::string, std::string> motivo;
    for (const auto& [clip, m] : quedan) {
        const std::string n = _nombre(clip);
        // emplace keeps the first reason recorded for a name; later ones for that same name are
        // dropped.
        motivo.emplace(n, m);
        if (std::find(nombres.begin(), nombres.end(), n) == nombres.end()) nombres.push_back(n);
    }
    std::string detalle;
    // Joins the names with commas and adds the reason where there is one that is not empty, as in
    // "a.mp4, b.mp4 (reason)".
    for (const auto& n : nombres) {
        const auto m = motivo.find(n);
        detalle += (detalle.empty() ? "" : ", ") + n +
                   (m != motivo.end() && !m->second.empty() ? " (" + m->second + ")" : std::string());
    }
    // The notice points to the file of the first shot; without shots, to the first clip left with
    // the camera's sound; without either, to null.
    const Valor a = !ix.empty()       ? posicion(idx, timeline[ix.front()]["video_file"].como_texto())
                    : !quedan.empty() ? posicion(idx, quedan.front().first)
                                      : Valor();
    return Valor::mapa({{"c", codigo}, {"n", _nombre(archivo)}, {"a", a}, {"detalle", detalle}});
}

// Collects the audio files played by the timeline items whose "soundbench" counts as set.
// _sin_usar compares its candidates with this set, so these are the paths the pieces name, which
// may be corrected copies.
std::set<std::string> _colocados(const Valor& timeline, const std::vector<soundbench::Usable>& usables) {
    std::set<std::string> out;
    for (const Valor& x : timeline.elementos())
        if (_puesto(x.buscar("soundbench")))
            for (const Valor piezas = soundbench::piezas_vigentes(x, usables); const Valor& q : piezas.elementos())
                if (q.obtener("archivo").es_texto()) out.insert(q["archivo"].como_texto());
    return out;
}

Valor microfonos_en_el_corte(const std::filesystem::path& d) {
    const Valor plan = _json(d / "edit_plan.json");
    // A null result means there is no readable timeline, as distinct from a map with empty lists,
    // which means a cut without recordings.
    if (!plan.es_mapa() || !plan.obtener("timeline").es_lista()) return Valor();
    const Valor fichas = soundbench::leer_soundbench(d);
    const Valor tl = plan["timeline"];
    const auto usables = soundbench::audios_usables(enlaces::con_enlaces(fichas, d));
    const soundbench::EnElCorte corte = soundbench::en_el_corte(tl, usables);
    // A backup twin and its primary are one recording: either playing counts for both.
    std::map<std::string, std::vector<std::string>> gemelos;
    for (const auto& [ruta, f] : fichas.entradas()) {
        const Valor de = f.obtener("duplicado_de");
        if (de.verdad() && de.es_texto()) {
            // Linked in both directions, because the lookups below start from whichever of the two
            // paths is being listed.
            gemelos[de.como_texto()].push_back(ruta);
            gemelos[ruta].push_back(de.como_texto());
        }
    }
    // True if the path or one of its direct twins is in the given map. Looking up a path without
    // twins adds an empty list to gemelos, which changes nothing in the result.
    const auto en = [&](const std::map<std::string, std::set<std::int64_t>>& m, const std::string& ruta) {
        if (m.count(ruta)) return true;
        for (const auto& g : gemelos[ruta])
            if (m.count(g)) return true;
        return false;
    };
    // How long each recording sounds in the cut's shots, by the file its pieces play, as the exported items lay
    // them (a speech block's lead and tail included).
    std::map<std::string, std::string> ruta_de;
    // The pieces name the file they play, while the totals and lists below go by the recording's
    // own path, so this map leads from one to the other.
    for (const auto& u : usables) ruta_de[u.archivo] = u.ruta;
    std::map<std::string, double> suena_s;
    // suenan and suenan_s are read with the same index: the seconds at k belong to the piece at k.
    // A piece whose file is not among the usable ones adds no time.
    for (const auto& [i, pl] : corte.planos)
        for (std::size_t k = 0; k < pl.suenan.size(); ++k)
            if (const auto it = ruta_de.find(pl.suenan[k].obtener("archivo").texto_o("")); it != ruta_de.end())
                suena_s[it->second] += pl.suenan_s[k];
    // Named as the summary names them: two recorders' same file names apart by their folders, so neither is lost.
    const auto nombres = soundbench::nombres_de_grabaciones(fichas);
    Valor suenan = Valor::lista(), mudos = Valor::lista(), segundos = Valor::mapa();
    std::set<std::string> aparatos;  // the devices (a recorder's lane) the cut lays, sounding or muted
    for (const auto& [ruta, f] : fichas.entradas()) {
        // Sounding outranks muted: a recording heard in one shot and muted in another is listed
        // only as sounding.
        const bool suena = en(corte.suena, ruta), muda = !suena && en(corte.muda, ruta);
        if (suena) {
            double s = suena_s[ruta];
            // Twins share their time: with 12.0 seconds from the primary and 3.5 from the backup,
            // both are listed with 15.5.
            for (const auto& g : gemelos[ruta]) s += suena_s[g];
            suenan.agregar(nombres.at(ruta));
            segundos.poner(nombres.at(ruta), herramientas::redondear(s, 1));
        }
        if (muda) mudos.agregar(nombres.at(ruta));
        // Entries marked as duplicates are left out, so a backup does not count as a device of its
        // own; the set then merges recordings of the same lane.
        if ((suena || muda) && !f.obtener("duplicado_de").verdad()) aparatos.insert(soundbench::_pista(ruta));
    }
    Valor camara = Valor::lista();
    for (const auto& clip : soundbench::clips_con_camara(tl, corte)) camara.agregar(_nombre(clip));
    return Valor::mapa({{"en_corte", suenan},
                        {"segundos", segundos},
                        {"mudos", mudos},
                        {"aparatos", static_cast<std::int64_t>(aparatos.size())},
                        {"con_camara", camara}});
}

bool _sin_usar(const std::string& archivo, const std::vector<std::string>& gemelos, const Valor& fichas,
               const std::set<std::string>& colocados) {
    std::vector<std::string> todos{archivo};
    todos.insert(todos.end(), gemelos.begin(), gemelos.end());
    for (const auto& f : todos) {
        // When a corrected copy exists, it is the path looked for in place of the original, since
        // that is the file a piece would name. One placed twin is enough for the whole group to
        // count as used.
        const Valor copia = fichas.obtener(f).obtener("audio_corregido");
        const std::string ruta = copia.verdad() && copia.es_texto() ? copia.como_texto() : f;
        if (colocados.count(ruta)) return false;
    }
    return true;
}

Valor _modelo(const std::vector<Valor>& modelos) {
    // A list, not a map, so that models stay in order of first appearance, which settles ties
    // below.
    std::vector<std::pair<Valor, int>> cuenta;
    for (const Valor& m : modelos) {
        if (!m.verdad()) continue;
        auto it = std::find_if(cuenta.begin(), cuenta.end(), [&](const auto& c) { return c.first == m; });
        if (it == cuenta.end())
            cuenta.emplace_back(m, 1);
        else
            ++it->second;
    }
    Valor mejor;
    int n = 0;
    // Strictly greater, so a tie goes to the model seen first: A, B, B, A gives A. Empty models
    // were not counted, and with none left the result is null.
    for (const auto& [m, k] : cuenta)
        if (k > n) {
            mejor = m;
            n = k;
        }
    return mejor;
}

Valor _camara_nueva(const std::string& ruta, const Valor& camaras, const std::vector<std::string>& ids) {
    Valor mejor;
    std::size_t hondo = 0;
    if (!camaras.es_lista()) return mejor;
    // Cameras and ids are matched by position, so the loop stops at the shorter of the two lists.
    for (std::size_t i = 0; i < camaras.tamano() && i < ids.size(); ++i) {
        const Valor carpeta = camaras[i].obtener("carpeta");
        if (!carpeta.verdad() || !carpeta.es_texto()) continue;
        const auto n = dentro_de(ruta, carpeta.como_texto());
        if (!n) continue;
        // The deepest folder wins: for "v/cam1/x.mp4", "v/cam1" with 2 components beats "v" with
        // 1. At equal depth the id that sorts later as text is taken, so the order of the cameras
        // does not matter.
        if (mejor.es_nulo() || *n > hondo || (*n == hondo && ids[i] > mejor.como_texto())) {
            mejor = ids[i];
            hondo = *n;
        }
    }
    return mejor;
}

// True as soon as one row has null reasons; an empty table, or one that is not a list, gives
// false.
bool _sin_razones(const Valor& planos) {
    if (planos.es_lista())
        for (const Valor& p : planos.elementos())
            if (p.obtener("r").es_nulo()) return true;
    return false;
}

}  // namespace vion::mesa
