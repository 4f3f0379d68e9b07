// The cross-project index and the minimum shot duration learned from the user's corrections.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <set>
#include <system_error>

#include "core/config.h"
#include "core/plataforma.h"
#include "plan/rescates.h"
#include "plan/sugerencias.h"

namespace vion::sugerencias {

namespace fs = std::filesystem;

namespace {

// Absolute, links resolved as far as the path exists (the rest kept as written), no trailing separator.
fs::path resuelta(const fs::path& p) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    if (ec) a = p;
    fs::path r = fs::weakly_canonical(a, ec);
    if (ec) r = a.lexically_normal();
    if (!r.has_filename() && r.has_relative_path()) r = r.parent_path();
    return r;
}

bool debajo(const fs::path& p, const fs::path& raiz) {
    auto i = p.begin();
    for (auto j = raiz.begin(); j != raiz.end(); ++j, ++i) {
        if (j->empty()) continue;  // a trailing separator of the root
        if (i == p.end() || *i != *j) return false;
    }
    return true;
}

std::string indice_de(const std::string& indice) {
    return indice.empty() ? config::SUGERENCIA_DURACION.indice() : indice;
}

// The whole file, or nothing when it cannot be read (a FIFO or a folder in its place among them: never waited on).
std::optional<std::string> bytes_de(const fs::path& ruta) {
    try {
        return plataforma::leer_bytes(ruta);
    } catch (const std::system_error& e) {
        if (plataforma::registro_danado(e.code()))
            std::fprintf(stderr, "  [Sugerencias] %s ilegible: %s\n", ruta.filename().c_str(), e.what());
        return std::nullopt;
    }
}

}  // namespace

std::vector<fs::path> raices_temporales() {
    fs::path tmp = "/tmp";
    if (const char* t = std::getenv("TMPDIR"); t && *t) {
        std::error_code ec;
        if (fs::is_directory(t, ec)) tmp = t;
    }
    return {resuelta(tmp), resuelta("/tmp"), resuelta("/private/tmp"), resuelta("/private/var/folders")};
}

bool _temporal(const std::string& c, const std::vector<fs::path>& raices) {
    const fs::path p(c);
    for (const fs::path& r : raices)
        if (debajo(p, r)) return true;
    for (const auto& parte : p) {
        const std::string& s = parte.native();
        if (s == "scratchpad" || s.starts_with("verif-")) return true;
    }
    return false;
}

std::vector<std::string> _leer_indice(const std::string& indice) {
    Valor datos;
    bool roto = false;
    try {
        datos = herramientas::json_leer(plataforma::leer_texto(indice));
        roto = !datos.es_lista();
    } catch (const std::system_error& e) {
        if (e.code() == std::errc::no_such_file_or_directory) return {};
        roto = true;
    } catch (const std::exception&) {
        // Not UTF-8 or not JSON.
        roto = true;
    }
    if (roto) {
        try {
            herramientas::copiar_atomico(indice, indice + ".bak");
            std::cout << "  [Sugerencias] índice de proyectos ilegible: copia en "
                      << fs::path(indice).filename().string() << ".bak, se arma uno nuevo" << std::endl;
        } catch (const std::exception&) {
            // No copy, no line.
        }
        return {};
    }
    std::vector<std::string> out;
    for (const Valor& v : datos.elementos())
        if (v.es_texto()) out.push_back(v.como_texto());
    return out;
}

void registrar(const fs::path& carpeta, const std::string& indice, const std::vector<fs::path>& raices) {
    if (!config::CRITERIO.duracion_aprendida) return;
    const std::string idx = indice_de(indice);
    const std::string c = resuelta(carpeta).string();
    if (_temporal(c, raices)) return;
    // The index is UTF-8 text: a path that is not cannot be stored in it.
    if (!plataforma::es_utf8(c)) return;
    std::error_code ec;
    const fs::path carpeta_idx = fs::path(idx).parent_path();
    if (!carpeta_idx.empty()) fs::create_directories(carpeta_idx, ec);
    // Two builds registering at once would each rewrite the index without the other's project.
    plataforma::Bloqueo cerrojo;
    try {
        cerrojo = plataforma::bloquear_archivo(idx + ".lock");
    } catch (const std::exception&) {
        // No lock on this disk: registered as well as it goes.
    }
    std::vector<std::string> lista;
    for (const std::string& e : _leer_indice(idx))
        if (e != c && fs::exists(e, ec)) lista.push_back(e);
    lista.push_back(c);
    const std::size_t desde = lista.size() > MAX_PROYECTOS ? lista.size() - MAX_PROYECTOS : 0;
    Valor escrito = Valor::lista();
    for (std::size_t i = desde; i < lista.size(); ++i) escrito.agregar(lista[i]);
    herramientas::OpcionesJson op;
    op.indent = 2;
    op.ensure_ascii = false;
    try {
        herramientas::escribir_json(idx, escrito, op);
    } catch (const std::exception&) {
        // The atomic writer left the old index whole; the build goes on.
    }
}

std::vector<Ejemplo> _duraciones(const fs::path& carpeta) {
    std::vector<Ejemplo> out;
    const Valor lista = rescates::leer(carpeta);
    for (const Valor& r : lista.elementos())
        if (r.obtener("estado", "dentro") == Valor("dentro"))
            out.emplace_back(r["end"].como_real() - r["start"].como_real(), "rescate");
    const auto texto = bytes_de(carpeta / "likejournal.jsonl");
    if (!texto) return out;
    // Our writers never escape ASCII: only the lines holding either word can be examples, and they are found
    // without walking the others (a journal has thousands of lines, a quick rebuild reads them all).
    const std::string_view t(*texto);
    std::vector<std::size_t> inicios;
    for (const std::string_view palabra : {std::string_view("\"agregado\""), std::string_view("\"acortado\"")}) {
        std::size_t desde = 0;
        while (const void* hit = ::memmem(t.data() + desde, t.size() - desde, palabra.data(), palabra.size())) {
            const auto p = static_cast<std::size_t>(static_cast<const char*>(hit) - t.data());
            const std::size_t nl = t.rfind('\n', p);
            const std::size_t inicio = nl == std::string_view::npos ? 0 : nl + 1;
            inicios.push_back(inicio);
            // The rest of the line holds nothing new for this word.
            const std::size_t fin = t.find('\n', p);
            if (fin == std::string_view::npos) break;
            desde = fin + 1;
        }
    }
    std::sort(inicios.begin(), inicios.end());
    inicios.erase(std::unique(inicios.begin(), inicios.end()), inicios.end());
    for (const std::size_t i : inicios) {
        const std::size_t j = std::min(t.find('\n', i), t.size());
        Valor d;
        try {
            d = herramientas::json_leer(t.substr(i, j - i));
        } catch (const std::exception&) {
            continue;
        }
        if (!d.es_mapa()) continue;
        const Valor* accion = d.buscar("accion");
        if (!accion || !accion->es_texto()) continue;
        if (accion->como_texto() != "agregado" && accion->como_texto() != "acortado") continue;
        const Valor* u = d.buscar("usuario");
        if (!u || !u->es_lista() || u->tamano() != 2) continue;
        const Valor& a = (*u)[0];
        const Valor& b = (*u)[1];
        if (!a.es_numero() || !b.es_numero()) continue;
        out.emplace_back(b.como_real() - a.como_real(), "premiere");
    }
    return out;
}

std::optional<Valor> duracion_minima(const std::vector<std::string>& carpetas, double min_actual) {
    if (!config::CRITERIO.duracion_aprendida) return std::nullopt;
    const auto& cfg = config::SUGERENCIA_DURACION;
    const std::set<std::string> unicas(carpetas.begin(), carpetas.end());
    std::vector<Ejemplo> todos;
    int proyectos = 0;
    for (const std::string& c : unicas) {
        std::vector<Ejemplo> propios;
        for (const Ejemplo& e : _duraciones(c))
            if (e.first > 0.0 && e.first < min_actual) propios.push_back(e);
        if (static_cast<int>(propios.size()) < cfg.min_por_proyecto) continue;
        ++proyectos;
        todos.insert(todos.end(), propios.begin(), propios.end());
    }
    std::stable_sort(todos.begin(), todos.end());
    const std::size_t n = todos.size();
    if (proyectos < cfg.min_proyectos || static_cast<int>(n) < cfg.min_ejemplos || n == 0) return std::nullopt;
    const std::size_t i = std::min(n - 1, static_cast<std::size_t>(cfg.percentil * static_cast<double>(n - 1)));
    const double valor = herramientas::redondear(std::max(cfg.piso, todos[i].first), 3);
    std::int64_t rescate = 0, premiere = 0;
    for (const Ejemplo& e : todos) (e.second == "rescate" ? rescate : premiere) += 1;
    if (!(valor < min_actual)) return std::nullopt;
    return Valor::mapa({{"segundos", valor},
                        {"ejemplos", static_cast<std::int64_t>(n)},
                        {"proyectos", proyectos},
                        {"actual", min_actual},
                        {"fuentes", Valor::mapa({{"rescate", rescate}, {"premiere", premiere}})}});
}

Valor calcular(double min_actual, const std::string& indice) {
    const auto rec = duracion_minima(_leer_indice(indice_de(indice)), min_actual);
    return rec ? Valor::mapa({{"duracion_minima", *rec}}) : Valor::mapa();
}

}  // namespace vion::sugerencias
