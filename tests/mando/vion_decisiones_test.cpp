// The user's hand edits reach the cut, whatever the file names and whatever crashed, through real engine
// processes on a small analysed project: a camera folder named in Latin-1 bytes and a clip with bytes that are
// not UTF-8 keep those bytes from the disk to the events and records and back into a pin; a pin or a link of a
// video that is not the project's is refused; a cut older than the hand edits on disk (by what they hold, whatever
// the clock says) or not the one its plan was built with is said to be so and is never sent; a hand-edit record
// that does not read stops the build and the send, one saved with a byte-order mark reads.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/herramientas.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "vion_motor.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;

namespace {

const std::string CARPETA = "camB \xe9t\xe9";
const std::string CLIP = "bad\xff\xfe.mp4";

struct Salida {
    int codigo = 0;
    std::string texto;
    std::vector<Valor> eventos() const { return vion::prueba::eventos_de(texto); }
    Valor ultimo_de(const std::string& tipo) const {
        Valor r;
        for (const Valor& e : eventos())
            if (e.obtener("tipo") == Valor(tipo)) r = e;
        return r;
    }
    Valor resultado() const { return ultimo_de("resultado"); }
    Valor codigo_error() const { return ultimo_de("error").obtener("codigo"); }
};

Salida vion_(const std::vector<std::string>& args) {
    vion::prueba::Motor m(args);
    const int c = m.terminar();
    return {c, m.leido};
}

Valor leer(const fs::path& f) { return vion::herramientas::json_leer(vion::plataforma::leer_texto(f)); }

void clip(const fs::path& ruta, int segundos) {
    const auto r = vion::plataforma::ejecutar(
        {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
         "testsrc2=size=320x180:rate=25:duration=" + std::to_string(segundos), "-f", "lavfi", "-i",
         "sine=frequency=440:duration=" + std::to_string(segundos), "-c:v", "libx264", "-preset", "veryfast",
         "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", "file:" + ruta.string()},
        120.0);
    if (!r.ok()) throw std::runtime_error("ffmpeg: " + r.errores);
}

// The analysed and built project every case copies: one camera folder in Latin-1 holding the clip with stray
// bytes and a plain one. Made once per build tree.
const fs::path& base() {
    static const fs::path dir = [] {
        const fs::path raiz = fs::path(VION_FIXTURES_DIR) / "proyecto_bytes";
        const fs::path p = raiz / "proyecto";
        fs::create_directories(raiz);
        const int fd = ::open((raiz.string() + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
        ::flock(fd, LOCK_EX);
        if (!fs::exists(raiz / "listo")) {
            fs::remove_all(p);
            fs::remove_all(raiz / CARPETA);
            fs::create_directories(raiz / CARPETA);
            clip(raiz / CARPETA / CLIP, 4);
            clip(raiz / CARPETA / "ok.mp4", 4);
            for (const std::vector<std::string>& orden :
                 {std::vector<std::string>{"crear", "--proyecto", p.string(), "--nombre", "Bytes", "--idioma", "en",
                                           "--sin-transcribir", "--camara", "B=" + (raiz / CARPETA).string()},
                  {"analizar", "--proyecto", p.string()},
                  {"armar", "--proyecto", p.string()}}) {
                const Salida s = vion_(orden);
                if (s.codigo != 0) throw std::runtime_error("vion " + orden[0] + ": " + s.texto);
            }
            std::ofstream(raiz / "listo") << "1\n";
        }
        ::flock(fd, LOCK_UN);
        ::close(fd);
        return p;
    }();
    return dir;
}

// A copy of the project with the files' times kept (a copy that stamps them anew would make any record look
// newer than the plan).
fs::path copia(const std::string& etiqueta) {
    const fs::path raiz(vion::fixtures::carpeta_temporal("vion_decisiones." + etiqueta));
    const fs::path dir = raiz / "proyecto";
    const auto r = vion::plataforma::ejecutar({"cp", "-a", base().string(), dir.string()}, 60.0);
    if (!r.ok()) throw std::runtime_error("cp: " + r.errores);
    return dir;
}

std::string ruta_clip() { return (base().parent_path() / CARPETA / CLIP).string(); }

// The stretches of `vf` in a plan list.
std::size_t de(const Valor& lista, const std::string& vf) {
    std::size_t n = 0;
    for (const Valor& x : lista.elementos()) n += x.obtener("video_file") == Valor(vf);
    return n;
}

}  // namespace

// The names go out in the events as the records keep them (each stray byte as \udcXX, never U+FFFD), read back
// to the same bytes, and a pin named from the event takes the clip out of the next cut.
TEST(VionDecisiones, NombreQueNoEsUtf8DelDiscoAlCorte) {
    const fs::path dir = copia("nombres");
    const std::string d = dir.string();
    const std::string clip = ruta_clip();

    const Salida estado = vion_({"estado", "--proyecto", d});
    ASSERT_EQ(estado.codigo, 0) << estado.texto;
    EXPECT_EQ(estado.resultado()["camaras"][0]["carpeta"], Valor(fs::path(clip).parent_path().string()));
    EXPECT_NE(estado.texto.find(R"(camB \udce9t\udce9)"), std::string::npos) << estado.texto;

    const Salida mesa = vion_({"mesa", "--proyecto", d});
    ASSERT_EQ(mesa.codigo, 0) << mesa.texto;
    std::vector<std::string> rutas;
    const Valor archivos = mesa.resultado()["archivos"];
    for (const Valor& a : archivos.elementos()) rutas.push_back(a["ruta"].como_texto());
    EXPECT_NE(std::find(rutas.begin(), rutas.end(), clip), rutas.end()) << mesa.texto;
    for (const Salida* s : {&estado, &mesa}) EXPECT_EQ(s->texto.find("\xef\xbf\xbd"), std::string::npos) << s->texto;
    EXPECT_NE(vion::plataforma::leer_texto(dir / "mesa.json").find(R"(bad\udcff\udcfe.mp4)"), std::string::npos);
    ASSERT_GT(de(leer(dir / "edit_plan.json")["timeline"], clip), 0u);

    // Remove, as the workbench sends it: the path as the event gave it, inside a JSON batch.
    const Valor cambios = Valor::lista({Valor::mapa({{"video_file", Valor(clip)}, {"start", 0.0}, {"end", 10.0},
                                                     {"estado", "fuera"}})});
    const Salida fijar = vion_({"fijar", "--proyecto", d, "--cambios", vion::herramientas::json_texto(cambios)});
    ASSERT_EQ(fijar.codigo, 0) << fijar.texto;
    EXPECT_EQ(leer(dir / "rescates.json")[0]["video_file"], Valor(clip));

    const Salida armar = vion_({"armar", "--proyecto", d, "--rapido"});
    ASSERT_EQ(armar.codigo, 0) << armar.texto;
    const Valor plan = leer(dir / "edit_plan.json");
    EXPECT_EQ(de(plan["timeline"], clip), 0u) << vion::herramientas::json_texto(plan["timeline"]);
    EXPECT_GT(de(plan["timeline"], (fs::path(clip).parent_path() / "ok.mp4").string()), 0u);
}

// A pin or a link must name one of the project's videos (the raw bytes of one included); anything else is refused
// with its code and nothing is stored.
TEST(VionDecisiones, VideoQueNoEsDelProyecto) {
    const fs::path dir = copia("ajeno");
    const std::string d = dir.string();
    const std::string clip = ruta_clip();
    const std::string wav = vion::fixtures::ruta("rafaga_a.wav");
    auto pin = [](const std::string& vf) {
        return Valor::mapa({{"video_file", Valor(vf)}, {"start", 0.5}, {"end", 1.5}, {"estado", "dentro"}});
    };
    auto enlace = [&](const std::string& audio) {
        return vion::herramientas::json_texto(
            Valor::lista({Valor::mapa({{"clip", clip}, {"audio", audio}, {"pos_s", 0.0}, {"modo", "a mano"}})}));
    };
    // A link with an audio name counts by what it reaches: one to a file that is no audio is refused as that file
    // named directly is; one to a recording is taken.
    const fs::path malo = dir.parent_path() / "evil.wav", bueno = dir.parent_path() / "bueno.wav";
    fs::create_symlink("/etc/passwd", malo);
    fs::create_symlink(wav, bueno);
    struct Caso {
        std::vector<std::string> orden;
        const char* codigo;
        Valor datos;
    };
    const std::vector<Caso> casos = {
        {{"fijar", "--cambios", vion::herramientas::json_texto(Valor::lista({pin("/etc/passwd")}))}, "video_ajeno",
         Valor::mapa({{"cambio", 0}})},
        {{"fijar", "--cambios", vion::herramientas::json_texto(Valor::lista({pin(clip), pin("/nonexistent/x.mp4")}))},
         "video_ajeno", Valor::mapa({{"cambio", 1}})},
        {{"rescatar", "--video", "/nonexistent/x.mp4", "--inicio", "0.5", "--fin", "1.5"}, "video_ajeno", Valor::mapa()},
        {{"rescatar", "--video", clip + "x", "--inicio", "0.5", "--fin", "1.5", "--quitar"}, "video_ajeno", Valor::mapa()},
        {{"enlazar-audio", "--poner",
          vion::herramientas::json_texto(Valor::lista(
              {Valor::mapa({{"clip", "/etc/passwd"}, {"audio", wav}, {"pos_s", 0.0}, {"modo", "a mano"}})}))},
         "enlace_invalido", Valor::mapa()},
        {{"enlazar-audio", "--poner", enlace("/etc/passwd")}, "enlace_invalido", Valor::mapa()},
        {{"enlazar-audio", "--poner", enlace(malo.string())}, "enlace_invalido", Valor::mapa()},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.orden[0] + " " + c.orden[1] + " " + c.orden[2]);
        std::vector<std::string> orden = c.orden;
        orden.insert(orden.begin() + 1, {"--proyecto", d});
        const Salida s = vion_(orden);
        EXPECT_EQ(s.codigo, 1) << s.texto;
        EXPECT_EQ(s.codigo_error(), Valor(c.codigo)) << s.texto;
        Valor datos = s.ultimo_de("error").copia();
        for (const char* k : {"v", "tipo", "codigo", "mensaje", "accion"}) datos.borrar(k);
        EXPECT_EQ(datos, c.datos);
        for (const char* f : {"rescates.json", "likejournal.jsonl", "audios_enlazados.json"})
            EXPECT_FALSE(fs::exists(dir / f)) << f;
    }
    const Salida enlazado = vion_({"enlazar-audio", "--proyecto", d, "--poner", enlace(bueno.string())});
    ASSERT_EQ(enlazado.codigo, 0) << enlazado.texto;
    EXPECT_EQ(leer(dir / "audios_enlazados.json")["enlaces"][0]["audio"], Valor(bueno.string()));
    // The clip by its raw bytes on the command line is the project's.
    const Salida s = vion_({"rescatar", "--proyecto", d, "--video", clip, "--inicio", "0.5", "--fin", "1.5"});
    ASSERT_EQ(s.codigo, 0) << s.texto;
    EXPECT_EQ(leer(dir / "rescates.json")[0]["video_file"], Valor(clip));
    // A pin kept for a video the project no longer has may still be released.
    vion::herramientas::escribir_json(dir / "rescates.json",
                                      Valor::lista({pin("/ya/no/esta.mp4"), leer(dir / "rescates.json")[0]}));
    const Salida libre = vion_({"fijar", "--proyecto", d, "--cambios",
                                R"([{"video_file": "/ya/no/esta.mp4", "start": 0.5, "end": 1.5, "estado": "libre"}])"});
    ASSERT_EQ(libre.codigo, 0) << libre.texto;
    EXPECT_EQ(leer(dir / "rescates.json").tamano(), 1u);
}

// Before any analysis the camera folder's videos are the project's, taken by their names: a link among them counts
// by what it reaches. "passwd.MP4" pointing at a file that is no video is refused as that file named directly is,
// and nothing is stored; a link to a clip (a card copied with links) is a video like the clip.
TEST(VionDecisiones, UnEnlaceDeLaCarpetaCuentaPorLoQueAlcanza) {
    const fs::path raiz(vion::fixtures::carpeta_temporal("vion_decisiones.enlace_carpeta"));
    const fs::path cam = raiz / "cam", dir = raiz / "proyecto";
    fs::create_directories(cam);
    fs::copy_file(vion::fixtures::ruta("testsrc2_640x360_25.mp4"), cam / "C0001.MP4");
    fs::create_symlink("/etc/passwd", cam / "passwd.MP4");
    fs::create_symlink(cam / "C0001.MP4", cam / "C0002.MP4");
    const Salida crear = vion_({"crear", "--proyecto", dir.string(), "--nombre", "E", "--camara", "A=" + cam.string()});
    ASSERT_EQ(crear.codigo, 0) << crear.texto;
    const auto rescatar = [&](const fs::path& v) {
        return vion_({"rescatar", "--proyecto", dir.string(), "--video", v.string(), "--inicio", "0.5", "--fin", "1.5"});
    };
    for (const fs::path& v : {fs::path("/etc/passwd"), cam / "passwd.MP4"}) {
        const Salida s = rescatar(v);
        EXPECT_EQ(s.codigo, 1) << v << s.texto;
        EXPECT_EQ(s.codigo_error(), Valor("video_ajeno")) << v << s.texto;
        EXPECT_FALSE(fs::exists(dir / "rescates.json")) << v;
    }
    const Salida s = rescatar(cam / "C0002.MP4");
    ASSERT_EQ(s.codigo, 0) << s.texto;
    EXPECT_EQ(leer(dir / "rescates.json")[0]["video_file"], Valor((cam / "C0002.MP4").string()));
}

// A removal stored after the last build (its rebuild never ran: the page's server killed, a crash) leaves a cut
// that is stale: the status and the table say so, the table shows the pending pin, a send is refused and writes
// nothing, a preview still answers; the next build clears it.
TEST(VionDecisiones, CorteMasViejoQueLasEdiciones) {
    const fs::path dir = copia("vencido");
    const std::string d = dir.string();
    // The status always says it; the table only when it is so.
    auto vencido = [&](const char* orden) {
        const Salida s = vion_({orden, "--proyecto", d});
        EXPECT_EQ(s.codigo, 0) << s.texto;
        return s.resultado().obtener("corte_vencido", std::string_view(orden) == "mesa" ? Valor(false) : Valor());
    };
    EXPECT_EQ(vencido("estado"), Valor(false));
    EXPECT_EQ(vencido("mesa"), Valor(false));

    // A shot of the cut taken out, as the workbench sends it.
    const Valor tabla = leer(dir / "mesa.json");
    Valor id;
    for (const Valor& p : tabla["planos"].elementos())
        if (p.obtener("e").verdad()) id = p["id"];
    ASSERT_TRUE(id.es_texto()) << vion::herramientas::json_texto(tabla);
    const Salida fijar = vion_({"fijar", "--proyecto", d, "--cambios",
                                vion::herramientas::json_texto(Valor::lista({Valor::mapa({{"id", id}, {"estado", "fuera"}})}))});
    ASSERT_EQ(fijar.codigo, 0) << fijar.texto;

    EXPECT_EQ(vencido("estado"), Valor(true));
    const Salida mesa = vion_({"mesa", "--proyecto", d});
    EXPECT_EQ(mesa.resultado()["corte_vencido"], Valor(true));
    Valor fijado;
    const Valor planos = mesa.resultado()["planos"];
    for (const Valor& p : planos.elementos())
        if (p["id"] == id) fijado = p.obtener("fijado");
    EXPECT_EQ(fijado, Valor("fuera")) << mesa.texto;
    EXPECT_FALSE(leer(dir / "mesa.json").contiene("corte_vencido"));

    for (const std::vector<std::string>& extra : {std::vector<std::string>{"--espera", "0"}, {"--editor", "otro"},
                                                  {"--solo-sumados", "--espera", "0"}}) {
        std::vector<std::string> orden = {"enviar", "--proyecto", d};
        orden.insert(orden.end(), extra.begin(), extra.end());
        SCOPED_TRACE(extra[0]);
        const Salida s = vion_(orden);
        EXPECT_EQ(s.codigo, 1) << s.texto;
        EXPECT_EQ(s.codigo_error(), Valor("corte_vencido")) << s.texto;
        EXPECT_EQ(s.ultimo_de("error")["archivos"], Valor::lista({Valor("rescates.json")}));
        EXPECT_FALSE(fs::exists(dir / "envios.json"));
    }
    const Salida previsto = vion_({"enviar", "--proyecto", d, "--previsto"});
    EXPECT_EQ(previsto.codigo, 0) << previsto.texto;

    const Salida armar = vion_({"armar", "--proyecto", d, "--rapido"});
    ASSERT_EQ(armar.codigo, 0) << armar.texto;
    EXPECT_EQ(vencido("estado"), Valor(false));
    EXPECT_EQ(vencido("mesa"), Valor(false));
    const Salida otro = vion_({"enviar", "--proyecto", d, "--editor", "otro"});
    EXPECT_EQ(otro.codigo, 0) << otro.texto;
}

namespace {

std::string bytes_de(const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void escribir(const fs::path& f, const std::string& bytes) { std::ofstream(f, std::ios::binary) << bytes; }

// The clip taken out, as the user writes it into rescates.json by hand.
std::string fuera_a_mano() {
    return R"([{"video_file": )" + vion::herramientas::json_texto(Valor(ruta_clip())) +
           R"(, "start": 0, "end": 10, "estado": "fuera"}])";
}

Salida vion_en(const std::string& programa, const std::vector<std::string>& args) {
    vion::prueba::Motor m(args, programa);
    const int c = m.terminar();
    return {c, m.leido};
}

}  // namespace

// A record of the user's hand edits that does not read as a whole (a stray character, deep nesting, another type,
// values its reader cannot take) stops the build, the workbench's quick rebuild and a send, naming the file: the
// cut is never made or sent as if the edits were not there, and neither the record nor the cut is rewritten.
TEST(VionDecisiones, EdicionesQueNoSeLeenDetienenElArmadoYElEnvio) {
    struct Caso {
        const char* archivo;
        std::string bytes;
    };
    const std::vector<Caso> casos = {
        {"rescates.json", fuera_a_mano() + "x"},
        {"rescates.json", std::string(5000, '[') + std::string(5000, ']')},
        {"rescates.json", R"({"video_file": "x", "start": 0, "end": 10})"},
        {"ajustes.json", R"({"version": 2, "controles": {"mov": "poco"}})"},
        {"speech_overrides.json", R"({"files": []})"},
        {"speechpins.json", "[]"},
        {"audios_enlazados.json", R"({"version": 1, "enlaces": [})"},
        {"relojes_usuario.json", R"({"manual": 3})"},
    };
    for (std::size_t i = 0; i < casos.size(); ++i) {
        const Caso& c = casos[i];
        SCOPED_TRACE(std::string(c.archivo) + " " + c.bytes.substr(0, 40));
        const fs::path dir = copia("ilegible" + std::to_string(i));
        const std::string d = dir.string();
        escribir(dir / c.archivo, c.bytes);
        const std::string xml = bytes_de(dir / "timeline.xml"), plan = bytes_de(dir / "edit_plan.json");
        const std::string analisis = bytes_de(dir / "footage_analysis.json");
        std::vector<std::vector<std::string>> ordenes = {{"armar", "--proyecto", d, "--rapido"},
                                                         {"enviar", "--proyecto", d, "--editor", "otro"},
                                                         {"enviar", "--proyecto", d, "--espera", "0"}};
        if (i == 0) ordenes.push_back({"armar", "--proyecto", d});
        // The clock fixes and the hand links place cameras and sound in the analysis too.
        if (std::string_view(c.archivo) == "relojes_usuario.json" || std::string_view(c.archivo) == "audios_enlazados.json")
            ordenes.push_back({"analizar", "--proyecto", d});
        for (const auto& orden : ordenes) {
            SCOPED_TRACE(orden[0] + " " + orden.back());
            const Salida s = vion_(orden);
            EXPECT_EQ(s.codigo, 1) << s.texto;
            const Valor error = s.ultimo_de("error");
            EXPECT_EQ(error["codigo"], Valor("cambios_ilegibles")) << s.texto;
            EXPECT_EQ(error["archivo"], Valor(c.archivo));
            EXPECT_NE(error["mensaje"]["en"].como_texto().find(c.archivo), std::string::npos) << s.texto;
        }
        EXPECT_EQ(bytes_de(dir / c.archivo), c.bytes);
        EXPECT_EQ(bytes_de(dir / "timeline.xml"), xml);
        EXPECT_EQ(bytes_de(dir / "edit_plan.json"), plan);
        EXPECT_EQ(bytes_de(dir / "footage_analysis.json"), analisis);
        EXPECT_FALSE(fs::exists(dir / "envios.json"));
        // The failed rebuild is the project's last job, with the error the workbench shows when it is opened.
        const Valor trabajo = vion_({"estado", "--proyecto", d}).resultado()["trabajo"];
        EXPECT_EQ(trabajo["estado"], Valor("error"));
        EXPECT_EQ(trabajo["error"]["codigo"], Valor("cambios_ilegibles"));
    }
}

// Records saved with a byte-order mark, as some editors save them, are read as they stand: the cut holds them.
TEST(VionDecisiones, EdicionesGuardadasConMarcaDeOrden) {
    const fs::path dir = copia("bom");
    const std::string d = dir.string();
    const std::string bom = "\xEF\xBB\xBF";
    escribir(dir / "rescates.json", bom + fuera_a_mano());
    escribir(dir / "ajustes.json", bom + R"({"version": 2, "controles": {"mov": 0.4, "foc": 0.5, "luz": 0.5,
        "exi": 0.5, "dur": 0.5, "frag": 3, "cont": 1}})");
    escribir(dir / "relojes_usuario.json", bom + R"({"manual": {}})");
    escribir(dir / "audios_enlazados.json", bom + R"({"version": 1, "enlaces": []})");
    const Salida armar = vion_({"armar", "--proyecto", d, "--rapido"});
    ASSERT_EQ(armar.codigo, 0) << armar.texto;
    const Valor plan = leer(dir / "edit_plan.json");
    EXPECT_EQ(de(plan["timeline"], ruta_clip()), 0u);
    EXPECT_GT(plan["timeline"].tamano(), 0u);
    EXPECT_EQ(leer(dir / "mesa.json")["ajustes"]["mov"], Valor(0.4));
    EXPECT_EQ(vion_({"estado", "--proyecto", d}).resultado()["corte_vencido"], Valor(false));
    EXPECT_EQ(vion_({"enviar", "--proyecto", d, "--editor", "otro"}).codigo, 0);
}

// An edit whose file time says it is no newer than the plan (a clock set back, a time copied onto it) is still
// one the cut lacks, and a save that changes nothing is none: the cut is judged by what the records hold.
TEST(VionDecisiones, EdicionConLaHoraDelPlan) {
    const fs::path dir = copia("hora");
    const std::string d = dir.string();
    const Valor cambios = Valor::lista({Valor::mapa({{"video_file", Valor(ruta_clip())}, {"start", 0.0},
                                                     {"end", 10.0}, {"estado", "fuera"}})});
    ASSERT_EQ(vion_({"fijar", "--proyecto", d, "--cambios", vion::herramientas::json_texto(cambios)}).codigo, 0);
    const auto r = vion::plataforma::ejecutar(
        {"touch", "-r", (dir / "edit_plan.json").string(), (dir / "rescates.json").string()}, 30.0);
    ASSERT_TRUE(r.ok()) << r.errores;

    EXPECT_EQ(vion_({"estado", "--proyecto", d}).resultado()["corte_vencido"], Valor(true));
    EXPECT_EQ(vion_({"mesa", "--proyecto", d}).resultado()["corte_vencido"], Valor(true));
    const Salida enviar = vion_({"enviar", "--proyecto", d, "--espera", "0"});
    EXPECT_EQ(enviar.codigo_error(), Valor("corte_vencido")) << enviar.texto;
    EXPECT_EQ(enviar.ultimo_de("error")["archivos"], Valor::lista({Valor("rescates.json")}));

    ASSERT_EQ(vion_({"armar", "--proyecto", d, "--rapido"}).codigo, 0);
    EXPECT_EQ(de(leer(dir / "edit_plan.json")["timeline"], ruta_clip()), 0u);
    EXPECT_EQ(vion_({"estado", "--proyecto", d}).resultado()["corte_vencido"], Valor(false));
    // Written again as it was, with a new time: nothing to build.
    escribir(dir / "rescates.json", bytes_de(dir / "rescates.json"));
    EXPECT_EQ(vion_({"estado", "--proyecto", d}).resultado()["corte_vencido"], Valor(false));
}

// A word that names no editor is refused as a bad frame rate is, before anything is written or handed over.
TEST(VionDecisiones, EditorQueNoExisteSeRechaza) {
    const fs::path dir = copia("editor");
    const fs::path buzon = dir.parent_path() / "buzon";
    vion::fixtures::Entorno conector("VION_CONECTOR_DIR", buzon.c_str());
    for (const char* editor : {"Premiere", "finalcut", ""}) {
        SCOPED_TRACE(editor);
        const Salida s = vion_({"enviar", "--proyecto", dir.string(), "--editor", editor, "--espera", "0"});
        EXPECT_EQ(s.codigo, 1) << s.texto;
        EXPECT_EQ(s.codigo_error(), Valor("editor_invalido")) << s.texto;
        EXPECT_FALSE(fs::exists(dir / "envios.json"));
        EXPECT_FALSE(fs::exists(buzon));
    }
}

// A project made again without one of its cameras: that camera's analysis and the cut that plays it leave with
// it, as when the camera list is edited, and the user is told which camera went.
TEST(VionDecisiones, CrearDeNuevoSinUnaCamara) {
    const fs::path dir = copia("sin_camara");
    const std::string d = dir.string();
    const fs::path otra = dir.parent_path() / "otra";
    fs::create_directories(otra);
    const Salida s = vion_({"crear", "--proyecto", d, "--nombre", "Bytes", "--idioma", "en", "--camara",
                            "C=" + otra.string()});
    ASSERT_EQ(s.codigo, 0) << s.texto;
    Valor aviso;
    for (const Valor& e : s.eventos())
        if (e.obtener("codigo") == Valor("camaras_quitadas")) aviso = e;
    ASSERT_TRUE(aviso.es_mapa()) << s.texto;
    EXPECT_EQ(aviso["camaras"], Valor::lista({Valor("B")}));
    EXPECT_NE(aviso["mensaje"]["en"].como_texto().find("camera “B”"), std::string::npos) << s.texto;
    EXPECT_TRUE(leer(dir / "footage_analysis.json").vacio());
    EXPECT_FALSE(fs::exists(dir / "timeline.xml"));
    const Valor estado = vion_({"estado", "--proyecto", d}).resultado();
    EXPECT_EQ(estado["corte"], Valor(false));
    EXPECT_EQ(estado["analizados"], Valor(0));
    EXPECT_EQ(vion_({"enviar", "--proyecto", d, "--editor", "otro"}).codigo_error(), Valor("sin_corte"));
}

// A build cut short between the cuts and their plan (killed right after one of them is in place) leaves a plan
// that does not vouch for the cuts on disk: the status says the cut is stale and a send refuses it until a build
// ends. Once the plan is in place, cut, music cut and plan agree. A build that puts no music under the cut takes
// away the music cut of an earlier one.
TEST(VionDecisiones, ArmadoCortadoEntreLosCortesYSuPlan) {
    const fs::path dir = copia("cortado");
    const std::string d = dir.string();
    vion::fixtures::Entorno datos("XDG_DATA_HOME", (dir.parent_path() / "datos").c_str());
    const std::string cancion = vion::fixtures::hacer(
        "decisiones_cancion.wav", {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=220:d=30", "{salida}"});
    const auto tc = vion::plataforma::ejecutar({VION_BUILD_DIR "/tunecut", "--local", d, cancion}, 180.0);
    ASSERT_TRUE(tc.ok()) << tc.salida << tc.errores;
    const Valor cands = leer(dir / "music_candidates.json")["candidates"];
    ASSERT_EQ(cands.tamano(), 1u);
    // Approved in a selection saved with a byte-order mark.
    escribir(dir / "music_selection.json",
             "\xEF\xBB\xBF" + vion::herramientas::json_texto(Valor::mapa({{"approved", Valor::lista({cands[0]["id"]})}})));
    {
        vion::fixtures::Entorno musica("VION_MUSICA", "1");
        const Salida armar = vion_({"armar", "--proyecto", d, "--rapido"});
        ASSERT_EQ(armar.codigo, 0) << armar.texto;
        ASSERT_TRUE(armar.resultado()["xml_musica"].es_texto()) << armar.texto;
    }
    ASSERT_GT(de(leer(dir / "edit_plan_music.json")["timeline"], ruta_clip()), 0u);
    const Valor cambios = Valor::lista({Valor::mapa({{"video_file", Valor(ruta_clip())}, {"start", 0.0},
                                                     {"end", 10.0}, {"estado", "fuera"}})});
    ASSERT_EQ(vion_({"fijar", "--proyecto", d, "--cambios", vion::herramientas::json_texto(cambios)}).codigo, 0);

    for (const std::string tras : {"timeline.xml", "timeline_music.xml", "edit_plan.json"}) {
        SCOPED_TRACE(tras);
        const fs::path cd = dir.parent_path() / ("tras_" + tras);
        const auto cp = vion::plataforma::ejecutar({"cp", "-a", d, cd.string()}, 60.0);
        ASSERT_TRUE(cp.ok()) << cp.errores;
        {
            vion::fixtures::Entorno musica("VION_MUSICA", "1");
            vion::fixtures::Entorno cortar("VION_CORTAR_TRAS", tras.c_str());
            const Salida s = vion_en(VION_BUILD_DIR "/tests/vion_cortado", {"armar", "--proyecto", cd.string(), "--rapido"});
            ASSERT_EQ(s.codigo, -SIGKILL) << s.texto;
        }
        const bool partido = tras != "edit_plan.json";
        EXPECT_EQ(vion_({"estado", "--proyecto", cd.string()}).resultado()["corte_vencido"], Valor(partido));
        const Salida enviar = vion_({"enviar", "--proyecto", cd.string(), "--editor", "otro"});
        if (partido) {
            EXPECT_EQ(enviar.codigo_error(), Valor("corte_vencido")) << enviar.texto;
            EXPECT_EQ(enviar.ultimo_de("error")["archivos"],
                      Valor::lista({Valor("rescates.json"), Valor("timeline.xml")}));
        } else {
            EXPECT_EQ(enviar.codigo, 0) << enviar.texto;
            EXPECT_EQ(de(leer(cd / "edit_plan.json")["timeline"], ruta_clip()), 0u);
            EXPECT_EQ(de(leer(cd / "edit_plan_music.json")["timeline"], ruta_clip()), 0u);
        }
    }

    // Built again without music: no music cut of the older cut stays beside the new one.
    ASSERT_EQ(vion_({"armar", "--proyecto", d, "--rapido"}).codigo, 0);
    EXPECT_FALSE(fs::exists(dir / "timeline_music.xml"));
    EXPECT_FALSE(fs::exists(dir / "edit_plan_music.json"));
    EXPECT_EQ(vion_({"estado", "--proyecto", d}).resultado()["corte_vencido"], Valor(false));
}
