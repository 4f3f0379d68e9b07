// The word pattern of the phrase matching, compiled once on first use.
#include <stdexcept>

#include "audio/soundbench/interno.h"

namespace vion::soundbench {

const PatronPalabra PALABRA;

const icu::RegexPattern& PatronPalabra::operator*() const {
    std::call_once(una_, [this] {
        UErrorCode e = U_ZERO_ERROR;
        UParseError pe{};
        patron_.reset(icu::RegexPattern::compile(icu::UnicodeString(u"[\\p{L}\\p{N}_]+"), 0, pe, e));
        if (U_FAILURE(e)) throw std::runtime_error(std::string("patrón de palabra: ") + u_errorName(e));
    });
    return *patron_;
}

}  // namespace vion::soundbench
