// Scene and photo measurement: sharpness, brightness, faces and motion of small grey frames, the quality label,
// stable segments and highlight regions; the scene type; the live-view record of the last scene read.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <set>
#include <thread>
#include <deque>
#include <algorithm>

#include "analysis/pasada.h"
#include "analysis/rushscan/interno.h"
#include "core/config.h"
#include "core/eventos.h"
#include "core/metraje.h"

namespace vion::rushscan {

using herramientas::redondear;

namespace {

// Guards the pointer in vista_actual(). The lock is held only while the pointer is copied or
// swapped, so a scene that publishes its view hardly delays a reader.
std::mutex& vista_lock() {
    static std::mutex m;
    return m;
}
std::shared_ptr<const VistaEscena>& vista_actual() {
    static std::shared_ptr<const VistaEscena> v;
    return v;
}

// The first rule that matches wins, so a frame both blurry and dark is "blurry". The light limits
// are strict: an average of exactly 20 or 240 still passes. Only a scene can be "slightly_blurry";
// a photo with the same sharpness is "good".
std::string etiqueta(double avg_blur, double avg_lum, bool escena) {
    if (avg_blur < highlight::BLUR_THRESHOLD_REJECT) return "blurry";
    if (avg_lum < 20) return "too_dark";
    if (avg_lum > 240) return "overexposed";
    if (escena && avg_blur < highlight::BLUR_THRESHOLD_WARN) return "slightly_blurry";
    return "good";
}

// An empty list would divide zero by zero and give NaN, so cerrar_medidas returns "no_frames"
// before it averages. Sharpness and brightness are pushed together, so checking one list covers
// both.
double media(const std::vector<double>& xs) {
    double s = 0.0;
    for (double x : xs) s += x;
    return s / static_cast<double>(xs.size());
}

ResultadoEscena con_error() {
    ResultadoEscena r;
    r.quality = "error";
    return r;
}

// The middle frame of a scene, kept for the live view. Its boxes are empty when it is stored,
// because the faces are still being searched, and recoger_caras fills them in.
struct Cuadro {
    cv::Mat g;
    std::vector<cv::Rect> cajas;
    double t, blur, motion, brillo;
};

}  // namespace

// The caller gets its own reference to a finished view. A published view is replaced by a new one
// and not edited, so it can be read after the lock is released.
std::shared_ptr<const VistaEscena> ULTIMA_VISTA() {
    std::lock_guard<std::mutex> l(vista_lock());
    return vista_actual();
}

std::string _num3(double x) { return herramientas::repr_real(redondear(x, 3)); }

// Spreads n_samples picks evenly over the motion frames, both ends included. With 9 motion frames
// and 4 samples the positions 0, 2.67, 5.33 and 8 round to 0, 3, 5 and 8. The set merges picks
// that round to the same frame: 2 motion frames and 4 samples leave just 0 and 1.
std::vector<std::int64_t> _quality_indices(std::int64_t motion_n, std::int64_t n_samples) {
    std::set<std::int64_t> s;
    // At least 1, so that a single sample picks frame 0 instead of dividing by zero.
    const double den = static_cast<double>(std::max<std::int64_t>(n_samples - 1, 1));
    for (std::int64_t i = 0; i < n_samples; ++i) {
        s.insert(redondear(static_cast<double>(i) * static_cast<double>(motion_n - 1) / den));
    }
    return {s.begin(), s.end()};
}

std::vector<std::string> _orden_escena(const Ruta& video_path, double start_sec, double end_sec, double fps, int w,
                                       int h) {
    // The same floor of 0.1 s is used in medir_cuadros and muestras_de; an empty or reversed range
    // would otherwise ask for no footage or a negative length.
    const double duration = std::max(end_sec - start_sec, 0.1);
    std::vector<std::string> a{herramientas::ruta("ffmpeg"), "-nostdin"};
    for (const std::string& o : config::hilos_ffmpeg()) a.push_back(o);
    // -ss stands before -i so that ffmpeg seeks in the input, and -t then counts from that point.
    // The output is bare grey pixels with no header or frame mark: the reader can only tell frames
    // apart by counting w*h bytes, so scale and pixel format must agree with LectorEscena.
    for (const std::string& o :
         {std::string("-ss"), _num3(start_sec), std::string("-i"), pasada::entrada_ffmpeg(video_path.string()),
          std::string("-t"), _num3(duration), std::string("-vf"),
          "fps=" + _num3(fps) + ",scale=" + std::to_string(w) + ":" + std::to_string(h), std::string("-f"),
          std::string("rawvideo"), std::string("-pix_fmt"), std::string("gray"), std::string("-an"),
          std::string("-v"), std::string("quiet"), std::string("pipe:1")}) {
        a.push_back(o);
    }
    return a;
}

// A video that cannot be opened or a decoder that cannot be started does not throw from here: the
// error is logged and the reader is born finished. siguiente() then returns an empty frame at
// once, and the scene ends up as "no_frames".
LectorEscena::LectorEscena(const Ruta& video_path, double start_sec, double end_sec, double fps, int w, int h)
    : tam_(static_cast<std::size_t>(w) * static_cast<std::size_t>(h)), w_(w), h_(h) {
    try {
        // The decoder reads the footage opened here, handed over as its inherited file, not by its name: what
        // took the name since the probe is not read.
        const int metraje = plataforma::abrir_metraje(video_path);
        if (metraje < 0) throw std::runtime_error(video_path.string() + ": no es un archivo de video legible");
        const int nulo = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        // Both descriptors are closed here whether the start works or throws; otherwise each scene
        // read would leave two open in this process. /dev/null may have failed to open, hence the
        // check before its close.
        try {
            proc_.emplace(plataforma::iniciar(
                _orden_escena(plataforma::ARCHIVO_HEREDADO, start_sec, end_sec, fps, w, h), nulo, metraje));
        } catch (...) {
            if (nulo >= 0) ::close(nulo);
            ::close(metraje);
            throw;
        }
        if (nulo >= 0) ::close(nulo);
        ::close(metraje);
    } catch (const std::exception& e) {
        detail::depurar(std::string("rushscan: ") + e.what());
        fin_ = true;
    }
}

LectorEscena::~LectorEscena() { terminar(); }

// May be called more than once: siguiente() calls it at the end of the data and the destructor
// calls it again, finding proc_ already empty. The output is closed before the wait, so that a
// decoder still writing is not left blocked on a full pipe; after 5 seconds it is killed.
void LectorEscena::terminar() {
    fin_ = true;
    if (!proc_) return;
    try {
        proc_->cerrar_salida();
        if (!proc_->esperar(5.0)) proc_->matar();
    } catch (const std::exception& e) {
        try {
            proc_->matar();
        } catch (const std::exception& e2) {
            detail::depurar(std::string("rushscan: ") + e2.what());
        }
    }
    proc_.reset();
}

// Returns the next whole frame, or an empty one at the end of the data, on a read error or when
// the reader never started. After the first empty frame the following calls return empty too.
cv::Mat LectorEscena::siguiente() {
    if (fin_ || !proc_) return {};
    // A new buffer for each frame. The caller keeps the last frame for the motion measure and the
    // face jobs hold theirs by reference, so reusing one buffer would change pixels still in use.
    cv::Mat g(h_, w_, CV_8UC1);
    std::size_t hecho = 0;
    auto* p = g.ptr<unsigned char>();
    // A pipe may deliver a frame in pieces: one of 320x180 is 57600 bytes and can take several
    // reads. Each read continues where the last one stopped.
    while (hecho < tam_) {
        const ssize_t n = ::read(proc_->salida(), p + hecho, tam_ - hecho);
        // A signal interrupted the read before any byte came; that is neither an error nor the
        // end.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            detail::depurar(std::string("rushscan: lectura de ffmpeg: ") + std::strerror(errno));
            break;
        }
        if (n == 0) break;
        hecho += static_cast<std::size_t>(n);
    }
    // A frame cut short by the end of the data is dropped, since its remaining rows were never
    // written.
    if (hecho < tam_) {
        terminar();
        return {};
    }
    return g;
}

namespace {

// What the frames of a scene measured, before the audio events (which only the highlight regions need) join.
struct Medidas {
    bool abierta = true;  // false: the file could not be opened
    // One value for each quality pick, always pushed as a pair. The timelines below are denser:
    // they take every frame measured, and motion has one entry fewer because the first frame has
    // nothing to be compared with.
    std::vector<double> blurs, lums;
    std::vector<highlight::MotionSample> motion_timeline;
    std::vector<highlight::FrameSample> frame_timeline;
    std::int64_t max_faces = 0;
    // Set only when the frames come from ffmpeg and events are active; a scene measured from the
    // series or through OpenCV publishes no view.
    std::optional<Cuadro> cuadro_vista;
};

// The series' picks for the scene, or none when the series cannot stand for it (the frames are then read).
std::vector<std::int64_t> picks_de_la_serie(const SerieCalidad* serie, double start_sec, double end_sec,
                                            std::int64_t motion_n) {
    std::vector<std::int64_t> idx;
    if (serie == nullptr) return idx;
    idx = serie->seleccion(start_sec, end_sec).first;
    // The picks must be as many as the frames that would be decoded, because the quality picks are
    // positions from 0 to motion_n - 1.
    if (static_cast<std::int64_t>(idx.size()) != motion_n) idx.clear();
    // Picks further apart than the series keeps motion for would read as a still scene; a pick whose faces
    // were never measured (-1) cannot stand for the scene either.
    for (std::size_t i = 0; i < idx.size(); ++i) {
        if ((i > 0 && idx[i] - idx[i - 1] > serie->K) || serie->caras.at(static_cast<std::size_t>(idx[i])) < 0) {
            idx.clear();
            break;
        }
    }
    return idx;
}

// Gives the count that medir_cuadros works out for itself, so that callers can ask beforehand
// whether the series will stand for the scene.
std::int64_t muestras_de(double start_sec, double end_sec, int n_samples) {
    return _sample_count(std::max(end_sec - start_sec, 0.1), n_samples);
}

// Exceptions reach the caller.
Medidas medir_cuadros(const Ruta& video_path, double start_sec, double end_sec, int n_samples,
                      const SerieCalidad* serie) {
    Medidas md;
    const double duration = std::max(end_sec - start_sec, 0.1);
    const std::int64_t motion_n = _sample_count(duration, n_samples);
    const std::vector<std::int64_t> idx = picks_de_la_serie(serie, start_sec, end_sec, motion_n);
    // Spacing that puts the first sample on the start and the last on the end: 9 samples over 4 s
    // are 0.5 s apart. The floor of 1 covers a scene with a single sample.
    const double dt = duration / static_cast<double>(std::max<std::int64_t>(motion_n - 1, 1));
    const std::vector<std::int64_t> qv = _quality_indices(motion_n, n_samples);
    const std::set<std::int64_t> quality_indices(qv.begin(), qv.end());

    auto& blurs = md.blurs;
    auto& lums = md.lums;
    auto& motion_timeline = md.motion_timeline;
    auto& frame_timeline = md.frame_timeline;
    auto& max_faces = md.max_faces;
    auto& cuadro_vista = md.cuadro_vista;

    // The faces of a decoded scene are found on the read pass's workers, a few frames ahead of the read.
    struct Caras {
        std::mutex m;
        std::condition_variable cv;
        std::map<std::size_t, std::vector<cv::Rect>> hechas;  // timeline entry -> boxes
        // Jobs asked for and not yet finished. Both waits below depend on it: the one that limits
        // the queue and the one that collects the results.
        int en_curso = 0;
    };
    // Shared with the jobs, which hold their own reference: if an exception leaves this function
    // early, a job still running finds its mutex and map alive.
    auto caras = std::make_shared<Caras>();
    // Limits the decoded frames waiting for a worker: with 4 workers the read pauses at 8 pending,
    // and with one it pauses at 2.
    const int tope_caras = 2 * std::max(1, pasada::hilos_taller());
    auto pedir_caras = [&](std::size_t entrada, const cv::Mat& g) {
        std::unique_lock l(caras->m);
        caras->cv.wait(l, [&] { return caras->en_curso < tope_caras; });
        ++caras->en_curso;
        // Released before the job is handed over, because the job takes the same mutex to store
        // its result.
        l.unlock();
        pasada::encargar([caras, entrada, g] {
            std::vector<cv::Rect> cajas;
            // A failed detection counts as no faces. The exception must not skip the decrement
            // below, or the waits on en_curso would never end.
            try {
                cajas = detectar_caras(g);
            } catch (const std::exception& e) {
                detail::depurar(std::string("rushscan: caras: ") + e.what());
            }
            std::lock_guard l(caras->m);
            caras->hechas[entrada] = std::move(cajas);
            --caras->en_curso;
            caras->cv.notify_all();
        });
    };
    std::optional<std::size_t> entrada_vista;

    // Measures frame i against the one before it. Motion is dated halfway between the two: with a
    // start of 10 s, a spacing of 0.5 s and i = 3 it falls at 11.25 s, between the frames at 11.0
    // and 11.5.
    auto medir = [&](std::int64_t i, const cv::Mat& g, const cv::Mat* previo, bool vista) {
        double motion = 0.0;
        if (previo != nullptr) {
            motion = movimiento(g, *previo);
            motion_timeline.push_back({start_sec + (static_cast<double>(i) - 0.5) * dt, motion});
        }
        const double b = nitidez(g), l = brillo(g);
        if (quality_indices.count(i)) {
            blurs.push_back(b);
            lums.push_back(l);
        }
        const double t = start_sec + static_cast<double>(i) * dt;
        // The face count is left at 0 here and written by recoger_caras. The job is told the
        // position in the timeline, not i, since the OpenCV path can skip frames and the two then
        // differ.
        frame_timeline.push_back({t, b, 0, motion, l});
        if (_CARAS) pedir_caras(frame_timeline.size() - 1, g);
        // The middle frame represents the scene, number 4 of 9 for instance. If the decoder stops
        // before reaching it, the scene has no view.
        if (vista && i == motion_n / 2 && eventos::activo()) {
            cuadro_vista = Cuadro{g, {}, t, b, motion, l};
            entrada_vista = frame_timeline.size() - 1;
        }
    };
    // Waits for the faces asked for and writes them into the timeline.
    auto recoger_caras = [&] {
        std::unique_lock l(caras->m);
        caras->cv.wait(l, [&] { return caras->en_curso == 0; });
        for (auto& [entrada, cajas] : caras->hechas) {
            const auto n = static_cast<std::int64_t>(cajas.size());
            frame_timeline[entrada].face_count = n;
            max_faces = std::max(max_faces, n);
            if (cuadro_vista && entrada_vista == entrada) cuadro_vista->cajas = cajas;
        }
    };
    // The series already holds the measures, so no frame is decoded and no face job is queued;
    // recoger_caras then finds nothing pending.
    if (!idx.empty()) {
        for (std::size_t i = 0; i < idx.size(); ++i) {
            const auto n = static_cast<std::size_t>(idx[i]);
            double motion = 0.0;
            if (i > 0) {
                const std::int64_t lag = idx[i] - idx[i - 1];
                // A lag shorter than the minimum, K0 or 1 for a short series, is entered as motion
                // 0.0. The upper limit was already checked when the picks were accepted.
                if ((serie->cortas ? 1 : serie->K0) <= lag && lag <= serie->K) motion = serie->mov_en(n, lag);
                motion_timeline.push_back({start_sec + (static_cast<double>(i) - 0.5) * dt, motion});
            }
            if (quality_indices.count(static_cast<std::int64_t>(i))) {
                blurs.push_back(serie->blur.at(n));
                lums.push_back(serie->brillo.at(n));
            }
            max_faces = std::max(max_faces, serie->caras.at(n));
            frame_timeline.push_back(
                {start_sec + static_cast<double>(i) * dt, serie->blur[n], serie->caras[n], motion, serie->brillo[n]});
        }
    } else if (_FFMPEG_AVAILABLE) {
        // The rate that yields about motion_n frames over the scene, such as 9 over 4 s at 2.25
        // per second. The loop below ends when the reader does, so a frame more or fewer is
        // accepted.
        const double fps = redondear(static_cast<double>(motion_n) / duration, 3);
        LectorEscena lector(video_path, start_sec, end_sec, fps);
        cv::Mat previo;
        for (std::int64_t i = 0;; ++i) {
            cv::Mat g = lector.siguiente();
            if (g.empty()) break;
            medir(i, g, previo.empty() ? nullptr : &previo, true);
            previo = g;
        }
    } else {
        cv::VideoCapture cap = config::abrir_video(video_path.string());
        if (!cap.isOpened()) {
            // Tells a file that did not open, which becomes "error", from one that opened but gave
            // no frame, which becomes "no_frames".
            md.abierta = false;
            return md;
        }
        cv::Mat previo;
        for (std::int64_t i = 0; i < motion_n; ++i) {
            cap.set(cv::CAP_PROP_POS_MSEC, (start_sec + static_cast<double>(i) * dt) * 1000.0);
            cv::Mat bgr;
            // An unreadable position is skipped and previo stays on the last good frame, so the
            // next motion value compares across the gap.
            if (!config::leer(cap, bgr) || bgr.empty()) continue;
            cv::Mat gris, g;
            cv::cvtColor(bgr, gris, cv::COLOR_BGR2GRAY);
            // Measured on the reader's frame size, so that the labels use the thresholds' scale.
            cv::resize(gris, g, cv::Size(320, 180), 0, 0, cv::INTER_AREA);
            medir(i, g, previo.empty() ? nullptr : &previo, false);
            previo = g;
        }
        cap.release();
    }
    // Must come before the return: until then the timeline has no face counts and the view no
    // boxes.
    recoger_caras();
    return md;
}

// Turns the measures into the scene's result and publishes its live view. It decodes nothing,
// which lets frames read ahead be finished here later, once the audio events are known.
ResultadoEscena cerrar_medidas(const Ruta& video_path, const Medidas& md, double start_sec, double end_sec,
                               const Valor* audio_events, Valor* serie_hl) {
    if (!md.abierta) return con_error();
    const double duration = std::max(end_sec - start_sec, 0.1);
    const auto& blurs = md.blurs;
    const auto& lums = md.lums;
    const auto& motion_timeline = md.motion_timeline;
    const auto& frame_timeline = md.frame_timeline;
    const auto& cuadro_vista = md.cuadro_vista;
    if (blurs.empty()) {
        ResultadoEscena r;
        r.quality = "no_frames";
        return r;
    }
    const double avg_blur = media(blurs), avg_lum = media(lums);
    double motion_score = 0.0;
    if (!motion_timeline.empty()) {
        double s = 0.0;
        for (const auto& m : motion_timeline) s += m.motion;
        motion_score = redondear(s / static_cast<double>(motion_timeline.size()), 1);
    }
    const std::string label = etiqueta(avg_blur, avg_lum, true);

    if (cuadro_vista) {
        auto v = std::make_shared<VistaEscena>();
        const Cuadro& c = *cuadro_vista;
        v->imagen = c.g;
        v->ruta = video_path.string();
        v->archivo = video_path.filename().string();
        v->t = redondear(c.t, 1);
        v->nitidez = redondear(c.blur, 1);
        // The scene's average, not the motion of the frame shown, so the view agrees with the
        // result.
        v->movimiento = motion_score;
        v->brillo = redondear(c.brillo, 1);
        v->calidad = label;
        // Boxes are stored as fractions of the frame, so they can be drawn at any size: x = 80 in
        // a frame 320 wide is 0.25.
        const double W = c.g.cols, H = c.g.rows;
        for (const cv::Rect& r : c.cajas) {
            v->caras.push_back({redondear(r.x / W, 4), redondear(r.y / H, 4), redondear(r.width / W, 4),
                                redondear(r.height / H, 4)});
        }
        // The view is complete before the lock is taken, so no reader can see it half filled.
        std::lock_guard<std::mutex> l(vista_lock());
        vista_actual() = std::move(v);
    }

    ResultadoEscena r;
    r.blur_score = redondear(avg_blur, 1);
    r.quality = label;
    r.motion_score = motion_score;
    r.face_count = md.max_faces;
    // Length decides what is worth extracting: a sharp scene of 3 s gets highlight regions but no
    // stable segments, and a "blurry" one gets neither.
    if (duration >= 4.0 && label != "blurry" && !motion_timeline.empty()) {
        r.stable_segments = highlight::_extract_stable_segments(motion_timeline, start_sec, end_sec);
    }
    if (duration >= 2.0 && label != "blurry" && !frame_timeline.empty()) {
        std::vector<highlight::Zona> dead;
        if (!motion_timeline.empty()) dead = highlight::_detect_camera_handling_zones(motion_timeline);
        r.highlight_regions = highlight::_compute_highlight_regions(frame_timeline, start_sec, end_sec, &dead,
                                                                    audio_events, serie_hl);
    }
    return r;
}

// --- Scenes read ahead of the quality stage ---------------------------------------------------------------------

// A scene whose frames are read ahead: queued, being read, or read.
struct Adelantada {
    // Path, range and sample count together are the key by which tomar_adelanto finds the entry.
    std::string vp;
    double start = 0.0, end = 0.0;
    int n_samples = 4;
    // Changed only under Adelantos::m. The measures and the failure may be read once the state is
    // hecha.
    enum class Estado { espera, leyendo, hecha } estado = Estado::espera;
    Medidas medidas;
    std::exception_ptr fallo;
};

// cola holds the scenes not yet started; todas holds every scene not yet claimed, including the
// one being read and those done. An entry leaves cola when its read starts and todas when its
// result is taken.
struct Adelantos {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::shared_ptr<Adelantada>> cola;
    std::vector<std::shared_ptr<Adelantada>> todas;
    bool leyendo = false;  // the reading thread runs
};

// Never destroyed: the reading thread may still run while the process ends.
Adelantos& adelantos() {
    static auto* a = new Adelantos();
    return *a;
}

void leer_adelantos() {
    Adelantos& a = adelantos();
    for (;;) {
        std::shared_ptr<Adelantada> e;
        {
            std::lock_guard l(a.m);
            if (a.cola.empty()) {
                // Cleared under the same lock that found the queue empty. A scene queued
                // afterwards therefore sees that no thread runs and a new one can be started; with
                // a gap between the two steps it could wait for a thread about to end.
                a.leyendo = false;
                a.cv.notify_all();
                return;
            }
            e = a.cola.front();
            a.cola.pop_front();
            e->estado = Adelantada::Estado::leyendo;
        }
        // Read without the lock, so that other threads can queue or claim scenes during the
        // decode.
        Medidas md;
        std::exception_ptr fallo;
        try {
            preparar_caras();
            const auto serie = serie_de(e->vp);
            md = medir_cuadros(Ruta(e->vp), e->start, e->end, e->n_samples, serie.get());
        } catch (...) {
            // Everything is caught, since an exception leaving a detached thread would end the
            // process. It is stored and handed to whoever claims the scene.
            fallo = std::current_exception();
        }
        {
            std::lock_guard l(a.m);
            e->medidas = std::move(md);
            e->fallo = fallo;
            e->estado = Adelantada::Estado::hecha;
        }
        a.cv.notify_all();
    }
}

// The frames read ahead for this scene, waiting for a read under way; none when the scene was not read ahead
// (or its read had not started: the caller reads it now).
std::optional<std::pair<Medidas, std::exception_ptr>> tomar_adelanto(const std::string& vp, double start, double end,
                                                                     int n_samples) {
    Adelantos& a = adelantos();
    std::unique_lock l(a.m);
    // Exact comparison, times included: a start that differs in its last digit is a scene not read
    // ahead.
    auto it = std::find_if(a.todas.begin(), a.todas.end(), [&](const auto& e) {
        return e->vp == vp && e->start == start && e->end == end && e->n_samples == n_samples;
    });
    if (it == a.todas.end()) return std::nullopt;
    std::shared_ptr<Adelantada> e = *it;
    a.todas.erase(it);
    // The caller will read it now, so it also leaves the queue; otherwise the thread would decode
    // the same scene again.
    if (e->estado == Adelantada::Estado::espera) {
        a.cola.erase(std::remove(a.cola.begin(), a.cola.end(), e), a.cola.end());
        return std::nullopt;
    }
    // The wait releases the mutex, which the reading thread needs to store the result. The local
    // pointer keeps the entry alive although it has left todas.
    a.cv.wait(l, [&] { return e->estado == Adelantada::Estado::hecha; });
    return std::make_pair(std::move(e->medidas), e->fallo);
}

}  // namespace

// Only queues the scenes; leer_escenas_adelantadas starts the reading. Entries keep the default of
// 4 samples, so a later request with another count finds no match and reads for itself.
void adelantar_escenas(const std::string& vp_str, const Valor& escenas) {
    if (!escenas.es_lista() || !_FFMPEG_AVAILABLE) return;
    const auto serie = serie_de(vp_str);
    std::vector<std::shared_ptr<Adelantada>> nuevas;
    for (const Valor& s : escenas.elementos()) {
        if (!s.es_mapa()) continue;
        // The quality stage measures no scene under half a second.
        if (s.obtener("duration").numero_o(0.0) < 0.5) continue;
        const double start = s.obtener("start_sec").numero_o(0.0), end = s.obtener("end_sec").numero_o(0.0);
        // A scene the series stands for costs nothing to measure then.
        if (!picks_de_la_serie(serie.get(), start, end, muestras_de(start, end, 4)).empty()) continue;
        auto e = std::make_shared<Adelantada>();
        e->vp = vp_str;
        e->start = start;
        e->end = end;
        nuevas.push_back(std::move(e));
    }
    if (nuevas.empty()) return;
    Adelantos& a = adelantos();
    std::lock_guard l(a.m);
    for (auto& e : nuevas) {
        a.cola.push_back(e);
        a.todas.push_back(std::move(e));
    }
}

void leer_escenas_adelantadas() {
    Adelantos& a = adelantos();
    {
        std::lock_guard l(a.m);
        if (a.leyendo || a.cola.empty()) return;
        // Set before the thread exists, so a second call made before it begins to run does not
        // start another.
        a.leyendo = true;
    }
    // One scene at a time: each is one ffmpeg decode beside the stages that run meanwhile.
    std::thread(leer_adelantos).detach();
}

// Returns once no reading thread runs. If none was started it returns at once, even with scenes in
// the queue.
void _esperar_escenas_adelantadas() {
    Adelantos& a = adelantos();
    std::unique_lock l(a.m);
    a.cv.wait(l, [&] { return !a.leyendo; });
}

void olvidar_escenas_adelantadas() {
    Adelantos& a = adelantos();
    std::unique_lock l(a.m);
    // Emptied before the wait, so that at most the scene under way is waited for and not the whole
    // queue.
    a.cola.clear();
    a.todas.clear();
    // The scene being read ends first: nothing reads on behind the stage (its faces go to the read pass's workers).
    a.cv.wait(l, [&] { return !a.leyendo; });
}

ResultadoEscena analyze_scene_frames(const Ruta& video_path, double start_sec, double end_sec, int n_samples,
                                     std::optional<std::int64_t> scene_index,
                                     std::optional<std::int64_t> total_scenes, const Valor* audio_events,
                                     const SerieCalidad* serie, Valor* serie_hl) {
    if (scene_index && total_scenes) {
        tprint("    Escena " + std::to_string(*scene_index) + "/" + std::to_string(*total_scenes) +
               ": frames, blur, movimiento, caras\u2026");
    }
    preparar_caras();  // a failure here reaches the caller
    try {
        Medidas md;
        // Frames read ahead stand only for a scene this call would read too.
        const bool leer = picks_de_la_serie(serie, start_sec, end_sec, muestras_de(start_sec, end_sec, n_samples)).empty();
        if (auto ya = leer ? tomar_adelanto(video_path.string(), start_sec, end_sec, n_samples) : std::nullopt) {
            // Rethrown inside the try, so a scene that failed while read ahead ends as "error"
            // just like one that fails here.
            if (ya->second) std::rethrow_exception(ya->second);
            md = std::move(ya->first);
        } else {
            md = medir_cuadros(video_path, start_sec, end_sec, n_samples, serie);
        }
        return cerrar_medidas(video_path, md, start_sec, end_sec, audio_events, serie_hl);
    } catch (const std::exception& e) {
        detail::depurar(std::string("rushscan: ") + e.what());
        return con_error();
    }
}

// An image that cannot be read returns the default result. Sharpness and brightness are measured
// at the photo's own size, while faces are searched in a 320x180 copy.
CalidadImagen analyze_image_quality(const Ruta& image_path) {
    preparar_caras();
    CalidadImagen r;
    try {
        const cv::Mat img = plataforma::leer_imagen(image_path);
        if (img.empty()) return r;
        cv::Mat gris;
        cv::cvtColor(img, gris, cv::COLOR_BGR2GRAY);
        const double b = nitidez(gris), l = brillo(gris);
        std::int64_t caras = 0;
        if (_CARAS) {
            cv::Mat chica;
            cv::resize(gris, chica, cv::Size(320, 180));
            caras = static_cast<std::int64_t>(detectar_caras(chica).size());
        }
        r.blur = redondear(b, 1);
        r.quality = etiqueta(b, l, false);
        r.face_count = caras;
        return r;
    } catch (const std::exception& e) {
        detail::depurar(std::string("rushscan: ") + e.what());
        // A fresh result, so that a failure halfway leaves no partly filled one.
        return CalidadImagen{};
    }
}

// A section found in the file name outranks everything, then a lone scene is "general"; only after
// that do length and position decide. Order matters: 90 s at 0.5 is "ceremony" by its length,
// while 30 s at 0.6 gets past the length rules and is "speech" by its position. Exactly 60 s
// counts as not long.
std::string classify_scene(double duration_seconds, double position_ratio, std::string_view filename_lower,
                           bool unica) {
    if (auto s = config::seccion_por_nombre(filename_lower)) return *s;
    const double d = duration_seconds, p = position_ratio;
    if (unica) return "general";
    if (d < 3) return "detail";
    if (d > 60 && p < 0.3) return "preparation";
    if (d > 60 && p > 0.7) return "dance";
    if (d > 60) return "ceremony";
    if (d < 10) return "couple";
    if (p < 0.2) return "preparation";
    if (p <= 0.5) return "ceremony";
    if (p <= 0.75) return "speech";
    return "dance";
}

}  // namespace vion::rushscan
