// The layer as one replaceable object.
#include "layers/sync.h"

namespace vion::sync {

// Gives callers a single read-only table of the layer's operations, where each entry passes its
// arguments unchanged to the function of the same name and hands back its result.
const Modulo& modulo() {
    // Built once, on the first call, and the language makes concurrent first calls wait for it.
    // Designated initialisers must follow the order in which Modulo declares its members, so a new
    // entry goes at its declared position.
    static const Modulo m{
        .envolvente_evento = [](const Pares& p, const FuncionClip& c) { return envolvente_evento(p, c); },
        .desfase_evento = [](const EnvolventeEvento& a, const EnvolventeEvento& b,
                             std::optional<double> max_s) { return desfase_evento(a, b, max_s); },
        .check_timestamp_reliability = [](const herramientas::Valor& m) { return check_timestamp_reliability(m); },
        .sincronia_fina = [](const std::string& a, double ta, const std::string& b, double tb, double d,
                             double r) { return sincronia_fina(a, ta, b, tb, d, r); },
        .sincronia_por_ventanas = [](const std::string& a, double ta, const std::string& b, double tb,
                                     double d) { return sincronia_por_ventanas(a, ta, b, tb, d); },
        ._envolvente_clip = [](const std::string& p) { return _envolvente_clip(p); },
        ._extract_audio = [](const std::string& p, double d) { return _extract_audio(p, d); },
        ._rms_correlate = [](const std::vector<float>& a, const std::vector<float>& b,
                             int sr) { return _rms_correlate(a, b, sr); },
    };
    // The reference stays valid until static destruction at exit; to swap an entry, copy the table
    // and change the copy.
    return m;
}

}  // namespace vion::sync
