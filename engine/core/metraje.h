// Footage held open while a decoder opens it (the decoders of the analysis, the thumbnails, the waveforms, the
// viewer copies and the speech audio).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

struct AVInputFormat;

namespace vion::plataforma {

// Footage opened by abrir_metraje and held while a decoder opens it by the name of the open file, never by its own
// name again: what took the footage's name since it was looked at (a FIFO, a link to a device) is not read. False
// when the footage was refused (errno kept from abrir_metraje).
class Metraje {
public:
    explicit Metraje(const std::filesystem::path& ruta);
    ~Metraje();
    Metraje(const Metraje&) = delete;
    Metraje& operator=(const Metraje&) = delete;
    explicit operator bool() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // "file:/proc/self/fd/N", for this process's decoders (FFmpeg reopens the open file; "file:" keeps any other
    // protocol out). Without it, `nombre()` is the same for OpenCV.
    std::string url() const { return "file:" + nombre(); }
    std::string nombre() const;
    // The open file as a child program started while this object lives reaches it ("file:/proc/PID/fd/N").
    std::string url_hijo() const;
    // The container as FFmpeg's open would tell it from the footage's own name and first bytes (some it tells by
    // the name's extension alone, a still picture among them; the open file's name has none), to hand to
    // avformat_open_input; null when nothing is told (FFmpeg then probes the bytes itself).
    const AVInputFormat* formato() const;
    // Where the footage's first picture and first sound are presented, in seconds from the container's start, as a
    // player shows them (edit lists applied): a picture delayed by an empty edit, or a sound that starts after
    // it. None for a stream the footage lacks (a cover picture is no picture). Kept for the process while the file
    // stays the same.
    struct Comienzos {
        std::optional<double> imagen, sonido;
    };
    Comienzos comienzos() const;

private:
    int fd_ = -1;
    std::string ruta_;
};

}  // namespace vion::plataforma
