// Review controls: validation and migration cases, the file read and written, the build parameters.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/ajustes.h"
#include "fixtures/fixtures.h"

namespace {

namespace ajustes = vion::ajustes;
using vion::herramientas::json_leer;
using vion::herramientas::json_texto;
using vion::herramientas::Valor;

// Reads in binary so that comparisons see the exact bytes on disk. A file that does not open gives
// an empty string, which then fails the comparison in the caller.
std::string leer_todo(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Each row runs one input through validar and expects either the completed controls, in a fixed
// key order, or the exact message of the refusal. An old nit value stands in for foc and luz where
// they are absent: nit 0.3 with foc 0.8 gives foc 0.8 and luz 0.3. A dur above 0.5 is accepted but
// lowered to 0.5, while one below -2 is refused.
TEST(Ajustes, Validar) {
    const struct {
        const char* entrada;
        const char* controles;  // the completed controls, or nullptr when refused
        const char* error;
    } casos[] = {
        {R"({})", R"({"mov": 0.5, "foc": 0.5, "luz": 0.5, "exi": 0.5, "dur": 0.5, "frag": 3, "cont": 1})", nullptr},
        {R"({"nit": 0.3})", R"({"mov": 0.5, "foc": 0.3, "luz": 0.3, "exi": 0.5, "dur": 0.5, "frag": 3, "cont": 1})",
         nullptr},
        {R"({"nit": 0.3, "foc": 0.8})",
         R"({"mov": 0.5, "foc": 0.8, "luz": 0.3, "exi": 0.5, "dur": 0.5, "frag": 3, "cont": 1})", nullptr},
        {R"({"dur": 0.8})", R"({"mov": 0.5, "foc": 0.5, "luz": 0.5, "exi": 0.5, "dur": 0.5, "frag": 3, "cont": 1})",
         nullptr},
        {R"({"dur": -2, "cont": -3})",
         R"({"mov": 0.5, "foc": 0.5, "luz": 0.5, "exi": 0.5, "dur": -2, "frag": 3, "cont": -3})", nullptr},
        {R"({"mov": 1, "cont": 3600})",
         R"({"mov": 1, "foc": 0.5, "luz": 0.5, "exi": 0.5, "dur": 0.5, "frag": 3, "cont": 3600})", nullptr},
        {R"({"dur": -2.5})", nullptr, "dur va de -2 a 1"},
        {R"({"frag": 3.0})", nullptr, "frag es un entero de 0 a 3"},
        {R"({"frag": 4})", nullptr, "frag es un entero de 0 a 3"},
        {R"({"mov": true})", nullptr, "mov, foc, luz y exi van de 0 a 1"},
        {R"({"exi": 1.01})", nullptr, "mov, foc, luz y exi van de 0 a 1"},
        {R"({"luz": NaN})", nullptr, "mov, foc, luz y exi van de 0 a 1"},
        {R"({"cont": 4})", nullptr, "cont es 0, 1, 2, 3, de 5 a 3600 segundos o, en negativo, de 2 a 3600 segundos"},
        {R"({"cont": -1})", nullptr, "cont es 0, 1, 2, 3, de 5 a 3600 segundos o, en negativo, de 2 a 3600 segundos"},
        {R"({"cont": 3601})", nullptr,
         "cont es 0, 1, 2, 3, de 5 a 3600 segundos o, en negativo, de 2 a 3600 segundos"},
        {R"({"xyz": 1})", nullptr, "controles invalidos: {'xyz'}"},
        {R"([1, 2])", nullptr, "controles invalidos: [1, 2]"},
        {R"("alto")", nullptr, "controles invalidos: alto"},
    };
    for (const auto& c : casos) {
        const Valor entrada = json_leer(c.entrada);
        // Taken before the call, since the check after it compares against this text to show that
        // validar works on its own copy.
        const std::string antes = json_texto(entrada);
        if (c.controles) {
            EXPECT_EQ(json_texto(ajustes::validar(entrada)), c.controles) << c.entrada;
        } else {
            // The message matters as well as the type, so the exception is caught by hand.
            // ADD_FAILURE is reached only when validar returns normally.
            try {
                ajustes::validar(entrada);
                ADD_FAILURE() << c.entrada << " was accepted";
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), c.error) << c.entrada;
            }
        }
        EXPECT_EQ(json_texto(entrada), antes) << "the caller's value changed: " << c.entrada;
    }
}

// The expected factors all fit 2^(2x - 1): 0 halves, 0.5 leaves the value alone and 1 doubles it.
TEST(Ajustes, FormulasYTopes) {
    // Compared as printed digits, here those of 2^-0.3, so that a drift in the last places fails,
    // not just a visibly different number.
    EXPECT_EQ(vion::herramientas::repr_real(ajustes::fac(0.35)), "0.8122523963562355");
    EXPECT_EQ(vion::herramientas::repr_real(ajustes::fac(0.6)), "1.1486983549970349");
    EXPECT_EQ(ajustes::fac(0.0), 0.5);
    EXPECT_EQ(ajustes::fac(0.5), 1.0);
    EXPECT_EQ(ajustes::fac(1.0), 2.0);
    // The exponent falls as dur rises. With dur -2 the base is multiplied by 2^5, so 2.0 becomes
    // 64.0; with dur 1 it is multiplied by 2^-1 and becomes 1.0.
    EXPECT_EQ(ajustes::min_dur(2.0, -2.0), 64.0);
    EXPECT_EQ(ajustes::min_dur(2.0, 1.0), 1.0);
    // A negative cont is a cap in seconds with its sign dropped, so -3 gives 3.0, and 5 stands for
    // itself. 2 and 3 are codes for 10 and 60 seconds, and 0 and 1 set no cap. 4 yields none here,
    // though validar refuses it.
    const struct {
        std::int64_t cont;
        std::optional<double> tope;
    } topes[] = {{-3, 3.0}, {-3600, 3600.0}, {0, std::nullopt}, {1, std::nullopt}, {2, 10.0},
                 {3, 60.0}, {4, std::nullopt}, {5, 5.0}};
    for (const auto& t : topes) EXPECT_EQ(ajustes::tope(t.cont), t.tope) << t.cont;
}

TEST(Ajustes, MigrarSoloMapas) {
    // nit is removed and fills only the gap: foc keeps its own 0.1 and luz takes the 0.4.
    EXPECT_EQ(json_texto(ajustes::migrar(json_leer(R"({"mov": 0.2, "nit": 0.4, "foc": 0.1})"))),
              R"({"foc": 0.1, "luz": 0.4, "mov": 0.2})");
    // Anything but a map passes through untouched, so refusing it is left to validar.
    EXPECT_EQ(json_texto(ajustes::migrar_r(json_leer("[1]"))), "[1]");
    const Valor sin = json_leer(R"({"mov": 0.2})");
    EXPECT_TRUE(ajustes::migrar_r(sin).mismo(sin));
}

// Whatever the file holds, reading gives usable controls: a missing, unreadable or refused file
// yields the recommended set instead of an exception.
TEST(Ajustes, Leer) {
    const std::filesystem::path d = vion::fixtures::carpeta_temporal("ajustes.leer");
    // Reads from disk again on each call, so every check sees the file as last written.
    const auto leer = [&] { return json_texto(ajustes::leer(d)); };
    const std::string recomendados =
        R"({"controles": {"mov": 0.5, "foc": 0.5, "luz": 0.5, "exi": 0.5, "dur": 0.5, "frag": 3, "cont": 1}, )"
        R"("preset": "recomendado"})";
    EXPECT_EQ(leer(), recomendados);  // no file

    // One bad control discards the whole file rather than just that value. A known preset name
    // without controls expands to that preset's set, and valid controls that match no preset come
    // back with a null name.
    const struct {
        const char* archivo;
        const char* resultado;  // nullptr: the recommended controls
    } casos[] = {
        {R"({"version": 2, "controles": {"nit": 0.3}})",
         R"({"controles": {"mov": 0.5, "foc": 0.3, "luz": 0.3, "exi": 0.5, "dur": 0.5, "frag": 3, "cont": 1}, )"
         R"("preset": null})"},
        {R"({"preset": "estricto"})",
         R"({"controles": {"mov": 0.35, "foc": 0.35, "luz": 0.35, "exi": 0.35, "dur": 0.5, "frag": 3, "cont": 1}, )"
         R"("preset": "estricto"})"},
        {R"({"controles": {"mov": 1.0, "foc": 0.5, "luz": 0.5, "exi": 0.5, "dur": 0.5, "frag": 3, "cont": 1.0}})",
         nullptr},  // cont must be an integer
        {R"({"controles": {"dur": 0.9, "frag": 3.0e0}})", nullptr},
        {R"({"preset": "extremo"})", nullptr},
        {R"({"version": 2})", nullptr},
        {R"([1, 2])", nullptr},
        {R"({"controles": )", nullptr},
        {"\xff\xfe{}", nullptr},
    };
    for (const auto& c : casos) {
        // The stream is a temporary, so it is closed and flushed at the end of this statement,
        // before leer opens the file. Truncation keeps the tail of a longer earlier row from
        // surviving.
        std::ofstream(d / "ajustes.json", std::ios::binary | std::ios::trunc) << c.archivo;
        EXPECT_EQ(leer(), c.resultado ? c.resultado : recomendados) << c.archivo;
    }
    // dur 0.8 is lowered to 0.5: these are the recommended controls again.
    std::ofstream(d / "ajustes.json", std::ios::trunc) << R"({"controles": {"dur": 0.8, "mov": 0.5}})";
    // The file names no preset, so the name comes from comparing the completed controls with the
    // known sets.
    EXPECT_EQ(leer(), recomendados);
    // Presets compare as numbers: 3.0 equals 3.
    EXPECT_EQ(ajustes::_preset_de(json_leer(
                  R"({"mov": 0.5, "foc": 0.5, "luz": 0.5, "exi": 0.5, "dur": 0.5, "frag": 3.0, "cont": 1.0})")),
              "recomendado");
    // The comparison fills in no defaults: a partial map matches no preset even when the values it
    // has agree with one.
    EXPECT_EQ(ajustes::_preset_de(json_leer(R"({"mov": 0.5})")), std::nullopt);
}

TEST(Ajustes, GuardarByteAByte) {
    const std::filesystem::path d = vion::fixtures::carpeta_temporal("ajustes.guardar");
    // An empty map is completed before it is saved, so the file holds all seven controls.
    const Valor r = ajustes::guardar(d, Valor::mapa());
    // Fixes the format to the byte: two-space indent, the version first, no newline at the end.
    // The preset name is returned to the caller but not stored.
    EXPECT_EQ(leer_todo(d / "ajustes.json"),
              "{\n"
              "  \"version\": 2,\n"
              "  \"controles\": {\n"
              "    \"mov\": 0.5,\n"
              "    \"foc\": 0.5,\n"
              "    \"luz\": 0.5,\n"
              "    \"exi\": 0.5,\n"
              "    \"dur\": 0.5,\n"
              "    \"frag\": 3,\n"
              "    \"cont\": 1\n"
              "  }\n"
              "}");
    EXPECT_EQ(r["preset"].como_texto(), "recomendado");

    // Refused controls write nothing.
    EXPECT_THROW(ajustes::guardar(d, json_leer(R"({"cont": 4})")), std::invalid_argument);
    // The refusal comes before any writing, so the file from the first save still reads as it did.
    EXPECT_EQ(ajustes::leer(d)["preset"].como_texto(), "recomendado");

    // nit 0.6 supplies foc and luz, and dur 1 is lowered to 0.5. Only after both steps do the
    // controls equal the permisivo set.
    const Valor p = ajustes::guardar(d, json_leer(R"({"nit": 0.6, "mov": 0.6, "exi": 0.6, "dur": 1})"));
    EXPECT_EQ(p["preset"].como_texto(), "permisivo");
    EXPECT_EQ(json_texto(ajustes::leer(d)), json_texto(p));
    // After two successful saves only the file itself may remain, so a temporary file or a
    // needless copy set aside would fail here.
    for (const auto& e : std::filesystem::directory_iterator(d))
        EXPECT_EQ(e.path().filename(), "ajustes.json") << "left behind: " << e.path();
}

TEST(Ajustes, ArchivoDanadoQuedaAParte) {
    const std::filesystem::path d = vion::fixtures::carpeta_temporal("ajustes.danado");
    // Cut off in the middle of a map, so it cannot be parsed.
    const std::string danado = R"({"version": 2, "controles": {"mov": 0.4, "foc")";
    std::ofstream(d / "ajustes.json", std::ios::binary) << danado;
    // Saving over an unreadable file first keeps its contents under a name starting with
    // ajustes.json.ilegible-, then writes the new one.
    ajustes::guardar(d, json_leer(R"({"mov": 0.4})"));
    std::vector<std::filesystem::path> apartados;
    for (const auto& e : std::filesystem::directory_iterator(d))
        if (e.path().filename().string().starts_with("ajustes.json.ilegible-")) apartados.push_back(e.path());
    // Has to be an ASSERT, because the next line indexes the first element.
    ASSERT_EQ(apartados.size(), 1u);
    EXPECT_EQ(leer_todo(apartados[0]), danado);
    EXPECT_EQ(ajustes::leer(d)["controles"]["mov"].como_real(), 0.4);

    // A usable file is simply replaced.
    ajustes::guardar(d, Valor::mapa());
    // Counts the entries other than ajustes.json. The single one is the copy set aside earlier;
    // the second save found a readable file and added none.
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(d)) n += e.path().filename() != "ajustes.json";
    EXPECT_EQ(n, 1u);
}

TEST(Ajustes, ASkill) {
    const Valor skill = json_leer(
        R"({"otro": "x", "min_score": 0.4, "motion_reject_threshold": 2.0, "min_clip_duration": 2.0, "continuidad": 7})");
    // Controls left out are completed first, so foc and luz count as 0.5 and give factor 1.0. mov
    // 1 doubles the motion threshold from 2.0 to 4.0. exi 0 has factor 0.5 and min_score is
    // divided by it: 0.4 / 0.5 = 0.8. dur 0 turns 2.0 seconds into 4.0. The old continuidad 7 is
    // overwritten, and unrelated keys such as otro stay.
    const Valor r = ajustes::a_skill(skill, json_leer(R"({"mov": 1, "exi": 0, "dur": 0, "frag": 1, "cont": -3})"));
    EXPECT_EQ(json_texto(r),
              R"({"otro": "x", "min_score": 0.8, "motion_reject_threshold": 4.0, "min_clip_duration": 4.0, )"
              R"("continuidad": true, "shake_factor": 2.0, "fac_mov": 2.0, "fac_foc": 1.0, "fac_luz": 1.0, )"
              R"("fragmentos_por_clip": 2, "tope_continuidad": 3.0})");
    EXPECT_EQ(skill["continuidad"].como_entero(), 7);  // the given map is not changed

    // frag 3 means no limit on fragments, written as null. A null tope_continuidad does not by
    // itself mean that continuity is off: cont 1 has no cap either, yet leaves continuidad true.
    const Valor r0 = ajustes::a_skill(skill, json_leer(R"({"frag": 3, "cont": 0})"));
    EXPECT_TRUE(r0["fragmentos_por_clip"].es_nulo());
    EXPECT_FALSE(r0["continuidad"].como_bool());
    EXPECT_TRUE(r0["tope_continuidad"].es_nulo());
    EXPECT_TRUE(ajustes::a_skill(skill, json_leer(R"({"cont": 1})"))["continuidad"].como_bool());

    // A skill without all the thresholds to be scaled is an error, not a case for defaults, and
    // differs in type from refused controls.
    EXPECT_THROW(ajustes::a_skill(json_leer(R"({"min_score": 1})"), Valor::mapa()), std::out_of_range);
    EXPECT_THROW(ajustes::a_skill(skill, json_leer(R"({"frag": -1})")), std::invalid_argument);
}

}  // namespace
