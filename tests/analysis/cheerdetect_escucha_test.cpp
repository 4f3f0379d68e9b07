// The reactions' measures taken from the read pass's own decode instead of a decode of their own: the same samples
// as the decoder's command, the same windows whatever the pieces, and the cache taking them only for the file as
// it was read.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

#include "analysis/cheerdetect/interno.h"
#include "analysis/pasada.h"
#include "core/herramientas.h"
#include "layers/fft.h"
#include "fixtures/fixtures.h"

namespace fs = std::filesystem;
using namespace vion;
using cheerdetect::Valor;

namespace {

// 8 s of a tone with a 3 s noise burst from 2 s, its sound at `tasa` in `canales` channels, a picture under it.
std::string clip(const std::string& nombre, int tasa, int canales) {
    const std::string r = std::to_string(tasa);
    return fixtures::hacer(
        nombre,
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=" + r + ":duration=8",
         "-f", "lavfi", "-i", "anoisesrc=color=pink:sample_rate=" + r + ":amplitude=0.5:seed=5:duration=8", "-f",
         "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=8", "-filter_complex",
         "[1:a]volume='between(t,2,5)':eval=frame[n];[0:a]volume=0.1[b];[b][n]amix=inputs=2:normalize=0[a]",
         "-map", "2:v", "-map", "[a]", "-c:v", "libx264", "-preset", "veryfast", "-bf", "2", "-threads", "1",
         "-c:a", "aac", "-ac", std::to_string(canales), "-shortest", "-bitexact", "{salida}"});
}

// Reads a file to its end the way the analysis does when it writes the viewer copy.
void leer_con_copia(const std::string& origen, const std::string& copia) {
    pasada::LecturaChica l(origen, 25.0, 200, 0, pasada::Hw::elegir, copia);
    while (!l.read(false).empty() || l.consumido()) {
    }
    ASSERT_TRUE(l.terminar_proxy());
}

void iguales(const cheerdetect::Rasgos& a, const cheerdetect::Rasgos& b, const std::string& que) {
    ASSERT_EQ(a.t.size(), b.t.size()) << que;
    for (std::size_t i = 0; i < a.t.size(); ++i) {
        ASSERT_EQ(a.t[i], b.t[i]) << que << " " << i;
        ASSERT_EQ(a.db[i], b.db[i]) << que << " " << i;
        ASSERT_EQ(a.flat[i], b.flat[i]) << que << " " << i;
    }
}

}  // namespace

TEST(CheerdetectEscucha, LaLecturaOyeLasMuestrasDelDecodificador) {
    const fs::path d = fixtures::carpeta_temporal("cheerdetect_escucha");
    // A resampling by a whole factor, one that is not, and a down-mix of six channels.
    for (const auto& [nombre, tasa, canales] : std::vector<std::tuple<std::string, int, int>>{
             {"escucha_48k_2.mp4", 48000, 2}, {"escucha_44k_1.mp4", 44100, 1}, {"escucha_32k_6.mp4", 32000, 6}}) {
        const std::string origen = clip(nombre, tasa, canales);
        leer_con_copia(origen, (d / ("copia_" + nombre)).string());
        auto oida = cheerdetect::_tomar_escucha(origen);
        ASSERT_TRUE(oida) << nombre;
        EXPECT_FALSE(cheerdetect::_tomar_escucha(origen)) << "taken once";
        const std::vector<float> x = cheerdetect::_decode_mono(origen, config::AUDIO.sr);
        EXPECT_EQ(oida->muestras, x.size()) << nombre;
        EXPECT_EQ(oida->stamp, cheerdetect::_stamp(origen));
        iguales(oida->rasgos, cheerdetect::_features(x, config::AUDIO.sr, config::AUDIO.hop, config::AUDIO.win), nombre);
        const Valor evs = cheerdetect::_reacciones_de(oida->rasgos, oida->muestras);
        EXPECT_EQ(evs, cheerdetect::extract_reactions(origen)) << nombre;
        ASSERT_EQ(evs.tamano(), 1u) << nombre << herramientas::json_texto(evs);
    }

    // The picture delayed 0.5 s by an empty edit, and a sound that starts 0.3 s after its picture: both reads hear the
    // sound as it plays under the picture, still sample for sample alike, so the burst sits that much earlier or
    // later in the clip than in the file it was copied from.
    const std::string base = clip("escucha_48k_2.mp4", 48000, 2);
    const Valor de_base = cheerdetect::extract_reactions(base);
    ASSERT_EQ(de_base.tamano(), 1u);
    struct Corrido {
        std::string nombre;
        std::vector<std::string> entradas;  // ffmpeg's two inputs, the picture's then the sound's
        double corrimiento;                 // where the burst moves in the clip, seconds
        std::int64_t ante_imagen;           // samples of the sound before the picture (negative: silence after it)
    };
    for (const Corrido& c : std::vector<Corrido>{
             {"escucha_imagen_tarde.mp4", {"-itsoffset", "0.5", "-i", base, "-i", base}, -0.5, 8000},
             // Its sound is presented from 0.278 s: the stream copy keeps the encoder's 1024 priming samples
             // (21.3 ms at 48 kHz) before the burst's 0.3 s.
             {"escucha_sonido_tarde.mp4", {"-i", base, "-itsoffset", "0.3", "-i", base}, 0.3, -4448}}) {
        SCOPED_TRACE(c.nombre);
        std::vector<std::string> orden = {"ffmpeg", "-v", "error", "-y"};
        orden.insert(orden.end(), c.entradas.begin(), c.entradas.end());
        orden.insert(orden.end(), {"-map", "0:v", "-map", "1:a", "-c", "copy", "{salida}"});
        const std::string origen = fixtures::hacer(c.nombre, orden);
        ASSERT_EQ(cheerdetect::_ante_imagen(origen, config::AUDIO.sr), c.ante_imagen);
        leer_con_copia(origen, (d / ("copia_" + c.nombre)).string());
        auto oida = cheerdetect::_tomar_escucha(origen);
        ASSERT_TRUE(oida);
        const std::vector<float> x = cheerdetect::_decode_mono(origen, config::AUDIO.sr);
        EXPECT_EQ(oida->muestras, x.size());
        iguales(oida->rasgos, cheerdetect::_features(x, config::AUDIO.sr, config::AUDIO.hop, config::AUDIO.win), c.nombre);
        const Valor evs = cheerdetect::_reacciones_de(oida->rasgos, oida->muestras);
        EXPECT_EQ(evs, cheerdetect::extract_reactions(origen));
        ASSERT_EQ(evs.tamano(), 1u) << herramientas::json_texto(evs);
        for (const char* k : {"start", "end", "peak_t"})
            EXPECT_NEAR(evs[0][k].como_real(), de_base[0][k].como_real() + c.corrimiento, 0.051) << k;
    }

    // Two audio tracks: the decoder's command may take another one than the copy's, so nothing is left.
    const std::string dos = fixtures::hacer(
        "escucha_dos_pistas.mp4", {"ffmpeg", "-v", "error", "-y", "-i", clip("escucha_48k_2.mp4", 48000, 2), "-map",
                                   "0:v", "-map", "0:a", "-map", "0:a", "-c", "copy", "{salida}"});
    leer_con_copia(dos, (d / "copia_dos.mp4").string());
    EXPECT_FALSE(cheerdetect::_tomar_escucha(dos));

    // No track: no samples either way, and no reactions.
    const std::string mudo = fixtures::hacer(
        "escucha_mudo.mp4", {"ffmpeg", "-v", "error", "-y", "-i", clip("escucha_48k_2.mp4", 48000, 2), "-map", "0:v",
                             "-c", "copy", "{salida}"});
    leer_con_copia(mudo, (d / "copia_mudo.mp4").string());
    auto oida = cheerdetect::_tomar_escucha(mudo);
    ASSERT_TRUE(oida);
    EXPECT_EQ(oida->muestras, 0u);
    EXPECT_TRUE(cheerdetect::_decode_mono(mudo, config::AUDIO.sr).empty());
    EXPECT_EQ(cheerdetect::_reacciones_de(oida->rasgos, oida->muestras), Valor::lista());
}

// Damaged sound: the packets and frames the decoder refuses are skipped by both, so the read still stands for the
// decoder's command (opencv-doc's Megamind.avi ends on an incomplete frame; the made clip has damage in its middle).
TEST(CheerdetectEscucha, LoDanadoSeSaltaComoLoSaltaElComando) {
    const fs::path d = fixtures::carpeta_temporal("cheerdetect_escucha_danado");
    // Mostly sound (a tiny picture, AC3 at 448k), so that bytes overwritten here and there land in its packets.
    const std::string sano = fixtures::hacer(
        "escucha_ac3.mkv",
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
         "anoisesrc=color=pink:sample_rate=48000:amplitude=0.5:seed=7:duration=8", "-f", "lavfi", "-i",
         "testsrc2=size=64x48:rate=25:duration=8", "-map", "1:v", "-map", "0:a", "-c:v", "libx264", "-preset",
         "veryfast", "-threads", "1", "-c:a", "ac3", "-b:a", "448k", "-ac", "2", "-bitexact", "{salida}"});
    const fs::path danado = d / "escucha_ac3_danado.mkv";
    fs::copy_file(sano, danado, fs::copy_options::overwrite_existing);
    {
        // The sync words of three frames of the sound are overwritten in place, the container left whole: the
        // decoder refuses those packets. A frame starts with its sync word, two bytes of check, then 48 kHz
        // (the top two bits 0) and the size code of 448 kbps (30).
        std::fstream f(danado, std::ios::in | std::ios::out | std::ios::binary);
        std::vector<char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        f.clear();
        int vistas = 0, hechas = 0;
        for (std::size_t i = 0; i + 5 < b.size() && hechas < 3; ++i) {
            if (b[i] != 0x0b || b[i + 1] != 0x77 || static_cast<unsigned char>(b[i + 4]) != 30) continue;
            if (++vistas % 70 == 0) {
                f.seekp(static_cast<std::streamoff>(i));
                f.put(0);
                f.put(0);
                ++hechas;
            }
        }
        ASSERT_EQ(hechas, 3);
    }
    const std::size_t enteras = cheerdetect::_decode_mono(sano, config::AUDIO.sr).size();
    std::vector<std::string> casos = {danado.string()};
    const std::string megamind = "/usr/share/doc/opencv-doc/examples/data/Megamind.avi";
    if (fs::exists(megamind)) casos.push_back(megamind);
    for (const std::string& origen : casos) {
        const std::vector<float> x = cheerdetect::_decode_mono(origen, config::AUDIO.sr);
        if (origen == danado.string()) {
            ASSERT_LT(x.size(), enteras) << "the damage drops no packet";
        }
        leer_con_copia(origen, (d / ("copia_" + fs::path(origen).stem().string() + ".mp4")).string());
        auto oida = cheerdetect::_tomar_escucha(origen);
        ASSERT_TRUE(oida) << origen;
        EXPECT_EQ(oida->muestras, x.size()) << origen;
        iguales(oida->rasgos, cheerdetect::_features(x, config::AUDIO.sr, config::AUDIO.hop, config::AUDIO.win), origen);
    }
}

TEST(CheerdetectEscucha, ElCacheLasTomaSoloParaElArchivoComoSeLeyo) {
    const fs::path d = fixtures::carpeta_temporal("cheerdetect_escucha_cache");
    const std::string v = (d / "v.mp4").string();
    fs::copy_file(clip("escucha_48k_2.mp4", 48000, 2), v);
    const Valor propias = cheerdetect::extract_reactions(v);
    ASSERT_EQ(propias.tamano(), 1u);

    // What was heard stands for the decode: here it heard silence, so the burst is not found.
    auto dejar_silencio = [&] {
        cheerdetect::Escucha e;
        e.agregar(std::vector<float>(8 * config::AUDIO.sr, 0.0f));
        e.dejar(v);
    };
    dejar_silencio();
    Valor r = cheerdetect::ensure_cheerdetect({v}, d, true);
    EXPECT_EQ(r[v], Valor::lista());
    EXPECT_FALSE(cheerdetect::_tomar_escucha(v)) << "taken by the call";

    // The file changed after it was heard: it is decoded again.
    dejar_silencio();
    struct timespec ts[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, v.c_str(), ts, 0), 0);
    r = cheerdetect::ensure_cheerdetect({v}, d, true);
    EXPECT_EQ(r[v], propias);

    // Left and never taken: forgotten.
    dejar_silencio();
    cheerdetect::olvidar_escuchas();
    EXPECT_FALSE(cheerdetect::_tomar_escucha(v));
}

TEST(CheerdetectEscucha, LasVentanasNoDependenDeLasPiezas) {
    const int sr = 16000;
    // A block of windows and some more, so that one block is measured before the end.
    const std::size_t n = (cheerdetect::BLOCK + 300) * 800 + 1234;
    std::mt19937 g(3);
    std::normal_distribution<float> dist(0.0f, 0.2f);
    std::vector<float> x(n);
    for (auto& v : x) v = dist(g);

    // Hann window of `win` at `i * hop`, level as the measure defines it.
    auto nivel = [&](std::size_t i, std::size_t hop, std::size_t win) {
        double s = 0.0;
        for (std::size_t j = 0; j < win; ++j) {
            const float w = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(j) /
                                                                    static_cast<double>(win - 1)));
            const float c = x[i * hop + j] * w;
            s += static_cast<double>(c) * static_cast<double>(c);
        }
        return 20.0 * std::log10(std::sqrt(s / static_cast<double>(win) + 1e-12));
    };

    // Flatness of the window at `i * hop` measured alone: the spectrum of a row does not depend on how many rows
    // are transformed with it, so the windows may be measured in any batches.
    auto plano = [&](std::size_t i, std::size_t hop, std::size_t win) {
        std::vector<float> c(win);
        for (std::size_t j = 0; j < win; ++j)
            c[j] = x[i * hop + j] * static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(j) /
                                                                           static_cast<double>(win - 1)));
        const auto e = fft::directa_filas(c, win);
        double suma_log = 0.0, suma = 0.0;
        for (const auto& v : e) {
            const double re = v.real(), im = v.imag();
            const double q = re * re + im * im + 1e-12;
            suma_log += std::log(q);
            suma += q;
        }
        const double nb = static_cast<double>(e.size());
        return std::min(1.0, std::exp(suma_log / nb) / (suma / nb));
    };

    // Hop under the window (the analysis's) and over it (samples between windows are dropped).
    for (const auto& [hop_s, win_s] : std::vector<std::pair<double, double>>{{0.05, 0.1}, {0.2, 0.1}}) {
        const std::size_t hop = static_cast<std::size_t>(sr * hop_s), win = static_cast<std::size_t>(sr * win_s);
        const auto entero = cheerdetect::_features(x, sr, hop_s, win_s);
        ASSERT_EQ(entero.t.size(), 1 + (n - win) / hop);
        for (std::size_t i : {std::size_t{0}, cheerdetect::BLOCK - 1, cheerdetect::BLOCK, entero.t.size() - 1})
            if (i < entero.t.size()) {
                EXPECT_EQ(entero.db[i], nivel(i, hop, win)) << hop_s << " " << i;
                EXPECT_EQ(entero.flat[i], plano(i, hop, win)) << hop_s << " " << i;
            }
        for (std::size_t pieza : {std::size_t{1}, std::size_t{799}, std::size_t{1601}, std::size_t{3'000'001}}) {
            if (pieza == 1 && hop_s != 0.05) continue;
            cheerdetect::Rasgador r(sr, hop_s, win_s);
            for (std::size_t i = 0; i < n; i += pieza)
                r.agregar(std::span<const float>(x).subspan(i, std::min(pieza, n - i)));
            EXPECT_EQ(r.muestras(), n);
            iguales(r.terminar(), entero, "pieces of " + std::to_string(pieza));
        }
    }
}
