// Atomic installation of the files this module writes: a temporary sibling NAME.<pid>-<n>.tmp, fsync,
// rename onto the target, fsync of the folder, so that a reader never sees half a file and a power cut
// leaves the old file or the new one.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/npz.h"
#include "core/npz/interno.h"
#include "core/plataforma.h"

namespace vion::npz::detail {

std::string nombre_temporal(const std::string& ruta) {
  static std::atomic<unsigned> n{0};
  return ruta + "." + std::to_string(::getpid()) + "-" + std::to_string(n++) + ".tmp";
}

bool sincronizar(int fd) {
  while (::fsync(fd) != 0)
    if (errno != EINTR) return false;
  return true;
}

bool sincronizar_carpeta_de(const std::string& ruta) {
  std::string carpeta = std::filesystem::path(ruta).parent_path().string();
  if (carpeta.empty()) carpeta = ".";
  int fd = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = sincronizar(fd);
  ::close(fd);
  return ok;
}

void escribir_atomico(const std::string& ruta, std::initializer_list<std::string_view> partes) {
  const std::string tmp = nombre_temporal(ruta);
  auto fallar = [&](int fd, const char* que) {
    int e = errno;
    if (fd >= 0) ::close(fd);
    try {
      plataforma::quitar_archivo(tmp);
    } catch (...) {
    }
    throw ErrorNpz(std::string("cannot ") + que + " " + ruta + ": " + std::strerror(e));
  };
  int fd = -1;
  try {
    fd = plataforma::abrir_escritura(tmp, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } catch (const plataforma::EnlaceEnProyecto&) {
    throw;
  } catch (const std::system_error& e) {
    errno = e.code().value();
    fallar(-1, "create");
  }
  for (std::string_view p : partes) {
    while (!p.empty()) {
      ssize_t w = ::write(fd, p.data(), p.size());
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) fallar(fd, "write");
      p.remove_prefix(static_cast<std::size_t>(w));
    }
  }
  if (!sincronizar(fd)) fallar(fd, "write");
  if (::close(fd) != 0) fallar(-1, "write");
  try {
    plataforma::reemplazar(tmp, ruta);
  } catch (const plataforma::EnlaceEnProyecto&) {
    try {
      plataforma::quitar_archivo(tmp);
    } catch (...) {
    }
    throw;
  } catch (const std::system_error& e) {
    errno = e.code().value();
    fallar(-1, "replace");
  }
  if (!sincronizar_carpeta_de(ruta)) throw ErrorNpz("cannot sync the folder of " + ruta + ": " + std::strerror(errno));
}

}  // namespace vion::npz::detail
