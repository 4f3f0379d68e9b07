// The four factors of a scene and its total.
#include <algorithm>
#include <string>

#include "analysis/scoring.h"

namespace vion::scoring {

namespace {

// A number that may be missing (absent, null, 0 or empty): `defecto` then. A field of another kind fails.
double real_o(const Valor& escena, std::string_view clave, double defecto) {
    const Valor* v = escena.como_mapa().buscar(clave);
    return v != nullptr && v->verdad() ? v->como_real() : defecto;
}

bool marcado(const Valor& escena, std::string_view clave) {
    const Valor* v = escena.como_mapa().buscar(clave);
    return v != nullptr && v->verdad();
}

// How many keywords of a table occur in the text, each once however often it appears.
template <std::size_t N>
int aciertos(const std::array<std::string_view, N>& tabla, const std::string& texto) {
    if (texto.empty()) return 0;
    return static_cast<int>(
        std::count_if(tabla.begin(), tabla.end(), [&](std::string_view k) { return texto.find(k) != std::string::npos; }));
}

}  // namespace

std::pair<std::int64_t, Valor> score_scene_quadrix(const Valor& scene, std::string_view transcript_text,
                                                   std::string_view scene_type) {
    // Plain substrings of the full lower case: "amo" is found inside "vamos", "emocion" not inside "emoción".
    const std::string texto = herramientas::minusculas(transcript_text);
    const double duration = real_o(scene, "duration", 0.0);
    const bool foto = marcado(scene, "is_photo");
    const double caras = real_o(scene, "face_count", 0.0);
    const double motion = real_o(scene, "motion_score", 0.0);
    const Valor* q = scene.como_mapa().buscar("quality");
    const bool algo_borroso = q != nullptr && *q == Valor("slightly_blurry");

    std::int64_t hook = 0;
    if (caras >= 1) hook += 10;
    if (caras >= 2) hook += 5;
    if (aciertos(HOOK_KEYWORDS, texto) > 0) hook += 6;
    if (scene_type == "ceremony")
        hook += 6;
    else if (scene_type == "couple")
        hook += 4;
    else if (scene_type == "speech")
        hook += 2;
    if (3.0 <= motion && motion <= 60.0) hook += 3;
    hook = std::min<std::int64_t>(hook, 25);

    std::int64_t flow;
    if (foto)
        flow = 18;
    else if (1.5 <= duration && duration <= 12)
        flow = 25;
    else if (12 < duration && duration <= 30)
        flow = 20;
    else if (30 < duration && duration <= 60)
        flow = 14;
    else if (60 < duration && duration <= 120)
        flow = 9;
    else if (0.8 <= duration && duration < 1.5)
        flow = 8;
    else
        flow = 3;
    if (algo_borroso) flow = std::max<std::int64_t>(0, flow - 15);

    const int* base = SCENE_TYPE_VALUE.buscar(scene_type);
    std::int64_t value = base != nullptr ? *base : SCENE_TYPE_VALUE_OTRO;
    value += std::min(10, 2 * aciertos(EMOTIONAL_KEYWORDS, texto));
    value += std::min(7, 3 * aciertos(EVENT_KEY_MOMENTS, texto));
    value = std::min<std::int64_t>(value, 35);

    std::int64_t engagement;
    if (foto)
        engagement = 7;
    else if (5.0 <= motion && motion <= 30.0)
        engagement = 15;
    else if (30.0 < motion && motion <= 55.0)
        engagement = 12;
    else if (1.0 <= motion && motion < 5.0)
        engagement = 8;
    else if (motion < 1.0)
        engagement = 4;
    else
        engagement = 5;

    std::int64_t total = hook + flow + value + engagement;
    if (algo_borroso) total -= 15;
    if (marcado(scene, "error")) total -= 20;
    const Valor* regiones = scene.como_mapa().buscar("highlight_regions");
    if (regiones != nullptr && regiones->verdad()) {
        double mejor = real_o((*regiones)[0], "score", 0.0);
        for (const Valor& h : regiones->elementos()) mejor = std::max(mejor, real_o(h, "score", 0.0));
        if (mejor >= 0.7)
            total += 5;
        else if (mejor >= 0.55)
            total += 3;
    }
    total = std::clamp<std::int64_t>(total, 0, 100);
    return {total, Valor::mapa({{"hook", hook}, {"flow", flow}, {"value", value}, {"engagement", engagement},
                                {"total", total}})};
}

}  // namespace vion::scoring
