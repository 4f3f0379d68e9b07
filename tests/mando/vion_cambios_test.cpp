// Footage that is not what the analysis read, and an analysis cut short, through real engine processes: a clip
// replaced under its name after the analysis is named and read again before a cut uses it; during a run, a clip
// still being copied when it was read stays as it was read and the next analysis reads it again, and one that
// leaves its folder is left out with a notice while the other clips' work stands; an analysis killed before its
// speech stage is not done, the build refuses it, and the next analysis completes it without reading the clips
// again. The runs that change the footage mid-way stop at a known point (build/tests/vion_pausa).
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/herramientas.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "vion_motor.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;
using vion::prueba::Motor;
using vion::prueba::correr;
using vion::prueba::evento;

namespace {

const std::string PAUSA = VION_BUILD_DIR "/tests/vion_pausa";

Valor leer(const fs::path& f) { return vion::herramientas::json_leer(vion::plataforma::leer_texto(f)); }

Valor estado(const fs::path& p) {
    const auto es = vion::prueba::eventos_de(correr({"estado", "--proyecto", p.string()}));
    const Valor* r = evento(es, "resultado");
    return r ? *r : Valor::mapa();
}

// A clip of `segundos` of `fuente` with a tone, its index first when `delante`.
std::string clip(const std::string& nombre, const std::string& fuente, int segundos, bool delante = false) {
    const std::string t = std::to_string(segundos);
    std::vector<std::string> a = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-t", t, "-i",
                                  fuente + "=size=320x240:rate=25", "-f", "lavfi", "-t", t, "-i", "sine=f=330",
                                  "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-threads", "1", "-c:a", "aac",
                                  "-shortest"};
    if (delante) a.insert(a.end(), {"-movflags", "+faststart"});
    a.push_back("{salida}");
    return vion::fixtures::hacer(nombre, a);
}

std::string bytes(const std::string& f) {
    std::ifstream in(f, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The run log of the project's latest `comando`, where the analyzer says what it read again.
std::string registro(const fs::path& p, const std::string& comando) {
    fs::path ultimo;
    for (const auto& e : fs::directory_iterator(p / "registros")) {
        const std::string n = e.path().filename().string();
        if (n.size() > comando.size() + 5 && n.ends_with("-" + comando + ".log") && e.path() > ultimo) ultimo = e.path();
    }
    return ultimo.empty() ? std::string() : bytes(ultimo.string());
}

bool esperar_archivo(const fs::path& f, int segundos) {
    const auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(segundos);
    while (!fs::exists(f)) {
        if (std::chrono::steady_clock::now() > hasta) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace

TEST(VionCambios, ClipReemplazadoDespuesDelAnalisis) {
    const fs::path base = vion::fixtures::carpeta_temporal("vion_cambios.Reemplazado");
    vion::fixtures::Entorno datos("XDG_DATA_HOME", (base / "datos").c_str());
    const fs::path cam = base / "cam";
    fs::create_directories(cam);
    const std::string c1 = (cam / "C0001.MP4").string(), c2 = (cam / "C0002.MP4").string();
    fs::copy_file(clip("cambios_10s.mp4", "testsrc2", 10), c1);
    fs::copy_file(clip("cambios_8s.mp4", "smptebars", 8), c2);
    const fs::path p = base / "P";
    correr({"crear", "--proyecto", p.string(), "--nombre", "P", "--camara", "A=" + cam.string(), "--idioma", "en"});
    correr({"analizar", "--proyecto", p.string()});
    ASSERT_EQ(estado(p)["analisis"], Valor("listo"));
    correr({"armar", "--proyecto", p.string()});

    // A second card copied over the first: another, shorter clip under the same name, keeping its file time.
    const auto hora = fs::last_write_time(c1);
    fs::copy_file(clip("cambios_5s.mp4", "mandelbrot", 5), c1, fs::copy_options::overwrite_existing);
    fs::last_write_time(c1, hora);
    const Valor e = estado(p);
    EXPECT_EQ(e["analisis"], Valor("parcial"));
    EXPECT_EQ(e["cambiados"], Valor::lista({Valor(c1)}));

    // No cut, rescue or pin stands on the old analysis, and the cut built on it is not sent: each names the clip.
    vion::fixtures::Entorno buzon("VION_CONECTOR_DIR", (base / "buzon").c_str());
    for (const std::vector<std::string>& orden :
         {std::vector<std::string>{"armar", "--proyecto", p.string()},
          std::vector<std::string>{"enviar", "--proyecto", p.string(), "--espera", "0"},
          std::vector<std::string>{"rescatar", "--proyecto", p.string(), "--video", c1, "--inicio", "6", "--fin", "7.5"},
          std::vector<std::string>{"fijar", "--proyecto", p.string(), "--cambios",
                                   R"([{"video_file": ")" + c1 + R"(", "start": 6, "end": 7.5, "estado": "dentro"}])"}}) {
        const auto es = vion::prueba::eventos_de(correr(orden, 1));
        const Valor* err = evento(es, "error", "medios_cambiados");
        ASSERT_TRUE(err) << orden[0];
        EXPECT_EQ((*err)["mensaje"]["en"],
                  Valor("“C0001.MP4” changed on the disk after the analysis (it was replaced, or was still being "
                        "copied): the edit can't use it as it was analyzed."));
    }
    EXPECT_FALSE(fs::exists(p / "rescates.json"));
    EXPECT_FALSE(fs::exists(base / "buzon"));

    // The next analysis reads that clip alone again; the cut then keeps within its five seconds.
    correr({"analizar", "--proyecto", p.string()});
    EXPECT_NE(registro(p, "analizar").find("1 video(s) already analyzed — skipping. 1 new/changed."), std::string::npos);
    EXPECT_EQ(estado(p)["analisis"], Valor("listo"));
    EXPECT_NEAR(leer(p / "footage_analysis.json")[c1]["metadata"]["duration_seconds"].como_real(), 5.0, 0.05);
    correr({"armar", "--proyecto", p.string()});
    int items = 0;
    const Valor plan = leer(p / "edit_plan.json");
    for (const Valor& x : plan["timeline"].elementos())
        if (x.obtener("video_file") == Valor(c1)) {
            ++items;
            EXPECT_LE(x["end"].como_real(), 5.0 + 1e-6);
        }
    EXPECT_GT(items, 0);
}

TEST(VionCambios, ClipQueSeCopiaOSeVaDuranteElAnalisis) {
    const fs::path base = vion::fixtures::carpeta_temporal("vion_cambios.DuranteElAnalisis");
    vion::fixtures::Entorno datos("XDG_DATA_HOME", (base / "datos").c_str());
    const fs::path cam = base / "cam";
    fs::create_directories(cam);
    const std::string c1 = (cam / "C0001.MP4").string(), c2 = (cam / "C0002.MP4").string(),
                      c3 = (cam / "C0003.MP4").string();
    fs::copy_file(clip("cambios_4s.mp4", "testsrc2", 4), c1);
    fs::copy_file(clip("cambios_4s_b.mp4", "smptebars", 4), c3);
    // C0002 is still being copied from the card: half of its bytes are there when the analysis reads it.
    const std::string entero = bytes(clip("cambios_8s_delante.mp4", "testsrc2", 8, true));
    std::ofstream(c2, std::ios::binary) << entero.substr(0, entero.size() / 2);
    const fs::path p = base / "P";
    correr({"crear", "--proyecto", p.string(), "--nombre", "P", "--camara", "A=" + cam.string(), "--idioma", "en"});

    // The run stops once every clip is read: the copy of C0002 ends, and C0003 is renamed.
    vion::fixtures::Entorno pausa("VION_PRUEBA_PAUSA", "deteccion");
    vion::fixtures::Entorno llego("VION_PRUEBA_LLEGO", (base / "llego").c_str());
    vion::fixtures::Entorno sigue("VION_PRUEBA_SIGUE", (base / "sigue").c_str());
    Motor m({"analizar", "--proyecto", p.string()}, PAUSA);
    ASSERT_TRUE(esperar_archivo(base / "llego", 120)) << m.leido;
    std::ofstream(c2, std::ios::binary | std::ios::app) << entero.substr(entero.size() / 2);
    fs::rename(c3, cam / "RENAMED.MP4");
    std::ofstream(base / "sigue") << "1";
    ASSERT_EQ(m.terminar(), 0) << m.leido;
    const auto es = vion::prueba::eventos_de(m.leido);
    EXPECT_EQ(es.back()["estado"], Valor("ok"));
    const Valor* ido = evento(es, "aviso", "archivo_desaparecido");
    ASSERT_TRUE(ido);
    EXPECT_EQ((*ido)["archivo"], Valor("C0003.MP4"));
    EXPECT_TRUE(evento(es, "aviso", "archivo_incompleto"));

    // The other clips' work stands; C0002 is what was read of it, and is no longer taken for its file.
    const Valor fa = leer(p / "footage_analysis.json");
    EXPECT_TRUE(fa.contiene(c1));
    EXPECT_FALSE(fa.contiene(c3));
    EXPECT_NEAR(fa[c2]["metadata"]["duration_seconds"].como_real(), 4.0, 0.5);
    const Valor e = estado(p);
    EXPECT_EQ(e["analisis"], Valor("parcial"));
    EXPECT_EQ(e["cambiados"], Valor::lista({Valor(c2)}));
    // The workbench's review list says it, where a new analysis is offered.
    bool en_la_mesa = false;
    const Valor mesa = leer(p / "mesa.json");
    for (const Valor& r : mesa["revisar"].elementos())
        en_la_mesa = en_la_mesa || (r["c"] == Valor("video_cambiado") && r["n"] == Valor("C0002.MP4"));
    EXPECT_TRUE(en_la_mesa) << vion::herramientas::json_texto(mesa["revisar"]);
    EXPECT_TRUE(evento(vion::prueba::eventos_de(correr({"armar", "--proyecto", p.string()}, 1)), "error",
                       "medios_cambiados"));

    // The next analysis reads C0002 whole and takes the renamed clip in.
    correr({"analizar", "--proyecto", p.string()});
    const Valor despues = leer(p / "footage_analysis.json");
    EXPECT_NEAR(despues[c2]["metadata"]["duration_seconds"].como_real(), 8.0, 0.05);
    EXPECT_FALSE(despues[c2]["metadata"].obtener("incompleto").verdad());
    EXPECT_TRUE(despues.contiene((cam / "RENAMED.MP4").string()));
    EXPECT_EQ(estado(p)["analisis"], Valor("listo"));
}

TEST(VionCambios, AnalisisMatadoAntesDeLosDiscursos) {
    const fs::path base = vion::fixtures::carpeta_temporal("vion_cambios.Matado");
    vion::fixtures::Entorno datos("XDG_DATA_HOME", (base / "datos").c_str());
    // Each camera films its own picture of the speech (one file in two folders would be a copied card).
    for (const char* c : {"A", "B"}) {
        const std::string imagen = std::string(c) == "A" ? "testsrc2" : "testsrc";
        const std::string habla = vion::fixtures::hacer(
            std::string("cambios_habla") + (std::string(c) == "A" ? "" : "_b") + ".mp4",
            {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", imagen + "=size=320x240:rate=25:d=8", "-i",
             "{fixture:habla_en.wav}", "-c:v", "libx264", "-preset", "ultrafast", "-threads", "1", "-c:a", "aac", "-ar",
             "48000", "-shortest", "{salida}"});
        fs::create_directories(base / c);
        fs::copy_file(habla, base / c / "C0001.MP4");
    }
    const fs::path p = base / "P";
    correr({"crear", "--proyecto", p.string(), "--nombre", "P", "--camara", "A=" + (base / "A").string(), "--camara",
            "B=" + (base / "B").string(), "--idioma", "en"});

    // Killed once every clip has its entry and the clocks are set, before the transcription and the speeches.
    vion::fixtures::Entorno pausa("VION_PRUEBA_PAUSA", "transcripcion");
    vion::fixtures::Entorno llego("VION_PRUEBA_LLEGO", (base / "llego").c_str());
    vion::fixtures::Entorno sigue("VION_PRUEBA_SIGUE", (base / "nunca").c_str());
    {
        Motor m({"analizar", "--proyecto", p.string()}, PAUSA, true);
        ASSERT_TRUE(esperar_archivo(base / "llego", 120)) << m.leido;
        ::killpg(m.pid, SIGKILL);
        EXPECT_EQ(m.terminar(), -SIGKILL);
    }
    ASSERT_EQ(leer(p / "footage_analysis.json").tamano(), 2u);
    EXPECT_FALSE(fs::exists(p / "transcripts.json"));
    const Valor e = estado(p);
    EXPECT_EQ(e["analisis"], Valor("parcial"));
    EXPECT_EQ(e["trabajo"]["estado"], Valor("interrumpido"));
    EXPECT_EQ(e["etapas_faltantes"], Valor::lista({Valor("transcripcion"), Valor("personas"), Valor("discursos")}));

    // The build refuses it and leaves no cut; the trust report has none to show as reviewed.
    const auto armado = vion::prueba::eventos_de(correr({"armar", "--proyecto", p.string()}, 1));
    const Valor* err = evento(armado, "error", "analisis_incompleto");
    ASSERT_TRUE(err);
    EXPECT_EQ((*err)["etapas"], e["etapas_faltantes"]);
    EXPECT_FALSE(fs::exists(p / "timeline.xml"));

    // The next analysis completes it from where it stopped: the clips are not read again.
    correr({"analizar", "--proyecto", p.string()});
    EXPECT_NE(registro(p, "analizar").find("2 video(s) already analyzed — skipping. 0 new/changed."), std::string::npos);
    const Valor listo = estado(p);
    EXPECT_EQ(listo["analisis"], Valor("listo"));
    EXPECT_FALSE(listo.contiene("etapas_faltantes"));
    EXPECT_TRUE(fs::exists(p / "transcripts.json"));
    EXPECT_TRUE(fs::exists(p / "speech_candidates.json"));
    correr({"armar", "--proyecto", p.string()});
    ASSERT_TRUE(fs::exists(p / "timeline.xml"));

    // Killed again at the same point with a cut on disk: the trust report says first that the analysis did not
    // finish, and the refused build leaves that cut as it was.
    fs::remove(base / "llego");
    {
        Motor m({"analizar", "--proyecto", p.string()}, PAUSA, true);
        ASSERT_TRUE(esperar_archivo(base / "llego", 120)) << m.leido;
        ::killpg(m.pid, SIGKILL);
        m.terminar();
    }
    const std::string corte = bytes((p / "timeline.xml").string());
    const auto cf = vion::prueba::eventos_de(correr({"confianza", "--proyecto", p.string()}));
    const Valor* informe = evento(cf, "resultado");
    ASSERT_TRUE(informe);
    EXPECT_EQ((*informe)["titular"][0]["estado"], Valor("atento"));
    EXPECT_NE((*informe)["titular"][0]["texto"]["en"].texto_o("").find("The analysis didn't finish"), std::string::npos)
        << vion::herramientas::json_texto((*informe)["titular"]);
    EXPECT_TRUE(evento(vion::prueba::eventos_de(correr({"armar", "--proyecto", p.string()}, 1)), "error",
                       "analisis_incompleto"));
    EXPECT_EQ(bytes((p / "timeline.xml").string()), corte);
}
