// Split recordings: placement by continuity, the positions a file holds, the decoded-audio cache, clips passed along
// a chain, and the chain placement of a real split recording against two cameras.
#include <gtest/gtest.h>

#include "audio/soundbench/interno.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "layers/sync_medios.h"

namespace {

namespace fs = std::filesystem;
namespace sb = vion::soundbench;
namespace sm = sync_medios;
using vion::herramientas::json_leer;
using vion::herramientas::json_texto;
using vion::herramientas::Valor;

// Paths that do not exist: their times say nothing, so names and lengths alone chain them.
const std::string A = "/nada/R/REC0001.WAV", B = "/nada/R/REC0002.WAV", C = "/nada/R/REC0003.WAV";

Valor cadena(const char* a, const char* b, const char* c) {
    Valor f = Valor::mapa({{A, json_leer(a)}, {B, json_leer(b)}, {C, json_leer(c)}});
    for (const auto& [r, x] : f.entradas()) f[r].poner("duracion_s", r == C ? 100.0 : 600.0);
    return f;
}

TEST(SoundbenchContinuidad, AnclarPorContinuidad) {
    const char* gcc = R"({"anclaje": {"estado": "anclado", "epoch": 1000.0, "metodos": ["gcc"]}})";
    const char* reloj = R"({"anclaje": {"estado": "dudoso", "epoch": 1500.0, "metodos": ["dispositivo"], "aparato": "R"}})";
    {
        // a placed: b (device clock alone) and c (nothing) in one pass, in pair order.
        Valor f = cadena(gcc, reloj, "{}");
        EXPECT_EQ(sb::anclar_por_continuidad(f), (std::vector<std::string>{B, C}));
        EXPECT_EQ(f[B]["anclaje"], json_leer(R"({"estado": "anclado", "epoch": 1600.0,
            "metodos": ["dispositivo", "continuidad"], "aparato": "R", "motivo": "sigue a REC0001.WAV"})"));
        EXPECT_EQ(f[C]["anclaje"], json_leer(R"({"estado": "anclado", "epoch": 2200.0, "metodos": ["continuidad"],
            "motivo": "sigue a REC0002.WAV"})"));
        EXPECT_EQ(f[A]["anclaje"], json_leer(gcc)["anclaje"]);
    }
    {
        // Only c placed: b in the first pass, backwards, then a in the second.
        Valor f = cadena("{}", "{}", gcc);
        EXPECT_EQ(sb::anclar_por_continuidad(f), (std::vector<std::string>{B, A}));
        EXPECT_EQ(f[B]["anclaje"]["epoch"], Valor(400.0));
        EXPECT_EQ(f[B]["anclaje"]["motivo"], Valor("termina donde empieza REC0003.WAV"));
        EXPECT_EQ(f[A]["anclaje"]["epoch"], Valor(-200.0));
    }
    {
        // A file another method placed (or failed to) keeps its anchoring; nothing goes past it.
        const char* texto = R"({"anclaje": {"estado": "dudoso", "epoch": 5.0, "metodos": ["texto"]}})";
        Valor f = cadena(gcc, texto, "{}");
        const Valor antes = f.profunda();
        EXPECT_TRUE(sb::anclar_por_continuidad(f).empty());
        EXPECT_EQ(f, antes);
    }
    {
        // No pairs: a twin never chains.
        Valor f = cadena(gcc, R"({"duplicado_de": "x"})", "{}");
        f[C].poner("duplicado_de", "x");
        EXPECT_TRUE(sb::anclar_por_continuidad(f).empty());
        EXPECT_FALSE(f[B].contiene("anclaje"));
    }
}

TEST(SoundbenchContinuidad, PosicionesYCache) {
    const Valor footage = json_leer(R"({"/v/CAM1.MP4": {"recording_start_time": 1010.0},
        "/v/CAM2.MP4": {"recording_start_time": 1100.25}, "/v/CAM3.MP4": {"recording_start_time": null},
        "/v/CAM4.MP4": {"recording_start_time": 1200.0}})");
    Valor f = json_leer(R"({"sincronia": {"estado": "fino", "epoch": 1000.0, "camaras": ["CAM1", "CAM2", "CAM3"],
        "por_clip": {"/v/CAM2.MP4": {"pos_s": 99.0, "ok": true}, "/v/CAM4.MP4": {"pos_s": 190.0, "ok": false},
                     "/v/CAM5.MP4": {"pos_s": 300.0, "ok": true}}}})");
    EXPECT_EQ(json_texto(sb::_posiciones(f, footage)),
              json_texto(json_leer(R"({"/v/CAM1.MP4": 10.0, "/v/CAM2.MP4": 99.0, "/v/CAM5.MP4": 300.0})")));
    EXPECT_TRUE(sb::_fino(f));
    f["sincronia"]["epoch"] = Valor();
    EXPECT_FALSE(sb::_fino(f));
    EXPECT_EQ(json_texto(sb::_posiciones(f, footage)), json_texto(json_leer(R"({"/v/CAM2.MP4": 99.0, "/v/CAM5.MP4": 300.0})")));
    EXPECT_EQ(sb::_posiciones(Valor::mapa(), footage), Valor::mapa());

    // Failed decodes are kept; a fifth path drops the first inserted.
    sb::CacheAudio cache;
    for (const char* r : {"/nada/1.wav", "/nada/2.wav", "/nada/3.wav", "/nada/1.wav", "/nada/4.wav", "/nada/5.wav"})
        EXPECT_EQ(cache.cargar(r), nullptr);
    EXPECT_EQ(cache.rutas(), (std::vector<std::string>{"/nada/2.wav", "/nada/3.wav", "/nada/4.wav", "/nada/5.wav"}));
    const Valor fallo = json_leer(R"({"pos_s": null, "ok": false, "motivo": "ffmpeg no pudo leer el audio"})");
    EXPECT_EQ(sb::confirmar_continuidad("/nada/rec.wav", "/nada/clip.mp4", 3.0, &cache), fallo);
    EXPECT_EQ(sb::confirmar_continuidad("/nada/rec.wav", "/nada/clip.mp4", 3.0), fallo);
}

TEST(SoundbenchContinuidad, PasarClipsPorElMemo) {
    // Every trial is answered by the memo: no audio is read.
    const Valor footage = json_leer(R"({"/v/C1.MP4": {"recording_start_time": 1590.0},
                                        "/v/C2.MP4": {"recording_start_time": 2199.5}})");
    const std::map<std::string, double> largo = {{"/v/C1.MP4", 20.0}, {"/v/C2.MP4", 30.0}, {"/v/C3.MP4", 30.0}};
    Valor f = cadena(R"({"sincronia": {"estado": "fino", "epoch": 1000.0, "deriva_ppm": 12.5, "camaras": ["C1"]}})",
                     R"({"sincronia": {"estado": "aproximado", "epoch": null,
                          "por_clip": {"/v/C3.MP4": {"pos_s": -20.0, "ok": true}}}})",
                     "{}");
    const auto clave = [](const std::string& r, const std::string& c, double p) {
        return json_texto(Valor::lista({"clip", r, c, p}));
    };
    Valor memo = Valor::mapa({{clave(B, "/v/C1.MP4", -10.0), json_leer(R"({"pos_s": -10.02, "ok": true, "motivo": "x"})")},
                              {clave(A, "/v/C3.MP4", 580.0), json_leer(R"({"pos_s": null, "ok": false, "motivo": "y"})")}});
    const Valor memo_antes = memo.profunda();
    const auto pares = sb::archivos_encadenados(f);
    ASSERT_EQ(pares.size(), 2u);
    sb::Probados probados;
    sb::CacheAudio cache;
    EXPECT_TRUE(sb::_pasar_clips(f, footage, pares, largo, probados, cache, &memo));
    // C1 at 590 s of a covers 10 s of b: confirmed there, with a's drift; the memo keeps its own record.
    EXPECT_EQ(f[B]["sincronia"]["por_clip"]["/v/C1.MP4"],
              json_leer(R"({"pos_s": -10.02, "ok": true, "motivo": "continuidad con REC0001.WAV, medida"})"));
    EXPECT_EQ(f[B]["sincronia"]["deriva_heredada_ppm"], Valor(12.5));
    EXPECT_EQ(memo[clave(B, "/v/C1.MP4", -10.0)], memo_antes[clave(B, "/v/C1.MP4", -10.0)]);
    // C1 back from b to a was tried too (a confirmed nothing one by one): its failed decode is remembered.
    EXPECT_EQ(memo[clave(A, "/v/C1.MP4", 589.98)]["ok"], Valor(false));
    // C3, straddling the split, failed in a: nothing written, never tried again; it does not reach c.
    EXPECT_FALSE(f[A]["sincronia"]["por_clip"].contiene("/v/C3.MP4"));
    EXPECT_TRUE(probados.pares.count({A, "/v/C3.MP4"}));
    // C2 starts 0.5 s before b's end: 0.5 s of b is too little to try; passed on from b to c is C1 (0.. in c: none).
    EXPECT_FALSE(probados.pares.count({B, "/v/C2.MP4"}));
    EXPECT_FALSE(f[C].contiene("sincronia"));
    // A second call with the same tried set tries nothing new.
    const Valor despues = f.profunda();
    EXPECT_FALSE(sb::_pasar_clips(f, footage, pares, largo, probados, cache, &memo));
    EXPECT_EQ(f, despues);
    // Only the clips asked for.
    Valor g = cadena(R"({"sincronia": {"estado": "fino", "epoch": 1000.0, "camaras": ["C1"]}})", "{}", "{}");
    sb::Probados otros;
    EXPECT_FALSE(sb::_pasar_clips(g, footage, pares, largo, otros, cache, &memo, std::set<std::string>{"/v/C9.MP4"}));
    EXPECT_TRUE(otros.pares.empty());
    // A target with a drift of its own keeps it.
    EXPECT_TRUE(sb::_pasar_clips(g, footage, pares, largo, otros, cache, &memo));
    EXPECT_FALSE(g[B]["sincronia"].contiene("deriva_heredada_ppm"));  // the source has none either

    // No chain pairs: nothing measured, nothing changed.
    Valor sola = Valor::mapa({{A, json_leer(R"({"clase": "voz", "duracion_s": 600.0})")}});
    const Valor sola_antes = sola.profunda();
    sb::encadenar(sola, footage);
    EXPECT_EQ(sola, sola_antes);
}

// A six-minute speech recorded as REC0007 to REC0009 by a recorder 40 ppm fast, two cameras over it (a clip straddling
// each split), and a second recorder whose second file holds another speech.
TEST(SoundbenchContinuidad, CadenaReal) {
    const fs::path d = vion::fixtures::carpeta_temporal("sb_continuidad.real");
    const std::string fuente = sm::ffmpeg("cad_fuente360.wav", {"-i", sm::grabadora().fuente},
                                          "[0:a]atrim=start=100:end=460,asetpts=PTS-STARTPTS[s]");
    const std::string rapida = vion::fixtures::hacer(
        "cad_rapida.wav", {"sox", "-R", "-D", fuente, "-r", "16000", "-b", "16", "{salida}", "speed", "1.00004"});
    const std::string grabada = sm::ffmpeg("cad_grabada.wav", {"-i", rapida},
                                           "[0:a]anull[x];" + sm::ruido("brown", 71, 0.002, 361) +
                                               "[n];[x][n]amix=inputs=2:duration=first:normalize=0[s]");
    constexpr double T = 1.7e9;
    const auto corre = [](const std::vector<std::string>& a) {
        const auto r = vion::plataforma::ejecutar(a, 120.0);
        ASSERT_TRUE(r.ok()) << r.errores;
    };
    const auto fechar = [&](const fs::path& f, double t) {
        corre({"touch", "-d", "@" + std::to_string(static_cast<long long>(t)), f.string()});
    };
    fs::create_directories(d / "A");
    fs::create_directories(d / "B");
    const std::string r7 = (d / "A" / "REC0007.WAV").string(), r8 = (d / "A" / "REC0008.WAV").string(),
                      r9 = (d / "A" / "REC0009.WAV").string(), b1 = (d / "B" / "REC0001.WAV").string(),
                      b2 = (d / "B" / "REC0002.WAV").string();
    corre({"sox", "-D", grabada, r7, "trim", "0", "150"});
    corre({"sox", "-D", grabada, r8, "trim", "150", "150"});
    corre({"sox", "-D", grabada, r9, "trim", "300"});
    corre({"sox", "-D", grabada, b1, "trim", "0", "150"});
    corre({"sox", "-D", sm::grabadora().otra, b2, "trim", "0", "150"});
    const auto r = vion::plataforma::ejecutar({"soxi", "-D", r9}, 30.0);
    const double dur9 = std::stod(r.salida);
    for (const auto& [f, fin] : {std::pair{r7, 150.0}, {r8, 300.0}, {r9, 300.0 + dur9}, {b1, 150.0}, {b2, 300.0}})
        fechar(f, T + fin);

    // Camera clips at source seconds [s, e).
    Valor footage = Valor::mapa();
    const struct {
        const char* nombre;
        int camara;
        double s, e;
    } tramos[] = {{"c1_a", 1, 10, 70}, {"c2_a", 2, 60, 115}, {"c1_b", 1, 160, 220},
                  {"c2_b", 2, 230, 290}, {"c2_c", 2, 138, 188}, {"c1_c", 1, 257.5, 317.5}};
    for (const auto& t : tramos) {
        const std::string clip = sm::ffmpeg(std::string("cad_") + t.nombre + ".wav", {"-i", fuente},
                                            "[0:a]atrim=start=" + std::to_string(t.s) + ":end=" + std::to_string(t.e) +
                                                ",asetpts=PTS-STARTPTS," + sm::camara_lejana(80 + t.camara, t.e - t.s) +
                                                "[s]");
        const fs::path destino = d / (std::string(t.nombre) + ".wav");
        fs::copy_file(clip, destino);
        footage.poner(destino.string(), Valor::mapa({{"type", "video"},
                                                     {"recording_start_time", T + t.s},
                                                     {"camera_id", t.camara},
                                                     {"metadata", Valor::mapa({{"duration_seconds", t.e - t.s}})}}));
    }

    // REC0007 measured on its own; REC0008 placed by its device clock alone (20 s off), REC0009 without voice.
    Valor fichas = Valor::mapa();
    fichas.poner(r7, json_leer(R"({"clase": "voz", "duracion_s": 150.0,
        "anclaje": {"estado": "anclado", "epoch": )" + std::to_string(T + 0.3) + R"(, "metodos": ["gcc"]}})"));
    const Valor medido = sb::sincronizar_todos(fichas, footage);
    ASSERT_EQ(medido[r7]["estado"], Valor("fino")) << json_texto(medido);
    fichas[r7].poner("sincronia", medido[r7]);
    const std::string reloj = R"("anclaje": {"estado": "dudoso", "epoch": )" + std::to_string(T + 170.0) +
                              R"(, "metodos": ["dispositivo"]}, "sincronia": {"estado": "sin_medir", "epoch": null})";
    fichas.poner(r8, json_leer(R"({"clase": "voz", "duracion_s": 150.0, )" + reloj + "}"));
    fichas.poner(r9, Valor::mapa({{"clase", "sin_voz"}, {"duracion_s", dur9}}));
    fichas.poner(b1, fichas[r7].profunda());
    fichas.poner(b2, json_leer(R"({"clase": "voz", "duracion_s": 150.0, )" + reloj + "}"));
    const Valor b2_antes = fichas[b2].profunda();

    Valor memo = Valor::mapa();
    sb::encadenar(fichas, footage, std::nullopt, &memo);

    const double e7 = fichas[r7]["sincronia"]["epoch"].como_real();
    EXPECT_EQ(fichas[r8]["anclaje"], Valor::mapa({{"estado", "anclado"}, {"epoch", e7 + 150.0}, {"metodo", "continuidad"},
                                                 {"motivo", "sigue a REC0007.WAV"}}));
    EXPECT_EQ(fichas[r8]["sincronia"]["estado"], Valor("fino")) << json_texto(fichas[r8]["sincronia"]);
    EXPECT_NEAR(fichas[r8]["sincronia"]["epoch"].numero_o(0.0), T + 150.0 * 1.00004, 0.01);
    // Clips straddling a split, measured on their own in REC0008, are tried where continuity puts them in the
    // neighbours.
    const std::string c7 = (d / "c2_c.wav").string(), c9 = (d / "c1_c.wav").string();
    const Valor pc8 = sb::clips_sincronizados(fichas[r8]);
    ASSERT_TRUE(pc8.contiene(c7) && pc8.contiene(c9)) << json_texto(fichas[r8]["sincronia"]);
    // REC0007 holds 12 s of c2_c: too little to confirm the whole clip there, measured on that part.
    const Valor pc7 = sb::clips_sincronizados(fichas[r7]);
    ASSERT_TRUE(pc7.contiene(c7)) << json_texto(fichas[r7]["sincronia"]);
    EXPECT_NEAR(pc7[c7].como_real(), pc8[c7].como_real() + 150.0, 0.005);
    // REC0009 is never re-placed, but takes the straddling clip where continuity confirms it, and the drift.
    EXPECT_FALSE(fichas[r9].contiene("anclaje"));
    const Valor propia = sb::confirmar_continuidad(r9, c9, pc8[c9].como_real() - 150.0);
    const Valor pc9 = sb::clips_sincronizados(fichas[r9]);
    ASSERT_EQ(propia["ok"], Valor(true)) << json_texto(propia);
    ASSERT_TRUE(pc9.contiene(c9)) << json_texto(fichas[r9]);
    {
        EXPECT_EQ(fichas[r9]["sincronia"]["por_clip"][c9]["motivo"], Valor("continuidad con REC0008.WAV, medida"));
        EXPECT_NEAR(pc9[c9].como_real(), (257.5 - 300.0 * 1.00004) / 1.00004, 0.02);
        EXPECT_NE(sb::deriva_de(fichas[r8]), 0.0);
        // The drift comes along from the neighbour, or from its own clip: the recorder's, 40 ppm.
        EXPECT_NEAR(sb::deriva_de(fichas[r9]), sb::deriva_de(fichas[r8]), 8.0)
            << json_texto(fichas[r9]["sincronia"]) << " " << sb::deriva_de(fichas[r8]);
    }
    // The neighbour holding another speech fails its measurement and gets back exactly what it had.
    EXPECT_EQ(fichas[b2], b2_antes) << json_texto(fichas[b2]);

    // Run again with the memo: nothing new is measured and nothing changes.
    const Valor una = fichas.profunda();
    const std::size_t medidas = memo.tamano();
    sb::encadenar(fichas, footage, std::nullopt, &memo);
    EXPECT_EQ(memo.tamano(), medidas);
    EXPECT_EQ(fichas[r9], una[r9]);
}

// A recorder split by itself into ZOOM0001 (its first 300 s) and ZOOM0002, and a far camera's 40 s clip across the
// split (16 s in the first file, 24 s in the second), its start a second late in whole-second metadata: each file
// measures the clip on its own part, and the cut plays both pieces joined at the split to the sample.
TEST(SoundbenchContinuidad, ClipSobreElCorte) {
    const fs::path d = vion::fixtures::carpeta_temporal("sb_continuidad.corte");
    const auto& g = sm::grabadora();
    const std::string z1 = (d / "ZOOM0001.WAV").string(), z2 = (d / "ZOOM0002.WAV").string();
    for (const auto& a : {std::vector<std::string>{"sox", "-D", g.grabadora, z1, "trim", "0", "300"},
                          std::vector<std::string>{"sox", "-D", g.grabadora, z2, "trim", "300"}}) {
        const auto r = vion::plataforma::ejecutar(a, 120.0);
        ASSERT_TRUE(r.ok()) << r.errores;
    }
    // Camera seconds 164..204.
    const std::string clip = (d / "C0004.wav").string();
    fs::copy_file(sm::trozo("corte_c0004.wav", g.lejos, 0.0, 164.0, 204.0), clip);
    const double p1 = sm::en_grabadora(164.0), p2 = p1 - 300.0;
    constexpr double T = 1.7e9;
    const std::vector<sb::ClipEnReloj> clips = {{clip, T + 285.0, 40.0}};
    const auto a1 = std::make_shared<const std::vector<float>>(*sb::pcm(z1, 0.0, std::nullopt, sb::FS));
    const auto a2 = std::make_shared<const std::vector<float>>(*sb::pcm(z2, 0.0, std::nullopt, sb::FS));
    const double largo2 = static_cast<double>(a2->size()) / sb::FS;
    const Valor r1 = sb::medir_por_clip([&] { return a1; }, T, 300.0, clips);
    const Valor r2 = sb::medir_por_clip([&] { return a2; }, T + 300.0, largo2, clips);
    ASSERT_EQ(r1[clip]["ok"], Valor(true)) << json_texto(r1);
    ASSERT_EQ(r2[clip]["ok"], Valor(true)) << json_texto(r2);
    // Each part measured around its middle (clip seconds 8 and 28), where the recorder's 50 ppm have moved it 0.4 and
    // 1.4 ms from second 0.
    EXPECT_NEAR(r1[clip]["pos_s"].como_real(), p1, 0.001);
    EXPECT_NEAR(r2[clip]["pos_s"].como_real(), p2, 0.002);
    // 9 s inside, under MIN_CLIP_PROPIO_S: not measured.
    EXPECT_TRUE(sb::medir_por_clip([&] { return a2; }, T + 316.0, largo2, clips).vacio());

    // Both copies slowed to the camera clock, the clip on the cut whole.
    const double k = sm::GRABADORA_K;
    Valor fichas = Valor::mapa();
    for (const auto& [ruta, largo, r] : {std::tuple{z1, 300.0, r1}, std::tuple{z2, largo2, r2}})
        fichas.poner(ruta, Valor::mapa({{"clase", "voz"},
                                        {"duracion_s", largo},
                                        {"audio_corregido", ruta + ".copia.wav"},
                                        {"factor_copia", k},
                                        {"sincronia", Valor::mapa({{"estado", "aproximado"},
                                                                   {"epoch", Valor()},
                                                                   {"por_clip", r}})}}));
    const Valor tl = Valor::lista(
        {Valor::mapa({{"video_file", clip}, {"start", 0.0}, {"end", 40.0}, {"absolute_start", T + 285.0}})});
    const auto sb_de = sb::reemplazos_de_audio(tl, fichas, {}, false);
    ASSERT_EQ(sb_de.count(0), 1u);
    const Valor& e = sb_de.at(0);
    ASSERT_EQ(e["archivo"], Valor(z1 + ".copia.wav")) << json_texto(e);
    ASSERT_EQ(e["siguen"].tamano(), 1u) << json_texto(e);
    const Valor& s = e["siguen"][0];
    EXPECT_EQ(s["archivo"], Valor(z2 + ".copia.wav"));
    // The first piece plays its copy to the last sample, the second from its first, and the second starts where the
    // first ends; the split lies where the recorder made it.
    const double muestra = 1.0 / 48000;
    EXPECT_EQ(e["desde"], Valor(0.0));
    EXPECT_NEAR(e["inicio_en_archivo"].como_real() + e["duracion"].como_real(), 300.0 / k, 1e-6);
    EXPECT_EQ(s["inicio_en_archivo"], Valor(0.0));
    EXPECT_NEAR(s["desde"].como_real(), e["duracion"].como_real(), 1e-6);
    EXPECT_NEAR(s["desde"].como_real() + s["duracion"].como_real(), 40.0, 1e-6);
    EXPECT_NEAR(e["inicio_en_archivo"].como_real(), p1 / k, 0.001);
    EXPECT_NEAR(s["desde"].como_real(), (300.0 - p1) / k, 0.001);
    EXPECT_LT(std::abs(e["inicio_en_archivo"].como_real() + e["duracion"].como_real() - 300.0 / k), muestra);
}

// A take near the split: the file shares only 12 s of voice with a camera clip (the rest is the recorder's own
// noise), too little for the whole clip's windows. Either the clip began before the file (the take ends soon after
// the split) or it begins in the file's last seconds (the take begins just before it). A stretch of the clip's part
// inside the file confirms it where the chain put it 0.8 s off, along the file's drift; another speech in its place
// confirms nothing.
TEST(SoundbenchContinuidad, PocaVozJuntoAlCorte) {
    const auto& g = sm::grabadora();
    const std::string clip = sm::trozo("poca_clip.wav", g.lejos, 0.0, 200.0, 260.0);
    const double k = sm::GRABADORA_K, deriva_ppm = (k - 1.0) * 1e6;
    const auto cam = sb::pcm(clip, 0.0, std::nullopt, sb::FS);
    ASSERT_TRUE(cam);
    const struct {
        const char* nombre;
        double desde;     // the file's first second in the recorder
        std::string voz;  // where the file keeps the recorder's sound
        double verdad;    // the clip's start in the file
    } casos[] = {
        {"sigue", sm::en_grabadora(230.0), "lte(t,12)", -30.0 * k},
        {"antes", sm::en_grabadora(212.0) - 40.0, "gte(t,28)", 40.0 - 12.0 * k},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const auto pieza = [&](const std::string& de) {
            return sm::ffmpeg(std::string("poca_") + c.nombre + "_" + std::to_string(de.size()) + ".wav", {"-i", de},
                              "[0:a]atrim=start=" + std::to_string(c.desde) + ":end=" + std::to_string(c.desde + 40.0) +
                                  ",asetpts=PTS-STARTPTS,volume=enable='not(" + c.voz + ")':volume=0[x];" +
                                  sm::ruido("brown", 91, 0.002, 41) +
                                  "[n];[x][n]amix=inputs=2:duration=first:normalize=0[s]");
        };
        const auto pro = sb::pcm(pieza(g.grabadora), 0.0, std::nullopt, sb::FS);
        const auto otra = sb::pcm(pieza(g.otra), 0.0, std::nullopt, sb::FS);
        ASSERT_TRUE(pro && otra);
        const double pred = c.verdad + 0.8;
        ASSERT_NE(sb::medir_clip(*cam, *pro, pred)["ok"], Valor(true));
        const auto p = sb::confirmar_en_tramos(*cam, *pro, pred, deriva_ppm);
        ASSERT_TRUE(p.has_value());
        EXPECT_NEAR(*p, c.verdad, 0.001);
        EXPECT_FALSE(sb::confirmar_en_tramos(*cam, *otra, pred, deriva_ppm).has_value());
    }
}

}  // namespace
