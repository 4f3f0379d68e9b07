// The reaction cache of a project folder, the two queries over a clip's reactions and the report command.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

#include "analysis/cheerdetect/interno.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "fixtures/en_json.h"

namespace fs = std::filesystem;
using namespace vion;
using cheerdetect::Valor;

namespace {

// 6 s of a quiet tone with 1.5 s of pink noise from 2 s: one applause each.
std::string clip_corto() {
    return fixtures::hacer(
        "cheer_corto6.mp4",
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=6", "-f",
         "lavfi", "-i", "anoisesrc=color=pink:sample_rate=48000:amplitude=0.5:seed=3:duration=6", "-f", "lavfi", "-i",
         "testsrc2=size=160x120:rate=10:duration=6", "-filter_complex",
         "[1:a]volume='between(t,2,3.5)':eval=frame[n];[0:a]volume=0.1[b];[b][n]amix=inputs=2:normalize=0[a]",
         "-map", "2:v", "-map", "[a]", "-c:v", "libx264", "-preset", "veryfast", "-threads", "1", "-c:a", "aac",
         "-shortest", "-bitexact", "{salida}"});
}

std::string bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void poner_mtime(const fs::path& p, double s) {
    struct timespec ts[2];
    ts[0].tv_sec = ts[1].tv_sec = static_cast<time_t>(s);
    ts[0].tv_nsec = ts[1].tv_nsec = static_cast<long>((s - static_cast<double>(ts[0].tv_sec)) * 1e9);
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, 0), 0) << p;
}

struct Avances {
    std::vector<std::tuple<int, int, std::string>> vistos;
    std::function<void(int, int, const std::string&)> fn() {
        return [this](int h, int t, const std::string& n) { vistos.emplace_back(h, t, n); };
    }
};

int lineas_debug(const std::string& err) {
    int n = 0;
    for (std::size_t i = err.find("DEBUG cheerdetect: "); i != std::string::npos;
         i = err.find("DEBUG cheerdetect: ", i + 1))
        ++n;
    return n;
}

}  // namespace

TEST(CheerdetectCache, SoloLoNuevoOCambiadoSeDecodifica) {
    const fs::path d = fixtures::carpeta_temporal("cheerdetect_cache.frescos");
    std::vector<std::string> videos;
    for (int i = 0; i < 10; ++i) {
        videos.push_back((d / ("v" + std::to_string(i) + ".mp4")).string());
        fs::copy_file(clip_corto(), videos.back());
        poner_mtime(videos.back(), 1700000000.0 + i);
    }
    const fs::path archivo = d / cheerdetect::CACHE_FILE;

    Avances a1;
    const Valor r1 = cheerdetect::ensure_cheerdetect(videos, d, false, 4, a1.fn());
    ASSERT_EQ(a1.vistos.size(), 10u);
    EXPECT_EQ(std::get<0>(a1.vistos.back()), 10);
    EXPECT_EQ(r1.claves(), videos);
    for (const auto& v : videos) EXPECT_EQ(r1[v].tamano(), 1u) << v;
    const Valor f1 = *herramientas::leer_json(archivo);
    EXPECT_EQ(f1["version"], Valor(config::AUDIO.version));
    const auto orden = f1["files"].claves();
    EXPECT_EQ(std::set<std::string>(orden.begin(), orden.end()), std::set<std::string>(videos.begin(), videos.end()));
    EXPECT_EQ(f1["files"][videos[3]]["stamp"], Valor("1700000003|" + std::to_string(fs::file_size(videos[3]))));

    // Unchanged: nothing decoded, no progress, the file not rewritten, the same answers.
    const std::string antes = bytes(archivo);
    poner_mtime(archivo, 1600000000.0);
    Avances a2;
    EXPECT_EQ(cheerdetect::ensure_cheerdetect(videos, d, false, 4, a2.fn()), r1);
    EXPECT_TRUE(a2.vistos.empty());
    EXPECT_EQ(bytes(archivo), antes);
    EXPECT_EQ(cheerdetect::_stamp(archivo).substr(0, 11), "1600000000|");

    // Three touched: only they are decoded, the totals count them alone, and their entries keep their places.
    for (int i : {2, 5, 8}) poner_mtime(videos[i], 1700000100.0 + i);
    Avances a3;
    cheerdetect::ensure_cheerdetect(videos, d, false, 4, a3.fn());
    ASSERT_EQ(a3.vistos.size(), 3u);
    std::set<std::string> nombres;
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(std::get<0>(a3.vistos[k]), k + 1);
        EXPECT_EQ(std::get<1>(a3.vistos[k]), 3);
        nombres.insert(fs::path(std::get<2>(a3.vistos[k])).filename().string());
    }
    EXPECT_EQ(nombres, (std::set<std::string>{"v2.mp4", "v5.mp4", "v8.mp4"}));
    const Valor f3 = *herramientas::leer_json(archivo);
    EXPECT_EQ(f3["files"].claves(), orden);
    EXPECT_EQ(f3["files"][videos[5]]["stamp"].como_texto().substr(0, 11), "1700000105|");
}

TEST(CheerdetectCache, VersionForzadoYEntradasAjenas) {
    const fs::path d = fixtures::carpeta_temporal("cheerdetect_cache.version");
    const std::string a = (d / "a.mp4").string(), b = (d / "b.mp4").string();
    fs::copy_file(clip_corto(), a);
    fs::copy_file(clip_corto(), b);
    const fs::path archivo = d / cheerdetect::CACHE_FILE;
    const Valor ajena = Valor::mapa({{"stamp", "1|1"}, {"events", Valor::lista({Valor::mapa({{"start", 1.0}})})}});
    auto escribir = [&](int version) {
        herramientas::escribir_texto(archivo, herramientas::json_texto(Valor::mapa(
                                                  {{"version", version}, {"files", Valor::mapa({{"/otro.mp4", ajena}})}})));
    };

    // Another version: ignored silently, rewritten with this call's videos only.
    escribir(config::AUDIO.version + 1);
    testing::internal::CaptureStderr();
    Avances av;
    cheerdetect::ensure_cheerdetect({a}, d, false, 4, av.fn());
    EXPECT_EQ(lineas_debug(testing::internal::GetCapturedStderr()), 0);
    EXPECT_EQ(av.vistos.size(), 1u);
    Valor f = *herramientas::leer_json(archivo);
    EXPECT_EQ(f["version"], Valor(config::AUDIO.version));
    EXPECT_EQ(f["files"].claves(), std::vector<std::string>{a});

    // The same version: a video not asked for keeps its entry, and a new one goes after.
    escribir(config::AUDIO.version);
    cheerdetect::ensure_cheerdetect({a, b}, d, false, 1);
    f = *herramientas::leer_json(archivo);
    EXPECT_EQ(f["files"].claves(), (std::vector<std::string>{"/otro.mp4", a, b}));
    EXPECT_EQ(f["files"]["/otro.mp4"], ajena);

    // A cached video that is gone is answered from the cache; nothing is decoded or written.
    const std::string antes = bytes(archivo);
    const Valor r = cheerdetect::ensure_cheerdetect({"/otro.mp4"}, d);
    EXPECT_EQ(r["/otro.mp4"], ajena["events"]);
    EXPECT_EQ(bytes(archivo), antes);

    // Forced: every video decoded, the others dropped from the file.
    Avances af;
    cheerdetect::ensure_cheerdetect({b}, d, true, 1, af.fn());
    EXPECT_EQ(af.vistos.size(), 1u);
    f = *herramientas::leer_json(archivo);
    EXPECT_EQ(f["files"].claves(), std::vector<std::string>{b});
}

TEST(CheerdetectCache, ArchivoCortadoFaltantesYCarpetaAusente) {
    const fs::path d = fixtures::carpeta_temporal("cheerdetect_cache.fallos");
    const std::string a = (d / "a.mp4").string();
    fs::copy_file(clip_corto(), a);
    const fs::path archivo = d / cheerdetect::CACHE_FILE;

    // Cut off mid-write (by another program): one debug line, the file rewritten whole.
    herramientas::escribir_texto(archivo, "{\"version\": 1, \"files\": {\"" + a + "\": {\"sta");
    testing::internal::CaptureStderr();
    Avances av;
    cheerdetect::ensure_cheerdetect({a}, d, false, 4, av.fn());
    EXPECT_EQ(lineas_debug(testing::internal::GetCapturedStderr()), 1);
    EXPECT_EQ(av.vistos.size(), 1u);
    ASSERT_TRUE(herramientas::leer_json(archivo).has_value());

    // An uncached path whose folder is gone (a disk unplugged) fails the call once the pool is done, and nothing is
    // written; one that left a folder still there (renamed during the run) is answered empty and never cached.
    const std::string antes = bytes(archivo);
    EXPECT_THROW(cheerdetect::ensure_cheerdetect({(d / "no_hay/falta.mp4").string(), a}, d, true), std::system_error);
    EXPECT_EQ(bytes(archivo), antes);
    const std::string falta = (d / "falta.mp4").string();
    EXPECT_EQ(cheerdetect::ensure_cheerdetect({falta, a}, d, true)[falta], Valor::lista());
    EXPECT_FALSE(herramientas::leer_json(archivo)->obtener("files").contiene(falta));

    // No output folder: the answers all the same, one debug line, nothing created.
    testing::internal::CaptureStderr();
    const Valor r = cheerdetect::ensure_cheerdetect({a}, d / "no_hay");
    EXPECT_EQ(lineas_debug(testing::internal::GetCapturedStderr()), 1);
    EXPECT_EQ(r[a].tamano(), 1u);
    EXPECT_FALSE(fs::exists(d / "no_hay"));
}

TEST(CheerdetectCache, ArchivoDeReferenciaConRutaNoAscii) {
    const fs::path d = fixtures::carpeta_temporal("cheerdetect_cache.dorado");
    const fs::path v = d / "cañón.mp4";
    fs::copy_file(fixtures::ruta("testsrc2_640x360_25_mudo.mp4"), v);
    // No sound: no reactions. A half second rounds to the even neighbour.
    poner_mtime(v, 1700000000.5);
    cheerdetect::ensure_cheerdetect({v.string()}, d);
    EXPECT_EQ(plataforma::leer_texto(d / cheerdetect::CACHE_FILE),
              "{\n  \"version\": 2,\n  \"files\": {\n    \"" + fixtures::en_json(d.string()) +
                  "/ca\\u00f1\\u00f3n.mp4\": {\n      \"stamp\": \"1700000000|" + std::to_string(fs::file_size(v)) +
                  "\",\n      \"events\": []\n    }\n  }\n}");
}

TEST(CheerdetectConsultas, PuntajeYSeleccion) {
    const Valor ev = Valor::mapa({{"start", 10.0}, {"end", 12.0}, {"strength", 0.5}});
    const Valor evs = Valor::lista({ev});
    for (auto [t, esperado] : std::vector<std::pair<double, double>>{
             {9.19, 0.0}, {9.2, 0.3}, {9.6, 0.4}, {10.0, 0.5}, {12.0, 0.5}, {12.0001, 0.0}})
        EXPECT_NEAR(cheerdetect::reaction_score_at(evs, t), esperado, 1e-12) << t;
    // Overlapping events: the strongest wins, never their sum.
    const Valor dos = Valor::lista({Valor::mapa({{"start", 0.0}, {"end", 5.0}, {"strength", 0.4}}),
                                    Valor::mapa({{"start", 2.0}, {"end", 6.0}, {"strength", 0.7}})});
    EXPECT_DOUBLE_EQ(cheerdetect::reaction_score_at(dos, 3.0), 0.7);
    EXPECT_EQ(cheerdetect::reaction_score_at(nullptr, 3.0), 0.0);

    const Valor cinco = Valor::lista({Valor::mapa({{"start", 5.0}, {"end", 7.0}})});
    for (auto [s, e, dentro] : std::vector<std::tuple<double, double, bool>>{
             {4.0, 6.0, true}, {6.5, 9.0, true}, {5.0, 7.0, true}, {7.0, 9.0, false}, {3.0, 5.0, false}}) {
        const Valor sel = cheerdetect::events_in(cinco, s, e);
        EXPECT_EQ(sel.tamano(), dentro ? 1u : 0u) << s << " " << e;
        if (dentro) {
            EXPECT_TRUE(sel[0].mismo(cinco[0]));
        }
    }
    EXPECT_EQ(cheerdetect::events_in(Valor(), 0, 10), Valor::lista());
}

TEST(CheerdetectInforme, Filas) {
    auto ev = [](double pico, double s, double e) {
        return Valor::mapa({{"start", s}, {"end", e}, {"peak_t", pico}, {"strength", 0.625}, {"ratio", 7.25},
                            {"flatness", 0.125}, {"kind", "aplauso"}});
    };
    EXPECT_EQ(cheerdetect::_fila_informe("C0001.MP4", ev(83.45, 82.0, 85.0)),
              "C0001.MP4             1:23.45    3.0    7.2   0.12    0.62  aplauso");
    EXPECT_EQ(cheerdetect::_fila_informe("a.mp4", ev(5.0, 4.0, 6.0)).substr(16, 13), "      0:05.00");
    EXPECT_EQ(cheerdetect::_fila_informe("a.mp4", ev(119.996, 119.0, 120.0)).substr(16, 13), "      1:60.00");
    // A long name pushes the rest of its line to the right; width counts characters, not bytes.
    EXPECT_EQ(cheerdetect::_fila_informe("una_boda_larguisima.mp4", ev(5.0, 4.0, 6.0)).substr(23, 13),
              "      0:05.00");
    EXPECT_EQ(cheerdetect::_fila_informe("ñandú.mp4", ev(5.0, 4.0, 6.0)).substr(0, 11 + 7 + 13),
              "ñandú.mp4" + std::string(7, ' ') + "      0:05.00");
}

TEST(CheerdetectInforme, Programa) {
    const std::string prog = std::string(VION_BUILD_DIR) + "/cheerdetect";
    const fs::path vacia = fixtures::carpeta_temporal("cheerdetect_informe.vacia");
    std::ofstream(vacia / "notas.txt") << "x";
    auto r = plataforma::ejecutar({prog, vacia.string()}, 60.0);
    EXPECT_EQ(r.codigo, 0);
    EXPECT_EQ(r.salida, "sin videos en " + vacia.string() + "\n");
    EXPECT_FALSE(fs::exists(vacia / cheerdetect::CACHE_FILE));

    const fs::path d = fixtures::carpeta_temporal("cheerdetect_informe.videos");
    // The report takes a video by the scan's own list of extensions (.avi among them), whatever their letter case.
    for (const char* n : {"A.MOV", "b.mxf", "c.AVI", "d.wav", "e.mp4.txt"}) fs::copy_file(clip_corto(), d / n);
    r = plataforma::ejecutar({prog, d.string()}, 120.0);
    ASSERT_EQ(r.codigo, 0) << r.errores;
    EXPECT_NE(r.salida.find("\n3 reacciones en 3 archivos — top 3:\n\n"), std::string::npos) << r.salida;
    EXPECT_NE(r.salida.find("archivo                 tc    dur  ratio   plan  fuerza  tipo\n"), std::string::npos)
        << r.salida;
    for (const char* n : {"] A.MOV\n", "] b.mxf\n", "] c.AVI\n"}) EXPECT_NE(r.salida.find(n), std::string::npos) << n;
    EXPECT_EQ(r.salida.find("d.wav"), std::string::npos);
    // Without a project folder inside, the cache lands in the footage folder, holding these videos only.
    const Valor f = *herramientas::leer_json(d / cheerdetect::CACHE_FILE);
    EXPECT_EQ(f["files"].tamano(), 3u);

    fs::create_directory(d / "Vionworks");
    r = plataforma::ejecutar({prog, d.string()}, 120.0);
    ASSERT_EQ(r.codigo, 0) << r.errores;
    EXPECT_TRUE(fs::exists(d / "Vionworks" / cheerdetect::CACHE_FILE));

    r = plataforma::ejecutar({prog, (d / "no_existe").string()}, 60.0);
    EXPECT_NE(r.codigo, 0);
}

TEST(CheerdetectCache, UnaDeteccionQueFallaQuedaVaciaConSuSello) {
    const fs::path d = fixtures::carpeta_temporal("cheerdetect_cache.decodificador_roto");
    const std::string a = (d / "a.mp4").string();
    fs::copy_file(clip_corto(), a);
    // A decoder whose output is not whole samples: the detection raises inside its task.
    fs::create_directory(d / "bin");
    std::ofstream(d / "bin" / "ffmpeg") << "#!/bin/sh\nprintf abcde\n";
    fs::permissions(d / "bin" / "ffmpeg", fs::perms::owner_all);
    const char* antes = std::getenv("VION_FFMPEG_DIR");
    const std::string valor_antes = antes ? antes : "";
    ::setenv("VION_FFMPEG_DIR", (d / "bin").c_str(), 1);
    testing::internal::CaptureStderr();
    Valor r;
    EXPECT_THROW(cheerdetect::extract_reactions(a), std::runtime_error);
    EXPECT_NO_THROW(r = cheerdetect::ensure_cheerdetect({a}, d));
    const std::string err = testing::internal::GetCapturedStderr();
    if (antes) ::setenv("VION_FFMPEG_DIR", valor_antes.c_str(), 1);
    else ::unsetenv("VION_FFMPEG_DIR");
    EXPECT_EQ(lineas_debug(err), 1) << err;
    EXPECT_EQ(r[a], Valor::lista());
    const Valor f = *herramientas::leer_json(d / cheerdetect::CACHE_FILE);
    EXPECT_EQ(f["files"][a], Valor::mapa({{"stamp", cheerdetect::_stamp(a)}, {"events", Valor::lista()}}));
    // Cached empty: not decoded again until the file changes.
    Avances av;
    cheerdetect::ensure_cheerdetect({a}, d, false, 4, av.fn());
    EXPECT_TRUE(av.vistos.empty());
}
