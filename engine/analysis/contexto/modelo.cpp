// The camera model from a clip's tags.
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "analysis/contexto.h"
#include "speech/voicekit.h"

namespace vion::contexto {

using herramientas::minusculas;
using herramientas::mayusculas;
namespace {

using herramientas::Valor;

// A tag value as text.
std::string texto(const Valor& v) { return v.es_texto() ? v.como_texto() : herramientas::str(v); }

}  // namespace

// Works on a copy of the tags with lower-case keys and trimmed values, so the spelling of a key
// does not matter. The sources are tried in order: Apple's make and model, the plain pair, the
// encoder, and last the major brand.
std::string modelo_camara(const Valor& tags) {
    Valor t = Valor::mapa();
    if (tags.es_mapa()) {
        for (const auto& [k, v] : tags.entradas()) {
            if (!v.verdad()) continue;
            t.poner(minusculas(k), voicekit::quitar_blancos(texto(v)));
        }
    }
    auto de = [&](std::string_view k) { return t.obtener(k).texto_o(""); };
    for (auto [mk, md] : {std::pair<std::string_view, std::string_view>{"com.apple.quicktime.make",
                                                                        "com.apple.quicktime.model"},
                          {"make", "model"}}) {
        const std::string marca = de(mk), modelo = de(md);
        // One of the two is enough; the trim removes the space left by the absent one, so an empty
        // make with "HERO9" gives "HERO9".
        if (!marca.empty() || !modelo.empty()) return voicekit::quitar_blancos(marca + " " + modelo);
    }
    const std::string enc = de("encoder");
    if (!enc.empty()) {
        const std::string baja = minusculas(enc);
        bool generico = false;
        for (auto g : _ENCODER_GENERICO)
            if (baja.starts_with(g)) generico = true;
        // The comparison ignores case but the name is returned as written; a software encoder
        // falls through to the brand.
        if (!generico) return enc;
    }
    return mayusculas(de("major_brand")).starts_with("XAVC") ? "Sony XAVC" : "";
}

}  // namespace vion::contexto
