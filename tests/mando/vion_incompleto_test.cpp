// A copy cut short and a project folder moved, through real engine processes: a 10 s clip cut at half its bytes is
// taken at the length it holds (the review table, the shots, the rescues, timeline.xml), and the song added with
// `tunecut --local` and approved still plays after the project folder is moved, with what a killed run left swept.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/herramientas.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "vion_motor.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;
using vion::prueba::Motor;
using vion::prueba::correr;
using vion::prueba::evento;

namespace {

Valor leer(const fs::path& f) { return vion::herramientas::json_leer(vion::plataforma::leer_texto(f)); }

}  // namespace

TEST(VionIncompleto, ClipCortadoYProyectoMovido) {
    const fs::path base = vion::fixtures::carpeta_temporal("vion_incompleto.ClipCortadoYProyectoMovido");
    vion::fixtures::Entorno datos("XDG_DATA_HOME", (base / "datos").c_str());
    // 10 s, its index at the front (as cameras write it), cut at half its bytes: frames stop near 5 s.
    const std::string entero = vion::fixtures::hacer(
        "incompleto_10s.mp4", {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:d=10",
                               "-f", "lavfi", "-i", "sine=d=10", "-c:v", "libx264", "-preset", "ultrafast", "-g", "25",
                               "-threads", "1", "-c:a", "aac", "-shortest", "-movflags", "+faststart", "{salida}"});
    const fs::path cam = base / "cam";
    fs::create_directories(cam);
    const std::string clip = (cam / "C0001.MP4").string();
    {
        std::ifstream in(entero, std::ios::binary);
        const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(clip, std::ios::binary) << b.substr(0, b.size() / 2);
    }
    const fs::path p = base / "Boda";
    correr({"crear", "--proyecto", p.string(), "--nombre", "Boda", "--camara", "A=" + cam.string(), "--idioma", "en"});
    const auto analisis = vion::prueba::eventos_de(correr({"analizar", "--proyecto", p.string()}));
    const Valor* aviso = evento(analisis, "aviso", "archivo_incompleto");
    ASSERT_TRUE(aviso);
    EXPECT_EQ((*aviso)["mensaje"]["en"], Valor("C0001.MP4 may be incomplete; copy it again from the card."));
    correr({"armar", "--proyecto", p.string()});

    // Its length is what it holds, and no shot lies past it.
    const Valor mesa = leer(p / "mesa.json");
    ASSERT_EQ(mesa["archivos"].tamano(), 1u);
    const Valor& a = mesa["archivos"][0];
    const double d = a["d"].como_real();
    EXPECT_GT(d, 4.0);
    EXPECT_LT(d, 5.5);
    EXPECT_EQ(a["falla"], Valor("incompleto"));
    EXPECT_EQ(a["tec"]["incompleto"], Valor(true));
    ASSERT_FALSE(mesa["planos"].vacio());
    for (const Valor& x : mesa["planos"].elementos()) EXPECT_LE(x["f"].como_real(), d + 1e-6) << x["f"].como_real();

    // A rescue past its last frame is refused; one that runs over it ends there.
    const auto fuera = vion::prueba::eventos_de(
        correr({"rescatar", "--proyecto", p.string(), "--video", clip, "--inicio", "6", "--fin", "9.5"}, 1));
    ASSERT_TRUE(evento(fuera, "error", "rescate_invalido"));
    correr({"rescatar", "--proyecto", p.string(), "--video", clip, "--inicio", "3", "--fin", "9.5"});
    const Valor rescates = leer(p / "rescates.json");
    ASSERT_EQ(rescates.tamano(), 1u);
    EXPECT_DOUBLE_EQ(rescates[0]["end"].como_real(), d);
    correr({"armar", "--proyecto", p.string()});
    // Every clip item of timeline.xml ends within the file's frames (25 fps).
    const std::string xml = vion::plataforma::leer_texto(p / "timeline.xml");
    static const std::regex salida("<out>(-?\\d+)</out>");
    int items = 0;
    for (std::sregex_iterator it(xml.begin(), xml.end(), salida), fin; it != fin; ++it, ++items)
        EXPECT_LE(std::stoll((*it)[1]), static_cast<long long>(d * 25 + 0.5));
    EXPECT_GT(items, 0);

    // A song of the user's, while a killed earlier run's temporary lies in music_candidates/.
    const pid_t hijo = ::fork();
    if (hijo == 0) ::_exit(0);
    ::waitpid(hijo, nullptr, 0);
    fs::create_directories(p / "music_candidates");
    const fs::path muerto = p / "music_candidates" / (".local_0123456789ab." + std::to_string(hijo) + "-42.tmp.m4a");
    std::ofstream(muerto) << "a medias";
    const std::string cancion = vion::fixtures::hacer(
        "incompleto_cancion.wav", {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=220:d=30", "{salida}"});
    const auto tc = vion::plataforma::ejecutar({VION_BUILD_DIR "/tunecut", "--local", p.string(), cancion}, 120.0);
    ASSERT_TRUE(tc.ok()) << tc.salida;
    EXPECT_FALSE(fs::exists(muerto));
    const Valor cands = leer(p / "music_candidates.json")["candidates"];
    ASSERT_EQ(cands.tamano(), 1u);
    vion::herramientas::escribir_json(p / "music_selection.json",
                                      Valor::mapa({{"approved", Valor::lista({cands[0]["id"]})}}));

    // The project folder moved: its song is still its own.
    const fs::path movido = base / "Boda 2026";
    fs::rename(p, movido);
    vion::fixtures::Entorno musica("VION_MUSICA", "1");
    const auto armado = vion::prueba::eventos_de(correr({"armar", "--proyecto", movido.string()}));
    EXPECT_FALSE(evento(armado, "aviso", "musica_no_aplicada"));
    const Valor* r = evento(armado, "resultado");
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->obtener("xml_musica").es_texto());
    const std::string musical = vion::plataforma::leer_texto(movido / "timeline_music.xml");
    EXPECT_NE(musical.find("Boda%202026/music_candidates/"), std::string::npos);
    EXPECT_EQ(musical.find("/Boda/music_candidates/"), std::string::npos);
}

// Each container cut at half its bytes, as a card pulled mid-copy leaves it: every one is named incomplete, none is
// taken past what it holds (a piece from 6.0 to 7.5 s of any is refused), and the cut keeps within each. A006 is an
// MP4 remuxed to Matroska with the encoder's own keyframe spacing (one keyframe in its 8 s).
TEST(VionIncompleto, CadaContenedorCortado) {
    const fs::path base = vion::fixtures::carpeta_temporal("vion_incompleto.CadaContenedor");
    vion::fixtures::Entorno datos("XDG_DATA_HOME", (base / "datos").c_str());
    auto hacer = [](const std::string& nombre, const std::vector<std::string>& extra) {
        std::vector<std::string> a = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-t", "8", "-i",
                                      "testsrc2=size=320x240:rate=25", "-f", "lavfi", "-t", "8", "-i", "sine=f=440",
                                      "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-threads", "1",
                                      "-c:a", "aac", "-shortest"};
        a.insert(a.end(), extra.begin(), extra.end());
        a.push_back("{salida}");
        return vion::fixtures::hacer(nombre, a);
    };
    const fs::path cam = base / "cam";
    fs::create_directories(cam);
    auto mitad = [&](const std::string& entero, const std::string& nombre) {
        std::ifstream in(entero, std::ios::binary);
        const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream((cam / nombre).string(), std::ios::binary) << b.substr(0, b.size() / 2);
        return (cam / nombre).string();
    };
    const std::string mkv = mitad(hacer("incompleto_8s.mkv", {}), "A001.MKV");
    const std::string detras = mitad(hacer("incompleto_8s_detras.mp4", {}), "A002.MP4");
    const std::string mov = mitad(hacer("incompleto_8s.mov", {}), "A003.MOV");
    const std::string delante = mitad(hacer("incompleto_8s_delante.mp4", {"-movflags", "+faststart"}), "A004.MP4");
    fs::copy_file(hacer("incompleto_8s.mkv", {}), cam / "A005.MKV");
    const std::string mp4_largo =
        vion::fixtures::hacer("incompleto_8s_gop.mp4", {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-t", "8", "-i",
                                                        "testsrc2=size=320x240:rate=25", "-f", "lavfi", "-t", "8", "-i",
                                                        "sine=f=440", "-c:v", "libx264", "-preset", "ultrafast",
                                                        "-threads", "1", "-c:a", "aac", "-shortest", "{salida}"});
    const std::string remux = mitad(
        vion::fixtures::hacer("incompleto_8s_remux.mkv",
                              {"ffmpeg", "-v", "error", "-y", "-i", "file:" + mp4_largo, "-c", "copy", "{salida}"}),
        "A006.MKV");
    const fs::path p = base / "P";
    correr({"crear", "--proyecto", p.string(), "--nombre", "P", "--camara", "A=" + cam.string(), "--idioma", "en"});
    const auto analisis = vion::prueba::eventos_de(correr({"analizar", "--proyecto", p.string()}));
    std::set<std::string> avisados;
    for (const Valor& e : analisis)
        if (e.obtener("tipo") == Valor("aviso") && e.obtener("codigo") == Valor("archivo_incompleto"))
            avisados.insert(e["archivo"].como_texto());
    EXPECT_EQ(avisados, (std::set<std::string>{"A001.MKV", "A002.MP4", "A003.MOV", "A004.MP4", "A006.MKV"}));

    const Valor fa = leer(p / "footage_analysis.json");
    EXPECT_NEAR(fa[mkv]["metadata"]["duration_seconds"].como_real(), 4.0, 0.6);
    EXPECT_NEAR(fa[remux]["metadata"]["duration_seconds"].como_real(), 4.0, 0.6);
    for (const Valor& e : fa[remux]["scenes"].elementos())
        EXPECT_LE(e["end_time"].como_real(), fa[remux]["metadata"]["duration_seconds"].como_real() + 1e-6);
    EXPECT_NEAR(fa[(cam / "A005.MKV").string()]["metadata"]["duration_seconds"].como_real(), 8.0, 0.1);
    for (const std::string& v : {mkv, detras, mov, delante, remux}) {
        SCOPED_TRACE(v);
        EXPECT_TRUE(evento(vion::prueba::eventos_de(correr(
                               {"rescatar", "--proyecto", p.string(), "--video", v, "--inicio", "6", "--fin", "7.5"}, 1)),
                           "error", "rescate_invalido"));
    }
    correr({"rescatar", "--proyecto", p.string(), "--video", mkv, "--inicio", "1", "--fin", "3"});
    correr({"rescatar", "--proyecto", p.string(), "--video", remux, "--inicio", "0.5", "--fin", "7.5"});
    correr({"armar", "--proyecto", p.string()});
    const Valor plan = leer(p / "edit_plan.json");
    for (const Valor& x : plan["timeline"].elementos()) {
        const std::string v = x["video_file"].como_texto();
        EXPECT_NE(v, detras);
        EXPECT_NE(v, mov);
        EXPECT_LE(x["end"].como_real(), fa[v]["metadata"]["duration_seconds"].como_real() + 1e-6) << v;
    }
    // timeline.xml holds the remuxed clip within its frames (25 fps), in every sequence.
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((p / "timeline.xml").c_str()));
    std::set<std::string> ids;
    for (const pugi::xpath_node& n : doc.select_nodes("//file[pathurl]"))
        if (std::string(n.node().child_value("pathurl")).find("A006.MKV") != std::string::npos)
            ids.insert(n.node().attribute("id").value());
    ASSERT_EQ(ids.size(), 1u);
    const long long cuadros = std::llround(fa[remux]["metadata"]["duration_seconds"].como_real() * 25);
    int items = 0;
    for (const pugi::xpath_node& n : doc.select_nodes("//clipitem[file]")) {
        if (!ids.count(n.node().child("file").attribute("id").value())) continue;
        ++items;
        EXPECT_LE(n.node().child("out").text().as_llong(), cuadros) << n.node().child_value("name");
    }
    EXPECT_GT(items, 0);
    const Valor mesa = leer(p / "mesa.json");
    for (const Valor& a : mesa["archivos"].elementos()) {
        const std::string r = a["ruta"].como_texto();
        if (r == mkv || r == delante || r == remux) {
            EXPECT_EQ(a["falla"], Valor("incompleto")) << r;
        } else if (r == detras || r == mov) {
            EXPECT_EQ(a["falla"], Valor("ilegible")) << r;
        }
    }
}

// Things named like clips that are no copies to mend: a folder, a FIFO and a link to a device are no videos at all
// (never counted, never opened); a phone's voice memo is whole and says it has no picture; only a file that truly
// cannot be read is called so, and nothing here is called incomplete.
TEST(VionIncompleto, LoQueNoEsUnVideo) {
    const fs::path base = vion::fixtures::carpeta_temporal("vion_incompleto.NoEsVideo");
    vion::fixtures::Entorno datos("XDG_DATA_HOME", (base / "datos").c_str());
    const fs::path cam = base / "cam";
    fs::create_directories(cam / "C0002.MP4");
    fs::copy_file(vion::fixtures::hacer("noesvideo_clip.mp4",
                                        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                         "testsrc2=size=160x120:rate=25:d=4", "-f", "lavfi", "-i", "sine=d=4",
                                         "-c:v", "libx264", "-preset", "ultrafast", "-threads", "1", "-c:a", "aac",
                                         "-shortest", "{salida}"}),
                  cam / "C0001.MP4");
    ASSERT_EQ(::mkfifo((cam / "C0003.MP4").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", cam / "C0004.MP4");
    fs::copy_file(vion::fixtures::hacer("noesvideo_nota.mp4", {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                                              "sine=f=300:d=3", "-c:a", "aac", "{salida}"}),
                  cam / "C0005.MP4");
    std::ofstream(cam / "C0006.MP4") << "esto no es un video";
    const fs::path p = base / "P";
    const auto creado = vion::prueba::eventos_de(
        correr({"crear", "--proyecto", p.string(), "--nombre", "P", "--camara", "A=" + cam.string(), "--idioma", "en"}));
    const Valor* r = evento(creado, "resultado");
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["videos_total"], Valor(3));
    const auto analisis = vion::prueba::eventos_de(correr({"analizar", "--proyecto", p.string()}));
    EXPECT_FALSE(evento(analisis, "aviso", "archivo_incompleto"));
    const Valor fa = leer(p / "footage_analysis.json");
    std::set<std::string> analizados;
    for (const auto& [ruta, e] : fa.entradas()) analizados.insert(fs::path(ruta).filename().string());
    EXPECT_EQ(analizados, (std::set<std::string>{"C0001.MP4", "C0005.MP4", "C0006.MP4"}));
    EXPECT_EQ(fa[(cam / "C0005.MP4").string()]["metadata"]["sin_imagen"], Valor(true));
    EXPECT_FALSE(fa[(cam / "C0006.MP4").string()]["metadata"].contiene("sin_imagen"));

    // The workbench says which is which.
    const Valor mesa = leer(p / "mesa.json");
    std::map<std::string, Valor> fallas;
    for (const Valor& a : mesa["archivos"].elementos()) fallas[a["n"].como_texto()] = a.obtener("falla");
    EXPECT_EQ(fallas, (std::map<std::string, Valor>{
                          {"C0001.MP4", Valor()}, {"C0005.MP4", Valor("sin_imagen")}, {"C0006.MP4", Valor("ilegible")}}));
    std::set<std::pair<std::string, std::string>> avisos;
    for (const Valor& a : mesa["revisar"].elementos())
        if (a["c"].como_texto().rfind("video_", 0) == 0) avisos.insert({a["c"].como_texto(), a["n"].como_texto()});
    EXPECT_EQ(avisos, (std::set<std::pair<std::string, std::string>>{{"video_sin_imagen", "C0005.MP4"},
                                                                     {"video_ilegible", "C0006.MP4"}}));
}
