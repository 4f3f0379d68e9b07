// The thumbnails' completion mark and the move of loose thumbnails of the older layout into the pack.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/herramientas.h"
#include "fixtures/fixtures.h"
#include "review/hoja.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;

namespace {
// Missing parent folders are created first, so a test can write into a folder that does not exist
// yet. An existing file is replaced, which the mark test relies on to change its plan.
void escribir(const fs::path& p, const std::string& s) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << s;
}
std::string leer(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
}  // namespace

TEST(HojaMarca, LaMarcaSigueAlCorte) {
    const fs::path d = vion::fixtures::carpeta_temporal("HojaMarca.marca");
    EXPECT_TRUE(vion::hoja::completas(d));  // no cut, nothing missing
    escribir(d / "edit_plan.json", R"({"timeline": []})");
    EXPECT_FALSE(vion::hoja::completas(d));
    vion::hoja::marcar(d, *vion::hoja::firma(d));
    EXPECT_TRUE(vion::hoja::completas(d));
    // The pause gives the rewritten plan a later modification time. Its length changes as well,
    // from 16 to 18 characters, so the new cut differs from the marked one in both.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    escribir(d / "edit_plan.json", R"({"timeline": [{}]})");
    EXPECT_FALSE(vion::hoja::completas(d));
}

TEST(HojaMarca, LasViejasVanAlPaquete) {
    const fs::path d = vion::fixtures::carpeta_temporal("HojaMarca.migrar");
    const fs::path m = d / "miniaturas";
    EXPECT_FALSE(vion::hoja::hay_viejas(d));
    // The pack starts with two bytes and no index. Migration must adopt it and append after them:
    // "uno" lands at offset 2 with length 3, "dos!" at 5, giving "ABunodos!".
    escribir(m / "hoja-2.mjpeg", "AB");
    escribir(m / "00000000000000aa-360.jpg", "uno");
    escribir(m / "._00000000000000aa-360.jpg", "c");
    escribir(m / "00000000000000bb-360.jpg", "dos!");
    // Upper-case hex digits do not make an old thumbnail's name, so this file is neither counted
    // nor moved, and the second run returns 0 with it still there.
    escribir(m / "00000000000000BB-360.jpg", "no es de las viejas");
    EXPECT_TRUE(vion::hoja::hay_viejas(d));
    EXPECT_EQ(vion::hoja::migrar(d), 2);
    EXPECT_FALSE(vion::hoja::hay_viejas(d));
    EXPECT_EQ(leer(m / "hoja-2.mjpeg"), "ABunodos!");
    const Valor ind = vion::herramientas::json_leer(leer(m / "hoja.json"));
    EXPECT_EQ(ind["paquete"], Valor("hoja-2.mjpeg"));
    EXPECT_EQ(ind["items"]["00000000000000aa"][0], Valor(2));
    EXPECT_EQ(ind["items"]["00000000000000aa"][1], Valor(3));
    EXPECT_EQ(ind["items"]["00000000000000bb"][0], Valor(5));
    EXPECT_FALSE(fs::exists(m / "._00000000000000aa-360.jpg"));
    EXPECT_TRUE(fs::exists(m / "00000000000000BB-360.jpg"));
    EXPECT_EQ(vion::hoja::migrar(d), 0);
}
