#include "analysis/shotsense/interno.h"

#include <filesystem>
#include <iostream>
#include <mutex>
#include <stdexcept>

#include "core/herramientas.h"

extern "C" {
#include <libavutil/error.h>
}

namespace vion::shotsense::detail {

void contar_apertura() {}

cv::VideoCapture abrir_video(const std::string& ruta) {
  contar_apertura();
  return cv::VideoCapture(ruta, cv::CAP_FFMPEG);
}

int hilos_decodificador() { return 2; }

double clipint(const std::string& clave) {
  if (clave == "max_frames") return 12;
  if (clave == "min_sharpness") return 40.0;
  if (clave == "max_quemado") return 0.5;
  if (clave == "max_aplastado") return 0.6;
  if (clave == "max_shake") return 6.0;
  if (clave == "max_zoom_rate") return 0.04;
  throw std::out_of_range("CLIPINT: " + clave);
}

void aviso(const std::string& texto) {
  static std::mutex m;
  std::lock_guard<std::mutex> g(m);
  std::cerr << "WARNING shotsense: " << texto << std::endl;
}

double redondear(double x, int n) { return herramientas::redondear(x, n); }

std::string numero_texto(double x) { return herramientas::repr_real(x); }

int abrir_contenedor(AVFormatContext** c, const std::string& ruta) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(ruta, ec);
  if (ec) abs = ruta;
  AVDictionary* op = nullptr;
  av_dict_set(&op, "protocol_whitelist", "file", 0);
  int r = avformat_open_input(c, ("file:" + abs.string()).c_str(), nullptr, &op);
  av_dict_free(&op);
  if (r < 0) return r;
  r = avformat_find_stream_info(*c, nullptr);
  if (r < 0) avformat_close_input(c);
  return r;
}

AVStream* primer_video(AVFormatContext* c) {
  for (unsigned i = 0; i < c->nb_streams; ++i)
    if (c->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) return c->streams[i];
  return nullptr;
}

std::string error_av(int codigo) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(codigo, buf, sizeof buf);
  return buf;
}

}  // namespace vion::shotsense::detail
