// The speech candidates and the `discursos` command: which candidates wait for the user's answer, the answer of
// every candidate with its decision, and the search run only when the project has no candidates file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/herramientas.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "mando/mando/interno.h"
#include "vion_motor.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;

namespace {

void escribir(const fs::path& p, const std::string& texto) { std::ofstream(p) << texto; }

using vion::prueba::eventos_de;

std::optional<Valor> evento(const std::vector<Valor>& evs, const std::string& tipo) {
    for (const auto& e : evs)
        if (e.obtener("tipo") == Valor(tipo)) return e;
    return std::nullopt;
}

const char* TRES = R"({"version": 1, "candidates": [
  {"video_file": "/m/a.mp4", "strong": true, "decision": "vieja"},
  {"video_file": "/m/b.mp4", "grupo": "g1", "mic": "verde"},
  {"video_file": "/m/c.mp4"}]})";

}  // namespace

// Pending means no answer stored under the file, whatever the answer; a missing candidates file is no search yet,
// which differs from an empty list.
TEST(Discursos, CandidatosYPendientes) {
    struct Caso {
        const char* nombre;
        std::optional<std::string> candidatos, respuestas;
        std::optional<std::vector<std::string>> todos;  // video files of _candidatos; none: absent
        std::vector<std::string> pendientes;
    };
    const std::vector<Caso> casos = {
        {"sin archivo", std::nullopt, R"({"files": {"/m/a.mp4": true}})", std::nullopt, {}},
        {"lista vacía", R"({"version": 1, "candidates": []})", std::nullopt, std::vector<std::string>{}, {}},
        {"sin campo", R"({"version": 1})", std::nullopt, std::vector<std::string>{}, {}},
        {"sin respuestas", TRES, std::nullopt, std::vector<std::string>{"/m/a.mp4", "/m/b.mp4", "/m/c.mp4"},
         {"/m/a.mp4", "/m/b.mp4", "/m/c.mp4"}},
        {"respuestas sin files", TRES, R"({"version": 1})",
         std::vector<std::string>{"/m/a.mp4", "/m/b.mp4", "/m/c.mp4"}, {"/m/a.mp4", "/m/b.mp4", "/m/c.mp4"}},
        // A "no" is an answer too, any stored value counts, and an answer for a file no longer a candidate is
        // ignored.
        {"respondidos", TRES, R"({"files": {"/m/b.mp4": false, "/m/c.mp4": null, "/m/z.mp4": true}})",
         std::vector<std::string>{"/m/a.mp4", "/m/b.mp4", "/m/c.mp4"}, {"/m/a.mp4"}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const fs::path d = vion::fixtures::carpeta_temporal(std::string("Discursos.CandidatosYPendientes.") + c.nombre);
        if (c.candidatos) escribir(d / "speech_candidates.json", *c.candidatos);
        if (c.respuestas) escribir(d / "speech_overrides.json", *c.respuestas);
        const auto todos = vion::mando::_candidatos(d.string());
        ASSERT_EQ(todos.has_value(), c.todos.has_value());
        if (todos) {
            std::vector<std::string> vf;
            for (const Valor& x : todos->elementos()) vf.push_back(x["video_file"].como_texto());
            EXPECT_EQ(vf, *c.todos);
        }
        std::vector<std::string> pendientes;
        const Valor lista = vion::mando::_pendientes(d.string());
        for (const Valor& x : lista.elementos())
            pendientes.push_back(x["video_file"].como_texto());
        EXPECT_EQ(pendientes, c.pendientes);
    }
    // Damaged answers are not taken for none: the catalogued failure.
    const fs::path d = vion::fixtures::carpeta_temporal("Discursos.CandidatosYPendientes.ilegible");
    escribir(d / "speech_candidates.json", TRES);
    escribir(d / "speech_overrides.json", "{\"files\": ");
    try {
        vion::mando::_pendientes(d.string());
        ADD_FAILURE();
    } catch (const vion::eventos::ErrorMotor& e) {
        EXPECT_EQ(e.codigo, "discursos_ilegibles");
    }
}

// With a candidates file the command answers at once, from the file and the answers; the project here has no
// analysis, so a search would have failed.
TEST(Discursos, RespondeCadaCandidatoSinBuscar) {
    struct Caso {
        const char* nombre;
        std::string candidatos;
        std::optional<std::string> respuestas;
        Valor esperado;  // the answer's `candidatos`; null: the command fails
    };
    const Valor defectos_a = Valor::mapa({{"grupo", "/m/a.mp4"}, {"mic", "gris"}, {"evidencia", Valor::lista()},
                                          {"video_file", "/m/a.mp4"}, {"strong", true}});
    auto con = [](Valor c, const Valor& decision) {
        c = c.copia();
        c.poner("decision", decision);
        return c;
    };
    const Valor b = Valor::mapa({{"grupo", "g1"}, {"mic", "verde"}, {"evidencia", Valor::lista()},
                                 {"video_file", "/m/b.mp4"}});
    const Valor c3 = Valor::mapa({{"grupo", "/m/c.mp4"}, {"mic", "gris"}, {"evidencia", Valor::lista()},
                                  {"video_file", "/m/c.mp4"}});
    const std::vector<Caso> casos = {
        {"respondidos", TRES, R"({"files": {"/m/a.mp4": true, "/m/b.mp4": false, "/m/z.mp4": true}})",
         Valor::lista({con(defectos_a, true), con(b, false), con(c3, Valor())})},
        {"sin respuestas", TRES, std::nullopt,
         Valor::lista({con(defectos_a, Valor()), con(b, Valor()), con(c3, Valor())})},
        {"lista vacía", R"({"version": 1, "candidates": []})", R"({"files": {"/m/a.mp4": true}})", Valor::lista()},
        // Damaged candidates read as none: the search runs, and without an analysis it asks for one.
        {"candidatos ilegibles", "{\"candidates\": [", std::nullopt, Valor()},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const fs::path d = vion::fixtures::carpeta_temporal(std::string("Discursos.RespondeSinBuscar.") + c.nombre);
        escribir(d / "proyecto.json", R"({"contrato": 1, "nombre": "P", "camaras": []})");
        escribir(d / "speech_candidates.json", c.candidatos);
        if (c.respuestas) escribir(d / "speech_overrides.json", *c.respuestas);
        vion::prueba::Motor m({"discursos", "--proyecto", d.string()});
        m.terminar();
        const auto evs = eventos_de(m.leido);
        ASSERT_FALSE(evs.empty());
        EXPECT_FALSE(evento(evs, "etapas").has_value());
        if (c.esperado.es_nulo()) {
            EXPECT_EQ(evs.back()["estado"], Valor("error")) << m.leido;
            EXPECT_EQ(evento(evs, "error").value_or(Valor::mapa())["codigo"], Valor("sin_analisis"));
            continue;
        }
        EXPECT_EQ(evs.back()["estado"], Valor("ok")) << m.leido;
        const auto r = evento(evs, "resultado");
        ASSERT_TRUE(r) << m.leido;
        EXPECT_EQ(r->claves(), (std::vector<std::string>{"v", "tipo", "candidatos"}));
        ASSERT_EQ((*r)["candidatos"], c.esperado) << vion::herramientas::json_texto((*r)["candidatos"]);
        // Field order: the reader's defaults, then the candidate's own keys; the decision last unless it was there.
        if (!c.esperado.vacio()) {
            EXPECT_EQ((*r)["candidatos"][0].claves(),
                      (std::vector<std::string>{"grupo", "mic", "evidencia", "video_file", "strong", "decision"}));
        }
        EXPECT_EQ(vion::plataforma::leer_texto(d / "speech_candidates.json"), c.candidatos);
    }
}

// Without a candidates file the command runs the search as a job of the project first; once the file exists, no
// search runs again.
TEST(Discursos, BuscaSoloSinArchivoDeCandidatos) {
    const fs::path d = vion::fixtures::carpeta_temporal("Discursos.BuscaSoloSinArchivoDeCandidatos");
    fs::create_directories(d / "Cam");
    fs::copy_file(vion::fixtures::ruta("corte_duro.mp4"), d / "Cam" / "C0001.MP4");
    const fs::path p = d / "proyecto";
    {
        vion::prueba::Motor m({"crear", "--proyecto", p.string(), "--nombre", "Discursos", "--sin-discursos",
                               "--camara", "Cam=" + (d / "Cam").string()});
        ASSERT_EQ(m.terminar(), 0) << m.leido;
    }
    {
        vion::prueba::Motor m({"analizar", "--proyecto", p.string()});
        ASSERT_EQ(m.terminar(), 0) << m.leido;
    }
    ASSERT_FALSE(fs::exists(p / "speech_candidates.json"));

    vion::prueba::Motor m({"discursos", "--proyecto", p.string()});
    ASSERT_EQ(m.terminar(), 0) << m.leido;
    auto evs = eventos_de(m.leido);
    EXPECT_FALSE(evento(evs, "etapas").has_value());
    ASSERT_TRUE(fs::exists(p / "speech_candidates.json"));
    const auto r = evento(evs, "resultado");
    ASSERT_TRUE(r) << m.leido;
    EXPECT_EQ((*r)["candidatos"], Valor::lista());
    const Valor registro = vion::herramientas::json_leer(vion::plataforma::leer_texto(p / "proyecto.json"));
    EXPECT_EQ(registro["trabajo"]["comando"], Valor("discursos"));
    EXPECT_EQ(registro["trabajo"]["estado"], Valor("ok"));

    // A search now would fail without the analysis: the answer comes from the file.
    fs::remove(p / "footage_analysis.json");
    vion::prueba::Motor otra({"discursos", "--proyecto", p.string()});
    EXPECT_EQ(otra.terminar(), 0) << otra.leido;
    evs = eventos_de(otra.leido);
    EXPECT_TRUE(evento(evs, "resultado").has_value()) << otra.leido;
}

// A project copied with `cp -a` and the original removed: its pictures and excerpts are its own, whether the file
// names them by the old folder's absolute path or by a relative one; a path outside the program's folders is left
// as written.
TEST(Discursos, ProyectoMovidoLeeSusPropiasMiniaturas) {
    const fs::path base = vion::fixtures::carpeta_temporal("Discursos.ProyectoMovido");
    const fs::path viejo = base / "viejo", nuevo = base / "nuevo";
    fs::create_directories(viejo / "speech_thumbs");
    fs::create_directories(viejo / "speech_audio");
    escribir(viejo / "proyecto.json", R"({"contrato": 1, "nombre": "P", "camaras": []})");
    for (const char* n : {"speech_thumbs/a-1.jpg", "speech_audio/a-1.wav", "speech_thumbs/b-2.jpg"})
        escribir(viejo / n, "x");
    const std::string V = viejo.string();
    escribir(viejo / "speech_candidates.json",
             R"({"version": 1, "candidates": [
  {"video_file": "/m/a.mp4", "thumbnail": ")" + V + R"(/speech_thumbs/a-1.jpg", "audio": ")" + V +
                 R"(/speech_audio/a-1.wav"},
  {"video_file": "/m/b.mp4", "thumbnail": "speech_thumbs/b-2.jpg", "audio": null},
  {"video_file": "/m/c.mp4", "thumbnail": "/otra/parte/c.jpg", "audio": "/otra/speech_audio/c-3.wav"}]})");
    ASSERT_EQ(std::system(("cp -a '" + V + "' '" + nuevo.string() + "'").c_str()), 0);
    fs::remove_all(viejo);

    vion::prueba::Motor m({"discursos", "--proyecto", nuevo.string()});
    ASSERT_EQ(m.terminar(), 0) << m.leido;
    const auto r = evento(eventos_de(m.leido), "resultado");
    ASSERT_TRUE(r) << m.leido;
    const Valor& c = (*r)["candidatos"];
    ASSERT_EQ(c.tamano(), 3u);
    const std::string N = nuevo.string();
    auto texto = [&](std::size_t i, const char* k) { return c[i][k].es_nulo() ? std::string("null") : c[i][k].como_texto(); };
    EXPECT_EQ(texto(0, "thumbnail"), N + "/speech_thumbs/a-1.jpg");
    EXPECT_EQ(texto(0, "audio"), N + "/speech_audio/a-1.wav");
    EXPECT_EQ(texto(1, "thumbnail"), N + "/speech_thumbs/b-2.jpg");
    EXPECT_EQ(texto(1, "audio"), "null");
    EXPECT_EQ(texto(2, "thumbnail"), "/otra/parte/c.jpg");
    EXPECT_EQ(texto(2, "audio"), N + "/speech_audio/c-3.wav");
    for (const char* k : {"thumbnail", "audio"}) EXPECT_TRUE(fs::exists(c[0][k].como_texto())) << k;
}
