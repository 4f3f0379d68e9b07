// Camera identifiers, unique names, editing the camera list and the per-camera view.
#include <gtest/gtest.h>

#include "core/plataforma.h"
#include "core/solo.h"
#include "core/proyecto.h"
#include "proyecto_util.h"

using namespace proyecto_prueba;
namespace py = vion::proyecto;

namespace {

// Builds the smallest record that py::ids_camaras is given here: a `camaras` list in the order
// received. Name and folder hold the same text, so the expected identifiers can be read straight
// off the folder paths.
Valor registro_de(const std::vector<std::string>& carpetas) {
    Valor l = Valor::lista();
    for (const auto& c : carpetas) l.agregar(Valor::mapa({{"nombre", c}, {"carpeta", c}}));
    return Valor::mapa({{"camaras", l}});
}

std::vector<std::string> ids(const std::vector<std::string>& carpetas) { return py::ids_camaras(registro_de(carpetas)); }

// Keeps the order of the entries, so comparing the result checks which entry got which suffix and
// not just that the names differ.
std::vector<std::string> nombres(const Valor& entradas) {
    std::vector<std::string> v;
    for (const auto& e : entradas.elementos()) v.push_back(e["nombre"].como_texto());
    return v;
}

}  // namespace

// The slug comes from the last path component, lower-cased, with each character that is neither a
// letter nor numeric turned into one underscore and underscores stripped at both ends. "Boda-2024
// (1)" becomes "boda_2024__1_": the space and the opening bracket give two underscores in a row
// that are not merged, and the closing one is then stripped. When nothing is left, "1" stands in,
// so an identifier is never a bare "cam_".
TEST(ProyectoCamaras, SlugDeLaCarpeta) {
    const std::pair<const char*, const char*> casos[] = {
        {"/x/Cam A", "cam_cam_a"},
        {"/x/Cam A/", "cam_cam_a"},
        {"Boda-2024 (1)", "cam_boda_2024__1"},
        {"/x/---", "cam_1"},
        {"   ", "cam_1"},
        {"", "cam_1"},
        {"/", "cam_1"},
        {"/x/Ñandú", "cam_ñandú"},
        {"/x/Café", "cam_café"},
        {"/x/Cafe\xcc\x81", "cam_cafe"},              // a combining accent is no letter
        {"/x/İstanbul", "cam_i_stanbul"},             // full lower case: i and a combining dot
        {"/x/Cam²", "cam_cam²"},                      // characters with a numeric value stay
        {"/x/ⅫB", "cam_ⅻb"},
        {"/x/\xe3\x82\xab\xe3\x83\xa1\xe3\x83\xa9 1", "cam_カメラ_1"},
        {"/x/a\xff\xfe" "b", "cam_a__b"},            // each stray byte is one other character
        {"/x/\xe2\x82" "b", "cam_b"},                 // a cut sequence: two stray bytes, stripped at the ends
        {"/x/\xc2\xa0" "Cam\xe2\x80\x83", "cam_cam"}, // blanks in the Unicode sense are trimmed
        {"/x/_a_", "cam_a"},
    };
    for (const auto& [carpeta, slug] : casos) EXPECT_EQ(py::_slug_camara(carpeta), slug) << carpeta;
}

TEST(ProyectoCamaras, IdentificadoresYNombresUnicos) {
    using V = std::vector<std::string>;
    EXPECT_EQ(ids({"/a/CLIP", "/b/CLIP"}), (V{"cam_clip", "cam_clip_2"}));
    // Clashes are found on the slug, not on the folder text: three different spellings all reduce
    // to cam_cam_a and are numbered from 2 in list order.
    EXPECT_EQ(ids({"/a/Cam A", "/b/CAM A", "/c/cam-a"}), (V{"cam_cam_a", "cam_cam_a_2", "cam_cam_a_3"}));
    // A folder whose own slug is cam_clip_2 keeps it even when listed last. The second "clip"
    // therefore skips 2 and gets 3; the next line shows the same outcome with the order changed.
    EXPECT_EQ(ids({"/a/clip", "/b/clip", "/c/clip_2"}), (V{"cam_clip", "cam_clip_3", "cam_clip_2"}));
    EXPECT_EQ(ids({"/c/clip_2", "/a/clip", "/b/clip"}), (V{"cam_clip_2", "cam_clip", "cam_clip_3"}));
    // Both folders reduce to nothing and fall back to cam_1, and the fallback is numbered like any
    // other repeat.
    EXPECT_EQ(ids({"/a/!!", "/"}), (V{"cam_1", "cam_1_2"}));
    EXPECT_EQ(ids({"/a/b/", "/c/b"}), (V{"cam_b", "cam_b_2"}));
    EXPECT_EQ(ids({"/a/x", "/b/y"}), (V{"cam_x", "cam_y"}));

    EXPECT_EQ(nombres(py::_nombres_unicos({{"Cam", "/1"}, {"Cam", "/2"}, {"Cam", "/3"}})), (V{"Cam", "Cam 2", "Cam 3"}));
    // Display names, unlike identifiers, are settled in list order without reserving later ones.
    // The second "A" takes "A 2" first, so the entry really called "A 2" is now the repeat and
    // becomes "A 2 2".
    EXPECT_EQ(nombres(py::_nombres_unicos({{"A", "/1"}, {"A", "/2"}, {"A 2", "/3"}})), (V{"A", "A 2", "A 2 2"}));
    // Names are compared with case, whereas the slugs above are not.
    EXPECT_EQ(nombres(py::_nombres_unicos({{"a", "/1"}, {"A", "/2"}})), (V{"a", "A"}));
    EXPECT_EQ(py::_nombres_unicos({{"A", "/1"}})[0].claves(), (V{"nombre", "carpeta"}));

    EXPECT_EQ(py::pares_camaras(Valor::lista({Valor::lista({"A", "/1"})})), (std::vector<py::ParCamara>{{"A", "/1"}}));
    // An entry must be a list of exactly two items; a third item, or a plain text in place of the
    // list, is rejected rather than cut or padded.
    EXPECT_THROW(py::pares_camaras(Valor::lista({Valor::lista({"A", "/1", "x"})})), std::invalid_argument);
    EXPECT_THROW(py::pares_camaras(Valor::lista({"A"})), std::invalid_argument);
}

namespace {

// `d` is the folder the helper works in and `dir` the project folder inside it, which is what the
// py:: calls receive.
struct Proyecto {
    fs::path d, dir;
};

// The camera folders are created before py::crear runs, so the project is made over folders that
// exist. They start without clips unless the test has put some there; tests add clips afterwards
// and rely on the edit to count them.
Proyecto con_camaras(const std::string& etiqueta, const std::vector<py::ParCamara>& camaras) {
    Proyecto p;
    p.d = carpeta(etiqueta);
    p.dir = p.d / "proyecto";
    for (const auto& [n, c] : camaras) fs::create_directories(c);
    py::crear(p.dir, "P", camaras);
    return p;
}

// The value under each key is a filler. Pruning is judged by which keys survive and in what order.
Valor objeto_de(const std::vector<std::string>& claves) {
    Valor o = Valor::mapa();
    for (const auto& k : claves) o.poner(k, Valor::mapa({{"x", 1}}));
    return o;
}

}  // namespace

TEST(ProyectoCamaras, QuitarUnaDeDosClipMueveLosRelojes) {
    const fs::path d = carpeta("cam_clip");
    // Two folders named CLIP get cam_clip and cam_clip_2, so removing the first one hands its
    // identifier to the second.
    const std::string a = (d / "x" / "CLIP").string(), b = (d / "y" / "CLIP").string(), c = (d / "z" / "otra").string();
    Proyecto p = con_camaras("cam_clip", {{"A", a}, {"B", b}, {"C", c}});
    escribir(b + "/1.mp4", "x");
    // One entry per case: cam_clip is the camera to be removed, cam_clip_2 the one that will be
    // renamed, cam_otra refers to the renamed one, cam_vieja matches no camera, and cam_x refers
    // to the removed one.
    poner_json(p.dir / "relojes_usuario.json",
               Valor::mapa({{"antes", 1},
                            {"manual", Valor::mapa({{"cam_clip", Valor::mapa({{"corr", 1.5}, {"ref", Valor()}})},
                                                    {"cam_clip_2", Valor::mapa({{"corr", 2}, {"ref", Valor()}})},
                                                    {"cam_otra", Valor::mapa({{"ref", "cam_clip_2"}, {"corr", -1}})},
                                                    {"cam_vieja", 3},
                                                    {"cam_x", Valor::mapa({{"corr", 4}, {"ref", "cam_clip"}})}})},
                            {"elegida", "cam_clip_2"}}));
    // Two keys lie under the removed folder, one of them several levels down. The last lies under
    // no camera at all and must survive: an edit prunes what belonged to the removed camera, not
    // everything foreign.
    poner_json(p.dir / "footage_analysis.json", objeto_de({a + "/1.mp4", a + "/PRIVATE/M4ROOT/CLIP/2.mp4", b + "/1.mp4", "/lejos/3.mp4"}));
    escribir(p.dir / "timeline.xml", "<xml/>");

    const Valor r = py::editar_camaras(p.dir, {{"B", b}, {"C", c}}, {}, std::nullopt);
    EXPECT_EQ(r, json(p.dir / "proyecto.json"));
    EXPECT_EQ(r["videos_total"], Valor(1));
    EXPECT_EQ(py::ids_camaras(r), (std::vector<std::string>{"cam_clip", "cam_otra"}));
    const Valor rel = json(p.dir / "relojes_usuario.json");
    EXPECT_EQ(rel.claves(), (std::vector<std::string>{"antes", "manual", "elegida"}));
    // The second CLIP brings its correction 2 along and replaces the removed camera's 1.5, and
    // cam_otra's `ref` follows it to cam_clip. cam_x goes because its `ref` named the removed
    // camera; left in place, it would silently point at the other CLIP. cam_vieja is not touched.
    EXPECT_EQ(rel["manual"], Valor::mapa({{"cam_clip", Valor::mapa({{"corr", 2}, {"ref", Valor()}})},
                                          {"cam_otra", Valor::mapa({{"ref", "cam_clip"}, {"corr", -1}})},
                                          {"cam_vieja", 3}}));
    EXPECT_EQ(rel["elegida"], Valor("cam_clip"));
    EXPECT_EQ(json(p.dir / "footage_analysis.json").claves(), (std::vector<std::string>{b + "/1.mp4", "/lejos/3.mp4"}));
    // Removing a camera also deletes the timeline; a plain rename or reorder, tested further down,
    // keeps it.
    EXPECT_FALSE(fs::exists(p.dir / "timeline.xml"));

    // A chosen camera that was removed leaves `elegida` null, once another identifier changes.
    poner_json(p.dir / "relojes_usuario.json",
               Valor::mapa({{"elegida", "cam_clip"}, {"manual", Valor::mapa({{"cam_otra", 5}})}}));
    // The new folder is also called "otra" and is listed first, so it takes cam_otra and pushes C
    // to cam_otra_2. That change is what makes the clock file be rewritten, moving the value 5
    // with C.
    py::editar_camaras(p.dir, {{"B2", d.string() + "/w/otra"}, {"C", c}}, {}, std::nullopt);
    EXPECT_EQ(json(p.dir / "relojes_usuario.json"),
              Valor::mapa({{"elegida", Valor()}, {"manual", Valor::mapa({{"cam_otra_2", 5}})}}));
}

// A removed camera's clock fix stays under its identifier while no remaining camera takes it, for the camera found
// again at another folder to take back, even when another camera's identifier changes; one whose identifier a
// remaining camera takes goes, as does the time camera's choice of a removed camera.
TEST(ProyectoCamaras, QuitadaConservaSuRelojMientrasNadieTomeSuId) {
    const fs::path d = carpeta("cam_sigue");
    const std::string a = (d / "x" / "CLIP").string(), b = (d / "y" / "CLIP").string(), e = (d / "e" / "solo").string();
    Proyecto p = con_camaras("cam_sigue", {{"A", a}, {"B", b}, {"E", e}});
    poner_json(p.dir / "relojes_usuario.json",
               Valor::mapa({{"manual", Valor::mapa({{"cam_clip", 1}, {"cam_clip_2", 2},
                                                    {"cam_solo", Valor::mapa({{"corr", 3}, {"ref", "cam_clip_2"}})}})},
                            {"elegida", "cam_solo"}}));
    // B moves from cam_clip_2 to cam_clip, so its value 2 replaces A's 1. E's entry stays under
    // cam_solo, but its `ref` is still rewritten to B's new identifier. `elegida` becomes null
    // although E's settings are kept.
    py::editar_camaras(p.dir, {{"B", b}}, {}, std::nullopt);
    EXPECT_EQ(json(p.dir / "relojes_usuario.json"),
              Valor::mapa({{"manual", Valor::mapa({{"cam_clip", 2}, {"cam_solo", Valor::mapa({{"corr", 3}, {"ref", "cam_clip"}})}})},
                           {"elegida", Valor()}}));
}

TEST(ProyectoCamaras, ClipClipClip2) {
    const fs::path d = carpeta("cam_clip2");
    const std::string a = (d / "1" / "clip").string(), b = (d / "2" / "clip").string(), c = (d / "3" / "clip_2").string();
    Proyecto p = con_camaras("cam_clip2", {{"A", a}, {"B", b}, {"C", c}});
    ASSERT_EQ(py::ids_camaras(py::leer(p.dir)), (std::vector<std::string>{"cam_clip", "cam_clip_3", "cam_clip_2"}));
    // 7 belongs to B and 8 to C. Once C is gone cam_clip_2 is free, B takes it, and 7 must replace
    // 8 instead of being lost to the old entry.
    poner_json(p.dir / "relojes_usuario.json",
               Valor::mapa({{"manual", Valor::mapa({{"cam_clip_3", 7}, {"cam_clip_2", 8}})}, {"elegida", "cam_clip_3"}}));
    py::editar_camaras(p.dir, {{"A", a}, {"B", b}}, {}, std::nullopt);
    EXPECT_EQ(json(p.dir / "relojes_usuario.json"),
              Valor::mapa({{"manual", Valor::mapa({{"cam_clip_2", 7}})}, {"elegida", "cam_clip_2"}}));

    // No identifier changes: the file is left as it is, settings of the removed camera included.
    const std::string antes = leer(p.dir / "relojes_usuario.json");
    // A is cam_clip before and after, so nothing is renamed. B's value and the choice of B both
    // stay, and the text is compared whole to catch even a rewrite with equal content.
    py::editar_camaras(p.dir, {{"A", a}}, {}, std::nullopt);
    EXPECT_EQ(leer(p.dir / "relojes_usuario.json"), antes);
}

TEST(ProyectoCamaras, TarjetaQuitadaSeLlevaSusClipsAnidados) {
    const fs::path d = carpeta("cam_tarjeta");
    // One camera folder lies inside another, so a path prefix alone cannot decide what goes with
    // the card.
    const std::string tarjeta = (d / "card").string(), dentro = (d / "card" / "inner").string(),
                      otra = (d / "otra").string();
    Proyecto p = con_camaras("cam_tarjeta", {{"Tarjeta", tarjeta}, {"Dentro", dentro}, {"Otra", otra}});
    // The two files directly on the card should go with it. The two under "inner" also begin with
    // the card's path but still belong to a remaining camera.
    const std::vector<std::string> claves = {tarjeta + "/PRIVATE/M4ROOT/CLIP/C0001.MP4", dentro + "/x.mp4",
                                             dentro + "/sub/y.mp4", otra + "/z.mp4", tarjeta + "/a.mp4"};
    for (const char* n : {"footage_analysis.json", "transcripts.json", "escenas_cache.json", "calidad_parcial.json"})
        poner_json(p.dir / n, objeto_de(claves));
    Valor cands = Valor::lista();
    for (const auto& k : claves) cands.agregar(Valor::mapa({{"video_file", k}}));
    // A candidate with no `video_file` cannot be tied to a camera and must be kept.
    cands.agregar(Valor::mapa({{"sin", "video"}}));
    poner_json(p.dir / "speech_candidates.json", Valor::mapa({{"version", 1}, {"candidates", cands}, {"extra", true}}));

    py::editar_camaras(p.dir, {{"Dentro", dentro}, {"Otra", otra}}, {}, std::nullopt);
    const std::vector<std::string> quedan = {dentro + "/x.mp4", dentro + "/sub/y.mp4", otra + "/z.mp4"};
    for (const char* n : {"footage_analysis.json", "transcripts.json", "escenas_cache.json", "calidad_parcial.json"})
        EXPECT_EQ(json(p.dir / n).claves(), quedan) << n;
    const Valor sc = json(p.dir / "speech_candidates.json");
    EXPECT_EQ(sc.claves(), (std::vector<std::string>{"version", "candidates", "extra"}));
    // Six candidates less the two on the card leave four, with the one lacking a video still last.
    ASSERT_EQ(sc["candidates"].tamano(), 4u);
    EXPECT_EQ(sc["candidates"][3], Valor::mapa({{"sin", "video"}}));
}

TEST(ProyectoCamaras, RenombrarNoTocaElAnalisisYLosSueltosSeSuman) {
    const fs::path d = carpeta("cam_renombrar");
    const std::string a = (d / "a").string(), b = (d / "b").string();
    Proyecto p = con_camaras("cam_renombrar", {{"A", a}, {"B", b}});
    escribir(a + "/1.mp4", "x");
    escribir(a + "/2.mp4", "x");
    escribir(a + "/3.mp4", "x");
    escribir(b + "/4.mp4", "x");
    // Written by hand, not through poner_json, so that comparing the text afterwards shows any
    // rewrite of the file.
    escribir(p.dir / "footage_analysis.json", "{\"" + a + "/1.mp4\": {}}");
    escribir(p.dir / "timeline.xml", "<xml/>");
    // Same two folders, with a new name, a new order and A cut down to one loose file. No folder
    // leaves, so the analysis and the timeline stay. The total is one loose file from A plus one
    // clip in B.
    Valor r = py::editar_camaras(p.dir, {{"Bé", b}, {"A", a}}, {}, py::ListaSolo{{a, {a + "/1.mp4"}}});
    EXPECT_EQ(leer(p.dir / "footage_analysis.json"), "{\"" + a + "/1.mp4\": {}}");
    EXPECT_TRUE(fs::exists(p.dir / "timeline.xml"));
    EXPECT_EQ(r["camaras"][1]["archivos"], Valor::lista({a + "/1.mp4"}));
    EXPECT_EQ(r["videos_total"], Valor(2));

    // Loose files add to those already recorded: 2.mp4 joins, 1.mp4 is not repeated, and the total
    // is 2 + 1.
    r = py::editar_camaras(p.dir, {{"A", a}, {"B", b}}, {}, py::ListaSolo{{a, {a + "/2.mp4", a + "/1.mp4"}}});
    EXPECT_EQ(r["camaras"][0]["archivos"], Valor::lista({a + "/1.mp4", a + "/2.mp4"}));
    EXPECT_EQ(r["videos_total"], Valor(3));

    // A folder both whole and loose ends up whole.
    r = py::editar_camaras(p.dir, {{"A", a}, {"B", b}}, {a}, py::ListaSolo{{a, {a + "/3.mp4"}}});
    EXPECT_FALSE(r["camaras"][0].contiene("archivos"));
    EXPECT_EQ(r["videos_total"], Valor(4));

    const std::string antes = leer(p.dir / "proyecto.json");
    try {
        // This edit would also remove B, so the unchanged record checked below shows that the
        // loose folders are validated before anything is saved.
        py::editar_camaras(p.dir, {{"A", a}}, {}, py::ListaSolo{{"/otra", {"/otra/1.mp4"}}});
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "--solo de carpetas que no son cámaras: ['/otra']");
    }
    EXPECT_EQ(leer(p.dir / "proyecto.json"), antes);
}

TEST(ProyectoCamaras, UnArchivoDeAnalisisIlegibleNoDejaNadaAMedias) {
    const fs::path d = carpeta("cam_ilegible");
    const std::string a = (d / "a").string(), b = (d / "b").string();
    Proyecto p = con_camaras("cam_ilegible", {{"A", a}, {"B", b}});
    const std::string fa = "{\"" + a + "/1.mp4\": {}}";
    escribir(p.dir / "footage_analysis.json", fa);
    // Valid JSON, but a list where an object keyed by path is needed. The other analysis file is
    // sound and holds a key of the camera being removed, so it would lose that key if files were
    // rewritten one by one before all had been read.
    escribir(p.dir / "calidad_parcial.json", "[1]");
    const std::string antes = leer(p.dir / "proyecto.json");
    EXPECT_ANY_THROW(py::editar_camaras(p.dir, {{"B", b}}, {}, std::nullopt));
    EXPECT_EQ(leer(p.dir / "footage_analysis.json"), fa);
    EXPECT_EQ(leer(p.dir / "proyecto.json"), antes);
    // The same guarantee when the text does not parse at all.
    escribir(p.dir / "calidad_parcial.json", "{roto");
    EXPECT_ANY_THROW(py::editar_camaras(p.dir, {{"B", b}}, {}, std::nullopt));
    EXPECT_EQ(leer(p.dir / "footage_analysis.json"), fa);
}

TEST(ProyectoCamaras, CamarasYEnteros) {
    const fs::path d = carpeta("cam_enteros");
    Proyecto p = con_camaras("cam_enteros", {{"Uno", (d / "x" / "CLIP").string()}, {"Dos", (d / "y" / "CLIP").string()}});
    // The first part maps each identifier to its display name, the second is a set of files taken
    // from speech_overrides.json. With that file absent, the set is empty.
    auto [mapa, enteros] = py::camaras_y_enteros(p.dir);
    EXPECT_EQ(mapa, Valor::mapa({{"cam_clip", "Uno"}, {"cam_clip_2", "Dos"}}));
    EXPECT_TRUE(enteros.empty());
    // Only entries set to true count; a false one is left out of the set.
    poner_json(p.dir / "speech_overrides.json", Valor::mapa({{"files", Valor::mapa({{"/a.mp4", true}, {"/b.mp4", false}})}}));
    EXPECT_EQ(py::camaras_y_enteros(p.dir).second, std::set<std::string>{"/a.mp4"});
    // Damaged answers are ignored, as the build ignores them; the file stays as it was.
    escribir(p.dir / "speech_overrides.json", "{roto");
    EXPECT_TRUE(py::camaras_y_enteros(p.dir).second.empty());
    EXPECT_EQ(vion::plataforma::leer_texto(p.dir / "speech_overrides.json"), "{roto");
}

// A record made again with fewer cameras: what lies under no folder of it leaves the analysis; a camera reached
// through a link keeps its clips (the analysis names them by the link's target), as do the folders of a days
// manifest and keys that are no media paths. A manifest that names no folders by full path prunes nothing.
TEST(ProyectoCamaras, LoQueNingunaCamaraTieneSaleDelAnalisis) {
    // Resolved up front because keys are matched against the targets of links. If the scratch
    // folder itself lay behind a link, the paths built below would not match.
    const fs::path d = fs::canonical(carpeta("cam_ajenos.medios"));
    const std::string a = (d / "a").string(), b = (d / "b").string(), dia = (d / "dia1").string();
    fs::create_directories(d / "real");
    fs::create_directory_symlink(d / "real", d / "enlace");
    Proyecto p = con_camaras("cam_ajenos", {{"A", a}, {"E", (d / "enlace").string()}});
    // In order: a plain camera, the target of the linked camera, a folder of no camera, a folder
    // only a days manifest can claim, and a key that is no path.
    const std::vector<std::string> claves = {a + "/1.mp4", (d / "real" / "2.mp4").string(), b + "/3.mp4",
                                             dia + "/4.mp4", "_meta"};
    // Puts all five keys back in the three files, since each successful pruning rewrites them.
    auto poner = [&] {
        for (const char* n : {"footage_analysis.json", "transcripts.json"}) poner_json(p.dir / n, objeto_de(claves));
        Valor cands = Valor::lista();
        for (const auto& k : claves) cands.agregar(Valor::mapa({{"video_file", k}}));
        poner_json(p.dir / "speech_candidates.json", Valor::mapa({{"candidates", cands}}));
    };
    poner();
    Valor registro = json(p.dir / "proyecto.json");
    // The result lists the files that changed, so a second run over the same record returns
    // nothing.
    EXPECT_EQ(py::soltar_ajenos(p.dir, registro),
              (std::vector<std::string>{"footage_analysis.json", "transcripts.json", "speech_candidates.json"}));
    const std::vector<std::string> quedan = {a + "/1.mp4", (d / "real" / "2.mp4").string(), "_meta"};
    EXPECT_EQ(json(p.dir / "footage_analysis.json").claves(), quedan);
    EXPECT_EQ(json(p.dir / "speech_candidates.json")["candidates"].tamano(), 3u);
    EXPECT_TRUE(py::soltar_ajenos(p.dir, registro).empty()) << "nothing more to drop";

    poner();
    // `dias` is set on the record in memory; the one on disk is not updated, so the pruning must
    // work from its argument. The clip in dia1 now stays while the one in b still goes.
    registro.poner("dias", Valor::mapa({{"days", Valor::lista({Valor::mapa({{"folders", Valor::lista({dia})}})})}}));
    py::soltar_ajenos(p.dir, registro);
    EXPECT_EQ(json(p.dir / "footage_analysis.json").claves(),
              (std::vector<std::string>{a + "/1.mp4", (d / "real" / "2.mp4").string(), dia + "/4.mp4", "_meta"}));

    poner();
    // "dia1" is not a full path, so there is no telling which clips it covers. Nothing is dropped,
    // not even the clip in b that the previous two runs removed.
    registro.poner("dias", Valor::mapa({{"days", Valor::lista({Valor::mapa({{"folders", Valor::lista({"dia1"})}})})}}));
    EXPECT_TRUE(py::soltar_ajenos(p.dir, registro).empty());
    EXPECT_EQ(json(p.dir / "footage_analysis.json").claves(), claves);
}
