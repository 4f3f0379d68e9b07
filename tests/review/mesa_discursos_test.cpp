// The speech rows of a group of angles, the angles of a speech, and the small rules of the table builder.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "fixtures/fixtures.h"
#include "review/hoja.h"
#include "review/mesa/interno.h"
#include "analysis/discursos.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;
namespace mesa = vion::mesa;
using vion::hoja::clave;

namespace {

Valor tramo(const std::string& vf, double s, double e, Valor extra = Valor::mapa()) {
    Valor x = Valor::mapa({{"video_file", vf}, {"start", s}, {"end", e}});
    x.actualizar(extra);
    return x;
}

}  // namespace

TEST(MesaDiscursos, EstadoDelGrupo) {
    struct Caso {
        Valor ov;
        bool strong;
        const char* estado;
    };
    const std::vector<std::string> dos = {"/a", "/b"};
    for (const auto& c : std::vector<Caso>{
             {Valor::mapa({{"/a", true}, {"/b", true}}), false, "si"},
             {Valor::mapa({{"/a", false}, {"/b", false}}), true, "no"},
             {Valor::mapa({{"/a", true}, {"/b", false}}), true, "sugerido"},
             {Valor::mapa({{"/a", true}, {"/b", false}}), false, "dudoso"},
             {Valor::mapa({{"/a", true}}), true, "sugerido"},
             {Valor::mapa({{"/a", 1}, {"/b", 1}}), false, "dudoso"},
             {Valor::mapa(), false, "dudoso"},
         })
        EXPECT_EQ(vion::discursos::estado_grupo(dos, c.ov, c.strong), c.estado) << vion::herramientas::json_texto(c.ov);
    EXPECT_EQ(vion::discursos::estado_grupo({}, Valor::mapa(), false), "si");
}

TEST(MesaDiscursos, FilaDeGrupo) {
    const fs::path d = vion::fixtures::carpeta_temporal("mesa.grupo");
    mesa::Habla h;
    h.d = d;
    h.idx = Valor::mapa({{"/cam/a.mp4", 0}, {"/cam/b.mp4", 1}});
    h.ov = Valor::mapa({{"/cam/a.mp4", true}});
    int lecturas = 0;
    Valor medido = Valor::mapa();
    h.leer_medido = [&] {
        ++lecturas;
        return medido;
    };
    const Valor a = Valor::mapa({{"video_file", "/cam/a.mp4"}, {"mic", "ambar"}, {"strong", false},
                                 {"thumbnail", (d / "speech_thumbs" / "a.jpg").string()},
                                 {"potente", Valor::lista({1.0, 2.0})}, {"inicio_abs", 0},
                                 {"speech_duration", Valor()}});
    const Valor b = Valor::mapa({{"video_file", "/cam/b.mp4"}, {"strong", 1}, {"speech_duration", 9.0},
                                 {"transcript_excerpt", "hola"}, {"inicio_abs", 50.0}, {"audio_propio", "verde"}});
    const Valor f = mesa::_fila_grupo(h, "/cam/a.mp4", {a, b});
    EXPECT_EQ(f.claves(), (std::vector<std::string>{"id", "archivos", "vfs", "estado", "strong", "mic", "mics", "inicio",
                                                    "dur", "voz", "miniatura", "cita", "evidencia", "potente",
                                                    "angulos", "sin_audio_s"}));
    EXPECT_EQ(f["archivos"], Valor::lista({0, 1}));
    EXPECT_EQ(f["estado"], Valor("sugerido"));  // strong through the second candidate; one answer is not all
    EXPECT_EQ(f["strong"], Valor(true));
    // Nothing measured: the stored colours stay; the records were read once for the whole build.
    EXPECT_EQ(f["mic"], Valor("ambar"));
    EXPECT_EQ(f["mics"], Valor::mapa({{"/cam/a.mp4", "ambar"}, {"/cam/b.mp4", "verde"}}));
    EXPECT_EQ(lecturas, 1);
    // From the first candidate only: a 0 start is 0, a stored null duration stays null, no excerpt is "".
    EXPECT_EQ(f["inicio"], Valor(0));
    EXPECT_TRUE(f["dur"].es_nulo());
    EXPECT_TRUE(f["voz"].es_nulo());  // a candidate of an older run, without its voice
    EXPECT_EQ(f["cita"], Valor(""));
    EXPECT_EQ(f["evidencia"], Valor::lista());
    EXPECT_EQ(f["miniatura"], Valor("speech_thumbs/a.jpg"));
    EXPECT_TRUE(f["potente"].es_nulo());  // the strongest stretch is not shown
    EXPECT_EQ(f["angulos"], Valor::lista());  // no plan
    EXPECT_EQ(f["sin_audio_s"], Valor(0));

    // A lone candidate: no duration key gives 0, a thumbnail outside the folder stays absolute, none gives null.
    const Valor g = mesa::_fila_grupo(
        h, "/cam/b.mp4", {Valor::mapa({{"video_file", "/cam/b.mp4"}, {"thumbnail", "/otra/b.jpg"}, {"mic", "verde"}})});
    EXPECT_EQ(g["dur"], Valor(0));
    EXPECT_EQ(mesa::_fila_grupo(h, "/cam/b.mp4",
                                {Valor::mapa({{"video_file", "/cam/b.mp4"}, {"speech_duration", 84.5},
                                              {"voice_seconds", 75.3}})})["voz"],
              Valor(75.3));
    EXPECT_EQ(g["miniatura"], Valor("/otra/b.jpg"));
    EXPECT_EQ(g["estado"], Valor("dudoso"));
    EXPECT_EQ(g["mic"], Valor("verde"));
    EXPECT_TRUE(mesa::_fila_grupo(h, "x", {Valor::mapa({{"video_file", "/cam/a.mp4"}})})["miniatura"].es_nulo());
    EXPECT_EQ(lecturas, 1);

    // Measured records: the colour is measured (every file of a group with no placed microphone is "gris").
    mesa::Habla m;
    m.d = d;
    m.idx = h.idx;
    m.leer_medido = [&] {
        ++lecturas;
        return Valor::mapa({{"/mic/ZOOM0001.WAV", Valor::mapa()}});
    };
    EXPECT_EQ(mesa::_fila_grupo(m, "/cam/a.mp4", {a})["mic"], Valor("gris"));
    EXPECT_EQ(mesa::_fila_grupo(m, "/cam/b.mp4", {b})["mic"], Valor("gris"));
    EXPECT_EQ(lecturas, 2);

    // All stored colours "verde": nothing is read.
    mesa::Habla v;
    v.d = d;
    v.idx = h.idx;
    v.leer_medido = [&] {
        ++lecturas;
        return Valor::mapa();
    };
    mesa::_fila_grupo(v, "/cam/a.mp4", {Valor::mapa({{"video_file", "/cam/a.mp4"}, {"mic", "verde"}})});
    EXPECT_EQ(lecturas, 2);
}

TEST(MesaDiscursos, AngulosDeUnDiscurso) {
    const std::string A = "/cam/a.mp4", B = "/cam/b.mp4", C = "/cam/c.mp4", D = "/cam/d.mp4", E = "/cam/e.mp4";
    const Valor idx = Valor::mapa({{A, 0}, {B, 1}, {C, 2}, {D, 3}, {E, 4}});
    const Valor plan = Valor::mapa(
        {{"timeline",
          Valor::lista({tramo(A, 0, 30, Valor::mapa({{"sin_audio_camara_s", 2.5}})),
                        tramo(B, 0, 10, Valor::mapa({{"stack_ref", A}, {"sync_metodo", "audio_fino"}, {"sync_confianza", 0.9}})),
                        tramo(B, 10, 20, Valor::mapa({{"stack_ref", A}, {"sync_metodo", "reloj"}})),
                        tramo(C, 0, 10, Valor::mapa({{"stack_ref", A}, {"sync_metodo", "reloj"}, {"sync_confianza", 1.0}})),
                        tramo("/fuera/x.mp4", 0, 10, Valor::mapa({{"stack_ref", A}})),
                        tramo(A, 40, 50)})},
         {"discard_log", Valor::lista({tramo(B, 30, 35, Valor::mapa({{"reason", "discurso_otro_angulo"}})),
                                       tramo(D, 0, 5, Valor::mapa({{"reason", "quitado_usuario"}})),
                                       tramo(E, 0, 5, Valor::mapa({{"reason", "quitado_usuario"}}))})}});
    const auto [filas, hueco] = mesa::_angulos(plan, {A, B, C, D, E}, idx, {clave(D, 0, 5)});
    ASSERT_EQ(filas.tamano(), 3u);
    EXPECT_EQ(filas[0], Valor::mapa({{"ids", Valor::lista({clave(B, 0, 10), clave(B, 10, 20), clave(B, 30, 35)})},
                                     {"a", 1}, {"dentro", true}, {"metodo", "audio"}, {"confianza", 0.9}}));
    EXPECT_EQ(filas[0].claves(), (std::vector<std::string>{"ids", "a", "dentro", "metodo", "confianza"}));
    EXPECT_EQ(filas[1]["metodo"], Valor("reloj"));
    EXPECT_EQ(filas[2], Valor::mapa({{"ids", Valor::lista({clave(D, 0, 5)})}, {"a", 3}, {"dentro", false},
                                     {"metodo", Valor()}, {"confianza", Valor()}}));
    EXPECT_EQ(hueco, Valor(2.5));
    // Stacked over a shot without the gap: 0. No plan, or no file: nothing.
    Valor sin_hueco = plan.profunda();
    sin_hueco["timeline"][0].borrar("sin_audio_camara_s");
    EXPECT_EQ(mesa::_angulos(sin_hueco, {A, B}, idx, {}).second, Valor(0));
    EXPECT_TRUE(mesa::_angulos(Valor(), {A, B}, idx, {}).first.vacio());
    EXPECT_TRUE(mesa::_angulos(plan, {}, idx, {}).first.vacio());
    // A speech of one file (a hand-marked one) has the angles stacked over it; the group's discards are of others.
    const auto [solo, hueco_solo] = mesa::_angulos(plan, {A}, idx, {});
    ASSERT_EQ(solo.tamano(), 2u);
    EXPECT_EQ(solo[0]["ids"], Valor::lista({clave(B, 0, 10), clave(B, 10, 20)}));
    EXPECT_EQ(solo[0]["dentro"], Valor(true));
    EXPECT_EQ(solo[1]["a"], Valor(2));
    EXPECT_EQ(hueco_solo, Valor(2.5));
    // Marked on B, which the plan stacked on A: A (with B's sync) and C are its angles, B is the speech.
    const auto [sobre_a, hueco_b] = mesa::_angulos(plan, {B}, idx, {});
    ASSERT_EQ(sobre_a.tamano(), 2u);
    EXPECT_EQ(sobre_a[0], Valor::mapa({{"ids", Valor::lista({clave(A, 0, 30), clave(A, 40, 50)})}, {"a", 0}, {"dentro", true},
                                       {"metodo", "audio"}, {"confianza", 0.9}}));
    EXPECT_EQ(sobre_a[1]["a"], Valor(2));
    EXPECT_EQ(hueco_b, Valor(2.5));
}

// An angle synced by its camera's sound carries the points the trust report counts for that camera (the clip's own
// score, 50 %, beside "Confirmed at 43 of 43 points", told two stories); where the report counts none, neither does it.
TEST(MesaDiscursos, AnguloConLosPuntosDelInforme) {
    const std::string A = "/cam/a.mp4", B = "/cam/b.mp4";
    const Valor fa = Valor::mapa({{A, Valor::mapa({{"camera_id", "ca"}})}, {B, Valor::mapa({{"camera_id", "cb"}})},
                                  {"/cam/sin.mp4", Valor::mapa()}});
    const Valor fina = Valor::mapa({{"metodo", "audio"}, {"precision", "fina"}, {"confianza", 1.0}, {"mediciones", 43}});
    auto con = [&](const char* k, Valor v) {
        Valor x = fina.profunda();
        x.poner(k, v);
        return x;
    };
    const struct {
        Valor camara;
        Valor esperado;
    } casos[] = {
        {fina, Valor::lista({43, 43})},
        {con("confianza", 0.6), Valor::lista({26, 43})},
        {con("revisar", true), Valor()},
        {con("precision", "segundo"), Valor()},
        {con("mediciones", 0), Valor()},
        {con("metodo", "reloj"), Valor()},
    };
    for (const auto& c : casos) {
        const Valor sinc = Valor::mapa({{"camaras", Valor::mapa({{"cb", c.camara}})}});
        const Valor puntos = mesa::_puntos_por_archivo(fa, sinc);
        EXPECT_EQ(puntos.obtener(B), c.esperado) << (&c - casos);
        EXPECT_FALSE(puntos.contiene(A));
    }
    const Valor idx = Valor::mapa({{A, 0}, {B, 1}});
    const Valor plan = Valor::mapa(
        {{"timeline", Valor::lista({tramo(A, 0, 30), tramo(B, 0, 30, Valor::mapa({{"stack_ref", A}, {"sync_metodo", "audio_fino"},
                                                                               {"sync_confianza", 0.5}}))})}});
    const Valor sinc = Valor::mapa({{"camaras", Valor::mapa({{"cb", fina}})}});
    const auto [filas, hueco] = mesa::_angulos(plan, {A}, idx, {}, mesa::_puntos_por_archivo(fa, sinc));
    ASSERT_EQ(filas.tamano(), 1u);
    EXPECT_EQ(filas[0]["puntos"], Valor::lista({43, 43}));
}

// A take the main camera split in two files: its second file goes on on the base track and is the speech itself,
// no angle of it; the other camera's shot stacked over it is the one angle (four cameras were "Angles: 5").
TEST(MesaDiscursos, LaTomaQueSigueNoEsUnAngulo) {
    const std::string A1 = "/cam/C0001.MP4", A2 = "/cam/C0002.MP4", B = "/cam/b.mp4";
    const Valor idx = Valor::mapa({{A1, 0}, {A2, 1}, {B, 2}});
    const Valor plan = Valor::mapa(
        {{"timeline", Valor::lista({tramo(A1, 20, 60),
                                    tramo(A2, 0, 34, Valor::mapa({{"track", 0}, {"stack_ref", A1}, {"sync_metodo", "audio"}})),
                                    tramo(B, 0, 70, Valor::mapa({{"track", 1}, {"stack_ref", A1}, {"sync_metodo", "audio"},
                                                                 {"sync_confianza", 0.8}}))})}});
    for (const std::vector<std::string>& vfs : {std::vector<std::string>{A1, A2}, std::vector<std::string>{A1}}) {
        const auto [filas, hueco] = mesa::_angulos(plan, vfs, idx, {});
        ASSERT_EQ(filas.tamano(), 1u) << vfs.size();
        EXPECT_EQ(filas[0]["a"], Valor(2));
    }
}

// Another camera that split its take over two consecutive files is one angle row, as the panel's "Angles: N" and
// the trust report count it: named by its first file, with the pieces of both (so removing it takes the whole take),
// and the weaker sync of the two. Files of no known camera stay apart.
TEST(MesaDiscursos, UnAnguloPartidoEnDosArchivosEsUnaFila) {
    const std::string A = "/cam/a.mp4", C1 = "/cam/C0001.MP4", C2 = "/cam/C0002.MP4", B = "/cam/b.mp4";
    const Valor idx = Valor::mapa({{A, 0}, {C1, 1}, {C2, 2}, {B, 3}});
    // C2's camera only from its footage entry; C1's from the plan.
    const Valor fa = Valor::mapa({{C1, Valor::mapa({{"camera_id", "close"}, {"recording_start_time", 1000.0}})},
                                  {C2, Valor::mapa({{"camera_id", "close"}, {"recording_start_time", 1060.5}})},
                                  {B, Valor::mapa({{"camera_id", "sony"}})}});
    const Valor audio9 = Valor::mapa({{"sync_metodo", "audio_fino"}, {"sync_confianza", 0.9}});
    const Valor audio6 = Valor::mapa({{"sync_metodo", "audio"}, {"sync_confianza", 0.6}});
    const Valor reloj = Valor::mapa({{"sync_metodo", "reloj"}, {"sync_confianza", 1.0}});
    const Valor atada = Valor::mapa({{"sync_metodo", "microfono"}, {"sync_confianza", 1.0},
                                     {"sync_grabadora", "/audio/ZOOM0001.WAV"}, {"sync_reloj", A}});
    const auto apilado = [&](const std::string& vf, double s, double e, const Valor& sinc) {
        Valor x = Valor::mapa({{"stack_ref", A}, {"track", 2}});
        if (vf == C1) x.poner("camera_id", "close");
        x.actualizar(sinc);
        return tramo(vf, s, e, x);
    };
    struct Caso {
        const char* que;
        Valor segunda;  // C2's stacked sync; null: C2 left out unsynced
        Valor metodo, confianza;
    };
    for (const auto& c : std::vector<Caso>{
             {"clock beside sound", reloj, "reloj", 1.0},
             {"two scores", audio6, "audio", 0.6},
             {"a recorder's tie by one clock", atada, "microfono", 1.0},
             {"the second file unsynced", Valor(), "audio", 0.9},
         })
    for (const bool segunda_antes : {true, false}) {
        // In either order the plan lists them, the row is named by the take's first file and has the weaker sync.
        Valor tl = Valor::lista({tramo(A, 0, 80)});
        if (segunda_antes && !c.segunda.es_nulo()) tl.agregar(apilado(C2, 0, 34, c.segunda));
        tl.agregar(apilado(C1, 20, 60, audio9));
        if (!segunda_antes && !c.segunda.es_nulo()) tl.agregar(apilado(C2, 0, 34, c.segunda));
        tl.agregar(apilado(B, 0, 70, audio6));
        Valor plan = Valor::mapa({{"timeline", tl}});
        if (c.segunda.es_nulo())
            plan.poner("discard_log", Valor::lista({tramo(C2, 0, 34, Valor::mapa({{"reason", "discurso_otro_angulo"}}))}));
        // The speech's group: a candidate on each camera.
        const auto [filas, hueco] = mesa::_angulos(plan, {A, C1, C2, B}, idx, {}, Valor::mapa(), {}, fa);
        ASSERT_EQ(filas.tamano(), 2u) << c.que;
        const Valor& f = filas[0];
        EXPECT_EQ(f["a"], Valor(1)) << c.que;
        std::vector<std::string> ids;
        for (const Valor& i : f["ids"].elementos()) ids.push_back(i.como_texto());
        std::sort(ids.begin(), ids.end());
        std::vector<std::string> ambos = {clave(C1, 20, 60), clave(C2, 0, 34)};
        std::sort(ambos.begin(), ambos.end());
        EXPECT_EQ(ids, ambos) << c.que;
        EXPECT_EQ(f["dentro"], Valor(true)) << c.que;
        EXPECT_EQ(f["metodo"], c.metodo) << c.que;
        EXPECT_EQ(f["confianza"], c.confianza) << c.que;
        EXPECT_EQ(f.contiene("reloj"), c.metodo == Valor("microfono")) << c.que;
        EXPECT_EQ(filas[1]["a"], Valor(3)) << c.que;
    }
    // Without the footage entries C2 has no camera of its own: its file is its own angle.
    const Valor plan = Valor::mapa({{"timeline", Valor::lista({tramo(A, 0, 80), apilado(C1, 20, 60, audio9), apilado(C2, 0, 34, reloj)})}});
    EXPECT_EQ(mesa::_angulos(plan, {A}, idx, {}).first.tamano(), 2u);
    // The speech's row takes its angles so, its cameras from the project's footage.
    mesa::Habla h;
    h.d = vion::fixtures::carpeta_temporal("mesa.angulo_partido");
    h.idx = idx;
    h.fa = fa;
    h.plan = plan;
    h.leer_medido = [] { return Valor::mapa(); };
    const Valor fila = mesa::_fila_grupo(h, A, {Valor::mapa({{"video_file", A}})});
    ASSERT_EQ(fila["angulos"].tamano(), 1u);
    EXPECT_EQ(fila["angulos"][0]["metodo"], Valor("reloj"));
    EXPECT_EQ(fila["angulos"][0]["ids"].tamano(), 2u);
}

// An angle tied to the speech through a recorder's line names that recording and the file only its clock places.
TEST(MesaDiscursos, AnguloAtadoPorUnaGrabadora) {
    const std::string A = "/cam/a.mp4", B = "/cam/b.mp4";
    const Valor idx = Valor::mapa({{A, 0}, {B, 1}});
    const Valor plan = Valor::mapa(
        {{"timeline", Valor::lista({tramo(A, 0, 56),
                                    tramo(B, 0, 21, Valor::mapa({{"stack_ref", A}, {"sync_metodo", "microfono"},
                                                                 {"sync_confianza", 1.0}, {"sync_grabadora", "/audio/ZOOM0001.WAV"},
                                                                 {"sync_reloj", A}}))})}});
    const auto [filas, hueco] = mesa::_angulos(plan, {A, B}, idx, {});
    ASSERT_EQ(filas.tamano(), 1u);
    EXPECT_EQ(filas[0], Valor::mapa({{"ids", Valor::lista({clave(B, 0, 21)})}, {"a", 1}, {"dentro", true},
                                     {"metodo", "microfono"}, {"confianza", 1.0}, {"grabadora", "ZOOM0001.WAV"},
                                     {"reloj", 0}}));
}

// Two recorders that write the same file names: the speech row names the one that tied its angle with its folder,
// as every other screen does; a name no other recording shares stays bare.
TEST(MesaDiscursos, AnguloAtadoPorUnaDeDosGrabacionesDelMismoNombre) {
    const std::string A = "/cam/a.mp4", B = "/cam/b.mp4";
    const std::string lav1 = "/audio/Lav 1 (best man)/TASCAM_0001.WAV", lav2 = "/audio/Lav 2 (maid of honour)/TASCAM_0001.WAV";
    const Valor fichas = Valor::mapa({{lav1, Valor::mapa()}, {lav2, Valor::mapa()}, {"/audio/Sala/ZOOM0001.WAV", Valor::mapa()}});
    for (const auto& [grabadora, nombre] : {std::pair{lav1, "TASCAM_0001.WAV [Lav 1 (best man)]"},
                                            std::pair{lav2, "TASCAM_0001.WAV [Lav 2 (maid of honour)]"},
                                            std::pair<std::string, const char*>{"/audio/Sala/ZOOM0001.WAV", "ZOOM0001.WAV"},
                                            // Not among the records (they changed since the cut): its file name.
                                            std::pair<std::string, const char*>{"/otra/X.WAV", "X.WAV"}}) {
        mesa::Habla h;
        h.d = vion::fixtures::carpeta_temporal("mesa.grabadoras");
        h.idx = Valor::mapa({{A, 0}, {B, 1}});
        h.leer_medido = [&] { return fichas; };
        h.plan = Valor::mapa({{"timeline", Valor::lista({tramo(A, 0, 56, Valor::mapa({{"is_speech", true}})),
                                                         tramo(B, 0, 21, Valor::mapa({{"stack_ref", A}, {"sync_metodo", "microfono"},
                                                                                      {"sync_confianza", 1.0}, {"sync_grabadora", grabadora}}))})}});
        const Valor f = mesa::_fila_grupo(h, A, {Valor::mapa({{"video_file", A}})});
        ASSERT_EQ(f["angulos"].tamano(), 1u) << grabadora;
        EXPECT_EQ(f["angulos"][0]["grabadora"], Valor(nombre)) << grabadora;
    }
}

// A take a camera split over two consecutive files is one card: its start, picture and quote are those of where the
// speech starts, the camera's first file, in whatever order its candidates come. A group of two cameras keeps its
// first candidate's face, whichever camera started first.
TEST(MesaDiscursos, LaTomaPartidaSeVeDesdeSuPrimerArchivo) {
    const fs::path d = vion::fixtures::carpeta_temporal("mesa.toma");
    const std::string A1 = "/cam/C0001.MP4", A2 = "/cam/C0002.MP4", B = "/cam/b.mp4";
    mesa::Habla h;
    h.d = d;
    h.idx = Valor::mapa({{A1, 0}, {A2, 1}, {B, 2}});
    h.fa = Valor::mapa({{A1, Valor::mapa({{"camera_id", "cam_a"}, {"recording_start_time", 1000.0}})},
                        {A2, Valor::mapa({{"camera_id", "cam_a"}, {"recording_start_time", 1060.5}})},
                        {B, Valor::mapa({{"camera_id", "cam_b"}, {"recording_start_time", 990.0}})}});
    h.leer_medido = [] { return Valor::mapa(); };
    const auto candidato = [&](const std::string& vf, double inicio, const char* cita) {
        return Valor::mapa({{"video_file", vf}, {"inicio_abs", inicio}, {"speech_duration", 74.3}, {"voice_seconds", 55.5},
                            {"thumbnail", (d / "speech_thumbs" / (fs::path(vf).stem().string() + ".jpg")).string()},
                            {"transcript_excerpt", cita}});
    };
    const Valor uno = candidato(A1, 1000.0, "queridos novios"), dos = candidato(A2, 1060.5, "y por eso brindo");
    for (const auto& orden : {std::vector<Valor>{uno, dos}, std::vector<Valor>{dos, uno}}) {
        const Valor f = mesa::_fila_grupo(h, A1, orden);
        EXPECT_EQ(f["miniatura"], Valor("speech_thumbs/C0001.jpg"));
        EXPECT_EQ(f["inicio"], Valor(1000.0));
        EXPECT_EQ(f["cita"], Valor("queridos novios"));
        EXPECT_EQ(f["dur"], Valor(74.3));
    }
    const Valor f = mesa::_fila_grupo(h, A2, {dos, candidato(B, 990.0, "desde el fondo")});
    EXPECT_EQ(f["miniatura"], Valor("speech_thumbs/C0002.jpg"));
    EXPECT_EQ(f["inicio"], Valor(1060.5));
}

// A group's words and voice are those of all its files on the event clock, not its first file's: a camera's take
// split at 50 s (C0001 25-50 s, C0002 50-118 s) holding two toasts, 30-65.7 s and 80-112.2 s, read "0:20 (0:20 of
// voice)", C0001's part alone. A second camera filming the same toast adds no voice where it overlaps, and the words
// of a speech answered No on another camera are not this group's.
TEST(MesaDiscursos, LasCifrasDelGrupoCubrenTodosSusArchivos) {
    const std::string A1 = "/cam/C0001.MP4", A2 = "/cam/C0002.MP4", B = "/cam/b.mp4", N = "/cam/n.mp4";
    const auto seg = [](double a, double b) { return Valor::mapa({{"start", a}, {"end", b}, {"text", "y brindo por ellos"}}); };
    // Continuous speech over each [a, b] (event seconds) in a file that started at t0, as segments of at most 5 s.
    const auto habla = [&](double t0, std::vector<std::pair<double, double>> tramos) {
        Valor segs = Valor::lista();
        for (const auto& [a, b] : tramos)
            for (double x = a; x < b - 1e-9; x += 5.0) segs.agregar(seg(x - t0, std::min(b, x + 5.0) - t0));
        return Valor::mapa({{"segments", segs}});
    };
    mesa::Habla h;
    h.d = vion::fixtures::carpeta_temporal("mesa.cifras");
    h.idx = Valor::mapa({{A1, 0}, {A2, 1}, {B, 2}, {N, 3}});
    h.fa = Valor::mapa({{A1, Valor::mapa({{"camera_id", "cam_a"}, {"recording_start_time", 25.0}})},
                        {A2, Valor::mapa({{"camera_id", "cam_a"}, {"recording_start_time", 50.0}})},
                        {B, Valor::mapa({{"camera_id", "cam_b"}, {"recording_start_time", 20.0}})},
                        {N, Valor::mapa({{"camera_id", "cam_n"}, {"recording_start_time", 112.0}})}});
    h.transcripts = Valor::mapa({{A1, habla(25.0, {{30.0, 50.0}})},
                                 {A2, habla(50.0, {{50.0, 65.7}, {80.0, 112.2}})},
                                 // A far camera that hears the first toast and, louder, another speech after it.
                                 {B, habla(20.0, {{30.0, 65.7}, {114.0, 160.0}})},
                                 {N, habla(112.0, {{114.0, 160.0}})}});
    h.leer_medido = [] { return Valor::mapa(); };
    // As the analysis stores them: each file with its own figures.
    const auto candidato = [&](const std::string& vf, double dur, double voz) {
        return Valor::mapa({{"video_file", vf}, {"inicio_abs", h.fa[vf]["recording_start_time"]},
                            {"speech_duration", dur}, {"voice_seconds", voz}});
    };
    const Valor uno = candidato(A1, 20.0, 20.0), dos = candidato(A2, 32.2, 32.2), b = candidato(B, 46.0, 46.0);
    struct Caso {
        const char* que;
        std::vector<Valor> grupo;
        Valor ov;
        double dur, voz;
    };
    for (const auto& c : std::vector<Caso>{
             {"the split take", {uno, dos}, Valor::mapa(), 82.2, 67.9},
             {"in either order", {dos, uno}, Valor::mapa(), 82.2, 67.9},
             // B's own speech is the later one: the group runs on to its end.
             {"with the far camera", {uno, dos, b}, Valor::mapa(), 130.0, 113.9},
             // Answered No, the later speech's words are not this group's, whichever camera heard them.
             {"with the far camera, the other speech answered No", {uno, dos, b}, Valor::mapa({{N, false}}), 82.2, 67.9},
             {"the first toast on two cameras", {uno, b}, Valor::mapa({{N, false}}), 35.7, 35.7},
         }) {
        h.ov = c.ov;
        const Valor f = mesa::_fila_grupo(h, A1, c.grupo);
        EXPECT_EQ(f["dur"], Valor(c.dur)) << c.que;
        EXPECT_EQ(f["voz"], Valor(c.voz)) << c.que;
    }
    // Files without their words keep the stored figures of the head.
    h.ov = Valor::mapa();
    h.transcripts = Valor::mapa();
    const Valor f = mesa::_fila_grupo(h, A1, {dos, uno});
    EXPECT_EQ(f["dur"], Valor(20.0));
    EXPECT_EQ(f["voz"], Valor(20.0));
}

TEST(MesaExpresiones, ReglasPorFila) {
    const fs::path d = vion::fixtures::carpeta_temporal("mesa.expresiones");
    const std::string A = (d / "a.mp4").string(), B = (d / "b.mp4").string();
    std::ofstream(A) << "x";

    // Rescues in force: by a row within the tolerance, or by a kept pair of the same state.
    const Valor planos = Valor::lista({Valor::mapa({{"a", 0}, {"i", 10.0}, {"f", 15.0}})});
    const std::vector<std::pair<Valor, std::string>> pares = {{tramo(A, 20, 30), "dentro"}};
    auto r = [&](double s, double e) { return tramo(A, s, e); };
    EXPECT_TRUE(mesa::_rescate_vigente(r(10.04, 14.96), planos, {A}, pares));
    EXPECT_TRUE(mesa::_rescate_vigente(r(25, 26), planos, {A}, pares));
    EXPECT_FALSE(mesa::_rescate_vigente(r(40, 45), planos, {A}, pares));
    EXPECT_FALSE(mesa::_rescate_vigente(r(10.06, 15), planos, {A}, pares));

    // Linked microphones on a speech row.
    struct Fila {
        Valor fila;
        const char* mic;
    };
    for (auto c : std::vector<Fila>{
             {Valor::mapa({{"vfs", Valor::lista({A, B})}, {"mics", Valor::mapa({{A, "verde"}, {B, "gris"}})}, {"mic", "ambar"}}), "ambar"},
             {Valor::mapa({{"vfs", Valor::lista({A, B})}, {"mics", Valor::mapa({{A, "verde"}, {B, "verde"}})}, {"mic", "ambar"}}), "verde"},
             {Valor::mapa({{"vfs", Valor::lista()}, {"mics", Valor::mapa()}, {"mic", "gris"}}), "gris"},
             {Valor::mapa({{"vfs", Valor::lista({A})}, {"mic", "gris"}}), "gris"},
         }) {
        mesa::_mic_enlazado(c.fila);
        EXPECT_EQ(c.fila["mic"], Valor(c.mic));
    }

    // Usable microphone pieces.
    EXPECT_TRUE(mesa::_pieza_usable(Valor::mapa({{"inicio_en_archivo", 0}, {"duracion", 2.5}})));
    EXPECT_FALSE(mesa::_pieza_usable(Valor::mapa({{"inicio_en_archivo", Valor()}, {"duracion", 2.5}})));
    EXPECT_FALSE(mesa::_pieza_usable(Valor::mapa({{"inicio_en_archivo", "1"}, {"duracion", 2.5}})));
    EXPECT_FALSE(mesa::_pieza_usable(Valor::mapa({{"duracion", 2.5}})));

    // Hand-marked start and length: repeats counted, a missing start skipped.
    const Valor fa = Valor::mapa({{A, Valor::mapa({{"recording_start_time", 100.0}, {"metadata", Valor::mapa({{"duration_seconds", 1.2345}})}})},
                                  {B, Valor::mapa({{"recording_start_time", Valor()}, {"scenes", Valor::lista({Valor::mapa({{"end_time", 4.0}})})}})}});
    EXPECT_EQ(mesa::_inicio_manual({B, A, "/nada.mp4"}, fa), Valor(100.0));
    EXPECT_EQ(mesa::_inicio_manual({B}, fa), Valor(0));
    EXPECT_DOUBLE_EQ(mesa::_dur_manual({A, A, B, "/nada.mp4"}, fa), 6.469);

    // Provisional in-test.
    EXPECT_TRUE(mesa::_provisorio_dentro(Valor::mapa({{"mov", 1.0}, {"foc", 0.5}, {"luz", 0.2}, {"exi", 1.0}})));
    EXPECT_FALSE(mesa::_provisorio_dentro(Valor::mapa({{"mov", 0.5}, {"foc", 0.5}, {"luz", 1.001}, {"exi", 1.0}})));

    // Angles without synchronisation: each file once, the first kind met wins.
    const Valor idx = Valor::mapa({{A, 0}, {B, 1}});
    const Valor plan = Valor::mapa(
        {{"discard_log", Valor::lista({tramo(A, 0, 5, Valor::mapa({{"reason", "discurso_otro_angulo"}})),
                                       tramo(A, 9, 12, Valor::mapa({{"reason", "discurso_otro_angulo"}})),
                                       tramo(B, 0, 5, Valor::mapa({{"reason", "too_short"}}))})},
         {"speechpins", Valor::mapa({{"sin_angulo", Valor::lista({Valor::mapa({{"video_file", A}}),
                                                                  Valor::mapa({{"video_file", "/x/c.mp4"}})})}})}});
    EXPECT_EQ(mesa::_avisos_angulos(plan, idx),
              Valor::lista({Valor::mapa({{"c", "angulo_sin_sincronia"}, {"n", "a.mp4"}, {"a", 0}}),
                            Valor::mapa({{"c", "angulo_marcado_sin_sincronia"}, {"n", "c.mp4"}, {"a", Valor()}})}));
    EXPECT_TRUE(mesa::_avisos_angulos(Valor(), idx).vacio());

    // Missing pieces of hand-marked speeches: B is in the table but gone from disk; the outside file is not asked.
    const Valor regs = Valor::lista({Valor::mapa({{"piezas", Valor::lista({Valor::mapa({{"video_file", A}}),
                                                                           Valor::mapa({{"video_file", B}}),
                                                                           Valor::mapa({{"video_file", B}}),
                                                                           Valor::mapa({{"video_file", "/x/c.mp4"}})})}})});
    EXPECT_EQ(mesa::_piezas_faltan(regs, idx),
              Valor::lista({Valor::mapa({{"c", "discurso_pieza_falta"}, {"n", "b.mp4"}, {"a", 1}}),
                            Valor::mapa({{"c", "discurso_pieza_falta"}, {"n", "b.mp4"}, {"a", 1}}),
                            Valor::mapa({{"c", "discurso_pieza_falta"}, {"n", "c.mp4"}, {"a", Valor()}})}));

    // Shots left without a microphone: names once each in order; a pending clip asks for a new analysis.
    const Valor timeline = Valor::lista({tramo(A, 0, 5), tramo(B, 0, 5), tramo(A, 9, 12)});
    const Valor sin = mesa::_aviso_sin_micro("/r/ZOOM0001.WAV", Valor::mapa(), {0, 1, 2}, timeline, idx);
    EXPECT_EQ(sin, Valor::mapa({{"c", "mic_plano_sin_medir"}, {"n", "ZOOM0001.WAV"}, {"a", 0}, {"detalle", "a.mp4, b.mp4"}}));
    const Valor ficha = Valor::mapa({{"sincronia", Valor::mapa({{"por_clip", Valor::mapa({{B, Valor::mapa({{"pendiente", true}})}})}})}});
    EXPECT_EQ(mesa::_aviso_sin_micro("/r/Z.WAV", ficha, {1}, timeline, idx)["c"], Valor("mic_plano_reanalizar"));
    // Clips its own measurement could not place are named with the reason, after the shots (a clip among the shots
    // takes its reason there); a pending one is not, and a placed one neither.
    const Valor medida = Valor::mapa({{"sincronia", Valor::mapa({{"por_clip", Valor::mapa({
        {B, Valor::mapa({{"ok", false}, {"motivo", "la envolvente de la voz no confirma la posición (-140 ms)"}})},
        {"/x/c.mp4", Valor::mapa({{"ok", false}, {"motivo", ""}})},
        {"/x/d.mp4", Valor::mapa({{"ok", false}, {"pendiente", true}})},
        {A, Valor::mapa({{"ok", true}, {"pos_s", 3.0}})}})}})}});
    EXPECT_EQ(mesa::_aviso_sin_micro("/r/Z.WAV", medida, {}, timeline, idx),
              Valor::mapa({{"c", "mic_plano_sin_medir"}, {"n", "Z.WAV"}, {"a", 1},
                           {"detalle", "b.mp4 (la envolvente de la voz no confirma la posición (-140 ms)), c.mp4"}}));
    EXPECT_EQ(mesa::_aviso_sin_micro("/r/Z.WAV", medida, {0, 1}, timeline, idx)["detalle"],
              Valor("a.mp4, b.mp4 (la envolvente de la voz no confirma la posición (-140 ms)), c.mp4"));

    // An unused recorder: full paths, so two recorders' ZOOM0001.WAV do not hide each other; a used twin or
    // corrected copy counts.
    const Valor fichas = Valor::mapa({{"/r1/ZOOM0001.WAV", Valor::mapa()},
                                      {"/r2/ZOOM0001.WAV", Valor::mapa()},
                                      {"/r3/Z.WAV", Valor::mapa({{"audio_corregido", "/datos/Z_corr.wav"}})}});
    const std::set<std::string> colocados = {"/r1/ZOOM0001.WAV", "/datos/Z_corr.wav"};
    EXPECT_FALSE(mesa::_sin_usar("/r1/ZOOM0001.WAV", {}, fichas, colocados));
    EXPECT_TRUE(mesa::_sin_usar("/r2/ZOOM0001.WAV", {}, fichas, colocados));
    EXPECT_FALSE(mesa::_sin_usar("/r2/ZOOM0001.WAV", {"/r3/Z.WAV"}, fichas, colocados));
    EXPECT_TRUE(mesa::_sin_usar("/r3/Z.WAV", {}, fichas, {"/r3/Z.WAV"}));  // its corrected copy is what plays

    // Camera model, camera of a new video, unmeasured rows.
    EXPECT_EQ(mesa::_modelo({"P", "Q", Valor(), "Q", "", "P"}), Valor("P"));
    EXPECT_EQ(mesa::_modelo({"P", "Q", "Q"}), Valor("Q"));
    EXPECT_TRUE(mesa::_modelo({Valor(), ""}).es_nulo());
    const Valor camaras = Valor::lista({Valor::mapa({{"carpeta", "/disco/dia"}}), Valor::mapa({{"carpeta", "/disco/dia/cam2/"}}),
                                        Valor::mapa({{"carpeta", "/otro"}}), Valor::mapa({{"carpeta", "/otro"}})});
    const std::vector<std::string> ids = {"cam_dia", "cam_cam2", "cam_b", "cam_a"};
    EXPECT_EQ(mesa::_camara_nueva("/disco/dia/cam2/C1.MP4", camaras, ids), Valor("cam_cam2"));
    EXPECT_EQ(mesa::_camara_nueva("/disco/dia/C1.MP4", camaras, ids), Valor("cam_dia"));
    EXPECT_EQ(mesa::_camara_nueva("/otro/C1.MP4", camaras, ids), Valor("cam_b"));
    EXPECT_TRUE(mesa::_camara_nueva("/disco/diario/C1.MP4", camaras, ids).es_nulo());
    EXPECT_FALSE(mesa::_sin_razones(Valor::lista()));
    EXPECT_TRUE(mesa::_sin_razones(Valor::lista({Valor::mapa({{"r", Valor::mapa()}}), Valor::mapa({{"r", Valor()}})})));
}
