#include "analysis/shotsense/interno.h"

#include "analysis/shotsense.h"

#include <cmath>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <stdexcept>

#include "core/config.h"
#include "core/herramientas.h"
#include "core/metraje.h"
#include "core/pool.h"

extern "C" {
#include <libavutil/error.h>
}

namespace vion::shotsense::detail {

// A pool thread counts nothing: the thread that stores its results counts one opening for each.
void contar_apertura() {
  if (!_en_trabajador()) config::contar_apertura();
}

cv::VideoCapture abrir_video(const std::string& ruta) {
  if (!_en_trabajador()) return config::abrir_video(ruta);
  // As config::abrir_video opens it, without counting.
  const plataforma::Metraje metraje(ruta);
  if (!metraje) return cv::VideoCapture();
  return cv::VideoCapture(metraje.nombre(), cv::CAP_FFMPEG);
}

int hilos_decodificador() { return config::hilos(config::HILOS.load()); }

double clipint(const std::string& clave) {
  const auto& c = config::CLIPINT;
  if (clave == "max_frames") return c.max_frames;
  if (clave == "min_sharpness") return c.min_sharpness;
  if (clave == "max_quemado") return c.max_quemado;
  if (clave == "max_aplastado") return c.max_aplastado;
  if (clave == "max_shake") return c.max_shake;
  if (clave == "max_zoom_rate") return c.max_zoom_rate;
  if (clave == "level1_cut_zoom_rate") return c.level1_cut_zoom_rate;
  if (clave == "level1_cut_shake") return c.level1_cut_shake;
  if (clave == "profile_version") return c.profile_version;
  throw std::out_of_range("CLIPINT: " + clave);
}

double umbral_detr() { return config::SPEAKER.detr_threshold; }

void aviso(const std::string& texto) {
  static std::mutex m;
  std::lock_guard<std::mutex> g(m);
  std::cerr << "WARNING shotsense: " << texto << std::endl;
}

double redondear(double x, int n) { return herramientas::redondear(x, n); }

std::string numero_texto(double x) { return herramientas::repr_real(x); }

std::vector<std::string> partir_nombre(const std::string& nombre, std::size_t partes, const std::string& archivo) {
  std::vector<std::size_t> cortes;
  std::size_t fin = nombre.size();
  while (cortes.size() + 1 < partes) {
    std::size_t p = fin == 0 ? std::string::npos : nombre.rfind('@', fin - 1);
    if (p == std::string::npos) throw std::invalid_argument(archivo + ": miembro mal formado: " + nombre);
    cortes.push_back(p);
    fin = p;
  }
  std::vector<std::string> r;
  std::size_t desde = 0;
  for (auto it = cortes.rbegin(); it != cortes.rend(); ++it) {
    r.push_back(nombre.substr(desde, *it - desde));
    desde = *it + 1;
  }
  r.push_back(nombre.substr(desde));
  return r;
}

double numero_de_nombre(const std::string& texto, const std::string& nombre, const std::string& archivo) {
  herramientas::Valor v;
  try {
    v = herramientas::json_leer(texto);
  } catch (const std::exception&) {
    throw std::invalid_argument(archivo + ": número mal formado en " + nombre);
  }
  if (!v.es_numero() || !std::isfinite(v.como_real()))
    throw std::invalid_argument(archivo + ": número mal formado en " + nombre);
  return v.como_real();
}

int abrir_contenedor(AVFormatContext** c, const std::string& ruta) {
  // The stop flag of whichever thread reads the container interrupts its open and its reads, so a
  // pool thread stuck on a dead mount gives up when its pool stops it.
  if (*c == nullptr) {
    *c = avformat_alloc_context();
    if (*c == nullptr) return AVERROR(ENOMEM);
    (*c)->interrupt_callback.callback = [](void*) -> int {
      const std::atomic<bool>* parar = pool::bandera_parada();
      return parar != nullptr && parar->load() ? 1 : 0;
    };
  }
  // The footage held open, opened by the open file: nothing that took its name since is read. A refusal frees
  // the context as a failed open does.
  const plataforma::Metraje metraje(ruta);
  if (!metraje) {
    const int e = errno;
    avformat_free_context(*c);
    *c = nullptr;
    return AVERROR(e);
  }
  AVDictionary* op = nullptr;
  av_dict_set(&op, "protocol_whitelist", "file", 0);
  int r = avformat_open_input(c, metraje.url().c_str(), metraje.formato(), &op);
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
