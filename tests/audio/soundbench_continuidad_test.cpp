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
            "metodos": ["dispositivo", "continuidad"], "aparato": "R",
            "motivo": "sigue a REC0001.WAV, sin contar lo que se haya perdido entre ambos"})"));
        EXPECT_EQ(f[C]["anclaje"], json_leer(R"({"estado": "anclado", "epoch": 2200.0, "metodos": ["continuidad"],
            "motivo": "sigue a REC0002.WAV, sin contar lo que se haya perdido entre ambos"})"));
        EXPECT_EQ(f[A]["anclaje"], json_leer(gcc)["anclaje"]);
    }
    {
        // Only c placed: b in the first pass, backwards, then a in the second.
        Valor f = cadena("{}", "{}", gcc);
        EXPECT_EQ(sb::anclar_por_continuidad(f), (std::vector<std::string>{B, A}));
        EXPECT_EQ(f[B]["anclaje"]["epoch"], Valor(400.0));
        EXPECT_EQ(f[B]["anclaje"]["motivo"],
                  Valor("termina donde empieza REC0003.WAV, sin contar lo que se haya perdido entre ambos"));
        EXPECT_EQ(f[A]["anclaje"]["epoch"], Valor(-200.0));
    }
    {
        // The file's own correlation vote, on a clip with a recording time, places it where it fits the estimate
        // with seconds lost at the split (2.5 s after a's end, 1.5 s before c's start); a vote on a clip dated only
        // by its file, or one no loss explains (30 s off), leaves the estimate, which says what it leaves out.
        const Valor footage = json_leer(R"({"/c/A.mp4": {"recording_start_time": 1650.0},
            "/c/B.mp4": {"recording_start_time": 1500.0, "time_source": "mtime"},
            "/c/C.mp4": {"recording_start_time": 2300.0}})");
        const char* votado = R"({"anclaje": {"estado": "dudoso", "epoch": 1500.0, "metodos": ["dispositivo"],
            "votos_gcc": [["/c/B.mp4", -102.5, 30.0], ["/c/A.mp4", 47.5, 12.0]]}})";
        Valor f = cadena(gcc, votado, "{}");
        sb::anclar_por_continuidad(f, footage);
        EXPECT_EQ(f[B]["anclaje"]["estado"], Valor("anclado"));
        EXPECT_EQ(f[B]["anclaje"]["epoch"], Valor(1602.5));
        EXPECT_EQ(f[B]["anclaje"]["metodos"], json_leer(R"(["dispositivo", "continuidad"])"));
        EXPECT_EQ(f[B]["anclaje"]["motivo"], Valor("sigue a REC0001.WAV; su propio sonido lo ubicó"));
        EXPECT_EQ(f[C]["anclaje"]["epoch"], Valor(2202.5));
        EXPECT_EQ(f[C]["anclaje"]["motivo"],
                  Valor("sigue a REC0002.WAV, sin contar lo que se haya perdido entre ambos"));

        Valor atras = cadena("{}", R"({"anclaje": {"votos_gcc": [["/c/C.mp4", 1901.5, 9.0]]}})", gcc);
        sb::anclar_por_continuidad(atras, footage);
        EXPECT_EQ(atras[B]["anclaje"]["epoch"], Valor(398.5));
        EXPECT_EQ(atras[B]["anclaje"]["motivo"], Valor("precede a REC0003.WAV; su propio sonido lo ubicó"));

        Valor lejos = cadena(gcc, R"({"anclaje": {"votos_gcc": [["/c/A.mp4", 20.0, 12.0]]}})", "{}");
        sb::anclar_por_continuidad(lejos, footage);
        EXPECT_EQ(lejos[B]["anclaje"]["epoch"], Valor(1600.0));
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

    // A voice file the chain put straight after a (its line met no camera there) whose own sound finds C1 2.5 s
    // later: anchored where its sound put it, the lost seconds counted, and no reason left saying no camera covers it.
    Valor h = cadena(R"({"sincronia": {"estado": "fino", "epoch": 1000.0, "camaras": ["C1"]}})",
                     R"({"clase": "voz", "anclaje": {"estado": "anclado", "epoch": 1600.0, "metodos": ["continuidad"],
                          "motivo": "sigue a REC0001.WAV, sin contar lo que se haya perdido entre ambos"},
                         "sincronia": {"estado": "sin_medir", "epoch": null, "camaras": [],
                                       "motivo": "ninguna cámara la pisa"}})",
                     "{}");
    Valor memo_g = Valor::mapa({{clave(B, "/v/C1.MP4", -10.0), json_leer(R"({"pos_s": -12.52, "ok": true})")}});
    sb::Probados probados_g;
    EXPECT_TRUE(sb::_pasar_clips(h, footage, sb::archivos_encadenados(h), largo, probados_g, cache, &memo_g));
    EXPECT_EQ(h[B]["anclaje"], json_leer(R"({"estado": "anclado", "epoch": 1602.52, "metodos": ["continuidad"],
        "motivo": "sigue a REC0001.WAV; su propio sonido lo ubicó"})"));
    EXPECT_EQ(h[B]["sincronia"]["estado"], Valor("sin_medir"));
    EXPECT_EQ(h[B]["sincronia"]["motivo"], Valor("sin recta con las cámaras: sus clips se midieron uno por uno"));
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
    EXPECT_EQ(fichas[r8]["sincronia"]["estado"], Valor("fino")) << json_texto(fichas[r8]["sincronia"]);
    EXPECT_NEAR(fichas[r8]["sincronia"]["epoch"].numero_o(0.0), T + 150.0 * 1.00004, 0.01);
    // Placed from its neighbour, anchored where its own line measured it.
    EXPECT_EQ(fichas[r8]["anclaje"],
              Valor::mapa({{"estado", "anclado"}, {"epoch", fichas[r8]["sincronia"]["epoch"]}, {"metodo", "continuidad"},
                           {"motivo", "sigue a REC0007.WAV; su propio sonido lo ubicó"}}));
    EXPECT_NE(fichas[r8]["anclaje"]["epoch"], Valor(e7 + 150.0));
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
        EXPECT_NEAR(pc9[c9].como_real(), (257.5 - 300.0 * 1.00004) / 1.00004, 0.0005);
        EXPECT_NE(sb::deriva_de(fichas[r8]), 0.0);
        // One recorder, one clock: the drift is the fine neighbour's, and the clip is measured at it.
        EXPECT_NEAR(sb::deriva_de(fichas[r9]), sb::deriva_de(fichas[r8]), 0.001)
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

// The recorder's event over 200-260 s as the far camera heard it: the clip that the recorder's files are sought in.
std::optional<std::vector<float>> sonido_del_clip_lejano() {
    return sb::pcm(sm::trozo("poca_clip.wav", sm::grabadora().lejos, 0.0, 200.0, 260.0), 0.0, std::nullopt, sb::FS);
}

// Seconds `desde` to `hasta` of a recording as a file of its own, read as the measurements read it.
std::optional<std::vector<float>> tramo_de(const std::string& de, const std::string& nombre, double desde,
                                           double hasta) {
    return sb::pcm(sm::ffmpeg(nombre, {"-i", de},
                              "[0:a]atrim=start=" + std::to_string(desde) + ":end=" + std::to_string(hasta) +
                                  ",asetpts=PTS-STARTPTS[s]"),
                   0.0, std::nullopt, sb::FS);
}

// A take near the split: the file shares only 12 s of voice with a camera clip (the rest is the recorder's own
// noise), too little for the whole clip's windows. Either the clip began before the file (the take ends soon after
// the split) or it begins in the file's last seconds (the take begins just before it). A stretch of the clip's part
// inside the file confirms it where the chain put it 0.8 s off, along the file's drift; 2.5 s lost at the split,
// which the chain leaves out, only when the search spans the loss, on the side it falls; another speech in its place
// confirms nothing.
TEST(SoundbenchContinuidad, PocaVozJuntoAlCorte) {
    const auto& g = sm::grabadora();
    const double k = sm::GRABADORA_K, deriva_ppm = (k - 1.0) * 1e6;
    const auto cam = sonido_del_clip_lejano();
    ASSERT_TRUE(cam);
    const struct {
        const char* nombre;
        double desde;     // the file's first second in the recorder
        std::string voz;  // where the file keeps the recorder's sound
        double verdad;    // the clip's start in the file
        double perdido;   // how a loss at the split moves the clip in the file
    } casos[] = {
        {"sigue", sm::en_grabadora(230.0), "lte(t,12)", -30.0 * k, -sb::TOL_CONTINUIDAD_S},
        {"antes", sm::en_grabadora(212.0) - 40.0, "gte(t,28)", 40.0 - 12.0 * k, sb::TOL_CONTINUIDAD_S},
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

        const double sin_lo_perdido = c.verdad - 2.5 * (c.perdido < 0.0 ? -1.0 : 1.0);
        EXPECT_FALSE(sb::confirmar_en_tramos(*cam, *pro, sin_lo_perdido, deriva_ppm).has_value());
        EXPECT_FALSE(sb::confirmar_en_tramos(*cam, *pro, sin_lo_perdido, deriva_ppm, sb::FS, -c.perdido).has_value());
        const auto q = sb::confirmar_en_tramos(*cam, *pro, sin_lo_perdido, deriva_ppm, sb::FS, c.perdido);
        ASSERT_TRUE(q.has_value());
        EXPECT_NEAR(*q, c.verdad, 0.001);
        EXPECT_FALSE(sb::confirmar_en_tramos(*cam, *otra, sin_lo_perdido, deriva_ppm, sb::FS, c.perdido).has_value());
    }
}

}  // namespace

namespace {

// A clip whose part inside a file of the recorder is read at the recorder's drift: its start, within a tenth of a
// millisecond, from a first guess 1.3 ms off; the file keeps its sound over all of the clip's part, or only its
// last 8 s; other speech places nothing.
TEST(SoundbenchContinuidad, PosicionALaDerivaDeLaGrabadora) {
    const auto& g = sm::grabadora();
    const double k = sm::GRABADORA_K, deriva_ppm = (k - 1.0) * 1e6;
    const auto cam = sonido_del_clip_lejano();
    ASSERT_TRUE(cam);
    const struct {
        const char* nombre;
        double desde;   // the file's first second in the recorder
        double verdad;  // the clip's start in the file
    } casos[] = {
        {"sigue", sm::en_grabadora(230.0), -30.0 * k},
        {"antes", sm::en_grabadora(212.0) - 40.0, 40.0 - 12.0 * k},
        {"borde", sm::en_grabadora(252.0), -52.0 * k},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const auto pieza = [&](const std::string& de, const char* cual) {
            return tramo_de(de, std::string("deriva_") + c.nombre + cual + ".wav", c.desde, c.desde + 40.0);
        };
        const auto pro = pieza(g.grabadora, "_g"), otra = pieza(g.otra, "_o");
        ASSERT_TRUE(pro && otra);
        const auto p = sb::posicion_a_deriva(*cam, *pro, c.verdad + 0.0013, deriva_ppm);
        ASSERT_TRUE(p.has_value());
        EXPECT_NEAR(*p, c.verdad, 0.0001);
        EXPECT_FALSE(sb::posicion_a_deriva(*cam, *otra, c.verdad + 0.0013, deriva_ppm).has_value());
    }
}

// The files of a split share one clock: each voice file whose line did not close takes the drift of the nearest
// finely synchronised file of its chain (two files away too) and its clips' positions measured at that drift, which
// place it; a clip read in pieces, one not confirmed or one the measurement does not find keeps its record, and a
// chain with no fine file changes nothing. Measurements come from the memo.
TEST(SoundbenchContinuidad, LaCadenaComparteLaDeriva) {
    const std::string X = "/c/X.mp4", Y = "/c/Y.mp4";
    const Valor footage = json_leer(R"({"/c/X.mp4": {"recording_start_time": 5000.0},
        "/c/Y.mp4": {"recording_start_time": 6000.0}})");
    const char* fino = R"({"clase": "voz", "anclaje": {"estado": "anclado", "epoch": 4000.0},
        "sincronia": {"estado": "fino", "epoch": 4000.0, "deriva_ppm": -30.0}})";
    const char* medido = R"({"clase": "voz", "anclaje": {"estado": "anclado", "epoch": 4600.5},
        "sincronia": {"estado": "aproximado", "epoch": 4604.0, "por_clip": {
            "/c/X.mp4": {"pos_s": 399.5, "ok": true, "deriva_ppm": -24.6},
            "/c/Y.mp4": {"pos_s": 1399.5, "ok": true, "tramos": []}}}})";
    const char* sin_confirmar = R"({"clase": "voz", "sincronia": {"estado": "aproximado", "epoch": null,
        "por_clip": {"/c/X.mp4": {"pos_s": -800.0, "ok": false}, "/c/Y.mp4": {"pos_s": 199.0, "ok": true}}}})";
    auto clave = [](const std::string& ruta, const std::string& clip, double pos) {
        return json_texto(Valor::lista({"a_deriva", ruta, clip, pos, -30.0}));
    };
    Valor memo = Valor::mapa({{clave(B, X, 399.5), 399.4987}, {clave(C, Y, 199.0), Valor()}});
    {
        Valor f = cadena(fino, medido, sin_confirmar);
        const Valor antes = f.profunda();
        sb::CacheAudio cache;
        sb::medir_a_deriva_de_la_cadena(f, footage, sb::archivos_encadenados(f), cache, &memo);
        EXPECT_EQ(f[A], antes[A]);
        EXPECT_EQ(f[B]["sincronia"]["por_clip"][X],
                  json_leer(R"({"pos_s": 399.4987, "ok": true, "deriva_ppm": -30.0})"));
        EXPECT_EQ(f[B]["sincronia"]["por_clip"][Y], antes[B]["sincronia"]["por_clip"][Y]);
        EXPECT_EQ(f[B]["sincronia"]["deriva_heredada_ppm"], Valor(-30.0));
        EXPECT_NEAR(f[B]["sincronia"]["epoch"].como_real(), 5000.0 - 399.4987, 1e-9);
        EXPECT_NEAR(f[B]["anclaje"]["epoch"].como_real(), 5000.0 - 399.4987, 1e-9);
        EXPECT_EQ(f[C], antes[C]);
        EXPECT_EQ(sb::deriva_de(f[B]), -30.0);
    }
    {
        // The fine file at the other end: the middle one passes its drift on.
        Valor memo2 = Valor::mapa({{clave(B, X, 399.5), 399.4987}, {clave(A, Y, 199.0), 199.0004}});
        Valor f = cadena(sin_confirmar, medido, fino);
        sb::CacheAudio cache;
        sb::medir_a_deriva_de_la_cadena(f, footage, sb::archivos_encadenados(f), cache, &memo2);
        EXPECT_EQ(f[B]["sincronia"]["por_clip"][X]["pos_s"], Valor(399.4987));
        EXPECT_EQ(f[A]["sincronia"]["por_clip"][Y],
                  json_leer(R"({"pos_s": 199.0004, "ok": true, "deriva_ppm": -30.0})"));
        EXPECT_NEAR(f[A]["sincronia"]["epoch"].como_real(), 6000.0 - 199.0004, 1e-9);
        EXPECT_FALSE(f[A].contiene("anclaje"));
    }
    {
        Valor f = cadena(medido, medido, sin_confirmar);
        const Valor antes = f.profunda();
        sb::CacheAudio cache;
        sb::medir_a_deriva_de_la_cadena(f, footage, sb::archivos_encadenados(f), cache, &memo);
        EXPECT_EQ(f, antes);
    }
}

}  // namespace

namespace {

// A few seconds of the recorder found in the clip over the span a loss at the split leaves open, read at the
// recorder's drift: where it starts, within a tenth of a millisecond; not when its start lies outside the span, nor
// for other speech.
TEST(SoundbenchContinuidad, InicioEnLoPerdido) {
    const auto& g = sm::grabadora();
    const double k = sm::GRABADORA_K, deriva_ppm = (k - 1.0) * 1e6;
    const auto cam = sonido_del_clip_lejano();
    ASSERT_TRUE(cam);
    const auto pieza = [&](const std::string& de, const char* nombre) {
        return tramo_de(de, nombre, sm::en_grabadora(241.0), sm::en_grabadora(245.0));
    };
    const auto pro = pieza(g.grabadora, "perdido_g.wav"), otra = pieza(g.otra, "perdido_o.wav");
    ASSERT_TRUE(pro && otra);
    const auto c = sb::inicio_en_el_clip(*cam, *pro, 38.5, 41.5, deriva_ppm);
    ASSERT_TRUE(c.has_value());
    EXPECT_NEAR(*c, 41.0, 0.0001);
    EXPECT_FALSE(sb::inicio_en_el_clip(*cam, *pro, 30.0, 33.0, deriva_ppm).has_value());
    EXPECT_FALSE(sb::inicio_en_el_clip(*cam, *otra, 38.5, 41.5, deriva_ppm).has_value());
}

// A voice file with no clip confirmed beside a fine one, left doubtful by its envelope: found in the clip over the
// seconds the split may have lost, it is placed there by its own sound with the chain's drift; a sharp vote of its
// own elsewhere leaves it as it was.
TEST(SoundbenchContinuidad, ElArchivoCortoSeBuscaEnLoPerdido) {
    const std::string X = "/c/X.mp4";
    const Valor footage = json_leer(R"({"/c/X.mp4": {"type": "video", "recording_start_time": 4500.0,
        "metadata": {"duration_seconds": 200.0}}})");
    const char* fino = R"({"clase": "voz", "sincronia": {"estado": "fino", "epoch": 4000.0, "deriva_ppm": 30.0}})";
    const auto corto = [](double nitidez) {
        return json_texto(Valor::mapa({{"clase", "voz"},
                                       {"anclaje", Valor::mapa({{"estado", "dudoso"},
                                                                {"epoch", 4602.5},
                                                                {"metodos", Valor::lista({"envolvente"})},
                                                                {"votos_gcc", Valor::lista({Valor::lista(
                                                                                  {"/c/X.mp4", 70.0, nitidez})})}})}}));
    };
    const std::string clave = json_texto(Valor::lista({"en_lo_perdido", B, X, 4600.0, 30.0}));
    for (const double nitidez : {15.7, 40.0}) {
        SCOPED_TRACE(nitidez);
        Valor memo = Valor::mapa({{clave, -102.5}});
        const std::string b = corto(nitidez);
        Valor f = cadena(fino, b.c_str(), "{}");
        const Valor antes = f.profunda();
        sb::CacheAudio cache;
        sb::medir_a_deriva_de_la_cadena(f, footage, sb::archivos_encadenados(f), cache, &memo);
        if (nitidez > sb::MIN_NITIDEZ_UNICO) {
            EXPECT_EQ(f[B], antes[B]);
            continue;
        }
        EXPECT_EQ(f[B]["sincronia"], json_leer(R"({"estado": "aproximado", "epoch": 4602.5, "por_clip": {"/c/X.mp4":
            {"pos_s": -102.5, "ok": true, "motivo": "continuidad con REC0001.WAV, medida", "deriva_ppm": 30.0}},
            "deriva_heredada_ppm": 30.0})"));
        EXPECT_EQ(f[B]["anclaje"]["estado"], Valor("anclado"));
        EXPECT_EQ(f[B]["anclaje"]["epoch"], Valor(4602.5));
        EXPECT_EQ(f[B]["anclaje"]["motivo"], Valor("sigue a REC0001.WAV; su propio sonido lo ubicó"));
    }
}

}  // namespace
