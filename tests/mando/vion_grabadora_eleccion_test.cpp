// Which recording plays each moment of speech, through real engine processes (`vion crear`, `analizar`, `armar`,
// `confianza`, `estado`) on events whose truth is known: two speakers each with a lavalier that hears the other
// 30 dB down, under one camera and under two; a lavalier split in two files that stops before the far camera's take
// ends, beside a room recorder, under three cameras whose angles stack; a DJ's music louder than the voice at the
// room recorder. Every moment of speech must play from the closest microphone that holds it, once, each exported
// piece within 1 ms of the sound of the picture above it, the same cut on a second project of the same footage, and
// the trust report, the project status and the workbench must say what the timeline plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "audio/soundbench.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "layers/timeline_medida.h"
#include "mando/vion_motor.h"

namespace fs = std::filesystem;
namespace fx = vion::fixtures;
using vion::herramientas::Valor;
using vion::prueba::Motor;

namespace {

constexpr double E0 = 1718474400.0;  // 2024-06-15T18:00:00Z: the event's second 0 on the cameras' clock

constexpr const char* TEXTO_UNO =
    "Good evening everyone. My name is Daniel, and I have known the groom since we were seven years old, when we "
    "built a boat out of cardboard and sank it in his grandmother's pond. He has always been the one who jumps first "
    "and thinks later, and somehow it always works out. When he told me he had met someone special, I did not believe "
    "him. Then I met Laura, and I understood everything at once.";
constexpr const char* TEXTO_DOS =
    "Thank you, Daniel. I am Laura's sister, Emma, and I have a few words of my own. Laura taught me to ride a "
    "bicycle, to bake bread, and to never give up on a friend. Michael, you make her laugh every single day, and that "
    "is all we ever wanted for her. So please stand up and raise your glasses with us. To Laura and Michael, to love, "
    "and to a long and happy life together. Cheers!";

std::string texto(double x) {
    char b[32];
    std::snprintf(b, sizeof b, "%.6f", x);
    return b;
}

double largo_s(const std::string& ruta) {
    const auto r = vion::plataforma::ejecutar({"soxi", "-D", ruta}, 30.0);
    return r.ok() ? std::stod(r.salida) : 0.0;
}

// The first speaker (33.7 s) and the second (32.0 s), as espeak-ng says them.
std::string uno() {
    return fx::hacer("eleccion_uno.wav", {"espeak-ng", "-v", "en-gb", "-s", "120", "-w", "{salida}", TEXTO_UNO});
}
std::string dos() {
    return fx::hacer("eleccion_dos.wav", {"espeak-ng", "-v", "en-us+f3", "-s", "128", "-w", "{salida}", TEXTO_DOS});
}

// One sound made of `fuentes` (each a file, the event second it starts at and a gain in dB), a pink noise of
// amplitude `ruido` (`semilla`), mains hum at `zumbido` and, with `eco`, each source through a small room's echo:
// from the event's second 0 for `total` seconds, 48 kHz mono.
struct Fuente {
    std::string archivo;
    double desde, db;
};
std::string mezcla(const std::string& nombre, const std::vector<Fuente>& fuentes, double total, int semilla,
                   double ruido, double zumbido, bool eco) {
    const std::string t = texto(total);
    std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y", "-nostdin"};
    std::string grafo, entradas;
    for (std::size_t i = 0; i < fuentes.size(); ++i) {
        const Fuente& f = fuentes[i];
        args.insert(args.end(), {"-i", f.archivo});
        const std::string k = std::to_string(i);
        grafo += "[" + k + ":a]aresample=48000," + (eco ? "lowpass=f=6000,aecho=0.8:0.5:23|41:0.25|0.15," : "") +
                 "volume=" + texto(f.db) + "dB,adelay=" + std::to_string(std::llround(f.desde * 1000)) +
                 ",apad=whole_dur=" + t + "[s" + k + "];";
        entradas += "[s" + k + "]";
    }
    grafo += "anoisesrc=seed=" + std::to_string(semilla) + ":color=pink:amplitude=" + texto(ruido) +
             ":r=48000:d=" + t + "[n];sine=f=50:r=48000:d=" + t + ",volume=" + texto(zumbido) + "[h];" + entradas +
             "[n][h]amix=inputs=" + std::to_string(fuentes.size() + 2) +
             ":duration=longest:normalize=0,atrim=0:" + t + "[s]";
    args.insert(args.end(), {"-filter_complex", grafo, "-map", "[s]", "-ac", "1", "-ar", "48000", "-fflags",
                             "+bitexact", "-flags", "+bitexact", "{salida}"});
    return fx::hacer(nombre, args);
}

// A camera file of `largo` seconds of `de_sala` from event second `desde` (a whole second: MP4 keeps whole seconds),
// at `fps`, dated at its start.
void camara(const fs::path& destino, const std::string& de_sala, double desde, double largo,
            const std::string& fps = "25") {
    char creada[64];
    const auto t = static_cast<std::time_t>(std::llround(E0 + desde));
    std::strftime(creada, sizeof creada, "creation_time=%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
    std::string cadencia = fps;
    std::replace(cadencia.begin(), cadencia.end(), '/', '_');
    const std::string v = fx::hacer(
        fs::path(de_sala).stem().string() + "_" + texto(desde) + "_" + texto(largo) + "_" + cadencia + ".mp4",
        {"ffmpeg", "-v", "error", "-y", "-nostdin", "-loop", "1", "-framerate", fps, "-i",
         "/usr/share/doc/opencv-doc/opencv4/html/face_swapped.jpg", "-i", de_sala, "-filter_complex",
         "[0:v]scale=360:360,pad=640:360:140:0,format=yuv420p[v];[1:a]atrim=" + texto(desde) + ":" +
             texto(desde + largo) + ",asetpts=PTS-STARTPTS[a]",
         "-map", "[v]", "-map", "[a]", "-t", texto(largo), "-r", fps, "-c:v", "libx264", "-preset", "ultrafast",
         "-threads", "1", "-c:a", "aac", "-b:a", "128k", "-metadata", creada, "-fflags", "+bitexact", "-flags",
         "+bitexact", "{salida}"});
    fs::create_directories(destino.parent_path());
    fs::copy_file(v, destino);
}

// A recorder file of what `fuente` holds from event second `desde` for `largo`, on a clock `ppm` off the cameras'
// (+: it runs fast, its file comes out longer), 48 kHz 24-bit, dated at its end.
void grabadora(const fs::path& destino, const std::string& fuente, double desde, double largo, double ppm) {
    fs::create_directories(destino.parent_path());
    const auto r = vion::plataforma::ejecutar({"sox", "-D", fuente, "-r", "48000", "-b", "24", destino.string(),
                                               "trim", texto(desde), texto(largo), "speed", texto(1.0 - ppm * 1e-6)},
                                              120.0);
    ASSERT_TRUE(r.ok()) << r.errores;
    fs::last_write_time(destino, fs::file_time_type::clock::now() +
                                     std::chrono::milliseconds(std::llround((desde + largo) * 1000)));
}

Valor leer(const fs::path& f) { return vion::herramientas::json_leer(vion::plataforma::leer_texto(f)); }

Valor resultado_de(const std::string& salida) {
    for (Valor& e : vion::prueba::eventos_de(salida))
        if (e.obtener("tipo") == Valor("resultado")) return e;
    return Valor();
}

// crear with the camera folders (NAME=folder), analizar with the speech of `aceptados` confirmed, armar.
void analizar_y_armar(const fs::path& p, const std::vector<std::pair<std::string, fs::path>>& camaras,
                      const fs::path& audio, const std::vector<std::string>& aceptados) {
    std::vector<std::string> crear = {"crear", "--proyecto", p.string(), "--nombre", "Brindis", "--idioma", "en"};
    for (const auto& [nombre, carpeta] : camaras) crear.insert(crear.end(), {"--camara", nombre + "=" + carpeta.string()});
    crear.insert(crear.end(), {"--audio", audio.string()});
    {
        Motor m(crear);
        ASSERT_EQ(m.terminar(), 0) << m.leido;
    }
    Valor si = Valor::mapa();
    for (const auto& c : aceptados) si.poner(c, true);
    vion::herramientas::escribir_json(p / "speech_overrides.json", Valor::mapa({{"files", si}}));
    for (const char* orden : {"analizar", "armar"}) {
        Motor paso({orden, "--proyecto", p.string()});
        ASSERT_EQ(paso.terminar(), 0) << orden << ": " << paso.leido;
    }
}

// Where each camera clip starts on the event's clock, by its file's stem.
using Inicios = std::map<std::string, double>;

// A stretch of the event that one recording must play: event seconds [desde, hasta) and the stem it starts with.
struct Debe {
    double desde, hasta;
    std::string grabadora;
};

// The recordings (by the stem of their file) that sound under the cut's frame `f`.
std::vector<std::string> suenan_en(const timeline_medida::Timeline& t, long long f) {
    std::vector<std::string> out;
    for (const auto& x : t.piezas)
        if (x.activo && x.start <= f && f < x.end) out.push_back(fs::path(x.archivo).stem().string());
    return out;
}

// What the timeline plays, checked against the truth: every frame of the cut's own shots over each stretch of
// `deben` plays exactly one recorder piece, from the recording named there; every piece within 1 ms of the picture's
// sound wherever it shares it. Returns the cut as text (pieces by their frames and the recording they come from).
std::string comprobar_corte(const fs::path& p, const Inicios& inicios, const std::vector<Debe>& deben) {
    const auto t = timeline_medida::leer(p / "timeline.xml");
    const std::string xml = vion::plataforma::leer_texto(p / "timeline.xml");
    EXPECT_FALSE(t.piezas.empty()) << xml;
    for (const auto& x : timeline_medida::medir(t, 5)) {
        EXPECT_TRUE(x.medido) << x.pieza << " over " << x.camara;
        std::printf("%s over %s: %.3f ms\n", fs::path(x.pieza).filename().c_str(), fs::path(x.camara).filename().c_str(),
                    x.error_s * 1000);
        EXPECT_LT(std::abs(x.error_s), 0.001) << x.pieza << " over " << x.camara;
    }
    std::map<std::string, int> vistos;
    for (const auto& c : t.camaras) {
        if (c.pista != 1 || c.id.rfind("seq-v", 0) != 0) continue;
        const auto it = inicios.find(fs::path(c.archivo).stem().string());
        if (it == inicios.end()) continue;
        for (long long f = c.start; f < c.end; ++f) {
            const double ev = it->second + (static_cast<double>(c.in + f - c.start) + 0.5) / t.fps;
            for (const Debe& d : deben) {
                // A frame's width inside each edge: the switch falls between the speakers' words.
                if (ev < d.desde || ev >= d.hasta) continue;
                const auto s = suenan_en(t, f);
                const std::string dicho = s.empty() ? "nothing" : s.size() > 1 ? s[0] + " and " + s[1] : s[0];
                if (s.size() != 1 || s[0].rfind(d.grabadora, 0) != 0) {
                    // One line per wrong stretch, not per frame.
                    if (vistos[d.grabadora + dicho]++ == 0)
                        ADD_FAILURE() << "event second " << ev << " plays " << dicho << ", not " << d.grabadora;
                }
            }
        }
    }
    std::string corte;
    for (const auto& q : t.piezas) {
        const std::string nombre = fs::path(q.archivo).stem().string();
        corte += q.id + " " + nombre.substr(0, nombre.find('_')) + " " + (q.activo ? "on " : "off ") +
                 std::to_string(q.in) + " " + std::to_string(q.start) + " " + std::to_string(q.end) + "\n";
    }
    return corte;
}

// The reports say what the timeline plays: the trust report's headline has nothing to review and counts the
// recordings that sound, the project status lists them, the workbench's microphone pieces are the timeline's
// sounding pieces, and each speech is green.
void informes_dicen_el_corte(const fs::path& p) {
    const auto t = timeline_medida::leer(p / "timeline.xml");
    const Valor sb = leer(p / "soundbench.json")["archivos"];
    std::map<std::string, std::string> de_copia;  // file played -> its recording
    for (const auto& [ruta, f] : sb.entradas())
        de_copia[fs::path(f.obtener("audio_corregido").texto_o(ruta)).stem().string()] = ruta;
    std::set<std::string> suenan, tendidas;
    for (const auto& x : t.piezas) {
        const std::string s = fs::path(x.archivo).stem().string();
        std::string ruta;
        for (const auto& [copia, r] : de_copia)
            if (s.rfind(copia, 0) == 0 || s.rfind(fs::path(r).stem().string() + "_", 0) == 0) ruta = r;
        ASSERT_FALSE(ruta.empty()) << x.archivo;
        tendidas.insert(ruta);
        if (x.activo) suenan.insert(ruta);
    }
    Motor confianza({"confianza", "--proyecto", p.string(), "--idioma", "en"});
    ASSERT_EQ(confianza.terminar(), 0) << confianza.leido;
    const Valor r = resultado_de(confianza.leido);
    const std::string texto_r = vion::herramientas::json_texto(r);
    std::vector<std::string> titular;
    for (const Valor& f : r["titular"].elementos()) titular.push_back(f["texto"]["en"].como_texto());
    EXPECT_NE(std::find(titular.begin(), titular.end(), "Nothing to review"), titular.end())
        << vion::herramientas::json_texto(r["titular"]) << vion::herramientas::json_texto(r["secciones"]);
    EXPECT_EQ(r["datos"]["microfonos"]["en_corte"], Valor(static_cast<std::int64_t>(suenan.size()))) << texto_r;
    for (const Valor& s : r["secciones"].elementos()) {
        if (s["id"] != Valor("microfonos")) continue;
        for (const Valor& f : s["filas"].elementos()) {
            const std::string a = f.obtener("a").texto_o(""), en = f["texto"]["en"].como_texto();
            if (a.empty()) continue;
            std::string ruta;
            for (const auto& [x, _] : sb.entradas())
                if (fs::path(x).filename() == a) ruta = x;
            EXPECT_EQ(en.find("ms off the picture"), std::string::npos) << en;
            EXPECT_EQ(en.find("lies muted beside") != std::string::npos, tendidas.count(ruta) && !suenan.count(ruta))
                << en;
        }
    }

    Motor estado({"estado", "--proyecto", p.string()});
    ASSERT_EQ(estado.terminar(), 0) << estado.leido;
    const Valor e = resultado_de(estado.leido);
    std::set<std::string> en_corte, esperado;
    for (const Valor& x : e["microfonos"]["en_corte"].elementos()) en_corte.insert(x.como_texto());
    for (const auto& x : suenan) esperado.insert(fs::path(x).filename().string());
    EXPECT_EQ(en_corte, esperado) << vion::herramientas::json_texto(e["microfonos"]);
    std::set<std::string> mudos, mudos_esperados;
    for (const Valor& x : e["microfonos"]["mudos"].elementos()) mudos.insert(x.como_texto());
    for (const auto& x : tendidas)
        if (!suenan.count(x)) mudos_esperados.insert(fs::path(x).filename().string());
    EXPECT_EQ(mudos, mudos_esperados) << vion::herramientas::json_texto(e["microfonos"]);

    // The workbench draws each sounding piece over the cut's own shots where the timeline plays it (and over the
    // angles stacked on them, which are not counted here): the same recordings, as many seconds.
    const Valor mesa = leer(p / "mesa.json");
    std::set<std::string> propios;
    for (const auto& c : t.camaras)
        if (c.pista == 1 && c.id.rfind("seq-v", 0) == 0) propios.insert(c.archivo);
    double en_mesa = 0.0, en_xml = 0.0;
    std::set<std::string> de_mesa;
    for (const Valor& x : mesa["microfonos"].elementos()) {
        if (!propios.count(mesa["archivos"][x["a"].como_entero()]["ruta"].como_texto())) continue;
        en_mesa += x["f"].como_real() - x["i"].como_real();
        const std::string s = fs::path(x["ruta"].como_texto()).stem().string();
        for (const auto& [copia, ruta] : de_copia)
            if (s == copia) de_mesa.insert(ruta);
    }
    for (const auto& x : t.piezas)
        if (x.activo) en_xml += static_cast<double>(x.end - x.start) / t.fps;
    EXPECT_EQ(de_mesa, suenan) << vion::herramientas::json_texto(mesa["microfonos"]);
    EXPECT_NEAR(en_mesa, en_xml, 1.0) << vion::herramientas::json_texto(mesa["microfonos"]);
    for (const Valor& d : mesa["discursos"].elementos())
        EXPECT_EQ(d["mic"], Valor("verde")) << vion::herramientas::json_texto(d);
}

// The two speakers' event: speaker one from event second 6.0, speaker two 0.8 s after the first ends, each wearing
// a lavalier that hears the other 30 dB down (and its own hiss); the room hears both through a little echo.
struct DosOradores {
    std::string sala, lav1, lav2;
    double uno_desde, uno_hasta, dos_desde, dos_hasta, total;
};

DosOradores dos_oradores() {
    DosOradores e;
    e.uno_desde = 6.0;
    e.uno_hasta = e.uno_desde + largo_s(uno());
    e.dos_desde = e.uno_hasta + 0.8;
    e.dos_hasta = e.dos_desde + largo_s(dos());
    e.total = e.dos_hasta + 8.0;
    e.sala = mezcla("eleccion_sala_dos.wav", {{uno(), e.uno_desde, -6.0}, {dos(), e.dos_desde, -6.0}}, e.total, 3,
                    0.00316, 0.003, true);
    e.lav1 = mezcla("eleccion_lav1.wav", {{uno(), e.uno_desde, 0.0}, {dos(), e.dos_desde, -30.0}}, e.total, 9,
                    0.0005, 0.0, false);
    e.lav2 = mezcla("eleccion_lav2.wav", {{dos(), e.dos_desde, 0.0}, {uno(), e.uno_desde, -30.0}}, e.total, 11,
                    0.0005, 0.0, false);
    return e;
}

// The two speakers under the close-up alone (`dos_camaras` false) or under the close-up and a far camera that
// starts later, twice: each speaker's words from that speaker's own lavalier.
void dos_oradores_dos_solapas(const std::string& nombre, bool dos_camaras) {
    const fs::path d = fx::carpeta_temporal("VionGrabadoraEleccion." + nombre);
    const DosOradores e = dos_oradores();
    const fs::path cerca = d / "medios" / "CERCA", lejos = d / "medios" / "LEJOS";
    camara(cerca / "A001.MP4", e.sala, 2.0, e.total - 4.0);
    Inicios inicios = {{"A001", 2.0}};
    std::vector<std::pair<std::string, fs::path>> camaras = {{"CERCA", cerca}};
    std::vector<std::string> aceptados = {(cerca / "A001.MP4").string()};
    if (dos_camaras) {
        const std::string lejana = mezcla("eleccion_sala_lejos.wav", {{e.sala, 0.0, -4.0}}, e.total, 17, 0.002, 0.0, true);
        camara(lejos / "B001.MP4", lejana, 4.0, e.total - 5.0, "30000/1001");
        inicios["B001"] = 4.0;
        camaras.emplace_back("LEJOS", lejos);
        aceptados.push_back((lejos / "B001.MP4").string());
    }
    const fs::path audio = d / "medios" / "AUDIO";
    grabadora(audio / "DANIEL" / "LAV1_0001.WAV", e.lav1, 0.5, e.total - 1.0, 20.0);
    grabadora(audio / "EMMA" / "LAV2_0001.WAV", e.lav2, 1.0, e.total - 1.5, -30.0);
    // Each speaker's words, a tenth of a second inside the edges of what they say.
    const std::vector<Debe> deben = {{e.uno_desde + 0.1, e.uno_hasta - 0.1, "LAV1"},
                                     {e.dos_desde + 0.1, e.dos_hasta - 0.1, "LAV2"}};
    std::vector<std::string> cortes;
    for (const char* proyecto : {"proyecto", "otra_vez"}) {
        SCOPED_TRACE(proyecto);
        const fs::path p = d / proyecto;
        analizar_y_armar(p, camaras, audio, aceptados);
        cortes.push_back(comprobar_corte(p, inicios, deben));
        informes_dicen_el_corte(p);
    }
    EXPECT_EQ(cortes[0], cortes[1]);
}

}  // namespace

TEST(VionGrabadoraEleccion, DosOradoresUnaCamara) { dos_oradores_dos_solapas("DosOradoresUnaCamara", false); }

TEST(VionGrabadoraEleccion, DosOradoresDosCamaras) { dos_oradores_dos_solapas("DosOradoresDosCamaras", true); }

namespace {

// A toast of 33.7 s from event second 10.0 in a room: the far camera (B, reverberant) films event seconds 2 to 64,
// the close-up (A) 8 to 48, a side camera (C, 29.97 fps) 12 to 46, all three the speech, stacked; a lavalier 60 ppm
// fast written as two files with a second lost between them (event 25.0 to 26.0), that stops at event 50, before
// the far camera's take ends; a room recorder 70 ppm slow over all of it. The lavalier plays every moment of the
// toast it holds, the room recorder the lost second.
TEST(VionGrabadoraEleccion, LaSolapaQueNoCubreLaToma) {
    const fs::path d = fx::carpeta_temporal("VionGrabadoraEleccion.LaSolapaQueNoCubreLaToma");
    constexpr double DESDE = 10.0, TOTAL = 70.0;
    const double hasta = DESDE + largo_s(uno());
    const std::string sala = mezcla("eleccion_sala_toma.wav", {{uno(), DESDE, -6.0}}, TOTAL, 3, 0.00316, 0.003, true);
    const std::string lejos = mezcla("eleccion_lejos_toma.wav", {{sala, 0.0, -8.0}}, TOTAL, 19, 0.003, 0.0, true);
    const std::string lado = mezcla("eleccion_lado_toma.wav", {{sala, 0.0, -2.0}}, TOTAL, 23, 0.002, 0.0, false);
    const std::string lav = mezcla("eleccion_lav_toma.wav", {{uno(), DESDE, 0.0}, {sala, 0.0, -16.0}}, TOTAL, 9, 0.0005,
                                   0.0, false);
    // The room recorder hears the voice through the hall and the room's own tone, which the cameras hear too.
    const std::string salon =
        mezcla("eleccion_salon_toma.wav", {{uno(), DESDE, -8.0}, {sala, 0.0, -10.0}}, TOTAL, 5, 0.002, 0.003, true);
    const fs::path m = d / "medios";
    camara(m / "LEJOS" / "B001.MP4", lejos, 2.0, 62.0);
    camara(m / "CERCA" / "A001.MP4", sala, 8.0, 40.0);
    camara(m / "LADO" / "C001.MP4", lado, 12.0, 34.0, "30000/1001");
    const Inicios inicios = {{"A001", 8.0}, {"B001", 2.0}, {"C001", 12.0}};
    const fs::path audio = m / "AUDIO";
    grabadora(audio / "ZOOM" / "LAV0001.WAV", lav, 6.0, 19.0, 60.0);
    grabadora(audio / "ZOOM" / "LAV0002.WAV", lav, 26.0, 24.0, 60.0);
    grabadora(audio / "TASCAM" / "SALA0001.WAV", salon, 1.0, 67.0, -70.0);
    const std::vector<Debe> deben = {
        {DESDE + 0.1, 24.9, "LAV"}, {25.1, 25.9, "SALA"}, {26.1, hasta - 0.1, "LAV"}};
    std::vector<std::string> cortes;
    for (const char* proyecto : {"proyecto", "otra_vez"}) {
        SCOPED_TRACE(proyecto);
        const fs::path p = d / proyecto;
        analizar_y_armar(p, {{"LEJOS", m / "LEJOS"}, {"CERCA", m / "CERCA"}, {"LADO", m / "LADO"}}, audio,
                         {(m / "LEJOS" / "B001.MP4").string(), (m / "CERCA" / "A001.MP4").string(),
                          (m / "LADO" / "C001.MP4").string()});
        cortes.push_back(comprobar_corte(p, inicios, deben));
        informes_dicen_el_corte(p);
    }
    EXPECT_EQ(cortes[0], cortes[1]);
}

// A DJ's music all through a 33.7 s toast, and from event second 52 a dance: the lavalier hears the voice 12 dB over
// the music, the room recorder by the speakers about 10 dB under it, the camera between the two; in the dance the
// room recorder hears the beat far over its quiet moments, the lavalier the crowd around its wearer. Over its tone
// the room recorder is the closer by some 20 dB; by what else each hears beside the voice, the lavalier. The lavalier
// plays the toast.
TEST(VionGrabadoraEleccion, ElDjMasFuerteQueLaVoz) {
    const fs::path d = fx::carpeta_temporal("VionGrabadoraEleccion.ElDjMasFuerteQueLaVoz");
    constexpr double DESDE = 8.0, TOTAL = 100.0;
    const double hasta = DESDE + largo_s(uno());
    // Under the toast a beat, a bass line that changes every second and a hi-hat (its RMS 5 dB over the voice's at
    // the same gain); in the dance a harder beat.
    const std::string musica = fx::hacer(
        "eleccion_musica.wav",
        {"ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i",
         "aevalsrc='if(lt(t,52),0.5*sin(2*PI*55*t)*exp(-8*mod(t,0.5))+0.25*sin(2*PI*(220+110*floor(mod(t,4)))*t)*"
         "(0.6+0.4*sin(2*PI*0.5*t))+0.15*(random(0)*2-1)*exp(-30*mod(t+0.25,0.5)),2.5*(0.9*sin(2*PI*55*t)*exp(-30*"
         "mod(t,0.25))+0.4*(random(0)*2-1)*exp(-60*mod(t+0.125,0.25))))':s=48000:d=" + texto(TOTAL),
         "-ac", "1", "{salida}"});
    // A crowd: loud pink noise from the dance on.
    const auto gente = [&](const std::string& nombre, int semilla, double amplitud) {
        return fx::hacer(nombre, {"ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i",
                                  "anoisesrc=seed=" + std::to_string(semilla) + ":color=pink:amplitude=" + texto(amplitud) +
                                      ":r=48000:d=" + texto(TOTAL),
                                  "-af", "volume='between(t,52," + texto(TOTAL) + ")':eval=frame", "-ac", "1", "{salida}"});
    };
    const std::string sala = mezcla("eleccion_sala_dj.wav", {{uno(), DESDE, -6.0}, {musica, 0.0, -4.0}}, TOTAL, 3,
                                    0.00316, 0.003, true);
    const std::string lav = mezcla("eleccion_lav_dj.wav",
                                   {{uno(), DESDE, 0.0}, {musica, 0.0, -17.0}, {gente("eleccion_gente_lav.wav", 29, 0.08), 0.0, 0.0}},
                                   TOTAL, 9, 0.0005, 0.0, false);
    const std::string salon = mezcla("eleccion_salon_dj.wav",
                                     {{uno(), DESDE, -5.0}, {musica, 0.0, 0.0}, {gente("eleccion_gente_sala.wav", 31, 0.02), 0.0, 0.0}},
                                     TOTAL, 5, 0.004, 0.003, true);
    const fs::path m = d / "medios";
    camara(m / "CERCA" / "A001.MP4", sala, 3.0, 48.0);
    const fs::path audio = m / "AUDIO";
    grabadora(audio / "ZOOM" / "LAV0001.WAV", lav, 1.0, 97.0, 25.0);
    grabadora(audio / "TASCAM" / "SALA0001.WAV", salon, 0.5, 99.0, -40.0);
    const std::vector<Debe> deben = {{DESDE + 0.1, hasta - 0.1, "LAV"}};
    std::vector<std::string> cortes;
    for (const char* proyecto : {"proyecto", "otra_vez"}) {
        SCOPED_TRACE(proyecto);
        const fs::path p = d / proyecto;
        analizar_y_armar(p, {{"CERCA", m / "CERCA"}}, audio, {(m / "CERCA" / "A001.MP4").string()});
        const Valor sb = leer(p / "soundbench.json")["archivos"];
        const Valor l = sb[(audio / "ZOOM" / "LAV0001.WAV").string()], s = sb[(audio / "TASCAM" / "SALA0001.WAV").string()];
        std::printf("voice over the rest: lavalier %s, room %s; over the tone: %s, %s\n",
                    vion::herramientas::json_texto(l.obtener("voz_sobre_resto_db")).c_str(),
                    vion::herramientas::json_texto(s.obtener("voz_sobre_resto_db")).c_str(),
                    vion::herramientas::json_texto(l.obtener("voz_sobre_tono_db")).c_str(),
                    vion::herramientas::json_texto(s.obtener("voz_sobre_tono_db")).c_str());
        cortes.push_back(comprobar_corte(p, {{"A001", 3.0}}, deben));
        informes_dicen_el_corte(p);
    }
    EXPECT_EQ(cortes[0], cortes[1]);
}

}  // namespace
