// The readers of the audio results: the outcome summary, the takes with their own microphone, the comparison of
// two measurements, and the stage's bar and timers.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <stdexcept>

#include "audio/soundbench/interno.h"
#include "core/eventos_captura.h"
#include "fixtures/fixtures.h"

namespace {

namespace fs = std::filesystem;
namespace sb = vion::soundbench;
using vion::herramientas::json_leer;
using vion::herramientas::json_texto;
using vion::herramientas::Valor;

// Makes a fresh folder holding a version 5 results file and returns it, ready to hand to a reader.
// `archivos` is pasted in unescaped, so it has to be a complete JSON value. The stream is a
// temporary, closed at the end of its statement, so the file is whole before the folder is
// returned.
fs::path con_resultados(const std::string& etiqueta, const std::string& archivos) {
    const fs::path d = vion::fixtures::carpeta_temporal(etiqueta);
    std::ofstream(d / "soundbench.json") << R"({"version": 5, "carpeta_audio": "/a", "archivos": )" << archivos << "}";
    return d;
}

// Each record stands for one branch of the summary. A fine sync does not count without an anchored
// placement (sin_dia.wav), and a voice copy with no placement of its own (copia.wav) is neither
// synced nor listed for checking, though its soundbite still counts. An empty camera list means no
// video, unless `pisada_s` says some camera did cover it (poco_pisado.wav).
TEST(SoundbenchLectores, Resumen) {
    const fs::path d = con_resultados("sb_lectores.resumen", R"({
        "/a/fino.wav": {"clase": "voz", "anclaje": {"estado": "anclado"}, "sincronia": {"estado": "fino"},
                        "soundbites": [{}, {}]},
        "/a/clip.wav": {"clase": "voz", "anclaje": {"estado": "dudoso"}, "sincronia": {"estado": "aproximado",
                        "por_clip": {"/c/A.MP4": {"pos_s": 3.0, "ok": true},
                                     "/c/B.MP4": {"ok": false, "motivo": "la envolvente de la voz no confirma la posición"},
                                     "/c/C.MP4": {"ok": false, "pendiente": true}, "/c/D.MP4": {"ok": false}}}},
        "/a/sin_dia.wav": {"clase": "voz", "anclaje": {"estado": "sin_anclar", "motivo": "ningún método dio resultado"},
                           "sincronia": {"estado": "fino", "motivo": ""}},
        "/a/sin_video.wav": {"clase": "voz", "anclaje": {"estado": "anclado", "motivo": "x"},
                             "sincronia": {"estado": "sin_medir", "camaras": [], "motivo": "ninguna cámara la pisa"}},
        "/a/sin_confirmar.wav": {"clase": "voz", "anclaje": {"estado": "anclado"},
                                 "sincronia": {"estado": "sin_medir", "camaras": ["A"]}},
        "/a/poco_pisado.wav": {"clase": "voz", "anclaje": {"estado": "anclado", "motivo": "y"},
                               "sincronia": {"estado": "sin_medir", "camaras": [], "pisada_s": 29.0,
                                             "motivo": "ninguna cámara la pisa lo bastante para una recta"}},
        "/a/aprox.wav": {"clase": "voz", "anclaje": {"estado": "anclado", "motivo": "del día"},
                         "sincronia": {"estado": "aproximado"}},
        "/a/nada.wav": {"clase": "voz", "anclaje": null, "sincronia": {}},
        "/a/copia.wav": {"clase": "voz", "duplicado_de": "/a/sin_dia.wav", "soundbites": [{}]},
        "/a/copia_fina.wav": {"clase": "voz", "duplicado_de": "/a/fino.wav", "anclaje": {"estado": "anclado"},
                              "sincronia": {"estado": "fino"}},
        "/a/ruido.wav": {"clase": "sin_voz", "soundbites": [{}, {}, {}]},
        "/b/fino.wav": {"clase": "vacio"},
        "/a/sin_clase.wav": {}
    })");
    const Valor r = sb::resumen(d);
    // Compared as a vector, so the order of the keys is fixed as well as their names.
    EXPECT_EQ(r.claves(), (std::vector<std::string>{"medido", "sincronizados", "revisar", "sin_voz", "soundbites"}));
    EXPECT_EQ(r["medido"], Valor(true));
    // Synced by the recording's own verdict: one placed only on its clips measured one by one is a notice.
    // Two recordings named fino.wav (an empty one in /b): each is told apart by its folder.
    EXPECT_EQ(r["sincronizados"], json_leer(R"(["fino.wav [a]", "copia_fina.wav"])"));
    // The notices follow the order of the records, with a clip's own notices right after its
    // recording's. The pending clip C gives none, and D, which has no reason, gets "sin medir".
    // For a recording the sync's reason comes first, then the placement's when the first is
    // missing or empty (aprox.wav gives "del día"), then "sin ubicar".
    EXPECT_EQ(r["revisar"], json_leer(R"([
        {"nombre": "clip.wav", "c": "mic_por_clip", "motivo": "sin ubicar"},
        {"nombre": "clip.wav", "c": "mic_plano_sin_medir", "clip": "B.MP4",
         "motivo": "la envolvente de la voz no confirma la posición", "fallas": [{"c": "envolvente"}]},
        {"nombre": "clip.wav", "c": "mic_plano_sin_medir", "clip": "D.MP4", "motivo": "sin medir",
         "fallas": [{"c": "sin_medir"}]},
        {"nombre": "sin_dia.wav", "c": "mic_sin_ubicar", "motivo": "ningún método dio resultado"},
        {"nombre": "sin_video.wav", "c": "mic_sin_video", "motivo": "ninguna cámara la pisa"},
        {"nombre": "sin_confirmar.wav", "c": "mic_sin_confirmar", "motivo": "sin ubicar"},
        {"nombre": "poco_pisado.wav", "c": "mic_sin_confirmar", "motivo": "ninguna cámara la pisa lo bastante para una recta"},
        {"nombre": "aprox.wav", "c": "mic_sin_confirmar", "motivo": "del día"},
        {"nombre": "nada.wav", "c": "mic_sin_ubicar", "motivo": "sin ubicar"}])"));
    // Everything that is not voice counts here: ruido.wav, the empty /b/fino.wav and the record
    // with no class at all.
    EXPECT_EQ(r["sin_voz"], Valor(3));
    // Soundbites are added up whatever the class of the file: 2 from fino.wav, 1 from copia.wav
    // and 3 from ruido.wav.
    EXPECT_EQ(r["soundbites"], Valor(6));

    const Valor vacio = json_leer(
        R"({"medido": false, "sincronizados": [], "revisar": [], "sin_voz": 0, "soundbites": 0})");
    EXPECT_EQ(sb::resumen(vion::fixtures::carpeta_temporal("sb_lectores.resumen_nada")), vacio);
    // This replaces the file written above. Had version 6 been read, `sin_voz` would be 1 and
    // `medido` true; instead the answer is the same as for a folder with no results.
    std::ofstream(d / "soundbench.json") << R"({"version": 6, "archivos": {"/a.wav": {"clase": "sin_voz"}}})";
    EXPECT_EQ(sb::resumen(d), vacio);
}

// Each reason a clip's record can give, read back as its code and figures (what a page says in its own language);
// several joined, a stretch's until the next stretch, one of another version as "otro".
TEST(SoundbenchLectores, FallasDeClip) {
    namespace mc = sb::motivos_clip;
    // Compares the JSON as text, so the order of the keys and the way the figures are written
    // count too: 42 must not come out as 42.0.
    const auto leer = [](const std::string& m) { return json_texto(sb::fallas_de_clip(m)); };
    // Envelope lags go in as seconds and come back as signed whole milliseconds, so -0.11 gives
    // -110, and without a lag the key `ms` is left out. In the case with two stretches, the "; "
    // inside stretch 1 splits its reasons but both keep `tramo` 1, until the prefix of stretch 2
    // takes over.
    const std::pair<std::string, std::string> casos[] = {
        {mc::pocas_ventanas(1), R"([{"c": "pocas_ventanas", "n": 1, "min": 5}])"},
        {mc::ventanas_sueltas(1, 5), R"([{"c": "ventanas_sueltas", "n": 1, "de": 5}])"},
        {mc::envolvente(0.042), R"([{"c": "envolvente", "ms": 42}])"},
        {mc::envolvente(-0.11), R"([{"c": "envolvente", "ms": -110}])"},
        {mc::envolvente(std::nullopt), R"([{"c": "envolvente"}])"},
        {std::string(mc::AUDIO_ILEGIBLE), R"([{"c": "audio_ilegible"}])"},
        {std::string(mc::NINGUN_TRAMO), R"([{"c": "ningun_tramo"}])"},
        {std::string(mc::VOZ_DISPERSA), R"([{"c": "voz_dispersa"}])"},
        {std::string(mc::PERDIO_AUDIO), R"([{"c": "perdio_audio"}])"},
        {std::string(mc::PARTE_CORRIDA), R"([{"c": "parte_corrida"}])"},
        {"", R"([{"c": "sin_medir"}])"},
        {mc::ventanas_sueltas(3, 8) + "; " + mc::envolvente(std::nullopt),
         R"([{"c": "ventanas_sueltas", "n": 3, "de": 8}, {"c": "envolvente"}])"},
        {mc::tramo(1, mc::ventanas_sueltas(2, 6) + "; " + mc::envolvente(0.02)) + "; " + mc::tramo(2, mc::envolvente(std::nullopt)),
         R"([{"c": "ventanas_sueltas", "n": 2, "de": 6, "tramo": 1}, {"c": "envolvente", "ms": 20, "tramo": 1}, )"
         R"({"c": "envolvente", "tramo": 2}])"},
        {"sólo 4 ventanas con voz, hacen falta 5", R"([{"c": "otro"}])"},
        {"sólo 2 de 4 ventanas caen", R"([{"c": "otro"}])"},
    };
    for (const auto& [motivo, codigos] : casos) EXPECT_EQ(leer(motivo), codigos) << motivo;
    // The texts as the records have always held them.
    EXPECT_EQ(mc::pocas_ventanas(1), "sólo 1 ventanas con pico claro, hacen falta 5");
    // Literal texts are needed here because the table above builds most of its inputs with these
    // same functions, so a wording changed in both the writer and the reader would pass there and
    // still leave stored records unreadable.
    EXPECT_EQ(mc::ventanas_sueltas(1, 5), "sólo 1 de 5 ventanas caen a menos de medio cuadro");
    EXPECT_EQ(mc::tramo(2, "x"), "tramo 2: x");
}

// Four things decide whether a take has its own microphone here: the class is voice, the sync is
// fine, the mode is "entrevista" and the take is listed in `camaras`. T9, T8 and T7 each miss one
// of the first three, and X has a position but is not listed. A clip's `ok` does not matter for
// the text: T1 has it false and its position is still used.
TEST(SoundbenchLectores, TomasConMicrofono) {
    const fs::path d = con_resultados("sb_lectores.tomas", R"({
        "/a/lav.wav": {"clase": "voz", "sincronia": {"estado": "fino", "modo": "entrevista", "camaras": ["T1", "T2", "T3"],
            "por_clip": {"/cam1/T1.MP4": {"pos_s": 10.0, "ok": false}, "/cam1/T2.MP4": {"pos_s": null},
                         "/cam1/X.MP4": {"pos_s": 0.0}, "/cam1/T3.MP4": {"pos_s": 100.0}}},
            "segmentos": [[9.5, "antes"], [10.0, " hola "], [12.0, "qué tal "], [15.0, "fuera"], [100.0, "tres"]]},
        "/a/respaldo.wav": {"clase": "voz", "sincronia": {"estado": "fino", "modo": "entrevista", "camaras": ["T1"],
            "por_clip": {"/cam2/T1.MOV": {"pos_s": 0.0}}}, "segmentos": [[0.0, "hola"], [1.0, "qué tal!"]]},
        "/a/aprox.wav": {"clase": "voz", "sincronia": {"estado": "aproximado", "modo": "entrevista", "camaras": ["T9"],
            "por_clip": {"/c/T9.MP4": {"pos_s": 0.0}}}, "segmentos": [[0.0, "nada"]]},
        "/a/conf.wav": {"clase": "voz", "sincronia": {"estado": "fino", "modo": "confirmado", "camaras": ["T8"]}},
        "/a/ruido.wav": {"clase": "sin_voz", "sincronia": {"estado": "fino", "modo": "entrevista", "camaras": ["T7"]}}
    })");
    EXPECT_EQ(sb::tomas_con_microfono(d), (std::set<std::string>{"T1", "T2", "T3"}));
    // T1: the window [10, 15) takes the phrase at 10 and the one at 12, not the one at 15 nor the one at 9.5; the
    // backup recorder's text is as long and later, so it wins. T3 has no length: an empty window. T2 has no
    // position: no entry.
    const auto textos = sb::texto_de_tomas_con_microfono(d, {{"T1", 5.0}, {"T2", 5.0}});
    // Both candidates for T1 are 13 characters once trimmed, "hola  qué tal" with two spaces and
    // "hola qué tal!", and the tie goes to the later record. Measured before trimming, the first
    // would be 15 and would win.
    EXPECT_EQ(textos, (std::map<std::string, std::string>{{"T1", "hola qué tal!"}, {"T3", ""}}));
    // With 5.1 s the window becomes [10, 15.1) and takes in the phrase at 15. The lavalier's text
    // grows to 20 characters and now beats the backup's 13.
    const auto largo = sb::texto_de_tomas_con_microfono(d, {{"T1", 5.1}});
    EXPECT_EQ(largo.at("T1"), "hola  qué tal  fuera");  // the pieces are joined as stored, then the whole trimmed

    EXPECT_TRUE(sb::tomas_con_microfono(vion::fixtures::carpeta_temporal("sb_lectores.tomas_nada")).empty());
}

// What a build measured and copied for itself (a close-up without sound measured in vain, another shot measured,
// the copy made) is not read by the next build's plan: the records read as the analysis left them, and the close-up
// placed by the clocks keeps the lavalier's words.
TEST(SoundbenchLectores, LoQueUnArmadoHizoParaSi) {
    // The same recording as the analysis leaves it and, below, after a build. The build's marks
    // are `al_armar` on a clip and `copia_al_armar` on the record.
    const std::string analisis = R"({"/a/lav.wav": {"clase": "voz", "sincronia": {"estado": "fino",
            "por_clip": {"/c/B.MP4": {"pos_s": 30.0, "ok": true}}, "por_reloj": {"/c/M.MP4": 2.0}},
            "segmentos": [[2.0, "uno dos"], [30.0, "tres"], [50.0, "cuatro"]]}})";
    // M was measured without finding a position and K was placed at 50 s, both by the build. Both
    // have to go whatever their result, together with the corrected copy, its factor and its head.
    const std::string armado = R"({"/a/lav.wav": {"clase": "voz", "sincronia": {"estado": "fino",
            "por_clip": {"/c/B.MP4": {"pos_s": 30.0, "ok": true},
                         "/c/M.MP4": {"pos_s": null, "ok": false, "motivo": "ffmpeg no pudo leer el audio", "al_armar": true},
                         "/c/K.MP4": {"pos_s": 50.0, "ok": true, "al_armar": true}},
            "por_reloj": {"/c/M.MP4": 2.0}},
            "segmentos": [[2.0, "uno dos"], [30.0, "tres"], [50.0, "cuatro"]],
            "audio_corregido": "/p/soundbench/lav_corregido.wav", "factor_copia": 1.00002, "cabeza_copia_s": 0.5,
            "copia_al_armar": true}})";
    const Valor leido = json_leer(armado);
    EXPECT_EQ(json_texto(sb::sin_lo_del_armado(leido)), json_texto(json_leer(analisis)));
    EXPECT_EQ(json_texto(leido), json_texto(json_leer(armado)));  // the records given are left as they are
    // A copy the analysis made stays.
    Valor con_copia = json_leer(analisis);
    // Without `copia_al_armar` the same field counts as the analysis's work, so the filter has to
    // go by the mark and not by the presence of a copy.
    con_copia["/a/lav.wav"].poner("audio_corregido", "/p/soundbench/lav_corregido.wav");
    EXPECT_EQ(json_texto(sb::sin_lo_del_armado(con_copia)), json_texto(con_copia));

    const fs::path d = con_resultados("sb_lectores.armado", armado);
    // The reader has to drop the build's entries by itself, since the file on disk still holds
    // them. M comes in through `por_reloj`, while B, which is in no `camaras` list, stays out.
    EXPECT_EQ(sb::tomas_con_microfono(d), (std::set<std::string>{"M"}));
    // M's window is [2, 7), from its clock position, and holds only "uno dos". K would give
    // "cuatro" if its build entry at 50 s were read, so its absence shows that the entry was
    // dropped.
    EXPECT_EQ(sb::texto_de_tomas_con_microfono(d, {{"M", 5.0}, {"K", 5.0}}),
              (std::map<std::string, std::string>{{"M", "uno dos"}}));
}

// A missing or null `claridad` is an empty list, while a value that cannot be read as a number
// throws instead of being skipped.
TEST(SoundbenchLectores, Claridad) {
    EXPECT_EQ(sb::_claridad(Valor()), Valor::lista());
    EXPECT_EQ(sb::_claridad(json_leer(R"({"claridad": null})")), Valor::lista());
    // Numbers may be stored as text, and the three fields come out as reals with three decimals.
    // 1.0005 goes down to 1.0 and 3.0015 goes up to 3.002, so a rule that always lifts a final 5
    // would fail here.
    EXPECT_EQ(sb::_claridad(json_leer(R"({"claridad": [[0, "2.71828", -0.12345], ["1.0005", 3.0015, 2]]})")),
              json_leer("[[0.0, 2.718, -0.123], [1.0, 3.002, 2.0]]"));
    EXPECT_THROW(sb::_claridad(json_leer(R"({"claridad": [["a", 1, 2]]})")), std::invalid_argument);
}

// The comparison goes by level and not by name. /b, /d and /e change their state or lose it but
// stay at level 0, which makes the 3 equal ones. /c goes from no state, written "-", to
// "aproximado", from 0 to 1, and so counts as better.
TEST(SoundbenchLectores, Comparacion) {
    EXPECT_EQ(sb::comparar_mediciones(Valor::mapa(), Valor::mapa()),
              json_leer(R"({"mejoraron": [], "empeoraron": [], "iguales": 0, "nuevos": [], "perdidos": []})"));
    const Valor antes = json_leer(R"({
        "/z.wav": {"sincronia": {"estado": "fino"}},
        "/a.wav": {"sincronia": {"estado": "aproximado"}},
        "/b.wav": {},
        "/c.wav": {"sincronia": {}},
        "/d.wav": {"sincronia": {"estado": "sin_medir"}},
        "/e.wav": {"sincronia": {"estado": "enlazado"}},
        "/solo_antes.wav": {}
    })");
    const Valor ahora = json_leer(R"({
        "/nuevo.wav": {},
        "/z.wav": {"sincronia": {"estado": "aproximado"}},
        "/a.wav": {"sincronia": {"estado": "fino"}},
        "/b.wav": {"sincronia": {"estado": "sin_medir"}},
        "/c.wav": {"sincronia": {"estado": "aproximado"}},
        "/d.wav": {"sincronia": {"estado": "sin_anclar"}},
        "/e.wav": {"sincronia": null}
    })");
    // The copy is deep so that a change made inside `antes` by the comparison could not show up in
    // both and go unnoticed.
    const Valor copia = antes.profunda();
    EXPECT_EQ(sb::comparar_mediciones(antes, ahora), json_leer(R"({
        "mejoraron": [["/a.wav", "aproximado", "fino"], ["/c.wav", "-", "aproximado"]],
        "empeoraron": [["/z.wav", "fino", "aproximado"]],
        "iguales": 3, "nuevos": ["/nuevo.wav"], "perdidos": ["/solo_antes.wav"]})"));
    EXPECT_EQ(antes, copia);
    // Level 0 is also the answer for a state with no level of its own, such as "enlazado" or the
    // "-" of a missing one.
    for (const auto& [estado, nivel] : std::vector<std::pair<std::string, int>>{
             {"fino", 2}, {"aproximado", 1}, {"sin_medir", 0}, {"sin_anclar", 0}, {"-", 0}, {"enlazado", 0}})
        EXPECT_EQ(sb::nivel_sincronia(estado), nivel) << estado;
}

TEST(SoundbenchLectores, Tunables) {
    // These are compared exactly, with no tolerance. The two fractions are the doubles nearest to
    // 1/60 and 1/30, so a constant computed another way has to land on the same bits.
    EXPECT_EQ(sb::LEER_CORTO_S, 51.05);
    EXPECT_EQ(sb::TOL_VENTANAS_CLIP, 0.016666666666666666);
    EXPECT_EQ(sb::TOL_ENV_CLIP_S, 0.03333333333333333);
    // Has to stop the test when it fails: the comparison below walks the suggestions for as long
    // as the defaults last, and the next one reads index 11.
    ASSERT_EQ(sb::FRASES_SUGERIDAS.size(), 12u);
    EXPECT_TRUE(std::equal(sb::FRASES_POR_DEFECTO.begin(), sb::FRASES_POR_DEFECTO.end(), sb::FRASES_SUGERIDAS.begin()));
    EXPECT_EQ(sb::FRASES_SUGERIDAS[11], "lejaim");
    // The word pattern takes letters and digits of any script, not punctuation or combining marks.
    UErrorCode e = U_ZERO_ERROR;
    // The last letter is a plain e followed by a combining accent, so only the e matches. The
    // hyphen splits a word and the underscore does not, which gives "Mazal" and "tov_2". The text
    // needs a name of its own because an ICU matcher refers to its input instead of copying it.
    const auto texto = icu::UnicodeString::fromUTF8("¡Mazal-tov_2! שלום e\u0301");
    std::unique_ptr<icu::RegexMatcher> m((*sb::PALABRA).matcher(texto, e));
    std::vector<std::string> palabras;
    while (m->find()) {
        std::string w;
        m->group(e).toUTF8String(w);
        palabras.push_back(w);
    }
    EXPECT_EQ(palabras, (std::vector<std::string>{"Mazal", "tov_2", "שלום", "e"}));
}

// Sets the run and its stage before each test, because the timers below file their seconds under
// "microfonos_partes", after the stage's name.
class SoundbenchAvance : public ::testing::Test {
protected:
    void SetUp() override {
        vion::eventos::configurar("analizar");
        vion::eventos::etapa("analizar", "microfonos");
    }
};

// Keeps just the progress events of a capture, in order, so other events on the channel do not
// upset the counts.
std::vector<Valor> progresos(const std::vector<std::string>& lineas) {
    std::vector<Valor> r;
    for (const Valor& v : vion::pruebas::Captura::leer(lineas))
        if (v["tipo"] == Valor("progreso")) r.push_back(v);
    return r;
}

TEST_F(SoundbenchAvance, PasosYDetalle) {
    // A fraction becomes thousandths, held at 1000 when it goes past 1. Halves go to the even
    // step: 0.0015 is 1.5 and gives 2, while 0.0025 is 2.5 and also gives 2.
    const struct {
        double f;
        std::int64_t n;
    } casos[] = {{1.3, 1000}, {0.29, 290}, {0.0005, 0}, {0.0015, 2}, {0.0025, 2}, {1.0, 1000}};
    for (const auto& c : casos) {
        vion::pruebas::Captura cap;  // a fresh channel lets the first progress line through
        sb::_avance(c.f, "ZOOM0001.WAV");
        const auto p = progresos(cap.cerrar());
        ASSERT_EQ(p.size(), 1u) << c.f;
        EXPECT_EQ(p[0]["hecho"], Valor(c.n)) << c.f;
        EXPECT_EQ(p[0]["total"], Valor(1000));
        EXPECT_EQ(p[0]["unidad"], Valor("pasos"));
    }
    vion::pruebas::Captura cap;
    sb::_avance(0.5, "ZOOM0002.WAV");
    // A call without a name keeps the last one given, so the closing line still says ZOOM0002.WAV.
    // Both lines come out although they are sent back to back.
    sb::_avance(1.0);
    const auto p = progresos(cap.cerrar());
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[1]["detalle"], Valor("ZOOM0002.WAV"));
}

TEST_F(SoundbenchAvance, SinCanalYConFallos) {
    // The calls below are meant to run with no channel open. With a capture still alive they would
    // prove nothing about that case.
    ASSERT_FALSE(vion::eventos::activo());
    EXPECT_NO_THROW(sb::_avance(0.5, "x"));
    { sb::Cronometro c("escuchar"); }
    testing::internal::CaptureStdout();
    sb::_aviso("listo. 2 archivo(s)");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[audio] listo. 2 archivo(s)\n");

    // Read with a fallback because the part may not have been timed yet. The check afterwards is
    // against this figure and not against zero, since the time could already hold something.
    const double antes = vion::eventos::tiempos()["microfonos_partes"].obtener("sincronia").numero_o(0.0);
    // The timer records from its destructor as the exception unwinds, so a failed measurement
    // still shows the time it took. The 80 ms round up to a tenth, where a much shorter sleep
    // could round to nothing and leave the figure as it was.
    EXPECT_THROW(
        {
            sb::Cronometro c("sincronia");
            std::this_thread::sleep_for(std::chrono::milliseconds(80));  // the run's timings keep tenths
            throw std::runtime_error("falló");
        },
        std::runtime_error);
    EXPECT_GT(vion::eventos::tiempos()["microfonos_partes"]["sincronia"].como_real(), antes);
    // The day placement is timed only when it succeeds.
    try {
        // With `false`, leaving the block through an exception records nothing. The block further
        // down calls detener() before its end, and that is when the part appears.
        sb::Cronometro c("ubicar", false);
        throw std::runtime_error("falló");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(vion::eventos::tiempos().obtener("microfonos_partes").contiene("ubicar"));
    {
        sb::Cronometro c("ubicar", false);
        c.detener();
    }
    EXPECT_TRUE(vion::eventos::tiempos()["microfonos_partes"].contiene("ubicar"));
}

}  // namespace
