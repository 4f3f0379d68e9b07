// The review table document, whole: two golden documents (before a plan and with one), the edge cases of its
// files, rows and sections, bad side files, the index and the rescues in force.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "analysis/curvas.h"
#include "audio/soundbench.h"
#include "analysis/medios.h"
#include "analysis/trimming.h"
#include "core/ajustes.h"
#include "core/eventos.h"
#include "core/plataforma.h"
#include "core/proyecto.h"
#include "fixtures/fixtures.h"
#include "review/confianza/interno.h"
#include "review/hoja.h"
#include "review/mesa/interno.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;
namespace mesa = vion::mesa;
using vion::hoja::clave;

namespace {

void escribir(const fs::path& p, const std::string& t) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << t;
}
void json(const fs::path& p, const Valor& v) {
    vion::herramientas::OpcionesJson op;
    op.ensure_ascii = false;
    escribir(p, vion::herramientas::json_texto(v, op));
}
Valor leer(const fs::path& p) { return vion::herramientas::json_leer(vion::plataforma::leer_texto(p)); }
std::string texto(const fs::path& p) { return vion::plataforma::leer_texto(p); }

// The published text with the project folder as "$D" and the revision as 0, compared with a stored document
// (VION_ACTUALIZAR=1 rewrites it).
void como_dorado(const fs::path& d, const std::string& nombre) {
    std::string t = texto(d / "mesa.json");
    for (std::size_t i; (i = t.find(d.string())) != std::string::npos;) t.replace(i, d.string().size(), "$D");
    t = std::regex_replace(t, std::regex("^\\{\"version\": 2, \"rev\": [0-9]+,"), "{\"version\": 2, \"rev\": 0,");
    // Shot keys and the plan's size hash or count the folder's path: each key becomes its order of appearance.
    t = std::regex_replace(t, std::regex("\"armado_de\": \\[[0-9]+, [0-9]+\\]"), "\"armado_de\": [0, 0]");
    std::map<std::string, std::string> fichas;
    std::string salida;
    const std::regex hex("\"[0-9a-f]{16}\"");
    auto desde = t.cbegin();
    for (std::sregex_iterator it(t.begin(), t.end(), hex), fin; it != fin; ++it) {
        salida.append(desde, (*it)[0].first);
        auto [f, nueva] = fichas.emplace(it->str(), "\"#" + std::to_string(fichas.size()) + "\"");
        salida += f->second;
        desde = (*it)[0].second;
    }
    salida.append(desde, t.cend());
    t = salida;
    const std::string ruta = std::string(VION_SOURCE_DIR) + "/tests/review/" + nombre;
    if (const char* a = std::getenv("VION_ACTUALIZAR"); a && std::string(a) == "1") escribir(ruta, t);
    const std::string esperado = texto(ruta);
    if (t != esperado) {
        std::size_t i = 0;
        while (i < t.size() && i < esperado.size() && t[i] == esperado[i]) ++i;
        ADD_FAILURE() << nombre << " differs at byte " << i << ": ..." << t.substr(i > 80 ? i - 80 : 0, 200);
    }
    // Python's own reader takes the file.
    const auto py = vion::plataforma::ejecutar(
        {"/usr/bin/python3", "-c", "import json,sys; json.load(open(sys.argv[1], encoding='utf-8'))",
         (d / "mesa.json").string()},
        60.0);
    EXPECT_TRUE(py.ok()) << py.errores;
}

Valor medio(const std::string& ruta, const std::string& modelo, bool vigente) {
    return Valor::mapa({{"clave", vigente ? vion::medios::clave(ruta) : std::string("0000000000000000")},
                        {"proxy", "proxies/" + fs::path(ruta).stem().string() + ".mp4"},
                        {"onda", "ondas/" + fs::path(ruta).stem().string() + ".json"},
                        {"tec", Valor::mapa({{"modelo", modelo}})}});
}

// Before a plan: queued files in nested camera folders, outside them and on a folder two cameras share,
// provisional rows, a photo, a clock record shorter than the cameras, models X, Y, Y, X.
fs::path provisional(const std::string& etiqueta) {
    const fs::path d = vion::fixtures::carpeta_temporal("mesa.doc." + etiqueta);
    vion::proyecto::crear(d, "Boda de Ana", {{"Cam A", (d / "dia").string()}, {"Cam B", (d / "dia" / "cam2").string()},
                                             {"Cam C", (d / "otra").string()}, {"Cam D", (d / "otra").string()}});
    const std::string a1 = (d / "dia/A1.MP4").string(), a2 = (d / "dia/A2.MP4").string(),
                      a3 = (d / "dia/A3.MP4").string(), a4 = (d / "dia/A4.MP4").string(),
                      b1 = (d / "dia/cam2/B1.MP4").string(), s1 = (d / "suelto/S1.MP4").string(),
                      o1 = (d / "otra/O1.MP4").string(), foto = (d / "dia/foto.JPG").string();
    for (const auto& f : {a1, a2, a3, a4, b1, s1, o1, foto}) escribir(f, "x");
    auto entrada = [](double t) {
        return Valor::mapa({{"camera_id", "cam_dia"}, {"recording_start_time", t},
                            {"metadata", Valor::mapa({{"duration_seconds", 20.0}})}});
    };
    json(d / "footage_analysis.json",
         Valor::mapa({{a1, entrada(1700000000.0)}, {a2, entrada(1700000100.0)}, {a3, entrada(1700000200.0)},
                      {a4, entrada(1700000300.0)}, {foto, Valor::mapa({{"type", "photo"}, {"camera_id", "cam_dia"}})}}));
    json(d / "medios.json", Valor::mapa({{"version", 1},
                                         {"archivos", Valor::mapa({{a1, medio(a1, "X", true)}, {a2, medio(a2, "Y", true)},
                                                                   {a3, medio(a3, "Y", false)}, {a4, medio(a4, "X", true)}})}}));
    const Valor r = Valor::mapa({{"mov", 0.4}, {"foc", 0.5}, {"luz", 0.2}, {"exi", 1.0}});
    auto fila = [&](const std::string& v, double i, double f, bool e) {
        return Valor::mapa({{"id", clave(v, i, f)}, {"i", i}, {"f", f}, {"e", e}, {"o", Valor()}, {"h", false},
                            {"prot", false}, {"g", Valor()}, {"mot", Valor()}, {"ex", Valor()}, {"r", r},
                            {"corto", false}, {"exento", false}, {"sc", Valor()}, {"m", Valor()}, {"provisorio", true}});
    };
    json(d / "provisorios.json", Valor::mapa({{a1, Valor::lista({fila(a1, 0, 5, true), fila(a1, 5, 10, true)})},
                                              {b1, Valor()},
                                              {s1, Valor::lista()},
                                              {o1, Valor()}}));
    json(d / "cola_meta.json", Valor::mapa({{b1, Valor::mapa({{"duration_seconds", 12.5}, {"recording_start_time", 1700000500.0}})},
                                            {(d / "dia/C9.MP4").string(), Valor::mapa({{"duration_seconds", 1.0}})}}));
    json(d / "escenas_cache.json", Valor::mapa({{o1, Valor::mapa({{"meta", Valor::mapa({{"duration_seconds", 30.0}})}})}}));
    json(d / "relojes.json", Valor::mapa({{"camara_hora", 1}, {"motivo", "audio"},
                                          {"camaras", Valor::lista({Valor::mapa({{"metodo", "audio"}, {"corr", 1.5},
                                                                                 {"confianza", 0.8}, {"revisar", true}})})}}));
    Valor c = vion::ajustes::recomendado();
    c.poner("frag", 2);
    vion::ajustes::guardar(d, c);
    return d;
}

Valor tramo(const std::string& vf, double s, double e, Valor extra = Valor::mapa()) {
    Valor x = Valor::mapa({{"video_file", vf}, {"start", s}, {"end", e}});
    x.actualizar(extra);
    return x;
}

// With a plan: shots without `puntaje`, with it null, with an old `nit`; a stacked "audio_fino" angle; four kinds
// of discard; a two-file speech; a placement with two following pieces on a "verde" speech; a link; a file whose
// disk is gone; a media record older than its file; a pin.
fs::path con_plan(const std::string& etiqueta) {
    const fs::path d = vion::fixtures::carpeta_temporal("mesa.doc." + etiqueta);
    vion::proyecto::crear(d, "Graduación", {{"Cam A", (d / "a").string()}, {"Cam B", (d / "b").string()}});
    const std::string a1 = (d / "a/A1.MP4").string(), a2 = (d / "a/A2.MP4").string(), b1 = (d / "b/B1.MP4").string(),
                      g1 = (d / "ido/G1.MP4").string(), snd = (d / "snd").string();
    for (const auto& f : {a1, a2, b1}) escribir(f, "x");
    auto entrada = [](const char* cam, double t, double dur) {
        return Valor::mapa({{"camera_id", cam}, {"recording_start_time", t},
                            {"metadata", Valor::mapa({{"duration_seconds", dur}})}});
    };
    json(d / "footage_analysis.json", Valor::mapa({{a1, entrada("cam_a", 1700000000.0, 60.0)},
                                                   {a2, entrada("cam_a", 1700000100.0, 40.0)},
                                                   {b1, entrada("cam_b", 1700000000.0, 60.0)},
                                                   {g1, entrada("cam_b", 1700000900.0, 10.0)}}));
    json(d / "medios.json", Valor::mapa({{"version", 1},
                                         {"archivos", Valor::mapa({{a1, medio(a1, "X", true)}, {a2, medio(a2, "X", false)},
                                                                   {g1, Valor::mapa({{"clave", "1111222233334444"}, {"proxy", "proxies/G1.mp4"},
                                                                                     {"onda", "ondas/G1.json"}, {"tec", Valor()}})}})}}));
    Valor controles = vion::ajustes::recomendado();
    controles.poner("mov", 0.6);
    const Valor sb = Valor::mapa(
        {{"archivo", snd + "/ZOOM0001.WAV"}, {"inicio_en_archivo", 100.0}, {"duracion", 4.0}, {"desde", 0.0},
         {"siguen", Valor::lista({Valor::mapa({{"archivo", snd + "/Z_b.wav"}, {"inicio_en_archivo", 0.0}, {"duracion", 3.0}, {"desde", 4.0}}),
                                  Valor::mapa({{"archivo", snd + "/Z_c.wav"}, {"inicio_en_archivo", Valor()}, {"duracion", 3.0}, {"desde", 7.0}}),
                                  Valor::mapa({{"archivo", snd + "/Z_d.wav"}, {"inicio_en_archivo", 0.0}, {"duracion", 9.0}, {"desde", 7.0}})})}});
    const Valor rs = Valor::lista({Valor::lista({0.5, 0.5, 0.5}), Valor::lista({0.6, 0.4, 0.3})});
    json(d / "edit_plan.json",
         Valor::mapa({{"controles", controles},
                      {"timeline", Valor::lista({
                           tramo(a1, 0.0, 10.0, Valor::mapa({{"puntaje", 0.8}, {"score", 0.7}, {"order", 1}, {"is_speech", true},
                                                             {"r", Valor::mapa({{"mov", 0.5}, {"foc", 0.6}, {"luz", 0.7}, {"exi", 0.8}})},
                                                             {"rs", rs}, {"soundbench", sb}, {"sin_audio_camara_s", 1.5},
                                                             {"rescatado_usuario", true}})),
                           tramo(b1, 0.0, 10.0, Valor::mapa({{"score", 0.5}, {"order", 2}, {"track", 1}, {"stack_ref", a1},
                                                             {"sync_metodo", "audio_fino"}, {"sync_confianza", 0.93},
                                                             {"timeline_start_delta_s", 0.5}, {"prot", true}})),
                           tramo(a2, 20.0, 25.004, Valor::mapa({{"puntaje", Valor()}, {"score", 0.4}, {"order", 3},
                                                                {"r", Valor::mapa({{"mov", 0.4}, {"nit", 1.2}, {"exi", 0.5}})}})),
                       })},
                      {"discard_log", Valor::lista({
                           tramo(a2, 0.0, 5.0, Valor::mapa({{"reason", "ventana_mala"}, {"detail", "desenfocado"}, {"quality", "good"},
                                                            {"exceso", Valor::mapa({{"medida", "foco"}, {"valor", 0.3}, {"limite", 0.5}, {"sentido", "menor"}})},
                                                            {"r", Valor::mapa({{"mov", 0.2}, {"foc", 1.7}, {"luz", 0.3}, {"exi", 0.9}})}})),
                           tramo(a2, 30.0, 31.5, Valor::mapa({{"reason", "calidad"}, {"quality", "too_short"}, {"puntaje", 0.2}})),
                           tramo(a1, 40.0, 45.0, Valor::mapa({{"reason", "quitado_usuario"}})),
                           tramo(b1, 20.0, 25.0, Valor::mapa({{"reason", "discurso_otro_angulo"}})),
                           tramo(a1, 2.0, 6.0, Valor::mapa({{"reason", "limite_por_clip"}})),  // inside a chosen shot: not listed
                       })}}));
    // A fixed plan time, so that the stamp is the same at every run.
    const timespec t[2] = {{1700000000, 5}, {1700000000, 5}};
    ::utimensat(AT_FDCWD, (d / "edit_plan.json").c_str(), t, 0);
    json(d / "speech_candidates.json",
         Valor::mapa({{"candidates", Valor::lista({
                           Valor::mapa({{"video_file", a1}, {"grupo", a1}, {"strong", true}, {"mic", "verde"}, {"speech_duration", 10.0},
                                        {"inicio_abs", 1700000000.5}, {"thumbnail", (d / "speech_thumbs/a1.jpg").string()},
                                        {"transcript_excerpt", "Bienvenidos, ñandú"},
                                        {"evidencia", Valor::lista({Valor::mapa({{"que", "voz"}, {"t", 1.0}})})},
                                        {"potente", Valor::lista({2.0, 4.0})}}),
                           Valor::mapa({{"video_file", b1}, {"grupo", a1}, {"strong", false}, {"mic", "verde"}}),
                           Valor::mapa({{"video_file", (d / "fuera.MP4").string()}, {"strong", true}}),
                       })}}));
    json(d / "speech_overrides.json", Valor::mapa({{"files", Valor::mapa({{a1, true}})}}));
    json(d / "audios_enlazados.json", Valor::mapa({{"version", 1},
                                                   {"enlaces", Valor::lista({Valor::mapa({{"clip", b1}, {"audio", snd + "/B1.wav"},
                                                                                         {"pos_s", 2.0}, {"modo", "a mano"}}),
                                                                            Valor::mapa({{"clip", g1}, {"audio", snd + "/G1.wav"},
                                                                                         {"pos_s", true}})})}}));
    json(d / "soundbench.json",
         Valor::mapa({{"version", 5}, {"carpeta_audio", snd},
                      {"archivos", Valor::mapa({
                           {snd + "/ZOOM0001.WAV", Valor::mapa({{"clase", "voz"}, {"anclaje", Valor::mapa({{"estado", "anclado"}, {"aparato", "H5"}})},
                                                                {"sincronia", Valor::mapa({{"estado", "fino"}})}})},
                           {snd + "2/ZOOM0001.WAV", Valor::mapa({{"clase", "voz"}, {"anclaje", Valor::mapa({{"estado", "anclado"}})},
                                                                 {"sincronia", Valor::mapa({{"estado", "fino"}})}})},
                           {snd + "/musica.wav", Valor::mapa({{"clase", "musica"}, {"anclaje", Valor::mapa({{"aparato", "H5"}})}})},
                           {snd + "/Z2.WAV", Valor::mapa({{"clase", "voz"}, {"anclaje", Valor::mapa({{"estado", "sin_anclar"}, {"motivo", "sin voz comun"}})}})},
                       })}}));
    json(d / "rescates.json", Valor::lista({Valor::mapa({{"video_file", a1}, {"start", 3.0}, {"end", 4.0}, {"estado", "dentro"}, {"ts", 1}}),
                                            Valor::mapa({{"video_file", a2}, {"start", 0.02}, {"end", 5.04}, {"estado", "dentro"}, {"ts", 2}}),
                                            Valor::mapa({{"video_file", a2}, {"start", 50.0}, {"end", 55.0}, {"ts", 3}})}));
    return d;
}

}  // namespace

TEST(MesaDocumento, DoradoSinPlan) {
    const fs::path d = provisional("DoradoSinPlan");
    EXPECT_EQ(mesa::publicar(d), 1);
    como_dorado(d, "mesa_dorada_provisional.json");
    const Valor m = leer(d / "mesa.json");
    EXPECT_EQ(m.claves(), (std::vector<std::string>{"version", "rev", "esquema", "proyecto", "camaras", "revisar", "camara_hora",
                                                    "motivo", "durMin", "ajustes", "archivos", "planos", "mic", "discursos",
                                                    "discursos_buscados", "microfonos", "enlazados", "sin_razones", "visor_en_pausa", "armado_de"}));
    // The files: analysed ones, then the provisional list's; the queue's own keys are not files of the table.
    std::vector<std::string> estados, rutas;
    std::vector<Valor> camaras;
    for (const Valor& a : m["archivos"].elementos()) {
        rutas.push_back(fs::path(a["ruta"].como_texto()).lexically_relative(d).string());
        estados.push_back(a["estado"].como_texto());
        camaras.push_back(a["c"]);
    }
    EXPECT_EQ(rutas, (std::vector<std::string>{"dia/A1.MP4", "dia/A2.MP4", "dia/A3.MP4", "dia/A4.MP4", "dia/cam2/B1.MP4",
                                               "otra/O1.MP4", "suelto/S1.MP4"}));
    EXPECT_EQ(estados, (std::vector<std::string>{"provisorio", "cola", "cola", "cola", "cola", "cola", "provisorio"}));
    EXPECT_EQ(camaras, (std::vector<Valor>{0, 0, 0, 0, 1, 3, Valor()}));
    EXPECT_TRUE(m["archivos"][2]["proxy"].es_nulo());   // a stale media record keeps only its technical data
    EXPECT_EQ(m["archivos"][2]["tec"]["modelo"], Valor("Y"));
    EXPECT_EQ(m["archivos"][4]["d"], Valor(12.5));
    EXPECT_EQ(m["camaras"][0]["modelo"], Valor("X"));
    EXPECT_EQ(m["camaras"][1]["reloj"]["metodo"], Valor("propio"));
    EXPECT_EQ(m["planos"].tamano(), 2u);
    EXPECT_EQ(m["planos"][0]["a"], Valor(0));
    EXPECT_EQ(m["ajustes"]["frag"], Valor(2));
    EXPECT_TRUE(m["armado_de"].es_nulo());
    EXPECT_EQ(mesa::publicar(d), 2);
}

// A camera whose every file has no recording time is timed by the files' dates: the table says so, so that its
// clock's correction is not read as a camera running months ahead. One file with a recording time is enough to
// leave it unsaid, and so is a camera with no analysed file.
TEST(MesaDocumento, CamaraSinHora) {
    const fs::path d = provisional("CamaraSinHora");
    Valor fa = leer(d / "footage_analysis.json");
    for (auto& [ruta, e] : fa.entradas())
        if (e.obtener("camera_id") == Valor("cam_dia") && !e.contiene("type")) e.poner("time_source", "mtime");
    json(d / "footage_analysis.json", fa);
    mesa::publicar(d);
    Valor m = leer(d / "mesa.json");
    EXPECT_EQ(m["camaras"][0]["sin_hora"], Valor(true));
    EXPECT_FALSE(m["camaras"][1].contiene("sin_hora"));
    fa[(d / "dia/A2.MP4").string()].poner("time_source", "creation_time_utc");
    json(d / "footage_analysis.json", fa);
    mesa::publicar(d);
    m = leer(d / "mesa.json");
    EXPECT_FALSE(m["camaras"][0].contiene("sin_hora"));
}

// The table tells the workbench that the speeches the user said there are were searched for: never for a project
// without speeches or transcription, nor before the search wrote its record.
TEST(MesaDocumento, DiscursosBuscados) {
    struct Caso {
        const char* nombre;
        Valor campos;
        bool candidatos;
        bool buscados;
    };
    for (const Caso& c : std::vector<Caso>{
             {"si_y_buscados", Valor::mapa(), true, true},
             {"sin_discursos", Valor::mapa({{"discursos", false}}), true, false},
             {"sin_transcribir", Valor::mapa({{"transcribir", false}}), true, false},
             {"antes_de_buscar", Valor::mapa(), false, false},
         }) {
        const fs::path d = con_plan(std::string("Buscados.") + c.nombre);
        if (!c.campos.vacio()) vion::proyecto::anotar(d, c.campos);
        if (!c.candidatos) fs::remove(d / "speech_candidates.json");
        mesa::publicar(d);
        EXPECT_EQ(leer(d / "mesa.json")["discursos_buscados"], Valor(c.buscados)) << c.nombre;
    }

    // Searched, but nothing could be transcribed in the project's language: the table names the language; a
    // transcript with words, or a failure of another kind, says nothing of it.
    struct Sin {
        const char* nombre;
        Valor transcripciones;
        Valor esperado;
    };
    const Valor sin_modelo = Valor::mapa({{"segments", Valor::lista()}, {"language", "unknown"}, {"sin_modelo", true},
                                          {"error", "no hay modelo de reconocimiento instalado para el idioma es"}});
    const Valor con_voz = Valor::mapa(
        {{"segments", Valor::lista({Valor::mapa({{"start", 0.0}, {"end", 2.0}, {"text", "hola a todos"}})})}});
    for (const Sin& c : std::vector<Sin>{
             {"sin_modelo", Valor::mapa({{"/v/A.mp4", sin_modelo}, {"/v/B.mp4", sin_modelo}}), Valor("es")},
             {"uno_con_voz", Valor::mapa({{"/v/A.mp4", sin_modelo}, {"/v/B.mp4", con_voz}}), Valor()},
             {"otro_error", Valor::mapa({{"/v/A.mp4", Valor::mapa({{"segments", Valor::lista()}, {"error", "roto"}})}}),
              Valor()},
         }) {
        const fs::path d = con_plan(std::string("SinReconocedor.") + c.nombre);
        vion::herramientas::escribir_json(d / "transcripts.json", c.transcripciones);
        // Searched, and nothing found.
        vion::herramientas::escribir_json(d / "speech_candidates.json", Valor::mapa({{"candidates", Valor::lista()}}));
        mesa::publicar(d);
        const Valor m = leer(d / "mesa.json");
        EXPECT_EQ(m.obtener("discursos_sin_reconocedor"), c.esperado) << c.nombre;
        // Marking the speech by hand is then one more thing to review.
        bool en_revisar = false;
        for (const Valor& x : m["revisar"].elementos())
            en_revisar |= x.obtener("c") == Valor("discursos_sin_reconocedor") && x.obtener("n") == c.esperado;
        EXPECT_EQ(en_revisar, c.esperado.es_texto()) << c.nombre;
    }
    // A speech found all the same (a recorder's words, transcribed in another language, carry it): the table names
    // the language, the review list does not say no speech could be searched for.
    {
        const fs::path d = con_plan("SinReconocedor.encontrado");
        vion::herramientas::escribir_json(d / "transcripts.json", Valor::mapa({{"/v/A.mp4", sin_modelo}}));
        mesa::publicar(d);
        const Valor m = leer(d / "mesa.json");
        ASSERT_FALSE(m["discursos"].vacio());
        EXPECT_EQ(m.obtener("discursos_sin_reconocedor"), Valor("es"));
        for (const Valor& x : m["revisar"].elementos()) EXPECT_NE(x.obtener("c"), Valor("discursos_sin_reconocedor"));
    }
    // Once a speech is marked by hand, what the notice asked for is done: the table still names the language, the
    // review list no longer asks.
    const fs::path d = con_plan("SinReconocedor.marcado");
    vion::herramientas::escribir_json(d / "transcripts.json", Valor::mapa({{"/v/A.mp4", sin_modelo}}));
    vion::herramientas::escribir_json(
        d / "speechpins.json",
        Valor::mapa({{"version", 1},
                     {"discursos", Valor::lista({Valor::mapa({{"id", "m1"}, {"ts", 1},
                                                              {"piezas", Valor::lista({Valor::mapa({{"video_file", (d / "a/A1.MP4").string()},
                                                                                                    {"por", "usuario"}})})}})})}}));
    mesa::publicar(d);
    const Valor m = leer(d / "mesa.json");
    EXPECT_EQ(m.obtener("discursos_sin_reconocedor"), Valor("es"));
    for (const Valor& x : m["revisar"].elementos()) EXPECT_NE(x.obtener("c"), Valor("discursos_sin_reconocedor"));
}

// The table reads the footage record without its scene records, except where a clip's length only its scenes
// give: a speech marked by hand on such a clip is as long as its scenes, one on a clip with its length in its
// metadata as long as that.
TEST(MesaDocumento, LargoDeUnClipSoloPorSusEscenas) {
    const fs::path d = provisional("LargoPorEscenas");
    const std::string a1 = (d / "dia/A1.MP4").string(), a2 = (d / "dia/A2.MP4").string();
    const Valor escenas = Valor::lista({Valor::mapa({{"scene_index", 0}, {"end_time", 3.0}}),
                                        Valor::mapa({{"scene_index", 1}, {"end_time", 7.5}})});
    Valor fa = Valor::mapa(
        {{a1, Valor::mapa({{"camera_id", "cam_dia"}, {"recording_start_time", 1700000000.0}, {"metadata", Valor::mapa()},
                           {"scenes", escenas}})},
         {a2, Valor::mapa({{"camera_id", "cam_dia"}, {"recording_start_time", 1700000100.0},
                           {"metadata", Valor::mapa({{"duration_seconds", 20.0}})}, {"scenes", escenas}})}});
    auto marcado = [&](const std::string& v) {
        json(d / "speechpins.json",
             Valor::mapa({{"version", 1},
                          {"discursos", Valor::lista({Valor::mapa({{"id", "m1"}, {"ts", 1},
                                                                   {"piezas", Valor::lista({Valor::mapa(
                                                                                  {{"video_file", v}, {"por", "usuario"}})})}})})}}));
        mesa::publicar(d);
        const Valor m = leer(d / "mesa.json");
        EXPECT_EQ(m["discursos"].tamano(), 1u) << v;
        return m["discursos"].vacio() ? Valor() : m["discursos"][0]["dur"];
    };
    json(d / "footage_analysis.json", fa);
    EXPECT_EQ(marcado(a1), Valor(7.5));
    EXPECT_EQ(marcado(a2), Valor(20.0));
    fa[a1]["metadata"].poner("duration_seconds", 12.0);
    json(d / "footage_analysis.json", fa);
    EXPECT_EQ(marcado(a1), Valor(12.0));
}

// The analysis publishes the table from the footage record it has just written, not from the file read back: the
// table is the same, and the record handed in stays as it was (the queued files' entries go to the table's copy).
TEST(MesaDocumento, DesdeElRegistroEnMemoria) {
    const Valor escenas = Valor::lista({Valor::mapa({{"scene_index", 0}, {"end_time", 3.0}}),
                                        Valor::mapa({{"scene_index", 1}, {"end_time", 7.5}})});
    struct Caso {
        const char* nombre;
        bool con_plan, largo_por_escenas;
    };
    for (const Caso& c : {Caso{"sin_plan", false, false}, Caso{"sin_plan_por_escenas", false, true},
                          Caso{"con_plan", true, false}, Caso{"con_plan_por_escenas", true, true}}) {
        const fs::path d = c.con_plan ? con_plan(std::string("Memoria_") + c.nombre)
                                      : provisional(std::string("Memoria_") + c.nombre);
        Valor fa = leer(d / "footage_analysis.json");
        // What only the analysis reads of an entry, as a real run writes it.
        for (auto& [ruta, e] : fa.entradas()) {
            e.poner("scenes", escenas);
            e.poner("hora_meta", Valor::mapa({{"epoch", Valor()}, {"fuente", Valor()}}));
            e.poner("time_warnings", Valor::lista({"sin zona"}));
            e.poner("audio_events", Valor::lista());
            e.poner("analyzed_at", "2027-01-03T10:00:00+00:00");
        }
        if (c.largo_por_escenas) fa.entradas().begin()->second["metadata"].borrar("duration_seconds");
        json(d / "footage_analysis.json", fa);
        const Valor antes = fa.profunda();
        EXPECT_EQ(mesa::generar(d, &fa), mesa::generar(d)) << c.nombre;
        EXPECT_EQ(fa, antes) << c.nombre;
    }
}

TEST(MesaDocumento, DoradoConPlan) {
    const fs::path d = con_plan("DoradoConPlan");
    EXPECT_EQ(mesa::publicar(d), 1);
    como_dorado(d, "mesa_dorada_plan.json");
    const Valor m = leer(d / "mesa.json");
    const std::string a1 = (d / "a/A1.MP4").string(), a2 = (d / "a/A2.MP4").string(), b1 = (d / "b/B1.MP4").string();
    // Rows: the chosen shots, then the listed discards; ids from the unrounded plan times.
    std::vector<std::string> ids;
    for (const Valor& p : m["planos"].elementos()) ids.push_back(p["id"].como_texto());
    EXPECT_EQ(ids, (std::vector<std::string>{clave(a1, 0, 10), clave(b1, 0, 10), clave(a2, 20, 25.004), clave(a2, 0, 5),
                                             clave(a2, 30, 31.5), clave(a1, 40, 45), clave(b1, 20, 25)}));
    const Valor& p = m["planos"];
    EXPECT_FALSE(p[0]["exento"].como_bool());
    EXPECT_TRUE(p[1]["exento"].como_bool());
    EXPECT_EQ(p[1]["sc"], Valor(0.5));
    EXPECT_TRUE(p[2]["sc"].es_nulo());
    EXPECT_FALSE(p[2]["exento"].como_bool());
    EXPECT_EQ(p[2]["r"], Valor::mapa({{"foc", 1.2}, {"luz", 1.2}, {"mov", 0.4}, {"exi", 0.5}}));
    EXPECT_EQ(p[2]["f"], Valor(25.004));
    EXPECT_EQ(p[3]["mot"], Valor("desenfocado"));
    EXPECT_TRUE(p[4]["corto"].como_bool());
    EXPECT_TRUE(p[5]["exento"].como_bool());
    EXPECT_EQ(p[0]["fijado"], Valor("dentro"));  // merged rescue
    EXPECT_EQ(p[3]["fijado"], Valor("dentro"));  // exact within the tolerance
    EXPECT_EQ(p[0]["dc"], Valor(a1));
    // The stamp is Python's os.stat of the plan.
    struct stat st {};
    ASSERT_EQ(::stat((d / "edit_plan.json").c_str(), &st), 0);
    EXPECT_EQ(m["armado_de"], Valor::lista({static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec,
                                            static_cast<std::int64_t>(st.st_size)}));
    EXPECT_EQ(m["ajustes"]["mov"], Valor(0.6));
    // The speech of two files, its stacked angle and the pieces of its placed microphone on both files. Its
    // colour is what the cut plays: the recording its stored piece names no longer places it (no copy, no clip of
    // its own), so the camera plays there, whatever colour the search stored.
    ASSERT_EQ(m["discursos"].tamano(), 1u);
    const Valor& s = m["discursos"][0];
    EXPECT_EQ(s["estado"], Valor("sugerido"));
    EXPECT_EQ(s["mic"], Valor("gris"));
    EXPECT_EQ(s["angulos"][0]["metodo"], Valor("audio"));
    EXPECT_EQ(s["sin_audio_s"], Valor(1.5));
    EXPECT_EQ(m["microfonos"].tamano(), 6u);
    EXPECT_EQ(m["enlazados"], Valor::lista({Valor::mapa({{"a", 2}, {"modo", "a mano"}, {"ruta", (d / "snd/B1.wav").string()}})}));
    EXPECT_EQ(m["archivos"][3]["estado"], Valor("falta"));
    EXPECT_EQ(m["archivos"][3]["proxy"], Valor("proxies/G1.mp4"));
    EXPECT_TRUE(m["archivos"][1]["proxy"].es_nulo());
}

TEST(MesaDocumento, ArchivosLateralesMalos) {
    // Missing, truncated or not UTF-8: the file's default, and the table is still written.
    for (const char* contenido : {"", "{\"a\": ", "\xff\xfe{}"}) {
        const fs::path d = provisional("ArchivosLateralesMalos");
        for (const char* f : {"footage_analysis.json", "relojes.json", "provisorios.json", "cola_meta.json", "medios.json"})
            escribir(d / f, contenido);
        EXPECT_EQ(mesa::publicar(d), 1) << contenido;
        const Valor m = leer(d / "mesa.json");
        EXPECT_TRUE(m["archivos"].vacio());
        EXPECT_EQ(m["camaras"][0]["reloj"]["metodo"], Valor("propio"));
        EXPECT_EQ(m["camara_hora"], Valor(0));
    }
    // A damaged project record is the catalogued error.
    const fs::path d = provisional("ArchivosLateralesMalos");
    escribir(d / "proyecto.json", "{roto");
    try {
        mesa::generar(d);
        ADD_FAILURE() << "sin error";
    } catch (const vion::eventos::ErrorMotor& e) {
        EXPECT_STREQ(e.what(), "proyecto_danado");
    }
}

TEST(MesaDocumento, UnaSeccionQueFallaDejaLaTablaYSuRevision) {
    const fs::path d = provisional("UnaSeccionQueFallaDejaLaTablaYSuRevision");
    EXPECT_EQ(mesa::publicar(d), 1);
    const std::string antes = texto(d / "mesa.json");
    const int fd = ::open((d / "eventos.jsonl").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    vion::eventos::activar(fd);
    escribir(d / "footage_analysis.json", "[1, 2]");  // parses, with the wrong shape
    try {
        mesa::publicar(d);
        ADD_FAILURE() << "sin error";
    } catch (const vion::eventos::ErrorMotor& e) {
        EXPECT_EQ(e.codigo, "proyecto_danado");
        EXPECT_EQ(e.datos.obtener("archivo"), Valor("footage_analysis.json"));
    }
    vion::eventos::activar(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    EXPECT_EQ(texto(d / "mesa.json"), antes);
    EXPECT_EQ(fs::file_size(d / "eventos.jsonl"), 0u);
    fs::remove(d / "footage_analysis.json");
    EXPECT_EQ(mesa::publicar(d), 2);
}

TEST(MesaDocumento, IndiceDeLaTablaPublicada) {
    const fs::path d = con_plan("IndiceDeLaTablaPublicada");
    EXPECT_TRUE(mesa::indice(d).empty());
    mesa::publicar(d);
    const auto i = mesa::indice(d);
    ASSERT_EQ(i.size(), 7u);
    const std::string a1 = (d / "a/A1.MP4").string();
    EXPECT_EQ(i.at(clave(a1, 0, 10)).second, a1);
    EXPECT_EQ(i.at(clave(a1, 0, 10)).first["o"], Valor(1));
    for (const Valor& a : {Valor(99), Valor(), Valor(-1)}) {
        Valor m = leer(d / "mesa.json");
        m["planos"][3].poner("a", a);
        json(d / "mesa.json", m);
        EXPECT_TRUE(mesa::indice(d).empty());
    }
    escribir(d / "mesa.json", "{\"planos\": []}");
    EXPECT_TRUE(mesa::indice(d).empty());
}

TEST(MesaDocumento, RescatesVigentes) {
    const fs::path d = con_plan("RescatesVigentes");
    const std::string a1 = (d / "a/A1.MP4").string(), a2 = (d / "a/A2.MP4").string(), b1 = (d / "b/B1.MP4").string();
    auto r = [](const std::string& v, double s, double e, const char* estado) {
        return Valor::mapa({{"video_file", v}, {"start", s}, {"end", e}, {"estado", estado}, {"ts", 1}});
    };
    json(d / "rescates.json", Valor::lista({
                                  r(a2, 0.04, 4.96, "dentro"),      // a row within the tolerance
                                  r(a2, 0.0, 5.06, "dentro"),       // 0.06 s off, nothing under it
                                  r(a1, 0.0, 10.0, "fuera"),        // the row 0-10 taken out, then
                                  r(a1, 3.0, 4.0, "dentro"),        // merged into the flagged 0-10: the
                                                                    // removal sends only what is left of it
                                  r(a1, 10.0, 12.0, "dentro"),      // ends... starts where the merged shot ends
                                  r(a1, 41.0, 44.0, "dentro"),      // taken over by the later removal:
                                  r(a1, 41.0, 44.0, "fuera"),       // the user's removal 40-45
                                  r((d / "otro.MP4").string(), 0.0, 5.0, "dentro"),
                              }));
    const Valor v = mesa::rescates_vigentes(d);
    std::vector<std::pair<double, double>> tramos;
    for (const Valor& x : v.elementos()) tramos.emplace_back(x["start"].como_real(), x["end"].como_real());
    EXPECT_EQ(tramos, (std::vector<std::pair<double, double>>{{0.04, 4.96}, {3.0, 4.0}, {41.0, 44.0}}));
    EXPECT_EQ(v[2]["estado"], Valor("fuera"));
    EXPECT_FALSE(fs::exists(d / "mesa.json"));  // nothing published
    fs::remove(d / "rescates.json");
    EXPECT_TRUE(mesa::rescates_vigentes(d).vacio());
    (void)b1;
}

TEST(MesaSecciones, ListaDeRevisionSinAudio) {
    const fs::path d = vion::fixtures::carpeta_temporal("mesa.revisar");
    const Valor fa = Valor::mapa({{"/v/a.mp4", Valor::mapa({{"metadata", Valor::mapa({{"ilegible", true}, {"sin_escenas", true}})}})},
                                  {"/v/b.mp4", Valor::mapa({{"metadata", Valor::mapa({{"sin_escenas", 1}})}})},
                                  {"/v/c.mp4", Valor::mapa()}});
    const Valor camaras = Valor::lista({Valor::mapa({{"nombre", "A"}, {"reloj", Valor::mapa({{"metodo", "manual"}, {"revisar", true}})}}),
                                        Valor::mapa({{"nombre", "B"}, {"reloj", Valor::mapa({{"metodo", "audio"}, {"revisar", true}})}})});
    const Valor idx = Valor::mapa({{"/v/a.mp4", 0}, {"/v/b.mp4", 1}});
    EXPECT_EQ(mesa::_revisar(d, fa, Valor(), camaras, idx),
              Valor::lista({Valor::mapa({{"c", "video_ilegible"}, {"n", "a.mp4"}, {"a", 0}}),
                            Valor::mapa({{"c", "escenas_sin_detectar"}, {"n", "b.mp4"}, {"a", 1}}),
                            Valor::mapa({{"c", "hora_dudosa"}, {"n", "B"}, {"cam", 1}})}));
    // A cut more than ten times the target of its sections is a notice, with its length.
    for (const auto& [segundos, n] : std::vector<std::pair<double, std::string>>{{300.0, ""}, {301.0, "05:01"}}) {
        const Valor plan = Valor::mapa(
            {{"metadata", Valor::mapa({{"estimated_total_duration_seconds", segundos}})},
             {"sections", Valor::lista({Valor::mapa({{"section", "general"}, {"clip_count", 3}, {"target_duration", 30}})})},
             {"timeline", Valor::lista()}});
        const Valor r = mesa::_revisar(d, Valor::mapa(), plan, Valor::lista(), idx);
        EXPECT_EQ(r, n.empty() ? Valor::lista() : Valor::lista({Valor::mapa({{"c", "corte_largo"}, {"n", n}})})) << segundos;
    }
    // Without a plan a ready recording gives nothing; one not anchored is "mic_sin_ubicar".
    json(d / "soundbench.json",
         Valor::mapa({{"version", 5}, {"carpeta_audio", "/snd"},
                      {"archivos", Valor::mapa({{"/snd/a.wav", Valor::mapa({{"clase", "voz"}, {"anclaje", Valor::mapa({{"estado", "anclado"}})},
                                                                           {"sincronia", Valor::mapa({{"estado", "fino"}})}})},
                                                {"/snd/b.wav", Valor::mapa({{"clase", "voz"}})},
                                                {"/snd/c.wav", Valor::mapa({{"clase", "ruido"}, {"copia_fallo", "sin_espacio"}})},
                                                {"/snd/d.wav", Valor::mapa({{"clase", "voz"}, {"duplicado_de", "/snd/b.wav"}})},
                                                {"/snd/e.wav", Valor::mapa({{"clase", "voz"}, {"copia_fallo", "escritura"},
                                                                           {"sincronia", Valor::mapa({{"estado", "fino"}})}})}})}}));
    EXPECT_EQ(mesa::_revisar(d, Valor::mapa(), Valor(), Valor::lista(), idx),
              Valor::lista({Valor::mapa({{"c", "mic_sin_ubicar"}, {"n", "b.wav"}, {"detalle", ""}}),
                            Valor::mapa({{"c", "mic_sin_voz"}, {"n", "c.wav"}}),
                            Valor::mapa({{"c", "mic_copia_fallida"}, {"n", "e.wav"}, {"detalle", "escritura"}})}));
    // The summary: a device from the anchoring, else the folder; no audio folder gives none.
    const Valor snd = Valor::mapa({{"aparato", "snd"}, {"archivos", 4}, {"voz", 3}, {"finos", 0},
                                   {"corr", Valor()}, {"deriva_ppm", Valor()}});
    EXPECT_EQ(mesa::_mic(d), Valor::mapa({{"carpeta", "/snd"}, {"n", 5}, {"aparatos", Valor::lista({"snd"})},
                                          {"relojes", Valor::lista({snd})}}));
    json(d / "soundbench.json", Valor::mapa({{"version", 5}, {"archivos", Valor::mapa()}}));
    EXPECT_TRUE(mesa::_mic(d).es_nulo());
    json(d / "soundbench.json", Valor::mapa({{"carpeta_audio", "/snd"}}));
    EXPECT_EQ(mesa::_mic(d), Valor::mapa({{"carpeta", "/snd"}, {"n", 0}, {"aparatos", Valor::lista()},
                                          {"relojes", Valor::lista()}}));
    EXPECT_TRUE(mesa::_mic(vion::fixtures::carpeta_temporal("mesa.sin_audio")).es_nulo());

    // A part of a split recorder set aside for its length is too short, not without voice, on the review list
    // and in the analysis summary alike, and a file the decoder could not read is unreadable; a silent file of
    // any length still has no voice.
    json(d / "soundbench.json",
         Valor::mapa({{"version", 5},
                      {"archivos", Valor::mapa({{"/snd/p1.wav", Valor::mapa({{"clase", "vacio"}, {"duracion_s", 15.0},
                                                                            {"motivo", "dura 15s"}})},
                                                {"/snd/p2.wav", Valor::mapa({{"clase", "vacio"}, {"duracion_s", 12.5},
                                                                            {"motivo", "dura 12s"}})},
                                                {"/snd/mudo.wav", Valor::mapa({{"clase", "vacio"}, {"duracion_s", 90.0},
                                                                              {"motivo", "nivel de -70 dB"}})},
                                                {"/snd/ruido.wav", Valor::mapa({{"clase", "sin_voz"}, {"duracion_s", 12.0}})},
                                                // An empty file or text under a .WAV name: the decoder read nothing.
                                                {"/snd/roto.WAV", Valor::mapa({{"clase", "vacio"}, {"motivo", "ffmpeg no pudo leerlo"},
                                                                              {"necesita_transcripcion", false}})}})}}));
    EXPECT_EQ(mesa::_revisar(d, Valor::mapa(), Valor(), Valor::lista(), idx),
              Valor::lista({Valor::mapa({{"c", "mic_sin_voz"}, {"n", "mudo.wav"}}),
                            Valor::mapa({{"c", "mic_corto"}, {"n", "p1.wav"}}),
                            Valor::mapa({{"c", "mic_corto"}, {"n", "p2.wav"}}),
                            Valor::mapa({{"c", "video_ilegible"}, {"n", "roto.WAV"}}),
                            Valor::mapa({{"c", "mic_sin_voz"}, {"n", "ruido.wav"}})}));
    const Valor resumen = vion::soundbench::resumen(d);
    EXPECT_EQ(resumen["sin_voz"], Valor(2));
    EXPECT_EQ(resumen["revisar"], Valor::lista({Valor::mapa({{"nombre", "p1.wav"}, {"c", "mic_corto"}, {"motivo", "dura 15s"}}),
                                                Valor::mapa({{"nombre", "p2.wav"}, {"c", "mic_corto"}, {"motivo", "dura 12s"}}),
                                                Valor::mapa({{"nombre", "roto.WAV"}, {"c", "video_ilegible"},
                                                             {"motivo", "ffmpeg no pudo leerlo"}})}));
}

// A recorder measured clip by clip while a speech marked by hand took in the silent b-roll camera: once the speech
// is unmarked, the b-roll is no voice clip, and its failed measurement is no speech shot left with the camera's
// sound, on the review list, in the status's microphones and in the trust report alike; marked, it is.
TEST(MesaSecciones, ClipMedidoQueYaNoEsDeVoz) {
    const fs::path d = vion::fixtures::carpeta_temporal("mesa.voz_desmarcada");
    const Valor ficha = Valor::mapa(
        {{"clase", "voz"},
         {"anclaje", Valor::mapa({{"estado", "anclado"}, {"epoch", 1000.0}})},
         {"sincronia", Valor::mapa({{"estado", "fino"},
                                    {"epoch", 1000.0},
                                    {"por_clip", Valor::mapa({{"/v/cerca.mp4", Valor::mapa({{"ok", true}, {"pos_s", 0.0}})},
                                                              {"/v/lejos.mp4", Valor::mapa({{"ok", true}, {"pos_s", 11.2}})},
                                                              {"/v/broll.mp4", Valor::mapa({{"ok", false}, {"motivo", "sin voz en común"}})}})}})}});
    json(d / "soundbench.json", Valor::mapa({{"version", 5}, {"archivos", Valor::mapa({{"/r/ZOOM0001.WAV", ficha}})}}));
    json(d / "footage_analysis.json", Valor::mapa());
    json(d / "transcripts.json", Valor::mapa());
    json(d / "speech_candidates.json",
         Valor::mapa({{"candidates", Valor::lista({Valor::mapa({{"video_file", "/v/cerca.mp4"}}),
                                                   Valor::mapa({{"video_file", "/v/lejos.mp4"}})})}}));
    const Valor idx = Valor::mapa({{"/v/cerca.mp4", 0}, {"/v/lejos.mp4", 1}, {"/v/broll.mp4", 2}});
    const auto codigos = [&] {
        std::vector<std::string> r;
        const Valor lista = mesa::_revisar(d, Valor::mapa(), Valor(), Valor::lista(), idx);
        for (const Valor& x : lista.elementos()) r.push_back(x["c"].como_texto());
        return r;
    };
    const Valor p = Valor::mapa({{"nombre", "Brindis"}});
    const auto informe = [&] {
        return vion::herramientas::json_texto(
            vion::confianza::microfonos(d, p, Valor::mapa({{"timeline", Valor::lista()}}), Valor::mapa()).first);
    };

    EXPECT_EQ(codigos(), std::vector<std::string>{});
    EXPECT_TRUE(vion::soundbench::resumen(d)["revisar"].vacio());
    EXPECT_NE(informe().find("sincronizado en 2 de 2 planos medidos"), std::string::npos) << informe();
    EXPECT_EQ(informe().find("broll"), std::string::npos) << informe();

    // Marked by hand, the b-roll is a voice clip: its failure is said everywhere.
    json(d / "speech_overrides.json", Valor::mapa({{"files", Valor::mapa({{"/v/broll.mp4", true}})}}));
    EXPECT_EQ(codigos(), std::vector<std::string>{"mic_plano_sin_medir"});
    EXPECT_EQ(vion::soundbench::resumen(d)["revisar"].tamano(), 1u);
    EXPECT_NE(informe().find("sincronizado en 2 de 3 planos medidos"), std::string::npos) << informe();
}

// The review list says of each placed recording what the cut does with it. The speech shot of A plays the
// lavalier and lays the room recorder's first file muted beside it; the room's second file lies inside the speech
// but was not placed on its clip; a fourth recording is placed on a shot that is no speech. Only the fourth played at
// moments the cut holds no speech of; the second file keeps no shot on the camera's sound while the lavalier covers
// the speech, and is said to have left it the camera's sound once the lavalier covers only its first 20 s.
TEST(MesaSecciones, LoQueElCorteTocaDeCadaGrabacion) {
    const fs::path d = vion::fixtures::carpeta_temporal("mesa.lo_que_toca");
    const auto ficha = [](const char* copia, double epoch, const Valor& por_clip) {
        return Valor::mapa({{"clase", "voz"}, {"duracion_s", 80.0}, {"audio_corregido", copia},
                            {"anclaje", Valor::mapa({{"estado", "anclado"}, {"epoch", epoch}})},
                            {"sincronia", Valor::mapa({{"estado", "fino"}, {"epoch", epoch}, {"por_clip", por_clip}})}});
    };
    const auto ok = [](const char* clip, double pos) { return Valor::mapa({{clip, Valor::mapa({{"ok", true}, {"pos_s", pos}})}}); };
    json(d / "soundbench.json",
         Valor::mapa({{"version", 5},
                      {"archivos", Valor::mapa({
                           {"/r/ZOOM/ZOOM0001.WAV", ficha("/c/zoom.wav", 1000.0, ok("/v/A.mp4", 3.0))},
                           {"/r/TASCAM/TASCAM_0001.WAV", ficha("/c/t1.wav", 1000.0, ok("/v/A.mp4", 3.0))},
                           {"/r/TASCAM/TASCAM_0002.WAV",
                            ficha("/c/t2.wav", 1030.0, Valor::mapa({{"/v/A.mp4", Valor::mapa({{"ok", false}, {"motivo", "sin voz en común"}})}}))},
                           {"/r/OTRO/OTRO0001.WAV", ficha("/c/otro.wav", 2000.0, ok("/v/B.mp4", 10.0))}})}}));
    json(d / "footage_analysis.json", Valor::mapa());
    json(d / "transcripts.json", Valor::mapa());
    json(d / "speech_candidates.json", Valor::mapa({{"candidates", Valor::lista({Valor::mapa({{"video_file", "/v/A.mp4"}})})}}));
    const Valor idx = Valor::mapa({{"/v/A.mp4", 0}, {"/v/B.mp4", 1}});
    const auto pieza = [](const char* archivo, double hasta) {
        return Valor::mapa({{"archivo", archivo}, {"inicio_en_archivo", 3.0}, {"desde", 0.0}, {"duracion", hasta}});
    };
    for (const double lav : {50.0, 20.0}) {
        SCOPED_TRACE(lav);
        Valor sb = pieza("/c/zoom.wav", lav);
        sb.poner("otras", Valor::lista({pieza("/c/t1.wav", 50.0)}));
        const Valor plan = Valor::mapa(
            {{"timeline", Valor::lista({Valor::mapa({{"video_file", "/v/A.mp4"}, {"is_speech", true}, {"start", 0.0}, {"end", 50.0},
                                                     {"duration", 50.0}, {"absolute_start", 1003.0}, {"soundbench", sb}}),
                                        Valor::mapa({{"video_file", "/v/B.mp4"}, {"start", 0.0}, {"end", 8.0},
                                                     {"duration", 8.0}, {"absolute_start", 2010.0}})})}});
        json(d / "edit_plan.json", plan);
        std::vector<std::string> dichos;
        const Valor revisar = mesa::_revisar(d, Valor::mapa(), plan, Valor::lista(), idx);
        for (const Valor& x : revisar.elementos()) dichos.push_back(x["c"].como_texto() + " " + x["n"].como_texto());
        std::vector<std::string> esperados = {"mic_sin_usar OTRO0001.WAV"};
        if (lav < 50.0) esperados.push_back("mic_plano_sin_medir TASCAM_0002.WAV");
        EXPECT_EQ(dichos, esperados);

        // The status names what sounds, what lies muted and how many recorders the cut lays.
        const Valor en = mesa::microfonos_en_el_corte(d);
        ASSERT_TRUE(en.es_mapa()) << vion::plataforma::leer_texto(d / "edit_plan.json");
        EXPECT_EQ(en["en_corte"], Valor::lista({"ZOOM0001.WAV"}));
        // How long it plays: only the one that sounds.
        ASSERT_EQ(en["segundos"].tamano(), 1u) << vion::herramientas::json_texto(en);
        EXPECT_GT(en["segundos"]["ZOOM0001.WAV"].como_real(), 0.0);
        EXPECT_EQ(en["mudos"], Valor::lista({"TASCAM_0001.WAV"}));
        EXPECT_EQ(en["aparatos"], Valor(2));
        EXPECT_EQ(en["con_camara"], lav < 50.0 ? Valor::lista({"A.mp4", "B.mp4"}) : Valor::lista({"B.mp4"}));
    }
}

// Two lavaliers whose recorders write the same file names, each in the folder the user named: the summary, the
// status's seconds (keyed so that neither is lost), the review list and the trust report name each by its folder.
TEST(MesaSecciones, DosGrabadorasConLosMismosNombres) {
    const fs::path d = vion::fixtures::carpeta_temporal("mesa.mismos_nombres");
    const auto ficha = [](const char* copia, const char* clip) {
        return Valor::mapa({{"clase", "voz"}, {"duracion_s", 80.0}, {"audio_corregido", copia},
                            {"anclaje", Valor::mapa({{"estado", "anclado"}, {"epoch", 1000.0}})},
                            {"sincronia", Valor::mapa({{"estado", "fino"}, {"epoch", 1000.0},
                                                       {"por_clip", Valor::mapa({{clip, Valor::mapa({{"ok", true}, {"pos_s", 3.0}})}})}})}});
    };
    const std::string padrino = "/r/Lav 1 (best man)/TASCAM_0001.WAV", dama = "/r/Lav 2 (maid of honour)/TASCAM_0001.WAV";
    json(d / "soundbench.json", Valor::mapa({{"version", 5},
                                             {"archivos", Valor::mapa({{padrino, ficha("/c/lav1.wav", "/v/A.mp4")},
                                                                       {dama, ficha("/c/lav2.wav", "/v/B.mp4")}})}}));
    json(d / "footage_analysis.json", Valor::mapa());
    json(d / "transcripts.json", Valor::mapa());
    json(d / "speech_candidates.json",
         Valor::mapa({{"candidates", Valor::lista({Valor::mapa({{"video_file", "/v/A.mp4"}}), Valor::mapa({{"video_file", "/v/B.mp4"}})})}}));
    const auto plano = [](const char* video, const char* archivo, double dur) {
        return Valor::mapa({{"video_file", video}, {"is_speech", true}, {"start", 0.0}, {"end", dur}, {"duration", dur},
                            {"absolute_start", 1003.0},
                            {"soundbench", Valor::mapa({{"archivo", archivo}, {"inicio_en_archivo", 3.0}, {"desde", 0.0},
                                                        {"duracion", dur}})}});
    };
    json(d / "edit_plan.json", Valor::mapa({{"timeline", Valor::lista({plano("/v/A.mp4", "/c/lav1.wav", 77.5),
                                                                        plano("/v/B.mp4", "/c/lav2.wav", 8.0)})}}));
    const std::string n1 = "TASCAM_0001.WAV [Lav 1 (best man)]", n2 = "TASCAM_0001.WAV [Lav 2 (maid of honour)]";

    EXPECT_EQ(vion::soundbench::resumen(d)["sincronizados"], Valor::lista({n1, n2}));
    const Valor en = mesa::microfonos_en_el_corte(d);
    ASSERT_TRUE(en.es_mapa());
    EXPECT_EQ(en["en_corte"], Valor::lista({n1, n2}));
    EXPECT_NEAR(en["segundos"][n1].como_real(), 77.5, 0.5) << vion::herramientas::json_texto(en);
    EXPECT_NEAR(en["segundos"][n2].como_real(), 8.0, 0.5);
    EXPECT_EQ(en["aparatos"], Valor(2));

    const Valor p = Valor::mapa({{"nombre", "x"}, {"camaras", Valor::lista()}});
    const std::string informe = vion::herramientas::json_texto(
        vion::confianza::microfonos(d, p, vion::herramientas::leer_json_o(d / "edit_plan.json"), Valor::mapa()).first,
        [] {
            vion::herramientas::OpcionesJson op;
            op.ensure_ascii = false;
            return op;
        }());
    for (const auto& n : {n1, n2}) EXPECT_NE(informe.find(n), std::string::npos) << n << "\n" << informe;
}

// Each recorder's clock against the cameras': its files' dates less their lengths are its own starts, the frame
// sync puts them on the cameras' clock; dates a copy bunched together say nothing of its clock.
TEST(MesaSecciones, RelojDeCadaGrabadora) {
    const fs::path d = vion::fixtures::carpeta_temporal("mesa.grabadoras");
    auto grabacion = [&](const std::string& rel, double fin) {
        const fs::path p = d / rel;
        escribir(p, "RIFF");
        const timespec t[2] = {{static_cast<time_t>(fin), 0}, {static_cast<time_t>(fin), 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, 0), 0);
        return p.string();
    };
    auto fino = [](double epoch, const Valor& extra) {
        Valor s = Valor::mapa({{"estado", "fino"}, {"epoch", epoch}});
        s.actualizar(extra);
        return s;
    };
    // H5: two takes 1000 s apart on its clock, which ran an hour and half a second behind the cameras'.
    const std::string a = grabacion("H5/A.WAV", 1000060.0), b = grabacion("H5/B.WAV", 1001060.0);
    const std::string c = grabacion("H5/C.WAV", 1002030.0), c2 = grabacion("H5/C_BK.WAV", 1002030.0);
    // Zoom: copied in one go (dates a second apart), one take synchronised, one without voice.
    const std::string z1 = grabacion("Zoom/Z1.WAV", 500.0), z2 = grabacion("Zoom/Z2.WAV", 501.0);
    // Lav: its voice never found its place.
    const std::string l = grabacion("Lav/L.WAV", 9000.0);
    Valor detalle = Valor::mapa({{"A1", Valor::mapa({{"estado", "fino"}, {"deriva_ppm", 20.0}})},
                                 {"B1", Valor::mapa({{"estado", "fino"}, {"deriva_ppm", 30.0}})},
                                 {"C1", Valor::mapa({{"estado", "aproximado"}, {"deriva_ppm", 99.0}})}});
    json(d / "soundbench.json",
         Valor::mapa({{"version", 5}, {"carpeta_audio", (d).string()},
                      {"archivos",
                       Valor::mapa({{a, Valor::mapa({{"clase", "voz"}, {"duracion_s", 60.0},
                                                     {"sincronia", fino(1003600.5, Valor::mapa({{"deriva_ppm", 12.0}}))}})},
                                    {b, Valor::mapa({{"clase", "voz"}, {"duracion_s", 60.0},
                                                     {"sincronia", fino(1004600.5, Valor::mapa({{"detalle", detalle}}))}})},
                                    {c, Valor::mapa({{"clase", "voz"}, {"duracion_s", 30.0},
                                                     {"sincronia", Valor::mapa({{"estado", "aproximado"}, {"epoch", 7.0}})}})},
                                    {c2, Valor::mapa({{"clase", "voz"}, {"duracion_s", 30.0}, {"duplicado_de", c},
                                                      {"sincronia", fino(1.0, Valor::mapa({{"deriva_ppm", 500.0}}))}})},
                                    {z1, Valor::mapa({{"clase", "voz"}, {"duracion_s", 100.0},
                                                      {"sincronia", fino(100.0, Valor::mapa({{"deriva_heredada_ppm", -1.6}}))}})},
                                    {z2, Valor::mapa({{"clase", "ruido"}, {"duracion_s", 100.0}})},
                                    {l, Valor::mapa({{"clase", "voz"}, {"duracion_s", 10.0},
                                                     {"anclaje", Valor::mapa({{"estado", "sin_anclar"}, {"aparato", "Lav"}})},
                                                     {"sincronia", Valor::mapa({{"estado", "sin_anclar"}, {"epoch", Valor()}})}})}})}}));
    auto reloj = [](const char* aparato, int n, int voz, int finos, const Valor& corr, const Valor& deriva) {
        return Valor::mapa({{"aparato", aparato}, {"archivos", n}, {"voz", voz}, {"finos", finos}, {"corr", corr}, {"deriva_ppm", deriva}});
    };
    EXPECT_EQ(mesa::_mic(d)["relojes"],
              Valor::lista({reloj("H5", 3, 3, 2, 3600.5, 16.0), reloj("Lav", 1, 1, 0, Valor(), Valor()),
                            reloj("Zoom", 2, 1, 1, Valor(), -1.6)}));
}

TEST(MesaSecciones, FilasManualesYEnlaces) {
    const fs::path d = vion::fixtures::carpeta_temporal("mesa.manuales");
    const std::string a = (d / "a.mp4").string(), b = (d / "b.mp4").string();
    escribir(a, "x");
    const Valor idx = Valor::mapa({{a, 0}, {b, 1}});
    const Valor fa = Valor::mapa({{a, Valor::mapa({{"metadata", Valor::mapa({{"duration_seconds", 10.0}})}, {"recording_start_time", Valor()}})},
                                  {b, Valor::mapa({{"metadata", Valor::mapa({{"duration_seconds", 5.5}})}})}});
    const Valor plan = Valor::mapa({{"timeline", Valor::lista({tramo(a, 0, 10, Valor::mapa({{"soundbench", Valor::mapa({{"archivo", "/m.wav"}})}}))})}});
    const Valor regs = Valor::lista({Valor::mapa({{"id", "m1"},
                                                  {"piezas", Valor::lista({Valor::mapa({{"video_file", a}}),
                                                                           Valor::mapa({{"video_file", b}, {"por", "continua"}, {"regla", "voz"}, {"hueco_s", 1.5}, {"antes", true}}),
                                                                           Valor::mapa({{"video_file", "/fuera/c.mp4"}, {"antes", false}})})}})});
    const Valor trans = Valor::mapa({{a, Valor::mapa({{"segments", Valor::lista({Valor::mapa({{"text", " Thank you all"}}),
                                                                                 Valor::mapa({{"text", " for coming. "}})})}})},
                                     {b, Valor::mapa({{"segments", Valor::lista({Valor::mapa({{"text", "Cheers!"}})})}})}});
    const Valor filas = mesa::_filas_manuales(regs, idx, plan, fa, {}, Valor::mapa(), trans);
    ASSERT_EQ(filas.tamano(), 1u);
    const Valor& f = filas[0];
    EXPECT_EQ(f.claves(), (std::vector<std::string>{"id", "manual", "estado", "strong", "archivos", "vfs", "piezas", "mics", "mic",
                                                    "inicio", "dur", "miniatura", "cita", "evidencia", "potente", "angulos",
                                                    "sin_audio_s"}));
    EXPECT_EQ(f["archivos"], Valor::lista({0, 1}));
    EXPECT_EQ(f["piezas"].tamano(), 3u);
    EXPECT_EQ(f["piezas"][0], Valor::mapa({{"a", 0}, {"v", a}, {"n", "a.mp4"}, {"por", "usuario"}, {"regla", Valor()},
                                           {"hueco_s", Valor()}, {"falta", false}, {"mic", true}}));
    EXPECT_EQ(f["piezas"][1]["antes"], Valor(true));
    EXPECT_TRUE(f["piezas"][1]["falta"].como_bool());  // in the table, gone from disk
    EXPECT_FALSE(f["piezas"][2].contiene("antes"));
    EXPECT_TRUE(f["piezas"][2]["a"].es_nulo());
    EXPECT_EQ(f["mics"], Valor::mapa({{a, "verde"}, {b, "gris"}}));
    EXPECT_EQ(f["mic"], Valor("gris"));
    EXPECT_EQ(f["inicio"], Valor(0));
    EXPECT_DOUBLE_EQ(f["dur"].como_real(), 15.5);
    // Its quote is what its files say, in order; a long one is cut at a word with "…".
    EXPECT_EQ(f["cita"], Valor("Thank you all for coming. Cheers!"));
    std::string largo;
    for (int i = 0; i < 80; ++i) largo += " palabra";
    const std::string cita = mesa::_cita_manual({a}, Valor::mapa({{a, Valor::mapa({{"segments", Valor::lista({Valor::mapa({{"text", largo}})})}})}}));
    EXPECT_LE(cita.size(), mesa::CITA_MANUAL + std::string("…").size());
    EXPECT_EQ(cita.substr(cita.size() - std::string(" palabra…").size()), " palabra…");
    EXPECT_EQ(mesa::_cita_manual({a}, Valor()), "");

    // A link to a placed clip of the cut turns its speech rows "verde"; a link outside the table is no row.
    json(d / "audios_enlazados.json",
         Valor::mapa({{"version", 1}, {"enlaces", Valor::lista({Valor::mapa({{"clip", a}, {"audio", "/l.wav"}, {"pos_s", 0}}),
                                                               Valor::mapa({{"clip", "/fuera/c.mp4"}, {"audio", "/l2.wav"}, {"pos_s", 0}})})}}));
    Valor discursos = Valor::lista({Valor::mapa({{"vfs", Valor::lista({a})}, {"mic", "ambar"}}), filas[0].profunda()});
    discursos[1]["mics"].poner(b, "verde");
    auto [enlazados, extra, suyos] = mesa::_enlazados(d, idx, discursos, plan, fa);
    EXPECT_EQ(enlazados, Valor::lista({Valor::mapa({{"a", 0}, {"modo", "auto"}, {"ruta", "/l.wav"}})}));
    EXPECT_TRUE(extra.vacio());
    EXPECT_EQ(suyos, std::set<std::string>{a});
    EXPECT_EQ(discursos[0]["mics"], Valor::mapa({{a, "verde"}}));
    EXPECT_EQ(discursos[0]["mic"], Valor("verde"));
    EXPECT_EQ(discursos[1]["mic"], Valor("verde"));
}

// A clip linked by hand that the cut uses a piece of: the viewer hears the recording over the whole clip (after the
// cut's own piece, which a position looks up first), and an angle stacked over that piece still hears it at the
// piece's instant, not at the whole clip's.
TEST(MesaSecciones, EnlaceDeUnClipDelCorte) {
    const fs::path d = vion::fixtures::carpeta_temporal("mesa.enlace_en_corte");
    const std::string a = (d / "a.mp4").string(), b = (d / "b.mp4").string(), m = (d / "m.wav").string();
    const Valor idx = Valor::mapa({{a, 0}, {b, 1}});
    const Valor fa = Valor::mapa({{a, Valor::mapa({{"metadata", Valor::mapa({{"duration_seconds", 10.0}})}, {"recording_start_time", 1000.0}})},
                                  {b, Valor::mapa({{"metadata", Valor::mapa({{"duration_seconds", 8.0}})}, {"recording_start_time", 1003.0}})}});
    json(d / "audios_enlazados.json",
         Valor::mapa({{"version", 1}, {"enlaces", Valor::lista({Valor::mapa({{"clip", a}, {"audio", m}, {"pos_s", 2.0}, {"dur_s", 20.0}})})}}));
    const Valor pieza = Valor::mapa({{"archivo", m}, {"inicio_en_archivo", 6.0}, {"duracion", 2.0}, {"desde", 0.0}});
    const Valor plan = Valor::mapa(
        {{"timeline", Valor::lista({tramo(a, 4, 6, Valor::mapa({{"absolute_start", 1004.0}, {"is_speech", true}, {"soundbench", pieza}})),
                                    tramo(b, 1, 3, Valor::mapa({{"track", 1}, {"stack_ref", a}, {"timeline_start_delta_s", 0.0}}))})}});
    Valor discursos = Valor::lista();
    auto [enlazados, extra, suyos] = mesa::_enlazados(d, idx, discursos, plan, fa);
    ASSERT_EQ(extra.tamano(), 1u);
    EXPECT_EQ(suyos, std::set<std::string>{a});
    const Valor filas = mesa::_microfonos(plan, idx, discursos, extra, suyos);
    auto fila = [&](int k, double i, double f, double o) {
        return Valor::mapa({{"a", k}, {"i", i}, {"f", f}, {"ruta", m}, {"o", o}});
    };
    EXPECT_EQ(filas, Valor::lista({fila(0, 4.0, 6.0, 2.0), fila(1, 1.0, 3.0, 5.0), fila(0, 0.0, 10.0, 2.0)}))
        << vion::herramientas::json_texto(filas);
}

TEST(MesaSecciones, FilasDelPlan) {
    const std::string A = "/v/a.mp4", B = "/v/b.mp4";
    const Valor idx = Valor::mapa({{A, 0}});
    auto d = [&](double s, double e, Valor extra) { return tramo(A, s, e, extra); };
    const Valor plan = Valor::mapa(
        {{"timeline", Valor::lista({tramo(A, 0, 4, Valor::mapa({{"score", 0.7}, {"discurso_usuario", "m1"}})),
                                    tramo(B, 0, 4, Valor::mapa({{"puntaje", 1.0}})),
                                    tramo(A, 10, 14, Valor::mapa({{"puntaje", Valor()}, {"r", Valor::mapa({{"nit", 1.2}, {"foc", 0.3}, {"mov", 0.8}})}}))})},
         {"discard_log", Valor::lista({d(20, 22, Valor::mapa({{"reason", "ventana_mala"}, {"detail", "movimiento brusco"}, {"quality", "blurry"}})),
                                       d(30, 32, Valor::mapa({{"reason", "limite_por_clip"}, {"quality", "good"}})),
                                       d(40, 42, Valor::mapa({{"reason", "limite_por_clip"}})),
                                       d(50, 52, Valor::mapa({{"reason", "calidad"}, {"quality", "blurry"}})),
                                       d(60, 61.5, Valor::mapa({{"reason", "calidad"}, {"quality", "too_short"}})),
                                       d(70, 72, Valor::mapa({{"reason", "calidad"}, {"quality", "too_short"}})),
                                       d(80, 82, Valor::mapa({{"reason", "calidad"}, {"quality", "too_short"}, {"corto", 1}})),
                                       d(90, 92, Valor::mapa({{"reason", "quitado_usuario"}, {"puntaje", 0.4}})),
                                       tramo(B, 0, 2, Valor::mapa({{"reason", "calidad"}}))})}});
    const Valor f = mesa::_planos_del_plan(plan, {}, idx, 2.0);
    ASSERT_EQ(f.tamano(), 10u);
    EXPECT_EQ(f[0]["sc"], Valor(0.7));
    EXPECT_TRUE(f[0]["exento"].como_bool());
    EXPECT_EQ(f[0]["dm"], Valor("m1"));
    EXPECT_EQ(f[0].claves().back(), "dm");
    EXPECT_FALSE(f[1].contiene("dm"));
    EXPECT_TRUE(f[1]["sc"].es_nulo());
    EXPECT_FALSE(f[1]["exento"].como_bool());
    EXPECT_EQ(f[1]["r"], Valor::mapa({{"foc", 0.3}, {"luz", 1.2}, {"mov", 0.8}}));
    std::vector<Valor> mot, corto;
    for (std::size_t i = 2; i < 10; ++i) {
        mot.push_back(f[i]["mot"]);
        corto.push_back(f[i]["corto"]);
    }
    EXPECT_EQ(mot, (std::vector<Valor>{"movimiento brusco", "limite_por_clip", "limite_por_clip", "blurry", "too_short",
                                       "too_short", "too_short", "quitado_usuario"}));
    EXPECT_EQ(corto, (std::vector<Valor>{false, false, false, false, true, false, true, false}));
    EXPECT_FALSE(f[9]["exento"].como_bool());  // removed by the user, but scored
    EXPECT_EQ(f[2]["frase_en"].es_texto(), true);
    EXPECT_TRUE(mesa::_planos_del_plan(Valor::mapa(), {}, idx, 2.0).vacio());
}

// The stills the cut plays count in its length though the table has no row for them: Selects of 3:14.7 with a 4 s
// photo read 3:10.7. A still by its flag or by its footage entry; one stacked over a shot adds nothing.
TEST(MesaGenerar, FotosDelCorte) {
    const std::string F = "/fotos/a.jpg", G = "/fotos/b.jpg", V = "/cam/a.mp4";
    const Valor fa = Valor::mapa({{G, Valor::mapa({{"type", "photo"}})}, {V, Valor::mapa({{"type", "video"}})}});
    const Valor plan = Valor::mapa(
        {{"timeline", Valor::lista({tramo(V, 0, 190.7), tramo(F, 0, 4, Valor::mapa({{"is_photo", true}})), tramo(G, 0, 2.5),
                                    tramo(G, 0, 3, Valor::mapa({{"stack_ref", V}, {"track", 1}})),
                                    tramo(F, 0, 4, Valor::mapa({{"is_photo", true}, {"track", 2}}))})}});
    EXPECT_EQ(mesa::_fotos_en_corte(plan, fa), Valor(6.5));
    EXPECT_EQ(mesa::_fotos_en_corte(Valor(), fa), Valor(0.0));
    // Each still is one chosen fragment, stacked or not, as the summary counts every clip the cut lays.
    EXPECT_EQ(mesa::_fotos_contadas(plan, fa), 4);
    EXPECT_EQ(mesa::_fotos_contadas(Valor(), fa), 0);
}

// The angles the plan stacks above a speech: each row names the piece it stands over (the last base-track piece of
// its reference file, as the sequence places it) and where it starts in the block; the main piece says where it
// starts; an angle whose reference is nowhere on the base track, or other rows, say nothing. A stacked angle keeps its
// track.
TEST(MesaSecciones, FilasApiladas) {
    const std::string A = "/v/a.mp4", B = "/v/b.mp4", C = "/v/c.mp4";
    const Valor idx = Valor::mapa({{A, 0}, {B, 1}, {C, 2}});
    const Valor plan = Valor::mapa(
        {{"timeline", Valor::lista({tramo(A, 0, 4, Valor::mapa()),
                                    tramo(A, 10, 40, Valor::mapa({{"track", 0}, {"block_lead_s", 1.5}, {"is_speech", true}})),
                                    tramo(B, 2, 35, Valor::mapa({{"track", 1}, {"stack_ref", A}, {"timeline_start_delta_s", 0.0}})),
                                    tramo(C, 0, 9, Valor::mapa({{"track", 2}, {"stack_ref", "/v/otra.mp4"}, {"timeline_start_delta_s", 3.0}}))})}});
    const Valor f = mesa::_planos_del_plan(plan, {}, idx, 2.0);
    ASSERT_EQ(f.tamano(), 4u);
    EXPECT_FALSE(f[0].contiene("en_bloque"));
    EXPECT_EQ(f[1]["en_bloque"], Valor(1.5));
    EXPECT_FALSE(f[1].contiene("sobre"));
    EXPECT_EQ(f[2]["sobre"], Valor(vion::hoja::clave(A, 10, 40)));
    EXPECT_EQ(f[2]["sobre"], f[1]["id"]);
    EXPECT_EQ(f[2]["en_bloque"], Valor(0.0));
    // Its track, so that the workbench shows on top the angle the sequence plays there.
    EXPECT_EQ(f[2]["pista"], Valor(1));
    EXPECT_FALSE(f[1].contiene("pista"));
    EXPECT_FALSE(f[3].contiene("sobre"));
}
