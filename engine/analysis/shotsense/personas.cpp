// The person boxes of one instant, from the cheap sources only: the measuring path (nearest exact
// measure, the detector pass) lands with the person-box pools.
#include "analysis/shotsense.h"
#include "analysis/shotsense/interno.h"

namespace vion::shotsense {

CajasPersona _person_boxes_at(const std::string& video_file, double t) {
  if (std::optional<Cajas> g = _pb_grilla(video_file, t)) return CajasPersona{*g, {1, 1}};
  if (auto v = _pb_cache.buscar(ClavePersona{_wp_file_key(video_file), detail::redondear(t, 2)})) return *v;
  return CajasPersona{};
}

}  // namespace vion::shotsense
