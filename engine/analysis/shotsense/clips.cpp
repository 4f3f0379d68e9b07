// Clip profiles of an edit plan: for every shot of the timeline its tags and embedding, its
// technical quality, its motion curve and its framing, kept in clip_profiles.json so that a rerun
// profiles only the shots it has not seen.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

#include "analysis/shotsense.h"
#include "analysis/shotsense/interno.h"
#include "core/config.h"
#include "core/numeros.h"

namespace vion::shotsense {

using herramientas::Valor;

using herramientas::mediana;

namespace {

// With no `decimales` the values keep full precision, as the embedding, shake and zoom curves do;
// with it each one is rounded, as the motion and sharpness curves are.
Valor reales(const std::vector<double>& xs, std::optional<int> decimales = std::nullopt) {
  Valor l = Valor::lista();
  for (double x : xs) l.agregar(Valor(decimales ? detail::redondear(x, *decimales) : x));
  return l;
}

void linea(const std::string& texto) {
  // The flush after each line makes progress visible while a long clip is still being analysed,
  // even when stdout is a buffered pipe.
  std::fputs((herramientas::para_registro(texto) + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string con_decimales(double x, int n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", n, x);
  return buf;
}

}  // namespace

// The key that joins a timeline entry to its stored profile. Times are fixed to two decimals, so
// a.mp4 from 1.5 to 4 gives a.mp4|1.50|4.00, and cuts that agree to the hundredth share one
// profile. Changing this format orphans the stored profiles.
std::string _clave_clip(const std::string& video_file, double start, double end) {
  return video_file + "|" + con_decimales(start, 2) + "|" + con_decimales(end, 2);
}

// Samples the clip once and derives the measurements from those same frames, except framing, which
// is asked for by file and midpoint time. The clip must carry video_file, start and end.
Valor profile_clip(const Valor& clip) {
  const Valor& vf = clip["video_file"];
  const std::string video_file = vf.como_texto();
  const double s = clip["start"].como_real(), e = clip["end"].como_real();
  const std::string key = _clave_clip(video_file, s, e);
  std::vector<cv::Mat> frames = sample_frames(video_file, s, e);
  Valor r = Valor::mapa();
  r.poner("key", key);
  r.poner("video_file", vf);
  r.poner("start", s);
  r.poner("end", e);
  // With no frames the profile is still complete in shape, filled with worst-case values and
  // quality_ok false, so an unreadable clip is rejected and does not stop the run. Curves hold one
  // element instead of none.
  if (frames.empty()) {
    r.poner("tags", Valor::mapa());
    r.poner("top_tag", "unknown");
    r.poner("embedding", Valor());
    r.poner("motion", Valor::lista({Valor(0.0)}));
    r.poner("motion_peak_t", s);
    r.poner("sharpness", 0.0);
    r.poner("exposure_bad", 1.0);
    r.poner("quemado", 1.0);
    r.poner("aplastado", 1.0);
    r.poner("shake", 99.0);
    r.poner("framing", "detail");
    r.poner("zoom", Valor::lista({Valor(99.0)}));
    r.poner("shake_curve", Valor::lista({Valor(99.0)}));
    r.poner("sample_step", 0.0);
    r.poner("quality_ok", false);
    r.poner("siglip", false);
    r.poner("clave", _wp_file_key(video_file));
    return r;
  }
  const std::size_t n = frames.size();
  // Spacing between samples: n frames span n - 1 gaps, so 5 frames over 2 s give 0.5 s. The max
  // keeps a single frame from dividing by zero.
  const double step = (e - s) / static_cast<double>(std::max<std::size_t>(1, n - 1));
  std::vector<double> nitidez, expo, quem, apla;
  for (const auto& f : frames) {
    const cv::Mat g = _gray_small(f);
    nitidez.push_back(sharpness(g));
    expo.push_back(exposure_bad(g));
    quem.push_back(quemado(g));
    apla.push_back(aplastado(g));
  }
  const std::vector<double> sacudida = shake_curve(frames);
  const std::vector<double> zoom = zoom_curve(frames, step);
  const std::vector<double> mov = motion_curve(frames);
  // The strict comparison keeps the earliest peak on a tie, and an empty curve leaves the index at
  // 0.
  std::size_t pico = 0;
  for (std::size_t k = 1; k < mov.size(); ++k)
    if (mov[k] > mov[pico]) pico = k;
  std::optional<Siglip> sg = siglip_analyze(frames);

  Valor tags = Valor::mapa();
  std::string top = "unknown";
  // Without a SigLIP result the tags stay empty, top_tag is "unknown" and the embedding is null,
  // while the image measurements are still stored.
  if (sg) {
    tags = sg->tags;
    // Starting from minus infinity lets the first tag win even when its score is negative.
    double mejor = -std::numeric_limits<double>::infinity();
    for (const auto& k : tags.claves())
      if (tags[k].como_real() > mejor) {
        mejor = tags[k].como_real();
        top = k;
      }
  }
  r.poner("tags", tags);
  r.poner("top_tag", top);
  r.poner("embedding", sg ? reales(sg->embedding) : Valor());
  r.poner("motion", reales(mov, 3));
  // A motion value belongs to the gap between two samples, so the peak is placed in the middle of
  // that gap. With s = 10, step = 0.5 and pico = 2 the result is 10 + 2.5 * 0.5 = 11.25.
  r.poner("motion_peak_t", detail::redondear(s + (static_cast<double>(pico) + 0.5) * step, 3));
  r.poner("framing", framing_label(video_file, (s + e) / 2.0));
  r.poner("siglip", sg.has_value());
  r.poner("sharpness", detail::redondear(mediana(nitidez), 1));
  r.poner("sharp_curve", reales(nitidez, 1));
  r.poner("exposure_bad", detail::redondear(mediana(expo), 3));
  r.poner("quemado", detail::redondear(mediana(quem), 3));
  r.poner("aplastado", detail::redondear(mediana(apla), 3));
  r.poner("shake", detail::redondear(mediana(sacudida), 2));
  r.poner("shake_curve", reales(sacudida));
  r.poner("zoom", reales(zoom));
  r.poner("sample_step", detail::redondear(step, 3));
  // The verdict is computed from the map as filled so far, so a measurement it depends on has to
  // be stored above this line.
  r.poner("quality_ok", quality_ok(r));
  r.poner("clave", _wp_file_key(video_file));
  return r;
}

// Reuses the stored profiles that still match, computes the rest and rewrites the file. The result
// holds just the clips of this timeline, so profiles of clips no longer in the plan drop out of
// the file. With `force` the stored file is not read and each clip is profiled again.
Valor ensure_clip_profiles(const Valor& edit_plan, const std::string& data_folder, bool force) {
  const std::filesystem::path ruta = std::filesystem::path(data_folder) / CLIP_PROFILES;
  const double version = detail::clipint("profile_version");
  Valor guardados = Valor::mapa();
  bool ilegible = false;
  std::error_code ec;
  if (!force && std::filesystem::exists(ruta, ec)) {
    std::optional<Valor> doc;
    try {
      doc = herramientas::leer_json(ruta, &ilegible);
    } catch (const std::exception&) {
      doc.reset();
    }
    if (doc && doc->es_mapa()) {
      // A document of another profile version is ignored whole, since its fields may have been
      // measured differently.
      const Valor* v = doc->buscar("version");
      if (v != nullptr && v->es_numero() && v->como_real() == version) {
        const Valor* p = doc->buscar("profiles");
        if (p != nullptr && p->es_mapa()) guardados = *p;
      }
    }
  }
  auto escribir = [&](const Valor& perfiles) {
    // A file that did not parse is kept aside once before it is replaced.
    if (ilegible) {
      herramientas::apartar_ilegible(ruta);
      // Cleared so that later writes of this run do not set aside the file just written.
      ilegible = false;
    }
    Valor doc = Valor::mapa();
    doc.poner("version", static_cast<std::int64_t>(version));
    doc.poner("profiles", perfiles);
    herramientas::OpcionesJson op;
    op.ensure_ascii = false;
    herramientas::escribir_json(ruta, doc, op);
  };

  Valor resultado = Valor::mapa();
  // Holds addresses of plan entries, not copies, so edit_plan must stay unchanged until the loop
  // below has finished.
  std::vector<const Valor*> nuevos;
  static const Valor vacio = Valor::lista();
  const Valor* timeline = edit_plan.es_mapa() ? edit_plan.buscar("timeline") : nullptr;
  for (const Valor& entrada : timeline != nullptr ? timeline->como_lista() : vacio.como_lista()) {
    const std::string video_file = entrada["video_file"].como_texto();
    const std::string key = _clave_clip(video_file, entrada["start"].como_real(), entrada["end"].como_real());
    // Reuse needs the same key and the same file key; a stored profile with an empty file key is
    // computed again, because it cannot show which version of the file it came from.
    const Valor* g = guardados.buscar(key);
    // A stored profile of another version of the file (same path, other size or date) is stale.
    if (g != nullptr && g->es_mapa() && g->obtener("clave").texto_o("") == _wp_file_key(video_file) &&
        !g->obtener("clave").como_texto().empty())
      resultado.poner(key, *g);
    else
      nuevos.push_back(&entrada);
  }
  for (std::size_t i = 0; i < nuevos.size(); ++i) {
    const Valor& c = *nuevos[i];
    const std::string vf = c["video_file"].como_texto();
    linea("  [Clips] analizando " + std::to_string(i + 1) + "/" + std::to_string(nuevos.size()) + ": " +
          std::filesystem::path(vf).filename().string() + " " + con_decimales(c["start"].como_real(), 1) + "s");
    Valor p = profile_clip(c);
    const std::string key = p["key"].como_texto();
    resultado.poner(key, std::move(p));
    // Saving after each new clip means an interrupted run keeps the finished ones, and the next
    // run resumes from there.
    escribir(resultado);
  }
  // With nothing new the loop above wrote nothing, so this write is what removes profiles of clips
  // that left the plan.
  if (nuevos.empty()) escribir(resultado);
  std::size_t pasan = 0;
  for (const auto& k : resultado.claves())
    if (resultado[k].obtener("quality_ok").bool_o(false)) ++pasan;
  linea("  [Clips] " + std::to_string(resultado.tamano()) + " perfiles (" + std::to_string(pasan) +
        " pasan calidad, " + std::to_string(nuevos.size()) + " nuevos)");
  return resultado;
}

}  // namespace vion::shotsense
