// The preparation run of a project's media: the three passes over generated clips, reuse by a second run, a
// touched clip, a pack cut short, the run's stops (another holder, no copies, a stop, a cancelled project, a full
// disk) and the questions the index answers (directo, con_audio, sin_audio).
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "analysis/medios.h"
#include "analysis/medios/interno.h"
#include "core/eventos.h"
#include "core/herramientas.h"
#include "core/proyecto.h"
#include "core/trabajo.h"
#include "fixtures/fixtures.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;
namespace medios = vion::medios;
using vion::proyecto::VideoDeMedios;

namespace {

std::string bytes_de(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A project folder with copies of the clips (each test its own files, so that keys and copies are its own).
struct Proyecto {
    fs::path d;
    std::vector<VideoDeMedios> videos;
    fs::path bin, registro;
    explicit Proyecto(const std::string& etiqueta, const std::vector<std::string>& clips = {"testsrc2_640x360_25.mp4",
                                                                                          "testsrc2_640x360_25_mudo.mp4",
                                                                                          "rotado_90.mp4"}) {
        d = vion::fixtures::carpeta_temporal(etiqueta);
        fs::create_directories(d / "cam");
        std::ofstream(d / "proyecto.json") << R"({"contrato": 1, "nombre": "P", "camaras": []})";
        double hora = 100.0;
        for (const auto& c : clips) {
            const fs::path v = d / "cam" / c;
            fs::copy_file(vion::fixtures::ruta(c), v);
            videos.push_back({v.string(), 0, hora});
            hora -= 1.0;
        }
        // An ffmpeg that logs its calls before running the real one.
        bin = d / "bin";
        registro = d / "llamadas.txt";
        fs::create_directories(bin);
        std::ofstream(bin / "ffmpeg") << "#!/bin/sh\necho \"$@\" >> " << vion::fixtures::sh(registro.string()) << "\nexec "
                                      << vion::fixtures::sh(vion::herramientas::binario("ffmpeg").value_or("/usr/bin/ffmpeg"))
                                      << " \"$@\"\n";
        fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
    }
    std::size_t llamadas() const {
        std::ifstream in(registro);
        std::size_t n = 0;
        for (std::string l; std::getline(in, l);) ++n;
        return n;
    }
};

// Events of the channel written to a file for the scope.
struct Eventos {
    fs::path archivo;
    explicit Eventos(const fs::path& a) : archivo(a) {
        vion::eventos::activar(::open(a.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    }
    ~Eventos() { vion::eventos::activar(::open("/dev/null", O_WRONLY | O_CLOEXEC)); }
    std::vector<Valor> de(const std::string& tipo) const {
        std::vector<Valor> r;
        std::ifstream in(archivo);
        for (std::string l; std::getline(in, l);) {
            Valor e = vion::herramientas::json_leer(l);
            if (e["tipo"] == Valor(tipo)) r.push_back(e);
        }
        return r;
    }
};

}  // namespace

TEST(MediosPreparar, TresPasadasYReuso) {
    Proyecto p("MediosPreparar.pasadas");
    vion::fixtures::Entorno e("VION_FFMPEG_DIR", p.bin.c_str());
    Eventos ev(p.d / "eventos.jsonl");
    std::mutex m;
    std::vector<std::pair<std::int64_t, std::int64_t>> avances;
    auto progreso = [&](std::int64_t h, std::int64_t t) {
        std::lock_guard<std::mutex> l(m);
        avances.emplace_back(h, t);
    };
    Valor r = medios::ensure_medios(p.d.string(), p.videos, 2, {}, progreso);
    EXPECT_EQ(r, Valor::mapa({{"proxies", 3}, {"total", 3}, {"sin_espacio", false}}));
    ASSERT_FALSE(avances.empty());
    EXPECT_EQ(*std::max_element(avances.begin(), avances.end()), (std::pair<std::int64_t, std::int64_t>{3, 3}));
    const std::string texto = bytes_de(p.d / "medios.json");
    EXPECT_EQ(texto.find('\n'), std::string::npos);
    Valor idx = medios::leer(p.d);
    for (const auto& v : p.videos) {
        const Valor en = idx[v.ruta];
        EXPECT_TRUE(en["tec"].es_mapa()) << v.ruta;
        EXPECT_EQ(en["clave"], Valor(medios::clave(v.ruta, 0)));
        EXPECT_EQ(en["proxy"], Valor("proxies/" + en["clave"].como_texto() + ".mp4"));
        EXPECT_TRUE(fs::exists(p.d / en["proxy"].como_texto()));
        EXPECT_FALSE(en["fallo"].verdad());
    }
    EXPECT_EQ(idx[p.videos[1].ruta]["tec"]["canales"], Valor(0));
    EXPECT_EQ(idx[p.videos[1].ruta]["onda"], Valor());
    EXPECT_EQ(idx[p.videos[0].ruta]["onda"].como_texto().rfind("ondas/ondas-1.u8#0-", 0), 0u);
    EXPECT_TRUE(medios::onda_lista(p.d, idx[p.videos[2].ruta]["onda"]));
    EXPECT_EQ(medios::con_audio(p.d), (std::set<std::string>{p.videos[0].ruta, p.videos[2].ruta}));
    EXPECT_FALSE(medios::directo(p.d, p.videos[0].ruta));
    EXPECT_EQ(ev.de("medios").back()["proxies"], Valor(3));

    // A second run starts no child and leaves every entry as it was.
    const std::size_t antes = p.llamadas();
    EXPECT_EQ(antes, 2u + 3u);  // two waveforms, three copies
    r = medios::ensure_medios(p.d.string(), p.videos, 2, {}, {});
    EXPECT_EQ(r["proxies"], Valor(3));
    EXPECT_EQ(p.llamadas(), antes);
    EXPECT_EQ(bytes_de(p.d / "medios.json"), texto);

    // A light video plays its own file: no copy, counted as ready.
    {
        vion::fixtures::Entorno liviano("VION_PROXY_LIVIANO", "1");
        medios::ensure_medios(p.d.string(), p.videos, 2, {}, {});
        EXPECT_TRUE(medios::directo(p.d, p.videos[0].ruta));
    }
    medios::ensure_medios(p.d.string(), p.videos, 2, {}, {});
    EXPECT_FALSE(medios::directo(p.d, p.videos[0].ruta));

    // A touched clip gets a new entry and copy; its old copy is swept, a stranger's partial and a file newer than
    // the run are not.
    const fs::path viejo = p.d / idx[p.videos[0].ruta]["proxy"].como_texto();
    fs::last_write_time(viejo, fs::file_time_type::clock::now() - std::chrono::hours(2));
    fs::last_write_time(p.videos[0].ruta, fs::file_time_type::clock::now() - std::chrono::hours(1));
    std::ofstream(p.d / "proxies" / "x.1-1.parcial.mp4") << "";
    fs::last_write_time(p.d / "proxies" / "x.1-1.parcial.mp4", fs::file_time_type::clock::now());
    medios::ensure_medios(p.d.string(), p.videos, 2, {}, {});
    idx = medios::leer(p.d);
    EXPECT_NE(p.d / idx[p.videos[0].ruta]["proxy"].como_texto(), viejo);
    EXPECT_TRUE(fs::exists(p.d / idx[p.videos[0].ruta]["proxy"].como_texto()));
    EXPECT_FALSE(fs::exists(viejo));
}

// A pack shorter than its index (a power cut after the index was saved): both named slices are made again, and
// appending never revives a reference.
TEST(MediosPreparar, PaqueteCortado) {
    Proyecto p("MediosPreparar.cortado", {"testsrc2_640x360_25.mp4", "testsrc2_640x360_25_mudo.mp4",
                                          "testsrc2_1280x720_25.mp4"});
    medios::ensure_medios(p.d.string(), p.videos, 1, {}, {}, false);
    Valor idx = medios::leer(p.d);
    const auto a = vion::herramientas::partir_ref(idx[p.videos[0].ruta]["onda"].como_texto());
    const auto b = vion::herramientas::partir_ref(idx[p.videos[2].ruta]["onda"].como_texto());
    ASSERT_EQ(a.ruta, "ondas/ondas-1.u8");
    ASSERT_EQ(a.desde, std::optional<std::uint64_t>(0));
    const std::uint64_t la = *a.largo, lb = *b.largo;
    ASSERT_EQ(b.desde, std::optional<std::uint64_t>(la));
    fs::resize_file(p.d / "ondas" / "ondas-1.u8", 10);
    EXPECT_EQ(medios::ensure_medios(p.d.string(), p.videos, 1, {}, {}, false),
              Valor::mapa({{"proxies", 0}, {"total", 3}, {"sin_espacio", false}}));
    idx = medios::leer(p.d);
    EXPECT_EQ(idx[p.videos[0].ruta]["onda"], Valor("ondas/ondas-1.u8#10-" + std::to_string(la)));
    EXPECT_EQ(idx[p.videos[2].ruta]["onda"],
              Valor("ondas/ondas-1.u8#" + std::to_string(10 + la) + "-" + std::to_string(lb)));
    EXPECT_FALSE(fs::exists(p.d / "proxies" / (idx[p.videos[0].ruta]["clave"].como_texto() + ".mp4")));
}

TEST(MediosPreparar, Paradas) {
    Proyecto p("MediosPreparar.paradas", {"testsrc2_640x360_25.mp4", "testsrc2_640x360_25_mudo.mp4"});
    // Another holder: nothing at all.
    {
        auto otro = medios::cerrojo(p.d);
        ASSERT_TRUE(otro);
        EXPECT_EQ(medios::ensure_medios(p.d.string(), p.videos), Valor::mapa({{"ya_en_curso", true}}));
        EXPECT_FALSE(fs::exists(p.d / "medios.json"));
    }
    // A stop from the start: records and waveforms made, no copy, nothing marked failed, the run still ends; a copy
    // the read pass left under a video's current key is not swept though no entry names it yet.
    const fs::path de_la_pasada = p.d / "proxies" / (medios::clave(p.videos[0].ruta, 0) + ".mp4");
    fs::create_directories(p.d / "proxies");
    std::ofstream(de_la_pasada) << "copia";
    fs::last_write_time(de_la_pasada, fs::file_time_type::clock::now() - std::chrono::hours(2));
    {
        Eventos ev(p.d / "eventos.jsonl");
        const Valor r = medios::ensure_medios(p.d.string(), p.videos, 2, [] { return false; }, {});
        EXPECT_EQ(r, Valor::mapa({{"proxies", 0}, {"total", 2}, {"sin_espacio", false}}));
        EXPECT_EQ(ev.de("medios").size(), 1u);
    }
    Valor idx = medios::leer(p.d);
    for (const auto& v : p.videos) {
        EXPECT_TRUE(idx[v.ruta]["tec"].es_mapa());
        EXPECT_EQ(idx[v.ruta]["proxy"], Valor());
        EXPECT_FALSE(idx[v.ruta]["fallo"].verdad());
    }
    EXPECT_TRUE(fs::exists(de_la_pasada));
    fs::remove(de_la_pasada);
    EXPECT_TRUE(fs::is_empty(p.d / "proxies"));

    // A full disk: two half-hour videos need 1.9 GB, 1.2 GB are free: one warning, no encode.
    {
        for (const auto& v : p.videos) idx[v.ruta]["tec"].poner("dur", 1800.0);
        medios::_guardar(p.d, idx);
        vion::trabajo::fijar_libre([](const std::string&) { return 1.2e9; });
        vion::fixtures::Entorno e("VION_FFMPEG_DIR", p.bin.c_str());
        Eventos ev(p.d / "eventos.jsonl");
        const Valor r = medios::ensure_medios(p.d.string(), p.videos, 2, {}, {});
        vion::trabajo::fijar_libre(nullptr);
        EXPECT_EQ(r["sin_espacio"], Valor(true));
        std::size_t avisos = 0;
        for (const Valor& a : ev.de("advertencia")) avisos += a["codigo"] == Valor("sin_espacio_medios");
        EXPECT_EQ(avisos, 1u);
        EXPECT_EQ(p.llamadas(), 0u);
        EXPECT_FALSE(medios::leer(p.d)[p.videos[0].ruta]["fallo"].verdad());
    }

    // The project cancelled mid-run: nothing written after it, no event, no sweep.
    {
        fs::remove(p.d / "medios.json");
        std::ofstream(p.d / "proxies" / "huerfano.mp4") << "";
        fs::last_write_time(p.d / "proxies" / "huerfano.mp4", fs::file_time_type::clock::now() - std::chrono::hours(2));
        Eventos ev(p.d / "eventos.jsonl");
        std::atomic<bool> borrado{false};
        const Valor r = medios::ensure_medios(p.d.string(), p.videos, 2, {}, [&](std::int64_t, std::int64_t) {
            if (!borrado.exchange(true)) {
                fs::rename(p.d / "medios.json", p.d / "guardado.json");
                fs::remove(p.d / "proyecto.json");
            }
        });
        EXPECT_EQ(r["proxies"], Valor(0));
        EXPECT_FALSE(fs::exists(p.d / "medios.json"));
        EXPECT_TRUE(ev.de("medios").empty());
        EXPECT_TRUE(fs::exists(p.d / "proxies" / "huerfano.mp4"));
    }
}

// What the index answers without a run: known sound, no sound (measured on the spot, nothing written), light.
TEST(MediosPreparar, PreguntasAlIndice) {
    const fs::path d = vion::fixtures::carpeta_temporal("MediosPreparar.preguntas");
    EXPECT_TRUE(medios::con_audio(d).empty());
    EXPECT_TRUE(medios::sin_audio(d, {}).empty());
    EXPECT_FALSE(medios::directo(d, "/v/a"));
    const std::string mudo = vion::fixtures::ruta("testsrc2_640x360_25_mudo.mp4");
    const std::string con = vion::fixtures::ruta("testsrc2_640x360_25.mp4");
    std::ofstream(d / "medios.json") << R"({"version": 1, "archivos": {
        "/v/callado.mp4": {"clave": "a", "tec": {"canales": 0}},
        "/v/suena.mp4": {"clave": "b", "tec": {"canales": 2}, "directo": 1},
        "/v/nulo.mp4": {"clave": "b", "tec": {"canales": null}},
        "/v/con_onda.mp4": {"clave": "c", "tec": null, "onda": "ondas/x.u8"},
        "/v/sin_medir.mp4": {"clave": "c", "tec": null}}})";
    std::ofstream(d / "transcripts.json") << R"({"/v/oido.mp4": {"segments": []},
        "/v/error.mp4": {"segments": [], "error": true}, "/v/sin_segmentos.mp4": {}})";
    const std::string antes = bytes_de(d / "medios.json");
    EXPECT_EQ(medios::con_audio(d), (std::set<std::string>{"/v/suena.mp4", "/v/nulo.mp4"}));
    EXPECT_TRUE(medios::directo(d, "/v/suena.mp4"));
    EXPECT_EQ(medios::sin_audio(d, {"/v/suena.mp4"}), (std::set<std::string>{"/v/callado.mp4"}));
    EXPECT_EQ(medios::sin_audio(d, {mudo, con, "/v/con_onda.mp4", "/v/sin_medir.mp4", "/v/oido.mp4", "/v/error.mp4",
                                    "/v/sin_segmentos.mp4"}),
              (std::set<std::string>{"/v/callado.mp4", mudo, "/v/sin_medir.mp4", "/v/error.mp4",
                                     "/v/sin_segmentos.mp4"}));
    EXPECT_EQ(bytes_de(d / "medios.json"), antes);
    fs::remove(d / "transcripts.json");
    EXPECT_EQ(medios::sin_audio(d, {"/v/oido.mp4"}), (std::set<std::string>{"/v/callado.mp4", "/v/oido.mp4"}));
}

// A viewer copy that fails: the encoder's own word decides whether another try can mend it. A full disk or a quota
// (with plenty of space free to the system) stops the copies with `sin_espacio`; an I/O error or an encoder killed
// from outside leaves the copy unmarked, and the next run makes it; a file the encoder cannot read is marked and
// tried again only by a new analysis.
TEST(MediosPreparar, CopiaFallidaSegunElCodificador) {
    struct Caso {
        std::string nombre, falla;  // the encoder's end, in shell
        bool fallo, sin_espacio;
    };
    const std::vector<Caso> casos = {
        {"cuota", "echo 'Error writing trailer: Disk quota exceeded' >&2; exit 1", false, true},
        {"lleno", "echo 'av_interleaved_write_frame(): No space left on device' >&2; exit 1", false, true},
        {"es", "echo 'Error while decoding stream #0:0: Input/output error' >&2; exit 1", false, false},
        {"matado", "kill -9 $$", false, false},
        {"archivo", "echo 'file:/proc/1/fd/9: Invalid data found when processing input' >&2; exit 1", true, false},
    };
    vion::trabajo::fijar_libre([](const std::string&) { return 5e11; });
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        Proyecto p("MediosPreparar.fallida." + c.nombre, {"testsrc2_640x360_25.mp4"});
        // The waveform's decode runs as ever; the copy (the one encode with +faststart) ends as the case says.
        const fs::path falsa = p.d / "falsa";
        fs::create_directories(falsa);
        std::ofstream(falsa / "ffmpeg") << "#!/bin/sh\ncase \"$*\" in *+faststart*) " << c.falla << ";; esac\nexec "
                                        << vion::fixtures::sh((p.bin / "ffmpeg").string()) << " \"$@\"\n";
        fs::permissions(falsa / "ffmpeg", fs::perms::owner_all);
        const std::string ruta = p.videos[0].ruta;
        {
            vion::fixtures::Entorno e("VION_FFMPEG_DIR", falsa.c_str());
            Eventos ev(p.d / "eventos.jsonl");
            const Valor r = medios::ensure_medios(p.d.string(), p.videos, 1, {}, {});
            EXPECT_EQ(r["proxies"], Valor(0));
            EXPECT_EQ(r["sin_espacio"], Valor(c.sin_espacio));
            std::size_t avisos = 0;
            for (const Valor& a : ev.de("advertencia")) avisos += a["codigo"] == Valor("sin_espacio_medios");
            EXPECT_EQ(avisos, c.sin_espacio ? 1u : 0u);
            EXPECT_EQ(medios::leer(p.d)[ruta]["fallo"], Valor(c.fallo));
        }
        // The next preparation with an encoder that works.
        vion::fixtures::Entorno e("VION_FFMPEG_DIR", p.bin.c_str());
        const std::size_t antes = p.llamadas();
        medios::ensure_medios(p.d.string(), p.videos, 1, {}, {});
        EXPECT_EQ(medios::leer(p.d)[ruta]["proxy"].es_texto(), !c.fallo);
        if (c.fallo) {
            EXPECT_EQ(p.llamadas(), antes);
            medios::ensure_medios(p.d.string(), p.videos, 1, {}, {}, true, true);
            const Valor en = medios::leer(p.d)[ruta];
            EXPECT_TRUE(en["proxy"].es_texto());
            EXPECT_FALSE(en["fallo"].verdad());
        }
    }
    vion::trabajo::fijar_libre(nullptr);
}

// A viewer copy refused because the project drive has no room left for new files (a tmpfs of few inodes, its bytes
// to spare): the warning says that, not that the disk is full.
TEST(MediosPreparar, SinLugarParaArchivosNuevos) {
    Proyecto p("MediosPreparar.inodos", {"testsrc2_640x360_25.mp4"});
    const fs::path disco = p.d / "disco";
    fs::create_directories(disco);
    if (::geteuid() != 0 || ::mount("tmpfs", disco.c_str(), "tmpfs", 0, "size=2g,nr_inodes=400") != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    struct Desmontar {
        fs::path d;
        ~Desmontar() { ::umount2(d.c_str(), MNT_DETACH); }
    } desmontar{disco};
    const fs::path d = disco / "p";
    fs::create_directories(d);
    fs::copy_file(p.d / "proyecto.json", d / "proyecto.json");
    // The encoder of the copy takes the drive's last files before it writes.
    const fs::path falsa = p.d / "falsa";
    fs::create_directories(falsa);
    std::ofstream(falsa / "ffmpeg") << "#!/bin/sh\ncase \"$*\" in *+faststart*) i=0; while : > "
                                    << vion::fixtures::sh((disco / "r").string())
                                    << "$i 2>/dev/null; do i=$((i+1)); done; "
                                       "echo 'No space left on device' >&2; exit 1;; esac\nexec "
                                    << vion::fixtures::sh((p.bin / "ffmpeg").string()) << " \"$@\"\n";
    fs::permissions(falsa / "ffmpeg", fs::perms::owner_all);
    vion::fixtures::Entorno e("VION_FFMPEG_DIR", falsa.c_str());
    Eventos ev(p.d / "eventos.jsonl");
    const Valor r = medios::ensure_medios(d.string(), p.videos, 1, {}, {});
    EXPECT_EQ(r["sin_espacio"], Valor(true));
    std::vector<std::string> codigos;
    for (const Valor& a : ev.de("advertencia")) codigos.push_back(a["codigo"].como_texto());
    EXPECT_EQ(codigos, std::vector<std::string>{"sin_archivos_medios"});
}
