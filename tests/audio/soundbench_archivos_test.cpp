// The recordings of a microphone folder: which files count, the program's own folders left out, the order by
// whole path components, and loose-audio selections.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/soundbench.h"
#include "core/solo.h"
#include "fixtures/fixtures.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> relativos(const fs::path& base, const std::vector<fs::path>& v) {
    std::vector<std::string> r;
    for (const auto& p : v) r.push_back(p.lexically_relative(base).generic_string());
    return r;
}

void tocar(const fs::path& f) {
    fs::create_directories(f.parent_path());
    std::ofstream(f) << "x";
}

}  // namespace

TEST(SoundbenchArchivos, QueCuentaYEnQueOrden) {
    const fs::path base = fs::path(vion::fixtures::carpeta_temporal("SoundbenchArchivos.orden")) / "soundbench" / "mic";
    for (const char* f : {"A.MP3", "a.mp4", "a.wav.bak", "a.", ".grabacion.wav", "._grabacion.wav",
                          ".oculta/grabacion.wav", "sub/soundbench/x.wav", "respaldo/y.wav", "Respaldo/y.wav",
                          "soundbench.wav", "B/1.wav", "a/1.wav", "a b/1.wav", "a/b/nota.Flac"})
        tocar(base / f);
    fs::create_directories(base / "carpeta.wav");  // a folder is not a recording
    fs::create_symlink(base / "B/1.wav", base / "enlace.wav");

    // The searched folder lies inside a folder named like the program's: its files still count.
    EXPECT_EQ(relativos(base, vion::soundbench::archivos_de_audio(base)),
              (std::vector<std::string>{".oculta/grabacion.wav", "A.MP3", "B/1.wav", "Respaldo/y.wav", "a/1.wav",
                                        "a/b/nota.Flac", "a b/1.wav", "enlace.wav", "soundbench.wav"}));
    EXPECT_TRUE(vion::soundbench::archivos_de_audio(base / "no-existe").empty());
}

TEST(SoundbenchArchivos, SeleccionDeSueltos) {
    const fs::path base = vion::fixtures::carpeta_temporal("SoundbenchArchivos.sueltos");
    for (const char* f : {"sub/uno.wav", "sub/dos.wav", "tres.wav"}) tocar(base / f);
    vion::solo::registrar_audio(base, {(base / "sub/dos.wav").string()});
    EXPECT_EQ(relativos(base, vion::soundbench::archivos_de_audio(base)), (std::vector<std::string>{"sub/dos.wav"}));
    EXPECT_EQ(relativos(base, vion::soundbench::archivos_de_audio(base / "sub")),
              (std::vector<std::string>{"sub/dos.wav"}));
    vion::solo::olvidar();
    EXPECT_EQ(vion::soundbench::archivos_de_audio(base).size(), 3u);
}
