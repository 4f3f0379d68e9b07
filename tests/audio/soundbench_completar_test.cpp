// What the build adds to the audio results: voice shots never measured, measured now against the microphones that
// cover them (twins, dropouts, copies), the pieces of hand-marked speeches placed from a measured neighbour, and the
// merge with what another writer stored meanwhile.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "audio/confirmar_medios.h"
#include "audio/soundbench.h"
#include "audio/soundbench/interno.h"
#include "core/plataforma.h"
#include "fixtures/en_json.h"

using namespace vion;
using herramientas::Valor;
namespace fs = std::filesystem;
namespace sb = vion::soundbench;
namespace cm = confirmar_medios;

namespace {

constexpr double E = 1714557600.0;

// The clip table as the tests' recordings see it: the footage's starts and lengths, no clock correction.
std::vector<sb::ClipEnReloj> tabla(const Valor&, const Valor& footage) {
    std::vector<sb::ClipEnReloj> t;
    for (const auto& [ruta, e] : footage.entradas()) {
        if (e.obtener("type") != Valor("video")) continue;
        sb::ClipEnReloj c{ruta, std::nullopt, std::nullopt};
        if (e.obtener("recording_start_time").es_numero()) c.t0 = e.obtener("recording_start_time").como_real();
        const Valor d = e.obtener("metadata").obtener("duration_seconds");
        if (d.es_numero()) c.dur = d.como_real();
        t.push_back(c);
    }
    return t;
}

struct Servicios {
    std::vector<std::string> copiados;
    Servicios() {
        auto& s = sb::servicios_completar();
        s.clips_de = tabla;
        s.preparar_copias = [this](Valor& fichas, const fs::path& salida, const Valor&) {
            for (auto& [ruta, f] : fichas.entradas()) {
                copiados.push_back(ruta);
                f.poner("audio_corregido", (salida / fs::path(ruta).filename()).string());
                f.poner("factor_copia", 1.0);
            }
        };
    }
    ~Servicios() { sb::servicios_completar() = {}; }
};

Valor ficha(const std::string& clase, double epoch, std::optional<std::string> copia = std::nullopt) {
    Valor f = Valor::mapa({{"clase", clase},
                           {"duracion_s", cm::LARGO_MIC_S},
                           {"anclaje", Valor::mapa({{"estado", "anclado"}, {"epoch", epoch}})},
                           {"sincronia", Valor::mapa({{"estado", "fino"}, {"epoch", epoch}, {"por_clip", Valor::mapa()}})}});
    if (copia) f.poner("audio_corregido", *copia);
    return f;
}

Valor video(double inicio, double dur, double fps = 25.0) {
    return Valor::mapa({{"type", "video"},
                        {"recording_start_time", inicio},
                        {"metadata", Valor::mapa({{"duration_seconds", dur}, {"fps", fps}})}});
}

void escribir(const fs::path& ruta, const Valor& v) { herramientas::escribir_json(ruta, v); }

Valor resultados(const fs::path& d) { return *herramientas::leer_json(d / "soundbench.json"); }

// The microphone with 0.8 s lost at second 87.
std::string mic_cortado() {
    return sync_medios::ffmpeg("conf_mic_cortado.wav", {"-i", cm::microfono()},
                               "[0:a]aselect='not(between(t,87,87.8))',asetpts=N/SR/TB[s]");
}

std::string copia_en(const fs::path& d, const std::string& origen, const std::string& nombre) {
    const fs::path r = d / nombre;
    fs::copy_file(origen, r, fs::copy_options::overwrite_existing);
    return r.string();
}

}  // namespace

TEST(SoundbenchCompletar, AAbsoluto) {
    const Valor r = Valor::mapa({{"pos_s", 1.0000004}, {"ok", true}, {"tramos", Valor::lista({Valor::lista({0.0, 5.0, 1.0}),
                                                                                             Valor::lista({5.0, 9.0, 1.5})})}});
    const Valor a = sb::a_absoluto(r, 10.0);
    EXPECT_EQ(a.obtener("pos_s"), Valor(11.0));
    EXPECT_EQ(herramientas::json_texto(a.obtener("tramos")), "[[0.0, 5.0, 11.0], [5.0, 9.0, 11.5]]");
    EXPECT_EQ(r.obtener("pos_s"), Valor(1.0000004));
    EXPECT_EQ(sb::a_absoluto(r, 0.0).obtener("pos_s"), Valor(1.0));
    EXPECT_TRUE(sb::a_absoluto(Valor::mapa({{"pos_s", Valor()}, {"tramos", Valor::lista()}}), 3.0)
                    .obtener("pos_s")
                    .es_nulo());
}

TEST(SoundbenchCompletar, PlanosDeVoz) {
    Servicios sv;
    const fs::path d = fixtures::carpeta_temporal("SoundbenchCompletar.PlanosDeVoz");
    const std::string mic = copia_en(d, cm::microfono(), "mic.wav");
    const std::string gemelo = copia_en(d, cm::microfono(), "mic_D.wav");
    const std::string sinvoz = copia_en(d, mic_cortado(), "sinvoz.wav");
    const std::string a = cm::camara(30.0, 20.0), b = cm::camara(60.0, 9.9), c = cm::camara(147.0, 20.0);
    const std::string x = cm::camara(80.0, 15.0, cm::microfono(), "x");
    const std::string falta = (d / "no_esta.mp4").string();
    escribir(d / "footage_analysis.json",
             Valor::mapa({{a, video(E + 30, 20)}, {b, video(E + 60, 9.9)}, {c, video(E + 147, 20)},
                          {falta, video(E + 100, 20)}, {x, video(E + 5080, 15)}}));
    Valor gem = ficha("voz", E + 0.25);
    gem.poner("duplicado_de", mic);
    escribir(d / "soundbench.json",
             Valor::mapa({{"version", 4}, {"carpeta_audio", d.string()},
                          {"archivos", Valor::mapa({{mic, ficha("voz", E)}, {gemelo, gem}, {sinvoz, ficha("sin_voz", E + 5000)}})}}));
    Valor timeline = Valor::lista();
    for (const auto& v : {a, b, c, falta, x}) timeline.agregar(Valor::mapa({{"video_file", v}, {"is_speech", true}}));

    testing::internal::CaptureStdout();
    EXPECT_EQ(sb::completar_planos_de_voz(d, timeline), 2);
    const std::string salida = testing::internal::GetCapturedStdout();
    EXPECT_NE(salida.find("[audio] 2 plano(s) de voz medidos contra su micrófono al armar"), std::string::npos) << salida;

    const Valor r = resultados(d);
    EXPECT_EQ(r.obtener("version"), Valor(4));
    EXPECT_EQ(r.obtener("carpeta_audio"), Valor(d.string()));
    const Valor pc = r["archivos"][mic]["sincronia"]["por_clip"];
    EXPECT_EQ(pc.claves(), std::vector<std::string>{a});  // 9.9 s, 13 of 20 s covered, not on disk: no entry
    EXPECT_EQ(pc[a].obtener("ok"), Valor(true));
    EXPECT_NEAR(pc[a].obtener("pos_s").como_real(), 30.0, 0.002);
    // The twin takes the entry at its own clock; the recording without a copy gets one.
    EXPECT_NEAR(r["archivos"][gemelo]["sincronia"]["por_clip"][a]["pos_s"].como_real(),
                pc[a].obtener("pos_s").como_real() - 0.25, 1e-6);
    EXPECT_EQ(sv.copiados, (std::vector<std::string>{mic, gemelo}));
    EXPECT_TRUE(r["archivos"][mic].obtener("audio_corregido").es_texto());
    // What the build measured and copied is marked as its own: the next build's plan does not read it.
    EXPECT_EQ(pc[a].obtener("al_armar"), Valor(true));
    EXPECT_EQ(r["archivos"][gemelo]["sincronia"]["por_clip"][a].obtener("al_armar"), Valor(true));
    EXPECT_EQ(r["archivos"][mic].obtener("copia_al_armar"), Valor(true));
    EXPECT_FALSE(sb::sin_lo_del_armado(r["archivos"])[mic].obtener("audio_corregido").verdad());
    // A file of another class confirming a clip in two pieces: not one place of the microphone.
    const Valor ex = r["archivos"][sinvoz]["sincronia"]["por_clip"][x];
    EXPECT_EQ(ex.obtener("ok"), Valor(false));
    EXPECT_EQ(ex.obtener("motivo"), Valor("la voz no cae en un solo lugar del micrófono"));
    EXPECT_TRUE(ex.obtener("tramos").verdad());

    // Nothing is pending any more: no measurement, no write.
    const auto antes = fs::last_write_time(d / "soundbench.json");
    EXPECT_EQ(sb::completar_planos_de_voz(d, timeline), 0);
    EXPECT_EQ(fs::last_write_time(d / "soundbench.json"), antes);
    // An empty timeline names no voice shot; a missing results file measures nothing.
    EXPECT_EQ(sb::completar_planos_de_voz(d, Valor::lista()), 0);
    EXPECT_EQ(sb::completar_planos_de_voz(fixtures::carpeta_temporal("SoundbenchCompletar.Vacia"), timeline), 0);
}

TEST(SoundbenchCompletar, SaltoNuevo) {
    Servicios sv;
    const fs::path d = fixtures::carpeta_temporal("SoundbenchCompletar.SaltoNuevo");
    const std::string con_copia = copia_en(d, mic_cortado(), "con_copia.wav");
    const std::string se_toca = copia_en(d, mic_cortado(), "se_toca.wav");
    const std::string x1 = cm::camara(80.0, 15.0, cm::microfono(), "x"), x2 = cm::camara(80.0, 15.0, cm::microfono(), "y");
    const std::string otra_copia = copia_en(d, mic_cortado(), "copia_previa.wav");
    escribir(d / "footage_analysis.json", Valor::mapa({{x1, video(E + 80, 15)}, {x2, video(E + 1080, 15)}}));
    escribir(d / "soundbench.json",
             Valor::mapa({{"version", 5},
                          {"archivos", Valor::mapa({{con_copia, ficha("voz", E, otra_copia)},
                                                    {se_toca, ficha("voz", E + 1000, se_toca)}})}}));
    Valor timeline = Valor::lista({Valor::mapa({{"video_file", x1}, {"is_speech", true}}),
                                   Valor::mapa({{"video_file", x2}, {"is_speech", true}})});
    testing::internal::CaptureStdout();
    EXPECT_EQ(sb::completar_planos_de_voz(d, timeline), 2);
    testing::internal::GetCapturedStdout();
    const Valor r = resultados(d);
    // A copy already made keeps its timing: the clip waits for a new analysis.
    const Valor p = r["archivos"][con_copia]["sincronia"];
    // Marked as the build's own, so that the next build's plan reads the records as the analysis left them.
    EXPECT_EQ(p["por_clip"][x1].claves(), (std::vector<std::string>{"pos_s", "ok", "pendiente", "motivo", "al_armar"}));
    EXPECT_EQ(p["por_clip"][x1], Valor::mapa({{"pos_s", Valor()},
                                              {"ok", false},
                                              {"pendiente", true},
                                              {"motivo", "el micrófono perdió audio dentro de este plano"},
                                              {"al_armar", true}}));
    EXPECT_FALSE(p.obtener("saltos").verdad());
    // A file that played itself gets the jump and a real copy, or its later clips would play early.
    const Valor s = r["archivos"][se_toca]["sincronia"];
    EXPECT_EQ(s["por_clip"][x2].obtener("ok"), Valor(true));
    ASSERT_EQ(s.obtener("saltos").tamano(), 1u);
    EXPECT_NEAR(s["saltos"][0][0].como_real(), 87.0, 0.5);
    EXPECT_NEAR(s["saltos"][0][1].como_real(), 0.8, 0.05);
    EXPECT_EQ(sv.copiados, std::vector<std::string>{se_toca});
}

// A recording placed on its clips by the analysis but copied for none (no clip was a voice shot then): a speech of
// the cut on one of them (marked by hand since) gets its copy now, though nothing is left to measure; a recording
// whose placed clips are no voice shot, or that has its copy, is left alone.
TEST(SoundbenchCompletar, CopiaParaUnDiscursoNuevo) {
    Servicios sv;
    const fs::path d = fixtures::carpeta_temporal("SoundbenchCompletar.CopiaParaUnDiscursoNuevo");
    const std::string a = (d / "a.mp4").string(), b = (d / "b.mp4").string();
    escribir(d / "footage_analysis.json", Valor::mapa({{a, video(E + 30, 20)}, {b, video(E + 1030, 20)}}));
    auto puesta = [](double epoch, const std::string& clip, std::optional<std::string> copia = std::nullopt) {
        Valor f = ficha("voz", epoch, copia);
        f["sincronia"]["por_clip"].poner(clip, Valor::mapa({{"pos_s", 30.0}, {"ok", true}, {"motivo", ""}}));
        return f;
    };
    const std::string sin_copia = (d / "sin_copia.wav").string(), con_copia = (d / "con_copia.wav").string(),
                      ajena = (d / "ajena.wav").string();
    escribir(d / "soundbench.json",
             Valor::mapa({{"version", 5},
                          {"carpeta_audio", d.string()},
                          {"archivos", Valor::mapa({{sin_copia, puesta(E, a)},
                                                    {con_copia, puesta(E, a, (d / "previa.wav").string())},
                                                    {ajena, puesta(E + 1000, b)}})}}));
    const Valor timeline = Valor::lista({Valor::mapa({{"video_file", a}, {"is_speech", true}}),
                                         Valor::mapa({{"video_file", b}, {"is_speech", false}})});
    EXPECT_EQ(sb::completar_planos_de_voz(d, timeline), 0);
    EXPECT_EQ(sv.copiados, std::vector<std::string>{sin_copia});
    const Valor r = resultados(d)["archivos"];
    EXPECT_EQ(r[sin_copia]["audio_corregido"], Valor((d / "soundbench" / "sin_copia.wav").string()));
    EXPECT_EQ(r[sin_copia]["sincronia"]["por_clip"][a]["pos_s"], Valor(30.0));
    EXPECT_EQ(r[con_copia]["audio_corregido"], Valor((d / "previa.wav").string()));
    EXPECT_FALSE(r[ajena].contiene("audio_corregido"));

    // Built again: every copy it needs is there, nothing is written.
    const auto antes = fs::last_write_time(d / "soundbench.json");
    sv.copiados.clear();
    EXPECT_EQ(sb::completar_planos_de_voz(d, timeline), 0);
    EXPECT_TRUE(sv.copiados.empty());
    EXPECT_EQ(fs::last_write_time(d / "soundbench.json"), antes);
}

TEST(SoundbenchCompletar, HeredarDeVecinos) {
    const fs::path d = fixtures::carpeta_temporal("SoundbenchCompletar.Heredar");
    const std::string mic = copia_en(d, cm::microfono(), "mic.wav");
    // Pieces A, B, C of one speech at 25 fps; only A measured.
    const std::string a = cm::camara(40.0, 12.0), b = cm::camara(52.0, 12.0), c = cm::camara(64.0, 8.0);
    escribir(d / "footage_analysis.json",
             Valor::mapa({{a, video(E + 40, 12)}, {b, video(E + 52, 12)}, {c, video(E + 64, 8)}}));
    Valor f = ficha("voz", E);
    f["sincronia"]["por_clip"].poner(a, Valor::mapa({{"pos_s", 40.0}, {"ok", true}, {"motivo", ""}}));
    escribir(d / "soundbench.json", Valor::mapa({{"version", 5}, {"archivos", Valor::mapa({{mic, f}})}}));
    const Valor registros = Valor::lista({Valor::mapa(
        {{"id", "r1"},
         {"piezas", Valor::lista({Valor::mapa({{"video_file", a}}), Valor::mapa({{"video_file", b}}),
                                  Valor::mapa({{"video_file", c}})})}})});
    testing::internal::CaptureStdout();
    EXPECT_EQ(sb::heredar_de_vecinos(d, registros), 2);
    const std::string salida = testing::internal::GetCapturedStdout();
    EXPECT_NE(salida.find("[audio] 2 pedazo(s) de un discurso marcado a mano con el micrófono confirmado desde su vecino"),
              std::string::npos);
    const Valor pc = resultados(d)["archivos"][mic]["sincronia"]["por_clip"];
    EXPECT_NEAR(pc[b]["pos_s"].como_real(), 52.0, 0.002);
    EXPECT_EQ(pc[b]["heredado"]["de"], Valor(a));
    EXPECT_EQ(pc[b]["heredado"]["buscado_s"], Valor(52.0));
    EXPECT_EQ(pc[c]["heredado"]["de"], Valor(b));
    EXPECT_NEAR(pc[c]["pos_s"].como_real(), 64.0, 0.002);
    EXPECT_EQ(pc[b].claves(), (std::vector<std::string>{"pos_s", "ok", "motivo", "heredado", "al_armar"}));

    // An overlap with the previous piece: A's stored place 0.1 s later makes B start 0.1 s before A ends (a frame
    // is 0.04 s): the attempt is remembered in B's entry and not repeated while A stays where it is.
    Valor g = ficha("voz", E);
    g["sincronia"]["por_clip"].poner(a, Valor::mapa({{"pos_s", 40.1}, {"ok", true}, {"motivo", ""}}));
    g["sincronia"]["por_clip"].poner(b, Valor::mapa({{"pos_s", Valor()}, {"ok", false}, {"motivo", "x"}}));
    escribir(d / "soundbench.json", Valor::mapa({{"version", 5}, {"archivos", Valor::mapa({{mic, g}})}}));
    const Valor dos = Valor::lista({Valor::mapa(
        {{"id", "r1"}, {"piezas", Valor::lista({Valor::mapa({{"video_file", a}}), Valor::mapa({{"video_file", b}})})}})});
    EXPECT_EQ(sb::heredar_de_vecinos(d, dos), 0);
    const Valor intento = resultados(d)["archivos"][mic]["sincronia"]["por_clip"][b]["heredado_intento"];
    EXPECT_EQ(herramientas::json_texto(intento), "[\"" + fixtures::en_json(a) + "\", 40.1, 2]");
    const auto antes = fs::last_write_time(d / "soundbench.json");
    EXPECT_EQ(sb::heredar_de_vecinos(d, dos), 0);
    EXPECT_EQ(fs::last_write_time(d / "soundbench.json"), antes);
    // 0.03 s before A's end is within a frame: accepted once A's place changes.
    Valor h = resultados(d);
    h["archivos"][mic]["sincronia"]["por_clip"][a].poner("pos_s", 40.03);
    escribir(d / "soundbench.json", h);
    EXPECT_EQ(sb::heredar_de_vecinos(d, dos), 1);
}

TEST(SoundbenchCompletar, SumarLoEscrito) {
    const fs::path d = fixtures::carpeta_temporal("SoundbenchCompletar.Sumar");
    const auto e = [](bool ok, std::initializer_list<std::pair<std::string, Valor>> mas = {}) {
        Valor v = Valor::mapa({{"pos_s", ok ? Valor(1.0) : Valor()}, {"ok", ok}});
        for (const auto& [k, x] : mas) v.poner(k, x);
        return v;
    };
    const Valor fondo = e(true, {{"de_fondo", true}});
    const Valor pend = Valor::mapa({{"pos_s", Valor()}, {"ok", false}, {"pendiente", true}});
    // local entry, stored entry, which one stays.
    const struct {
        Valor local, guardada;
        bool gana_guardada;
    } casos[] = {{Valor(), e(false), true}, {e(true), fondo, false}, {pend, fondo, false},
                 {e(false), fondo, true},  {e(false), e(true), false}, {e(false), pend, false}};
    Valor locales = Valor::mapa(), guardadas = Valor::mapa();
    Valor pl = Valor::mapa(), pg = Valor::mapa();
    for (std::size_t i = 0; i < std::size(casos); ++i) {
        const std::string k = "clip" + std::to_string(i);
        if (!casos[i].local.es_nulo()) pl.poner(k, casos[i].local);
        pg.poner(k, casos[i].guardada);
    }
    locales.poner("m", Valor::mapa({{"sincronia", Valor::mapa({{"estado", "fino"}, {"por_clip", pl}})}}));
    locales.poner("sin", Valor::mapa({{"clase", "voz"}}));
    guardadas.poner("m", Valor::mapa({{"sincronia", Valor::mapa({{"por_clip", pg}})}, {"clase", "otra"}}));
    guardadas.poner("sin", Valor::mapa({{"sincronia", Valor::mapa({{"por_clip", Valor::mapa({{"z", e(true)}})}})},
                                        {"audio_corregido", "/c.wav"}}));
    guardadas.poner("solo_alli", Valor::mapa());
    escribir(d / "soundbench.json", Valor::mapa({{"version", 5}, {"archivos", guardadas}}));

    Valor otra = locales.profunda();
    sb::sumar_lo_escrito(d, otra, 4);  // another version: nothing merged
    EXPECT_EQ(otra, locales);
    sb::sumar_lo_escrito(d, locales, 5);
    for (std::size_t i = 0; i < std::size(casos); ++i) {
        const std::string k = "clip" + std::to_string(i);
        EXPECT_EQ(locales["m"]["sincronia"]["por_clip"][k], casos[i].gana_guardada ? casos[i].guardada : casos[i].local)
            << k;
    }
    EXPECT_EQ(locales["m"].obtener("clase"), Valor());
    EXPECT_EQ(herramientas::json_texto(locales["sin"]),
              R"({"clase": "voz", "sincronia": {"estado": "aproximado", "epoch": null, "por_clip": {"z": {"pos_s": 1.0, "ok": true}}}, "audio_corregido": "/c.wav"})");
    EXPECT_FALSE(locales.contiene("solo_alli"));
}

// Two processes each adding 50 clip entries through the merge and the save at once: every entry stays.
TEST(SoundbenchCompletar, DosEscritores) {
    const fs::path d = fixtures::carpeta_temporal("SoundbenchCompletar.DosEscritores");
    sb::guardar_soundbench(d, Valor::mapa({{"m", Valor::mapa({{"clase", "voz"}})}}));
    std::vector<pid_t> hijos;
    for (int p = 0; p < 2; ++p) {
        const pid_t h = ::fork();
        if (h == 0) {
            int codigo = 0;
            try {
                for (int i = 0; i < 50; ++i) {
                    Valor doc = resultados(d);
                    Valor fichas = doc["archivos"];
                    Valor f = fichas["m"];
                    Valor pc = Valor::mapa({{"p" + std::to_string(p) + "_" + std::to_string(i),
                                             Valor::mapa({{"pos_s", 1.0}, {"ok", true}})}});
                    if (f.obtener("sincronia").es_mapa()) {
                        for (const auto& [k, v] : f["sincronia"]["por_clip"].entradas()) pc.poner(k, v);
                    }
                    f.poner("sincronia", Valor::mapa({{"por_clip", pc}}));
                    sb::BloqueoResultados b(d);
                    sb::sumar_lo_escrito(d, fichas, 5);
                    sb::guardar_soundbench(d, fichas);
                }
            } catch (...) {
                codigo = 1;
            }
            ::_exit(codigo);
        }
        hijos.push_back(h);
    }
    for (pid_t h : hijos) {
        int st = 0;
        ::waitpid(h, &st, 0);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    }
    EXPECT_EQ(resultados(d)["archivos"]["m"]["sincronia"]["por_clip"].tamano(), 100u);
}
