// The status record of a project and the cut summary.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "core/escaneo.h"
#include "core/proyecto.h"
#include "mando/mando.h"
#include "proyecto_util.h"

using namespace proyecto_prueba;
namespace py = vion::proyecto;

namespace {

Valor video() { return Valor::mapa({{"type", "video"}}); }
Valor foto() { return Valor::mapa({{"type", "photo"}}); }

fs::path proyecto(const std::string& etiqueta, const Valor& campos = Valor::mapa()) {
    vion::mando::conectar();
    const fs::path d = carpeta("estado_" + etiqueta);
    Valor p = Valor::mapa({{"contrato", 1}, {"nombre", "P"}, {"camaras", Valor::lista()}, {"videos_total", 5}});
    p.actualizar(campos);
    poner_json(d / "proyecto.json", p);
    return d;
}

Valor analisis(int videos, int fotos = 0) {
    Valor fa = Valor::mapa();
    for (int i = 0; i < videos; ++i) fa.poner("/c/v" + std::to_string(i) + ".mp4", video());
    for (int i = 0; i < fotos; ++i) fa.poner("/c/f" + std::to_string(i) + ".jpg", foto());
    return fa;
}

Valor candidato(const std::string& vf, const Valor& grupo = Valor()) {
    Valor c = Valor::mapa({{"video_file", vf}});
    if (!grupo.es_nulo()) c.poner("grupo", grupo);
    return c;
}

// A sleeping child whose pid a job record can name.
struct Dormido {
    pid_t pid;
    Dormido() {
        pid = ::fork();
        if (pid == 0) {
            ::execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    void matar() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    ~Dormido() { matar(); }
};

}  // namespace

TEST(ProyectoEstado, AnalisisYRegistroBase) {
    struct Caso {
        int videos, fotos;
        const char* analisis;
    };
    // Photos count on neither side: five videos to analyse, whatever photos are done.
    for (const Caso& c : {Caso{0, 0, "falta"}, Caso{3, 0, "parcial"}, Caso{5, 0, "listo"}, Caso{4, 1, "parcial"},
                          Caso{0, 2, "parcial"}, Caso{5, 2, "listo"}, Caso{6, 0, "listo"}}) {
        const fs::path d = proyecto("analisis");
        if (c.videos + c.fotos) poner_json(d / "footage_analysis.json", analisis(c.videos, c.fotos));
        const Valor e = py::estado(d);
        EXPECT_EQ(e["analisis"], Valor(c.analisis)) << c.videos << "+" << c.fotos;
        EXPECT_EQ(e["analizados"], Valor(c.videos));
    }
    // A project of photos alone is analysed once they are.
    const fs::path fotos = proyecto("solo_fotos", Valor::mapa({{"videos_total", 0}}));
    poner_json(fotos / "footage_analysis.json", analisis(0, 3));
    EXPECT_EQ(py::estado(fotos)["analisis"], Valor("listo"));
    const fs::path d = proyecto("claves", Valor::mapa({{"camaras", Valor::lista({Valor::mapa({{"nombre", "Boda"},
                                                                                              {"carpeta", "/no/Boda"}})})}}));
    const Valor e = py::estado(d);
    EXPECT_EQ(e.claves(), (std::vector<std::string>{"nombre", "analisis", "analizados", "videos_total",
                                                    "discursos_pendientes", "discursos_total", "corte", "corte_vencido",
                                                    "trabajo", "medios", "miniaturas", "visor_en_pausa", "camaras",
                                                    "carpetas_faltantes"}));
    EXPECT_EQ(e["trabajo"], Valor());
    // A camera folder that is not there is named, for the build and the send would refuse it.
    EXPECT_EQ(e["camaras"], Valor::lista({Valor::mapa(
                                {{"id", "cam_boda"}, {"nombre", "Boda"}, {"carpeta", "/no/Boda"}, {"esta", false}})}));
    EXPECT_EQ(e["carpetas_faltantes"], Valor::lista({"/no/Boda"}));
    EXPECT_EQ(e["medios"], Valor::mapa({{"proxies", 0}, {"total", 5}, {"fallidos", 0}, {"sin_original", 0}}));
    EXPECT_EQ(py::estado(proyecto("trabajo_vacio", Valor::mapa({{"trabajo", Valor::mapa()}})))["trabajo"], Valor());
}

// A camera added to a project whose photos are analysed: the new videos keep the analysis partial until they
// are analysed too; two camera folders, one inside the other, count each video once.
TEST(ProyectoEstado, CamaraNuevaJuntoAFotos) {
    vion::mando::conectar();
    const fs::path d = carpeta("estado_camara_nueva");
    const std::string a = (d / "a").string(), b = (d / "b").string();
    for (const std::string& f : {a + "/1.mp4", a + "/sub/2.mp4", b + "/3.mp4", b + "/4.mp4"}) escribir(f, "x");
    const fs::path dir = d / "proyecto";
    py::crear(dir, "P", {{"A", a}, {"A sub", a + "/sub"}});
    EXPECT_EQ(py::leer(dir)["videos_total"], Valor(2));
    Valor fa = Valor::mapa({{a + "/1.mp4", video()}, {a + "/sub/2.mp4", video()}, {a + "/f1.jpg", foto()},
                            {a + "/f2.jpg", foto()}});
    poner_json(dir / "footage_analysis.json", fa);
    EXPECT_EQ(py::estado(dir)["analisis"], Valor("listo"));
    py::editar_camaras(dir, {{"A", a}, {"A sub", a + "/sub"}, {"B", b}}, {}, std::nullopt);
    const Valor e = py::estado(dir);
    EXPECT_EQ(e["videos_total"], Valor(4));
    EXPECT_EQ(e["analizados"], Valor(2));
    EXPECT_EQ(e["analisis"], Valor("parcial"));
    fa.poner(b + "/3.mp4", video());
    fa.poner(b + "/4.mp4", video());
    poner_json(dir / "footage_analysis.json", fa);
    EXPECT_EQ(py::estado(dir)["analisis"], Valor("listo"));
}

TEST(ProyectoEstado, UnTrabajoQueSobrevivioALaAplicacion) {
    Dormido hijo;
    const auto ahora = static_cast<std::int64_t>(std::time(nullptr));
    Valor t = Valor::mapa({{"comando", "analizar"}, {"estado", "corriendo"}, {"pid", hijo.pid}, {"inicio", ahora},
                           {"desde", "2026-01-01T10:00:00"}, {"global", 0.1}});
    const fs::path d = proyecto("vivo", Valor::mapa({{"trabajo", t}}));
    escribir(d / ".vion.lock", std::to_string(hijo.pid) + " " + std::to_string(ahora) + " 0.4375");
    EXPECT_EQ(py::estado(d)["trabajo"]["global"], Valor(0.4375));
    EXPECT_EQ(py::estado(d)["trabajo"]["estado"], Valor("corriendo"));
    escribir(d / ".vion.lock", std::to_string(hijo.pid) + " " + std::to_string(ahora));
    EXPECT_EQ(py::estado(d)["trabajo"]["global"], Valor(0.1));

    // Killed: interrupted in the answer only; the lock's progress is not the dead job's.
    escribir(d / ".vion.lock", std::to_string(hijo.pid) + " " + std::to_string(ahora) + " 0.4375");
    hijo.matar();
    const std::string antes = leer(d / "proyecto.json");
    const Valor e = py::estado(d);
    EXPECT_EQ(e["trabajo"]["estado"], Valor("interrumpido"));
    EXPECT_EQ(e["trabajo"]["global"], Valor(0.1));
    EXPECT_EQ(e["trabajo"].claves(), (std::vector<std::string>{"comando", "estado", "pid", "inicio", "desde", "global"}));
    EXPECT_EQ(leer(d / "proyecto.json"), antes);
}

TEST(ProyectoEstado, GruposDeDiscursos) {
    struct Caso {
        const char* nombre;
        Valor candidatos;
        Valor decisiones;
        int pendientes, total;
    };
    const std::vector<Caso> casos = {
        {"uno_sin_decidir", Valor::lista({candidato("/c/v0.mp4", "g"), candidato("/c/v1.mp4", "g")}),
         Valor::mapa({{"/c/v0.mp4", true}}), 1, 1},
        {"encontrados", Valor::lista({candidato("/c/v0.mp4", "g"), candidato("/c/v1.mp4", "g")}),
         Valor::mapa({{"/c/v0.mp4", true}, {"/c/v1.mp4", false}}), 1, 1},
        {"todos_si", Valor::lista({candidato("/c/v0.mp4", "g"), candidato("/c/v1.mp4", "g")}),
         Valor::mapa({{"/c/v0.mp4", true}, {"/c/v1.mp4", true}}), 0, 1},
        {"uno_no", Valor::lista({candidato("/c/v0.mp4")}), Valor::mapa({{"/c/v0.mp4", false}}), 0, 1},
        {"sin_grupo_dos_archivos", Valor::lista({candidato("/c/v0.mp4"), candidato("/c/v1.mp4")}), Valor::mapa(), 2, 2},
        {"sin_grupo_un_archivo", Valor::lista({candidato("/c/v0.mp4"), candidato("/c/v0.mp4")}), Valor::mapa(), 1, 1},
        {"ni_analizado_ni_provisorio", Valor::lista({candidato("/c/otro.mp4")}), Valor::mapa(), 0, 0},
        {"una_foto_no_cuenta", Valor::lista({candidato("/c/f0.jpg")}), Valor::mapa(), 0, 0},
    };
    for (const auto& c : casos) {
        const fs::path d = proyecto("discursos");
        poner_json(d / "footage_analysis.json", analisis(2, 1));
        poner_json(d / "speech_candidates.json", Valor::mapa({{"candidates", c.candidatos}}));
        poner_json(d / "speech_overrides.json", Valor::mapa({{"files", c.decisiones}}));
        const Valor e = py::estado(d);
        EXPECT_EQ(e["discursos_pendientes"], Valor(c.pendientes)) << c.nombre;
        EXPECT_EQ(e["discursos_total"], Valor(c.total)) << c.nombre;
    }
    // Before the analysis, the videos with provisional pieces count, while there is no valid plan.
    const fs::path d = proyecto("provisorios");
    poner_json(d / "speech_candidates.json", Valor::mapa({{"candidates", Valor::lista({candidato("/c/p.mp4")})}}));
    poner_json(d / "provisorios.json", Valor::mapa({{"/c/p.mp4", Valor::lista()}}));
    EXPECT_EQ(py::estado(d)["discursos_total"], Valor(1));
    poner_json(d / "edit_plan.json", Valor::mapa({{"timeline", Valor::lista()}}));
    EXPECT_EQ(py::estado(d)["discursos_total"], Valor(0));
}

TEST(ProyectoEstado, CorteVisorYMicrofonos) {
    const fs::path d = proyecto("corte");
    EXPECT_EQ(py::estado(d)["corte"], Valor(false));
    escribir(d / "timeline.xml", "<xmeml/>");
    Valor e = py::estado(d);
    EXPECT_EQ(e["corte"], Valor(true));
    EXPECT_FALSE(e.contiene("planos"));
    escribir(d / "edit_plan.json", R"({"timeline": [{"video_file": "/c/v0.mp4", "dur)");
    EXPECT_EQ(py::estado(d)["corte"], Valor(false));

    const fs::path pausa = proyecto("pausa", Valor::mapa({{"visor_en_pausa", true}}));
    e = py::estado(pausa);
    EXPECT_EQ(e["medios"], Valor());
    EXPECT_EQ(e["miniaturas"], Valor(true));
    EXPECT_EQ(e["visor_en_pausa"], Valor(true));

    const fs::path mic = proyecto("microfonos", Valor::mapa({{"audio", "/no/hay/audio"}}));
    e = py::estado(mic);
    EXPECT_EQ(e["microfonos"].claves(), (std::vector<std::string>{"carpeta", "esta", "medido", "sincronizados",
                                                                  "revisar", "sin_voz", "soundbites"}));
    EXPECT_EQ(e["microfonos"]["esta"], Valor(false));
    EXPECT_EQ(e["roomtone"], Valor(false));
    EXPECT_FALSE(py::estado(d).contiene("microfonos"));
}

TEST(ProyectoEstado, ArchivosDanadosSeLeenComoAusentes) {
    // The status only reports: a damaged record the analysis rebuilds, or the user's answers the build ignores
    // when damaged, read as absent instead of failing the status.
    for (const char* nombre : {"footage_analysis.json", "speech_overrides.json", "speech_candidates.json",
                               "provisorios.json"}) {
        const fs::path d = proyecto("danado");
        escribir(d / nombre, "{roto");
        const Valor e = py::estado(d);
        EXPECT_EQ(e.obtener("analizados"), Valor(0)) << nombre;
        fs::remove(d / nombre);
    }
    const fs::path d = proyecto("sin_registro");
    fs::remove(d / "proyecto.json");
    try {
        py::estado(d);
        ADD_FAILURE();
    } catch (const vion::eventos::ErrorMotor& e) {
        EXPECT_EQ(e.codigo, "proyecto_inexistente");
    }
}

TEST(ProyectoEstado, CopiasDelVisor) {
    const fs::path d = proyecto("visor");
    const fs::path cam = d / "cam";
    for (const char* n : {"a.mp4", "b.mp4", "c.mp4", "d.mp4"}) escribir(cam / n, n);
    escribir(d / "proxies" / "a.mp4", "copia");
    escribir(d / "proxies" / "gone.mp4", "copia");
    auto k = [&](const char* n, int giro = 0) { return py::vecinos().medios_clave((cam / n).string(), giro); };
    Valor fa = Valor::mapa();
    for (const char* n : {"a.mp4", "b.mp4", "c.mp4", "d.mp4", "gone.mp4", "gone2.mp4"})
        fa.poner((cam / n).string(),
                 Valor::mapa({{"type", "video"}, {"metadata", Valor::mapa({{"video_rotation", n[0] == 'b' ? 90 : 0}})}}));
    poner_json(d / "footage_analysis.json", fa);
    Valor cat = Valor::mapa({
        {(cam / "a.mp4").string(), Valor::mapa({{"clave", k("a.mp4")}, {"proxy", "proxies/a.mp4"}})},
        {(cam / "b.mp4").string(), Valor::mapa({{"clave", k("b.mp4", 0)}, {"proxy", Valor()}, {"directo", true}})},
        {(cam / "c.mp4").string(), Valor::mapa({{"clave", k("c.mp4")}, {"directo", true}})},
        {(cam / "d.mp4").string(), Valor::mapa({{"clave", k("d.mp4")}, {"fallo", true}})},
        {(cam / "gone.mp4").string(), Valor::mapa({{"clave", "x"}, {"proxy", "proxies/gone.mp4"}})},
        {(cam / "gone2.mp4").string(), Valor::mapa({{"clave", "y"}})},
    });
    poner_json(d / "medios.json", Valor::mapa({{"version", 1}, {"archivos", cat}}));
    // a: a copy; b: made for another rotation (stale); c: played directly; d: failed; the camera files of the
    // last two are gone, one with its copy still there.
    EXPECT_EQ(py::_medios(d, py::leer(d)), Valor::mapa({{"proxies", 3}, {"total", 6}, {"fallidos", 1}, {"sin_original", 1}}));
    // Without an analysis, the catalogue's videos under the camera folders count, by whole path components.
    fs::remove(d / "footage_analysis.json");
    cat.poner((d / "cam10" / "x.mp4").string(), Valor::mapa({{"clave", "z"}, {"directo", true}}));
    poner_json(d / "medios.json", Valor::mapa({{"version", 1}, {"archivos", cat}}));
    Valor p = py::leer(d);
    p.poner("camaras", Valor::lista({Valor::mapa({{"nombre", "A"}, {"carpeta", cam.string()}})}));
    // b is current again at rotation 0.
    EXPECT_EQ(py::_medios(d, p), Valor::mapa({{"proxies", 4}, {"total", 5}, {"fallidos", 1}, {"sin_original", 1}}));
}

TEST(ProyectoEstado, ListaDeVideosYDuracionAnalizada) {
    const fs::path d = proyecto("videos");
    poner_json(d / "footage_analysis.json", Valor::mapa());
    EXPECT_TRUE(py::videos_de_medios(d).empty());
    poner_json(d / "footage_analysis.json",
               Valor::mapa({{"/c/a.mp4", Valor::mapa({{"type", "video"}, {"recording_start_time", 1700000000.5},
                                                      {"metadata", Valor::mapa({{"video_rotation", 90}})}})},
                            {"/c/b.jpg", foto()},
                            {"/c/c.mp4", Valor::mapa({{"type", "video"}, {"recording_start_time", "ayer"},
                                                      {"metadata", Valor::mapa({{"video_rotation", Valor()}})}})}}));
    const auto v = py::videos_de_medios(d);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].ruta, "/c/a.mp4");
    EXPECT_EQ(v[0].giro, 90);
    EXPECT_EQ(v[0].grabado, 1700000000.5);
    EXPECT_EQ(v[1].giro, 0);
    EXPECT_EQ(v[1].grabado, 0.0);
    // A name written twice: its first place and its last entry, as the whole record reads (here a photo, so
    // no video); a record damaged after its first entries gives the camera folders' videos, none of those.
    escribir(d / "footage_analysis.json",
             R"({"/c/a.mp4": {"type": "video"}, "/c/c.mp4": {"type": "video", "recording_start_time": 5},
                 "/c/a.mp4": {"type": "photo"}, "/c/c.mp4": {"type": "video", "recording_start_time": 9}})");
    const auto dos = py::videos_de_medios(d);
    ASSERT_EQ(dos.size(), 1u);
    EXPECT_EQ(dos[0].ruta, "/c/c.mp4");
    EXPECT_EQ(dos[0].grabado, 9.0);
    escribir(d / "footage_analysis.json", R"({"/c/a.mp4": {"type": "video"}, "/c/c.mp4": {"type": )");
    EXPECT_TRUE(py::videos_de_medios(d).empty());

    auto escenas = [](std::initializer_list<Valor> fines) {
        Valor l = Valor::lista();
        for (const auto& f : fines) l.agregar(f.es_nulo() ? Valor::mapa() : Valor::mapa({{"end_time", f}}));
        return l;
    };
    EXPECT_EQ(py::_duracion_analizada(Valor::mapa({{"scenes", escenas({12.5, 30, Valor()})}})), 30.0);
    EXPECT_EQ(py::_duracion_analizada(Valor::mapa({{"scenes", Valor::lista()},
                                                   {"metadata", Valor::mapa({{"duration_seconds", 42.0}})}})),
              42.0);
    EXPECT_EQ(py::_duracion_analizada(Valor::mapa()), 0.0);
}

// The status reads a few fields of each entry, not the whole record: what it gives is what the whole entries
// give, for entries short of a field, odd ones, and (with a cut) clips whose length only their scenes give.
TEST(ProyectoEstado, LoQueLeeDeCadaEntrada) {
    const fs::path d = proyecto("campos");
    const fs::path cam = d / "cam";
    for (const char* n : {"a.mp4", "b.mp4", "c.mp4", "d.mp4", "e.mp4"}) escribir(cam / n, n);
    auto ruta = [&](const char* n) { return (cam / n).string(); };
    auto leida = [&](const char* n) {
        Valor e = Valor::mapa({{"type", "video"}});
        vion::escaneo::poner_firma(e, *vion::escaneo::firma(ruta(n), false));
        return e;
    };
    auto escenas = [](double fin) { return Valor::lista({Valor::mapa({{"scene_index", 0}, {"end_time", fin}})}); };
    Valor fa = Valor::mapa();
    // As read: its length in its metadata, its scenes beside it.
    Valor a = leida("a.mp4");
    a.poner("metadata", Valor::mapa({{"duration_seconds", 20.0}}));
    a.poner("scenes", escenas(19.5));
    fa.poner(ruta("a.mp4"), a);
    // Grown since its read.
    Valor b = leida("b.mp4");
    b.poner("file_size", 999);
    b.poner("scenes", escenas(8.0));
    fa.poner(ruta("b.mp4"), b);
    // No size of its own: the stamp's, which no longer holds.
    Valor c = leida("c.mp4");
    c.borrar("file_size");
    c.poner("sello", Valor::mapa({{"bytes", 12345}}));
    c.poner("metadata", Valor::mapa({{"duration_seconds", Valor()}}));
    c.poner("scenes", escenas(7.25));
    fa.poner(ruta("c.mp4"), c);
    // Written by something else (no file time): never judged changed; no kind: a video all the same.
    fa.poner(ruta("d.mp4"), Valor::mapa({{"type", "video"}, {"file_size", 1}, {"scenes", escenas(3.0)}}));
    fa.poner(ruta("e.mp4"), Valor::mapa({{"file_mtime", 1.0}, {"scenes", Valor::lista()},
                                         {"metadata", Valor::mapa({{"duration_seconds", 4.0}})}}));
    fa.poner((d / "foto.jpg").string(), Valor::mapa({{"type", "photo"}, {"scenes", escenas(5.0)}}));
    fa.poner("/c/raro.mp4", Valor(7));
    poner_json(d / "footage_analysis.json", fa);

    std::int64_t analizados = 0;
    for (const auto& [k, e] : fa.entradas())
        if (e.obtener("type") != Valor("photo")) ++analizados;
    const Valor sin_corte = py::estado(d);
    EXPECT_EQ(sin_corte["analizados"], Valor(analizados));
    EXPECT_EQ(sin_corte["analizados"], Valor(6));
    EXPECT_EQ(sin_corte["cambiados"], Valor::lista_de(py::cambiados(fa, false)));
    EXPECT_EQ(sin_corte["cambiados"], Valor::lista({ruta("b.mp4"), ruta("c.mp4")}));

    // With a cut, the footage reviewed: a clip's scenes where it has any, else its metadata (19.5 + 8 + 7.25 + 3
    // + 4 s).
    poner_json(d / "edit_plan.json",
               Valor::mapa({{"timeline", Valor::lista({Valor::mapa({{"video_file", ruta("a.mp4")}, {"camera_id", "cam_1"},
                                                                    {"start", 0}, {"end", 5}, {"duration", 5}})})}}));
    escribir(d / "timeline.xml", "<xmeml/>");
    const Valor con_corte = py::estado(d);
    EXPECT_EQ(con_corte["material_s"], py::_resumen_proyecto(d, py::leer(d), fa, con_corte)["material_s"]);
    EXPECT_EQ(con_corte["material_s"], Valor(42.0));
    EXPECT_EQ(con_corte["cambiados"], sin_corte["cambiados"]);

    // The viewer copies' list: every video, its turn and its hour, whatever else the entries hold.
    const auto v = py::videos_de_medios(d);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0].ruta, ruta("a.mp4"));
    EXPECT_EQ(v[3].ruta, ruta("d.mp4"));
}

TEST(ProyectoEstado, ResumenDelCorte) {
    const fs::path d = proyecto("resumen", Valor::mapa({{"camaras", Valor::lista({Valor::mapa({{"nombre", "Novia"},
                                                                                              {"carpeta", "/c/A"}}),
                                                                                 Valor::mapa({{"nombre", "Salón"},
                                                                                              {"carpeta", "/c/B"}})})},
                                                       {"tiempos", Valor::mapa({{"analizar", 100.04}, {"armar", 20.0}})},
                                                       {"audio", "/no/audio"}}));
    auto plano = [](const char* vf, const char* cam, double s, double e) {
        return Valor::mapa({{"video_file", vf}, {"camera_id", cam}, {"start", s}, {"end", e}, {"duration", e - s}});
    };
    Valor plan = Valor::mapa(
        {{"timeline", Valor::lista({plano("/c/A/1.mp4", "cam_a", 0, 10), plano("/c/A/2.mp4", "cam_a", 0, 5),
                                    plano("/c/B/1.mp4", "cam_b", 0, 10), plano("/c/A/1.mp4", "cam_a", 20, 25)})},
         {"discard_log", Valor::lista({Valor::mapa({{"video_file", "/c/A/1.mp4"}, {"start", 0}, {"end", 10},
                                                    {"reason", "low_score"}}),
                                       Valor::mapa({{"video_file", "/c/B/9.mp4"}, {"start", 0}, {"end", 4},
                                                    {"reason", "quality_or_motion"}, {"quality", "too_dark"}}),
                                       Valor::mapa({{"reason", "limite_por_clip"}})})},
         {"sin_cobertura", Valor::lista({Valor::mapa({{"descartes", 3}}), Valor::mapa({{"descartes", 0}})})}});
    poner_json(d / "edit_plan.json", plan);
    escribir(d / "timeline.xml", "<xmeml/>");
    Valor fa = Valor::mapa({{"/c/A/1.mp4", Valor::mapa({{"type", "video"}, {"scenes", Valor::lista({Valor::mapa({{"end_time", 60.04}})})}})},
                            {"/c/B/1.mp4", Valor::mapa({{"type", "video"}, {"metadata", Valor::mapa({{"duration_seconds", 30}})}})},
                            // A still the cut shows for 4 s: no footage reviewed, as the trust report counts it.
                            {"/c/f.jpg", Valor::mapa({{"type", "photo"}, {"scenes", Valor::lista({Valor::mapa({{"end_time", 4.0}})})}})}});
    poner_json(d / "footage_analysis.json", fa);
    poner_json(d / "speech_overrides.json", Valor::mapa({{"files", Valor::mapa({{"/c/A/1.mp4", true}, {"/c/A/2.mp4", false}})}}));
    const Valor e = py::estado(d);
    const std::vector<std::string> claves = {
        "nombre", "analisis", "analizados", "videos_total", "discursos_pendientes", "discursos_total", "corte",
        "corte_vencido", "trabajo", "medios", "miniaturas", "visor_en_pausa", "camaras", "carpetas_faltantes", "microfonos",
        "roomtone", "videos",
        "fragmentos", "afuera", "hizo", "planos", "discursos_enteros", "duracion_s", "tramos", "discursos_en",
        "descartes", "carpetas", "material_s", "tiempo_s", "ajuste", "rescates", "rescates_sin_enviar"};
    EXPECT_EQ(e.claves(), claves);
    EXPECT_EQ(e["videos"], Valor::mapa({{"en_corte", 3}, {"total", 5}}));
    // The first discard lies under a shot: not listed, yet counted among the discards.
    EXPECT_EQ(e["fragmentos"], Valor::mapa({{"elegidos", 4}, {"revisados", 5}}));
    EXPECT_EQ(e["hizo"], Valor::mapa({{"microfonos", 0}, {"discursos", 1}, {"camaras", 2}}));
    EXPECT_EQ(e["planos"], Valor(4));
    EXPECT_EQ(e["duracion_s"], Valor(30.0));
    EXPECT_EQ(e["tramos"], Valor::lista({Valor::mapa({{"camara", "Novia"}, {"duracion_s", 15.0}}),
                                         Valor::mapa({{"camara", "Salón"}, {"duracion_s", 10.0}}),
                                         Valor::mapa({{"camara", "Novia"}, {"duracion_s", 5.0}})}));
    EXPECT_EQ(e["discursos_en"], Valor::lista({0.0, 0.8333}));
    EXPECT_EQ(e["descartes"].tamano() > 0, true);
    EXPECT_EQ(e["afuera"]["sin_candidatos"], Valor(1));
    EXPECT_EQ(e["material_s"], Valor(90.0));
    EXPECT_EQ(e["tiempo_s"], Valor(100.0));  // the analysis alone
    EXPECT_EQ(e["ajuste"], Valor("recomendado"));
    EXPECT_EQ(e["rescates"], Valor(0));

    // Two pieces taken out by hand and one brought in: one rescue.
    poner_json(d / "rescates.json",
               vion::herramientas::json_leer(R"([{"video_file": "/c/a.mp4", "start": 0, "end": 4, "estado": "fuera"},
                                                 {"video_file": "/c/a.mp4", "start": 8, "end": 9, "estado": "fuera"},
                                                 {"video_file": "/c/b.mp4", "start": 1, "end": 3, "estado": "dentro"}])"));
    EXPECT_EQ(py::_resumen_proyecto(d, *vion::herramientas::leer_json(d / "proyecto.json"), fa, e)["rescates"], Valor(1));
    fs::remove(d / "rescates.json");

    // The time is the analysis's own, as the trust report gives it: the build's seconds are not added; without an
    // analysis timed, no time.
    Valor p = *vion::herramientas::leer_json(d / "proyecto.json");
    // Rounded to the second as the report rounds (ties to even): 327.5 is 328 s there, 326.5 is 326 s, 327.46 is 327 s.
    for (const auto& [tiempos, esperado] : {std::pair{Valor::mapa({{"analizar", 327.04}, {"armar", 95.0}}), Valor(327.0)},
                                            std::pair{Valor::mapa({{"analizar", 327.46}}), Valor(327.0)},
                                            std::pair{Valor::mapa({{"analizar", 327.5}}), Valor(328.0)},
                                            std::pair{Valor::mapa({{"analizar", 326.5}}), Valor(326.0)},
                                            std::pair{Valor::mapa({{"analizar", 3}}), Valor(3.0)},
                                            std::pair{Valor::mapa({{"armar", 95.0}}), Valor()},
                                            std::pair{Valor::mapa(), Valor()}}) {
        p.poner("tiempos", tiempos);
        EXPECT_EQ(py::_resumen_proyecto(d, p, fa, e)["tiempo_s"], esperado);
    }

    // Synced microphones: the whole-file ones and those placed only on their clips measured one by one; an
    // unconfirmed recording and a clip left with the camera's sound are none.
    Valor con_mics = e.profunda();
    con_mics.poner("microfonos", vion::herramientas::json_leer(R"({"sincronizados": ["A.WAV"], "revisar": [
        {"nombre": "B.WAV", "c": "mic_por_clip", "motivo": "ninguna cámara cerró la recta"},
        {"nombre": "B.WAV", "c": "mic_plano_sin_medir", "clip": "x.mp4", "motivo": "sin medir"},
        {"nombre": "C.WAV", "c": "mic_sin_confirmar", "motivo": "sólo texto"},
        {"nombre": "D.WAV", "c": "mic_por_clip", "clip": "y.mp4", "motivo": "poca voz"}]})"));
    EXPECT_EQ(py::_resumen_proyecto(d, p, fa, con_mics)["hizo"]["microfonos"], Valor(2));
    // With a cut, the recorders it lays, however many files each wrote: two recorders of four files are two.
    con_mics["microfonos"].poner("sincronizados", vion::herramientas::json_leer(R"(["A1.WAV", "A2.WAV", "B1.WAV", "B2.WAV"])"));
    con_mics["microfonos"].poner("aparatos", 2);
    EXPECT_EQ(py::_resumen_proyecto(d, p, fa, con_mics)["hizo"]["microfonos"], Valor(2));
    con_mics["microfonos"].poner("aparatos", 0);
    EXPECT_EQ(py::_resumen_proyecto(d, p, fa, con_mics)["hizo"]["microfonos"], Valor(0));

    // A photo in the cut is no video: "N of M videos" counts what M counts (M never counts photos).
    Valor con_foto = plan.profunda();
    con_foto["timeline"].agregar(plano("/c/f.jpg", "cam_b", 0, 3));
    EXPECT_EQ(py::resumen_corte(con_foto, {})["videos"]["en_corte"], Valor(3));
    poner_json(d / "edit_plan.json", con_foto);
    EXPECT_EQ(py::estado(d)["videos"]["en_corte"], Valor(3));
}

TEST(ProyectoEstado, PlanValidoYCortesRaros) {
    const fs::path d = carpeta("estado_plan");
    EXPECT_EQ(py::plan_valido(d), Valor());
    for (const char* texto : {"", R"({"timeline": [)", "[]", "{}", R"({"timeline": null})", "\xff\xfe{}"}) {
        escribir(d / "edit_plan.json", texto);
        EXPECT_EQ(py::plan_valido(d), Valor()) << texto;
    }
    escribir(d / "edit_plan.json", R"({"timeline": []})");
    EXPECT_EQ(py::plan_valido(d), Valor::mapa({{"timeline", Valor::lista()}}));

    const Valor vacio = Valor::mapa({{"timeline", Valor::lista()},
                                     {"discard_log", Valor::lista({Valor::mapa({{"start", 1}, {"end", 2}}),
                                                                   Valor::mapa({{"start", 3}, {"end", 3}})})}});
    const Valor r = py::resumen_corte(vacio, {});
    EXPECT_EQ(r["planos"], Valor(0));
    EXPECT_EQ(r["duracion_s"], Valor(0.0));
    EXPECT_EQ(r["tramos"], Valor::lista());
    EXPECT_EQ(r["discursos_en"], Valor::lista());
    EXPECT_EQ(r["videos"]["en_corte"], Valor(0));
    EXPECT_EQ(r["hizo"]["camaras"], Valor(0));
    EXPECT_EQ(r["fragmentos"]["revisados"], Valor(2));

    // Durations of 0: a speech position is 0; identifiers mapped to one name make one run.
    const Valor ceros = Valor::mapa({{"timeline", Valor::lista({Valor::mapa({{"video_file", "a"}, {"camera_id", "x"}}),
                                                                Valor::mapa({{"video_file", "b"}, {"camera_id", "y"}}),
                                                                Valor::mapa({{"video_file", "a"}})})}});
    const Valor z = py::resumen_corte(ceros, {"a"}, Valor::mapa({{"x", "Uno"}, {"y", "Uno"}}));
    EXPECT_EQ(z["discursos_en"], Valor::lista({0.0, 0.0}));
    EXPECT_EQ(z["tramos"], Valor::lista({Valor::mapa({{"camara", "Uno"}, {"duracion_s", 0.0}}),
                                         Valor::mapa({{"camara", Valor()}, {"duracion_s", 0.0}})}));
    EXPECT_EQ(z["hizo"]["camaras"], Valor(3));

    // A speech of three stacked angles lasts its block, as the timeline lays it out, not its angles end to end, and
    // is one shot; its camera runs are what plays at each moment: the highest track with picture there, the head
    // where none has (here the head 2-14 s of the block, angle y 0-12 s on track 1, angle w 0.5-12 s on track 2).
    // The speech positions follow the head.
    const Valor apilado = vion::herramientas::json_leer(R"({"timeline": [
        {"video_file": "c", "camera_id": "z", "duration": 4.0},
        {"video_file": "a", "camera_id": "x", "duration": 12.0, "block_span_s": 15.5, "block_lead_s": 2.0},
        {"video_file": "b", "camera_id": "y", "duration": 12.0, "track": 1, "stack_ref": "a"},
        {"video_file": "d", "camera_id": "w", "duration": 11.5, "track": 2, "stack_ref": "a",
         "timeline_start_delta_s": 0.5},
        {"video_file": "c", "camera_id": "z", "duration": 2.5}]})");
    const Valor q = py::resumen_corte(apilado, {"a"});
    EXPECT_EQ(q["duracion_s"], Valor(22.0));
    EXPECT_EQ(q["planos"], Valor(3));
    EXPECT_EQ(q["fragmentos"]["elegidos"], Valor(5));
    auto tramo = [](const char* c, double s) { return Valor::mapa({{"camara", c}, {"duracion_s", s}}); };
    EXPECT_EQ(q["tramos"], Valor::lista({tramo("z", 4.0), tramo("y", 0.5), tramo("w", 11.5), tramo("x", 3.5),
                                         tramo("z", 2.5)}));
    // Every camera of the cut has its share, and the shares add up to the cut.
    double suma = 0.0;
    for (const Valor& x : q["tramos"].elementos()) suma += x["duracion_s"].como_real();
    EXPECT_DOUBLE_EQ(suma, 22.0);
    // An angle listed before its head joins that head's block all the same.
    const Valor antes = vion::herramientas::json_leer(R"({"timeline": [
        {"video_file": "b", "camera_id": "y", "duration": 30.0, "track": 1, "stack_ref": "a",
         "timeline_start_delta_s": 10.0},
        {"video_file": "a", "camera_id": "x", "duration": 40.0, "block_span_s": 40.0}]})");
    const Valor r2 = py::resumen_corte(antes, {"a"});
    EXPECT_EQ(r2["planos"], Valor(1));
    EXPECT_EQ(r2["tramos"], Valor::lista({tramo("x", 10.0), tramo("y", 30.0)}));
    EXPECT_EQ(q["discursos_en"], Valor::lista({0.1818}));

    // Whole speeches are counted as speeches, not files: the angles of a whole speech answered whole with it are
    // that speech; a whole file of its own, or one stacked on a head that is not whole, is one more; an answer for a
    // file the cut does not lay is none.
    const std::vector<std::pair<std::set<std::string>, int>> enteros = {
        {{"a", "b", "d"}, 1}, {{"a", "b", "d", "c"}, 2}, {{"b"}, 1}, {{"a", "fuera"}, 1}, {{}, 0}};
    for (const auto& [archivos, n] : enteros) {
        const Valor r = py::resumen_corte(apilado, archivos);
        EXPECT_EQ(r["discursos_enteros"], Valor(n)) << archivos.size();
        EXPECT_EQ(r["hizo"]["discursos"], Valor(n)) << archivos.size();
    }
}
