// Cleaning the thumbnails folder after a run: old loose thumbnails, index items of shots that left the cut, and a
// new pack generation once enough of the pack is dead.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "core/herramientas.h"
#include "core/plataforma.h"
#include "review/hoja.h"

namespace vion::hoja {

namespace fs = std::filesystem;
using herramientas::Valor;

namespace {

bool hex16(std::string_view s) {
    return s.size() == 16 &&
           std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A loose thumbnail "<key>[-<digits>].jpg": its key and its height suffix ("" for none); none for other names.
std::optional<std::pair<std::string, std::string>> suelta(const std::string& n) {
    // Twenty characters is the shortest match: 16 of key plus ".jpg". A longer name leaves its
    // middle as the suffix, so 24 characters ending in "-360.jpg" give "-360".
    if (n.size() < 20 || n.substr(n.size() - 4) != ".jpg" || !hex16(n.substr(0, 16))) return std::nullopt;
    const std::string sufijo = n.substr(16, n.size() - 20);
    if (!sufijo.empty() && (sufijo[0] != '-' || sufijo.size() < 2 ||
                            sufijo.find_first_not_of("0123456789", 1) != std::string::npos))
        return std::nullopt;
    return std::pair{n.substr(0, 16), sufijo};
}

// Throws when the file cannot be examined; compactar catches that and leaves the file where it is.
double mtime_s(const fs::path& p) {
    struct stat st{};
    if (::stat(p.c_str(), &st) != 0) throw std::system_error(errno, std::generic_category(), p.string());
    return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

}  // namespace

std::int64_t compactar(const fs::path& d, const Valor& items, double desde) {
    std::set<std::string> vivas;
    for (const Valor& it : items.elementos())
        if (it.obtener("clave").es_texto()) vivas.insert(it["clave"].como_texto());
    // Without a single key every thumbnail would count as dead, so an empty sheet deletes nothing.
    if (vivas.empty()) return 0;
    std::int64_t cuenta = 0;
    const fs::path m = d / CARPETA;
    // The names are gathered before anything is deleted, so the removals never disturb a directory
    // walk in progress. A listing that fails ends the run with nothing removed.
    std::vector<fs::path> listado;
    {
        std::error_code ec;
        fs::directory_iterator it(m, ec);
        if (ec) return 0;
        for (fs::directory_iterator fin; it != fin; it.increment(ec)) {
            if (ec) return 0;
            listado.push_back(it->path());
        }
    }
    const std::string propia = "-" + std::to_string(ALTO);
    for (const auto& e : listado) {
        const auto s = suelta(e.filename().string());
        // A live key protects only the file of today's height: with ALTO at 360, "<key>-360.jpg"
        // stays, while "<key>.jpg" or "<key>-240.jpg" of the same shot may go.
        if (!s || (vivas.count(s->first) && s->second == propia)) continue;
        try {
            if (mtime_s(e) < desde && fs::remove(e)) ++cuenta;
        } catch (const std::system_error&) {
        }
    }

    // Held until the function returns. The index is read after the lock is taken, so no append
    // made under the same lock can fall between this read and the write below and be lost.
    Cerrojo l(d);
    Valor x = indice(d);
    if (!x.obtener("paquete").es_texto()) return cuenta;
    const std::string paquete = x["paquete"].como_texto();
    const Valor sanos = _sanos(m, x);
    std::vector<std::pair<std::string, Valor>> quedan;
    // An item is a list of offset, length and time. One whose shot left the cut still stays when
    // its time is not before `desde`.
    for (const auto& [k, it] : sanos.entradas())
        if (vivas.count(k) || it[2].numero_o(0.0) >= desde) quedan.emplace_back(k, it);
    // Items that _sanos rejected count as gone too, since the subtraction starts from the whole
    // stored index.
    cuenta += static_cast<std::int64_t>(x["items"].tamano()) - static_cast<std::int64_t>(quedan.size());

    std::int64_t tamano = 0;
    {
        struct stat st{};
        if (::stat((m / paquete).c_str(), &st) == 0) tamano = st.st_size;
    }
    std::int64_t vivos = 0;
    for (const auto& [k, it] : quedan) vivos += it[1].entero_o(0);
    const std::int64_t muertos = tamano - vivos;
    // The larger limit rules: a pack of 10,000,000 bytes needs over 4,194,304 dead ones, while one
    // of 20,000,000 needs over 6,000,000. A missing pack has size 0 and is never rewritten.
    if (static_cast<double>(muertos) >
        std::max(static_cast<double>(COMPACTAR_DESDE), COMPACTAR_PARTE * static_cast<double>(tamano))) {
        const std::int64_t g = *_gen(paquete) + 1;
        const std::string final = "hoja-" + std::to_string(g) + ".mjpeg";
        fs::path temporal;
        try {
            // Only a regular file, never waited on: a FIFO put where the pack belongs would hold the open.
            ::close(plataforma::abrir_lectura(m / paquete));
            std::ifstream in(m / paquete, std::ios::binary);
            if (!in) throw std::system_error(errno ? errno : EIO, std::generic_category(), (m / paquete).string());
            // Made new under a name no one can plant ahead.
            auto nuevo = plataforma::crear_nuevo(
                [&](const std::string& sello) {
                    return m / ("hoja-" + std::to_string(g) + "." + sello + ".parcial.mjpeg");
                },
                O_WRONLY);
            temporal = nuevo.ruta;
            struct Salida {
                int fd;
                ~Salida() { ::close(fd); }
            } out{nuevo.fd};
            // Sorting positions by old offset makes the copy read the pack front to back, while
            // `quedan` keeps the index's own order.
            std::vector<size_t> orden(quedan.size());
            for (size_t i = 0; i < orden.size(); ++i) orden[i] = i;
            std::stable_sort(orden.begin(), orden.end(), [&](size_t a, size_t b) {
                return quedan[a].second[0].entero_o(0) < quedan[b].second[0].entero_o(0);
            });
            std::int64_t escrito = 0;
            std::string b;
            for (size_t i : orden) {
                Valor& it = quedan[i].second;
                const std::int64_t largo = it[1].entero_o(0);
                in.seekg(it[0].entero_o(0));
                b.resize(static_cast<size_t>(largo));
                in.read(b.data(), largo);
                // A short read abandons the rewrite, because the new offsets rely on each picture
                // having its full length.
                if (in.gcount() != largo) throw std::system_error(EIO, std::generic_category(), (m / paquete).string());
                if (!plataforma::escribir_todo(out.fd, b))
                    throw std::system_error(errno, std::generic_category(), temporal.string());
                // Offsets restart from zero without gaps: lengths 100 and 50 land at 0 and 100.
                // The time is carried over so later runs still judge the item by its real age.
                it = Valor::lista({escrito, largo, it[2]});
                escrito += largo;
            }
            // The close is checked before the rename because it can report a late write error. The
            // exchange leaves -1 behind, so the destructor cannot close a descriptor number reused
            // meanwhile.
            if (::close(std::exchange(out.fd, -1)) != 0 && errno != EINTR)
                throw std::system_error(errno, std::generic_category(), temporal.string());
            // The finished pack takes its final name before the index mentions it; a stop between
            // the two leaves the old index with its old pack.
            plataforma::reemplazar(temporal, m / final);
        } catch (...) {
            std::error_code ec;
            fs::remove(temporal, ec);
            throw;
        }
        x.poner("paquete", final);
    }
    Valor nuevos = Valor::mapa();
    for (const auto& [k, it] : quedan) nuevos.poner(k, it);
    x.poner("items", nuevos);
    // Written even when the pack was not rewritten: dropped items leave the index now, and their
    // bytes stay as dead weight until the limit is passed.
    herramientas::escribir_json(m / INDICE, x);

    // The previous generation survives for references already handed out: with 5 current, 4 stays
    // and 3 and below go. This follows the index write, so the stored index never names a deleted
    // pack.
    const std::int64_t actual = *_gen(x["paquete"].como_texto());
    std::vector<fs::path> viejas;
    std::error_code ec;
    for (fs::directory_iterator it(m, ec), fin; !ec && it != fin; it.increment(ec))
        if (const auto gen = _gen(it->path().filename().string()); gen && *gen < actual - 1) viejas.push_back(it->path());
    for (const auto& v : viejas) {
        const std::string n = v.filename().string();
        std::error_code e1, e2;
        fs::remove(v, e1);
        if (e1 && e1 != std::errc::no_such_file_or_directory) throw fs::filesystem_error("compactar", v, e1);
        fs::remove(m / ("._" + n), e2);
        if (e2 && e2 != std::errc::no_such_file_or_directory) throw fs::filesystem_error("compactar", m / ("._" + n), e2);
    }
    return cuenta;
}

}  // namespace vion::hoja
