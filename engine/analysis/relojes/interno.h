// What the files of the clock module share.
#pragma once

#include <string>

#include "analysis/relojes.h"

namespace vion::relojes::detail {

// The camera of a footage entry ("cam_1" when it names none).
std::string camara_de(const Valor& e);
// "%+.1f" in the "C" locale, whatever the process locale (-0.04 gives "-0.0").
std::string con_signo_1(double x);

}  // namespace vion::relojes::detail
