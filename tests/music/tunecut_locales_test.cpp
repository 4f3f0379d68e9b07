// The user's own songs: dialog paths cleaned, titles from tags, the content identifier, the normalised copies,
// the merge into music_candidates.json with the active slots, and build/tunecut's usage and error exits.
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "core/plataforma.h"
#include "core/version.h"
#include "fixtures/fixtures.h"
#include "music/tunecut.h"

namespace vion::tunecut {
namespace {

namespace fs = std::filesystem;
using fixtures::Entorno;

class Locales : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(fixtures::carpeta_temporal(std::string("tunecut_locales.") +
                                                   ::testing::UnitTest::GetInstance()->current_test_info()->name()));
        xdg_ = std::make_unique<Entorno>("XDG_DATA_HOME", (dir_ / "datos").c_str());
        hf_ = std::make_unique<Entorno>("HF_HOME", (dir_ / "hf").c_str());
        // The songs go to a project: tunecut refuses a folder without its record.
        std::ofstream(dir_ / "proyecto.json") << R"({"nombre": "Boda"})";
    }
    // A 3 s MP3 with the given tags.
    fs::path mp3(const std::string& nombre, int hz, const std::vector<std::string>& tags = {}) {
        const fs::path p = dir_ / nombre;
        std::vector<std::string> a{"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                   "sine=frequency=" + std::to_string(hz) + ":duration=3"};
        for (const auto& t : tags) a.insert(a.end(), {"-metadata", t});
        a.insert(a.end(), {"-c:a", "libmp3lame", "file:" + p.string()});
        const auto r = plataforma::ejecutar(a, 60.0);
        EXPECT_TRUE(r.ok()) << r.errores;
        return p;
    }
    fs::path dir_;
    std::unique_ptr<Entorno> xdg_, hf_;
};

TEST_F(Locales, RutasTitulosEIdentificador) {
    const fs::path acento = mp3("Mi canción.mp3", 440, {"ARTIST=Banda", "Title=Luz"});
    const fs::path literal = mp3("a%20b.mp3", 440, {"title=Solo"});
    const fs::path artista = mp3("sin título.mp3", 330, {"artist=Nadie"});
    EXPECT_EQ(_clean_path("file://" + (dir_ / "Mi%20canci%C3%B3n.mp3").string()), acento);
    EXPECT_EQ(_clean_path("file://localhost" + (dir_ / "Mi%20canci%C3%B3n.mp3").string()), acento);
    EXPECT_EQ(_clean_path((dir_ / "Mi%20canci%C3%B3n.mp3").string()), acento);
    EXPECT_EQ(_clean_path(literal.string()), literal);
    EXPECT_EQ(_clean_path((dir_ / "no%20est%C3%A1.mp3").string()), dir_ / "no%20est%C3%A1.mp3");
    EXPECT_EQ(_local_title(acento), "Banda – Luz");
    EXPECT_EQ(_local_title(literal), "Solo");
    EXPECT_EQ(_local_title(artista), "sin título");
    EXPECT_EQ(_local_title(dir_ / "falta.mp3"), "falta");
    const std::string id = _local_id(acento);
    EXPECT_EQ(id.size(), 18u);
    EXPECT_EQ(id.rfind("local_", 0), 0u);
    fs::copy_file(acento, dir_ / "copia.mp3");
    EXPECT_EQ(_local_id(dir_ / "copia.mp3"), id);
    EXPECT_NE(_local_id(artista), id);
    std::ofstream(dir_ / "vacio.mp3");
    EXPECT_EQ(_local_id(dir_ / "vacio.mp3"), "local_d41d8cd98f00");  // MD5 of no bytes
}

TEST_F(Locales, CancionesPropiasEnLosCandidatos) {
    const fs::path a = mp3("uno.mp3", 440, {"title=Uno"});
    const fs::path b = mp3("dos.mp3", 660);
    fs::copy_file(a, dir_ / "uno otra vez.mp3");
    // 30 s of party footage, 5 s of calm footage: only the party slot is active.
    std::ofstream(dir_ / "edit_plan.json") << R"({"timeline": [{"section": "dance", "duration": 30, "score": 80},
                                                              {"section": "couple", "duration": 5, "score": 40}]})";
    std::ofstream(dir_ / "music_candidates.json")
        << R"({"brief": {}, "candidates": [{"id": "x", "title": "Elegida", "score": 0.2, "origin": "search"}]})";
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const Valor r = prepare_local(dir_, {a.string(), (dir_ / "falta.mp3").string(), b.string(),
                                         (dir_ / "uno otra vez.mp3").string()});
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("  saltada (no existe): " + (dir_ / "falta.mp3").string() + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[1/3] Analizando: Uno\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[2/3] Analizando: dos\n"), std::string::npos) << out;
    EXPECT_NE(out.find("OK: 3 candidatas analizadas\n"), std::string::npos) << out;
    EXPECT_EQ(r["duration_needed"], Valor(35.0));
    const Valor& c = r["candidates"];
    ASSERT_EQ(c.tamano(), 3u);
    EXPECT_EQ(c[2]["id"], Valor("x"));  // kept, below the own songs
    const Valor& uno = c[0]["id"] == Valor(_local_id(a)) ? c[0] : c[1];
    EXPECT_EQ(uno.claves(), (std::vector<std::string>{"id", "title", "channel", "url", "origin", "reference", "score",
                                                      "score_parts", "slot_fit", "bpm", "duration", "file"}));
    EXPECT_EQ(uno["origin"], Valor("local"));
    EXPECT_EQ(uno["reference"], Valor(false));
    EXPECT_EQ(uno["slot_fit"].claves(), (std::vector<std::string>{"party"}));
    EXPECT_EQ(uno["score_parts"]["reference"], Valor(0.5));
    EXPECT_EQ(uno["score_parts"].claves().back(), "taste_audio");
    EXPECT_EQ(fs::path(uno["file"].como_texto()), dir_ / "music_candidates" / (_local_id(a) + ".m4a"));
    EXPECT_GT(fs::file_size(uno["file"].como_texto()), 0u);
    EXPECT_EQ(herramientas::json_leer(plataforma::leer_texto(dir_ / "music_candidates.json")), r);

    // A copy left empty by an interrupted run is made again.
    std::ofstream(uno["file"].como_texto(), std::ios::trunc);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    prepare_local(dir_, {a.string()});
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_GT(fs::file_size(uno["file"].como_texto()), 0u);
}

TEST_F(Locales, LineaDeOrdenes) {
    const std::string prog = std::string(VION_BUILD_DIR) + "/tunecut";
    std::ofstream(dir_ / "music_candidates.json") << R"({"candidates": [{"id": "x"}]})";
    const std::string antes = plataforma::leer_texto(dir_ / "music_candidates.json");
    auto r = plataforma::ejecutar({prog, "--local", dir_.string(), (dir_ / "falta.mp3").string()}, 60.0);
    EXPECT_EQ(r.codigo, 1);
    EXPECT_EQ(r.salida, "  saltada (no existe): " + (dir_ / "falta.mp3").string() +
                            "\nERROR: ninguna canción local se pudo procesar\n");
    EXPECT_EQ(plataforma::leer_texto(dir_ / "music_candidates.json"), antes);
    const std::string uso =
        "uso: tunecut <data_folder> <id> [id...]\n     tunecut --local <data_folder> <archivo> [archivo...]\n";
    for (const std::vector<std::string>& a : {std::vector<std::string>{prog, dir_.string()},
                                              std::vector<std::string>{prog, "--local", dir_.string()}}) {
        r = plataforma::ejecutar(a, 60.0);
        EXPECT_EQ(r.codigo, 1);
        EXPECT_EQ(r.salida, uso);
    }
    r = plataforma::ejecutar({prog, "--version"}, 60.0);
    EXPECT_EQ(r.codigo, 0);
    EXPECT_EQ(r.salida, std::string("tunecut ") + VERSION_CORVELLE + "\n");
}

// A mistyped project folder (one not there, a folder or a file that holds no project) is refused before anything
// is written: no folder made, no copy, no candidate list, nothing in the taste profile; both forms alike.
TEST_F(Locales, UnaCarpetaQueNoEsUnProyectoSeRehusa) {
    const std::string prog = std::string(VION_BUILD_DIR) + "/tunecut";
    const fs::path cancion = mp3("propia.mp3", 440);
    const fs::path falta = dir_ / "no/existe/p", vacia = dir_ / "vacia", archivo = dir_ / "archivo";
    fs::create_directories(vacia);
    std::ofstream(archivo) << "x";
    for (const fs::path& carpeta : {falta, vacia, archivo})
        for (const std::vector<std::string>& a : {std::vector<std::string>{prog, "--local", carpeta.string(), cancion.string()},
                                                  std::vector<std::string>{prog, carpeta.string(), "dQw4w9WgXcQ"}}) {
            const auto r = plataforma::ejecutar(a, 60.0);
            EXPECT_EQ(r.codigo, 1) << carpeta << r.salida;
            EXPECT_NE(r.errores.find(carpeta.string() + " no es un proyecto de Corvelle (not a Corvelle project)"),
                      std::string::npos)
                << r.errores;
        }
    EXPECT_FALSE(fs::exists(dir_ / "no"));
    EXPECT_TRUE(fs::is_empty(vacia));
    EXPECT_EQ(plataforma::leer_texto(archivo), "x");
    EXPECT_FALSE(fs::exists(dir_ / "datos"));
}

// The songs' folder a link to a folder outside the project: refused as every engine command refuses it, nothing
// lands in the linked folder and no candidate list is written.
TEST_F(Locales, LaCarpetaDeCancionesEnlazadaSeRehusa) {
    const fs::path cancion = mp3("propia.mp3", 440);
    const fs::path afuera = dir_ / "afuera";
    fs::create_directories(afuera);
    fs::create_directory_symlink(afuera, dir_ / "music_candidates");
    const auto r = plataforma::ejecutar(
        {std::string(VION_BUILD_DIR) + "/tunecut", "--local", dir_.string(), cancion.string()}, 120.0);
    EXPECT_NE(r.codigo, 0) << r.salida << r.errores;
    EXPECT_TRUE(fs::is_empty(afuera));
    EXPECT_FALSE(fs::exists(dir_ / "music_candidates.json"));
}

// What is no song under a song's name (a FIFO, a link to one, a link to a device that never ends) is refused at once
// with tunecut's own failure, nothing written; a link planted in music_candidates/ at the normalised copy's name
// is never taken as the copy: the copy is made anew there, and the linked file keeps its bytes.
TEST_F(Locales, LoQueNoEsUnaCancionSeRehusaEnSeguida) {
    ::mkfifo((dir_ / "tubo.mp3").c_str(), 0644);
    fs::create_symlink(dir_ / "tubo.mp3", dir_ / "al_tubo.mp3");
    fs::create_symlink("/dev/zero", dir_ / "ceros.mp3");
    std::ofstream(dir_ / "music_candidates.json") << R"({"candidates": [{"id": "x"}]})";
    const std::string antes = plataforma::leer_texto(dir_ / "music_candidates.json");
    for (const char* nombre : {"tubo.mp3", "al_tubo.mp3", "ceros.mp3"}) {
        const auto r = plataforma::ejecutar(
            {std::string(VION_BUILD_DIR) + "/tunecut", "--local", dir_.string(), (dir_ / nombre).string()}, 60.0);
        EXPECT_FALSE(r.agotado) << nombre;
        EXPECT_LT(r.duracion_s, 10.0) << nombre;
        EXPECT_NE(r.codigo, 0) << nombre << ": " << r.salida;
        EXPECT_EQ(plataforma::leer_texto(dir_ / "music_candidates.json"), antes) << nombre;
    }

    const fs::path cancion = mp3("propia.mp3", 440);
    const fs::path ajena = mp3("ajena.mp3", 660);
    const std::string bytes_ajena = plataforma::leer_bytes(ajena);
    fs::create_directories(dir_ / "music_candidates");
    const fs::path copia = dir_ / "music_candidates" / (_local_id(cancion) + ".m4a");
    fs::create_symlink(ajena, copia);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const Valor r = prepare_local(dir_, {cancion.string()});
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(copia)));
    EXPECT_GT(fs::file_size(copia), 0u);
    EXPECT_EQ(plataforma::leer_bytes(ajena), bytes_ajena);
    EXPECT_EQ(fs::path(r["candidates"][0]["file"].como_texto()), copia);
}

}  // namespace
}  // namespace vion::tunecut
