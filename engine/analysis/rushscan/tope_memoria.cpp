// How many videos the detection pool may read at once without running out of memory.
#include <algorithm>
#include <filesystem>
#include <set>

extern "C" {
#include <libavformat/avformat.h>
}

#include "analysis/rushscan/interno.h"
#include "core/config.h"
#include "core/metraje.h"
#include "core/plataforma.h"

namespace vion::rushscan {

namespace {

// Megapixels of the first video stream from the container header; nothing when it cannot be told.
std::optional<double> megapixeles(const Ruta& v) {
    AVFormatContext* ctx = nullptr;
    const plataforma::Metraje metraje(v);
    if (!metraje || avformat_open_input(&ctx, metraje.url().c_str(), nullptr, nullptr) < 0) return std::nullopt;
    std::optional<double> mp;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVCodecParameters* p = ctx->streams[i]->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
            mp = static_cast<double>(p->width) * static_cast<double>(p->height) / 1e6;
            break;
        }
    }
    avformat_close_input(&ctx);
    return mp;
}

}  // namespace

double gb_por_video(double megapixeles) { return 0.5 + 0.075 * megapixeles; }

double _megapixeles_mayores(const std::vector<Ruta>& videos) {
    // One header per camera folder: the first listed video of each parent folder.
    std::set<Ruta> vistas;
    double mayor = 0.0;
    for (const auto& v : videos) {
        if (!vistas.insert(v.parent_path()).second) continue;
        try {
            if (auto mp = megapixeles(v)) mayor = std::max(mayor, *mp);
        } catch (const std::exception&) {
        }
    }
    return mayor;
}

int _tope_por_memoria(const std::vector<Ruta>& videos) {
    return config::trabajadores(gb_por_video(_megapixeles_mayores(videos)), 0);
}

int _tope_por_memoria(const std::vector<Ruta>& videos, const config::Lecturas& lecturas) {
    return config::trabajadores(gb_por_video(_megapixeles_mayores(videos)), 0, lecturas);
}

double gb_por_lectura(double megapixeles) { return 0.05 + 11.0 * 1.5 * megapixeles * 1e6 / plataforma::GB; }

bool admite_lectura(const PresupuestoLecturas& p, int abiertas, std::optional<double> residente_gb) {
    if (abiertas >= p.tope) return false;
    if (abiertas < LECTURAS_MINIMAS) return true;
    double esperado = p.base_gb + abiertas * p.por_lectura_gb;
    if (residente_gb) esperado = std::max(esperado, *residente_gb);
    return esperado + p.por_lectura_gb <= p.presupuesto_gb;
}

}  // namespace vion::rushscan
