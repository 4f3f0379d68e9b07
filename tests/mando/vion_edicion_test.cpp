// The workbench's edits and queries through real engine processes: the review controls, the linked audio
// records, the transcript search and the trust report.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/enlaces.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "mando/mando.h"
#include "mando/vion_motor.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;
using vion::prueba::Motor;

namespace {

Valor json(const std::string& t) { return vion::herramientas::json_leer(t); }

std::string texto_de(const fs::path& f) { return vion::plataforma::leer_texto(f); }

std::vector<std::string> lineas_de(const fs::path& f) {
    std::vector<std::string> r;
    std::ifstream in(f);
    for (std::string l; std::getline(in, l);) r.push_back(l);
    return r;
}

struct Salida {
    int codigo;
    std::string texto;
    Valor ultimo_de(const std::string& tipo) const {
        Valor r;
        size_t i = 0;
        while (i < texto.size()) {
            size_t j = texto.find('\n', i);
            if (j == std::string::npos) j = texto.size();
            try {
                Valor e = json(texto.substr(i, j - i));
                if (e.obtener("tipo") == Valor(tipo)) r = e;
            } catch (const std::exception&) {
            }
            i = j + 1;
        }
        return r;
    }
    Valor resultado() const { return ultimo_de("resultado"); }
    Valor codigo_error() const { return ultimo_de("error").obtener("codigo"); }
    // A module that has not landed yet answers through the normal failure path.
    bool sin_construir() const {
        return ultimo_de("error").obtener("detalle").texto_o("").find("no construido todavía") != std::string::npos;
    }
};

Salida correr(const std::vector<std::string>& args) {
    Motor m(args);
    const int c = m.terminar();
    return {c, m.leido};
}

// Every child sees a user data folder of its own, so that no real project index counts in the suggestions.
class Edicion : public ::testing::Test {
protected:
    void SetUp() override {
        // Suite and test: two suites have a test of the same name, and ctest runs them at once.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        base_ = fs::path(vion::fixtures::carpeta_temporal(std::string("VionEdicion.") + info->test_suite_name() + "." +
                                                          info->name()));
        fs::create_directories(base_ / "datos");
        setenv("XDG_DATA_HOME", (base_ / "datos").c_str(), 1);
        dir_ = base_ / "p";
        fs::create_directories(dir_);
        std::ofstream(dir_ / "proyecto.json") << R"({"contrato": 1, "nombre": "P", "camaras": []})";
        p_ = dir_.string();
    }
    fs::path base_, dir_;
    std::string p_;
};

// ------------------------------------------------------------------------------------------------ ajustes

using Edicion_Ajustes = Edicion;

// Reading writes nothing; presets, sent values and the old single `nit` merge over the stored controls in that
// order; each save appends one feedback line.
TEST_F(Edicion_Ajustes, LeerYCambiar) {
    auto ajustes = [&](std::vector<std::string> extra) {
        std::vector<std::string> a{"ajustes", "--proyecto", p_};
        a.insert(a.end(), extra.begin(), extra.end());
        return correr(a);
    };
    Salida s = ajustes({});
    ASSERT_EQ(s.codigo, 0) << s.texto;
    Valor r = s.resultado();
    EXPECT_EQ(r.claves(), (std::vector<std::string>{"v", "tipo", "controles", "preset", "presets", "sugerencias"}));
    EXPECT_EQ(r["preset"], Valor("recomendado"));
    EXPECT_EQ(r["controles"], json(R"({"mov": 0.5, "foc": 0.5, "luz": 0.5, "exi": 0.5, "dur": 0.5, "frag": 3,
                                       "cont": 1})"));
    EXPECT_EQ(r["presets"].claves(), (std::vector<std::string>{"recomendado", "estricto", "permisivo"}));
    EXPECT_EQ(r["sugerencias"], Valor::mapa());
    EXPECT_FALSE(fs::exists(dir_ / "ajustes.json"));
    EXPECT_FALSE(fs::exists(dir_ / "likejournal.jsonl"));

    ASSERT_EQ(ajustes({"--preset", ""}).codigo, 0);
    EXPECT_FALSE(fs::exists(dir_ / "ajustes.json"));

    struct Caso {
        std::vector<std::string> args;
        const char* controles;  // after the call
        Valor preset;
    };
    const std::vector<Caso> casos = {
        {{"--preset", "estricto"},
         R"({"mov": 0.35, "foc": 0.35, "luz": 0.35, "exi": 0.35, "dur": 0.5, "frag": 3, "cont": 1})", Valor("estricto")},
        {{"--preset", "permisivo", "--mov", "0.2"},
         R"({"mov": 0.2, "foc": 0.6, "luz": 0.6, "exi": 0.6, "dur": 0.5, "frag": 3, "cont": 1})", Valor()},
        // Over the stored controls: what is not sent stays.
        {{"--nit", "0.4"}, R"({"mov": 0.2, "foc": 0.4, "luz": 0.4, "exi": 0.6, "dur": 0.5, "frag": 3, "cont": 1})",
         Valor()},
        {{"--nit", "0.3", "--foc", "0.7"},
         R"({"mov": 0.2, "foc": 0.7, "luz": 0.3, "exi": 0.6, "dur": 0.5, "frag": 3, "cont": 1})", Valor()},
        // The same values again still save and log.
        {{"--nit", "0.3", "--foc", "0.7"},
         R"({"mov": 0.2, "foc": 0.7, "luz": 0.3, "exi": 0.6, "dur": 0.5, "frag": 3, "cont": 1})", Valor()},
        {{"--mov", "0.5", "--foc", "0.5", "--luz", "0.5", "--exi", "0.5", "--dur", "0.5", "--frag", "3", "--cont", "1"},
         R"({"mov": 0.5, "foc": 0.5, "luz": 0.5, "exi": 0.5, "dur": 0.5, "frag": 3, "cont": 1})", Valor("recomendado")},
    };
    size_t lineas = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const std::time_t antes = std::time(nullptr);
        s = ajustes(c.args);
        ASSERT_EQ(s.codigo, 0) << s.texto;
        EXPECT_EQ(s.resultado()["controles"], json(c.controles));
        EXPECT_EQ(s.resultado()["preset"], c.preset);
        EXPECT_EQ((*vion::herramientas::leer_json(dir_ / "ajustes.json"))["controles"], json(c.controles));
        const auto l = lineas_de(dir_ / "likejournal.jsonl");
        ASSERT_EQ(l.size(), ++lineas);
        const Valor linea = json(l.back());
        EXPECT_EQ(linea.claves(), (std::vector<std::string>{"accion", "controles", "ts"}));
        EXPECT_EQ(linea["accion"], Valor("controles"));
        EXPECT_EQ(linea["controles"], json(c.controles));
        ASSERT_TRUE(linea["ts"].es_entero());
        EXPECT_GE(linea["ts"].como_entero(), antes);
        EXPECT_LE(linea["ts"].como_entero(), std::time(nullptr));
    }
    // One line per save with the standard separators, each ending in LF alone.
    const std::string diario = texto_de(dir_ / "likejournal.jsonl");
    EXPECT_EQ(diario.find('\r'), std::string::npos);
    EXPECT_EQ(diario.back(), '\n');
    EXPECT_EQ(diario.rfind(R"({"accion": "controles", "controles": {"mov": 0.35, "foc": 0.35, )", 0), 0u);
}

// A refused edit is `ajustes_invalidos` without data, and neither file changes.
TEST_F(Edicion_Ajustes, Refusados) {
    ASSERT_EQ(correr({"ajustes", "--proyecto", p_, "--preset", "estricto"}).codigo, 0);
    const std::string guardado = texto_de(dir_ / "ajustes.json");
    const std::string diario = texto_de(dir_ / "likejournal.jsonl");
    for (const std::vector<std::string>& extra : std::vector<std::vector<std::string>>{
             {"--preset", "extremo"}, {"--preset", "extremo", "--mov", "0.2"}, {"--mov", "1.5"}, {"--frag", "4"},
             {"--cont", "4"}, {"--dur", "-3"}}) {
        SCOPED_TRACE(extra[0] + " " + extra[1]);
        std::vector<std::string> a{"ajustes", "--proyecto", p_};
        a.insert(a.end(), extra.begin(), extra.end());
        Salida s = correr(a);
        EXPECT_EQ(s.codigo, 1);
        EXPECT_EQ(s.codigo_error(), Valor("ajustes_invalidos"));
        EXPECT_EQ(s.ultimo_de("error").claves(),
                  (std::vector<std::string>{"v", "tipo", "codigo", "mensaje", "accion"}));
        EXPECT_TRUE(s.resultado().es_nulo());
        EXPECT_EQ(texto_de(dir_ / "ajustes.json"), guardado);
        EXPECT_EQ(texto_de(dir_ / "likejournal.jsonl"), diario);
    }
}

// A journal that cannot be written (a folder in its place, which even root cannot append to) loses the line, not
// the edit: the controls are saved, answered, and the run log says why the line is missing.
TEST_F(Edicion_Ajustes, DiarioQueNoSeEscribe) {
    fs::create_directories(dir_ / "likejournal.jsonl");
    Salida s = correr({"ajustes", "--proyecto", p_, "--mov", "0.25"});
    ASSERT_EQ(s.codigo, 0) << s.texto;
    EXPECT_EQ(s.resultado()["controles"]["mov"], Valor(0.25));
    EXPECT_EQ((*vion::herramientas::leer_json(dir_ / "ajustes.json"))["controles"]["mov"], Valor(0.25));
    std::string registro;
    for (const auto& e : fs::directory_iterator(dir_ / "registros"))
        if (e.path().extension() == ".log") registro += texto_de(e.path());
    EXPECT_NE(registro.find("no se pudo escribir likejournal.jsonl"), std::string::npos) << registro;
}

// With the learned-duration switch off the answer has no suggestion key at all.
TEST_F(Edicion_Ajustes, SinDuracionAprendida) {
    setenv("VION_CRITERIO_DURACION", "0", 1);
    Salida s = correr({"ajustes", "--proyecto", p_});
    unsetenv("VION_CRITERIO_DURACION");
    ASSERT_EQ(s.codigo, 0) << s.texto;
    EXPECT_FALSE(s.resultado().contiene("sugerencias"));
    EXPECT_TRUE(s.resultado().contiene("presets"));
}

// ------------------------------------------------------------------------------------------- enlazar-audio

// A project whose analysis knows two clips (one at 25 fps), with a real audio file and the current links file.
class Edicion_Enlaces : public Edicion {
protected:
    void SetUp() override {
        Edicion::SetUp();
        audio_ = vion::fixtures::ruta("rafaga_a.wav");
        a_ = "/v/ñandú.mp4";
        b_ = "/v/B.mp4";
        std::ofstream(dir_ / "footage_analysis.json")
            << R"({"/v/ñandú.mp4": {"metadata": {"fps": 25}, "recording_start_time": 1000.0},
                   "/v/B.mp4": {"metadata": {"fps": null}, "recording_start_time": null}})";
        escribir(R"({"version": 1, "enlaces": [
            {"clip": "/v/ñandú.mp4", "audio": "/m/x.wav", "pos_s": 1.5, "por": "usuario", "modo": "auto", "ts": 7},
            {"clip": "/v/viejo.mp4", "audio": "/m/x.wav", "pos_s": 2, "por": "usuario", "modo": "a mano", "ts": 8}]})");
    }
    void escribir(const std::string& t) { std::ofstream(dir_ / "audios_enlazados.json", std::ios::trunc) << t; }
    fs::path archivo() const { return dir_ / "audios_enlazados.json"; }
    Salida enlazar(std::vector<std::string> extra) {
        std::vector<std::string> a{"enlazar-audio", "--proyecto", p_};
        a.insert(a.end(), extra.begin(), extra.end());
        return correr(a);
    }
    std::string audio_, a_, b_;
};

// Every refused entry is `enlace_invalido`, the links file untouched.
TEST_F(Edicion_Enlaces, Refusados) {
    fs::create_directories(dir_ / "carpeta.wav");
    ASSERT_EQ(mkfifo((dir_ / "tubo.wav").c_str(), 0644), 0);
    std::ofstream(dir_ / "notas.txt") << "x";
    const std::string antes = texto_de(archivo());
    auto entrada = [&](const std::string& clip, const std::string& audio, const std::string& resto) {
        return "[{\"clip\": \"" + clip + "\", \"audio\": \"" + audio + "\"" + resto + "}]";
    };
    const std::string bien = ", \"pos_s\": 1";
    const std::vector<std::vector<std::string>> casos = {
        {"--poner", "no es json"},
        {"--poner", R"({"clip": "/v/B.mp4"})"},
        {"--poner", entrada(b_, audio_, ", \"pos_s\": true")},
        {"--poner", entrada(b_, audio_, ", \"pos_s\": Infinity")},
        {"--poner", entrada(b_, audio_, ", \"pos_s\": \"1.5\"")},
        {"--poner", entrada(b_, audio_, bien + ", \"modo\": \"manual\"")},
        {"--poner", entrada("/v/b.mp4", audio_, bien)},  // not the analysis's key
        {"--poner", entrada(b_, (dir_ / "carpeta.wav").string(), bien)},
        {"--poner", entrada(b_, (dir_ / "tubo.wav").string(), bien)},
        {"--poner", entrada(b_, (dir_ / "falta.wav").string(), bien)},
        {"--poner", entrada(b_, (dir_ / "notas.txt").string(), bien)},
        {"--archivo", (dir_ / "notas.txt").string(), "--clip", b_},
        {"--archivo", audio_, "--clip", b_, "--clip", "/v/otro.mp4"},
        {"--ondas", R"({"clip": "/v/B.mp4", "audio": ")" + audio_ + R"(", "pos_s": null})"},
        {"--ondas", R"({"clip": "/v/B.mp4", "audio": ")" + audio_ + R"(", "pos_s": "doce"})"},
        {"--ondas", R"({"clip": "/v/B.mp4", "audio": ")" + audio_ + R"("})"},
        {"--ondas", "[1]"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c[0] + " " + c[1]);
        Salida s = enlazar(c);
        EXPECT_EQ(s.codigo, 1);
        EXPECT_EQ(s.codigo_error(), Valor("enlace_invalido")) << s.texto;
        EXPECT_EQ(texto_de(archivo()), antes);
    }
}

// Storing and removing: the entries replace their clips' links in entry order (a later entry of a clip wins), the
// removed clips drop out, `antes` holds what was replaced or removed, and the file is written with indent 1 and
// non-ASCII kept.
TEST_F(Edicion_Enlaces, PonerYQuitar) {
    const fs::path mayus = dir_ / "Toma.WAV";
    fs::create_symlink(audio_, mayus);  // a link to a regular file counts as that file
    const std::time_t antes_t = std::time(nullptr);
    const std::string poner = "[" + std::string(R"({"clip": "/v/B.mp4", "audio": ")") + audio_ +
                              R"(", "pos_s": 3, "modo": "a mano", "ts": 0},)" + R"({"clip": "/v/ñandú.mp4", "audio": ")" +
                              mayus.string() + R"(", "pos_s": 12.34567891, "ts": 99, "dur_s": "abc", "por": "x"},)" +
                              R"({"clip": "/v/B.mp4", "audio": ")" + audio_ + R"(", "pos_s": -4, "dur_s": 10})" + "]";
    Salida s = enlazar({"--poner", poner, "--quitar", "/v/viejo.mp4", "--quitar", "/v/ñandú.mp4", "--clip", "/v/x"});
    ASSERT_EQ(s.codigo, 0) << s.texto;
    const Valor r = s.resultado();
    EXPECT_EQ(r.claves(), (std::vector<std::string>{"v", "tipo", "antes", "enlaces"}));
    EXPECT_EQ(r["antes"], json(R"([
        {"clip": "/v/ñandú.mp4", "audio": "/m/x.wav", "pos_s": 1.5, "por": "usuario", "modo": "auto", "ts": 7},
        {"clip": "/v/viejo.mp4", "audio": "/m/x.wav", "pos_s": 2, "por": "usuario", "modo": "a mano", "ts": 8}])"));
    const Valor enl = r["enlaces"];
    ASSERT_EQ(enl.tamano(), 2u);
    // B's first entry keeps its place with the later entry's values and the current time.
    EXPECT_EQ(enl[0].claves(), (std::vector<std::string>{"clip", "audio", "pos_s", "por", "modo", "ts", "dur_s"}));
    EXPECT_EQ(enl[0]["clip"], Valor(b_));
    EXPECT_EQ(enl[0]["pos_s"], Valor(-4.0));
    EXPECT_EQ(enl[0]["modo"], Valor("auto"));
    EXPECT_GE(enl[0]["ts"].como_entero(), antes_t);
    EXPECT_EQ(enl[0]["dur_s"], Valor(10));
    EXPECT_EQ(enl[1], json(R"({"clip": "/v/ñandú.mp4", "audio": ")" + mayus.string() +
                           R"(", "pos_s": 12.345679, "por": "usuario", "modo": "auto", "ts": 99})"));
    const std::string t = texto_de(archivo());
    EXPECT_EQ(t.rfind("{\n \"version\": 1,\n \"enlaces\": [\n  {\n   \"clip\": \"/v/B.mp4\",", 0), 0u) << t;
    EXPECT_NE(t.find("ñandú"), std::string::npos);
    EXPECT_EQ(json(t)["enlaces"], enl);

    // "[]" with one removal: the clip's link goes, `antes` holds it; a clip without a link adds nothing to it.
    s = enlazar({"--poner", "[]", "--quitar", "/v/ñandú.mp4", "--quitar", "/v/nunca.mp4"});
    ASSERT_EQ(s.codigo, 0) << s.texto;
    EXPECT_EQ(s.resultado()["antes"], Valor::lista({enl[1]}));
    EXPECT_EQ(s.resultado()["enlaces"], Valor::lista({enl[0]}));

    // A clip both stored and removed keeps its new link; `antes` names it once.
    s = enlazar({"--poner", R"([{"clip": "/v/B.mp4", "audio": ")" + audio_ + R"(", "pos_s": 1, "ts": 5}])",
                 "--quitar", "/v/B.mp4"});
    ASSERT_EQ(s.codigo, 0) << s.texto;
    EXPECT_EQ(s.resultado()["antes"], Valor::lista({enl[0]}));
    EXPECT_EQ(s.resultado()["enlaces"][0]["ts"], Valor(5));
    EXPECT_EQ(s.resultado()["enlaces"].tamano(), 1u);
}

// A links file this build cannot use (another version) is kept aside before it is replaced.
TEST_F(Edicion_Enlaces, ArchivoDeOtraVersionApartado) {
    const std::string v2 = R"({"version": 2, "enlaces": [{"clip": "/v/B.mp4", "audio": "/m/y.wav", "pos_s": 1}]})";
    escribir(v2);
    Salida s = enlazar({"--quitar", "/v/B.mp4"});
    ASSERT_EQ(s.codigo, 0) << s.texto;
    EXPECT_EQ(s.resultado()["antes"], Valor::lista());
    EXPECT_EQ(json(texto_de(archivo())), json(R"({"version": 1, "enlaces": []})"));
    std::vector<std::string> apartados;
    for (const auto& e : fs::directory_iterator(dir_))
        if (e.path().filename().string().rfind("audios_enlazados.json.ilegible-", 0) == 0)
            apartados.push_back(texto_de(e.path()));
    EXPECT_EQ(apartados, std::vector<std::string>{v2});
}

// Waveforms come first and write nothing; a search with no clip answers the links as they are; the parts of the
// linked-audio work still to come fail through the normal path once every check passed.
TEST_F(Edicion_Enlaces, ModosYBusqueda) {
    const std::string antes = texto_de(archivo());
    const std::string poner = R"([{"clip": "/v/B.mp4", "audio": ")" + audio_ + R"(", "pos_s": 1}])";
    Salida s = enlazar({"--ondas", R"({"clip": "/v/B.mp4", "audio": ")" + audio_ + R"(", "pos_s": "12.5"})",
                        "--archivo", audio_, "--poner", poner});
    EXPECT_EQ(s.codigo, 1);
    EXPECT_TRUE(s.sin_construir()) << s.texto;
    EXPECT_NE(s.ultimo_de("error")["detalle"].como_texto().find("enlaces.ondas"), std::string::npos);
    EXPECT_EQ(texto_de(archivo()), antes);

    s = enlazar({"--archivo", audio_, "--poner", poner, "--quitar", a_});
    ASSERT_EQ(s.codigo, 0) << s.texto;
    EXPECT_EQ(s.resultado()["resultados"], Valor::lista());
    EXPECT_EQ(s.resultado()["antes"], Valor::lista());
    EXPECT_EQ(s.resultado()["enlaces"], json(antes)["enlaces"]);
    EXPECT_EQ(texto_de(archivo()), antes);

    // Nothing found, nothing written: the links as read, one per clip (a clip's later record in its first place).
    escribir(R"({"version": 1, "enlaces": [
        {"clip": "/v/B.mp4", "audio": "/m/x.wav", "pos_s": 1},
        {"clip": "/v/ñandú.mp4", "audio": "/m/x.wav", "pos_s": 2},
        {"clip": "/v/B.mp4", "audio": "/m/y.wav", "pos_s": 3, "modo": "a mano"}]})");
    s = enlazar({"--archivo", audio_});
    ASSERT_EQ(s.codigo, 0) << s.texto;
    EXPECT_EQ(s.resultado()["enlaces"], json(R"([{"clip": "/v/B.mp4", "audio": "/m/y.wav", "pos_s": 3, "modo": "a mano"},
                                                 {"clip": "/v/ñandú.mp4", "audio": "/m/x.wav", "pos_s": 2}])"));

    s = enlazar({"--archivo", audio_, "--clip", b_});
    EXPECT_EQ(s.codigo, 1);
    EXPECT_NE(s.ultimo_de("error")["detalle"].como_texto().find("enlaces.buscar"), std::string::npos) << s.texto;
    EXPECT_EQ(json(texto_de(archivo()))["enlaces"].tamano(), 3u);
}

// The clock suggestion of the rows the search did not place: only rows without a position of their own, only
// with a file start and a clip start, never before second 0.
TEST(Edicion_Sugerencia, FilasDeLaBusqueda) {
    const Valor analisis = json(R"({"/v/a.mp4": {"recording_start_time": 1010.12345},
                                   "/v/antes.mp4": {"recording_start_time": 990},
                                   "/v/sin.mp4": {"recording_start_time": null}})");
    auto filas = [] {
        return json(R"([{"clip": "/v/a.mp4", "ok": false, "motivo": "no_esta", "sugerida": null},
                        {"clip": "/v/antes.mp4", "ok": false, "motivo": "no_esta", "sugerida": null},
                        {"clip": "/v/a.mp4", "ok": false, "motivo": "varios_lugares", "sugerida": 4.5},
                        {"clip": "/v/sin.mp4", "ok": false, "motivo": "no_esta", "sugerida": null},
                        {"clip": "/v/a.mp4", "ok": true, "pos_s": 2.0}])");
    };
    Valor f = filas();
    vion::mando::_sugerir_posiciones(f, json(R"({"sincronia": {"epoch": 1000}, "anclaje": {"epoch": 5}})"), analisis);
    EXPECT_EQ(f[0]["sugerida"], Valor(10.123));
    EXPECT_EQ(f[1]["sugerida"], Valor(0.0));
    EXPECT_EQ(f[2]["sugerida"], Valor(4.5));
    EXPECT_TRUE(f[3]["sugerida"].es_nulo());
    EXPECT_FALSE(f[4].contiene("sugerida"));

    // A sync start of 0 falls back to the day anchoring.
    f = filas();
    vion::mando::_sugerir_posiciones(f, json(R"({"sincronia": {"epoch": 0}, "anclaje": {"epoch": 1010}})"), analisis);
    EXPECT_EQ(f[0]["sugerida"], Valor(0.123));

    for (const char* ficha : {R"({})", R"({"sincronia": {"epoch": 0}, "anclaje": {}})", "null"}) {
        f = filas();
        vion::mando::_sugerir_posiciones(f, json(ficha), analisis);
        EXPECT_EQ(f, filas()) << ficha;
    }
}

TEST(Edicion_Duracion, DeUnArchivo) {
    EXPECT_NEAR(vion::enlaces::_duracion(vion::fixtures::ruta("rafaga_a.wav")), 10.0, 1e-3);
    const fs::path dir(vion::fixtures::carpeta_temporal("VionEdicion.duracion"));
    std::ofstream(dir / "-v.wav") << "no es audio";
    EXPECT_EQ(vion::enlaces::_duracion((dir / "-v.wav").string()), 0.0);
    EXPECT_EQ(vion::enlaces::_duracion((dir / "falta.wav").string()), 0.0);
}

// --------------------------------------------------------------------------------------- dicho y confianza

using Edicion_Consultas = Edicion;

// Neither query leaves a run log; a report asked to be saved without a cut writes nothing and says so.
TEST_F(Edicion_Consultas, SinCorteYSinRegistro) {
    Salida s = correr({"confianza", "--proyecto", p_, "--guardar", "--abrir", "--idioma", "en"});
    ASSERT_EQ(s.codigo, 0) << s.texto;
    EXPECT_EQ(s.resultado(), json(R"({"v": 1, "tipo": "resultado", "version": 1, "sin_corte": true})"));
    // A half-written plan is no cut either.
    std::ofstream(dir_ / "edit_plan.json") << R"({"timeline": [{"video_file": "/v/a.mp4")";
    s = correr({"confianza", "--proyecto", p_, "--guardar"});
    ASSERT_EQ(s.codigo, 0) << s.texto;
    EXPECT_TRUE(s.resultado()["sin_corte"].verdad());
    correr({"dicho", "--proyecto", p_});
    std::vector<std::string> hay;
    for (const auto& e : fs::directory_iterator(dir_)) hay.push_back(e.path().filename().string());
    std::sort(hay.begin(), hay.end());
    EXPECT_EQ(hay, (std::vector<std::string>{"edit_plan.json", "proyecto.json"}));
}

// The transcript index, keys in the module's order, on a project that does not transcribe.
TEST_F(Edicion_Consultas, Dicho) {
    Salida s = correr({"dicho", "--proyecto", p_});
    if (s.sin_construir()) GTEST_SKIP() << "dicho.generar: " << s.ultimo_de("error")["detalle"].como_texto();
    ASSERT_EQ(s.codigo, 0) << s.texto;
    const auto k = s.resultado().claves();
    EXPECT_EQ(std::vector<std::string>(k.begin(), k.begin() + 8),
              (std::vector<std::string>{"v", "tipo", "version", "camaras", "videos_con_texto", "videos_transcritos",
                                        "fuentes", "frases"}));
    EXPECT_EQ(s.resultado()["camaras"], Valor("no"));
}

// The report of a built project: saved once with both flags, `archivo` last, an ASCII page, Spanish without a
// language anywhere, and opened through the desktop's opener.
TEST_F(Edicion_Consultas, ConfianzaGuardadaYAbierta) {
    std::ofstream(dir_ / "edit_plan.json") << R"({"run": 1, "timeline": [], "discard_log": []})";
    const fs::path bin = base_ / "bin";
    fs::create_directories(bin);
    const fs::path marca = base_ / "abierto.txt";
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$@\" >> " << marca.string() << "\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const std::string path_antes = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":" + path_antes).c_str(), 1);
    Salida s = correr({"confianza", "--proyecto", p_, "--guardar", "--abrir"});
    setenv("PATH", path_antes.c_str(), 1);
    if (s.sin_construir()) GTEST_SKIP() << "confianza: " << s.ultimo_de("error")["detalle"].como_texto();
    ASSERT_EQ(s.codigo, 0) << s.texto;
    const fs::path pagina = dir_ / "informe-confianza.html";
    EXPECT_EQ(s.resultado().claves().back(), "archivo");
    EXPECT_EQ(s.resultado()["archivo"], Valor(pagina.string()));
    EXPECT_EQ(texto_de(marca), pagina.string() + "\n");
    const std::string es = texto_de(pagina);
    for (unsigned char c : es) ASSERT_LT(c, 0x80);
    ASSERT_EQ(correr({"confianza", "--proyecto", p_, "--guardar", "--idioma", "es"}).codigo, 0);
    EXPECT_EQ(texto_de(pagina), es);
    ASSERT_EQ(correr({"confianza", "--proyecto", p_, "--guardar", "--idioma", "en"}).codigo, 0);
    EXPECT_NE(texto_de(pagina), es);
}

}  // namespace
