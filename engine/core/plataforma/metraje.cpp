// Opening footage to read it. Footage folders come from others: what has a video's name may be a FIFO, a device
// or a link to one of the kernel's files, which would hold a decoder's open or read forever.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "core/metraje.h"
#include "core/plataforma.h"

namespace vion::plataforma {

namespace {

bool del_nucleo(const struct statfs& sf) {
    return sf.f_type == PROC_SUPER_MAGIC || sf.f_type == SYSFS_MAGIC || sf.f_type == DEBUGFS_MAGIC ||
           sf.f_type == TRACEFS_MAGIC;
}

}  // namespace

bool no_es_archivo(const std::filesystem::path& ruta) {
    struct stat st{};
    if (::stat(ruta.c_str(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) return true;
    struct statfs sf{};
    return ::statfs(ruta.c_str(), &sf) == 0 && del_nucleo(sf);
}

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
    else if (del_nucleo(sf))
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

Metraje::Metraje(const std::filesystem::path& ruta) : fd_(abrir_metraje(ruta)), ruta_(ruta.string()) {}

Metraje::~Metraje() {
    if (fd_ >= 0) ::close(fd_);
}

std::string Metraje::nombre() const { return "/proc/self/fd/" + std::to_string(fd_); }

std::string Metraje::url_hijo() const {
    // The child does not inherit the descriptor (close-on-exec) but may open this process's, as its own user.
    return "file:/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd_);
}

const AVInputFormat* Metraje::formato() const {
    if (fd_ < 0) return nullptr;
    // As the demuxer's own probe goes: ever more bytes, from 2 KiB to 1 MiB, until a format scores high enough.
    constexpr int MAXIMO = 1 << 20;
    std::vector<unsigned char> buf;
    for (int tam = 2048;; tam = std::min(tam * 2, MAXIMO)) {
        buf.assign(static_cast<std::size_t>(tam) + AVPROBE_PADDING_SIZE, 0);
        const ssize_t n = ::pread(fd_, buf.data(), static_cast<std::size_t>(tam), 0);
        if (n < 0) return nullptr;
        AVProbeData pd{};
        pd.filename = ruta_.c_str();
        pd.buf = buf.data();
        pd.buf_size = static_cast<int>(n);
        int puntos = tam < MAXIMO ? AVPROBE_SCORE_RETRY : 0;
        if (const AVInputFormat* f = av_probe_input_format2(&pd, 1, &puntos)) return f;
        if (n < tam || tam == MAXIMO) return nullptr;
    }
}

}  // namespace vion::plataforma
