// Which microphone files the cut may place and where each clip falls in the file that plays; the approximate list
// the day anchoring alone gives; the recogniser's clarity over a set of spans.
#include "audio/soundbench/interno.h"
#include "layers/sync.h"

namespace vion::soundbench {

using herramientas::Valor;

namespace {

Valor mapa_de(const Valor& v, std::string_view k) {
    const Valor x = v.es_mapa() ? v.obtener(k) : Valor();
    return x.es_mapa() ? x : Valor::mapa();
}

// A number that is present and not 0 (booleans are not positions).
std::optional<double> no_cero(const Valor& v) {
    if (!v.es_numero()) return std::nullopt;
    const double x = v.como_real();
    if (x == 0.0 || !std::isfinite(x)) return std::nullopt;
    return x;
}

double nivel_de(const Valor& f) {
    const Valor n = f.obtener("nivel_db");
    return n.es_numero() && n.como_real() != 0.0 ? n.como_real() : -99.0;
}

double largo_de(const Valor& f) { return f.obtener("duracion_s").es_numero() ? f["duracion_s"].como_real() : 0.0; }

// The record's stretches without signal, moved into the file that plays by `en_archivo`; none when one does not
// read (a stretch the copy cannot place silences nothing).
template <class F>
std::vector<std::pair<double, double>> sin_senal_de(const Valor& f, F en_archivo) {
    std::vector<std::pair<double, double>> out;
    const Valor s = f.obtener("sin_senal");
    if (!s.es_lista()) return out;
    try {
        for (const Valor& t : s.elementos()) {
            if (!t.es_lista() || t.tamano() < 2 || !t[0].es_numero() || !t[1].es_numero()) return {};
            const double a = en_archivo(t[0].como_real()), b = en_archivo(t[1].como_real());
            if (b > a) out.emplace_back(a, b);
        }
    } catch (const std::exception&) {
        return {};
    }
    return out;
}

// The hand nudge of a clip's camera clock: what `sync_corrimiento_s` says, when it is a nudge (within the sound's
// reach) and not a camera brought into place by hand, which the sound then measured around.
double corrimiento_de(const Valor& footage, const std::string& clip) {
    const Valor e = footage.es_mapa() ? footage.obtener(clip) : Valor();
    const Valor x = e.es_mapa() ? e.obtener("sync_corrimiento_s") : Valor();
    if (!x.es_numero() || x.es_bool() || !std::isfinite(x.como_real())) return 0.0;
    return std::abs(x.como_real()) <= sync::RADIO_S ? x.como_real() : 0.0;
}

}  // namespace

Valor con_relojes_a_mano(const Valor& fichas, const Valor& footage) {
    if (!fichas.es_mapa() || !footage.es_mapa()) return fichas;
    Valor out;
    for (const auto& [ruta, f] : fichas.entradas()) {
        const Valor s = mapa_de(f, "sincronia");
        const Valor pc = s.obtener("por_clip");
        if (!pc.es_mapa()) continue;
        bool quieta = false;  // a clip placed by sound on a camera the user left as measured
        std::vector<std::pair<std::string, double>> movidos;
        for (const auto& [clip, e] : pc.entradas()) {
            if (!e.es_mapa() || e.obtener("ok") != Valor(true) || !e.obtener("pos_s").es_numero()) continue;
            if (!footage.obtener(clip).es_mapa()) continue;
            const double x = corrimiento_de(footage, clip);
            if (x == 0.0)
                quieta = true;
            else
                movidos.emplace_back(clip, x);
        }
        if (!quieta || movidos.empty()) continue;
        if (out.es_nulo()) out = fichas.copia();
        Valor nueva = f.copia();
        Valor sinc = s.copia();
        Valor por_clip = pc.copia();
        for (const auto& [clip, x] : movidos) {
            Valor e = por_clip[clip].copia();
            // Camera second 0 now falls x seconds later on the event's time: that much further into the recording,
            // on its own clock.
            const double ppm = e.obtener("deriva_ppm").numero_o(s.obtener("deriva_ppm").numero_o(0.0));
            e.poner("pos_s", herramientas::redondear(e["pos_s"].como_real() + x * (1.0 + ppm * 1e-6), 6));
            e.poner("corrido_a_mano_s", x);
            por_clip.poner(clip, e);
        }
        sinc.poner("por_clip", por_clip);
        nueva.poner("sincronia", sinc);
        out.poner(ruta, nueva);
    }
    return out.es_nulo() ? fichas : out;
}

std::vector<Usable> audios_usables(const Valor& fichas) {
    std::vector<Usable> out;
    if (!fichas.es_mapa()) return out;
    for (const auto& [ruta, f] : fichas.entradas()) {
        if (!f.es_mapa()) continue;
        const Valor sinc = mapa_de(f, "sincronia");
        const Valor copia = f.obtener("audio_corregido");
        if (!copia.es_texto() || copia.como_texto().empty()) continue;
        std::optional<double> posicion = no_cero(sinc.obtener("epoch"));
        if (!posicion) posicion = no_cero(mapa_de(f, "anclaje").obtener("epoch"));
        std::map<std::string, double> propios;
        try {
            const Valor en_copia = posiciones_en_copia(f);
            for (const auto& [clip, p] : en_copia.entradas()) propios.emplace(clip, p.como_real());
        } catch (const std::exception&) {
            // Jumps that do not read move nothing trustworthily: the file places no clip of its own.
            propios.clear();
        }
        const bool fino = sinc.obtener("estado") == Valor("fino");
        std::set<std::string> camaras;
        const Valor saltos = sinc.obtener("saltos");
        if (fino && !saltos.verdad() && sinc.obtener("camaras").es_lista())
            for (const Valor& t : sinc["camaras"].elementos())
                if (t.es_texto()) camaras.insert(t.como_texto());
        if (!((fino && posicion) || !propios.empty())) continue;
        Usable u;
        // The day's clock places the copy's first sound, after the silence it may open with.
        if (!camaras.empty() && posicion) u.epoch = *posicion - cabeza_de(f);
        u.propios = std::move(propios);
        // Positions are in the copy, so is its length: a copy slowed to the camera clock ends where the file's last
        // second lands in it (a chain's join depends on it to the sample).
        try {
            // A copy of a stretch ends where the stretch does.
            u.largo = segundo_en_copia(f, std::min(largo_de(f), tramo_de_copia(f).second));
        } catch (const std::exception&) {
            u.largo = largo_de(f);
        }
        u.archivo = copia.como_texto();
        u.nivel = nivel_de(f);
        u.ruta = ruta;
        u.camaras = std::move(camaras);
        u.sin_senal = sin_senal_de(f, [&f = f](double t) { return segundo_en_copia(f, t); });
        if (const Valor pc = sinc.obtener("por_clip"); pc.es_mapa())
            for (const auto& [clip, e] : pc.entradas())
                if (e.es_mapa() && e.obtener("corrido_a_mano_s").es_numero() && u.propios.count(clip))
                    u.corridos[clip] = e["corrido_a_mano_s"].como_real();
        if (const Valor reloj = sinc.obtener("por_reloj"); reloj.es_mapa()) {
            const Valor pc = sinc.obtener("por_clip");
            for (const auto& [clip, p] : reloj.entradas()) {
                const Valor e = pc.es_mapa() ? pc.obtener(clip) : Valor();
                if (u.propios.count(clip) && !(e.es_mapa() && e.obtener("ok") == Valor(true))) u.por_reloj.insert(clip);
            }
        }
        out.push_back(std::move(u));
    }
    return out;
}

std::vector<Usable> audios_aproximados(const Valor& fichas, const Valor& footage) {
    std::vector<Usable> out;
    if (!fichas.es_mapa()) return out;
    for (const auto& [ruta, f] : fichas.entradas()) {
        if (!f.es_mapa()) continue;
        const Valor a = mapa_de(f, "anclaje");
        const Valor dup = f.obtener("duplicado_de");
        if (f.obtener("clase") == Valor(CLASE_VACIO)) continue;
        if (dup.verdad()) continue;
        if (a.obtener("estado") != Valor("anclado")) continue;
        const auto epoch = no_cero(a.obtener("epoch"));
        if (!epoch) continue;
        const Valor corr = mapa_de(a, "correccion_camaras");
        Usable u;
        if (!corr.vacio() && footage.es_mapa())
            for (const auto& [clip, e] : footage.entradas()) {
                if (!e.es_mapa()) continue;
                const Valor* k = corr.buscar(herramientas::str(e.obtener("camera_id")));
                const Valor rst = e.obtener("recording_start_time");
                if (!k || !k->es_numero() || !rst.es_numero()) continue;
                u.propios.emplace(clip, rst.como_real() + k->como_real() - *epoch);
            }
        u.epoch = epoch;
        u.largo = largo_de(f);
        u.archivo = ruta;
        u.nivel = nivel_de(f);
        u.ruta = ruta;
        u.sin_senal = sin_senal_de(f, [](double t) { return t; });
        out.push_back(std::move(u));
    }
    return out;
}

double _claridad_en(const Valor& frases, const std::vector<std::pair<double, double>>& tramos) {
    double suma = 0.0, peso = 0.0;
    if (frases.es_lista())
        for (const Valor& f : frases.elementos()) {
            if (!f.es_lista() || f.tamano() < 3 || !f[0].es_numero() || !f[1].es_numero() || !f[2].es_numero())
                continue;
            const double a = f[0].como_real(), b = f[1].como_real(), lp = f[2].como_real();
            for (const auto& [t0, t1] : tramos) {
                const double d = std::min(b, t1) - std::max(a, t0);
                if (d > 0) {
                    suma += lp * d;
                    peso += d;
                }
            }
        }
    return peso != 0.0 ? suma / peso : -99.0;
}

}  // namespace vion::soundbench
