// The read pass's own pieces: the shared workers, the small-frame plans, the viewer-copy encoder and the capture of
// libav's messages. What other modules call is in analysis/pasada.h.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

struct SwsContext;

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "analysis/pasada.h"

namespace vion::pasada::detail {

// --- Shared workers ---------------------------------------------------------------------------------------------

// The worker threads every reader of the process hands its frames to (small frames, faces), one per core the pass
// may use, at a lower priority than the reads themselves. Urgent tasks first, then the others, then the background ones (people on the views, which nothing in the
// read waits for), each kind in the order given. OpenCV's thread count is left as it is: it is one
// setting for the whole process (OpenCV 4.6 here runs on TBB, whose one pool every calling thread shares), and
// setting it to 1 slowed the people stage's detector, which leans on it.
class Taller {
public:
    static Taller& uno();
    enum class Turno { urgente, normal, fondo };
    // Urgent tasks (the frames a reader waits for) go before the others (faces, curve samples), and those before
    // the background ones. `dueno` marks the tasks of one owner, which `retirar` takes back.
    void encargar(std::function<void()> tarea, Turno turno = Turno::normal, const void* dueno = nullptr);
    // Drops the owner's tasks not yet started and waits for those running: once it returns, nothing the owner
    // gave the workers runs or holds anything of it. An owner that is done calls it, so that no work of its is
    // left to run while the process ends and the tables the tasks read are destroyed.
    void retirar(const void* dueno);
    int hilos() const { return static_cast<int>(hilos_.size()); }
    // Every worker, the urgent-only ones too, and the tasks given that none has started yet.
    int hilos_en_total() const { return static_cast<int>(hilos_.size() + solo_urgentes_.size()); }
    std::size_t en_espera() const;
    // At the process's end: the tasks not started are dropped, those running end, and the workers with them.
    ~Taller();

private:
    struct Tarea {
        std::function<void()> f;
        const void* dueno = nullptr;
    };
    explicit Taller(int hilos);
    void trabajar();
    void trabajar_urgentes();
    void correr(Tarea& t, std::unique_lock<std::mutex>& g);
    mutable std::mutex m_;
    std::condition_variable cv_, cv_urgentes_, cv_hecha_;
    std::deque<Tarea> urgentes_, cola_, fondo_;
    std::map<const void*, int> corriendo_;  // by owner: its tasks running now
    bool fin_ = false;
    std::vector<std::thread> hilos_;
    // A few more threads beyond the cores that take only urgent tasks: with every worker inside a long task (a
    // people search, a face search) the frame a reader waits for would wait for one of them to end, and the
    // system shares the cores with these at once instead.
    std::vector<std::thread> solo_urgentes_;
};

// Cores the pass may fill: the power level's cap, else the machine's logical processors (4 when unknown).
int nucleos();

// --- libav helpers ----------------------------------------------------------------------------------------------

struct LiberarCuadro {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using Cuadro = std::unique_ptr<AVFrame, LiberarCuadro>;
Cuadro nuevo_cuadro();
// A new reference to the same picture.
Cuadro otra_ref(const AVFrame* f);
// The bytes a picture holds (its planes).
std::size_t bytes_de(const AVFrame* f);
std::string error_av(int codigo);

// How an OpenCV capture numbers a stream's frames (from the stream's start at its average rate) and turns them
// (the display matrix): what `Saltos` and `Capturas` give by frame number.
struct Numeracion {
    double fps = 0.0;
    std::int64_t inicio = 0;
    AVRational base{1, 1};
    int giro = 0;  // the clockwise turn that shows the picture as players do: 90, 180, 270 or 0
    static Numeracion de(const AVStream* st);
    std::int64_t numero(std::int64_t pts) const;
};
// A decoded picture in BGR at its size, turned by `giro`; `sws` is the caller's cached scaler context.
cv::Mat bgr_derecho(const AVFrame* f, int giro, SwsContext** sws);

// --- What each frame becomes ------------------------------------------------------------------------------------

// The sizes and the way of one reader's frames, decided once from the decoded size.
struct Plan {
    int w = 0, h = 0;                  // decoded
    int dw = 0, dh = 0, vw = 0, vh = 0, mh = 0, bh = 0;
    int rot = 0;                       // 90, -90, 180 turn the thumbnail and the viewer copy; others nothing
    bool rapido = false;               // halved first, every small frame made from the halved YUV picture
    bool halved = false;               // the graph's halving (fast or gpu, w >= 960)
    int sw = 0, sh = 0;                // size after the halving (the decoded size without it)
    bool previo = false;               // the view-and-thumbnail branch halves first (fast mode off, w >= 960)
    int px = 0;                        // that halving crops a pixel off each side first
    int pw = 0, ph = 0;                // viewer copy, before the turn
};
// The plan of a reader of w x h pictures turned by `rot`, halved first or not (`rapido`: the halved YUV way).
Plan plan_de(int w, int h, int rot, bool halved, bool rapido);

// The four small frames of a decoded picture and, when asked, its viewer-copy picture. The view is made the first
// time someone asks for it (the live view and the people stage want a few a second; scaling BGR is the dearest
// step of all).
struct Chicos {
    const cv::Mat& vista() const;
    std::function<cv::Mat()> hacer_vista;  // from the picture it is scaled from, kept until then
    // The people view where it is not the view itself (a picture under 960 pixels wide, whose view is its half
    // or 480 pixels): the decoded picture at most 640 pixels wide, made on demand from the same BGR picture.
    std::function<cv::Mat()> hacer_vista_personas;
    std::size_t bytes_fuente = 0;
    cv::Mat detector;   // dh x dw, BGR
    cv::Mat miniatura;  // mh x 160, grey, upright
    cv::Mat calidad;    // 180 x 320, grey
    Cuadro copia;       // yuv420p, upright, for the viewer copy
    std::size_t bytes() const;

private:
    mutable std::once_flag una_;
    mutable cv::Mat vista_;  // vh x vw, BGR
};

// A BGR picture in grey as the scaler turns it at its own size (any range: it takes BGR as full range), with
// its luma weights.
inline constexpr int RY_GRIS = 8414, GY_GRIS = 16519, BY_GRIS = 3208;
cv::Mat gris_de_bgr(const cv::Mat& bgr);

// An 8-bit plane of even sides w x h at half its size, each pixel the rounded mean of its 2 x 2 block: the bytes of
// OpenCV's area resize by two. `avx2` chooses the instructions (the machine's by default).
void mitad_plano(const std::uint8_t* de, std::ptrdiff_t paso_de, std::uint8_t* a, std::ptrdiff_t paso_a, int w, int h);
void mitad_plano(const std::uint8_t* de, std::ptrdiff_t paso_de, std::uint8_t* a, std::ptrdiff_t paso_a, int w, int h,
                 bool avx2);

// Makes them. Thread-safe: each thread keeps its own scaler contexts.
void hacer_chicos(const Plan& plan, const AVFrame* cuadro, bool con_copia, Chicos& salida);

// --- The viewer copy ----------------------------------------------------------------------------------------------

// H.264 and AAC written into an MP4 with the index in front, fed from the reader's own demux and decode.
class Copia {
public:
    struct Datos {
        std::string destino;
        int ancho = 0, alto = 0;        // after the turn
        AVRational base_video{1, 25};   // the source stream's time base (the encoder's too)
        AVRational ritmo{25, 1};        // frame rate guess of the source
        AVRational aspecto{0, 1};
        const AVStream* audio = nullptr;
        std::int64_t inicio = 0;        // the file's start, in AV_TIME_BASE units, taken off every time stamp
        // The first picture's time after the file's start (an edit list that delays it), in the video time base:
        // the copy's second 0, where the analysis and the timeline count it from. The sound before it is dropped.
        std::int64_t imagen = 0;
        std::int64_t largo = 0;         // the clip's length from its first picture in the video time base; 0: unknown
        int hilos = 1;
        int adelanto = 0;               // frames x264 looks ahead; 0: the preset's
        pasada::Bitacora* bitacora = nullptr;  // takes the encoders' and the muxer's messages
        // The source file, when the audio stream is the one its reactions' decode takes (the file's only one, or
        // none at all): the copy's decode also measures them for it. Empty: not.
        std::string escuchar;
    };
    explicit Copia(const Datos& d);
    ~Copia();
    // A picture (yuv420p at the copy's size) with its source time stamp in the video time base, from the file's start.
    void video(Cuadro cuadro);
    // A packet of the source's audio stream.
    void audio(const AVPacket* paquete);
    // Drains the encoders and writes the index; false when anything failed on the way.
    bool terminar();
    // Stops without a usable file (the caller deletes it).
    void abandonar();
    std::string error() const { return error_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string error_;
};

}  // namespace vion::pasada::detail
