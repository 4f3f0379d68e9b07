// The track analysis on songs generated here: tempo, beats, curves and sections of a click over an A B A B A pad,
// silence and a half-second file, the cache (hits that decode nothing, versions, merge-on-miss, force), decode
// failures, the section labels' table and the command line.
#include <algorithm>
#include <cmath>
#include <fstream>

#include <gtest/gtest.h>

#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "music/beatmeter.h"

namespace vion::beatmeter {
namespace {

namespace fs = std::filesystem;
using fixtures::Entorno;

std::string leer(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// 200 s: a click every 0.5 s over a quiet chord (A: 0-40, 80-120, 160-200 s) and a loud one (B: 40-80, 120-160 s).
std::string cancion_abab() {
    return fixtures::hacer(
        "beat_abab.wav",
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
         "aevalsrc='0.6*lt(mod(t\\,0.5)\\,0.015)*sin(2*PI*1500*t) + if(lt(mod(t\\,80)\\,40)+gte(t\\,160)\\, "
         "0.05*(sin(2*PI*220*t)+sin(2*PI*277.18*t)+sin(2*PI*329.63*t))\\, "
         "0.3*(sin(2*PI*196*t)+sin(2*PI*246.94*t)+sin(2*PI*293.66*t)))':s=22050:d=200",
         "-ac", "1", "{salida}"});
}

class Beatmeter : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fixtures::carpeta_temporal(std::string("beatmeter.") +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
        hf_ = std::make_unique<Entorno>("HF_HOME", (dir_ + "/hf").c_str());
    }
    // A copy of a fixture in the test's folder, so that its cache file is the test's own.
    fs::path copia(const std::string& fixture, const std::string& nombre) {
        const fs::path p = fs::path(dir_) / nombre;
        fs::copy_file(fixture, p, fs::copy_options::overwrite_existing);
        return p;
    }
    // A stand-in ffmpeg that always fails: a call that decodes would fail with it.
    std::unique_ptr<Entorno> ffmpeg_roto() {
        const fs::path bin = fs::path(dir_) / "roto";
        fs::create_directories(bin);
        std::ofstream(bin / "ffmpeg") << "#!/bin/sh\nexit 1\n";
        fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
        return std::make_unique<Entorno>("VION_FFMPEG_DIR", bin.c_str());
    }
    std::string dir_;
    std::unique_ptr<Entorno> hf_;
};

TEST_F(Beatmeter, CancionConCoroEnLasPartesB) {
    const fs::path p = copia(cancion_abab(), "canción abab.wav");
    const Valor r = analyze_track(p);
    EXPECT_EQ(r.claves(), (std::vector<std::string>{"version", "file", "duration", "bpm", "beats", "phrases",
                                                    "energy_curve", "novelty_curve", "tempo_stability", "vocal_gender",
                                                    "vocal_gender_checked", "sections"}));
    EXPECT_EQ(r["file"], Valor(p.string()));
    EXPECT_EQ(r["duration"], Valor(200.0));
    EXPECT_NEAR(r["bpm"].como_real(), 120.0, 2.0);
    const std::vector<double> beats = r["beats"].como_reales();
    ASSERT_GT(beats.size(), 300u);
    std::vector<double> pasos;
    for (std::size_t i = 1; i < beats.size(); ++i) pasos.push_back(beats[i] - beats[i - 1]);
    std::sort(pasos.begin(), pasos.end());
    EXPECT_NEAR(pasos[pasos.size() / 2], 0.5, 0.03);
    for (double b : beats) EXPECT_NEAR(b * SR / HOP, std::round(b * SR / HOP), 0.05) << b;  // on the hop grid
    EXPECT_EQ(r["energy_curve"].tamano(), 200u);
    EXPECT_EQ(r["novelty_curve"].tamano(), 200u);
    EXPECT_GT(r["tempo_stability"].como_real(), 0.8);
    EXPECT_TRUE(r["vocal_gender"].es_nulo());
    EXPECT_EQ(r["vocal_gender_checked"], Valor(false));
    ASSERT_GE(r["sections"].tamano(), 3u);
    int coros = 0;
    for (const Valor& s : r["sections"].elementos()) {
        if (s["label"] != Valor("chorus")) continue;
        ++coros;
        const double medio = (s["start"].como_real() + s["end"].como_real()) / 2;
        EXPECT_TRUE((medio > 40 && medio < 80) || (medio > 120 && medio < 160)) << medio;
    }
    EXPECT_GE(coros, 1);
    // Phrase marks are beats; the first section's first mark is its first beat.
    for (const Valor& f : r["phrases"].elementos()) EXPECT_TRUE(r["beats"].contiene(f)) << f.como_real();
    EXPECT_EQ(r["phrases"][0], r["beats"][0]);
    // The cache: one ASCII line beside the song, read back whole with no decode.
    const std::string texto = leer(_cache_path(p));
    EXPECT_EQ(_cache_path(p).filename(), "canción abab.wav.music.json");
    EXPECT_EQ(texto.find('\n'), std::string::npos);
    EXPECT_TRUE(std::all_of(texto.begin(), texto.end(), [](char c) { return static_cast<unsigned char>(c) < 128; }));
    EXPECT_EQ(herramientas::json_leer(texto), r);
    {
        const auto roto = ffmpeg_roto();
        EXPECT_EQ(analyze_track(p), r);
        // Merge on miss: only the voice check runs (unverified without CLAP), and it is stored.
        Valor sin = r.profunda();
        sin["vocal_gender_checked"] = false;
        herramientas::escribir_json(_cache_path(p), sin);
        testing::internal::CaptureStderr();
        const Valor m = analyze_track(p, false, true);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(m["vocal_gender_checked"], Valor(true));
        EXPECT_EQ(m["beats"], r["beats"]);
        EXPECT_EQ(herramientas::json_leer(leer(_cache_path(p)))["vocal_gender_checked"], Valor(true));
        // An embedding that cannot be made is not stored: the file stays as it was.
        const std::string antes = leer(_cache_path(p));
        EXPECT_FALSE(analyze_track(p, false, true, true).contiene("clap_emb"));
        EXPECT_EQ(leer(_cache_path(p)), antes);
        // A decode failure leaves the cache as it was.
        EXPECT_THROW(analyze_track(p, true), std::runtime_error);
        EXPECT_EQ(leer(_cache_path(p)), antes);
    }
    // force without the voice check resets it; version 2 and a cut-short file are analysed afresh.
    EXPECT_EQ(analyze_track(p, true)["vocal_gender_checked"], Valor(false));
    Valor viejo = r.profunda();
    viejo["version"] = 2;
    viejo["bpm"] = 1.0;
    herramientas::escribir_json(_cache_path(p), viejo);
    EXPECT_EQ(analyze_track(p)["bpm"], r["bpm"]);
    EXPECT_EQ(herramientas::json_leer(leer(_cache_path(p)))["version"], Valor(3));
    std::ofstream(_cache_path(p)) << texto.substr(0, texto.size() / 2);
    EXPECT_EQ(analyze_track(p)["bpm"], r["bpm"]);
}

TEST_F(Beatmeter, SilencioCortoYArchivoMalo) {
    const fs::path silencio = copia(
        fixtures::hacer("silencio_10s.wav", {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                             "anullsrc=r=22050:cl=mono", "-t", "10", "{salida}"}),
        "silencio.wav");
    const Valor s = analyze_track(silencio);
    EXPECT_TRUE(s["beats"].vacio());
    EXPECT_TRUE(s["phrases"].vacio());
    EXPECT_TRUE(s["sections"].vacio());
    EXPECT_EQ(s["energy_curve"], Valor::lista_de(std::vector<double>(10, 0.0)));
    const fs::path corto = copia(
        fixtures::hacer("tono_medio_s.wav", {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                             "sine=frequency=440:duration=0.5", "{salida}"}),
        "corto.wav");
    const Valor c = analyze_track(corto);
    EXPECT_EQ(c["duration"], Valor(0.5));
    EXPECT_EQ(c["energy_curve"], Valor::lista({1.0}));
    EXPECT_EQ(c["novelty_curve"].tamano(), 1u);
    // A song with a cover picture decodes its audio only.
    const fs::path portada = copia(
        fixtures::hacer("cancion_con_portada.m4a",
                        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=330:duration=3", "-f",
                         "lavfi", "-i", "testsrc2=size=64x64:rate=1:duration=1", "-map", "0:a", "-map", "1:v", "-c:a",
                         "aac", "-c:v", "mjpeg", "-frames:v", "1", "-disposition:v", "attached_pic", "{salida}"}),
        "portada.m4a");
    EXPECT_NEAR(analyze_track(portada)["duration"].como_real(), 3.0, 0.05);
    // Bytes that are no audio: the error names the file, nothing is written.
    const fs::path malo = fs::path(dir_) / "malo.mp3";
    std::ofstream(malo) << "esto no es audio";
    try {
        analyze_track(malo);
        ADD_FAILURE() << "sin error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "ffmpeg decode failed for " + malo.string());
    }
    EXPECT_FALSE(fs::exists(_cache_path(malo)));
}

TEST(BeatmeterPartes, CurvasYCantidadDeSecciones) {
    EXPECT_EQ(_per_second_curve(std::vector<double>(2007, 1.0), 200.7).size(), 200u);
    EXPECT_EQ(_per_second_curve({0, 0, 0, 0}, 2.0), (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(_per_second_curve({1, 3, 2, 2}, 2.0), (std::vector<double>{1.0, 1.0}));
    EXPECT_EQ(_per_second_curve({1, 2, 4}, 3.0), (std::vector<double>{0.25, 0.5, 1.0}));
    for (const auto& [d, n] : std::vector<std::pair<double, std::size_t>>{
             {10, 4}, {124.9, 4}, {125, 5}, {149.99, 5}, {200, 8}, {299.9, 11}, {300, 12}, {900, 12}})
        EXPECT_EQ(_n_sections(d), n) << d;
}

TEST(BeatmeterPartes, EtiquetasDeSecciones) {
    const std::vector<double> c1{1, 0, 0}, c2{0, 1, 0}, cero{0, 0, 0};
    auto etiquetas = [](const Valor& r) {
        std::string s;
        for (const Valor& x : r.elementos()) s += x["label"].como_texto().substr(0, 1);
        return s;
    };
    EXPECT_TRUE(_label_sections({0, 10}, {}, {}, 10).vacio());
    // One section: a chorus of 0.6 (0.2 when silent).
    Valor r = _label_sections({0, 100}, {0.5}, {c1}, 100);
    EXPECT_EQ(r[0].claves(), (std::vector<std::string>{"start", "end", "label", "energy", "chorus_confidence"}));
    EXPECT_EQ(r[0]["label"], Valor("chorus"));
    EXPECT_EQ(r[0]["chorus_confidence"], Valor(0.6));
    EXPECT_EQ(_label_sections({0, 100}, {0.0}, {c1}, 100)[0]["chorus_confidence"], Valor(0.2));
    // Two sections: the quieter becomes the intro, even as the chorus candidate.
    EXPECT_EQ(etiquetas(_label_sections({0, 50, 100}, {0.2, 0.8}, {c1, c1}, 100)), "ic");
    EXPECT_EQ(etiquetas(_label_sections({0, 50, 100}, {0.8, 0.2}, {c1, c1}, 100)), "co");
    // Three: first and last repeat each other; k is 1.
    r = _label_sections({0, 30, 70, 100}, {0.5, 0.5, 0.5}, {c1, c2, c1}, 100);
    EXPECT_EQ(etiquetas(r), "cvv");  // 0.944 each, the earlier first; the middle one scores 0.6
    EXPECT_EQ(r[0]["chorus_confidence"], Valor(0.944));
    EXPECT_EQ(r[1]["chorus_confidence"], Valor(0.6));
    // Six sections: k 2; the second chorus needs 0.65; equal scores go to the earlier section.
    r = _label_sections({0, 20, 40, 60, 80, 100, 120}, {0.3, 1.0, 0.3, 1.0, 0.3, 0.3}, {c1, c2, c1, c2, c1, c1}, 120);
    EXPECT_EQ(etiquetas(r), "vcvcvv");
    r = _label_sections({0, 20, 40, 60, 80, 100, 120}, {0.3, 1.0, 0.3, 1.0, 0.3, 0.3}, {c1, c2, c1, cero, c1, c1}, 120);
    EXPECT_EQ(etiquetas(r), "vvcvcv");  // the loud ones no longer repeat (0.6): the quiet repeated 0.72 lead
    // All energies zero: no intro or outro; a zero duration puts every midpoint far past the song.
    r = _label_sections({0, 10, 20, 30}, {0, 0, 0}, {c1, c1, c1}, 0);
    EXPECT_EQ(etiquetas(r), "cvv");
    EXPECT_EQ(r[0]["chorus_confidence"], Valor(0.46));
}

TEST_F(Beatmeter, LineaDeOrdenes) {
    const fs::path p = copia(cancion_abab(), "abab.wav");
    const std::string prog = std::string(VION_BUILD_DIR) + "/beatmeter";
    const auto a = plataforma::ejecutar({prog, p.string()}, 300.0);
    ASSERT_EQ(a.codigo, 0) << a.errores;
    const Valor r = herramientas::json_leer(leer(_cache_path(p)));
    char linea[256];
    std::snprintf(linea, sizeof linea, "abab.wav: 200s | %.0f BPM | stability %.2f | %zu beats | %zu phrases | %zu sections (",
                  r["bpm"].como_real(), r["tempo_stability"].como_real(), r["beats"].tamano(), r["phrases"].tamano(),
                  r["sections"].tamano());
    EXPECT_EQ(a.salida.rfind(linea, 0), 0u) << a.salida;
    EXPECT_NE(a.salida.find("\n  chorus "), std::string::npos);
    EXPECT_NE(a.salida.find("s (confidence "), std::string::npos);
    const auto b = plataforma::ejecutar({prog, p.string()}, 60.0);
    EXPECT_EQ(b.salida, a.salida);
    EXPECT_EQ(plataforma::ejecutar({prog}, 60.0).codigo, 2);
    const auto h = plataforma::ejecutar({prog, "--help"}, 60.0);
    EXPECT_NE(h.salida.find("Analyze music track for beat-synced editing"), std::string::npos);
    const auto m = plataforma::ejecutar({prog, (fs::path(dir_) / "no.wav").string()}, 60.0);
    EXPECT_NE(m.codigo, 0);
    EXPECT_NE(m.errores.find("ffmpeg decode failed for "), std::string::npos);
    EXPECT_EQ(m.salida, "");
}

}  // namespace
}  // namespace vion::beatmeter
