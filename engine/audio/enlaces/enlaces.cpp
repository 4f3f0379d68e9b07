// Linked audio added to the microphone records, the whole-file search of a clip in the file the user linked, and
// the level curves for aligning it by hand.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <map>
#include <memory>

#include "audio/enlaces.h"
#include "audio/soundbench.h"
#include "core/plataforma.h"
#include "layers/fft.h"

namespace vion::enlaces {

namespace sb = vion::soundbench;

namespace {

// An empty span gives 0, so callers that compare the result with the silence threshold treat it as
// silent.
double rms(std::span<const float> a) {
    if (a.empty()) return 0.0;
    double s = 0.0;
    for (float x : a) s += static_cast<double>(x) * x;
    return std::sqrt(s / static_cast<double>(a.size()));
}

double desviacion(const std::vector<double>& v) {
    if (v.empty()) return 0.0;
    double m = 0.0;
    for (double x : v) m += x;
    m /= static_cast<double>(v.size());
    double s = 0.0;
    for (double x : v) s += (x - m) * (x - m);
    return std::sqrt(s / static_cast<double>(v.size()));
}

// v without the indices [max(0, i - r), i + r).
std::vector<double> sin_alrededor(const std::vector<double>& v, std::size_t i, std::size_t r) {
    // Near the start the cut is clamped: with 10 values, i = 2 and r = 5, indices 0 to 6 go and
    // the last three stay.
    std::vector<double> out;
    const std::size_t a = i > r ? i - r : 0, b = std::min(v.size(), i + r);
    out.insert(out.end(), v.begin(), v.begin() + static_cast<std::ptrdiff_t>(a));
    out.insert(out.end(), v.begin() + static_cast<std::ptrdiff_t>(b), v.end());
    return out;
}

// Whether `entrada` is the measurement of the link at second `pos` (medir_enlazados's).
bool medido_de(const Valor& entrada, const Valor& pos) {
    if (!entrada.es_mapa() || entrada.obtener("ok") != Valor(true) || !entrada.obtener("enlace_s").es_numero() ||
        !pos.es_numero())
        return false;
    // The stored second was rounded to 6 decimals, so the link's is rounded the same way before
    // the exact comparison. A link moved by hand stops matching and is measured again.
    return entrada["enlace_s"].como_real() == herramientas::redondear(pos.como_real(), 6);
}

}  // namespace

std::int64_t medir_enlazados(const std::filesystem::path& d) {
    const Valor lista = leer(d);
    if (lista.vacio()) return 0;
    Valor doc;
    try {
        doc = herramientas::json_leer(plataforma::leer_texto(d / sb::ARCHIVO_RESULTADOS));
    } catch (const std::exception&) {
        return 0;
    }
    if (!doc.es_mapa() || !doc.obtener("archivos").es_mapa() || !doc.obtener("version").es_entero()) return 0;
    const std::int64_t version = doc["version"].como_entero();
    if (version != sb::VERSION_RESULTADOS) return 0;
    Valor archivos = doc["archivos"];
    Valor copiar = Valor::mapa();
    sb::CacheCamaras cache;
    // Each recording is kept by path once decoded, so several links to it decode it once. A failed
    // decode leaves a null entry and is tried again at the next link.
    std::map<std::string, std::shared_ptr<const std::vector<float>>> grabaciones;
    std::int64_t n = 0;
    for (const Valor& e : lista.elementos()) {
        const std::string audio = e["audio"].como_texto(), clip = e["clip"].como_texto();
        Valor* r = archivos.buscar(audio);
        if (!r || !r->es_mapa()) continue;
        Valor f = *r;  // shares the record: what is written here lands in `archivos`
        // A record marked `enlazado_sin_copia` goes on to be measured although it has an
        // `audio_corregido`, because that one is the recording itself.
        if (f.obtener("audio_corregido").verdad() && !f.obtener("enlazado_sin_copia").verdad() &&
            !copiar.contiene(audio))
            continue;  // the stage's copy: the link reaches it through its rate (con_enlaces)
        Valor s = f.obtener("sincronia");
        if (!s.es_mapa()) {
            s = Valor::mapa({{"estado", "aproximado"}, {"epoch", Valor()}});
            f.poner("sincronia", s);
        }
        if (!s.obtener("por_clip").es_mapa()) s.poner("por_clip", Valor::mapa());
        // This is again a handle on the shared record, so the entry put into it below reaches
        // `archivos` without being stored back.
        Valor pc = s["por_clip"];
        if (medido_de(pc.obtener(clip), e["pos_s"])) continue;
        const double pos = e["pos_s"].como_real();
        const auto cam = sb::pcm_de_camara(clip, sb::FS, &cache);
        auto& pro = grabaciones[audio];
        if (!pro)
            if (auto a = sb::pcm(audio)) pro = std::make_shared<const std::vector<float>>(std::move(*a));
        // A link whose sound cannot be read gets no entry, so a later call tries it again.
        if (!cam || !pro) continue;
        // The clip measured as the analysis measures one: its windows' line gives the start and the drift.
        const Valor v = sb::medir_clip(*cam, *pro, pos, sb::FS);
        // The entry holds one start and one drift, so a result with a non-empty `tramos` is passed
        // over, as is one without both numbers.
        if (v.obtener("ok") != Valor(true) || v.obtener("tramos").verdad() || !v.obtener("pos_s").es_numero() ||
            !v.obtener("deriva_ppm").es_numero())
            continue;
        pc.poner(clip, Valor::mapa({{"pos_s", v["pos_s"]},
                                    {"ok", true},
                                    {"motivo", ""},
                                    {"por", "usuario"},
                                    {"modo", e.obtener("modo", Valor("auto"))},
                                    {"deriva_ppm", herramientas::redondear(v["deriva_ppm"].como_real(), 3)},
                                    {"enlace_s", herramientas::redondear(pos, 6)}}));
        // The copy is the stage's kind now: the link no longer plays the recording itself.
        f.borrar("enlazado_sin_copia");
        // Together with the mark above, these are the keys `enlazadas` sets or drops for a record
        // that plays its own recording. None of them may remain when `preparar_copias` gets the
        // record.
        f.borrar("audio_corregido");
        f.borrar("factor_copia");
        f.borrar("cabeza_copia_s");
        f.borrar("tramo_copia_s");
        copiar.poner(audio, f);
        // Links are counted, not recordings: two links measured on one file add 2 here but leave
        // one record in `copiar`.
        ++n;
    }
    // The empty maps added above for links that failed exist only in memory, and nothing is saved
    // for them.
    if (n == 0) return 0;
    sb::preparar_copias(copiar, d / sb::CARPETA_SALIDA, std::nullopt, archivos);
    const Valor ca = doc.obtener("carpeta_audio");
    // The lock is taken after the copies are prepared and lasts to the end of the function, so
    // `sumar_lo_escrito` and the save both run under it. Keep that order: the merge must not
    // happen before the lock is held.
    sb::BloqueoResultados bloqueo(d);
    sb::sumar_lo_escrito(d, archivos, version);
    sb::guardar_soundbench(d, archivos, ca.es_texto() ? std::optional<std::string>(ca.como_texto()) : std::nullopt,
                           version, doc.obtener("parcial").verdad());
    return n;
}

Valor con_enlaces(const Valor& fichas, const std::filesystem::path& d) {
    // The links go in first, so the hand nudges are laid over records that already contain the
    // linked clips.
    return sb::con_relojes_a_mano(enlazadas(fichas, d), herramientas::leer_json_o(d / "footage_analysis.json"));
}

Valor enlazadas(const Valor& fichas, const std::filesystem::path& d) {
    const Valor enlaces = leer(d);
    if (enlaces.vacio()) return fichas;
    Valor out = fichas.es_mapa() && !fichas.vacio() ? fichas.copia() : Valor::mapa();
    for (const Valor& e : enlaces.elementos()) {
        const std::string audio = e["audio"].como_texto();
        // Reading from `out` rather than `fichas` lets a second link to the same recording build
        // on what the first one changed. A recording without a record starts from an empty one.
        const Valor previa = out.obtener(audio);
        const Valor r = previa.es_mapa() ? previa : Valor::mapa();
        const Valor entrada = Valor::mapa({{"pos_s", e["pos_s"]},
                                           {"ok", true},
                                           {"motivo", ""},
                                           {"por", "usuario"},
                                           {"modo", e.obtener("modo", Valor("auto"))}});
        const std::string clip = e["clip"].como_texto();
        // True also when an earlier link of this same loop made the record play its own recording.
        const bool sin_copia_previa = r.obtener("enlazado_sin_copia").verdad();
        Valor nueva = r.copia();
        if (r.obtener("audio_corregido").verdad() && !sin_copia_previa) {
            // A copy the stage made: the link's second of the file reaches the copy through its jumps and rate.
            const Valor s0 = r.obtener("sincronia");
            // The outer copy is shallow, so each nested map is copied before it is changed;
            // otherwise the caller's records would change too.
            Valor s = s0.es_mapa() ? s0.copia() : Valor::mapa();
            const Valor pc0 = s.obtener("por_clip");
            Valor pc = pc0.es_mapa() ? pc0.copia() : Valor::mapa();
            // This very link, measured with its drift: the measured start stands.
            if (!medido_de(pc.obtener(clip), e["pos_s"])) pc.poner(clip, entrada);
            s.poner("por_clip", pc);
            nueva.poner("sincronia", s);
        } else {
            Valor pc = Valor::mapa();
            // Only entries that came from links are carried over. For a record that had no copy
            // until now, `por_clip` starts empty and holds just the linked clip.
            if (sin_copia_previa) {
                const Valor viejo = r.obtener("sincronia").es_mapa() ? r["sincronia"].obtener("por_clip") : Valor();
                if (viejo.es_mapa()) pc = viejo.copia();
            }
            pc.poner(clip, entrada);
            nueva.poner("enlazado_sin_copia", true);
            // The recording stands in as its own copy at factor 1.0, so a second of the file is
            // the same second of the copy, and the head and stretch values of a copy do not apply.
            nueva.poner("audio_corregido", audio);
            nueva.poner("factor_copia", 1.0);
            nueva.borrar("cabeza_copia_s");
            nueva.borrar("tramo_copia_s");
            // Zero means unknown: the record's duration is tried first, then the link's, and
            // ffprobe is run only when both are missing. If that fails as well, 0 is stored.
            double dur = r.obtener("duracion_s").numero_o(0.0);
            if (dur == 0.0) dur = e.obtener("dur_s").numero_o(0.0);
            if (dur == 0.0) dur = _duracion(audio);
            nueva.poner("duracion_s", dur);
            nueva.poner("sincronia", Valor::mapa({{"estado", "enlazado"}, {"por_clip", pc}}));
        }
        out.poner(audio, nueva);
    }
    return out;
}

Ubicacion _ubicar(std::span<const float> a, std::span<const float> b, int fs, sb::Banda banda) {
    const auto ta = sb::_suavizar_bordes(a, fs);
    auto tb = sb::_suavizar_bordes(b, fs);
    std::vector<double> ca(ta.begin(), ta.end());
    double m = 0.0;
    for (double x : ca) m += x;
    if (!ca.empty()) m /= static_cast<double>(ca.size());
    for (double& x : ca) x -= m;
    // The transform holds both signals end to end, so the circular correlation cannot wrap one lag
    // onto another. At 4000 Hz, a 120 s clip and a 720 s block need 3360000 points, and n becomes
    // 4194304.
    std::size_t n = 1;
    while (n < a.size() + b.size()) n <<= 1;
    const auto A = fft::directa(std::span<const double>(ca), n);
    auto R = fft::directa(std::span<const double>(tb), n);
    const double hz = static_cast<double>(fs) / static_cast<double>(n);
    for (std::size_t k = 0; k < R.size(); ++k) {
        const std::complex<double> x = R[k] * std::conj(A[k]);
        // Dividing by the 0.7 power leaves each bin its magnitude to the 0.3: a bin 1000 times
        // stronger weighs about 8 times more. The floor keeps an empty bin from dividing by zero.
        R[k] = x / std::pow(std::max(std::abs(x), 1e-12), 0.7);
        const double f = static_cast<double>(k) * hz;
        if (f < banda[0] || f > banda[1]) R[k] = 0.0;
    }
    const auto cc = fft::inversa(std::span<const std::complex<double>>(R), n);
    // Lags reach half the clip before the block, and further when the clip is the longer one: a clip that holds the
    // whole file starts that much before it.
    const std::size_t mitad = std::max(a.size() / 2, a.size() > b.size() ? a.size() - b.size() : 0);
    const std::size_t cola = static_cast<std::size_t>(
        std::max<std::int64_t>(1, static_cast<std::int64_t>(b.size()) - static_cast<std::int64_t>(mitad)));
    std::vector<double> v;
    v.reserve(mitad + cola);
    // Negative lags lie at the end of the circular result, so they are copied first. That puts lag
    // 0 at index `mitad`, which is what the lag below subtracts.
    for (std::size_t i = n - std::min(mitad, n); i < n; ++i) v.push_back(cc[i]);
    for (std::size_t i = 0; i < std::min(cola, n); ++i) v.push_back(cc[i]);
    const std::size_t i = static_cast<std::size_t>(std::max_element(v.begin(), v.end()) - v.begin());
    // Two widths are cut out around the peak: 5 ms for the noise estimate, and the peak separation
    // for the rival, so that the peak's own flank is not taken for a second place.
    const auto ex = static_cast<std::size_t>(0.005 * fs), sep = static_cast<std::size_t>(sb::SEPARACION_PICO_S * fs);
    const auto resto = sin_alrededor(v, i, ex), lejos = sin_alrededor(v, i, sep);
    const double ruido = desviacion(resto), pico = v[i];
    Ubicacion u;
    u.lag_s = (static_cast<double>(i) - static_cast<double>(mitad)) / fs;
    u.nitidez = ruido > 1e-12 ? pico / ruido : 0.0;
    u.rival = !lejos.empty() && pico > 1e-12 ? *std::max_element(lejos.begin(), lejos.end()) / pico : 0.0;
    return u;
}

std::vector<Ubicacion> lugares_en_archivo(std::span<const float> cam, const std::string& audio, double dur_audio,
                                          int fs) {
    // A long clip is searched by its middle. With 300 s, seconds 90 to 210 are used, and a match
    // 40 s into the block that starts at 600 puts second 0 of the clip at 600 + 40 - 90 = 550.
    double recorte = 0.0;
    if (static_cast<double>(cam.size()) > sb::MAX_BUSQUEDA_CLIP_S * fs) {
        recorte = (static_cast<double>(cam.size()) / fs - sb::MAX_BUSQUEDA_CLIP_S) / 2;
        const auto i0 = static_cast<std::size_t>(recorte * fs);
        const auto i1 = std::min(cam.size(), static_cast<std::size_t>((recorte + sb::MAX_BUSQUEDA_CLIP_S) * fs));
        cam = cam.subspan(i0, i1 - i0);
    }
    std::vector<Ubicacion> out;
    // The small minimum makes the loop read one block even when the duration is 0.
    const double hasta = std::max(dur_audio, 0.001);
    for (double ini = 0.0; ini < hasta; ini += BLOQUE_S) {
        // Each block reads on by the length of the clip, so a match that starts near its end is
        // still whole. Two neighbouring blocks can therefore report the same place.
        const auto bloque = sb::pcm(audio, ini, BLOQUE_S + static_cast<double>(cam.size()) / fs, fs);
        if (!bloque || bloque->size() < static_cast<std::size_t>(fs)) continue;
        Ubicacion u = _ubicar(cam, *bloque, fs);
        u.lag_s = ini + u.lag_s - recorte;
        out.push_back(u);
    }
    return out;
}

bool _unicos(std::span<const float> cam, std::span<const float> pro, double off, int fs) {
    const auto w = static_cast<std::int64_t>(sb::VENTANA_UNICA_S * fs);
    const std::int64_t m = fs / 2;
    const auto largo = static_cast<std::int64_t>(cam.size()), total = static_cast<std::int64_t>(pro.size());
    int n = 0, unicos = 0;
    for (std::int64_t k = 0; w > 0 && k + w <= largo; k += w) {
        // Each window is looked for with half a second to spare on both sides: at offset 10 s, the
        // 2 s window at second 4 of the clip is compared with seconds 13.5 to 16.5.
        const std::int64_t j = static_cast<std::int64_t>(std::nearbyint(off * fs)) + k - m;
        if (j < 0 || total - j < w + 2 * m) continue;
        const auto a = cam.subspan(static_cast<std::size_t>(k), static_cast<std::size_t>(w));
        // Windows outside the recording, near silence (about -70 dBFS) or without a sharp peak are
        // left out of `n`, so they count neither for nor against.
        if (rms(a) <= 3e-4) continue;
        const sb::PicoGcc g = sb::gcc_phat_unico(
            a, pro.subspan(static_cast<std::size_t>(j), static_cast<std::size_t>(w + 2 * m)), fs, 1.0);
        if (g.nitidez < sb::MIN_NITIDEZ) continue;
        ++n;
        if (g.rival <= sb::MAX_SEGUNDO_PICO) ++unicos;
    }
    // With 10 sharp windows, 8 must have a single peak; 4 sharp windows are too few even if all of
    // them do.
    return n >= sb::MIN_VENTANAS && unicos >= sb::MIN_ACUERDO_CLIP * n;
}

// All measuring happens in seconds of an excerpt that starts at `base`, so the candidate goes in
// as `h - base` and each result has `base` added back.
std::optional<double> confirmar(std::span<const float> cam, const std::string& audio, double h, double cuadro_s,
                                int fs) {
    const double m = sb::BUSQUEDA_CLIP_S + sb::BUSQUEDA_S + sb::HEREDADO_RADIO_S;
    const double base = std::max(0.0, h - m);
    const auto pro = sb::pcm(audio, base, static_cast<double>(cam.size()) / fs + 2 * m, fs);
    if (!pro) return std::nullopt;
    const auto corto = [&]() -> std::optional<double> {
        const auto p = sb::confirmar_corto(cam, *pro, h - base, fs);
        if (!p) return std::nullopt;
        return base + *p;
    };
    const auto L = static_cast<double>(cam.size());
    if (L < sb::MIN_CLIP_PROPIO_S * fs) return corto();
    // A clip that runs past the file's start or end (the file holds part of the clip, or the clip the whole file) is
    // measured and tested on the part the file holds; its windows outside the file have nothing to find.
    const double pedido = L / fs + 2 * m, leido = static_cast<double>(pro->size()) / fs;
    // Getting less than was asked for, by more than a sample, means the file ended there;
    // otherwise its end is beyond the excerpt and sets no limit.
    const double fin = leido < pedido - 1.0 / fs ? base + leido : HUGE_VAL;
    // The part of the clip that the file holds, in clip seconds. For a 90 s clip at h = -20 in a
    // 50 s file, a is 20 and b is min(90, 50 + 20) = 70.
    const double a = std::max(0.0, -h), b = std::min(L / fs, fin - h);
    if ((a > 0.0 || b < L / fs) && b - a >= sb::MIN_CLIP_PROPIO_S) {
        const auto c0 = static_cast<std::size_t>(std::llround(a * fs));
        const auto c1 = std::clamp(static_cast<std::size_t>(std::llround(b * fs)), c0, cam.size());
        const auto parte = cam.subspan(c0, c1 - c0);
        const Valor r = sb::medir_en_parte(cam, *pro, h - base, a, b, fs);
        const Valor pos = r.obtener("pos_s");
        if (r.obtener("ok") == Valor(true) && !r.obtener("tramos").verdad() && pos.es_numero() &&
            std::abs(base + pos.como_real() - h) <= sb::HEREDADO_RADIO_S) {
            // `pos_s` is where second 0 of the clip falls, while `parte` begins at `c0`, so the
            // peak tests need the position moved on by that much.
            const double en_parte = pos.como_real() + static_cast<double>(c0) / fs;
            if (sb::picos_unicos(parte, *pro, en_parte, fs) ||
                (static_cast<double>(parte.size()) > sb::ANCHO_CORTO_S * fs && _unicos(parte, *pro, en_parte, fs)))
                return base + pos.como_real();
        }
        // Once a long enough part has been measured, its verdict is final: neither the whole-clip
        // measurement nor the short rule is tried.
        return std::nullopt;
    }
    const Valor r = sb::medir_clip(cam, *pro, h - base, fs, cuadro_s);
    const Valor pos = r.obtener("pos_s");
    if (r.obtener("ok") == Valor(true) && !r.obtener("tramos").verdad() && pos.es_numero() &&
        std::abs(base + pos.como_real() - h) <= sb::HEREDADO_RADIO_S &&
        (sb::picos_unicos(cam, *pro, pos.como_real(), fs) ||
         (L > sb::ANCHO_CORTO_S * fs && _unicos(cam, *pro, pos.como_real(), fs))))
        return base + pos.como_real();
    // Clips long enough to be measured but no longer than ANCHO_CORTO_S get the short rule as a
    // second chance; for longer ones a failed measurement is a no.
    if (L <= sb::ANCHO_CORTO_S * fs) return corto();
    return std::nullopt;
}

// Works in two passes: a coarse search of the whole file at the low rate proposes places, then
// `confirmar` tests the best few at the full rate.
Valor buscar(const std::string& clip, const std::string& audio, double cuadro) {
    const double dur = _duracion(audio);
    const auto cam4 = sb::pcm(clip, 0.0, std::nullopt, SR_BUSQUEDA);
    if (!cam4 || !(dur > 0) || rms(*cam4) <= 3e-4)
        return Valor::mapa({{"ok", false}, {"motivo", "sin_audio"}, {"sugerida", Valor()}});
    std::vector<Ubicacion> candidatos;
    for (const Ubicacion& u : lugares_en_archivo(*cam4, audio, dur))
        if (u.nitidez >= sb::MIN_NITIDEZ && u.rival < MAX_SEG_CANDIDATO) candidatos.push_back(u);
    // The places with the weakest rival come first, so the limit drops the most ambiguous ones.
    // Equal rivals stay in file order.
    std::stable_sort(candidatos.begin(), candidatos.end(),
                     [](const Ubicacion& a, const Ubicacion& b) { return a.rival < b.rival; });
    if (candidatos.size() > static_cast<std::size_t>(MAX_CANDIDATOS)) candidatos.resize(MAX_CANDIDATOS);
    // The best unconfirmed place is kept as a suggestion and goes out with a failed answer, as a
    // start for aligning by hand.
    const Valor sugerida = candidatos.empty() ? Valor() : Valor(herramientas::redondear(candidatos[0].lag_s, 6));
    const auto cam = sb::pcm(clip, 0.0, std::nullopt, sb::FS);
    std::vector<double> confirmadas;
    for (const Ubicacion& c : candidatos) {
        if (!cam) break;
        // After a confirmation, only candidates with a clear peak can still show that the clip has
        // a second place.
        if (!confirmadas.empty() && c.rival > MAX_RIVAL) continue;
        // Overlapping blocks may propose one place twice; counted as two, it would turn a good
        // answer into "varios_lugares".
        if (std::any_of(confirmadas.begin(), confirmadas.end(),
                        [&](double q) { return std::abs(c.lag_s - q) <= sb::HEREDADO_RADIO_S; }))
            continue;
        if (const auto p = confirmar(*cam, audio, c.lag_s, cuadro)) confirmadas.push_back(*p);
    }
    // Only a single confirmed place is an answer. With two or more, the choice is left to the
    // user.
    if (confirmadas.size() == 1) return Valor::mapa({{"ok", true}, {"pos_s", herramientas::redondear(confirmadas[0], 6)}});
    return Valor::mapa({{"ok", false},
                        {"motivo", confirmadas.empty() ? "no_esta" : "varios_lugares"},
                        {"sugerida", sugerida}});
}

Valor _envolvente(std::span<const float> a, int fs) {
    Valor out = Valor::lista();
    // At 8000 Hz each point covers 80 samples, and a shorter remainder at the end is dropped. A
    // rate below 100 gives k = 0 and an empty curve.
    const std::size_t k = static_cast<std::size_t>(fs / SR_ONDA);
    const std::size_t n = k ? a.size() / k : 0;
    for (std::size_t i = 0; i < n; ++i) {
        double s = 0.0;
        for (std::size_t j = i * k; j < (i + 1) * k; ++j) s += static_cast<double>(a[j]) * a[j];
        // The floor keeps digital silence away from the logarithm of 0; it is -120 dB, which the
        // clamp below turns into 0.
        const double nivel = 20.0 * std::log10(std::max(std::sqrt(s / static_cast<double>(k)), 0.000001));
        // An RMS of 0.1 is -20 dB and becomes 67.
        const double v = std::nearbyint((nivel + 60.0) / 60.0 * 100.0);
        out.agregar(static_cast<std::int64_t>(std::clamp(v, 0.0, 100.0)));
    }
    return out;
}

Valor ondas(const std::string& clip, const std::string& audio, double pos_s, int fs) {
    const auto cam = sb::pcm(clip, 0.0, std::nullopt, fs);
    const double dur = cam ? static_cast<double>(cam->size()) / fs : 0.0;
    const double desde = std::max(0.0, pos_s - MARGEN_ONDA_S);
    // For a 20 s clip at 100 s, reading starts at 70 and lasts 30 + 20 + 30 = 80 s. A position far
    // before the file can make the length negative, and then the audio curve stays empty.
    const double largo = (pos_s - desde) + dur + MARGEN_ONDA_S;
    std::optional<std::vector<float>> pro;
    if (largo > 0) pro = sb::pcm(audio, desde, largo, fs);
    return Valor::mapa({{"sr", SR_ONDA},
                        {"desde_s", herramientas::redondear(desde, 3)},
                        {"cam", cam ? _envolvente(*cam, fs) : Valor::lista()},
                        {"audio", pro ? _envolvente(*pro, fs) : Valor::lista()}});
}

}  // namespace vion::enlaces
