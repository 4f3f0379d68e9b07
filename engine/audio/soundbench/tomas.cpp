// Takes recorded with their own microphone. Least form until the audio stage measures interview sync.
#include "audio/soundbench.h"

namespace vion::soundbench {

std::set<std::string> tomas_con_microfono(const std::filesystem::path&) { return {}; }

std::map<std::string, std::string> texto_de_tomas_con_microfono(const std::filesystem::path&,
                                                                const std::map<std::string, double>&) {
    return {};
}

}  // namespace vion::soundbench
