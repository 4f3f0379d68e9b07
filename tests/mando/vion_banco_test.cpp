// The workbench's short commands through real engine processes: the speech answers, the hand-marked speech
// branch, the microphone audio, the camera audio switch, the key phrases and the camera list.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/herramientas.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "mando/vion_motor.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;
using vion::prueba::Motor;

namespace {

std::string proyecto_en(const fs::path& dir) {
    fs::create_directories(dir);
    std::ofstream(dir / "proyecto.json") << R"({"contrato": 1, "nombre": "P", "camaras": []})";
    return dir.string();
}

Valor registro(const fs::path& dir) { return *vion::herramientas::leer_json(dir / "proyecto.json"); }

struct Salida {
    int codigo;
    std::string texto;
    Valor ultimo_de(const std::string& tipo) const {
        Valor r;
        size_t i = 0;
        while (i < texto.size()) {
            size_t j = texto.find('\n', i);
            if (j == std::string::npos) j = texto.size();
            try {
                Valor e = vion::herramientas::json_leer(texto.substr(i, j - i));
                if (e.obtener("tipo") == Valor(tipo)) r = e;
            } catch (const std::exception&) {
            }
            i = j + 1;
        }
        return r;
    }
    Valor resultado() const { return ultimo_de("resultado"); }
    Valor codigo_error() const { return ultimo_de("error").obtener("codigo"); }
};

Salida correr(const std::vector<std::string>& args) {
    Motor m(args);
    const int c = m.terminar();
    return {c, m.leido};
}

std::string texto_de(const fs::path& f) { return vion::plataforma::leer_texto(f); }

}  // namespace

// Answers keep the place of their first answer, store the truth of any value, and null forgets; the file is
// written whole with the ASCII escapes of the writer, from a file or from inline text alike.
TEST(VionBanco, RespuestasDeDiscurso) {
    const fs::path dir = proyecto_en(fs::path(vion::fixtures::carpeta_temporal("VionBanco.respuestas")) / "p");
    const std::string p = dir.string();
    auto decidir = [&](const std::string& json) { return correr({"decidir-discursos", "--proyecto", p, "--decisiones", json}); };

    Salida s = decidir(R"({"/v/ñandú.mp4": true})");
    ASSERT_EQ(s.codigo, 0) << s.texto;
    EXPECT_EQ(s.resultado()["decididos"], Valor(1));
    EXPECT_EQ(texto_de(dir / "speech_overrides.json"),
              "{\n  \"version\": 1,\n  \"files\": {\n    \"/v/\\u00f1and\\u00fa.mp4\": true\n  }\n}");

    // From a file: the same text as inline.
    const fs::path archivo = dir / "respuestas.json";
    std::ofstream(archivo) << R"({"/v/b.mp4": 1, "/v/ñandú.mp4": false, "/v/c.mp4": "x", "/v/d.mp4": {"a": 1},
                                 "/v/e.mp4": 0, "/v/f.mp4": "", "/v/g.mp4": []})";
    s = decidir(archivo.string());
    ASSERT_EQ(s.codigo, 0) << s.texto;
    EXPECT_EQ(s.resultado()["decididos"], Valor(7));
    Valor files = (*vion::herramientas::leer_json(dir / "speech_overrides.json"))["files"];
    std::vector<std::string> orden;
    for (const auto& [k, v] : files.entradas()) orden.push_back(k + "=" + (v.verdad() ? "1" : "0"));
    EXPECT_EQ(orden, (std::vector<std::string>{"/v/ñandú.mp4=0", "/v/b.mp4=1", "/v/c.mp4=1", "/v/d.mp4=1",
                                               "/v/e.mp4=0", "/v/f.mp4=0", "/v/g.mp4=0"}));
    for (const auto& [k, v] : files.entradas()) EXPECT_TRUE(v.es_bool()) << k;

    s = decidir(R"({"/v/b.mp4": null, "/v/nunca.mp4": null})");
    ASSERT_EQ(s.codigo, 0) << s.texto;
    EXPECT_EQ(s.resultado()["decididos"], Valor(6));
    EXPECT_FALSE((*vion::herramientas::leer_json(dir / "speech_overrides.json"))["files"].contiene("/v/b.mp4"));

    // A file without `files` starts from no answers.
    std::ofstream(dir / "speech_overrides.json", std::ios::trunc) << R"({"version": 1})";
    s = decidir(R"({"/v/z.mp4": true})");
    EXPECT_EQ(s.resultado()["decididos"], Valor(1));
}

// A speech seen by several cameras takes its leading angle's answer (the file its group is named by): the other
// angles follow it, and an answer for one of them alone (what the speeches screen sends on finishing, each undecided
// angle its own suggestion) yields to it, so the status counts the speech decided and no angle is cut apart. While
// the leading angle has no answer, another angle's stands alone and the speech waits.
TEST(VionBanco, UnDiscursoDeVariosAngulosTomaLaRespuestaDeSuAnguloPrincipal) {
    const fs::path dir = proyecto_en(fs::path(vion::fixtures::carpeta_temporal("VionBanco.grupo")) / "p");
    const std::string p = dir.string();
    auto candidato = [](const char* vf, const char* grupo) {
        return Valor::mapa({{"video_file", vf}, {"file_name", vf}, {"strong", false}, {"grupo", grupo}});
    };
    Valor fa = Valor::mapa();
    for (const char* vf : {"/v/A1.mp4", "/v/B1.mp4", "/v/C1.mp4", "/v/B3.mp4", "/v/A2.mp4"})
        fa.poner(vf, Valor::mapa({{"type", "video"}}));
    std::ofstream(dir / "footage_analysis.json") << vion::herramientas::json_texto(fa);
    std::ofstream(dir / "speech_candidates.json") << vion::herramientas::json_texto(Valor::mapa(
        {{"candidates", Valor::lista({candidato("/v/A1.mp4", "/v/A1.mp4"), candidato("/v/B1.mp4", "/v/A1.mp4"),
                                      candidato("/v/C1.mp4", "/v/A1.mp4"), candidato("/v/B3.mp4", "/v/B3.mp4"),
                                      candidato("/v/A2.mp4", "/v/B3.mp4")})}}));
    auto decidir = [&](const std::string& json) {
        ASSERT_EQ(correr({"decidir-discursos", "--proyecto", p, "--decisiones", json}).codigo, 0) << json;
    };
    auto respuestas = [&] {
        std::string r;
        const Valor files = (*vion::herramientas::leer_json(dir / "speech_overrides.json"))["files"];
        for (const auto& [k, v] : files.entradas())
            r += (r.empty() ? "" : " ") + fs::path(k).stem().string() + "=" + (v.como_bool() ? "1" : "0");
        return r;
    };
    auto pendientes = [&] { return correr({"estado", "--proyecto", p}).resultado()["discursos_pendientes"]; };
    struct Paso {
        const char* que;
        const char* decisiones;
        const char* quedan;
        std::int64_t pendientes;
    };
    const Paso pasos[] = {
        {"an angle alone while the leading one has no answer", R"({"/v/B1.mp4": false})", "B1=0", 2},
        {"the leading angle decides its speech", R"({"/v/A1.mp4": true, "/v/B3.mp4": true})",
         "B1=1 A1=1 B3=1 C1=1 A2=1", 0},
        {"the other angles' own suggestions yield to it", R"({"/v/B1.mp4": false, "/v/C1.mp4": false, "/v/A2.mp4": false})",
         "B1=1 A1=1 B3=1 C1=1 A2=1", 0},
        {"the leading angle's no", R"({"/v/B3.mp4": false})", "B1=1 A1=1 B3=0 C1=1 A2=0", 0},
        {"withdrawn, the whole speech waits again", R"({"/v/A1.mp4": null})", "B3=0 A2=0", 1},
    };
    for (const Paso& k : pasos) {
        SCOPED_TRACE(k.que);
        decidir(k.decisiones);
        EXPECT_EQ(respuestas(), k.quedan);
        EXPECT_EQ(pendientes(), Valor(k.pendientes));
    }
}

// A list written before a take's other angles were named apart: an angle still named by the second file of a
// take split over two files (now one speech with the first) is a speech of its own, and its No is kept whatever
// the take is answered.
TEST(VionBanco, UnAnguloNombradoPorUnArchivoDeOtraTomaGuardaSuRespuesta) {
    const fs::path dir = proyecto_en(fs::path(vion::fixtures::carpeta_temporal("VionBanco.grupo_de_toma")) / "p");
    const std::string p = dir.string();
    Valor candidatos = Valor::lista();
    for (const auto& [vf, grupo] : {std::pair{"/v/A1.mp4", "/v/A1.mp4"}, std::pair{"/v/A2.mp4", "/v/A1.mp4"},
                                    std::pair{"/v/B1.mp4", "/v/A2.mp4"}})
        candidatos.agregar(Valor::mapa({{"video_file", vf}, {"file_name", vf}, {"strong", false}, {"grupo", grupo}}));
    std::ofstream(dir / "speech_candidates.json") << vion::herramientas::json_texto(Valor::mapa({{"candidates", candidatos}}));
    for (const char* d : {R"({"/v/A1.mp4": true, "/v/A2.mp4": true})", R"({"/v/B1.mp4": false})",
                          R"({"/v/A1.mp4": true, "/v/A2.mp4": true})"})
        ASSERT_EQ(correr({"decidir-discursos", "--proyecto", p, "--decisiones", d}).codigo, 0) << d;
    const Valor files = (*vion::herramientas::leer_json(dir / "speech_overrides.json"))["files"];
    EXPECT_EQ(files, Valor::mapa({{"/v/A1.mp4", true}, {"/v/A2.mp4", true}, {"/v/B1.mp4", false}}))
        << vion::herramientas::json_texto(files);
}

// A speech answered by the path the user gave, through a camera folder that is a link or a parent folder reached
// by one, is the video the analysis lists under its folder's real path: the answer is kept under that name, so the
// build reads it and the speech no longer waits. A video that is itself a link keeps its own name.
TEST(VionBanco, UnaRespuestaPorUnEnlaceEsDelVideoDelProyecto) {
    const fs::path raiz = fs::weakly_canonical(vion::fixtures::carpeta_temporal("VionBanco.enlace"));
    const fs::path dir = proyecto_en(raiz / "p");
    const std::string p = dir.string();
    const fs::path camara = raiz / "evento" / "Cam A";
    fs::create_directories(camara);
    for (const char* n : {"C0001.MP4", "C0002.MP4"}) std::ofstream(camara / n) << "x";
    fs::create_symlink("C0001.MP4", camara / "C0003.MP4");
    fs::create_directory_symlink(camara, raiz / "camara");
    fs::create_directory_symlink(raiz / "evento", raiz / "alias");
    Valor fa = Valor::mapa(), candidatos = Valor::lista();
    for (const char* n : {"C0001.MP4", "C0002.MP4", "C0003.MP4"}) {
        const std::string vf = (camara / n).string();
        fa.poner(vf, Valor::mapa({{"type", "video"}}));
        candidatos.agregar(Valor::mapa({{"video_file", vf}, {"file_name", n}, {"strong", false}, {"grupo", vf}}));
    }
    std::ofstream(dir / "footage_analysis.json") << vion::herramientas::json_texto(fa);
    std::ofstream(dir / "speech_candidates.json")
        << vion::herramientas::json_texto(Valor::mapa({{"candidates", candidatos}}));

    const Valor dadas = Valor::mapa({{(raiz / "camara" / "C0001.MP4").string(), true},
                                     {(raiz / "alias" / "Cam A" / "C0002.MP4").string(), false},
                                     {(raiz / "camara" / "C0003.MP4").string(), true},
                                     {(raiz / "camara" / "otro.MP4").string(), true}});
    const Salida s = correr({"decidir-discursos", "--proyecto", p, "--decisiones", vion::herramientas::json_texto(dadas)});
    ASSERT_EQ(s.codigo, 0) << s.texto;
    const Valor files = (*vion::herramientas::leer_json(dir / "speech_overrides.json"))["files"];
    EXPECT_EQ(files.obtener((camara / "C0001.MP4").string()), Valor(true)) << vion::herramientas::json_texto(files);
    EXPECT_EQ(files.obtener((camara / "C0002.MP4").string()), Valor(false)) << vion::herramientas::json_texto(files);
    EXPECT_EQ(files.obtener((camara / "C0003.MP4").string()), Valor(true)) << vion::herramientas::json_texto(files);
    // A name that is no video of the project is kept as given.
    EXPECT_TRUE(files.contiene((raiz / "camara" / "otro.MP4").string())) << vion::herramientas::json_texto(files);
    EXPECT_EQ(files.entradas().size(), 4u);
    EXPECT_EQ(correr({"estado", "--proyecto", p}).resultado()["discursos_pendientes"], Valor(0));
}

// Bad answers end the command before anything is written (answers that are no JSON at all as the line's usage
// error); the hand-marking branch answers its catalogued code; the parser wants exactly one of the three options.
TEST(VionBanco, RespuestasYMarcasMalas) {
    const fs::path dir = proyecto_en(fs::path(vion::fixtures::carpeta_temporal("VionBanco.malas")) / "p");
    const std::string p = dir.string();
    struct Caso {
        std::vector<std::string> args;
        int codigo;
        std::string error;  // empty: the parser refuses it
    };
    const std::vector<Caso> casos = {
        {{"--decisiones", "ni archivo ni json"}, 2, ""},
        {{"--decisiones", "[true]"}, 1, "interno"},
        {{"--poner", "{\"id\": 1}"}, 1, "discurso_invalido"},
        {{"--poner", "no es json"}, 1, "discurso_invalido"},
        {{}, 2, ""},
        {{"--decisiones", "{}", "--poner", "[]"}, 2, ""},
    };
    for (const auto& c : casos) {
        std::vector<std::string> args = {"decidir-discursos", "--proyecto", p};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Salida s = correr(args);
        EXPECT_EQ(s.codigo, c.codigo) << c.args.size() << s.texto;
        if (!c.error.empty()) {
            EXPECT_EQ(s.codigo_error(), Valor(c.error)) << s.texto;
        }
    }
    EXPECT_FALSE(fs::exists(dir / "speech_overrides.json"));
    EXPECT_FALSE(fs::exists(dir / "speechpins.json"));

    // An unreadable answers file stops the command and stays as it was.
    std::ofstream(dir / "speech_overrides.json") << "{roto";
    Salida s = correr({"decidir-discursos", "--proyecto", p, "--decisiones", R"({"/v/a.mp4": true})"});
    EXPECT_EQ(s.codigo_error(), Valor("discursos_ilegibles")) << s.texto;
    EXPECT_EQ(texto_de(dir / "speech_overrides.json"), "{roto");
}

// The key phrases: split on commas, semicolons and line breaks; an empty declaration stays empty; without a
// project the default and suggested lists.
TEST(VionBanco, FrasesClave) {
    const fs::path dir = proyecto_en(fs::path(vion::fixtures::carpeta_temporal("VionBanco.frases")) / "p");
    const std::string p = dir.string();

    Salida s = correr({"frases"});
    ASSERT_EQ(s.codigo, 0) << s.texto;
    EXPECT_EQ(s.resultado()["frases"].tamano(), 9u);
    EXPECT_EQ(s.resultado()["frases"][0], Valor("felicidades"));
    EXPECT_EQ(s.resultado()["propias"], Valor(false));
    // The starting phrases, then the three the application adds.
    const Valor sugeridas = s.resultado()["sugeridas"];
    ASSERT_EQ(sugeridas.tamano(), 12u);
    EXPECT_EQ(sugeridas[0], Valor("felicidades"));
    EXPECT_EQ(sugeridas[8], Valor("por los novios"));
    EXPECT_EQ(sugeridas.como_lista().back(), Valor("lejaim"));
    EXPECT_EQ(sugeridas[9], Valor("mazal tov"));

    s = correr({"frases", "--proyecto", p});
    EXPECT_EQ(s.resultado()["propias"], Valor(false));
    EXPECT_EQ(s.resultado()["frases"].tamano(), 9u);

    ASSERT_EQ(correr({"audio", "--proyecto", p, "--frases", "un brindis; salud\n por la novia,,  "}).codigo, 0);
    s = correr({"frases", "--proyecto", p});
    EXPECT_EQ(s.resultado()["frases"], vion::herramientas::json_leer(R"(["un brindis", "salud", "por la novia"])"));
    EXPECT_EQ(s.resultado()["propias"], Valor(true));

    ASSERT_EQ(correr({"audio", "--proyecto", p, "--frases", ""}).codigo, 0);
    s = correr({"frases", "--proyecto", p});
    EXPECT_EQ(s.resultado()["frases"], Valor::lista());
    EXPECT_EQ(s.resultado()["propias"], Valor(true));
}

// The microphone folder and its file list, the removal that keeps the results aside, and the built cut deleted
// only when what the audio stage reads changed.
TEST(VionBanco, AudioDeMicrofonos) {
    const fs::path base = vion::fixtures::carpeta_temporal("VionBanco.audio");
    const fs::path dir = proyecto_en(base / "p");
    const std::string p = dir.string();
    const std::string x = (base / "mic").string(), y = (base / "otro").string();
    auto cut = [&] { std::ofstream(dir / "timeline.xml") << "<xmeml/>"; };

    ASSERT_EQ(correr({"audio", "--proyecto", p, "--carpeta", x + "//./", "--archivos", R"(["a.wav"])"}).codigo, 0);
    Valor r = registro(dir);
    EXPECT_EQ(r["audio"], Valor(x));
    EXPECT_EQ(r["audio_archivos"], vion::herramientas::json_leer("[\"" + x + "/a.wav\"]"));

    cut();
    ASSERT_EQ(correr({"audio", "--proyecto", p, "--carpeta", x}).codigo, 0);  // same folder: the list stays
    EXPECT_TRUE(registro(dir).contiene("audio_archivos"));
    EXPECT_TRUE(fs::exists(dir / "timeline.xml"));

    ASSERT_EQ(correr({"audio", "--proyecto", p, "--carpeta", x, "--archivos", "[]"}).codigo, 0);  // [] reads it whole
    EXPECT_FALSE(registro(dir).contiene("audio_archivos"));
    EXPECT_FALSE(fs::exists(dir / "timeline.xml"));

    ASSERT_EQ(correr({"audio", "--proyecto", p, "--carpeta", x, "--archivos", R"(["b.wav"])"}).codigo, 0);
    ASSERT_EQ(correr({"audio", "--proyecto", p, "--carpeta", y}).codigo, 0);  // another folder drops the list
    EXPECT_EQ(registro(dir)["audio"], Valor(y));
    EXPECT_FALSE(registro(dir).contiene("audio_archivos"));

    // Bad JSON: the line's usage error, and nothing changes.
    Salida s = correr({"audio", "--proyecto", p, "--carpeta", x, "--archivos", "[roto"});
    EXPECT_EQ(s.codigo, 2) << s.texto;
    EXPECT_EQ(registro(dir)["audio"], Valor(y));

    cut();
    std::ofstream(dir / "soundbench.json") << R"({"version": 5, "archivos": {}})";
    s = correr({"audio", "--proyecto", p, "--quitar"});
    ASSERT_EQ(s.codigo, 0) << s.texto;
    EXPECT_TRUE(s.resultado().contiene("trabajo"));
    EXPECT_FALSE(registro(dir).contiene("audio"));
    EXPECT_FALSE(fs::exists(dir / "soundbench.json"));
    EXPECT_FALSE(fs::exists(dir / "timeline.xml"));
    std::vector<std::string> respaldos;
    for (const auto& e : fs::directory_iterator(dir / "respaldo")) respaldos.push_back(e.path().filename().string());
    ASSERT_EQ(respaldos.size(), 1u);
    EXPECT_EQ(respaldos[0].rfind("soundbench.quitado.", 0), 0u) << respaldos[0];
    EXPECT_EQ(respaldos[0].size(), std::string("soundbench.quitado.20261219-101010.json").size()) << respaldos[0];

    // Nothing to change: the cut stays.
    cut();
    ASSERT_EQ(correr({"audio", "--proyecto", p, "--quitar"}).codigo, 0);
    EXPECT_TRUE(fs::exists(dir / "timeline.xml"));
}

// Recorders outside the microphone folder are named by their full paths; a file inside a camera's folder is refused
// by `crear` and by `audio` before anything is written: its sound would be taken for a microphone.
TEST(VionBanco, AudioSueltoFueraDeLaCarpeta) {
    const fs::path base = vion::fixtures::carpeta_temporal("VionBanco.audio_suelto");
    const fs::path cam = base / "Cam A", mic = base / "Lav 1", otro = base / "Lav 2";
    for (const auto& c : {cam, mic, otro}) fs::create_directories(c);
    const std::string de_otro = (otro / "TASCAM_0001.WAV").string(), de_cam = (cam / "C0001.WAV").string();
    const auto lista = [](const std::string& f) { return "[\"TASCAM_0001.WAV\", " + vion::herramientas::json_texto(Valor(f)) + "]"; };
    const fs::path dir = base / "p";

    Salida s = correr({"crear", "--proyecto", dir.string(), "--nombre", "P", "--camara", "A=" + cam.string(), "--audio",
                       mic.string(), "--audio-archivos", lista(de_cam)});
    EXPECT_NE(s.codigo, 0) << s.texto;
    EXPECT_NE(s.texto.find("C0001.WAV"), std::string::npos) << s.texto;
    EXPECT_FALSE(fs::exists(dir / "proyecto.json"));

    s = correr({"crear", "--proyecto", dir.string(), "--nombre", "P", "--camara", "A=" + cam.string(), "--audio",
                mic.string(), "--audio-archivos", lista(de_otro)});
    ASSERT_EQ(s.codigo, 0) << s.texto;
    const Valor esperada = vion::herramientas::json_leer("[" + vion::herramientas::json_texto(Valor((mic / "TASCAM_0001.WAV").string())) +
                                                         ", " + vion::herramientas::json_texto(Valor(de_otro)) + "]");
    EXPECT_EQ(registro(dir)["audio_archivos"], esperada);

    s = correr({"audio", "--proyecto", dir.string(), "--carpeta", mic.string(), "--archivos", lista(de_cam)});
    EXPECT_NE(s.codigo, 0) << s.texto;
    EXPECT_EQ(registro(dir)["audio_archivos"], esperada);

    // A camera of loose clips at the top of the same folder owns those clips, not the recorders beside them.
    s = correr({"crear", "--proyecto", (base / "q").string(), "--nombre", "Q", "--camara", "A=" + cam.string(),
                "--camara", "R=" + base.string(), "--solo", "{" + vion::herramientas::json_texto(Valor(base.string())) + ": [\"s1.mp4\"]}",
                "--audio", mic.string(), "--audio-archivos", lista(de_otro)});
    ASSERT_EQ(s.codigo, 0) << s.texto;
    EXPECT_EQ(registro(base / "q")["audio_archivos"], esperada);
}


// The project status shows the outcome of the audio stage beside the audio folder.
TEST(VionBanco, EstadoConResultadosDeAudio) {
    const fs::path base = vion::fixtures::carpeta_temporal("VionBanco.estado_audio");
    const fs::path dir = proyecto_en(base / "p");
    fs::create_directories(base / "mic");
    ASSERT_EQ(correr({"audio", "--proyecto", dir.string(), "--carpeta", (base / "mic").string()}).codigo, 0);
    std::ofstream(dir / "soundbench.json") << R"({"version": 5, "carpeta_audio": null, "archivos": {
        "/m/a.wav": {"clase": "voz", "anclaje": {"estado": "anclado"}, "sincronia": {"estado": "fino"},
                     "soundbites": [{"inicio": 1.0, "fin": 4.0, "que": "salud", "por": "frase"}]},
        "/m/b.wav": {"clase": "voz", "anclaje": {"estado": "dudoso", "motivo": "sólo gcc lo ubicó"}},
        "/m/c.wav": {"clase": "sin_voz"}}})";
    const Salida s = correr({"estado", "--proyecto", dir.string()});
    ASSERT_EQ(s.codigo, 0) << s.texto;
    const Valor mic = s.resultado()["microfonos"];
    EXPECT_EQ(mic["carpeta"], Valor((base / "mic").string()));
    EXPECT_EQ(mic["esta"], Valor(true));
    EXPECT_EQ(mic["medido"], Valor(true));
    EXPECT_EQ(mic["sincronizados"], vion::herramientas::json_leer(R"(["a.wav"])"));
    EXPECT_EQ(mic["revisar"], vion::herramientas::json_leer(
                                  R"([{"nombre": "b.wav", "c": "mic_sin_ubicar", "motivo": "sólo gcc lo ubicó"}])"));
    EXPECT_EQ(mic["sin_voz"], Valor(1));
    EXPECT_EQ(mic["soundbites"], Valor(1));
    EXPECT_FALSE(mic.contiene("en_corte"));  // no cut yet: nothing to tell of its use

    // A cut whose shots play none of them: the synced one is not among those the cut plays.
    std::ofstream(dir / "edit_plan.json") << R"({"timeline": [{"video_file": "/v/a.mp4", "start": 0.0, "end": 4.0,
        "is_speech": true}]})";
    const Salida con_corte = correr({"estado", "--proyecto", dir.string()});
    ASSERT_EQ(con_corte.codigo, 0) << con_corte.texto;
    EXPECT_EQ(con_corte.resultado()["microfonos"]["en_corte"], Valor::lista());
}

// The camera audio switch and the camera list: the name ends at the first "=", a busy project changes nothing.
TEST(VionBanco, AudioDeCamaraYCamaras) {
    const fs::path base = vion::fixtures::carpeta_temporal("VionBanco.camaras");
    const fs::path dir = proyecto_en(base / "p");
    const std::string p = dir.string();

    Salida s = correr({"audio-camara", "--proyecto", p});
    EXPECT_EQ(s.resultado()["audio_camara"], Valor(true));
    EXPECT_EQ(registro(dir)["audio_camara"], Valor(true));
    s = correr({"audio-camara", "--proyecto", p, "--quitar"});
    EXPECT_EQ(s.resultado()["audio_camara"], Valor(false));
    EXPECT_EQ(registro(dir)["audio_camara"], Valor(false));

    const fs::path carpeta = base / "b=c";
    fs::create_directories(carpeta);
    fs::copy_file(vion::fixtures::ruta("corte_duro.mp4"), carpeta / "uno.mp4");
    s = correr({"camaras", "--proyecto", p, "--camara", "a=" + carpeta.string()});
    ASSERT_EQ(s.codigo, 0) << s.texto;
    const Valor camaras = registro(dir)["camaras"];
    ASSERT_EQ(camaras.tamano(), 1u);
    EXPECT_EQ(camaras[0]["nombre"], Valor("a"));
    EXPECT_EQ(camaras[0]["carpeta"], Valor(carpeta.string()));
    // The answer is the project status: each camera with its identifier, and whether its folder is there.
    EXPECT_EQ(s.resultado()["camaras"], Valor::lista({Valor::mapa(
                                            {{"id", "cam_b_c"}, {"nombre", "a"}, {"carpeta", carpeta.string()}, {"esta", true}})}));

    s = correr({"camaras", "--proyecto", p, "--camara", "sin-carpeta"});  // the parser wants NOMBRE=CARPETA
    EXPECT_EQ(s.codigo, 2) << s.texto;
    EXPECT_EQ(registro(dir)["camaras"], camaras);

    // Another job holds the project.
    Motor ocupado({"_espera", "--proyecto", p, "--pasos", "50"});
    ASSERT_TRUE(ocupado.esperar("\"tipo\": \"etapas\""));
    s = correr({"audio-camara", "--proyecto", p});
    EXPECT_EQ(s.codigo, 3) << s.texto;
    EXPECT_EQ(s.codigo_error(), Valor("proyecto_ocupado"));
    EXPECT_EQ(registro(dir)["audio_camara"], Valor(false));
    ocupado.escribir("cancelar\n");
    ocupado.terminar();
}

// A microphone folder counted: recordings in two device folders, the first four names, the devices by folder name
// and the measuring estimate from their durations; a path that is no folder counts nothing.
TEST(VionBanco, ContarAudio) {
    const fs::path base = vion::fixtures::carpeta_temporal("VionBanco.contar");
    const std::string wav = vion::fixtures::hacer(
        "tono_20s.wav", {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=20",
                         "-ac", "1", "-ar", "16000", "{salida}"});
    for (const char* f : {"A/uno.wav", "A/dos.wav", "B/tres.wav"}) {
        fs::create_directories((base / f).parent_path());
        fs::copy_file(wav, base / f);
    }
    Salida s = correr({"contar-audio", "--carpeta", base.string()});
    ASSERT_EQ(s.codigo, 0) << s.texto;
    const Valor r = s.resultado();
    EXPECT_EQ(r["n"], Valor(3));
    EXPECT_EQ(r["ejemplos"], vion::herramientas::json_leer(R"(["dos.wav", "uno.wav", "tres.wav"])"));
    EXPECT_EQ(r["aparatos"], vion::herramientas::json_leer(R"(["A", "B"])"));
    EXPECT_NEAR(r["estimado_s"].como_real(), 9.05, 0.01);

    s = correr({"contar-audio", "--carpeta", (base / "A" / "uno.wav").string()});
    EXPECT_EQ(s.resultado()["n"], Valor(0));
    EXPECT_EQ(s.resultado()["ejemplos"], Valor::lista());
    EXPECT_EQ(s.resultado()["aparatos"], Valor::lista());
    EXPECT_EQ(s.resultado()["estimado_s"], Valor(0.0));
}
