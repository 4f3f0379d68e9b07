// pasada: the single read pass. One decode of a video, in process (libavformat, libavcodec, libswscale), hands
// every frame on as the four small frames the analysis measures (detector frame, upright grey thumbnail, colour
// view, grey quality frame), and can write the viewer proxy from the same decode. The frames hold what the ffmpeg
// filter graph of the reader's first form held (its sizes, order and, below 960 pixels wide, its very values).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include <opencv2/core/mat.hpp>

struct AVFrame;
struct AVStream;
struct SwsContext;

namespace vion::pasada {

namespace detail {
struct Chicos;
}

inline constexpr int ANCHO = 640;
inline constexpr int DETECTOR = 256;
inline constexpr int MINIATURA = 160;
inline constexpr int CALIDAD_ANCHO = 320;
inline constexpr int CALIDAD_ALTO = 180;

// The ffmpeg filters that turn a picture upright for a rotation in degrees (90, -90, 180); none otherwise.
std::optional<std::string> _TRANSPONER(int rotacion);

// Whether the single read pass is on: unless VION_LECTURA is exactly "0".
bool activa();

// Hands a task to the read pass's shared worker threads (one per core the pass may use); tasks start in the order
// given, after the frames readers wait for. The task must catch its own failures.
void encargar(std::function<void()> tarea);
// The same, after every other task: work nothing in a read waits for.
void encargar_de_fondo(std::function<void()> tarea);
// How many those workers are.
int hilos_taller();
// Gives back to the system the picture buffers the readers keep for their next pictures: for when no read runs.
void soltar_reservas();

// One step of a clip's per-frame work taken off its reading thread: a thread of its own (started with the first
// task) runs the tasks one after another in the order given. `poner` waits while `tope` tasks wait their turn, so
// what they hold stays bounded. The first task that throws ends the step: the later ones are dropped and its
// failure is rethrown to the caller by the next `poner` or by `esperar`. Dropping the object drops the tasks not
// started and joins the thread. Fed from one thread.
class EnFila {
public:
    explicit EnFila(std::size_t tope);
    ~EnFila();
    EnFila(const EnFila&) = delete;
    EnFila& operator=(const EnFila&) = delete;
    void poner(std::function<void()> tarea);
    // Until every task given has run.
    void esperar();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A decoded picture in BGR at its own size, through `sws` (a context made for that conversion), every column
// written: the scaler's colour conversion at one size writes a row in whole blocks of 8 pixels and leaves out the
// last, partial one when the row has no room for it, so it writes into wider rows and the picture keeps its own.
cv::Mat bgr_del_cuadro(const AVFrame* cuadro, SwsContext* sws);

struct Dimensiones {
    int ancho = 0;
    int alto = 0;
    std::string codec;
    bool audio = false;
    std::string pix_fmt;
};
// The decoded size, codec, audio flag and pixel format of a file (its one libavformat probe); nothing on any failure.
std::optional<Dimensiones> _dims_crudas(const std::string& video_file);

// Whether a double is a whole number (within 1e-9).
bool _entero(double f);
// The ffmpeg chain that reproduces OpenCV's bilinear downscale from w x h to dw x dh.
std::string achicar_como_opencv(int w, int h, int dw, int dh);
// The detector's chain from the decoded w x h frame to a dw x dh BGR frame.
std::string _detector_yuv(int w, int h, int dw, int dh);

// A decoding slot of the pool named by an environment switch.
class Cupo {
public:
    explicit Cupo(int permisos) : libres_(permisos) {}
    bool tomar();
    void devolver();

private:
    std::mutex m_;
    int libres_;
};
// Nothing when the switch gives N <= 0 (no slot applies); `true` for N >= 99 (everyone goes); else a permit of the
// switch's pool taken without waiting (nothing when none is free). std::invalid_argument for a value that is not
// a whole number.
using ResultadoCupo = std::variant<std::monostate, bool, Cupo*>;
ResultadoCupo _cupo(const std::string& variable);

// Whole frames a reader hands over as it decodes them, by the number a seek to them gives (`Saltos` below): the
// orientation vote takes its frames from the clip's read instead of seeking and decoding them a second time.
// Thread-safe: the reader fills it, other threads wait on it.
class Capturas {
public:
    // The frame numbers wanted.
    explicit Capturas(std::vector<std::int64_t> numeros);
    ~Capturas();
    Capturas(const Capturas&) = delete;
    Capturas& operator=(const Capturas&) = delete;
    // The frame numbered `n` (one of those wanted) as `Saltos::en` gives it, once the read has decoded it; nothing
    // when the read ended or stopped without it, or when `n` was not wanted (the caller seeks for it then).
    std::optional<cv::Mat> en(std::int64_t n);
    // Nothing is wanted any more: the held frames go and later offers are refused.
    void cerrar();

    // The reader's side: the stream (its numbering and display turn), each decoded frame in output order, and the
    // end of the read (also when it never started). Frames offered before `abrir` are ignored.
    void abrir(const AVStream* stream);
    void ofrecer(const AVFrame* cuadro);
    void terminar();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Hardware decoding choice: absent (the reader chooses), false, true, or "gpu".
enum class Hw { elegir, no, si, gpu };

// What an OpenCV capture of the same file reports as its rate, frame count and display-matrix turn (CAP_PROP_FPS,
// CAP_PROP_FRAME_COUNT, CAP_PROP_ORIENTATION_META), worked out from the reader's own open of it, the way OpenCV's
// FFmpeg back end works them out from its open.
struct ComoCaptura {
    double fps = 0.0;
    std::int64_t cuadros = 0;
    double orientacion = 0.0;
};

// The reader of one video. It is the scene-cut detector's frame source: frames strictly in order, no seeking;
// timecodes are frame numbers at `frame_rate()`. A thread of its own demuxes and decodes (frame threads from the
// configuration), the pass's shared workers make the small frames, and they come out in frame order; pictures in
// flight are capped by bytes. Without a proxy, fast mode skips the pictures no other picture refers to and hands
// out the constant-rate sequence ffmpeg's "-fps_mode cfr" output made of them. Both ways number the slots from
// the first picture, so a frame has the same number with a viewer copy and without one.
class LecturaChica {
public:
    static constexpr const char* BACKEND_NAME = "ffmpeg-pipe";

    LecturaChica(const std::string& video_file, double fps, std::int64_t frame_count, int rotacion = 0,
                 Hw hw = Hw::elegir, const std::optional<std::string>& proxy = std::nullopt,
                 std::optional<int> hilos = std::nullopt, std::shared_ptr<Capturas> capturas = nullptr);
    ~LecturaChica();
    LecturaChica(const LecturaChica&) = delete;
    LecturaChica& operator=(const LecturaChica&) = delete;

    // The detector frame (a copy, `_dh` x `_dw` BGR), or an empty Mat at the end. With `decode` false a frame is
    // consumed and counted and an empty Mat with `consumido` true comes back; the small frames keep their values.
    cv::Mat read(bool decode = true, bool advance = true);
    // Whether the last read(false) consumed a frame.
    bool consumido() const { return consumido_; }
    // Whether the last read's picture is that frame's own: false where the constant rate fills the slot of a
    // skipped or missing picture with a neighbour (the frame's true content is then not known).
    bool propio() const { return propio_; }
    void reset();
    [[noreturn]] void seek(std::int64_t target);

    std::string path() const { return path_; }
    std::string name() const;
    bool is_seekable() const { return false; }
    double frame_rate() const { return fps_; }
    std::int64_t duration() const { return total_; }
    std::pair<int, int> frame_size() const { return {dw_, dh_}; }
    double aspect_ratio() const { return 1.0; }
    std::int64_t position() const { return std::max<std::int64_t>(0, n_ - 1); }
    double position_ms() const { return static_cast<double>(std::max<std::int64_t>(0, n_ - 1)) / fps_ * 1000.0; }
    std::int64_t frame_number() const { return n_; }

    void cerrar();
    bool terminar_proxy();

    // Public state of the last reads.
    std::optional<std::string> proxy;
    bool hw = false;
    bool gpu = false;
    bool incompleta = false;
    // Whether the read handed out every picture up to the end of the file (set when it ends).
    bool completa() const { return completa_; }
    std::string error;
    // The small frames of the last decoded read; the reader never writes into them again.
    cv::Mat miniatura;  // _mh x 160, grey, upright
    cv::Mat calidad;    // 180 x 320, grey, not turned
    // _h x _w BGR, made when first asked for (scaling the view is the dearest step; few reads need it); empty
    // before the first decoded read.
    const cv::Mat& vista() const;
    // The people view of the last decoded read, not turned: the picture scaled to 640 pixels wide at most (a
    // narrower one at its own size), which the view is only for pictures 1280 pixels wide or more. Made on each
    // call; empty before the first decoded read.
    cv::Mat vista_personas() const;
    // That people view made later, on any thread: the maker keeps what it is made from (the last read's picture
    // or its small frames) until it goes.
    std::function<cv::Mat()> vista_personas_luego() const;

    // Sizes (decided once from the decoded size), for callers and tests.
    int dw() const { return dw_; }
    int dh() const { return dh_; }
    int w() const { return w_; }
    int h() const { return h_; }
    int mh() const { return mh_; }
    int bh() const { return bh_; }
    // Bytes of the four frames stacked as one picture, the way the ffmpeg form of the reader piped them.
    std::size_t tam() const { return tam_; }
    bool noref() const { return noref_; }
    std::optional<std::string> parcial() const { return parcial_; }
    // The figures a capture of the file would report; none when the open did not get that far.
    const std::optional<ComoCaptura>& como_captura() const { return como_captura_; }

private:
    struct Motor;
    void _abrir();
    void _soltar_cupo();

    Cupo* cupo_ = nullptr;
    std::optional<int> hilos_;
    std::optional<std::string> parcial_;
    int parcial_fd_ = -1;  // the copy opened through abrir_escritura; the muxer reopens it by its /proc name
    std::string path_;
    double fps_ = 0.0;
    std::int64_t total_ = 0;
    int wd_ = 0, hd_ = 0;  // as the decoder delivers the frames
    bool noref_hw_ = false;
    int dw_ = 0, dh_ = 0, w_ = 0, h_ = 0, mh_ = 0, bh_ = 0;
    int rot_ = 0;
    bool audio_ = false;
    std::int64_t n_ = 0;
    std::shared_ptr<Motor> motor_;
    std::shared_ptr<Capturas> capturas_;  // frames whole for someone else, from this read
    std::size_t tam_ = 0;
    bool noref_ = false;
    std::shared_ptr<const detail::Chicos> actual_;
    bool copia_ok_ = false;
    bool consumido_ = false;
    bool propio_ = false;
    bool completa_ = false;
    std::optional<ComoCaptura> como_captura_;
};

// Single frames of a file by frame number, from one libav open: the frame an OpenCV capture gives after a seek to
// that number (frames numbered from the stream's start at its average rate), BGR, upright by the stream's display
// matrix. std::runtime_error when the file cannot be opened or decoded; an empty Mat past the end.
class Saltos {
public:
    explicit Saltos(const std::string& ruta);
    ~Saltos();
    Saltos(const Saltos&) = delete;
    Saltos& operator=(const Saltos&) = delete;
    cv::Mat en(std::int64_t cuadro);
    // Frames `desde` to `hasta` as `en` gives each, from one seek and one decode forward; fewer past the end.
    std::vector<cv::Mat> tramo(std::int64_t desde, std::int64_t hasta);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Where libav's messages about a reader's or a probe's contexts go: nothing is printed (ffmpeg and ffprobe ran
// with their own quiet error files), the last error line is kept. A context is served when its `opaque` (or its
// parent's) points to a live log; messages of other contexts keep libav's own handling. A log outlives the
// contexts that point to it.
class Bitacora {
public:
    Bitacora();
    ~Bitacora();
    Bitacora(const Bitacora&) = delete;
    Bitacora& operator=(const Bitacora&) = delete;
    std::string ultima() const;
    void anotar(const std::string& linea);

private:
    mutable std::mutex m_;
    std::string ultima_;
};

// "file:" and the absolute path: ffmpeg never takes a file name for a protocol or an option.
std::string entrada_ffmpeg(const std::string& ruta);

}  // namespace vion::pasada
