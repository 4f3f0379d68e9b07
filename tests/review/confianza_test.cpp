// The trust report: the text table and its helpers, the seven sections on their worked examples in both
// languages, the report record (no cut, the unread review list, the headline, the header) and the HTML page and
// its save.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <tuple>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <cstdio>
#include <fstream>
#include <limits>

#include "analysis/sellos.h"
#include "audio/soundbench.h"
#include "core/eventos.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "core/proyecto.h"
#include "fixtures/fixtures.h"
#include "review/confianza/interno.h"
#include "review/mesa/interno.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;
namespace cf = vion::confianza;

namespace {

// Creates the parent folders first, so a test can name a nested path straight away. The stream is
// a temporary that closes at the end of the statement, so the text is on disk before the code
// under test reads it.
void escribir(const fs::path& p, const std::string& t) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << t;
}
// Writes a record to disk, while cf::json reads one: the two share a name, and only the namespace
// tells them apart. Non-ASCII text is written as UTF-8 instead of escapes, so accented camera
// names reach the report as a project file would hold them.
void json(const fs::path& p, const Valor& v) {
    vion::herramientas::OpcionesJson op;
    op.ensure_ascii = false;
    escribir(p, vion::herramientas::json_texto(v, op));
}
std::string texto(const fs::path& p) { return vion::plataforma::leer_texto(p); }
Valor lista(std::initializer_list<Valor> xs) { return Valor::lista(xs); }
Valor mapa(std::initializer_list<std::pair<std::string, Valor>> xs) { return Valor::mapa(xs); }

// A row as (estado, Spanish text, English text, Spanish detail, English detail), for compact expectations.
struct Fila {
    // What a field left empty means depends on the field. An empty `en` or `det_en` is not
    // compared; an empty `det_es` claims that the row has no detail; an empty `estado` is used by
    // one test to say that no row is expected at all.
    std::string estado, es, en, det_es, det_en;
};
// Flattens a row of the report. A row without `detalle` gives empty detail strings, so a missing
// detail and an empty one look alike here; tests that care about the difference compare the row's
// keys instead.
Fila de(const Valor& f) {
    Fila r{f["estado"].como_texto(), f["texto"]["es"].como_texto(), f["texto"]["en"].como_texto(), "", ""};
    if (const Valor* d = f.buscar("detalle")) {
        r.det_es = (*d)["es"].como_texto();
        r.det_en = (*d)["en"].como_texto();
    }
    return r;
}
// Compares one row with its expected form. State, Spanish text and Spanish detail are checked each
// time; the English ones only when given, so a table of cases can spell out one language. The
// Spanish text is printed with a failing state or detail to show which row it was.
void igual(const Valor& f, const Fila& e) {
    const Fila x = de(f);
    EXPECT_EQ(x.estado, e.estado) << e.es;
    EXPECT_EQ(x.es, e.es);
    if (!e.en.empty()) {
        EXPECT_EQ(x.en, e.en);
    }
    EXPECT_EQ(x.det_es, e.det_es) << e.es;
    if (!e.det_en.empty()) {
        EXPECT_EQ(x.det_en, e.det_en);
    }
}

class Confianza : public ::testing::Test {
protected:
    // Takes the folder's name from the running test, so the tests of this fixture do not read each
    // other's soundbench.json or edit_plan.json. Files left by an earlier block of the same test
    // do stay, and several tests remove or overwrite them for that reason.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        d = vion::fixtures::carpeta_temporal(std::string("confianza.") + info->name());
    }
    // The project record: three cameras, Boda, Cámara B, Salón, plus `mas`.
    Valor proyecto(const Valor& mas = Valor::mapa()) {
        // Builds the record, lets `mas` add or replace keys, writes it and returns it. Both forms
        // are needed: the section functions are handed the record, while cf::generar reads
        // proyecto.json from the folder. `creado` is the date the report falls back on when there
        // are no stamps.
        Valor p = mapa({{"nombre", "Boda de Ana"},
                        {"creado", "2026-11-30T09:00:00"},
                        {"camaras", lista({mapa({{"nombre", "Boda"}, {"carpeta", (d / "m" / "boda").string()}}),
                                           mapa({{"nombre", "Cámara B"}, {"carpeta", (d / "m" / "camb").string()}}),
                                           mapa({{"nombre", "Salón"}, {"carpeta", (d / "m" / "salon").string()}})})}});
        // The extra keys go in last, so they win over the defaults: passing an empty `nombre`, for
        // instance, replaces the project's name.
        for (const auto& [k, v] : mas.entradas()) p.poner(k, v);
        json(d / "proyecto.json", p);
        return p;
    }
    // The project folder of the running test: the record, the plan and the measurements are
    // written straight into it, and it is what the functions under test receive.
    fs::path d;
};

}  // namespace

// ---- Table and helpers ---------------------------------------------------------------------------------------

TEST(ConfianzaTextos, TablaDeDosBloquesIguales) {
    // The table is a sequence of language blocks and its order counts: Spanish first, English
    // second. The sizes are asserted before the loop because it reads both blocks with one index,
    // and a shorter English block would be read past its end.
    const auto& tabla = cf::TEXTOS();
    ASSERT_EQ(tabla[0].first, "es");
    ASSERT_EQ(tabla[1].first, "en");
    const cf::Bloque& es = tabla[0].second;
    const cf::Bloque& en = tabla[1].second;
    ASSERT_EQ(es.size(), 91u);
    ASSERT_EQ(en.size(), es.size());
    std::map<cf::Nodo::Tipo, int> tipos;
    int en_grupos = 0;
    // Walks both languages side by side. Equal keys, kinds, arities and children mean that a text
    // found or called in one language can be found and called with the same arguments in the
    // other; a sentence added to one block alone fails here.
    for (std::size_t i = 0; i < es.size(); ++i) {
        const auto& [k, a] = es[i];
        const auto& [k2, b] = en[i];
        EXPECT_EQ(k, k2);
        EXPECT_EQ(a.tipo, b.tipo) << k;
        EXPECT_EQ(a.aridad, b.aridad) << k;
        ASSERT_EQ(a.hijos.size(), b.hijos.size()) << k;
        for (std::size_t j = 0; j < a.hijos.size(); ++j) EXPECT_EQ(a.hijos[j].clave, b.hijos[j].clave);
        EXPECT_EQ(a.lista.size(), b.lista.size());
        ++tipos[a.tipo];
        if (a.tipo == cf::Nodo::Tipo::grupo) en_grupos += static_cast<int>(a.hijos.size());
    }
    // The kinds add up to the size of the table: 22 + 3 + 1 + 62 + 3 = 91. Counting the Spanish
    // block is enough, since the loop has compared each kind with the English one. The 35 texts
    // inside the three groups are counted apart. A new text means changing these numbers.
    EXPECT_EQ(tipos[cf::Nodo::Tipo::texto], 22);
    EXPECT_EQ(tipos[cf::Nodo::Tipo::mapa], 3);
    EXPECT_EQ(tipos[cf::Nodo::Tipo::lista], 1);
    EXPECT_EQ(tipos[cf::Nodo::Tipo::funcion], 62);
    EXPECT_EQ(tipos[cf::Nodo::Tipo::grupo], 3);
    EXPECT_EQ(en_grupos, 35);
    EXPECT_EQ(es[86].clave, "nadaRevisar");
    EXPECT_EQ(es[87].clave, "revisarIlegible");
}

TEST(ConfianzaTextos, BusquedaDeClaves) {
    EXPECT_EQ(cf::t("local", {Valor(3)}), cf::t("local"));  // arguments of a static text are ignored
    EXPECT_EQ(cf::t("local")["en"], Valor("Everything was measured on this computer. No file left it."));
    // A dot in the key goes down into a group, and the result holds both languages at once. Where
    // the text is itself a map or a list, the whole map or list comes back under each language, as
    // for "estado" and "limites".
    EXPECT_EQ(cf::t("secciones.revisar"), mapa({{"es", "Conviene revisar"}, {"en", "Worth a look"}}));
    EXPECT_EQ(cf::t("estado")["es"], mapa({{"ok", "medido"}, {"atento", "conviene mirar"}, {"neutro", "dato"}}));
    EXPECT_EQ(cf::t("revisar.hora_dudosa", {Valor("Cam A")}),
              mapa({{"es", "La hora de Cam A no es segura."}, {"en", "Cam A's time isn't reliable."}}));
    EXPECT_EQ(cf::t("limites")["en"].tamano(), 4u);
    // Which microphone plays where: how long it sounds, and the others that sound in its shots where it does not.
    EXPECT_EQ(cf::t("micSuenaEn", {Valor(18.5), lista({"LAV0002.WAV", "SALA0001.WAV"})}),
              mapa({{"es", "En el corte suena 18,5 s; en sus planos, donde él no, suenan LAV0002.WAV y SALA0001.WAV."},
                    {"en", "In the cut it plays 18.5 s; in its shots, where it does not, LAV0002.WAV and SALA0001.WAV "
                           "play."}}));
    EXPECT_EQ(cf::t("micSuenaEn", {Valor(1.0), lista({"LAV0001.WAV"})})["en"],
              Valor("In the cut it plays 1.0 s; in its shots, where it does not, LAV0001.WAV plays."));
    // One recording whose folder's name holds a comma is still one.
    EXPECT_EQ(cf::t("micSuenaEn", {Valor(1.0), lista({"TASCAM_0001.WAV [Lav 1, best man]"})})["es"],
              Valor("En el corte suena 1,0 s; en sus planos, donde él no, suena TASCAM_0001.WAV [Lav 1, best man]."));
    EXPECT_EQ(cf::t("micSuenaEn", {Valor(40.2), Valor("")})["es"], Valor("En el corte suena 40,2 s."));
    // The two exceptions tell different mistakes apart. A key that is not in the table, be it a
    // whole key, a child of a group or a group name with nothing after the dot, is out_of_range; a
    // known text called with the wrong number of arguments is invalid_argument.
    EXPECT_THROW(cf::t("secciones."), std::out_of_range);
    EXPECT_THROW(cf::t("revisar.no_existe", {Valor("x")}), std::out_of_range);
    EXPECT_THROW(cf::t("noHay"), std::out_of_range);
    EXPECT_THROW(cf::t("tCamaras", {Valor(1)}), std::invalid_argument);
    // hay_clave answers without throwing, so a caller holding a code from a project file can ask
    // before it calls cf::t.
    EXPECT_TRUE(cf::hay_clave("motivo.zona"));
    EXPECT_FALSE(cf::hay_clave("motivo.otro"));
}

TEST(ConfianzaTextos, Formatos) {
    struct CasoD {
        double x;
        int n;
        bool coma;
        const char* r;
    };
    // Rounding works on the binary value and sends exact ties to the even digit: 0.8125 gives
    // 0.812 and 1.25 gives 1.2, while 2.675 is stored slightly below its name and gives 2.67.
    // Thousands are not separated, and -0.04 keeps its sign as -0,0.
    for (const CasoD& c : std::vector<CasoD>{{0.8125, 3, true, "0,812"}, {0.8125, 3, false, "0.812"}, {1.25, 1, true, "1,2"},
                                             {2.675, 2, false, "2.67"},  {12.3456, 2, true, "12,35"}, {1234.5, 1, true, "1234,5"},
                                             {3.6, 0, true, "4"},        {2, 1, false, "2.0"},        {-0.04, 1, true, "-0,0"}})
        EXPECT_EQ(cf::d(c.x, c.n, c.coma), c.r) << c.x;

    // The seconds are rounded first and split afterwards, so 59.6 reads "1 min 0 s" and not "60
    // s", and 3599.5 reaches a full hour. A tie goes to the even second: 2.5 gives 2. From an hour
    // up the seconds are dropped, and hours do not turn into days: 90061 s is 25 h 1 min.
    const std::vector<std::pair<Valor, const char*>> durs = {
        {Valor(3725), "1 h 2 min"}, {Valor(7200), "2 h 0 min"}, {Valor(90061), "25 h 1 min"}, {Valor(3599.5), "1 h 0 min"},
        {Valor(125), "2 min 5 s"},  {Valor(120), "2 min 0 s"},  {Valor(59.6), "1 min 0 s"},   {Valor(59.5), "1 min 0 s"},
        {Valor(42), "42 s"},        {Valor(2.5), "2 s"},        {Valor(), "0 s"},             {Valor(0), "0 s"}};
    for (const auto& [s, r] : durs) EXPECT_EQ(cf::dur(s), r) << vion::herramientas::repr(s);

    // The number is compared by value but printed as it came, so 1.0 takes the singular and still
    // reads "1.0". cf::v picks the verb by the same rule without printing the number.
    EXPECT_EQ(cf::pl(Valor(1.0), "vez", "veces"), "1.0 vez");
    EXPECT_EQ(cf::pl(Valor(0), "vez", "veces"), "0 veces");
    EXPECT_EQ(cf::pl(Valor(2.5), "vez", "veces"), "2.5 veces");
    EXPECT_EQ(cf::v(Valor(1), "está", "están"), "está");

    struct CasoF {
        Valor iso;
        const char *es, *en;
    };
    // Only the first ten characters are read as a date. "2024-02-29x" therefore works, while
    // "2026-1-5T10:00" does not, because its first ten characters run into the time. Days that do
    // not exist, such as February 30 or February 29 of 2025, return the text as given, and a null
    // gives an empty string.
    for (const CasoF& c : std::vector<CasoF>{{Valor("2026-12-03T10:15:00"), "3 de diciembre de 2026", "December 3, 2026"},
                                             {Valor("2026-01-05"), "5 de enero de 2026", "January 5, 2026"},
                                             {Valor("2026-1-5"), "5 de enero de 2026", "January 5, 2026"},
                                             {Valor("2024-02-29x"), "29 de febrero de 2024", "February 29, 2024"},
                                             {Valor("2026-1-5T10:00"), "2026-1-5T10:00", "2026-1-5T10:00"},
                                             {Valor("2026-02-30T00:00:00"), "2026-02-30T00:00:00", "2026-02-30T00:00:00"},
                                             {Valor("2025-02-29"), "2025-02-29", "2025-02-29"},
                                             {Valor(""), "", ""},
                                             {Valor(), "", ""}}) {
        EXPECT_EQ(cf::fecha(c.iso, "es"), c.es);
        EXPECT_EQ(cf::fecha(c.iso, "en"), c.en);
    }
    // The language is looked up after the date has been understood: an unknown language throws for
    // a real date, while a text that is no date comes back before the language matters.
    EXPECT_THROW(cf::fecha(Valor("2026-01-05"), "fr"), std::out_of_range);
    EXPECT_EQ(cf::fecha(Valor("no es fecha"), "fr"), "no es fecha");

    EXPECT_EQ(cf::letra(0), "A");
    EXPECT_EQ(cf::letra(25), "Z");
    EXPECT_EQ(cf::letra(26), "[");
    EXPECT_EQ(cf::letra(27), "\\");
    // Both kinds of slash separate folders, whichever system the path came from, so a mixed path
    // still ends in its file name. A path that ends in a slash has an empty name.
    EXPECT_EQ(cf::nombre("C:\\rodaje/b\\DSC_0042.MP4"), "DSC_0042.MP4");
    EXPECT_EQ(cf::nombre("/a/b/"), "");
    EXPECT_EQ(cf::nombre("solo"), "solo");

    // unir joins texts language by language with a space and skips nulls and empty maps, so
    // optional sentences can be passed without checks; when nothing is left the result is null.
    const Valor x = cf::dos("a", "b"), y = cf::dos("c", "d");
    EXPECT_TRUE(cf::unir({}).es_nulo());
    EXPECT_TRUE(cf::unir({Valor(), Valor::mapa()}).es_nulo());
    EXPECT_EQ(cf::unir({x, Valor(), y}), cf::dos("a c", "b d"));
    EXPECT_EQ(cf::unir({x}), x);
    // Even a single text comes back as a separate object: equal to the one passed but not the
    // same, so a change to the result does not reach the argument.
    EXPECT_FALSE(cf::unir({x}).mismo(x));
    // Optional parts that are empty leave no key behind. The page and the tests rely on this to
    // tell a row without detail from one with it, and the order of the keys is part of what is
    // checked.
    const Valor f = cf::fila("ok", x, Valor::mapa(), Valor(""));
    EXPECT_EQ(f.claves(), (std::vector<std::string>{"estado", "texto"}));
    EXPECT_EQ(cf::fila("ok", x, y, Valor("n")).claves(), (std::vector<std::string>{"estado", "texto", "detalle", "a"}));
}

TEST(ConfianzaTextos, LecturaDeArchivos) {
    const fs::path d = vion::fixtures::carpeta_temporal("confianza.json");
    const Valor def = Valor("defecto");
    escribir(d / "bom.json", "\xef\xbb\xbf{}");
    // The lone byte E9 is Latin-1 for an accented letter and not valid UTF-8, so the file counts
    // as unreadable and the default is returned, just as for a folder or a missing file.
    escribir(d / "latin1.json", "{\"a\": \"\xe9\"}");
    escribir(d / "nulo.json", "null");
    escribir(d / "lista.json", "[1, 2]");
    escribir(d / "nan.json", "{\"x\": NaN}");
    fs::create_directories(d / "carpeta.json");
    EXPECT_EQ(cf::json(d / "bom.json", def), Valor::mapa());  // the mark an editor saves is no part of it
    EXPECT_EQ(cf::json(d / "latin1.json", def), def);
    EXPECT_EQ(cf::json(d / "carpeta.json", def), def);
    EXPECT_EQ(cf::json(d / "falta.json", def), def);
    // A file that holds `null` was read correctly, so the result is null and not the default. A
    // caller that needs a map still has to check the type of what it gets.
    EXPECT_TRUE(cf::json(d / "nulo.json", def).es_nulo());
    EXPECT_EQ(cf::json(d / "lista.json", def), lista({1, 2}));
    // NaN is accepted although strict JSON has no such number. It is tested with isnan because a
    // NaN does not compare equal to itself.
    EXPECT_TRUE(std::isnan(cf::json(d / "nan.json", def)["x"].como_real()));
}

// ---- Sections -------------------------------------------------------------------------------------------------

TEST_F(Confianza, Camaras) {
    const Valor p = proyecto();
    // The sync result is keyed by camera ids, not names, so the test derives the ids from the
    // record in the same way the report does.
    const auto ids = vion::proyecto::ids_camaras(p);
    ASSERT_EQ(ids.size(), 3u);
    // One camera for each common case: the reference, one placed by audio and one corrected by
    // hand. The points come from confidence times measurements: 0.8333 of 6 is 4.9998, shown as 5
    // of 6. The extra "detalle" key is there to show that unknown fields are not copied into the
    // figures.
    Valor sinc = mapa({{"camara_hora", ids[0]},
                       {"motivo", "elegida"},
                       {"camaras", mapa({{ids[0], mapa({{"metodo", "referencia"}, {"corr", 0}, {"confianza", 1}})},
                                         {ids[1], mapa({{"metodo", "audio"}, {"corr", 1.5}, {"confianza", 0.8333},
                                                        {"mediciones", 6}, {"revisar", false}, {"precision", "fina"},
                                                        {"ventanas", 8}, {"detalle", "x"}})},
                                         {ids[2], mapa({{"metodo", "manual"}, {"corr", 2}, {"confianza", 1},
                                                        {"auto", mapa({{"metodo", "audio"}, {"corr", 0.25}})}})}})}});
    // cf::camaras returns nothing; it stores its rows and its figures under "camaras" in the two
    // maps it is handed. Other sections could sit beside them in the same maps.
    Valor filas = Valor::mapa(), datos = Valor::mapa();
    cf::camaras(d, p, sinc, filas, datos);
    const Valor& f = filas["camaras"];
    ASSERT_EQ(f.tamano(), 3u);
    // A name of the form "Cámara B" is translated to "Camera B" in the English text, while a name
    // such as "Salón" stays as it is.
    igual(f[0], {"neutro", "Boda: es la cámara de hora. La elegiste tú.",
                 "Boda: this is the time camera. You chose it.", "", ""});
    igual(f[1], {"ok", "Cámara B: sincronizada por el audio. Confirmada en 5 de 6 puntos del evento.",
                 "Camera B: synced by audio. Confirmed at 5 of 6 points in the event.",
                 "Corrección de 1,5000 s. 5 de 6 mediciones independientes coinciden a 40 ms o menos.",
                 "Correction of 1.5000 s. 5 of 6 independent measurements agree within 40 ms."});
    igual(f[2], {"neutro", "Salón: corregida a mano.", "Salón: corrected by hand.",
                 "Corrección de 2,0000 s. La corrección automática era de 0,2500 s.",
                 "Correction of 2.0000 s. The automatic correction was 0.2500 s."});
    EXPECT_EQ(datos["camaras"]["total"], Valor(3));
    EXPECT_EQ(datos["camaras"]["sincronizadas"], Valor(2));
    // The figures keep a fixed choice of the fields of the sync result, in this order; the
    // "detalle" given above is not among them.
    EXPECT_EQ(datos["camaras"]["detalle"][ids[1]].claves(),
              (std::vector<std::string>{"metodo", "corr", "confianza", "mediciones", "revisar", "precision", "ventanas"}));

    // The other methods, one camera at a time, with the time camera unknown and the reason outside the four.
    struct Caso {
        Valor entrada;
        Fila fila;
    };
    // Each entry stands alone for the second camera. Confidence 0.5 over 5 measurements is 2.5 and
    // reads 2, the tie going to the even number. An automatic correction of 0 still earns its
    // sentence, a null one does not, and a camera left on its own clock shows no correction even
    // when a figure is stored.
    const std::vector<Caso> casos = {
        {mapa({{"metodo", "audio"}, {"confianza", 0.5}, {"mediciones", 5}, {"precision", "fina"}}),
         {"ok", "Cámara B: sincronizada por el audio. Confirmada en 2 de 5 puntos del evento.", "",
          "Corrección de 0,0000 s. 2 de 5 mediciones independientes coinciden a 40 ms o menos.", ""}},
        // Placed through a recorder that heard it and a synced camera: the points are the recorder's.
        {mapa({{"metodo", "audio"}, {"confianza", 1.0}, {"mediciones", 6}, {"precision", "fina"},
               {"grabadora", "/m/ZOOM0001.WAV"}}),
         {"ok",
          "Cámara B: sincronizada por la grabadora ZOOM0001.WAV, que la oyó a ella y a una cámara ya sincronizada. "
          "Confirmada en 6 de 6 puntos de esa grabadora.",
          "Camera B: synced through the recorder ZOOM0001.WAV, which heard it and a camera already synced. Confirmed "
          "at 6 of 6 points of that recording.",
          "Corrección de 0,0000 s. 6 de 6 mediciones independientes coinciden a 40 ms o menos.", ""}},
        // Placed by the recorder's measure of its clip alone (a camera with no clock): no points to count.
        {mapa({{"metodo", "audio"}, {"confianza", 1.0}, {"ventanas", 0}, {"mediciones", 0}, {"precision", "fina"},
               {"grabadora", "/m/ZOOM0001.WAV"}, {"corr", -8.5}}),
         {"ok", "Cámara B: sincronizada por la grabadora ZOOM0001.WAV, que la oyó a ella y a una cámara ya sincronizada.",
          "Camera B: synced through the recorder ZOOM0001.WAV, which heard it and a camera already synced.",
          "Corrección de -8,5000 s.", "Correction of -8.5000 s."}},
        {mapa({{"metodo", "audio"}, {"revisar", true}, {"precision", "fina"}, {"corr", 0.5}}),
         {"atento", "Cámara B: ubicada por el audio sin confirmar. Conviene mirarla.", "", "Corrección de 0,5000 s.", ""}},
        {mapa({{"metodo", "audio"}, {"precision", "segundo"}, {"mediciones", 0}}),
         {"neutro",
          "Cámara B: ubicada por el audio con precisión de un segundo. Alcanza para el orden, no para apilar ángulos.", "",
          "Corrección de 0,0000 s.", ""}},
        {mapa({{"metodo", "manual"}, {"auto", mapa({{"corr", 0}})}}),
         {"neutro", "Cámara B: corregida a mano.", "", "Corrección de 0,0000 s. La corrección automática era de 0,0000 s.", ""}},
        {mapa({{"metodo", "manual"}, {"auto", mapa({{"corr", Valor()}})}}),
         {"neutro", "Cámara B: corregida a mano.", "", "Corrección de 0,0000 s.", ""}},
        {mapa({{"metodo", "red"}, {"revisar", false}}),
         {"neutro", "Cámara B: corregida por la hora de la red, sin audio en común.", "", "Corrección de 0,0000 s.", ""}},
        {mapa({{"metodo", "red"}, {"revisar", true}}),
         {"atento", "Cámara B: corregida por la hora de la red, sin audio en común.", "", "Corrección de 0,0000 s.", ""}},
        {mapa({{"metodo", "zona"}}),
         {"atento", "Cámara B: corregida sólo por la zona horaria, sin audio en común. Conviene mirarla.", "",
          "Corrección de 0,0000 s.", ""}},
        {mapa({{"metodo", "propio"}, {"secuencia", true}, {"corr", 3}}),
         {"atento", "Cámara B: no se pudo sincronizar por el audio. Sus clips van en secuencia. Conviene mirarla.", "", "", ""}},
        {mapa({{"metodo", "propio"}, {"secuencia", false}}),
         {"atento", "Cámara B: no se pudo sincronizar por el audio. Queda con su propio reloj. Conviene mirarla.", "", "",
          ""}},
    };
    for (const Caso& c : casos) {
        // The time camera is an id the project does not have, so the row falls back on the id
        // itself, and an unknown reason reads as the default one. The third camera has no entry in
        // the result and gets no row, hence two rows.
        Valor s = mapa({{"camara_hora", "otra"}, {"motivo", "raro"}, {"camaras", mapa({{ids[1], c.entrada}})}});
        Valor fs_ = Valor::mapa(), ds = Valor::mapa();
        cf::camaras(d, p, s, fs_, ds);
        ASSERT_EQ(fs_["camaras"].tamano(), 2u);
        igual(fs_["camaras"][0], {"neutro", "otra: es la cámara de hora. Se eligió porque es la que más filmó.",
                                  "", "", ""});
        igual(fs_["camaras"][1], c.fila);
    }

    // The time camera as the longest filmer among those with sound: the report says that, not that it shot the most.
    {
        // The result has no cameras beyond the time camera, so the wording of this reason is
        // looked at alone.
        Valor s = mapa({{"camara_hora", "otra"}, {"motivo", "mas_filmo_con_sonido"}, {"camaras", Valor::mapa()}});
        Valor fs_ = Valor::mapa(), ds = Valor::mapa();
        cf::camaras(d, p, s, fs_, ds);
        EXPECT_EQ(fs_["camaras"][0]["texto"]["es"].como_texto(),
                  "otra: es la cámara de hora. Se eligió porque es la que más filmó entre las que tienen "
                  "sonido (la que más filmó no tiene sonido para alinear).");
        EXPECT_EQ(fs_["camaras"][0]["texto"]["en"].como_texto(),
                  "otra: this is the time camera. Chosen because it shot the most of the cameras with sound "
                  "(the one that shot the most has no sound to align on).");
    }

    // A camera whose files carry no recording time is placed from file dates (a copy's): its correction is no clock
    // ahead by days. One file with a real time among them and the figure is a clock's again.
    for (const bool todas : {true, false}) {
        // The first camera's file carries a copy's date in both rounds, yet in the second round
        // the correction comes back: only the files of the camera being described decide. The
        // figure of -12592755 s is about 146 days, which is why it would mislead as a clock error.
        escribir(d / "footage_analysis.json",
                 vion::herramientas::json_texto(mapa(
                     {{"/v/B1.MP4", mapa({{"camera_id", ids[1]}, {"time_source", "mtime"}})},
                      {"/v/B2.MP4", mapa({{"camera_id", ids[1]}, {"time_source", todas ? "mtime" : "metadata"}})},
                      {"/v/A1.MP4", mapa({{"camera_id", ids[0]}, {"time_source", "mtime"}})}})));
        Valor s = mapa({{"camara_hora", ids[0]},
                        {"motivo", "elegida"},
                        {"camaras", mapa({{ids[1], mapa({{"metodo", "audio"}, {"corr", -12592755.0}, {"confianza", 1.0},
                                                          {"precision", "fina"}})}})}});
        Valor fs_ = Valor::mapa(), ds = Valor::mapa();
        cf::camaras(d, p, s, fs_, ds);
        const Valor& detalle = fs_["camaras"][1]["detalle"];
        if (todas) {
            EXPECT_EQ(detalle["es"], Valor("Sus archivos no tienen hora de grabación: la fecha que llevan es la de la copia, no la de su reloj."));
            EXPECT_EQ(detalle["en"], Valor("Its files have no recording time: the date they carry is the copy's, not its clock's."));
        } else {
            EXPECT_EQ(detalle["en"], Valor("Correction of -12592755.0000 s."));
        }
        // The file is removed because cf::camaras reads it from the folder: left in place, it
        // would change the detail of the rows the later blocks check.
        fs::remove(d / "footage_analysis.json");
    }

    // A camera whose date was reset (years from the others): its figure of days is no clock running ahead.
    {
        // The correction of 88192850 s is over a thousand days. The flag in the result, not the
        // size of the figure, is what swaps the number for the explanation: the block before shows
        // a large correction printed as it is.
        Valor s = mapa({{"camara_hora", ids[0]},
                        {"motivo", "mas_filmo"},
                        {"camaras", mapa({{ids[1], mapa({{"metodo", "audio"}, {"corr", 88192850.0}, {"confianza", 1.0},
                                                          {"precision", "fina"}, {"fecha_reiniciada", true}})}})}});
        Valor fs_ = Valor::mapa(), ds = Valor::mapa();
        cf::camaras(d, p, s, fs_, ds);
        const Valor& detalle = fs_["camaras"][1]["detalle"];
        EXPECT_EQ(detalle["es"], Valor("Su fecha parece reiniciada: está lejos de la de las demás cámaras, que coinciden "
                                       "entre sí; no dio la hora del día."));
        EXPECT_EQ(detalle["en"], Valor("Its date looks reset: it is far from the other cameras', which agree with each "
                                       "other; it did not give the time of day."));
    }

    // A camera placed only to the second whose speech angles were stacked by the speech's own audio: its row does
    // not deny what the angles row says; stacked by the clocks, it still does.
    for (const char* metodo : {"audio_fino", "reloj"}) {
        // The plan holds the speech angle stacked on the first camera's shot. It is passed as the
        // last argument of cf::camaras, which the calls above leave out, so without a plan a
        // camera placed to the second gets the sentence about not stacking.
        const Valor plan = mapa({{"timeline", lista({mapa({{"video_file", "/v/A.MP4"}, {"camera_id", ids[0]}, {"track", 0}}),
                                                     mapa({{"video_file", "/v/B.MP4"}, {"camera_id", ids[1]}, {"track", 1},
                                                           {"stack_ref", "/v/A.MP4"}, {"sync_metodo", metodo}})})}});
        Valor s = mapa({{"camara_hora", ids[0]}, {"motivo", "elegida"},
                        {"camaras", mapa({{ids[1], mapa({{"metodo", "audio"}, {"precision", "segundo"}})}})}});
        Valor fs_ = Valor::mapa(), ds = Valor::mapa();
        cf::camaras(d, p, s, fs_, ds, plan);
        const bool audio = std::string(metodo) != "reloj";
        igual(fs_["camaras"][1],
              {"neutro",
               audio ? "Cámara B: ubicada por el audio con precisión de un segundo. Alcanza para el orden; sus discursos "
                       "se apilaron por su propio audio."
                     : "Cámara B: ubicada por el audio con precisión de un segundo. Alcanza para el orden, no para apilar "
                       "ángulos.",
               audio ? "Camera B: placed by audio to the second. Enough for the order; its speeches were stacked by "
                       "their own audio."
                     : "Camera B: placed by audio to the second. Enough for the order, not for stacking angles.",
               "Corrección de 0,0000 s.", "Correction of 0.0000 s."});
    }

    // No result with three cameras; one camera.
    Valor fs_ = Valor::mapa(), ds = Valor::mapa();
    // A project with several cameras and no sync result gets a single row that asks for a look,
    // and the figures say so with a total of 3, none synced and nulls for the time camera and its
    // reason.
    cf::camaras(d, p, Valor(), fs_, ds);
    igual(fs_["camaras"][0], {"atento", "No hay datos de sincronía entre cámaras en este proyecto.", "", "", ""});
    EXPECT_EQ(ds["camaras"], mapa({{"total", 3}, {"sincronizadas", 0}, {"camara_hora", Valor()}, {"motivo", Valor()},
                                   {"detalle", Valor::mapa()}}));
    // The deep copy keeps `p` with its three cameras when the list is replaced in `una`.
    Valor una = p.profunda();
    una["camaras"] = lista({p["camaras"][0]});
    // The maps of the previous call are used again: the section replaces what was stored under its
    // key and does not append, so the first row is already the new one. The sync result still
    // lists three cameras, and the detail in the figures follows it, not the project.
    cf::camaras(d, una, sinc, fs_, ds);
    igual(fs_["camaras"][0], {"neutro", "Una sola cámara: no hay nada que sincronizar entre cámaras.",
                              "A single camera: there is nothing to sync between cameras.", "", ""});
    EXPECT_EQ(ds["camaras"]["camara_hora"], Valor(ids[0]));
    EXPECT_EQ(ds["camaras"]["detalle"].tamano(), 3u);
}

TEST(ConfianzaSecciones, Angulos) {
    const std::string main = "C:\\rodaje\\DSC_0042.MP4", otro = "/v/B_0007.MP4";
    // A plan entry with its file and whatever else the case needs. The extra keys are written
    // last, so a case can override the file too.
    auto clip = [](const std::string& f, Valor mas) {
        Valor c = mapa({{"video_file", f}});
        for (const auto& [k, v] : mas.entradas()) c.poner(k, v);
        return c;
    };
    // An angle count includes the main shot: a1 and a2 over the first speech make 3. Over the
    // second, b1 by clock, b2 by audio and b3 with no method at all make 4, and the one without a
    // method counts as placed by clock, hence "2 of them". The discarded x appears twice and
    // counts once, and the shaky clip is no angle.
    const Valor plan = mapa(
        {{"timeline",
          lista({clip(main, Valor::mapa()),
                 clip("a1", mapa({{"stack_ref", main}, {"sync_metodo", "audio_fino"}, {"sync_confianza", 0.81}})),
                 clip(otro, Valor::mapa()), clip("b1", mapa({{"stack_ref", otro}, {"sync_metodo", "reloj"}})),
                 clip("a2", mapa({{"stack_ref", main}, {"sync_metodo", "audio_fino"}, {"sync_confianza", 0.64}})),
                 clip("b2", mapa({{"stack_ref", otro}, {"sync_metodo", "audio"}, {"sync_confianza", 0.9}})),
                 clip("b3", mapa({{"stack_ref", otro}}))})},
         {"discard_log", lista({mapa({{"reason", "discurso_otro_angulo"}, {"video_file", "x"}}),
                                mapa({{"reason", "discurso_otro_angulo"}, {"video_file", "y"}}),
                                mapa({{"reason", "discurso_otro_angulo"}, {"video_file", "x"}}),
                                mapa({{"reason", "movido"}, {"video_file", "z"}})})}});
    const auto [filas, datos] = cf::angulos(plan);
    ASSERT_EQ(filas.tamano(), 3u);
    // The figure shown is the lowest of the matches, 0.64 against 0.81, because the weakest angle
    // is the one worth knowing. A speech with an angle placed by clock shows no figure and asks
    // for a look.
    igual(filas[0], {"ok", "Discurso en DSC_0042.MP4: 3 ángulos apilados por el audio.",
                     "Speech in DSC_0042.MP4: 3 angles stacked by audio.", "Coincidencia mínima 0,640; hace falta 0,5.",
                     "Lowest match 0.640; 0.5 is needed."});
    igual(filas[1], {"atento",
                     "Discurso en B_0007.MP4: 4 ángulos apilados, 2 de ellos por el reloj porque el audio no coincidió lo "
                     "suficiente.",
                     "", "", ""});
    igual(filas[2], {"atento", "2 ángulos de discurso no se pudieron sincronizar y quedaron en Sin usar.",
                     "2 speech angles could not be synced and are in Unused.", "", ""});
    EXPECT_EQ(datos, mapa({{"discursos_apilados", 2}, {"angulos_fuera", 2}}));

    // Incomplete entries still count: an unknown method is treated as audio, a missing confidence
    // reads 0.000, and a discarded angle without a file name is one angle.
    const auto [f1, d1] = cf::angulos(mapa({{"timeline", lista({clip("a", mapa({{"stack_ref", "m"}, {"sync_metodo", "x"}}))})},
                                           {"discard_log", lista({mapa({{"reason", "discurso_otro_angulo"}})})}}));
    EXPECT_EQ(de(f1[0]).det_es, "Coincidencia mínima 0,000; hace falta 0,5.");
    EXPECT_EQ(de(f1[1]).es, "1 ángulo de discurso no se pudo sincronizar y quedó en Sin usar.");
    // One camera's file stacked in several pieces is one angle: the fragments are no angles of their own.
    const auto [f5, d5] = cf::angulos(mapa({{"timeline", lista({clip(main, Valor::mapa()),
        clip("a", mapa({{"stack_ref", main}, {"sync_metodo", "audio"}, {"sync_confianza", 0.9}})),
        clip("a", mapa({{"stack_ref", main}, {"sync_metodo", "audio"}, {"sync_confianza", 0.8}})),
        clip("b", mapa({{"stack_ref", main}, {"sync_metodo", "reloj"}})),
        clip("b", mapa({{"stack_ref", main}, {"sync_metodo", "reloj"}})),
        clip("c", mapa({{"stack_ref", main}, {"sync_metodo", "audio"}, {"sync_confianza", 0.7}}))})}}));
    // Six entries, four angles: the main shot and the files a, b and c. The two pieces of b by
    // clock are one angle, so the sentence says 1 and not 2.
    EXPECT_EQ(de(f5[0]).en, "Speech in DSC_0042.MP4: 4 angles stacked, 1 of them by clock because the audio didn't match enough.");
    // The file that goes on with the main shot's take on the base track is that shot, not another angle: a block of
    // nothing else is no stacked speech.
    const Valor sigue = clip("m2", mapa({{"track", 0}, {"stack_ref", main}, {"sync_metodo", "audio"}, {"sync_confianza", 0.9}}));
    // The main shot and c make two angles; m2 lies on track 0 and is left out of the count
    // although it carries a stack reference and a match figure like any angle.
    const auto [f6, d6] = cf::angulos(mapa({{"timeline", lista({clip(main, Valor::mapa()), sigue,
        clip("c", mapa({{"track", 1}, {"stack_ref", main}, {"sync_metodo", "audio"}, {"sync_confianza", 0.7}}))})}}));
    EXPECT_EQ(de(f6[0]).en, "Speech in DSC_0042.MP4: 2 angles stacked by audio.");
    // With the project's cameras, a speech is named as the speeches panel names it: by its camera as the user named
    // it, with its file ("Canon A"'s where the report said only the file); a camera of no name of its own by its
    // letter.
    {
        const Valor p = mapa({{"camaras", lista({mapa({{"nombre", "Canon A"}}), mapa({{"nombre", "Cámara B"}})})}});
        const std::vector<std::string> ids = vion::proyecto::ids_camaras(p);
        const auto en_camara = [&](const std::string& f, std::size_t c, Valor mas) {
            Valor x = clip(f, mas);
            x.poner("camera_id", ids[c]);
            return x;
        };
        // The two cameras swap roles, so the speech is named once by a camera with a name of its
        // own and once by one with a lettered name, which becomes "Camera B" in English and stays
        // "Cámara B" in Spanish.
        for (const std::size_t c : {std::size_t{0}, std::size_t{1}}) {
            const auto [f8, d8] = cf::angulos(mapa({{"timeline", lista({en_camara(main, c, Valor::mapa()),
                en_camara("c", 1 - c, mapa({{"stack_ref", main}, {"sync_metodo", "audio"}, {"sync_confianza", 0.7}}))})}}), p);
            EXPECT_EQ(de(f8[0]).en, c == 0 ? "Speech in Canon A (DSC_0042.MP4): 2 angles stacked by audio."
                                           : "Speech in Camera B (DSC_0042.MP4): 2 angles stacked by audio.");
            EXPECT_EQ(de(f8[0]).es, c == 0 ? "Discurso en Canon A (DSC_0042.MP4): 2 ángulos apilados por el audio."
                                           : "Discurso en Cámara B (DSC_0042.MP4): 2 ángulos apilados por el audio.");
        }
    }
    // Two cameras that both write C0001.MP4, the stack built on Sony B's and the speech's card on Close C's: the
    // report names the speech by the card's camera, each file by its own path.
    {
        const Valor p = mapa({{"camaras", lista({mapa({{"nombre", "Sony B"}}), mapa({{"nombre", "Close C"}})})}});
        const std::vector<std::string> ids = vion::proyecto::ids_camaras(p);
        // Both paths end in the same file name. Whatever pairs the speech's card with the stack
        // has to compare whole paths, or the two cameras would be mixed up.
        const std::string sony = "/m/Sony B/C0001.MP4", close = "/m/Close C/C0001.MP4";
        const Valor plan = mapa({{"timeline", lista({clip(sony, mapa({{"camera_id", ids[0]}})),
            clip(close, mapa({{"camera_id", ids[1]}, {"stack_ref", sony}, {"sync_metodo", "audio"}, {"sync_confianza", 0.7}}))})}});
        const Valor fila_close = lista({mapa({{"vfs", lista({close, "/m/Close C/C0002.MP4"})}})});
        // The fourth argument is the list of speech cards. The card's files include the stacked
        // clip, so its camera names the speech even though the stack is built on the other
        // camera's shot.
        EXPECT_EQ(de(cf::angulos(plan, p, {}, fila_close).first[0]).en, "Speech in Close C (C0001.MP4): 2 angles stacked by audio.");
        // A row of another speech, or none, leaves the main angle's name.
        EXPECT_EQ(de(cf::angulos(plan, p, {}, lista({mapa({{"vfs", lista({"/m/Phone/C0001.MP4"})}})})).first[0]).en,
                  "Speech in Sony B (C0001.MP4): 2 angles stacked by audio.");
        EXPECT_EQ(de(cf::angulos(plan, p).first[0]).es, "Discurso en Sony B (C0001.MP4): 2 ángulos apilados por el audio.");
    }
    // An angle is a camera: a take split over two files is one angle, and the speech's own camera filming on in
    // its next file above the base track is the speech. Four cameras read four angles, as the panel and the summary
    // count them.
    {
        const auto en = [&](const std::string& f, const char* cam, Valor mas) {
            Valor x = clip(f, mas);
            x.poner("camera_id", cam);
            return x;
        };
        // All angles share the reference and the figure and differ only in track, so what decides
        // the count is the camera id: the main camera, two others and one with a split take make
        // 4, and the main camera's next file on track 1 adds none.
        const auto angulo = [&](int pista) {
            return mapa({{"track", pista}, {"stack_ref", main}, {"sync_metodo", "audio"}, {"sync_confianza", 0.9}});
        };
        const auto [f9, d9] = cf::angulos(mapa({{"timeline", lista({en(main, "canon", Valor::mapa()),
            en("sony", "sony", angulo(1)), en("close1", "close", angulo(2)), en("close2", "close", angulo(2)),
            en("phone", "phone", angulo(3)), en("DSC_0043.MP4", "canon", angulo(1))})}}));
        EXPECT_EQ(de(f9[0]).en, "Speech in DSC_0042.MP4: 4 angles stacked by audio.");
        EXPECT_EQ(de(f9[0]).es, "Discurso en DSC_0042.MP4: 4 ángulos apilados por el audio.");
    }
    const auto [f7, d7] = cf::angulos(mapa({{"timeline", lista({clip(main, Valor::mapa()), sigue})}}));
    // With the main shot's own continuation as the sole stacked entry there is no row at all, and
    // the figures count no stacked speech.
    EXPECT_TRUE(f7.vacio());
    EXPECT_EQ(d7["discursos_apilados"], Valor(0));
    // Angles measured and left alone (on the cut, unstacked) are told apart from the main angle, which is never
    // measured, and from a plain shot; one file counts once.
    const auto [f3, d3] = cf::angulos(mapa(
        {{"timeline", lista({clip("m", mapa({{"is_speech", true}, {"track", 0}})),
                             clip("s", mapa({{"is_speech", true}, {"sync_confianza", 0.2}})),
                             clip("s", mapa({{"is_speech", true}, {"sync_confianza", 0.3}})),
                             clip("t", mapa({{"is_speech", true}, {"sync_confianza", 0.1}})),
                             clip("g", mapa({{"sync_confianza", 0.1}}))})}}));
    ASSERT_EQ(f3.tamano(), 1u);
    igual(f3[0], {"atento", "2 ángulos de discurso no se pudieron sincronizar y van solos en el corte, sin apilar.",
                  "2 speech angles could not be synced and play on their own in the cut, not stacked.", "", ""});
    // Angles that stay on the cut unstacked are reported in a row but not in `angulos_fuera`,
    // which counts those moved out of the cut.
    EXPECT_EQ(d3, mapa({{"discursos_apilados", 0}, {"angulos_fuera", 0}}));
    const auto [f4, d4] = cf::angulos(
        mapa({{"timeline", lista({clip("s", mapa({{"is_speech", true}, {"sync_confianza", 0.2}}))})}}));
    EXPECT_EQ(de(f4[0]).en, "1 speech angle could not be synced and plays on its own in the cut, not stacked.");
    const auto [f2, d2] = cf::angulos(mapa({{"timeline", Valor::lista()}}));
    EXPECT_TRUE(f2.vacio());
    EXPECT_EQ(d2, mapa({{"discursos_apilados", 0}, {"angulos_fuera", 0}}));
}

// An angle tied to the speech by a recorder's line is not matched by the cameras' own sound: the row names the
// recording and, where one end of the tie is a clip without sound, that its clock places it there, to the second;
// the match figure is only the cameras' own.
TEST(ConfianzaSecciones, AngulosAtadosPorUnaGrabadora) {
    const std::string main = "/v/A001.MP4", zoom = "/a/ZOOM0001.WAV";
    auto clip = [](const std::string& f, Valor mas) {
        Valor c = mapa({{"video_file", f}});
        for (const auto& [k, v] : mas.entradas()) c.poner(k, v);
        return c;
    };
    // The angle is tied through the recorder, and `sync_reloj` names the end of the tie that only
    // the clock places, here the main shot. That end makes the row ask for a look. The confidence
    // of 1.0 belongs to the recorder, so no match figure is shown.
    const Valor atado = mapa({{"stack_ref", main}, {"sync_metodo", "microfono"}, {"sync_confianza", 1.0},
                              {"sync_grabadora", zoom}, {"sync_reloj", main}});
    const auto [f1, d1] = cf::angulos(mapa({{"timeline", lista({clip(main, Valor::mapa()), clip("/v/B001.MP4", atado)})}}));
    ASSERT_EQ(f1.tamano(), 1u);
    igual(f1[0], {"atento",
                  "Discurso en A001.MP4: 2 ángulos apilados. 1 de ellos por ZOOM0001.WAV, no por el sonido de las "
                  "cámaras: la grabación se sitúa por su sonido bajo ese ángulo y por el reloj bajo A001.MP4, al "
                  "segundo y no al cuadro.",
                  "Speech in A001.MP4: 2 angles stacked. 1 of them through ZOOM0001.WAV, not by the cameras' own sound: "
                  "the recording is placed by its sound under that angle and by the clock under A001.MP4, to the "
                  "second, not to the frame.",
                  "", ""});
    EXPECT_EQ(d1, mapa({{"discursos_apilados", 1}, {"angulos_fuera", 0}}));
    // Heard by the recording under both, beside an angle the cameras' sound matched: that one's figure alone.
    Valor oido = atado.copia();
    // Without the clock end, the recording was heard under both shots and the row is fine. The
    // copy is made first, so that removing the key leaves the earlier record as it was.
    oido.borrar("sync_reloj");
    const auto [f2, d2] = cf::angulos(mapa({{"timeline", lista({clip(main, Valor::mapa()), clip("/v/B001.MP4", oido),
        clip("/v/C001.MP4", mapa({{"stack_ref", main}, {"sync_metodo", "audio_fino"}, {"sync_confianza", 0.72}}))})}}));
    igual(f2[0], {"ok",
                  "Discurso en A001.MP4: 3 ángulos apilados. 1 de ellos por ZOOM0001.WAV, no por el sonido de las "
                  "cámaras: la grabación se sitúa por su sonido bajo los dos.",
                  "Speech in A001.MP4: 3 angles stacked. 1 of them through ZOOM0001.WAV, not by the cameras' own "
                  "sound: the recording is placed by its sound under both.",
                  "Coincidencia mínima 0,720; hace falta 0,5.", "Lowest match 0.720; 0.5 is needed."});
    // One of two recorders that write the same file names: named with its folder, as the microphones section does.
    Valor lav = oido.copia();
    lav.poner("sync_grabadora", "/a/Lav 1 (best man)/TASCAM_0001.WAV");
    // The third argument maps a recording's full path to the name to show. It is needed when two
    // recorders write the same file name, since the bare name would not say which one tied the
    // angle.
    const auto [f3, d3] = cf::angulos(mapa({{"timeline", lista({clip(main, Valor::mapa()), clip("/v/B001.MP4", lav)})}}),
                                      Valor(), {{"/a/Lav 1 (best man)/TASCAM_0001.WAV", "TASCAM_0001.WAV [Lav 1 (best man)]"},
                                                {"/a/Lav 2 (maid of honour)/TASCAM_0001.WAV", "TASCAM_0001.WAV [Lav 2 (maid of honour)]"}});
    EXPECT_EQ(de(f3[0]).en, "Speech in A001.MP4: 2 angles stacked. 1 of them through TASCAM_0001.WAV [Lav 1 (best man)], not "
                            "by the cameras' own sound: the recording is placed by its sound under both.");
}

// One recording's verdict, whatever it is, is told alike by the screens that speak of it: the project summary
// (synced frame-accurately, or a notice), the trust report's headline (played in the cut, placed to the frame; one
// placed only on its clips measured one by one plays there and is said apart), the clocks panel's recorder line
// (aligned to the frame) and, for a speech, the colour (tested with the speeches panel's colours). The cut's speech
// shot of the clip plays the recording's piece wherever today's rule still places it.
TEST_F(Confianza, UnVeredictoEnCadaPantalla) {
    const Valor p = proyecto(mapa({{"audio", (d / "mics").string()}}));
    // The folder has to exist: with a missing one the microphones section adds a row of its own
    // saying that the folder is not connected.
    fs::create_directories(d / "mics");
    // A plan with one speech shot of 50 s that starts at clock second 1003. Whatever sounds in it
    // is passed in, so the same shot can carry one piece or a chain of them.
    const auto plan_con = [](Valor sb) {
        return mapa({{"timeline", lista({mapa({{"video_file", "/v/A.mp4"}, {"is_speech", true}, {"start", 0.0},
                                               {"end", 50.0}, {"duration", 50.0}, {"absolute_start", 1003.0},
                                               {"soundbench", sb}})})}});
    };
    // The recording starts at epoch 1000 and the shot at 1003, so the shot's first second is
    // second 3.0 of the file, the same figure as `pos_s` in the clip measurements. A piece that
    // starts 20 s into the shot therefore begins at second 23 of the file.
    const auto pieza = [](const char* archivo, double desde, double hasta) {
        return mapa({{"archivo", archivo}, {"inicio_en_archivo", 3.0 + desde}, {"desde", desde}, {"duracion", hasta - desde}});
    };
    const Valor plan = plan_con(pieza("/m/MIC.corr.wav", 0.0, 50.0));
    json(d / "edit_plan.json", plan);
    const Valor clip_ok = mapa({{"/v/A.mp4", mapa({{"ok", true}, {"pos_s", 3.0}})}});
    const Valor clip_no = mapa({{"/v/A.mp4", mapa({{"ok", false}, {"motivo", "sin voz en común"}})}});
    // One recording's record. The anchoring is always good and the reason text is fixed, so two
    // inputs decide the verdict: the state of the sync line and whether the clip measured on its
    // own was placed. The class overrides both when there is no voice.
    const auto ficha = [](const char* estado, const Valor& por_clip, const char* clase = "voz",
                          const char* copia = "/m/MIC.corr.wav") {
        return mapa({{"clase", clase},
                     {"duracion_s", 60.0},
                     {"audio_corregido", copia},
                     {"anclaje", mapa({{"estado", "anclado"}, {"epoch", 1000.0}})},
                     {"sincronia", mapa({{"estado", estado}, {"epoch", 1000.0}, {"motivo", "residuo 6.3 ms"}, {"por_clip", por_clip}})}});
    };
    // What a single record must make the different screens say. Expectations sit side by side so
    // that a change in the verdict that reaches one screen and not another fails the same case.
    struct Caso {
        const char* que;
        Valor ficha;
        const char* veredicto;
        const char* aviso;  // the summary's notice code; empty: counted as synced (or no voice)
        Fila titular;       // the headline's microphone row; no state: none
    };
    const Fila colocado{"ok", "1 de 1 audio de micrófono suena en el corte, colocado al cuadro",
                        "1 of 1 microphone audio plays in the cut, placed to the frame", "", ""};
    const Fila no_colocado{"atento", "0 de 1 audio de micrófono suena en el corte",
                           "0 of 1 microphone audio plays in the cut", "", ""};
    // A fine line gives "al_cuadro". An approximate one gives "por_clip" when its clip was placed
    // and "no" when it was not or was never measured. An unanchored one gives "no", and a
    // recording without voice gives "sin_voz" even with a fine line.
    const Caso casos[] = {
        {"fino", ficha("fino", clip_ok), "al_cuadro", "", colocado},
        // A line short of clear windows (an overlap under a minute) whose clip measured on its own placed it.
        {"aproximado, its clips placed one by one", ficha("aproximado", clip_ok), "por_clip", "mic_por_clip",
         {"ok", "1 de 1 audio de micrófono suena en el corte, colocado al cuadro (1 sólo en los planos medidos uno por uno)",
          "1 of 1 microphone audio plays in the cut, placed to the frame (1 only on the shots measured one by one)", "", ""}},
        {"aproximado", ficha("aproximado", clip_no), "no", "mic_sin_confirmar", no_colocado},
        {"aproximado, no clip measured", ficha("aproximado", Valor::mapa()), "no", "mic_sin_confirmar", no_colocado},
        {"sin_anclar", ficha("sin_anclar", Valor::mapa()), "no", "mic_sin_confirmar", no_colocado},
        {"no voice", ficha("fino", clip_ok, "sin_voz"), "sin_voz", "", {}},
    };
    // The headline's microphone row, if any.
    const auto fila_mics = [&]() -> std::optional<Valor> {
        const Valor inf = cf::generar(d);
        for (const Valor& f : inf["titular"].elementos())
            if (f["texto"]["en"].como_texto().find("microphone audio") != std::string::npos) return f;
        return std::nullopt;
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.que);
        const std::string ruta = (d / "mics" / "MIC.WAV").string();
        // The plan on disk stays the same through the loop and plays the recording's piece in all
        // cases. Where the verdict is "no" the headline still says 0 of 1: a piece in the plan is
        // not enough, the recording must also be placed today.
        json(d / "soundbench.json", mapa({{"version", 5}, {"archivos", mapa({{ruta, c.ficha}})}}));
        EXPECT_EQ(vion::soundbench::veredicto_de_archivo(c.ficha), c.veredicto);
        const bool al_cuadro = std::string(c.veredicto) == "al_cuadro";

        // The summary counts a recording as synced for one verdict alone; one placed clip by clip
        // is not counted there but raises a notice, so it cannot pass for one aligned over its
        // whole length.
        const Valor resumen = vion::soundbench::resumen(d);
        EXPECT_EQ(resumen["sincronizados"].tamano(), al_cuadro ? 1u : 0u) << vion::herramientas::json_texto(resumen);
        if (*c.aviso) {
            ASSERT_EQ(resumen["revisar"].tamano(), 1u) << vion::herramientas::json_texto(resumen);
            EXPECT_EQ(resumen["revisar"][0]["c"], Valor(c.aviso));
        }

        const auto [filas, datos] = cf::microfonos(d, p, plan, Valor::mapa());
        EXPECT_EQ(datos["al_cuadro"], Valor(al_cuadro ? 1 : 0)) << vion::herramientas::json_texto(datos);
        EXPECT_EQ(datos["por_clip"], Valor(std::string(c.veredicto) == "por_clip" ? 1 : 0));
        const auto fm = fila_mics();
        ASSERT_EQ(fm.has_value(), !c.titular.estado.empty());
        if (fm) igual(*fm, c.titular);

        const Valor reloj = vion::soundbench::reloj_de_aparato({{ruta, c.ficha}});
        EXPECT_EQ(reloj["finos"], Valor(al_cuadro ? 1 : 0));
        // The key may be missing from the result, so it is read with a default of 0 and not
        // indexed.
        EXPECT_EQ(reloj.obtener("por_clip").entero_o(0), std::string(c.veredicto) == "por_clip" ? 1 : 0);
    }

    // A recorder split in three files, the shot playing the first and the second after it, the second placed only
    // on its clip: both count, the second said apart; one with no clip placed still counts as not playing.
    json(d / "soundbench.json",
         mapa({{"version", 5},
               {"archivos", mapa({{(d / "mics" / "ZOOM0001.WAV").string(), ficha("fino", clip_ok, "voz", "/m/Z1.wav")},
                                  {(d / "mics" / "ZOOM0002.WAV").string(), ficha("aproximado", clip_ok, "voz", "/m/Z2.wav")},
                                  {(d / "mics" / "ZOOM0003.WAV").string(), ficha("aproximado", clip_no, "voz", "/m/Z3.wav")}})}}));
    // The shot plays Z1 from 0 to 20 s and then Z2 from 20 to 50 s, linked under "siguen". That
    // makes 2 of 3 recordings playing, one of them only by its clips, and Z3 turns the row into
    // one to look at.
    Valor cadena = pieza("/m/Z1.wav", 0.0, 20.0);
    cadena.poner("siguen", lista({pieza("/m/Z2.wav", 20.0, 50.0)}));
    json(d / "edit_plan.json", plan_con(cadena));
    const auto fm = fila_mics();
    ASSERT_TRUE(fm.has_value());
    igual(*fm, {"atento", "2 de 3 audios de micrófono suenan en el corte, colocados al cuadro (1 sólo en los planos medidos uno por uno)",
                "2 of 3 microphone audios play in the cut, placed to the frame (1 only on the shots measured one by one)", "", ""});
}

TEST_F(Confianza, Microfonos) {
    const Valor p = proyecto(mapa({{"audio", (d / "mics").string()}}));
    fs::create_directories(d / "mics");
    const Valor plan = mapa({{"timeline", Valor::lista()}});
    // A voice recording that is anchored, with the sync line the case gives. Despite the name, the
    // state comes from `sinc`, and one case passes an approximate one. `mas` adds the copy or its
    // failure.
    auto fino = [](Valor sinc, Valor mas = Valor::mapa()) {
        Valor f = mapa({{"clase", "voz"}, {"anclaje", mapa({{"estado", "anclado"}})}, {"sincronia", sinc}});
        for (const auto& [k, v] : mas.entradas()) f.poner(k, v);
        return f;
    };
    // Writes the measurements and runs the section. The plan has an empty timeline, so no sentence
    // about the cut gets in and the rows show the measurement by itself.
    auto correr = [&](const Valor& archivos) {
        json(d / "soundbench.json", mapa({{"version", 5}, {"archivos", archivos}}));
        return cf::microfonos(d, p, plan, Valor::mapa());
    };

    {
        // Four clips measured, two placed: c3 failed with a reason and is named with it, while c4
        // is still pending, so it counts among the four but is not listed as keeping the camera's
        // sound. The drift of 12.4 is shown as 12, and the residual and windows are those of
        // camera A.
        const auto [filas, datos] = correr(mapa(
            {{"/mics/MIC_0003.WAV",
              fino(mapa({{"estado", "fino"},
                         {"deriva_ppm", 12.4},
                         {"por_clip", mapa({{"c1", mapa({{"ok", true}, {"pos_s", 1.0}})},
                                            {"c2", mapa({{"ok", true}, {"pos_s", 2.0}})},
                                            {"c3", mapa({{"ok", false}, {"motivo", "sin voz en común"}})},
                                            {"c4", mapa({{"ok", false}, {"pendiente", true}})}})},
                         {"detalle", mapa({{"A", mapa({{"estado", "fino"}, {"residuo_s", 0.0008}, {"inliers", 30}, {"de", 31}})},
                                           {"B", mapa({{"estado", "fino"}, {"residuo_s", 0.0009}, {"inliers", 12}, {"de", 14}})}})}}),
                   mapa({{"audio_corregido", "/datos/MIC_0003.corr.wav"}}))}}));
        ASSERT_EQ(filas.tamano(), 1u);
        // A clip it covers and could not place keeps the camera's sound, named with its reason.
        igual(filas[0], {"atento",
                         "MIC_0003.WAV: sincronizado en 2 de 4 planos medidos. Coincide al cuadro con el video. Su reloj no "
                         "iba al mismo ritmo que el de la cámara: se corrigió en una copia. El original no se tocó.",
                         "",
                         "Residuo de 0,8 ms (el límite es 1 ms). 30 de 31 ventanas sobre la misma recta. Su reloj corre 12 "
                         "ppm distinto al de la cámara. Quedan con el sonido de la cámara: c3 (sin voz en común).",
                         "Residual of 0.8 ms (the limit is 1 ms). 30 of 31 windows on the same line. Its clock runs 12 ppm "
                         "off the camera's. Keeping the camera's sound: c3 (sin voz en común)."});
        // The row carries the bare file name under "a", without its folder.
        EXPECT_EQ(filas[0]["a"], Valor("MIC_0003.WAV"));
        EXPECT_EQ(datos["colocados"], Valor(1));
    }
    {
        Valor pc = Valor::mapa();
        for (int i = 0; i < 5; ++i) pc.poner("c" + std::to_string(i), mapa({{"ok", true}, {"pos_s", i}}));
        // All five clips were placed, yet the row asks for a look: the line itself is only
        // approximate, so nothing is claimed beyond the measured clips. The list of jumps has one
        // entry, which gives "1 vez".
        const auto [filas, datos] = correr(mapa({{"/mics/MIC_0003.WAV",
                                                  fino(mapa({{"estado", "aproximado"}, {"por_clip", pc},
                                                             {"saltos", lista({lista({10.0, 0.2})})}}))}}));
        ASSERT_EQ(filas.tamano(), 1u);
        igual(filas[0], {"atento",
                         "MIC_0003.WAV: sincronizado en 5 de 5 planos medidos. El aparato perdió audio 1 vez durante la "
                         "grabación. Su posición en el archivo no se confirmó al cuadro: sólo cuentan los planos medidos uno "
                         "por uno.",
                         "", "", ""});
    }
    // The drift shown only for at least 1 ppm once rounded; "corrected in a copy" only when `audio_corregido` names
    // a copy, and "plays as it is" when it names the recording itself (a drift too small over its length to copy).
    struct Deriva {
        double ppm;
        const char* copia;
        std::string detalle, frase;
    };
    // The drift is rounded with ties to even and shown without its sign: 0.5 becomes 0 and is
    // hidden, 1.5 becomes 2, and -2.5 also reads 2. A drift of 30 with no copy says nothing at
    // all, since the row would have no correction to explain.
    for (const Deriva& c : std::vector<Deriva>{{0.5, "/c.wav", "", ""},
                                               {1.5, "/c.wav", "Su reloj corre 2 ppm distinto al de la cámara.", "Su reloj no iba"},
                                               {-2.5, "/c.wav", "Su reloj corre 2 ppm distinto al de la cámara.", "Su reloj no iba"},
                                               {30, "", "", ""},
                                               {40, "/m/M.WAV", "Su reloj corre 40 ppm distinto al de la cámara.",
                                                "Su reloj casi no se aparta del de la cámara: en todo el archivo no llega a "
                                                "medio milisegundo, así que suena el original tal cual."},
                                               {0.4, "/m/M.WAV", "", ""}}) {
        // An empty `copia` leaves the key out altogether, which is a different case from a key
        // that names the recording itself.
        const auto [filas, datos] = correr(mapa({{"/m/M.WAV", fino(mapa({{"estado", "fino"}, {"deriva_ppm", c.ppm}}),
                                                                   *c.copia ? mapa({{"audio_corregido", c.copia}})
                                                                            : Valor::mapa())}}));
        ASSERT_EQ(filas.tamano(), 1u) << c.ppm;
        const Fila f = de(filas[0]);
        EXPECT_EQ(f.estado, "ok");
        EXPECT_EQ(f.det_es, c.detalle) << c.ppm;
        if (c.frase.empty())
            EXPECT_EQ(f.es, "M.WAV: colocado al cuadro.") << c.ppm;
        else
            EXPECT_NE(f.es.find(c.frase), std::string::npos) << f.es;
        // The sentence about a corrected copy must appear for exactly the cases with another file
        // as the copy, so both its presence and its absence are checked.
        EXPECT_EQ(f.es.find("se corrigió en una copia") != std::string::npos, c.frase == "Su reloj no iba") << f.es;
        EXPECT_EQ(f.es.rfind("M.WAV: colocado al cuadro.", 0), 0u);
    }
    // Not placed: out of disk space first, then the review codes; the counts of what goes nowhere alone.
    {
        // Eight recordings, six rows. The failures to make a copy come before the ones without a
        // place in time, and a.wav without anchoring and b.wav with a free one share a row. The
        // duplicate has the class of a voice recording but gets the row for copies.
        const auto [filas, datos] = correr(mapa(
            {{"/m/lleno.wav", fino(mapa({{"estado", "fino"}}), mapa({{"copia_fallo", "sin_espacio"}}))},
             {"/m/rota.wav", fino(mapa({{"estado", "fino"}}), mapa({{"copia_fallo", "corta"}}))},
             {"/m/a.wav", mapa({{"clase", "voz"}})},
             {"/m/b.wav", mapa({{"clase", "voz"}, {"anclaje", mapa({{"estado", "libre"}})}})},
             {"/m/s1.wav", mapa({{"clase", "sin_voz"}})},
             {"/m/s2.wav", mapa({{"clase", "sin_voz"}})},
             {"/m/v.wav", mapa({{"clase", "vacio"}})},
             {"/m/copia.wav", mapa({{"clase", "voz"}, {"duplicado_de", "/m/a.wav"}})}}));
        ASSERT_EQ(filas.tamano(), 6u);
        igual(filas[0], {"atento", "1 audio no se colocó: no hubo espacio en el disco para preparar su copia.",
                         "1 audio was not placed: there wasn't disk space to prepare its copy.", "lleno.wav", "lleno.wav"});
        igual(filas[1], {"atento", "1 audio no se colocó: no se pudo preparar su copia al ritmo de la cámara.",
                         "1 audio was not placed: its copy at the camera's clock rate could not be prepared.",
                         "rota.wav", "rota.wav"});
        igual(filas[2], {"atento", "2 audios no se colocaron: no se confirmó en qué momento del evento suenan.",
                         "2 audios were not placed: it wasn't confirmed when in the event they play.", "a.wav, b.wav",
                         "a.wav, b.wav"});
        igual(filas[3], {"neutro", "2 audios sin voz: no se colocan solos.",
                         "2 audios without voice: they aren't placed on their own.", "", ""});
        igual(filas[4], {"neutro", "1 audio vacío o muy corto.", "1 empty or very short audio.", "", ""});
        igual(filas[5], {"neutro", "1 copia de seguridad reconocida: va al corte en su propia pista.",
                         "1 backup copy recognized: it goes to the cut on its own track.", "", ""});
        // The figures split the eight without overlap: 4 with voice, 2 without, 1 empty and 1
        // copy. The four with voice are the same four that the reasons for not being placed add up
        // to, 1 + 1 + 2.
        EXPECT_EQ(datos, mapa({{"audios", 8}, {"con_voz", 4}, {"colocados", 0}, {"en_corte", 0}, {"mudos", 0}, {"al_cuadro", 0}, {"corridos", 0}, {"por_reloj", 0}, {"por_clip", 0}, {"planos_voz", 0}, {"planos_con_mic", 0},
                               {"planos_sin_micro", 0},
                               {"no_colocados", mapa({{"mic_sin_espacio", 1}, {"mic_copia_fallida", 1}, {"mic_sin_ubicar", 2}})},
                               {"sin_voz", 2}, {"vacios", 1}, {"copias", 1}}));
    }
    // A folder gone and results of an old version; a file that is no JSON gives no version row.
    {
        // The folder is removed so the first row appears. Results marked version 1 are not used:
        // the record inside is ignored, the count of recordings is 0, and a row asks for a new
        // analysis.
        fs::remove_all(d / "mics");
        json(d / "soundbench.json", mapa({{"version", 1}, {"archivos", mapa({{"/m/a.wav", mapa({{"clase", "voz"}})}})}}));
        const auto [filas, datos] = cf::microfonos(d, p, plan, Valor::mapa());
        ASSERT_EQ(filas.tamano(), 2u);
        igual(filas[0], {"atento", "La carpeta de micrófonos no está conectada.", "The microphones folder isn't connected.",
                         "", ""});
        igual(filas[1], {"atento",
                         "Los micrófonos se midieron con una versión anterior: vuelve a analizar para ver su medición.", "",
                         "", ""});
        EXPECT_EQ(datos["audios"], Valor(0));
        escribir(d / "soundbench.json", "{roto");
        // A broken file has no version to be old, so only the row about the folder is left.
        EXPECT_EQ(cf::microfonos(d, p, plan, Valor::mapa()).first.tamano(), 1u);
    }
}

// A recorder placed to the frame over part of a speech: the report says how much of the speech it plays, not that
// it plays in the whole shot; over the whole shot the count alone.
TEST_F(Confianza, MicrofonoSobreParteDeUnDiscurso) {
    const Valor p = proyecto();
    // Two recordings over a shot of 70 s. The short one starts 24 s into the shot, written as
    // `pos_s` -24 and `desde` 24, and lasts 22 s, so 48 s are left to the camera. The long one is
    // at second 10 when the shot starts and reaches past its end: 10 + 70 is less than 100.
    for (const auto& [largo, es, en_] : std::vector<std::tuple<double, std::string, std::string>>{
             {22.0,
              "El micrófono suena en 1 de 1 plano de discurso del corte, durante 22 de sus 70 s: el resto lleva el audio "
              "de cámara.",
              "The microphone plays in 1 of 1 speech shot in the cut, for 22 of its 70 s: the rest has camera audio."},
             {100.0, "El micrófono suena en 1 de 1 plano de discurso del corte.",
              "The microphone plays in 1 of 1 speech shot in the cut."}}) {
        SCOPED_TRACE(largo);
        json(d / "soundbench.json",
             mapa({{"version", 5},
                   {"archivos", mapa({{"/m/R.WAV",
                                       mapa({{"clase", "voz"},
                                             {"duracion_s", largo},
                                             {"anclaje", mapa({{"estado", "anclado"}})},
                                             {"audio_corregido", "/m/R.corr.wav"},
                                             {"sincronia", mapa({{"estado", "fino"},
                                                                 {"por_clip", mapa({{"/v/A.mp4", mapa({{"ok", true},
                                                                                                       {"pos_s", largo < 70 ? -24.0 : 10.0}})}})}})}})}})}}));
        const Valor plan = mapa({{"timeline", lista({mapa({{"video_file", "/v/A.mp4"}, {"is_speech", true}, {"start", 0.0},
                                                          {"end", 70.0}, {"duration", 70.0}, {"absolute_start", 1000.0},
                                                          {"soundbench", mapa({{"archivo", "/m/R.corr.wav"},
                                                                               {"desde", largo < 70 ? 24.0 : 0.0},
                                                                               {"duracion", largo < 70 ? 22.0 : 70.0}})}})})}});
        const auto [filas, datos] = cf::microfonos(d, p, plan, Valor::mapa());
        // The loop checks a row only if it finds it; this flag makes the test fail when the
        // sentence is missing altogether.
        bool dicho = false;
        for (const Valor& f : filas.elementos())
            if (f["texto"]["es"].como_texto().rfind("El micrófono suena", 0) == 0) {
                EXPECT_EQ(f["texto"]["es"].como_texto(), es);
                EXPECT_EQ(f["texto"]["en"].como_texto(), en_);
                dicho = true;
            }
        EXPECT_TRUE(dicho) << vion::herramientas::json_texto(filas);
    }
}

// The seconds the microphone plays are those of the shot's sounding piece and its followers, each second once: a
// file of the recorder that covers the shot but that no piece of the cut plays adds none, nor does an alternative
// that travels muted, nor the stretch a split recorder lost between two files, where the camera plays.
TEST_F(Confianza, MicrofonoCuentaLoQueSuenaEnElCorte) {
    const Valor p = proyecto();
    // `pos` is the file's second at the start of the shot, so a negative value means that the file
    // starts later: -10 with a length of 30 covers seconds 10 to 40 of the shot.
    auto archivo = [](double largo, double pos) {
        return mapa({{"clase", "voz"},
                     {"duracion_s", largo},
                     {"anclaje", mapa({{"estado", "anclado"}})},
                     {"sincronia", mapa({{"estado", "fino"},
                                         {"por_clip", mapa({{"/v/A.mp4", mapa({{"ok", true}, {"pos_s", pos}})}})}})}});
    };
    Valor z1 = archivo(24.7, 0.0), z2 = archivo(30.0, -10.0), z3 = archivo(30.0, -40.0);
    z1.poner("audio_corregido", "/m/Z1.corr.wav");
    z2.poner("audio_corregido", "/m/Z2.corr.wav");
    z3.poner("audio_corregido", "/m/Z3.corr.wav");
    json(d / "soundbench.json",
         mapa({{"version", 5}, {"archivos", mapa({{"/m/Z1.WAV", z1}, {"/m/Z2.WAV", z2}, {"/m/Z3.WAV", z3}})}}));
    // Z1 covers 0-24.7 of the shot, Z2 10-40 and Z3 40-70.
    auto pieza = [](const char* archivo, double desde, double hasta) {
        return mapa({{"archivo", archivo}, {"desde", desde}, {"duracion", hasta - desde}});
    };
    // Takes the value by copy and returns it with one more key, so that a piece and its
    // alternatives or followers can be written inside the table of cases.
    auto con = [](Valor v, const char* clave, Valor x) {
        v.poner(clave, x);
        return v;
    };
    struct Caso {
        const char* que;
        Valor piezas;
        const char* en;
    };
    // The seconds add up from the sounding chain: 24.7 alone reads 25; the muted alternative under
    // "otras" adds nothing; 24.7 + 15.3 + 30 fills the 70 s and drops the second half of the
    // sentence; and without the middle file 24.7 + 30 = 54.7 reads 55.
    const Caso casos[] = {
        {"one file of three plays", pieza("/m/Z1.corr.wav", 0.0, 24.7),
         "The microphone plays in 1 of 1 speech shot in the cut, for 25 of its 70 s: the rest has camera audio."},
        {"an alternative travels muted",
         con(pieza("/m/Z1.corr.wav", 0.0, 24.7), "otras", lista({pieza("/m/Z2.corr.wav", 10.0, 40.0)})),
         "The microphone plays in 1 of 1 speech shot in the cut, for 25 of its 70 s: the rest has camera audio."},
        {"a chain over the whole shot",
         con(pieza("/m/Z1.corr.wav", 0.0, 24.7), "siguen",
             lista({pieza("/m/Z2.corr.wav", 24.7, 40.0), pieza("/m/Z3.corr.wav", 40.0, 70.0)})),
         "The microphone plays in 1 of 1 speech shot in the cut."},
        {"a chain that lost a stretch",
         con(pieza("/m/Z1.corr.wav", 0.0, 24.7), "siguen", lista({pieza("/m/Z3.corr.wav", 40.0, 70.0)})),
         "The microphone plays in 1 of 1 speech shot in the cut, for 55 of its 70 s: the rest has camera audio."},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.que);
        const Valor plan = mapa({{"timeline", lista({mapa({{"video_file", "/v/A.mp4"}, {"is_speech", true}, {"start", 0.0},
                                                          {"end", 70.0}, {"duration", 70.0}, {"absolute_start", 1000.0},
                                                          {"soundbench", k.piezas}})})}});
        const auto [filas, datos] = cf::microfonos(d, p, plan, Valor::mapa());
        std::string dicho;
        for (const Valor& f : filas.elementos())
            if (f["texto"]["en"].como_texto().rfind("The microphone plays", 0) == 0) dicho = f["texto"]["en"].como_texto();
        EXPECT_EQ(dicho, k.en) << vion::herramientas::json_texto(filas);
    }
}

// Three recordings placed to the frame over one speech shot: the lavalier sounds, the room recorder lies muted
// beside it, and a third one placed on a clip of another camera is in no piece. The headline, each recording's row
// and the figures say what the cut plays; a piece the sequence lays 13 ms off its picture (its file second between
// two frames at 25 fps) is not said to match the picture to the frame.
TEST_F(Confianza, MicrofonosCuentanLoQueElCorteToca) {
    const Valor p = proyecto();
    // A recording with a fine line and one clip measured. `clip` is what tells the third recording
    // apart: it was placed on the other camera's shot, and no piece of the plan uses it.
    const auto ficha = [](const char* copia, const char* clip) {
        return mapa({{"clase", "voz"}, {"duracion_s", 80.0}, {"audio_corregido", copia},
                     {"anclaje", mapa({{"estado", "anclado"}})},
                     {"sincronia", mapa({{"estado", "fino"},
                                         {"detalle", mapa({{"A", mapa({{"estado", "fino"}, {"residuo_s", 0.0004}, {"inliers", 6}, {"de", 6}})}})},
                                         {"por_clip", mapa({{clip, mapa({{"ok", true}, {"pos_s", 3.0}})}})}})}});
    };
    json(d / "soundbench.json", mapa({{"version", 5},
                                      {"archivos", mapa({{"/m/LAV.WAV", ficha("/m/LAV.corr.wav", "/v/A.mp4")},
                                                         {"/m/SALA.WAV", ficha("/m/SALA.corr.wav", "/v/A.mp4")},
                                                         {"/m/OTRO.WAV", ficha("/m/OTRO.corr.wav", "/v/B.mp4")}})}}));
    const auto pieza = [](const char* archivo, double inicio) {
        return mapa({{"archivo", archivo}, {"inicio_en_archivo", inicio}, {"desde", 0.0}, {"duracion", 50.0}});
    };
    // The report takes the frame rate from the sequence. At 25 frames a second a frame lasts 40
    // ms, which is what turns a position in the file into a distance from the picture.
    escribir(d / "timeline.xml", "<xmeml><sequence id=\"s\"><rate><timebase>25</timebase><ntsc>FALSE</ntsc></rate>"
                                 "</sequence></xmeml>");
    // Second 3.0 is exactly frame 75, so the piece meets its picture. Second 3.013 lies 13 ms past
    // that frame, and a piece cut on whole frames keeps that distance.
    for (const double inicio : {3.0, 3.013}) {
        SCOPED_TRACE(inicio);
        Valor sb = pieza("/m/LAV.corr.wav", inicio);
        // What lies under "otras" goes to the cut muted beside the piece that sounds, so this
        // recording is counted in `mudos` and not in `en_corte`.
        sb.poner("otras", lista({pieza("/m/SALA.corr.wav", inicio)}));
        const Valor plan = mapa({{"timeline", lista({mapa({{"video_file", "/v/A.mp4"}, {"is_speech", true}, {"start", 0.0},
                                                          {"end", 50.0}, {"duration", 50.0}, {"absolute_start", 1003.0},
                                                          {"soundbench", sb}}),
                                                    mapa({{"video_file", "/v/B.mp4"}, {"start", 0.0}, {"end", 8.0},
                                                          {"duration", 8.0}, {"absolute_start", 1060.0}})})}});
        json(d / "edit_plan.json", plan);
        const auto [filas, datos] = cf::microfonos(d, p, plan, Valor::mapa());
        EXPECT_EQ(datos["en_corte"], Valor(1));
        EXPECT_EQ(datos["mudos"], Valor(1));
        // All three count as placed in both rounds: `colocados` speaks of the measurement, while
        // `en_corte` and `mudos` speak of what the plan uses.
        EXPECT_EQ(datos["colocados"], Valor(3));
        // Rows are collected by recording name because their order is not what is tested; rows
        // without a recording, such as the sentence about speech shots, are left out.
        std::map<std::string, Fila> de_cada;
        for (const Valor& f : filas.elementos())
            if (f.obtener("a").es_texto()) de_cada[f["a"].como_texto()] = de(f);
        const bool exacta = inicio == 3.0;
        const std::string al_cuadro = "It matches the video to the frame.";
        EXPECT_EQ(de_cada["LAV.WAV"].en.find(al_cuadro) != std::string::npos, exacta) << de_cada["LAV.WAV"].en;
        EXPECT_EQ(de_cada["LAV.WAV"].en.find("In the cut its pieces sound up to 13.0 ms off the picture.") !=
                      std::string::npos,
                  !exacta)
            << de_cada["LAV.WAV"].en;
        EXPECT_EQ(de_cada["LAV.WAV"].estado, exacta ? "ok" : "atento");
        EXPECT_NE(de_cada["SALA.WAV"].en.find("In the cut it lies muted beside LAV.WAV, which plays."), std::string::npos)
            << de_cada["SALA.WAV"].en;
        EXPECT_NE(de_cada["SALA.WAV"].es.find("En el corte queda mudo junto a LAV.WAV, que es el que suena."),
                  std::string::npos);
        EXPECT_NE(de_cada["OTRO.WAV"].en.find("No shot in the cut uses it."), std::string::npos) << de_cada["OTRO.WAV"].en;
        EXPECT_NE(de_cada["OTRO.WAV"].es.find("Ningún plano del corte lo usa."), std::string::npos);
        EXPECT_EQ(de_cada["OTRO.WAV"].estado, "atento");
        EXPECT_EQ(de_cada["SALA.WAV"].en.find("No shot"), std::string::npos);
        EXPECT_EQ(de_cada["LAV.WAV"].en.find("muted"), std::string::npos);

        // The headline: one plays, one more lies muted beside it, the third neither.
        const Valor inf = cf::generar(d);
        bool dicho = false;
        for (const Valor& f : inf["titular"].elementos())
            if (f["texto"]["en"].como_texto().find("microphone audio") != std::string::npos) {
                igual(f, {"atento",
                          exacta ? "1 de 3 audios de micrófono suena en el corte, colocado al cuadro, 1 más queda mudo a su lado"
                                 : "1 de 3 audios de micrófono suena en el corte, 1 corrido de la imagen, 1 más queda mudo a su lado",
                          exacta ? "1 of 3 microphone audios plays in the cut, placed to the frame, 1 more lies muted beside it"
                                 : "1 of 3 microphone audios plays in the cut, 1 off the picture, 1 more lies muted beside it",
                          "", ""});
                dicho = true;
            }
        EXPECT_TRUE(dicho) << vion::herramientas::json_texto(inf["titular"]);
    }
}

// A room recorder muted under the shots of two lavaliers that write the same file name: the sentence names each
// by its folder, and speaks of one or of several in either language.
TEST_F(Confianza, MudoJuntoAUnaOVariasGrabaciones) {
    const Valor p = proyecto();
    // Like the record of the test above, but a recording can be placed on several clips, since the
    // room recorder has to cover both speakers' shots.
    const auto ficha = [](const std::string& copia, std::vector<const char*> clips) {
        Valor pc = Valor::mapa();
        for (const char* clip : clips) pc.poner(clip, mapa({{"ok", true}, {"pos_s", 3.0}}));
        return mapa({{"clase", "voz"}, {"duracion_s", 80.0}, {"audio_corregido", copia},
                     {"anclaje", mapa({{"estado", "anclado"}})},
                     {"sincronia", mapa({{"estado", "fino"},
                                         {"detalle", mapa({{"A", mapa({{"estado", "fino"}, {"residuo_s", 0.0004}, {"inliers", 6}, {"de", 6}})}})},
                                         {"por_clip", pc}})}});
    };
    // The two recorders write the same file name, so their rows and mentions carry the folder in
    // brackets. The room recorder's name is unique and is shown bare, which is what the search for
    // its row counts on.
    const std::string lav1 = "/m/Lav 1 (best man)/TASCAM_0001.WAV", lav2 = "/m/Lav 2 (maid of honour)/TASCAM_0001.WAV";
    Valor archivos = Valor::mapa();
    archivos.poner(lav1, ficha("/m/l1.corr.wav", {"/v/A.mp4"}));
    archivos.poner(lav2, ficha("/m/l2.corr.wav", {"/v/B.mp4"}));
    archivos.poner("/m/Room/ZOOM0001.WAV", ficha("/m/zoom.corr.wav", {"/v/A.mp4", "/v/B.mp4"}));
    json(d / "soundbench.json", mapa({{"version", 5}, {"archivos", archivos}}));
    escribir(d / "timeline.xml", "<xmeml><sequence id=\"s\"><rate><timebase>25</timebase><ntsc>FALSE</ntsc></rate>"
                                 "</sequence></xmeml>");
    const auto pieza = [](const std::string& archivo) {
        return mapa({{"archivo", archivo}, {"inicio_en_archivo", 3.0}, {"desde", 0.0}, {"duracion", 8.0}});
    };
    // A speech shot where `suena` is heard and the room recorder lies muted beside it. `abs` sets
    // the shot on the clock, so the second case can hold two shots at different times.
    const auto plano = [&](const char* vf, double abs, const std::string& suena) {
        Valor sb = pieza(suena);
        sb.poner("otras", lista({pieza("/m/zoom.corr.wav")}));
        return mapa({{"video_file", vf}, {"is_speech", true}, {"start", 0.0}, {"end", 8.0}, {"duration", 8.0},
                     {"absolute_start", abs}, {"soundbench", sb}});
    };
    struct Caso {
        std::vector<Valor> planos;
        const char* es;
        const char* en;
    };
    // With one shot the room recorder is beside one lavalier; with both shots it is beside two
    // different ones, and the verb and the ending of the sentence turn plural in both languages.
    const std::vector<Caso> casos = {
        {{plano("/v/A.mp4", 1003.0, "/m/l1.corr.wav")},
         "En el corte queda mudo junto a TASCAM_0001.WAV [Lav 1 (best man)], que es el que suena.",
         "In the cut it lies muted beside TASCAM_0001.WAV [Lav 1 (best man)], which plays."},
        {{plano("/v/A.mp4", 1003.0, "/m/l1.corr.wav"), plano("/v/B.mp4", 1020.0, "/m/l2.corr.wav")},
         "En el corte queda mudo junto a TASCAM_0001.WAV [Lav 1 (best man)] y TASCAM_0001.WAV [Lav 2 (maid of "
         "honour)], que son los que suenan.",
         "In the cut it lies muted beside TASCAM_0001.WAV [Lav 1 (best man)] and TASCAM_0001.WAV [Lav 2 (maid of "
         "honour)], which play."},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.en);
        Valor tl = Valor::lista();
        for (const Valor& x : c.planos) tl.agregar(x);
        const Valor plan = mapa({{"timeline", tl}});
        json(d / "edit_plan.json", plan);
        const auto [filas, datos] = cf::microfonos(d, p, plan, Valor::mapa());
        bool visto = false;
        for (const Valor& f : filas.elementos()) {
            if (!(f.obtener("a") == Valor("ZOOM0001.WAV"))) continue;
            visto = true;
            EXPECT_NE(de(f).es.find(c.es), std::string::npos) << de(f).es;
            EXPECT_NE(de(f).en.find(c.en), std::string::npos) << de(f).en;
        }
        // Guards the loop, which skips every other recording: without the room recorder's row
        // nothing above would have been checked.
        EXPECT_TRUE(visto) << vion::herramientas::json_texto(filas);
    }
}

// The recorder's copy of a lavalier, as a WAV the sequence can cut a stretch of onto any frame and as a FLAC it cannot.
std::pair<std::string, std::string> copias_del_lav() {
    // Makes 80 s of silence with ffmpeg, mono at 48 kHz, in the codec asked for. These copies have
    // to exist, unlike the made-up paths of other tests, because whether a stretch can be cut
    // depends on the file itself. Silence will do: nothing here listens to it.
    const auto hacer = [](const std::string& nombre, const char* codec) {
        return vion::fixtures::hacer(nombre, {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono",
                                              "-t", "80", "-c:a", codec, "{salida}"});
    };
    return {hacer("confianza_lav_corr.wav", "pcm_s16le"), hacer("confianza_lav_corr.flac", "flac")};
}

Valor ficha_del_lav(const std::string& copia, double pos_s) {
    // `pos_s` has to agree with the file second that the plan's piece gives for the start of the
    // shot. The line's own residual is 0.0004 s, the 0.4 ms that shows when the cut adds no error
    // of its own.
    return mapa({{"version", 5},
                 {"archivos",
                  mapa({{"/m/LAV.WAV",
                         mapa({{"clase", "voz"}, {"duracion_s", 80.0}, {"audio_corregido", copia},
                               {"anclaje", mapa({{"estado", "anclado"}})},
                               {"sincronia", mapa({{"estado", "fino"},
                                                   {"detalle", mapa({{"A", mapa({{"estado", "fino"}, {"residuo_s", 0.0004},
                                                                                {"inliers", 6}, {"de", 6}})}})},
                                                   {"por_clip", mapa({{"/v/A.mp4", mapa({{"ok", true}, {"pos_s", pos_s}})}})}})}})}})}});
}

// The figure is the one the exported items give against the picture of the shot they play under. The piece's file
// second at the shot falls 13 ms past a frame. From a WAV the sequence lays it on a stretch put on the shot's frame:
// within a sample, and the residual is the line's own. From a file no stretch can be cut of, whole frames leave
// 13 ms, and the residual says so. An angle stacked over the shot, its picture 13 ms off the shot's, sits on its own
// nearest frame of that sound and changes neither: the recording plays on as it was recorded.
TEST_F(Confianza, ElDesvioEsElDeLoQueSeExporta) {
    const Valor p = proyecto();
    const auto [wav, flac] = copias_del_lav();
    escribir(d / "timeline.xml", "<xmeml><sequence id=\"s\"><rate><timebase>25</timebase><ntsc>FALSE</ntsc></rate>"
                                 "</sequence></xmeml>");
    // The angle starts 2.013 s into the shot, which is 50 whole frames and 13 ms more, so its
    // picture cannot meet the shot's frames. It carries no piece of its own.
    const Valor angulo = mapa({{"video_file", "/v/B.mp4"}, {"is_speech", true}, {"start", 0.0}, {"end", 8.0},
                               {"duration", 8.0}, {"track", 1}, {"stack_ref", "/v/A.mp4"},
                               {"timeline_start_delta_s", 2.013}, {"absolute_start", 1005.013}});
    // Two copies, each with and without the angle. The expected figures change with the file's
    // format and stay the same with the angle, which is the point of having all four.
    const struct {
        std::string copia;
        bool con_angulo;
        const char* cifra;     // off the picture; none: on the frame
        const char* residuo;  // the residual shown
    } casos[] = {{wav, false, nullptr, "0.4"}, {wav, true, nullptr, "0.4"}, {flac, false, "13.0", "13.0"},
                 {flac, true, "13.0", "13.0"}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.copia + (c.con_angulo ? " under an angle" : ""));
        json(d / "soundbench.json", ficha_del_lav(c.copia, 3.013));
        // Second 3.013 is 75 frames of 40 ms and 13 ms more, the distance that the WAV takes up
        // and the FLAC leaves standing.
        const Valor sb = mapa({{"archivo", c.copia}, {"inicio_en_archivo", 3.013}, {"desde", 0.0}, {"duracion", 50.0}});
        const Valor propio = mapa({{"video_file", "/v/A.mp4"}, {"is_speech", true}, {"start", 0.0}, {"end", 50.0},
                                   {"duration", 50.0}, {"absolute_start", 1003.0}, {"block_lead_s", 0.0}, {"soundbench", sb}});
        const Valor plan = mapa({{"timeline", c.con_angulo ? lista({propio, angulo}) : lista({propio})}});
        json(d / "edit_plan.json", plan);
        const auto [filas, datos] = cf::microfonos(d, p, plan, Valor::mapa());
        Fila lav;
        for (const Valor& f : filas.elementos())
            if (f.obtener("a") == Valor("LAV.WAV")) lav = de(f);
        EXPECT_EQ(lav.en.find("It matches the video to the frame.") != std::string::npos, !c.cifra) << lav.en;
        if (c.cifra) {
            EXPECT_NE(lav.en.find("In the cut its pieces sound up to " + std::string(c.cifra) + " ms off the picture."),
                      std::string::npos)
                << lav.en;
        }
        EXPECT_EQ(lav.estado, c.cifra ? "atento" : "ok");
        // The residual in the detail follows what the cut does: the line's 0.4 ms from the WAV,
        // but 13.0 ms from the FLAC, so the row's text and its detail cannot contradict each
        // other.
        EXPECT_NE(lav.det_en.find("Residual of " + std::string(c.residuo) + " ms"), std::string::npos) << lav.det_en;
        EXPECT_EQ(datos["corridos"], Valor(c.cifra ? 1 : 0));
    }
}

// A recorder row that asks for a look is one more thing to review: the workbench's list says it (a notice of its
// own where no other notice says it), so the headline's count, the review section and the row agree, in both
// languages; a recorder to the frame everywhere asks for nothing.
TEST_F(Confianza, UnaGrabadoraQuePideMirarEsAlgoParaRevisar) {
    const Valor p = proyecto();
    // A copy the sequence cannot cut onto a frame.
    const std::string copia = copias_del_lav().second;
    escribir(d / "timeline.xml", "<xmeml><sequence id=\"s\"><rate><timebase>25</timebase><ntsc>FALSE</ntsc></rate>"
                                 "</sequence></xmeml>");
    // Writes the measurements for one recording. The positions given by the clocks are added only
    // when the case has them, so in the other cases the key is absent and not null.
    const auto grabadora = [&](const Valor& por_clip, const Valor& por_reloj) {
        Valor sinc = mapa({{"estado", "fino"},
                           {"detalle", mapa({{"A", mapa({{"estado", "fino"}, {"residuo_s", 0.0004}, {"inliers", 6}, {"de", 6}})}})},
                           {"por_clip", por_clip}});
        if (por_reloj.verdad()) sinc.poner("por_reloj", por_reloj);
        json(d / "soundbench.json",
             mapa({{"version", 5},
                   {"archivos", mapa({{"/m/LAV.WAV", mapa({{"clase", "voz"}, {"duracion_s", 80.0}, {"audio_corregido", copia},
                                                           {"anclaje", mapa({{"estado", "anclado"}})}, {"sincronia", sinc}})}})}}));
    };
    const Valor medido = mapa({{"/v/A.mp4", mapa({{"ok", true}, {"pos_s", 3.0}})}});
    // The piece runs the whole shot on the frame of the head's own picture, or 13 ms past it.
    const auto cabeza_en = [&](double inicio) {
        // The piece has no duration, which stands for the rest of the shot, here its full 50 s.
        return mapa({{"video_file", "/v/A.mp4"}, {"is_speech", true}, {"start", 0.0}, {"end", 50.0},
                     {"duration", 50.0}, {"absolute_start", 1003.0}, {"block_lead_s", 3.0},
                     {"soundbench", mapa({{"archivo", copia}, {"inicio_en_archivo", inicio}, {"desde", 0.0}})}});
    };
    const Valor cabeza = cabeza_en(3.0);
    struct Caso {
        const char* nombre;
        Valor por_clip, por_reloj, timeline;
        const char* codigo;  // the notice, none when the row asks for nothing
        const char *es, *en;
        const char* mics;  // the headline's microphone line, in English
    };
    // Three outcomes for the same recorder: on the frame, with nothing to review; 13 ms off, with
    // its own notice; and under a clip that failed to measure, where only the clocks give the
    // position and the notice says so.
    const Caso casos[] = {
        {"al cuadro", medido, Valor(), lista({cabeza}), nullptr, "", "",
         "1 of 1 microphone audio plays in the cut, placed to the frame"},
        {"corrido de la imagen", medido, Valor(), lista({cabeza_en(3.013)}), "mic_corrido",
         "LAV.WAV suena corrido de la imagen en el corte.", "LAV.WAV sounds off the picture in the cut.",
         "1 of 1 microphone audio plays in the cut, 1 off the picture"},
        // Under a clip with no sound of its own the clocks place it, to the second: the headline says so too.
        {"por los relojes bajo un clip sin sonido", mapa({{"/v/A.mp4", mapa({{"ok", false}})}}), mapa({{"/v/A.mp4", 3.0}}),
         lista({cabeza}), "mic_por_reloj", "LAV.WAV suena bajo un clip sin sonido donde lo ponen los relojes, al segundo.",
         "LAV.WAV plays under a clip with no sound where the clocks put it, to the second.",
         "1 of 1 microphone audio plays in the cut, 1 to the second under a clip with no sound"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        grabadora(c.por_clip, c.por_reloj);
        const Valor plan = mapa({{"timeline", c.timeline}});
        json(d / "edit_plan.json", plan);
        // The order of the steps matters. The review list is worked out from the measurements and
        // the plan already on disk, then saved in mesa.json, and the report reads it from there.
        // Skipping the save would have the report say that the list could not be read.
        const Valor lista_revisar = vion::mesa::_revisar(d, Valor::mapa(), plan, Valor::lista(), Valor::mapa());
        json(d / "mesa.json", mapa({{"revisar", lista_revisar}}));
        const Valor inf = cf::generar(d);
        std::string fila_lav, revisar;
        // Gathers the recorder's row and the review section's texts. Two notices would run
        // together in `revisar`, so comparing the whole string also proves that there is only one.
        for (const Valor& s : inf["secciones"].elementos())
            for (const Valor& f : s["filas"].elementos()) {
                if (s["id"] == Valor("microfonos") && f.obtener("a") == Valor("LAV.WAV")) fila_lav = f["estado"].como_texto();
                if (s["id"] == Valor("revisar")) revisar += f["texto"]["es"].como_texto() + " | " + f["texto"]["en"].como_texto();
            }
        std::string titular, mics_estado;
        for (const Valor& f : inf["titular"].elementos()) {
            titular += f["texto"]["en"].como_texto() + "; ";
            if (f["texto"]["en"].como_texto().find("microphone audio") != std::string::npos)
                mics_estado = f["estado"].como_texto();
        }
        // The semicolon added to the expected sentence marks its end, so a headline that went on
        // with one more clause would not match.
        EXPECT_NE(titular.find(std::string(c.mics) + ";"), std::string::npos) << titular;
        EXPECT_EQ(mics_estado, c.codigo ? "atento" : "ok");
        // With no notice the three places agree on silence: an empty list, a row in good state and
        // a headline with nothing to review. The rest of the checks need a notice, so the case
        // ends here.
        if (!c.codigo) {
            EXPECT_EQ(lista_revisar, Valor::lista());
            EXPECT_EQ(fila_lav, "ok");
            EXPECT_NE(titular.find("Nothing to review"), std::string::npos) << titular;
            continue;
        }
        EXPECT_EQ(lista_revisar, lista({mapa({{"c", c.codigo}, {"n", "LAV.WAV"}})}));
        EXPECT_EQ(fila_lav, "atento");
        EXPECT_EQ(revisar, std::string(c.es) + " | " + c.en);
        EXPECT_EQ(inf["datos"]["revisar"], Valor(1));
        EXPECT_NE(titular.find("1 thing to review"), std::string::npos) << titular;
    }
}

// A speech is described by the user's answer and by the colour of its microphone. The section
// counts both, and colours are counted only for speeches that were not answered No.
TEST(ConfianzaSecciones, Discursos) {
    auto r = [](const char* e, const char* m) { return mapa({{"estado", e}, {"mic", m}}); };
    // Three of the four entries are records, and the plain text is skipped. The speech answered No
    // is counted as detected, but its grey microphone is not, so grey stays at 0. The one still
    // waiting for an answer makes the first row ask for a look.
    const auto [filas, datos] =
        cf::discursos(mapa({{"discursos", lista({r("si", "verde"), r("no", "gris"), r("sugerido", "ambar"), Valor("x")})}}));
    ASSERT_EQ(filas.tamano(), 3u);
    igual(filas[0], {"atento", "3 discursos detectados: 1 entra entero, 1 marcado como no discurso, 1 espera tu decisión.",
                     "3 speeches detected: 1 goes in whole, 1 marked as not a speech, 1 waiting for your decision.", "", ""});
    igual(filas[1], {"ok", "1 discurso con micrófono sincronizado.", "1 speech with a synced microphone.", "", ""});
    igual(filas[2], {"neutro", "1 discurso con micrófono sin sincronía exacta o que no lo cubre entero.",
                     "1 speech with a microphone not exactly in sync or not over all of it.", "", ""});
    EXPECT_EQ(datos, mapa({{"detectados", 3}, {"enteros", 1}, {"no", 1}, {"sin_decidir", 1},
                           {"mic", mapa({{"verde", 1}, {"ambar", 1}, {"gris", 0}})}}));
    const auto [f2, d2] = cf::discursos(mapa({{"discursos", lista({r("si", "gris"), r("si", "gris")})}}));
    igual(f2[0], {"neutro", "2 discursos detectados: 2 entran enteros, 0 marcados como no discurso, 0 esperan tu decisión.",
                  "2 speeches detected: 2 go in whole, 0 marked as not a speech, 0 waiting for your decision.", "", ""});
    igual(f2[1], {"neutro", "2 discursos con audio de cámara, sin micrófono aparte.",
                  "2 speeches with camera audio, no separate microphone.", "", ""});
    // Camera audio although a voice recording was given: it could not be placed, which is not "no microphone".
    const Valor con_mic = mapa({{"discursos", lista({r("si", "gris"), r("si", "gris")})},
                                {"mic", mapa({{"n", 1}, {"relojes", lista({mapa({{"aparato", "ZOOM"}, {"voz", 1}})})}})}});
    igual(cf::discursos(con_mic).first[1],
          {"neutro", "2 discursos con audio de cámara: el micrófono que diste no se pudo colocar en ellos.",
           "2 speeches with camera audio: the microphone you gave could not be placed on them.", "", ""});
    // Speeches marked by hand were not detected: a line of their own, beside the detected ones, when a search that
    // found nothing (or none at all) left them to the user.
    Valor mano = r("si", "gris");
    mano.poner("manual", true);
    // A search was made, yet the line for detected speeches is absent because neither entry came
    // from it; "none found" is not said either, since the list is not empty.
    const auto [f6, d6] = cf::discursos(mapa({{"discursos", lista({mano, mano})}, {"discursos_buscados", true}}));
    igual(f6[0], {"neutro", "2 discursos marcados por ti: 2 entran enteros, 0 marcados como no discurso, 0 esperan tu decisión.",
                  "2 speeches marked by you: 2 go in whole, 0 marked as not a speech, 0 waiting for your decision.", "", ""});
    // One of each kind gives two lines, the detected one first, each with its own counts. Only the
    // line that holds the undecided speech asks for a look.
    const auto [f7, d7] = cf::discursos(mapa({{"discursos", lista({mano, r("sugerido", "gris")})}}));
    igual(f7[0], {"atento", "1 discurso detectado: 0 entran enteros, 0 marcados como no discurso, 1 espera tu decisión.",
                  "1 speech detected: 0 go in whole, 0 marked as not a speech, 1 waiting for your decision.", "", ""});
    igual(f7[1], {"neutro", "1 discurso marcado por ti: 1 entra entero, 0 marcados como no discurso, 0 esperan tu decisión.",
                  "1 speech marked by you: 1 goes in whole, 0 marked as not a speech, 0 waiting for your decision.", "", ""});
    // Two clips of one speech marked by hand, each an angle stacked over the other in the cut, are one speech, as
    // the cut has one speech shot; an angle left out of the stack keeps its own.
    auto marcado = [&](std::int64_t a, std::int64_t otro, bool dentro) {
        Valor x = r("si", "gris");
        x.poner("manual", true);
        x.poner("archivos", lista({Valor(a)}));
        x.poner("angulos", lista({mapa({{"a", otro}, {"dentro", dentro}})}));
        return x;
    };
    // Files 0 and 4 each name the other as an angle inside the stack, so they are one speech. File
    // 7 names file 0 too, but as an angle outside it, so adding it makes the total 2.
    igual(cf::discursos(mapa({{"discursos", lista({marcado(0, 4, true), marcado(4, 0, true)})}})).first[0],
          {"neutro", "1 discurso marcado por ti: 1 entra entero, 0 marcados como no discurso, 0 esperan tu decisión.",
           "1 speech marked by you: 1 goes in whole, 0 marked as not a speech, 0 waiting for your decision.", "", ""});
    EXPECT_EQ(cf::discursos(mapa({{"discursos", lista({marcado(0, 4, true), marcado(4, 0, true), marcado(7, 0, false)})}}))
                  .second["detectados"],
              Valor(2));
    // A speech answered No whose clip the block of one answered Yes took as an angle stays a speech of its own,
    // marked as not a speech.
    Valor negado = r("no", "gris");
    negado.poner("archivos", lista({Valor(4)}));
    Valor aceptado = r("si", "gris");
    aceptado.poner("archivos", lista({Valor(0)}));
    aceptado.poner("angulos", lista({mapa({{"a", 4}, {"dentro", true}})}));
    // Only speeches with the same fate are merged: file 4 is inside the stack of file 0, but its
    // own answer was No, and merging it would lose that answer from the counts.
    const auto [f8, d8] = cf::discursos(mapa({{"discursos", lista({aceptado, negado})}}));
    igual(f8[0], {"neutro", "2 discursos detectados: 1 entra entero, 1 marcado como no discurso, 0 esperan tu decisión.",
                  "2 speeches detected: 1 goes in whole, 1 marked as not a speech, 0 waiting for your decision.", "", ""});
    // A workbench record without the key gives neither rows nor figures. That differs from an
    // empty list, which together with `discursos_buscados` means that a search found nothing.
    const auto [f3, d3] = cf::discursos(Valor::mapa());
    EXPECT_TRUE(f3.vacio());
    EXPECT_EQ(d3, Valor::mapa());
    // Speeches were asked for and none was found: worth a look, as the workbench says; not asked for, nothing.
    const auto [f4, d4] = cf::discursos(mapa({{"discursos", Valor::lista()}, {"discursos_buscados", true}}));
    ASSERT_EQ(f4.tamano(), 1u);
    igual(f4[0], {"atento", "Dijiste que hay discursos y no se halló ninguno: márcalo a mano en la mesa (Cambiar a clip de discurso).",
                  "You said there are speeches and none was found: mark it by hand on the workbench (Change to speech clip).", "", ""});
    EXPECT_EQ(d4["ninguno"], Valor(true));
    EXPECT_TRUE(cf::discursos(mapa({{"discursos", Valor::lista()}, {"discursos_buscados", false}})).first.vacio());
    // Nothing could be transcribed in the project's language: that is the reason, and marking by hand the way on.
    const auto [f5, d5] = cf::discursos(
        mapa({{"discursos", Valor::lista()}, {"discursos_buscados", true}, {"discursos_sin_reconocedor", "es"}}));
    ASSERT_EQ(f5.tamano(), 1u);
    igual(f5[0], {"atento",
                  "No se pudo transcribir nada en español en este equipo (no hay reconocimiento de voz para ese "
                  "idioma), así que no se pudo buscar ningún discurso: marca el discurso a mano en la mesa (Cambiar a "
                  "clip de discurso).",
                  "Nothing could be transcribed in Spanish on this computer (there is no speech recognition for it), "
                  "so no speech could be looked for: mark the speech by hand on the workbench (Change to speech clip).",
                  "", ""});
    EXPECT_EQ(d5["sin_reconocedor"], Valor("es"));
}

TEST_F(Confianza, Afuera) {
    // A discarded stretch of two seconds, shaky by default; the extra keys go in last, so a case
    // can change the reason.
    auto descarte = [](const char* f, double ini, Valor mas) {
        Valor x = mapa({{"video_file", f}, {"start", ini}, {"end", ini + 2}, {"reason", "movido"}});
        for (const auto& [k, v] : mas.entradas()) x.poner(k, v);
        return x;
    };
    // The first entry has a value of 1.25 against a limit of 1.0. That is exactly 25 % over, and
    // it still counts as having almost made it, so the limit is inclusive.
    const Valor plan = mapa(
        {{"timeline", lista({mapa({{"video_file", "/v/a.mp4"}, {"start", 0.0}, {"end", 5.0}})})},
         {"discard_log",
          lista({descarte("/v/b.mp4", 0, mapa({{"exceso", mapa({{"medida", "mov"}, {"valor", 1.25}, {"limite", 1.0}})}})),
                 descarte("/v/b.mp4", 10, Valor::mapa()), descarte("/v/b.mp4", 20, Valor::mapa()),
                 descarte("/v/c.mp4", 0, mapa({{"reason", "limite_por_clip"}}))})}});
    // Two entries say "dentro" and one "fuera"; the fourth has no state and counts as added, so
    // the row says 3 added and 1 removed.
    json(d / "rescates.json", lista({mapa({{"video_file", "/v/a"}, {"start", 0}, {"end", 1}, {"estado", "dentro"}}),
                                     mapa({{"video_file", "/v/a"}, {"start", 2}, {"end", 3}, {"estado", "dentro"}}),
                                     mapa({{"video_file", "/v/a"}, {"start", 4}, {"end", 5}, {"estado", "fuera"}}),
                                     mapa({{"video_file", "/v/a"}, {"start", 6}, {"end", 7}})}));
    // The number left out is reviewed minus picked, 5 - 1 = 4, and not the sum of the reasons,
    // which is 8 here. The reasons are listed from the highest count down, and one without a text
    // of its own, "otro", is shown by its code.
    const Valor res = mapa({{"fragmentos", mapa({{"elegidos", 1}, {"revisados", 5}})},
                            {"afuera", mapa({{"luz", 2}, {"movido", 3}, {"sin_candidatos", 2}, {"otro", 1}})}});
    const auto [filas, datos] = cf::afuera(d, plan, res);
    ASSERT_EQ(filas.tamano(), 6u);
    igual(filas[0], {"neutro", "5 fragmentos revisados: 1 elegido, 4 afuera.", "5 fragments reviewed: 1 picked, 4 left out.",
                     "", ""});
    igual(filas[1], {"neutro", "Movido 3. Luz 2. Sin candidatos 2. otro 1.", "Shaky 3. Lighting 2. No usable take 2. otro 1.",
                     "", ""});
    igual(filas[2], {"atento", "1 quedó muy cerca de entrar: está en Rechazados, por si quieres rescatarlo.",
                     "1 almost made it: it is in Rejected, in case you want to rescue it.",
                     "Quedó a 25 % o menos de su límite.", "It was within 25% of its limit."});
    igual(filas[3], {"atento", "2 no se pudieron medir: también están en Rechazados.",
                     "2 couldn't be measured: they are in Rejected too.", "", ""});
    igual(filas[4], {"neutro", "A mano: sumaste 3 y quitaste 1.", "By hand: you added 3 and removed 1.", "", ""});
    igual(filas[5], {"neutro", "Nada se borró: todo lo que quedó afuera sigue en el material.",
                     "Nothing was deleted: everything left out is still in the footage.", "", ""});
    EXPECT_EQ(datos, mapa({{"revisados", 5}, {"elegidos", 1}, {"afuera", 4}, {"por_motivo", res["afuera"]}, {"casi", 1},
                           {"sin_medir", 2}, {"sumados", 3}, {"quitados", 1}}));

    // Without the file of rescues and with nothing reviewed, the rows with a zero count disappear.
    // The first and the last stay, because they hold in any project.
    fs::remove(d / "rescates.json");
    const auto [f2, d2] =
        cf::afuera(d, Valor::mapa(), mapa({{"fragmentos", mapa({{"elegidos", 0}, {"revisados", 0}})}, {"afuera", Valor::mapa()}}));
    ASSERT_EQ(f2.tamano(), 2u);
    EXPECT_EQ(de(f2[0]).en, "0 fragments reviewed: 0 picked, 0 left out.");
}

TEST(ConfianzaSecciones, Transcripcion) {
    // A phrase with measurements that count as clear by default. Cases change the probability of
    // no speech, the mean log-probability or both, to move a phrase to either side of the limits.
    auto frase = [](const char* t, double nsp = 0.1, double lp = -0.3) {
        return mapa({{"text", t}, {"no_speech_prob", nsp}, {"avg_logprob", lp}});
    };
    auto entrada = [](const char* idioma, Valor frases) { return mapa({{"language", idioma}, {"segments", frases}}); };
    // Seven entries have a phrase with text; one has only blanks, among them a wide space, one has
    // no phrases and one is no record, though all ten count as transcribed. A phrase is clear up
    // to 0.6 and down to -1.0, both included: s1 sits on both limits and counts, while r1 and r2
    // are just outside.
    const Valor tr = mapa({{"e1", entrada("en", lista({frase(" hello ")}))},
                           {"s1", entrada("es", lista({frase("hola", 0.6, -1.0)}))},
                           {"s2", entrada("es", lista({mapa({{"text", "sin medidas"}})}))},
                           {"e2", entrada("en", lista({frase("hi")}))},
                           {"x1", entrada("xx", lista({frase("zz")}))},
                           {"b1", entrada("fr", lista({frase(" \t\u3000")}))},
                           {"r1", entrada("de", lista({frase("ruido", 0.7)}))},
                           {"r2", entrada("it", lista({frase("a", 0.6001), frase("b", 0.1, -1.0001)}))},
                           {"f1", mapa({{"language", "unknown"}, {"segments", Valor::lista()}, {"error", "falló"}})},
                           {"n1", Valor("no es un registro")}});
    // Videos skipped for quality are counted from the analysis, by the text stored in place of
    // true, and not from the transcripts.
    const Valor fa = mapa({{"a", mapa({{"transcribed", "skipped_low_quality"}})}, {"b", mapa({{"transcribed", true}})}});
    const auto [filas, datos] = cf::transcripcion(Valor::mapa(), tr, fa);
    ASSERT_EQ(filas.tamano(), 2u);
    igual(filas[0], {"neutro", "10 videos transcritos, 7 con voz detectada, 1 omitido por calidad, 1 con error.",
                     "10 videos transcribed, 7 with voice detected, 1 skipped for quality, 1 with errors.", "", ""});
    igual(filas[1], {"neutro", "Idiomas detectados en las frases claras: inglés, español, xx.",
                     "Languages detected in clear phrases: English, Spanish, xx.", "", ""});
    // Languages are counted by video and not by phrase, and only where a clear phrase backs them.
    // A phrase without measurements counts as clear, which is how Spanish reaches 2.
    EXPECT_EQ(datos, mapa({{"transcribir", true}, {"transcritos", 10}, {"con_voz", 7}, {"omitidos", 1}, {"errores", 1},
                           {"idiomas", mapa({{"en", 2}, {"es", 2}, {"xx", 1}})}}));

    // When the project was analysed without transcription the transcripts are not looked at, even
    // if there are some: one row, and a single figure that says so.
    const auto [f2, d2] = cf::transcripcion(mapa({{"transcribir", false}}), tr, fa);
    ASSERT_EQ(f2.tamano(), 1u);
    EXPECT_EQ(de(f2[0]).es, "No se transcribieron las cámaras: el proyecto se analizó sin discursos.");
    EXPECT_EQ(d2, mapa({{"transcribir", false}}));
    const auto [f3, d3] = cf::transcripcion(Valor::mapa(), Valor(), Valor::mapa());
    EXPECT_EQ(de(f3[0]).en, "0 videos transcribed, 0 with voice detected.");
}

// A computer without a recogniser for the project's language: its videos were not transcribed and voice was not
// looked for, which is neither a video transcribed nor a failure; the record of earlier versions says it only in its
// error text.
TEST(ConfianzaSecciones, TranscripcionSinReconocedor) {
    // Three kinds of entry without text are told apart: the flag for a missing recogniser, the
    // older form recognised by its error text, and any other error, which is a real failure.
    const Valor sin = mapa({{"language", "unknown"}, {"segments", Valor::lista()}, {"sin_modelo", true},
                            {"error", "no hay modelo de reconocimiento instalado para el idioma es"}});
    const Valor viejo = mapa({{"language", "unknown"}, {"segments", Valor::lista()},
                              {"error", "no hay modelo de reconocimiento instalado para el idioma es"}});
    const Valor hablado = mapa({{"language", "en"}, {"segments", lista({mapa({{"text", "hello"}})})}});
    const Valor roto = mapa({{"language", "unknown"}, {"segments", Valor::lista()}, {"error", "falló"}});
    struct Caso {
        const char* que;
        Valor tr, p;
        std::vector<Fila> filas;
        std::int64_t transcritos, errores;
    } casos[] = {
        {"none: Spanish project", mapa({{"a", sin}, {"b", viejo}}), mapa({{"idioma", "es"}}),
         {{"neutro",
           "2 videos sin transcribir: este equipo no tiene reconocimiento de voz en español, así que no se buscó voz.",
           "2 videos not transcribed: this computer has no speech recognition for Spanish, so no voice was looked for.",
           "", ""}},
         0, 0},
        {"one of three, another failed", mapa({{"a", sin}, {"b", hablado}, {"c", roto}}), mapa({{"idioma", "xx"}}),
         {{"neutro", "2 videos transcritos, 1 con voz detectada, 1 con error.",
           "2 videos transcribed, 1 with voice detected, 1 with errors.", "", ""},
          {"neutro",
           "1 video sin transcribir: este equipo no tiene reconocimiento de voz en el idioma xx, así que no se buscó voz.",
           "1 video not transcribed: this computer has no speech recognition for the language xx, so no voice was "
           "looked for.",
           "", ""}},
         2, 1},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.que);
        const auto [filas, datos] = cf::transcripcion(k.p, k.tr, Valor::mapa());
        // The row of languages is taken out before comparing, because these cases are about how
        // videos are counted; it would otherwise shift the rows after it.
        std::vector<Fila> sin_idiomas;
        for (const Valor& f : filas.elementos())
            if (de(f).es.rfind("Idiomas", 0) != 0) sin_idiomas.push_back(de(f));
        ASSERT_EQ(sin_idiomas.size(), k.filas.size());
        for (std::size_t i = 0; i < k.filas.size(); ++i) {
            EXPECT_EQ(sin_idiomas[i].estado, k.filas[i].estado);
            EXPECT_EQ(sin_idiomas[i].es, k.filas[i].es);
            EXPECT_EQ(sin_idiomas[i].en, k.filas[i].en);
        }
        EXPECT_EQ(datos["transcritos"], Valor(k.transcritos));
        EXPECT_EQ(datos["errores"], Valor(k.errores));
        // The videos not transcribed for lack of a recogniser are the rest of the total: 2 - 0 = 2
        // in the first case and 3 - 2 = 1 in the second. The failed video stays among the
        // transcribed and is counted as an error as well.
        EXPECT_EQ(datos["sin_reconocedor"], Valor(static_cast<std::int64_t>(k.tr.tamano()) - k.transcritos));
    }
}

// The report of a Spanish project on a computer without its recogniser: the review list holds the hand step the
// speeches section asks for, so the headline has something to review and the transcription row no errors.
TEST_F(Confianza, SinReconocedorHayQueMarcarAMano) {
    proyecto(mapa({{"idioma", "es"}}));
    // A plan with a timeline is needed, because without one the report stops at "no cut" and has
    // no sections.
    json(d / "edit_plan.json", mapa({{"timeline", lista({mapa({{"video_file", "/v/a.mp4"}, {"start", 0}, {"end", 4}})})}}));
    const Valor sin = mapa({{"language", "unknown"}, {"segments", Valor::lista()}, {"sin_modelo", true},
                            {"error", "no hay modelo de reconocimiento instalado para el idioma es"}});
    json(d / "transcripts.json", mapa({{"/v/a.mp4", sin}, {"/v/b.mp4", sin}}));
    json(d / "mesa.json", mapa({{"revisar", lista({mapa({{"c", "discursos_sin_reconocedor"}, {"n", "es"}})})},
                                {"discursos", Valor::lista()},
                                {"discursos_buscados", true},
                                {"discursos_sin_reconocedor", "es"}}));
    const Valor inf = cf::generar(d);
    // The rows are indexed by section id, so the checks do not depend on which other sections
    // appear or in which order.
    std::map<std::string, Valor> secciones;
    for (const Valor& s : inf["secciones"].elementos()) secciones[s["id"].como_texto()] = s["filas"];
    ASSERT_EQ(secciones["revisar"].tamano(), 1u);
    igual(secciones["revisar"][0],
          {"atento", "No se buscaron discursos en español: marca el discurso a mano en la mesa (Cambiar a clip de discurso).",
           "No speeches were looked for in Spanish: mark the speech by hand on the workbench (Change to speech clip).", "",
           ""});
    igual(inf["titular"][-1], {"atento", "1 cosa para revisar", "1 thing to review", "", ""});
    ASSERT_EQ(secciones["transcripcion"].tamano(), 1u);
    EXPECT_EQ(de(secciones["transcripcion"][0]).es,
              "2 videos sin transcribir: este equipo no tiene reconocimiento de voz en español, así que no se buscó voz.");
}

TEST(ConfianzaSecciones, Revisar) {
    // Six entries, four rows: a code with no text of its own and an entry that is no record are
    // skipped, and the returned count leaves them out as well.
    const Valor mesa = mapa({{"revisar", lista({mapa({{"c", "video_ilegible"}, {"n", "A.MP4"}, {"a", 3}}),
                                                 mapa({{"c", "sin_texto"}, {"n", "x"}}), Valor("no es registro"),
                                                 mapa({{"c", "hora_dudosa"}, {"n", "Cam A"}, {"cam", 0}}),
                                                 mapa({{"c", "video_ilegible"}}),
                                                 mapa({{"c", "mic_plano_sin_medir"}, {"n", "Z.WAV"}, {"detalle", "A1, B1"}})})}});
    const auto [filas, n] = cf::revisar(mesa);
    EXPECT_EQ(n, 4);
    ASSERT_EQ(filas.tamano(), 4u);
    igual(filas[0], {"atento", "A.MP4 no se pudo abrir.", "A.MP4 couldn't be opened.", "", ""});
    EXPECT_EQ(filas[0]["a"], Valor("A.MP4"));
    igual(filas[1], {"atento", "La hora de Cam A no es segura.", "Cam A's time isn't reliable.", "", ""});
    // A notice without a name keeps its sentence with a gap where the name goes, and the row has
    // no "a" key. The last notice brings a detail, but its row has no detail key either.
    igual(filas[2], {"atento", " no se pudo abrir.", "", "", ""});
    EXPECT_EQ(filas[2].claves(), (std::vector<std::string>{"estado", "texto"}));
    EXPECT_EQ(filas[3].claves(), (std::vector<std::string>{"estado", "texto", "a"}));
    // No list, an empty one and one with nothing usable all read "Nothing to review" and count 0.
    // The caller has to tell a missing list from an empty one before it gets here.
    for (const Valor& m : {Valor::mapa(), mapa({{"revisar", Valor::lista()}}), mapa({{"revisar", lista({Valor(1)})}})}) {
        const auto [f, k] = cf::revisar(m);
        EXPECT_EQ(k, 0);
        ASSERT_EQ(f.tamano(), 1u);
        igual(f[0], {"ok", "Nada para revisar.", "Nothing to review.", "", ""});
    }
}

// ---- The report record ----------------------------------------------------------------------------------------

TEST_F(Confianza, SinCorteYErroresDelProyecto) {
    // The inner handler checks the error's code and throws it on, so that the outer check sees the
    // type as well. The folder exists at this point, but it has no project record.
    EXPECT_THROW(
        {
            try {
                cf::generar(d);
            } catch (const vion::eventos::ErrorMotor& e) {
                EXPECT_EQ(e.codigo, "proyecto_inexistente");
                throw;
            }
        },
        vion::eventos::ErrorMotor);
    proyecto();
    EXPECT_EQ(vion::herramientas::json_texto(cf::generar(d)), "{\"version\": 1, \"sin_corte\": true}");
    // A timeline that is a map and not a list is no cut, the same as a missing plan. The short
    // record has a version and the flag and nothing else, so readers must look at the flag before
    // asking for sections.
    escribir(d / "edit_plan.json", "{\"timeline\": {}}");
    EXPECT_EQ(cf::generar(d), mapa({{"version", 1}, {"sin_corte", true}}));
}

TEST_F(Confianza, Informe) {
    vion::fixtures::Entorno tz("TZ", "UTC");
    proyecto(mapa({{"tiempos", mapa({{"analizar", 125}})}, {"trabajo", mapa({{"estado", "corriendo"}})}}));
    json(d / "edit_plan.json", mapa({{"timeline", lista({mapa({{"video_file", "/v/a.mp4"}, {"start", 0}, {"end", 4}})})},
                                     {"discard_log", Valor::lista()}}));
    // The footage adds up to 115.4 s: the first video ends with its last scene at 95.4, and the
    // second, with no scenes, gives its duration of 20. The photo's duration is ignored, and so is
    // the entry that is no record, while an entry without a type counts as a video.
    json(d / "footage_analysis.json",
         mapa({{"/v/a.mp4", mapa({{"type", "video"}, {"scenes", lista({mapa({{"end_time", 30.0}}), mapa({{"end_time", 95.4}})})}})},
               {"/v/b.mp4", mapa({{"metadata", mapa({{"duration_seconds", 20}})}})},
               {"/v/c.jpg", mapa({{"type", "photo"}, {"metadata", mapa({{"duration_seconds", 1000}})}})},
               {"roto", Valor(3)}}));
    // Two runs are stamped, and the date shown is that of the last one.
    json(d / "sellos.json", mapa({{"corridas", lista({mapa({{"fin", "2026-12-01T08:00:00"}, {"motor", "0.9"}}),
                                                       mapa({{"fin", "2026-12-03T10:15:00"}, {"motor", "?"}})})}}));
    json(d / "mesa.json", mapa({{"revisar", lista({mapa({{"c", "hora_dudosa"}, {"n", "Boda"}})})},
                                {"discursos", lista({mapa({{"estado", "dudoso"}, {"mic", "gris"}})})}}));

    const Valor inf = cf::generar(d);
    // The order of the keys is checked too. The notice of a change in progress sits before the
    // headline and is there only because the record says that a job is running.
    EXPECT_EQ(inf.claves(), (std::vector<std::string>{"version", "proyecto", "generado", "analizado", "app", "cabecera",
                                                      "local", "en_curso", "titular", "secciones", "datos"}));
    EXPECT_EQ(inf["proyecto"], Valor("Boda de Ana"));
    // The generation time is the present, so only its length can be checked: 19 characters, a date
    // and a time to the second without a zone.
    EXPECT_EQ(inf["generado"].como_texto().size(), 19u);
    EXPECT_EQ(inf["analizado"], Valor("2026-12-03T10:15:00"));
    EXPECT_EQ(inf["app"], Valor(vion::sellos::version_app()));
    EXPECT_EQ(inf["cabecera"], mapa({{"es", "Boda de Ana. Analizado el 3 de diciembre de 2026."},
                                     {"en", "Boda de Ana. Analyzed on December 3, 2026."}}));
    EXPECT_EQ(inf["en_curso"]["es"], Valor("Hay un cambio en curso: el informe muestra el corte anterior."));
    std::vector<std::string> ids;
    for (const Valor& s : inf["secciones"].elementos()) ids.push_back(s["id"].como_texto());
    // Angles and microphones have nothing to say in this project and get no section, yet the
    // figures further down keep a key for both, so a reader of the figures finds the same keys.
    EXPECT_EQ(ids, (std::vector<std::string>{"material", "camaras", "discursos", "afuera", "transcripcion", "revisar",
                                             "limites"}));
    const Valor& material = inf["secciones"][0]["filas"];
    ASSERT_EQ(material.tamano(), 2u);
    igual(material[0], {"neutro", "2 videos, 1 min 55 s filmados, 3 cámaras.", "2 videos, 1 min 55 s shot, 3 cameras.", "", ""});
    igual(material[1], {"neutro", "El análisis tardó 2 min 5 s.", "The analysis took 2 min 5 s.", "", ""});
    EXPECT_EQ(inf["secciones"][0]["titulo"], mapa({{"es", "Material"}, {"en", "Footage"}}));
    const Valor& limites = inf["secciones"][-1]["filas"];
    ASSERT_EQ(limites.tamano(), 4u);
    EXPECT_EQ(de(limites[3]).en, "A sync \"by audio\" compares the sound of the cameras. It doesn't look at lips.");
    const Valor& tit = inf["titular"];
    // Three lines: cameras, fragments and review. No line speaks of stacked speeches or
    // microphones, since there are none.
    ASSERT_EQ(tit.tamano(), 3u);
    igual(tit[0], {"atento", "0 de 3 cámaras sincronizadas por el audio", "0 of 3 cameras synced by audio", "", ""});
    igual(tit[1], {"neutro", "0 fragmentos afuera", "0 fragments left out", "", ""});
    igual(tit[2], {"atento", "1 cosa para revisar", "1 thing to review", "", ""});
    EXPECT_EQ(inf["datos"].claves(), (std::vector<std::string>{"material", "camaras", "angulos", "microfonos", "discursos",
                                                               "afuera", "transcripcion", "revisar"}));
    EXPECT_EQ(inf["datos"]["material"],
              mapa({{"videos", 2}, {"filmado_s", 115.4}, {"camaras", 3}, {"audios", 0}, {"analisis_s", 125}}));
    EXPECT_EQ(inf["datos"]["microfonos"], Valor::mapa());
    EXPECT_EQ(inf["datos"]["revisar"], Valor(1));

    // Without stamps the date is the project's; with neither, the header keeps its frame.
    fs::remove(d / "sellos.json");
    // With the stamps gone the date comes from `creado` in the default record, November 30, and
    // not from the time at which the report is made.
    EXPECT_EQ(cf::generar(d)["cabecera"]["es"], Valor("Boda de Ana. Analizado el 30 de noviembre de 2026."));
    // The key is first emptied and `creado` is then removed by hand, because the helper can add or
    // replace keys but not take one away. The record has to be written again for cf::generar to
    // see it.
    Valor p = proyecto(mapa({{"nombre", ""}}));
    p.borrar("creado");
    json(d / "proyecto.json", p);
    const Valor sin = cf::generar(d);
    EXPECT_TRUE(sin["analizado"].es_nulo());
    EXPECT_EQ(sin["cabecera"]["es"], Valor(d.filename().string() + ". Analizado el ."));
    EXPECT_FALSE(sin.contiene("en_curso"));
}

TEST_F(Confianza, ListaParaRevisarIlegible) {
    proyecto();
    json(d / "edit_plan.json", mapa({{"timeline", Valor::lista()}}));
    const Fila ilegible{"neutro", "No se pudo leer la lista para revisar de este proyecto: este informe no la comprobó.",
                        "This project's review list could not be read: this report did not check it.", "", ""};
    // The first case writes no file, so it has to come before the others, whose files would stay
    // in the folder. The rest are broken JSON, a map without the list and a list where a map
    // should be.
    for (const char* contenido : {"", "{roto", "{\"discursos\": []}", "[]"}) {
        if (*contenido) escribir(d / "mesa.json", contenido);
        const Valor inf = cf::generar(d);
        // Negative indexes count from the end: the last section is the one on limits, and the
        // review section is the one before it.
        const Valor& revisar = inf["secciones"][-2];
        ASSERT_EQ(revisar["id"], Valor("revisar"));
        ASSERT_EQ(revisar["filas"].tamano(), 1u);
        igual(revisar["filas"][0], ilegible);
        igual(inf["titular"][-1], ilegible);
        EXPECT_EQ(inf["datos"]["revisar"], Valor(0));
    }
    // An empty list was read and holds nothing, which is a checked result and so in good state,
    // unlike the neutral row above. The headline has the same sentence without its full stop.
    escribir(d / "mesa.json", "{\"revisar\": []}");
    const Valor inf = cf::generar(d);
    igual(inf["secciones"][-2]["filas"][0], {"ok", "Nada para revisar.", "Nothing to review.", "", ""});
    igual(inf["titular"][-1], {"ok", "Nada para revisar", "Nothing to review", "", ""});
}

// One count: the headline says as many things as "Worth a look" lists (the workbench's Review button counts the same
// notices); speeches asked for and none found are the speeches section's own row, not one more in the headline.
TEST_F(Confianza, TitularCuentaLoQueListaRevisar) {
    proyecto();
    json(d / "edit_plan.json", mapa({{"timeline", Valor::lista()}}));
    for (const bool buscados : {false, true}) {
        // Three notices are stored, but one has a code without a text, so both the section and the
        // headline count 2. The number must come from the rows shown and not from the length of
        // the stored list.
        json(d / "mesa.json", mapa({{"revisar", lista({mapa({{"c", "hora_dudosa"}, {"n", "B"}}),
                                                      mapa({{"c", "mic_sin_voz"}, {"n", "R1.wav"}}),
                                                      mapa({{"c", "codigo_desconocido"}, {"n", "X"}})})},
                                    {"discursos", Valor::lista()},
                                    {"discursos_buscados", buscados}}));
        const Valor inf = cf::generar(d);
        const Valor& revisar = inf["secciones"][-2];
        ASSERT_EQ(revisar["id"], Valor("revisar"));
        EXPECT_EQ(revisar["filas"].tamano(), 2u);
        EXPECT_EQ(inf["datos"]["revisar"], Valor(2));
        igual(inf["titular"][-1], {"atento", "2 cosas para revisar", "2 things to review", "", ""});
        bool fila_ninguno = false;
        // The speeches section does not exist when no search was made, so the flag stays false in
        // that round; in the other its one row asks for a look without adding to the headline's
        // count.
        for (const Valor& s : inf["secciones"].elementos())
            if (s["id"] == Valor("discursos")) fila_ninguno = s["filas"][0]["estado"] == Valor("atento");
        EXPECT_EQ(fila_ninguno, buscados);
    }
}

// ---- The page -------------------------------------------------------------------------------------------------

namespace {

Valor registro_fijo() {
    // The same two rows serve as the headline and as the rows of one section, so a full page holds
    // four. One row has a detail, with accents and a character outside the basic plane, and the
    // other has none.
    const Valor titular = lista({cf::fila("ok", cf::dos("2 de 2 cámaras", "2 of 2 cameras")),
                                 cf::fila("atento", cf::dos("Revisar", "Review"), cf::dos("Más: ñandú 𝄞", "More"))});
    // A record written by hand, so the page does not depend on the current time or on any file.
    // The name holds all the characters that HTML must escape, one section has no rows, and there
    // is no notice of a change in progress.
    return mapa({{"version", 1},
                 {"proyecto", "Ana & \"Bob\" <'x'>"},
                 {"generado", "2026-12-03T09:05:41"},
                 {"analizado", Valor()},
                 {"app", "1.0"},
                 {"cabecera", cf::dos("Cabecera á", "Header")},
                 {"local", cf::t("local")},
                 {"titular", titular},
                 {"secciones", lista({mapa({{"id", "material"}, {"titulo", cf::t("secciones.material")}, {"filas", titular}}),
                                      mapa({{"id", "vacia"}, {"titulo", cf::dos("Vacía", "Empty")}, {"filas", Valor::lista()}})})},
                 {"datos", Valor::mapa()}});
}

}  // namespace

TEST(ConfianzaPagina, Dorada) {
    const Valor inf = registro_fijo();
    // The tooltip is the state's word in the page's language, and the class is its code. A row
    // with a detail gets a folding block, and a row without one gets no empty block.
    const std::string fila_ok = "<div class=\"fila ok\" title=\"measured\"><i></i><div><p>2 of 2 cameras</p></div></div>";
    const std::string fila_at =
        "<div class=\"fila atento\" title=\"worth a look\"><i></i><div><p>Review</p><details class=\"det\"><summary>Show "
        "details</summary><p>More</p></details></div></div>";
    const std::string esperada =
        "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
        "content=\"width=device-width,initial-scale=1\"><title>Trust report: Ana &amp; &quot;Bob&quot; &lt;&#x27;x&#x27;&gt;"
        "</title><style>" +
        std::string(cf::CSS) +
        "</style></head><body><main><h1>Trust report</h1><p class=\"sub\">Header</p><p class=\"sub\">Everything was measured "
        "on this computer. No file left it.</p><div class=\"titular\">" +
        fila_ok + fila_at + "</div><section><h2>Footage</h2>" + fila_ok + fila_at +
        "</section><section><h2>Empty</h2></section><footer><p>Generated by Corvelle on this computer.</p><p>December 3, "
        "2026, 09:05</p></footer></main></body></html>";
    // The page is compared byte for byte, so any change in its markup has to be repeated in this
    // text. The generation time is shown to the minute, 09:05 from 09:05:41, and the section
    // without rows keeps its heading.
    EXPECT_EQ(cf::html_de(inf, "en"), esperada);
    // The style sheet is part of the expected page by reference, so the comparison above would not
    // notice a change in it; its size, its line count and its first character are fixed here
    // instead.
    EXPECT_EQ(cf::CSS.size(), 1086u);
    EXPECT_EQ(std::count(cf::CSS.begin(), cf::CSS.end(), '\n'), 14);
    EXPECT_EQ(cf::CSS.front(), '\n');

    const std::string es = cf::html_de(inf);
    EXPECT_EQ(es.rfind("<!doctype html><html lang=\"es\">", 0), 0u);
    EXPECT_NE(es.find("<summary>Ver detalle</summary><p>Más: ñandú 𝄞</p>"), std::string::npos);
    EXPECT_NE(es.find("<p>3 de diciembre de 2026, 09:05</p>"), std::string::npos);
    EXPECT_EQ(es.find("class=\"aviso\""), std::string::npos);
    // The deep copy leaves `inf` without the notice. The notice goes between the introductory
    // lines and the headline, and its paragraph is absent when the record has none.
    Valor con_aviso = inf.profunda();
    con_aviso["en_curso"] = cf::t("enCurso");
    EXPECT_NE(cf::html_de(con_aviso).find("</p><p class=\"aviso\">Hay un cambio en curso: el informe muestra el corte "
                                          "anterior.</p><div class=\"titular\">"),
              std::string::npos);
    EXPECT_THROW(cf::html_de(inf, "fr"), std::out_of_range);
    // The record of a project without a cut has no header or sections, so it cannot be made into a
    // page: the missing keys throw.
    EXPECT_THROW(cf::html_de(mapa({{"version", 1}, {"sin_corte", true}})), std::out_of_range);
}

TEST(ConfianzaPagina, GuardarEnAsciiYReemplazar) {
    const fs::path d = vion::fixtures::carpeta_temporal("confianza.guardar");
    const Valor inf = registro_fijo();
    const fs::path r = cf::guardar(d, inf, "es");
    EXPECT_EQ(r, d / "informe-confianza.html");
    const std::string pagina = texto(r);
    // Read as unsigned char on purpose: where plain char is signed, a byte of 0x80 or more would
    // be negative and pass the test.
    for (unsigned char c : pagina) ASSERT_LT(c, 0x80);
    EXPECT_NE(pagina.find("Cabecera &#225;"), std::string::npos);
    // The last character lies outside the basic plane and is written as one reference with its
    // full code point, 119070, and not as two halves.
    EXPECT_NE(pagina.find("&#241;and&#250; &#119070;"), std::string::npos);
    // The page is HTML that a parser takes whole, with one `fila` element per row of the record.
    EXPECT_TRUE(vion::plataforma::ejecutar({"xmllint", "--html", "--noout", r.string()}, 60.0).ok());
    const auto filas = vion::plataforma::ejecutar(
        {"xmllint", "--html", "--xpath", "count(//div[starts-with(@class,'fila ')])", r.string()}, 60.0);
    // Two rows in the headline and two in the section make four. Only the first character is
    // compared, because the tool's output can end in a newline.
    EXPECT_EQ(filas.salida.substr(0, 1), "4") << filas.errores;

    // A second save replaces the first whole; a save cut short by a full disk keeps it and leaves no temporary.
    cf::guardar(d, inf, "en");
    const std::string en = texto(r);
    EXPECT_NE(en, pagina);
    // The size limit holds for the whole process, so the failing save runs in a child and the
    // test's own later writes are not affected.
    const pid_t hijo = fork();
    if (hijo == 0) {
        // Going past the file size limit raises a signal that ends the process by default. With it
        // ignored, the write fails with an error instead, which is what a full disk looks like to
        // the code that saves.
        signal(SIGXFSZ, SIG_IGN);
        // The limit of 512 bytes is below the size of any page, since the style sheet alone has
        // 1086, so the write is sure to fail partway.
        rlimit l{512, 512};
        setrlimit(RLIMIT_FSIZE, &l);
        try {
            cf::guardar(d, inf, "es");
        } catch (const std::exception&) {
            // _exit leaves without running the test framework's closing steps or flushing the
            // output buffers copied from the parent. Code 7 means that the save threw, and 0 that
            // it went through, so the parent can tell them apart.
            _exit(7);
        }
        _exit(0);
    }
    int st = 0;
    waitpid(hijo, &st, 0);
    // A child ended by a signal has no exit code to read, so a normal end is asserted first.
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 7);
    EXPECT_EQ(texto(r), en);
    // An unknown language throws before the stored page is touched, as the next comparison shows.
    EXPECT_THROW(cf::guardar(d, inf, "fr"), std::out_of_range);
    EXPECT_EQ(texto(r), en);
    // The folder may hold nothing but the page: a temporary left behind by the interrupted save or
    // by the failed language would show up here.
    for (const auto& e : fs::directory_iterator(d)) EXPECT_EQ(e.path().filename(), "informe-confianza.html");
}
