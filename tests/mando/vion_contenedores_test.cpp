// Clips as the containers cameras, phones and trim tools write them, through real engine processes (`vion crear`,
// `analizar`, `armar`) on events of known truth: each clip is read as a player shows it (an edit list applied), its
// frames counted at the rate the timeline says, and every channel it recorded kept.
#include <gtest/gtest.h>

#include "mando/grabadoras_medios.h"

using namespace grabadoras_medios;

namespace {

// `origen` written again as `destino` by ffmpeg with `args` between the input and the output (a stream copy).
void rehacer(const fs::path& origen, const fs::path& destino, const std::vector<std::string>& antes,
             const std::vector<std::string>& args) {
    fs::create_directories(destino.parent_path());
    std::vector<std::string> orden = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
    orden.insert(orden.end(), antes.begin(), antes.end());
    orden.insert(orden.end(), {"-i", origen.string()});
    orden.insert(orden.end(), args.begin(), args.end());
    orden.push_back(destino.string());
    const auto r = vion::plataforma::ejecutar(orden, 120.0);
    ASSERT_TRUE(r.ok()) << r.errores;
}


}  // namespace

// A camera's clip trimmed without re-encoding (its keyframes 10 s apart, so the copy holds the packets from 0 s and an
// edit list that plays from 7 s) and one whose picture starts 0.2 s after its sound through an empty edit: the
// analysis measures the frames a player shows, the cut takes none past them, and a lavalier under each sounds within
// 1 ms of its picture (measured against the untouched sources, which a player shows the same).
TEST(VionContenedores, ListasDeEdicion) {
    const fs::path d = fx::carpeta_temporal("VionContenedores.ListasDeEdicion");
    constexpr double INICIO = 8.0, TOTAL = 60.0;
    const std::string voz = situar("contenedores_voz.wav", brindis(), INICIO, TOTAL);
    const std::string cerca = sala("contenedores_cerca.wav", voz, CERCA, 3);
    const std::string lejos = sala("contenedores_lejos.wav", voz, LEJOS, 4);
    const std::string lav = solapa("contenedores_solapa.wav", voz, cerca);
    const fs::path m = d / "medios", crudo_a = d / "crudo" / "A.MP4", crudo_b = d / "crudo" / "B.MP4";
    camara(crudo_a, cerca, 0.0, 52.0, "25");
    camara(crudo_b, lejos, 3.0, 48.0, "25", 0.0, true, true);
    const fs::path a = m / "A" / "A001.MP4", b = m / "B" / "B001.MP4";
    // A: 52 s of packets, 45 s played from its second 7.
    rehacer(crudo_a, a, {"-ss", "7"}, {"-map", "0", "-c", "copy"});
    // B: its picture 0.2 s after its sound; its picture's second 0 is the source's second 0.2.
    rehacer(crudo_b, b, {"-itsoffset", "0.2", "-i", crudo_b.string()}, {"-map", "0:v", "-map", "1:a", "-c", "copy"});
    grabadora(m / "AUDIO" / "ZOOM0001.WAV", lav, 1.0, TOTAL - 3.0, 0.0);
    const fs::path p = d / "proyecto";
    analizar_y_armar(p, {{"A", m / "A"}, {"B", m / "B"}}, m / "AUDIO", {a, b});

    for (const auto& [clip, cuadros] : {std::pair{a, 1125}, std::pair{b, 1200}}) {
        const Valor meta = leer(p / "footage_analysis.json").obtener(clip.string()).obtener("metadata");
        EXPECT_EQ(meta.obtener("frame_count").entero_o(0), cuadros) << json(meta);
        EXPECT_NEAR(meta.obtener("duration_seconds").numero_o(0.0), cuadros / 25.0, 0.001) << json(meta);
    }
    const auto t = timeline_medida::leer(p / "timeline.xml");
    for (const auto& c : t.camaras) {
        if (c.archivo == a.string()) {
            EXPECT_LE(c.out, 1125) << c.id;
        }
    }
    EXPECT_TRUE(timeline_medida::en_timeline(t, a.string()));
    EXPECT_TRUE(timeline_medida::en_timeline(t, b.string()));
    EXPECT_GE(piezas_a_tiempo(p, {}, {{"A001", {crudo_a.string(), 7.0}}, {"B001", {crudo_b.string(), 0.2}}}), 6);
}

