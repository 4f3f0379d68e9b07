// The command line as a user types it: a project named relative to the folder the command runs from, through
// crear, analizar and armar with a drifting recorder and through a song of the user's own and the music build, run
// from another folder too; records an older build wrote with the project's relative spelling, read back or named
// as damaged; a project created again without one of its cameras; what crear checks of what it is given.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "core/herramientas.h"
#include "core/plataforma.h"
#include "core/url.h"
#include "fixtures/fixtures.h"
#include "mando/proyecto_fondo.h"
#include "mando/vion_motor.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;

namespace {

struct Corrida {
    int codigo = -1;
    std::vector<Valor> eventos;
    std::string salida, errores;
    // The first event of `tipo` (with `codigo`, when given); null when none.
    Valor evento(const std::string& tipo, const std::string& codigo = "") const {
        for (const Valor& e : eventos)
            if (e.obtener("tipo") == Valor(tipo) && (codigo.empty() || e.obtener("codigo") == Valor(codigo))) return e;
        return Valor();
    }
};

// `programa` run from the folder `desde`, with `entorno` added to this process's environment.
Corrida correr(const fs::path& desde, const std::vector<std::string>& args,
               const std::vector<std::pair<std::string, std::string>>& entorno = {},
               const std::string& programa = VION_BUILD_DIR "/vion") {
    static int n = 0;
    const fs::path salida = desde / (".salida" + std::to_string(++n)), errores = desde / (".errores" + std::to_string(n));
    std::vector<char*> argv{const_cast<char*>(programa.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(desde.c_str()) != 0) ::_exit(126);
        for (const auto& [k, v] : entorno) ::setenv(k.c_str(), v.c_str(), 1);
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(salida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errores.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    Corrida c;
    c.codigo = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
    c.salida = vion::plataforma::leer_texto(salida);
    c.errores = vion::plataforma::leer_texto(errores);
    fs::remove(salida);
    fs::remove(errores);
    c.eventos = vion::prueba::eventos_de(c.salida);
    return c;
}

Valor leer(const fs::path& p) { return vion::herramientas::json_leer(vion::plataforma::leer_texto(p)); }

void escribir(const fs::path& p, const Valor& v) {
    vion::herramientas::OpcionesJson o;
    o.indent = 2;
    vion::herramientas::escribir_json(p, v, o);
}

// Every file a Premiere timeline names, as paths.
std::vector<std::string> rutas_de(const fs::path& xml) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_file(xml.c_str())) << xml;
    std::vector<std::string> r;
    for (const auto& n : doc.select_nodes("//pathurl")) {
        std::string u = n.node().text().as_string();
        EXPECT_EQ(u.rfind("file://", 0), 0u) << u;
        r.push_back(vion::herramientas::sin_porcentajes(u.substr(7)));
    }
    return r;
}

// A 40 s song: a click every half second over a tone.
std::string cancion() {
    return vion::fixtures::hacer(
        "rutas_cancion.wav", {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                              "aevalsrc='0.6*lt(mod(t\\,0.5)\\,0.015)*sin(2*PI*1500*t) + 0.2*sin(2*PI*220*t)':s=22050:d=40",
                              "-ac", "1", "{salida}"});
}

}  // namespace

// The README's road typed with relative paths: the project and its folders relative to where each command runs,
// analysed from a folder beside it, built from both; the recorder (stereo at 48 kHz, its clock measured drifting
// from the camera's) is placed through its copy at the camera clock. Then a song of the user's own by `tunecut --local` and the music build, from
// another folder: the timeline with the song is written and named. Then the same records as an older build wrote
// them (the project's relative spelling) are read back, and one that names no place of the project is refused.
TEST(VionRutas, ProyectoRelativoDeCrearAArmarYLaMusica) {
    const fs::path base = vion::fixtures::carpeta_temporal("vion_rutas.relativo");
    fs::create_directories(base / "Cam");
    fs::create_directories(base / "m2" / "MIC");
    fs::create_directories(base / "otra");
    const std::string mic = vion::pruebas::detail_fondo::microfono();
    fs::copy_file(sync_medios::camara("fondo_c1.mp4", confirmar_medios::camara(10.0, 14.0, mic, "fondo"), 14.0,
                                      "2024-05-01T10:00:10Z"),
                  base / "Cam" / "C001.mp4");
    fs::copy_file(vion::fixtures::hacer("rutas_tascam.wav",
                                        {"sox", "-R", "-D", mic, "-r", "48000", "-c", "2", "-b", "16", "{salida}"}),
                  base / "m2" / "MIC" / "TASCAM_0001.WAV");
    const fs::path proyecto = base / "p" / "habla_mic";
    // Every synced recording gets its copy at the camera clock, not only those under a speech.
    const std::vector<std::pair<std::string, std::string>> entorno = {{"XDG_DATA_HOME", (base / "datos").string()},
                                                                       {"HF_HOME", (base / "hf").string()},
                                                                       {"VION_MIC_SOLO_VOZ", "0"}};

    Corrida crear = correr(base, {"crear", "--proyecto", "p/habla_mic", "--nombre", "Habla", "--idioma", "es",
                                  "--camara", "Cam=Cam", "--audio", "m2/MIC"});
    ASSERT_EQ(crear.codigo, 0) << crear.salida << crear.errores;
    EXPECT_EQ(crear.evento("inicio")["proyecto"], Valor("p/habla_mic"));  // as typed
    const Valor registro = leer(proyecto / "proyecto.json");
    EXPECT_EQ(registro["camaras"][0]["carpeta"], Valor((base / "Cam").string()));
    EXPECT_EQ(registro["audio"], Valor((base / "m2" / "MIC").string()));

    Corrida analizar = correr(base / "otra", {"analizar", "--proyecto", "../p/habla_mic"}, entorno);
    ASSERT_EQ(analizar.codigo, 0) << analizar.salida << analizar.errores;
    const fs::path original = base / "m2" / "MIC" / "TASCAM_0001.WAV";
    const Valor ficha = leer(proyecto / "soundbench.json")["archivos"].obtener(original.string());
    const std::string copia = ficha.obtener("audio_corregido").texto_o("");
    ASSERT_EQ(copia, (proyecto / "soundbench" / "TASCAM_0001_corregido.wav").string())
        << vion::herramientas::json_texto(ficha);
    ASSERT_TRUE(fs::exists(copia));
    EXPECT_NE(ficha["factor_copia"].numero_o(1.0), 1.0) << "the copy is at the camera clock";
    // The clip is a speech the user confirmed: the recorder plays under it.
    escribir(proyecto / "speech_overrides.json",
             Valor::mapa({{"files", Valor::mapa({{(base / "Cam" / "C001.mp4").string(), true}})}}));

    for (const fs::path& desde : {base, base / "otra"}) {
        const std::string dicho = desde == base ? "p/habla_mic" : "../p/habla_mic";
        Corrida armar = correr(desde, {"armar", "--proyecto", dicho}, entorno);
        ASSERT_EQ(armar.codigo, 0) << armar.salida << armar.errores;
        const Valor r = armar.evento("resultado");
        EXPECT_EQ(r["xml"], Valor((proyecto / "timeline.xml").string())) << armar.salida;
        EXPECT_FALSE(r.contiene("xml_musica"));
        EXPECT_TRUE(armar.evento("aviso", "musica_no_aplicada").es_nulo()) << "no music was asked for";
        bool recorder = false;
        for (const std::string& f : rutas_de(proyecto / "timeline.xml")) {
            EXPECT_TRUE(fs::exists(f)) << f;
            recorder = recorder || f == copia;
        }
        EXPECT_TRUE(recorder) << "the recorder's copy is under the cut";
    }

    // The user's song, added from the project's parent with a relative project and song.
    fs::copy_file(cancion(), base / "song.wav");
    Corrida tunecut = correr(base, {"--local", "p/habla_mic", "song.wav"}, entorno, VION_BUILD_DIR "/tunecut");
    ASSERT_EQ(tunecut.codigo, 0) << tunecut.salida << tunecut.errores;
    const Valor candidatas = leer(proyecto / "music_candidates.json");
    ASSERT_EQ(candidatas["candidates"].tamano(), 1u);
    const std::string id = candidatas["candidates"][0]["id"].como_texto();
    const std::string archivo = candidatas["candidates"][0]["file"].como_texto();
    EXPECT_EQ(fs::path(archivo).parent_path(), proyecto / "music_candidates") << archivo;
    ASSERT_TRUE(fs::exists(archivo));

    auto con_musica = entorno;
    con_musica.emplace_back("VION_MUSICA", "1");
    {
        // Music asked for with nothing approved yet: said, with the reason, in both languages.
        Corrida armar = correr(base / "otra", {"armar", "--proyecto", "../p/habla_mic"}, con_musica);
        ASSERT_EQ(armar.codigo, 0) << armar.salida << armar.errores;
        const Valor aviso = armar.evento("resultado")["aviso"];
        EXPECT_EQ(aviso["codigo"], Valor("musica_no_aplicada")) << armar.salida;
        EXPECT_EQ(aviso["motivo"], Valor("sin_seleccion"));
        EXPECT_FALSE(aviso["mensaje"]["es"].texto_o("").empty());
        EXPECT_FALSE(aviso["mensaje"]["en"].texto_o("").empty());
        EXPECT_EQ(armar.evento("aviso", "musica_no_aplicada")["mensaje"], aviso["mensaje"]);
    }
    std::ofstream(proyecto / "music_selection.json") << "{\"approved\": [\"" << id << "\"]}";
    {
        Corrida armar = correr(base / "otra", {"armar", "--proyecto", "../p/habla_mic"}, con_musica);
        ASSERT_EQ(armar.codigo, 0) << armar.salida << armar.errores;
        const Valor r = armar.evento("resultado");
        EXPECT_EQ(r["xml_musica"], Valor((proyecto / "timeline_music.xml").string())) << armar.salida;
        EXPECT_FALSE(r.contiene("aviso")) << armar.salida;
        ASSERT_TRUE(fs::exists(proyecto / "timeline_music.xml"));
        std::vector<std::string> en_musica = rutas_de(proyecto / "timeline_music.xml");
        EXPECT_NE(std::find(en_musica.begin(), en_musica.end(), archivo), en_musica.end());
        EXPECT_EQ(armar.errores.find("NOT SET"), std::string::npos);
    }

    // The records as an older build run from the project's parent wrote them: the project's relative spelling in
    // the corrected copy and the song's file. Read back from the project, and stored absolute again.
    {
        Valor sb = leer(proyecto / "soundbench.json");
        sb["archivos"][original.string()].poner("audio_corregido", "p/habla_mic/soundbench/TASCAM_0001_corregido.wav");
        escribir(proyecto / "soundbench.json", sb);
        Valor mc = leer(proyecto / "music_candidates.json");
        mc["candidates"][0].poner("file", "p/habla_mic/music_candidates/" + fs::path(archivo).filename().string());
        escribir(proyecto / "music_candidates.json", mc);
        fs::remove(proyecto / "timeline_music.xml");
        Corrida armar = correr(base / "otra", {"armar", "--proyecto", proyecto.string()}, con_musica);
        ASSERT_EQ(armar.codigo, 0) << armar.salida << armar.errores;
        EXPECT_TRUE(armar.evento("resultado").contiene("xml_musica")) << armar.salida;
        EXPECT_EQ(leer(proyecto / "soundbench.json")["archivos"][original.string()]["audio_corregido"], Valor(copia));
        EXPECT_EQ(leer(proyecto / "music_candidates.json")["candidates"][0]["file"], Valor(archivo));
    }
    // One that names no place of the project cannot be guessed: the build says which record and what to run, and
    // the analysis makes the copy again.
    {
        Valor sb = leer(proyecto / "soundbench.json");
        sb["archivos"][original.string()].poner("audio_corregido", "en/otro/sitio/TASCAM_0001_corregido.wav");
        escribir(proyecto / "soundbench.json", sb);
        Corrida armar = correr(base, {"armar", "--proyecto", "p/habla_mic"}, entorno);
        EXPECT_EQ(armar.codigo, 1);
        const Valor error = armar.evento("error");
        EXPECT_EQ(error["codigo"], Valor("proyecto_danado")) << armar.salida;
        EXPECT_EQ(error["archivo"], Valor("soundbench.json"));
        EXPECT_EQ(error["ejecutar"], Valor("vion analizar --proyecto " + proyecto.string()));
        Corrida otra_vez = correr(base, {"analizar", "--proyecto", "p/habla_mic"}, entorno);
        ASSERT_EQ(otra_vez.codigo, 0) << otra_vez.salida << otra_vez.errores;
        EXPECT_EQ(leer(proyecto / "soundbench.json")["archivos"][original.string()]["audio_corregido"], Valor(copia));
        EXPECT_EQ(correr(base, {"armar", "--proyecto", "p/habla_mic"}, entorno).codigo, 0);
    }
}

// A project created again over itself with one camera less: neither the new analysis nor the cut keeps the
// dropped camera's clips, whatever the old analysis held of them.
TEST(VionRutas, CreadoDeNuevoSinUnaCamara) {
    const fs::path base = vion::fixtures::carpeta_temporal("vion_rutas.recreado");
    for (const char* c : {"A", "B"}) fs::create_directories(base / c);
    fs::copy_file(vion::fixtures::ruta("testsrc2_640x360_25.mp4"), base / "A" / "A001.mp4");
    fs::copy_file(vion::fixtures::ruta("corte_duro.mp4"), base / "B" / "B001.mp4");
    const std::string p = (base / "p").string();
    auto crear = [&](std::vector<std::string> camaras) {
        std::vector<std::string> a = {"crear", "--proyecto", p, "--nombre", "Otra vez", "--sin-discursos"};
        for (const auto& c : camaras) a.insert(a.end(), {"--camara", c + "=" + (base / c).string()});
        ASSERT_EQ(correr(base, a).codigo, 0);
    };
    auto clips_de = [&](const std::string& archivo, const std::string& lista) {
        std::vector<std::string> r;
        const Valor v = leer(base / "p" / archivo);
        if (lista.empty()) return v.claves();
        for (const Valor& e : v[lista].elementos()) r.push_back(e["video_file"].como_texto());
        return r;
    };
    crear({"A", "B"});
    ASSERT_EQ(correr(base, {"analizar", "--proyecto", p}).codigo, 0);
    ASSERT_EQ(correr(base, {"armar", "--proyecto", p}).codigo, 0);
    const std::string b = (base / "B" / "B001.mp4").string();
    {
        const auto fa = clips_de("footage_analysis.json", "");
        ASSERT_NE(std::find(fa.begin(), fa.end(), b), fa.end()) << "both cameras analysed first";
    }
    crear({"A"});
    // The cut built straight after, without a new analysis, and after one.
    for (const char* orden : {"armar", "analizar"}) {
        if (std::string(orden) == "analizar") {
            ASSERT_EQ(correr(base, {"analizar", "--proyecto", p}).codigo, 0);
        }
        Corrida armar = correr(base, {"armar", "--proyecto", p});
        ASSERT_EQ(armar.codigo, 0) << armar.salida << armar.errores;
        for (const std::string& f : clips_de("footage_analysis.json", "")) EXPECT_NE(f, b) << orden;
        const auto corte = clips_de("edit_plan.json", "timeline");
        EXPECT_FALSE(corte.empty()) << orden;
        for (const std::string& f : corte) EXPECT_EQ(fs::path(f).parent_path(), base / "A") << orden;
        for (const std::string& f : rutas_de(base / "p" / "timeline.xml")) EXPECT_NE(f, b) << orden;
    }
}

// What crear checks of what it is given: a language it does not take is the line's error (nothing written); a
// camera or microphone folder that is not there now (a card not inserted yet) is no refusal, but each is named in a
// notice with its text in both languages.
TEST(VionRutas, CrearRevisaLoQueRecibe) {
    const fs::path base = vion::fixtures::carpeta_temporal("vion_rutas.crear");
    fs::create_directories(base / "A");
    Corrida fr = correr(base, {"crear", "--proyecto", "p", "--nombre", "X", "--camara", "A=A", "--idioma", "fr"});
    EXPECT_EQ(fr.codigo, 2);
    EXPECT_EQ(fr.salida, "");
    EXPECT_NE(fr.errores.find("argumento --idioma: opción inválida: 'fr'"), std::string::npos) << fr.errores;
    EXPECT_FALSE(fs::exists(base / "p"));

    Corrida c = correr(base, {"crear", "--proyecto", "p", "--nombre", "X", "--camara", "A=A", "--camara",
                              "B=tarjeta_b", "--audio", "grabadora", "--idioma", "en"});
    ASSERT_EQ(c.codigo, 0) << c.salida << c.errores;
    EXPECT_TRUE(fs::exists(base / "p" / "proyecto.json"));
    std::vector<std::pair<std::string, std::string>> faltan;
    for (const Valor& e : c.eventos) {
        if (e.obtener("codigo") != Valor("carpeta_no_esta")) continue;
        faltan.emplace_back(e["opcion"].como_texto(), e["carpeta"].como_texto());
        EXPECT_NE(e["mensaje"]["es"].texto_o("").find(e["carpeta"].como_texto()), std::string::npos);
        EXPECT_NE(e["mensaje"]["en"].texto_o("").find(e["carpeta"].como_texto()), std::string::npos);
    }
    EXPECT_EQ(faltan, (std::vector<std::pair<std::string, std::string>>{
                          {"--camara", (base / "tarjeta_b").string()}, {"--audio", (base / "grabadora").string()}}));
    EXPECT_EQ(c.evento("aviso", "carpeta_no_esta")["camara"], Valor("B"));
}

namespace {

// A folder that exists though its path is longer than the system opens (PATH_MAX), made a name at a time from its
// parent's descriptor. The path library cannot remove such a tree: `rm` (which walks by descriptors) does.
fs::path carpeta_honda(const fs::path& base) {
    fs::path p = base;
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::string nombre(250, 'h');
    while (fd >= 0 && p.native().size() <= vion::plataforma::RUTA_MAX) {
        ::mkdirat(fd, nombre.c_str(), 0755);
        const int hijo = ::openat(fd, nombre.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = hijo;
        p /= nombre;
    }
    EXPECT_GE(fd, 0);
    if (fd >= 0) ::close(fd);
    return p;
}

void borrar_hondo(const fs::path& p) { vion::plataforma::ejecutar({"rm", "-rf", p.string()}, 120.0); }

}  // namespace

// A path the system cannot open is refused by crear before anything is written, named, with the option it came in:
// a project folder too long (or one of its names), and a camera folder past the limit that does exist, which no
// later command could read.
TEST(VionRutas, CrearRechazaLaRutaQueElSistemaNoAbre) {
    borrar_hondo(fs::path(VION_BUILD_DIR) / "tmp" / "vion_rutas.larga");
    const fs::path base = vion::fixtures::carpeta_temporal("vion_rutas.larga");
    fs::create_directories(base / "A");
    struct Guardia {
        fs::path p;
        ~Guardia() { borrar_hondo(p); }
    } guardia{base / "hondo"};
    fs::create_directories(guardia.p);
    const fs::path honda = carpeta_honda(guardia.p);
    std::string muy_larga = "p";
    while (muy_larga.size() <= vion::plataforma::RUTA_MAX) muy_larga += "/" + std::string(200, 'x');
    const struct {
        std::vector<std::string> args;
        const char* opcion;
        std::string ruta;
    } casos[] = {
        {{"--proyecto", "p/" + std::string(300, 'n'), "--camara", "A=A"}, "--proyecto", (base / "p" / std::string(300, 'n')).string()},
        {{"--proyecto", muy_larga, "--camara", "A=A"}, "--proyecto", (base / muy_larga).string()},
        {{"--proyecto", "p", "--camara", "A=A", "--camara", "Honda=" + honda.string()}, "--camara", honda.string()},
    };
    for (const auto& c : casos) {
        std::vector<std::string> args = {"crear", "--nombre", "X"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Corrida r = correr(base, args);
        EXPECT_EQ(r.codigo, 1) << c.opcion << r.salida << r.errores;
        const Valor e = r.evento("error");
        EXPECT_EQ(e["codigo"], Valor("ruta_larga")) << r.salida;
        EXPECT_EQ(e.obtener("opcion"), Valor(c.opcion)) << r.salida;
        EXPECT_EQ(e.obtener("ruta"), Valor(c.ruta)) << c.opcion;
        EXPECT_EQ(e["mensaje"]["en"], Valor("That folder's or file's path is longer than the system allows.")) << r.salida;
        EXPECT_EQ(e.obtener("camara"), std::string(c.opcion) == "--camara" ? Valor("Honda") : Valor()) << r.salida;
        EXPECT_FALSE(fs::exists(base / "p")) << c.opcion;
    }
}
