// The analysis bar as a user watches it: a long clip beside a one-second one moves the bar as its footage is read,
// and an analysis paused and resumed goes on from where it stood, its time the sum of both runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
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
        // ...and is never behind the seconds read of the stage's whole footage, the one-second clip a second of
        // it. The view shows the read late, by as much as the machine is busy, so how far the bar runs ahead of
        // the view is no measure.
        const double hecho = (l.global - base) / rango;
        EXPECT_GE(hecho, (l.leido - LARGO_S * 0.05) / (LARGO_S + 1.0) - 1e-3)
            << "at " << l.leido << " s read the bar stood at " << l.global;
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

    // The time left is the run's time so far times the work left over the work done, as the bar has them: for each
    // second gone, (1 - bar) / (bar - first figure) seconds left. The same ratio taken from the footage read is what
    // the work done implies at the pace the machine has had, whatever that pace was (a busy machine slows both
    // alike): the bar's may not exceed it by more than a sane margin. A bar that stood while the read went on made
    // the time left grow sixteenfold. The view shows the read late, which only raises the read's ratio. No clock of
    // this test comes into it, and it holds before the engine gives a figure (after 20 s) as after.
    const double g0 = lineas.front().global;
    for (const auto& l : escenas) {
        if (l.leido < LARGO_S * 0.2 || l.global <= g0 || l.global >= 1.0) continue;
        const double hecho = base + rango * std::min(1.0, l.leido / (LARGO_S + 1.0));
        const double por_la_barra = (1.0 - l.global) / (l.global - g0), por_lo_leido = (1.0 - hecho) / (hecho - g0);
        // The margin: the bar may stand up to 5 % of the footage behind the read.
        EXPECT_LE(por_la_barra, 1.5 * por_lo_leido)
            << "at " << l.leido << " s read the bar gave " << por_la_barra << " s left for each second gone, the work "
            << "done " << por_lo_leido;
    }
    // Where the engine gives the time left, it is that of the bar at the run's own time so far ([0.85, 1.25] times
    // it, in whole seconds, the bar to 4 decimals): the time so far it implies never goes back, so the figure rises
    // only as the run's pace slows, never by the bar's doing.
    double antes_s = 0.0, holgura_antes = 0.0;
    for (const auto& l : lineas) {
        if (!l.restante.es_lista() || l.global <= g0 + 0.01 || l.global >= 0.99) continue;
        const double por_la_barra = (1.0 - l.global) / (l.global - g0);
        const double hasta_ahora = l.restante[1].como_real() / 1.25 / por_la_barra;
        const double holgura = 0.5 / 1.25 / por_la_barra + hasta_ahora * 0.01;
        EXPECT_GE(hasta_ahora + holgura, antes_s - holgura_antes)
            << "at " << l.global << " the time left " << l.restante[1].como_real() << " s said the run had gone "
            << hasta_ahora << " s, " << antes_s << " s before";
        if (hasta_ahora > antes_s) antes_s = hasta_ahora, holgura_antes = holgura;
    }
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

namespace {

// A clip with a tone under it, so that its sound is listened to for reactions.
std::string clip_con_sonido(const std::string& nombre, int segundos) {
    const std::string d = std::to_string(segundos);
    return vion::fixtures::hacer(
        nombre, {"ffmpeg", "-v", "error", "-y", "-threads", "1", "-f", "lavfi", "-i",
                 "testsrc2=size=160x90:rate=25:duration=" + d, "-f", "lavfi", "-i", "sine=frequency=440:duration=" + d,
                 "-c:v", "libx264", "-preset", "veryfast", "-threads", "1", "-bitexact", "-pix_fmt", "yuv420p",
                 "-c:a", "aac", "-shortest", "{salida}"});
}

// Each stage's progress lines as shares of the stage (by the weights announced before it) with their counts and
// the clip each one names.
struct Parte {
    double parte;
    std::int64_t hecho;
    std::int64_t total;
    std::string detalle;
};
std::map<std::string, std::vector<Parte>> partes_por_etapa(const std::vector<Valor>& evs) {
    std::map<std::string, std::vector<Parte>> r;
    std::map<std::string, std::pair<double, double>> rango;  // stage -> (base, width)
    Valor lista;
    double antes = -1.0;
    for (const auto& e : evs) {
        if (es(e, "etapas")) lista = e["lista"];
        if (es(e, "etapa") && lista.es_lista()) {
            double total = 0.0, base = 0.0, peso = 0.0;
            bool visto = false;
            for (const auto& x : lista.elementos()) {
                total += x["peso"].como_real();
                if (x["id"] == e["id"]) {
                    visto = true;
                    peso = x["peso"].como_real();
                } else if (!visto) {
                    base += x["peso"].como_real();
                }
            }
            if (total > 0.0) rango[e["id"].como_texto()] = {base / total, peso / total};
        }
        if (!es(e, "progreso")) continue;
        const double g = e["global"].como_real();
        EXPECT_GE(g, antes) << "the bar went back to " << g;
        antes = g;
        const std::string etapa = e["etapa"].como_texto();
        const auto it = rango.find(etapa);
        if (it == rango.end() || it->second.second <= 0.0) continue;
        r[etapa].push_back({(g - it->second.first) / it->second.second, e["hecho"].como_entero(),
                            e["total"].como_entero(), e.obtener("detalle").texto_o("")});
    }
    return r;
}

}  // namespace

// The stages that go clip by clip count each clip by the footage it holds, as it ends: the reactions heard from a
// minute's sound and two clips of 3 s, the candidates chosen from their scenes and the shots trimmed from them,
// neither a third of the stage for a clip of 3 s nor standing still while the minute is worked through.
TEST(VionAvance, LasEtapasPorClipCuentanCadaUnoPorSuLargo) {
    const fs::path d = vion::fixtures::carpeta_temporal("VionAvance.etapas");
    fs::create_directories(d / "A");
    fs::create_directories(d / "B");
    fs::copy_file(clip_con_sonido("avance_minuto_sonido.mp4", 60), d / "A" / "largo.mp4");
    fs::copy_file(clip_con_sonido("avance_tres_sonido.mp4", 3), d / "B" / "c1.mp4");
    fs::copy_file(clip_con_sonido("avance_tres_sonido.mp4", 3), d / "B" / "c2.mp4");
    const fs::path p = d / "proyecto";
    {
        Motor m({"crear", "--proyecto", p.string(), "--nombre", "Etapas", "--camara", "A=" + (d / "A").string(),
                 "--camara", "B=" + (d / "B").string()});
        ASSERT_EQ(m.terminar(), 0) << m.leido;
    }
    Motor an({"analizar", "--proyecto", p.string()});
    ASSERT_EQ(an.terminar(), 0) << an.leido;
    Motor ar({"armar", "--proyecto", p.string()});
    ASSERT_EQ(ar.terminar(), 0) << ar.leido;
    const auto analisis = partes_por_etapa(eventos_de(an.leido));
    const auto armado = partes_por_etapa(eventos_de(ar.leido));

    // The share of the stage each count of clips may stand at: a 3 s clip is 3 s of the 66 s, the minute 60 of them.
    const auto por_largo = [](const std::vector<Parte>& ls, const char* etapa) {
        ASSERT_FALSE(ls.empty()) << etapa << " reported no progress";
        EXPECT_NEAR(ls.back().parte, 1.0, 1e-3) << etapa;
        for (const auto& l : ls) {
            ASSERT_EQ(l.total, 3) << etapa;
            if (l.hecho == 3) continue;
            const double corto = 3.0 / 66.0, largo = 60.0 / 66.0;
            std::vector<double> puede = l.hecho == 1 ? std::vector<double>{corto, largo}
                                                     : std::vector<double>{2 * corto, largo + corto};
            const double cerca = std::min(std::abs(l.parte - puede[0]), std::abs(l.parte - puede[1]));
            EXPECT_LT(cerca, 0.01) << etapa << ": " << l.hecho << " of 3 clips (the last " << l.detalle
                                   << ") stood at " << l.parte << " of the stage";
        }
    };
    ASSERT_TRUE(analisis.count("audio")) << an.leido;
    por_largo(analisis.at("audio"), "audio");
    ASSERT_TRUE(armado.count("candidatos")) << ar.leido;
    por_largo(armado.at("candidatos"), "candidatos");

    // The shots trimmed count by the footage of their segments, which the build chooses: a clip of 3 s ended
    // first fills less than a third of the stage, the minute's take more (by clips it would be a third exactly;
    // how much less depends on how much of the minute the build keeps, so the margin is small).
    ASSERT_TRUE(armado.count("recorte")) << ar.leido;
    const auto& recorte = armado.at("recorte");
    EXPECT_NEAR(recorte.back().parte, 1.0, 1e-3);
    const Parte& primero = recorte.front();
    ASSERT_EQ(primero.total, 3);
    if (primero.hecho == 1) {
        if (primero.detalle == "largo.mp4")
            EXPECT_GT(primero.parte, 1.0 / 3.0 + 0.02) << "the minute's take filled " << primero.parte;
        else
            EXPECT_LT(primero.parte, 1.0 / 3.0 - 0.02) << primero.detalle << " filled " << primero.parte;
    }
}

// A take of over three minutes with no voice beside a short toast: the read measures the take's voice as it reads
// it, and the stages that hear the voice (the transcription, the speech search) shrink to what hearing it costs,
// before the read ends, instead of holding the share that minutes of talk would have. The bar never goes back.
TEST(VionAvance, UnaTomaSinVozAchicaLasEtapasQueOyen) {
    const fs::path d = vion::fixtures::carpeta_temporal("VionAvance.sin_voz");
    fs::create_directories(d / "A");
    fs::create_directories(d / "B");
    const std::string callada = vion::fixtures::hacer(
        "avance_sin_voz_200s.mp4",
        {"ffmpeg", "-v", "error", "-y", "-threads", "1", "-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10:duration=200",
         "-f", "lavfi", "-i", "anoisesrc=color=brown:amplitude=0.002:duration=200:seed=7", "-c:v", "libx264", "-preset",
         "veryfast", "-threads", "1", "-bitexact", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", "{salida}"});
    const std::string brindis = vion::fixtures::hacer(
        "avance_brindis.mp4",
        {"ffmpeg", "-v", "error", "-y", "-threads", "1", "-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10:duration=6",
         "-i", "{fixture:habla_en.wav}", "-c:v", "libx264", "-preset", "veryfast", "-threads", "1", "-bitexact",
         "-pix_fmt", "yuv420p", "-c:a", "aac", "-t", "6", "{salida}"});
    fs::copy_file(callada, d / "A" / "toma.mp4");
    fs::copy_file(brindis, d / "B" / "brindis.mp4");
    const fs::path p = d / "proyecto";
    {
        Motor m({"crear", "--proyecto", p.string(), "--nombre", "Sin voz", "--camara", "A=" + (d / "A").string(),
                 "--camara", "B=" + (d / "B").string()});
        ASSERT_EQ(m.terminar(), 0) << m.leido;
    }
    Motor m({"analizar", "--proyecto", p.string()});
    ASSERT_EQ(m.terminar(), 0) << m.leido;
    const auto evs = eventos_de(m.leido);

    // The shares of each announcement, and the stage under way when it came ("" before the first).
    struct Reparto {
        std::map<std::string, double> peso;
        double desde_oir = 0.0;  // the shares of the transcription and the stages after it
        std::string durante;
    };
    std::vector<Reparto> repartos;
    std::string etapa;
    double antes = 0.0, al_oir = -1.0;
    for (const auto& e : evs) {
        if (es(e, "etapa")) {
            etapa = e["id"].como_texto();
            if (etapa == "transcripcion" && al_oir < 0.0) al_oir = antes;
        }
        if (es(e, "etapas") && e["comando"] == Valor("analizar")) {
            Reparto r{{}, 0.0, etapa};
            for (const auto& x : e["lista"].elementos()) {
                r.peso[x["id"].como_texto()] = x["peso"].como_real();
                if (x["id"] == Valor("transcripcion") || r.desde_oir > 0.0) r.desde_oir += x["peso"].como_real();
            }
            repartos.push_back(r);
        }
        if (es(e, "progreso")) {
            EXPECT_GE(e["global"].como_real(), antes) << "the bar went back";
            antes = e["global"].como_real();
        }
    }
    // The estimate the run started with is the last announcement before its first stage.
    const auto empieza = std::find_if(repartos.begin(), repartos.end(), [](const Reparto& r) { return !r.durante.empty(); });
    ASSERT_NE(empieza, repartos.begin());
    ASSERT_NE(empieza, repartos.end()) << "the shares were never found again: " << m.leido;
    const Reparto& primero = *std::prev(empieza);
    const Reparto& ultimo = repartos.back();
    EXPECT_EQ(ultimo.durante, "escenas") << "the shares were found again after the read";
    // Against the read: 200 s without voice cost the hearing stages a twentieth of what 200 s of an event with its
    // speeches do, the 6 s toast as before: (6 + 200 / 20) / 206 of the first estimate (the shares in 4 decimals).
    for (const char* id : {"transcripcion", "discursos"}) {
        const auto por_leer = [id](const Reparto& r) { return r.peso.at(id) / r.peso.at("escenas"); };
        EXPECT_NEAR(por_leer(ultimo) / por_leer(primero), 16.0 / 206.0, 0.01) << id;
    }
    EXPECT_LT(ultimo.desde_oir, primero.desde_oir / 2.0);
    // When the hearing starts, the bar has left it and what follows their small part.
    ASSERT_GE(al_oir, 0.0);
    EXPECT_GE(al_oir, 1.0 - ultimo.desde_oir - 0.02) << "the hearing started with the bar at " << al_oir;
}
