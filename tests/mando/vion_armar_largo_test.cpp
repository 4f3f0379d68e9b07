// What a build makes of footage as tripods and cards leave it, through real engine processes (`vion crear`,
// `analizar`, `armar`, `enviar`): a still take of ten minutes with nobody in it beside a one-second clip, and a card
// of clips of half a second.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/herramientas.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "mando/vion_motor.h"

namespace fs = std::filesystem;
namespace fx = vion::fixtures;
using vion::herramientas::Valor;
using vion::prueba::Motor;

namespace {

Valor leer(const fs::path& f) { return vion::herramientas::json_leer(vion::plataforma::leer_texto(f)); }

std::vector<Valor> de_tipo(const std::string& salida, const std::string& tipo) {
    std::vector<Valor> r;
    for (const Valor& e : vion::prueba::eventos_de(salida))
        if (e.obtener("tipo") == Valor(tipo)) r.push_back(e);
    return r;
}

// One frame of testsrc2 held for `segundos` at 5 fps, 160x90, with the grain of a sensor: a tripod's view of an
// empty stage, as the cut sees it (a picture that scores, and nothing that moves).
std::string quieta(const std::string& nombre, double segundos, const std::string& fecha) {
    return fx::hacer(nombre, {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                              "testsrc2=size=160x90:rate=5:duration=0.2", "-vf",
                              "loop=loop=-1:size=1:start=0,noise=alls=20:allf=t,format=yuv420p", "-t",
                              std::to_string(segundos), "-r", "5", "-c:v", "libx264", "-preset", "veryfast", "-crf",
                              "28", "-threads", "1", "-fflags", "+bitexact", "-metadata", "creation_time=" + fecha,
                              "{salida}"});
}

// A moving clip of `segundos` with a tone, 160x90.
std::string clip(const std::string& nombre, double segundos, const std::string& fecha) {
    const std::string t = std::to_string(segundos);
    return fx::hacer(nombre, {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                              "testsrc2=size=160x90:rate=10:duration=" + t, "-f", "lavfi", "-i",
                              "sine=frequency=440:duration=" + t, "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a",
                              "aac", "-shortest", "-threads", "1", "-fflags", "+bitexact", "-metadata",
                              "creation_time=" + fecha, "{salida}"});
}

void copiar(const std::string& de, const fs::path& a) {
    fs::create_directories(a.parent_path());
    fs::copy_file(de, a, fs::copy_options::overwrite_existing);
}

struct Armado {
    int codigo = 0;
    std::string salida, log;
};

// The build alone on an analysed project: its exit, events and the log it left (the earlier builds' logs removed
// first, so that the one read is its own).
Armado rearmar(const fs::path& p, const std::vector<std::string>& mas = {}) {
    for (const auto& e : fs::directory_iterator(p / "registros"))
        if (e.path().filename().string().ends_with("-armar.log")) fs::remove(e.path());
    std::vector<std::string> args = {"armar", "--proyecto", p.string(), "--interfaz", "en"};
    args.insert(args.end(), mas.begin(), mas.end());
    Motor m(args);
    Armado a;
    a.codigo = m.terminar();
    a.salida = m.leido;
    for (const auto& e : fs::directory_iterator(p / "registros"))
        if (e.path().filename().string().ends_with("-armar.log")) a.log = vion::plataforma::leer_texto(e.path());
    return a;
}

// crear and analizar (both must end well), then armar.
Armado armar(const fs::path& p, const std::vector<std::string>& camaras) {
    std::vector<std::string> c = {"crear", "--proyecto", p.string(), "--nombre", "Tarjeta", "--idioma", "en"};
    for (const auto& x : camaras) c.insert(c.end(), {"--camara", x});
    {
        Motor crear(c);
        EXPECT_EQ(crear.terminar(), 0) << crear.leido;
        Motor analizar({"analizar", "--proyecto", p.string()});
        EXPECT_EQ(analizar.terminar(), 0) << analizar.leido;
    }
    return rearmar(p);
}

}  // namespace

// A tripod left running ten minutes on an empty stage, and a camera's one-second clip: the take gives shots of the
// clip limit (5 s) and no more, not its ten minutes whole, under the factory "No limit" and under "25 s" alike (a
// still view is one settled run, which the cap on joined shots never cuts); a length the user set in seconds holds
// instead. The one-second clip is under the build's own "duration ≥ 2.0s" and gives none; the summary's length is
// the cut's, and a cut that ran far past its target would say so.
TEST(VionArmarLargo, UnaTomaQuietaDeDiezMinutosYUnClipDeUnSegundo) {
    const fs::path d = fx::carpeta_temporal("VionArmarLargo.TomaQuieta");
    const fs::path toma = d / "medios" / "A" / "C0001.MP4", corto = d / "medios" / "B" / "C0001.MP4";
    copiar(quieta("armar_quieta_600.mp4", 600, "2024-05-01T10:00:00Z"), toma);
    copiar(clip("armar_clip_1s.mp4", 1, "2024-05-01T10:05:00Z"), corto);
    const fs::path p = d / "proyecto";
    const Armado primero = armar(p, {"A=" + toma.parent_path().string(), "B=" + corto.parent_path().string()});
    ASSERT_EQ(primero.codigo, 0) << primero.salida;

    struct Caso {
        std::string cont;  // the Maximum length control; empty for the factory's, "No limit"
        double tope;       // the longest shot the take may give
    };
    for (const Caso& caso : {Caso{"", 5.0}, Caso{"0", 5.0}, Caso{"3", 60.0}}) {
        SCOPED_TRACE("cont=" + caso.cont);
        if (!caso.cont.empty()) {
            Motor ajustes({"ajustes", "--proyecto", p.string(), "--cont", caso.cont});
            ASSERT_EQ(ajustes.terminar(), 0) << ajustes.leido;
        }
        const Armado a = caso.cont.empty() ? primero : rearmar(p);
        ASSERT_EQ(a.codigo, 0) << a.salida;
        const Valor plan = leer(p / "edit_plan.json");
        const Valor& tl = plan["timeline"];
        ASSERT_GT(tl.tamano(), 0u) << a.log;
        double total = 0.0;
        std::string filas;  // the shots, briefly, for a failure's message
        for (const Valor& c : tl.elementos())
            filas += vion::herramientas::json_texto(c["start"]) + "-" + vion::herramientas::json_texto(c["end"]) + " ";
        for (const Valor& c : tl.elementos()) {
            const std::string fila = c["video_file"].como_texto() + " " + filas;
            EXPECT_EQ(c["video_file"], Valor(toma.string())) << fila;
            // To the frame (5 fps).
            EXPECT_LE(c["duration"].como_real(), caso.tope + 0.2 + 1e-6) << fila;
            total += c["duration"].como_real();
        }
        EXPECT_LE(total, 60.0 + 0.2) << filas;
        EXPECT_NEAR(plan["metadata"]["estimated_total_duration_seconds"].como_real(), total, 0.01);
        const auto res = de_tipo(a.salida, "resultado");
        ASSERT_EQ(res.size(), 1u) << a.salida;
        EXPECT_EQ(res[0]["planos"], Valor(static_cast<std::int64_t>(tl.tamano())));
        // Well under ten times the sections' target: nothing to warn of.
        for (const Valor& e : de_tipo(a.salida, "aviso")) EXPECT_NE(e["codigo"], Valor("corte_largo")) << a.salida;
        EXPECT_EQ(a.log.find("WARNING:"), std::string::npos) << a.log;
    }
}

// A card of clips of half a second: the build ends in an error that says why ("No clip is at least 2 s long"), in
// both languages, with nothing to import; the send then says the same, not to build again.
TEST(VionArmarLargo, UnaTarjetaDeClipsDeMedioSegundo) {
    const fs::path d = fx::carpeta_temporal("VionArmarLargo.Tarjeta");
    const fs::path tarjeta = d / "medios" / "A";
    for (int i = 1; i <= 6; ++i) {
        const std::string n = "C000" + std::to_string(i) + ".MP4";
        copiar(clip("armar_medio_" + std::to_string(i) + ".mp4", 0.5, "2024-05-01T10:00:0" + std::to_string(i) + "Z"),
               tarjeta / n);
    }
    const fs::path p = d / "proyecto";
    const Armado a = armar(p, {"A=" + tarjeta.string()});
    EXPECT_EQ(a.codigo, 1) << a.salida;
    const auto errores = de_tipo(a.salida, "error");
    ASSERT_EQ(errores.size(), 1u) << a.salida;
    EXPECT_EQ(errores[0]["codigo"], Valor("clips_cortos"));
    EXPECT_EQ(errores[0]["mensaje"]["en"], Valor("No clip is at least 2 s long: the edit has no shots."));
    EXPECT_EQ(errores[0]["mensaje"]["es"], Valor("Ningún clip dura al menos 2 s: el corte quedó sin planos."));
    EXPECT_EQ(errores[0]["accion"]["en"], Valor("Add longer clips and build again."));
    EXPECT_TRUE(de_tipo(a.salida, "resultado").empty()) << a.salida;
    EXPECT_EQ(de_tipo(a.salida, "fin").back()["estado"], Valor("error"));
    EXPECT_FALSE(fs::exists(p / "timeline.xml"));
    EXPECT_EQ(leer(p / "proyecto.json")["trabajo"]["error"]["codigo"], Valor("clips_cortos"));
    // The log closes with why, not with how to import a timeline that is not there.
    EXPECT_EQ(a.log.find("PREMIERE: abre panel"), std::string::npos) << a.log;
    EXPECT_EQ(a.log.find("Import en Premiere"), std::string::npos) << a.log;
    EXPECT_NE(a.log.find("SIN CORTE: ningún clip dura al menos 2 s"), std::string::npos) << a.log;
    // The workbench still shows what the build left out.
    EXPECT_EQ(leer(p / "mesa.json")["archivos"].tamano(), 6u);

    Motor enviar({"enviar", "--proyecto", p.string(), "--espera", "0"});
    EXPECT_EQ(enviar.terminar(), 1) << enviar.leido;
    const auto negado = de_tipo(enviar.leido, "error");
    ASSERT_EQ(negado.size(), 1u) << enviar.leido;
    EXPECT_EQ(negado[0]["codigo"], Valor("clips_cortos")) << enviar.leido;
    EXPECT_EQ(negado[0]["mensaje"]["en"], Valor("No clip is at least 2 s long: the edit has no shots."));
}

// A clip marked by hand as a speech enters whole under a section the build's sections do not list: their lengths stay
// the builder's figures, none of them emptied for shots it still counts.
TEST(VionArmarLargo, UnDiscursoMarcadoNoVaciaLasSecciones) {
    const fs::path d = fx::carpeta_temporal("VionArmarLargo.Marcado");
    const fs::path a = d / "medios" / "A" / "A001.MP4";
    copiar(clip("armar_marcado_20.mp4", 20, "2024-05-01T10:00:10Z"), a);
    const fs::path p = d / "proyecto";
    ASSERT_EQ(armar(p, {"A=" + a.parent_path().string()}).codigo, 0);
    {
        Motor marcar({"decidir-discursos", "--proyecto", p.string(), "--marcar", a.string()});
        ASSERT_EQ(marcar.terminar(), 0) << marcar.leido;
        Motor otra({"armar", "--proyecto", p.string(), "--rapido"});
        ASSERT_EQ(otra.terminar(), 0) << otra.leido;
    }
    const Valor plan = leer(p / "edit_plan.json");
    bool entero = false;
    for (const Valor& c : plan["timeline"].elementos())
        entero = entero || (c["video_file"] == Valor(a.string()) && c["duration"].como_real() > 19.9);
    ASSERT_TRUE(entero) << vion::herramientas::json_texto(plan["timeline"]);
    for (const Valor& s : plan["sections"].elementos())
        if (s["clip_count"].como_real() > 0) {
            EXPECT_GT(s["estimated_duration"].como_real(), 0.0) << vion::herramientas::json_texto(s);
        }
}
