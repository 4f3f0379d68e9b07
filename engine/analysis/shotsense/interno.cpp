#include "analysis/shotsense/interno.h"

#include <filesystem>
#include <iostream>
#include <mutex>
#include <stdexcept>

#include "core/config.h"
#include "core/herramientas.h"

extern "C" {
#include <libavutil/error.h>
}

namespace vion::shotsense::detail {

void contar_apertura() { config::contar_apertura(); }

cv::VideoCapture abrir_video(const std::string& ruta) { return config::abrir_video(ruta); }

int hilos_decodificador() { return config::hilos(config::HILOS.load()); }

double clipint(const std::string& clave) {
  const auto& c = config::CLIPINT;
  if (clave == "max_frames") return c.max_frames;
  if (clave == "min_sharpness") return c.min_sharpness;
  if (clave == "max_quemado") return c.max_quemado;
  if (clave == "max_aplastado") return c.max_aplastado;
  if (clave == "max_shake") return c.max_shake;
  if (clave == "max_zoom_rate") return c.max_zoom_rate;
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
