// Hand pins and the controls through real engine processes, then the build: the later pin decides the stretch it
// covers. A shot taken out whole, the longest shot lowered so the engine keeps only part of it, then the rest added
// back: the rest is in the plan and in the Selects of timeline.xml, and only the engine's part stays out. A marked
// speech leaves the cut whole or not at all, and no pin lies past its clip's end.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/herramientas.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "plan/proyecto_cutlist.h"
#include "vion_motor.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;

namespace {

Valor leer(const fs::path& f) { return vion::herramientas::json_leer(vion::plataforma::leer_texto(f)); }

// The stretches of `vf` in a plan list, as "start-end" texts to two decimals.
std::string tramos(const Valor& lista, const std::string& vf, const char* razon = nullptr) {
    std::string out;
    for (const Valor& x : lista.elementos()) {
        if (x.obtener("video_file") != Valor(vf)) continue;
        if (razon && x.obtener("reason") != Valor(razon)) continue;
        char b[64];
        std::snprintf(b, sizeof b, "%s%.2f-%.2f", out.empty() ? "" : " ", x["start"].como_real(), x["end"].como_real());
        out += b;
    }
    return out;
}

}  // namespace

TEST(VionFijarArmar, ElPinPosteriorDecideSuTramo) {
    const fs::path base = vion::fixtures::carpeta_temporal("vion_fijar_armar.ElPinPosteriorDecideSuTramo");
    vion::fixtures::Entorno datos("XDG_DATA_HOME", (base / "datos").c_str());
    const auto& p = vion::pruebas::proyecto_cutlist();
    const fs::path dir = base / "proyecto";
    fs::copy(p.proyecto, dir, fs::copy_options::recursive);
    for (const char* f : {"timeline.xml", "edit_plan.json", "mesa.json", ".vion.lock", "rescates.json"})
        fs::remove_all(dir / f);
    const std::string d = dir.string();
    auto correr = [&](std::vector<std::string> args) {
        vion::prueba::Motor m(args);
        EXPECT_EQ(m.terminar(), 0) << args[0] << ": " << m.leido;
    };
    const double dur = p.analisis()[p.limpia]["metadata"]["duration_seconds"].como_real();
    ASSERT_GT(dur, 3.0);
    const std::string fin = std::to_string(dur);

    correr({"armar", "--proyecto", d});
    EXPECT_NE(tramos(leer(dir / "edit_plan.json")["timeline"], p.limpia), "");
    // Out over the whole clip, the longest shot at 2 s, a build: the engine keeps its best 2 s, which the removal
    // takes out, and leaves the rest out as not the best stretch.
    correr({"fijar", "--proyecto", d, "--cambios",
            R"([{"video_file": ")" + p.limpia + R"(", "start": 0, "end": )" + fin + R"(, "estado": "fuera"}])"});
    correr({"ajustes", "--proyecto", d, "--cont", "-2"});
    correr({"armar", "--proyecto", d});
    Valor plan = leer(dir / "edit_plan.json");
    EXPECT_EQ(tramos(plan["timeline"], p.limpia), "");
    const std::string quitado = tramos(plan["discard_log"], p.limpia, "quitado_usuario");
    Valor resto;
    for (const Valor& x : plan["discard_log"].elementos())
        if (x.obtener("video_file") == Valor(p.limpia) && x.obtener("reason") != Valor("quitado_usuario")) resto = x;
    ASSERT_TRUE(resto.es_mapa()) << vion::herramientas::json_texto(plan["discard_log"]);
    ASSERT_NE(quitado, "");

    // That rest added back.
    correr({"fijar", "--proyecto", d, "--cambios",
            R"([{"video_file": ")" + p.limpia + R"(", "start": )" + vion::herramientas::json_texto(resto["start"]) +
                R"(, "end": )" + vion::herramientas::json_texto(resto["end"]) + R"(, "estado": "dentro"}])"});
    correr({"armar", "--proyecto", d});
    plan = leer(dir / "edit_plan.json");
    const Valor un = Valor::lista({resto});
    EXPECT_EQ(tramos(plan["timeline"], p.limpia), tramos(un, p.limpia)) << vion::herramientas::json_texto(plan);
    // The engine's best 2 s stay out as the user's removal, and nothing else of the clip is left out.
    EXPECT_EQ(tramos(plan["discard_log"], p.limpia), quitado);
    EXPECT_EQ(tramos(plan["discard_log"], p.limpia, "quitado_usuario"), quitado);

    // The Selects of the XML play the clip.
    const std::string xml = vion::plataforma::leer_texto(dir / "timeline.xml");
    const auto desde = xml.find("<name>Seleccionados ");
    ASSERT_NE(desde, std::string::npos);
    const auto hasta = xml.find("<sequence", desde);
    const std::string selects = xml.substr(desde, hasta == std::string::npos ? std::string::npos : hasta - desde);
    EXPECT_NE(selects.find("<name>" + fs::path(p.limpia).stem().string()), std::string::npos);
}

// A speech the user marked goes whole into the cut: taking out a part of it is refused with the reason and stores
// nothing, taking out the whole takes it out of the built cut; a keep of a stretch past the clip's end is refused
// with its length by both edit commands.
TEST(VionFijarArmar, UnDiscursoSeQuitaEnteroYNadaPasaDelFinal) {
    const fs::path base = vion::fixtures::carpeta_temporal("vion_fijar_armar.UnDiscursoSeQuitaEntero");
    vion::fixtures::Entorno datos("XDG_DATA_HOME", (base / "datos").c_str());
    const auto& p = vion::pruebas::proyecto_cutlist();
    const fs::path dir = base / "proyecto";
    fs::copy(p.proyecto, dir, fs::copy_options::recursive);
    for (const char* f : {"timeline.xml", "edit_plan.json", "mesa.json", ".vion.lock", "rescates.json"})
        fs::remove_all(dir / f);
    const std::string d = dir.string();
    auto correr = [&](std::vector<std::string> args, int esperado = 0) {
        vion::prueba::Motor m(args);
        EXPECT_EQ(m.terminar(), esperado) << args[0] << ": " << m.leido;
        return vion::prueba::eventos_de(m.leido);
    };
    auto error_de = [](const std::vector<Valor>& evs) {
        for (const Valor& e : evs)
            if (e.obtener("tipo") == Valor("error")) return e;
        return Valor();
    };
    correr({"decidir-discursos", "--proyecto", d, "--marcar", p.habla});
    correr({"armar", "--proyecto", d});
    Valor plan = leer(dir / "edit_plan.json");
    Valor discurso;
    for (const Valor& x : plan["timeline"].elementos())
        if (x.obtener("video_file") == Valor(p.habla)) discurso = x;
    ASSERT_TRUE(discurso.es_mapa()) << vion::herramientas::json_texto(plan["timeline"]);
    ASSERT_TRUE(discurso["prot"].verdad());
    const double a = discurso["start"].como_real(), b = discurso["end"].como_real();
    auto cambio = [&](double s, double e, const char* estado, const std::string& video) {
        return "[{\"video_file\": " + vion::herramientas::json_texto(Valor(video)) + ", \"start\": " +
               std::to_string(s) + ", \"end\": " + std::to_string(e) + ", \"estado\": \"" + estado + "\"}]";
    };

    // A quarter of it: refused, nothing stored, and the cut keeps it.
    Valor e = error_de(correr({"fijar", "--proyecto", d, "--cambios", cambio(a + (b - a) / 4, a + (b - a) / 2, "fuera", p.habla)}, 1));
    EXPECT_EQ(e["codigo"], Valor("discurso_entero"));
    EXPECT_EQ(e["nombre"], Valor(fs::path(p.habla).filename().string()));
    EXPECT_FALSE(fs::exists(dir / "rescates.json"));

    // Past the end of the clip: refused by both commands, with the clip's length.
    const double largo = p.analisis()[p.limpia]["metadata"]["duration_seconds"].como_real();
    e = error_de(correr({"fijar", "--proyecto", d, "--cambios", cambio(largo + 46, largo + 56, "dentro", p.limpia)}, 1));
    EXPECT_EQ(e["codigo"], Valor("rescate_invalido"));
    EXPECT_EQ(e["duracion"], Valor(vion::herramientas::redondear(largo, 2)));
    e = error_de(correr({"rescatar", "--proyecto", d, "--video", p.limpia, "--inicio", std::to_string(largo + 46),
                         "--fin", std::to_string(largo + 56)},
                        1));
    EXPECT_NE(e["mensaje"]["en"].como_texto().find("lasts"), std::string::npos) << vion::herramientas::json_texto(e);
    EXPECT_FALSE(fs::exists(dir / "rescates.json"));

    // The whole of it, as the table pins it: out of the cut, logged as the user's removal.
    correr({"fijar", "--proyecto", d, "--cambios", cambio(a, b, "fuera", p.habla)});
    correr({"armar", "--proyecto", d});
    plan = leer(dir / "edit_plan.json");
    EXPECT_EQ(tramos(plan["timeline"], p.habla), "");
    EXPECT_NE(tramos(plan["discard_log"], p.habla, "quitado_usuario"), "");
}
