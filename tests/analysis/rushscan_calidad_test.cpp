// The quality series, sample counts and selections, reader texts, scene types, the scene worker's records,
// photos, unusable videos, the camera vote and the rotation patch on hand-written records.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <opencv2/imgcodecs.hpp>

#include "analysis/pasada.h"
#include "analysis/rushscan/interno.h"
#include "layers/cortes.h"
#include "fixtures/fixtures.h"

namespace rs = vion::rushscan;
namespace fs = std::filesystem;
using vion::herramientas::json_leer;
using vion::herramientas::json_texto;
using vion::herramientas::Valor;

namespace {

rs::SerieCalidad serie_de_cuadros(double fps, int n) {
    rs::SerieCalidad s(fps);
    for (int i = 0; i < n; ++i) s.cuadro(cv::Mat(180, 320, CV_8UC1, cv::Scalar(i % 200)));
    return s;
}

}  // namespace

TEST(RushscanSerie, DistanciasDeMovimiento) {
    const std::vector<std::tuple<double, int, int>> casos{{23.976, 6, 13}, {24, 7, 13},  {25, 7, 14},
                                                          {29.97, 8, 16},  {30, 9, 16},  {48, 15, 24},
                                                          {50, 15, 25},    {59.94, 18, 30}, {60, 19, 30},
                                                          {120, 39, 57},   {5, 1, 5}};
    for (auto [fps, k0, k] : casos) {
        rs::SerieCalidad s(fps);
        EXPECT_EQ(s.K0, k0) << fps;
        EXPECT_EQ(s.K, k) << fps;
    }
}

TEST(RushscanSerie, Seleccion) {
    EXPECT_EQ(rs::_sample_count(2.0), 6);
    EXPECT_EQ(rs::_sample_count(0.1), 4);
    EXPECT_EQ(rs::_sample_count(1.34), 4);
    EXPECT_EQ(rs::_sample_count(3000.0), 6000);
    const rs::SerieCalidad s = serie_de_cuadros(30.0, 60);
    EXPECT_EQ(s.seleccion(0.0, 2.0), (std::pair<std::vector<std::int64_t>, std::int64_t>{{4, 14, 24, 34, 44, 54}, 6}));
    const rs::SerieCalidad corta = serie_de_cuadros(30.0, 40);
    EXPECT_EQ(corta.seleccion(0.0, 2.0).first, (std::vector<std::int64_t>{4, 14, 24, 34, 39}));
    // A scene shorter than 4/3 s samples faster than 3 a second: a series fed in this process holds every motion
    // distance and serves it; one restored from its dump (distances from K0 on) leaves it to the per-scene read.
    EXPECT_EQ(s.seleccion(0.0, 1.2), (std::pair<std::vector<std::int64_t>, std::int64_t>{{4, 13, 22, 31}, 4}));
    EXPECT_FLOAT_EQ(s.mov_en(13, 5), static_cast<float>(5 / 255.0 * 100.0));  // below K0 (9)
    EXPECT_EQ(rs::SerieCalidad::de_volcado(s.volcado()).seleccion(0.0, 1.2),
              (std::pair<std::vector<std::int64_t>, std::int64_t>{{}, 4}));
    EXPECT_EQ(s.seleccion(0.0, 1.34).first.size(), 4u);
    // From 0.5 s at F = 2.667: frames 15 (exactly at the start) to 20 share the first tick, which keeps its last.
    EXPECT_EQ(s.seleccion(0.5, 2.0).first, (std::vector<std::int64_t>{20, 31, 43, 54}));
    // 29.97 read as 2997/100 and 30000/1001 both give frames on the same grid.
    EXPECT_EQ(serie_de_cuadros(30000.0 / 1001.0, 60).seleccion(0.0, 2.0).first.size(), 6u);
    // A rate that is no rate selects nothing (and does not crash).
    for (double fps : {0.0, -25.0, std::nan("")}) {
        const rs::SerieCalidad z = serie_de_cuadros(fps, 10);
        EXPECT_TRUE(z.seleccion(0.0, 2.0).first.empty()) << fps;
    }
}

TEST(RushscanSerie, CarasSoloDondeLasSeleccionesLeen) {
    const std::string video = "/usr/share/doc/opencv-doc/examples/data/Megamind.avi";
    if (!fs::exists(video)) GTEST_SKIP() << "opencv-doc is not installed";
    if (!rs::_CARAS) GTEST_SKIP() << "VION_CARAS=0";
    // The clip's quality frames as the read pass hands them out (a proxy read decodes every picture).
    const double fps = 23.976;
    std::vector<cv::Mat> g;
    {
        const std::string dir = vion::fixtures::carpeta_temporal("rushscan.caras_diferidas");
        vion::pasada::LecturaChica l(video, fps, 270, 0, vion::pasada::Hw::elegir, dir + "/p.mp4");
        while (!l.read().empty()) g.push_back(l.calidad);
    }
    ASSERT_EQ(g.size(), 270u);
    std::map<std::int64_t, std::int64_t> esperadas;  // faces of a frame, measured here once
    auto esperada = [&](std::int64_t i) {
        auto it = esperadas.find(i);
        if (it == esperadas.end())
            it = esperadas.emplace(i, rs::detectar_caras(g[static_cast<std::size_t>(i)]).size()).first;
        return it->second;
    };
    // No cut (the whole clip, to its stated duration); cuts with a scene under 4/3 s among them; the same with a
    // memory cap that makes the oldest waiting frames be measured early.
    const std::vector<std::pair<std::vector<std::int64_t>, std::size_t>> casos = {
        {{}, 48u << 20}, {{60, 80, 200}, 48u << 20}, {{60, 80, 200}, 20 * 320 * 180}};
    std::vector<std::int64_t> medidas;
    for (const auto& [cortes, tope] : casos) {
        SCOPED_TRACE(std::to_string(cortes.size()) + " cuts, cap " + std::to_string(tope));
        rs::SerieCalidad serie(fps);
        rs::CarasPendientes caras(serie, fps, 270 / fps, tope);
        std::size_t k = 0;
        for (std::size_t i = 0; i < g.size(); ++i) {
            while (k < cortes.size() && cortes[k] == static_cast<std::int64_t>(i)) caras.corte(cortes[k++]);
            caras.cuadro(g[i], serie.cuadro(g[i], false));
        }
        const std::int64_t antes = caras.pedidas();
        caras.terminar();
        // Without a cut every pick was known from the start and handed to be measured as it came.
        if (cortes.empty()) {
            EXPECT_EQ(antes, caras.medidas());
        }
        std::vector<std::pair<double, double>> escenas;
        std::int64_t desde = 0;
        for (std::int64_t c : cortes) {
            escenas.emplace_back(desde / fps, c / fps);
            desde = c;
        }
        escenas.emplace_back(desde / fps, 270 / fps);
        std::int64_t con_caras = 0, elegidos = 0;
        for (const auto& [a, b] : escenas) {
            const auto [idx, n] = serie.seleccion(a, b);
            ASSERT_EQ(static_cast<std::int64_t>(idx.size()), n) << a;
            for (std::int64_t i : idx) {
                EXPECT_EQ(serie.caras[static_cast<std::size_t>(i)], esperada(i)) << a << " frame " << i;
                con_caras += esperada(i) > 0;
                ++elegidos;
            }
        }
        EXPECT_GT(con_caras, 0) << "the clip shows faces";
        EXPECT_GE(caras.medidas(), elegidos / 2);
        medidas.push_back(caras.medidas());
    }
    EXPECT_LT(medidas[0], static_cast<std::int64_t>(g.size()) / 2) << "only where a selection can read";
    EXPECT_LT(medidas[1], static_cast<std::int64_t>(g.size()) / 2);
    EXPECT_GT(medidas[2], medidas[1]) << "past the cap the oldest waiting frames are measured";
}

TEST(RushscanSerie, LaLecturaLlenaLaSerieComoSiMidieraEnSuHilo) {
    // The read feeds the series (and its faces) on a thread of its own, each frame with the cuts placed before it:
    // the series, its faces and the scenes are those of the same read measured frame by frame on one thread.
    const std::string video = "/usr/share/doc/opencv-doc/examples/data/Megamind.avi";
    if (!fs::exists(video)) GTEST_SKIP() << "opencv-doc is not installed";
    if (!rs::_CARAS) GTEST_SKIP() << "VION_CARAS=0";
    if (!vion::pasada::activa() || !rs::_calidad_en_pasada()) GTEST_SKIP() << "read pass or its series off";
    const double fps = 23.976;
    const Valor meta = Valor::mapa({{"fps", fps}, {"frame_count", 270}, {"duration_seconds", 270 / fps},
                                    {"width", 720}, {"height", 528}, {"video_rotation", 0}, {"rot_flag", 0}});
    const rs::Pasada p = rs::_detectar_escenas(video, meta, false, true);
    ASSERT_TRUE(p.serie);

    vion::pasada::LecturaChica l(video, fps, 270, 0, vion::pasada::Hw::no);
    vion::cortes::DetectorContenido detector(rs::_umbral_escenas());
    rs::SerieCalidad serie(fps);
    rs::CarasPendientes caras(serie, fps, 270 / fps);
    std::size_t vistos = 0;
    std::int64_t n = 0;
    for (cv::Mat f = l.read(); !f.empty(); f = l.read(), ++n) {
        for (; vistos < detector.cortes().size(); ++vistos) caras.corte(detector.cortes()[vistos]);
        caras.cuadro(l.calidad, serie.cuadro(l.calidad, false));
        detector.procesar(f, n);
    }
    for (; vistos < detector.cortes().size(); ++vistos) caras.corte(detector.cortes()[vistos]);
    caras.terminar();

    ASSERT_FALSE(detector.cortes().empty()) << "the clip has a cut";
    EXPECT_EQ(p.escenas.size(), detector.cortes().size() + 1);
    ASSERT_EQ(p.serie->size(), serie.size());
    EXPECT_EQ(p.serie->blur, serie.blur);
    EXPECT_EQ(p.serie->brillo, serie.brillo);
    EXPECT_EQ(p.serie->mov, serie.mov);
    EXPECT_EQ(p.serie->caras, serie.caras);
    EXPECT_GT(std::count_if(serie.caras.begin(), serie.caras.end(), [](std::int64_t c) { return c > 0; }), 0)
        << "the clip shows faces";
}

TEST(RushscanSerie, MovimientoYRepeticiones) {
    rs::SerieCalidad s(6.0);  // K0 1, K 5
    ASSERT_EQ(s.K0, 1);
    ASSERT_EQ(s.K, 5);
    for (int v : {0, 10, 20, 20, 40}) s.cuadro(cv::Mat(180, 320, CV_8UC1, cv::Scalar(v)));
    s.cuadro(cv::Mat());  // no frame: nothing recorded
    ASSERT_EQ(s.size(), 5u);
    ASSERT_EQ(s.mov.size(), 5u * 6u);
    for (int L = 0; L <= 5; ++L) EXPECT_EQ(s.mov_en(0, L), 0.0f);
    EXPECT_FLOAT_EQ(s.mov_en(2, 1), static_cast<float>(10 / 255.0 * 100.0));
    EXPECT_FLOAT_EQ(s.mov_en(2, 2), static_cast<float>(20 / 255.0 * 100.0));
    EXPECT_EQ(s.mov_en(2, 3), 0.0f);  // not yet in the ring
    EXPECT_FLOAT_EQ(s.mov_en(4, 4), static_cast<float>(40 / 255.0 * 100.0));
    EXPECT_DOUBLE_EQ(s.brillo[3], 20.0);
    EXPECT_DOUBLE_EQ(s.blur[0], 0.0);

    // The dump restores the same lists; a restored series starts with an empty ring.
    rs::SerieCalidad r = rs::SerieCalidad::de_volcado(s.volcado());
    EXPECT_EQ(r.blur, s.blur);
    EXPECT_EQ(r.brillo, s.brillo);
    EXPECT_EQ(r.caras, s.caras);
    EXPECT_EQ(r.mov, s.mov);
    r.cuadro(cv::Mat(180, 320, CV_8UC1, cv::Scalar(50)));
    EXPECT_EQ(r.size(), 6u);
    EXPECT_EQ(r.mov_en(5, 1), 0.0f);
    const rs::SerieCalidad vacia = rs::SerieCalidad::de_volcado(rs::SerieCalidad(25.0).volcado());
    EXPECT_EQ(vacia.size(), 0u);
    auto z = s.volcado();
    z.erase(z.begin() + 4);
    EXPECT_THROW(rs::SerieCalidad::de_volcado(z), std::runtime_error);
}

TEST(RushscanEscenas, IndicesYTextosDelLector) {
    EXPECT_EQ(rs::_quality_indices(30, 4), (std::vector<std::int64_t>{0, 10, 19, 29}));
    EXPECT_EQ(rs::_quality_indices(12, 4), (std::vector<std::int64_t>{0, 4, 7, 11}));
    EXPECT_EQ(rs::_quality_indices(6, 3), (std::vector<std::int64_t>{0, 2, 5}));
    auto orden = rs::_orden_escena("/x/clip.mp4", 12.3456, 22.3456, 3.0);
    auto tras = [&](const std::string& o) { return *(std::find(orden.begin(), orden.end(), o) + 1); };
    EXPECT_EQ(tras("-ss"), "12.346");
    EXPECT_EQ(tras("-t"), "10.0");
    EXPECT_EQ(tras("-vf"), "fps=3.0,scale=320:180");
    EXPECT_EQ(tras("-i"), "file:/x/clip.mp4");
    EXPECT_EQ(orden.back(), "pipe:1");
    auto cero = rs::_orden_escena("/x/clip.mp4", 5.0, 5.0, 40.0);
    EXPECT_EQ(*(std::find(cero.begin(), cero.end(), "-t") + 1), "0.1");
    EXPECT_EQ(rs::_num3(40.0), "40.0");
}

TEST(RushscanEscenas, TipoDeEscena) {
    EXPECT_EQ(rs::classify_scene(45, 0.1, "clip_toast_02.mp4"), "speech");
    EXPECT_EQ(rs::classify_scene(2.5, 0.9, "c.mp4"), "detail");
    EXPECT_EQ(rs::classify_scene(120, 0.8, "c.mp4"), "dance");
    EXPECT_EQ(rs::classify_scene(120, 0.1, "c.mp4"), "preparation");
    EXPECT_EQ(rs::classify_scene(120, 0.5, "c.mp4"), "ceremony");
    EXPECT_EQ(rs::classify_scene(7, 0.5, "c.mp4"), "couple");
    EXPECT_EQ(rs::classify_scene(30, 0.1, "c.mp4"), "preparation");
    EXPECT_EQ(rs::classify_scene(30, 0.5, "c.mp4"), "ceremony");
    EXPECT_EQ(rs::classify_scene(30, 0.6, "c.mp4"), "speech");
    EXPECT_EQ(rs::classify_scene(60, 0.76, "c.mp4"), "dance");
    EXPECT_EQ(rs::classify_scene(2, 0.5, "c.mp4", true), "general");
}

TEST(RushscanEscenas, EscenaCortaYFallosDelTrabajador) {
    const Valor corta = Valor::mapa({{"start_sec", 0.0}, {"end_sec", 3.0}, {"duration", 0.49}, {"scene_index", 3}});
    const auto r = rs::analyze_one_scene({"/no/existe.mp4", corta, Valor()});
    EXPECT_EQ(r.scene_index, 3);
    EXPECT_EQ(json_texto(r.calidad), "{\"blur_score\": 0.0, \"quality\": \"too_short\", \"motion_score\": 0.0, "
                                     "\"face_count\": 0, \"stable_segments\": [], \"highlight_regions\": []}");
    // A file that cannot be read: no frames, measured with zeros; no highlight series.
    const Valor escena = Valor::mapa({{"start_sec", 0.0}, {"end_sec", 3.0}, {"duration", 3.0}, {"scene_index", 0}});
    const auto e = rs::analyze_one_scene({"/no/existe.mp4", escena, Valor()});
    EXPECT_EQ(e.calidad["quality"], Valor("no_frames"));
    EXPECT_FALSE(e.calidad.contiene("highlight_series"));
    const Valor incompleta = Valor::mapa({{"start_sec", 0.0}, {"end_sec", 3.0}, {"duration", 3.0}});
    EXPECT_THROW(rs::analyze_one_scene({"/x.mp4", incompleta, Valor()}), std::out_of_range);
}

// A scene the quality series cannot stand for is read before the quality stage: the stage takes those frames (the
// clip is gone by then) and measures what it measures reading them itself; taken once.
TEST(RushscanEscenas, EscenaLeidaDeAntemanoMideLoMismo) {
    const fs::path dir = vion::fixtures::carpeta_temporal("rushscan.adelanto");
    const std::string v = (dir / "clip.mp4").string();
    fs::copy_file(vion::fixtures::ruta("vtest_extracto.mp4"), v);
    const Valor escena = Valor::mapa({{"start_sec", 0.0}, {"end_sec", 4.0}, {"duration", 4.0}, {"scene_index", 0}});
    const auto propia = rs::analyze_one_scene({v, escena, Valor()});
    ASSERT_EQ(propia.calidad["quality"], Valor("good"));
    rs::adelantar_escenas(v, Valor::lista({escena}));
    rs::leer_escenas_adelantadas();
    rs::_esperar_escenas_adelantadas();
    fs::remove(v);
    EXPECT_EQ(json_texto(rs::analyze_one_scene({v, escena, Valor()}).calidad), json_texto(propia.calidad));
    EXPECT_EQ(rs::analyze_one_scene({v, escena, Valor()}).calidad["quality"], Valor("no_frames"));
    rs::olvidar_escenas_adelantadas();
}

TEST(RushscanFotos, NombresTamanosYFallos) {
    const fs::path dir = vion::fixtures::carpeta_temporal("rushscan.fotos");
    const cv::Mat img(90, 160, CV_8UC3, cv::Scalar(120, 120, 120));
    const std::vector<std::pair<std::string, std::string>> casos{{"IMG_0001.JPG", "detail"},
                                                                 {"bride_and_groom.jpg", "couple"},
                                                                 {"church_rings.jpg", "detail"},
                                                                 {"vows.png", "ceremony"},
                                                                 {"earring.jpg", "detail"}};
    for (const auto& [nombre, tipo] : casos) {
        ASSERT_TRUE(cv::imwrite((dir / nombre).string(), img));
        auto [escena, meta] = rs::analyze_photo(dir / nombre);
        EXPECT_EQ(escena["scene_type"], Valor(tipo)) << nombre;
        EXPECT_EQ(meta["width"], Valor(160));
        EXPECT_EQ(meta["height"], Valor(90));
        EXPECT_EQ(escena["quality"], Valor("blurry"));  // a flat grey picture has no detail
        EXPECT_EQ(escena["is_photo"], Valor(true));
    }
    {
        std::ofstream f(dir / "roto.jpg", std::ios::binary);
        f << std::string(1572864, 'x');
    }
    auto [escena, meta] = rs::analyze_photo(dir / "roto.jpg");
    EXPECT_EQ(json_texto(meta), "{\"file_size_mb\": 1.5}");
    EXPECT_EQ(escena["quality"], Valor("error"));
    EXPECT_EQ(escena["blur_score"], Valor(0.0));
}

TEST(RushscanFotos, VideosDescartables) {
    auto video = [](std::vector<std::pair<std::string, double>> escenas, Valor transcribed = Valor()) {
        Valor s = Valor::lista();
        for (auto& [q, m] : escenas) s.agregar(Valor::mapa({{"quality", q}, {"motion_score", m}}));
        Valor e = Valor::mapa({{"type", "video"}, {"scenes", s}});
        if (!transcribed.es_nulo()) e.poner("transcribed", transcribed);
        return e;
    };
    Valor fa = Valor::mapa({{"a", video({{"blurry", 0}, {"good", 70}})},
                            {"b", video({{"blurry", 0}, {"good", 64.9}})},
                            {"c", video({{"too_dark", 0}, {"too_dark", 0}})},
                            {"d", video({})},
                            {"e", video({{"error", 0}}, true)},
                            {"f", Valor::mapa({{"type", "photo"}, {"scenes", Valor::lista({Valor::mapa({{"quality", "blurry"}})})}})}});
    rs::_mark_unusable_videos(fa);
    EXPECT_EQ(fa["a"]["transcribed"], Valor("skipped_low_quality"));
    EXPECT_FALSE(fa["b"].contiene("transcribed"));
    EXPECT_FALSE(fa["c"].contiene("transcribed"));  // a dark speech may still be transcribed
    EXPECT_FALSE(fa["d"].contiene("transcribed"));
    EXPECT_EQ(fa["e"]["transcribed"], Valor(true));
    EXPECT_FALSE(fa["f"].contiene("transcribed"));
}

namespace {

Valor clip(std::int64_t flag, std::int64_t rot, double s0 = 1.0, double s90 = 0.0, double sm90 = 0.0) {
    return Valor::mapa({{"video_rotation", rot},
                        {"rot_flag", flag},
                        {"rot_scores", Valor::mapa({{"0", s0}, {"90", s90}, {"-90", sm90}, {"180", 0.0}})}});
}

Valor carpeta(const std::vector<Valor>& clips, const std::string& dir = "/cam/A") {
    Valor m = Valor::mapa();
    for (std::size_t i = 0; i < clips.size(); ++i) m.poner(dir + "/c" + std::to_string(i) + ".mp4", clips[i]);
    return m;
}

}  // namespace

TEST(RushscanVoto, Casos) {
    // Fewer than 3 marked clips: nothing turns.
    EXPECT_TRUE(rs::rotar_por_camara(carpeta({clip(90, 0), clip(90, 0), clip(0, 0, 0, 0, 5), clip(0, 0, 0, 0, 5),
                                              clip(0, 0, 0, 0, 5), clip(0, 0, 0, 0, 5), clip(0, 0, 0, 0, 5)}))
                    .empty());
    // 80% confirmed passes, 75% does not.
    auto m80 = carpeta({clip(90, 0), clip(90, 0), clip(90, 0), clip(90, 0), clip(90, 90), clip(0, 0, 1, 0, 1)});
    auto c80 = rs::rotar_por_camara(m80);
    ASSERT_EQ(c80.size(), 1u);
    EXPECT_EQ(c80[0].archivo, "/cam/A/c5.mp4");
    EXPECT_EQ(c80[0].antes, 0);
    EXPECT_EQ(c80[0].despues, -90);
    EXPECT_EQ(m80["/cam/A/c5.mp4"]["video_rotation"], Valor(-90));
    EXPECT_TRUE(rs::rotar_por_camara(carpeta({clip(90, 0), clip(90, 0), clip(90, 0), clip(90, 90),
                                              clip(0, 0, 1, 0, 1)}))
                    .empty());
    // Equal counts of 90 and -90: 90 met first, the turn is -90; ties of scores turn; a lower score does not.
    auto mix = carpeta({clip(90, 0), clip(90, 0), clip(-90, 0), clip(-90, 0), clip(0, 0, 2, 0, 2), clip(0, 0, 2, 0, 1)});
    auto cm = rs::rotar_por_camara(mix);
    ASSERT_EQ(cm.size(), 1u);
    EXPECT_EQ(cm[0].archivo, "/cam/A/c4.mp4");
    // 3 marked of 7 is not vertical; 3 of 6 is; a 180 flag counts in the size but is never marked or turned.
    EXPECT_TRUE(rs::rotar_por_camara(carpeta({clip(-90, 0), clip(-90, 0), clip(-90, 0), clip(0, 0, 0, 5),
                                              clip(0, 0, 0, 5), clip(0, 0, 0, 5), clip(180, 0, 0, 5)}))
                    .empty());
    auto seis = carpeta({clip(-90, 0), clip(-90, 0), clip(-90, 0), clip(0, 0, 1, 1), clip(180, 0, 0, 5), clip(0, 90, 0, 5)});
    auto cs = rs::rotar_por_camara(seis);
    ASSERT_EQ(cs.size(), 1u);
    EXPECT_EQ(cs[0].despues, 90);
    // Clips with empty scores take no part: with them the group would be 6 and vertical; without, 3 of 3.
    Valor vacias = carpeta({clip(90, 0), clip(90, 0), clip(90, 0), clip(0, 0, 0, 0, 1)});
    for (int i = 0; i < 4; ++i) vacias.poner("/cam/A/z" + std::to_string(i) + ".mp4", Valor::mapa({{"rot_scores", Valor::mapa()}}));
    EXPECT_EQ(rs::rotar_por_camara(vacias).size(), 1u);
    // Another folder is another camera; the prediction leaves its argument alone and answers every file.
    Valor dos = carpeta({clip(90, 0), clip(90, 0), clip(90, 0), clip(0, 0, 0, 0, 1)});
    dos.poner("/cam/B/x.mp4", clip(0, 0, 0, 0, 1));
    dos.poner("/cam/B/sin.mp4", Valor::mapa());
    const std::string antes = json_texto(dos);
    const auto pred = rs::rotaciones_del_armado(dos);
    EXPECT_EQ(json_texto(dos), antes);
    ASSERT_EQ(pred.size(), 6u);
    EXPECT_EQ(pred[3].second, -90);
    EXPECT_EQ(pred[4].second, 0);
    EXPECT_EQ(pred[5].second, 0);
}

// A clip with no rotation in its container turns only when two frames or more agree by a wide margin; a clip that
// disagrees with the rest of its camera goes with it unless its own evidence is overwhelming.
TEST(RushscanVoto, SinMarcaYConLaCamara) {
    using P = rs::Puntajes;
    // One frame of a close-up (0 = 1.44, +90 = 3.68) is not a wide margin, nor enough alone.
    EXPECT_EQ(rs::_decidir_claro({1.44, 3.68, 0, 0}), 0);
    EXPECT_EQ(rs::_decidir_claro({0.5, 6.0, 0, 0}), 90);
    EXPECT_EQ(rs::_decidir_claro({0, 2.9, 0, 0}), 0);  // under the least score
    const struct {
        std::vector<P> cuadros;
        int giro;
    } casos[] = {
        {{{0, 9, 0, 0}}, 0},                                  // one frame, however sure
        {{{0, 9, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}}, 0},      // one of three
        {{{0, 9, 0, 0}, {0.5, 6, 0, 0}, {2, 0, 0, 0}}, 90},   // two of three
        {{{0, 0, 9, 0}, {0, 0, 6, 0}}, -90},
        {{{0, 9, 0, 0}, {0, 8, 0, 0}, {0, 0, 9, 0}}, 0},      // a third frame turned another way
        {{{0, 9, 0, 0}, {0, 8, 0, 0}, {9, 0, 0, 0}}, 0},      // the sums: upright weighs too much
        {{{1.44, 3.68, 0, 0}, {1.2, 3.5, 0, 0}, {1.4, 3.6, 0, 0}}, 0},
        {{{0, 0, 0, 7}, {0, 0, 0, 7}, {0, 0, 0, 0}}, 180},
    };
    for (const auto& c : casos) EXPECT_EQ(rs::_decidir_sin_marca(c.cuadros), c.giro) << json_texto(Valor(c.giro));

    // The close-up its own vote turned goes back with its two upright siblings.
    auto megamind = carpeta({clip(0, 0, 5), clip(0, 0, 4), clip(0, 90, 1.44, 3.68)});
    auto cambios = rs::rotar_por_camara(megamind);
    ASSERT_EQ(cambios.size(), 1u);
    EXPECT_EQ(cambios[0].archivo, "/cam/A/c2.mp4");
    EXPECT_EQ(cambios[0].antes, 90);
    EXPECT_EQ(cambios[0].despues, 0);
    EXPECT_EQ(megamind["/cam/A/c2.mp4"]["video_rotation"], Valor(0));
    // Overwhelming evidence stands; so does a clip with a single other; flagged clips neither count nor follow.
    EXPECT_TRUE(rs::rotar_por_camara(carpeta({clip(0, 0, 5), clip(0, 0, 4), clip(0, 90, 0.5, 12)})).empty());
    EXPECT_TRUE(rs::rotar_por_camara(carpeta({clip(0, 0, 5), clip(0, 90, 1, 4)})).empty());
    EXPECT_TRUE(rs::rotar_por_camara(carpeta({clip(90, 0, 5), clip(90, 0, 4), clip(0, 90, 1, 4)})).empty());
    EXPECT_TRUE(rs::rotar_por_camara(carpeta({clip(0, 0, 5), clip(0, 0, 4), clip(90, 90, 1, 4)})).empty());
    // An upright clip among a camera turned -90 turns with it; a tie among the others moves nobody.
    auto girada = carpeta({clip(0, -90, 0, 0, 6), clip(0, -90, 0, 0, 5), clip(0, 0, 0, 0, 0)});
    ASSERT_EQ(rs::rotar_por_camara(girada).size(), 1u);
    EXPECT_EQ(girada["/cam/A/c2.mp4"]["video_rotation"], Valor(-90));
    EXPECT_TRUE(rs::rotar_por_camara(carpeta({clip(0, -90, 0, 0, 6), clip(0, 0, 5), clip(0, 90, 0, 4)})).empty());
}

TEST(RushscanVoto, RotacionDelContenedorYDecision) {
    EXPECT_EQ(rs::_leer_rotacion("-90\n"), -90);
    EXPECT_EQ(rs::_leer_rotacion(""), 0);
    EXPECT_EQ(rs::_leer_rotacion(",90,\n"), 90);
    EXPECT_EQ(rs::_leer_rotacion("90.0"), 90);
    EXPECT_EQ(rs::_leer_rotacion("abc"), 0);
    EXPECT_EQ(rs::_leer_rotacion("270,\n"), 270);
    EXPECT_EQ(rs::_decidir({0, 3.0, 0, 0}), 90);
    EXPECT_EQ(rs::_decidir({0, 2.99, 0, 0}), 0);
    EXPECT_EQ(rs::_decidir({2.0, 3.5, 0, 0}), 90);    // exactly 1.5 x 2 + 0.5
    EXPECT_EQ(rs::_decidir({2.0, 3.49, 0, 0}), 0);
    EXPECT_EQ(rs::_decidir({0, 4.0, 4.0, 0}), 90);    // equal turns: the earlier
    EXPECT_EQ(rs::_decidir({4.0, 4.0, 0, 0}), 0);
    EXPECT_EQ(rs::_decidir({0, 0, 0, 9.0}), 180);
    EXPECT_EQ(rs::rotacion_contenedor("/no/existe.mp4"), 0);
    EXPECT_EQ(rs::rotacion_contenedor(vion::fixtures::ruta("rotado_90.mp4")), 90);
}

TEST(RushscanParche, RegistrosEscritosAMano) {
    const fs::path dir = vion::fixtures::carpeta_temporal("rushscan.parche");
    EXPECT_EQ(rs::ensure_rotation(dir), 0);
    EXPECT_FALSE(fs::exists(dir / "footage_analysis.json"));

    const std::string video = vion::fixtures::ruta("testsrc2_640x360_25_mudo.mp4");
    auto escribir = [&](const Valor& v) {
        std::ofstream(dir / "footage_analysis.json") << json_texto(v);
    };
    auto meta = [](Valor v) { return Valor::mapa({{"type", "video"}, {"metadata", v}}); };
    Valor fa = Valor::mapa(
        {{"/no/existe/v4_90.mp4", meta(Valor::mapa({{"video_rotation", 90}, {"rotation_v", 4}}))},
         {"/no/existe/v4_180.mp4", meta(Valor::mapa({{"video_rotation", 180}, {"rotation_v", 4}}))},
         {video, meta(Valor::mapa({{"video_rotation", 90}, {"rotation_v", 9}, {"frame_count", 100}}))}});
    escribir(fa);
    EXPECT_EQ(rs::ensure_rotation(dir), 1);  // the v9 clip measured again: upright
    Valor leido = json_leer(vion::plataforma::leer_texto(dir / "footage_analysis.json"));
    EXPECT_EQ(leido["/no/existe/v4_90.mp4"]["metadata"]["rotation_v"], Valor(4));  // missing file: kept
    EXPECT_EQ(leido["/no/existe/v4_180.mp4"]["metadata"]["rotation_v"], Valor(4));  // missing file: kept
    const Valor m = leido[video]["metadata"];
    EXPECT_EQ(m["video_rotation"], Valor(0));
    EXPECT_EQ(m["rot_propio"], Valor(0));
    EXPECT_EQ(m["rot_flag"], Valor(0));
    EXPECT_EQ(m["rotation_v"], Valor(rs::ROTATION_V));
    EXPECT_EQ(m["rot_scores"].claves(), (std::vector<std::string>{"0", "90", "-90", "180"}));

    // Version 7: a clip without a quarter-turn display matrix keeps its answer (restamped, not measured); one with
    // it, whose upright picture that version saw upside down, is decided again.
    const std::string marcado = vion::fixtures::ruta("rotado_90.mp4");
    escribir(Valor::mapa(
        {{video, meta(Valor::mapa({{"video_rotation", 0}, {"rot_flag", 0}, {"rotation_v", 7}}))},
         {marcado, meta(Valor::mapa({{"video_rotation", 180}, {"rot_flag", 90}, {"rotation_v", 7},
                                     {"frame_count", 100}}))}}));
    EXPECT_EQ(rs::ensure_rotation(dir), 1);
    leido = json_leer(vion::plataforma::leer_texto(dir / "footage_analysis.json"));
    EXPECT_EQ(leido[video]["metadata"]["rotation_v"], Valor(rs::ROTATION_V));
    EXPECT_FALSE(leido[video]["metadata"].contiene("rot_scores"));
    EXPECT_EQ(leido[marcado]["metadata"]["video_rotation"], Valor(0));
    EXPECT_EQ(leido[marcado]["metadata"]["rotation_v"], Valor(rs::ROTATION_V));

    // Everything current and no vote change: nothing measured, nothing written.
    const auto t0 = fs::last_write_time(dir / "footage_analysis.json");
    Valor actual = Valor::mapa({{"/no/existe/a.mp4", meta(Valor::mapa({{"video_rotation", 0}, {"rotation_v", 8}}))}});
    escribir(actual);
    const auto t1 = fs::last_write_time(dir / "footage_analysis.json");
    EXPECT_EQ(rs::ensure_rotation(dir), 0);
    EXPECT_EQ(fs::last_write_time(dir / "footage_analysis.json"), t1);
    (void)t0;

    // Current entries whose whole-record vote turns one clip: 1, and the file is rewritten.
    Valor voto = Valor::mapa();
    const std::vector<Valor> clips{clip(90, 0), clip(90, 0), clip(90, 0), clip(0, 0, 0, 0, 1)};
    for (std::size_t i = 0; i < clips.size(); ++i) {
        Valor c = clips[i];
        c.poner("rotation_v", 8);
        voto.poner("/no/cam/c" + std::to_string(i) + ".mp4", meta(c));
    }
    escribir(voto);
    EXPECT_EQ(rs::ensure_rotation(dir), 1);
    leido = json_leer(vion::plataforma::leer_texto(dir / "footage_analysis.json"));
    EXPECT_EQ(leido["/no/cam/c3.mp4"]["metadata"]["video_rotation"], Valor(-90));
    EXPECT_EQ(rs::ensure_rotation(dir), 0);

    // A record that is not JSON reaches the caller and stays as it was.
    std::ofstream(dir / "footage_analysis.json") << "{roto";
    EXPECT_ANY_THROW(rs::ensure_rotation(dir));
    EXPECT_EQ(vion::plataforma::leer_texto(dir / "footage_analysis.json"), "{roto");
}
