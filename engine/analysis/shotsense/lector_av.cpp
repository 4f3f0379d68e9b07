// The exact reader: frames of one file decoded with FFmpeg's libraries and numbered, converted and
// skipped so that every frame equals the one OpenCV's FFmpeg capture gives for the same index.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "analysis/pasada.h"
#include "analysis/shotsense.h"
#include "analysis/shotsense/interno.h"
#include "core/plataforma.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace vion::shotsense {

// Guards the LECTORES table and the `usuarios` count of its readers. Decoding is guarded
// separately by each reader's own `cerrojo`, so a long decode does not block the table.
std::mutex LECTORES_CERROJO;
// Ordered by use: a reader handed out goes to the back, so the front is the least recently used
// and the first to be evicted.
std::list<std::pair<std::string, Lector>> LECTORES;
std::atomic<std::size_t> LECTORES_MAX{8};
// Three states: -1 not decided yet, 0 off, 1 on.
std::atomic<int> AV_EXACTO{-1};

// Halves go up, towards plus infinity: 2.5 gives 3 and -2.5 gives -2, unlike nearbyint.
std::int64_t _redondeo(double x) { return static_cast<std::int64_t>(std::floor(x + 0.5)); }

// Largest gap in frames worth decoding through instead of seeking, about one second of video. A
// rate of zero, NaN or infinity counts as 30, and the result is at least 1.
int _salto_min(double fps) {
  double f = (fps > 0.0 || fps < 0.0) && std::isfinite(fps) ? fps : 30.0;
  return static_cast<int>(std::max(1.0, std::nearbyint(f)));  // default rounding mode: ties to even
}

namespace {

// A display matrix that turns the picture by a non-zero angle.
bool matriz_gira(const std::uint8_t* datos, std::size_t tam) {
  // The matrix is nine 32-bit integers, so shorter data is not read. av_display_rotation_get gives
  // NaN for a singular matrix, which counts as no rotation.
  if (datos == nullptr || tam < 9 * sizeof(std::int32_t)) return false;
  double a = av_display_rotation_get(reinterpret_cast<const std::int32_t*>(datos));
  return std::isfinite(a) && a != 0.0;
}

}  // namespace

// Turns a timestamp into a frame number counted from the first frame. With inicio = 0, dur = 512
// and base = 2, a pts of 2048 is 4 - 2 = frame 2; rounding absorbs small deviations, so 2050 gives
// 2 as well.
std::int64_t LectorAV::_num(std::int64_t pts) const {
  return _redondeo(static_cast<double>(pts - inicio) / static_cast<double>(dur)) - base;
}

// Opens the file and checks that its frames can be numbered by plain arithmetic. NoExacto means
// the file does not qualify, other exceptions mean it could not be read. `fps_cv` is the rate
// OpenCV reported, and both must agree.
LectorAV::LectorAV(const std::string& video_file, double fps_cv) {
  detail::contar_apertura();
  int r = detail::abrir_contenedor(&c_, video_file);
  if (r < 0) throw std::runtime_error("no se pudo abrir " + video_file + ": " + detail::error_av(r));
  try {
    s_ = detail::primer_video(c_);
    if (s_ == nullptr) throw std::runtime_error("sin pista de video: " + video_file);
    const AVCodec* codec = avcodec_find_decoder(s_->codecpar->codec_id);
    if (codec == nullptr) throw std::runtime_error("sin decodificador para " + video_file);
    cc_ = avcodec_alloc_context3(codec);
    if (cc_ == nullptr) throw std::bad_alloc();
    r = avcodec_parameters_to_context(cc_, s_->codecpar);
    if (r < 0) throw std::runtime_error(detail::error_av(r));
    cc_->pkt_timebase = s_->time_base;
    cc_->thread_count = detail::hilos_decodificador();

    AVRational afr = s_->avg_frame_rate;
    fps_ = (afr.num != 0 && afr.den != 0) ? av_q2d(afr) : 0.0;
    AVRational rfr = s_->r_frame_rate;
    bool base_distinta = rfr.num != 0 && rfr.den != 0 && av_cmp_q(rfr, afr) != 0;
    // The average rate must match OpenCV's within 0.001 and equal the stream's base rate when that
    // is known; otherwise the same index could name different frames in the two readers.
    if (fps_ <= 0.0 || std::fabs(fps_ - fps_cv) > 0.001 || base_distinta) throw NoExacto("fps");

    std::string formato = (c_->iformat && c_->iformat->name) ? c_->iformat->name : "";
    if (formato.find("mp4") == std::string::npos && formato.find("mov") == std::string::npos)
      throw NoExacto("contenedor " + formato);

    // 1 / (rate * time base) must be a whole number of ticks.
    AVRational tb = s_->time_base;
    // Exact integer arithmetic for the ticks per frame. At 30000/1001 fps and a time base of
    // 1/30000, 30030000 / 30000 gives 1001. At 30 fps and 1/1000, 1000 / 30 leaves a remainder and
    // the file is refused.
    std::int64_t num = static_cast<std::int64_t>(afr.den) * tb.den;
    std::int64_t den = static_cast<std::int64_t>(afr.num) * tb.num;
    if (den <= 0 || num <= 0 || num % den != 0) throw NoExacto("paso no entero");
    dur = num / den;
    inicio = s_->start_time != AV_NOPTS_VALUE ? s_->start_time : 0;

    std::size_t tam = 0;
    const std::uint8_t* m = av_stream_get_side_data(s_, AV_PKT_DATA_DISPLAYMATRIX, &tam);
    girado_ = matriz_gira(m, tam);

    r = avcodec_open2(cc_, codec, nullptr);
    if (r < 0) throw std::runtime_error("decodificador: " + detail::error_av(r));
    // For H.264, frames that no other frame refers to can be dropped undecoded when nobody asked
    // for them. Other decoders keep the default and decode them all.
    saltar_ = std::string(codec->name) == "h264" ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
    const char* pix = av_get_pix_fmt_name(cc_->pix_fmt);
    // Names the kind of file (codec, pixel format and size) under which a successful comparison
    // with OpenCV is remembered.
    firma = std::string(codec->name) + "/" + (pix ? pix : "none") + "/" + std::to_string(cc_->width) + "x" +
            std::to_string(cc_->height);
    fed.reset();

    frame_ = av_frame_alloc();
    pkt_ = av_packet_alloc();
    if (frame_ == nullptr || pkt_ == nullptr) throw std::bad_alloc();

    // The first frame that carries a timestamp is frame 0.
    std::optional<std::int64_t> pts0;
    bool fin_archivo = false;
    while (!pts0) {
      if (!fin_archivo) {
        r = av_read_frame(c_, pkt_);
        if (r == AVERROR_EOF) {
          fin_archivo = true;
          // A null packet starts draining, so a frame held back by the decoder can still come out
          // after the last packet.
          r = avcodec_send_packet(cc_, nullptr);
        } else if (r < 0) {
          throw std::runtime_error("lectura: " + detail::error_av(r));
        } else {
          if (pkt_->stream_index != s_->index) {
            av_packet_unref(pkt_);
            continue;
          }
          r = avcodec_send_packet(cc_, pkt_);
          av_packet_unref(pkt_);
        }
        if (r < 0 && r != AVERROR_EOF && r != AVERROR(EAGAIN))
          throw std::runtime_error("decodificación: " + detail::error_av(r));
      }
      bool sin_mas = false;
      while (!pts0) {
        r = avcodec_receive_frame(cc_, frame_);
        if (r == AVERROR(EAGAIN)) break;
        if (r == AVERROR_EOF) {
          sin_mas = true;
          break;
        }
        if (r < 0) throw std::runtime_error("decodificación: " + detail::error_av(r));
        if (frame_->best_effort_timestamp != AV_NOPTS_VALUE) pts0 = frame_->best_effort_timestamp;
        av_frame_unref(frame_);
      }
      if (sin_mas || (fin_archivo && !pts0)) break;
    }
    if (!pts0) throw NoExacto("sin fotogramas");
    base = _redondeo(static_cast<double>(*pts0 - inicio) / static_cast<double>(dur));
    // The search above consumed the start of the stream, so the position is left unknown and the
    // first call to cuadros begins with a seek.
    pos.reset();
  } catch (...) {
    // A constructor that throws does not run the destructor, so what was already allocated is
    // freed here.
    liberar();
    throw;
  }
}

LectorAV::~LectorAV() { liberar(); }

// Can run more than once, as when cerrar is followed by the destructor: each pointer is null after
// being freed. The null c_ is also how cuadros recognises a closed reader.
void LectorAV::liberar() {
  if (sws_) sws_freeContext(sws_);
  sws_ = nullptr;
  if (frame_) av_frame_free(&frame_);
  if (pkt_) av_packet_free(&pkt_);
  if (cc_) avcodec_free_context(&cc_);
  if (c_) avformat_close_input(&c_);
  s_ = nullptr;
}

void LectorAV::cerrar() {
  try {
    liberar();
  } catch (...) {
  }
}

cv::Mat LectorAV::convertir(const AVFrame* f) {
  // The conversion OpenCV's FFmpeg capture makes: same size, BGR24, bicubic, default colour
  // matrix and range.
  sws_ = sws_getCachedContext(sws_, f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width,
                              f->height, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (sws_ == nullptr) throw std::runtime_error("conversión a BGR imposible");
  return pasada::bgr_del_cuadro(f, sws_);
}

// Expects ascending indices, repeats allowed, and the caller holding `cerrojo`. It continues from
// the previous call's position when it can, and returns a shorter list if the stream ends first.
std::vector<cv::Mat> LectorAV::cuadros(const Indices& indices) {
  std::vector<cv::Mat> out;
  if (indices.empty()) return out;
  if (c_ == nullptr) throw std::runtime_error("lector cerrado");
  if (girado_) throw NoExacto("girado");
  const std::size_t total = indices.size();
  const int salto = _salto_min(fps_);
  std::size_t k = 0;
  bool reintento = true;
  while (k < total) {
    // Seeks when the position is unknown, the target's packet may already have been sent and
    // skipped, or the target is far ahead. At 30 fps with frame 100 received and 103 fed, asking
    // for 102 seeks, 110 keeps reading, and 140 seeks because 40 exceeds 30.
    bool buscar = !pos || !fed || indices[k] <= _num(*fed) || indices[k] - _num(*pos) > salto;
    if (buscar) {
      // Inverse of _num: with inicio = 0, base = 2 and dur = 512, frame 10 is at 12 * 512 = 6144.
      // The backward flag lands at or before it, and decoding goes forward from there.
      std::int64_t ts = inicio + (indices[k] + base) * dur;
      int r = av_seek_frame(c_, s_->index, ts, AVSEEK_FLAG_BACKWARD);
      if (r < 0) throw std::runtime_error("búsqueda: " + detail::error_av(r));
      // Drops frames of the old position and lets a drained decoder accept packets again.
      avcodec_flush_buffers(cc_);
      pos.reset();
      fed.reset();
      drenado_ = false;
    }
    const std::size_t k0 = k;
    // Frame numbers still wanted, checked per packet to decide which frames must not be skipped.
    std::set<std::int64_t> pedidos(indices.begin() + static_cast<std::ptrdiff_t>(k), indices.end());
    bool corte = false;

    // Takes every frame the decoder has ready; true when the pass breaks off.
    auto recibir = [&]() -> bool {
      while (true) {
        int r = avcodec_receive_frame(cc_, frame_);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return false;
        if (r < 0) throw std::runtime_error("decodificación: " + detail::error_av(r));
        // Releases the frame on every way out of the iteration, including continue and the throws.
        struct Soltar {
          AVFrame* f;
          ~Soltar() { av_frame_unref(f); }
        } soltar{frame_};
        std::int64_t ts = frame_->best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE) continue;
        if (const AVFrameSideData* sd = av_frame_get_side_data(frame_, AV_FRAME_DATA_DISPLAYMATRIX))
          if (matriz_gira(sd->data, sd->size)) throw NoExacto("girado");
        pos = ts;
        std::int64_t n = _num(ts);
        // The decoder has gone past the wanted frame. Forgetting the position forces a fresh seek,
        // allowed once per call; a second miss refuses the file rather than returning a
        // neighbouring frame.
        if (n > indices[k]) {
          if (reintento) {
            reintento = false;
            pos.reset();
            fed.reset();
            return true;
          }
          throw NoExacto("falta el cuadro " + std::to_string(indices[k]));
        }
        if (n == indices[k]) {
          cv::Mat img = convertir(frame_);
          pedidos.erase(n);
          while (k < total && indices[k] == n) {
            out.push_back(img);
            ++k;
          }
          // Breaking off when the next target is far away lets the outer loop seek instead of
          // decoding the whole gap.
          if (k == total || indices[k] - n > salto) return true;
        }
      }
    };

    // Frames the decoder already holds come first (a later window continuing without a seek).
    corte = recibir();
    while (!corte) {
      int r;
      // After the end of the file the decoder takes no more packets until a seek flushes it.
      if (drenado_) break;
      r = av_read_frame(c_, pkt_);
      if (r == AVERROR_EOF) {
        drenado_ = true;
        cc_->skip_frame = static_cast<AVDiscard>(saltar_);
        r = avcodec_send_packet(cc_, nullptr);
        if (r < 0 && r != AVERROR_EOF) throw std::runtime_error("decodificación: " + detail::error_av(r));
        corte = recibir();
        break;
      }
      if (r < 0) throw std::runtime_error("lectura: " + detail::error_av(r));
      if (pkt_->stream_index != s_->index) {
        av_packet_unref(pkt_);
        continue;
      }
      bool con_ts = pkt_->pts != AV_NOPTS_VALUE;
      // Packets come in decoding order, so timestamps can go back: 0, 3, 1, 2 leaves the mark at
      // 3. The maximum is kept so that a frame already sent is not awaited again.
      if (con_ts) fed = fed ? std::max(*fed, pkt_->pts) : pkt_->pts;
      bool pedido = con_ts && pedidos.count(_num(pkt_->pts)) > 0;
      // Set before each packet, so a requested frame is decoded even if nothing refers to it,
      // while unrequested ones may be skipped. A packet without a pts counts as unrequested.
      cc_->skip_frame = pedido ? AVDISCARD_DEFAULT : static_cast<AVDiscard>(saltar_);
      r = avcodec_send_packet(cc_, pkt_);
      av_packet_unref(pkt_);
      if (r == AVERROR(EAGAIN)) {
        // Cannot happen after recibir() emptied the output; kept as a plain failure.
        throw std::runtime_error("decodificación: el decodificador no aceptó el paquete");
      }
      if (r < 0 && r != AVERROR_EOF) throw std::runtime_error("decodificación: " + detail::error_av(r));
      corte = recibir();
    }
    if (!corte && k == k0) return out;  // the stream ended: a shorter list
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// The cache of open readers

Lector _lector_av(const std::string& video_file, double fps) {
  Lector propio;
  {
    std::lock_guard<std::mutex> g(LECTORES_CERROJO);
    for (auto it = LECTORES.begin(); it != LECTORES.end(); ++it)
      if (it->first == video_file) {
        propio = it->second;
        LECTORES.erase(it);
        break;
      }
  }
  // Opening is slow, so it happens outside the lock, and two threads may open the same file at
  // once. The second locked section keeps the reader already in the table and closes this one if
  // nobody uses it.
  if (!propio) propio = std::make_shared<LectorAV>(video_file, fps);
  std::lock_guard<std::mutex> g(LECTORES_CERROJO);
  Lector elegido = propio;
  for (auto it = LECTORES.begin(); it != LECTORES.end(); ++it)
    if (it->first == video_file) {
      Lector otro = it->second;
      LECTORES.erase(it);
      if (otro != propio) {
        elegido = otro;
        if (propio->usuarios == 0) propio->cerrar();
      }
      break;
    }
  // Makes room from the oldest end. Readers in use are passed over, so the table can exceed
  // LECTORES_MAX while they are all busy.
  for (auto it = LECTORES.begin(); it != LECTORES.end() && LECTORES.size() >= LECTORES_MAX.load();) {
    if (it->second->usuarios == 0) {
      it->second->cerrar();
      it = LECTORES.erase(it);
    } else {
      ++it;
    }
  }
  LECTORES.emplace_back(video_file, elegido);
  elegido->usuarios += 1;
  return elegido;
}

// Only gives back the reservation; the reader stays open in the table for the next request.
void _soltar(const Lector& lector) {
  std::lock_guard<std::mutex> g(LECTORES_CERROJO);
  lector->usuarios -= 1;
}

void _apartar_ocupados() {
  std::lock_guard<std::mutex> g(LECTORES_CERROJO);
  // Left open for their holders, who may still return; never handed out again.
  LECTORES.remove_if([](const auto& e) { return e.second->usuarios > 0; });
}

// Closes the idle readers; those in use stay open and in the table.
void cerrar_lectores() {
  std::lock_guard<std::mutex> g(LECTORES_CERROJO);
  for (auto it = LECTORES.begin(); it != LECTORES.end();) {
    if (it->second->usuarios == 0) {
      it->second->cerrar();
      it = LECTORES.erase(it);
    } else {
      ++it;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Whether this process may use the exact reader at all

namespace {

// Reads major and minor from OpenCV's build text: a line such as "avcodec: YES (61.19.101)" gives
// {61, 19}. No match gives nullopt.
std::optional<std::pair<int, int>> version_en(const std::string& info, const std::string& lib) {
  std::smatch m;
  std::regex re(lib + R"(:\s+YES \((\d+)\.(\d+)\.)");
  if (!std::regex_search(info, m, re)) return std::nullopt;
  return std::make_pair(std::stoi(m[1].str()), std::stoi(m[2].str()));
}

// FFmpeg packs a version as major, minor and micro in successive bytes: 0x3D1365 is 61.19.101 and
// gives {61, 19}. The micro number is ignored.
std::pair<int, int> mayor_menor(unsigned v) {
  return {static_cast<int>(v >> 16), static_cast<int>((v >> 8) & 0xff)};
}

}  // namespace

// The exact reader is allowed only when major and minor of both avcodec and swscale match the
// expected ones, as decoding and colour conversion both shape the pixels. VION_AV set to 0 turns
// it off; no other value forces it on.
bool _av_exacto_de(const std::string& build_info, const char* vion_av, bool en_windows, unsigned avcodec_ver,
                   unsigned swscale_ver) {
  if (vion_av != nullptr && std::string(vion_av) == "0") return false;
  auto avc = mayor_menor(avcodec_ver);
  auto sws = mayor_menor(swscale_ver);
  if (en_windows) return avc == std::make_pair(61, 19) && sws == std::make_pair(8, 3);
  auto info_avc = version_en(build_info, "avcodec");
  if (!info_avc || *info_avc != avc) return false;
  auto info_sws = version_en(build_info, "swscale");
  return info_sws && *info_sws == sws;
}

bool _av_exacto() {
  int v = AV_EXACTO.load();
  if (v >= 0) return v == 1;
  bool si = false;
  try {
    si = _av_exacto_de(cv::getBuildInformation(), std::getenv("VION_AV"), plataforma::windows(),
                       avcodec_version(), swscale_version());
  } catch (...) {
    si = false;
  }
  int esperado = -1;
  // Stores the decision only if none was made meanwhile, so a 0 written after a failed comparison
  // is not overwritten. The value is then read again to return what actually stands.
  AV_EXACTO.compare_exchange_strong(esperado, si ? 1 : 0);
  return AV_EXACTO.load() == 1;
}

}  // namespace vion::shotsense
