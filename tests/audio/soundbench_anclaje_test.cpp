// Anchoring every recording in the day, over the methods' records of "nothing found": the requests, the phrases
// and clarity written into the voice records, the notice, the progress and the recordings left out.
#include <gtest/gtest.h>

#include "audio/soundbench/interno.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"

namespace {

namespace fs = std::filesystem;
namespace sb = vion::soundbench;
using vion::herramientas::json_leer;
using vion::herramientas::Valor;

class TranscriptorDePrueba : public sb::Transcribir {
public:
    bool adelanta = true;
    std::vector<sb::PedidoTranscripcion> adelantados, pedidos;
    Valor transcribir(const sb::PedidoTranscripcion& p) override {
        pedidos.push_back(p);
        if (fs::path(p.ruta).filename() == "b.wav") return Valor();  // answers nothing
        return json_leer(R"({"texto": "hola", "segmentos": [[1.23456, "hola"], [2.0005, "qué tal"]],
                             "claridad": [[1.23456, 2.0, "-0.5"]]})");
    }
    bool con_precalcular() const override { return adelanta; }
    bool precalcular(const std::vector<sb::PedidoTranscripcion>& p, const sb::Avance&) override {
        adelantados = p;
        return true;
    }
};

TEST(SoundbenchAnclaje, TodosSobreLosMetodosSinResultado) {
    const fs::path d = fs::path(vion::fixtures::carpeta_temporal("sb_anclaje.todos")) / "Zoom";
    fs::create_directories(d);
    for (const char* n : {"a.wav", "b.wav", "ruido.wav"}) {
        const auto r = vion::plataforma::ejecutar(
            {"sox", "-n", "-r", "16000", "-c", "1", "-b", "16", (d / n).string(), "synth", "1", "sine", "300"}, 60.0);
        ASSERT_TRUE(r.ok()) << r.errores;
    }
    const std::string a = (d / "a.wav").string(), b = (d / "b.wav").string(), ruido = (d / "ruido.wav").string(),
                      ida = (d / "ida.wav").string();
    auto fichas_nuevas = [&] {
        return json_leer(R"({")" + a + R"(": {"clase": "voz", "duracion_s": 30.0, "idioma": "es"},
            ")" + ruido + R"(": {"clase": "sin_voz", "duracion_s": 90.0},
            ")" + b + R"(": {"clase": "voz", "duracion_s": 60.0},
            ")" + ida + R"(": {"clase": "voz"}})");
    };
    Valor fichas = fichas_nuevas();
    TranscriptorDePrueba t;
    std::vector<double> fracciones;
    const sb::Avance avance = [&](double x, const std::string&) { fracciones.push_back(x); };
    testing::internal::CaptureStdout();
    const Valor r = sb::anclar_todos(fichas, Valor::mapa(), Valor(), t, {}, 0.0, 50, avance);
    const std::string salida = testing::internal::GetCapturedStdout();

    // Longest first, voice recordings only, the vanished one too (it is asked before its file is looked at).
    ASSERT_EQ(t.adelantados.size(), 3u);
    EXPECT_EQ(t.adelantados[0].ruta, b);
    EXPECT_EQ(t.adelantados[1].ruta, a);
    EXPECT_EQ(t.adelantados[1].idioma, std::optional<std::string>("es"));
    EXPECT_TRUE(t.adelantados[1].con_segmentos);
    EXPECT_EQ(t.adelantados[2].ruta, ida);
    // The pre-computation reports the words' share itself; the loop then moves the bar through the placing's share,
    // at each voice recording's index among all of them.
    const std::vector<double> tras_oir{0.6, 0.8, 0.9};
    ASSERT_EQ(fracciones.size(), tras_oir.size()) << ::testing::PrintToString(fracciones);
    for (std::size_t k = 0; k < tras_oir.size(); ++k) EXPECT_NEAR(fracciones[k], tras_oir[k], 1e-12) << k;
    fracciones.clear();

    EXPECT_EQ(r.claves(), (std::vector<std::string>{a, ruido, b}));
    for (const auto& [ruta, anclaje] : r.entradas())
        EXPECT_EQ(anclaje, json_leer(R"({"epoch": null, "estado": "sin_anclar", "metodos": [],
                                         "motivo": "ningún método dio resultado"})"))
            << ruta;
    EXPECT_EQ(fichas[a]["segmentos"], json_leer(R"([[1.235, "hola"], [2.001, "qué tal"]])"));
    EXPECT_EQ(fichas[a]["claridad"], json_leer("[[1.235, 2.0, -0.5]]"));
    EXPECT_EQ(fichas[b]["segmentos"], Valor::lista());
    EXPECT_EQ(fichas[b]["claridad"], Valor::lista());
    EXPECT_FALSE(fichas[ruido].contiene("segmentos"));
    EXPECT_FALSE(fichas[ida].contiene("segmentos"));
    EXPECT_NE(salida.find("[audio]   a.wav: 0 pista(s) de dónde va\n"), std::string::npos) << salida;
    EXPECT_EQ(salida.find("ruido.wav"), std::string::npos);

    // Without a pre-computation the loop reports each voice recording at its index among all of them.
    TranscriptorDePrueba uno;
    uno.adelanta = false;
    fichas = fichas_nuevas();
    testing::internal::CaptureStdout();
    sb::anclar_todos(fichas, Valor::mapa(), Valor(), uno, {}, 0.0, 50, avance);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(fracciones, (std::vector<double>{0.0, 0.5, 0.75}));
    EXPECT_TRUE(uno.adelantados.empty());
    EXPECT_EQ(uno.pedidos.size(), 2u);
}

TEST(SoundbenchAnclaje, IniciosLocales) {
    EXPECT_EQ(sb::inicios_locales({{"/a", 30.0}, {"/c", 5.0}}, {{"/a", 1000.0}, {"/b", 500.0}}),
              (std::map<std::string, double>{{"/a", 970.0}, {"/b", 500.0}}));
}

}  // namespace
