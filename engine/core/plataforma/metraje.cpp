// Opening footage to read it. Footage folders come from others: what has a video's name may be a FIFO, a device
// or a link to one of the kernel's files, which would hold a decoder's open or read forever.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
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

// One file as it stands: its device, inode, size and change time.
using Huella = std::tuple<dev_t, ino_t, off_t, std::int64_t>;

int interrumpir_apertura(void* p) {
    return std::chrono::steady_clock::now() > *static_cast<std::chrono::steady_clock::time_point*>(p) ? 1 : 0;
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

Metraje::Comienzos Metraje::comienzos() const {
    Comienzos r;
    struct stat st{};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return r;
    const Huella h{st.st_dev, st.st_ino, st.st_size,
                   static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
    static std::mutex cerrojo;
    static std::map<Huella, Comienzos> vistos;
    {
        std::lock_guard g(cerrojo);
        if (const auto it = vistos.find(h); it != vistos.end()) return it->second;
    }
    auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    AVFormatContext* c = avformat_alloc_context();
    if (!c) return r;
    c->interrupt_callback = {interrumpir_apertura, &limite};
    if (avformat_open_input(&c, url().c_str(), formato(), nullptr) < 0) return r;  // frees the context
    if (avformat_find_stream_info(c, nullptr) >= 0) {
        const double cero = c->start_time != AV_NOPTS_VALUE ? static_cast<double>(c->start_time) / AV_TIME_BASE : 0.0;
        for (unsigned i = 0; i < c->nb_streams; ++i) {
            const AVStream* s = c->streams[i];
            const auto tipo = s->codecpar->codec_type;
            std::optional<double>* donde = tipo == AVMEDIA_TYPE_AUDIO ? &r.sonido
                                           : tipo == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC)
                                               ? &r.imagen
                                               : nullptr;
            if (!donde || *donde) continue;
            *donde = s->start_time != AV_NOPTS_VALUE ? static_cast<double>(s->start_time) * av_q2d(s->time_base) - cero
                                                     : 0.0;
        }
    }
    avformat_close_input(&c);
    std::lock_guard g(cerrojo);
    vistos[h] = r;
    return r;
}

}  // namespace vion::plataforma
