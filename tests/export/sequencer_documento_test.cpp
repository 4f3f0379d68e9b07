// Whole Premiere project documents: every one is written by build_xml, then checked from outside (xmllint, the DTD
// kept beside the tests, and a reader on pugixml) before its content is looked at.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "audio/soundbench.h"
#include "core/plataforma.h"
#include "core/proyecto.h"
#include "export/revisor_xmeml.h"
#include "export/sequencer/interno.h"
#include "export/sequencer_prueba.h"
#include "fixtures/fixtures.h"
#include "plan/cutlist.h"

namespace {

namespace fs = std::filesystem;
namespace sq = vion::sequencer;
using vion::herramientas::Valor;
using vion::prueba::J;

// Fixed label names in every test: the mailbox holds no labels file.
const bool sin_buzon = [] {
    ::setenv("VION_CONECTOR_DIR", "/nonexistent/corvelle-conector", 1);
    return true;
}();

std::string leer(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::size_t veces(const std::string& s, const std::string& sub) {
    std::size_t n = 0;
    for (std::size_t p = s.find(sub); p != std::string::npos; p = s.find(sub, p + 1)) ++n;
    return n;
}

Valor clip(const std::string& vf, double start, double end, std::initializer_list<std::pair<std::string, Valor>> mas = {}) {
    Valor c = Valor::mapa({{"video_file", vf}, {"start", start}, {"end", end}});
    for (const auto& [k, v] : mas) c.poner(k, v);
    return c;
}

// [frames, fps] for each file.
Valor info(std::initializer_list<std::tuple<std::string, std::int64_t, double>> archivos) {
    Valor m = Valor::mapa();
    for (const auto& [vf, n, fps] : archivos) m.poner(vf, Valor::lista({n, fps}));
    return m;
}

struct Item {
    std::string pista;  // "video1", "audio2"...
    std::int64_t in = 0, out = 0, start = 0, end = 0;
    bool activo = true;
};

// What a document holds: its text, and each sequence's items by id.
struct Leido {
    std::string texto;
    pugi::xml_document doc;
    std::map<std::string, std::map<std::string, Item>> secuencias;  // name -> id -> item
    std::map<std::string, std::vector<std::string>> orden;          // "name/video1" -> ids in track order

    explicit Leido(const fs::path& p) : texto(leer(p)) {
        doc.load_string(texto.c_str());
        for (const auto& xs : doc.select_nodes("//sequence")) {
            const pugi::xml_node s = xs.node();
            const std::string nombre = s.child("name").text().get();
            for (const char* tipo : {"video", "audio"}) {
                int n = 0;
                for (pugi::xml_node t : s.child("media").child(tipo).children("track")) {
                    const std::string pista = tipo + std::to_string(++n);
                    for (pugi::xml_node it : t.children("clipitem")) {
                        const std::string id = it.attribute("id").value();
                        secuencias[nombre][id] = {pista, it.child("in").text().as_llong(),
                                                  it.child("out").text().as_llong(),
                                                  it.child("start").text().as_llong(),
                                                  it.child("end").text().as_llong(),
                                                  std::string(it.child("enabled").text().get()) != "FALSE"};
                        orden[nombre + "/" + pista].push_back(id);
                    }
                }
            }
        }
    }
    const Item& item(const std::string& sec, const std::string& id) const { return secuencias.at(sec).at(id); }
    std::string duracion(const std::string& sec) const {
        return doc.select_node(("//sequence[name='" + sec + "']/duration").c_str()).node().text().get();
    }
    // The names of the bins, in document order.
    std::vector<std::string> bins() const {
        std::vector<std::string> r;
        for (const auto& x : doc.select_nodes("//bin/name")) r.push_back(x.node().text().get());
        return r;
    }
};

void es(const Item& it, const char* pista, std::int64_t in, std::int64_t out, std::int64_t start, std::int64_t end) {
    EXPECT_EQ(it.pista, pista);
    EXPECT_EQ(it.in, in);
    EXPECT_EQ(it.out, out);
    EXPECT_EQ(it.start, start);
    EXPECT_EQ(it.end, end);
}

class Documento : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = vion::fixtures::carpeta_temporal(std::string("sequencer.documento.") + info->name());
        salida = dir / "timeline.xml";
    }
    // Builds, checks the file from outside, and reads it back.
    std::unique_ptr<Leido> construir(const Valor& cut, const sq::OpcionesXml& o, vion::prueba::ReglasXmeml r = {}) {
        testing::internal::CaptureStdout();
        nombres = sq::build_xml(cut, salida, o);
        dicho = testing::internal::GetCapturedStdout();
        for (const std::string& f : vion::prueba::fallas_del_documento(salida, r)) ADD_FAILURE() << f;
        return std::make_unique<Leido>(salida);
    }
    // The document against the golden copy kept with the tests.
    void dorado(const std::string& nombre) {
        const fs::path g = fs::path(VION_SOURCE_DIR) / "tests" / "export" / "dorados" / nombre;
        EXPECT_EQ(leer(salida), leer(g)) << "golden copy " << g;
    }
    fs::path dir, salida;
    std::vector<std::string> nombres;
    std::string dicho;
};

// Two angles of one speech block and a regular shot: all V1 shots are placed first, the speech sounds from the
// angle its V1 shot names, the rest of the block is filled with camera audio, and A1 ends in time order.
TEST_F(Documento, AngulosApilados) {
    const std::string A = "/media/ana/CAM_A/C0001.MP4", B = "/media/ana/CAM_B/C0001.MP4",
                      C = "/media/ana/CAM_C/C0002.MP4";
    const Valor cut = Valor::lista({
        clip(B, 1, 3, {{"track", 1}, {"stack_ref", A}, {"timeline_start_delta_s", 0.4}, {"is_speech", true},
                       {"camera_id", "cam_b"}}),
        clip(A, 2, 6, {{"is_speech", true}, {"audio_de", B}, {"block_span_s", 5.0}, {"camera_id", "cam_a"}}),
        clip(C, 0, 2, {{"camera_id", "cam_c"}}),
    });
    sq::OpcionesXml o;
    o.info_archivos = info({{A, 250, 25.0}, {B, 250, 25.0}, {C, 250, 25.0}});
    o.nombres_camaras = std::map<std::string, std::string>{{"cam_a", "Escenario"}};
    const auto l = construir(cut, o);
    const std::string sel = "Seleccionados 01";
    // V1 first: A, then C at the block's last frame (A's end: the stated 5 s span is not what the block holds),
    // then the angle on V2 against A's block.
    es(l->item(sel, "seq-v1"), "video1", 50, 150, 0, 100);
    es(l->item(sel, "seq-v2"), "video1", 0, 50, 100, 150);
    es(l->item(sel, "seq-v3"), "video2", 25, 75, 10, 60);
    EXPECT_EQ(l->duracion(sel), "150");
    // The speech sounds from B; the rest of A's span gets A's own sound; A1 is sorted by start.
    EXPECT_EQ(l->orden.at(sel + "/audio1"), (std::vector<std::string>{"seq-a3", "seq-a1", "seq-a2"}));
    es(l->item(sel, "seq-a3"), "audio1", 25, 75, 10, 60);
    es(l->item(sel, "seq-a1"), "audio1", 110, 150, 60, 100);
    EXPECT_EQ(veces(l->texto, "<label2>Yellow</label2>"), 4u);   // both speech shots, their audio
    EXPECT_EQ(veces(l->texto, "<label2>Magenta</label2>"), 3u);  // C: master clip, video, audio
    // One sub-bin per camera, in camera order, named by the user where he named it.
    EXPECT_EQ(l->bins(), (std::vector<std::string>{"Videos", "Escenario", "cam_b", "cam_c", "Secuencias"}));
    EXPECT_EQ(nombres, (std::vector<std::string>{sel}));
    EXPECT_NE(dicho.find("  [XML] 3 clips → " + salida.string() + "\n"), std::string::npos) << dicho;
    EXPECT_NE(dicho.find("  [XML] videos: 3 fuentes  |  rechazados: 0  |  sin usar: 0  |  secuencia: " + sel + "\n"),
              std::string::npos);
    EXPECT_NE(dicho.find("  [XML] Import en Premiere: File > Import > timeline.xml\n"), std::string::npos);
    dorado("angulos.xml");
}

// Stacked speech blocks with the span and deltas the stacker writes (each rounded to 3 decimals apart): the
// next V1 shot starts at the block's last frame, head or angle, so on no track do two items overlap and the
// picture has no hole; the angle's sound is A1's, as the speech's chosen angle.
TEST_F(Documento, BloquesEnCuadrosEnteros) {
    const std::string A = "/m/A.MP4", B = "/m/B.MP4", C = "/m/C.MP4";
    struct Caso {
        double inicio, fin;                 // the head shot, lead 0
        double delta, a_inicio, a_fin;      // the angle
    };
    const Caso casos[] = {
        {20.0, 24.024, 0.024, 20.0, 24.024},  // span 4.048 s is 101 frames, the angle ends at 102
        {20.0, 24.0, 0.018, 0.0, 4.004},      // both end at frame 100, the span's 4.022 s rounds to 101
        {5.0, 9.0, 1.5, 3.0, 6.0},            // the head ends the block
        {5.0, 6.0, 0.3, 0.0, 3.018},          // the angle ends it, past the head
        {1.01, 4.03, 0.511, 2.0, 4.98},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::to_string(c.delta) + " " + std::to_string(c.a_fin));
        const double span = vion::herramientas::redondear(std::max(c.fin - c.inicio, c.delta + c.a_fin - c.a_inicio), 3);
        const Valor cut = Valor::lista({
            clip(A, c.inicio, c.fin, {{"is_speech", true}, {"audio_de", B}, {"block_span_s", span},
                                      {"block_lead_s", 0.0}}),
            clip(B, c.a_inicio, c.a_fin, {{"track", 1}, {"stack_ref", A},
                                          {"timeline_start_delta_s", vion::herramientas::redondear(c.delta, 3)},
                                          {"is_speech", true}}),
            clip(C, 0, 2),
        });
        sq::OpcionesXml o;
        o.info_archivos = info({{A, 2500, 25.0}, {B, 2500, 25.0}, {C, 2500, 25.0}});
        const auto l = construir(cut, o);
        const std::string sel = "Seleccionados 01";
        std::map<std::string, std::vector<const Item*>> pistas;
        std::int64_t fin_bloque = 0;
        for (const auto& [id, it] : l->secuencias.at(sel)) {
            pistas[it.pista].push_back(&it);
            if (id != "seq-v2" && id.rfind("seq-v", 0) == 0) fin_bloque = std::max(fin_bloque, it.end);
        }
        for (auto& [pista, items] : pistas) {
            std::sort(items.begin(), items.end(), [](const Item* a, const Item* b) { return a->start < b->start; });
            for (std::size_t k = 1; k < items.size(); ++k)
                EXPECT_LE(items[k - 1]->end, items[k]->start) << pista << " at " << items[k]->start;
        }
        // C, the shot after the block (V1 shots are numbered first).
        EXPECT_EQ(l->item(sel, "seq-v2").start, fin_bloque);
        EXPECT_EQ(l->item(sel, "seq-v2").pista, "video1");
    }
}

// Plan times the writer must not trust: a start before the file is clamped to it, unreadable times and a shot
// past its file's end are skipped with a line, and the count of clips says what was written.
TEST_F(Documento, TiemposDelPlanQueNoSeCreen) {
    const std::string A = "/m/A.MP4";
    const double nan = std::nan("");
    const Valor cut = Valor::lista({clip(A, -1.0, 2.0), clip(A, nan, 3.0), clip(A, 4.0, nan), clip(A, 12.0, 14.0),
                                    clip(A, 5.0, 6.0)});
    sq::OpcionesXml o;
    o.info_archivos = info({{A, 250, 25.0}});  // 10 s
    const auto l = construir(cut, o);
    const std::string sel = "Seleccionados 01";
    ASSERT_EQ(l->orden.at(sel + "/video1").size(), 2u);
    es(l->item(sel, "seq-v1"), "video1", 0, 50, 0, 50);
    es(l->item(sel, "seq-v2"), "video1", 125, 150, 50, 75);
    EXPECT_EQ(l->texto.find(">nan<"), std::string::npos);
    for (const auto& [id, it] : l->secuencias.at(sel)) EXPECT_GE(it.in, 0) << id;
    EXPECT_NE(dicho.find("  [XML] Clip clamped to the start of its file: A @ -1.00-2.00\n"), std::string::npos) << dicho;
    EXPECT_NE(dicho.find("  [XML] Skipped clip without readable times: A\n"), std::string::npos) << dicho;
    EXPECT_NE(dicho.find("  [XML] Skipped zero-duration clip: A @ 12.00-14.00\n"), std::string::npos) << dicho;
    EXPECT_NE(dicho.find("  [XML] 2 clips → "), std::string::npos) << dicho;
}

// A still is as long as the plan asks: its file takes the sequence's rate and a length covering its longest use,
// so a 4 s photo stays 4 s and what follows it keeps its place; a still casts no vote for the rate.
TEST_F(Documento, FotoDeCuatroSegundos) {
    // A real JPEG made as a camera's would be: probed, it reads as one frame at 25 fps.
    const std::string A = "/m/A.MP4", F = (dir / "foto.jpg").string();
    std::filesystem::copy_file(vion::fixtures::ruta("foto.jpg"), F);
    // The first row as the plan writes a photo's (no is_photo, no rate, no frame count), the second marked.
    const Valor cut = Valor::lista({clip(A, 0, 2), clip(F, 0, 4, {{"fps", Valor()}, {"frame_count", Valor()}}),
                                    clip(A, 3, 5), clip(F, 0, 3, {{"is_photo", true}})});
    sq::OpcionesXml o;
    o.info_archivos = info({{A, 750, 30.0}});
    const auto l = construir(cut, o);
    const std::string sel = "Seleccionados 01";
    EXPECT_EQ(l->doc.select_node("//sequence/rate/timebase").node().text().get(), std::string("30"));
    es(l->item(sel, "seq-v2"), "video1", 0, 120, 60, 180);
    es(l->item(sel, "seq-v3"), "video1", 90, 150, 180, 240);
    es(l->item(sel, "seq-v4"), "video1", 0, 90, 240, 330);
    EXPECT_EQ(l->doc.select_node("//file[name='foto.jpg']/duration").node().text().get(), std::string("120"));
}

// The rate of the sequence: the most common among the videos; a tie goes to the rate with the most time in the
// cut, then to the higher rate.
TEST_F(Documento, FrecuenciaEnEmpate) {
    struct Caso {
        std::vector<std::tuple<double, double>> fuentes;  // rate, seconds in the cut
        const char* timebase;
        const char* ntsc;
    };
    const Caso casos[] = {
        {{{10.0, 2.0}, {15.0, 3.0}, {23.976, 5.0}}, "24", "TRUE"},
        {{{10.0, 6.0}, {15.0, 3.0}, {23.976, 5.0}}, "10", "FALSE"},
        {{{25.0, 2.0}, {30.0, 2.0}}, "30", "FALSE"},
        {{{30.0, 1.0}, {25.0, 1.0}, {25.0, 1.0}}, "25", "FALSE"},
    };
    for (const Caso& c : casos) {
        Valor cut = Valor::lista();
        Valor archivos = Valor::mapa();
        int k = 0;
        for (const auto& [fps, seg] : c.fuentes) {
            const std::string vf = "/m/V" + std::to_string(k++) + ".MP4";
            cut.agregar(clip(vf, 0, seg));
            archivos.poner(vf, Valor::lista({static_cast<std::int64_t>(fps * 20), fps}));
        }
        sq::OpcionesXml o;
        o.info_archivos = archivos;
        const auto l = construir(cut, o);
        SCOPED_TRACE(c.timebase);
        EXPECT_EQ(l->doc.select_node("//sequence/rate/timebase").node().text().get(), std::string(c.timebase));
        EXPECT_EQ(l->doc.select_node("//sequence/rate/ntsc").node().text().get(), std::string(c.ntsc));
    }
}

// A speech shot whose camera sound a microphone replaces: the chosen piece and its follower sound, the other
// microphone lies beside them switched off, the gap between the pieces gets camera sound, and the bins list every
// file once.
TEST_F(Documento, MicrofonoConAlternativaYSeguidor) {
    const std::string A = "/media/ana/CAM_A/C0001.MP4";
    const std::string mic = vion::prueba::wav_silencio(dir / "lav.wav", 20);
    const std::string sigue = vion::prueba::wav_silencio(dir / "lav_2.wav", 20);
    const std::string otro = vion::prueba::wav_silencio(dir / "zoom.wav", 20);
    const std::string libre = vion::prueba::wav_silencio(dir / "sobra.wav", 5);
    Valor pieza = Valor::mapa({{"archivo", mic}, {"inicio_en_archivo", 2.0}, {"desde", 0.0}, {"duracion", 4.0},
                               {"pista", "Lav"}, {"ajuste_camara_db", -6.0}});
    pieza.poner("siguen", Valor::lista({Valor::mapa(
                              {{"archivo", sigue}, {"inicio_en_archivo", 0.0}, {"desde", 6.0}, {"duracion", 4.0}, {"pista", "Lav"}})}));
    pieza.poner("otras", Valor::lista({Valor::mapa({{"archivo", otro}, {"inicio_en_archivo", 2.0}, {"pista", "Zoom"}})}));
    Valor fichas = Valor::mapa();
    fichas.poner(mic, J(R"({"duracion_s": 20.0, "soundbites": [{"inicio": 1, "fin": 3, "que": "risa"}]})"));
    fichas.poner(libre, Valor::mapa({{"duracion_s", 5.0}, {"audio_corregido", (dir / "sobra_corregido.wav").string()}}));

    sq::OpcionesXml o;
    o.info_archivos = info({{A, 250, 25.0}});
    o.reemplazos = std::map<std::int64_t, Valor>{{0, pieza}};
    o.soundbench = fichas;
    const auto l = construir(Valor::lista({clip(A, 0, 10, {{"is_speech", true}, {"camera_id", "cam_a"}})}), o);
    const std::string sel = "Seleccionados 01";
    EXPECT_EQ(l->orden.at(sel + "/audio2"), (std::vector<std::string>{"soundbench-1", "soundbench-2"}));
    EXPECT_EQ(l->orden.at(sel + "/audio3"), (std::vector<std::string>{"soundbench-3"}));
    es(l->item(sel, "soundbench-1"), "audio2", 50, 150, 0, 100);
    es(l->item(sel, "soundbench-2"), "audio2", 0, 100, 150, 250);
    EXPECT_TRUE(l->item(sel, "soundbench-1").activo);
    EXPECT_FALSE(l->item(sel, "soundbench-3").activo);
    // Camera sound only in the gap between the pieces, at the microphone's level.
    EXPECT_EQ(l->orden.at(sel + "/audio1"), (std::vector<std::string>{"seq-a1-c0"}));
    es(l->item(sel, "seq-a1-c0"), "audio1", 100, 150, 100, 150);
    EXPECT_NE(l->texto.find("<value>0.5012</value>"), std::string::npos);
    EXPECT_NE(dicho.find("  [XML] Audio de micrófonos en 1 plano(s) de discurso — el audio de cámara de esos planos "
                         "queda apagado\n"),
              std::string::npos);
    // The played files in "usados", the one laid only switched off beside them apart, the unplayed recording
    // (never its copy) in "sin usar", each one master clip.
    EXPECT_EQ(l->bins(), (std::vector<std::string>{"Videos", "Audio de micrófonos", "usados (2)",
                                                   "apagados en el corte (1)", "sin usar (1)", "Secuencias"}));
    for (const char* id : {"audio-1", "audio-2", "audio-3", "audio-4"})
        EXPECT_EQ(l->doc.select_nodes(("//clip//file[@id='" + std::string(id) + "'][pathurl]").c_str()).size(), 1u)
            << id;
    EXPECT_EQ(l->doc.select_node("//file[@id='audio-4']/name").node().text().get(), std::string("sobra.wav"));
    EXPECT_EQ(veces(l->texto, "sobra_corregido"), 0u);
    // The Soundbites sequence plays the recording's moment, and is not listed.
    es(l->item("Soundbites 01 (1 momento)", "sb-1"), "audio1", 25, 75, 0, 50);
    EXPECT_EQ(nombres, (std::vector<std::string>{sel}));
}

// A recorder piece that only a stacked angle carries (a file the user linked to that angle) plays beside the angle's
// picture; when the shot it is stacked on plays a recorder itself, the angle's is not laid a second time.
TEST_F(Documento, MicrofonoDeUnAnguloApilado) {
    const std::string A = "/media/ana/CAM_A/C0001.MP4", B = "/media/ana/CAM_B/C0001.MP4";
    const std::string mic = vion::prueba::wav_silencio(dir / "zoom2.wav", 20);
    const Valor pieza = Valor::mapa({{"archivo", mic}, {"inicio_en_archivo", 5.0}, {"desde", 0.0}, {"pista", "Zoom"}});
    for (const bool principal_con_micro : {false, true}) {
        Valor principal = clip(A, 2, 6, {{"is_speech", true}, {"camera_id", "cam_a"}});
        if (principal_con_micro)
            principal.poner("soundbench", Valor::mapa({{"archivo", mic}, {"inicio_en_archivo", 1.0}, {"desde", 0.0},
                                                       {"pista", "Zoom"}}));
        const Valor cut = Valor::lista({principal, clip(B, 1, 3, {{"track", 1}, {"stack_ref", A},
                                                                  {"timeline_start_delta_s", 0.4}, {"is_speech", true},
                                                                  {"camera_id", "cam_b"}, {"soundbench", pieza}})});
        sq::OpcionesXml o;
        o.info_archivos = info({{A, 250, 25.0}, {B, 250, 25.0}});
        o.soundbench = Valor::mapa();
        const auto l = construir(cut, o);
        const std::string sel = "Seleccionados 01";
        ASSERT_EQ(l->orden.at(sel + "/audio2"), (std::vector<std::string>{"soundbench-1"})) << principal_con_micro;
        if (principal_con_micro)
            es(l->item(sel, "soundbench-1"), "audio2", 25, 125, 0, 100);  // the main shot's, over its frames
        else
            es(l->item(sel, "soundbench-1"), "audio2", 125, 175, 10, 60);  // the angle's, under its frames
        EXPECT_TRUE(l->item(sel, "soundbench-1").activo);
    }
}

// What each video item of a sequence is linked to, by id (itself left out), in the order its links name them.
std::map<std::string, std::vector<std::string>> enlaces_de_video(const Leido& l, const std::string& sec) {
    std::map<std::string, std::vector<std::string>> r;
    const auto s = l.doc.select_node(("//sequence[name='" + sec + "']").c_str()).node();
    for (const auto& x : s.select_nodes("media/video/track/clipitem")) {
        const std::string id = x.node().attribute("id").value();
        auto& lista = r[id];
        for (pugi::xml_node e : x.node().children("link"))
            if (const std::string ref = e.child("linkclipref").text().get(); ref != id) lista.push_back(ref);
    }
    return r;
}

// Every plane's picture is linked to each sound item laid for it, whatever frames that holds: the parts of a split
// recorder, the alternative lying switched off beside them, the camera sound where the microphone leaves a gap; an
// angle and a regular shot to their own camera sound. The reader checks that each link names the item where it lies
// and that every item of a group names the same group.
TEST_F(Documento, CadaPlanoEnlazaSuSonido) {
    const std::string A = "/media/ana/CAM_A/C0001.MP4", B = "/media/ana/CAM_B/C0001.MP4",
                      C = "/media/ana/CAM_C/C0002.MP4";
    // The lavalier's recorder takes a second microphone on its other input: each of its pieces plays from both
    // source tracks, and both are in the plane's group.
    const std::string mic = (dir / "lav.wav").string(), sigue = (dir / "lav_2.wav").string();
    for (const std::string& f : {mic, sigue})
        vion::prueba::escribir_wav(f, {vion::prueba::fmt_simple(1, 2, 1000, 16), vion::prueba::data(20 * 1000 * 4)});
    const std::string otro = vion::prueba::wav_silencio(dir / "zoom.wav", 20);
    // A's lavalier in two files, 0-4 s and 6-7.5 s of the shot, the camera around them; the room recorder lies
    // beside them over the whole shot and on over the angle that outlasts it, where the angle's own sound plays.
    Valor pieza = Valor::mapa({{"archivo", mic}, {"inicio_en_archivo", 3.0}, {"desde", 0.0}, {"duracion", 4.0},
                               {"pista", "Lav"}});
    pieza.poner("siguen", Valor::lista({Valor::mapa({{"archivo", sigue}, {"inicio_en_archivo", 0.0}, {"desde", 6.0},
                                                     {"duracion", 1.5}, {"pista", "Lav"}})}));
    pieza.poner("otras", Valor::lista({Valor::mapa({{"archivo", otro}, {"inicio_en_archivo", 3.0}, {"pista", "Zoom"}})}));
    const Valor cut = Valor::lista({
        clip(A, 2, 10, {{"is_speech", true}, {"camera_id", "cam_a"}, {"block_span_s", 10.0}, {"soundbench", pieza}}),
        clip(B, 1, 5, {{"track", 1}, {"stack_ref", A}, {"timeline_start_delta_s", 6.0}, {"is_speech", true},
                       {"camera_id", "cam_b"}}),
        clip(C, 0, 2, {{"camera_id", "cam_c"}}),
    });
    sq::OpcionesXml o;
    o.info_archivos = info({{A, 250, 25.0}, {B, 250, 25.0}, {C, 250, 25.0}});
    o.soundbench = Valor::mapa();
    const auto l = construir(cut, o);
    const std::string sel = "Seleccionados 01";
    es(l->item(sel, "soundbench-3"), "audio3", 75, 325, 0, 250);  // past A's 200 frames, over the angle
    const auto v = enlaces_de_video(*l, sel);
    EXPECT_EQ(v, (std::map<std::string, std::vector<std::string>>{
                     {"seq-v1", {"soundbench-1", "soundbench-2", "soundbench-3", "seq-a1-c0", "seq-a1-c1",
                                 "soundbench-1-canal2", "soundbench-2-canal2"}},
                     {"seq-v2", {"seq-a2"}},
                     {"seq-v3", {"seq-a3"}}}));
    es(l->item(sel, "seq-a3"), "audio1", 75, 125, 200, 250);
}

// How long each recorder plays in the cut, as the reports count it (en_el_corte), is what the exported items lay: a
// shot heading a speech block runs its first piece back over the block's lead and its last on over the angle that
// outlasts it, each as far as its file reaches.
TEST_F(Documento, LosSegundosDeCadaMicrofonoSonLosQueSeExportan) {
    namespace sb = vion::soundbench;
    const std::string A = "/media/ana/CAM_A/C0001.MP4", B = "/media/ana/CAM_B/C0001.MP4";
    const std::string lav1 = vion::prueba::wav_silencio(dir / "lav1.wav", 30);
    const std::string lav2 = vion::prueba::wav_silencio(dir / "lav2.wav", 30);
    auto pieza = [](const std::string& f, double en_archivo, double desde, double hasta) {
        return Valor::mapa({{"archivo", f}, {"inicio_en_archivo", en_archivo}, {"desde", desde},
                            {"duracion", hasta - desde}, {"pista", f}});
    };
    struct Caso {
        const char* que;
        double angulo_s;  // the angle's length from the block's start; the head plays 3-25 of it
        Valor piezas;
        double s1, s2;  // seconds of lav1 and lav2
    };
    Valor partida = pieza(lav1, 5.0, 0.0, 10.0);
    partida.poner("siguen", Valor::lista({pieza(lav2, 3.0, 10.0, 22.0)}));
    const Caso casos[] = {
        {"the lead before the head", 25.0, pieza(lav1, 5.0, 0.0, 22.0), 25.0, 0.0},
        {"the lead cut at the file's start", 25.0, pieza(lav1, 2.0, 0.0, 22.0), 24.0, 0.0},
        {"the angle outlasts the head, to the file's end", 29.0, pieza(lav1, 5.0, 0.0, 22.0), 28.0, 0.0},
        {"two files: the lead to the first, the tail to the second", 27.0, partida, 13.0, 14.0},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.que);
        const Valor cut = Valor::lista(
            {clip(A, 0, 22, {{"is_speech", true}, {"camera_id", "cam_a"}, {"block_lead_s", 3.0},
                             {"block_span_s", std::max(25.0, k.angulo_s)}, {"soundbench", k.piezas}}),
             clip(B, 0, k.angulo_s, {{"track", 1}, {"stack_ref", A}, {"timeline_start_delta_s", 0.0},
                                     {"is_speech", true}, {"camera_id", "cam_b"}})});
        sq::OpcionesXml o;
        o.info_archivos = info({{A, 1000, 25.0}, {B, 1000, 25.0}});
        o.soundbench = Valor::mapa();
        const auto l = construir(cut, o);
        std::map<std::string, double> exportado;
        for (const auto& [id, it] : l->secuencias.at("Seleccionados 01"))
            if (id.rfind("soundbench-", 0) == 0 && it.activo) {
                const std::string f = l->doc.select_node(("//clipitem[@id='" + id + "']/name").c_str()).node().text().get();
                exportado[f] += static_cast<double>(it.end - it.start) / 25.0;
            }
        std::vector<sb::Usable> usables(2);
        for (std::size_t i = 0; i < 2; ++i) {
            usables[i].propios = {{A, 0.0}};
            usables[i].largo = 30.0;
            usables[i].archivo = i == 0 ? lav1 : lav2;
            usables[i].ruta = usables[i].archivo;
        }
        const sb::EnElCorte corte = sb::en_el_corte(cut, usables);
        std::map<std::string, double> contado;
        for (const auto& [i, pl] : corte.planos)
            for (std::size_t q = 0; q < pl.suenan.size(); ++q)
                contado[fs::path(pl.suenan[q]["archivo"].como_texto()).filename().string()] += pl.suenan_s[q];
        EXPECT_DOUBLE_EQ(exportado["lav1"], k.s1);
        EXPECT_DOUBLE_EQ(exportado["lav2"], k.s2);
        EXPECT_NEAR(contado["lav1.wav"], k.s1, 1e-9);
        EXPECT_NEAR(contado["lav2.wav"], k.s2, 1e-9);
    }
}

// A speech marked by hand that two cameras filmed in turns (each restarting while the other rolled), under a
// recorder that placed every clip: the plan stacks the four clips as one block, so the XML holds one of them on V1
// and the others above at their own times, the recorder plays each second of the speech once, and the plan's
// length (the one the review and the export dialog show) is the sequence's.
TEST_F(Documento, DiscursoMarcadoEnTurnos) {
    namespace cl = vion::cutlist;
    cl::estado() = cl::Estado{};
    cl::poner_fuente({[](const std::string&, double, double) { return Valor::mapa(); },
                      [](const std::string&, const Valor&) { return 0.0; }});
    const std::string zoom = vion::prueba::wav_silencio(dir / "ZOOM0001.wav", 200);
    // (file, camera, length, event second); the recorder started at event second 0.
    const std::tuple<std::string, const char*, double, double> clips[] = {
        {"/m/CamA/CamA_0002.MP4", "A", 24, 30}, {"/m/CamB/CamB_0002.MP4", "B", 28, 42},
        {"/m/CamA/CamA_0003.MP4", "A", 24, 58}, {"/m/CamB/CamB_0003.MP4", "B", 37, 77}};
    Valor timeline = Valor::lista();
    cl::Textos suyos;
    for (const auto& [vf, cam, dur, abs] : clips) {
        timeline.agregar(clip(vf, 0, dur,
                              {{"is_speech", true}, {"duration", dur}, {"absolute_start", abs}, {"camera_id", cam},
                               {"section", "discurso"}, {"discurso_usuario", "d1"},
                               {"soundbench", Valor::mapa({{"archivo", zoom}, {"inicio_en_archivo", abs},
                                                           {"desde", 0.0}, {"duracion", dur}, {"pista", "Zoom"}})}}));
        suyos.insert(vf);
    }
    Valor plan = Valor::mapa({{"timeline", timeline}});
    // The cameras' own sound confirms nothing: the clocks place them.
    vion::sync::Modulo sordo = vion::sync::modulo();
    sordo.sincronia_por_ventanas = [](const std::string&, double, const std::string&, double, double) {
        return vion::sync::Fina{0.1, 0.0, "audio_fino"};
    };
    testing::internal::CaptureStdout();
    cl::_apilar_discursos(plan, Valor::mapa(), suyos, sordo);
    testing::internal::GetCapturedStdout();
    cl::poner_fuente({});

    sq::OpcionesXml o;
    Valor archivos = Valor::mapa();
    for (const auto& [vf, cam, dur, abs] : clips) archivos.poner(vf, Valor::lista({static_cast<std::int64_t>(dur * 25), 25.0}));
    o.info_archivos = archivos;
    o.soundbench = Valor::mapa();
    const auto l = construir(plan["timeline"], o);
    const std::string sel = "Seleccionados 01";

    // One clip a track: the longest on V1, the other three above it, each at its event time (the block opens at
    // event second 30).
    std::map<std::string, std::int64_t> inicio;
    for (const auto& [id, it] : l->secuencias.at(sel))
        if (it.pista.rfind("video", 0) == 0) {
            EXPECT_EQ(l->orden.at(sel + "/" + it.pista).size(), 1u) << it.pista;
            inicio[it.pista] = it.start;
        }
    ASSERT_EQ(inicio.size(), 4u);
    EXPECT_EQ(inicio.at("video1"), (77 - 30) * 25);
    std::multiset<std::int64_t> arriba = {inicio.at("video2"), inicio.at("video3"), inicio.at("video4")};
    EXPECT_EQ(arriba, (std::multiset<std::int64_t>{0, 12 * 25, 28 * 25}));

    // The recorder: pieces whose source ranges never overlap, each placed where its source second belongs.
    std::vector<std::pair<std::int64_t, std::int64_t>> fuente;
    for (const auto& [id, it] : l->secuencias.at(sel))
        if (id.rfind("soundbench-", 0) == 0 && it.activo) {
            fuente.emplace_back(it.in, it.out);
            EXPECT_EQ(it.in - it.start, 30 * 25) << id;
        }
    ASSERT_FALSE(fuente.empty());
    std::sort(fuente.begin(), fuente.end());
    std::int64_t suena = 0;
    for (std::size_t k = 0; k < fuente.size(); ++k) {
        if (k > 0) {
            EXPECT_LE(fuente[k - 1].second, fuente[k].first) << "the recorder plays a second twice";
        }
        suena += fuente[k].second - fuente[k].first;
    }
    EXPECT_EQ(suena, (114 - 30) * 25);

    // One length: the plan's summary (the review's and the export dialog's figure) is the sequence's.
    EXPECT_EQ(l->duracion(sel), std::to_string((114 - 30) * 25));
    EXPECT_DOUBLE_EQ(vion::proyecto::resumen_corte(plan, {})["duracion_s"].como_real(), 84.0);
}

// Songs and microphones share the document's one registry: the songs take their ids after the microphone files,
// the Music bin lists only the songs, the microphone bin no song.
TEST_F(Documento, CancionesYMicrofonos) {
    const std::string A = "/media/ana/CAM_A/C0001.MP4";
    const std::string mic = vion::prueba::wav_silencio(dir / "lav.wav", 20);
    const std::string s1 = vion::prueba::wav_silencio(dir / "cancion 1.wav", 30);
    const std::string s2 = vion::prueba::wav_silencio(dir / "cancion 2.wav", 30);
    auto cancion = [](const std::string& f, const char* titulo, double t0, double t1) {
        return Valor::mapa({{"title", titulo}, {"file", f}, {"song_duration", 30.0}, {"song_in", 0.0},
                            {"song_out", t1 - t0}, {"timeline_start", t0}, {"timeline_end", t1}});
    };
    Valor music = Valor::mapa({{"songs", Valor::lista({cancion(s1, "Uno", 0, 5), cancion(s2, "Dos", 5, 10)})},
                               {"crossfade", Valor::mapa({{"duration", 1.0}})}});
    sq::OpcionesXml o;
    o.info_archivos = info({{A, 250, 25.0}});
    o.music = music;
    o.reemplazos = std::map<std::int64_t, Valor>{
        {0, Valor::mapa({{"archivo", mic}, {"inicio_en_archivo", 0.0}, {"pista", "Lav"}})}};
    const auto l = construir(Valor::lista({clip(A, 0, 10, {{"is_speech", true}})}), o);
    const std::string sel = "Music 01";
    EXPECT_EQ(l->item(sel, "soundbench-1").pista, "audio2");
    EXPECT_EQ(l->item(sel, "music-1").pista, "audio3");
    EXPECT_EQ(l->item(sel, "music-2").pista, "audio4");
    EXPECT_EQ(l->doc.select_node("//clipitem[@id='music-1']/file/@id").attribute().value(), std::string("audio-2"));
    EXPECT_EQ(l->doc.select_node("//clipitem[@id='music-2']/file/@id").attribute().value(), std::string("audio-3"));
    EXPECT_EQ(l->bins(), (std::vector<std::string>{"Videos", "Audio de micrófonos", "usados (1)", "Música",
                                                   "Secuencias"}));
    const auto musica = l->doc.select_nodes("//bin[name='Música']//clip");
    ASSERT_EQ(musica.size(), 2u);
    EXPECT_EQ(musica[0].node().attribute("id").value(), std::string("maestro-audio-2"));
    EXPECT_EQ(musica[1].node().child("name").text().get(), std::string("cancion 2"));
    EXPECT_EQ(l->doc.select_nodes("//bin[name='Audio de micrófonos']//clip").size(), 1u);
}

// The music timeline of a speech with a stacked angle: each song item plays as many frames of its song as it lasts,
// the song that runs a frame past the picture ends with it (its fade there), the sequence lasts to its last item and
// is named for its run.
TEST_F(Documento, LaMusicaTerminaConLaImagen) {
    const std::string A = "/media/ana/CAM_A/C0001.MP4", B = "/media/ana/CAM_B/C0001.MP4",
                      C = "/media/ana/CAM_C/C0002.MP4";
    const std::string s1 = vion::prueba::wav_silencio(dir / "uno.wav", 30);
    const std::string s2 = vion::prueba::wav_silencio(dir / "dos.wav", 30);
    auto cancion = [](const std::string& f, double song_in, double t0, double t1) {
        return Valor::mapa({{"title", f}, {"file", f}, {"song_duration", 30.0}, {"song_in", song_in},
                            {"song_out", song_in + t1 - t0}, {"timeline_start", t0}, {"timeline_end", t1}});
    };
    // At 25 fps: in 0.1 and start 0.4 of a frame round down, out 122.4 down and end 122.7 up.
    const Valor musica = Valor::mapa({{"songs", Valor::lista({cancion(s1, 0.004, 0.016, 4.908), cancion(s2, 2.0, 3.0, 8.04)})},
                             {"crossfade", Valor::mapa({{"duration", 2.0}})}});
    sq::OpcionesXml o;
    o.info_archivos = info({{A, 250, 25.0}, {B, 250, 25.0}, {C, 250, 25.0}});
    o.music = musica;
    o.run = 3;
    const auto l = construir(Valor::lista({
                                 clip(C, 0, 2),
                                 clip(A, 2, 6, {{"is_speech", true}}),
                                 clip(B, 1, 4, {{"track", 1}, {"stack_ref", A}, {"timeline_start_delta_s", 0.5},
                                                {"is_speech", true}}),
                                 clip(C, 3, 5),
                             }),
                             o);
    const std::string sec = "Music 03";
    EXPECT_EQ(nombres, (std::vector<std::string>{sec}));
    EXPECT_EQ(l->duracion(sec), "200");  // 2 + 4 + 2 s: the angle inside the speech adds nothing
    es(l->item(sec, "music-1"), "audio2", 0, 123, 0, 123);
    es(l->item(sec, "music-2"), "audio3", 50, 175, 75, 200);
    std::int64_t ultimo = 0;
    for (const auto& [id, it] : l->secuencias.at(sec)) ultimo = std::max(ultimo, it.end);
    EXPECT_EQ(ultimo, 200);
    // The fade-out reaches silence by the item's last frame.
    const auto claves = l->doc.select_nodes("//clipitem[@id='music-2']//keyframe");
    ASSERT_FALSE(claves.empty());
    const pugi::xml_node fin = claves[claves.size() - 1].node();
    EXPECT_EQ(std::string(fin.child("value").text().get()), "0.0");
    EXPECT_LE(fin.child("when").text().as_llong(), 175);
}

// Near and far discards: Rejected by nearness to the limit, Unused by group, one numbering over both, each
// sequence from frame 0; a piece that starts past its file's end takes no number, a missing file no place.
TEST_F(Documento, DescartesCercaYLejos) {
    const std::string A = "/media/ana/CAM_A/C0001.MP4";
    const std::string d1 = (dir / "D1.mp4").string(), d2 = (dir / "D2.mp4").string(), d3 = (dir / "D3.mp4").string();
    for (const auto& f : {d1, d2, d3}) std::ofstream(f) << "";
    auto m = [](const char* medida, double valor, double limite, const char* sentido) {
        return Valor::mapa({{"medida", medida}, {"valor", valor}, {"limite", limite}, {"sentido", sentido}});
    };
    auto foco = [&](const std::string& vf, double s, double e, double valor) {
        return clip(vf, s, e, {{"reason", "quality_or_motion"}, {"quality", "blurry"},
                               {"exceso", m("nitidez", valor, 100, "menor")}});
    };
    Valor cerca1 = foco(d1, 1, 3, 82);
    cerca1.poner("video_rotation", 90);
    const Valor rechazados = Valor::lista({
        cerca1,
        foco(d2, 0, 2, 90),
        clip(d3, 4, 6, {{"reason", "ventana_mala"}, {"exceso", m("temblor", 9.0, 1.0, "mayor")}}),
        foco("/media/ana/no_esta.mp4", 0, 2, 95),
        foco(d1, 20, 22, 80),
        Valor::mapa({{"video_file", d2}, {"end", 2.0}}),
    });
    sq::OpcionesXml o;
    o.info_archivos = info({{A, 250, 25.0}, {d1, 250, 25.0}, {d2, 250, 25.0}, {d3, 250, 25.0}});
    o.rejected_clips = rechazados;
    o.sin_audio = {d3};
    const auto l = construir(Valor::lista({clip(A, 0, 2)}), o);
    es(l->item("Rechazados 01", "rej-v1"), "video1", 0, 50, 0, 50);  // D2, the nearest
    es(l->item("Rechazados 01", "rej-v2"), "video1", 25, 75, 50, 100);
    es(l->item("Rechazados 01", "rej-a2"), "audio1", 25, 75, 50, 100);
    es(l->item("Sin usar 01", "rej-v3"), "video1", 100, 150, 0, 50);
    EXPECT_EQ(l->secuencias.at("Rechazados 01").size(), 4u);
    EXPECT_EQ(l->secuencias.at("Sin usar 01").size(), 1u);  // D3 carries no audio: no audio item, no links
    EXPECT_EQ(l->duracion("Rechazados 01"), "100");
    EXPECT_EQ(veces(l->texto, "<name>D2 [desenfocado: le faltó 10 % de foco]</name>"), 2u);
    EXPECT_EQ(l->doc.select_nodes("//clipitem[@id='rej-v2']/filter").size(), 1u);  // the turned discard
    EXPECT_EQ(nombres, (std::vector<std::string>{"Seleccionados 01", "Rechazados 01", "Sin usar 01"}));
    EXPECT_NE(dicho.find("videos: 4 fuentes  |  rechazados: 2  |  sin usar: 1  |"), std::string::npos) << dicho;
    // Every source has its master clip while Rejected is drawn; the missing file is no source.
    EXPECT_EQ(l->doc.select_nodes("//clip").size(), 4u);
}

// Full and My changes at 30 fps, in English, without the cut itself.
TEST_F(Documento, CompletaYCambios) {
    const std::string A = "/media/ana/CAM_A/A.MP4", B = "/media/ana/CAM_B/B.MP4";
    sq::OpcionesXml o;
    o.idioma = "en";
    o.run = 7;
    o.info_archivos = info({{A, 300, 30.0}, {B, 150, 30.0}});
    o.secuencias = {"completa", "cambios", "otra"};
    o.completa = J(R"([{"video_file": ")" + A + R"(", "dur": 10, "elegidos": [[2, 4]], "canales": 2},
                       {"video_file": ")" + B + R"(", "dur": 5, "elegidos": [], "canales": 1}])");
    o.cambios = J(R"([{"video_file": ")" + A + R"(", "start": 1, "end": 2, "estado": "dentro"},
                      {"video_file": ")" + B + R"(", "start": 4.9, "end": 4.9, "estado": "fuera"},
                      {"video_file": ")" + A + R"(", "start": 5, "end": 6, "estado": "fuera", "canales": 1}])");
    const auto l = construir(Valor::lista({clip(A, 2, 4)}), o);
    const std::string full = "Full 07", camb = "My changes 07";
    es(l->item(full, "comp-v1"), "video1", 0, 60, 0, 60);
    es(l->item(full, "comp-v2"), "video2", 60, 120, 60, 120);
    es(l->item(full, "comp-v3"), "video1", 120, 300, 120, 300);
    es(l->item(full, "comp-a1-1"), "audio1", 0, 300, 0, 300);
    es(l->item(full, "comp-a2-1"), "audio2", 0, 300, 0, 300);
    es(l->item(full, "comp-v4"), "video1", 0, 150, 300, 450);
    es(l->item(full, "comp-a1-2"), "audio1", 0, 150, 300, 450);
    EXPECT_EQ(l->secuencias.at(full).size(), 7u);
    EXPECT_EQ(l->duracion(full), "450");
    // The dropped entry keeps its number: ids 1 and 3.
    es(l->item(camb, "camb-v1"), "video2", 30, 60, 0, 30);
    es(l->item(camb, "camb-v3"), "video1", 150, 180, 30, 60);
    es(l->item(camb, "camb-a2-1"), "audio2", 30, 60, 0, 30);
    es(l->item(camb, "camb-a1-3"), "audio1", 150, 180, 30, 60);
    EXPECT_EQ(l->secuencias.at(camb).size(), 5u);
    EXPECT_EQ(l->duracion(camb), "60");
    // Each picture with its file's own sound: A's three stretches with its two channels, B with its one.
    const auto de_full = enlaces_de_video(*l, full);
    const std::vector<std::string> de_a = {"comp-v1", "comp-v2", "comp-v3", "comp-a1-1", "comp-a2-1"};
    for (const char* id : {"comp-v1", "comp-v2", "comp-v3"}) {
        std::vector<std::string> otros = de_a;
        otros.erase(std::find(otros.begin(), otros.end(), id));
        EXPECT_EQ(de_full.at(id), otros) << id;
    }
    EXPECT_EQ(de_full.at("comp-v4"), (std::vector<std::string>{"comp-a1-2"}));
    EXPECT_EQ(enlaces_de_video(*l, camb), (std::map<std::string, std::vector<std::string>>{
                                              {"camb-v1", {"camb-a1-1", "camb-a2-1"}}, {"camb-v3", {"camb-a1-3"}}}));
    EXPECT_EQ(nombres, (std::vector<std::string>{full, camb}));
    EXPECT_EQ(l->doc.select_node("/xmeml/project/name").node().text().get(), full);
    EXPECT_EQ(l->bins(), (std::vector<std::string>{"Videos", "Sequences"}));
    dorado("completa_y_cambios.xml");
}

// Full pieces of overlapping and overlong stretches, and a file the analysis gave no length: its sound still lies
// under the hole it leaves.
TEST_F(Documento, CompletaRecortada) {
    const std::string A = "/media/ana/A.MP4", B = "/media/ana/B.MP4", C = "/media/ana/C.MP4";
    sq::OpcionesXml o;
    o.info_archivos = info({{A, 625, 25.0}, {B, 100, 25.0}, {C, 50, 25.0}});
    o.secuencias = {"completa"};
    o.completa = J(R"([{"video_file": ")" + A + R"(", "dur": 25, "elegidos": [[10, 20], [15, 30]], "canales": 0},
                       {"video_file": ")" + B + R"(", "dur": 0, "elegidos": [[1, 2]], "canales": 1},
                       {"video_file": ")" + C + R"(", "dur": 2, "elegidos": [[0, 2]]}])");
    o.sin_audio = {C};
    const auto l = construir(Valor::lista(), o);
    const std::string full = "Completa 01";
    es(l->item(full, "comp-v1"), "video1", 0, 250, 0, 250);
    es(l->item(full, "comp-v2"), "video2", 250, 500, 250, 500);
    es(l->item(full, "comp-v3"), "video2", 500, 625, 500, 625);
    es(l->item(full, "comp-a1-2"), "audio1", 0, 100, 625, 725);
    es(l->item(full, "comp-v4"), "video2", 0, 50, 725, 775);  // chosen whole: nothing on V1
    EXPECT_EQ(l->secuencias.at(full).size(), 5u);
    EXPECT_EQ(l->duracion(full), "775");
    EXPECT_EQ(nombres, (std::vector<std::string>{full}));
}

// The project's language, English and Spanish: the camera bins and the shots carry the user's camera names, a
// recorder's copy at the cameras' rate (and the stretch of it put on the frame) is known by the recording's name,
// and the microphone bin tells the recording that sounds from the one laid beside it switched off and from the one
// the cut never lays (the room recorder of an angle stacked on a shot that plays its own), in the project's words.
TEST_F(Documento, NombresDelUsuarioEnSuIdioma) {
    struct Caso {
        const char* idioma;
        std::vector<std::string> bins;
        const char *seleccion, *usados, *sin_usar;
    };
    const std::vector<Caso> casos = {
        {"en",
         {"Videos", "Close-up A", "Third C", "Microphone audio", "used (1)", "muted in the cut (1)", "unused (1)",
          "Sequences"},
         "Selects 01", "used (1)", "unused (1)"},
        {"es",
         {"Videos", "Close-up A", "Third C", "Audio de micrófonos", "usados (1)", "apagados en el corte (1)",
          "sin usar (1)", "Secuencias"},
         "Seleccionados 01", "usados (1)", "sin usar (1)"},
    };
    const std::string A = "/media/ana/CAM_A/C0001.MP4", B = "/media/ana/CAM_C/C0002.MP4";
    const std::string rec = (dir / "TASCAM_0001.WAV").string();
    const std::string copia = vion::prueba::wav_silencio(dir / "TASCAM_0001_corregido.wav", 20);
    const std::string otro = vion::prueba::wav_silencio(dir / "ZOOM0002.WAV", 20);
    const std::string sala = vion::prueba::wav_silencio(dir / "ROOM0001.WAV", 20);
    const std::string sala_copia = vion::prueba::wav_silencio(dir / "ROOM0001_corregido.wav", 20);
    // The copy's second falls between two frames: a stretch of it is put on the frame.
    Valor pieza = Valor::mapa({{"archivo", copia}, {"inicio_en_archivo", 2.013}, {"pista", "TASCAM"}});
    pieza.poner("otras", Valor::lista({Valor::mapa({{"archivo", otro}, {"inicio_en_archivo", 2.0}, {"pista", "ZOOM"}})}));
    const Valor del_angulo = Valor::mapa({{"archivo", sala_copia}, {"inicio_en_archivo", 4.0}, {"pista", "ROOM"}});
    Valor fichas = Valor::mapa();
    fichas.poner(rec, Valor::mapa({{"duracion_s", 20.0}, {"audio_corregido", copia}}));
    fichas.poner(otro, Valor::mapa({{"duracion_s", 20.0}}));
    fichas.poner(sala, Valor::mapa({{"duracion_s", 20.0}, {"audio_corregido", sala_copia}}));
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.idioma);
        sq::OpcionesXml o;
        o.idioma = caso.idioma;
        o.info_archivos = info({{A, 250, 25.0}, {B, 250, 25.0}});
        o.reemplazos = std::map<std::int64_t, Valor>{{0, pieza}, {1, del_angulo}};
        o.soundbench = fichas;
        o.carpeta_al_cuadro = dir / "al_cuadro";
        o.orden_camaras = std::vector<std::string>{"cam_closeup_a", "cam_third_c"};
        o.nombres_camaras =
            std::map<std::string, std::string>{{"cam_closeup_a", "Close-up A"}, {"cam_third_c", "Third C"}};
        const auto l = construir(
            Valor::lista({clip(A, 0, 8, {{"is_speech", true}, {"camera_id", "cam_closeup_a"}}),
                          clip(B, 2, 6, {{"track", 1}, {"stack_ref", A}, {"timeline_start_delta_s", 1.0},
                                         {"is_speech", true}, {"camera_id", "cam_third_c"}})}),
            o);
        EXPECT_EQ(l->bins(), caso.bins);
        EXPECT_EQ(l->doc.select_node("//clipitem[@id='seq-v1']/name").node().text().get(),
                  std::string("C0001 [Close-up A]"));
        EXPECT_EQ(l->doc.select_node("//clipitem[@id='seq-v2']/name").node().text().get(),
                  std::string("C0002 [Third C]"));
        // Every microphone clip and master clip is named by its recording: no internal copy's name reaches the
        // editor; the files keep their own names, as they lie on disk.
        const std::string sel = caso.seleccion;
        std::vector<std::string> piezas;
        for (const auto& x : l->doc.select_nodes(
                 ("//sequence[name='" + sel + "']//clipitem[starts-with(@id,'soundbench-')]/name").c_str()))
            piezas.push_back(x.node().text().get());
        EXPECT_EQ(piezas, (std::vector<std::string>{"TASCAM_0001", "ZOOM0002"}));
        EXPECT_TRUE(l->item(sel, "soundbench-1").activo);
        EXPECT_FALSE(l->item(sel, "soundbench-2").activo);
        for (const auto& x : l->doc.select_nodes("//clip/name")) {
            const std::string n = x.node().text().get();
            EXPECT_EQ(n.find("corregido"), std::string::npos) << n;
            EXPECT_EQ(n.find("cam_"), std::string::npos) << n;
        }
        std::vector<std::string> maestros;
        for (const auto& x : l->doc.select_nodes(("//bin[name='" + std::string(caso.usados) + "']//clip/name").c_str()))
            maestros.push_back(x.node().text().get());
        // The sequence plays the stretch put on the frame, not the whole copy it was cut from: the bin holds that.
        EXPECT_EQ(maestros, (std::vector<std::string>{"TASCAM_0001 (C0001)"}));
        // The room recorder the cut never lays is offered as the recording, not as the copy the angle named.
        const pugi::xml_node sin_usar =
            l->doc.select_node(("//bin[name='" + std::string(caso.sin_usar) + "']").c_str()).node();
        EXPECT_EQ(std::string(sin_usar.select_node("children/clip/name").node().text().get()), "ROOM0001");
        EXPECT_EQ(std::string(sin_usar.select_node(".//file/name").node().text().get()), "ROOM0001.WAV");
        EXPECT_EQ(veces(l->texto, "ROOM0001_corregido"), 0u);
    }
}

// Names with markup, quotes and non-ASCII: escaped in every name, percent-encoded in every URL.
TEST_F(Documento, NombresRaros) {
    const std::string raro = "/media/ana/Cam & <1> \"q\" 'a' ñ/Tomá #1.MP4";
    sq::OpcionesXml o;
    o.info_archivos = info({{raro, 100, 25.0}});
    o.nombres_camaras = std::map<std::string, std::string>{{"c&<>", "Cámara \"Uno\" & <dos>"}};
    o.idioma = "en";
    o.info_archivos->poner("/media/ana/otra.mp4", Valor::lista({100, 25.0}));
    const auto l = construir(
        Valor::lista({clip(raro, 0, 2, {{"camera_id", "c&<>"}}), clip("/media/ana/otra.mp4", 0, 1, {{"camera_id", "otra"}})}),
        o);
    EXPECT_EQ(l->doc.select_node("//file[@id='file-1']/pathurl").node().text().get(),
              std::string("file:///media/ana/Cam%20%26%20%3C1%3E%20%22q%22%20%27a%27%20%C3%B1/Tom%C3%A1%20%231.MP4"));
    // The shot carries its camera's name as the user gave it; a camera the project does not name, its id.
    EXPECT_EQ(l->doc.select_node("//clipitem[@id='seq-v1']/name").node().text().get(),
              std::string("Tomá #1 [Cámara \"Uno\" & <dos>]"));
    EXPECT_NE(l->texto.find("<name>Tomá #1 [Cámara &quot;Uno&quot; &amp; &lt;dos&gt;]</name>"), std::string::npos);
    EXPECT_EQ(l->doc.select_node("//clipitem[@id='seq-v2']/name").node().text().get(), std::string("otra [otra]"));
    EXPECT_EQ(l->doc.select_node("//clip[@id='masterclip-1']/name").node().text().get(), std::string("Tomá #1"));
    EXPECT_EQ(l->bins(), (std::vector<std::string>{"Videos", "Cámara \"Uno\" & <dos>", "otra", "Sequences"}));
    EXPECT_NE(l->texto.find("<name>Cámara &quot;Uno&quot; &amp; &lt;dos&gt;</name>"), std::string::npos);
}

// Two cameras that both write C0001.MP4: every sequence names a clip by its file and its camera, as the cut does,
// so that Full, My changes, Rejected and Unused never show two clips of one name from two cameras.
TEST_F(Documento, CadaSecuenciaNombraLaCamara) {
    fs::create_directories(dir / "Sony B");
    fs::create_directories(dir / "Close C");
    const std::string B = (dir / "Sony B" / "C0001.MP4").string(), C = (dir / "Close C" / "C0001.MP4").string();
    for (const auto& f : {B, C}) std::ofstream(f) << "";
    sq::OpcionesXml o;
    o.idioma = "en";
    o.info_archivos = info({{B, 250, 25.0}, {C, 250, 25.0}});
    o.secuencias = {"seleccionados", "rechazados", "completa", "cambios"};
    o.nombres_camaras = std::map<std::string, std::string>{{"cam_b", "Sony B"}, {"cam_c", "Close C"}};
    o.camaras = std::map<std::string, std::string>{{B, "cam_b"}, {C, "cam_c"}};
    const auto fuera = [](const std::string& vf, double s, double e, double valor) {
        return clip(vf, s, e, {{"reason", "quality_or_motion"}, {"quality", "blurry"},
                               {"exceso", Valor::mapa({{"medida", "nitidez"}, {"valor", valor}, {"limite", 100},
                                                       {"sentido", "menor"}})}});
    };
    // A near miss of each camera (Rejected) and a far one (Unused); only one of them carries its camera itself.
    Valor propia = fuera(C, 4, 5, 90);
    propia.poner("camera_id", "cam_c");
    o.rejected_clips = Valor::lista({fuera(B, 4, 5, 90), propia, fuera(C, 6, 7, 20)});
    o.completa = J(R"([{"video_file": ")" + B + R"(", "dur": 10, "elegidos": [[0, 2]], "canales": 1},
                       {"video_file": ")" + C + R"(", "dur": 10, "elegidos": [[0, 2]], "canales": 1}])");
    o.cambios = J(R"([{"video_file": ")" + B + R"(", "start": 0, "end": 2, "estado": "dentro"},
                      {"video_file": ")" + C + R"(", "start": 6, "end": 7, "estado": "fuera"}])");
    const auto l = construir(Valor::lista({clip(B, 0, 2, {{"camera_id", "cam_b"}}), clip(C, 0, 2, {{"camera_id", "cam_c"}})}),
                             o);
    std::map<std::string, std::set<std::string>> por_secuencia;
    for (const auto& x : l->doc.select_nodes("//sequence//clipitem[file]")) {
        const pugi::xml_node it = x.node();
        const std::string archivo = it.child("file").attribute("id").value();
        const std::string nombre = it.child("name").text().get();
        const std::string sec = it.parent().parent().parent().parent().child("name").text().get();
        const std::string camara = archivo == l->doc.select_node(("//file[pathurl and contains(pathurl, 'Sony')]"))
                                                  .node().attribute("id").value()
                                       ? "C0001 [Sony B]"
                                       : "C0001 [Close C]";
        EXPECT_EQ(nombre.rfind(camara, 0), 0u) << sec << ": " << nombre;
        por_secuencia[sec].insert(nombre.substr(0, camara.size()));
    }
    const std::set<std::string> ambas = {"C0001 [Close C]", "C0001 [Sony B]"};
    for (const char* sec : {"Selects 01", "Rejected 01", "Full 01", "My changes 01"}) EXPECT_EQ(por_secuencia[sec], ambas) << sec;
    EXPECT_EQ(por_secuencia["Unused 01"], (std::set<std::string>{"C0001 [Close C]"}));
    EXPECT_NE(l->texto.find("<name>C0001 [Close C] ["), std::string::npos);
}

// The Videos bin: cameras in project order, the others after them by id, "" named Videos; no sequence, no bin.
TEST_F(Documento, CarpetasDeCamaras) {
    const std::string A = "/v/a.mp4", B = "/v/b.mp4", C = "/v/c.mp4", D = "/v/d.mp4";
    const Valor cut = Valor::lista({clip(A, 0, 1, {{"camera_id", "Z"}}), clip(B, 0, 1, {{"camera_id", "C"}}),
                                    clip(C, 0, 1, {{"camera_id", "A"}}), clip(D, 0, 1)});
    sq::OpcionesXml o;
    o.info_archivos = info({{A, 100, 25.0}, {B, 100, 25.0}, {C, 100, 25.0}, {D, 100, 25.0}});
    o.orden_camaras = std::vector<std::string>{"A", "B", "C"};
    auto l = construir(cut, o);
    EXPECT_EQ(l->bins(), (std::vector<std::string>{"Videos", "A", "C", "Videos", "Z", "Secuencias"}));
    // The camera labels follow the project's order.
    EXPECT_EQ(l->doc.select_node("//clip[@id='masterclip-2']/labels/label2").node().text().get(),
              std::string("Magenta"));
    EXPECT_FALSE(l->doc.select_node("//clip[@id='masterclip-4']/labels"));

    o.secuencias = {};
    l = construir(cut, o);
    EXPECT_TRUE(nombres.empty());
    EXPECT_TRUE(l->bins().empty());
    EXPECT_EQ(l->doc.select_node("/xmeml/project/name").node().text().get(), std::string("Sin usar 01"));

    // Written into a project's folder, the editor's project bin bears the project's name, not a sequence's.
    const fs::path proyecto = vion::fixtures::carpeta_temporal("documento_proyecto");
    std::ofstream(proyecto / "proyecto.json") << R"({"nombre": "Boda de Ana & Luis"})";
    o.secuencias = {std::string(sq::SEC_SELECCIONADOS)};
    sq::build_xml(cut, proyecto / "timeline.xml", o);
    Leido enProyecto(proyecto / "timeline.xml");
    EXPECT_EQ(enProyecto.doc.select_node("/xmeml/project/name").node().text().get(), std::string("Boda de Ana & Luis"));
    EXPECT_EQ(enProyecto.secuencias.count("Seleccionados 01"), 1u);
}

// Two phones measured at a variable rate (30.013 and 30.018 frames a second on average), the second's clip stacked
// over the first 60 s into its own: the document declares 29.97 and counts every in point at 29.97, where counting
// them at the measured rate put the angle 2.6 frames (86 ms) off the sound of its picture.
TEST_F(Documento, TelefonosDeRitmoVariableSeCuentanA2997) {
    const std::string A = "/media/ana/TEL/IMG_0001.MOV", B = "/media/ana/TEL2/IMG_0002.MOV";
    const Valor cut = Valor::lista({
        clip(B, 60, 70, {{"track", 1}, {"stack_ref", A}, {"timeline_start_delta_s", 0.0}, {"camera_id", "cam_b"}}),
        clip(A, 2, 12, {{"camera_id", "cam_a"}}),
    });
    sq::OpcionesXml o;
    o.info_archivos = info({{A, 1801, 30.013}, {B, 3602, 30.018}});
    const auto l = construir(cut, o);
    const std::string sel = "Seleccionados 01";
    const double ntsc = 30000.0 / 1001.0;
    es(l->item(sel, "seq-v1"), "video1", sq::s2f(2, ntsc), sq::s2f(12, ntsc), 0, sq::s2f(10, ntsc));
    es(l->item(sel, "seq-v2"), "video2", sq::s2f(60, ntsc), sq::s2f(70, ntsc), 0, sq::s2f(10, ntsc));
    for (const auto& s : sq::secuencias_del_xml(l->texto, 1, "es")) EXPECT_EQ(s.fps, ntsc) << s.nombre;
}

// A stereo camera (a wireless feed on its channel 2) beside a mono one, and a recorder with a microphone on each of
// its two inputs under the mono camera's shot: the Selects play the stereo camera's second channel as Full does, and
// both of the recorder's, an item of source track 2 under each item of source track 1, on tracks after the others
// (after the music's too, in the music timeline); the mono camera and the mono recorder have none. Each second
// channel is in its plane's link group, as the item it copies is: the reader checks every link's track and place.
TEST_F(Documento, CadaCanalGrabadoSuenaAparte) {
    const std::string estereo = vion::fixtures::ruta("testsrc2_640x360_25.mp4");
    const std::string mono = vion::fixtures::hacer(
        "documento_mono.mp4", {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", estereo, "-map", "0", "-c:v", "copy",
                               "-c:a", "aac", "-ac", "1", "{salida}"});
    const std::string dos = (dir / "ZOOM0001.WAV").string(), uno = (dir / "ZOOM0002.WAV").string();
    vion::prueba::escribir_wav(dos, {vion::prueba::fmt_simple(1, 2, 1000, 16), vion::prueba::data(10 * 1000 * 4)});
    vion::prueba::wav_silencio(uno, 10);
    const std::string cancion = vion::prueba::wav_silencio(dir / "cancion.wav", 30);
    auto pieza = [](const std::string& f) {
        return Valor::mapa({{"archivo", f}, {"inicio_en_archivo", 1.0}, {"desde", 0.0}, {"duracion", 2.0}, {"pista", f}});
    };
    const Valor cut = Valor::lista({clip(estereo, 0, 2, {{"camera_id", "cam_a"}}),
                                    clip(mono, 1, 3, {{"camera_id", "cam_b"}, {"soundbench", pieza(dos)}}),
                                    clip(estereo, 2.5, 3.5, {{"camera_id", "cam_a"}, {"soundbench", pieza(uno)}})});
    for (const bool con_musica : {false, true}) {
        SCOPED_TRACE(con_musica ? "music timeline" : "Selects");
        sq::OpcionesXml o;
        o.info_archivos = info({{estereo, 100, 25.0}, {mono, 100, 25.0}});
        o.soundbench = Valor::mapa();
        if (con_musica)
            o.music = Valor::mapa({{"songs", Valor::lista({Valor::mapa({{"title", "Uno"}, {"file", cancion},
                                                                        {"song_duration", 30.0}, {"song_in", 0.0},
                                                                        {"song_out", 5.0}, {"timeline_start", 0.0},
                                                                        {"timeline_end", 5.0}})})}});
        const auto l = construir(cut, o);
        const std::string sel = con_musica ? "Music 01" : "Seleccionados 01";
        // file -> source track -> "in-out@start" of the Selects' audio items
        std::map<std::string, std::map<int, std::vector<std::string>>> por_canal;
        // each audio item -> what its links name
        std::map<std::string, std::set<std::string>> grupo;
        for (const auto& xs : l->doc.select_nodes(("//sequence[name='" + sel + "']/media/audio/track/clipitem").c_str())) {
            const pugi::xml_node it = xs.node();
            const std::string id = it.attribute("id").value();
            if (id.rfind("music-", 0) != 0)
                por_canal[it.child("file").attribute("id").value()][it.child("sourcetrack").child("trackindex").text().as_int()]
                    .push_back(std::string(it.child("in").text().get()) + "-" + it.child("out").text().get() + "@" +
                               it.child("start").text().get() +
                               (std::string(it.child("enabled").text().get()) == "FALSE" ? " off" : ""));
            auto& g = grupo[id];
            for (pugi::xml_node e : it.children("link")) g.insert(e.child("linkclipref").text().get());
        }
        const auto canales = [&](const std::string& id) {
            std::map<int, std::vector<std::string>> r;
            if (auto it = por_canal.find(id); it != por_canal.end()) r = it->second;
            return r;
        };
        const auto a = canales("file-1"), b = canales("file-2");  // the stereo camera, first in the cut; the mono one
        ASSERT_EQ(a.count(2), 1u) << l->texto;
        EXPECT_EQ(a.at(2), a.at(1));
        EXPECT_EQ(b.count(2), 0u) << l->texto;
        std::map<int, std::vector<std::string>> de_dos, de_uno;
        for (const auto& [id, c] : por_canal)
            if (id.rfind("audio-", 0) == 0) (c.at(1).size() == 1 && c.count(2) ? de_dos : de_uno) = c;
        ASSERT_EQ(de_dos.count(2), 1u) << l->texto;
        EXPECT_EQ(de_dos.at(2), de_dos.at(1));
        EXPECT_EQ(de_uno.count(2), 0u) << l->texto;
        EXPECT_EQ(de_uno.at(1).size(), 1u) << l->texto;
        // Every second channel (both planes' of the stereo camera, the recorder's) names the group of the item it
        // copies, and that group names it.
        std::size_t copias = 0;
        for (const auto& [id, g] : grupo) {
            const std::size_t p = id.find("-canal2");
            if (p == std::string::npos) continue;
            ++copias;
            const std::string de = id.substr(0, p);
            ASSERT_TRUE(grupo.count(de)) << id;
            EXPECT_TRUE(g.count(id)) << id << " is in no group";
            EXPECT_EQ(g, grupo.at(de)) << id;
            EXPECT_EQ(std::count_if(g.begin(), g.end(), [](const std::string& x) { return x.rfind("seq-v", 0) == 0; }), 1)
                << id;
        }
        EXPECT_EQ(copias, a.at(2).size() + de_dos.at(2).size());
    }
    // A two-channel recorder under a stacked angle alone: the angle's picture names the copy of its second channel
    // as every member of the group does (its track was written before the copies joined).
    {
        sq::OpcionesXml o;
        o.info_archivos = info({{estereo, 100, 25.0}, {mono, 100, 25.0}});
        o.soundbench = Valor::mapa();
        const Valor con_angulo = Valor::lista(
            {clip(mono, 0, 3, {{"camera_id", "cam_b"}, {"is_speech", true}}),
             clip(estereo, 0.5, 2.5, {{"camera_id", "cam_a"}, {"track", 1}, {"stack_ref", mono},
                                       {"timeline_start_delta_s", 0.5}, {"is_speech", true}, {"soundbench", pieza(dos)}})});
        const auto l = construir(con_angulo, o);
        std::map<std::string, std::set<std::string>> grupo;
        for (const char* q : {"//sequence[name='Seleccionados 01']/media/video/track/clipitem",
                              "//sequence[name='Seleccionados 01']/media/audio/track/clipitem"})
            for (const auto& xs : l->doc.select_nodes(q)) {
                auto& g = grupo[xs.node().attribute("id").value()];
                for (pugi::xml_node e : xs.node().children("link")) g.insert(e.child("linkclipref").text().get());
            }
        std::size_t copias = 0;
        for (const auto& [id, g] : grupo) {
            if (id.find("-canal2") != std::string::npos) ++copias;
            for (const std::string& m : g) {
                ASSERT_TRUE(grupo.count(m)) << m << " named by " << id << ": " << l->texto;
                EXPECT_EQ(grupo.at(m), g) << m << " and " << id << ": " << l->texto;
            }
        }
        EXPECT_GE(copias, 1u) << l->texto;
    }
}

// A failing build (a source path that is not absolute) leaves the earlier file as it was, and no temporary.
TEST_F(Documento, FalloNoToca) {
    const std::string antes = "<?xml version=\"1.0\"?>\n<xmeml version=\"5\"/>\n";
    std::ofstream(salida, std::ios::binary) << antes;
    sq::OpcionesXml o;
    o.info_archivos = info({{"relativo/a.mp4", 100, 25.0}});
    testing::internal::CaptureStdout();
    EXPECT_THROW(sq::build_xml(Valor::lista({clip("relativo/a.mp4", 0, 2)}), salida, o), std::invalid_argument);
    EXPECT_THROW(sq::build_xml(Valor::lista({Valor::mapa({{"video_file", "/v/a.mp4"}})}), salida, o),
                 std::out_of_range);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(leer(salida), antes);
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_FALSE(vion::herramientas::es_temporal_de(e.path().filename().string(), "timeline.xml"))
            << e.path();
}

// The outside check finds what it looks for: each fault written into a good document is reported.
TEST_F(Documento, ElRevisorMuerde) {
    const std::string A = "/media/ana/CAM_A/C0001.MP4", B = "/media/ana/CAM_B/C0001.MP4";
    sq::OpcionesXml o;
    o.info_archivos = info({{A, 250, 25.0}, {B, 250, 25.0}});
    o.secuencias = {"seleccionados", "cambios"};
    o.cambios = J(R"([{"video_file": ")" + A + R"(", "start": 1, "end": 2, "estado": "dentro"},
                      {"video_file": ")" + B + R"(", "start": 3, "end": 4, "estado": "fuera"}])");
    construir(Valor::lista({clip(A, 0, 2), clip(B, 1, 3)}), o);
    const std::string bueno = leer(salida);
    auto cambiado = [&](const std::string& de, const std::string& a) {
        std::string x = bueno;
        const std::size_t p = x.find(de);
        EXPECT_NE(p, std::string::npos) << de;
        if (p != std::string::npos) x.replace(p, de.size(), a);
        const fs::path f = dir / "cambiado.xml";
        std::ofstream(f, std::ios::binary) << x;
        return vion::prueba::fallas_del_documento(f);
    };
    auto dice = [](const std::vector<std::string>& fallas, const std::string& parte) {
        for (const auto& f : fallas)
            if (f.find(parte) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(dice(cambiado("<clipindex>2</clipindex></link>", "<clipindex>1</clipindex></link>"),
                     "en un lugar que no es el suyo"));
    EXPECT_TRUE(dice(cambiado("<pathurl>file:///media/ana/CAM_A/C0001.MP4</pathurl>", "<pathurl></pathurl>"),
                     "sin pathurl"));
    EXPECT_TRUE(dice(cambiado("<clipitem id=\"seq-a2\">", "<clipitem id=\"seq-a1\">"), "ID seq-a1 already defined"));
    EXPECT_TRUE(dice(cambiado("<in>25</in><out>75</out>\n                    <start>50</start><end>100</end>",
                              "<in>225</in><out>275</out>\n                    <start>50</start><end>100</end>"),
                     "pasa el largo de su archivo"));
    EXPECT_TRUE(dice(cambiado("<start>50</start><end>100</end>", "<start>50</start><end>101</end>"),
                     "out - in != end - start"));
    EXPECT_TRUE(dice(cambiado("<start>25</start><end>50</end>", "<start>26</start><end>51</end>"),
                     "no sigue al anterior"));
    EXPECT_TRUE(dice(cambiado("<masterclipid>masterclip-2</masterclipid>", "<masterclipid>masterclip-9</masterclipid>"),
                     "masterclipid sin clip"));
    EXPECT_TRUE(dice(cambiado("<file id=\"file-2\"/>", "<file id=\"file-7\"/>"), "nombrado y nunca definido"));
    // A sequence that names a file it defines nowhere in itself (only the bins do).
    {
        const std::size_t s = bueno.find("<sequence>");
        const std::size_t a = bueno.find("<file id=\"file-1\">", s);
        ASSERT_NE(a, std::string::npos);
        const std::size_t b = bueno.find("</file>", a) + 7;
        std::string x = bueno;
        x.replace(a, b - a, "<file id=\"file-1\"/>");
        const fs::path f = dir / "cambiado.xml";
        std::ofstream(f, std::ios::binary) << x;
        EXPECT_TRUE(dice(vion::prueba::fallas_del_documento(f), "file-1 nombrado antes de definirse en la secuencia"));
    }
    EXPECT_TRUE(dice(cambiado("<duration>100</duration>\n            <rate>", "<duration>99</duration>\n            <rate>"),
                     "la duración no cubre sus planos"));
}

// Each sequence read alone, as an importer that never visits the bins reads it: every file resolves within the
// sequence to a definition whose path is on disk, each file is defined at its first mention there and named by id
// after it, and a camera with a timecode track carries its timecode.
TEST_F(Documento, CadaSecuenciaSeLeeSola) {
    const auto camara = [](const std::string& nombre, const std::vector<std::string>& tc) {
        std::vector<std::string> a = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                      "testsrc2=size=320x240:rate=30000/1001", "-f", "lavfi", "-i",
                                      "sine=frequency=440:sample_rate=48000", "-t", "3", "-c:v", "libx264",
                                      "-threads", "1", "-bitexact", "-c:a", "aac", "-shortest"};
        a.insert(a.end(), tc.begin(), tc.end());
        a.push_back("{salida}");
        return vion::fixtures::hacer(nombre, a);
    };
    const std::string A = camara("secuencia_sola_a.mov", {"-timecode", "10:00:06;00"});
    const std::string B = camara("secuencia_sola_b.mov", {});
    sq::OpcionesXml o;
    o.info_archivos = info({{A, 90, 30000.0 / 1001.0}, {B, 90, 30000.0 / 1001.0}});
    o.rejected_clips = Valor::lista({clip(B, 2, 2.5, {{"reason", "quality_or_motion"}})});
    const auto l = construir(Valor::lista({clip(A, 0, 1), clip(B, 0, 1), clip(A, 1, 2)}), o);

    const auto ruta = [](std::string_view u) {
        std::string r;
        u.remove_prefix(std::string_view("file://").size());
        for (std::size_t k = 0; k < u.size(); ++k)
            if (u[k] == '%' && k + 2 < u.size()) {
                r += static_cast<char>(std::stoi(std::string(u.substr(k + 1, 2)), nullptr, 16));
                k += 2;
            } else {
                r += u[k];
            }
        return r;
    };
    std::size_t secuencias = 0;
    for (const auto& xs : l->doc.select_nodes("//sequence")) {
        const pugi::xml_node s = xs.node();
        const std::string nombre = s.child("name").text().get();
        pugi::xml_document sola;
        sola.append_child("xmeml").append_copy(s);
        std::map<std::string, pugi::xml_node> definido;
        std::size_t definiciones = 0, items = 0;
        for (const auto& xf : sola.select_nodes("//file")) {
            const pugi::xml_node f = xf.node();
            if (!f.child("pathurl")) continue;
            ++definiciones;
            definido.emplace(f.attribute("id").value(), f);
        }
        for (const auto& xi : sola.select_nodes("//clipitem")) {
            ++items;
            const std::string id = xi.node().child("file").attribute("id").value();
            const auto d = definido.find(id);
            ASSERT_NE(d, definido.end()) << nombre << ": " << id << " offline";
            EXPECT_TRUE(fs::exists(ruta(d->second.child("pathurl").text().get()))) << nombre << ": " << id;
        }
        EXPECT_GT(items, 0u) << nombre;
        EXPECT_EQ(definiciones, definido.size()) << nombre;
        for (const auto& [id, f] : definido) {
            const bool es_a = ruta(f.child("pathurl").text().get()) == A;
            const pugi::xml_node tc = f.child("timecode");
            EXPECT_EQ(static_cast<bool>(tc), es_a) << nombre << ": " << id;
            if (!es_a) continue;
            EXPECT_EQ(std::string(tc.child("string").text().get()), "10:00:06;00");
            EXPECT_EQ(std::string(tc.child("frame").text().get()), "1079100");  // drop frame at 30
            EXPECT_EQ(std::string(tc.child("displayformat").text().get()), "DF");
            EXPECT_EQ(std::string(tc.child("rate").child("ntsc").text().get()), "TRUE");
        }
        ++secuencias;
    }
    EXPECT_EQ(secuencias, 2u);  // Selects and Rejected
    // Selects names A twice: the second mention is a reference.
    EXPECT_EQ(l->doc.select_nodes("//sequence[name='Seleccionados 01']//file[@id='file-1']").size(), 4u);  // 2 video, 2 audio
    EXPECT_EQ(l->doc.select_nodes("//sequence[name='Seleccionados 01']//file[@id='file-1'][pathurl]").size(), 1u);
}

}  // namespace
