// The workbench's edits and queries through real engine processes: the review controls, the pins of stretches,
// the review table, the linked audio records, the transcript search and the trust report.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio/confirmar_medios.h"
#include "audio/enlaces.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "mando/mando.h"
#include "mando/mando/interno.h"
#include "mando/vion_motor.h"
#include "review/mesa.h"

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

// A refused edit is `ajustes_invalidos` with its catalogue texts, its detail names the control, the value given and
// the values allowed, and neither file changes.
TEST_F(Edicion_Ajustes, Refusados) {
    ASSERT_EQ(correr({"ajustes", "--proyecto", p_, "--preset", "estricto"}).codigo, 0);
    const std::string guardado = texto_de(dir_ / "ajustes.json");
    const std::string diario = texto_de(dir_ / "likejournal.jsonl");
    struct Caso {
        std::vector<std::string> extra;
        const char* detalle;
    };
    const char* presets = R"("permitidos": "recomendado, estricto o permisivo")";
    const std::vector<Caso> casos = {
        {{"--preset", "extremo"}, R"({"control": "preset", "valor": "extremo", )"},
        {{"--preset", "extremo", "--mov", "0.2"}, R"({"control": "preset", "valor": "extremo", )"},
        {{"--mov", "1.5"}, R"({"control": "mov", "valor": 1.5, "permitidos": "de 0 a 1"})"},
        {{"--nit", "-0.1"}, R"({"control": "nit", "valor": -0.1, "permitidos": "de 0 a 1"})"},
        {{"--exi", "0.5", "--luz", "2"}, R"({"control": "luz", "valor": 2.0, "permitidos": "de 0 a 1"})"},
        {{"--frag", "4"}, R"({"control": "frag", "valor": 4, "permitidos": "un entero de 0 a 3"})"},
        {{"--cont", "4"},
         R"({"control": "cont", "valor": 4, "permitidos": "0, 1, 2, 3, un entero de 5 a 3600 o de -3600 a -2"})"},
        {{"--dur", "-3"}, R"({"control": "dur", "valor": -3.0, "permitidos": "de -2 a 1"})"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.extra[0] + " " + c.extra[1]);
        std::vector<std::string> a{"ajustes", "--proyecto", p_};
        a.insert(a.end(), c.extra.begin(), c.extra.end());
        Salida s = correr(a);
        EXPECT_EQ(s.codigo, 1);
        EXPECT_EQ(s.codigo_error(), Valor("ajustes_invalidos"));
        const Valor e = s.ultimo_de("error");
        EXPECT_EQ(e.claves(), (std::vector<std::string>{"v", "tipo", "codigo", "mensaje", "accion", "detalle"}));
        EXPECT_EQ(e["mensaje"]["es"], Valor("Esos ajustes no son válidos."));
        const std::string esperado = c.detalle;
        EXPECT_EQ(e["detalle"], json(esperado.back() == '}' ? esperado : esperado + presets + "}"));
        EXPECT_TRUE(s.resultado().es_nulo());
        EXPECT_EQ(texto_de(dir_ / "ajustes.json"), guardado);
        EXPECT_EQ(texto_de(dir_ / "likejournal.jsonl"), diario);
    }
}

// The help (on the standard output, with nothing on the standard error) says what each control does and the values it takes, the
// same values a refusal names.
TEST_F(Edicion_Ajustes, LaAyudaDiceQueHaceCadaControl) {
    const vion::plataforma::Resultado s = vion::plataforma::ejecutar({VION_BUILD_DIR "/vion", "ajustes", "--help"}, 60.0);
    EXPECT_EQ(s.codigo, 0) << s.errores;
    EXPECT_EQ(s.errores, "");
    std::string ayuda = s.salida;
    // Lines broken for the terminal are joined back.
    for (std::size_t i; (i = ayuda.find("\n                        ")) != std::string::npos;) ayuda.replace(i, 25, " ");
    for (const char* linea :
         {"--preset PRESET       recomendado, estricto o permisivo: los siete controles de ese juego",
          "--mov MOV             de 0 a 1: tolerancia a los planos movidos o temblorosos",
          "--nit NIT             de 0 a 1: la forma antigua de --foc y --luz",
          "--foc FOC             de 0 a 1: tolerancia al desenfoque",
          "--luz LUZ             de 0 a 1: tolerancia a la luz mala",
          "--exi EXI             de 0 a 1: tolerancia a los planos menos interesantes",
          "--dur DUR             de -2 a 1: duración mínima de un plano",
          "--frag FRAG           un entero de 0 a 3: fragmentos por vídeo",
          "--cont CONT           0, 1, 2, 3, un entero de 5 a 3600 o de -3600 a -2: duración máxima de las tomas unidas"})
        EXPECT_NE(ayuda.find(linea), std::string::npos) << linea << "\n" << s.salida;
    // No line runs past the terminal's 100 columns.
    std::istringstream lineas(s.salida);
    for (std::string l; std::getline(lineas, l);) {
        if (l.rfind("uso:", 0) != 0) {
            EXPECT_LE(vion::herramientas::Valor(l).tamano(), 100u) << l;
        }
    }
}

// A journal that cannot be written (a folder in its place, which even root cannot append to): the controls are
// saved, but the command ends with that failure instead of answering success.
TEST_F(Edicion_Ajustes, DiarioQueNoSeEscribe) {
    fs::create_directories(dir_ / "likejournal.jsonl");
    Salida s = correr({"ajustes", "--proyecto", p_, "--mov", "0.25"});
    EXPECT_EQ(s.codigo, 1) << s.texto;
    EXPECT_FALSE(s.codigo_error().es_nulo()) << s.texto;
    EXPECT_EQ((*vion::herramientas::leer_json(dir_ / "ajustes.json"))["controles"]["mov"], Valor(0.25));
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

// A `modo` that is not one of the known ones is named as a wrong mode, in both languages, beside the valid values;
// the whole request is refused, a good entry before it included.
TEST_F(Edicion_Enlaces, ModoDesconocido) {
    const std::string antes = texto_de(archivo());
    const std::string bien = R"({"clip": "/v/B.mp4", "audio": ")" + audio_ + R"(", "pos_s": 1})";
    for (const std::string modo : {R"("manual")", R"("Auto")", "3", "null"}) {
        SCOPED_TRACE(modo);
        const std::string malo = R"({"clip": "/v/B.mp4", "audio": ")" + audio_ + R"(", "pos_s": 1, "modo": )" + modo + "}";
        Salida s = enlazar({"--poner", "[" + bien + ", " + malo + "]"});
        EXPECT_EQ(s.codigo, 1);
        const Valor e = s.ultimo_de("error");
        EXPECT_EQ(e["codigo"], Valor("modo_enlace_invalido")) << s.texto;
        for (const char* idioma : {"es", "en"}) {
            const std::string m = e["mensaje"][idioma].texto_o("");
            EXPECT_NE(m.find("modo"), std::string::npos) << m;
            EXPECT_NE(m.find("auto"), std::string::npos) << m;
            EXPECT_NE(m.find("a mano"), std::string::npos) << m;
        }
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

// Waveforms come first and write nothing; a search with no clip answers the links as they are; a clip that is not
// found writes nothing.
TEST_F(Edicion_Enlaces, ModosYBusqueda) {
    const std::string antes = texto_de(archivo());
    const std::string poner = R"([{"clip": "/v/B.mp4", "audio": ")" + audio_ + R"(", "pos_s": 1}])";
    Salida s = enlazar({"--ondas", R"({"clip": "/v/B.mp4", "audio": ")" + audio_ + R"(", "pos_s": "12.5"})",
                        "--archivo", audio_, "--poner", poner});
    ASSERT_EQ(s.codigo, 0) << s.texto;
    // The clip is not on disk: its curve is empty; the 10 s recording is shown from 0 (12.5 - 30 is before it).
    const Valor o = s.resultado();
    EXPECT_EQ(o["sr"], Valor(100));
    EXPECT_EQ(o["desde_s"], Valor(0.0));
    EXPECT_EQ(o["cam"], Valor::lista());
    EXPECT_EQ(o["audio"].tamano(), 1000u);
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

    // A clip whose sound cannot be read is not found, and nothing is written.
    s = enlazar({"--archivo", audio_, "--clip", b_});
    ASSERT_EQ(s.codigo, 0) << s.texto;
    EXPECT_EQ(s.resultado()["resultados"],
              json(R"([{"clip": "/v/B.mp4", "ok": false, "motivo": "sin_audio", "sugerida": null}])"));
    EXPECT_EQ(json(texto_de(archivo()))["enlaces"].tamano(), 3u);
}

// Searching a generated recorder for two clips: the one it holds is stored as found ("auto", with the file's
// length); the other, absent, comes back with the clocks' suggestion and stores nothing.
TEST_F(Edicion_Enlaces, ArchivoConDosClips) {
    namespace cm = confirmar_medios;
    const std::string mic = cm::microfono(), esta = cm::camara(13.25, 30.0);
    const std::string otra = sync_medios::voz("edicion_otra.wav", sync_medios::frases(6, 99), "es-419", 170, 20);
    vion::herramientas::escribir_json(
        dir_ / "footage_analysis.json",
        Valor::mapa({{esta, Valor::mapa({{"metadata", Valor::mapa({{"fps", 25}})}, {"recording_start_time", 1000.0}})},
                     {otra, Valor::mapa({{"recording_start_time", 1010.0}})}}));
    vion::herramientas::escribir_json(
        dir_ / "soundbench.json",
        Valor::mapa({{"version", 5},
                     {"archivos", Valor::mapa({{mic, Valor::mapa({{"sincronia", Valor::mapa({{"epoch", 990.0}})}})}})}}));
    Salida s = enlazar({"--archivo", mic, "--clip", esta, "--clip", otra});
    ASSERT_EQ(s.codigo, 0) << s.texto;
    const Valor filas = s.resultado()["resultados"];
    ASSERT_EQ(filas.tamano(), 2u) << s.texto;
    EXPECT_EQ(filas[0]["ok"], Valor(true)) << vion::herramientas::json_texto(filas);
    EXPECT_NEAR(filas[0]["pos_s"].como_real(), 13.25, 0.002);
    EXPECT_EQ(filas[1]["ok"], Valor(false));
    EXPECT_EQ(filas[1]["motivo"], Valor("no_esta"));
    EXPECT_EQ(filas[1]["sugerida"], Valor(20.0));
    const Valor guardados = vion::enlaces::leer(dir_);
    Valor suyo;
    for (const Valor& e : guardados.elementos()) {
        EXPECT_NE(e["clip"], Valor(otra));
        if (e["clip"] == Valor(esta)) suyo = e;
    }
    ASSERT_TRUE(suyo.es_mapa()) << vion::herramientas::json_texto(guardados);
    EXPECT_EQ(suyo["modo"], Valor("auto"));
    EXPECT_EQ(suyo["audio"], Valor(mic));
    EXPECT_NEAR(suyo["dur_s"].como_real(), cm::LARGO_MIC_S, 0.05);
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

// ----------------------------------------------------------------------------------------- rescatar y fijar

// A plan with two discards and two chosen pieces of /v/a.mp4 (one protected), and a table with two shots of it.
class Edicion_Rescates : public Edicion {
protected:
    void SetUp() override {
        Edicion::SetUp();
        std::ofstream(dir_ / "edit_plan.json") << R"({"run": 1,
            "discard_log": [
              {"video_file": "/v/a.mp4", "start": 10, "end": 20, "reason": "ventana_mala",
               "detail": "movimiento brusco", "quality": "blurry",
               "exceso": {"medida": "temblor", "valor": 1.4, "limite": 1.0, "sentido": "mayor"}, "r": {"mov": 1.4}},
              {"video_file": "/v/a.mp4", "start": 30.0, "end": 40.0, "reason": "quality_or_motion",
               "detail": "movimiento brusco", "quality": "blurry", "r": {"foc": 2.0}}],
            "timeline": [
              {"video_file": "/v/a.mp4", "start": 50.0, "end": 60.0, "r": {"mov": 0.5}, "prot": true},
              {"video_file": "/v/a.mp4", "start": 70.0, "end": 80.0, "r": {"luz": 0.2}}]})";
        std::ofstream(dir_ / "mesa.json") << R"({"version": 2, "esquema": 3, "rev": 4,
            "archivos": [{"ruta": "/v/a.mp4", "estado": "listo"}],
            "planos": [
              {"id": "p1", "a": 0, "i": 12.0, "f": 15.0, "mot": "luz", "ex": null, "r": {"luz": 3.0}, "prot": true},
              {"id": "p2", "a": 0, "i": 51.0, "f": 59.0}]})";
        // The project's videos: a pin of any other file is refused.
        std::ofstream(dir_ / "footage_analysis.json")
            << R"({"/v/a.mp4": {"type": "video"}, "/v/ñandú.mp4": {"type": "video"}})";
    }
    Salida rescatar(std::vector<std::string> extra) {
        std::vector<std::string> a{"rescatar", "--proyecto", p_, "--video", "/v/a.mp4"};
        a.insert(a.end(), extra.begin(), extra.end());
        return correr(a);
    }
    Salida fijar(const std::string& cambios) { return correr({"fijar", "--proyecto", p_, "--cambios", cambios}); }
    Valor ultima_linea() const {
        const auto l = lineas_de(dir_ / "likejournal.jsonl");
        return l.empty() ? Valor() : json(l.back());
    }
    std::string guardado() const {
        return fs::exists(dir_ / "rescates.json") ? texto_de(dir_ / "rescates.json") : "(no existe)";
    }
};

// The feedback line of each pin takes the context the plan has for the stretch: a discard's group (of its detail
// for a bad window, else of its quality), excess and ratios; a chosen piece's ratios alone; nothing for touching
// ends or another file.
TEST_F(Edicion_Rescates, RescatarConElContextoDelPlan) {
    struct Caso {
        std::string video, inicio, fin;
        const char* motivo_exceso_r;  // [motivo_previo, exceso, r]
    };
    const std::vector<Caso> casos = {
        {"/v/a.mp4", "12", "15",
         R"(["movido", {"medida": "temblor", "valor": 1.4, "limite": 1.0, "sentido": "mayor"}, {"mov": 1.4}])"},
        {"/v/a.mp4", "32", "35", R"(["desenfocado", null, {"foc": 2.0}])"},
        // Across a discard and a chosen piece: the discard's, ratios included.
        {"/v/a.mp4", "35", "55", R"(["desenfocado", null, {"foc": 2.0}])"},
        {"/v/a.mp4", "52", "55", R"([null, null, {"mov": 0.5}])"},
        {"/v/a.mp4", "20", "30", R"([null, null, null])"},
        {"/v/a.mp4", "60", "70", R"([null, null, null])"},
        {"/v/ñandú.mp4", "12", "15", R"([null, null, null])"},
    };
    size_t n = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.video + " " + c.inicio + "-" + c.fin);
        const std::time_t antes = std::time(nullptr);
        Salida s = correr({"rescatar", "--proyecto", p_, "--video", c.video, "--inicio", c.inicio, "--fin", c.fin});
        ASSERT_EQ(s.codigo, 0) << s.texto;
        EXPECT_EQ(s.resultado().claves(), (std::vector<std::string>{"v", "tipo", "rescates"}));
        const Valor lista = s.resultado()["rescates"];
        ASSERT_EQ(lista.tamano(), ++n);
        EXPECT_EQ(lista[n - 1]["video_file"], Valor(c.video));
        EXPECT_EQ(lista[n - 1]["estado"], Valor("dentro"));
        EXPECT_EQ(*vion::herramientas::leer_json(dir_ / "rescates.json"), lista);

        const Valor l = ultima_linea();
        EXPECT_EQ(l.claves(), (std::vector<std::string>{"accion", "video_file", "usuario", "estado", "motivo_previo",
                                                        "exceso", "r", "ts"}));
        EXPECT_EQ(l["accion"], Valor("rescatado"));
        EXPECT_EQ(l["video_file"], Valor(c.video));
        EXPECT_EQ(l["usuario"], Valor::lista({std::stod(c.inicio), std::stod(c.fin)}));
        EXPECT_EQ(l["estado"], Valor("dentro"));
        const Valor esperado = json(c.motivo_exceso_r);
        EXPECT_EQ(l["motivo_previo"], esperado[0]);
        EXPECT_EQ(l["exceso"], esperado[1]);
        EXPECT_EQ(l["r"], esperado[2]);
        ASSERT_TRUE(l["ts"].es_entero());
        EXPECT_GE(l["ts"].como_entero(), antes);
    }
    EXPECT_EQ(lineas_de(dir_ / "likejournal.jsonl").size(), n);
    const std::string diario = texto_de(dir_ / "likejournal.jsonl");
    EXPECT_EQ(diario.find('\r'), std::string::npos);
    EXPECT_EQ(diario.rfind(R"({"accion": "rescatado", "video_file": "/v/a.mp4", "usuario": [12.0, 15.0], )", 0), 0u);
    EXPECT_NE(diario.find(R"("video_file": "/v/ñandú.mp4")"), std::string::npos);

    // Releasing a stretch over two stored pins of the file (12-15 and 20-30) removes both, and says so in its line.
    Salida s = rescatar({"--inicio", "11", "--fin", "25", "--quitar"});
    ASSERT_EQ(s.codigo, 0) << s.texto;
    const Valor quedan = s.resultado()["rescates"];
    for (const Valor& r : quedan.elementos())
        EXPECT_FALSE(r["video_file"] == Valor("/v/a.mp4") && r["start"].como_real() < 25 && r["end"].como_real() > 11)
            << vion::herramientas::repr(r);
    EXPECT_EQ(quedan.tamano(), n - 2);
    EXPECT_EQ(*vion::herramientas::leer_json(dir_ / "rescates.json"), quedan);
    EXPECT_EQ(ultima_linea()["accion"], Valor("quitado"));
    EXPECT_EQ(ultima_linea()["estado"], Valor("libre"));
}

// Without a plan, or with one that cannot be read, the pin is stored all the same, with no context.
TEST_F(Edicion_Rescates, SinPlanUtil) {
    for (const char* plan : {"", "{\"timeline\": [", "[]", R"({"timeline": [{"video_file": "/v/a.mp4", "r": 1}]})"}) {
        SCOPED_TRACE(plan);
        fs::remove(dir_ / "edit_plan.json");
        if (*plan) std::ofstream(dir_ / "edit_plan.json") << plan;
        Salida s = rescatar({"--inicio", "12", "--fin", "15"});
        ASSERT_EQ(s.codigo, 0) << s.texto;
        const Valor l = ultima_linea();
        EXPECT_TRUE(l["motivo_previo"].es_nulo());
        EXPECT_TRUE(l["exceso"].es_nulo());
        EXPECT_TRUE(l["r"].es_nulo());
    }
    // A discard of the file without times stops the search before the chosen pieces.
    std::ofstream(dir_ / "edit_plan.json", std::ios::trunc) << R"({"discard_log": [{"video_file": "/v/a.mp4"}],
        "timeline": [{"video_file": "/v/a.mp4", "start": 0, "end": 60, "r": {"mov": 1}}]})";
    ASSERT_EQ(rescatar({"--inicio", "12", "--fin", "15"}).codigo, 0);
    EXPECT_TRUE(ultima_linea()["r"].es_nulo());
    // One of another file without times is not looked at.
    std::ofstream(dir_ / "edit_plan.json", std::ios::trunc) << R"({"discard_log": [{"video_file": "/v/b.mp4"}],
        "timeline": [{"video_file": "/v/a.mp4", "start": 0, "end": 60, "r": {"mov": 1}}]})";
    ASSERT_EQ(rescatar({"--inicio", "12", "--fin", "15"}).codigo, 0);
    EXPECT_EQ(ultima_linea()["r"], json(R"({"mov": 1})"));
}

// A stretch that is not one is refused before anything is read or written, and a store that cannot be read keeps
// its bytes.
TEST_F(Edicion_Rescates, RescatarRefusado) {
    for (const auto& [inicio, fin] : std::vector<std::pair<std::string, std::string>>{
             {"10", "10"}, {"12", "10"}, {"-1", "5"}, {"nan", "5"}, {"1", "nan"}, {"1", "inf"}}) {
        SCOPED_TRACE(inicio + " " + fin);
        Salida s = rescatar({"--inicio", inicio, "--fin", fin});
        EXPECT_EQ(s.codigo, 1);
        EXPECT_EQ(s.codigo_error(), Valor("rescate_invalido"));
        EXPECT_EQ(s.ultimo_de("error").claves(), (std::vector<std::string>{"v", "tipo", "codigo", "mensaje", "accion"}));
        EXPECT_FALSE(fs::exists(dir_ / "rescates.json"));
        EXPECT_FALSE(fs::exists(dir_ / "likejournal.jsonl"));
    }
    // A video the project does not know, after the stretch's own check.
    Salida ajeno = correr({"rescatar", "--proyecto", p_, "--video", "/nonexistent/x.mp4", "--inicio", "1", "--fin", "2"});
    EXPECT_EQ(ajeno.codigo, 1);
    EXPECT_EQ(ajeno.codigo_error(), Valor("video_ajeno"));
    EXPECT_FALSE(fs::exists(dir_ / "rescates.json"));
    for (const char* roto : {"[{\"video_file\": ", "{\"video_file\": \"/v/a.mp4\"}"}) {
        std::ofstream(dir_ / "rescates.json", std::ios::trunc) << roto;
        for (const char* quitar : {"", "--quitar"}) {
            std::vector<std::string> extra{"--inicio", "1", "--fin", "2"};
            if (*quitar) extra.push_back(quitar);
            Salida s = rescatar(extra);
            EXPECT_EQ(s.codigo, 1);
            EXPECT_EQ(s.codigo_error(), Valor("rescates_ilegibles"));
            EXPECT_EQ(texto_de(dir_ / "rescates.json"), roto);
            EXPECT_FALSE(fs::exists(dir_ / "likejournal.jsonl"));
        }
    }
}

// A journal that cannot be appended to loses the line, not the pin; the run log says why.
TEST_F(Edicion_Rescates, DiarioQueNoSeEscribe) {
    fs::create_directories(dir_ / "likejournal.jsonl");
    Salida s = fijar(R"([{"video_file": "/v/a.mp4", "start": 1, "end": 2, "estado": "fuera"}])");
    ASSERT_EQ(s.codigo, 0) << s.texto;
    EXPECT_EQ(s.resultado()["fijados"].tamano(), 1u);
    EXPECT_EQ(vion::herramientas::leer_json(dir_ / "rescates.json")->tamano(), 1u);
    std::string registro;
    for (const auto& e : fs::directory_iterator(dir_ / "registros"))
        if (e.path().extension() == ".log") registro += texto_de(e.path());
    EXPECT_NE(registro.find("no se pudo escribir likejournal.jsonl"), std::string::npos) << registro;
}

// A batch by file and times and by the table's shots: the changes in batch order, `id` last on a shot's, the
// shot's context winning over the plan's, `protegido` only on a protected piece pinned out.
TEST_F(Edicion_Rescates, FijarLote) {
    Salida s = fijar(R"([
        {"id": "p1", "estado": "fuera"},
        {"id": "p1", "estado": "dentro"},
        {"id": "p2", "estado": "fuera"},
        {"video_file": "/v/a.mp4", "start": "12.5", "end": 19, "estado": "fuera"},
        {"video_file": "/v/a.mp4", "start": 71, "end": " 75e0 ", "estado": "libre"},
        {"video_file": "/v/a.mp4", "start": 51, "end": 58, "estado": "fuera"},
        {"video_file": "/v/a.mp4", "start": 51, "end": 58, "estado": "dentro"}])");
    ASSERT_EQ(s.codigo, 0) << s.texto;
    EXPECT_EQ(s.resultado().claves(), (std::vector<std::string>{"v", "tipo", "fijados"}));
    EXPECT_EQ(s.resultado()["fijados"], json(R"([
        {"video_file": "/v/a.mp4", "start": 12.0, "end": 15.0, "estado": "fuera", "protegido": true, "id": "p1"},
        {"video_file": "/v/a.mp4", "start": 12.0, "end": 15.0, "estado": "dentro", "id": "p1"},
        {"video_file": "/v/a.mp4", "start": 51.0, "end": 59.0, "estado": "fuera", "protegido": true, "id": "p2"},
        {"video_file": "/v/a.mp4", "start": 12.5, "end": 19.0, "estado": "fuera"},
        {"video_file": "/v/a.mp4", "start": 71.0, "end": 75.0, "estado": "libre"},
        {"video_file": "/v/a.mp4", "start": 51.0, "end": 58.0, "estado": "fuera", "protegido": true},
        {"video_file": "/v/a.mp4", "start": 51.0, "end": 58.0, "estado": "dentro"}])"));
    // The same stretch twice: the later decision is the one stored.
    const Valor guardados = *vion::herramientas::leer_json(dir_ / "rescates.json");
    std::vector<std::string> vistos;
    for (const Valor& r : guardados.elementos())
        vistos.push_back(vion::herramientas::repr(r["start"]) + " " + r["estado"].como_texto());
    EXPECT_EQ(vistos, (std::vector<std::string>{"12.0 dentro", "51.0 fuera", "12.5 fuera", "51.0 dentro"}));

    const auto l = lineas_de(dir_ / "likejournal.jsonl");
    ASSERT_EQ(l.size(), 7u);
    for (const auto& t : l) EXPECT_EQ(json(t)["accion"], Valor("fijado"));
    // The shot's mot, ex and r, even a null one, over the plan's discard under it.
    EXPECT_EQ(json(l[0])["motivo_previo"], Valor("luz"));
    EXPECT_TRUE(json(l[0])["exceso"].es_nulo());
    EXPECT_EQ(json(l[0])["r"], json(R"({"luz": 3.0})"));
    // A shot without them leaves the plan's.
    EXPECT_EQ(json(l[2])["r"], json(R"({"mov": 0.5})"));
    EXPECT_EQ(json(l[3])["motivo_previo"], Valor("movido"));
    EXPECT_EQ(json(l[4])["usuario"], json("[71.0, 75.0]"));
    EXPECT_EQ(json(l[4])["r"], json(R"({"luz": 0.2})"));

    s = fijar("[]");
    ASSERT_EQ(s.codigo, 0) << s.texto;
    EXPECT_EQ(s.resultado()["fijados"], Valor::lista());
    EXPECT_EQ(lineas_de(dir_ / "likejournal.jsonl").size(), 7u);
}

// One bad change refuses the whole batch with its number (and the id sent), nothing stored or logged.
TEST_F(Edicion_Rescates, FijarRefusado) {
    const std::string bien = R"({"video_file": "/v/a.mp4", "start": 1, "end": 2, "estado": "dentro"}, )";
    struct Caso {
        std::string cambios;
        const char* codigo;
        const char* datos;  // the error's data, null for none
    };
    const std::vector<Caso> casos = {
        {"no es json", "rescate_invalido", nullptr},
        {R"({"id": "p1", "estado": "dentro"})", "rescate_invalido", nullptr},
        {"[" + bien + "3]", "rescate_invalido", nullptr},
        {"[" + bien + bien + R"({"video_file": "/v/a.mp4", "start": 1, "estado": "dentro"}])", "rescate_invalido",
         R"({"cambio": 2})"},
        {"[" + bien + R"({"video_file": "/v/a.mp4", "start": true, "end": 2, "estado": "dentro"}])",
         "rescate_invalido", R"({"cambio": 1})"},
        {"[" + bien + R"({"video_file": "/v/a.mp4", "start": "uno", "end": 2, "estado": "dentro"}])",
         "rescate_invalido", R"({"cambio": 1})"},
        {"[" + bien + R"({"video_file": "/v/a.mp4", "start": null, "end": 2, "estado": "dentro"}])",
         "rescate_invalido", R"({"cambio": 1})"},
        {"[" + bien + R"({"video_file": "/v/a.mp4", "start": 3, "end": 2, "estado": "dentro"}])",
         "rescate_invalido", R"({"cambio": 1})"},
        {"[" + bien + R"({"video_file": "/v/a.mp4", "start": 1, "end": "inf", "estado": "dentro"}])",
         "rescate_invalido", R"({"cambio": 1})"},
        {"[" + bien + R"({"video_file": "/v/a.mp4", "start": NaN, "end": 2, "estado": "dentro"}])",
         "rescate_invalido", R"({"cambio": 1})"},
        {"[" + bien + R"({"video_file": "", "start": 1, "end": 2, "estado": "dentro"}])", "rescate_invalido",
         R"({"cambio": 1})"},
        {"[" + bien + R"({"video_file": 5, "start": 1, "end": 2, "estado": "dentro"}])", "rescate_invalido",
         R"({"cambio": 1})"},
        {"[" + bien + R"({"video_file": "/v/a.mp4", "start": 1, "end": 2}])", "rescate_invalido", R"({"cambio": 1})"},
        {"[" + bien + R"({"video_file": "/v/a.mp4", "start": 1, "end": 2, "estado": "afuera"}])", "rescate_invalido",
         R"({"cambio": 1})"},
        {"[" + bien + R"({"id": "p1"}])", "rescate_invalido", R"({"cambio": 1})"},
        {"[" + bien + R"({"id": "p9", "estado": "dentro"}])", "plano_inexistente", R"({"cambio": 1, "id": "p9"})"},
        {"[" + bien + R"({"id": 7, "estado": "dentro"}])", "plano_inexistente", R"({"cambio": 1, "id": 7})"},
        // Checked once every change has its form: a video that is not the project's, whatever its state.
        {"[" + bien + R"({"video_file": "/etc/passwd", "start": 1, "end": 2, "estado": "fuera"}])", "video_ajeno",
         R"({"cambio": 1})"},
        {"[" + bien + R"({"video_file": "/v/b.mp4", "start": 1, "end": 2, "estado": "libre"}])", "video_ajeno",
         R"({"cambio": 1})"},
        // A removal of half a protected piece or less, which the build would leave in the cut, with the piece's own
        // stretch; by the table's shot alike.
        {"[" + bien + R"({"video_file": "/v/a.mp4", "start": 52, "end": 55, "estado": "fuera"}])", "discurso_entero",
         R"({"cambio": 1, "archivo": "/v/a.mp4", "nombre": "a.mp4", "discurso": [50.0, 60.0]})"},
        {"[" + bien + R"({"video_file": "/v/a.mp4", "start": 40, "end": 55, "estado": "fuera"}])", "discurso_entero",
         R"({"cambio": 1, "archivo": "/v/a.mp4", "nombre": "a.mp4", "discurso": [50.0, 60.0]})"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.cambios);
        Salida s = fijar(c.cambios);
        EXPECT_EQ(s.codigo, 1);
        EXPECT_EQ(s.codigo_error(), Valor(c.codigo));
        Valor datos = s.ultimo_de("error").copia();
        for (const char* k : {"v", "tipo", "codigo", "mensaje", "accion"}) datos.borrar(k);
        EXPECT_EQ(datos, c.datos ? json(c.datos) : Valor::mapa());
        EXPECT_FALSE(fs::exists(dir_ / "rescates.json"));
        EXPECT_FALSE(fs::exists(dir_ / "likejournal.jsonl"));
    }
    // Without a readable table every id is unknown.
    fs::remove(dir_ / "mesa.json");
    Salida s = fijar(R"([{"id": "p1", "estado": "dentro"}])");
    EXPECT_EQ(s.codigo_error(), Valor("plano_inexistente"));
    // The refusal of a removal inside a speech says why, in both languages.
    s = fijar(R"([{"video_file": "/v/a.mp4", "start": 52, "end": 55, "estado": "fuera"}])");
    EXPECT_EQ(s.ultimo_de("error")["mensaje"]["en"],
              Valor("That fragment is part of the speech in “a.mp4”, which goes into the edit whole: taking out only "
                    "part of it doesn't remove it. Nothing was changed."));
    EXPECT_EQ(s.ultimo_de("error")["accion"]["es"],
              Valor("Quita el discurso entero, o recórtalo en tu programa de edición."));
}

// A pin of a stretch the clip does not have is refused with the clip's length, by both commands and in both states;
// one that runs past the end is kept to it, and the notice says so; a release is never refused for it.
TEST_F(Edicion_Rescates, FueraDelClip) {
    std::ofstream(dir_ / "footage_analysis.json", std::ios::trunc)
        << R"({"/v/a.mp4": {"type": "video", "metadata": {"duration_seconds": 8.0}}})";
    const Valor sin_cambio = json(R"({"archivo": "/v/a.mp4", "nombre": "a.mp4", "duracion": 8.0})");
    for (const char* estado : {"dentro", "fuera"}) {
        SCOPED_TRACE(estado);
        Salida s = fijar(std::string(R"([{"video_file": "/v/a.mp4", "start": 50, "end": 60, "estado": ")") + estado +
                         R"("}])");
        EXPECT_EQ(s.codigo, 1);
        EXPECT_EQ(s.codigo_error(), Valor("rescate_invalido"));
        const Valor e = s.ultimo_de("error");
        EXPECT_EQ(e["cambio"], Valor(0));
        EXPECT_EQ(e["duracion"], Valor(8.0));
        EXPECT_EQ(e["mensaje"]["en"], Valor("“a.mp4” lasts 8 s: that fragment lies past its end. Nothing was changed."));
        EXPECT_EQ(e["mensaje"]["es"], Valor("«a.mp4» dura 8 s: ese fragmento queda después de su final. No se cambió nada."));
    }
    Salida r = rescatar({"--inicio", "8", "--fin", "9"});
    EXPECT_EQ(r.codigo_error(), Valor("rescate_invalido"));
    Valor datos = r.ultimo_de("error").copia();
    for (const char* k : {"v", "tipo", "codigo", "mensaje", "accion"}) datos.borrar(k);
    EXPECT_EQ(datos, sin_cambio);
    EXPECT_FALSE(fs::exists(dir_ / "rescates.json"));
    EXPECT_FALSE(fs::exists(dir_ / "likejournal.jsonl"));

    // Past the end: kept to it, said; within a table's rounding of it, kept silently.
    Salida s = fijar(R"([{"video_file": "/v/a.mp4", "start": 5, "end": 12, "estado": "dentro"},
                         {"video_file": "/v/a.mp4", "start": 1, "end": 8.004, "estado": "fuera"}])");
    ASSERT_EQ(s.codigo, 0) << s.texto;
    EXPECT_EQ(s.resultado()["fijados"][0]["end"], Valor(8.0));
    EXPECT_EQ(s.resultado()["fijados"][1]["end"], Valor(8.0));
    EXPECT_EQ(s.ultimo_de("aviso")["codigo"], Valor("fragmento_hasta_el_final"));
    EXPECT_EQ(s.ultimo_de("aviso")["mensaje"]["en"], Valor("“a.mp4” lasts 8 s: the fragment was kept up to its end."));
    EXPECT_EQ(s.texto.find("fragmento_hasta_el_final"), s.texto.rfind("fragmento_hasta_el_final"));
    r = rescatar({"--inicio", "6", "--fin", "9.5"});
    ASSERT_EQ(r.codigo, 0) << r.texto;
    EXPECT_EQ(r.ultimo_de("aviso")["mensaje"]["es"], Valor("«a.mp4» dura 8 s: el fragmento quedó hasta su final."));
    EXPECT_EQ(r.resultado()["rescates"][2]["end"], Valor(8.0));
    EXPECT_EQ(rescatar({"--inicio", "50", "--fin", "60", "--quitar"}).codigo, 0);
    EXPECT_EQ(fijar(R"([{"video_file": "/v/a.mp4", "start": 50, "end": 60, "estado": "libre"}])").codigo, 0);
}

// ---------------------------------------------------------------------------------------------------- mesa

using Edicion_Mesa = Edicion;

// Sets a file's modification time to `s` whole seconds since the epoch.
void poner_hora(const fs::path& f, std::time_t s) {
    const timespec t[2] = {{s, 0}, {s, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), t, 0), 0) << f;
}

// Which stored tables are stale: their form, a newer plan, and source files gone or back since they were
// published ("E" an existing file, "M" a missing one, "L" a link to E, "R" a dangling link).
TEST_F(Edicion_Mesa, Vencida) {
    const fs::path e = dir_ / "e.mp4", l = dir_ / "l.mp4", r = dir_ / "r.mp4";
    std::ofstream(e) << "x";
    fs::create_symlink(e, l);
    fs::create_symlink(dir_ / "nada.mp4", r);
    auto con = [&](std::string t) {
        for (auto [k, v] : std::vector<std::pair<std::string, fs::path>>{
                 {"\"E\"", e}, {"\"M\"", dir_ / "falta.mp4"}, {"\"L\"", l}, {"\"R\"", r}})
            for (size_t i; (i = t.find(k)) != std::string::npos;) t.replace(i, k.size(), "\"" + v.string() + "\"");
        return t;
    };
    const std::string v = R"("version": 2, "esquema": 3, )";
    struct Caso {
        std::string tabla;
        int plan;  // seconds of the plan after the table; 99: no plan
        bool vencida;
    };
    const std::vector<Caso> casos = {
        {"null", 99, true},
        {"[]", 99, true},
        {R"({"esquema": 3})", 99, true},
        {R"({"version": 1, "esquema": 3})", 99, true},
        {R"({"version": "2", "esquema": 3})", 99, true},
        {R"({"version": 2, "esquema": 2})", 99, true},
        {R"({"version": 2, "esquema": 3})", 99, false},
        {R"({"version": 2.0, "esquema": 3, "archivos": []})", 99, false},
        {"{" + v + R"("rev": 1})", 1, true},
        {"{" + v + R"("rev": 1})", 0, false},
        {"{" + v + R"("rev": 1})", -1, false},
        {"{" + v + R"("archivos": [{"ruta": "E", "estado": "listo"}, {"ruta": "M", "estado": "falta"}]})", 0, false},
        {"{" + v + R"("archivos": [{"ruta": "E", "estado": "falta"}]})", 99, true},
        {"{" + v + R"("archivos": [{"ruta": "M", "estado": "listo"}]})", 99, true},
        {"{" + v + R"("archivos": [{"ruta": "M", "estado": "cola"}]})", 99, true},
        {"{" + v + R"("archivos": [{"ruta": "M"}]})", 99, true},
        {"{" + v + R"("archivos": [{"ruta": "E"}, {"ruta": "E", "estado": "provisorio"}]})", 99, false},
        {"{" + v + R"("archivos": [{"ruta": "L", "estado": "listo"}]})", 99, false},
        {"{" + v + R"("archivos": [{"ruta": "R", "estado": "listo"}]})", 99, true},
        {"{" + v + R"("archivos": [{"ruta": "R", "estado": "falta"}]})", 99, false},
        {"{" + v + R"("archivos": [{"ruta": "", "estado": "falta"}]})", 99, false},
        // Broken tables.
        {"{" + v + R"("archivos": {}})", 99, true},
        {"{" + v + R"("archivos": null})", 99, true},
        {"{" + v + R"("archivos": [{"estado": "falta"}]})", 99, true},
        {"{" + v + R"("archivos": [{"ruta": 3, "estado": "falta"}]})", 99, true},
        {"{" + v + R"("archivos": ["E"]})", 99, true},
    };
    const std::time_t t = 1700000000;
    for (const auto& c : casos) {
        const std::string tabla = con(c.tabla);
        SCOPED_TRACE(tabla + " plan " + std::to_string(c.plan));
        std::ofstream(dir_ / "mesa.json", std::ios::trunc) << tabla;
        poner_hora(dir_ / "mesa.json", t);
        fs::remove(dir_ / "edit_plan.json");
        if (c.plan != 99) {
            std::ofstream(dir_ / "edit_plan.json") << "{}";
            poner_hora(dir_ / "edit_plan.json", t + c.plan);
        }
        EXPECT_EQ(vion::mando::_mesa_vencida(dir_, json(tabla)), c.vencida);
    }
}

// A fresh table is answered exactly as stored, without publishing; a missing or stale one is published first
// (its `mesa` event before the answer) and answered as read back.
TEST_F(Edicion_Mesa, PublicadaCuandoVence) {
    auto eventos_de = [](const Salida& s) {
        std::vector<std::string> tipos;
        std::istringstream in(s.texto);
        for (std::string l; std::getline(in, l);) tipos.push_back(json(l)["tipo"].como_texto());
        return tipos;
    };
    Salida s = correr({"mesa", "--proyecto", p_});
    ASSERT_EQ(s.codigo, 0) << s.texto;
    EXPECT_EQ(eventos_de(s), (std::vector<std::string>{"inicio", "mesa", "resultado", "fin"}));
    EXPECT_EQ(s.ultimo_de("mesa")["rev"], Valor(1));
    Valor esperado = Valor::mapa({{"v", 1}, {"tipo", "resultado"}});
    esperado.actualizar(json(texto_de(dir_ / "mesa.json")));
    EXPECT_EQ(s.resultado(), esperado);
    EXPECT_EQ(s.resultado()["esquema"], Valor(vion::mesa::ESQUEMA));

    // A hand-made fresh table, keys the engine never writes included.
    const std::string propia = R"({"version": 2, "rev": 41, "esquema": 3, "propio": ["ñ", 1.5], "archivos": []})";
    std::ofstream(dir_ / "mesa.json", std::ios::trunc) << propia;
    s = correr({"mesa", "--proyecto", p_});
    ASSERT_EQ(s.codigo, 0) << s.texto;
    EXPECT_EQ(eventos_de(s), (std::vector<std::string>{"inicio", "resultado", "fin"}));
    esperado = Valor::mapa({{"v", 1}, {"tipo", "resultado"}});
    esperado.actualizar(json(propia));
    EXPECT_EQ(s.resultado(), esperado);
    EXPECT_EQ(s.resultado().claves(),
              (std::vector<std::string>{"v", "tipo", "version", "rev", "esquema", "propio", "archivos"}));

    // An older schema: the next revision, announced and answered.
    std::ofstream(dir_ / "mesa.json", std::ios::trunc) << R"({"version": 2, "rev": 41, "esquema": 2})";
    s = correr({"mesa", "--proyecto", p_});
    ASSERT_EQ(s.codigo, 0) << s.texto;
    EXPECT_EQ(s.ultimo_de("mesa")["rev"], Valor(42));
    EXPECT_EQ(s.resultado()["rev"], Valor(42));
    EXPECT_FALSE(s.resultado().contiene("propio"));
    EXPECT_EQ(s.resultado()["proyecto"], Valor("P"));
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
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$@\" >> " << vion::fixtures::sh(marca.string()) << "\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const std::string path_antes = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":" + path_antes).c_str(), 1);
    Salida s = correr({"confianza", "--proyecto", p_, "--guardar", "--abrir"});
    setenv("PATH", path_antes.c_str(), 1);
    ASSERT_EQ(s.codigo, 0) << s.texto;
    const fs::path pagina = dir_ / "informe-confianza.html";
    EXPECT_EQ(s.resultado().claves().back(), "archivo");
    EXPECT_EQ(s.resultado()["archivo"], Valor(pagina.string()));
    EXPECT_EQ(texto_de(marca), pagina.string() + "\n");
    const std::string es = texto_de(pagina);
    for (unsigned char c : es) ASSERT_LT(c, 0x80);
    // The footer carries the minute it was made in: two runs across a minute's turn differ there only.
    const auto sin_pie = [](const std::string& t) { return t.substr(0, t.find("<footer>")); };
    ASSERT_EQ(correr({"confianza", "--proyecto", p_, "--guardar", "--idioma", "es"}).codigo, 0);
    EXPECT_EQ(sin_pie(texto_de(pagina)), sin_pie(es));
    ASSERT_EQ(correr({"confianza", "--proyecto", p_, "--guardar", "--idioma", "en"}).codigo, 0);
    EXPECT_NE(texto_de(pagina), es);
}

}  // namespace
