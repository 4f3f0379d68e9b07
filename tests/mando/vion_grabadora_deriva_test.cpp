// Recorders placed by their own sound through real engine processes (`vion crear`, `analizar`, `armar`) on an event
// of known truth: 100 s of a room (pink noise and mains hum) with an English toast from 20.0 s, a close-up over event
// seconds 8 to 83 hearing it through a small room, a far camera over 5 to 95 through a reverberant one, a dry
// lavalier and a room recorder, each with its own start and a clock error of consumer recorders (tens of ppm, which
// smear a correlation of the whole file). Each one, and each file of a split lavalier (one half of the close-up
// each), must be placed by its sound and played within 1 ms of the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "audio/soundbench.h"
#include "audio/soundbench/interno.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "export/lumaport.h"
#include "fixtures/fixtures.h"
#include "layers/timeline_medida.h"
#include "mando/vion_motor.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;
using vion::prueba::Motor;

namespace {

namespace fx = vion::fixtures;

constexpr const char* BRINDIS =
    "Good evening everyone. Thank you all for being here tonight. My name is Daniel, and I have known the groom since "
    "we were seven years old, when we built a boat out of cardboard and sank it in his grandmother's pond. He has "
    "always been the one who jumps first and thinks later, and somehow it always works out. When he told me he had "
    "met someone special, I did not believe him. Then I met Laura, and I understood everything. She is kind, she is "
    "brilliant, and she laughs at his jokes, which is a rare gift. So please raise your glasses with me. Cheers!";
constexpr double T0 = 1718474400.0;  // event second 0: 2024-06-15T18:00:00Z

// The event's tracks at 48 kHz over 100 s: the dry voice from 20.0 s and the room tone.
struct Evento {
    std::string voz, sala;
};

Evento evento() {
    const std::string habla =
        fx::hacer("deriva_brindis.wav", {"espeak-ng", "-v", "en-us", "-s", "150", "-w", "{salida}", BRINDIS});
    Evento e;
    e.voz = fx::hacer("deriva_voz.wav",
                      {"ffmpeg", "-v", "error", "-y", "-nostdin", "-i", habla, "-af",
                       "aresample=48000,volume=0.6,adelay=20000,apad=whole_dur=100,atrim=0:100", "-ac", "1", "-ar",
                       "48000", "-fflags", "+bitexact", "-flags", "+bitexact", "{salida}"});
    e.sala = fx::hacer(
        "deriva_sala.wav",
        {"ffmpeg", "-v", "error", "-y", "-nostdin", "-filter_complex",
         "anoisesrc=seed=5:color=pink:amplitude=0.005:r=48000:d=100,lowpass=f=1200[n];"
         "sine=f=50:r=48000:d=100,volume=0.0013[h1];sine=f=100:r=48000:d=100,volume=0.0008[h2];"
         "sine=f=150:r=48000:d=100,volume=0.0005[h3];[n][h1][h2][h3]amix=inputs=4:normalize=0[s]",
         "-map", "[s]", "-ac", "1", "-ar", "48000", "-fflags", "+bitexact", "-flags", "+bitexact", "{salida}"});
    return e;
}

// An evening's speeches, one after another with a short pause, from event second 5 to about 146: four short talks.
constexpr const char* VELADA[] = {
    "Good evening and welcome. Before the music starts again I would like to say a few words about the people who made "
    "this night possible. The caterers arrived at six this morning with three vans and a very small ladder, and they "
    "have not stopped since. The florist drove four hours through the rain with the roses on the passenger seat. The "
    "band learned eleven songs they had never played before, because the bride sent them a list last Tuesday. Please "
    "give all of them a warm round of applause.",
    "Now a story about the groom. When we were at university he decided to cook dinner for twelve people in a kitchen "
    "the size of a wardrobe. He made soup in a kettle, bread in a frying pan and a cake that nobody could cut. We ate "
    "everything, we laughed until midnight, and that is exactly who he is. He turns a small room and a bad plan into "
    "the best evening of the year, and he never lets anyone wash a single plate.",
    "The bride's family came from three countries and speak four languages between them. Her grandmother taught me "
    "two words tonight, and I am told that one of them is not polite. Her brother has already danced with every aunt "
    "in the room. Her mother has cried twice, once at the church and once when the cheese arrived. I think that tells "
    "you how much care went into every single detail of this wedding.",
    "So let me finish with a wish. May your house always have room for one more chair at the table, may your arguments "
    "be short and your holidays long, and may you still make each other laugh when you are ninety. Ladies and "
    "gentlemen, please stand, raise your glasses, and drink to the long and happy life of the bride and the groom. "
    "To the happy couple!",
};
constexpr double LARGO_VELADA = 150.0;

// The evening's tracks at 48 kHz over LARGO_VELADA seconds, as Evento's.
Evento velada() {
    std::vector<std::string> orden = {"ffmpeg", "-v", "error", "-y", "-nostdin"};
    std::string filtro;
    for (std::size_t i = 0; i < std::size(VELADA); ++i) {
        orden.insert(orden.end(), {"-i", fx::hacer("velada_" + std::to_string(i) + ".wav",
                                                   {"espeak-ng", "-v", "en-us", "-s", "140", "-g", "3", "-w", "{salida}", VELADA[i]})});
        filtro += "[" + std::to_string(i) + ":a]aresample=48000,apad=pad_dur=1.5[h" + std::to_string(i) + "];";
    }
    for (std::size_t i = 0; i < std::size(VELADA); ++i) filtro += "[h" + std::to_string(i) + "]";
    const std::string largo = std::to_string(LARGO_VELADA);
    filtro += "concat=n=" + std::to_string(std::size(VELADA)) + ":v=0:a=1,volume=0.6,adelay=5000,apad=whole_dur=" +
              largo + ",atrim=0:" + largo + "[s]";
    orden.insert(orden.end(), {"-filter_complex", filtro, "-map", "[s]", "-ac", "1", "-ar", "48000", "-fflags",
                               "+bitexact", "-flags", "+bitexact", "{salida}"});
    Evento e;
    e.voz = fx::hacer("velada_voz.wav", orden);
    e.sala = fx::hacer(
        "velada_sala.wav",
        {"ffmpeg", "-v", "error", "-y", "-nostdin", "-filter_complex",
         "anoisesrc=seed=5:color=pink:amplitude=0.005:r=48000:d=" + largo + ",lowpass=f=1200[n];sine=f=50:r=48000:d=" +
             largo + ",volume=0.0013[h1];sine=f=100:r=48000:d=" + largo + ",volume=0.0008[h2];[n][h1][h2]amix=inputs=3:normalize=0[s]",
         "-map", "[s]", "-ac", "1", "-ar", "48000", "-fflags", "+bitexact", "-flags", "+bitexact", "{salida}"});
    return e;
}

// A room tone of the lavalier's own (another noise than the room's, so that only the voice is common to it and a
// camera), 100 s at 48 kHz.
std::string tono_propio() {
    return fx::hacer(
        "deriva_tono_lav.wav",
        {"ffmpeg", "-v", "error", "-y", "-nostdin", "-filter_complex",
         "anoisesrc=seed=11:color=pink:amplitude=0.005:r=48000:d=100,lowpass=f=1200[n];"
         "sine=f=50:r=48000:d=100,volume=0.0013[h1];[n][h1]amix=inputs=2:normalize=0[s]",
         "-map", "[s]", "-ac", "1", "-ar", "48000", "-fflags", "+bitexact", "-flags", "+bitexact", "{salida}"});
}

// The voice through a room (sox reverb with its reverberance, room scale and gain, after an optional high-pass)
// mixed with the room tone times `sala`, event seconds [desde, desde + dur).
std::string oido(const std::string& nombre, const Evento& e, const std::vector<std::string>& efecto, double sala,
                 double desde, double dur) {
    std::vector<std::string> sox = {"sox", "-R", "-D", e.voz, "{salida}"};
    sox.insert(sox.end(), efecto.begin(), efecto.end());
    const std::string voz = efecto.empty() ? e.voz : fx::hacer("voz_" + nombre, sox);
    return fx::hacer(nombre, {"ffmpeg", "-v", "error", "-y", "-nostdin", "-i", voz, "-i", e.sala, "-filter_complex",
                              "[1:a]volume=" + std::to_string(sala) + "[n];[0:a][n]amix=inputs=2:normalize=0,atrim=" +
                                  std::to_string(desde) + ":" + std::to_string(desde + dur) + ",asetpts=N/SR/TB[s]",
                              "-map", "[s]", "-ac", "1", "-ar", "48000", "-fflags", "+bitexact", "-flags", "+bitexact",
                              "{salida}"});
}

// A camera clip of `audio` starting at event second `desde` (a whole second: MP4 times are whole seconds), at `fps`
// frames a second ("30000/1001" for 29.97).
std::string camara(const std::string& nombre, const std::string& audio, int desde, double dur,
                   const std::string& fps = "25") {
    const std::time_t t = static_cast<std::time_t>(T0) + desde;
    std::tm u{};
    gmtime_r(&t, &u);
    char fecha[32];
    std::strftime(fecha, sizeof fecha, "%Y-%m-%dT%H:%M:%SZ", &u);
    return fx::hacer(nombre, {"ffmpeg", "-v", "error", "-y", "-nostdin", "-loop", "1", "-framerate", fps, "-i",
                              "/usr/share/doc/opencv-doc/opencv4/html/face_swapped.jpg", "-i", audio, "-filter_complex",
                              "[0:v]scale=360:360,pad=640:360:140:0,format=yuv420p[v]", "-map", "[v]", "-map", "1:a",
                              "-t", std::to_string(dur), "-r", fps, "-c:v", "libx264", "-preset", "ultrafast",
                              "-threads", "1", "-c:a", "aac", "-b:a", "128k", "-metadata", std::string("creation_time=") + fecha,
                              "-fflags", "+bitexact", "-flags", "+bitexact", "{salida}"});
}

// A recorder's file of `audio` with a clock `ppm` off (+: the file comes out longer), at `tasa` Hz and `bits` bits.
std::string grabadora(const std::string& nombre, const std::string& audio, double ppm, int tasa = 48000, int bits = 24) {
    return fx::hacer(nombre, {"sox", "-R", "-D", audio, "-r", std::to_string(tasa), "-b", std::to_string(bits),
                              "{salida}", "speed", std::to_string(1.0 - ppm * 1e-6)});
}

// `de` at `a` (only its file seconds [desde, hasta) with `tramo`, to its end for hasta 0), dated `fecha`.
void copiar(const std::string& de, const fs::path& a, double fecha, std::optional<std::pair<double, double>> tramo = {}) {
    fs::create_directories(a.parent_path());
    if (tramo) {
        std::vector<std::string> orden = {"sox", "-D", de, a.string(), "trim", std::to_string(tramo->first)};
        if (tramo->second > 0) orden.push_back("=" + std::to_string(tramo->second));
        vion::plataforma::ejecutar(orden, 60.0);
    } else {
        fs::copy_file(de, a);
    }
    // The file's date on the recorder's own clock: when it stopped.
    vion::plataforma::ejecutar({"touch", "-d", "@" + std::to_string(static_cast<long long>(fecha)), a.string()}, 10.0);
}

// The rooms: the close-up's small one, the far camera's reverberant one (its low end lost), the room recorder's.
const std::vector<std::string> CERCA = {"reverb", "30", "50", "20", "gain", "-6"};
const std::vector<std::string> LEJOS = {"highpass", "300", "reverb", "90", "50", "100", "gain", "-16"};
const std::vector<std::string> SALON = {"reverb", "70", "50", "60", "gain", "-8"};

Valor leer(const fs::path& f) { return vion::herramientas::json_leer(vion::plataforma::leer_texto(f)); }

// crear with the given cameras (NAME=folder), analizar with their speech accepted, armar.
void analizar_y_armar(const fs::path& p, const std::vector<std::pair<std::string, std::string>>& camaras,
                      const fs::path& audio) {
    std::vector<std::string> crear = {"crear", "--proyecto", p.string(), "--nombre", "Brindis", "--idioma", "en"};
    Valor aceptados = Valor::mapa();
    for (const auto& [nombre, clip] : camaras) {
        crear.insert(crear.end(), {"--camara", nombre + "=" + fs::path(clip).parent_path().string()});
        aceptados.poner(clip, true);
    }
    crear.insert(crear.end(), {"--audio", audio.string()});
    {
        Motor m(crear);
        ASSERT_EQ(m.terminar(), 0) << m.leido;
    }
    vion::herramientas::escribir_json(p / "speech_overrides.json", Valor::mapa({{"files", aceptados}}));
    for (const char* orden : {"analizar", "armar"}) {
        Motor paso({orden, "--proyecto", p.string()});
        ASSERT_EQ(paso.terminar(), 0) << orden << ": " << paso.leido;
    }
}

// Placed by the correlation with the cameras (whatever else agreed), synced to the frame with a corrected copy.
void ubicada_por_sonido(const Valor& sb, const std::string& ruta) {
    SCOPED_TRACE(ruta);
    const Valor f = sb["archivos"][ruta];
    const std::string texto = vion::herramientas::json_texto(f);
    ASSERT_TRUE(f.es_mapa()) << vion::herramientas::json_texto(sb);
    EXPECT_EQ(f["anclaje"]["estado"], Valor("anclado")) << texto;
    bool gcc = false;
    for (const Valor& m : f["anclaje"]["metodos"].elementos()) gcc |= m == Valor("gcc");
    EXPECT_TRUE(gcc) << texto;
    EXPECT_EQ(f["sincronia"]["estado"], Valor("fino")) << texto;
    EXPECT_FALSE(f.obtener("audio_corregido").texto_o("").empty()) << texto;
}

// Every recorder piece of the cut sounds within 1 ms of the picture's own sound; the files of `deben` play (or
// their corrected copies).
void piezas_a_tiempo(const fs::path& p, const std::vector<std::string>& deben) {
    const auto t = timeline_medida::leer(p / "timeline.xml");
    const std::string xml = vion::plataforma::leer_texto(p / "timeline.xml");
    ASSERT_FALSE(t.piezas.empty()) << xml;
    for (const auto& x : timeline_medida::medir(t)) {
        ASSERT_TRUE(x.medido) << x.pieza << " over " << x.camara;
        EXPECT_LT(std::abs(x.error_s), 0.001) << x.pieza << " over " << x.camara << ": " << x.error_s * 1000 << " ms";
    }
    for (const auto& d : deben) {
        bool suena = false;
        for (const auto& x : t.piezas) suena |= fs::path(x.archivo).stem().string().starts_with(fs::path(d).stem().string());
        EXPECT_TRUE(suena) << d << "\n" << xml;
    }
}

// The close-up and the far camera of `e` with the room recorder `sala` as ROOM0001.WAV, analysed and built: the
// project and the recorder's path, the recorder placed by its own sound.
std::pair<fs::path, fs::path> con_la_sala(const fs::path& d, const Evento& e, const std::string& sala) {
    const std::string cerca = camara("deriva_A001.mp4", oido("deriva_cerca_8.wav", e, CERCA, 1.0, 8.0, 75.0), 8, 75.0);
    const std::string lejos = camara("deriva_B001.mp4", oido("deriva_lejos_5.wav", e, LEJOS, 1.0, 5.0, 90.0), 5, 90.0);
    const fs::path m = d / "medios";
    const fs::path a = m / "CERCA" / "A001.mp4", b = m / "LEJOS" / "B001.mp4", s = m / "audio" / "SALA" / "ROOM0001.WAV";
    fs::create_directories(a.parent_path()), fs::create_directories(b.parent_path());
    fs::copy_file(cerca, a), fs::copy_file(lejos, b);
    copiar(sala, s, T0 + 6.1 + 90.0 - 2.4);
    const fs::path p = d / "proyecto";
    analizar_y_armar(p, {{"CERCA", a.string()}, {"LEJOS", b.string()}}, m / "audio");

    const Valor sb = leer(p / "soundbench.json");
    ubicada_por_sonido(sb, s.string());
    return {p, s};
}

// The delay (seconds) of `b` against `a` over `largo` seconds at second `ta` of a and `tb` of b, searched ±0.5 s.
std::optional<double> retardo(const std::string& a, double ta, const std::string& b, double tb, double largo = 4.0) {
    const int fs = vion::soundbench::FS;
    const auto x = vion::soundbench::pcm(a, ta - largo / 2, largo, fs);
    const auto y = vion::soundbench::pcm(b, tb - largo / 2 - 0.5, largo + 1.0, fs);
    if (!x || !y || x->size() < static_cast<std::size_t>(largo * fs) - 1 || y->size() <= x->size()) return std::nullopt;
    return vion::soundbench::gcc_phat_unico(*x, *y, fs, 1.0).retardo_s - 0.5;
}

}  // namespace

// The lavalier 80 ppm slow under the close-up and a far camera, beside a room recorder 35 ppm slow that both cameras
// hear only faintly: each is placed by its sound.
TEST(VionGrabadoraDeriva, LavalierLentoYGrabadoraDeSala) {
    const fs::path d = fx::carpeta_temporal("VionGrabadoraDeriva.LavalierLentoYGrabadoraDeSala");
    const Evento e = evento();
    const std::string cerca = camara("deriva_A001.mp4", oido("deriva_cerca_8.wav", e, CERCA, 1.0, 8.0, 75.0), 8, 75.0);
    const std::string lejos = camara("deriva_B001.mp4", oido("deriva_lejos_5.wav", e, LEJOS, 1.0, 5.0, 90.0), 5, 90.0);
    const std::string lav = grabadora("deriva_lav_m80.wav", oido("deriva_lav.wav", e, {}, 0.25, 4.3, 88.0), -80.0);
    const std::string sala = grabadora(
        "deriva_sala_m35.wav", oido("deriva_salon.wav", e, SALON, 4.0, 6.1, 90.0),
        -35.0);
    const fs::path m = d / "medios";
    const fs::path a = m / "CERCA" / "A001.mp4", b = m / "LEJOS" / "B001.mp4";
    fs::create_directories(a.parent_path()), fs::create_directories(b.parent_path());
    fs::copy_file(cerca, a), fs::copy_file(lejos, b);
    const fs::path z = m / "audio" / "LAV" / "ZOOM0001.WAV", s = m / "audio" / "SALA" / "ROOM0001.WAV";
    copiar(lav, z, T0 + 4.3 + 88.0 + 1.7);
    copiar(sala, s, T0 + 6.1 + 90.0 - 2.4);
    const fs::path p = d / "proyecto";
    analizar_y_armar(p, {{"CERCA", a.string()}, {"LEJOS", b.string()}}, m / "audio");

    const Valor sb = leer(p / "soundbench.json");
    ubicada_por_sonido(sb, z.string());
    // Clip second 0 of the close-up (event second 8) at the lavalier's 3.7 s, on its clock.
    const Valor lz = sb["archivos"][z.string()]["sincronia"];
    EXPECT_NEAR(lz["epoch"].como_real(), T0 + 8.0 - 3.7 * (1 - 80e-6), 0.001) << vion::herramientas::json_texto(lz);
    const Valor rs = sb["archivos"][s.string()]["anclaje"];
    EXPECT_EQ(rs["estado"], Valor("anclado")) << vion::herramientas::json_texto(sb["archivos"][s.string()]);
    EXPECT_NEAR(rs["epoch"].numero_o(0.0), T0 + 6.1, 0.05) << vion::herramientas::json_texto(rs);
    piezas_a_tiempo(p, {z.string()});
}

// The lavalier 80 ppm slow under the close-up at 25 fps and the far camera at 29.97 fps: each clip starts at its own
// fraction of a frame in the recording, so each piece is placed by the clip it plays under and sounds within 1 ms of
// its picture in both editors' timelines; a second project of the same footage gives the same cut.
TEST(VionGrabadoraDeriva, LavalierBajoDosCadencias) {
    const fs::path d = fx::carpeta_temporal("VionGrabadoraDeriva.LavalierBajoDosCadencias");
    const Evento e = evento();
    const std::string cerca = camara("deriva_A001.mp4", oido("deriva_cerca_8.wav", e, CERCA, 1.0, 8.0, 75.0), 8, 75.0);
    const std::string lejos = camara("deriva_B001_2997.mp4", oido("deriva_lejos_5.wav", e, LEJOS, 1.0, 5.0, 90.0), 5,
                                     90.0, "30000/1001");
    const std::string lav = grabadora("deriva_lav_m80.wav", oido("deriva_lav.wav", e, {}, 0.25, 4.3, 88.0), -80.0);
    const fs::path m = d / "medios";
    const fs::path a = m / "CERCA" / "A001.mp4", b = m / "LEJOS" / "B001.mp4";
    fs::create_directories(a.parent_path()), fs::create_directories(b.parent_path());
    fs::copy_file(cerca, a), fs::copy_file(lejos, b);
    const fs::path z = m / "audio" / "LAV" / "ZOOM0001.WAV";
    copiar(lav, z, T0 + 4.3 + 88.0 + 1.7);
    std::vector<std::string> cortes;
    for (const char* nombre : {"proyecto", "otra_vez"}) {
        SCOPED_TRACE(nombre);
        const fs::path p = d / nombre;
        analizar_y_armar(p, {{"CERCA", a.string()}, {"LEJOS", b.string()}}, m / "audio");
        for (const char* archivo : {"timeline.xml", "timeline_resolve.xml"}) {
            SCOPED_TRACE(archivo);
            const fs::path x = p / archivo;
            if (std::string(archivo) == "timeline_resolve.xml") {
                vion::lumaport::paquete(p / "timeline.xml", p / "resolve", "pid", "Corvelle", "01.xml", "en");
                fs::copy_file(p / "resolve" / "01.xml", x, fs::copy_options::overwrite_existing);
            }
            const auto t = timeline_medida::leer(x);
            const std::string xml = vion::plataforma::leer_texto(x);
            ASSERT_FALSE(t.piezas.empty()) << xml;
            std::size_t medidas = 0;
            for (const auto& c : {std::string("A001"), std::string("B001")})
                for (const auto& q : timeline_medida::medir(t, 5, true)) {
                    if (fs::path(q.camara).stem() != c) continue;
                    ASSERT_TRUE(q.medido) << q.pieza << " over " << q.camara;
                    std::printf("%s over %s: %.3f ms\n", fs::path(q.pieza).filename().c_str(), c.c_str(),
                                q.error_s * 1000);
                    EXPECT_LT(std::abs(q.error_s), 0.001) << q.pieza << " over " << q.camara;
                    ++medidas;
                }
            EXPECT_GE(medidas, 5u) << xml;
        }
        // The cut by its pieces' frames and the clip each stretch was cut for (the files' names carry the project's
        // own path, which differs).
        std::string corte;
        for (const auto& q : timeline_medida::leer(p / "timeline.xml").piezas) {
            const std::string nombre = fs::path(q.archivo).stem().string();
            corte += q.id + " " + nombre.substr(0, nombre.rfind('_')) + " " + std::to_string(q.in) + " " +
                     std::to_string(q.start) + " " + std::to_string(q.end) + "\n";
        }
        cortes.push_back(corte);
    }
    EXPECT_EQ(cortes[0], cortes[1]);
}

// The lavalier 80 ppm fast, split in two files at event second 45 with 0.3 s lost: each file covers one half of the
// close-up and is placed by its own sound.
TEST(VionGrabadoraDeriva, LavalierRapidoPartido) {
    const fs::path d = fx::carpeta_temporal("VionGrabadoraDeriva.LavalierRapidoPartido");
    const Evento e = evento();
    const std::string cerca = camara("deriva_A001.mp4", oido("deriva_cerca_8.wav", e, CERCA, 1.0, 8.0, 75.0), 8, 75.0);
    const std::string lav = grabadora("deriva_lav_p80.wav", oido("deriva_lav.wav", e, {}, 0.25, 4.3, 88.0), 80.0);
    const fs::path m = d / "medios";
    const fs::path a = m / "CERCA" / "A001.mp4";
    fs::create_directories(a.parent_path());
    fs::copy_file(cerca, a);
    // File seconds on the recorder's clock: the cut at event 45.0, the second file from event 45.3.
    const double k = 1 + 80e-6, corte = (45.0 - 4.3) * k, sigue = (45.3 - 4.3) * k;
    const fs::path z1 = m / "audio" / "ZOOM" / "ZOOM0001.WAV", z2 = m / "audio" / "ZOOM" / "ZOOM0002.WAV";
    copiar(lav, z1, T0 + 45.0 + 1.7, std::pair{0.0, corte});
    copiar(lav, z2, T0 + 92.3 + 1.7, std::pair{sigue, 0.0});
    const fs::path p = d / "proyecto";
    analizar_y_armar(p, {{"CERCA", a.string()}}, m / "audio");

    const Valor sb = leer(p / "soundbench.json");
    ubicada_por_sonido(sb, z1.string());
    ubicada_por_sonido(sb, z2.string());
    piezas_a_tiempo(p, {z1.string(), z2.string()});
}

namespace {

// A lone close-up and a lavalier 80 ppm off either way that hears the voice dry and loud (about -20 dBFS) over a room
// tone of its own 12 dB under the camera's: only the voice is common, so the one camera's line is confirmed by its
// whole take, which must allow for the drift (6 ms over the take). Placed to the frame and played within 1 ms.
void lavalier_solo(const std::string& nombre, double ppm) {
    const fs::path d = fx::carpeta_temporal("VionGrabadoraDeriva." + nombre);
    const Evento e = evento();
    const std::string cerca = camara("deriva_A001.mp4", oido("deriva_cerca_8.wav", e, CERCA, 1.0, 8.0, 75.0), 8, 75.0);
    const Evento propio{e.voz, tono_propio()};
    const std::string seco = oido("deriva_lav_seco.wav", propio, {"gain", "6"}, 0.25, 4.3, 88.0);
    const std::string lav = grabadora("deriva_lav_seco_" + std::to_string(static_cast<int>(ppm)) + ".wav", seco, ppm);
    const fs::path m = d / "medios";
    const fs::path a = m / "CERCA" / "A001.mp4";
    fs::create_directories(a.parent_path());
    fs::copy_file(cerca, a);
    const fs::path z = m / "audio" / "LAV.WAV";
    copiar(lav, z, T0 + 4.3 + 88.0 + 1.7);
    const fs::path p = d / "proyecto";
    analizar_y_armar(p, {{"CERCA", a.string()}}, m / "audio");

    const Valor sb = leer(p / "soundbench.json");
    ubicada_por_sonido(sb, z.string());
    const Valor lz = sb["archivos"][z.string()]["sincronia"];
    const std::string texto = vion::herramientas::json_texto(lz);
    // Clip second 0 of the close-up (event second 8) at the lavalier's 3.7 s, on its clock.
    EXPECT_NEAR(lz["epoch"].como_real(), T0 + 8.0 - 3.7 * (1 + ppm * 1e-6), 0.001) << texto;
    // The whole take, read with the drift, peaks sharply where the windows' line puts it, and the voice's envelope
    // agrees: a take smeared by 6 ms lands wherever its loudest stretch is, a millisecond or two off either.
    const Valor conf = lz["detalle"]["A001"]["confirmacion"];
    EXPECT_EQ(lz["modo"], Valor("entrevista")) << texto;
    EXPECT_GE(conf["nitidez"].numero_o(0.0), 3 * vion::soundbench::MIN_NITIDEZ_TOMA) << texto;
    EXPECT_LT(std::abs(conf["dif_recta_s"].numero_o(1.0)), 0.0005) << texto;
    EXPECT_LT(std::abs(conf["dif_metodos_s"].numero_o(1.0)), 0.0005) << texto;
    // One drift wherever the record gives one for the same clip: the line's.
    const double deriva = lz["detalle"]["A001"]["deriva_ppm"].como_real();
    EXPECT_NEAR(deriva, ppm, 2.0) << texto;
    for (const auto& [clip, c] : lz["por_clip"].entradas())
        if (c.obtener("deriva_ppm").es_numero()) {
            EXPECT_NEAR(c["deriva_ppm"].como_real(), deriva, 0.01) << clip << ": " << texto;
        }
    piezas_a_tiempo(p, {z.string()});

    // The trust report reads the same record: placed to the frame, nothing to review.
    Motor confianza({"confianza", "--proyecto", p.string(), "--idioma", "en"});
    ASSERT_EQ(confianza.terminar(), 0) << confianza.leido;
    Valor informe;
    for (Valor& x : vion::prueba::eventos_de(confianza.leido))
        if (x.obtener("tipo") == Valor("resultado")) informe = x;
    std::vector<std::string> titular;
    for (const Valor& f : informe["titular"].elementos()) titular.push_back(f["texto"]["en"].como_texto());
    const std::string todo = vion::herramientas::json_texto(informe);
    EXPECT_NE(std::find(titular.begin(), titular.end(), "1 of 1 microphone audio plays in the cut, placed to the frame"), titular.end())
        << todo;
    EXPECT_NE(std::find(titular.begin(), titular.end(), "Nothing to review"), titular.end()) << todo;
}

}  // namespace

TEST(VionGrabadoraDeriva, LavalierSoloLento) { lavalier_solo("LavalierSoloLento", -80.0); }

TEST(VionGrabadoraDeriva, LavalierSoloRapido) { lavalier_solo("LavalierSoloRapido", 80.0); }

// A room recorder 35 ppm slow beside the close-up and the far camera, whose room tone is the close-up's own noise
// 0.495 s on: before and after the toast its windows of room tone alone meet the camera's sharply and half a second
// away, as chance peaks of steady noise and hum may. Nothing the clip hears shows audio lost there: the recorder is placed by the toast,
// its corrected copy is the original retimed by its clock with no splice, and it plays within 1 ms of the picture
// all through the toast.
TEST(VionGrabadoraDeriva, GrabadoraDeSalaSinSaltosEnSuTono) {
    const fs::path d = fx::carpeta_temporal("VionGrabadoraDeriva.GrabadoraDeSalaSinSaltosEnSuTono");
    const Evento e = evento();
    Evento corrido = e;
    corrido.sala = fx::hacer(
        "deriva_sala_corrida.wav",
        {"ffmpeg", "-v", "error", "-y", "-nostdin", "-filter_complex",
         "anoisesrc=seed=5:color=pink:amplitude=0.005:r=48000:d=101,lowpass=f=1200,atrim=start=0.495:duration=100,"
         "asetpts=N/SR/TB[n];"
         "sine=f=50:r=48000:d=100,volume=0.0013[h1];sine=f=100:r=48000:d=100,volume=0.0008[h2];"
         "sine=f=150:r=48000:d=100,volume=0.0005[h3];[n][h1][h2][h3]amix=inputs=4:normalize=0[s]",
         "-map", "[s]", "-ac", "1", "-ar", "48000", "-fflags", "+bitexact", "-flags", "+bitexact", "{salida}"});
    const std::string sala = grabadora(
        "deriva_sala_corrida_m35.wav", oido("deriva_salon_corrido.wav", corrido, SALON, 4.0, 6.1, 90.0), -35.0);
    const auto [p, s] = con_la_sala(d, e, sala);
    const Valor sb = leer(p / "soundbench.json");
    const Valor f = sb["archivos"][s.string()];
    EXPECT_FALSE(f["sincronia"].obtener("saltos").verdad()) << vion::herramientas::json_texto(f["sincronia"]);
    // The copy against the original every 5 s: only the clock's 35 ppm between them (3 ms over the file), never a
    // jump.
    const std::string copia = f.obtener("audio_corregido").texto_o("");
    ASSERT_FALSE(copia.empty());
    std::optional<double> antes, primero;
    for (double u = 3.0; u < 86.0; u += 5.0) {
        const auto r = retardo(copia, u, s.string(), u);
        ASSERT_TRUE(r) << u;
        if (!primero) primero = r;
        EXPECT_LT(std::abs(*r - *primero), 0.004) << "copy second " << u << ": " << (*r - *primero) * 1000 << " ms";
        if (antes) {
            EXPECT_LT(std::abs(*r - *antes), 0.001) << "copy second " << u << ": " << (*r - *antes) * 1000 << " ms";
        }
        antes = r;
    }
    // Under the cameras the recorder's piece against the camera's sound at event seconds 22 to 54 of the toast.
    const auto t = timeline_medida::leer(p / "timeline.xml");
    int medidos = 0;
    for (const auto& pz : t.piezas) {
        if (!fs::path(pz.archivo).stem().string().starts_with("ROOM0001")) continue;
        for (const auto& c : t.camaras)
            for (double ev = 22.0; ev <= 54.0; ev += 8.0) {
                const double desde = fs::path(c.archivo).stem().string() == "B001" ? 5.0 : 8.0;
                const double cuadro = static_cast<double>(c.start - c.in) + (ev - desde) * t.fps;
                if (cuadro < static_cast<double>(std::max(pz.start, c.start)) + 3 * t.fps ||
                    cuadro > static_cast<double>(std::min(pz.end, c.end)) - 3 * t.fps)
                    continue;
                const auto r = retardo(c.archivo, (cuadro - static_cast<double>(c.start - c.in)) / t.fps, pz.archivo,
                                       (cuadro - static_cast<double>(pz.start - pz.in)) / t.fps);
                ASSERT_TRUE(r) << ev;
                EXPECT_LT(std::abs(*r), 0.001) << "event second " << ev << ": " << *r * 1000 << " ms";
                ++medidos;
            }
    }
    EXPECT_GE(medidos, 4) << vion::plataforma::leer_texto(p / "timeline.xml");
}

// A room recorder 95 ppm slow at 44.1 kHz 16-bit, the only recorder, beside the close-up and the far camera: its drift
// is read over its whole length (8 ms over the file, past any clip's windows alone), every clip position it calls
// "ok" is within a millisecond of the truth, and its pieces play within 1 ms of the picture.
TEST(VionGrabadoraDeriva, GrabadoraDeSalaMuyLenta) {
    const fs::path d = fx::carpeta_temporal("VionGrabadoraDeriva.GrabadoraDeSalaMuyLenta");
    const Evento e = evento();
    const std::string sala = grabadora("deriva_sala_m95_44.wav", oido("deriva_salon.wav", e, SALON, 4.0, 6.1, 90.0),
                                       -95.0, 44100, 16);
    const auto [p, s] = con_la_sala(d, e, sala);
    const Valor sb = leer(p / "soundbench.json");
    const Valor si = sb["archivos"][s.string()]["sincronia"];
    const std::string texto = vion::herramientas::json_texto(si);
    EXPECT_NEAR(si["deriva_ppm"].numero_o(0.0), -95.0, 5.0) << texto;
    // Clip second 0 of each camera at (its event second - 6.1) on the recorder's slow clock.
    const fs::path a = d / "medios" / "CERCA" / "A001.mp4", b = d / "medios" / "LEJOS" / "B001.mp4";
    const std::pair<fs::path, double> verdad[] = {{a, 8.0}, {b, 5.0}};
    for (const auto& [clip, desde] : verdad) {
        const Valor r = si["por_clip"].obtener(clip.string());
        if (!r.obtener("ok").verdad()) continue;
        EXPECT_NEAR(r["pos_s"].como_real(), (desde - 6.1) * (1 - 95e-6), 0.001) << clip << ": " << texto;
    }
    piezas_a_tiempo(p, {s.string()});
}

// The lavalier 88 ppm fast split in three files, the first a short one (event seconds 15 to 23, 3 s of the toast),
// then 0.1 s lost, a file to event 45, 1.5 s lost and the rest: the recorder's one clock gives each file its drift,
// the short one's too (its own 8 s cannot show 88 ppm), each clip it places lies within 1 ms of the truth, and the
// pieces play within 1 ms of the picture.
TEST(VionGrabadoraDeriva, PartidaConElPrimerArchivoCorto) {
    const fs::path d = fx::carpeta_temporal("VionGrabadoraDeriva.PartidaConElPrimerArchivoCorto");
    const Evento e = evento();
    const std::string cerca = camara("deriva_A001.mp4", oido("deriva_cerca_8.wav", e, CERCA, 1.0, 8.0, 75.0), 8, 75.0);
    const std::string lav = grabadora("deriva_lav_p88.wav", oido("deriva_lav.wav", e, {}, 0.25, 4.3, 88.0), 88.0);
    const fs::path m = d / "medios";
    const fs::path a = m / "CERCA" / "A001.mp4";
    fs::create_directories(a.parent_path());
    fs::copy_file(cerca, a);
    const double k = 1 + 88e-6;
    const auto en = [&](double ev) { return (ev - 4.3) * k; };  // event second -> lavalier file second
    const fs::path z1 = m / "audio" / "ZOOM" / "ZOOM0001.WAV", z2 = m / "audio" / "ZOOM" / "ZOOM0002.WAV",
                   z3 = m / "audio" / "ZOOM" / "ZOOM0003.WAV";
    copiar(lav, z1, T0 + 23.0 + 1.7, std::pair{en(15.0), en(23.0)});
    copiar(lav, z2, T0 + 45.0 + 1.7, std::pair{en(23.1), en(45.0)});
    copiar(lav, z3, T0 + 92.3 + 1.7, std::pair{en(46.5), 0.0});
    const fs::path p = d / "proyecto";
    analizar_y_armar(p, {{"CERCA", a.string()}}, m / "audio");

    const Valor sb = leer(p / "soundbench.json");
    for (const auto& z : {z1, z2, z3}) {
        const Valor si = sb["archivos"][z.string()]["sincronia"];
        const std::string texto = vion::herramientas::json_texto(si);
        std::printf("%s: %s deriva %.2f ppm\n", z.filename().c_str(), si.obtener("estado").texto_o("-").c_str(),
                    si.obtener("deriva_ppm").numero_o(0.0));
        if (si.obtener("estado") == Valor("fino")) {
            EXPECT_NEAR(si["deriva_ppm"].numero_o(0.0), 88.0, 10.0) << z << ": " << texto;
        }
        // A clip placed in the file is placed at the file's drift: the close-up's second 0 (event 8) where the
        // recorder's clock puts it.
        const Valor r = si["por_clip"].obtener(a.string());
        if (r.obtener("ok").verdad()) {
            const double desde = z == z1 ? 15.0 : z == z2 ? 23.1 : 46.5;
            EXPECT_NEAR(r["pos_s"].como_real(), (8.0 - desde) * k, 0.001) << z << ": " << texto;
            EXPECT_NEAR(r.obtener("deriva_ppm").numero_o(88.0), 88.0, 10.0) << z << ": " << texto;
        }
    }
    EXPECT_TRUE(sb["archivos"][z1.string()]["sincronia"]["por_clip"].obtener(a.string()).obtener("ok").verdad())
        << vion::herramientas::json_texto(sb["archivos"][z1.string()]);
    // Each piece against the picture's sound; the short file's piece holds 5 s of room tone and its 3 s of the
    // toast, too little for the measure, and is checked by its place above.
    const auto t = timeline_medida::leer(p / "timeline.xml");
    int medidas = 0;
    for (const auto& x : timeline_medida::medir(t)) {
        if (fs::path(x.pieza).stem().string().starts_with("ZOOM0001")) continue;
        ASSERT_TRUE(x.medido) << x.pieza << " over " << x.camara;
        EXPECT_LT(std::abs(x.error_s), 0.001) << x.pieza << ": " << x.error_s * 1000 << " ms";
        ++medidas;
    }
    EXPECT_GE(medidas, 2) << vion::plataforma::leer_texto(p / "timeline.xml");
    bool corto = false;
    for (const auto& x : t.piezas) corto |= fs::path(x.archivo).stem().string().starts_with("ZOOM0001") && x.activo;
    EXPECT_TRUE(corto) << vion::plataforma::leer_texto(p / "timeline.xml");
}

// A 44.1 kHz lavalier whose clock runs far off, under the close-up and the far camera. A drift its own sound shows
// with a line that closes to the millisecond is taken up to 1,000 ppm (past any crystal, short of a mis-set sample
// rate): placed to the frame at that drift, its pieces within 1 ms of the picture. Past it the recorder is not
// placed, and every screen says, in the project's language, the figure measured, that the recorder's clock or
// sample rate is off, and how to place it by hand.
namespace {

struct Caso {
    const char* nombre;
    double ppm;
    bool coloca;
};

void reloj_desviado(const Caso& caso) {
    {
        SCOPED_TRACE(caso.nombre);
        const fs::path d = fx::carpeta_temporal(std::string("VionGrabadoraDeriva.RelojDesviado.") + caso.nombre);
        const Evento e = evento();
        const std::string cerca = camara("deriva_A001.mp4", oido("deriva_cerca_8.wav", e, CERCA, 1.0, 8.0, 75.0), 8, 75.0);
        const std::string lejos = camara("deriva_B001.mp4", oido("deriva_lejos_5.wav", e, LEJOS, 1.0, 5.0, 90.0), 5, 90.0);
        const std::string lav = grabadora(std::string("deriva_lav_") + caso.nombre + "_44.wav",
                                          oido("deriva_lav.wav", e, {}, 0.25, 4.3, 88.0), caso.ppm, 44100, 16);
        const fs::path m = d / "medios";
        const fs::path a = m / "CERCA" / "A001.mp4", b = m / "LEJOS" / "B001.mp4";
        fs::create_directories(a.parent_path()), fs::create_directories(b.parent_path());
        fs::copy_file(cerca, a), fs::copy_file(lejos, b);
        const fs::path z = m / "audio" / "LAV" / "TASCAM_0001.WAV";
        copiar(lav, z, T0 + 4.3 + 88.0 + 1.7);
        const fs::path p = d / "proyecto";
        analizar_y_armar(p, {{"CERCA", a.string()}, {"LEJOS", b.string()}}, m / "audio");

        const Valor sb = leer(p / "soundbench.json");
        const Valor si = sb["archivos"][z.string()]["sincronia"];
        const std::string texto = vion::herramientas::json_texto(si);
        std::printf("%s: %s, deriva %.2f ppm\n", caso.nombre, si.obtener("estado").texto_o("-").c_str(),
                    si.obtener("deriva_ppm").numero_o(si.obtener("deriva_medida_ppm").numero_o(0.0)));
        if (caso.coloca) {
            ubicada_por_sonido(sb, z.string());
            EXPECT_NEAR(si["deriva_ppm"].numero_o(0.0), caso.ppm, 5.0) << texto;
            EXPECT_NEAR(si["epoch"].numero_o(0.0), T0 + 4.3, 0.001) << texto;
            piezas_a_tiempo(p, {z.string()});
            return;
        }
        EXPECT_NE(si["estado"], Valor("fino")) << texto;
        EXPECT_NEAR(si["deriva_medida_ppm"].numero_o(0.0), caso.ppm, 20.0) << texto;
        // The project's own language on every screen: the status, the trust report (both languages).
        Motor estado({"estado", "--proyecto", p.string()});
        ASSERT_EQ(estado.terminar(), 0) << estado.leido;
        Valor revisar;
        for (Valor& x : vion::prueba::eventos_de(estado.leido))
            if (x.obtener("tipo") == Valor("resultado")) revisar = x["microfonos"]["revisar"];
        ASSERT_EQ(revisar.tamano(), 1u) << vion::herramientas::json_texto(revisar);
        EXPECT_EQ(revisar[0]["c"], Valor("mic_reloj_desviado")) << vion::herramientas::json_texto(revisar);
        EXPECT_NEAR(revisar[0]["ppm"].numero_o(0.0), caso.ppm, 20.0) << vion::herramientas::json_texto(revisar);
        const std::string motivo = revisar[0]["motivo"].texto_o("");
        EXPECT_NE(motivo.find("+1,5"), std::string::npos) << motivo;
        EXPECT_NE(motivo.find("sample rate"), std::string::npos) << motivo;
        EXPECT_NE(motivo.find("enlazar-audio"), std::string::npos) << motivo;
        for (const char* idioma : {"en", "es"}) {
            Motor confianza({"confianza", "--proyecto", p.string(), "--idioma", idioma});
            ASSERT_EQ(confianza.terminar(), 0) << confianza.leido;
            std::string informe;
            for (Valor& x : vion::prueba::eventos_de(confianza.leido))
                if (x.obtener("tipo") == Valor("resultado")) informe = vion::herramientas::json_texto(x);
            EXPECT_NE(informe.find(std::string(idioma) == "en" ? "sample rate" : "frecuencia de muestreo"),
                      std::string::npos)
                << informe;
            EXPECT_NE(informe.find("enlazar-audio"), std::string::npos) << informe;
        }
    }
}

}  // namespace

TEST(VionGrabadoraDeriva, RelojDesviado250) { reloj_desviado({"m250", -250.0, true}); }

TEST(VionGrabadoraDeriva, RelojDesviado800) { reloj_desviado({"m800", -800.0, true}); }

TEST(VionGrabadoraDeriva, RelojDesviadoPasadoDeMil) { reloj_desviado({"p1500", 1500.0, false}); }

// Three cameras at different distances from the talker (his voice reaches them 8, 12 and 25 ms after the lavalier
// hears it) over the lavalier 45 ppm fast: each camera's points carry its own constant delay, which is no drift.
// The recorder's drift, as the clocks panel shows it and the corrected copy plays it, is the truth to a few ppm.
TEST(VionGrabadoraDeriva, TresCamarasADistintaDistancia) {
    const fs::path d = fx::carpeta_temporal("VionGrabadoraDeriva.TresCamarasADistintaDistancia");
    const Evento e = evento();
    const auto con_retardo = [](double ms, std::vector<std::string> sala) {
        sala.insert(sala.begin(), {"delay", std::to_string(ms / 1000.0)});
        return sala;
    };
    const std::string a_ = camara("dist_A001.mp4", oido("dist_a_8.wav", e, con_retardo(8, CERCA), 1.0, 8.0, 75.0), 8, 75.0);
    const std::string b_ = camara("dist_B001.mp4", oido("dist_b_25.wav", e, con_retardo(25, LEJOS), 1.0, 5.0, 90.0), 5, 90.0);
    const std::string c_ = camara("dist_C001.mp4", oido("dist_c_12.wav", e, con_retardo(12, SALON), 1.0, 14.0, 70.0), 14, 70.0);
    const std::string lav = grabadora("deriva_lav_p45.wav", oido("deriva_lav.wav", e, {}, 0.25, 4.3, 88.0), 45.0);
    const fs::path m = d / "medios";
    const fs::path a = m / "CERCA" / "A001.mp4", b = m / "LEJOS" / "B001.mp4", c = m / "MEDIO" / "C001.mp4";
    for (const auto& [de, a_donde] : {std::pair{a_, a}, std::pair{b_, b}, std::pair{c_, c}}) {
        fs::create_directories(a_donde.parent_path());
        fs::copy_file(de, a_donde);
    }
    const fs::path z = m / "audio" / "LAV" / "ZOOM0001.WAV";
    copiar(lav, z, T0 + 4.3 + 88.0 + 1.7);
    const fs::path p = d / "proyecto";
    analizar_y_armar(p, {{"CERCA", a.string()}, {"LEJOS", b.string()}, {"MEDIO", c.string()}}, m / "audio");

    const Valor sb = leer(p / "soundbench.json");
    ubicada_por_sonido(sb, z.string());
    const Valor f = sb["archivos"][z.string()];
    const std::string texto = vion::herramientas::json_texto(f["sincronia"]);
    std::printf("deriva %.2f ppm, copia %.3f ppm\n", vion::soundbench::deriva_de(f),
                (f["factor_copia"].numero_o(1.0) - 1.0) * 1e6);
    EXPECT_NEAR(vion::soundbench::deriva_de(f), 45.0, 3.0) << texto;
    EXPECT_NEAR((f["factor_copia"].numero_o(1.0) - 1.0) * 1e6, 45.0, 3.0) << texto;
    // Each clip where its own camera's sound lies in the recording: its event second less the lavalier's start, on
    // the lavalier's clock, less the time the voice took to reach that camera.
    for (const auto& [clip, desde, retardo] : {std::tuple{a, 8.0, 0.008}, std::tuple{b, 5.0, 0.025}, std::tuple{c, 14.0, 0.012}}) {
        const Valor r = f["sincronia"]["por_clip"].obtener(clip.string());
        ASSERT_TRUE(r.obtener("ok").verdad()) << clip << ": " << texto;
        EXPECT_NEAR(r["pos_s"].como_real(), (desde - 4.3) * (1 + 45e-6) - retardo, 0.001) << clip << ": " << texto;
    }
}

// The samples a WAV file holds (every channel counted once), by its data chunk.
std::uint64_t muestras_wav(const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    char h[12];
    in.read(h, 12);
    int canales = 1, bytes = 2;
    for (;;) {
        char id[4];
        std::uint32_t n = 0;
        if (!in.read(id, 4) || !in.read(reinterpret_cast<char*>(&n), 4)) return 0;
        if (std::memcmp(id, "fmt ", 4) == 0) {
            std::string fmt(n, '\0');
            in.read(fmt.data(), n);
            canales = static_cast<unsigned char>(fmt[2]) | (static_cast<unsigned char>(fmt[3]) << 8);
            bytes = (static_cast<unsigned char>(fmt[14]) | (static_cast<unsigned char>(fmt[15]) << 8)) / 8;
        } else if (std::memcmp(id, "data", 4) == 0) {
            return n / static_cast<std::uint64_t>(std::max(1, canales * bytes));
        } else {
            in.seekg(n + (n & 1), std::ios::cur);
        }
    }
}

namespace {

// A lavalier of the evening: its folder and file, its clock, the event seconds it holds and the seconds of its own
// room tone it runs on after them.
struct Lavalier {
    std::string aparato, archivo;
    double ppm, desde, dur, cola_s = 0.0;
};

// An evening of talks under three cameras at different distances from the talker (his voice reaches them 8, 12 and
// 25 ms after the lavaliers hear it) that take turns in shots of 30 s: the close-up films the first half, the far
// camera the second, the middle one a shot in each. Each camera's points carry its own constant delay, so where one
// camera gives the first points of a recorder and another the last, the 17 ms between them are no drift (over these
// two minutes, a line through both would be over a hundred ppm off). Each recorder's drift, as the clocks panel shows
// it and its corrected copy plays it, is the truth to a few ppm, and every clip lies where its own camera's sound is.
void por_turnos(const std::string& nombre_prueba, const std::vector<Lavalier>& lavs) {
    const fs::path d = fx::carpeta_temporal("VionGrabadoraDeriva." + nombre_prueba);
    const Evento e = velada();
    struct Toma {
        std::string camara, clip;
        const std::vector<std::string>* sala;
        double retardo_s;
        int desde;
    };
    constexpr double DUR = 30.0;
    const std::vector<Toma> tomas = {{"CERCA", "A001", &CERCA, 0.008, 6},   {"CERCA", "A002", &CERCA, 0.008, 40},
                                     {"MEDIO", "B001", &SALON, 0.012, 25},  {"MEDIO", "B002", &SALON, 0.012, 105},
                                     {"LEJOS", "C001", &LEJOS, 0.025, 75},  {"LEJOS", "C002", &LEJOS, 0.025, 112}};
    const fs::path m = d / "medios";
    std::vector<std::pair<std::string, std::string>> camaras;
    for (const Toma& t : tomas) {
        std::vector<std::string> efecto = {"delay", std::to_string(t.retardo_s)};
        efecto.insert(efecto.end(), t.sala->begin(), t.sala->end());
        const std::string nombre = "turnos_" + t.clip;
        const std::string clip =
            camara(nombre + ".mp4", oido(nombre + ".wav", e, efecto, 1.0, t.desde, DUR), t.desde, DUR);
        const fs::path a = m / t.camara / (t.clip + ".mp4");
        fs::create_directories(a.parent_path());
        fs::copy_file(clip, a);
        if (std::none_of(camaras.begin(), camaras.end(), [&](const auto& c) { return c.first == t.camara; }))
            camaras.emplace_back(t.camara, a.string());
    }
    for (const Lavalier& l : lavs) {
        const std::string nombre = "turnos_" + l.aparato;
        std::string oye = oido(nombre + ".wav", e, {}, 0.25, l.desde, l.dur);
        if (l.cola_s > 0.0) {
            const std::string largo = std::to_string(l.cola_s);
            const std::string tono = fx::hacer(
                nombre + "_cola.wav",
                {"ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i",
                 "anoisesrc=seed=7:color=pink:amplitude=0.00125:r=48000:d=" + largo + ",lowpass=f=1200", "-ac", "1",
                 "-ar", "48000", "-fflags", "+bitexact", "-flags", "+bitexact", "{salida}"});
            oye = fx::hacer(nombre + "_largo.wav", {"sox", "-R", "-D", oye, tono, "{salida}"});
        }
        const std::string lav = grabadora(nombre + "_rec.wav", oye, l.ppm);
        copiar(lav, m / "audio" / l.aparato / l.archivo, T0 + l.desde + l.dur + l.cola_s + 1.7);
    }
    const fs::path p = d / "proyecto";
    analizar_y_armar(p, camaras, m / "audio");

    const Valor sb = leer(p / "soundbench.json");
    const Valor mesa = leer(p / "mesa.json");
    for (const Lavalier& l : lavs) {
        SCOPED_TRACE(l.aparato);
        const fs::path z = m / "audio" / l.aparato / l.archivo;
        ubicada_por_sonido(sb, z.string());
        const Valor f = sb["archivos"][z.string()];
        const std::string texto = vion::herramientas::json_texto(f["sincronia"]);
        // The clocks panel: the recorder's row.
        std::optional<double> panel;
        for (const Valor& r : mesa["mic"]["relojes"].elementos())
            if (r.obtener("aparato") == Valor(l.aparato)) panel = r.obtener("deriva_ppm").numero_o(NAN);
        // The copy at the cameras' clock: as many samples as the stretch it holds of the recording, less the drift.
        const fs::path copia = f["audio_corregido"].texto_o("");
        const auto [t0, t1] = vion::soundbench::tramo_de_copia(f);
        const double en_copia = static_cast<double>(muestras_wav(copia)), leidas = (t1 - t0) * 48000.0;
        const double copia_ppm = (leidas / en_copia - 1.0) * 1e6;
        std::printf("%s: deriva %.2f ppm, panel %.1f ppm, copia %.2f ppm (factor %.3f)\n", l.aparato.c_str(),
                    vion::soundbench::deriva_de(f), panel.value_or(NAN), copia_ppm,
                    (f["factor_copia"].numero_o(1.0) - 1.0) * 1e6);
        EXPECT_NEAR(vion::soundbench::deriva_de(f), l.ppm, 3.0) << texto;
        ASSERT_TRUE(panel) << vion::herramientas::json_texto(mesa["mic"]);
        EXPECT_NEAR(*panel, l.ppm, 3.0) << vion::herramientas::json_texto(mesa["mic"]);
        EXPECT_NEAR(copia_ppm, l.ppm, 3.0) << copia << ": " << texto;
        // Each clip the recorder holds where its own camera's sound lies in it: its event second less the
        // recorder's start, on the recorder's clock, less the time the voice took to reach that camera.
        for (const Toma& t : tomas) {
            if (t.desde < l.desde || t.desde + DUR > l.desde + l.dur) continue;
            const std::string clip = (m / t.camara / (t.clip + ".mp4")).string();
            const Valor r = f["sincronia"]["por_clip"].obtener(clip);
            ASSERT_TRUE(r.obtener("ok").verdad()) << clip << ": " << texto;
            EXPECT_NEAR(r["pos_s"].como_real(), (t.desde - l.desde) * (1 + l.ppm * 1e-6) - t.retardo_s, 0.001)
                << clip << ": " << texto;
        }
    }
}

}  // namespace

// Two lavaliers, 45 ppm fast over the whole evening and 60 ppm slow over its second half: each a short recording,
// whose lines are its shots'.
TEST(VionGrabadoraDeriva, CamarasPorTurnosADistintaDistancia) {
    por_turnos("CamarasPorTurnosADistintaDistancia",
               {{"LAV1", "ZOOM0001.WAV", 45.0, 3.0, 144.0}, {"LAV2", "TASCAM_0001.WAV", -60.0, 60.0, 87.0}});
}

// A lavalier 35 ppm slow over the whole evening that runs on three minutes after it: over its five minutes every shot
// is too short for a line, so each shot's own line, at its own camera's delay, gives the drift they share.
TEST(VionGrabadoraDeriva, CamarasPorTurnosEnTomasCortas) {
    por_turnos("CamarasPorTurnosEnTomasCortas", {{"LAV3", "ZOOM0001.WAV", -35.0, 3.0, 144.0, 180.0}});
}

// A 16-bit lavalier 30 ppm fast started two hours before the cameras: two hours of silence (a hole in the file, no
// disk), then the event. It is placed by its sound; its copy at the cameras' clock holds only the seconds the cameras
// cover, with handles, at the recording's own 16 bits, and the cut's pieces read that copy where they should: within
// 1 ms of the picture.
TEST(VionGrabadoraDeriva, GrabadoraDosHorasAntes) {
    const fs::path d = fx::carpeta_temporal("VionGrabadoraDeriva.GrabadoraDosHorasAntes");
    const Evento e = evento();
    const std::string cerca = camara("deriva_A001.mp4", oido("deriva_cerca_8.wav", e, CERCA, 1.0, 8.0, 75.0), 8, 75.0);
    const std::string lejos = camara("deriva_B001.mp4", oido("deriva_lejos_5.wav", e, LEJOS, 1.0, 5.0, 90.0), 5, 90.0);
    constexpr int TASA = 16000;
    constexpr double ANTES_S = 7200.0, PPM = 30.0;
    const std::string lav = grabadora("deriva_lav_p30_16k.wav", oido("deriva_lav.wav", e, {}, 0.25, 4.3, 88.0), PPM, TASA, 16);
    const std::string crudo = fx::hacer("deriva_lav_p30_16k.raw", {"sox", lav, "-t", "raw", "-e", "signed", "-b", "16", "{salida}"});
    std::ifstream entrada(crudo, std::ios::binary);
    const std::string voz((std::istreambuf_iterator<char>(entrada)), std::istreambuf_iterator<char>());
    const fs::path m = d / "medios";
    const fs::path a = m / "CERCA" / "A001.mp4", b = m / "LEJOS" / "B001.mp4";
    fs::create_directories(a.parent_path()), fs::create_directories(b.parent_path());
    fs::copy_file(cerca, a), fs::copy_file(lejos, b);
    const fs::path z = m / "audio" / "LAV" / "TASCAM_0001.WAV";
    fs::create_directories(z.parent_path());
    {
        // A mono 16-bit WAV whose first two hours are a hole: the event's samples at their end.
        const std::uint64_t silencio = static_cast<std::uint64_t>(ANTES_S * TASA) * 2, datos = silencio + voz.size();
        std::string h(44, '\0');
        const auto u32 = [&](std::size_t i, std::uint32_t v) {
            for (int k = 0; k < 4; ++k) h[i + k] = static_cast<char>((v >> (8 * k)) & 0xff);
        };
        std::memcpy(h.data(), "RIFF", 4), u32(4, static_cast<std::uint32_t>(36 + datos));
        std::memcpy(h.data() + 8, "WAVEfmt ", 8), u32(16, 16), u32(20, 1 | (1u << 16)), u32(24, TASA), u32(28, TASA * 2),
            u32(32, 2 | (16u << 16));
        std::memcpy(h.data() + 36, "data", 4), u32(40, static_cast<std::uint32_t>(datos));
        std::FILE* f = std::fopen(z.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(h.data(), 1, h.size(), f);
        std::fseek(f, static_cast<long>(44 + silencio), SEEK_SET);
        std::fwrite(voz.data(), 1, voz.size(), f);
        std::fclose(f);
        vion::plataforma::ejecutar({"touch", "-d", "@" + std::to_string(static_cast<long long>(T0 + 4.3 + 88.0 + 1.7)), z.string()}, 10.0);
    }
    const fs::path p = d / "proyecto";
    analizar_y_armar(p, {{"CERCA", a.string()}, {"LEJOS", b.string()}}, m / "audio");

    const Valor sb = leer(p / "soundbench.json");
    ubicada_por_sonido(sb, z.string());
    const Valor f = sb["archivos"][z.string()];
    const std::string texto = vion::herramientas::json_texto(f);
    // The recording's second 0 on the cameras' clock: two hours of its clock before the event's second 4.3 (the
    // drift read over 88 s of voice, taken back two hours: a few milliseconds; the clips are placed by their own).
    EXPECT_NEAR(f["sincronia"]["epoch"].numero_o(0.0), T0 + 4.3 - ANTES_S / (1 + PPM * 1e-6), 0.02) << texto;
    const fs::path copia = f["audio_corregido"].como_texto();
    ASSERT_NE(copia, z) << texto;
    const auto tamano = fs::file_size(copia);
    std::printf("copy %.2f MB of the recording's %.1f MB\n", static_cast<double>(tamano) / 1e6,
                static_cast<double>(fs::file_size(z)) / 1e6);
    // The cameras cover event seconds 5 to 95, the lavalier's 4.3 to 92.3: at most two minutes of 16-bit samples.
    EXPECT_LT(tamano, static_cast<std::uintmax_t>(120 * TASA * 2)) << texto;
    std::string cabecera(44, '\0');
    std::ifstream(copia, std::ios::binary).read(cabecera.data(), 44);
    EXPECT_EQ(static_cast<int>(static_cast<unsigned char>(cabecera[34])), 16) << texto;
    EXPECT_GT(f["tramo_copia_s"][0].numero_o(0.0), ANTES_S - 60.0) << texto;
    piezas_a_tiempo(p, {z.string()});
}

// The lavalier shouts the toast's last sentences (event seconds 44 to 56 pushed 12 dB, into full scale on its 16
// bits) beside a room recorder that hears them clean, under the close-up and the far camera. Its clipping is measured
// though it has no backup twin; the cut plays no clipped second of it (the room recorder plays those words, the
// lavalier everything else), and the trust report says so in both languages.
TEST(VionGrabadoraDeriva, LavalierQueSaturaJuntoALaSala) {
    const fs::path d = fx::carpeta_temporal("VionGrabadoraDeriva.LavalierQueSaturaJuntoALaSala");
    const Evento e = evento();
    const std::string cerca = camara("deriva_A001.mp4", oido("deriva_cerca_8.wav", e, CERCA, 1.0, 8.0, 75.0), 8, 75.0);
    const std::string lejos = camara("deriva_B001.mp4", oido("deriva_lejos_5.wav", e, LEJOS, 1.0, 5.0, 90.0), 5, 90.0);
    // Its file seconds are event seconds less 4.3.
    const std::string lav = fx::hacer(
        "deriva_lav_satura.wav", {"ffmpeg", "-v", "error", "-y", "-nostdin", "-i", oido("deriva_lav.wav", e, {}, 0.25, 4.3, 88.0),
                                  "-af", "volume=enable='between(t,39.7,51.7)':volume=12dB", "-c:a", "pcm_s16le",
                                  "-fflags", "+bitexact", "-flags", "+bitexact", "{salida}"});
    // The room recorder from event second 4.0, before either camera: it holds every shot whole.
    const std::string sala = grabadora("deriva_sala_4_m35.wav", oido("deriva_salon_4.wav", e, SALON, 4.0, 4.0, 93.0), -35.0);
    const fs::path m = d / "medios";
    const fs::path a = m / "CERCA" / "A001.mp4", b = m / "LEJOS" / "B001.mp4";
    fs::create_directories(a.parent_path()), fs::create_directories(b.parent_path());
    fs::copy_file(cerca, a), fs::copy_file(lejos, b);
    const fs::path z = m / "audio" / "LAV" / "ZOOM0001.WAV", s = m / "audio" / "SALA" / "ROOM0001.WAV";
    copiar(lav, z, T0 + 4.3 + 88.0 + 1.7);
    copiar(sala, s, T0 + 4.0 + 93.0 - 2.4);
    const fs::path p = d / "proyecto";
    analizar_y_armar(p, {{"CERCA", a.string()}, {"LEJOS", b.string()}}, m / "audio");

    const Valor sb = leer(p / "soundbench.json");
    ubicada_por_sonido(sb, z.string());
    ubicada_por_sonido(sb, s.string());
    const Valor fz = sb["archivos"][z.string()], fs_ = sb["archivos"][s.string()];
    const std::string texto = vion::herramientas::json_texto(fz);
    // Where it clipped, in its own seconds: within the shouted sentences.
    ASSERT_TRUE(fz["recortes"].es_lista() && !fz["recortes"].vacio()) << texto;
    for (const Valor& r : fz["recortes"].elementos()) {
        EXPECT_GE(r[0].como_real(), 39.7) << texto;
        EXPECT_LE(r[1].como_real(), 51.8) << texto;
    }
    EXPECT_GT(fz["recortes_min"].numero_o(0.0), 0.0) << texto;
    EXPECT_EQ(fs_["recortes_min"], Valor(0.0)) << vion::herramientas::json_texto(fs_);
    EXPECT_FALSE(fs_.contiene("recortes"));

    // What the cut plays of the lavalier holds no clipped sample; the room recorder plays beside it.
    const auto t = timeline_medida::leer(p / "timeline.xml");
    double lavalier = 0.0, sala_s = 0.0;
    for (const auto& x : t.piezas) {
        if (!x.activo) continue;
        const std::string tallo = fs::path(x.archivo).stem().string();
        const double desde = static_cast<double>(x.in) / t.fps, largo = static_cast<double>(x.end - x.start) / t.fps;
        if (tallo.starts_with("ZOOM0001")) {
            lavalier += largo;
            const auto r = vion::soundbench::recortes_en(x.archivo, desde, desde + largo);
            ASSERT_TRUE(r) << x.archivo;
            EXPECT_TRUE(r->tramos.empty()) << x.archivo << " " << desde << "+" << largo << ": clipped at "
                                           << r->tramos.front().first;
        } else if (tallo.starts_with("ROOM0001")) {
            sala_s += largo;
        }
    }
    std::printf("lavalier %.1f s, room recorder %.1f s\n", lavalier, sala_s);
    EXPECT_GT(lavalier, 30.0);
    EXPECT_GT(sala_s, 8.0);
    piezas_a_tiempo(p, {z.string(), s.string()});

    for (const auto& [idioma, dicho] : {std::pair{"en", "ZOOM0001.WAV clipped on its loudest words"},
                                        std::pair{"es", "ZOOM0001.WAV saturó en sus palabras más fuertes"}}) {
        Motor confianza({"confianza", "--proyecto", p.string(), "--idioma", idioma});
        ASSERT_EQ(confianza.terminar(), 0) << confianza.leido;
        std::string informe;
        for (Valor& x : vion::prueba::eventos_de(confianza.leido))
            if (x.obtener("tipo") == Valor("resultado")) informe = vion::herramientas::json_texto(x);
        // Words as the report's JSON writes them.
        const std::string buscado = vion::herramientas::json_texto(Valor(dicho));
        EXPECT_NE(informe.find(buscado.substr(1, buscado.size() - 2)), std::string::npos) << informe;
        EXPECT_NE(informe.find("ROOM0001.WAV, "), std::string::npos) << informe;
    }
}
