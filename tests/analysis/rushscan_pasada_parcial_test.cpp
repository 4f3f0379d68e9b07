// The paused single-read state (save, restore, views, deletion) and the hooks of the detection and quality phases.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "analysis/curvas.h"
#include "analysis/rushscan/interno.h"
#include "core/eventos.h"
#include "core/herramientas.h"
#include "core/npz.h"
#include "fixtures/fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace vion;
using herramientas::Valor;

// Each caller passes its own label after the shared prefix, so the tests of this group do not ask
// for the same folder.
std::string carpeta(const std::string& e) { return fixtures::carpeta_temporal("rushscan.pasada_parcial." + e); }

// The generator is seeded with a fixed 7 on every call, so two calls feed the same six noise
// frames (180 rows by 320 columns) and produce comparable series.
std::shared_ptr<rushscan::SerieCalidad> serie_de_prueba() {
    auto s = std::make_shared<rushscan::SerieCalidad>(25.0);
    cv::RNG rng(7);
    for (int i = 0; i < 6; ++i) {
        cv::Mat g(180, 320, CV_8UC1);
        rng.fill(g, cv::RNG::UNIFORM, 0, 255);
        s->cuadro(g);
    }
    return s;
}

// Keeps the order in which the archive's entries are iterated. The tests compare the whole list or
// a position in it, so a reordered archive fails even when no name is missing.
std::vector<std::string> nombres(const npz::Entradas& z) {
    std::vector<std::string> r;
    for (const auto& [k, a] : z) r.push_back(k);
    return r;
}

// The curves, the series map and the free-space function live outside the fixture and are shared
// by the whole process. Each test therefore starts with its own copy of the video and an empty
// output folder, and ends by emptying that shared state. A test that skipped this would hand its
// series or its space limit to the next one.
class PasadaParcial : public ::testing::Test {
protected:
    void SetUp() override {
        base = carpeta(::testing::UnitTest::GetInstance()->current_test_info()->name());
        video = (base / "C0001.MP4").string();
        // A copy, because a test moves the file's modification time and must not touch the fixture
        // the other tests read.
        fs::copy_file(fixtures::ruta("testsrc2_640x360_25_mudo.mp4"), video);
        salida = base / "salida";
        fs::create_directories(salida);
    }
    void TearDown() override {
        rushscan::_limpiar_pasada();
        // An empty value replaces the lambda that the disk-space test installs, so its made-up
        // figure does not outlive that test.
        rushscan::_poner_espacio_libre({});
        // The lock is taken only for the map itself, after the two calls above have returned, so
        // it is not held while they run.
        std::lock_guard g(rushscan::_cuadros_pasada_lock());
        rushscan::_CUADROS_PASADA().clear();
    }
    void poner_serie(std::shared_ptr<rushscan::SerieCalidad> s) {
        std::lock_guard g(rushscan::_cuadros_pasada_lock());
        // The key is the path string exactly as `video` holds it; `serie` looks up the same
        // string, and a differently spelled path would not be found.
        rushscan::_CUADROS_PASADA()[video] = std::move(s);
    }
    // Returns null when the video has no series. The caller gets a shared pointer, so the series
    // stays valid after the lock is released and even if the map is cleared.
    std::shared_ptr<const rushscan::SerieCalidad> serie() {
        std::lock_guard g(rushscan::_cuadros_pasada_lock());
        auto it = rushscan::_CUADROS_PASADA().find(video);
        return it == rushscan::_CUADROS_PASADA().end() ? nullptr : it->second;
    }
    // Stands for a restart of the program: everything in memory goes, the files on disk stay.
    // Whatever a test finds after the next load can only have come from the archive.
    void olvidar() {
        rushscan::_limpiar_pasada();
        std::lock_guard g(rushscan::_cuadros_pasada_lock());
        rushscan::_CUADROS_PASADA().clear();
    }
    // A single-read curve measurer of the video with a views folder holding one view.
    std::shared_ptr<curvas::EnLaPasada> curva_con_vistas(const fs::path& vistas) {
        auto c = std::make_shared<curvas::EnLaPasada>(video, 0.1, 0, true, vistas.string());
        fs::create_directories(vistas / curvas::carpeta_personas(video, 0));
        // The content is three letters and not an image, which is enough here because the tests
        // check that the file exists and never decode it.
        std::ofstream(vistas / curvas::carpeta_personas(video, 0) / "0000000.jpg") << "jpg";
        return c;
    }
    fs::path base, salida;
    std::string video;
};

TEST_F(PasadaParcial, SerieSolaIdaYVuelta) {
    auto s = serie_de_prueba();
    poner_serie(s);
    rushscan::_pasada_guardar(salida, video);
    const fs::path npz_ = rushscan::_pasada_ruta(salida, video);
    EXPECT_EQ(npz_.filename().string(), rushscan::_pasada_hash(video) + ".npz");
    // The same 40-character hash also names the folder of saved views, so the archive and the
    // views of one video sit side by side.
    EXPECT_EQ(rushscan::_pasada_hash(video).size(), 40u);
    const auto z = npz::leer_npz(npz_.string());
    // With a series and no curve the archive holds seven entries: the two that identify the video
    // file, then the five of the series.
    EXPECT_EQ(nombres(z), (std::vector<std::string>{"mtime", "size", "s_fps", "s_blur", "s_brillo", "s_caras",
                                                     "s_mov"}));
    olvidar();
    rushscan::_pasada_cargar(salida, video);
    auto r = serie();
    ASSERT_TRUE(r);
    // `s` is still owned by the test after `olvidar`, so the restored series is compared in full
    // with the one that was saved.
    EXPECT_EQ(r->volcado(), s->volcado());

    // The video changed since: nothing is restored, nothing said.
    olvidar();
    // Only the modification time moves, by five seconds; the size and the content stay equal. The
    // stored time alone has to be enough to reject the archive.
    fs::last_write_time(video, fs::last_write_time(video) + std::chrono::seconds(5));
    testing::internal::CaptureStdout();
    rushscan::_pasada_cargar(salida, video);
    // An outdated archive is an ordinary case and prints nothing, unlike a damaged one, which is
    // reported.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(serie());
}

TEST_F(PasadaParcial, NadaQueGuardarYArchivoDanado) {
    testing::internal::CaptureStdout();
    rushscan::_pasada_guardar(salida, video);  // no curve, no series
    rushscan::_pasada_cargar(salida, video);   // no archive
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // A save with nothing to store must not even create the folder.
    EXPECT_FALSE(fs::exists(salida / rushscan::CARPETA_PASADA));

    poner_serie(serie_de_prueba());
    rushscan::_pasada_guardar(salida, video);
    const fs::path npz_ = rushscan::_pasada_ruta(salida, video);
    // Cutting the file in half leaves an archive that exists but cannot be read, which is a
    // different path from having no archive at all.
    fs::resize_file(npz_, fs::file_size(npz_) / 2);
    olvidar();
    testing::internal::CaptureStdout();
    rushscan::_pasada_cargar(salida, video);
    const std::string s = testing::internal::GetCapturedStdout();
    // Only the text around the parentheses is checked, since the reason inside them comes from the
    // failure itself.
    EXPECT_NE(s.find("  [Pasada] C0001.MP4: no se pudo leer ("), std::string::npos) << s;
    EXPECT_NE(s.find("); se mide de nuevo"), std::string::npos);
    EXPECT_FALSE(serie());

    // A video that cannot be examined: the save says so and returns.
    poner_serie(serie_de_prueba());
    const std::string perdido = (base / "perdido.mp4").string();
    {
        std::lock_guard g(rushscan::_cuadros_pasada_lock());
        // The series is put under the missing path by hand, because `poner_serie` writes only
        // under `video`. Without an entry the save would have nothing to store and would return
        // silently, as at the start of this test, before touching the file.
        rushscan::_CUADROS_PASADA()[perdido] = serie_de_prueba();
    }
    testing::internal::CaptureStdout();
    rushscan::_pasada_guardar(salida, perdido);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("  [Pasada] perdido.mp4: no se pudo guardar ("),
              std::string::npos);
}

TEST_F(PasadaParcial, CurvaYVistasSegunElEspacio) {
    const fs::path vistas = base / "vistas";
    auto c = curva_con_vistas(vistas);
    // An unusable curve would make the checks below fail for another reason, so the test stops
    // here.
    ASSERT_TRUE(c->ok);
    rushscan::poner_curva_pasada(video, c);
    const fs::path h = salida / rushscan::CARPETA_PASADA / rushscan::_pasada_hash(video);

    // One byte under the limit. The curve's archive is still written, but its views are left out:
    // the space check governs the views only.
    rushscan::_poner_espacio_libre([](const fs::path&) { return std::uint64_t{1999999999}; });
    rushscan::_pasada_guardar(salida, video);
    EXPECT_TRUE(fs::exists(rushscan::_pasada_ruta(salida, video)));
    EXPECT_FALSE(fs::exists(h));

    // Exactly 2000000000 bytes is enough, so the limit itself is included. The second save adds
    // the views to a video whose archive already exists.
    rushscan::_poner_espacio_libre([](const fs::path&) { return std::uint64_t{2000000000}; });
    rushscan::_pasada_guardar(salida, video);
    EXPECT_TRUE(fs::exists(h / "0000000.jpg"));
    EXPECT_TRUE(fs::exists(h / curvas::carpeta_personas(video, 0)));  // the marker
    const auto z = npz::leer_npz(rushscan::_pasada_ruta(salida, video).string());
    // Position 2 comes right after `mtime` and `size`, so the curve's entries follow the two that
    // identify the file.
    EXPECT_EQ(nombres(z)[2], "c_version");

    // The next run: the curve comes back, then its views into the new temporary folder.
    olvidar();
    rushscan::_pasada_cargar(salida, video);
    auto r = rushscan::curva_pasada(video);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->volcado(), c->volcado());
    // Loading restores the measurements but not the views, so `personas` stays false until
    // `_pasada_vistas` has its own turn.
    EXPECT_FALSE(r->personas);
    const fs::path nuevas = base / "nuevas";
    // The second path has no curve and must be passed over without an error. The count of one
    // folder below shows that it leaves nothing behind.
    rushscan::_pasada_vistas(salida, {video, "/otro/sin/curva.mp4"}, nuevas);
    EXPECT_TRUE(fs::exists(nuevas / curvas::carpeta_personas(video, 0) / "0000000.jpg"));
    EXPECT_EQ(std::distance(fs::directory_iterator(nuevas), fs::directory_iterator()), 1);

    // A usable curve not from the single read is not saved: only the series would be.
    olvidar();
    // The archive of the earlier save contains a curve, so it is deleted first; what is read below
    // can only be the work of the next save.
    fs::remove_all(salida / rushscan::CARPETA_PASADA);
    auto no_confiable = curva_con_vistas(vistas);
    no_confiable->confiar = false;
    rushscan::poner_curva_pasada(video, no_confiable);
    poner_serie(serie_de_prueba());
    rushscan::_pasada_guardar(salida, video);
    // Seven is the size of an archive with a series alone, as in the first test, so no entry of
    // the curve was written.
    EXPECT_EQ(nombres(npz::leer_npz(rushscan::_pasada_ruta(salida, video).string())).size(), 7u);
}

TEST_F(PasadaParcial, Borrar) {
    const fs::path c = salida / rushscan::CARPETA_PASADA;
    // Lays out the four kinds of leftovers: a finished views folder, an unfinished one (`.vtmp`),
    // an archive and a half-written archive (`.tmp`). It can run again over what a deletion left,
    // because it creates only the folders that are missing and rewrites the files.
    auto preparar = [&] {
        fs::create_directories(c / "aaa");
        fs::create_directories(c / "bbb.vtmp");
        std::ofstream(c / "aaa.npz") << "x";
        std::ofstream(c / "bbb.npz.123-4.tmp") << "x";
    };
    preparar();
    // The first flag removes the views folders, the second the archives. Each one also takes the
    // unfinished pieces of its own kind and leaves the other kind alone.
    rushscan::_pasada_borrar(salida, true, false);
    EXPECT_TRUE(fs::exists(c / "aaa.npz"));
    EXPECT_TRUE(fs::exists(c / "bbb.npz.123-4.tmp"));
    EXPECT_FALSE(fs::exists(c / "aaa"));
    EXPECT_FALSE(fs::exists(c / "bbb.vtmp"));
    preparar();
    rushscan::_pasada_borrar(salida, false, true);
    EXPECT_TRUE(fs::exists(c / "aaa"));
    EXPECT_FALSE(fs::exists(c / "aaa.npz"));
    EXPECT_FALSE(fs::exists(c / "bbb.npz.123-4.tmp"));
    // Without flags both kinds go, and the folder that held them as well.
    rushscan::_pasada_borrar(salida);
    EXPECT_FALSE(fs::exists(c));
    rushscan::_pasada_borrar(salida);  // missing: no error
}

// --- Hooks ------------------------------------------------------------------------------------------------------

// The events written while the channel is on, one JSON record per line.
class Canal {
public:
    // The channel is switched on in the constructor, so the object has to exist before the first
    // hook that should be recorded.
    Canal() {
        archivo_ = fixtures::carpeta_temporal("rushscan.pasada_parcial.canal." + std::to_string(::getpid())) +
                   "/eventos.jsonl";
        // O_TRUNC empties a file left by an earlier run, whose lines would otherwise be counted as
        // events of this one.
        fd_ = ::open(archivo_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        eventos::activar(fd_);
    }
    ~Canal() {
        // The channel is ended while its descriptor is still open; closing first would leave it
        // holding a dead number.
        eventos::fin("ok");
        ::close(fd_);
    }
    // Reads the file through a stream of its own while the channel is still on, so a test can call
    // it several times. Records come back in the order they were written.
    std::vector<Valor> de_tipo(const std::string& tipo) {
        std::ifstream i(archivo_);
        std::vector<Valor> r;
        for (std::string l; std::getline(i, l);) {
            Valor v = herramientas::json_leer(l);
            if (v.obtener("tipo") == Valor(tipo)) r.push_back(v);
        }
        return r;
    }

private:
    std::string archivo_;
    int fd_ = -1;
};

// The promise dies on return, but the future keeps the shared state, so the result is ready at
// once and no thread is involved.
std::future<rushscan::Deteccion> hecho(rushscan::Deteccion d) {
    std::promise<rushscan::Deteccion> p;
    p.set_value(std::move(d));
    return p.get_future();
}
// The exception is stored, not thrown here; it comes out when the future's result is asked for, as
// with a task that failed.
std::future<rushscan::Deteccion> fallido(const std::string& texto) {
    std::promise<rushscan::Deteccion> p;
    p.set_exception(std::make_exception_ptr(std::runtime_error(texto)));
    return p.get_future();
}

TEST(Ganchos, VeinticincoVideosYUnFallo) {
    const fs::path base = carpeta("ganchos");
    rushscan::Fase1 f;
    f.output_dir = base;
    // This value has to reappear as `receta` in each saved cache entry, which the end of the test
    // checks.
    f.recetas = Valor::mapa({{"lectura", "abc123"}});
    for (int i = 0; i < 25; ++i) {
        const fs::path v = base / ("v" + std::to_string(i) + ".mp4");
        std::ofstream(v) << "x";
        f.new_videos.push_back(v);
        f.futs[static_cast<std::size_t>(i)] = v;
    }
    std::vector<std::string> terminados;
    f.termino = [&](const fs::path& v) { terminados.push_back(v.filename().string()); };
    const fs::path cache = base / rushscan::ARCHIVO_CACHE_ESCENAS;
    std::vector<std::size_t> tamanos;
    testing::internal::CaptureStdout();
    for (std::size_t i = 0; i < 25; ++i) {
        // Only index 3 fails, so from the fourth video on the count of stored scenes runs one
        // behind the count of finished videos.
        rushscan::Terminada t{i, i == 3 ? fallido("se rompió")
                                       : hecho({f.futs[i].string(), Valor::lista({Valor::mapa({{"scene_index", 0}})}),
                                                Valor::mapa({{"fps", 25.0}})})};
        rushscan::un_video(f, t);
        // Before the first save there is no file, the read gives nothing and the size counts as 0.
        auto leido = herramientas::leer_json(cache);
        tamanos.push_back(leido ? leido->tamano() : 0);
    }
    const std::string salida = testing::internal::GetCapturedStdout();
    // The failed video counts as done and is announced through `termino` too; otherwise progress
    // would stop at 24 of 25.
    EXPECT_EQ(f.p1_done, 25);
    EXPECT_EQ(terminados.size(), 25u);
    // Their scenes reach the maps at the read's end, from their entries.
    EXPECT_EQ(f.leidos.size(), 24u);
    // Each finished task leaves `futs`, so the videos are named from the list they came from.
    EXPECT_TRUE(f.futs.empty());
    EXPECT_FALSE(f.cache_escenas.contiene(f.new_videos[3].string()));
    // Written at the 10th and the 20th, whole each time.
    EXPECT_EQ(tamanos[8], 0u);
    // Ten videos are done, but `v3.mp4` failed and has no entry, which leaves 9. At the 20th the
    // same subtraction gives 19.
    EXPECT_EQ(tamanos[9], 9u);
    EXPECT_EQ(tamanos[18], 9u);
    EXPECT_EQ(tamanos[19], 19u);
    // Videos 21 to 25 do not reach another multiple of ten, so the file still holds 19 entries
    // here.
    EXPECT_EQ(tamanos[24], 19u);
    const Valor e = rushscan::_cache_escenas_entrada(f.cache_escenas[f.new_videos[0].string()]);
    EXPECT_EQ(e.claves(), (std::vector<std::string>{"mtime", "size", "scenes", "meta", "receta"}));
    EXPECT_EQ(e["receta"].como_texto(), "abc123");
    EXPECT_NE(salida.find("  [  1/25]   4.0%  v0.mp4 (1 escenas)"), std::string::npos) << salida;
    // Index 3 is the fourth to finish: 4 of 25 is 16.0%. The error line carries the same progress
    // figures as a success.
    EXPECT_NE(salida.find("  [  4/25]  16.0%  [ERROR] v3.mp4: se rompió"), std::string::npos);
    EXPECT_NE(salida.find("  [ 25/25] 100.0%  v24.mp4 (1 escenas)"), std::string::npos);
}

TEST(Ganchos, EventosDeClipYDeCamara) {
    Canal canal;
    rushscan::Fase1 f;
    f.output_dir = carpeta("eventos");
    const fs::path a = f.output_dir / "a.mp4", b = f.output_dir / "b.mp4";
    std::ofstream(a) << "x";
    f.new_videos = {a, b};
    // Only `a` has an event index and a task in `futs`. `b` is reported as running below, yet no
    // event comes out for it.
    f.idx = {{a.string(), 7}};
    f.futs[0] = a;
    f.en_curso = [&] { return std::vector<std::pair<fs::path, double>>{{a, 0.5}, {b, 0.25}}; };
    rushscan::vivos(f);
    rushscan::Terminada t{0, hecho({a.string(), Valor::lista(), Valor::mapa()})};
    testing::internal::CaptureStdout();
    rushscan::un_video(f, t);
    testing::internal::GetCapturedStdout();
    const auto clips = canal.de_tipo("clip");
    // One event comes from `vivos` while the clip is running and one from `un_video` when it ends,
    // and their order matters to the checks below.
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0]["a"].como_entero(), 7);
    EXPECT_EQ(clips[0]["estado"].como_texto(), "analizando");
    EXPECT_EQ(clips[1]["estado"].como_texto(), "cola");
    // A clip that has gone back to waiting carries no percentage.
    EXPECT_FALSE(clips[1].contiene("pct"));

    // A camera of 3 tasks reports after each; one of 45 after every 2nd and after the 45th.
    std::map<std::string, std::string> camaras = {{"/p/x/1.mp4", "cam_x"}};
    rushscan::Fase2 q;
    q.camaras = &camaras;
    std::vector<std::string> vps(3, "/p/x/1.mp4");
    for (int i = 0; i < 45; ++i) vps.push_back("/p/sin_mapa/" + std::to_string(i) + ".mp4");
    // The totals per camera must be counted before any progress is reported. The mapped path
    // counts under `cam_x`, and the unmapped ones under the name of their parent folder.
    rushscan::contar_por_cam(q, vps);
    EXPECT_EQ(q._por_cam["cam_x"], 3);
    EXPECT_EQ(q._por_cam["sin_mapa"], 45);
    q.total = static_cast<std::int64_t>(vps.size());
    for (const auto& vp : vps) {
        // The caller raises the overall counter; `_avance_escena` keeps the count of each camera
        // by itself.
        ++q.done;
        rushscan::_avance_escena(q, vp);
    }
    std::vector<std::int64_t> x, s;
    for (const auto& c : canal.de_tipo("camara"))
        (c["nombre"].como_texto() == "cam_x" ? x : s).push_back(c["hecho"].como_entero());
    EXPECT_EQ(x, (std::vector<std::int64_t>{1, 2, 3}));
    // The 45 tasks report at 2, 4 and so on up to 44, which makes 22 events, and once more at 45,
    // the last one, which an even step would miss.
    ASSERT_EQ(s.size(), 23u);
    EXPECT_EQ(s.front(), 2);
    EXPECT_EQ(s[21], 44);
    EXPECT_EQ(s.back(), 45);
}

TEST(Ganchos, AspectoYCamara) {
    // 1920 / 1080 is 1.77777…, so the exact comparison holds only because the ratio is rounded to
    // four decimals.
    EXPECT_EQ(rushscan::_aspecto(Valor::mapa({{"width", 1920}, {"height", 1080}})), 1.7778);
    EXPECT_EQ(rushscan::_aspecto(Valor::mapa({{"width", 1080}, {"height", 1920}})), 0.5625);
    EXPECT_FALSE(rushscan::_aspecto(Valor::mapa()));
    // A height of zero gives no value instead of a division by zero, the same answer as when the
    // sizes are absent.
    EXPECT_FALSE(rushscan::_aspecto(Valor::mapa({{"width", 1920}, {"height", 0}})));
    // With no camera map at all, the parent folder's name serves, spaces included.
    EXPECT_EQ(rushscan::_cam(nullptr, "/a/Cam B/c.mp4"), "Cam B");
}

}  // namespace
