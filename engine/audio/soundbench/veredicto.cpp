// The verdicts of the frame-accurate sync: one recorder against one camera clip (a line through many windows), the
// join of every camera's verdict, and the two second opinions of a recorder that only one camera covers.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "audio/soundbench.h"
#include "audio/soundbench/interno.h"
#include "audio/soundbench/numeros.h"
#include "layers/fft.h"

namespace vion::soundbench {

using herramientas::Valor;
using numeros::fijo;

namespace {

std::string unir(const std::vector<std::string>& fallas) {
    std::string t;
    for (const auto& f : fallas) t += (t.empty() ? "" : "; ") + f;
    return t;
}

Valor sin_medir(std::size_t ventanas, const std::string& motivo) {
    return Valor::mapa({{"estado", "sin_medir"},
                        {"desfase_s", Valor()},
                        {"deriva_ppm", Valor()},
                        {"residuo_s", Valor()},
                        {"ventanas", static_cast<std::int64_t>(ventanas)},
                        {"inliers", 0},
                        {"dispersion_s", Valor()},
                        {"motivo", motivo}});
}

Valor opcional(const std::optional<double>& x) { return x ? Valor(*x) : Valor(); }

std::int64_t cuenta(const std::vector<bool>& v) { return std::count(v.begin(), v.end(), true); }

// The later-peak rule serves a far camera whose windows hear the loudspeakers loudest, most of them. Where only a
// few windows took a later peak, those picks are more likely the voice's own periodicity (a peak a pitch period
// after the true one) than another path, and the line's tolerance of a frame would keep them and tilt it: there
// the windows' highest peaks are taken instead, when their line closes at least as tightly.
Valor con_picos_altos(const Serie& s, Valor r) {
    std::size_t tarde = 0;
    for (std::size_t i = 0; i < s.retardos.size() && i < s.altos.size(); ++i)
        if (std::abs(s.retardos[i] - s.altos[i]) > MIN_TARDIO_S / 2) ++tarde;
    if (tarde == 0 || 2 * tarde >= s.retardos.size() || s.altos.size() != s.retardos.size()) return r;
    Serie altos = s;
    altos.retardos = s.altos;
    Valor otra = veredicto_de_serie(altos);
    if (otra.obtener("estado") != Valor("fino")) return r;
    const auto residuo = [](const Valor& v) { return v.obtener("residuo_s").numero_o(HUGE_VAL); };
    if (r.obtener("estado") == Valor("fino") && residuo(r) < residuo(otra)) return r;
    return otra;
}

// How much the clear windows of a reading spread in time (the sum of their squared distances from their mean time,
// s²): what its line's slope weighs when lines of several cameras give one drift.
double dispersion_en_tiempo(const Serie& s) {
    std::vector<double> tt;
    for (std::size_t i = 0; i < s.tiempos.size() && i < s.nitideces.size(); ++i)
        if (s.nitideces[i] >= MIN_NITIDEZ) tt.push_back(s.tiempos[i]);
    if (tt.size() < 2) return 0.0;
    double media = 0.0, sxx = 0.0;
    for (double t : tt) media += t / static_cast<double>(tt.size());
    for (double t : tt) sxx += (t - media) * (t - media);
    return sxx;
}

}  // namespace

std::optional<double> pendiente_de_serie(const Serie& s) {
    std::vector<double> tt, dd;
    for (std::size_t i = 0; i < s.tiempos.size() && i < s.nitideces.size(); ++i)
        if (s.nitideces[i] >= MIN_NITIDEZ) {
            tt.push_back(s.tiempos[i] + s.ventana_s / 2.0);
            dd.push_back(s.retardos[i]);
        }
    const auto r = recta_robusta(tt, dd);
    if (!r) return std::nullopt;
    return r->deriva;
}

bool pendiente_sostenida(std::span<const double> t, std::span<const double> d, const Recta& r) {
    double st = 0.0, k = 0.0;
    for (std::size_t i = 0; i < t.size(); ++i)
        if (r.inliers[i]) st += t[i], ++k;
    if (k < 3) return false;
    const double mt = st / k;
    double sxx = 0.0, see = 0.0;
    for (std::size_t i = 0; i < t.size(); ++i)
        if (r.inliers[i]) {
            const double e = d[i] - (r.desfase + r.deriva * t[i]);
            sxx += (t[i] - mt) * (t[i] - mt);
            see += e * e;
        }
    if (!(sxx > 0.0)) return false;
    // The windows' own scatter about the line, never taken below what one window can tell apart.
    const double sigma = std::max(std::sqrt(see / (k - 2)), MIN_RESOLUCION_VENTANA_S);
    const double error = sigma / std::sqrt(sxx);
    return std::abs(r.deriva) > MIN_SIGNIFICANCIA_DERIVA * error;
}

Recta recta_plana(std::span<const double> t, std::span<const double> d, const Recta& r) {
    std::vector<double> ds;
    for (std::size_t i = 0; i < t.size(); ++i)
        if (r.inliers[i]) ds.push_back(d[i]);
    if (ds.empty()) ds.assign(d.begin(), d.end());
    Recta out;
    out.deriva = 0.0;
    out.desfase = numeros::mediana(ds);
    out.inliers.resize(t.size());
    double s2 = 0.0, k = 0.0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const double e = d[i] - out.desfase;
        out.inliers[i] = std::abs(e) <= CUADRO_S;
        if (out.inliers[i]) s2 += e * e, ++k;
    }
    if (k > 0) out.residuo_rms = std::sqrt(s2 / k);
    return out;
}

Valor sincronizar(std::span<const float> cam, std::span<const float> pro, double off0, int fs) {
    if (!std::isfinite(off0)) throw std::invalid_argument("sincronizar: off0 no es un número");
    return veredicto_de_par(cam, pro, off0, fs, false);
}

Valor sincronizar_camaras(std::span<const float> a, std::span<const float> b, double off0, int fs) {
    Valor r = sincronizar(a, b, off0, fs);
    const Valor residuo = r.obtener("residuo_s");
    if (r.obtener("confirmable") == Valor(true) && residuo.es_numero() && residuo.como_real() <= MAX_RESIDUO_CAMARAS_S) {
        r.poner("estado", "fino");
        r.poner("motivo", "");
        r.poner("confirmable", false);
    }
    return r;
}

Valor veredicto_de_par(std::span<const float> cam, std::span<const float> pro, double off0, int fs, bool tardio,
                       double ventana_s, double paso_s, double* leida_a, double* sxx_a) {
    const auto veredicto = [tardio](const Serie& s) {
        return tardio ? con_picos_altos(s, veredicto_de_serie(s)) : veredicto_de_serie(s);
    };
    const Serie s = medir_retardos(cam, pro, off0, fs, ventana_s, paso_s, tardio);
    Valor r = veredicto(s);
    // The drifts to measure again at: the verdict's own, and that of the windows' highest peaks. A drift smears a
    // long window's peak over drift x window, and the later-peak rule can then take a pitch period after the
    // true peak for the direct sound in a few windows, which hides the drift the highest peaks still show.
    std::vector<double> derivas;
    // A line that closes: a fine one, or one that closes at a drift no recorder's clock should have (its figure is
    // what the user is told).
    const auto cierra = [](const Valor& v) {
        return v.obtener("estado") == Valor("fino") || v.obtener(CLAVE_RELOJ_DESVIADO).verdad();
    };
    const auto deriva_de = [&cierra](const Valor& v) -> std::optional<double> {
        if (!cierra(v) || !v.obtener("deriva_ppm").es_numero()) return std::nullopt;
        return v["deriva_ppm"].como_real() * 1e-6;
    };
    const auto agregar = [&](std::optional<double> d) {
        if (!d || std::abs(*d) * 1000000.0 > MAX_DERIVA_LEIDA_PPM) return;
        for (double x : derivas)
            if (std::abs(*d - x) * s.ventana_s * fs <= 1.0) return;
        derivas.push_back(*d);
    };
    agregar(deriva_de(r));
    // A short take's windows may not show their slope until each is read on the recorder's clock: the line's own
    // slope is tried as well, kept or not.
    agregar(pendiente_de_serie(s));
    if (tardio && s.altos.size() == s.retardos.size()) {
        Serie altos = s;
        altos.retardos = s.altos;
        agregar(pendiente_de_serie(altos));
    }
    const auto residuo = [](const Valor& v) { return v.obtener("residuo_s").numero_o(HUGE_VAL); };
    Valor mejor = r;
    bool estirada = false;
    double leida = 0.0;  // the drift the best reading was stretched by
    double sxx = dispersion_en_tiempo(s);  // the best reading's windows' spread in time
    for (double deriva : derivas) {
        if (!(std::abs(deriva) * s.ventana_s * fs > 1.0)) continue;
        const Serie leida_asi = medir_retardos(cam, pro, off0, fs, ventana_s, paso_s, tardio, deriva);
        Valor otra = veredicto(leida_asi);
        // A second reading stands only when it closes too; the first, which did, is never lost for it, nor a fine
        // one for one past the drift a recorder may have.
        if (!cierra(otra)) continue;
        if (mejor.obtener("estado") == Valor("fino") && otra.obtener("estado") != Valor("fino")) continue;
        if (!estirada || residuo(otra) < residuo(mejor) ||
            (otra.obtener("estado") == Valor("fino") && mejor.obtener("estado") != Valor("fino")))
            mejor = otra, leida = deriva, sxx = dispersion_en_tiempo(leida_asi);
        estirada = true;
    }
    // Stretched by a drift short of the true one, each window still holds part of it, and the line through them
    // falls short again (a lavalier 80 ppm off read as 56, then 72, then 78): it is read again at its own drift
    // until that holds still, each time closer by most of the gap, for as long as the line closes tighter.
    for (int k = 0; estirada && k < MAX_RELECTURAS_DERIVA; ++k) {
        const auto deriva = deriva_de(mejor);
        if (!deriva || std::abs(*deriva) * 1000000.0 > MAX_DERIVA_LEIDA_PPM ||
            std::abs(*deriva - leida) <= MIN_CAMBIO_DERIVA)
            break;
        const Serie leida_asi = medir_retardos(cam, pro, off0, fs, ventana_s, paso_s, tardio, *deriva);
        Valor otra = veredicto(leida_asi);
        if (otra.obtener("estado") != mejor.obtener("estado") || !cierra(otra) || residuo(otra) > residuo(mejor)) break;
        mejor = otra, leida = *deriva, sxx = dispersion_en_tiempo(leida_asi);
    }
    if (leida_a) *leida_a = leida;
    if (sxx_a) *sxx_a = sxx;
    return mejor;
}

Valor veredicto_de_grabadora(std::span<const float> cam, std::span<const float> pro, double off0, int fs) {
    double leida = 0.0, sxx = 0.0;
    Valor r = veredicto_de_par(cam, pro, off0, fs, true, VENTANA_S, PASO_S, &leida, &sxx);
    if (r.obtener("estado") == Valor("fino")) {
        // The clip's own measurement reads the same windows at this drift; the recording's drift weighs its slope
        // by their spread.
        r.poner(CLAVE_LEIDA, leida);
        r.poner(CLAVE_DISPERSION_T, herramientas::redondear(sxx, 3));
        return r;
    }
    const double span = static_cast<double>(cam.size()) / fs, pro_len = static_cast<double>(pro.size()) / fs;
    const double comun = std::min(span, pro_len - off0) - std::max(0.0, -off0);
    const auto margen = static_cast<std::int64_t>(std::llround(BUSQUEDA_S * fs));
    const std::vector<float> rodeada =
        con_ceros(pro, -margen, static_cast<std::int64_t>(pro.size()) + margen);
    const double o = off0 + static_cast<double>(margen) / fs;
    for (double v : {10.0, 7.0, 5.0, 3.0, VENTANA_VOZ_MINIMA_S}) {
        // Room for MIN_VENTANAS windows of v at half overlap.
        if (comun < v * (1.0 + (MIN_VENTANAS - 1) / 2.0)) continue;
        const double paso = std::max(v / 2.0, (comun - v) / (MAX_VENTANAS_VOZ - 1));
        Valor otra = veredicto_de_par(cam, rodeada, o, fs, true, v, paso);
        if (otra.obtener("estado") == Valor("fino")) return otra;
    }
    // Short windows find chance peaks where there is no common sound: a reading that did not close says nothing
    // the first did not. Long windows that hold two talkers fit a line a few milliseconds off both (confirmable, as
    // a far room's scatter is): shorter ones tell the talkers apart, and the first reading that closes stands.
    return r;
}

Valor veredicto_de_serie(const Serie& serie) {
    // A lavalier hears the other speaker through the room, a few milliseconds further: those windows follow a line of
    // their own beside its voice's, and one line through both would fit neither.
    const auto [s, otra_voz] = sin_otras_voces(serie);
    const std::size_t n = s.tiempos.size();
    if (n < static_cast<std::size_t>(MIN_VENTANAS))
        return sin_medir(n, "sólo " + std::to_string(n) + " ventanas con voz, hacen falta " +
                                std::to_string(MIN_VENTANAS));
    std::vector<double> tt, dd;
    // A window's delay is where its sound lines up, which on a drifting clock is the delay at its middle: the line
    // runs through the middles, so that its value at camera second 0 is not off by the drift over half a window.
    for (std::size_t i = 0; i < n; ++i)
        if (s.nitideces[i] >= MIN_NITIDEZ) {
            tt.push_back(s.tiempos[i] + s.ventana_s / 2.0);
            dd.push_back(s.retardos[i]);
        }
    if (tt.empty())
        return sin_medir(n, SIN_PICO_COMUN);
    auto recta = recta_robusta(tt, dd);
    if (!recta) return sin_medir(n, "no se pudo ajustar una recta");
    // A slope past a crystal's that the windows' own scatter cannot hold up (a short take, a few voiced windows) is
    // no drift: the take is read at its level rather than rejected for a drift no recorder has.
    if (std::abs(recta->deriva) * 1000000.0 > MAX_DERIVA_PPM && !pendiente_sostenida(tt, dd, *recta)) {
        // A few clear windows past the voice (chance peaks in room tone) tilt the median of the pairs' slopes far
        // past a crystal's while the voiced ones still lie on one line: the line most windows follow at a crystal's
        // slope stands where their own scatter holds its slope up (four windows over 5 s of voice show 40 ppm).
        const auto de_reloj = recta_de_reloj(tt, dd);
        if (de_reloj && pendiente_sostenida(tt, dd, *de_reloj))
            recta = de_reloj;
        else
            recta = recta_plana(tt, dd, de_reloj ? *de_reloj : *recta);
    }
    const double a = recta->desfase, pend = recta->deriva;
    const std::optional<double> residuo = recta->residuo_rms;

    std::vector<double> dev(tt.size());
    for (std::size_t i = 0; i < tt.size(); ++i) dev[i] = dd[i] - (a + pend * tt[i]);
    const double centro = numeros::mediana(dev);
    for (double& x : dev) x = std::abs(x - centro);
    const double dispersion = 1.4826 * numeros::mediana(dev);
    const auto de = static_cast<std::int64_t>(tt.size());
    const std::int64_t inliers = cuenta(recta->inliers);

    Valor out = Valor::mapa({{"desfase_s", a},
                             {"deriva_ppm", pend * 1000000.0},
                             {"residuo_s", opcional(residuo)},
                             {"ventanas", static_cast<std::int64_t>(n)},
                             {"inliers", inliers},
                             {"de", de},
                             {"dispersion_s", dispersion}});
    if (de >= MIN_VENTANAS_SOLO) {
        const auto [menor, mayor] = std::minmax_element(tt.begin(), tt.end());
        const double tm = (*menor + *mayor) / 2.0;
        const double corte = numeros::mediana(tt);
        std::vector<double> t1, d1, t2, d2;
        for (std::size_t i = 0; i < tt.size(); ++i) {
            auto& t = tt[i] <= corte ? t1 : t2;
            auto& d = tt[i] <= corte ? d1 : d2;
            t.push_back(tt[i]);
            d.push_back(dd[i]);
        }
        const auto r1 = recta_robusta(t1, d1);
        const auto r2 = recta_robusta(t2, d2);
        out.poner("t_medio_s", tm);
        const auto cierra = [](const std::optional<Recta>& r, std::size_t k) {
            return r && static_cast<double>(cuenta(r->inliers)) >= MIN_FRACCION_IN_SOLO * static_cast<double>(k);
        };
        if (cierra(r1, t1.size()) && cierra(r2, t2.size()))
            out.poner("dif_mitades_s", (r1->desfase + r1->deriva * tm) - (r2->desfase + r2->deriva * tm));
        else
            out.poner("dif_mitades_s", Valor());
    }

    if (const auto nivel = nivel_de_ventanas(s)) out.poner("nivel_ventanas_db", herramientas::redondear(*nivel, 1));
    if (otra_voz > 0) {
        // The windows of its own voice, from the first window's start to the last one's end, in camera seconds.
        double desde = HUGE_VAL, hasta = -HUGE_VAL;
        for (std::size_t i = 0; i < tt.size(); ++i)
            if (recta->inliers[i]) desde = std::min(desde, tt[i]), hasta = std::max(hasta, tt[i]);
        out.poner("otra_voz", static_cast<std::int64_t>(otra_voz));
        if (desde <= hasta)
            out.poner("voz_propia_s", Valor::lista({herramientas::redondear(desde - s.ventana_s / 2.0, 3),
                                                    herramientas::redondear(hasta + s.ventana_s / 2.0, 3)}));
    }

    std::vector<std::string> fallas;
    if (de < MIN_VENTANAS)
        fallas.push_back("sólo " + std::to_string(de) + " ventanas con pico claro, hacen falta " +
                         std::to_string(MIN_VENTANAS));
    if (static_cast<double>(inliers) < MIN_FRACCION_IN * static_cast<double>(de))
        fallas.push_back("sólo " + std::to_string(inliers) + " de " + std::to_string(de) + " ventanas caen en la recta");
    if (!residuo || *residuo > MAX_RESIDUO_S)
        fallas.push_back("residuo " + fijo(residuo.value_or(0.0) * 1000.0, 1) + " ms, el máximo es " +
                         fijo(MAX_RESIDUO_S * 1000.0, 0));
    if (dispersion > MAX_DISPERSION_S) fallas.push_back("los retardos se dispersan " + fijo(dispersion, 3) + " s");
    // Past a crystal's the slope stands only as the windows' own scatter holds it up (above), and only as far as a
    // clock may be off; past that, a line that closes says the recorder's clock or sample rate is wrong.
    const bool desviado = std::abs(pend) * 1000000.0 > MAX_DERIVA_SONIDO_PPM;
    if (desviado) fallas.push_back(motivo_reloj_desviado(pend * 1000000.0));
    if (desviado && fallas.size() == 1) out.poner(CLAVE_RELOJ_DESVIADO, true);
    out.poner("estado", fallas.empty() ? "fino" : "aproximado");
    out.poner("motivo", unir(fallas));
    out.poner("confirmable",
              fallas.size() == 1 && residuo && *residuo > MAX_RESIDUO_S && *residuo <= MAX_RESIDUO_CONFIRMABLE_S);
    return out;
}

std::optional<double> error_de_metadatos(std::span<const float> a, double t0_a, std::span<const float> b, double t0_b,
                                         int fs) {
    const double m = MARGEN_CRUCE_S;
    const double da = static_cast<double>(a.size()) / fs, db = static_cast<double>(b.size()) / fs;
    // The common span in a's seconds, kept a margin inside both clips.
    double s0 = std::max(0.0, t0_b - t0_a) + m, s1 = std::min(da, t0_b + db - t0_a) - m;
    if (s1 - s0 > MAX_TOMA_S) {
        s0 = (s0 + s1 - MAX_TOMA_S) / 2;
        s1 = s0 + MAX_TOMA_S;
    }
    if (s1 - s0 < MIN_CLIP_PROPIO_S) return std::nullopt;
    const auto i0 = static_cast<std::size_t>(s0 * fs), i1 = std::min(a.size(), static_cast<std::size_t>(s1 * fs));
    const double u0 = s0 + t0_a - t0_b - m;  // where a's span starts in b by the metadata, less the margin
    if (u0 < 0) return std::nullopt;
    const auto j0 = static_cast<std::size_t>(u0 * fs);
    const std::size_t j1 = std::min(b.size(), j0 + (i1 - i0) + static_cast<std::size_t>(2 * m * fs));
    if (j0 >= j1 || i0 >= i1) return std::nullopt;
    const auto [tau, nitidez] = gcc_phat(a.subspan(i0, i1 - i0), b.subspan(j0, j1 - j0), fs, 2 * m);
    if (nitidez < MIN_NITIDEZ_TOMA) return std::nullopt;
    // a's second s0 sounds at b's second u0 + tau: by the sound b starts t0_b - t0_a + m - tau after a.
    return tau - m;
}

void contradichas(std::vector<MedidaCamara>& mediciones) {
    const auto cerrada = [](const Valor& r) {
        return (r.obtener("estado") == Valor("fino") || r.obtener("confirmable") == Valor(true)) &&
               r.obtener("deriva_ppm").es_numero();
    };
    const auto residuo = [](const Valor& r) { return r.obtener("residuo_s").numero_o(HUGE_VAL); };
    for (std::size_t i = 0; i < mediciones.size(); ++i)
        for (std::size_t j = i + 1; j < mediciones.size(); ++j) {
            MedidaCamara& a = mediciones[i];
            MedidaCamara& b = mediciones[j];
            if (!cerrada(a.r) || !cerrada(b.r)) continue;
            const double da = a.r["deriva_ppm"].como_real(), db = b.r["deriva_ppm"].como_real();
            if (std::abs(da - db) <= MAX_DESACUERDO_DERIVA_PPM) continue;
            MedidaCamara& peor = residuo(b.r) > residuo(a.r) ? b : a;
            const MedidaCamara& otra = &peor == &a ? b : a;
            const std::string texto = "la recta con " + otra.camara + " da una deriva de " +
                                      fijo(otra.r["deriva_ppm"].como_real(), 1, true) + " ppm, ésta " +
                                      fijo(peor.r["deriva_ppm"].como_real(), 1, true) + " ppm";
            const std::string antes = peor.r.obtener("motivo").texto_o("");
            peor.r.poner("estado", "aproximado");
            peor.r.poner("motivo", antes.empty() ? texto : antes + "; " + texto);
            peor.r.poner("confirmable", false);
        }
}

Valor consolidar(const std::vector<MedidaCamara>& mediciones, double cuadro_s, const std::optional<Cruce>& cruce) {
    std::vector<const MedidaCamara*> buenas;
    for (const auto& m : mediciones)
        if (m.r.obtener("estado") == Valor("fino") && m.e) buenas.push_back(&m);
    if (cruce && buenas.size() == 2) {
        const MedidaCamara* ma = buenas[0]->camara == cruce->a ? buenas[0] : buenas[1];
        const MedidaCamara* mb = ma == buenas[0] ? buenas[1] : buenas[0];
        if (ma->camara == cruce->a && mb->camara == cruce->b) {
            if (cruce->error_s) {
                // Each camera's start of the recording differs by its clip's metadata error; the sound removes it.
                const double dif = std::abs((*mb->e - *ma->e) - *cruce->error_s);
                const MedidaCamara* mejor =
                    mb->r.obtener("de").numero_o(0.0) > ma->r.obtener("de").numero_o(0.0) ? mb : ma;
                Valor camaras = Valor::lista({ma->camara, mb->camara});
                if (dif <= cuadro_s)
                    return Valor::mapa({{"estado", "fino"},
                                        {"epoch", *mejor->e},
                                        {"camaras", camaras},
                                        {"desacuerdo_s", dif},
                                        {"motivo", ""},
                                        {"cruce", "sonido"}});
                return Valor::mapa({{"estado", "aproximado"},
                                    {"epoch", *mejor->e},
                                    {"camaras", camaras},
                                    {"desacuerdo_s", dif},
                                    {"motivo", "las cámaras no coinciden por su sonido común: " + fijo(dif * 1000.0, 0) +
                                                   " ms (" + fijo(dif / cuadro_s, 1) + " cuadros) entre " + ma->camara +
                                                   " y " + mb->camara},
                                    {"cruce", "sonido"}});
            }
            // No sound in common: the metadata's own agreement still counts; failing it, there is no cross-check,
            // so each line stands as a single camera's would.
            Valor por_metadatos = consolidar(mediciones, cuadro_s);
            if (por_metadatos.obtener("estado") == Valor("fino")) return por_metadatos;
            std::vector<MedidaCamara> solas;
            Valor mejor;
            for (const MedidaCamara* m : {ma, mb}) {
                Valor v = consolidar(std::vector<MedidaCamara>{*m}, cuadro_s);
                if (v.obtener("estado") == Valor("fino") && v.obtener("modo").texto_o("").empty()) solas.push_back(*m);
                if (mejor.es_nulo()) mejor = v;
            }
            Valor v;
            if (solas.empty()) {
                v = mejor;
                v.poner("motivo", "las cámaras no comparten sonido para cruzarse; " + mejor.obtener("motivo").texto_o(""));
            } else {
                const MedidaCamara* top = &solas[0];
                Valor camaras = Valor::lista();
                for (const auto& m : solas) {
                    camaras.agregar(m.camara);
                    if (m.r.obtener("de").numero_o(0.0) > top->r.obtener("de").numero_o(0.0)) top = &m;
                }
                v = Valor::mapa({{"estado", "fino"}, {"epoch", *top->e}, {"camaras", camaras}, {"desacuerdo_s", Valor()},
                                 {"motivo", ""}});
            }
            v.poner("cruce", "sin_sonido_comun");
            return v;
        }
    }
    const auto todas = [&] {
        Valor l = Valor::lista();
        for (const auto& m : mediciones) l.agregar(m.camara);
        return l;
    };
    if (buenas.empty()) {
        const MedidaCamara* peor = nullptr;
        for (const auto& m : mediciones)
            if (!peor || m.r.obtener("inliers").numero_o(0.0) > peor->r.obtener("inliers").numero_o(0.0)) peor = &m;
        bool casi = false;
        if (peor && peor->r.obtener("desfase_s").es_numero() && peor->r.obtener("inliers").numero_o(0.0) >= 3) {
            // A missing or zero dispersion counts as 9 s.
            const Valor disp = peor->r.obtener("dispersion_s");
            const double d = disp.es_numero() && disp.como_real() != 0.0 ? disp.como_real() : 9.0;
            casi = d <= 10 * MAX_DISPERSION_S;
        }
        return Valor::mapa({{"estado", casi ? "aproximado" : "sin_anclar"},
                            {"epoch", casi && peor->e ? Valor(*peor->e) : Valor()},
                            {"camaras", todas()},
                            {"desacuerdo_s", Valor()},
                            {"motivo", "ninguna cámara cerró la recta"}});
    }
    Valor camaras = Valor::lista();
    for (const auto* m : buenas) camaras.agregar(m->camara);
    if (buenas.size() >= 2) {
        std::vector<const MedidaCamara*> orden = buenas;
        std::stable_sort(orden.begin(), orden.end(), [](const auto* x, const auto* y) { return *x->e < *y->e; });
        const double dif = *orden.back()->e - *orden.front()->e;
        if (dif <= cuadro_s) {
            double s = 0.0;
            for (const auto* m : buenas) s += *m->e;
            return Valor::mapa({{"estado", "fino"},
                                {"epoch", s / static_cast<double>(buenas.size())},
                                {"camaras", camaras},
                                {"desacuerdo_s", dif},
                                {"motivo", ""}});
        }
        return Valor::mapa({{"estado", "aproximado"},
                            {"epoch", *orden.front()->e},
                            {"camaras", camaras},
                            {"desacuerdo_s", dif},
                            {"motivo", "las cámaras no coinciden: " + fijo(dif * 1000.0, 0) + " ms (" +
                                           fijo(dif / cuadro_s, 1) + " cuadros) entre " + orden.front()->camara +
                                           " y " + orden.back()->camara}});
    }
    const Valor& r = buenas[0]->r;
    const double e = *buenas[0]->e;
    const double de = r.obtener("de").numero_o(0.0);
    const Valor res = r.obtener("residuo_s");
    // A missing or zero residual counts as 1 s: it never passes.
    const double residuo = res.es_numero() && res.como_real() != 0.0 ? res.como_real() : 1.0;
    Valor fino = Valor::mapa(
        {{"estado", "fino"}, {"epoch", e}, {"camaras", camaras}, {"desacuerdo_s", Valor()}, {"motivo", ""}});
    if (de >= MIN_VENTANAS_SOLO && residuo <= MAX_RESIDUO_SOLO_S) return fino;
    const Valor conf = r.obtener("confirmacion").es_mapa() ? r.obtener("confirmacion") : Valor::mapa();
    if (conf.obtener("ok") == Valor(true)) {
        const Valor ent = conf.obtener("entrevista", true);
        fino.poner("modo", ent.verdad() ? "entrevista" : "confirmado");
        return fino;
    }
    std::string motivo;
    if (!conf.vacio())
        motivo = conf.obtener("motivo").texto_o("");
    else if (de >= MIN_VENTANAS_SOLO)
        motivo = "una sola cámara: residuo " + fijo(res.numero_o(0.0) * 1000.0, 1) +
                 " ms, sin otra con qué cruzar el máximo es " + fijo(MAX_RESIDUO_SOLO_S * 1000.0, 0);
    else
        motivo = "una sola cámara con " + std::to_string(r.obtener("de").entero_o(0)) +
                 " ventanas: sin otra con qué cruzar hacen falta " + std::to_string(MIN_VENTANAS_SOLO);
    return Valor::mapa({{"estado", "aproximado"},
                        {"epoch", e},
                        {"camaras", camaras},
                        {"desacuerdo_s", Valor()},
                        {"motivo", motivo}});
}

Valor confirmar_una_camara(std::span<const float> cam, std::span<const float> pro, double off0, const Valor& r,
                           int fs) {
    if (!std::isfinite(off0)) throw std::invalid_argument("confirmar_una_camara: off0 no es un número");
    const double m = MARGEN_TOMA_S;
    const double d = r.obtener("desfase_s").numero_o(0.0);
    const double p = r.obtener("deriva_ppm").numero_o(0.0) / 1000000.0;
    double s0 = std::max(0.0, m - off0 - d);
    double s1 = std::min(static_cast<double>(cam.size()) / fs, static_cast<double>(pro.size()) / fs - off0 - d - m);
    // Where the line rests on the recorder's own voice alone, the take is that voice's: another talker the recorder
    // heard through the room would put the whole take's peak between the two.
    if (const Valor v = r.obtener("voz_propia_s"); v.es_lista() && v.tamano() == 2 && v[0].es_numero() && v[1].es_numero())
        s0 = std::max(s0, v[0].como_real()), s1 = std::min(s1, v[1].como_real());
    if (s1 - s0 > MAX_TOMA_S) {
        s0 = (s0 + s1 - MAX_TOMA_S) / 2;
        s1 = s0 + MAX_TOMA_S;
    }
    if (s1 - s0 < MIN_TOMA_S)
        return Valor::mapa({{"ok", false},
                            {"motivo", "la toma común dura " + fijo(std::max(0.0, s1 - s0), 0) + " s, hacen falta " +
                                           fijo(MIN_TOMA_S, 0)}});
    const auto i0 = static_cast<std::size_t>(static_cast<std::int64_t>(s0 * fs));
    const auto i1 = std::min(cam.size(), static_cast<std::size_t>(static_cast<std::int64_t>(s1 * fs)));
    std::span<const float> a = cam.subspan(std::min(i0, i1), i1 - std::min(i0, i1));
    // The take is read on the recorder's clock, stretched by the line's drift: a crystal's 80 ppm over a minute
    // and a quarter is 6 ms, which spread over the take flattens its one peak and shifts the voice's envelope.
    // Stretched, its sound lines up at a single lag: where the line puts the take's first second.
    std::vector<float> estirada;
    if (std::abs(p) * static_cast<double>(a.size()) > 1.0) {
        estirada = estirar(a, p);
        a = estirada;
    }
    const auto j0 = static_cast<std::size_t>(std::max<std::int64_t>(0, static_cast<std::int64_t>((off0 + d + s0 - m) * fs)));
    const std::size_t j1 = std::min(pro.size(), j0 + a.size() + static_cast<std::size_t>(static_cast<std::int64_t>(2 * m * fs)));
    const auto b = pro.subspan(std::min(j0, j1), j1 - std::min(j0, j1));
    const double esperado = m + p * (estirada.empty() ? (s0 + s1) / 2 : s0);
    // The whole take's transforms (of 2^23 values for three minutes) spread their rows over the correlations' threads.
    const fft::HilosLargos hilos(hilos_de_correlacion());
    const auto [tau_g, nit] = gcc_phat(a, b, fs, 2 * m);
    const double tau_e = retardo_por_envolvente(a, b, fs, 2 * m);
    Valor out = Valor::mapa({{"nitidez", herramientas::redondear(nit, 1)},
                             {"dif_recta_s", herramientas::redondear(tau_g - esperado, 6)},
                             {"dif_metodos_s", herramientas::redondear(tau_e - tau_g, 6)},
                             {"toma_s", herramientas::redondear(s1 - s0, 1)}});
    std::vector<std::string> fallas;
    const double linea = std::abs(tau_g - esperado), metodos = std::abs(tau_e - tau_g);
    // Reverberation smears a far camera's voice envelope late, never early: up to TOL_ENV_REVERB_S behind the
    // direct sound the envelope still agrees (a hall of 1.6 s put it 45 ms late at the right place).
    const bool envolvente = tau_e - tau_g <= MAX_DIF_METODOS_S && tau_e - tau_g >= -TOL_ENV_REVERB_S;
    // In such a hall the direct sound is far under the reverberation and the whole take's peak stays below
    // MIN_NITIDEZ_TOMA; a clear one (a window's) at the very lag of the line, with the envelope agreeing, is the same
    // evidence, since a wrong line would not find the whole take on it.
    const bool en_la_recta = nit >= MIN_NITIDEZ && linea <= MAX_DIF_METODOS_S && envolvente;
    if (nit < MIN_NITIDEZ_TOMA && !en_la_recta)
        fallas.push_back("la toma entera tiene un pico flojo (" + fijo(nit, 0) + ", hace falta " +
                         fijo(MIN_NITIDEZ_TOMA, 0) + ")");
    if (MAX_DIF_METODOS_S < linea && linea <= MAX_RESIDUO_CONFIRMABLE_S && metodos <= MAX_DIF_METODOS_S)
        out.poner("correccion_s", herramientas::redondear(tau_g - esperado, 6));
    else if (linea > MAX_DIF_METODOS_S)
        fallas.push_back("la toma entera y las ventanas difieren " + fijo(linea * 1000.0, 1) + " ms");
    if (!envolvente)
        fallas.push_back("la envolvente de la voz difiere " + fijo(metodos * 1000.0, 1) + " ms");
    out.poner("ok", fallas.empty());
    out.poner("motivo", unir(fallas));
    return out;
}

Valor confirmar_por_consistencia(const Valor& r, double pos_recta, const Valor& medido) {
    const std::int64_t de = r.obtener("de").entero_o(0), ins = r.obtener("inliers").entero_o(0);
    const Valor dm = r.obtener("dif_mitades_s");
    Valor out = Valor::mapa({{"ok", false}, {"motivo", ""}, {"dif_mitades_s", dm}, {"dif_clip_s", Valor()}});
    if (r.obtener("estado") != Valor("fino")) return out;
    if (de < MIN_VENTANAS_SOLO) {
        out.poner("motivo", std::to_string(de) + " ventanas: sin otra cámara con qué cruzar hacen falta " +
                                std::to_string(MIN_VENTANAS_SOLO));
        return out;
    }
    std::vector<std::string> fallas;
    if (static_cast<double>(ins) < MIN_FRACCION_IN_SOLO * static_cast<double>(de))
        fallas.push_back("sólo " + std::to_string(ins) + " de " + std::to_string(de) + " ventanas caen en la recta");
    if (!dm.es_numero())
        fallas.push_back("las dos mitades del clip no cierran por separado");
    else if (std::abs(dm.como_real()) > MAX_DIF_MITADES_S)
        fallas.push_back("las dos mitades del clip difieren " + fijo(std::abs(dm.como_real()) * 1000.0, 0) + " ms");
    if (!medido.es_mapa() || medido.obtener("ok") != Valor(true)) {
        fallas.push_back("el clip no se pudo medir aparte");
    } else if (medido.obtener("tramos").verdad()) {
        fallas.push_back("el aparato perdió audio dentro del clip");
    } else {
        const double tm = r.obtener("t_medio_s").numero_o(0.0);
        const double dif = (medido.obtener("pos_s").numero_o(0.0) +
                            medido.obtener("deriva_ppm").numero_o(0.0) * 1e-6 * tm) -
                           (pos_recta + r.obtener("deriva_ppm").numero_o(0.0) * 1e-6 * tm);
        out.poner("dif_clip_s", dif);
        if (std::abs(dif) > MAX_DIF_CLIP_S)
            fallas.push_back("la recta y la medición del clip difieren " + fijo(std::abs(dif) * 1000.0, 0) + " ms");
    }
    const Valor conf = r.obtener("confirmacion").es_mapa() ? r.obtener("confirmacion") : Valor::mapa();
    const double dr = conf.obtener("dif_recta_s").numero_o(0.0);
    if (conf.obtener("nitidez").numero_o(0.0) >= MIN_NITIDEZ_TOMA && std::abs(dr) > MAX_RESIDUO_CONFIRMABLE_S)
        fallas.push_back("la toma entera cae a " + fijo(std::abs(dr) * 1000.0, 0) + " ms de la recta");
    out.poner("ok", fallas.empty());
    out.poner("motivo", unir(fallas));
    return out;
}

Valor sincronizar_archivos(const std::string& video, const std::string& pro, double off0) {
    const auto a = pcm(video), b = pcm(pro);
    if (!a || !b)
        return Valor::mapa({{"estado", "sin_medir"},
                            {"motivo", "ffmpeg no pudo leer el audio"},
                            {"desfase_s", Valor()},
                            {"deriva_ppm", Valor()},
                            {"residuo_s", Valor()},
                            {"ventanas", 0},
                            {"inliers", 0}});
    return sincronizar(*a, *b, off0);
}

}  // namespace vion::soundbench
