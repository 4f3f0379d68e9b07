// The quality phase across videos: a paused run's measures taken over, the rest measured on the pool, every
// scene's entry built, the partial file removed at the close; no new video: nothing runs and nothing is saved;
// the reactions measured ahead of the stage reach the scenes as the stage's own measure does.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "analysis/rushscan/interno.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;
namespace rs = vion::rushscan;

namespace {

// Duration is derived from the two ends, so `escena(1, 2, 10)` lasts 8 s. The index must match the
// scene's place in its list, because tests find measures by path and index.
Valor escena(std::int64_t i, double a, double b) {
    return Valor::mapa({{"start_sec", a}, {"end_sec", b}, {"duration", b - a}, {"scene_index", i}});
}

// Only the blur changes between calls, so it works as a mark of origin: 11.0 means taken over from
// the partial file, 22.0 means produced by the replaced measure function.
Valor medida(double blur) {
    return Valor::mapa({{"blur_score", blur},
                        {"quality", "good"},
                        {"motion_score", 1.0},
                        {"face_count", 0},
                        {"stable_segments", Valor::lista()},
                        {"highlight_regions", Valor::lista()}});
}

struct Preparado {
    rs::Corrida c;
    rs::TrasDeteccion t;
};

// Builds the state the quality phase starts from, as if detection had just ended: two clips and
// three scenes, two in the first and one in the second. Each label must be different, since the
// folder it names holds the clips, the analysis record and the partial file.
Preparado preparar(const std::string& etiqueta) {
    Preparado p;
    const fs::path d = vion::fixtures::carpeta_temporal(etiqueta);
    const std::string a = (d / "a.mp4").string(), b = (d / "b.mp4").string();
    fs::copy_file(vion::fixtures::ruta("corte_duro.mp4"), a);
    fs::copy_file(vion::fixtures::ruta("testsrc2_640x360_25_mudo.mp4"), b);
    p.c.output_dir = d;
    p.c.analysis_path = d / rs::ARCHIVO_ANALISIS;
    p.c.videos = {a, b};
    p.t.scene_map.poner(a, Valor::lista({escena(0, 0, 2), escena(1, 2, 4)}));
    p.t.scene_map.poner(b, Valor::lista({escena(0, 0, 4)}));
    const Valor meta = Valor::mapa({{"duration_seconds", 4.0}, {"fps", 25.0}, {"width", 640}, {"height", 360}});
    p.t.meta_map.poner(a, meta);
    p.t.meta_map.poner(b, meta);
    return p;
}

// 20 s of a quiet tone under a 3 s burst of pink noise from 4 s: one applause.
std::string con_aplauso() {
    // `eval=frame` makes the volume expression run again for each audio frame; evaluated once, it
    // could not open at 4 s and close at 7 s. `normalize=0` stops the mixer from scaling down the
    // inputs, so the burst keeps its level over the tone.
    return vion::fixtures::hacer(
        "fase_calidad_aplauso.mp4",
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=20", "-f",
         "lavfi", "-i", "anoisesrc=color=pink:sample_rate=48000:amplitude=0.5:seed=7:duration=20", "-f", "lavfi", "-i",
         "testsrc2=size=160x120:rate=10:duration=20", "-filter_complex",
         "[1:a]volume='between(t,4,7)':eval=frame[n];[0:a]volume=0.1[b];[b][n]amix=inputs=2:normalize=0[a]", "-map",
         "2:v", "-map", "[a]", "-c:v", "libx264", "-preset", "veryfast", "-threads", "1", "-c:a", "aac",
         "-movflags", "+faststart", "-shortest", "-bitexact", "{salida}"});
}

// The audio events each scene task got, by "path#index", and the stage's log.
std::pair<std::map<std::string, Valor>, std::string> eventos_de_las_escenas(Preparado& p) {
    // Scene tasks may run on several pool threads at once, so the lambda writes to the map under
    // the mutex. Both are locals captured by reference, which is why the function must be taken
    // off before this helper returns.
    std::map<std::string, Valor> vistos;
    std::mutex m;
    rs::_poner_medir_escena([&](const rs::TareaEscena& t) {
        const std::int64_t i = t.scene.obtener("scene_index").entero_o(0);
        std::lock_guard<std::mutex> g(m);
        vistos[t.vp_str + "#" + std::to_string(i)] = t.audio_events;
        return rs::ResultadoTarea{t.vp_str, i, medida(22.0)};
    });
    testing::internal::CaptureStdout();
    try {
        rs::_fases_calidad(p.c, p.t);
    } catch (...) {
        // Capture and measure function are both global to the process. A capture left open would
        // abort the next `CaptureStdout`, and a measure function left in place would refer to dead
        // locals, so both are undone before the exception goes on.
        testing::internal::GetCapturedStdout();
        rs::_poner_medir_escena({});
        throw;
    }
    const std::string log = testing::internal::GetCapturedStdout();
    rs::_poner_medir_escena({});
    return {vistos, log};
}

}  // namespace

TEST(RushscanFaseCalidad, ReaccionesDeAntemanoComoLasPropias) {
    const std::string aplauso = con_aplauso();
    auto preparar_con_aplauso = [&](const std::string& etiqueta) {
        Preparado p = preparar(etiqueta);
        const std::string a = p.c.videos[0].string();
        // `preparar` has already put a clip under this name, so the copy needs permission to
        // overwrite.
        fs::copy_file(aplauso, a, fs::copy_options::overwrite_existing);
        // Scenes are redrawn for the 20 s clip so that the burst from 4 to 7 s lies wholly inside
        // scene 1, which runs from 2 to 10 s.
        p.t.scene_map.poner(a, Valor::lista({escena(0, 0, 2), escena(1, 2, 10), escena(2, 10, 20)}));
        return p;
    };
    Preparado propio = preparar_con_aplauso("fase_calidad.reacciones_propias");
    const auto [esperado, log_propio] = eventos_de_las_escenas(propio);
    Preparado antes = preparar_con_aplauso("fase_calidad.reacciones_antes");
    // The measure ahead gets the clip paths from the scene map and the output folder. Setting it
    // in `t` is the only difference from the first run.
    antes.t.reacciones = std::make_shared<rs::ReaccionesAdelantadas>(antes.t.scene_map.claves(), antes.c.output_dir);
    const auto [vistos, log] = eventos_de_las_escenas(antes);

    // The applause reaches the scene it falls in, and every scene gets what the stage's own measure gives it.
    const std::string a = antes.c.videos[0].string();
    ASSERT_TRUE(esperado.count(propio.c.videos[0].string() + "#1"));
    EXPECT_EQ(esperado.at(propio.c.videos[0].string() + "#1").tamano(), 1u)
        << vion::herramientas::json_texto(esperado.at(propio.c.videos[0].string() + "#1"));
    ASSERT_EQ(vistos.size(), esperado.size());
    for (const auto& [k, v] : vistos) {
        // The runs live in different folders, so a key is translated before comparing: a key that
        // starts with this run's first clip maps to the other run's first clip, any other to the
        // second, and the part from the last '#' is kept. Thus "a.mp4#1" here is looked up as
        // "a.mp4#1" there.
        const std::string propio_k = propio.c.videos[k.rfind(a, 0) == 0 ? 0 : 1].string() + k.substr(k.rfind('#'));
        ASSERT_TRUE(esperado.count(propio_k)) << k;
        EXPECT_EQ(v, esperado.at(propio_k)) << k;
    }
    // Its progress lines are printed inside the audio stage, before the quality stage starts.
    const auto fase = log.find("PHASE 1.5"), linea = log.find("  [  2/2] "), calidad = log.find("PHASE 2");
    // Only this position needs a check for absence: `npos` is the largest value, so a missing
    // "PHASE 1.5" fails the first comparison below. A missing "PHASE 2" would pass the second one.
    ASSERT_NE(linea, std::string::npos) << log;
    EXPECT_LT(fase, linea);
    EXPECT_LT(linea, calidad);
    EXPECT_TRUE(fs::exists(antes.c.output_dir / "cheerdetect.json"));

    // A measure that fails is raised by the audio stage, as its own measure's failure is.
    Preparado falla = preparar("fase_calidad.reacciones_falla");
    // This path is never created, so reading its audio fails whichever route does it.
    const std::string ido = (falla.c.output_dir / "ya_no_esta.mp4").string();
    falla.t.scene_map = Valor::mapa({{ido, Valor::lista({escena(0, 0, 2)})}});
    // Copied while `reacciones` is still unset, so this one takes the stage's own measure and the
    // original takes the one made ahead.
    Preparado falla_propia = falla;
    EXPECT_ANY_THROW(eventos_de_las_escenas(falla_propia));
    falla.t.reacciones = std::make_shared<rs::ReaccionesAdelantadas>(falla.t.scene_map.claves(), falla.c.output_dir);
    EXPECT_ANY_THROW(eventos_de_las_escenas(falla));
}

TEST(RushscanFaseCalidad, RetomaLaPausaYMideElResto) {
    Preparado p = preparar("fase_calidad.retoma");
    const std::string a = p.c.videos[0].string(), b = p.c.videos[1].string();
    rs::MapaCalidad antes;
    // The saved file holds one scene that is still wanted, index 1 of the first clip, and one for
    // a clip outside the scene map. The second must be neither counted as taken over nor allowed
    // to get in the way.
    antes.poner({a, 1}, medida(11.0));
    antes.poner({"/ya/no/esta.mp4", 0}, medida(1.0));
    rs::_calidad_parcial_guardar(p.c.output_dir, antes);

    std::vector<std::string> medidas;
    std::mutex m;
    rs::_poner_medir_escena([&](const rs::TareaEscena& t) {
        const std::int64_t i = t.scene.obtener("scene_index").entero_o(0);
        {
            std::lock_guard<std::mutex> g(m);
            medidas.push_back(t.vp_str + "#" + std::to_string(i));
        }
        // Thrown after the call has been recorded, so the scene still counts as attempted. The
        // phase must turn it into an "error" entry and carry on with the other scenes.
        if (t.vp_str == b) throw std::runtime_error("se cayó");
        EXPECT_TRUE(t.audio_events.es_lista());
        return rs::ResultadoTarea{t.vp_str, i, medida(22.0)};
    });
    testing::internal::CaptureStdout();
    rs::_fases_calidad(p.c, p.t);
    const std::string log = testing::internal::GetCapturedStdout();
    rs::_poner_medir_escena({});

    // Pool threads finish in no fixed order, so the list is sorted before it is compared.
    std::sort(medidas.begin(), medidas.end());
    EXPECT_EQ(medidas, (std::vector<std::string>{a + "#0", b + "#0"}));
    EXPECT_NE(log.find("[cache] 1 escena(s) ya medidas antes de la pausa — se saltean."), std::string::npos) << log;
    EXPECT_NE(log.find("PHASE 1.5 — Reacciones de audio: 2 archivos"), std::string::npos);
    // Three scenes less the one taken over leaves two to measure; the audio stage above still
    // covers both clips.
    EXPECT_NE(log.find("PHASE 2 — Frame + highlight analysis: 2 escenas × "), std::string::npos);
    EXPECT_NE(log.find("  [ERROR] escena: se cayó"), std::string::npos);
    EXPECT_NE(log.find("  → Análisis completo"), std::string::npos);
    EXPECT_FALSE(fs::exists(p.c.output_dir / rs::ARCHIVO_CALIDAD_PARCIAL));
    // The save state must also let go of its pointer to the quality map once the phase has closed.
    EXPECT_EQ(rs::_save_state().calidad, nullptr);

    // The record on disk holds both videos; the taken-over scene keeps its earlier measure.
    Valor fa = vion::herramientas::json_leer(vion::plataforma::leer_texto(p.c.analysis_path));
    ASSERT_TRUE(fa.contiene(a));
    ASSERT_TRUE(fa.contiene(b));
    ASSERT_EQ(fa[a]["scenes"].tamano(), 2u);
    // 11.0 can only come from the partial file and 22.0 only from this run, so the two scenes of
    // one clip show that old and new measures were joined at the right indexes.
    EXPECT_DOUBLE_EQ(fa[a]["scenes"][1]["blur_score"].como_real(), 11.0);
    EXPECT_DOUBLE_EQ(fa[a]["scenes"][0]["blur_score"].como_real(), 22.0);
    EXPECT_EQ(fa[b]["scenes"][0]["quality"].como_texto(), "error");
}

TEST(RushscanFaseCalidad, SinVideosNuevosNoCorreNada) {
    Preparado p = preparar("fase_calidad.nada");
    // Emptying the scene map is what says there is nothing new; the clips themselves remain in the
    // folder and in `videos`.
    p.t.scene_map = Valor::mapa();
    rs::MapaCalidad antes;
    antes.poner({p.c.videos[0].string(), 0}, medida(1.0));
    rs::_calidad_parcial_guardar(p.c.output_dir, antes);
    testing::internal::CaptureStdout();
    rs::_fases_calidad(p.c, p.t);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.find("PHASE"), std::string::npos);
    // The partial file goes away only when a phase really closes, so measures from a paused run
    // must survive a call with nothing to do.
    EXPECT_TRUE(fs::exists(p.c.output_dir / rs::ARCHIVO_CALIDAD_PARCIAL));
    EXPECT_FALSE(fs::exists(p.c.analysis_path));
}
