// A recorder that is a copy of a camera's sound: the copy itself, the copy delayed by a known amount and the copy
// resampled by a known clock error are each measured back (offset within 0.1 ms, drift within 1 ppm); and two cameras
// sharing a toast, the recorder made from the close-up's sound as a user makes it (ffmpeg -i clip -vn out.wav),
// come out "fino" against both, and place the close-up's camera to the frame where its own clock measure is coarse.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "analysis/relojes.h"
#include "audio/soundbench.h"
#include "audio/soundbench/interno.h"
#include "fixtures/fixtures.h"
#include "layers/sync_medios.h"

using namespace vion;
using herramientas::Valor;
namespace sb = vion::soundbench;

namespace {

// A speech over a quiet street, `dur` seconds, as a camera's AAC sound in an MP4, and its copy as a WAV.
struct Toma {
    std::string sala, clip, copia;
};
Toma toma(const std::string& nombre, int frases, std::uint32_t semilla, double dur) {
    const std::string habla = sync_medios::voz(nombre + "_voz.wav", sync_medios::frases(frases, semilla), "es", 150, dur);
    const std::string sala = sync_medios::ffmpeg(nombre + "_sala.wav", {"-i", habla},
                                                 "[0:a]anull[x];" + sync_medios::ruido("pink", 7, 0.004, dur + 1) +
                                                     "[n];[x][n]amix=inputs=2:duration=first:normalize=0[s]");
    Toma t;
    t.sala = sala;
    t.clip = sync_medios::camara(nombre + ".mp4", sala, dur, "2024-05-01T17:00:30Z");
    t.copia = fixtures::hacer(nombre + "_copia.wav", {"ffmpeg", "-v", "error", "-y", "-nostdin", "-i", t.clip, "-vn",
                                                      "-fflags", "+bitexact", "-flags", "+bitexact", "{salida}"});
    return t;
}

}  // namespace

// Camera second t lies at recorder second `d + t × (1 + ppm × 1e-6)`; the coarse position handed over is 0.37 s off.
// Each recorder is read plainly and as the recorder's lines read it, with the later-peak rule: on the drifting copy
// that rule took a peak a pitch period late in one window, and the line through it missed the offset by 0.27 ms.
TEST(SoundbenchCopias, CopiaRetrasadaYRemuestreada) {
    const Toma t = toma("copias120", 40, 134, 120.0);
    struct Caso {
        const char* nombre;
        std::vector<std::string> sox;  // sox effects on the copy (none: the copy itself)
        double d, ppm;
        std::vector<std::string> ffmpeg = {};  // else the copy made from the clip by ffmpeg with these options
    };
    // 59260 samples at 48 kHz is no whole number of samples at the measuring rate.
    const Caso casos[] = {
        {"copia", {}, 0.0, 0.0},
        {"retrasada", {"pad", "59260s"}, 59260.0 / 48000.0, 0.0},
        {"rapida_80ppm", {"speed", herramientas::repr_real(1.0 / 1.00008)}, 0.0, 80.0},
        {"lenta_35ppm_retrasada", {"speed", herramientas::repr_real(1.0 / 0.999965), "pad", "2.5"}, 2.5, -35.0},
        // As ffmpeg writes a copy unasked: a LIST chunk, and at another rate; 24-bit 5.1 (WAVE_FORMAT_EXTENSIBLE).
        {"a_44100", {}, 0.0, 0.0, {"-ar", "44100"}},
        {"extensible_51", {}, 0.0, 0.0, {"-ac", "6", "-c:a", "pcm_s24le"}},
    };
    const auto cam = sb::pcm(t.clip);
    ASSERT_TRUE(cam);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        std::string archivo = t.copia;
        if (!c.sox.empty()) {
            std::vector<std::string> orden = {"sox", "-R", "-D", t.copia, "{salida}"};
            orden.insert(orden.end(), c.sox.begin(), c.sox.end());
            archivo = fixtures::hacer(std::string("copias120_") + c.nombre + ".wav", orden);
        } else if (!c.ffmpeg.empty()) {
            std::vector<std::string> orden = {"ffmpeg", "-v", "error", "-y", "-nostdin", "-i", t.clip, "-vn"};
            orden.insert(orden.end(), c.ffmpeg.begin(), c.ffmpeg.end());
            orden.push_back("{salida}");
            archivo = fixtures::hacer(std::string("copias120_") + c.nombre + ".wav", orden);
        }
        const auto pro = sb::pcm(archivo);
        ASSERT_TRUE(pro);
        const double off0 = c.d + 0.37;
        for (const bool tardio : {false, true}) {
            SCOPED_TRACE(tardio ? "con pico tardío" : "sin pico tardío");
            const Valor r = tardio ? sb::veredicto_de_par(*cam, *pro, off0, sb::FS, true) : sb::sincronizar(*cam, *pro, off0);
            ASSERT_EQ(r["estado"].como_texto(), "fino") << herramientas::json_texto(r);
            EXPECT_NEAR(off0 + r["desfase_s"].como_real(), c.d, 0.0001) << herramientas::json_texto(r);
            EXPECT_NEAR(r["deriva_ppm"].como_real(), c.ppm, 1.0) << herramientas::json_texto(r);
            EXPECT_LT(r["residuo_s"].como_real(), 0.001);
        }
    }
}

namespace {

// The toast: a 28 s close-up inside an 80 s street clip that hears it from afar; the recorder is the close-up's
// sound. The clocks put the close-up `error_s` away from second 31 of the street clip, where it truly starts; the
// day's placement of the recorder is a few tens of milliseconds off, as the anchoring leaves it.
struct Brindis {
    std::string calle, cerca, copia;
    Valor footage, fichas;
};
constexpr double T = 1714582800.0;  // 2024-05-01T17:00:00Z
Brindis brindis(double error_s) {
    const Toma cerca = toma("brindis_cerca", 9, 135, 28.0);
    const std::string calle_sonido = sync_medios::ffmpeg(
        "brindis_calle.wav", {"-i", cerca.sala},
        "[0:a]adelay=delays=31000:all=1,apad," + sync_medios::camara_lejana(9, 81) +
            ",atrim=0:80[s]");
    Brindis b;
    b.calle = sync_medios::camara("brindis_calle.mp4", calle_sonido, 80.0, "2024-05-01T17:00:00Z");
    b.cerca = cerca.clip;
    b.copia = cerca.copia;
    b.footage = Valor::mapa();
    b.footage.poner(b.calle, Valor::mapa({{"type", "video"},
                                          {"recording_start_time", T},
                                          {"camera_id", "cam_a"},
                                          {"metadata", Valor::mapa({{"duration_seconds", 80.0}})}}));
    b.footage.poner(b.cerca, Valor::mapa({{"type", "video"},
                                          {"recording_start_time", T + 31.0 + error_s},
                                          {"camera_id", "cam_b"},
                                          {"metadata", Valor::mapa({{"duration_seconds", 28.0}})}}));
    b.fichas = Valor::mapa();
    b.fichas.poner(b.copia, Valor::mapa({{"clase", "voz"},
                                         {"duracion_s", 28.0},
                                         {"anclaje", Valor::mapa({{"estado", "anclado"},
                                                                  {"epoch", T + 31.0 + error_s + 0.043}})}}));
    return b;
}

}  // namespace

// Placed "fino" by both cameras' lines, each drift within 2 ppm, the close-up at the recorder's second 0.
TEST(SoundbenchCopias, BrindisDeDosCamaras) {
    const Brindis b = brindis(0.0);
    const Valor r = sb::sincronizar_todos(b.fichas, b.footage)[b.copia];
    ASSERT_EQ(r["estado"].como_texto(), "fino") << herramientas::json_texto(r);
    EXPECT_NEAR(r["epoch"].como_real(), T + 31.0, 0.0005) << herramientas::json_texto(r);
    ASSERT_EQ(r["detalle"].tamano(), 2u) << herramientas::json_texto(r);
    for (const auto& [camara, linea] : r["detalle"].entradas()) {
        SCOPED_TRACE(camara);
        EXPECT_EQ(linea["estado"].como_texto(), "fino");
        EXPECT_LT(std::abs(linea["deriva_ppm"].como_real()), 2.0) << herramientas::json_texto(linea);
    }
    EXPECT_NEAR(r["por_clip"][b.cerca]["pos_s"].como_real(), 0.0, 0.0001) << herramientas::json_texto(r);
}

// The close-up's own clock measure is one window of the short shared clip, only to the second (here 0.3 s off);
// the recorder placed to the frame against both cameras places the close-up's camera: its correction then puts the
// close-up at second 31 of the street clip within a frame, measured to the frame, naming the recorder.
TEST(SoundbenchCopias, BrindisLaGrabadoraUbicaLaCamara) {
    Brindis b = brindis(-0.3);
    const Valor r = sb::sincronizar_todos(b.fichas, b.footage)[b.copia];
    ASSERT_EQ(r["estado"].como_texto(), "fino") << herramientas::json_texto(r);
    b.fichas[b.copia].poner("sincronia", r);
    const Valor debil = Valor::mapa({{"metodo", "audio"}, {"corr", 0.7}, {"confianza", 0.5}, {"revisar", false},
                                     {"secuencia", false}, {"detalle", "grueso +1.0s · 1/1 mediciones"},
                                     {"ventanas", 1}, {"mediciones", 1}, {"precision", "segundo"}});
    const Valor relojes_antes = Valor::mapa(
        {{"camara_hora", "cam_a"},
         {"motivo", "mas_filmo"},
         {"camaras", Valor::mapa({{"cam_a", Valor::mapa({{"metodo", "referencia"}, {"corr", 0}, {"confianza", 1},
                                                         {"revisar", false}, {"secuencia", false}})},
                                  {"cam_b", debil}})}});
    const Valor c = relojes::por_grabadoras(relojes_antes, b.fichas, b.footage)["camaras"]["cam_b"];
    EXPECT_EQ(c["precision"], Valor("fina")) << herramientas::json_texto(c);
    EXPECT_EQ(c["grabadora"], Valor(b.copia));
    EXPECT_FALSE(c["revisar"].verdad());
    // Where the new correction puts the close-up against the street clip.
    const double inicio = T + 31.0 - 0.3 + (c["corr"].como_real() - 0.7);
    EXPECT_NEAR(inicio - T, 31.0, sb::CUADRO_S) << herramientas::json_texto(c);
    EXPECT_NEAR(inicio - T, 31.0, 0.002) << herramientas::json_texto(c);
}
