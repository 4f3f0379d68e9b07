// The analysis bar as a user watches it: a long clip beside a one-second one moves the bar as its footage is read,
// and an analysis paused and resumed goes on from where it stood, its time the sum of both runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/herramientas.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "vion_motor.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;
using vion::prueba::eventos_de;
using vion::prueba::Motor;

namespace {

constexpr double LARGO_S = 300.0;

std::string clip(const std::string& nombre, double segundos) {
    return vion::fixtures::hacer(
        nombre, {"ffmpeg", "-v", "error", "-y", "-threads", "1", "-f", "lavfi", "-i",
                 "testsrc2=size=160x90:rate=25:duration=" + std::to_string(static_cast<int>(segundos)), "-c:v",
                 "libx264", "-preset", "veryfast", "-threads", "1", "-bitexact", "-pix_fmt", "yuv420p", "-an",
                 "{salida}"});
}

// A project of two cameras: five minutes on one, a second on the other.
fs::path proyecto(const std::string& etiqueta) {
    const fs::path d = vion::fixtures::carpeta_temporal(etiqueta);
    fs::create_directories(d / "A");
    fs::create_directories(d / "B");
    fs::copy_file(clip("avance_largo.mp4", LARGO_S), d / "A" / "largo.mp4");
    fs::copy_file(clip("avance_corto.mp4", 1.0), d / "B" / "corto.mp4");
    const fs::path p = d / "proyecto";
    Motor m({"crear", "--proyecto", p.string(), "--nombre", "Avance", "--camara", "A=" + (d / "A").string(),
             "--camara", "B=" + (d / "B").string()});
    EXPECT_EQ(m.terminar(), 0) << m.leido;
    return p;
}

Valor registro(const fs::path& p) { return vion::herramientas::json_leer(vion::plataforma::leer_texto(p / "proyecto.json")); }

bool es(const Valor& e, const char* tipo) { return e.obtener("tipo") == Valor(tipo); }

}  // namespace

TEST(VionAvance, UnClipLargoAlLadoDeUnoCortoAvanzaConLoLeido) {
    const fs::path p = proyecto("VionAvance.largo");
    Motor m({"analizar", "--proyecto", p.string()});
    ASSERT_EQ(m.terminar(), 0) << m.leido;
    const auto evs = eventos_de(m.leido);

    // Every progress line, with how far the live view had seen the long clip read when it was written.
    struct Linea {
        std::string etapa;
        double global;
        double leido;
        Valor restante;
    };
    std::vector<Linea> lineas;
    double leido = 0.0;
    for (const auto& e : evs) {
        if (es(e, "vista") && e.obtener("archivo") == Valor("largo.mp4") && e.contiene("cortes"))
            leido = std::max(leido, e["t"].como_real());
        if (es(e, "progreso"))
            lineas.push_back({e.obtener("etapa").texto_o(""), e["global"].como_real(), leido, e["restante_s"]});
    }
    ASSERT_FALSE(lineas.empty());
    for (std::size_t i = 1; i < lineas.size(); ++i)
        EXPECT_GE(lineas[i].global, lineas[i - 1].global) << "the bar went back at line " << i;

    std::vector<Linea> escenas;
    double fin = 0.0;
    for (const auto& l : lineas) {
        if (l.etapa == "escenas") escenas.push_back(l);
        else if (!escenas.empty() && fin == 0.0) fin = l.global;
    }
    ASSERT_GT(escenas.size(), 5u);
    ASSERT_GT(escenas.back().leido, LARGO_S * 0.9);
    const double base = escenas.front().global;
    if (fin == 0.0) fin = escenas.back().global;
    const double rango = fin - base;
    ASSERT_GT(rango, 0.0);
    for (std::size_t i = 0; i < escenas.size(); ++i) {
        const Linea& l = escenas[i];
        // The bar stands for no more than a tenth of the footage read...
        for (std::size_t j = i + 1; j < escenas.size() && escenas[j].global == l.global; ++j)
            EXPECT_LE(escenas[j].leido - l.leido, LARGO_S * 0.1)
                << "the bar stood at " << l.global << " from " << l.leido << " s to " << escenas[j].leido << " s read";
        // ...and follows the seconds read of the stage's whole footage, the one-second clip a second of it (the
        // view shows the read a little late).
        const double hecho = (l.global - base) / rango;
        EXPECT_GE(hecho, (l.leido - LARGO_S * 0.05) / (LARGO_S + 1.0) - 1e-3)
            << "at " << l.leido << " s read the bar stood at " << l.global;
        if (i + 1 < escenas.size()) {
            EXPECT_LE(hecho, (l.leido + LARGO_S * 0.05 + 1.0) / (LARGO_S + 1.0) + 1e-3)
                << "at " << l.leido << " s read the bar was already at " << l.global;
        }
    }
    // The transcription counts each clip by its length too: the first of the two to end fills its own share of the
    // stage, nearly none or nearly all of it, not half.
    std::vector<Linea> oir;
    double antes = 0.0;
    for (const auto& l : lineas) {
        if (l.etapa == "transcripcion") oir.push_back(l);
        else if (oir.empty()) antes = l.global;
    }
    ASSERT_GE(oir.size(), 2u);
    const double parte = (oir.front().global - antes) / (oir.back().global - antes);
    EXPECT_TRUE(parte < 0.02 || parte > 0.98) << "the first clip heard filled " << parte << " of the stage";

    // The time left, once estimated, does not climb while the read goes on (a bar that stood made it grow
    // sixteenfold); the read's own pace may change a little, so a little more than the first is allowed.
    std::vector<double> altos;
    for (const auto& l : escenas)
        if (l.restante.es_lista()) altos.push_back(l.restante[1].como_real());
    for (double a : altos) EXPECT_LE(a, altos.front() * 1.5) << "the time left rose from " << altos.front();
    if (altos.empty()) std::printf("the read ended before the time left was first estimated\n");
}

TEST(VionAvance, UnAnalisisPausadoYRetomadoSumaSusCorridasYSigueDondeEstaba) {
    const fs::path p = proyecto("VionAvance.pausa");
    Motor m({"analizar", "--proyecto", p.string()});
    // Paused while the long clip is being read, a few progress lines after the short one is done.
    ASSERT_TRUE(m.esperar_veces("\"etapa\": \"escenas\", \"hecho\": 1,", 4, 120)) << m.leido;
    m.escribir("pausar\n");
    m.terminar();
    ASSERT_EQ(m.ultimo()["estado"], Valor("pausado")) << m.leido;
    const Valor pausado = registro(p);
    const double global = pausado["trabajo"]["global"].como_real();
    const double primera = pausado["tiempos"]["analizar"].numero_o(0.0);
    EXPECT_GT(global, 0.0);
    EXPECT_GT(primera, 0.0);

    Motor otra({"analizar", "--proyecto", p.string()});
    ASSERT_EQ(otra.terminar(), 0) << otra.leido;
    const auto evs = eventos_de(otra.leido);
    const auto primero = std::find_if(evs.begin(), evs.end(), [](const Valor& e) { return es(e, "progreso"); });
    ASSERT_NE(primero, evs.end());
    EXPECT_GE((*primero)["global"].como_real(), global);

    double segunda = 0.0;
    for (const auto& e : fs::directory_iterator(p / "registros")) {
        const std::string n = e.path().filename().string();
        const std::string fin = "-analizar.tiempos.json";
        if (n.size() < fin.size() || n.compare(n.size() - fin.size(), fin.size(), fin) != 0) continue;
        const Valor r = vion::herramientas::json_leer(vion::plataforma::leer_texto(e.path()));
        if (r["estado"] == Valor("ok")) segunda = r["total_s"].como_real();
    }
    ASSERT_GT(segunda, 0.0);
    // Both runs, each taken after its own timing file and rounded to a tenth.
    EXPECT_GE(registro(p)["tiempos"]["analizar"].como_real(), primera + segunda - 0.1);
}
