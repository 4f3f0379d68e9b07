// Atomic installation of the files this module writes: a new temporary sibling NAME.<pid>-<n>.tmp, fsync,
// rename onto the target, fsync of the folder, so that a reader never sees half a file and a power cut
// leaves the old file or the new one.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/npz.h"
#include "core/npz/interno.h"
#include "core/plataforma.h"

namespace vion::npz::detail {

// Writes a file's parts to a new sibling and puts it in the target's place only once its bytes are
// synced. Failures before or during the replacement go through one cleanup path that removes the
// sibling and throws; the folder sync comes last, so its failure is reported with the new file
// already in place.
int crear_temporal(const std::string& ruta, std::string& tmp) {
  auto n = plataforma::crear_nuevo([&](const std::string& sello) { return std::filesystem::path(ruta + "." + sello + ".tmp"); },
                                   O_WRONLY);
  tmp = n.ruta.string();
  return n.fd;
}

bool sincronizar(int fd) {
  while (::fsync(fd) != 0)
    if (errno != EINTR) return false;
  return true;
}

bool sincronizar_carpeta_de(const std::string& ruta) {
  std::string carpeta = std::filesystem::path(ruta).parent_path().string();
  // A bare name such as a.npz has an empty parent path, which open would refuse.
  if (carpeta.empty()) carpeta = ".";
  int fd = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = sincronizar(fd);
  ::close(fd);
  return ok;
}

void escribir_atomico(const std::string& ruta, std::initializer_list<std::string_view> partes) {
  std::string tmp;
  auto fallar = [&](int fd, const char* que) {
    // Saved first because close and the removal may overwrite errno. This helper always throws, so
    // the code after a call to it does not run.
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
    fd = crear_temporal(ruta, tmp);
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
      // A write may take only part of the data: if 4 of 10 bytes go out, the loop continues with
      // the other 6.
      p.remove_prefix(static_cast<std::size_t>(w));
    }
  }
  if (!sincronizar(fd)) fallar(fd, "write");
  // The descriptor is not passed on, so it is not closed twice.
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
