// Takes recorded with their own microphone, what it said during each, and the per-phrase confidence the day
// placement stores beside a recording's phrases.
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "audio/soundbench/interno.h"

namespace vion::soundbench {

namespace fs = std::filesystem;
using herramientas::Valor;

namespace {

Valor registro_de(const Valor& ficha, std::string_view clave) {
    const Valor r = ficha.obtener(clave);
    return r.es_mapa() ? r : Valor::mapa();
}

// A voice recording synchronised to the frame against the one take it was recorded for.
bool de_entrevista(const Valor& ficha) {
    const Valor s = registro_de(ficha, "sincronia");
    return ficha.obtener("clase") == Valor(CLASE_VOZ) && s.obtener("modo") == Valor("entrevista") &&
           s.obtener("estado") == Valor("fino");
}

// The takes a voice recording is the microphone of: those it was synchronised against as an interview, and, for any
// voice recording placed to the frame, the clips without a sound of their own it plays under by the clocks (no
// camera hears what is said there).
std::set<std::string> camaras_de(const Valor& ficha) {
    std::set<std::string> r;
    const Valor s = registro_de(ficha, "sincronia");
    if (ficha.obtener("clase") != Valor(CLASE_VOZ) || s.obtener("estado") != Valor("fino")) return r;
    const Valor c = s.obtener("camaras");
    if (de_entrevista(ficha) && c.es_lista())
        for (const Valor& x : c.elementos())
            if (x.es_texto()) r.insert(x.como_texto());
    // Held first: a record made on the spot for a missing key lives only as long as the temporary value.
    const Valor por_reloj = registro_de(s, "por_reloj");
    for (const auto& [clip, pos] : por_reloj.entradas()) r.insert(fs::path(clip).stem().string());
    return r;
}

// Python's str.strip(): white space of any script at both ends.
std::string sin_blancos(const std::string& s) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
    int32_t a = 0, b = u.length();
    while (a < b && u_isUWhiteSpace(u.char32At(a))) a = u.moveIndex32(a, 1);
    while (b > a && u_isUWhiteSpace(u.char32At(u.moveIndex32(b, -1)))) b = u.moveIndex32(b, -1);
    std::string r;
    u.tempSubStringBetween(a, b).toUTF8String(r);
    return r;
}

}  // namespace

std::set<std::string> tomas_con_microfono(const fs::path& d) {
    std::set<std::string> r;
    const Valor fichas = sin_lo_del_armado(leer_soundbench(d));
    for (const auto& [ruta, ficha] : fichas.entradas()) r.merge(camaras_de(ficha));
    return r;
}

std::map<std::string, std::string> texto_de_tomas_con_microfono(const fs::path& d,
                                                                const std::map<std::string, double>& duraciones) {
    std::map<std::string, std::string> r;
    const Valor fichas = sin_lo_del_armado(leer_soundbench(d));
    for (const auto& [ruta, ficha] : fichas.entradas()) {
        const std::set<std::string> camaras = camaras_de(ficha);
        if (camaras.empty()) continue;
        const Valor s = registro_de(ficha, "sincronia");
        // Where each take starts in the recording: by its sound, or by the clocks for one without sound.
        Valor posiciones = Valor::mapa();
        const Valor por_clip = registro_de(s, "por_clip"), por_reloj = registro_de(s, "por_reloj");
        for (const auto& [clip, e] : por_clip.entradas()) posiciones.poner(clip, e.obtener("pos_s"));
        for (const auto& [clip, p] : por_reloj.entradas())
            if (!posiciones.contiene(clip)) posiciones.poner(clip, p);
        const Valor segmentos = ficha.obtener("segmentos");
        for (const auto& [clip, pos] : posiciones.entradas()) {
            const std::string toma = fs::path(clip).stem().string();
            if (!clave_nombra(camaras, clip) || !pos.es_numero()) continue;
            const auto dur = duraciones.find(toma);
            const double ini = pos.como_real(), fin = ini + (dur == duraciones.end() ? 0.0 : dur->second);
            std::string texto;
            bool primero = true;
            if (segmentos.es_lista())
                for (const Valor& seg : segmentos.elementos()) {
                    const double t = seg[0].como_real();
                    if (t < ini || t >= fin) continue;
                    if (!primero) texto += ' ';
                    texto += seg[1].como_texto();
                    primero = false;
                }
            texto = sin_blancos(texto);
            auto& actual = r[toma];
            if (Valor(texto).tamano() >= Valor(actual).tamano()) actual = texto;
        }
    }
    return r;
}

Valor _claridad(const Valor& t) {
    Valor r = Valor::lista();
    const Valor c = t.es_mapa() ? t.obtener("claridad") : Valor();
    if (!c.es_lista()) return r;
    for (const Valor& triple : c.elementos()) {
        Valor fila = Valor::lista();
        for (const Valor& x : triple.elementos()) {
            double v;
            if (x.es_texto()) {
                const auto leido = herramientas::a_real(x.como_texto());
                if (!leido) throw std::invalid_argument("claridad: '" + x.como_texto() + "' no es un número");
                v = *leido;
            } else {
                v = x.como_real();
            }
            fila.agregar(herramientas::redondear(v, 3));
        }
        r.agregar(fila);
    }
    return r;
}

}  // namespace vion::soundbench
