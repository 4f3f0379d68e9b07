// Atomic writers: a temporary beside the target, forced to the disk, renamed into place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <cerrno>
#include <ostream>
#include <streambuf>
#include <system_error>

#include "core/herramientas.h"
#include "core/herramientas/interno.h"
#include "core/plataforma.h"

namespace vion::herramientas {

namespace fs = std::filesystem;

namespace {

// NAME.<sello>.tmp (".NAME..." when `oculto`) beside `destino`.
fs::path nombre_con_sello(const fs::path& destino, bool oculto, const std::string& sello) {
    std::string n = oculto ? "." : "";
    n += destino.filename().string();
    n += '.';
    n += sello;
    n += ".tmp";
    return destino.parent_path() / n;
}

// A failure names the file or folder it was about, so that a refused write reaches the user as that place
// (a permission error's `ruta`), not as a bare errno.
[[noreturn]] void fallo_sistema(int e, const std::string& que, const fs::path& donde) {
    throw fs::filesystem_error(que, donde, std::error_code(e, std::generic_category()));
}

// The same for a step of the write of `destino` itself.
[[noreturn]] void fallo_escritura(int e, const std::string& que, const fs::path& donde, const fs::path& destino) {
    throw FalloEscritura(que, donde, destino, std::error_code(e, std::generic_category()));
}

// Runs one step of the write of `destino`: a system failure of it is the write's failure (a link in the project is
// its own answer and goes as it is).
template <class F>
void paso_de_escritura(const fs::path& destino, const std::string& que, const fs::path& donde, F&& f) {
    try {
        f();
    } catch (const plataforma::EnlaceEnProyecto&) {
        throw;
    } catch (const FalloEscritura&) {
        throw;
    } catch (const fs::filesystem_error& e) {
        if (e.path1().empty()) throw FalloEscritura(que, donde, destino, e.code());
        throw FalloEscritura(e, destino);
    } catch (const std::system_error& e) {
        throw FalloEscritura(que, donde, destino, e.code());
    }
}

// The rename replaces a link at the target itself, never what it points at; the temporary and its folder are
// opened as every project file is, so that neither carries the bytes out of the project. The temporary is made
// new under a name no one can guess: a file planted at a name a writer would use (a hard link to a file outside
// the project) is never written.
plataforma::Nuevo abrir_temporal(const fs::path& destino, bool oculto) {
    try {
        return plataforma::crear_nuevo([&](const std::string& sello) { return nombre_con_sello(destino, oculto, sello); },
                                       O_WRONLY, 0666);
    } catch (const plataforma::EnlaceEnProyecto&) {
        throw;
    } catch (const fs::filesystem_error& e) {
        const fs::path tmp = e.path1().empty() ? destino : e.path1();
        fallo_escritura(e.code().value(), "no se pudo crear " + tmp.string(), destino.parent_path(), destino);
    }
}

void escribir_todo(int fd, const char* p, std::size_t n, const fs::path& tmp, const fs::path& destino) {
    if (!plataforma::escribir_todo(fd, std::string_view(p, n)))
        fallo_escritura(errno, "no se pudo escribir " + tmp.string(), tmp, destino);
}

// A stream buffer straight onto the temporary's descriptor; the first failure is kept and re-raised after the
// callback, since a stream only sets badbit.
class BufferArchivo : public std::streambuf {
public:
    BufferArchivo(int fd, const fs::path& tmp, const fs::path& destino)
        : fd_(fd), tmp_(tmp), destino_(destino), buf_(1 << 18) {
        setp(buf_.data(), buf_.data() + buf_.size());
    }

    void vaciar() {
        if (fallo_) std::rethrow_exception(fallo_);
        escribir_todo(fd_, pbase(), static_cast<std::size_t>(pptr() - pbase()), tmp_, destino_);
        setp(buf_.data(), buf_.data() + buf_.size());
    }

protected:
    int_type overflow(int_type c) override {
        if (!intentar([&] { vaciar(); })) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (n <= epptr() - pptr()) {
            traits_type::copy(pptr(), s, static_cast<std::size_t>(n));
            pbump(static_cast<int>(n));
            return n;
        }
        if (!intentar([&] {
                vaciar();
                escribir_todo(fd_, s, static_cast<std::size_t>(n), tmp_, destino_);
            }))
            return 0;
        return n;
    }

    int sync() override { return intentar([&] { vaciar(); }) ? 0 : -1; }

private:
    template <class F>
    bool intentar(F&& f) {
        if (fallo_) return false;
        try {
            f();
            return true;
        } catch (...) {
            fallo_ = std::current_exception();
            return false;
        }
    }

    int fd_;
    const fs::path& tmp_;
    const fs::path& destino_;
    std::vector<char> buf_;
    std::exception_ptr fallo_;
};

void cerrar(int& fd, const fs::path& tmp, const fs::path& destino) {
    int r = ::close(fd);
    fd = -1;
    // A network share or a quota may say only here that the bytes did not fit.
    if (r != 0 && errno != EINTR) fallo_escritura(errno, "no se pudo cerrar " + tmp.string(), tmp, destino);
}

// Forces the temporary to the disk, closes it and puts it in place of `destino`.
void instalar(int& fd, const fs::path& tmp, const fs::path& destino) {
    paso_de_escritura(destino, "no se pudo forzar al disco " + tmp.string(), tmp, [&] { plataforma::sincronizar(fd); });
    cerrar(fd, tmp, destino);
    paso_de_escritura(destino, tmp.string() + " -> " + destino.string(), destino,
                      [&] { plataforma::reemplazar(tmp, destino); });
}

// Removes the temporary after a failure; a missing one is no error, any other failure to remove it replaces
// the original failure.
// From its folder as the opener reaches it: a link put as a folder on the way since the temporary was made removes
// nothing (the failure the caller passes on is the one that matters).
void quitar_temporal(const fs::path& tmp) {
    try {
        if (!plataforma::quitar_archivo(tmp) && errno != ENOENT)
            fallo_sistema(errno, "no se pudo borrar " + tmp.string(), tmp);
    } catch (const plataforma::EnlaceEnProyecto&) {
    }
}

void sincronizar_carpeta_de(const fs::path& destino) {
    fs::path carpeta = destino.parent_path();
    if (carpeta.empty()) carpeta = ".";
    try {
        plataforma::sincronizar_carpeta(carpeta);
    } catch (const std::system_error& e) {
        // Some file systems cannot sync a folder; the file itself is already on the disk and in place.
        int v = e.code().value();
        if (v != EINVAL && v != ENOTSUP && v != EBADF && v != EACCES) throw;
    }
}

}  // namespace

FalloEscritura::FalloEscritura(const std::string& que, const fs::path& ruta, const fs::path& destino,
                               std::error_code codigo)
    : fs::filesystem_error(que, ruta, codigo), destino_(destino) {}

FalloEscritura::FalloEscritura(const fs::filesystem_error& de, const fs::path& destino)
    : fs::filesystem_error(de), destino_(destino), texto_(de.what()) {}

fs::path nombre_temporal(const fs::path& destino, bool oculto) {
    return nombre_con_sello(destino, oculto, plataforma::sello_nuevo());
}

void escribir_atomico(const fs::path& destino, const std::function<void(std::ostream&)>& escribir) {
    auto [fd, tmp] = abrir_temporal(destino, false);
    try {
        {
            BufferArchivo buf(fd, tmp, destino);
            std::ostream flujo(&buf);
            escribir(flujo);
            buf.vaciar();
        }
        instalar(fd, tmp, destino);
    } catch (...) {
        if (fd >= 0) ::close(fd);
        quitar_temporal(tmp);
        throw;
    }
    sincronizar_carpeta_de(destino);
}

void escribir_json(const fs::path& destino, const Valor& datos, const OpcionesJson& opciones) {
    escribir_atomico(destino, [&](std::ostream& s) { json_escribir(s, datos, opciones); });
}

void escribir_texto(const fs::path& destino, std::string_view texto) {
    for (std::size_t i = 0; i < texto.size();) {
        char32_t cp;
        if (static_cast<unsigned char>(texto[i]) < 0x80) {
            ++i;
        } else if (!detail::utf8_siguiente(texto, i, cp)) {
            throw std::invalid_argument("el texto para " + destino.string() + " no es UTF-8 válido (byte " +
                                        std::to_string(i) + ")");
        }
    }
    escribir_atomico(destino, [&](std::ostream& s) { s.write(texto.data(), static_cast<std::streamsize>(texto.size())); });
}

void copiar_atomico(const fs::path& origen, const fs::path& destino) {
    // Only a regular file, never waited on.
    int src = -1;
    try {
        src = plataforma::abrir_lectura(origen);
    } catch (const std::system_error& e) {
        fallo_sistema(e.code().value(), "no se pudo abrir " + origen.string(), origen);
    }
    fs::path tmp;
    int fd = -1;
    try {
        auto nuevo = abrir_temporal(destino, true);
        fd = nuevo.fd;
        tmp = std::move(nuevo.ruta);
        try {
            std::vector<char> buf(1 << 20);
            for (;;) {
                ssize_t n = ::read(src, buf.data(), buf.size());
                if (n < 0) {
                    if (errno == EINTR) continue;
                    fallo_sistema(errno, "no se pudo leer " + origen.string(), origen);
                }
                if (n == 0) break;
                escribir_todo(fd, buf.data(), static_cast<std::size_t>(n), tmp, destino);
            }
            instalar(fd, tmp, destino);
        } catch (...) {
            if (fd >= 0) ::close(fd);
            quitar_temporal(tmp);
            throw;
        }
    } catch (...) {
        ::close(src);
        throw;
    }
    ::close(src);
    sincronizar_carpeta_de(destino);
}

// ---- names of temporaries ----------------------------------------------------------------------------------

namespace {

bool solo_digitos(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// NAME.<d>-<d> -> NAME (or nullopt).
std::optional<std::string_view> sin_sello(std::string_view s) {
    std::size_t guion = s.rfind('-');
    if (guion == std::string_view::npos) return std::nullopt;
    std::size_t punto = s.rfind('.', guion);
    if (punto == std::string_view::npos || punto == 0) return std::nullopt;
    if (!solo_digitos(s.substr(punto + 1, guion - punto - 1)) || !solo_digitos(s.substr(guion + 1)))
        return std::nullopt;
    return s.substr(0, punto);
}

}  // namespace

bool es_temporal_de(std::string_view nombre, std::string_view destino) {
    constexpr std::string_view TMP = ".tmp";
    if (destino.empty() || nombre.size() <= TMP.size() || nombre.substr(nombre.size() - TMP.size()) != TMP)
        return false;
    std::string_view base = nombre.substr(0, nombre.size() - TMP.size());
    auto coincide = [&](std::string_view b) {
        if (b == destino) return true;
        auto s = sin_sello(b);
        return s && *s == destino;
    };
    if (coincide(base)) return true;
    return base.size() > 1 && base[0] == '.' && coincide(base.substr(1));
}

std::optional<std::string> pid_de_temporal(std::string_view nombre) {
    constexpr std::string_view TMP = ".tmp";
    if (nombre.size() <= TMP.size() || nombre.substr(nombre.size() - TMP.size()) != TMP) return std::nullopt;
    std::string_view base = nombre.substr(0, nombre.size() - TMP.size());
    if (!sin_sello(base)) return std::nullopt;
    std::size_t guion = base.rfind('-');
    std::size_t punto = base.rfind('.', guion);
    return std::string(base.substr(punto + 1, guion - punto - 1));
}

std::optional<std::string> destino_de_temporal(std::string_view nombre) {
    constexpr std::string_view TMP = ".tmp";
    if (nombre.size() <= TMP.size() || nombre.substr(nombre.size() - TMP.size()) != TMP) return std::nullopt;
    std::string_view base = nombre.substr(0, nombre.size() - TMP.size());
    if (auto s = sin_sello(base)) base = *s;
    if (base.empty()) return std::nullopt;
    return std::string(base);
}

}  // namespace vion::herramientas
