// What a project occupies, what «Liberar espacio» reclaims, the space report and the freeing itself.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/proyecto.h"
#include "mando/mando.h"
#include "proyecto_util.h"

using namespace proyecto_prueba;
namespace py = vion::proyecto;

namespace {

// Measures allocated blocks, not file length: a one-byte file counts for whatever the file system
// sets aside for it. `lstat` keeps a link's cost to the link itself. A missing path records a test
// failure and adds 0, because `st` starts zeroed.
std::int64_t ocupa(const fs::path& p) {
    struct stat st{};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return static_cast<std::int64_t>(st.st_blocks) * 512;
}

// Everything below `d`, links not followed: the hand sum.
std::int64_t todo(const fs::path& d) {
    // The iterator starts with the contents of `d`, so the folder's own blocks are left out;
    // callers that need them add `ocupa(d)`. Directory links are counted but not entered, which is
    // the iterator's default.
    std::int64_t s = 0;
    for (auto it = fs::recursive_directory_iterator(d); it != fs::recursive_directory_iterator(); ++it) s += ocupa(it->path());
    return s;
}

// Builds a project on disk and, beside it, the lists of what each kind of freeing should take and
// what should survive. The tests compare the program's listings with these lists, so a file added
// here must also go into the right list.
struct Proyecto {
    // `fuera` is a sibling of `dir`, so nothing in it enters a sum over the project; the project
    // reaches it only through links.
    fs::path dir, fuera;
    // `visor` is ordered: its last three entries are folders that must come after their contents.
    // `huerfanos` is compared as a whole vector, so its order counts too. `vistas` is compared as
    // a set.
    std::vector<fs::path> visor, vistas, huerfanos, quedan;

    explicit Proyecto(const std::string& etiqueta) {
        vion::mando::conectar();
        const fs::path base = carpeta("espacio_" + etiqueta);
        dir = base / "p";
        fuera = base / "otro_disco";
        poner_json(dir / "proyecto.json", Valor::mapa({{"contrato", 1}, {"nombre", "P"}, {"camaras", Valor::lista()}}));
        // Viewer copies on another disk, behind a link: never counted nor deleted.
        escribir(fuera / "copias" / "a.mp4", std::string(10000, 'v'));
        fs::create_directory_symlink(fuera / "copias", dir / "proxies");
        const fs::path tira = dir / "miniaturas" / "cuadros" / "0123456789abcdef-2500";
        escribir(tira / "tramo-0.mjpeg", std::string(5000, 'c'));
        escribir(tira / "tramo-1.mjpeg", "c");
        escribir(dir / "miniaturas" / "._cuadros", "m");
        escribir(dir / "miniaturas" / "0123456789abcdef-360.jpg", "jpg");  // a loose thumbnail of the older layout
        visor = {tira / "tramo-0.mjpeg", tira / "tramo-1.mjpeg", tira, dir / "miniaturas/cuadros",
                 dir / "miniaturas/._cuadros"};
        // The eight hex digits at the end of the name mark a copy as the program's; the user's
        // `Boda.prproj` in the same folder lacks them and has to stay.
        escribir(dir / "voicestand" / "C0001-0a1b2c3d.mp4", std::string(9000, 's'));
        escribir(dir / "voicestand" / "Boda.prproj", "del usuario");
        escribir(fuera / "suyo" / "x.txt", "x");
        // Under a copy's name, a link: removed as a link, what it points at untouched.
        fs::create_directory_symlink(fuera / "suyo", dir / "voicestand" / "C0002-0a1b2c3d.mp4");
        escribir(dir / "vista" / "vista-3.jpg", "v");
        escribir(dir / "vista" / "._hoja-12.jpg", "v");
        escribir(dir / "vista" / "notas.txt", "del usuario");
        // Differs from the removable `vista-3.jpg` only in its extension, so a looser name match
        // would delete a user's file.
        escribir(dir / "vista" / "vista-3.jpeg", "del usuario");
        escribir(dir / ".vista" / "mosaico-31.jpg", "v");
        vistas = {dir / "voicestand/C0001-0a1b2c3d.mp4", dir / "voicestand/C0002-0a1b2c3d.mp4", dir / "vista/vista-3.jpg",
                  dir / "vista/._hoja-12.jpg", dir / ".vista/mosaico-31.jpg"};
        // The recorded path lies in `/antes`, not in this project, yet
        // `soundbench/a_corregido.wav` must count as used. The match therefore has to rest on the
        // file name, as for a project that was moved.
        poner_json(dir / "soundbench.json",
                   Valor::mapa({{"archivos", Valor::mapa({{"/mic/a.wav", Valor::mapa({{"audio_corregido",
                                                                                       "/antes/a_corregido.wav"}})}})}}));
        escribir(dir / "soundbench" / "a_corregido.wav", std::string(7000, 'a'));
        escribir(dir / "soundbench" / "._a_corregido.wav", "a");
        escribir(dir / "soundbench" / "b_corregido.wav", std::string(7000, 'b'));
        escribir(dir / "soundbench" / "._b_corregido.wav", "b");
        // No record names this file either, but it lies in a subfolder and is expected to stay:
        // only files directly in `soundbench` can be orphans.
        escribir(dir / "soundbench" / "sub" / "c_corregido.wav", "c");
        huerfanos = {dir / "soundbench/._b_corregido.wav", dir / "soundbench/b_corregido.wav"};
        quedan = {dir / "vista/notas.txt", dir / "vista/vista-3.jpeg", dir / "voicestand/Boda.prproj", dir / "proxies",
                  fuera / "copias/a.mp4",
                  fuera / "suyo/x.txt", dir / "soundbench/a_corregido.wav", dir / "soundbench/._a_corregido.wav",
                  dir / "soundbench/sub/c_corregido.wav"};
    }
};

// Adds each path as given, so a path listed twice is counted twice.
std::int64_t suma(const std::vector<fs::path>& ps) {
    std::int64_t s = 0;
    for (const auto& p : ps) s += ocupa(p);
    return s;
}

// Keeps the order of the listing and drops the metadata, so that callers can check the deletion
// order as well as the contents.
std::vector<fs::path> rutas(const py::ListaEntradas& l) {
    std::vector<fs::path> r;
    for (const auto& [p, md] : l) r.push_back(p);
    return r;
}

}  // namespace

TEST(ProyectoEspacio, LoQueSePuedeBorrarYElInforme) {
    Proyecto f("informe");
    // Deepest first: the strips, their folder, the strips' folder, its companion.
    const auto visor = rutas(py::_borrables(f.dir, py::_VISOR));
    // Compared as sets because the two strip files may come in either order.
    EXPECT_EQ(std::set<fs::path>(visor.begin(), visor.end()), std::set<fs::path>(f.visor.begin(), f.visor.end()));
    // The sets would hide a duplicate, which the size check catches. It has to be fatal, since the
    // next line steps back three entries from the end.
    ASSERT_EQ(visor.size(), f.visor.size());
    // A folder can only be removed once it is empty, so the strip folder must precede `cuadros`,
    // with the companion file last.
    EXPECT_TRUE(std::equal(visor.end() - 3, visor.end(), f.visor.end() - 3));
    auto vistas = rutas(py::_borrables(f.dir, py::_VISTAS));
    EXPECT_EQ(std::set<fs::path>(vistas.begin(), vistas.end()), std::set<fs::path>(f.vistas.begin(), f.vistas.end()));
    EXPECT_EQ(py::_corregidos_sin_usar(f.dir), f.huerfanos);

    const Valor e = py::espacio(f.dir);
    EXPECT_EQ(e.claves(), (std::vector<std::string>{"ocupa", "visor", "vistas", "empaquetar", "huerfanos", "huerfanos_n",
                                                    "en_pausa", "disco", "libre", "audio", "volver"}));
    EXPECT_EQ(e["ocupa"], Valor(todo(f.dir)));
    EXPECT_EQ(e["visor"], Valor(suma(f.visor)));
    EXPECT_EQ(e["vistas"], Valor(suma(f.vistas)));
    // The gain from packing is the loose file's blocks minus the 3 bytes of "jpg" that move into
    // the pack: with 4096 bytes allocated, 4093.
    EXPECT_EQ(e["empaquetar"], Valor(ocupa(f.dir / "miniaturas/0123456789abcdef-360.jpg") - 3));
    EXPECT_EQ(e["huerfanos"], Valor(suma(f.huerfanos)));
    // Two orphan files are listed, but `._b_corregido.wav` is the companion of `b_corregido.wav`,
    // so they count as one recording.
    EXPECT_EQ(e["huerfanos_n"], Valor(1));
    EXPECT_EQ(e["en_pausa"], Valor(false));
    // The audio that would remain: the contents of `soundbench` plus the folder's own blocks, less
    // the orphans, which are reported apart.
    EXPECT_EQ(e["audio"], Valor(todo(f.dir / "soundbench") + ocupa(f.dir / "soundbench") - suma(f.huerfanos)));
    // Null rather than 0: this project has no analysis, so there is nothing from which to estimate
    // what the viewer would take up again.
    EXPECT_EQ(e["volver"], Valor());
    EXPECT_EQ(py::_medir(f.dir / "proxies"), ocupa(f.dir / "proxies"));
    EXPECT_EQ(py::_medir(f.dir / "no_hay"), 0);
}

TEST(ProyectoEspacio, LiberarBorraExactamenteLoListado) {
    Proyecto f("liberar");
    // A bare object that any real rewrite replaces, which lets the later inequality check detect
    // one.
    escribir(f.dir / "mesa.json", "{}");
    poner_json(f.dir / "medios.json",
               Valor::mapa({{"version", 1},
                            {"archivos", Valor::mapa({{"/c/a.mp4", Valor::mapa({{"clave", "k"}, {"proxy", "proxies/a.mp4"}})},
                                                      {"/c/b.mp4", Valor::mapa({{"clave", "k"}, {"proxy", "proxies/b.mp4"}})}})}}));
    const std::int64_t antes = todo(f.dir);
    const Valor r = py::liberar(f.dir, true);
    EXPECT_EQ(r.claves(), (std::vector<std::string>{"liberado", "queda", "audio", "quedaron"}));
    // The user's own files in the folders it emptied, named.
    EXPECT_EQ(r["quedaron"], Valor::lista({"voicestand/Boda.prproj", "vista/notas.txt", "vista/vista-3.jpeg"}));
    // `symlink_status` looks at the entry itself. A plain `exists` follows links and would report
    // a leftover link with a missing target as gone.
    for (const auto& p : f.visor) EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p;
    for (const auto& p : f.vistas) EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p;
    for (const auto& p : f.huerfanos) EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p;
    for (const auto& p : f.quedan) EXPECT_TRUE(fs::exists(fs::symlink_status(p))) << p;
    EXPECT_TRUE(fs::is_directory(f.dir / "vista"));   // it holds the user's files
    EXPECT_FALSE(fs::exists(f.dir / ".vista"));       // empty now
    EXPECT_TRUE(fs::is_directory(f.dir / "miniaturas"));
    EXPECT_EQ(r["queda"], Valor(todo(f.dir)));
    // The figure is net: the pack, its index and the rewritten records take space too, so it is
    // not simply the sum of the deleted files.
    EXPECT_EQ(r["liberado"], Valor(antes - todo(f.dir)));
    // The loose thumbnail went into the pack.
    EXPECT_FALSE(fs::exists(f.dir / "miniaturas/0123456789abcdef-360.jpg"));
    EXPECT_EQ(leer(f.dir / "miniaturas/hoja-1.mjpeg"), "jpg");
    // The entry is keyed by the thumbnail's name without its `-360.jpg` ending, and element 1 is
    // the 3 bytes stored for it.
    EXPECT_EQ(json(f.dir / "miniaturas/hoja.json")["items"]["0123456789abcdef"][1], Valor(3));
    EXPECT_EQ(r["audio"], Valor(todo(f.dir / "soundbench") + ocupa(f.dir / "soundbench")));
    const Valor p = py::leer(f.dir);
    EXPECT_EQ(p["visor_en_pausa"], Valor(true));
    EXPECT_FALSE(p.contiene("visor_liberado"));  // no copy of its own on disk, no video without one
    EXPECT_NE(leer(f.dir / "mesa.json"), "{}");  // republished
    // The copy behind the linked folder is still there to play; the gone one is forgotten.
    const Valor cat = vion::herramientas::leer_json(f.dir / "medios.json")->obtener("archivos");
    EXPECT_EQ(cat["/c/a.mp4"]["proxy"], Valor("proxies/a.mp4"));
    EXPECT_EQ(cat["/c/b.mp4"]["proxy"], Valor());
}

// The viewer copies' folder and a strip folder with a file of the user's in them: the program's copies and strips go,
// the user's files stay with the folders that hold them, and the answer names them.
TEST(ProyectoEspacio, LiberarDejaLosArchivosDelUsuario) {
    vion::mando::conectar();
    const fs::path dir = carpeta("espacio_del_usuario") / "p";
    poner_json(dir / "proyecto.json", Valor::mapa({{"contrato", 1}, {"nombre", "P"}, {"camaras", Valor::lista()}}));
    const fs::path tira = dir / "miniaturas" / "cuadros" / "0123456789abcdef-2500";
    for (const fs::path& p : {dir / "proxies" / "0123456789abcdef.mp4", dir / "proxies" / "._0123456789abcdef.mp4",
                              tira / "tramo-0.mjpeg"})
        escribir(p, std::string(3000, 'x'));
    escribir(dir / "proxies" / "Boda.prproj", "del usuario");
    escribir(dir / "proxies" / "Boda Auto-Save" / "Boda-1.prproj", "del usuario");
    escribir(tira / "notas.txt", "del usuario");
    const Valor r = py::liberar(dir);
    EXPECT_FALSE(fs::exists(dir / "proxies" / "0123456789abcdef.mp4"));
    EXPECT_FALSE(fs::exists(dir / "proxies" / "._0123456789abcdef.mp4"));
    EXPECT_FALSE(fs::exists(tira / "tramo-0.mjpeg"));
    for (const fs::path& p : {dir / "proxies" / "Boda.prproj", dir / "proxies" / "Boda Auto-Save" / "Boda-1.prproj",
                              tira / "notas.txt"})
        EXPECT_EQ(leer(p), "del usuario") << p;
    // A user's subfolder is named once as a whole, without listing its files, whereas the note is
    // named by its full path because the folders around it are the program's.
    EXPECT_EQ(r["quedaron"], Valor::lista({"proxies/Boda Auto-Save", "proxies/Boda.prproj",
                                           "miniaturas/cuadros/0123456789abcdef-2500/notas.txt"}));
    // What the report offers to free is what freeing takes: the user's files are not counted in it.
    EXPECT_EQ(py::espacio(dir)["visor"], Valor(suma(rutas(py::_borrables(dir, py::_VISOR)))));
    // A folder kept alive by a user's file may still be listed after freeing, but no file may be.
    // An empty list passes as well.
    for (const auto& [p, md] : py::_borrables(dir, py::_VISOR)) EXPECT_TRUE(md.carpeta) << p;
}

TEST(ProyectoEspacio, LoQueElVisorVuelveAOcupar) {
    Proyecto f("volver");
    const fs::path cam = f.dir / "cam";
    poner_json(f.dir / "footage_analysis.json",
               Valor::mapa({{(cam / "a.mp4").string(), Valor::mapa({{"type", "video"}})},
                            {(cam / "b.mp4").string(), Valor::mapa({{"type", "video"}})},
                            {(cam / "c.mp4").string(), Valor::mapa({{"type", "video"}})}}));
    auto tec = [](double dur) { return Valor::mapa({{"dur", dur}}); };
    poner_json(f.dir / "medios.json",
               Valor::mapa({{"version", 1},
                            {"archivos", Valor::mapa({{(cam / "a.mp4").string(), Valor::mapa({{"tec", tec(3600)}, {"proxy", "proxies/falta.mp4"}})},
                                                      {(cam / "b.mp4").string(), Valor::mapa({{"tec", tec(99)}, {"directo", true}})},
                                                      {(cam / "c.mp4").string(), Valor::mapa({{"tec", tec(99)}, {"proxy", "proxies/a.mp4"}})}})}}));
    // Only a.mp4 counts: its catalogued copy is not on disk. b.mp4 plays directly, and the copy of
    // c.mp4 is found through the linked `proxies`.
    EXPECT_EQ(py::_seg_sin_visor(f.dir), 3600.0);
    // One hour at 0.75 GB per hour: 3600 s gives 750,000,000 bytes.
    EXPECT_EQ(py::_volver(f.dir, Valor::mapa()), std::optional<std::int64_t>(750'000'000));
    // A value recorded by an earlier freeing wins over the estimate.
    EXPECT_EQ(py::_volver(f.dir, Valor::mapa({{"visor_liberado", 12}})), std::optional<std::int64_t>(12));

    struct Caso {
        std::uint64_t libre;
        bool sin_lugar;
    };
    // The two cases sit on either side of the limit: free space equal to the 1,900,000,000 bytes
    // needed is enough. That need is above the bare 750,000,000 estimate, so it includes a margin.
    for (const Caso& c : {Caso{1'800'000'000, true}, Caso{1'900'000'000, false}}) {
        py::prueba::fijar_espacio_libre([&](const py::Ruta&) { return c.libre; });
        const auto r = py::sin_lugar_visor(f.dir);
        ASSERT_EQ(r.has_value(), c.sin_lugar) << c.libre;
        if (r) {
            EXPECT_EQ(*r, Valor::mapa({{"disco", py::nombre_disco(f.dir)},
                                       {"necesario", 1'900'000'000},
                                       {"libre", 1'800'000'000}}));
        }
    }
    // The catalogue still lists a.mp4 with its missing copy, but once the analysis is gone that
    // video no longer counts.
    fs::remove(f.dir / "footage_analysis.json");  // no video lacks a copy
    EXPECT_EQ(py::sin_lugar_visor(f.dir), std::nullopt);
    EXPECT_EQ(py::_volver(f.dir, Valor::mapa()), std::nullopt);
    // The override is global and outlives this test, so it is cleared before another test in the
    // same process asks for free space.
    py::prueba::fijar_espacio_libre(nullptr);
}

TEST(ProyectoEspacio, ElVisorOcupadoNoDejaLiberar) {
    Proyecto f("ocupado");
    const fs::path lock = f.dir / "medios.lock";
    // `flock` locks belong to the open file description, so this separate `open` conflicts with
    // the one in `liberar` even within one process.
    const int otro = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_EQ(::flock(otro, LOCK_EX | LOCK_NB), 0);
    // Returns the engine's error code, or a text that matches no code when nothing is thrown, so a
    // freeing that wrongly succeeds fails the comparison.
    auto codigo = [&](double espera) {
        try {
            py::liberar(f.dir, false, espera);
        } catch (const vion::eventos::ErrorMotor& e) {
            return e.codigo;
        }
        return std::string("sin error");
    };
    EXPECT_EQ(codigo(0.5), "medios_en_curso");
    EXPECT_FALSE(py::leer(f.dir).contiene("visor_en_pausa"));  // this call's pause is lifted
    py::anotar(f.dir, Valor::mapa({{"visor_en_pausa", true}}));
    EXPECT_EQ(codigo(-1.0), "medios_en_curso");
    EXPECT_EQ(py::leer(f.dir)["visor_en_pausa"], Valor(true));  // an earlier pause stays
    // Neither refused call may have deleted anything: the lock has to be held before the first
    // removal.
    for (const auto& p : f.visor) EXPECT_TRUE(fs::exists(fs::symlink_status(p))) << p;
    ::close(otro);
    // Closing the only descriptor released the lock, so the same call now goes through.
    EXPECT_NO_THROW(py::liberar(f.dir));
}

TEST(ProyectoEspacio, LaCopiaQueQuedaConservaSuReferencia) {
    Proyecto f("referencias");
    // Removes the link, not its target. Otherwise the copy written next would land in `fuera`,
    // outside the project's own space.
    fs::remove(f.dir / "proxies");
    escribir(f.dir / "proxies" / "a.mp4", std::string(20000, 'p'));
    escribir(f.dir / "cam" / "a.mp4", "a");
    escribir(f.dir / "cam" / "b.mp4", "b");
    const std::string a = (f.dir / "cam/a.mp4").string(), b = (f.dir / "cam/b.mp4").string();
    poner_json(f.dir / "footage_analysis.json", Valor::mapa({{a, Valor::mapa({{"type", "video"}})},
                                                             {b, Valor::mapa({{"type", "video"}})}}));
    // Rewrites the catalogue with the given copy for each video; the durations stay at 10 s for
    // `a` and 7200 s for `b`.
    auto catalogo = [&](const Valor& pa, const Valor& pb) {
        poner_json(f.dir / "medios.json",
                   Valor::mapa({{"version", 1},
                                {"archivos", Valor::mapa({{a, Valor::mapa({{"clave", "k"}, {"proxy", pa},
                                                                           {"tec", Valor::mapa({{"dur", 10}})}})},
                                                          {b, Valor::mapa({{"clave", "k"}, {"proxy", pb},
                                                                           {"tec", Valor::mapa({{"dur", 7200}})}})}})}}));
    };
    catalogo("proxies/a.mp4", "proxies/b_en_curso.mp4");
    // Measured before freeing, because the file is gone afterwards.
    const std::int64_t copia = ocupa(f.dir / "proxies/a.mp4");
    py::liberar(f.dir);
    const Valor cat = vion::herramientas::leer_json(f.dir / "medios.json")->obtener("archivos");
    EXPECT_EQ(cat[a]["proxy"], Valor());
    EXPECT_EQ(cat[b]["proxy"], Valor());
    // The copies on disk plus 0.75 GB for each hour still without one (b's copy was being made).
    EXPECT_EQ(py::leer(f.dir)["visor_liberado"], Valor(copia + 1'500'000'000));

    // While still paused a second run keeps the recorded value; nothing named, the catalogue is not rewritten.
    catalogo(Valor(), Valor());
    const std::string antes = leer(f.dir / "medios.json");
    // A fresh copy for the second run to delete; if the value were recomputed, it would no longer
    // match the first one.
    escribir(f.dir / "proxies" / "c.mp4", "c");
    py::liberar(f.dir);
    EXPECT_EQ(py::leer(f.dir)["visor_liberado"], Valor(copia + 1'500'000'000));
    EXPECT_EQ(leer(f.dir / "medios.json"), antes);
}
