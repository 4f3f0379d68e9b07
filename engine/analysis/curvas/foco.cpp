// Focus on people: how sharp the most focused person and the whole frame are at every second with people, and
// the typical value of each camera that those figures are judged against.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <set>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "analysis/curvas.h"
#include "analysis/curvas/fondo.h"
#include "analysis/shotsense.h"
#include "core/config.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "core/trabajo.h"
#include "core/numeros.h"

namespace fs = std::filesystem;

namespace vion::curvas {

using herramientas::mediana;

namespace {

// Stands for "no person could be measured". Comparisons with NaN are false, so code that meets it
// has to ask std::isnan first.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

// Sharpness is the variance of the Laplacian: edges in focus give strong positive and negative
// responses, blur flattens them, and a uniform image gives 0. The CV_64F output keeps the negative
// half, which an 8-bit result would cut to zero.
double _nitidez(const cv::Mat& g) {
    cv::Mat lap;
    cv::Laplacian(g, lap, CV_64F, 1);
    cv::Scalar media, desv;
    cv::meanStdDev(lap, media, desv);
    return desv[0] * desv[0];
}

// Boxes are fractions of the frame in the order left, top, right, bottom. The score is that of the
// sharpest upper half among them, so one person in focus is enough; it is NaN when no box is large
// enough to measure.
double _foco_cuadro(const cv::Mat& gris, const std::vector<Caja>& cajas) {
    const int h = gris.rows, w = gris.cols;
    double mejor = NaN;
    for (const Caja& b : cajas) {
        const double izq = b[0], arriba = b[1], der = b[2], abajo = b[3];
        int f0 = std::max(0, static_cast<int>(arriba * h));
        // The upper half of the box, with an exclusive end. On a frame 360 rows high, a box from
        // 0.25 to 0.75 gives f0 = 90 and f1 = 180 + 1 = 181, which is 91 rows. The clamps keep
        // boxes that spill over the edge inside the image.
        int f1 = std::min(h, static_cast<int>((arriba + (abajo - arriba) / 2.0) * h) + 1);
        int c0 = std::max(0, static_cast<int>(izq * w));
        int c1 = std::min(w, static_cast<int>(der * w) + 1);
        int alto = f1 - f0, ancho = c1 - c0;
        // Drops pieces with too few rows to tell focus from noise, and boxes that lie outside the
        // frame, whose clamped width comes out zero or negative and would make an invalid range.
        if (alto < FOCO_MIN_ALTO || ancho <= 0) continue;
        cv::Mat pieza = gris(cv::Range(f0, f1), cv::Range(c0, c1));
        // The height is fixed and the width follows in proportion, because the variance depends on
        // scale: without this step a near person and a far one would not be comparable. A very
        // narrow piece keeps at least one column.
        int nw = std::max(1, static_cast<int>(static_cast<double>(FOCO_ALTO) * ancho / alto));
        cv::Mat r;
        cv::resize(pieza, r, cv::Size(nw, FOCO_ALTO), 0, 0, cv::INTER_AREA);
        double s = _nitidez(r);
        // The NaN test comes first because s > NaN is false, and the first score would otherwise
        // never be taken.
        if (std::isnan(mejor) || s > mejor) mejor = s;
    }
    return mejor;
}

// Scales the long side to FOCO_ENTERA_LADO before measuring, so that clips of different
// resolutions give figures on one scale. The image must not be empty, since its long side is the
// divisor.
double _foco_entera(const cv::Mat& gris) {
    const int h = gris.rows, w = gris.cols;
    double s = static_cast<double>(FOCO_ENTERA_LADO) / std::max(h, w);
    int nw = std::max<int>(1, static_cast<int>(herramientas::redondear(w * s)));
    int nh = std::max<int>(1, static_cast<int>(herramientas::redondear(h * s)));
    cv::Mat r;
    cv::resize(gris, r, cv::Size(nw, nh), 0, 0, cv::INTER_AREA);
    return _nitidez(r);
}

// Returns two series parallel to pers_t: the sharpest person and the whole frame. A sample without
// people, or one whose frame was not delivered, stays NaN in both. pers_cajas holds the boxes of
// the samples one after another, pers_n[k] of them for sample k.
std::pair<std::vector<float>, std::vector<float>> _foco_clip(const std::string& video_file, double fps,
                                                             const std::vector<double>& pers_t,
                                                             const std::vector<std::int64_t>& pers_n,
                                                             const std::vector<Caja>& pers_cajas,
                                                             const std::function<void()>& al_cuadro) {
    const std::size_t n = pers_t.size();
    std::vector<float> foco(n, std::numeric_limits<float>::quiet_NaN());
    std::vector<float> entera(n, std::numeric_limits<float>::quiet_NaN());
    // Running start of each sample's boxes in the flat list. With pers_n = {2, 0, 3} it becomes
    // {0, 2, 2, 5}, so sample 2 owns boxes 2 to 4.
    std::vector<std::size_t> desde(n + 1, 0);
    for (std::size_t k = 0; k < n; ++k)
        desde[k + 1] = desde[k] + static_cast<std::size_t>(std::max<std::int64_t>(0, k < pers_n.size() ? pers_n[k] : 0));
    // con and idx grow together: the j-th grey frame read belongs to sample con[j]. Frames without
    // people are left out, so they are not requested from the reader.
    std::vector<std::size_t> con;
    Indices idx;
    for (std::size_t k = 0; k < n && k < pers_n.size(); ++k) {
        if (pers_n[k] == 0) continue;
        con.push_back(k);
        // pers_t was stored as a float of frame / fps, so it must be rounded, not truncated: frame
        // 100 at 30 fps is kept as 3.33333325, which times 30 is 99.9999976.
        idx.push_back(herramientas::redondear(pers_t[k] * fps));
    }
    if (con.empty()) return {foco, entera};
    std::unique_ptr<Grises> gs = _grises(video_file, idx, fps);
    for (std::size_t j = 0; j < con.size(); ++j) {
        std::optional<cv::Mat> g = gs->siguiente();
        // The reader ended early. The remaining samples keep their NaN, and al_cuadro is not
        // called for them, which is how the caller learns how many are missing.
        if (!g) break;
        std::size_t k = con[j];
        // Both ends are clamped to the boxes really present, so counts that add up to more than
        // the list yield a shorter or empty slice instead of reading past it.
        std::size_t a = std::min(desde[k], pers_cajas.size()), b = std::min(desde[k + 1], pers_cajas.size());
        std::vector<Caja> cajas(pers_cajas.begin() + static_cast<std::ptrdiff_t>(a),
                                pers_cajas.begin() + static_cast<std::ptrdiff_t>(b));
        foco[k] = static_cast<float>(_foco_cuadro(*g, cajas));
        entera[k] = static_cast<float>(_foco_entera(*g));
        if (al_cuadro) al_cuadro();
    }
    return {foco, entera};
}

// A camera with at least FOCO_MIN_MUESTRAS values gets its own median; one with fewer borrows the
// median of all values pooled together. When even the pool is too small the result is empty, and
// ensure_foco then writes no reference.
std::vector<std::pair<std::string, double>> _foco_de_referencia(
    const std::vector<std::pair<std::string, std::vector<double>>>& por_camara) {
    std::vector<double> todos;
    for (const auto& [c, v] : por_camara) todos.insert(todos.end(), v.begin(), v.end());
    std::vector<std::pair<std::string, double>> r;
    if (static_cast<int>(todos.size()) < FOCO_MIN_MUESTRAS) return r;
    double general = mediana(todos);
    for (const auto& [c, v] : por_camara)
        r.emplace_back(c, static_cast<int>(v.size()) >= FOCO_MIN_MUESTRAS ? mediana(v) : general);
    return r;
}

namespace {

// What a worker hands to the calling thread for one clip. An empty r means the measure failed, and
// error then holds the reason.
struct Hecho {
    std::string clave;
    std::string video;
    std::int64_t cuadros = 0;  // the frames it measured
    std::optional<std::pair<std::vector<float>, std::vector<float>>> r;
    std::string error;
};

// Regroups the flat array four values at a time. An incomplete tail is ignored: six values give
// one box.
std::vector<Caja> cajas_de(const npz::Arreglo& a) {
    std::vector<double> v = a.como_f64();
    std::vector<Caja> r;
    for (std::size_t i = 0; i + 3 < v.size(); i += 4) r.push_back({v[i], v[i + 1], v[i + 2], v[i + 3]});
    return r;
}

// What one call shares with the pause's save action.
struct EstadoFoco {
    // Guards nuevas and guardadas, which the measuring code and the save action of a pause both
    // touch.
    std::mutex m;
    std::string data_folder;
    std::vector<std::pair<std::string, Curva>> nuevas;
    int guardadas = 0;

    // Under m.
    void volcar() {
        // The list is counted and cleared after _agregar returns, so a save that throws leaves the
        // curves in place for the next attempt.
        if (nuevas.empty()) return;
        _agregar(data_folder, nuevas);
        guardadas += static_cast<int>(nuevas.size());
        nuevas.clear();
    }
    // Call it under m. The pointer goes into nuevas, so it does not survive a later insertion or
    // volcar.
    Curva* buscar(const std::string& h) {
        for (auto& [k, c] : nuevas)
            if (k == h) return &c;
        return nullptr;
    }
};

}  // namespace

// Works in two passes: threads measure the clips that have people samples but no focus yet, then
// the per-camera references are recomputed from the stored curves. The result counts the curves
// saved by the first pass; curves rewritten just for a new reference are not included.
int ensure_foco(const std::string& data_folder, const Valor& footage_analysis,
                const std::function<void(std::int64_t, std::int64_t)>& progreso, std::optional<int> workers) {
    std::vector<std::pair<std::string, int>> rot;
    std::vector<std::pair<std::string, const Valor*>> entradas;
    if (footage_analysis.es_mapa())
        for (const auto& [v, e] : footage_analysis.entradas()) {
            Valor meta = e.obtener("metadata");
            rot.emplace_back(v, meta.es_mapa() ? static_cast<int>(meta.obtener("video_rotation").entero_o(0)) : 0);
            entradas.emplace_back(v, &e);
        }
    shotsense::set_rotations(rot);
    TablaP curvas = _leer(data_folder);

    std::vector<std::pair<std::string, std::string>> pendientes;  // key, video
    std::set<std::string> claves;
    for (const auto& [v, e] : entradas) {
        if (e->obtener("type").texto_o("") == "photo") continue;
        std::string h = _h(shotsense::_wp_file_key(v));
        if (!curvas->contiene(h)) continue;
        const Curva c = *curvas->buscar(h);
        // pers_entera is stored together with pers_foco, so its presence marks a finished clip. A
        // clip without pers_t has not been through the people stage and has nothing to measure
        // here.
        if (!c.tiene("pers_t") || c.tiene("pers_entera")) continue;
        // Two paths can share one key; the set keeps the clip from being measured twice.
        if (claves.insert(h).second) pendientes.emplace_back(h, v);
    }
    // The stage's work is the frames with people of the clips to measure: a long take counts by its frames, and
    // the bar moves while it is measured.
    std::vector<std::int64_t> cuadros(pendientes.size(), 0);
    std::int64_t cuadros_total = 0;
    for (std::size_t i = 0; i < pendientes.size(); ++i) {
        const Curva c = *curvas->buscar(pendientes[i].first);
        const std::size_t nt = c.reales("pers_t").size();
        const std::vector<std::int64_t> pn = c["pers_n"].como_i64();
        for (std::size_t k = 0; k < nt && k < pn.size(); ++k) cuadros[i] += pn[k] > 0 ? 1 : 0;
        cuadros_total += cuadros[i];
    }
    // A missing or zero workers means the default; the next line turns a negative one into a
    // single thread.
    int n = workers && *workers != 0 ? *workers : std::min(FOCO_PROCESOS, config::trabajadores(0.5));
    n = std::max(1, n);

    // Shared ownership, because the save action captures it by copy and may be held by the handler
    // as well as by this call.
    auto st = std::make_shared<EstadoFoco>();
    st->data_folder = data_folder;
    // A pause loses nothing measured: the flush runs first, then the running job's handler (or, outside a long
    // job, the engine's own ending) takes over.
    auto guardar = [st] {
        // A failed save is reported and swallowed here, so that the previous handler still gets
        // its turn after it.
        try {
            std::lock_guard<std::mutex> g(st->m);
            st->volcar();
        } catch (const std::exception& e) {
            std::printf("  [Foco] no se pudo guardar el foco (%s)\n", e.what());
            std::fflush(stdout);
        }
    };
    std::function<void(int)> previo = trabajo::manejador_actual();
    int limpieza = -1;
    if (previo)
        trabajo::instalar_manejador([guardar, previo](int sig) {
            guardar();
            previo(sig);
        });
    else
        limpieza = trabajo::registrar_limpieza(guardar);
    // Undoes whichever of the two registrations was made. It has to run on the error exits too, or
    // this call's save action would stay installed after it ended.
    auto restaurar = [&] {
        if (previo)
            trabajo::instalar_manejador(previo);
        else
            trabajo::quitar_limpieza(limpieza);
    };

    std::exception_ptr error;
    if (!pendientes.empty()) {
        auto dec = config::decodificando(n);
        std::mutex m;
        std::condition_variable cv;
        std::deque<Hecho> listos;
        // Next clip to hand out; like listos, parar and vivos it is shared under m. medidos is
        // atomic instead because it changes at each measured frame, and faltaron belongs to the
        // calling thread alone.
        std::size_t siguiente = 0;
        std::atomic<std::int64_t> medidos{0};  // frames measured, clips under way included
        std::int64_t faltaron = 0;             // frames of finished clips that could not be measured
        bool parar = false;
        int vivos = 0;
        std::vector<std::thread> hilos;
        auto trabajo = [&] {
            // A failed setup does not end the thread: it still has to reach the decrement of vivos
            // below, which the calling thread waits for.
            try {
                _iniciar_proceso(rot, n);
            } catch (...) {
            }
            for (;;) {
                std::size_t i;
                {
                    std::lock_guard<std::mutex> g(m);
                    // parar is looked at between clips, so a clip under way is finished first.
                    if (parar || siguiente >= pendientes.size()) break;
                    i = siguiente++;
                }
                Hecho h;
                h.clave = pendientes[i].first;
                h.video = pendientes[i].second;
                h.cuadros = cuadros[i];
                std::int64_t propios = 0;
                try {
                    const Curva c = *curvas->buscar(h.clave);
                    h.r = _foco_clip(h.video, c.real("fps"), c.reales("pers_t"), c["pers_n"].como_i64(),
                                     cajas_de(c["pers_cajas"]), [&] {
                                         ++propios;
                                         medidos.fetch_add(1, std::memory_order_relaxed);
                                     });
                } catch (const std::exception& e) {
                    h.error = detail::nombre_tipo(e) + ": " + e.what();
                }
                // Leaves the frames that were expected but not measured. If a clip of 10 frames
                // stops after 7, 3 remain; the loop below adds them to faltaron, and the bar can
                // still reach its total.
                h.cuadros -= std::min(h.cuadros, propios);
                std::lock_guard<std::mutex> g(m);
                listos.push_back(std::move(h));
                cv.notify_all();
            }
            std::lock_guard<std::mutex> g(m);
            --vivos;
            cv.notify_all();
        };
        try {
            // Set in full before the first thread starts, so the loop below cannot see zero while
            // threads are still being created.
            vivos = std::min<int>(n, static_cast<int>(pendientes.size()));
            for (int i = 0; i < vivos; ++i) hilos.emplace_back(trabajo);
            auto avanzar = [&] {
                if (progreso && cuadros_total > 0)
                    progreso(std::min(cuadros_total, medidos.load(std::memory_order_relaxed) + faltaron),
                             cuadros_total);
            };
            for (;;) {
                Hecho h;
                {
                    std::unique_lock<std::mutex> g(m);
                    // Awake now and then while a long clip is measured, to show the frames it has done.
                    if (!cv.wait_for(g, std::chrono::milliseconds(500), [&] { return !listos.empty() || vivos == 0; })) {
                        // Released before the progress callback, so that a slow callback does not
                        // hold up the workers that want to deliver.
                        g.unlock();
                        avanzar();
                        continue;
                    }
                    // The wait ended with nothing to collect, so no thread is left. Results still
                    // queued when the last thread ends are taken first.
                    if (listos.empty()) break;
                    h = std::move(listos.front());
                    listos.pop_front();
                }
                faltaron += h.cuadros;
                if (!h.r) {
                    std::printf("  [Foco] %s: no se pudo medir (%s)\n", fs::path(h.video).filename().string().c_str(),
                                h.error.c_str());
                    std::fflush(stdout);
                } else {
                    Curva c = *curvas->buscar(h.clave);
                    c.poner("pers_foco", npz::Arreglo::vector(std::move(h.r->first)));
                    c.poner("pers_entera", npz::Arreglo::vector(std::move(h.r->second)));
                    // This lock ends with the block; the one below takes the same non-recursive
                    // mutex again.
                    std::lock_guard<std::mutex> g(st->m);
                    st->nuevas.emplace_back(h.clave, std::move(c));
                }
                avanzar();
                std::lock_guard<std::mutex> g(st->m);
                if (static_cast<int>(st->nuevas.size()) >= CADA) st->volcar();
            }
        } catch (...) {
            // Kept rather than thrown on: the threads use locals of this block and must be joined
            // before it is left.
            error = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> g(m);
            parar = true;
        }
        for (auto& t : hilos) t.join();
    }
    // What was measured is saved even after an error, and the earlier error is the one reported.
    try {
        std::lock_guard<std::mutex> g(st->m);
        st->volcar();
    } catch (...) {
        if (!error) error = std::current_exception();
    }
    if (error) {
        restaurar();
        std::rethrow_exception(error);
    }
    int resultado = 0;
    try {
        // Read again, so that the references are computed with the curves just saved.
        curvas = _leer(data_folder);
        {
            std::lock_guard<std::mutex> g(st->m);
            resultado = st->guardadas;
        }
        std::vector<std::pair<std::string, std::string>> camara;  // key, camera
        for (const auto& [v, e] : entradas)
            camara.emplace_back(_h(shotsense::_wp_file_key(v)), e->obtener("camera_id").texto_o("cam_1"));
        for (const auto& [serie, campo_ref] : {std::pair<const char*, const char*>{"pers_foco", "pers_foco_ref"},
                                               std::pair<const char*, const char*>{"pers_entera", "pers_entera_ref"}}) {
            std::vector<std::pair<std::string, std::vector<double>>> por;
            std::set<std::string> usados;
            auto lista = [&](const std::string& cam) -> std::vector<double>& {
                for (auto& [c, v] : por)
                    if (c == cam) return v;
                por.emplace_back(cam, std::vector<double>{});
                return por.back().second;
            };
            for (const auto& [h, cam] : camara) {
                const CurvaO c = curvas->buscar(h);
                // A clip listed under two paths contributes its values once, to the camera it
                // appears under first.
                if (!c || !c->tiene(serie) || !usados.insert(h).second) continue;
                std::vector<double>& l = lista(cam);
                // NaN marks an unmeasured sample and has no place in an ordering, so it must not
                // reach the median.
                for (double x : c->reales(serie))
                    if (!std::isnan(x)) l.push_back(x);
            }
            std::vector<std::pair<std::string, double>> refs = _foco_de_referencia(por);
            std::lock_guard<std::mutex> g(st->m);
            for (const auto& [h, cam] : camara) {
                const double* ref = nullptr;
                for (const auto& [c, r] : refs)
                    if (c == cam) ref = &r;
                const CurvaO c = curvas->buscar(h);
                if (ref == nullptr || !c || !c->tiene(serie)) continue;
                float nueva = static_cast<float>(*ref);
                // Compared as float because that is how it is stored: 0.1 as a double differs from
                // its float copy, and an unchanged reference would be rewritten at each run.
                if (c->tiene(campo_ref) && static_cast<float>(c->real(campo_ref)) == nueva) continue;
                // The second series must add its reference to the record the first one queued. A
                // fresh copy of the stored curve would lack it, and two records would compete for
                // one key.
                Curva* ya = st->buscar(h);
                if (ya == nullptr) {
                    st->nuevas.emplace_back(h, *c);
                    ya = &st->nuevas.back().second;
                }
                ya->poner(campo_ref, npz::Arreglo::escalar<float>(nueva));
            }
        }
        std::lock_guard<std::mutex> g(st->m);
        st->volcar();
    } catch (...) {
        restaurar();
        throw;
    }
    restaurar();
    return resultado;
}

}  // namespace vion::curvas
