// The whole-file search by sound: clip centres, chunks over a long recording, stops and unreadable chunks.
#include <gtest/gtest.h>

#include "audio/confirmar_medios.h"
#include "audio/soundbench.h"

using namespace vion;
using herramientas::Valor;
namespace sb = vion::soundbench;
namespace cm = confirmar_medios;

namespace {

// 1300 s of pink noise at 4 kHz with the microphone's speech from second 700.
const std::string& grabacion_larga() {
    static const std::string r = sync_medios::ffmpeg(
        "conf_larga.wav", {"-i", cm::microfono()},
        "anoisesrc=seed=5:color=pink:amplitude=0.02:r=4000:d=1300[n];[0:a]aresample=4000,adelay=delays=700000:all=1,"
        "volume=0.5[v];[n][v]amix=inputs=2:duration=first:normalize=0[s]",
        {"-ar", "4000", "-ac", "1"});
    return r;
}

}  // namespace

TEST(SoundbenchBuscar, Centros) {
    const int fs = sb::SR_GCC;
    const std::vector<float> a09(fs * 9 / 10, 0.1f), a1(fs, 0.1f), a300(300 * fs, 0.1f);
    EXPECT_FALSE(sb::centro_gcc(&a09));
    EXPECT_FALSE(sb::centro_gcc(nullptr));
    const auto c1 = sb::centro_gcc(&a1);
    ASSERT_TRUE(c1);
    EXPECT_EQ(c1->ini, 0.0);
    EXPECT_EQ(c1->muestras.size(), a1.size());
    const auto c300 = sb::centro_gcc(&a300);
    ASSERT_TRUE(c300);
    EXPECT_EQ(c300->ini, 90.0);
    EXPECT_EQ(c300->muestras.size(), 120u * fs);
}

TEST(SoundbenchBuscar, EnArchivo) {
    const auto clip = cm::leer(cm::camara(20.0, 30.0), sb::SR_GCC);
    const std::vector<std::pair<std::string, std::optional<sb::Centro>>> centros = {
        {"nada", std::nullopt}, {"clip", sb::centro_gcc(&clip)}};
    const std::string larga = grabacion_larga();

    // Found in the second chunk (it starts at 600 s); `seguir` is asked before every chunk and every clip.
    int preguntas = 0;
    const auto contar = [&] {
        ++preguntas;
        return true;
    };
    Valor estado = Valor::mapa();
    auto r = sb::buscar_en_archivo(larga, centros, 1300.0, sb::SR_GCC, sb::TROZO_BUSCAR_S, contar, &estado);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(r.at("clip").pos_s, 720.0, 0.003);
    EXPECT_GT(r.at("clip").nitidez, sb::MIN_NITIDEZ_BUSCAR);
    EXPECT_EQ(estado.obtener("completo"), Valor(true));
    EXPECT_EQ(preguntas, 4);

    // How many chunks a length reads.
    for (const auto& [largo, trozos] : std::vector<std::pair<double, int>>{{500, 1}, {780, 1}, {781, 2}, {0, 1}}) {
        preguntas = 0;
        sb::buscar_en_archivo(larga, centros, largo, sb::SR_GCC, sb::TROZO_BUSCAR_S, contar);
        EXPECT_EQ(preguntas, 2 * trozos) << largo;
    }

    // A length announced past the file's end: the chunk that should be there is not, so the search is not whole,
    // and what was found stays.
    estado = Valor::mapa();
    r = sb::buscar_en_archivo(larga, centros, 5000.0, sb::SR_GCC, sb::TROZO_BUSCAR_S, {}, &estado);
    EXPECT_EQ(r.count("clip"), 1u);
    EXPECT_EQ(estado.obtener("completo"), Valor(false));

    // Stopped at the start, an unreadable recording, nothing to look for.
    estado = Valor::mapa();
    EXPECT_TRUE(sb::buscar_en_archivo(larga, centros, 1300.0, sb::SR_GCC, sb::TROZO_BUSCAR_S,
                                      [] { return false; }, &estado)
                    .empty());
    EXPECT_EQ(estado.obtener("completo"), Valor(false));
    estado = Valor::mapa();
    EXPECT_TRUE(sb::buscar_en_archivo(larga + ".no", centros, 1300.0, sb::SR_GCC, sb::TROZO_BUSCAR_S, {}, &estado)
                    .empty());
    EXPECT_EQ(estado.obtener("completo"), Valor(false));
    estado = Valor::mapa();
    EXPECT_TRUE(sb::buscar_en_archivo(larga, {{"nada", std::nullopt}}, 1300.0, sb::SR_GCC, sb::TROZO_BUSCAR_S, {},
                                      &estado)
                    .empty());
    EXPECT_EQ(estado.obtener("completo"), Valor(true));
}

TEST(SoundbenchBuscar, ConfirmarPorSonido) {
    const auto cam = cm::leer(cm::camara(60.0, 12.0));
    const auto p = sb::confirmar_por_sonido(cam, cm::leer(cm::microfono()), 60.4);
    ASSERT_TRUE(p);
    EXPECT_NEAR(*p, 60.0, 0.002);
    // A peak on speech the clip does not hold confirms nothing.
    EXPECT_FALSE(sb::confirmar_por_sonido(cam, cm::leer(cm::microfono()), 120.0));
}
