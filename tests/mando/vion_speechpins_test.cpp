// Hand-marked speeches end to end on a copy of the analysed project: marking through the command, undo and redo,
// then a build that puts the marked file whole into the cut, announces a piece whose file is gone and shows the
// record among the table's speeches.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/atomico.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "plan/proyecto_cutlist.h"
#include "vion_motor.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;

namespace {

Valor leer(const fs::path& f) { return vion::herramientas::json_leer(vion::plataforma::leer_texto(f)); }

struct Corrida {
    int codigo;
    std::string salida;
    std::vector<Valor> evs;
    Valor resultado() const {
        for (const Valor& e : evs)
            if (e.obtener("tipo") == Valor("resultado")) return e;
        return Valor();
    }
};
Corrida correr(const std::vector<std::string>& args) {
    vion::prueba::Motor m(args);
    Corrida c;
    c.codigo = m.terminar();
    c.salida = m.leido;
    c.evs = vion::prueba::eventos_de(m.leido);
    return c;
}

}  // namespace

TEST(VionSpeechpins, MarcarDeshacerYArmar) {
    const fs::path base = vion::fixtures::carpeta_temporal("VionSpeechpins.MarcarDeshacerYArmar");
    vion::fixtures::Entorno datos("XDG_DATA_HOME", (base / "datos").c_str());
    const auto& p = vion::pruebas::proyecto_cutlist();
    const fs::path dir = base / "proyecto";
    fs::copy(p.proyecto, dir, fs::copy_options::recursive);
    for (const char* f : {"timeline.xml", "edit_plan.json", "mesa.json", ".vion.lock"}) fs::remove_all(dir / f);
    // Only the files whose curves can be measured, so that the build measures what it needs.
    const Valor fa = p.analisis();
    Valor solo = Valor::mapa();
    for (const auto& a : {p.limpia, (p.medios / "CamA" / "A002.mp4").string(), p.movida, p.foto, p.corte,
                          (p.medios / "CamB" / "B002.mp4").string(), p.gente, p.habla})
        if (fa.contiene(a)) solo.poner(a, fa[a]);
    vion::herramientas::escribir_json(dir / "footage_analysis.json", solo);
    const std::string d = dir.string();

    Corrida c = correr({"decidir-discursos", "--proyecto", d, "--marcar", p.habla});
    ASSERT_EQ(c.codigo, 0) << c.salida;
    const Valor marcado = c.resultado();
    ASSERT_EQ(marcado["manuales"].tamano(), 1u) << c.salida;
    const Valor registro = marcado["manuales"][0];
    const Valor id = registro["id"];
    EXPECT_EQ(marcado["cambiados"], Valor::lista({id}));
    EXPECT_EQ(marcado["sumados"], Valor::lista());
    EXPECT_EQ(registro["piezas"][0], Valor::mapa({{"video_file", p.habla}, {"por", "usuario"}}));

    // Undo with the pieces before (none), redo with those after.
    const auto poner = [&](const Valor& piezas) {
        return correr({"decidir-discursos", "--proyecto", d, "--poner",
                       vion::herramientas::json_texto(Valor::lista({Valor::mapa({{"id", id}, {"piezas", piezas}})}))});
    };
    c = poner(Valor::lista());
    ASSERT_EQ(c.codigo, 0) << c.salida;
    EXPECT_EQ(c.resultado()["manuales"], Valor::lista());
    EXPECT_EQ(c.resultado()["cambiados"], Valor::lista({id}));
    c = poner(registro["piezas"]);
    ASSERT_EQ(c.codigo, 0) << c.salida;
    EXPECT_EQ(c.resultado()["manuales"], Valor::lista({registro}));

    // The failures reach the application as their codes.
    c = correr({"decidir-discursos", "--proyecto", d, "--marcar", p.foto});
    EXPECT_NE(c.codigo, 0);
    EXPECT_NE(c.salida.find("discurso_invalido"), std::string::npos) << c.salida;

    // A record whose file is gone: the build announces it and goes on.
    Valor archivo = leer(dir / "speechpins.json");
    archivo["discursos"].agregar(Valor::mapa(
        {{"id", "m1"}, {"ts", 0}, {"piezas", Valor::lista({Valor::mapa({{"video_file", p.borrado}, {"por", "usuario"}})})}}));
    vion::herramientas::escribir_json(dir / "speechpins.json", archivo);

    c = correr({"armar", "--proyecto", d});
    ASSERT_EQ(c.codigo, 0) << c.salida;
    bool aviso = false;
    for (const Valor& e : c.evs)
        if (e.obtener("tipo") == Valor("aviso") && e.obtener("codigo") == Valor("discurso_pieza_falta"))
            aviso = e.obtener("archivo") == Valor(fs::path(p.borrado).filename().string());
    EXPECT_TRUE(aviso) << c.salida;
    const Valor plan = leer(dir / "edit_plan.json");
    std::vector<Valor> suyas;
    for (const Valor& x : plan["timeline"].elementos())
        if (x.obtener("video_file") == Valor(p.habla)) suyas.push_back(x);
    ASSERT_EQ(suyas.size(), 1u) << vion::herramientas::repr(plan["timeline"]);
    EXPECT_EQ(suyas[0]["start"], Valor(0.0));
    EXPECT_EQ(suyas[0]["reason"], Valor("discurso_usuario"));
    EXPECT_EQ(suyas[0]["discurso_usuario"], id);
    EXPECT_EQ(suyas[0]["full_speech"], Valor(true));
    EXPECT_TRUE(plan["speechpins"]["sin_angulo"].es_lista());
    bool fila = false;
    const Valor mesa = leer(dir / "mesa.json");
    for (const Valor& x : mesa["discursos"].elementos())
        fila = fila || (x.obtener("manual") == Valor(true) && x.obtener("id") == id);
    EXPECT_TRUE(fila);
}
