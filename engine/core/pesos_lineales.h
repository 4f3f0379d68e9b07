// The place and fixed-point weight OpenCV's INTER_LINEAR_EXACT resize gives one output place of an axis, from the
// two sizes alone: the searches that shrink pictures as OpenCV does lay these out for their own loops.
#pragma once

#include <cmath>
#include <cstdint>

namespace vion::lineal {

struct Peso {
    enum class Lado { dentro, antes, despues };
    Lado lado = Lado::dentro;
    int i = 0;            // the first of the two input places (dentro)
    std::uint32_t w1 = 0;  // the second's weight out of 256; the first's is 256 - w1
};

// Output place `d` of an axis of `salida` places made from `entrada`: cv::resize's double operations, each rounded.
// A centre before the first input (or a one-place input) takes the first input alone, one past the last but one
// the last alone.
inline Peso peso(int entrada, int salida, int d) {
    const double escala = 1.0 / (static_cast<double>(salida) / entrada);
    const double f = escala * (static_cast<double>(d) + 0.5) - 0.5;
    const double fl = std::floor(f);
    const int i = static_cast<int>(fl);
    Peso p;
    if (i < 0 || entrada <= 1) {
        p.lado = Peso::Lado::antes;
    } else if (i >= entrada - 1) {
        p.lado = Peso::Lado::despues;
    } else {
        p.i = i;
        // Ties to even, as the fixed-point conversion rounds.
        p.w1 = static_cast<std::uint32_t>(std::nearbyint((f - fl) * 256.0));
    }
    return p;
}

}  // namespace vion::lineal
