// Duplicating a project: an independent copy of everything the project produced, with paths into the old folder
// rewritten to the copy.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <system_error>

#include "core/proyecto/interno.h"
#include "core/plataforma.h"

namespace vion::proyecto {

namespace fs = std::filesystem;

SinEspacio::SinEspacio(double necesario_)
    : std::runtime_error(herramientas::repr_real(necesario_)), necesario(necesario_) {}

SinArchivos::SinArchivos(std::int64_t necesarios_, std::int64_t libres_)
    : std::runtime_error(std::to_string(necesarios_) + " > " + std::to_string(libres_)),
      necesarios(necesarios_),
      libres(libres_) {}

namespace {

std::string texto_fallos(const std::vector<ErrorCopia::Fallo>& fallos) {
    std::string s = "[";
    for (size_t i = 0; i < fallos.size(); ++i) {
        if (i) s += ", ";
        s += "(" + herramientas::repr_texto(fallos[i].origen) + ", " + herramientas::repr_texto(fallos[i].destino) +
             ", " + herramientas::repr_texto(fallos[i].motivo) + ")";
    }
    return s + "]";
}

}  // namespace

ErrorCopia::ErrorCopia(std::vector<Fallo> fallos_) : std::runtime_error(texto_fallos(fallos_)), fallos(std::move(fallos_)) {}

namespace {

// Copies in progress in this process, so that the signal thread can stop them and leave no half copy behind.
std::mutex cerrojo;
std::condition_variable cambio;
std::atomic<bool> parar{false};
std::vector<fs::path> en_curso;

std::mutex cerrojo_prueba;
std::function<std::uint64_t(const Ruta&)> libre_prueba;
std::function<void(const Ruta&)> al_copiar_prueba;

constexpr std::array<std::string_view, 4> TERMINACIONES = {".json", ".jsonl", ".xml", ".txt"};
constexpr double FACTOR_ESPACIO = 1.1;
constexpr double RESERVA_BYTES = 50'000'000.0;

std::uint64_t libre_en(const fs::path& ruta) { return detail::libre_en(ruta); }

void avisar_copiado(const fs::path& item) {
    std::function<void(const Ruta&)> f;
    {
        std::lock_guard<std::mutex> l(cerrojo_prueba);
        f = al_copiar_prueba;
    }
    if (f) f(item);
}

void mirar_parada() {
    if (parar.load()) throw detail::Detenida();
}

// Every occurrence, left to right, as Python's str.replace. A record of many paths holds the folder's first
// character everywhere, so the search skips ahead instead of comparing at each one.
void reemplazar_todo(std::string& s, const std::string& de, const std::string& a) {
    if (de.empty() || s.size() < de.size()) return;
    const std::boyer_moore_horspool_searcher buscador(de.begin(), de.end());
    std::string out;
    auto desde = s.cbegin();
    bool hubo = false;
    for (;;) {
        auto pos = std::search(desde, s.cend(), buscador);
        if (pos == s.cend()) break;
        if (!hubo) out.reserve(s.size());
        hubo = true;
        out.append(desde, pos);
        out += a;
        desde = pos + static_cast<std::ptrdiff_t>(de.size());
    }
    if (!hubo) return;
    out.append(desde, s.cend());
    s.swap(out);
}

// The JSON string literal of a text with everything outside ASCII escaped, without its quote marks.
std::string literal_json(const std::string& s) {
    herramientas::OpcionesJson op;
    op.ensure_ascii = true;
    std::string t = herramientas::json_texto(Valor(s), op);
    return t.substr(1, t.size() - 2);
}

// The paths rewritten into the copy change what its records and cuts hold: the copy's plan vouches for them as the
// source's vouched for its own, and the copy of a stale cut stays stale.
void marcar_copia(const fs::path& origen, const fs::path& destino) {
    const Valor plan = herramientas::leer_json_o(origen / "edit_plan.json");
    if (!plan.es_mapa() || !plan.obtener(MARCAS).es_mapa() || !decisiones_sin_armar(origen, plan).empty()) return;
    Valor copia = herramientas::leer_json_o(destino / "edit_plan.json");
    if (!copia.es_mapa()) return;
    Valor m = marcas(destino, DECISIONES);
    m.actualizar(marcas(destino, CORTES));
    if (m == copia.obtener(MARCAS)) return;
    copia.poner(MARCAS, m);
    herramientas::OpcionesJson como;
    como.indent = 2;
    herramientas::escribir_json(destino / "edit_plan.json", copia, como);
}

// The bytes of an item's regular files and the entries the copy makes for it (itself, and below a folder every
// file, folder and link).
struct Medida {
    std::uintmax_t bytes = 0;
    std::int64_t entradas = 0;
};

Medida medir(const fs::path& ruta) {
    Medida m;
    struct stat st{};
    if (::lstat(ruta.c_str(), &st) != 0) return m;
    m.entradas = 1;
    if (S_ISREG(st.st_mode)) m.bytes = static_cast<std::uintmax_t>(st.st_size);
    if (!S_ISDIR(st.st_mode)) return m;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(ruta, fs::directory_options::skip_permission_denied, ec), fin;
         !ec && it != fin; it.increment(ec)) {
        struct stat s{};
        if (::lstat(it->path().c_str(), &s) != 0) continue;
        ++m.entradas;
        if (S_ISREG(s.st_mode)) m.bytes += static_cast<std::uintmax_t>(s.st_size);
    }
    return m;
}

class EnCurso {
public:
    explicit EnCurso(fs::path d) : destino_(std::move(d)) {
        std::lock_guard<std::mutex> l(cerrojo);
        en_curso.push_back(destino_);
    }
    ~EnCurso() {
        {
            std::lock_guard<std::mutex> l(cerrojo);
            en_curso.erase(std::find(en_curso.begin(), en_curso.end(), destino_));
        }
        cambio.notify_all();
    }
    EnCurso(const EnCurso&) = delete;
    EnCurso& operator=(const EnCurso&) = delete;

private:
    fs::path destino_;
};

// The name of the folders a copy to `destino` is built in, before the process id of the copy.
std::string prefijo_aparte(const fs::path& destino) { return "." + destino.filename().string() + ".duplicando-"; }

// Removes what copies to `destino` that are no longer running left beside it (killed midway).
void barrer_apartes(const fs::path& destino) {
    const std::string prefijo = prefijo_aparte(destino);
    std::error_code ec;
    for (fs::directory_iterator it(destino.parent_path(), ec), fin; !ec && it != fin; it.increment(ec)) {
        const std::string n = it->path().filename().string();
        if (!n.starts_with(prefijo)) continue;
        const std::string pid = n.substr(prefijo.size());
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        bool vivo = false;  // a copy running now (another user's among them)
        if (pid.size() < 10) {
            errno = 0;
            vivo = ::kill(static_cast<pid_t>(std::stol(pid)), 0) == 0 || errno == EPERM;
        }
        if (!vivo) plataforma::borrar_arbol(it->path());
    }
}

// The whole copy into its place, never over anything that took the name meanwhile (file_exists then).
void poner_en_su_sitio(const fs::path& aparte, const fs::path& destino, const Ruta& nombrado) {
    if (::renameat2(AT_FDCWD, aparte.c_str(), AT_FDCWD, destino.c_str(), RENAME_NOREPLACE) == 0) return;
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
        // A file system without the no-replace rename: the name looked at first, then a plain rename, which
        // still refuses a folder that is not empty.
        std::error_code ec;
        if (fs::exists(fs::symlink_status(destino, ec))) err = EEXIST;
        else if (::rename(aparte.c_str(), destino.c_str()) == 0) return;
        else err = errno;
    }
    if (err == EEXIST || err == ENOTEMPTY) throw fs::filesystem_error("duplicar", nombrado, std::make_error_code(std::errc::file_exists));
    throw fs::filesystem_error("duplicar", aparte, destino, std::error_code(err, std::generic_category()));
}

}  // namespace

Valor duplicar(const Ruta& origen_, const Ruta& destino_, const std::string& nombre) {
    // Relative paths are made absolute (links kept): the stored paths that the rewrite looks for are absolute.
    const fs::path origen = detail::absoluta(origen_);
    const fs::path destino = detail::absoluta(destino_);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(destino, ec)))
        throw fs::filesystem_error("duplicar", destino_, std::make_error_code(std::errc::file_exists));

    Valor p = leer(origen);
    std::set<std::string> previo;
    if (Valor cp = p.obtener("contenido_previo"); cp.es_lista())
        for (const auto& n : cp.elementos())
            if (n.es_texto()) previo.insert(n.como_texto());
    std::vector<fs::path> camaras;
    for (const auto& c : p["camaras"].elementos()) camaras.push_back(detail::real(c.obtener("carpeta").texto_o("")));

    std::vector<std::string> nombres;
    for (const auto& e : fs::directory_iterator(origen)) nombres.push_back(e.path().filename().string());
    std::sort(nombres.begin(), nombres.end());
    std::vector<std::string> copiar;
    for (const auto& n : nombres) {
        if (previo.count(n) || n == ".vion.lock" || n == "proxies" || n == "ondas" || n == "medios.json" ||
            n.ends_with(".tmp") || detail::guarda_camara(origen / n, camaras))
            continue;
        copiar.push_back(n);
    }
    std::uintmax_t bytes = 0;
    // Besides the items: the folder the copy is built in, its catalogue, and the temporary file of its record.
    std::int64_t archivos = 3;
    for (const auto& n : copiar) {
        const Medida m = medir(origen / n);
        bytes += m.bytes;
        archivos += m.entradas;
    }

    fs::create_directories(destino.parent_path());
    const double necesario = static_cast<double>(bytes) * FACTOR_ESPACIO + RESERVA_BYTES;
    if (static_cast<double>(libre_en(destino.parent_path())) < necesario) throw SinEspacio(necesario);
    // A disk of few inodes runs out of files long before bytes: a copy that cannot make them all is not started.
    if (const auto libres = plataforma::archivos_libres(destino.parent_path());
        libres && *libres < static_cast<std::uint64_t>(archivos))
        throw SinArchivos(archivos, static_cast<std::int64_t>(*libres));
    // Built aside, beside the destination, and put in its place whole at the end: a copy killed midway leaves no
    // folder that passes for a project at the destination, and its leftover goes with the next copy there.
    barrer_apartes(destino);
    const fs::path aparte = destino.parent_path() / (prefijo_aparte(destino) + std::to_string(::getpid()));
    if (fs::exists(fs::symlink_status(aparte, ec))) plataforma::borrar_arbol(aparte);
    if (!fs::create_directory(aparte))
        throw fs::filesystem_error("duplicar", destino_, std::make_error_code(std::errc::file_exists));

    EnCurso registro(aparte);
    try {
        mirar_parada();
        const std::string O = origen.string(), D = destino.string();
        const std::string JO = literal_json(O), JD = literal_json(D);
        std::vector<std::pair<std::string, std::string>> cambios = {{O + "/", D + "/"}, {JO + "/", JD + "/"},
                                                                    {"\"" + O + "\"", "\"" + D + "\""},
                                                                    {"\"" + JO + "\"", "\"" + JD + "\""}};
        // For a plain ASCII path the escaped pairs are the plain ones again: once is enough.
        if (JO == O && JD == D) cambios = {cambios[0], cambios[2]};
        detail::OpcionesCopia op;
        op.es_texto = [](const std::string& n) {
            return std::any_of(TERMINACIONES.begin(), TERMINACIONES.end(), [&](std::string_view t) { return n.ends_with(t); });
        };
        op.reescribir = [&](std::string& bytes_) {
            for (const auto& [de, a] : cambios) reemplazar_todo(bytes_, de, a);
        };
        op.parar = &parar;
        std::vector<ErrorCopia::Fallo> fallos;
        for (const auto& n : copiar) {
            detail::copiar_arbol(origen / n, aparte / n, op, fallos);
            avisar_copiado(origen / n);
            mirar_parada();
        }
        if (!fallos.empty()) {
            // Named where they were to go.
            const std::string A = aparte.string();
            for (auto& f : fallos)
                if (f.destino.starts_with(A)) f.destino = D + f.destino.substr(A.size());
            throw ErrorCopia(std::move(fallos));
        }

        struct stat st{};
        if (::lstat((origen / "medios.json").c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            Valor m = herramientas::json_leer(detail::leer_bytes(origen / "medios.json"));
            if (Valor* archivos = m.es_mapa() ? m.buscar("archivos") : nullptr; archivos && archivos->es_mapa()) {
                for (auto& [k, e] : archivos->entradas()) {
                    if (!e.es_mapa()) continue;
                    e.poner("proxy", Valor());
                    e.poner("onda", Valor());
                }
            }
            herramientas::OpcionesJson oj;
            oj.ensure_ascii = false;
            herramientas::escribir_json(aparte / "medios.json", m, oj);
        }
        marcar_copia(origen, aparte);
        mirar_parada();

        Valor q = leer(aparte);
        q.poner("nombre", nombre);
        q.poner("contenido_previo", Valor::lista());
        q.poner("creado", plataforma::hora_local_iso());
        q.poner("duplicado_de", O);
        detail::escribir_registro(aparte / ARCHIVO, q);
        mirar_parada();
        poner_en_su_sitio(aparte, destino, destino_);
        return q;
    } catch (...) {
        plataforma::borrar_arbol(aparte);
        throw;
    }
}

void detener_duplicados(double espera_s) {
    parar.store(true);
    std::unique_lock<std::mutex> l(cerrojo);
    cambio.wait_for(l, std::chrono::duration<double>(espera_s), [] { return en_curso.empty(); });
    for (const auto& d : en_curso) plataforma::borrar_arbol(d);
}

namespace detail {
std::uint64_t libre_en(const fs::path& ruta) {
    {
        std::lock_guard<std::mutex> l(cerrojo_prueba);
        if (libre_prueba) return libre_prueba(ruta);
    }
    return plataforma::espacio_libre_bytes(ruta);
}
}  // namespace detail

namespace prueba {

void fijar_espacio_libre(std::function<std::uint64_t(const Ruta&)> f) {
    std::lock_guard<std::mutex> l(cerrojo_prueba);
    libre_prueba = std::move(f);
}

void fijar_al_copiar(std::function<void(const Ruta& item)> f) {
    std::lock_guard<std::mutex> l(cerrojo_prueba);
    al_copiar_prueba = std::move(f);
}

bool parada_pedida() { return parar.load(); }

}  // namespace prueba

}  // namespace vion::proyecto
