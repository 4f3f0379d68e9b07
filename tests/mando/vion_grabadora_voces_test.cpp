// Recorders placed by their own voice where they hear other talkers too, through real engine processes on events of
// known truth (grabadoras_medios.h).
#include <gtest/gtest.h>

#include "mando/grabadoras_medios.h"

using namespace grabadoras_medios;
namespace {

// Two speakers, one after the other, each with a lavalier (20 ppm fast, 30 ppm slow) that hears the other 30 dB down
// and 9 ms later than its own: each file's line through windows of both voices mixes two delays. With `dos` a far
// camera beside the close-up; with `solo_el_segundo` the close-up films the second speaker's turn alone, so that the
// first one's lavalier hears under it nothing but the other voice, faint and late. Each lavalier is placed by its own
// speaker's voice, or by its clock where it hears none, within 1 ms under every clip.
void dos_oradores(const std::string& nombre, bool dos, bool solo_el_segundo = false) {
    const fs::path d = fx::carpeta_temporal("VionGrabadoraVoces." + nombre);
    constexpr double INICIO = 6.0;
    const std::string uno = fx::hacer("medida_orador1.wav", {"sox", decir("medida_a.wav", "en-gb", TEXTO_A),
                                                            decir("medida_b.wav", "en-gb", TEXTO_B), "{salida}"});
    const std::string otro = fx::hacer("medida_orador2.wav", {"sox", decir("medida_c2.wav", "en-us+m3", TEXTO_C),
                                                             decir("medida_d2.wav", "en-us+m3", TEXTO_D), "{salida}"});
    const double turno = INICIO + largo_s(uno) + 0.8, fin = turno + largo_s(otro), total = fin + 6.0;
    const std::string v1 = situar("medida_dos_v1.wav", uno, INICIO, total);
    const std::string v2 = situar("medida_dos_v2.wav", otro, turno, total);
    const std::string ambos = mezclar("medida_dos_ambos.wav", {v1, v2});
    const std::string cerca = sala("medida_dos_cerca.wav", ambos, CERCA, 3);
    const std::string lejos = sala("medida_dos_lejos.wav", ambos, LEJOS, 4);
    const std::string lav1 = solapa_de("medida_dos_lav1.wav", v1, v2, 9);
    const std::string lav2 = solapa_de("medida_dos_lav2.wav", v2, v1, 10);
    const fs::path m = d / "medios";
    const fs::path a = m / "A" / "A001.MP4", b = m / "B" / "B001.MP4";
    const double desde_a = solo_el_segundo ? std::ceil(turno) : 3.0;
    camara(a, cerca, desde_a, fin + 2.0 - desde_a, "25");
    if (dos) camara(b, lejos, 2.0, fin + 3.0 - 2.0, "25");
    const fs::path z1 = m / "AUDIO" / "UNO" / "ZOOM0001.WAV", z2 = m / "AUDIO" / "DOS" / "TASCAM_0001.WAV";
    grabadora(z1, lav1, 1.0, total - 2.0, 20.0);
    grabadora(z2, lav2, 1.5, total - 2.5, -30.0);
    const fs::path p = d / "proyecto";
    std::vector<std::pair<std::string, fs::path>> camaras = {{"A", m / "A"}};
    std::vector<fs::path> clips = {a};
    if (dos) camaras.emplace_back("B", m / "B"), clips.push_back(b);
    analizar_y_armar(p, camaras, m / "AUDIO", clips);

    const Valor sb = leer(p / "soundbench.json")["archivos"];
    const std::pair<fs::path, std::pair<double, double>> lavs[] = {{z1, {1.0, 20.0}}, {z2, {1.5, -30.0}}};
    const std::pair<fs::path, double> cams[] = {{a, desde_a}, {b, 2.0}};
    for (const auto& [z, reloj] : lavs) {
        const Valor s = sb[z.string()]["sincronia"];
        SCOPED_TRACE(z.filename().string() + ": " + json(s));
        std::printf("%s: %s\n", z.filename().c_str(), json(s).c_str());
        ASSERT_EQ(s["estado"], Valor("fino"));
        EXPECT_NEAR(s["deriva_ppm"].numero_o(0.0), reloj.second, 1.0);
        // A line that mixes the two voices is not fine, whatever else agrees with it.
        for (const auto& [camara, linea] : s["detalle"].entradas())
            if (linea.obtener("estado") == Valor("fino")) {
                EXPECT_LE(linea["residuo_s"].como_real(), 0.001) << camara;
                EXPECT_NEAR(linea["deriva_ppm"].como_real(), reloj.second, 2.0) << camara;
            }
        for (const auto& [clip, desde] : cams) {
            if (!dos && clip == b) continue;
            const Valor e = s["por_clip"].obtener(clip.string());
            EXPECT_TRUE(e.obtener("ok").verdad()) << clip;
            EXPECT_NEAR(e.obtener("pos_s").numero_o(0.0), verdad(desde, reloj.first, reloj.second), 0.001) << clip;
        }
    }
}

}  // namespace

TEST(VionGrabadoraVoces, DosOradoresUnaCamara) { dos_oradores("DosOradoresUnaCamara", false); }

TEST(VionGrabadoraVoces, DosOradoresDosCamaras) { dos_oradores("DosOradoresDosCamaras", true); }

TEST(VionGrabadoraVoces, DosOradoresPrimerPlanoDelSegundo) { dos_oradores("DosOradoresPrimerPlanoDelSegundo", true, true); }
