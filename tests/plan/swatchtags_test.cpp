// The colour-label import: reading the coloured clips, adding the new ones to the label file once, what is only
// logged, and the module's own program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "plan/premiere_prueba.h"
#include "plan/swatchtags.h"

namespace fs = std::filesystem;
namespace st = vion::swatchtags;
using prueba::Clip;
using vion::herramientas::json_leer;
using vion::herramientas::json_texto;
using vion::herramientas::Valor;

namespace {

// Fixed epoch from which the tests set file times, so the order of saves does not depend on when
// they run: a plan gets T0 + 1, the label file T0 + 3, and the editor project T0 + 10 unless a
// test passes another time.
constexpr double T0 = 1700000000.0;

// base/Disco/Boda/Vionworks with its analysis; the editor project in Boda/Premiere.
struct Proyecto {
    // `datos` is the folder the import is given; `prproj` lies in a sibling folder, so
    // importar_marcas(datos) has to reach it by itself, while the call with two arguments is
    // handed it.
    fs::path boda, datos, prproj;
    explicit Proyecto(const std::string& etiqueta,
                      const std::string& analisis = R"({"/m/cam1/A001.MP4": {"type": "video"},
                                                         "/m/cam2/B002.mov": {"type": "video"},
                                                         "/m/cam1/Ñu.MP4": {"type": "video"}})") {
        const fs::path base = vion::fixtures::carpeta_temporal("swatchtags." + etiqueta);
        boda = base / "Disco" / "Boda";
        datos = boda / "Vionworks";
        prproj = boda / "Premiere" / "cut.prproj";
        fs::create_directories(datos);
        prueba::escribir(datos / "footage_analysis.json", analisis);
    }
    // The time is set after the write, because writing stamps the file with the present. The
    // default leaves the project newer than a plan written at T0 + 1, which the choice of project
    // depends on.
    void guardar(const std::vector<std::vector<Clip>>& pistas, double t = T0 + 10) const {
        prueba::escribir_gz(prproj, prueba::proyecto(pistas, "Boda"), true);
        prueba::fijar_mtime(prproj, t);
    }
    std::string etiquetas() const { return prueba::leer(datos / "clip_labels.json"); }
};

// Captures standard output around the import so the log can be compared word for word; `log` is
// replaced even when nothing was printed. The capture ends only on a normal return, so a case that
// expects a throw calls st::importar_marcas directly.
int importar(const Proyecto& p, std::string* log = nullptr) {
    ::testing::internal::CaptureStdout();
    const int n = st::importar_marcas(p.datos);
    const std::string salida = ::testing::internal::GetCapturedStdout();
    if (log) *log = salida;
    return n;
}

}  // namespace

TEST(Swatchtags, EjemploA001) {
    const Proyecto p("a001");
    // One stored entry has order 7 and the other has none. The new label gets 8, one past the
    // highest order present, and an entry without an order stays without one.
    prueba::escribir(p.datos / "clip_labels.json",
                     R"({"source": "revisión a mano", "labels": [)"
                     R"({"order": 7, "video_file": "/m/cam2/B002.mov", "start": 1.0, "end": 2.0, "label": "good", )"
                     R"("ronda": "1"},)"
                     R"({"video_file": "/m/cam1/A001.MP4", "start": 30, "end": 31, "ronda": "2"}]})");
    p.guardar({{{"A001 [cam_1]", 12.5, 15.25, 9}}});
    const auto marcas = st::leer_marcas(p.prproj);
    ASSERT_EQ(marcas.size(), 1u);
    EXPECT_EQ(marcas[0], (st::Marca{"A001 [cam_1]", 9, 12.5, 15.25}));

    std::string log;
    EXPECT_EQ(importar(p, &log), 1);
    EXPECT_EQ(log, "  [Marcas] 1 marca(s) de color nuevas → clip_labels.json (3 en total)\n");
    // The whole text is compared because a rewrite must keep what was there: the source, the key
    // order, and 30 as an integer beside 1.0 as a real. Colour 9 becomes the label "bad", and the
    // file ends at the brace with no newline.
    EXPECT_EQ(p.etiquetas(),
              "{\n  \"source\": \"revisión a mano\",\n  \"labels\": [\n    {\n      \"order\": 7,\n"
              "      \"video_file\": \"/m/cam2/B002.mov\",\n      \"start\": 1.0,\n      \"end\": 2.0,\n"
              "      \"label\": \"good\",\n      \"ronda\": \"1\"\n    },\n    {\n"
              "      \"video_file\": \"/m/cam1/A001.MP4\",\n      \"start\": 30,\n      \"end\": 31,\n"
              "      \"ronda\": \"2\"\n    },\n    {\n      \"order\": 8,\n"
              "      \"video_file\": \"/m/cam1/A001.MP4\",\n      \"start\": 12.5,\n      \"end\": 15.25,\n"
              "      \"label\": \"bad\",\n      \"ronda\": \"color\",\n"
              "      \"note\": \"marca de color 9 en el timeline de Premiere\"\n    }\n  ]\n}");

    // A second run adds nothing and leaves the file as it was, to the byte and the time.
    const std::string antes = p.etiquetas();
    // An old time is set on purpose: a second run that wrote the same bytes again would pass the
    // text comparison, but would move the time away from T0 + 3.
    prueba::fijar_mtime(p.datos / "clip_labels.json", T0 + 3);
    EXPECT_EQ(importar(p, &log), 0);
    EXPECT_EQ(log, "");
    EXPECT_EQ(p.etiquetas(), antes);
    struct stat s;
    ASSERT_EQ(::stat((p.datos / "clip_labels.json").c_str(), &s), 0);
    EXPECT_EQ(s.st_mtim.tv_sec, static_cast<time_t>(T0 + 3));
}

TEST(Swatchtags, IndicesYRegistro) {
    const Proyecto p("indices");
    // Ten clips, five of them read as marks. Index 1, index 15, a label text with no number, a
    // text with another prefix and a clip with no colour give none; the text " +1_4 " after the
    // right prefix is read as 14.
    p.guardar({{{"A001 [cam_1]", 1, 2, 0},
                {"A001 [cam_1]", 3, 4, 5},
                {"A001 [cam_1]", 5, 6, 1},
                {"A001 [cam_1]", 7, 8, 15},
                {"A001 [cam_1]", 9, 10, -1, "BE.Prefs.LabelColors.x"},
                {"A001 [cam_1]", 11, 12, -1, "Otro.Prefijo.9"},
                {"A001 [cam_1]", 13, 14, -1, "BE.Prefs.LabelColors. +1_4 "},
                {"ñu [cam_1]", 15.005, 16.994, 11},
                {"Z999 [cam_3]", 1, 2, 9},
                {"A001 [cam_1]", 20, 21}}});
    const auto marcas = st::leer_marcas(p.prproj);
    std::string indices;
    for (const auto& m : marcas) indices += std::to_string(m.indice) + " ";
    EXPECT_EQ(indices, "0 5 14 11 9 ");
    std::string log;
    // Of the five marks, 14 and 11 become labels, 0 and 5 are only logged, and the 9 on Z999
    // [cam_3] is neither, since the analysis has no such clip.
    EXPECT_EQ(importar(p, &log), 2);
    EXPECT_EQ(log,
              "  [Marcas] A001 [cam_1] 1.00-2.00: fusionar (instrucción de armado, no va al examen)\n"
              "  [Marcas] color 5 en A001 [cam_1] — no sé qué significa, preguntale al usuario\n"
              "  [Marcas] 2 marca(s) de color nuevas → clip_labels.json (2 en total)\n");
    const Valor doc = json_leer(p.etiquetas());
    EXPECT_EQ(json_texto(doc["source"]), "\"marcas de color en Premiere\"");
    EXPECT_EQ(json_texto(doc["labels"][0]["label"]), "\"too_short\"");
    // The clip is called "ñu" and the analysed file "Ñu.MP4", so the match ignores case beyond
    // ASCII too. The times keep their three decimals. The escape comes from json_texto's default
    // options, not from the label file.
    EXPECT_EQ(json_texto(doc["labels"][1]),
              "{\"order\": 2, \"video_file\": \"/m/cam1/\\u00d1u.MP4\", \"start\": 15.005, \"end\": 16.994, "
              "\"label\": \"trim_edges\", \"ronda\": \"color\", "
              "\"note\": \"marca de color 11 en el timeline de Premiere\"}");
    // Non-ASCII is written as itself.
    EXPECT_NE(p.etiquetas().find("\"/m/cam1/Ñu.MP4\""), std::string::npos);
}

TEST(Swatchtags, MismoTramoAlDecimo) {
    const Proyecto p("decimo");
    // The stored entry lies in /otra, not in /m/cam1, and still counts as the same stretch as the
    // clip at 12.54: the comparison goes by file name, start and end, not by folder.
    prueba::escribir(p.datos / "clip_labels.json",
                     R"({"source": "x", "labels": [{"order": 3, "video_file": "/otra/A001.MP4", "start": 12.46, )"
                     R"("end": 15.25}]})");
    // 12.54 rounds to 12.5 like the stored 12.46; 12.44 does not. The same stretch coloured twice is added twice.
    p.guardar({{{"A001 [cam_1]", 12.54, 15.25, 9},
                {"A001 [cam_1]", 12.44, 15.25, 9},
                {"B002 [cam_2]", 1, 2, 14},
                {"B002 [cam_2]", 1, 2, 14}}});
    EXPECT_EQ(importar(p), 3);
    const Valor doc = json_leer(p.etiquetas());
    std::string tramos;
    for (const Valor& e : doc["labels"].elementos())
        tramos += json_texto(e["order"]) + ":" + e["video_file"].como_texto() + "@" + json_texto(e["start"]) + " ";
    EXPECT_EQ(tramos, "3:/otra/A001.MP4@12.46 4:/m/cam1/A001.MP4@12.44 5:/m/cam2/B002.mov@1.0 6:/m/cam2/B002.mov@1.0 ");
    // After the first run both B002 clips find their stretch in the file, so the repeated one is
    // added once per clip in that run and not again later.
    EXPECT_EQ(importar(p), 0);
}

TEST(Swatchtags, MismoNombreEnDosCamaras) {
    const Proyecto p("dos_camaras", R"({"/m/cam1/A001.MP4": {}, "/m/cam2/A001.MP4": {}, "/m/cam3/a001.mov": {}})");
    p.guardar({{{"A001 [cam_1]", 1, 2, 9}, {"a001.mp4", 3, 4, 9}}});
    EXPECT_EQ(importar(p), 2);
    const Valor doc = json_leer(p.etiquetas());
    // "a001" is the stem of all three: the last one wins; the full name "a001.mp4" only of the first two.
    EXPECT_EQ(doc["labels"][0]["video_file"].como_texto(), "/m/cam3/a001.mov");
    EXPECT_EQ(doc["labels"][1]["video_file"].como_texto(), "/m/cam2/A001.MP4");
}

TEST(Swatchtags, SinNadaQueImportar) {
    {
        // A plan written after the last save: no project is chosen.
        const Proyecto p("plan_nuevo");
        // The project is saved at T0 and the plan at T0 + 1. With the project older than the plan
        // the import takes nothing and does not even create the label file.
        p.guardar({{{"A001 [cam_1]", 1, 2, 9}}}, T0);
        prueba::escribir(p.datos / "edit_plan.json", "{}");
        prueba::fijar_mtime(p.datos / "edit_plan.json", T0 + 1);
        EXPECT_EQ(importar(p), 0);
        EXPECT_FALSE(fs::exists(p.datos / "clip_labels.json"));
        // Given by hand, it is read whatever its time.
        EXPECT_EQ(st::importar_marcas(p.datos, p.prproj), 1);
    }
    {
        const Proyecto p("sin_analisis");
        fs::remove(p.datos / "footage_analysis.json");
        p.guardar({{{"A001 [cam_1]", 1, 2, 9}}});
        EXPECT_EQ(importar(p), 0);
        EXPECT_FALSE(fs::exists(p.datos / "clip_labels.json"));
    }
    {
        // A broken label file is left as it is and the failure reaches the caller.
        const Proyecto p("etiquetas_rotas");
        p.guardar({{{"A001 [cam_1]", 1, 2, 9}}});
        // Three ways to be unusable: no `labels` key, an entry without its video file, and JSON
        // cut short. Each must throw before anything is written, so the text on disk is compared
        // after the throw.
        for (const char* roto : {R"({"source": "x"})", R"({"labels": [{"start": 1, "end": 2}]})", "{\"labels\": ["}) {
            prueba::escribir(p.datos / "clip_labels.json", roto);
            EXPECT_ANY_THROW(st::importar_marcas(p.datos)) << roto;
            EXPECT_EQ(p.etiquetas(), roto);
        }
    }
}

TEST(Swatchtags, Programa) {
    const std::string prog = std::string(VION_BUILD_DIR) + "/swatchtags";
    const Proyecto p("programa");
    p.guardar({{{"A001 [cam_1]", 1, 2, 9}, {"A001 [cam_1]", 3, 4, 0}}});
    // With no arguments the program does nothing, prints nothing on either stream and still ends
    // with 0.
    auto r = vion::plataforma::ejecutar({prog}, 30.0);
    EXPECT_EQ(r.codigo, 0);
    EXPECT_EQ(r.salida + r.errores, "");
    r = vion::plataforma::ejecutar({prog, p.datos.string()}, 30.0);
    EXPECT_EQ(r.codigo, 0) << r.errores;
    EXPECT_EQ(r.salida,
              "  [Marcas] A001 [cam_1] 3.00-4.00: fusionar (instrucción de armado, no va al examen)\n"
              "  [Marcas] 1 marca(s) de color nuevas → clip_labels.json (1 en total)\n");
    // With the project file named, and a second project folder.
    const Proyecto q("programa_otro");
    // The project named by hand belongs to `p`, but the labels go to the data folder given first,
    // so `q` receives the one label. The clip with colour 0 is again only logged.
    r = vion::plataforma::ejecutar({prog, q.datos.string(), p.prproj.string()}, 30.0);
    EXPECT_EQ(r.codigo, 0) << r.errores;
    EXPECT_EQ(json_leer(q.etiquetas())["labels"].tamano(), 1u);
    r = vion::plataforma::ejecutar({prog, q.datos.string(), (q.datos / "no_existe.prproj").string()}, 30.0);
    EXPECT_EQ(r.codigo, 1);
    // rfind with position 0 matches at the start alone, so this asks for the error text to begin
    // with the prefix, not merely to contain it.
    EXPECT_EQ(r.errores.rfind("ERROR: ", 0), 0u) << r.errores;
}
