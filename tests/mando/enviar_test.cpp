// The shared pieces of the send command: its option check, the send label, the sequence names of an XML and the
// send record.
#include <gtest/gtest.h>

#include <fstream>

#include "core/eventos.h"
#include "export/lumaport_prueba.h"
#include "mando/mando.h"

namespace {

namespace fs = std::filesystem;
using vion::herramientas::Valor;
using vion::herramientas::json_leer;

// A code of -1 means the line was parsed and the command may go on. Checking it here ensures that
// the errors in the table below come from `_opciones_envio` and not from the parser. It is an
// EXPECT because an ASSERT can't be used in a function that returns a value.
vion::mando::Linea linea(const std::vector<std::string>& mas) {
    std::vector<std::string> a = {"enviar", "--proyecto", "/p"};
    a.insert(a.end(), mas.begin(), mas.end());
    const auto r = vion::mando::leer_linea(a);
    EXPECT_EQ(r.codigo, -1) << r.salida_error;
    return r.linea;
}

TEST(EnviarOpciones, Tabla) {
    struct Caso {
        std::vector<std::string> args;
        std::string error;  // empty: accepted
        std::set<std::string> secuencias;
        double fps = 0;
    };
    // Spaces around a name are dropped and repeats collapse in the set, but an empty item, as
    // after a trailing comma, or a different case is refused. For the rate, 999.9 passes and 1000
    // doesn't. "nan" has its own row because it compares false with every limit, so a plain test
    // for too low or too high would let it through.
    for (const Caso& c : std::vector<Caso>{
             {{"--secuencias", " seleccionados , completa "}, "", {"seleccionados", "completa"}},
             {{"--secuencias", "rechazados,rechazados"}, "", {"rechazados"}},
             {{"--secuencias", ""}, "secuencias_invalidas", {}},
             {{"--secuencias", "seleccionados,"}, "secuencias_invalidas", {}},
             {{"--secuencias", "Seleccionados"}, "secuencias_invalidas", {}},
             {{"--secuencias", "seleccionados", "--solo-sumados"}, "secuencias_invalidas", {}},
             {{"--previsto", "--solo-sumados"}, "secuencias_invalidas", {}},
             {{"--previsto", "--secuencias", "completa"}, "", {"completa"}},
             {{"--fps", "29.97"}, "", {}, 29.97},
             {{"--fps", "999.9"}, "", {}, 999.9},
             {{"--fps", " 25 "}, "", {}, 25.0},
             {{"--fps", "1e1"}, "", {}, 10.0},
             {{"--fps", "0"}, "fps_invalido", {}},
             {{"--fps", "-24"}, "fps_invalido", {}},
             {{"--fps", "1000"}, "fps_invalido", {}},
             {{"--fps", "abc"}, "fps_invalido", {}},
             {{"--fps", "29,97"}, "fps_invalido", {}},
             {{"--fps", "nan"}, "fps_invalido", {}},
             {{"--fps", "inf"}, "fps_invalido", {}},
         }) {
        std::string arg;
        for (const auto& a : c.args) arg += a + " ";
        try {
            // Reaching the line after this call means the options were accepted, so a row that
            // expects an error fails there.
            const auto o = vion::mando::_opciones_envio(linea(c.args));
            EXPECT_EQ(c.error, "") << arg;
            // An empty set, like a rate of 0 below, marks a value the row doesn't check. Neither
            // can be confused with an accepted value, since both are refused as input.
            if (!c.secuencias.empty()) {
                EXPECT_EQ(o.secuencias, c.secuencias) << arg;
            }
            if (c.fps != 0) {
                EXPECT_EQ(o.fps, c.fps) << arg;
            }
        } catch (const vion::eventos::ErrorMotor& e) {
            // A row meant to pass has an empty `error`, so an unexpected refusal fails here and
            // shows its code.
            EXPECT_EQ(e.codigo, c.error) << arg;
        }
    }
    // Options left out stay unset rather than taking a default, so the caller can tell "not given"
    // from a chosen value.
    const auto sin = vion::mando::_opciones_envio(linea({}));
    EXPECT_FALSE(sin.secuencias.has_value());
    EXPECT_FALSE(sin.fps.has_value());
    // A wait that isn't a number is refused earlier, by the parser itself, with code 2.
    EXPECT_EQ(vion::mando::leer_linea({"enviar", "--proyecto", "/p", "--espera", "abc"}).codigo, 2);
}

TEST(EnviarEtiqueta, SinBarrasNiDosPuntos) {
    // Each slash and colon becomes a hyphen and the spaces stay: "12/05: tarde" turns into "12-05-
    // tarde". The flag only adds the ending.
    EXPECT_EQ(vion::mando::etiqueta_envio("Boda 12/05: tarde", false), "Corvelle · Boda 12-05- tarde");
    EXPECT_EQ(vion::mando::etiqueta_envio("Boda", true), "Corvelle · Boda · sumados");
}

TEST(EnviarNombres, DeLasSecuencias) {
    const fs::path dir = vion::fixtures::carpeta_temporal("mando.enviar.nombres");
    // Four sequences at two depths: one has an empty name and one has no name at all. Only A and B
    // are returned, in document order.
    vion::prueba::escribir(dir / "t.xml", "<xmeml><project><children><bin><children><sequence><name>A</name></sequence>"
                                          "<sequence><name></name></sequence><sequence/></children></bin>"
                                          "<sequence><name>B</name></sequence></children></project></xmeml>");
    EXPECT_EQ(vion::mando::_nombres_en_xml((dir / "t.xml").string()), (std::vector<std::string>{"A", "B"}));
    // Neither XML that breaks off nor a file that doesn't exist throws; both give an empty list.
    vion::prueba::escribir(dir / "roto.xml", "<xmeml><sequence>");
    EXPECT_TRUE(vion::mando::_nombres_en_xml((dir / "roto.xml").string()).empty());
    EXPECT_TRUE(vion::mando::_nombres_en_xml((dir / "falta.xml").string()).empty());
}

TEST(EnviarRegistro, SeAgregaYLoIlegibleSeGuarda) {
    const fs::path dir = vion::fixtures::carpeta_temporal("mando.enviar.registro");
    const Valor e1 = json_leer(R"({"run": 1, "ts": "2026-12-19T10:00:00", "rescates": [], "pedido": "a"})");
    // The nested list, the whole-valued reals and the "ñ" are there to test the writing: 1.0 must
    // not become 1, nor the letter an escape.
    const Valor e2 = json_leer(R"({"run": 2, "ts": "2026-12-19T11:00:00", "rescates": [["/v.mp4", 1.0, 2.0]], "pedido": "ñ"})");
    vion::mando::registrar_envio(dir.string(), e1);
    vion::mando::registrar_envio(dir.string(), e2);
    // Compared as text, so the order of entries and keys, the spacing and the single line all
    // count, not just the values.
    EXPECT_EQ(vion::prueba::leer(dir / "envios.json"),
              R"([{"run": 1, "ts": "2026-12-19T10:00:00", "rescates": [], "pedido": "a"}, {"run": 2, "ts": "2026-12-19T11:00:00", "rescates": [["/v.mp4", 1.0, 2.0]], "pedido": "ñ"}])");
    // A record holding an object is kept aside, then replaced by a one-entry list.
    vion::prueba::escribir(dir / "envios.json", R"({"no": "lista"})");
    vion::mando::registrar_envio(dir.string(), e1);
    EXPECT_EQ(json_leer(vion::prueba::leer(dir / "envios.json")).tamano(), 1u);
    // Stays false if no file was set aside, so the check at the end covers both that the copy
    // exists and that it holds the old text unchanged. Only the start of its name is matched, as
    // the rest may vary.
    bool apartado = false;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("envios.json.ilegible-", 0) == 0)
            apartado = vion::prueba::leer(e.path()) == R"({"no": "lista"})";
    EXPECT_TRUE(apartado);
}

}  // namespace
