// Backup twins back into the cut (the main file's placement and sync at the twin's own lag) and the clipping count
// of both files of a pair, so that the placement can prefer the one that did not clip.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/soundbench/interno.h"
#include "core/metraje.h"
#include "core/plataforma.h"

#include <unistd.h>

namespace vion::soundbench {

namespace fs = std::filesystem;
using herramientas::Valor;

namespace {

constexpr double PIEZA_S = 20.0;
// The twin's piece starts this much earlier and ends this much later than the main file's, so that
// the sound sought is still inside it when the twin lags either way.
constexpr double ADELANTO_S = 0.5;
// Radius of the search on the raw delay between the two pieces, before the lead is subtracted.
constexpr double BUSQUEDA_GEMELO_S = 1.0;
constexpr int ACUERDO_MUESTRAS = 4;
constexpr double ESCALA_LLENA = 0.999;
// Must stay equal to the "-t 60" given to ffmpeg in recortes_por_minuto, since the window starts
// are laid out so that a window of this length fits before the end.
constexpr double VENTANA_RECORTE_S = 60.0;
constexpr double LIMITE_RECORTE_S = 300.0;

void depurar(const std::string& texto) {
    const std::string linea = "DEBUG soundbench: " + texto + "\n";
    std::fwrite(linea.data(), 1, linea.size(), stderr);
}

Valor mapa_de(const Valor& f, std::string_view clave) {
    const Valor v = f.es_mapa() ? f.obtener(clave) : Valor();
    return v.es_mapa() ? v : Valor::mapa();
}
double largo_de(const Valor& f) { return f.es_mapa() ? f.obtener("duracion_s").numero_o(0.0) : 0.0; }
std::string duplicado_de(const Valor& f) {
    const Valor d = f.es_mapa() ? f.obtener("duplicado_de") : Valor();
    return d.es_texto() ? d.como_texto() : std::string();
}
// Whether the file goes to the cut or has clips confirmed one by one.
bool al_corte(const std::string& ruta, const Valor& f) {
    return !para_reemplazar(Valor::mapa({{ruta, f}})).empty() || !clips_sincronizados(f).vacio();
}
// With de_memo, this stores a lag that could not be measured as null and reads it back as no lag,
// so a failure is remembered too and not measured again.
Valor o_nulo(const std::optional<double>& x) { return x ? Valor(*x) : Valor(); }
std::optional<double> de_memo(const Valor& v) {
    if (v.es_numero()) return v.como_real();
    return std::nullopt;
}

// Plateaus of one channel: maximal runs of at least two marks, a mark being a sample equal to the one before it at
// full scale.
int mesetas(const std::vector<float>& x, std::size_t canales, std::size_t c, std::size_t cuadros) {
    int n = 0, seguidas = 0;
    for (std::size_t i = 1; i < cuadros; ++i) {
        const float a = x[i * canales + c], b = x[(i - 1) * canales + c];
        if (a == b && std::fabs(a) >= ESCALA_LLENA) {
            // A run of k equal samples makes k - 1 marks. Testing for equality with the threshold
            // counts a plateau once, at the mark that completes the shortest one, however long it
            // goes on. A jump from +1 to -1 ends the run, since the two samples differ.
            if (++seguidas == MUESTRAS_SEGUIDAS_RECORTE - 1) ++n;
        } else {
            seguidas = 0;
        }
    }
    return n;
}

}  // namespace

// Returns how much later the same sound lies in `pb` than in `pa`, in seconds, measured at a
// quarter, half and three quarters of the length. With a lead of 0.5 s, a raw delay of 0.6 s means
// a lag of 0.1 s. Near the start the lead shrinks to `t`, because the twin cannot be read before
// zero.
std::optional<double> retardo_entre_copias(const std::string& pa, const std::string& pb, double dur_s, int fs) {
    std::vector<double> lags;
    for (const double f : {0.25, 0.5, 0.75}) {
        const double t = f * dur_s;
        const auto a = pcm(pa, t, PIEZA_S, fs);
        const auto b = pcm(pb, std::max(0.0, t - ADELANTO_S), PIEZA_S + 2 * ADELANTO_S, fs);
        const double h = std::min(ADELANTO_S, t);
        // A twin's piece no longer than the main one has lost the margin around it, as when the
        // twin ends early, so that point gives no vote.
        if (!a || !b || a->empty() || b->size() <= a->size()) continue;
        const auto [retardo, nitidez] = gcc_phat(*a, *b, fs, BUSQUEDA_GEMELO_S);
        if (nitidez >= MIN_NITIDEZ) lags.push_back(retardo - h);
    }
    // One clear point is not enough, and those kept must lie within four samples of each other
    // (0.25 ms at 16 kHz). A single outlier, or a lag that drifts along the file, rejects the
    // whole measurement.
    if (lags.size() < 2) return std::nullopt;
    std::sort(lags.begin(), lags.end());
    if (lags.back() - lags.front() > ACUERDO_MUESTRAS * (1.0 / fs)) return std::nullopt;
    const std::size_t m = lags.size() / 2;
    // The middle value of three, or the mean of two.
    return lags.size() % 2 ? lags[m] : (lags[m - 1] + lags[m]) / 2.0;
}

// Gives each twin the placement of the file it duplicates, provided that one is voice and goes to
// the cut. Without a measurable lag the twin's record is left untouched. Just the values of
// existing records change while they are walked; no record is added or removed.
void heredar_copias(Valor& fichas, Valor* memo) {
    if (!fichas.es_mapa()) return;
    const bool con_memo = memo && memo->es_mapa();
    for (auto& [k, f] : fichas.entradas()) {
        const std::string p = duplicado_de(f);
        if (p.empty()) continue;
        const Valor principal = fichas.obtener(p).es_mapa() ? fichas.obtener(p) : Valor::mapa();
        if (principal.obtener("clase") != Valor(CLASE_VOZ) || !al_corte(p, principal)) continue;

        // The order of the two paths matters: the lag from main to twin has the opposite sign of
        // the reverse.
        const std::string clave = herramientas::json_texto(Valor::lista({"lag", p, k}));
        std::optional<double> lag;
        if (con_memo && memo->contiene(clave)) {
            lag = de_memo((*memo)[clave]);
        } else {
            // The shorter length keeps the three measuring points inside both files.
            lag = retardo_entre_copias(p, k, std::min(largo_de(f), largo_de(principal)));
            if (con_memo) memo->poner(clave, o_nulo(lag));
        }
        if (!lag) continue;
        const double d = *lag;

        // Deep copies, because the shifts below would otherwise risk moving the main file's own
        // times.
        Valor anc = mapa_de(principal, "anclaje").profunda(), sinc = mapa_de(principal, "sincronia").profunda();
        // Sound at T in the main file is at T + d in the twin, so the twin's epoch moves back
        // while positions within the recording move forward. With an epoch of 1000 and a lag of
        // 0.2, sound at 5.0 s becomes 5.2 s in the twin, whose epoch is 999.8: both give 1005.
        for (Valor* m : {&anc, &sinc})
            if (m->obtener("epoch").es_numero()) m->poner("epoch", (*m)["epoch"].como_real() - d);
        if (sinc.obtener("por_clip").es_mapa())
            for (auto& [clip, e] : sinc["por_clip"].entradas()) {
                if (!e.es_mapa()) continue;
                if (e.obtener("pos_s").es_numero())
                    e.poner("pos_s", herramientas::redondear(e["pos_s"].como_real() + d, 6));
                // Just the third value of each stretch is moved by the lag; the first two stay as
                // the main file has them.
                if (e.obtener("tramos").es_lista())
                    for (Valor& tr : e["tramos"].elementos())
                        if (tr.es_lista() && tr.tamano() >= 3 && tr[2].es_numero())
                            tr[2] = herramientas::redondear(tr[2].como_real() + d, 6);
            }
        if (sinc.obtener("saltos").es_lista())
            for (Valor& s : sinc["saltos"].elementos())
                if (s.es_lista() && !s.vacio() && s[0].es_numero()) s[0] = herramientas::redondear(s[0].como_real() + d, 4);

        f.poner("clase", CLASE_VOZ);
        f.poner("anclaje", anc);
        f.poner("sincronia", sinc);
        f.poner("idioma", principal.obtener("idioma"));
        f.poner("motivo", "copia de seguridad de " + fs::path(p).filename().string() + ": va al corte en su propia pista");
        const Valor claridad = principal.obtener("claridad");
        // Both ends of each entry are shifted and its third value kept. An entry of another shape
        // is copied as it is, and without a list in the main file the twin's own value stays.
        if (claridad.es_lista() && !claridad.vacio()) {
            Valor nueva = Valor::lista();
            for (const Valor& c : claridad.elementos()) {
                if (c.es_lista() && c.tamano() >= 3 && c[0].es_numero() && c[1].es_numero())
                    nueva.agregar(Valor::lista({herramientas::redondear(c[0].como_real() + d, 3),
                                                herramientas::redondear(c[1].como_real() + d, 3), c[2]}));
                else
                    nueva.agregar(c.profunda());
            }
            f.poner("claridad", nueva);
        }
    }
}

// Estimates plateaus per minute from windows spread over the file. No value means that nothing
// could be decoded, while 0 means that no plateau was found.
std::optional<double> recortes_por_minuto(const std::string& archivo, double dur_s) {
    const auto formato = _formato_audio(archivo);
    if (!formato || formato->tasa <= 0) return std::nullopt;
    const double tasa = formato->tasa;
    const std::size_t canales = static_cast<std::size_t>(std::max(1, formato->canales));

    std::vector<double> inicios;
    // For 660 s this leaves 600 s, so the first window starts at 60 s and the last at 480 s. At 60
    // s or less every start is 0, and the duplicates are removed below so that the same sound is
    // not decoded repeatedly.
    const double tramo = std::max(0.0, dur_s - VENTANA_RECORTE_S);
    for (int i = 0; i < VENTANAS_RECORTE; ++i)
        inicios.push_back((0.1 + (0.8 - 0.1) * i / (VENTANAS_RECORTE - 1)) * tramo);
    std::sort(inicios.begin(), inicios.end());
    inicios.erase(std::unique(inicios.begin(), inicios.end()), inicios.end());

    // The decoder reads the recording held open here, not its name: what took the name since is not read.
    const plataforma::Metraje metraje(archivo);
    if (!metraje) return std::nullopt;
    const std::string entrada = metraje.url_hijo();
    std::int64_t total = 0, cuadros_total = 0;
    for (const double ini : inicios) {
        char ss[32];
        std::snprintf(ss, sizeof ss, "%.3f", ini);
        std::string salida;
        try {
            const auto r = plataforma::ejecutar({herramientas::ruta("ffmpeg"), "-nostdin", "-v", "quiet", "-ss", ss,
                                                 "-t", "60", "-i", entrada, "-vn", "-f", "f32le", "-"},
                                                LIMITE_RECORTE_S);
            // Thrown to share the handler below: a window that times out or ends mid-sample is
            // logged and skipped, and the others still count.
            if (r.agotado) throw std::runtime_error("tiempo agotado");
            if (r.salida.size() % 4 != 0) throw std::runtime_error("muestras incompletas");
            salida = r.salida;
        } catch (const std::exception& e) {
            depurar("recortes " + archivo + ": " + e.what());
            continue;
        }
        const std::size_t cuadros = salida.size() / 4 / canales;
        std::vector<float> x(cuadros * canales);
        std::memcpy(x.data(), salida.data(), x.size() * sizeof(float));
        // The worst channel stands for the window, so a plateau present on both channels is not
        // counted twice.
        int peor = 0;
        for (std::size_t c = 0; c < canales; ++c) peor = std::max(peor, mesetas(x, canales, c, cuadros));
        total += peor;
        cuadros_total += static_cast<std::int64_t>(cuadros);
    }
    if (cuadros_total == 0) return std::nullopt;
    // Divides by the frames decoded, not by the time asked for: 6 plateaus in 5,760,000 frames at
    // 48 kHz are 6 in 2 minutes, or 3.0.
    return herramientas::redondear(static_cast<double>(total) / (static_cast<double>(cuadros_total) / tasa / 60.0), 2);
}

// Unlike recortes_por_minuto, this reads the whole stretch and also returns where the plateaus
// lie, in seconds of the file. Its rate adds up the plateaus of all channels.
std::optional<Recortes> recortes_en(const std::string& archivo, double desde, double hasta) {
    const auto formato = _formato_audio(archivo);
    if (!formato || formato->tasa <= 0 || !(hasta > desde)) return std::nullopt;
    const double tasa = formato->tasa;
    const std::size_t canales = static_cast<std::size_t>(std::max(1, formato->canales));
    const plataforma::Metraje metraje(archivo);
    if (!metraje) return std::nullopt;
    // Cut to the sample after decoding; every channel apart, at the file's own rate (a mix or a resampling would
    // smooth the plateaus away). Streamed: a stretch of hours is never held.
    const auto i0 = static_cast<std::int64_t>(std::llround(std::max(0.0, desde) * tasa));
    const auto i1 = static_cast<std::int64_t>(std::llround(hasta * tasa));
    plataforma::Arranque arranque;
    arranque.argumentos = {herramientas::ruta("ffmpeg"), "-nostdin", "-v", "quiet", "-i", metraje.url_hijo(), "-vn",
                           "-af", "atrim=start_sample=" + std::to_string(i0) + ":end_sample=" + std::to_string(i1),
                           "-f", "f32le", "-"};
    arranque.errores = plataforma::Flujo::descartar;
    Recortes out;
    try {
        plataforma::Proceso p = plataforma::iniciar(arranque);
        const int fd = p.salida();
        std::vector<float> bloque(static_cast<std::size_t>(tasa) * canales);
        std::vector<float> antes(canales, 0.0f);
        // The run lengths and previous samples outlive the block, so a plateau that crosses from
        // one block to the next is still counted once.
        std::vector<int> seguidas(canales, 0);
        // Counting starts at `i0`, not zero, so the times derived from it are the file's own.
        std::int64_t cuadro = i0, marcas = 0;
        std::optional<std::pair<double, double>> abierto;  // the stretch the plateaus found so far fall in
        for (;;) {
            std::size_t leidos = 0;
            auto* bytes = reinterpret_cast<unsigned char*>(bloque.data());
            const std::size_t quiero = bloque.size() * sizeof(float);
            // A pipe may hand over less than was asked for. Filling the block first means that a
            // short one marks the end of the stream, and frames are never split between blocks.
            while (leidos < quiero) {
                const ssize_t r = ::read(fd, bytes + leidos, quiero - leidos);
                if (r < 0 && errno == EINTR) continue;
                if (r <= 0) break;
                leidos += static_cast<std::size_t>(r);
            }
            const std::size_t cuadros = leidos / sizeof(float) / canales;
            for (std::size_t i = 0; i < cuadros; ++i, ++cuadro)
                for (std::size_t c = 0; c < canales; ++c) {
                    const float a = bloque[i * canales + c];
                    if (a == antes[c] && std::fabs(a) >= ESCALA_LLENA) {
                        if (++seguidas[c] == MUESTRAS_SEGUIDAS_RECORTE - 1) {
                            ++marcas;
                            const double t = static_cast<double>(cuadro) / tasa;
                            // Plateaus closer than a pause are one stretch of loud words.
                            if (abierto && t - abierto->second <= UNION_RECORTES_S)
                                abierto->second = t;
                            else {
                                if (abierto) out.tramos.push_back(*abierto);
                                // A lone plateau gives a stretch of no length, both ends being the
                                // moment it reached the threshold.
                                abierto = std::pair{t, t};
                            }
                        }
                    } else {
                        seguidas[c] = 0;
                    }
                    antes[c] = a;
                }
            if (leidos < quiero) break;
        }
        p.cerrar_salida();
        // A decoder that fails after delivering some frames still counts for what it delivered.
        if (p.esperar() != 0 && cuadro == i0) return std::nullopt;
        if (abierto) out.tramos.push_back(*abierto);
        // The rate uses the time really read: if 100 s were asked for but the file ended after 80
        // s, 4 plateaus give 3.0 per minute.
        const double leido_s = static_cast<double>(cuadro - i0) / tasa;
        if (!(leido_s > 0.0)) return std::nullopt;
        out.por_minuto = herramientas::redondear(static_cast<double>(marcas) / (leido_s / 60.0), 2);
    } catch (const std::exception& e) {
        depurar("recortes " + archivo + ": " + e.what());
        return std::nullopt;
    }
    return out;
}

// Notes on each recording that goes to the cut how often and where it clips. A twin that reaches
// the cut through heredar_copias is measured only if that has run first.
void medir_recortes(Valor& fichas, Valor* memo) {
    if (!fichas.es_mapa()) return;
    const bool con_memo = memo && memo->es_mapa();
    for (auto& [r, f] : fichas.entradas()) {
        if (!f.es_mapa() || !al_corte(r, f)) continue;
        // Every recording that goes to the cut, over the seconds the cameras cover (the whole file when that is not
        // known): where it clipped, a clean one beside it plays those words.
        const double dur = largo_de(f);
        // The covered seconds are widened by a handle on both sides and kept within the file; if
        // they are absent or malformed, the whole length is used.
        double desde = 0.0, hasta = dur;
        if (const Valor c = mapa_de(f, "sincronia").obtener("cubierto_s");
            c.es_lista() && c.tamano() == 2 && c[0].es_numero() && c[1].es_numero())
            desde = std::max(0.0, c[0].como_real() - MANGO_COPIA_S), hasta = std::min(dur, c[1].como_real() + MANGO_COPIA_S);
        // The window is part of the key, so a recording whose covered seconds change is measured
        // again.
        const std::string clave = herramientas::json_texto(
            Valor::lista({"recortes_tramos", r, herramientas::redondear(desde, 3), herramientas::redondear(hasta, 3)}));
        Valor v;
        if (con_memo && memo->contiene(clave)) {
            v = (*memo)[clave].profunda();
        } else {
            v = Valor();
            if (const auto m = recortes_en(r, desde, hasta)) {
                Valor tramos = Valor::lista();
                for (const auto& [a, b] : m->tramos)
                    tramos.agregar(Valor::lista({herramientas::redondear(a, 4), herramientas::redondear(b, 4)}));
                v = Valor::mapa({{"por_minuto", m->por_minuto}, {"tramos", tramos}});
            }
            if (con_memo) memo->poner(clave, v);
        }
        // Null here means that the measurement failed, which a reader must keep apart from a rate
        // of 0.
        f.poner("recortes_min", v.es_mapa() ? v.obtener("por_minuto") : Valor());
        // The stretches are removed when there are none, so those of an earlier run do not linger
        // on the record.
        if (v.es_mapa() && !v["tramos"].vacio())
            f.poner("recortes", v["tramos"]);
        else
            f.borrar("recortes");
    }
}

}  // namespace vion::soundbench
