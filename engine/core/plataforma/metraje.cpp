// Opening footage to read it. Footage folders come from others: what has a video's name may be a FIFO, a device
// or a link to one of the kernel's files, which would hold a decoder's open or read forever.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

#include "core/plataforma.h"

namespace vion::plataforma {

int abrir_metraje(const std::filesystem::path& ruta) {
    // O_NONBLOCK: a FIFO must not hold the open. A link is followed: footage is often reached through one.
    const int fd = ::open(ruta.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st{};
    struct statfs sf{};
    int e = 0;
    if (::fstat(fd, &st) != 0 || ::fstatfs(fd, &sf) != 0)
        e = errno;
    else if (!S_ISREG(st.st_mode) || st.st_size <= 0)
        e = EINVAL;
    // The kernel's own files call themselves regular and may block or never end (/proc/kmsg).
    else if (sf.f_type == PROC_SUPER_MAGIC || sf.f_type == SYSFS_MAGIC || sf.f_type == DEBUGFS_MAGIC ||
             sf.f_type == TRACEFS_MAGIC)
        e = EINVAL;
    else {
        const int banderas = ::fcntl(fd, F_GETFL);
        if (banderas < 0 || ::fcntl(fd, F_SETFL, banderas & ~O_NONBLOCK) != 0) e = errno;
    }
    if (e == 0) return fd;
    ::close(fd);
    errno = e;
    return -1;
}

}  // namespace vion::plataforma
