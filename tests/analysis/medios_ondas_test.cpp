// Waveforms: the reduction of samples to levels, the waveform of a real clip, the packs (choice, append,
// presence), the move of loose waveforms into the pack and the pack's compaction.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "analysis/medios.h"
#include "analysis/medios/interno.h"
#include "core/herramientas.h"
#include "fixtures/fixtures.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;
namespace medios = vion::medios;

namespace {

std::string bytes_de(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void escribir(const fs::path& p, const std::string& datos) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << datos;
}

// A step of samples whose RMS is `rms`: half +a and half -a.
std::vector<std::int16_t> paso(int rms, std::size_t n = 800) {
    std::vector<std::int16_t> m(n);
    for (std::size_t i = 0; i < n; ++i) m[i] = static_cast<std::int16_t>(i % 2 ? -rms : (rms > 32767 ? -rms : rms));
    return m;
}

Valor indice(const fs::path& d) { return medios::leer(d); }

void entrada(Valor& idx, const std::string& ruta, const Valor& onda) {
    idx.poner(ruta, Valor::mapa({{"clave", "k"}, {"proxy", Valor()}, {"onda", onda}, {"tec", Valor()},
                                 {"fallo", false}, {"directo", false}}));
}

}  // namespace

TEST(MediosOndas, Niveles) {
    const std::pair<int, int> tabla[] = {{32768, 255}, {23170, 242}, {3277, 170}, {100, 41}, {33, 0}, {0, 0}};
    for (const auto& [rms, byte] : tabla) {
        const std::string o = medios::_niveles(paso(rms), 0.0);
        ASSERT_EQ(o.size(), 1u);
        EXPECT_EQ(static_cast<std::uint8_t>(o[0]), byte) << rms;
    }
    EXPECT_EQ(medios::_niveles(paso(100, 801), 0.0).size(), 2u);
    EXPECT_TRUE(medios::_niveles({}, 0.0).empty());
    EXPECT_TRUE(medios::_niveles({}, -0.25).empty());
    // 0.001 changes nothing; 0.0011 drops 9 samples (8.8 rounded): 801 become 792, one byte.
    EXPECT_EQ(medios::_niveles(paso(100, 801), 0.001).size(), 2u);
    EXPECT_EQ(medios::_niveles(paso(100, 801), 0.0011).size(), 1u);
    // -0.25 puts 2000 silent samples first: two silent bytes, then one that mixes silence and sound.
    const std::string tarde = medios::_niveles(paso(3277, 1600), -0.25);
    ASSERT_EQ(tarde.size(), 5u);
    EXPECT_EQ(tarde[0], 0);
    EXPECT_EQ(tarde[1], 0);
    EXPECT_GT(static_cast<std::uint8_t>(tarde[2]), 0);
    EXPECT_LT(static_cast<std::uint8_t>(tarde[2]), 170);
    EXPECT_EQ(static_cast<std::uint8_t>(tarde[3]), 170);
}

TEST(MediosOndas, NivelesPorPartesComoEnteros) {
    // Fed in pieces of any size (the decoder's reads), the same bytes as the sound given whole, for a sound lined
    // up, cut at its start, delayed by silence or cut away entirely.
    std::vector<std::int16_t> sonido(20000);
    std::uint32_t x = 12345;
    for (auto& v : sonido) {
        x = x * 1103515245u + 12345u;
        v = static_cast<std::int16_t>(static_cast<int>((x >> 16) % 20001) - 10000);
    }
    for (const double ini : {0.0, 0.0011, 0.3, -0.25, 100.0}) {
        const std::string entero = medios::_niveles(sonido, ini);
        for (const std::size_t trozo : {std::size_t{1}, std::size_t{7}, std::size_t{799}, std::size_t{800},
                                        std::size_t{801}, std::size_t{32768}}) {
            medios::Niveles n(ini);
            n.agregar(sonido.data(), 0);
            for (std::size_t i = 0; i < sonido.size(); i += trozo)
                n.agregar(sonido.data() + i, std::min(trozo, sonido.size() - i));
            EXPECT_EQ(n.terminar(), entero) << ini << " " << trozo;
        }
    }
    medios::Niveles nada(-0.25);
    nada.agregar(sonido.data(), 0);
    EXPECT_TRUE(nada.terminar().empty());  // no sound: no silence put before it either
}

TEST(MediosOndas, DeUnClip) {
    // 4 s of sound (with a picture of 4 s): 40 bytes, some loud.
    const auto o = medios::onda(vion::fixtures::ruta("testsrc2_640x360_25.mp4"));
    ASSERT_TRUE(o.has_value());
    EXPECT_NEAR(static_cast<double>(o->size()), 40.0, 1.0);
    EXPECT_FALSE(medios::onda(vion::fixtures::ruta("testsrc2_640x360_25_mudo.mp4")).has_value());
    EXPECT_FALSE(medios::onda("/no/existe.mp4").has_value());
}

TEST(MediosOndas, PaquetesYPresencia) {
    const fs::path d = vion::fixtures::carpeta_temporal("MediosOndas.paquetes");
    const fs::path o = d / "ondas";
    EXPECT_EQ(medios::guardar_onda(d, "k", std::string(5, 'a')), "ondas/ondas-1.u8#0-5");
    EXPECT_EQ(medios::guardar_onda(d, "k", std::string(3, 'b')), "ondas/ondas-1.u8#5-3");
    EXPECT_EQ(bytes_de(o / "ondas-1.u8"), "aaaaabbb");
    escribir(o / "ondas-2.u8", "");
    escribir(o / "ondas-10.u8", std::string(4096, 'x'));
    escribir(o / "ondas-11.parcial.u8", "");
    EXPECT_EQ(medios::_paquete_ondas(o), "ondas-10.u8");
    EXPECT_EQ(medios::guardar_onda(d, "k", std::string(300, 'c')), "ondas/ondas-10.u8#4096-300");
    EXPECT_EQ(medios::_gen_ondas("ondas-0.u8"), std::optional<std::int64_t>(0));
    EXPECT_FALSE(medios::_gen_ondas("ondas-3.parcial.u8"));
    EXPECT_FALSE(medios::_gen_ondas("xondas-3.u8"));
    const fs::path d2 = vion::fixtures::carpeta_temporal("MediosOndas.gen0");
    escribir(d2 / "ondas" / "ondas-0.u8", "zz");
    EXPECT_EQ(medios::_paquete_ondas(d2 / "ondas"), "ondas-1.u8");

    escribir(o / "suelta.u8", "q");
    const std::pair<Valor, bool> casos[] = {
        {Valor(), false},
        {Valor(""), false},
        {Valor("ondas/ondas-1.u8#5-3"), true},   // ends exactly at the end
        {Valor("ondas/ondas-1.u8#5-4"), false},  // one byte past it
        {Valor("ondas/ondas-9.u8#0-1"), false},  // no such pack
        {Valor("ondas/suelta.u8"), true},        // a whole file
        {Valor("ondas/falta.u8"), false},
    };
    for (const auto& [ref, listo] : casos) EXPECT_EQ(medios::onda_lista(d, ref), listo) << vion::herramientas::repr(ref);
}

TEST(MediosOndas, Migracion) {
    const fs::path d = vion::fixtures::carpeta_temporal("MediosOndas.migrar");
    const fs::path o = d / "ondas";
    escribir(o / "a.u8", "AAA");
    escribir(o / "._a.u8", "meta");
    escribir(o / "b.u8", "");
    escribir(o / "c.u8", "CC");
    escribir(d / "fuera.u8", "no");
    // A waveform that is a link to another file: that file's bytes never enter the pack.
    escribir(d / "secreto", "SECRETO");
    fs::create_symlink(d / "secreto", o / "s.u8");
    Valor idx = Valor::mapa();
    entrada(idx, "/v/a.mp4", "ondas/a.u8");
    entrada(idx, "/v/b.mp4", "ondas/b.u8");
    entrada(idx, "/v/c.mp4", "ondas/c.u8");
    entrada(idx, "/v/falta.mp4", "ondas/falta.u8");
    entrada(idx, "/v/fuera.mp4", "ondas/../fuera.u8");
    entrada(idx, "/v/s.mp4", "ondas/s.u8");
    medios::_guardar(d, idx);
    const std::string antes = bytes_de(d / "medios.json");

    // Not alive after the appends: nothing saved or deleted, the pack grew.
    EXPECT_EQ(medios::migrar_ondas(d, [] { return false; }), 0);
    EXPECT_EQ(bytes_de(d / "medios.json"), antes);
    EXPECT_TRUE(fs::exists(o / "a.u8"));
    EXPECT_EQ(bytes_de(o / "ondas-1.u8"), "AAACC");

    EXPECT_EQ(medios::migrar_ondas(d), 4);
    idx = indice(d);
    EXPECT_EQ(idx["/v/a.mp4"]["onda"], Valor("ondas/ondas-1.u8#5-3"));
    EXPECT_EQ(idx["/v/b.mp4"]["onda"], Valor());
    EXPECT_EQ(idx["/v/c.mp4"]["onda"], Valor("ondas/ondas-1.u8#8-2"));
    EXPECT_EQ(idx["/v/falta.mp4"]["onda"], Valor("ondas/falta.u8"));
    EXPECT_EQ(idx["/v/fuera.mp4"]["onda"], Valor("ondas/../fuera.u8"));
    EXPECT_EQ(idx["/v/s.mp4"]["onda"], Valor());
    EXPECT_EQ(bytes_de(o / "ondas-1.u8"), "AAACCAAACC");
    EXPECT_EQ(bytes_de(d / "secreto"), "SECRETO");
    for (const char* f : {"a.u8", "._a.u8", "b.u8", "c.u8", "s.u8"}) EXPECT_FALSE(fs::exists(fs::symlink_status(o / f))) << f;
    EXPECT_TRUE(fs::exists(d / "fuera.u8"));
    // Nothing loose left: nothing is written.
    const auto t = fs::last_write_time(d / "medios.json");
    EXPECT_EQ(medios::migrar_ondas(d), 0);
    EXPECT_EQ(fs::last_write_time(d / "medios.json"), t);
}

TEST(MediosOndas, Compactacion) {
    // (pack size, live bytes, compacted)
    const std::tuple<std::int64_t, std::int64_t, bool> umbrales[] = {
        {10'000'000, 6'000'000, true}, {3'000'000, 1'900'000, true}, {2'000'000, 1'000'000, false},
        {10'000'000, 7'000'000, false}};
    int n = 0;
    for (const auto& [tam, vivos, compacta] : umbrales) {
        const fs::path d = vion::fixtures::carpeta_temporal("MediosOndas.umbral" + std::to_string(n++));
        fs::create_directories(d / "ondas");
        std::ofstream(d / "ondas" / "ondas-4.u8").close();
        fs::resize_file(d / "ondas" / "ondas-4.u8", static_cast<std::uintmax_t>(tam));
        Valor idx = Valor::mapa();
        entrada(idx, "/v/a", "ondas/ondas-4.u8#100-" + std::to_string(vivos));
        entrada(idx, "/v/b", "ondas/ondas-4.u8#100-" + std::to_string(vivos));  // the same slice, copied once
        medios::_compactar_ondas(d, idx);
        const std::string esperado = compacta ? "ondas/ondas-5.u8#0-" + std::to_string(vivos)
                                              : "ondas/ondas-4.u8#100-" + std::to_string(vivos);
        EXPECT_EQ(idx["/v/a"]["onda"], Valor(esperado)) << tam << " " << vivos;
        EXPECT_EQ(idx["/v/b"]["onda"], Valor(esperado));
        EXPECT_EQ(fs::exists(d / "ondas" / "ondas-5.u8"), compacta);
        EXPECT_TRUE(fs::exists(d / "ondas" / "ondas-4.u8"));
        EXPECT_FALSE(fs::exists(d / "ondas" / "ondas-5.parcial.u8"));
    }

    // Slices back to back in their old order; a whole-file reference stays; references into two packs: nothing.
    const fs::path d = vion::fixtures::carpeta_temporal("MediosOndas.compactar");
    std::string pack(2'000'000, '.');
    pack.replace(1'500'000, 3, "XYZ");
    pack.replace(10, 2, "ab");
    escribir(d / "ondas" / "ondas-1.u8", pack);
    Valor idx = Valor::mapa();
    entrada(idx, "/v/x", "ondas/ondas-1.u8#1500000-3");
    entrada(idx, "/v/y", "ondas/ondas-1.u8#10-2");
    entrada(idx, "/v/z", "ondas/vieja.u8");
    Valor dos = idx.profunda();
    entrada(dos, "/v/w", "ondas/ondas-7.u8#0-1");
    medios::_compactar_ondas(d, dos);
    EXPECT_EQ(dos["/v/x"]["onda"], Valor("ondas/ondas-1.u8#1500000-3"));
    medios::_compactar_ondas(d, idx);
    EXPECT_EQ(idx["/v/y"]["onda"], Valor("ondas/ondas-2.u8#0-2"));
    EXPECT_EQ(idx["/v/x"]["onda"], Valor("ondas/ondas-2.u8#2-3"));
    EXPECT_EQ(idx["/v/z"]["onda"], Valor("ondas/vieja.u8"));
    EXPECT_EQ(bytes_de(d / "ondas" / "ondas-2.u8"), "abXYZ");

    // A slice past the pack's end fails the copy: no partial, no new pack, references unchanged.
    const fs::path d3 = vion::fixtures::carpeta_temporal("MediosOndas.fallo");
    escribir(d3 / "ondas" / "ondas-1.u8", std::string(2'000'000, '.'));
    Valor malo = Valor::mapa();
    entrada(malo, "/v/x", "ondas/ondas-1.u8#1999999-5");
    EXPECT_ANY_THROW(medios::_compactar_ondas(d3, malo));
    EXPECT_EQ(malo["/v/x"]["onda"], Valor("ondas/ondas-1.u8#1999999-5"));
    EXPECT_FALSE(fs::exists(d3 / "ondas" / "ondas-2.u8"));
    EXPECT_FALSE(fs::exists(d3 / "ondas" / "ondas-2.parcial.u8"));
}
