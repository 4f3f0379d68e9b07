// The fast path decodes through a VideoToolbox hardware device, which exists only on macOS. Here
// no such device type exists, so every file is decided false without being opened and every window
// declines; the decision map stays, because the clip curves read it and put entries into it.
#include <cstdlib>

#include "analysis/shotsense.h"
#include "analysis/shotsense/interno.h"

namespace vion::shotsense {

MapaCompartido<std::string, bool> VT_ARCHIVO;

std::optional<std::vector<cv::Mat>> _leer_vt(const std::string& video_file, const Indices& indices, double fps_cv,
                                             bool convertir) {
  (void)video_file;
  (void)indices;
  (void)fps_cv;
  (void)convertir;
  detail::contar_apertura();
  // The decoder must be bound to a "videotoolbox" device with software fallback off; that device type
  // does not exist in this build of FFmpeg, so opening fails and the window declines.
  return std::nullopt;
}

bool _vt_archivo(const std::string& video_file) {
  if (auto d = VT_ARCHIVO.buscar(video_file)) return *d;
  // No VideoToolbox device on this system: decided false without opening the file.
  VT_ARCHIVO.poner(video_file, false);
  return false;
}

std::optional<std::vector<cv::Mat>> _sample_frames_vt(const std::string& video_file, const Indices& indices,
                                                      double fps_cv) {
  const char* vt = std::getenv("VION_VT");
  if ((vt != nullptr && std::string(vt) == "0") || indices.empty() || !_vt_archivo(video_file)) return std::nullopt;
  return _leer_vt(video_file, indices, fps_cv, true);
}

}  // namespace vion::shotsense
