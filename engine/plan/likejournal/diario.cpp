// The edit-feedback log: what the user's saved sequence changed against the plan about to be replaced.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <iostream>
#include <set>
#include <system_error>
#include <unordered_map>

#include "core/plataforma.h"
#include "plan/likejournal.h"
#include "plan/likejournal/interno.h"

namespace vion::likejournal {

namespace fs = std::filesystem;

namespace {

// The rounding to thousandths applies only to what is logged; diff classifies with the unrounded
// times.
Valor par(double a, double b) {
    return Valor::lista({herramientas::redondear(a, 3), herramientas::redondear(b, 3)});
}

// Clips of one track grouped by their key, positions in track order.
std::unordered_map<std::string, std::vector<std::size_t>> agrupar(const Pista& items) {
    // A clip named "A001.MOV [V]" lands under "a001.mov", so several cuts of one source share an
    // entry. Positions are pushed in ascending order, which emparejar relies on for its tie rule.
    std::unordered_map<std::string, std::vector<std::size_t>> m;
    for (std::size_t i = 0; i < items.size(); ++i) m[clave_clip(items[i].nombre)].push_back(i);
    return m;
}

// The clip of the shot's file that shares the most time with it (the first on a tie); -1 when none shares a
// positive length.
long emparejar(const Pista& items, const std::unordered_map<std::string, std::vector<std::size_t>>& grupos,
               const detail::Formas& f, double start, double end) {
    // An editor clip may carry either of the two keys in the shot's Formas, so candidates are
    // gathered from both groups. The positions are copied because the second group may be merged
    // in.
    std::vector<std::size_t> posibles;
    if (auto it = grupos.find(f.nombre); it != grupos.end()) posibles = it->second;
    // When both keys are equal, a second lookup would add the same positions twice.
    if (f.tallo != f.nombre)
        if (auto it = grupos.find(f.tallo); it != grupos.end()) {
            posibles.insert(posibles.end(), it->second.begin(), it->second.end());
            // Joining the groups breaks track order; sorting restores it, so that the earliest
            // clip still wins a tie.
            std::sort(posibles.begin(), posibles.end());
        }
    long mejor = -1;
    double mejor_ov = 0.0;
    for (std::size_t i : posibles) {
        const double ov = _overlap(items[i].in, items[i].out, start, end);
        // Strictly greater, starting at zero: clips that merely touch the shot or lie apart never
        // match, and a later equal overlap does not replace the first. For a shot 10–14, clip 8–11
        // shares 1 s and clip 11–15 shares 3 s, so the second is chosen.
        if (ov > mejor_ov) {
            mejor = static_cast<long>(i);
            mejor_ov = ov;
        }
    }
    return mejor;
}

// Throws instead of returning a default, so a project that vanishes after the search found it ends
// the logging with an error.
double mtime_de(const fs::path& p) {
    struct stat st;
    if (::stat(p.c_str(), &st) != 0)
        throw std::system_error(errno, std::generic_category(), "no se pudo examinar " + p.string());
    return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) * 1e-9;
}

// Local time to the second, with no zone offset. A four-digit year gives 19 characters, well
// within the buffer.
std::string hora_local() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return buf;
}

}  // namespace

Valor diff(const Valor& plan, const Pista& v1, const Pista& v2) {
    const auto g1 = agrupar(v1);
    const auto g2 = agrupar(v2);
    // Marks the V1 clips claimed by some shot. It does not reserve them: a clip covering two shots
    // of its file can be matched by both, and is still left out of the additions.
    std::vector<bool> tomado1(v1.size(), false);
    Valor eventos = Valor::lista();
    for (const Valor& s : plan.elementos()) {
        const Valor& vf = s["video_file"];
        const Valor& vs = s["start"];
        const Valor& ve = s["end"];
        const double start = vs.como_real(), end = ve.como_real();
        const detail::Formas f = detail::formas_de(vf.como_texto());
        auto evento = [&](const char* accion) {
            return Valor::mapa({{"accion", accion}, {"video_file", vf}, {"plan", Valor::lista({vs, ve})}});
        };
        // V2 is examined first and any positive overlap there decides, even if V1 also holds the
        // shot. The shot then claims no V1 clip.
        if (emparejar(v2, g2, f, start, end) >= 0) {
            Valor e = evento("rechazado");
            e["usuario"] = Valor();
            eventos.agregar(e);
            continue;
        }
        const long i = emparejar(v1, g1, f, start, end);
        if (i < 0) {
            Valor e = evento("borrado");
            e["usuario"] = Valor();
            eventos.agregar(e);
            continue;
        }
        tomado1[static_cast<std::size_t>(i)] = true;
        const Item& it = v1[static_cast<std::size_t>(i)];
        // Edges are tested before length. With a plan of 10–14, clip 10.1–13.9 is "aceptado";
        // 9.5–14.5 lasts 1 s longer and is "extendido"; 11–15 keeps its length and is "movido". So
        // is 10.2–14, whose start is off by more than SAME while its length changes by less than
        // MOVED.
        const double d_start = it.in - start, d_end = it.out - end;
        const double dur = (it.out - it.in) - (end - start);
        const char* accion = std::fabs(d_start) <= SAME && std::fabs(d_end) <= SAME ? "aceptado"
                             : dur > MOVED                                         ? "extendido"
                             : dur < -MOVED                                        ? "acortado"
                                                                                   : "movido";
        Valor e = evento(accion);
        e["usuario"] = par(it.in, it.out);
        e["delta_inicio"] = herramientas::redondear(d_start, 3);
        e["delta_fin"] = herramientas::redondear(d_end, 3);
        eventos.agregar(e);
    }
    for (std::size_t i = 0; i < v1.size(); ++i) {
        if (tomado1[i]) continue;
        eventos.agregar(Valor::mapa({{"accion", "agregado"},
                                     {"video_file", v1[i].nombre},
                                     {"plan", Valor()},
                                     {"usuario", par(v1[i].in, v1[i].out)}}));
    }
    return eventos;
}

void anotar(const fs::path& carpeta, const Valor& registro) {
    herramientas::OpcionesJson op;
    op.ensure_ascii = false;
    // Serialising comes before opening, so a record that cannot be turned into JSON leaves the
    // journal untouched.
    std::string linea = herramientas::json_texto(registro, op);
    linea += '\n';
    const fs::path ruta = carpeta / ARCHIVO;
    // O_NONBLOCK: a FIFO in the journal's place would hold the open until a reader came; only a regular file of
    // one name is the journal, anything else is its damage. A link in its place is refused too, and so is a hard
    // link: the lines carry clip names, and appended to a shell's start-up file they would run.
    const int fd = plataforma::abrir_anexo(ruta, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK, 0644);
    // One write: appends of other processes land before or after the line, never inside it.
    std::size_t hecho = 0;
    int error = 0;
    while (hecho < linea.size()) {
        const ssize_t n = ::write(fd, linea.data() + hecho, linea.size() - hecho);
        if (n < 0) {
            // An interrupted write that transferred nothing is simply repeated; other failures
            // leave the loop so that the descriptor is still closed.
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        hecho += static_cast<std::size_t>(n);
    }
    // The first error is kept: a failing close does not hide the write error before it. An
    // interrupted close is not counted as a failure.
    if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    if (error) throw std::system_error(error, std::generic_category(), "no se pudo escribir " + ruta.string());
}

int ensure_likejournal(const fs::path& data_folder) {
    const fs::path plan_f = data_folder / PLAN;
    const fs::path estado_f = data_folder / ESTADO;
    struct stat st;
    if (::stat(plan_f.c_str(), &st) != 0) return 0;
    // Lower bound for the search: only a project saved after this plan can hold the user's changes
    // to it. Overwriting the plan first would move this time past the save and hide it.
    const double plan_mtime =
        static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) * 1e-9;

    const auto prproj = find_project(data_folder, plan_mtime);
    if (!prproj) return 0;
    const auto segundos = static_cast<long long>(std::trunc(mtime_de(*prproj)));
    // The stamp joins path and whole seconds: a save at 1700000000.73 ends in "@1700000000".
    const std::string sello = prproj->string() + "@" + std::to_string(segundos);

    bool ilegible = false;
    std::optional<Valor> estado = herramientas::leer_json(estado_f, &ilegible);
    // Valid JSON that is not an object counts as damaged too, since "last" could not be looked up
    // in it.
    if (estado && !estado->es_mapa()) {
        ilegible = true;
        estado.reset();
    }
    if (ilegible) {
        // Damaged state: logging goes on (at worst one save is logged twice); the bytes stay beside it.
        herramientas::apartar_ilegible(estado_f);
        std::cout << "  [Vazor] " << ESTADO << " ilegible: guardado aparte, se lee vacío" << std::endl;
    }
    if (estado)
        if (const Valor* last = estado->buscar("last"); last && *last == Valor(sello)) return 0;

    const Valor plan = herramientas::json_leer(plataforma::leer_texto(plan_f));
    if (!plan.es_mapa()) throw std::invalid_argument(plan_f.string() + ": el plan no es un objeto JSON");
    const Valor timeline = plan.obtener("timeline", Valor::lista());
    if (!timeline.es_lista()) throw std::invalid_argument(plan_f.string() + ": timeline no es una lista");

    const auto [v1, v2] = _pick_tracks(_sequence_tracks(*prproj), timeline);
    // The state is not updated here, so the same save is examined again on the next build.
    if (v1.empty()) return 0;
    const Valor eventos = diff(timeline, v1, v2);

    // Taken once, so that all lines of one save carry the same time.
    const std::string ts = hora_local();
    // anotar throws for text that is not UTF-8, and a file name may hold any bytes, hence the
    // replacement.
    const std::string nombre = plataforma::utf8_con_reemplazo(prproj->filename().native());
    Valor cuenta = Valor::mapa();
    for (const Valor& e : eventos.elementos()) {
        Valor linea = e.copia();
        linea["ts"] = ts;
        linea["prproj"] = nombre;
        anotar(data_folder, linea);
        Valor& c = cuenta[e["accion"].como_texto()];
        c = c.entero_o(0) + 1;
    }
    herramientas::OpcionesJson op;
    op.indent = 2;
    // Written after the last line is appended: if an append throws, the save is not marked as
    // logged.
    herramientas::escribir_json(estado_f, Valor::mapa({{"last", sello}}), op);
    // Counts every event, accepted shots included, not just the changes.
    const auto n = static_cast<int>(eventos.tamano());
    std::cout << "  [Vazor] " << n << " marca(s) del usuario registradas (" << herramientas::repr(cuenta)
              << ") → likejournal.jsonl" << std::endl;
    return n;
}

}  // namespace vion::likejournal
