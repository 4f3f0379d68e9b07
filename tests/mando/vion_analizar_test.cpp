// The analysis command: its skipped stages and the analyzer's command line from the project record, and one
// whole run on a small project (then a second run over the unchanged footage).
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <opencv2/videoio.hpp>

#include "analysis/pasada.h"
#include "core/config.h"
#include "core/plataforma.h"
#include "core/proyecto.h"
#include "mando/mando/analizar_interno.h"
#include "review/mesa.h"
#include "fixtures/fixtures.h"
#include "vion_motor.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;

TEST(VionAnalizar, EtapasSalteadasYLineaDelAnalizador) {
    const Valor camaras = Valor::lista({Valor::mapa({{"carpeta", "/m/A"}}), Valor::mapa({{"carpeta", "/m/B"}})});
    struct Caso {
        Valor p;
        std::vector<std::string> sin;
        std::vector<std::string> argv;
    };
    const std::vector<Caso> casos = {
        {Valor::mapa({{"camaras", camaras}}), {"microfonos"}, {"rushscan", "/m/A", "/m/B", "--output", "/p"}},
        {Valor::mapa({{"camaras", camaras}, {"transcribir", false}, {"discursos", false}, {"audio", "/m/mic"},
                      {"idioma", "español"}}),
         {"transcripcion", "discursos"},
         {"rushscan", "/m/A", "/m/B", "--output", "/p", "--no-transcribe", "--idiomas", "español"}},
        {Valor::mapa({{"camaras", camaras}, {"discursos", false}, {"audio", ""}, {"dias", Valor::lista({1})}}),
         {"discursos", "microfonos"},
         {"rushscan", "--manifest", "/p/dias.json", "--output", "/p"}},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(vion::mando::_etapas_salteadas(c.p), c.sin);
        EXPECT_EQ(vion::mando::_argv_analizar("/p", c.p), c.argv);
    }
}

// The whole list of left-out stages adds the people switch and the focus choice to the project's own.
TEST(VionAnalizar, EtapasQueLaCorridaDejaFuera) {
    struct Caso {
        const char* personas;  // VION_PERSONAS_ANALISIS, null: unset
        Valor p;
        std::vector<std::string> sin;
    };
    const std::vector<Caso> casos = {
        {nullptr, Valor::mapa({{"audio", "/m/mic"}}), {"foco"}},
        {"1", Valor::mapa({{"foco_personas", true}}), {"microfonos"}},
        {"0", Valor::mapa({{"discursos", false}, {"audio", "/m/mic"}}), {"discursos", "personas", "foco"}},
        {"no", Valor::mapa({{"transcribir", false}, {"foco_personas", true}}),
         {"transcripcion", "discursos", "microfonos", "personas"}},
    };
    for (const auto& c : casos) {
        const vion::fixtures::Entorno personas("VION_PERSONAS_ANALISIS", c.personas);
        EXPECT_EQ(vion::mando::_sin_analizar(c.p), c.sin) << (c.personas ? c.personas : "sin definir");
    }
}

// A notice's detail is cut at 300 characters, never inside one.
TEST(VionAnalizar, DetalleDeMicrofonosCortadoEnCaracteres) {
    const std::string largo(400, 'x');
    std::string enes;
    for (int i = 0; i < 400; ++i) enes += "ñ";
    const std::string corto = vion::mando::_detalle_microfonos("runtime_error", "sin carpeta");
    EXPECT_EQ(corto, "runtime_error: sin carpeta");
    EXPECT_EQ(vion::mando::_detalle_microfonos("runtime_error", largo), ("runtime_error: " + largo).substr(0, 300));
    const std::string cortado = vion::mando::_detalle_microfonos("Error", enes);
    EXPECT_EQ(cortado.size(), 7u + 293u * 2u);
    EXPECT_EQ(Valor(cortado).tamano(), 300u);
    EXPECT_EQ(vion::mando::_detalle_microfonos("", std::string(298, 'a')).size(), 300u);
}

namespace {

using vion::prueba::eventos_de;

std::string ultimo_log(const fs::path& p) {
    fs::path mejor;
    for (const auto& e : fs::directory_iterator(p / "registros"))
        if (e.path().extension() == ".log" && e.path().filename().string().find("analizar") != std::string::npos &&
            (mejor.empty() || e.path().filename() > mejor.filename()))
            mejor = e.path();
    return mejor.empty() ? "" : vion::plataforma::leer_texto(mejor);
}

}  // namespace

TEST(VionAnalizar, CorridaCompletaYSegunda) {
    const fs::path d = vion::fixtures::carpeta_temporal("vion_analizar.corrida");
    fs::create_directories(d / "Cam");
    fs::copy_file(vion::fixtures::ruta("corte_duro.mp4"), d / "Cam" / "C0001.MP4");
    const fs::path p = d / "proyecto";
    {
        vion::prueba::Motor m({"crear", "--proyecto", p.string(), "--nombre", "Prueba", "--camara",
                               "Cam=" + (d / "Cam").string()});
        ASSERT_EQ(m.terminar(), 0);
    }
    vion::prueba::Motor m({"analizar", "--proyecto", p.string()});
    ASSERT_EQ(m.terminar(), 0) << m.leido;
    const auto evs = eventos_de(m.leido);
    std::vector<std::string> tipos;
    for (const auto& e : evs) tipos.push_back(e.obtener("tipo").texto_o(""));
    auto primero = [&](const std::string& t) {
        return std::find(tipos.begin(), tipos.end(), t) - tipos.begin();
    };
    // The plan leaves out what does not run.
    const Valor& plan = evs[primero("etapas")];
    std::vector<std::string> ids;
    for (const auto& e : plan["lista"].elementos()) ids.push_back(e["id"].como_texto());
    for (const char* fuera : {"microfonos", "foco"})
        EXPECT_EQ(std::find(ids.begin(), ids.end(), fuera), ids.end()) << fuera;
    EXPECT_NE(std::find(ids.begin(), ids.end(), "discursos"), ids.end());
    // The early table comes before the analyzer's first stage; the clip goes through its states.
    std::ptrdiff_t etapa_escenas = -1;
    std::vector<std::string> estados;
    for (std::size_t i = 0; i < evs.size(); ++i) {
        if (tipos[i] == "etapa" && evs[i]["id"] == Valor("escenas") && etapa_escenas < 0)
            etapa_escenas = static_cast<std::ptrdiff_t>(i);
        if (tipos[i] == "clip") {
            const std::string s = evs[i]["estado"].como_texto();
            if (estados.empty() || estados.back() != s) estados.push_back(s);
        }
    }
    EXPECT_LT(primero("mesa"), etapa_escenas);
    for (const char* s : {"cola", "analizando", "provisorio"})
        EXPECT_NE(std::find(estados.begin(), estados.end(), s), estados.end()) << s;
    EXPECT_LT(primero("resultado"), primero("fin"));
    EXPECT_EQ(evs.back()["estado"].como_texto(), "ok");
    // The answer is the status after the job: it says how the job ended, not that it still runs.
    EXPECT_EQ(evs[primero("resultado")]["trabajo"]["estado"], Valor("ok")) << vion::herramientas::json_texto(evs[primero("resultado")]);
    Valor fa = vion::herramientas::json_leer(vion::plataforma::leer_texto(p / "footage_analysis.json"));
    ASSERT_EQ(fa.tamano(), 1u);
    EXPECT_GE(fa[(d / "Cam" / "C0001.MP4").string()]["scenes"].tamano(), 1u);
    EXPECT_TRUE(fs::exists(p / "provisorios.json"));
    EXPECT_TRUE(fs::exists(p / "cola_meta.json"));
    EXPECT_TRUE(fs::exists(p / "mesa.json"));
    // The viewer copy's registration runs beside the stages after the read pass: the table left at the end is
    // still the one the final records give, with the copy in it.
    Valor mesa = vion::herramientas::json_leer(vion::plataforma::leer_texto(p / "mesa.json"));
    EXPECT_TRUE(mesa["archivos"][0]["proxy"].es_texto()) << vion::herramientas::json_texto(mesa["archivos"]);
    vion::mesa::publicar(p);
    Valor otra = vion::herramientas::json_leer(vion::plataforma::leer_texto(p / "mesa.json"));
    mesa.borrar("rev");
    otra.borrar("rev");
    EXPECT_EQ(otra, mesa);

    // Unchanged footage: no reaction or quality phase.
    vion::prueba::Motor m2({"analizar", "--proyecto", p.string()});
    ASSERT_EQ(m2.terminar(), 0);
    const std::string log = ultimo_log(p);
    EXPECT_NE(log.find("PHASE 1.2"), std::string::npos) << log;
    EXPECT_EQ(log.find("PHASE 1.5"), std::string::npos);
    EXPECT_EQ(log.find("PHASE 2"), std::string::npos);
    EXPECT_NE(log.find("0 curvas medidas, 1 ya estaban"), std::string::npos);
}

// A photo in a camera's folder belongs to that camera: a project of two cameras, one clip each and a photo beside
// the first, is two cameras to the clock warning of its analysis, named as the user named them, in the language the
// user works in (given to its first analysis), with what the user can do about them.
TEST(VionAnalizar, UnaFotoEsDeLaCamaraDeSuCarpeta) {
    const fs::path d = vion::fixtures::carpeta_temporal("vion_analizar.foto");
    fs::create_directories(d / "Escenario"), fs::create_directories(d / "Sala");
    fs::copy_file(vion::fixtures::ruta("testsrc2_640x360_25.mp4"), d / "Escenario" / "C0001.MP4");
    fs::copy_file(vion::fixtures::ruta("foto.jpg"), d / "Escenario" / "foto.jpg");
    fs::copy_file(vion::fixtures::ruta("corte_duro.mp4"), d / "Sala" / "B0001.MP4");
    const fs::path p = d / "proyecto";
    {
        vion::prueba::Motor m({"crear", "--proyecto", p.string(), "--nombre", "Fotos", "--camara",
                               "Escenario=" + (d / "Escenario").string(), "--camara", "Sala=" + (d / "Sala").string()});
        ASSERT_EQ(m.terminar(), 0) << m.leido;
    }
    // Never built: the language is the one the analysis is given, and the project keeps it for its later jobs.
    vion::prueba::Motor m({"analizar", "--proyecto", p.string(), "--interfaz", "en"});
    ASSERT_EQ(m.terminar(), 0) << m.leido;
    EXPECT_EQ(vion::proyecto::leer(p).obtener("interfaz"), Valor("en"));
    const Valor fa = vion::herramientas::json_leer(vion::plataforma::leer_texto(p / "footage_analysis.json"));
    const Valor& foto = fa[(d / "Escenario" / "foto.jpg").string()];
    EXPECT_EQ(foto["type"], Valor("photo"));
    EXPECT_EQ(foto["camera_id"], fa[(d / "Escenario" / "C0001.MP4").string()]["camera_id"]);
    const std::string log = ultimo_log(p);
    const std::string consejo = "            Set their clocks in the workbench's Camera clocks panel, or with vion "
                                "reloj (--camara N --corr SECONDS).\n";
    // The silent camera has no sound to be measured by: it keeps its own clock.
    EXPECT_NE(log.find("  [WARNING] 1 of 2 cameras not synced to the others (Sala): their clocks are not corrected"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(consejo), std::string::npos) << log;
    // The log's clock table names them alike.
    const size_t tabla = log.find("[timestamp sources]");
    ASSERT_NE(tabla, std::string::npos) << log;
    const std::string filas = log.substr(tabla, log.find("\n\n", tabla) - tabla);
    EXPECT_NE(filas.find("\nEscenario "), std::string::npos) << filas;
    EXPECT_NE(filas.find("\nSala "), std::string::npos) << filas;
    EXPECT_EQ(filas.find("cam_"), std::string::npos) << filas;
    // And so do the clock step's lines: the clock camera and the other one measured against it.
    EXPECT_NE(log.find("      cámara de hora: Escenario (por "), std::string::npos) << log;
    EXPECT_NE(log.find("\n      Sala: propio "), std::string::npos) << log;
    for (const char* ajeno : {"[AVISO]", "cam_", "calibration", "--cam-offset", "--assume-tz", "of 3 cameras"})
        EXPECT_EQ(log.find(ajeno), std::string::npos) << ajeno << "\n" << log;
}

// A card copied into two camera folders: the copy's files stay out of the analysis (so out of the plan, the angles
// and the speeches), and the camera that holds them is named with the camera it repeats. A camera holding one
// copied file beside its own keeps its own, and is named for the one it repeats.
TEST(VionAnalizar, UnaTarjetaCopiadaNoEsOtraCamara) {
    const fs::path d = vion::fixtures::carpeta_temporal("vion_analizar.copia");
    fs::create_directories(d / "Cam A"), fs::create_directories(d / "B");
    fs::copy_file(vion::fixtures::ruta("corte_duro.mp4"), d / "Cam A" / "C0001.MP4");
    fs::copy_file(vion::fixtures::ruta("foto.jpg"), d / "Cam A" / "foto.jpg");
    fs::copy(d / "Cam A", d / "Acopy", fs::copy_options::recursive);
    fs::copy_file(vion::fixtures::ruta("testsrc2_640x360_25.mp4"), d / "B" / "B0001.MP4");
    fs::copy_file(d / "Cam A" / "C0001.MP4", d / "B" / "B0002.MP4");
    const fs::path p = d / "proyecto";
    {
        vion::prueba::Motor m({"crear", "--proyecto", p.string(), "--nombre", "Copia", "--camara",
                               "Cam A=" + (d / "Cam A").string(), "--camara", "B=" + (d / "B").string(), "--camara",
                               "Acopy=" + (d / "Acopy").string()});
        ASSERT_EQ(m.terminar(), 0) << m.leido;
    }
    vion::prueba::Motor m({"analizar", "--proyecto", p.string()});
    ASSERT_EQ(m.terminar(), 0) << m.leido;
    std::map<std::string, Valor> avisos;
    for (const auto& e : eventos_de(m.leido))
        if (e.obtener("tipo") == Valor("aviso") && e.obtener("codigo") == Valor("camara_repetida"))
            avisos[e["camara"].como_texto()] = e;
    ASSERT_EQ(avisos.size(), 2u) << m.leido;
    EXPECT_EQ(avisos["Acopy"]["de"], Valor("Cam A"));
    EXPECT_EQ(avisos["Acopy"]["repetidos"], Valor(2));
    EXPECT_EQ(avisos["Acopy"]["mensaje"]["en"],
              Valor("“Acopy” repeats the files of “Cam A” (2): it is a copy of the same card and stays out of the cut."));
    EXPECT_EQ(avisos["Acopy"]["mensaje"]["es"],
              Valor("«Acopy» repite los archivos de «Cam A» (2): es una copia de la misma tarjeta y queda fuera del corte."));
    EXPECT_EQ(avisos["B"]["de"], Valor("Cam A"));
    EXPECT_EQ(avisos["B"]["mensaje"]["en"],
              Valor("1 of the 2 files of “B” repeat those of “Cam A”: those copies stay out of the cut."));
    const Valor fa = vion::herramientas::json_leer(vion::plataforma::leer_texto(p / "footage_analysis.json"));
    std::set<std::string> claves;
    for (const auto& k : fa.claves()) claves.insert(fs::path(k).lexically_relative(d).string());
    EXPECT_EQ(claves, (std::set<std::string>{"Cam A/C0001.MP4", "Cam A/foto.jpg", "B/B0001.MP4"}));
    const std::string mesa = vion::plataforma::leer_texto(p / "mesa.json");
    for (const char* copia : {"Acopy/", "B0002"}) EXPECT_EQ(mesa.find(copia), std::string::npos) << copia;

    // The cut and the trust report: no copy plays, and the report names both cameras in the user's language.
    {
        vion::prueba::Motor armar({"armar", "--proyecto", p.string()});
        ASSERT_EQ(armar.terminar(), 0) << armar.leido;
    }
    const std::string plan = vion::plataforma::leer_texto(p / "edit_plan.json");
    for (const char* copia : {"Acopy/", "B0002"}) EXPECT_EQ(plan.find(copia), std::string::npos) << copia;
    vion::prueba::Motor confianza({"confianza", "--proyecto", p.string(), "--idioma", "es"});
    ASSERT_EQ(confianza.terminar(), 0) << confianza.leido;
    std::vector<std::string> filas;
    for (const auto& e : eventos_de(confianza.leido))
        if (e.obtener("tipo") == Valor("resultado"))
            for (const Valor& s : e["secciones"].elementos())
                if (s["id"] == Valor("afuera"))
                    for (const Valor& f : s["filas"].elementos())
                        if (f["texto"]["es"].como_texto().find("«Cam A»") != std::string::npos)
                            filas.push_back(f["texto"]["es"].como_texto());
    EXPECT_EQ(filas, (std::vector<std::string>{
                         "1 de los 2 archivos de «B» repiten los de «Cam A»: esas copias quedan fuera del corte.",
                         avisos["Acopy"]["mensaje"]["es"].como_texto()}))
        << confianza.leido;
}

namespace {

std::string clip(const std::string& nombre, const std::vector<std::string>& audio) {
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
                                     "testsrc2=size=320x240:rate=25:duration=4.5"};
    argv.insert(argv.end(), audio.begin(), audio.end());
    for (const char* a : {"-c:v", "libx264", "-threads", "1", "-t", "4.5", "{salida}"}) argv.push_back(a);
    return vion::fixtures::hacer(nombre, argv);
}

}  // namespace

// The transcription step of a whole run: English speech heard inside the speech, a silent clip without phrases, a
// clip without audio marked with its error; then a project declaring only Spanish.
TEST(VionAnalizar, TranscribeLasCamarasDelProyecto) {
    const fs::path d = vion::fixtures::carpeta_temporal("vion_analizar.transcribe");
    fs::create_directories(d / "Cam");
    const std::string habla = clip("analizar_habla.mp4", {"-i", "{fixture:habla_en.wav}", "-af", "adelay=1000", "-c:a",
                                                          "aac"});
    const std::string silencio =
        clip("analizar_silencio.mp4", {"-f", "lavfi", "-i", "anullsrc=r=16000:cl=mono", "-c:a", "aac"});
    fs::copy_file(habla, d / "Cam" / "A_habla.mp4");
    fs::copy_file(silencio, d / "Cam" / "B_silencio.mp4");
    fs::copy_file(vion::fixtures::ruta("testsrc2_640x360_25_mudo.mp4"), d / "Cam" / "C_mudo.mp4");
    const fs::path p = d / "proyecto";
    {
        vion::prueba::Motor m({"crear", "--proyecto", p.string(), "--nombre", "Habla", "--idioma", "en", "--camara",
                               "Cam=" + (d / "Cam").string()});
        ASSERT_EQ(m.terminar(), 0);
    }
    vion::prueba::Motor m({"analizar", "--proyecto", p.string()});
    ASSERT_EQ(m.terminar(), 0) << m.leido;
    const std::string log = ultimo_log(p);
    EXPECT_NE(log.find("STEP 2: Audio Transcription (model=pocketsphinx en-us, beam=1, vad=on) — 3 video(s) × "),
              std::string::npos)
        << log;
    const auto evs = eventos_de(m.leido);
    bool etapa = false, progreso = false, palabras = false;
    for (const auto& e : evs) {
        const std::string tipo = e.obtener("tipo").texto_o("");
        if (tipo == "etapa" && e.obtener("id") == Valor("transcripcion")) etapa = true;
        if (tipo == "progreso" && e.obtener("unidad") == Valor("videos")) progreso = true;
        if (tipo == "vista" && e.contiene("palabras")) palabras = true;
    }
    EXPECT_TRUE(etapa);
    EXPECT_TRUE(progreso);
    EXPECT_TRUE(palabras);

    const Valor tr = vion::herramientas::json_leer(vion::plataforma::leer_texto(p / "transcripts.json"));
    const Valor fa = vion::herramientas::json_leer(vion::plataforma::leer_texto(p / "footage_analysis.json"));
    const std::string a = (d / "Cam" / "A_habla.mp4").string(), b = (d / "Cam" / "B_silencio.mp4").string(),
                      c = (d / "Cam" / "C_mudo.mp4").string();
    ASSERT_TRUE(tr.contiene(a) && tr.contiene(b) && tr.contiene(c)) << vion::herramientas::json_texto(tr);
    EXPECT_EQ(tr[a]["language"], Valor("en"));
    EXPECT_EQ(tr[a]["language_probability"], Valor(0.5));
    ASSERT_GT(tr[a]["segments"].tamano(), 0u);
    for (const Valor& s : tr[a]["segments"].elementos()) {
        EXPECT_GE(s["start"].como_real(), 0.5);  // the speech starts at 1.0 s
        EXPECT_LE(s["end"].como_real(), 4.6);
    }
    EXPECT_EQ(tr[b]["segments"].tamano(), 0u);
    EXPECT_FALSE(tr[b].contiene("error"));
    EXPECT_TRUE(tr[c].contiene("error"));
    for (const auto& v : {a, b, c}) EXPECT_EQ(fa[v]["transcribed"], Valor(true)) << v;
    EXPECT_TRUE(fa[a]["sello"].contiene("transcripcion"));
    EXPECT_FALSE(fa[c]["sello"].contiene("transcripcion"));

    // A project in Spanish (the default): the English speech is heard again in Spanish, which has no model here,
    // a definite failure. The log says so after the transcription, and only after the speech search, which found
    // nothing, that no speech was found and how to mark it (in the English the page is set to).
    fs::create_directories(d / "Solo");
    fs::copy_file(habla, d / "Solo" / "A_habla.mp4");
    const fs::path q = d / "solo_es";
    {
        vion::prueba::Motor crear({"crear", "--proyecto", q.string(), "--nombre", "Es", "--camara",
                                   "Solo=" + (d / "Solo").string()});
        ASSERT_EQ(crear.terminar(), 0) << crear.leido;
    }
    vion::prueba::Motor es({"analizar", "--proyecto", q.string(), "--interfaz", "en"});
    ASSERT_EQ(es.terminar(), 0) << es.leido;
    const std::string log_es = ultimo_log(q);
    const auto transcrito = log_es.find("Speeches: nothing could be transcribed in Spanish on this computer (no speech "
                                        "recognition for it).\n"),
               busqueda = log_es.find("[SpeechGate] 0 archivo(s) candidatos a discurso"),
               ninguno = log_es.find("Speeches: none was found, and nothing could be transcribed in Spanish on this "
                                     "computer (no speech recognition for it). Mark the speech by hand: choose \"Change "
                                     "to speech clip\" on its clip.");
    EXPECT_NE(transcrito, std::string::npos) << log_es;
    EXPECT_NE(busqueda, std::string::npos) << log_es;
    EXPECT_NE(ninguno, std::string::npos) << log_es;
    EXPECT_LT(transcrito, busqueda) << log_es;
    EXPECT_GT(ninguno, busqueda) << log_es;
    EXPECT_NE(log_es.find("A_habla.mp4: detectó en (0.50) → rehago en es (de tu lista)"), std::string::npos) << log_es;
    const std::string a_es = (d / "Solo" / "A_habla.mp4").string();
    const Valor tr_es = vion::herramientas::json_leer(vion::plataforma::leer_texto(q / "transcripts.json"));
    EXPECT_TRUE(tr_es[a_es].contiene("error"));
    const Valor fa_es = vion::herramientas::json_leer(vion::plataforma::leer_texto(q / "footage_analysis.json"));
    EXPECT_EQ(fa_es[a_es]["transcribed"], Valor(true));
}

// A pause during the transcription step keeps what was finished: both records saved with the first video marked;
// the next run transcribes only the others and ends with all three.
TEST(VionAnalizar, PausaEnLaTranscripcionYSeRetoma) {
    const fs::path d = vion::fixtures::carpeta_temporal("vion_analizar.pausa_transcripcion");
    fs::create_directories(d / "Cam");
    auto largo = [](const std::string& nombre, const char* segundos) {
        return vion::fixtures::hacer(
            nombre, {"ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
                     std::string("testsrc2=size=160x120:rate=10:duration=") + segundos, "-stream_loop", "-1", "-i",
                     "{fixture:habla_en.wav}", "-t", segundos, "-c:v", "libx264", "-threads", "1", "-c:a", "aac",
                     "{salida}"});
    };
    // The short one finishes well before the long ones, so the pause falls between them.
    fs::copy_file(largo("analizar_habla_3s.mp4", "3"), d / "Cam" / "A.mp4");
    // Long enough that their hearing outlasts the wait below even on an idle machine with a fast recogniser.
    fs::copy_file(largo("analizar_habla_120s.mp4", "120"), d / "Cam" / "B.mp4");
    fs::copy_file(largo("analizar_habla_120s.mp4", "120"), d / "Cam" / "C.mp4");
    const fs::path p = d / "proyecto";
    {
        vion::prueba::Motor m({"crear", "--proyecto", p.string(), "--nombre", "Pausa", "--idioma", "en", "--camara",
                               "Cam=" + (d / "Cam").string()});
        ASSERT_EQ(m.terminar(), 0);
    }
    const std::string a = (d / "Cam" / "A.mp4").string();
    {
        vion::prueba::Motor m({"analizar", "--proyecto", p.string()});
        ASSERT_TRUE(m.esperar("\"etapa\": \"transcripcion\", \"hecho\": 1,", 240)) << m.leido;
        // The progress comes first; the short video's records are saved a moment later.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        m.escribir("pausar\n");
        m.terminar();
        const auto evs = eventos_de(m.leido);
        ASSERT_FALSE(evs.empty());
        EXPECT_EQ(evs.back()["estado"], Valor("pausado")) << m.leido;
        EXPECT_EQ(m.leido.find("\"etapa\": \"transcripcion\", \"hecho\": 3,"), std::string::npos);
    }
    Valor tr = vion::herramientas::json_leer(vion::plataforma::leer_texto(p / "transcripts.json"));
    Valor fa = vion::herramientas::json_leer(vion::plataforma::leer_texto(p / "footage_analysis.json"));
    ASSERT_TRUE(tr.contiene(a)) << vion::herramientas::json_texto(tr);
    EXPECT_EQ(fa[a]["transcribed"], Valor(true));
    EXPECT_LT(tr.tamano(), 3u);

    vion::prueba::Motor m({"analizar", "--proyecto", p.string()});
    ASSERT_EQ(m.terminar(), 0) << m.leido;
    const std::string log = ultimo_log(p);
    EXPECT_NE(log.find("[cache] " + std::to_string(tr.tamano()) + " video(s) already transcribed — skipping."),
              std::string::npos)
        << log;
    tr = vion::herramientas::json_leer(vion::plataforma::leer_texto(p / "transcripts.json"));
    fa = vion::herramientas::json_leer(vion::plataforma::leer_texto(p / "footage_analysis.json"));
    EXPECT_EQ(tr.tamano(), 3u);
    for (const auto& [k, e] : fa.entradas()) EXPECT_EQ(e["transcribed"], Valor(true)) << k;
}

namespace {

// Position of the first event of `tipo` after `desde` whose field `campo` (when given) is `valor`; -1 when none.
std::ptrdiff_t buscar(const std::vector<Valor>& evs, const std::string& tipo, std::ptrdiff_t desde = -1,
                      const char* campo = nullptr, const Valor& valor = Valor()) {
    for (std::size_t i = static_cast<std::size_t>(desde + 1); i < evs.size(); ++i)
        if (evs[i].obtener("tipo") == Valor(tipo) && (!campo || evs[i].obtener(campo) == valor))
            return static_cast<std::ptrdiff_t>(i);
    return -1;
}

std::size_t contar(const std::vector<Valor>& evs, const std::string& tipo, const char* campo = nullptr,
                   const Valor& valor = Valor()) {
    std::size_t n = 0;
    for (const auto& e : evs)
        if (e.obtener("tipo") == Valor(tipo) && (!campo || e.obtener(campo) == valor)) ++n;
    return n;
}

std::vector<std::string> plan_de(const std::vector<Valor>& evs) {
    std::vector<std::string> ids;
    const std::ptrdiff_t i = buscar(evs, "etapas");
    if (i >= 0)
        for (const auto& e : evs[static_cast<std::size_t>(i)]["lista"].elementos()) ids.push_back(e["id"].como_texto());
    return ids;
}

// A camera with an English speech and a recorder folder holding a voice recording, made into a project.
fs::path proyecto_con_grabadora(const fs::path& d) {
    fs::create_directories(d / "Cam");
    fs::create_directories(d / "Grabadora");
    fs::copy_file(clip("analizar_habla.mp4", {"-i", "{fixture:habla_en.wav}", "-af", "adelay=1000", "-c:a", "aac"}),
                  d / "Cam" / "A_habla.mp4");
    fs::copy_file(vion::fixtures::ruta("habla_en.wav"), d / "Grabadora" / "ZOOM0001.WAV");
    const fs::path p = d / "proyecto";
    vion::prueba::Motor m({"crear", "--proyecto", p.string(), "--nombre", "Grabadora", "--idioma", "en", "--camara",
                           "Cam=" + (d / "Cam").string(), "--audio", (d / "Grabadora").string()});
    EXPECT_EQ(m.terminar(), 0) << m.leido;
    return p;
}

}  // namespace

// A project with a recorder: the microphone stage runs after the analyzer (its few seconds of speech are too short to
// place: nothing synchronised), then the speech search writes its candidates, the close reports the microphones
// ready, the table is published and the speeches still without an answer are announced, in that order;
// `discursos` answers the candidates the search wrote.
TEST(VionAnalizar, GrabadoraYDiscursosEnOrden) {
    const fs::path d = vion::fixtures::carpeta_temporal("vion_analizar.grabadora_y_discursos");
    const fs::path p = proyecto_con_grabadora(d);
    vion::prueba::Motor m({"analizar", "--proyecto", p.string()});
    ASSERT_EQ(m.terminar(), 0) << m.leido;
    const auto evs = eventos_de(m.leido);
    const auto ids = plan_de(evs);
    for (const char* dentro : {"microfonos", "discursos", "transcripcion"})
        EXPECT_NE(std::find(ids.begin(), ids.end(), dentro), ids.end()) << dentro;
    EXPECT_EQ(std::find(ids.begin(), ids.end(), "foco"), ids.end());

    const auto mesa_temprana = buscar(evs, "mesa");
    const auto escenas = buscar(evs, "etapa", -1, "id", "escenas");
    const auto microfonos = buscar(evs, "etapa", -1, "id", "microfonos");
    const auto discursos = buscar(evs, "etapa", -1, "id", "discursos");
    const auto listos = buscar(evs, "aviso", -1, "codigo", "microfonos_listos");
    const auto mesa = buscar(evs, "mesa", listos);
    const auto resultado = buscar(evs, "resultado");
    EXPECT_LT(buscar(evs, "etapas"), mesa_temprana) << m.leido;
    EXPECT_LT(mesa_temprana, escenas);
    EXPECT_LT(escenas, microfonos);
    EXPECT_LT(microfonos, discursos);
    EXPECT_LT(discursos, listos);
    EXPECT_LT(listos, mesa);
    EXPECT_LT(mesa, resultado);
    EXPECT_EQ(evs.back()["estado"], Valor("ok"));
    ASSERT_GE(listos, 0) << m.leido;
    EXPECT_EQ(evs[static_cast<std::size_t>(listos)]["sincronizados"], Valor(0));
    EXPECT_EQ(contar(evs, "aviso", "codigo", "microfonos_fallo"), 0u) << m.leido;
    EXPECT_TRUE(fs::exists(p / "soundbench.json"));

    // The search wrote its candidates (a few seconds of speech make none): no pending speech, no notice.
    const Valor c = vion::herramientas::json_leer(vion::plataforma::leer_texto(p / "speech_candidates.json"));
    EXPECT_EQ(c["candidates"], Valor::lista()) << vion::herramientas::json_texto(c);
    EXPECT_EQ(contar(evs, "aviso", "codigo", "discursos_listos"), 0u);

    // Hebrew speech in the kept transcript is a speech for the probe: the next analysis (which transcribes nothing
    // again) finds one candidate and announces it after the table.
    Valor tr = vion::herramientas::json_leer(vion::plataforma::leer_texto(p / "transcripts.json"));
    const std::string video = (d / "Cam" / "A_habla.mp4").string();
    const std::string hebreo = "שלום לכולם ותודה רבה שבאתם הערב";
    tr[video]["full_text"] = hebreo;
    for (Valor& seg : tr[video]["segments"].elementos()) seg["text"] = hebreo;
    vion::herramientas::escribir_json(p / "transcripts.json", tr);
    auto analizar = [&] {
        vion::prueba::Motor otra({"analizar", "--proyecto", p.string()});
        EXPECT_EQ(otra.terminar(), 0) << otra.leido;
        return eventos_de(otra.leido);
    };
    const auto con_discurso = analizar();
    const auto aviso = buscar(con_discurso, "aviso", -1, "codigo", "discursos_listos");
    ASSERT_GE(aviso, 0);
    EXPECT_EQ(con_discurso[static_cast<std::size_t>(aviso)]["cantidad"], Valor(1));
    EXPECT_LT(buscar(con_discurso, "mesa", buscar(con_discurso, "etapa", -1, "id", "discursos")), aviso);
    EXPECT_LT(aviso, buscar(con_discurso, "resultado"));

    // The command answers from that file without searching again; a "no" stored for the file is its decision, and
    // the next analysis counts nothing pending.
    const std::string candidatos = vion::plataforma::leer_texto(p / "speech_candidates.json");
    auto decision = [&] {
        vion::prueba::Motor m({"discursos", "--proyecto", p.string()});
        EXPECT_EQ(m.terminar(), 0) << m.leido;
        const auto evs = eventos_de(m.leido);
        const auto r = buscar(evs, "resultado");
        EXPECT_GE(r, 0) << m.leido;
        const Valor lista = r < 0 ? Valor::lista() : evs[static_cast<std::size_t>(r)]["candidatos"];
        EXPECT_EQ(lista.tamano(), 1u);
        EXPECT_EQ(lista.vacio() ? Valor() : lista[0]["video_file"], Valor(video));
        return lista.vacio() ? Valor("ninguno") : lista[0]["decision"];
    };
    EXPECT_EQ(decision(), Valor());
    vion::herramientas::escribir_json(p / "speech_overrides.json",
                                      Valor::mapa({{"files", Valor::mapa({{video, false}})}}));
    EXPECT_EQ(decision(), Valor(false));
    EXPECT_EQ(vion::plataforma::leer_texto(p / "speech_candidates.json"), candidatos);
    const auto respondido = analizar();
    EXPECT_EQ(contar(respondido, "aviso", "codigo", "discursos_listos"), 0u);
    EXPECT_GE(buscar(respondido, "mesa", buscar(respondido, "etapa", -1, "id", "discursos")), 0);
}

// The microphone stage in two phases, through a stand-in stage (tests/mando/prog_vion_microfonos.cpp), on copies
// of one analysed project: where the close runs, with which clips, and what follows a failing close, a failing
// speech search, a project without transcription, the one-pass switch, a pause after the search and a moved
// recorder folder.
TEST(VionAnalizar, MicrofonosEnDosFases) {
    const fs::path d = vion::fixtures::carpeta_temporal("vion_analizar.microfonos_dos_fases");
    const fs::path base = proyecto_con_grabadora(d);
    const std::string programa = VION_BUILD_DIR "/tests/vion_microfonos";
    {
        vion::prueba::Motor m({"analizar", "--proyecto", base.string()}, programa);
        ASSERT_EQ(m.terminar(), 0) << m.leido;
    }
    const Valor voz = Valor::lista({"voz.mp4"});
    auto correr = [&](const std::string& nombre, const std::string& modo,
                      const std::function<void(const fs::path&)>& preparar = {},
                      const std::optional<std::string>& solo_voz = std::nullopt) {
        const fs::path p = d / nombre;
        fs::copy(base, p, fs::copy_options::recursive);
        if (preparar) preparar(p);
        const vion::fixtures::Entorno con_modo("VION_PRUEBA_MICROFONOS", modo.c_str());
        const vion::fixtures::Entorno solo("VION_MIC_SOLO_VOZ", solo_voz ? solo_voz->c_str() : nullptr);
        vion::prueba::Motor m({"analizar", "--proyecto", p.string()}, programa);
        m.terminar();
        return std::make_pair(eventos_de(m.leido), m.leido);
    };
    auto anotar = [](const Valor& campos) {
        return [campos](const fs::path& p) {
            Valor r = vion::herramientas::json_leer(vion::plataforma::leer_texto(p / "proyecto.json"));
            r.actualizar(campos);
            vion::herramientas::escribir_json(p / "proyecto.json", r);
        };
    };
    {
        SCOPED_TRACE("deferred: the close after the speech search, with the voice clips, before the table");
        const auto [evs, texto] = correr("diferido", "diferido");
        const auto fase = buscar(evs, "aviso", -1, "codigo", "prueba_fase");
        const auto discursos = buscar(evs, "etapa", -1, "id", "discursos");
        const auto cierre = buscar(evs, "aviso", -1, "codigo", "prueba_cierre");
        const auto listos = buscar(evs, "aviso", -1, "codigo", "microfonos_listos");
        ASSERT_GE(fase, 0) << texto;
        EXPECT_EQ(evs[static_cast<std::size_t>(fase)]["diferir"], Valor(true));
        EXPECT_LT(fase, discursos);
        EXPECT_LT(discursos, cierre);
        EXPECT_LT(cierre, listos);
        // The table is published after the close (the media catalogue's own notices may come earlier).
        EXPECT_GE(buscar(evs, "mesa", listos), 0);
        ASSERT_GE(cierre, 0) << texto;
        EXPECT_EQ(evs[static_cast<std::size_t>(cierre)]["voz"], voz);
        EXPECT_EQ(contar(evs, "aviso", "codigo", "prueba_cierre"), 1u);
        EXPECT_EQ(contar(evs, "aviso", "codigo", "microfonos_listos"), 1u);
        const Valor& l = evs[static_cast<std::size_t>(listos)];
        EXPECT_EQ(l["sincronizados"], Valor(0));
        EXPECT_EQ(l["revisar"], Valor(1));  // the recorder of a few seconds: too short to place, for review
        EXPECT_EQ(l["soundbites"], Valor(0));
        EXPECT_EQ(evs.back()["estado"], Valor("ok"));
    }
    {
        SCOPED_TRACE("a failing close: its notice, and the table still published");
        const auto [evs, texto] = correr("cierre_falla", "cierre_falla");
        const auto discursos = buscar(evs, "etapa", -1, "id", "discursos");
        const auto fallo = buscar(evs, "aviso", discursos, "codigo", "microfonos_fallo");
        ASSERT_GE(fallo, 0) << texto;
        EXPECT_EQ(evs[static_cast<std::size_t>(fallo)]["detalle"], Valor("logic_error: cierre roto"));
        EXPECT_LT(fallo, buscar(evs, "mesa", fallo));
        EXPECT_EQ(contar(evs, "aviso", "codigo", "microfonos_listos"), 0u);
        EXPECT_GE(buscar(evs, "resultado"), 0);
        EXPECT_EQ(evs.back()["estado"], Valor("ok"));
    }
    {
        SCOPED_TRACE("a failing speech search: the close with every clip, then the error");
        const auto [evs, texto] = correr("paso_falla", "paso_falla");
        const auto cierre = buscar(evs, "aviso", -1, "codigo", "prueba_cierre");
        const auto error = buscar(evs, "error");
        ASSERT_GE(cierre, 0) << texto;
        EXPECT_TRUE(evs[static_cast<std::size_t>(cierre)]["voz"].es_nulo());
        EXPECT_LT(cierre, error);
        ASSERT_GE(error, 0);
        EXPECT_EQ(evs[static_cast<std::size_t>(error)]["codigo"], Valor("interno"));
        EXPECT_NE(evs[static_cast<std::size_t>(error)]["detalle"].como_texto().find("No footage analysis found"),
                  std::string::npos);
        EXPECT_EQ(buscar(evs, "resultado"), -1);
        EXPECT_EQ(evs.back()["estado"], Valor("error"));
    }
    {
        SCOPED_TRACE("no transcription: no speech search, the close right after the focus step");
        const auto [evs, texto] = correr("sin_transcribir", "diferido", anotar(Valor::mapa({{"transcribir", false}})));
        const auto ids = plan_de(evs);
        for (const char* fuera : {"transcripcion", "discursos"})
            EXPECT_EQ(std::find(ids.begin(), ids.end(), fuera), ids.end()) << fuera;
        EXPECT_EQ(buscar(evs, "etapa", -1, "id", "discursos"), -1);
        const auto cierre = buscar(evs, "aviso", -1, "codigo", "prueba_cierre");
        ASSERT_GE(cierre, 0) << texto;
        EXPECT_EQ(evs[static_cast<std::size_t>(cierre)]["voz"], voz);
        EXPECT_LT(cierre, buscar(evs, "aviso", cierre, "codigo", "microfonos_listos"));
        EXPECT_EQ(evs.back()["estado"], Valor("ok"));
    }
    {
        SCOPED_TRACE("one pass: ready right after the stage, nothing closed later");
        const auto [evs, texto] = correr("una_pasada", "diferido", {}, "0");
        const auto fase = buscar(evs, "aviso", -1, "codigo", "prueba_fase");
        ASSERT_GE(fase, 0) << texto;
        EXPECT_EQ(evs[static_cast<std::size_t>(fase)]["diferir"], Valor(false));
        const auto listos = buscar(evs, "aviso", fase, "codigo", "microfonos_listos");
        EXPECT_LT(fase, listos);
        EXPECT_LT(listos, buscar(evs, "etapa", -1, "id", "discursos"));
        EXPECT_EQ(contar(evs, "aviso", "codigo", "prueba_cierre"), 0u);
        EXPECT_EQ(contar(evs, "aviso", "codigo", "microfonos_listos"), 1u);
    }
    {
        SCOPED_TRACE("a pause after the speech search: the process ends there, the search's records kept");
        const auto [evs, texto] = correr("pausa", "pausa");
        EXPECT_EQ(evs.back()["estado"], Valor("pausado")) << texto;
        EXPECT_EQ(buscar(evs, "resultado"), -1);
        EXPECT_EQ(contar(evs, "aviso", "codigo", "prueba_cierre"), 0u);
        const fs::path p = d / "pausa";
        ASSERT_TRUE(fs::exists(p / "fa_tras_busqueda.json"));
        EXPECT_TRUE(fs::exists(p / "speech_candidates.json"));
        EXPECT_EQ(vion::plataforma::leer_texto(p / "footage_analysis.json"),
                  vion::plataforma::leer_texto(p / "fa_tras_busqueda.json"));
        const Valor registro = vion::herramientas::json_leer(vion::plataforma::leer_texto(p / "proyecto.json"));
        EXPECT_EQ(registro["trabajo"]["estado"], Valor("pausado"));
    }
    {
        SCOPED_TRACE("a recorder folder moved away: the stage starts and only says where it was");
        const std::string ida = (d / "Grabadora_movida").string();
        const auto [evs, texto] = correr("movida", "diferido", anotar(Valor::mapa({{"audio", ida}})));
        const auto microfonos = buscar(evs, "etapa", -1, "id", "microfonos");
        const auto no_esta = buscar(evs, "aviso", microfonos, "codigo", "microfonos_no_esta");
        ASSERT_GE(microfonos, 0) << texto;
        ASSERT_GE(no_esta, 0) << texto;
        EXPECT_EQ(evs[static_cast<std::size_t>(no_esta)]["carpeta"], Valor(ida));
        // Its human text, in both languages, names the folder like the other notices of a folder not there.
        for (const char* idioma : {"es", "en"})
            EXPECT_NE(evs[static_cast<std::size_t>(no_esta)]["mensaje"][idioma].texto_o("").find(ida), std::string::npos)
                << texto;
        for (const char* codigo : {"prueba_fase", "prueba_cierre", "microfonos_fallo", "microfonos_listos"})
            EXPECT_EQ(contar(evs, "aviso", "codigo", codigo), 0u) << codigo;
        EXPECT_EQ(evs.back()["estado"], Valor("ok"));
    }
}

// A camera folder with junk files (".mp4"s that do not decode) and a clip whose name holds a line feed: the
// detector finds the junk unreadable once, and the later passes (curves, audience reactions, transcription) leave
// it alone; the odd name stays on one line of the run log, its line feed written as an escape. A FIFO, a link to
// one of the kernel's files and a link to a text outside the footage, named like clips, are no footage at all (never
// listed, nor on the review list as unreadable videos); a dangling link is unreadable as the junk is; none holds
// anything up, in the analysis and in the folder inspection.
TEST(VionAnalizar, BasuraYNombresConSaltoDeLinea) {
    const fs::path d = vion::fixtures::carpeta_temporal("vion_analizar.basura");
    fs::create_directories(d / "Cam");
    const std::string sano = clip("analizar_silencio.mp4", {"-f", "lavfi", "-i", "anullsrc=r=16000:cl=mono", "-c:a", "aac"});
    fs::copy_file(sano, d / "Cam" / "A001.mp4");
    fs::copy_file(sano, d / "Cam" / "con\nsalto.mp4");
    for (int i = 0; i < 3; ++i) {
        std::string basura(20000, '\0');
        for (std::size_t k = 0; k < basura.size(); ++k) basura[k] = static_cast<char>((k * 7919 + i * 104729) % 251);
        std::ofstream(d / "Cam" / ("basura" + std::to_string(i) + ".mp4"), std::ios::binary) << basura;
    }
    ASSERT_EQ(::mkfifo((d / "Cam" / "tubo.mp4").c_str(), 0644), 0);
    fs::create_symlink("/proc/kmsg", d / "Cam" / "kmsg.mp4");
    fs::create_symlink(d / "no_esta.mp4", d / "Cam" / "roto.mp4");
    std::ofstream(d / "hostname") << "maquina\n";
    fs::create_symlink(d / "hostname", d / "Cam" / "C0009.MP4");
    const char* no_archivos[] = {"tubo.mp4", "kmsg.mp4", "C0009.MP4"};
    {
        vion::prueba::Motor m({"inspeccionar", (d / "Cam").string()});
        ASSERT_EQ(m.terminar(), 0) << m.leido;
        EXPECT_EQ(m.ultimo()["estado"], Valor("ok")) << m.leido;
    }
    const fs::path p = d / "proyecto";
    {
        vion::prueba::Motor m({"crear", "--proyecto", p.string(), "--nombre", "Basura", "--camara",
                               "Cam=" + (d / "Cam").string()});
        ASSERT_EQ(m.terminar(), 0);
    }
    // As an earlier analysis left the link to the text: an unreadable video, which this one no longer keeps.
    std::ofstream(p / "footage_analysis.json")
        << vion::herramientas::json_texto(Valor::mapa({{(d / "Cam" / "C0009.MP4").string(),
                                                        Valor::mapa({{"type", "video"}, {"metadata", Valor::mapa({{"ilegible", true}})}})}}));
    vion::prueba::Motor m({"analizar", "--proyecto", p.string()});
    ASSERT_EQ(m.terminar(), 0) << m.leido;
    const Valor fa = vion::herramientas::json_leer(vion::plataforma::leer_texto(p / "footage_analysis.json"));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(fa[(d / "Cam" / ("basura" + std::to_string(i) + ".mp4")).string()]["metadata"]["ilegible"].verdad());
    for (const char* n : no_archivos) EXPECT_FALSE(fa.contiene((d / "Cam" / n).string())) << n;
    EXPECT_TRUE(fa[(d / "Cam" / "roto.mp4").string()]["metadata"]["ilegible"].verdad());
    const Valor mesa = vion::herramientas::json_leer(vion::plataforma::leer_texto(p / "mesa.json"));
    for (const Valor& r : mesa["revisar"].elementos()) EXPECT_NE(r["n"], Valor("C0009.MP4")) << vion::herramientas::json_texto(r);
    const std::string log = ultimo_log(p);
    EXPECT_NE(log.find("PHASE 1.2: curva de cada clip, 2 archivos"), std::string::npos) << log;
    std::istringstream lineas(log);
    int reacciones = 0;
    for (std::string l; std::getline(lineas, l);) {
        // The reactions pass names each file it decodes: "  [  1/2] A001.mp4" (the other passes' counts show a
        // percentage).
        if (std::regex_match(l, std::regex(R"(  \[ *[0-9]+/[0-9]+\] [^%]*\.mp4)"))) {
            ++reacciones;
            EXPECT_EQ(l.find("basura"), std::string::npos) << l;
        }
        EXPECT_NE(l.rfind("salto.mp4", 0), 0u) << "a line split by the file name";
    }
    EXPECT_EQ(reacciones, 2) << log;
    EXPECT_NE(log.find("con\\nsalto.mp4"), std::string::npos) << log;
}

namespace {

// A baseline JPEG of a flat picture, w x h, three components at full size: one-code Huffman tables make every
// block two zero bits, so 16000x16000 takes 3 MB and no memory to make, and gigabytes to decode.
std::string jpeg_plano(int w, int h) {
    auto dos = [](int v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; };
    std::string j = "\xFF\xD8";
    j += "\xFF\xDB" + dos(67) + std::string(1, '\0') + std::string(64, '\x01');
    j += "\xFF\xC0" + dos(17) + "\x08" + dos(h) + dos(w) + "\x03" + std::string("\x01\x11\x00\x02\x11\x00\x03\x11\x00", 9);
    for (const char tabla : {'\x00', '\x10'})
        j += "\xFF\xC4" + dos(20) + tabla + "\x01" + std::string(15, '\0') + std::string(1, '\0');
    j += "\xFF\xDA" + dos(12) + "\x03" + std::string("\x01\x00\x02\x00\x03\x00\x00\x3F\x00", 9);
    const std::int64_t bloques = 3LL * ((w + 7) / 8) * ((h + 7) / 8);
    j += std::string(static_cast<std::size_t>((bloques * 2 + 7) / 8), '\0');
    return j + "\xFF\xD9";
}

}  // namespace

// One 16000x16000 picture in a 3 MB clip: the analysis names it unreadable without decoding it, the viewer copy
// is not made (a failure of the file), and neither run comes near the gigabytes one decode of it takes; a
// capture or a read of it is refused before its first frame.
TEST(VionAnalizar, UnaImagenEnormeEsIlegibleSinLeerla) {
    const fs::path d = vion::fixtures::carpeta_temporal("vion_analizar.enorme");
    fs::create_directories(d / "Cam");
    std::ofstream(d / "enorme.jpg", std::ios::binary) << jpeg_plano(16000, 16000);
    const std::string clip_enorme = (d / "Cam" / "G0001.MOV").string();
    const auto r = vion::plataforma::ejecutar({"ffmpeg", "-nostdin", "-v", "error", "-i", (d / "enorme.jpg").string(),
                                               "-c:v", "copy", "-y", clip_enorme},
                                              60.0);
    ASSERT_EQ(r.codigo, 0) << r.salida;
    const fs::path p = d / "proyecto";
    {
        vion::prueba::Motor m({"crear", "--proyecto", p.string(), "--nombre", "Enorme", "--sin-discursos", "--camara",
                               "Cam=" + (d / "Cam").string()});
        ASSERT_EQ(m.terminar(), 0) << m.leido;
    }
    for (const char* orden : {"analizar", "medios"}) {
        vion::prueba::Motor m({orden, "--proyecto", p.string()});
        ASSERT_EQ(m.terminar(), 0) << m.leido;
        EXPECT_EQ(m.ultimo()["estado"], Valor("ok")) << m.leido;
    }
    // The largest process the test waited for (ffmpeg's copy, the engine's runs and every program they ran).
    rusage u{};
    ::getrusage(RUSAGE_CHILDREN, &u);
    EXPECT_LT(u.ru_maxrss, 1024L * 1024L) << "kB";
    const Valor fa = vion::herramientas::json_leer(vion::plataforma::leer_texto(p / "footage_analysis.json"));
    EXPECT_TRUE(fa[clip_enorme]["metadata"]["ilegible"].verdad()) << vion::herramientas::json_texto(fa);
    const Valor medios = vion::herramientas::json_leer(vion::plataforma::leer_texto(p / "medios.json"));
    EXPECT_EQ(medios["archivos"][clip_enorme]["proxy"], Valor());
    EXPECT_EQ(medios["archivos"][clip_enorme]["fallo"], Valor(true));
    const Valor mesa = vion::herramientas::json_leer(vion::plataforma::leer_texto(p / "mesa.json"));
    ASSERT_EQ(mesa["revisar"].tamano(), 1u) << vion::herramientas::json_texto(mesa["revisar"]);
    EXPECT_EQ(mesa["revisar"][0]["c"], Valor("video_ilegible"));
    EXPECT_NE(ultimo_log(p).find("16000x16000"), std::string::npos);

    cv::VideoCapture cap(vion::config::abrir_video(clip_enorme));
    EXPECT_FALSE(cap.isOpened());
    EXPECT_THROW(vion::pasada::LecturaChica(clip_enorme, 25.0, 1), std::runtime_error);
}
