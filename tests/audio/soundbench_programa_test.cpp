// build/soundbench as the user runs it: the key phrases, the count of a folder, the comparison, the option errors,
// and the measuring mode on a generated recorder folder with its reuse.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/soundbench.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "layers/sync_medios.h"

using namespace vion;
using herramientas::Valor;
namespace sb = vion::soundbench;
namespace fs = std::filesystem;

namespace {

// Runs the built program from the build folder, so it has to be built before these tests. The list
// is taken by value because the program's path is put in front of the caller's arguments.
plataforma::Resultado correr(std::vector<std::string> args) {
    args.insert(args.begin(), std::string(VION_BUILD_DIR) + "/soundbench");
    return plataforma::ejecutar(args, 900.0);
}

// The smallest record the comparison needs: a voice file with only its sync state.
Valor sincronia(const char* estado) {
    return Valor::mapa({{"clase", "voz"}, {"sincronia", Valor::mapa({{"estado", estado}})}});
}

}  // namespace

// The steps share one data folder and depend on their order: the defaults show only before
// anything is saved, and the error for having no earlier measurement shows only before the two
// saves near the end.
TEST(SoundbenchPrograma, FrasesContarYComparar) {
    const fs::path d = fixtures::carpeta_temporal("SoundbenchPrograma.modos");
    const std::string datos = (d / "datos").string();

    auto r = correr({"--datos", datos, "--ver-frases"});
    EXPECT_EQ(r.codigo, 0) << r.errores;
    EXPECT_EQ(r.salida,
              "{\"frases\": [\"felicidades\", \"felicitaciones\", \"muchas felicidades\", \"que sean muy felices\", "
              "\"los queremos mucho\", \"te quiero mucho\", \"un brindis\", \"salud\", \"por los novios\"], "
              "\"propias\": false}\n");
    // Saving wins over showing; the pieces of what was typed, in order.
    r = correr({"--datos", datos, "--ver-frases", "--poner-frases", "salud; un brindis\nmazal tov, ¡olé!,,"});
    EXPECT_EQ(r.codigo, 0) << r.errores;
    EXPECT_EQ(r.salida, "{\"frases\": [\"salud\", \"un brindis\", \"mazal tov\", \"¡olé!\"]}\n");
    // An empty argument is a choice of no phrases, not a missing value. The next call proves it
    // was stored: the list is empty and `propias` is true, where the first call said false.
    r = correr({"--datos", datos, "--poner-frases", ""});
    EXPECT_EQ(r.salida, "{\"frases\": []}\n");
    // The extra options belong to measuring, and asking for the phrases wins over them, so no
    // folder is needed here.
    r = correr({"--datos", datos, "--ver-frases", "--rehacer", "--modelo", "otro"});
    EXPECT_EQ(r.salida, "{\"frases\": [], \"propias\": true}\n");

    // A tree of recordings: program folders, hidden names and other files left out; a file at the top counts under
    // the folder's own name.
    const fs::path audio = d / "Boda";
    // Four of the seven count: suelto.wav, the two in Zoom and t.mp3. The one letter written in
    // each is not audio, so counting goes by name and place without opening anything.
    for (const char* f : {"suelto.wav", "Zoom/A001.WAV", "Zoom/A002.WAV", "Tascam/t.mp3", "Tascam/.oculto.wav",
                          "soundbench/copia.wav", "Tascam/notas.txt"}) {
        fs::create_directories((audio / f).parent_path());
        std::ofstream(audio / f) << "x";
    }
    // The final slash matters: a path that ends in one has an empty filename(), and the top file
    // would then be counted under a blank name instead of "Boda".
    r = correr({"--datos", datos, "--contar", "--carpeta", audio.string() + "/"});
    EXPECT_EQ(r.codigo, 0) << r.errores;
    Valor ejemplos = Valor::lista();
    // The expected names come from the library's own listing, which ties the program to that order
    // without fixing the order here.
    for (const auto& f : sb::archivos_de_audio(audio)) ejemplos.agregar(f.filename().string());
    ASSERT_EQ(ejemplos.tamano(), 4u);
    herramientas::OpcionesJson op;
    op.ensure_ascii = false;
    EXPECT_EQ(r.salida, "{\"n\": 4, \"ejemplos\": " + herramientas::json_texto(ejemplos, op) +
                            ", \"aparatos\": [\"Boda\", \"Tascam\", \"Zoom\"]}\n");
    // No folder at all, or a file given as the folder, is a count of zero with exit code 0 and not
    // an error.
    for (const std::vector<std::string>& sin : {std::vector<std::string>{},
                                                 std::vector<std::string>{"--carpeta", (audio / "suelto.wav").string()}}) {
        std::vector<std::string> a = {"--datos", datos, "--contar"};
        a.insert(a.end(), sin.begin(), sin.end());
        r = correr(a);
        EXPECT_EQ(r.codigo, 0);
        EXPECT_EQ(r.salida, "{\"n\": 0, \"ejemplos\": [], \"aparatos\": []}\n");
    }

    // Comparing wins over counting; without a backup there is nothing to compare.
    r = correr({"--datos", datos, "--comparar", "--contar"});
    EXPECT_EQ(r.codigo, 2);
    EXPECT_EQ(r.salida, "[audio] no hay con qué comparar: hace falta al menos una medición anterior\n");
    r = correr({"--datos", datos, "--solo-soundbites"});
    EXPECT_EQ(r.codigo, 2);
    // Two saves are needed: the second keeps the first as the earlier measurement that the
    // comparison reads. Between them uno.wav drops a level, dos.wav gains one and tres.wav is new.
    Valor antes = Valor::mapa({{"/a/uno.wav", sincronia("fino")}, {"/a/dos.wav", sincronia("aproximado")}});
    sb::guardar_soundbench(datos, antes, "/a");
    Valor ahora = Valor::mapa({{"/a/uno.wav", sincronia("aproximado")}, {"/a/dos.wav", sincronia("fino")},
                               {"/a/tres.wav", sincronia("fino")}});
    sb::guardar_soundbench(datos, ahora, "/a");
    r = correr({"--datos", datos, "--comparar"});
    // Exit code 1 means at least one file got worse, even when another improved. Code 2 above
    // meant that there was nothing to compare.
    EXPECT_EQ(r.codigo, 1);
    EXPECT_EQ(r.salida,
              "[audio] OJO: 1 archivo(s) EMPEORARON\n[audio]   uno.wav: fino → aproximado\n"
              "[audio] mejoró dos.wav: aproximado → fino\n[audio] 1 mejor, 1 peor, 0 igual, 1 nuevo(s)\n");
}

TEST(SoundbenchPrograma, ErroresDeOpciones) {
    const fs::path d = fixtures::carpeta_temporal("SoundbenchPrograma.errores");
    const std::string datos = (d / "datos").string();
    // Three different mistakes: the required --datos is missing, an option is unknown, and an
    // option lacks its value. Each ends with code 2 and the usage text at the very start of the
    // error output.
    for (const std::vector<std::string>& a : {std::vector<std::string>{"--ver-frases"},
                                               std::vector<std::string>{"--datos", datos, "--otra"},
                                               std::vector<std::string>{"--datos"}}) {
        const auto r = correr(a);
        EXPECT_EQ(r.codigo, 2) << a.back();
        EXPECT_EQ(r.errores.rfind("usage: soundbench", 0), 0u) << r.errores;
        EXPECT_NE(r.errores.find("soundbench: error: "), std::string::npos) << r.errores;
    }
    auto r = correr({"--help"});
    EXPECT_EQ(r.codigo, 0);
    EXPECT_NE(r.salida.find("Audio profesional: clasifica, ubica y sincroniza"), std::string::npos) << r.salida;
    EXPECT_NE(r.salida.find("Carpeta Vionworks del proyecto"), std::string::npos);

    // What the measuring mode needs before it reads anything.
    fs::create_directories(d / "audio");
    std::ofstream(d / "archivo.wav") << "x";
    // Each case gets past the check that stopped the one before: no folder given, then a path that
    // is a file, then a real folder with no analysis in the data. The notices go to standard
    // output, unlike the usage errors.
    const struct {
        std::vector<std::string> args;
        std::string aviso;
    } casos[] = {
        {{"--datos", datos}, "[audio] falta --carpeta\n"},
        {{"--datos", datos, "--carpeta", (d / "archivo.wav").string()},
         "[audio] no existe la carpeta de audio: " + (d / "archivo.wav").string() + "\n"},
        {{"--datos", datos, "--carpeta", (d / "audio").string()},
         "[audio] falta footage_analysis.json: primero hay que analizar el material\n"},
    };
    for (const auto& c : casos) {
        r = correr(c.args);
        EXPECT_EQ(r.codigo, 2) << c.aviso;
        EXPECT_EQ(r.salida, c.aviso);
    }
    // An analysis that is not JSON: the measurement fails.
    fs::create_directories(datos);
    // Here the input exists but cannot be parsed, so the run starts and fails with code 1, not the
    // 2 of a missing requirement. The user's notice goes to standard output and the log line to
    // the error output.
    std::ofstream(fs::path(datos) / "footage_analysis.json") << "{no";
    r = correr({"--datos", datos, "--carpeta", (d / "audio").string()});
    EXPECT_EQ(r.codigo, 1) << r.salida << r.errores;
    EXPECT_EQ(r.salida.rfind("[audio] falló: no se pudo leer footage_analysis.json", 0), 0u) << r.salida;
    EXPECT_NE(r.errores.find("ERROR soundbench: falló el audio profesional"), std::string::npos) << r.errores;
}

// The measuring mode with the machine's recognizer: version 5 results with each file's class, the memory filed under
// the model's name, then the reuse.
TEST(SoundbenchPrograma, Medir) {
    const fs::path d = fixtures::carpeta_temporal("SoundbenchPrograma.medir");
    const fs::path audio = d / "Zoom", datos = d / "datos";
    fs::create_directories(audio);
    fs::create_directories(datos);
    // 40 s of the recorder under a 30 s camera clip: the recognizer hears little, so the run stays short.
    fs::create_symlink(sync_medios::trozo("programa_grabadora40.wav", sync_medios::grabadora().grabadora, 0, 130, 170),
                       audio / "ZOOM0001.WAV");
    const std::string clip = sync_medios::trozo("programa_clip30.wav", sync_medios::grabadora().lejos,
                                                sync_medios::C0_S, 165, 195);
    // The measuring mode refuses to start without this file. The duration repeats the length of
    // the cut above, 195 - 165 = 30 s, so the two have to change together.
    herramientas::escribir_json(datos / "footage_analysis.json",
                                Valor::mapa({{clip, Valor::mapa({{"type", "video"},
                                                                 {"recording_start_time", 1714557765.0},
                                                                 {"metadata", Valor::mapa({{"duration_seconds", 30.0}})}})}}));
    auto r = correr({"--datos", datos.string(), "--carpeta", audio.string(), "--modelo", "pequeno"});
    ASSERT_EQ(r.codigo, 0) << r.salida << r.errores;
    EXPECT_NE(r.salida.find("[audio] escuchando los archivos de audio…\n[audio] 1 archivos: "), std::string::npos)
        << r.salida;
    EXPECT_NE(r.salida.find("[audio] listo. "), std::string::npos);
    const Valor doc = herramientas::json_leer(plataforma::leer_texto(datos / sb::ARCHIVO_RESULTADOS));
    EXPECT_EQ(doc["version"], Valor(5));
    // Results are filed under the path as found in the folder, which is the link's, not that of
    // the cut it points to.
    const Valor& f = doc["archivos"][(audio / "ZOOM0001.WAV").string()];
    // Only the type is checked, because which class comes out depends on what the recognizer
    // hears.
    EXPECT_TRUE(f["clase"].es_texto());
    EXPECT_TRUE(f.contiene("anclaje"));
    EXPECT_NE(plataforma::leer_texto(datos / "soundbench" / sb::ARCHIVO_TRANSCRIPCIONES).find("pequeno"),
              std::string::npos);

    const std::string antes = plataforma::leer_texto(datos / sb::ARCHIVO_RESULTADOS);
    // The second run names no model and still reuses the first one's results. The notice has to
    // open the output, so no listening came before it, and the results file must stay the same to
    // the byte.
    r = correr({"--datos", datos.string(), "--carpeta", audio.string()});
    EXPECT_EQ(r.codigo, 0);
    EXPECT_EQ(r.salida.rfind("[audio] el audio de esta carpeta ya estaba medido (1 archivos, ", 0), 0u) << r.salida;
    EXPECT_EQ(plataforma::leer_texto(datos / sb::ARCHIVO_RESULTADOS), antes);
}
