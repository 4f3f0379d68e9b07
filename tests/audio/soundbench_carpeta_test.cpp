// The classification of a microphone folder: classes, reasons and record shapes, the backup twin, the samples a
// candidate is recognised from, the progress it reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>

#include "audio/soundbench/interno.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"

namespace {

namespace fs = std::filesystem;
namespace sb = vion::soundbench;
using vion::herramientas::json_leer;
using vion::herramientas::Valor;

void correr(const std::vector<std::string>& orden) {
    const auto r = vion::plataforma::ejecutar(orden, 120.0);
    ASSERT_TRUE(r.ok()) << orden[0] << ": " << r.errores;
}

std::vector<std::string> sox(std::vector<std::string> resto) {
    std::vector<std::string> o = {"sox", "-R", "-D"};
    o.insert(o.end(), resto.begin(), resto.end());
    return o;
}

// Answers words in a recognised language where `hablado` says so, noise elsewhere; remembers every request.
class TranscriptorDePrueba : public sb::Transcribir {
public:
    std::function<bool(const sb::PedidoTranscripcion&)> hablado = [](const auto&) { return true; };
    std::vector<sb::PedidoTranscripcion> pedidos;
    std::vector<sb::PedidoTranscripcion> adelantados;
    bool adelanta = false;
    bool falla = false;
    bool oye = false;  // tells how far it heard, halfway through the span and at its end
    int precalculos = 0;

    Valor transcribir(const sb::PedidoTranscripcion& p) override {
        pedidos.push_back(p);
        if (oye && p.al_oir) {
            const double ini = p.ini.value_or(0.0), dur = p.dur.value_or(4.0);
            p.al_oir(ini + dur / 2.0);
            p.al_oir(ini + dur);
        }
        if (falla) throw std::runtime_error("sin modelo");
        if (hablado(p)) return json_leer(R"({"texto": "hola a todos y bienvenidos", "idioma": "es", "confianza": 0.8})");
        return json_leer(R"({"texto": "--- ### 12", "idioma": "en", "confianza": 0.3})");
    }
    bool con_precalcular() const override { return adelanta; }
    bool precalcular(const std::vector<sb::PedidoTranscripcion>& p, const sb::Avance& avance) override {
        adelantados = p;
        ++precalculos;
        if (avance && !p.empty()) avance(1.0, "todo");
        return true;
    }
};

std::vector<std::string> claves(const Valor& v) { return v.claves(); }

TEST(SoundbenchCarpeta, ClasesCopiasYMuestras) {
    const fs::path base = vion::fixtures::carpeta_temporal("sb_carpeta.clases");
    const fs::path d = base / "Micros";
    fs::create_directories(d);
    const std::string habla = vion::fixtures::ruta("habla_en.wav");
    const std::string r16 = "16000";
    correr(sox({habla, (d / "habla60.wav").string(), "pad", "0", "3", "repeat", "6"}));
    correr(sox({(d / "habla60.wav").string(), (d / "habla60_D.wav").string(), "vol", "-23dB"}));
    correr(sox({"-n", "-r", r16, "-c", "1", "-b", "16", (d / "rosa.wav").string(), "synth", "30", "pinknoise",
                "vol", "0.3"}));
    correr(sox({"-n", "-r", r16, "-c", "1", "-b", "16", (d / "silencio.wav").string(), "trim", "0", "25"}));
    correr(sox({habla, (d / "habla15.wav").string(), "pad", "0", "4", "repeat", "1", "trim", "0", "15"}));
    {
        std::mt19937 g(3);
        std::ofstream f(d / "roto.wav", std::ios::binary);
        for (int i = 0; i < 5000; ++i) f.put(static_cast<char>(g()));
    }
    // Three minutes: a loud steady chord first, speech 100 s in, quiet noise between.
    const fs::path tmp = base / "partes";
    fs::create_directories(tmp);
    correr(sox({"-n", "-r", r16, "-c", "1", "-b", "16", (tmp / "acorde.wav").string(), "synth", "20", "sine", "440",
                "sine", "660", "remix", "1-2", "vol", "0.8"}));
    correr(sox({"-n", "-r", r16, "-c", "1", "-b", "16", (tmp / "bajo.wav").string(), "synth", "80", "pinknoise",
                "vol", "0.003"}));
    correr(sox({habla, "-r", r16, (tmp / "voz.wav").string(), "pad", "0", "2", "repeat", "3"}));
    correr(sox({(tmp / "acorde.wav").string(), (tmp / "bajo.wav").string(), (tmp / "voz.wav").string(),
                (tmp / "bajo.wav").string(), (d / "largo.wav").string()}));

    TranscriptorDePrueba t;
    t.hablado = [&](const sb::PedidoTranscripcion& p) {
        return fs::path(p.ruta).filename() != "largo.wav" || p.ini.value_or(0.0) >= 30.0;
    };
    const Valor fichas = sb::clasificar_carpeta(d, &t);
    auto f = [&](const char* n) { return fichas[(d / n).string()]; };
    EXPECT_EQ(fichas.claves(), (std::vector<std::string>{(d / "habla15.wav").string(), (d / "habla60.wav").string(),
                                                         (d / "habla60_D.wav").string(), (d / "largo.wav").string(),
                                                         (d / "rosa.wav").string(), (d / "roto.wav").string(),
                                                         (d / "silencio.wav").string()}));
    EXPECT_EQ(f("roto.wav"),
              json_leer(R"({"clase": "vacio", "motivo": "ffmpeg no pudo leerlo", "necesita_transcripcion": false})"));
    EXPECT_EQ(f("habla15.wav")["motivo"], Valor("dura 15.0 s, el mínimo es 20 s"));
    EXPECT_EQ(f("silencio.wav")["motivo"], Valor("nivel de -180 dB"));
    EXPECT_EQ(f("rosa.wav")["clase"], Valor("sin_voz"));
    EXPECT_EQ(claves(f("rosa.wav")), (std::vector<std::string>{"duracion_s", "nivel_db", "pico_db", "actividad",
                                                                "voz_sobre_tono_db", "clase", "motivo",
                                                                "necesita_transcripcion"}));
    const Valor voz = f("habla60.wav");
    EXPECT_EQ(voz["clase"], Valor("voz"));
    // Its 3 s pauses of digital silence are where it heard nothing.
    EXPECT_EQ(claves(voz), (std::vector<std::string>{"duracion_s", "nivel_db", "pico_db", "actividad", "sin_senal",
                                                      "voz_sobre_tono_db", "idioma", "confianza", "calidad_texto",
                                                      "necesita_transcripcion", "clase", "motivo", "muestra_s"}));
    EXPECT_EQ(voz["muestra_s"], json_leer("[0.0, null]"));  // not longer than a sample: heard whole
    const Valor copia = f("habla60_D.wav");
    EXPECT_EQ(copia["clase"], Valor("vacio"));
    EXPECT_EQ(copia["motivo"], Valor("es la copia de seguridad de habla60.wav"));
    EXPECT_EQ(copia["duplicado_de"], Valor((d / "habla60.wav").string()));
    EXPECT_EQ(copia["necesita_transcripcion"], Valor(false));
    EXPECT_EQ(claves(copia).back(), "duplicado_de");
    // The long file: the loudest span (the chord) and the span with the most voice; only the voiced one is words.
    const Valor largo = f("largo.wav");
    EXPECT_EQ(largo["clase"], Valor("voz"));
    ASSERT_TRUE(largo["muestra_s"].es_lista());
    EXPECT_GE(largo["muestra_s"][0].como_real(), 30.0);
    EXPECT_EQ(largo["muestra_s"][1], Valor(90.0));
    std::size_t del_largo = 0;
    for (const auto& p : t.pedidos) {
        if (fs::path(p.ruta).filename() != "largo.wav") continue;
        ++del_largo;
        // Each sample is heard only in the seconds the listening found voice in: the voiced one over the speech
        // (100 s to some 128 s), not over its minute of noise; the chord's at most at its edge into the noise.
        ASSERT_TRUE(p.ini && p.dur);
        ASSERT_FALSE(p.partes.empty());
        double oido = 0.0;
        for (const auto& [desde, hasta] : p.partes) {
            EXPECT_GE(desde, *p.ini);
            EXPECT_LT(desde, hasta);
            EXPECT_LE(hasta, *p.ini + *p.dur);
            oido += hasta - desde;
        }
        if (*p.ini < 30.0) {
            EXPECT_LE(oido, 5.0);
        } else {
            EXPECT_GE(p.partes.front().first, 99.0);
            EXPECT_LE(p.partes.front().first, 100.5);
            EXPECT_GE(p.partes.back().second, 127.0);
            EXPECT_LE(p.partes.back().second, 132.0);
        }
    }
    EXPECT_EQ(del_largo, 2u);
    // The user's folder is never written.
    std::size_t archivos = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(d)) ++archivos;
    EXPECT_EQ(archivos, 7u);
}

TEST(SoundbenchCarpeta, AvanceYTranscriptorQueFalla) {
    const fs::path d = vion::fixtures::carpeta_temporal("sb_carpeta.avance");
    const std::string habla = vion::fixtures::ruta("habla_en.wav");
    correr(sox({habla, (d / "a.wav").string(), "pad", "0", "2", "repeat", "2"}));
    correr(sox({habla, (d / "b.wav").string(), "pad", "1", "3", "repeat", "2"}));
    for (const char* n : {"c.wav", "d.wav", "e.wav"})
        correr(sox({"-n", "-r", "16000", "-c", "1", "-b", "16", (d / n).string(), "synth", "1", "sine", "300"}));
    std::vector<std::pair<double, std::string>> visto;
    const sb::Avance avance = [&](double x, const std::string& n) { visto.emplace_back(x, n); };
    TranscriptorDePrueba t;
    t.adelanta = true;
    sb::clasificar_carpeta(d, &t, 90.0, avance);
    std::vector<double> fracciones;
    for (const auto& [x, n] : visto) fracciones.push_back(x);
    const std::vector<double> esperadas = {0.0, 0.08, 0.16, 0.24, 0.32, 1.0, 0.4, 0.7};
    ASSERT_EQ(fracciones.size(), esperadas.size());
    for (std::size_t i = 0; i < esperadas.size(); ++i) EXPECT_NEAR(fracciones[i], esperadas[i], 1e-12) << i;
    EXPECT_EQ(visto[1].second, "b.wav");
    ASSERT_EQ(t.adelantados.size(), 2u);
    EXPECT_EQ(t.adelantados[0].ruta, (d / "a.wav").string());
    EXPECT_EQ(t.adelantados[0].dur, std::nullopt);  // shorter than a sample: heard whole

    // Heard one by one, each file's recognition moves the bar as it goes, by the seconds heard of its length.
    TranscriptorDePrueba oyente;
    oyente.oye = true;
    visto.clear();
    sb::clasificar_carpeta(d, &oyente, 90.0, avance);
    std::vector<double> oidas;
    for (const auto& [x, n] : visto)
        if (x >= 0.4) oidas.push_back(x);
    ASSERT_FALSE(oidas.empty());
    for (std::size_t i = 1; i < oidas.size(); ++i) EXPECT_GE(oidas[i], oidas[i - 1]);
    EXPECT_TRUE(std::any_of(oidas.begin(), oidas.end(), [](double x) { return x > 0.4 && x < 0.7; }))
        << "nothing between the first file's start and the second's";

    // Every sample fails: the file keeps waiting, and the failure is logged.
    TranscriptorDePrueba mal;
    mal.falla = true;
    testing::internal::CaptureStderr();
    const Valor espera = sb::clasificar_carpeta(d, &mal);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("WARNING soundbench: no se pudo transcribir " + (d / "a.wav").string() + ": sin modelo"),
              std::string::npos);
    EXPECT_EQ(espera[(d / "a.wav").string()]["clase"], Valor());
    EXPECT_EQ(espera[(d / "a.wav").string()]["necesita_transcripcion"], Valor(true));
    // Without a transcriber nothing is recognised; an empty folder gives nothing and reports nothing.
    EXPECT_EQ(sb::clasificar_carpeta(d)[(d / "b.wav").string()]["necesita_transcripcion"], Valor(true));
    visto.clear();
    EXPECT_EQ(sb::clasificar_carpeta(vion::fixtures::carpeta_temporal("sb_carpeta.vacia"), &t, 90.0, avance),
              Valor::mapa());
    EXPECT_TRUE(visto.empty());
    EXPECT_EQ(t.precalculos, 2);  // also with nothing waiting
    EXPECT_TRUE(t.adelantados.empty());
}

TEST(SoundbenchCarpeta, ReconocedorReal) {
    // The stage's own (English) recogniser hears words in English speech: the file is a voice recording.
    const fs::path d = vion::fixtures::carpeta_temporal("sb_carpeta.reconocedor");
    correr(sox({vion::fixtures::ruta("habla_en.wav"), (d / "habla.wav").string(), "pad", "0", "2", "repeat", "4"}));
    sb::Transcriptor t;
    const Valor fichas = sb::clasificar_carpeta(d, &t);
    const Valor f = fichas[(d / "habla.wav").string()];
    EXPECT_EQ(f["clase"], Valor("voz")) << vion::herramientas::json_texto(f);
}

}  // namespace

// Six hours of a 48 kHz FLAC, 30 s of speech 5 s in and digital silence after: -49 dB and no activity over the whole
// file, a recording with voice where it has it, recognised from the span that holds the speech. The short file of
// a split next to it is judged by its sound too.
TEST(SoundbenchCarpeta, HorasConPocaVozYElCortoDeUnaSerie) {
    const fs::path base = vion::fixtures::carpeta_temporal("sb_carpeta.horas");
    const fs::path d = base / "ZOOM";
    fs::create_directories(d);
    const std::string habla = vion::fixtures::ruta("habla_en.wav");
    correr({"ffmpeg", "-v", "error", "-y", "-nostdin", "-i", habla, "-filter_complex",
            "[0:a]aresample=48000,volume=0.5,aloop=loop=-1:size=2e9,atrim=0:30,adelay=5000,apad=whole_dur=21600[s]",
            "-map", "[s]", "-ac", "1", "-ar", "48000", "-c:a", "flac", (d / "LARGO.FLAC").string()});
    correr(sox({habla, (d / "ZOOM0001.WAV").string(), "pad", "0", "2", "repeat", "1", "trim", "0", "12.4"}));
    correr(sox({habla, (d / "ZOOM0002.WAV").string(), "pad", "0", "2", "repeat", "6"}));
    TranscriptorDePrueba t;
    const Valor fichas = sb::clasificar_carpeta(d, &t);
    const Valor largo = fichas[(d / "LARGO.FLAC").string()];
    EXPECT_LT(largo["nivel_db"].como_real(), sb::MIN_NIVEL_DB) << vion::herramientas::json_texto(largo);
    EXPECT_EQ(largo["clase"], Valor("voz")) << vion::herramientas::json_texto(largo);
    EXPECT_NEAR(largo["duracion_s"].como_real(), 21600.0, 0.1);
    for (const auto& p : t.pedidos)
        if (fs::path(p.ruta).filename() == "LARGO.FLAC") {
            EXPECT_LT(p.ini.value_or(0.0), 35.0);
        }
    const Valor corto = fichas[(d / "ZOOM0001.WAV").string()];
    EXPECT_EQ(corto["clase"], Valor("voz")) << vion::herramientas::json_texto(corto);
}

// A recording longer than one stretch of the listening: its voice per second comes from the stretches its
// envelope reads, so the span with the most voice is heard besides the loudest one. Half an hour at 16 kHz: a loud
// chord first, quiet noise, then speech 25 minutes in (the listening's second stretch).
TEST(SoundbenchCarpeta, VozDeUnaGrabacionLargaPorTramos) {
    const fs::path base = vion::fixtures::carpeta_temporal("sb_carpeta.larga_por_tramos");
    const fs::path d = base / "Micros", tmp = base / "partes";
    fs::create_directories(d);
    fs::create_directories(tmp);
    const std::string r16 = "16000";
    correr(sox({"-n", "-r", r16, "-c", "1", "-b", "16", (tmp / "acorde.wav").string(), "synth", "20", "sine", "440",
                "sine", "660", "remix", "1-2", "vol", "0.8"}));
    correr(sox({"-n", "-r", r16, "-c", "1", "-b", "16", (tmp / "bajo.wav").string(), "synth", "1480", "pinknoise",
                "vol", "0.003"}));
    correr(sox({vion::fixtures::ruta("habla_en.wav"), "-r", r16, (tmp / "voz.wav").string(), "pad", "0", "2",
                "repeat", "5"}));
    correr(sox({(tmp / "acorde.wav").string(), (tmp / "bajo.wav").string(), (tmp / "voz.wav").string(),
                (tmp / "bajo.wav").string(), (d / "larga.flac").string(), "trim", "0", "1800"}));
    TranscriptorDePrueba t;
    // Words only where the speech is: the chord's span alone would leave the recording without voice.
    t.hablado = [](const sb::PedidoTranscripcion& p) { return p.ini.value_or(0.0) >= 1400.0; };
    const Valor f = sb::clasificar_carpeta(d, &t)[(d / "larga.flac").string()];
    EXPECT_EQ(f["clase"], Valor("voz")) << vion::herramientas::json_texto(f);
    ASSERT_TRUE(f["muestra_s"].es_lista()) << vion::herramientas::json_texto(f);
    EXPECT_GE(f["muestra_s"][0].como_real(), 1410.0);
    EXPECT_LE(f["muestra_s"][0].como_real(), 1500.0);
    ASSERT_EQ(t.pedidos.size(), 2u);
    EXPECT_EQ(t.pedidos[0].ini, 0.0);  // the chord, the loudest
}
