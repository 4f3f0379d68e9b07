// The clock module's metadata hour, tag merge and readers of the user's choices and the stored result.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "analysis/relojes.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "rushscan_prueba.h"

namespace {

namespace fs = std::filesystem;
using namespace vion;
using herramientas::Valor;
using rushscan_prueba::clip;
using rushscan_prueba::escribir;
using herramientas::json_leer;

TEST(Relojes, EpochDeTextosConZona) {
    const double e = 1683376200.0;  // 2023-05-06 12:30:00 UTC
    const std::vector<std::pair<Valor, std::optional<double>>> casos = {
        {"2023-05-06T14:30:00+0200", e},
        {"2023-05-06T14:30:00+02:00", e},
        {"  2023-05-06T12:30:00.000000Z ", e},
        {"2023-05-06 07:30:00-05:00", e},
        {"2023-05-06T12:30:00.5Z", e + 0.5},
        {"2023-05-06T14:30:00", std::nullopt},
        {"2023-05-06T14:30:00+25:00", std::nullopt},
        {"2023-02-30T14:30:00Z", std::nullopt},
        {"ayer", std::nullopt},
        {Valor(1683376200), std::nullopt},
        {Valor(), std::nullopt},
    };
    for (const auto& [t, esperado] : casos) EXPECT_EQ(relojes::_epoch(t), esperado) << herramientas::repr(t);
}

TEST(Relojes, TagsDe) {
    const Valor t = relojes::tags_de(json_leer(R"({"format": {"tags": {"creation_time": "f", "Make": "A"}},
        "streams": [{"tags": {"creation_time": "s1"}}, {}, {"tags": {"creation_time": "s2"}}]})"));
    EXPECT_EQ(herramientas::json_texto(t), R"({"creation_time": "s2", "Make": "A"})");
    EXPECT_TRUE(relojes::tags_de(json_leer(R"({"format": {}})")).vacio());
    EXPECT_THROW(relojes::tags_de(json_leer("[1]")), std::invalid_argument);
    EXPECT_THROW(relojes::tags_de(json_leer(R"({"streams": [1]})")), std::invalid_argument);
}

TEST(Relojes, HoraPorMetadatosDeTagsDados) {
    const fs::path dir = fixtures::carpeta_temporal("relojes.hora");
    const fs::path clip = dir / "C0001.MP4";
    auto hora = [&](const char* tags) { return herramientas::json_texto(relojes::hora_por_metadatos(clip, json_leer(tags))); };
    EXPECT_EQ(hora(R"({"com.apple.quicktime.creationdate": "2023-05-06T14:30:00+0200"})"),
              R"({"epoch": 1683376200.0, "fuente": "red"})");
    EXPECT_EQ(hora(R"({"COM.ANDROID.VERSION": "13", "Creation_Time": "2023-05-06T12:30:00.000000Z"})"),
              R"({"epoch": 1683376200.0, "fuente": "red"})");
    EXPECT_EQ(hora(R"({"creation_time": "2023-05-06T12:30:00.000000Z"})"), R"({"epoch": null, "fuente": null})");
    // A phone time that does not parse falls through to the sidecar.
    escribir(dir / "C0001M01.XML",
             "<?xml version=\"1.0\"?>\n<NonRealTimeMeta>\xff<CreationDate value=\"2023-05-06T14:30:00+02:00\"/>"
             "<CreationDate value=\"2020-01-01T00:00:00Z\"/></NonRealTimeMeta>");
    EXPECT_EQ(hora(R"({"com.apple.quicktime.creationdate": "pronto"})"), R"({"epoch": 1683376200.0, "fuente": "zona"})");
    EXPECT_EQ(herramientas::json_texto(relojes::leer_xml_sony(clip)), R"({"creacion": 1683376200.0})");
    escribir(dir / "C0001M01.XML", "<CreationDate lang=\"x\" value=\"2023-05-06T14:30:00\"/>");
    EXPECT_EQ(hora("{}"), R"({"epoch": null, "fuente": null})");
    EXPECT_EQ(herramientas::json_texto(relojes::leer_xml_sony(dir / "C0002.MP4")), "{}");
}

TEST(Relojes, LecturaDeLasEleccionesDelUsuario) {
    const fs::path d = fixtures::carpeta_temporal("relojes.usuario");
    EXPECT_EQ(herramientas::json_texto(relojes::leer_usuario(d)), R"({"elegida": null, "manual": {}})");
    EXPECT_TRUE(relojes::leer_resultado(d).es_nulo());
    escribir(d / "relojes_usuario.json", "[1, 2]");
    EXPECT_EQ(herramientas::json_texto(relojes::leer_usuario(d)), R"({"elegida": null, "manual": {}})");
    escribir(d / "relojes_usuario.json", R"({"elegida": 2, "otro": 1, "manual": {"cam_a": 1.5, "cam_b": {"corr": 3, "ref": 7},
        "cam_c": {"corr": true}, "cam_d": "4", "cam_e": NaN, "cam_f": {"corr": -2.0, "ref": "cam_z"}, "cam_g": null}})");
    EXPECT_EQ(herramientas::json_texto(relojes::leer_usuario(d)),
              R"({"elegida": null, "manual": {"cam_a": {"corr": 1.5, "ref": null}, "cam_b": {"corr": 3.0, "ref": null}, )"
              R"("cam_f": {"corr": -2.0, "ref": "cam_z"}}})");
    // A stored result gives the missing references its time camera.
    escribir(d / "sincronia.json", R"({"camara_hora": "cam_h"})");
    escribir(d / "relojes_usuario.json", R"({"elegida": "cám", "manual": {"cam_a": 1.5}})");
    EXPECT_EQ(relojes::leer_usuario(d)["manual"]["cam_a"]["ref"].como_texto(), "cam_h");
    EXPECT_EQ(relojes::leer_usuario(d)["elegida"].como_texto(), "cám");
    escribir(d / "sincronia.json", "{roto");
    EXPECT_TRUE(relojes::leer_resultado(d).es_nulo());
}

TEST(Relojes, CamaraDeHora) {
    const auto elegir = [](const char* camaras, Valor elegida = Valor()) {
        const auto [id, motivo] = relojes::elegir_camara_hora(json_leer(camaras), elegida);
        return herramientas::json_texto(Valor::lista({id, motivo}));
    };
    EXPECT_EQ(elegir("{}"), "[null, null]");
    const char* dos = R"({"cam_a": {"fuentes": [null, "red", "red", "red", null, null, null, null], "duracion_s": 10},
                          "cam_b": {"fuentes": ["red", "zona", "zona"], "duracion_s": 500}})";
    EXPECT_EQ(elegir(dos), R"(["cam_a", "red"])");  // 3 of 3 known; cam_b qualifies for "zona" only
    EXPECT_EQ(elegir(dos, Valor("cam_b")), R"(["cam_b", "elegida"])");
    EXPECT_EQ(elegir(dos, Valor("cam_z")), R"(["cam_a", "red"])");  // a choice the footage lacks is ignored
    EXPECT_EQ(elegir(R"({"cam_a": {"fuentes": ["red", "zona"], "duracion_s": 1},
                         "cam_b": {"fuentes": ["zona"], "duracion_s": 9}})"),
              R"(["cam_a", "red"])");  // half and half qualifies for "red", tried first
    EXPECT_EQ(elegir(R"({"cam_2": {"fuentes": ["zona"], "duracion_s": 60}, "cam_10": {"fuentes": ["zona"], "duracion_s": 60},
                         "cam_3": {"fuentes": [], "duracion_s": 99}})"),
              R"(["cam_10", "zona"])");  // equal durations: the id that sorts first
    EXPECT_EQ(elegir(R"({"cam_1": {"fuentes": [null], "duracion_s": 5}, "cam_2": {"fuentes": [], "duracion_s": 7.5}})"),
              R"(["cam_2", "mas_filmo"])");
}

TEST(Relojes, GuardarEleccionesDelUsuario) {
    const fs::path d = fixtures::carpeta_temporal("relojes.guardar_usuario");
    // A truncated file reads as no choices and is kept aside at the next write.
    escribir(d / "relojes_usuario.json", R"({"elegida": "cam_b", "manual": {"cam_a": {"corr": 1.5)");
    EXPECT_EQ(herramientas::json_texto(relojes::leer_usuario(d)), R"({"elegida": null, "manual": {}})");
    const Valor u = json_leer(R"({"elegida": "cám_1", "manual": {"cam_a": {"corr": 2.0, "ref": null}}})");
    relojes::guardar_usuario(d, u);
    EXPECT_EQ(plataforma::leer_texto(d / "relojes_usuario.json"),
              "{\n  \"elegida\": \"cám_1\",\n  \"manual\": {\n    \"cam_a\": {\n      \"corr\": 2.0,\n"
              "      \"ref\": null\n    }\n  }\n}");
    int apartados = 0;
    for (const auto& e : fs::directory_iterator(d))
        if (e.path().filename().string().rfind("relojes_usuario.json.ilegible-", 0) == 0) {
            ++apartados;
            EXPECT_EQ(plataforma::leer_texto(e.path()), R"({"elegida": "cam_b", "manual": {"cam_a": {"corr": 1.5)");
        }
    EXPECT_EQ(apartados, 1);
    EXPECT_EQ(relojes::leer_usuario(d)["elegida"].como_texto(), "cám_1");
    // A readable file is simply replaced.
    relojes::guardar_usuario(d, json_leer(R"({"elegida": null, "manual": {}})"));
    apartados = 0;
    for (const auto& e : fs::directory_iterator(d))
        if (e.path().filename().string().find("ilegible") != std::string::npos) ++apartados;
    EXPECT_EQ(apartados, 1);
}

TEST(Relojes, PublicarParaLaMesa) {
    const fs::path d = fixtures::carpeta_temporal("relojes.publicar");
    const Valor r = json_leer(R"({"camara_hora": "cam_b", "motivo": "red", "camaras": {
        "cam_b": {"metodo": "referencia", "corr": 0, "confianza": 1, "revisar": false, "secuencia": false, "detalle": ""},
        "cam_a": {"metodo": "manual", "corr": 2, "confianza": 1, "revisar": false, "secuencia": false, "detalle": "manual",
                  "auto": {"metodo": "audio", "corr": 1, "confianza": 0.8}},
        "cam_x": {"metodo": "audio", "corr": 5.5, "confianza": 0.5, "revisar": true}}})");
    // Without a readable project record: the result's cameras in id order.
    escribir(d / "proyecto.json", "{roto");
    relojes::guardar_resultado(d, r);
    EXPECT_EQ(json_leer(plataforma::leer_texto(d / "sincronia.json")), r);
    EXPECT_EQ(plataforma::leer_texto(d / "relojes.json").substr(0, 38), "{\n  \"version\": 1,\n  \"camara_hora\": 1,\n");
    EXPECT_EQ(herramientas::json_texto(*herramientas::leer_json(d / "relojes.json")),
              R"({"version": 1, "camara_hora": 1, "motivo": "red", "camaras": [)"
              R"({"metodo": "manual", "corr": 2.0, "confianza": 1.0, "revisar": false, "auto_corr": 1.0}, )"
              R"({"metodo": "referencia", "corr": 0.0, "confianza": 1.0, "revisar": false}, )"
              R"({"metodo": "audio", "corr": 5.5, "confianza": 0.5, "revisar": true}]})");
    // In the project's camera order: a camera without a record gets the default element, one the project lacks
    // is left out; no time camera counts as position 0.
    escribir(d / "proyecto.json", R"({"camaras": [{"carpeta": "/m/N", "nombre": "N"}, {"carpeta": "/m/B", "nombre": "B"}]})");
    const Valor pub = relojes::publicar(d, r);
    EXPECT_EQ(herramientas::json_texto(pub),
              R"({"version": 1, "camara_hora": 1, "motivo": "red", "camaras": [)"
              R"({"metodo": "propio", "corr": 0.0, "confianza": 1.0, "revisar": false}, )"
              R"({"metodo": "referencia", "corr": 0.0, "confianza": 1.0, "revisar": false}]})");
    EXPECT_EQ(*herramientas::leer_json(d / "relojes.json"), pub);
    EXPECT_EQ(herramientas::json_texto(relojes::publicar(d, json_leer(R"({"camara_hora": null, "motivo": null, "camaras": {}})"))),
              R"({"version": 1, "camara_hora": 0, "motivo": null, "camaras": [)"
              R"({"metodo": "propio", "corr": 0.0, "confianza": 1.0, "revisar": false}, )"
              R"({"metodo": "propio", "corr": 0.0, "confianza": 1.0, "revisar": false}]})");
}

TEST(Relojes, AplicarParteDeLaBase) {
    Valor fa = json_leer(R"({
        "a.mp4": {"type": "video", "camera_id": "cam_b", "recording_start_time_raw": 1000.0, "time_offset_applied": 10.0},
        "b.mp4": {"type": "video", "recording_start_time_raw": 500.0},
        "c.jpg": {"type": "photo", "camera_id": "cam_b", "recording_start_time_raw": 1.0},
        "d.mp4": {"type": "video", "camera_id": "cam_x", "recording_start_time_raw": 1.0}})");
    const Valor r = json_leer(R"({"camara_hora": "cam_1", "camaras": {
        "cam_1": {"metodo": "referencia", "corr": 0, "confianza": 1, "secuencia": false},
        "cam_b": {"metodo": "audio", "corr": 2.5, "confianza": 0.8, "secuencia": false}}})");
    EXPECT_EQ(relojes::aplicar_relojes(fa, r), 2);
    EXPECT_EQ(fa["a.mp4"]["recording_start_time"].como_real(), 992.5);
    EXPECT_EQ(fa["a.mp4"]["sync_method"].como_texto(), "audio_evento");
    EXPECT_EQ(fa["b.mp4"]["sync_method"].como_texto(), "referencia");
    EXPECT_FALSE(fa["c.jpg"].contiene("sync_method"));
    EXPECT_FALSE(fa["d.mp4"].contiene("sync_method"));
    EXPECT_EQ(relojes::aplicar_relojes(fa, r), 0);  // applying again does not accumulate
    EXPECT_FALSE(fa["a.mp4"].contiene("sync_precision"));

    // How far a measure goes travels with it, and goes when the camera's record no longer says.
    Valor con = r.profunda();
    con["camaras"]["cam_b"].poner("precision", "segundo");
    EXPECT_EQ(relojes::aplicar_relojes(fa, con), 1);
    EXPECT_EQ(fa["a.mp4"]["sync_precision"], Valor("segundo"));
    EXPECT_EQ(relojes::aplicar_relojes(fa, r), 1);
    EXPECT_FALSE(fa["a.mp4"].contiene("sync_precision"));

    // A hand correction over a measured one carries the user's shift; released, the shift goes with it.
    Valor mano = r.profunda();
    mano["camaras"].poner("cam_b", json_leer(R"({"metodo": "manual", "corr": 2.54, "confianza": 1,
        "secuencia": false, "auto": {"metodo": "audio", "corr": 2.5, "precision": "fina"}})"));
    EXPECT_EQ(relojes::aplicar_relojes(fa, mano), 1);
    EXPECT_NEAR(fa["a.mp4"]["sync_corrimiento_s"].como_real(), 0.04, 1e-9);
    EXPECT_DOUBLE_EQ(fa["a.mp4"]["recording_start_time"].como_real(), 992.54);
    EXPECT_EQ(relojes::aplicar_relojes(fa, r), 1);
    EXPECT_FALSE(fa["a.mp4"].contiene("sync_corrimiento_s"));
}

// Three cameras, two recorders: R1 heard a and b (it starts at 1010, b truly at 1030), R2 heard b and c (it starts at
// 1040, c truly at 1050.5). The clocks put b at 1030.3 and c at 1050.
TEST(Relojes, PorGrabadoras) {
    const Valor fa = json_leer(R"({
        "/v/a.mp4": {"type": "video", "camera_id": "cam_a", "recording_start_time": 1000.0},
        "/v/b.mp4": {"type": "video", "camera_id": "cam_b", "recording_start_time": 1030.3},
        "/v/c.mp4": {"type": "video", "camera_id": "cam_c", "recording_start_time": 1050.0}})");
    const auto grabadora = [](const char* x, double px, const char* y, double py) {
        const std::string sx = fs::path(x).stem().string(), sy = fs::path(y).stem().string();
        const Valor linea = Valor::mapa({{"estado", "fino"}, {"de", 5}, {"inliers", 5}});
        return Valor::mapa(
            {{"clase", "voz"},
             {"anclaje", Valor::mapa({{"estado", "anclado"}})},
             {"sincronia", Valor::mapa({{"estado", "fino"},
                                        {"camaras", Valor::lista({sx, sy})},
                                        {"detalle", Valor::mapa({{sx, linea}, {sy, linea}})},
                                        {"por_clip", Valor::mapa({{x, Valor::mapa({{"pos_s", px}, {"ok", true}})},
                                                                  {y, Valor::mapa({{"pos_s", py}, {"ok", true}})}})}})}});
    };
    const auto fichas_de = [&](const char* estado_r1, bool saltos) {
        Valor r1 = grabadora("/v/a.mp4", -10.0, "/v/b.mp4", 20.0);
        r1["sincronia"].poner("estado", estado_r1);
        if (saltos) r1["sincronia"].poner("saltos", Valor::lista({Valor::lista({5.0, 0.2})}));
        return Valor::mapa({{"/g/R1.WAV", r1}, {"/g/R2.WAV", grabadora("/v/b.mp4", -10.0, "/v/c.mp4", 10.5)}});
    };
    const auto registro = [](const char* metodo, double corr, const char* precision) {
        Valor r = Valor::mapa({{"metodo", metodo}, {"corr", corr}, {"confianza", 0.5}, {"revisar", false},
                               {"secuencia", false}, {"detalle", "grueso"}});
        if (precision) r.poner("precision", precision);
        return r;
    };
    struct Caso {
        const char* nombre;
        Valor b;           // cam_b's own record
        const char* r1;    // R1's verdict
        bool saltos;       // R1 lost audio
        double corr_b, corr_c;
        const char* precision_b;
        bool revisar_b;
    };
    Valor por_su_sonido = registro("audio", 0.3, "fina");
    por_su_sonido.poner("por_clip", "/v/a.mp4");
    const Caso casos[] = {
        // b to the second is placed by R1, and c (by its metadata hour) by R2 through b.
        {"b al segundo", registro("audio", 0.3, "segundo"), "fino", false, 0.0, 0.5, "fina", false},
        // b found by its sound alone in one clip of a: R1, which heard both, places it.
        {"b por su sonido", por_su_sonido, "fino", false, 0.0, 0.5, "fina", false},
        // b fine on its own: checked by R1, and left to review when R1 puts it 300 ms away; then it carries no c.
        {"b fina", registro("audio", 0.3, "fina"), "fino", false, 0.3, 0.0, "fina", true},
        // The user's hand holds; c follows b as the user placed it.
        {"b a mano", registro("manual", 0.3, nullptr), "fino", false, 0.3, 0.8, nullptr, false},
        // R1 not placed to the frame, or across a jump: b keeps its measure, c has no placed camera to go from.
        {"R1 aproximada", registro("audio", 0.3, "segundo"), "aproximado", false, 0.3, 0.0, "segundo", false},
        {"R1 con saltos", registro("audio", 0.3, "segundo"), "fino", true, 0.3, 0.0, "segundo", false},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        const Valor antes = Valor::mapa({{"camara_hora", "cam_a"},
                                         {"camaras", Valor::mapa({{"cam_a", registro("referencia", 0.0, nullptr)},
                                                                  {"cam_b", k.b},
                                                                  {"cam_c", registro("zona", 0.0, "hora")}})}});
        const Valor r = relojes::por_grabadoras(antes, fichas_de(k.r1, k.saltos), fa)["camaras"];
        EXPECT_NEAR(r["cam_b"]["corr"].como_real(), k.corr_b, 1e-9);
        EXPECT_NEAR(r["cam_c"]["corr"].como_real(), k.corr_c, 1e-9);
        EXPECT_EQ(r["cam_b"].obtener("precision"), k.precision_b ? Valor(k.precision_b) : Valor());
        EXPECT_EQ(r["cam_b"]["revisar"].verdad(), k.revisar_b);
        EXPECT_EQ(r["cam_a"], antes["camaras"]["cam_a"]);
        if (k.b.contiene("por_clip")) {
            EXPECT_FALSE(r["cam_b"].contiene("por_clip"));
        }
    }
    // A placed camera names the recording that placed it and says it is placed to the frame.
    const Valor r = relojes::por_grabadoras(
        Valor::mapa({{"camara_hora", "cam_a"},
                     {"camaras", Valor::mapa({{"cam_a", registro("referencia", 0.0, nullptr)},
                                              {"cam_b", registro("audio", 0.3, "segundo")}})}}),
        fichas_de("fino", false), fa)["camaras"]["cam_b"];
    EXPECT_EQ(r["grabadora"], Valor("/g/R1.WAV"));
    EXPECT_EQ(r["metodo"], Valor("audio"));
    EXPECT_EQ(r["confianza"], Valor(1.0));
    EXPECT_EQ(r["mediciones"], Valor(5));

    // A fourth camera with no line in R1, whose clip R1 placed on its own at its second 30 (truly at 1040) while its
    // file's date puts it at 5000: placed by R1 against a, whatever its own record said, unless the user's hand
    // placed it; a clip placed in pieces or a recording not placed to the frame places nothing.
    Valor fa_d = fa.profunda();
    fa_d.poner("/v/d.mp4", json_leer(R"({"type": "video", "camera_id": "cam_d", "recording_start_time": 5000.0,
                                          "time_source": "mtime"})"));
    struct CasoD {
        const char* nombre;
        Valor d;
        bool tramos;
        const char* r1;
        double corr_d;
    };
    Valor secuencia = registro("propio", 0.0, "ninguna");
    secuencia.poner("secuencia", true);
    secuencia.poner("revisar", true);
    const CasoD casos_d[] = {
        {"en orden de clips", secuencia, false, "fino", -3960.0},
        {"por su hora", registro("zona", 0.0, "hora"), false, "fino", -3960.0},
        {"a mano", registro("manual", 2.0, nullptr), false, "fino", 2.0},
        {"en tramos", secuencia, true, "fino", 0.0},
        {"R1 aproximada", secuencia, false, "aproximado", 0.0},
    };
    for (const CasoD& k : casos_d) {
        SCOPED_TRACE(k.nombre);
        Valor fichas = fichas_de(k.r1, false);
        Valor d = Valor::mapa({{"pos_s", 30.0}, {"ok", true}});
        if (k.tramos) d.poner("tramos", Valor::lista({Valor::lista({0.0, 10.0, 30.0}), Valor::lista({10.0, 20.0, 30.8})}));
        fichas["/g/R1.WAV"]["sincronia"]["por_clip"].poner("/v/d.mp4", d);
        const Valor antes = Valor::mapa({{"camara_hora", "cam_a"},
                                         {"camaras", Valor::mapa({{"cam_a", registro("referencia", 0.0, nullptr)},
                                                                  {"cam_b", registro("audio", 0.3, "segundo")},
                                                                  {"cam_d", k.d}})}});
        const Valor r = relojes::por_grabadoras(antes, fichas, fa_d)["camaras"];
        const bool puesta = k.corr_d != 0.0 && k.d["metodo"] != Valor("manual");
        EXPECT_NEAR(r["cam_d"]["corr"].como_real(), k.corr_d, 1e-9) << herramientas::json_texto(r["cam_d"]);
        EXPECT_EQ(r["cam_d"].obtener("grabadora"), puesta ? Valor("/g/R1.WAV") : Valor());
        if (puesta) {
            EXPECT_EQ(r["cam_d"]["precision"], Valor("fina"));
            EXPECT_FALSE(r["cam_d"]["revisar"].verdad());
            EXPECT_FALSE(r["cam_d"]["secuencia"].verdad());
        }
        // Lines of the verdict still place b as before; d's own clip carries nobody.
        EXPECT_NEAR(r["cam_b"]["corr"].como_real(), std::string(k.r1) == "fino" ? 0.0 : 0.3, 1e-9);
    }
}

// A camera whose clips start at their file's date (b1 at 5000 and b2 at 5100, filmed at 1022 and 1122; b3 too short
// to search), searched in the clips of the cameras placed to the frame: a1 of the time camera (at 1000) and c1 of a
// camera measured finely at +2 s (its clock says 1098). Scripted finds: where each b clip's second 0 sounds in each
// searched clip.
TEST(Relojes, PorSonido) {
    const Valor fa = json_leer(R"({
        "/v/a1.mp4": {"type": "video", "camera_id": "cam_a", "recording_start_time_raw": 1000.0,
                      "metadata": {"duration_seconds": 90.0}},
        "/v/a2.mp4": {"type": "video", "camera_id": "cam_a", "recording_start_time_raw": 1300.0,
                      "metadata": {"duration_seconds": 4.0}},
        "/v/c1.mp4": {"type": "video", "camera_id": "cam_c", "recording_start_time_raw": 1098.0,
                      "metadata": {"duration_seconds": 60.0}},
        "/v/b1.mp4": {"type": "video", "camera_id": "cam_b", "time_source": "mtime", "recording_start_time_raw": 5000.0,
                      "metadata": {"duration_seconds": 30.0}},
        "/v/b2.mp4": {"type": "video", "camera_id": "cam_b", "time_source": "mtime", "recording_start_time_raw": 5100.0,
                      "metadata": {"duration_seconds": 20.0}},
        "/v/b3.mp4": {"type": "video", "camera_id": "cam_b", "time_source": "mtime", "recording_start_time_raw": 5200.0,
                      "metadata": {"duration_seconds": 5.0}}})");
    const auto registro = [](const char* metodo, double corr, const char* precision) {
        Valor r = Valor::mapa({{"metodo", metodo}, {"corr", corr}, {"confianza", 0.0}, {"revisar", true},
                               {"secuencia", false}, {"detalle", "grueso: sin hora"}});
        if (precision) r.poner("precision", precision);
        return r;
    };
    Valor c_fina = registro("audio", 2.0, "fina");
    c_fina.poner("revisar", false);
    Valor b_a_mano = registro("manual", 7.0, nullptr);
    b_a_mano.poner("auto", registro("propio", 0.0, "ninguna"));
    using relojes::Hallazgo;
    const Hallazgo linea{22.0, 20.0, 9, 9}, pico{22.0, 14.0, 0, 0}, otro_pico{25.0, 14.0, 0, 0};
    struct Caso {
        const char* nombre;
        Valor b, c;
        std::map<std::pair<std::string, std::string>, Hallazgo> hallazgos;
        std::optional<double> corr;  // none: b unchanged
        const char* por_clip;
        std::int64_t mediciones;
    };
    const Caso casos[] = {
        {"una línea", registro("propio", 0.0, "ninguna"), c_fina, {{{"/v/b1.mp4", "/v/a1.mp4"}, linea}}, -3978.0,
         "/v/a1.mp4", 9},
        {"dos picos que concuerdan", registro("propio", 0.0, "ninguna"), c_fina,
         {{{"/v/b1.mp4", "/v/a1.mp4"}, pico}, {{"/v/b2.mp4", "/v/c1.mp4"}, pico}}, -3978.0, "/v/c1.mp4", 2},
        {"un pico solo", registro("propio", 0.0, "ninguna"), c_fina, {{{"/v/b1.mp4", "/v/a1.mp4"}, pico}}, {}, "", 0},
        {"picos que no concuerdan", registro("propio", 0.0, "ninguna"), c_fina,
         {{{"/v/b1.mp4", "/v/a1.mp4"}, pico}, {{"/v/b2.mp4", "/v/c1.mp4"}, otro_pico}}, {}, "", 0},
        // A camera placed to the second is no place to start from: its clock could be a second off.
        {"en una cámara al segundo", registro("propio", 0.0, "ninguna"), registro("audio", 2.0, "segundo"),
         {{{"/v/b1.mp4", "/v/a1.mp4"}, pico}, {{"/v/b2.mp4", "/v/c1.mp4"}, pico}}, {}, "", 0},
        {"nada", registro("propio", 0.0, "ninguna"), c_fina, {}, {}, "", 0},
        {"a mano", b_a_mano, c_fina, {{{"/v/b1.mp4", "/v/a1.mp4"}, linea}}, -3978.0, "/v/a1.mp4", 9},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        const Valor antes = Valor::mapa({{"camara_hora", "cam_a"},
                                         {"camaras", Valor::mapa({{"cam_a", registro("referencia", 0.0, nullptr)},
                                                                  {"cam_b", k.b},
                                                                  {"cam_c", k.c}})}});
        const Valor copia = antes.profunda();
        std::vector<std::pair<std::string, std::string>> pedidas;
        const relojes::Buscar buscar = [&](const std::string& clip, const std::string& en) -> std::optional<Hallazgo> {
            pedidas.emplace_back(clip, en);
            const auto it = k.hallazgos.find({clip, en});
            return it == k.hallazgos.end() ? std::nullopt : std::optional<Hallazgo>(it->second);
        };
        const Valor r = relojes::por_sonido(antes, fa, buscar);
        EXPECT_EQ(antes, copia);  // the result given is never changed
        // The time camera and the other cameras stay as they were; the short clips are never searched.
        EXPECT_EQ(r["camara_hora"], Valor("cam_a"));
        EXPECT_EQ(r["camaras"]["cam_a"], antes["camaras"]["cam_a"]);
        EXPECT_EQ(r["camaras"]["cam_c"], antes["camaras"]["cam_c"]);
        for (const auto& [clip, en] : pedidas) {
            EXPECT_NE(clip, "/v/b3.mp4");
            EXPECT_NE(en, "/v/a2.mp4");
        }
        const Valor b = r["camaras"]["cam_b"];
        const bool a_mano = k.b["metodo"] == Valor("manual");
        if (!k.corr) {
            EXPECT_EQ(b, k.b) << herramientas::json_texto(b);
            continue;
        }
        // The hand holds; the measure goes under it.
        if (a_mano) {
            EXPECT_EQ(b["corr"], Valor(7.0));
        }
        const Valor x = a_mano ? b["auto"] : b;
        EXPECT_EQ(x["metodo"], Valor("audio")) << herramientas::json_texto(b);
        EXPECT_NEAR(x["corr"].como_real(), *k.corr, 1e-9);
        EXPECT_EQ(x["precision"], Valor("fina"));
        EXPECT_FALSE(x["revisar"].verdad());
        EXPECT_FALSE(x["secuencia"].verdad());
        EXPECT_EQ(x["por_clip"], Valor(k.por_clip));
        EXPECT_EQ(x["mediciones"], Valor(k.mediciones));
        // One clip on a line decides: nothing more is searched.
        if (k.mediciones == 9) {
            EXPECT_EQ(pedidas.size(), 1u);
        }
    }
    // With no camera lacking a recording time nothing is searched.
    std::size_t llamadas = 0;
    Valor fa_todas = fa.profunda();
    for (const char* b : {"/v/b1.mp4", "/v/b2.mp4", "/v/b3.mp4"}) fa_todas.borrar(b);
    const Valor solo = Valor::mapa({{"camara_hora", "cam_a"},
                                    {"camaras", Valor::mapa({{"cam_a", registro("referencia", 0.0, nullptr)},
                                                             {"cam_c", c_fina}})}});
    EXPECT_EQ(relojes::por_sonido(solo, fa_todas,
                                  [&](const std::string&, const std::string&) -> std::optional<Hallazgo> {
                                      ++llamadas;
                                      return Hallazgo{1.0, 20.0, 9, 9};
                                  }),
              solo);
    EXPECT_EQ(llamadas, 0u);
}

// A camera with no recording time never gives the time while another has one, even when neither has sound to align
// on and it shot the most; the user's choice still stands.
TEST(Relojes, CamaraSinHoraNoDaLaHora) {
    const Valor fa = json_leer(R"({
        "/v/a.mp4": {"type": "video", "camera_id": "cam_a", "time_source": "mtime", "recording_start_time_raw": 5000.0,
                     "metadata": {"duration_seconds": 300.0}},
        "/v/b.mp4": {"type": "video", "camera_id": "cam_b", "recording_start_time_raw": 1000.0,
                     "metadata": {"duration_seconds": 60.0}}})");
    const relojes::Huella callada = [](const std::string&) { return sync::Envolvente{}; };
    const relojes::Medir nada = [](const std::string&, double, const std::string&, double, double, double) {
        return relojes::Medida{};
    };
    const relojes::Buscar sin_hallazgo = [](const std::string&, const std::string&) {
        return std::optional<relojes::Hallazgo>();
    };
    const Valor r = relojes::sincronizar_camaras(fa, Valor(), Valor(), Valor(), callada, nada, sync::modulo(), sin_hallazgo);
    EXPECT_EQ(r["camara_hora"], Valor("cam_b")) << herramientas::json_texto(r);
    EXPECT_EQ(r["motivo"], Valor("mas_filmo_con_sonido"));
    EXPECT_NE(r["camaras"]["cam_a"]["metodo"], Valor("referencia"));
    EXPECT_EQ(relojes::sincronizar_camaras(fa, Valor("cam_a"), Valor(), Valor(), callada, nada, sync::modulo(),
                                           sin_hallazgo)["camara_hora"],
              Valor("cam_a"));
}

// The real search on decoded sound: 20 s of a room from its 8.0 s found in the whole 60 s take (and the take in it,
// the other way round), to the millisecond and on a line; another room's sound is found nowhere.
TEST(Relojes, BuscarPorSonido) {
    namespace fx = fixtures;
    const std::string voz = fx::hacer(
        "relojes_buscar_voz.wav",
        {"espeak-ng", "-v", "en", "-s", "160", "-w", "{salida}",
         "Good evening everyone, and thank you all for coming tonight. I have known the groom since we were seven "
         "years old, when we built a boat out of cardboard and sank it in his grandmother's pond. Marriage is a long "
         "road: listen more than you speak, forgive quickly, and keep dancing in the kitchen. To Laura and Michael!"});
    const std::string sala = fx::hacer(
        "relojes_buscar_sala.wav",
        {"ffmpeg", "-v", "error", "-y", "-nostdin", "-i", voz, "-filter_complex",
         "[0:a]aresample=48000,adelay=3000,apad=whole_dur=60[x];anoisesrc=seed=3:color=pink:amplitude=0.004:r=48000:"
         "d=60[n];[x][n]amix=inputs=2:duration=first:normalize=0,atrim=0:60[s]",
         "-map", "[s]", "-ac", "1", "-fflags", "+bitexact", "-flags", "+bitexact", "{salida}"});
    // The far camera: the room 12 dB down with reverb and a noise of its own.
    const std::string lejos = fx::hacer(
        "relojes_buscar_lejos.wav",
        {"ffmpeg", "-v", "error", "-y", "-nostdin", "-i", sala, "-filter_complex",
         "[0:a]atrim=8:28,asetpts=PTS-STARTPTS,volume=0.25,aecho=0.8:0.5:40:0.3,highpass=f=200[x];"
         "anoisesrc=seed=5:color=brown:amplitude=0.02:r=48000:d=20[n];[x][n]amix=inputs=2:duration=first:"
         "normalize=0[s]",
         "-map", "[s]", "-ac", "1", "-fflags", "+bitexact", "-flags", "+bitexact", "{salida}"});
    const std::string otra = fx::hacer(
        "relojes_buscar_otra.wav",
        {"ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i",
         "anoisesrc=seed=11:color=pink:amplitude=0.05:r=48000:d=20", "-ac", "1", "{salida}"});
    const relojes::Buscar buscar = relojes::buscar_por_sonido();
    const auto h = buscar(lejos, sala);
    ASSERT_TRUE(h);
    EXPECT_NEAR(h->pos_s, 8.0, 0.001);
    EXPECT_GE(h->ventanas, 4);
    const auto al_reves = buscar(sala, lejos);
    ASSERT_TRUE(al_reves);
    std::printf("found at %.5f s (%lld of %lld windows), the other way %.5f s\n", h->pos_s,
                static_cast<long long>(h->ventanas), static_cast<long long>(h->de), al_reves->pos_s);
    EXPECT_NEAR(al_reves->pos_s, -8.0, 0.001);
    EXPECT_GE(al_reves->ventanas, 4);
    EXPECT_FALSE(buscar(otra, sala));
    EXPECT_FALSE(buscar("/no/existe.mp4", sala));
}

}  // namespace
