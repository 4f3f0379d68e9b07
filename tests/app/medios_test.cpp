// The media commands: durations through the base's ffprobe (real and stand-in probes, the cache, cancels),
// the listing of dropped folders, and the connector's marker.
#include "apoyo.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <thread>

#include "app/medios.h"

namespace corvelle::prueba {
namespace {

using shell::Valor;
namespace hm = vion::herramientas;

// A base whose ffmpeg/ffprobe is `probe` (a path to link to).
base::Lugares con_probe(const std::string& etiqueta, const fs::path& probe) {
    const fs::path b = base_falsa(etiqueta);
    fs::create_directories(b / "ffmpeg");
    fs::create_symlink(probe, b / "ffmpeg/ffprobe");
    base::Lugares l;
    l.motor = b;
    return l;
}

// A stand-in probe that runs the "media file" it is given as a shell snippet.
fs::path probe_falso(const fs::path& carpeta) {
    const fs::path p = carpeta / "probe.sh";
    escribir(p, "#!/bin/sh\nfor a; do f=\"$a\"; done\n. \"${f#file:}\"\n");
    fs::permissions(p, fs::perms::owner_all);
    return p;
}

std::string texto(const Valor& v) { return hm::json_texto(v); }

TEST(Duraciones, RealFilesAndNoBase) {
    const std::string wav = vion::fixtures::hacer(
        "duraciones_seno.wav", {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=d=12.5", "{salida}"});
    const std::string mp4 = vion::fixtures::hacer(
        "duraciones_prueba.mp4", {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=d=3:size=64x64:rate=10",
                                  "-c:v", "libx264", "-threads", "1", "{salida}"});
    const fs::path d = vion::fixtures::carpeta_temporal("Duraciones.reales");
    std::string ruido(4096, '\0');
    for (std::size_t i = 0; i < ruido.size(); ++i) ruido[i] = static_cast<char>((i * 2654435761u) >> 13);
    escribir(d / "ruido.mp4", ruido);
    const base::Lugares l = con_probe("Duraciones.reales.base", "/usr/bin/ffprobe");
    Valor r = medios::duraciones(l, {wav, mp4, (d / "ruido.mp4").string(), "-i"}, 1);
    ASSERT_EQ(r.como_lista().size(), 4u);
    EXPECT_NEAR(r[0].como_real(), 12.5, 0.01);
    EXPECT_NEAR(r[1].como_real(), 3.0, 0.05);
    EXPECT_TRUE(r[2].es_nulo());
    EXPECT_TRUE(r[3].es_nulo());
    EXPECT_EQ(texto(medios::duraciones(l, {}, 1)), "[]");

    base::Lugares sin;
    sin.motor = d / "sin-base";
    EXPECT_EQ(texto(medios::duraciones(sin, {wav, mp4, wav}, 1)), "[null, null, null]");
    // A base without its ffprobe answers nulls the same way.
    base::Lugares sin_probe;
    sin_probe.motor = base_falsa("Duraciones.reales.sinprobe");
    EXPECT_EQ(texto(medios::duraciones(sin_probe, {wav}, 1)), "[null]");
}

TEST(Duraciones, OutputsOfAProbe) {
    const fs::path d = vion::fixtures::carpeta_temporal("Duraciones.salidas");
    const base::Lugares l = con_probe("Duraciones.salidas.base", probe_falso(d));
    struct Caso {
        const char* guion;
        const char* respuesta;
    };
    const std::vector<Caso> casos = {
        {"printf '12.5\\n'", "12.5"},      {"echo N/A", "null"},        {"echo -1", "null"},
        {"echo inf", "null"},              {"echo nan", "null"},        {"echo 7.25; exit 1", "7.25"},
        {"printf ' 3 \\n\\n'", "3.0"},     {"echo -0", "-0.0"},         {"echo", "null"},
        {"printf '\\377'", "null"},        {"echo 1e3", "1000.0"},      {"echo 2.5x", "null"},
    };
    std::vector<std::string> rutas;
    std::string esperado = "[";
    for (std::size_t i = 0; i < casos.size(); ++i) {
        const fs::path f = d / ("c" + std::to_string(i) + ".mp4");
        escribir(f, casos[i].guion);
        rutas.push_back(f.string());
        esperado += std::string(i ? ", " : "") + casos[i].respuesta;
    }
    EXPECT_EQ(texto(medios::duraciones(l, rutas, 2)), esperado + "]");
}

// FIFOs, a link to a FIFO and a link to a device named as videos: null at once, no probe started (each probe
// waited on its FIFO to the deadline, four at a time).
TEST(Duraciones, NoRegularFilesAreNotProbed) {
    const fs::path d = vion::fixtures::carpeta_temporal("Duraciones.fifos");
    const base::Lugares l = con_probe("Duraciones.fifos.base", probe_falso(d));
    std::vector<std::string> rutas;
    std::string esperado = "[";
    for (int i = 0; i < 24; ++i) {
        const fs::path f = d / ("tubo" + std::to_string(i) + ".mp4");
        ASSERT_EQ(::mkfifo(f.c_str(), 0644), 0);
        rutas.push_back(f.string());
    }
    fs::create_symlink(rutas[0], d / "al_tubo.mp4");
    fs::create_symlink("/dev/zero", d / "ceros.mp4");
    rutas.push_back((d / "al_tubo.mp4").string());
    rutas.push_back((d / "ceros.mp4").string());
    for (std::size_t i = 0; i < rutas.size(); ++i) esperado += std::string(i ? ", " : "") + "null";
    const std::uint64_t antes = medios::sondeos_iniciados();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(texto(medios::duraciones(l, rutas, 5)), esperado + "]");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_EQ(medios::sondeos_iniciados(), antes);
}

TEST(Duraciones, CacheDeadlineAndCancel) {
    const fs::path d = vion::fixtures::carpeta_temporal("Duraciones.cache");
    const base::Lugares l = con_probe("Duraciones.cache.base", probe_falso(d));
    // 24 paths in four chunks of six: every position gets its own probe's answer.
    std::vector<std::string> rutas;
    std::string esperado = "[";
    for (int i = 0; i < 24; ++i) {
        const fs::path f = d / ("n" + std::to_string(i) + ".mp4");
        escribir(f, "echo " + std::to_string(i) + ".5");
        rutas.push_back(f.string());
        esperado += std::string(i ? ", " : "") + std::to_string(i) + ".5";
    }
    esperado += "]";
    const std::uint64_t antes = medios::sondeos_iniciados();
    EXPECT_EQ(texto(medios::duraciones(l, rutas, 3)), esperado);
    EXPECT_EQ(medios::sondeos_iniciados() - antes, 24u);
    // Everything cached: no process is started.
    EXPECT_EQ(texto(medios::duraciones(l, rutas, 3)), esperado);
    EXPECT_EQ(medios::sondeos_iniciados() - antes, 24u);
    // A new modification time is a new key.
    const timespec t[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, rutas[0].c_str(), t, 0), 0);
    EXPECT_EQ(texto(medios::duraciones(l, {rutas[0]}, 3)), "[0.5]");
    EXPECT_EQ(medios::sondeos_iniciados() - antes, 25u);

    // A path twice is probed twice.
    const fs::path doble = d / "doble.mp4";
    escribir(doble, "echo 4");
    EXPECT_EQ(texto(medios::duraciones(l, {doble.string(), doble.string()}, 3)), "[4.0, 4.0]");
    EXPECT_EQ(medios::sondeos_iniciados() - antes, 27u);

    // A missing file: null without a probe, stored under time 0; once it exists it is probed.
    const fs::path falta = d / "falta.mp4";
    EXPECT_EQ(texto(medios::duraciones(l, {falta.string()}, 3)), "[null]");
    EXPECT_EQ(texto(medios::duraciones(l, {falta.string()}, 3)), "[null]");
    EXPECT_EQ(medios::sondeos_iniciados() - antes, 27u);
    escribir(falta, "echo 9");
    EXPECT_EQ(texto(medios::duraciones(l, {falta.string()}, 3)), "[9.0]");

    // A probe that never ends is stopped at the deadline, and its null is kept.
    const fs::path lento = d / "lento.mp4";
    escribir(lento, "sleep 20");
    medios::PlazosSondeo corto;
    corto.limite = std::chrono::milliseconds(300);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(texto(medios::duraciones(l, {lento.string()}, 3, corto)), "[null]");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    const std::uint64_t tras_lento = medios::sondeos_iniciados();
    EXPECT_EQ(texto(medios::duraciones(l, {lento.string()}, 3)), "[null]");
    EXPECT_EQ(medios::sondeos_iniciados(), tras_lento);

    // A cancel stops a running probe at its next look; its null is not stored.
    const fs::path otro = d / "otro.mp4";
    escribir(otro, "sleep 20");
    std::thread cancelar([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        medios::cancelar_medios(4);
    });
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(texto(medios::duraciones(l, {otro.string()}, 4)), "[null]");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(8));
    cancelar.join();
    EXPECT_TRUE(medios::token_cancelado(4));
    // Under the cancelled token: cached values answer, the rest is null at once, nothing new is stored.
    const fs::path nuevo = d / "nuevo.mp4";
    escribir(nuevo, "sleep 20");
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(texto(medios::duraciones(l, {rutas[5], nuevo.string(), otro.string()}, 4)), "[5.5, null, null]");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(8));
    // Neither null was stored: rewritten under their old times, both files are probed afresh.
    for (const fs::path& f : {otro, nuevo}) {
        struct stat st {};
        ASSERT_EQ(::stat(f.c_str(), &st), 0);
        escribir(f, "echo 2");
        const timespec viejo[2] = {st.st_mtim, st.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), viejo, 0), 0);
    }
    const std::uint64_t tras_cancel = medios::sondeos_iniciados();
    EXPECT_EQ(texto(medios::duraciones(l, {otro.string(), nuevo.string()}, 5)), "[2.0, 2.0]");
    EXPECT_EQ(medios::sondeos_iniciados(), tras_cancel + 2);
}

TEST(Duraciones, ThroughTheCommandTable) {
    const fs::path d = vion::fixtures::carpeta_temporal("Duraciones.tabla");
    shell::Aplicacion app;
    PuertaPrueba puerta;
    preparar(app, puerta, base_falsa("Duraciones.tabla.base"));
    shell::Comandos c(app);
    std::mutex m;
    std::condition_variable cv;
    std::optional<shell::Respuesta> r;
    ASSERT_TRUE(c.despachar("duraciones", hm::json_leer(R"({"rutas": ["/a", "/b"], "token": 9})"), [&](shell::Respuesta x) {
        std::lock_guard l(m);
        r = std::move(x);
        cv.notify_all();
    }));
    std::unique_lock l(m);
    cv.wait_for(l, std::chrono::seconds(60), [&] { return r.has_value(); });
    ASSERT_TRUE(r && r->ok());
    EXPECT_EQ(texto(std::get<Valor>(r->valor)), "[null, null]");  // the stand-in base has no ffprobe
}

std::vector<std::string> archivos(const Valor& r) {
    std::vector<std::string> v;
    for (const auto& x : r["archivos"].como_lista()) v.push_back(x.como_texto());
    std::sort(v.begin(), v.end());
    return v;
}

TEST(ListarSoltado, WhatAWalkLists) {
    const fs::path d = vion::fixtures::carpeta_temporal("ListarSoltado.arbol");
    const fs::path a = d / "tarjeta";
    escribir(a / "CLIP.MP4", "");
    escribir(a / "b.mov", "");
    escribir(a / ".DS_Store", "");
    escribir(a / "._CLIP.MP4", "");
    escribir(a / ".cache/oculto.mp4", "");
    escribir(a / "sub/dentro.wav", "");
    escribir(a / "sub/foto.JPG", "");
    escribir(a / "sub/ambos.xyz", "");
    escribir(a / "README", "");
    escribir(a / "nota.txt", "");
    escribir(d / "fuera/enlazado.mp4", "");
    fs::create_symlink(d / "fuera/enlazado.mp4", a / "enlace.mp4");
    fs::create_symlink(d / "fuera", a / "enlace_carpeta");
    fs::create_symlink(a, d / "enlace_soltado");
    escribir(d / ".oculta/clip.mp4", "");
    escribir(d / "suelto.MP4", "");
    escribir(a / std::string("mal\xFF.mp4"), "");
    escribir(a / std::string("c\xE1mara calle") / "C0001.MP4", "");
    const std::string A = a.string();

    const std::vector<std::string> exts = {".mp4", ".mov", ".wav", ".xyz"}, fotos = {".jpg", ".xyz"};
    Valor r = medios::listar_soltado({A, (d / "enlace_soltado").string(), (d / ".oculta").string(),
                                      (d / "suelto.MP4").string()},
                                     exts, fotos, 100);
    std::vector<std::string> esperados = {A + "/CLIP.MP4", A + "/b.mov", A + "/sub/ambos.xyz", A + "/sub/dentro.wav",
                                          A + "/sub/foto.JPG", (d / ".oculta/clip.mp4").string(),
                                          (d / "suelto.MP4").string(), A + "/mal\xFF.mp4",
                                          A + "/c\xE1mara calle/C0001.MP4"};
    std::sort(esperados.begin(), esperados.end());
    EXPECT_EQ(archivos(r), esperados);
    EXPECT_FALSE(r["demasiado"].como_bool());
    // A name that is not UTF-8 goes to the page escaped byte for byte, and what the page sends back names the file.
    const std::string pagina = shell::texto_para_pagina(r);
    EXPECT_NE(pagina.find("c\\udce1mara calle/C0001.MP4"), std::string::npos) << pagina;
    EXPECT_NE(pagina.find("mal\\udcff.mp4"), std::string::npos);
    EXPECT_EQ(archivos(hm::json_leer(pagina)), esperados);
    // Depth first: a subfolder's files stand together where it was met.
    const auto& lista = r["archivos"].como_lista();
    std::size_t i_sub = 0;
    for (std::size_t i = 0; i < lista.size(); ++i)
        if (lista[i].como_texto() == A + "/sub/dentro.wav") i_sub = i;
    const std::string vecino = lista[i_sub == 0 ? 1 : i_sub - 1].como_texto();
    const std::string siguiente = i_sub + 1 < lista.size() ? lista[i_sub + 1].como_texto() : "";
    EXPECT_TRUE(vecino.rfind(A + "/sub/", 0) == 0 || siguiente.rfind(A + "/sub/", 0) == 0);

    // Upper-case entries never match; "" lists the files without an extension.
    r = medios::listar_soltado({A}, {".MP4", ""}, {}, 100);
    EXPECT_EQ(archivos(r), (std::vector<std::string>{A + "/README"}));
    EXPECT_EQ(hm::json_texto(medios::listar_soltado({}, exts, fotos, 100)), R"({"archivos": [], "demasiado": false})");
    // A cancelled token stops at the first entry, without "demasiado".
    medios::cancelar_medios(101);
    EXPECT_EQ(hm::json_texto(medios::listar_soltado({A}, exts, fotos, 101)), R"({"archivos": [], "demasiado": false})");
}

TEST(ListarSoltado, TheBoundOfTwentyThousand) {
    const fs::path d = vion::fixtures::carpeta_temporal("ListarSoltado.limite");
    for (int i = 0; i < 20000; ++i) {
        const fs::path f = d / ("c" + std::to_string(i) + ".mp4");
        const int fd = ::open(f.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    Valor r = medios::listar_soltado({d.string()}, {".mp4"}, {}, 200);
    EXPECT_EQ(r["archivos"].como_lista().size(), 20000u);
    EXPECT_FALSE(r["demasiado"].como_bool());
    escribir(d / "uno_mas.mp4", "");
    r = medios::listar_soltado({d.string()}, {".mp4"}, {}, 200);
    EXPECT_EQ(r["archivos"].como_lista().size(), 20000u);
    EXPECT_TRUE(r["demasiado"].como_bool());
    // The bound is noticed at the next entry: a later dropped path is not walked.
    r = medios::listar_soltado({d.string(), "/"}, {".mp4"}, {".jpg"}, 200);
    EXPECT_TRUE(r["demasiado"].como_bool());
}

TEST(Conector, InstalledMarkerAndOpen) {
    const fs::path d = vion::fixtures::carpeta_temporal("Conector.marca");
    shell::Aplicacion app;
    PuertaPrueba puerta;
    preparar(app, puerta, base_falsa("Conector.marca.base"));
    shell::Comandos c(app);
    auto instalado = [&] {
        std::optional<shell::Respuesta> r;
        c.despachar("conector_instalado", Valor::mapa(), [&](shell::Respuesta x) { r = std::move(x); });
        return r && r->ok() ? texto(std::get<Valor>(r->valor)) : "<mal>";
    };
    app.carpetas.datos_itinerantes = d / "no-existe";
    EXPECT_EQ(instalado(), "false");
    app.carpetas.datos_itinerantes = d / "itinerante";
    fs::create_directories(app.carpetas.datos_itinerantes);
    escribir(app.carpetas.datos_itinerantes / "conector", "");
    escribir(app.carpetas.datos_itinerantes / "otro-conector-1", "");
    EXPECT_EQ(instalado(), "false");
    for (const std::string nombre : {"conector-0.1.44", "conector-x/", "conector-"}) {
        const fs::path p = app.carpetas.datos_itinerantes / nombre;
        if (nombre.back() == '/') {
            fs::create_directories(p);
        } else {
            escribir(p, "");
        }
        EXPECT_EQ(instalado(), "true") << nombre;
        fs::remove_all(p);
    }
    std::optional<shell::Respuesta> r;
    c.despachar("conector_abrir", Valor::mapa(), [&](shell::Respuesta x) { r = std::move(x); });
    ASSERT_TRUE(r && !r->ok());
    EXPECT_EQ(std::get<std::string>(r->valor), "Premiere Pro no funciona en Linux: el conector no se instala aquí.");
}

}  // namespace
}  // namespace corvelle::prueba
