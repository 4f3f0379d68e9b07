// The thumbnail pack: its index readers, the thumbnail references of a sheet, the pack lock and the writer that
// appends extracted thumbnails.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <mutex>
#include <set>
#include <system_error>

#include "core/herramientas.h"
#include "core/plataforma.h"
#include "review/hoja.h"

namespace vion::hoja {

namespace fs = std::filesystem;
using herramientas::Valor;

namespace {

// The process layer of the pack lock; nothing under the lock takes it again.
std::mutex hilos;

// Keeps thumbnails as byte ranges appended to a pack file, under a JSON index that maps each key
// to start, length and time. A writer takes Cerrojo, reads the index afresh, appends its bytes and
// holds the new entry in nuevas_ until escribir merges it into the index, from agregar or at the
// latest from cerrar. Readers call refs, which takes no lock and answers from a snapshot, falling
// back to the loose files.
double monotono() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double ahora_s() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

Valor vacio() { return Valor::mapa({{"v", 1}, {"paquete", Valor()}, {"items", Valor::mapa()}}); }

// The number after the dash is a length, not an end: start 100 and length 50 in hoja-2.mjpeg give
// "hoja-2.mjpeg#100-50" under CARPETA.
std::string rebanada(const std::string& paquete, std::int64_t desde, std::int64_t largo) {
    return std::string(CARPETA) + "/" + paquete + "#" + std::to_string(desde) + "-" + std::to_string(largo);
}

std::string leer_rango(const fs::path& f, std::int64_t desde, std::int64_t largo) {
    // Only a regular file, never waited on: a FIFO put where the pack belongs would hold the open.
    const int fd = plataforma::abrir_lectura(f);
    std::string b(static_cast<size_t>(std::max<std::int64_t>(largo, 0)), '\0');
    std::size_t hecho = 0;
    // pread may give fewer bytes than asked, so reading goes on from hecho. End of file or an
    // error leaves the count short, which becomes EIO below instead of a truncated picture.
    while (hecho < b.size()) {
        const ssize_t n = ::pread(fd, b.data() + hecho, b.size() - hecho, static_cast<off_t>(desde) + static_cast<off_t>(hecho));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        hecho += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (hecho != b.size()) throw std::system_error(EIO, std::generic_category(), f.string());
    return b;
}

}  // namespace

// The generation in a pack's name: "hoja-12.mjpeg" gives 12. The size test demands at least one
// character between prefix and suffix, so "hoja-.mjpeg" gives none.
std::optional<std::int64_t> _gen(std::string_view n) {
    constexpr std::string_view A = "hoja-", B = ".mjpeg";
    if (n.size() <= A.size() + B.size() || n.substr(0, A.size()) != A || n.substr(n.size() - B.size()) != B)
        return std::nullopt;
    const std::string_view num = n.substr(A.size(), n.size() - A.size() - B.size());
    // Eighteen digits always fit in 64 bits, so stoll cannot overflow.
    if (num.find_first_not_of("0123456789") != std::string_view::npos || num.size() > 18) return std::nullopt;
    return std::stoll(std::string(num));
}

Valor indice(const fs::path& d) {
    try {
        auto v = herramientas::leer_json(d / CARPETA / INDICE);
        if (!v || !v->es_mapa() || !(v->obtener("v") == Valor(1)) || !v->obtener("items").es_mapa()) return vacio();
        const Valor p = v->obtener("paquete");
        // Only a name that _gen accepts passes, so the stored name holds no path separator and
        // stays a plain file inside the folder.
        if (!p.es_texto() || !_gen(p.como_texto())) return vacio();
        return *v;
    } catch (const std::exception&) {
        return vacio();
    }
}

// Keeps the items whose range ends within the pack as it is on disk. With a pack of 1000 bytes,
// start 900 and length 100 stays, start 950 and length 100 goes. A pack that is missing counts as
// 0 bytes.
Valor _sanos(const fs::path& m, const Valor& x) {
    std::int64_t tamano = 0;
    const Valor p = x.obtener("paquete");
    if (p.es_texto() && !p.como_texto().empty()) {
        struct stat st{};
        if (::stat((m / p.como_texto()).c_str(), &st) == 0) tamano = st.st_size;
    }
    Valor r = Valor::mapa();
    const Valor items = x.obtener("items");
    if (!items.es_mapa()) return r;
    for (const auto& [k, it] : items.entradas()) {
        if (!it.es_lista() || it.tamano() != 3 || !it[0].es_numero() || !it[1].es_numero()) continue;
        if (it[0].como_real() + it[1].como_real() <= static_cast<double>(tamano)) r.poner(k, it);
    }
    return r;
}

std::function<Valor(const std::string&)> refs(const fs::path& d) {
    const fs::path m = d / CARPETA;
    const Valor x = indice(d);
    const Valor items = _sanos(m, x);
    const std::string paquete = x.obtener("paquete").texto_o("");
    std::set<std::string> sueltas;
    std::error_code ec;
    for (fs::directory_iterator it(m, ec), fin; !ec && it != fin; it.increment(ec)) {
        const std::string n = it->path().filename().string();
        if (_vieja(n)) sueltas.insert(n);
    }
    // The captures are copies, so lookups touch no disk and do not see later changes to the index.
    // A packed thumbnail wins over a loose one of the same key; with neither the answer is null.
    return [paquete, items, sueltas](const std::string& k) -> Valor {
        if (const Valor* it = items.buscar(k); it && it->tamano() == 3)
            return Valor(rebanada(paquete, (*it)[0].entero_o(0), (*it)[1].entero_o(0)));
        const std::string suelta = k + "-" + std::to_string(ALTO) + ".jpg";
        if (sueltas.count(suelta)) return Valor(std::string(CARPETA) + "/" + suelta);
        return Valor();
    };
}

Cerrojo::Cerrojo(const fs::path& d) : m_(d / CARPETA) {
    plataforma::crear_carpeta(m_);
    hilos.lock();
    try {
        fd_ = plataforma::abrir_escritura(m_ / CERROJO, O_WRONLY | O_APPEND | O_CREAT, 0644);
    } catch (...) {
        // The destructor does not run when the constructor throws, so the mutex is released by
        // hand here.
        hilos.unlock();
        throw;
    }
    // A disk without file locks keeps the order within this process only.
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
}

Cerrojo::~Cerrojo() {
    ::close(fd_);
    // Closing the descriptor has already let go of the file lock; the mutex goes last, the reverse
    // of the order of taking.
    hilos.unlock();
}

// The index's pack wins. Without one, the highest generation on disk is carried on: hoja-3 and
// hoja-7 give hoja-7, and an empty folder gives hoja-1.
std::string _paquete_de(const fs::path& m, const Valor& x) {
    const Valor p = x.obtener("paquete");
    if (p.es_texto() && !p.como_texto().empty()) return p.como_texto();
    std::int64_t gen = 0;
    std::error_code ec;
    for (fs::directory_iterator it(m, ec), fin; !ec && it != fin; it.increment(ec))
        if (auto g = _gen(it->path().filename().string()); g && *g > gen) gen = *g;
    return "hoja-" + std::to_string(gen > 0 ? gen : 1) + ".mjpeg";
}

std::int64_t _agregar(const fs::path& m, const std::string& paquete, std::string_view datos) {
    const fs::path ruta = m / paquete;
    const int fd = plataforma::abrir_anexo(ruta, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK, 0644);
    // The offset is where the bytes will land only while the caller holds the pack lock: another
    // append between this line and the write would shift them.
    const off_t desde = ::lseek(fd, 0, SEEK_END);
    for (size_t hecho = 0; hecho < datos.size();) {
        const ssize_t n = ::write(fd, datos.data() + hecho, datos.size() - hecho);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int e = errno;
            ::close(fd);
            // Bytes written before the failure stay in the pack, but the caller gets no offset and
            // so no index entry names them.
            throw std::system_error(e, std::generic_category(), ruta.string());
        }
        hecho += static_cast<size_t>(n);
    }
    ::close(fd);
    return static_cast<std::int64_t>(desde);
}

Paquete::Paquete(fs::path d) : d_(std::move(d)), escrito_(monotono()) {}

void Paquete::asentar(const fs::path& m, const Valor& x) {
    const std::string paq = x["paquete"].como_texto();
    // The loop walks a copy because an entry may be erased from nuevas_ on the way.
    const auto copia = nuevas_;
    for (const auto& [clave, p] : copia) {
        if (p.paq == paq) continue;
        // A compaction by another writer moved the index to a newer pack: the bytes follow it.
        auto it =
            std::find_if(nuevas_.begin(), nuevas_.end(), [&clave = clave](const auto& e) { return e.first == clave; });
        try {
            const std::string bytes = leer_rango(m / p.paq, p.desde, p.largo);
            it->second = {paq, _agregar(m, paq, bytes), p.largo, p.hora};
        } catch (const std::system_error&) {
            // A pending thumbnail whose bytes cannot be moved is forgotten, so the index never
            // gets a range that belongs to the former pack.
            nuevas_.erase(it);
        }
    }
}

// Needs the pack lock held and `paquete` already set in `x`. Pending entries are laid over the
// surviving items, so the newer range of a repeated key wins.
void Paquete::escribir(const fs::path& m, Valor& x) {
    asentar(m, x);
    Valor items = _sanos(m, x);
    for (const auto& [clave, p] : nuevas_) items.poner(clave, Valor::lista({p.desde, p.largo, p.hora}));
    x.poner("items", items);
    herramientas::escribir_json(m / INDICE, x);
    // Cleared only once the index is written: if that throws, the entries stay pending for the
    // next attempt.
    nuevas_.clear();
    escrito_ = monotono();
}

std::string Paquete::agregar(const std::string& clave, std::string_view datos) {
    Cerrojo l(d_);
    const fs::path& m = l.carpeta();
    // Read again on every call, since another process may have changed the index or its pack since
    // the last one.
    Valor x = indice(d_);
    x.poner("paquete", _paquete_de(m, x));
    asentar(m, x);
    // An item past the pack's end (a pack cut short by a power cut) leaves the index before anything is appended:
    // the new bytes would otherwise fill its range and its key show another picture.
    if (_sanos(m, x).tamano() != x["items"].tamano()) escribir(m, x);
    const std::string paq = x["paquete"].como_texto();
    const std::int64_t desde = _agregar(m, paq, datos);
    const Pendiente p{paq, desde, static_cast<std::int64_t>(datos.size()), herramientas::redondear(ahora_s(), 3)};
    // A key added twice before the index is written keeps one pending entry, the later one; the
    // earlier bytes stay in the pack unnamed.
    auto it = std::find_if(nuevas_.begin(), nuevas_.end(), [&](const auto& e) { return e.first == clave; });
    if (it != nuevas_.end())
        it->second = p;
    else
        nuevas_.emplace_back(clave, p);
    // Spares rewriting the index for every thumbnail: with the last write at 10.0, one added at
    // 10.4 waits and one at 11.0 writes both.
    if (monotono() - escrito_ >= 1.0) escribir(m, x);
    return rebanada(paq, desde, p.largo);
}

// Entries still pending reach the index here; with none, neither the lock nor the index is
// touched.
void Paquete::cerrar() {
    if (nuevas_.empty()) return;
    Cerrojo l(d_);
    Valor x = indice(d_);
    x.poner("paquete", _paquete_de(l.carpeta(), x));
    escribir(l.carpeta(), x);
}

}  // namespace vion::hoja
