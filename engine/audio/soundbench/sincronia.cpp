// Every anchored recording against the camera clips over it: the lines of at most two cameras, the verdict, a
// second opinion for one camera, then each clip on its own, with the measurements of the run kept in its memo.
#include <algorithm>
#include <cmath>
#include <functional>
#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <system_error>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "audio/soundbench.h"
#include "audio/soundbench/interno.h"
#include "audio/soundbench/numeros.h"

namespace vion::soundbench {

using herramientas::Valor;

namespace {

// A footage number: anything else (a hand edit, a null) counts as absent.
std::optional<double> numero(const Valor& v) {
    if (!v.es_numero()) return std::nullopt;
    const double x = v.como_real();
    return std::isfinite(x) ? std::optional<double>(x) : std::nullopt;
}

// The camera of each footage entry (null when it names none).
std::unordered_map<std::string, Valor> tabla_de_camaras(const Valor& footage) {
    std::unordered_map<std::string, Valor> out;
    if (!footage.es_mapa()) return out;
    for (const auto& [ruta, e] : footage.entradas()) out.emplace(ruta, e.es_mapa() ? e.obtener("camera_id") : Valor());
    return out;
}

// The key of a correction map: a camera id as the JSON writer would key it.
std::string clave_camara(const Valor& id) { return id.es_texto() ? id.como_texto() : herramientas::str(id); }

// Whether two clips share enough sound for the cross-check of their lines: the common span it measures, a margin
// inside both clips, of at least MIN_CLIP_PROPIO_S.
bool cruzables(const Cubre& a, const Cubre& b) {
    const double comun = std::min(a.t0 + a.dur, b.t0 + b.dur) - std::max(a.t0, b.t0);
    return comun - 2 * MARGEN_CRUCE_S >= MIN_CLIP_PROPIO_S;
}

// The clips whose start is only their file's date (no recording time of their own) that the whole-file correlation
// found in this recording, put where their sound is: `ref` is the recording's start on the cameras' clock. Their date
// says nothing of the event, so measured at their date they would never meet the recording.
std::vector<ClipEnReloj> oidos_sin_hora(const std::vector<ClipEnReloj>& clips, const Valor& anclaje,
                                        const Valor& footage, double ref, std::set<std::string>* puestos) {
    std::vector<ClipEnReloj> out = clips;
    const Valor votos = anclaje.obtener("votos_gcc");
    if (!votos.es_lista() || !footage.es_mapa()) return out;
    for (ClipEnReloj& c : out) {
        const Valor e = footage.obtener(c.clip);
        if (!e.es_mapa() || e.obtener("time_source") != Valor("mtime")) continue;
        for (const Valor& v : votos.elementos())
            if (v.es_lista() && v.tamano() >= 3 && v[0] == Valor(c.clip))
                if (const auto pos = numero(v[1])) {
                    c.t0 = ref + *pos;
                    if (puestos) puestos->insert(c.clip);
                }
    }
    return out;
}

// The takes one camera wrote as consecutive files (a long take split by the camera): each file starts where the one
// before it ends, within TOL_TOMA_SEGUIDA_S; groups of two files or more, each in time order.
std::vector<std::vector<ClipEnReloj>> tomas_seguidas(const std::vector<ClipEnReloj>& clips,
                                                     const std::function<Valor(const std::string&)>& camara_de) {
    std::map<std::string, std::vector<ClipEnReloj>> por_camara;
    for (const auto& c : clips)
        if (c.t0 && c.dur && *c.dur > 0.0) por_camara[herramientas::json_texto(camara_de(c.clip))].push_back(c);
    std::vector<std::vector<ClipEnReloj>> out;
    for (auto& [camara, lista] : por_camara) {
        std::stable_sort(lista.begin(), lista.end(), [](const auto& a, const auto& b) { return *a.t0 < *b.t0; });
        std::vector<ClipEnReloj> toma;
        for (const auto& c : lista) {
            if (!toma.empty() && std::abs(*c.t0 - (*toma.back().t0 + *toma.back().dur)) > TOL_TOMA_SEGUIDA_S) {
                if (toma.size() >= 2) out.push_back(std::move(toma));
                toma.clear();
            }
            toma.push_back(c);
        }
        if (toma.size() >= 2) out.push_back(std::move(toma));
    }
    return out;
}

// The clips to measure one by one (`s`) with every other file of a take one of them belongs to: a take's files are
// one clock line for the recording, and a speech that runs across them is in each.
void con_sus_tomas(std::set<std::string>& s, const std::vector<std::vector<ClipEnReloj>>& tomas) {
    for (const auto& toma : tomas)
        if (std::any_of(toma.begin(), toma.end(), [&](const auto& c) { return s.count(c.clip) > 0; }))
            for (const auto& c : toma) s.insert(c.clip);
}

// A file of a take that its own windows could not place (too little of the voice in it, a few seconds of a short
// toast) where the next file of its take, or the one before, and its length put it on the recording's line, when
// its sound read at that drift lands there (posicion_a_deriva). Passes along the take until nothing changes.
void seguir_las_tomas(Valor& por_clip, const std::vector<std::vector<ClipEnReloj>>& tomas, const SuministroTramo& pro,
                      CacheCamaras& cache, double epoch, double L, const Valor& deriva_linea, Valor* memo,
                      const std::string& ruta) {
    const auto ok = [&](const std::string& clip) {
        const Valor e = por_clip.obtener(clip);
        return e.es_mapa() && e.obtener("ok") == Valor(true) && e.obtener("pos_s").es_numero() &&
               !e.obtener("tramos").verdad();
    };
    for (const auto& toma : tomas)
        for (bool cambio = true; cambio;) {
            cambio = false;
            for (std::size_t i = 0; i < toma.size(); ++i) {
                const ClipEnReloj& c = toma[i];
                if (ok(c.clip)) continue;
                const double en_la_grabacion = std::min(epoch + L, *c.t0 + *c.dur) - std::max(epoch, *c.t0);
                if (en_la_grabacion < VENTANA_MINIMA_S) continue;
                for (const std::size_t j : {i - 1, i + 1}) {
                    if (j >= toma.size() || !ok(toma[j].clip)) continue;
                    const Valor vecino = por_clip[toma[j].clip];
                    const double ppm = vecino.obtener("deriva_ppm").numero_o(deriva_linea.numero_o(0.0));
                    // Camera seconds from the neighbour's second 0 to this file's: the files meet end to start.
                    const double delta = j < i ? *toma[j].dur : -*c.dur;
                    const double previsto = vecino["pos_s"].como_real() + delta * (1.0 + ppm * 1e-6);
                    const std::string clave = herramientas::json_texto(Valor::lista(
                        {"toma", ruta, c.clip, herramientas::redondear(previsto, 6), herramientas::redondear(ppm, 3)}));
                    std::optional<double> medida;
                    if (memo && memo->es_mapa() && memo->contiene(clave)) {
                        const Valor m = (*memo)[clave];
                        if (m.es_numero()) medida = m.como_real();
                    } else {
                        const auto cam = sonido_de_camara(c.clip, FS, &cache);
                        const Pedazo p = cam ? pro(previsto - MARGEN_TRAMO_S,
                                                   previsto + static_cast<double>(cam->size()) / FS + MARGEN_TRAMO_S)
                                             : Pedazo{};
                        if (cam && p.muestras)
                            if (const auto m = posicion_a_deriva(*cam, *p.muestras, previsto - p.inicio, ppm))
                                medida = *m + p.inicio;
                        if (memo && memo->es_mapa()) memo->poner(clave, medida ? Valor(*medida) : Valor());
                    }
                    if (!medida) continue;
                    por_clip.poner(c.clip, Valor::mapa({{"pos_s", herramientas::redondear(*medida, 6)},
                                                        {"ok", true},
                                                        {"motivo", "misma toma que " +
                                                                       std::filesystem::path(toma[j].clip)
                                                                           .filename()
                                                                           .string() +
                                                                       ", medida"},
                                                        {"deriva_ppm", herramientas::redondear(ppm, 3)}}));
                    cambio = true;
                    break;
                }
            }
        }
}

// The recording's clock drift from its fine lines: the slope of the one with the most windows, the longest stretch
// of sound it shares with a camera; where several closed, one slope through all their windows with an offset of each
// line's own: each camera hears the voice a constant time late (its distance), and each clip's start holds only the
// clock's whole second, neither of which is drift, so only each line's slope counts, weighed by how far its windows
// spread in time over their scatter (never taken below what one window can tell apart).
std::optional<double> deriva_de_lineas(const std::vector<MedidaCamara>& med) {
    std::optional<double> deriva;
    double mas = -1.0;
    for (const auto& m : med)
        if (m.r.obtener("estado") == Valor("fino") && m.r.obtener("deriva_ppm").es_numero() &&
            m.r.obtener("de").numero_o(0.0) > mas) {
            mas = m.r.obtener("de").numero_o(0.0);
            deriva = m.r["deriva_ppm"].como_real() * 1e-6;
        }
    double sxy = 0.0, sxx = 0.0;
    int finas = 0;
    for (const auto& m : med)
        if (m.r.obtener("estado") == Valor("fino") && m.r.obtener("deriva_ppm").es_numero()) {
            const double sigma = std::max(m.r.obtener("residuo_s").numero_o(0.0), MIN_RESOLUCION_VENTANA_S);
            const double w = m.r.obtener(CLAVE_DISPERSION_T).numero_o(0.0) / (sigma * sigma);
            if (!(w > 0.0)) return deriva;
            sxy += w * m.r["deriva_ppm"].como_real() * 1e-6, sxx += w, ++finas;
        }
    if (finas >= 2 && sxx > 0.0) deriva = sxy / sxx;
    return deriva;
}

// The verdict of a recording placed by several short shots' lines that agree: at the start the line with the most
// windows gives; each shot is then placed by its own line.
Valor de_tomas_cortas(const std::vector<MedidaCamara>& med) {
    const MedidaCamara* mejor = nullptr;
    Valor camaras = Valor::lista();
    for (const auto& m : med) {
        camaras.agregar(m.camara);
        if (m.e && (!mejor || m.r.obtener("de").numero_o(0.0) > mejor->r.obtener("de").numero_o(0.0))) mejor = &m;
    }
    return Valor::mapa({{"estado", "fino"},
                        {"epoch", mejor ? Valor(*mejor->e) : Valor()},
                        {"camaras", camaras},
                        {"desacuerdo_s", Valor()},
                        {"motivo", ""}});
}

}  // namespace

std::shared_ptr<const std::vector<ClipEnReloj>> tabla_de_clips(const Valor& footage) {
    auto out = std::make_shared<std::vector<ClipEnReloj>>();
    if (!footage.es_mapa()) return out;
    for (const auto& [ruta, e] : footage.entradas()) {
        if (!e.es_mapa() || e.obtener("type") != Valor("video")) continue;
        const Valor meta = e.obtener("metadata");
        out->push_back({ruta, numero(e.obtener("recording_start_time")),
                        meta.es_mapa() ? numero(meta.obtener("duration_seconds")) : std::nullopt});
    }
    return out;
}

std::shared_ptr<const std::vector<ClipEnReloj>> _clips_de(const Valor& ficha, const Valor& footage,
                                                          std::shared_ptr<const std::vector<ClipEnReloj>> todos) {
    if (!todos) todos = tabla_de_clips(footage);
    const Valor anclaje = ficha.es_mapa() ? ficha.obtener("anclaje") : Valor();
    const Valor corr = anclaje.es_mapa() ? anclaje.obtener("correccion_camaras") : Valor();
    if (!corr.es_mapa() || corr.vacio()) return todos;
    const auto camaras = tabla_de_camaras(footage);
    auto out = std::make_shared<std::vector<ClipEnReloj>>();
    out->reserve(todos->size());
    for (const auto& c : *todos) {
        ClipEnReloj n = c;
        if (n.t0) {
            const auto it = camaras.find(c.clip);
            double d = 0.0;
            if (it != camaras.end() && !it->second.es_nulo())
                d = corr.obtener(clave_camara(it->second)).numero_o(0.0);
            *n.t0 += d;
        }
        out->push_back(std::move(n));
    }
    return out;
}

bool es_entrevista(double solape, double duracion) {
    return solape >= FRACCION_ENTREVISTA * duracion || duracion <= MAX_ARCHIVO_UNICO_S;
}

Valor sincronizar_todos(const Valor& fichas, const Valor& footage, int max_camaras,
                        const std::optional<std::set<std::string>>& solo, Valor* memo,
                        const std::function<void(double)>& avance) {
    const auto todos = tabla_de_clips(footage);
    const auto camaras = tabla_de_camaras(footage);
    std::vector<std::string> rutas_clips;
    for (const auto& c : *todos) rutas_clips.push_back(c.clip);
    const std::set<std::string> repetidos = tallos_repetidos(rutas_clips);
    const auto tallo = [&](const std::string& clip) { return clave_de_clip(clip, repetidos); };
    // The log names a recording as every screen does (two recorders that write one file name by their folders).
    const auto nombres = nombres_de_grabaciones(fichas);
    // On disk: an hour-long camera is read a stretch at a time, never held whole beside the recording's stretches.
    CacheCamaras cache(MAX_CACHE_CAMARAS, true);
    // A line's windows are read again in the measurement of its clip.
    const VentanasGuardadas ventanas;
    Valor salida = Valor::mapa();
    if (!fichas.es_mapa()) return salida;
    const bool con_memo = memo && memo->es_mapa();
    const auto camara_de = [&](const std::string& clip) {
        const auto it = camaras.find(clip);
        return it == camaras.end() ? Valor() : it->second;
    };

    // The bar goes by the recordings' seconds measured (a file of unknown length counts a second).
    const auto largo_de = [](const Valor& ficha) {
        return std::max(1.0, ficha.es_mapa() ? ficha.obtener("duracion_s").numero_o(0.0) : 0.0);
    };
    double total_s = 0.0, medido_s = 0.0;
    for (const auto& [ruta, ficha] : fichas.entradas()) total_s += largo_de(ficha);

    // The drift of each recorder's lane (its folder and file counter: one device), from a file of it whose line
    // closed.
    std::map<std::string, double> deriva_de_pista;
    std::map<std::string, bool> con_sonido;  // clips looked at for a sound track of their own
    const auto procesar = [&](const std::string& ruta, const Valor& ficha, std::optional<double> deriva_pista) {
        // 1. Only recordings placed in the day.
        const Valor anclaje = ficha.es_mapa() && ficha.obtener("anclaje").es_mapa() ? ficha.obtener("anclaje")
                                                                                    : Valor::mapa();
        const auto A = numero(anclaje.obtener("epoch"));
        if (anclaje.obtener("estado") != Valor("anclado") || !A || *A == 0.0) return;
        const double L = ficha.obtener("duracion_s").numero_o(0.0);

        // 2-3. The clips as this recording sees them, and its line clips: the largest overlaps, one per camera.
        // Measurements are known by the clip's key, which tells apart two cameras' C0001.
        const auto clips = _clips_de(ficha, footage, todos);
        std::vector<Cubre> elegidos;
        const auto cubren = clips_que_cubren(*A, L, *clips);
        {
            std::vector<Valor> tomadas;
            std::set<std::string> tallos;
            for (const auto& c : cubren) {
                if (static_cast<int>(elegidos.size()) >= max_camaras) break;
                const Valor cam = camara_de(c.clip);
                if (std::find(tomadas.begin(), tomadas.end(), cam) != tomadas.end()) continue;
                if (tallos.count(tallo(c.clip))) continue;
                tomadas.push_back(cam);
                tallos.insert(tallo(c.clip));
                elegidos.push_back(c);
            }
            // Two lines are checked against each other only by their clips' shared sound. Where the two largest
            // overlaps share too little for that, two cameras' clips that do share enough are taken instead, the
            // pair with the most of the recording.
            if (elegidos.size() == 2 && !cruzables(elegidos[0], elegidos[1])) {
                const Cubre* mejor[2] = {nullptr, nullptr};
                for (std::size_t i = 0; i < cubren.size(); ++i)
                    for (std::size_t j = i + 1; j < cubren.size(); ++j) {
                        const Cubre &x = cubren[i], &y = cubren[j];
                        if (camara_de(x.clip) == camara_de(y.clip) || tallo(x.clip) == tallo(y.clip)) continue;
                        if (!cruzables(x, y)) continue;
                        if (!mejor[0] || x.solape + y.solape > mejor[0]->solape + mejor[1]->solape)
                            mejor[0] = &x, mejor[1] = &y;
                    }
                if (mejor[0]) elegidos = {*mejor[0], *mejor[1]};
            }
        }

        // The recording is decoded on the first need: whole and once when it is short; a long one only the stretch
        // each measurement reads (the last one kept), so that hours of it are never held.
        bool leida = false, fallida = false;
        std::shared_ptr<const std::vector<float>> sonido;
        double sonido_desde = 0.0, sonido_hasta = 0.0;
        const bool largo = L > TRAMO_HUELLA_S;
        // The stretch [desde, hasta) as the supplier reads it: whole seconds, or the whole of a short recording.
        const auto redondeado = [largo](double desde, double hasta) {
            desde = largo ? std::max(0.0, std::floor(desde)) : 0.0;
            return std::pair{desde, largo ? std::max(desde + 1.0, std::ceil(hasta)) : 0.0};
        };
        // A stretch decoded ahead, while a camera's sound was: taken when it is the very stretch asked for.
        struct Adelantado {
            double desde, hasta;
            std::future<std::optional<std::vector<float>>> muestras;
        };
        std::optional<Adelantado> adelantado;
        const auto decodificar = [&, &ruta = ruta](double desde, double hasta) {
            return largo ? pcm(ruta, desde, hasta - desde, FS) : pcm(ruta, 0.0, std::nullopt, FS);
        };
        const SuministroTramo pro = [&](double desde, double hasta) -> Pedazo {
            if (std::isnan(desde) && std::isnan(hasta)) {
                // A long one's stretch let go: the measurement that held it copied what it needs.
                if (largo) sonido.reset(), sonido_desde = sonido_hasta = 0.0;
                return {};
            }
            std::tie(desde, hasta) = redondeado(desde, hasta);
            if (!leida || (largo && !fallida && (desde < sonido_desde || hasta > sonido_hasta))) {
                leida = true;
                sonido.reset();
                std::optional<Adelantado> listo = std::move(adelantado);
                adelantado.reset();
                if (listo && listo->desde == desde && listo->hasta == hasta) {
                    auto a = listo->muestras.get();
                    if (a) sonido = std::make_shared<const std::vector<float>>(std::move(*a));
                    fallida = !sonido;
                    sonido_desde = desde, sonido_hasta = hasta;
                    return {sonido, sonido_desde};
                }
                if (listo) listo->muestras.wait();  // another stretch: its decode is not left running
                auto a = decodificar(desde, hasta);
                if (a) sonido = std::make_shared<const std::vector<float>>(std::move(*a));
                fallida = !sonido;
                sonido_desde = desde, sonido_hasta = hasta;
            }
            return {sonido, sonido_desde};
        };
        // The stretch a clip starting at recording second `off0` and lasting `dur` reads.
        const auto pro_de = [&](double off0, double dur) { return pro(off0 - MARGEN_TRAMO_S, off0 + dur + MARGEN_TRAMO_S); };
        // The camera's sound and the recording's stretch under it are decoded side by side: the stretch by the
        // clip's stated length, which the sound read nearly always gives to the second (when not, it is read anew).
        const auto adelantar = [&](double off0, double dur) {
            if (adelantado || !std::isfinite(off0) || !std::isfinite(dur)) return;
            const auto [desde, hasta] = redondeado(off0 - MARGEN_TRAMO_S, off0 + dur + MARGEN_TRAMO_S);
            if (leida && (fallida || !largo || (desde >= sonido_desde && hasta <= sonido_hasta))) return;
            try {
                adelantado = Adelantado{desde, hasta, std::async(std::launch::async, decodificar, desde, hasta)};
            } catch (const std::system_error&) {
                // No thread for it: the stretch is decoded when asked for, after the camera's sound.
            }
        };

        // A line clip that is one file of a camera's take stands for the take: the chosen file's line, or where it
        // does not close, that of the nearest file of the take the recording holds whose line does (a speech across
        // the files may hold more of its voice there); the take's overlap tells whether the recording is its own.
        // Each file is a line of its own: the files' recording times hold whole seconds and their sound meets only
        // to a frame, too loosely for one line across them.
        const auto tomas = tomas_seguidas(*clips, camara_de);
        std::map<std::string, Valor> lineas_de_toma;  // files of a take measured for their line
        for (Cubre& c : elegidos)
            for (const auto& t : tomas) {
                const auto en = std::find_if(t.begin(), t.end(), [&](const auto& x) { return x.clip == c.clip; });
                if (en == t.end()) continue;
                const auto pisa = [&](const ClipEnReloj& x) {
                    return std::min(*A + L, *x.t0 + *x.dur) - std::max(*A, *x.t0);
                };
                double solape = 0.0;
                for (const auto& x : t) solape += std::max(0.0, pisa(x));
                // The chosen file, then the others nearest first.
                std::vector<const ClipEnReloj*> orden;
                const auto i = static_cast<std::ptrdiff_t>(en - t.begin());
                for (std::ptrdiff_t k = 0; k < static_cast<std::ptrdiff_t>(t.size()); ++k)
                    for (const std::ptrdiff_t j : {i - k, i + k})
                        if (j >= 0 && j < static_cast<std::ptrdiff_t>(t.size()) && (k > 0 || j == i) &&
                            std::find(orden.begin(), orden.end(), &t[static_cast<std::size_t>(j)]) == orden.end())
                            orden.push_back(&t[static_cast<std::size_t>(j)]);
                int probadas = 0;
                for (const ClipEnReloj* x : orden) {
                    if (pisa(*x) < MIN_CLIP_PROPIO_S || probadas >= MAX_ARCHIVOS_TOMA) continue;
                    ++probadas;
                    const std::string clave = herramientas::json_texto(
                        Valor::lista({"recta_toma", ruta, x->clip, herramientas::redondear(*x->t0 - *A, 6)}));
                    Valor r;
                    if (con_memo && memo->contiene(clave)) {
                        r = (*memo)[clave].profunda();
                    } else {
                        const auto cam = sonido_de_camara(x->clip, FS, &cache);
                        const Pedazo p = cam ? pro_de(*x->t0 - *A, static_cast<double>(cam->size()) / FS) : Pedazo{};
                        if (!cam || !p.muestras) continue;
                        r = veredicto_de_grabadora(*cam, *p.muestras, *x->t0 - *A - p.inicio, FS);
                        if (con_memo) memo->poner(clave, r.profunda());
                    }
                    lineas_de_toma[x->clip] = r;
                    if (r.obtener("estado") == Valor("fino") || r.obtener("confirmable") == Valor(true)) {
                        c = Cubre{x->clip, *x->t0, solape, *x->dur};
                        break;
                    }
                }
                c.solape = solape;
            }

        // One camera's line confirmed by its whole take, when no other line stands beside it.
        const auto confirmar = [&](Valor& r, std::span<const float> cam, const std::vector<float>& p, double off0,
                                   double solape) {
            Valor conf = confirmar_una_camara(cam, p, off0, r, FS);
            conf.poner("entrevista", es_entrevista(solape, L));
            r.poner("confirmacion", conf);
            if (conf.obtener("ok") == Valor(true)) {
                if (r.obtener("desfase_s").es_numero())
                    r.poner("desfase_s", r["desfase_s"].como_real() + conf.obtener("correccion_s").numero_o(0.0));
                if (r.obtener("confirmable") == Valor(true)) {
                    r.poner("estado", "fino");
                    r.poner("motivo", "");
                }
            }
        };
        const auto cerrable = [](const Valor& r) {
            return r.obtener("estado") == Valor("fino") || r.obtener("confirmable") == Valor(true);
        };
        struct Linea {
            std::string clave;
            Cubre clip;
        };
        std::map<std::string, Linea> lineas;  // by camera name: the memo key and clip of its line

        // 4. One line per chosen clip.
        std::vector<MedidaCamara> med;
        {
            Cronometro tiempo("rectas");
            std::set<std::string> mudos;  // clips whose sound could not be read (a silent camera)
            for (std::size_t k = 0; k < elegidos.size(); ++k) {
                const Cubre& c = elegidos[k];
                const double off0 = c.t0 - *A;
                const std::string clave = herramientas::json_texto(
                    Valor::lista({"recta", ruta, c.clip, herramientas::redondear(off0, 6),
                                  static_cast<std::int64_t>(elegidos.size())}));
                Valor r;
                if (con_memo && memo->contiene(clave)) {
                    r = (*memo)[clave].profunda();
                } else {
                    adelantar(off0, c.dur);
                    const auto cam = sonido_de_camara(c.clip, FS, &cache);
                    if (!cam) {
                        // A clip without sound holds no line: the next largest overlap of a camera not taken
                        // yet stands in for it, so a silent camera never keeps one with sound out of the check.
                        mudos.insert(c.clip);
                        const auto otra = std::find_if(cubren.begin(), cubren.end(), [&](const Cubre& x) {
                            if (mudos.count(x.clip)) return false;
                            return std::none_of(elegidos.begin(), elegidos.end(), [&](const Cubre& y) {
                                return y.clip == x.clip || camara_de(y.clip) == camara_de(x.clip) ||
                                       tallo(y.clip) == tallo(x.clip);
                            });
                        });
                        // With none, it is no line at all: a single camera with sound is then confirmed as one.
                        if (otra != cubren.end())
                            elegidos[k] = *otra;
                        else
                            elegidos.erase(elegidos.begin() + static_cast<std::ptrdiff_t>(k));
                        --k;
                        continue;
                    }
                    const Pedazo p = pro_de(off0, static_cast<double>(cam->size()) / FS);
                    if (!p.muestras) continue;
                    // A recorder is the close microphone: where a far camera's window hears the loudspeakers'
                    // later path loudest, the direct sound is the later, sharp peak in the recorder. The line is
                    // read against the stretch its clip lies in, its numbers the same as against the whole file.
                    const auto medida = lineas_de_toma.find(c.clip);
                    r = medida != lineas_de_toma.end() ? medida->second
                                                       : veredicto_de_grabadora(*cam, *p.muestras, off0 - p.inicio, FS);
                    if (elegidos.size() == 1 && cerrable(r)) confirmar(r, *cam, *p.muestras, off0 - p.inicio, c.solape);
                    if (con_memo) memo->poner(clave, r.profunda());
                }
                const auto des = numero(r.obtener("desfase_s"));
                const std::string nombre = tallo(c.clip);
                lineas.insert_or_assign(nombre, Linea{clave, c});
                MedidaCamara m{nombre, r, des ? std::optional<double>(*A - *des) : std::nullopt};
                const auto igual = std::find_if(med.begin(), med.end(), [&](const auto& x) { return x.camara == nombre; });
                if (igual != med.end())
                    *igual = std::move(m);
                else
                    med.push_back(std::move(m));
            }
        }

        // A long recording that no shot overlaps long enough for a line is still heard by its shots: each one long
        // enough and nearly all inside it is a line of its own, with its own offset, and the recording's drift the
        // one slope they share. Two fine lines whose starts agree to the clocks' second place it (a shot's start
        // holds only a whole second); one alone is no cross-check.
        bool por_tomas_cortas = false;
        if (cubren.empty()) {
            std::vector<Cubre> cortos;
            for (const auto& c : *clips) {
                if (!c.t0 || !c.dur || *c.dur <= 0.0) continue;
                const double solape = std::min(*A + L, *c.t0 + *c.dur) - std::max(*A, *c.t0);
                if (solape >= std::max(MIN_CLIP_PROPIO_S, FRACCION_ENTREVISTA * *c.dur))
                    cortos.push_back({c.clip, *c.t0, solape, *c.dur});
            }
            std::stable_sort(cortos.begin(), cortos.end(),
                             [](const Cubre& a, const Cubre& b) { return a.solape > b.solape; });
            if (cortos.size() > static_cast<std::size_t>(MAX_TOMAS_CORTAS)) cortos.resize(MAX_TOMAS_CORTAS);
            std::vector<MedidaCamara> cortas;
            std::vector<Linea> suyas;
            if (cortos.size() >= 2) {
                Cronometro tiempo("rectas");
                for (const Cubre& c : cortos) {
                    const double off0 = c.t0 - *A;
                    const std::string clave = herramientas::json_texto(
                        Valor::lista({"recta_corta", ruta, c.clip, herramientas::redondear(off0, 6)}));
                    Valor r;
                    if (con_memo && memo->contiene(clave)) {
                        r = (*memo)[clave].profunda();
                    } else {
                        adelantar(off0, c.dur);
                        const auto cam = sonido_de_camara(c.clip, FS, &cache);
                        if (!cam) continue;
                        const Pedazo p = pro_de(off0, static_cast<double>(cam->size()) / FS);
                        if (!p.muestras) break;  // the recording cannot be read: no line of it can
                        r = veredicto_de_grabadora(*cam, *p.muestras, off0 - p.inicio, FS);
                        if (con_memo) memo->poner(clave, r.profunda());
                    }
                    const auto des = numero(r.obtener("desfase_s"));
                    cortas.push_back({tallo(c.clip), r, des ? std::optional<double>(*A - *des) : std::nullopt});
                    suyas.push_back({clave, c});
                }
            }
            contradichas(cortas);
            const auto ritmo_c = 1.0 + deriva_de_lineas(cortas).value_or(0.0);
            std::optional<double> ref;
            double mas = -1.0;
            std::vector<std::optional<double>> en(cortas.size());
            for (std::size_t i = 0; i < cortas.size(); ++i) {
                const auto des = numero(cortas[i].r.obtener("desfase_s"));
                if (cortas[i].r.obtener("estado") != Valor("fino") || !des) continue;
                const double t0 = suyas[i].clip.t0;
                en[i] = t0 - (t0 - *A + *des) / ritmo_c;
                if (const double de = cortas[i].r.obtener("de").numero_o(0.0); de > mas) mas = de, ref = en[i];
            }
            std::vector<std::size_t> juntas;
            for (std::size_t i = 0; i < cortas.size(); ++i)
                if (en[i] && std::abs(*en[i] - *ref) <= TOL_RELOJ_TOMAS_S) juntas.push_back(i);
            if (juntas.size() >= 2)
                for (const std::size_t i : juntas) {
                    lineas.insert_or_assign(cortas[i].camara, suyas[i]);
                    elegidos.push_back(suyas[i].clip);
                    med.push_back(std::move(cortas[i]));
                    por_tomas_cortas = true;
                }
        }

        // A recording's lines take about a quarter of its time, its clips measured one by one the rest (as measured
        // on 1080p cameras with a recorder).
        constexpr double PARTE_RECTAS = 0.25;
        if (avance) avance((medido_s + PARTE_RECTAS * std::max(1.0, L)) / total_s);
        const auto por_clips = [&](double x) {
            if (avance) avance((medido_s + (PARTE_RECTAS + (1.0 - PARTE_RECTAS) * x) * std::max(1.0, L)) / total_s);
        };

        // One recording has one clock: a line whose drift another line of it contradicts rests on something else
        // than the recording's own sound (two talkers, a wrong place).
        contradichas(med);

        // A camera whose line found nothing is no second opinion against the one that closed: it does not share
        // the recording's sound (a camera in another room), so the line that closed is confirmed by its take as a
        // single camera's would be.
        if (med.size() >= 2) {
            MedidaCamara* sola = nullptr;
            std::size_t cierran = 0;
            for (auto& m : med)
                if (cerrable(m.r)) ++cierran, sola = &m;
            const auto it = sola ? lineas.find(sola->camara) : lineas.end();
            if (cierran == 1 && !sola->r.contiene("confirmacion") && it != lineas.end()) {
                const auto cam = sonido_de_camara(it->second.clip.clip, FS, &cache);
                const double off0 = it->second.clip.t0 - *A;
                const Pedazo p = cam ? pro_de(off0, static_cast<double>(cam->size()) / FS) : Pedazo{};
                if (cam && p.muestras) {
                    confirmar(sola->r, *cam, *p.muestras, off0 - p.inicio, it->second.clip.solape);
                    const auto des = numero(sola->r.obtener("desfase_s"));
                    sola->e = des ? std::optional<double>(*A - *des) : std::nullopt;
                    if (con_memo) memo->poner(it->second.clave, sola->r.profunda());
                }
            }
        }

        // The recording's clock drift, from its fine lines. Each line's epoch is then where the recording's first
        // sample falls on the cameras' clock, its line's clip position taken back to it at that drift: a clip minutes
        // into a drifting recording sits the drift times those minutes off its start, which no camera's clock error
        // explains.
        std::optional<double> deriva_rec = deriva_de_lineas(med);
        const double ritmo = 1.0 + deriva_rec.value_or(0.0);
        for (auto& m : med) {
            const auto des = numero(m.r.obtener("desfase_s"));
            const auto l = lineas.find(m.camara);
            if (des && l != lineas.end()) m.e = l->second.clip.t0 - (l->second.clip.t0 - *A + *des) / ritmo;
        }
        // The recording second where a clip starting at epoch `t0` falls by the recording's start `e`.
        const auto en_grabacion = [&](double t0, double e) { return (t0 - e) * ritmo; };
        // A file no camera covers enough for a line of its own runs on its device's clock, which another file of
        // the same recorder showed: its clips are measured at that drift.
        const bool deriva_prestada = !deriva_rec && med.empty() && deriva_pista;
        if (deriva_prestada) deriva_rec = *deriva_pista * 1e-6;
        // Each clip of a closed line is measured on its own where the line read it: its windows are the line's.
        // The stretched ones only at the drift the clip is read at, the one this line gave.
        std::map<std::string, LecturaDeLinea> leidas;
        for (const auto& m : med) {
            const auto l = lineas.find(m.camara);
            if (m.r.obtener("estado") != Valor("fino") || l == lineas.end()) continue;
            LecturaDeLinea x{l->second.clip.t0 - *A, std::nullopt};
            const Valor leida = m.r.obtener(CLAVE_LEIDA), ppm = m.r.obtener("deriva_ppm");
            if (leida.es_numero() && leida.como_real() != 0.0 && deriva_rec && ppm.es_numero() &&
                std::abs(ppm.como_real() * 1e-6 - *deriva_rec) * VENTANA_S * FS < 0.5)
                x.leida = leida.como_real();
            leidas.emplace(l->second.clip.clip, x);
        }

        // 5. Unreadable only when a measurement asked for the sound and got none.
        const bool legible = !leida || sonido != nullptr;

        // 6-7. The verdict and each camera's line.
        // Two closed lines are compared by what their clips' shared sound says, not by the metadata's seconds.
        std::optional<Cruce> cruce;
        if (!por_tomas_cortas && med.size() == 2 && elegidos.size() == 2 && med[0].e && med[1].e &&
            med[0].r.obtener("estado") == Valor("fino") && med[1].r.obtener("estado") == Valor("fino")) {
            const Cubre* ca = nullptr;
            const Cubre* cb = nullptr;
            for (const auto& c : elegidos) (tallo(c.clip) == med[0].camara ? ca : cb) = &c;
            if (ca && cb) {
                cruce = Cruce{med[0].camara, med[1].camara, std::nullopt};
                const std::string clave = herramientas::json_texto(Valor::lista(
                    {"cruce", ca->clip, cb->clip, herramientas::redondear(ca->t0, 6), herramientas::redondear(cb->t0, 6)}));
                if (con_memo && memo->contiene(clave)) {
                    cruce->error_s = numero((*memo)[clave]);
                } else {
                    const auto sa = sonido_de_camara(ca->clip, FS, &cache), sb_ = sonido_de_camara(cb->clip, FS, &cache);
                    if (sa && sb_) cruce->error_s = error_de_metadatos(*sa, ca->t0, *sb_, cb->t0, FS);
                    if (con_memo) memo->poner(clave, cruce->error_s ? Valor(*cruce->error_s) : Valor());
                }
            }
        }
        // A camera that overlaps the recording too little for a line still overlaps it: the reason says how much.
        std::string sin_camara = "ninguna cámara la pisa";
        double pisada = 0.0;
        if (cubren.empty()) {
            double mas = 0.0;
            for (const auto& c : *clips)
                if (c.t0 && c.dur) mas = std::max(mas, std::min(*A + L, *c.t0 + *c.dur) - std::max(*A, *c.t0));
            if (mas >= 1.0)
                sin_camara = "ninguna cámara la pisa lo bastante para una recta: la que más, " + numeros::fijo(mas, 0) +
                             " s de sus " + numeros::fijo(L, 0) + " s";
            pisada = mas;
        }
        Valor rec = med.empty() ? Valor::mapa({{"estado", "sin_medir"},
                                               {"epoch", Valor()},
                                               {"camaras", Valor::lista()},
                                               {"motivo", sin_camara}})
                                : por_tomas_cortas ? de_tomas_cortas(med) : consolidar(med, CUADRO_S, cruce);
        // How long the camera that overlaps it the most was recording over it: whether no camera was recording
        // while it played is the cameras' spans to say, not the want of a line.
        if (med.empty() && pisada >= 1.0) rec.poner("pisada_s", herramientas::redondear(pisada, 1));
        // A camera's line that closed at a drift no clock should have: the recorder is not placed, and the record
        // says by how much it is off, which the screens tell the user with the way to place it by hand.
        if (rec.obtener("estado") != Valor("fino"))
            for (const auto& m : med)
                if (m.r.obtener(CLAVE_RELOJ_DESVIADO).verdad() && m.r.obtener("deriva_ppm").es_numero()) {
                    rec.poner("deriva_medida_ppm", herramientas::redondear(m.r["deriva_ppm"].como_real(), 1));
                    rec.poner("motivo", m.r.obtener("motivo"));
                    break;
                }
        if (deriva_prestada) rec.poner("deriva_de_pista_ppm", herramientas::redondear(*deriva_pista, 3));
        // The copy plays at one drift: the one the epochs were compared at.
        if (rec.obtener("estado") == Valor("fino") && !rec.contiene("deriva_ppm") && deriva_rec)
            rec.poner("deriva_ppm", *deriva_rec * 1e6);
        salida.poner(ruta, rec);
        if (!med.empty()) {
            Valor detalle = Valor::mapa();
            for (const auto& m : med) {
                Valor copia = m.r.copia();
                copia.borrar("detalle");
                copia.borrar(CLAVE_LEIDA);
                copia.borrar(CLAVE_DISPERSION_T);
                detalle.poner(m.camara, copia);
            }
            rec.poner("detalle", detalle);
        }

        const std::string estado = rec.obtener("estado").texto_o("");
        const std::string modo = rec.obtener("modo").texto_o("");
        const bool una_toma = std::find(UNA_TOMA.begin(), UNA_TOMA.end(), modo) != UNA_TOMA.end();
        const auto primer_elegido = [&](const std::string& nombre) -> const Cubre* {
            for (const auto& c : elegidos)
                if (tallo(c.clip) == nombre) return &c;
            return nullptr;
        };
        // A camera whose windows found no peak where the placement put it may still be in the recording: when the
        // whole-file correlation found one of its clips, the reason says where instead of denying a shared sound.
        if (const Valor votos = anclaje.obtener("votos_gcc"); votos.es_lista())
            for (const auto& m : med) {
                if (m.r.obtener("motivo") != Valor(SIN_PICO_COMUN)) continue;
                const Cubre* c = primer_elegido(m.camara);
                const Valor* voto = nullptr;
                for (const Valor& v : votos.elementos())
                    if (v.es_lista() && v.tamano() >= 3 && v[0].es_texto() && tallo(v[0].como_texto()) == m.camara)
                        voto = &v;
                if (!c || !voto) continue;
                const std::string texto =
                    "ninguna ventana tiene un pico de correlación a " + numeros::fijo(c->t0 - *A, 3) +
                    " s del archivo, donde la ubicación pone la cámara; la correlación del archivo entero la halló a " +
                    numeros::fijo((*voto)[1].como_real(), 3) + " s (nitidez " + numeros::fijo((*voto)[2].como_real(), 1) +
                    ")";
                rec["detalle"][m.camara].poner("motivo", texto);
                if (rec.obtener("motivo") == Valor(SIN_PICO_COMUN)) rec.poner("motivo", texto);
            }

        if (estado == "fino" && una_toma && legible) {
            // 8. One take: its clip placed by the verdict, the others on their own; nothing more.
            const double epoch = rec["epoch"].como_real();
            const Valor cams = rec.obtener("camaras");
            const Cubre* toma = cams.es_lista() && !cams.vacio() && cams[0].es_texto()
                                    ? primer_elegido(cams[0].como_texto())
                                    : nullptr;
            Valor por_clip = Valor::mapa();
            std::vector<ClipEnReloj> resto;
            std::optional<std::set<std::string>> s = solo;
            std::set<std::string> oidos;
            for (const auto& c : oidos_sin_hora(*clips, anclaje, footage, epoch, &oidos))
                if (!toma || c.clip != toma->clip) resto.push_back(c);
            if (s) s->insert(oidos.begin(), oidos.end());
            if (s) {
                if (toma) s->insert(toma->clip);
                con_sus_tomas(*s, tomas);
            }
            if (toma) {
                Valor e = Valor::mapa({{"pos_s", herramientas::redondear(en_grabacion(toma->t0, epoch), 6)},
                                       {"ok", true},
                                       {"motivo", ""}});
                // The clip is placed by the line, so its drift is the line's: one measurement, one figure.
                const Valor det = rec.obtener("detalle");
                const Valor linea = det.es_mapa() ? det.obtener(cams[0].como_texto()) : Valor();
                if (linea.obtener("deriva_ppm").es_numero())
                    e.poner("deriva_ppm", herramientas::redondear(linea["deriva_ppm"].como_real(), 3));
                if (linea.obtener("nivel_ventanas_db").es_numero())
                    e.poner("nivel_ventanas_db", linea["nivel_ventanas_db"]);
                por_clip.poner(toma->clip, e);
            }
            const Valor otros = medir_por_clip(pro, epoch, L, resto, FS, &cache, s, memo, ruta, deriva_rec, por_clips, &leidas);
            for (const auto& [clip, e] : otros.entradas()) por_clip.poner(clip, e);
            seguir_las_tomas(por_clip, tomas, pro, cache, epoch, L,
                             toma ? por_clip.obtener(toma->clip).obtener("deriva_ppm") : Valor(), memo, ruta);
            // The take the recording was synchronised on is every file of it that the recording is placed in.
            if (toma)
                for (const auto& t : tomas)
                    if (std::any_of(t.begin(), t.end(), [&](const auto& c) { return c.clip == toma->clip; }))
                        for (const auto& c : t) {
                            const Valor e = por_clip.obtener(c.clip);
                            if (c.clip == toma->clip || !e.es_mapa() || e.obtener("ok") != Valor(true)) continue;
                            bool ya = false;
                            for (const Valor& k : rec["camaras"].elementos()) ya |= k == Valor(tallo(c.clip));
                            if (!ya) rec["camaras"].agregar(tallo(c.clip));
                        }
            rec.poner("por_clip", por_clip);
        } else if (legible) {
            // 9. Clip by clip.
            const double ref = estado == "fino" && rec.obtener("epoch").es_numero() ? rec["epoch"].como_real() : *A;
            std::optional<std::set<std::string>> s = solo;
            std::set<std::string> oidos;
            const auto medibles = oidos_sin_hora(*clips, anclaje, footage, ref, &oidos);
            if (s) {
                for (const auto& c : elegidos) s->insert(c.clip);
                s->insert(oidos.begin(), oidos.end());
                con_sus_tomas(*s, tomas);
            }
            Valor por_clip = medir_por_clip(pro, ref, L, medibles, FS, &cache, s, memo, ruta, deriva_rec, por_clips, &leidas);
            seguir_las_tomas(por_clip, tomas, pro, cache, ref, L, rec.obtener("deriva_ppm"), memo, ruta);
            const Valor saltos = saltos_del_archivo(por_clip);
            if (!saltos.vacio()) {
                rec.poner("saltos", saltos);
                double perdido = 0.0;
                for (const auto& x : saltos.elementos()) perdido += x[1].numero_o(0.0);
                _aviso("    el aparato perdió audio " + std::to_string(saltos.tamano()) + " vez/veces (" +
                       numeros::fijo(perdido, 2, true) + " s): cada clip con su posición");
            }
            std::vector<const MedidaCamara*> finas;
            for (const auto& m : med)
                if (m.r.obtener("estado") == Valor("fino") && m.e) finas.push_back(&m);

            if (estado != "fino" && saltos.vacio() && finas.size() == 1) {
                // A single closed line is enough when the clip measured on its own agrees with it.
                const MedidaCamara& f = *finas[0];
                if (const Cubre* c = primer_elegido(f.camara)) {
                    const Valor cons =
                        confirmar_por_consistencia(f.r, en_grabacion(c->t0, *f.e), por_clip.obtener(c->clip));
                    rec["detalle"][f.camara].poner("consistencia", cons);
                    if (cons.obtener("ok") == Valor(true)) {
                        rec.poner("estado", "fino");
                        rec.poner("modo", "confirmado");
                        rec.poner("epoch", *f.e);
                        rec.poner("camaras", Valor::lista({f.camara}));
                        rec.poner("desacuerdo_s", Valor());
                        rec.poner("motivo", "");
                        rec.poner("deriva_ppm", f.r.obtener("deriva_ppm"));
                    } else if (f.r.obtener("de").numero_o(0.0) >= MIN_VENTANAS_SOLO) {
                        rec.poner("motivo", "una sola cámara: " + cons.obtener("motivo").texto_o(""));
                    }
                }
            }

            // Each line clip placed by its own camera's line when the cameras agreed and nothing jumped.
            if (rec.obtener("estado") == Valor("fino") && rec.obtener("modo").texto_o("").empty() && saltos.vacio())
                for (const auto& c : elegidos) {
                    const std::string nombre = tallo(c.clip);
                    bool en_veredicto = false;
                    const Valor en_rec = rec.obtener("camaras");
                    if (en_rec.es_lista())
                        for (const Valor& k : en_rec.elementos()) en_veredicto |= k == Valor(nombre);
                    if (!en_veredicto) continue;  // a line the verdict did not rest on places nothing
                    const auto m = std::find_if(med.begin(), med.end(), [&](const auto& x) { return x.camara == nombre; });
                    if (m == med.end() || m->r.obtener("estado") != Valor("fino") || !m->e) continue;
                    // The line keeps each window's highest peak; where the clip measured on its own found the
                    // direct sound later in the recorder (a far camera hearing the loudspeakers), that one holds.
                    const Valor propia = por_clip.obtener(c.clip);
                    const double tarde = propia.es_mapa() && propia.obtener("ok") == Valor(true)
                                             ? propia.obtener("pos_s").numero_o(0.0) - en_grabacion(c.t0, *m->e)
                                             : 0.0;
                    if (tarde >= MIN_TARDIO_S && tarde <= MAX_TARDIO_S) continue;
                    Valor e = Valor::mapa({{"pos_s", herramientas::redondear(en_grabacion(c.t0, *m->e), 6)},
                                           {"ok", true},
                                           {"motivo", ""}});
                    if (deriva_rec && *deriva_rec != 0.0)
                        e.poner("deriva_ppm", herramientas::redondear(*deriva_rec * 1e6, 3));
                    if (m->r.obtener("nivel_ventanas_db").es_numero())
                        e.poner("nivel_ventanas_db", m->r["nivel_ventanas_db"]);
                    por_clip.poner(c.clip, e);
                }

            if (!por_clip.vacio()) {
                rec.poner("por_clip", por_clip);
                std::size_t ok = 0;
                for (const auto& [clip, e] : por_clip.entradas())
                    if (e.es_mapa() && e.obtener("ok") == Valor(true)) ++ok;
                _aviso("    " + std::to_string(ok) + " de " + std::to_string(por_clip.tamano()) +
                       " clip(s) sincronizados uno por uno");
            }
        }
        // A clip without sound of its own cannot be measured, nor heard: where the recording is placed to the frame
        // it plays under such a clip by the clocks (`por_reloj`, apart from the clips its sound placed), the only
        // sound that picture has.
        if (legible && rec.obtener("estado") == Valor("fino") && rec.obtener("epoch").es_numero() &&
            !rec.obtener("saltos").verdad()) {
            const double epoch = rec["epoch"].como_real();
            const Valor pc = rec.obtener("por_clip");
            Valor por_reloj = Valor::mapa();
            for (const auto& c : *clips) {
                if (!c.t0 || !c.dur || (pc.es_mapa() && pc.contiene(c.clip))) continue;
                if (std::min(epoch + L, *c.t0 + *c.dur) - std::max(epoch, *c.t0) < VENTANA_MINIMA_S) continue;
                // It has sound: measured by it, or not at all.
                const auto visto = con_sonido.find(c.clip);
                if (visto == con_sonido.end() ? con_sonido.emplace(c.clip, pcm(c.clip, 0.0, 1.0, FS).has_value()).first->second
                                              : visto->second)
                    continue;
                por_reloj.poner(c.clip, herramientas::redondear(en_grabacion(*c.t0, epoch), 6));
                _aviso("    " + std::filesystem::path(c.clip).filename().string() +
                       ": sin sonido propio, suena la grabación por el reloj");
            }
            if (!por_reloj.vacio()) rec.poner("por_reloj", por_reloj);
        }
        // Every clip measured and not placed keeps the camera's sound: the stage says which, and why.
        if (const Valor pc = rec.obtener("por_clip"); pc.es_mapa())
            for (const auto& [clip, e] : pc.entradas())
                if (e.es_mapa() && e.obtener("ok") != Valor(true)) {
                    const std::string m = e.obtener("motivo").texto_o("");
                    _aviso("    " + std::filesystem::path(clip).filename().string() +
                           ": queda con el sonido de la cámara (" + (m.empty() ? std::string("sin medir") : m) + ")");
                }
        // The seconds of the recording the cameras were recording over, the first covered to the last: all that its
        // copy at the cameras' clock must hold (a recorder started hours before the cameras is not copied whole).
        const auto coloca_algo = [](const Valor& r) {
            if (r.obtener("estado") == Valor("fino") && r.obtener("epoch").es_numero()) return true;
            const Valor pc = r.obtener("por_clip");
            if (pc.es_mapa())
                for (const auto& [clip, e] : pc.entradas())
                    if (e.es_mapa() && e.obtener("ok") == Valor(true)) return true;
            return false;
        };
        if (legible && L > 0.0 && coloca_algo(rec)) {
            const bool fino = rec.obtener("estado") == Valor("fino") && rec.obtener("epoch").es_numero();
            const double ref = fino ? rec["epoch"].como_real() : *A;
            const Valor pc = rec.obtener("por_clip");
            double lo = HUGE_VAL, hi = -HUGE_VAL;
            for (const auto& c : *clips) {
                if (!c.t0 || !c.dur) continue;
                // A clip its own sound placed lies where it was measured; the others where the clocks put them.
                const Valor e = pc.es_mapa() ? pc.obtener(c.clip) : Valor();
                const double a = e.obtener("ok") == Valor(true) && e.obtener("pos_s").es_numero()
                                     ? e["pos_s"].como_real()
                                     : en_grabacion(*c.t0, ref);
                const double b = a + *c.dur * ritmo;
                if (std::min(b, L) > std::max(a, 0.0)) lo = std::min(lo, std::max(a, 0.0)), hi = std::max(hi, std::min(b, L));
            }
            if (lo < hi)
                rec.poner("cubierto_s", Valor::lista({herramientas::redondear(lo, 3), herramientas::redondear(hi, 3)}));
        }
        _aviso("  " + (nombres.count(ruta) ? nombres.at(ruta) : std::filesystem::path(ruta).filename().string()) +
               ": sincronía " +
               rec.obtener("estado").texto_o(""));
        if (rec.obtener("estado") == Valor("fino") && rec.obtener("deriva_ppm").es_numero())
            deriva_de_pista.emplace(_pista(ruta), rec["deriva_ppm"].como_real());
    };

    // A file that no camera covers enough for a line waits for the other files of its recorder, whose lines may
    // give the device's drift.
    std::map<std::string, int> por_pista;
    for (const auto& [ruta, ficha] : fichas.entradas()) ++por_pista[_pista(ruta)];
    const auto sin_recta = [&](const Valor& ficha) {
        const Valor anclaje = ficha.es_mapa() ? ficha.obtener("anclaje") : Valor();
        const auto A = anclaje.es_mapa() ? numero(anclaje.obtener("epoch")) : std::nullopt;
        if (anclaje.obtener("estado") != Valor("anclado") || !A || *A == 0.0) return false;
        return clips_que_cubren(*A, ficha.obtener("duracion_s").numero_o(0.0), *_clips_de(ficha, footage, todos))
            .empty();
    };
    std::vector<std::string> despues;
    const auto medir = [&](const std::string& ruta, const Valor& ficha, std::optional<double> deriva) {
        procesar(ruta, ficha, deriva);
        medido_s += largo_de(ficha);
        if (avance) avance(medido_s / total_s);
    };
    for (const auto& [ruta, ficha] : fichas.entradas()) {
        if (por_pista[_pista(ruta)] > 1 && sin_recta(ficha)) {
            despues.push_back(ruta);
            continue;
        }
        medir(ruta, ficha, std::nullopt);
    }
    for (const std::string& ruta : despues) {
        const auto d = deriva_de_pista.find(_pista(ruta));
        medir(ruta, fichas[ruta], d == deriva_de_pista.end() ? std::nullopt : std::optional<double>(d->second));
    }
    return salida;
}

}  // namespace vion::soundbench
